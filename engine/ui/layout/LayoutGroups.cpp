#include "engine/ui/layout/LayoutGroups.h"

#include <climits>
#include <cmath>
#include "engine/core/math/Vector2f.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/UICollections.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace layoutgroups_detail
{
typedef managed::Ref<QuarnEngine::Component> ComponentRef;

bool Alive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

float& Axis(QuarnEngine::Vector2& v, int32_t axis)
{
    return axis == 0 ? v.x : v.y;
}

float AxisOf(const QuarnEngine::Vector2& v, int32_t axis)
{
    return axis == 0 ? v.x : v.y;
}

// Lower bound when below it, else the upper bound when above that.
float ClampLowFirst(float v, float low, float high)
{
    if (v < low)
        return low;
    if (v > high)
        return high;
    return v;
}

// Spacing and cell sizes a scene file or script set to NaN or an infinity count as 0: one such
// value would otherwise move every sibling to NaN.
float FiniteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

QuarnEngine::Vector2 FiniteOrZero(const QuarnEngine::Vector2& v)
{
    return QuarnEngine::Vector2(FiniteOrZero(v.x), FiniteOrZero(v.y));
}

int32_t ClampInt(int32_t v, int32_t low, int32_t high)
{
    if (v < low)
        return low;
    if (v > high)
        return high;
    return v;
}

// A float count converted to int, saturating (NaN counts as 0).
int32_t ToCount(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(v);
}

int32_t CeilCount(double v)
{
    return ToCount(std::ceil(v));
}

int32_t OffsetValue(QuarnEngine::RectOffset* offset, int32_t which)
{
    static managed::InternalCall<int32_t (*)(void*)> left("QuarnEngine.RectOffset::get_left");
    static managed::InternalCall<int32_t (*)(void*)> right("QuarnEngine.RectOffset::get_right");
    static managed::InternalCall<int32_t (*)(void*)> top("QuarnEngine.RectOffset::get_top");
    static managed::InternalCall<int32_t (*)(void*)> bottom("QuarnEngine.RectOffset::get_bottom");
    switch (which)
    {
    case 0:
        return left(static_cast<managed::Object*>(offset));
    case 1:
        return right(static_cast<managed::Object*>(offset));
    case 2:
        return top(static_cast<managed::Object*>(offset));
    default:
        return bottom(static_cast<managed::Object*>(offset));
    }
}

// Placement writes straight to the native rect: edges through the engine's one-call edge write
// (`UI::WriteEdgeInsetAndSize`), single fields with a store skipped when the field already holds
// exactly the value (the setter's own first test, so the skipped store would have done nothing).
// After a store the rect is looked up again, since its notifications may run code that destroys
// it; from then on the managed calls take over and raise as they would. Without the engine's
// binding linked (another transform implementation), every write goes through the managed calls.
class PlacementWriter
{
public:
    explicit PlacementWriter(QuarnEngine::RectTransform* child) : m_Wrapper(child)
    {
        static managed::OptionalInternalCall<void (*)(managed::Object*, int32_t, float, float)> fused(
            "QuarnEngine.RectTransform::INTERNAL_SetEdgeInsetAndSize");
        if (fused.Get() != nullptr)
            m_Native = static_cast<UI::RectTransform*>(ScriptingObjectGetCachedPtr(static_cast<managed::Object*>(child)));
    }
    // One edge's anchors, size and position (edge 0 left, 1 right, 2 top, 3 bottom). A rect
    // destroyed by a step's notifications hands the write to the managed call, which raises.
    void Edge(int32_t edge, float inset, float size)
    {
        if (m_Native != nullptr && UI::WriteEdgeInsetAndSize([this] { return Refresh(); }, edge, inset, size))
            return;
        m_Wrapper->SetEdgeInsetAndSize(edge, inset, size);
    }
    QuarnEngine::Vector2 SizeDelta()
    {
        if (m_Native == nullptr)
            return m_Wrapper->get_sizeDelta();
        const Vector2f v = m_Native->GetSizeDelta();
        return QuarnEngine::Vector2(v.x, v.y);
    }
    void AnchorMin(const QuarnEngine::Vector2& value)
    {
        if (m_Native == nullptr)
            return m_Wrapper->set_anchorMin(value);
        Store(m_Native->GetAnchorMin(), Native(value), &UI::RectTransform::SetAnchorMin);
    }
    void AnchorMax(const QuarnEngine::Vector2& value)
    {
        if (m_Native == nullptr)
            return m_Wrapper->set_anchorMax(value);
        Store(m_Native->GetAnchorMax(), Native(value), &UI::RectTransform::SetAnchorMax);
    }
    void SizeDelta(const QuarnEngine::Vector2& value)
    {
        if (m_Native == nullptr)
            return m_Wrapper->set_sizeDelta(value);
        Store(m_Native->GetSizeDelta(), Native(value), &UI::RectTransform::SetSizeDelta);
    }

private:
    static Vector2f Native(const QuarnEngine::Vector2& v) { return Vector2f(v.x, v.y); }
    UI::RectTransform* Refresh()
    {
        m_Native = static_cast<UI::RectTransform*>(ScriptingObjectGetCachedPtr(static_cast<managed::Object*>(m_Wrapper)));
        return m_Native;
    }
    // Leaves the native null once the rect is gone (a store's notifications destroyed it): the
    // next write's managed call then raises as it would have.
    void Store(const Vector2f& now, const Vector2f& value, void (UI::RectTransform::*set)(const Vector2f&))
    {
        if (now.x == value.x && now.y == value.y)
            return;
        (m_Native->*set)(value);
        Refresh();
    }
    QuarnEngine::RectTransform* m_Wrapper;
    UI::RectTransform* m_Native = nullptr;
};

// Waits one frame, then marks the rect for rebuild; disposing it first ends it unmarked.
class DeferredMark : public managed::IEnumerator
{
public:
    explicit DeferredMark(QuarnEngine::RectTransform* rect) : m_Rect(rect) {}
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override
    {
        if (m_State == 0)
        {
            m_State = 1;
            return true;
        }
        if (m_State == 1)
        {
            m_State = -1;
            UICore::LayoutRebuildTask::MarkForRebuild(m_Rect.Get());
        }
        return false;
    }
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Dispose() { m_State = -1; }

    managed::Ref<QuarnEngine::RectTransform> m_Rect;
    int32_t m_State = 0;
};
// Whether a child walked by CollectChildren takes part: active in the hierarchy and not excluded
// by every exclusion component it has (enabled or not, they count).
bool TakesPart(void* native, const UICore::LayoutParticipants* p)
{
    if (!UICore::LayoutParticipants::NativeActiveInHierarchy(native))
        return false;
    bool anyExclusion = false;
    for (size_t c = 0; c < p->exclusions.size(); ++c)
    {
        anyExclusion = true;
        if (!p->exclusions[c]->IsExcluded())
            return true;
    }
    return !anyExclusion;
}
} // namespace layoutgroups_detail

namespace UICore
{
// ---------------- LayoutGroup ----------------
LayoutGroup::LayoutGroup() = default;

managed::Ref<QuarnEngine::RectOffset> LayoutGroup::GetPadding()
{
    // Stored data may lack the padding object; it is made on first need.
    if (!m_Padding)
        m_Padding = managed::New<QuarnEngine::RectOffset>();
    return m_Padding;
}

void LayoutGroup::SetPadding(QuarnEngine::RectOffset* padding)
{
    // Compared by identity: another object with the same insets still marks the group dirty.
    if (m_Padding.Get() == padding)
        return;
    m_Padding = padding;
    MarkDirty();
}

void LayoutGroup::SetContentAlignment(int32_t alignment)
{
    SetIfChanged(m_ContentAlignment, alignment);
}

managed::Ref<QuarnEngine::RectTransform> LayoutGroup::GetRect()
{
    if (!layoutgroups_detail::Alive(m_Rect.Get()))
        m_Rect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    return m_Rect;
}

int32_t LayoutGroup::PaddingLeft()
{
    return layoutgroups_detail::OffsetValue(GetPadding().Get(), 0);
}

int32_t LayoutGroup::PaddingRight()
{
    return layoutgroups_detail::OffsetValue(GetPadding().Get(), 1);
}

int32_t LayoutGroup::PaddingTop()
{
    return layoutgroups_detail::OffsetValue(GetPadding().Get(), 2);
}

int32_t LayoutGroup::PaddingBottom()
{
    return layoutgroups_detail::OffsetValue(GetPadding().Get(), 3);
}

float LayoutGroup::PaddingSum(int32_t axis)
{
    return axis == 0 ? float(PaddingLeft() + PaddingRight()) : float(PaddingTop() + PaddingBottom());
}

float LayoutGroup::PaddingLead(int32_t axis)
{
    return axis == 0 ? float(PaddingLeft()) : float(PaddingTop());
}

void LayoutGroup::SetTotals(float min, float preferred, float flexible, int32_t axis)
{
    layoutgroups_detail::Axis(m_TotalMin, axis) = min;
    layoutgroups_detail::Axis(m_TotalPreferred, axis) = preferred;
    layoutgroups_detail::Axis(m_TotalFlexible, axis) = flexible;
}

float LayoutGroup::AlignmentOnAxis(int32_t axis) const
{
    if (axis == 0)
        return float(m_ContentAlignment % 3) * 0.5f;
    return float(m_ContentAlignment / 3) * 0.5f;
}

float LayoutGroup::RectSize(int32_t axis)
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!layoutgroups_detail::Alive(rect.Get()))
        return 0.0f;
    const QuarnEngine::Rect r = rect->get_rect();
    return axis == 0 ? r.m_Width : r.m_Height;
}

float LayoutGroup::StartOffset(int32_t axis, float required)
{
    required += PaddingSum(axis);
    const float surplus = RectSize(axis) - required;
    return PaddingLead(axis) + surplus * AlignmentOnAxis(axis);
}

void LayoutGroup::PlaceChild(QuarnEngine::RectTransform* child, int32_t axis, float position)
{
    if (child == nullptr)
        return;
    // The driven-property tracker records nothing in the player.
    layoutgroups_detail::PlacementWriter writer(child);
    const float size = layoutgroups_detail::AxisOf(writer.SizeDelta(), axis);
    writer.Edge(axis == 0 ? 0 : 2, position, size);
}

void LayoutGroup::PlaceAndSizeChild(QuarnEngine::RectTransform* child, int32_t axis, float position, float size)
{
    if (child == nullptr)
        return;
    layoutgroups_detail::PlacementWriter(child).Edge(axis == 0 ? 0 : 2, position, size);
}

bool LayoutGroup::IsLayoutRoot()
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!layoutgroups_detail::Alive(rect.Get()))
        return true;
    managed::Ref<QuarnEngine::Transform> parent = rect->get_parentInternal();
    if (!layoutgroups_detail::Alive(parent.Get()))
        return true;
    const LayoutParticipants* p =
        LayoutParticipants::Of(dynamic_cast<QuarnEngine::RectTransform*>(parent.Get()));
    if (p != nullptr)
        return !p->anyGroup; // enabled or not
    // A parent that is no rect: asked of its components.
    PooledList<layoutgroups_detail::ComponentRef> list;
    QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(parent.Get(), list.Get());
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        if (dynamic_cast<ILayoutGroupDriver*>(list->Get(i).Get()) != nullptr)
            return false;
    }
    return true;
}

void LayoutGroup::MarkDirty()
{
    if (!IsActive())
        return;
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!CanvasRebuildRegistry::IsLayoutPassRunning())
    {
        LayoutRebuildTask::MarkForRebuild(rect.Get());
        return;
    }
    // Marking inside the layout phase would be lost with the queue it clears: a frame later.
    managed::Ref<layoutgroups_detail::DeferredMark> routine = managed::New<layoutgroups_detail::DeferredMark>(rect.Get());
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> start(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    start(this, routine.Get());
}

void LayoutGroup::CollectChildren()
{
    namespace d = layoutgroups_detail;
    m_Children.clear();
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!d::Alive(rect.Get()))
        return;
    LayoutParticipants::Pin pin;
    LayoutParticipants::ForEachChild(
        rect.Get(), LayoutParticipants::Of(rect.Get()), [](const LayoutParticipants&) { return true; },
        [this](QuarnEngine::RectTransform* child, void* native, const LayoutParticipants* p) {
            if (layoutgroups_detail::TakesPart(native, p))
                m_Children.push_back(managed::Ref<QuarnEngine::RectTransform>(child));
        });
}

void LayoutGroup::AppendCollected(QuarnEngine::RectTransform* child)
{
    LayoutParticipants::Pin pin;
    const LayoutParticipants* p = LayoutParticipants::Of(child);
    void* native = LayoutParticipants::NativeOfRect(child);
    if (p != nullptr && native != nullptr && layoutgroups_detail::TakesPart(native, p))
        m_Children.push_back(managed::Ref<QuarnEngine::RectTransform>(child));
}

void LayoutGroup::OnEnable()
{
    MarkDirty();
}

void LayoutGroup::OnDisable()
{
    LayoutRebuildTask::MarkForRebuild(GetRect().Get());
}

void LayoutGroup::OnDidApplyAnimationProperties()
{
    MarkDirty();
}

void LayoutGroup::OnRectTransformDimensionsChange()
{
    // A nested group is resized by its parent's layout; only a root marks itself.
    if (IsLayoutRoot())
        MarkDirty();
}

void LayoutGroup::OnTransformChildrenChanged()
{
    MarkDirty();
}

// ---------------- LinearLayoutGroup ----------------
LinearLayoutGroup::Sizes LinearLayoutGroup::ChildSizes(QuarnEngine::RectTransform* child, int32_t axis,
                                                       bool sizeChildren, bool expandChildren)
{
    Sizes s;
    if (sizeChildren)
    {
        const LayoutQuery::AxisSizes resolved = LayoutQuery::SizesAlong(child, axis);
        s.min = resolved.min;
        s.preferred = resolved.preferred;
        s.flexible = resolved.flexible;
    }
    else
    {
        s.min = s.preferred = layoutgroups_detail::AxisOf(child->get_sizeDelta(), axis);
        s.flexible = 0;
    }
    if (expandChildren && s.flexible < 1)
        s.flexible = 1;
    return s;
}

void LinearLayoutGroup::ComputeAxis(int32_t axis, bool vertical)
{
    const float pad = PaddingSum(axis);
    const float spacing = layoutgroups_detail::FiniteOrZero(m_Spacing);
    float totalMin = pad;
    float totalPreferred = pad;
    float totalFlexible = 0;
    const bool cross = (axis == 1) != vertical;
    const bool sizeChildren = axis == 0 ? m_SizeChildWidth : m_SizeChildHeight;
    const bool expand = axis == 0 ? m_ExpandChildWidth : m_ExpandChildHeight;
    for (const managed::Ref<QuarnEngine::RectTransform>& child : m_Children)
    {
        const Sizes s = ChildSizes(child.Get(), axis, sizeChildren, expand);
        if (cross)
        {
            totalMin = std::fmax(s.min + pad, totalMin);
            totalPreferred = std::fmax(s.preferred + pad, totalPreferred);
            totalFlexible = std::fmax(s.flexible, totalFlexible);
        }
        else
        {
            totalMin += s.min + spacing;
            totalPreferred += s.preferred + spacing;
            totalFlexible += s.flexible;
        }
    }
    if (!cross && !m_Children.empty())
    {
        totalMin -= spacing;
        totalPreferred -= spacing;
    }
    totalPreferred = std::fmax(totalMin, totalPreferred);
    SetTotals(totalMin, totalPreferred, totalFlexible, axis);
}

void LinearLayoutGroup::PlaceAxis(int32_t axis, bool vertical)
{
    namespace d = layoutgroups_detail;
    const float size = RectSize(axis);
    const float align = AlignmentOnAxis(axis);
    const bool cross = (axis == 1) != vertical;
    const bool sizeChildren = axis == 0 ? m_SizeChildWidth : m_SizeChildHeight;
    const bool expand = axis == 0 ? m_ExpandChildWidth : m_ExpandChildHeight;
    if (cross)
    {
        const float inner = size - PaddingSum(axis);
        for (const managed::Ref<QuarnEngine::RectTransform>& child : m_Children)
        {
            const Sizes s = ChildSizes(child.Get(), axis, sizeChildren, expand);
            const float space = d::ClampLowFirst(inner, s.min, s.flexible > 0 ? size : s.preferred);
            const float start = StartOffset(axis, space);
            if (sizeChildren)
                PlaceAndSizeChild(child.Get(), axis, start, space);
            else
                PlaceChild(child.Get(), axis, start + (space - d::AxisOf(child->get_sizeDelta(), axis)) * align);
        }
        return;
    }
    const float totalMin = GetTotalMin(axis);
    const float totalPreferred = GetTotalPreferred(axis);
    const float totalFlexible = GetTotalFlexible(axis);
    float pos = PaddingLead(axis);
    if (totalFlexible == 0 && totalPreferred < size)
        pos = StartOffset(axis, totalPreferred - PaddingSum(axis));
    float t = 0;
    if (totalMin != totalPreferred)
        t = d::ClampLowFirst((size - totalMin) / (totalPreferred - totalMin), 0.0f, 1.0f);
    float k = 0;
    if (size > totalPreferred && totalFlexible > 0)
        k = (size - totalPreferred) / totalFlexible;
    for (const managed::Ref<QuarnEngine::RectTransform>& child : m_Children)
    {
        const Sizes s = ChildSizes(child.Get(), axis, sizeChildren, expand);
        const float childSize = s.min + (s.preferred - s.min) * t + s.flexible * k;
        if (sizeChildren)
            PlaceAndSizeChild(child.Get(), axis, pos, childSize);
        else
            PlaceChild(child.Get(), axis, pos + (childSize - d::AxisOf(child->get_sizeDelta(), axis)) * align);
        pos += childSize + d::FiniteOrZero(m_Spacing);
    }
}

// ---------------- GridLayoutGroup ----------------
QuarnEngine::Vector2 GridLayoutGroup::CellSize() const
{
    return layoutgroups_detail::FiniteOrZero(m_CellSize);
}

QuarnEngine::Vector2 GridLayoutGroup::CellSpacing() const
{
    return layoutgroups_detail::FiniteOrZero(m_CellSpacing);
}

int32_t GridLayoutGroup::CellsThatFit(float size, float padding, float cell, float spacing)
{
    if (!(cell + spacing > 0))
        return INT32_MAX;
    const int32_t fit = layoutgroups_detail::ToCount(std::floor((size - padding + spacing + 0.001f) / (cell + spacing)));
    return fit < 1 ? 1 : fit;
}

void GridLayoutGroup::MeasureWidth()
{
    namespace d = layoutgroups_detail;
    CollectChildren();
    const int32_t n = int32_t(m_Children.size());
    int32_t minColumns = 0;
    int32_t preferredColumns = 0;
    if (m_CountRule == kGridFixedColumns)
        minColumns = preferredColumns = FixedCount();
    else if (m_CountRule == kGridFixedRows)
        minColumns = preferredColumns = d::CeilCount(float(n) / float(FixedCount()) - 0.001f);
    else
    {
        minColumns = 1;
        preferredColumns = d::CeilCount(std::sqrt(double(n)));
    }
    const float ph = PaddingSum(0);
    const float step = CellSize().x + CellSpacing().x;
    SetTotals(ph + float(minColumns) * step - CellSpacing().x, ph + float(preferredColumns) * step - CellSpacing().x, -1, 0);
}

void GridLayoutGroup::MeasureHeight()
{
    namespace d = layoutgroups_detail;
    const int32_t n = int32_t(m_Children.size());
    int32_t rows = 0;
    if (m_CountRule == kGridFixedColumns)
        rows = d::CeilCount(float(n) / float(FixedCount()) - 0.001f);
    else if (m_CountRule == kGridFixedRows)
        rows = FixedCount();
    else
    {
        // The same guard as placement: no positive cell step means unlimited columns.
        const int32_t columns = CellsThatFit(RectSize(0), PaddingSum(0), CellSize().x, CellSpacing().x);
        rows = d::CeilCount(double(n) / double(columns));
    }
    const float height = PaddingSum(1) + float(rows) * (CellSize().y + CellSpacing().y) - CellSpacing().y;
    SetTotals(height, height, -1, 1);
}

void GridLayoutGroup::PlaceCells(int32_t axis)
{
    namespace d = layoutgroups_detail;
    if (axis == 0)
    {
        for (const managed::Ref<QuarnEngine::RectTransform>& child : m_Children)
        {
            const QuarnEngine::Vector2 topLeft(0, 1);
            d::PlacementWriter writer(child.Get());
            writer.AnchorMin(topLeft);
            writer.AnchorMax(topLeft);
            writer.SizeDelta(CellSize());
        }
        return;
    }
    const int32_t n = int32_t(m_Children.size());
    if (n == 0)
        return;
    const float width = RectSize(0);
    const float height = RectSize(1);
    int32_t columns = 0;
    int32_t rows = 0;
    if (m_CountRule == kGridFixedColumns)
    {
        columns = FixedCount();
        rows = d::CeilCount(float(n) / float(columns) - 0.001f);
    }
    else if (m_CountRule == kGridFixedRows)
    {
        rows = FixedCount();
        columns = d::CeilCount(float(n) / float(rows) - 0.001f);
    }
    else
    {
        columns = CellsThatFit(width, PaddingSum(0), CellSize().x, CellSpacing().x);
        rows = CellsThatFit(height, PaddingSum(1), CellSize().y, CellSpacing().y);
    }
    const int32_t cornerX = m_FirstCorner % 2;
    const int32_t cornerY = m_FirstCorner / 2;
    const bool alongWidth = m_FillAxis == kGridAlongWidth;
    int32_t perLine;
    int32_t usedX;
    int32_t usedY;
    if (alongWidth)
    {
        perLine = columns;
        usedX = d::ClampInt(columns, 1, n);
        usedY = d::ClampInt(rows, 1, d::CeilCount(double(n) / double(perLine)));
    }
    else
    {
        perLine = rows;
        usedY = d::ClampInt(rows, 1, n);
        usedX = d::ClampInt(columns, 1, d::CeilCount(double(n) / double(perLine)));
    }
    if (perLine < 1)
        perLine = 1;
    const float blockWidth = float(usedX) * CellSize().x + float(usedX - 1) * CellSpacing().x;
    const float blockHeight = float(usedY) * CellSize().y + float(usedY - 1) * CellSpacing().y;
    const float x0 = StartOffset(0, blockWidth);
    const float y0 = StartOffset(1, blockHeight);
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t column = alongWidth ? i % perLine : i / perLine;
        int32_t row = alongWidth ? i / perLine : i % perLine;
        if (cornerX == 1)
            column = usedX - 1 - column;
        if (cornerY == 1)
            row = usedY - 1 - row;
        QuarnEngine::RectTransform* child = m_Children[size_t(i)].Get();
        if (child == nullptr)
            continue;
        d::PlacementWriter writer(child);
        writer.Edge(0, x0 + float(column) * (CellSize().x + CellSpacing().x), CellSize().x);
        writer.Edge(2, y0 + float(row) * (CellSize().y + CellSpacing().y), CellSize().y);
    }
}
} // namespace UICore
