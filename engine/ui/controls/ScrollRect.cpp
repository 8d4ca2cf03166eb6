#include "engine/ui/controls/ScrollRect.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/controls/ControlRegistration.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Selectable.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/masking/PlacementInputs.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace scrollrect_detail
{
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
typedef managed::Object MObj;

float Along(const Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : v.y;
}
float& AlongRef(Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : v.y;
}
float& AlongRef(Vector2& v, int32_t axis)
{
    return axis == 0 ? v.x : v.y;
}
bool Differs(const Vector2& a, const Vector2& b)
{
    return Vector2::NotEqual(a, b);
}
bool IsZero(const Vector2& v)
{
    return !Differs(v, Vector2(0, 0));
}
QuarnEngine::Bounds BoxOf(QuarnEngine::RectTransform* rect)
{
    const QuarnEngine::Rect r = rect->get_rect();
    const Vector2 c = r.get_center();
    return QuarnEngine::Bounds(Vector3(c.x, c.y, 0), Vector3(r.get_width(), r.get_height(), 0));
}
Vector3 GetLocalPosition(MObj* transform)
{
    static managed::InternalCall<void (*)(MObj*, Vector3*)> call("QuarnEngine.Transform::INTERNAL_get_localPosition");
    Vector3 out(0, 0, 0);
    call(transform, &out);
    return out;
}
void SetLocalPosition(MObj* transform, const Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    call(transform, &v);
}
bool ActiveSelf(MObj* go)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.GameObject::get_activeSelf");
    return call(go);
}
void SetActive(MObj* go, bool value)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.GameObject::SetActive");
    call(go, value);
}
managed::Ref<QuarnEngine::RectTransform> ParentRectOf(QuarnEngine::Transform* t)
{
    if (t == nullptr)
        return nullptr;
    managed::Ref<QuarnEngine::Transform> parent = t->get_parentInternal();
    return managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(parent.Get()));
}
bool Alive(const QuarnEngine::Object* o)
{
    return UIControls::ControlHelpers::IsAlive(o);
}
// The anchored position a rect derives when its local position is written as `local` (what its
// transform-change handler computes), or false where that handler would do anything else first:
// a pending re-anchoring, pending change bits that alter its handling, no message to receive, or
// a value it would find equal to the one it holds and leave.
bool DerivedAnchoredPosition(UI::RectTransform& rect, const Vector3f& local, Vector2f& out)
{
    TransformHierarchy* h = rect.GetHierarchy();
    if (h == nullptr || rect.GetGameObjectPtr() == nullptr || rect.GetResetPositionPending())
        return false;
    const uint32_t node = rect.GetNodeIndex();
    if (h->changeFlags[node] != 0 || !h->WantsChangedMessage(node))
        return false;
    const RectT r = rect.GetRectInParentSpace();
    const Vector2f a = rect.GetAnchoredPosition();
    const Vector2f pivot = rect.GetPivot();
    out = Vector2f(a.x + (local.x - (r.x + r.width * pivot.x)), a.y + (local.y - (r.y + r.height * pivot.y)));
    if (out.x == a.x && out.y == a.y)
        return false;
    return !(RectValuesEqual(a.x, out.x) && RectValuesEqual(a.y, out.y));
}
} // namespace scrollrect_detail

namespace UIControls
{
using QuarnEngine::Bounds;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

ScrollRect::ScrollRect()
    : m_OnPositionChanged(managed::New<ScrollPositionEvent>()),
      m_CornerBuffer(managed::Array::New(managed::ClassOf<Vector3>(), 4))
{
    m_ContentBounds = Bounds(Vector3(0, 0, 0), Vector3(0, 0, 0));
    m_ViewBounds = m_ContentBounds;
    m_LastContentBounds = m_ContentBounds;
    m_LastViewBounds = m_ContentBounds;
}

ScrollRect::~ScrollRect() = default;

// ---------------- settings with effects ----------------
void ScrollRect::SetViewport(QuarnEngine::RectTransform* rect)
{
    m_ViewportRect = rect;
    MarkLayoutAndCacheDirty();
}

void ScrollRect::SetHorizontalBar(Scrollbar* bar)
{
    if (scrollrect_detail::Alive(m_HorizontalBar.Get()))
        RemoveBarListener(m_HorizontalBar.Get(), true);
    m_HorizontalBar = bar;
    if (scrollrect_detail::Alive(bar))
        AddBarListener(bar, true);
    MarkLayoutAndCacheDirty();
}

void ScrollRect::SetVerticalBar(Scrollbar* bar)
{
    if (scrollrect_detail::Alive(m_VerticalBar.Get()))
        RemoveBarListener(m_VerticalBar.Get(), false);
    m_VerticalBar = bar;
    if (scrollrect_detail::Alive(bar))
        AddBarListener(bar, false);
    MarkLayoutAndCacheDirty();
}

void ScrollRect::SetHorizontalBarShow(int32_t mode)
{
    m_HorizontalBarShow = mode;
    MarkLayoutAndCacheDirty();
}

void ScrollRect::SetVerticalBarShow(int32_t mode)
{
    m_VerticalBarShow = mode;
    MarkLayoutAndCacheDirty();
}

void ScrollRect::SetHorizontalBarGap(float gap)
{
    m_HorizontalBarGap = gap;
    MarkLayoutDirty();
}

void ScrollRect::SetVerticalBarGap(float gap)
{
    m_VerticalBarGap = gap;
    MarkLayoutDirty();
}

void ScrollRect::AddBarListener(Scrollbar* bar, bool horizontal)
{
    managed::Method* method =
        managed::FindMethod(StaticClass(), horizontal ? "OnHorizontalBarValue" : "OnVerticalBarValue", 1);
    if (method == nullptr || !bar->GetOnValueChanged())
        return;
    // Never twice: an earlier listener of the same target and operation goes first.
    bar->GetOnValueChanged()->RemoveListener(this, method);
    bar->GetOnValueChanged()->AddMethodListener(this, method);
}

void ScrollRect::RemoveBarListener(Scrollbar* bar, bool horizontal)
{
    managed::Method* method =
        managed::FindMethod(StaticClass(), horizontal ? "OnHorizontalBarValue" : "OnVerticalBarValue", 1);
    if (method == nullptr || bar == nullptr || !bar->GetOnValueChanged())
        return;
    bar->GetOnValueChanged()->RemoveListener(this, method);
}

// ---------------- geometry ----------------
managed::Ref<QuarnEngine::RectTransform> ScrollRect::GetViewRect()
{
    if (scrollrect_detail::Alive(m_ViewRectCache.Get()))
        return m_ViewRectCache;
    if (scrollrect_detail::Alive(m_ViewportRect.Get()))
        m_ViewRectCache = m_ViewportRect;
    else
    {
        managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(this);
        QuarnEngine::RectTransform* rect = dynamic_cast<QuarnEngine::RectTransform*>(own.Get());
        if (rect == nullptr)
            managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
        m_ViewRectCache = rect;
    }
    return m_ViewRectCache;
}

managed::Ref<QuarnEngine::RectTransform> ScrollRect::GetOwnRect()
{
    if (!scrollrect_detail::Alive(m_OwnRect.Get()))
        m_OwnRect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    return m_OwnRect;
}

managed::Ref<QuarnEngine::Transform> ScrollRect::GetTransform()
{
    return QuarnEngine::ComponentAccess::GetTransform(this);
}

bool ScrollRect::IsActive()
{
    return UIComponentBase::IsActive() && scrollrect_detail::Alive(m_ContentRect.Get());
}

Bounds ScrollRect::BoundsFromCorners(const Vector3* corners, const QuarnEngine::Matrix4x4& worldToView)
{
    const float big = 3.4028235e38f;
    Vector3 min(big, big, big);
    Vector3 max(-big, -big, -big);
    for (int i = 0; i < 4; ++i)
    {
        const Vector3 p = worldToView.MultiplyPoint3x4(corners[i]);
        min = Vector3::Min(p, min);
        max = Vector3::Max(p, max);
    }
    Bounds box(min, Vector3(0, 0, 0));
    box.Encapsulate(max);
    return box;
}

Bounds ScrollRect::GetContentBounds()
{
    if (!scrollrect_detail::Alive(m_ContentRect.Get()))
        return Bounds(Vector3(0, 0, 0), Vector3(0, 0, 0));
    m_ContentRect->GetWorldCorners(m_CornerBuffer.Get());
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    const QuarnEngine::Matrix4x4 toView = view->get_worldToLocalMatrix();
    return BoundsFromCorners(m_CornerBuffer->Data<Vector3>(), toView);
}

void ScrollRect::FitBoundsToView(const Bounds& view, const Vector2& pivot, Vector3& size, Vector3& centre)
{
    const Vector3 viewSize = view.get_size();
    const float pivots[2] = {pivot.x, pivot.y};
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        const float excess = scrollrect_detail::Along(viewSize, axis) - scrollrect_detail::Along(size, axis);
        if (excess > 0)
        {
            scrollrect_detail::AlongRef(centre, axis) -= excess * (pivots[axis] - 0.5f);
            scrollrect_detail::AlongRef(size, axis) = scrollrect_detail::Along(viewSize, axis);
        }
    }
}

bool ScrollRect::ReadMeasureInputs(QuarnEngine::RectTransform* view, std::vector<uint32_t>& out)
{
    out.clear();
    return UICore::PlacementInputs::Append(m_ContentRect.Get(), out) && UICore::PlacementInputs::Append(view, out);
}

void ScrollRect::RecomputeBounds()
{
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    const bool alive = scrollrect_detail::Alive(m_ContentRect.Get());
    const bool keyed = alive && ReadMeasureInputs(view.Get(), m_InputsScratch);
    if (keyed && m_MeasureKnown && m_InputsScratch == m_MeasuredInputs)
        return;
    ++m_BoundsMeasures;
    m_ViewBounds = scrollrect_detail::BoxOf(view.Get());
    m_ContentBounds = GetContentBounds();
    m_MeasureKnown = keyed;
    if (keyed)
        m_MeasuredInputs.swap(m_InputsScratch);
    if (!alive)
        return;
    Vector3 size = m_ContentBounds.get_size();
    Vector3 centre = m_ContentBounds.get_center();
    FitBoundsToView(m_ViewBounds, m_ContentRect->get_pivot(), size, centre);
    m_ContentBounds.set_size(size);
    m_ContentBounds.set_center(centre);
}

void ScrollRect::RefreshBoxesUnfitted()
{
    // These boxes are not what a measure leaves.
    m_MeasureKnown = false;
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    m_ViewBounds = scrollrect_detail::BoxOf(view.Get());
    m_ContentBounds = GetContentBounds();
}

Vector2 ScrollRect::ComputeOffset(const Vector2& move)
{
    return ComputeOffsetFor(m_ViewBounds, m_ContentBounds, m_ScrollHorizontally, m_ScrollVertically, m_BoundsMode,
                            move);
}

Vector2 ScrollRect::ComputeOffsetFor(const Bounds& view, const Bounds& content, bool horizontal, bool vertical,
                                     int32_t mode, const Vector2& move)
{
    Vector2 result(0, 0);
    if (mode == kScrollFree)
        return result;
    const Vector3 cmin = content.get_min(), cmax = content.get_max();
    const Vector3 vmin = view.get_min(), vmax = view.get_max();
    Vector2 min(cmin.x, cmin.y), max(cmax.x, cmax.y);
    if (horizontal)
    {
        min.x += move.x;
        max.x += move.x;
        if (min.x > vmin.x)
            result.x = vmin.x - min.x;
        else if (max.x < vmax.x)
            result.x = vmax.x - max.x;
    }
    if (vertical)
    {
        min.y += move.y;
        max.y += move.y;
        if (max.y < vmax.y)
            result.y = vmax.y - max.y;
        else if (min.y > vmin.y)
            result.y = vmin.y - min.y;
    }
    return result;
}

float ScrollRect::RubberBandDelta(float overshoot, float viewSize)
{
    const float sign = overshoot >= 0 ? 1.0f : -1.0f;
    return (1 - 1 / (std::fabs(overshoot) * 0.55f / viewSize + 1)) * viewSize * sign;
}

void ScrollRect::SetContentPosition(Vector2 position)
{
    const Vector2 current = m_ContentRect->get_anchoredPosition();
    if (!m_ScrollHorizontally)
        position.x = current.x;
    if (!m_ScrollVertically)
        position.y = current.y;
    if (!scrollrect_detail::Differs(position, current))
        return;
    m_ContentRect->set_anchoredPosition(position);
    RecomputeBounds();
}

void ScrollRect::RememberState()
{
    m_LastContentPos =
        scrollrect_detail::Alive(m_ContentRect.Get()) ? m_ContentRect->get_anchoredPosition() : Vector2(0, 0);
    m_LastViewBounds = m_ViewBounds;
    m_LastContentBounds = m_ContentBounds;
}

void ScrollRect::EnsureLayoutSettled()
{
    if (m_LayoutSettled || UICore::CanvasRebuildRegistry::IsLayoutPassRunning())
        return;
    managed::Method* update = managed::FindMethod(QuarnEngine::Canvas::StaticClass(), "UpdateCanvasesNow", 0);
    if (update == nullptr)
        return;
    managed::Ref<managed::Exception> failure;
    update->Invoke(nullptr, nullptr, failure);
    if (failure)
        managed::Raise(failure);
}

// ---------------- normalized position ----------------
float ScrollRect::NormalizedFromBounds(int32_t axis) const
{
    namespace d = scrollrect_detail;
    const float cs = d::Along(m_ContentBounds.get_size(), axis), vs = d::Along(m_ViewBounds.get_size(), axis);
    const float viewMin = d::Along(m_ViewBounds.get_min(), axis);
    const float contentMin = d::Along(m_ContentBounds.get_min(), axis);
    if (cs <= vs)
        return viewMin > contentMin ? 1.0f : 0.0f;
    return (viewMin - contentMin) / (cs - vs);
}

float ScrollRect::GetNormalizedX()
{
    RecomputeBounds();
    return NormalizedFromBounds(0);
}

float ScrollRect::GetNormalizedY()
{
    RecomputeBounds();
    return NormalizedFromBounds(1);
}

Vector2 ScrollRect::GetNormalizedPosition()
{
    // Both axes from one measure: measuring reads the rects and changes nothing, so a second one
    // in between would find the same bounds.
    RecomputeBounds();
    return Vector2(NormalizedFromBounds(0), NormalizedFromBounds(1));
}

void ScrollRect::SetNormalizedPosition(const Vector2& v)
{
    // An override of the per-axis setter may change anything between the axes: it gets both calls.
    if (typeid(*this) != typeid(ScrollRect))
    {
        SetNormalizedOnAxis(v.x, 0);
        SetNormalizedOnAxis(v.y, 1);
        return;
    }
    // The x step ends on a measure of the rects as they are (before its move or after it) and
    // nothing runs until the y step, so the y step starts from that measure instead of taking it
    // again.
    MoveNormalizedOnAxis(v.x, 0, false);
    MoveNormalizedOnAxis(v.y, 1, true);
}

void ScrollRect::SetNormalizedOnAxis(float value, int32_t axis)
{
    MoveNormalizedOnAxis(value, axis, false);
}

void ScrollRect::SetVelocity(const Vector2& v)
{
    m_Velocity = Vector2(std::isfinite(v.x) ? v.x : 0.0f, std::isfinite(v.y) ? v.y : 0.0f);
}

void ScrollRect::MoveNormalizedOnAxis(float value, int32_t axis, bool measured)
{
    namespace d = scrollrect_detail;
    // A NaN or infinite place (a script's 0/0 of an empty list) is no place to scroll to.
    if (!std::isfinite(value))
        return;
    // A layout pass run now may move the rects after the last measure.
    if (!m_LayoutSettled && !UICore::CanvasRebuildRegistry::IsLayoutPassRunning())
        measured = false;
    EnsureLayoutSettled();
    if (!measured)
        RecomputeBounds();
    if (!m_ContentRect)
        managed::ThrowNullReference();
    const float hidden = d::Along(m_ContentBounds.get_size(), axis) - d::Along(m_ViewBounds.get_size(), axis);
    const float targetMin = d::Along(m_ViewBounds.get_min(), axis) - value * hidden;
    Vector3 local = d::GetLocalPosition(m_ContentRect.Get());
    const float newLocal = d::Along(local, axis) + targetMin - d::Along(m_ContentBounds.get_min(), axis);
    if (std::fabs(d::Along(local, axis) - newLocal) > 0.01f)
    {
        d::AlongRef(local, axis) = newLocal;
        MoveContentTo(m_ContentRect.Get(), local);
        d::AlongRef(m_Velocity, axis) = 0;
        RecomputeBounds();
    }
}

void ScrollRect::MoveContentTo(QuarnEngine::RectTransform* content, const Vector3& local)
{
    namespace d = scrollrect_detail;
    // Writing the local position tells the content's subtree of a plain move: the content derives
    // its anchored position from it, and every rect below derives its own again, which cannot
    // change. Writing the anchored position the content would derive ends in the same values and
    // tells the subtree of a layout move, which the rects below skip. The rest takes the plain way.
    QuarnEngine::Object* object = content;
    UI::RectTransform* native =
        dynamic_cast<UI::RectTransform*>(static_cast<::Object*>(QuarnEngine::ObjectIdentity::GetCachedPtr(object)));
    const Vector3f target(local.x, local.y, local.z);
    Vector2f anchored;
    if (native != nullptr && native->GetLocalPosition() != target &&
        d::DerivedAnchoredPosition(*native, target, anchored))
    {
        native->SetAnchoredPosition(anchored);
        return;
    }
    d::SetLocalPosition(content, local);
}

// ---------------- input ----------------
void ScrollRect::OnDragCandidate(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left)
        return;
    m_Velocity = Vector2(0, 0);
}

void ScrollRect::OnBeginDrag(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left || !IsActive())
        return;
    RecomputeBounds();
    m_DragStartCursor = Vector2(0, 0);
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    Vector2 cursor(0, 0);
    // The result is ignored: a point off the view's plane leaves the start at zero.
    if (QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(view.Get(), payload->position,
                                                                              press.Get(), cursor))
        m_DragStartCursor = cursor;
    m_DragStartContentPos = m_ContentRect->get_anchoredPosition();
    m_IsDragging = true;
}

void ScrollRect::OnDrag(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left || !IsActive())
        return;
    managed::Ref<QuarnEngine::Camera> press = payload->PressCamera();
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    Vector2 cursor(0, 0);
    if (!QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(view.Get(), payload->position,
                                                                              press.Get(), cursor))
        return;
    RecomputeBounds();
    Vector2 position(m_DragStartContentPos.x + (cursor.x - m_DragStartCursor.x),
                     m_DragStartContentPos.y + (cursor.y - m_DragStartCursor.y));
    const Vector2 anchored = m_ContentRect->get_anchoredPosition();
    const Vector2 offset = ComputeOffset(Vector2(position.x - anchored.x, position.y - anchored.y));
    position = Vector2(position.x + offset.x, position.y + offset.y);
    if (m_BoundsMode == kScrollElastic)
    {
        const Vector3 viewSize = m_ViewBounds.get_size();
        if (offset.x != 0)
            position.x -= RubberBandDelta(offset.x, viewSize.x);
        if (offset.y != 0)
            position.y -= RubberBandDelta(offset.y, viewSize.y);
    }
    SetContentPosition(position);
}

void ScrollRect::OnEndDrag(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || payload->button != UIEvents::PointerButton::Left)
        return;
    m_IsDragging = false;
}

void ScrollRect::OnScroll(UIEvents::PointerEventInfo* payload)
{
    if (payload == nullptr || !IsActive())
        return;
    EnsureLayoutSettled();
    RecomputeBounds();
    Vector2 d(payload->scroll.x, -payload->scroll.y);
    if (m_ScrollVertically && !m_ScrollHorizontally)
    {
        if (std::fabs(d.x) > std::fabs(d.y))
            d.y = d.x;
        d.x = 0;
    }
    if (m_ScrollHorizontally && !m_ScrollVertically)
    {
        if (std::fabs(d.y) > std::fabs(d.x))
            d.x = d.y;
        d.y = 0;
    }
    const Vector2 anchored = m_ContentRect->get_anchoredPosition();
    Vector2 position(anchored.x + d.x * m_WheelSensitivity, anchored.y + d.y * m_WheelSensitivity);
    if (m_BoundsMode == kScrollClamped)
    {
        const Vector2 offset = ComputeOffset(Vector2(position.x - anchored.x, position.y - anchored.y));
        position = Vector2(position.x + offset.x, position.y + offset.y);
    }
    SetContentPosition(position);
    RecomputeBounds();
}

// ---------------- motion ----------------
void ScrollRect::LateUpdate()
{
    namespace d = scrollrect_detail;
    if (!d::Alive(m_ContentRect.Get()))
        return;
    EnsureLayoutSettled();
    UpdateBarVisibility();
    RecomputeBounds();
    const float dt = ControlHelpers::UnscaledDeltaTime();
    Vector2 offset = ComputeOffset(Vector2(0, 0));
    if (!m_IsDragging && (!d::IsZero(offset) || !d::IsZero(m_Velocity)))
    {
        const Vector2 anchored = m_ContentRect->get_anchoredPosition();
        Vector2 position = anchored;
        for (int32_t axis = 0; axis < 2; ++axis)
        {
            float& velocity = d::AlongRef(m_Velocity, axis);
            const float off = axis == 0 ? offset.x : offset.y;
            if (m_BoundsMode == kScrollElastic && off != 0)
            {
                float speed = velocity;
                const float current = axis == 0 ? anchored.x : anchored.y;
                d::AlongRef(position, axis) = QuarnEngine::Mathf::SmoothDamp(
                    current, current + off, speed, m_SpringTime, std::numeric_limits<float>::infinity(), dt);
                if (std::fabs(speed) < 1)
                    speed = 0;
                velocity = speed;
            }
            else if (m_KeepMomentum)
            {
                velocity *= std::pow(m_MomentumDecay, dt);
                if (std::fabs(velocity) < 1)
                    velocity = 0;
                d::AlongRef(position, axis) += velocity * dt;
            }
            else
                velocity = 0;
        }
        if (!d::IsZero(m_Velocity))
        {
            if (m_BoundsMode == kScrollClamped)
            {
                offset = ComputeOffset(Vector2(position.x - anchored.x, position.y - anchored.y));
                position = Vector2(position.x + offset.x, position.y + offset.y);
            }
            SetContentPosition(position);
        }
    }
    // A frame of no time measures no speed (dividing by it would fling the content away on
    // release): the estimate waits for a frame with time in it.
    if (m_IsDragging && m_KeepMomentum && dt > 0)
    {
        const Vector2 anchored = m_ContentRect->get_anchoredPosition();
        const Vector3 measured((anchored.x - m_LastContentPos.x) / dt, (anchored.y - m_LastContentPos.y) / dt, 0);
        const Vector3 blended =
            Vector3::Lerp(Vector3(m_Velocity.x, m_Velocity.y, 0), measured, QuarnEngine::Mathf::Clamp01(dt * 10));
        m_Velocity = Vector2(blended.x, blended.y);
    }
    if (Bounds::NotEqual(m_ViewBounds, m_LastViewBounds) || Bounds::NotEqual(m_ContentBounds, m_LastContentBounds) ||
        d::Differs(m_ContentRect->get_anchoredPosition(), m_LastContentPos))
    {
        SyncScrollbars(offset);
        ControlHelpers::AddProfilerMarker("ScrollRect.value", this);
        if (m_OnPositionChanged)
            m_OnPositionChanged->Invoke(GetNormalizedPosition());
        RememberState();
    }
}

// ---------------- scrollbars ----------------
void ScrollRect::MarkLayoutDirty()
{
    if (!IsActive())
        return;
    managed::Ref<QuarnEngine::RectTransform> own = GetOwnRect();
    UICore::LayoutRebuildTask::MarkForRebuild(own.Get());
}

void ScrollRect::MarkLayoutAndCacheDirty()
{
    if (!IsActive())
        return;
    UICore::CanvasRebuildRegistry::RegisterForLayout(this);
    managed::Ref<QuarnEngine::RectTransform> own = GetOwnRect();
    UICore::LayoutRebuildTask::MarkForRebuild(own.Get());
}

void ScrollRect::OnRectTransformDimensionsChange()
{
    MarkLayoutDirty();
}

bool ScrollRect::NeedsHorizontalScroll()
{
    return m_ContentBounds.get_size().x > m_ViewBounds.get_size().x + 0.01f;
}

bool ScrollRect::NeedsVerticalScroll()
{
    return m_ContentBounds.get_size().y > m_ViewBounds.get_size().y + 0.01f;
}

void ScrollRect::UpdateBarVisibility()
{
    ApplyBarVisibility(NeedsVerticalScroll(), m_ScrollVertically, m_VerticalBarShow, m_VerticalBar.Get());
    ApplyBarVisibility(NeedsHorizontalScroll(), m_ScrollHorizontally, m_HorizontalBarShow, m_HorizontalBar.Get());
}

void ScrollRect::ApplyBarVisibility(bool needed, bool axisOn, int32_t mode, Scrollbar* bar)
{
    if (!scrollrect_detail::Alive(bar))
        return;
    const bool wanted = mode == kScrollbarAlways ? axisOn : needed;
    managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(bar);
    if (!go)
        return;
    if (scrollrect_detail::ActiveSelf(go.Get()) != wanted)
        scrollrect_detail::SetActive(go.Get(), wanted);
}

void ScrollRect::SyncScrollbars(const Vector2& offset)
{
    if (scrollrect_detail::Alive(m_HorizontalBar.Get()))
    {
        const float content = m_ContentBounds.get_size().x;
        const float size = content > 0
                               ? QuarnEngine::Mathf::Clamp01((m_ViewBounds.get_size().x - std::fabs(offset.x)) / content)
                               : 1.0f;
        m_HorizontalBar->SetSize(size);
        m_HorizontalBar->ApplyValue(GetNormalizedX(), true);
    }
    if (scrollrect_detail::Alive(m_VerticalBar.Get()))
    {
        const float content = m_ContentBounds.get_size().y;
        const float size = content > 0
                               ? QuarnEngine::Mathf::Clamp01((m_ViewBounds.get_size().y - std::fabs(offset.y)) / content)
                               : 1.0f;
        m_VerticalBar->SetSize(size);
        m_VerticalBar->ApplyValue(GetNormalizedY(), true);
    }
}

void ScrollRect::RefreshCachedLayoutData()
{
    namespace d = scrollrect_detail;
    managed::Ref<QuarnEngine::Transform> t = QuarnEngine::ComponentAccess::GetTransform(this);
    m_HorizontalBarRect = nullptr;
    m_VerticalBarRect = nullptr;
    if (d::Alive(m_HorizontalBar.Get()))
        m_HorizontalBarRect = managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(
            QuarnEngine::ComponentAccess::GetTransform(m_HorizontalBar.Get()).Get()));
    if (d::Alive(m_VerticalBar.Get()))
        m_VerticalBarRect = managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(
            QuarnEngine::ComponentAccess::GetTransform(m_VerticalBar.Get()).Get()));
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    const bool viewIsChild = UIEvents::SameObject(view->get_parentInternal().Get(), t.Get());
    const bool hOk = !d::Alive(m_HorizontalBarRect.Get()) ||
                     UIEvents::SameObject(m_HorizontalBarRect->get_parentInternal().Get(), t.Get());
    const bool vOk = !d::Alive(m_VerticalBarRect.Get()) ||
                     UIEvents::SameObject(m_VerticalBarRect->get_parentInternal().Get(), t.Get());
    const bool arranged = viewIsChild && hOk && vOk;
    m_HorizontalBarResizesView = arranged && d::Alive(m_HorizontalBarRect.Get()) &&
                                 m_HorizontalBarShow == kScrollbarWhenScrollableResizeView;
    m_VerticalBarResizesView =
        arranged && d::Alive(m_VerticalBarRect.Get()) && m_VerticalBarShow == kScrollbarWhenScrollableResizeView;
    m_HorizontalBarHeight = d::Alive(m_HorizontalBarRect.Get()) ? m_HorizontalBarRect->get_rect().get_height() : 0;
    m_VerticalBarWidth = d::Alive(m_VerticalBarRect.Get()) ? m_VerticalBarRect->get_rect().get_width() : 0;
}

void ScrollRect::DriveWidth()
{
    namespace d = scrollrect_detail;
    managed::Ref<QuarnEngine::RectTransform> view = GetViewRect();
    if (m_HorizontalBarResizesView || m_VerticalBarResizesView)
    {
        view->set_anchorMin(Vector2(0, 0));
        view->set_anchorMax(Vector2(1, 1));
        view->set_sizeDelta(Vector2(0, 0));
        view->set_anchoredPosition(Vector2(0, 0));
        if (d::Alive(m_ContentRect.Get()))
            UICore::LayoutRebuildTask::RebuildNow(m_ContentRect.Get());
        RefreshBoxesUnfitted();
    }
    if (m_VerticalBarResizesView && NeedsVerticalScroll())
    {
        view->set_sizeDelta(Vector2(-(m_VerticalBarWidth + m_VerticalBarGap), view->get_sizeDelta().y));
        if (d::Alive(m_ContentRect.Get()))
            UICore::LayoutRebuildTask::RebuildNow(m_ContentRect.Get());
        RefreshBoxesUnfitted();
    }
    if (m_HorizontalBarResizesView && NeedsHorizontalScroll())
    {
        view->set_sizeDelta(Vector2(view->get_sizeDelta().x, -(m_HorizontalBarHeight + m_HorizontalBarGap)));
        RefreshBoxesUnfitted();
    }
    if (m_VerticalBarResizesView && NeedsVerticalScroll())
    {
        const Vector2 delta = view->get_sizeDelta();
        if (delta.x == 0 && delta.y < 0)
            view->set_sizeDelta(Vector2(-(m_VerticalBarWidth + m_VerticalBarGap), delta.y));
    }
}

void ScrollRect::DriveHeight()
{
    LayoutBars();
    RefreshBoxesUnfitted();
}

void ScrollRect::LayoutBars()
{
    namespace d = scrollrect_detail;
    if (m_VerticalBarResizesView && d::Alive(m_HorizontalBar.Get()) && d::Alive(m_HorizontalBarRect.Get()))
    {
        QuarnEngine::RectTransform* r = m_HorizontalBarRect.Get();
        Vector2 amin = r->get_anchorMin(), amax = r->get_anchorMax();
        Vector2 pos = r->get_anchoredPosition(), delta = r->get_sizeDelta();
        amin.x = 0;
        amax.x = 1;
        pos.x = 0;
        delta.x = NeedsVerticalScroll() ? -(m_VerticalBarWidth + m_VerticalBarGap) : 0;
        r->set_anchorMin(amin);
        r->set_anchorMax(amax);
        r->set_anchoredPosition(pos);
        r->set_sizeDelta(delta);
    }
    if (m_HorizontalBarResizesView && d::Alive(m_VerticalBar.Get()) && d::Alive(m_VerticalBarRect.Get()))
    {
        QuarnEngine::RectTransform* r = m_VerticalBarRect.Get();
        Vector2 amin = r->get_anchorMin(), amax = r->get_anchorMax();
        Vector2 pos = r->get_anchoredPosition(), delta = r->get_sizeDelta();
        amin.y = 0;
        amax.y = 1;
        pos.y = 0;
        delta.y = NeedsHorizontalScroll() ? -(m_HorizontalBarHeight + m_HorizontalBarGap) : 0;
        r->set_anchorMin(amin);
        r->set_anchorMax(amax);
        r->set_anchoredPosition(pos);
        r->set_sizeDelta(delta);
    }
}

void ScrollRect::Rebuild(UICore::RebuildPhase phase)
{
    if (phase == UICore::kRebuildBeforeLayout)
        RefreshCachedLayoutData();
    else if (phase == UICore::kRebuildAfterLayout)
    {
        RecomputeBounds();
        SyncScrollbars(Vector2(0, 0));
        RememberState();
        m_LayoutSettled = true;
    }
}

// ---------------- life cycle ----------------
void ScrollRect::OnEnable()
{
    UIComponentBase::OnEnable();
    if (scrollrect_detail::Alive(m_HorizontalBar.Get()))
        AddBarListener(m_HorizontalBar.Get(), true);
    if (scrollrect_detail::Alive(m_VerticalBar.Get()))
        AddBarListener(m_VerticalBar.Get(), false);
    UICore::CanvasRebuildRegistry::RegisterForLayout(this);
}

void ScrollRect::OnDisable()
{
    UICore::CanvasRebuildRegistry::Unregister(this);
    if (scrollrect_detail::Alive(m_HorizontalBar.Get()))
        RemoveBarListener(m_HorizontalBar.Get(), true);
    if (scrollrect_detail::Alive(m_VerticalBar.Get()))
        RemoveBarListener(m_VerticalBar.Get(), false);
    m_LayoutSettled = false;
    m_Velocity = Vector2(0, 0);
    managed::Ref<QuarnEngine::RectTransform> own = GetOwnRect();
    UICore::LayoutRebuildTask::MarkForRebuild(own.Get());
    UIComponentBase::OnDisable();
}

void ScrollRect::OnDestroy()
{
    // The bars' events hold this component through their listeners: let go both ways, also of
    // bars destroyed before this component.
    RemoveBarListener(m_HorizontalBar.Get(), true);
    RemoveBarListener(m_VerticalBar.Get(), false);
    UIComponentBase::OnDestroy();
}

void RegisterScrollRectClasses(managed::Image& image)
{
    typedef ControlRegistration R;
    managed::Class* rect = QuarnEngine::RectTransform::StaticClass();
    managed::Class* boolean = managed::Corlib().boolean;
    managed::Class* single = managed::Corlib().single;
    managed::Class* int32 = managed::Corlib().int32;
    managed::ClassBuilder<ScrollRect> scroll(image, UICore::kUINamespace, "ScrollRect");
    scroll.Parent(UICore::UIComponentBase::StaticClass()).AttributeInstance(R::MenuEntry("UI/Scroll Rect", 37));
    R::Stored(scroll, "m_ContentRect", &ScrollRect::m_ContentRect, rect);
    R::Stored(scroll, "m_ScrollHorizontally", &ScrollRect::m_ScrollHorizontally, boolean);
    R::Stored(scroll, "m_ScrollVertically", &ScrollRect::m_ScrollVertically, boolean);
    R::Stored(scroll, "m_BoundsMode", &ScrollRect::m_BoundsMode, int32);
    R::Stored(scroll, "m_SpringTime", &ScrollRect::m_SpringTime, single);
    R::Stored(scroll, "m_KeepMomentum", &ScrollRect::m_KeepMomentum, boolean);
    R::Stored(scroll, "m_MomentumDecay", &ScrollRect::m_MomentumDecay, single);
    R::Stored(scroll, "m_WheelSensitivity", &ScrollRect::m_WheelSensitivity, single);
    R::Stored(scroll, "m_ViewportRect", &ScrollRect::m_ViewportRect, rect);
    R::Stored(scroll, "m_HorizontalBar", &ScrollRect::m_HorizontalBar, Scrollbar::StaticClass());
    R::Stored(scroll, "m_VerticalBar", &ScrollRect::m_VerticalBar, Scrollbar::StaticClass());
    R::Stored(scroll, "m_HorizontalBarShow", &ScrollRect::m_HorizontalBarShow, int32);
    R::Stored(scroll, "m_VerticalBarShow", &ScrollRect::m_VerticalBarShow, int32);
    R::Stored(scroll, "m_HorizontalBarGap", &ScrollRect::m_HorizontalBarGap, single);
    R::Stored(scroll, "m_VerticalBarGap", &ScrollRect::m_VerticalBarGap, single);
    R::Stored(scroll, "m_OnPositionChanged", &ScrollRect::m_OnPositionChanged, ScrollPositionEvent::StaticClass());
    const uint32_t kVirtual = managed::kMethodPublic | managed::kMethodVirtual;
    scroll.Method("LateUpdate", &ScrollRect::LateUpdate, kVirtual)
        .Method("OnHorizontalBarValue", &ScrollRect::OnHorizontalBarValue)
        .Method("OnVerticalBarValue", &ScrollRect::OnVerticalBarValue)
        .Method("SetNormalizedOnAxis", &ScrollRect::SetNormalizedOnAxis, kVirtual)
        .Method("SetContentPosition", &ScrollRect::SetContentPosition, kVirtual)
        .Method("HaltMotion", &ScrollRect::HaltMotion);
}
} // namespace UIControls
