// ScrollRect: the rubber band and the offsets, wheel, drags in the three bounds modes, momentum
// and the elastic spring on unscaled time (also a frame of no time while dragging), normalized
// positions, the position event, the scrollbars driven both ways, their visibility and the view
// resizing beside them in the layout passes.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/core/Tweens.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"

namespace scrollrecttests
{
using controlstest::ControlsWorld;
using QuarnEngine::Bounds;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using UIControls::ScrollRect;
using UIControls::Scrollbar;

float g_Dt = 0.02f;
float TestDelta()
{
    return g_Dt;
}

QuarnEngine::RectTransform* RectOf(GameObject* go)
{
    return uicoretest::UIWorld::RectOf(go);
}

class ScrollRectTest : public ::testing::Test
{
protected:
    void TearDown() override { UICore::TweenClock::unscaledDeltaTime = saved; }

    // A scroll view of the size centred at screen (100, 50), a stretched viewport child and a
    // content pinned to the viewport's top-left corner (pivot at that corner).
    void Build(float viewW, float viewH, float contentW, float contentH, bool withGraphic = true)
    {
        canvas = w.MakeOverlayCanvas();
        if (withGraphic)
            scrollGo = w.MakeGraphic("scroll", canvas, 100, 50, viewW, viewH);
        else
        {
            scrollGo = w.ui.MakeUIObject("scroll", canvas);
            RectOf(scrollGo)->set_sizeDelta(Vector2(viewW, viewH));
            RectOf(scrollGo)->set_anchoredPosition(Vector2(0, 0));
        }
        viewport = w.ui.MakeUIObject("viewport", scrollGo);
        QuarnEngine::RectTransform* v = RectOf(viewport);
        v->set_anchorMin(Vector2(0, 0));
        v->set_anchorMax(Vector2(1, 1));
        v->set_sizeDelta(Vector2(0, 0));
        v->set_anchoredPosition(Vector2(0, 0));
        content = w.ui.MakeUIObject("content", viewport);
        QuarnEngine::RectTransform* c = RectOf(content);
        c->set_anchorMin(Vector2(0, 1));
        c->set_anchorMax(Vector2(0, 1));
        c->set_pivot(Vector2(0, 1));
        c->set_sizeDelta(Vector2(contentW, contentH));
        c->set_anchoredPosition(Vector2(0, 0));
        scroll = w.Add<ScrollRect>(scrollGo);
        scroll->SetContent(c);
        scroll->m_ViewportRect = v;
    }
    void Start()
    {
        canvas->Activate();
        w.Frame();
        saved = UICore::TweenClock::unscaledDeltaTime;
        UICore::TweenClock::unscaledDeltaTime = &TestDelta;
        g_Dt = 0.02f;
    }
    Vector2 Anchored() { return RectOf(content)->get_anchoredPosition(); }
    void SetAnchored(float x, float y)
    {
        RectOf(content)->set_anchoredPosition(Vector2(x, y));
        scroll->RecomputeBounds();
    }
    managed::Ref<UIEvents::PointerEventInfo> At(float x, float y)
    {
        managed::Ref<UIEvents::PointerEventInfo> p = w.Pointer(scrollGo);
        p->position = Vector2(x, y);
        return p;
    }

    ControlsWorld w;
    GameObject* canvas = nullptr;
    GameObject* scrollGo = nullptr;
    GameObject* viewport = nullptr;
    GameObject* content = nullptr;
    ScrollRect* scroll = nullptr;
    float (*saved)() = UICore::TweenClock::unscaledDeltaTime;
};

// Records each per-axis request, and moves the content sideways before the vertical one, so a
// caller that skipped it or measured only once would leave other positions.
class AxisRecordingScrollRect : public ScrollRect
{
public:
    void SetNormalizedOnAxis(float value, int32_t axis) override
    {
        calls.emplace_back(value, axis);
        if (axis == 1 && shiftBeforeY)
        {
            QuarnEngine::RectTransform* c = GetContent().Get();
            c->set_anchoredPosition(Vector2(c->get_anchoredPosition().x + 7, c->get_anchoredPosition().y));
        }
        ScrollRect::SetNormalizedOnAxis(value, axis);
    }
    std::vector<std::pair<float, int32_t>> calls;
    bool shiftBeforeY = false;
};

// What a move leaves behind: the content's place, both boxes and the velocity.
struct MoveResult
{
    Vector2 anchored;
    Vector3 contentMin, contentMax, viewMin, viewMax;
    Vector2 velocity;
};
MoveResult ResultOf(ScrollRect* scroll)
{
    return {scroll->GetContent()->get_anchoredPosition(),   scroll->GetContentBoundsCached().get_min(),
            scroll->GetContentBoundsCached().get_max(),     scroll->GetViewBounds().get_min(),
            scroll->GetViewBounds().get_max(),              scroll->GetVelocity()};
}
void ExpectSame(const Vector3& a, const Vector3& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}
void ExpectSame(const MoveResult& a, const MoveResult& b)
{
    EXPECT_EQ(a.anchored.x, b.anchored.x);
    EXPECT_EQ(a.anchored.y, b.anchored.y);
    ExpectSame(a.contentMin, b.contentMin);
    ExpectSame(a.contentMax, b.contentMax);
    ExpectSame(a.viewMin, b.viewMin);
    ExpectSame(a.viewMax, b.viewMax);
    EXPECT_EQ(a.velocity.x, b.velocity.x);
    EXPECT_EQ(a.velocity.y, b.velocity.y);
}
} // namespace scrollrecttests

using namespace scrollrecttests;

TEST(ScrollRectMath, RubberBandAndOffsets)
{
    ControlsWorld w;
    EXPECT_NEAR(49.5495f, ScrollRect::RubberBandDelta(100, 500), 1e-3f);
    EXPECT_NEAR(-49.5495f, ScrollRect::RubberBandDelta(-100, 500), 1e-3f);
    EXPECT_EQ(0.0f, ScrollRect::RubberBandDelta(0, 500));
    EXPECT_LT(ScrollRect::RubberBandDelta(1e9f, 500), 500.0f);

    // A view of 100 x 100 at the origin, a content 200 x 200.
    const Bounds view(Vector3(0, 0, 0), Vector3(100, 100, 0));
    const Bounds content(Vector3(60, -40, 0), Vector3(200, 200, 0));
    struct Case
    {
        int mode;
        bool h, v;
        Vector2 move, expected;
    } cases[] = {
        {UIControls::kScrollFree, true, true, Vector2(100, 0), Vector2(0, 0)},
        // Content spans x -40..160, y -140..60: its left edge lies 10 inside the view's.
        {UIControls::kScrollElastic, true, true, Vector2(0, 0), Vector2(-10, 0)},
        {UIControls::kScrollClamped, true, false, Vector2(-20, 0), Vector2(0, 0)},
        {UIControls::kScrollClamped, true, true, Vector2(-200, 30), Vector2(90, 0)},
        {UIControls::kScrollClamped, false, true, Vector2(-200, -5), Vector2(0, 0)},
        // The vertical test looks at the high edge first.
        {UIControls::kScrollClamped, false, true, Vector2(0, -120), Vector2(0, 110)},
        {UIControls::kScrollClamped, false, true, Vector2(0, 100), Vector2(0, -10)},
    };
    for (const Case& c : cases)
    {
        const Vector2 got = ScrollRect::ComputeOffsetFor(view, content, c.h, c.v, c.mode, c.move);
        EXPECT_NEAR(c.expected.x, got.x, 1e-4f) << c.mode << " " << c.move.x << "," << c.move.y;
        EXPECT_NEAR(c.expected.y, got.y, 1e-4f) << c.mode << " " << c.move.x << "," << c.move.y;
    }

    // A content smaller than the view is fitted to it, placed by its pivot.
    Vector3 size(50, 300, 0), centre(10, 0, 0);
    ScrollRect::FitBoundsToView(view, Vector2(0, 0.5f), size, centre);
    EXPECT_EQ(100.0f, size.x);
    EXPECT_EQ(300.0f, size.y);
    EXPECT_EQ(35.0f, centre.x); // 10 - 50 x (0 - 0.5): the content at the box's low edge
}

TEST_F(ScrollRectTest, DefaultsAndTheWheel)
{
    Build(100, 40, 300, 300);
    EXPECT_TRUE(scroll->GetScrollHorizontally());
    EXPECT_TRUE(scroll->GetScrollVertically());
    EXPECT_EQ(UIControls::kScrollElastic, scroll->GetBoundsMode());
    EXPECT_EQ(0.1f, scroll->GetSpringTime());
    EXPECT_TRUE(scroll->GetKeepMomentum());
    EXPECT_EQ(0.135f, scroll->GetMomentumDecay());
    EXPECT_EQ(1.0f, scroll->GetWheelSensitivity());
    EXPECT_EQ(UIControls::kScrollbarAlways, scroll->GetVerticalBarShow());
    EXPECT_EQ(0.0f, scroll->GetHorizontalBarGap());
    Start();
    scroll->SetBoundsMode(UIControls::kScrollFree);
    SetAnchored(-50, 50);
    struct Case
    {
        bool h, v;
        Vector2 wheel, move;
    } cases[] = {
        {true, true, Vector2(0, 1), Vector2(0, -1)},
        {true, true, Vector2(0, -1), Vector2(0, 1)},
        {false, true, Vector2(3, 1), Vector2(0, 3)},
        {true, false, Vector2(0, 2), Vector2(-2, 0)},
    };
    for (const Case& c : cases)
    {
        scroll->SetScrollHorizontally(c.h);
        scroll->SetScrollVertically(c.v);
        const Vector2 before = Anchored();
        managed::Ref<UIEvents::PointerEventInfo> p = At(100, 50);
        p->scroll = c.wheel;
        scroll->OnScroll(p.Get());
        EXPECT_NEAR(c.move.x, Anchored().x - before.x, 1e-4f) << c.wheel.x << "," << c.wheel.y;
        EXPECT_NEAR(c.move.y, Anchored().y - before.y, 1e-4f) << c.wheel.x << "," << c.wheel.y;
    }
    // Clamped: the wheel stops at the edge.
    scroll->SetScrollHorizontally(true);
    scroll->SetScrollVertically(true);
    scroll->SetBoundsMode(UIControls::kScrollClamped);
    SetAnchored(0, 0);
    managed::Ref<UIEvents::PointerEventInfo> p = At(100, 50);
    p->scroll = Vector2(0, 5); // would move the content down past its top
    scroll->OnScroll(p.Get());
    EXPECT_NEAR(0.0f, Anchored().y, 1e-4f);
}

TEST_F(ScrollRectTest, DragsInTheThreeBoundsModes)
{
    // A view 500 wide; the content 1000 wide starts on the view's left edge. A drag 100 to the
    // right would pull its left edge 100 past the view's.
    Build(500, 40, 1000, 40);
    Start();
    struct Case
    {
        int mode;
        float edge;
    } cases[] = {{UIControls::kScrollElastic, 49.5495f}, {UIControls::kScrollClamped, 0}, {UIControls::kScrollFree, 100}};
    for (const Case& c : cases)
    {
        scroll->SetBoundsMode(c.mode);
        SetAnchored(0, 0);
        scroll->OnBeginDrag(At(100, 50).Get());
        EXPECT_TRUE(scroll->IsDragging());
        scroll->OnDrag(At(200, 50).Get());
        EXPECT_NEAR(c.edge, Anchored().x, 1e-2f) << c.mode;
        scroll->OnEndDrag(At(200, 50).Get());
        EXPECT_FALSE(scroll->IsDragging());
    }
    // Other buttons do not drag.
    SetAnchored(0, 0);
    managed::Ref<UIEvents::PointerEventInfo> right = At(100, 50);
    right->button = UIEvents::PointerButton::Right;
    scroll->OnBeginDrag(right.Get());
    EXPECT_FALSE(scroll->IsDragging());
}

TEST_F(ScrollRectTest, MomentumDecaysOnUnscaledTimeAndTheSpringReturns)
{
    Build(100, 400, 100, 2000);
    Start();
    scroll->SetScrollHorizontally(false);
    // Inside the edges, released at 1000 units per second; one frame of 0.5 s.
    SetAnchored(0, 800);
    scroll->RememberState();
    scroll->SetVelocity(Vector2(0, 1000));
    g_Dt = 0.5f;
    scroll->LateUpdate();
    EXPECT_NEAR(367.42f, scroll->GetVelocity().y, 0.05f);
    EXPECT_NEAR(800 + 183.71f, Anchored().y, 0.05f);
    // A speed that falls below 1 becomes 0 and the content stays.
    scroll->SetVelocity(Vector2(0, 1.2f));
    const float y = Anchored().y;
    scroll->LateUpdate();
    EXPECT_EQ(0.0f, scroll->GetVelocity().y);
    EXPECT_EQ(y, Anchored().y);

    // An overshoot of 150 past the top springs back within a few spring times.
    g_Dt = 0.02f;
    SetAnchored(0, -150);
    for (int i = 0; i < 50; ++i)
        scroll->LateUpdate();
    EXPECT_NEAR(0.0f, Anchored().y, 1.0f);
    EXPECT_EQ(0.0f, scroll->GetVelocity().y);

    // HaltMotion during momentum stops the content where it is.
    SetAnchored(0, 500);
    scroll->SetVelocity(Vector2(0, 800));
    scroll->LateUpdate();
    scroll->HaltMotion();
    const float stopped = Anchored().y;
    scroll->LateUpdate();
    EXPECT_EQ(stopped, Anchored().y);
}

TEST_F(ScrollRectTest, AFrameOfNoTimeWhileDraggingKeepsTheSpeedFinite)
{
    Build(100, 400, 100, 2000);
    Start();
    SetAnchored(0, 500);
    scroll->RememberState();
    scroll->OnBeginDrag(At(100, 50).Get());
    scroll->OnDrag(At(100, 80).Get());
    g_Dt = 0.0f;
    scroll->LateUpdate();
    EXPECT_TRUE(std::isfinite(scroll->GetVelocity().y));
    EXPECT_EQ(0.0f, scroll->GetVelocity().y);
    // The next frame with time measures the drag.
    scroll->OnDrag(At(100, 90).Get());
    g_Dt = 0.02f;
    scroll->LateUpdate();
    EXPECT_TRUE(std::isfinite(scroll->GetVelocity().y));
    EXPECT_GT(scroll->GetVelocity().y, 0.0f);
    scroll->OnEndDrag(At(100, 90).Get());
    const float released = Anchored().y;
    scroll->LateUpdate();
    EXPECT_LT(Anchored().y - released, 100.0f); // coasts, does not fly away
}

TEST_F(ScrollRectTest, NormalizedPositionsAndThePositionEvent)
{
    Build(100, 400, 100, 1000);
    Start();
    scroll->GetOnPositionChanged()->AddListener(controlstest::PositionListener());
    EXPECT_NEAR(1.0f, scroll->GetNormalizedY(), 1e-5f); // the content's top on the view's top
    scroll->SetNormalizedOnAxis(0.5f, 1);
    // The content box's bottom 300 below the view's bottom.
    EXPECT_NEAR(-300.0f, scroll->GetContentBoundsCached().get_min().y - scroll->GetViewBounds().get_min().y, 1e-3f);
    EXPECT_NEAR(0.5f, scroll->GetNormalizedY(), 1e-5f);
    // A request that moves by 0.01 or less does nothing, not even the velocity reset.
    scroll->SetVelocity(Vector2(0, 50));
    scroll->SetNormalizedOnAxis(0.5f + 0.005f / 600, 1);
    EXPECT_EQ(50.0f, scroll->GetVelocity().y);
    scroll->SetNormalizedOnAxis(0.25f, 1);
    EXPECT_EQ(0.0f, scroll->GetVelocity().y);
    // Unclamped.
    scroll->SetNormalizedOnAxis(1.5f, 1);
    EXPECT_NEAR(1.5f, scroll->GetNormalizedY(), 1e-5f);
    // A narrower content is fitted: normalized x is 0.
    EXPECT_EQ(0.0f, scroll->GetNormalizedX());

    // The change report comes from the motion step once per change.
    scroll->HaltMotion();
    scroll->SetNormalizedOnAxis(0.5f, 1);
    controlstest::Heard().clear();
    scroll->SetBoundsMode(UIControls::kScrollFree);
    scroll->LateUpdate();
    EXPECT_EQ(1u, controlstest::Heard().size());
    scroll->LateUpdate();
    EXPECT_EQ(1u, controlstest::Heard().size());
}

TEST_F(ScrollRectTest, ScrollbarsFollowAndDriveTheContent)
{
    Build(100, 400, 100, 1000);
    GameObject* barGo = nullptr;
    Scrollbar* bar = w.MakeControl<Scrollbar>("vbar", canvas, 190, 50, 10, 100, &barGo);
    bar->SetDirection(UIControls::kScrollbarUpward);
    scroll->SetVerticalBar(bar);
    Start();
    // The layout pass synchronised the bar: size 400 / 1000, at the top.
    EXPECT_NEAR(0.4f, bar->GetSize(), 1e-5f);
    EXPECT_NEAR(1.0f, bar->GetValue(), 1e-5f);
    // An overshoot of 100 shrinks the handle to 0.3.
    SetAnchored(0, -100);
    scroll->SyncScrollbars(scroll->ComputeOffset(Vector2(0, 0)));
    EXPECT_NEAR(0.3f, bar->GetSize(), 1e-5f);
    // The bar drives the content.
    SetAnchored(0, 0);
    bar->SetValue(0.5f);
    EXPECT_NEAR(0.5f, scroll->GetNormalizedY(), 1e-4f);
    bar->SetValue(0.0f);
    EXPECT_NEAR(600.0f, Anchored().y, 1e-3f);
    // No content: size 1.
    scroll->SetContent(nullptr);
    scroll->RecomputeBounds();
    scroll->SyncScrollbars(Vector2(0, 0));
    EXPECT_EQ(1.0f, bar->GetSize());
}

TEST_F(ScrollRectTest, BarsShowWhenNeededAndTheViewMakesRoomBesideThem)
{
    // The arrangement: the viewport and the bar are children of the scroll view.
    Build(100, 400, 100, 1000, false);
    GameObject* barGo = w.ui.MakeUIObject("vbar", scrollGo);
    QuarnEngine::RectTransform* barRect = RectOf(barGo);
    barRect->set_anchorMin(Vector2(1, 0));
    barRect->set_anchorMax(Vector2(1, 1));
    barRect->set_pivot(Vector2(1, 1));
    barRect->set_sizeDelta(Vector2(20, 0));
    barRect->set_anchoredPosition(Vector2(0, 0));
    Scrollbar* bar = w.Add<Scrollbar>(barGo);
    scroll->SetVerticalBar(bar);
    scroll->SetVerticalBarShow(UIControls::kScrollbarWhenScrollableResizeView);
    scroll->SetVerticalBarGap(-3);
    Start();
    scroll->MarkLayoutDirty();
    w.Frame();
    EXPECT_TRUE(scroll->m_VerticalBarResizesView);
    EXPECT_NEAR(20.0f, scroll->m_VerticalBarWidth, 1e-4f);
    EXPECT_NEAR(-17.0f, RectOf(viewport)->get_sizeDelta().x, 1e-4f);
    EXPECT_TRUE(barGo->IsActive());

    // A content no taller than the view: the view takes the room back and the bar hides.
    RectOf(content)->set_sizeDelta(Vector2(100, 300));
    scroll->MarkLayoutDirty();
    w.Frame();
    w.Frame();
    EXPECT_NEAR(0.0f, RectOf(viewport)->get_sizeDelta().x, 1e-4f);
    EXPECT_FALSE(barGo->IsActive());

    // Tolerance of the need: 400.005 needs nothing, 400.02 does.
    RectOf(content)->set_sizeDelta(Vector2(100, 400.005f));
    scroll->RecomputeBounds();
    EXPECT_FALSE(scroll->NeedsVerticalScroll());
    RectOf(content)->set_sizeDelta(Vector2(100, 400.02f));
    scroll->RecomputeBounds();
    EXPECT_TRUE(scroll->NeedsVerticalScroll());

    // Always: shown with the axis on whatever the size, hidden with it off.
    scroll->SetVerticalBarShow(UIControls::kScrollbarAlways);
    RectOf(content)->set_sizeDelta(Vector2(100, 100));
    scroll->RecomputeBounds();
    scroll->UpdateBarVisibility();
    EXPECT_TRUE(barGo->IsActive());
    scroll->SetScrollVertically(false);
    scroll->UpdateBarVisibility();
    EXPECT_FALSE(barGo->IsActive());
}

TEST_F(ScrollRectTest, DisablingZeroesTheSpeedButKeepsTheDragFlag)
{
    Build(100, 400, 100, 2000);
    Start();
    scroll->OnBeginDrag(At(100, 50).Get());
    scroll->SetVelocity(Vector2(0, 300));
    eventstest::SetEnabled(scroll, false);
    EXPECT_EQ(0.0f, scroll->GetVelocity().y);
    EXPECT_TRUE(scroll->IsDragging());
    EXPECT_FALSE(scroll->m_LayoutSettled);
    // Without a content the component is inactive and ignores input.
    eventstest::SetEnabled(scroll, true);
    scroll->SetContent(nullptr);
    EXPECT_FALSE(scroll->IsActive());
    scroll->OnScroll(At(100, 50).Get());
    scroll->LateUpdate();
}

TEST_F(ScrollRectTest, OnlyTheOtherBarsResizeFlagLaysABarOut)
{
    // A horizontal bar shown when scrollable and a vertical bar that resizes the view, both
    // children of the scroll view: the horizontal bar spans the width, shortened beside the
    // needed vertical bar; the vertical bar is left as it is.
    Build(100, 400, 100, 1000, false);
    GameObject* hGo = w.ui.MakeUIObject("hbar", scrollGo);
    GameObject* vGo = w.ui.MakeUIObject("vbar", scrollGo);
    QuarnEngine::RectTransform* h = RectOf(hGo);
    h->set_anchorMin(Vector2(0.2f, 0));
    h->set_anchorMax(Vector2(0.7f, 0));
    h->set_sizeDelta(Vector2(5, 12));
    h->set_anchoredPosition(Vector2(3, 4));
    QuarnEngine::RectTransform* v = RectOf(vGo);
    v->set_anchorMin(Vector2(1, 0.1f));
    v->set_anchorMax(Vector2(1, 0.9f));
    v->set_sizeDelta(Vector2(20, 7));
    v->set_anchoredPosition(Vector2(0, 2));
    Scrollbar* hBar = w.Add<Scrollbar>(hGo);
    Scrollbar* vBar = w.Add<Scrollbar>(vGo);
    scroll->SetHorizontalBar(hBar);
    scroll->SetVerticalBar(vBar);
    scroll->SetHorizontalBarShow(UIControls::kScrollbarWhenScrollable);
    scroll->SetVerticalBarShow(UIControls::kScrollbarWhenScrollableResizeView);
    scroll->SetVerticalBarGap(2);
    Start();
    scroll->RefreshCachedLayoutData();
    EXPECT_FALSE(scroll->m_HorizontalBarResizesView);
    EXPECT_TRUE(scroll->m_VerticalBarResizesView);
    scroll->DriveWidth();
    scroll->DriveHeight();
    EXPECT_EQ(0.0f, h->get_anchorMin().x);
    EXPECT_EQ(1.0f, h->get_anchorMax().x);
    EXPECT_EQ(0.0f, h->get_anchoredPosition().x);
    EXPECT_EQ(4.0f, h->get_anchoredPosition().y); // y kept
    EXPECT_NEAR(-22.0f, h->get_sizeDelta().x, 1e-4f);
    EXPECT_EQ(12.0f, h->get_sizeDelta().y);
    // The vertical bar is not laid out: the horizontal bar's flag is off.
    EXPECT_FLOAT_EQ(0.1f, v->get_anchorMin().y);
    EXPECT_EQ(7.0f, v->get_sizeDelta().y);
    // The view gave the vertical bar its room.
    EXPECT_NEAR(-22.0f, RectOf(viewport)->get_sizeDelta().x, 1e-4f);

    // A gap set on an inactive scroll view marks nothing; it counts at the next layout pass.
    eventstest::SetEnabled(scroll, false);
    scroll->SetVerticalBarGap(8);
    EXPECT_EQ(8.0f, scroll->GetVerticalBarGap());
    eventstest::SetEnabled(scroll, true);
    scroll->RefreshCachedLayoutData();
    scroll->DriveWidth();
    scroll->DriveHeight();
    EXPECT_NEAR(-28.0f, h->get_sizeDelta().x, 1e-4f);
}

// Setting both axes at once measures less but lands exactly where the two per-axis requests land,
// bit for bit: contents larger and smaller than the view on either axis, elastic and clamped
// limits, moves of one axis, of both, of neither and of no more than the 0.01 threshold.
TEST_F(ScrollRectTest, BothAxesAtOnceLandWhereThePerAxisRequestsLand)
{
    struct Case
    {
        float contentW, contentH;
        int mode;
        Vector2 start, target;
    } cases[] = {
        {300, 1000, UIControls::kScrollElastic, Vector2(0, 0), Vector2(0.25f, 0.5f)},
        {300, 1000, UIControls::kScrollClamped, Vector2(-20, 100), Vector2(1.5f, -0.25f)},
        {300, 1000, UIControls::kScrollElastic, Vector2(-50, 0), Vector2(0.25f, 1.0f)},
        {100, 1000, UIControls::kScrollClamped, Vector2(0, 0), Vector2(0, 0.75f)},
        {50, 1000, UIControls::kScrollElastic, Vector2(0, 0), Vector2(0.5f, 0.3f)},
        {300, 200, UIControls::kScrollClamped, Vector2(0, 0), Vector2(0.4f, 0.9f)},
        {60, 150, UIControls::kScrollElastic, Vector2(10, -10), Vector2(1, 1)},
        {300, 1000, UIControls::kScrollElastic, Vector2(0, 0), Vector2(0, 1)},
        {300, 1000, UIControls::kScrollClamped, Vector2(0, 0), Vector2(0.005f / 200, 1 - 0.005f / 600)},
    };
    Build(100, 400, 300, 1000);
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.contentW << "x" << c.contentH << " to " << c.target.x << ","
                                        << c.target.y);
        RectOf(content)->set_sizeDelta(Vector2(c.contentW, c.contentH));
        scroll->SetBoundsMode(c.mode);
        w.Frame();
        SetAnchored(c.start.x, c.start.y);
        scroll->SetVelocity(Vector2(5, 7));
        scroll->SetNormalizedOnAxis(c.target.x, 0);
        scroll->SetNormalizedOnAxis(c.target.y, 1);
        const MoveResult perAxis = ResultOf(scroll);
        SetAnchored(c.start.x, c.start.y);
        scroll->SetVelocity(Vector2(5, 7));
        scroll->SetNormalizedPosition(c.target);
        ExpectSame(perAxis, ResultOf(scroll));
    }
}

// A class with its own per-axis setter gets both requests, in order, and what it does between
// them shows in the result.
TEST_F(ScrollRectTest, AnOverriddenPerAxisSetterGetsBothRequests)
{
    Build(100, 400, 300, 1000);
    Start();
    managed::Ref<AxisRecordingScrollRect> own = managed::New<AxisRecordingScrollRect>();
    own->SetContent(RectOf(content));
    own->m_ViewportRect = RectOf(viewport);
    own->shiftBeforeY = true;
    own->SetNormalizedPosition(Vector2(0.5f, 0.25f));
    ASSERT_EQ(2u, own->calls.size());
    EXPECT_EQ(std::make_pair(0.5f, int32_t(0)), own->calls[0]);
    EXPECT_EQ(std::make_pair(0.25f, int32_t(1)), own->calls[1]);
    // 300 wide in a view of 100: x at 0.5 is 100 left of the start; the shift comes after it.
    EXPECT_NEAR(-100.0f + 7.0f, RectOf(content)->get_anchoredPosition().x, 1e-3f);
    EXPECT_NEAR(0.25f, own->GetNormalizedY(), 1e-5f);

    own->calls.clear();
    own->shiftBeforeY = false;
    own->SetNormalizedPosition(Vector2(0, 1));
    ASSERT_EQ(2u, own->calls.size());
    EXPECT_NEAR(0.0f, RectOf(content)->get_anchoredPosition().x, 1e-3f);
    EXPECT_NEAR(0.0f, RectOf(content)->get_anchoredPosition().y, 1e-3f);
}

namespace scrollrecttests
{
Vector3 LocalOf(GameObject* go)
{
    static managed::InternalCall<void (*)(managed::Object*, Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_get_localPosition");
    Vector3 out(0, 0, 0);
    call(RectOf(go), &out);
    return out;
}
void WriteLocal(GameObject* go, const Vector3& v)
{
    static managed::InternalCall<void (*)(managed::Object*, const Vector3*)> call(
        "QuarnEngine.Transform::INTERNAL_set_localPosition");
    call(RectOf(go), &v);
}
} // namespace scrollrecttests

// Moving the content by the anchored position it would derive leaves what writing its local
// position leaves, bit for bit, on the content and on the rects below it (which see a move either
// way): point and stretched anchors, pivots inside and at the edges, moves of whole and of odd
// fractions, and a place so far out that a small move is within the rect's own tolerance (where
// writing the local position leaves the anchored position as it was).
TEST_F(ScrollRectTest, MovingTheContentLeavesWhatWritingItsLocalPositionLeaves)
{
    Build(100, 400, 300, 1000);
    GameObject* pair[2] = {w.ui.MakeUIObject("twin", viewport), w.ui.MakeUIObject("twin", viewport)};
    GameObject* children[2][2];
    for (int k = 0; k < 2; ++k)
    {
        children[k][0] = w.ui.MakeUIObject("cell", pair[k], true);
        children[k][1] = w.ui.MakeUIObject("stretched", pair[k], true);
        RectOf(children[k][0])->set_anchoredPosition(Vector2(12.5f, -37.25f));
        RectOf(children[k][1])->set_anchorMin(Vector2(0, 0));
        RectOf(children[k][1])->set_anchorMax(Vector2(1, 1));
        RectOf(children[k][1])->set_sizeDelta(Vector2(-3.3f, 1.7f));
    }
    Start();
    struct Case
    {
        Vector2 anchorMin, anchorMax, pivot, start;
        Vector3 move;
    } cases[] = {
        {Vector2(0, 1), Vector2(0, 1), Vector2(0, 1), Vector2(0, 0), Vector3(0, 250, 0)},
        {Vector2(0, 1), Vector2(0, 1), Vector2(0, 1), Vector2(-20.3f, 101.7f), Vector3(-13.37f, 0.013f, 0)},
        {Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(3.1f, -7.9f), Vector3(0.1f, 1e3f, 0)},
        {Vector2(0, 0), Vector2(1, 1), Vector2(0.3f, 0.7f), Vector2(1.0f / 3, 2.0f / 3), Vector3(0.7f, -0.3f, 0)},
        {Vector2(0.2f, 0.9f), Vector2(0.8f, 0.9f), Vector2(1, 0), Vector2(-5, 5), Vector3(9.99f, 0, 0)},
        {Vector2(0, 1), Vector2(0, 1), Vector2(0, 1), Vector2(0, 61000), Vector3(0, 0.02f, 0)},
        {Vector2(0, 1), Vector2(0, 1), Vector2(0, 1), Vector2(0, 61000), Vector3(0, 50.015f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start.x << "," << c.start.y << " by " << c.move.x << "," << c.move.y);
        for (GameObject* go : pair)
        {
            QuarnEngine::RectTransform* r = RectOf(go);
            r->set_anchorMin(c.anchorMin);
            r->set_anchorMax(c.anchorMax);
            r->set_pivot(c.pivot);
            r->set_sizeDelta(Vector2(300, 1000));
            r->set_anchoredPosition(c.start);
        }
        w.Frame();
        const Vector3 from = LocalOf(pair[0]);
        const Vector3 to(from.x + c.move.x, from.y + c.move.y, from.z);
        WriteLocal(pair[0], to);
        ScrollRect::MoveContentTo(RectOf(pair[1]), to);
        for (int i = -1; i < 2; ++i)
        {
            GameObject* a = i < 0 ? pair[0] : children[0][i];
            GameObject* b = i < 0 ? pair[1] : children[1][i];
            SCOPED_TRACE(i);
            EXPECT_EQ(RectOf(a)->get_anchoredPosition().x, RectOf(b)->get_anchoredPosition().x);
            EXPECT_EQ(RectOf(a)->get_anchoredPosition().y, RectOf(b)->get_anchoredPosition().y);
            ExpectSame(LocalOf(a), LocalOf(b));
            ExpectSame(RectOf(a)->get_position(), RectOf(b)->get_position());
            if (i >= 0)
            {
                EXPECT_EQ(uicoretest::UIWorld::RendererOf(a)->GetHasMoved(),
                          uicoretest::UIWorld::RendererOf(b)->GetHasMoved());
            }
        }
    }
}

// The boxes are measured again after each change of what they are measured from (the content's
// place, size and pivot, the view's size, a transform above both, a new view) and not when nothing
// changed; a measure taken again gives what a scroll view measuring for the first time gets.
TEST_F(ScrollRectTest, TheBoxesAreMeasuredAgainAfterEachChangeOfWhatTheyAreMeasuredFrom)
{
    Build(100, 400, 300, 1000);
    GameObject* otherView = w.ui.MakeUIObject("other", scrollGo);
    RectOf(otherView)->set_sizeDelta(Vector2(80, 90));
    Start();
    Transform& above = scrollGo->GetTransform();
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"content moves", [&] { RectOf(content)->set_anchoredPosition(Vector2(-12.5f, 40.25f)); }},
        {"content grows", [&] { RectOf(content)->set_sizeDelta(Vector2(320, 1500)); }},
        {"content pivot", [&] { RectOf(content)->set_pivot(Vector2(0.25f, 0.75f)); }},
        {"view shrinks", [&] { RectOf(viewport)->set_sizeDelta(Vector2(-10, -30)); }},
        {"scroll view moves", [&] { above.SetLocalPosition(Vector3f(3, 7, 0)); }},
        {"scroll view scales", [&] { above.SetLocalScale(Vector3f(2, 0.5f, 1)); }},
        {"scroll view turns", [&] { above.SetLocalRotation(Quaternionf(0, 0, 0.2588190f, 0.9659258f)); }},
        {"a new view", [&] { scroll->SetViewport(RectOf(otherView)); scroll->m_ViewRectCache = nullptr; }},
    };
    scroll->RecomputeBounds();
    uint64_t measures = scroll->BoundsMeasures();
    scroll->RecomputeBounds();
    EXPECT_EQ(measures, scroll->BoundsMeasures()) << "nothing changed";
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.what);
        c.apply();
        scroll->RecomputeBounds();
        EXPECT_EQ(measures + 1, scroll->BoundsMeasures());
        managed::Ref<ScrollRect> fresh = managed::New<ScrollRect>();
        fresh->SetContent(RectOf(content));
        fresh->m_ViewportRect = scroll->GetViewport();
        fresh->RecomputeBounds();
        ExpectSame(ResultOf(fresh.Get()), ResultOf(scroll));
        measures = scroll->BoundsMeasures();
        scroll->RecomputeBounds();
        EXPECT_EQ(fresh->GetNormalizedY(), scroll->GetNormalizedY());
        EXPECT_EQ(measures, scroll->BoundsMeasures()) << "measured once per change";
    }
}
