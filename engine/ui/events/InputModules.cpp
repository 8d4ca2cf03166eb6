#include "engine/ui/events/InputModules.h"

#include <cmath>
#include <functional>

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/Raycasters.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace inputmodules_detail
{
using QuarnEngine::Vector2;

managed::Ref<managed::String> Text(const std::string& s)
{
    return managed::String::NewUTF8(s.c_str(), s.size());
}

float SqrLength(const Vector2& v)
{
    return v.x * v.x + v.y * v.y;
}

Vector2 Minus(const Vector2& a, const Vector2& b)
{
    return Vector2(a.x - b.x, a.y - b.y);
}

int32_t OperatingSystemFamily()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.SystemInfo::get_operatingSystemFamily");
    return call();
}

const float kClickWindow = 0.3f;
} // namespace inputmodules_detail

namespace UIEvents
{
namespace imd = inputmodules_detail;
using QuarnEngine::Vector2;

float UnscaledTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_unscaledTime");
    return call();
}

// ---- InputProvider: the engine input, unchanged ----
std::string InputProvider::GetCompositionString()
{
    return TextOf(QuarnEngine::Input::get_compositionString());
}
int32_t InputProvider::GetImeCompositionMode()
{
    return QuarnEngine::Input::get_imeCompositionMode();
}
void InputProvider::SetImeCompositionMode(int32_t mode)
{
    QuarnEngine::Input::set_imeCompositionMode(mode);
}
Vector2 InputProvider::GetCompositionCursorPos()
{
    return QuarnEngine::Input::get_compositionCursorPos();
}
void InputProvider::SetCompositionCursorPos(Vector2 position)
{
    QuarnEngine::Input::set_compositionCursorPos(position);
}
bool InputProvider::IsMousePresent()
{
    return QuarnEngine::Input::get_mousePresent();
}
bool InputProvider::GetMouseButtonDown(int32_t button)
{
    return QuarnEngine::Input::GetMouseButtonDown(button);
}
bool InputProvider::GetMouseButtonUp(int32_t button)
{
    return QuarnEngine::Input::GetMouseButtonUp(button);
}
bool InputProvider::GetMouseButton(int32_t button)
{
    return QuarnEngine::Input::GetMouseButton(button);
}
Vector2 InputProvider::GetMousePosition()
{
    const QuarnEngine::Vector3 p = QuarnEngine::Input::get_mousePosition();
    return Vector2(p.x, p.y);
}
Vector2 InputProvider::GetMouseScrollDelta()
{
    return QuarnEngine::Input::get_mouseScrollDelta();
}
bool InputProvider::IsTouchSupported()
{
    return QuarnEngine::Input::get_touchSupported();
}
int32_t InputProvider::GetTouchCount()
{
    return QuarnEngine::Input::get_touchCount();
}
QuarnEngine::Touch InputProvider::GetTouch(int32_t index)
{
    return QuarnEngine::Input::GetTouch(index);
}
float InputProvider::GetAxisRaw(managed::String* axis)
{
    return QuarnEngine::Input::GetAxisRaw(axis);
}
bool InputProvider::GetButtonDown(managed::String* button)
{
    return QuarnEngine::Input::GetButtonDown(button);
}

// ---- InputModuleBase ----
EventSystem* InputModuleBase::GetOwner() const
{
    return static_cast<EventSystem*>(m_Owner.Get());
}

EventSystem* InputModuleBase::Owner() const
{
    // A module without an event system on its object fails as a null reference, not a crash.
    EventSystem* owner = GetOwner();
    if (owner == nullptr)
        managed::RaiseNullReferenceException("The input module has no event system.");
    return owner;
}

AxisEventInfo* InputModuleBase::GetMovePayload(float x, float y, float deadZone)
{
    if (!m_MovePayload)
        m_MovePayload = managed::New<AxisEventInfo>(GetOwner());
    m_MovePayload->Reset();
    m_MovePayload->m_Vector = Vector2(x, y);
    m_MovePayload->m_Direction = ClassifyMove(x, y, deadZone);
    return m_MovePayload.Get();
}

EventDataBase* InputModuleBase::GetPlainPayload()
{
    if (!m_PlainPayload)
        m_PlainPayload = managed::New<EventDataBase>(GetOwner());
    m_PlainPayload->Reset();
    return m_PlainPayload.Get();
}

bool InputModuleBase::WantsActivation()
{
    return IsActiveAndEnabled();
}

std::string InputModuleBase::Describe()
{
    return GetClass()->name;
}

InputProvider* InputModuleBase::GetInput()
{
    if (IsLive(m_InputOverride.Get()))
        return m_InputOverride.Get();
    if (!m_DefaultInput)
    {
        UICore::PooledList<managed::Ref<QuarnEngine::Component>> components;
        QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(this, components.Get());
        for (int32_t i = 0; i < components->Count(); ++i)
        {
            QuarnEngine::Component* c = components->Get(i).Get();
            // Only a plain provider is the default: a derived one is someone's replacement.
            if (IsLive(c) && c->GetClass() == InputProvider::StaticClass())
            {
                m_DefaultInput = static_cast<InputProvider*>(c);
                break;
            }
        }
        if (!m_DefaultInput)
        {
            GameObjectRef go = HierarchyAccess::GameObjectOf(this);
            m_DefaultInput = QuarnEngine::GameObjectLookups::AddComponent<InputProvider>(go.Get());
        }
        // A provider only forwards to the engine input: when the object cannot take one, the
        // module keeps its own rather than reading through null.
        if (!m_DefaultInput)
            m_DefaultInput = managed::New<InputProvider>();
    }
    return m_DefaultInput.Get();
}

void InputModuleBase::SetInputOverride(InputProvider* provider)
{
    m_InputOverride = provider;
}

void InputModuleBase::OnEnable()
{
    m_Owner = managed::Ref<managed::Object>(QuarnEngine::ComponentLookups::GetComponent<EventSystem>(this).Get());
    Owner()->RefreshModules();
}

bool InputModuleBase::StillProcessing() const
{
    EventSystem* owner = GetOwner();
    return IsLive(owner) && owner->GetActiveModule().Get() == this;
}

void InputModuleBase::OnDisable()
{
    // Held: a handler of the let-go below may destroy the system (and with it this module).
    managed::Ref<EventSystem> owner(GetOwner());
    if (!IsLive(owner.Get()))
        return;
    // A disabled module stops sending: it lets go of its pointers as on any switch.
    if (owner->GetActiveModule().Get() == this)
        owner->SwitchModule(nullptr);
    if (IsLive(owner.Get()))
        owner->RefreshModules();
}

void InputModuleBase::OnDestroy()
{
    // The payloads hold the event system: dropped with the module.
    m_MovePayload = nullptr;
    m_PlainPayload = nullptr;
    m_Owner = nullptr;
    m_HitBuffer.clear();
}

RaycastResult InputModuleBase::FirstValidHit(const RaycastResultList& hits)
{
    for (const RaycastResult& hit : hits)
        if (IsLive(hit.m_GameObject.Get()))
            return hit;
    return RaycastResult();
}

NavDirection InputModuleBase::ClassifyMove(float x, float y, float deadZone)
{
    if (x * x + y * y < deadZone * deadZone)
        return NavDirection::None;
    if (std::fabs(x) > std::fabs(y))
        return x > 0 ? NavDirection::Right : NavDirection::Left;
    return y > 0 ? NavDirection::Up : NavDirection::Down;
}

GameObjectRef InputModuleBase::CommonAncestor(QuarnEngine::GameObject* a, QuarnEngine::GameObject* b)
{
    if (!IsLive(a) || !IsLive(b))
        return GameObjectRef();
    for (managed::Ref<QuarnEngine::Transform> t1 = HierarchyAccess::TransformOf(a); IsLive(t1.Get());
         t1 = HierarchyAccess::ParentOf(t1.Get()))
        for (managed::Ref<QuarnEngine::Transform> t2 = HierarchyAccess::TransformOf(b); IsLive(t2.Get());
             t2 = HierarchyAccess::ParentOf(t2.Get()))
            if (SameObject(t1.Get(), t2.Get()))
                return HierarchyAccess::GameObjectOf(t1.Get());
    return GameObjectRef();
}

void InputModuleBase::UpdateHover(PointerEventInfo* pointer, QuarnEngine::GameObject* newTarget)
{
    const bool newNull = !IsLive(newTarget);
    if (newNull || !IsLive(pointer->hoverTarget.Get()))
    {
        // A copy: an exit receiver may change the pointer's chain.
        std::vector<GameObjectRef> chain = pointer->hoverChain;
        for (const GameObjectRef& o : chain)
            EventDispatch::SendTo(o.Get(), pointer, EventDispatch::GetPointerExitCall());
        pointer->hoverChain.clear();
        if (newNull)
        {
            pointer->hoverTarget = nullptr;
            return;
        }
    }
    if (SameObject(pointer->hoverTarget.Get(), newTarget) && !newNull)
        return;
    GameObjectRef root = CommonAncestor(pointer->hoverTarget.Get(), newTarget);
    if (IsLive(pointer->hoverTarget.Get()))
    {
        managed::Ref<QuarnEngine::Transform> rootTransform =
            IsLive(root.Get()) ? HierarchyAccess::TransformOf(root.Get()) : managed::Ref<QuarnEngine::Transform>();
        // The parent is taken before each send: an exit handler may destroy its own object.
        managed::Ref<QuarnEngine::Transform> next;
        for (managed::Ref<QuarnEngine::Transform> t = HierarchyAccess::TransformOf(pointer->hoverTarget.Get());
             IsLive(t.Get()); t = next)
        {
            if (IsLive(root.Get()) && SameObject(t.Get(), rootTransform.Get()))
                break;
            next = HierarchyAccess::ParentOf(t.Get());
            GameObjectRef go = HierarchyAccess::GameObjectOf(t.Get());
            EventDispatch::SendTo(go.Get(), pointer, EventDispatch::GetPointerExitCall());
            for (size_t i = 0; i < pointer->hoverChain.size(); ++i)
                if (SameObject(pointer->hoverChain[i].Get(), go.Get()))
                {
                    pointer->hoverChain.erase(pointer->hoverChain.begin() + std::ptrdiff_t(i));
                    break;
                }
        }
    }
    pointer->hoverTarget = newTarget;
    // An enter handler that stops the module ends the walk: the objects above it are not entered.
    const bool processing = StillProcessing();
    managed::Ref<QuarnEngine::Transform> next;
    for (managed::Ref<QuarnEngine::Transform> t = HierarchyAccess::TransformOf(newTarget); IsLive(t.Get()); t = next)
    {
        GameObjectRef go = HierarchyAccess::GameObjectOf(t.Get());
        if (SameObject(go.Get(), root.Get()) || (processing && !StillProcessing()))
            break;
        // Taken before the send: an enter handler may destroy its own object.
        next = HierarchyAccess::ParentOf(t.Get());
        EventDispatch::SendTo(go.Get(), pointer, EventDispatch::GetPointerEnterCall());
        pointer->hoverChain.push_back(go);
    }
}

// ---- button states ----
bool MouseButtonStates::AnyWentDown() const
{
    for (const TrackedButton& b : tracked)
        if (b.frame.WentDown())
            return true;
    return false;
}

bool MouseButtonStates::AnyWentUp() const
{
    for (const TrackedButton& b : tracked)
        if (b.frame.WentUp())
            return true;
    return false;
}

TrackedButton& MouseButtonStates::GetButton(PointerButton button)
{
    for (TrackedButton& b : tracked)
        if (b.button == button)
            return b;
    tracked.push_back(TrackedButton());
    tracked.back().button = button;
    return tracked.back();
}

void MouseButtonStates::SetButton(PointerButton button, ButtonFrameChange change, PointerEventInfo* payload)
{
    TrackedButton& b = GetButton(button);
    b.frame.change = change;
    b.frame.payload = payload;
}

// ---- PointerModuleBase ----
PointerEventInfo* PointerModuleBase::GetPointer(int32_t id, bool create, bool& created)
{
    created = false;
    auto it = m_Pointers.find(id);
    if (it != m_Pointers.end())
        return it->second.Get();
    if (!create)
        return nullptr;
    managed::Ref<PointerEventInfo> p = managed::New<PointerEventInfo>(GetOwner());
    p->pointerId = id;
    m_Pointers[id] = p;
    created = true;
    return p.Get();
}

PointerEventInfo* PointerModuleBase::GetPointerIfKnown(int32_t id)
{
    bool created = false;
    return GetPointer(id, false, created);
}

void PointerModuleBase::RemovePointer(PointerEventInfo* payload)
{
    m_Pointers.erase(payload->pointerId);
}

PointerEventInfo* PointerModuleBase::PrepareTouchPointer(const QuarnEngine::Touch& touch, bool& pressed,
                                                         bool& released)
{
    bool created = false;
    managed::Ref<PointerEventInfo> p(GetPointer(touch.m_FingerId, true, created));
    p->Reset();
    pressed = created || touch.m_Phase == int32_t(QuarnEngine::TouchPhase::Began);
    released = touch.m_Phase == int32_t(QuarnEngine::TouchPhase::Canceled) ||
               touch.m_Phase == int32_t(QuarnEngine::TouchPhase::Ended);
    if (created)
        p->position = touch.m_Position;
    p->delta = pressed ? Vector2(0, 0) : imd::Minus(touch.m_Position, p->position);
    p->position = touch.m_Position;
    p->button = PointerButton::Left;
    Owner()->CollectHits(p.Get(), m_HitBuffer);
    p->pointerCurrentRaycast = FirstValidHit(m_HitBuffer);
    m_HitBuffer.clear();
    return p.Get();
}

void PointerModuleBase::CopyPointerState(PointerEventInfo* from, PointerEventInfo* to)
{
    to->position = from->position;
    to->delta = from->delta;
    to->scroll = from->scroll;
    to->pointerCurrentRaycast = from->pointerCurrentRaycast;
    to->hoverTarget = from->hoverTarget;
}

bool PointerModuleBase::CursorLocked()
{
    return QuarnEngine::Cursor::get_lockState() == 1;
}

MouseButtonStates& PointerModuleBase::PrepareMousePointers(int32_t)
{
    bool created = false;
    managed::Ref<PointerEventInfo> left(GetPointer(-1, true, created));
    left->Reset();
    InputProvider* input = GetInput();
    if (created)
        left->position = input->GetMousePosition();
    const Vector2 m = input->GetMousePosition();
    if (CursorLocked())
    {
        left->position = Vector2(-1, -1);
        left->delta = Vector2(0, 0);
    }
    else
    {
        left->delta = imd::Minus(m, left->position);
        left->position = m;
    }
    left->scroll = input->GetMouseScrollDelta();
    left->button = PointerButton::Left;
    Owner()->CollectHits(left.Get(), m_HitBuffer);
    left->pointerCurrentRaycast = FirstValidHit(m_HitBuffer);
    m_HitBuffer.clear();
    managed::Ref<PointerEventInfo> right(GetPointer(-2, true, created));
    CopyPointerState(left.Get(), right.Get());
    right->button = PointerButton::Right;
    managed::Ref<PointerEventInfo> middle(GetPointer(-3, true, created));
    CopyPointerState(left.Get(), middle.Get());
    middle->button = PointerButton::Middle;
    m_MouseButtons.SetButton(PointerButton::Left, ButtonFrameState(0), left.Get());
    m_MouseButtons.SetButton(PointerButton::Right, ButtonFrameState(1), right.Get());
    m_MouseButtons.SetButton(PointerButton::Middle, ButtonFrameState(2), middle.Get());
    return m_MouseButtons;
}

ButtonFrameChange PointerModuleBase::ButtonFrameState(int32_t button)
{
    InputProvider* input = GetInput();
    const bool down = input->GetMouseButtonDown(button);
    const bool up = input->GetMouseButtonUp(button);
    if (down && up)
        return ButtonFrameChange::PressedAndReleased;
    if (down)
        return ButtonFrameChange::Pressed;
    if (up)
        return ButtonFrameChange::Released;
    return ButtonFrameChange::Unchanged;
}

void PointerModuleBase::TrackHover(PointerEventInfo* payload)
{
    GameObjectRef target;
    if (!CursorLocked())
        target = payload->pointerCurrentRaycast.m_GameObject;
    HoverAndSettle(payload, target.Get());
}

bool PointerModuleBase::DragStarted(Vector2 pressPoint, Vector2 point, float distance, bool requireDistance)
{
    if (!requireDistance)
        return true;
    return imd::SqrLength(imd::Minus(pressPoint, point)) >= distance * distance;
}

void PointerModuleBase::TrackDrag(PointerEventInfo* p)
{
    if (!p->HasMoved() || CursorLocked() || !IsLive(p->dragTarget.Get()))
        return;
    if (!p->isDragging)
    {
        if (!DragStarted(p->pressPoint, p->position, float(Owner()->GetDragStartDistance()), p->requireDragDistance))
            return;
        GameObjectRef dragged = p->dragTarget;
        EventDispatch::SendTo(dragged.Get(), p, EventDispatch::GetBeginDragCall());
        p->isDragging = true;
        // The begin handler stopped the module: the pointers were let go before this drag
        // counted as begun, so it is ended here.
        if (!StillProcessing())
        {
            p->isDragging = false;
            p->dragTarget = nullptr;
            EventDispatch::SendTo(dragged.Get(), p, EventDispatch::GetEndDragCall());
            return;
        }
    }
    if (!SameObject(p->pressTarget.Get(), p->dragTarget.Get()))
    {
        // This up ends the press: a handler stopping the module here leaves the drag to end below.
        PointerEventInfo* outer = m_Releasing;
        m_Releasing = p;
        EventDispatch::SendTo(p->pressTarget.Get(), p, EventDispatch::GetPointerUpCall());
        m_Releasing = outer;
        p->clickPending = false;
        p->SetPressTarget(nullptr);
        p->rawPressTarget = nullptr;
        if (!StillProcessing())
            return LetGo(p);
    }
    EventDispatch::SendTo(p->dragTarget.Get(), p, EventDispatch::GetDragCall());
}

bool PointerModuleBase::IsPointerOverObject(int32_t pointerId)
{
    PointerEventInfo* p = GetPointerIfKnown(pointerId);
    return p != nullptr && IsLive(p->hoverTarget.Get());
}

std::string PointerModuleBase::Describe()
{
    std::string out = std::string("pointer module ") + GetClass()->name + "\n";
    for (const auto& entry : m_Pointers)
        if (entry.second)
            out += "pointer " + std::to_string(entry.first) + "\n" + entry.second->Describe() + "\n";
    return out;
}

void PointerModuleBase::OnDestroy()
{
    m_Pointers.clear();
    m_MouseButtons.tracked.clear();
    InputModuleBase::OnDestroy();
}

void PointerModuleBase::ClearAllPointers()
{
    // Held: a handler that destroys the module drops the module's own reference.
    managed::Ref<EventDataBase> plain(GetPlainPayload());
    // A copy: exit receivers may not change the table under the walk.
    std::map<int32_t, managed::Ref<PointerEventInfo>> pointers = m_Pointers;
    m_Pointers.clear();
    for (auto& entry : pointers)
        if (entry.second)
        {
            LetGo(entry.second.Get());
            UpdateHover(entry.second.Get(), nullptr);
        }
    if (EventSystem* owner = GetOwner(); IsLive(owner))
        owner->Select(nullptr, plain.Get());
}

void PointerModuleBase::HoverAndSettle(PointerEventInfo* p, QuarnEngine::GameObject* target)
{
    UpdateHover(p, target);
    if (!StillProcessing())
        UpdateHover(p, nullptr);
}

void PointerModuleBase::LetGo(PointerEventInfo* p)
{
    if (p == m_Releasing)
        return;
    GameObjectRef pressed = p->pressTarget;
    p->clickPending = false;
    p->SetPressTarget(nullptr);
    p->rawPressTarget = nullptr;
    EventDispatch::SendTo(pressed.Get(), p, EventDispatch::GetPointerUpCall());
    GameObjectRef dragged = p->isDragging ? p->dragTarget : GameObjectRef();
    p->isDragging = false;
    p->dragTarget = nullptr;
    EventDispatch::SendTo(dragged.Get(), p, EventDispatch::GetEndDragCall());
}

void PointerModuleBase::DeselectIfElsewhere(QuarnEngine::GameObject* object, EventDataBase* payload)
{
    GameObjectRef selectable = EventDispatch::FindReceiverObject(object, EventDispatch::GetSelectCall());
    if (!SameObject(selectable.Get(), Owner()->GetCurrentSelection().Get()))
        Owner()->Select(nullptr, payload);
}

void PointerModuleBase::BeginPress(PointerEventInfo* p)
{
    p->clickPending = true;
    p->delta = Vector2(0, 0);
    p->isDragging = false;
    p->requireDragDistance = true;
    p->pressPoint = p->position;
    p->pointerPressRaycast = p->pointerCurrentRaycast;
}

void PointerModuleBase::PressSteps(PointerEventInfo* p, QuarnEngine::GameObject* o)
{
    GameObjectRef pressed = EventDispatch::SendUpward(o, p, EventDispatch::GetPointerDownCall());
    if (!StillProcessing())
    {
        // The down handler stopped the module: what heard down hears up, and nothing more.
        EventDispatch::SendTo(pressed.Get(), p, EventDispatch::GetPointerUpCall());
        return;
    }
    if (!IsLive(pressed.Get()))
        pressed = EventDispatch::FindReceiverObject(o, EventDispatch::GetPointerClickCall());
    const float t = UnscaledTime();
    if (SameObject(pressed.Get(), p->previousPressTarget.Get()))
    {
        if (t - p->lastClickTime < imd::kClickWindow)
            ++p->clickCount;
        else
            p->clickCount = 1;
        p->lastClickTime = t;
    }
    else
        p->clickCount = 1;
    p->SetPressTarget(pressed.Get());
    p->rawPressTarget = o;
    p->lastClickTime = t;
    p->dragTarget = EventDispatch::FindReceiverObject(o, EventDispatch::GetDragCall());
    if (IsLive(p->dragTarget.Get()))
        EventDispatch::SendTo(p->dragTarget.Get(), p, EventDispatch::GetDragCandidateCall());
}

void PointerModuleBase::ReleaseSteps(PointerEventInfo* p, QuarnEngine::GameObject* o)
{
    // A handler that stops the module here leaves this release to end its own press and drag.
    PointerEventInfo* outer = m_Releasing;
    m_Releasing = p;
    EventDispatch::SendTo(p->pressTarget.Get(), p, EventDispatch::GetPointerUpCall());
    GameObjectRef clicked = EventDispatch::FindReceiverObject(o, EventDispatch::GetPointerClickCall());
    if (StillProcessing())
    {
        if (SameObject(p->pressTarget.Get(), clicked.Get()) && p->clickPending)
            EventDispatch::SendTo(p->pressTarget.Get(), p, EventDispatch::GetPointerClickCall());
        else if (IsLive(p->dragTarget.Get()) && p->isDragging)
            EventDispatch::SendUpward(o, p, EventDispatch::GetDropCall());
    }
    p->clickPending = false;
    p->SetPressTarget(nullptr);
    p->rawPressTarget = nullptr;
    if (IsLive(p->dragTarget.Get()) && p->isDragging)
        EventDispatch::SendTo(p->dragTarget.Get(), p, EventDispatch::GetEndDragCall());
    p->isDragging = false;
    p->dragTarget = nullptr;
    m_Releasing = outer;
}

void PointerModuleBase::HandleTouchPress(PointerEventInfo* p, bool pressed, bool released)
{
    GameObjectRef o = p->pointerCurrentRaycast.m_GameObject;
    if (pressed)
    {
        BeginPress(p);
        DeselectIfElsewhere(o.Get(), p);
        if (!StillProcessing())
            return;
        if (!SameObject(p->hoverTarget.Get(), o.Get()))
        {
            HoverAndSettle(p, o.Get());
            if (!StillProcessing())
                return;
            p->hoverTarget = o;
        }
        PressSteps(p, o.Get());
        if (!StillProcessing())
            return;
    }
    if (released)
    {
        ReleaseSteps(p, o.Get());
        if (!StillProcessing())
            return;
        // The lifted or cancelled finger's hover ends: every object it entered hears the exit.
        UpdateHover(p, nullptr);
    }
}

bool PointerModuleBase::ProcessTouches()
{
    InputProvider* input = GetInput();
    for (int32_t i = 0; i < input->GetTouchCount(); ++i)
    {
        const QuarnEngine::Touch touch = input->GetTouch(i);
        if (touch.m_Type == int32_t(QuarnEngine::TouchType::Indirect))
            continue;
        if (!StillProcessing())
            return true;
        bool pressed = false;
        bool released = false;
        managed::Ref<PointerEventInfo> p(PrepareTouchPointer(touch, pressed, released));
        HandleTouchPress(p.Get(), pressed, released);
        // A handler stopped the module: the rest of the frame is not sent.
        if (!StillProcessing())
            return true;
        if (!released)
        {
            TrackHover(p.Get());
            if (!StillProcessing())
                return true;
            TrackDrag(p.Get());
            if (!StillProcessing())
                return true;
        }
        else
            RemovePointer(p.Get());
    }
    return input->GetTouchCount() > 0;
}

// ---- StandaloneInputModule ----
// The input manager's default axes for the four roles.
StandaloneInputModule::StandaloneInputModule()
    : m_HorizontalAxisName(imd::Text("Horizontal")), m_VerticalAxisName(imd::Text("Vertical")),
      m_SubmitButtonName(imd::Text("Submit")), m_CancelButtonName(imd::Text("Cancel"))
{
}

void StandaloneInputModule::SetHorizontalAxisName(const std::string& name)
{
    m_HorizontalAxisName = imd::Text(name);
}
void StandaloneInputModule::SetVerticalAxisName(const std::string& name)
{
    m_VerticalAxisName = imd::Text(name);
}
void StandaloneInputModule::SetSubmitButtonName(const std::string& name)
{
    m_SubmitButtonName = imd::Text(name);
}
void StandaloneInputModule::SetCancelButtonName(const std::string& name)
{
    m_CancelButtonName = imd::Text(name);
}

bool StandaloneInputModule::IgnoresInputWithoutFocus()
{
    const int32_t family = imd::OperatingSystemFamily();
    return family == 1 || family == 2 || family == 3;
}

bool StandaloneInputModule::FocusGateCloses()
{
    EventSystem* owner = GetOwner();
    return owner != nullptr && !owner->HasFocus() && IgnoresInputWithoutFocus();
}

void StandaloneInputModule::UpdateInputState()
{
    if (FocusGateCloses())
        return;
    m_PreviousMousePosition = m_MousePosition;
    m_MousePosition = GetInput()->GetMousePosition();
}

bool StandaloneInputModule::IsSupported()
{
    InputProvider* input = GetInput();
    return m_ForceModuleActive || input->IsMousePresent() || input->IsTouchSupported();
}

bool StandaloneInputModule::WantsActivation()
{
    if (!InputModuleBase::WantsActivation())
        return false;
    InputProvider* input = GetInput();
    // Every test is made, as the engine input keeps per-query state.
    bool wants = m_ForceModuleActive;
    wants |= input->GetButtonDown(m_SubmitButtonName.Get());
    wants |= input->GetButtonDown(m_CancelButtonName.Get());
    wants |= !Approximately(input->GetAxisRaw(m_HorizontalAxisName.Get()), 0.0f);
    wants |= !Approximately(input->GetAxisRaw(m_VerticalAxisName.Get()), 0.0f);
    wants |= imd::SqrLength(imd::Minus(m_MousePosition, m_PreviousMousePosition)) > 0.0f;
    wants |= input->GetMouseButtonDown(0);
    wants |= input->GetTouchCount() > 0;
    return wants;
}

void StandaloneInputModule::Activate()
{
    if (FocusGateCloses())
        return;
    m_MousePosition = GetInput()->GetMousePosition();
    m_PreviousMousePosition = m_MousePosition;
    EventSystem* owner = Owner();
    GameObjectRef s = owner->GetCurrentSelection();
    if (!IsLive(s.Get()))
        s = owner->GetInitialSelection();
    owner->Select(s.Get(), GetPlainPayload());
}

void StandaloneInputModule::Deactivate()
{
    ClearAllPointers();
}

void StandaloneInputModule::ProcessFrame()
{
    if (FocusGateCloses())
        return;
    // Each handler may stop the module (or destroy its system): the frame's rest is then not sent.
    bool used = SendSelectedUpdate();
    if (!StillProcessing())
        return;
    if (Owner()->GetNavigationEnabled())
    {
        if (!used)
            used = SendMove();
        if (!used && StillProcessing())
            SendSubmitCancel();
    }
    if (!StillProcessing())
        return;
    if (!ProcessTouches() && GetInput()->IsMousePresent())
        ProcessMouse(0);
}

bool StandaloneInputModule::SendSelectedUpdate()
{
    GameObjectRef selection = Owner()->GetCurrentSelection();
    if (!IsLive(selection.Get()))
        return false;
    managed::Ref<EventDataBase> p(GetPlainPayload());
    EventDispatch::SendTo(selection.Get(), p.Get(), EventDispatch::GetSelectedUpdateCall());
    return p->IsUsed();
}

bool StandaloneInputModule::SendSubmitCancel()
{
    EventSystem* owner = Owner();
    if (!IsLive(owner->GetCurrentSelection().Get()))
        return false;
    managed::Ref<EventDataBase> p(GetPlainPayload());
    managed::Ref<InputProvider> input(GetInput());
    if (input->GetButtonDown(m_SubmitButtonName.Get()))
        EventDispatch::SendTo(owner->GetCurrentSelection().Get(), p.Get(), EventDispatch::GetSubmitCall());
    if (StillProcessing() && input->GetButtonDown(m_CancelButtonName.Get()))
        EventDispatch::SendTo(owner->GetCurrentSelection().Get(), p.Get(), EventDispatch::GetCancelCall());
    return p->IsUsed();
}

Vector2 StandaloneInputModule::ReadMoveVector()
{
    InputProvider* input = GetInput();
    Vector2 m(input->GetAxisRaw(m_HorizontalAxisName.Get()), input->GetAxisRaw(m_VerticalAxisName.Get()));
    if (input->GetButtonDown(m_HorizontalAxisName.Get()))
        m.x = m.x < 0 ? -1.0f : (m.x > 0 ? 1.0f : 0.0f);
    if (input->GetButtonDown(m_VerticalAxisName.Get()))
        m.y = m.y < 0 ? -1.0f : (m.y > 0 ? 1.0f : 0.0f);
    return m;
}

bool StandaloneInputModule::SendMove()
{
    const float t = UnscaledTime();
    const Vector2 m = ReadMoveVector();
    if (Approximately(m.x, 0.0f) && Approximately(m.y, 0.0f))
    {
        m_MoveRepeatCount = 0;
        return false;
    }
    InputProvider* input = GetInput();
    const bool fresh = input->GetButtonDown(m_HorizontalAxisName.Get()) || input->GetButtonDown(m_VerticalAxisName.Get());
    const bool similar = m.x * m_LastMove.x + m.y * m_LastMove.y > 0;
    if (!fresh)
    {
        const bool allowed = (similar && m_MoveRepeatCount == 1) ? t > m_LastMoveTime + m_FirstRepeatDelay
                                                                  : t > m_LastMoveTime + 1.0f / m_MovesPerSecond;
        if (!allowed)
            return false;
    }
    managed::Ref<AxisEventInfo> a(GetMovePayload(m.x, m.y, 0.6f));
    if (a->GetDirection() != NavDirection::None)
    {
        EventDispatch::SendTo(Owner()->GetCurrentSelection().Get(), a.Get(), EventDispatch::GetMoveCall());
        if (!similar)
            m_MoveRepeatCount = 0;
        ++m_MoveRepeatCount;
        m_LastMoveTime = t;
        m_LastMove = m;
    }
    else
        m_MoveRepeatCount = 0;
    return a->IsUsed();
}

void StandaloneInputModule::ProcessMouse(int32_t index)
{
    MouseButtonStates& states = PrepareMousePointers(index);
    // Copies: the frames hold their payloads, and the table may grow while events run.
    ButtonFrame left = states.GetButton(PointerButton::Left).frame;
    ButtonFrame right = states.GetButton(PointerButton::Right).frame;
    ButtonFrame middle = states.GetButton(PointerButton::Middle).frame;
    m_MouseHoverObject = left.payload->pointerCurrentRaycast.m_GameObject;
    // A handler may stop the module: the rest of the frame is then not sent.
    using Step = std::function<void()>;
    const Step steps[] = {[&] { HandleMouseButton(left); },   [&] { TrackHover(left.payload.Get()); },
                          [&] { TrackDrag(left.payload.Get()); }, [&] { HandleMouseButton(right); },
                          [&] { TrackDrag(right.payload.Get()); }, [&] { HandleMouseButton(middle); },
                          [&] { TrackDrag(middle.payload.Get()); }};
    for (const Step& step : steps)
    {
        step();
        if (!StillProcessing())
            return;
    }
    if (!Approximately(imd::SqrLength(left.payload->scroll), 0.0f))
    {
        GameObjectRef r = EventDispatch::FindReceiverObject(left.payload->pointerCurrentRaycast.m_GameObject.Get(),
                                                            EventDispatch::GetScrollCall());
        EventDispatch::SendUpward(r.Get(), left.payload.Get(), EventDispatch::GetScrollCall());
    }
}

void StandaloneInputModule::HandleMouseButton(ButtonFrame& frame)
{
    PointerEventInfo* p = frame.payload.Get();
    GameObjectRef o = p->pointerCurrentRaycast.m_GameObject;
    if (frame.WentDown())
    {
        BeginPress(p);
        DeselectIfElsewhere(o.Get(), p);
        if (!StillProcessing())
            return;
        PressSteps(p, o.Get());
        if (!StillProcessing())
            return;
    }
    if (frame.WentUp())
    {
        ReleaseSteps(p, o.Get());
        if (!StillProcessing())
            return;
        if (!SameObject(o.Get(), p->hoverTarget.Get()))
        {
            UpdateHover(p, nullptr);
            if (!StillProcessing())
                return;
            HoverAndSettle(p, o.Get());
        }
    }
}

// ---- TouchInputModule ----
void TouchInputModule::UpdateInputState()
{
    m_PreviousMousePosition = m_MousePosition;
    m_MousePosition = GetInput()->GetMousePosition();
}

bool TouchInputModule::IsSupported()
{
    return m_ForceModuleActive || GetInput()->IsTouchSupported();
}

bool TouchInputModule::UsesMouseAsTouch()
{
    return !GetInput()->IsTouchSupported();
}

bool TouchInputModule::WantsActivation()
{
    if (!InputModuleBase::WantsActivation())
        return false;
    if (m_ForceModuleActive)
        return true;
    if (UsesMouseAsTouch())
        return GetInput()->GetMouseButtonDown(0) || imd::SqrLength(imd::Minus(m_MousePosition, m_PreviousMousePosition)) > 0;
    return GetInput()->GetTouchCount() > 0;
}

void TouchInputModule::ProcessFrame()
{
    if (UsesMouseAsTouch())
        EmulateTouchWithMouse();
    else
        ProcessTouches();
}

void TouchInputModule::EmulateTouchWithMouse()
{
    MouseButtonStates& states = PrepareMousePointers(0);
    ButtonFrame left = states.GetButton(PointerButton::Left).frame;
    if (left.WentDown())
        left.payload->delta = Vector2(0, 0);
    HandleTouchPress(left.payload.Get(), left.WentDown(), left.WentUp());
    if (!StillProcessing())
        return;
    if (GetInput()->GetMouseButton(0))
    {
        TrackHover(left.payload.Get());
        if (StillProcessing())
            TrackDrag(left.payload.Get());
    }
}

void TouchInputModule::Deactivate()
{
    ClearAllPointers();
}

std::string TouchInputModule::Describe()
{
    std::string out = UsesMouseAsTouch() ? "Touches emulated by the mouse\n" : "Touches\n";
    if (UsesMouseAsTouch())
    {
        if (PointerEventInfo* left = GetPointerIfKnown(-1))
            out += left->Describe();
        return out;
    }
    for (const auto& entry : m_Pointers)
        if (entry.second)
            out += std::to_string(entry.first) + ": " + entry.second->Describe() + "\n";
    return out;
}

void RegisterInputModuleClasses(managed::Image& image)
{
    const char* ns = "QuarnEngine.EventSystems";
    managed::ClassBuilder<InputProvider>(image, ns, "InputProvider").Parent(UICore::UIComponentBase::StaticClass());
    managed::ClassBuilder<InputModuleBase>(image, ns, "InputModuleBase")
        .Parent(UICore::UIComponentBase::StaticClass())
        .Flags(managed::kClassAbstract);
    managed::ClassBuilder<PointerModuleBase>(image, ns, "PointerModuleBase")
        .Parent(InputModuleBase::StaticClass())
        .Flags(managed::kClassAbstract);
    managed::Class* stored = SerializeFieldClass();
    managed::ClassBuilder<StandaloneInputModule> standalone(image, ns, "StandaloneInputModule");
    standalone.Parent(PointerModuleBase::StaticClass());
    struct TextField
    {
        const char* name;
        managed::Ref<managed::String> StandaloneInputModule::*member;
    };
    for (const TextField& f : {TextField{"m_HorizontalAxisName", &StandaloneInputModule::m_HorizontalAxisName},
                               TextField{"m_VerticalAxisName", &StandaloneInputModule::m_VerticalAxisName},
                               TextField{"m_SubmitButtonName", &StandaloneInputModule::m_SubmitButtonName},
                               TextField{"m_CancelButtonName", &StandaloneInputModule::m_CancelButtonName}})
    {
        standalone.Field(f.name, f.member, managed::kFieldPrivate);
        if (stored != nullptr)
            standalone.FieldAttribute(stored);
    }
    standalone.Field("m_MovesPerSecond", &StandaloneInputModule::m_MovesPerSecond, managed::kFieldPrivate);
    if (stored != nullptr)
        standalone.FieldAttribute(stored);
    standalone.Field("m_FirstRepeatDelay", &StandaloneInputModule::m_FirstRepeatDelay, managed::kFieldPrivate);
    if (stored != nullptr)
        standalone.FieldAttribute(stored);
    standalone.Field("m_ForceModuleActive", &StandaloneInputModule::m_ForceModuleActive, managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("m_AllowActivationOnMobileDevice"));
    if (stored != nullptr)
        standalone.FieldAttribute(stored);
    managed::ClassBuilder<TouchInputModule> touch(image, ns, "TouchInputModule");
    touch.Parent(PointerModuleBase::StaticClass());
    touch.Field("m_ForceModuleActive", &TouchInputModule::m_ForceModuleActive, managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("m_AllowActivationOnStandalone"));
    if (stored != nullptr)
        touch.FieldAttribute(stored);
}
} // namespace UIEvents
