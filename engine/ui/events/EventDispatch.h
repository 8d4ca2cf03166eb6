#pragma once
// UI events are delivered to components: a component receives an event kind by implementing its
// receiver interface. EventDispatch finds the deliverable receivers on an object (or on the
// nearest ancestor that has one) and calls them, each call guarded so a throwing receiver or a
// payload of the wrong type is logged and the rest still run. EventTrigger receives every kind
// and forwards it to listeners configured per kind. Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventPayloads.h"

namespace QuarnEngine
{
class Component;
class Transform;
} // namespace QuarnEngine

namespace UIEvents
{
// The marker every receiver interface derives from.
class IEventReceiver
{
public:
    virtual ~IEventReceiver() = default;
};

#define QUARN_UI_RECEIVER(NAME, OPERATION, PAYLOAD)                                                                   \
    class NAME : public virtual IEventReceiver                                                                        \
    {                                                                                                                 \
    public:                                                                                                           \
        virtual void OPERATION(PAYLOAD* payload) = 0;                                                                 \
    };
QUARN_UI_RECEIVER(IPointerEnterReceiver, OnPointerEnter, PointerEventInfo)
QUARN_UI_RECEIVER(IPointerExitReceiver, OnPointerExit, PointerEventInfo)
QUARN_UI_RECEIVER(IPointerDownReceiver, OnPointerDown, PointerEventInfo)
QUARN_UI_RECEIVER(IPointerUpReceiver, OnPointerUp, PointerEventInfo)
QUARN_UI_RECEIVER(IPointerClickReceiver, OnPointerClick, PointerEventInfo)
QUARN_UI_RECEIVER(IDragCandidateReceiver, OnDragCandidate, PointerEventInfo)
QUARN_UI_RECEIVER(IBeginDragReceiver, OnBeginDrag, PointerEventInfo)
QUARN_UI_RECEIVER(IDragReceiver, OnDrag, PointerEventInfo)
QUARN_UI_RECEIVER(IEndDragReceiver, OnEndDrag, PointerEventInfo)
QUARN_UI_RECEIVER(IDropReceiver, OnDrop, PointerEventInfo)
QUARN_UI_RECEIVER(IScrollReceiver, OnScroll, PointerEventInfo)
QUARN_UI_RECEIVER(ISelectedUpdateReceiver, OnSelectedUpdate, EventDataBase)
QUARN_UI_RECEIVER(ISelectReceiver, OnSelect, EventDataBase)
QUARN_UI_RECEIVER(IDeselectReceiver, OnDeselect, EventDataBase)
QUARN_UI_RECEIVER(IMoveReceiver, OnMove, AxisEventInfo)
QUARN_UI_RECEIVER(ISubmitReceiver, OnSubmit, EventDataBase)
QUARN_UI_RECEIVER(ICancelReceiver, OnCancel, EventDataBase)
#undef QUARN_UI_RECEIVER

// The 17 event kinds in the dispatcher's order; EventTrigger stores these numbers in its
// serialized entries, so they never change.
enum class EventKind : int32_t
{
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    DragCandidate = 5,
    BeginDrag = 6,
    Drag = 7,
    EndDrag = 8,
    Drop = 9,
    Scroll = 10,
    SelectedUpdate = 11,
    Select = 12,
    Deselect = 13,
    Move = 14,
    Submit = 15,
    Cancel = 16,
    Count = 17,
};

// A call functor of one receiver interface: the test whether a component implements it and the
// call (the payload checked against the row's payload type first).
struct EventFunctor
{
    EventKind kind;
    const char* interfaceName;
    IEventReceiver* (*asReceiver)(managed::Object* component);
    void (*call)(IEventReceiver* receiver, EventDataBase* payload);
};

// A component list holds the receivers (the components that implement the interface).
typedef std::vector<managed::Ref<managed::Object>> ReceiverList;

struct EventDispatch
{
    static const EventFunctor& GetPointerEnterCall();
    static const EventFunctor& GetPointerExitCall();
    static const EventFunctor& GetPointerDownCall();
    static const EventFunctor& GetPointerUpCall();
    static const EventFunctor& GetPointerClickCall();
    static const EventFunctor& GetDragCandidateCall();
    static const EventFunctor& GetBeginDragCall();
    static const EventFunctor& GetDragCall();
    static const EventFunctor& GetEndDragCall();
    static const EventFunctor& GetDropCall();
    static const EventFunctor& GetScrollCall();
    static const EventFunctor& GetSelectedUpdateCall();
    static const EventFunctor& GetSelectCall();
    static const EventFunctor& GetDeselectCall();
    static const EventFunctor& GetMoveCall();
    static const EventFunctor& GetSubmitCall();
    static const EventFunctor& GetCancelCall();
    static const EventFunctor& GetCall(EventKind kind);

    static bool SendTo(QuarnEngine::GameObject* target, EventDataBase* payload, const EventFunctor& functor);
    static GameObjectRef SendUpward(QuarnEngine::GameObject* root, EventDataBase* payload,
                                    const EventFunctor& functor);
    static GameObjectRef FindReceiverObject(QuarnEngine::GameObject* root, const EventFunctor& functor);
    static bool HasReceiver(QuarnEngine::GameObject* object, const EventFunctor& functor);
    // Null list: ArgumentNullException.
    static void CollectReceivers(QuarnEngine::GameObject* object, ReceiverList* list, const EventFunctor& functor);
    static bool IsDeliverable(managed::Object* component, const EventFunctor& functor);
    static void BuildAncestorChain(QuarnEngine::GameObject* root,
                                   std::vector<managed::Ref<QuarnEngine::Transform>>& list);
    // The payload as P; null raises NullReferenceException, another type ArgumentException.
    template <typename P>
    static P* RequirePayload(EventDataBase* payload)
    {
        if (payload == nullptr)
            RaiseNullPayload();
        P* typed = dynamic_cast<P*>(payload);
        if (typed == nullptr)
            RaiseWrongPayload(payload, P::StaticClass());
        return typed;
    }
    [[noreturn]] static void RaiseNullPayload();
    [[noreturn]] static void RaiseWrongPayload(EventDataBase* payload, managed::Class* expected);
    // Lists handed out and not yet released (tests of nested sends).
    static int32_t ReceiverListsInUse();
};

// One game object's parent-walk helpers over the scripting API.
struct HierarchyAccess
{
    static managed::Ref<QuarnEngine::Transform> TransformOf(QuarnEngine::GameObject* object);
    static managed::Ref<QuarnEngine::Transform> ParentOf(QuarnEngine::Transform* transform);
    static GameObjectRef GameObjectOf(QuarnEngine::Component* component);
    static bool ActiveInHierarchy(QuarnEngine::GameObject* object);
};

// The listener event of a trigger entry: one EventDataBase argument.
class TriggerListenerEvent : public QuarnEngine::QuarnEventBase
{
    MANAGED_OBJECT(TriggerListenerEvent)
public:
    TriggerListenerEvent();
    void AddListener(const managed::Ref<managed::Delegate>& action);
    managed::Method* FindEventMethod(managed::String* name, managed::Object* target) override;
    managed::Ref<QuarnEngine::EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                       managed::Method* method) override;
    void Invoke(EventDataBase* payload);

    managed::Ref<managed::Array> m_InvokeArray;
};

class TriggerEntry : public managed::Object
{
    MANAGED_OBJECT(TriggerEntry)
public:
    TriggerEntry();
    int32_t eventKind = int32_t(EventKind::PointerClick);
    managed::Ref<TriggerListenerEvent> listeners;
};

class EventTrigger : public UICore::UIComponentBase,
                     public IPointerEnterReceiver,
                     public IPointerExitReceiver,
                     public IPointerDownReceiver,
                     public IPointerUpReceiver,
                     public IPointerClickReceiver,
                     public IDragCandidateReceiver,
                     public IBeginDragReceiver,
                     public IDragReceiver,
                     public IEndDragReceiver,
                     public IDropReceiver,
                     public IScrollReceiver,
                     public ISelectedUpdateReceiver,
                     public ISelectReceiver,
                     public IDeselectReceiver,
                     public IMoveReceiver,
                     public ISubmitReceiver,
                     public ICancelReceiver
{
    MANAGED_OBJECT(EventTrigger)
public:
    typedef managed::List<managed::Ref<TriggerEntry>> EntryList;
    EntryList* GetTriggers();
    void SetTriggers(EntryList* triggers);
    void Run(EventKind kind, EventDataBase* payload);

    void OnPointerEnter(PointerEventInfo* p) override { Run(EventKind::PointerEnter, p); }
    void OnPointerExit(PointerEventInfo* p) override { Run(EventKind::PointerExit, p); }
    void OnPointerDown(PointerEventInfo* p) override { Run(EventKind::PointerDown, p); }
    void OnPointerUp(PointerEventInfo* p) override { Run(EventKind::PointerUp, p); }
    void OnPointerClick(PointerEventInfo* p) override { Run(EventKind::PointerClick, p); }
    void OnDragCandidate(PointerEventInfo* p) override { Run(EventKind::DragCandidate, p); }
    void OnBeginDrag(PointerEventInfo* p) override { Run(EventKind::BeginDrag, p); }
    void OnDrag(PointerEventInfo* p) override { Run(EventKind::Drag, p); }
    void OnEndDrag(PointerEventInfo* p) override { Run(EventKind::EndDrag, p); }
    void OnDrop(PointerEventInfo* p) override { Run(EventKind::Drop, p); }
    void OnScroll(PointerEventInfo* p) override { Run(EventKind::Scroll, p); }
    void OnSelectedUpdate(EventDataBase* p) override { Run(EventKind::SelectedUpdate, p); }
    void OnSelect(EventDataBase* p) override { Run(EventKind::Select, p); }
    void OnDeselect(EventDataBase* p) override { Run(EventKind::Deselect, p); }
    void OnMove(AxisEventInfo* p) override { Run(EventKind::Move, p); }
    void OnSubmit(EventDataBase* p) override { Run(EventKind::Submit, p); }
    void OnCancel(EventDataBase* p) override { Run(EventKind::Cancel, p); }

    managed::Ref<EntryList> m_Triggers;
};

void RegisterEventDispatchClasses(managed::Image& image);
} // namespace UIEvents
