#include "engine/terrain/trees/TreeInstanceRenderers.h"

#include <new>
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/trees/TerrainTreeRenderer.h"

uint32_t TreeIntermediateRenderer::GetLayer() const
{
    return uint32_t(m_TreeRenderer != nullptr ? m_TreeRenderer->GetCurrentLayer() : -1);
}

void TreeIntermediateRenderer::SetExplicitLightProbe(int32_t index)
{
    SetFlagBits(kRendererNoProbeInterpolationBit, index >= 0);
    m_Data.lightProbeTetrahedronCache = index >= 0 ? index : -1;
}

int32_t TreeIntermediateRenderer::AddMeshNode(RenderNode* nodes, const RenderNodeSource& source, Mesh* mesh,
                                              uint8_t batchMode)
{
    if (mesh == nullptr || source.allocator == nullptr)
        return -1;
    if ((mesh->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        mesh->UpdateGpuBuffers();
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    RenderNode& node = nodes[index];
    node.meshID = mesh->GetMeshID();
    void* memory = source.allocator->Allocate(sizeof(MeshRenderingData));
    MeshRenderingData* data = new (memory) MeshRenderingData();
    data->Init(*mesh, nullptr, 0, nullptr, nullptr);
    SetMeshRenderNodeCallbacks(node, data);
    node.batchMode = batchMode;
    return index;
}

// ---- legacy (mesh trees)

LegacyTreeInstanceRenderer::LegacyTreeInstanceRenderer(TerrainTreeRenderer* owner, int32_t instanceIndex, Mesh* mesh,
                                                       const dynamic_array<Material*>* materials,
                                                       const Matrix4x4f& world, const AABB& localBounds)
    : TreeIntermediateRenderer(kLegacy, owner, instanceIndex), m_Materials(materials), m_Mesh(mesh)
{
    Initialize(world, localBounds, 0, 0, kDefaultCullSceneMask, 1, true);
    SetLightProbeUsage(1);
    SetReflectionProbeUsage(1);
    // The per-camera pass fills it; the renderer holds the only reference.
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
    SetCustomProperties(sheet);
    sheet->Release();
}

int32_t LegacyTreeInstanceRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    return AddMeshNode(nodes, source, m_Mesh, 3);
}

int LegacyTreeInstanceRenderer::GetMaterialCount() const
{
    return m_Materials != nullptr ? int(m_Materials->size()) : 0;
}

int32_t LegacyTreeInstanceRenderer::GetMaterial(int index) const
{
    if (m_Materials == nullptr || index < 0 || size_t(index) >= m_Materials->size())
        return 0;
    const Material* material = (*m_Materials)[size_t(index)];
    return material != nullptr ? material->GetInstanceID() : 0;
}

// ---- LOD renderers

LODTreeInstanceRenderer::LODTreeInstanceRenderer(TerrainTreeRenderer* owner, int32_t instanceIndex,
                                                 Quarn::Renderer& source, const Matrix4x4f& world,
                                                 int32_t windRecord)
    : TreeIntermediateRenderer(kLOD, owner, instanceIndex), m_Materials(&source.GetMaterialArray()), m_Mesh(nullptr),
      m_WindRecord(windRecord), m_HasWind(false), m_WindDisabled(false)
{
    if (source.GetTypeRecord() == MeshRenderer::GetTypeStatic())
        m_Mesh = static_cast<MeshRenderer&>(source).GetCachedMesh();
    const AABB bounds = m_Mesh != nullptr ? m_Mesh->GetLocalAABB() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    Initialize(world, bounds, 0, 0, kDefaultCullSceneMask, int32_t(source.GetShadowCastingBits()),
               source.GetReceiveShadows());
    SetLightProbeUsage(source.GetLightProbeUsage() != 0 ? 1 : 0);
    SetReflectionProbeUsage(source.GetReflectionProbeUsage());
    m_WindDisabled = !TreeWindQualityOn(source);
}

int32_t LODTreeInstanceRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    return AddMeshNode(nodes, source, m_Mesh, uint8_t(m_HasWind ? 2 : 3));
}

int LODTreeInstanceRenderer::GetMaterialCount() const
{
    return m_Materials != nullptr ? int(m_Materials->size()) : 0;
}

int32_t LODTreeInstanceRenderer::GetMaterial(int index) const
{
    if (m_Materials == nullptr || index < 0 || size_t(index) >= m_Materials->size())
        return 0;
    return (*m_Materials)[size_t(index)].instanceID;
}

void LODTreeInstanceRenderer::PrepareWind()
{
    if (m_TreeRenderer == nullptr)
        return;
    const TreeWindSheet answer = m_TreeRenderer->GetWindSheet(m_WindDisabled ? -1 : m_WindRecord, false);
    SetCustomProperties(answer.sheet);
    m_HasWind = answer.windFound;
}

// ---- billboards

BillboardTreeInstanceRenderer::BillboardTreeInstanceRenderer(TerrainTreeRenderer* owner, int32_t instanceIndex,
                                                             int32_t windRecord, uint32_t lightProbeUsage,
                                                             float widthScale, float heightScale, float rotation)
    : TreeIntermediateRenderer(kBillboard, owner, instanceIndex), m_WindRecord(windRecord), m_WidthScale(widthScale),
      m_HeightScale(heightScale), m_Rotation(rotation)
{
    SetLightProbeUsage(lightProbeUsage == 1 ? 1 : 0);
}

int32_t BillboardTreeInstanceRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_BillboardAsset == nullptr || source.allocator == nullptr)
        return -1;
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    SetBillboardRenderNode(nodes[index], *source.allocator, *m_BillboardAsset,
                           Vector4f(m_WidthScale, m_HeightScale, m_Rotation, m_WindValue));
    return index;
}

void BillboardTreeInstanceRenderer::PrepareWind()
{
    if (m_TreeRenderer == nullptr)
        return;
    float quality = 0.0f;
    int32_t record = -1;
    if (FindTreeWindQuality(m_Material, quality))
    {
        m_WindDisabled = quality == 0.0f;
        record = m_WindDisabled ? -1 : m_WindRecord;
    }
    else
        m_WindDisabled = true;
    const TreeWindSheet answer = m_TreeRenderer->GetWindSheet(record, true);
    SetCustomProperties(answer.sheet);
    m_WindValue = answer.windValue;
}
