#pragma once
// The POSIX part of a Thread: the pthread handle, the scheduling priority the thread had
// right after creation, and the processor value (stored; affinity is not set here).
#include <cstdint>
#include <pthread.h>

class Thread;

class PlatformThread
{
public:
    PlatformThread() = default;

    void Create(Thread* thread, uint32_t stackSize, int32_t processor);
    void Join(Thread* thread);
    void UpdatePriority(Thread* thread);
    // The affinity step of the new thread; it does nothing on this platform.
    void ApplyAffinity() {}
    // Names the calling thread through pthread_setname_np, looked up at run time.
    static void SetCurrentThreadName(const char* name);

    pthread_t GetHandle() const { return m_Handle; }
    int32_t GetDefaultPriority() const { return m_DefaultPriority; }
    int32_t GetProcessor() const { return m_Processor; }

    // The scheduling priority for a ThreadPriority value within [min, max], given the
    // priority the thread had at creation.
    static int32_t ComputeTargetPriority(int32_t priority, int32_t minPriority, int32_t maxPriority,
                                         int32_t defaultPriority);

private:
    pthread_t m_Handle = 0;
    int32_t m_DefaultPriority = 0;
    int32_t m_Processor = -1;
};
