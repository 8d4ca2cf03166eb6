#include "engine/navigation/settings/NavigationModule.h"
#include <cstring>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/NavMeshCarving.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/components/OffMeshLink.h"
#include "engine/navigation/manager/NavMeshBuildManager.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"

namespace navigationmodule_detail
{
NavMeshScriptingClasses* g_Classes = nullptr;

// The module has nothing to start late or clean up of its own yet.
// Terrains answer the height query through the terrain manager.
void InitializeNavigation()
{
    SetTerrainHeightSampler(&SampleTerrainHeightThroughManager);
}
void InitializeLateNothing() {}
void CleanupNothing() {}

// The managed navigation hook of every pre-update; its exception is logged by the invocation.
// Only a cache that was built is read: the frame never starts the lookups itself.
void CallManagedPreUpdate()
{
    if (g_Classes == nullptr)
        return;
    ScriptingMethodPtr method = g_Classes->internal_CallOnNavMeshPreUpdate;
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}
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
    NavMeshAgent::RegisterClass();
    NavMeshObstacle::RegisterClass();
    OffMeshLink::RegisterClass();
    OffMeshLink::InstallManagerServices();
    InstallNavMeshBuildManagerServices();
    InstallNavMeshCarvingServices();
    InstallNavMeshManagerHooks();
    SetNavMeshManagedPreUpdate(&navigationmodule_detail::CallManagedPreUpdate);
}

void RegisterNavigationModule(ModuleCallbacks& callbacks)
{
    namespace d = navigationmodule_detail;
    RegisterNavigationClasses();
    callbacks.initializeLate.Register(&d::InitializeLateNothing);
    callbacks.initialize.Register(&d::InitializeNavigation);
    callbacks.cleanup.Register(&d::CleanupNothing);
}
