#include "engine/core/memory/StackAllocator.h"
#include "engine/core/memory/LowLevelAllocator.h"
#include "engine/core/memory/MemoryManager.h"
#include <cstring>

namespace
{
inline uintptr_t AlignUp(uintptr_t x, size_t align)
{
    return (x + (align - 1)) & ~(uintptr_t(align) - 1);
}
inline size_t Max16(size_t alignment)
{
    return RoundUpAlignment(alignment);
}
} // namespace

constinit thread_local StackAllocator* StackAllocator::t_Current = nullptr;
bool StackAllocator::s_InlinePathEnabled = false;

StackAllocator::StackAllocator(size_t blockSize, MemLabelId overflowLabel, const char* name)
    : BaseAllocator(name), m_BlockSize(blockSize), m_RequestedBlockSize(blockSize), m_OverflowLabel(overflowLabel),
      m_LastAlloc(nullptr)
{
    m_Block = static_cast<char*>(LowLevelAllocator::Malloc(blockSize));
    if (m_Block == nullptr)
        m_BlockSize = m_RequestedBlockSize = 0;
    m_TotalReservedBytes = m_BlockSize;
}

StackAllocator::~StackAllocator()
{
    LowLevelAllocator::Free(m_Block);
}

BaseAllocator* StackAllocator::OverflowAllocator() const
{
    return GetMemoryManager().GetAllocator(m_OverflowLabel);
}

inline char* StackAllocator::FreeSpaceStart() const
{
    return m_LastAlloc == nullptr ? m_Block : m_LastAlloc + SizeOf(m_LastAlloc);
}

void* StackAllocator::Allocate(size_t size, size_t alignment)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(FreeSpaceStart());
    const uintptr_t candidate = AlignUp(start, alignment);
    const size_t headerSpace = AlignUp(sizeof(Header), alignment);
    const uintptr_t blockEnd = reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize;
    // The size field holds 31 bits; larger requests cannot be recorded and overflow.
    if (m_Block != nullptr && size < (size_t(1) << 31) && candidate < blockEnd &&
        AlignUp(size + headerSpace, alignment) <= blockEnd - candidate)
    {
        char* ptr = reinterpret_cast<char*>(candidate + headerSpace);
        Header* header = HeaderOf(ptr);
        header->previous = m_LastAlloc;
        header->sizeAndFreed = static_cast<uint32_t>(size) << 1;
        header->unused = 0;
        m_LastAlloc = ptr;
        CountAllocation(size);
        return ptr;
    }
    BaseAllocator* overflow = OverflowAllocator();
    return overflow != nullptr ? overflow->Allocate(size, Max16(alignment)) : nullptr;
}

bool StackAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    if (!InBlock(ptr))
    {
        // Only hand back what the overflow allocator owns; anything else the memory manager
        // frees under TempOverflow.
        BaseAllocator* overflow = OverflowAllocator();
        if (overflow == nullptr || !overflow->Contains(ptr))
            return false;
        overflow->Deallocate(ptr);
        return true;
    }
    Header* header = HeaderOf(ptr);
    CountDeallocation(header->sizeAndFreed >> 1);
    header->sizeAndFreed |= 1;
    if (ptr == m_LastAlloc)
    {
        // Pop this one and every freed allocation below it.
        while (m_LastAlloc != nullptr && (HeaderOf(m_LastAlloc)->sizeAndFreed & 1) != 0)
            m_LastAlloc = HeaderOf(m_LastAlloc)->previous;
    }
    return true;
}

void StackAllocator::Deallocate(void* ptr)
{
    TryDeallocate(ptr);
}

void* StackAllocator::Reallocate(void* ptr, size_t size, size_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    if (!InBlock(ptr))
    {
        BaseAllocator* overflow = OverflowAllocator();
        return overflow != nullptr ? overflow->Reallocate(ptr, size, Max16(alignment)) : nullptr;
    }
    const size_t oldSize = SizeOf(ptr);
    const intptr_t blockEnd = reinterpret_cast<intptr_t>(m_Block + m_BlockSize);
    const intptr_t freeStart = static_cast<intptr_t>(AlignUp(reinterpret_cast<uintptr_t>(FreeSpaceStart()), alignment));
    const size_t freeSpace = blockEnd > freeStart ? static_cast<size_t>(blockEnd - freeStart) : 0;
    const bool isTop = ptr == m_LastAlloc;
    const bool aligned = (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) == 0;
    if ((size <= oldSize || isTop) && aligned && oldSize + freeSpace > size && size < (size_t(1) << 31))
    {
        HeaderOf(ptr)->sizeAndFreed = static_cast<uint32_t>(size) << 1;
        Add(m_TakenBytes, size);
        Add(m_ReturnedBytes, oldSize);
        const uint64_t live = Read(m_TakenBytes) - Read(m_ReturnedBytes);
        if (live > m_PeakRequestedBytes)
            m_PeakRequestedBytes = live;
        return ptr;
    }
    void* result = Allocate(size, alignment);
    if (result == nullptr)
        return nullptr;
    memcpy(result, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return result;
}

bool StackAllocator::Contains(const void* ptr) const
{
    if (ptr != nullptr && ptr == m_LastAlloc)
        return true;
    if (m_LastAlloc != nullptr && InBlock(ptr))
        return true;
    BaseAllocator* overflow = OverflowAllocator();
    return overflow != nullptr && overflow->Contains(ptr);
}

size_t StackAllocator::GetPtrSize(const void* ptr) const
{
    return SizeOf(ptr);
}

void StackAllocator::SetRequestedBlockSize(size_t size)
{
    m_RequestedBlockSize = size;
    FrameMaintenance(false);
}

void StackAllocator::FrameMaintenance(bool)
{
    if (m_RequestedBlockSize == m_BlockSize || m_LastAlloc != nullptr)
        return;
    char* block = static_cast<char*>(LowLevelAllocator::Realloc(m_Block, m_RequestedBlockSize));
    if (block == nullptr)
        return; // keep the old block
    m_Block = block;
    m_BlockSize = m_RequestedBlockSize;
    m_TotalReservedBytes = m_BlockSize;
}
