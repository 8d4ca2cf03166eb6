#pragma once
// The process-wide list of memory pools, created by the start-up registry (order 0) and
// emptied at shutdown, when every registered pool is destroyed. MemoryPool::Register appends
// to it, handing over the function that destroys and frees that pool.
#include <cstddef>

typedef void MemoryPoolDestroyFunction(void* pool);

// Appends a pool; its destroy function runs once at the registry's clean-up.
void RegisterMemoryPoolForCleanup(void* pool, MemoryPoolDestroyFunction* destroy);
size_t GetRegisteredMemoryPoolCount();

// The registry's initialise and clean-up functions (registered with order 0).
void InitializeMemoryPoolRegistry(void* userData);
void CleanupMemoryPoolRegistry(void* userData);
