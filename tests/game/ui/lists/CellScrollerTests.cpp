// The cell scroller on a real scroll view: recycling through 10,000 rows of varying length,
// positions and their guards, spacers, identifiers, scrollbar modes, loop mode (copies, wraps
// keeping the fling velocity, rows of no length), the easing table, jumps with their tweens on
// the unscaled clock, snapping, and rows from scripts that answer nonsense.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <utility>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/ui/CellScroller.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/game/ui/lists/CellScrollerTestSupport.h"

namespace cellscrollertests
{
using cellscrollertest::ScrollerWorld;
using cellscrollertest::TableSource;
using VelmoraGame::CellEdge;
using VelmoraGame::CellScroller;
using VelmoraGame::TweenType;

// Rows visible in [position, position + view] by a plain scan of the lengths.
int32_t VisibleRows(const std::vector<float>& sizes, float position, float view)
{
    int32_t n = 0;
    float start = 0;
    for (float s : sizes)
    {
        const float end = start + s;
        if (end > position && start < position + view)
            ++n;
        start = end;
    }
    return n;
}

bool ActiveInHierarchy(managed::Object* component)
{
    managed::Ref<QuarnEngine::GameObject> go =
        UICore::UIObjectCalls::GameObjectOf(dynamic_cast<QuarnEngine::Component*>(component));
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return go && call(go.Get());
}

// Records the flag events of a scroller: "tween:1", "scroll:0", "snap:<cell>,<data>".
struct Recorder : public managed::Object
{
    MANAGED_OBJECT(Recorder)
public:
    std::vector<std::string> heard;
    void OnFlag(CellScroller*, bool flag) { heard.push_back(std::string(name) + ":" + (flag ? "1" : "0")); }
    void OnDone() { heard.push_back("done"); }
    void OnSnapped(CellScroller*, int32_t cell, int32_t data, VelmoraGame::CellView* view)
    {
        heard.push_back("snap:" + std::to_string(cell) + "," + std::to_string(data) + (view ? ",cell" : ",none"));
    }
    const char* name = "flag";
};

managed::Ref<Recorder> NewRecorder()
{
    static bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("GameListTests.dll");
        managed::ClassBuilder<Recorder>(image, "GameListTests", "ScrollerRecorder")
            .Method("OnFlag", &Recorder::OnFlag)
            .Method("OnDone", &Recorder::OnDone)
            .Method("OnSnapped", &Recorder::OnSnapped);
        return true;
    }();
    (void)registered;
    return managed::New<Recorder>();
}

managed::Ref<managed::Delegate> Bind(Recorder* r, const char* method, int arguments)
{
    return managed::Delegate::Create(managed::Ref<managed::Object>(r), managed::FindMethod(r->GetClass(), method, arguments));
}

class CellScrollerTest : public ::testing::Test
{
protected:
    // A vertical list of the rows in a 300 x 600 view, woken and reloaded.
    CellScroller* Build(const std::vector<float>& sizes, float spacing = 0, bool loop = false, bool bar = false,
                        float view = 600)
    {
        CellScroller* s = w.Make(300, view, false, spacing, bar);
        s->loop = loop;
        w.scrollObject->Activate();
        source = w.MakeSource(sizes);
        source->prefabs.push_back(w.MakePrefab("row"));
        s->SetSource(source);
        EXPECT_TRUE(s->content) << "woken";
        w.Frame(); // the pending reload
        EXPECT_FALSE(s->reloadPending) << "updated";
        return s;
    }
    ScrollerWorld w;
    TableSource* source = nullptr;
};
} // namespace cellscrollertests

using namespace cellscrollertests;

TEST_F(CellScrollerTest, TenThousandRowsKeepOnlyTheVisibleCellsAlive)
{
    std::vector<float> sizes;
    for (int i = 0; i < 10000; ++i)
        sizes.push_back(float(20 + (i * 37) % 61));
    CellScroller* s = Build(sizes);
    EXPECT_EQ(10000, s->GetCellCount());
    float total = 0;
    for (float v : sizes)
        total += v;
    EXPECT_FLOAT_EQ(total, s->CellEnds().back());
    EXPECT_NEAR(total - 600.0f, s->GetScrollLength(), 0.01f);

    for (float position = 0; position < s->GetScrollLength(); position += 1733.3f)
    {
        s->SetScrollPosition(position);
        w.Frame();
        const float at = s->GetScrollPosition();
        const int32_t visible = VisibleRows(sizes, at, 600);
        ASSERT_LE(int32_t(s->ActiveCells().size()), visible + 1) << "at " << at;
        ASSERT_GE(int32_t(s->ActiveCells().size()), visible) << "at " << at;
        // On-screen order, the rows of the shown range, each one active and under the content.
        for (size_t i = 0; i < s->ActiveCells().size(); ++i)
        {
            VelmoraGame::CellView* cell = s->ActiveCells()[i].Get();
            ASSERT_EQ(s->firstActiveCell + int32_t(i), cell->cellIndex);
            ASSERT_EQ(cell->cellIndex, cell->dataIndex);
            ASSERT_TRUE(cell->active);
        }
        for (const auto& parked : s->RecycledCells())
        {
            ASSERT_FALSE(parked->active);
            ASSERT_EQ(0, parked->cellIndex);
        }
    }
    // Scrolling reused parked cells: far fewer objects than rows passed.
    EXPECT_LT(source->seen.size(), 40u);
    EXPECT_GT(source->handedOut, 200);
}

TEST_F(CellScrollerTest, PositionsSpacersAndCellLengths)
{
    // Rows 100, 50, 200 with a gap of 10.
    CellScroller* s = Build({100, 50, 200}, 10, false, false, 120);
    ASSERT_EQ(3u, s->CellSizes().size());
    EXPECT_EQ(100.0f, s->CellSizes()[0]);
    EXPECT_EQ(60.0f, s->CellSizes()[1]);
    EXPECT_EQ(210.0f, s->CellSizes()[2]);
    EXPECT_EQ(370.0f, s->CellEnds()[2]);
    struct Case
    {
        int32_t cell;
        CellEdge edge;
        float expected;
    } cases[] = {
        {0, CellEdge::Before, 0},   {0, CellEdge::After, 100}, {1, CellEdge::Before, 110}, {1, CellEdge::After, 160},
        {2, CellEdge::Before, 170}, {-4, CellEdge::Before, 0}, {-1, CellEdge::After, 0}, // never before row 0
        // Past the end: the start of the last row's slot (no padding).
        {3, CellEdge::Before, 160}, {99, CellEdge::After, 160},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, s->PositionOfCell(c.cell, c.edge)) << c.cell;
    EXPECT_EQ(0, s->CellAtPosition(-5));
    EXPECT_EQ(0, s->CellAtPosition(100));
    EXPECT_EQ(1, s->CellAtPosition(100.5f));
    EXPECT_EQ(2, s->CellAtPosition(1e6f));

    // At 150 the view (120 long) shows rows 1 and 2: the head spacer stands for row 0.
    s->SetScrollPosition(150);
    w.Frame();
    EXPECT_EQ(1, s->firstActiveCell);
    EXPECT_EQ(2, s->lastActiveCell);
    EXPECT_EQ(1, s->GetFirstVisibleData());
    EXPECT_EQ(100.0f, s->headSpacer->GetMinHeight());
    EXPECT_EQ(0.0f, s->tailSpacer->GetMinHeight());
    EXPECT_TRUE(ActiveInHierarchy(s->headSpacer.Get()));
    EXPECT_FALSE(ActiveInHierarchy(s->tailSpacer.Get()));
    // Every cell's layout minimum is its own length; the group gives the gap.
    for (const auto& cell : s->ActiveCells())
    {
        managed::Ref<managed::Object> e = UICore::UIObjectCalls::GetComponent(
            UICore::UIObjectCalls::GameObjectOf(cell.Get()).Get(), UICore::LayoutElement::StaticClass());
        const float want = cell->cellIndex == 1 ? 50.0f : 200.0f;
        EXPECT_EQ(want, dynamic_cast<UICore::LayoutElement*>(e.Get())->GetMinHeight());
    }
    // A move of the scroll view itself reaches the scroller through its value event.
    s->scrollRect->SetNormalizedY(1.0f);
    w.Frame();
    EXPECT_NEAR(0.0f, s->GetScrollPosition(), 0.01f);
    EXPECT_EQ(0, s->firstActiveCell);
    // The scroll position is clamped to the last row's start.
    s->SetScrollPosition(1e6f);
    EXPECT_EQ(170.0f, s->GetScrollPosition());
}

TEST_F(CellScrollerTest, SingleRowsEmptySourcesAndScriptNonsenseStayFinite)
{
    // One row: a position past the end is 0, never the element before the first.
    CellScroller* s = Build({600});
    EXPECT_EQ(0.0f, s->PositionOfCell(1, CellEdge::After));
    EXPECT_EQ(0.0f, s->PositionOfCell(5, CellEdge::Before));
    // Content as long as the view: nothing to scroll, the normalized position is 0.
    EXPECT_EQ(0.0f, s->GetScrollLength());
    s->OnScrollValueChanged(QuarnEngine::Vector2(0, 0.5f));
    EXPECT_EQ(0.0f, s->GetNormalizedPosition());

    // A negative count is no rows; negative and non-finite lengths are no length.
    source->countOverride = -7;
    s->Reload(0);
    EXPECT_EQ(0, s->GetCellCount());
    EXPECT_TRUE(s->ActiveCells().empty());
    source->countOverride = -1000;
    source->sizes = {NAN, -30, INFINITY, 40};
    s->Reload(0);
    ASSERT_EQ(4u, s->CellSizes().size());
    EXPECT_EQ(0.0f, s->CellSizes()[0]);
    EXPECT_EQ(0.0f, s->CellSizes()[1]);
    EXPECT_EQ(0.0f, s->CellSizes()[2]);
    EXPECT_EQ(40.0f, s->CellEnds().back());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(s->PositionOfCell(i, CellEdge::After)));

    // No source: nothing, and the position stays at 0.
    s->SetSource(nullptr);
    w.Frame();
    EXPECT_EQ(0, s->GetCellCount());
    EXPECT_EQ(0.0f, s->GetScrollPosition());
}

TEST_F(CellScrollerTest, RecycledCellsAreHandedOutByIdentifier)
{
    CellScroller* s = Build({100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 0, false, false, 250);
    cellscrollertest::CountingCell* other = w.MakePrefab("other");
    // Scroll away so the first rows are parked.
    // At the end fewer rows show than at the start: cells are parked.
    s->SetScrollPosition(1e6f);
    w.Frame();
    ASSERT_FALSE(s->RecycledCells().empty());
    const size_t parked = s->RecycledCells().size();
    VelmoraGame::CellView* front = s->RecycledCells().front().Get();
    // Another identifier never takes a parked row cell.
    managed::Ref<VelmoraGame::CellView> fresh = s->DequeueCell(other);
    EXPECT_NE(front, fresh.Get());
    EXPECT_EQ(parked, s->RecycledCells().size());
    // The same identifier takes the front one and instantiates nothing.
    managed::Ref<VelmoraGame::CellView> reused = s->DequeueCell(source->prefabs[0]);
    EXPECT_EQ(front, reused.Get());
    EXPECT_EQ(parked - 1, s->RecycledCells().size());
    // Clearing destroys parked cells at once and touches nothing else.
    const int32_t first = s->firstActiveCell;
    s->ClearRecycledCells();
    EXPECT_TRUE(s->RecycledCells().empty());
    EXPECT_EQ(first, s->firstActiveCell);
    // Refreshing redraws every active cell once, and one row's cell alone.
    s->RefreshActiveCells();
    for (const auto& cell : s->ActiveCells())
        EXPECT_EQ(1, static_cast<cellscrollertest::CountingCell*>(cell.Get())->refreshes);
    s->RefreshCell(s->ActiveCells().back()->dataIndex);
    EXPECT_EQ(2, static_cast<cellscrollertest::CountingCell*>(s->ActiveCells().back().Get())->refreshes);
}

// What a shown cell's placement is made of: its rect under the content and its local values.
struct Placement
{
    int32_t dataIndex;
    QuarnEngine::Vector2 anchored;
    QuarnEngine::Vector2 size;
    QuarnEngine::Vector3 local;
    QuarnEngine::Vector3 scale;
};

std::vector<Placement> PlacementsOf(CellScroller* s)
{
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> localPosition(
        "QuarnEngine.Transform::INTERNAL_get_localPosition");
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> localScale(
        "QuarnEngine.Transform::INTERNAL_get_localScale");
    std::vector<Placement> out;
    for (const auto& cell : s->ActiveCells())
    {
        managed::Ref<QuarnEngine::GameObject> go = UICore::UIObjectCalls::GameObjectOf(cell.Get());
        managed::Ref<QuarnEngine::Transform> t = UICore::UIObjectCalls::TransformOf(go.Get());
        QuarnEngine::RectTransform* rect = dynamic_cast<QuarnEngine::RectTransform*>(t.Get());
        Placement p{cell->dataIndex, rect->get_anchoredPosition(), rect->get_sizeDelta(), {}, {}};
        localPosition(t.Get(), &p.local);
        localScale(t.Get(), &p.scale);
        EXPECT_EQ(s->GetContent(), t->get_parentInternal().Get()) << "row " << cell->dataIndex;
        out.push_back(p);
    }
    return out;
}

// Cells parked during a fling and handed out again land exactly where freshly made
// ones do (position, size, depth, scale), and the source is asked for the rows that came in, in
// the order they came in: nearest first going back up, in row order going down.
TEST_F(CellScrollerTest, ReusedCellsLandWhereFreshOnesDoAndTheSourceIsAskedInOrder)
{
    std::vector<float> sizes;
    for (int i = 0; i < 200; ++i)
        sizes.push_back(30.0f + 10.0f * float(i % 8));
    CellScroller* s = w.Make(300, 600, false);
    w.scrollObject->Activate();
    source = w.MakeSource(sizes);
    source->prefabs.push_back(w.MakePrefab("row", 100, 50, true));
    s->SetSource(source);
    w.Frame();
    ASSERT_TRUE(ActiveInHierarchy(s->ActiveCells().front().Get())) << "cells show";
    std::vector<std::pair<int32_t, int32_t>> requests;
    source->requests = &requests;
    // Down in steps shorter than a row (cells swap one or two at a time), a jump, then back up.
    std::vector<float> steps;
    for (float p = 37; p < 1500; p += 37)
        steps.push_back(p);
    steps.push_back(4000);
    for (float p = 3900; p > 3000; p -= 53)
        steps.push_back(p);
    for (float p : steps)
    {
        const int32_t oldFirst = s->firstActiveCell;
        const int32_t oldLast = s->lastActiveCell;
        requests.clear();
        s->SetScrollPosition(p);
        w.Frame();
        const int32_t first = s->firstActiveCell;
        const int32_t last = s->lastActiveCell;
        std::vector<std::pair<int32_t, int32_t>> expected;
        if (first > oldLast || last < oldFirst)
        {
            for (int32_t i = first; i <= last; ++i)
                expected.emplace_back(i, i);
        }
        else
        {
            for (int32_t i = std::max(oldFirst, first) - 1; i >= first; --i)
                expected.emplace_back(i, i);
            for (int32_t i = std::min(oldLast, last) + 1; i <= last; ++i)
                expected.emplace_back(i, i);
        }
        ASSERT_EQ(expected, requests) << "at " << p;
    }
    source->requests = nullptr;
    EXPECT_LT(source->seen.size(), 20u) << "cells were reused";
    ASSERT_FALSE(s->RecycledCells().empty());
    for (const auto& parked : s->RecycledCells())
        EXPECT_FALSE(ActiveInHierarchy(parked.Get())) << "parked cells are hidden";
    const std::vector<Placement> reused = PlacementsOf(s);

    // The same list at the same place with every shown cell newly made.
    ScrollerWorld other;
    CellScroller* f = other.Make(300, 600, false);
    other.scrollObject->Activate();
    TableSource* freshSource = other.MakeSource(sizes);
    freshSource->prefabs.push_back(other.MakePrefab("row", 100, 50, true));
    f->SetSource(freshSource);
    other.Frame();
    f->SetScrollPosition(s->GetScrollPosition());
    other.Frame();
    f->ClearCells();
    const size_t madeBefore = freshSource->seen.size();
    f->RefreshActive();
    other.Frame();
    ASSERT_EQ(madeBefore + f->ActiveCells().size(), freshSource->seen.size()) << "all new";
    const std::vector<Placement> made = PlacementsOf(f);

    ASSERT_EQ(made.size(), reused.size());
    for (size_t i = 0; i < made.size(); ++i)
    {
        const Placement& a = reused[i];
        const Placement& b = made[i];
        EXPECT_EQ(b.dataIndex, a.dataIndex);
        EXPECT_NEAR(b.anchored.x, a.anchored.x, 1e-3f) << "row " << b.dataIndex;
        EXPECT_NEAR(b.anchored.y, a.anchored.y, 1e-3f) << "row " << b.dataIndex;
        EXPECT_NEAR(b.size.x, a.size.x, 1e-3f) << "row " << b.dataIndex;
        EXPECT_NEAR(b.size.y, a.size.y, 1e-3f) << "row " << b.dataIndex;
        EXPECT_NEAR(b.local.z, a.local.z, 1e-3f) << "row " << b.dataIndex;
        if (i + 1 < made.size()) // laid out one after the other: centres half of each row apart
        {
            EXPECT_NEAR(0.5f * (sizes[size_t(a.dataIndex)] + sizes[size_t(reused[i + 1].dataIndex)]),
                        a.anchored.y - reused[i + 1].anchored.y, 1e-3f);
        }
        EXPECT_EQ(1.0f, a.scale.x);
        EXPECT_EQ(1.0f, a.scale.y);
        EXPECT_EQ(1.0f, a.scale.z);
    }
}

// The content is laid out again only when a row comes in or goes out: a move that keeps the
// shown range queues no layout rebuild, one that changes it does.
TEST_F(CellScrollerTest, OnlyAMoveThatChangesTheShownRowsQueuesALayoutRebuild)
{
    CellScroller* s = w.Make(300, 600, false);
    w.scrollObject->Activate();
    source = w.MakeSource(std::vector<float>(100, 100.0f));
    source->prefabs.push_back(w.MakePrefab("row", 100, 50, true));
    s->SetSource(source);
    w.Frame();
    s->SetScrollPosition(1010);
    w.Frame();
    UICore::CanvasRebuildRegistry* registry = UICore::CanvasRebuildRegistry::GetInstance();
    ASSERT_EQ(0, registry->LayoutQueueCount());
    const int32_t first = s->firstActiveCell;
    const int32_t last = s->lastActiveCell;
    // Inside row 10 and row 16 at both ends: the same rows. (The refresh the late update runs,
    // here at once so the queue is seen before the frame's layout pass empties it.)
    s->SetScrollPosition(1050);
    s->RefreshActive();
    EXPECT_EQ(first, s->firstActiveCell);
    EXPECT_EQ(last, s->lastActiveCell);
    EXPECT_EQ(0, registry->LayoutQueueCount()) << "same rows, no rebuild";
    w.Frame();
    EXPECT_EQ(0, registry->LayoutQueueCount());
    // Into row 11: row 10 leaves, row 17 comes in.
    s->SetScrollPosition(1120);
    s->RefreshActive();
    EXPECT_EQ(first + 1, s->firstActiveCell);
    EXPECT_LT(0, registry->LayoutQueueCount()) << "rows changed, a rebuild";
    w.Frame();
    EXPECT_EQ(0, registry->LayoutQueueCount());
}

TEST_F(CellScrollerTest, ScrollbarModesFollowTheContentLength)
{
    struct Case
    {
        float rows;
        VelmoraGame::ScrollbarMode mode;
        bool shown;
    } cases[] = {
        {2, VelmoraGame::ScrollbarMode::AutoHide, false}, {2, VelmoraGame::ScrollbarMode::Always, true},
        {2, VelmoraGame::ScrollbarMode::Never, false},    {20, VelmoraGame::ScrollbarMode::AutoHide, true},
        {20, VelmoraGame::ScrollbarMode::Always, true},   {20, VelmoraGame::ScrollbarMode::Never, false},
    };
    for (const Case& c : cases)
    {
        ScrollerWorld world;
        CellScroller* s = world.Make(300, 600, false, 0, true);
        world.scrollObject->Activate();
        TableSource* src = world.MakeSource(std::vector<float>(size_t(c.rows), 100.0f));
        src->prefabs.push_back(world.MakePrefab("row"));
        s->SetSource(src);
        world.Frame();
        // The scroller's decision (the scroll view applies its own visibility mode again in its
        // late update).
        s->SetScrollbarMode(c.mode);
        EXPECT_EQ(c.shown, ActiveInHierarchy(s->scrollbar.Get())) << c.rows << " rows, mode " << int(c.mode);
    }
}

TEST_F(CellScrollerTest, LoopModeCopiesBlocksAndWrapsByTheOvershootKeepingVelocity)
{
    // Ten rows of 100 in a 600 view: three blocks of ten, the middle one shown.
    CellScroller* s = Build(std::vector<float>(10, 100.0f), 0, true);
    ASSERT_EQ(30u, s->CellSizes().size());
    EXPECT_EQ(10, s->loopStartCell);
    EXPECT_EQ(19, s->loopEndCell);
    EXPECT_EQ(1000.0f, s->loopStartPosition);
    EXPECT_EQ(1400.0f, s->loopEndPosition);
    EXPECT_EQ(400.0f, s->loopLowerTrigger);
    EXPECT_EQ(2000.0f, s->loopUpperTrigger);
    EXPECT_EQ(1000.0f, s->GetScrollPosition());
    // 1000 is where row 9 of the first block ends: a cell's end still counts as that cell.
    EXPECT_EQ(9, s->firstActiveCell);
    EXPECT_EQ(9, s->GetFirstVisibleData());
    EXPECT_EQ(1100.0f, s->PositionOfData(1, CellEdge::Before)); // the middle copy

    // A fling past the upper trigger: the position wraps by the overshoot, the velocity stays.
    s->scrollRect->SetVelocity(QuarnEngine::Vector2(0, 750));
    const float length = s->GetScrollLength();
    s->OnScrollValueChanged(QuarnEngine::Vector2(0, 1.0f - 2050.0f / length));
    EXPECT_NEAR(1050.0f, s->GetScrollPosition(), 0.01f);
    EXPECT_EQ(750.0f, s->scrollRect->GetVelocity().y);
    // And below the lower trigger.
    s->scrollRect->SetVelocity(QuarnEngine::Vector2(0, -320));
    s->OnScrollValueChanged(QuarnEngine::Vector2(0, 1.0f - 380.0f / length));
    EXPECT_NEAR(1380.0f, s->GetScrollPosition(), 0.01f);
    EXPECT_EQ(-320.0f, s->scrollRect->GetVelocity().y);

    // Switching the loop off subtracts the start of the middle block.
    s->SetLoop(false);
    EXPECT_EQ(10u, s->CellSizes().size());
    EXPECT_NEAR(380.0f, s->GetScrollPosition(), 0.01f);
    s->SetLoop(true);
    EXPECT_NEAR(1380.0f, s->GetScrollPosition(), 0.01f);
}

TEST_F(CellScrollerTest, LoopModeWithShortOrLengthlessRows)
{
    // Three rows of 100 cannot cover 600: two extra copies, then the list is tripled.
    CellScroller* s = Build({100, 100, 100}, 0, true);
    EXPECT_EQ(27u, s->CellSizes().size());
    EXPECT_EQ(9, s->loopStartCell);
    EXPECT_EQ(17, s->loopEndCell);
    // Rows of no length: no copies, no loop, nothing divided by zero.
    source->sizes = {0, 0, 0};
    s->Reload(0);
    EXPECT_EQ(3u, s->CellSizes().size());
    EXPECT_FALSE(s->looping);
    EXPECT_EQ(0.0f, s->GetScrollPosition());
    EXPECT_EQ(0.0f, s->PositionOfData(1, CellEdge::Before));
}

TEST(CellScrollerEasing, EveryCurveAtStartMiddleAndEnd)
{
    struct Case
    {
        TweenType type;
        float t0, t05, t1;
    } cases[] = {
        {TweenType::Immediate, 10.000000f, 10.000000f, 10.000000f},
        {TweenType::Linear, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::Spring, 10.000000f, 115.101580f, 110.000000f},
        {TweenType::EaseInQuad, 10.000000f, 35.000000f, 110.000000f},
        {TweenType::EaseOutQuad, 10.000000f, 85.000000f, 110.000000f},
        {TweenType::EaseInOutQuad, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInCubic, 10.000000f, 22.500000f, 110.000000f},
        {TweenType::EaseOutCubic, 10.000000f, 97.500000f, 110.000000f},
        {TweenType::EaseInOutCubic, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInQuart, 10.000000f, 16.250000f, 110.000000f},
        {TweenType::EaseOutQuart, 10.000000f, 103.750000f, 110.000000f},
        {TweenType::EaseInOutQuart, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInQuint, 10.000000f, 13.125000f, 110.000000f},
        {TweenType::EaseOutQuint, 10.000000f, 106.875000f, 110.000000f},
        {TweenType::EaseInOutQuint, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInSine, 10.000000f, 39.289322f, 110.000000f},
        {TweenType::EaseOutSine, 10.000000f, 80.710678f, 110.000000f},
        {TweenType::EaseInOutSine, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInExpo, 10.097656f, 13.125000f, 110.000000f},
        {TweenType::EaseOutExpo, 10.000000f, 106.875000f, 109.902344f},
        {TweenType::EaseInOutExpo, 10.048828f, 60.000000f, 109.951172f},
        {TweenType::EaseInCirc, 10.000000f, 23.397460f, 110.000000f},
        {TweenType::EaseOutCirc, 10.000000f, 96.602540f, 110.000000f},
        {TweenType::EaseInOutCirc, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInBounce, 10.000000f, 33.437500f, 110.000000f},
        {TweenType::EaseOutBounce, 10.000000f, 86.562500f, 110.000000f},
        {TweenType::EaseInOutBounce, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInBack, 10.000000f, 1.230250f, 110.000000f},
        {TweenType::EaseOutBack, 10.000000f, 118.769750f, 110.000000f},
        {TweenType::EaseInOutBack, 10.000000f, 60.000000f, 110.000000f},
        {TweenType::EaseInElastic, 10.000000f, 8.437500f, 110.000000f},
        {TweenType::EaseOutElastic, 10.000000f, 111.562500f, 110.000000f},
        {TweenType::EaseInOutElastic, 10.000000f, 60.000000f, 110.000000f},
    };
    ASSERT_EQ(size_t(VelmoraGame::kTweenTypeCount), sizeof(cases) / sizeof(cases[0]));
    for (const auto& c : cases)
    {
        EXPECT_NEAR(c.t0, VelmoraGame::Ease(c.type, 10, 110, 0.0f), 1e-3f) << int(c.type);
        EXPECT_NEAR(c.t05, VelmoraGame::Ease(c.type, 10, 110, 0.5f), 1e-3f) << int(c.type);
        EXPECT_NEAR(c.t1, VelmoraGame::Ease(c.type, 10, 110, 1.0f), 1e-3f) << int(c.type);
    }
    EXPECT_EQ(10.0f, VelmoraGame::Ease(TweenType(40), 10, 110, 0.5f));
}

TEST_F(CellScrollerTest, AJumpEasesOnTheUnscaledClockAndLandsOnTheRow)
{
    std::vector<float> sizes(200, 50.0f);
    CellScroller* s = Build(sizes);
    managed::Ref<Recorder> r = NewRecorder();
    r->name = "tween";
    s->onTweeningChanged = Bind(r.Get(), "OnFlag", 2);
    // Row 100 starts at 5000; 0.5 s in frames of 1/16 s.
    s->JumpToData(100, false, TweenType::EaseInOutQuad, Bind(r.Get(), "OnDone", 0).Get(), 0, 0, 0.5f);
    EXPECT_TRUE(s->isTweening);
    ASSERT_EQ(1u, r->heard.size());
    EXPECT_EQ("tween:1", r->heard[0]);
    EXPECT_EQ(0.0f, s->GetScrollPosition()); // t = 0: the start itself
    for (int frame = 0; frame < 3; ++frame)
        w.Frame(0.0625);
    const float beforeMid = s->GetScrollPosition();
    w.Frame(0.0625); // 0.25 s: the curve's midpoint
    EXPECT_NEAR(2500.0f, s->GetScrollPosition(), 0.05f);
    EXPECT_LT(beforeMid, 2500.0f);
    for (int frame = 0; frame < 4; ++frame)
        w.Frame(0.0625);
    EXPECT_NEAR(5000.0f, s->GetScrollPosition(), 0.05f);
    EXPECT_FALSE(s->isTweening);
    EXPECT_EQ("tween:1 done tween:0", r->heard[0] + " " + r->heard[1] + " " + r->heard[2]);
    w.Frame();
    // Rows 100 to 111 fill the view (5000 is also where row 99 ends).
    EXPECT_GE(s->GetFirstVisibleData(), 99);
    EXPECT_LE(s->GetFirstVisibleData(), 100);
    EXPECT_EQ(111, s->GetLastVisibleData());
}

TEST_F(CellScrollerTest, ANewJumpStopsTheRunningOneWhereItIsAndTheCountIsAskedOncePerReload)
{
    std::vector<float> sizes(200, 50.0f);
    CellScroller* s = Build(sizes);
    EXPECT_EQ(1, source->countAsked) << "one question for the whole reload";
    managed::Ref<Recorder> r = NewRecorder();
    r->name = "tween";
    s->onTweeningChanged = Bind(r.Get(), "OnFlag", 2);
    managed::Ref<Recorder> first = NewRecorder();
    s->JumpToData(100, false, TweenType::Linear, Bind(first.Get(), "OnDone", 0).Get(), 0, 0, 0.5f);
    w.Frame(0.0625);
    w.Frame(0.0625);
    const float midway = s->GetScrollPosition();
    EXPECT_GT(midway, 0.0f);
    // The second jump starts from where the first stopped and alone moves the list.
    s->JumpToData(20, false, TweenType::Linear, Bind(r.Get(), "OnDone", 0).Get(), 0, 0, 0.25f);
    for (int frame = 0; frame < 12; ++frame)
        w.Frame(0.0625);
    EXPECT_NEAR(1000.0f, s->GetScrollPosition(), 0.05f) << "row 20, not row 100";
    EXPECT_TRUE(first->heard.empty()) << "a stopped jump does not complete";
    EXPECT_FALSE(s->isTweening);
    std::string flags;
    for (const std::string& h : r->heard)
        flags += (flags.empty() ? "" : " ") + h;
    EXPECT_EQ("tween:1 tween:0 tween:1 done tween:0", flags);
    EXPECT_EQ(1, source->countAsked) << "jumps read the count laid out, not the source each time";
}

TEST_F(CellScrollerTest, ImmediateJumpsOffsetsAndTheWholeListOnScreen)
{
    CellScroller* s = Build(std::vector<float>(40, 50.0f), 10);
    managed::Ref<Recorder> r = NewRecorder();
    r->name = "tween";
    s->onTweeningChanged = Bind(r.Get(), "OnFlag", 2);
    // Immediate: set, completed and the false edge in the same call, no true edge.
    s->JumpToData(10, false, TweenType::Immediate, Bind(r.Get(), "OnDone", 0).Get(), 0, 0, 0.3f);
    EXPECT_EQ(600.0f, s->GetScrollPosition()); // 10 x (50 + 10)
    ASSERT_EQ(2u, r->heard.size());
    EXPECT_EQ("done", r->heard[0]);
    EXPECT_EQ("tween:0", r->heard[1]);
    // The view's middle and the cell's middle: 600 + 25 - 300.
    s->JumpToData(10, false, TweenType::Linear, nullptr, 0.5f, 0.5f, 0);
    EXPECT_EQ(325.0f, s->GetScrollPosition());
    // With spacing: an inner row's size gets two gaps; the target moves back by one.
    s->JumpToData(10, true, TweenType::Immediate, nullptr, 0.0f, 1.0f, 0);
    EXPECT_EQ(600.0f + 70.0f - 10.0f, s->GetScrollPosition());
    s->JumpToData(0, true, TweenType::Immediate, nullptr, 0.0f, 1.0f, 0);
    EXPECT_EQ(50.0f, s->GetScrollPosition()); // 0 + 60 - 10

    // A list wholly on screen: JumpToData only completes; ForceJumpToData still tweens.
    ScrollerWorld small;
    CellScroller* t = small.Make(300, 600, false);
    small.scrollObject->Activate();
    TableSource* src = small.MakeSource({100, 100});
    src->prefabs.push_back(small.MakePrefab("row"));
    t->SetSource(src);
    small.Frame();
    managed::Ref<Recorder> r2 = NewRecorder();
    t->onTweeningChanged = Bind(r2.Get(), "OnFlag", 2);
    t->JumpToData(1, false, TweenType::Linear, Bind(r2.Get(), "OnDone", 0).Get(), 0, 0, 0.5f);
    ASSERT_EQ(1u, r2->heard.size());
    EXPECT_EQ("done", r2->heard[0]);
    t->ForceJumpToData(1, false, TweenType::Linear, nullptr, 0, 0, 0.5f);
    EXPECT_TRUE(t->isTweening);
}

TEST_F(CellScrollerTest, ASlowFlingSnapsTheRowUnderTheProbe)
{
    CellScroller* s = Build(std::vector<float>(50, 100.0f));
    s->snapEnabled = true;
    s->snapSpeedThreshold = 200;
    s->snapProbeOffset = 0.5f;
    s->snapAlignOffset = 0.5f;
    s->snapCellAnchor = 0.5f;
    s->snapTween = TweenType::EaseOutQuad;
    s->snapTweenTime = 0.25f;
    managed::Ref<Recorder> r = NewRecorder();
    s->onSnapped = Bind(r.Get(), "OnSnapped", 4);
    const bool inertia = s->scrollRect->GetKeepMomentum();
    // A slow fling at 1040: the probe at 1340 is in row 13, whose middle (1350) goes to the
    // view's middle: 1050.
    s->SetScrollPosition(1040);
    w.Frame();
    s->scrollRect->SetVelocity(QuarnEngine::Vector2(0, 150));
    s->OnScrollValueChanged(s->scrollRect->GetNormalizedPosition());
    EXPECT_TRUE(s->snapInProgress);
    EXPECT_FALSE(s->scrollRect->GetKeepMomentum());
    EXPECT_EQ(0.0f, s->GetAxisVelocity());
    for (int i = 0; i < 6; ++i)
        w.Frame(0.0625);
    EXPECT_FALSE(s->snapInProgress);
    EXPECT_EQ(inertia, s->scrollRect->GetKeepMomentum());
    EXPECT_NEAR(1050.0f, s->GetScrollPosition(), 0.05f);
    ASSERT_EQ(1u, r->heard.size());
    EXPECT_EQ("snap:13,13,cell", r->heard[0]);
    // A fast fling does not snap.
    s->scrollRect->SetVelocity(QuarnEngine::Vector2(0, 900));
    s->OnScrollValueChanged(s->scrollRect->GetNormalizedPosition());
    EXPECT_FALSE(s->snapInProgress);
}

// Parked cells stay under the content, deactivated where they stand, and are woken there when a
// row of their kind comes in. Whatever happens between frames (a fling, kinds that change, a
// jump, a reload with new rows, a resized view, a parked cell destroyed by a script), at every
// frame the shown cells are the visible rows, active, in row order among the content's children
// between the spacers, each where the static layout of the rows puts it, and every parked cell is
// alive and hidden (neither drawn nor hit).
TEST_F(CellScrollerTest, CellsParkedInTheContentShowInRowOrderWhereTheLayoutPutsThem)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, int32_t)> childAt(
        "QuarnEngine.Transform::GetChild");
    static managed::InternalCall<int32_t (*)(managed::Object*)> childCount("QuarnEngine.Transform::get_childCount");
    struct Row
    {
        const char* name;
        void (*between)(ScrollerWorld& w, CellScroller* s, TableSource* source, int step);
    };
    const Row rows[] = {
        {"a fling down and back up", [](ScrollerWorld&, CellScroller* s, TableSource*, int step) {
             s->SetScrollPosition(step < 30 ? 41.0f * float(step) : 41.0f * float(60 - step));
         }},
        {"kinds that change under shown rows",
         [](ScrollerWorld&, CellScroller* s, TableSource* source, int step) {
             if (step == 10)
             {
                 std::reverse(source->prefabs.begin(), source->prefabs.end());
                 s->Reload(s->GetNormalizedPosition());
             }
             s->SetScrollPosition(s->GetScrollPosition() + (step % 3 == 0 ? -70.0f : 45.0f));
         }},
        {"a jump far away and back", [](ScrollerWorld&, CellScroller* s, TableSource*, int step) {
             s->SetScrollPosition(step % 2 == 0 ? 5000.0f + 13.0f * float(step) : 300.0f + 7.0f * float(step));
         }},
        {"a reload with other rows", [](ScrollerWorld&, CellScroller* s, TableSource* source, int step) {
             if (step == 8)
             {
                 for (size_t i = 0; i < source->sizes.size(); ++i)
                     source->sizes[i] = 25.0f + 15.0f * float((i * 7) % 5);
                 s->Reload(0.1f);
             }
             s->SetScrollPosition(s->GetScrollPosition() + 37.0f);
         }},
        {"a view resized", [](ScrollerWorld& w, CellScroller* s, TableSource*, int step) {
             if (step == 6 || step == 14)
             {
                 uicoretest::UIWorld::RectOf(w.scrollObject)
                     ->set_sizeDelta(QuarnEngine::Vector2(300, step == 6 ? 250.0f : 900.0f));
                 s->Rebuild(false);
             }
             s->SetScrollPosition(s->GetScrollPosition() + 53.0f);
         }},
        {"a parked cell destroyed by a script", [](ScrollerWorld&, CellScroller* s, TableSource*, int step) {
             if (step == 12 && !s->RecycledCells().empty())
             {
                 UICore::UIObjectCalls::DestroyImmediate(
                     UICore::UIObjectCalls::GameObjectOf(s->RecycledCells().front().Get()).Get());
                 UICore::UIObjectCalls::DestroyImmediate(
                     UICore::UIObjectCalls::GameObjectOf(s->RecycledCells().back().Get()).Get());
             }
             s->SetScrollPosition(step < 12 ? 61.0f * float(step) : 61.0f * float(24 - step));
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScrollerWorld world;
        std::vector<float> sizes;
        for (int i = 0; i < 300; ++i)
            sizes.push_back(30.0f + 10.0f * float(i % 8));
        CellScroller* s = world.Make(300, 600, false);
        world.scrollObject->Activate();
        TableSource* rowSource = world.MakeSource(sizes);
        for (const char* kind : {"a", "b", "c"})
            rowSource->prefabs.push_back(world.MakePrefab(kind, 100, 50, true));
        s->SetSource(rowSource);
        world.Frame();
        for (int step = 0; step < 24; ++step)
        {
            row.between(world, s, rowSource, step);
            world.Frame();
            SCOPED_TRACE("step " + std::to_string(step));
            const float view = s->GetViewLength();
            const int32_t first = s->CellAtPosition(s->GetScrollPosition());
            const int32_t last = s->CellAtPosition(s->GetScrollPosition() + view);
            ASSERT_EQ(size_t(last - first + 1), s->ActiveCells().size());
            // The shown cells in the content's child order, spacers and parked cells skipped.
            QuarnEngine::RectTransform* content = s->GetContent();
            std::vector<VelmoraGame::CellView*> inOrder;
            for (int32_t c = 0; c < childCount(content); ++c)
            {
                auto* child = static_cast<QuarnEngine::Transform*>(childAt(content, c));
                managed::Ref<QuarnEngine::GameObject> go = UICore::UIObjectCalls::GameObjectOf(child);
                for (const auto& cell : s->ActiveCells())
                    if (UICore::UIObjectCalls::GameObjectOf(cell.Get()).Get() == go.Get())
                        inOrder.push_back(cell.Get());
            }
            ASSERT_EQ(s->ActiveCells().size(), inOrder.size()) << "every shown cell is a child of the content";
            for (size_t i = 0; i < inOrder.size(); ++i)
            {
                VelmoraGame::CellView* cell = inOrder[i];
                const int32_t index = first + int32_t(i);
                EXPECT_EQ(index, cell->cellIndex) << "child order is row order";
                EXPECT_EQ(s->ActiveCells()[i].Get(), cell);
                EXPECT_TRUE(ActiveInHierarchy(cell)) << "row " << index;
                EXPECT_TRUE(rowSource->prefabs[size_t(index) % 3]->cellIdentifier->Equals(cell->cellIdentifier.Get()))
                    << "row " << index << " shows a cell of its kind";
                auto* rect = static_cast<QuarnEngine::RectTransform*>(
                    UICore::UIObjectCalls::TransformOf(UICore::UIObjectCalls::GameObjectOf(cell).Get()).Get());
                const float length = s->CellSizes()[size_t(index)];
                const float start = s->CellEnds()[size_t(index)] - length;
                EXPECT_NEAR(-(start + 0.5f * length), rect->get_anchoredPosition().y, 1e-2f) << "row " << index;
                EXPECT_NEAR(length, rect->get_rect().m_Height, 1e-2f) << "row " << index;
            }
            for (const auto& parked : s->RecycledCells())
            {
                EXPECT_TRUE(QuarnEngine::ObjectIdentity::IsAlive(parked.Get())) << "a destroyed cell is dropped";
                EXPECT_FALSE(ActiveInHierarchy(parked.Get())) << "parked cells are hidden";
            }
        }
    }
}

// A source's fill may hide a row's cell (an empty slot) or show it again: that holds whether the
// cell is fresh or reused, and showing the row must not undo it.
TEST_F(CellScrollerTest, ASourceThatHidesARowsCellKeepsItHiddenFreshOrReused)
{
    struct Row
    {
        const char* name;
        void (*fill)(VelmoraGame::CellView* cell, int32_t dataIndex);
        bool (*shown)(int32_t dataIndex);
    };
    const Row rows[] = {
        {"every fifth row hidden, the others shown",
         [](VelmoraGame::CellView* cell, int32_t dataIndex) {
             UICore::UIObjectCalls::SetActive(UICore::UIObjectCalls::GameObjectOf(cell).Get(), dataIndex % 5 != 0);
         },
         [](int32_t dataIndex) { return dataIndex % 5 != 0; }},
        {"every other row hidden, the others left alone",
         [](VelmoraGame::CellView* cell, int32_t dataIndex) {
             if (dataIndex % 2 == 1)
                 UICore::UIObjectCalls::SetActive(UICore::UIObjectCalls::GameObjectOf(cell).Get(), false);
             else
                 UICore::UIObjectCalls::SetActive(UICore::UIObjectCalls::GameObjectOf(cell).Get(), true);
         },
         [](int32_t dataIndex) { return dataIndex % 2 == 0; }},
        {"activity left alone", [](VelmoraGame::CellView*, int32_t) {}, [](int32_t) { return true; }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScrollerWorld world;
        std::vector<float> sizes(300, 40.0f);
        CellScroller* s = world.Make(300, 600, false);
        world.scrollObject->Activate();
        TableSource* rowSource = world.MakeSource(sizes);
        rowSource->prefabs.push_back(world.MakePrefab("row", 100, 50, true));
        rowSource->fill = row.fill;
        s->SetSource(rowSource);
        world.Frame();
        for (int step = 0; step < 40; ++step)
        {
            s->SetScrollPosition(step < 20 ? 37.0f * float(step) : 37.0f * float(40 - step));
            world.Frame();
            SCOPED_TRACE("step " + std::to_string(step));
            ASSERT_FALSE(s->ActiveCells().empty());
            for (const auto& cell : s->ActiveCells())
                EXPECT_EQ(row.shown(cell->dataIndex), ActiveInHierarchy(cell.Get())) << "row " << cell->dataIndex;
            for (const auto& parked : s->RecycledCells())
                EXPECT_FALSE(ActiveInHierarchy(parked.Get())) << "parked cells are hidden";
        }
        EXPECT_LT(rowSource->seen.size(), 40u) << "cells were reused";
    }
}

// A script that switches parked cells back on (walking the content's children, say) neither shows
// them nor moves the shown rows out of place.
TEST_F(CellScrollerTest, ParkedCellsAScriptSwitchesOnStayHiddenAndOutOfTheLayout)
{
    struct Row
    {
        const char* name;
        size_t woken; // how many parked cells the script switches on, from the front
    };
    const Row rows[] = {{"one", 1}, {"all", 1000}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScrollerWorld world;
        std::vector<float> sizes;
        for (int i = 0; i < 300; ++i)
            sizes.push_back(30.0f + 10.0f * float(i % 8));
        int wakes = 0;
        CellScroller* s = world.Make(300, 600, false);
        world.scrollObject->Activate();
        TableSource* rowSource = world.MakeSource(sizes);
        rowSource->prefabs.push_back(world.MakePrefab("row", 100, 50, true));
        s->SetSource(rowSource);
        world.Frame();
        for (int step = 0; step < 30; ++step)
        {
            s->SetScrollPosition(step < 15 ? 53.0f * float(step) : 53.0f * float(30 - step));
            world.Frame();
            if (!s->RecycledCells().empty())
            {
                ++wakes;
                size_t n = 0;
                for (const auto& parked : s->RecycledCells())
                    if (n++ < row.woken)
                        UICore::UIObjectCalls::SetActive(UICore::UIObjectCalls::GameObjectOf(parked.Get()).Get(), true);
                world.Frame();
            }
            SCOPED_TRACE("step " + std::to_string(step));
            for (const auto& parked : s->RecycledCells())
                EXPECT_FALSE(ActiveInHierarchy(parked.Get())) << "parked cells are hidden";
            for (const auto& cell : s->ActiveCells())
            {
                auto* rect = static_cast<QuarnEngine::RectTransform*>(
                    UICore::UIObjectCalls::TransformOf(UICore::UIObjectCalls::GameObjectOf(cell.Get()).Get()).Get());
                const int32_t index = cell->cellIndex;
                const float length = s->CellSizes()[size_t(index)];
                const float start = s->CellEnds()[size_t(index)] - length;
                EXPECT_TRUE(ActiveInHierarchy(cell.Get())) << "row " << index;
                EXPECT_NEAR(-(start + 0.5f * length), rect->get_anchoredPosition().y, 1e-2f) << "row " << index;
            }
        }
        EXPECT_LT(rowSource->seen.size(), 40u) << "cells were reused";
        EXPECT_GT(wakes, 5) << "the script met parked cells";
    }
}
