#pragma once
// The scripting side of 2D physics: the QuarnEngine.Rigidbody2D wrapper class, the module's
// internal calls (raycasts, ray intersections, instance-id lookups, the body type, the
// collider's point test) and the 2D physics class cache.
#include "engine/scripting/ScriptingTypes.h"
#include "engine/scripting/api/Component.h"

namespace QuarnEngine
{
class Rigidbody2D : public Component
{
    MANAGED_OBJECT(Rigidbody2D)
};
// Registers the class (and the 2D collision classes) in "QuarnEngine.dll" (once); the engine
// assembly's opening calls it.
void RegisterPhysics2DScriptingClasses();
} // namespace QuarnEngine

// The managed classes the 2D bindings and the 2D manager make arrays and objects of; built on
// first use and rebuilt when scripts reload. Entries missing from the loaded assemblies are null.
struct Physics2DScriptingClasses
{
    ScriptingClassPtr collision2D = nullptr;
    ScriptingClassPtr contactPoint2D = nullptr;
    ScriptingMethodPtr raycast = nullptr;
    ScriptingMethodPtr getRayIntersectionAll = nullptr;
    ScriptingClassPtr raycastHit2D = nullptr;
};
const Physics2DScriptingClasses& GetPhysics2DScriptingClasses();
void BuildPhysics2DScriptingClasses();
void CleanupPhysics2DScriptingClasses();

// The object of an instance id as scripts see it (a persistent one is loaded), with no type
// check; null for 0 and for ids without an object.
ScriptingObjectPtr Physics2DObjectForInstanceID(int32_t instanceID);

// The ten internal calls (and the class at the engine assembly's opening). Running it again is
// harmless.
void RegisterPhysics2DScriptingCalls();
