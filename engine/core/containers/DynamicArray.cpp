#include "engine/core/containers/DynamicArray.h"
#include <cstdlib>
#include "engine/core/memory/MemoryMacros.h"

namespace dynamic_array_detail
{
// The array constructs into what it is given: a block that could not be had stops the program
// after the manager's out-of-memory report, like the labelled operator new, rather than letting
// the elements be written through null. The positions show only in that report.
void* AllocateBlock(size_t bytes, size_t alignment, MemLabelId label)
{
    void* block = AllocateMemory(bytes, alignment, label, 0, "", 457);
    if (block == nullptr && bytes != 0)
        std::abort();
    return block;
}

void* ReallocateBlock(void* ptr, size_t bytes, size_t alignment, MemLabelId label)
{
    void* block = ReallocateMemory(ptr, bytes, alignment, label, 0, "", 475);
    if (block == nullptr && bytes != 0)
        std::abort();
    return block;
}

void FreeBlock(void* ptr, MemLabelId label)
{
    FreeMemory(ptr, label);
}
} // namespace dynamic_array_detail
