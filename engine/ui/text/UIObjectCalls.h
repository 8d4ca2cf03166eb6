#pragma once
// The engine's object calls the text, input and drop-down components make (game objects,
// components, hierarchy, flags, cloning, destroying), each through its internal call by name.
#include <cstdint>
#include "engine/scripting/api/GameObject.h"
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class String;
} // namespace managed
namespace QuarnEngine
{
class Component;
class Transform;
} // namespace QuarnEngine

namespace UICore
{
struct UIObjectCalls
{
    static bool IsAlive(const QuarnEngine::Object* object);
    // A new active game object with a Transform.
    static managed::Ref<QuarnEngine::GameObject> CreateGameObject(const char* name);
    static managed::Ref<managed::Object> AddComponent(QuarnEngine::GameObject* go, managed::Class* klass);
    static managed::Ref<managed::Object> GetComponent(QuarnEngine::GameObject* go, managed::Class* klass);
    static managed::Ref<QuarnEngine::GameObject> GameObjectOf(QuarnEngine::Component* component);
    static managed::Ref<QuarnEngine::Transform> TransformOf(QuarnEngine::GameObject* go);
    static managed::Ref<QuarnEngine::Transform> ParentOf(QuarnEngine::Transform* transform);
    static void SetParent(QuarnEngine::Transform* transform, QuarnEngine::Transform* parent, bool worldPositionStays);
    static void SetAsFirstSibling(QuarnEngine::Transform* transform);
    static int32_t GetLayer(QuarnEngine::GameObject* go);
    static void SetLayer(QuarnEngine::GameObject* go, int32_t layer);
    static void SetHideFlags(QuarnEngine::Object* object, int32_t flags);
    static void SetActive(QuarnEngine::GameObject* go, bool active);
    static bool GetActiveSelf(QuarnEngine::GameObject* go);
    static bool GetEnabled(QuarnEngine::Object* behaviour);
    static void SetEnabled(QuarnEngine::Object* behaviour, bool enabled);
    static managed::Ref<managed::String> GetName(QuarnEngine::Object* object);
    static void SetName(QuarnEngine::Object* object, managed::String* name);
    static managed::Ref<QuarnEngine::Object> CloneWithParent(QuarnEngine::Object* source, QuarnEngine::Transform* parent,
                                                             bool worldPositionStays);
    static void Destroy(QuarnEngine::Object* object, float delay = 0.0f);
    static void DestroyImmediate(QuarnEngine::Object* object);
};
} // namespace UICore
