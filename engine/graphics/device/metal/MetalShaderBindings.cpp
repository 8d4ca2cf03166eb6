// GfxDeviceMetal: programs of a pass, their constant sets, the built-in matrices written before
// each draw, buffer bindings and random-write targets.
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalConstantMemory.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/device/metal/MetalPipelines.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"

namespace metalbindings_detail
{
// The six per-draw matrices in row order.
enum MatrixRow
{
    kRowObjectToWorld = 0,
    kRowWorldToObject,
    kRowView,
    kRowInverseView,
    kRowProjection,
    kRowViewProjection,
    kRowCount
};

// A constant blob cursor range without a known end: blobs built by the property system.
const uint8_t* UnboundedEnd(const uint8_t* cursor)
{
    return cursor != nullptr ? cursor + (size_t(1) << 30) : nullptr;
}
} // namespace metalbindings_detail

void GfxDeviceMetal::SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                                           const GpuProgramParameters* const parameters[kShaderStageCount],
                                           const uint8_t* const valueBlobs[kShaderStageCount])
{
    namespace d = metalbindings_detail;
    EnsureRenderPass();
    MetalConstantMemory& constants = *m_Constants;
    constants.BeginLayout();
    for (int stage = 1; stage < kShaderStageCount; ++stage)
    {
        m_Programs[stage] = programs != nullptr ? static_cast<GpuProgramMetal*>(programs[stage]) : nullptr;
        m_Params[stage] = parameters != nullptr ? parameters[stage] : nullptr;
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr)
            continue;
        const dynamic_array<GpuProgramConstantBuffer>& buffers = m_Params[stage]->GetConstantBuffers();
        for (size_t i = 0; i < buffers.size(); ++i)
            constants.AddConstantBuffer(stage, uint32_t(buffers[i].size > 0 ? buffers[i].size : 0),
                                        MetalConstantBufferBindIndex(*m_Params[stage], i));
    }
    constants.EndLayout();
    for (int stage = 1; stage < kShaderStageCount; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr || valueBlobs == nullptr ||
            valueBlobs[stage] == nullptr)
            continue;
        ApplyMetalProgramParameters(*this, *m_Programs[stage], *m_Params[stage], valueBlobs[stage],
                                    d::UnboundedEnd(valueBlobs[stage]));
    }
    // Which stages read which per-draw matrix, where, and in which constant buffer.
    for (int row = 0; row < d::kRowCount; ++row)
        m_MatrixRows[row] = BuiltinMatrixRow();
    for (int stage = 1; stage < kShaderStageCount; ++stage)
    {
        const GpuProgramParameters* params = m_Params[stage];
        if (params == nullptr || m_Programs[stage] == nullptr)
            continue;
        const dynamic_array<GpuProgramConstantBuffer>& buffers = params->GetConstantBuffers();
        for (int row = 0; row < d::kRowCount; ++row)
        {
            const GpuProgramBuiltinMatrixSlot& slot = params->GetBuiltinMatrixSlot(row);
            if (slot.location < 0)
                continue;
            BuiltinMatrixRow& r = m_MatrixRows[row];
            r.stageMask |= 1u << (stage - 1);
            r.offset[stage] = slot.location;
            r.bindIndex[stage] = -1;
            const uint32_t binding = uint32_t(slot.constantBufferBinding);
            const size_t index = binding & 0xFFFF;
            if (slot.constantBufferBinding != -1 && index < buffers.size() &&
                (uint32_t(buffers[index].nameId) & 0xFFFF) == (binding >> 16))
                r.bindIndex[stage] = MetalConstantBufferBindIndex(*params, index);
        }
    }
}

void GfxDeviceMetal::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (properties.GetValueByteSize() == 0)
        return;
    EnsureRenderPass();
    m_Constants->EnsureChunk();
    for (int stage = 1; stage < kShaderStageCount; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr)
            continue;
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        PrepareValuesFromSheet(*m_Params[stage], properties, blob);
        if (!blob.empty())
            ApplyMetalProgramParameters(*this, *m_Programs[stage], *m_Params[stage], blob.data(),
                                        blob.data() + blob.size());
    }
}

bool GfxDeviceMetal::IsShaderActive(ShaderStage stage) const
{
    return stage >= 0 && stage < kShaderStageCount && m_Programs[stage] != nullptr;
}

void GfxDeviceMetal::DestroyGpuProgram(GpuProgram* program)
{
    // A destroyed program must not stay bound.
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (m_Programs[stage] != nullptr && static_cast<GpuProgram*>(m_Programs[stage]) == program)
        {
            m_Programs[stage] = nullptr;
            m_Params[stage] = nullptr;
        }
    // Pipelines made with it die with it; the bound one may be among them.
    if (m_Pipelines != nullptr && program != nullptr)
    {
        m_Pipelines->pipelines.EraseProgram(program);
        m_BoundPipeline = nullptr;
    }
    GfxDevice::DestroyGpuProgram(program);
}

void GfxDeviceMetal::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (program != nullptr && program->m_Value == 2)
        static_cast<GpuProgramMetal*>(program)->SetName(name);
}

void GfxDeviceMetal::BeforeDrawCall()
{
    namespace d = metalbindings_detail;
    GfxDeviceState& state = m_State;
    if (state.worldViewDirty)
    {
        MultiplyMatrices4x4(state.builtinMatrices[kBuiltinMatrixView], state.worldMatrix, state.worldViewMatrix);
        state.worldViewDirty = false;
    }
    EnsureRenderPass();
    MetalConstantMemory& constants = *m_Constants;
    constants.EnsureChunk();

    const uint32_t changes = GetMatrixChangeBits();
    Matrix4x4f worldToObject;
    state.worldMatrix.Invert3x3(worldToObject);
    const Matrix4x4f* sources[d::kRowCount] = {
        &state.worldMatrix,
        &worldToObject,
        (changes & 1) ? &state.builtinMatrices[kBuiltinMatrixView] : nullptr,
        (changes & 1) ? &state.builtinMatrices[kBuiltinMatrixInverseView] : nullptr,
        (changes & 2) ? &state.builtinMatrices[kBuiltinMatrixDeviceProjection] : nullptr,
        (changes & 3) ? &state.builtinMatrices[kBuiltinMatrixViewProjection] : nullptr,
    };
    for (int row = 0; row < d::kRowCount; ++row)
    {
        const BuiltinMatrixRow& r = m_MatrixRows[row];
        if (sources[row] == nullptr || r.stageMask == 0)
            continue;
        for (int stage = 1; stage < kShaderStageCount; ++stage)
        {
            if ((r.stageMask & (1u << (stage - 1))) == 0 || r.bindIndex[stage] < 0)
                continue;
            uint8_t* base = constants.ConstantBufferAddress(stage, r.bindIndex[stage]);
            if (base == nullptr || r.offset[stage] < 0)
                continue;
            // The matrix must lie inside the stage's constant buffer.
            const GpuProgramParameters* params = m_Params[stage];
            bool fits = false;
            if (params != nullptr)
            {
                const dynamic_array<GpuProgramConstantBuffer>& buffers = params->GetConstantBuffers();
                for (size_t i = 0; i < buffers.size(); ++i)
                    if (MetalConstantBufferBindIndex(*params, i) == r.bindIndex[stage])
                        fits = int64_t(r.offset[stage]) + 64 <= int64_t(buffers[i].size);
            }
            if (fits)
                std::memcpy(base + r.offset[stage], &(*sources[row])[0], 64);
        }
    }
    ClearMatrixChangeBits();

    for (int stage = 1; stage < kShaderStageCount; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr)
            continue;
        const size_t count = m_Params[stage]->GetConstantBuffers().size();
        for (size_t i = 0; i < count; ++i)
        {
            const int32_t bind = MetalConstantBufferBindIndex(*m_Params[stage], i);
            if (bind >= 0)
                constants.BindConstantBuffer(m_Command, stage, bind);
        }
    }
    constants.CopySetForward();

    for (int k = 0; k <= m_RandomWriteHighest; ++k)
    {
        if (m_RandomWriteTextures[k] != 0)
        {
            GfxTextureParam param{m_RandomWriteTextures[k], k, -1};
            SetTextures(kMetalStageFragment, 1, &param);
        }
        else if (m_RandomWriteBuffers[k] != 0)
            BindComputeBufferToStage(kMetalStageFragment, k, m_RandomWriteBuffers[k], true);
    }
}

void GfxDeviceMetal::BindComputeBufferToStage(ShaderStage stage, int32_t index, ComputeBufferID id, bool written)
{
    BufferMetal* buffer = FindComputeBuffer(id);
    if (buffer == nullptr || index < 0 || index >= MetalConstantMemory::kBindCount)
        return;
    mtl::Buffer* storage = buffer->UseStorage();
    const uint64_t offset = uint64_t(buffer->GetStorage().offset);
    if (stage == kMetalStageVertex || stage == kMetalStageFragment)
    {
        mtl::RenderCommandEncoder* encoder = m_Command.renderEncoder;
        if (encoder == nullptr)
            return;
        if (stage == kMetalStageVertex)
            encoder->setVertexBuffer(storage, offset, uint64_t(index));
        else
            encoder->setFragmentBuffer(storage, offset, uint64_t(index));
    }
    else if (mtl::ComputeCommandEncoder* encoder = CurrentBlitOrComputeEncoder(m_Command))
        encoder->setBuffer(storage, offset, uint64_t(index));
    else
        return;
    if (written && m_Command.commandBuffer != nullptr)
    {
        mtl::Assign(buffer->lastWriteCommandBuffer, m_Command.commandBuffer);
        buffer->gpuWritePending = true;
    }
}

void GfxDeviceMetal::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    if (unsigned(index) >= 8u)
    {
        WriteLogEntry("Random write target index out of bounds", 0, __FILE__, __LINE__, kLogModeWarning, 0);
        return;
    }
    m_RandomWriteHighest = index > m_RandomWriteHighest ? index : m_RandomWriteHighest;
    m_RandomWriteTextures[index] = texture;
    m_RandomWriteBuffers[index] = 0;
}

void GfxDeviceMetal::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    if (unsigned(index) >= 8u)
    {
        WriteLogEntry("Random write target index out of bounds", 0, __FILE__, __LINE__, kLogModeWarning, 0);
        return;
    }
    m_RandomWriteHighest = index > m_RandomWriteHighest ? index : m_RandomWriteHighest;
    m_RandomWriteBuffers[index] = buffer;
    m_RandomWriteTextures[index] = 0;
}

void GfxDeviceMetal::ClearRandomWriteTargets()
{
    std::memset(m_RandomWriteTextures, 0, sizeof(m_RandomWriteTextures));
    std::memset(m_RandomWriteBuffers, 0, sizeof(m_RandomWriteBuffers));
    m_RandomWriteHighest = -1;
}
