#include "engine/player/ModuleCallbacks.h"

#include <new>
#include "engine/core/memory/MemoryMacros.h"

namespace
{
ModuleCallbacks* s_ModuleCallbacks = nullptr;
const ModuleRegistrationFunction* s_RegistrationList = nullptr;
int s_RegistrationCount = 0;
RuntimeInitializersFunction s_RuntimeInitializers = nullptr;
} // namespace

ModuleCallbacks& GetModuleCallbacks()
{
    if (s_ModuleCallbacks == nullptr)
    {
        void* memory = QUARN_MALLOC_ALIGNED(kMemManager, sizeof(ModuleCallbacks), 16);
        s_ModuleCallbacks = new (memory) ModuleCallbacks();
    }
    return *s_ModuleCallbacks;
}

void FreeModuleCallbacks()
{
    if (s_ModuleCallbacks == nullptr)
        return;
    s_ModuleCallbacks->~ModuleCallbacks();
    QUARN_FREE(kMemManager, s_ModuleCallbacks);
    s_ModuleCallbacks = nullptr;
}

void SetModuleRegistrationList(const ModuleRegistrationFunction* list, int count)
{
    s_RegistrationList = list;
    s_RegistrationCount = list != nullptr ? count : 0;
}

void SetRuntimeInitializersFunction(RuntimeInitializersFunction function)
{
    s_RuntimeInitializers = function;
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
