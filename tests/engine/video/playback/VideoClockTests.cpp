// The presentation clocks on a manual real-time clock: speed and set time, pause and resume,
// the reference clock's bookkeeping and the drift, across a loop's wrap both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/video/playback/VideoPresentationClock.h"

namespace videoclocktests
{
double g_Now = 100.0;
double Now()
{
    return g_Now;
}

class VideoClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Now = 100.0;
        SetVideoRealtimeFunction(&Now);
    }
    void TearDown() override { SetVideoRealtimeFunction(nullptr); }
};

TEST_F(VideoClockTest, AClockAtSpeedTwoSetToTenShowsTenAtOnceAndTwelveASecondLater)
{
    VideoClipPresentationClock clock;
    clock.SetSpeed(2.0);
    clock.Start();
    clock.SetTime(10.0);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 10.0);
    g_Now += 1.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 12.0);
}

TEST_F(VideoClockTest, PausingKeepsTheTimeAndResumingContinuesFromIt)
{
    VideoClipPresentationClock clock;
    clock.Start();
    g_Now += 5.0;
    clock.Pause();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 5.0);
    g_Now += 3.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 5.0);
    clock.Start();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 5.0);
    g_Now += 1.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 6.0);
    clock.Stop();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.0);
}

// A held clock (speed 0) keeps the time it reached, takes a time set (a seek while held), and
// goes on from it when the speed comes back; negative and NaN speeds hold it as 0 does.
TEST_F(VideoClockTest, SpeedZeroHoldsTheTimeAndASetTimeGoesOnFromThere)
{
    for (const double hold : {0.0, -1.0, -1e30, std::nan("")})
    {
        SCOPED_TRACE(hold);
        VideoClipPresentationClock clock;
        clock.Start();
        g_Now += 2.0;
        clock.SetSpeed(hold);
        EXPECT_DOUBLE_EQ(clock.GetSpeed(), 0.0);
        g_Now += 5.0;
        EXPECT_DOUBLE_EQ(clock.GetTime(), 2.0);
        clock.SetSeekInProgress(true);
        clock.SetTime(7.0);
        EXPECT_FALSE(clock.IsSeekInProgress());
        g_Now += 3.0;
        EXPECT_DOUBLE_EQ(clock.GetTime(), 7.0);
        clock.SetSpeed(1.0);
        g_Now += 1.0;
        EXPECT_DOUBLE_EQ(clock.GetTime(), 8.0);
        // A speed change keeps the time reached.
        clock.SetSpeed(4.0);
        EXPECT_DOUBLE_EQ(clock.GetTime(), 8.0);
        g_Now += 0.5;
        EXPECT_DOUBLE_EQ(clock.GetTime(), 10.0);
    }
}

// An endless speed (a float speed past its range reads infinite) runs the clock as the largest
// one does: the time reached is kept at the change, and the clock never reads NaN, whether it
// plays, is paused or resumed, or has its speed changed again.
TEST_F(VideoClockTest, AnEndlessSpeedKeepsTheTimeReachedAndNeverReadsNaN)
{
    const double endless = std::numeric_limits<double>::infinity();
    for (const double speed : {endless, double(std::numeric_limits<float>::infinity()), 1e39, 1e30})
    {
        SCOPED_TRACE(speed);
        VideoClipPresentationClock clock;
        clock.Start();
        g_Now += 2.0;
        clock.SetSpeed(speed);
        EXPECT_DOUBLE_EQ(clock.GetTime(), 2.0);
        g_Now += 1.0 / 30.0;
        const double far = clock.GetTime();
        EXPECT_TRUE(std::isfinite(far)) << far;
        EXPECT_GT(far, 2.0);
        clock.Pause();
        g_Now += 1.0;
        EXPECT_DOUBLE_EQ(clock.GetTime(), far);
        clock.Start();
        EXPECT_DOUBLE_EQ(clock.GetTime(), far);
        clock.SetSpeed(1.0);
        EXPECT_DOUBLE_EQ(clock.GetTime(), far);
        clock.SetTime(3.0); // a seek back
        g_Now += 0.5;
        EXPECT_DOUBLE_EQ(clock.GetTime(), 3.5);
        clock.SetSpeed(speed);
        EXPECT_DOUBLE_EQ(clock.GetTime(), 3.5);
    }
}

// A time set while stopped (a seek before the first play) is where the play starts.
TEST_F(VideoClockTest, ATimeSetWhileStoppedIsWhereThePlayStarts)
{
    VideoClipPresentationClock clock;
    clock.SetTime(2.0);
    clock.Start();
    g_Now += 0.5;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 2.5);
    clock.Stop();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.0);
    clock.Start();
    g_Now += 0.5;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.5);
}

TEST_F(VideoClockTest, TheReferenceTimeFollowsTheReferenceClockThroughPauses)
{
    VideoReferenceClock reference;
    reference.Init();
    reference.SetTime(50.0);
    VideoClipPresentationClock clock;
    clock.SetReference(&reference);
    clock.Start();
    reference.Advance(4.0);
    EXPECT_DOUBLE_EQ(clock.GetReferenceTime(), 4.0);
    clock.Pause();
    reference.Advance(10.0);
    EXPECT_DOUBLE_EQ(clock.GetReferenceTime(), 4.0);
    clock.Start();
    reference.Advance(1.0);
    EXPECT_DOUBLE_EQ(clock.GetReferenceTime(), 5.0);
    // A held reference does not advance.
    reference.state = 1;
    reference.Advance(3.0);
    EXPECT_DOUBLE_EQ(reference.GetTime(), 65.0);
    // Setting the time moves the reference start: the reference now reads the set time.
    clock.SetTime(2.0);
    EXPECT_DOUBLE_EQ(clock.GetReferenceTime(), 2.0);
}

TEST_F(VideoClockTest, DriftNeedsAReferenceAndNoSeekOrResyncInFlight)
{
    VideoClipPresentationClock clock;
    double drift = 0.0;
    clock.Start();
    EXPECT_FALSE(clock.ComputeDrift(false, drift, 10.0));
    VideoReferenceClock reference;
    reference.Init();
    clock.SetReference(&reference);
    EXPECT_TRUE(clock.ComputeDrift(false, drift, 10.0));
    clock.SetResyncPending(true);
    EXPECT_FALSE(clock.ComputeDrift(false, drift, 10.0));
    clock.SetResyncPending(false);
    clock.SetSeekInProgress(true);
    EXPECT_FALSE(clock.ComputeDrift(false, drift, 10.0));
}

TEST_F(VideoClockTest, DriftAcrossTheLoopsWrapIsTheShortWayRoundBothWays)
{
    struct Case
    {
        double reference, video, drift;
        bool loop;
    };
    // The clip is 10 s long.
    const Case cases[] = {
        {9.5, 0.2, 0.7, true}, {0.2, 9.5, 0.7, true}, {3.0, 2.5, 0.5, true}, {2.5, 3.0, -0.5, true},
        {14.0, 9.0, 1.0, false}, // not looping: the reference is held at the duration
        {13.0, 2.0, 1.0, true},  // looping: the reference wraps
    };
    for (const Case& c : cases)
    {
        VideoReferenceClock reference;
        reference.Init();
        VideoClipPresentationClock clock;
        clock.SetReference(&reference);
        clock.Start();
        reference.SetTime(c.reference);
        g_Now = 100.0 + c.video;
        double drift = 0.0;
        ASSERT_TRUE(clock.ComputeDrift(c.loop, drift, 10.0));
        EXPECT_NEAR(drift, c.drift, 1e-9) << "reference " << c.reference << " video " << c.video;
        g_Now = 100.0;
    }
}
} // namespace videoclocktests
