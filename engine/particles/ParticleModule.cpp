#include "engine/particles/ParticleModule.h"

#include "engine/object/ModuleInterfaces.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemPropertyBinding.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"

namespace particlemodule_detail
{
// The module's presence for the modules below it: other modules finish all particle updates
// through it.
class ParticleSystemModuleInterface : public IParticleSystem
{
public:
    void CompleteAllUpdates() override
    {
        ParticleSystemManager* manager = GetParticleSystemManager();
        if (manager == nullptr)
            return;
        // A completion may take a system out of the list: walk a copy.
        dynamic_array<ParticleSystem*> systems(manager->GetSystems());
        for (ParticleSystem* s : systems)
            s->CompletePendingUpdate(false);
    }
};
ParticleSystemModuleInterface g_Interface;

void UpdateAllSystemsSlot()
{
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        manager->UpdateAllSystems();
}

void CompleteAllSystemsSlot()
{
    if (ParticleSystemManager* manager = GetParticleSystemManager())
        manager->CompleteAllSystems();
}

void ParticlesModuleInitialize()
{
    CreateParticleSystemManager();
    SetIParticleSystem(&g_Interface);
    PlayerLoopCallbacks[kParticleSystemUpdate] = &UpdateAllSystemsSlot;
    PlayerLoopCallbacks[kParticleSystemEndUpdate] = &CompleteAllSystemsSlot;
}
void ParticlesModuleLateInitialize()
{
    InitializeParticleSystemPropertyBinding();
}
void ParticlesModuleCleanup()
{
    CleanupParticleSystemPropertyBinding();
    if (GetIParticleSystem() == &g_Interface)
        SetIParticleSystem(nullptr);
    if (PlayerLoopCallbacks[kParticleSystemUpdate] == &UpdateAllSystemsSlot)
        PlayerLoopCallbacks[kParticleSystemUpdate] = nullptr;
    if (PlayerLoopCallbacks[kParticleSystemEndUpdate] == &CompleteAllSystemsSlot)
        PlayerLoopCallbacks[kParticleSystemEndUpdate] = nullptr;
    // Jobs still running would write freed systems.
    if (ParticleSystemManager* manager = GetParticleSystemManager())
    {
        // A completion may take a system out of the list: walk a copy.
        dynamic_array<ParticleSystem*> systems(manager->GetSystems());
        for (ParticleSystem* s : systems)
            s->CompletePendingUpdate(true);
    }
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
