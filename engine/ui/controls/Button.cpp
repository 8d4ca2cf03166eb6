#include "engine/ui/controls/Button.h"

#include "engine/ui/controls/ControlRegistration.h"

#include "engine/ui/events/EventPayloads.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace button_detail
{
// The pressed look of a submit: held for one fade duration of unscaled time, then the button's
// evaluated state (not the disabled override) comes back.
class SubmitFlash : public managed::IEnumerator
{
public:
    explicit SubmitFlash(UIControls::Button* button) : m_Button(button) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override
    {
        if (m_State < 0 || !m_Button)
            return false;
        if (m_State == 0)
        {
            m_Fade = m_Button->m_Colors.m_FadeDuration;
            m_Elapsed = 0;
            m_State = 1;
        }
        if (m_Elapsed < m_Fade)
        {
            m_Elapsed += UIControls::ControlHelpers::UnscaledDeltaTime();
            return true;
        }
        m_State = -1;
        m_Button->ApplyState(m_Button->m_CurrentState, false);
        return false;
    }
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override
    {
        managed::RaiseException("System", "NotSupportedException", "The submit flash cannot be reset.");
    }
    void Dispose() { m_State = -1; }

    managed::Ref<UIControls::Button> m_Button;
    float m_Fade = 0;
    float m_Elapsed = 0;
    int32_t m_State = 0;
};
} // namespace button_detail

namespace UIControls
{
Button::Button() : m_OnClick(managed::New<ClickEvent>()) {}

void Button::Press()
{
    if (!IsActive() || !CanInteract())
        return;
    ControlHelpers::AddProfilerMarker("Button.onClick", this);
    if (m_OnClick)
        m_OnClick->Invoke();
}

void Button::OnPointerClick(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left)
        return;
    Press();
}

void Button::OnSubmit(UIEvents::EventDataBase*)
{
    Press();
    if (!IsActive() || !CanInteract())
        return;
    ApplyState(kStatePressed, false);
    managed::Ref<button_detail::SubmitFlash> flash = managed::New<button_detail::SubmitFlash>(this);
    ControlHelpers::StartCoroutine(this, flash.Get());
}

void RegisterButtonClasses(managed::Image& image)
{
    typedef ControlRegistration R;
    managed::ClassBuilder<Button> button(image, UICore::kUINamespace, "Button");
    button.Parent(Selectable::StaticClass()).AttributeInstance(R::MenuEntry("UI/Button", 30));
    R::Stored(button, "m_OnClick", &Button::m_OnClick, ClickEvent::StaticClass());
    button.FieldAttributeInstance(R::Former("onClick"));
    button.Method("Press", &Button::Press)
        .Method("GetOnClick", &Button::GetOnClick)
        .Method("SetOnClick", &Button::SetOnClick);
}
} // namespace UIControls
