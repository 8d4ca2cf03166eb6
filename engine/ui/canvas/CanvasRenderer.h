#pragma once
// The canvas renderer: the component through which every piece of UI geometry reaches a canvas.
// The engine UI hands it a mesh, materials, textures, a colour, a clip rectangle and a cull
// switch; the renderer records what changed in a dirty word and, once a frame, the canvas manager
// copies the changes into the renderer's entries (main, and pop when it has a pop instruction).
// Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector4f.h"
#include "engine/object/Component.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"

class Mesh;
class Texture;
class Material;
struct SharedMeshData;

namespace UI
{
class Canvas;

enum CanvasRendererDirtyBits : uint16_t
{
    kRendererDirtyBounds = 0x001,
    kRendererDirtyTransform = 0x002,
    kRendererDirtyMeshBounds = 0x004,
    kRendererDirtyMaterials = 0x008,
    kRendererDirtyClipping = 0x010,
    kRendererDirtyMesh = 0x020,
    kRendererDirtyColor = 0x040,
    kRendererDirtyAlpha = 0x080,
    kRendererDirtyEntryIndex = 0x100,
    kRendererDirtyCull = 0x200,
    kRendererDirtyForce = 0x400,
    kRendererDirtyRebatch = 0x800,
};

// The combined masks the operations set.
enum CanvasRendererDirtyMasks : uint16_t
{
    kRendererMaskClear = 0xC6D,
    kRendererMaskMesh = 0x825,
    kRendererMaskMaterials = 0x808,
    kRendererMaskColor = 0x840,
    kRendererMaskCull = 0xA00,
    kRendererMaskClipping = 0x810,
    kRendererMaskPostLoad = 0xC02,
    kRendererMaskTransform = 0x813,
    kRendererMaskTransformNoRebatch = 0x013,
    kRendererMaskGroupChanged = 0x880,
    kRendererMaskJoin = 0xBFF,
};

class CanvasRenderer;

// A watch on one renderer, told when the renderer comes to count as moved (a dirty bit that
// GetHasMoved reads is set) or goes away: the rect mask culling a renderer watches it so, instead
// of asking every renderer each frame whether it moved. Linked into the renderer's list while
// watching; it unlinks itself when it is destroyed. Main thread only.
class CanvasRendererMoveWatch
{
public:
    CanvasRendererMoveWatch() = default;
    CanvasRendererMoveWatch(const CanvasRendererMoveWatch&) = delete;
    CanvasRendererMoveWatch& operator=(const CanvasRendererMoveWatch&) = delete;
    ~CanvasRendererMoveWatch() { Watch(nullptr); }
    // Watches the renderer (null: none); clears `moved`.
    void Watch(CanvasRenderer* renderer);
    CanvasRenderer* GetRenderer() const { return m_Renderer; }

    // Set when the renderer moved or went away (then GetRenderer is null); the watcher clears it.
    bool moved = false;
    // Also set then, when not null: one flag a watcher of many renderers reads first.
    bool* anyMoved = nullptr;

private:
    friend class CanvasRenderer;
    CanvasRenderer* m_Renderer = nullptr;
    CanvasRendererMoveWatch* m_Next = nullptr;
};

class CanvasRenderer : public Component
{
public:
    explicit CanvasRenderer(MemLabelId label);
    ~CanvasRenderer() override;

    void CleanupBeforeDestroy() override;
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
    // The detach operation: leaves the canvas's queue, zeroes the contributions, no canvas.
    void Detach();

    static void InitializeClass();
    static void CleanupClass();

    // ---- state the scripting calls set ----
    void SetMesh(Mesh* mesh);
    void SetMaterialCount(int32_t count);
    int32_t GetMaterialCount() const { return int32_t(m_MaterialIDs.size()); }
    void SetMaterial(Object* material, int32_t index);
    int32_t GetMaterialID(int32_t index) const { return m_MaterialIDs[size_t(index)]; }
    void SetPopMaterialCount(int32_t count);
    int32_t GetPopMaterialCount() const { return int32_t(m_PopMaterialIDs.size()); }
    void SetPopMaterial(Object* material, int32_t index);
    void SetTexture(Texture* texture);
    void SetAlphaTexture(Texture* texture);
    void SetColor(const ColorRGBAf& color);
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetCull(bool cull);
    bool GetCull() const { return m_Cull; }
    void EnableRectClipping(const float rect[4]);
    void DisableRectClipping();
    bool GetRectClipping() const { return m_RectClipping; }
    void SetHasPopInstruction(bool on);
    bool GetHasPopInstruction() const { return m_HasPopInstruction; }
    void Clear();
    int32_t GetAbsoluteDepth() const { return m_MainSlot.IsAttached() ? m_MainSlot.absoluteDepth : -1; }
    bool GetHasMoved() const
    {
        return (m_DirtyFlags & (kRendererDirtyBounds | kRendererDirtyTransform | kRendererDirtyMeshBounds |
                                kRendererDirtyForce)) != 0;
    }
    SharedMeshData* GetMeshData() const { return m_MeshData; }
    const MinMaxAABB& GetMeshBounds() const { return m_MeshBounds; }
    uint32_t GetTextureID() const { return m_TextureID; }
    uint32_t GetAlphaTextureID() const { return m_AlphaTextureID; }

    // ---- canvas membership ----
    Canvas* GetCanvas() const { return m_Canvas; }
    uint16_t GetDirtyFlags() const { return m_DirtyFlags; }
    void SetDirtyFlags(uint16_t flags)
    {
        m_DirtyFlags |= flags;
        if (m_MoveWatches != nullptr &&
            (flags & (kRendererDirtyBounds | kRendererDirtyTransform | kRendererDirtyMeshBounds | kRendererDirtyForce)) != 0)
            NotifyMoveWatches(false);
    }
    void ClearDirtyFlags() { m_DirtyFlags = 0; }
    void SetCanvasMoved() { m_CanvasMoved = true; }
    // Where the renderer sits in a canvas's dirty list (null and -1 when not queued).
    Canvas* m_QueuedIn = nullptr;
    int32_t m_QueueIndex = -1;
    CanvasRendererSlot& GetMainSlot() { return m_MainSlot; }
    CanvasRendererSlot& GetPopSlot() { return m_PopSlot; }
    uint32_t GetVertexContribution() const { return m_VertexContribution; }
    uint32_t GetIndexContribution() const { return m_IndexContribution; }
    // Queues the renderer with its canvas when the canvas's game object is active.
    void RegisterChange();
    // Re-finds the nearest canvas; answers whether the result is attached.
    bool FindCanvas();
    void JoinCanvas(Canvas* canvas, bool pop);
    void LeaveCanvas();

    // The message handlers.
    void OnTransformChanged(int flags);
    void OnCanvasGroupChanged();

    // ---- synchronisation steps (one entry) ----
    void SyncEntryIndex(CanvasRendererSlot& slot);
    void SyncTransform(CanvasRendererSlot& slot, bool rebatch);
    void SyncCull(CanvasRendererSlot& slot);
    void SyncMesh(CanvasRendererSlot& slot);
    void SyncMeshBounds(CanvasRendererSlot& slot);
    void SyncBounds(CanvasRendererSlot& slot, bool rebatch);
    void SyncClipping(CanvasRendererSlot& slot, bool rebatch);
    void SyncColor(CanvasRendererSlot& slot);
    void SyncAlpha(CanvasRendererSlot& slot);
    void SyncMaterials(CanvasRendererSlot& slot);
    void UpdateCanvasTotals();

private:
    friend class CanvasRendererMoveWatch;
    // Tells every watch (and, when `gone`, lets them all go).
    void NotifyMoveWatches(bool gone);
    CanvasRenderEntry* EntryOf(CanvasRendererSlot& slot);
    void ZeroContributions();
    void MarkOwningCanvasRebuild(CanvasRendererSlot& slot);

    ColorRGBAf m_Color;
    SharedMeshData* m_MeshData;
    // A block the canvas entry gave up that nobody else holds: handed to the next mesh set, which
    // refills it instead of allocating.
    SharedMeshData* m_SpareMeshData = nullptr;
    MinMaxAABB m_MeshBounds;
    dynamic_array<int32_t> m_MaterialIDs;
    dynamic_array<int32_t> m_PopMaterialIDs;
    uint32_t m_TextureID;
    uint32_t m_AlphaTextureID;
    Vector4f m_TexelSizeAndSize;
    bool m_AlphaOnlyTexture;
    uint16_t m_DirtyFlags;
    bool m_Cull;
    bool m_RectClipping;
    float m_ClipRect[4];
    bool m_HasPopInstruction;
    Canvas* m_Canvas;
    uint32_t m_VertexContribution;
    uint32_t m_IndexContribution;
    bool m_CanvasMoved;
    CanvasRendererSlot m_MainSlot;
    CanvasRendererSlot m_PopSlot;
    CanvasRendererMoveWatch* m_MoveWatches = nullptr;
};

void RegisterCanvasRendererClass();
} // namespace UI
