#pragma once
// Engine threads. Every engine thread other than the main thread is a Thread: it runs the
// per-thread memory set-up and clean-up around its entry function and carries a name, a
// priority and the size of its own temporary-memory block.
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include "engine/core/threads/PlatformThread.h"

enum ThreadPriority : int32_t
{
    kLowPriority = 0,
    kBelowNormalPriority = 1,
    kNormalPriority = 2,
    // 3 is not used and behaves like kLowPriority.
    kHighPriority = 4,
};

class Thread
{
public:
    typedef pthread_t ThreadID;
    typedef void* (*EntryFunction)(void* userData);

    // Set by a static initialiser on the thread that runs static initialisation, and again
    // by the engine runtime's initialisation from the calling thread.
    static ThreadID mainThreadId;

    Thread();
    // Releases nothing: the owner joins the thread first.
    ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // stackSize 0 = the platform default; processor is an affinity mask or -1 for any.
    void Run(EntryFunction entry, void* userData, uint32_t stackSize = 0, int32_t processor = -1);
    void SignalQuit();
    void WaitForExit(bool signalQuit = true);
    void SetPriority(ThreadPriority priority);
    ThreadPriority GetPriority() const { return m_Priority; }

    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    bool IsQuitSignaled() const { return m_QuitRequested.load(std::memory_order_acquire); }

    // Not copied: the text must outlive the thread.
    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }
    void SetTempAllocatorSize(uint64_t size) { m_TempAllocatorSize = size; }
    uint64_t GetTempAllocatorSize() const { return m_TempAllocatorSize; }

    PlatformThread& GetPlatformThread() { return m_Thread; }

    // Sleeps with microsecond resolution; a negative duration returns at once.
    static void Sleep(double seconds);
    // The (seconds, nanoseconds) interval Sleep hands to nanosleep.
    static void ComputeSleepInterval(double seconds, int32_t& wholeSeconds, int32_t& nanoseconds);
    static inline void YieldProcessor()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        __asm__ __volatile__("yield");
#endif
    }

    static ThreadID GetCurrentThreadID() { return pthread_self(); }
    static bool EqualsCurrentThreadID(ThreadID id) { return pthread_equal(id, pthread_self()) != 0; }
    static bool CurrentThreadIsMainThread() { return EqualsCurrentThreadID(mainThreadId); }

    static void* RunThreadWrapper(void* thread);

private:
    friend class PlatformThread;

    PlatformThread m_Thread;
    void* m_UserData;
    EntryFunction m_EntryPoint;
    std::atomic<bool> m_Running;
    std::atomic<bool> m_QuitRequested;
    ThreadPriority m_Priority;
    uint64_t m_TempAllocatorSize;
    const char* m_Name;
};

inline bool CurrentThreadIsMainThread()
{
    return Thread::CurrentThreadIsMainThread();
}
