#pragma once
// Small and medium requests carved out of TLSF pools, large requests (a quarter of the pool
// size or more) in system blocks of their own. The memory manager's fallback allocator.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/threads/Mutex.h"

class DynamicHeapAllocator : public BaseAllocator
{
public:
    DynamicHeapAllocator(uint32_t poolIncrementSize, size_t splitLimit, bool useLocking, const char* name);
    ~DynamicHeapAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    bool CheckIntegrity() override;

    // Number of pools alive in both lists (for tests and reports).
    int GetPoolCount() const;

    struct PoolElement
    {
        PoolElement* prev;
        PoolElement* next;
        void* tlsfControl;
        void* memory;
        uint32_t size;
        uint32_t allocationCount;
    };
    struct LargeAllocation
    {
        LargeAllocation* next;
        void* systemBlock;
        void* userPtr;
        uint64_t systemSize;
        uint64_t size;
    };

private:
    class LockScope;
    void* AllocateLocked(size_t size, size_t alignment);
    PoolElement* FindPoolContaining(const void* ptr) const;
    LargeAllocation* FindLarge(const void* ptr) const;
    bool DeallocateLocked(void* ptr);
    PoolElement& ListFor(size_t alignedSize);

    uint32_t m_PoolSize;
    size_t m_SplitLimit;
    bool m_UseLocking;
    PoolElement m_SmallPools; // sentinels of the two circular lists
    PoolElement m_LargePools;
    LargeAllocation* m_LargeAllocations = nullptr;
    mutable Mutex m_Mutex;
};
