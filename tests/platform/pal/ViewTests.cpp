#include "platform/pal/NotificationCenter.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace view_tests
{
const double kHalfPi = 1.57079632679489661923;

TEST(View, FrameFollowsCentreBoundsAndTransform)
{
    pal::View view(pal::MakeRect(10, 20, 100, 50));
    EXPECT_EQ(view.Bounds(), pal::MakeRect(0, 0, 100, 50));
    EXPECT_EQ(view.Center().x, 60.0);
    view.SetTransform(pal::AffineTransform::MakeRotation(kHalfPi));
    pal::Rect f = view.Frame();
    EXPECT_NEAR(f.size.width, 50.0, 1e-9);
    EXPECT_NEAR(f.size.height, 100.0, 1e-9);
    EXPECT_NEAR(f.origin.x, 35.0, 1e-9);
    view.SetContentScaleFactor(0.0);
    view.SetContentScaleFactor(NAN);
    EXPECT_EQ(view.ContentScaleFactor(), 1.0);
}

TEST(View, AutoresizingFollowsTheMaskAndAnEmptySuperviewNeverDividesByZero)
{
    pal::View parent(pal::MakeRect(0, 0, 100, 100));
    pal::View fill(pal::MakeRect(0, 0, 100, 100));
    fill.SetAutoresizingMask(pal::kAutoresizingFlexibleWidth | pal::kAutoresizingFlexibleHeight);
    pal::View pinnedRight(pal::MakeRect(80, 10, 10, 10));
    pinnedRight.SetAutoresizingMask(pal::kAutoresizingFlexibleLeftMargin);
    pal::View centred(pal::MakeRect(40, 40, 20, 20));
    centred.SetAutoresizingMask(pal::kAutoresizingFlexibleLeftMargin | pal::kAutoresizingFlexibleRightMargin);
    pal::View fixed(pal::MakeRect(5, 5, 10, 10));
    for (pal::View* v : {&fill, &pinnedRight, &centred, &fixed})
        parent.AddSubview(v);
    parent.SetBounds(pal::MakeRect(0, 0, 200, 50));
    EXPECT_EQ(fill.Frame(), pal::MakeRect(0, 0, 200, 50));
    EXPECT_EQ(pinnedRight.Frame().origin.x, 180.0);
    EXPECT_EQ(centred.Frame().origin.x, 90.0);
    EXPECT_EQ(fixed.Frame(), pal::MakeRect(5, 5, 10, 10));
    parent.SetBounds(pal::MakeRect(0, 0, 0, 0));
    parent.SetBounds(pal::MakeRect(0, 0, 200, 50));
    for (pal::View* v : {&fill, &pinnedRight, &centred, &fixed})
    {
        pal::Rect f = v->Frame();
        EXPECT_TRUE(std::isfinite(f.origin.x) && std::isfinite(f.size.width) && f.size.width >= 0.0);
    }
    EXPECT_EQ(fill.Frame(), pal::MakeRect(0, 0, 200, 50));
}

TEST(View, LayoutRunsOnceWhenNeededParentFirstAndDestroyedViewsLeaveTheirSuperview)
{
    std::vector<std::string> order;
    pal::View parent(pal::MakeRect(0, 0, 10, 10));
    auto child = std::make_unique<pal::View>(pal::MakeRect(0, 0, 5, 5));
    parent.SetLayoutCallback([&](pal::View&) { order.push_back("parent"); });
    child->SetLayoutCallback([&](pal::View&) { order.push_back("child"); });
    parent.AddSubview(child.get());
    parent.LayoutIfNeeded();
    parent.LayoutIfNeeded();
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));
    parent.SetBounds(pal::MakeRect(0, 0, 10, 10)); // same size: no new layout
    parent.LayoutIfNeeded();
    EXPECT_EQ(order.size(), 2u);
    parent.SetBounds(pal::MakeRect(0, 0, 20, 10));
    parent.LayoutIfNeeded();
    EXPECT_EQ(order.size(), 3u);
    parent.AddSubview(&parent); // refused: a view cannot contain itself
    child->AddSubview(&parent); // refused: a cycle
    EXPECT_EQ(parent.Superview(), nullptr);
    child.reset();
    EXPECT_TRUE(parent.Subviews().empty());
}

TEST(ViewController, PresentingReplacesAndDismissesAndDestructionUnlinks)
{
    pal::ViewController a;
    auto b = std::make_unique<pal::ViewController>();
    pal::ViewController c;
    a.PresentViewController(b.get());
    EXPECT_EQ(a.PresentedViewController(), b.get());
    EXPECT_EQ(b->PresentingViewController(), &a);
    a.PresentViewController(&c);
    EXPECT_EQ(b->PresentingViewController(), nullptr);
    b->PresentViewController(&c); // c moves to b
    EXPECT_EQ(a.PresentedViewController(), nullptr);
    b.reset();
    EXPECT_EQ(c.PresentingViewController(), nullptr);
}

// A native window that records what the window system was asked to do.
struct FakeNative : pal::NativeWindow
{
    std::vector<std::pair<int, int>> sizes;
    bool visible = false;
    void SetPixelSize(int w, int h) override { sizes.push_back({w, h}); }
    void SetVisible(bool v) override { visible = v; }
};

struct SizeRecorder : pal::ViewController
{
    std::vector<pal::Size> sizes;
    std::vector<pal::AffineTransform> turns;
    void ViewWillTransitionToSize(const pal::Size& size, const pal::TransitionCoordinator* c) override
    {
        sizes.push_back(size);
        turns.push_back(c ? c->targetTransform : pal::AffineTransform());
    }
};

struct WindowFixture : ::testing::Test
{
    pal::Screen screen{1334, 750, 2.0, 0.0};
    FakeNative native;
    std::unique_ptr<pal::Window> window;
    SizeRecorder root;
    pal::View rootView;
    void SetUp() override
    {
        pal::SetMainScreen(&screen);
        pal::SetScreenNativeWindow(&screen, &native);
        window.reset(new pal::Window(screen.Bounds()));
        root.SetView(&rootView);
        window->SetRootViewController(&root);
        window->MakeKeyAndVisible();
    }
    void TearDown() override
    {
        window.reset();
        pal::SetScreenNativeWindow(&screen, nullptr);
        pal::SetMainScreen(nullptr);
        pal::SetStatusBarOrientation(0);
    }
};

TEST_F(WindowFixture, MainScreenIsTheWindowInPointsWithItsScaleAndSixtyHertzWhenUnknown)
{
    EXPECT_EQ(screen.Bounds(), pal::MakeRect(0, 0, 667, 375));
    EXPECT_EQ(screen.Scale(), 2.0);
    EXPECT_EQ(screen.NativeScale(), 2.0);
    EXPECT_EQ(screen.RefreshRate(), 60.0);
    EXPECT_EQ(screen.PreferredMode().size, (pal::Size{1334, 750}));
    EXPECT_EQ(window->ContentScaleFactor(), 2.0);
    EXPECT_EQ(rootView.Frame(), window->Bounds());
    EXPECT_TRUE(window->IsKeyWindow());
    EXPECT_EQ(pal::Window::MainWindow(), window.get());
    EXPECT_TRUE(native.visible);
    EXPECT_EQ(pal::GetStatusBarOrientation(), pal::kOrientationLandscapeRight);
    EXPECT_EQ(pal::GetDeviceOrientation(), pal::kOrientationLandscapeRight);
}

TEST_F(WindowFixture, OrientationFollowsTheWindowShapeAndTheControllerHearsTheTurnFirst)
{
    window->NativeSizeChanged(750, 1334);
    EXPECT_EQ(pal::GetStatusBarOrientation(), pal::kOrientationPortrait);
    EXPECT_EQ(pal::GetDeviceOrientation(), pal::kOrientationPortrait);
    ASSERT_EQ(root.sizes.size(), 1u);
    EXPECT_EQ(root.sizes[0], (pal::Size{375, 667}));
    EXPECT_NEAR(root.turns[0].b, -1.0, 1e-12); // from 3 back to 1: a quarter turn the other way
    EXPECT_EQ(rootView.Bounds().size, (pal::Size{375, 667}));
    EXPECT_EQ(screen.PixelSize(), (pal::Size{750, 1334}));
    // Same shape again, a new size: no turn.
    window->NativeSizeChanged(700, 1334);
    EXPECT_EQ(pal::GetStatusBarOrientation(), pal::kOrientationPortrait);
    EXPECT_TRUE(root.turns[1].IsIdentity());
    EXPECT_TRUE(native.sizes.empty()); // the window system reported it: nothing asked back
}

TEST_F(WindowFixture, SettingTheStatusBarOrientationGivesTheWindowItsShape)
{
    pal::SetStatusBarOrientation(pal::kOrientationLandscapeLeft); // same shape: no resize
    EXPECT_TRUE(native.sizes.empty());
    pal::SetStatusBarOrientation(pal::kOrientationPortraitUpsideDown);
    ASSERT_EQ(native.sizes.size(), 1u);
    EXPECT_EQ(native.sizes[0], (std::pair<int, int>{750, 1334}));
    EXPECT_EQ(window->Bounds().size, (pal::Size{375, 667}));
    EXPECT_EQ(pal::GetStatusBarOrientation(), pal::kOrientationPortraitUpsideDown);
    EXPECT_EQ(pal::GetDeviceOrientation(), pal::kOrientationPortraitUpsideDown);
}

TEST_F(WindowFixture, DeviceOrientationChangesArePostedOnlyWhileGenerated)
{
    struct Counter : pal::NotificationObserver
    {
        int posts = 0;
    } counter;
    pal::NotificationCenter::Default().AddObserver(&counter, "UIDeviceOrientationDidChangeNotification", nullptr,
                                                   [&](const pal::Notification&) { ++counter.posts; });
    window->NativeSizeChanged(750, 1334);
    EXPECT_EQ(counter.posts, 0);
    pal::BeginGeneratingDeviceOrientationNotifications();
    pal::BeginGeneratingDeviceOrientationNotifications();
    window->NativeSizeChanged(1334, 750);
    window->NativeSizeChanged(1300, 750); // same orientation: nothing
    pal::EndGeneratingDeviceOrientationNotifications();
    window->NativeSizeChanged(750, 1334);
    pal::EndGeneratingDeviceOrientationNotifications();
    pal::EndGeneratingDeviceOrientationNotifications(); // one too many: harmless
    window->NativeSizeChanged(1334, 750);
    EXPECT_EQ(counter.posts, 2);
    EXPECT_FALSE(pal::IsGeneratingDeviceOrientationNotifications());
}

TEST_F(WindowFixture, TheMainLoopLaysOutChangedViewsAfterEachTurn)
{
    pal::TestApplication app;
    int layouts = 0;
    rootView.SetLayoutCallback([&](pal::View&) { ++layouts; });
    window->LayoutIfNeeded();
    layouts = 0;
    app.MainRunLoop().Post([&] { rootView.SetBounds(pal::MakeRect(0, 0, 10, 10)); });
    EXPECT_EQ(layouts, 0);
    app.Step();
    EXPECT_EQ(layouts, 1);
    app.Step();
    EXPECT_EQ(layouts, 1);
}

TEST_F(WindowFixture, MinimisedWindowKeepsItsOrientationAndTellsNobody)
{
    window->NativeSizeChanged(0, 0);
    EXPECT_EQ(pal::GetStatusBarOrientation(), pal::kOrientationLandscapeRight);
    EXPECT_TRUE(root.sizes.empty());
    window->LayoutIfNeeded();
    window->NativeSizeChanged(1334, 750);
    EXPECT_EQ(rootView.Bounds().size, (pal::Size{667, 375}));
}

TEST_F(WindowFixture, RootControllerSwitchMovesTheViewsAndScreensConnectWithNotifications)
{
    pal::ViewController other;
    pal::View otherView;
    other.SetView(&otherView);
    window->SetRootViewController(&other);
    EXPECT_EQ(rootView.Superview(), nullptr);
    EXPECT_EQ(otherView.Superview(), window.get());
    EXPECT_EQ(otherView.Frame(), window->Bounds());

    struct Recorder : pal::NotificationObserver
    {
        std::vector<std::string> names;
    } recorder;
    pal::NotificationCenter::Default().AddObserver(&recorder, "", nullptr, [&](const pal::Notification& n) {
        if (n.name.rfind("UIScreen", 0) == 0)
            recorder.names.push_back(n.name);
    });
    pal::Screen tv(1920, 1080, 1.0, 50.0);
    pal::ConnectScreen(&tv);
    pal::ConnectScreen(&tv);
    EXPECT_EQ(pal::GetScreens(), (std::vector<pal::Screen*>{&screen, &tv}));
    pal::Window tvWindow(tv.Bounds(), &tv);
    pal::DisconnectScreen(&tv);
    EXPECT_EQ(tvWindow.GetScreen(), nullptr);
    EXPECT_EQ(recorder.names,
              (std::vector<std::string>{"UIScreenDidConnectNotification", "UIScreenDidDisconnectNotification"}));
    window->SetRootViewController(&root);
}

TEST(WindowOptions, DefaultsParsedValuesAndOneLogLinePerBadValue)
{
    pal::RecordingLog log;
    const char* none[] = {"client"};
    pal::WindowOptions d = pal::ParseWindowOptions(1, none);
    EXPECT_EQ(d.width, 1334);
    EXPECT_EQ(d.height, 750);
    EXPECT_EQ(d.scale, 2.0);
    EXPECT_EQ(d.quitAfterFrames, 0);
    const char* good[] = {"client", "-window-size", "800x600", "-window-scale", "1.5", "-quit-after-frames", "3"};
    pal::WindowOptions g = pal::ParseWindowOptions(7, good);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(g.scale, 1.5);
    EXPECT_EQ(g.quitAfterFrames, 3);
    EXPECT_TRUE(log.Lines().empty());

    const char* const bad[][2] = {{"-window-size", "800"},   {"-window-size", "0x600"},  {"-window-size", "8x6y"},
                                  {"-window-size", "x"},     {"-window-scale", "0"},     {"-window-scale", "nan"},
                                  {"-window-scale", "2pt"},  {"-quit-after-frames", "-1"}, {"-quit-after-frames", "lots"},
                                  {"-window-size", nullptr}};
    for (const auto& b : bad)
    {
        pal::RecordingLog one;
        const char* argv[] = {"client", b[0], b[1]};
        pal::WindowOptions o = pal::ParseWindowOptions(b[1] ? 3 : 2, argv);
        EXPECT_EQ(o.width, 1334) << b[0];
        EXPECT_EQ(o.scale, 2.0) << b[0];
        EXPECT_EQ(o.quitAfterFrames, 0) << b[0];
        EXPECT_EQ(one.Lines().size(), 1u) << b[0] << " " << (b[1] ? b[1] : "(none)");
    }
}
} // namespace view_tests
