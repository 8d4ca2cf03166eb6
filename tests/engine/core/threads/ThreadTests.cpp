#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thread_tests_ns {

namespace
{
// Collects log messages through the log callbacks and keeps the console quiet.
class LogCapture
{
public:
    LogCapture()
    {
        EngineCallbacks::Get()[kLogEntryCallbacks].RegisterWithUserData(&OnLog, this);
        SetConsoleHook(&Swallow);
    }
    ~LogCapture()
    {
        SetConsoleHook(nullptr);
        EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&OnLog, this);
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Messages;
    }

private:
    static bool Swallow(int, const char*, va_list) { return false; }
    static void OnLog(void* self, const LogEntry& entry, LogType, bool)
    {
        LogCapture* capture = static_cast<LogCapture*>(self);
        std::lock_guard<std::mutex> guard(capture->m_Lock);
        capture->m_Messages.emplace_back(entry.message.c_str(), entry.message.size());
    }
    std::mutex m_Lock;
    std::vector<std::string> m_Messages;
};

struct Worker
{
    Thread thread;
    Semaphore wake;
    std::atomic<int> loops{0};

    static void* Loop(void* data)
    {
        Worker* self = static_cast<Worker*>(data);
        while (!self->thread.IsQuitSignaled())
        {
            self->loops.fetch_add(1);
            self->wake.WaitForSignal();
        }
        return data;
    }
};
} // namespace

TEST(Thread, RunsUntilQuitIsSignalledAndCanRunAgainAfterTheJoin)
{
    Worker worker;
    EXPECT_FALSE(worker.thread.IsRunning());
    EXPECT_EQ(worker.thread.GetPriority(), kNormalPriority);
    EXPECT_EQ(worker.thread.GetTempAllocatorSize(), 0x10000u);

    for (int round = 0; round < 2; ++round)
    {
        worker.thread.Run(&Worker::Loop, &worker);
        EXPECT_TRUE(worker.thread.IsRunning());
        EXPECT_FALSE(worker.thread.IsQuitSignaled());
        while (worker.loops.load() == 0)
            Thread::Sleep(0.001);
        // The owner signals quit, then wakes the loop so that it sees the flag.
        worker.thread.SignalQuit();
        worker.wake.Signal();
        worker.thread.WaitForExit(false);
        EXPECT_FALSE(worker.thread.IsRunning());
        EXPECT_TRUE(worker.thread.IsQuitSignaled());
        EXPECT_EQ(worker.thread.GetPlatformThread().GetHandle(), pthread_t(0));
        worker.loops = 0;
    }
}

TEST(Thread, RunningClearsWhenTheEntryReturnsAndJoinOfNothingIsHarmless)
{
    Thread thread;
    thread.WaitForExit(); // never started: nothing to join
    std::atomic<bool> ran{false};
    thread.Run([](void* flag) -> void* {
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return nullptr;
    }, &ran, 256 * 1024);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread.IsRunning() && std::chrono::steady_clock::now() < deadline)
        Thread::Sleep(0.001);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(ran.load());
    thread.WaitForExit();
}

TEST(Thread, NamesTheThreadTruncatingToWhatLinuxAccepts)
{
    struct Case
    {
        const char* name;
        const char* expected;
    } cases[] = {{"Worker Thread", "Worker Thread"}, {"Loading.AsyncRead-Thread", "Loading.AsyncRe"}};
    for (const Case& c : cases)
    {
        Thread thread;
        thread.SetName(c.name);
        char seen[32] = "";
        thread.Run([](void* out) -> void* {
            pthread_getname_np(pthread_self(), static_cast<char*>(out), 32);
            return nullptr;
        }, seen);
        thread.WaitForExit();
        EXPECT_STREQ(seen, c.expected);
    }
}

TEST(Thread, JoiningItselfLogsBothMessagesAndReturns)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's pthread_join interceptor aborts on a self-join";
#endif
    LogCapture capture;
    struct SelfJoin
    {
        Thread thread;
        pthread_t handle;
        pthread_t handleAfterJoin;
        Semaphore done;
        static void* Body(void* data)
        {
            SelfJoin* self = static_cast<SelfJoin*>(data);
            self->handle = pthread_self();
            self->thread.WaitForExit(false);
            self->handleAfterJoin = self->thread.GetPlatformThread().GetHandle();
            self->done.Signal();
            return nullptr;
        }
    } selfJoin;
    selfJoin.thread.SetName("Joiner");
    selfJoin.thread.Run(&SelfJoin::Body, &selfJoin);
    selfJoin.done.WaitForSignal();
    // The self-join cleared the Thread's handle without hanging; join the raw one here.
    EXPECT_EQ(selfJoin.handleAfterJoin, pthread_t(0));
    pthread_join(selfJoin.handle, nullptr);

    char joinError[64];
    std::snprintf(joinError, sizeof(joinError), "Error joining threads: %d", EDEADLK);
    std::vector<std::string> messages = capture.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "***Thread 'Joiner' tried to join itself!***");
    EXPECT_EQ(messages[1], joinError);
}

TEST(Thread, SetPriorityOnAnIdleThreadOnlyStoresIt)
{
    Thread thread;
    thread.SetPriority(kHighPriority);
    EXPECT_EQ(thread.GetPriority(), kHighPriority);
    EXPECT_EQ(thread.GetPlatformThread().GetHandle(), pthread_t(0));
    // Applied at start; on Linux's default policy min == max, so the thread still runs.
    std::atomic<bool> ran{false};
    thread.Run([](void* flag) -> void* {
        static_cast<std::atomic<bool>*>(flag)->store(true);
        return nullptr;
    }, &ran);
    thread.WaitForExit();
    EXPECT_TRUE(ran.load());
}

TEST(PlatformThread, PriorityMapping)
{
    struct Case
    {
        int32_t priority, min, max, defaultPriority, expected;
    } cases[] = {
        {kBelowNormalPriority, 15, 47, 31, 23}, {3, 15, 47, 31, 15},           {kLowPriority, 15, 47, 31, 15},
        {kNormalPriority, 15, 47, 31, 31},      {kHighPriority, 15, 47, 31, 47}, {kBelowNormalPriority, 0, 10, 5, 2},
        {kBelowNormalPriority, -10, 10, -3, -7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformThread::ComputeTargetPriority(c.priority, c.min, c.max, c.defaultPriority), c.expected)
            << "priority " << c.priority;
}

TEST(Thread, SleepIntervals)
{
    struct Case
    {
        double seconds;
        int32_t whole, nanos;
    } cases[] = {{0.0, 0, 0}, {1.5, 1, 500000000}, {2.0000004, 2, 0}, {0.25, 0, 250000000}, {-0.5, -1, 500000000}};
    for (const Case& c : cases)
    {
        int32_t whole = 99, nanos = 99;
        Thread::ComputeSleepInterval(c.seconds, whole, nanos);
        EXPECT_EQ(whole, c.whole) << c.seconds;
        EXPECT_EQ(nanos, c.nanos) << c.seconds;
    }
    auto start = std::chrono::steady_clock::now();
    Thread::Sleep(-3.0);
    Thread::Sleep(0.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    start = std::chrono::steady_clock::now();
    Thread::Sleep(0.02);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

TEST(Thread, MainThreadIsTheStaticInitialisingThread)
{
    EXPECT_TRUE(CurrentThreadIsMainThread());
    Thread thread;
    bool onMain = true;
    thread.Run([](void* out) -> void* {
        *static_cast<bool*>(out) = CurrentThreadIsMainThread();
        return nullptr;
    }, &onMain);
    thread.WaitForExit();
    EXPECT_FALSE(onMain);
}

namespace
{
struct TempMemoryProbe
{
    bool assigned = false;
    bool servedByOwnBlock = false;
};

void* ProbeTempMemory(void* data)
{
    TempMemoryProbe* probe = static_cast<TempMemoryProbe*>(data);
    BaseAllocator* temp = GetMemoryManager().GetAllocator(kMemTempAlloc);
    probe->assigned = temp->IsAssigned();
    void* block = QUARN_MALLOC(kMemTempAlloc, 64);
    probe->servedByOwnBlock = temp->Contains(block);
    QUARN_FREE(kMemTempAlloc, block);
    return nullptr;
}
} // namespace

// Runs in a child process: it sets up the process-wide allocators, which the other tests of
// this program leave alone.
TEST(ThreadDeathTest, EntryRunsWithItsOwnTemporaryMemoryBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GetMemoryManager().InitializeMainThread();
            Thread thread;
            thread.SetTempAllocatorSize(128 * 1024);
            TempMemoryProbe engineThread;
            thread.Run(&ProbeTempMemory, &engineThread);
            thread.WaitForExit();
            // A thread the engine did not start has no block of its own.
            TempMemoryProbe foreignThread;
            std::thread other([&] { ProbeTempMemory(&foreignThread); });
            other.join();
            bool ok = engineThread.assigned && engineThread.servedByOwnBlock && !foreignThread.assigned &&
                      !foreignThread.servedByOwnBlock;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace thread_tests_ns
