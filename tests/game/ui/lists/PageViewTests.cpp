// Paged views: the end-of-drag decision by distance and speed (one page at most, never past the
// ends, no time elapsed counting as fast), jumps with their toggle and page events, page numbers
// out of range (negative ones too), toggles selected by hand, and the list view's three jumps
// through the list-view seam.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/events/EventPayloads.h"
#include "game/ui/PageViews.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/game/ui/lists/CellScrollerTestSupport.h"

namespace pageviewtests
{
float g_Now = 10.0f;
float Now()
{
    return g_Now;
}

struct PageCounter : public managed::Object
{
    MANAGED_OBJECT(PageCounter)
public:
    int32_t changes = 0;
    void OnChanged() { ++changes; }
};

managed::Ref<PageCounter> NewCounter()
{
    static bool registered = [] {
        managed::ClassBuilder<PageCounter>(*managed::GetOrCreateImage("GameListTests.dll"), "GameListTests", "PageCounter")
            .Method("OnChanged", &PageCounter::OnChanged);
        return true;
    }();
    (void)registered;
    return managed::New<PageCounter>();
}

// What the list-view seam was asked: cell, offset, speed.
std::vector<std::string>& Requests()
{
    static std::vector<std::string> list;
    return list;
}
managed::Object* g_ListView = nullptr;
managed::Object* FindListView(QuarnEngine::ManagedBehaviour*)
{
    return g_ListView;
}
void ScrollToCell(managed::Object*, int32_t cell, float offset, float speed)
{
    Requests().push_back(std::to_string(cell) + "," + std::to_string(int(offset)) + "," + std::to_string(int(speed)));
}

class PageViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = VelmoraGame::PageViewClock::realtimeSinceStartup;
        VelmoraGame::PageViewClock::realtimeSinceStartup = &Now;
        g_Now = 10.0f;
    }
    void TearDown() override { VelmoraGame::PageViewClock::realtimeSinceStartup = saved; }

    // Three pages of five cells 100 wide in a horizontal 500-wide view, a toggle per page.
    template <typename View>
    View* Build()
    {
        VelmoraGame::CellScroller* s = w.Make(500, 100, true);
        toggles = managed::Array::New(UIControls::Toggle::StaticClass(), 3);
        for (int i = 0; i < 3; ++i)
        {
            UIControls::Toggle* t = w.controls.MakeControl<UIControls::Toggle>("Page", w.canvas, 20.0f + 20 * i, 90, 10, 10);
            t->SetIsOn(false);
            toggles->SetRef(i, t);
        }
        View* view = w.controls.Add<View>(w.scrollObject);
        view->pageToggles = toggles;
        w.scrollObject->Activate();
        cellscrollertest::TableSource* src = w.MakeSource(std::vector<float>(15, 100.0f));
        src->prefabs.push_back(w.MakePrefab("page-cell"));
        s->SetSource(src);
        w.Frame();
        counter = NewCounter();
        view->AddPageChanged(
            managed::Delegate::Create(managed::Ref<managed::Object>(counter.Get()),
                                      managed::FindMethod(counter->GetClass(), "OnChanged", 0))
                .Get());
        return view;
    }
    UIControls::Toggle* Toggle(int i) { return dynamic_cast<UIControls::Toggle*>(toggles->GetRef(i)); }
    managed::Ref<UIEvents::PointerEventInfo> At(float x)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = w.controls.Pointer();
        p->position = QuarnEngine::Vector2(x, 50);
        return p;
    }

    cellscrollertest::ScrollerWorld w;
    managed::Ref<managed::Array> toggles;
    managed::Ref<PageCounter> counter;
    float (*saved)() = nullptr;
};
} // namespace pageviewtests

using namespace pageviewtests;

TEST_F(PageViewTest, TheEndOfADragSettlesByDistanceAndSpeed)
{
    VelmoraGame::ScrollerPageView* view = Build<VelmoraGame::ScrollerPageView>();
    EXPECT_EQ(3, view->pageCount);
    struct Case
    {
        int32_t startPage;
        float from, to, seconds;
        int32_t expected;
    } cases[] = {
        {1, 300, 260, 1.0f, 1},  // short and slow: back to where it began
        {1, 300, 200, 1.0f, 2},  // long to the left: the next page
        {1, 300, 400, 1.0f, 0},  // long to the right: the previous page
        {1, 300, 280, 0.05f, 2}, // short but fast
        {0, 300, 500, 1.0f, 0},  // never before the first page
        {2, 300, 100, 1.0f, 2},  // never past the last
        {1, 300, 290, 0.0f, 2},  // no time elapsed: any movement is fast
        {1, 300, 300, 0.0f, 1},  // and none is slow
        {0, 300, 20, 0.1f, 1},   // one page at most, however far
    };
    for (const Case& c : cases)
    {
        view->SetPageImmediately(c.startPage);
        // The scroll view's position is that page's: the drag begins on it.
        view->scrollRect->SetNormalizedX(float(c.startPage) / 3.0f + 0.01f);
        g_Now = 10.0f;
        view->OnBeginDrag(At(c.from).Get());
        EXPECT_EQ(c.startPage, view->dragStartPage);
        g_Now = 10.0f + c.seconds;
        view->OnEndDrag(At(c.to).Get());
        EXPECT_EQ(c.expected, view->currentPage) << c.startPage << " " << c.from << "->" << c.to;
    }
}

TEST_F(PageViewTest, JumpsTogglesAndPagesOutOfRange)
{
    VelmoraGame::ScrollerPageView* view = Build<VelmoraGame::ScrollerPageView>();
    // An animated jump: the page and its event at once, the toggle at the end of the tween.
    view->JumpToPage(2);
    EXPECT_EQ(2, view->currentPage);
    EXPECT_EQ(1, counter->changes);
    EXPECT_FALSE(Toggle(2)->GetIsOn());
    for (int i = 0; i < 5; ++i)
        w.Frame(0.0625);
    EXPECT_TRUE(Toggle(2)->GetIsOn());
    // The jump went to cell 10 (clamped to the last row's start).
    EXPECT_NEAR(1000.0f, view->scroller->GetScrollPosition(), 0.5f);
    // The silent selection did not jump again.
    EXPECT_EQ(1, counter->changes);

    // Pages out of range are ignored, negative ones included.
    view->JumpToPage(3);
    view->JumpToPage(-1);
    view->SetPageImmediately(-2);
    EXPECT_EQ(2, view->currentPage);
    EXPECT_EQ(1, counter->changes);

    // An immediate page change leaves the page and its event alone.
    view->SetPageImmediately(0);
    EXPECT_EQ(2, view->currentPage);
    EXPECT_EQ(1, counter->changes);
    EXPECT_EQ(0.0f, view->scroller->GetScrollPosition());
    EXPECT_TRUE(Toggle(0)->GetIsOn());

    // A toggle selected by hand jumps to its page; turning one off does nothing.
    Toggle(1)->SetIsOn(true);
    EXPECT_EQ(1, view->currentPage);
    EXPECT_EQ(2, counter->changes);
    Toggle(1)->SetIsOn(false);
    EXPECT_EQ(1, view->currentPage);
    EXPECT_EQ(2, counter->changes);

    // Cells per page keep their value for zero or less.
    view->SetCellsPerPage(0);
    view->SetCellsPerPage(-3);
    EXPECT_EQ(5, view->cellsPerPage);
    view->SetCellsPerPage(4);
    EXPECT_EQ(4, view->cellsPerPage);
}

TEST_F(PageViewTest, ListPageViewRequestsScrollsFromTheListView)
{
    managed::Ref<PageCounter> listView = NewCounter(); // any object stands for the list view
    g_ListView = listView.Get();
    auto savedFind = VelmoraGame::ListViewPaging::find;
    auto savedScroll = VelmoraGame::ListViewPaging::scrollToCell;
    VelmoraGame::ListViewPaging::find = &FindListView;
    VelmoraGame::ListViewPaging::scrollToCell = &ScrollToCell;
    Requests().clear();
    VelmoraGame::ListPageView* view = Build<VelmoraGame::ListPageView>();
    view->JumpToPage(1);
    view->JumpToPageImmediately(2);
    view->SetPage(0);
    view->JumpToPage(-1);
    ASSERT_EQ(3u, Requests().size());
    EXPECT_EQ("5,0,1", Requests()[0]);
    EXPECT_EQ("10,0,-1", Requests()[1]);
    EXPECT_EQ("0,0,-1", Requests()[2]);
    EXPECT_EQ(3, counter->changes);
    EXPECT_EQ(0, view->currentPage);
    EXPECT_TRUE(Toggle(2)->GetIsOn()); // SetPage leaves the toggles alone
    // skipToggleOnJump: the animated jump does not touch the toggle.
    view->skipToggleOnJump = true;
    Toggle(0)->SetIsOn(false);
    view->JumpToPage(0);
    EXPECT_FALSE(Toggle(0)->GetIsOn());
    // Without a list view nothing happens.
    VelmoraGame::ListViewPaging::find = savedFind;
    VelmoraGame::ListViewPaging::scrollToCell = savedScroll;
    g_ListView = nullptr;
}
