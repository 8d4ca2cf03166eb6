#include "engine/ui/controls/Scrollbar.h"

#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "engine/ui/controls/ControlRegistration.h"
#include "engine/ui/core/UICollections.h"
#include "platform/managed/Class.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace scrollbar_detail
{
// While the pointer is held beside the handle: a page step every frame, at the end of the
// frame; ends when the flag is found cleared (release or a drag).
class ClickRepeat : public managed::IEnumerator
{
public:
    ClickRepeat(UIControls::Scrollbar* bar, UIEvents::PointerEventInfo* payload) : m_Bar(bar), m_Payload(payload) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override
    {
        if (m_Done || !m_Bar)
            return false;
        if (!m_Bar->RepeatStep(m_Payload.Get()))
        {
            Finish();
            return false;
        }
        m_Current = managed::New<QuarnEngine::WaitForEndOfFrame>();
        return true;
    }
    managed::Ref<managed::Object> get_Current() override { return m_Current; }
    void Finish()
    {
        m_Done = true;
        managed::Ref<UIControls::Scrollbar> bar = m_Bar;
        m_Bar = nullptr;
        m_Payload = nullptr;
        m_Current = nullptr;
        // Ending here ends the coroutine; the bar lets go of it (which breaks the cycle).
        if (bar && bar->m_RepeatRoutine.Get() == this)
            bar->m_RepeatRoutine = nullptr;
    }

    managed::Ref<UIControls::Scrollbar> m_Bar;
    managed::Ref<UIEvents::PointerEventInfo> m_Payload;
    managed::Ref<managed::Object> m_Current;
    bool m_Done = false;
};
} // namespace scrollbar_detail

namespace UIControls
{
Scrollbar::Scrollbar() : m_OnValueChanged(managed::New<ScrollbarChangedEvent>()) {}

void Scrollbar::SetHandleRect(QuarnEngine::RectTransform* rect)
{
    if (UICore::PropertySetter::SetReferenceIfChanged(m_HandleRect, managed::Ref<QuarnEngine::RectTransform>(rect)))
    {
        RefreshReferences();
        UpdateVisuals();
    }
}

void Scrollbar::SetDirection(int32_t direction)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_Direction, direction))
        UpdateVisuals();
}

float Scrollbar::GetValue()
{
    if (m_NumberOfSteps > 1)
    {
        const float steps = float(m_NumberOfSteps - 1);
        return ControlHelpers::RoundHalfEven(m_Value * steps) / steps;
    }
    return m_Value;
}

void Scrollbar::SetSize(float size)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_Size, ControlHelpers::Fraction01(size)))
        UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int32_t steps)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_NumberOfSteps, steps))
    {
        ApplyValue(m_Value, true);
        UpdateVisuals();
    }
}

float Scrollbar::GetStepSize()
{
    return m_NumberOfSteps > 1 ? 1.0f / float(m_NumberOfSteps - 1) : 0.1f;
}

void Scrollbar::ApplyValue(float value, bool notify)
{
    // The raw stored value is compared with the new snapped one (so a stored value between steps
    // tells its step once more). NaN counts as 0.
    const float old = m_Value;
    m_Value = ControlHelpers::Fraction01(value);
    if (old == GetValue())
        return;
    UpdateVisuals();
    if (notify)
    {
        ControlHelpers::AddProfilerMarker("Scrollbar.value", this);
        if (m_OnValueChanged)
            m_OnValueChanged->Invoke(GetValue());
    }
}

void Scrollbar::RefreshReferences()
{
    m_ContainerRect = nullptr;
    if (!ControlHelpers::IsAlive(m_HandleRect.Get()))
        return;
    managed::Ref<QuarnEngine::Transform> parent = m_HandleRect->get_parentInternal();
    if (ControlHelpers::IsAlive(parent.Get()))
        m_ContainerRect = managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(parent.Get()));
}

void Scrollbar::UpdateVisuals()
{
    if (!ControlHelpers::IsAlive(m_ContainerRect.Get()) || !ControlHelpers::IsAlive(m_HandleRect.Get()))
        return;
    const float movement = GetValue() * (1 - m_Size);
    QuarnEngine::Vector2 min(0, 0), max(1, 1);
    const int32_t axis = Axis();
    if (!IsReversed())
    {
        ControlAxis::Set(min, axis, movement);
        ControlAxis::Set(max, axis, movement + m_Size);
    }
    else
    {
        ControlAxis::Set(min, axis, 1 - movement - m_Size);
        ControlAxis::Set(max, axis, 1 - movement);
    }
    m_HandleRect->set_anchorMin(min);
    m_HandleRect->set_anchorMax(max);
}

bool Scrollbar::MayDrag(UIEvents::PointerEventInfo* payload)
{
    return payload != nullptr && IsActive() && CanInteract() && payload->button == UIEvents::PointerButton::Left;
}

void Scrollbar::OnBeginDrag(UIEvents::PointerEventInfo* payload)
{
    m_RepeatWhilePressed = false;
    if (!MayDrag(payload) || !ControlHelpers::IsAlive(m_ContainerRect.Get()))
        return;
    m_DragOffset = QuarnEngine::Vector2(0, 0);
    managed::Ref<QuarnEngine::Camera> hover = payload->HoverCamera();
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    QuarnEngine::Vector2 local(0, 0);
    if (ControlHelpers::IsAlive(m_HandleRect.Get()) &&
        QuarnEngine::RectTransformUtility::RectangleContainsScreenPoint(m_HandleRect.Get(), payload->position,
                                                                        hover.Get()) &&
        QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(m_HandleRect.Get(), payload->position,
                                                                              press.Get(), local))
    {
        const QuarnEngine::Vector2 centre = m_HandleRect->get_rect().get_center();
        m_DragOffset = QuarnEngine::Vector2(local.x - centre.x, local.y - centre.y);
    }
}

void Scrollbar::OnDrag(UIEvents::PointerEventInfo* payload)
{
    if (!MayDrag(payload) || !ControlHelpers::IsAlive(m_ContainerRect.Get()))
        return;
    UpdateDrag(payload);
}

void Scrollbar::UpdateDrag(UIEvents::PointerEventInfo* payload)
{
    if (payload->button != UIEvents::PointerButton::Left || !ControlHelpers::IsAlive(m_ContainerRect.Get()))
        return;
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    QuarnEngine::Vector2 point(0, 0);
    if (!QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(m_ContainerRect.Get(),
                                                                              payload->position, press.Get(), point))
        return;
    const QuarnEngine::Rect container = m_ContainerRect->get_rect();
    const QuarnEngine::Vector2 c(point.x - m_DragOffset.x - container.get_position().x,
                                 point.y - m_DragOffset.y - container.get_position().y);
    QuarnEngine::Vector2 handleSize(0, 0);
    if (ControlHelpers::IsAlive(m_HandleRect.Get()))
    {
        const QuarnEngine::Vector2 size = m_HandleRect->get_rect().get_size();
        const QuarnEngine::Vector2 delta = m_HandleRect->get_sizeDelta();
        handleSize = QuarnEngine::Vector2(size.x - delta.x, size.y - delta.y);
    }
    const QuarnEngine::Vector2 corner(c.x - handleSize.x * 0.5f, c.y - handleSize.y * 0.5f);
    const float track = (Axis() == 0 ? container.get_width() : container.get_height()) * (1 - m_Size);
    if (track <= 0)
        return;
    switch (m_Direction)
    {
    case kScrollbarRightward: SetValue(corner.x / track); break;
    case kScrollbarLeftward: SetValue(1 - corner.x / track); break;
    case kScrollbarUpward: SetValue(corner.y / track); break;
    case kScrollbarDownward: SetValue(1 - corner.y / track); break;
    default: break;
    }
}

bool Scrollbar::RepeatStep(UIEvents::PointerEventInfo* payload)
{
    if (!m_RepeatWhilePressed || payload == nullptr || IsGone())
        return false;
    managed::Ref<QuarnEngine::Camera> hover = payload->HoverCamera();
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    QuarnEngine::Vector2 local(0, 0);
    if (ControlHelpers::IsAlive(m_HandleRect.Get()) &&
        !QuarnEngine::RectTransformUtility::RectangleContainsScreenPoint(m_HandleRect.Get(), payload->position,
                                                                         hover.Get()) &&
        QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(m_HandleRect.Get(), payload->position,
                                                                              press.Get(), local))
    {
        const float along = ControlAxis::Get(local, Axis());
        SetValue(along < 0 ? GetValue() - m_Size : GetValue() + m_Size);
    }
    return true;
}

void Scrollbar::OnPointerDown(UIEvents::PointerEventInfo* payload)
{
    if (!MayDrag(payload))
        return;
    Selectable::OnPointerDown(payload);
    m_RepeatWhilePressed = true;
    if (m_RepeatRoutine)
    {
        // A press while an older repeat still waits: the older one ends.
        managed::Ref<managed::Object> old = m_RepeatRoutine;
        m_RepeatRoutine = nullptr;
        if (auto* repeat = dynamic_cast<scrollbar_detail::ClickRepeat*>(old.Get()))
            repeat->Finish();
        ControlHelpers::StopCoroutine(this, old.Get());
    }
    managed::Ref<scrollbar_detail::ClickRepeat> routine = managed::New<scrollbar_detail::ClickRepeat>(this, payload);
    m_RepeatRoutine = managed::Ref<managed::Object>(routine.Get());
    ControlHelpers::StartCoroutine(this, routine.Get());
}

void Scrollbar::OnPointerUp(UIEvents::PointerEventInfo* payload)
{
    Selectable::OnPointerUp(payload);
    m_RepeatWhilePressed = false;
}

void Scrollbar::OnDragCandidate(UIEvents::PointerEventInfo* payload)
{
    if (payload != nullptr)
        payload->requireDragDistance = false;
}

void Scrollbar::OnMove(UIEvents::AxisEventInfo* payload)
{
    if (payload == nullptr)
        return;
    if (!IsActive() || !CanInteract())
    {
        Selectable::OnMove(payload);
        return;
    }
    const bool horizontal = Axis() == 0;
    const bool reversed = IsReversed();
    switch (payload->GetDirection())
    {
    case UIEvents::NavDirection::Left:
        if (horizontal && !FindLeftNeighbour())
            SetValue(reversed ? GetValue() + GetStepSize() : GetValue() - GetStepSize());
        else
            Selectable::OnMove(payload);
        break;
    case UIEvents::NavDirection::Right:
        if (horizontal && !FindRightNeighbour())
            SetValue(reversed ? GetValue() - GetStepSize() : GetValue() + GetStepSize());
        else
            Selectable::OnMove(payload);
        break;
    case UIEvents::NavDirection::Up:
        if (!horizontal && !FindUpNeighbour())
            SetValue(reversed ? GetValue() - GetStepSize() : GetValue() + GetStepSize());
        else
            Selectable::OnMove(payload);
        break;
    case UIEvents::NavDirection::Down:
        if (!horizontal && !FindDownNeighbour())
            SetValue(reversed ? GetValue() + GetStepSize() : GetValue() - GetStepSize());
        else
            Selectable::OnMove(payload);
        break;
    default:
        break;
    }
}

managed::Ref<Selectable> Scrollbar::FindLeftNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 0)
        return nullptr;
    return Selectable::FindLeftNeighbour();
}

managed::Ref<Selectable> Scrollbar::FindRightNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 0)
        return nullptr;
    return Selectable::FindRightNeighbour();
}

managed::Ref<Selectable> Scrollbar::FindUpNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 1)
        return nullptr;
    return Selectable::FindUpNeighbour();
}

managed::Ref<Selectable> Scrollbar::FindDownNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 1)
        return nullptr;
    return Selectable::FindDownNeighbour();
}

void Scrollbar::ChangeDirection(int32_t direction, bool includeLayouts)
{
    const int32_t oldAxis = Axis();
    const bool oldReversed = IsReversed();
    SetDirection(direction);
    if (!includeLayouts)
        return;
    QuarnEngine::RectTransform* own = dynamic_cast<QuarnEngine::RectTransform*>(OwnTransform().Get());
    if (Axis() != oldAxis)
        QuarnEngine::RectTransformUtility::SwapAxes(own, true, true);
    if (IsReversed() != oldReversed)
        QuarnEngine::RectTransformUtility::FlipOnAxis(own, Axis(), true, true);
}

void Scrollbar::OnEnable()
{
    Selectable::OnEnable();
    RefreshReferences();
    m_Size = ControlHelpers::Fraction01(m_Size);
    ApplyValue(m_Value, false);
    UpdateVisuals();
}

void Scrollbar::OnDisable()
{
    // The engine stops the behaviour's coroutines: a waiting repeat lets go of this bar.
    m_RepeatWhilePressed = false;
    if (m_RepeatRoutine)
    {
        managed::Ref<managed::Object> old = m_RepeatRoutine;
        if (auto* repeat = dynamic_cast<scrollbar_detail::ClickRepeat*>(old.Get()))
            repeat->Finish();
        m_RepeatRoutine = nullptr;
    }
    Selectable::OnDisable();
}

void Scrollbar::OnRectTransformDimensionsChange()
{
    Selectable::OnRectTransformDimensionsChange();
    if (IsActive())
        UpdateVisuals();
}

void RegisterScrollbarClasses(managed::Image& image)
{
    typedef ControlRegistration R;
    managed::ClassBuilder<Scrollbar> bar(image, UICore::kUINamespace, "Scrollbar");
    bar.Parent(Selectable::StaticClass()).AttributeInstance(R::MenuEntry("UI/Scrollbar", 34));
    R::Stored(bar, "m_HandleRect", &Scrollbar::m_HandleRect, QuarnEngine::RectTransform::StaticClass());
    R::Stored(bar, "m_Direction", &Scrollbar::m_Direction, managed::Corlib().int32);
    R::Stored(bar, "m_Value", &Scrollbar::m_Value, managed::Corlib().single);
    R::Stored(bar, "m_Size", &Scrollbar::m_Size, managed::Corlib().single);
    R::Stored(bar, "m_NumberOfSteps", &Scrollbar::m_NumberOfSteps, managed::Corlib().int32);
    R::Stored(bar, "m_OnValueChanged", &Scrollbar::m_OnValueChanged, ScrollbarChangedEvent::StaticClass());
    bar.Method("GetValue", &Scrollbar::GetValue)
        .Method("SetValue", &Scrollbar::SetValue)
        .Method("GetSize", &Scrollbar::GetSize)
        .Method("SetSize", &Scrollbar::SetSize);
}
} // namespace UIControls
