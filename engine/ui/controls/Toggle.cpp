#include "engine/ui/controls/Toggle.h"

#include <string>
#include "engine/scripting/api/Mathf.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/ControlRegistration.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/events/EventPayloads.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace UIControls
{
// ---------------- Toggle ----------------
Toggle::Toggle() : m_OnValueChanged(managed::New<ToggleChangedEvent>()) {}

void Toggle::SetGroup(ToggleGroup* group)
{
    JoinGroup(group, true);
    PlayEffect(true);
}

void Toggle::JoinGroup(ToggleGroup* group, bool storeMember)
{
    managed::Ref<ToggleGroup> old = m_Group;
    managed::Ref<ToggleGroup> held(group);
    if (ControlHelpers::IsAlive(m_Group.Get()))
        m_Group->UnregisterToggle(this);
    if (storeMember)
        m_Group = group;
    const bool live = ControlHelpers::IsAlive(group);
    if (live && IsActive())
        group->RegisterToggle(this);
    if (live && !UIEvents::SameObject(group, old.Get()) && m_IsOn && IsActive())
        group->NotifyToggleOn(this);
}

void Toggle::ApplyValue(bool value, bool notify)
{
    if (value == m_IsOn)
        return;
    m_IsOn = value;
    if (ControlHelpers::IsAlive(m_Group.Get()) && IsActive())
    {
        if (m_IsOn || (!m_Group->AnyTogglesOn() && !m_Group->GetAllowSwitchOff()))
        {
            m_IsOn = true;
            m_Group->NotifyToggleOn(this);
        }
    }
    PlayEffect(m_Effect == kToggleSnap);
    if (notify)
    {
        ControlHelpers::AddProfilerMarker("Toggle.value", this);
        if (m_OnValueChanged)
            m_OnValueChanged->Invoke(m_IsOn);
    }
}

void Toggle::PlayEffect(bool instant)
{
    if (!ControlHelpers::IsAlive(m_Checkmark.Get()))
        return;
    m_Checkmark->FadeAlpha(m_IsOn ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
}

void Toggle::FlipValue()
{
    if (!IsActive() || !CanInteract())
        return;
    ApplyValue(!m_IsOn, true);
}

void Toggle::OnPointerClick(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left)
        return;
    FlipValue();
}

void Toggle::OnSubmit(UIEvents::EventDataBase*)
{
    FlipValue();
}

void Toggle::OnEnable()
{
    Selectable::OnEnable();
    JoinGroup(m_Group.Get(), false);
    PlayEffect(true);
}

void Toggle::OnDisable()
{
    JoinGroup(nullptr, false);
    Selectable::OnDisable();
}

void Toggle::Start()
{
    PlayEffect(true);
}

void Toggle::OnDidApplyAnimationProperties()
{
    if (ControlHelpers::IsAlive(m_Checkmark.Get()))
    {
        managed::Ref<QuarnEngine::CanvasRenderer> renderer = m_Checkmark->GetCanvasRenderer();
        const float alpha = renderer ? UICore::Graphic::GetRendererColor(renderer.Get()).a : 0.0f;
        const bool hidden = QuarnEngine::Mathf::Approximately(alpha, 0.0f);
        if (hidden == m_IsOn)
        {
            // The animated look disagrees with the value: the value comes back with its effect
            // and event.
            m_IsOn = !hidden;
            ApplyValue(hidden, true);
        }
    }
    Selectable::OnDidApplyAnimationProperties();
}

// ---------------- ToggleGroup ----------------
ToggleGroup::ToggleGroup() : m_Toggles(managed::New<ToggleList>()) {}

void ToggleGroup::RegisterToggle(Toggle* toggle)
{
    managed::Ref<Toggle> t(toggle);
    if (!m_Toggles->Contains(t))
        m_Toggles->Add(t);
}

void ToggleGroup::UnregisterToggle(Toggle* toggle)
{
    managed::Ref<Toggle> t(toggle);
    m_Toggles->Remove(t);
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle)
{
    if (toggle == nullptr || !m_Toggles->Contains(managed::Ref<Toggle>(toggle)))
    {
        const std::string message = "Toggle " + UIEvents::NameOf(toggle) + " is not part of ToggleGroup " +
                                    UIEvents::NameOf(this);
        managed::RaiseException("System", "ArgumentException", message.c_str());
    }
    // The list is walked by index; a listener may change it.
    for (int32_t i = 0; i < m_Toggles->Count(); ++i)
    {
        managed::Ref<Toggle> other = m_Toggles->Get(i);
        if (UIEvents::SameObject(other.Get(), toggle))
            continue;
        other->ApplyValue(false, true);
    }
}

bool ToggleGroup::AnyTogglesOn()
{
    for (int32_t i = 0; i < m_Toggles->Count(); ++i)
        if (m_Toggles->Get(i)->GetIsOn())
            return true;
    return false;
}

managed::Ref<ToggleGroup::ToggleList> ToggleGroup::GetActiveToggles()
{
    managed::Ref<ToggleList> on = managed::New<ToggleList>();
    for (int32_t i = 0; i < m_Toggles->Count(); ++i)
    {
        managed::Ref<Toggle> t = m_Toggles->Get(i);
        if (t->GetIsOn())
            on->Add(t);
    }
    return on;
}

void ToggleGroup::SetAllTogglesOff()
{
    const bool remembered = m_AllowSwitchOff;
    m_AllowSwitchOff = true;
    for (int32_t i = 0; i < m_Toggles->Count(); ++i)
        m_Toggles->Get(i)->ApplyValue(false, true);
    m_AllowSwitchOff = remembered;
}

void RegisterToggleClasses(managed::Image& image)
{
    typedef ControlRegistration R;
    const char* ns = UICore::kUINamespace;
    managed::ClassBuilder<ToggleGroup> group(image, ns, "ToggleGroup");
    group.Parent(UICore::UIComponentBase::StaticClass()).AttributeInstance(R::MenuEntry("UI/Toggle Group", 32));
    R::Stored(group, "m_AllowSwitchOff", &ToggleGroup::m_AllowSwitchOff);
    group.Field("m_Toggles", &ToggleGroup::m_Toggles, ToggleGroup::ToggleList::StaticClass(),
                managed::kFieldPrivate | managed::kFieldNotSerialized);
    group.Method("GetAllowSwitchOff", &ToggleGroup::GetAllowSwitchOff)
        .Method("SetAllowSwitchOff", &ToggleGroup::SetAllowSwitchOff)
        .Method("NotifyToggleOn", &ToggleGroup::NotifyToggleOn)
        .Method("RegisterToggle", &ToggleGroup::RegisterToggle)
        .Method("UnregisterToggle", &ToggleGroup::UnregisterToggle)
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .Method("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff);

    managed::ClassBuilder<Toggle> toggle(image, ns, "Toggle");
    toggle.Parent(Selectable::StaticClass()).AttributeInstance(R::MenuEntry("UI/Toggle", 31));
    toggle.Field("m_Effect", &Toggle::m_Effect, managed::kFieldPublic);
    toggle.Field("m_Checkmark", &Toggle::m_Checkmark, UICore::Graphic::StaticClass(), managed::kFieldPublic);
    R::Stored(toggle, "m_Group", &Toggle::m_Group, ToggleGroup::StaticClass());
    toggle.Field("m_OnValueChanged", &Toggle::m_OnValueChanged, ToggleChangedEvent::StaticClass(),
                 managed::kFieldPublic);
    R::Stored(toggle, "m_IsOn", &Toggle::m_IsOn);
    toggle.FieldAttributeInstance(R::Former("m_IsActive"));
    toggle.FieldAttributeInstance(R::Tip("Is the toggle currently on or off?"));
    toggle.Method("GetIsOn", &Toggle::GetIsOn)
        .Method("SetIsOn", &Toggle::SetIsOn)
        .Method("GetGroup", &Toggle::GetGroup)
        .Method("SetGroup", &Toggle::SetGroup);
}
} // namespace UIControls
