#include "engine/terrain/PooledMap.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"

namespace pooledmap_detail
{
MemoryPool& NodePool()
{
    // Made on first use and registered with the process's pools; never torn down before them.
    static MemoryPool* pool = [] {
        MemoryPool* p = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "mempoolalloc",
                                                             int(kNodeBlockSize), 32768, 16);
        MemoryPool::Register(p);
        return p;
    }();
    return *pool;
}

void* AllocateNode()
{
    return NodePool().Allocate();
}

void FreeNode(void* node)
{
    NodePool().Deallocate(node);
}

void* AllocateLarge(size_t bytes, size_t alignment)
{
    return QUARN_MALLOC_ALIGNED(kMemPoolAlloc, bytes, alignment < 16 ? 16 : alignment);
}

void FreeLarge(void* block)
{
    QUARN_FREE(kMemPoolAlloc, block);
}
} // namespace pooledmap_detail
