#include "engine/graphics/renderer/ImmediateDrawing.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace immediatedrawing_detail
{
// Line geometry: position, colour, first coordinates (24 bytes); with normals and tangents
// as well (52 bytes).
StaticVertexFormat g_LineVertexFormat(0xD);
StaticVertexFormat g_LineVertexFormatNormalsTangents(0x8F);
uint32_t g_HeapRangeBatches = 0;
const uint32_t kStackRangeLimit = 100;

void AddProceduralStats(GfxDevice& device, uint32_t vertices)
{
    GfxDeviceStats& stats = device.GetFrameStats();
    ++stats.drawCalls;
    ++stats.batches;
    stats.vertices += vertices;
    stats.primitives += vertices;
    stats.primitivesSecond += vertices;
}

void HookDrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    IssueProceduralDraw(topology, vertexCount, instanceCount);
}

void HookDrawProceduralIndirect(int32_t topology, int32_t buffer, int32_t offset)
{
    IssueProceduralDrawIndirect(topology, buffer, offset);
}

// Projector receivers are mesh nodes: their sub-meshes drawn again with the projector's pass.
const MeshRenderingData* ReceiverMesh(const RenderNode& node)
{
    return node.drawSingle == &DrawMeshRenderNode ? static_cast<const MeshRenderingData*>(node.customData) : nullptr;
}

int32_t ReceiverSubMeshCount(const RenderNode& node)
{
    const MeshRenderingData* rd = ReceiverMesh(node);
    return rd != nullptr && rd->sharedData != nullptr ? int32_t(rd->sharedData->subMeshes.size()) : 0;
}

void DrawReceiver(const RenderNode& node, int32_t subMesh)
{
    if (ReceiverMesh(node) == nullptr || subMesh < 0)
        return;
    RenderNodeDrawContext context;
    context.device = GetGfxDevice();
    context.subMesh = uint32_t(subMesh);
    DrawMeshRenderNode(node, &context);
}

const StaticVertexFormat& LineFormat(bool normalsAndTangents)
{
    return normalsAndTangents ? g_LineVertexFormatNormalsTangents : g_LineVertexFormat;
}

void DrawLineChunk(GfxDevice& device, const LineGeometry& geometry, uint32_t shaderChannels,
                   const DynamicVBODrawRange* ranges, int rangeCount)
{
    DynamicVBO* vbo = device.GetDynamicVBO();
    const StaticVertexFormat& format = LineFormat(geometry.hasNormalsAndTangents != 0);
    if (vbo == nullptr || format.GetVertexFormat() == nullptr)
        return;
    vbo->DrawChunk(geometry.chunk, shaderChannels, format.GetChannelMask(),
                   format.GetVertexFormat()->GetVertexDeclaration(shaderChannels), ranges, rangeCount);
}
} // namespace immediatedrawing_detail

uint32_t ComputeVertexStrideForMask(uint32_t channelMask)
{
    static const uint32_t kChannelBytes[8] = {12, 12, 4, 8, 8, 8, 8, 16};
    uint32_t stride = 0;
    for (uint32_t c = 0; c < 8; ++c)
        if ((channelMask & (1u << c)) != 0)
            stride += kChannelBytes[c];
    return stride;
}

void DrawSubMeshNow(uint32_t shaderChannels, Mesh& mesh, int32_t subMeshIndex)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    MeshDrawStreams streams;
    streams.Clear();
    if (!mesh.PrepareVertexStreams(streams, shaderChannels, nullptr) || streams.streamCount <= 0 ||
        streams.streams[0].buffer == nullptr)
        return;
    // Compared unsigned: -1 also selects the last sub-mesh.
    const int count = mesh.GetSubMeshCount();
    uint32_t subMesh = uint32_t(subMeshIndex);
    if (count <= 0)
        subMesh = 0;
    else if (subMesh >= uint32_t(count))
        subMesh = uint32_t(count - 1);
    if (count <= 0)
        return;
    DrawBuffersRange range = mesh.GetSubMeshDrawRange(int(subMesh), MeshStripsConverted());
    if (range.vertexCount == 0)
        return;
    range.instanceCount = 1;
    device->DrawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &range, 1, streams.vertexDeclaration,
                        shaderChannels);
}

void DrawMeshWithMatrixAndType(uint32_t shaderChannels, Mesh& mesh, int32_t subMeshIndex, const Matrix4x4f& matrix,
                               int transformType)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const Matrix4x4f saved = device->GetWorldMatrix();
    device->SetWorldMatrixAndType(matrix, transformType);
    if (subMeshIndex == -1)
    {
        for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
            DrawSubMeshNow(shaderChannels, mesh, i);
    }
    else
        DrawSubMeshNow(shaderChannels, mesh, subMeshIndex);
    device->SetWorldMatrix(saved);
}

void DrawMeshWithMatrix(uint32_t shaderChannels, Mesh& mesh, const Matrix4x4f& matrix, int32_t subMeshIndex)
{
    DrawMeshWithMatrixAndType(shaderChannels, mesh, subMeshIndex, matrix, 1);
}

void DrawMeshWithPositionRotation(uint32_t shaderChannels, Mesh& mesh, const Vector3f& position,
                                  const Quaternionf& rotation, int32_t subMeshIndex)
{
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    DrawMeshWithMatrixAndType(shaderChannels, mesh, subMeshIndex, matrix, 0);
}

void DrawMeshDynamic(uint32_t shaderChannels, Mesh& mesh, const ShaderVertexInput& input)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const SharedMeshData& data = mesh.GetSharedData();
    const size_t indexBytes = data.indexBuffer.size();
    if (indexBytes == 0)
        return;
    const int32_t renderer = device->GetRenderer();
    if (renderer != 16 && renderer != 18)
    {
        DrawSubMeshNow(shaderChannels, mesh, 0);
        return;
    }
    DynamicVBO* vbo = device->GetDynamicVBO();
    if (vbo == nullptr || input.vertexFormat == nullptr)
        return;
    const uint32_t stride = ComputeVertexStrideForMask(input.channelMask);
    const uint32_t vertexCount = data.GetVertexCount();
    const uint32_t indexCount = uint32_t(indexBytes / 2);
    // The copy reads vertexCount x stride bytes: a mesh whose data is shorter is not drawn.
    const uint8_t* vertices = data.vertexData.GetDataPtr();
    if (uint64_t(vertexCount) * stride > data.vertexData.GetDataSize() || (vertices == nullptr && vertexCount != 0))
        return;
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    if (!vbo->GetChunk(stride, vertexCount, indexCount, 0, chunk))
        return;
    if (chunk.vbPtr != nullptr && vertexCount != 0)
        std::memcpy(chunk.vbPtr, vertices, size_t(vertexCount) * stride);
    if (chunk.ibPtr != nullptr)
        std::memcpy(chunk.ibPtr, data.indexBuffer.data(), size_t(indexCount) * 2);
    vbo->ReleaseChunk(chunk, vertexCount, indexCount);
    vbo->DrawChunk(chunk, shaderChannels, input.vertexFormat->GetChannelMask(),
                   input.vertexFormat->GetVertexDeclaration(input.channelMask), nullptr, 0);
}

void IssueProceduralDraw(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (instanceCount >= 2 && (GetGraphicsCaps().shaderCaps & kShaderCapsInstancing) == 0)
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return;
    }
    device->DrawWithoutVertexBuffers(topology, vertexCount, instanceCount);
    const int64_t vertices = int64_t(std::max(vertexCount, 0)) * int64_t(std::max(instanceCount, 0));
    immediatedrawing_detail::AddProceduralStats(*device, uint32_t(std::min<int64_t>(vertices, 0xFFFFFFFFll)));
}

void IssueProceduralDrawIndirect(int32_t topology, int32_t computeBufferID, int32_t argumentOffset)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const uint32_t caps = GetGraphicsCaps().shaderCaps;
    if ((caps & kShaderCapsInstancing) == 0 || (caps & kShaderCapsCompute) == 0)
    {
        ErrorString("Can't do indirect Graphics.DrawProcedural");
        return;
    }
    if (computeBufferID == 0)
    {
        ErrorString("Graphics.DrawProceduralIndirect with invalid buffer");
        return;
    }
    device->DrawWithoutVertexBuffersIndirect(topology, ComputeBufferID(computeBufferID), uint32_t(argumentOffset));
    immediatedrawing_detail::AddProceduralStats(*device, 1);
}

void DrawLineGeometryNode(const RenderNode& node, void* context)
{
    namespace d = immediatedrawing_detail;
    const LineGeometry* geometry = static_cast<const LineGeometry*>(node.customData);
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (geometry == nullptr || ctx.device == nullptr)
        return;
    GfxDevice& device = *ctx.device;
    // The chunk is written by the lines' and trails' geometry jobs: they finish before it is drawn.
    device.CompletePendingDynamicVBOGeometryJob();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrixAndType(identity, 0);
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesShared(node.rendererData.customProperties);
    const bool full = geometry->hasNormalsAndTangents != 0;
    const uint32_t stride = full ? 52u : 24u;
    // First element and count are vertices of the chunk; the range carries them in bytes.
    const DynamicVBODrawRange range = {stride, geometry->firstElement * stride, geometry->elementCount, 0, 0};
    d::DrawLineChunk(device, *geometry, ctx.channelMask, &range, 1);
}

void DrawLineGeometryNodeBatch(const RenderNode* nodes, const uint32_t* indices, uint32_t count, void* context)
{
    namespace d = immediatedrawing_detail;
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    if (count == 0 || nodes == nullptr || indices == nullptr || ctx.device == nullptr)
        return;
    const LineGeometry* first = static_cast<const LineGeometry*>(nodes[indices[0]].customData);
    if (first == nullptr)
        return;
    GfxDevice& device = *ctx.device;
    device.CompletePendingDynamicVBOGeometryJob();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrixAndType(identity, 0);
    // Under 100 nodes the ranges stay on the stack; larger batches take a temporary block.
    DynamicVBODrawRange stackRanges[d::kStackRangeLimit - 1];
    DynamicVBODrawRange* ranges = stackRanges;
    if (count >= d::kStackRangeLimit)
    {
        ranges = static_cast<DynamicVBODrawRange*>(QUARN_MALLOC(kMemTempAlloc, sizeof(DynamicVBODrawRange) * count));
        ++d::g_HeapRangeBatches;
    }
    const uint32_t stride = first->hasNormalsAndTangents != 0 ? 52u : 24u;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = nodes[indices[i]];
        if (node.rendererData.customProperties != nullptr)
            device.SetShaderPropertiesShared(node.rendererData.customProperties);
        const LineGeometry* g = static_cast<const LineGeometry*>(node.customData);
        ranges[i] = DynamicVBODrawRange{stride, g != nullptr ? g->firstElement * stride : 0u,
                                        g != nullptr ? g->elementCount : 0u, 0, 0};
    }
    d::DrawLineChunk(device, *first, ctx.channelMask, ranges, int(count));
    if (ranges != stackRanges)
        QUARN_FREE(kMemTempAlloc, ranges);
}

uint32_t GetLineBatchHeapRangeCount()
{
    return immediatedrawing_detail::g_HeapRangeBatches;
}

void InstallImmediateDrawingHooks()
{
    CommandBufferHooks& hooks = GetCommandBufferHooks();
    if (hooks.drawProcedural == nullptr)
        hooks.drawProcedural = &immediatedrawing_detail::HookDrawProcedural;
    if (hooks.drawProceduralIndirect == nullptr)
        hooks.drawProceduralIndirect = &immediatedrawing_detail::HookDrawProceduralIndirect;
    // Projectors draw their receivers' sub-meshes through the mesh node drawing.
    ProjectorHooks& projectors = GetProjectorHooks();
    if (projectors.drawReceiver == nullptr)
    {
        projectors.drawReceiver = &immediatedrawing_detail::DrawReceiver;
        projectors.subMeshCount = &immediatedrawing_detail::ReceiverSubMeshCount;
    }
}
