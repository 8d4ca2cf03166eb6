#include "engine/animation/kinemo/ChainedAllocator.h"
#include "engine/core/memory/MemoryMacros.h"

namespace kinemo
{
namespace memory
{

namespace
{
uintptr_t AlignUpChained(uintptr_t value, size_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) & ~uintptr_t(alignment - 1);
}
const size_t kChainedMinimumAlignment = 16;
// Larger requests cannot be a block: the size arithmetic below must not wrap.
const size_t kChainedLargestBlock = size_t(1) << 47;
} // namespace

ChainedAllocator::ChainedAllocator(size_t defaultBlockSize, MemLabelId label)
    : m_First(nullptr), m_Last(nullptr), m_Cursor(nullptr), m_DefaultBlockSize(defaultBlockSize), m_Label(label)
{
}

ChainedAllocator::~ChainedAllocator()
{
    Reset();
}

ChainedAllocator::Block* ChainedAllocator::NewBlock(size_t capacity, size_t alignment)
{
    if (alignment < kChainedMinimumAlignment)
        alignment = kChainedMinimumAlignment;
    if (capacity > kChainedLargestBlock || alignment > kChainedLargestBlock || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // Header, room to align the data start, and the capacity rounded up to 16.
    const size_t bytes = sizeof(Block) + alignment + ((capacity + 15) & ~size_t(15));
    void* memory = AllocateMemory(bytes, kChainedMinimumAlignment, m_Label, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    Block* block = static_cast<Block*>(memory);
    block->next = nullptr;
    block->data = reinterpret_cast<uint8_t*>(AlignUpChained(reinterpret_cast<uintptr_t>(block + 1), alignment));
    block->capacity = capacity;
    return block;
}

void ChainedAllocator::AppendBlock(Block* block)
{
    if (m_Last == nullptr)
        m_First = block;
    else
        m_Last->next = block;
    m_Last = block;
    m_Cursor = block->data;
}

void* ChainedAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment == 0)
        alignment = 1;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    if (m_Last == nullptr)
    {
        Block* first = NewBlock(size > m_DefaultBlockSize ? size : m_DefaultBlockSize, alignment);
        if (first == nullptr)
            return nullptr;
        AppendBlock(first);
    }
    uintptr_t aligned = AlignUpChained(reinterpret_cast<uintptr_t>(m_Cursor), alignment);
    uintptr_t end = reinterpret_cast<uintptr_t>(m_Last->data) + m_Last->capacity;
    // Compared as distances, so a huge request cannot wrap around.
    if (aligned > end || size > end - aligned)
    {
        Block* block = NewBlock(size > m_DefaultBlockSize ? size : m_DefaultBlockSize, alignment);
        if (block == nullptr)
            return nullptr;
        AppendBlock(block);
        aligned = AlignUpChained(reinterpret_cast<uintptr_t>(m_Cursor), alignment);
    }
    m_Cursor = reinterpret_cast<uint8_t*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

void ChainedAllocator::Reserve(size_t size)
{
    if (size == 0)
        return;
    const size_t capacity = m_First == nullptr ? size : (size > m_DefaultBlockSize ? size : m_DefaultBlockSize);
    Block* block = NewBlock(capacity, kChainedMinimumAlignment);
    if (block == nullptr)
        return;
    AppendBlock(block);
}

void ChainedAllocator::Reset()
{
    Block* block = m_First;
    while (block != nullptr)
    {
        Block* next = block->next;
        FreeMemory(block, m_Label);
        block = next;
    }
    m_First = m_Last = nullptr;
    m_Cursor = nullptr;
}

size_t ChainedAllocator::GetBlockCount() const
{
    size_t n = 0;
    for (const Block* b = m_First; b != nullptr; b = b->next)
        ++n;
    return n;
}

size_t ChainedAllocator::GetLastBlockCapacity() const
{
    return m_Last != nullptr ? m_Last->capacity : 0;
}

size_t ChainedAllocator::GetLastBlockFree() const
{
    if (m_Last == nullptr)
        return 0;
    return size_t(m_Last->data + m_Last->capacity - m_Cursor);
}

} // namespace memory
} // namespace kinemo
