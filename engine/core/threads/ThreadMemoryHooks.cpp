#include "engine/core/threads/ThreadMemoryHooks.h"

// MEMORY MANAGER HOOK: until the memory manager exists these do nothing, and a thread's
// temporary requests go to the overflow label. Replace the bodies with
// MemoryManager::ThreadInitialize(tempAllocatorSize) and MemoryManager::ThreadCleanup().
void ThreadMemoryInitialize(uint64_t tempAllocatorSize)
{
    (void)tempAllocatorSize;
}

void ThreadMemoryCleanup()
{
}
