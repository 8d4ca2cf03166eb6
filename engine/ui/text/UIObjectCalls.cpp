#include "engine/ui/text/UIObjectCalls.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Runtime.h"


namespace UICore
{

bool UIObjectCalls::IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

managed::Ref<QuarnEngine::GameObject> UIObjectCalls::CreateGameObject(const char* name)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call(
        "QuarnEngine.GameObject::Internal_CreateGameObject");
    managed::Ref<QuarnEngine::GameObject> go = managed::New<QuarnEngine::GameObject>();
    managed::Ref<managed::String> text = managed::String::NewUTF8(name != nullptr ? name : "");
    call(go.Get(), text.Get());
    return go;
}

managed::Ref<managed::Object> UIObjectCalls::AddComponent(QuarnEngine::GameObject* go, managed::Class* klass)
{
    return managed::Ref<managed::Object>(QuarnEngine::GenericLookupCalls::AddComponent(go, klass));
}

managed::Ref<managed::Object> UIObjectCalls::GetComponent(QuarnEngine::GameObject* go, managed::Class* klass)
{
    if (!IsAlive(go))
        return managed::Ref<managed::Object>();
    return managed::Ref<managed::Object>(QuarnEngine::GenericLookupCalls::GameObjectFastPath(go, klass));
}

managed::Ref<QuarnEngine::GameObject> UIObjectCalls::GameObjectOf(QuarnEngine::Component* component)
{
    return QuarnEngine::ComponentAccess::GetGameObject(component);
}

managed::Ref<QuarnEngine::Transform> UIObjectCalls::TransformOf(QuarnEngine::GameObject* go)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.GameObject::get_transform");
    return managed::Ref<QuarnEngine::Transform>(dynamic_cast<QuarnEngine::Transform*>(call(go)));
}

managed::Ref<QuarnEngine::Transform> UIObjectCalls::ParentOf(QuarnEngine::Transform* transform)
{
    return transform->get_parentInternal();
}

void UIObjectCalls::SetParent(QuarnEngine::Transform* transform, QuarnEngine::Transform* parent, bool worldPositionStays)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, bool)> call("QuarnEngine.Transform::SetParent");
    call(transform, parent, worldPositionStays);
}

void UIObjectCalls::SetAsFirstSibling(QuarnEngine::Transform* transform)
{
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.Transform::SetAsFirstSibling");
    call(transform);
}

int32_t UIObjectCalls::GetLayer(QuarnEngine::GameObject* go)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.GameObject::get_layer");
    return call(go);
}

void UIObjectCalls::SetLayer(QuarnEngine::GameObject* go, int32_t layer)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> call("QuarnEngine.GameObject::set_layer");
    call(go, layer);
}

void UIObjectCalls::SetHideFlags(QuarnEngine::Object* object, int32_t flags)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> call("QuarnEngine.Object::set_hideFlags");
    call(object, flags);
}

void UIObjectCalls::SetActive(QuarnEngine::GameObject* go, bool active)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.GameObject::SetActive");
    call(go, active);
}

bool UIObjectCalls::GetActiveSelf(QuarnEngine::GameObject* go)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeSelf");
    return call(go);
}

bool UIObjectCalls::GetEnabled(QuarnEngine::Object* behaviour)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_enabled");
    return call(behaviour);
}

void UIObjectCalls::SetEnabled(QuarnEngine::Object* behaviour, bool enabled)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Behaviour::set_enabled");
    call(behaviour, enabled);
}

managed::Ref<managed::String> UIObjectCalls::GetName(QuarnEngine::Object* object)
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.Object::get_name");
    return managed::Ref<managed::String>(call(object));
}

void UIObjectCalls::SetName(QuarnEngine::Object* object, managed::String* name)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call("QuarnEngine.Object::set_name");
    call(object, name);
}

managed::Ref<QuarnEngine::Object> UIObjectCalls::CloneWithParent(QuarnEngine::Object* source, QuarnEngine::Transform* parent,
                                                                 bool worldPositionStays)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*, bool)> call(
        "QuarnEngine.Object::Internal_CloneSingleWithParent");
    return managed::Ref<QuarnEngine::Object>(dynamic_cast<QuarnEngine::Object*>(call(source, parent, worldPositionStays)));
}

void UIObjectCalls::Destroy(QuarnEngine::Object* object, float delay)
{
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> call("QuarnEngine.Object::Destroy");
    call(object, delay);
}

void UIObjectCalls::DestroyImmediate(QuarnEngine::Object* object)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Object::DestroyImmediate");
    call(object, false);
}
} // namespace UICore
