#pragma once
// The interface every allocator implements, with the statistics each one keeps. The memory
// manager picks an allocator by label and forwards; the allocator decides what the bytes are.
#include <atomic>
#include <cstddef>
#include <cstdint>

// A statistic its allocator writes under its own lock and anyone reads without it (the frame
// statistics, the profiler): relaxed loads and stores, which cost what plain ones do; no
// read-modify-write, since writers are already serialised.
template <typename T>
class AllocatorCounter
{
public:
    constexpr AllocatorCounter(T value = 0) : m_Value(value) {}
    AllocatorCounter(const AllocatorCounter& other) : m_Value(T(other)) {}
    operator T() const { return m_Value.load(std::memory_order_relaxed); }
    AllocatorCounter& operator=(T value)
    {
        m_Value.store(value, std::memory_order_relaxed);
        return *this;
    }
    AllocatorCounter& operator=(const AllocatorCounter& other) { return *this = T(other); }
    AllocatorCounter& operator+=(T value) { return *this = T(*this) + value; }
    AllocatorCounter& operator-=(T value) { return *this = T(*this) - value; }
    AllocatorCounter& operator++() { return *this += T(1); }
    AllocatorCounter& operator--() { return *this -= T(1); }
    T operator++(int)
    {
        const T old = *this;
        *this = old + T(1);
        return old;
    }
    T operator--(int)
    {
        const T old = *this;
        *this = old - T(1);
        return old;
    }

private:
    std::atomic<T> m_Value;
};

class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator();

    // Deleting an allocator through this interface frees it under NewDelete.
    static void operator delete(void* ptr);

    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void* Reallocate(void* ptr, size_t size, size_t alignment) = 0;
    virtual void Deallocate(void* ptr) = 0;
    virtual bool TryDeallocate(void* ptr);
    virtual bool Contains(const void* ptr) const = 0;
    virtual size_t GetPtrSize(const void* ptr) const = 0;
    // Usable on the calling thread.
    virtual bool IsAssigned() const { return true; }
    virtual bool CheckIntegrity() { return true; }

    virtual size_t GetAllocatedMemorySize() const { return m_TotalRequestedBytes; }
    virtual size_t GetReservedMemorySize() const { return m_TotalReservedBytes; }
    virtual size_t GetPeakAllocatedMemorySize() const { return m_PeakRequestedBytes; }
    virtual size_t GetBookKeepingMemorySize() const { return m_BookKeepingMemoryUsage; }
    virtual int GetNumberOfAllocations() const { return m_NumAllocations; }

    // Spare hooks and queries; nothing overrides them yet.
    virtual void ReservedHook0() {}
    virtual void ReservedHook1() {}

    virtual void ThreadInitialize(BaseAllocator* stackAllocator) { (void)stackAllocator; }
    virtual void ThreadCleanup() {}
    virtual void FrameMaintenance(bool cleanup) { (void)cleanup; }

    virtual int ReservedQuery0() const { return 0; }
    virtual bool ReservedQuery1() const { return true; }

    const char* GetName() const { return m_Name; }
    uint32_t GetAllocatorIdentifier() const { return m_AllocatorIdentifier; }

protected:
    // Counter updates shared by the kinds; callers hold whatever lock guards them.
    void RegisterAllocationData(size_t requestedSize, size_t overhead)
    {
        m_TotalRequestedBytes += requestedSize;
        m_BookKeepingMemoryUsage += overhead;
        m_TotalReservedBytes += requestedSize + overhead;
        RaisePeak();
        ++m_NumAllocations;
    }
    void RegisterDeallocationData(size_t requestedSize, size_t overhead)
    {
        m_TotalRequestedBytes -= requestedSize;
        m_BookKeepingMemoryUsage -= overhead;
        m_TotalReservedBytes -= requestedSize + overhead;
        --m_NumAllocations;
    }
    void RaisePeak()
    {
        if (m_TotalRequestedBytes > m_PeakRequestedBytes)
            m_PeakRequestedBytes = m_TotalRequestedBytes;
    }

    const char* m_Name;
    uint32_t m_AllocatorIdentifier;
    AllocatorCounter<int32_t> m_NumAllocations = 0;
    AllocatorCounter<uint64_t> m_TotalRequestedBytes = 0;
    AllocatorCounter<uint64_t> m_TotalReservedBytes = 0;
    AllocatorCounter<uint64_t> m_PeakRequestedBytes = 0;
    AllocatorCounter<uint64_t> m_BookKeepingMemoryUsage = 0;
};
