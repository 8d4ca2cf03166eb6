#include "game/ui/CellScroller.h"

#include <cmath>
#include "engine/core/utility/KnownCast.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/core/Tweens.h"
#include "engine/ui/text/UIText.h"
#include "engine/ui/input/DefaultControlFactory.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace cellscroller_detail
{
typedef managed::Object MObj;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float Clamp01(float v)
{
    return Clamp(v, 0.0f, 1.0f);
}

// A length from a script: negative or not finite is no length at all.
float SaneLength(float v)
{
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

QuarnEngine::RectTransform* RectOf(QuarnEngine::GameObject* go)
{
    return KnownCast<QuarnEngine::RectTransform>(UIObjectCalls::TransformOf(go).Get());
}

managed::Ref<QuarnEngine::GameObject> GameObjectOf(managed::Object* component)
{
    return UIObjectCalls::GameObjectOf(KnownCast<QuarnEngine::Component>(component));
}

managed::Ref<QuarnEngine::Transform> TransformOfComponent(managed::Object* component)
{
    managed::Ref<QuarnEngine::GameObject> go = GameObjectOf(component);
    return go ? UIObjectCalls::TransformOf(go.Get()) : nullptr;
}

void SetLocalPosition(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    call(t, &v);
}

void SetLocalScale(QuarnEngine::Transform* t, const Vector3& v)
{
    static managed::InternalCall<void (*)(MObj*, const Vector3*)> call("QuarnEngine.Transform::INTERNAL_set_localScale");
    call(t, &v);
}

void SetLocalRotation(QuarnEngine::Transform* t, const QuarnEngine::Quaternion& q)
{
    static managed::InternalCall<void (*)(MObj*, const QuarnEngine::Quaternion*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localRotation");
    call(t, &q);
}

void SetSiblingIndex(QuarnEngine::Transform* t, int32_t index)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Transform::SetSiblingIndex");
    call(t, index);
}

int32_t ChildCount(QuarnEngine::Transform* t)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Transform::get_childCount");
    return call(t);
}

// A new game object with a rect transform under the parent (local values kept).
managed::Ref<QuarnEngine::GameObject> MakeChild(const char* name, QuarnEngine::Transform* parent, bool worldStays)
{
    managed::Ref<QuarnEngine::GameObject> go = UICore::DefaultControlFactory::MakeRoot(name, Vector2(0, 0));
    if (parent != nullptr)
        UIObjectCalls::SetParent(UIObjectCalls::TransformOf(go.Get()).Get(), parent, worldStays);
    return go;
}

template <typename T>
managed::Ref<T> ComponentOn(QuarnEngine::GameObject* go)
{
    managed::Ref<managed::Object> c = UIObjectCalls::GetComponent(go, T::StaticClass());
    return managed::Ref<T>(dynamic_cast<T*>(c.Get()));
}

template <typename T>
managed::Ref<T> AddTo(QuarnEngine::GameObject* go)
{
    managed::Ref<managed::Object> c = UIObjectCalls::AddComponent(go, T::StaticClass());
    return managed::Ref<T>(dynamic_cast<T*>(c.Get()));
}

// Activation changes re-run the hierarchy's enable passes: only when the state differs.
void SetActiveIfChanged(QuarnEngine::GameObject* go, bool active)
{
    if (go != nullptr && UIObjectCalls::GetActiveSelf(go) != active)
        UIObjectCalls::SetActive(go, active);
}

void SetMinLength(UICore::LayoutElement* element, bool horizontal, float length)
{
    if (horizontal)
        element->SetMinWidth(length);
    else
        element->SetMinHeight(length);
}

void Raise(managed::Delegate* handler, void** args)
{
    if (handler != nullptr)
        handler->Call(args);
}

// The scroll view's value-changed event: the scroller's own managed method as a listener.
void ListenToScrollView(UIControls::ScrollRect* scroll, VelmoraGame::CellScroller* self, bool add)
{
    if (scroll == nullptr || !scroll->GetOnPositionChanged())
        return;
    QuarnEngine::QuarnEventBase* event = scroll->GetOnPositionChanged().Get();
    managed::Method* m = managed::FindMethod(self->GetClass(), "OnScrollValueChanged", 1);
    if (m == nullptr)
        return;
    event->RemoveListener(self, m);
    if (add)
        event->AddCall(event->MakeEventCall(managed::Ref<QuarnEngine::Object>(self), m));
}

constexpr float kPi = 3.14159265358979323846f;

float Bounce(float s, float e, float t)
{
    const float c = e - s;
    if (t < 1.0f / 2.75f)
        return c * (7.5625f * t * t) + s;
    if (t < 2.0f / 2.75f)
    {
        t -= 1.5f / 2.75f;
        return c * (7.5625f * t * t + 0.75f) + s;
    }
    if (t < 2.5f / 2.75f)
    {
        t -= 2.25f / 2.75f;
        return c * (7.5625f * t * t + 0.9375f) + s;
    }
    t -= 2.625f / 2.75f;
    return c * (7.5625f * t * t + 0.984375f) + s;
}
} // namespace cellscroller_detail

namespace VelmoraGame
{
namespace csr = cellscroller_detail;

float Ease(TweenType type, float s, float e, float t)
{
    const float c = e - s;
    const float u = 2.0f * t;
    switch (type)
    {
    case TweenType::Linear:
        return s + c * csr::Clamp01(t);
    case TweenType::Spring:
    {
        const float v = csr::Clamp01(t);
        const float w = (std::sin(v * csr::kPi * (0.2f + 2.5f * v * v * v)) * std::pow(1.0f - v, 2.2f) + v) *
                        (1.0f + 1.2f * (1.0f - v));
        return s + c * w;
    }
    case TweenType::EaseInQuad:
        return c * t * t + s;
    case TweenType::EaseOutQuad:
        return -c * t * (t - 2.0f) + s;
    case TweenType::EaseInOutQuad:
        if (u < 1.0f)
            return c / 2.0f * u * u + s;
        return -c / 2.0f * ((u - 1.0f) * (u - 3.0f) - 1.0f) + s;
    case TweenType::EaseInCubic:
        return c * t * t * t + s;
    case TweenType::EaseOutCubic:
    {
        const float v = t - 1.0f;
        return c * (v * v * v + 1.0f) + s;
    }
    case TweenType::EaseInOutCubic:
    {
        if (u < 1.0f)
            return c / 2.0f * u * u * u + s;
        const float v = u - 2.0f;
        return c / 2.0f * (v * v * v + 2.0f) + s;
    }
    case TweenType::EaseInQuart:
        return c * t * t * t * t + s;
    case TweenType::EaseOutQuart:
    {
        const float v = t - 1.0f;
        return -c * (v * v * v * v - 1.0f) + s;
    }
    case TweenType::EaseInOutQuart:
    {
        if (u < 1.0f)
            return c / 2.0f * u * u * u * u + s;
        const float v = u - 2.0f;
        return -c / 2.0f * (v * v * v * v - 2.0f) + s;
    }
    case TweenType::EaseInQuint:
        return c * t * t * t * t * t + s;
    case TweenType::EaseOutQuint:
    {
        const float v = t - 1.0f;
        return c * (v * v * v * v * v + 1.0f) + s;
    }
    case TweenType::EaseInOutQuint:
    {
        if (u < 1.0f)
            return c / 2.0f * u * u * u * u * u + s;
        const float v = u - 2.0f;
        return c / 2.0f * (v * v * v * v * v + 2.0f) + s;
    }
    case TweenType::EaseInSine:
        return -c * std::cos(t * (csr::kPi / 2.0f)) + c + s;
    case TweenType::EaseOutSine:
        return c * std::sin(t * (csr::kPi / 2.0f)) + s;
    case TweenType::EaseInOutSine:
        return -c / 2.0f * (std::cos(csr::kPi * t) - 1.0f) + s;
    case TweenType::EaseInExpo:
        return c * std::pow(2.0f, 10.0f * (t - 1.0f)) + s;
    case TweenType::EaseOutExpo:
        return c * (1.0f - std::pow(2.0f, -10.0f * t)) + s;
    case TweenType::EaseInOutExpo:
        if (u < 1.0f)
            return c / 2.0f * std::pow(2.0f, 10.0f * (u - 1.0f)) + s;
        return c / 2.0f * (2.0f - std::pow(2.0f, -10.0f * (u - 1.0f))) + s;
    case TweenType::EaseInCirc:
        return -c * (std::sqrt(1.0f - t * t) - 1.0f) + s;
    case TweenType::EaseOutCirc:
    {
        const float v = t - 1.0f;
        return c * std::sqrt(1.0f - v * v) + s;
    }
    case TweenType::EaseInOutCirc:
    {
        if (u < 1.0f)
            return -c / 2.0f * (std::sqrt(1.0f - u * u) - 1.0f) + s;
        const float v = u - 2.0f;
        return c / 2.0f * (std::sqrt(1.0f - v * v) + 1.0f) + s;
    }
    case TweenType::EaseOutBounce:
        return csr::Bounce(s, e, t);
    case TweenType::EaseInBounce:
        return c - csr::Bounce(0.0f, c, 1.0f - t) + s;
    case TweenType::EaseInOutBounce:
        if (t < 0.5f)
            return (c - csr::Bounce(0.0f, c, 1.0f - 2.0f * t)) * 0.5f + s;
        return csr::Bounce(0.0f, c, 2.0f * t - 1.0f) * 0.5f + c * 0.5f + s;
    case TweenType::EaseInBack:
        return c * t * t * (2.70158f * t - 1.70158f) + s;
    case TweenType::EaseOutBack:
    {
        const float v = t - 1.0f;
        return c * (v * v * (2.70158f * v + 1.70158f) + 1.0f) + s;
    }
    case TweenType::EaseInOutBack:
    {
        if (u < 1.0f)
            return c / 2.0f * (u * u * (3.5949094f * u - 2.5949094f)) + s;
        const float v = u - 2.0f;
        return c / 2.0f * (v * v * (3.5949094f * v + 2.5949094f) + 2.0f) + s;
    }
    case TweenType::EaseInElastic:
        if (t == 0.0f)
            return s;
        if (t == 1.0f)
            return e;
        return s - c * std::pow(2.0f, 10.0f * (t - 1.0f)) * std::sin((t - 1.0f - 0.075f) * (2.0f * csr::kPi) / 0.3f);
    case TweenType::EaseOutElastic:
        if (t == 0.0f)
            return s;
        if (t == 1.0f)
            return e;
        return c * std::pow(2.0f, -10.0f * t) * std::sin((t - 0.075f) * (2.0f * csr::kPi) / 0.3f) + c + s;
    case TweenType::EaseInOutElastic:
    {
        if (t == 0.0f)
            return s;
        if (u == 2.0f)
            return e;
        const float w = u - 1.0f;
        if (u < 1.0f)
            return s - c / 2.0f * std::pow(2.0f, 10.0f * w) * std::sin((w - 0.075f) * (2.0f * csr::kPi) / 0.3f);
        return c / 2.0f * std::pow(2.0f, -10.0f * w) * std::sin((w - 0.075f) * (2.0f * csr::kPi) / 0.3f) + c + s;
    }
    default:
        return s;
    }
}

// ---------------- CellScroller ----------------
CellScroller::CellScroller() = default;
CellScroller::~CellScroller() = default;

void CellScroller::Awake()
{
    scrollRect = QuarnEngine::ComponentLookups::GetComponent<UIControls::ScrollRect>(this);
    viewRect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    if (!scrollRect || !viewRect)
        return; // nothing to scroll: every operation takes its empty path
    if (csr::Alive(scrollRect->GetContent().Get()))
    {
        managed::Ref<QuarnEngine::GameObject> old = csr::GameObjectOf(scrollRect->GetContent().Get());
        if (old)
            csr::UIObjectCalls::DestroyImmediate(old.Get());
    }
    const bool horizontal = IsHorizontal();
    managed::Ref<QuarnEngine::GameObject> contentObject = csr::MakeChild("Content", viewRect.Get(), true);
    if (horizontal)
        layoutGroup = csr::AddTo<UICore::HorizontalLayoutGroup>(contentObject.Get());
    else
        layoutGroup = csr::AddTo<UICore::VerticalLayoutGroup>(contentObject.Get());
    content = csr::RectOf(contentObject.Get());
    if (horizontal)
    {
        content->set_anchorMin(QuarnEngine::Vector2(0, 0));
        content->set_anchorMax(QuarnEngine::Vector2(0, 1));
        content->set_pivot(QuarnEngine::Vector2(0, 0.5f));
    }
    else
    {
        content->set_anchorMin(QuarnEngine::Vector2(0, 1));
        content->set_anchorMax(QuarnEngine::Vector2(1, 1));
        content->set_pivot(QuarnEngine::Vector2(0.5f, 1));
    }
    content->SetOffsetMax(QuarnEngine::Vector2(0, 0));
    content->SetOffsetMin(QuarnEngine::Vector2(0, 0));
    csr::SetLocalPosition(content.Get(), QuarnEngine::Vector3(0, 0, 0));
    csr::SetLocalRotation(content.Get(), QuarnEngine::Quaternion(0, 0, 0, 1));
    csr::SetLocalScale(content.Get(), QuarnEngine::Vector3(1, 1, 1));
    scrollRect->SetContent(content.Get());

    scrollbar = horizontal ? scrollRect->GetHorizontalBar() : scrollRect->GetVerticalBar();

    if (!padding)
        padding = managed::New<QuarnEngine::RectOffset>();
    if (layoutGroup)
    {
        layoutGroup->SetSpacing(spacing);
        layoutGroup->SetPadding(padding.Get());
        layoutGroup->SetContentAlignment(0);
        layoutGroup->SetExpandChildWidth(true);
        layoutGroup->SetExpandChildHeight(true);
    }
    scrollRect->SetScrollHorizontally(horizontal);
    scrollRect->SetScrollVertically(!horizontal);

    managed::Ref<QuarnEngine::GameObject> head = csr::MakeChild("HeadSpacer", content.Get(), false);
    headSpacer = csr::AddTo<UICore::LayoutElement>(head.Get());
    managed::Ref<QuarnEngine::GameObject> tail = csr::MakeChild("TailSpacer", content.Get(), false);
    tailSpacer = csr::AddTo<UICore::LayoutElement>(tail.Get());

    managed::Ref<QuarnEngine::Transform> own = csr::TransformOfComponent(this);
    managed::Ref<QuarnEngine::GameObject> bin = csr::MakeChild("RecycleBin", own.Get(), false);
    recycleBin = csr::RectOf(bin.Get());
    csr::UIObjectCalls::SetActive(bin.Get(), false);

    lastViewLength = GetViewLength();
    lastLoop = loop;
    lastScrollbarMode = scrollbarMode;
}

void CellScroller::OnEnable()
{
    csr::ListenToScrollView(scrollRect.Get(), this, true);
}

void CellScroller::OnDisable()
{
    // The engine stops a disabled behaviour's coroutines: the jump is over.
    m_Tween = nullptr;
    if (csr::Alive(scrollRect.Get()))
        csr::ListenToScrollView(scrollRect.Get(), this, false);
}

void CellScroller::SetSource(managed::Object* value)
{
    CellSource* cast = value != nullptr ? dynamic_cast<CellSource*>(value) : nullptr;
    if (value != nullptr && cast == nullptr)
        managed::RaiseException("System", "InvalidCastException", "The object is not a cell source.");
    m_SourceObject = value;
    source = cast;
    m_CellCountKnown = false;
    reloadPending = true;
}

float CellScroller::GetViewLength()
{
    if (!csr::Alive(viewRect.Get()))
        return 0.0f;
    const QuarnEngine::Rect r = viewRect->get_rect();
    return IsHorizontal() ? r.m_Width : r.m_Height;
}

float CellScroller::GetScrollLength()
{
    if (!csr::Alive(content.Get()))
        return 0.0f;
    const QuarnEngine::Rect r = content->get_rect();
    return (IsHorizontal() ? r.m_Width : r.m_Height) - GetViewLength();
}

float CellScroller::GetNormalizedPosition()
{
    // Nothing to scroll is the start of the list (the plain quotient divides by zero).
    const float length = GetScrollLength();
    return length != 0.0f ? scrollPosition / length : 0.0f;
}

QuarnEngine::Vector2 CellScroller::GetVelocity()
{
    return csr::Alive(scrollRect.Get()) ? scrollRect->GetVelocity() : QuarnEngine::Vector2(0, 0);
}

void CellScroller::SetVelocity(const QuarnEngine::Vector2& v)
{
    if (csr::Alive(scrollRect.Get()))
        scrollRect->SetVelocity(v);
}

float CellScroller::GetAxisVelocity()
{
    const QuarnEngine::Vector2 v = GetVelocity();
    return IsHorizontal() ? v.x : v.y;
}

void CellScroller::SetAxisVelocity(float v)
{
    SetVelocity(IsHorizontal() ? QuarnEngine::Vector2(v, 0) : QuarnEngine::Vector2(0, v));
}

int32_t CellScroller::GetCellCount()
{
    if (source == nullptr || !m_SourceObject)
        return 0;
    if (!m_CellCountKnown)
    {
        const int32_t n = source->GetNumberOfCells(this);
        m_CellCount = n > 0 ? n : 0; // a negative count from a script is no rows
        m_CellCountKnown = true;
    }
    return m_CellCount;
}

int32_t CellScroller::GetFirstVisibleData()
{
    const int32_t n = GetCellCount();
    return n > 0 ? firstActiveCell % n : firstActiveCell;
}

int32_t CellScroller::GetLastVisibleData()
{
    const int32_t n = GetCellCount();
    return n > 0 ? lastActiveCell % n : lastActiveCell;
}

float CellScroller::CellLengthOf(int32_t dataIndex)
{
    return source != nullptr ? csr::SaneLength(source->GetCellViewSize(this, dataIndex)) : 0.0f;
}

float CellScroller::LayoutSpacing()
{
    return layoutGroup ? layoutGroup->GetSpacing() : spacing;
}

float CellScroller::LeadingPadding()
{
    return m_LeadingPadding;
}

void CellScroller::ReadPadding()
{
    if (!layoutGroup)
    {
        m_LeadingPadding = 0.0f;
        m_PaddingSum = 0.0f;
        return;
    }
    const bool horizontal = IsHorizontal();
    m_LeadingPadding = float(horizontal ? layoutGroup->PaddingLeft() : layoutGroup->PaddingTop());
    m_PaddingSum = float(horizontal ? layoutGroup->PaddingLeft() + layoutGroup->PaddingRight()
                                    : layoutGroup->PaddingTop() + layoutGroup->PaddingBottom());
}

void CellScroller::CollectSizes(float& total)
{
    cellSizes.clear();
    total = 0.0f;
    const float gap = LayoutSpacing();
    for (int32_t i = 0; i < GetCellCount(); ++i)
    {
        const float size = CellLengthOf(i) + (i > 0 ? gap : 0.0f);
        cellSizes.push_back(size);
        total += size;
    }
}

void CellScroller::DuplicateSizes(int32_t copies, int32_t count)
{
    const float gap = LayoutSpacing();
    for (int32_t k = 0; k < copies; ++k)
        for (int32_t j = 0; j < count; ++j)
            cellSizes.push_back(cellSizes[size_t(j)] + (j == 0 ? gap : 0.0f));
}

void CellScroller::ComputeEnds()
{
    cellEnds.clear();
    float sum = 0.0f;
    for (float s : cellSizes)
    {
        sum += s;
        cellEnds.push_back(sum);
    }
}

void CellScroller::Resize(bool keepPosition)
{
    const float remembered = scrollPosition;
    // The count and the insets are read once per rebuild of the lists (positions are asked
    // every frame, and a scripted source's count is a call into Lua).
    m_CellCountKnown = false;
    ReadPadding();
    float total = 0.0f;
    CollectSizes(total);
    const float view = GetViewLength();
    if (loop && total > 0.0f)
    {
        // Rows of no total length cannot cover the view by copying: such a list does not loop.
        if (total < view)
            DuplicateSizes(int32_t(std::ceil(view / total)), int32_t(cellSizes.size()));
        loopStartCell = int32_t(cellSizes.size());
        loopEndCell = loopStartCell + int32_t(cellSizes.size()) - 1;
        DuplicateSizes(2, int32_t(cellSizes.size()));
    }
    ComputeEnds();
    if (csr::Alive(content.Get()))
    {
        const float last = cellEnds.empty() ? 0.0f : cellEnds.back();
        const QuarnEngine::Vector2 size = content->get_sizeDelta();
        if (IsHorizontal())
            content->set_sizeDelta(QuarnEngine::Vector2(last + m_PaddingSum, size.y));
        else
            content->set_sizeDelta(QuarnEngine::Vector2(size.x, last + m_PaddingSum));
    }
    looping = loop && total > 0.0f;
    if (looping)
    {
        loopStartPosition = PositionOfCell(loopStartCell, CellEdge::Before) + spacing * 0.5f;
        loopEndPosition = PositionOfCell(loopEndCell, CellEdge::After) - view + spacing * 0.5f;
        loopLowerTrigger = loopStartPosition - view;
        loopUpperTrigger = loopEndPosition + view;
    }
    ShowVisibleRange();
    SetScrollPosition(keepPosition ? remembered : (looping ? loopStartPosition : 0.0f));
    SetScrollbarMode(scrollbarMode);
}

float CellScroller::PositionOfCell(int32_t cellIndex, CellEdge edge)
{
    const int32_t count = int32_t(cellEnds.size());
    // Before the first row (or any negative index from a script) is the start.
    if (GetCellCount() == 0 || count == 0 || cellIndex < 0 || (cellIndex == 0 && edge == CellEdge::Before))
        return 0.0f;
    if (cellIndex >= count)
    {
        // Past the end: the last row's start; a single row has nothing before its end but 0.
        return count >= 2 ? cellEnds[size_t(count - 2)] : 0.0f;
    }
    const float lead = LeadingPadding();
    if (edge == CellEdge::After)
        return cellEnds[size_t(cellIndex)] + lead;
    return cellEnds[size_t(cellIndex - 1)] + spacing + lead;
}

float CellScroller::PositionOfData(int32_t dataIndex, CellEdge edge)
{
    if (looping)
        return PositionOfCell(dataIndex + GetCellCount(), edge);
    return PositionOfCell(dataIndex, edge);
}

int32_t CellScroller::CellAtPosition(float position) const
{
    int32_t lo = 0;
    int32_t hi = int32_t(cellEnds.size()) - 1;
    const float lead = m_LeadingPadding;
    while (lo < hi)
    {
        const int32_t mid = (lo + hi) / 2;
        if (position <= cellEnds[size_t(mid)] + lead)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo < 0 ? 0 : lo;
}

void CellScroller::VisibleRange(int32_t& first, int32_t& last)
{
    first = CellAtPosition(scrollPosition);
    last = CellAtPosition(scrollPosition + GetViewLength());
}

void CellScroller::ShowVisibleRange()
{
    int32_t first = 0;
    int32_t last = 0;
    VisibleRange(first, last);
    std::vector<int32_t> kept;
    for (size_t i = 0; i < activeCells.size();)
    {
        CellView* cell = activeCells[i].Get();
        if (cell->cellIndex < first || cell->cellIndex > last)
            RecycleCell(cell); // removes it: the walk stays
        else
        {
            kept.push_back(cell->cellIndex);
            ++i;
        }
    }
    if (kept.empty())
    {
        for (int32_t i = first; i <= last; ++i)
            AddCell(i, ListEnd::Last);
    }
    else
    {
        for (int32_t i = last; i >= first; --i)
            if (i < kept.front())
                AddCell(i, ListEnd::First);
        for (int32_t i = first; i <= last; ++i)
            if (i > kept.back())
                AddCell(i, ListEnd::Last);
    }
    firstActiveCell = first;
    lastActiveCell = last;
    UpdateSpacers();
}

void CellScroller::AddCell(int32_t cellIndex, ListEnd end)
{
    const int32_t n = GetCellCount();
    if (n == 0 || cellIndex < 0 || size_t(cellIndex) >= cellSizes.size())
        return;
    const int32_t dataIndex = cellIndex % n;
    managed::Ref<CellView> cell = source->GetCellView(this, dataIndex, cellIndex);
    if (!cell)
        managed::ThrowNullReference();
    cell->cellIndex = cellIndex;
    cell->dataIndex = dataIndex;
    cell->active = true;
    managed::Ref<QuarnEngine::Transform> t = csr::TransformOfComponent(cell.Get());
    // A cell parked in place was woken where it stands when handed out: no move, no parent-change
    // messages. One a source took from the list of parked cells itself is woken here.
    if (!t || t->get_parentInternal().Get() != content.Get())
        csr::UIObjectCalls::SetParent(t.Get(), content.Get(), false);
    if (cell->m_ParkedInContent)
    {
        cell->m_ParkedInContent = false;
        csr::UIObjectCalls::SetActive(csr::GameObjectOf(cell.Get()).Get(), true);
    }
    csr::SetLocalScale(t.Get(), QuarnEngine::Vector3(1, 1, 1));
    managed::Ref<UICore::LayoutElement> element = cell->m_LayoutElement;
    if (!csr::Alive(element.Get()))
    {
        managed::Ref<QuarnEngine::GameObject> go = csr::GameObjectOf(cell.Get());
        element = csr::ComponentOn<UICore::LayoutElement>(go.Get());
        if (!element)
            element = csr::AddTo<UICore::LayoutElement>(go.Get());
        cell->m_LayoutElement = element;
    }
    if (element)
        csr::SetMinLength(element.Get(), IsHorizontal(),
                        cellSizes[size_t(cellIndex)] - (cellIndex >= 1 ? LayoutSpacing() : 0.0f));
    if (end == ListEnd::First)
    {
        activeCells.insert(activeCells.begin(), cell);
        csr::SetSiblingIndex(t.Get(), 1);
    }
    else
    {
        activeCells.push_back(cell);
        // Just before the tail spacer, the last child (a parked cell stands between the spacers).
        csr::SetSiblingIndex(t.Get(), csr::ChildCount(content.Get()) - 2);
    }
    RaiseCell(onCellVisibilityChanged.Get(), cell.Get());
}

void CellScroller::RecycleCell(CellView* cell)
{
    managed::Ref<CellView> hold(cell);
    RaiseCell(onCellRecycling.Get(), cell);
    for (size_t i = 0; i < activeCells.size(); ++i)
        if (activeCells[i].Get() == cell)
        {
            activeCells.erase(activeCells.begin() + ptrdiff_t(i));
            break;
        }
    recycledCells.push_back(hold);
    managed::Ref<QuarnEngine::Transform> t = csr::TransformOfComponent(cell);
    // Under the content a cell is parked by deactivating it where it stands: the layout passes
    // over inactive children, and a move would send parent-change messages both ways. One a
    // script moved elsewhere goes to the hidden bin, local values kept (the world-keeping form
    // recomputes position, rotation, scale and size for nothing). A cell inactive of its own
    // stays as it is either way.
    if (t && csr::Alive(content.Get()) && t->get_parentInternal().Get() == content.Get())
    {
        managed::Ref<QuarnEngine::GameObject> go = csr::GameObjectOf(cell);
        if (!cell->m_ParkedInContent && csr::UIObjectCalls::GetActiveSelf(go.Get()))
        {
            cell->m_ParkedInContent = true;
            csr::UIObjectCalls::SetActive(go.Get(), false);
        }
    }
    else if (t)
        csr::UIObjectCalls::SetParent(t.Get(), recycleBin.Get(), false);
    cell->cellIndex = 0;
    cell->dataIndex = 0;
    cell->active = false;
    RaiseCell(onCellVisibilityChanged.Get(), cell);
}

void CellScroller::RecycleAllActive()
{
    while (!activeCells.empty())
        RecycleCell(activeCells.front().Get());
}

void CellScroller::UpdateSpacers()
{
    if (GetCellCount() == 0 || cellEnds.empty() || !headSpacer || !tailSpacer)
        return;
    const size_t first = size_t(firstActiveCell) < cellEnds.size() ? size_t(firstActiveCell) : cellEnds.size() - 1;
    const size_t last = size_t(lastActiveCell) < cellEnds.size() ? size_t(lastActiveCell) : cellEnds.size() - 1;
    const float head = cellEnds[first] - cellSizes[first];
    const float tail = cellEnds.back() - cellEnds[last];
    const bool horizontal = IsHorizontal();
    csr::SetMinLength(headSpacer.Get(), horizontal, head);
    csr::SetMinLength(tailSpacer.Get(), horizontal, tail);
    csr::SetActiveIfChanged(csr::GameObjectOf(headSpacer.Get()).Get(), head > 0.0f);
    csr::SetActiveIfChanged(csr::GameObjectOf(tailSpacer.Get()).Get(), tail > 0.0f);
}

managed::Ref<CellView> CellScroller::DequeueCell(CellView* prefab)
{
    if (prefab == nullptr)
        managed::ThrowNullReference();
    const managed::String* id = prefab->cellIdentifier.Get();
    for (size_t i = 0; i < recycledCells.size(); ++i)
    {
        // A script may destroy a parked cell (or the content holding it): it is dropped, never
        // shown again.
        if (!csr::Alive(recycledCells[i].Get()))
        {
            recycledCells.erase(recycledCells.begin() + ptrdiff_t(i));
            --i;
            continue;
        }
        const managed::String* other = recycledCells[i]->cellIdentifier.Get();
        const bool same = (id == nullptr && other == nullptr) || (id != nullptr && other != nullptr && id->Equals(other));
        if (same)
        {
            managed::Ref<CellView> cell = recycledCells[i];
            recycledCells.erase(recycledCells.begin() + ptrdiff_t(i));
            // Handed out awake, as a fresh clone is: the source then fills it, and may hide it for
            // its row (which showing it later must not undo).
            if (cell->m_ParkedInContent)
            {
                cell->m_ParkedInContent = false;
                csr::UIObjectCalls::SetActive(csr::GameObjectOf(cell.Get()).Get(), true);
            }
            return cell;
        }
    }
    managed::Ref<QuarnEngine::GameObject> prefabObject = csr::GameObjectOf(prefab);
    managed::Ref<QuarnEngine::Object> clone =
        csr::UIObjectCalls::CloneWithParent(prefabObject.Get(), content.Get(), false);
    QuarnEngine::GameObject* go = dynamic_cast<QuarnEngine::GameObject*>(clone.Get());
    if (go == nullptr)
        managed::ThrowNullReference();
    managed::Ref<CellView> cell = csr::ComponentOn<CellView>(go);
    if (!cell)
    {
        // The clone's cell component of the prefab's own class (a derived cell).
        managed::Ref<managed::Object> c = csr::UIObjectCalls::GetComponent(go, prefab->GetClass());
        cell = managed::Ref<CellView>(dynamic_cast<CellView*>(c.Get()));
    }
    if (!cell)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> t = csr::UIObjectCalls::TransformOf(go);
    csr::SetLocalPosition(t.Get(), QuarnEngine::Vector3(0, 0, 0));
    csr::SetLocalRotation(t.Get(), QuarnEngine::Quaternion(0, 0, 0, 1));
    return cell;
}

void CellScroller::SetScrollPosition(float value)
{
    value = csr::Clamp(value, 0.0f, PositionOfCell(int32_t(cellSizes.size()) - 1, CellEdge::Before));
    if (value == scrollPosition)
        return;
    scrollPosition = value;
    PushNormalizedPosition(GetNormalizedPosition());
    refreshPending = true;
}

void CellScroller::PushNormalizedPosition(float factor)
{
    if (!csr::Alive(scrollRect.Get()))
        return;
    if (IsHorizontal())
        scrollRect->SetNormalizedX(factor);
    else
        scrollRect->SetNormalizedY(1.0f - factor);
}

void CellScroller::OnScrollValueChanged(QuarnEngine::Vector2 value)
{
    const float length = GetScrollLength();
    scrollPosition = IsHorizontal() ? value.x * length : (1.0f - value.y) * length;
    if (!std::isfinite(scrollPosition))
        scrollPosition = 0.0f;
    refreshPending = true;
    if (onScrolled)
    {
        float position = scrollPosition;
        void* args[3] = {static_cast<managed::Object*>(this), &value, &position};
        onScrolled->Call(args);
    }
    const float speed = std::fabs(GetAxisVelocity());
    if (snapEnabled && !snapInProgress && speed <= snapSpeedThreshold && speed != 0.0f)
        Snap();
    RefreshActive();
}

void CellScroller::RefreshActive()
{
    refreshPending = false;
    if (looping && scrollPosition < loopLowerTrigger)
    {
        const QuarnEngine::Vector2 v = GetVelocity();
        SetScrollPosition(loopEndPosition - (loopLowerTrigger - scrollPosition));
        SetVelocity(v);
    }
    else if (looping && scrollPosition > loopUpperTrigger)
    {
        const QuarnEngine::Vector2 v = GetVelocity();
        SetScrollPosition(loopStartPosition + (scrollPosition - loopUpperTrigger));
        SetVelocity(v);
    }
    int32_t first = 0;
    int32_t last = 0;
    VisibleRange(first, last);
    if (first == firstActiveCell && last == lastActiveCell && !activeCells.empty())
        return;
    ShowVisibleRange();
}

void CellScroller::Update()
{
    if (reloadPending)
        Reload(0.0f);
    const float view = GetViewLength();
    if ((loop && (view != lastViewLength || loop != lastLoop)) || (!loop && lastLoop))
    {
        Resize(true);
        lastViewLength = view;
        lastLoop = loop;
    }
    if (scrollbarMode != lastScrollbarMode)
    {
        SetScrollbarMode(scrollbarMode);
        lastScrollbarMode = scrollbarMode;
    }
    const float axis = GetAxisVelocity();
    if (axis != 0.0f && !isScrolling)
    {
        isScrolling = true;
        RaiseFlag(onScrollingChanged.Get(), true);
    }
    else if (axis == 0.0f && isScrolling)
    {
        isScrolling = false;
        RaiseFlag(onScrollingChanged.Get(), false);
    }
}

void CellScroller::LateUpdate()
{
    if (refreshPending)
        RefreshActive();
    // A parked cell a script switched back on would join the layout among the shown rows: it goes
    // to the hidden bin instead, awake as the script left it (before the canvas lays out).
    for (const managed::Ref<CellView>& cell : recycledCells)
    {
        if (!cell->m_ParkedInContent || !csr::Alive(cell.Get()))
            continue;
        managed::Ref<QuarnEngine::GameObject> go = csr::GameObjectOf(cell.Get());
        if (!csr::UIObjectCalls::GetActiveSelf(go.Get()))
            continue;
        cell->m_ParkedInContent = false;
        managed::Ref<QuarnEngine::Transform> t = csr::TransformOfComponent(cell.Get());
        if (t && recycleBin)
            csr::UIObjectCalls::SetParent(t.Get(), recycleBin.Get(), false);
    }
}

void CellScroller::SetScrollbarMode(ScrollbarMode mode)
{
    scrollbarMode = mode;
    if (!csr::Alive(scrollbar.Get()) || cellEnds.empty())
        return;
    bool shown;
    if (cellEnds.back() < GetViewLength() || loop)
        shown = mode == ScrollbarMode::Always;
    else
        shown = mode != ScrollbarMode::Never;
    csr::UIObjectCalls::SetActive(csr::GameObjectOf(scrollbar.Get()).Get(), shown);
}

void CellScroller::SetLoop(bool value)
{
    if (value == loop)
        return;
    const float p = scrollPosition;
    const float oldStart = loopStartPosition;
    loop = value;
    Resize(false);
    // Off: the old start is what the middle block was shifted by.
    SetScrollPosition(loop ? loopStartPosition + p : p - oldStart);
    SetScrollbarMode(scrollbarMode);
}

void CellScroller::Reload(float positionFactor)
{
    reloadPending = false;
    RecycleAllActive();
    firstActiveCell = 0;
    lastActiveCell = 0;
    const bool parts = csr::Alive(scrollRect.Get()) && csr::Alive(viewRect.Get()) && csr::Alive(content.Get());
    if (parts)
        scrollPosition = positionFactor * GetScrollLength();
    if (source != nullptr && m_SourceObject)
        Resize(false);
    if (!parts)
    {
        scrollPosition = 0.0f;
        return;
    }
    scrollPosition = positionFactor * GetScrollLength();
    PushNormalizedPosition(positionFactor);
}

void CellScroller::Rebuild(bool recycleAll)
{
    if (recycleAll)
    {
        RecycleAllActive();
        firstActiveCell = 0;
        lastActiveCell = 0;
    }
    Resize(true);
    RefreshActiveCells();
}

void CellScroller::Rebuild(bool recycleAll, float normalizedPosition)
{
    Rebuild(recycleAll);
    if (normalizedPosition == -1.0f)
        return;
    scrollPosition = GetScrollLength() * normalizedPosition;
    PushNormalizedPosition(normalizedPosition);
}

void CellScroller::RefreshActiveCells()
{
    // A copy: a redraw may change the list.
    CellList<managed::Ref<CellView>> cells = activeCells;
    for (const managed::Ref<CellView>& cell : cells)
        cell->RefreshCellView();
}

void CellScroller::RefreshCell(int32_t dataIndex)
{
    for (const managed::Ref<CellView>& cell : activeCells)
        if (cell->dataIndex == dataIndex)
        {
            managed::Ref<CellView> hold = cell;
            hold->RefreshCellView();
            return;
        }
}

void CellScroller::ClearActiveCells()
{
    CellList<managed::Ref<CellView>> cells;
    cells.swap(activeCells);
    for (const managed::Ref<CellView>& cell : cells)
    {
        managed::Ref<QuarnEngine::GameObject> go = csr::GameObjectOf(cell.Get());
        if (go)
            csr::UIObjectCalls::DestroyImmediate(go.Get());
    }
}

void CellScroller::ClearRecycledCells()
{
    CellList<managed::Ref<CellView>> cells;
    cells.swap(recycledCells);
    for (const managed::Ref<CellView>& cell : cells)
    {
        managed::Ref<QuarnEngine::GameObject> go = csr::GameObjectOf(cell.Get());
        if (go)
            csr::UIObjectCalls::DestroyImmediate(go.Get());
    }
}

void CellScroller::ClearCells()
{
    ClearActiveCells();
    ClearRecycledCells();
}

void CellScroller::RaiseFlag(managed::Delegate* handler, bool flag)
{
    void* args[2] = {static_cast<managed::Object*>(this), &flag};
    csr::Raise(handler, args);
}

void CellScroller::RaiseCell(managed::Delegate* handler, CellView* cell)
{
    void* args[1] = {static_cast<managed::Object*>(cell)};
    csr::Raise(handler, args);
}

// ---- jumps and snapping
void CellScroller::JumpToData(int32_t dataIndex, bool includeSpacing, TweenType tweenType,
                              managed::Delegate* onComplete, float viewOffset, float cellOffset, float tweenTime)
{
    if (GetFirstVisibleData() == 0 && GetLastVisibleData() + 1 == GetCellCount())
    {
        if (onComplete != nullptr)
            onComplete->Call(nullptr);
        return;
    }
    Jump(dataIndex, includeSpacing, tweenType, onComplete, viewOffset, cellOffset, tweenTime);
}

void CellScroller::ForceJumpToData(int32_t dataIndex, bool includeSpacing, TweenType tweenType,
                                   managed::Delegate* onComplete, float viewOffset, float cellOffset, float tweenTime)
{
    Jump(dataIndex, includeSpacing, tweenType, onComplete, viewOffset, cellOffset, tweenTime);
}

void CellScroller::Jump(int32_t dataIndex, bool includeSpacing, TweenType tweenType, managed::Delegate* onComplete,
                        float viewOffset, float cellOffset, float tweenTime)
{
    const int32_t count = GetCellCount();
    float cellShift = 0.0f;
    if (cellOffset != 0.0f)
    {
        float size = source != nullptr ? CellLengthOf(dataIndex) : 0.0f;
        if (includeSpacing)
        {
            size += spacing;
            if (dataIndex > 0 && dataIndex < count - 1)
                size += spacing;
        }
        cellShift = size * cellOffset;
    }
    const float shift = cellShift - GetViewLength() * viewOffset;
    float target;
    if (!looping)
        target = PositionOfData(dataIndex, CellEdge::Before) + shift;
    else
    {
        float c[3];
        float dist[3];
        for (int32_t k = 0; k < 3; ++k)
        {
            c[k] = PositionOfCell(dataIndex + k * count, CellEdge::Before) + shift;
            dist[k] = std::fabs(scrollPosition - c[k]);
        }
        if (dist[0] < dist[1] && dist[0] < dist[2])
            target = c[0];
        else if (dist[0] < dist[1] && dist[0] >= dist[2])
            target = c[2];
        else
            target = dist[1] < dist[2] ? c[1] : c[2];
    }
    const float maximum = PositionOfCell(int32_t(cellSizes.size()) - 1, CellEdge::Before);
    target = csr::Clamp(target, 0.0f, maximum);
    if (includeSpacing)
        target = csr::Clamp(target - spacing, 0.0f, maximum);

    StopTween();
    managed::Ref<ScrollTween> tween = managed::New<ScrollTween>();
    tween->snap = m_NextTweenIsSnap;
    m_NextTweenIsSnap = false;
    m_Tween = tween;
    tween->tweenType = tweenType;
    tween->tweenTime = tweenTime;
    tween->from = scrollPosition;
    tween->to = target;
    tween->onComplete = onComplete;
    tween->scroller = this;
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    start(this, tween.Get());
}

void CellScroller::StopTween()
{
    managed::Ref<ScrollTween> running = m_Tween;
    m_Tween = nullptr;
    if (!running || running->m_State == -1)
        return;
    // Marked over: its coroutine ends at its next step without touching the scroller.
    const bool started = running->m_State == 1;
    running->m_State = -1;
    if (started && isTweening)
    {
        isTweening = false;
        RaiseFlag(onTweeningChanged.Get(), false);
    }
    if (running->snap && snapInProgress)
    {
        snapInProgress = false;
        if (csr::Alive(scrollRect.Get()))
            scrollRect->SetKeepMomentum(savedInertia);
    }
}

void CellScroller::Snap()
{
    StartSnap(-1);
}

void CellScroller::SnapTo(int32_t dataIndex)
{
    StartSnap(dataIndex);
}

void CellScroller::StartSnap(int32_t dataIndex)
{
    const int32_t count = GetCellCount();
    if (count == 0)
        return;
    // A snap or jump still running stops first, so the momentum saved is the scroll view's own.
    StopTween();
    snapInProgress = true;
    SetAxisVelocity(0.0f);
    savedInertia = csr::Alive(scrollRect.Get()) && scrollRect->GetKeepMomentum();
    if (csr::Alive(scrollRect.Get()))
        scrollRect->SetKeepMomentum(false);
    const float probe = scrollPosition + GetViewLength() * csr::Clamp01(snapProbeOffset);
    snapCell = CellAtPosition(probe);
    // Snap aligns the row under the probe; SnapTo the row given, as given.
    snapData = dataIndex < 0 ? snapCell % count : dataIndex;
    managed::Method* finished = managed::FindMethod(GetClass(), "SnapFinished", 0);
    managed::Ref<managed::Delegate> done =
        finished != nullptr ? managed::Delegate::Create(managed::Ref<managed::Object>(this), finished) : nullptr;
    m_NextTweenIsSnap = true;
    JumpToData(snapData, snapIncludeSpacing, snapTween, done.Get(), snapAlignOffset, snapCellAnchor, snapTweenTime);
    m_NextTweenIsSnap = false;
}

void CellScroller::SnapFinished()
{
    snapInProgress = false;
    if (csr::Alive(scrollRect.Get()))
        scrollRect->SetKeepMomentum(savedInertia);
    managed::Ref<CellView> found;
    for (const managed::Ref<CellView>& cell : activeCells)
        if (cell->dataIndex == snapData)
        {
            found = cell;
            break;
        }
    if (onSnapped)
    {
        int32_t cellIndexArg = snapCell;
        int32_t dataIndexArg = snapData;
        void* args[4] = {static_cast<managed::Object*>(this), &cellIndexArg, &dataIndexArg,
                         static_cast<managed::Object*>(found.Get())};
        onSnapped->Call(args);
    }
}

// ---------------- ScrollTween ----------------
bool ScrollTween::MoveNext()
{
    if (m_State == -1 || !scroller)
        return false;
    CellScroller* s = scroller.Get();
    if (m_State == 0)
    {
        m_State = 1;
        if (tweenType == TweenType::Immediate || tweenTime == 0.0f)
        {
            Finish();
            return false;
        }
        s->SetVelocity(QuarnEngine::Vector2(0, 0));
        s->isTweening = true;
        s->RaiseFlag(s->onTweeningChanged.Get(), true);
        s->tweenElapsed = 0.0f;
        position = 0.0f;
    }
    if (s->tweenElapsed < tweenTime)
    {
        const float t = s->tweenElapsed / tweenTime;
        const int32_t kind = int32_t(tweenType);
        if (kind >= 1 && kind < kTweenTypeCount)
            position = Ease(tweenType, from, to, t);
        if (s->looping)
        {
            if (to > from && position > s->loopUpperTrigger)
                position = s->loopStartPosition + (position - s->loopUpperTrigger);
            else if (to < from && position < s->loopLowerTrigger)
                position = s->loopEndPosition - (s->loopLowerTrigger - position);
        }
        s->SetScrollPosition(position);
        s->tweenElapsed += UICore::TweenClock::unscaledDeltaTime();
        return true;
    }
    Finish();
    return false;
}

void ScrollTween::Finish()
{
    CellScroller* s = scroller.Get();
    m_State = -1;
    if (s->m_Tween.Get() == this)
        s->m_Tween = nullptr;
    s->SetScrollPosition(to);
    if (onComplete)
        onComplete->Call(nullptr);
    s->isTweening = false;
    s->RaiseFlag(s->onTweeningChanged.Get(), false);
}

void ScrollTween::Reset()
{
    managed::RaiseException("System", "NotSupportedException", "A scroll tween cannot be reset.");
}

void RegisterCellScrollerClasses(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::Class* i32 = managed::Corlib().int32;
    managed::ClassBuilder<CellView>(image, gamenames::kGameNamespace, "CellView")
        .Parent(behaviour)
        .Field("cellIdentifier", &CellView::cellIdentifier)
        .Field("cellIndex", &CellView::cellIndex)
        .Field("dataIndex", &CellView::dataIndex)
        .Field("active", &CellView::active)
        .Method("RefreshCellView", &CellView::RefreshCellView);
    managed::ClassBuilder<CellScroller>(image, gamenames::kGameNamespace, "CellScroller")
        .Parent(behaviour)
        .Field("direction", &CellScroller::direction, i32, managed::kFieldPublic)
        .Field("spacing", &CellScroller::spacing)
        .Field("padding", &CellScroller::padding, QuarnEngine::RectOffset::StaticClass(), managed::kFieldPublic)
        .Field("loop", &CellScroller::loop)
        .Field("scrollbarMode", &CellScroller::scrollbarMode, i32, managed::kFieldPublic)
        .Field("snapEnabled", &CellScroller::snapEnabled)
        .Field("snapSpeedThreshold", &CellScroller::snapSpeedThreshold)
        .Field("snapProbeOffset", &CellScroller::snapProbeOffset)
        .Field("snapAlignOffset", &CellScroller::snapAlignOffset)
        .Field("snapCellAnchor", &CellScroller::snapCellAnchor)
        .Field("snapIncludeSpacing", &CellScroller::snapIncludeSpacing)
        .Field("snapTween", &CellScroller::snapTween, i32, managed::kFieldPublic)
        .Field("snapTweenTime", &CellScroller::snapTweenTime)
        .Method("Awake", &CellScroller::Awake)
        .Method("OnEnable", &CellScroller::OnEnable)
        .Method("OnDisable", &CellScroller::OnDisable)
        .Method("Update", &CellScroller::Update)
        .Method("LateUpdate", &CellScroller::LateUpdate)
        .Method("OnScrollValueChanged", &CellScroller::OnScrollValueChanged)
        .Method("SnapFinished", &CellScroller::SnapFinished);
}
} // namespace VelmoraGame
