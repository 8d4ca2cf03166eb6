#include "engine/core/memory/LowLevelAllocator.h"
#include "engine/core/log/Log.h"
#include <cstdlib>

void* LowLevelAllocator::Calloc(size_t count, size_t size)
{
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        WriteLogEntry("Overflow in memory allocator.", 0, __FILE__, __LINE__, kLogModeError, 0);
        return nullptr;
    }
    return std::calloc(count, size);
}

const SystemMemoryFunctions& GetLowLevelSystemMemory()
{
    static const SystemMemoryFunctions functions = {&LowLevelAllocator::Malloc, &LowLevelAllocator::Realloc,
                                                    &LowLevelAllocator::Free};
    return functions;
}
