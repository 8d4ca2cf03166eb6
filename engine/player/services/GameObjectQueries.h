#pragma once
// Small queries over game objects shared by the scripting API and engine modules: tag names
// to tag indices, tagged-object and main-camera lookups, components through a hierarchy or
// by script class, the transform of any object, object descriptions and hierarchy paths.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class GameObject;
class Object;
class Transform;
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

// What the scripting side supplies; a null hook is absent.
struct GameObjectQueryHooks
{
    // Raise the managed ArgumentException / the engine's script exception with the text.
    void (*raiseArgumentException)(const char* message) = nullptr;
    void (*raiseQuarnException)(const char* message) = nullptr;
    // The class of a script behaviour's managed object (held strongly or through a handle).
    ScriptingClassPtr (*getBehaviourClass)(Component* behaviour) = nullptr;
    bool (*isSubclassOrSame)(ScriptingClassPtr klass, ScriptingClassPtr parent) = nullptr;
    // The script's full class name ("Namespace.Class", "Class", or empty without a class).
    core::string (*getScriptFullClassName)(Component* behaviour) = nullptr;
    // The shader property name's id.
    int32_t (*shaderPropertyNameToID)(const char* name) = nullptr;
};
void SetGameObjectQueryHooks(const GameObjectQueryHooks& hooks);
// The installed hooks, so that a module fills its own entries and keeps the others'.
const GameObjectQueryHooks& GetGameObjectQueryHooks();

// The name is the script's string already converted (null for a null string).
// Raises and answers -1 on refusal.
int32_t TagFromScriptString(const char* name);
// Logs and answers -1 on refusal; the entries carry the context's instance id.
int32_t TagFromScriptStringLogged(const char* name, Object* context);

GameObject* FindGameObjectWithTag(uint32_t tag);
Component* FindMainCamera();
void CollectComponentsInChildren(GameObject& gameObject, bool includeInactive, const Type* type,
                                 dynamic_array<Component*>& output);
void CollectComponentsInChildrenAll(GameObject& gameObject, const Type* type, dynamic_array<Component*>& output);
Component* GetComponentOfTypeOrScript(GameObject& gameObject, const Type* type, ScriptingClassPtr script);
Transform* GetTransformOf(Object* object);
// "name (QuarnEngine.Type)", with a script component's full script class name as its type;
// "null" without an object.
core::string ObjectToString(Object* object);
core::string GetHierarchyPath(Object* object);
core::string DescribeHierarchyPath(Object* object);
// -1 for a null string.
int32_t ShaderPropertyIDFromScriptString(const char* name);
