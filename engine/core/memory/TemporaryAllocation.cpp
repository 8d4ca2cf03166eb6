// Stand-in for the memory manager so that the first libraries can link while it is built.
// The memory manager's own implementation replaces this file.
#include "engine/core/memory/MemoryMacros.h"
#include <cstdlib>
#include <cstring>
#include <malloc.h>

void* AllocateMemory(size_t size, size_t alignment, MemLabelId, uint32_t, const char*, int)
{
    if (alignment < 16)
        alignment = 16;
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0)
        return nullptr;
    return p;
}

void* ReallocateMemory(void* ptr, size_t size, size_t alignment, MemLabelId label, uint32_t options, const char* file,
                       int line)
{
    if (ptr == nullptr)
        return AllocateMemory(size, alignment, label, options, file, line);
    if (size == 0)
    {
        free(ptr);
        return nullptr;
    }
    void* n = AllocateMemory(size, alignment, label, options, file, line);
    if (n == nullptr)
        return nullptr;
    size_t old = malloc_usable_size(ptr);
    memcpy(n, ptr, old < size ? old : size);
    free(ptr);
    return n;
}

void FreeMemory(void* ptr, MemLabelId)
{
    free(ptr);
}

void* operator new(size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    return AllocateMemory(size, alignment, label, 0, file, line);
}
void* operator new[](size_t size, MemLabelId label, size_t alignment, const char* file, int line)
{
    return AllocateMemory(size, alignment, label, 0, file, line);
}
void operator delete(void* ptr, MemLabelId label, size_t, const char*, int) noexcept
{
    FreeMemory(ptr, label);
}
void operator delete[](void* ptr, MemLabelId label, size_t, const char*, int) noexcept
{
    FreeMemory(ptr, label);
}
