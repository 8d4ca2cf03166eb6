#include "engine/lighting/LightingModule.h"

#include "engine/lighting/Light.h"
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
}

void RegisterLightingModule(ModuleCallbacks& callbacks)
{
    namespace d = lightingmodule_detail;
    RegisterLightingClasses();
    callbacks.initializeLate.Register(&d::LightingModuleLateInitialize);
    callbacks.initialize.Register(&d::LightingModuleInitialize);
    callbacks.cleanup.Register(&d::LightingModuleCleanup);
}
