#pragma once
// Paged scroll views: a fixed number of cells per page, one Toggle per page (selecting it jumps
// to its page; the view selects it silently when it settles), and a drag that ends on the
// previous, same or next page by its distance and speed. ScrollerPageView pages a CellScroller;
// ListPageView pages the framework's list view, reached through ListViewPaging (none: no list
// view, every jump does nothing). Main thread only.
#include <cstdint>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/ui/events/EventDispatch.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed
namespace UIControls
{
class ScrollRect;
class Toggle;
} // namespace UIControls

namespace VelmoraGame
{
class CellScroller;

// The framework list view as the list page view uses it.
struct ListViewPaging
{
    // The list view component on the object (null: none).
    static managed::Object* (*find)(QuarnEngine::ManagedBehaviour* owner);
    // Stores a scroll request: speed > 0 animates, speed <= 0 jumps.
    static void (*scrollToCell)(managed::Object* listView, int32_t cellIndex, float offset, float speed);
};

// The real time the drag decision measures (seconds since start-up; tests replace it).
struct PageViewClock
{
    static float (*realtimeSinceStartup)();
};

// What both views share: settings, toggles, the drag decision.
class PageViewBase : public QuarnEngine::ManagedBehaviour,
                     public UIEvents::IBeginDragReceiver,
                     public UIEvents::IEndDragReceiver
{
    MANAGED_OBJECT(PageViewBase)
public:
    void OnBeginDrag(UIEvents::PointerEventInfo* eventData) override;
    void OnEndDrag(UIEvents::PointerEventInfo* eventData) override;
    virtual void JumpToPage(int32_t page) = 0;
    int32_t PageAtScroll();
    virtual bool IsHorizontal() = 0;
    // Turns toggle `page` on without this view's listener hearing it.
    void SelectToggleSilently(int32_t page);
    void SetCellsPerPage(int32_t value)
    {
        if (value > 0)
            cellsPerPage = value;
    }
    void AddPageChanged(managed::Delegate* listener);
    void RemovePageChanged(managed::Delegate* listener);
    void RaisePageChanged();
    // Whether the page can be jumped to (negative pages are ignored like those past the end).
    bool ValidPage(int32_t page) const { return page >= 0 && page < pageCount; }
    // The toggle's value-changed listener of page `page`.
    void OnToggle(int32_t page, bool on);

    managed::Ref<managed::Array> pageToggles;
    int32_t cellsPerPage = 5;
    float switchDistance = 75;
    float switchSpeed = 150;
    managed::Ref<managed::Delegate> onPageChanged;
    std::vector<managed::Ref<managed::Delegate>> toggleListeners;
    managed::Ref<UIControls::ScrollRect> scrollRect;
    float dragStartPosition = 0;
    float dragStartTime = 0;
    int32_t dragStartPage = 0;
    int32_t pageCount = 0;
    int32_t currentPage = 0;

protected:
    void WakeToggles();
    UIControls::Toggle* ToggleAt(int32_t page);
};

// One page's callbacks: the toggle's listener (jumps to the page when turned on) and the
// completion of a jump (selects the page's toggle silently).
class PageToggleListener : public managed::Object
{
    MANAGED_OBJECT(PageToggleListener)
public:
    void OnValueChanged(bool on);
    void SelectSilently();

    managed::Ref<PageViewBase> view;
    int32_t page = 0;
};

class ScrollerPageView : public PageViewBase
{
    MANAGED_OBJECT(ScrollerPageView)
public:
    void Awake();
    void JumpToPage(int32_t page) override;
    void SetPageImmediately(int32_t page);
    bool IsHorizontal() override;

    managed::Ref<CellScroller> scroller;
};

class ListPageView : public PageViewBase
{
    MANAGED_OBJECT(ListPageView)
public:
    void Awake();
    void JumpToPage(int32_t page) override;
    void JumpToPageImmediately(int32_t page);
    void SetPage(int32_t page);
    bool IsHorizontal() override;

    bool skipToggleOnJump = false;
    managed::Ref<managed::Object> scroller;
};

void RegisterPageViewClasses(managed::Image& image);
} // namespace VelmoraGame
