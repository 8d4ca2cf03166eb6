#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/pal/Touches.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace touchestests
{
struct Seen
{
    pal::TouchEventKind kind;
    pal::TouchRef touch;
    size_t all;
    int32_t phase;
    pal::Point location;
};

class TouchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.AddSubview(&panel);
        panel.AddSubview(&button);
        pal::SetTouchHandler([this](pal::TouchEventKind kind, const pal::TouchSet& touches, const pal::TouchSet& all) {
            for (const pal::TouchRef& t : touches)
                seen.push_back(Seen{kind, t, all.size(), t->Phase(), t->LocationInWindow()});
        });
    }
    void TearDown() override
    {
        pal::GetTouchTracker().CancelAll(0.0);
        pal::SetTouchHandler(nullptr);
    }
    pal::Window window{pal::MakeRect(0, 0, 400, 300)};
    pal::View panel{pal::MakeRect(100, 100, 200, 100)};
    pal::View button{pal::MakeRect(10, 10, 50, 20)};
    std::vector<Seen> seen;
};

TEST_F(TouchesTest, HitTestFindsTheDeepestVisibleView)
{
    struct Case
    {
        double x, y;
        const pal::View* expected;
    };
    const Case cases[] = {{5, 5, &window},     {150, 150, &panel}, {115, 115, &button}, {159.9, 129.9, &button},
                          {160, 130, &panel},  {399, 299, &window}, {400, 10, nullptr}, {-1, 10, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(pal::HitTest(window, pal::Point{c.x, c.y}), c.expected) << c.x << "," << c.y;
    button.SetHidden(true);
    EXPECT_EQ(pal::HitTest(window, pal::Point{115, 115}), &panel);

    // A scaled and moved view: the inverse of ConvertToWindow.
    panel.SetTransform(pal::AffineTransform::MakeScale(2.0, 2.0));
    pal::Point inWindow, back;
    ASSERT_TRUE(pal::ConvertToWindow(button, pal::Point{3, 4}, &inWindow));
    ASSERT_TRUE(pal::ConvertFromWindow(button, inWindow, &back));
    EXPECT_NEAR(back.x, 3.0, 1e-9);
    EXPECT_NEAR(back.y, 4.0, 1e-9);
    pal::View loose;
    EXPECT_FALSE(pal::ConvertFromWindow(loose, inWindow, &back));
}

TEST_F(TouchesTest, MouseIsOneDirectTouchWithClickCount)
{
    pal::TouchTracker& tracker = pal::GetTouchTracker();
    tracker.PointerMoved(pal::Point{1, 1}, 0.5); // hover: nothing
    tracker.PointerDown(window, pal::Point{120, 120}, 2, 1.0);
    tracker.PointerDown(window, pal::Point{10, 10}, 1, 1.0); // already down
    tracker.PointerMoved(pal::Point{130, 125}, 1.1);
    tracker.PointerUp(pal::Point{130, 125}, 1.2);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, pal::TouchEventKind::kBegan);
    EXPECT_EQ(seen[1].kind, pal::TouchEventKind::kMoved);
    EXPECT_EQ(seen[2].kind, pal::TouchEventKind::kEnded);
    const pal::TouchRef& t = seen[0].touch;
    EXPECT_EQ(seen[1].touch, t);
    EXPECT_EQ(t->GetView(), &button);
    EXPECT_EQ(t->TapCount(), 2);
    EXPECT_EQ(t->Type(), pal::kTouchTypeDirect);
    EXPECT_EQ(t->Force(), 1.0);
    EXPECT_EQ(t->Phase(), pal::kTouchPhaseEnded);
    EXPECT_EQ(seen[2].all, 1u); // the ending touch is still among all touches of its event
    pal::Point inButton = t->LocationInView(&button);
    EXPECT_DOUBLE_EQ(inButton.x, 20.0);
    EXPECT_DOUBLE_EQ(inButton.y, 15.0);
    pal::Point previous = t->PreviousLocationInView(&window);
    EXPECT_DOUBLE_EQ(previous.x, 130.0);
    EXPECT_EQ(tracker.LiveTouchCount(), 0u);

    // Outside the window: no touch at all.
    tracker.PointerDown(window, pal::Point{-5, 10}, 1, 2.0);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(TouchesTest, FingersAreTouchesOfTheirOwnAndCancelTogether)
{
    pal::TouchTracker& tracker = pal::GetTouchTracker();
    tracker.PointerDown(window, pal::Point{5, 5}, 1, 0.0);
    tracker.FingerDown(7, window, pal::Point{150, 150}, 0.4, 0.1);
    tracker.FingerDown(9, window, pal::Point{300, 20}, 0.6, 0.1);
    tracker.FingerDown(7, window, pal::Point{1, 1}, 0.4, 0.1); // the same finger again: ignored
    tracker.FingerMoved(9, pal::Point{301, 21}, 0.7, 0.2);
    tracker.FingerUp(42, pal::Point{0, 0}, 0.3); // unknown finger
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].touch->GetView(), &panel);
    EXPECT_EQ(seen[2].touch->GetView(), &window);
    EXPECT_EQ(seen[3].all, 3u);
    EXPECT_DOUBLE_EQ(seen[3].touch->Force(), 0.7);
    tracker.CancelAll(0.4);
    ASSERT_EQ(seen.size(), 7u);
    for (size_t i = 4; i < 7; ++i)
        EXPECT_EQ(seen[i].kind, pal::TouchEventKind::kCancelled);
    EXPECT_EQ(tracker.LiveTouchCount(), 0u);
}

TEST_F(TouchesTest, ScriptReplayDrivesTheTrackerAndStopsAtBadLines)
{
    int frames = 0;
    std::string error;
    const char* script = "# a tap, then a finger\n"
                         "0.0 down 120 120 1\n"
                         "frame\n"
                         "0.1 up 120 120\n"
                         "\n"
                         "0.2 finger-down 3 10 10 0.5\n"
                         "0.3 finger-move 3 12 10\n"
                         "0.4 finger-up 3 12 10\n"
                         "frame\n";
    EXPECT_TRUE(pal::ReplayTouchScript(script, window, [&] { ++frames; }, &error));
    EXPECT_EQ(frames, 2);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_DOUBLE_EQ(seen[3].location.x, 12.0);

    const char* bad[] = {"0.5 jump 1 2\n", "x down 1 2\n", "0.5 down 1\n", "0.5 finger-up 1 2\n"};
    for (const char* b : bad)
    {
        std::string script2 = std::string("1.0 down 5 5\n") + b + "2.0 up 5 5\n";
        seen.clear();
        EXPECT_FALSE(pal::ReplayTouchScript(script2, window, nullptr, &error)) << b;
        EXPECT_EQ(error + "\n", std::string(b));
        EXPECT_EQ(seen.size(), 1u) << b; // the lines before were replayed, those after not
        pal::GetTouchTracker().CancelAll(3.0);
    }
}
TEST_F(TouchesTest, ScriptedTouchFiles)
{
    char path[] = "/tmp/touchestests-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string script = "0.0 finger-down 1 150 150\nframe\n0.1 finger-up 1 150 150\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
    close(fd);
    int frames = 0;
    std::string error;
    EXPECT_TRUE(pal::ReplayTouchFile(path, window, [&] { ++frames; }, &error));
    EXPECT_EQ(frames, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].touch->GetView(), &panel);
    unlink(path);
    EXPECT_FALSE(pal::ReplayTouchFile(path, window, nullptr, &error));
    EXPECT_EQ(error, std::string("cannot read ") + path);
}
} // namespace touchestests
