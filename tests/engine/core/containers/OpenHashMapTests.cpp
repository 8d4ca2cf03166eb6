// The open-addressing map: probing order, markers, growth, erasure with the shrink at the next
// insertion, and clearing.
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include "engine/core/containers/OpenHashMap.h"

namespace openhashmap_tests
{
// Every key lands in bucket (key & mask) unless the hash is forced: probing is visible.
struct IdentityHash
{
    uint32_t operator()(int32_t k) const { return uint32_t(k); }
};
struct SameBucketHash
{
    uint32_t operator()(int32_t) const { return 5; }
};
struct IntEqual
{
    bool operator()(int32_t a, int32_t b) const { return a == b; }
};
typedef OpenHashMap<int32_t, int32_t, IdentityHash, IntEqual> Map;
typedef OpenHashMap<int32_t, int32_t, SameBucketHash, IntEqual> CollidingMap;

TEST(OpenHashMap, CollisionsProbeByGrowingSteps)
{
    CollidingMap map(kMemTempAlloc, 0);
    for (int32_t k = 1; k <= 4; ++k)
        EXPECT_TRUE(map.Insert(k, k * 10).second);
    // Home 5, then +1, +2, +3: buckets 5, 6, 8, 11.
    EXPECT_EQ(map.BucketAt(5).key, 1);
    EXPECT_EQ(map.BucketAt(6).key, 2);
    EXPECT_EQ(map.BucketAt(8).key, 3);
    EXPECT_EQ(map.BucketAt(11).key, 4);
    for (int32_t k = 1; k <= 4; ++k)
        EXPECT_EQ(*map.Find(k), k * 10);
    EXPECT_EQ(map.Find(5), nullptr);
    // An existing key is not overwritten; the empty marker is no key.
    EXPECT_FALSE(map.Insert(2, 99).second);
    EXPECT_EQ(*map.Find(2), 20);
    EXPECT_FALSE(map.Insert(0, 1).second);
}

TEST(OpenHashMap, GrowsPastHalfAndErasesWithTheDeletedMarker)
{
    Map map(kMemTempAlloc, 0);
    map.SetDeletedKey(-1);
    for (int32_t k = 1; k <= 16; ++k)
        map.Insert(k, k);
    EXPECT_EQ(map.BucketCount(), 32u); // 16 entries fill exactly half
    map.Insert(17, 17);
    EXPECT_EQ(map.BucketCount(), 64u); // the 17th would pass it
    EXPECT_FALSE(map.Erase(100));
    EXPECT_TRUE(map.Erase(3));
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_EQ(map.Size(), 16u);
    // A probe passes the erased bucket; a new entry reuses it.
    CollidingMap colliding(kMemTempAlloc, 0);
    colliding.SetDeletedKey(-1);
    colliding.Insert(1, 1);
    colliding.Insert(2, 2);
    colliding.Erase(1);
    EXPECT_EQ(*colliding.Find(2), 2);
    colliding.Insert(7, 7);
    EXPECT_EQ(colliding.BucketAt(5).key, 7);
    // Iteration skips free and erased buckets, in bucket order.
    std::vector<int32_t> keys;
    map.ForEach([&](int32_t k, int32_t) { keys.push_back(k); });
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(OpenHashMap, ShrinksAtTheNextInsertionAfterErasuresAndClears)
{
    Map map(kMemTempAlloc, 0);
    map.SetDeletedKey(-1);
    for (int32_t k = 1; k <= 200; ++k)
        map.Insert(k, k);
    EXPECT_EQ(map.BucketCount(), 512u);
    for (int32_t k = 1; k <= 195; ++k)
        map.Erase(k);
    EXPECT_EQ(map.BucketCount(), 512u); // erasing alone never rebuilds
    map.Insert(1000, 1);
    EXPECT_EQ(map.BucketCount(), 32u);
    for (int32_t k = 196; k <= 200; ++k)
        EXPECT_EQ(*map.Find(k), k);
    EXPECT_EQ(*map.Find(1000), 1);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.BucketCount(), 32u);
    EXPECT_EQ(map.Find(200), nullptr);
}

TEST(OpenHashMap, MatchesAReferenceMapUnderMixedOperations)
{
    Map map(kMemTempAlloc, 0);
    map.SetDeletedKey(-1);
    std::map<int32_t, int32_t> reference;
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const int32_t key = int32_t((state >> 8) % 300) + 1;
        if ((state & 3) == 0)
        {
            EXPECT_EQ(map.Erase(key), reference.erase(key) == 1);
        }
        else
        {
            const bool inserted = map.Insert(key, i).second;
            EXPECT_EQ(inserted, reference.emplace(key, i).second);
        }
    }
    EXPECT_EQ(map.Size(), reference.size());
    for (const auto& kv : reference)
        ASSERT_NE(map.Find(kv.first), nullptr);
    EXPECT_LE(map.Size() * 2, map.BucketCount());
}
} // namespace openhashmap_tests
