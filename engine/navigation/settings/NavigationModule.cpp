#include "engine/navigation/settings/NavigationModule.h"
#include <cstring>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ScriptingClassCache.h"

namespace navigationmodule_detail
{
NavMeshScriptingClasses* g_Classes = nullptr;

// The module has nothing to start, start late or clean up of its own yet.
void InitializeNothing() {}
void InitializeLateNothing() {}
void CleanupNothing() {}
} // namespace navigationmodule_detail

void BuildNavMeshScriptingClasses()
{
    namespace d = navigationmodule_detail;
    if (d::g_Classes == nullptr)
    {
        void* memory = QUARN_MALLOC_ALIGNED(kMemScriptManager, sizeof(NavMeshScriptingClasses), 16);
        std::memset(memory, 0, sizeof(NavMeshScriptingClasses));
        d::g_Classes = new (memory) NavMeshScriptingClasses;
    }
    NavMeshScriptingClasses& c = *d::g_Classes;
    const char* a = "QuarnEngine.dll";
    c.internal_CallOnNavMeshPreUpdate =
        LookupCacheMethod(true, a, "QuarnEngine.AI", "NavMesh", "Internal_CallOnNavMeshPreUpdate");
    c.navMeshBuildSource = LookupCacheClass(true, a, "QuarnEngine.AI", "NavMeshBuildSource");
    c.navMeshTriangulation = LookupCacheClass(true, a, "QuarnEngine.AI", "NavMeshTriangulation");
}

void CleanupNavMeshScriptingClasses()
{
    namespace d = navigationmodule_detail;
    if (d::g_Classes == nullptr)
        return;
    QUARN_FREE(kMemScriptManager, d::g_Classes);
    d::g_Classes = nullptr;
}

NavMeshScriptingClasses& GetNavMeshScriptingClasses()
{
    namespace d = navigationmodule_detail;
    if (d::g_Classes == nullptr)
    {
        BuildNavMeshScriptingClasses();
        RegisterScriptingClassCache(&BuildNavMeshScriptingClasses, &CleanupNavMeshScriptingClasses);
    }
    return *d::g_Classes;
}

void RegisterNavigationClasses()
{
    NavMeshProjectSettings::RegisterClassImplementation();
    NavMeshSettings::RegisterClassImplementation();
    NavMeshData::RegisterClassImplementation();
}

void RegisterNavigationModule(ModuleCallbacks& callbacks)
{
    namespace d = navigationmodule_detail;
    RegisterNavigationClasses();
    callbacks.initializeLate.Register(&d::InitializeLateNothing);
    callbacks.initialize.Register(&d::InitializeNothing);
    callbacks.cleanup.Register(&d::CleanupNothing);
}
