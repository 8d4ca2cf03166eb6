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

float FlowLayoutGroup::SetLayout(int32_t axis, bool inputOnly)
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    const QuarnEngine::Rect r = rect ? rect->get_rect() : QuarnEngine::Rect(0, 0, 0, 0);
    const float groupHeight = r.m_Height;
    const float available = FitterDrivesWidth() ? fitWidth : r.m_Width - float(PaddingLeft()) - float(PaddingRight());
    const bool lower = Lower();
    float cursor = lower ? float(PaddingBottom()) : float(PaddingTop());
    lastRowWidth = 0;
    widestRow = 0;
    float rowWidth = 0, rowHeight = 0;
    int32_t rowIndex = 0;
    rowBuffer.clear();
    const int32_t n = int32_t(m_Children.size());
    for (int32_t k = 0; k < n; ++k)
    {
        QuarnEngine::RectTransform* child = m_Children[size_t(lower ? n - 1 - k : k)].Get();
        float preferredWidth = 0, height = 0;
        Measure(child, preferredWidth, height);
        const float width = std::min(preferredWidth, available);
        if (rowWidth + width > available)
        {
            if (!inputOnly)
                LayoutRow(axis, rowIndex, rowWidth - spacing.x, rowHeight, available, float(PaddingLeft()),
                          RowY(cursor, rowHeight, groupHeight));
            rowBuffer.clear();
            ++rowIndex;
            cursor += rowHeight + spacing.y;
            rowWidth = 0;
            rowHeight = 0;
        }
        rowBuffer.push_back(child);
        rowWidth += width;
        if (k != n - 1)
            rowWidth += spacing.x;
        widestRow = std::max(widestRow, rowWidth);
        rowHeight = std::max(rowHeight, height);
    }
    // The last row carries no trailing gap: it is aligned with its real width, as every other row.
    if (!inputOnly && !rowBuffer.empty())
        LayoutRow(axis, rowIndex, rowWidth, rowHeight, rowBuffer.size() >= 2 ? available - spacing.x : available,
                  float(PaddingLeft()), RowY(cursor, rowHeight, groupHeight));
    rowBuffer.clear();
    lastRowWidth = std::max(rowWidth, 0.0f);
    const float total = cursor + rowHeight + (lower ? float(PaddingTop()) : float(PaddingBottom()));
    if (axis == 1 && inputOnly)
        SetTotals(total, total, -1, 1);
    return total;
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
