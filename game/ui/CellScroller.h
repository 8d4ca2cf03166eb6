#pragma once
// CellScroller: the game's virtualised list on a ScrollRect. Rows of varying length come from a
// CellSource; only the cells that intersect the view live as active objects, the others are
// parked (deactivated where they stand under the content; one a script moved elsewhere goes to a
// hidden recycle bin) and handed out again by their identifier. Two spacers stand
// for the rows before and after the shown range, so the layout group never sorts. The list runs
// along one axis and can loop (three equal blocks, wrapped by the overshoot). Jumps to a row
// with one of the 33 easing curves, and the snap after a fling, play as a coroutine of the
// scroller (ScrollTween). Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "game/ui/CellScrollerTypes.h"
#include "platform/managed/Enumerator.h"

namespace managed
{
class Delegate;
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class RectOffset;
class RectTransform;
} // namespace QuarnEngine
namespace UIControls
{
class ScrollRect;
class Scrollbar;
} // namespace UIControls
namespace UICore
{
class LayoutElement;
class LinearLayoutGroup;
} // namespace UICore

namespace VelmoraGame
{
class ScrollTween;
// The base of every cell prefab's cell component.
class CellView : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CellView)
public:
    // Redraws the cell from its data row; the base does nothing.
    virtual void RefreshCellView() {}

    managed::Ref<managed::String> cellIdentifier;
    int32_t cellIndex = 0;
    int32_t dataIndex = 0;
    bool active = false;
    // The cell's layout element, found (or added) the first time the scroller shows it.
    managed::Ref<UICore::LayoutElement> m_LayoutElement;
    // Parked by the scroller deactivating it where it stood under the content (not moved to the
    // bin): showing it again activates it.
    bool m_ParkedInContent = false;
};

class CellScroller;

// What feeds a scroller: row count, row length along the axis, and a cell for a row.
class CellSource
{
public:
    virtual int32_t GetNumberOfCells(CellScroller* scroller) = 0;
    virtual float GetCellViewSize(CellScroller* scroller, int32_t dataIndex) = 0;
    virtual managed::Ref<CellView> GetCellView(CellScroller* scroller, int32_t dataIndex, int32_t cellIndex) = 0;

protected:
    ~CellSource() = default;
};

// The scroller's growable lists (count, add at either end, removal by index or value).
template <typename T>
using CellList = std::vector<T>;

class CellScroller : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CellScroller)
public:
    CellScroller();
    ~CellScroller() override;

    // ---- engine messages
    void Awake();
    void OnEnable();
    void OnDisable();
    void Update();
    void LateUpdate();

    // ---- properties
    managed::Ref<managed::Object> GetSource() const { return m_SourceObject; }
    // The object must implement CellSource (null clears it); marks a reload.
    void SetSource(managed::Object* source);
    float GetScrollPosition() const { return scrollPosition; }
    void SetScrollPosition(float value);
    float GetNormalizedPosition();
    float GetScrollLength();
    float GetViewLength();
    QuarnEngine::Vector2 GetVelocity();
    void SetVelocity(const QuarnEngine::Vector2& v);
    float GetAxisVelocity();
    void SetAxisVelocity(float v);
    int32_t GetCellCount();
    int32_t GetFirstVisibleData();
    int32_t GetLastVisibleData();
    bool GetLoop() const { return loop; }
    void SetLoop(bool value);
    ScrollbarMode GetScrollbarMode() const { return scrollbarMode; }
    void SetScrollbarMode(ScrollbarMode mode);
    bool IsHorizontal() const { return direction == ScrollDirection::Horizontal; }

    // ---- operations
    void Reload(float positionFactor = 0.0f);
    void Rebuild(bool recycleAll);
    void Rebuild(bool recycleAll, float normalizedPosition);
    void RefreshActiveCells();
    void RefreshCell(int32_t dataIndex);
    void ClearCells();
    void ClearActiveCells();
    void ClearRecycledCells();
    void ToggleLoop() { SetLoop(!loop); }
    managed::Ref<CellView> DequeueCell(CellView* prefab);
    int32_t CellAtPosition(float position) const;
    float PositionOfCell(int32_t cellIndex, CellEdge edge);
    float PositionOfData(int32_t dataIndex, CellEdge edge);

    // ---- jumps and snapping
    void JumpToData(int32_t dataIndex, bool includeSpacing, TweenType tweenType, managed::Delegate* onComplete,
                    float viewOffset, float cellOffset, float tweenTime);
    void ForceJumpToData(int32_t dataIndex, bool includeSpacing, TweenType tweenType, managed::Delegate* onComplete,
                         float viewOffset, float cellOffset, float tweenTime);
    void Snap();
    void SnapTo(int32_t dataIndex);
    void SnapFinished();

    // The scroll view reports a new normalized position.
    void OnScrollValueChanged(QuarnEngine::Vector2 value);
    // The cells shown in on-screen order.
    const CellList<managed::Ref<CellView>>& ActiveCells() const { return activeCells; }
    const CellList<managed::Ref<CellView>>& RecycledCells() const { return recycledCells; }
    const CellList<float>& CellSizes() const { return cellSizes; }
    const CellList<float>& CellEnds() const { return cellEnds; }
    QuarnEngine::RectTransform* GetContent() const { return content.Get(); }
    QuarnEngine::RectTransform* GetRecycleBin() const { return recycleBin.Get(); }

    // ---- settings (serialized)
    ScrollDirection direction = ScrollDirection::Vertical;
    float spacing = 0;
    managed::Ref<QuarnEngine::RectOffset> padding;
    bool loop = false;
    ScrollbarMode scrollbarMode = ScrollbarMode::AutoHide;
    bool snapEnabled = false;
    float snapSpeedThreshold = 0;
    float snapProbeOffset = 0;
    float snapAlignOffset = 0;
    float snapCellAnchor = 0;
    bool snapIncludeSpacing = false;
    TweenType snapTween = TweenType::Immediate;
    float snapTweenTime = 0;

    // ---- events (multicast delegates, null when empty)
    managed::Ref<managed::Delegate> onCellVisibilityChanged;
    managed::Ref<managed::Delegate> onCellRecycling;
    managed::Ref<managed::Delegate> onScrolled;
    managed::Ref<managed::Delegate> onSnapped;
    managed::Ref<managed::Delegate> onScrollingChanged;
    managed::Ref<managed::Delegate> onTweeningChanged;

    bool isScrolling = false;
    bool isTweening = false;

    // ---- parts
    managed::Ref<UIControls::ScrollRect> scrollRect;
    managed::Ref<QuarnEngine::RectTransform> viewRect;
    managed::Ref<UIControls::Scrollbar> scrollbar;
    managed::Ref<QuarnEngine::RectTransform> content;
    managed::Ref<UICore::LinearLayoutGroup> layoutGroup;

    managed::Ref<managed::Object> m_SourceObject;
    CellSource* source = nullptr;
    bool reloadPending = false;
    bool refreshPending = false;

    CellList<managed::Ref<CellView>> recycledCells;
    managed::Ref<UICore::LayoutElement> headSpacer;
    managed::Ref<UICore::LayoutElement> tailSpacer;
    managed::Ref<QuarnEngine::RectTransform> recycleBin;
    CellList<float> cellSizes;
    CellList<float> cellEnds;
    float scrollPosition = 0;
    CellList<managed::Ref<CellView>> activeCells;
    int32_t firstActiveCell = 0;
    int32_t lastActiveCell = 0;

    int32_t loopStartCell = 0;
    int32_t loopEndCell = 0;
    float loopStartPosition = 0;
    float loopEndPosition = 0;
    float loopLowerTrigger = 0;
    float loopUpperTrigger = 0;

    float lastViewLength = 0;
    bool lastLoop = false;

    int32_t snapCell = 0;
    int32_t snapData = 0;
    bool snapInProgress = false;
    bool savedInertia = false;

    ScrollbarMode lastScrollbarMode = ScrollbarMode::AutoHide;
    float tweenElapsed = 0;
    // The running jump (one at a time: a new jump or snap stops it where it is) and whether it
    // is a snap's.
    managed::Ref<ScrollTween> m_Tween;
    bool m_NextTweenIsSnap = false;
    // The row count asked of the source once per rebuild (scripted sources answer from Lua).
    int32_t m_CellCount = 0;
    bool m_CellCountKnown = false;
    // Loop mode with rows of some length: the list holds three blocks and wraps.
    bool looping = false;
    // The layout group's insets, read at each resize.
    float m_LeadingPadding = 0;
    float m_PaddingSum = 0;

    // ---- internals (public for the tween and the tests)
    float CellLengthOf(int32_t dataIndex);
    float LayoutSpacing();
    float LeadingPadding();
    void Resize(bool keepPosition);
    void ReadPadding();
    void RefreshActive();
    void ShowVisibleRange();
    void AddCell(int32_t cellIndex, ListEnd end);
    void RecycleCell(CellView* cell);
    void RecycleAllActive();
    void UpdateSpacers();
    void PushNormalizedPosition(float factor);
    void RaiseFlag(managed::Delegate* handler, bool flag);
    void RaiseCell(managed::Delegate* handler, CellView* cell);
    // Stops the running jump where it is, without its completion; a stopped snap gives the
    // scroll view its momentum back.
    void StopTween();

private:
    void CollectSizes(float& total);
    void DuplicateSizes(int32_t copies, int32_t count);
    void ComputeEnds();
    void VisibleRange(int32_t& first, int32_t& last);
    void StartSnap(int32_t dataIndex);
    void Jump(int32_t dataIndex, bool includeSpacing, TweenType tweenType, managed::Delegate* onComplete,
              float viewOffset, float cellOffset, float tweenTime);
};

// The coroutine of one animated jump; the elapsed time lives in the scroller and advances by
// the UI tweens' unscaled frame time (UICore::TweenClock).
class ScrollTween : public managed::IEnumerator
{
public:
    managed::Class* GetClass() const override { return managed::IEnumerator::StaticClass(); }
    bool MoveNext() override;
    managed::Ref<managed::Object> get_Current() override { return nullptr; }
    void Reset() override;
    void Dispose() { m_State = -1; }

    TweenType tweenType = TweenType::Immediate;
    float tweenTime = 0;
    float to = 0;
    float from = 0;
    float position = 0;
    managed::Ref<managed::Delegate> onComplete;
    managed::Ref<CellScroller> scroller;
    int32_t m_State = 0;
    bool snap = false;

private:
    void Finish();
};

void RegisterCellScrollerClasses(managed::Image& image);
// The members scripts reach, as internal calls (game_ui.api).
void RegisterCellScrollerCalls();
} // namespace VelmoraGame
