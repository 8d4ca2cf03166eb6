// The recycling scroll lists on the UI binding tests' world: grid and variable layouts over a
// real ScrollRect, cells made by the owner's callback and given back when they leave the view,
// the refresh callback, scroll requests and the grid's line arithmetic.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/RectHelper.h"
#include "framework/pools/PoolManager.h"
#include "framework/ui/components/PooledListAdapter.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/components/ScrollList.h"
#include "framework/ui/components/UIHelpers.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/framework/ui/UIBindTestSupport.h"

namespace scrolllist_tests
{
using QuarnEngine::Vector2;
using VelmoraRuntime::GridScrollList;
using VelmoraRuntime::ScrollList;
using VelmoraRuntime::VariableScrollList;

QuarnEngine::RectTransform* RectOf(GameObject* go) { return uicoretest::UIWorld::RectOf(go); }
float ScaleX(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> get(
        "QuarnEngine.Transform::INTERNAL_get_localScale");
    QuarnEngine::Vector3 scale(0, 0, 0);
    get(t, &scale);
    return scale.x;
}

class ScrollListTest : public ::testing::Test
{
protected:
    void SetUp() override { w = std::make_unique<uibindtest::BindWorld>(); }
    void TearDown() override { w.reset(); }
    // A 300 x 200 scroll view with a stretched viewport and a content child; the list on it.
    template <typename T>
    T* Build(int32_t count)
    {
        scrollGo = w->Object("Scroll", w->canvas);
        RectOf(scrollGo)->set_sizeDelta(Vector2(300, 200));
        GameObject* viewport = w->Object("Viewport", scrollGo);
        QuarnEngine::RectTransform* v = RectOf(viewport);
        v->set_anchorMin(Vector2(0, 0));
        v->set_anchorMax(Vector2(1, 1));
        v->set_sizeDelta(Vector2(0, 0));
        content = w->Object("Content", viewport);
        scroll = w->Add<UIControls::ScrollRect>(scrollGo);
        scroll->SetContent(RectOf(content));
        scroll->SetViewport(v);
        T* list = w->Add<T>(scrollGo);
        cellCount = count;
        list->CellCountProvider = [this] { return cellCount; };
        list->CreateCell = [this](int32_t index) {
            made.push_back(index);
            GameObject* cell = w->Object(("Cell" + std::to_string(index)).c_str());
            return managed::Ref<QuarnEngine::GameObject>(controlstest::ControlsWorld::Managed(cell));
        };
        list->ReleaseCell = [this](int32_t index, QuarnEngine::GameObject* cell) {
            released.push_back(index);
            releasedCells.push_back(cell);
        };
        return list;
    }
    std::vector<int32_t> Indices(ScrollList* list)
    {
        std::vector<int32_t> out;
        for (const ScrollList::CellRecord& r : list->Cells)
            out.push_back(r.index);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<int32_t> Range(int32_t first, int32_t last)
    {
        std::vector<int32_t> out;
        for (int32_t i = first; i < last; ++i)
            out.push_back(i);
        return out;
    }
    QuarnEngine::RectTransform* CellRect(ScrollList* list, int32_t index)
    {
        for (const ScrollList::CellRecord& r : list->Cells)
            if (r.index == index)
                return dynamic_cast<QuarnEngine::RectTransform*>(UICore::UIObjectCalls::TransformOf(r.cell.Get()).Get());
        return nullptr;
    }

    std::unique_ptr<uibindtest::BindWorld> w;
    GameObject* scrollGo = nullptr;
    GameObject* content = nullptr;
    UIControls::ScrollRect* scroll = nullptr;
    int32_t cellCount = 0;
    std::vector<int32_t> made, released;
    std::vector<QuarnEngine::GameObject*> releasedCells;
};
} // namespace scrolllist_tests

using scrolllist_tests::RectOf;
using scrolllist_tests::ScrollListTest;
using QuarnEngine::Vector2;
using VelmoraRuntime::GridScrollList;
using VelmoraRuntime::ScrollList;
using VelmoraRuntime::VariableScrollList;

TEST_F(ScrollListTest, GridContentSizeCountsLinesAndSpacingBetweenThemAndTakesArrangeCountsBelowOneAsOne)
{
    GridScrollList* grid = Build<GridScrollList>(0);
    grid->CellSize = Vector2(100, 50);
    grid->Spacing = Vector2(10, 4);
    grid->ScrollDirection = 1;
    struct Case
    {
        int32_t arrange, count;
        float width, height;
    };
    for (const Case& c : {Case{3, 10, 320, 4 * 50 + 3 * 4}, Case{3, 9, 320, 3 * 50 + 2 * 4}, Case{1, 2, 100, 104},
                          Case{0, 2, 100, 104}, Case{-4, 3, 100, 158}})
    {
        grid->ArrangeCount = c.arrange;
        Vector2 size = grid->ContentSize(c.count);
        EXPECT_FLOAT_EQ(c.width, size.x) << c.arrange << " x " << c.count;
        EXPECT_FLOAT_EQ(c.height, size.y) << c.arrange << " x " << c.count;
    }
    grid->ScrollDirection = 0;
    grid->ArrangeCount = 3;
    Vector2 size = grid->ContentSize(10);
    EXPECT_FLOAT_EQ(4 * 100 + 3 * 10, size.x);
    EXPECT_FLOAT_EQ(3 * 50 + 2 * 4, size.y);
}

TEST_F(ScrollListTest, RefreshCreatesTheVisibleCellsAtTheNextUpdateThenCallsTheLastCallbackOnce)
{
    GridScrollList* grid = Build<GridScrollList>(200);
    grid->ScrollDirection = 1;
    grid->ArrangeCount = 3;
    grid->CellSize = Vector2(100, 50);
    std::vector<std::string> calls;
    grid->Refresh([&] { calls.push_back("first"); });
    grid->Refresh([&] { calls.push_back("second:" + std::to_string(grid->Cells.size())); });
    EXPECT_TRUE(made.empty()) << "nothing before the update";
    grid->Update();
    EXPECT_EQ(std::vector<std::string>{"second:15"}, calls) << "called once, after the cells exist";
    EXPECT_EQ(200, grid->CellCount);
    // To the top: the range follows at the next update.
    scroll->SetNormalizedPosition(Vector2(0, 1));
    scroll->LateUpdate();
    grid->Update();
    EXPECT_FLOAT_EQ(300.0f, RectOf(content)->get_sizeDelta().x);
    EXPECT_FLOAT_EQ(67 * 50.0f, RectOf(content)->get_sizeDelta().y);
    EXPECT_EQ(Range(0, 15), Indices(grid)) << "five rows of three in a 200 high view, one more row partly";
    EXPECT_EQ(0, grid->FirstVisible);
    EXPECT_EQ(15, grid->LastVisible);
    // Cell 4: second column of the second row, hanging from the content's top.
    QuarnEngine::RectTransform* r = CellRect(grid, 4);
    ASSERT_NE(nullptr, r);
    EXPECT_FLOAT_EQ(100.0f, r->get_anchoredPosition().x);
    EXPECT_FLOAT_EQ(67 * 50.0f - 50.0f, r->get_anchoredPosition().y);
    EXPECT_FLOAT_EQ(1.0f, r->get_pivot().y);
    EXPECT_EQ(static_cast<QuarnEngine::Transform*>(RectOf(content)), UICore::UIObjectCalls::ParentOf(r).Get());
    grid->Update();
    EXPECT_EQ(1u, calls.size()) << "the callback is forgotten";
    std::vector<managed::Ref<QuarnEngine::GameObject>> cells = grid->GetCells();
    ASSERT_EQ(15u, cells.size());
    EXPECT_EQ(grid->Cells[3].cell.Get(), cells[3].Get());
}

TEST_F(ScrollListTest, ScrollingCreatesOnlyNewlyVisibleCellsAndGivesBackLeaversWithAResetTransform)
{
    GridScrollList* grid = Build<GridScrollList>(200);
    grid->ScrollDirection = 1;
    grid->ArrangeCount = 3;
    grid->CellSize = Vector2(100, 50);
    grid->Refresh();
    grid->Update();
    scroll->SetNormalizedPosition(Vector2(0, 1));
    scroll->LateUpdate();
    grid->Update();
    made.clear();
    released.clear();
    // Down by two rows (100 units of the 3150 it can move).
    const float e = 67 * 50.0f - 200.0f;
    QuarnEngine::RectTransform* leaving = CellRect(grid, 0);
    VelmoraRuntime::TransformHelper::SetLocalScale(leaving, 2, 2, 2);
    scroll->SetNormalizedPosition(Vector2(0, 1.0f - 100.0f / e));
    scroll->LateUpdate();
    EXPECT_TRUE(grid->RefreshVisiblePending) << "the scroll rect's position event marks the range";
    grid->Update();
    EXPECT_EQ(Range(6, 21), Indices(grid));
    EXPECT_EQ(Range(15, 21), made) << "only the newly visible cells are made";
    EXPECT_EQ(Range(0, 6), released);
    EXPECT_FLOAT_EQ(1.0f, scrolllist_tests::ScaleX(leaving)) << "a cell leaving the range has a reset transform";
    // Unchanged range: nothing made or given back.
    made.clear();
    released.clear();
    grid->RefreshVisiblePending = true;
    grid->Update();
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(released.empty());
    // A full refresh gives every cell back as it is.
    QuarnEngine::RectTransform* kept = CellRect(grid, 10);
    VelmoraRuntime::TransformHelper::SetLocalScale(kept, 3, 3, 3);
    grid->Refresh();
    grid->Update();
    EXPECT_EQ(15u, released.size());
    EXPECT_FLOAT_EQ(3.0f, scrolllist_tests::ScaleX(kept));
}

TEST_F(ScrollListTest, ScrollToClampsToTheLastCellJumpsOrStaysPendingWithoutCells)
{
    GridScrollList* grid = Build<GridScrollList>(0);
    grid->ScrollDirection = 1;
    grid->ArrangeCount = 3;
    grid->CellSize = Vector2(100, 50);
    grid->Refresh();
    grid->Update();
    grid->ScrollTo(5, 0, 0);
    grid->Update();
    EXPECT_TRUE(grid->IsScrolling()) << "no cells: the request waits";
    cellCount = 200;
    grid->Refresh();
    grid->ScrollTo(1000, 0, 0);
    grid->Update();
    EXPECT_FALSE(grid->IsScrolling());
    // The last cell's line (66) at the top of the view: 1 - 66 x 50 / 3150 normalized.
    const float e = 67 * 50.0f - 200.0f;
    EXPECT_NEAR(1.0f - 66 * 50.0f / e, scroll->GetNormalizedPosition().y, 1e-4);
    EXPECT_EQ(199, Indices(grid).back());
}

TEST_F(ScrollListTest, AnAnimatedScrollToStepsAVerticalListTowardsItsTarget)
{
    GridScrollList* grid = Build<GridScrollList>(200);
    grid->ScrollDirection = 1;
    grid->ArrangeCount = 3;
    grid->CellSize = Vector2(100, 50);
    grid->Refresh();
    grid->Update();
    w->Frame();
    const float dt = VelmoraRuntime::UIBindCalls::DeltaTime();
    ASSERT_GT(dt, 0.0f);
    const float start = scroll->GetNormalizedPosition().y;
    // A tenth of the normalized range per update.
    grid->ScrollTo(180, 0, 0.1f / dt);
    grid->Update();
    EXPECT_TRUE(grid->IsScrolling()) << "one step is not the whole way";
    EXPECT_NEAR(start - 0.1f, scroll->GetNormalizedPosition().y, 1e-3);
    for (int i = 0; i < 20 && grid->IsScrolling(); ++i)
        grid->Update();
    EXPECT_FALSE(grid->IsScrolling());
    // Line 60 at the top of the view.
    const float e = 67 * 50.0f - 200.0f;
    EXPECT_NEAR(1.0f - 60 * 50.0f / e, scroll->GetNormalizedPosition().y, 1e-4);
}

TEST_F(ScrollListTest, HorizontalGridsFillColumnsFromTheBottomUnlessReversed)
{
    GridScrollList* grid = Build<GridScrollList>(9);
    grid->ScrollDirection = 0;
    grid->ArrangeCount = 3;
    grid->CellSize = Vector2(40, 30);
    grid->Spacing = Vector2(5, 5);
    for (int32_t k = 0; k < 3; ++k)
    {
        GameObject* cell = w->Object("Probe");
        grid->PositionCell(controlstest::ControlsWorld::Managed(cell), 3 + k);
        EXPECT_FLOAT_EQ(45.0f, RectOf(cell)->get_anchoredPosition().x);
        EXPECT_FLOAT_EQ(35.0f * float(k), RectOf(cell)->get_anchoredPosition().y);
        grid->FillDirection = 1;
        grid->PositionCell(controlstest::ControlsWorld::Managed(cell), 3 + k);
        EXPECT_FLOAT_EQ(35.0f * float(2 - k), RectOf(cell)->get_anchoredPosition().y);
        grid->FillDirection = 0;
    }
    EXPECT_FLOAT_EQ(90.0f, grid->CellPosition(7).x);
    EXPECT_FLOAT_EQ(35.0f, grid->CellPosition(7).y);
}

TEST_F(ScrollListTest, VariableListsOffsetCellsBySizeAndStartTheRangeOneCellEarly)
{
    VariableScrollList* list = Build<VariableScrollList>(50);
    list->ScrollDirection = 1;
    list->Spacing = 2;
    list->CellSizeProvider = [](int32_t i) { return Vector2(80.0f + float(i), i % 2 == 0 ? 30.0f : 50.0f); };
    Vector2 size = list->ContentSize(50);
    EXPECT_FLOAT_EQ(129.0f, size.x);
    EXPECT_FLOAT_EQ(25 * 32.0f + 25 * 52.0f, size.y) << "one spacing after every cell";
    EXPECT_FLOAT_EQ(0.0f, list->Offsets[0]);
    EXPECT_FLOAT_EQ(32.0f, list->Offsets[1]);
    EXPECT_FLOAT_EQ(84.0f, list->Offsets[2]);
    EXPECT_FLOAT_EQ(0.0f, list->ContentSize(0).y);
    // At the content's bottom (normalized 0) the window [0, 200): cells 0 .. 4 start before 200.
    scroll->SetNormalizedPosition(Vector2(0, 0));
    list->Refresh();
    list->Update();
    scroll->SetNormalizedPosition(Vector2(0, 0));
    list->RefreshVisiblePending = true;
    list->Update();
    EXPECT_EQ(0, list->FirstVisible);
    EXPECT_EQ(5, list->LastVisible) << "offsets 0 32 84 116 168 lie below 200";
    // A window starting at 100 begins one cell before the first cell at or after it (3 at 116).
    list->CellCount = 50;
    int32_t first = 0, last = 0;
    const float e = size.y - 200.0f;
    list->VisibleRange(0, 100.0f / e, first, last);
    EXPECT_EQ(2, first);
    QuarnEngine::RectTransform* r = CellRect(list, 1);
    ASSERT_NE(nullptr, r);
    EXPECT_FLOAT_EQ(32.0f, r->get_anchoredPosition().y);
    EXPECT_FLOAT_EQ(50.0f, r->get_sizeDelta().y);
}

TEST_F(ScrollListTest, CellsWithoutAReleaseCallbackGoToTheInstancePoolsAndMissingProvidersRaise)
{
    GridScrollList* grid = Build<GridScrollList>(3);
    grid->ScrollDirection = 1;
    grid->CellSize = Vector2(100, 50);
    grid->ReleaseCell = nullptr;
    grid->Refresh();
    grid->Update();
    ASSERT_EQ(3u, grid->Cells.size());
    managed::Ref<QuarnEngine::GameObject> cell = grid->Cells[0].cell;
    cellCount = 0;
    grid->Refresh();
    EXPECT_NO_THROW(grid->Update()) << "cells that came from no pool are released (destroyed) by the pools";
    EXPECT_TRUE(grid->Cells.empty());
    grid->CellCountProvider = nullptr;
    grid->Refresh();
    EXPECT_THROW(grid->Update(), managed::ManagedExceptionThrow);
}

TEST_F(ScrollListTest, PageViewSizesAndPlacesPagesAlongEitherAxis)
{
    using VelmoraRuntime::PageView;
    PageView* pages = Build<PageView>(5);
    RectOf(scrollGo)->set_sizeDelta(Vector2(600, 400));
    pages->PageSize = Vector2(300, 400);
    pages->Spacing = 20;
    Vector2 size = pages->ContentSize(5);
    EXPECT_FLOAT_EQ(1880.0f, size.x);
    EXPECT_FLOAT_EQ(400.0f, size.y);
    EXPECT_FLOAT_EQ(600.0f, pages->ContentSize(1).x) << "one page: the viewport's size";
    GameObject* cell = w->Object("Page");
    pages->PositionCell(controlstest::ControlsWorld::Managed(cell), 2);
    EXPECT_FLOAT_EQ(940.0f, RectOf(cell)->get_anchoredPosition().x);
    EXPECT_FLOAT_EQ(200.0f, RectOf(cell)->get_anchoredPosition().y);
    EXPECT_FLOAT_EQ(640.0f, pages->CellPosition(2).x);

    pages->ScrollDirection = 1;
    RectOf(scrollGo)->set_sizeDelta(Vector2(300, 600));
    pages->PageSize = Vector2(300, 400);
    size = pages->ContentSize(5);
    EXPECT_FLOAT_EQ(300.0f, size.x);
    EXPECT_FLOAT_EQ(5 * 400.0f + 80.0f + 200.0f, size.y);
    pages->PositionCell(controlstest::ControlsWorld::Managed(cell), 1);
    EXPECT_FLOAT_EQ(150.0f, RectOf(cell)->get_anchoredPosition().x);
    EXPECT_FLOAT_EQ(100.0f + 200.0f + 420.0f, RectOf(cell)->get_anchoredPosition().y);
}

TEST_F(ScrollListTest, PageViewShowsTheMiddlePageAndShrinksPagesByTheirDistance)
{
    using VelmoraRuntime::PageView;
    PageView* pages = Build<PageView>(5);
    RectOf(scrollGo)->set_sizeDelta(Vector2(600, 400));
    pages->PageSize = Vector2(300, 400);
    pages->Spacing = 20;
    pages->Refresh();
    pages->Update();
    scroll->SetNormalizedPosition(Vector2(0, 0));
    scroll->LateUpdate();
    pages->RefreshVisiblePending = true;
    pages->Update();
    EXPECT_EQ(0, pages->CurrentPage());
    EXPECT_EQ(0, pages->FirstVisible);
    EXPECT_EQ(2, pages->LastVisible) << "the first page centred, the second in sight";
    // The centred page at full size, the next one 320 units away at the side scale.
    EXPECT_FLOAT_EQ(1.0f, scrolllist_tests::ScaleX(CellRect(pages, 0)));
    EXPECT_FLOAT_EQ(0.7f, scrolllist_tests::ScaleX(CellRect(pages, 1)));
    // Half a page towards the second: both pages 160 from the middle.
    scroll->SetNormalizedPosition(Vector2(160.0f / 1280.0f, 0));
    scroll->LateUpdate();
    pages->Update();
    const float d = std::fabs(VelmoraRuntime::RectHelper::GetWorldCenterX(CellRect(pages, 1)) -
                              VelmoraRuntime::RectHelper::GetWorldCenterX(pages->ViewportRect()));
    EXPECT_NEAR(160.0f, d, 0.5f);
    EXPECT_NEAR(std::max(0.7f, 1.0f / (d / 200.0f + 1.0f)), scrolllist_tests::ScaleX(CellRect(pages, 1)), 1e-4);
    scroll->SetNormalizedPosition(Vector2(3 * 320.0f / 1280.0f, 0));
    scroll->LateUpdate();
    pages->Update();
    EXPECT_EQ(3, pages->CurrentPage());
    // No scale range: scales are left alone.
    pages->ScaleRange = 0;
    VelmoraRuntime::TransformHelper::SetLocalScale(CellRect(pages, 3), 2, 2, 2);
    pages->RefreshVisiblePending = true;
    pages->Update();
    EXPECT_FLOAT_EQ(2.0f, scrolllist_tests::ScaleX(CellRect(pages, 3)));
}

TEST_F(ScrollListTest, PageViewSnapsOntoThePageNearestTheMiddle)
{
    using VelmoraRuntime::PageView;
    PageView* pages = Build<PageView>(5);
    RectOf(scrollGo)->set_sizeDelta(Vector2(600, 400));
    pages->PageSize = Vector2(300, 400);
    pages->Spacing = 20;
    pages->Snap = true;
    pages->Refresh();
    pages->LateUpdate();
    // 0.02 from the target of page 0 (L / 2 = 640): the next step lands on it.
    QuarnEngine::RectTransform* c = RectOf(content);
    c->set_anchoredPosition(Vector2(640.0f - 0.02f, 0));
    scroll->SetNormalizedPosition(Vector2(0, 0));
    c->set_anchoredPosition(Vector2(640.0f - 0.02f, c->get_anchoredPosition().y));
    pages->SnapStep();
    EXPECT_FLOAT_EQ(640.0f, c->get_anchoredPosition().x);
    pages->Snap = false;
    c->set_anchoredPosition(Vector2(100.0f, 0));
    pages->SnapStep();
    EXPECT_FLOAT_EQ(100.0f, c->get_anchoredPosition().x) << "no snapping without the flag";
}

TEST_F(ScrollListTest, APooledListAdapterFillsPooledItemsAndRecyclesThemEvenWhenACallbackFails)
{
    GridScrollList* grid = Build<GridScrollList>(3);
    grid->ScrollDirection = 1;
    grid->CellSize = Vector2(300, 50);
    grid->CreateCell = nullptr;
    grid->ReleaseCell = nullptr;
    GameObject* prefab = w->Object("Item");
    auto* adapter = w->Add<VelmoraRuntime::PooledListAdapter>(scrollGo);
    adapter->itemPrefab = controlstest::ControlsWorld::Managed(prefab);
    adapter->Awake();
    std::vector<std::string> calls;
    adapter->RefreshCallback = [&] { calls.push_back("refresh"); };
    adapter->FillCallback = [&](int32_t i, QuarnEngine::GameObject* item) {
        calls.push_back("fill " + std::to_string(i) + (item != nullptr ? "" : " none"));
        if (i == 1)
            managed::RaiseException("System", "InvalidOperationException", "fill failed");
    };
    adapter->RecycleCallback = [&](int32_t i, QuarnEngine::GameObject*) {
        calls.push_back("recycle " + std::to_string(i));
        managed::RaiseException("System", "InvalidOperationException", "recycle failed");
    };
    grid->Refresh();
    grid->Update();
    EXPECT_EQ((std::vector<std::string>{"fill 0", "fill 1", "fill 2", "refresh"}), calls);
    ASSERT_EQ(3u, grid->Cells.size()) << "the failed fill still hands its item to the list";
    for (const ScrollList::CellRecord& r : grid->Cells)
        EXPECT_TRUE(VelmoraRuntime::PoolManager::Instance()->IsOut(r.cell.Get())) << r.index;
    EXPECT_EQ(1, uibindtest::ConsoleCount("the fill callback failed"));
    QuarnEngine::GameObject* first = grid->Cells[0].cell.Get();
    calls.clear();
    cellCount = 0;
    grid->Refresh();
    grid->Update();
    EXPECT_EQ((std::vector<std::string>{"recycle 0", "recycle 1", "recycle 2", "refresh"}), calls);
    EXPECT_FALSE(VelmoraRuntime::PoolManager::Instance()->IsOut(first)) << "back in the pool despite the failure";
}

TEST_F(ScrollListTest, APooledListAdapterAndItsListDoNotKeepEachOtherAlive)
{
    GridScrollList* grid = Build<GridScrollList>(3);
    grid->ScrollDirection = 1;
    grid->CellSize = Vector2(300, 50);
    GameObject* prefab = w->Object("Item");
    auto* adapter = w->Add<VelmoraRuntime::PooledListAdapter>(scrollGo);
    adapter->itemPrefab = controlstest::ControlsWorld::Managed(prefab);
    const uint32_t before = adapter->GetRefCount();
    adapter->Awake();
    // The adapter holds the list; the list's callbacks holding the adapter made a cycle that
    // kept both alive after their object went.
    EXPECT_EQ(before, adapter->GetRefCount()) << "the list's callbacks hold no reference to the adapter";
    grid->Refresh();
    grid->Update();
    ASSERT_EQ(3u, grid->Cells.size()) << "the callbacks reach the adapter while it lives";
    cellCount = 0;
    grid->Refresh();
    grid->Update();
    EXPECT_TRUE(grid->Cells.empty());
}

TEST_F(ScrollListTest, PagingFollowsAHorizontalVelocityBeyondFive)
{
    using VelmoraRuntime::PageView;
    PageView* pages = Build<PageView>(5);
    RectOf(scrollGo)->set_sizeDelta(Vector2(600, 400));
    pages->PageSize = Vector2(300, 400);
    pages->Spacing = 20;
    pages->Refresh();
    pages->Update();
    scroll->SetNormalizedPosition(Vector2(2 * 320.0f / 1280.0f, 0));
    ASSERT_EQ(2, pages->CurrentPage());
    auto* adapter = w->Add<VelmoraRuntime::PooledListAdapter>(scrollGo);
    adapter->paging = true;
    adapter->Awake();
    struct Case
    {
        float velocity;
        int32_t target;
    };
    for (const Case& c : {Case{5.0f, -1}, Case{-5.0f, -1}, Case{5.5f, 1}, Case{-7.0f, 3}})
    {
        pages->ScrollTarget = -1;
        scroll->SetVelocity(Vector2(c.velocity, 0));
        adapter->Update();
        EXPECT_EQ(c.target, pages->ScrollTarget) << c.velocity;
        if (c.target >= 0)
        {
            EXPECT_FLOAT_EQ(0.0f, pages->ScrollOffset);
            EXPECT_FLOAT_EQ(1.0f, pages->ScrollSpeed);
        }
    }
    // A page request running: nothing new.
    pages->ScrollTarget = 4;
    scroll->SetVelocity(Vector2(9.0f, 0));
    adapter->Update();
    EXPECT_EQ(4, pages->ScrollTarget);
}
