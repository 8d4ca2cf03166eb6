#pragma once
// Layout groups: LayoutGroup (children taking part, padding, content alignment, the measured
// totals, placement on one axis, dirty marking deferred by a frame while the layout phase
// runs), LinearLayoutGroup (stacking with min, preferred and flexible shares) with its
// horizontal and vertical forms, and GridLayoutGroup (equal cells from a start corner along
// one axis). Main thread only; the layout rebuild calls them in its four passes.
#include <cstdint>
#include <vector>
#include "engine/core/memory/STLAllocator.h"
#include "engine/scripting/api/RectOffset.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/layout/LayoutRebuild.h"

namespace UICore
{
class LayoutGroup : public UIComponentBase, public ILayoutSource, public ILayoutGroupDriver
{
    MANAGED_OBJECT(LayoutGroup)
public:
    typedef std::vector<managed::Ref<QuarnEngine::RectTransform>,
                        stl_allocator<managed::Ref<QuarnEngine::RectTransform>, kMemManaged>>
        ChildList;

    LayoutGroup();

    managed::Ref<QuarnEngine::RectOffset> GetPadding();
    void SetPadding(QuarnEngine::RectOffset* padding);
    int32_t GetContentAlignment() const { return m_ContentAlignment; }
    void SetContentAlignment(int32_t alignment);
    managed::Ref<QuarnEngine::RectTransform> GetRect();
    const ChildList& GetChildren() const { return m_Children; }

    // Padding insets (a missing padding object is replaced by a new one first).
    int32_t PaddingLeft();
    int32_t PaddingRight();
    int32_t PaddingTop();
    int32_t PaddingBottom();
    // left + right on axis 0, top + bottom otherwise; the leading inset: left or top.
    float PaddingSum(int32_t axis);
    float PaddingLead(int32_t axis);

    // ILayoutSource
    void MeasureWidth() override { CollectChildren(); }
    float MinWidth() override { return m_TotalMin.x; }
    float PreferredWidth() override { return m_TotalPreferred.x; }
    float FlexibleWidth() override { return m_TotalFlexible.x; }
    float MinHeight() override { return m_TotalMin.y; }
    float PreferredHeight() override { return m_TotalPreferred.y; }
    float FlexibleHeight() override { return m_TotalFlexible.y; }
    int32_t Priority() override { return 0; }

    float GetTotalMin(int32_t axis) const { return axis == 0 ? m_TotalMin.x : m_TotalMin.y; }
    float GetTotalPreferred(int32_t axis) const { return axis == 0 ? m_TotalPreferred.x : m_TotalPreferred.y; }
    float GetTotalFlexible(int32_t axis) const { return axis == 0 ? m_TotalFlexible.x : m_TotalFlexible.y; }
    void SetTotals(float min, float preferred, float flexible, int32_t axis);
    float AlignmentOnAxis(int32_t axis) const;
    float StartOffset(int32_t axis, float required);
    // Size of the group's rect on the axis.
    float RectSize(int32_t axis);
    void PlaceChild(QuarnEngine::RectTransform* child, int32_t axis, float position);
    void PlaceAndSizeChild(QuarnEngine::RectTransform* child, int32_t axis, float position, float size);
    bool IsLayoutRoot();
    void MarkDirty();
    void CollectChildren();
    // Appends the child as CollectChildren would take it (active in the hierarchy, not excluded),
    // for an owner that has just added it as the rect's last child and knows that nothing else
    // changed since the children were collected.
    void AppendCollected(QuarnEngine::RectTransform* child);

    // Hooks.
    void OnEnable() override;
    void OnDisable() override;
    void OnDidApplyAnimationProperties() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformChildrenChanged();

    // Stores the value and marks dirty only when it changed (two NaNs count as equal).
    template <typename T>
    void SetIfChanged(T& field, const T& value)
    {
        if (SameValue(field, value))
            return;
        field = value;
        MarkDirty();
    }

    // ---- serialized
    managed::Ref<QuarnEngine::RectOffset> m_Padding;
    int32_t m_ContentAlignment = 0;
    // ---- run time
    managed::Ref<QuarnEngine::RectTransform> m_Rect;
    QuarnEngine::Vector2 m_TotalMin = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_TotalPreferred = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_TotalFlexible = QuarnEngine::Vector2(0, 0);
    ChildList m_Children;

private:
    static bool SameValue(float a, float b) { return a == b || (a != a && b != b); }
    static bool SameValue(int32_t a, int32_t b) { return a == b; }
    static bool SameValue(bool a, bool b) { return a == b; }
    static bool SameValue(const QuarnEngine::Vector2& a, const QuarnEngine::Vector2& b)
    {
        return SameValue(a.x, b.x) && SameValue(a.y, b.y);
    }
};

class LinearLayoutGroup : public LayoutGroup
{
    MANAGED_OBJECT(LinearLayoutGroup)
public:
    struct Sizes
    {
        float min;
        float preferred;
        float flexible;
    };

    float GetSpacing() const { return m_Spacing; }
    void SetSpacing(float value) { SetIfChanged(m_Spacing, value); }
    bool GetExpandChildWidth() const { return m_ExpandChildWidth; }
    void SetExpandChildWidth(bool value) { SetIfChanged(m_ExpandChildWidth, value); }
    bool GetExpandChildHeight() const { return m_ExpandChildHeight; }
    void SetExpandChildHeight(bool value) { SetIfChanged(m_ExpandChildHeight, value); }
    bool GetSizeChildWidth() const { return m_SizeChildWidth; }
    void SetSizeChildWidth(bool value) { SetIfChanged(m_SizeChildWidth, value); }
    bool GetSizeChildHeight() const { return m_SizeChildHeight; }
    void SetSizeChildHeight(bool value) { SetIfChanged(m_SizeChildHeight, value); }

    static Sizes ChildSizes(QuarnEngine::RectTransform* child, int32_t axis, bool sizeChildren, bool expandChildren);
    void ComputeAxis(int32_t axis, bool vertical);
    void PlaceAxis(int32_t axis, bool vertical);

    float m_Spacing = 0;
    bool m_ExpandChildWidth = true;
    bool m_ExpandChildHeight = true;
    bool m_SizeChildWidth = true;
    bool m_SizeChildHeight = true;
};

class HorizontalLayoutGroup : public LinearLayoutGroup
{
    MANAGED_OBJECT(HorizontalLayoutGroup)
public:
    void MeasureWidth() override
    {
        CollectChildren();
        ComputeAxis(0, false);
    }
    void MeasureHeight() override { ComputeAxis(1, false); }
    void DriveWidth() override { PlaceAxis(0, false); }
    void DriveHeight() override { PlaceAxis(1, false); }
};

class VerticalLayoutGroup : public LinearLayoutGroup
{
    MANAGED_OBJECT(VerticalLayoutGroup)
public:
    void MeasureWidth() override
    {
        CollectChildren();
        ComputeAxis(0, true);
    }
    void MeasureHeight() override { ComputeAxis(1, true); }
    void DriveWidth() override { PlaceAxis(0, true); }
    void DriveHeight() override { PlaceAxis(1, true); }
};

enum GridCorner : int32_t
{
    kGridTopLeft = 0,
    kGridTopRight = 1,
    kGridBottomLeft = 2,
    kGridBottomRight = 3,
};

enum GridFillAxis : int32_t
{
    kGridAlongWidth = 0,
    kGridAlongHeight = 1,
};

enum GridCountRule : int32_t
{
    kGridAuto = 0,
    kGridFixedColumns = 1,
    kGridFixedRows = 2,
};

class GridLayoutGroup : public LayoutGroup
{
    MANAGED_OBJECT(GridLayoutGroup)
public:
    int32_t GetFirstCorner() const { return m_FirstCorner; }
    void SetFirstCorner(int32_t value) { SetIfChanged(m_FirstCorner, value); }
    int32_t GetFillAxis() const { return m_FillAxis; }
    void SetFillAxis(int32_t value) { SetIfChanged(m_FillAxis, value); }
    QuarnEngine::Vector2 GetCellSize() const { return m_CellSize; }
    void SetCellSize(const QuarnEngine::Vector2& value) { SetIfChanged(m_CellSize, value); }
    QuarnEngine::Vector2 GetCellSpacing() const { return m_CellSpacing; }
    void SetCellSpacing(const QuarnEngine::Vector2& value) { SetIfChanged(m_CellSpacing, value); }
    int32_t GetCountRule() const { return m_CountRule; }
    void SetCountRule(int32_t value) { SetIfChanged(m_CountRule, value); }
    int32_t GetFixedCount() const { return m_FixedCount; }
    void SetFixedCount(int32_t value) { SetIfChanged(m_FixedCount, value < 1 ? 1 : value); }

    void MeasureWidth() override;
    void MeasureHeight() override;
    void DriveWidth() override { PlaceCells(0); }
    void DriveHeight() override { PlaceCells(1); }
    void PlaceCells(int32_t axis);
    // The fixed count as placement uses it: stored data below 1 counts as 1.
    int32_t FixedCount() const { return m_FixedCount < 1 ? 1 : m_FixedCount; }
    // The cell size and spacing as placement uses them: a non-finite component counts as 0.
    QuarnEngine::Vector2 CellSize() const;
    QuarnEngine::Vector2 CellSpacing() const;
    // Columns (or rows) that fit in the size; unlimited when cell plus spacing is not positive.
    static int32_t CellsThatFit(float size, float padding, float cell, float spacing);

    int32_t m_FirstCorner = kGridTopLeft;
    int32_t m_FillAxis = kGridAlongWidth;
    QuarnEngine::Vector2 m_CellSize = QuarnEngine::Vector2(100, 100);
    QuarnEngine::Vector2 m_CellSpacing = QuarnEngine::Vector2(0, 0);
    int32_t m_CountRule = kGridAuto;
    int32_t m_FixedCount = 2;
};

} // namespace UICore
