#pragma once
// ScrollList turns the ScrollRect on its object into a list of any length that keeps only the
// visible cells alive: the owner's callbacks count the cells, make the cell of an index and
// (optionally) take cells back; cells it does not take go to the instance pools. The layouts are
// subclasses: GridScrollList (equal cells in lines) and VariableScrollList (one line, sizes from
// a callback). Nothing is laid out before the owner calls Refresh. Main thread only.
#include <cstdint>
#include <functional>
#include <vector>
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventDispatch.h"

namespace QuarnEngine
{
class GameObject;
class RectTransform;
} // namespace QuarnEngine
namespace UIControls
{
class ScrollRect;
}
namespace managed
{
class Delegate;
class Array;
} // namespace managed

namespace VelmoraRuntime
{
class ScrollList : public UICore::UIComponentBase, public UIEvents::IBeginDragReceiver, public UIEvents::IEndDragReceiver
{
    MANAGED_OBJECT(ScrollList)
public:
    struct CellRecord
    {
        managed::Ref<QuarnEngine::GameObject> cell;
        int32_t index;
    };
    typedef std::function<managed::Ref<QuarnEngine::GameObject>(int32_t)> CreateFunction;
    typedef std::function<int32_t()> CountFunction;
    typedef std::function<QuarnEngine::Vector2(int32_t)> SizeFunction;
    typedef std::function<void(int32_t, QuarnEngine::GameObject*)> ReleaseFunction;

    // ---- owner's interface
    void Refresh(std::function<void()> callback = nullptr);
    // A speed of 0 or below jumps.
    void ScrollTo(int32_t index, float offset, float speed);
    bool IsScrolling() const { return ScrollTarget >= 0; }
    // The live cells sorted by index.
    std::vector<managed::Ref<QuarnEngine::GameObject>> GetCells();
    managed::Ref<managed::Array> GetCellArray();
    // Scripts' callbacks (managed delegates).
    void SetCreateCellDelegate(managed::Delegate* d);
    void SetCountDelegate(managed::Delegate* d);
    void SetSizeDelegate(managed::Delegate* d);
    void SetReleaseDelegate(managed::Delegate* d);
    void RefreshWithDelegate(managed::Delegate* d);

    // ---- engine messages and events
    void Update();
    // The second handler: relayout, jumps and pending refreshes, no snapping.
    void LateUpdate();
    void OnEnable() override;
    void OnDisable() override;
    void OnBeginDrag(UIEvents::PointerEventInfo*) override { Dragging = true; }
    void OnEndDrag(UIEvents::PointerEventInfo*) override { Dragging = false; }
    void OnScrolled(QuarnEngine::Vector2) { RefreshVisiblePending = true; }

    // ---- the layout's operations
    virtual QuarnEngine::Vector2 ContentSize(int32_t count) = 0;
    virtual void VisibleRange(float nx, float ny, int32_t& first, int32_t& last) = 0;
    virtual void PositionCell(QuarnEngine::GameObject* cell, int32_t index) = 0;
    virtual QuarnEngine::Vector2 CellPosition(int32_t index) = 0;
    virtual void OnCellVisible(QuarnEngine::GameObject*, int32_t) {}
    virtual void SnapStep() {}
    // The normalized position's axis the visible range reads (0 x, 1 y, -1 both): each axis the
    // scroll view answers measures the content's bounds again.
    virtual int32_t ScrollAxis() const { return -1; }

    UIControls::ScrollRect* GetScrollRect();
    QuarnEngine::RectTransform* ContentRect();
    QuarnEngine::RectTransform* ViewportRect();
    // The content's and viewport's sizes (rect width and height); 0 when missing.
    QuarnEngine::Vector2 ContentExtent();
    QuarnEngine::Vector2 ViewportExtent();

    void Relayout();
    void ApplyPendingRefreshes();
    void RefreshAll();
    void RefreshVisible();
    void UpdateRange(int32_t first, int32_t last);
    void ScrollStep();

    // The ScrollRect, held as a plain object so this header need not see its class.
    managed::Ref<managed::Object> m_ScrollRect;
    bool LayoutDirty = false;
    bool RefreshAllPending = false;
    std::function<void()> RefreshCallback;
    bool RefreshVisiblePending = false;
    int32_t FirstVisible = 0;
    int32_t LastVisible = 0;
    std::vector<CellRecord> Cells;
    bool Dragging = false;
    int32_t ScrollTarget = -1;
    float ScrollOffset = 0.0f;
    float ScrollSpeed = -1.0f;
    CreateFunction CreateCell;
    CountFunction CellCountProvider;
    SizeFunction CellSizeProvider;
    ReleaseFunction ReleaseCell;
    // Called after every full refresh, before the one-shot refresh callback (the pooled-list
    // adapter's refresh slot).
    std::function<void()> RefreshListener;
    int32_t CellCount = 0;

protected:
    void ClampedRange(int32_t& first, int32_t& last);
    managed::Ref<QuarnEngine::GameObject> MakeCell(int32_t index);
    void GiveBack(const CellRecord& record);
    // While a batch of cells is placed the content's size is read once (only Relayout sizes
    // the content); the batch ends however its cells' callbacks end.
    struct PlacementBatch
    {
        explicit PlacementBatch(ScrollList& list) : owner(list) { owner.BeginPlacement(); }
        ~PlacementBatch() { owner.m_Placing = false; }
        PlacementBatch(const PlacementBatch&) = delete;
        PlacementBatch& operator=(const PlacementBatch&) = delete;
        ScrollList& owner;
    };
    void BeginPlacement();
    QuarnEngine::Vector2 PlacementContentSize();
    bool m_Listening = false;
    bool m_Placing = false;
    QuarnEngine::Vector2 m_PlacementSize = QuarnEngine::Vector2(0, 0);
    // Reused by UpdateRange every frame.
    std::vector<CellRecord> m_Leaving;
    std::vector<char> m_Present;
};

class GridScrollList : public ScrollList
{
    MANAGED_OBJECT(GridScrollList)
public:
    QuarnEngine::Vector2 ContentSize(int32_t count) override;
    void VisibleRange(float nx, float ny, int32_t& first, int32_t& last) override;
    void PositionCell(QuarnEngine::GameObject* cell, int32_t index) override;
    QuarnEngine::Vector2 CellPosition(int32_t index) override;
    void SnapStep() override;
    int32_t ScrollAxis() const override { return Vertical() ? 1 : 0; }
    bool Vertical() const { return ScrollDirection != 0; }
    // Cells per line; prefab data may hold 0 or less, taken as 1.
    int32_t Arrange() const { return ArrangeCount < 1 ? 1 : ArrangeCount; }

    int32_t ScrollDirection = 0;
    int32_t FillDirection = 0;
    QuarnEngine::Vector2 Spacing{0, 0};
    QuarnEngine::Vector2 CellSize{0, 0};
    int32_t ArrangeCount = 1;
    bool Snap = false;
    float SnapSpeed = 5.0f;

protected:
    int32_t FirstLine(float scrolled, bool vertical, const QuarnEngine::Vector2& content, const QuarnEngine::Vector2& view);
};

class VariableScrollList : public ScrollList
{
    MANAGED_OBJECT(VariableScrollList)
public:
    QuarnEngine::Vector2 ContentSize(int32_t count) override;
    void VisibleRange(float nx, float ny, int32_t& first, int32_t& last) override;
    void PositionCell(QuarnEngine::GameObject* cell, int32_t index) override;
    QuarnEngine::Vector2 CellPosition(int32_t index) override;
    int32_t ScrollAxis() const override { return Vertical() ? 1 : 0; }
    bool Vertical() const { return ScrollDirection != 0; }

    int32_t ScrollDirection = 0;
    float Spacing = 0.0f;
    bool Snap = false;
    std::vector<float> Sizes;
    std::vector<float> Offsets;

private:
    int32_t LowestAtOrAfter(float b) const;
};

// Registers the three classes in "VelmoraRuntime.dll".
void RegisterScrollListClasses();
} // namespace VelmoraRuntime

namespace VelmoraRuntime
{
// The paged layout: one line of equal pages; the page nearest the viewport's middle is shown at
// full size and pages further away shrink down to SideScale; snapping puts one page in the middle.
class PageView : public ScrollList
{
    MANAGED_OBJECT(PageView)
public:
    QuarnEngine::Vector2 ContentSize(int32_t count) override;
    void VisibleRange(float nx, float ny, int32_t& first, int32_t& last) override;
    void PositionCell(QuarnEngine::GameObject* cell, int32_t index) override;
    QuarnEngine::Vector2 CellPosition(int32_t index) override;
    void OnCellVisible(QuarnEngine::GameObject* cell, int32_t index) override;
    void SnapStep() override;
    // The page under the viewport's middle.
    int32_t CurrentPage();
    int32_t ScrollAxis() const override { return Vertical() ? 1 : 0; }
    bool Vertical() const { return ScrollDirection != 0; }

    int32_t ScrollDirection = 0;
    QuarnEngine::Vector2 PageSize{0, 0};
    float Spacing = 0.0f;
    float SideScale = 0.7f;
    float ScaleRange = 200.0f;
    bool Snap = false;
    float SnapSpeed = 1.0f;

private:
    float Along(const QuarnEngine::Vector2& v) const { return Vertical() ? v.y : v.x; }
    float Across(const QuarnEngine::Vector2& v) const { return Vertical() ? v.x : v.y; }
    // The scroll offset o of the normalised position along the axis.
    float Offset(float nx, float ny);
    float StartIndex(float x);
    float EndIndex(float x);
};
} // namespace VelmoraRuntime
