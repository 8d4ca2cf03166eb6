#pragma once
// A spinning reader-writer lock for short sections: one 64-bit word, 0 free, n readers
// inside, kWriterValue while a writer holds it. It never sleeps.
#include <atomic>
#include <cstdint>
#include "engine/core/threads/Thread.h"

class ReadWriteSpinLock
{
public:
    static constexpr uint64_t kWriterValue = 0xFFFFFFF1u;

    ReadWriteSpinLock() : m_Word(0) {}

    void WriteLock()
    {
        uint64_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, kWriterValue, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        {
            Thread::YieldProcessor();
            expected = 0;
        }
    }
    void WriteUnlock() { m_Word.store(0, std::memory_order_release); }

    void ReadLock()
    {
        uint64_t expected = 0;
        while (!m_Word.compare_exchange_weak(expected, expected + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        {
            if (expected == kWriterValue)
            {
                Thread::YieldProcessor();
                expected = 0;
            }
        }
    }
    void ReadUnlock() { m_Word.fetch_sub(1, std::memory_order_release); }

    uint64_t GetValue() const { return m_Word.load(std::memory_order_relaxed); }

    class AutoWriteLock
    {
    public:
        explicit AutoWriteLock(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
        ~AutoWriteLock() { m_Lock.WriteUnlock(); }
        AutoWriteLock(const AutoWriteLock&) = delete;
        AutoWriteLock& operator=(const AutoWriteLock&) = delete;

    private:
        ReadWriteSpinLock& m_Lock;
    };

    class AutoReadLock
    {
    public:
        explicit AutoReadLock(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
        ~AutoReadLock() { m_Lock.ReadUnlock(); }
        AutoReadLock(const AutoReadLock&) = delete;
        AutoReadLock& operator=(const AutoReadLock&) = delete;

    private:
        ReadWriteSpinLock& m_Lock;
    };

private:
    std::atomic<uint64_t> m_Word;
};
