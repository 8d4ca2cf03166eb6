#pragma once
// A short non-recursive lock for the allocators' bookkeeping: one atomic exchange to take,
// one store to release. Holders must not call back into anything that may take it again
// (no logging, no allocation through the memory manager while held).
#include <atomic>
#include <sched.h>

class SpinLock
{
public:
    void Lock()
    {
        if (__builtin_expect(!m_Locked.exchange(true, std::memory_order_acquire), 1))
            return;
        LockContended();
    }
    // Takes the lock when it is free, without waiting.
    bool TryLock() { return !m_Locked.exchange(true, std::memory_order_acquire); }
    void Unlock() { m_Locked.store(false, std::memory_order_release); }

    class AutoLock
    {
    public:
        explicit AutoLock(SpinLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
        ~AutoLock() { m_Lock.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        SpinLock& m_Lock;
    };

private:
    static void CpuRelax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    __attribute__((noinline)) void LockContended()
    {
        for (unsigned spins = 0;; ++spins)
        {
            // Wait on a plain load so the line is not bounced while the holder works; after a
            // while give the processor away, the holder may have been preempted.
            while (m_Locked.load(std::memory_order_relaxed))
            {
                if (++spins < 128)
                    CpuRelax();
                else
                    sched_yield();
            }
            if (!m_Locked.exchange(true, std::memory_order_acquire))
                return;
        }
    }

    std::atomic<bool> m_Locked{false};
};
