#pragma once
// UI input helpers: EventListener (fourteen callback lists on the engine's event trigger, with
// static adders for code), the pointer pass-through components that hand an event on to the
// object beneath, and the button helpers ButtonActivator, StateEventButton and
// ButtonTransition (over the integer state look). Main thread only.
#include <cstdint>
#include "engine/ui/controls/Button.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/EventPayloads.h"

namespace managed
{
class Array;
class Delegate;
} // namespace managed
namespace UIControls
{
class Toggle;
}

namespace VelmoraRuntime
{
class EventListener : public UIEvents::EventTrigger
{
    MANAGED_OBJECT(EventListener)
public:
    // The fourteen lists, by the event kind that runs them.
    static bool Handles(UIEvents::EventKind kind);
    void Add(UIEvents::EventKind kind, managed::Delegate* callback);
    void Remove(UIEvents::EventKind kind, managed::Delegate* callback);
    managed::Ref<managed::Delegate> GetList(UIEvents::EventKind kind) const;
    // The listener on the object (added when missing), then Add: the static adders for code.
    static managed::Ref<EventListener> Get(QuarnEngine::GameObject* go);
    static void AddTo(QuarnEngine::GameObject* go, UIEvents::EventKind kind, managed::Delegate* callback);

    void OnPointerEnter(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::PointerEnter, p); }
    void OnPointerExit(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::PointerExit, p); }
    void OnPointerDown(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::PointerDown, p); }
    void OnPointerUp(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::PointerUp, p); }
    void OnPointerClick(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::PointerClick, p); }
    void OnBeginDrag(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::BeginDrag, p); }
    void OnDrag(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::Drag, p); }
    void OnEndDrag(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::EndDrag, p); }
    void OnDrop(UIEvents::PointerEventInfo* p) override { Run(UIEvents::EventKind::Drop, p); }
    void OnSelect(UIEvents::EventDataBase* p) override { Run(UIEvents::EventKind::Select, p); }
    void OnDeselect(UIEvents::EventDataBase* p) override { Run(UIEvents::EventKind::Deselect, p); }
    void OnMove(UIEvents::AxisEventInfo* p) override { Run(UIEvents::EventKind::Move, p); }
    void OnSubmit(UIEvents::EventDataBase* p) override { Run(UIEvents::EventKind::Submit, p); }
    void OnCancel(UIEvents::EventDataBase* p) override { Run(UIEvents::EventKind::Cancel, p); }

    // The lists in the fields' order: begin drag, cancel, drag, drop, end drag, pointer click,
    // down, enter, exit, up, select, deselect, submit, move (null when empty).
    managed::Ref<managed::Delegate> m_Lists[14];

private:
    void Run(UIEvents::EventKind kind, UIEvents::EventDataBase* payload);
    static int32_t Slot(UIEvents::EventKind kind);
};

// The delegate classes of the three callback kinds (one argument each).
struct EventListenerCallbacks
{
    static managed::Class* PointerEventCallback();
    static managed::Class* BaseEventCallback();
    static managed::Class* AxisEventCallback();
};

class PointerPassThrough : public UICore::UIComponentBase
{
    MANAGED_OBJECT(PointerPassThrough)
public:
    // Hands the event to the first object under the pointer other than the one it reached.
    void Forward(UIEvents::PointerEventInfo* payload, const UIEvents::EventFunctor& kind);
    bool Forwarding = false;
    static UIEvents::RaycastResultList& RaycastResults();
};

class ClickPassThrough : public PointerPassThrough, public UIEvents::IPointerClickReceiver
{
    MANAGED_OBJECT(ClickPassThrough)
public:
    void OnPointerClick(UIEvents::PointerEventInfo* payload) override;
};

class PointerDownPassThrough : public PointerPassThrough, public UIEvents::IPointerDownReceiver
{
    MANAGED_OBJECT(PointerDownPassThrough)
public:
    void OnPointerDown(UIEvents::PointerEventInfo* payload) override;
};

class PointerUpPassThrough : public PointerPassThrough, public UIEvents::IPointerUpReceiver
{
    MANAGED_OBJECT(PointerUpPassThrough)
public:
    void OnPointerUp(UIEvents::PointerEventInfo* payload) override;
};

// A look chosen by an integer; SetValue refreshes only on a change.
class IntegerStateLook : public UICore::UIComponentBase
{
    MANAGED_OBJECT(IntegerStateLook)
public:
    int32_t GetValue() const { return m_Value; }
    void SetValue(int32_t value);
    // Shows the look of the current value (nothing here: the looks are subclasses).
    virtual void Refresh() {}
    int32_t m_Value = 0;
};

// The formatted-text component: whoever sets its text (a TextI18N on the same object hands it
// its translation) sets it here; it keeps the text and, when the text changed, redraws it on the
// UI Text of its object.
class FormattedText : public UICore::UIComponentBase
{
    MANAGED_OBJECT(FormattedText)
public:
    managed::Ref<managed::String> get_text() const { return m_Text; }
    // Stores the text when it differs (ordinal) and redraws; the same text again does nothing.
    void SetText(managed::String* text);
    void Redraw();
    managed::Ref<managed::String> m_Text;
};

class ButtonActivator : public UICore::UIComponentBase
{
    MANAGED_OBJECT(ButtonActivator)
public:
    void Awake() override;
    void Flip();
    managed::Ref<managed::Array> targets;
    managed::Ref<UIControls::Button> button;
    managed::Ref<UIControls::Toggle> toggle;
};

class StateEventButton : public UIControls::Button
{
    MANAGED_OBJECT(StateEventButton)
public:
    enum : int32_t
    {
        kNormal = 0,
        kHighlighted = 1,
        kPressed = 2,
        kDisabled = 3,
    };
    void AddListener(int32_t state, managed::Delegate* callback);
    void RemoveListener(int32_t state, managed::Delegate* callback);
    void ApplyState(UIControls::InteractionState state, bool instant) override;
    managed::Ref<managed::Delegate> m_OnState[4];
};

class ButtonTransition : public UICore::UIComponentBase
{
    MANAGED_OBJECT(ButtonTransition)
public:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void Write(int32_t value);
    managed::Ref<IntegerStateLook> target;
    int32_t normalValue = 255;
    int32_t highlightedValue = 255;
    int32_t pressedValue = 255;
    int32_t disabledValue = 0;
    managed::Ref<StateEventButton> button;
    managed::Ref<managed::Delegate> m_Handlers[4];
};
} // namespace VelmoraRuntime
