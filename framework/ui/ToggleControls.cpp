#include "framework/ui/ToggleControls.h"

#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace togglecontrols_detail
{
typedef managed::Object MObj;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

QuarnEngine::Color Lerp(const QuarnEngine::Color& a, const QuarnEngine::Color& b, float t)
{
    return QuarnEngine::Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                              a.a + (b.a - a.a) * t);
}

float GroupAlpha(MObj* group)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.CanvasGroup::get_alpha");
    return call(group);
}

void SetGroupAlpha(MObj* group, float alpha)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.CanvasGroup::set_alpha");
    call(group, alpha);
}

bool ActiveInHierarchy(QuarnEngine::GameObject* go)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return go != nullptr && call(go);
}

bool ActiveAndEnabled(managed::Object* behaviour)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return Alive(behaviour) && call(behaviour);
}

void StartRoutine(QuarnEngine::ManagedBehaviour* host, managed::Object* routine)
{
    static managed::InternalCall<MObj* (*)(MObj*, MObj*)> start("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    start(host, routine);
}

void StopRoutines(QuarnEngine::ManagedBehaviour* host)
{
    static managed::InternalCall<void (*)(MObj*)> stop("QuarnEngine.ManagedBehaviour::StopAllCoroutines");
    stop(host);
}

// The objects of an array slot by slot; an empty slot is skipped (one missing entry must not
// stop the others from following the toggle).
template <typename F>
void ForEachObject(managed::Array* array, F&& f)
{
    if (array == nullptr)
        return;
    for (uint64_t i = 0; i < array->GetLength(); ++i)
    {
        managed::Object* o = array->GetRef(int64_t(i));
        if (Alive(o))
            f(o);
    }
}

managed::Ref<managed::Object> Tip(const char* text)
{
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    return managed::Ref<managed::Object>(tip.Get());
}

managed::Ref<managed::Object> Menu(const char* path)
{
    managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
    entry->m_Path = managed::String::NewUTF8(path);
    return managed::Ref<managed::Object>(entry.Get());
}
} // namespace togglecontrols_detail

namespace VelmoraRuntime
{
namespace tcd = togglecontrols_detail;

// ---- base
bool ToggleControl::FindToggle()
{
    m_Toggle = QuarnEngine::ComponentLookups::GetComponent<UIControls::Toggle>(this);
    managed::Ref<managed::String> message = managed::String::NewUTF8("The toggle control needs a Toggle on its game object.");
    QuarnEngine::Assertions::Assert::IsNotNull(static_cast<QuarnEngine::Object*>(m_Toggle.Get()), message.Get());
    return tcd::Alive(m_Toggle.Get());
}

bool ToggleControl::IsOn() const
{
    return tcd::Alive(m_Toggle.Get()) && m_Toggle->GetIsOn();
}

void ToggleControl::ApplyAndListen()
{
    if (!tcd::Alive(m_Toggle.Get()))
        return;
    Apply(m_Toggle->GetIsOn());
    if (m_Listening || !m_Toggle->GetOnValueChanged())
        return;
    managed::Method* m = managed::FindMethod(GetClass(), "OnToggleChanged", 1);
    if (m == nullptr)
        return;
    m_Toggle->GetOnValueChanged()->AddListener(managed::Delegate::Create(managed::Ref<managed::Object>(this), m));
    m_Listening = true;
}

void ToggleControl::StopListening()
{
    if (!m_Listening || !tcd::Alive(m_Toggle.Get()) || !m_Toggle->GetOnValueChanged())
        return;
    managed::Method* m = managed::FindMethod(GetClass(), "OnToggleChanged", 1);
    managed::Ref<managed::Delegate> mine = managed::Delegate::Create(managed::Ref<managed::Object>(this), m);
    m_Toggle->GetOnValueChanged()->RemoveListener(mine.Get());
    m_Listening = false;
}

void ToggleControl::OnToggleChanged(bool)
{
    Apply(IsOn());
}

void ToggleControl::AddListener(UIControls::Toggle* toggle, managed::Delegate* callback)
{
    if (toggle == nullptr)
        managed::ThrowNullReference();
    if (toggle->GetOnValueChanged())
        toggle->GetOnValueChanged()->AddListener(managed::Ref<managed::Delegate>(callback));
}

// ---- ToggleActivator
void ToggleActivator::Awake()
{
    FindToggle();
}

void ToggleActivator::Start()
{
    ApplyAndListen();
}

void ToggleActivator::Apply(bool isOn)
{
    auto set = [this](bool active) {
        return [this, active](managed::Object* o) {
            SetObjectActive(dynamic_cast<QuarnEngine::GameObject*>(o), active);
        };
    };
    tcd::ForEachObject(onObjects.Get(), set(isOn));
    tcd::ForEachObject(offObjects.Get(), set(!isOn));
    if (isOn)
        tcd::ForEachObject(activateObjects.Get(), set(true));
    else
        tcd::ForEachObject(deactivateObjects.Get(), set(false));
}

void ToggleActivator::SetObjectActive(QuarnEngine::GameObject* go, bool active)
{
    if (go == nullptr)
        return;
    if (fade)
    {
        managed::Ref<managed::Object> group =
            tcd::UIObjectCalls::GetComponent(go, QuarnEngine::CanvasGroup::StaticClass());
        if (tcd::Alive(group.Get()))
        {
            tcd::UIObjectCalls::SetActive(go, true);
            if (tcd::ActiveInHierarchy(go))
            {
                managed::Ref<ToggleFade> f = managed::New<ToggleFade>();
                f->group = group;
                f->active = active;
                f->target = active ? 1.0f : 0.0f;
                f->duration = fadeDuration;
                tcd::StartRoutine(this, f.Get());
                return;
            }
        }
    }
    tcd::UIObjectCalls::SetActive(go, active);
}

bool ToggleFade::MoveNext()
{
    if (m_State == 0)
    {
        m_State = 1;
        timer = duration;
        from = tcd::GroupAlpha(group.Get());
    }
    if (m_State == 1)
    {
        if (timer > 0.0f)
        {
            // Wait a frame, then step (the first step comes one frame after the start).
            m_State = 2;
            return true;
        }
        m_State = 3;
    }
    if (m_State == 2)
    {
        timer -= UICore::TweenClock::deltaTime();
        const float t = duration > 0.0f ? tcd::Clamp01(1.0f - timer / duration) : 1.0f;
        tcd::SetGroupAlpha(group.Get(), from + (target - from) * t);
        if (timer > 0.0f)
            return true;
        m_State = 3;
    }
    if (m_State == 3)
    {
        m_State = -1;
        managed::Ref<QuarnEngine::GameObject> go =
            tcd::UIObjectCalls::GameObjectOf(dynamic_cast<QuarnEngine::Component*>(group.Get()));
        if (go)
            tcd::UIObjectCalls::SetActive(go.Get(), active);
    }
    return false;
}

void ToggleFade::Reset()
{
    managed::RaiseException("System", "NotSupportedException", "A fade cannot be reset.");
}

// ---- ToggleAnimator
void ToggleAnimator::Start()
{
    if (FindToggle())
        ApplyAndListen();
}

bool ToggleAnimator::AnimatorReady()
{
    if (!tcd::ActiveAndEnabled(animator.Get()))
        return false;
    // The animator module's answer when it has one; without it an animator that exists is ready.
    static managed::OptionalInternalCall<bool (*)(tcd::MObj*)> initialised("QuarnEngine.Animator::get_isInitialized");
    bool (*f)(tcd::MObj*) = initialised.Get();
    return f == nullptr || f(animator.Get());
}

void ToggleAnimator::Apply(bool isOn)
{
    if (AnimatorReady())
    {
        static managed::OptionalInternalCall<void (*)(tcd::MObj*, managed::String*, bool)> setBool(
            "QuarnEngine.Animator::SetBoolString");
        if (auto f = setBool.Get())
            f(animator.Get(), parameter.Get(), isOn);
        return;
    }
    if (tcd::ActiveAndEnabled(this))
    {
        tcd::StopRoutines(this);
        managed::Ref<ToggleAnimatorWait> wait = managed::New<ToggleAnimatorWait>();
        wait->owner = this;
        tcd::StartRoutine(this, wait.Get());
    }
}

bool ToggleAnimatorWait::MoveNext()
{
    if (!owner || !tcd::Alive(owner.Get()))
        return false;
    if (!owner->AnimatorReady())
        return true;
    owner->Apply(owner->IsOn());
    return false;
}

void ToggleAnimatorWait::Reset()
{
    managed::RaiseException("System", "NotSupportedException", "A wait cannot be reset.");
}

// ---- ToggleColor
void ToggleColor::Awake()
{
    if (tcd::Alive(target.Get()))
        normalColor = target->GetColor();
    if (FindToggle())
        ApplyAndListen();
}

void ToggleColor::OnDestroy()
{
    StopListening();
}

void ToggleColor::Apply(bool isOn)
{
    if (!tcd::Alive(target.Get()))
        return;
    if (transitTime > 0.0f)
    {
        fromColor = target->GetColor();
        toColor = isOn ? toggledColor : normalColor;
        timer = transitTime;
        if (autoHide)
            tcd::UIObjectCalls::SetEnabled(target.Get(), true);
        return;
    }
    if (isOn)
    {
        target->SetColor(toggledColor);
        if (autoHide)
            tcd::UIObjectCalls::SetEnabled(target.Get(), true);
        return;
    }
    target->SetColor(normalColor);
    if (autoHide && QuarnEngine::Mathf::Approximately(target->GetColor().a, 0.0f))
        tcd::UIObjectCalls::SetEnabled(target.Get(), false);
}

void ToggleColor::Update()
{
    if (!tcd::Alive(target.Get()) || timer <= 0.0f)
        return;
    timer -= UICore::TweenClock::deltaTime();
    if (timer > 0.0f)
    {
        target->SetColor(tcd::Lerp(fromColor, toColor, tcd::Clamp01(1.0f - timer / transitTime)));
        return;
    }
    target->SetColor(toColor);
    if (autoHide && QuarnEngine::Mathf::Approximately(target->GetColor().a, 0.0f))
        tcd::UIObjectCalls::SetEnabled(target.Get(), false);
}

// ---- ToggleInteractable
void ToggleInteractable::Start()
{
    if (FindToggle())
        ApplyAndListen();
}

void ToggleInteractable::Apply(bool isOn)
{
    auto set = [](bool value) {
        return [value](managed::Object* o) {
            if (auto* s = dynamic_cast<UIControls::Selectable*>(o))
                s->SetInteractable(value);
        };
    };
    tcd::ForEachObject(onSelectables.Get(), set(isOn));
    tcd::ForEachObject(offSelectables.Get(), set(!isOn));
}

// ---- ToggleSprite
void ToggleSprite::Awake()
{
    if (tcd::Alive(target.Get()))
        normalSprite = target->GetSprite();
    if (FindToggle())
        ApplyAndListen();
}

void ToggleSprite::OnDestroy()
{
    StopListening();
}

void ToggleSprite::Apply(bool isOn)
{
    if (!tcd::Alive(target.Get()))
        return;
    target->SetSprite(isOn ? toggledSprite.Get() : normalSprite.Get());
}

void RegisterToggleControlClasses()
{
    static const bool done = [] {
        // The selectables' and graphics' classes register with the UI assembly.
        managed::OpenAssembly(UICore::kUIAssemblyName);
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::Class* objects = QuarnEngine::RegisterGameObjectClass()->GetArrayClass(1);
        managed::Class* selectables = UIControls::Selectable::StaticClass()->GetArrayClass(1);
        managed::ClassBuilder<ToggleControl>(image, ns, "ToggleControl")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("OnToggleChanged", &ToggleControl::OnToggleChanged);
        managed::ClassBuilder<ToggleActivator>(image, ns, "ToggleActivator")
            .Parent(ToggleControl::StaticClass())
            .AttributeInstance(tcd::Menu("Velmora/UI/Control/Toggle Activator"))
            .Field("onObjects", &ToggleActivator::onObjects, objects, managed::kFieldPublic)
            .Field("offObjects", &ToggleActivator::offObjects, objects, managed::kFieldPublic)
            .Field("activateObjects", &ToggleActivator::activateObjects, objects, managed::kFieldPublic)
            .Field("deactivateObjects", &ToggleActivator::deactivateObjects, objects, managed::kFieldPublic)
            .Field("fade", &ToggleActivator::fade)
            .Field("fadeDuration", &ToggleActivator::fadeDuration)
            .Method("Awake", &ToggleActivator::Awake)
            .Method("Start", &ToggleActivator::Start);
        managed::ClassBuilder<ToggleAnimator>(image, ns, "ToggleAnimator")
            .Parent(ToggleControl::StaticClass())
            .AttributeInstance(tcd::Menu("Velmora/UI/Control/Toggle Animator"))
            .Field("animator", &ToggleAnimator::animator, QuarnEngine::RegisterBehaviourClass(), managed::kFieldPublic)
            .Field("parameter", &ToggleAnimator::parameter)
            .Method("Start", &ToggleAnimator::Start);
        auto color = managed::ClassBuilder<ToggleColor>(image, ns, "ToggleColor");
        color.Parent(ToggleControl::StaticClass()).AttributeInstance(tcd::Menu("Velmora/UI/Control/Toggle Color"));
        color.Field("target", &ToggleColor::target, UICore::Graphic::StaticClass(), managed::kFieldPublic);
        color.FieldAttributeInstance(tcd::Tip("The graphic target to change color."));
        color.Field("toggledColor", &ToggleColor::toggledColor);
        color.FieldAttributeInstance(tcd::Tip("The toggled color."));
        color.Field("transitTime", &ToggleColor::transitTime);
        color.FieldAttributeInstance(tcd::Tip("The transit time."));
        color.Field("autoHide", &ToggleColor::autoHide);
        color.FieldAttributeInstance(tcd::Tip("Whether auto hide the target when the alpha is zero."));
        color.Method("Awake", &ToggleColor::Awake).Method("Update", &ToggleColor::Update).Method("OnDestroy", &ToggleColor::OnDestroy);
        managed::ClassBuilder<ToggleInteractable>(image, ns, "ToggleInteractable")
            .Parent(ToggleControl::StaticClass())
            .AttributeInstance(tcd::Menu("Velmora/UI/Control/Toggle Interactable"))
            .Field("onSelectables", &ToggleInteractable::onSelectables, selectables, managed::kFieldPublic)
            .Field("offSelectables", &ToggleInteractable::offSelectables, selectables, managed::kFieldPublic)
            .Method("Start", &ToggleInteractable::Start);
        auto sprite = managed::ClassBuilder<ToggleSprite>(image, ns, "ToggleSprite");
        sprite.Parent(ToggleControl::StaticClass()).AttributeInstance(tcd::Menu("Velmora/UI/Control/Toggle Sprite"));
        sprite.Field("target", &ToggleSprite::target, UICore::Image::StaticClass(), managed::kFieldPublic);
        sprite.FieldAttributeInstance(tcd::Tip("The image target to change color."));
        sprite.Field("toggledSprite", &ToggleSprite::toggledSprite, QuarnEngine::RegisterObjectClass(), managed::kFieldPublic);
        sprite.FieldAttributeInstance(tcd::Tip("The sprite changed when toggled."));
        sprite.Method("Awake", &ToggleSprite::Awake).Method("OnDestroy", &ToggleSprite::OnDestroy);
        managed::RegisterTypedInternalCall("VelmoraRuntime.ToggleControls::AddListener",
                                           +[](managed::Object* toggle, managed::Ref<managed::Delegate> callback) {
                                               ToggleControl::AddListener(dynamic_cast<UIControls::Toggle*>(toggle),
                                                                          callback.Get());
                                           });
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
