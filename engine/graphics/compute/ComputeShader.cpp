#include "engine/graphics/compute/ComputeShader.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/ComputeGLES.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace computeshader_detail
{
Object* ProduceComputeShader(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ComputeShader(label);
}

void RegisterAtStartUp(void*)
{
    RegisterComputeShaderClass();
}
RegisterRuntimeInitializeAndCleanup gComputeShaderRegistration(RegisterAtStartUp, nullptr);

bool IsOpenGLRenderer(int32_t renderer)
{
    return renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3 || renderer == kGfxRendererGLCore;
}

// Levels 1 to 4 are the OpenGL ES family, 5 to 12 the desktop one.
bool SameLevelFamily(int32_t a, int32_t b)
{
    const bool esA = a >= 1 && a <= 4, esB = b >= 1 && b <= 4;
    const bool deskA = a >= 5 && a <= 12, deskB = b >= 5 && b <= 12;
    return (esA && esB) || (deskA && deskB);
}

GfxDevice* Device()
{
    return GetGfxDevice();
}

// Bytes a parameter takes in its buffer. Stored shapes are outside data: 64-bit arithmetic,
// negative counts take nothing.
int64_t ParamByteSize(const ComputeShaderParam& p)
{
    // The copy is clamped to the buffer anyway: counts past the largest buffer change nothing.
    const int64_t limit = ComputeShader::kMaxConstantBufferSize;
    const int64_t columns = std::clamp<int64_t>(p.colCount, 0, limit);
    const int64_t elements = std::clamp<int64_t>(p.arraySize, 1, limit);
    if (p.rowCount >= 2)
        return 16 * columns * elements;
    if (p.arraySize <= 0)
        return 4 * columns;
    return 16 * elements;
}
} // namespace computeshader_detail

ComputeShader::ComputeShader(MemLabelId label) : NamedObject(label), m_Variants(label) {}

ComputeShader::~ComputeShader()
{
    FreeKernelStates();
}

const Type* ComputeShader::GetTypeRecord() const
{
    return &TypeStorage::ComputeShader;
}

const Type* ComputeShader::GetTypeStatic()
{
    return &TypeStorage::ComputeShader;
}

void ComputeShader::CleanupBeforeDestroy()
{
    DestroyRuntimeData();
    NamedObject::CleanupBeforeDestroy();
}

void ComputeShader::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    DestroyRuntimeData();
    FreeKernelStates();
    CreateKernels();
}

template <class TransferFunction>
void ComputeShader::TransferFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Variants, "variants");
    transfer.Align();
}

void ComputeShader::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ComputeShader::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ComputeShader::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ComputeShader::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ComputeShader::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
void ComputeShader::Transfer(PPtrRemapTransfer& transfer)
{
    // The variants hold no object references.
    NamedObject::Transfer(transfer);
}

ComputeShaderVariant& ComputeShader::GetCompatibleVariant(int32_t renderer, int32_t level)
{
    namespace d = computeshader_detail;
    bool fallback = false;
    if (renderer == kRunningDeviceRenderer)
    {
        GfxDevice* device = d::Device();
        renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNone;
        if (d::IsOpenGLRenderer(renderer))
        {
            level = GetGraphicsCaps().glLevel;
            fallback = true;
        }
    }
    if (d::IsOpenGLRenderer(renderer))
    {
        for (ComputeShaderVariant& v : m_Variants)
            if (v.targetRenderer == renderer && v.targetLevel == level)
                return v;
        if (fallback)
        {
            ComputeShaderVariant* best = nullptr;
            for (ComputeShaderVariant& v : m_Variants)
                if (v.targetRenderer == renderer && v.targetLevel < level && d::SameLevelFamily(v.targetLevel, level) &&
                    (best == nullptr || v.targetLevel > best->targetLevel))
                    best = &v;
            if (best != nullptr)
                return *best;
        }
    }
    else
    {
        for (ComputeShaderVariant& v : m_Variants)
            if (v.targetRenderer == renderer)
                return v;
    }
    ComputeShaderVariant& added = m_Variants.emplace_back();
    added.targetRenderer = renderer;
    added.targetLevel = level;
    return added;
}

int32_t ComputeShader::FindKernel(int32_t name) const
{
    for (int32_t i = 0; i < m_KernelCount; ++i)
        if (m_Kernels[i].name == name)
            return i;
    return -1;
}

const ComputeKernelState* ComputeShader::GetKernelState(int32_t kernel) const
{
    return kernel >= 0 && kernel < m_KernelCount ? &m_Kernels[kernel] : nullptr;
}

void ComputeShader::FreeKernelStates()
{
    for (int32_t i = 0; i < m_KernelCount; ++i)
    {
        if (m_Kernels[i].resolve != nullptr)
            QUARN_DELETE(m_Kernels[i].resolve, kMemShader);
        if (m_Kernels[i].uniforms != nullptr)
        {
            ComputeUniformListGLES* uniforms = static_cast<ComputeUniformListGLES*>(m_Kernels[i].uniforms);
            QUARN_DELETE(uniforms, kMemShader);
        }
    }
    if (m_Kernels != nullptr)
        QUARN_FREE(kMemShader, m_Kernels);
    m_Kernels = nullptr;
    m_KernelCount = 0;
    if (m_CBData != nullptr)
        QUARN_FREE(kMemShader, m_CBData);
    m_CBData = nullptr;
    m_CBDataSize = 0;
    m_CBCount = 0;
    m_DirtyMask = 0;
    if (m_DeviceConstantBuffers != nullptr)
    {
        ComputeConstantBufferListGLES* lists = static_cast<ComputeConstantBufferListGLES*>(m_DeviceConstantBuffers);
        QUARN_DELETE(lists, kMemShader);
    }
    m_DeviceConstantBuffers = nullptr;
}

void ComputeShader::CreateKernels()
{
    namespace d = computeshader_detail;
    FreeKernelStates();
    GfxDevice* device = d::Device();
    ComputeShaderVariant& variant = GetCompatibleVariant(kRunningDeviceRenderer, 0);
    const bool openGL = device != nullptr && d::IsOpenGLRenderer(device->GetRenderer());
    // Parameters reach OpenGL programs through each kernel's own parameter list.
    if (openGL)
        variant.constantBuffers.clear();
    // More constant buffers than the shader holds: every kernel stays invalid.
    bool tooManyBuffers = variant.constantBuffers.size() > size_t(kMaxConstantBuffers);
    if (tooManyBuffers)
        ErrorStringObject(Format("Compute shader %s has %d constant buffers; at most %d are supported",
                                 GetName(), int(variant.constantBuffers.size()), kMaxConstantBuffers)
                              .c_str(),
                          GetInstanceID());
    // Stored sizes are outside data: a buffer larger than any device's constant buffer is refused
    // the same way, before its memory is taken.
    for (size_t i = 0; !tooManyBuffers && i < variant.constantBuffers.size(); ++i)
    {
        const ComputeShaderCB& cb = variant.constantBuffers[i];
        if (cb.byteSize >= 0 && cb.byteSize <= kMaxConstantBufferSize)
            continue;
        ErrorStringObject(Format("Compute shader %s constant buffer %s has an invalid size %d", GetName(),
                                 FastPropertyName::GetName(cb.name), int(cb.byteSize))
                              .c_str(),
                          GetInstanceID());
        tooManyBuffers = true;
    }
    m_KernelCount = int32_t(variant.kernels.size());
    if (m_KernelCount == 0)
        return;
    m_Kernels = static_cast<ComputeKernelState*>(
        QUARN_MALLOC(kMemShader, sizeof(ComputeKernelState) * size_t(m_KernelCount)));
    std::memset(static_cast<void*>(m_Kernels), 0, sizeof(ComputeKernelState) * size_t(m_KernelCount));
    if (openGL)
        m_DeviceConstantBuffers = QUARN_NEW(ComputeConstantBufferListGLES, kMemShader)(kMemShader);

    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        ComputeShaderKernel& kernel = variant.kernels[size_t(k)];
        ComputeKernelState& state = m_Kernels[k];
        state.name = kernel.name;
        for (int i = 0; i < kMaxConstantBuffers; ++i)
            state.cbBindPoints[i] = -1;
        const size_t limit = size_t(ComputeKernelState::kMaxEntries);
        if (tooManyBuffers)
            continue;
        if (kernel.textures.size() > limit || kernel.builtinSamplers.size() > limit || kernel.inBuffers.size() > limit ||
            kernel.outBuffers.size() > limit || kernel.cbs.size() > limit)
        {
            // More resources of a kind than a kernel state holds: the kernel stays invalid.
            ErrorStringObject(Format("Compute shader %s kernel %s declares more than %d resources of a kind; the "
                                     "kernel is invalid",
                                     GetName(), FastPropertyName::GetName(kernel.name), ComputeKernelState::kMaxEntries)
                                  .c_str(),
                              GetInstanceID());
            continue;
        }
        if (device == nullptr)
            continue;
        state.program = device->CreateComputeProgram(kernel.code.data(), kernel.code.size());
        if (state.program.IsValid())
            device->SetComputeProgramName(
                state.program,
                Format("%s.%s", GetName(), FastPropertyName::GetName(kernel.name)).c_str());

        // The device's record of the kernel, seeded with the stored lists.
        ComputeKernelDescription* desc = QUARN_NEW(ComputeKernelDescription, kMemShader)();
        state.resolve = desc;
        for (int i = 0; i < 3; ++i)
            desc->threadGroupSize[i] = int32_t(kernel.threadGroupSize[i]);
        for (const ComputeShaderResource& r : kernel.textures)
            desc->textures.push_back({r.name, r.bindPoint, r.bindPoint, -1});
        for (const ComputeShaderResource& r : kernel.inBuffers)
        {
            desc->buffers.push_back({r.name, r.bindPoint, uint32_t(r.bindPoint)});
            desc->bufferCounters.push_back(r.counter);
        }
        for (const ComputeShaderResource& r : kernel.outBuffers)
            desc->images.push_back({r.name, r.bindPoint, r.bindPoint});
        void* uniforms = nullptr;
        if (openGL)
            uniforms = state.uniforms = QUARN_NEW(ComputeUniformListGLES, kMemShader)(kMemShader);
        if (state.program.IsValid())
            device->ResolveComputeProgramResources(state.program, *desc, m_DeviceConstantBuffers, uniforms,
                                                   variant.resourcesResolved);

        for (const ComputeShaderResource& cb : kernel.cbs)
            for (size_t i = 0; i < variant.constantBuffers.size(); ++i)
                if (variant.constantBuffers[i].name == cb.name)
                {
                    state.cbBindPoints[i] = cb.bindPoint;
                    break;
                }

        // The resolved lists, cut to the state's capacity (a device may report more).
        state.textureCount = int32_t(std::min(desc->textures.size(), limit));
        for (int32_t i = 0; i < state.textureCount; ++i)
        {
            state.textureNames[i] = desc->textures[size_t(i)].nameId;
            const int32_t sampler = desc->textures[size_t(i)].samplerBinding;
            state.textureBindPoints[i] =
                (desc->textures[size_t(i)].binding & 0xFFFF) | (sampler < 0 ? int32_t(0xFFFF0000u) : sampler << 16);
            state.textureIDs[i] = 0;
            state.textureDimensions[i] = 2;
        }
        state.samplerCount = int32_t(kernel.builtinSamplers.size());
        for (int32_t i = 0; i < state.samplerCount; ++i)
            state.samplers[i] = (uint32_t(kernel.builtinSamplers[size_t(i)].bindPoint) & 0xFFFFu) |
                                (kernel.builtinSamplers[size_t(i)].sampler << 16);
        state.inBufferCount = int32_t(std::min(desc->buffers.size(), limit));
        for (int32_t i = 0; i < state.inBufferCount; ++i)
        {
            state.inBufferNames[i] = desc->buffers[size_t(i)].nameId;
            state.inBufferBindPoints[i] = int32_t(desc->buffers[size_t(i)].bindingWord);
            state.inBufferCounters[i] = size_t(i) < desc->bufferCounters.size() ? desc->bufferCounters[size_t(i)]
                                                                                 : ComputeBufferCounter{-1, 0};
            state.inBuffers[i] = 0;
        }
        state.outCount = int32_t(std::min(desc->images.size(), limit));
        for (int32_t i = 0; i < state.outCount; ++i)
        {
            state.outNames[i] = desc->images[size_t(i)].nameId;
            state.outBindPoints[i] = uint32_t(desc->images[size_t(i)].binding) & 0x7FFFFFFFu;
            const ComputeShaderResource* stored = size_t(i) < kernel.outBuffers.size() ? &kernel.outBuffers[size_t(i)]
                                                                                       : nullptr;
            state.outCounters[i] = stored != nullptr ? stored->counter : ComputeBufferCounter{-1, 0};
            state.outBuffers[i] = 0;
            state.outTextureIDs[i] = 0;
            state.outTextureDimensions[i] = 2;
        }
    }

    // Constant buffers one after another in one zero-filled block.
    m_CBCount = tooManyBuffers ? 0 : int32_t(variant.constantBuffers.size());
    int64_t total = 0;
    for (int32_t i = 0; i < m_CBCount; ++i)
    {
        m_CBOffsets[i] = int32_t(total);
        m_CBSizes[i] = uint32_t(std::max(variant.constantBuffers[size_t(i)].byteSize, 0));
        total += m_CBSizes[i];
    }
    m_CBDataSize = int32_t(std::min<int64_t>(total, INT32_MAX));
    if (m_CBDataSize > 0)
    {
        m_CBData = static_cast<uint8_t*>(QUARN_MALLOC(kMemShader, size_t(m_CBDataSize)));
        std::memset(m_CBData, 0, size_t(m_CBDataSize));
    }
    if (device != nullptr && m_CBCount > 0)
        device->CreateComputeConstantBuffers(m_CBCount, m_CBSizes, m_CBHandles);
}

void ComputeShader::DestroyRuntimeData()
{
    GfxDevice* device = computeshader_detail::Device();
    for (int32_t i = 0; i < m_KernelCount; ++i)
    {
        if (device != nullptr && m_Kernels[i].program.IsValid())
            device->DestroyComputeProgram(m_Kernels[i].program);
        m_Kernels[i].program = ComputeProgramHandle();
        if (m_Kernels[i].resolve != nullptr)
            *m_Kernels[i].resolve = ComputeKernelDescription();
    }
    if (device != nullptr && m_CBCount > 0)
        device->DestroyComputeConstantBuffers(m_CBCount, m_CBHandles);
}

bool ComputeShader::SetValueParam(int32_t name, int32_t byteCount, const void* data)
{
    namespace d = computeshader_detail;
    if (data == nullptr || byteCount < 0)
        byteCount = 0;
    ComputeShaderVariant& variant = GetCompatibleVariant(kRunningDeviceRenderer, 0);
    const int32_t buffers = std::min<int32_t>(int32_t(variant.constantBuffers.size()), m_CBCount);
    for (int32_t b = 0; b < buffers; ++b)
    {
        const ComputeShaderCB& cb = variant.constantBuffers[size_t(b)];
        for (const ComputeShaderParam& p : cb.params)
        {
            if (p.name != name)
                continue;
            // Stored offsets and sizes are outside data: the copy stays inside the buffer.
            int64_t size = std::min<int64_t>(d::ParamByteSize(p), byteCount);
            const int64_t room = int64_t(m_CBSizes[b]) - int64_t(p.offset);
            if (p.offset < 0 || room <= 0)
                size = 0;
            else
                size = std::min(size, room);
            if (size > 0)
                std::memcpy(m_CBData + m_CBOffsets[b] + p.offset, data, size_t(size));
            m_DirtyMask |= 1u << b;
            return true;
        }
    }
    GfxDevice* device = d::Device();
    if (device == nullptr)
        return true;
    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        const ComputeKernelState& state = m_Kernels[k];
        if (state.uniforms == nullptr || !state.program.IsValid())
            continue;
        for (const ComputeUniformGLES& u : *static_cast<ComputeUniformListGLES*>(state.uniforms))
            if (u.nameId == name)
            {
                device->SetComputeUniform(state.program, &u, size_t(byteCount), data);
                break;
            }
    }
    return true;
}

bool ComputeShader::SetTextureParam(int32_t kernel, int32_t name, TextureID textureID, int32_t dimension)
{
    if (kernel < 0 || kernel >= m_KernelCount)
        return false;
    ComputeKernelState& state = m_Kernels[kernel];
    for (int32_t i = 0; i < state.textureCount; ++i)
        if (state.textureNames[i] == name)
        {
            state.textureIDs[i] = textureID;
            state.textureDimensions[i] = dimension;
        }
    for (int32_t i = 0; i < state.outCount; ++i)
        if (state.outNames[i] == name)
        {
            state.outTextureIDs[i] = textureID;
            state.outTextureDimensions[i] = dimension;
            state.outBindPoints[i] |= 0x80000000u;
            break;
        }
    return true;
}

bool ComputeShader::SetBufferParam(int32_t kernel, int32_t name, ComputeBufferID buffer)
{
    if (kernel < 0 || kernel >= m_KernelCount)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(), "Kernel index (%i) out of range",
                            kernel);
        return false;
    }
    ComputeKernelState& state = m_Kernels[kernel];
    for (int32_t i = 0; i < state.inBufferCount; ++i)
        if (state.inBufferNames[i] == name)
        {
            state.inBuffers[i] = buffer;
            break;
        }
    for (int32_t i = 0; i < state.outCount; ++i)
        if (state.outNames[i] == name)
        {
            state.outBuffers[i] = buffer;
            state.outBindPoints[i] &= 0x7FFFFFFFu;
            break;
        }
    return true;
}

bool ComputeShader::PrepareDispatch(int32_t kernel)
{
    if ((GetGraphicsCaps().shaderCaps & kShaderCapsCompute) == 0)
    {
        ErrorStringObject("Platform does not support compute shaders", GetInstanceID());
        return false;
    }
    if (kernel < 0 || kernel >= m_KernelCount)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(), "Kernel index (%i) out of range",
                            kernel);
        return false;
    }
    ComputeKernelState& state = m_Kernels[kernel];
    GfxDevice* device = computeshader_detail::Device();
    if (!state.program.IsValid() || device == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(), "Kernel at index (%i) is invalid",
                            kernel);
        return false;
    }
    device->SetComputeProgram(state.program);
    if (m_CBCount > 0)
        device->UpdateComputeConstantBuffers(m_CBCount, m_CBHandles, m_DirtyMask, m_CBData, m_CBSizes,
                                             reinterpret_cast<const uint32_t*>(m_CBOffsets), state.cbBindPoints);
    ComputeTextureBindingGLES textures[ComputeKernelState::kMaxEntries];
    for (int32_t i = 0; i < state.textureCount; ++i)
        textures[i] = {state.textureIDs[i], uint32_t(state.textureBindPoints[i])};
    ComputeBufferBindingGLES buffers[ComputeKernelState::kMaxEntries];
    ComputeBufferCounter counters[2 * ComputeKernelState::kMaxEntries];
    for (int32_t i = 0; i < state.inBufferCount; ++i)
    {
        buffers[i] = {state.inBuffers[i], uint32_t(state.inBufferBindPoints[i])};
        counters[i] = state.inBufferCounters[i];
    }
    ComputeRandomWriteBindingGLES outputs[ComputeKernelState::kMaxEntries];
    for (int32_t i = 0; i < state.outCount; ++i)
    {
        outputs[i] = {state.outBuffers[i], state.outTextureIDs[i], state.outBindPoints[i]};
        counters[state.inBufferCount + i] = state.outCounters[i];
    }
    device->UpdateComputeResources(state.textureCount, textures, state.samplerCount, state.samplers,
                                   state.inBufferCount, buffers, state.outCount, outputs, counters);
    return true;
}

bool ComputeShader::DispatchComputeShader(int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    if (!PrepareDispatch(kernel))
        return false;
    ComputeKernelState& state = m_Kernels[kernel];
    GfxDevice& device = *computeshader_detail::Device();
    device.BeforeComputeDispatch(GetInstanceID(), state.resolve, x, y, z);
    device.DispatchComputeProgram(state.program, x, y, z);
    for (int32_t i = 0; i < m_CBCount; ++i)
        if (state.cbBindPoints[i] >= 0)
            m_DirtyMask &= ~(1u << i);
    return true;
}

bool ComputeShader::DispatchComputeShaderIndirect(int32_t kernel, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    if (!PrepareDispatch(kernel))
        return false;
    ComputeKernelState& state = m_Kernels[kernel];
    GfxDevice& device = *computeshader_detail::Device();
    device.BeforeComputeDispatch(GetInstanceID(), state.resolve, 0, 0, 0);
    device.DispatchComputeProgramIndirect(state.program, argsBuffer, argsOffset);
    for (int32_t i = 0; i < m_CBCount; ++i)
        if (state.cbBindPoints[i] >= 0)
            m_DirtyMask &= ~(1u << i);
    return true;
}

void RegisterComputeShaderClass()
{
    ClassImplementation impl;
    impl.factory = computeshader_detail::ProduceComputeShader;
    impl.size = int32_t(sizeof(ComputeShader));
    SetClassImplementation(TypeStorage::ComputeShader, impl);
}
