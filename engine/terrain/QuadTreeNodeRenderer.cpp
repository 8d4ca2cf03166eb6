#include "engine/terrain/QuadTreeNodeRenderer.h"

#include <new>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/transform/Transform.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"

static_assert(sizeof(QuadTreeNodeRenderer) <= size_t(kQuadTreeNodeRendererBlockSize),
              "a node renderer fits one pool block");

QuadTreeNodeRenderer::QuadTreeNodeRenderer() : m_TerrainRenderer(nullptr), m_Node(nullptr) {}

QuadTreeNodeRenderer::~QuadTreeNodeRenderer() = default;

void QuadTreeNodeRenderer::Free(QuadTreeNodeRenderer* renderer)
{
    MemoryPool* pool = GetQuadTreeNodeRendererPool();
    renderer->~QuadTreeNodeRenderer();
    if (pool != nullptr)
        pool->Deallocate(renderer);
}

void QuadTreeNodeRenderer::Destroy()
{
    // The list is done with it: a kept object waits for the next frame with its terrain renderer.
    m_Listed = false;
    if (m_Keeper != nullptr)
    {
        m_Data.flags &= ~kRendererVisibleBit;
        m_Keeper->ReturnNodeRenderer(*this);
        return;
    }
    Free(this);
}

void QuadTreeNodeRenderer::PrepareForReuse()
{
    // The emission sets the transform, bounds, material, layer, shadow and probe settings and
    // the lightmaps again; the rest is put back as a new object has it.
    SetCustomProperties(nullptr);
    m_LastTransformUpdateFrame = -1;
    m_LightProbeVolumeOverride = 0;
    m_Data.lightProbeTetrahedronCache = -1;
    m_TerrainRenderer = nullptr;
    m_Node = nullptr;
}

int32_t QuadTreeNodeRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_TerrainRenderer == nullptr || m_Node == nullptr)
        return -1;
    TerrainPatchNode& patch = *m_Node;
    if ((patch.flags & kPatchRebuildVertices) != 0 && patch.vertexBuffer != nullptr)
    {
        m_TerrainRenderer->RecycleVertexBuffer(patch.vertexBuffer);
        patch.vertexBuffer = nullptr;
    }
    if ((patch.flags & kPatchRebuildVertices) != 0 || patch.vertexBuffer == nullptr)
    {
        patch.vertexBuffer = m_TerrainRenderer->BuildVertexBuffer(patch.x, patch.z, patch.level);
        patch.flags &= uint8_t(~kPatchRebuildVertices);
    }
    if ((patch.flags & kPatchReselectIndices) != 0 || patch.indexBuffer == nullptr)
    {
        patch.indexBuffer = m_TerrainRenderer->GetIndexBuffer(patch.edgeMask);
        patch.flags &= uint8_t(~kPatchReselectIndices);
    }
    const int32_t index = FlattenToRenderNode(nodes, source);
    RenderNode& node = nodes[index];
    node.drawSingle = &DrawQuadTreeRenderNode;
    node.drawSingleAlone = &DrawQuadTreeRenderNode;
    node.drawBatch = nullptr;
    node.cleanupCustomData = &ReleaseQuadTreeRenderNode;
    QuadTreeNodeDrawData* data =
        static_cast<QuadTreeNodeDrawData*>(source.allocator->Allocate(sizeof(QuadTreeNodeDrawData)));
    data->vertexFormat = m_TerrainRenderer->GetVertexFormat();
    data->vertexBuffer = patch.vertexBuffer;
    data->indexBuffer = patch.indexBuffer;
    data->vertexBuffer->AddRef();
    data->indexBuffer->AddRef();
    data->vertexStride = TerrainRenderer::kVertexStride;
    const GfxBuffer* ib = data->indexBuffer->buffer;
    data->indexCount = ib != nullptr ? uint32_t(ib->GetDesc().size / 2) : 0;
    node.customData = data;
    return index;
}

void DrawQuadTreeRenderNode(const RenderNode& node, void* context)
{
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    const QuadTreeNodeDrawData* data = static_cast<const QuadTreeNodeDrawData*>(node.customData);
    if (ctx.device == nullptr || data == nullptr || data->vertexBuffer->buffer == nullptr ||
        data->indexBuffer->buffer == nullptr || data->vertexFormat == nullptr)
        return;
    if (node.rendererData.customProperties != nullptr)
        ctx.device->SetShaderPropertiesCopied(*node.rendererData.customProperties);
    VertexStreamSource stream{data->vertexBuffer->buffer, data->vertexStride};
    VertexDeclaration* declaration = data->vertexFormat->GetVertexDeclaration(ctx.channelMask);
    DrawBuffersRange range{};
    range.topology = kPrimitiveTriangles;
    range.firstIndexByte = 0;
    range.indexCount = data->indexCount;
    range.baseVertex = 0;
    range.firstVertex = 0;
    range.vertexCount = TerrainRenderer::kPatchVertices;
    ctx.device->DrawBuffers(data->indexBuffer->buffer, &stream, 1, &range, 1, declaration, ctx.channelMask);
}

void ReleaseQuadTreeRenderNode(RenderNode& node)
{
    QuadTreeNodeDrawData* data = static_cast<QuadTreeNodeDrawData*>(node.customData);
    if (data == nullptr)
        return;
    data->vertexBuffer->Release();
    data->indexBuffer->Release();
    data->vertexBuffer = data->indexBuffer = nullptr;
    node.customData = nullptr;
}

QuadTreeNodeEmitter::QuadTreeNodeEmitter(TerrainRenderer& owner, const TerrainDrawParameters& p,
                                         dynamic_array<IntermediateRenderer*>& scratch)
    : m_Owner(owner), m_Parameters(p), m_Pending(scratch), m_Pool(GetQuadTreeNodeRendererPool())
{
    m_Matrix.SetTranslate(owner.GetPosition());
    m_TransformType = uint32_t(ComputeTransformType(m_Matrix, 0.00001f));
    m_ProbeAnchor = p.probeAnchor != nullptr ? p.probeAnchor->GetInstanceID() : 0;
    m_Pending.clear();
}

QuadTreeNodeRenderer* QuadTreeNodeEmitter::Emit(TerrainPatchNode& patch, int32_t material)
{
    if (m_Pool == nullptr)
        return nullptr;
    QuadTreeNodeRenderer* renderer = m_Owner.TakeNodeRenderer(*m_Pool);
    if (renderer == nullptr)
        return nullptr;
    const TerrainDrawParameters& p = m_Parameters;
    // Bounds local to the terrain; under its translation the world box is the local one moved
    // back (what transforming the box by the matrix gives).
    const AABB local(patch.bounds.center - m_Owner.GetPosition(), patch.bounds.extent);
    const AABB world(local.center + m_Owner.GetPosition(), local.extent);
    renderer->InitializeTransformed(m_Matrix, m_TransformType, local, world, material, p.layer, kDefaultCullSceneMask,
                                    p.castShadows ? 2 : 0, true);
    renderer->SetPatch(&m_Owner, &patch);
    renderer->SetReflectionProbeUsage(uint32_t(p.reflectionProbeUsage) & 3u);
    renderer->SetProbeAnchor(m_ProbeAnchor);
    m_Owner.ApplyLightmapsTo(*renderer);
    m_Pending.push_back(renderer);
    return renderer;
}

void QuadTreeNodeEmitter::Flush()
{
    if (m_Pending.empty())
        return;
    GetIntermediateRenderers(m_Parameters.camera).Add(m_Pending.data(), m_Pending.size());
    m_Pending.clear();
}
