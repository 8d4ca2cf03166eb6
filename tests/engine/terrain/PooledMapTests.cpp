// The pooled map: nodes of small entries come from the shared 64-byte node pool and go back to it
// when erased (a second fill of the same size takes no new bubble), erase destroys the entry's
// object and returns the next entry, and entries too large for a block still work.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/memory/MemoryPool.h"
#include "engine/terrain/DetailRenderer.h"
#include "engine/terrain/PooledMap.h"

namespace pooledmaptests
{
struct Counted
{
    static int& Alive()
    {
        static int n = 0;
        return n;
    }
    explicit Counted(int v) : value(v) { ++Alive(); }
    Counted(const Counted& o) : value(o.value) { ++Alive(); }
    ~Counted() { --Alive(); }
    int value;
};
struct Large
{
    char bytes[200];
};
} // namespace pooledmaptests

TEST(PooledMap, NodesComeFromTheSharedPoolAndReturnToIt)
{
    using namespace pooledmaptests;
    MemoryPool& pool = pooledmap_detail::NodePool();
    EXPECT_EQ(pool.GetBlockSize(), 64);
    EXPECT_EQ(pool.GetBubbleSize(), 32768);
    EXPECT_TRUE(pool.IsThreadSafe());
    static_assert(PooledNodeAllocator<std::pair<const int32_t, DetailRenderer::CachedPatch>>::kFitsBlock,
                  "a detail cache entry fits a block");
    {
        PooledMap<Counted> map;
        for (int i = 0; i < 2000; ++i)
            map.emplace(i, Counted(i));
        const int bubbles = pool.GetBubbleCount();
        EXPECT_GE(bubbles, 2000 * 64 / 32768) << "the nodes live in the pool's bubbles";
        EXPECT_EQ(Counted::Alive(), 2000);
        // Erase destroys the object and answers the next entry.
        auto next = map.erase(map.find(10));
        ASSERT_NE(next, map.end());
        EXPECT_EQ(next->first, 11);
        EXPECT_EQ(Counted::Alive(), 1999);
        map.clear();
        EXPECT_EQ(Counted::Alive(), 0);
        // Refilled: the freed blocks serve again.
        for (int i = 0; i < 2000; ++i)
            map.emplace(i, Counted(i));
        EXPECT_EQ(pool.GetBubbleCount(), bubbles);
        EXPECT_EQ(map.size(), 2000u);
        EXPECT_EQ(map.begin()->second.value, 0);
    }
    EXPECT_EQ(Counted::Alive(), 0);
    // Entries larger than a block come from the heap.
    static_assert(!PooledNodeAllocator<std::pair<const int32_t, Large>>::kFitsBlock, "a large entry");
    PooledMap<Large> large;
    large[3].bytes[199] = 7;
    large[1].bytes[0] = 1;
    EXPECT_EQ(large.begin()->first, 1);
    EXPECT_EQ(large[3].bytes[199], 7);
}
