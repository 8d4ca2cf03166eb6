#include "engine/graphics/renderer/DrawBatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/Shader.h"

namespace drawbatcher_detail
{
ProbeLookupHooks g_ProbeHooks;

enum PassFlagBits : uint32_t
{
    kPassValid = 1u << 0,
    kPassBatchingDisabled = 1u << 1,
    kPassDisableBatchingShift = 2,
};
enum StateBits : uint8_t
{
    kStateInstanceable = 1u << 0,
    kStateFlagsShift = 2, // bits 2-3: object flag bits 1-2 of the pass set-up
    kStateLayoutCompatible = 1u << 4,
};

int BuiltinVector(const char* name)
{
    int index = -1;
    FindBuiltinVector(name, &index);
    return index;
}

void WriteBuiltinVector(GfxDevice& device, const char* name, const Vector4f& v)
{
    const int index = BuiltinVector(name);
    if (index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinVectors[index][0] = v.x;
    state.builtinVectors[index][1] = v.y;
    state.builtinVectors[index][2] = v.z;
    state.builtinVectors[index][3] = v.w;
    state.builtinParamsDirty = true;
}

int Sign(float v)
{
    return v < 0.0f ? -1 : (v > 0.0f ? 1 : 0);
}

// The seven light-probe vectors from 27 coefficients stored per colour channel (9 each).
void PackProbeVectors(const float sh[27], Vector4f out[7])
{
    for (int c = 0; c < 3; ++c)
    {
        const float* s = sh + c * 9;
        out[c] = Vector4f(s[3], s[1], s[2], s[0] - s[6]);
        out[3 + c] = Vector4f(s[4], s[5], s[6] * 3.0f, s[7]);
    }
    out[6] = Vector4f(sh[8], sh[17], sh[26], 1.0f);
}
const char* const kProbeVectorNames[7] = {"quarn_SHAr", "quarn_SHAg", "quarn_SHAb", "quarn_SHBr",
                                          "quarn_SHBg", "quarn_SHBb", "quarn_SHC"};

void AddProbeCoefficients(const LightingSnapshot& s, int32_t probe, float weight, float out[27])
{
    if (probe < 0)
        return;
    if (s.bakedCoefficients != nullptr && uint32_t(probe) < s.probeCount)
        for (int k = 0; k < 27; ++k)
            out[k] += weight * s.bakedCoefficients[size_t(probe) * 27 + size_t(k)];
    if (s.realtimeCoefficients != nullptr && uint32_t(probe) < s.probeCount)
        for (int k = 0; k < 27; ++k)
            out[k] += weight * s.realtimeGIScale * s.realtimeCoefficients[size_t(probe) * 27 + size_t(k)];
}

void Corners(const LightingSnapshot& s, const LightProbeSample& sample, int32_t corners[4])
{
    corners[0] = corners[1] = corners[2] = corners[3] = -1;
    if (sample.tetrahedronIndex >= 0 && g_ProbeHooks.tetrahedronCorners != nullptr)
        g_ProbeHooks.tetrahedronCorners(s.probeData, sample.tetrahedronIndex, corners);
}
} // namespace drawbatcher_detail

ProbeLookupHooks& GetProbeLookupHooks()
{
    return drawbatcher_detail::g_ProbeHooks;
}

uint32_t DrawKeyChanged(const DrawKey& key, const DrawKey& previous)
{
    if (key.material != previous.material)
        return 3;
    if (key.pass != previous.pass)
        return 4;
    if (key.state != previous.state)
    {
        const uint32_t diff = key.state ^ previous.state;
        if (diff & kDrawKeyMirrored)
            return 5;
        if (diff & kDrawKeyShadowed)
            return 6;
        return 1;
    }
    if (key.lightmapIndices != previous.lightmapIndices)
        return 14;
    if (key.stencilOrLights != previous.stencilOrLights)
        return ((key.stencilOrLights ^ previous.stencilOrLights) & 0xFu) != 0 ? 8 : 1;
    return 0;
}

DrawBatcher::DrawBatcher(GlobalShaderState* passContext, GfxDevice& device, const RenderNode* nodes, bool dynamicBatching,
                         bool instancingRequested, bool threaded)
    : m_PassContext(passContext), m_Device(device), m_Nodes(nodes),
      m_ObjectProperties(QUARN_NEW(DynamicPropertySheet, kMemTempAlloc)(&device)), m_ObjectPropertiesPending(false),
      m_Items(kMemTempAlloc), m_DynamicBatching(dynamicBatching), m_InstancingOption(instancingRequested),
      m_Threaded(threaded), m_DrawSingle(nullptr), m_DrawBatch(nullptr), m_BatchMode(0), m_BatchKey(0), m_Pass(-1),
      m_PassFlags(0), m_ChannelMask(0), m_Instanced(false), m_Layout(nullptr), m_BaseSheet(nullptr), m_ContentHash(0), m_LayoutHash(0),
      m_State(drawbatcher_detail::kStateLayoutCompatible), m_BatchSubmits(0), m_SingleSubmits(0)
{
    m_Items.reserve(128);
    for (const ShaderSubProgram*& p : m_LayoutPrograms)
        p = nullptr;
}

DrawBatcher::~DrawBatcher()
{
    Flush(0);
    m_ObjectProperties->Release();
}

void DrawBatcher::SetupPass(GlobalShaderState& state, const SharedMaterialData& data, Shader* shader,
                            ShaderKit::Pass& pass, int passIndex, uint32_t objectFlags, bool batchingDisabled)
{
    // Pending items were set up for the previous pass: they are drawn before this pass's
    // program and states replace it on the device.
    Flush(0);
    DrawBatcherPassInfo info;
    info.materialInstancing = (data.flags & kSharedMaterialInstancing) != 0;
    info.passSupportsInstancing = pass.m_HasInstancingVariant;
    info.baseSheet = &data.properties;
    const bool instanceable = m_InstancingOption && info.materialInstancing && info.passSupportsInstancing;
    const bool instancingOn = instanceable && (objectFlags & 2u) != 0;
    // The keywords choose the pass's variant, so they are set before the pass is applied.
    SetInstancingKeywords(&state, instancingOn, objectFlags);
    if (m_PassContext != &state)
        SetInstancingKeywords(m_PassContext, instancingOn, objectFlags);
    ShaderSubProgram* programs[kShaderStageCount] = {};
    info.channelMask = SharedMaterialData::ApplyPass(data, state, shader, pass, passIndex, programs);
    const ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    info.disableBatchingMode = runtime != nullptr ? runtime->m_DisableBatching : 0;
    if (info.channelMask >= 0 && instancingOn)
    {
        // The instanced layout of the applied variants; kept while the same variants are applied.
        bool same = true;
        for (int i = 0; i < kShaderStageCount; ++i)
            same = same && programs[i] == m_LayoutPrograms[i];
        if (!same)
        {
            const GpuProgramParameters* parameters[6] = {};
            for (int i = 0; i < kShaderStageCount && i < 6; ++i)
            {
                m_LayoutPrograms[i] = programs[i];
                parameters[i] = programs[i] != nullptr ? programs[i]->m_Parameters : nullptr;
            }
            BuildInstancingLayout(m_OwnLayout, parameters);
            m_Layout = nullptr; // a new layout: what was cached against the old one is forgotten
        }
        info.layout = &m_OwnLayout;
    }
    SetupPassApplied(passIndex, info, objectFlags, batchingDisabled);
}

void DrawBatcher::SetInstancingKeywords(GlobalShaderState* context, bool instancingOn, uint32_t objectFlags)
{
    if (context == nullptr)
        return;
    const int instancingKeyword = ShaderKeywords::GetKeywordIndex("INSTANCING_ON");
    const int proceduralKeyword = ShaderKeywords::GetKeywordIndex("PROCEDURAL_INSTANCING_ON");
    if (instancingKeyword >= 0)
    {
        if (instancingOn)
            context->m_Keywords.Enable(instancingKeyword);
        else
            context->m_Keywords.Disable(instancingKeyword);
    }
    if (proceduralKeyword >= 0)
    {
        if (!instancingOn && (objectFlags & 4u) != 0)
            context->m_Keywords.Enable(proceduralKeyword);
        else
            context->m_Keywords.Disable(proceduralKeyword);
    }
}

void DrawBatcher::SetupPassApplied(int32_t passIndex, const DrawBatcherPassInfo& info, uint32_t objectFlags,
                                   bool batchingDisabled)
{
    namespace d = drawbatcher_detail;
    Flush(0);
    const bool valid = info.channelMask >= 0;
    m_Pass = valid ? passIndex : -1;
    m_ChannelMask = valid ? uint32_t(info.channelMask) : 0;
    m_PassFlags = (valid ? uint32_t(d::kPassValid) : 0u) | (batchingDisabled ? uint32_t(d::kPassBatchingDisabled) : 0u) |
                  ((info.disableBatchingMode & 3u) << d::kPassDisableBatchingShift);
    const bool instanceable = m_InstancingOption && info.materialInstancing && info.passSupportsInstancing;
    m_State = uint8_t((m_State & d::kStateLayoutCompatible) | (instanceable ? d::kStateInstanceable : 0) |
                      (((objectFlags >> 1) & 3u) << d::kStateFlagsShift));
    const bool instancingOn = instanceable && (objectFlags & 2u) != 0;
    // Callers that applied the pass themselves set the keywords before applying it; these are
    // for the draws that follow.
    SetInstancingKeywords(m_PassContext, instancingOn, objectFlags);
    const bool drawInstanced = valid && instancingOn && info.layout != nullptr && info.layout->IsInstanced();
    if (!drawInstanced || info.layout != m_Layout)
        m_State |= d::kStateLayoutCompatible; // a new record: nothing cached against it
    m_Instanced = drawInstanced;
    m_Layout = drawInstanced ? info.layout : nullptr;
    m_BaseSheet = drawInstanced ? info.baseSheet : nullptr;
}

void DrawBatcher::ApplyObjectProperties()
{
    if (!m_ObjectPropertiesPending && !m_ObjectProperties->HasPendingValues() && m_ObjectProperties->GetPropertyCount() == 0)
        return;
    m_ObjectProperties->MergeAppendedProperties();
    if (m_ObjectProperties->GetPropertyCount() != 0)
        m_Device.SetShaderPropertiesCopied(*m_ObjectProperties);
    m_ObjectProperties->Clear(true);
    m_ObjectPropertiesPending = false;
}

bool DrawBatcher::NodeCompatible(const RenderNode& node) const
{
    const ShaderPropertySheet* sheet = node.rendererData.customProperties;
    return sheet == nullptr || (m_Layout != nullptr && MatchesInstancingLayout(*m_Layout, *sheet));
}

void DrawBatcher::Add(const DrawBatcherItem& item)
{
    namespace d = drawbatcher_detail;
    if (m_Pass < 0)
    {
        m_ObjectProperties->Clear(true);
        return;
    }
    ApplyObjectProperties();
    const RenderNode& node = m_Nodes[item.nodeIndex];
    if (node.drawSingle != m_DrawSingle || node.drawBatch != m_DrawBatch || node.batchMode != m_BatchMode ||
        node.batchKey != m_BatchKey)
    {
        Flush(0);
        m_DrawSingle = node.drawSingle;
        m_DrawBatch = node.drawBatch;
        m_BatchMode = node.batchMode;
        m_BatchKey = node.batchKey;
    }
    if (!m_Instanced)
    {
        const uint32_t mode = (m_PassFlags >> d::kPassDisableBatchingShift) & 3u;
        if ((m_PassFlags & d::kPassValid) == 0 || (node.batchMode & 1u) == 0 || mode == 1 ||
            (mode == 2 && node.lodFade != 0.0f))
        {
            Flush(0);
            m_Items.push_back(item);
            Submit();
            m_ContentHash = node.propertySheetHash[0];
            return;
        }
    }
    if (m_Items.empty())
    {
        m_ContentHash = node.propertySheetHash[0];
        if (m_Instanced)
        {
            m_LayoutHash = node.propertySheetHash[1];
            const bool compatible = NodeCompatible(node);
            m_State = uint8_t(compatible ? (m_State | d::kStateLayoutCompatible) : (m_State & ~d::kStateLayoutCompatible));
            if (!compatible)
                m_Device.SetShaderPropertiesShared(node.rendererData.customProperties);
        }
    }
    m_Items.push_back(item);
}

uint32_t DrawBatcher::GetBreakReason(const RenderNode& node, uint32_t objectFlags)
{
    namespace d = drawbatcher_detail;
    if ((m_State & d::kStateInstanceable) && ((objectFlags >> 1) & 3u) != ((m_State >> d::kStateFlagsShift) & 3u))
        return kBatchBreakKeywordFlags;
    if (node.propertySheetHash[0] == m_ContentHash)
        return kBatchBreakNone;
    if (!m_Instanced)
        return kBatchBreakPerRendererValues;
    if (node.propertySheetHash[1] == m_LayoutHash)
        return (m_State & d::kStateLayoutCompatible) ? kBatchBreakNone : kBatchBreakNotInstanceable;
    const bool before = (m_State & d::kStateLayoutCompatible) != 0;
    m_LayoutHash = node.propertySheetHash[1];
    const bool now = NodeCompatible(node);
    m_State = uint8_t(now ? (m_State | d::kStateLayoutCompatible) : (m_State & ~d::kStateLayoutCompatible));
    return before && now ? kBatchBreakNone : kBatchBreakNotInstanceable;
}

void DrawBatcher::Flush(uint32_t)
{
    if (m_Items.empty())
        return;
    Submit();
}

void DrawBatcher::Submit()
{
    namespace d = drawbatcher_detail;
    const uint32_t count = uint32_t(m_Items.size());
    const RenderNode& first = m_Nodes[m_Items[0].nodeIndex];
    RenderNodeDrawContext context;
    context.device = &m_Device;
    context.pass = m_Pass;
    context.channelMask = m_ChannelMask;
    if (count == 1 && !m_Instanced)
    {
        m_Device.SetWorldMatrixAndType(first.worldMatrix, int(first.transformType));
        context.subMesh = m_Items[0].subMesh;
        if (first.drawSingle != nullptr)
            first.drawSingle(first, &context);
        ++m_SingleSubmits;
    }
    else if (first.drawBatch != nullptr)
    {
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        dynamic_array<uint32_t> subMeshes(kMemTempAlloc);
        indices.resize_uninitialized(count);
        subMeshes.resize_uninitialized(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            indices[i] = m_Items[i].nodeIndex;
            subMeshes[i] = m_Items[i].subMesh;
        }
        const bool batchingDisabled = (m_PassFlags & d::kPassBatchingDisabled) != 0;
        context.subMeshes = subMeshes.data();
        context.dynamicBatching = m_DynamicBatching && !batchingDisabled;
        context.threaded = m_Threaded;
        context.instancing = m_Instanced ? m_Layout : nullptr;
        context.baseSheet = m_Instanced ? m_BaseSheet : nullptr;
        first.drawBatch(m_Nodes, indices.data(), count, &context);
        ++m_BatchSubmits;
    }
    m_Items.clear();
}

void DrawBatcher::DrawSingle(int32_t passIndex, const DrawBatcherPassInfo& info, uint32_t nodeIndex, uint32_t subMesh,
                             bool drawAlone)
{
    Flush(0);
    if (m_PassContext != nullptr)
    {
        const int instancingKeyword = ShaderKeywords::GetKeywordIndex("INSTANCING_ON");
        if (instancingKeyword >= 0)
            m_PassContext->m_Keywords.Disable(instancingKeyword);
    }
    m_Instanced = false;
    m_Layout = nullptr;
    m_BaseSheet = nullptr;
    ApplyObjectProperties();
    if (info.channelMask < 0)
        return;
    const RenderNode& node = m_Nodes[nodeIndex];
    RenderNodeDrawContext context;
    context.device = &m_Device;
    context.pass = passIndex;
    context.channelMask = uint32_t(info.channelMask);
    context.subMesh = subMesh;
    m_Device.SetWorldMatrixAndType(node.worldMatrix, int(node.transformType));
    RenderNodeDrawFunction draw = drawAlone && node.drawSingleAlone != nullptr ? node.drawSingleAlone : node.drawSingle;
    if (draw != nullptr)
        draw(node, &context);
    ++m_SingleSubmits;
}

void SetWorldTransformSign(GfxDevice& device, bool mirrored)
{
    const int index = drawbatcher_detail::BuiltinVector("quarn_WorldTransformParams");
    if (index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinVectors[index][3] = mirrored ? -1.0f : 1.0f;
    state.builtinParamsDirty = true;
}

PerObjectLightingCache::PerObjectLightingCache()
    : probeOcclusion(1.0f, 1.0f, 1.0f, 1.0f), lodFade(0.0f), probeVolumeIndex(-2), defaultLightmapST(false)
{
    std::fill(probeCoefficients, probeCoefficients + 27, 0.0f);
}

LightingSnapshot::LightingSnapshot()
{
    std::fill(ambient, ambient + 27, 0.0f);
}

bool FindProbeTetrahedron(const LightingSnapshot& snapshot, const Vector3f& position, int32_t hint, LightProbeSample& out)
{
    const ProbeLookupHooks& hooks = drawbatcher_detail::g_ProbeHooks;
    if ((snapshot.flags & 2u) == 0 || snapshot.probeCount == 0 || hooks.findTetrahedron == nullptr)
    {
        out.tetrahedronIndex = -1;
        return false;
    }
    int32_t corners[4];
    out.tetrahedronIndex = hooks.findTetrahedron(snapshot.probeData, position, hint, out.weights, out.extra, corners);
    return out.tetrahedronIndex >= 0;
}

void MakeSingleProbeRecord(int32_t probeIndex, LightProbeSample& out)
{
    std::fill(out.weights, out.weights + 4, 0.0f);
    out.extra = 0.0f;
    out.tetrahedronIndex = probeIndex;
}

float GetSingleProbeOcclusionForLight(const LightingSnapshot& snapshot, int32_t probeIndex, int32_t lightID)
{
    if (lightID < 0 || snapshot.occlusion == nullptr || probeIndex < 0 || uint32_t(probeIndex) >= snapshot.probeCount)
        return 1.0f;
    const ProbeOcclusionRecord& r = snapshot.occlusion[probeIndex];
    for (int s = 0; s < 4; ++s)
        if (r.lightID[s] == lightID)
            return r.occlusion[s];
    return 1.0f;
}

float GetProbeOcclusionForLight(const LightingSnapshot& snapshot, const LightProbeSample& sample, int32_t lightID)
{
    if (lightID < 0 || snapshot.occlusion == nullptr || sample.tetrahedronIndex < 0)
        return 1.0f;
    int32_t corners[4];
    drawbatcher_detail::Corners(snapshot, sample, corners);
    if (corners[0] < 0)
        return 1.0f;
    float sum = 0.0f;
    const int n = corners[3] < 0 ? 3 : 4;
    for (int k = 0; k < n; ++k)
        sum += sample.weights[k] * GetSingleProbeOcclusionForLight(snapshot, corners[k], lightID);
    return sum;
}

void SetLightmapScaleOffsets(DrawBatcher& batcher, PerObjectLightingCache& cache, const RenderNode& node,
                             uint32_t lightmapCount, int64_t dynamicLightmapCount)
{
    const uint16_t staticIndex = node.rendererData.lightmapIndex;
    const uint16_t dynamicIndex = node.rendererData.dynamicLightmapIndex;
    // An index at or past its lightmap table counts as no lightmap; the real-time lightmaps have a
    // table of their own (a scene with real-time GI and no baked lightmaps has only that one).
    const int64_t dynamicCount = dynamicLightmapCount < 0 ? int64_t(lightmapCount) : dynamicLightmapCount;
    const bool staticNone = staticIndex >= 0xFFFE || staticIndex >= lightmapCount;
    const bool dynamicNone = dynamicIndex >= 0xFFFE || int64_t(dynamicIndex) >= dynamicCount;
    const bool defaults = (staticNone && dynamicNone) || node.rendererData.staticBatchSubMeshCount != 0;
    if (defaults)
    {
        if (cache.defaultLightmapST)
            return;
        batcher.Flush(0);
        drawbatcher_detail::WriteBuiltinVector(batcher.GetDevice(), "quarn_LightmapST", Vector4f(1, 1, 0, 0));
        drawbatcher_detail::WriteBuiltinVector(batcher.GetDevice(), "quarn_DynamicLightmapST", Vector4f(1, 1, 0, 0));
        cache.defaultLightmapST = true;
        return;
    }
    batcher.Flush(0);
    drawbatcher_detail::WriteBuiltinVector(batcher.GetDevice(), "quarn_LightmapST",
                                           staticNone ? Vector4f(1, 1, 0, 0) : node.rendererData.lightmapST);
    drawbatcher_detail::WriteBuiltinVector(batcher.GetDevice(), "quarn_DynamicLightmapST",
                                           dynamicNone ? Vector4f(1, 1, 0, 0) : node.rendererData.dynamicLightmapST);
    cache.defaultLightmapST = false;
}

Vector4f MakeLodFadeVector(float value)
{
    const float a = std::fabs(value);
    return Vector4f(a, std::min(std::floor(16.0f * a), 15.0f) / 16.0f, 0.0f, 0.0f);
}

void SetLodFade(DrawBatcher& batcher, PerObjectLightingCache& cache, float value)
{
    namespace d = drawbatcher_detail;
    if (batcher.IsDrawingInstanced())
    {
        cache.lodFade = value; // instanced draws carry the fade in their per-instance array
        return;
    }
    const float previous = cache.lodFade;
    bool same = d::Sign(previous) == d::Sign(value);
    if (same && value < 0.0f)
        same = std::fabs(previous - value) <= 1e-6f;
    else if (same && value > 0.0f)
        same = std::floor(16.0f * previous) == std::floor(16.0f * value);
    cache.lodFade = value;
    if (same)
        return;
    batcher.Flush(0);
    d::WriteBuiltinVector(batcher.GetDevice(), "quarn_LODFade", MakeLodFadeVector(value));
}

void SetLodFadeState(GfxDevice& device, GlobalShaderState* passContext, float value)
{
    drawbatcher_detail::WriteBuiltinVector(device, "quarn_LODFade", MakeLodFadeVector(value));
    if (passContext == nullptr)
        return;
    const int percentage = ShaderKeywords::GetKeywordIndex("LOD_FADE_PERCENTAGE");
    const int crossfade = ShaderKeywords::GetKeywordIndex("LOD_FADE_CROSSFADE");
    if (percentage >= 0)
    {
        if (value < 0.0f)
            passContext->m_Keywords.Enable(percentage);
        else
            passContext->m_Keywords.Disable(percentage);
    }
    if (crossfade >= 0)
    {
        if (value > 0.0f)
            passContext->m_Keywords.Enable(crossfade);
        else
            passContext->m_Keywords.Disable(crossfade);
    }
}

void ComputeLightProbeCoefficients(const LightingSnapshot& snapshot, const RenderNode& node, bool probeLit,
                                   bool singleProbe, float out[27])
{
    if (!probeLit)
    {
        std::memcpy(out, snapshot.ambient, sizeof(float) * 27);
        return;
    }
    std::fill(out, out + 27, 0.0f);
    const LightProbeSample& sample = node.lightProbeSample;
    if (singleProbe)
    {
        drawbatcher_detail::AddProbeCoefficients(snapshot, sample.tetrahedronIndex, 1.0f, out);
        return;
    }
    int32_t corners[4];
    drawbatcher_detail::Corners(snapshot, sample, corners);
    const int n = corners[3] < 0 ? 3 : 4;
    for (int k = 0; k < n; ++k)
        drawbatcher_detail::AddProbeCoefficients(snapshot, corners[k], sample.weights[k], out);
}

void ApplyLightProbeCoefficients(DrawBatcher& batcher, const float coefficients[27])
{
    namespace d = drawbatcher_detail;
    batcher.Flush(0);
    Vector4f packed[7];
    d::PackProbeVectors(coefficients, packed);
    for (int v = 0; v < 7; ++v)
        d::WriteBuiltinVector(batcher.GetDevice(), d::kProbeVectorNames[v], packed[v]);
}

void SetLightProbeCoefficients(DrawBatcher& batcher, PerObjectLightingCache& cache, const LightingSnapshot& snapshot,
                               const RenderNode& node, bool probeLit, bool singleProbe)
{
    float sh[27];
    ComputeLightProbeCoefficients(snapshot, node, probeLit, singleProbe, sh);
    if (std::memcmp(sh, cache.probeCoefficients, sizeof(sh)) == 0)
        return;
    std::memcpy(cache.probeCoefficients, sh, sizeof(sh));
    ApplyLightProbeCoefficients(batcher, sh);
}

void InitLightProbeState(PerObjectLightingCache& cache, GfxDevice& device)
{
    std::fill(cache.probeCoefficients, cache.probeCoefficients + 27, 0.0f);
    for (const char* name : drawbatcher_detail::kProbeVectorNames)
        drawbatcher_detail::WriteBuiltinVector(device, name, Vector4f(0, 0, 0, 0));
}

Vector4f ComputeProbeOcclusion(const LightingSnapshot& snapshot, const RenderNode& node, bool enabled, bool singleProbe)
{
    float result[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const LightProbeSample& sample = node.lightProbeSample;
    if (enabled && snapshot.occlusion != nullptr)
    {
        if (singleProbe)
        {
            const int32_t p = sample.tetrahedronIndex;
            if (p >= 0 && uint32_t(p) < snapshot.probeCount)
            {
                const ProbeOcclusionRecord& r = snapshot.occlusion[p];
                bool any = false;
                float sums[4] = {0, 0, 0, 0};
                for (int s = 0; s < 4; ++s)
                    if (r.channel[s] >= 0 && r.channel[s] < 4)
                    {
                        sums[r.channel[s]] += r.occlusion[s];
                        any = true;
                    }
                if (any)
                    std::copy(sums, sums + 4, result); // channels without a slot read 0
            }
        }
        else
        {
            int32_t corners[4];
            drawbatcher_detail::Corners(snapshot, sample, corners);
            const int n = corners[3] < 0 ? 3 : 4;
            float sums[4] = {0, 0, 0, 0};
            bool touched[4] = {false, false, false, false};
            for (int k = 0; k < n; ++k)
            {
                if (corners[k] < 0 || uint32_t(corners[k]) >= snapshot.probeCount)
                    continue;
                const ProbeOcclusionRecord& r = snapshot.occlusion[corners[k]];
                for (int s = 0; s < 4; ++s)
                    if (r.channel[s] >= 0 && r.channel[s] < 4)
                    {
                        sums[r.channel[s]] += sample.weights[k] * r.occlusion[s];
                        touched[r.channel[s]] = true;
                    }
            }
            for (int c = 0; c < 4; ++c)
                if (touched[c])
                    result[c] = sums[c];
        }
    }
    return Vector4f(result[0], result[1], result[2], result[3]);
}

void SetProbeOcclusion(DrawBatcher& batcher, PerObjectLightingCache& cache, const LightingSnapshot& snapshot,
                       const RenderNode& node, bool enabled, bool singleProbe)
{
    const Vector4f v = ComputeProbeOcclusion(snapshot, node, enabled, singleProbe);
    const Vector4f& c = cache.probeOcclusion;
    const float dx = v.x - c.x, dy = v.y - c.y, dz = v.z - c.z, dw = v.w - c.w;
    if (dx * dx + dy * dy + dz * dz + dw * dw <= 1e-10f)
        return;
    cache.probeOcclusion = v;
    batcher.Flush(0);
    drawbatcher_detail::WriteBuiltinVector(batcher.GetDevice(), "quarn_ProbesOcclusion", v);
}

// ---- light-probe volumes

namespace drawbatcher_detail
{
LightProbeVolumeHooks g_VolumeHooks;

void WriteBuiltinTexture(GfxDevice& device, const char* name, int32_t textureID, int32_t dimension)
{
    int index = -1;
    if (!FindBuiltinTexture(name, &index))
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinTextures[index][0] = textureID;
    state.builtinTextures[index][1] = dimension;
    state.builtinParamsDirty = true;
}

void WriteBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& m)
{
    int index = -1;
    if (!FindBuiltinMatrix(name, &index))
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinMatrices[index] = m;
    state.builtinParamsDirty = true;
}

void WriteProbeSlots(GfxDevice& device, const ReflectionProbeState& s)
{
    static const char* const kNames[2][4] = {
        {"quarn_SpecCube0_HDR", "quarn_SpecCube0_BoxMin", "quarn_SpecCube0_BoxMax", "quarn_SpecCube0_ProbePosition"},
        {"quarn_SpecCube1_HDR", "quarn_SpecCube1_BoxMin", "quarn_SpecCube1_BoxMax", "quarn_SpecCube1_ProbePosition"}};
    for (int k = 0; k < 2; ++k)
    {
        const ReflectionProbeSlot& slot = s.slots[k];
        const Vector3f mn = slot.center - slot.halfSize, mx = slot.center + slot.halfSize;
        WriteBuiltinVector(device, kNames[k][0], slot.decode);
        WriteBuiltinVector(device, kNames[k][1], Vector4f(mn.x, mn.y, mn.z, k == 0 ? s.blend : 1.0f));
        WriteBuiltinVector(device, kNames[k][2], Vector4f(mx.x, mx.y, mx.z, 1.0f));
        WriteBuiltinVector(device, kNames[k][3], slot.position);
        WriteBuiltinTexture(device, k == 0 ? "quarn_SpecCube0" : "quarn_SpecCube1", slot.textureID, kTexDimCUBE);
    }
}
} // namespace drawbatcher_detail

void WriteReflectionProbeSlots(GfxDevice& device, const ReflectionProbeState& state)
{
    drawbatcher_detail::WriteProbeSlots(device, state);
}

void WriteBuiltinMatrixByName(GfxDevice& device, const char* name, const Matrix4x4f& matrix)
{
    drawbatcher_detail::WriteBuiltinMatrix(device, name, matrix);
}

LightProbeVolumeState::LightProbeVolumeState() : volumes(kMemRenderer)
{
}

LightProbeVolumeHooks& GetLightProbeVolumeHooks()
{
    return drawbatcher_detail::g_VolumeHooks;
}

void InitLightProbeVolumeState(LightProbeVolumeState& state, bool hasLightProbes, bool deviceSupportsVolumes,
                               bool tierEnablesVolumes)
{
    state.volumes.clear();
    state.usable = hasLightProbes && deviceSupportsVolumes && tierEnablesVolumes;
}

int32_t GetLightProbeVolumeIndex(const LightProbeVolumeState& state, const BaseRenderer& renderer)
{
    const LightProbeVolumeHooks& hooks = drawbatcher_detail::g_VolumeHooks;
    if (!state.usable || renderer.GetLightProbeUsage() != 2 || hooks.volumeIndexOnGameObject == nullptr)
        return -1;
    int32_t index = -1;
    if (IsRendererComponentType(renderer.GetRendererType()))
        index = hooks.volumeIndexOnGameObject(renderer.GetOwnerGameObjectInstanceID());
    if (index < 0 && renderer.GetLightProbeVolumeOverride() != 0)
        index = hooks.volumeIndexOnGameObject(renderer.GetLightProbeVolumeOverride());
    return index < 0 || size_t(index) >= state.volumes.size() ? -1 : index;
}

void SetLightProbeVolume(DrawBatcher& batcher, PerObjectLightingCache& cache, const LightProbeVolumeState& state,
                         const RenderNode& node)
{
    namespace d = drawbatcher_detail;
    int16_t index = node.lightProbeProxyVolumeIndex;
    if (index >= 0 && size_t(index) >= state.volumes.size())
        index = -1; // an index past the list is no volume
    if (index == cache.probeVolumeIndex)
        return;
    cache.probeVolumeIndex = index;
    batcher.Flush(0);
    LightProbeVolumeRecord fallback;
    fallback.textureID = state.defaultTexture3D;
    const LightProbeVolumeRecord& v = index >= 0 ? state.volumes[size_t(index)] : fallback;
    const bool used = index >= 0 && state.usable;
    GfxDevice& device = batcher.GetDevice();
    const Vector3f mn = v.center - v.extent;
    d::WriteBuiltinVector(device, "quarn_ProbeVolumeMin", Vector4f(mn.x, mn.y, mn.z, 0.0f));
    const bool sized = used && v.extent.x != 0.0f && v.extent.y != 0.0f && v.extent.z != 0.0f;
    d::WriteBuiltinVector(device, "quarn_ProbeVolumeSizeInv",
                          sized ? Vector4f(0.5f / v.extent.x, 0.5f / v.extent.y, 0.5f / v.extent.z, 0.0f)
                                : Vector4f(1.0f, 1.0f, 1.0f, 0.0f));
    d::WriteBuiltinVector(device, "quarn_ProbeVolumeParams", Vector4f(used ? 1.0f : 0.0f, float(v.mode), v.texelSize, 0.0f));
    d::WriteBuiltinMatrix(device, "quarn_ProbeVolumeWorldToObject", v.worldToVolume);
    d::WriteBuiltinTexture(device, "quarn_ProbeVolumeSH", int32_t(v.textureID), kTexDim3D);
}

// ---- reflection probes

void ReflectionProbeState::Clear()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

bool ReflectionProbeState::operator==(const ReflectionProbeState& other) const
{
    return std::memcmp(this, &other, sizeof(*this)) == 0;
}

void InitReflectionProbeState(ReflectionProbeState& state, GfxDevice& device)
{
    state.Clear();
    drawbatcher_detail::WriteProbeSlots(device, state);
}

ReflectionProbeNodeHooks& GetReflectionProbeNodeHooks()
{
    static ReflectionProbeNodeHooks hooks;
    return hooks;
}

void SetReflectionProbes(DrawBatcher& batcher, ReflectionProbeState& last, const ReflectionProbeState& object)
{
    if (object == last)
        return;
    batcher.Flush(0);
    last = object;
    drawbatcher_detail::WriteProbeSlots(batcher.GetDevice(), object);
}

namespace drawbatcher_forward_detail
{
// A forward job's batcher with the per-object caches it keeps beside it.
struct ForwardBatcher
{
    ForwardBatcher(GlobalShaderState* state, GfxDevice& device, const RenderNode* nodes, bool dynamicBatching,
                   bool instancing)
        : batcher(state, device, nodes, dynamicBatching, instancing, false), nodes(nodes), context(state)
    {
    }
    DrawBatcher batcher;
    PerObjectLightingCache cache;
    const RenderNode* nodes;
    GlobalShaderState* context;
    uint32_t lightmapCount = 0;
    uint32_t dynamicLightmapCount = 0;
    ReflectionProbeState probes; // the slots last written
    bool probesUsed = false;
    LightProbeVolumeState volumes;
    bool volumesUsed = false;
};

void* OpenBatcher(GlobalShaderState& state, RenderNodeQueue& queue, bool dynamicBatching, bool instancing)
{
    GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return nullptr;
    return OpenForwardBatcher(state, *device, queue.GetNodes(), dynamicBatching, instancing);
}

DrawBatcher& Of(void* batcher)
{
    return static_cast<ForwardBatcher*>(batcher)->batcher;
}

bool SetupPass(void* batcher, const RenderNode&, const SharedMaterialData& material, Shader* shader,
               ShaderKit::Pass& pass, int32_t passIndex, uint32_t objectFlags, bool noBatching)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return false;
    DrawBatcher& b = Of(batcher);
    b.SetupPass(*state, material, shader, pass, passIndex, objectFlags, noBatching);
    return b.GetPass() >= 0;
}

void Add(void* batcher, uint32_t nodeIndex, int32_t subMesh)
{
    Of(batcher).Add(DrawBatcherItem{nodeIndex, uint32_t(subMesh)});
}

void DrawSingle(void* batcher, uint32_t nodeIndex, int32_t subMesh)
{
    DrawBatcher& b = Of(batcher);
    DrawBatcherPassInfo info;
    info.channelMask = b.GetPass() >= 0 ? int32_t(b.GetChannelMask()) : -1;
    b.DrawSingle(b.GetPass(), info, nodeIndex, uint32_t(subMesh), true);
}

void Flush(void* batcher)
{
    Of(batcher).Flush(0);
}

void CloseBatcher(void* batcher)
{
    ForwardBatcher* b = static_cast<ForwardBatcher*>(batcher);
    QUARN_DELETE(b, kMemTempJobAlloc);
}

bool CanJoin(void* batcher, uint32_t nodeIndex, uint32_t objectFlags)
{
    ForwardBatcher& b = *static_cast<ForwardBatcher*>(batcher);
    return b.batcher.GetPass() >= 0 && b.batcher.GetBreakReason(b.nodes[nodeIndex], objectFlags) == kBatchBreakNone;
}

void SetObjectValues(void* batcher, uint32_t nodeIndex, bool setup)
{
    ForwardBatcher& b = *static_cast<ForwardBatcher*>(batcher);
    const RenderNode& node = b.nodes[nodeIndex];
    SetLightmapScaleOffsets(b.batcher, b.cache, node, b.lightmapCount, b.dynamicLightmapCount);
    if (b.volumesUsed)
        SetLightProbeVolume(b.batcher, b.cache, b.volumes, node);
    if (b.probesUsed)
    {
        ReflectionProbeState objectProbes;
        if (GetReflectionProbeNodeHooks().nodeProbes(node, objectProbes))
            SetReflectionProbes(b.batcher, b.probes, objectProbes);
    }
    if (setup)
    {
        // The fade's sign chooses the keywords of the pass about to be applied.
        SetLodFadeState(b.batcher.GetDevice(), b.context, node.lodFade);
        b.cache.lodFade = node.lodFade;
        SetWorldTransformSign(b.batcher.GetDevice(), (node.transformType & 4u) != 0);
    }
    else
        SetLodFade(b.batcher, b.cache, node.lodFade);
}
} // namespace drawbatcher_forward_detail

void* OpenForwardBatcher(GlobalShaderState& state, GfxDevice& device, const RenderNode* nodes, bool dynamicBatching,
                         bool instancing)
{
    namespace d = drawbatcher_forward_detail;
    d::ForwardBatcher* b = QUARN_NEW(d::ForwardBatcher, kMemTempJobAlloc)(&state, device, nodes, dynamicBatching, instancing);
    if (LightmapSettings* lightmaps = GetLightmapSettingsPtr())
    {
        b->lightmapCount = uint32_t(lightmaps->GetLightmaps().size());
        b->dynamicLightmapCount = uint32_t(std::max(lightmaps->GetSharedData().dynamicCount, 0));
    }
    // The job starts from the defaults: no lightmap scale-offsets, no LOD fade.
    drawbatcher_detail::WriteBuiltinVector(device, "quarn_LightmapST", Vector4f(1, 1, 0, 0));
    drawbatcher_detail::WriteBuiltinVector(device, "quarn_DynamicLightmapST", Vector4f(1, 1, 0, 0));
    SetLodFadeState(device, &state, 0.0f);
    b->cache.defaultLightmapST = true;
    b->cache.lodFade = 0.0f;
    // With reflection probes present the job starts from empty probe slots.
    const LightProbeVolumeHooks& volumeHooks = drawbatcher_detail::g_VolumeHooks;
    b->volumesUsed = volumeHooks.fillState != nullptr;
    if (b->volumesUsed)
        volumeHooks.fillState(b->volumes);
    b->probesUsed = GetReflectionProbeNodeHooks().nodeProbes != nullptr;
    if (b->probesUsed)
        InitReflectionProbeState(b->probes, device);
    return b;
}

void RegisterForwardBatcherHooks()
{
    namespace d = drawbatcher_forward_detail;
    ForwardRenderHooks& hooks = GetForwardRenderHooks();
    if (hooks.openBatcher != nullptr)
        return;
    hooks.openBatcher = &d::OpenBatcher;
    hooks.setupPass = &d::SetupPass;
    hooks.add = &d::Add;
    hooks.drawSingle = &d::DrawSingle;
    hooks.flush = &d::Flush;
    hooks.closeBatcher = &d::CloseBatcher;
    hooks.canJoin = &d::CanJoin;
    hooks.setObjectValues = &d::SetObjectValues;
}

ShaderPropertySheet& DrawBatcher::GetObjectProperties()
{
    return *m_ObjectProperties;
}
