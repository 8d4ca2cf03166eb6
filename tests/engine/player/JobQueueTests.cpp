#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/threads/JobQueueAccess.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
// The main queue for the tests of this file, with three workers so that the range edge
// cases of the job-count rules hold.
class JobQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateJobQueue("Quarn Job System", "Worker Thread", 3); }
    void TearDown() override { DestroyJobQueue(); }
};

void Increment(void* counter)
{
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

TEST(JobRanges, JobCountAndSplitting)
{
    EXPECT_EQ(CalculateJobCount(100, 1, 3), 8u);
    EXPECT_EQ(CalculateJobCount(100, 50, 3), 2u);
    EXPECT_EQ(CalculateJobCount(0, 1, 3), 0u);
    EXPECT_EQ(CalculateJobCount(100, 0, 3), 0u);
    EXPECT_EQ(CalculateJobCount(100, 1, 0), 1u);
    EXPECT_EQ(CalculateJobCount(1000, 1, 100), 16u);

    JobRange ranges[16];
    ASSERT_EQ(SplitIntoJobRanges(ranges, 10, 3, 3), 4u);
    const uint64_t expected[4][2] = {{0, 3}, {3, 3}, {6, 3}, {9, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ranges[i].startIndex, expected[i][0]);
        EXPECT_EQ(ranges[i].indexCount, expected[i][1]);
        EXPECT_EQ(ranges[i].jobCount, 4u);
    }
    ASSERT_EQ(SplitIntoJobRanges(ranges, 9, 1, 1), 3u);
    EXPECT_EQ(ranges[2].startIndex, 6u);
    EXPECT_EQ(ranges[2].indexCount, 3u);
    EXPECT_EQ(SplitIntoJobRanges(ranges, 0, 3, 3), 0u);
}

TEST(JobRanges, AppendJobRangesPacksItemsIntoBlocks)
{
    JobRangeBlock blocks[8];
    JobRangeBlockList list;
    list.blockCapacity = 4;
    list.blocks = blocks;
    JobItemRange ranges[16];
    int32_t owners[16];
    int32_t count = 0;

    JobRangeAppendResult a = AppendJobRanges(list, 3, ranges, owners, count);
    EXPECT_EQ(a.firstRange, 0);
    EXPECT_EQ(a.rangeCount, 1);
    JobRangeAppendResult b = AppendJobRanges(list, 6, ranges, owners, count);
    EXPECT_EQ(b.firstRange, 1);
    EXPECT_EQ(b.rangeCount, 3); // 1 fills block 0, 4 fill block 1, 1 starts block 2
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ranges[1].offset, 0);
    EXPECT_EQ(ranges[1].length, 1);
    EXPECT_EQ(ranges[2].offset, 1);
    EXPECT_EQ(ranges[2].length, 4);
    EXPECT_EQ(ranges[3].offset, 5);
    EXPECT_EQ(ranges[3].length, 1);
    EXPECT_EQ(owners[0], 0);
    EXPECT_EQ(owners[3], 1);
    EXPECT_EQ(list.currentBlock, 2);
    EXPECT_EQ(blocks[0].firstRange, 0);
    EXPECT_EQ(blocks[0].rangeCount, 2);
    EXPECT_EQ(blocks[1].firstRange, 2);
    EXPECT_EQ(blocks[1].rangeCount, 1);
    EXPECT_EQ(blocks[2].firstRange, 3);
    EXPECT_EQ(list.itemCounter, 2);
}

TEST(JobRanges, TakingIndicesFromOtherRanges)
{
    JobWorkRange ranges[3] = {{0, 2}, {10, 0}, {20, 2}};
    EXPECT_EQ(GetLastRangeEnd(ranges, 3), 22);
    EXPECT_EQ(TakeIndexFromRanges(ranges, 3, 0), 21);
    EXPECT_EQ(TakeIndexFromRanges(ranges, 3, 0), 20);
    EXPECT_EQ(TakeIndexFromRanges(ranges, 3, 0), -1); // range 0 is the floor: not taken
    EXPECT_EQ(GetLastRangeEnd(ranges, 3), 2);
    EXPECT_EQ(TakeIndexFromRanges(ranges, 3, -1), 1);
    JobWorkRange empty[1] = {{5, 0}};
    EXPECT_EQ(GetLastRangeEnd(empty, 1), 0);
}

TEST_F(JobQueueTest, SingleAndForEachJobsRunAndTheCombineRunsOnceAfterThem)
{
    EXPECT_EQ(GetJobQueueThreadCount(), 3u);
    std::atomic<int> counter{0};
    JobFence fence;
    ScheduleJob(fence, Increment, &counter);
    SyncFence(fence);
    EXPECT_EQ(counter.load(), 1);
    EXPECT_TRUE(fence.IsNull());

    struct ForEachData
    {
        std::atomic<int> hits[100];
        std::atomic<int> combined{0};
        std::atomic<bool> combineSawAll{false};
    };
    static ForEachData data;
    for (auto& h : data.hits)
        h = 0;
    data.combined = 0;
    data.combineSawAll = false;
    ScheduleJobForEach(
        fence, [](void* d, uint32_t i) { static_cast<ForEachData*>(d)->hits[i].fetch_add(1); }, &data, 100,
        [](void* d) {
            ForEachData* fe = static_cast<ForEachData*>(d);
            bool all = true;
            for (auto& h : fe->hits)
                all = all && h.load() == 1;
            fe->combineSawAll = all;
            fe->combined.fetch_add(1);
        });
    SyncFence(fence);
    for (auto& h : data.hits)
        EXPECT_EQ(h.load(), 1);
    EXPECT_EQ(data.combined.load(), 1);
    EXPECT_TRUE(data.combineSawAll.load());
}

TEST_F(JobQueueTest, ZeroIterationsScheduleNothing)
{
    static std::atomic<int> combined{0};
    JobFence fence;
    ScheduleJobForEach(
        fence, [](void*, uint32_t) {}, nullptr, 0, [](void*) { combined.fetch_add(1); });
    EXPECT_TRUE(fence.IsNull());
    ScheduleJobs(fence, nullptr, 0);
    EXPECT_TRUE(fence.IsNull());
    SyncFence(fence);
    EXPECT_EQ(combined.load(), 0);
}

// A chain of dependent groups: each job checks that its predecessor finished.
struct ChainData
{
    std::atomic<int> stage{0};
    std::atomic<int> errors{0};
};

TEST_F(JobQueueTest, DependentGroupsNeverStartBeforeTheirDependency)
{
    for (int round = 0; round < 200; ++round)
    {
        static ChainData data;
        data.stage = 0;
        data.errors = 0;
        JobFence fences[6];
        JobFence previous;
        for (int i = 0; i < 6; ++i)
        {
            // Alternate kick modes so both paths meet dependencies.
            uint32_t flags = (i % 2 == 0) ? kJobKickImmediately : kJobKickDeferred;
            static int stages[6] = {0, 1, 2, 3, 4, 5};
            ScheduleJobDepends(
                fences[i],
                [](void* p) {
                    int my = *static_cast<int*>(p);
                    if (data.stage.load() != my)
                        data.errors.fetch_add(1);
                    data.stage.store(my + 1);
                },
                &stages[i], previous, flags);
            previous = fences[i];
        }
        SyncFence(fences[5]);
        EXPECT_EQ(data.stage.load(), 6);
        EXPECT_EQ(data.errors.load(), 0);
        for (JobFence& f : fences)
        {
            EXPECT_TRUE(IsFenceDone(f));
            SyncFence(f);
        }
    }
}

TEST_F(JobQueueTest, ForEachAfterADependencyWaitsForIt)
{
    static std::atomic<int> first{0};
    static std::atomic<int> sawEarly{0};
    for (int round = 0; round < 100; ++round)
    {
        first = 0;
        JobFence a;
        JobFence b;
        ScheduleJobForEach(
            a, [](void*, uint32_t) { first.fetch_add(1); }, nullptr, 8, nullptr);
        ScheduleJobForEachDepends(
            b,
            [](void*, uint32_t) {
                if (first.load() != 8)
                    sawEarly.fetch_add(1);
            },
            nullptr, 8, a, nullptr);
        SyncFence(b);
        SyncFence(a);
    }
    EXPECT_EQ(sawEarly.load(), 0);
}

TEST_F(JobQueueTest, ARecycledFenceReportsDone)
{
    std::atomic<int> counter{0};
    JobFence old;
    ScheduleJob(old, Increment, &counter);
    JobFence keep = old;
    SyncFence(old);
    // Reuse the free group many times; the kept fence stays done.
    for (int i = 0; i < 50; ++i)
    {
        JobFence f;
        ScheduleJob(f, Increment, &counter, kJobKickDeferred);
        EXPECT_TRUE(IsFenceDone(keep));
        SyncFence(f);
    }
    EXPECT_TRUE(IsFenceDone(keep));
    SyncFenceKeep(keep);
    EXPECT_EQ(counter.load(), 51);
}

TEST(JobQueueKick, SyncFenceOnAGroupStillInTheKickQueueRunsItOnTheCallingThread)
{
    JobQueue queue(1, 0, -1, 0, "Test", "Test Worker");
    // Keep the only worker busy until released.
    static std::atomic<bool> release{false};
    static std::atomic<bool> started{false};
    release = false;
    started = false;
    JobFence busy = ScheduleJobOnQueue(
        queue,
        [](void*) {
            started = true;
            while (!release.load())
                std::this_thread::yield();
        },
        nullptr, JobFence(), kJobKickImmediately);
    while (!started.load())
        std::this_thread::yield();

    static pthread_t ranOn;
    JobFence deferred = ScheduleJobOnQueue(
        queue, [](void*) { ranOn = pthread_self(); }, nullptr, JobFence(), kJobKickDeferred);
    EXPECT_FALSE(IsFenceDone(deferred));
    SyncFence(deferred);
    EXPECT_TRUE(pthread_equal(ranOn, pthread_self()));
    release = true;
    SyncFence(busy);
}

// A thread waiting for a job the only worker runs takes the kicked jobs behind it. Here the
// awaited job itself waits for the last of those jobs: without the help the wait never ends.
TEST(JobQueueKick, WaitingForARunningJobRunsTheKickedJobsBehindIt)
{
    JobQueue queue(1, 0, -1, 0, "Test", "Test Worker");
    static std::atomic<bool> started{false};
    static std::atomic<bool> opened{false};
    static std::atomic<int> onCaller{0};
    static pthread_t caller;
    started = false;
    opened = false;
    onCaller = 0;
    caller = pthread_self();
    JobFence awaited = ScheduleJobOnQueue(
        queue,
        [](void*) {
            started = true;
            while (!opened.load())
                std::this_thread::yield();
        },
        nullptr, JobFence(), kJobKickImmediately);
    while (!started.load())
        std::this_thread::yield();
    JobFence fences[3];
    {
        JobBatchDispatcher batch(queue, 0, -1);
        for (int i = 0; i < 3; ++i)
            batch.ScheduleJobDepends(
                fences[i],
                [](void* last) {
                    if (pthread_equal(pthread_self(), caller))
                        ++onCaller;
                    if (last != nullptr)
                        opened = true;
                },
                i == 2 ? &fences[2] : nullptr, JobFence());
    }
    SyncFence(awaited);
    EXPECT_EQ(onCaller.load(), 3);
    for (JobFence& f : fences)
        SyncFence(f);
}

// The processor count is the set the thread may run on, not the machine's online count.
// Checked here by narrowing a thread's affinity to two of its processors (as taskset or a
// container's CPU set does for a process), and by hand on an 8-processor machine: under
// `taskset -c 2-5 player_tests --gtest_filter=JobQueueLifecycle.*` the first expectation
// holds with 4 (3 workers), where the online count would give 8 (7 workers).
TEST(JobQueueLifecycle, ProcessorCountIsTheAffinitySet)
{
    SetProcessorCountOverride(0);
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(GetJobSystemProcessorCount(), CPU_COUNT(&all));
    EXPECT_LE(GetJobSystemProcessorCount(), int32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    if (CPU_COUNT(&all) < 3)
        GTEST_SKIP() << "needs three processors to narrow the set";
    int32_t narrowed = 0;
    std::thread probe([&all, &narrowed] {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &all))
            {
                CPU_SET(cpu, &two);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof(two), &two) == 0)
            narrowed = GetJobSystemProcessorCount();
    });
    probe.join();
    EXPECT_EQ(narrowed, 2);
}

// On one processor a worker out of work, or a thread waiting for a fence, sleeps at once:
// looking for work there only keeps the thread that would do it off the processor. Jobs and
// waits still complete.
TEST(JobQueueLifecycle, NoLookingForWorkOnOneProcessor)
{
    for (int32_t processors : {1, 4})
    {
        SetProcessorCountOverride(processors);
        JobQueue queue(1, 0, -1, 0, "Test", "Test Worker");
        EXPECT_EQ(queue.GetSpinNanoseconds() == 0, processors == 1 || GetSchedulableProcessorCount() == 1)
            << processors;
        static std::atomic<int> ran;
        ran = 0;
        for (int i = 0; i < 50; ++i)
        {
            JobFence fence = ScheduleJobOnQueue(
                queue, [](void*) { ++ran; }, nullptr, JobFence(), kJobKickImmediately);
            SyncFence(fence);
        }
        EXPECT_EQ(ran.load(), 50) << processors;
    }
    // Told to run several workers while held to one core (a benchmark pinned with taskset):
    // still no spinning.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved))
        {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    SetProcessorCountOverride(4);
    EXPECT_EQ(GetSchedulableProcessorCount(), 1);
    {
        JobQueue queue(3, 0, -1, 0, "Test", "Test Worker");
        EXPECT_EQ(queue.GetSpinNanoseconds(), 0);
    }
    SetProcessorCountOverride(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

TEST(JobQueueLifecycle, WorkerCountFromTheProcessorsAndThreadNames)
{
    SetProcessorCountOverride(1);
    CreateJobQueue("Quarn Job System", "Worker Thread", -1);
    EXPECT_EQ(GetJobQueueThreadCount(), 1u);
    DestroyJobQueue();
    EXPECT_FALSE(JobQueueExists());

    SetProcessorCountOverride(500);
    CreateJobQueue("Quarn Job System", "Worker Thread", -1);
    EXPECT_EQ(GetJobQueueThreadCount(), 128u);
    DestroyJobQueue();

    SetProcessorCountOverride(4);
    CreateJobQueue("Quarn Job System", "Worker Thread", -1);
    EXPECT_EQ(GetJobQueueThreadCount(), 3u);
    static std::mutex namesLock;
    static std::set<std::string> names;
    names.clear();
    JobFence fence;
    ScheduleJobForEach(
        fence,
        [](void*, uint32_t) {
            if (CurrentThreadIsMainThread())
                return;
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            std::lock_guard<std::mutex> lock(namesLock);
            names.insert(name);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        },
        nullptr, 64, nullptr);
    SyncFence(fence);
    DestroyJobQueue();
    SetProcessorCountOverride(0);
    for (const std::string& n : names)
        EXPECT_EQ(n, "Worker Thread");
}

TEST_F(JobQueueTest, BatchesKickTogetherAndRespectDependencies)
{
    static std::atomic<int> done{0};
    static std::atomic<int> order{0};
    done = 0;
    order = 0;
    JobFence a;
    JobFence b;
    JobFence c;
    {
        JobBatchDispatcher batch(0, -1);
        batch.ScheduleJobDepends(
            a, [](void*) { order.store(1); done.fetch_add(1); }, nullptr, JobFence());
        batch.ScheduleJobForEachDepends(
            b, [](void*, uint32_t) { done.fetch_add(1); }, nullptr, 5, nullptr, JobFence());
        batch.ScheduleJobDepends(
            c,
            [](void*) {
                if (order.load() == 1)
                    done.fetch_add(100);
            },
            nullptr, a);
        // Nothing was kicked yet.
        EXPECT_FALSE(IsFenceDone(a));
    }
    SyncFence(c);
    SyncFence(b);
    SyncFence(a);
    EXPECT_EQ(done.load(), 106);
}

TEST_F(JobQueueTest, FenceListsWaitForEveryFenceInTheList)
{
    static std::atomic<int> hits{0};
    hits = 0;
    JobFence list;
    CreateJobFenceList(list, 4);
    for (int i = 0; i < 4; ++i)
        ScheduleJobForEachIntoList(
            list,
            [](void*, uint32_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                hits.fetch_add(1);
            },
            nullptr, 6, JobFence(), nullptr);
    ScheduleSyncFenceList(list);
    SyncFence(list);
    EXPECT_EQ(hits.load(), 24);
}

TEST_F(JobQueueTest, ManyThreadsScheduleAndWaitAtOnce)
{
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&total] {
            for (int i = 0; i < 300; ++i)
            {
                JobFence first;
                JobFence second;
                ScheduleJobForEach(
                    first, [](void* p, uint32_t) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &total, 3,
                    nullptr, i % 3 == 0 ? kJobKickDeferred : kJobKickImmediately);
                ScheduleJobDepends(second, Increment, &total, first);
                SyncFence(second);
                SyncFence(first);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(total.load(), 4 * 300 * 4);
}

TEST(JobRanges, ThreadsForEachFollowTheWorkAndTheWorkers)
{
    struct Case
    {
        uint32_t count, minimum, workers, threads;
    };
    const Case cases[] = {
        {0, 8, 3, 0},    // nothing to run
        {8, 8, 3, 1},    // worth one job: inline
        {9, 8, 3, 2},    // a second job's worth
        {1000, 8, 3, 4}, // at most one per worker and the caller
        {1000, 0, 3, 4}, // no minimum: every index is worth a job
        {1000, 8, 0, 1}, // no workers
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateThreadsForEach(c.count, c.minimum, c.workers), c.threads)
            << c.count << " indices, " << c.minimum << " per job, " << c.workers << " workers";
}

// Every index runs once; work worth one job runs on the calling thread without the queue; a
// larger set is shared: a helper that waits for the caller's first index before it claims
// (no timing) shows the caller did not wait for the helpers to start.
TEST_F(JobQueueTest, RunJobForEachRunsEveryIndexOnceAndSmallSetsInline)
{
    static std::atomic<int> hits[5000];
    static std::atomic<int> offCaller{0};
    static pthread_t caller;
    caller = pthread_self();
    for (uint32_t count : {0u, 1u, 7u, 8u, 5000u})
    {
        for (std::atomic<int>& h : hits)
            h = 0;
        offCaller = 0;
        RunJobForEach(
            [](void*, uint32_t index) {
                hits[index].fetch_add(1);
                if (!pthread_equal(pthread_self(), caller))
                    offCaller.fetch_add(1);
            },
            nullptr, count, 8);
        for (uint32_t i = 0; i < 5000; ++i)
            ASSERT_EQ(hits[i].load(), i < count ? 1 : 0) << count << " indices, index " << i;
        if (count <= 8)
        {
            EXPECT_EQ(offCaller.load(), 0) << "worth one job: inline on the caller";
        }
    }

    static std::atomic<bool> callerStarted{false};
    callerStarted = false;
    static std::atomic<int> total{0};
    total = 0;
    RunJobForEach(
        [](void*, uint32_t) {
            if (pthread_equal(pthread_self(), caller))
                callerStarted = true;
            else
                while (!callerStarted.load())
                    std::this_thread::yield();
            total.fetch_add(1);
        },
        nullptr, 64, 1);
    EXPECT_EQ(total.load(), 64);
    EXPECT_TRUE(callerStarted.load());
}

// With every worker held inside a job, the helpers of a shared set can never start: the caller
// runs every index itself and returns without waiting for them, over more sets than there are
// share records in flight (the later sets take the path that waits for their own helpers,
// which the caller then runs itself). Released, the workers run the stale helpers, which find
// nothing to claim.
TEST_F(JobQueueTest, RunJobForEachDoesNotWaitForHelpersThatCannotStart)
{
    static std::atomic<int> heldWorkers{0};
    static std::atomic<bool> release{false};
    heldWorkers = 0;
    release = false;
    JobFence holds[3];
    for (JobFence& hold : holds)
        ScheduleJob(hold, [](void*) {
            heldWorkers.fetch_add(1);
            while (!release.load())
                std::this_thread::yield();
        }, nullptr);
    while (heldWorkers.load() < 3)
        std::this_thread::yield();

    static std::atomic<int> hits[64];
    for (int set = 0; set < 200; ++set)
    {
        for (std::atomic<int>& h : hits)
            h = 0;
        RunJobForEach([](void*, uint32_t index) { hits[index].fetch_add(1); }, nullptr, 64, 1);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(hits[i].load(), 1) << "set " << set << ", index " << i;
    }
    release = true;
    for (JobFence& hold : holds)
        SyncFence(hold);

    // The stale helpers ran or are dropped at shutdown; new sets still share their work.
    static std::atomic<int> total{0};
    total = 0;
    RunJobForEach([](void*, uint32_t) { total.fetch_add(1); }, nullptr, 1000, 1);
    EXPECT_EQ(total.load(), 1000);
}

// One schedule call wakes one worker; each worker taking a job with more left wakes the next, so
// every worker still ends up running: jobs that wait for each other all start (the caller does
// not help here, it only watches). The same for kicked groups of one job each.
TEST_F(JobQueueTest, OneWakeUpPerSetStillStartsEveryWorker)
{
    static std::atomic<int> running{0};
    static void (*const meet)(void*, uint32_t) = [](void*, uint32_t) {
        running.fetch_add(1);
        while (running.load() < 3)
            std::this_thread::yield();
    };
    for (int round = 0; round < 20; ++round)
    {
        running = 0;
        JobFence fence;
        ScheduleJobForEach(fence, meet, nullptr, 3, nullptr);
        while (running.load() < 3)
            std::this_thread::yield();
        SyncFence(fence);
    }
    for (int round = 0; round < 20; ++round)
    {
        running = 0;
        JobFence fences[3];
        {
            JobBatchDispatcher batch;
            for (JobFence& f : fences)
                batch.ScheduleJobDepends(f, [](void*) { meet(nullptr, 0); }, nullptr, JobFence());
        }
        while (running.load() < 3)
            std::this_thread::yield();
        for (JobFence& f : fences)
            SyncFence(f);
    }
}

TEST(JobQueueNoQueue, WithoutAQueueJobsRunOnTheCallingThread)
{
    ASSERT_FALSE(JobQueueExists());
    std::atomic<int> counter{0};
    JobFence fence;
    ScheduleJob(fence, Increment, &counter);
    EXPECT_EQ(counter.load(), 1);
    EXPECT_TRUE(IsFenceDone(fence));
    EXPECT_EQ(CalculateJobCount(100, 1), 1u);
    EXPECT_FALSE(ExecuteOneJob());
}
} // namespace

namespace
{
TEST(JobQueueShutdown, QuitAtOnceDropsKickedWorkAndOldFencesReportDone)
{
    JobQueue* queue = new JobQueue(1, 0, -1, 0, "Test", "Test Worker");
    static std::atomic<bool> release{false};
    static std::atomic<bool> started{false};
    static std::atomic<int> ranDeferred{0};
    release = false;
    started = false;
    ranDeferred = 0;
    ScheduleJobOnQueue(
        *queue,
        [](void*) {
            started = true;
            while (!release.load())
                std::this_thread::yield();
        },
        nullptr, JobFence(), kJobKickImmediately);
    while (!started.load())
        std::this_thread::yield();
    JobFence deferred = ScheduleJobOnQueue(
        *queue, [](void*) { ranDeferred.fetch_add(1); }, nullptr, JobFence(), kJobKickDeferred);
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    // Shutdown joins the worker once its running job returns; the kicked group never runs.
    queue->Shutdown(JobQueue::kQuitImmediately);
    releaser.join();
    EXPECT_EQ(ranDeferred.load(), 0);
    EXPECT_TRUE(IsFenceDone(deferred));
    delete queue;
}
} // namespace

namespace
{
// A worker held in its bounded look counts as spinning; the other sleeps. One job is left to
// the spinner (no wake-up); a set of two outnumbers it, so the scheduling call wakes the
// sleeper, which runs a job while the spinner is still held (without the wake-up the set
// would wait for the spinner, or for a caller that helps).
TEST(JobQueueWake, JobsOutnumberingTheSpinningWorkersWakeASleepingOne)
{
    CreateJobQueue("Quarn Job System", "Worker Thread", 2);
    JobQueue* queue = GetJobQueue();
    if (queue->GetSpinNanoseconds() == 0)
    {
        DestroyJobQueue();
        GTEST_SKIP() << "no spinning on one processor";
    }
    while (queue->GetSleepingWorkerCount() < 2)
        std::this_thread::yield();

    static std::atomic<int> hookCalls{0};
    static std::atomic<bool> releaseHook{false};
    hookCalls = 0;
    releaseHook = false;
    queue->SetSpinStartHook(
        [](void*) {
            if (hookCalls.fetch_add(1) == 0)
                while (!releaseHook.load())
                    std::this_thread::yield();
        },
        nullptr);
    std::atomic<int> counter{0};
    JobFence wakeOne;
    ScheduleJob(wakeOne, Increment, &counter);
    while (hookCalls.load() < 1)
        std::this_thread::yield();
    while (queue->GetSleepingWorkerCount() != 1)
        std::this_thread::yield();

    JobFence single;
    ScheduleJob(single, Increment, &counter);
    EXPECT_EQ(queue->GetSleepingWorkerCount(), 1) << "one job, one spinner: no wake-up";

    static std::atomic<int> ranOfSet{0};
    ranOfSet = 0;
    JobFence set;
    ScheduleJobForEach(set, [](void*, uint32_t) { ranOfSet.fetch_add(1); }, nullptr, 2, nullptr);
    // Woken, the sleeper is either still awake or already ran a job (with the spinner held,
    // no job can run without the wake-up) and went back to sleep.
    const bool woken = queue->GetSleepingWorkerCount() == 0 || ranOfSet.load() > 0 || counter.load() > 1;
    EXPECT_TRUE(woken) << "the set outnumbers the spinner: the sleeper is woken";
    if (woken)
        while (ranOfSet.load() < 1 && counter.load() < 2)
            std::this_thread::yield();
    releaseHook = true;
    SyncFence(set);
    SyncFence(single);
    SyncFence(wakeOne);
    EXPECT_EQ(ranOfSet.load(), 2);
    EXPECT_EQ(counter.load(), 2);
    queue->SetSpinStartHook(nullptr, nullptr);
    DestroyJobQueue();
}

// On a process held to one processor a shared for-each runs on the caller alone: helpers could
// only take turns with it there.
TEST(JobQueueWake, RunJobForEachOnOneProcessorRunsInline)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved))
        {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    CreateJobQueue("Quarn Job System", "Worker Thread", 3);
    EXPECT_TRUE(GetJobQueue()->IsOnOneProcessor());
    static std::atomic<int> hits[1000];
    static std::atomic<int> offCaller{0};
    static pthread_t caller;
    caller = pthread_self();
    offCaller = 0;
    for (std::atomic<int>& h : hits)
        h = 0;
    RunJobForEach(
        [](void*, uint32_t index) {
            hits[index].fetch_add(1);
            if (!pthread_equal(pthread_self(), caller))
                offCaller.fetch_add(1);
        },
        nullptr, 1000, 1);
    DestroyJobQueue();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(hits[i].load(), 1) << i;
    EXPECT_EQ(offCaller.load(), 0);

    CreateJobQueue("Quarn Job System", "Worker Thread", 3);
    EXPECT_EQ(GetJobQueue()->IsOnOneProcessor(), GetSchedulableProcessorCount() <= 1);
    DestroyJobQueue();
}

// A job system made on a thread held to one processor of a larger process (as a benchmark's core
// limit or a client's affinity holds it) is one for one processor: no worker runs beside the
// caller, split work is one range, and a shared for-each stays on the caller. Made on the whole
// set again, the same calls split across the workers. Held by the job system's own processor
// count (one) on the whole set, it is one for one processor too.
TEST(JobQueueWake, JobSystemHeldToOneProcessorSplitsNothing)
{
    SetProcessorCountOverride(0);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    struct Seen
    {
        bool oneProcessor = false;
        uint32_t workers = 0;
        uint32_t parallel = 0;
        uint32_t jobCount = 0;
        uint32_t ranges = 0;
        JobRange first{};
        int offCaller = 0;
        int missed = 0;
    };
    auto look = [](Seen& seen) {
        CreateJobSystem();
        seen.oneProcessor = GetJobQueue()->IsOnOneProcessor();
        seen.workers = GetJobQueueThreadCount();
        seen.parallel = GetJobQueueParallelWorkerCount();
        seen.jobCount = CalculateJobCount(10000, 400);
        JobRange ranges[32];
        seen.ranges = SplitIntoJobRanges(ranges, 10000, 400);
        seen.first = ranges[0];
        static std::atomic<int> hits[256];
        static std::atomic<int> offCaller;
        static pthread_t caller;
        caller = pthread_self();
        offCaller = 0;
        for (std::atomic<int>& h : hits)
            h = 0;
        RunJobForEach(
            [](void*, uint32_t index) {
                hits[index].fetch_add(1);
                if (!pthread_equal(pthread_self(), caller))
                    offCaller.fetch_add(1);
            },
            nullptr, 256, 1);
        seen.offCaller = offCaller.load();
        for (std::atomic<int>& h : hits)
            seen.missed += h.load() != 1 ? 1 : 0;
        DestroyJobSystem();
    };

    Seen held;
    std::thread limited([&all, &held, &look] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all))
            {
                CPU_SET(cpu, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof(one), &one) == 0)
            look(held);
    });
    limited.join();
    EXPECT_TRUE(held.oneProcessor);
    EXPECT_EQ(held.workers, 1u) << "the queue keeps its one worker for scheduled jobs";
    EXPECT_EQ(held.parallel, 0u);
    EXPECT_EQ(held.jobCount, 1u);
    ASSERT_EQ(held.ranges, 1u);
    EXPECT_EQ(held.first.startIndex, 0u);
    EXPECT_EQ(held.first.indexCount, 10000u);
    EXPECT_EQ(held.offCaller, 0);
    EXPECT_EQ(held.missed, 0);

    // Held to one processor by the job system's own limit on the whole set: the same.
    SetProcessorCountOverride(1);
    Seen limitedByCount;
    look(limitedByCount);
    SetProcessorCountOverride(0);
    EXPECT_TRUE(limitedByCount.oneProcessor);
    EXPECT_EQ(limitedByCount.workers, 1u);
    EXPECT_EQ(limitedByCount.parallel, 0u);
    EXPECT_EQ(limitedByCount.jobCount, 1u);
    EXPECT_EQ(limitedByCount.ranges, 1u);
    EXPECT_EQ(limitedByCount.offCaller, 0);
    EXPECT_EQ(limitedByCount.missed, 0);

    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "needs two processors for the whole set to split";
    Seen whole;
    look(whole);
    EXPECT_FALSE(whole.oneProcessor);
    EXPECT_EQ(whole.parallel, whole.workers);
    EXPECT_GT(whole.jobCount, 1u);
    EXPECT_EQ(whole.ranges, whole.jobCount);
    EXPECT_EQ(whole.missed, 0);
}
} // namespace
