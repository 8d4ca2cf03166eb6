#include "engine/ui/events/EventDispatch.h"

#include <string>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace eventdispatch_detail
{
using UIEvents::AxisEventInfo;
using UIEvents::EventDataBase;
using UIEvents::EventDispatch;
using UIEvents::EventFunctor;
using UIEvents::EventKind;
using UIEvents::IEventReceiver;
using UIEvents::PointerEventInfo;
using UIEvents::ReceiverList;

template <typename T, typename P, void (T::*Operation)(P*)>
struct Row
{
    static IEventReceiver* AsReceiver(managed::Object* component)
    {
        return dynamic_cast<T*>(component);
    }
    static void Call(IEventReceiver* receiver, EventDataBase* payload)
    {
        T* typed = dynamic_cast<T*>(receiver);
        if constexpr (std::is_same_v<P, EventDataBase>)
            (typed->*Operation)(payload);
        else
            (typed->*Operation)(EventDispatch::RequirePayload<P>(payload));
    }
};

#define QUARN_UI_ROW(KIND, T, OP, P)                                                                                   \
    EventFunctor{EventKind::KIND, #T, &Row<T, P, &T::OP>::AsReceiver, &Row<T, P, &T::OP>::Call}
const EventFunctor g_Functors[int32_t(EventKind::Count)] = {
    QUARN_UI_ROW(PointerEnter, UIEvents::IPointerEnterReceiver, OnPointerEnter, PointerEventInfo),
    QUARN_UI_ROW(PointerExit, UIEvents::IPointerExitReceiver, OnPointerExit, PointerEventInfo),
    QUARN_UI_ROW(PointerDown, UIEvents::IPointerDownReceiver, OnPointerDown, PointerEventInfo),
    QUARN_UI_ROW(PointerUp, UIEvents::IPointerUpReceiver, OnPointerUp, PointerEventInfo),
    QUARN_UI_ROW(PointerClick, UIEvents::IPointerClickReceiver, OnPointerClick, PointerEventInfo),
    QUARN_UI_ROW(DragCandidate, UIEvents::IDragCandidateReceiver, OnDragCandidate, PointerEventInfo),
    QUARN_UI_ROW(BeginDrag, UIEvents::IBeginDragReceiver, OnBeginDrag, PointerEventInfo),
    QUARN_UI_ROW(Drag, UIEvents::IDragReceiver, OnDrag, PointerEventInfo),
    QUARN_UI_ROW(EndDrag, UIEvents::IEndDragReceiver, OnEndDrag, PointerEventInfo),
    QUARN_UI_ROW(Drop, UIEvents::IDropReceiver, OnDrop, PointerEventInfo),
    QUARN_UI_ROW(Scroll, UIEvents::IScrollReceiver, OnScroll, PointerEventInfo),
    QUARN_UI_ROW(SelectedUpdate, UIEvents::ISelectedUpdateReceiver, OnSelectedUpdate, EventDataBase),
    QUARN_UI_ROW(Select, UIEvents::ISelectReceiver, OnSelect, EventDataBase),
    QUARN_UI_ROW(Deselect, UIEvents::IDeselectReceiver, OnDeselect, EventDataBase),
    QUARN_UI_ROW(Move, UIEvents::IMoveReceiver, OnMove, AxisEventInfo),
    QUARN_UI_ROW(Submit, UIEvents::ISubmitReceiver, OnSubmit, EventDataBase),
    QUARN_UI_ROW(Cancel, UIEvents::ICancelReceiver, OnCancel, EventDataBase),
};
#undef QUARN_UI_ROW

void ClearList(ReceiverList*& list)
{
    list->clear();
}

UICore::InstancePool<ReceiverList*>& ReceiverListPool()
{
    static UICore::InstancePool<ReceiverList*>* pool = new UICore::InstancePool<ReceiverList*>(nullptr, &ClearList);
    return *pool;
}

int32_t g_ListsInUse = 0;

// A borrowed receiver list, released when the scope ends (also through a managed exception).
class BorrowedReceivers
{
public:
    BorrowedReceivers() : list(ReceiverListPool().Get()) { ++g_ListsInUse; }
    ~BorrowedReceivers()
    {
        ReceiverListPool().Release(list);
        --g_ListsInUse;
    }
    BorrowedReceivers(const BorrowedReceivers&) = delete;
    BorrowedReceivers& operator=(const BorrowedReceivers&) = delete;
    ReceiverList* list;
};

bool BehaviourActiveAndEnabled(managed::Object* behaviour)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(behaviour);
}

QuarnEngine::Object* ContextOf(managed::Object* component)
{
    return dynamic_cast<QuarnEngine::Object*>(component);
}

// The one-argument call's argument class and the listener delegate type.
managed::Class* PayloadClass()
{
    return EventDataBase::StaticClass();
}
} // namespace eventdispatch_detail

namespace UIEvents
{
namespace edd = eventdispatch_detail;

const EventFunctor& EventDispatch::GetCall(EventKind kind)
{
    return edd::g_Functors[int32_t(kind)];
}
const EventFunctor& EventDispatch::GetPointerEnterCall() { return GetCall(EventKind::PointerEnter); }
const EventFunctor& EventDispatch::GetPointerExitCall() { return GetCall(EventKind::PointerExit); }
const EventFunctor& EventDispatch::GetPointerDownCall() { return GetCall(EventKind::PointerDown); }
const EventFunctor& EventDispatch::GetPointerUpCall() { return GetCall(EventKind::PointerUp); }
const EventFunctor& EventDispatch::GetPointerClickCall() { return GetCall(EventKind::PointerClick); }
const EventFunctor& EventDispatch::GetDragCandidateCall() { return GetCall(EventKind::DragCandidate); }
const EventFunctor& EventDispatch::GetBeginDragCall() { return GetCall(EventKind::BeginDrag); }
const EventFunctor& EventDispatch::GetDragCall() { return GetCall(EventKind::Drag); }
const EventFunctor& EventDispatch::GetEndDragCall() { return GetCall(EventKind::EndDrag); }
const EventFunctor& EventDispatch::GetDropCall() { return GetCall(EventKind::Drop); }
const EventFunctor& EventDispatch::GetScrollCall() { return GetCall(EventKind::Scroll); }
const EventFunctor& EventDispatch::GetSelectedUpdateCall() { return GetCall(EventKind::SelectedUpdate); }
const EventFunctor& EventDispatch::GetSelectCall() { return GetCall(EventKind::Select); }
const EventFunctor& EventDispatch::GetDeselectCall() { return GetCall(EventKind::Deselect); }
const EventFunctor& EventDispatch::GetMoveCall() { return GetCall(EventKind::Move); }
const EventFunctor& EventDispatch::GetSubmitCall() { return GetCall(EventKind::Submit); }
const EventFunctor& EventDispatch::GetCancelCall() { return GetCall(EventKind::Cancel); }

void EventDispatch::RaiseNullPayload()
{
    managed::RaiseNullReferenceException("The event payload is null.");
}

void EventDispatch::RaiseWrongPayload(EventDataBase* payload, managed::Class* expected)
{
    const std::string message = "The event payload of type " + std::string(payload->GetClass()->name) +
                                " was sent to a receiver expecting " +
                                std::string(expected != nullptr ? expected->name : "?") + ".";
    managed::RaiseException("System", "ArgumentException", message.c_str());
}

int32_t EventDispatch::ReceiverListsInUse()
{
    return edd::g_ListsInUse;
}

bool EventDispatch::IsDeliverable(managed::Object* component, const EventFunctor& functor)
{
    if (component == nullptr || functor.asReceiver(component) == nullptr)
        return false;
    if (dynamic_cast<QuarnEngine::Behaviour*>(component) != nullptr)
        return edd::BehaviourActiveAndEnabled(component);
    return true;
}

void EventDispatch::CollectReceivers(QuarnEngine::GameObject* object, ReceiverList* list, const EventFunctor& functor)
{
    if (list == nullptr)
        managed::Raise(managed::NewArgumentNullException("results"));
    if (!IsLive(object) || !HierarchyAccess::ActiveInHierarchy(object))
        return;
    UICore::PooledList<managed::Ref<QuarnEngine::Component>> components;
    QuarnEngine::GameObjectLookups::GetComponents<QuarnEngine::Component>(object, components.Get());
    for (int32_t i = 0; i < components->Count(); ++i)
    {
        managed::Object* component = components->Get(i).Get();
        if (IsDeliverable(component, functor))
            list->push_back(managed::Ref<managed::Object>(component));
    }
}

bool EventDispatch::SendTo(QuarnEngine::GameObject* target, EventDataBase* payload, const EventFunctor& functor)
{
    edd::BorrowedReceivers borrowed;
    CollectReceivers(target, borrowed.list, functor);
    // The count is read again each step: a receiver may not change this list, but the loop
    // keeps the walk by index as the senders expect.
    for (size_t i = 0; i < borrowed.list->size(); ++i)
    {
        managed::Ref<managed::Object> component = (*borrowed.list)[i];
        try
        {
            IEventReceiver* receiver = functor.asReceiver(component.Get());
            if (receiver == nullptr)
            {
                const std::string message = std::string("The component of type ") + component->GetClass()->name +
                                            " does not implement " + functor.interfaceName + ".";
                managed::RaiseException("System", "InvalidCastException", message.c_str());
            }
            functor.call(receiver, payload);
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            UICore::UILog::Exception(thrown.exception.Get(), edd::ContextOf(component.Get()));
        }
    }
    return !borrowed.list->empty();
}

GameObjectRef EventDispatch::SendUpward(QuarnEngine::GameObject* root, EventDataBase* payload,
                                        const EventFunctor& functor)
{
    // A chain of its own: a receiver that sends upward again must not change this walk.
    std::vector<managed::Ref<QuarnEngine::Transform>> chain;
    BuildAncestorChain(root, chain);
    for (size_t i = 0; i < chain.size(); ++i)
    {
        GameObjectRef go = HierarchyAccess::GameObjectOf(chain[i].Get());
        if (SendTo(go.Get(), payload, functor))
            return go;
    }
    return GameObjectRef();
}

GameObjectRef EventDispatch::FindReceiverObject(QuarnEngine::GameObject* root, const EventFunctor& functor)
{
    if (!IsLive(root))
        return GameObjectRef();
    managed::Ref<QuarnEngine::Transform> t = HierarchyAccess::TransformOf(root);
    while (IsLive(t.Get()))
    {
        GameObjectRef go = HierarchyAccess::GameObjectOf(t.Get());
        if (HasReceiver(go.Get(), functor))
            return go;
        t = HierarchyAccess::ParentOf(t.Get());
    }
    return GameObjectRef();
}

bool EventDispatch::HasReceiver(QuarnEngine::GameObject* object, const EventFunctor& functor)
{
    edd::BorrowedReceivers borrowed;
    CollectReceivers(object, borrowed.list, functor);
    return !borrowed.list->empty();
}

void EventDispatch::BuildAncestorChain(QuarnEngine::GameObject* root,
                                       std::vector<managed::Ref<QuarnEngine::Transform>>& list)
{
    list.clear();
    if (!IsLive(root))
        return;
    managed::Ref<QuarnEngine::Transform> t = HierarchyAccess::TransformOf(root);
    while (IsLive(t.Get()))
    {
        list.push_back(t);
        t = HierarchyAccess::ParentOf(t.Get());
    }
}

// ---- hierarchy ----
managed::Ref<QuarnEngine::Transform> HierarchyAccess::TransformOf(QuarnEngine::GameObject* object)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.GameObject::get_transform");
    // An object destroyed by an earlier handler of the same walk has no transform left.
    if (!IsLive(object))
        return managed::Ref<QuarnEngine::Transform>();
    return managed::Ref<QuarnEngine::Transform>(dynamic_cast<QuarnEngine::Transform*>(call(object)));
}

managed::Ref<QuarnEngine::Transform> HierarchyAccess::ParentOf(QuarnEngine::Transform* transform)
{
    // A transform destroyed by a handler under a walk has no parent left to step to.
    if (!IsLive(transform))
        return managed::Ref<QuarnEngine::Transform>();
    return transform->get_parentInternal();
}

GameObjectRef HierarchyAccess::GameObjectOf(QuarnEngine::Component* component)
{
    return QuarnEngine::ComponentAccess::GetGameObject(component);
}

bool HierarchyAccess::ActiveInHierarchy(QuarnEngine::GameObject* object)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return call(object);
}

// ---- trigger ----
TriggerListenerEvent::TriggerListenerEvent()
{
    StoreEventTypeName();
}

void TriggerListenerEvent::AddListener(const managed::Ref<managed::Delegate>& action)
{
    AddCall(managed::New<QuarnEngine::ActionCallOfT>(action, edd::PayloadClass()));
}

managed::Method* TriggerListenerEvent::FindEventMethod(managed::String* name, managed::Object* target)
{
    managed::Class* parameter = edd::PayloadClass();
    return FindValidMethod(target, name, &parameter, 1);
}

managed::Ref<QuarnEngine::EventCall> TriggerListenerEvent::MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                                         managed::Method* method)
{
    return managed::New<QuarnEngine::ActionCallOfT>(managed::Ref<managed::Object>(target.Get()), method,
                                                    edd::PayloadClass());
}

void TriggerListenerEvent::Invoke(EventDataBase* payload)
{
    QuarnEngine::EventCallList::CallList* calls = PrepareInvoke();
    if (!m_InvokeArray)
        m_InvokeArray = managed::Array::New(managed::Corlib().object, 1);
    for (int32_t i = 0; i < calls->Count(); ++i)
    {
        m_InvokeArray->SetRef(0, payload);
        calls->Get(i)->Invoke(m_InvokeArray.Get());
    }
}

TriggerEntry::TriggerEntry() : listeners(managed::New<TriggerListenerEvent>()) {}

EventTrigger::EntryList* EventTrigger::GetTriggers()
{
    if (!m_Triggers)
        m_Triggers = managed::New<EntryList>();
    return m_Triggers.Get();
}

void EventTrigger::SetTriggers(EntryList* triggers)
{
    m_Triggers = triggers;
}

void EventTrigger::Run(EventKind kind, EventDataBase* payload)
{
    // The count is read each time: a listener may remove entries.
    for (int32_t i = 0; i < GetTriggers()->Count(); ++i)
    {
        // Read through the list each time: a listener that shortens it makes later indices fail.
        managed::Ref<TriggerEntry> entry = GetTriggers()->Get(i);
        if (entry && entry->eventKind == int32_t(kind) && entry->listeners)
            entry->listeners->Invoke(payload);
    }
}

void RegisterEventDispatchClasses(managed::Image& image)
{
    const char* ns = "QuarnEngine.EventSystems";
    managed::ClassBuilder<TriggerListenerEvent>(image, ns, "TriggerListenerEvent")
        .Parent(QuarnEngine::QuarnEventBase::StaticClass())
        .Flags(managed::kClassSerializable);
    managed::ClassBuilder<TriggerEntry>(image, ns, "TriggerEntry")
        .Flags(managed::kClassSerializable)
        .Field("eventKind", &TriggerEntry::eventKind)
        .Field("listeners", &TriggerEntry::listeners, TriggerListenerEvent::StaticClass(), managed::kFieldPublic);
    managed::ClassBuilder<EventTrigger> trigger(image, ns, "EventTrigger");
    trigger.Parent(UICore::UIComponentBase::StaticClass())
        .Field("m_Triggers", &EventTrigger::m_Triggers, managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("delegates"));
    if (managed::Class* stored = SerializeFieldClass())
        trigger.FieldAttribute(stored);
    trigger.Method("GetTriggers", &EventTrigger::GetTriggers).Method("SetTriggers", &EventTrigger::SetTriggers);
}
} // namespace UIEvents
