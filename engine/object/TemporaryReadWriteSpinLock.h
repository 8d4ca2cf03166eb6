#pragma once
// TEMPORARY stand-in for the engine's ReadWriteSpinLock until engine/core/threads provides
// it: one 64-bit word, 0 free, n readers inside, 0xFFFFFFF1 while a writer holds it.
#include <atomic>
#include <cstdint>
#include <sched.h>

class TemporaryReadWriteSpinLock
{
public:
    static constexpr uint64_t kWriterValue = 0xFFFFFFF1u;

    class AutoReadLock
    {
    public:
        explicit AutoReadLock(TemporaryReadWriteSpinLock& lock) : m_Word(lock.m_Word)
        {
            uint64_t expected = 0;
            while (!m_Word.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire))
            {
                if (expected == kWriterValue)
                {
                    sched_yield();
                    expected = 0;
                }
            }
        }
        ~AutoReadLock() { m_Word.fetch_sub(1, std::memory_order_release); }

    private:
        std::atomic<uint64_t>& m_Word;
    };

    class AutoWriteLock
    {
    public:
        explicit AutoWriteLock(TemporaryReadWriteSpinLock& lock) : m_Word(lock.m_Word)
        {
            uint64_t expected = 0;
            while (!m_Word.compare_exchange_weak(expected, kWriterValue, std::memory_order_acquire))
            {
                sched_yield();
                expected = 0;
            }
        }
        ~AutoWriteLock() { m_Word.store(0, std::memory_order_release); }

    private:
        std::atomic<uint64_t>& m_Word;
    };

private:
    std::atomic<uint64_t> m_Word{0};
};
