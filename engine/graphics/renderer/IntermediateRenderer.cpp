#include "engine/graphics/renderer/IntermediateRenderer.h"

#include <atomic>
#include <cstring>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace intermediaterenderer_detail
{
MemoryPool* g_MeshPool = nullptr;
MemoryPool* g_CanvasPool = nullptr;
// Made once under the lock, read without it (every draw of the frame asks for it).
std::atomic<IntermediateRendererList*> g_GlobalList{nullptr};
std::mutex g_GlobalLock;
// The pools are made thread-safe (they lock themselves): jobs take and return blocks without a
// second lock of their own.
template <typename T> T* Construct(MemoryPool* pool)
{
    if (pool == nullptr)
        return nullptr;
    void* block = pool->Allocate();
    return block != nullptr ? new (block) T() : nullptr;
}

void ReturnBlock(MemoryPool* pool, void* block)
{
    pool->Deallocate(block);
}

// Blocks are kept 16-byte aligned: the pool rounds its block size to 8 only.
int BlockSize(size_t size)
{
    return int((size + 15) & ~size_t(15));
}

void AddToScene(IntermediateRenderer* renderer, Camera* camera)
{
    GetIntermediateRenderers(camera).Add(renderer);
}

void ClearCameraHook(Camera& camera)
{
    ClearIntermediateRenderers(camera);
}

void ClearGlobalHook()
{
    ClearGlobalIntermediateRenderers();
}

void FillCullingList(IntermediateRendererList* list, CullingRendererList& out)
{
    out = CullingRendererList();
    if (list == nullptr || list->GetCount() == 0)
        return;
    out.nodes = list->GetNodes();
    out.bounds = list->GetBounds();
    out.visibility = list->GetVisibility();
    out.count = list->GetCount();
}

void FillListsHook(Camera& camera, CullingParameters& parameters)
{
    FillCullingList(g_GlobalList.load(std::memory_order_acquire), parameters.lists[1]);
    FillCullingList(static_cast<IntermediateRendererList*>(camera.m_IntermediateRenderers), parameters.lists[2]);
}

void ReleaseSheet(ShaderPropertySheet*& sheet)
{
    if (sheet != nullptr)
        sheet->Release();
    sheet = nullptr;
}

void InitializeAtStartUp(void*)
{
    InitializeIntermediateRenderers();
}

void CleanupAtShutdown(void*)
{
    CleanupIntermediateRenderers();
}

RegisterRuntimeInitializeAndCleanup gIntermediateRendererRegistration(InitializeAtStartUp, CleanupAtShutdown, 0);
} // namespace intermediaterenderer_detail

// ---- base

IntermediateRenderer::IntermediateRenderer()
    : BaseRenderer(kRendererIntermediate), m_Material(0), m_OwnSheet(nullptr), m_Layer(0),
      m_CullSceneMask(kDefaultCullSceneMask)
{
}

IntermediateRenderer::~IntermediateRenderer()
{
    m_Data.flags &= ~kRendererVisibleBit;
    intermediaterenderer_detail::ReleaseSheet(m_OwnSheet);
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material,
                                      int32_t layer, uint64_t cullSceneMask, int32_t shadowCasting,
                                      bool receiveShadows)
{
    AABB world;
    TransformAABB(localBounds, matrix, world);
    InitializeTransformed(matrix, uint32_t(ComputeTransformType(matrix, 0.00001f)), localBounds, world, material,
                          layer, cullSceneMask, shadowCasting, receiveShadows);
}

void IntermediateRenderer::InitializeTransformed(const Matrix4x4f& matrix, uint32_t transformType,
                                                 const AABB& localBounds, const AABB& worldBounds, int32_t material,
                                                 int32_t layer, uint64_t cullSceneMask, int32_t shadowCasting,
                                                 bool receiveShadows)
{
    m_Material = material;
    m_Layer = uint32_t(layer) > 31u ? 0u : uint32_t(layer);
    m_CullSceneMask = cullSceneMask;
    SetShadowCastingBits(uint32_t(shadowCasting) & 3u);
    SetReceiveShadows(receiveShadows);
    SetMotionVectorBits(0);
    m_TransformInfo.worldMatrix = matrix;
    m_TransformInfo.prevWorldMatrix = matrix;
    m_TransformInfo.transformType = transformType;
    m_TransformInfo.localAABB = localBounds;
    m_TransformInfo.worldAABB = worldBounds;
    BecameVisible();
}

void IntermediateRenderer::SetPropertyBlock(const ShaderPropertySheet& sheet)
{
    if (m_OwnSheet == nullptr || m_OwnSheet->GetHash() != sheet.GetHash())
    {
        if (m_OwnSheet == nullptr)
            m_OwnSheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
        else if (m_OwnSheet->GetRefCount() != 1)
        {
            // Shared with nodes still being drawn: write into a private copy.
            ShaderPropertySheet* copy = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer, *m_OwnSheet);
            m_OwnSheet->Release();
            m_OwnSheet = copy;
        }
        m_OwnSheet->CopyFrom(sheet);
        m_OwnSheet->ComputeHash();
    }
    SetCustomProperties(m_OwnSheet);
}

void IntermediateRenderer::SetCustomProperties(ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->Retain();
    intermediaterenderer_detail::ReleaseSheet(m_Data.customProperties);
    m_Data.customProperties = sheet;
}

// ---- mesh kind

MeshIntermediateRenderer::MeshIntermediateRenderer() : m_SubMeshIndex(0) {}

MeshIntermediateRenderer::~MeshIntermediateRenderer()
{
    m_MeshNode.Unlink();
}

void MeshIntermediateRenderer::Destroy()
{
    MemoryPool* pool = intermediaterenderer_detail::g_MeshPool;
    this->~MeshIntermediateRenderer();
    intermediaterenderer_detail::ReturnBlock(pool, this);
}

void MeshIntermediateRenderer::SetMesh(Mesh* mesh)
{
    if (mesh != nullptr)
        mesh->AddNonObjectUser(m_MeshNode);
    else
        m_MeshNode.Unlink();
}

int32_t MeshIntermediateRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return -1;
    if ((mesh->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        mesh->UpdateGpuBuffers();
    const int32_t index = FlattenToRenderNode(nodes, source);
    RenderNode& node = nodes[index];
    node.meshID = mesh->GetMeshID();
    node.rendererData.staticBatchFirstSubMesh = uint16_t(m_SubMeshIndex);
    void* memory = source.allocator->Allocate(sizeof(MeshRenderingData));
    MeshRenderingData* data = new (memory) MeshRenderingData();
    data->Init(*mesh, nullptr, 0, nullptr, nullptr);
    SetMeshRenderNodeCallbacks(node, data);
    node.batchMode = 3;
    return index;
}

// ---- canvas kind

void CanvasBatchBuffer::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && destroy != nullptr)
        destroy(this);
}

CanvasBatchIntermediateRenderer::CanvasBatchIntermediateRenderer()
    : m_VertexData(nullptr), m_IndexData(nullptr), m_VertexStride(0), m_VertexDeclaration(nullptr), m_DrawOrder(0),
      m_SubBatches(kMemDynamicArray)
{
}

CanvasBatchIntermediateRenderer::~CanvasBatchIntermediateRenderer()
{
    ReleaseBatchData();
    if (m_PrevInCanvas != nullptr)
        m_PrevInCanvas->m_NextInCanvas = m_NextInCanvas;
    if (m_NextInCanvas != nullptr)
        m_NextInCanvas->m_PrevInCanvas = m_PrevInCanvas;
    m_PrevInCanvas = m_NextInCanvas = nullptr;
    m_SubBatches.clear_dealloc();
}

void CanvasBatchIntermediateRenderer::Destroy()
{
    MemoryPool* pool = intermediaterenderer_detail::g_CanvasPool;
    this->~CanvasBatchIntermediateRenderer();
    intermediaterenderer_detail::ReturnBlock(pool, this);
}

void CanvasBatchIntermediateRenderer::ReleaseBatchData()
{
    if (m_VertexData != nullptr)
        m_VertexData->Release();
    if (m_IndexData != nullptr)
        m_IndexData->Release();
    m_VertexData = m_IndexData = nullptr;
    for (CanvasSubBatch& sub : m_SubBatches)
        intermediaterenderer_detail::ReleaseSheet(sub.sheet);
    m_SubBatches.clear();
}

void CanvasBatchIntermediateRenderer::AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->Retain();
    if (m_SubBatches.size() == m_SubBatches.capacity())
        m_SubBatches.reserve(m_SubBatches.empty() ? 1 : m_SubBatches.size() * 2);
    m_SubBatches.push_back(CanvasSubBatch{range, sheet});
}

void CanvasBatchIntermediateRenderer::SetBatchData(CanvasBatchBuffer* vertexData, CanvasBatchBuffer* indexData,
                                                   uint32_t vertexStride, VertexDeclaration* declaration,
                                                   int32_t drawOrder)
{
    if (vertexData != nullptr)
        vertexData->AddRef();
    if (indexData != nullptr)
        indexData->AddRef();
    if (m_VertexData != nullptr)
        m_VertexData->Release();
    if (m_IndexData != nullptr)
        m_IndexData->Release();
    m_VertexData = vertexData;
    m_IndexData = indexData;
    m_VertexStride = vertexStride;
    m_VertexDeclaration = declaration;
    m_DrawOrder = drawOrder;
}

int32_t CanvasBatchIntermediateRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_SubBatches.empty())
        return -1;
    const int32_t index = FlattenToRenderNode(nodes, source);
    RenderNode& node = nodes[index];
    node.drawOrder = uint16_t(m_DrawOrder);
    CanvasBatchNodeData* data =
        static_cast<CanvasBatchNodeData*>(source.allocator->Allocate(sizeof(CanvasBatchNodeData)));
    data->vertexData = m_VertexData;
    data->indexData = m_IndexData;
    if (m_VertexData != nullptr)
        m_VertexData->AddRef();
    if (m_IndexData != nullptr)
        m_IndexData->AddRef();
    data->vertexStride = m_VertexStride;
    data->vertexDeclaration = m_VertexDeclaration;
    data->subBatchCount = uint32_t(m_SubBatches.size());
    data->subBatches =
        static_cast<CanvasSubBatch*>(source.allocator->Allocate(sizeof(CanvasSubBatch) * m_SubBatches.size()));
    std::memcpy(static_cast<void*>(data->subBatches), m_SubBatches.data(), sizeof(CanvasSubBatch) * m_SubBatches.size());
    for (uint32_t i = 0; i < data->subBatchCount; ++i)
        if (data->subBatches[i].sheet != nullptr)
            data->subBatches[i].sheet->Retain();
    node.customData = data;
    node.drawSingle = &DrawCanvasBatchNode;
    node.drawSingleAlone = &DrawCanvasBatchNode;
    node.drawBatch = nullptr;
    node.cleanupCustomData = &ReleaseCanvasBatchNode;
    return index;
}

void DrawCanvasBatchNode(const RenderNode& node, void* context)
{
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    const CanvasBatchNodeData* data = static_cast<const CanvasBatchNodeData*>(node.customData);
    if (ctx.device == nullptr || data == nullptr || data->vertexData == nullptr || data->indexData == nullptr)
        return;
    VertexStreamSource stream{data->vertexData->buffer, data->vertexStride};
    for (uint32_t i = 0; i < data->subBatchCount; ++i)
    {
        const CanvasSubBatch& sub = data->subBatches[i];
        if (sub.sheet != nullptr)
            ctx.device->SetShaderPropertiesCopied(*sub.sheet);
        ctx.device->DrawBuffers(data->indexData->buffer, &stream, 1, &sub.range, 1, data->vertexDeclaration,
                                ctx.channelMask);
    }
}

void ReleaseCanvasBatchNode(RenderNode& node)
{
    CanvasBatchNodeData* data = static_cast<CanvasBatchNodeData*>(node.customData);
    if (data == nullptr)
        return;
    if (data->vertexData != nullptr)
        data->vertexData->Release();
    if (data->indexData != nullptr)
        data->indexData->Release();
    for (uint32_t i = 0; i < data->subBatchCount; ++i)
        intermediaterenderer_detail::ReleaseSheet(data->subBatches[i].sheet);
    data->vertexData = data->indexData = nullptr;
    data->subBatchCount = 0;
    node.customData = nullptr;
}

// ---- lists

IntermediateRendererList::IntermediateRendererList()
    : m_Nodes(kMemRenderer), m_Bounds(kMemRenderer), m_Visibility(kMemRenderer)
{
}

IntermediateRendererList::~IntermediateRendererList()
{
    ClearFrom(0);
}

void IntermediateRendererList::Add(IntermediateRenderer* renderer)
{
    Add(&renderer, 1);
}

void IntermediateRendererList::Add(IntermediateRenderer* const* renderers, size_t count)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    const size_t needed = m_Nodes.size() + count;
    if (needed > m_Nodes.capacity())
    {
        size_t grown = m_Nodes.empty() ? 1 : m_Nodes.size() * 2;
        while (grown < needed)
            grown *= 2;
        m_Nodes.reserve(grown);
        m_Bounds.reserve(grown);
        m_Visibility.reserve(grown);
    }
    for (size_t i = 0; i < count; ++i)
    {
        IntermediateRenderer* renderer = renderers[i];
        if (renderer == nullptr)
            continue;
        // Filled in place (capacity reserved above): a stack copy read back whole stalls on
        // its partly written fields.
        RendererSceneNode& node = m_Nodes.emplace_back();
        node.renderer = renderer;
        node.layer = renderer->GetLayer();
        node.cullScene = renderer->GetCullSceneMask();
        node.occlusionIndex = -1;
        node.lodIndexAndFlags = 0;
        node.flags = (0xFFFFFFFFu & ~(3u << kSceneNodeShadowShift)) | (renderer->GetShadowCastingBits() << kSceneNodeShadowShift);
        // The scene's own bits (will-render, pending removal, the hand-back exemption) stay clear.
        node.flags &= ~(kSceneNodeWillRenderBit | kSceneNodePendingRemovalBit | kSceneNodeNoDeferredFlattenBit);
        m_Bounds.push_back(renderer->GetTransformInfo().worldAABB);
        m_Visibility.push_back(0);
    }
}

void IntermediateRendererList::ClearFrom(uint32_t first)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (size_t i = first; i < m_Nodes.size(); ++i)
        if (m_Nodes[i].renderer != nullptr)
            static_cast<IntermediateRenderer*>(m_Nodes[i].renderer)->Destroy();
    if (first < m_Nodes.size())
    {
        m_Nodes.resize_uninitialized(first);
        m_Bounds.resize_uninitialized(first);
        m_Visibility.resize_uninitialized(first);
    }
}

IntermediateRendererList& GetGlobalIntermediateRenderers()
{
    namespace d = intermediaterenderer_detail;
    if (IntermediateRendererList* list = d::g_GlobalList.load(std::memory_order_acquire))
        return *list;
    std::lock_guard<std::mutex> guard(d::g_GlobalLock);
    IntermediateRendererList* list = d::g_GlobalList.load(std::memory_order_relaxed);
    if (list == nullptr)
    {
        list = QUARN_NEW(IntermediateRendererList, kMemRenderer)();
        d::g_GlobalList.store(list, std::memory_order_release);
    }
    return *list;
}

IntermediateRendererList& GetIntermediateRenderers(Camera* camera)
{
    if (camera == nullptr)
        return GetGlobalIntermediateRenderers();
    if (camera->m_IntermediateRenderers == nullptr)
        camera->m_IntermediateRenderers = QUARN_NEW(IntermediateRendererList, kMemRenderer)();
    return *static_cast<IntermediateRendererList*>(camera->m_IntermediateRenderers);
}

void ClearIntermediateRenderers(Camera& camera)
{
    // The list goes with its renderers; the next draw for the camera makes a new one.
    IntermediateRendererList* list = static_cast<IntermediateRendererList*>(camera.m_IntermediateRenderers);
    camera.m_IntermediateRenderers = nullptr;
    if (list != nullptr)
        QUARN_DELETE(list, kMemRenderer);
}

void ClearGlobalIntermediateRenderers()
{
    if (IntermediateRendererList* list = intermediaterenderer_detail::g_GlobalList.load(std::memory_order_acquire))
        list->ClearFrom(0);
}

MeshIntermediateRenderer* CreateMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, int32_t material,
                                                         int32_t layer, int32_t shadowCasting, bool receiveShadows,
                                                         int32_t subMesh, Camera* camera)
{
    namespace d = intermediaterenderer_detail;
    MeshIntermediateRenderer* renderer = d::Construct<MeshIntermediateRenderer>(d::g_MeshPool);
    if (renderer == nullptr)
        return nullptr;
    const AABB bounds = mesh != nullptr ? mesh->GetLocalAABB() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    renderer->SetMesh(mesh);
    if (mesh != nullptr)
        renderer->SetSubMeshIndex(subMesh >= 0 && subMesh < mesh->GetSubMeshCount() ? subMesh : 0);
    else
        renderer->SetSubMeshIndex(subMesh);
    renderer->Initialize(matrix, bounds, material, layer, kDefaultCullSceneMask, shadowCasting, receiveShadows);
    d::AddToScene(renderer, camera);
    return renderer;
}

MeshIntermediateRenderer* DrawMeshIntermediate(const Matrix4x4f& matrix, Mesh* mesh, int32_t material, int32_t layer,
                                               int32_t shadowCasting, bool receiveShadows, int32_t subMesh,
                                               Camera* camera, int32_t probeAnchor, bool useLightProbes,
                                               ShaderPropertySheet* properties)
{
    MeshIntermediateRenderer* renderer =
        CreateMeshIntermediateRenderer(matrix, mesh, material, layer, shadowCasting, receiveShadows, subMesh, camera);
    if (renderer == nullptr)
        return nullptr;
    if (probeAnchor != 0)
    {
        renderer->SetReflectionProbeUsage(3);
        renderer->SetProbeAnchor(probeAnchor);
    }
    if (useLightProbes)
        renderer->SetLightProbeUsage(1);
    if (properties != nullptr)
    {
        properties->ComputeHash();
        renderer->SetPropertyBlock(*properties);
    }
    return renderer;
}

CanvasBatchIntermediateRenderer* CreateCanvasBatchIntermediateRenderer(
    void* canvas, CanvasBatchBuffer* vertexData, VertexDeclaration* declaration, uint32_t vertexStride,
    CanvasBatchBuffer* indexData, const Matrix4x4f& matrix, int32_t drawOrder, const AABB& bounds, int32_t material,
    int32_t layer, bool receiveShadows, Camera* camera)
{
    namespace d = intermediaterenderer_detail;
    CanvasBatchIntermediateRenderer* renderer = d::Construct<CanvasBatchIntermediateRenderer>(d::g_CanvasPool);
    if (renderer == nullptr)
        return nullptr;
    renderer->m_Canvas = canvas;
    renderer->SetBatchData(vertexData, indexData, vertexStride, declaration, drawOrder);
    renderer->Initialize(matrix, bounds, material, layer, kDefaultCullSceneMask, 0, receiveShadows);
    d::AddToScene(renderer, camera);
    return renderer;
}

void InitializeIntermediateRenderers()
{
    namespace d = intermediaterenderer_detail;
    if (d::g_MeshPool == nullptr)
        d::g_MeshPool = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "MeshIntermediateRenderer",
                                                              d::BlockSize(sizeof(MeshIntermediateRenderer)), 65536, 16);
    if (d::g_CanvasPool == nullptr)
        d::g_CanvasPool = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "CanvasBatchIntermediateRenderer",
                                                                d::BlockSize(sizeof(CanvasBatchIntermediateRenderer)), 65536, 16);
    CameraModuleHooks& camera = GetCameraModuleHooks();
    camera.clearIntermediateRenderers = &d::ClearCameraHook;
    camera.clearGlobalIntermediateRenderers = &d::ClearGlobalHook;
    GetCameraRenderingHooks().fillIntermediateRendererLists = &d::FillListsHook;
}

void CleanupIntermediateRenderers()
{
    namespace d = intermediaterenderer_detail;
    CameraModuleHooks& camera = GetCameraModuleHooks();
    if (camera.clearIntermediateRenderers == &d::ClearCameraHook)
        camera.clearIntermediateRenderers = nullptr;
    if (camera.clearGlobalIntermediateRenderers == &d::ClearGlobalHook)
        camera.clearGlobalIntermediateRenderers = nullptr;
    if (GetCameraRenderingHooks().fillIntermediateRendererLists == &d::FillListsHook)
        GetCameraRenderingHooks().fillIntermediateRendererLists = nullptr;
    if (IntermediateRendererList* list = d::g_GlobalList.exchange(nullptr))
        QUARN_DELETE(list, kMemRenderer);
    if (d::g_MeshPool != nullptr)
        QUARN_DELETE(d::g_MeshPool, kMemPoolAlloc);
    if (d::g_CanvasPool != nullptr)
        QUARN_DELETE(d::g_CanvasPool, kMemPoolAlloc);
    d::g_MeshPool = d::g_CanvasPool = nullptr;
}
