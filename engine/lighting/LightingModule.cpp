#include "engine/lighting/LightingModule.h"

#include "engine/graphics/shaders/Shader.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/player/ModuleCallbacks.h"

namespace lightingmodule_detail
{
void LightingModuleInitialize() {}
void LightingModuleLateInitialize() {}
void LightingModuleCleanup() {}
} // namespace lightingmodule_detail

namespace lightingmodule_detail
{
// The render settings write fog, ambient and their keywords into the shaders' global state, which
// graphics start-up creates (absent before it and without graphics).
ShaderPropertySheet* GlobalPropertySheet()
{
    GlobalShaderState* state = GlobalShaderState::Get();
    return state != nullptr ? state->m_Properties : nullptr;
}
ShaderKeywordSet* GlobalKeywords()
{
    GlobalShaderState* state = GlobalShaderState::Get();
    return state != nullptr ? &state->m_Keywords : nullptr;
}
} // namespace lightingmodule_detail

void RegisterLightingClasses()
{
    RegisterLightClass();
    RegisterRenderSettingsClass();
    // Entries a caller (a test) installed itself are kept.
    LightingServices& services = GetLightingServices();
    if (services.getGlobalPropertySheet == nullptr)
        services.getGlobalPropertySheet = &lightingmodule_detail::GlobalPropertySheet;
    if (services.getGlobalKeywords == nullptr)
        services.getGlobalKeywords = &lightingmodule_detail::GlobalKeywords;
}

void RegisterLightingModule(ModuleCallbacks& callbacks)
{
    namespace d = lightingmodule_detail;
    RegisterLightingClasses();
    callbacks.initializeLate.Register(&d::LightingModuleLateInitialize);
    callbacks.initialize.Register(&d::LightingModuleInitialize);
    callbacks.cleanup.Register(&d::LightingModuleCleanup);
}
