#pragma once
// One thread's temporary memory: a bump allocator over one block, freed in (roughly) stack
// order. What does not fit goes to the overflow label's allocator. Used only by its thread.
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

    size_t GetBlockSize() const { return m_BlockSize; }
    // The block is resized to this when the stack is empty (now, or at the next frame hook).
    void SetRequestedBlockSize(size_t size);
    bool IsEmpty() const { return m_LastAlloc == nullptr; }
    bool InBlock(const void* ptr) const { return ptr >= m_Block && ptr < m_Block + m_BlockSize; }

private:
    char* FreeSpaceStart() const;
    static size_t SizeOf(const void* ptr);
    BaseAllocator* OverflowAllocator() const;

    char* m_Block;
    size_t m_BlockSize;
    size_t m_RequestedBlockSize;
    MemLabelId m_OverflowLabel;
    char* m_LastAlloc;
};
