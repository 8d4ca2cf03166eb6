#pragma once
// The billboard renderer (class 227, renderer kind 8): draws one billboard asset at its
// transform's position, turned toward the camera in the shader. Its nodes draw alone through a
// dynamic chunk or, several of one asset, as one batch written by geometry jobs.
#include <cstdint>
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/renderer/Renderer.h"

struct RendererUpdateContext;
struct TransformAccess;

// The per-node record: the asset's data (one reference) and the billboard vector.
struct BillboardRenderNodeRecord
{
    BillboardData* data;
    Vector4f billboard;
};

class BillboardRenderer : public Renderer, public BillboardAssetUser
{
public:
    explicit BillboardRenderer(MemLabelId label);
    ~BillboardRenderer() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    // The asset's material, not the renderer's list: 1 with an asset naming a material.
    int GetMaterialCount() const override;
    int32_t GetMaterial(int index) const override;
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;

    void OnBillboardAssetDestroyed() override { ClearCachedBillboard(); }
    void OnBillboardAssetChanged() override { UpdateLocalBounds(); }
    void ClearCachedBillboard();
    void UpdateLocalBounds();
    void UpdateCachedBillboard();
    void SetBillboard(int32_t assetInstanceID);
    int32_t GetBillboardInstanceID() const { return m_Billboard.GetInstanceID(); }
    BillboardAsset* GetCachedBillboard() const { return m_CachedBillboard; }
    const Vector4f& GetBillboardVector() const { return m_BillboardVector; }

    static void TransformChanged(RendererUpdateContext* context, uint32_t firstIndex, const TransformAccess* accesses,
                                 uint32_t count);
    static void InitializeClass();
    static void CleanupClass();

private:
    PPtr<BillboardAsset> m_Billboard;
    BillboardAsset* m_CachedBillboard;
    BillboardAssetUserNode m_UserNode;
    Vector4f m_BillboardVector;
};

// The node callbacks.
void DrawBillboardNode(const RenderNode& node, void* context);
void DrawBillboardNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context);
void ReleaseBillboardNode(RenderNode& node);

// Counts of what the last DrawBillboardNodes call on this thread did (tests).
struct BillboardDrawCounters
{
    uint32_t groups = 0;
    uint32_t jobs = 0;
    uint32_t instances = 0;
};
BillboardDrawCounters& GetBillboardDrawCounters();

// Sets the class implementation of BillboardRenderer (before the class tree is numbered).
void RegisterBillboardRendererClass();
