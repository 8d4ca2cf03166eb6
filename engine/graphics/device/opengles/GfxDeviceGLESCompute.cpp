// GfxDeviceGLES: compute programs, their resources and dispatches, compute buffers with their
// append/consume counters, random-write targets at draws, the indirect draws and the memory
// barrier clock that orders shader writes before later reads.
#include <algorithm>
#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/BufferGLES.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/device/opengles/UniformBufferCacheGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

const uint32_t kGLBarrierBits[kGLBarrierTypeCount] = {0x1,   0x2,   0x4,   0x8,   0x20,   0x40,  0x80,
                                                      0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};

namespace gfxdeviceglescompute_detail
{
const uint32_t kRandomWriteCapsBit = 0x8000;
const uint32_t kNoBinding = 0x7FFFFFFF;
const uint32_t kIndirectArgumentsKind = 0x40;
const uint32_t kSharedCounterUsage = 10;
const uint32_t kConstantBufferUsage = 8;
const int32_t kBufferTextureFormat = 49;
const size_t kSharedCounterBytes = 1024;
const uint32_t kComputeShaderStage = 5; // the call layer's stage table

GlslGpuProgramGLES* ProgramOf(ComputeProgramHandle handle)
{
    return static_cast<GlslGpuProgramGLES*>(handle.object);
}

bool HasCompute(GLApiGLES& api)
{
    return (api.GetCaps().shaderCaps & kShaderCapsCompute) != 0;
}

ComputeUniformGLES UniformOf(const GpuProgramValueParam& p)
{
    // Vectors are one column of `components` rows; matrices keep their shape.
    const bool matrix = (p.flags & kGpuParamMatrix) != 0;
    const int32_t type = p.type == 0 ? 0 : p.type == 5 ? 2 : 1;
    return ComputeUniformGLES{p.nameId,
                              p.index,
                              type,
                              matrix ? int32_t(p.rows) : std::max<int32_t>(p.columns, 1),
                              matrix ? int32_t(p.columns) : 1,
                              p.GetElementCount()};
}
} // namespace gfxdeviceglescompute_detail

// --- The barrier clock ---------------------------------------------------------------------

void GfxDeviceGLES::IssueBarrierIfOwed(int32_t type, uint64_t stamp)
{
    GLBarrierClockGLES& c = m_Barriers;
    if (type < 0 || type >= kGLBarrierTypeCount || c.last[type] >= stamp)
        return;
    if (m_Api.gl.glMemoryBarrier)
        m_Api.gl.glMemoryBarrier(kGLBarrierBits[type]);
    c.last[type] = c.counter++;
    c.pending &= ~kGLBarrierBits[type];
}

void GfxDeviceGLES::FlushBarriers()
{
    GLBarrierClockGLES& c = m_Barriers;
    if (c.pending == 0)
        return;
    const uint32_t issue = c.pending & c.required;
    if (issue != 0)
    {
        if (m_Api.gl.glMemoryBarrier)
            m_Api.gl.glMemoryBarrier(issue);
        for (int32_t i = 0; i < kGLBarrierTypeCount; ++i)
            if (issue & kGLBarrierBits[i])
            {
                c.last[i] = c.counter;
                c.pending &= ~kGLBarrierBits[i];
            }
    }
    ++c.counter;
    c.required = kGLRequiredBarriersAfterFlush;
}

// --- Compute buffers -----------------------------------------------------------------------

void GfxDeviceGLES::RegisterComputeBuffer(BufferGLES* buffer)
{
    const ComputeBufferID id = buffer->GetDesc().computeBufferID;
    if (!buffer->HasComputeKind() || id == 0)
        return;
    m_ComputeBuffers[id] = &buffer->computeRecord;
}

void GfxDeviceGLES::UnregisterComputeBuffer(BufferGLES* buffer)
{
    ComputeBufferRecordGLES& record = buffer->computeRecord;
    auto it = m_ComputeBuffers.find(buffer->GetDesc().computeBufferID);
    if (it != m_ComputeBuffers.end() && it->second == &record)
        m_ComputeBuffers.erase(it);
    // A slot owner that goes away leaves the slot free; its value goes with it.
    if (record.counterSlot >= 0 && record.counterSlot < int32_t(kGLSharedCounterSlots) &&
        m_CounterOwners[record.counterSlot] == &record)
        m_CounterOwners[record.counterSlot] = nullptr;
    for (ComputeBufferRecordGLES*& owner : m_CounterOwners)
        if (owner == &record)
            owner = nullptr;
    if (record.view != 0)
    {
        DeleteTexture(record.view);
        FreeTextureID(record.view);
        record.view = 0;
    }
}

ComputeBufferRecordGLES* GfxDeviceGLES::FindComputeBuffer(ComputeBufferID id) const
{
    if (id == 0)
        return nullptr;
    auto it = m_ComputeBuffers.find(id);
    return it != m_ComputeBuffers.end() ? it->second : nullptr;
}

uint32_t GfxDeviceGLES::ComputeBufferName(ComputeBufferID id) const
{
    ComputeBufferRecordGLES* record = FindComputeBuffer(id);
    if (record == nullptr || record->buffer->GetData() == nullptr)
        return 0;
    return record->buffer->GetData()->GetName();
}

void* GfxDeviceGLES::GetNativeComputeBufferPointer(ComputeBufferID id)
{
    return reinterpret_cast<void*>(uintptr_t(ComputeBufferName(id)));
}

void GfxDeviceGLES::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size, size_t offset)
{
    ComputeBufferRecordGLES* record = FindComputeBuffer(id);
    if (record == nullptr || data == nullptr)
        return;
    BufferGLES& buffer = *record->buffer;
    const size_t total = size_t(buffer.GetDesc().size);
    if (size == 0)
        size = total;
    if (offset > total || size > total - offset)
    {
        WriteLogEntry("SetComputeBufferData: the range lies outside the buffer", 0, __FILE__, __LINE__, kLogModeError,
                      0);
        return;
    }
    IssueBarrierIfOwed(kGLBarrierBufferUpdate, record->writeStamp);
    // A data buffer the GPU may still read is written in place (GL orders the write after the
    // reads): replacing it would lose the contents around a partial write.
    if (buffer.GetData() == nullptr || buffer.GetData()->GetSize() < total)
        buffer.EnsureDataBuffer(total);
    if (buffer.GetData() == nullptr)
        return;
    buffer.GetData()->Upload(offset, size, data);
    record->writeStamp = m_Barriers.counter;
    m_Barriers.OweIfNewer(kGLBarrierBufferUpdate, record->writeStamp);
}

void GfxDeviceGLES::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size, size_t offset)
{
    ComputeBufferRecordGLES* record = FindComputeBuffer(id);
    if (record == nullptr || destination == nullptr)
        return;
    DataBufferGLES* data = record->buffer->GetData();
    const size_t total = size_t(record->buffer->GetDesc().size);
    // GL refuses a range outside the buffer; nothing may then be copied from the mapping.
    if (data == nullptr || offset > total || size > total - offset || offset + size > data->GetSize())
    {
        WriteLogEntry("GetComputeBufferData: the range lies outside the buffer", 0, __FILE__, __LINE__, kLogModeError,
                      0);
        return;
    }
    if (size == 0)
        return;
    IssueBarrierIfOwed(kGLBarrierBufferUpdate, record->writeStamp);
    const void* mapped = data->Map(offset, size, GL_MAP_READ_BIT);
    if (mapped == nullptr)
    {
        WriteLogEntry("GetComputeBufferData: the buffer could not be mapped for reading", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    std::memcpy(destination, mapped, size);
    data->Unmap();
}

void GfxDeviceGLES::SetComputeBufferCounterValue(ComputeBufferID id, uint32_t value)
{
    ComputeBufferRecordGLES* record = FindComputeBuffer(id);
    if (record == nullptr || record->buffer->GetCounter() == nullptr)
        return;
    record->buffer->GetCounter()->Upload(0, 4, &value);
    if (record->counterSlot >= 0 && m_CounterBuffer != nullptr && m_CounterOwners[record->counterSlot] == record)
        m_CounterBuffer->Upload(size_t(record->counterSlot) * 4, 4, &value);
}

void GfxDeviceGLES::CopyComputeBufferCount(ComputeBufferID sourceID, ComputeBufferID destinationID, uint32_t offset)
{
    ComputeBufferRecordGLES* source = FindComputeBuffer(sourceID);
    ComputeBufferRecordGLES* destination = FindComputeBuffer(destinationID);
    if (source == nullptr || destination == nullptr || source->counterBinding < 0 || m_CounterBuffer == nullptr)
        return;
    DataBufferGLES* to = destination->buffer->GetData();
    if (to == nullptr || size_t(offset) + 4 > to->GetSize())
        return;
    IssueBarrierIfOwed(kGLBarrierBufferUpdate, source->writeStamp);
    IssueBarrierIfOwed(kGLBarrierAtomicCounter, source->writeStamp);
    IssueBarrierIfOwed(kGLBarrierBufferUpdate, destination->writeStamp);
    const bool ownsSlot = source->counterSlot >= 0 && m_CounterOwners[source->counterSlot] == source;
    if (ownsSlot)
        to->CopyFrom(*m_CounterBuffer, size_t(source->counterOffset), offset, 4);
    else if (source->buffer->GetCounter() != nullptr)
        to->CopyFrom(*source->buffer->GetCounter(), 0, offset, 4);
}

void GfxDeviceGLES::BindImageTexture(TextureID id, uint32_t unit)
{
    if (id == 0)
        return;
    GLTextureGLES* texture = FindGLTexture(id);
    if (texture == nullptr || !m_Api.gl.glBindImageTexture)
        return;
    uint32_t name = texture->name;
    uint32_t format = texture->internalFormat;
    if (format == GL_SRGB8 || format == GL_SRGB8_ALPHA8)
    {
        // Images have no sRGB formats: the shader writes through a view with the linear format.
        const uint32_t linear = format == GL_SRGB8 ? GL_RGB8 : GL_RGBA8;
        if (texture->linearView == 0)
        {
            if (!m_Api.GetGLESCaps().hasTextureViews || !m_Api.gl.glTextureView)
                return;
            GLuint view = 0;
            m_Api.gl.glGenTextures(1, &view);
            const uint32_t layers = texture->target == GL_TEXTURE_CUBE_MAP ? 6 : std::max<uint32_t>(texture->depth, 1);
            m_Api.gl.glTextureView(view, texture->target, texture->name, linear, 0, std::max<uint32_t>(texture->mipCount, 1),
                                   0, layers);
            texture->linearView = view;
        }
        name = texture->linearView;
        format = linear;
    }
    m_Barriers.OweIfNewer(kGLBarrierShaderImageAccess, texture->computeWriteStamp);
    texture->computeWriteStamp = m_Barriers.counter + 1;
    m_Api.gl.glBindImageTexture(unit, name, 0, GL_TRUE, 0, GL_WRITE_ONLY, format);
}

void GfxDeviceGLES::BindComputeBuffer(ComputeBufferID id, uint32_t w, int32_t counterBinding, int32_t counterOffset,
                                      bool markUsed, bool markWritten)
{
    namespace d = gfxdeviceglescompute_detail;
    ComputeBufferRecordGLES* record = FindComputeBuffer(id);
    if (record == nullptr)
        return;
    BufferGLES& buffer = *record->buffer;
    DataBufferGLES* data = buffer.GetData();
    if (data == nullptr)
        return;
    if (w != d::kNoBinding)
    {
        if ((w & 0xC0000000u) != 0 && m_Api.GetGLESCaps().hasTextureBuffer)
        {
            if (record->view == 0)
            {
                record->view = CreateTextureID();
                GLTextureGLES* texture = GetOrCreateGLTexture(record->view);
                if (texture != nullptr)
                {
                    texture->name = m_Api.GenTexture();
                    texture->target = GL_TEXTURE_BUFFER;
                    texture->format = uint32_t(d::kBufferTextureFormat);
                    texture->internalFormat =
                        m_Api.GetTranslation().GetFormatDesc(uint32_t(d::kBufferTextureFormat)).internalFormat;
                    m_Api.TextureBuffer(texture->name, uint32_t(d::kBufferTextureFormat), data->GetName());
                }
            }
            if (w & 0x80000000u)
            {
                if (GLTextureGLES* texture = FindGLTexture(record->view))
                {
                    m_Barriers.OweIfNewer(kGLBarrierTextureFetch, texture->computeWriteStamp);
                    m_Block.BindTextureAndSampler(w & 0xFFFF, texture->name, texture->target, uint32_t(-1));
                }
            }
            else
                BindImageTexture(record->view, w & 0x3FFFFFFFu);
        }
        else
            m_Api.BindShaderStorageBuffer(w, data->GetName());
    }
    if (markUsed)
        data->MarkUsed();
    m_Barriers.OweIfNewer(kGLBarrierShaderStorage, record->writeStamp);
    if ((buffer.GetDesc().target & d::kIndirectArgumentsKind) != 0)
        m_Barriers.OweIfNewer(kGLBarrierCommand, record->writeStamp);
    if (markWritten)
    {
        record->writeStamp = m_Barriers.counter + 1;
        data->MarkWritten();
    }

    if (counterBinding < 0 || counterOffset < 0)
        return;
    // The shared buffer holds 256 counters: an offset past it names no slot.
    if (size_t(counterOffset) + 4 > d::kSharedCounterBytes)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Compute buffer counter offset %d lies outside the shared counter buffer", counterOffset);
        return;
    }
    record->counterBinding = counterBinding;
    record->counterOffset = counterOffset;
    if (m_CounterBuffer == nullptr)
        m_CounterBuffer = DataBufferPoolGLES::GetPool().Acquire(d::kSharedCounterBytes, d::kSharedCounterUsage, true);
    const int32_t k = counterOffset / 4;
    ComputeBufferRecordGLES* owner = m_CounterOwners[k];
    if (owner != nullptr && owner != record)
    {
        // The slot's owner takes its value home before the slot changes hands.
        IssueBarrierIfOwed(kGLBarrierAtomicCounter, owner->counterStamp);
        if (owner->buffer->GetCounter() != nullptr)
            owner->buffer->GetCounter()->CopyFrom(*m_CounterBuffer, size_t(k) * 4, 0, 4);
        owner->counterSlot = -1;
        m_CounterOwners[k] = nullptr;
    }
    if (m_CounterOwners[k] != record)
    {
        IssueBarrierIfOwed(kGLBarrierAtomicCounter, record->counterStamp);
        const bool ownsPrevious = record->counterSlot >= 0 && m_CounterOwners[record->counterSlot] == record;
        if (ownsPrevious)
            m_CounterBuffer->CopyFrom(*m_CounterBuffer, size_t(record->counterSlot) * 4, size_t(k) * 4, 4);
        else if (record->buffer->GetCounter() != nullptr)
            m_CounterBuffer->CopyFrom(*record->buffer->GetCounter(), 0, size_t(k) * 4, 4);
        if (ownsPrevious)
            m_CounterOwners[record->counterSlot] = nullptr;
    }
    else
        m_Barriers.OweIfNewer(kGLBarrierAtomicCounter, record->counterStamp);
    record->counterStamp = m_Barriers.counter;
    m_CounterOwners[k] = record;
    record->counterSlot = k;
    m_Api.BindAtomicCounterBuffer(uint32_t(counterBinding), m_CounterBuffer->GetName());
}

// --- Random-write targets ------------------------------------------------------------------

void GfxDeviceGLES::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    if (index < 0 || index >= int(kGLRandomWriteSlots))
    {
        WriteLogEntry("Random write target index out of bounds", 0, __FILE__, __LINE__, kLogModeWarning, 0);
        return;
    }
    m_RandomWriteHighest = std::max<int32_t>(m_RandomWriteHighest, index);
    m_RandomWriteTextures[index] = texture;
    m_RandomWriteBuffers[index] = 0;
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    if (index < 0 || index >= int(kGLRandomWriteSlots))
    {
        WriteLogEntry("Random write target index out of bounds", 0, __FILE__, __LINE__, kLogModeWarning, 0);
        return;
    }
    m_RandomWriteHighest = std::max<int32_t>(m_RandomWriteHighest, index);
    m_RandomWriteBuffers[index] = buffer;
    m_RandomWriteTextures[index] = 0;
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    for (int32_t i = 0; i <= m_RandomWriteHighest && i < int32_t(kGLRandomWriteSlots); ++i)
    {
        m_RandomWriteTextures[i] = 0;
        m_RandomWriteBuffers[i] = 0;
    }
    m_RandomWriteHighest = -1;
}

bool GfxDeviceGLES::HasActiveRandomWriteTarget() const
{
    return m_RandomWriteHighest != -1;
}

void GfxDeviceGLES::BindRandomWriteTargets()
{
    const dynamic_array<GpuProgramBufferParam>* storage =
        m_BoundParams != nullptr ? &m_BoundParams->GetBufferParams() : nullptr;
    for (int32_t i = 0; i <= m_RandomWriteHighest && i < int32_t(kGLRandomWriteSlots); ++i)
    {
        if (m_RandomWriteTextures[i] != 0)
            BindImageTexture(m_RandomWriteTextures[i], uint32_t(i));
        else if (m_RandomWriteBuffers[i] != 0 && storage != nullptr && size_t(i) < storage->size())
        {
            const GpuProgramBufferParam& p = (*storage)[size_t(i)];
            BindComputeBuffer(m_RandomWriteBuffers[i], uint32_t(i), p.value0, p.value1, false, true);
        }
    }
}

// --- Compute programs ----------------------------------------------------------------------

ComputeProgramHandle GfxDeviceGLES::CreateComputeProgram(const uint8_t* code, size_t codeSize)
{
    ComputeProgramHandle handle;
    if (!gfxdeviceglescompute_detail::HasCompute(m_Api) || code == nullptr || codeSize == 0)
        return handle;
    const core::string source(reinterpret_cast<const char*>(code), codeSize, kMemTempAlloc);
    uint32_t shader = m_Api.CreateShader(gfxdeviceglescompute_detail::kComputeShaderStage, source.c_str());
    if (!m_Api.CheckShader(shader))
        return handle;
    uint32_t program = m_Api.CreateComputeProgram(shader);
    m_Api.DeleteShader(shader);
    GLint linked = 0;
    m_Api.gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        WriteLogEntry("ERROR: Unable to link compute shader!", 0, __FILE__, __LINE__, kLogModeError, 0);
        m_Api.DeleteProgram(program);
        return handle;
    }
    handle.object = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(program);
    return handle;
}

void GfxDeviceGLES::DestroyComputeProgram(ComputeProgramHandle& handle)
{
    GlslGpuProgramGLES* program = gfxdeviceglescompute_detail::ProgramOf(handle);
    if (program == nullptr)
        return;
    QUARN_DELETE(program, kMemGfxDevice);
    handle.object = nullptr;
}

void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgramHandle handle, ComputeKernelDescription& kernel,
                                                   void* constantBufferList, void* uniformList, bool update)
{
    namespace d = gfxdeviceglescompute_detail;
    GlslGpuProgramGLES* program = d::ProgramOf(handle);
    if (program == nullptr)
        return;
    if (!update)
    {
        kernel.buffers.clear();
        kernel.bufferCounters.clear();
        kernel.textures.clear();
        kernel.images.clear();
    }
    kernel.constantBuffers.clear();

    m_Block.ApplyProgram(program->GetProgram(), false, 0, 0);
    GpuProgramParameters params;
    program->ReflectProgram(m_Api, params, nullptr);
    GLint groupSize[3] = {0, 0, 0};
    m_Api.gl.glGetProgramiv(program->GetProgram(), GL_COMPUTE_WORK_GROUP_SIZE, groupSize);
    for (int i = 0; i < 3; ++i)
        kernel.threadGroupSize[i] = groupSize[i];

    if (ComputeUniformListGLES* uniforms = static_cast<ComputeUniformListGLES*>(uniformList))
        for (const GpuProgramValueParam& p : params.GetValueParams())
            uniforms->push_back(d::UniformOf(p));

    ComputeConstantBufferListGLES* buffers = static_cast<ComputeConstantBufferListGLES*>(constantBufferList);
    for (const GpuProgramConstantBuffer& cb : params.GetConstantBuffers())
    {
        if (cb.boundBuffer != 0)
            continue;
        if (buffers != nullptr)
        {
            auto found = std::find_if(buffers->begin(), buffers->end(),
                                      [&](const ComputeConstantBufferGLES& e) { return e.nameId == cb.nameId; });
            if (found == buffers->end())
            {
                buffers->push_back(ComputeConstantBufferGLES());
                ComputeConstantBufferGLES& added = buffers->back();
                added.nameId = cb.nameId;
                for (const GpuProgramValueParam& p : cb.values)
                    added.uniforms.push_back(d::UniformOf(p));
            }
        }
        kernel.constantBuffers.push_back({cb.nameId, -1, cb.size});
    }

    for (const GpuProgramTextureParam& t : params.GetTextureParams())
    {
        if (!update)
        {
            kernel.textures.push_back({t.nameId, -1, t.unit, t.sampler});
            continue;
        }
        const int32_t sampler = t.sampler < 0 ? -1 : t.sampler;
        auto texture = std::find_if(kernel.textures.begin(), kernel.textures.end(),
                                    [&](const ComputeKernelDescription::TextureBinding& e) { return e.nameId == t.nameId; });
        if (texture != kernel.textures.end())
        {
            texture->binding = t.unit;
            texture->samplerBinding = sampler;
            continue;
        }
        auto image = std::find_if(kernel.images.begin(), kernel.images.end(),
                                  [&](const ComputeKernelDescription::ImageBinding& e) { return e.nameId == t.nameId; });
        if (image != kernel.images.end())
            image->binding = t.unit;
    }

    const dynamic_array<GpuProgramBufferParam>& storage = params.GetBufferParams();
    if (!update)
    {
        for (const GpuProgramBufferParam& b : storage)
        {
            if (b.index == -1)
                continue; // a counter without its storage block
            kernel.buffers.push_back({b.nameId, -1, uint32_t(b.index)});
            kernel.bufferCounters.push_back(ComputeBufferCounter{b.value0, b.value0 >= 0 ? b.value1 : 0});
        }
    }
    else
    {
        for (size_t i = kernel.buffers.size(); i-- > 0;)
        {
            ComputeKernelDescription::BufferBinding& entry = kernel.buffers[i];
            auto found = std::find_if(storage.begin(), storage.end(), [&](const GpuProgramBufferParam& b) {
                return b.nameId == entry.nameId && b.index != -1;
            });
            if (found == storage.end())
            {
                kernel.buffers.erase(kernel.buffers.begin() + i);
                if (i < kernel.bufferCounters.size())
                    kernel.bufferCounters.erase(kernel.bufferCounters.begin() + i);
                continue;
            }
            entry.bindingWord = (entry.bindingWord & 0xFFFF0000u) | (uint32_t(found->index) & 0xFFFFu);
            if (i < kernel.bufferCounters.size())
                kernel.bufferCounters[i] = ComputeBufferCounter{found->value0, found->value0 >= 0 ? found->value1 : 0};
        }
    }

    for (const GlslImageRecordGLES& image : program->GetImages())
    {
        if (!update)
        {
            kernel.images.push_back({image.nameId, -1, image.unit});
            continue;
        }
        for (ComputeKernelDescription::ImageBinding& e : kernel.images)
            if (e.nameId == image.nameId)
                e.binding = image.unit;
    }
}

void GfxDeviceGLES::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers)
{
    namespace d = gfxdeviceglescompute_detail;
    for (int i = 0; i < count; ++i)
    {
        outBuffers[i] = 0;
        if (!d::HasCompute(m_Api))
            continue;
        const int32_t handle = CreateGpuProgramID();
        m_ComputeConstantBuffers[handle] =
            DataBufferPoolGLES::GetPool().Acquire(sizes[i], d::kConstantBufferUsage, false);
        outBuffers[i] = ComputeBufferID(handle);
    }
}

void GfxDeviceGLES::DestroyComputeConstantBuffers(int count, ComputeBufferID* buffers)
{
    for (int i = 0; i < count; ++i)
    {
        auto it = m_ComputeConstantBuffers.find(int32_t(buffers[i]));
        if (it == m_ComputeConstantBuffers.end())
            continue;
        DataBufferPoolGLES::GetPool().Release(it->second);
        m_ComputeConstantBuffers.erase(it);
        buffers[i] = 0;
    }
}

void GfxDeviceGLES::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                                 const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                                 const int* bindPoints)
{
    for (int i = 0; i < count; ++i)
    {
        if (bindPoints[i] < 0)
            continue;
        auto it = m_ComputeConstantBuffers.find(int32_t(buffers[i]));
        if (it == m_ComputeConstantBuffers.end())
            continue;
        if (dirtyMask & (1u << (i & 31)))
        {
            if (it->second->IsInFlight() || it->second->GetSize() < sizes[i])
            {
                DataBufferPoolGLES::GetPool().Release(it->second);
                it->second = DataBufferPoolGLES::GetPool().Acquire(sizes[i], gfxdeviceglescompute_detail::kConstantBufferUsage,
                                                                   false);
            }
            it->second->Upload(0, sizes[i], data + offsets[i]);
        }
        m_Api.BindUniformBuffer(uint32_t(bindPoints[i]), it->second->GetName());
    }
}

void GfxDeviceGLES::SetComputeUniform(ComputeProgramHandle handle, const void* parameter, size_t size, const void* data)
{
    GlslGpuProgramGLES* program = gfxdeviceglescompute_detail::ProgramOf(handle);
    if (program == nullptr || parameter == nullptr || data == nullptr)
        return;
    const ComputeUniformGLES& p = *static_cast<const ComputeUniformGLES*>(parameter);
    const int elements = int(size / 4);
    const int expected = p.rows * p.columns * std::max(p.arraySize, 1);
    if (elements > expected)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, 0,
                            "ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The "
                            "excess data is being discarded.",
                            elements, expected);
    else if (elements < expected)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not "
                            "set uniform.",
                            elements, expected);
        return;
    }
    const GLEntryPointsGLES& gl = m_Api.gl;
    const GLuint name = program->GetProgram();
    const GLsizei count = std::max(p.arraySize, 1);
    const float* f = static_cast<const float*>(data);
    const GLint* iv = static_cast<const GLint*>(data);
    const GLuint* uv = static_cast<const GLuint*>(data);
    if (p.type == 0 && p.columns == 1)
    {
        switch (p.rows)
        {
        case 1: gl.glProgramUniform1fv(name, p.location, count, f); break;
        case 2: gl.glProgramUniform2fv(name, p.location, count, f); break;
        case 3: gl.glProgramUniform3fv(name, p.location, count, f); break;
        case 4: gl.glProgramUniform4fv(name, p.location, count, f); break;
        default: break;
        }
    }
    else if (p.type == 0)
    {
        decltype(gl.glProgramUniformMatrix4fv) setters[3][3] = {
            {gl.glProgramUniformMatrix2fv, gl.glProgramUniformMatrix2x3fv, gl.glProgramUniformMatrix2x4fv},
            {gl.glProgramUniformMatrix3x2fv, gl.glProgramUniformMatrix3fv, gl.glProgramUniformMatrix3x4fv},
            {gl.glProgramUniformMatrix4x2fv, gl.glProgramUniformMatrix4x3fv, gl.glProgramUniformMatrix4fv}};
        if (p.columns >= 2 && p.columns <= 4 && p.rows >= 2 && p.rows <= 4 && setters[p.columns - 2][p.rows - 2])
            setters[p.columns - 2][p.rows - 2](name, p.location, count, GL_FALSE, f);
    }
    else if (p.type == 1)
    {
        switch (p.rows)
        {
        case 1: gl.glProgramUniform1iv(name, p.location, count, iv); break;
        case 2: gl.glProgramUniform2iv(name, p.location, count, iv); break;
        case 3: gl.glProgramUniform3iv(name, p.location, count, iv); break;
        case 4: gl.glProgramUniform4iv(name, p.location, count, iv); break;
        default: break;
        }
    }
    else
    {
        switch (p.rows)
        {
        case 1: gl.glProgramUniform1uiv(name, p.location, count, uv); break;
        case 2: gl.glProgramUniform2uiv(name, p.location, count, uv); break;
        case 3: gl.glProgramUniform3uiv(name, p.location, count, uv); break;
        case 4: gl.glProgramUniform4uiv(name, p.location, count, uv); break;
        default: break;
        }
    }
}

void GfxDeviceGLES::UpdateComputeResources(int textureCount, const void* textures, int samplerCount,
                                           const uint32_t* samplers, int bufferCount, const void* buffers,
                                           int imageCount, const void* images, const ComputeBufferCounter* counters)
{
    const ComputeTextureBindingGLES* t = static_cast<const ComputeTextureBindingGLES*>(textures);
    for (int i = 0; t != nullptr && i < textureCount; ++i)
    {
        if (t[i].texture == 0)
            continue;
        const uint32_t unit = t[i].bindWord & 0xFFFF;
        const uint32_t samplerIndex = t[i].bindWord >> 16;
        const uint32_t key =
            samplers != nullptr && samplerIndex != 0xFFFF && int(samplerIndex) < samplerCount ? samplers[samplerIndex]
                                                                                             : uint32_t(-1);
        GLTextureGLES* texture = FindGLTexture(t[i].texture);
        if (texture == nullptr)
        {
            m_Block.BindTextureAndSampler(unit, 0, GL_TEXTURE_2D, key);
            continue;
        }
        m_Barriers.OweIfNewer(kGLBarrierTextureFetch, texture->computeWriteStamp);
        m_Block.BindTextureAndSampler(unit, texture->name, texture->target, key);
    }
    const ComputeBufferBindingGLES* b = static_cast<const ComputeBufferBindingGLES*>(buffers);
    for (int i = 0; b != nullptr && i < bufferCount; ++i)
    {
        const ComputeBufferCounter c = counters != nullptr ? counters[i] : ComputeBufferCounter{-1, -1};
        BindComputeBuffer(b[i].buffer, b[i].bindWord, c.bindPoint, c.offset, true, false);
    }
    const ComputeRandomWriteBindingGLES* w = static_cast<const ComputeRandomWriteBindingGLES*>(images);
    for (int i = 0; w != nullptr && i < imageCount; ++i)
    {
        if (w[i].bindWord & 0x80000000u)
        {
            BindImageTexture(w[i].texture, w[i].bindWord & 0x7FFFFFFFu);
            continue;
        }
        const ComputeBufferCounter c = counters != nullptr ? counters[bufferCount + i] : ComputeBufferCounter{-1, -1};
        BindComputeBuffer(w[i].buffer, w[i].bindWord, c.bindPoint, c.offset, false, true);
    }
}

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle handle, int x, int y, int z)
{
    GlslGpuProgramGLES* program = gfxdeviceglescompute_detail::ProgramOf(handle);
    if (program == nullptr)
        return;
    m_Block.ApplyProgram(program->GetProgram(), false, 0, 0);
    m_Barriers.required = kGLRequiredBarriersDispatch;
    FlushBarriers();
    m_Api.Dispatch(uint32_t(x), uint32_t(y), uint32_t(z));
}

void GfxDeviceGLES::DispatchComputeProgramIndirect(ComputeProgramHandle handle, ComputeBufferID argsBuffer,
                                                   uint32_t argsOffset)
{
    GlslGpuProgramGLES* program = gfxdeviceglescompute_detail::ProgramOf(handle);
    const uint32_t name = ComputeBufferName(argsBuffer);
    if (program == nullptr || name == 0)
        return;
    m_Block.ApplyProgram(program->GetProgram(), false, 0, 0);
    m_Barriers.required = kGLRequiredBarriersDispatch;
    FlushBarriers();
    m_Api.DispatchIndirect(name, argsOffset);
}

// --- Indirect draws ------------------------------------------------------------------------

void GfxDeviceGLES::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                        int streamCount, VertexDeclaration* vertexDecl, uint32_t channelMask,
                                        uint32_t topology, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    const uint32_t args = ComputeBufferName(argsBuffer);
    if (args == 0)
        return;
    m_Barriers.required = kGLRequiredBarriersIndirectDraw;
    if (vertexDecl == nullptr)
        return;
    BindVertexAttributes(channelMask, vertexDecl, vertexStreams, streamCount, 0, 0);
    BeforeDrawCall();
    CheckGeometryTopology(topology);
    if (indexBuffer != nullptr)
    {
        DataBufferGLES* data = static_cast<BufferGLES*>(indexBuffer)->GetData();
        m_Api.BindElementArrayBuffer(data ? data->GetName() : 0);
        m_Api.DrawElementsIndirect(topology, args, argsOffset);
        if (data)
            data->MarkUsed();
    }
    else
        m_Api.DrawArraysIndirect(topology, args, argsOffset);
    for (int s = 0; s < streamCount; ++s)
        if (vertexStreams[s].buffer != nullptr)
            if (DataBufferGLES* data = static_cast<BufferGLES*>(vertexStreams[s].buffer)->GetData())
                data->MarkUsed();
    if (m_UniformBuffers != nullptr)
        m_UniformBuffers->MarkUsed();
    AfterDrawCall();
}

void GfxDeviceGLES::DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                                     uint32_t argsOffset)
{
    const uint32_t args = ComputeBufferName(argsBuffer);
    if (args == 0)
        return;
    m_Barriers.required = kGLRequiredBarriersIndirectDraw;
    BeforeDrawCall();
    m_Api.DrawArraysIndirect(uint32_t(primitiveType), args, argsOffset);
}

void GfxDeviceGLES::DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                            ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    const uint32_t args = ComputeBufferName(argsBuffer);
    if (args == 0 || indexBuffer == nullptr)
        return;
    m_Barriers.required = kGLRequiredBarriersIndirectDraw;
    BeforeDrawCall();
    DataBufferGLES* data = static_cast<BufferGLES*>(indexBuffer)->GetData();
    m_Api.BindElementArrayBuffer(data ? data->GetName() : 0);
    m_Api.DrawElementsIndirect(uint32_t(primitiveType), args, argsOffset);
}
