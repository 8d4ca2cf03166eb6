// The lighting module's answers to camera rendering and the forward render loop: the camera's
// lights are culled into a light list kept with the cull results, each drawn object gets its
// lights chosen from that list, and the forward passes set the chosen lights' shader values;
// the render settings give the skybox, the sun and the fog and ambient values.
#include <atomic>
#include <cmath>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/ObjectLightLists.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/GameObject.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/lighting/CullingJobs.h"
#include "engine/lighting/ForwardLights.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightDataRules.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightProbeProxyVolumeManager.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightShaderValues.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/lighting/SharedLightData.h"

namespace forwardlightinghooks_detail
{
// What one camera render keeps: its light list and the per-object light sets built from it.
struct CameraLighting
{
    // Kept from culling to the end of the camera's render: job memory, not the main thread's
    // temporary stack.
    CameraLighting() { list.entries = dynamic_array<CameraLightEntry>(kMemTempJobAlloc); }
    CameraLightList list;
    dynamic_array<uint8_t> sets = dynamic_array<uint8_t>(kMemTempJobAlloc);
    // Scratch of the objects' light scores, reused object after object.
    dynamic_array<ObjectLightScore> scores = dynamic_array<ObjectLightScore>(kMemTempJobAlloc);
    ObjectLightCallOptions options;
    // The textures local lights without a cookie of their own use: the render settings' spot
    // cookie and the built-in attenuation curve for point lights.
    LightDefaultTextures defaults;
    // The per-object light lists of the camera's render nodes (made at the first object), the
    // lights they were made from in their five runs and each one's entry in `list`.
    bool nodeListsMade = false;
    const RenderNodeQueue* nodeListsQueue = nullptr;
    ObjectLightLists nodeLists;
    dynamic_array<ObjectLightSource> nodeListSources = dynamic_array<ObjectLightSource>(kMemTempJobAlloc);
    dynamic_array<uint32_t> nodeListEntries = dynamic_array<uint32_t>(kMemTempJobAlloc);
};

// The head of an object's light block: where its light set lives. The set is found again by
// offset because the set buffer may move while later objects are added.
struct BlockHeader
{
    const CameraLighting* owner;
    uint64_t offset;
};
static_assert(sizeof(BlockHeader) <= size_t(kForwardLightBlockSize), "the header fits the light block");

const ObjectLightSet* ResolveSet(const uint8_t* block, LightDefaultTextures& defaults)
{
    BlockHeader header;
    std::memcpy(&header, block, sizeof(header));
    if (header.owner == nullptr || header.offset >= header.owner->sets.size())
        return nullptr;
    defaults = header.owner->defaults;
    return &GetObjectLightSet(header.owner->sets, size_t(header.offset));
}

int32_t LightCount()
{
    LightManager* manager = GetLightManager();
    return manager != nullptr ? manager->GetCount() : 0;
}

void ReleaseSharedLight(void* light)
{
    static_cast<const SharedLightData*>(light)->Release();
}

void RetainSharedLight(void* light)
{
    static_cast<const SharedLightData*>(light)->AddRef();
}

void ReleaseLightingData(void* data)
{
    CameraLighting* lighting = static_cast<CameraLighting*>(data);
    ClearCameraLightList(lighting->list);
    QUARN_DELETE(lighting, kMemTempJobAlloc);
}

void CollectAndCullLights(CullingParameters& parameters, CullResults& results, size_t)
{
    CameraCullingParameters camera;
    MakeCameraCullingParameters(parameters, camera);
    if (QualitySettings* quality = GetQualitySettingsPtr())
        camera.shadowDistance = std::fmin(quality->GetCurrent().shadowDistance, camera.farClip);
    // A zero mask names no scene: lights of every scene are taken then, as renderers are.
    SceneCullingParameters scene;
    scene.sceneMask = parameters.sceneMask;
    if (parameters.sceneMask != 0)
        camera.sceneCulling = &scene;

    CameraLighting* lighting = static_cast<CameraLighting*>(results.lightingData);
    if (lighting == nullptr)
    {
        lighting = QUARN_NEW(CameraLighting, kMemTempJobAlloc)();
        results.lightingData = lighting;
    }
    CullLightsForCamera(camera, lighting->list);
    results.mainLightUsesShadowMask = lighting->list.mainLightUsesShadowMask != 0;
    results.localLightsUseShadowMask = lighting->list.localLightsUseShadowMask != 0;
    lighting->nodeListsMade = false;
    lighting->defaults.point = GetAttenuationTexture();
    // Objects that sample probes take their SH from the scene's probes (which hold the ambient
    // light) rather than from the ambient SH; without probes every object keeps the ambient SH.
    LightProbes* probes = GetCurrentLightProbes();
    lighting->options.lightProbes = probes != nullptr && probes->GetData().GetProbeCount() > 0 ? probes : nullptr;
    if (RenderSettings* settings = GetRenderSettings())
    {
        lighting->options.ambientSH = settings->GetRenderingAmbientProbe();
        Object* cookie = settings->GetSpotCookie();
        lighting->defaults.spot =
            cookie != nullptr && cookie->IsDerivedFrom(TypeOf<Texture>()) ? static_cast<Texture*>(cookie) : nullptr;
    }
    for (const CameraLightEntry& entry : lighting->list.entries)
    {
        if (entry.lightData == nullptr)
            continue;
        VisibleLightRecord record;
        entry.lightData->AddRef();
        record.sharedLight = const_cast<SharedLightData*>(entry.lightData);
        record.castsShadows = entry.castsShadowsThisFrame != 0;
        record.shadowType = entry.lightData->m_Shadows.m_Type;
        record.lightType = entry.type;
        results.lights.push_back(record);
    }
}

// The camera's lights as the per-object lists take them, in five runs: directional lights,
// visible spot lights, visible point (and area) lights, fading spot lights, fading point lights.
void MakeNodeLightSources(CameraLighting& lighting, ObjectLightInput& input)
{
    lighting.nodeListSources.clear();
    lighting.nodeListEntries.clear();
    const dynamic_array<CameraLightEntry>& entries = lighting.list.entries;
    for (int run = 0; run < 5; ++run)
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const CameraLightEntry& e = entries[i];
            if (e.lightData == nullptr)
                continue;
            const bool spot = e.type == kLightSpot;
            const bool directional = e.type == kLightDirectional;
            const int entryRun = directional ? 0 : (spot ? (e.isFading ? 3 : 1) : (e.isFading ? 4 : 2));
            if (entryRun != run)
                continue;
            ObjectLightSource source;
            source.type = e.type;
            source.importanceBase = e.importance;
            source.renderModeBonus = RenderModeScoreBias(e.renderMode);
            source.baked = GetLightBakeType(*e.lightData) == 2;
            source.castsShadows = e.castsShadowsThisFrame != 0 || (directional && e.lightData->m_Shadows.m_Type != 0);
            source.cullingMask = e.cullingMask;
            source.position = e.position;
            source.range = e.type == kLightArea ? e.lightData->areaRange : e.range;
            source.bounds = directional ? AABB(Vector3f(0, 0, 0), Vector3f(1e30f, 1e30f, 1e30f))
                                        : AABB(e.boundsCenter, e.boundsExtents);
            source.worldToLocal = e.lightData->worldToLocal;
            source.spotProjectionScale = e.lightData->cotHalfSpotAngle;
            lighting.nodeListSources.push_back(source);
            lighting.nodeListEntries.push_back(uint32_t(i));
        }
        input.runEnd[run] = uint32_t(lighting.nodeListSources.size());
    }
    input.lights = lighting.nodeListSources.data();
}

// The per-object light lists of the results' render nodes, once per camera render.
void EnsureNodeLightLists(CameraLighting& lighting, const CullResults& results)
{
    if (lighting.nodeListsMade && lighting.nodeListsQueue == results.nodeQueue)
        return;
    lighting.nodeListsMade = true;
    lighting.nodeListsQueue = results.nodeQueue;
    lighting.nodeLists.offsets.clear();
    lighting.nodeLists.entries.clear();
    if (results.nodeQueue == nullptr)
        return;
    ObjectLightInput input;
    MakeNodeLightSources(lighting, input);
    JobFence fence;
    RenderNodeQueue& queue = *results.nodeQueue;
    if (ScheduleObjectLightLists(results.renderPath, queue.GetNodes(), queue.GetWrittenNodeCount(), input,
                                 lighting.nodeLists, fence))
        SyncFence(fence);
}

// The object's lights from its node's list, most important first; -1 when the node has no list.
int NodeListScores(const CameraLighting& lighting, uint32_t nodeIndex, ObjectLightScore* scores, int capacity)
{
    const ObjectLightLists& lists = lighting.nodeLists;
    if (size_t(nodeIndex) + 1 >= lists.offsets.size())
        return -1;
    int count = 0;
    for (uint32_t e = lists.Begin(nodeIndex); e < lists.End(nodeIndex) && count < capacity; ++e)
    {
        const ObjectLightEntry& entry = lists.entries[e];
        if (entry.lightIndex < 0 || size_t(entry.lightIndex) >= lighting.nodeListEntries.size())
            continue;
        scores[count++] = ObjectLightScore{lighting.nodeListEntries[size_t(entry.lightIndex)], entry.importance};
    }
    return count;
}

// The fade values the receivers' shadows are given for strength 1, from the camera's shadow
// culling values (its sphere for the stable fit).
Vector4f ShadowFadeParams(Camera& camera, bool stableFit, float shadowDistance)
{
    CameraCullingParameters parameters;
    FillCameraCullingParameters(camera, nullptr, stableFit, shadowDistance, parameters);
    const ShadowFadeSphere fade = GetShadowFadeSphere(parameters);
    return ComputeShadowFadeParams(camera, 1.0f, fade.shadowDistance, fade.fadeRadius);
}

int32_t BuildForwardLightBlock(const RenderNode& node, uint32_t nodeIndex, const CullResults& results,
                               uint32_t objectFlags, int32_t pixelLightCount, float shadowFade, uint8_t* block)
{
    std::memset(block, 0, size_t(kForwardLightBlockSize));
    CameraLighting* lighting = static_cast<CameraLighting*>(results.lightingData);
    if (lighting == nullptr)
        return 0;
    ObjectLightingInput object;
    object.center = node.worldAABB.center;
    object.extents = node.worldAABB.extent;
    object.layer = node.layer;
    const int capacity = int(lighting->list.entries.size());
    dynamic_array<ObjectLightScore>& scores = lighting->scores;
    scores.resize_uninitialized(size_t(capacity));
    // The node's own list of the lights that touch it (a node outside the queue's nodes, or
    // without lists, scores every light of the camera instead).
    EnsureNodeLightLists(*lighting, results);
    int count = capacity > 0 ? NodeListScores(*lighting, nodeIndex, scores.data(), capacity) : 0;
    if (count < 0)
        count = ScoreObjectLights(lighting->list, object.center, object.layer, scores.data(), capacity);
    ObjectLightCallOptions options = lighting->options;
    options.pixelLightLimit = pixelLightCount;
    if (options.lightProbes != nullptr && NodeUsesProbeLighting(node, 1, false))
    {
        object.lightProbeUsage = (node.rendererData.flags & kRendererLightProbeMask) >> kRendererLightProbeShift;
        object.tetrahedron = node.lightProbeSample.tetrahedronIndex;
        for (int i = 0; i < 4; ++i)
            object.probeWeights[i] = node.lightProbeSample.weights[i];
        options.flags |= kObjectLightsProbesAndOcclusion;
    }
    if ((objectFlags & kForwardObjectVertexLit) != 0)
        options.flags |= kObjectLightsVertexLit;
    if (pixelLightCount <= 0)
        options.flags |= kObjectLightsNoPixelLights;
    const size_t offset = AssignObjectLights(lighting->sets, scores.data(), count, lighting->list, object, false,
                                             options, shadowFade);
    const BlockHeader header = {lighting, uint64_t(offset)};
    std::memcpy(block, &header, sizeof(header));
    return GetObjectLightSet(lighting->sets, offset).pixelLightCount;
}

void SetForwardBaseLights(const uint8_t* block, GfxDevice& device, GlobalShaderState& state)
{
    LightDefaultTextures defaults;
    const ObjectLightSet* set = ResolveSet(block, defaults);
    if (set == nullptr)
        return;
    SetupBasePassLights(device, *set, state.m_Keywords, defaults);
    SetObjectSHValues(device, set->sh);
}

void SetForwardAddLight(const uint8_t* block, int32_t index, float fade, GfxDevice& device, GlobalShaderState& state)
{
    LightDefaultTextures defaults;
    const ObjectLightSet* set = ResolveSet(block, defaults);
    if (set == nullptr || index < 0 || index >= set->pixelLightCount)
        return;
    const CameraLightEntry* entry = set->GetLights()[index];
    if (entry == nullptr || entry->lightData == nullptr)
        return;
    SetupAdditiveLight(device, *entry->lightData, state.m_Keywords, defaults, fade);
}

void SetVertexLights(const uint8_t* block, GfxDevice& device, GlobalShaderState& state)
{
    LightDefaultTextures defaults;
    const ObjectLightSet* set = ResolveSet(block, defaults);
    if (set == nullptr)
        return;
    SetupVertexLitLights(device, *set, device.GetViewMatrix(), state.m_Keywords);
}

// "ALWAYS" passes see no light: an object set without lights clears the main light's values
// and the vertex-light keyword.
void ClearLightValues(GfxDevice& device, GlobalShaderState& state)
{
    ObjectLightSet empty{};
    empty.mainLight = nullptr;
    empty.pixelLightCount = 0;
    empty.vertexLightCount = 0;
    SetupBasePassLights(device, empty, state.m_Keywords, LightDefaultTextures());
    SetObjectSHValues(device, SphericalHarmonicsL2());
}

// The node's lightmaps from the lightmap settings' shared tables (an index past a table binds
// no texture), with the lightmap keywords.
void SetLightmapTextures(const RenderNode& node, GfxDevice& device, GlobalShaderState& state)
{
    LightmapBindingData binding;
    if (LightmapSettings* settings = GetLightmapSettingsPtr())
    {
        binding.lightmaps = &settings->GetSharedData();
        binding.mode = settings->GetLightmapsMode();
        binding.directionality = binding.mode == 1 ? 1 : 0;
    }
    RendererLightmapIndices indices;
    indices.staticIndex = node.rendererData.lightmapIndex;
    indices.dynamicIndex = node.rendererData.dynamicLightmapIndex;
    SetLightmapValues(device, binding, indices, state.m_Keywords);
}

bool Near(float a, float b)
{
    return std::fabs(a - b) <= 0.000001f;
}

// Two objects' light sets agree: the same main light, light counts and lights, and values
// within 0.000001, so the second object draws with the first one's light values.
bool LightBlocksEqual(const uint8_t* a, const uint8_t* b)
{
    LightDefaultTextures da, db;
    const ObjectLightSet* x = ResolveSet(a, da);
    const ObjectLightSet* y = ResolveSet(b, db);
    if (x == nullptr || y == nullptr)
        return x == y;
    if (x->mainLight != y->mainLight || x->pixelLightCount != y->pixelLightCount ||
        x->vertexLightCount != y->vertexLightCount || !Near(x->mainLightOcclusion, y->mainLightOcclusion) ||
        !Near(x->pixelFade, y->pixelFade) || !Near(x->vertexFade, y->vertexFade))
        return false;
    for (int k = 0; k < SphericalHarmonicsL2::kFloatCount; ++k)
        if (!Near(x->sh.sh[k], y->sh.sh[k]))
            return false;
    const int32_t count = x->GetLightCount();
    for (int32_t i = 0; i < count; ++i)
        if (x->GetLights()[i] != y->GetLights()[i] || !Near(x->GetOcclusion()[i], y->GetOcclusion()[i]))
            return false;
    return true;
}

const void* BlockLight(const uint8_t* block, int32_t index)
{
    LightDefaultTextures defaults;
    const ObjectLightSet* set = ResolveSet(block, defaults);
    if (set == nullptr)
        return nullptr;
    const CameraLightEntry* entry = nullptr;
    if (index < 0)
        entry = set->mainLight;
    else if (index < set->pixelLightCount)
        entry = set->GetLights()[index];
    return entry != nullptr ? entry->lightData : nullptr;
}

// ---- the render settings' part of a camera render

Material* RenderSettingsSkybox()
{
    RenderSettings* settings = GetRenderSettings();
    Object* material = settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
    return material != nullptr && material->Is<Material>() ? static_cast<Material*>(material) : nullptr;
}

bool RenderSettingsSun(ColorRGBAf& color, Vector3f& direction)
{
    RenderSettings* settings = GetRenderSettings();
    Light* sun = settings != nullptr ? settings->GetSun() : nullptr;
    if (sun == nullptr || !sun->GetEnabled() || sun->GetGameObjectPtr() == nullptr || !sun->GetGameObject().IsActive())
        return false;
    if (LightManager* manager = GetLightManager())
        manager->EnsureSynced(*sun);
    const SharedLightData& data = sun->GetLightData();
    color = data.renderParams.color;
    direction = data.localToWorld.GetAxisZ();
    return true;
}

int32_t DirectionalLightsForLayer(int32_t layer, ColorRGBAf* colors, Vector3f* directions, int32_t max)
{
    LightManager* manager = GetLightManager();
    if (manager == nullptr || max <= 0)
        return 0;
    int32_t written = 0;
    for (Light* light : manager->GetLights(kLightDirectional, layer))
    {
        if (written == max)
            break;
        manager->EnsureSynced(*light);
        const SharedLightData& data = light->GetLightData();
        colors[written] = data.renderParams.color;
        directions[written] = data.localToWorld.GetAxisZ();
        ++written;
    }
    return written;
}

void ApplyFogAndAmbient()
{
    if (RenderSettings* settings = GetRenderSettings())
    {
        settings->ApplyFog();
        settings->SetupAmbient();
    }
}
bool DescribeDeferredLight(const void* sharedLight, float position[4], float direction[4], float color[4], float& range,
                           int32_t& type, uint32_t& cullingMask)
{
    const SharedLightData* light = static_cast<const SharedLightData*>(sharedLight);
    if (light == nullptr)
        return false;
    const LightRenderParams& p = light->renderParams;
    position[0] = p.positionOrDirection.x;
    position[1] = p.positionOrDirection.y;
    position[2] = p.positionOrDirection.z;
    position[3] = p.positionOrDirection.w;
    direction[0] = p.spotDirection.x;
    direction[1] = p.spotDirection.y;
    direction[2] = p.spotDirection.z;
    direction[3] = 0.0f;
    color[0] = p.color.r;
    color[1] = p.color.g;
    color[2] = p.color.b;
    color[3] = p.color.a;
    range = light->m_Range;
    type = light->m_Type;
    cullingMask = light->m_CullingMask;
    return true;
}

bool DescribeDeferredLightVolume(const void* sharedLight, float localToWorld[16], float& cotHalfSpotAngle,
                                 float& cookieSize, int32_t& bakeMode)
{
    const SharedLightData* light = static_cast<const SharedLightData*>(sharedLight);
    if (light == nullptr)
        return false;
    for (int i = 0; i < 16; ++i)
        localToWorld[i] = light->localToWorld[i];
    cotHalfSpotAngle = light->cotHalfSpotAngle;
    cookieSize = light->m_CookieSize;
    bakeMode = light->GetBakingState() == 1 ? 1 : 0;
    return true;
}

void SetupDeferredLightValues(const void* sharedLight, GlobalShaderState& state, Texture*& cookie,
                              Texture*& attenuation)
{
    cookie = attenuation = nullptr;
    const SharedLightData* light = static_cast<const SharedLightData*>(sharedLight);
    if (light == nullptr)
        return;
    SetLightTypeKeywords(*light, state.m_Keywords);
    auto asTexture = [](Object* o) {
        return o != nullptr && o->IsDerivedFrom(TypeOf<Texture>()) ? static_cast<Texture*>(o) : nullptr;
    };
    if (light->hasCookie)
        cookie = asTexture(PPtr<Object>(light->m_Cookie).Dereference());
    if (cookie == nullptr)
        if (RenderSettings* settings = GetRenderSettings())
            cookie = asTexture(settings->GetSpotCookie());
    attenuation = GetAttenuationTexture();
}

void SetAmbientProbeValues(GfxDevice& device)
{
    if (RenderSettings* settings = GetRenderSettings())
        SetObjectSHValues(device, settings->GetRenderingAmbientProbe());
}
} // namespace forwardlightinghooks_detail

namespace forwardlightinghooks_detail
{
// The probe lookup renderers run while their nodes are made: the walk over the probes current
// when the node queue is prepared. The main thread looks the probes up (objects are read only
// there) before it starts the node jobs; the jobs get what it found. The record is rewritten
// only when the probes change (a scene load, never while node jobs run).
LightingContext gProbeLighting;
std::atomic<const LightingContext*> gProbeLightingAnswer{nullptr};
const LightingContext* CurrentLightingContext()
{
    if (!CurrentThreadIsMainThread())
        return gProbeLightingAnswer.load(std::memory_order_acquire);
    LightProbes* probes = GetCurrentLightProbes();
    if (probes == nullptr || probes->GetData().GetProbeCount() == 0)
    {
        gProbeLightingAnswer.store(nullptr, std::memory_order_release);
        return nullptr;
    }
    if (gProbeLighting.userData != probes || gProbeLighting.findProbeTetrahedron == nullptr)
    {
        gProbeLighting.findProbeTetrahedron = &FindLightProbeSample;
        gProbeLighting.userData = probes;
    }
    // Proxy volumes: usable as the manager's last update found them (no node job runs now).
    const LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager();
    gProbeLighting.proxyVolumeIndex = &LightProbeProxyVolumeIndexForContext;
    gProbeLighting.proxyVolumesUsable = volumes != nullptr && volumes->IsEnabled();
    gProbeLightingAnswer.store(&gProbeLighting, std::memory_order_release);
    return &gProbeLighting;
}
} // namespace forwardlightinghooks_detail

void RegisterForwardLightingHooks()
{
    namespace d = forwardlightinghooks_detail;
    RendererMaterialHooks& renderers = GetRendererMaterialHooks();
    if (renderers.currentLightingContext == nullptr)
        renderers.currentLightingContext = &d::CurrentLightingContext;
    CameraRenderingHooks& cameras = GetCameraRenderingHooks();
    // Entries a caller (a test) installed itself are kept.
    if (cameras.collectAndCullLights == nullptr)
    {
        cameras.lightCount = &d::LightCount;
        cameras.collectAndCullLights = &d::CollectAndCullLights;
        cameras.releaseSharedLight = &d::ReleaseSharedLight;
        cameras.retainSharedLight = &d::RetainSharedLight;
        cameras.releaseLightingData = &d::ReleaseLightingData;
    }
    if (cameras.renderSettingsSkybox == nullptr)
    {
        cameras.renderSettingsSkybox = &d::RenderSettingsSkybox;
        cameras.renderSettingsSun = &d::RenderSettingsSun;
        cameras.directionalLightsForLayer = &d::DirectionalLightsForLayer;
        cameras.applyFogAndAmbient = &d::ApplyFogAndAmbient;
    }
    ForwardRenderHooks& forward = GetForwardRenderHooks();
    if (forward.buildForwardLightBlock == nullptr)
    {
        forward.buildForwardLightBlock = &d::BuildForwardLightBlock;
        forward.setForwardBaseLights = &d::SetForwardBaseLights;
        forward.setForwardAddLight = &d::SetForwardAddLight;
        forward.setVertexLights = &d::SetVertexLights;
        forward.clearLightValues = &d::ClearLightValues;
    }
    if (forward.shadowFadeParams == nullptr)
        forward.shadowFadeParams = &d::ShadowFadeParams;
    if (forward.lightBlocksEqual == nullptr)
    {
        forward.setLightmapTextures = &d::SetLightmapTextures;
        forward.lightBlocksEqual = &d::LightBlocksEqual;
        forward.blockLight = &d::BlockLight;
    }
    if (forward.describeDeferredLight == nullptr)
    {
        forward.describeDeferredLight = &d::DescribeDeferredLight;
        forward.setAmbientProbeValues = &d::SetAmbientProbeValues;
    }
    if (forward.describeDeferredLightVolume == nullptr)
        forward.describeDeferredLightVolume = &d::DescribeDeferredLightVolume;
    if (forward.setupDeferredLightValues == nullptr)
        forward.setupDeferredLightValues = &d::SetupDeferredLightValues;
}
