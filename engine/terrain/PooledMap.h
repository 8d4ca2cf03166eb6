#pragma once
// An ordered map from an int key to an object held in the map's node, whose nodes come from one
// process-wide thread-safe pool of 64-byte blocks ("mempoolalloc", label PoolAlloc, 32768-byte
// bubbles, made on first use and kept): the detail renderer's mesh caches make and drop entries
// every frame without going to the heap. Erasing an entry destroys its object and returns the
// node to the pool; nodes larger than a block come from the heap under the same label.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class MemoryPool;

namespace pooledmap_detail
{
static constexpr size_t kNodeBlockSize = 64;
MemoryPool& NodePool();
void* AllocateNode();
void FreeNode(void* node);
void* AllocateLarge(size_t bytes, size_t alignment);
void FreeLarge(void* block);
} // namespace pooledmap_detail

template <class T>
struct PooledNodeAllocator
{
    typedef T value_type;
    PooledNodeAllocator() = default;
    template <class U>
    PooledNodeAllocator(const PooledNodeAllocator<U>&)
    {
    }
    static constexpr bool kFitsBlock = sizeof(T) <= pooledmap_detail::kNodeBlockSize && alignof(T) <= 16;
    T* allocate(size_t n)
    {
        if (kFitsBlock && n == 1)
            return static_cast<T*>(pooledmap_detail::AllocateNode());
        return static_cast<T*>(pooledmap_detail::AllocateLarge(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t n)
    {
        if (kFitsBlock && n == 1)
            pooledmap_detail::FreeNode(p);
        else
            pooledmap_detail::FreeLarge(p);
    }
    template <class U>
    bool operator==(const PooledNodeAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const PooledNodeAllocator<U>&) const
    {
        return false;
    }
};

template <class T>
using PooledMap = std::map<int32_t, T, std::less<int32_t>, PooledNodeAllocator<std::pair<const int32_t, T>>>;
