#include "engine/graphics/shadows/ShadowsModule.h"

#include "engine/graphics/renderer/RendererScene.h"

#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shadows/CullingGroup.h"
#include "engine/graphics/shadows/ShadowMapRendering.h"
#include "engine/graphics/shadows/ShadowMapSetup.h"
#include "engine/graphics/shadows/ShadowShaderState.h"
#include "engine/graphics/shadows/UmbraModule.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/ShadowCasterCulling.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/api/CullingGroup.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "platform/managed/Runtime.h"

namespace shadowsmodule_detail
{
struct LightShadows
{
    const SharedLightData* light = nullptr;
    ShadowCasterCullingOutput* casters = nullptr;
    // The bounds of the receivers a local light's map is set up for (those it reaches; the
    // header points at them while it lives). A directional light uses the camera's receivers.
    MinMaxAABB* receivers = nullptr;
    ShadowMapJobHeader* header = nullptr;
    RenderTexture* map = nullptr;
    // The map is the main light's collected screen-space mask (read at the screen position).
    bool screenSpace = false;
};

struct CameraShadows
{
    Camera* owner = nullptr;
    ShadowSettingsSnapshot settings;
    // The main directional light's entry (the base passes' shadows), -1 when it has none.
    int32_t mainIndex = -1;
    CameraCullingParameters camera;
    SceneCullingParameters scene;
    MinMaxAABB receivers;
    dynamic_array<AABB> receiverBoxes = dynamic_array<AABB>(kMemTempAlloc);
    dynamic_array<LightShadows> lights = dynamic_array<LightShadows>(kMemTempAlloc);
};

void SetVector(GfxDevice& device, const char* name, const Vector4f& v)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index) || index < 0)
        return;
    GfxDeviceState& state = device.GetStateForWrite();
    state.builtinVectors[index][0] = v.x;
    state.builtinVectors[index][1] = v.y;
    state.builtinVectors[index][2] = v.z;
    state.builtinVectors[index][3] = v.w;
    state.builtinParamsDirty = true;
}

void SetMatrix(GfxDevice& device, const char* name, const Matrix4x4f& m)
{
    int index = -1;
    if (!FindBuiltinMatrix(name, &index) || index < 0)
        return;
    device.GetStateForWrite().builtinMatrices[index] = m;
    device.GetStateForWrite().builtinParamsDirty = true;
}

// The receivers: visible renderers that receive shadows and lie within the shadow distance.
void GatherReceivers(const CullResults& results, CameraShadows& shadows)
{
    const CullingRendererList& list = results.parameters.lists[0];
    if (list.nodes == nullptr || list.bounds == nullptr)
        return;
    for (int32_t index : results.visible[0])
    {
        if (index < 0 || uint32_t(index) >= list.count)
            continue;
        const RendererSceneNode& node = list.nodes[index];
        // A renderer destroyed since culling waits in the scene's queue, its pointer stale.
        if (node.renderer == nullptr || (node.flags & kSceneNodePendingRemovalBit) != 0 ||
            !node.renderer->GetReceiveShadows())
            continue;
        const AABB& box = list.bounds[index];
        if (!IsWithinShadowDistance(shadows.camera, box))
            continue;
        shadows.receivers.Encapsulate(box.center - box.extent);
        shadows.receivers.Encapsulate(box.center + box.extent);
        shadows.receiverBoxes.push_back(box);
    }
}

// Receivers drawn without a map of the main light (shadows off at this quality level, or the
// camera's maps released) read the white texture as their map: every depth lies nearer than it,
// so nothing is shadowed. Left alone, they would read the last camera's map, gone back to the
// pool (its texture now the grey default), through that camera's matrix, and draw in shadow.
void ClearReceiverShadowMap()
{
    static int32_t s_ShadowMapTexture = -1;
    if (s_ShadowMapTexture < 0)
        FastPropertyName::Init(s_ShadowMapTexture, "_ShadowMapTexture");
    ShaderPropertySheet* globals = GlobalShaderState::GetProperties();
    Texture2D* white = AreBuiltinTexturesInitialized() ? GetWhiteTexture() : nullptr;
    if (globals != nullptr && white != nullptr)
        globals->SetTextureFromTexture(TexturePropertyNameSet(s_ShadowMapTexture), white);
}

// The receivers' values of the main light's map.
void SetupLightShadow(Camera& camera, const CameraShadows& shadows, const LightShadows& l,
                      const ShadowSettingsSnapshot& settings)
{
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (device == nullptr || state == nullptr)
        return;
    const ShadowMapJobHeader& h = *l.header;
    SetMatrix(*device, "quarn_WorldToShadow0", h.worldToShadow[0]);
    SetCascadeShadowConstants(h.worldToShadow, h.cascadeCount, h.splitDistances, h.cascadeSpheres, *state);
    const ShadowFadeSphere fade = GetShadowFadeSphere(shadows.camera);
    SetVector(*device, "_LightShadowData",
              ComputeShadowFadeParams(camera, l.light->m_Shadows.m_Strength, fade.shadowDistance, fade.fadeRadius));
    SetVector(*device, "quarn_ShadowFadeCenterAndType", fade.centerAndUsed);
    static int32_t s_ShadowMapTexture = -1;
    if (s_ShadowMapTexture < 0)
        FastPropertyName::Init(s_ShadowMapTexture, "_ShadowMapTexture");
    if (ShaderPropertySheet* globals = GlobalShaderState::GetProperties())
        l.map->SetGlobalShaderProperty(s_ShadowMapTexture, *globals);
    const bool soft = SoftShadowsAllowed(settings.hasShadows, settings.hasSoftShadows, settings.shadows,
                                         settings.shadowDistance);
    SetShadowKeywords(*state, l.light->m_Type, l.light->m_Shadows.m_Type, h.shadowProjection, l.screenSpace, soft);
}

// The receivers' values of a spot or point light's map, read by the additive pass of that light:
// the map, the spot's world-to-shadow matrix or the point light's position and range, the fade,
// the sampling offsets and the keywords (SHADOWS_DEPTH for a spot, SHADOWS_CUBE for a point).
void SetupLocalLightShadow(Camera& camera, const CameraShadows& shadows, const LightShadows& l)
{
    GfxDevice* device = GetGfxDevice();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (device == nullptr || state == nullptr)
        return;
    const ShadowMapJobHeader& h = *l.header;
    if (l.light->m_Type == kLightPoint)
    {
        const Vector3f p = h.light.position;
        SetVector(*device, "_LightPositionRange", Vector4f(p.x, p.y, p.z, 1.0f / std::max(h.light.range, 1e-6f)));
    }
    else
        SetMatrix(*device, "quarn_WorldToShadow0", h.worldToShadow[0]);
    const ShadowFadeSphere fade = GetShadowFadeSphere(shadows.camera);
    SetVector(*device, "_LightShadowData",
              ComputeShadowFadeParams(camera, l.light->m_Shadows.m_Strength, fade.shadowDistance, fade.fadeRadius));
    const float a = 0.5f / float(std::max(l.map->GetWidth(), 1));
    const float b = 0.5f / float(std::max(l.map->GetHeight(), 1));
    SetVector(*device, "_ShadowOffsets0", Vector4f(-a, -b, 0, 0));
    SetVector(*device, "_ShadowOffsets1", Vector4f(a, -b, 0, 0));
    SetVector(*device, "_ShadowOffsets2", Vector4f(-a, b, 0, 0));
    SetVector(*device, "_ShadowOffsets3", Vector4f(a, b, 0, 0));
    static int32_t s_LocalShadowMapTexture = -1;
    if (s_LocalShadowMapTexture < 0)
        FastPropertyName::Init(s_LocalShadowMapTexture, "_ShadowMapTexture");
    if (ShaderPropertySheet* globals = GlobalShaderState::GetProperties())
        l.map->SetGlobalShaderProperty(s_LocalShadowMapTexture, *globals);
    const ShadowSettingsSnapshot& settings = shadows.settings;
    const bool soft = SoftShadowsAllowed(settings.hasShadows, settings.hasSoftShadows, settings.shadows,
                                         settings.shadowDistance);
    SetShadowKeywords(*state, l.light->m_Type, l.light->m_Shadows.m_Type, h.shadowProjection, l.screenSpace, soft);
}

void ReleaseLight(LightShadows& l)
{
    if (l.map != nullptr)
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(l.map);
    }
    if (l.header != nullptr)
        l.header->Release();
    if (l.casters != nullptr)
    {
        ReleaseShadowCasterCullingOutput(*l.casters);
        QUARN_DELETE(l.casters, kMemTempJobAlloc);
    }
    if (l.light != nullptr)
        l.light->Release();
    if (l.receivers != nullptr)
        QUARN_DELETE(l.receivers, kMemTempJobAlloc);
    l = LightShadows();
}

void RunCullingGroups(Camera& camera, const CullResults& results)
{
    if (GetCullingGroupCount() == 0)
        return;
    CullingGroupCameraInput input;
    input.planes = results.parameters.cullingPlanes;
    input.planeCount = results.parameters.cullingPlaneCount;
    CullingGroupManager::CullAndSendEvents(input, camera.GetInstanceID(), JobFence());
}

// ---- culling groups' managed side
void SendManagedEvents(void* group, const CullingGroupEvent* events, int32_t count)
{
    if (group == nullptr)
        return;
    try
    {
        QuarnEngine::CullingGroupEntryPoints::SendEvents(static_cast<QuarnEngine::CullingGroup*>(group),
                                                         intptr_t(events), count);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        ErrorString("A culling group's state-changed callback raised an exception.");
    }
}

bool TransformPosition(int32_t instanceID, Vector3f& out)
{
    Object* o = PPtrDereference(instanceID);
    if (o == nullptr || !o->IsDerivedFrom(TypeOf<Transform>()))
        return false;
    out = static_cast<Transform*>(o)->GetPosition();
    return true;
}

void DisposeGroup(QuarnEngine::CullingGroup* group)
{
    if (group == nullptr || group->m_Ptr == nullptr)
        return;
    ::CullingGroup* native = static_cast<::CullingGroup*>(group->m_Ptr);
    group->m_Ptr = nullptr;
    CullingGroupManager::DestroyGroup(native);
}

void FinalizerFailure(QuarnEngine::CullingGroup* group)
{
    ErrorString(QuarnEngine::CullingGroup::kNotDisposedError);
    DisposeGroup(group);
}

bool SupportsShadowsCall()
{
    return SystemInfoSupportsShadows();
}

void ModuleInitialize()
{
    CreateCullingGroupList();
    InstallShadowRenderLoopHooks();
}

void ModuleCleanup()
{
    ReleaseScreenSpaceShadowMaterial();
    DestroyCullingGroupList();
}

void ModuleNothing() {}
} // namespace shadowsmodule_detail

namespace shadowsmodule_detail
{
struct SceneLockScope
{
    RendererScene* scene;
    SceneLockScope()
        : scene(GetRendererScenePtr())
    {
        if (scene != nullptr)
            scene->Lock(true);
    }
    ~SceneLockScope()
    {
        // A scene shut down meanwhile holds no lock any more.
        if (scene != nullptr && scene == GetRendererScenePtr())
            scene->Lock(false);
    }
    SceneLockScope(const SceneLockScope&) = delete;
    SceneLockScope& operator=(const SceneLockScope&) = delete;
};

// Culls the light's casters, sets its map up for the receivers and draws it; false (with the
// light's references dropped) when it gets no map.
bool RenderLightMap(CameraShadows& shadows, const SharedLightData* light, const ShadowSceneCulling& scene,
                    const CullResults& results, LightShadows& out)
{
    out = LightShadows();
    out.light = light;
    // A directional light's receivers are all of them; a spot or point light's only those its
    // range reaches (none: no map).
    const MinMaxAABB* receivers = &shadows.receivers;
    if (light->m_Type != kLightDirectional)
    {
        out.receivers = QUARN_NEW(MinMaxAABB, kMemTempJobAlloc)();
        const Sphere reach{light->localToWorld.GetPosition(), light->m_Range};
        for (const AABB& box : shadows.receiverBoxes)
            if (IntersectAABBSphere(box, reach))
            {
                out.receivers->Encapsulate(box.center - box.extent);
                out.receivers->Encapsulate(box.center + box.extent);
            }
        receivers = out.receivers;
        if (!receivers->IsValid())
        {
            ReleaseLight(out); // no receiver in reach: no casters to cull, no map
            return false;
        }
    }
    out.casters = QUARN_NEW(ShadowCasterCullingOutput, kMemTempJobAlloc)();
    out.casters->light.light = light;
    ScheduleShadowCasterCullingJobs(out.casters, 1, shadows.camera, scene);
    SyncShadowCasterCulling(*out.casters);
    const float fraction[2] = {1.0f, 1.0f};
    out.header = ScheduleShadowMapJob(*out.casters, shadows.camera, *light, receivers, shadows.settings,
                                      fraction, results.replacementShader, results.replacementTagID);
    GlobalShaderState* state = GlobalShaderState::Get();
    if (out.header != nullptr && state != nullptr)
    {
        // The casters' keywords choose what their pass writes (a point light's distance).
        const ShadowSettingsSnapshot& settings = shadows.settings;
        SetShadowKeywords(*state, light->m_Type, light->m_Shadows.m_Type, out.header->shadowProjection, false,
                          SoftShadowsAllowed(settings.hasShadows, settings.hasSoftShadows, settings.shadows,
                                             settings.shadowDistance));
        out.map = RenderShadowMap(*out.header, *state, 0);
    }
    if (out.map == nullptr)
    {
        ReleaseLight(out);
        return false;
    }
    return true;
}

// A spot or point light whose range ends before the shadow distance begins casts no shadow the
// camera can see.
bool LocalLightWithinShadowDistance(const CameraShadows& shadows, const SharedLightData& light)
{
    const Vector3f p = light.localToWorld.GetPosition();
    const Matrix4x4f& view = shadows.camera.worldToCamera;
    const float z = view.Get(2, 0) * p.x + view.Get(2, 1) * p.y + view.Get(2, 2) * p.z + view.Get(2, 3);
    return shadows.camera.shadowDistance >= -z - light.m_Range;
}
} // namespace shadowsmodule_detail

void* RenderCameraShadows(Camera& camera, CullResults& results)
{
    namespace d = shadowsmodule_detail;
    // The culling groups' scripts run first, and the casters are culled from the lists the camera's
    // culling made: the scene stays locked until their nodes are made, so a renderer a script
    // destroys meanwhile is queued for the next apply point, not removed under those lists.
    d::SceneLockScope sceneLock;
    d::RunCullingGroups(camera, results);
    d::ClearReceiverShadowMap();
    GfxDevice* device = GetGfxDevice();
    QualitySettings* quality = GetQualitySettingsPtr();
    LightManager* lights = GetLightManager();
    if (device == nullptr || quality == nullptr || lights == nullptr || !ShadowsEnabled(true))
        return nullptr;
    const ShadowSettingsSnapshot settings = GetCurrentShadowSettings();
    // The main directional light is the light whose shadows the forward base pass receives.
    Light* main = lights->FindMainDirectionalLight(true);
    const bool mainShadows = main != nullptr && main->GetShadows() != 0;
    // The visible spot and point lights that cast shadows: their additive passes receive them.
    const BuildSettings* build = GetBuildSettingsPtr();
    dynamic_array<const SharedLightData*> local(kMemTempAlloc);
    if (build == nullptr || build->hasLocalLightShadows)
        for (const VisibleLightRecord& record : results.lights)
        {
            const SharedLightData* light = static_cast<const SharedLightData*>(record.sharedLight);
            if (light != nullptr && record.castsShadows && light->m_Shadows.m_Type != 0 &&
                (light->m_Type == kLightSpot || light->m_Type == kLightPoint))
                local.push_back(light);
        }
    if (!mainShadows && local.empty())
        return nullptr;
    d::CameraShadows* shadows = QUARN_NEW(d::CameraShadows, kMemTempAlloc)();
    shadows->owner = &camera;
    shadows->settings = settings;
    shadows->scene.sceneMask = results.parameters.sceneMask != 0 ? results.parameters.sceneMask : ~uint64_t(0);
    const float shadowDistance = std::min(settings.shadowDistance, camera.GetFar());
    FillCameraCullingParameters(camera, &shadows->scene, settings.shadowProjection == 1, shadowDistance,
                                shadows->camera);
    FillShadowCullingPlanes(shadows->camera);
    FillShadowCullingSphere(shadows->camera, settings.shadowProjection == 1);
    d::GatherReceivers(results, *shadows);
    ShadowSceneCulling scene;
    FillShadowSceneCulling(shadows->camera, results.parameters.lists,
                           camera.GetLayerCullSpherical() ? kLayerCullSpherical : kLayerCullPlanar, scene);
    scene.useShadowmask = results.parameters.useShadowmask;
    // The camera's target surfaces and viewport come back after the maps are drawn (the
    // surfaces themselves: a back buffer without surface records cannot be named otherwise).
    RenderTexture* target = RenderTexture::GetActive(0);
    RenderSurfaceHandle colors[kMaxSupportedRenderTargets] = {};
    RenderSurfaceHandle depth = nullptr;
    const int32_t colorCount = device->GetActiveRenderTargets(colors, &depth);
    const RectInt viewport = device->GetViewport();
    d::LightShadows l;
    if (mainShadows && d::RenderLightMap(*shadows, main->AcquireLightData(), scene, results, l))
    {
        shadows->mainIndex = int32_t(shadows->lights.size());
        shadows->lights.push_back(l);
    }
    for (const SharedLightData* light : local)
    {
        if (!d::LocalLightWithinShadowDistance(*shadows, *light))
            continue;
        light->AddRef();
        if (d::RenderLightMap(*shadows, light, scene, results, l))
            shadows->lights.push_back(l);
    }
    RenderTexture::SetActiveSurfaces(std::max(colorCount, 1), colors, depth, target, 0, -1, 0, 0);
    device->SetViewport(viewport);
    if (shadows->lights.empty())
    {
        QUARN_DELETE(shadows, kMemTempAlloc);
        return nullptr;
    }
    if (shadows->mainIndex >= 0)
    {
        d::LightShadows& mainShadow = shadows->lights[size_t(shadows->mainIndex)];
        d::SetupLightShadow(camera, *shadows, mainShadow, settings);
        // Cascaded maps on this tier: the main light's shadows are collected into a screen-sized
        // mask (from the camera's depth texture), which the receivers read in place of the map.
        GlobalShaderState* state = GlobalShaderState::Get();
        // Stereo collection is not built: a stereo camera keeps its cascaded map (the collection
        // would not give it back to the pool).
        if (settings.useCascadedShadowMaps && state != nullptr && !camera.GetStereoEnabled())
        {
            // The camera's matrices and built-in values again (the maps were drawn with the
            // light's): the mask reconstructs positions from the camera's depth with them.
            camera.SetupRender(0);
            RenderTexture* mask = CollectScreenSpaceShadows(camera, *mainShadow.light, mainShadow.map,
                                                            mainShadow.light->m_Shadows.m_Type,
                                                            mainShadow.header->shadowProjection, *state, 0);
            // The collection returned the map to the pool (mono cameras; stereo is not built).
            mainShadow.map = mask;
            mainShadow.screenSpace = mask != nullptr;
            RenderTexture::SetActiveSurfaces(std::max(colorCount, 1), colors, depth, target, 0, -1, 0, 0);
            device->SetViewport(viewport);
            if (mask != nullptr)
                d::SetupLightShadow(camera, *shadows, mainShadow, settings);
            else
                ClearShadowKeywords(*state);
        }
    }
    else if (GlobalShaderState* state = GlobalShaderState::Get())
    {
        // Only local lights cast: their caster keywords must not stay on for what draws next.
        ClearShadowKeywords(*state);
    }
    return shadows;
}

bool SetupForwardLightShadow(void* opaque, const void* sharedLight)
{
    namespace d = shadowsmodule_detail;
    GlobalShaderState* state = GlobalShaderState::Get();
    if (opaque == nullptr || state == nullptr)
        return false;
    d::CameraShadows& shadows = *static_cast<d::CameraShadows*>(opaque);
    if (sharedLight != nullptr)
        for (size_t i = 0; i < shadows.lights.size(); ++i)
        {
            const d::LightShadows& l = shadows.lights[i];
            if (l.light != sharedLight || l.map == nullptr || l.header == nullptr)
                continue;
            if (int32_t(i) == shadows.mainIndex)
                d::SetupLightShadow(*shadows.owner, shadows, l, shadows.settings);
            else
                d::SetupLocalLightShadow(*shadows.owner, shadows, l);
            return true;
        }
    ClearShadowKeywords(*state);
    return false;
}

void FinishCameraShadows(void* opaque)
{
    namespace d = shadowsmodule_detail;
    if (opaque == nullptr)
        return;
    d::CameraShadows* shadows = static_cast<d::CameraShadows*>(opaque);
    if (GlobalShaderState* state = GlobalShaderState::Get())
        ClearShadowKeywords(*state);
    for (d::LightShadows& l : shadows->lights)
        d::ReleaseLight(l);
    d::ClearReceiverShadowMap();
    QUARN_DELETE(shadows, kMemTempAlloc);
}

void InstallShadowRenderLoopHooks()
{
    ForwardRenderHooks& hooks = GetForwardRenderHooks();
    if (hooks.renderShadows == nullptr)
    {
        hooks.renderShadows = &RenderCameraShadows;
        hooks.finishShadows = &FinishCameraShadows;
        hooks.setupLightShadow = &SetupForwardLightShadow;
    }
    CullingGroupHooks& groups = GetCullingGroupHooks();
    if (groups.sendEvents == nullptr)
        groups.sendEvents = &shadowsmodule_detail::SendManagedEvents;
    if (groups.transformPosition == nullptr)
        groups.transformPosition = &shadowsmodule_detail::TransformPosition;
}

void RegisterShadowScriptingCalls()
{
    namespace d = shadowsmodule_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.CullingGroup::Dispose()", &d::DisposeGroup);
    managed::RegisterTypedInternalCall("QuarnEngine.CullingGroup::FinalizerFailure()", &d::FinalizerFailure);
    managed::RegisterTypedInternalCall("QuarnEngine.SystemInfo::get_supportsShadows", &d::SupportsShadowsCall);
}

void RegisterShadowsModule(ModuleCallbacks& callbacks)
{
    namespace d = shadowsmodule_detail;
    RegisterOcclusionCullingModule(callbacks);
    RegisterShadowScriptingCalls();
    callbacks.initializeLate.Register(&d::ModuleNothing);
    callbacks.initialize.Register(&d::ModuleInitialize);
    callbacks.cleanup.Register(&d::ModuleCleanup);
}
