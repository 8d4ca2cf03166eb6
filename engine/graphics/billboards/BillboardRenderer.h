#pragma once
// The billboard renderer (class 227, renderer kind 8): draws one billboard asset at its
// transform's position, turned toward the camera in the shader. Its nodes draw alone through a
// dynamic chunk or, several of one asset, as one batch written by geometry jobs.
#include <cstdint>
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/renderer/Renderer.h"

class LinearPageAllocator;
struct GfxDeviceState;
struct RendererUpdateContext;
struct ShaderKeywordSet;
struct TransformAccess;
class Matrix4x4f;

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
    // The tree wind's phase for the billboard (the tree component sets it each time it draws).
    float GetWindValue() const { return m_WindValue; }
    void SetWindValue(float value) { m_WindValue = value; }

    static void TransformChanged(RendererUpdateContext* context, uint32_t firstIndex, const TransformAccess* accesses,
                                 uint32_t count);
    static void InitializeClass();
    static void CleanupClass();

private:
    PPtr<BillboardAsset> m_Billboard;
    BillboardAsset* m_CachedBillboard;
    BillboardAssetUserNode m_UserNode;
    Vector4f m_BillboardVector;
    float m_WindValue = 0.0f;
};

// The node callbacks.
void DrawBillboardNode(const RenderNode& node, void* context);
// Gives a flattened node a billboard record from its frame allocator (one reference on the asset's
// data), the billboard callbacks and batch mode 1; other billboard drawers (terrain trees) share it.
void SetBillboardRenderNode(RenderNode& node, LinearPageAllocator& allocator, const BillboardAsset& asset,
                            const Vector4f& billboard);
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

// The per-camera values: "BILLBOARD_FACE_CAMERA_POS" switched in the keyword set, and the
// built-in "quarn_BillboardNormal", "quarn_BillboardTangent" and "quarn_BillboardCameraParams"
// (camera position, yaw) marked changed. Answers the camera's yaw in [0, 2 pi).
float SetBillboardCameraParams(ShaderKeywordSet& keywords, GfxDeviceState& state, bool faceCameraPosition,
                               const Matrix4x4f& view, const Vector3f& cameraPosition);

// Brackets passes that draw billboards from another point of view (shadow passes): Apply sets
// that view's values; Restore (when applied) puts the saved keyword state and vectors back.
class BillboardCameraParamsScope
{
public:
    BillboardCameraParamsScope(ShaderKeywordSet& keywords, GfxDeviceState& state);
    ~BillboardCameraParamsScope() { Restore(); }
    void Apply(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& cameraPosition);
    void Restore();

private:
    ShaderKeywordSet& m_Keywords;
    GfxDeviceState& m_State;
    bool m_Armed;
    bool m_KeywordWasOn;
    float m_Saved[3][4];
};

// Shadow rendering's bracket around its passes, on the global keywords and the engine device
// (no-ops without them): save the camera's values, set a light view's, restore the camera's.
void SaveBillboardCameraStateForShadows();
void SetShadowBillboardCameraParams(const Matrix4x4f& view, const Vector3f& position, bool faceCameraPosition);
void RestoreBillboardCameraStateAfterShadows();

// Sets the class implementation of BillboardRenderer (before the class tree is numbered).
void RegisterBillboardRendererClass();
