#include "framework/ui/components/ScrollList.h"

#include <algorithm>
#include <cmath>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/RectHelper.h"
#include "framework/pools/PoolManager.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/UIClassRegistration.h"
#include "framework/ui/components/UIHelpers.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace scrolllist_detail
{
using QuarnEngine::Vector2;

int32_t FloorToInt(float v) { return int32_t(std::floor(v)); }
int32_t CeilToInt(float v) { return int32_t(std::ceil(v)); }
int32_t RoundToInt(float v) { return int32_t(std::nearbyint(v)); }
// A layout step of zero or less (cells of no size) would divide by zero: no cell is visible.
bool Finite(float v) { return std::isfinite(v) && std::fabs(v) < 1e9f; }

managed::Ref<managed::Object> CallDelegate(const managed::Ref<managed::Delegate>& d, void** args)
{
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = d->Invoke(args, error);
    if (error)
        managed::Raise(error);
    return result;
}

QuarnEngine::RectTransform* RectOf(QuarnEngine::GameObject* cell)
{
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(cell);
    auto* rect = dynamic_cast<QuarnEngine::RectTransform*>(t.Get());
    if (rect == nullptr)
        QuarnEngine::GenericLookupCalls::RaiseInvalidCast(t ? t->GetClass() : nullptr, QuarnEngine::RectTransform::StaticClass());
    return rect;
}

Vector2 Extent(QuarnEngine::RectTransform* rect)
{
    if (rect == nullptr || !UIBindCalls::IsAlive(rect))
        return Vector2(0, 0);
    QuarnEngine::Rect r = rect->get_rect();
    return Vector2(r.get_width(), r.get_height());
}
// The rect helper's world corners through the engine's RectTransform (its hook was empty until
// the UI library came).
void WorldCorners(managed::Object* rectTransform, Vector3f corners[4])
{
    auto* rect = dynamic_cast<QuarnEngine::RectTransform*>(rectTransform);
    static managed::Ref<managed::Array> buffer;
    if (!buffer)
        buffer = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), 4);
    if (rect == nullptr || !UIBindCalls::IsAlive(rect))
    {
        for (int i = 0; i < 4; ++i)
            corners[i] = Vector3f(0, 0, 0);
        return;
    }
    rect->GetWorldCorners(buffer.Get());
    const QuarnEngine::Vector3* v = buffer->Data<QuarnEngine::Vector3>();
    for (int i = 0; i < 4; ++i)
        corners[i] = Vector3f(v[i].x, v[i].y, v[i].z);
}
} // namespace scrolllist_detail

// ---- ScrollList
UIControls::ScrollRect* ScrollList::GetScrollRect()
{
    if (!m_ScrollRect)
        m_ScrollRect = managed::Ref<managed::Object>(QuarnEngine::ComponentLookups::GetComponent<UIControls::ScrollRect>(this).Get());
    return static_cast<UIControls::ScrollRect*>(m_ScrollRect.Get());
}

QuarnEngine::RectTransform* ScrollList::ContentRect()
{
    UIControls::ScrollRect* s = GetScrollRect();
    return s != nullptr ? s->GetContent().Get() : nullptr;
}

QuarnEngine::RectTransform* ScrollList::ViewportRect()
{
    UIControls::ScrollRect* s = GetScrollRect();
    return s != nullptr ? s->GetViewRect().Get() : nullptr;
}

QuarnEngine::Vector2 ScrollList::ContentExtent() { return scrolllist_detail::Extent(ContentRect()); }
QuarnEngine::Vector2 ScrollList::ViewportExtent() { return scrolllist_detail::Extent(ViewportRect()); }

void ScrollList::Refresh(std::function<void()> callback)
{
    LayoutDirty = true;
    RefreshAllPending = true;
    RefreshCallback = std::move(callback);
}

void ScrollList::ScrollTo(int32_t index, float offset, float speed)
{
    ScrollTarget = index;
    ScrollOffset = offset;
    ScrollSpeed = speed;
}

std::vector<managed::Ref<QuarnEngine::GameObject>> ScrollList::GetCells()
{
    std::stable_sort(Cells.begin(), Cells.end(), [](const CellRecord& a, const CellRecord& b) { return a.index < b.index; });
    std::vector<managed::Ref<QuarnEngine::GameObject>> out;
    out.reserve(Cells.size());
    for (const CellRecord& r : Cells)
        out.push_back(r.cell);
    return out;
}

managed::Ref<managed::Array> ScrollList::GetCellArray()
{
    std::vector<managed::Ref<QuarnEngine::GameObject>> cells = GetCells();
    managed::Ref<managed::Array> out = managed::Array::New(QuarnEngine::GameObject::StaticClass(), int64_t(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i)
        out->SetRef(int64_t(i), cells[i].Get());
    return out;
}

void ScrollList::SetCreateCellDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
    {
        CreateCell = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> d(callback);
    CreateCell = [d](int32_t index) {
        void* args[] = {&index};
        managed::Ref<managed::Object> made = scrolllist_detail::CallDelegate(d, args);
        return managed::Ref<QuarnEngine::GameObject>(dynamic_cast<QuarnEngine::GameObject*>(made.Get()));
    };
}

void ScrollList::SetCountDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
    {
        CellCountProvider = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> d(callback);
    CellCountProvider = [d]() {
        managed::Ref<managed::Object> n = scrolllist_detail::CallDelegate(d, nullptr);
        return n ? managed::Unbox<int32_t>(n.Get()) : 0;
    };
}

void ScrollList::SetSizeDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
    {
        CellSizeProvider = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> d(callback);
    CellSizeProvider = [d](int32_t index) {
        void* args[] = {&index};
        managed::Ref<managed::Object> size = scrolllist_detail::CallDelegate(d, args);
        return size ? managed::Unbox<QuarnEngine::Vector2>(size.Get()) : QuarnEngine::Vector2(0, 0);
    };
}

void ScrollList::SetReleaseDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
    {
        ReleaseCell = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> d(callback);
    ReleaseCell = [d](int32_t index, QuarnEngine::GameObject* cell) {
        void* args[] = {&index, cell};
        scrolllist_detail::CallDelegate(d, args);
    };
}

void ScrollList::RefreshWithDelegate(managed::Delegate* callback)
{
    if (callback == nullptr)
    {
        Refresh(nullptr);
        return;
    }
    managed::Ref<managed::Delegate> d(callback);
    Refresh([d]() { scrolllist_detail::CallDelegate(d, nullptr); });
}

void ScrollList::OnEnable()
{
    UICore::UIComponentBase::OnEnable();
    UIControls::ScrollRect* s = GetScrollRect();
    if (m_Listening || s == nullptr || !s->GetOnPositionChanged())
        return;
    if (managed::Method* m = managed::FindMethod(ScrollList::StaticClass(), "OnScrolled", 1))
    {
        s->GetOnPositionChanged()->AddListener(managed::Delegate::Create(managed::Ref<managed::Object>(this), m));
        m_Listening = true;
    }
}

void ScrollList::OnDisable()
{
    UIControls::ScrollRect* s = GetScrollRect();
    if (m_Listening && s != nullptr && UIBindCalls::IsAlive(s) && s->GetOnPositionChanged())
    {
        managed::Method* m = managed::FindMethod(ScrollList::StaticClass(), "OnScrolled", 1);
        managed::Ref<managed::Delegate> mine = managed::Delegate::Create(managed::Ref<managed::Object>(this), m);
        s->GetOnPositionChanged()->RemoveListener(mine.Get());
    }
    m_Listening = false;
    UICore::UIComponentBase::OnDisable();
}

void ScrollList::Update()
{
    Relayout();
    if (ScrollTarget < 0)
    {
        if (!Dragging)
            SnapStep();
    }
    else if (CellCount > 0)
        ScrollStep();
    ApplyPendingRefreshes();
}

void ScrollList::LateUpdate()
{
    Relayout();
    if (ScrollTarget >= 0 && ScrollSpeed <= 0 && CellCount > 0)
        ScrollStep();
    ApplyPendingRefreshes();
}

void ScrollList::Relayout()
{
    if (!LayoutDirty)
        return;
    if (!CellCountProvider)
        managed::ThrowNullReference();
    CellCount = CellCountProvider();
    QuarnEngine::Vector2 size = ContentSize(CellCount);
    QuarnEngine::RectTransform* viewport = ViewportRect();
    if (viewport != nullptr && UIBindCalls::IsAlive(viewport))
    {
        QuarnEngine::Vector2 view = ViewportExtent();
        size.x = std::max(size.x, view.x);
        size.y = std::max(size.y, view.y);
    }
    QuarnEngine::RectTransform* content = ContentRect();
    if (content == nullptr)
        managed::ThrowNullReference();
    const QuarnEngine::Vector2 centre(0.5f, 0.5f);
    content->set_anchorMin(centre);
    content->set_anchorMax(centre);
    content->set_pivot(centre);
    content->set_sizeDelta(size);
    LayoutDirty = false;
}

void ScrollList::ApplyPendingRefreshes()
{
    if (RefreshAllPending)
    {
        RefreshAll();
        RefreshAllPending = false;
        RefreshVisiblePending = false;
        std::function<void()> callback = std::move(RefreshCallback);
        RefreshCallback = nullptr;
        if (RefreshListener)
            RefreshListener();
        if (callback)
            callback();
    }
    else if (RefreshVisiblePending)
    {
        RefreshVisible();
        RefreshVisiblePending = false;
    }
}

void ScrollList::ClampedRange(int32_t& first, int32_t& last)
{
    UIControls::ScrollRect* s = GetScrollRect();
    QuarnEngine::Vector2 n(0, 0);
    if (s != nullptr)
    {
        const int32_t axis = ScrollAxis();
        if (axis == 0)
            n.x = s->GetNormalizedX();
        else if (axis == 1)
            n.y = s->GetNormalizedY();
        else
            n = s->GetNormalizedPosition();
    }
    VisibleRange(n.x, n.y, first, last);
    first = std::clamp(first, 0, std::max(CellCount, 0));
    last = std::clamp(last, 0, std::max(CellCount, 0));
}

managed::Ref<QuarnEngine::GameObject> ScrollList::MakeCell(int32_t index)
{
    if (!CreateCell)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::GameObject> cell = CreateCell(index);
    if (!cell)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(cell.Get());
    QuarnEngine::RectTransform* content = ContentRect();
    // A recycled cell usually comes back under the content already.
    if (UICore::UIObjectCalls::ParentOf(t.Get()).Get() != static_cast<QuarnEngine::Transform*>(content))
        UICore::UIObjectCalls::SetParent(t.Get(), content, false);
    PositionCell(cell.Get(), index);
    Cells.push_back({cell, index});
    return cell;
}

void ScrollList::BeginPlacement()
{
    m_PlacementSize = PlacementContentSize();
    m_Placing = true;
}

QuarnEngine::Vector2 ScrollList::PlacementContentSize()
{
    if (m_Placing)
        return m_PlacementSize;
    QuarnEngine::RectTransform* content = ContentRect();
    return content != nullptr ? content->get_sizeDelta() : QuarnEngine::Vector2(0, 0);
}

void ScrollList::GiveBack(const CellRecord& record)
{
    if (ReleaseCell)
        ReleaseCell(record.index, record.cell.Get());
    else
        PoolManager::Instance()->Release(record.cell.Get(), false);
}

void ScrollList::RefreshAll()
{
    int32_t first = 0, last = 0;
    ClampedRange(first, last);
    std::vector<CellRecord> old;
    old.swap(Cells);
    for (const CellRecord& r : old)
        GiveBack(r);
    {
        const PlacementBatch batch(*this);
        for (int32_t i = first; i < last; ++i)
            MakeCell(i);
    }
    FirstVisible = first;
    LastVisible = last;
    for (size_t i = 0; i < Cells.size(); ++i)
        OnCellVisible(Cells[i].cell.Get(), Cells[i].index);
}

void ScrollList::RefreshVisible()
{
    int32_t first = 0, last = 0;
    ClampedRange(first, last);
    if (first != FirstVisible || last != LastVisible)
        UpdateRange(first, last);
    for (size_t i = 0; i < Cells.size(); ++i)
        OnCellVisible(Cells[i].cell.Get(), Cells[i].index);
}

void ScrollList::UpdateRange(int32_t first, int32_t last)
{
    // Kept cells stay in place in their order; the leaving ones go to a reused list, and a mark
    // per visible index tells which ones are still to make (one pass each way, not a search of
    // every cell for every index).
    m_Leaving.clear();
    m_Present.assign(size_t(std::max(last - first, 0)), 0);
    size_t kept = 0;
    for (size_t k = 0; k < Cells.size(); ++k)
    {
        CellRecord& r = Cells[k];
        if (r.index >= first && r.index < last)
        {
            m_Present[size_t(r.index - first)] = 1;
            if (kept != k)
                Cells[kept] = std::move(r);
            ++kept;
        }
        else
            m_Leaving.push_back(std::move(r));
    }
    Cells.resize(kept);
    for (const CellRecord& r : m_Leaving)
    {
        managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(r.cell.Get());
        if (t)
        {
            TransformHelper::SetLocalPosition(t.Get(), 0, 0, 0);
            t->set_localRotation(QuarnEngine::Quaternion::get_identity());
            TransformHelper::SetLocalScale(t.Get(), 1, 1, 1);
        }
        GiveBack(r);
    }
    m_Leaving.clear();
    {
        const PlacementBatch batch(*this);
        for (int32_t i = first; i < last; ++i)
            if (m_Present[size_t(i - first)] == 0)
                MakeCell(i);
    }
    FirstVisible = first;
    LastVisible = last;
}

void ScrollList::ScrollStep()
{
    ScrollTarget = std::clamp(ScrollTarget, 0, CellCount - 1);
    const QuarnEngine::Vector2 p = CellPosition(ScrollTarget);
    const QuarnEngine::Vector2 content = ContentExtent(), view = ViewportExtent();
    const float w = content.x - view.x, h = content.y - view.y;
    UIControls::ScrollRect* s = GetScrollRect();
    if (s == nullptr)
        managed::ThrowNullReference();
    const QuarnEngine::Vector2 c = s->GetNormalizedPosition();
    const float tx = w > 0 ? (p.x + ScrollOffset) / w : c.x;
    const float ty = h > 0 ? 1.0f - (p.y + ScrollOffset) / h : c.y;
    if (ScrollSpeed > 0)
    {
        // Towards the target along the straight line (both axes: stepping x alone made a
        // vertical list's animated jump land at once).
        const float dx = tx - c.x, dy = ty - c.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        const float step = ScrollSpeed * UIBindCalls::DeltaTime();
        if (step < distance)
        {
            const float k = step / distance;
            s->SetNormalizedPosition(QuarnEngine::Vector2(c.x + dx * k, c.y + dy * k));
            return;
        }
    }
    s->SetNormalizedPosition(QuarnEngine::Vector2(tx, ty));
    ScrollTarget = -1;
}

// ---- GridScrollList
QuarnEngine::Vector2 GridScrollList::ContentSize(int32_t count)
{
    const int32_t n = Arrange();
    const int32_t lines = scrolllist_detail::CeilToInt(float(count) / float(n));
    if (Vertical())
        return QuarnEngine::Vector2(float(n) * CellSize.x + Spacing.x * float(n - 1),
                                    float(lines) * CellSize.y + Spacing.y * float(lines - 1));
    return QuarnEngine::Vector2(float(lines) * CellSize.x + Spacing.x * float(lines - 1),
                                float(n) * CellSize.y + Spacing.y * float(n - 1));
}

int32_t GridScrollList::FirstLine(float scrolled, bool vertical, const QuarnEngine::Vector2& content,
                                  const QuarnEngine::Vector2& view)
{
    const float v = vertical ? (Spacing.y + (content.y - view.y - scrolled)) / (Spacing.y + CellSize.y)
                             : (Spacing.x + scrolled) / (Spacing.x + CellSize.x);
    return scrolllist_detail::Finite(v) ? scrolllist_detail::FloorToInt(v) : 0;
}

void GridScrollList::VisibleRange(float nx, float ny, int32_t& first, int32_t& last)
{
    const int32_t n = Arrange();
    const QuarnEngine::Vector2 content = ContentExtent(), view = ViewportExtent();
    float lastLine = 0;
    if (Vertical())
    {
        const float b = ny * (content.y - view.y);
        first = n * FirstLine(b, true, content, view);
        lastLine = (content.y - b - 0.5f * Spacing.y) / (Spacing.y + CellSize.y);
    }
    else
    {
        const float a = nx * (content.x - view.x);
        first = n * FirstLine(a, false, content, view);
        lastLine = (view.x + a - 0.5f * Spacing.x) / (Spacing.x + CellSize.x);
    }
    last = scrolllist_detail::Finite(lastLine) ? n * (scrolllist_detail::FloorToInt(lastLine) + 1) : 0;
    if (!scrolllist_detail::Finite(lastLine))
        first = 0;
}

void GridScrollList::PositionCell(QuarnEngine::GameObject* cell, int32_t index)
{
    QuarnEngine::RectTransform* rect = scrolllist_detail::RectOf(cell);
    rect->set_anchorMin(QuarnEngine::Vector2(0, 0));
    rect->set_anchorMax(QuarnEngine::Vector2(0, 0));
    rect->set_sizeDelta(CellSize);
    const int32_t n = Arrange();
    const int32_t k = index % n, line = index / n;
    const int32_t kk = FillDirection != 0 ? n - k - 1 : k;
    if (Vertical())
    {
        rect->set_pivot(QuarnEngine::Vector2(0, 1));
        const float top = PlacementContentSize().y;
        rect->set_anchoredPosition(QuarnEngine::Vector2(float(kk) * (CellSize.x + Spacing.x),
                                                        top - float(line) * (CellSize.y + Spacing.y)));
    }
    else
    {
        rect->set_pivot(QuarnEngine::Vector2(0, 0));
        rect->set_anchoredPosition(
            QuarnEngine::Vector2(float(line) * (CellSize.x + Spacing.x), float(kk) * (CellSize.y + Spacing.y)));
    }
}

QuarnEngine::Vector2 GridScrollList::CellPosition(int32_t index)
{
    const int32_t n = Arrange();
    const int32_t k = index % n, line = index / n;
    if (Vertical())
        return QuarnEngine::Vector2(float(k) * (CellSize.x + Spacing.x), float(line) * (CellSize.y + Spacing.y));
    return QuarnEngine::Vector2(float(line) * (CellSize.x + Spacing.x), float(k) * (CellSize.y + Spacing.y));
}

void GridScrollList::SnapStep()
{
    if (!Snap)
        return;
    UIControls::ScrollRect* s = GetScrollRect();
    QuarnEngine::RectTransform* content = ContentRect();
    if (s == nullptr || content == nullptr)
        return;
    const QuarnEngine::Vector2 extent = ContentExtent(), view = ViewportExtent();
    const QuarnEngine::Vector2 normalized = s->GetNormalizedPosition();
    QuarnEngine::Vector2 position = content->get_anchoredPosition();
    const int32_t n = Arrange();
    const bool vertical = Vertical();
    const float e = vertical ? extent.y - view.y : extent.x - view.x;
    const float scrolled = (vertical ? normalized.y : normalized.x) * e + 0.5f * (vertical ? CellSize.y : CellSize.x);
    const int32_t f = n * FirstLine(scrolled, vertical, extent, view);
    const QuarnEngine::Vector2 cellAt = CellPosition(scrolllist_detail::RoundToInt(float(f)));
    const float t = e * 0.5f - (vertical ? cellAt.y : cellAt.x);
    float& current = vertical ? position.y : position.x;
    if (std::fabs(t - current) > SnapSpeed * 0.03f)
    {
        float k = std::clamp(UIBindCalls::DeltaTime() * SnapSpeed, 0.0f, 1.0f);
        current = current + (t - current) * k;
    }
    else
        current = t;
    content->set_anchoredPosition(position);
}

// ---- VariableScrollList
QuarnEngine::Vector2 VariableScrollList::ContentSize(int32_t count)
{
    if (count <= 0)
        return QuarnEngine::Vector2(0, 0);
    if (!CellSizeProvider)
        managed::ThrowNullReference();
    if (Sizes.size() < size_t(count))
        Sizes.assign(size_t(count), 0.0f);
    if (Offsets.size() < size_t(count))
        Offsets.assign(size_t(count), 0.0f);
    float t = 0, m = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const QuarnEngine::Vector2 s = CellSizeProvider(i);
        const float along = Vertical() ? s.y : s.x, across = Vertical() ? s.x : s.y;
        Sizes[size_t(i)] = along;
        Offsets[size_t(i)] = t;
        m = std::max(m, across);
        t += along + Spacing;
    }
    return Vertical() ? QuarnEngine::Vector2(m, t) : QuarnEngine::Vector2(t, m);
}

int32_t VariableScrollList::LowestAtOrAfter(float b) const
{
    int32_t lo = 0, hi = std::min(CellCount, int32_t(Offsets.size()));
    while (lo < hi)
    {
        const int32_t mid = (lo + hi) / 2;
        if (b <= Offsets[size_t(mid)])
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void VariableScrollList::VisibleRange(float nx, float ny, int32_t& first, int32_t& last)
{
    const QuarnEngine::Vector2 content = ContentExtent(), view = ViewportExtent();
    const float b = Vertical() ? ny * (content.y - view.y) : nx * (content.x - view.x);
    const float d = Vertical() ? view.y : view.x;
    first = LowestAtOrAfter(b);
    last = LowestAtOrAfter(b + d);
    if (first > 0)
        --first;
}

void VariableScrollList::PositionCell(QuarnEngine::GameObject* cell, int32_t index)
{
    QuarnEngine::RectTransform* rect = scrolllist_detail::RectOf(cell);
    const QuarnEngine::Vector2 zero(0, 0);
    rect->set_anchorMin(zero);
    rect->set_anchorMax(zero);
    rect->set_pivot(zero);
    const float offset = size_t(index) < Offsets.size() ? Offsets[size_t(index)] : 0.0f;
    const float size = size_t(index) < Sizes.size() ? Sizes[size_t(index)] : 0.0f;
    const QuarnEngine::Vector2 current = rect->get_sizeDelta();
    if (Vertical())
    {
        rect->set_anchoredPosition(QuarnEngine::Vector2(0, offset));
        rect->set_sizeDelta(QuarnEngine::Vector2(current.x, size));
    }
    else
    {
        rect->set_anchoredPosition(QuarnEngine::Vector2(offset, 0));
        rect->set_sizeDelta(QuarnEngine::Vector2(size, current.y));
    }
}

QuarnEngine::Vector2 VariableScrollList::CellPosition(int32_t index)
{
    const float offset = index >= 0 && size_t(index) < Offsets.size() ? Offsets[size_t(index)] : 0.0f;
    return Vertical() ? QuarnEngine::Vector2(0, offset) : QuarnEngine::Vector2(offset, 0);
}

// ---- PageView
QuarnEngine::Vector2 PageView::ContentSize(int32_t count)
{
    const float p = Along(PageSize), v = Along(ViewportExtent());
    const float along = float(count) * p + Spacing * float(std::max(count - 1, 0)) + (v - p);
    const float across = Across(PageSize);
    return Vertical() ? QuarnEngine::Vector2(across, along) : QuarnEngine::Vector2(along, across);
}

float PageView::Offset(float nx, float ny)
{
    const float n = Vertical() ? ny : nx;
    const float c = Along(ContentExtent()), v = Along(ViewportExtent()), p = Along(PageSize);
    return n * (c - v) + (v - p) / 2.0f;
}

float PageView::StartIndex(float x)
{
    const float p = Along(PageSize), v = Along(ViewportExtent());
    return (x - (v - p - Spacing / 2.0f)) / (p + Spacing);
}

float PageView::EndIndex(float x)
{
    const float p = Along(PageSize), v = Along(ViewportExtent());
    return (x - (v - p + Spacing / 2.0f)) / (p + Spacing) + 1.0f;
}

void PageView::VisibleRange(float nx, float ny, int32_t& first, int32_t& last)
{
    const float o = Offset(nx, ny), v = Along(ViewportExtent());
    const float a = StartIndex(o), b = EndIndex(o + v);
    // Pages of no size would divide by zero: nothing is visible.
    if (!scrolllist_detail::Finite(a) || !scrolllist_detail::Finite(b))
    {
        first = last = 0;
        return;
    }
    first = scrolllist_detail::FloorToInt(a);
    last = scrolllist_detail::FloorToInt(b);
}

int32_t PageView::CurrentPage()
{
    UIControls::ScrollRect* s = GetScrollRect();
    const QuarnEngine::Vector2 n = s != nullptr ? s->GetNormalizedPosition() : QuarnEngine::Vector2(0, 0);
    const float page = StartIndex(Offset(n.x, n.y) + Along(ViewportExtent()) / 2.0f);
    return scrolllist_detail::Finite(page) ? scrolllist_detail::FloorToInt(page) : 0;
}

void PageView::PositionCell(QuarnEngine::GameObject* cell, int32_t index)
{
    QuarnEngine::RectTransform* rect = scrolllist_detail::RectOf(cell);
    rect->set_anchorMin(QuarnEngine::Vector2(0, 0));
    rect->set_anchorMax(QuarnEngine::Vector2(0, 0));
    rect->set_pivot(QuarnEngine::Vector2(0.5f, 0.5f));
    rect->set_sizeDelta(PageSize);
    const float p = Along(PageSize), v = Along(ViewportExtent());
    const float along = (v - p) / 2.0f + p / 2.0f + float(index) * (p + Spacing);
    const float across = Across(PageSize) / 2.0f;
    rect->set_anchoredPosition(Vertical() ? QuarnEngine::Vector2(across, along) : QuarnEngine::Vector2(along, across));
}

QuarnEngine::Vector2 PageView::CellPosition(int32_t index)
{
    const float along = float(index) * (Along(PageSize) + Spacing);
    return Vertical() ? QuarnEngine::Vector2(0, along) : QuarnEngine::Vector2(along, 0);
}

void PageView::OnCellVisible(QuarnEngine::GameObject* cell, int32_t)
{
    if (!(ScaleRange > 0))
        return;
    QuarnEngine::RectTransform* rect = scrolllist_detail::RectOf(cell);
    QuarnEngine::RectTransform* viewport = ViewportRect();
    if (viewport == nullptr)
        return;
    const float d = Vertical() ? std::fabs(RectHelper::GetWorldCenterY(rect) - RectHelper::GetWorldCenterY(viewport))
                               : std::fabs(RectHelper::GetWorldCenterX(rect) - RectHelper::GetWorldCenterX(viewport));
    const float scale = std::max(SideScale, 1.0f / (d / ScaleRange + 1.0f));
    managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(cell);
    TransformHelper::SetLocalScale(t.Get(), scale, scale, scale);
}

void PageView::SnapStep()
{
    if (!Snap)
        return;
    UIControls::ScrollRect* s = GetScrollRect();
    QuarnEngine::RectTransform* content = ContentRect();
    if (s == nullptr || content == nullptr)
        return;
    const float step = Along(PageSize) + Spacing;
    if (!(step > 0))
        return;
    const QuarnEngine::Vector2 n = s->GetNormalizedPosition();
    const float l = Along(ContentExtent()) - Along(ViewportExtent());
    const float k = std::nearbyint((Vertical() ? n.y : n.x) * l / step);
    const float target = l / 2.0f - k * step;
    QuarnEngine::Vector2 position = content->get_anchoredPosition();
    float& current = Vertical() ? position.y : position.x;
    if (std::fabs(target - current) > SnapSpeed * 0.03f)
        current = current + (target - current) * std::clamp(UIBindCalls::DeltaTime() * SnapSpeed, 0.0f, 1.0f);
    else
        current = target;
    content->set_anchoredPosition(position);
}

void RegisterScrollListClasses()
{
    static bool done = [] {
        namespace reg = UIClassRegistration;
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        RectHelper::Hooks corners;
        corners.getWorldCorners = &scrolllist_detail::WorldCorners;
        RectHelper::SetHooks(corners);
        managed::ClassBuilder<ScrollList> base(*image, ns, "ScrollList");
        base.Parent(UICore::UIComponentBase::StaticClass())
            .Method("Update", &ScrollList::Update)
            .Method("LateUpdate", &ScrollList::LateUpdate)
            .Method("OnScrolled", &ScrollList::OnScrolled);
        managed::ClassBuilder<GridScrollList> grid(*image, ns, "GridScrollList");
        grid.Parent(ScrollList::StaticClass());
        reg::Stored(grid, "ScrollDirection", &GridScrollList::ScrollDirection);
        grid.FieldAttributeInstance(reg::Tooltip("The element scroll direction."));
        reg::Stored(grid, "FillDirection", &GridScrollList::FillDirection);
        grid.FieldAttributeInstance(reg::Tooltip("The element fill direction."));
        reg::Stored(grid, "Spacing", &GridScrollList::Spacing);
        grid.FieldAttributeInstance(reg::Tooltip("The space between each element."));
        reg::Stored(grid, "CellSize", &GridScrollList::CellSize);
        grid.FieldAttributeInstance(reg::Tooltip("The size of each cell."));
        reg::Stored(grid, "ArrangeCount", &GridScrollList::ArrangeCount);
        grid.FieldAttributeInstance(reg::Tooltip("The arrange count of the grid."));
        reg::Stored(grid, "Snap", &GridScrollList::Snap);
        grid.FieldAttributeInstance(reg::Tooltip("Whether snapping the element in the border."));
        reg::Stored(grid, "SnapSpeed", &GridScrollList::SnapSpeed);
        grid.FieldAttributeInstance(reg::Tooltip("The snap animation speed."));
        managed::ClassBuilder<VariableScrollList> variable(*image, ns, "VariableScrollList");
        variable.Parent(ScrollList::StaticClass());
        reg::Stored(variable, "ScrollDirection", &VariableScrollList::ScrollDirection);
        variable.FieldAttributeInstance(reg::Tooltip("The element scroll direction."));
        reg::Stored(variable, "Spacing", &VariableScrollList::Spacing);
        variable.FieldAttributeInstance(reg::Tooltip("The space between each element."));
        reg::Stored(variable, "Snap", &VariableScrollList::Snap);
        variable.FieldAttributeInstance(reg::Tooltip("Whether snapping the element in the border."));
        managed::ClassBuilder<PageView> page(*image, ns, "PageView");
        page.Parent(ScrollList::StaticClass());
        reg::Stored(page, "ScrollDirection", &PageView::ScrollDirection);
        page.FieldAttributeInstance(reg::Tooltip("The page scroll direction."));
        reg::Stored(page, "PageSize", &PageView::PageSize);
        page.FieldAttributeInstance(reg::Tooltip("The size of each page."));
        reg::Stored(page, "Spacing", &PageView::Spacing);
        page.FieldAttributeInstance(reg::Tooltip("The space between each page."));
        reg::Stored(page, "SideScale", &PageView::SideScale);
        page.FieldAttributeInstance(reg::Tooltip("The scale when page not in the center."));
        reg::Stored(page, "ScaleRange", &PageView::ScaleRange);
        page.FieldAttributeInstance(reg::Tooltip("The range for the scale animation."));
        reg::Stored(page, "Snap", &PageView::Snap);
        page.FieldAttributeInstance(reg::Tooltip("Whether snapping the page in the center."));
        reg::Stored(page, "SnapSpeed", &PageView::SnapSpeed);
        page.Method("get_CurrentPage", &PageView::CurrentPage);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
