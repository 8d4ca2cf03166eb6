#pragma once
// The engine calls the bind tables and binds make (hierarchy walks, component lookups, names,
// activation, time, coroutines, keys), each through the engine's internal call by name.
#include <cstdint>
#include <string>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
class String;
} // namespace managed
namespace QuarnEngine
{
class Object;
class GameObject;
class Transform;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
struct UIBindCalls
{
    static bool IsAlive(const managed::Object* object);
    static managed::Ref<QuarnEngine::GameObject> GameObjectOf(managed::Object* component);
    static managed::Ref<QuarnEngine::Transform> TransformOf(QuarnEngine::GameObject* go);
    static managed::Ref<QuarnEngine::Transform> TransformOfComponent(managed::Object* component);
    static managed::Ref<QuarnEngine::Transform> ParentOf(QuarnEngine::Transform* transform);
    static int32_t ChildCount(QuarnEngine::Transform* transform);
    static managed::Ref<QuarnEngine::Transform> Child(QuarnEngine::Transform* transform, int32_t index);
    // The first component of the class (or derived) on the object, or null.
    static managed::Ref<managed::Object> GetComponent(QuarnEngine::GameObject* go, managed::Class* klass);
    static managed::Ref<managed::Object> GetComponentOn(managed::Object* component, managed::Class* klass);
    // Every component of the class on the object, in component order.
    static managed::Ref<managed::Array> GetComponents(QuarnEngine::GameObject* go, managed::Class* klass);
    // The first component of the class on the object or its parents, inactive ones included.
    static managed::Ref<managed::Object> FindInParents(managed::Object* component, managed::Class* klass);
    // The game object's name of a component or game object ("" when gone).
    static std::string NameOf(managed::Object* object);
    static void SetActive(QuarnEngine::GameObject* go, bool active);
    static bool ActiveInHierarchy(QuarnEngine::GameObject* go);
    static bool GetEnabled(managed::Object* behaviour);
    static void SetEnabled(managed::Object* behaviour, bool enabled);
    static bool IsPlaying();
    static float DeltaTime();
    static managed::Ref<managed::Object> StartCoroutine(managed::Object* behaviour, managed::Object* routine);
    static void StopAllCoroutines(managed::Object* behaviour);
    static bool GetKeyUp(int32_t key);
};
} // namespace VelmoraRuntime
