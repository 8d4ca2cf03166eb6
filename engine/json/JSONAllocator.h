#pragma once
// The allocator the JSON library is given for values, documents, parse stacks and writer
// stacks: stateless, every block from the memory manager under TempAlloc, 16-byte aligned,
// freed for real so that a value releases what it owns when it is destroyed.
#include <cstddef>

class JSONAllocator
{
public:
    static const bool kNeedFree = true;

    void* Malloc(size_t size);
    void* Realloc(void* originalPtr, size_t originalSize, size_t newSize);
    static void Free(void* ptr);
};
