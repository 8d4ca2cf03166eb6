#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/billboards/BillboardBindings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/player/jobs/JobQueue.h"

namespace billboardrenderer_detail
{
thread_local BillboardDrawCounters g_Counters;
const uint32_t kChannelMask = 25; // position, texture coordinates 0 and 1

Object* ProduceBillboardRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BillboardRenderer(label);
}

void RegisterAtStartUp(void*)
{
    RegisterBillboardRendererClass();
}
RegisterRuntimeInitializeAndCleanup gBillboardRendererRegistration(RegisterAtStartUp, nullptr);

// The layout of the written vertices: texture coordinate 1 has four floats.
void BuildChannels(ChannelInfo* channels)
{
    ChannelFormatAndDimension formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = kDefaultChannelFormats[c];
    formats[kShaderChannelTexCoord1].dimension = 4;
    std::memset(static_cast<void*>(channels), 0, sizeof(ChannelInfo) * kShaderChannelCount);
    BuildVertexChannelsForMask(kChannelMask, formats, channels);
}

const BillboardRenderNodeRecord* Record(const RenderNode& node)
{
    return static_cast<const BillboardRenderNodeRecord*>(node.customData);
}

bool Drawable(const BillboardRenderNodeRecord* rec)
{
    return rec != nullptr && rec->data != nullptr && rec->billboard.x > 0.0f && rec->billboard.y > 0.0f &&
           rec->data->HasDrawableShape();
}

Vector3f Translation(const RenderNode& node)
{
    return Vector3f(node.worldMatrix.Get(0, 3), node.worldMatrix.Get(1, 3), node.worldMatrix.Get(2, 3));
}

void ApplyPerDrawValues(GfxDevice& device, const BillboardData& data)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    SetBillboardShaderProperties(sheet, data);
    device.SetShaderPropertiesCopied(sheet);
}

// The instance list a batch's jobs share, counted; freed by whichever holder drops it last.
struct InstanceList
{
    std::atomic<int32_t> refCount;
    uint32_t count;
    BillboardInstance* instances;

    void Release()
    {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            QUARN_FREE(kMemTempJobAlloc, instances);
            InstanceList* self = this;
            self->~InstanceList();
            QUARN_FREE(kMemTempJobAlloc, self);
        }
    }
};

struct BillboardJob
{
    BillboardData* data;
    InstanceList* list;
    uint32_t first;
    uint32_t end;
    uint32_t baseVertex;
};

struct BillboardJobBlock
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry* entries;
    BillboardJob* jobs;
};

void RunBillboardJob(void* userData, uint32_t index)
{
    BillboardJobBlock& block = *static_cast<BillboardJobBlock*>(userData);
    const DynamicVBOGeometryJobEntry& entry = block.entries[index];
    BillboardJob& job = block.jobs[index];
    if (entry.vertexDestination != nullptr && entry.indexDestination != nullptr)
        WriteBillboardGeometry(static_cast<uint8_t*>(entry.vertexDestination), entry.indexDestination, *job.data,
                               job.list->instances, job.first, job.end, job.baseVertex);
    job.data->Release();
    job.list->Release();
    job.data = nullptr;
    job.list = nullptr;
}

// Reading the nodes is cache misses more than work: spread over the job threads in blocks.
const uint32_t kGatherBlock = 256;
const uint32_t kGatherBlocksPerJob = 8;

struct GatherWork
{
    const RenderNode* nodes;
    const uint32_t* indices;
    uint32_t count;
    BillboardInstance* out;
};

void GatherBlock(void* userData, uint32_t block)
{
    const GatherWork& w = *static_cast<const GatherWork*>(userData);
    const uint32_t first = block * kGatherBlock;
    const uint32_t end = std::min(w.count, first + kGatherBlock);
    for (uint32_t i = first; i < end; ++i)
    {
        const RenderNode& node = w.nodes[w.indices[i]];
        const BillboardRenderNodeRecord* rec = Record(node);
        BillboardInstance& instance = w.out[i];
        instance.data = rec != nullptr ? rec->data : nullptr;
        instance.position = Translation(node);
        instance.billboard = rec != nullptr ? rec->billboard : Vector4f(0, 0, 0, 0);
    }
}

// A geometry job's entry: its instances' vertices and indices, destinations filled by the device.
void FillJobEntry(DynamicVBOGeometryJobEntry& entry, uint32_t instances, uint32_t vertexCount, uint32_t indexCount)
{
    std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
    entry.vertexStride = kBillboardVertexStride;
    entry.vertexCount = instances * vertexCount;
    entry.indexCount = instances * indexCount;
}

void FreeBillboardJobBlock(void* userData)
{
    BillboardJobBlock* block = static_cast<BillboardJobBlock*>(userData);
    QUARN_FREE(kMemTempJobAlloc, block->entries);
    QUARN_FREE(kMemTempJobAlloc, block->jobs);
    QUARN_FREE(kMemTempJobAlloc, block);
}

void DrawOne(GfxDevice& device, const RenderNode& node, uint32_t channelMask)
{
    const BillboardRenderNodeRecord* rec = Record(node);
    if (!Drawable(rec))
        return;
    const BillboardData& data = *rec->data;
    const BillboardInstance instance{&data, Translation(node), rec->billboard};
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrixAndType(identity, 0);
    // Another producer's geometry jobs may still hold a chunk, which a new one would overlap.
    device.CompletePendingDynamicVBOGeometryJob();
    DynamicVBO* vbo = device.GetDynamicVBO();
    const uint32_t vertices = uint32_t(data.vertices.size()), indices = uint32_t(data.indices.size());
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    if (vbo == nullptr || !vbo->GetChunk(kBillboardVertexStride, vertices, indices, kPrimitiveTriangles, chunk))
        return;
    WriteBillboardGeometry(static_cast<uint8_t*>(chunk.vbPtr), static_cast<uint16_t*>(chunk.ibPtr), data, &instance, 0,
                           1, 0);
    vbo->ReleaseChunk(chunk, vertices, indices);
    ApplyPerDrawValues(device, data);
    ChannelInfo channels[kShaderChannelCount];
    BuildChannels(channels);
    vbo->DrawChunk(chunk, channelMask, kChannelMask, device.GetVertexDeclaration(channels), nullptr, 0);
    ++g_Counters.instances;
}
} // namespace billboardrenderer_detail

BillboardDrawCounters& GetBillboardDrawCounters()
{
    return billboardrenderer_detail::g_Counters;
}

// ---- node callbacks

void ReleaseBillboardNode(RenderNode& node)
{
    BillboardRenderNodeRecord* rec = static_cast<BillboardRenderNodeRecord*>(node.customData);
    if (rec != nullptr && rec->data != nullptr)
        rec->data->Release();
    if (rec != nullptr)
        rec->data = nullptr;
    node.customData = nullptr;
}

void DrawBillboardNode(const RenderNode& node, void* context)
{
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr)
        return;
    if (node.rendererData.customProperties != nullptr)
        ctx.device->SetShaderPropertiesShared(node.rendererData.customProperties);
    billboardrenderer_detail::DrawOne(*ctx.device, node, ctx.channelMask);
}

namespace billboardrenderer_detail
{
// The general batch: every node's instance gathered in parallel, then grouped; each group's
// geometry jobs read the gathered list. Adds to the counters.
void DrawPlannedGroups(GfxDevice& device, const RenderNodeDrawContext& ctx, VertexDeclaration* decl,
                       const RenderNode* nodes, const uint32_t* indices, uint32_t count)
{
    // One pass over the nodes (they are large and cold): each node's instance in draw order. The
    // grouping reads these; in the usual case (every node drawable, one asset per run) its order
    // is the draw order and the gathered instances are the jobs' list as they are.
    BillboardInstance* gathered =
        static_cast<BillboardInstance*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(BillboardInstance) * count));
    GatherWork gather{nodes, indices, count, gathered};
    RunJobForEach(&GatherBlock, &gather, (count + kGatherBlock - 1) / kGatherBlock, kGatherBlocksPerJob);
    dynamic_array<uint32_t> order(kMemTempAlloc), sizes(kMemTempAlloc);
    order.reserve(count);
    PlanBillboardInstanceGroups(gathered, count, order, sizes);
    if (order.empty())
    {
        QUARN_FREE(kMemTempJobAlloc, gathered);
        return;
    }
    bool inDrawOrder = order.size() == count;
    for (size_t k = 0; k < order.size() && inDrawOrder; ++k)
        inDrawOrder = order[k] == k;

    InstanceList* list = new (QUARN_MALLOC(kMemTempJobAlloc, sizeof(InstanceList))) InstanceList;
    list->refCount.store(1, std::memory_order_relaxed);
    list->count = uint32_t(order.size());
    if (inDrawOrder)
        list->instances = gathered;
    else
    {
        list->instances = static_cast<BillboardInstance*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(BillboardInstance) * order.size()));
        for (size_t k = 0; k < order.size(); ++k)
            list->instances[k] = gathered[order[k]];
        QUARN_FREE(kMemTempJobAlloc, gathered);
    }
    DynamicVBO* vbo = device.GetDynamicVBO();
    uint32_t groupStart = 0;
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    for (uint32_t n : sizes)
    {
        BillboardData* groupData = const_cast<BillboardData*>(list->instances[groupStart].data);
        const uint32_t vertexCount = uint32_t(groupData->vertices.size());
        const uint32_t indexCount = uint32_t(groupData->indices.size());
        const uint32_t jobs = ComputeBillboardJobRanges(n, starts);
        BillboardJobBlock* block = static_cast<BillboardJobBlock*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(BillboardJobBlock)));
        block->entries = static_cast<DynamicVBOGeometryJobEntry*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(DynamicVBOGeometryJobEntry) * jobs));
        block->jobs = static_cast<BillboardJob*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(BillboardJob) * jobs));
        block->header.entries = block->entries;
        block->header.records = block->jobs;
        for (uint32_t k = 0; k < jobs; ++k)
        {
            const uint32_t first = starts[k], end = starts[k + 1];
            groupData->AddRef();
            list->refCount.fetch_add(1, std::memory_order_relaxed);
            block->jobs[k] = BillboardJob{groupData, list, groupStart + first, groupStart + end, vertexCount * first};
            FillJobEntry(block->entries[k], end - first, vertexCount, indexCount);
        }
        DynamicVBOChunkHandle chunk;
        InitDynamicVBOChunkHandle(chunk);
        device.ScheduleDynamicVBOGeometryJobs(&RunBillboardJob, &FreeBillboardJobBlock, nullptr, block, int(jobs),
                                              kPrimitiveTriangles, &chunk);
        ApplyPerDrawValues(device, *groupData);
        device.CompletePendingDynamicVBOGeometryJob();
        if (vbo != nullptr && chunk.id != kDynamicVBONoChunk)
        {
            const DynamicVBODrawRange whole{kBillboardVertexStride, 0, n * vertexCount, 0, n * indexCount};
            vbo->DrawChunk(chunk, ctx.channelMask, kChannelMask, decl, &whole, 1);
        }
        ++g_Counters.groups;
        g_Counters.jobs += jobs;
        g_Counters.instances += n;
        groupStart += n;
    }
    list->Release();
}

// The usual batch (every node drawable, one asset) without a serial pass: its groups are runs
// of the group capacity in draw order, so the jobs read their nodes straight away and check
// them as they go. Several groups share one chunk and one job set (their draws are ranges of
// it), so the threads are not held up between groups. Main waits for the jobs before drawing,
// so a job can report a node that breaks the assumption: the groups before the first broken one
// are drawn, and the batch goes on from that group's start through the general path, whose
// grouping of the remaining nodes is what it would have been for the whole (every node before
// was drawable and of this asset).
struct NodeJob
{
    uint32_t first; // node positions in the batch
    uint32_t end;
    uint32_t baseVertex; // within the group
    uint32_t group;
};

struct NodeJobBlock
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry* entries;
    NodeJob* jobs;
    const RenderNode* nodes;
    const uint32_t* indices;
    BillboardData* data; // one reference, dropped with the block
    std::atomic<uint32_t>* firstBroken; // the first group holding a node that breaks the run
};

bool FitsRun(const RenderNode& node, const BillboardData* data)
{
    const BillboardRenderNodeRecord* rec = Record(node);
    // The grouping's test: a scale that is not positive (or not a number) leaves the node out.
    return rec != nullptr && rec->data == data && rec->billboard.x > 0.0f && rec->billboard.y > 0.0f;
}

void MarkBroken(std::atomic<uint32_t>& firstBroken, uint32_t group)
{
    uint32_t seen = firstBroken.load(std::memory_order_relaxed);
    while (group < seen && !firstBroken.compare_exchange_weak(seen, group, std::memory_order_relaxed))
    {
    }
}

void RunBillboardNodeJob(void* userData, uint32_t index)
{
    NodeJobBlock& block = *static_cast<NodeJobBlock*>(userData);
    const DynamicVBOGeometryJobEntry& entry = block.entries[index];
    const NodeJob& job = block.jobs[index];
    // A broken group and those after it are not drawn.
    if (block.firstBroken->load(std::memory_order_relaxed) <= job.group)
        return;
    const BillboardData& data = *block.data;
    const uint32_t vertexCount = uint32_t(data.vertices.size()), indexCount = uint32_t(data.indices.size());
    const bool write = entry.vertexDestination != nullptr && entry.indexDestination != nullptr;
    uint8_t* vertexOut = static_cast<uint8_t*>(entry.vertexDestination);
    uint16_t* indexOut = entry.indexDestination;
    uint32_t baseVertex = job.baseVertex;
    // Read in blocks on the stack (no allocation: a shared heap's lock, or fresh pages, per job
    // would cost more than the reads), each block checked, then written by the one writer.
    BillboardInstance run[kGatherBlock];
    for (uint32_t first = job.first; first < job.end; first += kGatherBlock)
    {
        const uint32_t n = std::min(kGatherBlock, job.end - first);
        GatherWork gather{block.nodes, block.indices + first, n, run};
        GatherBlock(&gather, 0);
        bool fits = true;
        for (uint32_t k = 0; k < n && fits; ++k)
            fits = run[k].data == block.data && run[k].billboard.x > 0.0f && run[k].billboard.y > 0.0f;
        if (!fits)
        {
            MarkBroken(*block.firstBroken, job.group);
            return;
        }
        if (!write)
            continue;
        WriteBillboardGeometry(vertexOut, indexOut, data, run, 0, n, baseVertex);
        vertexOut += size_t(n) * vertexCount * kBillboardVertexStride;
        indexOut += size_t(n) * indexCount;
        baseVertex += n * vertexCount;
    }
}

// The fence of the direct path's jobs: without a chunk the device keeps none to wait on, and
// the jobs point at the caller's frame.
thread_local JobFence g_NodeJobFence;
void KeepNodeJobFence(const JobFence& fence)
{
    g_NodeJobFence = fence;
}

void FreeNodeJobBlock(void* userData)
{
    NodeJobBlock* block = static_cast<NodeJobBlock*>(userData);
    block->data->Release();
    QUARN_FREE(kMemTempJobAlloc, block->entries);
    QUARN_FREE(kMemTempJobAlloc, block->jobs);
    QUARN_FREE(kMemTempJobAlloc, block);
}

// Whether the batch may take the direct path: the device runs its geometry jobs itself (a
// recorder in front of a render thread would run them after the draw is recorded), the first
// node is drawable, and a few probes (each group's first node, the last node) fit the run.
const BillboardData* DirectRunData(const GfxDevice& device, const RenderNode* nodes, const uint32_t* indices,
                                   uint32_t count)
{
    if (&device != GetRealGfxDevice())
        return nullptr;
    const BillboardRenderNodeRecord* rec = Record(nodes[indices[0]]);
    if (!Drawable(rec))
        return nullptr;
    const BillboardData* data = rec->data;
    const uint32_t capacity = GetBillboardGroupCapacity(*data);
    for (uint32_t start = capacity; start < count; start += capacity)
        if (!FitsRun(nodes[indices[start]], data))
            return nullptr;
    return FitsRun(nodes[indices[count - 1]], data) ? data : nullptr;
}

// The vertex bytes one shared chunk takes at most (one group always fits): a full group is
// 65,535 vertices of 36 bytes, so two full groups share a chunk.
const uint64_t kSharedChunkVertexBytes = 6u << 20;

// Draws the direct path's groups; answers the number of nodes drawn, fewer than `count` when a
// node broke the run (the rest is for the general path).
uint32_t DrawDirectGroups(GfxDevice& device, const RenderNodeDrawContext& ctx, VertexDeclaration* decl,
                          const RenderNode* nodes, const uint32_t* indices, uint32_t count, BillboardData* data)
{
    const uint32_t capacity = GetBillboardGroupCapacity(*data);
    const uint32_t vertexCount = uint32_t(data->vertices.size());
    const uint32_t indexCount = uint32_t(data->indices.size());
    const uint64_t groupBytes = uint64_t(capacity) * vertexCount * kBillboardVertexStride;
    const uint32_t groupsPerChunk = uint32_t(std::max<uint64_t>(1, kSharedChunkVertexBytes / groupBytes));
    DynamicVBO* vbo = device.GetDynamicVBO();
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    uint32_t chunkStart = 0;
    while (chunkStart < count)
    {
        const uint32_t chunkNodes = uint32_t(std::min<uint64_t>(uint64_t(capacity) * groupsPerChunk, count - chunkStart));
        const uint32_t groups = (chunkNodes + capacity - 1) / capacity;
        uint32_t jobs = 0;
        for (uint32_t g = 0; g < groups; ++g)
            jobs += ComputeBillboardJobRanges(std::min(capacity, chunkNodes - g * capacity), starts);
        NodeJobBlock* block = static_cast<NodeJobBlock*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(NodeJobBlock)));
        block->entries = static_cast<DynamicVBOGeometryJobEntry*>(
            QUARN_MALLOC(kMemTempJobAlloc, sizeof(DynamicVBOGeometryJobEntry) * jobs));
        block->jobs = static_cast<NodeJob*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(NodeJob) * jobs));
        block->header.entries = block->entries;
        block->header.records = block->jobs;
        block->nodes = nodes;
        block->indices = indices;
        data->AddRef();
        block->data = data;
        std::atomic<uint32_t> firstBroken{groups};
        block->firstBroken = &firstBroken;
        uint32_t k = 0;
        for (uint32_t g = 0; g < groups; ++g)
        {
            const uint32_t groupStart = chunkStart + g * capacity;
            const uint32_t groupJobs = ComputeBillboardJobRanges(std::min(capacity, chunkNodes - g * capacity), starts);
            for (uint32_t j = 0; j < groupJobs; ++j, ++k)
            {
                const uint32_t first = starts[j], end = starts[j + 1];
                block->jobs[k] = NodeJob{groupStart + first, groupStart + end, vertexCount * first, g};
                FillJobEntry(block->entries[k], end - first, vertexCount, indexCount);
            }
        }
        DynamicVBOChunkHandle chunk;
        InitDynamicVBOChunkHandle(chunk);
        g_NodeJobFence = JobFence();
        device.ScheduleDynamicVBOGeometryJobs(&RunBillboardNodeJob, &FreeNodeJobBlock, &KeepNodeJobFence, block,
                                              int(jobs), kPrimitiveTriangles, &chunk);
        device.CompletePendingDynamicVBOGeometryJob();
        SyncFence(g_NodeJobFence);
        const uint32_t drawable = firstBroken.load(std::memory_order_relaxed);
        // The groups follow each other in the chunk, each one's indices counted from its own
        // first vertex.
        for (uint32_t g = 0; g < drawable; ++g)
        {
            const uint32_t n = std::min(capacity, chunkNodes - g * capacity);
            const uint32_t before = g * capacity;
            ApplyPerDrawValues(device, *data);
            if (vbo != nullptr && chunk.id != kDynamicVBONoChunk)
            {
                const DynamicVBODrawRange range{kBillboardVertexStride, before * vertexCount * kBillboardVertexStride,
                                                n * vertexCount, before * indexCount * 2, n * indexCount};
                vbo->DrawChunk(chunk, ctx.channelMask, kChannelMask, decl, &range, 1);
            }
            ++g_Counters.groups;
            g_Counters.jobs += ComputeBillboardJobRanges(n, starts);
            g_Counters.instances += n;
        }
        if (drawable < groups)
            return chunkStart + drawable * capacity;
        chunkStart += chunkNodes;
    }
    return count;
}
} // namespace billboardrenderer_detail

void DrawBillboardNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    namespace d = billboardrenderer_detail;
    d::g_Counters = BillboardDrawCounters();
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr || nodes == nullptr || indices == nullptr || count == 0)
        return;
    GfxDevice& device = *ctx.device;
    if (ShaderPropertySheet* own = nodes[indices[0]].rendererData.customProperties)
        device.SetShaderPropertiesShared(own);
    if (count == 1)
    {
        d::DrawOne(device, nodes[indices[0]], ctx.channelMask);
        return;
    }
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrixAndType(identity, 0);
    ChannelInfo channels[kShaderChannelCount];
    d::BuildChannels(channels);
    VertexDeclaration* decl = device.GetVertexDeclaration(channels);
    uint32_t drawn = 0;
    if (const BillboardData* runData = d::DirectRunData(device, nodes, indices, count))
        drawn = d::DrawDirectGroups(device, ctx, decl, nodes, indices, count, const_cast<BillboardData*>(runData));
    if (drawn < count)
        d::DrawPlannedGroups(device, ctx, decl, nodes, indices + drawn, count - drawn);
}

// ---- component

BillboardRenderer::BillboardRenderer(MemLabelId label)
    : Renderer(label, kRendererBillboard), m_CachedBillboard(nullptr), m_BillboardVector(1, 1, 0, 0)
{
    SetShadowCastingBits(0);
    SetReceiveShadows(false);
    SetReflectionProbeUsage(0);
    SetLightProbeUsage(0);
    UpdateLocalBounds();
}

BillboardRenderer::~BillboardRenderer()
{
    m_UserNode.Unlink();
}

const Type* BillboardRenderer::GetTypeRecord() const
{
    return &TypeStorage::BillboardRenderer;
}

const Type* BillboardRenderer::GetTypeStatic()
{
    return &TypeStorage::BillboardRenderer;
}

void BillboardRenderer::CleanupBeforeDestroy()
{
    m_UserNode.Unlink();
    m_CachedBillboard = nullptr;
    Renderer::CleanupBeforeDestroy();
}

void BillboardRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    UpdateCachedBillboard();
}

template <class TransferFunction>
void BillboardRenderer::TransferFields(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.Transfer(m_Billboard, "m_Billboard");
}

void BillboardRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void BillboardRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void BillboardRenderer::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void BillboardRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void BillboardRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void BillboardRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

int BillboardRenderer::GetMaterialCount() const
{
    return m_CachedBillboard != nullptr && m_CachedBillboard->GetMaterialID() != 0 ? 1 : 0;
}

int32_t BillboardRenderer::GetMaterial(int) const
{
    return m_CachedBillboard != nullptr ? m_CachedBillboard->GetMaterialID() : 0;
}

void BillboardRenderer::ClearCachedBillboard()
{
    m_CachedBillboard = nullptr;
    UpdateLocalBounds();
}

void BillboardRenderer::UpdateLocalBounds()
{
    m_TransformInfo.localAABB =
        m_CachedBillboard != nullptr ? m_CachedBillboard->GetLocalBounds() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    SetTransformDirty();
}

void BillboardRenderer::UpdateCachedBillboard()
{
    BillboardAsset* asset = m_Billboard.Dereference();
    if (asset == m_CachedBillboard)
        return;
    m_CachedBillboard = asset;
    UpdateLocalBounds();
    m_UserNode.Unlink();
    if (asset != nullptr)
        asset->AddUser(m_UserNode, this);
}

void BillboardRenderer::SetBillboard(int32_t assetInstanceID)
{
    m_Billboard = PPtr<BillboardAsset>(assetInstanceID);
    UpdateCachedBillboard();
}

int32_t BillboardRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_CachedBillboard == nullptr || source.allocator == nullptr)
        return -1;
    if (PPtr<Material>(GetMaterial(0)).Dereference() == nullptr)
        return -1;
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    SetBillboardRenderNode(nodes[source.nodeIndex], *source.allocator, *m_CachedBillboard, m_BillboardVector);
    return index;
}

void SetBillboardRenderNode(RenderNode& node, LinearPageAllocator& allocator, const BillboardAsset& asset,
                            const Vector4f& billboard)
{
    void* memory = allocator.Allocate(sizeof(BillboardRenderNodeRecord));
    BillboardRenderNodeRecord* rec = new (memory) BillboardRenderNodeRecord;
    rec->data = asset.AcquireData();
    rec->billboard = billboard;
    node.customData = rec;
    node.drawSingle = &DrawBillboardNode;
    node.drawSingleAlone = &DrawBillboardNode;
    node.drawBatch = &DrawBillboardNodes;
    node.cleanupCustomData = &ReleaseBillboardNode;
    node.batchMode = 1;
}

void BillboardRenderer::TransformChanged(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses,
                                         uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        GameObject& go = transform->GetGameObject();
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Component* component = go.GetComponentPtrAtIndex(c);
            if (component == nullptr || component->GetTypeRecord() != &TypeStorage::BillboardRenderer)
                continue;
            BillboardRenderer& renderer = *static_cast<BillboardRenderer*>(component);
            const Quaternionf q = transform->GetRotation();
            const Vector3f s = transform->GetWorldScale();
            const Vector3f p = transform->GetPosition();
            const float yaw = WrapBillboardYaw(QuaternionToEuler(q, 4).y);
            renderer.m_BillboardVector = Vector4f(s.x, s.y, yaw, 0);
            // No rotation: the shader turns the billboard; z is scaled like x.
            Matrix4x4f world;
            world.SetIdentity();
            world.Get(0, 0) = s.x;
            world.Get(1, 1) = s.y;
            world.Get(2, 2) = s.x;
            world.Get(0, 3) = p.x;
            world.Get(1, 3) = p.y;
            world.Get(2, 3) = p.z;
            const AABB& local = renderer.GetTransformInfo().localAABB;
            const AABB bounds(Vector3f(p.x + s.x * local.center.x, p.y + s.y * local.center.y, p.z + s.x * local.center.z),
                              Vector3f(std::fabs(s.x) * local.extent.x, std::fabs(s.y) * local.extent.y,
                                       std::fabs(s.x) * local.extent.z));
            ApplyRendererTransformUpdate(*context, renderer, world, bounds, transform->GetTransformType());
        }
    }
}

void BillboardRenderer::InitializeClass()
{
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererBillboard, &BillboardRenderer::TransformChanged,
                                    CreateDefaultRendererUpdateContext, CreateDefaultSingleRendererUpdateContext,
                                    DestroyDefaultRendererUpdateContext);
}

void BillboardRenderer::CleanupClass()
{
}

void RegisterBillboardRendererClass()
{
    ClassImplementation impl;
    impl.factory = billboardrenderer_detail::ProduceBillboardRenderer;
    impl.size = int32_t(sizeof(BillboardRenderer));
    impl.initializeClass = &BillboardRenderer::InitializeClass;
    impl.cleanupClass = &BillboardRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::BillboardRenderer, impl);
    RegisterBillboardScriptingCalls();
}

// ---- per-camera values

namespace billboardrenderer_detail
{
const char* const kCameraVectorNames[3] = {"quarn_BillboardNormal", "quarn_BillboardTangent",
                                           "quarn_BillboardCameraParams"};

// Taken once the keyword registry exists (-1 before; the set ignores it then).
std::atomic<int> g_FaceCameraKeyword{-1};
int FaceCameraKeyword()
{
    int index = g_FaceCameraKeyword.load(std::memory_order_relaxed);
    if (index < 0)
    {
        index = ShaderKeywords::GetKeywordIndex("BILLBOARD_FACE_CAMERA_POS");
        if (index >= 0)
            g_FaceCameraKeyword.store(index, std::memory_order_relaxed);
    }
    return index;
}

float* CameraVector(GfxDeviceState& state, int which)
{
    int index = -1;
    if (!FindBuiltinVector(kCameraVectorNames[which], &index) || index < 0 || index >= kBuiltinVectorParamCount)
        return nullptr;
    return state.builtinVectors[index];
}

void SetVector(GfxDeviceState& state, int which, float x, float y, float z, float w)
{
    if (float* v = CameraVector(state, which))
    {
        v[0] = x;
        v[1] = y;
        v[2] = z;
        v[3] = w;
    }
}
} // namespace billboardrenderer_detail

float SetBillboardCameraParams(ShaderKeywordSet& keywords, GfxDeviceState& state, bool faceCameraPosition,
                               const Matrix4x4f& view, const Vector3f& cameraPosition)
{
    namespace d = billboardrenderer_detail;
    if (faceCameraPosition)
        keywords.Enable(d::FaceCameraKeyword());
    else
        keywords.Disable(d::FaceCameraKeyword());
    const BillboardCameraVectors v = ComputeBillboardCameraVectors(view);
    d::SetVector(state, 0, v.normal.x, v.normal.y, v.normal.z, 0.0f);
    d::SetVector(state, 1, v.tangent.x, v.tangent.y, v.tangent.z, 0.0f);
    d::SetVector(state, 2, cameraPosition.x, cameraPosition.y, cameraPosition.z, v.angle);
    state.builtinParamsDirty = true;
    return v.angle;
}

BillboardCameraParamsScope::BillboardCameraParamsScope(ShaderKeywordSet& keywords, GfxDeviceState& state)
    : m_Keywords(keywords), m_State(state), m_Armed(false),
      m_KeywordWasOn(keywords.IsEnabled(billboardrenderer_detail::FaceCameraKeyword()))
{
    for (int k = 0; k < 3; ++k)
    {
        const float* v = billboardrenderer_detail::CameraVector(state, k);
        for (int c = 0; c < 4; ++c)
            m_Saved[k][c] = v != nullptr ? v[c] : 0.0f;
    }
}

void BillboardCameraParamsScope::Apply(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& cameraPosition)
{
    SetBillboardCameraParams(m_Keywords, m_State, faceCameraPosition, view, cameraPosition);
    m_Armed = true;
}

void BillboardCameraParamsScope::Restore()
{
    namespace d = billboardrenderer_detail;
    if (!m_Armed)
        return;
    if (m_KeywordWasOn)
        m_Keywords.Enable(d::FaceCameraKeyword());
    else
        m_Keywords.Disable(d::FaceCameraKeyword());
    for (int k = 0; k < 3; ++k)
        d::SetVector(m_State, k, m_Saved[k][0], m_Saved[k][1], m_Saved[k][2], m_Saved[k][3]);
    m_State.builtinParamsDirty = true;
    m_Armed = false;
}

namespace billboardrenderer_detail
{
// The one shadow bracket open at a time (shadow maps render on the main thread).
alignas(BillboardCameraParamsScope) unsigned char g_ShadowScopeStorage[sizeof(BillboardCameraParamsScope)];
BillboardCameraParamsScope* g_ShadowScope = nullptr;
} // namespace billboardrenderer_detail

void SaveBillboardCameraStateForShadows()
{
    namespace d = billboardrenderer_detail;
    GlobalShaderState* globals = GlobalShaderState::Get();
    GfxDevice* device = GetGfxDevice();
    if (d::g_ShadowScope != nullptr || globals == nullptr || device == nullptr)
        return;
    d::g_ShadowScope = new (d::g_ShadowScopeStorage) BillboardCameraParamsScope(globals->m_Keywords, device->GetStateForWrite());
}

void SetShadowBillboardCameraParams(const Matrix4x4f& view, const Vector3f& position, bool faceCameraPosition)
{
    if (billboardrenderer_detail::g_ShadowScope != nullptr)
        billboardrenderer_detail::g_ShadowScope->Apply(faceCameraPosition, view, position);
}

void RestoreBillboardCameraStateAfterShadows()
{
    namespace d = billboardrenderer_detail;
    if (d::g_ShadowScope == nullptr)
        return;
    d::g_ShadowScope->~BillboardCameraParamsScope();
    d::g_ShadowScope = nullptr;
}
