#pragma once
// The serialisable events of the controls: the button's click (no argument) and the one-argument
// value events of the toggle (bool), slider and scrollbar (float) and scroll view (Vector2).
// Listeners are persistent records or runtime delegates, called in the engine event's order.
#include <cstdint>
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Image;
}

namespace UIControls
{
class ClickEvent : public QuarnEngine::QuarnEvent
{
    MANAGED_OBJECT(ClickEvent)
public:
    ClickEvent();
};

// An event whose listeners take one argument of a fixed class.
class ControlValueEvent : public QuarnEngine::QuarnEventBase
{
    MANAGED_OBJECT(ControlValueEvent)
public:
    void AddListener(const managed::Ref<managed::Delegate>& action);
    void RemoveListener(const managed::Delegate* action);
    using QuarnEventBase::RemoveListener;
    // A native listener: the managed method of the target, called with the argument.
    void AddMethodListener(managed::Object* target, managed::Method* method);
    managed::Method* FindEventMethod(managed::String* name, managed::Object* target) override;
    managed::Ref<QuarnEngine::EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                       managed::Method* method) override;
    // Calls every listener with the argument (boxed for a value class).
    void InvokeWith(managed::Object* argument);
    managed::Class* GetArgumentClass() const { return m_ArgumentClass; }

protected:
    explicit ControlValueEvent(managed::Class* argumentClass) : m_ArgumentClass(argumentClass) {}
    managed::Class* m_ArgumentClass;
    managed::Ref<managed::Array> m_InvokeArray;
};

class ToggleChangedEvent : public ControlValueEvent
{
    MANAGED_OBJECT(ToggleChangedEvent)
public:
    ToggleChangedEvent();
    void Invoke(bool value);
};

class SliderChangedEvent : public ControlValueEvent
{
    MANAGED_OBJECT(SliderChangedEvent)
public:
    SliderChangedEvent();
    void Invoke(float value);
};

class ScrollbarChangedEvent : public ControlValueEvent
{
    MANAGED_OBJECT(ScrollbarChangedEvent)
public:
    ScrollbarChangedEvent();
    void Invoke(float value);
};

class ScrollPositionEvent : public ControlValueEvent
{
    MANAGED_OBJECT(ScrollPositionEvent)
public:
    ScrollPositionEvent();
    void Invoke(QuarnEngine::Vector2 value);
};

void RegisterControlEventClasses(managed::Image& image);
} // namespace UIControls
