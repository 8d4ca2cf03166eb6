#pragma once
// Event binds: small components on widgets that turn one kind of widget activity into the
// raising of a named event of the nearest UIEventTable, with the activity's value as the
// event's argument. Main thread only.
#include <cstdint>
#include <string>
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventDispatch.h"

namespace managed
{
class Array;
class String;
} // namespace managed

namespace VelmoraRuntime
{
class BindEvent;
class UIEventTable;

class EventBind : public UICore::UIComponentBase
{
    MANAGED_OBJECT(EventBind)
public:
    // Serialized; may be left empty (the nearest table is then found on awake).
    managed::Ref<UIEventTable> eventTable;

    UIEventTable* GetEventTable() const { return m_EventTable.Get(); }
    // An empty reference walks from the own object up through its parents, inactive ones
    // included, and takes the first table found.
    void FindTable();
    managed::Ref<BindEvent> FindEvent(const managed::String* name);
    void Awake() override;

protected:
    // The cached event of the name, resolved (and cached) when empty; null: nothing is raised.
    void Raise(managed::Ref<BindEvent>& cached, const managed::String* name, managed::Object* argument);
    // The Selectable on the own object is off: pointer activity is ignored.
    bool Gated();
    managed::Ref<UIEventTable> m_EventTable;
    managed::Ref<QuarnEngine::Object> m_Selectable;
};

// A pointer bind (click, press down, press up) with one event name and the interactable gate.
class EventBindPointer : public EventBind
{
    MANAGED_OBJECT(EventBindPointer)
public:
    managed::Ref<managed::String> eventName;
    void Awake() override;

protected:
    void RaiseGated();
    managed::Ref<BindEvent> m_Event;
};

class EventBindClick : public EventBindPointer, public UIEvents::IPointerClickReceiver
{
    MANAGED_OBJECT(EventBindClick)
public:
    void OnPointerClick(UIEvents::PointerEventInfo*) override { RaiseGated(); }
};

class EventBindPressDown : public EventBindPointer, public UIEvents::IPointerDownReceiver
{
    MANAGED_OBJECT(EventBindPressDown)
public:
    void OnPointerDown(UIEvents::PointerEventInfo*) override { RaiseGated(); }
};

class EventBindPressUp : public EventBindPointer, public UIEvents::IPointerUpReceiver
{
    MANAGED_OBJECT(EventBindPressUp)
public:
    void OnPointerUp(UIEvents::PointerEventInfo*) override { RaiseGated(); }
};

// First name: pointer down; second name: pointer up. No interactable gate.
class EventBindTouch : public EventBind, public UIEvents::IPointerDownReceiver, public UIEvents::IPointerUpReceiver
{
    MANAGED_OBJECT(EventBindTouch)
public:
    managed::Ref<managed::String> eventName1;
    managed::Ref<managed::String> eventName2;
    void OnPointerDown(UIEvents::PointerEventInfo*) override;
    void OnPointerUp(UIEvents::PointerEventInfo*) override;

private:
    managed::Ref<BindEvent> m_Event1, m_Event2;
};

// The widget-event binds: their handler is on the widget's event exactly while enabled.
class EventBindDropdown : public EventBind
{
    MANAGED_OBJECT(EventBindDropdown)
public:
    managed::Ref<managed::String> eventName;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDropdownValue(int32_t index);

private:
    managed::Ref<QuarnEngine::Object> m_Dropdown;
    managed::Ref<BindEvent> m_Event;
};

// First name: value changes; second name: end of editing.
class EventBindInputField : public EventBind
{
    MANAGED_OBJECT(EventBindInputField)
public:
    managed::Ref<managed::String> eventName1;
    managed::Ref<managed::String> eventName2;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnInputValue(managed::String* text);
    void OnInputEndEdit(managed::String* text);

private:
    managed::Ref<QuarnEngine::Object> m_InputField;
    managed::Ref<BindEvent> m_Event1, m_Event2;
};

class KeyEventBinding : public managed::Object
{
    MANAGED_OBJECT(KeyEventBinding)
public:
    managed::Ref<managed::String> eventName;
    int32_t keyCode = 0;
    managed::Ref<BindEvent> event;
};

class EventBindInputFieldKey : public EventBind
{
    MANAGED_OBJECT(EventBindInputFieldKey)
public:
    // Serialized: KeyEventBinding records.
    managed::Ref<managed::Array> keys;
    void Awake() override;
    void Update();
    void AddKey(const char* eventName, int32_t keyCode);
    static const char* const kMissingEventPrefix;

private:
    managed::Ref<QuarnEngine::Object> m_InputField;
};

class EventBindSlider : public EventBind
{
    MANAGED_OBJECT(EventBindSlider)
public:
    managed::Ref<managed::String> eventName;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnSliderValue(float value);

private:
    managed::Ref<QuarnEngine::Object> m_Slider;
    managed::Ref<BindEvent> m_Event;
};

class EventBindToggle : public EventBind
{
    MANAGED_OBJECT(EventBindToggle)
public:
    managed::Ref<managed::String> eventName;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnToggleValue(bool on);

private:
    managed::Ref<QuarnEngine::Object> m_Toggle;
    managed::Ref<BindEvent> m_Event;
};

void RegisterEventBindClasses();
} // namespace VelmoraRuntime
