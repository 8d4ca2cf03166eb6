#pragma once
// One thread's temporary memory: a bump allocator over one block, freed in (roughly) stack
// order. What does not fit goes to the overflow label's allocator. Used only by its thread.
// The common TempAlloc requests (alignment up to 16, a fitting block; freeing the top) are
// served inline from MemoryMacros.h through the thread's pointer below; everything else
// takes the out-of-line path through the memory manager.
#include <atomic>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryLabels.h"

class StackAllocator final : public BaseAllocator
{
public:
    StackAllocator(size_t blockSize, MemLabelId overflowLabel, const char* name);
    ~StackAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    void FrameMaintenance(bool cleanup) override;
    // Live bytes and allocations are running totals: what was handed out minus what came back.
    size_t GetAllocatedMemorySize() const override { return static_cast<size_t>(Read(m_TakenBytes) - Read(m_ReturnedBytes)); }
    int GetNumberOfAllocations() const override { return static_cast<int>(Read(m_TakenCount) - Read(m_ReturnedCount)); }
    // 16 bytes per live allocation; derived rather than counted on every request.
    size_t GetBookKeepingMemorySize() const override
    {
        return sizeof(Header) * static_cast<size_t>(GetNumberOfAllocations());
    }

    size_t GetBlockSize() const { return m_BlockSize; }
    // The block is resized to this when the stack is empty (now, or at the next frame hook).
    void SetRequestedBlockSize(size_t size);
    bool IsEmpty() const { return m_LastAlloc == nullptr; }
    bool InBlock(const void* ptr) const { return ptr >= m_Block && ptr < m_Block + m_BlockSize; }

    // The calling thread's stack allocator (set by TLSAllocator). Initial-exec: the engine is
    // linked into the program, and the general model would put a __tls_get_addr call on
    // every TempAlloc request.
    __attribute__((tls_model("initial-exec"))) static constinit thread_local StackAllocator* t_Current;
    // Mirrors the process manager's active flag, so that the inline path stops serving when
    // the manager is shut down (TempAlloc then goes to the fallback allocator).
    static bool s_InlinePathEnabled;

    // Inline TempAlloc paths of the calling thread. Null / false means "not handled here":
    // the caller goes through the memory manager, which decides as it always did.
    static inline void* AllocateOnCurrentThread(size_t size, size_t alignment);
    static inline bool FreeTopOnCurrentThread(void* ptr);

private:
    // Every allocation is preceded by 16 bytes: the previous top, then a u32 holding the
    // size shifted left by one with bit 0 set once the allocation is freed.
    struct Header
    {
        char* previous;
        uint32_t sizeAndFreed;
        uint32_t unused;
    };
    static_assert(sizeof(Header) == 16, "stack header");
    static Header* HeaderOf(const void* ptr)
    {
        return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(Header));
    }
    char* FreeSpaceStart() const;
    static size_t SizeOf(const void* ptr) { return HeaderOf(ptr)->sizeAndFreed >> 1; }
    BaseAllocator* OverflowAllocator() const;

    // The counters are written only by the owning thread; the memory statistics read them from
    // others, so each is a relaxed atomic (plain loads and stores, no locked read-modify-write).
    using Counter = std::atomic<uint64_t>;
    static uint64_t Read(const Counter& c) { return c.load(std::memory_order_relaxed); }
    static void Add(Counter& c, uint64_t v) { c.store(c.load(std::memory_order_relaxed) + v, std::memory_order_relaxed); }
    void CountAllocation(size_t size)
    {
        Add(m_TakenBytes, size);
        Add(m_TakenCount, 1);
        const uint64_t live = Read(m_TakenBytes) - Read(m_ReturnedBytes);
        if (live > m_PeakRequestedBytes)
            m_PeakRequestedBytes = live;
    }
    void CountDeallocation(size_t size)
    {
        Add(m_ReturnedBytes, size);
        Add(m_ReturnedCount, 1);
    }

    // Allocation adds only to the first pair and freeing only to the second, so an allocate
    // and free of the same block do not chain two read-modify-writes of one field (the
    // allocated-bytes and allocation counts of the base stay 0 here; the getters derive them).
    Counter m_TakenBytes{0};
    Counter m_TakenCount{0};
    Counter m_ReturnedBytes{0};
    Counter m_ReturnedCount{0};
    char* m_Block;
    size_t m_BlockSize;
    size_t m_RequestedBlockSize;
    MemLabelId m_OverflowLabel;
    char* m_LastAlloc;
};

inline void* StackAllocator::AllocateOnCurrentThread(size_t size, size_t alignment)
{
    StackAllocator* stack = t_Current;
    // Size 0 and large sizes (the 31-bit size field, the overflow guard) are the manager's.
    if (stack == nullptr || alignment > 16 || size - 1 >= (size_t(1) << 30) || !s_InlinePathEnabled)
        return nullptr;
    char* top = stack->m_LastAlloc;
    const uintptr_t start =
        top == nullptr ? reinterpret_cast<uintptr_t>(stack->m_Block) : reinterpret_cast<uintptr_t>(top) + SizeOf(top);
    const uintptr_t candidate = (start + 15) & ~uintptr_t(15);
    const uintptr_t blockEnd = reinterpret_cast<uintptr_t>(stack->m_Block) + stack->m_BlockSize;
    const size_t need = ((size + 15) & ~size_t(15)) + sizeof(Header);
    // A null block has size 0, so blockEnd - candidate cannot hold anything.
    if (candidate >= blockEnd || need > blockEnd - candidate)
        return nullptr;
    char* ptr = reinterpret_cast<char*>(candidate + sizeof(Header));
    Header* header = HeaderOf(ptr);
    header->previous = top;
    // Size field and the unused word in one store (little-endian: the size field is low).
    const uint64_t sizeWord = static_cast<uint64_t>(static_cast<uint32_t>(size) << 1);
    __builtin_memcpy(&header->sizeAndFreed, &sizeWord, sizeof(sizeWord));
    stack->m_LastAlloc = ptr;
    stack->CountAllocation(size);
    return ptr;
}

inline bool StackAllocator::FreeTopOnCurrentThread(void* ptr)
{
    StackAllocator* stack = t_Current;
    if (stack == nullptr || ptr != stack->m_LastAlloc || ptr == nullptr)
        return false;
    Header* header = HeaderOf(ptr);
    stack->CountDeallocation(header->sizeAndFreed >> 1);
    // Pop this one (its freed mark would never be read again) and every freed allocation
    // below it.
    char* top = header->previous;
    while (top != nullptr && (HeaderOf(top)->sizeAndFreed & 1) != 0)
        top = HeaderOf(top)->previous;
    stack->m_LastAlloc = top;
    return true;
}
