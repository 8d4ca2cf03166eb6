#pragma once
// The system layer under the allocators: the only place that calls the C library's heap.
#include <cstddef>
#include <cstdlib>

class LowLevelAllocator
{
public:
    static void* Malloc(size_t size) { return std::malloc(size); }
    static void* Realloc(void* ptr, size_t size) { return std::realloc(ptr, size); }
    // Zeroed array; a count * size that overflows 64 bits is refused with a log entry.
    static void* Calloc(size_t count, size_t size);
    static void Free(void* ptr)
    {
        if (ptr != nullptr)
            std::free(ptr);
    }
};

// The system calls an allocator takes whole blocks from; tests substitute their own to
// place blocks at chosen addresses.
struct SystemMemoryFunctions
{
    void* (*malloc)(size_t size);
    void* (*realloc)(void* ptr, size_t size);
    void (*free)(void* ptr);
};
const SystemMemoryFunctions& GetLowLevelSystemMemory();
