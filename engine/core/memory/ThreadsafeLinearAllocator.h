#pragma once
// TempJobAlloc: linear allocation from a few large blocks, from any thread, with atomic
// bumps; a block is reused once every allocation in it is freed. Allocations must die
// within four frames; older ones are reported at the frame hook.
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/threads/Mutex.h"
#include <atomic>

class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    ThreadsafeLinearAllocator(int blockSize, int maxBlocks, const char* name);
    ~ThreadsafeLinearAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* ptr, size_t size, size_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    void FrameMaintenance(bool cleanup) override;

    int GetBlockCount() const { return m_BlockCount.load(); }
    int GetOverflowCount() const { return m_OverflowCount.load(); }

    enum : uint64_t
    {
        kLiveTag = 0xA11C47Eull,
        kFreedTag = 0xF4EED0Bull,
    };

private:
    struct Block
    {
        char* memory;
        std::atomic<int32_t> usedBytes;
        std::atomic<int32_t> liveBlocks;
    };
    bool MakeNewCurrentBlockLocked(int failedIndex);
    bool InBlocks(const void* ptr) const;

    int32_t m_BlockSize;
    int32_t m_MaxBlocks;
    Block* m_Blocks;
    std::atomic<int32_t> m_BlockCount{0};
    std::atomic<int32_t> m_CurrentBlock{-1};
    std::atomic<int32_t> m_OverflowCount{0};
    // Frame hooks run so far; the slot is its low two bits. Allocations record its low four
    // bits so a free can tell whether its slot was already drained by a leak report.
    std::atomic<int32_t> m_FrameCounter{0};
    std::atomic<int32_t> m_FrameLiveCounts[4];
    mutable Mutex m_Mutex;
};
