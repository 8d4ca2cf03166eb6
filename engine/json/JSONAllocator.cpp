#include "engine/json/JSONAllocator.h"
#include "engine/core/memory/MemoryMacros.h"

void* JSONAllocator::Malloc(size_t size)
{
    return AllocateMemory(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
}

void* JSONAllocator::Realloc(void* originalPtr, size_t /*originalSize*/, size_t newSize)
{
    // The library asks for size 0 only to release; answer null like its own allocator does.
    if (newSize == 0)
    {
        Free(originalPtr);
        return nullptr;
    }
    return ReallocateMemory(originalPtr, newSize, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
}

void JSONAllocator::Free(void* ptr)
{
    if (ptr != nullptr)
        FreeMemory(ptr, kMemTempAlloc);
}
