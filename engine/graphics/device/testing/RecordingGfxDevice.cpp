#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/textures/GfxFormat.h"

namespace recordinggfxdevice_detail
{
void AppendFormat(core::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(core::string& s, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    s += buffer;
}

template <typename T> void AppendValue(core::string& s, const T& v)
{
    if constexpr (std::is_same_v<T, bool>)
        s += v ? "true" : "false";
    else if constexpr (std::is_enum_v<T>)
        AppendFormat(s, "%lld", static_cast<long long>(v));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        AppendFormat(s, "%lld", static_cast<long long>(v));
    else if constexpr (std::is_integral_v<T>)
        AppendFormat(s, "%llu", static_cast<unsigned long long>(v));
    else if constexpr (std::is_floating_point_v<T>)
        AppendFormat(s, "%g", double(v));
    else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    {
        if (v == nullptr)
            s += "null";
        else
        {
            s += "\"";
            s += v;
            s += "\"";
        }
    }
    else if constexpr (std::is_pointer_v<T>)
        s += v == nullptr ? "null" : "ptr";
    else if constexpr (std::is_same_v<T, RectInt>)
        AppendFormat(s, "{%d,%d,%d,%d}", v.x, v.y, v.width, v.height);
    else if constexpr (std::is_same_v<T, Matrix4x4f>)
    {
        s += "[";
        for (int i = 0; i < 16; ++i)
            AppendFormat(s, i ? ",%g" : "%g", double(v.m_Data[i]));
        s += "]";
    }
    else if constexpr (std::is_same_v<T, RenderTargetSetup>)
        AppendFormat(s, "{colors=%d,mip=%d,face=%d,slice=%d,depth=%s}", v.colorCount, v.mipLevel, v.cubemapFace,
                     v.depthSlice, v.depth ? "ptr" : "null");
    else if constexpr (std::is_same_v<T, GfxBufferDesc>)
        AppendFormat(s, "{size=%llu,target=%u,usage=%u,stride=%u}", static_cast<unsigned long long>(v.size), v.target,
                     v.usage, v.stride);
    else if constexpr (std::is_same_v<T, VertexStreamSource>)
        AppendFormat(s, "{%s,%u}", v.buffer ? "ptr" : "null", v.stride);
    else if constexpr (std::is_same_v<T, ComputeProgramHandle>)
        s += v.object ? "ptr" : "null";
    else if constexpr (std::is_same_v<T, GfxRasterState>)
        AppendFormat(s, "{cull=%d,bias=%d,slope=%g}", v.cullMode, v.depthBias, double(v.slopeScaledDepthBias));
    else if constexpr (std::is_same_v<T, GfxDepthState>)
        AppendFormat(s, "{write=%u,func=%d}", unsigned(v.depthWrite), int(v.depthFunc));
    else
        s += "{}";
}

inline void AppendArgs(core::string&) {}

template <typename T, typename... Rest> void AppendArgs(core::string& s, const T& first, const Rest&... rest)
{
    AppendValue(s, first);
    if constexpr (sizeof...(Rest) > 0)
    {
        s += ", ";
        AppendArgs(s, rest...);
    }
}
} // namespace recordinggfxdevice_detail

template <typename... Args> void RecordingGfxDevice::RecordCall(const char* name, const Args&... args) const
{
    if (!m_Recording)
        return;
    core::string line(name);
    line += "(";
    recordinggfxdevice_detail::AppendArgs(line, args...);
    line += ")";
    AppendCall(line);
}

RecordingGfxDevice::RecordingGfxDevice(int32_t renderer)
    : m_Calls(kMemGfxDevice), m_Textures(kMemGfxDevice), m_Recording(true)
{
    m_Renderer = renderer;
    SetDynamicVBOConfiguration(2, 1048576, 65536);
}

RecordingGfxDevice::~RecordingGfxDevice()
{
    for (CpuTexture& t : m_Textures)
        QUARN_FREE(m_MemoryLabel, t.data);
    m_Textures.clear();
}

void RecordingGfxDevice::AppendCall(const core::string& line) const
{
    Mutex::AutoLock lock(m_CallsMutex);
    m_Calls.push_back(line);
}

size_t RecordingGfxDevice::GetCallCount() const
{
    Mutex::AutoLock lock(m_CallsMutex);
    return m_Calls.size();
}

core::string RecordingGfxDevice::GetCall(size_t index) const
{
    Mutex::AutoLock lock(m_CallsMutex);
    return index < m_Calls.size() ? m_Calls[index] : core::string();
}

namespace recordinggfxdevice_detail
{
bool IsCallOf(const core::string& line, const char* name)
{
    const size_t n = std::strlen(name);
    return line.size() > n && std::strncmp(line.c_str(), name, n) == 0 && line.c_str()[n] == '(';
}
} // namespace recordinggfxdevice_detail

int RecordingGfxDevice::CountCalls(const char* name) const
{
    Mutex::AutoLock lock(m_CallsMutex);
    int count = 0;
    for (const core::string& line : m_Calls)
        count += recordinggfxdevice_detail::IsCallOf(line, name) ? 1 : 0;
    return count;
}

core::string RecordingGfxDevice::LastCallOf(const char* name) const
{
    Mutex::AutoLock lock(m_CallsMutex);
    for (size_t i = m_Calls.size(); i > 0; --i)
        if (recordinggfxdevice_detail::IsCallOf(m_Calls[i - 1], name))
            return m_Calls[i - 1];
    return core::string();
}

void RecordingGfxDevice::ClearCalls()
{
    Mutex::AutoLock lock(m_CallsMutex);
    m_Calls.clear();
}

const RecordingGfxDevice::CpuTexture* RecordingGfxDevice::FindTexture(TextureID id) const
{
    for (const CpuTexture& t : m_Textures)
        if (t.id == id)
            return &t;
    return nullptr;
}

uint64_t RecordingGfxDevice::GetTextureBytes() const
{
    uint64_t bytes = 0;
    for (const CpuTexture& t : m_Textures)
        bytes += t.size;
    return bytes;
}

void RecordingGfxDevice::StoreTexture(TextureID id, TextureDimension dim, int width, int height, int depth,
                                      TextureFormat format, int mipCount, const uint8_t* data, size_t size)
{
    CpuTexture* slot = nullptr;
    for (CpuTexture& t : m_Textures)
        if (t.id == id)
            slot = &t;
    if (slot == nullptr)
    {
        m_Textures.push_back(CpuTexture{id, 0, 0, 0, 0, 0, 0, nullptr, 0});
        slot = &m_Textures[m_Textures.size() - 1];
    }
    QUARN_FREE(m_MemoryLabel, slot->data);
    slot->data = nullptr;
    slot->dim = dim;
    slot->width = width;
    slot->height = height;
    slot->depth = depth;
    slot->format = format;
    slot->mipCount = mipCount;
    slot->size = data != nullptr ? size : 0;
    if (slot->size != 0)
    {
        slot->data = static_cast<uint8_t*>(QUARN_MALLOC(m_MemoryLabel, slot->size));
        std::memcpy(slot->data, data, slot->size);
    }
}

void RecordingGfxDevice::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize,
                                         int width, int height, TextureFormat format, int mipCount,
                                         uint32_t uploadFlags, int colorSpace)
{
    RecordCall("UploadTexture2D", texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags,
               colorSpace);
    StoreTexture(texture, dim, width, height, 1, format, mipCount, data, dataSize > 0 ? size_t(dataSize) : 0);
}

void RecordingGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel,
                                                int x, int y, int width, int height, TextureFormat format)
{
    RecordCall("UploadTextureSubData2D", texture, data, dataSize, mipLevel, x, y, width, height, format);
    // Mip 0 of an uncompressed texture of the same format: copy the rows in place.
    CpuTexture* t = const_cast<CpuTexture*>(FindTexture(texture));
    const GfxFormat gfx = GetGfxFormatForTextureFormat(uint32_t(format), false);
    if (t == nullptr || t->data == nullptr || data == nullptr || mipLevel != 0 || t->format != format ||
        IsCompressedGfxFormat(gfx) || x < 0 || y < 0 || width < 0 || height < 0 || x + width > t->width ||
        y + height > t->height)
        return;
    const size_t pixel = GetGfxFormatBlockSize(gfx);
    const size_t rowBytes = pixel * size_t(width);
    if (pixel == 0 || size_t(dataSize) < rowBytes * size_t(height) ||
        (size_t(y + height - 1) * size_t(t->width) + size_t(x + width)) * pixel > t->size)
        return;
    for (int row = 0; row < height; ++row)
        std::memcpy(t->data + (size_t(y + row) * size_t(t->width) + size_t(x)) * pixel, data + size_t(row) * rowBytes,
                    rowBytes);
}

void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize,
                                           int size, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    RecordCall("UploadTextureCube", texture, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags,
               colorSpace);
    StoreTexture(texture, 4, size, size, 6, format, mipCount, data, dataSize > 0 ? size_t(dataSize) : 0);
}

void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height,
                                         int depth, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    RecordCall("UploadTexture3D", texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags,
               colorSpace);
    StoreTexture(texture, 3, width, height, depth, format, mipCount, data, dataSize > 0 ? size_t(dataSize) : 0);
}

void RecordingGfxDevice::UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width,
                                              int height, int sliceCount, TextureFormat format, int mipCount,
                                              uint32_t uploadFlags, int colorSpace)
{
    RecordCall("UploadTexture2DArray", texture, data, bytesPerSlice, width, height, sliceCount, format, mipCount,
               uploadFlags, colorSpace);
    const size_t size = sliceCount > 0 ? size_t(bytesPerSlice) * size_t(sliceCount) : 0;
    StoreTexture(texture, 5, width, height, sliceCount, format, mipCount, data, size);
}

void RecordingGfxDevice::UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size,
                                                int cubeCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    RecordCall("UploadTextureCubeArray", texture, data, bytesPerFace, size, cubeCount, format, mipCount, uploadFlags,
               colorSpace);
    const size_t bytes = cubeCount > 0 ? size_t(bytesPerFace) * 6u * size_t(cubeCount) : 0;
    StoreTexture(texture, 6, size, size, cubeCount * 6, format, mipCount, data, bytes);
}

void RecordingGfxDevice::DeleteTexture(TextureID texture)
{
    RecordCall("DeleteTexture", texture);
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        if (m_Textures[i].id != texture)
            continue;
        QUARN_FREE(m_MemoryLabel, m_Textures[i].data);
        m_Textures[i] = m_Textures[m_Textures.size() - 1];
        m_Textures.pop_back();
        return;
    }
}

// --- Every other operation: recorded, then the null device's behaviour. ----------------------

void RecordingGfxDevice::InvalidateState()
{
    RecordCall("InvalidateState");
    GfxDeviceNull::InvalidateState();
}

void RecordingGfxDevice::BeforePluginRender()
{
    RecordCall("BeforePluginRender");
    GfxDeviceNull::BeforePluginRender();
}

void RecordingGfxDevice::AfterPluginRender()
{
    RecordCall("AfterPluginRender");
    GfxDeviceNull::AfterPluginRender();
}

int RecordingGfxDevice::GetDeviceLevel() const
{
    RecordCall("GetDeviceLevel");
    return GfxDeviceNull::GetDeviceLevel();
}

void RecordingGfxDevice::SetActiveGraphicsTier(int tier)
{
    RecordCall("SetActiveGraphicsTier", tier);
    GfxDeviceNull::SetActiveGraphicsTier(tier);
}

void RecordingGfxDevice::SetMaxBufferedFrames(int frames)
{
    RecordCall("SetMaxBufferedFrames", frames);
    GfxDeviceNull::SetMaxBufferedFrames(frames);
}

void RecordingGfxDevice::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    RecordCall("Clear", clearFlags, color, depth, stencil);
    GfxDeviceNull::Clear(clearFlags, color, depth, stencil);
}

void RecordingGfxDevice::SetInvertProjectionMatrix(bool enable)
{
    RecordCall("SetInvertProjectionMatrix", enable);
    GfxDeviceNull::SetInvertProjectionMatrix(enable);
}

void RecordingGfxDevice::BlendBarrier()
{
    RecordCall("BlendBarrier");
    GfxDeviceNull::BlendBarrier();
}

int RecordingGfxDevice::GetRenderJobCount() const
{
    RecordCall("GetRenderJobCount");
    return GfxDeviceNull::GetRenderJobCount();
}

int RecordingGfxDevice::GetMinRenderJobBatchSize() const
{
    RecordCall("GetMinRenderJobBatchSize");
    return GfxDeviceNull::GetMinRenderJobBatchSize();
}

DeviceBlendState* RecordingGfxDevice::CreateBlendState(const GfxBlendState& state)
{
    RecordCall("CreateBlendState", state);
    return GfxDeviceNull::CreateBlendState(state);
}

DeviceDepthState* RecordingGfxDevice::CreateDepthState(const GfxDepthState& state)
{
    RecordCall("CreateDepthState", state);
    return GfxDeviceNull::CreateDepthState(state);
}

DeviceStencilState* RecordingGfxDevice::CreateStencilState(const GfxStencilState& state)
{
    RecordCall("CreateStencilState", state);
    return GfxDeviceNull::CreateStencilState(state);
}

DeviceRasterState* RecordingGfxDevice::CreateRasterState(const GfxRasterState& state)
{
    RecordCall("CreateRasterState", state);
    return GfxDeviceNull::CreateRasterState(state);
}

void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state)
{
    RecordCall("SetBlendState", state);
    GfxDeviceNull::SetBlendState(state);
}

void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state)
{
    RecordCall("SetRasterState", state);
    GfxDeviceNull::SetRasterState(state);
}

void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state)
{
    RecordCall("SetDepthState", state);
    GfxDeviceNull::SetDepthState(state);
}

void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    RecordCall("SetStencilState", state, stencilRef);
    GfxDeviceNull::SetStencilState(state, stencilRef);
}

void RecordingGfxDevice::SetStencilRefWhenDisabled(int stencilRef)
{
    RecordCall("SetStencilRefWhenDisabled", stencilRef);
    GfxDeviceNull::SetStencilRefWhenDisabled(stencilRef);
}

void RecordingGfxDevice::SetSRGBWrite(bool enable)
{
    RecordCall("SetSRGBWrite", enable);
    GfxDeviceNull::SetSRGBWrite(enable);
}

bool RecordingGfxDevice::GetSRGBWrite()
{
    RecordCall("GetSRGBWrite");
    return GfxDeviceNull::GetSRGBWrite();
}

void RecordingGfxDevice::SetUserBackfaceMode(bool enable)
{
    RecordCall("SetUserBackfaceMode", enable);
    GfxDeviceNull::SetUserBackfaceMode(enable);
}

void RecordingGfxDevice::SetForceCullMode(int cullMode)
{
    RecordCall("SetForceCullMode", cullMode);
    GfxDeviceNull::SetForceCullMode(cullMode);
}

void RecordingGfxDevice::SetWireframe(bool wire)
{
    RecordCall("SetWireframe", wire);
    GfxDeviceNull::SetWireframe(wire);
}

bool RecordingGfxDevice::GetWireframe() const
{
    RecordCall("GetWireframe");
    return GfxDeviceNull::GetWireframe();
}

void RecordingGfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType)
{
    RecordCall("SetWorldMatrixAndType", matrix, transformType);
    GfxDeviceNull::SetWorldMatrixAndType(matrix, transformType);
}

void RecordingGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    RecordCall("SetWorldMatrix", matrix);
    GfxDeviceNull::SetWorldMatrix(matrix);
}

void RecordingGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    RecordCall("SetViewMatrix", matrix);
    GfxDeviceNull::SetViewMatrix(matrix);
}

void RecordingGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    RecordCall("SetProjectionMatrix", matrix);
    GfxDeviceNull::SetProjectionMatrix(matrix);
}

void RecordingGfxDevice::UpdateViewProjectionMatrix()
{
    RecordCall("UpdateViewProjectionMatrix");
    GfxDeviceNull::UpdateViewProjectionMatrix();
}

const Matrix4x4f& RecordingGfxDevice::GetWorldViewMatrix()
{
    RecordCall("GetWorldViewMatrix");
    return GfxDeviceNull::GetWorldViewMatrix();
}

const Matrix4x4f& RecordingGfxDevice::GetWorldMatrix() const
{
    RecordCall("GetWorldMatrix");
    return GfxDeviceNull::GetWorldMatrix();
}

const Matrix4x4f& RecordingGfxDevice::GetViewMatrix() const
{
    RecordCall("GetViewMatrix");
    return GfxDeviceNull::GetViewMatrix();
}

const Matrix4x4f& RecordingGfxDevice::GetProjectionMatrix() const
{
    RecordCall("GetProjectionMatrix");
    return GfxDeviceNull::GetProjectionMatrix();
}

const Matrix4x4f& RecordingGfxDevice::GetDeviceProjectionMatrix() const
{
    RecordCall("GetDeviceProjectionMatrix");
    return GfxDeviceNull::GetDeviceProjectionMatrix();
}

void RecordingGfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool invertY) const
{
    RecordCall("CalculateDeviceProjectionMatrix", m, usesOpenGLConventions, invertY);
    GfxDeviceNull::CalculateDeviceProjectionMatrix(m, usesOpenGLConventions, invertY);
}

void RecordingGfxDevice::SetOddNegativeScale(bool oddNegativeScale)
{
    RecordCall("SetOddNegativeScale", oddNegativeScale);
    GfxDeviceNull::SetOddNegativeScale(oddNegativeScale);
}

void RecordingGfxDevice::SetViewport(const RectInt& rect)
{
    RecordCall("SetViewport", rect);
    GfxDeviceNull::SetViewport(rect);
}

RectInt RecordingGfxDevice::GetViewport() const
{
    RecordCall("GetViewport");
    return GfxDeviceNull::GetViewport();
}

void RecordingGfxDevice::SetScissorRect(const RectInt& rect)
{
    RecordCall("SetScissorRect", rect);
    GfxDeviceNull::SetScissorRect(rect);
}

void RecordingGfxDevice::DisableScissor()
{
    RecordCall("DisableScissor");
    GfxDeviceNull::DisableScissor();
}

bool RecordingGfxDevice::IsScissorEnabled() const
{
    RecordCall("IsScissorEnabled");
    return GfxDeviceNull::IsScissorEnabled();
}

RectInt RecordingGfxDevice::GetScissorRect() const
{
    RecordCall("GetScissorRect");
    return GfxDeviceNull::GetScissorRect();
}

void RecordingGfxDevice::SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures)
{
    RecordCall("SetTextures", stage, count, textures);
    GfxDeviceNull::SetTextures(stage, count, textures);
}

void RecordingGfxDevice::SetTextureSlotParams(ShaderStage stage, int count, const uint64_t* records)
{
    RecordCall("SetTextureSlotParams", stage, count, records);
    GfxDeviceNull::SetTextureSlotParams(stage, count, records);
}

void RecordingGfxDevice::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    RecordCall("SetTextureSamplingParams", texture, params);
    GfxDeviceNull::SetTextureSamplingParams(texture, params);
}

void RecordingGfxDevice::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    RecordCall("SetShaderPropertiesCopied", properties);
    GfxDeviceNull::SetShaderPropertiesCopied(properties);
}

void RecordingGfxDevice::SetShaderPropertiesShared(ShaderPropertySheet* properties)
{
    RecordCall("SetShaderPropertiesShared", properties);
    GfxDeviceNull::SetShaderPropertiesShared(properties);
}

GpuProgram* RecordingGfxDevice::CreateGpuProgram(int32_t programType, const char* source, void* output)
{
    RecordCall("CreateGpuProgram", programType, source, output);
    return GfxDeviceNull::CreateGpuProgram(programType, source, output);
}

void RecordingGfxDevice::SetShadersMainThread(ShaderSubProgram* const programs[kShaderStageCount],
                                              const ShaderPropertySheet* propertiesA,
                                              const ShaderPropertySheet* propertiesB)
{
    RecordCall("SetShadersMainThread", programs, propertiesA, propertiesB);
    GfxDeviceNull::SetShadersMainThread(programs, propertiesA, propertiesB);
}

bool RecordingGfxDevice::IsShaderActive(ShaderStage stage) const
{
    RecordCall("IsShaderActive", stage);
    return GfxDeviceNull::IsShaderActive(stage);
}

void RecordingGfxDevice::DestroySubProgram(ShaderSubProgram* subProgram)
{
    RecordCall("DestroySubProgram", subProgram);
    GfxDeviceNull::DestroySubProgram(subProgram);
}

void RecordingGfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    RecordCall("DestroyGpuProgram", program);
    GfxDeviceNull::DestroyGpuProgram(program);
}

void RecordingGfxDevice::UpdateConstantBuffer(int id, size_t size, const void* data)
{
    RecordCall("UpdateConstantBuffer", id, size, data);
    GfxDeviceNull::UpdateConstantBuffer(id, size, data);
}

GfxBuffer* RecordingGfxDevice::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags)
{
    RecordCall("CreateBuffer", desc, initialData, flags);
    return GfxDeviceNull::CreateBuffer(desc, initialData, flags);
}

void RecordingGfxDevice::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags)
{
    RecordCall("UpdateBuffer", buffer, data, flags);
    GfxDeviceNull::UpdateBuffer(buffer, data, flags);
}

void* RecordingGfxDevice::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    RecordCall("BeginBufferWrite", buffer, offset, size);
    return GfxDeviceNull::BeginBufferWrite(buffer, offset, size);
}

void RecordingGfxDevice::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    RecordCall("EndBufferWrite", buffer, bytesWritten);
    GfxDeviceNull::EndBufferWrite(buffer, bytesWritten);
}

void RecordingGfxDevice::DeleteBuffer(GfxBuffer* buffer)
{
    RecordCall("DeleteBuffer", buffer);
    GfxDeviceNull::DeleteBuffer(buffer);
}

VertexDeclaration* RecordingGfxDevice::GetVertexDeclaration(const ChannelInfo* channels)
{
    RecordCall("GetVertexDeclaration", channels);
    return GfxDeviceNull::GetVertexDeclaration(channels);
}

void RecordingGfxDevice::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                                     uint32_t channelMask)
{
    RecordCall("DrawBuffers", indexBuffer, vertexStreams, streamCount, ranges, rangeCount, vertexDecl, channelMask);
    GfxDeviceNull::DrawBuffers(indexBuffer, vertexStreams, streamCount, ranges, rangeCount, vertexDecl, channelMask);
}

void RecordingGfxDevice::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                             int streamCount, VertexDeclaration* vertexDecl, uint32_t channelMask,
                                             uint32_t topology, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    RecordCall("DrawBuffersIndirect", indexBuffer, vertexStreams, streamCount, vertexDecl, channelMask, topology,
               argsBuffer, argsOffset);
    GfxDeviceNull::DrawBuffersIndirect(indexBuffer, vertexStreams, streamCount, vertexDecl, channelMask, topology,
                                       argsBuffer, argsOffset);
}

void RecordingGfxDevice::ScheduleGeometryJobs(JobFunc jobFunction, const GeometryJobInstruction* instructions,
                                              int count)
{
    RecordCall("ScheduleGeometryJobs", jobFunction, instructions, count);
    GfxDeviceNull::ScheduleGeometryJobs(jobFunction, instructions, count);
}

void RecordingGfxDevice::ScheduleDynamicVBOGeometryJobs(JobForEachFunc jobFunction, JobFunc finishFunction,
                                                        GeometryJobFenceCallback fenceCallback, void* jobData,
                                                        int count, uint32_t topology, DynamicVBOChunkHandle* chunkOut)
{
    RecordCall("ScheduleDynamicVBOGeometryJobs", jobFunction, finishFunction, fenceCallback, jobData, count, topology,
               chunkOut);
    GfxDeviceNull::ScheduleDynamicVBOGeometryJobs(jobFunction, finishFunction, fenceCallback, jobData, count, topology,
                                                  chunkOut);
}

void RecordingGfxDevice::PutGeometryJobFence(uint32_t fence)
{
    RecordCall("PutGeometryJobFence", fence);
    GfxDeviceNull::PutGeometryJobFence(fence);
}

void RecordingGfxDevice::EndGeometryJobFrame()
{
    RecordCall("EndGeometryJobFrame");
    GfxDeviceNull::EndGeometryJobFrame();
}

void RecordingGfxDevice::SyncGraphicsJobs()
{
    RecordCall("SyncGraphicsJobs");
    GfxDeviceNull::SyncGraphicsJobs();
}

bool RecordingGfxDevice::BeginDynamicBatching(uint32_t channelMask, uint32_t availableChannels, uint32_t stride,
                                              VertexDeclaration* vertexDecl, int maxVertices, int maxIndices,
                                              uint32_t topology)
{
    RecordCall("BeginDynamicBatching", channelMask, availableChannels, stride, vertexDecl, maxVertices, maxIndices,
               topology);
    return GfxDeviceNull::BeginDynamicBatching(channelMask, availableChannels, stride, vertexDecl, maxVertices,
                                               maxIndices, topology);
}

void RecordingGfxDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source,
                                          uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                          uint32_t indexCount, uint32_t transformFlags, uint32_t color)
{
    RecordCall("DynamicBatchMesh", matrix, firstVertex, vertexCount, indices, indexCount, transformFlags, color);
    GfxDeviceNull::DynamicBatchMesh(matrix, source, firstVertex, vertexCount, indices, indexCount, transformFlags,
                                    color);
}

void RecordingGfxDevice::DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount,
                                             const BatchSprite* sprites, uint32_t count)
{
    // A line per sprite: how a client splits the run into commands does not show.
    for (uint32_t k = 0; m_Recording && meshes != nullptr && sprites != nullptr && k < count; ++k)
    {
        const BatchSprite& sprite = sprites[k];
        core::string line("DynamicBatchSprites(");
        recordinggfxdevice_detail::AppendArgs(line, meshCount, sprite.mesh);
        if (sprite.mesh < meshCount)
        {
            const BatchSpriteMesh& mesh = meshes[sprite.mesh];
            line += ", ";
            recordinggfxdevice_detail::AppendArgs(line, mesh.firstVertex, mesh.vertexCount, mesh.indices,
                                                  mesh.indexCount);
        }
        line += ", ";
        if (sprite.matrix != nullptr)
            recordinggfxdevice_detail::AppendArgs(line, *sprite.matrix);
        else
            line += "null";
        line += ", ";
        recordinggfxdevice_detail::AppendArgs(line, sprite.transformFlags, sprite.color);
        line += ")";
        AppendCall(line);
    }
    GfxDeviceNull::DynamicBatchSprites(meshes, meshCount, sprites, count);
}

void RecordingGfxDevice::EndDynamicBatching(int transformType)
{
    RecordCall("EndDynamicBatching", transformType);
    GfxDeviceNull::EndDynamicBatching(transformType);
}

void RecordingGfxDevice::IncrementPassCounter()
{
    RecordCall("IncrementPassCounter");
    GfxDeviceNull::IncrementPassCounter();
}

void RecordingGfxDevice::ReleaseSharedMeshData(SharedMeshData* data)
{
    RecordCall("ReleaseSharedMeshData", data);
    GfxDeviceNull::ReleaseSharedMeshData(data);
}

void RecordingGfxDevice::ReleaseSharedTextureData(SharedTextureData* data)
{
    RecordCall("ReleaseSharedTextureData", data);
    GfxDeviceNull::ReleaseSharedTextureData(data);
}

void RecordingGfxDevice::ReleaseRefCountedObject(ThreadSharedObject* object)
{
    RecordCall("ReleaseRefCountedObject", object);
    GfxDeviceNull::ReleaseRefCountedObject(object);
}

GPUSkinPoseBuffer* RecordingGfxDevice::CreateGPUSkinPoseBuffer()
{
    RecordCall("CreateGPUSkinPoseBuffer");
    return GfxDeviceNull::CreateGPUSkinPoseBuffer();
}

void RecordingGfxDevice::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    RecordCall("DeleteGPUSkinPoseBuffer", poseBuffer);
    GfxDeviceNull::DeleteGPUSkinPoseBuffer(poseBuffer);
}

void RecordingGfxDevice::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* poses, int boneCount)
{
    RecordCall("UpdateSkinPoseBuffer", poseBuffer, poses, boneCount);
    GfxDeviceNull::UpdateSkinPoseBuffer(poseBuffer, poses, boneCount);
}

void RecordingGfxDevice::SkinOnGPU(const VertexStreamSource& source, GPUSkinPoseBuffer* poseBuffer,
                                   GfxBuffer* destination, int vertexCount, int bonesPerVertex, uint32_t channelMask,
                                   bool lastThisFrame)
{
    RecordCall("SkinOnGPU", source, poseBuffer, destination, vertexCount, bonesPerVertex, channelMask, lastThisFrame);
    GfxDeviceNull::SkinOnGPU(source, poseBuffer, destination, vertexCount, bonesPerVertex, channelMask, lastThisFrame);
}

RenderSurfaceHandle RecordingGfxDevice::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                                 int samples, int depth, TextureDimension dim,
                                                                 uint32_t createFlags, int32_t format)
{
    RecordCall("CreateRenderColorSurface", textureID, width, height, samples, depth, dim, createFlags, format);
    return GfxDeviceNull::CreateRenderColorSurface(textureID, width, height, samples, depth, dim, createFlags, format);
}

RenderSurfaceHandle RecordingGfxDevice::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                                 int samples, TextureDimension dim,
                                                                 DepthBufferFormat depthFormat, uint32_t createFlags)
{
    RecordCall("CreateRenderDepthSurface", textureID, width, height, samples, dim, depthFormat, createFlags);
    return GfxDeviceNull::CreateRenderDepthSurface(textureID, width, height, samples, dim, depthFormat, createFlags);
}

void RecordingGfxDevice::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
    RecordCall("DestroyRenderSurface", handle);
    GfxDeviceNull::DestroyRenderSurface(handle);
}

void RecordingGfxDevice::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    RecordCall("ResolveColorSurface", source, destination);
    GfxDeviceNull::ResolveColorSurface(source, destination);
}

void RecordingGfxDevice::ResolveDepthIntoTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle)
{
    RecordCall("ResolveDepthIntoTexture", colorHandle, depthHandle);
    GfxDeviceNull::ResolveDepthIntoTexture(colorHandle, depthHandle);
}

void RecordingGfxDevice::DiscardContents(RenderSurfaceHandle& handle)
{
    RecordCall("DiscardContents", handle);
    GfxDeviceNull::DiscardContents(handle);
}

void RecordingGfxDevice::RenderTargetHint()
{
    RecordCall("RenderTargetHint");
    GfxDeviceNull::RenderTargetHint();
}

void RecordingGfxDevice::RenderSurfaceHint(RenderSurfaceHandle handle)
{
    RecordCall("RenderSurfaceHint", handle);
    GfxDeviceNull::RenderSurfaceHint(handle);
}

RenderSurfaceHandle RecordingGfxDevice::GetActiveRenderColorSurface(int index) const
{
    RecordCall("GetActiveRenderColorSurface", index);
    return GfxDeviceNull::GetActiveRenderColorSurface(index);
}

RenderSurfaceHandle RecordingGfxDevice::GetActiveRenderDepthSurface() const
{
    RecordCall("GetActiveRenderDepthSurface");
    return GfxDeviceNull::GetActiveRenderDepthSurface();
}

int RecordingGfxDevice::GetActiveRenderTargetCount() const
{
    RecordCall("GetActiveRenderTargetCount");
    return GfxDeviceNull::GetActiveRenderTargetCount();
}

int RecordingGfxDevice::GetActiveRenderTargets(RenderSurfaceHandle* colors, RenderSurfaceHandle* depth) const
{
    RecordCall("GetActiveRenderTargets", colors, depth);
    return GfxDeviceNull::GetActiveRenderTargets(colors, depth);
}

int RecordingGfxDevice::GetActiveRenderTargetWidth() const
{
    RecordCall("GetActiveRenderTargetWidth");
    return GfxDeviceNull::GetActiveRenderTargetWidth();
}

int RecordingGfxDevice::GetActiveRenderTargetHeight() const
{
    RecordCall("GetActiveRenderTargetHeight");
    return GfxDeviceNull::GetActiveRenderTargetHeight();
}

bool RecordingGfxDevice::IsActiveRenderTargetBackBuffer() const
{
    RecordCall("IsActiveRenderTargetBackBuffer");
    return GfxDeviceNull::IsActiveRenderTargetBackBuffer();
}

RenderSurfaceBase* RecordingGfxDevice::GetBackBufferColorSurface()
{
    RecordCall("GetBackBufferColorSurface");
    return GfxDeviceNull::GetBackBufferColorSurface();
}

RenderSurfaceBase* RecordingGfxDevice::GetBackBufferDepthSurface()
{
    RecordCall("GetBackBufferDepthSurface");
    return GfxDeviceNull::GetBackBufferDepthSurface();
}

void RecordingGfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    RecordCall("SetBackBufferColorDepthSurface", color, depth);
    GfxDeviceNull::SetBackBufferColorDepthSurface(color, depth);
}

size_t RecordingGfxDevice::GetRenderSurfaceRecordSize(bool color) const
{
    RecordCall("GetRenderSurfaceRecordSize", color);
    return GfxDeviceNull::GetRenderSurfaceRecordSize(color);
}

RenderSurfaceBase* RecordingGfxDevice::AllocRenderSurface(bool color)
{
    RecordCall("AllocRenderSurface", color);
    return GfxDeviceNull::AllocRenderSurface(color);
}

void RecordingGfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    RecordCall("DeallocRenderSurface", surface);
    GfxDeviceNull::DeallocRenderSurface(surface);
}

bool RecordingGfxDevice::CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format)
{
    RecordCall("CreateNativeColorSurface", surface, format);
    return GfxDeviceNull::CreateNativeColorSurface(surface, format);
}

bool RecordingGfxDevice::CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat)
{
    RecordCall("CreateNativeDepthSurface", surface, depthFormat);
    return GfxDeviceNull::CreateNativeDepthSurface(surface, depthFormat);
}

void RecordingGfxDevice::SetColorSurfaceState(RenderSurfaceBase* surface, uint8_t state)
{
    RecordCall("SetColorSurfaceState", surface, state);
    GfxDeviceNull::SetColorSurfaceState(surface, state);
}

void RecordingGfxDevice::SetDepthSurfaceState(RenderSurfaceBase* surface, uint8_t state)
{
    RecordCall("SetDepthSurfaceState", surface, state);
    GfxDeviceNull::SetDepthSurfaceState(surface, state);
}

void RecordingGfxDevice::SetColorSurfaceSampling(RenderSurfaceBase* surface, uint32_t filter, uint32_t wrap, bool mips,
                                                 float bias)
{
    RecordCall("SetColorSurfaceSampling", surface, filter, wrap, mips, bias);
    GfxDeviceNull::SetColorSurfaceSampling(surface, filter, wrap, mips, bias);
}

void RecordingGfxDevice::SetDepthSurfaceSampling(RenderSurfaceBase* surface, bool stencilView, uint32_t filter,
                                                 uint32_t wrap, bool mips, float bias)
{
    RecordCall("SetDepthSurfaceSampling", surface, stencilView, filter, wrap, mips, bias);
    GfxDeviceNull::SetDepthSurfaceSampling(surface, stencilView, filter, wrap, mips, bias);
}

void RecordingGfxDevice::DestroyNativeSurface(RenderSurfaceBase* surface)
{
    RecordCall("DestroyNativeSurface", surface);
    GfxDeviceNull::DestroyNativeSurface(surface);
}

void RecordingGfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    RecordCall("CopyRenderSurfaceDesc", destination, source);
    GfxDeviceNull::CopyRenderSurfaceDesc(destination, source);
}

void RecordingGfxDevice::ShareRenderSurfaceStorage(RenderSurfaceBase* surface, TextureID source)
{
    RecordCall("ShareRenderSurfaceStorage", surface, source);
    GfxDeviceNull::ShareRenderSurfaceStorage(surface, source);
}

bool RecordingGfxDevice::IsRenderTargetSizeValid(int width, int height) const
{
    RecordCall("IsRenderTargetSizeValid", width, height);
    return GfxDeviceNull::IsRenderTargetSizeValid(width, height);
}

void RecordingGfxDevice::SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    RecordCall("SetRenderSurfaceFlags", surface, flags);
    GfxDeviceNull::SetRenderSurfaceFlags(surface, flags);
}

TextureID RecordingGfxDevice::CreateTextureID()
{
    RecordCall("CreateTextureID");
    return GfxDeviceNull::CreateTextureID();
}

void RecordingGfxDevice::FreeTextureID(TextureID texture)
{
    RecordCall("FreeTextureID", texture);
    GfxDeviceNull::FreeTextureID(texture);
}

void RecordingGfxDevice::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim)
{
    RecordCall("RegisterNativeTexture", texture, nativeTexture, dim);
    GfxDeviceNull::RegisterNativeTexture(texture, nativeTexture, dim);
}

bool RecordingGfxDevice::UnregisterNativeTexture(TextureID texture)
{
    RecordCall("UnregisterNativeTexture", texture);
    return GfxDeviceNull::UnregisterNativeTexture(texture);
}

void RecordingGfxDevice::GenerateMips(RenderSurfaceBase* surface)
{
    RecordCall("GenerateMips", surface);
    GfxDeviceNull::GenerateMips(surface);
}

void RecordingGfxDevice::CopyTexture(TextureID source, TextureID destination)
{
    RecordCall("CopyTexture", source, destination);
    GfxDeviceNull::CopyTexture(source, destination);
}

void RecordingGfxDevice::CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                                            int destinationElement, int destinationMip)
{
    RecordCall("CopyTextureElement", source, sourceElement, sourceMip, destination, destinationElement, destinationMip);
    GfxDeviceNull::CopyTextureElement(source, sourceElement, sourceMip, destination, destinationElement,
                                      destinationMip);
}

void RecordingGfxDevice::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                           int width, int height, TextureID destination, int destinationElement,
                                           int destinationMip, int destinationX, int destinationY)
{
    RecordCall("CopyTextureRegion", source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination,
               destinationElement, destinationMip, destinationX, destinationY);
    GfxDeviceNull::CopyTextureRegion(source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination,
                                     destinationElement, destinationMip, destinationX, destinationY);
}

RectInt RecordingGfxDevice::CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                                int mipCount)
{
    RecordCall("CreateSparseTexture", texture, width, height, format, mipCount);
    return GfxDeviceNull::CreateSparseTexture(texture, width, height, format, mipCount);
}

void RecordingGfxDevice::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                                 int dataSize, int pitch)
{
    RecordCall("UploadSparseTextureTile", texture, tileX, tileY, mip, data, dataSize, pitch);
    GfxDeviceNull::UploadSparseTextureTile(texture, tileX, tileY, mip, data, dataSize, pitch);
}

bool RecordingGfxDevice::IsReadyToBeginFrame()
{
    RecordCall("IsReadyToBeginFrame");
    return GfxDeviceNull::IsReadyToBeginFrame();
}

void RecordingGfxDevice::CommitPendingVertexDeclarations()
{
    RecordCall("CommitPendingVertexDeclarations");
    GfxDeviceNull::CommitPendingVertexDeclarations();
}

void RecordingGfxDevice::BeginFrame()
{
    RecordCall("BeginFrame");
    GfxDeviceNull::BeginFrame();
}

void RecordingGfxDevice::EndFrame()
{
    RecordCall("EndFrame");
    GfxDeviceNull::EndFrame();
}

void RecordingGfxDevice::PresentFrame()
{
    RecordCall("PresentFrame");
    GfxDeviceNull::PresentFrame();
}

void RecordingGfxDevice::PresentFrameForEye(int eye)
{
    RecordCall("PresentFrameForEye", eye);
    GfxDeviceNull::PresentFrameForEye(eye);
}

void RecordingGfxDevice::SignalDynamicVBOFrame(uint32_t frame)
{
    RecordCall("SignalDynamicVBOFrame", frame);
    GfxDeviceNull::SignalDynamicVBOFrame(frame);
}

bool RecordingGfxDevice::IsValidState()
{
    RecordCall("IsValidState");
    return GfxDeviceNull::IsValidState();
}

bool RecordingGfxDevice::HandleInvalidState()
{
    RecordCall("HandleInvalidState");
    return GfxDeviceNull::HandleInvalidState();
}

void RecordingGfxDevice::DirectDeviceHook()
{
    RecordCall("DirectDeviceHook");
    GfxDeviceNull::DirectDeviceHook();
}

void RecordingGfxDevice::FinishRendering()
{
    RecordCall("FinishRendering");
    GfxDeviceNull::FinishRendering();
}

void RecordingGfxDevice::FlushRendering()
{
    RecordCall("FlushRendering");
    GfxDeviceNull::FlushRendering();
}

uint32_t RecordingGfxDevice::InsertCPUFence()
{
    RecordCall("InsertCPUFence");
    return GfxDeviceNull::InsertCPUFence();
}

uint32_t RecordingGfxDevice::GetNextCPUFence()
{
    RecordCall("GetNextCPUFence");
    return GfxDeviceNull::GetNextCPUFence();
}

void RecordingGfxDevice::WaitOnCPUFence(uint32_t fence)
{
    RecordCall("WaitOnCPUFence", fence);
    GfxDeviceNull::WaitOnCPUFence(fence);
}

void RecordingGfxDevice::AcquireThreadOwnership()
{
    RecordCall("AcquireThreadOwnership");
    GfxDeviceNull::AcquireThreadOwnership();
}

void RecordingGfxDevice::ReleaseThreadOwnership()
{
    RecordCall("ReleaseThreadOwnership");
    GfxDeviceNull::ReleaseThreadOwnership();
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
    RecordCall("ImmediateVertex", x, y, z);
    GfxDeviceNull::ImmediateVertex(x, y, z);
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
    RecordCall("ImmediateNormal", x, y, z);
    GfxDeviceNull::ImmediateNormal(x, y, z);
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    RecordCall("ImmediateColor", r, g, b, a);
    GfxDeviceNull::ImmediateColor(r, g, b, a);
}

void RecordingGfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    RecordCall("ImmediateTexCoordAll", x, y, z);
    GfxDeviceNull::ImmediateTexCoordAll(x, y, z);
}

void RecordingGfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    RecordCall("ImmediateTexCoord", unit, x, y, z);
    GfxDeviceNull::ImmediateTexCoord(unit, x, y, z);
}

void RecordingGfxDevice::ImmediateBegin(int32_t primitiveType, uint32_t flags)
{
    RecordCall("ImmediateBegin", primitiveType, flags);
    GfxDeviceNull::ImmediateBegin(primitiveType, flags);
}

void RecordingGfxDevice::ImmediateEnd()
{
    RecordCall("ImmediateEnd");
    GfxDeviceNull::ImmediateEnd();
}

bool RecordingGfxDevice::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    RecordCall("CaptureScreenshot", left, bottom, width, height, rgba32);
    return GfxDeviceNull::CaptureScreenshot(left, bottom, width, height, rgba32);
}

bool RecordingGfxDevice::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height,
                                       int destinationX, int destinationY)
{
    RecordCall("ReadbackImage", image, left, bottom, width, height, destinationX, destinationY);
    return GfxDeviceNull::ReadbackImage(image, left, bottom, width, height, destinationX, destinationY);
}

void RecordingGfxDevice::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                               int width, int height)
{
    RecordCall("GrabIntoRenderTexture", color, depth, x, y, width, height);
    GfxDeviceNull::GrabIntoRenderTexture(color, depth, x, y, width, height);
}

void RecordingGfxDevice::BeforeDrawCall()
{
    RecordCall("BeforeDrawCall");
    GfxDeviceNull::BeforeDrawCall();
}

void RecordingGfxDevice::AfterDrawCall()
{
    RecordCall("AfterDrawCall");
    GfxDeviceNull::AfterDrawCall();
}

void RecordingGfxDevice::SetActiveContext(void* context)
{
    RecordCall("SetActiveContext", context);
    GfxDeviceNull::SetActiveContext(context);
}

void RecordingGfxDevice::ResetFrameStats()
{
    RecordCall("ResetFrameStats");
    GfxDeviceNull::ResetFrameStats();
}

void RecordingGfxDevice::BeginFrameStats()
{
    RecordCall("BeginFrameStats");
    GfxDeviceNull::BeginFrameStats();
}

void RecordingGfxDevice::EndFrameStats()
{
    RecordCall("EndFrameStats");
    GfxDeviceNull::EndFrameStats();
}

void RecordingGfxDevice::SaveStats()
{
    RecordCall("SaveStats");
    GfxDeviceNull::SaveStats();
}

void RecordingGfxDevice::RestoreStats()
{
    RecordCall("RestoreStats");
    GfxDeviceNull::RestoreStats();
}

void RecordingGfxDevice::SynchronizeStats()
{
    RecordCall("SynchronizeStats");
    GfxDeviceNull::SynchronizeStats();
}

void RecordingGfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    RecordCall("SetGlobalDepthBias", bias, slopeBias);
    GfxDeviceNull::SetGlobalDepthBias(bias, slopeBias);
}

void RecordingGfxDevice::GetGlobalDepthBias(float& bias, float& slopeBias) const
{
    RecordCall("GetGlobalDepthBias", bias, slopeBias);
    GfxDeviceNull::GetGlobalDepthBias(bias, slopeBias);
}

void RecordingGfxDevice::SetTextureName(TextureID texture, const char* name)
{
    RecordCall("SetTextureName", texture, name);
    GfxDeviceNull::SetTextureName(texture, name);
}

void RecordingGfxDevice::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    RecordCall("SetRenderSurfaceName", surface, name);
    GfxDeviceNull::SetRenderSurfaceName(surface, name);
}

void RecordingGfxDevice::SetBufferName(GfxBuffer* buffer, const char* name)
{
    RecordCall("SetBufferName", buffer, name);
    GfxDeviceNull::SetBufferName(buffer, name);
}

void RecordingGfxDevice::SetGpuProgramName(GpuProgram* program, const char* name)
{
    RecordCall("SetGpuProgramName", program, name);
    GfxDeviceNull::SetGpuProgramName(program, name);
}

void RecordingGfxDevice::SetComputeProgramName(ComputeProgramHandle program, const char* name)
{
    RecordCall("SetComputeProgramName", program, name);
    GfxDeviceNull::SetComputeProgramName(program, name);
}

void RecordingGfxDevice::BatchingMarker(int kind, int value)
{
    RecordCall("BatchingMarker", kind, value);
    GfxDeviceNull::BatchingMarker(kind, value);
}

void RecordingGfxDevice::BeforeComputeDispatch(int32_t computeShaderID, const ComputeKernelDescription* kernel, int x,
                                               int y, int z)
{
    RecordCall("BeforeComputeDispatch", computeShaderID, kernel, x, y, z);
    GfxDeviceNull::BeforeComputeDispatch(computeShaderID, kernel, x, y, z);
}

void RecordingGfxDevice::ReloadResources()
{
    RecordCall("ReloadResources");
    GfxDeviceNull::ReloadResources();
}

void RecordingGfxDevice::KickRenderThread()
{
    RecordCall("KickRenderThread");
    GfxDeviceNull::KickRenderThread();
}

RenderTextureFormat RecordingGfxDevice::GetDefaultRTFormat() const
{
    RecordCall("GetDefaultRTFormat");
    return GfxDeviceNull::GetDefaultRTFormat();
}

RenderTextureFormat RecordingGfxDevice::GetDefaultHDRRTFormat() const
{
    RecordCall("GetDefaultHDRRTFormat");
    return GfxDeviceNull::GetDefaultHDRRTFormat();
}

void* RecordingGfxDevice::GetNativeGfxDevice()
{
    RecordCall("GetNativeGfxDevice");
    return GfxDeviceNull::GetNativeGfxDevice();
}

intptr_t RecordingGfxDevice::GetNativeTexturePointer(TextureID texture)
{
    RecordCall("GetNativeTexturePointer", texture);
    return GfxDeviceNull::GetNativeTexturePointer(texture);
}

void* RecordingGfxDevice::GetNativeVertexBufferPointer(GfxBuffer* buffer)
{
    RecordCall("GetNativeVertexBufferPointer", buffer);
    return GfxDeviceNull::GetNativeVertexBufferPointer(buffer);
}

void* RecordingGfxDevice::GetNativeIndexBufferPointer(GfxBuffer* buffer)
{
    RecordCall("GetNativeIndexBufferPointer", buffer);
    return GfxDeviceNull::GetNativeIndexBufferPointer(buffer);
}

void* RecordingGfxDevice::GetNativeComputeBufferPointer(ComputeBufferID buffer)
{
    RecordCall("GetNativeComputeBufferPointer", buffer);
    return GfxDeviceNull::GetNativeComputeBufferPointer(buffer);
}

RenderSurfaceBase* RecordingGfxDevice::GetRealRenderSurface(RenderSurfaceBase* surface)
{
    RecordCall("GetRealRenderSurface", surface);
    return GfxDeviceNull::GetRealRenderSurface(surface);
}

void RecordingGfxDevice::CallPluginEventWithData(QuarnRenderingEventAndData callback, int32_t eventID, void* data)
{
    RecordCall("CallPluginEventWithData", callback, eventID, data);
    GfxDeviceNull::CallPluginEventWithData(callback, eventID, data);
}

void RecordingGfxDevice::CallPluginBlitEvent(QuarnRenderingEventAndData callback, const CustomBlitParameters* params)
{
    RecordCall("CallPluginBlitEvent", callback, params);
    GfxDeviceNull::CallPluginBlitEvent(callback, params);
}

void RecordingGfxDevice::CallPluginRenderEventOnAll(int32_t eventID)
{
    RecordCall("CallPluginRenderEventOnAll", eventID);
    GfxDeviceNull::CallPluginRenderEventOnAll(eventID);
}

void RecordingGfxDevice::CallPluginRenderEvent(QuarnRenderingEvent callback, int32_t eventID)
{
    RecordCall("CallPluginRenderEvent", callback, eventID);
    GfxDeviceNull::CallPluginRenderEvent(callback, eventID);
}

int32_t RecordingGfxDevice::CreateGpuProgramID()
{
    RecordCall("CreateGpuProgramID");
    return GfxDeviceNull::CreateGpuProgramID();
}

void RecordingGfxDevice::FreeGpuProgramID(int32_t id)
{
    RecordCall("FreeGpuProgramID", id);
    GfxDeviceNull::FreeGpuProgramID(id);
}

void RecordingGfxDevice::SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset)
{
    RecordCall("SetComputeBufferData", buffer, data, size, offset);
    GfxDeviceNull::SetComputeBufferData(buffer, data, size, offset);
}

void RecordingGfxDevice::GetComputeBufferData(ComputeBufferID buffer, void* data, size_t size, size_t offset)
{
    RecordCall("GetComputeBufferData", buffer, data, size, offset);
    GfxDeviceNull::GetComputeBufferData(buffer, data, size, offset);
}

void RecordingGfxDevice::SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value)
{
    RecordCall("SetComputeBufferCounterValue", buffer, value);
    GfxDeviceNull::SetComputeBufferCounterValue(buffer, value);
}

void RecordingGfxDevice::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    RecordCall("CopyComputeBufferCount", source, destination, offset);
    GfxDeviceNull::CopyComputeBufferCount(source, destination, offset);
}

void RecordingGfxDevice::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    RecordCall("SetRandomWriteTargetTexture", index, texture);
    GfxDeviceNull::SetRandomWriteTargetTexture(index, texture);
}

void RecordingGfxDevice::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    RecordCall("SetRandomWriteTargetBuffer", index, buffer);
    GfxDeviceNull::SetRandomWriteTargetBuffer(index, buffer);
}

void RecordingGfxDevice::ClearRandomWriteTargets()
{
    RecordCall("ClearRandomWriteTargets");
    GfxDeviceNull::ClearRandomWriteTargets();
}

bool RecordingGfxDevice::HasActiveRandomWriteTarget() const
{
    RecordCall("HasActiveRandomWriteTarget");
    return GfxDeviceNull::HasActiveRandomWriteTarget();
}

ComputeProgramHandle RecordingGfxDevice::CreateComputeProgram(const uint8_t* code, size_t codeSize)
{
    RecordCall("CreateComputeProgram", code, codeSize);
    return GfxDeviceNull::CreateComputeProgram(code, codeSize);
}

void RecordingGfxDevice::DestroyComputeProgram(ComputeProgramHandle& program)
{
    RecordCall("DestroyComputeProgram", program);
    GfxDeviceNull::DestroyComputeProgram(program);
}

void RecordingGfxDevice::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeKernelDescription& kernel,
                                                        void* constantBuffers, void* parameters, bool preResolved)
{
    RecordCall("ResolveComputeProgramResources", program, kernel, constantBuffers, parameters, preResolved);
    GfxDeviceNull::ResolveComputeProgramResources(program, kernel, constantBuffers, parameters, preResolved);
}

void RecordingGfxDevice::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers)
{
    RecordCall("CreateComputeConstantBuffers", count, sizes, outBuffers);
    GfxDeviceNull::CreateComputeConstantBuffers(count, sizes, outBuffers);
}

void RecordingGfxDevice::DestroyComputeConstantBuffers(int count, ComputeBufferID* buffers)
{
    RecordCall("DestroyComputeConstantBuffers", count, buffers);
    GfxDeviceNull::DestroyComputeConstantBuffers(count, buffers);
}

void RecordingGfxDevice::SetComputeUniform(ComputeProgramHandle program, const void* parameter, size_t size,
                                           const void* data)
{
    RecordCall("SetComputeUniform", program, parameter, size, data);
    GfxDeviceNull::SetComputeUniform(program, parameter, size, data);
}

void RecordingGfxDevice::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                                      const uint8_t* data, const uint32_t* sizes,
                                                      const uint32_t* offsets, const int* bindPoints)
{
    RecordCall("UpdateComputeConstantBuffers", count, buffers, dirtyMask, data, sizes, offsets, bindPoints);
    GfxDeviceNull::UpdateComputeConstantBuffers(count, buffers, dirtyMask, data, sizes, offsets, bindPoints);
}

void RecordingGfxDevice::UpdateComputeResources(int textureCount, const void* textures, int samplerCount,
                                                const uint32_t* samplers, int bufferCount, const void* buffers,
                                                int imageCount, const void* images,
                                                const ComputeBufferCounter* counters)
{
    RecordCall("UpdateComputeResources", textureCount, textures, samplerCount, samplers, bufferCount, buffers,
               imageCount, images, counters);
    GfxDeviceNull::UpdateComputeResources(textureCount, textures, samplerCount, samplers, bufferCount, buffers,
                                          imageCount, images, counters);
}

void RecordingGfxDevice::SetComputeProgram(ComputeProgramHandle program)
{
    RecordCall("SetComputeProgram", program);
    GfxDeviceNull::SetComputeProgram(program);
}

void RecordingGfxDevice::DispatchComputeProgram(ComputeProgramHandle program, int threadGroupsX, int threadGroupsY,
                                                int threadGroupsZ)
{
    RecordCall("DispatchComputeProgram", program, threadGroupsX, threadGroupsY, threadGroupsZ);
    GfxDeviceNull::DispatchComputeProgram(program, threadGroupsX, threadGroupsY, threadGroupsZ);
}

void RecordingGfxDevice::DispatchComputeProgramIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                                        uint32_t argsOffset)
{
    RecordCall("DispatchComputeProgramIndirect", program, argsBuffer, argsOffset);
    GfxDeviceNull::DispatchComputeProgramIndirect(program, argsBuffer, argsOffset);
}

void RecordingGfxDevice::DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount)
{
    RecordCall("DrawWithoutVertexBuffers", primitiveType, vertexCount, instanceCount);
    GfxDeviceNull::DrawWithoutVertexBuffers(primitiveType, vertexCount, instanceCount);
}

void RecordingGfxDevice::DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                                          uint32_t argsOffset)
{
    RecordCall("DrawWithoutVertexBuffersIndirect", primitiveType, argsBuffer, argsOffset);
    GfxDeviceNull::DrawWithoutVertexBuffersIndirect(primitiveType, argsBuffer, argsOffset);
}

void RecordingGfxDevice::DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                                         int instanceCount, int firstIndex)
{
    RecordCall("DrawIndexedWithoutVertexBuffers", primitiveType, indexBuffer, indexCount, instanceCount, firstIndex);
    GfxDeviceNull::DrawIndexedWithoutVertexBuffers(primitiveType, indexBuffer, indexCount, instanceCount, firstIndex);
}

void RecordingGfxDevice::DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                                 ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    RecordCall("DrawIndexedWithoutVertexBuffersIndirect", primitiveType, indexBuffer, argsBuffer, argsOffset);
    GfxDeviceNull::DrawIndexedWithoutVertexBuffersIndirect(primitiveType, indexBuffer, argsBuffer, argsOffset);
}

void RecordingGfxDevice::BeginStereoEye(int eye)
{
    RecordCall("BeginStereoEye", eye);
    GfxDeviceNull::BeginStereoEye(eye);
}

void RecordingGfxDevice::EndStereoEye(int eye)
{
    RecordCall("EndStereoEye", eye);
    GfxDeviceNull::EndStereoEye(eye);
}

void RecordingGfxDevice::SetDeviceModeValue(int value)
{
    RecordCall("SetDeviceModeValue", value);
    GfxDeviceNull::SetDeviceModeValue(value);
}

void RecordingGfxDevice::SendVRDeviceEvent(int32_t eventID, void* data)
{
    RecordCall("SendVRDeviceEvent", eventID, data);
    GfxDeviceNull::SendVRDeviceEvent(eventID, data);
}

bool RecordingGfxDevice::IsVRSupported() const
{
    RecordCall("IsVRSupported");
    return GfxDeviceNull::IsVRSupported();
}

void* RecordingGfxDevice::GetVRDeviceData()
{
    RecordCall("GetVRDeviceData");
    return GfxDeviceNull::GetVRDeviceData();
}

int RecordingGfxDevice::GetActiveDisplay() const
{
    RecordCall("GetActiveDisplay");
    return GfxDeviceNull::GetActiveDisplay();
}

int RecordingGfxDevice::SetActiveDisplay(int displayIndex)
{
    RecordCall("SetActiveDisplay", displayIndex);
    return GfxDeviceNull::SetActiveDisplay(displayIndex);
}

void RecordingGfxDevice::ExecuteAsyncUpload(int kind, int id, uint32_t fence)
{
    RecordCall("ExecuteAsyncUpload", kind, id, fence);
    GfxDeviceNull::ExecuteAsyncUpload(kind, id, fence);
}

void RecordingGfxDevice::WaitForAsyncUpload(uint32_t fence, const void* object, int kind, int id)
{
    RecordCall("WaitForAsyncUpload", fence, object, kind, id);
    GfxDeviceNull::WaitForAsyncUpload(fence, object, kind, id);
}

bool RecordingGfxDevice::HasSeparateRenderThread() const
{
    RecordCall("HasSeparateRenderThread");
    return GfxDeviceNull::HasSeparateRenderThread();
}

bool RecordingGfxDevice::ManagesOwnFrameEnd() const
{
    RecordCall("ManagesOwnFrameEnd");
    return GfxDeviceNull::ManagesOwnFrameEnd();
}

void RecordingGfxDevice::SaveState(GfxDeviceState& out) const
{
    RecordCall("SaveState", out);
    GfxDeviceNull::SaveState(out);
}

void RecordingGfxDevice::RestoreState(const GfxDeviceState& state)
{
    RecordCall("RestoreState", state);
    GfxDeviceNull::RestoreState(state);
}

void RecordingGfxDevice::CopyStateFrom(const GfxDevice& other)
{
    RecordCall("CopyStateFrom", other);
    GfxDeviceNull::CopyStateFrom(other);
}

void RecordingGfxDevice::ExecuteJobs(int count, GfxDeviceJobFunc jobFunction, GfxDeviceAsyncJob** jobs, void* userData,
                                     JobFence& fence)
{
    RecordCall("ExecuteJobs", count, jobFunction, jobs, userData, fence);
    GfxDeviceNull::ExecuteJobs(count, jobFunction, jobs, userData, fence);
}

RenderSurfaceBase* RecordingGfxDevice::AllocClientRenderSurface()
{
    RecordCall("AllocClientRenderSurface");
    return GfxDeviceNull::AllocClientRenderSurface();
}

void RecordingGfxDevice::GetRenderSurfaceForTexture(RenderSurfaceHandle& out, RenderSurfaceBase* surface)
{
    RecordCall("GetRenderSurfaceForTexture", out, surface);
    GfxDeviceNull::GetRenderSurfaceForTexture(out, surface);
}

void RecordingGfxDevice::ReleaseRenderSurfaceHandle(RenderSurfaceHandle& handle)
{
    RecordCall("ReleaseRenderSurfaceHandle", handle);
    GfxDeviceNull::ReleaseRenderSurfaceHandle(handle);
}

DynamicVBO* RecordingGfxDevice::CreateDynamicVBO()
{
    RecordCall("CreateDynamicVBO");
    return GfxDeviceNull::CreateDynamicVBO();
}

void RecordingGfxDevice::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    RecordCall("SetRenderTargetsImpl", setup);
    GfxDeviceNull::SetRenderTargetsImpl(setup);
}

void RecordingGfxDevice::OnClientAttached(bool onWorkerThread)
{
    RecordCall("OnClientAttached", onWorkerThread);
    GfxDeviceNull::OnClientAttached(onWorkerThread);
}

void RecordingGfxDevice::SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                                               const GpuProgramParameters* const parameters[kShaderStageCount],
                                               const uint8_t* const valueBlobs[kShaderStageCount])
{
    RecordCall("SetGpuProgramsForPass", programs, parameters, valueBlobs);
    GfxDeviceNull::SetGpuProgramsForPass(programs, parameters, valueBlobs);
}
