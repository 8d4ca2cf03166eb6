#include "engine/graphics/device/threaded/ThreadedDisplayList.h"
#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

const uint32_t kDisplayListPatchElementSize[kDisplayListPatchKindCount] = {4, 16, 64, 12, 4};

namespace threadeddisplaylist_detail
{
static_assert(sizeof(GfxTextureParam) == 12, "texture bindings travel as 12 bytes");
static_assert(kShaderStageCount == 6, "six stage-active bytes");

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The built-in value table a built-in name points at, with the bytes from its index to the
// table's end (an element count larger than the built-in must not read past the table).
const uint8_t* BuiltinValue(const GfxDeviceState& state, uint32_t name, size_t& bytes)
{
    const uint32_t index = name & kShaderPropBuiltinIndexMask;
    switch (name & kShaderPropBuiltinMask)
    {
    case kShaderPropBuiltinVectorMask:
        if (index >= uint32_t(kBuiltinVectorParamCount))
            return nullptr;
        bytes = size_t(kBuiltinVectorParamCount - index) * sizeof(state.builtinVectors[0]);
        return reinterpret_cast<const uint8_t*>(state.builtinVectors[index]);
    case kShaderPropBuiltinMatrixMask:
        if (index >= uint32_t(kBuiltinMatrixParamCount))
            return nullptr;
        bytes = size_t(kBuiltinMatrixParamCount - index) * sizeof(state.builtinMatrices[0]);
        return reinterpret_cast<const uint8_t*>(&state.builtinMatrices[index]);
    default:
        if (index >= uint32_t(kBuiltinTextureParamCount))
            return nullptr;
        bytes = sizeof(state.builtinTextures[0]);
        return reinterpret_cast<const uint8_t*>(state.builtinTextures[index]);
    }
}

const ShaderPropertyKind kSheetKinds[3] = {kShaderPropFloat, kShaderPropVector, kShaderPropMatrix};

// Floats, vectors, matrices: returns how many elements were set.
uint32_t ResolveValues(const GfxDisplayListPatch& patch, int kind, const GfxDeviceState& builtins,
                       const ShaderPropertySheet* sheet, uint8_t* out)
{
    const uint32_t size = kDisplayListPatchElementSize[kind];
    const uint32_t count = patch.elementCount;
    if (IsBuiltinPropertyId(patch.name))
    {
        size_t available = 0;
        const uint8_t* value = BuiltinValue(builtins, uint32_t(patch.name), available);
        if (value == nullptr || (uint32_t(patch.name) & kShaderPropBuiltinMask) == kShaderPropBuiltinTextureMask)
            return 0;
        const size_t bytes = std::min(available, size_t(size) * count);
        std::memcpy(out, value, bytes);
        return uint32_t(bytes / size);
    }
    if (sheet == nullptr)
        return 0;
    size_t offset;
    uint32_t arraySize;
    if (patch.cachedOffset < 0)
    {
        const int32_t index = sheet->FindPropertyIndex(patch.name, kSheetKinds[kind]);
        if (index < 0)
            return 0;
        const uint32_t d = sheet->GetDescriptor(index);
        offset = d & kShaderPropOffsetMask;
        arraySize = (d >> kShaderPropArraySizeShift) & kShaderPropArraySizeMask;
    }
    else
    {
        offset = size_t(patch.cachedOffset);
        arraySize = patch.cachedArraySize;
    }
    uint32_t n = std::min(std::max(arraySize, 1u), count);
    // A cached offset from another sheet's layout must not read past this sheet's values.
    const size_t end = sheet->GetValueByteSize();
    if (offset > end)
        return 0;
    n = std::min<uint32_t>(n, uint32_t((end - offset) / size));
    if (n != 0)
        std::memcpy(out, sheet->GetValueData() + offset, size_t(n) * size);
    return n;
}
} // namespace threadeddisplaylist_detail

void ResolveDisplayListPatch(const GfxDisplayListPatch& patch, int kind, const GfxDeviceState& builtins,
                             const ShaderPropertySheet* sheet, uint8_t* out)
{
    namespace d = threadeddisplaylist_detail;
    if (kind == kDisplayListPatchTexture)
    {
        GfxTextureParam binding = {0, 0, 0};
        if (IsBuiltinPropertyId(patch.name))
        {
            size_t bytes = 0;
            const uint8_t* value =
                d::BuiltinValue(builtins, uint32_t(patch.name) | kShaderPropBuiltinTextureMask, bytes);
            if (value != nullptr)
                MakeTextureBinding(value, patch.textureParamA, patch.textureParamB, &binding);
        }
        else if (patch.cachedOffset >= 0 && sheet != nullptr &&
                 size_t(patch.cachedOffset) + sizeof(TexEnv) <= sheet->GetValueByteSize())
            MakeTextureBinding(sheet->GetTexEnvAt(patch.cachedOffset), patch.textureParamA, patch.textureParamB,
                               &binding);
        std::memcpy(out, &binding, sizeof(binding));
        return;
    }
    if (kind == kDisplayListPatchBuffer)
    {
        uint32_t value = 0;
        if (sheet != nullptr)
        {
            const int32_t offset = patch.cachedOffset >= 0 ? patch.cachedOffset : sheet->FindBuffer(patch.name);
            if (offset >= 0 && size_t(offset) + 4 <= sheet->GetValueByteSize())
                std::memcpy(&value, sheet->GetValueData() + offset, 4);
        }
        std::memcpy(out, &value, 4);
        return;
    }
    const uint32_t size = kDisplayListPatchElementSize[kind];
    const uint32_t set = d::ResolveValues(patch, kind, builtins, sheet, out);
    for (uint32_t i = set; i < patch.elementCount; ++i)
    {
        uint8_t* element = out + size_t(i) * size;
        if (kind == kDisplayListPatchMatrix)
            std::memcpy(element, d::kIdentity, size);
        else
            std::memset(element, 0, size);
    }
}

// --- Patch arrays -------------------------------------------------------------------------------

GfxDisplayListPatches::GfxDisplayListPatches() : totals{0, 0, 0, 0, 0}
{
    for (dynamic_array<GfxDisplayListPatch>& list : patches)
        list.set_memory_label(kMemGfxDevice);
}

void GfxDisplayListPatches::Clear()
{
    for (int k = 0; k < kDisplayListPatchKindCount; ++k)
    {
        patches[k].clear();
        totals[k] = 0;
    }
}

uint32_t GfxDisplayListPatches::GetBlockSize(int kind) const
{
    return uint32_t(totals[kind]) * kDisplayListPatchElementSize[kind];
}

void GfxDisplayListPatches::AppendProgramPatches(const GpuProgramPatchLists& stagePatches, uint64_t base)
{
    for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
    {
        for (const GpuProgramPatch& p : stagePatches.patches[kind])
        {
            GfxDisplayListPatch q;
            std::memset(&q, 0, sizeof(q));
            q.offset = base + p.blobOffset;
            q.name = p.nameId;
            q.cachedOffset = -1;
            q.elementCount = kind <= kDisplayListPatchMatrix ? p.arraySize : 1;
            if (kind == kDisplayListPatchTexture)
            {
                q.textureParamA = p.unit;
                q.textureParamB = int16_t(p.sampler);
            }
            // Values the second sheet held keep their place in it; built-ins and values found
            // nowhere are looked up again at call time.
            if (p.sourceKind == kPropertySourceSecondSheet)
            {
                q.cachedOffset = p.sourceIndex;
                q.cachedArraySize = kind <= kDisplayListPatchMatrix ? p.availableCount : 1;
            }
            patches[kind].push_back(q);
            totals[kind] += q.elementCount;
        }
    }
}

// --- The list -----------------------------------------------------------------------------------

ThreadedDisplayList::ThreadedDisplayList(GfxDeviceClient& recorder, const void* data, uint32_t size,
                                         GfxRecordingContext& context)
    : GfxDisplayList(kMemGfxDevice), m_Recorder(&recorder), m_Data(kMemGfxDevice), m_CalledLists(kMemGfxDevice),
      m_ShadersSet(context.shadersSet), m_StageActive{0, 0, 0, 0, 0, 0}, m_StencilRef(context.stencilRefWhenDisabled)
{
    m_Data.resize_uninitialized(size);
    if (size != 0 && data != nullptr)
        std::memcpy(m_Data.data(), data, size);
    for (int k = 0; k < kDisplayListPatchKindCount; ++k)
    {
        m_Patches.patches[k] = context.patches.patches[k];
        m_Patches.totals[k] = context.patches.totals[k];
    }
    m_CalledLists.swap(context.calledLists);
    std::memcpy(m_StageActive, context.stageActive, sizeof(m_StageActive));
}

ThreadedDisplayList::~ThreadedDisplayList()
{
    for (ThreadedDisplayList* called : m_CalledLists)
        called->Release();
}

void ThreadedDisplayList::Call(const ShaderPropertySheet* sheet)
{
    m_Recorder->CallDisplayList(*this, sheet);
}

void ThreadedDisplayList::PatchInPlace(const GfxDeviceState& builtins, const ShaderPropertySheet* sheet)
{
    for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
    {
        const uint32_t size = kDisplayListPatchElementSize[kind];
        for (const GfxDisplayListPatch& p : m_Patches.patches[kind])
        {
            const size_t bytes = size_t(size) * p.elementCount;
            if (p.offset > m_Data.size() || bytes > m_Data.size() - size_t(p.offset))
                continue;
            ResolveDisplayListPatch(p, kind, builtins, sheet, m_Data.data() + p.offset);
        }
    }
}

void ThreadedDisplayList::ApplyPatchBlock(int kind, const uint8_t* block)
{
    if (block == nullptr)
        return;
    const uint32_t size = kDisplayListPatchElementSize[kind];
    size_t at = 0;
    for (const GfxDisplayListPatch& p : m_Patches.patches[kind])
    {
        const size_t bytes = size_t(size) * p.elementCount;
        if (p.offset <= m_Data.size() && bytes <= m_Data.size() - size_t(p.offset))
            std::memcpy(m_Data.data() + p.offset, block + at, bytes);
        at += bytes;
    }
}
