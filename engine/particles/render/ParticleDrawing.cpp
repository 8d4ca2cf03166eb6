// The drawing path of particle render nodes: all trails of a batch with one call, all billboard
// particles of a batch with one call in runs of at most 16384 particles (the shared quad index
// pattern covers that many), mesh particles one call per vertex chunk per node. Sprite-mask
// interaction switches the device's stencil state first.
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/sprites/SpriteRenderSupport.h"

namespace particledrawing_detail
{
const uint32_t kMaxRunParticles = 16384;
thread_local ParticleDrawCounters g_Counters;

// The stencil states of mask interactions 0 to 2, made on the device they belong to.
const DeviceStencilState* g_StencilStates[3] = {nullptr, nullptr, nullptr};
GfxDevice* g_StencilDevice = nullptr;

// Trail formats: position, colour, first coordinates (24 bytes); with normal and tangent (52).
StaticVertexFormat g_TrailFormat(13);
StaticVertexFormat g_LitTrailFormat(143);

void EnsureStencilStates(GfxDevice& device)
{
    if (g_StencilDevice == &device && g_StencilStates[1] != nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        g_StencilStates[i] = CreateMaskInteractionStencilState(device, i);
    g_StencilDevice = &device;
}

const ParticleNodeData* Data(const RenderNode& node)
{
    return static_cast<const ParticleNodeData*>(node.customData);
}

uint32_t SubsetOf(const RenderNodeDrawContext& ctx, uint32_t item)
{
    return ctx.subMeshes != nullptr ? ctx.subMeshes[item] : 0u;
}

void DrawRanges(GfxDevice& device, const DynamicVBOChunkHandle& chunk, uint32_t channels, VertexFormat* format,
                const dynamic_array<DynamicVBODrawRange>& ranges, bool trails)
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (vbo == nullptr || format == nullptr || ranges.empty() || chunk.id == kDynamicVBONoChunk)
        return;
    vbo->DrawChunk(chunk, channels, format->GetChannelMask(), format->GetVertexDeclaration(channels), ranges.data(),
                   int(ranges.size()));
    ++g_Counters.drawCalls;
    (trails ? g_Counters.trailRanges : g_Counters.ranges) += uint32_t(ranges.size());
}

template <int Mask, bool MeshKind>
void DrawBatch(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    g_Counters = ParticleDrawCounters();
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr || nodes == nullptr || indices == nullptr || count == 0)
        return;
    GfxDevice& device = *ctx.device;
    // The batch's geometry jobs write the chunk: they finish before it is drawn.
    device.CompletePendingDynamicVBOGeometryJob();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    if (Mask != 0)
    {
        EnsureStencilStates(device);
        device.SetStencilState(g_StencilStates[Mask], 1);
    }
    const uint32_t channels = ctx.channelMask;
    dynamic_array<DynamicVBODrawRange> ranges(kMemTempAlloc);
    ranges.reserve(size_t(count) * 2);
    // Trails of every item together.
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    for (uint32_t k = 0; k < count; ++k)
    {
        if (SubsetOf(ctx, k) != 1)
            continue;
        const ParticleNodeData* data = Data(nodes[indices[k]]);
        if (data == nullptr || data->draw.trailVertexCount == 0)
            continue;
        if (chunk.id == kDynamicVBONoChunk)
            chunk = data->draw.trailChunk;
        ranges.push_back(DynamicVBODrawRange{data->draw.trailLightingData ? 52u : 24u, data->draw.trailVertexByteOffset,
                                             data->draw.trailVertexCount, 0, 0});
    }
    if (!ranges.empty())
        DrawRanges(device, chunk,
                   channels, (ranges[0].stride == 52 ? g_LitTrailFormat : g_TrailFormat).GetVertexFormat(), ranges, true);
    ranges.clear();
    if (MeshKind)
    {
        for (uint32_t k = 0; k < count; ++k)
        {
            if (SubsetOf(ctx, k) == 1)
                continue;
            const RenderNode& node = nodes[indices[k]];
            const ParticleNodeData* data = Data(node);
            if (data == nullptr || data->draw.particleCount == 0)
                continue;
            if (ShaderPropertySheet* own = node.rendererData.customProperties)
                device.SetShaderPropertiesShared(own);
            const ParticleDrawData& draw = data->draw;
            const uint32_t chunks = draw.meshTable.chunkCount <= kParticleMaxMeshChunks ? draw.meshTable.chunkCount : 0;
            int32_t s = 0, t = 0;
            for (uint32_t j = 0; j < chunks; ++j)
            {
                ranges.clear();
                const int32_t endVertex = draw.meshTable.chunkEndVertex[j], endIndex = draw.meshTable.chunkEndIndex[j];
                if (endVertex < s || endIndex < t)
                    break;
                // A chunk closed before its first particle (a mesh of 65535 or more vertices) is empty.
                if (endVertex == s || endIndex == t)
                {
                    s = endVertex;
                    t = endIndex;
                    continue;
                }
                ranges.push_back(DynamicVBODrawRange{draw.vertexStride, draw.vertexByteOffset + draw.vertexStride * uint32_t(s),
                                                     uint32_t(endVertex - s), draw.indexByteOffset + 2u * uint32_t(t),
                                                     uint32_t(endIndex - t)});
                DrawRanges(device, draw.chunk, channels, draw.vertexFormat, ranges, false);
                s = endVertex;
                t = endIndex;
            }
        }
        return;
    }
    InitDynamicVBOChunkHandle(chunk);
    VertexFormat* format = nullptr;
    for (uint32_t k = 0; k < count; ++k)
    {
        if (SubsetOf(ctx, k) == 1)
            continue;
        const RenderNode& node = nodes[indices[k]];
        const ParticleNodeData* data = Data(node);
        if (data == nullptr || data->renderMode == kParticleRenderNone || data->draw.particleCount == 0)
            continue;
        const ParticleDrawData& draw = data->draw;
        if (chunk.id == kDynamicVBONoChunk)
        {
            chunk = draw.chunk;
            format = draw.vertexFormat;
        }
        if (ShaderPropertySheet* own = node.rendererData.customProperties)
            device.SetShaderPropertiesShared(own);
        for (uint32_t before = 0; before < draw.particleCount; before += kMaxRunParticles)
        {
            const uint32_t p = draw.particleCount - before < kMaxRunParticles ? draw.particleCount - before : kMaxRunParticles;
            ranges.push_back(DynamicVBODrawRange{draw.vertexStride, draw.vertexByteOffset + 4u * draw.vertexStride * before,
                                                 4u * p, draw.indexByteOffset, 6u * p});
        }
    }
    if (!ranges.empty())
        DrawRanges(device, chunk, channels, format, ranges, false);
}

template <int Mask, bool MeshKind>
void DrawOne(const RenderNode& node, void* context)
{
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (ctx.device == nullptr)
        return;
    // The node's own index within a one-node list; the subset picks particles or trails.
    RenderNodeDrawContext one = ctx;
    const uint32_t subset = ctx.subMesh;
    one.subMeshes = &subset;
    const uint32_t index = 0;
    DrawBatch<Mask, MeshKind>(&node, &index, 1, &one);
}

const RenderNodeDrawFunction kDrawOne[6] = {&DrawOne<0, true>,  &DrawOne<1, true>,  &DrawOne<2, true>,
                                            &DrawOne<0, false>, &DrawOne<1, false>, &DrawOne<2, false>};
const RenderNodeDrawBatchFunction kDrawBatch[6] = {&DrawBatch<0, true>,  &DrawBatch<1, true>,  &DrawBatch<2, true>,
                                                   &DrawBatch<0, false>, &DrawBatch<1, false>, &DrawBatch<2, false>};
} // namespace particledrawing_detail

RenderNodeDrawFunction GetParticleDrawOneCallback(int tableIndex)
{
    return tableIndex >= 0 && tableIndex < 6 ? particledrawing_detail::kDrawOne[tableIndex] : nullptr;
}

RenderNodeDrawBatchFunction GetParticleDrawBatchCallback(int tableIndex)
{
    return tableIndex >= 0 && tableIndex < 6 ? particledrawing_detail::kDrawBatch[tableIndex] : nullptr;
}

ParticleDrawCounters& GetParticleDrawCounters()
{
    return particledrawing_detail::g_Counters;
}

void CreateMaskInteractionStencilStates()
{
    namespace d = particledrawing_detail;
    if (IsGfxDevice())
        d::EnsureStencilStates(*GetGfxDevice());
}

void ReleaseMaskInteractionStencilStates()
{
    namespace d = particledrawing_detail;
    for (const DeviceStencilState*& s : d::g_StencilStates)
        s = nullptr;
    d::g_StencilDevice = nullptr;
}
