// GfxDeviceMetal: compute programs, dispatch and compute-buffer operations.
#include "engine/graphics/device/metal/MetalCompute.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalConstantMemory.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlStates.h"

bool ParseMetalComputeBlob(const uint8_t* blob, size_t length, size_t* sourceLength, uint32_t threads[3])
{
    if (blob == nullptr || length < 12)
        return false;
    *sourceLength = length - 12;
    std::memcpy(threads, blob + length - 12, 12);
    return true;
}

mtl::ComputePipelineState* GfxDeviceMetal::GetComputePipeline(mtl::Function* function)
{
    auto it = m_ComputePipelines.find(function);
    if (it != m_ComputePipelines.end())
        return it->second;
    mtl::ComputePipelineDescriptor* desc = new mtl::ComputePipelineDescriptor();
    desc->setComputeFunction(function);
    mtl::Error* error = nullptr;
    mtl::ComputePipelineState* state =
        m_Device != nullptr ? m_Device->newComputePipelineStateWithDescriptor(desc, &error) : nullptr;
    desc->release();
    if (error != nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: Error creating compute pipeline state: %s\n%s\n",
                            error->localizedDescription().c_str(), error->localizedFailureReason().c_str());
    m_ComputePipelines[mtl::Retain(function)] = state;
    return state;
}

ComputeProgramHandle GfxDeviceMetal::CreateComputeProgram(const uint8_t* code, size_t codeSize)
{
    ComputeProgramHandle handle;
    if ((GetGraphicsCaps().shaderCaps & kShaderCapsCompute) == 0)
        return handle;
    size_t sourceLength = 0;
    uint32_t threads[3];
    // A blob shorter than its threadgroup record has no source.
    if (!ParseMetalComputeBlob(code, codeSize, &sourceLength, threads))
    {
        WriteLogEntry("Metal: Failed to create compute library\n", 0, __FILE__, __LINE__, kLogModeError, 0);
        return handle;
    }
    mtl::Library* library = CompileMetalLibrary(reinterpret_cast<const char*>(code), sourceLength, false);
    if (library == nullptr)
    {
        WriteLogEntry("Metal: Failed to create compute library\n", 0, __FILE__, __LINE__, kLogModeError, 0);
        return handle;
    }
    mtl::Function* function = library->newFunctionWithName("computeMain");
    library->release();
    if (function == nullptr)
    {
        WriteLogEntry("Metal: Failed to get shader entry point\n", 0, __FILE__, __LINE__, kLogModeError, 0);
        return handle;
    }
    mtl::ComputePipelineState* state = GetComputePipeline(function);
    function->release();
    if (state == nullptr)
        return handle;
    MetalComputeProgram* program = QUARN_NEW(MetalComputeProgram, kMemGfxDevice)();
    program->pipeline = mtl::Retain(state);
    program->threadsX = threads[0];
    program->threadsY = threads[1];
    program->threadsZ = threads[2];
    handle.object = program;
    const int64_t total = int64_t(threads[0]) * int64_t(threads[1]) * int64_t(threads[2]);
    const int64_t limit = int64_t(state->maxTotalThreadsPerThreadgroup);
    if (limit < total)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: Compute shader has %d threads in a threadgroup which is more than the supported "
                            "max of %d in this device\n",
                            int(total), int(limit));
        DestroyComputeProgram(handle);
    }
    return handle;
}

void GfxDeviceMetal::DestroyComputeProgram(ComputeProgramHandle& handle)
{
    MetalComputeProgram* program = static_cast<MetalComputeProgram*>(handle.object);
    if (program == nullptr)
        return;
    for (auto it = m_ComputePipelines.begin(); it != m_ComputePipelines.end();)
    {
        if (it->second == program->pipeline)
        {
            mtl::Release(it->first);
            mtl::Release(it->second);
            it = m_ComputePipelines.erase(it);
        }
        else
            ++it;
    }
    if (m_ComputeProgram == program)
        m_ComputeProgram = nullptr;
    if (m_BoundComputePipeline == program->pipeline)
        m_BoundComputePipeline = nullptr;
    mtl::Release(program->pipeline);
    QUARN_DELETE(program, kMemGfxDevice);
    handle.object = nullptr;
}

void GfxDeviceMetal::ReleaseComputePipelines()
{
    for (auto& entry : m_ComputePipelines)
    {
        mtl::Release(entry.first);
        mtl::Release(entry.second);
    }
    m_ComputePipelines.clear();
}

void GfxDeviceMetal::SetComputeProgram(ComputeProgramHandle handle)
{
    MetalComputeProgram* program = static_cast<MetalComputeProgram*>(handle.object);
    if (program == nullptr)
        return;
    EndRenderPass();
    EnsureCommandBuffer();
    EndBlitOrComputeEncoder(m_Command);
    if (m_Command.commandBuffer != nullptr)
        m_Command.blitComputeEncoder = mtl::Retain(m_Command.commandBuffer->computeCommandEncoder());
    InvalidateState();
    m_ComputeProgram = program;
    m_BoundComputePipeline = nullptr;
}

void GfxDeviceMetal::UpdateComputeConstantBuffers(int count, const ComputeBufferID*, uint32_t, const uint8_t* data,
                                                  const uint32_t* sizes, const uint32_t* offsets, const int* bindPoints)
{
    if (count <= 0 || data == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr)
        return;
    MetalConstantMemory& constants = *m_Constants;
    constants.EnsureChunk();
    bool placed = false;
    for (int i = 0; i < count; ++i)
    {
        if (bindPoints[i] < 0 || bindPoints[i] >= MetalConstantMemory::kBindCount)
            continue;
        if (!placed)
            constants.BeginLayout();
        placed = true;
        constants.AddConstantBuffer(0, sizes[i], bindPoints[i]);
    }
    if (!placed)
        return;
    constants.EndLayout();
    for (int i = 0; i < count; ++i)
    {
        if (bindPoints[i] < 0 || bindPoints[i] >= MetalConstantMemory::kBindCount)
            continue;
        if (uint8_t* to = constants.ConstantBufferAddress(0, bindPoints[i]))
            std::memcpy(to, data + offsets[i], sizes[i]);
        constants.BindConstantBuffer(m_Command, 0, bindPoints[i]);
    }
}

void GfxDeviceMetal::UpdateComputeResources(int textureCount, const void* textures, int, const uint32_t*,
                                            int bufferCount, const void* buffers, int imageCount, const void* images,
                                            const ComputeBufferCounter*)
{
    if (m_ComputeProgram == nullptr)
        return;
    mtl::ComputeCommandEncoder* encoder = CurrentBlitOrComputeEncoder(m_Command);
    if (encoder == nullptr)
        return;
    if (m_ComputeProgram->pipeline != m_BoundComputePipeline)
    {
        encoder->setComputePipelineState(m_ComputeProgram->pipeline);
        m_BoundComputePipeline = m_ComputeProgram->pipeline;
    }
    const MetalComputeTextureBinding* t = static_cast<const MetalComputeTextureBinding*>(textures);
    for (int i = 0; t != nullptr && i < textureCount; ++i)
        if (t[i].texture != 0)
            SetTexture(kMetalStageCompute, int(t[i].bindWord & 0xFFFF), int(t[i].bindWord >> 16), t[i].texture);
    const MetalComputeBufferBinding* b = static_cast<const MetalComputeBufferBinding*>(buffers);
    for (int i = 0; b != nullptr && i < bufferCount; ++i)
    {
        BufferMetal* buffer = FindComputeBuffer(b[i].buffer);
        if (buffer == nullptr)
            continue;
        BindComputeBufferToStage(kMetalStageCompute, b[i].bindIndex, b[i].buffer, false);
        if (buffer->HasCounter() && m_Command.commandBuffer != nullptr)
            mtl::Assign(buffer->lastCounterCommandBuffer, m_Command.commandBuffer);
    }
    const MetalComputeRandomWriteBinding* w = static_cast<const MetalComputeRandomWriteBinding*>(images);
    for (int i = 0; w != nullptr && i < imageCount; ++i)
    {
        if ((w[i].bindWord & 0x80000000u) != 0)
        {
            if (w[i].texture != 0)
                SetTexture(kMetalStageCompute, int(w[i].bindWord & 0x7FFFFFFFu), -1, w[i].texture);
            continue;
        }
        BufferMetal* buffer = FindComputeBuffer(w[i].buffer);
        if (buffer == nullptr)
            continue;
        BindComputeBufferToStage(kMetalStageCompute, int32_t(w[i].bindWord), w[i].buffer, true);
        if (buffer->HasCounter() && m_Command.commandBuffer != nullptr)
            mtl::Assign(buffer->lastCounterCommandBuffer, m_Command.commandBuffer);
    }
}

void GfxDeviceMetal::DispatchComputeProgram(ComputeProgramHandle handle, int x, int y, int z)
{
    MetalComputeProgram* program = static_cast<MetalComputeProgram*>(handle.object);
    mtl::ComputeCommandEncoder* encoder = CurrentBlitOrComputeEncoder(m_Command);
    if (program == nullptr || encoder == nullptr)
        return;
    encoder->dispatchThreadgroups(mtl::Size{uint64_t(x), uint64_t(y), uint64_t(z)},
                                  mtl::Size{program->threadsX, program->threadsY, program->threadsZ});
    EndBlitOrComputeEncoder(m_Command);
}

void GfxDeviceMetal::DispatchComputeProgramIndirect(ComputeProgramHandle handle, ComputeBufferID argsBuffer,
                                                    uint32_t argsOffset)
{
    MetalComputeProgram* program = static_cast<MetalComputeProgram*>(handle.object);
    BufferMetal* args = FindComputeBuffer(argsBuffer);
    mtl::ComputeCommandEncoder* encoder = CurrentBlitOrComputeEncoder(m_Command);
    if (program == nullptr || args == nullptr || encoder == nullptr)
        return;
    const mtl::Size threads{program->threadsX, program->threadsY, program->threadsZ};
    // The three group counts must lie in the buffer's data.
    if (uint64_t(argsOffset) + 12 > args->GetDesc().size)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: indirect dispatch arguments at offset %u do not fit the buffer of %llu bytes\n",
                            unsigned(argsOffset), static_cast<unsigned long long>(args->GetDesc().size));
        EndBlitOrComputeEncoder(m_Command);
        return;
    }
    mtl::Buffer* storage = args->UseStorage();
    const uint64_t at = uint64_t(args->GetStorage().offset) + args->GetDataStartOffset() + argsOffset;
    if (GetMetalCapsData(GetGraphicsCaps()).hasIndirectDraw)
        encoder->dispatchThreadgroupsWithIndirectBuffer(storage, at, threads);
    else
    {
        WaitForGPUWrites(args);
        uint32_t groups[3];
        std::memcpy(groups, static_cast<const uint8_t*>(storage->contents()) + at, 12);
        encoder->dispatchThreadgroups(mtl::Size{groups[0], groups[1], groups[2]}, threads);
    }
    EndBlitOrComputeEncoder(m_Command);
}

void GfxDeviceMetal::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size, size_t offset)
{
    BufferMetal* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || data == nullptr)
        return;
    const uint64_t dataSize = buffer->GetDesc().size;
    if (offset > dataSize || size > dataSize - offset)
    {
        WriteLogEntry("Metal: SetComputeBufferData offset/size outside the buffer", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    WaitForGPUWrites(buffer);
    WaitForCounterWrites(buffer);
    void* to = buffer->BeginWrite(buffer->GetDataStartOffset() + offset, size);
    if (to == nullptr)
        return;
    std::memcpy(to, data, size);
    buffer->EndWrite();
    buffer->UseStorage();
}

void GfxDeviceMetal::GetComputeBufferData(ComputeBufferID id, void* data, size_t size, size_t offset)
{
    BufferMetal* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || data == nullptr)
        return;
    const uint64_t dataSize = buffer->GetDesc().size;
    if (offset > dataSize || size > dataSize - offset)
    {
        WriteLogEntry("Metal: GetComputeBufferData offset/size outside the buffer", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    WaitForGPUWrites(buffer);
    const MetalScratchAllocation& storage = buffer->GetStorage();
    if (storage.address == nullptr)
        return;
    std::memcpy(data, storage.address + storage.offset + buffer->GetDataStartOffset() + offset, size);
}

void GfxDeviceMetal::SetComputeBufferCounterValue(ComputeBufferID id, uint32_t value)
{
    BufferMetal* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || !buffer->HasCounter())
        return;
    WaitForCounterWrites(buffer);
    const MetalScratchAllocation& storage = buffer->GetStorage();
    if (storage.address == nullptr)
        return;
    std::memcpy(storage.address + storage.offset, &value, 4);
    buffer->UseStorage();
}

void GfxDeviceMetal::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    BufferMetal* from = FindComputeBuffer(source);
    BufferMetal* to = FindComputeBuffer(destination);
    if (from == nullptr || to == nullptr)
        return;
    if (uint64_t(offset) + 4 > to->GetDesc().size)
    {
        WriteLogEntry("Metal: CopyComputeBufferCount offset outside the destination", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return;
    }
    EndRenderPass();
    EnsureCommandBuffer();
    EndBlitOrComputeEncoder(m_Command);
    if (m_Command.commandBuffer == nullptr)
        return;
    mtl::Buffer* fromStorage = from->UseStorage();
    mtl::Buffer* toStorage = to->UseStorage();
    mtl::BlitCommandEncoder* blit = m_Command.commandBuffer->blitCommandEncoder();
    blit->copyFromBuffer(fromStorage, from->GetStorage().offset, toStorage,
                         uint64_t(to->GetStorage().offset) + to->GetDataStartOffset() + offset, 4);
    blit->endEncoding();
    mtl::Assign(to->lastWriteCommandBuffer, m_Command.commandBuffer);
    to->gpuWritePending = true;
}
