#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
class BackgroundWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateJobSystem(); }
    void TearDown() override { DestroyJobSystem(); }
};

std::vector<int> g_Order;

TEST_F(BackgroundWorkerTest, JobsHandCallbacksBackToTheMainThreadInOrder)
{
    BackgroundWorker* worker = GetBackgroundWorker();
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->GetJobQueue().GetWorkerCount(), 16u);
    EXPECT_STREQ(worker->GetJobQueue().GetThreadName(), "BackgroundWorker");

    g_Order.clear();
    static int values[3] = {1, 2, 3};
    JobFence previous;
    for (int& v : values)
        previous = worker->ScheduleJobDepends(
            [](void* p) {
                GetBackgroundWorker()->QueueMainThreadCallback(
                    [](void* q) {
                        EXPECT_TRUE(CurrentThreadIsMainThread());
                        g_Order.push_back(*static_cast<int*>(q));
                    },
                    p);
            },
            &v, previous);
    SyncFence(previous);
    EXPECT_TRUE(g_Order.empty());
    worker->ExecuteMainThreadCallbacks();
    EXPECT_EQ(g_Order, (std::vector<int>{1, 2, 3}));
}

TEST_F(BackgroundWorkerTest, CallbacksQueuedWhileDrainingRunInTheSameCall)
{
    g_Order.clear();
    GetBackgroundWorker()->QueueMainThreadCallback(
        [](void*) {
            g_Order.push_back(1);
            GetBackgroundWorker()->QueueMainThreadCallback([](void*) { g_Order.push_back(2); }, nullptr);
        },
        nullptr);
    GetBackgroundWorker()->ExecuteMainThreadCallbacks();
    EXPECT_EQ(g_Order, (std::vector<int>{1, 2}));
}

TEST(BackgroundWorkerLifecycle, CallbacksLeftAtShutdownAreDroppedAndLongJobsFinish)
{
    EXPECT_EQ(GetBackgroundWorker(), nullptr);
    CreateJobSystem();
    static std::atomic<int> called{0};
    static std::atomic<int> ran{0};
    called = 0;
    ran = 0;
    for (int i = 0; i < 40; ++i)
        GetBackgroundWorker()->ScheduleJobDepends([](void*) { ran.fetch_add(1); }, nullptr, JobFence());
    GetBackgroundWorker()->QueueMainThreadCallback([](void*) { called.fetch_add(1); }, nullptr);
    DestroyJobSystem();
    EXPECT_EQ(GetBackgroundWorker(), nullptr);
    EXPECT_EQ(called.load(), 0);
    EXPECT_EQ(ran.load(), 40); // quit-when-idle lets queued work finish
}

TEST(BackgroundWorkerLifecycle, AMainQueueJobRunningAtShutdownStillReachesTheWorker)
{
    CreateJobSystem();
    static std::atomic<bool> started{false};
    static std::atomic<int> reached{-1};
    started = false;
    reached = -1;
    JobFence fence;
    ScheduleJob(fence, [](void*) {
        started = true;
        Thread::Sleep(0.05);
        BackgroundWorker* worker = GetBackgroundWorker();
        reached = worker != nullptr ? 1 : 0;
        if (worker != nullptr)
            worker->QueueMainThreadCallback([](void*) {}, nullptr);
    }, nullptr);
    while (!started)
        Thread::Sleep(0.001);
    DestroyJobSystem();
    EXPECT_EQ(reached.load(), 1) << "the worker was destroyed under a running job";
    EXPECT_EQ(GetBackgroundWorker(), nullptr);
}
} // namespace

#include <chrono>
#include <thread>
#include "engine/player/PlayerLoop.h"

namespace
{
TEST_F(BackgroundWorkerTest, BackgroundJobsWaitForMainQueueFencesAndReportInTheNextFrame)
{
    static std::atomic<int> stage{0};
    static std::atomic<bool> sawStageOne{false};
    stage = 0;
    sawStageOne = false;
    JobFence first;
    ScheduleJob(
        first,
        [](void*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stage = 1;
        },
        nullptr);
    JobFence second = GetBackgroundWorker()->ScheduleJobDepends(
        [](void*) {
            sawStageOne = stage.load() == 1;
            GetBackgroundWorker()->QueueMainThreadCallback([](void*) { stage = 2; }, nullptr);
        },
        nullptr, first);
    SyncFence(second);
    SyncFence(first);
    EXPECT_TRUE(sawStageOne.load());
    EXPECT_EQ(stage.load(), 1);

    // The frame's slot 13 hands the callback back on the main thread.
    PlayerLoopCallbacks[kExecuteBackgroundWorkerCallbacks] = [] { GetBackgroundWorker()->ExecuteMainThreadCallbacks(); };
    PlayerLoop();
    PlayerLoopCallbacks[kExecuteBackgroundWorkerCallbacks] = nullptr;
    EXPECT_EQ(stage.load(), 2);
}
} // namespace
