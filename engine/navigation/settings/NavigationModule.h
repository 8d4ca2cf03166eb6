#pragma once
// The navigation module's registration: the class implementations of the settings and the data
// (set before the engine numbers its classes), three start-up callbacks that have nothing to do
// yet, and the cache of the managed navigation classes.
#include "engine/scripting/ScriptingTypes.h"

struct ModuleCallbacks;

struct NavMeshScriptingClasses
{
    ScriptingMethodPtr internal_CallOnNavMeshPreUpdate; // QuarnEngine.AI.NavMesh
    ScriptingClassPtr navMeshBuildSource;
    ScriptingClassPtr navMeshTriangulation;
};

// Built on first use and then rebuilt on every script reload.
NavMeshScriptingClasses& GetNavMeshScriptingClasses();
void BuildNavMeshScriptingClasses();
void CleanupNavMeshScriptingClasses();

void RegisterNavigationClasses();
void RegisterNavigationModule(ModuleCallbacks& callbacks);
