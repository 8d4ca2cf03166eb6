#include "engine/core/threads/Thread.h"
#include "engine/core/memory/MemoryManager.h"
#include <ctime>

Thread::ThreadID Thread::mainThreadId = pthread_self();

Thread::Thread()
    : m_UserData(nullptr)
    , m_EntryPoint(nullptr)
    , m_Running(false)
    , m_QuitRequested(false)
    , m_Priority(kNormalPriority)
    , m_TempAllocatorSize(0x10000)
    , m_Name(nullptr)
{
}

void Thread::Run(EntryFunction entry, void* userData, uint32_t stackSize, int32_t processor)
{
    m_QuitRequested.store(false, std::memory_order_seq_cst);
    m_EntryPoint = entry;
    m_UserData = userData;
    m_Running.store(true, std::memory_order_seq_cst);
    m_Thread.Create(this, stackSize, processor);
}

void Thread::SignalQuit()
{
    // seq_cst store: the flag is followed by a full barrier.
    m_QuitRequested.store(true, std::memory_order_seq_cst);
}

void Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    m_Thread.Join(this);
    m_Running.store(false, std::memory_order_seq_cst);
}

void Thread::SetPriority(ThreadPriority priority)
{
    if (m_Priority == priority)
        return;
    m_Priority = priority;
    if (IsRunning())
        m_Thread.UpdatePriority(this);
}

void Thread::ComputeSleepInterval(double seconds, int32_t& wholeSeconds, int32_t& nanoseconds)
{
    float value = static_cast<float>(seconds);
    if (value < 0.0f)
        value -= 0.99999994f;
    wholeSeconds = static_cast<int32_t>(value);
    nanoseconds = static_cast<int32_t>((seconds - static_cast<double>(wholeSeconds)) * 1000000.0) * 1000;
}

void Thread::Sleep(double seconds)
{
    int32_t whole = 0;
    int32_t nanos = 0;
    ComputeSleepInterval(seconds, whole, nanos);
    timespec interval;
    interval.tv_sec = whole;
    interval.tv_nsec = nanos;
    // A negative interval makes nanosleep fail at once; an interrupted sleep is not resumed.
    nanosleep(&interval, nullptr);
}

void* Thread::RunThreadWrapper(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    // The thread's own temporary-memory block lives from here to the clean-up below.
    GetMemoryManager().ThreadInitialize(static_cast<size_t>(thread->m_TempAllocatorSize));
    thread->m_Thread.ApplyAffinity();
    if (thread->m_Name != nullptr)
        PlatformThread::SetCurrentThreadName(thread->m_Name);

    void* result = thread->m_EntryPoint(thread->m_UserData);

    thread->m_Running.store(false, std::memory_order_seq_cst);
    GetMemoryManager().ThreadCleanup();
    return result;
}
