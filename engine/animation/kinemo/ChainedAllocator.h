#pragma once
// A block allocator that only grows: requests are carved from the last block, a request that
// does not fit opens a new block, and nothing is given back until Reset frees every block.
// Clips keep their muscle clip in one; the animator places its runtime data in one.
#include "engine/animation/kinemo/KinemoMemory.h"

namespace kinemo
{
namespace memory
{

class ChainedAllocator : public Allocator
{
public:
    ChainedAllocator(size_t defaultBlockSize, MemLabelId label);
    ~ChainedAllocator() override;
    ChainedAllocator(const ChainedAllocator&) = delete;
    ChainedAllocator& operator=(const ChainedAllocator&) = delete;

    // Null when the memory manager gives no block.
    void* Allocate(size_t size, size_t alignment) override;
    // Memory goes back with the whole allocator only.
    void Deallocate(void*) override {}
    // Frees every block; the allocator is empty afterwards and can be used again.
    void Reset();
    // Opens a block that holds at least `size` bytes, so the next requests come from it.
    // Nothing happens for 0 or when the block cannot be had.
    void Reserve(size_t size);

    bool HasBlocks() const { return m_First != nullptr; }
    size_t GetBlockCount() const;
    // Data bytes of the last block and how many of them are still free (0 without blocks).
    size_t GetLastBlockCapacity() const;
    size_t GetLastBlockFree() const;
    size_t GetDefaultBlockSize() const { return m_DefaultBlockSize; }
    MemLabelId GetLabel() const { return m_Label; }

private:
    struct Block
    {
        Block* next;
        uint8_t* data; // aligned start of the data
        size_t capacity;
    };
    // A block whose data start is aligned to `alignment` (at least 16) and holds `capacity`.
    Block* NewBlock(size_t capacity, size_t alignment);
    void AppendBlock(Block* block);

    Block* m_First;
    Block* m_Last;
    uint8_t* m_Cursor;
    size_t m_DefaultBlockSize;
    MemLabelId m_Label;
};

} // namespace memory
} // namespace kinemo
