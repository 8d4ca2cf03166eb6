#include "engine/ui/core/UIComponentBase.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace UICore
{
const char* const kUIAssemblyName = "QuarnEngine.UI.dll";
const char* const kUINamespace = "QuarnEngine.UI";

bool UIComponentBase::IsActive()
{
    return IsActiveAndEnabled();
}

bool UIComponentBase::IsGone() const
{
    return !QuarnEngine::ObjectIdentity::IsAlive(this);
}

bool UIComponentBase::IsActiveAndEnabled()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(this);
}

bool UIComponentBase::GameObjectActiveInHierarchy()
{
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(this);
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return go && call(go.Get());
}

managed::Class* RegisterUIComponentBaseClass(managed::Image& image)
{
    const uint32_t kVirtual = managed::kMethodPublic | managed::kMethodVirtual;
    managed::ClassBuilder<UIComponentBase>(image, kUINamespace, "UIComponentBase")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Flags(managed::kClassAbstract)
        .Method("Awake", &UIComponentBase::Awake, kVirtual)
        .Method("OnEnable", &UIComponentBase::OnEnable, kVirtual)
        .Method("Start", &UIComponentBase::Start, kVirtual)
        .Method("OnDisable", &UIComponentBase::OnDisable, kVirtual)
        .Method("OnDestroy", &UIComponentBase::OnDestroy, kVirtual)
        .Method("IsActive", &UIComponentBase::IsActive, kVirtual)
        .Method("OnRectTransformDimensionsChange", &UIComponentBase::OnRectTransformDimensionsChange, kVirtual)
        .Method("OnBeforeTransformParentChanged", &UIComponentBase::OnBeforeTransformParentChanged, kVirtual)
        .Method("OnTransformParentChanged", &UIComponentBase::OnTransformParentChanged, kVirtual)
        .Method("OnDidApplyAnimationProperties", &UIComponentBase::OnDidApplyAnimationProperties, kVirtual)
        .Method("OnCanvasGroupChanged", &UIComponentBase::OnCanvasGroupChanged, kVirtual)
        .Method("OnCanvasHierarchyChanged", &UIComponentBase::OnCanvasHierarchyChanged, kVirtual)
        .Method("IsGone", &UIComponentBase::IsGone);
    return UIComponentBase::StaticClass();
}
} // namespace UICore
