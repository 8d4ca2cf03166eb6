// The delay timer on the scheduler's frame listeners, with the engine's scaled delta time faked.
#include <gtest/gtest.h>
#include <memory>
#include "framework/logging/LogChannel.h"
#include "framework/scene/DelayTimer.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace delaytimer_tests
{
using VelmoraRuntime::DelayTimer;
using VelmoraRuntime::Scheduler;

class DelayTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        VelmoraRuntime::LogChannel::ClearListeners();
        Scheduler::ClearAll();
    }
    void TearDown() override { Scheduler::ClearAll(); }
    // One frame of `dt` seconds of scaled time.
    static void Frame(float dt)
    {
        fwtest::Engine().deltaTime = dt;
        Scheduler::Drain();
    }
};

TEST_F(DelayTimerTest, FiresOnceWhenTheScaledTimeHasRunOut)
{
    int fired = 0;
    std::shared_ptr<DelayTimer> timer = DelayTimer::Create([&] { ++fired; }, 1.0f);
    EXPECT_EQ(timer->GetDelay(), 1.0f);
    EXPECT_EQ(timer->GetRemaining(), 1.0f);
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_EQ(Scheduler::GetFrameListenerCount(), 1);
    // Steps exact in binary, so that the last one lands on 0 (which fires).
    Frame(0.375f);
    Frame(0.375f);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(timer->GetRemaining(), 0.25f);
    // A time scale of 0 holds the timer.
    Frame(0.0f);
    EXPECT_EQ(fired, 0);
    Frame(0.25f);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(Scheduler::GetFrameListenerCount(), 0);
    Frame(1.0f);
    EXPECT_EQ(fired, 1);
    // Stopping again is harmless.
    timer->Stop();
    EXPECT_TRUE(fwtest::EngineLog().empty());
}

TEST_F(DelayTimerTest, ZeroDelayFiresAtTheFirstPassNeverInsideCreate)
{
    int fired = 0;
    // The caller may drop its reference: the listener keeps the timer.
    DelayTimer::Create([&] { ++fired; }, 0.0f);
    EXPECT_EQ(fired, 0);
    Frame(0.0f);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(Scheduler::GetFrameListenerCount(), 0);
}

TEST_F(DelayTimerTest, StoppedBeforeItFiresNeverCalls)
{
    int fired = 0;
    std::shared_ptr<DelayTimer> timer = DelayTimer::Create([&] { ++fired; }, 0.5f);
    Frame(0.25f);
    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(Scheduler::GetFrameListenerCount(), 0);
    Frame(1.0f);
    EXPECT_EQ(fired, 0);
}

TEST_F(DelayTimerTest, AThrowingCallbackIsLoggedOnceAndTheTimerRemoved)
{
    int fired = 0;
    std::shared_ptr<DelayTimer> timer = DelayTimer::Create(
        [&] {
            ++fired;
            managed::RaiseException("System", "InvalidOperationException", "late step failed");
        },
        0.1f);
    // Another listener keeps running beside it.
    int other = 0;
    Scheduler::AddFrameListener([&] { ++other; });
    Frame(0.2f);
    Frame(0.2f);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(other, 2);
    EXPECT_FALSE(timer->IsRunning());
    ASSERT_EQ(fwtest::EngineLog().size(), 1u);
    EXPECT_EQ(fwtest::EngineLog()[0].type, 0);
    EXPECT_EQ(fwtest::EngineLog()[0].text.find("System.InvalidOperationException: late step failed"), 0u);
    EXPECT_EQ(Scheduler::GetFrameListenerCount(), 1);
}

TEST_F(DelayTimerTest, ACallbackThatStopsItsOwnTimerRunsOnce)
{
    int fired = 0;
    std::shared_ptr<DelayTimer> timer;
    timer = DelayTimer::Create(
        [&] {
            ++fired;
            timer->Stop();
        },
        0.0f);
    Frame(0.0f);
    Frame(0.0f);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(fwtest::EngineLog().empty());
}
} // namespace delaytimer_tests
