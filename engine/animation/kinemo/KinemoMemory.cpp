#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/core/memory/MemoryMacros.h"

namespace kinemo
{
namespace memory
{

void* KinemoAllocator::Allocate(size_t size, size_t alignment)
{
    return AllocateMemory(size, alignment, m_Label, 0, __FILE__, __LINE__);
}

void KinemoAllocator::Deallocate(void* pointer)
{
    FreeMemory(pointer, m_Label);
}

void* InPlaceAllocator::Allocate(size_t size, size_t alignment)
{
    uintptr_t cursor = reinterpret_cast<uintptr_t>(m_Cursor);
    uintptr_t aligned = alignment <= 1 ? cursor : (cursor + alignment - 1) & ~uintptr_t(alignment - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(m_Start) + m_Size;
    // Compared as distances so a huge request cannot wrap around the address space.
    if (aligned < cursor || aligned > end || size > end - aligned)
        return nullptr;
    m_Cursor = reinterpret_cast<uint8_t*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

} // namespace memory
} // namespace kinemo
