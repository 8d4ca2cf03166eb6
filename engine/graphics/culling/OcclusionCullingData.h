#pragma once
// Baked occlusion culling as it reaches the engine: OcclusionCullingData (class 363), the asset
// holding the baked visibility of one or more scenes behind the occlusion kit's handle with a
// table of the scenes it covers, and OcclusionCullingSettings (class 29), the per-scene manager
// (slot 24) naming the data and listing the scene's static renderers and portals in bake
// order. Loading or destroying either marks the renderer scene's static part for a rebuild.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/GUID.h"
#include "engine/object/GameManager.h"
#include "engine/object/NamedObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"

struct OcclusionVisibilityHandle;

struct OcclusionScene
{
    int32_t indexRenderers = 0;
    int32_t sizeRenderers = 0;
    int32_t indexPortals = 0;
    int32_t sizePortals = 0;
    GUID scene;
    static const char* GetTypeString() { return "OcclusionScene"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(indexRenderers, "indexRenderers");
        transfer.Transfer(sizeRenderers, "sizeRenderers");
        transfer.Transfer(indexPortals, "indexPortals");
        transfer.Transfer(sizePortals, "sizePortals");
        transfer.Transfer(scene, "scene");
    }
};

class OcclusionCullingData : public NamedObject
{
public:
    explicit OcclusionCullingData(MemLabelId label);
    ~OcclusionCullingData() override;

    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    const OcclusionScene* FindScene(const GUID& guid) const;
    int32_t GetStaticRendererCount() const;
    OcclusionVisibilityHandle* GetVisibilityHandle() const { return m_VisibilityHandle; }
    dynamic_array<OcclusionScene>& GetScenes() { return m_Scenes; }
    // Unloads the handle; when the renderer scene uses it, its static part is cleared and marked.
    void ReleaseVisibilityHandle();
    // Loads baked bytes through the kit (tests and the readers).
    void SetVisibilityData(const uint8_t* bytes, size_t size);

private:
    OcclusionVisibilityHandle* m_VisibilityHandle = nullptr;
    dynamic_array<OcclusionScene> m_Scenes;
};

// A stored "PPtr<...>" reference under a type name of its own.
template <const char* TypeName>
struct OcclusionReference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return TypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};
inline constexpr char kOcclusionRendererReference[] = "PPtr<Renderer>";
inline constexpr char kOcclusionPortalReference[] = "PPtr<OcclusionPortal>";
inline constexpr char kOcclusionDataReference[] = "PPtr<OcclusionCullingData>";

class OcclusionCullingSettings : public LevelGameManager
{
public:
    static const int32_t kSerializedVersion = 2;
    explicit OcclusionCullingSettings(MemLabelId label);
    ~OcclusionCullingSettings() override;

    void PostLoad(int mode) override;
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    // Whether the data reference resolves.
    bool ManagerQuery() override;

    OcclusionCullingData* GetOcclusionCullingData() const;
    GUID m_SceneGUID;
    OcclusionReference<kOcclusionDataReference> m_OcclusionCullingData;
    dynamic_array<OcclusionReference<kOcclusionRendererReference>> m_StaticRenderers;
    dynamic_array<OcclusionReference<kOcclusionPortalReference>> m_Portals;
};

// The per-scene managers at slot 24 of every loaded scene come from the scene module; without
// it only the current manager of slot 24 (the active scene's) takes part.
struct OcclusionCullingHooks
{
    // Writes up to `capacity` loaded scenes' slot-24 managers (null entries allowed) and
    // answers how many scenes are loaded.
    int32_t (*loadedSceneOcclusionManagers)(Object** out, int32_t capacity) = nullptr;
};
OcclusionCullingHooks& GetOcclusionCullingHooks();

// Registers classes 363, 29, 192 and 41 (start-up; tests may call it again).
void RegisterOcclusionCullingClasses();
