#pragma once
// The component base of every drawable kind: materials, enabled flag, sorting layer and order,
// static batch root, LOD group link, and membership in the renderer scene through which culling
// finds it. Embeds a BaseRenderer. Main thread only; the shared property sheet is handed to
// render nodes by reference count.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/object/Component.h"

namespace Quarn
{
class Renderer;
}
using Quarn::Renderer;
class Transform;
class Type;
class IAnimationBinding;
struct ColorRGBAf;
class GameObject;

// A stored material reference ("PPtr<Material>"): the instance id.
struct RendererMaterialReference
{
    int32_t instanceID;
    static const char* GetTypeString() { return "PPtr<Material>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};

// The renderer scene and the services of later modules. A null entry is the absent path: with
// no scene a renderer never enters one (handle -1); with no material system an instance
// request answers the slot's material.
struct RendererServices
{
    // Adds the renderer; answers its node handle, or -1 when the addition is queued.
    int32_t (*addToScene)(Renderer& renderer) = nullptr;
    void (*removeFromScene)(Renderer& renderer, int32_t handle) = nullptr;
    // Cancels a queued addition.
    void (*cancelPendingAdd)(Renderer& renderer) = nullptr;
    RendererSceneNode* (*getSceneNode)(int32_t handle) = nullptr;
    // Material::GetInstanceForRenderer: the instance id of the renderer's own instance of the
    // material (0: the shared material made from "Standard").
    int32_t (*getInstanceForRenderer)(Renderer& renderer, int32_t materialID, bool quiet) = nullptr;
    // The LOD group's removal of a renderer it lists.
    void (*removeFromLODGroup)(Renderer& renderer, void* lodGroup) = nullptr;
    // The claiming group's index and the mask of its levels listing the renderer (scene node).
    void (*lodGroupIndexAndMask)(const Renderer& renderer, void* lodGroup, uint32_t& index, uint8_t& mask) = nullptr;
    // The sorting group system's refresh of a renderer's group (the sorting group module).
    void (*refreshSortingGroup)(Renderer& renderer) = nullptr;
};
RendererServices& GetRendererServices();

// The animation system's custom binding registration (present when the animation module is):
// the renderer binding (type 21), the renderer material binding (type 22) and the generic
// binding of "m_ReceiveShadows" (type 26) are registered for the Renderer class. The real-time
// GI system's emission update follows an animated "_EmissionColor" (null: no GI system).
struct RendererAnimationHooks
{
    void (*registerBinding)(const Type* type, int customType, IAnimationBinding* binding) = nullptr;
    void (*unregisterBinding)(const Type* type, int customType) = nullptr;
    void (*updateRealtimeEmission)(Renderer& renderer, const ColorRGBAf& color) = nullptr;
};
RendererAnimationHooks& GetRendererAnimationHooks();
// The layer value of a sorting layer id for renderers and sorting groups: false, with the
// invalid-layer error on the object, for an id that names no sorting layer (0 always does).
bool ResolveSortingLayerValue(int32_t uniqueID, int32_t instanceID, int16_t& layerValue);
float GetReceiveShadowsAnimated(Renderer& renderer);
void SetReceiveShadowsAnimated(Renderer& renderer, float value);

namespace Quarn
{
// Event kinds a renderer sends its event-callback listeners (kind 2 is the object model's
// destruction event).
enum RendererEventKind
{
    kRendererEventBecameVisible = 0,
    kRendererEventBecameInvisible = 1,
};

class Renderer : public Component, public BaseRenderer
{
public:
    Renderer(MemLabelId label, uint32_t rendererType);
    ~Renderer() override;

    // ---- Object and Component operations
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    // The second reset hook, right after Reset: one material slot.
    void ResetToContext() override { ResetMaterialCount(); }
    void ResetMaterialCount();
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    // The stored block (after the component's reference); kinds call it first.
    template <class TransferFunction>
    void TransferRendererFields(TransferFunction& transfer);

    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(int mode) override; // RemoveFromManagers
    void RemoveFromManagers();
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    void SetEnabled(bool enabled) override;
    void BecameVisible() override;
    void BecameInvisible() override;
    virtual void OnAddedToScene() {}
    virtual void OnRemovedFromScene() {}
    uint32_t GetLayer() const override;
    int GetMaterialCount() const override { return int(m_Materials.size()); }
    int32_t GetMaterial(int index) const override;
    virtual void UpdateSortingKey();
    int32_t GetRendererInstanceID() const override { return GetInstanceID(); }
    int32_t GetOwnerGameObjectInstanceID() const override { return GetGameObjectInstanceID(); }

    // ---- materials
    void SetMaterialCount(int count);
    // Refused with an error for an index outside the list.
    void SetMaterial(int32_t materialID, int index);
    int32_t GetMaterialInstance(int index, uint32_t quietFlags);
    const dynamic_array<RendererMaterialReference>& GetMaterialArray() const { return m_Materials; }
    // The scripting setters: shared material to slot 0 growing to 1; an array resizes.
    void SetSharedMaterial(int32_t materialID);
    void SetSharedMaterials(const int32_t* ids, int count);

    // ---- sorting
    void SetSortingLayerID(int32_t id);
    int32_t GetSortingLayerID() const;
    core::string GetSortingLayerName() const;
    void SetSortingLayerName(const core::string& name);
    void SetSortingOrder(int16_t order);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    int16_t GetSortingLayerValue() const { return m_SortingLayer; }
    void SetSortingLayerValueInternal(int16_t value) { m_SortingLayer = value; }

    // ---- shadows and motion
    void SetShadowCastingMode(uint32_t mode);
    void SetMotionVectorMode(uint32_t mode) { SetMotionVectorBits(mode); }

    // ---- static batching
    void SetStaticBatchInfo(int firstSubMesh, int subMeshCount);
    void ClearStaticBatchInfo();
    int32_t GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(int32_t transformID) { m_StaticBatchRoot = transformID; }
    Transform* GetBatchingTransform();
    void SetTransformDirty();
    // Brings the transform block up to date out of turn (alone, through the kind's function).
    void UpdateTransformInfo();
    const AABB& GetWorldAABB();
    const AABB& GetLocalAABB();
    const Matrix4x4f& GetWorldMatrix();
    bool IsVisibleInScene() const { return IsVisibleFlagSet() && m_SceneHandle != -1; }

    // ---- scene membership
    int32_t GetSceneHandle() const { return m_SceneHandle; }
    // The renderer scene's notice that the renderer's node moved (or left, -1).
    void SetSceneHandleInternal(int32_t handle) { m_SceneHandle = handle; }
    bool IsInScene() const { return m_SceneHandle != -1; }
    void UpdateSceneRegistration();
    void AddToScene();
    void RemoveFromScene();
    void RefreshSceneState();
    void OnLayersChanged();
    void OnCullSceneChanged();
    void* GetLODGroup() const { return m_LODGroup; }
    void SetLODGroup(void* group) { m_LODGroup = group; }

    static void InitializeClass();
    static void CleanupClass();
    // The renderers' hierarchy change system (kind 4): refreshes sorting groups of moved objects.
    static int GetHierarchySystem();
    // Rewrites the cull-scene value of every renderer in the scene below a game object.
    static void OnGameObjectCullSceneChanged(GameObject& go);
    // The number of an object's renderers in the scene (0 when none).
    static int GetRendererCountForGameObject(int32_t gameObjectID);
    // The hidden "InternalIdentityTransform" object's transform; made on first use.
    static Transform* GetIdentityTransform();
    static void DestroyIdentityTransform();

protected:
    dynamic_array<RendererMaterialReference> m_Materials;
    int32_t m_SceneHandle;
    int32_t m_StaticBatchRoot;
    void* m_LODGroup;
    uint8_t m_Enabled;
    int32_t m_SortingLayerID;
    int16_t m_SortingOrder;
    int16_t m_SortingLayer;
};
} // namespace Quarn

// Registers the abstract class (no factory) and its class hooks.
void RegisterRendererClasses();
