#include "engine/player/settings/BuildSettings.h"

#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/ClassTypes.h"

namespace
{
const char kAssetsFolder[] = "Assets/";
const char kSceneExtension[] = ".quarn";

Object* ProduceBuildSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BuildSettings(label);
}

void RegisterBuildSettingsClass(void*)
{
    BuildSettings::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup s_BuildSettingsClassRegistration(RegisterBuildSettingsClass, nullptr);

// The two words compared high word first.
bool HashLess(const Hash128& a, const Hash128& b)
{
    if (a.hashData.u64[1] != b.hashData.u64[1])
        return a.hashData.u64[1] < b.hashData.u64[1];
    return a.hashData.u64[0] < b.hashData.u64[0];
}

bool BeginsWithAssetsFolder(const core::string& path)
{
    return BeginsWithCaseInsensitive(path, kAssetsFolder);
}
} // namespace

BuildSettings::BuildSettings(MemLabelId label)
    : GlobalGameManager(label), m_ReservedFlag1(true), m_ReservedFlags2To5{false, false, false, false},
      m_ReservedFlag6(true), hasShadows(true), hasSoftShadows(true), hasLocalLightShadows(true),
      m_ReservedFlag10(true), enableDynamicBatching(true), isDebugBuild(true), usesOnMouseEvents(true),
      hasClusterRendering(false), m_Version("1.6.0"), runtimeClassHashes(kMemDynamicArray),
      scriptHashes(kMemDynamicArray), m_GraphicsAPIs(kMemDynamicArray)
{
}

BuildSettings::~BuildSettings() {}

const Type* BuildSettings::GetTypeRecord() const
{
    return &TypeStorage::BuildSettings;
}

const Type* BuildSettings::GetTypeStatic()
{
    return &TypeStorage::BuildSettings;
}

void BuildSettings::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceBuildSettings;
    implementation.size = int32_t(sizeof(BuildSettings));
    SetClassImplementation(TypeStorage::BuildSettings, implementation);
}

void BuildSettings::PostLoad(int mode)
{
    GlobalGameManager::PostLoad(mode);
    RebuildLevelNames();
}

void BuildSettings::RebuildLevelNames()
{
    m_LevelNames.clear();
    for (size_t i = 0; i < scenes.size(); ++i)
        m_LevelNames.push_back(Format("level%d", int(i)));
}

core::string BuildSettings::GetScenePathAt(int index) const
{
    if (index < 0 || size_t(index) >= scenes.size())
        return core::string();
    return scenes[size_t(index)];
}

int BuildSettings::GetSceneIndex(const core::string& name) const
{
    if (name.find('/') == core::string::npos)
    {
        for (size_t i = 0; i < scenes.size(); ++i)
            if (StrICmp(DeletePathNameExtension(GetLastPathNameComponent(scenes[i])), name) == 0)
                return int(i);
        return -1;
    }
    for (size_t i = 0; i < scenes.size(); ++i)
        if (StrICmp(scenes[i], name) == 0)
            return int(i);
    for (size_t i = 0; i < scenes.size(); ++i)
    {
        core::string path = DeletePathNameExtension(scenes[i]);
        if (BeginsWithAssetsFolder(path))
            path = core::string(path, sizeof(kAssetsFolder) - 1);
        if (StrICmp(path, name) == 0)
            return int(i);
    }
    return -1;
}

Hash128 BuildSettings::GetRuntimeClassHash(const Type* type) const
{
    const ClassHash* end = runtimeClassHashes.end();
    const ClassHash* it = std::lower_bound(runtimeClassHashes.begin(), end, type,
                                           [](const ClassHash& e, const Type* t) { return e.type < t; });
    return it != end && it->type == type ? it->hash : Hash128();
}

Hash128 BuildSettings::GetScriptHash(const Hash128& identity) const
{
    const ScriptHash* end = scriptHashes.end();
    const ScriptHash* it = std::lower_bound(scriptHashes.begin(), end, identity,
                                            [](const ScriptHash& e, const Hash128& h) { return HashLess(e.identity, h); });
    return it != end && it->identity == identity ? it->content : Hash128();
}

void BuildSettings::SortHashes()
{
    std::sort(runtimeClassHashes.begin(), runtimeClassHashes.end(), [](const ClassHash& a, const ClassHash& b) {
        if (a.type != b.type)
            return a.type < b.type;
        return HashLess(a.hash, b.hash);
    });
    std::sort(scriptHashes.begin(), scriptHashes.end(),
              [](const ScriptHash& a, const ScriptHash& b) { return HashLess(a.identity, b.identity); });
}

core::string ToSceneAssetPath(const core::string& name)
{
    core::string path = BeginsWithAssetsFolder(name) ? name : core::string(kAssetsFolder) + name;
    if (!EndsWithCaseInsensitive(path, kSceneExtension))
        path += kSceneExtension;
    return path;
}
