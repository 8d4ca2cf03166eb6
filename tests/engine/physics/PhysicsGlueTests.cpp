#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/physics/PhysicsGlue.h"
#include "tests/engine/physics/PhysicsTestSupport.h"

namespace physicsgluetests
{
namespace s = physicstestsupport;

TEST(PhysicsGlue, WarningsAreDroppedAndDebugInfoLogsTwice)
{
    s::ClearLogged();
    ErrorStream& errors = GetPhysicsErrorStream();
    errors.reportError(physx::PxErrorCode::eDEBUG_WARNING, "warn", "kit.cpp", 10);
    errors.reportError(physx::PxErrorCode::ePERF_WARNING, "slow", "kit.cpp", 11);
    EXPECT_TRUE(s::Logged().empty());
    errors.reportError(physx::PxErrorCode::eDEBUG_INFO, "hello", "kit.cpp", 12);
    ASSERT_EQ(s::Logged().size(), 2u);
    EXPECT_EQ(s::Logged()[0].text, "[Physics.PhysX] hello");
    EXPECT_EQ(s::Logged()[0].mode, kLogModeLog);
    EXPECT_EQ(s::Logged()[1].text, "[Physics.PhysX] hello");
    EXPECT_EQ(s::Logged()[1].mode, kLogModeError);
    errors.reportError(physx::PxErrorCode::eINVALID_PARAMETER, "bad", "kit.cpp", 13);
    ASSERT_EQ(s::Logged().size(), 3u);
    EXPECT_EQ(s::Logged()[2].mode, kLogModeError);
}

TEST(PhysicsGlue, LongMessagesAreCutAt10239Characters)
{
    s::ClearLogged();
    const std::string longText(20000, 'x');
    GetPhysicsErrorStream().reportError(physx::PxErrorCode::eINTERNAL_ERROR, longText.c_str(), "kit.cpp", 1);
    ASSERT_EQ(s::Logged().size(), 1u);
    EXPECT_EQ(s::Logged()[0].text.size(), 10239u);
    EXPECT_EQ(s::Logged()[0].text.compare(0, 16, "[Physics.PhysX] "), 0);
}

TEST(PhysicsGlue, AllocatorIsAlignedAndDispatcherRunsTasksOnWorkers)
{
    void* block = GetNovodexAllocator().allocate(100, "type", "file", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    GetNovodexAllocator().deallocate(block);
    EXPECT_GE(GetPhysxJobDispatcher()->getWorkerCount(), 1u);

    // A task with the completion task as continuation: the waiter sees it done.
    struct Counting : physx::PxLightCpuTask
    {
        std::atomic<int> runs{0};
        void run() override { ++runs; }
        const char* getName() const override { return "Counting"; }
    };
    static Counting task;
    // Static (workers may touch it after the waiter returns): a repeated run starts it at 0.
    task.runs = 0;
    // The module's completion task: it lives for the whole run, as workers may still return
    // from it after the waiter saw it done.
    CompletionTask& completion = GetPhysicsCompletionTask();
    static physx::PxTaskManager manager(GetPhysxJobDispatcher());
    completion.prepare(nullptr);
    completion.setTaskManager(&manager);
    task.setContinuation(manager, &completion);
    completion.removeReference();
    task.removeReference();
    completion.wait();
    EXPECT_EQ(task.runs.load(), 1);
    EXPECT_TRUE(completion.IsDone());
    EXPECT_STREQ(completion.getName(), "Completion Task");
    EXPECT_FALSE(IsVisualDebuggerConnected());
}
TEST(PhysicsGlue, AStopWaitsUntilEveryKitTaskHandedOutHasReturned)
{
    // A completion task wakes its waiter inside run(), before the job that ran it releases it:
    // a module that frees its completion task (the cloth module's is its own) must wait for the
    // kit jobs first. This one's release holds its job until the waiter has woken.
    struct SlowRelease : CompletionTask
    {
        std::thread::id waiter = std::this_thread::get_id();
        std::atomic<bool> woke{false}, released{false};
        void release() override
        {
            if (std::this_thread::get_id() != waiter) // a job thread's: run on the waiter it would never end
                while (!woke.load(std::memory_order_acquire))
                    std::this_thread::yield();
            released.store(true, std::memory_order_release);
        }
    };
    struct Step : physx::PxLightCpuTask
    {
        void run() override {}
        const char* getName() const override { return "Step"; }
    };
    static physx::PxTaskManager manager(GetPhysxJobDispatcher());
    for (int round = 0; round < 4; ++round)
    {
        SlowRelease* completion = new SlowRelease();
        Step step;
        completion->prepare(nullptr);
        completion->setTaskManager(&manager);
        step.setContinuation(manager, completion);
        completion->removeReference();
        step.removeReference();
        completion->wait();
        completion->woke.store(true, std::memory_order_release);
        WaitForKitJobs();
        EXPECT_EQ(GetKitJobsInFlight(), 0) << "round " << round;
        EXPECT_TRUE(completion->released.load()) << "round " << round << ": the job returned before the stop went on";
        delete completion;
    }
}
} // namespace physicsgluetests
