// Pass application: program variants and their values handed to the device, fixed-function
// state objects built per state key and cached in the pass.
#include <atomic>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/shaders/GrabPass.h"
#include "engine/graphics/shaders/GraphicsHelper.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace
{
float ResolveStateFloat(const ShaderKit::FloatValue& v, const ShaderPropertySheet* material,
                        const ShaderPropertySheet* context)
{
    if (v.name == -1)
        return v.val;
    const PropertyValueRef ref = ResolveFloatProperty(material, context, v.name);
    return ref.value != nullptr ? *static_cast<const float*>(ref.value) : 0.0f;
}

// The device behind the pass application takes gathered values; remembered so the type test is
// not repeated for every pass. One record per thread, so the device and its answer are always
// read together, stamped with the device generation, so a device made again at a destroyed
// one's address is tested afresh.
struct RememberedThreadable
{
    uint32_t generation;
    GfxDevice* device;
    GfxThreadableDevice* threadable;
};
thread_local RememberedThreadable t_RememberedThreadable = {0, nullptr, nullptr};

[[gnu::always_inline]] inline GfxThreadableDevice* AsThreadable(GfxDevice* device)
{
    RememberedThreadable& remembered = t_RememberedThreadable;
    const uint32_t generation = GetGfxDeviceGeneration();
    if (remembered.generation == generation && remembered.device == device)
        return remembered.threadable;
    GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(device);
    remembered = RememberedThreadable{generation, device, threadable};
    return threadable;
}

// The programs with their gathered values; out of line so the common pass without values keeps
// a small frame.
[[gnu::noinline]] void SetProgramsWithValues(GfxThreadableDevice& threadable,
                                             ShaderSubProgram* const programs[ShaderKit::kStageSlotCount],
                                             const ShaderPropertySheet* material, const ShaderPropertySheet* context)
{
    size_t bytes = 0;
    for (int i = 0; i < ShaderKit::kStageSlotCount; ++i)
        if (programs[i] != nullptr && programs[i]->m_Parameters != nullptr)
            bytes += size_t(programs[i]->m_Parameters->GetValuesSize()) + 64;
    GpuProgram* gpu[ShaderKit::kStageSlotCount];
    const GpuProgramParameters* params[ShaderKit::kStageSlotCount];
    const uint8_t* data[ShaderKit::kStageSlotCount];
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    buffer.reserve(bytes);
    GraphicsHelper::PrepareStageParameters(buffer, gpu, params, data, programs, material, context);
    threadable.SetGpuProgramsForPass(gpu, params, data);
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int32_t StateInt(const ShaderKit::FloatValue& v, const ShaderPropertySheet* m, const ShaderPropertySheet* c,
                 int32_t lo, int32_t hi)
{
    return ClampInt(SaturateFloatToInt(ResolveStateFloat(v, m, c)), lo, hi);
}

bool IsDefaultStencilSet(const ShaderKit::StencilOpValues& s)
{
    return s.comp.name == -1 && s.pass.name == -1 && s.fail.name == -1 && s.zFail.name == -1 && s.comp.val == 8.0f &&
           s.pass.val == 0.0f && s.fail.val == 0.0f && s.zFail.val == 0.0f;
}

void WriteStencilFace(const ShaderKit::StencilOpValues& s, const ShaderPropertySheet* m, const ShaderPropertySheet* c,
                      uint8_t& comp, uint8_t& pass, uint8_t& fail, uint8_t& zfail, uint8_t& enabled)
{
    if (IsDefaultStencilSet(s))
        return;
    comp = uint8_t(StateInt(s.comp, m, c, 0, 8));
    pass = uint8_t(StateInt(s.pass, m, c, 0, 7));
    fail = uint8_t(StateInt(s.fail, m, c, 0, 7));
    zfail = uint8_t(StateInt(s.zFail, m, c, 0, 7));
    enabled = 1;
}
} // namespace

// Defined beside the pass application, which asks it every time, so it is inlined there.
GfxDevice* CurrentShaderDevice()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device : GetRealGfxDevice();
}

int32_t ComputeStateKey(const dynamic_array<int32_t>& ids, const ShaderPropertySheet* material,
                        const ShaderPropertySheet* context)
{
    if (ids.empty())
        return 0;
    uint32_t stackBits[499];
    dynamic_array<uint32_t> heapBits(kMemTempAlloc);
    uint32_t* bits = stackBits;
    if (ids.size() > 499)
    {
        heapBits.resize_uninitialized(ids.size());
        bits = heapBits.data();
    }
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const PropertyValueRef ref = ResolveFloatProperty(material, context, ids[i]);
        const float value = ref.value != nullptr ? *static_cast<const float*>(ref.value) : 0.0f;
        std::memcpy(&bits[i], &value, 4);
    }
    return int32_t(ComputeXXHash32(bits, ids.size() * 4, kXXHashStringSeed));
}

int32_t ComputePassParameterHash(ShaderKit::Pass& pass, const ShaderKeywordSet& keywords,
                                 const ShaderPropertySheet* material, const ShaderPassContext& context)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const ShaderKit::Pass* self = &pass;
    buffer.resize_uninitialized(sizeof(self) + sizeof(keywords));
    std::memcpy(buffer.data(), &self, sizeof(self));
    std::memcpy(buffer.data() + sizeof(self), &keywords, sizeof(keywords));
    for (ShaderKit::Program* program : pass.m_State.m_Programs)
    {
        if (program == nullptr)
            continue;
        int status = 0;
        ShaderSubProgram* variant = program->FindSubProgram(keywords, nullptr, status);
        if (variant != nullptr && variant->m_Parameters != nullptr)
        {
            bool missing = false;
            PrepareValues(*variant->m_Parameters, material, context.properties, buffer, nullptr, &missing);
        }
    }
    return int32_t(ComputeXXHash32(buffer.data(), buffer.size(), kXXHashStringSeed));
}

namespace ShaderKit
{
void ShaderState::BuildDescriptions(const ShaderPropertySheet* m, const ShaderPropertySheet* c, GfxBlendState& blend,
                                    GfxDepthState& depth, GfxRasterState& raster, GfxStencilState& stencil) const
{
    std::memset(&blend, 0, sizeof(blend));
    for (GfxBlendTargetState& t : blend.renderTarget)
    {
        t.writeMask = 15;
        t.srcBlend = 1;
        t.srcBlendAlpha = 1;
    }
    const int targets = m_SeparateBlend ? kStateTargetCount : 1;
    for (int i = 0; i < targets; ++i)
    {
        const BlendTargetValues& v = m_Blend[i];
        GfxBlendTargetState& t = blend.renderTarget[i];
        t.srcBlend = uint8_t(StateInt(v.srcBlend, m, c, 0, 10));
        t.dstBlend = uint8_t(StateInt(v.destBlend, m, c, 0, 10));
        t.srcBlendAlpha = uint8_t(StateInt(v.srcBlendAlpha, m, c, 0, 10));
        t.dstBlendAlpha = uint8_t(StateInt(v.destBlendAlpha, m, c, 0, 10));
        t.blendOp = uint8_t(StateInt(v.blendOp, m, c, 0, 35));
        t.blendOpAlpha = uint8_t(StateInt(v.blendOpAlpha, m, c, 0, 35));
        t.writeMask = uint8_t(StateInt(v.writeMask, m, c, 0, 15));
    }
    blend.flags = (m_SeparateBlend ? 1u : 0u) | (ResolveStateFloat(m_AlphaToMask, m, c) != 0.0f ? 2u : 0u);

    depth.depthWrite = ResolveStateFloat(m_ZWrite, m, c) != 0.0f ? 1 : 0;
    depth.depthFunc = int8_t(StateInt(m_ZTest, m, c, 0, 8));

    const int32_t cull = StateInt(m_Cull, m, c, 0, 2);
    raster.cullMode = cull;
    raster.depthBias = SaturateFloatToInt(ResolveStateFloat(m_OffsetUnits, m, c));
    raster.slopeScaledDepthBias = ResolveStateFloat(m_OffsetFactor, m, c);

    std::memset(&stencil, 0, sizeof(stencil));
    stencil.readMask = uint8_t(SaturateFloatToInt(ResolveStateFloat(m_StencilReadMask, m, c)) & 0xFF);
    stencil.writeMask = uint8_t(SaturateFloatToInt(ResolveStateFloat(m_StencilWriteMask, m, c)) & 0xFF);
    stencil.stencilFuncFront = 8;
    stencil.stencilFuncBack = 8;
    const StencilOpValues* front = &m_Stencil[1];
    const StencilOpValues* back = &m_Stencil[2];
    if (!IsDefaultStencilSet(m_Stencil[0]))
    {
        front = cull == 2 ? &m_Stencil[0] : (cull == 1 ? &m_Stencil[1] : &m_Stencil[0]);
        back = cull == 1 ? &m_Stencil[0] : (cull == 2 ? &m_Stencil[2] : &m_Stencil[0]);
    }
    WriteStencilFace(*front, m, c, stencil.stencilFuncFront, stencil.stencilPassOpFront, stencil.stencilFailOpFront,
                     stencil.stencilZFailOpFront, stencil.stencilEnable);
    WriteStencilFace(*back, m, c, stencil.stencilFuncBack, stencil.stencilPassOpBack, stencil.stencilFailOpBack,
                     stencil.stencilZFailOpBack, stencil.stencilEnable);
}

DeviceStateSet ShaderState::BuildStateSet(int32_t key, const ShaderPropertySheet* material,
                                          const ShaderPropertySheet* context) const
{
    DeviceStateSet set = {key, nullptr, nullptr, nullptr, nullptr};
    GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return set;
    GfxBlendState blend;
    GfxDepthState depth;
    GfxRasterState raster;
    GfxStencilState stencil;
    BuildDescriptions(material, context, blend, depth, raster, stencil);
    set.blend = device->CreateBlendState(blend);
    set.depth = device->CreateDepthState(depth);
    set.raster = device->CreateRasterState(raster);
    set.stencil = device->CreateStencilState(stencil);
    return set;
}

bool ShaderState::EnsureStateSet(int32_t stateKey, const ShaderPropertySheet* material,
                                 const ShaderPropertySheet* context)
{
    for (const DeviceStateSet& s : m_StateSets)
        if (s.key == stateKey)
            return false;
    m_StateSets.push_back(BuildStateSet(stateKey, material, context));
    return true;
}

int32_t ShaderState::Apply(int32_t stateKey, const ShaderPropertySheet* material, const ShaderPassContext& context,
                           Shader* owner, SubProgram* out[kStageSlotCount])
{
    return ApplyOn(CurrentShaderDevice(), stateKey, material, context, owner, out);
}

// The body of ApplyOn, inlined into Pass::ApplyPass too: a pass application is a few dozen
// instructions of its own, so a second call frame is a large share of it.
[[gnu::always_inline]] inline int32_t ShaderState::ApplyOnInline(GfxDevice* device, int32_t stateKey,
                                                                 const ShaderPropertySheet* material,
                                                                 const ShaderPassContext& context, Shader* owner,
                                                                 SubProgram* out[kStageSlotCount])
{
    SubProgram* programs[kStageSlotCount];
    // The remembered selection first, as SelectSubPrograms would ask it, without the call; a miss
    // (or compiler extensions) takes the full selection.
    if (PluginExtensions::HasShaderCompilerExtensions() || !m_Selection.Find(context.keywords, programs))
        SelectSubPrograms(owner, programs, context);
    if (out != nullptr)
        for (int i = 0; i < kStageSlotCount; ++i)
            out[i] = programs[i];
    if (device == nullptr)
        return programs[1] != nullptr ? programs[1]->m_VertexChannelMask : -1;

    if (GfxThreadableDevice* threadable = AsThreadable(device))
    {
        // One walk over the stages: the programs alone, and whether any values are to gather.
        GpuProgram* gpu[kStageSlotCount];
        const GpuProgramParameters* params[kStageSlotCount] = {};
        const uint8_t* data[kStageSlotCount] = {};
        bool anyParameters = false;
#pragma GCC unroll 6
        for (int i = 0; i < kStageSlotCount; ++i)
        {
            const SubProgram* p = programs[i];
            gpu[i] = nullptr;
            if (p != nullptr)
            {
                gpu[i] = p->GetGpuProgram();
                anyParameters |= p->m_Parameters != nullptr;
            }
        }
        if (!anyParameters)
            threadable->SetGpuProgramsForPass(gpu, params, data);
        else
            SetProgramsWithValues(*threadable, programs, material, context.properties);
    }
    else
    {
        // The recorder carries the built-in matrices with the pass; a real device still needs its
        // change bits to upload them at the next draw, so they are cleared only here.
        device->SetShadersMainThread(programs, material, context.properties);
        device->ClearMatrixChangeBits();
    }

    const int32_t result = programs[1] != nullptr ? programs[1]->m_VertexChannelMask : -1;

    // The cached set is used in place (no copy); only an undeclared read builds one.
    DeviceStateSet built;
    const DeviceStateSet* set;
    if (m_ReadsUndeclaredProperties || m_StateSets.empty())
    {
        built = BuildStateSet(stateKey, material, context.properties);
        set = &built;
    }
    else
    {
        set = &m_StateSets[0];
        for (const DeviceStateSet& s : m_StateSets)
            if (s.key == stateKey)
            {
                set = &s;
                break;
            }
    }
    device->SetBlendState(set->blend);
    device->SetDepthState(set->depth);
    device->SetRasterState(set->raster);
    int32_t reference = 0;
    if (m_StencilRef.name != -1)
        reference = SaturateFloatToInt(ResolveStateFloat(m_StencilRef, material, context.properties));
    else
        reference = SaturateFloatToInt(m_StencilRef.val);
    if (context.applyStencilState)
        device->SetStencilState(set->stencil, reference);
    else
        device->SetStencilRefWhenDisabled(reference);
    return result;
}

int32_t ShaderState::ApplyOn(GfxDevice* device, int32_t stateKey, const ShaderPropertySheet* material,
                             const ShaderPassContext& context, Shader* owner, SubProgram* out[kStageSlotCount])
{
    return ApplyOnInline(device, stateKey, material, context, owner, out);
}

int32_t Pass::ApplyPass(int32_t stateKey, const ShaderPropertySheet* material, const ShaderPassContext& context,
                        Shader* owner, int passIndex, GrabPassMap* grabMap, SubProgram* out[kStageSlotCount])
{
    (void)passIndex;
    GfxDevice* device = CurrentShaderDevice();
    if (device != nullptr)
        device->IncrementPassCounter();
    if (m_Kind == kPassNormal)
        return m_State.ApplyOnInline(device, stateKey, material, context, owner, out);
    if (m_Kind == kPassGrab)
    {
        if (grabMap != nullptr)
            GrabPass::ApplyPrepared(m_GrabName, context, grabMap);
        else
            GrabPass::ApplyImmediate(m_GrabName, context);
    }
    if (out != nullptr)
        for (int i = 0; i < kStageSlotCount; ++i)
            out[i] = nullptr;
    return -1;
}
} // namespace ShaderKit
