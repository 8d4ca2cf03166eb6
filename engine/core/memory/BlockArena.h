#pragma once
// A chunked bump allocator: requests are carved from the current block; a request that does not
// fit adds a block (the default size, or larger for a large request) under the arena's label.
// Nothing is freed one by one: Reset keeps the first block and rewinds it, FreeAll returns
// everything. Objects placed here are destroyed by their owner before a reset. Not thread-safe.
#include "engine/core/memory/MemoryMacros.h"
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class BlockArena
{
public:
    static constexpr size_t kDefaultBlockSize = 8192;

    explicit BlockArena(MemLabelId label, size_t blockSize = kDefaultBlockSize)
        : m_Label(label), m_BlockSize(blockSize < kMinBlockSize ? kMinBlockSize : blockSize)
    {
    }
    ~BlockArena() { FreeAll(); }
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // Null only when the size cannot be represented or the memory manager refuses the block.
    // The alignment is a power of two (0 counts as 1; other values round up to one).
    void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t))
    {
        alignment = RoundAlignment(alignment);
        if (alignment == 0)
            return nullptr;
        if (m_Current != nullptr)
            if (void* p = Carve(*m_Current, size, alignment))
                return p;
        return AllocateInNewBlock(size, alignment);
    }

    template <class T, class... Args>
    T* New(Args&&... args)
    {
        void* p = Allocate(sizeof(T), alignof(T));
        return p != nullptr ? new (p) T(std::forward<Args>(args)...) : nullptr;
    }

    // Frees every block but the first and rewinds the first.
    void Reset()
    {
        if (m_First == nullptr)
            return;
        FreeChain(m_First->next);
        m_First->next = nullptr;
        m_First->used = 0;
        m_Current = m_First;
        m_BlockCount = 1;
    }

    void FreeAll()
    {
        FreeChain(m_First);
        m_First = m_Current = nullptr;
        m_BlockCount = 0;
    }

    int GetBlockCount() const { return m_BlockCount; }
    size_t GetBlockSize() const { return m_BlockSize; }
    MemLabelId GetLabel() const { return m_Label; }

private:
    struct Block
    {
        Block* next;
        size_t capacity; // bytes after the header
        size_t used;
    };
    static constexpr size_t kHeaderSize = (sizeof(Block) + 15) & ~size_t(15);
    static constexpr size_t kMinBlockSize = kHeaderSize + 64;

    static size_t RoundAlignment(size_t alignment)
    {
        if (alignment <= 1)
            return 1;
        size_t a = 1;
        while (a < alignment)
        {
            if (a > (SIZE_MAX >> 1))
                return 0;
            a <<= 1;
        }
        return a;
    }

    static char* DataOf(Block& block) { return reinterpret_cast<char*>(&block) + kHeaderSize; }

    static void* Carve(Block& block, size_t size, size_t alignment)
    {
        const uintptr_t base = reinterpret_cast<uintptr_t>(DataOf(block));
        const uintptr_t at = (base + block.used + alignment - 1) & ~uintptr_t(alignment - 1);
        const size_t offset = size_t(at - base);
        if (offset > block.capacity || size > block.capacity - offset)
            return nullptr;
        block.used = offset + size;
        return reinterpret_cast<void*>(at);
    }

    void* AllocateInNewBlock(size_t size, size_t alignment)
    {
        // The data starts 16-aligned; larger alignments may need up to alignment - 16 bytes more.
        const size_t slack = alignment > 16 ? alignment - 16 : 0;
        if (size > SIZE_MAX - kHeaderSize - slack)
            return nullptr;
        size_t total = kHeaderSize + size + slack;
        if (total < m_BlockSize)
            total = m_BlockSize;
        void* memory = AllocateMemory(total, 16, m_Label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
        if (memory == nullptr)
            return nullptr;
        Block* block = static_cast<Block*>(memory);
        block->next = nullptr;
        block->capacity = total - kHeaderSize;
        block->used = 0;
        if (m_Current != nullptr)
            m_Current->next = block;
        else
            m_First = block;
        m_Current = block;
        ++m_BlockCount;
        return Carve(*block, size, alignment);
    }

    void FreeChain(Block* block)
    {
        while (block != nullptr)
        {
            Block* next = block->next;
            FreeMemory(block, m_Label);
            block = next;
        }
    }

    MemLabelId m_Label;
    size_t m_BlockSize;
    Block* m_First = nullptr;
    Block* m_Current = nullptr;
    int m_BlockCount = 0;
};
