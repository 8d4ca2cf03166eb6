#include "engine/lighting/LightingModule.h"

#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/CustomRenderTextureUpdater.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/lighting/Halo.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightProbeProxyVolume.h"
#include "engine/lighting/LightProbeProxyVolumeManager.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/player/ModuleCallbacks.h"

namespace lightingmodule_detail
{
// The lightmap settings reach their light probe asset through these.
LightProbes* ResolveLightProbes(int32_t instanceID)
{
    Object* o = PPtrDereference(instanceID);
    return o != nullptr && o->IsDerivedFrom(TypeOf<LightProbes>()) ? static_cast<LightProbes*>(o) : nullptr;
}
int32_t LightProbePositionCount(const LightProbes& probes)
{
    return probes.GetData().GetProbeCount();
}
int32_t LightProbeTetrahedronCount(const LightProbes& probes)
{
    return int32_t(probes.GetData().m_Tetrahedralization.m_Tetrahedra.size());
}

void NonTetrahedralizedProbeSet(const LightProbes& probes, const Hash128& key, int32_t& first, int32_t& count)
{
    probes.FindNonTetrahedralizedProbeSet(key, first, count);
}

void LightingModuleInitialize() {}
void LightingModuleLateInitialize() {}
void LightingModuleCleanup() {}
} // namespace lightingmodule_detail

void RegisterLightingClasses()
{
    RegisterLightClass();
    RegisterRenderSettingsClass();
    RegisterLightProbesClass();
    RegisterHaloClasses();
    RegisterReflectionProbeClass();
    RegisterReflectionProbesManager();
    RegisterLightProbeProxyVolumeClass();
    RegisterLightProbeProxyVolumeManager();
    // The render settings write fog, ambient and their keywords into the shaders' global state,
    // which graphics start-up creates. Entries a caller (a test) installed itself are kept.
    LightingServices& services = GetLightingServices();
    if (services.getGlobalPropertySheet == nullptr)
        services.getGlobalPropertySheet = &GlobalShaderState::GetProperties;
    if (services.getGlobalKeywords == nullptr)
        services.getGlobalKeywords = &GlobalShaderState::GetKeywords;
    // Cameras cull their scenes through the lighting module's culling jobs.
    CameraRenderingHooks& cameras = GetCameraRenderingHooks();
    if (cameras.cullScene == nullptr)
        cameras.cullScene = &CullSceneForCamera;
    // Their lights, and each drawn object's lights in the forward passes.
    RegisterForwardLightingHooks();
    // The custom render texture manager lives while the render settings' class does.
    if (services.createCustomRenderTextureManager == nullptr)
    {
        services.createCustomRenderTextureManager = &CreateCustomRenderTextureUpdater;
        services.destroyCustomRenderTextureManager = &DestroyCustomRenderTextureUpdater;
    }
    LightmapSettingsHooks& lightmaps = GetLightmapSettingsHooks();
    if (lightmaps.resolveLightProbes == nullptr)
    {
        lightmaps.resolveLightProbes = &lightingmodule_detail::ResolveLightProbes;
        lightmaps.lightProbePositionCount = &lightingmodule_detail::LightProbePositionCount;
        lightmaps.lightProbeTetrahedronCount = &lightingmodule_detail::LightProbeTetrahedronCount;
        lightmaps.nonTetrahedralizedProbeSet = &lightingmodule_detail::NonTetrahedralizedProbeSet;
    }
}

void RegisterLightingModule(ModuleCallbacks& callbacks)
{
    namespace d = lightingmodule_detail;
    RegisterLightingClasses();
    callbacks.initializeLate.Register(&d::LightingModuleLateInitialize);
    callbacks.initialize.Register(&d::LightingModuleInitialize);
    callbacks.cleanup.Register(&d::LightingModuleCleanup);
}
