#include "framework/ui/components/FlowLayoutGroup.h"

#include <algorithm>
#include <cmath>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "platform/managed/Runtime.h"

namespace flowlayout_detail
{
float PreferredWidth(QuarnEngine::RectTransform* child)
{
    return UICore::LayoutQuery::PreferredWidth(child);
}
float PreferredHeight(QuarnEngine::RectTransform* child)
{
    return UICore::LayoutQuery::PreferredHeight(child);
}
} // namespace flowlayout_detail

namespace VelmoraRuntime
{
namespace fld = flowlayout_detail;

bool FlowLayoutGroup::FitterDrivesWidth()
{
    if (!fitter)
        fitter = QuarnEngine::ComponentLookups::GetComponent<UICore::ContentSizeFitter>(this);
    return fitter && fitter->GetWidthRule() != UICore::kFitNone;
}

void FlowLayoutGroup::Measure(QuarnEngine::RectTransform* child, float& width, float& height)
{
    if (measureCache != nullptr && measureCache->Lookup(child, width, height))
        return;
    width = fld::PreferredWidth(child);
    height = fld::PreferredHeight(child);
}

float FlowLayoutGroup::RowY(float cursor, float rowHeight, float groupHeight) const
{
    if (Lower())
        return groupHeight - cursor - rowHeight;
    if (Middle())
        return groupHeight / 2 - layoutHeight / 2 + cursor;
    return cursor;
}

float FlowLayoutGroup::Available()
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    const QuarnEngine::Rect r = rect ? rect->get_rect() : QuarnEngine::Rect(0, 0, 0, 0);
    return FitterDrivesWidth() ? fitWidth : r.m_Width - float(PaddingLeft()) - float(PaddingRight());
}

void FlowLayoutGroup::TakeChild(RowRun& run, float width, float height, bool gapAfter) const
{
    if (run.rowWidth + width > run.available)
    {
        run.cursor += run.rowHeight + spacing.y;
        run.rowWidth = 0;
        run.rowHeight = 0;
    }
    run.rowWidth += width;
    if (gapAfter)
        run.rowWidth += spacing.x;
    run.widestRow = std::max(run.widestRow, run.rowWidth);
    run.rowHeight = std::max(run.rowHeight, height);
}

float FlowLayoutGroup::SetLayout(int32_t axis, bool inputOnly)
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    const QuarnEngine::Rect r = rect ? rect->get_rect() : QuarnEngine::Rect(0, 0, 0, 0);
    const float groupHeight = r.m_Height;
    const bool lower = Lower();
    RowRun run;
    run.available = Available();
    run.cursor = lower ? float(PaddingBottom()) : float(PaddingTop());
    lastRowWidth = 0;
    widestRow = 0;
    int32_t rowIndex = 0;
    rowBuffer.clear();
    const int32_t n = int32_t(m_Children.size());
    for (int32_t k = 0; k < n; ++k)
    {
        QuarnEngine::RectTransform* child = m_Children[size_t(lower ? n - 1 - k : k)].Get();
        float preferredWidth = 0, height = 0;
        Measure(child, preferredWidth, height);
        const float width = std::min(preferredWidth, run.available);
        if (run.rowWidth + width > run.available)
        {
            if (!inputOnly)
                LayoutRow(axis, rowIndex, run.rowWidth - spacing.x, run.rowHeight, run.available,
                          float(PaddingLeft()), RowY(run.cursor, run.rowHeight, groupHeight));
            rowBuffer.clear();
            ++rowIndex;
        }
        TakeChild(run, width, height, k != n - 1);
        rowBuffer.push_back(child);
        widestRow = run.widestRow;
    }
    // The last row carries no trailing gap: it is aligned with its real width, as every other row.
    if (!inputOnly && !rowBuffer.empty())
        LayoutRow(axis, rowIndex, run.rowWidth, run.rowHeight,
                  rowBuffer.size() >= 2 ? run.available - spacing.x : run.available, float(PaddingLeft()),
                  RowY(run.cursor, run.rowHeight, groupHeight));
    rowBuffer.clear();
    lastRowWidth = std::max(run.rowWidth, 0.0f);
    const float total = run.cursor + run.rowHeight + (lower ? float(PaddingTop()) : float(PaddingBottom()));
    if (axis == 1 && inputOnly)
        SetTotals(total, total, -1, 1);
    return total;
}

bool FlowLayoutGroup::ContinueInputPass(int32_t axis, RowRun& run)
{
    if (Lower())
        return false;
    const float available = Available();
    const size_t n = m_Children.size();
    if (!run.started || !(run.available == available) || run.folded > n)
    {
        run = RowRun();
        run.available = available;
        run.cursor = float(PaddingTop());
        run.started = true;
    }
    // Every child but the last with the gap after it, kept; the last without, in a copy.
    auto take = [this](RowRun& into, size_t k, bool gapAfter) {
        QuarnEngine::RectTransform* child = m_Children[k].Get();
        float preferredWidth = 0, height = 0;
        Measure(child, preferredWidth, height);
        TakeChild(into, std::min(preferredWidth, into.available), height, gapAfter);
    };
    for (; n != 0 && run.folded < n - 1; ++run.folded)
        take(run, run.folded, true);
    RowRun last = run;
    if (n != 0)
        take(last, n - 1, false);
    widestRow = last.widestRow;
    lastRowWidth = std::max(last.rowWidth, 0.0f);
    const float total = last.cursor + last.rowHeight + float(PaddingBottom());
    if (axis == 1)
        SetTotals(total, total, -1, 1);
    return true;
}

void FlowLayoutGroup::LayoutRow(int32_t axis, int32_t rowIndex, float rowWidth, float rowHeight, float available,
                                float xStart, float y)
{
    if (rowOffsets && uint64_t(rowIndex) < rowOffsets->GetLength())
        xStart += rowOffsets->Data<float>()[rowIndex];
    const float groupWidth = GetRect() ? GetRect()->get_sizeDelta().x : 0.0f;
    if (Centre())
        xStart += (groupWidth - rowWidth) / 2;
    else if (Right())
        xStart += groupWidth - rowWidth;
    const bool lower = Lower();
    const size_t count = rowBuffer.size();
    for (size_t k = 0; k < count; ++k)
    {
        QuarnEngine::RectTransform* child = rowBuffer[lower ? count - 1 - k : k];
        float preferredWidth = 0, height = 0;
        Measure(child, preferredWidth, height);
        const float width = std::min(preferredWidth, available);
        float offset = rowHeight - height;
        if (Middle() || rowAlignMode == 1)
            offset = offset / 2 + y;
        else if (lower || rowAlignMode == 2)
            offset = offset + y;
        else
            offset = y;
        if (axis == 0)
            PlaceAndSizeChild(child, 0, xStart, width);
        else
            PlaceAndSizeChild(child, 1, offset, height);
        if (k + 1 != count)
            xStart += width + spacing.x;
    }
}

void FlowLayoutGroup::MeasureWidth()
{
    UICore::LayoutGroup::MeasureWidth();
    if (childFilter != nullptr)
        childFilter->LeaveOut(this);
    const bool driven = FitterDrivesWidth();
    if (driven)
        layoutHeight = SetLayout(1, true);
    float widest = 0;
    for (const managed::Ref<QuarnEngine::RectTransform>& child : m_Children)
        widest = std::max(widest, fld::PreferredWidth(child.Get()));
    float width = widest + float(PaddingLeft()) + float(PaddingRight());
    if (driven)
        width = std::max(std::max(width, minFitWidth), widestRow);
    SetTotals(width, -1, -1, 0);
}

void FlowLayoutGroup::MeasureHeight()
{
    layoutHeight = SetLayout(1, true);
}

void RadialLayoutGroup::Place()
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!rect)
        return;
    const int32_t n = rect->get_childCount();
    if (n == 0)
        return;
    const float step = (maxAngle - minAngle) / float(n);
    static managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Vector3*)> setLocal(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    for (int32_t i = 0; i < n; ++i)
    {
        managed::Ref<QuarnEngine::Transform> t = rect->GetChild(i);
        QuarnEngine::RectTransform* child = dynamic_cast<QuarnEngine::RectTransform*>(t.Get());
        if (child == nullptr)
            QuarnEngine::GenericLookupCalls::RaiseInvalidCast(t->GetClass(), QuarnEngine::RectTransform::StaticClass());
        const double angle = double(startAngle + step * float(i)) * 3.14159265358979323846 / 180.0;
        const QuarnEngine::Vector3 position(float(std::cos(angle)) * radius, float(std::sin(angle)) * radius, 0);
        setLocal(child, &position);
        child->set_anchorMin(QuarnEngine::Vector2(0.5f, 0.5f));
        child->set_anchorMax(QuarnEngine::Vector2(0.5f, 0.5f));
        child->set_pivot(QuarnEngine::Vector2(0.5f, 0.5f));
    }
}
} // namespace VelmoraRuntime
