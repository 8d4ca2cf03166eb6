#pragma once
// A lock that never spins: contention goes straight to a semaphore. m_Count is the number
// of threads inside or waiting.
#include <atomic>
#include <cstdint>
#include "engine/core/threads/Semaphore.h"

class SimpleLock
{
public:
    SimpleLock() : m_Count(0) {}

    void Lock()
    {
        if (m_Count.fetch_add(1, std::memory_order_acquire) > 0)
            m_Semaphore.WaitForSignal();
    }
    void Unlock()
    {
        if (m_Count.fetch_sub(1, std::memory_order_release) > 1)
            m_Semaphore.Signal();
    }

    class AutoLock
    {
    public:
        explicit AutoLock(SimpleLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
        ~AutoLock() { m_Lock.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        SimpleLock& m_Lock;
    };

private:
    std::atomic<int32_t> m_Count;
    Semaphore m_Semaphore;
};
