#include "engine/core/utility/MemoryPoolRegistry.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"

namespace
{
struct RegisteredPool
{
    void* pool;
    MemoryPoolDestroyFunction* destroy;
};

typedef dynamic_array<RegisteredPool> PoolList;
PoolList* s_Pools = nullptr;

RegisterRuntimeInitializeAndCleanup s_PoolRegistryRegistration(&InitializeMemoryPoolRegistry,
                                                                &CleanupMemoryPoolRegistry, 0, nullptr);
} // namespace

void InitializeMemoryPoolRegistry(void*)
{
    if (s_Pools == nullptr)
        s_Pools = QUARN_NEW(PoolList, kMemPoolAlloc)(kMemPoolAlloc);
}

void CleanupMemoryPoolRegistry(void*)
{
    if (s_Pools == nullptr)
        return;
    for (size_t i = 0; i < s_Pools->size(); ++i)
        (*s_Pools)[i].destroy((*s_Pools)[i].pool);
    s_Pools->clear_dealloc();
    QUARN_DELETE(s_Pools, kMemPoolAlloc);
}

void RegisterMemoryPoolForCleanup(void* pool, MemoryPoolDestroyFunction* destroy)
{
    if (pool == nullptr || destroy == nullptr)
        return;
    // A pool made before the runtime's initialisation still gets a list to join.
    InitializeMemoryPoolRegistry(nullptr);
    s_Pools->push_back(RegisteredPool{pool, destroy});
}

size_t GetRegisteredMemoryPoolCount()
{
    return s_Pools ? s_Pools->size() : 0;
}
