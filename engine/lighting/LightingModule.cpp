#include "engine/lighting/LightingModule.h"

#include "engine/graphics/shaders/Shader.h"
#include "engine/lighting/Halo.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/player/ModuleCallbacks.h"

namespace lightingmodule_detail
{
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
    // The render settings write fog, ambient and their keywords into the shaders' global state,
    // which graphics start-up creates. Entries a caller (a test) installed itself are kept.
    LightingServices& services = GetLightingServices();
    if (services.getGlobalPropertySheet == nullptr)
        services.getGlobalPropertySheet = &GlobalShaderState::GetProperties;
    if (services.getGlobalKeywords == nullptr)
        services.getGlobalKeywords = &GlobalShaderState::GetKeywords;
}

void RegisterLightingModule(ModuleCallbacks& callbacks)
{
    namespace d = lightingmodule_detail;
    RegisterLightingClasses();
    callbacks.initializeLate.Register(&d::LightingModuleLateInitialize);
    callbacks.initialize.Register(&d::LightingModuleInitialize);
    callbacks.cleanup.Register(&d::LightingModuleCleanup);
}
