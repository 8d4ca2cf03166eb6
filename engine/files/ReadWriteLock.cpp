#include "engine/files/ReadWriteLock.h"

static inline uint64_t ActiveReaders(uint64_t s) { return s & ReadWriteLock::kFieldMask; }
static inline uint64_t WaitingReaders(uint64_t s) { return (s >> ReadWriteLock::kWaitingShift) & ReadWriteLock::kFieldMask; }
static inline uint64_t Writers(uint64_t s) { return (s >> ReadWriteLock::kWriterShift) & ReadWriteLock::kFieldMask; }

void ReadWriteLock::ReadLock()
{
    uint64_t oldState = m_State.load(std::memory_order_relaxed);
    uint64_t newState;
    do
    {
        newState = oldState;
        if (Writers(oldState) == 0)
            newState += 1;
        else
            newState += 1ull << kWaitingShift;
    } while (!m_State.compare_exchange_weak(oldState, newState, std::memory_order_acquire, std::memory_order_relaxed));
    if (Writers(oldState) != 0)
        m_ReaderSemaphore.WaitForSignal();
}

void ReadWriteLock::ReadUnlock()
{
    uint64_t oldState = m_State.fetch_sub(1, std::memory_order_release);
    if (ActiveReaders(oldState) == 1 && Writers(oldState) != 0)
        m_WriterSemaphore.Signal();
}

void ReadWriteLock::WriteLock()
{
    uint64_t oldState = m_State.fetch_add(1ull << kWriterShift, std::memory_order_acquire);
    if (ActiveReaders(oldState) != 0 || Writers(oldState) != 0)
        m_WriterSemaphore.WaitForSignal();
}

void ReadWriteLock::WriteUnlock()
{
    uint64_t oldState = m_State.load(std::memory_order_relaxed);
    uint64_t newState;
    uint64_t released;
    do
    {
        newState = oldState - (1ull << kWriterShift);
        released = WaitingReaders(oldState);
        if (released != 0)
        {
            newState &= ~(kFieldMask << kWaitingShift);
            newState += released;
        }
    } while (!m_State.compare_exchange_weak(oldState, newState, std::memory_order_release, std::memory_order_relaxed));
    if (released != 0)
    {
        for (uint64_t i = 0; i < released; ++i)
            m_ReaderSemaphore.Signal();
    }
    else if (Writers(newState) != 0)
    {
        m_WriterSemaphore.Signal();
    }
}
