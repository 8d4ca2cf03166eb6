#include <gtest/gtest.h>
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/ObjectHashes.h"

namespace
{
Object* Fake(uintptr_t n)
{
    return reinterpret_cast<Object*>(n * 16);
}

// Even ids whose home bucket is the same in a table of `buckets` buckets.
std::vector<int32_t> CollidingIds(size_t buckets, size_t count)
{
    std::vector<int32_t> ids;
    uint32_t home = JenkinsHash32(2) & uint32_t(buckets - 1);
    for (int32_t id = 2; ids.size() < count; id += 2)
        if ((JenkinsHash32(uint32_t(id)) & uint32_t(buckets - 1)) == home)
            ids.push_back(id);
    return ids;
}
} // namespace

TEST(InstanceIDToObjectMap, JenkinsHashMatchesTheSixStepMix)
{
    // Values computed independently from the six shift-add-xor steps.
    EXPECT_EQ(JenkinsHash32(0), 0x6b4ed927u);
    EXPECT_EQ(JenkinsHash32(1), 0xb48681b6u);
    EXPECT_EQ(FNV1aHash32(""), 0x811c9dc5u);
    EXPECT_EQ(FNV1aHash32("a"), 0xe40c292cu);
}

TEST(InstanceIDToObjectMap, StartsWith131072BucketsForTheEnginesMap)
{
    InstanceIDToObjectMap map(kInstanceIDMapInitialElements);
    EXPECT_EQ(map.bucket_count(), 131072u);
}

TEST(InstanceIDToObjectMap, InsertKeepsTheFirstEntryAndEraseOfAbsentIdIsHarmless)
{
    InstanceIDToObjectMap map;
    EXPECT_TRUE(map.Insert(-12, Fake(1)));
    EXPECT_FALSE(map.Insert(-12, Fake(2)));
    EXPECT_EQ(map.Find(-12), Fake(1));
    map.Erase(-14);
    map.Erase(0);
    EXPECT_EQ(map.size(), 1u);
    // The marker keys are never stored and never found.
    EXPECT_FALSE(map.Insert(-1, Fake(3)));
    EXPECT_FALSE(map.Insert(-2, Fake(3)));
    map.Erase(-2);
    EXPECT_EQ(map.Find(-1), nullptr);
    EXPECT_EQ(map.Find(-2), nullptr);
}

TEST(InstanceIDToObjectMap, InsertOrGetAnswersTheObjectHeldAfterwards)
{
    InstanceIDToObjectMap map;
    EXPECT_EQ(map.InsertOrGet(4, Fake(1)), Fake(1));
    EXPECT_EQ(map.InsertOrGet(4, Fake(2)), Fake(1));
    EXPECT_EQ(map.Find(4), Fake(1));
    EXPECT_EQ(map.InsertOrGet(-1, Fake(3)), nullptr);
    EXPECT_EQ(map.InsertOrGet(-2, Fake(3)), nullptr);
    EXPECT_EQ(map.size(), 1u);
    // Prefetching a bucket changes nothing, whatever the id.
    for (int32_t id : {4, -1, -2, 0, 123456})
        map.PrefetchBucket(id);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.Find(4), Fake(1));
}

TEST(InstanceIDToObjectMap, AllDeletedMapFindsNothing)
{
    InstanceIDToObjectMap map;
    for (int32_t id = 2; id <= 40; id += 2)
        map.Insert(id, Fake(uintptr_t(id)));
    for (int32_t id = 2; id <= 40; id += 2)
        map.Erase(id);
    EXPECT_EQ(map.size(), 0u);
    for (int32_t id = 2; id <= 40; id += 2)
        EXPECT_TRUE(map.find(id) == map.end());
}

TEST(InstanceIDToObjectMap, DeletedBucketOnTheProbePathDoesNotStopTheSearch)
{
    InstanceIDToObjectMap map;
    std::vector<int32_t> ids = CollidingIds(map.bucket_count(), 3);
    for (size_t i = 0; i < ids.size(); ++i)
        map.Insert(ids[i], Fake(i + 1));
    ASSERT_EQ(map.bucket_count(), InstanceIDToObjectMap().bucket_count()); // no rehash moved them apart
    map.Erase(ids[0]);
    map.Erase(ids[1]);
    EXPECT_EQ(map.Find(ids[2]), Fake(3));
    // Re-inserting reuses the deleted slot and both remain findable.
    map.Insert(ids[0], Fake(9));
    EXPECT_EQ(map.Find(ids[0]), Fake(9));
    EXPECT_EQ(map.Find(ids[2]), Fake(3));
    EXPECT_EQ(map.Find(ids[1]), nullptr);
}

TEST(InstanceIDToObjectMap, GrowsAndKeepsEveryEntry)
{
    InstanceIDToObjectMap map;
    for (int32_t i = 1; i <= 50000; ++i)
        map.Insert(-10 - 2 * i, Fake(uintptr_t(i)));
    for (int32_t i = 1; i <= 50000; ++i)
        ASSERT_EQ(map.Find(-10 - 2 * i), Fake(uintptr_t(i)));
    EXPECT_EQ(map.Find(-9), nullptr);
}
