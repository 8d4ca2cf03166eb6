#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/containers/CollisionCellCache.h"

TEST(CollisionCellCache, CellsAreFourTimesAsTallAsWide)
{
    const Vector3f up(0, 1, 0);
    auto key = [&](float x, float y, float z) { return CollisionCellCache::ComputeKey(Vector3f(x, y, z), up, 1.0f); };
    EXPECT_EQ(key(0.5f, 0, 0), key(0.9f, 0, 0));
    EXPECT_NE(key(0.9f, 0, 0), key(1.0f, 0, 0));
    EXPECT_EQ(key(0, 3.9f, 0), key(0, 0, 0));
    EXPECT_NE(key(0, 4.0f, 0), key(0, 0, 0));
    EXPECT_NE(key(-0.1f, 0, 0), key(0.1f, 0, 0)); // floor, not truncation
    EXPECT_EQ(CollisionCellCache::ComputeKey(Vector3f(5, 0, 0), up, 10.0f),
              CollisionCellCache::ComputeKey(Vector3f(9.9f, 0, 0), up, 10.0f));
    // Far and invalid positions still give a key.
    CollisionCellCache::ComputeKey(Vector3f(1e30f, -1e30f, NAN), up, 1.0f);
}

TEST(CollisionCellCache, DirectionFaces)
{
    struct Case
    {
        Vector3f d;
        int face;
    } cases[] = {
        {{1, 1, 0}, 0},  {{-1, 0.5f, 0}, 1}, {{0, 0, 0}, 1},  {{0, 2, 1}, 2},
        {{0, -2, 1}, 3}, {{0, 1, 2}, 4},     {{0, 1, -2}, 5}, {{0, 0, 3}, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollisionCellCache::DirectionFace(c.d), c.face) << c.d.x << "," << c.d.y << "," << c.d.z;
    const Vector3f p(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(CollisionCellCache::ComputeKey(p, Vector3f(1, 0, 0), 1) ^ CollisionCellCache::ComputeKey(p, Vector3f(-1, 0, 0), 1),
              1u);
}

TEST(CollisionCellCache, InsertOverwritesAndFindReadsBack)
{
    CollisionCellCache cache;
    const Vector3f dir(0, -1, 0);
    Vector3f a, b;
    int32_t i = 0, j = 0;
    EXPECT_FALSE(cache.Find(Vector3f(0, 0, 0), dir, a, b, i, j, 1.0f));
    EXPECT_TRUE(cache.Insert(Vector3f(0.2f, 0, 0), dir, Vector3f(1, 2, 3), Vector3f(4, 5, 6), 7, 8, 1.0f));
    EXPECT_TRUE(cache.Insert(Vector3f(0.7f, 0, 0), dir, Vector3f(9, 9, 9), Vector3f(8, 8, 8), 70, 80, 1.0f));
    EXPECT_EQ(cache.GetElementCount(), 1u);
    ASSERT_TRUE(cache.Find(Vector3f(0.5f, 1.0f, 0.5f), dir, a, b, i, j, 1.0f));
    EXPECT_EQ(a, Vector3f(9, 9, 9));
    EXPECT_EQ(b, Vector3f(8, 8, 8));
    EXPECT_EQ(i, 70);
    EXPECT_EQ(j, 80);
    EXPECT_FALSE(cache.Find(Vector3f(0.5f, 0, 0), Vector3f(0, 1, 0), a, b, i, j, 1.0f)); // other face
}

TEST(CollisionCellCache, GrowsPastHalfFullAndClears)
{
    CollisionCellCache cache;
    EXPECT_EQ(cache.GetBucketCount(), 32u);
    const Vector3f dir(1, 0, 0);
    for (int n = 0; n < 1000; ++n)
        cache.Insert(Vector3f(float(n), 0, 0), dir, Vector3f(float(n), 0, 0), Vector3f(), n, -n, 1.0f);
    EXPECT_EQ(cache.GetElementCount(), 1000u);
    EXPECT_EQ(cache.GetBucketCount(), 2048u); // the smallest power of two whose half exceeds 1000
    for (int n = 0; n < 1000; ++n)
    {
        Vector3f a, b;
        int32_t i, j;
        ASSERT_TRUE(cache.Find(Vector3f(n + 0.5f, 0, 0), dir, a, b, i, j, 1.0f)) << n;
        EXPECT_EQ(i, n);
        EXPECT_EQ(j, -n);
    }
    // 16 entries fill half of 32 buckets; the 17th grows the table.
    CollisionCellCache small;
    for (int n = 0; n < 16; ++n)
        small.Insert(Vector3f(float(n), 0, 0), dir, Vector3f(), Vector3f(), 0, 0, 1.0f);
    EXPECT_EQ(small.GetBucketCount(), 32u);
    small.Insert(Vector3f(16, 0, 0), dir, Vector3f(), Vector3f(), 0, 0, 1.0f);
    EXPECT_EQ(small.GetBucketCount(), 64u);

    cache.Clear();
    EXPECT_EQ(cache.GetBucketCount(), 32u);
    EXPECT_EQ(cache.GetElementCount(), 0u);
    Vector3f a, b;
    int32_t i, j;
    EXPECT_FALSE(cache.Find(Vector3f(3, 0, 0), dir, a, b, i, j, 1.0f));
}
