#include "engine/graphics/shaders/ScriptMapper.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace scriptmapper_detail
{
// One stored entry of m_ObjectToName.
struct StoredShaderName
{
    PPtr<Shader> first;
    core::string second{kMemTempAlloc};
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StoredShaderNames : dynamic_array<StoredShaderName>
{
    StoredShaderNames() : dynamic_array<StoredShaderName>(kMemTempAlloc) {}
};

// The stored map under its one field.
struct StoredNameToObjectMap
{
    StoredShaderNames m_ObjectToName;
    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    }
};
} // namespace scriptmapper_detail

template <>
struct SerializeTraits<scriptmapper_detail::StoredShaderNames>
    : SerializeContainerTraits<scriptmapper_detail::StoredShaderNames>
{
    static const char* GetTypeString() { return "map"; }
};

bool NameToObjectMap::Insert(PPtr<Shader> object, const core::string& name)
{
    const int32_t id = object.GetInstanceID();
    Entry* it = std::lower_bound(m_ObjectToName.begin(), m_ObjectToName.end(), id,
                                 [](const Entry& e, int32_t value) { return e.object.GetInstanceID() < value; });
    if (it != m_ObjectToName.end() && it->object.GetInstanceID() == id)
        return false;
    Entry entry{object, core::string(name, kMemShader)};
    m_ObjectToName.insert(it, entry);
    return true;
}

void NameToObjectMap::RebuildNameIndex()
{
    m_NameIndex.clear();
    // A multimap inserts after the equal keys already there, so instance-id order is kept.
    for (const Entry& entry : m_ObjectToName)
        m_NameIndex.insert(NameIndex::value_type(entry.name, entry.object));
}

ScriptMapper::ScriptMapper(MemLabelId label) : GlobalGameManager(label), m_PreloadShaders(false) {}

ScriptMapper::~ScriptMapper() {}

const Type* ScriptMapper::GetTypeRecord() const
{
    return &TypeStorage::ScriptMapper;
}

const Type* ScriptMapper::GetTypeStatic()
{
    return &TypeStorage::ScriptMapper;
}

template <class TransferFunction>
void ScriptMapper::TransferImpl(TransferFunction& transfer)
{
    using namespace scriptmapper_detail;
    // The base transfers nothing. The test reads the flag as it is before this transfer.
    const bool skipShaders = (transfer.GetFlags() & kScriptMapperPreloadOnlyOption) != 0 && !m_PreloadShaders;
    if (!skipShaders)
    {
        if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        {
            // In place, in map order; the map is not re-sorted nor the index rebuilt.
            for (NameToObjectMap::Entry& entry : m_Shaders.GetObjectToNameForWrite())
            {
                int32_t id = entry.object.GetInstanceID();
                transfer.TransferPPtr(id);
                entry.object.SetInstanceID(id);
            }
        }
        else
        {
            StoredNameToObjectMap stored;
            // Writers store the map; the type-tree reader starts from it, so a map missing from
            // the stored tree leaves the list as it is.
            if (!transfer.IsReading() || transfer.IsTypeTreeTransfer())
                for (const NameToObjectMap::Entry& entry : m_Shaders.GetObjectToName())
                {
                    StoredShaderName pair;
                    pair.first = entry.object;
                    pair.second = entry.name;
                    stored.m_ObjectToName.push_back(pair);
                }
            transfer.Transfer(stored, "m_Shaders");
            if (transfer.IsReading())
            {
                m_Shaders.Clear();
                for (const StoredShaderName& pair : stored.m_ObjectToName)
                    m_Shaders.Insert(pair.first, pair.second);
                m_Shaders.RebuildNameIndex();
            }
        }
    }
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

void ScriptMapper::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(PPtrRemapTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void ScriptMapper::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}

namespace scriptmapper_detail
{
const uint32_t kHiddenShaderFlags = 61;

// Renamed shaders: most moved under "Legacy Shaders/" with their name kept.
const char* const kLegacyPrefixedNames[] = {
    "Diffuse", "Bumped Specular", "Bumped Diffuse", "VertexLit", "Parallax Specular", "Parallax Diffuse", "Specular",
    "Diffuse Detail", "Decal", "Reflective/Bumped Diffuse", "Reflective/VertexLit", "Reflective/Parallax Specular",
    "Reflective/Parallax Diffuse", "Reflective/Specular", "Reflective/Diffuse", "Reflective/Bumped VertexLit",
    "Reflective/Bumped Specular", "Reflective/Bumped Unlit", "Self-Illumin/Bumped Diffuse",
    "Self-Illumin/Parallax Specular", "Self-Illumin/Parallax Diffuse", "Self-Illumin/Specular", "Self-Illumin/Diffuse",
    "Self-Illumin/Bumped Specular", "Self-Illumin/VertexLit", "Transparent/Bumped Diffuse", "Transparent/VertexLit",
    "Transparent/Parallax Specular", "Transparent/Parallax Diffuse", "Transparent/Specular", "Transparent/Diffuse",
    "Transparent/Bumped Specular", "Transparent/Cutout/VertexLit", "Transparent/Cutout/Soft Edge Unlit",
    "Transparent/Cutout/Specular", "Transparent/Cutout/Diffuse", "Transparent/Cutout/Bumped Specular",
    "Transparent/Cutout/Bumped Diffuse", "Lightmapped/VertexLit", "Lightmapped/Diffuse", "Lightmapped/Specular",
    "Lightmapped/Bumped Diffuse", "Lightmapped/Bumped Specular", "Diffuse Fast"};

struct LegacyNamePair
{
    const char* key;
    const char* value;
};
const LegacyNamePair kLegacyRenamedNames[] = {
    {"RenderFX/Skybox Cubed", "Skybox/Cubemap"},
    {"RenderFX/Skybox", "Skybox/6 Sided"},
    {" VertexLit", "Legacy Shaders/VertexLit"},
    {" Diffuse", "Legacy Shaders/Diffuse"},
    {" Glossy", "Legacy Shaders/Specular"},
    {" Bumped", "Legacy Shaders/Bumped Diffuse"},
    {" BumpedSpecular", "Legacy Shaders/Bumped Specular"},
    {"ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"ParallaxBump/Specular", "Legacy Shaders/Parallax Specular"},
    {"Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse"},
    {"Alpha/Glossy", "Legacy Shaders/Transparent/Specular"},
    {"Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Legacy Shaders/Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Legacy Shaders/Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
};

// The prefixed values, made once (kept for the process's life: callers keep the pointer).
const core::string* PrefixedLegacyValues()
{
    static core::string* values = [] {
        const size_t count = sizeof(kLegacyPrefixedNames) / sizeof(kLegacyPrefixedNames[0]);
        core::string* made = new (kMemShader, 16, __FILE__, __LINE__) core::string[count];
        for (size_t i = 0; i < count; ++i)
            made[i] = core::string("Legacy Shaders/") + kLegacyPrefixedNames[i];
        return made;
    }();
    return values;
}
} // namespace scriptmapper_detail

const char* LookupLegacyShaderName(const char* name)
{
    namespace d = scriptmapper_detail;
    if (name == nullptr)
        return nullptr;
    const size_t prefixed = sizeof(d::kLegacyPrefixedNames) / sizeof(d::kLegacyPrefixedNames[0]);
    for (size_t i = 0; i < prefixed; ++i)
        if (std::strcmp(name, d::kLegacyPrefixedNames[i]) == 0)
            return d::PrefixedLegacyValues()[i].c_str();
    for (const d::LegacyNamePair& pair : d::kLegacyRenamedNames)
        if (std::strcmp(name, pair.key) == 0)
            return pair.value;
    return nullptr;
}

Shader* ScriptMapper::FindShaderByExactName(const char* name) const
{
    const NameToObjectMap::NameRange range = m_Shaders.FindByName(core::string(name));
    Shader* firstFound = nullptr;
    Shader* lastVisible = nullptr;
    for (NameToObjectMap::NameIndex::const_iterator it = range.first; it != range.second; ++it)
    {
        Shader* shader = it->second.Dereference();
        if (shader == nullptr)
            continue;
        if (firstFound == nullptr)
            firstFound = shader;
        const uint32_t hidden = scriptmapper_detail::kHiddenShaderFlags;
        if ((shader->GetHideFlags() & hidden) != hidden)
            lastVisible = shader;
    }
    return lastVisible != nullptr ? lastVisible : firstFound;
}

Shader* ScriptMapper::FindShader(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (Shader* shader = FindShaderByExactName(name))
        return shader;
    const char* current = LookupLegacyShaderName(name);
    return current != nullptr ? FindShaderByExactName(current) : nullptr;
}

void ScriptMapper::AddShader(Shader* shader)
{
    if (shader == nullptr)
        return;
    if (m_Shaders.Insert(PPtr<Shader>(shader), core::string(shader->GetName())))
        m_Shaders.RebuildNameIndex();
}

ScriptMapper* GetScriptMapper()
{
    GameManager* manager = GetGameManager(kScriptMapperSlot);
    return manager != nullptr && manager->IsDerivedFrom(TypeOf<ScriptMapper>()) ? static_cast<ScriptMapper*>(manager)
                                                                                 : nullptr;
}
