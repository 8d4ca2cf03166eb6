#pragma once
// The renderers a terrain's tree renderer makes per tree instance for one camera: intermediate
// renderers that belong to no game object, placed in the tree renderer's block arena and
// destroyed (never freed one by one) when it rebuilds them. A mesh tree gets one legacy renderer;
// a LOD-group tree one LOD renderer per renderer of its LODs and a billboard renderer when its last
// LOD shows a billboard asset. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/Renderer.h"

class BillboardAsset;
class Material;
class TerrainTreeRenderer;

class TreeIntermediateRenderer : public IntermediateRenderer
{
public:
    enum Kind : int32_t
    {
        kLegacy = 0,
        kLOD = 1,
        kBillboard = 2,
    };

    int32_t GetKind() const { return m_Kind; }
    TerrainTreeRenderer* GetTreeRenderer() const { return m_TreeRenderer; }
    int32_t GetInstanceIndex() const { return m_InstanceIndex; }
    // The layer of the tree renderer's last render call (-1 before the first).
    uint32_t GetLayer() const override;
    uint32_t GetLayerMask() const override { return 1u << (GetLayer() & 31u); }
    // The memory goes with the tree renderer's arena: only the destructor runs.
    void Destroy() override { this->~TreeIntermediateRenderer(); }
    // The explicit light-probe index (bit 13 of the flags set) or interpolation (-1, bit clear).
    void SetExplicitLightProbe(int32_t index);
    int32_t GetExplicitLightProbe() const { return m_Data.lightProbeTetrahedronCache; }

protected:
    TreeIntermediateRenderer(int32_t kind, TerrainTreeRenderer* owner, int32_t instanceIndex)
        : m_Kind(kind), m_TreeRenderer(owner), m_InstanceIndex(instanceIndex)
    {
    }
    int32_t AddMeshNode(RenderNode* nodes, const RenderNodeSource& source, Mesh* mesh, uint8_t batchMode);

    int32_t m_Kind;
    TerrainTreeRenderer* m_TreeRenderer;
    int32_t m_InstanceIndex;
};

class LegacyTreeInstanceRenderer : public TreeIntermediateRenderer
{
public:
    // `materials` is the prepared prototype's list of material copies (not owned).
    LegacyTreeInstanceRenderer(TerrainTreeRenderer* owner, int32_t instanceIndex, Mesh* mesh,
                               const dynamic_array<Material*>* materials, const Matrix4x4f& world,
                               const AABB& localBounds);
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    int GetMaterialCount() const override;
    int32_t GetMaterial(int index) const override;

    Mesh* GetMesh() const { return m_Mesh; }
    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }

private:
    const dynamic_array<Material*>* m_Materials;
    Mesh* m_Mesh;
};

class LODTreeInstanceRenderer : public TreeIntermediateRenderer
{
public:
    LODTreeInstanceRenderer(TerrainTreeRenderer* owner, int32_t instanceIndex, Quarn::Renderer& source,
                            const Matrix4x4f& world, int32_t windRecord);
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    int GetMaterialCount() const override;
    int32_t GetMaterial(int index) const override;
    // The mesh wind sheet of the renderer's record (none when wind is disabled) as its properties.
    void PrepareWind();

    Mesh* GetMesh() const { return m_Mesh; }
    int32_t GetWindRecord() const { return m_WindRecord; }
    bool HasWind() const { return m_HasWind; }
    bool IsWindDisabled() const { return m_WindDisabled; }

private:
    const dynamic_array<RendererMaterialReference>* m_Materials;
    Mesh* m_Mesh;
    int32_t m_WindRecord;
    bool m_HasWind;
    bool m_WindDisabled;
};

class BillboardTreeInstanceRenderer : public TreeIntermediateRenderer
{
public:
    BillboardTreeInstanceRenderer(TerrainTreeRenderer* owner, int32_t instanceIndex, int32_t windRecord,
                                  uint32_t lightProbeUsage, float widthScale, float heightScale, float rotation);
    int32_t AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source) override;
    // The billboard wind sheet when the material asks for wind ("_WindQuality" not 0), and the
    // phase as the wind value.
    void PrepareWind();

    BillboardAsset* GetBillboardAsset() const { return m_BillboardAsset; }
    void SetBillboardAsset(BillboardAsset* asset) { m_BillboardAsset = asset; }
    int32_t GetWindRecord() const { return m_WindRecord; }
    float GetWidthScale() const { return m_WidthScale; }
    float GetHeightScale() const { return m_HeightScale; }
    float GetRotation() const { return m_Rotation; }
    float GetWindValue() const { return m_WindValue; }
    bool IsWindDisabled() const { return m_WindDisabled; }

private:
    BillboardAsset* m_BillboardAsset = nullptr;
    int32_t m_WindRecord;
    float m_WidthScale;
    float m_HeightScale;
    float m_Rotation;
    float m_WindValue = 0.0f;
    bool m_WindDisabled = true;
};
