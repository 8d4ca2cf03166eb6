#pragma once
// The project-wide record of what the build contains (manager table slot 10): the scenes in
// build order, preloaded plug-ins, VR devices, build tags and GUID, build flags, the version
// of the engine that wrote the data, per-class and per-script content hashes and the
// graphics APIs. Reading data older than the oldest supported engine ends the process.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/utility/GUID.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/GameManager.h"

class BuildSettings : public GlobalGameManager
{
public:
    static constexpr int32_t kSerializedVersion = 2;

    struct ClassHash
    {
        const Type* type;
        Hash128 hash;
    };
    struct ScriptHash
    {
        Hash128 identity;
        Hash128 content;
    };

    explicit BuildSettings(MemLabelId label);
    ~BuildSettings() override;

    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    static const Type* GetTypeStatic();
    static void RegisterClassImplementation();

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // A copy of the scene path, "" outside the list.
    core::string GetScenePathAt(int index) const;
    // By scene name, by full path, or by path below "Assets/" without extension (ignoring
    // case); -1 when not found.
    int GetSceneIndex(const core::string& name) const;
    int GetSceneCount() const { return int(scenes.size()); }
    const dynamic_array<core::string>& GetLevelNames() const { return m_LevelNames; }
    // All zero when absent.
    Hash128 GetRuntimeClassHash(const Type* type) const;
    Hash128 GetScriptHash(const Hash128& identity) const;
    // Sorts the class hashes by type record, then hash; the script hashes by identity.
    void SortHashes();
    void RebuildLevelNames();

    dynamic_array<core::string> scenes;
    dynamic_array<core::string> preloadedPlugins;
    dynamic_array<core::string> enabledVRDevices;
    dynamic_array<core::string> buildTags;
    GUID buildGUID;
    // Reserved flags: kept and written back, not interpreted.
    bool m_ReservedFlag1;
    bool m_ReservedFlags2To5[4];
    bool m_ReservedFlag6;
    bool hasShadows;
    bool hasSoftShadows;
    bool hasLocalLightShadows;
    bool m_ReservedFlag10;
    bool enableDynamicBatching;
    bool isDebugBuild;
    bool usesOnMouseEvents;
    bool hasClusterRendering;
    core::string m_Version;
    core::string m_AuthToken;
    dynamic_array<ClassHash> runtimeClassHashes;
    dynamic_array<ScriptHash> scriptHashes;
    dynamic_array<int32_t> m_GraphicsAPIs;

private:
    dynamic_array<core::string> m_LevelNames;
};

// "Assets/" in front unless the name begins with that folder, ".quarn" at the end unless it
// ends so (both ignoring case).
core::string ToSceneAssetPath(const core::string& name);

// Slot 10 of the manager table, or null before the managers are loaded.
inline BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetGameManager(kBuildSettingsSlot));
}
inline BuildSettings* GetBuildSettings()
{
    return GetBuildSettingsPtr();
}
