// A walk over the time manager as a game's frames and scripts drive it, against a model written
// here from what a game expects: game time advances by the real frame time, at most the maximum
// timestep, times the scale (the frame after a start or a pause by the pause-frame constant
// times the scale); the fixed steps run so far are the floor of game time over the fixed step;
// frameCount counts frames; the unscaled clock and realtimeSinceStartup are the real clock's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/services/PlayerServiceHooks.h"

namespace time_walk_tests_ns
{
namespace
{
double g_Clock = 0.0;
double ReadTestClock()
{
    return g_Clock;
}

// One stretch of frames: each lasts `frame` seconds of real time, every `longEvery`-th lasts
// `longFrame` instead (a hitch: a load, a garbage collection, a window dragged).
struct Stretch
{
    double frame;
    int frames;
    int longEvery;
    double longFrame;
};

struct Row
{
    const char* label;
    float fixedStep, maximum, scale;
    std::vector<Stretch> stretches;
    bool pauseInTheMiddle; // paused for 30 s of real time halfway, through the player's pause
    // Time.captureFramerate as a script sets it: from 1 on, every frame (the one after the start
    // too) advances 1 / rate s times the scale whatever the real frame took; below 1 it is off.
    int32_t capture = 0;
};

TEST(TimeWalk, GameTimeFixedStepsAndRealTimeFollowTheModel)
{
    const Row kRows[] = {
        {"60 fps", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 600, 0, 0.0}}, false},
        {"144 fps", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 144.0, 600, 0, 0.0}}, false},
        {"30 fps with hitches", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 30.0, 300, 7, 0.25}}, false},
        {"long frames past the maximum", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 300, 50, 2.0}}, false},
        {"paused and resumed", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 300, 0, 0.0}}, true},
        {"scale 0 (a pause menu)", 0.02f, 1.0f / 3.0f, 0.0f, {{1.0 / 60.0, 300, 40, 1.0}}, false},
        {"scale 1e-6", 0.02f, 1.0f / 3.0f, 1e-6f, {{1.0 / 60.0, 300, 0, 0.0}}, false},
        {"slow motion 0.25", 0.02f, 1.0f / 3.0f, 0.25f, {{1.0 / 60.0, 300, 25, 0.5}}, true},
        {"fast forward 100", 0.02f, 1.0f / 3.0f, 100.0f, {{1.0 / 60.0, 120, 30, 3.0}}, false},
        {"smallest fixed step", 0.0001f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 120, 0, 0.0}}, false},
        {"largest fixed step and maximum", 10.0f, 10.0f, 1.0f, {{1.0 / 30.0, 600, 100, 12.0}}, false},
        {"maximum equal to the step", 0.02f, 0.02f, 1.0f, {{1.0 / 30.0, 300, 10, 0.5}}, false},
        {"physics at 100 Hz, 50 fps", 0.01f, 0.1f, 1.0f, {{0.02, 400, 0, 0.0}}, false},
        // The clock going back (a clock the game's host sets, a restored snapshot): the smallest advance.
        {"clock back by 3 s now and then", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 300, 50, -3.0}}, false},
        {"clock back at scale 0.5", 0.02f, 1.0f / 3.0f, 0.5f, {{1.0 / 60.0, 200, 20, -0.5}}, true},
        {"capture 30, real 60 fps with hitches", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 300, 30, 2.0}}, false, 30},
        {"capture 1 (a second a frame)", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 60, 0, 0.0}}, false, 1},
        {"capture 1000 at scale 100", 0.02f, 1.0f / 3.0f, 100.0f, {{1.0 / 60.0, 200, 0, 0.0}}, false, 1000},
        {"capture 24 through a pause", 0.02f, 1.0f / 3.0f, 0.5f, {{1.0 / 30.0, 200, 0, 0.0}}, true, 24},
        {"capture at the largest int", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 100, 0, 0.0}}, false, 2147483647},
        {"capture -5 (off)", 0.02f, 1.0f / 3.0f, 1.0f, {{1.0 / 60.0, 200, 20, 0.5}}, false, -5},
    };
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    hooks = PlayerServiceHooks();
    hooks.buildSettingsLoaded = [] { return true; };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.label);
        StorePlayerPauseWithoutNotification(kPlayerRunning);
        g_Clock = 5000.0;
        TimeManager time(kMemDefault, &ReadTestClock);
        time.Reset();
        time.SetFixedDeltaTime(row.fixedStep);
        time.SetMaximumDeltaTime(row.maximum);
        time.SetTimeScale(row.scale);
        time.ResetTime(true);
        time.SetCaptureFramerate(row.capture);
        const double start = g_Clock;
        SetManagerPtr(kTimeManagerSlot, &time);

        const double step = double(row.fixedStep);
        const double scale = double(row.scale);
        const double maximum = double(std::max(row.maximum, row.fixedStep));
        double gameTime = 0.0;
        bool pauseFrame = true; // the frame after a start or a resume
        long long fixedRun = 0;
        int frame = 0, wrongTime = 0, wrongSteps = 0;
        auto runFrame = [&](double real, bool hold) {
            g_Clock += real;
            time.Update();
            ++frame;
            if (row.capture >= 1)
            {
                gameTime += double(float(row.scale) / float(row.capture));
                pauseFrame = false;
            }
            else if (!hold)
            {
                double advance;
                if (pauseFrame)
                    advance = double(0.02f) * scale;
                else if (real > maximum)
                    advance = maximum * scale;
                else
                    advance = std::max(real, 1e-5) * scale;
                pauseFrame = false;
                gameTime += advance;
            }
            int steps = 0;
            while (time.StepFixedTime())
                ++steps;
            fixedRun += steps;
            // The first frame's sequence runs one step that does not advance fixed time.
            const long long expected = (long long)std::floor(gameTime / step + 1e-9) + 1;
            const double frac = gameTime / step - std::floor(gameTime / step);
            const bool nearEdge = frac < 1e-4 || frac > 1.0 - 1e-4;
            if (!(std::fabs(time.GetCurTime() - gameTime) <= 1e-4 * std::max(1.0, gameTime)))
            {
                if (++wrongTime <= 3)
                    ADD_FAILURE() << "frame " << frame << ": time " << time.GetCurTime() << ", model " << gameTime;
            }
            if (fixedRun != expected && !nearEdge)
            {
                if (++wrongSteps <= 3)
                    ADD_FAILURE() << "frame " << frame << ": " << fixedRun << " fixed steps, model " << expected;
            }
            // Fixed time never runs ahead of game time, nor more than a step behind it.
            EXPECT_LE(time.GetFixedTime(), time.GetCurTime() + 1e-9);
            EXPECT_GE(time.GetFixedTime(), time.GetCurTime() - step - 1e-6 * std::max(1.0, gameTime));
            EXPECT_EQ(time.GetFrameCount(), frame);
            EXPECT_NEAR(time.GetRealtime(), g_Clock - start, 1e-9);
            EXPECT_NEAR(time.GetUnscaledTime(), g_Clock - start, 1e-9);
            const float smooth = time.GetSmoothDeltaTime();
            EXPECT_TRUE(std::isfinite(smooth) && smooth >= 0.0f) << "frame " << frame;
        };
        runFrame(0.0, true); // the hold frame after a reset
        for (const Stretch& s : row.stretches)
            for (int i = 0; i < s.frames; ++i)
            {
                if (row.pauseInTheMiddle && i == s.frames / 2)
                {
                    SetPlayerPause(kPlayerPaused, false);
                    g_Clock += 30.0;
                    SetPlayerPause(kPlayerRunning, false);
                    pauseFrame = true;
                }
                const bool isLong = s.longEvery > 0 && i % s.longEvery == s.longEvery - 1;
                const double real = isLong ? s.longFrame : s.frame;
                runFrame(real, false);
            }
        EXPECT_EQ(wrongTime, 0) << "of " << frame << " frames";
        EXPECT_EQ(wrongSteps, 0) << "of " << frame << " frames";
        SetManagerPtr(kTimeManagerSlot, nullptr);
    }
    StorePlayerPauseWithoutNotification(kPlayerRunning);
    hooks = PlayerServiceHooks();
}
} // namespace
} // namespace time_walk_tests_ns
