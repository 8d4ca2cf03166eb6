#include "engine/graphics/shadows/ShadowMapRendering.h"

#include <algorithm>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/player/settings/BuildSettings.h"

namespace shadowmaprendering_detail
{
ShadowRenderHooks g_Hooks;

// Jobs on the stack up to this count, else in temp memory.
const int32_t kMaxStackScratches = 249;
const uint32_t kMinRangesPerJob = 128;

void SetBuiltinVector(GfxDevice& device, const char* name, float x, float y, float z, float w)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index) || index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinVectors[index][0] = x;
    state.builtinVectors[index][1] = y;
    state.builtinVectors[index][2] = z;
    state.builtinVectors[index][3] = w;
    state.builtinParamsDirty = true;
}

bool GetBuiltinVector(GfxDevice& device, const char* name, float out[4])
{
    int index = -1;
    if (!FindBuiltinVector(name, &index) || index < 0)
        return false;
    const GfxDeviceState& state = device.GetStateForWrite();
    for (int i = 0; i < 4; ++i)
        out[i] = state.builtinVectors[index][i];
    return true;
}

int Keyword(const char* name)
{
    return ShaderKeywords::GetKeywordIndex(name);
}

RenderTexture* GetTemporaryTarget(const ShadowMapJobHeader& h, int32_t depthFormat)
{
    if (g_Hooks.getTemporary != nullptr)
        return g_Hooks.getTemporary(h.width, h.height, depthFormat, h.colorFormat, h.isCube);
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return nullptr;
    return pool->GetTempBuffer(h.width, h.height, depthFormat, h.colorFormat, h.isCube ? 1u : 0u, 0, 1, 0);
}

void ReleaseTarget(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    if (g_Hooks.releaseTemporary != nullptr)
    {
        g_Hooks.releaseTemporary(texture);
        return;
    }
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->ReleaseTempBuffer(texture);
}

void Clear(GfxDevice& device)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device.Clear(7, white, 1.0f, 0);
}

// The draws of one job: every range whose mask has the pass bit, every entry of the range.
bool RangeDrawn(const ShadowCasterRange& range, uint32_t r, int32_t index, const uint8_t* faceMasks)
{
    if (faceMasks != nullptr)
        return (faceMasks[r] & (1u << index)) != 0;
    return (range.cascadeMask & (1u << index)) != 0;
}

bool IsParticleType(const RenderNode& node)
{
    const uint32_t type = node.rendererData.flags & kRendererTypeMask;
    return type >= 4 && type <= 7;
}

int32_t FadeSign(float fade)
{
    return fade < 0.0f ? -1 : (fade > 0.0f ? 1 : 0);
}

bool DefaultSetupCasterPass(DrawBatcher& batcher, GlobalShaderState& context, const ShadowCasterEntry& entry,
                            ShaderKit::Pass* pass, int32_t passIndex)
{
    if (entry.material == nullptr || pass == nullptr)
        return false;
    batcher.SetupPass(context, *entry.material, entry.shader, *pass, passIndex, 0, false);
    return true;
}

void RunJobs(ShadowMapJobHeaderScratch** scratches, int32_t first, int32_t count, const ShadowMapJobHeader& header,
             GlobalShaderState& passContext)
{
    PrepareShadowJobs(scratches + first, count, passContext);
    // This system's asynchronous execution runs each job in turn on the calling thread.
    for (int32_t i = 0; i < count; ++i)
    {
        scratches[first + i]->device = GetGfxDevice();
        ShadowCasterRenderJob(*scratches[first + i], header);
    }
}
} // namespace shadowmaprendering_detail

ShadowRenderHooks& GetShadowRenderHooks()
{
    return shadowmaprendering_detail::g_Hooks;
}

ShadowMapJobHeaderScratch::ShadowMapJobHeaderScratch(const GlobalShaderState& context, bool batching)
    : ranges(kMemTempJobAlloc), dynamicBatching(batching)
{
    properties = QUARN_NEW(ShaderPropertySheet, kMemTempJobAlloc)(kMemTempJobAlloc);
    passContext = QUARN_NEW(GlobalShaderState, kMemTempJobAlloc)();
    passContext->m_Value = 0;
    passContext->m_Properties = properties;
    passContext->m_FlagA = 0;
    passContext->m_FlagB = 0;
    passContext->CopyFrom(context);
}

ShadowMapJobHeaderScratch::~ShadowMapJobHeaderScratch()
{
    QUARN_DELETE(passContext, kMemTempJobAlloc);
    properties->Release();
}

void ShadowMapJobHeaderScratch::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ShadowMapJobHeaderScratch* self = this;
        QUARN_DELETE(self, kMemTempJobAlloc);
    }
}

namespace shadowmaprendering_detail
{
// The light's data as it stands. Shadows draw from a held copy of a light's data, so a script's
// change to the light goes to a fresh copy the light then owns: the light object says what is
// attached now (nothing once it is destroyed); data of no light answers for itself.
const SharedLightData* CurrentLightData(const SharedLightData& light)
{
    if (light.ownerInstanceID == 0)
        return &light;
    Object* owner = FindObjectInInstanceIDMap(light.ownerInstanceID);
    return owner != nullptr && owner->Is<Light>() ? &static_cast<Light*>(owner)->GetLightData() : nullptr;
}
} // namespace shadowmaprendering_detail

void FireShadowLightEvent(const SharedLightData& light, int32_t event, uint32_t mask, GlobalShaderState& passContext)
{
    if (event < 0 || event >= kLightEventCount)
        return;
    const SharedLightData* current = shadowmaprendering_detail::CurrentLightData(light);
    if (current == nullptr)
        return;
    const dynamic_array<void*>& buffers = current->renderEvents.GetBuffers(event);
    if (buffers.empty() || shadowmaprendering_detail::g_Hooks.executeCommandBuffer == nullptr)
        return;
    const ShadowRenderHooks& hooks = shadowmaprendering_detail::g_Hooks;
    const dynamic_array<uint32_t>& masks = current->renderEvents.GetMasks(event);
    // A buffer's callbacks may change the light's lists: the event runs the buffers it began
    // with, each held for the event, skipping those removed before their turn.
    dynamic_array<void*> began(kMemTempAlloc);
    for (size_t i = 0; i < buffers.size(); ++i)
        if (i >= masks.size() || (masks[i] & mask) != 0)
            began.push_back(buffers[i]);
    if (hooks.retainCommandBuffer != nullptr)
        for (void* buffer : began)
            hooks.retainCommandBuffer(buffer);
    // Command buffers run with the inside-render-events flag set.
    const uint8_t saved = passContext.m_FlagA;
    passContext.m_FlagA = 1;
    for (void* buffer : began)
    {
        const SharedLightData* now = shadowmaprendering_detail::CurrentLightData(light);
        const dynamic_array<void*>* attached = now != nullptr ? &now->renderEvents.GetBuffers(event) : nullptr;
        if (attached != nullptr && std::find(attached->begin(), attached->end(), buffer) != attached->end())
            hooks.executeCommandBuffer(buffer, passContext);
    }
    passContext.m_FlagA = saved;
    if (hooks.releaseCommandBuffer != nullptr)
        for (void* buffer : began)
            hooks.releaseCommandBuffer(buffer);
}

void AssignCasterRanges(ShadowMapJobHeaderScratch& scratch, const ShadowCasterRange* ranges, uint32_t count)
{
    scratch.ranges.assign(ranges, ranges + count);
}

void PrepareShadowJobs(ShadowMapJobHeaderScratch** scratches, int32_t count, const GlobalShaderState& passContext)
{
    const int stereoInstancing = shadowmaprendering_detail::Keyword("STEREO_INSTANCING_ON");
    const int multiview = shadowmaprendering_detail::Keyword("STEREO_MULTIVIEW_ON");
    for (int32_t i = 0; i < count; ++i)
    {
        GlobalShaderState& context = *scratches[i]->passContext;
        context.CopyFrom(passContext);
        context.m_FlagA = 0;
        context.m_Keywords.Disable(stereoInstancing);
        context.m_Keywords.Disable(multiview);
    }
}

uint64_t MakeShadowCasterSortKey(const RenderNode& node, const ShadowCasterEntry& entry, uint32_t subMesh,
                                 const Matrix4x4f& worldToClip)
{
    const uint32_t mode = (node.rendererData.flags & kRendererShadowCastingMask) >> kRendererShadowCastingShift;
    uint64_t key = mode == 2 ? (uint64_t(1) << 63) : 0;
    const uint32_t materialKey = entry.material != nullptr ? entry.material->shadowCasterHash : 0;
    key |= uint64_t(materialKey & 0x7FFFFFu) << 40;
    key |= uint64_t(node.meshID & 0xFFFFu) << 24;
    if (node.rendererData.staticBatchSubMeshCount != 0)
        return key | (node.rendererData.staticBatchFirstSubMesh & 0xFFFFFFu);
    key |= uint64_t(subMesh & 0xFFu) << 16;
    const Vector3f c = node.worldAABB.center;
    const float z = worldToClip.Get(2, 0) * c.x + worldToClip.Get(2, 1) * c.y + worldToClip.Get(2, 2) * c.z +
                    worldToClip.Get(2, 3);
    const float w = worldToClip.Get(3, 0) * c.x + worldToClip.Get(3, 1) * c.y + worldToClip.Get(3, 2) * c.z +
                    worldToClip.Get(3, 3);
    float depth = w != 0.0f ? z / w : 0.0f;
    // Behind the near plane (negative w) counts as nearest.
    if (!(depth > 0.0f) || w <= 0.0f)
        depth = 0.0f;
    depth = std::min(depth, 1.0f);
    return key | uint64_t(uint32_t(depth * 16383.0f) & 0x3FFFu);
}

uint32_t RenderShadowCasters(int32_t index, const CameraCullingParameters& shadowCull, GlobalShaderState& passContext,
                             const ShadowCasterRange* ranges, uint32_t rangeCount, const ShadowCasterEntry* entries,
                             const RenderNode* nodes, bool batching, const uint8_t* faceMasks)
{
    namespace d = shadowmaprendering_detail;
    if (GetGfxDevice() == nullptr)
        return 0;
    GfxDevice& device = *GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    dynamic_array<ShadowCasterDraw> draws(kMemTempAlloc);
    for (uint32_t r = 0; r < rangeCount; ++r)
    {
        const ShadowCasterRange& range = ranges[r];
        if (!d::RangeDrawn(range, r, index, faceMasks))
            continue;
        const RenderNode& node = nodes[range.nodeIndex];
        for (uint32_t e = range.firstEntry; e < range.endEntry; ++e)
            draws.push_back({MakeShadowCasterSortKey(node, entries[e], uint32_t(entries[e].subMeshIndex),
                                                     shadowCull.cullingMatrix),
                             r, e});
    }
    std::sort(draws.begin(), draws.end(),
              [](const ShadowCasterDraw& a, const ShadowCasterDraw& b) { return a.key < b.key; });
    if (draws.empty())
        return 0;
    device.GetFrameStats().drawCalls += uint32_t(draws.size());
    device.SetGlobalDepthBias(1.0f, 1.0f);
    float biasAsSet[4] = {0, 0, 0, 0};
    d::GetBuiltinVector(device, "quarn_LightShadowBias", biasAsSet);
    const float biasNoNormal[4] = {biasAsSet[0], biasAsSet[1], 0.0f, biasAsSet[3]};
    {
        DrawBatcher batcher(&passContext, device, nodes, batching, false, false);
        bool first = true;
        uint64_t previousKey = 0;
        int32_t previousFade = 0;
        bool previousParticle = false;
        Shader* currentShader = nullptr;
        ShaderKit::Pass* pass = nullptr;
        int passIndex = -1;
        bool passApplied = false;
        for (const ShadowCasterDraw& draw : draws)
        {
            const ShadowCasterRange& range = ranges[draw.range];
            const ShadowCasterEntry& entry = entries[draw.entry];
            const RenderNode& node = nodes[range.nodeIndex];
            const int32_t fade = d::FadeSign(node.lodFade);
            const bool particle = d::IsParticleType(node);
            const bool shaderChanged = first || (draw.key >> 40) != (previousKey >> 40);
            const bool fadeChanged = first || fade != previousFade;
            const bool groupChanged = first || particle != previousParticle;
            uint32_t reason = 0;
            if (!first && !shaderChanged && !fadeChanged && !groupChanged)
                reason = batcher.GetBreakReason(node, 0);
            if (first || shaderChanged || fadeChanged || groupChanged || reason != 0 || !passApplied)
            {
                if (!first)
                {
                    uint32_t cause = reason;
                    if ((draw.key >> 63) != (previousKey >> 63))
                        cause = kShadowBreakTwoSided;
                    else if (shaderChanged)
                        cause = kShadowBreakMaterial;
                    else if (fadeChanged || groupChanged)
                        cause = kShadowBreakFadeOrRendererGroup;
                    batcher.Flush(cause);
                }
                if (groupChanged)
                {
                    // Particle-like renderers draw without the normal bias.
                    const float* b = particle ? biasNoNormal : biasAsSet;
                    d::SetBuiltinVector(device, "quarn_LightShadowBias", b[0], b[1], b[2], b[3]);
                }
                SetLodFadeState(device, &passContext, node.lodFade);
                device.SetForceCullMode((draw.key >> 63) != 0 ? 0 : -1);
                if (entry.shader != currentShader || first)
                {
                    int found = -1;
                    pass = entry.shader != nullptr ? entry.shader->GetShadowCasterPass(entry.subShaderIndex, found) : nullptr;
                    passIndex = found;
                    currentShader = entry.shader;
                }
                if (d::g_Hooks.setupCasterPass != nullptr)
                    passApplied = d::g_Hooks.setupCasterPass(batcher, passContext, entry, pass, passIndex);
                else
                    passApplied = d::DefaultSetupCasterPass(batcher, passContext, entry, pass, passIndex);
            }
            first = false;
            previousKey = draw.key;
            previousFade = fade;
            previousParticle = particle;
            if (passApplied)
                batcher.Add(DrawBatcherItem{uint32_t(range.nodeIndex), uint32_t(entry.subMeshIndex)});
        }
        batcher.Flush(0);
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.SetForceCullMode(-1);
    passContext.m_Keywords.Disable(d::Keyword("INSTANCING_ON"));
    return uint32_t(draws.size());
}

void ShadowCasterRenderJob(ShadowMapJobHeaderScratch& scratch, const ShadowMapJobHeader& header)
{
    if (scratch.device == nullptr)
        return;
    GfxDevice& device = *scratch.device;
    const bool wire = device.GetWireframe();
    device.SetWireframe(false);
    const RenderNode* nodes = header.casterNodes;
    const ShadowCasterRange* ranges = scratch.ranges.data();
    const uint32_t count = uint32_t(scratch.ranges.size());
    if (nodes != nullptr)
    {
        if (header.light.type == kLightPoint)
        {
            Matrix4x4f vp;
            MultiplyMatrices4x4(header.faceProjections[scratch.passIndex], header.faceViews[scratch.passIndex], vp);
            Plane planes[6];
            ExtractProjectionPlanes(vp, planes);
            dynamic_array<uint8_t> masks(kMemTempAlloc);
            masks.resize_uninitialized(count);
            for (uint32_t r = 0; r < count; ++r)
                masks[r] = IntersectAABBPlanesCount(ranges[r].bounds, planes, 6) ? uint8_t(1u << scratch.passIndex) : 0;
            RenderShadowCasters(scratch.passIndex, header.shadowCull, *scratch.passContext, ranges, count,
                                header.casterEntries.data(), nodes, scratch.dynamicBatching, masks.data());
        }
        else
        {
            const int32_t index = header.light.type == kLightDirectional ? scratch.passIndex : 0;
            RenderShadowCasters(index, header.shadowCull, *scratch.passContext, ranges, count,
                                header.casterEntries.data(), nodes, scratch.dynamicBatching, nullptr);
        }
    }
    device.SetWireframe(wire);
}

RenderTexture* RenderShadowMap(ShadowMapJobHeader& h, GlobalShaderState& passContext, uint32_t)
{
    namespace d = shadowmaprendering_detail;
    if (GetGfxDevice() == nullptr)
        return nullptr;
    GfxDevice& device = *GetGfxDevice();
    // Depth buffer: 16 bits unless the renderer is one of those that honour 24.
    int32_t depthFormat = h.depthFormat;
    const int32_t renderer = device.GetRenderer();
    if (renderer != 2 && renderer != 13 && renderer != 18 && renderer != 22)
        depthFormat = kShadowDepthFormat16;
    RenderTexture* texture = d::GetTemporaryTarget(h, depthFormat);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Shadowmap");
    const bool filter = h.colorFormat == kShadowColorFormatShadowmap &&
                        (h.settings.forceShadowmapFiltering || h.cascadedShadows || h.light.shadowKind > 1);
    texture->SetFilterMode(filter ? 1 : 0);
    if (!texture->IsCreated() && !texture->Create())
    {
        d::ReleaseTarget(texture);
        return nullptr;
    }
    SyncFence(h.setupFence);
    // Light constants.
    const Vector3f& dir = h.light.direction;
    const Vector3f& pos = h.light.position;
    const float clipBias = h.settings.clipDepthMinusOneToOne ? 2.0f : 1.0f;
    if (h.light.type == kLightDirectional)
        d::SetBuiltinVector(device, "_WorldSpaceLightPos0", dir.x, dir.y, dir.z, 0.0f);
    else if (h.light.type == kLightPoint)
    {
        d::SetBuiltinVector(device, "_LightPositionRange", pos.x, pos.y, pos.z, 1.0f / h.light.range);
        d::SetBuiltinVector(device, "_WorldSpaceLightPos0", pos.x, pos.y, pos.z, 1.0f);
        d::SetBuiltinVector(device, "quarn_LightShadowBias", h.light.bias * clipBias, 0.0f, 0.0f, 0.0f);
    }
    else
        d::SetBuiltinVector(device, "_WorldSpaceLightPos0", pos.x, pos.y, pos.z, 1.0f);
    // Jobs.
    const int32_t r = int32_t(h.casterRanges.size());
    const int32_t async = d::g_Hooks.asyncJobCount != nullptr ? std::max(d::g_Hooks.asyncJobCount(r), 1) : 1;
    int32_t passes = 1;
    if (h.light.type == kLightDirectional)
        passes = std::max(h.cascadesSetUp, 1);
    else if (h.light.type == kLightPoint)
        passes = kShadowCubeFaceCount;
    const int32_t perPass = std::min(async, int32_t((r + d::kMinRangesPerJob - 1) / d::kMinRangesPerJob));
    const int32_t n = perPass * passes;
    ShadowMapJobHeaderScratch* stackScratches[d::kMaxStackScratches];
    ShadowMapJobHeaderScratch** scratches = stackScratches;
    if (n > d::kMaxStackScratches)
        scratches = static_cast<ShadowMapJobHeaderScratch**>(
            QUARN_MALLOC_ALIGNED(kMemTempAlloc, sizeof(void*) * size_t(n), alignof(void*)));
    BuildSettings* build = GetBuildSettings();
    const bool batching = build == nullptr || build->enableDynamicBatching;
    // k jobs per pass (0 without ranges: every pass is still cleared and its events fire).
    const int32_t k = n / passes;
    for (int32_t j = 0; j < passes && k > 0; ++j)
    {
        const int32_t each = r / k;
        for (int32_t i = 0; i < k; ++i)
        {
            ShadowMapJobHeaderScratch* s = QUARN_NEW(ShadowMapJobHeaderScratch, kMemTempJobAlloc)(passContext, batching);
            const int32_t first = i * each;
            const int32_t count = i + 1 == k ? r - first : each;
            AssignCasterRanges(*s, h.casterRanges.data() + first, uint32_t(count));
            s->passIndex = j;
            scratches[j * k + i] = s;
        }
    }
    const bool savedInvert = device.GetStateForWrite().invertProjectionMatrix;
    if (h.light.type == kLightPoint)
        device.SetInvertProjectionMatrix(true);
    const uint32_t fullMask = h.light.type == kLightDirectional ? kShadowPassAllCascades
                              : h.light.type == kLightPoint    ? kShadowPassCubeFaces
                                                               : kShadowPassSpot;
    const SharedLightData& light = *h.lightData;
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    const Matrix4x4f savedView = device.GetViewMatrix();
    if (h.light.type != kLightPoint)
        FireShadowLightEvent(light, kLightEventBeforeShadowMap, fullMask, passContext);
    if (h.light.type == kLightDirectional)
    {
        RenderTexture::SetActive(texture);
        d::Clear(device);
        if (d::g_Hooks.saveBillboardState != nullptr)
            d::g_Hooks.saveBillboardState();
        const int32_t tileW = h.cascadeViewportWidth, tileH = h.cascadeViewportHeight;
        for (int32_t row = 0; row < h.cascadeRows; ++row)
        {
            for (int32_t column = 0; column < h.cascadeColumns; ++column)
            {
                const int32_t c = row * h.cascadeColumns + column;
                if (c >= h.cascadesSetUp || !h.cascades[c].valid)
                    continue;
                const ShadowCascadeInfo& cascade = h.cascades[c];
                device.SetProjectionMatrix(cascade.projection);
                device.SetViewMatrix(cascade.view);
                if (d::g_Hooks.setBillboardParameters != nullptr)
                    d::g_Hooks.setBillboardParameters(cascade.view, h.light.position, false);
                const float p = device.GetProjectionMatrix().Get(2, 2);
                float normalBias = h.light.normalBias;
                if (h.light.shadowKind == 2 && h.settings.softShadowFiltering && h.cascadedShadows &&
                    h.buildHasShadows && h.buildHasSoftShadows && h.qualityShadows > 1 &&
                    !h.settings.disableSoftShadows && h.qualityShadowDistance > 0.0f)
                    normalBias *= 3.65f;
                d::SetBuiltinVector(device, "quarn_LightShadowBias", -(h.light.bias * p), 1.0f,
                                    normalBias * std::max(cascade.texelSizeX, cascade.texelSizeY), 0.0f);
                device.SetViewport(RectInt{column * tileW, row * tileH, tileW, tileH});
                const bool single = h.cascadeCount == 1;
                if (single)
                    device.SetScissorRect(RectInt{column * tileW + 1, row * tileH + 1, tileW - 2, tileH - 2});
                const uint32_t mask = kShadowPassCascade0 << c;
                FireShadowLightEvent(light, kLightEventBeforeShadowMapPass, mask, passContext);
                d::RunJobs(scratches, c * k, k, h, passContext);
                FireShadowLightEvent(light, kLightEventAfterShadowMapPass, mask, passContext);
                if (single)
                    device.DisableScissor();
            }
        }
        if (d::g_Hooks.restoreBillboardState != nullptr)
            d::g_Hooks.restoreBillboardState();
    }
    else if (h.light.type == kLightPoint)
    {
        for (int32_t face = 0; face < kShadowCubeFaceCount; ++face)
        {
            RenderTexture::SetActive(texture, 0, face);
            d::Clear(device);
            if (face == 0)
                FireShadowLightEvent(light, kLightEventBeforeShadowMap, fullMask, passContext);
            if (d::g_Hooks.saveBillboardState != nullptr)
                d::g_Hooks.saveBillboardState();
            if (d::g_Hooks.setBillboardParameters != nullptr)
                d::g_Hooks.setBillboardParameters(h.faceViews[face], h.light.position, false);
            device.SetProjectionMatrix(h.faceProjections[face]);
            device.SetViewMatrix(h.faceViews[face]);
            const uint32_t mask = 1u << face;
            FireShadowLightEvent(light, kLightEventBeforeShadowMapPass, mask, passContext);
            if (n >= kShadowCubeFaceCount)
                d::RunJobs(scratches, face * k, k, h, passContext);
            FireShadowLightEvent(light, kLightEventAfterShadowMapPass, mask, passContext);
            if (d::g_Hooks.restoreBillboardState != nullptr)
                d::g_Hooks.restoreBillboardState();
        }
    }
    else
    {
        RenderTexture::SetActive(texture);
        d::Clear(device);
        device.SetProjectionMatrix(h.spotProjection);
        device.SetViewMatrix(h.spotView);
        if (d::g_Hooks.saveBillboardState != nullptr)
            d::g_Hooks.saveBillboardState();
        if (d::g_Hooks.setBillboardParameters != nullptr)
            d::g_Hooks.setBillboardParameters(h.spotView, h.light.position, false);
        float bias = h.light.bias * clipBias;
        if (h.reversedDepth)
            bias = -bias;
        d::SetBuiltinVector(device, "quarn_LightShadowBias", bias, 0.0f, 0.0f, 0.0f);
        FireShadowLightEvent(light, kLightEventBeforeShadowMapPass, kShadowPassSpot, passContext);
        d::RunJobs(scratches, 0, n, h, passContext);
        FireShadowLightEvent(light, kLightEventAfterShadowMapPass, kShadowPassSpot, passContext);
        if (d::g_Hooks.restoreBillboardState != nullptr)
            d::g_Hooks.restoreBillboardState();
    }
    device.SetInvertProjectionMatrix(savedInvert);
    device.SetProjectionMatrix(savedProjection);
    device.SetViewMatrix(savedView);
    FireShadowLightEvent(light, kLightEventAfterShadowMap, fullMask, passContext);
    for (int32_t i = 0; i < n; ++i)
        scratches[i]->Release();
    if (scratches != stackScratches)
        QUARN_FREE(kMemTempAlloc, scratches);
    return texture;
}
