#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/loading/IntegrationQueue.h"
#include "engine/files/loading/PreloadManager.h"
#include "engine/object/Object.h"
#include "engine/player/PlayerLoop.h"
#include "tests/engine/files/loading/PreloadTestSupport.h"

namespace
{
// A clock the tests move by hand (nanoseconds).
std::atomic<uint64_t> gFakeNow{0};
uint64_t FakeClock()
{
    return gFakeNow.load();
}

// Order in which operations were performed on the thread and completed on the main thread.
struct Journal
{
    std::mutex mutex;
    std::vector<int> performed;
    std::vector<int> completed;
    void Performed(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        performed.push_back(id);
    }
    std::vector<int> GetPerformed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return performed;
    }
};

class TestOperation : public PreloadManagerOperation
{
public:
    TestOperation(MemLabelId label, Journal& journal, int id, int32_t priority)
        : PreloadManagerOperation(label), m_Journal(journal), m_ID(id)
    {
        SetPriority(priority);
    }
    ~TestOperation() override { ++destroyed; }

    void RunOnLoadingThread() override
    {
        char name[32] = {0};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        threadName = name;
        m_Journal.Performed(m_ID);
    }
    void RecordTimings(float performMs, float completeMs, float integrateMs, float totalMs) override
    {
        timings = {performMs, completeMs, integrateMs, totalMs};
    }
    bool IntegrateSlice(int budgetMs) override
    {
        if (firstBudget < 0)
            firstBudget = budgetMs;
        gFakeNow += advancePerSlice;
        managerPriorityInSlice = GetPreloadManager().GetPriority();
        return true;
    }
    void CompleteOnMainThread() override { m_Journal.completed.push_back(m_ID); }
    bool GetAllowSceneActivation() override { return allow.load(); }
    bool NeedsImmediateCompletion() override { return immediate.load(); }
    bool ReleasesLoadingThread() override { return releases; }

    std::string threadName;
    std::vector<float> timings;
    uint64_t advancePerSlice = 0;
    std::atomic<bool> allow{true};
    std::atomic<bool> immediate{false};
    bool releases = true;
    int firstBudget = -1;
    int32_t managerPriorityInSlice = -100;
    static inline std::atomic<int> destroyed{0};

private:
    Journal& m_Journal;
    int m_ID;
};

class PreloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A death test's child sets up the process-wide allocators: there, as in the engine, before
        // any thread starts (the read thread below reads them as it starts).
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            GetMemoryManager().InitializeMainThread();
        preloadtest::EnsureStarted();
        TestOperation::destroyed = 0;
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        for (TestOperation* o : m_Ops)
            o->Release();
    }
    TestOperation* Make(int id, int32_t priority = 0)
    {
        TestOperation* o = QUARN_NEW(TestOperation, kMemFile)(kMemFile, m_Journal, id, priority);
        m_Ops.push_back(o);
        return o;
    }
    // Steps the main thread until `done` holds (a few seconds at most).
    template <typename F>
    bool StepUntil(F done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
        {
            GetPreloadManager().RunMainThreadStep();
            Thread::Sleep(0.001);
        }
        return done();
    }
    Journal m_Journal;
    std::vector<TestOperation*> m_Ops;
};

TEST_F(PreloadManagerTest, HighestPriorityFirstAndQueueOrderAmongEquals)
{
    PreloadManager& manager = GetPreloadManager();
    // All are queued before the thread starts (the first main-thread step starts it).
    manager.Enqueue(Make(1, 0));
    manager.Enqueue(Make(2, 0));
    manager.Enqueue(Make(3, 2));
    manager.Enqueue(Make(4, 0));
    manager.Enqueue(Make(5, 2));
    EXPECT_FALSE(manager.IsThreadRunning());
    manager.WaitForAll();
    EXPECT_EQ(m_Journal.GetPerformed(), (std::vector<int>{3, 5, 1, 2, 4}));
    // Completed in the order the thread took them.
    EXPECT_EQ(m_Journal.completed, (std::vector<int>{3, 5, 1, 2, 4}));
    for (TestOperation* o : m_Ops)
    {
        EXPECT_EQ(o->threadName, "QuarnPreload");
        ASSERT_EQ(o->timings.size(), 4u);
        for (float t : o->timings)
            EXPECT_GE(t, 0.0f);
        EXPECT_GE(o->timings[3], o->timings[0]);
        EXPECT_TRUE(o->IsDone());
        EXPECT_EQ(o->GetRefCount(), 1); // the queue gave its reference back
    }
}

TEST_F(PreloadManagerTest, OperationWithoutSceneActivationHoldsTheOnesBehindIt)
{
    PreloadManager& manager = GetPreloadManager();
    TestOperation* held = Make(1);
    TestOperation* behind = Make(2);
    held->allow = false;
    manager.Enqueue(held);
    manager.Enqueue(behind);
    ASSERT_TRUE(StepUntil([&] { return behind->GetState() == 1; }));
    for (int i = 0; i < 5; ++i)
        manager.RunMainThreadStep();
    EXPECT_FALSE(held->IsDone());
    EXPECT_FALSE(behind->IsDone());
    EXPECT_EQ(manager.PeekIntegrationHead(), held);
    held->allow = true;
    ASSERT_TRUE(StepUntil([&] { return behind->IsDone(); }));
    EXPECT_EQ(m_Journal.completed, (std::vector<int>{1, 2}));
}

TEST_F(PreloadManagerTest, BlockingWaitCompletesAnOperationThatHoldsActivation)
{
    PreloadManager& manager = GetPreloadManager();
    TestOperation* held = Make(1);
    held->allow = false;
    manager.Enqueue(held);
    manager.WaitForAll();
    EXPECT_TRUE(held->IsDone());
}

TEST_F(PreloadManagerTest, BudgetFollowsTheBackgroundLoadingPriority)
{
    const struct
    {
        int32_t priority;
        int budget;
    } cases[] = {{0, 2}, {1, 4}, {2, 10}, {3, 4}, {4, 50}, {7, 4}, {-1, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(PreloadManager::BudgetForPriority(c.priority), c.budget) << c.priority;

    PreloadManager& manager = GetPreloadManager();
    for (const auto& c : {cases[0], cases[2], cases[6]})
    {
        manager.SetPriority(c.priority);
        TestOperation* o = Make(c.priority);
        manager.Enqueue(o);
        ASSERT_TRUE(StepUntil([&] { return o->IsDone(); }));
        EXPECT_EQ(o->firstBudget, c.budget) << c.priority;
    }
}

TEST_F(PreloadManagerTest, StepIntegratesFurtherOperationsWhileBudgetRemains)
{
    PreloadManager& manager = GetPreloadManager();
    std::vector<TestOperation*> ops;
    for (int i = 0; i < 6; ++i)
    {
        ops.push_back(Make(i));
        ops.back()->advancePerSlice = 3000000; // each slice takes 3 ms
        manager.Enqueue(ops.back());
    }
    // The first one holds the rest until every operation has been performed.
    ops[0]->allow = false;
    ASSERT_TRUE(StepUntil([&] { return ops[5]->GetState() == 1; }));
    auto doneCount = [&] {
        int n = 0;
        for (TestOperation* o : ops)
            n += o->IsDone() ? 1 : 0;
        return n;
    };
    ASSERT_EQ(doneCount(), 0);
    ops[0]->allow = true;
    SetPreloadManagerClock(&FakeClock);
    // Priority 0: 2 ms; one slice of 3 ms uses it up.
    manager.SetPriority(0);
    manager.RunMainThreadStep();
    EXPECT_EQ(doneCount(), 1);
    // Priority 2: 10 ms; slices end at 3, 6, 9 and 12 ms: four operations.
    manager.SetPriority(2);
    manager.RunMainThreadStep();
    EXPECT_EQ(doneCount(), 5);
    SetPreloadManagerClock(nullptr);
    manager.WaitForAll();
    EXPECT_EQ(doneCount(), 6);
}

TEST_F(PreloadManagerTest, ImmediateCompletionTurnsTheStepIntoAWaitAtHighPriority)
{
    PreloadManager& manager = GetPreloadManager();
    manager.SetPriority(1);
    TestOperation* first = Make(1);
    TestOperation* urgent = Make(2);
    urgent->immediate = true;
    manager.Enqueue(first);
    manager.Enqueue(urgent);
    manager.RunMainThreadStep();
    EXPECT_TRUE(first->IsDone());
    EXPECT_TRUE(urgent->IsDone());
    EXPECT_EQ(urgent->managerPriorityInSlice, 4);
    EXPECT_EQ(manager.GetPriority(), 1);
    EXPECT_FALSE(manager.HasPendingWork());
}

TEST_F(PreloadManagerTest, OperationThatKeepsTheThreadParksItUntilCompleted)
{
    PreloadManager& manager = GetPreloadManager();
    TestOperation* parking = Make(1);
    TestOperation* next = Make(2);
    parking->releases = false;
    parking->allow = false;
    manager.Enqueue(parking);
    manager.Enqueue(next);
    ASSERT_TRUE(StepUntil([&] { return parking->GetState() == 1; }));
    Thread::Sleep(0.02);
    // The thread waits for the main thread to complete the first one.
    EXPECT_EQ(m_Journal.GetPerformed(), (std::vector<int>{1}));
    parking->allow = true;
    ASSERT_TRUE(StepUntil([&] { return next->IsDone(); }));
    EXPECT_EQ(m_Journal.GetPerformed(), (std::vector<int>{1, 2}));
}

struct HookCounts
{
    int resumed = 0;
    int cleaned = 0;
};
void CountResume(ManagedBehaviour*, void* coroutine)
{
    ++static_cast<HookCounts*>(coroutine)->resumed;
}
void CountCleanup(void* coroutine)
{
    ++static_cast<HookCounts*>(coroutine)->cleaned;
}

TEST_F(PreloadManagerTest, CompletionResumesALiveBehaviourOnlyAndAlwaysCleansUp)
{
    PreloadManager& manager = GetPreloadManager();
    Object* behaviour = Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(behaviour, nullptr);
    Object* gone = Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault);
    HookCounts live, destroyed;
    TestOperation* a = Make(1);
    TestOperation* b = Make(2);
    a->SetCompletionHook(&CountResume, behaviour, &live, &CountCleanup);
    b->SetCompletionHook(&CountResume, gone, &destroyed, &CountCleanup);
    DestroyObjectFromInstanceID(gone->GetInstanceID());
    manager.Enqueue(a);
    manager.Enqueue(b);
    manager.WaitForAll();
    EXPECT_EQ(live.resumed, 1);
    EXPECT_EQ(live.cleaned, 1);
    EXPECT_EQ(destroyed.resumed, 0);
    EXPECT_EQ(destroyed.cleaned, 1);
    DestroyObjectFromInstanceID(behaviour->GetInstanceID());
}

TEST_F(PreloadManagerTest, StopCancelsWaitingOperationsOnceEach)
{
    PreloadManager& manager = GetPreloadManager();
    HookCounts counts[3];
    for (int i = 0; i < 3; ++i)
    {
        TestOperation* o = Make(i);
        o->SetCompletionHook(&CountResume, nullptr, &counts[i], &CountCleanup);
        manager.Enqueue(o);
    }
    // The thread never ran: every operation is dropped, its coroutine cleaned up, not resumed.
    manager.Stop();
    for (const HookCounts& c : counts)
    {
        EXPECT_EQ(c.resumed, 0);
        EXPECT_EQ(c.cleaned, 1);
    }
    for (TestOperation* o : m_Ops)
    {
        EXPECT_FALSE(o->IsDone());
        EXPECT_EQ(o->GetRefCount(), 1);
    }
    EXPECT_FALSE(manager.HasPendingWork());
    // A stopped manager starts its thread again for new work.
    TestOperation* later = Make(9);
    manager.Enqueue(later);
    ASSERT_TRUE(StepUntil([&] { return later->IsDone(); }));
}

struct PreloadEnqueueJob
{
    PreloadManagerOperation* operation;
};

void* PreloadEnqueueFromThread(void* data)
{
    GetPreloadManager().Enqueue(static_cast<PreloadEnqueueJob*>(data)->operation);
    return nullptr;
}

// Runs in a child process: it sets up the process-wide allocators, which the other tests of
// this program leave alone. After a stop the queue must still take its memory from the file
// allocator: work queued from an engine thread that has ended since must not sit in that
// thread's temporary block.
TEST_F(PreloadManagerTest, QueueAfterStopOutlivesTheThreadThatFilledIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [this]
    {
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        PreloadManager& manager = GetPreloadManager();
        manager.Enqueue(Make(1));
        manager.Stop();
        TestOperation* later = Make(2);
        PreloadEnqueueJob job{later};
        Thread producer;
        producer.SetTempAllocatorSize(128 * 1024);
        producer.Run(&PreloadEnqueueFromThread, &job);
        producer.WaitForExit();
        const uint32_t before = memory.GetUnclaimedFreeCount();
        const bool done = StepUntil([&] { return later->IsDone(); });
        DestroyPreloadManager();
        const bool claimed = memory.GetUnclaimedFreeCount() == before;
        std::fprintf(stderr, "done %d claimed %d\n", int(done), int(claimed));
        std::_Exit(done && claimed ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "done 1 claimed 1");
}

TEST_F(PreloadManagerTest, StopFinishesOperationsTheThreadIsWorkingOn)
{
    PreloadManager& manager = GetPreloadManager();
    TestOperation* held = Make(1);
    held->allow = false;
    manager.Enqueue(held);
    ASSERT_TRUE(StepUntil([&] { return held->GetState() == 1; }));
    manager.Stop();
    EXPECT_TRUE(held->IsDone());
    EXPECT_FALSE(manager.IsThreadRunning());
}

// Counts the manager's texture-upload steps: one per integration step of the main thread.
std::atomic<int> gUploadSteps{0};
void CountUploadStep()
{
    ++gUploadSteps;
}

// Ends its loading step only after the main thread has taken a step and found the operation
// unfinished (so it is waiting by then), and stamps the end of that step and the completion.
class StampedOperation : public PreloadManagerOperation
{
public:
    explicit StampedOperation(MemLabelId label) : PreloadManagerOperation(label) {}
    void RunOnLoadingThread() override
    {
        while (gUploadSteps.load() == 0)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        performedAt = std::chrono::steady_clock::now();
    }
    void CompleteOnMainThread() override { completedAt = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point performedAt;
    std::chrono::steady_clock::time_point completedAt;
};

TEST_F(PreloadManagerTest, BlockingWaitWakesOnTheLoadingThreadsSignal)
{
    PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    const PreloadManagerHooks saved = hooks;
    hooks.advanceTextureUploads = &CountUploadStep;
    std::vector<double> latenciesMs;
    for (int i = 0; i < 9; ++i)
    {
        gUploadSteps = 0;
        StampedOperation* o = QUARN_NEW(StampedOperation, kMemFile)(kMemFile);
        GetPreloadManager().Enqueue(o);
        GetPreloadManager().WaitForAll();
        EXPECT_TRUE(o->IsDone());
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(o->completedAt - o->performedAt).count());
        o->Release();
    }
    hooks = saved;
    std::sort(latenciesMs.begin(), latenciesMs.end());
    // A wait that slept its 11 ms between looks would finish each load about 9 ms after the
    // loading thread did; woken by the thread, the completion follows at once.
    EXPECT_LT(latenciesMs[latenciesMs.size() / 2], 5.0);
}

TEST_F(PreloadManagerTest, PlayerLoopSlotRunsTheStep)
{
    InstallPreloadManagerPlayerLoopSlot();
    ASSERT_NE(PlayerLoopCallbacks[kUpdatePreloading], nullptr);
    TestOperation* o = Make(1);
    GetPreloadManager().Enqueue(o);
    for (int i = 0; i < 2000 && !o->IsDone(); ++i)
    {
        CallPlayerLoopSlot(kUpdatePreloading);
        Thread::Sleep(0.001);
    }
    EXPECT_TRUE(o->IsDone());
    RemovePreloadManagerPlayerLoopSlot();
    EXPECT_EQ(PlayerLoopCallbacks[kUpdatePreloading], nullptr);
}

TEST(IntegrationQueueTest, OneProducerOneConsumerAcrossBlocks)
{
    // Small blocks, so that the consumer frees blocks while the producer fills new ones.
    IntegrationQueue<int32_t> queue(kMemFile, 64);
    const int32_t count = 20000;
    std::thread producer([&] {
        for (int32_t i = 1; i <= count; ++i)
            queue.Push(i);
    });
    int32_t expected = 1;
    while (expected <= count)
    {
        if (int32_t* item = queue.Peek())
        {
            ASSERT_EQ(*item, expected);
            queue.Pop();
            ++expected;
        }
    }
    producer.join();
    EXPECT_TRUE(queue.Empty());
    queue.Clear();
    queue.Push(7);
    ASSERT_NE(queue.Peek(), nullptr);
    EXPECT_EQ(*queue.Peek(), 7);
}
} // namespace
