#include "engine/player/ModuleCallbacks.h"

#include "engine/core/utility/RuntimeStatic.h"

namespace
{
// Created on first use; the runtime clean-up frees it.
RuntimeStatic<ModuleCallbacks> s_ModuleCallbacks("Modules", "ModuleCallbacks", kRuntimeStaticConstructOnFirstUse, 0,
                                                 kMemManager, 16);
const ModuleRegistrationFunction* s_RegistrationList = nullptr;
int s_RegistrationCount = 0;

void RunPendingRuntimeInitializers()
{
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}
RuntimeInitializersFunction s_RuntimeInitializers = RunPendingRuntimeInitializers;
} // namespace

ModuleCallbacks& GetModuleCallbacks()
{
    return *s_ModuleCallbacks.Get();
}

void FreeModuleCallbacks()
{
    s_ModuleCallbacks.Destroy();
}

void SetModuleRegistrationList(const ModuleRegistrationFunction* list, int count)
{
    s_RegistrationList = list;
    s_RegistrationCount = list != nullptr ? count : 0;
}

void SetRuntimeInitializersFunction(RuntimeInitializersFunction function)
{
    s_RuntimeInitializers = function != nullptr ? function : RunPendingRuntimeInitializers;
}

void RunModuleStaticRegistrationOnce(ModuleCallbacks& callbacks)
{
    if (callbacks.staticRegistrationDone)
        return;
    for (int i = 0; i < s_RegistrationCount; ++i)
        s_RegistrationList[i](callbacks);
    if (s_RuntimeInitializers != nullptr)
        s_RuntimeInitializers();
    callbacks.staticRegistration.Invoke<ModuleCallbacks&>(callbacks);
    callbacks.staticRegistrationDone = true;
}

void RunModuleInitializeCallbacks()
{
    ModuleCallbacks& callbacks = GetModuleCallbacks();
    RunModuleStaticRegistrationOnce(callbacks);
    callbacks.initialize.Invoke<>();
}

void RunModuleCleanupCallbacks()
{
    ModuleCallbacks& callbacks = GetModuleCallbacks();
    RunModuleStaticRegistrationOnce(callbacks);
    callbacks.cleanup.Invoke<>();
}
