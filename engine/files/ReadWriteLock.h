#pragma once
// Reader-writer lock of the file-system registry: a 64-bit word and two counting semaphores.
// Non-recursive; a waiting writer blocks new readers.
#include <atomic>
#include <cstdint>
#include "engine/core/threads/Semaphore.h"

class ReadWriteLock
{
public:
    ReadWriteLock() : m_State(0) {}
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    // Bits 0-20 active readers, 21-41 waiting readers, 42-62 writers.
    static const uint64_t kFieldMask = (1ull << 21) - 1;
    static const int kWaitingShift = 21;
    static const int kWriterShift = 42;

    class AutoReadLock
    {
    public:
        explicit AutoReadLock(ReadWriteLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
        ~AutoReadLock() { m_Lock.ReadUnlock(); }
    private:
        ReadWriteLock& m_Lock;
    };
    class AutoWriteLock
    {
    public:
        explicit AutoWriteLock(ReadWriteLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
        ~AutoWriteLock() { m_Lock.WriteUnlock(); }
    private:
        ReadWriteLock& m_Lock;
    };

private:
    std::atomic<uint64_t> m_State;
    Semaphore m_ReaderSemaphore;
    Semaphore m_WriterSemaphore;
};
