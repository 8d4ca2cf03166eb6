#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/utility/CommandLine.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "tests/engine/player/PlayerTestSupport.h"

namespace
{
double g_Now = 0.0;
double FakeClock()
{
    return g_Now;
}

class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Now = 100.0;
        manager.Reset();
        manager.ResetTime(true);
    }
    // Steps the fixed block the way the player loop does; answers the number of steps.
    int RunFixedSteps()
    {
        int steps = 0;
        while (manager.StepFixedTime())
            ++steps;
        return steps;
    }
    TimeManager manager{kMemDefault, &FakeClock};
};

TEST_F(TimeManagerTest, HoldFrameThenPauseFrameThenMeasuredTime)
{
    manager.Update();
    EXPECT_EQ(manager.GetCurTime(), 0.0);
    EXPECT_FLOAT_EQ(manager.GetDeltaTime(), 0.02f);
    EXPECT_EQ(manager.GetFrameCount(), 1);

    manager.SetTimeScale(2.0f);
    g_Now += 0.5;
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetCurTime(), double(2.0f * 0.02f));

    g_Now += 0.1;
    manager.Update();
    EXPECT_NEAR(manager.GetCurTime(), 0.04 + 0.2, 1e-6);
    EXPECT_NEAR(manager.GetDeltaTime(), 0.2f, 1e-6);
    EXPECT_EQ(manager.GetFrameCount(), 3);
    EXPECT_EQ(manager.GetRenderedFrameCount(), 3);
    // Unscaled time follows the real clock from the reset.
    EXPECT_NEAR(manager.GetUnscaledTime(), 0.6, 1e-9);
    EXPECT_NEAR(manager.GetUnscaledDeltaTime(), 0.1f, 1e-6);
}

TEST_F(TimeManagerTest, ALongFrameIsCappedAndRunsAtMostSeventeenFixedSteps)
{
    manager.Update();
    RunFixedSteps();
    manager.Update();
    RunFixedSteps();
    const double before = manager.GetFrameClock().time;
    g_Now += 5.0;
    manager.Update();
    EXPECT_NEAR(manager.GetFrameClock().time - before, double(0.33333334f), 1e-7);
    int steps = RunFixedSteps();
    EXPECT_LE(steps, 17);
    EXPECT_GE(steps, 16);
}

TEST_F(TimeManagerTest, TinyFramesAdvanceByTheFloor)
{
    manager.Update();
    manager.Update();
    const double before = manager.GetFrameClock().time;
    g_Now += 0.000001;
    manager.Update();
    EXPECT_NEAR(manager.GetFrameClock().time - before, double(0.00001f), 1e-12);
    EXPECT_EQ(manager.GetInvDeltaTime(), 1.0f);
}

TEST_F(TimeManagerTest, TimeScaleZeroStopsGameTimeButNotUnscaledTime)
{
    manager.Update();
    RunFixedSteps();
    manager.Update();
    RunFixedSteps();
    manager.SetTimeScale(0.0f);
    const double frameTime = manager.GetFrameClock().time;
    const double fixedUnscaled = manager.GetFixedUnscaledTime();
    for (int i = 0; i < 3; ++i)
    {
        g_Now += 0.1;
        manager.Update();
        EXPECT_EQ(RunFixedSteps(), 0);
    }
    EXPECT_EQ(manager.GetFrameClock().time, frameTime);
    EXPECT_NEAR(manager.GetUnscaledTime(), 0.3, 1e-9);
    EXPECT_EQ(manager.GetFixedUnscaledTime(), fixedUnscaled);
}

TEST_F(TimeManagerTest, TimeScaleRange)
{
    LogCapture capture;
    manager.SetTimeScale(100.0f);
    EXPECT_EQ(manager.GetTimeScale(), 100.0f);
    for (float bad : {100.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        manager.SetTimeScale(bad);
        EXPECT_EQ(manager.GetTimeScale(), 100.0f);
    }
    ASSERT_EQ(capture.entries.size(), 3u);
    for (const CapturedLogEntry& entry : capture.entries)
    {
        EXPECT_EQ(entry.message, "Time.timeScale is out of range. Needs to be between 0 and 100.");
        EXPECT_EQ(entry.type, LogType_Error);
    }
}

TEST_F(TimeManagerTest, SettersClamp)
{
    manager.SetFixedDeltaTime(0.0f);
    EXPECT_FLOAT_EQ(manager.GetFixedDeltaTime(), 0.0001f);
    manager.SetFixedDeltaTime(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(manager.GetFixedDeltaTime(), 0.0001f);
    manager.SetFixedDeltaTime(20.0f);
    EXPECT_FLOAT_EQ(manager.GetFixedDeltaTime(), 10.0f);
    EXPECT_FLOAT_EQ(manager.GetMaximumDeltaTime(), 10.0f);
    EXPECT_FLOAT_EQ(manager.GetFixedClock().invDeltaTime, 0.1f);
    EXPECT_FLOAT_EQ(manager.GetMaximumParticleDeltaTime(), 0.03f);

    manager.SetFixedDeltaTime(0.02f);
    manager.SetMaximumDeltaTime(0.001f);
    EXPECT_FLOAT_EQ(manager.GetMaximumDeltaTime(), 0.02f);
    manager.SetMaximumParticleDeltaTime(0.001f);
    EXPECT_FLOAT_EQ(manager.GetMaximumParticleDeltaTime(), 0.02f);

    manager.CheckConsistency();
    EXPECT_FLOAT_EQ(manager.GetFixedDeltaTime(), 0.02f);
}

TEST_F(TimeManagerTest, CaptureFramerateIgnoresRealTimeAndSkipsTheHoldFrame)
{
    manager.SetCaptureFramerate(30);
    manager.SetTimeScale(0.5f);
    g_Now += 3.0;
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetFrameClock().time, double((1.0f / 30.0f) * 0.5f));
    g_Now += 0.001;
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetFrameClock().time, 2.0 * double((1.0f / 30.0f) * 0.5f));
}

// "-capture-framerate N" on the command line: a reset takes N as the capture frame rate (the
// first frame already steps by 1/N s, whatever real time passed); values out of 1 to 1000, or
// not numbers, leave real time in charge.
TEST_F(TimeManagerTest, CaptureFramerateArgumentStepsGameTimeFromTheFirstFrame)
{
    const struct
    {
        const char* value;
        int32_t rate;
    } cases[] = {{"30", 30}, {"1000", 1000}, {"0", 0}, {"-5", 0}, {"1001", 0}, {"fast", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The command line keeps the pointers: they outlive the test.
        static const char* argv[3];
        argv[0] = "client";
        argv[1] = "-capture-framerate";
        argv[2] = c.value;
        SetupCommandLine(3, argv);
        manager.ResetTime(true);
        EXPECT_EQ(manager.GetCaptureFramerate(), c.rate);
        if (c.rate > 0)
        {
            g_Now += 2.5;
            manager.Update();
            EXPECT_DOUBLE_EQ(manager.GetFrameClock().time, double(1.0f / float(c.rate)));
        }
    }
    static const char* plain[] = {"client"};
    SetupCommandLine(1, plain);
    manager.ResetTime(true);
    EXPECT_EQ(manager.GetCaptureFramerate(), 0);
}

TEST_F(TimeManagerTest, ActiveClockIsTheFixedClockInsideTheFixedSequence)
{
    manager.Update();
    manager.Update();
    g_Now += 0.05;
    manager.Update();
    ASSERT_TRUE(manager.StepFixedTime());
    EXPECT_TRUE(manager.IsInFixedTimeStep());
    EXPECT_EQ(manager.GetCurTime(), manager.GetFixedTime());
    EXPECT_FLOAT_EQ(manager.GetDeltaTime(), 0.02f);
    while (manager.StepFixedTime())
    {
    }
    EXPECT_FALSE(manager.IsInFixedTimeStep());
    EXPECT_EQ(manager.GetCurTime(), manager.GetFrameClock().time);
    EXPECT_FALSE(manager.IsFixedStepDue());
}

TEST_F(TimeManagerTest, SceneLoadRestartsLevelTimeAndHoldsOneFrame)
{
    manager.Update();
    manager.Update();
    g_Now += 0.3;
    manager.Update();
    const double before = manager.GetFrameClock().time;
    manager.NotifySceneLoaded();
    EXPECT_EQ(manager.GetTimeSinceSceneLoad(), 0.0);
    g_Now += 0.1;
    manager.Update();
    EXPECT_EQ(manager.GetFrameClock().time, before);
    g_Now += 0.1;
    manager.Update();
    EXPECT_NEAR(manager.GetTimeSinceSceneLoad(), double(0.02f), 1e-9);
}

TEST_F(TimeManagerTest, PauseChangeAdvancesByTheFixedConstantAndRestartsSmoothing)
{
    manager.Update();
    manager.Update();
    g_Now += 0.1;
    manager.Update();
    manager.NotifyPauseChanged(true);
    const double before = manager.GetFrameClock().time;
    g_Now += 10.0;
    manager.Update();
    EXPECT_DOUBLE_EQ(manager.GetFrameClock().time - before, double(0.02f));
    EXPECT_EQ(manager.GetFrameClock().smoothingWeight, 0.0f);
    g_Now += 0.05;
    manager.Update();
    // With the weight restarted the smoothed delta equals the delta.
    EXPECT_FLOAT_EQ(manager.GetSmoothDeltaTime(), manager.GetDeltaTime());
}

// The in-place read per-frame callers use: the slot's manager's step as each frame, time-scale
// change, pause change and fixed sequence leave it; zero with no manager in the slot.
TEST_F(TimeManagerTest, ActiveDeltaTimeFollowsTheSlotsManagerThroughStepsScaleAndPause)
{
    ASSERT_EQ(GetTimeManagerPtr(), nullptr);
    EXPECT_EQ(GetActiveDeltaTime(), 0.0f);
    SetManagerPtr(kTimeManagerSlot, &manager);
    EXPECT_FLOAT_EQ(GetActiveDeltaTime(), 0.02f) << "the reset's playing step";
    manager.Update();
    manager.Update();
    g_Now += 0.05;
    manager.Update();
    EXPECT_NEAR(GetActiveDeltaTime(), 0.05f, 1e-6);
    // A scale change waits for the next step; the frame's value stays.
    manager.SetTimeScale(0.5f);
    EXPECT_NEAR(GetActiveDeltaTime(), 0.05f, 1e-6);
    g_Now += 0.1;
    manager.Update();
    EXPECT_NEAR(GetActiveDeltaTime(), 0.05f, 1e-6) << "0.1 s at half speed";
    manager.SetTimeScale(0.0f);
    g_Now += 0.1;
    manager.Update();
    EXPECT_FLOAT_EQ(GetActiveDeltaTime(), 0.0f);
    // Pausing and resuming: the first frame after advances by the fixed constant times the scale.
    manager.SetTimeScale(2.0f);
    manager.NotifyPauseChanged(true);
    g_Now += 10.0;
    manager.Update();
    EXPECT_FLOAT_EQ(GetActiveDeltaTime(), 0.04f);
    // Inside the fixed sequence the fixed step, after it the frame's again.
    g_Now += 0.05;
    manager.Update();
    const float frame = manager.GetFrameClock().deltaTime;
    ASSERT_TRUE(manager.StepFixedTime());
    EXPECT_FLOAT_EQ(GetActiveDeltaTime(), 0.02f);
    while (manager.StepFixedTime())
    {
    }
    EXPECT_EQ(GetActiveDeltaTime(), frame);
    for (int i = 0; i < 3; ++i)
    {
        g_Now += 0.01 * double(i + 1);
        manager.Update();
        EXPECT_EQ(GetActiveDeltaTime(), manager.GetDeltaTime());
    }
    SetManagerPtr(kTimeManagerSlot, nullptr);
    EXPECT_EQ(GetActiveDeltaTime(), 0.0f);
}

// Fixed steps of whole player-loop frames, counted in the fixed block's first slot; past the
// guard the loop is made to stop (without a per-frame bound the old loop never ended).
constexpr int kFixedStepGuard = 2000000;
int g_LoopFixedSteps = 0;
bool NoMoreFixedSteps()
{
    return false;
}
void CountLoopFixedStep()
{
    if (++g_LoopFixedSteps >= kFixedStepGuard)
        SetPlayerLoopFixedStepQuery(&NoMoreFixedSteps);
}

// Values a script sets (what the Time bindings pass on), then long frames through the player
// loop: the fixed sequence of one frame keeps pace with the game time the frame advances (the
// maximum timestep or the capture step, times the scale), never runs more than 10,000 steps,
// and what that bound leaves behind is not carried into the next frame.
TEST_F(TimeManagerTest, ScriptSetValuesKeepTheFixedStepsOfAFrameBounded)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        std::vector<float> fixedSteps; // set in this order
        float maximum;                 // 0: not set
        float scale;
        int32_t capture;
        double realFrame; // real seconds between frames
        float fixedAfter, maximumAfter;
        int maxSteps; // most fixed steps one frame may run
    } cases[] = {
        {"zero fixed step at scale 100", {0.0f}, 0.0f, 100.0f, 0, 5.0, 0.0001f, 0.33333334f, 10000},
        {"tiny fixed step at scale 100", {1e-7f}, 0.0f, 100.0f, 0, 0.05, 0.0001f, 0.33333334f, 10000},
        {"NaN fixed step at scale 100", {kNaN}, 0.0f, 100.0f, 0, 0.05, 0.0001f, 0.33333334f, 10000},
        {"default fixed step at scale 100", {}, 0.0f, 100.0f, 0, 0.05, 0.02f, 0.33333334f, 1667},
        {"a fixed step of 10 then back", {10.0f, 0.02f}, 0.0f, 100.0f, 0, 5.0, 0.02f, 0.33333334f, 1667},
        {"huge maximum after a stall", {}, 1e30f, 1.0f, 0, 3600.0, 0.02f, 10.0f, 501},
        {"infinite maximum after a stall", {}, kInf, 1.0f, 0, 3600.0, 0.02f, 10.0f, 501},
        {"capture at 1 a second, scale 100", {}, 0.0f, 100.0f, 1, 0.05, 0.02f, 0.33333334f, 5001},
        {"capture at 1 a second, tiny step", {0.0f}, 0.0f, 100.0f, 1, 0.05, 0.0001f, 0.33333334f, 10000},
        {"capture at 2 a second, scale 1.5", {}, 0.0f, 1.5f, 2, 0.05, 0.02f, 0.33333334f, 38},
        {"slow frames at scale 1.5", {}, 0.0f, 1.5f, 0, 0.3, 0.02f, 0.33333334f, 26},
        {"plain 50 ms frames", {}, 0.0f, 1.0f, 0, 0.05, 0.02f, 0.33333334f, 3},
    };
    SetManagerPtr(kTimeManagerSlot, &manager);
    PlayerLoopCallbacks[kPlayerLoopOrderFixed[0]] = &CountLoopFixedStep;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.Reset();
        manager.ResetTime(true);
        for (float step : c.fixedSteps)
            manager.SetFixedDeltaTime(step);
        if (c.maximum != 0.0f)
            manager.SetMaximumDeltaTime(c.maximum);
        manager.SetTimeScale(c.scale);
        manager.SetCaptureFramerate(c.capture);
        EXPECT_EQ(manager.GetFixedDeltaTime(), c.fixedAfter);
        EXPECT_EQ(manager.GetMaximumDeltaTime(), c.maximumAfter);
        int most = 0;
        for (int frame = 0; frame < 4; ++frame)
        {
            g_Now += c.realFrame;
            manager.Update();
            g_LoopFixedSteps = 0;
            const double fixedBefore = manager.GetFixedTime();
            PlayerLoop();
            SetPlayerLoopFixedStepQuery(nullptr);
            most = std::max(most, g_LoopFixedSteps);
            EXPECT_LE(g_LoopFixedSteps, c.maxSteps) << "frame " << frame;
            if (c.maxSteps < 10000)
            {
                // Below the bound of steps every step due ran: the fixed clock moved by its
                // steps (the first after a reset does not move it), none dropped.
                const double moved = manager.GetFixedTime() - fixedBefore;
                EXPECT_LE(std::fabs(moved - g_LoopFixedSteps * double(c.fixedAfter)), double(c.fixedAfter) * 1.001)
                    << "frame " << frame;
            }
            // The frame advances at most the maximum timestep (a capture frame its step) times
            // the scale; the fixed clock ends less than one step behind it.
            const TimeClock& f = manager.GetFrameClock();
            const double perFrame = c.capture >= 1 ? 1.0 / c.capture : double(c.maximumAfter);
            EXPECT_LE(f.time - f.lastTime, perFrame * double(c.scale) * (1.0 + 1e-6));
            const double behind = f.time - manager.GetFixedTime();
            EXPECT_GE(behind, 0.0);
            EXPECT_LT(behind, double(c.fixedAfter));
        }
        EXPECT_GE(most, 1);
    }
    PlayerLoopCallbacks[kPlayerLoopOrderFixed[0]] = nullptr;
    SetManagerPtr(kTimeManagerSlot, nullptr);
}

// At scale 1 no fixed step is lost, whatever the settings and in whichever order they are set:
// over measured frames below the cap, stalls, pauses and scene loads the fixed clock moves only by
// its steps, never goes back and ends each frame less than a step behind the frame clock.
TEST_F(TimeManagerTest, AtScaleOneEveryFixedStepDueRuns)
{
    const struct
    {
        const char* name;
        float fixedStep;
        float maximum;
        bool maximumFirst;
    } cases[] = {
        {"defaults", 0.02f, 1.0f / 3.0f, false},
        {"a maximum equal to a small step", 0.005f, 0.005f, false},
        {"the same, the maximum set first", 0.005f, 0.005f, true},
        {"the smallest step, the maximum at it", 0.0001f, 0.0f, false},
        {"a maximum under the pause frame's advance", 0.001f, 0.01f, true},
        {"a step above the maximum", 0.3f, 0.1f, true},
    };
    // Real seconds between frames as fractions of the maximum (a negative one: a stall of 5 s),
    // and what happens before the frame: 1 a pause change, 2 a scene load.
    const double fractions[] = {0.37, 0.91, 0.05, -1.0, 0.999, 0.6, 0.2, 0.73};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.Reset();
        manager.ResetTime(true);
        if (c.maximumFirst)
            manager.SetMaximumDeltaTime(c.maximum);
        manager.SetFixedDeltaTime(c.fixedStep);
        if (!c.maximumFirst)
            manager.SetMaximumDeltaTime(c.maximum);
        const double step = double(manager.GetFixedDeltaTime());
        const double maximum = double(manager.GetMaximumDeltaTime());
        int lost = 0, backwards = 0, behindAfter = 0;
        for (int frame = 0; frame < 120; ++frame)
        {
            if (frame % 11 == 5)
                manager.NotifyPauseChanged(frame % 2 == 0);
            if (frame % 29 == 17)
                manager.NotifySceneLoaded();
            const double fraction = fractions[frame % 8];
            g_Now += fraction < 0.0 ? 5.0 : fraction * maximum;
            manager.Update();
            const double before = manager.GetFixedTime();
            double last = before;
            int steps = 0;
            while (manager.StepFixedTime())
            {
                ++steps;
                backwards += manager.GetFixedTime() < last ? 1 : 0;
                last = manager.GetFixedTime();
            }
            // The first step after the reset runs at time 0; every other one moves a step.
            const double moved = manager.GetFixedTime() - before;
            const int moves = frame == 0 ? steps - 1 : steps;
            lost += std::fabs(moved - double(moves) * step) > step * 1e-3 ? 1 : 0;
            const double behind = manager.GetFrameClock().time - manager.GetFixedTime();
            behindAfter += behind >= 0.0 && behind < step ? 0 : 1;
        }
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(backwards, 0);
        EXPECT_EQ(behindAfter, 0);
    }
}

TEST(TimeManagerStartup, CalcInvDeltaTimeAndTheStartupClock)
{
    EXPECT_EQ(CalcInvDeltaTime(0.0f), 1.0f);
    EXPECT_EQ(CalcInvDeltaTime(0.5f), 2.0f);
    EXPECT_EQ(CalcInvDeltaTime(0.00001f), 1.0f);
    double a = GetTimeSinceStartup();
    double b = GetTimeSinceStartup();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
}

TEST(TimeManagerStartup, DefaultsAfterResetAndPostLoad)
{
    TimeManager manager(kMemDefault, &FakeClock);
    manager.Reset();
    EXPECT_EQ(manager.GetFixedDeltaTime(), 0.02f);
    EXPECT_EQ(manager.GetTimeScale(), 1.0f);
    EXPECT_EQ(manager.GetMaximumDeltaTime(), 0.33333334f);
    EXPECT_EQ(manager.GetMaximumParticleDeltaTime(), 0.03f);
    manager.SetFixedDeltaTime(0.05f);
    manager.PostLoad(0);
    EXPECT_FLOAT_EQ(manager.GetFixedClock().invDeltaTime, 20.0f);
    EXPECT_FLOAT_EQ(manager.GetFixedClock().smoothDeltaTime, 0.05f);
}
} // namespace

#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"

namespace time_manager_tests_ns {

namespace
{
TEST(TimeManagerClass, RegisteredWithAFactoryThatMakesATimeManager)
{
    // What the runtime initialiser of the time manager does at start-up.
    TimeManager::RegisterClassImplementation();
    static RuntimeTypeArray table;
    TypeRegistry registry(&table);
    RegisterObjectType(registry);
    RegisterAllNativeClasses(registry);
    registry.AssignRuntimeTypeIndices();
    const Type* type = registry.FindTypeByClassID(5);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), "TimeManager");
    ASSERT_NE(type->GetFactory(), nullptr);
    EXPECT_EQ(type->GetSize(), int32_t(sizeof(TimeManager)));
    Object* object = type->GetFactory()(kMemDefault, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTypeRecord(), &TypeStorage::TimeManager);
    QUARN_DELETE(object, kMemDefault);
}
} // namespace

namespace
{
// Records what a transfer visits; the serializers visit the same calls.
struct FieldRecorder
{
    std::vector<std::string> names;
    std::vector<float*> values;
    void Transfer(float& value, const char* name)
    {
        names.push_back(name);
        values.push_back(&value);
    }
};

TEST(TimeManagerFields, FourFloatsInTheSerializedOrder)
{
    TimeManager manager(kMemDefault, &FakeClock);
    manager.Reset();
    FieldRecorder recorder;
    manager.TransferFields(recorder);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale",
                                                        "Maximum Particle Timestep"}));
    ASSERT_EQ(recorder.values.size(), 4u);
    EXPECT_EQ(*recorder.values[0], 0.02f);
    EXPECT_EQ(*recorder.values[1], 0.33333334f);
    EXPECT_EQ(*recorder.values[2], 1.0f);
    EXPECT_EQ(*recorder.values[3], 0.03f);
    // Written through the transfer, then refreshed by PostLoad.
    *recorder.values[0] = 0.04f;
    manager.PostLoad(0);
    EXPECT_FLOAT_EQ(manager.GetFixedClock().invDeltaTime, 25.0f);
}
} // namespace

}  // namespace time_manager_tests_ns
