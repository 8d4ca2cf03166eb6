#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "tests/engine/player/PlayerTestSupport.h"

namespace
{
std::vector<int> g_Calls;
int g_FixedStepsLeft = 0;
int g_QueryCount = 0;

bool CountedFixedSteps()
{
    ++g_QueryCount;
    if (g_FixedStepsLeft == 0)
        return false;
    --g_FixedStepsLeft;
    return true;
}

// One distinct recorder per slot, so that the recorded sequence names the slot called.
template <int Slot>
void Record()
{
    g_Calls.push_back(Slot);
}
template <int... Slots>
void FillAll(std::integer_sequence<int, Slots...>)
{
    ((PlayerLoopCallbacks.slots[Slots] = &Record<Slots>), ...);
}

class PlayerLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearSlots();
        g_Calls.clear();
        g_FixedStepsLeft = 0;
        g_QueryCount = 0;
        SetPlayerLoopFixedStepQuery(&CountedFixedSteps);
    }
    void TearDown() override
    {
        ClearSlots();
        SetPlayerLoopFixedStepQuery(nullptr);
        SetPlayerLoopSlotGuard(nullptr);
    }
    static void ClearSlots()
    {
        for (auto& slot : PlayerLoopCallbacks.slots)
            slot = nullptr;
    }
};

TEST_F(PlayerLoopTest, EverySlotStartsNullAndAnEmptyFrameOnlyAsksForFixedSteps)
{
    PlayerLoop();
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(g_QueryCount, 1);
}

TEST_F(PlayerLoopTest, CallsTheFilledSlotsInTheFixedOrderWithTheFixedBlockRepeated)
{
    FillAll(std::make_integer_sequence<int, kPlayerLoopSlotCount>());
    g_FixedStepsLeft = 3;
    PlayerLoop();

    std::vector<int> expected = {0, 1, 3, 2, 4, 5, 6};
    for (int s = 8; s <= 36; ++s)
        expected.push_back(s);
    const int fixedBlock[] = {37, 50, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
    for (int step = 0; step < 3; ++step)
        expected.insert(expected.end(), std::begin(fixedBlock), std::end(fixedBlock));
    const int after[] = {51, 52, 53, 54, 59, 55, 56, 57, 58, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71,
                         72, 73, 74, 79, 80, 112, 75, 76, 77, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 78, 91,
                         92, 93, 113, 94, 95, 96, 97, 98, 99, 111, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    expected.insert(expected.end(), std::begin(after), std::end(after));
    EXPECT_EQ(g_Calls, expected);
    EXPECT_EQ(g_QueryCount, 4);

    // Slot 7, slot 100 and the extra slots are never called by the loop.
    for (int s : {7, 100, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125})
        EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), s), 0) << s;
}

TEST_F(PlayerLoopTest, WithoutFixedStepsTheBlockIsSkipped)
{
    FillAll(std::make_integer_sequence<int, kPlayerLoopSlotCount>());
    PlayerLoop();
    EXPECT_EQ(g_Calls.size(), 36u + 62u);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), 37), 0);
}

void ReenterFromSlot()
{
    g_Calls.push_back(1000);
    PlayerLoop();
    PlayerLoop();
}

TEST_F(PlayerLoopTest, NestedCallsAreRefusedWithTheErrorAndTheOuterFrameGoesOn)
{
    LogCapture capture;
    PlayerLoopCallbacks[kScriptUpdate] = &ReenterFromSlot;
    PlayerLoopCallbacks[kUpdateTime] = &Record<0>;
    PlayerLoopCallbacks[kResetFrameStatsAfterFrame] = &Record<110>;
    PlayerLoop();

    EXPECT_EQ(g_Calls, (std::vector<int>{0, 1000, 110}));
    ASSERT_EQ(capture.entries.size(), 2u);
    for (const CapturedLogEntry& entry : capture.entries)
    {
        EXPECT_EQ(entry.message,
                  "An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. "
                  "Please contact Customer Support with a sample project so that we can reproduce the problem and "
                  "troubleshoot it.");
        EXPECT_EQ(entry.type, LogType_Error);
        EXPECT_EQ(entry.file, "");
    }
    // The guard is down again: the next frame runs normally.
    g_Calls.clear();
    PlayerLoopCallbacks[kScriptUpdate] = nullptr;
    PlayerLoop();
    EXPECT_EQ(g_Calls, (std::vector<int>{0, 110}));
}

void ThrowFromSlot()
{
    throw std::runtime_error("slot failed");
}

TEST_F(PlayerLoopTest, AThrowingSlotLeavesTheGuardCleared)
{
    PlayerLoopCallbacks[kScriptUpdate] = &ThrowFromSlot;
    EXPECT_THROW(PlayerLoop(), std::runtime_error);
    PlayerLoopCallbacks[kScriptUpdate] = &Record<60>;
    LogCapture capture;
    PlayerLoop();
    EXPECT_TRUE(capture.entries.empty());
    EXPECT_EQ(g_Calls, (std::vector<int>{60}));
}

TEST_F(PlayerLoopTest, FixedBlockFollowsTheTimeManagerAndShowsTheFixedClockInside)
{
    static double now;
    static std::vector<bool> inFixed;
    now = 0.0;
    TimeManager manager(kMemDefault, [] { return now; });
    manager.Reset();
    manager.ResetTime(true);
    SetManagerPtr(kTimeManagerSlot, &manager);
    SetPlayerLoopFixedStepQuery(nullptr);
    PlayerLoopCallbacks[kUpdateTime] = [] { GetTimeManager().Update(); };
    PlayerLoopCallbacks[kScriptFixedUpdate] = [] { inFixed.push_back(GetTimeManager().IsInFixedTimeStep()); };
    inFixed.clear();

    PlayerLoop(); // hold frame: one fixed step without advancing the fixed clock
    EXPECT_EQ(inFixed.size(), 1u);
    PlayerLoop(); // first frame after pause: 0.02 s, one step
    EXPECT_EQ(inFixed.size(), 2u);
    now = 0.1; // 0.1 s of measured time after a frame that ended at 0.02: five more steps
    PlayerLoop();
    EXPECT_EQ(inFixed.size(), 7u);
    for (bool b : inFixed)
        EXPECT_TRUE(b);
    EXPECT_FALSE(manager.IsInFixedTimeStep());
    EXPECT_DOUBLE_EQ(manager.GetCurTime(), manager.GetFrameClock().time);
    SetManagerPtr(kTimeManagerSlot, nullptr);
}

bool g_LatchedWorld = true;
void LatchWorld()
{
    g_LatchedWorld = IsWorldPlayingThisFrame();
}

TEST_F(PlayerLoopTest, FlagsAndFrameRate)
{
    PlayerLoopCallbacks[kScriptUpdate] = &LatchWorld;
    PlayerLoop();
    EXPECT_EQ(g_LatchedWorld, IsPlayMode());

    SetPlayerRenderingEnabled(true);
    EXPECT_TRUE(IsPlayerRenderingEnabled());
    SetPlayerRenderingEnabled(false);
    EXPECT_FALSE(IsPlayerRenderingEnabled());

    EXPECT_EQ(GetTargetFrameRate(), -1);
    static int notified = 1234;
    SetFramerateChangeCallback([](int32_t rate) { notified = rate; });
    SetTargetFrameRate(0);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(GetTargetFrameRate(), 0);
    SetTargetFrameRate(-1);
    SetFramerateChangeCallback(nullptr);
}

// Every kind of slot call runs through the one installed guard, which is told the slot: a
// slot of the loop before, inside and after the fixed block, an extra slot a core slot calls,
// and a display slot. The guard keeps what each raised inside the frame, which goes on.
std::vector<int> g_Guarded;
void RecordingGuard(int32_t slot, void (*body)(void*), void* context)
{
    try
    {
        body(context);
    }
    catch (const std::runtime_error&)
    {
        g_Guarded.push_back(slot);
    }
}

TEST_F(PlayerLoopTest, EverySlotCallRunsThroughTheInstalledGuard)
{
    SetPlayerLoopSlotGuard(&RecordingGuard);
    EXPECT_EQ(GetPlayerLoopSlotGuard(), &RecordingGuard);
    g_Guarded.clear();
    g_FixedStepsLeft = 1;
    PlayerLoopCallbacks[0] = &ThrowFromSlot;
    PlayerLoopCallbacks[1] = &Record<1>;
    PlayerLoopCallbacks[37] = &ThrowFromSlot;
    PlayerLoopCallbacks[50] = &Record<50>;
    PlayerLoopCallbacks[kScriptUpdate] = [] {
        CallPlayerLoopSlot(kSpareSlot123);
        g_Calls.push_back(-1); // the core slot goes on after its extra slot raised
    };
    PlayerLoopCallbacks[kSpareSlot123] = &ThrowFromSlot;
    PlayerLoopCallbacks[110] = &Record<110>;
    EXPECT_NO_THROW(PlayerLoop());
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, [](int32_t) { throw std::runtime_error("display failed"); });
    EXPECT_NO_THROW(CallPlayerLoopDisplaySlot(kCanvasRenderDisplay, 1));
    EXPECT_EQ(g_Guarded, (std::vector<int>{0, 37, kSpareSlot123, kCanvasRenderDisplay}));
    EXPECT_EQ(g_Calls, (std::vector<int>{1, 50, -1, 110}));
}

TEST_F(PlayerLoopTest, DisplaySlotsPassTheDisplayIndex)
{
    static int seen = -1;
    CallPlayerLoopDisplaySlot(kCanvasRenderDisplay, 3); // empty: nothing happens
    SetPlayerLoopDisplaySlot(kCanvasRenderDisplay, [](int32_t display) { seen = display; });
    CallPlayerLoopDisplaySlot(kCanvasRenderDisplay, 2);
    EXPECT_EQ(seen, 2);
}
} // namespace
