// The event system's, event trigger's and pointer payload's members as internal calls under
// their managed names (how the Lua wrappers reach them without linking the UI library).
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/UIEventsRegistration.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace uieventcalls_detail
{
typedef managed::Object MObj;
using UIEvents::EventDataBase;
using UIEvents::EventSystem;
using UIEvents::EventTrigger;
using UIEvents::PointerEventInfo;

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
QuarnEngine::GameObject* AsGameObject(MObj* o)
{
    return dynamic_cast<QuarnEngine::GameObject*>(o);
}

MObj* Current() { return Local(EventSystem::GetActiveSystem()); }
MObj* GetSelection(MObj* s) { return Local(Self<EventSystem>(s).GetCurrentSelection()); }
void Select(MObj* s, MObj* go) { Self<EventSystem>(s).Select(AsGameObject(go)); }
MObj* GetInitialSelection(MObj* s) { return Local(Self<EventSystem>(s).GetInitialSelection()); }
void SetInitialSelection(MObj* s, MObj* go) { Self<EventSystem>(s).SetInitialSelection(AsGameObject(go)); }
bool GetNavigation(MObj* s) { return Self<EventSystem>(s).GetNavigationEnabled(); }
void SetNavigation(MObj* s, bool v) { Self<EventSystem>(s).SetNavigationEnabled(v); }
int32_t GetDragDistance(MObj* s) { return Self<EventSystem>(s).GetDragStartDistance(); }
void SetDragDistance(MObj* s, int32_t v) { Self<EventSystem>(s).SetDragStartDistance(v); }
bool GetHasFocus(MObj* s) { return Self<EventSystem>(s).HasFocus(); }
bool GetIsSelecting(MObj* s) { return Self<EventSystem>(s).IsSelecting(); }
bool IsPointerOver(MObj* s, int32_t id) { return Self<EventSystem>(s).IsPointerOverObject(id); }

bool IsUsed(MObj* s) { return Self<EventDataBase>(s).IsUsed(); }
void MarkUsed(MObj* s) { Self<EventDataBase>(s).MarkUsed(); }
MObj* HoverTarget(MObj* s) { return Local(Self<PointerEventInfo>(s).hoverTarget); }
MObj* PressTarget(MObj* s) { return Local(Self<PointerEventInfo>(s).pressTarget); }
MObj* RawPressTarget(MObj* s) { return Local(Self<PointerEventInfo>(s).rawPressTarget); }
MObj* DragTarget(MObj* s) { return Local(Self<PointerEventInfo>(s).dragTarget); }
MObj* CurrentHitObject(MObj* s) { return Local(Self<PointerEventInfo>(s).pointerCurrentRaycast.m_GameObject); }
int32_t PointerId(MObj* s) { return Self<PointerEventInfo>(s).pointerId; }
void Position(MObj* s, QuarnEngine::Vector2* out) { *out = Self<PointerEventInfo>(s).position; }
void Delta(MObj* s, QuarnEngine::Vector2* out) { *out = Self<PointerEventInfo>(s).delta; }
void PressPoint(MObj* s, QuarnEngine::Vector2* out) { *out = Self<PointerEventInfo>(s).pressPoint; }
void Scroll(MObj* s, QuarnEngine::Vector2* out) { *out = Self<PointerEventInfo>(s).scroll; }
int32_t ClickCount(MObj* s) { return Self<PointerEventInfo>(s).clickCount; }
bool ClickPending(MObj* s) { return Self<PointerEventInfo>(s).clickPending; }
bool IsDragging(MObj* s) { return Self<PointerEventInfo>(s).isDragging; }
int32_t Button(MObj* s) { return int32_t(Self<PointerEventInfo>(s).button); }

// A listener for one kind: a new entry of that kind (several entries may share a kind). A kind
// outside 0 .. 16 is refused.
void AddListener(MObj* s, int32_t kind, MObj* callback)
{
    EventTrigger& trigger = Self<EventTrigger>(s);
    if (kind < 0 || kind >= int32_t(UIEvents::EventKind::Count))
        managed::RaiseException("System", "ArgumentOutOfRangeException", "The event kind is not one of 0 to 16.");
    managed::Delegate* action = dynamic_cast<managed::Delegate*>(callback);
    if (action == nullptr)
        managed::Raise(managed::NewArgumentNullException("callback"));
    managed::Ref<UIEvents::TriggerEntry> entry = managed::New<UIEvents::TriggerEntry>();
    entry->eventKind = kind;
    entry->listeners->AddListener(managed::Ref<managed::Delegate>(action));
    trigger.GetTriggers()->Add(entry);
}
int32_t EntryCount(MObj* s) { return Self<EventTrigger>(s).GetTriggers()->Count(); }
void ClearEntries(MObj* s) { Self<EventTrigger>(s).GetTriggers()->Clear(); }
} // namespace uieventcalls_detail

namespace UIEvents
{
void RegisterUIEventCalls()
{
    namespace d = uieventcalls_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_current", &d::Current);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_currentSelection", &d::GetSelection);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::Select", &d::Select);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_initialSelection", &d::GetInitialSelection);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::set_initialSelection", &d::SetInitialSelection);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_navigationEnabled", &d::GetNavigation);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::set_navigationEnabled", &d::SetNavigation);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_dragStartDistance", &d::GetDragDistance);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::set_dragStartDistance", &d::SetDragDistance);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_hasFocus", &d::GetHasFocus);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::get_isSelecting", &d::GetIsSelecting);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventSystem::IsPointerOverObject", &d::IsPointerOver);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventDataBase::IsUsed", &d::IsUsed);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventDataBase::MarkUsed", &d::MarkUsed);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_hoverTarget", &d::HoverTarget);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_pressTarget", &d::PressTarget);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_rawPressTarget", &d::RawPressTarget);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_dragTarget", &d::DragTarget);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_currentHitObject", &d::CurrentHitObject);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_pointerId", &d::PointerId);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::INTERNAL_get_position", &d::Position);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::INTERNAL_get_delta", &d::Delta);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::INTERNAL_get_pressPoint", &d::PressPoint);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::INTERNAL_get_scroll", &d::Scroll);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_clickCount", &d::ClickCount);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_clickPending", &d::ClickPending);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_isDragging", &d::IsDragging);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.PointerEventInfo::get_button", &d::Button);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventTrigger::AddListener", &d::AddListener);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventTrigger::get_entryCount", &d::EntryCount);
    RegisterTypedInternalCall("QuarnEngine.EventSystems.EventTrigger::ClearEntries", &d::ClearEntries);
}
} // namespace UIEvents
