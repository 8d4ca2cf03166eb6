#include "platform/pal/DisplayLink.h"
#include "platform/pal/RunLoop.h"
#include "platform/pal/testing/TestApplication.h"
#include "platform/pal/testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace displaylink_tests
{
struct DisplayLinkFixture : ::testing::Test
{
    pal::VirtualClock clock;
    pal::RunLoop loop{&clock};
    std::vector<double> stamps;

    // Advances the clock in steps of one sync and turns the loop after each.
    void Syncs(int count, double rate = 60.0)
    {
        for (int i = 0; i < count; ++i)
        {
            clock.Advance(1.0 / rate);
            loop.RunOneTurn();
        }
    }
};

TEST_F(DisplayLinkFixture, TicksEveryFrameIntervalSyncsAtTheRefreshRate)
{
    pal::DisplayLink link(loop, 60.0, [&](pal::DisplayLink& l) { stamps.push_back(l.Timestamp()); });
    loop.RunOneTurn(); // the sync at creation
    Syncs(3);
    EXPECT_EQ(stamps.size(), 4u);
    link.SetFrameInterval(2);
    stamps.clear();
    Syncs(6);
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_NEAR(stamps[1] - stamps[0], 2.0 / 60.0, 1e-9);
    link.SetFrameInterval(0);
    EXPECT_EQ(link.FrameInterval(), 1);
}

TEST_F(DisplayLinkFixture, ZeroRefreshMeansSixtyAndALateTickSkipsMissedSyncs)
{
    pal::DisplayLink link(loop, 0.0, [&](pal::DisplayLink& l) { stamps.push_back(l.Timestamp()); });
    EXPECT_NEAR(link.RefreshRate(), 60.0, 1e-9);
    loop.RunOneTurn();
    clock.Advance(5.5 / 60.0);
    loop.RunOneTurn();
    loop.RunOneTurn();
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_NEAR(stamps[1], 5.0 / 60.0, 1e-9);
    clock.Advance(1.0 / 60.0);
    loop.RunOneTurn();
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_NEAR(stamps[2], 6.0 / 60.0, 1e-9);
}

TEST_F(DisplayLinkFixture, PausingInsideTheCallbackDoesNotQueueATickAndResumeContinuesAtTheNextSync)
{
    int ticks = 0;
    pal::DisplayLink link(loop, 60.0, [&](pal::DisplayLink& l) {
        l.SetPaused(true); // the frame driver pauses while a frame runs
        ++ticks;
        l.SetPaused(false);
    });
    loop.RunOneTurn();
    EXPECT_EQ(ticks, 1);
    loop.RunOneTurn();
    EXPECT_EQ(ticks, 1); // no second tick for the same sync
    Syncs(2);
    EXPECT_EQ(ticks, 3);
    link.SetPaused(true);
    Syncs(5);
    EXPECT_EQ(ticks, 3);
    link.SetPaused(false);
    Syncs(1);
    EXPECT_EQ(ticks, 4);
}

TEST_F(DisplayLinkFixture, InvalidateStopsTicksAlsoFromInsideTheCallback)
{
    int ticks = 0;
    pal::DisplayLink link(loop, 30.0, [&](pal::DisplayLink& l) {
        if (++ticks == 2)
            l.Invalidate();
    });
    Syncs(10, 30.0);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(link.IsValid());
}

TEST(DisplayLinkApplication, QuitAfterFramesEndsTheRunThroughTheLink)
{
    pal::TestApplication app;
    pal::ApplicationDelegate delegate;
    int ticks = 0;
    app.SetQuitAfterFrames(4);
    pal::DisplayLink link(app.MainRunLoop(), 60.0, [&](pal::DisplayLink&) { ++ticks; }, &app);
    app.Launch(&delegate);
    for (int i = 0; i < 20 && app.State() != pal::ApplicationState::kTerminated; ++i)
        app.Advance(1.0 / 60.0);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(app.State(), pal::ApplicationState::kTerminated);
}

TEST(DisplayLinkRealClock, TicksOnTheLoopThreadWhileWorkersPost)
{
    pal::RunLoop loop;
    std::atomic<int> ticks{0};
    std::atomic<int> posted{0};
    std::thread::id loopThread = std::this_thread::get_id();
    bool wrongThread = false;
    pal::DisplayLink link(loop, 240.0, [&](pal::DisplayLink&) {
        wrongThread |= std::this_thread::get_id() != loopThread;
        if (++ticks == 12)
            loop.Stop();
    });
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            loop.Post([&] { ++posted; });
    });
    loop.Run();
    worker.join();
    link.Invalidate();
    loop.RunOneTurn();
    EXPECT_EQ(ticks.load(), 12);
    EXPECT_EQ(posted.load(), 200);
    EXPECT_FALSE(wrongThread);
}
} // namespace displaylink_tests
