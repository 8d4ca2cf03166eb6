#include "engine/graphics/renderer/MeshRenderNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"

namespace meshrendernodes_detail
{
thread_local MeshDrawCounters g_Counters; // per rendering thread
int32_t g_ArrayNames[5] = {-1, -1, -1, -1, -1};
int32_t g_BaseInstanceName = -1;
// Whether the device offsets instance ids by a draw's base instance itself (caps bit 11);
// without it only "quarn_BaseInstanceID" carries the offset and draws start at instance 0.
uint8_t g_HasBaseInstance = 0;
void RefreshBaseInstanceFeature()
{
    g_HasBaseInstance = (GetGraphicsCaps().shaderCaps & kShaderCapsBaseInstance) != 0 ? 1 : 0;
}
MemoryPool* g_Pools[2] = {nullptr, nullptr};
const char* const kArrayNames[5] = {"quarn_LODFadeArray", "quarn_SpriteFlipArray", "quarn_SpriteRendererColorArray",
                                    "quarn_ObjectToWorldArray", "quarn_WorldToObjectArray"};
const int32_t kArrayBytes[5] = {4, 16, 16, 64, 64};
const char kInstancingBufferPrefix[] = "QuarnInstancing_";
const int kMaxDynamicJobs = 88;
const size_t kStaticRangeStackBytes = 2015;

void EnsureNames()
{
    if (g_BaseInstanceName >= 0 || !FastPropertyName::IsInitialized())
        return;
    for (int i = 0; i < 5; ++i)
        FastPropertyName::Init(g_ArrayNames[i], kArrayNames[i]);
    FastPropertyName::Init(g_BaseInstanceName, "quarn_BaseInstanceID");
}

const MeshRenderingData* MeshData(const RenderNode& node)
{
    return static_cast<const MeshRenderingData*>(node.customData);
}

uint32_t NodeKind(const RenderNode& node)
{
    return node.rendererData.flags & kRendererTypeMask;
}

bool IsStaticBatched(const RenderNode& node)
{
    return node.rendererData.staticBatchSubMeshCount != 0;
}

bool IsMirrored(const RenderNode& node)
{
    return (node.transformType & 4u) != 0;
}

uint32_t SubMeshAt(const RenderNodeDrawContext& context, uint32_t i)
{
    return context.subMeshes != nullptr ? context.subMeshes[i] : context.subMesh;
}

// The bytes of the uploaded index buffer: the stored indices and the triangle-list copies after them.
uint32_t IndexBufferBytes(const SharedMeshData& data)
{
    uint64_t bytes = data.indexBuffer.size();
    for (const SubMesh& sm : data.subMeshes)
        if (sm.triangleListIndexCount != 0)
            bytes = std::max<uint64_t>(bytes, uint64_t(sm.triangleListFirstByte) + uint64_t(sm.triangleListIndexCount) * 2);
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

// A sub-mesh range clamped to the index buffer; false when nothing is left to draw.
bool ClampRange(const SharedMeshData& data, DrawBuffersRange& range)
{
    const uint32_t bytes = IndexBufferBytes(data);
    if (range.firstIndexByte >= bytes)
        return false;
    const uint32_t available = (bytes - range.firstIndexByte) / 2;
    range.indexCount = std::min(range.indexCount, available);
    return range.indexCount != 0;
}

// The layout BatchTransformVertices writes for a source and mask (mirrors its rules).
struct BatchLayout
{
    ChannelInfo channels[kShaderChannelCount];
    uint32_t stride;
    uint32_t mask;
    bool operator==(const BatchLayout& o) const
    {
        return stride == o.stride && mask == o.mask && std::memcmp(channels, o.channels, sizeof(channels)) == 0;
    }
};

bool ComputeBatchLayout(const BatchVertexSource& s, uint32_t mask, BatchLayout& out)
{
    std::memset(&out, 0, sizeof(out));
    const ChannelInfo* ch = s.channels.channels;
    const ChannelInfo& pos = ch[kShaderChannelVertex];
    if (s.data == nullptr || pos.dimension < 3 || pos.format != kChannelFormatFloat || pos.stream >= kMaxVertexStreams)
        return false;
    const uint32_t stride = s.streams[pos.stream].stride;
    auto relative = [&](int c, uint32_t bytes, uint8_t minDimension)
    {
        const ChannelInfo& info = ch[c];
        return (mask & (1u << c)) != 0 && info.dimension >= minDimension && info.format == kChannelFormatFloat &&
               info.stream == pos.stream && info.offset >= pos.offset && uint32_t(info.offset) + bytes <= stride;
    };
    uint32_t cursor = 0;
    out.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    out.mask = 1u << kShaderChannelVertex;
    cursor = 12;
    if (relative(kShaderChannelNormal, 12, 3))
    {
        out.channels[kShaderChannelNormal] = ChannelInfo{0, uint8_t(cursor), kChannelFormatFloat, 3};
        out.mask |= 1u << kShaderChannelNormal;
        cursor += 12;
    }
    int copyStream = -1;
    uint32_t begin = 0, end = 0;
    for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord3; ++c)
    {
        const ChannelInfo& info = ch[c];
        if ((mask & (1u << c)) == 0 || info.dimension == 0 || info.stream >= kMaxVertexStreams)
            continue;
        const uint32_t bytes = uint32_t(info.dimension) * (info.format == kChannelFormatFloat ? 4u : info.format == 1 ? 2u : 1u);
        if (copyStream < 0)
        {
            copyStream = info.stream;
            begin = info.offset;
            end = info.offset + bytes;
        }
        else if (info.stream == copyStream)
        {
            begin = std::min<uint32_t>(begin, info.offset);
            end = std::max<uint32_t>(end, info.offset + bytes);
        }
    }
    if (copyStream >= 0)
    {
        for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord3; ++c)
        {
            const ChannelInfo& info = ch[c];
            if ((mask & (1u << c)) == 0 || info.dimension == 0 || info.stream != copyStream)
                continue;
            out.channels[c] = ChannelInfo{0, uint8_t(cursor + info.offset - begin), info.format, info.dimension};
            out.mask |= 1u << c;
        }
        cursor += (end - begin) / 4 * 4;
    }
    if (relative(kShaderChannelTangent, 16, 4))
    {
        out.channels[kShaderChannelTangent] = ChannelInfo{0, uint8_t(cursor), kChannelFormatFloat, 4};
        out.mask |= 1u << kShaderChannelTangent;
        cursor += 16;
    }
    out.stride = BatchTransformedVertexSize(s, mask, 0);
    return out.stride != 0 && out.stride == cursor && cursor < 256;
}

// What the dynamic batcher needs of one node.
struct DynamicCandidate
{
    const SharedMeshData* data;
    const SubMesh* subMesh;
    BatchVertexSource source;
    BatchLayout layout;
    uint32_t topology; // of the sub-mesh (quads are converted)
};

bool MakeDynamicCandidate(const RenderNode& node, uint32_t subMeshIndex, uint32_t mask, DynamicCandidate& out)
{
    const MeshRenderingData* rd = MeshData(node);
    if (rd == nullptr || rd->sharedData == nullptr || rd->additionalSharedData != nullptr || rd->skinnedBuffer != nullptr)
        return false;
    if ((node.batchMode & 1u) == 0 || IsStaticBatched(node) || IsMirrored(node))
        return false;
    const uint32_t kind = NodeKind(node);
    if (kind != kRendererMesh && kind < kRendererIntermediate)
        return false;
    const SharedMeshData& data = *rd->sharedData;
    if (data.subMeshes.empty())
        return false;
    const uint32_t index = std::min<uint32_t>(subMeshIndex, uint32_t(data.subMeshes.size() - 1));
    const SubMesh& sm = data.subMeshes[index];
    if (sm.topology == kMeshTopologyLineStrip || sm.indexCount >= kDynamicBatchMaxIndices)
        return false;
    if (uint64_t(sm.firstByte) / 2 + sm.indexCount > data.GetIndexCount() || (sm.firstByte & 1) != 0)
        return false;
    if (!MeshFitsDynamicBatch(sm.vertexCount, mask & data.vertexData.GetChannelMask()))
        return false;
    if (uint64_t(sm.firstVertex) + sm.vertexCount > data.GetVertexCount())
        return false;
    MakeBatchVertexSource(data.vertexData, out.source, data.GetVertexCount());
    if (!ComputeBatchLayout(out.source, mask, out.layout))
        return false;
    out.data = &data;
    out.subMesh = &sm;
    out.topology = uint32_t(sm.topology);
    return true;
}

uint32_t BatchedIndexCount(const DynamicCandidate& c, bool first)
{
    const uint32_t n = c.subMesh->indexCount;
    if (c.topology == kMeshTopologyQuads)
        return n / 4 * 6;
    if (c.topology == kMeshTopologyTriangleStrip)
        return n + (n & 1u) + (first ? 0u : 2u);
    return n;
}

// ---- dynamic batching jobs

struct DynamicRecord
{
    Matrix4x4f matrix;
    BatchVertexSource source;
    const uint16_t* indices;
    uint32_t indexCount;
    uint32_t firstVertex;
    uint32_t vertexCount;
};

struct DynamicJob
{
    uint32_t firstRecord;
    uint32_t recordCount;
    uint32_t baseVertex; // of the job's first vertex within the chunk
};

struct DynamicJobData
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry entries[kMaxDynamicJobs];
    DynamicJob jobs[kMaxDynamicJobs];
    DynamicRecord* records;
    uint32_t mask;
    uint32_t stride;
    uint32_t topology;
};

void RunDynamicBatchJob(void* userData, uint32_t index)
{
    DynamicJobData& d = *static_cast<DynamicJobData*>(userData);
    const DynamicVBOGeometryJobEntry& entry = d.entries[index];
    const DynamicJob& job = d.jobs[index];
    uint8_t* vertices = static_cast<uint8_t*>(entry.vertexDestination);
    uint16_t* indices = entry.indexDestination;
    if (vertices == nullptr || (indices == nullptr && entry.indexCount != 0))
        return;
    uint32_t vertexBase = job.baseVertex;
    uint32_t localVertices = 0;
    uint16_t* out = indices;
    const bool strip = d.topology == kMeshTopologyTriangleStrip;
    for (uint32_t r = 0; r < job.recordCount; ++r)
    {
        const DynamicRecord& rec = d.records[job.firstRecord + r];
        if (d.topology == kMeshTopologyQuads)
        {
            const uint16_t delta = uint16_t(vertexBase - rec.firstVertex);
            for (uint32_t q = 0; q + 3 < rec.indexCount; q += 4)
            {
                const uint16_t* s = rec.indices + q;
                const uint16_t a = uint16_t(s[0] + delta), b = uint16_t(s[1] + delta), c = uint16_t(s[2] + delta),
                               e = uint16_t(s[3] + delta);
                out[0] = a, out[1] = b, out[2] = c, out[3] = a, out[4] = c, out[5] = e;
                out += 6;
            }
        }
        else
            out += BatchIndicesWithOffset(out, rec.indices, rec.indexCount, rec.firstVertex, vertexBase, strip);
        BatchTransformVertices(vertices + size_t(localVertices) * d.stride, rec.matrix, rec.source, rec.firstVertex,
                               rec.vertexCount, d.mask, 0, 0);
        vertexBase += rec.vertexCount;
        localVertices += rec.vertexCount;
    }
}

void FreeDynamicJobData(void* userData)
{
    DynamicJobData* d = static_cast<DynamicJobData*>(userData);
    QUARN_FREE(kMemTempJobAlloc, d->records);
    QUARN_FREE(kMemTempJobAlloc, d);
}

// Draws the candidates [0, n) as dynamic batches (one or more dispatches).
void DrawDynamicBatch(GfxDevice& device, const RenderNode* nodes, const uint32_t* indices, const DynamicCandidate* c,
                      uint32_t n, uint32_t mask)
{
    device.BatchingMarker(2, int(n));
    const BatchLayout& layout = c[0].layout;
    VertexDeclaration* decl = device.GetVertexDeclaration(layout.channels);
    const uint32_t topology = c[0].topology;
    const bool strip = topology == kMeshTopologyTriangleStrip;
    const uint32_t budget = DynamicBatchVertexBudget(GetJobQueueThreadCount());
    dynamic_array<SharedMeshData*> referenced(kMemTempAlloc);
    uint32_t i = 0;
    while (i < n)
    {
        DynamicJobData* d = static_cast<DynamicJobData*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(DynamicJobData)));
        std::memset(static_cast<void*>(d), 0, sizeof(DynamicJobData));
        d->records = static_cast<DynamicRecord*>(
            QUARN_MALLOC(kMemTempJobAlloc, sizeof(DynamicRecord) * size_t(std::min<uint32_t>(n - i, kMaxDynamicJobs * kDynamicBatchMaxNodesPerJob))));
        d->header.entries = d->entries;
        d->header.records = d->jobs;
        d->mask = layout.mask;
        d->stride = layout.stride;
        d->topology = topology;
        uint32_t jobCount = 0, recordCount = 0, totalIndices = 0, totalVertices = 0;
        bool stop = false;
        while (i < n && !stop)
        {
            // A new job.
            DynamicJob& job = d->jobs[jobCount];
            DynamicVBOGeometryJobEntry& entry = d->entries[jobCount];
            job.firstRecord = recordCount;
            job.recordCount = 0;
            job.baseVertex = totalVertices;
            entry.vertexStride = layout.stride;
            uint32_t jobVertices = 0;
            while (i < n && jobVertices < budget && job.recordCount < kDynamicBatchMaxNodesPerJob)
            {
                const uint32_t need = BatchedIndexCount(c[i], totalIndices == 0);
                if (totalIndices != 0 && totalIndices + need >= kDynamicBatchMaxIndices)
                {
                    stop = true;
                    break;
                }
                SharedMeshData* data = const_cast<SharedMeshData*>(c[i].data);
                if (std::find(referenced.begin(), referenced.end(), data) == referenced.end())
                {
                    data->AddRef();
                    referenced.push_back(data);
                }
                DynamicRecord& rec = d->records[recordCount++];
                const RenderNode& node = nodes[indices[i]];
                rec.matrix = node.worldMatrix;
                rec.source = c[i].source;
                rec.indices = data->GetIndices() + c[i].subMesh->firstByte / 2;
                rec.indexCount = c[i].subMesh->indexCount;
                rec.firstVertex = c[i].subMesh->firstVertex;
                rec.vertexCount = c[i].subMesh->vertexCount;
                ++job.recordCount;
                jobVertices += rec.vertexCount;
                totalVertices += rec.vertexCount;
                totalIndices += need;
                entry.indexCount += need;
                ++i;
            }
            entry.vertexCount = jobVertices;
            ++jobCount;
            // Strips are stitched within one job; a dispatch holds at most 88 jobs.
            if (strip || jobCount == kMaxDynamicJobs)
                stop = true;
        }
        DynamicVBOChunkHandle chunk;
        InitDynamicVBOChunkHandle(chunk);
        const uint32_t chunkTopology = topology == kMeshTopologyQuads ? uint32_t(kPrimitiveTriangles) : topology;
        device.ScheduleDynamicVBOGeometryJobs(RunDynamicBatchJob, FreeDynamicJobData, nullptr, d, int(jobCount),
                                              chunkTopology, &chunk);
        g_Counters.dynamicBatchJobs += jobCount;
        ++g_Counters.dynamicBatches;
        ShaderPropertySheet* shared = nodes[indices[0]].rendererData.customProperties;
        if (shared != nullptr)
            device.SetShaderPropertiesShared(shared);
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetWorldMatrixAndType(identity, 0);
        device.CompletePendingDynamicVBOGeometryJob();
        DynamicVBO* vbo = device.GetDynamicVBO();
        if (vbo != nullptr && chunk.id != kDynamicVBONoChunk)
        {
            const DynamicVBODrawRange whole{layout.stride, 0, totalVertices, 0, totalIndices};
            vbo->DrawChunk(chunk, mask, layout.mask, decl, &whole, 1);
        }
    }
    device.BatchingMarker(0, 0);
    for (SharedMeshData* data : referenced)
        device.ReleaseSharedMeshData(data);
}

// ---- static batches

void DrawStaticBatch(GfxDevice& device, const RenderNode* nodes, const uint32_t* indices, const uint32_t* subMeshes,
                     uint32_t n, const MeshDrawStreams& streams, uint32_t mask)
{
    device.BatchingMarker(1, int(n));
    const bool onStack = sizeof(DrawBuffersRange) * n <= kStaticRangeStackBytes;
    DrawBuffersRange stackRanges[kStaticRangeStackBytes / sizeof(DrawBuffersRange)];
    DrawBuffersRange* ranges = onStack ? stackRanges
                                       : static_cast<DrawBuffersRange*>(QUARN_MALLOC(kMemTempAlloc, sizeof(DrawBuffersRange) * n));
    int count = 0;
    for (uint32_t k = 0; k < n; ++k)
    {
        const MeshRenderingData* rd = MeshData(nodes[indices[k]]);
        MeshDrawStreams unused;
        DrawBuffersRange r;
        if (rd == nullptr || !rd->PrepareDraw(mask, int(subMeshes[k]), unused, r) || !ClampRange(*rd->sharedData, r))
            continue; // an empty or out-of-range sub-mesh draws nothing
        r.instanceCount = 0;
        r.baseInstance = 0;
        if (count > 0)
        {
            DrawBuffersRange& p = ranges[count - 1];
            if (p.topology == r.topology && (r.topology == kPrimitiveTriangles || r.topology == kPrimitiveQuads) &&
                p.firstIndexByte + p.indexCount * 2 == r.firstIndexByte)
            {
                const uint32_t first = std::min(p.firstVertex, r.firstVertex);
                const uint32_t end = std::max(p.firstVertex + p.vertexCount, r.firstVertex + r.vertexCount);
                p.indexCount += r.indexCount;
                p.firstVertex = first;
                p.vertexCount = end - first;
                continue;
            }
        }
        ranges[count++] = r;
    }
    if (count > 0)
    {
        device.DrawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, ranges, count,
                           streams.vertexDeclaration, mask);
        ++g_Counters.staticBatches;
    }
    if (!onStack)
        QUARN_FREE(kMemTempAlloc, ranges);
    device.BatchingMarker(0, 0);
}

bool SameStreams(const MeshDrawStreams& a, const MeshDrawStreams& b)
{
    if (a.indexBuffer != b.indexBuffer || a.streamCount != b.streamCount || a.vertexDeclaration != b.vertexDeclaration)
        return false;
    for (int s = 0; s < a.streamCount && s < 4; ++s)
        if (a.streams[s].buffer != b.streams[s].buffer || a.streams[s].stride != b.streams[s].stride)
            return false;
    return true;
}

void DrawOne(GfxDevice& device, const RenderNode& node, uint32_t subMesh, const RenderNodeDrawContext& context)
{
    device.SetWorldMatrixAndType(node.worldMatrix, int(node.transformType));
    RenderNodeDrawContext single = context;
    single.subMesh = subMesh;
    single.subMeshes = nullptr;
    if (node.drawSingle != nullptr)
        node.drawSingle(node, &single);
}
} // namespace meshrendernodes_detail

void InstancingLayout::Clear()
{
    maxInstanceCount = 0;
    builtinFlags = 0;
    properties.clear();
    perInstancePropertyCount = 0;
    perInstanceByteSize = 0;
}

const RenderNodeDrawContext& ResolveRenderNodeDrawContext(void* context, RenderNodeDrawContext& fallback)
{
    if (context != nullptr)
    {
        uint64_t tag;
        std::memcpy(&tag, context, sizeof(tag));
        if (tag == kRenderNodeDrawContextTag)
            return *static_cast<const RenderNodeDrawContext*>(context);
    }
    fallback = RenderNodeDrawContext();
    fallback.device = context != nullptr ? static_cast<GfxDevice*>(context) : (IsGfxDevice() ? GetGfxDevice() : nullptr);
    return fallback;
}

MeshDrawCounters& GetMeshDrawCounters()
{
    return meshrendernodes_detail::g_Counters;
}

uint32_t FillBatchChannelMask(uint32_t mask)
{
    const uint32_t span = mask & 0x7Cu; // channels 2 to 6
    if (span == 0)
        return mask;
    int low = 2, high = 6;
    while ((span & (1u << low)) == 0)
        ++low;
    while ((span & (1u << high)) == 0)
        --high;
    for (int c = low; c <= high; ++c)
        mask |= 1u << c;
    return mask;
}

bool MeshFitsDynamicBatch(uint32_t vertexCount, uint32_t channelMask)
{
    const uint32_t channels = uint32_t(__builtin_popcount(channelMask));
    return vertexCount <= kDynamicBatchMaxVertices && vertexCount * channels <= kDynamicBatchMaxVertexChannels;
}

uint32_t DynamicBatchVertexBudget(uint32_t workerCount)
{
    return std::max<uint32_t>(4000, 32000 / std::max<uint32_t>(workerCount, 1));
}

float QuantizeInstanceLODFade(float fade)
{
    if (fade <= 0.0f)
        return -fade;
    return std::min(std::floor(fade * 16.0f), 15.0f) / 16.0f;
}

void DrawMeshRenderNode(const RenderNode& node, void* context)
{
    namespace d = meshrendernodes_detail;
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    const MeshRenderingData* rd = d::MeshData(node);
    if (ctx.device == nullptr || rd == nullptr || rd->sharedData == nullptr)
        return;
    MeshDrawStreams streams;
    DrawBuffersRange range;
    if (!rd->PrepareDraw(ctx.channelMask, int(ctx.subMesh), streams, range) || !d::ClampRange(*rd->sharedData, range))
    {
        ++d::g_Counters.skippedNodes;
        return;
    }
    range.instanceCount = 0;
    range.baseInstance = 0;
    // The renderer's property block (a drawn alone node gets it nowhere else).
    if (node.rendererData.customProperties != nullptr)
        ctx.device->SetShaderPropertiesShared(node.rendererData.customProperties);
    ctx.device->DrawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &range, 1,
                            streams.vertexDeclaration, ctx.channelMask);
    ++d::g_Counters.singleDraws;
}

void ReleaseMeshRenderNode(RenderNode& node)
{
    MeshRenderingData* rd = static_cast<MeshRenderingData*>(node.customData);
    if (rd != nullptr)
        rd->Release();
    node.customData = nullptr;
}

void SetMeshRenderNodeCallbacks(RenderNode& node, MeshRenderingData* data)
{
    node.customData = data;
    node.drawSingle = &DrawMeshRenderNode;
    node.drawSingleAlone = &DrawMeshRenderNode;
    node.drawBatch = &DrawMeshRenderNodes;
    node.cleanupCustomData = &ReleaseMeshRenderNode;
}

void DrawMeshRenderNodes(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    namespace d = meshrendernodes_detail;
    d::g_Counters = MeshDrawCounters();
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr || nodes == nullptr || indices == nullptr || count == 0)
        return;
    GfxDevice& device = *ctx.device;
    // 1. Instanced passes draw the whole run as instances.
    if (ctx.instancing != nullptr && ctx.instancing->IsInstanced())
    {
        DrawInstancedNodes(*ctx.instancing, nodes, indices, count, ctx);
        return;
    }
    // 2. The run shares its property values (the batcher joins only equal sheets).
    ShaderPropertySheet* shared = nodes[indices[0]].rendererData.customProperties;
    if (shared != nullptr)
        device.SetShaderPropertiesShared(shared);
    // 3. Texture coordinates filled up to the highest one used.
    const uint32_t mask = FillBatchChannelMask(ctx.channelMask);
    dynamic_array<d::DynamicCandidate> candidates(kMemTempAlloc);
    dynamic_array<uint32_t> runSubMeshes(kMemTempAlloc);
    uint32_t i = 0;
    while (i < count)
    {
        const RenderNode& node = nodes[indices[i]];
        const uint32_t subMesh = d::SubMeshAt(ctx, i);
        const MeshRenderingData* rd = d::MeshData(node);
        MeshDrawStreams streams;
        DrawBuffersRange range;
        if (rd == nullptr || rd->sharedData == nullptr || !rd->PrepareDraw(mask, int(subMesh), streams, range))
        {
            ++d::g_Counters.skippedNodes;
            ++i;
            continue;
        }
        if (d::IsStaticBatched(node))
        {
            // One static batch: same batch mesh and buffers, same topology, at most 0x60000 indices.
            runSubMeshes.clear();
            runSubMeshes.push_back(subMesh);
            uint32_t total = range.indexCount + (range.topology == kPrimitiveTriangleStrip ? 3u : 0u);
            uint32_t j = i + 1;
            for (; j < count; ++j)
            {
                const RenderNode& next = nodes[indices[j]];
                const MeshRenderingData* nd = d::MeshData(next);
                MeshDrawStreams ns;
                DrawBuffersRange nr;
                if (!d::IsStaticBatched(next) || next.meshID != node.meshID || nd == nullptr || nd->sharedData == nullptr ||
                    !nd->PrepareDraw(mask, int(d::SubMeshAt(ctx, j)), ns, nr) || !d::SameStreams(ns, streams) ||
                    nr.topology != range.topology)
                    break;
                const uint32_t add = nr.indexCount + (nr.topology == kPrimitiveTriangleStrip ? 3u : 0u);
                if (total + add > kStaticBatchMaxIndices)
                    break;
                total += add;
                runSubMeshes.push_back(d::SubMeshAt(ctx, j));
            }
            device.SetWorldMatrixAndType(node.worldMatrix, int(node.transformType));
            d::DrawStaticBatch(device, nodes, indices + i, runSubMeshes.data(), j - i, streams, mask);
            i = j;
            continue;
        }
        if (ctx.dynamicBatching)
        {
            candidates.clear();
            d::DynamicCandidate first;
            if (d::MakeDynamicCandidate(node, subMesh, mask, first))
            {
                candidates.push_back(first);
                uint32_t vertices = first.subMesh->vertexCount;
                uint32_t totalIndices = d::BatchedIndexCount(first, true);
                uint32_t j = i + 1;
                for (; j < count; ++j)
                {
                    d::DynamicCandidate next;
                    if (!d::MakeDynamicCandidate(nodes[indices[j]], d::SubMeshAt(ctx, j), mask, next) ||
                        next.topology != first.topology || !(next.layout == first.layout))
                        break;
                    const uint32_t addIndices = d::BatchedIndexCount(next, false);
                    if (vertices + next.subMesh->vertexCount >= 65536 || totalIndices + addIndices > kDynamicBatchMaxIndices)
                        break;
                    vertices += next.subMesh->vertexCount;
                    totalIndices += addIndices;
                    candidates.push_back(next);
                }
                if (candidates.size() > 1)
                {
                    d::DrawDynamicBatch(device, nodes, indices + i, candidates.data(), uint32_t(candidates.size()), mask);
                    i = j;
                    continue;
                }
            }
        }
        d::DrawOne(device, node, subMesh, ctx);
        ++i;
    }
}

// ---- instancing

void BuildInstancingLayout(InstancingLayout& layout, const GpuProgramParameters* const parameters[6])
{
    namespace d = meshrendernodes_detail;
    d::EnsureNames();
    layout.Clear();
    const size_t prefixLength = sizeof(d::kInstancingBufferPrefix) - 1;
    auto isInstanced = [&](const GpuProgramConstantBuffer& cb)
    {
        if (cb.nameId < 0)
            return false;
        const char* name = FastPropertyName::GetName(cb.nameId);
        return name != nullptr && std::strncmp(name, d::kInstancingBufferPrefix, prefixLength) == 0;
    };
    for (int stage = 0; stage < 6; ++stage)
    {
        if (parameters[stage] == nullptr)
            continue;
        for (const GpuProgramConstantBuffer& cb : parameters[stage]->GetConstantBuffers())
        {
            if (!isInstanced(cb))
                continue;
            for (const GpuProgramValueParam& v : cb.values)
            {
                if (v.arraySize <= 0)
                    continue;
                layout.maxInstanceCount =
                    layout.maxInstanceCount == 0 ? v.arraySize : std::min(layout.maxInstanceCount, v.arraySize);
                int builtin = -1;
                for (int b = 0; b < 5; ++b)
                    if (v.nameId == d::g_ArrayNames[b])
                        builtin = b;
                if (builtin >= 0)
                    layout.builtinFlags |= 1u << builtin;
                else
                {
                    const int32_t kind = v.GetKind() == kGpuParamKindMatrix ? 3 : (v.columns <= 1 ? 1 : 2);
                    layout.properties.push_back(InstancingProperty{v.nameId, kind});
                }
            }
        }
    }
    std::sort(layout.properties.begin(), layout.properties.end());
    if (layout.maxInstanceCount == 0)
    {
        layout.Clear();
        return;
    }
    static const int32_t kKindBytes[4] = {0, 4, 16, 64};
    layout.perInstancePropertyCount = int32_t(layout.properties.size());
    for (const InstancingProperty& p : layout.properties)
        layout.perInstanceByteSize += kKindBytes[p.kind];
    for (int b = 0; b < 5; ++b)
        if (layout.builtinFlags & (1u << b))
        {
            ++layout.perInstancePropertyCount;
            layout.perInstanceByteSize += d::kArrayBytes[b];
        }
    // Every other value the programs read: listed as not per instance.
    for (int stage = 0; stage < 6; ++stage)
    {
        if (parameters[stage] == nullptr)
            continue;
        for (const GpuProgramValueParam& v : parameters[stage]->GetValueParams())
            layout.properties.push_back(InstancingProperty{v.nameId, 0});
        for (const GpuProgramConstantBuffer& cb : parameters[stage]->GetConstantBuffers())
            if (!isInstanced(cb))
                for (const GpuProgramValueParam& v : cb.values)
                    layout.properties.push_back(InstancingProperty{v.nameId, 0});
    }
    std::stable_sort(layout.properties.begin(), layout.properties.end());
}

bool MatchesInstancingLayout(const InstancingLayout& layout, const ShaderPropertySheet& sheet)
{
    const int32_t total = sheet.GetPropertyCount();
    const int32_t numeric = sheet.GetKindEnd(kShaderPropMatrix) - sheet.GetKindBegin(kShaderPropFloat);
    if (numeric != total)
        return false; // textures or buffers cannot be per instance
    for (int32_t i = 0; i < total; ++i)
    {
        if (sheet.GetArraySize(i) > 1)
            return false;
        const InstancingProperty key{sheet.GetName(i), 0};
        auto it = std::lower_bound(layout.properties.begin(), layout.properties.end(), key);
        if (it == layout.properties.end() || it->nameId != key.nameId)
            continue;
        const bool isFloat = i < sheet.GetKindEnd(kShaderPropFloat);
        if (it->kind == 0 || (isFloat ? it->kind != 1 : it->kind == 1))
            return false;
    }
    return true;
}

namespace meshrendernodes_detail
{
// Instancing's sheets, one per kind of use and rendering thread, reused from batch to batch
// (their storage kept): the values of a batch are written straight into its sheet. A sheet the
// device still holds after the draw (a threaded device reads it later) is left to the device and
// a new one made, so no batch's values reach a draw of another.
enum InstancingSheetKind
{
    kNodeBatchSheet = 0,
    kBlockChunkSheet = 1,
    kBaseInstanceSheet = 2,
    kInstancingSheetKindCount = 3,
};
struct InstancingSheets
{
    ShaderPropertySheet* sheets[kInstancingSheetKindCount] = {};
    ~InstancingSheets() { ReleaseAll(); }
    void ReleaseAll()
    {
        for (ShaderPropertySheet*& sheet : sheets)
            if (sheet != nullptr)
            {
                sheet->Release();
                sheet = nullptr;
            }
    }
};
thread_local InstancingSheets t_InstancingSheets;

// The kind's sheet, only the caller's, with the values of its last use unless `cleared`.
ShaderPropertySheet& TakeInstancingSheet(InstancingSheetKind kind, bool cleared)
{
    ShaderPropertySheet*& sheet = t_InstancingSheets.sheets[kind];
    if (sheet != nullptr && sheet->GetRefCount() != 1)
    {
        sheet->Release();
        sheet = nullptr;
    }
    if (sheet == nullptr)
        sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    else if (cleared)
        sheet->Clear(true);
    return *sheet;
}

// The one-value sheet that gives an instanced draw its first instance (the device copies it).
void SetBaseInstance(GfxDevice& device, float value)
{
    ShaderPropertySheet& sheet = TakeInstancingSheet(kBaseInstanceSheet, false);
    sheet.SetFloat(g_BaseInstanceName, value);
    device.SetShaderPropertiesCopied(sheet);
}

// Copies one listed property of one instance from the node's sheet, else the base sheet, else zero.
void CopyInstanceValue(const ShaderPropertySheet* own, const ShaderPropertySheet* base, const InstancingProperty& p,
                       float* out)
{
    const int floats = p.kind == 1 ? 1 : (p.kind == 2 ? 4 : 16);
    const ShaderPropertyKind kind = p.kind == 1 ? kShaderPropFloat : (p.kind == 2 ? kShaderPropVector : kShaderPropMatrix);
    for (const ShaderPropertySheet* s : {own, base})
    {
        if (s == nullptr)
            continue;
        int32_t offset = p.kind == 1 ? s->FindFloat(p.nameId) : (p.kind == 2 ? s->FindVector(p.nameId) : s->FindMatrix(p.nameId));
        if (offset < 0 && p.kind == 3)
            offset = s->FindVector(p.nameId);
        if (offset >= 0)
        {
            std::memcpy(out, s->GetFloatAt(offset), sizeof(float) * size_t(kind == kShaderPropMatrix && s->FindMatrix(p.nameId) < 0 ? 4 : floats));
            return;
        }
    }
    std::memset(out, 0, sizeof(float) * size_t(floats));
}
} // namespace meshrendernodes_detail

namespace meshrendernodes_detail
{
// Element `k` of a block value of the given size in floats: the array's element while the array
// is long enough, its only element for a single value; false when the sheet has no such value
// or the array ends before `k`.
bool ReadInstanceElement(const ShaderPropertySheet& sheet, int32_t nameId, ShaderPropertyKind kind, int floats,
                         uint32_t k, float* out)
{
    const int32_t index = sheet.FindPropertyIndex(nameId, kind);
    if (index < 0)
        return false;
    const int32_t offset = kind == kShaderPropFloat ? sheet.FindFloat(nameId)
                                                     : (kind == kShaderPropVector ? sheet.FindVector(nameId) : sheet.FindMatrix(nameId));
    if (offset < 0)
        return false;
    const int32_t size = std::max(1, sheet.GetArraySize(index));
    if (size > 1 && int64_t(k) >= int64_t(size))
        return false; // an array shorter than the instances: the rest take the fallback
    const uint32_t element = size == 1 ? 0u : k;
    std::memcpy(out, sheet.GetFloatAt(offset) + size_t(element) * size_t(floats), sizeof(float) * size_t(floats));
    return true;
}

int32_t ArrayLength(const ShaderPropertySheet& sheet, int32_t nameId, ShaderPropertyKind kind)
{
    const int32_t index = sheet.FindPropertyIndex(nameId, kind);
    return index < 0 ? 0 : std::max(1, sheet.GetArraySize(index));
}

// "quarn_WorldToObjectArray" of `instances` elements written in place as the inverses of the
// sheet's object-to-world matrices (made before it), each inverse starting from its matrix.
void WriteInverseMatrices(ShaderPropertySheet& sheet, uint32_t instances)
{
    int32_t written = int32_t(instances);
    float* inverses = static_cast<float*>(sheet.GetArrayForWriting(g_ArrayNames[4], kShaderPropMatrix, written));
    const int32_t worldOffset = sheet.FindMatrix(g_ArrayNames[3]); // after the growth above
    if (inverses == nullptr || worldOffset < 0)
        return;
    const float* worlds = sheet.GetFloatAt(worldOffset);
    for (int32_t k = 0; k < written; ++k)
    {
        Matrix4x4f world, inverse;
        std::memcpy(world.m_Data, worlds + size_t(k) * 16, sizeof(float) * 16);
        InvertMatrix4x4Full(world, inverse); // writes every element, zeros when singular
        std::memcpy(inverses + size_t(k) * 16, inverse.m_Data, sizeof(float) * 16);
    }
}
} // namespace meshrendernodes_detail

uint32_t DrawInstancedWithProperties(GfxDevice& device, const InstancingLayout& layout, const ShaderPropertySheet* block,
                                     const ShaderPropertySheet* base, GfxBuffer* indexBuffer,
                                     const VertexStreamSource* streams, int streamCount,
                                     VertexDeclaration* vertexDeclaration, const DrawBuffersRange& range,
                                     uint32_t channelMask)
{
    namespace d = meshrendernodes_detail;
    d::EnsureNames();
    if (!layout.IsInstanced())
        return 0;
    // The instance count: the matrices' length, else the longest per-instance array.
    uint32_t total = 1;
    if (block != nullptr)
    {
        const int32_t matrices = d::ArrayLength(*block, d::g_ArrayNames[3], kShaderPropMatrix);
        if (matrices > 0)
            total = uint32_t(matrices);
        else
            for (const InstancingProperty& p : layout.properties)
                if (p.kind != 0)
                {
                    const ShaderPropertyKind kind =
                        p.kind == 1 ? kShaderPropFloat : (p.kind == 2 ? kShaderPropVector : kShaderPropMatrix);
                    total = std::max(total, uint32_t(d::ArrayLength(*block, p.nameId, kind)));
                }
    }
    const uint32_t chunk = uint32_t(layout.maxInstanceCount);
    uint32_t draws = 0;
    for (uint32_t start = 0; start < total; start += chunk)
    {
        const uint32_t instances = std::min(chunk, total - start);
        ShaderPropertySheet* sheet = &d::TakeInstancingSheet(d::kBlockChunkSheet, true);
        // Each array is written in place (as many elements as the sheet takes).
        auto fill = [&](int32_t nameId, ShaderPropertyKind kind, int floats)
        {
            int32_t written = int32_t(instances);
            float* values = static_cast<float*>(sheet->GetArrayForWriting(nameId, kind, written));
            if (values == nullptr)
                return;
            for (uint32_t k = 0; k < uint32_t(written); ++k)
            {
                float* out = values + size_t(k) * size_t(floats);
                if (!(block != nullptr && d::ReadInstanceElement(*block, nameId, kind, floats, start + k, out)) &&
                    !(base != nullptr && d::ReadInstanceElement(*base, nameId, kind, floats, 0, out)))
                    std::memset(out, 0, sizeof(float) * size_t(floats));
            }
        };
        if (layout.builtinFlags & kInstancingLODFadeArray)
            fill(d::g_ArrayNames[0], kShaderPropFloat, 1);
        for (int b = 1; b <= 2; ++b)
            if (layout.builtinFlags & (1u << b))
                fill(d::g_ArrayNames[b], kShaderPropVector, 4);
        if (layout.builtinFlags & (kInstancingObjectToWorldArray | kInstancingWorldToObjectArray))
        {
            fill(d::g_ArrayNames[3], kShaderPropMatrix, 16);
            if (layout.builtinFlags & kInstancingWorldToObjectArray)
            {
                const bool given = block != nullptr && d::ArrayLength(*block, d::g_ArrayNames[4], kShaderPropMatrix) > 0;
                if (given)
                    fill(d::g_ArrayNames[4], kShaderPropMatrix, 16);
                else
                    d::WriteInverseMatrices(*sheet, instances);
            }
        }
        for (const InstancingProperty& p : layout.properties)
        {
            if (p.kind == 0)
                continue;
            const int floats = p.kind == 1 ? 1 : (p.kind == 2 ? 4 : 16);
            fill(p.nameId, p.kind == 1 ? kShaderPropFloat : (p.kind == 2 ? kShaderPropVector : kShaderPropMatrix), floats);
        }
        device.SetShaderPropertiesShared(sheet);
        // Each chunk's arrays start at its first instance.
        d::SetBaseInstance(device, 0.5f);
        DrawBuffersRange r = range;
        r.instanceCount = instances;
        r.baseInstance = 0;
        device.DrawBuffers(indexBuffer, streams, streamCount, &r, 1, vertexDeclaration, channelMask);
        ++d::g_Counters.instancedDraws;
        ++draws;
    }
    return draws;
}

void DrawInstancedNodes(const InstancingLayout& layout, const RenderNode* nodes, const uint32_t* indices, uint32_t count,
                        const RenderNodeDrawContext& context)
{
    DrawInstancedNodes(layout, nodes, indices, count, context, nullptr);
}

void DrawInstancedNodes(const InstancingLayout& layout, const RenderNode* nodes, const uint32_t* indices, uint32_t count,
                        const RenderNodeDrawContext& context, InstancedNodeDrawDataFunction drawData,
                        InstancedNodeSpriteValuesFunction spriteValues)
{
    namespace d = meshrendernodes_detail;
    d::EnsureNames();
    if (context.device == nullptr || count == 0 || !layout.IsInstanced())
        return;
    GfxDevice& device = *context.device;
    const uint32_t mask = FillBatchChannelMask(context.channelMask);
    device.SetOddNegativeScale(d::IsMirrored(nodes[indices[0]]));
    const bool lodFades = (layout.builtinFlags & kInstancingLODFadeArray) != 0;
    const bool objectToWorld = (layout.builtinFlags & kInstancingObjectToWorldArray) != 0;
    const bool worldToObject = (layout.builtinFlags & kInstancingWorldToObjectArray) != 0;
    dynamic_array<float> fades(kMemTempAlloc), matrices(kMemTempAlloc), values(kMemTempAlloc);
    dynamic_array<uint32_t> drawStarts(kMemTempAlloc);
    uint32_t start = 0;
    while (start < count)
    {
        // One instance batch: same property sheet and instancing key, at most the layout's count.
        // The one walk over its nodes (they are large) also finds the draws, which end when the
        // mesh, the sub-mesh or the static batch changes, and fills the built-in arrays.
        const RenderNode& first = nodes[indices[start]];
        const uint32_t room = std::min(count - start, uint32_t(layout.maxInstanceCount));
        ShaderPropertySheet& sheet = d::TakeInstancingSheet(d::kNodeBatchSheet, true);
        // The matrices go straight into the sheet's array, made for the most instances the batch
        // can hold (the first values of the sheet) and cut to the batch once its end is known. A
        // batch past the array limit, or inverses without the matrices, gathers them aside.
        float* worlds = nullptr;
        bool worldsInSheet = false;
        if (objectToWorld && room <= kShaderPropMaxArraySize)
        {
            int32_t capacity = int32_t(room);
            worlds = static_cast<float*>(sheet.GetArrayForWriting(d::g_ArrayNames[3], kShaderPropMatrix, capacity));
            worldsInSheet = worlds != nullptr;
        }
        if (!worldsInSheet && (objectToWorld || worldToObject))
        {
            matrices.resize_uninitialized(size_t(room) * 16);
            worlds = matrices.data();
        }
        if (lodFades)
            fades.resize_uninitialized(room);
        drawStarts.clear();
        uint32_t end = start;
        uint32_t drawMesh = 0, drawSubMesh = 0, drawBatchCount = 0;
        while (end - start < room)
        {
            const RenderNode& n = nodes[indices[end]];
            if (end > start &&
                (n.rendererData.customProperties != first.rendererData.customProperties || n.batchKey != first.batchKey))
                break;
            const uint32_t subMesh = d::SubMeshAt(context, end);
            if (end == start || n.meshID != drawMesh || subMesh != drawSubMesh ||
                n.rendererData.staticBatchSubMeshCount != drawBatchCount)
            {
                drawStarts.push_back(end);
                drawMesh = n.meshID;
                drawSubMesh = subMesh;
                drawBatchCount = n.rendererData.staticBatchSubMeshCount;
            }
            const size_t k = end - start;
            if (lodFades)
                fades[k] = QuantizeInstanceLODFade(n.lodFade);
            if (worlds != nullptr)
                std::memcpy(worlds + k * 16, n.worldMatrix.m_Data, sizeof(float) * 16);
            ++end;
        }
        const uint32_t instances = end - start;
        if (worldsInSheet)
        {
            if (instances < room)
                sheet.ShrinkLastArray(d::g_ArrayNames[3], kShaderPropMatrix, int32_t(instances));
        }
        else if (objectToWorld)
            sheet.SetArray(d::g_ArrayNames[3], kShaderPropMatrix, matrices.data(), int32_t(instances));
        if (lodFades)
            sheet.SetArray(d::g_ArrayNames[0], kShaderPropFloat, fades.data(), int32_t(instances));
        if (worldToObject)
        {
            if (objectToWorld && worldsInSheet)
                d::WriteInverseMatrices(sheet, instances);
            else
            {
                // The inverses of the gathered matrices, in place.
                for (uint32_t k = 0; k < instances; ++k)
                {
                    Matrix4x4f world, inverse;
                    std::memcpy(world.m_Data, worlds + size_t(k) * 16, sizeof(float) * 16);
                    InvertMatrix4x4Full(world, inverse);
                    std::memcpy(worlds + size_t(k) * 16, inverse.m_Data, sizeof(float) * 16);
                }
                sheet.SetArray(d::g_ArrayNames[4], kShaderPropMatrix, worlds, int32_t(instances));
            }
        }
        if ((layout.builtinFlags & (kInstancingSpriteFlipArray | kInstancingSpriteColorArray)) != 0)
        {
            // Both sprite arrays come from one query per node; a layout may use either.
            dynamic_array<float> colors(kMemTempAlloc);
            values.resize_uninitialized(size_t(instances) * 4);
            colors.resize_uninitialized(size_t(instances) * 4);
            for (uint32_t k = 0; k < instances; ++k)
            {
                float* flip = &values[size_t(k) * 4];
                float* color = &colors[size_t(k) * 4];
                flip[0] = flip[1] = 1.0f;
                flip[2] = flip[3] = 0.0f;
                color[0] = color[1] = color[2] = color[3] = 1.0f;
                if (spriteValues != nullptr)
                    spriteValues(nodes[indices[start + k]], flip, color);
            }
            if (layout.builtinFlags & kInstancingSpriteFlipArray)
                sheet.SetArray(d::g_ArrayNames[1], kShaderPropVector, values.data(), int32_t(instances));
            if (layout.builtinFlags & kInstancingSpriteColorArray)
                sheet.SetArray(d::g_ArrayNames[2], kShaderPropVector, colors.data(), int32_t(instances));
        }
        for (const InstancingProperty& p : layout.properties)
        {
            if (p.kind == 0)
                continue;
            const int floats = p.kind == 1 ? 1 : (p.kind == 2 ? 4 : 16);
            const ShaderPropertyKind kind = p.kind == 1 ? kShaderPropFloat : (p.kind == 2 ? kShaderPropVector : kShaderPropMatrix);
            int32_t written = int32_t(instances);
            float* out = static_cast<float*>(sheet.GetArrayForWriting(p.nameId, kind, written));
            if (out == nullptr)
                continue;
            for (uint32_t k = 0; k < uint32_t(written); ++k)
                d::CopyInstanceValue(nodes[indices[start + k]].rendererData.customProperties, context.baseSheet, p,
                                     out + size_t(k) * size_t(floats));
        }
        device.SetShaderPropertiesShared(&sheet);
        for (size_t di = 0; di < drawStarts.size(); ++di)
        {
            const uint32_t drawStart = drawStarts[di];
            const uint32_t drawEnd = di + 1 < drawStarts.size() ? drawStarts[di + 1] : end;
            const RenderNode& dn = nodes[indices[drawStart]];
            const uint32_t subMesh = d::SubMeshAt(context, drawStart);
            const MeshRenderingData* rd = d::MeshData(dn);
            InstancedNodeDraw draw;
            bool ready;
            if (drawData != nullptr)
                ready = drawData(dn, mask, draw);
            else
            {
                MeshDrawStreams streams;
                ready = rd != nullptr && rd->sharedData != nullptr &&
                        rd->PrepareDraw(mask, int(subMesh), streams, draw.range) && d::ClampRange(*rd->sharedData, draw.range);
                if (ready)
                {
                    draw.indexBuffer = streams.indexBuffer;
                    draw.streamCount = streams.streamCount;
                    for (int s = 0; s < streams.streamCount && s < 4; ++s)
                        draw.streams[s] = streams.streams[s];
                    draw.vertexDeclaration = streams.vertexDeclaration;
                }
            }
            if (ready)
            {
                DrawBuffersRange& range = draw.range;
                const uint32_t base = drawStart - start;
                d::SetBaseInstance(device, float(base) + 0.5f);
                range.instanceCount = drawEnd - drawStart;
                range.baseInstance = d::g_HasBaseInstance != 0 ? base : 0;
                device.DrawBuffers(draw.indexBuffer, draw.streams, draw.streamCount, &range, 1,
                                   draw.vertexDeclaration, mask);
                ++d::g_Counters.instancedDraws;
            }
            else
                ++d::g_Counters.skippedNodes;
        }
        start = end;
    }
}

// ---- start-up

void InitializeMeshRenderNodes()
{
    namespace d = meshrendernodes_detail;
    d::EnsureNames();
    d::RefreshBaseInstanceFeature();
    // Registered once however often start-up runs.
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Unregister(&d::RefreshBaseInstanceFeature);
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Register(&d::RefreshBaseInstanceFeature);
    if (d::g_Pools[0] == nullptr)
    {
        d::g_Pools[0] = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "InstancedMeshIntermediateRenderer", 360,
                                                             360 * 128, 16);
        d::g_Pools[1] = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "IndirectMeshIntermediateRenderer", 360,
                                                             360 * 32, 16);
    }
}

void CleanupMeshRenderNodes()
{
    namespace d = meshrendernodes_detail;
    d::t_InstancingSheets.ReleaseAll();
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Unregister(&d::RefreshBaseInstanceFeature);
    for (MemoryPool*& pool : d::g_Pools)
    {
        if (pool != nullptr)
            QUARN_DELETE(pool, kMemPoolAlloc);
        pool = nullptr;
    }
}

void* AllocateIntermediateRendererBlock(bool indirect)
{
    MemoryPool* pool = meshrendernodes_detail::g_Pools[indirect ? 1 : 0];
    return pool != nullptr ? pool->Allocate() : nullptr;
}

void FreeIntermediateRendererBlock(bool indirect, void* block)
{
    MemoryPool* pool = meshrendernodes_detail::g_Pools[indirect ? 1 : 0];
    if (pool != nullptr && block != nullptr)
        pool->Deallocate(block);
}
