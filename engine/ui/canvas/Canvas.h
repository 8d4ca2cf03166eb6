#pragma once
// The canvas component: the root of a retained-mode UI tree (screen-space overlay, in front of a
// camera, or in the world) or a nested canvas batching its own renderers inside it. It keeps its
// place in the canvas hierarchy from transform and hierarchy messages, marks itself dirty when
// its batches must be rebuilt or its renderers collected again, and owns the batch input (the
// renderer slots and entries) the canvas manager fills each frame. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/object/Behaviour.h"
#include "engine/player/jobs/JobTypes.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"

class Camera;
class Transform;
namespace UI
{
class RectTransform;
}

namespace UI
{
enum CanvasRenderMode : int32_t
{
    kScreenSpaceOverlay = 0,
    kScreenSpaceCamera = 1,
    kWorldSpace = 2,
};

enum CanvasDirtyFlag : uint16_t
{
    kCanvasRebuildBatches = 2,
    kCanvasCollectRenderers = 4,
};

// A user of a canvas's batch output, told when the canvas is destroyed (the camera's canvas
// intermediate renderer). Its node sits in the canvas's listener list.
class CanvasAssetUser
{
public:
    virtual ~CanvasAssetUser() = default;
    virtual void HandleAssetDestroyed() = 0;
};

struct CanvasListenerNode
{
    CanvasListenerNode* prev = nullptr;
    CanvasListenerNode* next = nullptr;
    CanvasAssetUser* user = nullptr;
};

class Canvas : public Behaviour
{
public:
    static const int32_t kSerializedVersion = 3;

    explicit Canvas(MemLabelId label);
    ~Canvas() override;

    void CleanupBeforeDestroy() override;
    // Destroyed alone: renderers below still holding it let go while it is still attached.
    void WillDestroyComponent() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    // Releases the batch output; as the virtual operation it then sets both dirty flags.
    virtual void ReleaseBatchOutput();

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Class start-up: the message handlers; the manager is made by the module's registration.
    static void InitializeClass();
    static void CleanupClass();

    // ---- hierarchy ----
    Canvas* GetParentCanvas() const { return m_ParentCanvas; }
    bool IsRootCanvas() const { return m_ParentCanvas == nullptr; }
    Canvas* GetRootCanvas();
    Canvas* GetSortingRoot();
    Canvas* GetPixelPerfectRoot();
    dynamic_array<Canvas*>& GetNestedCanvases() { return m_NestedCanvases; }
    void UpdateCanvasParent();
    void AddNestedCanvas(Canvas* child);
    void RemoveNestedCanvas(Canvas* child);
    bool IsDisabledMarked() const { return m_Disabled; }
    // The message handlers.
    void OnTransformChanged(int flags);
    void OnCanvasHierarchyChanged();

    // ---- settings ----
    int32_t GetRenderMode();
    int32_t GetStoredRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int32_t mode);
    Camera* GetWorldCamera();
    int32_t GetWorldCameraInstanceID() const { return m_Camera; }
    void SetWorldCamera(int32_t cameraInstanceID);
    float GetScaleFactor();
    void SetScaleFactor(float scale);
    float GetReferencePixelsPerUnit();
    void SetReferencePixelsPerUnit(float value);
    bool GetPixelPerfect();
    bool GetOwnPixelPerfect() const { return m_PixelPerfect; }
    void SetPixelPerfect(bool on);
    bool GetOverridePixelPerfect() const { return m_OverridePixelPerfect; }
    void SetOverridePixelPerfect(bool on) { m_OverridePixelPerfect = on; }
    float GetPlaneDistance() const { return m_PlaneDistance; }
    void SetPlaneDistance(float distance);
    bool GetOverrideSorting() const { return m_OverrideSorting; }
    void SetOverrideSorting(bool on);
    int32_t GetSortingOrder();
    int16_t GetOwnSortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int32_t order);
    int32_t GetSortingLayerID();
    int32_t GetOwnSortingLayerID() const { return m_SortingLayerID; }
    void SetSortingLayerID(int32_t id);
    core::string GetSortingLayerName() const;
    void SetSortingLayerName(const core::string& name);
    int16_t GetCachedSortingLayerValue() const { return m_CachedSortingLayerValue; }
    int32_t GetTargetDisplay();
    void SetTargetDisplay(int32_t display);
    float GetNormalizedSortingGridSize();
    void SetNormalizedSortingGridSize(float size);
    int32_t GetAdditionalShaderChannels() const { return m_AdditionalShaderChannelsFlag; }
    void SetAdditionalShaderChannels(int32_t flags);
    bool GetReceivesEvents() const { return m_ReceivesEvents; }

    // ---- dirty state ----
    uint16_t GetDirtyFlags() const { return m_CanvasDirtyFlags; }
    void SetDirtyFlags(uint16_t flags) { m_CanvasDirtyFlags |= flags; }
    void ClearDirtyFlags(uint16_t flags) { m_CanvasDirtyFlags &= uint16_t(~flags); }
    void SetAllDirty() { m_CanvasDirtyFlags |= kCanvasRebuildBatches | kCanvasCollectRenderers; }
    bool AreBoundsDirty() const { return m_BoundsDirty; }
    void SetBoundsDirty(bool dirty) { m_BoundsDirty = dirty; }
    // This canvas and every canvas above it.
    void MarkBoundsDirtyUpwards();
    int32_t GetTraversalIndex() const { return m_TraversalIndex; }
    void SetTraversalIndex(int32_t index) { m_TraversalIndex = index; }

    // ---- batch input ----
    const Matrix4x4f& GetRootWorldToLocal() const { return m_RootWorldToLocal; }
    void RefreshRootMatrix();
    dynamic_array<CanvasRendererSlot*>& GetRendererSlots() { return m_RendererSlots; }
    dynamic_array<CanvasRenderEntry>& GetEntries() { return m_Entries; }
    uint32_t& TotalVertexCount() { return m_TotalVertexCount; }
    uint32_t& TotalIndexCount() { return m_TotalIndexCount; }
    // Detaches every slot that points here, releases every entry's mesh data and empties the
    // lists (counts and totals 0); `freeLists` also gives the memory back.
    void DetachAllSlotsAndEntries(bool freeLists);
    // The renderers queued for synchronisation into this canvas (the manager's dirty set).
    dynamic_array<CanvasRenderer*>& GetDirtyRenderers() { return m_DirtyRenderers; }
    JobFence& GetBatchFence() { return m_BatchFence; }
    void SyncBatchFence();
    // Opaque batch output of the batching module (null until it makes one).
    void* GetBatchOutput() const { return m_BatchOutput; }
    void SetBatchOutput(void* output) { m_BatchOutput = output; }

    // ---- listeners ----
    // Appends the node at the end of the listener list.
    void AddListener(CanvasListenerNode& node);
    const CanvasListenerNode& GetListenerHead() const { return m_ListenerHead; }

    // ---- fitting (CanvasFitting.cpp) ----
    static void UpdateCanvasRectTransform(Canvas* canvas, bool placeCamera);
    static void UpdateCameraPlacement(Canvas* canvas, uint32_t& flags);
    static void UpdateCameraCanvasTransform(Canvas* canvas);
    static Rectf GetPixelRect(Canvas* canvas);
    // The group alpha that applies to the whole canvas (CanvasGroup.cpp).
    static float GetInheritedAlpha(Canvas* canvas);
    RectTransform* GetRectTransform() const;

    // Broadcasts from this canvas's transform.
    void BroadcastRectTransformDimensionsChange();
    void BroadcastCanvasHierarchyChanged();

private:
    void ApplyOverrideSorting();
    void ApplyPlaneDistance();
    void RemoveFromCurrentPlace();
    bool IsRegistered() const { return IsAddedToManager() && !m_Disabled; }

    // serialized
    int32_t m_RenderMode;
    int32_t m_Camera;
    float m_PlaneDistance;
    bool m_PixelPerfect;
    bool m_ReceivesEvents;
    bool m_OverrideSorting;
    bool m_OverridePixelPerfect;
    float m_SortingBucketNormalizedSize;
    int32_t m_AdditionalShaderChannelsFlag;
    int32_t m_SortingLayerID;
    int16_t m_SortingOrder;
    int8_t m_TargetDisplay;

    // run time
    Canvas* m_ParentCanvas;
    dynamic_array<Canvas*> m_NestedCanvases;
    float m_ScaleFactor;
    float m_ReferencePixelsPerUnit;
    int16_t m_CachedSortingLayerValue;
    float m_AppliedPlaneDistance;
    bool m_AppliedPixelPerfect;
    bool m_AppliedOverrideSorting;
    float m_AppliedBucketSize;
    bool m_Disabled;
    uint16_t m_CanvasDirtyFlags;
    bool m_BoundsDirty;
    int32_t m_TraversalIndex;

    Matrix4x4f m_RootWorldToLocal;
    dynamic_array<CanvasRendererSlot*> m_RendererSlots;
    dynamic_array<CanvasRenderEntry> m_Entries;
    uint32_t m_TotalVertexCount;
    uint32_t m_TotalIndexCount;
    dynamic_array<CanvasRenderer*> m_DirtyRenderers;
    JobFence m_BatchFence;
    void* m_BatchOutput;

    CanvasListenerNode m_ListenerHead;
};

// The display size an overlay canvas fits to: a display record for an index in 1 .. count-1,
// else the screen manager's size (0 x 0 without one).
void GetTargetDisplaySize(int32_t displayIndex, float& width, float& height);

// Calls ReleaseBatchOutput on every live canvas (the graphics-reset callback).
void ReleaseAllCanvasBatchOutputs();

// Gives Canvas its factory and class functions (before the classes are registered).
void RegisterCanvasClass();
} // namespace UI
