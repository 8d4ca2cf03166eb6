#include "framework/ui/components/UIControlHelpers.h"

#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/UIBindCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace controlhelpers_detail
{
using UIEvents::EventKind;
// The lists' order, by event kind.
const EventKind kListKinds[14] = {EventKind::BeginDrag,    EventKind::Cancel,       EventKind::Drag,
                                  EventKind::Drop,         EventKind::EndDrag,      EventKind::PointerClick,
                                  EventKind::PointerDown,  EventKind::PointerEnter, EventKind::PointerExit,
                                  EventKind::PointerUp,    EventKind::Select,       EventKind::Deselect,
                                  EventKind::Submit,       EventKind::Move};

// Gives the forwarding flag back also when the forwarded handler throws.
struct ForwardingScope
{
    bool& flag;
    explicit ForwardingScope(bool& f) : flag(f) { flag = true; }
    ~ForwardingScope() { flag = false; }
};
} // namespace controlhelpers_detail

namespace VelmoraRuntime
{
namespace chd = controlhelpers_detail;

// ---- EventListener ----
int32_t EventListener::Slot(UIEvents::EventKind kind)
{
    for (int32_t i = 0; i < 14; ++i)
        if (chd::kListKinds[i] == kind)
            return i;
    return -1;
}

bool EventListener::Handles(UIEvents::EventKind kind)
{
    return Slot(kind) >= 0;
}

void EventListener::Add(UIEvents::EventKind kind, managed::Delegate* callback)
{
    const int32_t slot = Slot(kind);
    if (slot < 0 || callback == nullptr)
        return;
    m_Lists[slot] = managed::Delegate::Combine(m_Lists[slot], managed::Ref<managed::Delegate>(callback));
}

void EventListener::Remove(UIEvents::EventKind kind, managed::Delegate* callback)
{
    const int32_t slot = Slot(kind);
    if (slot < 0 || callback == nullptr || !m_Lists[slot])
        return;
    m_Lists[slot] = managed::Delegate::Remove(m_Lists[slot], managed::Ref<managed::Delegate>(callback));
}

managed::Ref<managed::Delegate> EventListener::GetList(UIEvents::EventKind kind) const
{
    const int32_t slot = Slot(kind);
    return slot < 0 ? nullptr : m_Lists[slot];
}

void EventListener::Run(UIEvents::EventKind kind, UIEvents::EventDataBase* payload)
{
    managed::Ref<managed::Delegate> list = GetList(kind);
    if (!list)
        return;
    void* args[1] = {payload};
    list->Call(args);
}

managed::Ref<EventListener> EventListener::Get(QuarnEngine::GameObject* go)
{
    if (go == nullptr)
        managed::ThrowNullReference();
    managed::Ref<EventListener> listener = QuarnEngine::GameObjectLookups::GetComponent<EventListener>(go);
    if (!listener)
        listener = QuarnEngine::GameObjectLookups::AddComponent<EventListener>(go);
    return listener;
}

void EventListener::AddTo(QuarnEngine::GameObject* go, UIEvents::EventKind kind, managed::Delegate* callback)
{
    managed::Ref<EventListener> listener = Get(go);
    if (listener)
        listener->Add(kind, callback);
}

// ---- pass-through ----
UIEvents::RaycastResultList& PointerPassThrough::RaycastResults()
{
    static UIEvents::RaycastResultList results;
    return results;
}

void PointerPassThrough::Forward(UIEvents::PointerEventInfo* payload, const UIEvents::EventFunctor& kind)
{
    if (Forwarding)
        return;
    UIEvents::RaycastResultList& results = RaycastResults();
    results.clear();
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    if (!system)
        managed::ThrowNullReference();
    system->CollectHits(payload, results);
    chd::ForwardingScope scope(Forwarding);
    QuarnEngine::GameObject* own = payload->pointerCurrentRaycast.m_GameObject.Get();
    // A copy: the handler may forward in turn and refill the shared list.
    const UIEvents::RaycastResultList hits = results;
    for (const UIEvents::RaycastResult& hit : hits)
    {
        QuarnEngine::GameObject* go = hit.m_GameObject.Get();
        if (go == nullptr || go == own)
            continue;
        UIEvents::EventDispatch::SendTo(go, payload, kind);
        break;
    }
}

void ClickPassThrough::OnPointerClick(UIEvents::PointerEventInfo* payload)
{
    // The click alone: a control beneath that takes both submit and click (a button) would act
    // twice on one click.
    Forward(payload, UIEvents::EventDispatch::GetPointerClickCall());
}

void PointerDownPassThrough::OnPointerDown(UIEvents::PointerEventInfo* payload)
{
    Forward(payload, UIEvents::EventDispatch::GetPointerDownCall());
}

void PointerUpPassThrough::OnPointerUp(UIEvents::PointerEventInfo* payload)
{
    Forward(payload, UIEvents::EventDispatch::GetPointerUpCall());
}

// ---- button helpers ----
void IntegerStateLook::SetValue(int32_t value)
{
    if (value == m_Value)
        return;
    m_Value = value;
    Refresh();
}

void FormattedText::SetText(managed::String* text)
{
    const managed::String* old = m_Text.Get();
    const bool same = (old == nullptr || text == nullptr) ? old == text : managed::ViewOf(old) == managed::ViewOf(text);
    if (same)
        return;
    m_Text = text;
    Redraw();
}

void FormattedText::Redraw()
{
    managed::Ref<UICore::Text> target = QuarnEngine::ComponentLookups::GetComponent<UICore::Text>(this);
    if (target)
        target->SetContent(m_Text.Get());
}

void ButtonActivator::Awake()
{
    button = QuarnEngine::ComponentLookups::GetComponent<UIControls::Button>(this);
    toggle = QuarnEngine::ComponentLookups::GetComponent<UIControls::Toggle>(this);
    managed::Class* klass = ButtonActivator::StaticClass();
    if (button)
    {
        static managed::Method* click = managed::FindMethod(klass, "OnButtonClick", 0);
        button->GetOnClick()->AddListener(
            managed::Delegate::Create(managed::Ref<managed::Object>(this), click, QuarnEngine::EventActionClass()));
    }
    else if (toggle)
    {
        static managed::Method* changed = managed::FindMethod(klass, "OnToggleChanged", 1);
        toggle->GetOnValueChanged()->AddMethodListener(this, changed);
    }
}

void ButtonActivator::Flip()
{
    if (!targets)
        return;
    for (uint64_t i = 0; i < targets->GetLength(); ++i)
    {
        auto* go = dynamic_cast<QuarnEngine::GameObject*>(targets->GetRef(int64_t(i)));
        if (go != nullptr && UIBindCalls::IsAlive(go))
            UIBindCalls::SetActive(go, !UICore::UIObjectCalls::GetActiveSelf(go));
    }
}

void StateEventButton::AddListener(int32_t state, managed::Delegate* callback)
{
    if (state < 0 || state > 3 || callback == nullptr)
        return;
    m_OnState[state] = managed::Delegate::Combine(m_OnState[state], managed::Ref<managed::Delegate>(callback));
}

void StateEventButton::RemoveListener(int32_t state, managed::Delegate* callback)
{
    if (state < 0 || state > 3 || callback == nullptr || !m_OnState[state])
        return;
    m_OnState[state] = managed::Delegate::Remove(m_OnState[state], managed::Ref<managed::Delegate>(callback));
}

void StateEventButton::ApplyState(UIControls::InteractionState state, bool instant)
{
    UIControls::Button::ApplyState(state, instant);
    const int32_t s = int32_t(state);
    if (s < 0 || s > 3 || !m_OnState[s])
        return;
    managed::Ref<managed::Delegate> list = m_OnState[s];
    list->Call(nullptr);
}

void ButtonTransition::Write(int32_t value)
{
    if (target && UIBindCalls::IsAlive(target.Get()))
        target->SetValue(value);
}

void ButtonTransition::Awake()
{
    button = QuarnEngine::ComponentLookups::GetComponent<StateEventButton>(this);
    if (!button)
        return;
    const char* names[4] = {"OnNormalState", "OnHighlightedState", "OnPressedState", "OnDisabledState"};
    for (int32_t s = 0; s < 4; ++s)
    {
        managed::Method* m = managed::FindMethod(ButtonTransition::StaticClass(), names[s], 0);
        m_Handlers[s] = managed::Delegate::Create(managed::Ref<managed::Object>(this), m);
        button->AddListener(s, m_Handlers[s].Get());
    }
}

void ButtonTransition::Start()
{
    if (button)
        Write(button->GetInteractable() ? normalValue : disabledValue);
}

void ButtonTransition::OnDestroy()
{
    if (!button || !UIBindCalls::IsAlive(button.Get()))
        return;
    for (int32_t s = 0; s < 4; ++s)
        button->RemoveListener(s, m_Handlers[s].Get());
}
} // namespace VelmoraRuntime
