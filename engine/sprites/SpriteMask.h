#pragma once
// The sprite mask (class 331, renderer kind 9): writes its sprite's shape into the stencil so that
// masked sprites show only inside or outside it. Each visible mask becomes two render nodes over
// the sprite's mesh with the alpha-test mask material: the back node raises the stencil, the
// front node lowers it again; they sort like 2D renderers, so the mask acts on everything that
// sorts between them (everything by default, a custom layer-and-order range otherwise). Both
// nodes are members of sorting groups. Main thread, except the world-bounds job.
#include <cstdint>
#include "engine/graphics/renderer/Renderer.h"
#include "engine/sprites/Sprite.h"

class GfxDevice;
struct DeviceStencilState;
struct SharedMeshData;
struct SpriteDeviceMesh;
struct RendererCullContext;
struct RendererUpdateContext;
struct TransformAccess;

class SpriteMask : public Renderer, public SpriteUser
{
public:
    explicit SpriteMask(MemLabelId label);
    ~SpriteMask() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    // The second reset (the renderer's material range): one slot holding the mask material,
    // the custom range off, both ends on the "Default" layer at order 0.
    void ResetToContext() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void UpdateSortingKey() override;

    // ---- SpriteUser
    void OnSpriteDestroyed() override { m_CachedSprite = nullptr; }
    void OnSpriteChanged() override;

    // The single-node path: the front node only; -1 without a sprite.
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;

    // ---- the two sorting entries (0 the back of the range, 1 the front)
    int GetSortingGroupEntryCount() const override { return 2; }
    uint32_t GetSortingGroupID(int entry) const override;
    void SetSortingGroupID(uint32_t id, int entry) override;
    uint32_t GetSortingGroupOrder(int entry) const override;
    void SetSortingGroupOrder(uint32_t order, int entry) override;
    uint64_t GetSortingData(int entry = 0) const override;
    void SetSortingData(uint64_t data, int entry = 0) override;
    uint32_t GetEntryKey(int entry) const { return m_Entries[entry & 1].key; }
    uint32_t GetEntryGroupWord(int entry) const { return m_Entries[entry & 1].group; }

    // Re-resolves the sprite and relinks into its user list; with updateBounds the sprite's
    // bounds become the local bounds.
    void RefreshSprite(bool updateBounds);
    // Writes "_MainTex" and "_Cutoff" into the renderer's own property sheet.
    void UpdateMaskProperties();

    // end 1 = front, 0 = back. An id naming no sorting layer is refused with the error.
    void SetSortingLayerByID(int end, int32_t uniqueID);
    void SetSortingOrder(int end, int16_t order);
    using Renderer::SetSortingOrder;

    void SetSprite(int32_t spriteInstanceID);
    int32_t GetSpriteInstanceID() const { return m_Sprite.GetInstanceID(); }
    Sprite* GetCachedSprite() const { return m_CachedSprite; }
    float GetAlphaCutoff() const { return m_MaskAlphaCutoff; }
    void SetAlphaCutoff(float cutoff);
    bool IsCustomRangeActive() const { return m_IsCustomRangeActive; }
    void SetCustomRangeActive(bool active);
    int16_t GetFrontSortingLayer() const { return m_FrontSortingLayer; }
    int16_t GetBackSortingLayer() const { return m_BackSortingLayer; }
    int16_t GetFrontSortingOrder() const { return m_FrontSortingOrder; }
    int16_t GetBackSortingOrder() const { return m_BackSortingOrder; }

    // ---- the kind's callbacks
    // World bounds of changed transforms (renderer transform update of kind 9).
    static void TransformChanged(RendererUpdateContext* context, uint32_t firstIndex, const TransformAccess* accesses,
                                 uint32_t count);
    // Two nodes per visible mask with a sprite: back (raise) then front (lower).
    static void BuildRenderNodes(RendererCullContext& context, void* userData);
    static void DrawNode(const RenderNode& node, void* context);
    static void DrawNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context);
    static void ReleaseNode(RenderNode& node);

    // Module-wide: the mask material (0 when absent) and the two stencil states (made on first
    // use with the device, forgotten when the device goes).
    static int32_t GetMaskMaterialID();
    static const DeviceStencilState* GetStencilState(GfxDevice& device, bool raise);
    static void CreateMaskMaterial();

    static void InitializeClass();
    static void CleanupClass();

private:
    void RestoreRangeInvariant();
    struct Entry
    {
        uint32_t key;
        uint32_t group;
    };

    Sprite* m_CachedSprite;
    SpriteUserNode m_UserNode;
    PPtr<Sprite> m_Sprite;
    float m_MaskAlphaCutoff;
    bool m_IsCustomRangeActive;
    int16_t m_FrontSortingOrder;
    int16_t m_FrontSortingLayer;
    int16_t m_BackSortingOrder;
    int16_t m_BackSortingLayer;
    Entry m_Entries[2];
};

// The node data of a mask node (24 bytes of the queue's pages).
struct SpriteMaskNodeData
{
    SpriteDeviceMesh* deviceMesh;
    SharedMeshData* meshData;
    bool back;
};

void RegisterSpriteMaskClass();
