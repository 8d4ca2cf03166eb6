#pragma once
// The one rule-enforcing way to attach components at run time: required components are
// created first, conflicting and duplicate components are refused, script behaviours are
// checked, and removal is refused while another component depends on the one removed.
// Refusals are written into the caller's string (none when it is null); only
// AddComponentsByNames logs them.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"

class GameObject;
class Object;
class Type;
namespace Quarn
{
class Component;
}
using Quarn::Component;
namespace managed
{
class Class;
}
typedef managed::Class* ScriptingClassPtr;

// What the managed side answers for the script rules; a null hook means no scripts.
struct ComponentRuleScriptHooks
{
    // The project's script (a ManagedScript) for a class or a class name, or null.
    Object* (*findScriptByClass)(ScriptingClassPtr klass) = nullptr;
    Object* (*findScriptByName)(const char* className) = nullptr;
    ScriptingClassPtr (*getScriptClass)(Object* script) = nullptr;
    // The compiled-class validity code (-1 without a record) and the editor-script flag.
    int (*getScriptValidity)(Object* script) = nullptr;
    bool (*isEditorScript)(Object* script) = nullptr;
    const char* (*getScriptName)(Object* script) = nullptr;
    // AttributeHelperEngine: the class forbidding multiple inclusion, or null; the classes
    // the script requires (appended to the output, nulls included).
    ScriptingClassPtr (*getParentTypeDisallowingMultipleInclusion)(ScriptingClassPtr klass) = nullptr;
    void (*getRequiredComponents)(ScriptingClassPtr klass, ScriptingClassPtr* output, size_t* count,
                                  size_t capacity) = nullptr;
    // The class of a script behaviour's managed instance, or null.
    ScriptingClassPtr (*getBehaviourClass)(Component* behaviour) = nullptr;
    // The managed class that stands for a native class, or null.
    ScriptingClassPtr (*getNativeTypeClass)(const Type* type) = nullptr;
    bool (*isSubclassOrSame)(ScriptingClassPtr klass, ScriptingClassPtr parent) = nullptr;
    const char* (*getClassName)(ScriptingClassPtr klass) = nullptr;
    const char* (*getClassNamespace)(ScriptingClassPtr klass) = nullptr;
    // Sets the behaviour's script (by script when given, else by class); false when the
    // behaviour no longer exists afterwards.
    bool (*assignScriptToBehaviour)(Component* behaviour, Object* script, ScriptingClassPtr klass) = nullptr;
};
void SetComponentRuleScriptHooks(const ComponentRuleScriptHooks& hooks);
const ComponentRuleScriptHooks& GetComponentRuleScriptHooks();

Component* AddComponent(GameObject& gameObject, const Type* type, ScriptingClassPtr scriptClass,
                        core::string* error);
Component* AddComponentByName(GameObject& gameObject, const char* name, core::string* error);
// Names up to the first null; each failure is logged as an error.
void AddComponentsByNames(GameObject& gameObject, const char* firstName, ...);
GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, uint32_t hideFlags, const char* firstName,
                                          ...);
// The same, under the name the terrain code calls (component class names, then a null).
template <class... Names>
GameObject* CreateGameObjectWithFlags(const char* name, bool activate, uint32_t hideFlags, Names... names)
{
    return CreateGameObjectWithHideFlags(name, activate, hideFlags, names...);
}
Component* CreateComponentUnchecked(GameObject& gameObject, const Type* type);

int CountComponentsOfType(const GameObject& gameObject, const Type* type);
Component* FindConflictingComponent(const GameObject& gameObject, const Type* type);
bool CanAddComponentOfType(const GameObject& gameObject, const Type* type);
bool CanRemoveComponent(Component& component, core::string* error);
bool CheckScriptCanBeAdded(Object* script, core::string* error);

// Hands the component rules and the batch destruction of hierarchies to the object model
// (its game-object service hooks). Runs at runtime initialisation; tests call it directly.
void InstallComponentRuleServices();
