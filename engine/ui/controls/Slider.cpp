#include "engine/ui/controls/Slider.h"
#include <cmath>

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/controls/ControlRegistration.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/images/UIImages.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace slider_detail
{
using QuarnEngine::Vector2;

managed::Ref<QuarnEngine::RectTransform> ParentRect(QuarnEngine::Transform* t)
{
    managed::Ref<QuarnEngine::Transform> parent = t->get_parentInternal();
    return managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(parent.Get()));
}

void WriteAnchors(QuarnEngine::RectTransform* rect, const Vector2& min, const Vector2& max)
{
    rect->set_anchorMin(min);
    rect->set_anchorMax(max);
}
} // namespace slider_detail

namespace UIControls
{
Slider::Slider() : m_OnValueChanged(managed::New<SliderChangedEvent>()) {}

void Slider::SetFillRect(QuarnEngine::RectTransform* rect)
{
    if (UICore::PropertySetter::SetReferenceIfChanged(m_FillRect, managed::Ref<QuarnEngine::RectTransform>(rect)))
    {
        RefreshReferences();
        UpdateVisuals();
    }
}

void Slider::SetHandleRect(QuarnEngine::RectTransform* rect)
{
    if (UICore::PropertySetter::SetReferenceIfChanged(m_HandleRect, managed::Ref<QuarnEngine::RectTransform>(rect)))
    {
        RefreshReferences();
        UpdateVisuals();
    }
}

void Slider::SetDirection(int32_t direction)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_Direction, direction))
        UpdateVisuals();
}

void Slider::SetMinValue(float value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_MinValue, value))
    {
        ApplyValue(m_Value, true);
        UpdateVisuals();
    }
}

void Slider::SetMaxValue(float value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_MaxValue, value))
    {
        ApplyValue(m_Value, true);
        UpdateVisuals();
    }
}

void Slider::SetWholeNumbers(bool value)
{
    if (UICore::PropertySetter::SetValueIfChanged(m_WholeNumbers, value))
    {
        ApplyValue(m_Value, true);
        UpdateVisuals();
    }
}

float Slider::GetValue()
{
    return m_WholeNumbers ? ControlHelpers::RoundHalfEven(m_Value) : m_Value;
}

void Slider::SetValue(float value)
{
    ApplyValue(value, true);
}

float Slider::GetNormalizedValue()
{
    if (QuarnEngine::Mathf::Approximately(m_MinValue, m_MaxValue))
        return 0;
    return ControlHelpers::Fraction01((GetValue() - m_MinValue) / (m_MaxValue - m_MinValue));
}

void Slider::SetNormalizedValue(float t)
{
    SetValue(m_MinValue + (m_MaxValue - m_MinValue) * ControlHelpers::Fraction01(t));
}

float Slider::GetStepSize()
{
    return m_WholeNumbers ? 1.0f : (m_MaxValue - m_MinValue) * 0.1f;
}

float Slider::ClampValue(float value)
{
    // A NaN value counts as the range's start (and 0 with a NaN start), so that the stored value,
    // what the listeners hear and the anchors stay numbers.
    float v = QuarnEngine::Mathf::Clamp(std::isnan(value) ? m_MinValue : value, m_MinValue, m_MaxValue);
    if (std::isnan(v))
        v = 0;
    if (m_WholeNumbers)
        v = ControlHelpers::RoundHalfEven(v);
    return v;
}

void Slider::ApplyValue(float value, bool notify)
{
    const float v = ClampValue(value);
    if (v == m_Value)
        return;
    m_Value = v;
    UpdateVisuals();
    if (notify)
    {
        ControlHelpers::AddProfilerMarker("Slider.value", this);
        if (m_OnValueChanged)
            m_OnValueChanged->Invoke(v);
    }
}

void Slider::RefreshReferences()
{
    namespace d = slider_detail;
    if (ControlHelpers::IsAlive(m_FillRect.Get()))
    {
        m_FillTransform = managed::Ref<QuarnEngine::Transform>(m_FillRect.Get());
        m_FillImage = QuarnEngine::ComponentLookups::GetComponent<UICore::Image>(m_FillRect.Get());
        if (ControlHelpers::IsAlive(m_FillTransform->get_parentInternal().Get()))
            m_FillContainerRect = d::ParentRect(m_FillTransform.Get());
    }
    else
    {
        m_FillContainerRect = nullptr;
        m_FillImage = nullptr;
    }
    if (ControlHelpers::IsAlive(m_HandleRect.Get()))
    {
        m_HandleTransform = managed::Ref<QuarnEngine::Transform>(m_HandleRect.Get());
        if (ControlHelpers::IsAlive(m_HandleTransform->get_parentInternal().Get()))
            m_HandleContainerRect = d::ParentRect(m_HandleTransform.Get());
    }
    else
    {
        m_HandleContainerRect = nullptr;
    }
}

void Slider::UpdateVisuals()
{
    namespace d = slider_detail;
    using QuarnEngine::Vector2;
    const int32_t axis = Axis();
    const float normalized = GetNormalizedValue();
    if (ControlHelpers::IsAlive(m_FillContainerRect.Get()) && ControlHelpers::IsAlive(m_FillRect.Get()))
    {
        Vector2 min(0, 0), max(1, 1);
        if (ControlHelpers::IsAlive(m_FillImage.Get()) && m_FillImage->GetDrawMode() == UICore::kImageFilled)
            m_FillImage->SetFillFraction(normalized);
        else if (IsReversed())
            ControlAxis::Set(min, axis, 1 - normalized);
        else
            ControlAxis::Set(max, axis, normalized);
        d::WriteAnchors(m_FillRect.Get(), min, max);
    }
    if (ControlHelpers::IsAlive(m_HandleContainerRect.Get()) && ControlHelpers::IsAlive(m_HandleRect.Get()))
    {
        Vector2 min(0, 0), max(1, 1);
        const float at = IsReversed() ? 1 - normalized : normalized;
        ControlAxis::Set(min, axis, at);
        ControlAxis::Set(max, axis, at);
        d::WriteAnchors(m_HandleRect.Get(), min, max);
    }
}

bool Slider::MayDrag(UIEvents::PointerEventInfo* payload)
{
    return payload != nullptr && IsActive() && CanInteract() && payload->button == UIEvents::PointerButton::Left;
}

void Slider::UpdateDrag(UIEvents::PointerEventInfo* payload, QuarnEngine::Camera* camera)
{
    managed::Ref<QuarnEngine::RectTransform> area =
        m_HandleContainerRect ? m_HandleContainerRect : m_FillContainerRect;
    if (!ControlHelpers::IsAlive(area.Get()))
        return;
    const QuarnEngine::Rect rect = area->get_rect();
    const int32_t axis = Axis();
    const float size = ControlAxis::Get(rect.get_size(), axis);
    if (!(size > 0))
        return;
    QuarnEngine::Vector2 point(0, 0);
    if (!QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(area.Get(), payload->position, camera,
                                                                              point))
        return;
    const QuarnEngine::Vector2 local(point.x - rect.get_position().x - m_DragOffset.x,
                                     point.y - rect.get_position().y - m_DragOffset.y);
    const float t = QuarnEngine::Mathf::Clamp01(ControlAxis::Get(local, axis) / size);
    SetNormalizedValue(IsReversed() ? 1 - t : t);
}

void Slider::OnPointerDown(UIEvents::PointerEventInfo* payload)
{
    if (!MayDrag(payload))
        return;
    Selectable::OnPointerDown(payload);
    m_DragOffset = QuarnEngine::Vector2(0, 0);
    managed::Ref<QuarnEngine::Camera> hover = payload->HoverCamera();
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    if (ControlHelpers::IsAlive(m_HandleContainerRect.Get()) && ControlHelpers::IsAlive(m_HandleRect.Get()) &&
        QuarnEngine::RectTransformUtility::RectangleContainsScreenPoint(m_HandleRect.Get(), payload->position,
                                                                        hover.Get()))
    {
        QuarnEngine::Vector2 local(0, 0);
        if (QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(m_HandleRect.Get(),
                                                                                  payload->position, press.Get(), local))
            m_DragOffset = local;
        return;
    }
    UpdateDrag(payload, press.Get());
}

void Slider::OnDrag(UIEvents::PointerEventInfo* payload)
{
    if (!MayDrag(payload))
        return;
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    UpdateDrag(payload, press.Get());
}

void Slider::OnDragCandidate(UIEvents::PointerEventInfo* payload)
{
    if (payload != nullptr)
        payload->requireDragDistance = false;
}

void Slider::OnMove(UIEvents::AxisEventInfo* payload)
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

managed::Ref<Selectable> Slider::FindLeftNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 0)
        return nullptr;
    return Selectable::FindLeftNeighbour();
}

managed::Ref<Selectable> Slider::FindRightNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 0)
        return nullptr;
    return Selectable::FindRightNeighbour();
}

managed::Ref<Selectable> Slider::FindUpNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 1)
        return nullptr;
    return Selectable::FindUpNeighbour();
}

managed::Ref<Selectable> Slider::FindDownNeighbour()
{
    if (m_Navigation.m_Mode == kNavigationAllAxes && Axis() == 1)
        return nullptr;
    return Selectable::FindDownNeighbour();
}

void Slider::ChangeDirection(int32_t direction, bool includeLayouts)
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

void Slider::OnEnable()
{
    Selectable::OnEnable();
    RefreshReferences();
    ApplyValue(m_Value, false);
    UpdateVisuals();
}

void Slider::OnDisable()
{
    Selectable::OnDisable();
}

void Slider::OnRectTransformDimensionsChange()
{
    Selectable::OnRectTransformDimensionsChange();
    if (IsActive())
        UpdateVisuals();
}

void Slider::OnDidApplyAnimationProperties()
{
    m_Value = ClampValue(m_Value);
    float old = GetNormalizedValue();
    const int32_t axis = Axis();
    if (ControlHelpers::IsAlive(m_FillContainerRect.Get()) && ControlHelpers::IsAlive(m_FillRect.Get()))
    {
        if (ControlHelpers::IsAlive(m_FillImage.Get()) && m_FillImage->GetDrawMode() == UICore::kImageFilled)
            old = m_FillImage->GetFillFraction();
        else
            old = IsReversed() ? 1 - ControlAxis::Get(m_FillRect->get_anchorMin(), axis)
                               : ControlAxis::Get(m_FillRect->get_anchorMax(), axis);
    }
    else if (ControlHelpers::IsAlive(m_HandleContainerRect.Get()) && ControlHelpers::IsAlive(m_HandleRect.Get()))
        old = IsReversed() ? 1 - ControlAxis::Get(m_HandleRect->get_anchorMin(), axis)
                           : ControlAxis::Get(m_HandleRect->get_anchorMin(), axis);
    UpdateVisuals();
    if (old != GetNormalizedValue())
    {
        ControlHelpers::AddProfilerMarker("Slider.value", this);
        if (m_OnValueChanged)
            m_OnValueChanged->Invoke(m_Value);
    }
}

void RegisterSliderClasses(managed::Image& image)
{
    typedef ControlRegistration R;
    managed::ClassBuilder<Slider> slider(image, UICore::kUINamespace, "Slider");
    slider.Parent(Selectable::StaticClass()).AttributeInstance(R::MenuEntry("UI/Slider", 33));
    R::Stored(slider, "m_FillRect", &Slider::m_FillRect, QuarnEngine::RectTransform::StaticClass());
    R::Stored(slider, "m_HandleRect", &Slider::m_HandleRect, QuarnEngine::RectTransform::StaticClass());
    R::Stored(slider, "m_Direction", &Slider::m_Direction, managed::Corlib().int32);
    R::Stored(slider, "m_MinValue", &Slider::m_MinValue, managed::Corlib().single);
    R::Stored(slider, "m_MaxValue", &Slider::m_MaxValue, managed::Corlib().single);
    R::Stored(slider, "m_WholeNumbers", &Slider::m_WholeNumbers, managed::Corlib().boolean);
    R::Stored(slider, "m_Value", &Slider::m_Value, managed::Corlib().single);
    R::Stored(slider, "m_OnValueChanged", &Slider::m_OnValueChanged, SliderChangedEvent::StaticClass());
    slider.Method("GetValue", &Slider::GetValue)
        .Method("SetValue", &Slider::SetValue)
        .Method("GetNormalizedValue", &Slider::GetNormalizedValue)
        .Method("SetNormalizedValue", &Slider::SetNormalizedValue);
}
} // namespace UIControls
