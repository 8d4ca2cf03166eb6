// The controls' members as internal calls under their managed names (how the Lua wrappers reach
// them without linking the UI library). Listener callbacks are delegates of any class: the
// click event's is re-made as the engine's no-argument action over the same target and method.
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/controls/UIControlsRegistration.h"
#include "engine/ui/core/Graphic.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace uicontrolcalls_detail
{
typedef managed::Object MObj;
using namespace UIControls;

template <typename T>
T& Self(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr)
        managed::ThrowNullReference();
    return *t;
}
template <typename T>
MObj* Local(const managed::Ref<T>& r)
{
    return managed::KeepLocal(static_cast<MObj*>(r.Get()));
}
managed::Delegate* CallbackOf(MObj* callback)
{
    managed::Delegate* action = dynamic_cast<managed::Delegate*>(callback);
    if (action == nullptr)
        managed::Raise(managed::NewArgumentNullException("callback"));
    return action;
}

// ---- Selectable
bool GetInteractable(MObj* s) { return Self<Selectable>(s).GetInteractable(); }
void SetInteractable(MObj* s, bool v) { Self<Selectable>(s).SetInteractable(v); }
bool IsInteractable(MObj* s) { return Self<Selectable>(s).CanInteract(); }
int32_t GetTransition(MObj* s) { return Self<Selectable>(s).GetTransition(); }
void SetTransition(MObj* s, int32_t v) { Self<Selectable>(s).SetTransition(v); }
MObj* GetTargetGraphic(MObj* s) { return Local(Self<Selectable>(s).GetTargetGraphic()); }
void SetTargetGraphic(MObj* s, MObj* g) { Self<Selectable>(s).SetTargetGraphic(dynamic_cast<UICore::Graphic*>(g)); }
int32_t GetNavigationMode(MObj* s) { return Self<Selectable>(s).GetNavigation().m_Mode; }
void SetNavigationMode(MObj* s, int32_t v)
{
    Navigation n = Self<Selectable>(s).GetNavigation();
    n.m_Mode = v;
    Self<Selectable>(s).SetNavigation(n);
}
int32_t GetCurrentState(MObj* s) { return int32_t(Self<Selectable>(s).GetCurrentState()); }
void SelectThis(MObj* s) { Self<Selectable>(s).SelectThis(); }

// ---- Button
void Press(MObj* s) { Self<Button>(s).Press(); }
void AddClickListener(MObj* s, MObj* callback)
{
    managed::Delegate* action = CallbackOf(callback);
    managed::Ref<managed::Object> holder;
    managed::Object* target = QuarnEngine::DelegateTarget(action, holder);
    managed::Ref<managed::Delegate> remade = managed::Delegate::Create(
        managed::Ref<managed::Object>(target), QuarnEngine::DelegateMethod(action), QuarnEngine::EventActionClass());
    Self<Button>(s).GetOnClick()->AddListener(remade);
}
void RemoveAllClickListeners(MObj* s) { Self<Button>(s).GetOnClick()->RemoveAllListeners(); }

// ---- Toggle and group
bool GetIsOn(MObj* s) { return Self<Toggle>(s).GetIsOn(); }
void SetIsOn(MObj* s, bool v) { Self<Toggle>(s).SetIsOn(v); }
MObj* GetGroup(MObj* s) { return Local(Self<Toggle>(s).GetGroup()); }
void SetGroup(MObj* s, MObj* g) { Self<Toggle>(s).SetGroup(dynamic_cast<ToggleGroup*>(g)); }
void AddToggleListener(MObj* s, MObj* callback)
{
    Self<Toggle>(s).GetOnValueChanged()->AddListener(managed::Ref<managed::Delegate>(CallbackOf(callback)));
}
bool GetAllowSwitchOff(MObj* s) { return Self<ToggleGroup>(s).GetAllowSwitchOff(); }
void SetAllowSwitchOff(MObj* s, bool v) { Self<ToggleGroup>(s).SetAllowSwitchOff(v); }
bool AnyTogglesOn(MObj* s) { return Self<ToggleGroup>(s).AnyTogglesOn(); }
void SetAllTogglesOff(MObj* s) { Self<ToggleGroup>(s).SetAllTogglesOff(); }

// ---- Slider
float GetSliderValue(MObj* s) { return Self<Slider>(s).GetValue(); }
void SetSliderValue(MObj* s, float v) { Self<Slider>(s).SetValue(v); }
float GetMinValue(MObj* s) { return Self<Slider>(s).GetMinValue(); }
void SetMinValue(MObj* s, float v) { Self<Slider>(s).SetMinValue(v); }
float GetMaxValue(MObj* s) { return Self<Slider>(s).GetMaxValue(); }
void SetMaxValue(MObj* s, float v) { Self<Slider>(s).SetMaxValue(v); }
bool GetWholeNumbers(MObj* s) { return Self<Slider>(s).GetWholeNumbers(); }
void SetWholeNumbers(MObj* s, bool v) { Self<Slider>(s).SetWholeNumbers(v); }
float GetNormalizedValue(MObj* s) { return Self<Slider>(s).GetNormalizedValue(); }
void SetNormalizedValue(MObj* s, float v) { Self<Slider>(s).SetNormalizedValue(v); }
int32_t GetSliderDirection(MObj* s) { return Self<Slider>(s).GetDirection(); }
void SetSliderDirection(MObj* s, int32_t v) { Self<Slider>(s).SetDirection(v); }
MObj* GetHandleRect(MObj* s) { return Local(Self<Slider>(s).GetHandleRect()); }
void SetHandleRect(MObj* s, MObj* r) { Self<Slider>(s).SetHandleRect(dynamic_cast<QuarnEngine::RectTransform*>(r)); }
MObj* GetFillRect(MObj* s) { return Local(Self<Slider>(s).GetFillRect()); }
void SetFillRect(MObj* s, MObj* r) { Self<Slider>(s).SetFillRect(dynamic_cast<QuarnEngine::RectTransform*>(r)); }
void AddSliderListener(MObj* s, MObj* callback)
{
    Self<Slider>(s).GetOnValueChanged()->AddListener(managed::Ref<managed::Delegate>(CallbackOf(callback)));
}

// ---- Scrollbar
float GetBarValue(MObj* s) { return Self<Scrollbar>(s).GetValue(); }
void SetBarValue(MObj* s, float v) { Self<Scrollbar>(s).SetValue(v); }
float GetBarSize(MObj* s) { return Self<Scrollbar>(s).GetSize(); }
void SetBarSize(MObj* s, float v) { Self<Scrollbar>(s).SetSize(v); }
int32_t GetSteps(MObj* s) { return Self<Scrollbar>(s).GetNumberOfSteps(); }
void SetSteps(MObj* s, int32_t v) { Self<Scrollbar>(s).SetNumberOfSteps(v); }
int32_t GetBarDirection(MObj* s) { return Self<Scrollbar>(s).GetDirection(); }
void SetBarDirection(MObj* s, int32_t v) { Self<Scrollbar>(s).SetDirection(v); }
void AddBarListener(MObj* s, MObj* callback)
{
    Self<Scrollbar>(s).GetOnValueChanged()->AddListener(managed::Ref<managed::Delegate>(CallbackOf(callback)));
}

// ---- ScrollRect
MObj* GetContent(MObj* s) { return Local(Self<ScrollRect>(s).GetContent()); }
void SetContent(MObj* s, MObj* r) { Self<ScrollRect>(s).SetContent(dynamic_cast<QuarnEngine::RectTransform*>(r)); }
bool GetHorizontal(MObj* s) { return Self<ScrollRect>(s).GetScrollHorizontally(); }
void SetHorizontal(MObj* s, bool v) { Self<ScrollRect>(s).SetScrollHorizontally(v); }
bool GetVertical(MObj* s) { return Self<ScrollRect>(s).GetScrollVertically(); }
void SetVertical(MObj* s, bool v) { Self<ScrollRect>(s).SetScrollVertically(v); }
int32_t GetBoundsMode(MObj* s) { return Self<ScrollRect>(s).GetBoundsMode(); }
void SetBoundsMode(MObj* s, int32_t v) { Self<ScrollRect>(s).SetBoundsMode(v); }
float GetNormalizedX(MObj* s) { return Self<ScrollRect>(s).GetNormalizedX(); }
void SetNormalizedX(MObj* s, float v) { Self<ScrollRect>(s).SetNormalizedX(v); }
float GetNormalizedY(MObj* s) { return Self<ScrollRect>(s).GetNormalizedY(); }
void SetNormalizedY(MObj* s, float v) { Self<ScrollRect>(s).SetNormalizedY(v); }
void GetVelocity(MObj* s, QuarnEngine::Vector2* out) { *out = Self<ScrollRect>(s).GetVelocity(); }
void SetVelocity(MObj* s, const QuarnEngine::Vector2* v) { Self<ScrollRect>(s).SetVelocity(*v); }
void HaltMotion(MObj* s) { Self<ScrollRect>(s).HaltMotion(); }
} // namespace uicontrolcalls_detail

namespace UIControls
{
void RegisterUIControlCalls()
{
    namespace d = uicontrolcalls_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::get_interactable", &d::GetInteractable);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::set_interactable", &d::SetInteractable);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::IsInteractable", &d::IsInteractable);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::get_transition", &d::GetTransition);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::set_transition", &d::SetTransition);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::get_targetGraphic", &d::GetTargetGraphic);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::set_targetGraphic", &d::SetTargetGraphic);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::get_navigationMode", &d::GetNavigationMode);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::set_navigationMode", &d::SetNavigationMode);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::get_currentState", &d::GetCurrentState);
    RegisterTypedInternalCall("QuarnEngine.UI.Selectable::Select", &d::SelectThis);
    RegisterTypedInternalCall("QuarnEngine.UI.Button::Press", &d::Press);
    RegisterTypedInternalCall("QuarnEngine.UI.Button::AddClickListener", &d::AddClickListener);
    RegisterTypedInternalCall("QuarnEngine.UI.Button::RemoveAllClickListeners", &d::RemoveAllClickListeners);
    RegisterTypedInternalCall("QuarnEngine.UI.Toggle::get_isOn", &d::GetIsOn);
    RegisterTypedInternalCall("QuarnEngine.UI.Toggle::set_isOn", &d::SetIsOn);
    RegisterTypedInternalCall("QuarnEngine.UI.Toggle::get_group", &d::GetGroup);
    RegisterTypedInternalCall("QuarnEngine.UI.Toggle::set_group", &d::SetGroup);
    RegisterTypedInternalCall("QuarnEngine.UI.Toggle::AddValueListener", &d::AddToggleListener);
    RegisterTypedInternalCall("QuarnEngine.UI.ToggleGroup::get_allowSwitchOff", &d::GetAllowSwitchOff);
    RegisterTypedInternalCall("QuarnEngine.UI.ToggleGroup::set_allowSwitchOff", &d::SetAllowSwitchOff);
    RegisterTypedInternalCall("QuarnEngine.UI.ToggleGroup::AnyTogglesOn", &d::AnyTogglesOn);
    RegisterTypedInternalCall("QuarnEngine.UI.ToggleGroup::SetAllTogglesOff", &d::SetAllTogglesOff);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_value", &d::GetSliderValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_value", &d::SetSliderValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_minValue", &d::GetMinValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_minValue", &d::SetMinValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_maxValue", &d::GetMaxValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_maxValue", &d::SetMaxValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_wholeNumbers", &d::GetWholeNumbers);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_wholeNumbers", &d::SetWholeNumbers);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_normalizedValue", &d::GetNormalizedValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_normalizedValue", &d::SetNormalizedValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_direction", &d::GetSliderDirection);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_direction", &d::SetSliderDirection);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::AddValueListener", &d::AddSliderListener);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_handleRect", &d::GetHandleRect);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_handleRect", &d::SetHandleRect);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::get_fillRect", &d::GetFillRect);
    RegisterTypedInternalCall("QuarnEngine.UI.Slider::set_fillRect", &d::SetFillRect);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::get_value", &d::GetBarValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::set_value", &d::SetBarValue);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::get_size", &d::GetBarSize);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::set_size", &d::SetBarSize);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::get_numberOfSteps", &d::GetSteps);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::set_numberOfSteps", &d::SetSteps);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::get_direction", &d::GetBarDirection);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::set_direction", &d::SetBarDirection);
    RegisterTypedInternalCall("QuarnEngine.UI.Scrollbar::AddValueListener", &d::AddBarListener);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::get_content", &d::GetContent);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::set_content", &d::SetContent);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::get_horizontal", &d::GetHorizontal);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::set_horizontal", &d::SetHorizontal);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::get_vertical", &d::GetVertical);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::set_vertical", &d::SetVertical);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::get_boundsMode", &d::GetBoundsMode);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::set_boundsMode", &d::SetBoundsMode);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::get_horizontalNormalizedPosition", &d::GetNormalizedX);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::set_horizontalNormalizedPosition", &d::SetNormalizedX);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::get_verticalNormalizedPosition", &d::GetNormalizedY);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::set_verticalNormalizedPosition", &d::SetNormalizedY);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::INTERNAL_get_velocity", &d::GetVelocity);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::INTERNAL_set_velocity", &d::SetVelocity);
    RegisterTypedInternalCall("QuarnEngine.UI.ScrollRect::HaltMotion", &d::HaltMotion);
}
} // namespace UIControls
