#pragma once
// Node storage for the persistent manager's remapper maps. Loading a file without an id range
// adds two map entries per object; taking each node from the general allocator cost more than
// the rest of the insert. Nodes come from blocks of a pool instead, and the blocks go back when
// the last node of the pool does.
#include <cstddef>
#include "engine/core/memory/MemoryMacros.h"

class RemapperNodePool
{
public:
    RemapperNodePool() = default;
    RemapperNodePool(const RemapperNodePool&) = delete;
    RemapperNodePool& operator=(const RemapperNodePool&) = delete;
    ~RemapperNodePool() { ReleaseBlocks(); }

    // One node of `size` bytes; the pool serves a single node size, fixed by its first request
    // (other requests answer null and the caller allocates them itself).
    void* Allocate(size_t size);
    // A node the pool gave.
    void Free(void* node);
    bool Serves(size_t size) const { return size == m_NodeSize; }
    void Claim(size_t size)
    {
        if (m_NodeSize == 0)
            m_NodeSize = size < sizeof(void*) ? sizeof(void*) : size;
    }

private:
    static constexpr size_t kNodesPerBlock = 256;
    void ReleaseBlocks();

    size_t m_NodeSize = 0;
    void* m_Free = nullptr;   // singly linked through the nodes' first bytes
    void* m_Blocks = nullptr; // singly linked through each block's first bytes
    size_t m_Live = 0;
};

// The standard allocator interface over a pool: single nodes of the pool's size come from it,
// anything else from the labelled allocator.
template <typename T>
struct RemapperNodeAllocator
{
    typedef T value_type;
    RemapperNodePool* pool;

    explicit RemapperNodeAllocator(RemapperNodePool* p) : pool(p) {}
    template <typename U>
    RemapperNodeAllocator(const RemapperNodeAllocator<U>& other) : pool(other.pool)
    {
    }

    T* allocate(size_t n)
    {
        if (n == 1)
        {
            pool->Claim(sizeof(T));
            if (pool->Serves(sizeof(T)))
                return static_cast<T*>(pool->Allocate(sizeof(T)));
        }
        return static_cast<T*>(QUARN_MALLOC_ALIGNED(kMemSerialization, n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t n)
    {
        if (n == 1 && pool->Serves(sizeof(T)))
            pool->Free(p);
        else
            QUARN_FREE(kMemSerialization, p);
    }
    template <typename U>
    bool operator==(const RemapperNodeAllocator<U>& other) const
    {
        return pool == other.pool;
    }
    template <typename U>
    bool operator!=(const RemapperNodeAllocator<U>& other) const
    {
        return pool != other.pool;
    }
};
