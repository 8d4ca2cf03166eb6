#include "framework/ui/UIBindCalls.h"

#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
bool UIBindCalls::IsAlive(const managed::Object* object)
{
    const QuarnEngine::Object* o = dynamic_cast<const QuarnEngine::Object*>(object);
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o);
}

managed::Ref<QuarnEngine::GameObject> UIBindCalls::GameObjectOf(managed::Object* object)
{
    if (!IsAlive(object))
        return nullptr;
    if (auto* go = dynamic_cast<QuarnEngine::GameObject*>(object))
        return managed::Ref<QuarnEngine::GameObject>(go);
    auto* component = dynamic_cast<QuarnEngine::Component*>(object);
    return component != nullptr ? QuarnEngine::ComponentAccess::GetGameObject(component) : nullptr;
}

managed::Ref<QuarnEngine::Transform> UIBindCalls::TransformOf(QuarnEngine::GameObject* go)
{
    return IsAlive(go) ? UICore::UIObjectCalls::TransformOf(go) : nullptr;
}

managed::Ref<QuarnEngine::Transform> UIBindCalls::TransformOfComponent(managed::Object* component)
{
    managed::Ref<QuarnEngine::GameObject> go = GameObjectOf(component);
    return TransformOf(go.Get());
}

managed::Ref<QuarnEngine::Transform> UIBindCalls::ParentOf(QuarnEngine::Transform* transform)
{
    return IsAlive(transform) ? UICore::UIObjectCalls::ParentOf(transform) : nullptr;
}

int32_t UIBindCalls::ChildCount(QuarnEngine::Transform* transform)
{
    return IsAlive(transform) ? transform->get_childCount() : 0;
}

managed::Ref<QuarnEngine::Transform> UIBindCalls::Child(QuarnEngine::Transform* transform, int32_t index)
{
    return transform->GetChild(index);
}

managed::Ref<managed::Object> UIBindCalls::GetComponent(QuarnEngine::GameObject* go, managed::Class* klass)
{
    if (!IsAlive(go) || klass == nullptr)
        return nullptr;
    return UICore::UIObjectCalls::GetComponent(go, klass);
}

managed::Ref<managed::Object> UIBindCalls::GetComponentOn(managed::Object* component, managed::Class* klass)
{
    managed::Ref<QuarnEngine::GameObject> go = GameObjectOf(component);
    return GetComponent(go.Get(), klass);
}

managed::Ref<managed::Array> UIBindCalls::GetComponents(QuarnEngine::GameObject* go, managed::Class* klass)
{
    if (!IsAlive(go) || klass == nullptr)
        return nullptr;
    return managed::Ref<managed::Array>(
        QuarnEngine::GenericLookupCalls::GetComponentsInternal(go, klass, true, false, true, false, nullptr));
}

managed::Ref<managed::Object> UIBindCalls::FindInParents(managed::Object* component, managed::Class* klass)
{
    managed::Ref<QuarnEngine::Transform> t = TransformOfComponent(component);
    while (t)
    {
        managed::Ref<managed::Object> found = GetComponentOn(t.Get(), klass);
        if (found)
            return found;
        t = ParentOf(t.Get());
    }
    return nullptr;
}

std::string UIBindCalls::NameOf(managed::Object* object)
{
    managed::Ref<QuarnEngine::GameObject> go = GameObjectOf(object);
    if (!go)
        return std::string();
    managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(go.Get());
    return name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string();
}

void UIBindCalls::SetActive(QuarnEngine::GameObject* go, bool active)
{
    if (IsAlive(go))
        UICore::UIObjectCalls::SetActive(go, active);
}

bool UIBindCalls::ActiveInHierarchy(QuarnEngine::GameObject* go)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return IsAlive(go) && call(go);
}

bool UIBindCalls::GetEnabled(managed::Object* behaviour)
{
    auto* o = dynamic_cast<QuarnEngine::Object*>(behaviour);
    return IsAlive(o) && UICore::UIObjectCalls::GetEnabled(o);
}

void UIBindCalls::SetEnabled(managed::Object* behaviour, bool enabled)
{
    auto* o = dynamic_cast<QuarnEngine::Object*>(behaviour);
    if (IsAlive(o))
        UICore::UIObjectCalls::SetEnabled(o, enabled);
}

bool UIBindCalls::IsPlaying() { return EngineCalls::IsPlaying(); }

float UIBindCalls::DeltaTime() { return EngineCalls::DeltaTime(); }

managed::Ref<managed::Object> UIBindCalls::StartCoroutine(managed::Object* behaviour, managed::Object* routine)
{
    return EngineCalls::StartCoroutine(dynamic_cast<QuarnEngine::Object*>(behaviour), routine);
}

void UIBindCalls::StopAllCoroutines(managed::Object* behaviour)
{
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.ManagedBehaviour::StopAllCoroutines");
    call(behaviour);
}

bool UIBindCalls::GetKeyUp(int32_t key) { return QuarnEngine::Input::GetKeyUp(key); }
} // namespace VelmoraRuntime
