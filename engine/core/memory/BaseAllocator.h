#pragma once
// The interface every allocator implements, with the statistics each one keeps. The memory
// manager picks an allocator by label and forwards; the allocator decides what the bytes are.
#include <cstddef>
#include <cstdint>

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
    int32_t m_NumAllocations = 0;
    uint64_t m_TotalRequestedBytes = 0;
    uint64_t m_TotalReservedBytes = 0;
    uint64_t m_PeakRequestedBytes = 0;
    uint64_t m_BookKeepingMemoryUsage = 0;
};
