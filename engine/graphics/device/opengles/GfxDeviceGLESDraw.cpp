// GfxDeviceGLES: the draw path - the bound GLSL program and its built-in matrices, vertex
// attributes from declarations and streams, draw calls and their statistics.
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/BufferGLES.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/UniformBufferCacheGLES.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace gfxdeviceglesdraw_detail
{
const int32_t kGlslProgramKind = 6;

uint32_t PrimitiveCount(uint32_t topology, uint32_t n)
{
    switch (topology)
    {
    case 0: return n / 3;
    case 1: return n >= 2 ? n - 2 : 0;
    case 2: return (n / 4) * 2;
    case 3: return n / 2;
    case 4: return n >= 1 ? n - 1 : 0;
    case 5: return n;
    default: return 0;
    }
}

uint32_t DataBufferName(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return 0;
    DataBufferGLES* data = static_cast<BufferGLES*>(buffer)->GetData();
    return data ? data->GetName() : 0;
}

void MarkBufferUsed(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (DataBufferGLES* data = static_cast<BufferGLES*>(buffer)->GetData())
        data->MarkUsed();
}
} // namespace gfxdeviceglesdraw_detail

void GfxDeviceGLES::SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                                          const GpuProgramParameters* const parameters[kShaderStageCount],
                                          const uint8_t* const valueBlobs[kShaderStageCount])
{
    namespace d = gfxdeviceglesdraw_detail;
    GpuProgram* program = programs[kProgramStageVertex];
    const GpuProgramParameters* params = parameters[kProgramStageVertex];
    if (program != nullptr && program->m_Value == d::kGlslProgramKind && params != nullptr)
    {
        m_BoundProgram = static_cast<GlslGpuProgramGLES*>(program);
        m_BoundParams = params;
        const uint8_t* blob = valueBlobs[kProgramStageVertex];
        // The record's size leaves out the slot items' count and items that end the blob.
        const size_t blobSize =
            size_t(params->GetValuesSize()) + 4 + 8 * params->GetSlotParams().size();
        m_BoundProgram->ApplyGpuProgram(m_Api, *params, blob, blob ? blobSize : 0, &GetUniformBufferCache(), this);
    }
    else
    {
        m_BoundProgram = nullptr;
        m_BoundParams = nullptr;
    }
    for (int i = 0; i < 6; ++i)
    {
        BuiltinMatrixRecord& r = m_BuiltinRecords[i];
        r = BuiltinMatrixRecord{false, false, -1, -1};
        if (m_BoundParams == nullptr)
            continue;
        const GpuProgramBuiltinMatrixSlot& slot = m_BoundParams->GetBuiltinMatrixSlot(i);
        if (slot.location < 0)
            continue;
        r.present = true;
        r.location = slot.location;
        int32_t buffer = -1;
        if (slot.constantBufferBinding >= 0)
        {
            buffer = slot.constantBufferBinding & 0xFFFF;
            const dynamic_array<GpuProgramConstantBuffer>& cbs = m_BoundParams->GetConstantBuffers();
            if (size_t(buffer) < cbs.size())
            {
                const GpuProgramConstantBuffer& cb = cbs[size_t(buffer)];
                UniformBufferCacheGLES& cache = GetUniformBufferCache();
                r.cacheEntry = cache.FindOrCreate(cb.nameId, uint32_t(cb.size), nullptr);
                cache.SetBinding(cb.nameId, buffer, uint32_t(cb.size));
            }
            else
                buffer = -1;
        }
        r.rowVectors = m_BoundProgram->IsRowVectorMatrix(buffer, slot.location);
    }
    // A new program has none of the built-ins yet.
    m_BuiltinMatricesDirty = true;
    m_MatrixChangeBits |= kGfxMatrixViewChanged | kGfxMatrixProjectionChanged;
}

void GfxDeviceGLES::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (properties.GetPropertyCount() == 0 || m_BoundProgram == nullptr || m_BoundParams == nullptr)
        return;
    m_ScratchBlob.clear();
    PrepareValuesFromSheet(*m_BoundParams, properties, m_ScratchBlob);
    m_BoundProgram->ApplyGpuProgram(m_Api, *m_BoundParams, m_ScratchBlob.data(), m_ScratchBlob.size(),
                                    &GetUniformBufferCache(), this);
}

bool GfxDeviceGLES::IsShaderActive(ShaderStage stage) const
{
    if (m_BoundProgram == nullptr)
        return false;
    // Device stages: 1 vertex, 2 fragment; the program's slots 3-5 are geometry, hull, domain.
    return stage >= 1 && stage < 6 && m_BoundProgram->HasStage(stage);
}

// Sub programs have no back-end form on this device yet: nothing to free.
void GfxDeviceGLES::DestroySubProgram(ShaderSubProgram*) {}

void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    if (program == m_BoundProgram)
    {
        m_BoundProgram = nullptr;
        m_BoundParams = nullptr;
    }
    GfxDevice::DestroyGpuProgram(program);
}

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    m_BuiltinMatricesDirty = true;
}

void GfxDeviceGLES::UpdateViewProjectionMatrix()
{
    MultiplyMatrices4x4(m_State.builtinMatrices[kBuiltinMatrixDeviceProjection],
                        m_State.builtinMatrices[kBuiltinMatrixView],
                        m_State.builtinMatrices[kBuiltinMatrixViewProjection]);
    m_State.builtinParamsDirty = true;
}

void GfxDeviceGLES::UploadBuiltinMatrix(int record, const Matrix4x4f& matrix)
{
    const BuiltinMatrixRecord& r = m_BuiltinRecords[record];
    if (!r.present)
        return;
    if (r.cacheEntry >= 0)
        GetUniformBufferCache().Write(r.cacheEntry, uint32_t(r.location), matrix.m_Data, 64);
    else if (r.rowVectors)
        m_Api.gl.glUniform4fv(r.location, 4, matrix.m_Data);
    else
        m_Api.gl.glUniformMatrix4fv(r.location, 1, GL_FALSE, matrix.m_Data);
}

void GfxDeviceGLES::BeforeDrawCall()
{
    GetFramebufferManager().ApplyPending();
    // World-view stays dirty until read: GetWorldViewMatrix computes it on demand, so the
    // per-draw path skips a matrix product nothing on this device reads.
    if (m_BoundProgram != nullptr && m_BoundProgram->GetProgram() != 0)
    {
        // Plain built-ins go to the bound program.
        m_BoundProgram->ApplyProgramState(m_Api);
        if (m_BuiltinMatricesDirty)
        {
            UploadBuiltinMatrix(0, m_State.worldMatrix);
            if (m_BuiltinRecords[1].present)
            {
                Matrix4x4f inverse;
                m_State.worldMatrix.Invert3x3(inverse);
                UploadBuiltinMatrix(1, inverse);
            }
        }
        const uint32_t changes = GetMatrixChangeBits();
        if (changes != 0)
        {
            if (changes & kGfxMatrixViewChanged)
            {
                UploadBuiltinMatrix(2, m_State.builtinMatrices[kBuiltinMatrixView]);
                UploadBuiltinMatrix(3, m_State.builtinMatrices[kBuiltinMatrixInverseView]);
            }
            if (changes & kGfxMatrixProjectionChanged)
                UploadBuiltinMatrix(4, m_State.builtinMatrices[kBuiltinMatrixDeviceProjection]);
            UploadBuiltinMatrix(5, m_State.builtinMatrices[kBuiltinMatrixViewProjection]);
            ClearMatrixChangeBits();
        }
        m_BuiltinMatricesDirty = false;
    }
    if (m_UniformBuffers != nullptr)
        m_UniformBuffers->Flush();
    // Shaders that write resources: bind the targets, then the barriers their earlier writes owe.
    if (m_Api.GetCaps().shaderCaps & 0x8000u)
    {
        BindRandomWriteTargets();
        FlushBarriers();
    }
}

void GfxDeviceGLES::CheckGeometryTopology(uint32_t topology)
{
    if (m_BoundProgram != nullptr && m_BoundProgram->HasStage(3) &&
        uint32_t(m_BoundProgram->GetGeometryInputPrimitive()) != topology && !m_TopologyMismatchLogged)
    {
        m_TopologyMismatchLogged = true;
        ErrorStringMsg("The given primitive topology does not match with the topology expected by the geometry shader");
    }
}

void GfxDeviceGLES::BindVertexAttributes(uint32_t channelMask, const VertexDeclaration* declaration,
                                         const VertexStreamSource* streams, int streamCount, int32_t baseVertex,
                                         int32_t defaultStreamVertices)
{
    const ChannelLayout& layout = static_cast<const VertexDeclarationGLES*>(declaration)->channels;
    const int32_t maxAttributes = std::min<int32_t>(m_Api.GetGLESCaps().maxVertexAttributes, kGLMaxVertexAttributes);
    uint32_t enabled = 0;
    uint32_t location = 0;
    for (uint32_t channel = 0; channel < 8 && (1u << channel) <= channelMask; ++channel)
    {
        if (!(channelMask & (1u << channel)))
            continue;
        const uint32_t j = location++;
        const ChannelInfo& info = layout.channels[channel];
        const int s = info.stream;
        if (info.dimension == 0 || s > streamCount || (defaultStreamVertices == 0 && s == streamCount))
            continue;
        const VertexStreamSource source =
            s == streamCount ? GetDefaultVertexStream((channel == 1 || channel == 7) ? 1 : 0, defaultStreamVertices)
                             : streams[s];
        if (source.buffer == nullptr)
            continue;
        if (int32_t(j) >= maxAttributes)
        {
            ConsolePrintf("OpenGL warning: Trying to bind too many vertex attributes (got %i max is %i).\n", int(j),
                          int(maxAttributes));
            continue;
        }
        const uint32_t name = gfxdeviceglesdraw_detail::DataBufferName(source.buffer);
        m_Api.EnableVertexArrayAttrib(j, name, info.format, info.dimension, source.stride,
                                      uintptr_t(source.stride) * uintptr_t(int64_t(baseVertex)) + info.offset);
        enabled |= 1u << j;
    }
    for (int32_t a = 1; a < maxAttributes; ++a)
        if (!(enabled & (1u << a)))
            m_Api.DisableVertexArrayAttrib(uint32_t(a));
}

void GfxDeviceGLES::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                                const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                                uint32_t channelMask)
{
    namespace d = gfxdeviceglesdraw_detail;
    if (vertexDecl == nullptr)
        return;
    int32_t maxVertices = 0;
    for (int i = 0; i < rangeCount; ++i)
        maxVertices = std::max<int32_t>(maxVertices, int32_t(ranges[i].vertexCount));
    const bool baseVertexDraws = m_Api.GetGLESCaps().hasBaseVertex != 0;
    if (baseVertexDraws)
        BindVertexAttributes(channelMask, vertexDecl, vertexStreams, streamCount, 0, maxVertices);
    BeforeDrawCall();
    bool attributesBound = baseVertexDraws;
    int32_t boundBaseVertex = 0;
    GfxDeviceStats& stats = GetFrameStats();
    for (int i = 0; i < rangeCount; ++i)
    {
        const DrawBuffersRange& r = ranges[i];
        int32_t baseVertex = r.baseVertex;
        if (!baseVertexDraws)
        {
            if (!attributesBound || boundBaseVertex != r.baseVertex)
            {
                BindVertexAttributes(channelMask, vertexDecl, vertexStreams, streamCount, r.baseVertex, maxVertices);
                attributesBound = true;
                boundBaseVertex = r.baseVertex;
            }
            baseVertex = 0;
        }
        CheckGeometryTopology(r.topology);
        const int32_t instances = int32_t(r.instanceCount);
        if (indexBuffer != nullptr)
        {
            m_Api.BindElementArrayBuffer(d::DataBufferName(indexBuffer));
            m_Api.DrawElements(r.topology, r.firstIndexByte, int32_t(r.indexCount), baseVertex, instances);
        }
        else
            m_Api.DrawArrays(r.topology, int32_t(r.firstVertex), int32_t(r.vertexCount), instances);
        const uint32_t inst = std::max<uint32_t>(r.instanceCount, 1);
        const uint32_t p = d::PrimitiveCount(r.topology, indexBuffer ? r.indexCount : r.vertexCount);
        ++stats.drawCalls;
        stats.primitives += p * inst;
        stats.primitivesSecond += p * inst;
        stats.vertices += r.vertexCount * inst;
        if (i == 0)
            ++stats.batches;
    }
    d::MarkBufferUsed(indexBuffer);
    for (int s = 0; s < streamCount; ++s)
        d::MarkBufferUsed(vertexStreams[s].buffer);
    if (m_UniformBuffers != nullptr)
        m_UniformBuffers->MarkUsed();
    AfterDrawCall();
}

void GfxDeviceGLES::DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount)
{
    BeforeDrawCall();
    m_Api.DrawArrays(uint32_t(primitiveType), 0, vertexCount, instanceCount);
}

void GfxDeviceGLES::DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                                    int instanceCount, int firstIndex)
{
    if (indexBuffer == nullptr)
        return;
    BeforeDrawCall();
    m_Api.BindElementArrayBuffer(gfxdeviceglesdraw_detail::DataBufferName(indexBuffer));
    m_Api.DrawElements(uint32_t(primitiveType), uintptr_t(2) * uintptr_t(firstIndex), indexCount, 0, instanceCount);
}

void* GfxDeviceGLES::GetNativeVertexBufferPointer(GfxBuffer* buffer)
{
    return reinterpret_cast<void*>(uintptr_t(gfxdeviceglesdraw_detail::DataBufferName(buffer)));
}

void* GfxDeviceGLES::GetNativeIndexBufferPointer(GfxBuffer* buffer)
{
    return reinterpret_cast<void*>(uintptr_t(gfxdeviceglesdraw_detail::DataBufferName(buffer)));
}

DynamicVBO* GfxDeviceGLES::CreateDynamicVBO()
{
    return QUARN_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, 1, 0, 0);
}
