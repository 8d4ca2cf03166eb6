#include "platform/pal/RunLoop.h"
#include "platform/pal/testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace runloop_tests
{
struct RunLoopFixture : ::testing::Test
{
    pal::VirtualClock clock;
    pal::RunLoop loop{&clock};
    std::vector<std::string> ran;
};

TEST_F(RunLoopFixture, PostedTasksRunInOrderOnTheNextTurnAndPostsDuringATurnWait)
{
    loop.Post([&] {
        ran.push_back("a");
        loop.Post([&] { ran.push_back("posted during turn"); });
        loop.PostAfter(0.0, [&] { ran.push_back("later 0 during turn"); });
    });
    loop.Post([&] { ran.push_back("b"); });
    EXPECT_EQ(loop.RunOneTurn(), 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loop.RunOneTurn(), 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "posted during turn", "later 0 during turn"}));
    EXPECT_EQ(loop.RunOneTurn(), 0);
}

TEST_F(RunLoopFixture, PostAfterWaitsForItsDelayAndNegativeDelaysRunNextTurn)
{
    loop.PostAfter(0.5, [&] { ran.push_back("half"); });
    loop.PostAfter(-3.0, [&] { ran.push_back("negative"); });
    loop.RunOneTurn();
    EXPECT_EQ(ran, (std::vector<std::string>{"negative"}));
    clock.Advance(0.49);
    loop.RunOneTurn();
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_NEAR(loop.SecondsUntilDue(), 0.01, 1e-9);
    clock.Advance(0.01);
    loop.RunOneTurn();
    EXPECT_EQ(ran, (std::vector<std::string>{"negative", "half"}));
    EXPECT_GT(loop.SecondsUntilDue(), 1e6);
}

TEST_F(RunLoopFixture, RepeatingTimerKeepsItsCadenceSkipsMissedFiringsAndStopsWhenInvalidated)
{
    int fired = 0;
    pal::TimerId timer = loop.AddTimer(1.0, true, [&] { ++fired; });
    clock.Advance(1.0);
    loop.RunOneTurn();
    EXPECT_EQ(fired, 1);
    clock.Advance(3.5); // now 4.5: the firings at 2, 3 and 4 collapse into one
    loop.RunOneTurn();
    EXPECT_EQ(fired, 2);
    EXPECT_NEAR(loop.SecondsUntilDue(), 0.5, 1e-9);
    clock.Advance(0.5);
    loop.RunOneTurn();
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(loop.IsTimerValid(timer));
    loop.InvalidateTimer(timer);
    EXPECT_FALSE(loop.IsTimerValid(timer));
    clock.Advance(5.0);
    loop.RunOneTurn();
    EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopFixture, OneShotTimerFiresOnceAndATaskCanInvalidateATimerDueInTheSameTurn)
{
    int oneShot = 0;
    pal::TimerId victim = 0;
    loop.AddTimer(1.0, false, [&] {
        ++oneShot;
        loop.InvalidateTimer(victim);
    });
    victim = loop.AddTimer(1.0, false, [&] { ran.push_back("victim"); });
    clock.Advance(2.0);
    loop.RunOneTurn();
    clock.Advance(2.0);
    loop.RunOneTurn();
    EXPECT_EQ(oneShot, 1);
    EXPECT_TRUE(ran.empty());
}

TEST(RunLoopThreads, PostsFromWorkerThreadsAllRunOnTheLoopThread)
{
    pal::RunLoop loop;
    std::atomic<int> count{0};
    std::atomic<bool> offThread{false};
    std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                loop.Post([&] {
                    if (std::this_thread::get_id() != loopThread)
                        offThread = true;
                    ++count;
                });
        });
    std::thread stopper([&] {
        for (std::thread& t : workers)
            t.join();
        loop.Post([&] { loop.Stop(); });
    });
    loop.Run();
    stopper.join();
    loop.RunOneTurn();
    EXPECT_EQ(count.load(), 1000);
    EXPECT_FALSE(offThread.load());
}

TEST(RunLoopThreads, TimersAddedAndInvalidatedFromWorkersFireOnlyWhenStillValid)
{
    pal::RunLoop loop;
    std::atomic<int> fired{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> repeats{0};
    pal::TimerId repeating = loop.AddTimer(0.001, true, [&] { ++repeats; });
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i)
            {
                pal::TimerId id = loop.AddTimer(0.0005 * (i % 3), false, [&] { ++fired; });
                if ((i + w) % 2 == 0)
                {
                    bool wasValid = loop.IsTimerValid(id);
                    loop.InvalidateTimer(id);
                    if (wasValid && !loop.IsTimerValid(id))
                        ++cancelled; // may also have fired already: counted below
                }
            }
        });
    // The loop turns while the workers add and cancel; every one-shot ends up fired or
    // cancelled (a cancel racing a firing may count both).
    for (int turn = 0; turn < 20000 && fired.load() + cancelled.load() < 300; ++turn)
        loop.WaitAndRunOneTurn(0.002);
    for (std::thread& t : workers)
        t.join();
    for (int turn = 0; turn < 2000 && fired.load() + cancelled.load() < 300; ++turn)
        loop.WaitAndRunOneTurn(0.002);
    loop.InvalidateTimer(repeating);
    EXPECT_GE(fired.load() + cancelled.load(), 300);
    EXPECT_LE(fired.load(), 300);
    EXPECT_GT(repeats.load(), 0);
}

TEST(RunLoopThreads, WaitEndsEarlyWhenAWorkerPostsAndTheWakeHookIsCalled)
{
    pal::RunLoop loop;
    std::atomic<int> hooks{0};
    loop.SetWakeHook([&] { ++hooks; });
    std::thread poster([&] { loop.Post([] {}); });
    // Without the post this would wait the full 30 seconds.
    loop.WaitForWork(30.0);
    poster.join();
    EXPECT_EQ(loop.RunOneTurn(), 1);
    EXPECT_GE(hooks.load(), 1);
}

TEST(RunLoopThreads, MainThreadTestAnswersForTheProcessThreadOnly)
{
    EXPECT_TRUE(pal::IsMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = pal::IsMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}
} // namespace runloop_tests

namespace runloop_tests
{
// What a discarded task's capture does when it goes: a view letting go of its timer on the loop
// and posting its last release, as a movie's picture view does at the application's end.
struct LetsGoOnTheLoop
{
    pal::RunLoop* loop;
    pal::TimerId timer;
    int* gone;
    ~LetsGoOnTheLoop()
    {
        loop->InvalidateTimer(timer);
        loop->Post([gone = gone] { ++*gone; });
        ++*gone;
    }
};

TEST_F(RunLoopFixture, DiscardedTasksAndTimersGoUnrunWhileTheLoopStandsAndWhatTheyPostGoesToo)
{
    int gone = 0, runs = 0;
    for (int i = 0; i < 2; ++i)
    {
        // Both ways a capture reaches the loop: a posted task and a repeating timer.
        const pal::TimerId timer = loop.AddTimer(1.0, true, [&runs] { ++runs; });
        auto capture = std::make_shared<LetsGoOnTheLoop>(&loop, timer, &gone);
        if (i == 0)
            loop.Post([capture, &runs] { ++runs; });
        else
            loop.AddTimer(0.5, true, [capture, &runs] { ++runs; });
    }
    loop.DiscardPending();
    EXPECT_EQ(gone, 2); // each capture once; the releases they posted were dropped unrun
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(loop.SecondsUntilDue(), 1.0e9);
    clock.Advance(10.0);
    EXPECT_EQ(loop.RunOneTurn(), 0);
}

TEST(RunLoopEnd, TheDestructorDiscardsWhatIsStillQueuedBeforeTheLoopGoes)
{
    int gone = 0;
    {
        pal::RunLoop loop;
        const pal::TimerId timer = loop.AddTimer(60.0, true, [] {});
        auto capture = std::make_shared<LetsGoOnTheLoop>(&loop, timer, &gone);
        loop.Post([capture] {});
    }
    EXPECT_EQ(gone, 1);
}
} // namespace runloop_tests
