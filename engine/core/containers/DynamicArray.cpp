#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"

namespace dynamic_array_detail
{
// The array's allocations report these positions only in the out-of-memory report.
void* AllocateBlock(size_t bytes, size_t alignment, MemLabelId label)
{
    return AllocateMemory(bytes, alignment, label, 0, "", 457);
}

void* ReallocateBlock(void* ptr, size_t bytes, size_t alignment, MemLabelId label)
{
    return ReallocateMemory(ptr, bytes, alignment, label, 0, "", 475);
}

void FreeBlock(void* ptr, MemLabelId label)
{
    FreeMemory(ptr, label);
}
} // namespace dynamic_array_detail
