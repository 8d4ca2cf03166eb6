#pragma once
// Small and medium requests carved out of TLSF pools, large requests (a quarter of the pool
// size or more) in system blocks of their own. The memory manager's fallback allocator.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/threads/Mutex.h"
#include <atomic>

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
    // Each live pool's memory, in list order (for tests).
    void ForEachPool(void (*visit)(void* user, const void* begin, size_t size), void* user) const;

    // Whether the pointer starts a live block of the heap (a pool's or one of its own).
    bool IsBlockStart(const void* ptr) const;

    // Frees refused (a pointer inside a pool that starts no live block of it, or none of the
    // heap's) through Deallocate, the call of one that took the heap for the owner.
    uint64_t GetRefusedFreeCount() const { return m_RefusedFrees.load(std::memory_order_relaxed); }

    struct PoolElement
    {
        PoolElement* prev;
        PoolElement* next;
        void* tlsfControl;
        void* memory;
        uint32_t size;
        uint32_t allocationCount;
        // One bit per 8 bytes of the pool (every block's user pointer is 8-aligned): set where
        // a live block starts. A block's header holds only its size, which the bytes of an
        // interior pointer may mimic; this answers exactly, in one read, whether a pointer is
        // a block to free. Beside the element, in the same system block.
        uint64_t* liveStarts;
        bool IsLiveStart(const void* ptr) const;
        void MarkLive(const void* ptr);
        void MarkFree(const void* ptr);
    };
    struct LargeAllocation
    {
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
    // Indexes of the pools (address-ordered, searched by bisection) and of the large blocks
    // (hashed), so that an ownership look-up does not walk what is alive. Kept in system
    // memory: growing them must not come back into an allocator. Guarded like the lists.
    struct PoolRange
    {
        uintptr_t key; // the pool's first byte; it holds [key, end)
        uintptr_t end;
        PoolElement* pool;
    };
    // The large block's record lives in its index entry: no system block of its own to take
    // and give back beside the large one.
    struct LargeEntry
    {
        uintptr_t key; // the block's user pointer, the only address that names it
        LargeAllocation record;
    };
    struct PoolIndex
    {
        PoolRange* entries = nullptr;
        size_t count = 0;
        size_t capacity = 0;
        // First entry whose key is above the address.
        size_t UpperBound(uintptr_t address) const;
        bool Insert(const PoolRange& entry);
        void EraseAt(size_t index);
        void Release();
    };
    // The large blocks by user pointer: open addressing with linear probing, at most half
    // full, a key of 0 marks a free slot.
    struct LargeTable
    {
        LargeEntry* slots = nullptr;
        size_t capacity = 0; // a power of two, or 0
        size_t count = 0;
        LargeEntry* Find(uintptr_t key) const;
        bool Insert(const LargeEntry& entry);
        void Erase(LargeEntry* entry);
        void Release();
    };
    bool IndexPool(PoolElement* pool);
    void UnindexPool(PoolElement* pool);
    bool DeallocateLocked(void* ptr);
    PoolElement& ListFor(size_t alignedSize);

    uint32_t m_PoolSize;
    size_t m_SplitLimit;
    bool m_UseLocking;
    PoolElement m_SmallPools; // sentinels of the two circular lists
    PoolElement m_LargePools;
    PoolIndex m_PoolIndex;
    LargeTable m_LargeIndex;
    mutable Mutex m_Mutex;
    std::atomic<uint64_t> m_RefusedFrees{0};
};
