#include <gtest/gtest.h>
#include <map>
#include "engine/object/serialize/RemapperNodePool.h"

// A map over the pool keeps its entries through growth across blocks, erasing and refilling,
// and copies of the allocator share the pool.
TEST(RemapperNodePool, MapEntriesSurviveGrowthEraseAndRefill)
{
    RemapperNodePool pool;
    typedef std::map<int, long, std::less<int>, RemapperNodeAllocator<std::pair<const int, long>>> Map;
    Map map{std::less<int>(), Map::allocator_type(&pool)};
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 1000; ++i)
            map.emplace_hint(map.end(), i * 2, long(i) * 7 + round);
        for (int i = 0; i < 1000; i += 2)
            map.erase(i * 2);
        for (int i = 0; i < 1000; i += 2)
            map[i * 2] = long(i) * 7 + round;
        ASSERT_EQ(map.size(), 1000u);
        int expected = 0;
        for (const auto& kv : map)
        {
            ASSERT_EQ(kv.first, expected * 2);
            ASSERT_EQ(kv.second, long(expected) * 7 + round);
            ++expected;
        }
        map.clear();
    }
    Map copy(map.get_allocator());
    EXPECT_TRUE(copy.get_allocator() == map.get_allocator());
}
