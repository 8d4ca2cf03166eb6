#include "engine/particles/ParticleModule.h"

#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/player/ModuleCallbacks.h"

namespace particlemodule_detail
{
// The module's presence for the modules below it; its operations join with the update driver.
class ParticleSystemModuleInterface : public IParticleSystem
{
};
ParticleSystemModuleInterface g_Interface;

void ParticlesModuleInitialize()
{
    CreateParticleSystemManager();
    SetIParticleSystem(&g_Interface);
}
void ParticlesModuleLateInitialize() {}
void ParticlesModuleCleanup()
{
    if (GetIParticleSystem() == &g_Interface)
        SetIParticleSystem(nullptr);
    DestroyParticleSystemManager();
}
} // namespace particlemodule_detail

void RegisterParticleClasses()
{
    RegisterParticleSystemClasses();
    static const bool renamed = [] {
        RegisterFieldRename("ParticleSystem", "speed", "simulationSpeed");
        return true;
    }();
    (void)renamed;
    RegisterParticleSystemScriptingCalls();
}

void RegisterParticlesModule(ModuleCallbacks& callbacks)
{
    namespace d = particlemodule_detail;
    RegisterParticleClasses();
    callbacks.initializeLate.Register(&d::ParticlesModuleLateInitialize);
    callbacks.initialize.Register(&d::ParticlesModuleInitialize);
    callbacks.cleanup.Register(&d::ParticlesModuleCleanup);
}
