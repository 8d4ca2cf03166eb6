#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace textureidmap_tests
{
using graphics_tests::GfxLogCapture;
using graphics_tests::GfxTest;

void InsertWithRoom(TextureIdMap& map, uint32_t id, intptr_t value)
{
    map.insert(id, value);
}

// Two ids whose probe sequences start in the same bucket of a 32-bucket table.
void FindCollidingPair(uint32_t& a, uint32_t& b)
{
    a = 100;
    for (b = a + 1;; ++b)
        if ((TextureIdMap::Hash(a) & 31) == (TextureIdMap::Hash(b) & 31))
            return;
}

TEST(TextureIdMap, JenkinsHashKnownValues)
{
    // The published six-step mix, evaluated independently for 0 and 1.
    EXPECT_EQ(TextureIdMap::Hash(0), 0x6b4ed927u);
    EXPECT_EQ(TextureIdMap::Hash(1), 0xb48681b6u);
}

TEST(TextureIdMap, GrowsOnTheSeventeenthInsert)
{
    TextureIdMap map;
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.find(11), map.end()); // empty map
    for (uint32_t id = 11; id < 27; ++id)
        InsertWithRoom(map, id, intptr_t(id * 10));
    EXPECT_EQ(map.size(), 16u);
    EXPECT_EQ(map.bucket_count(), 32u);
    InsertWithRoom(map, 27, 270);
    EXPECT_EQ(map.bucket_count(), 64u);
    for (uint32_t id = 11; id <= 27; ++id)
    {
        TextureIdMap::iterator it = map.find(id);
        ASSERT_NE(it, map.end()) << id;
        EXPECT_EQ(it->value, intptr_t(id * 10));
    }
    size_t iterated = 0;
    for (TextureIdMap::iterator it = map.begin(); it != map.end(); ++it)
        ++iterated;
    EXPECT_EQ(iterated, 17u);
}

TEST(TextureIdMap, InsertAloneMakesRoomAndNeverFillsTheTable)
{
    TextureIdMap map;
    for (uint32_t id = 1; id <= 17; ++id)
        EXPECT_TRUE(map.insert(id, intptr_t(id)).inserted);
    // Growing is insert's own job: a table left at 32 buckets would fill and its probes loop.
    ASSERT_EQ(map.bucket_count(), 64u);
    for (uint32_t id = 18; id <= 1000; ++id)
    {
        ASSERT_TRUE(map.insert(id, intptr_t(id)).inserted) << id;
        ASSERT_LE(map.element_count() * 2, map.bucket_count()) << id;
    }
    // A present id is answered unchanged and makes no room.
    const size_t buckets = map.bucket_count();
    TextureIdMap::InsertResult again = map.insert(500, 7);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.position->value, 500);
    EXPECT_EQ(map.bucket_count(), buckets);
    for (uint32_t id = 1; id <= 1000; ++id)
    {
        TextureIdMap::iterator it = map.find(id);
        ASSERT_NE(it, map.end()) << id;
        EXPECT_EQ(it->value, intptr_t(id));
    }
    // After mass erasure, the next insert shrinks first and lands in the smaller table.
    for (uint32_t id = 1; id <= 995; ++id)
        map.erase(id);
    TextureIdMap::InsertResult fresh = map.insert(5000, 9);
    EXPECT_TRUE(fresh.inserted);
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.find(5000)->value, 9);
    EXPECT_EQ(map.size(), 6u);
}

TEST(TextureIdMap, ErasedBucketIsReusedAndProbingContinuesPastIt)
{
    uint32_t a, b;
    FindCollidingPair(a, b);
    TextureIdMap map;
    InsertWithRoom(map, a, 1);
    InsertWithRoom(map, b, 2);
    EXPECT_TRUE(map.erase(a));
    EXPECT_FALSE(map.erase(a));
    EXPECT_EQ(map.deleted_count(), 1u);
    // b sits behind the deleted bucket on the same probe path.
    ASSERT_NE(map.find(b), map.end());
    EXPECT_EQ(map.find(b)->value, 2);
    EXPECT_EQ(map.find(a), map.end());
    const size_t elements = map.element_count();
    TextureIdMap::InsertResult r = map.insert(a, 3);
    EXPECT_TRUE(r.inserted);
    EXPECT_EQ(map.deleted_count(), 0u);
    EXPECT_EQ(map.element_count(), elements);
    size_t iterated = 0;
    for (TextureIdMap::iterator it = map.begin(); it != map.end(); ++it)
        ++iterated;
    EXPECT_EQ(iterated, 2u);
}

TEST(TextureIdMap, ShrinksAfterEnoughErasesButNeverBelow32)
{
    TextureIdMap map;
    for (uint32_t id = 1000; id < 1100; ++id)
        InsertWithRoom(map, id, 1);
    EXPECT_EQ(map.bucket_count(), 256u);
    for (uint32_t id = 1000; id < 1095; ++id)
        map.erase(id);
    EXPECT_EQ(map.bucket_count(), 256u); // erase only asks for a shrink
    InsertWithRoom(map, 5000, 7);
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.size(), 6u);
    EXPECT_EQ(map.deleted_count(), 0u);
    for (uint32_t id = 1095; id < 1100; ++id)
        EXPECT_NE(map.find(id), map.end());
    map.erase(5000);
    InsertWithRoom(map, 5001, 1);
    EXPECT_EQ(map.bucket_count(), 32u);
}

TEST(TextureIdMap, ReservedKeysAreNeverStored)
{
    TextureIdMap map;
    InsertWithRoom(map, 12, 5);
    for (uint32_t reserved : {TextureIdMap::kEmptyKey, TextureIdMap::kDeletedKey})
    {
        EXPECT_FALSE(map.insert(reserved, 9).inserted);
        EXPECT_EQ(map.find(reserved), map.end());
        EXPECT_FALSE(map.erase(reserved));
    }
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(12)->value, 5);
}

class TextureIdMapDevice : public GfxTest
{
};

TEST_F(TextureIdMapDevice, RegisterReplacesAndRefusesReservedIds)
{
    GfxLogCapture log;
    CreateTextureIdMap();
    GfxDeviceNull device;
    device.RegisterNativeTexture(20, 111, 2);
    const size_t elements = GetTextureIdMap()->element_count();
    device.RegisterNativeTexture(20, 222, 2);
    EXPECT_EQ(GetTextureIdMap()->element_count(), elements);
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(20), 222);

    device.RegisterNativeTexture(0xFFFFFFFFu, 5, 2);
    device.RegisterNativeTexture(0xFFFFFFFEu, 5, 2);
    EXPECT_EQ(GfxLogCapture::Count("RegisterNativeTexture: texture id 4294967295 is reserved and cannot be registered"),
              1);
    EXPECT_EQ(GfxLogCapture::Count("RegisterNativeTexture: texture id 4294967294 is reserved and cannot be registered"),
              1);
    EXPECT_EQ(GetTextureIdMap()->size(), 1u);
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(0xFFFFFFFEu), 0);
    EXPECT_FALSE(device.UnregisterNativeTexture(0xFFFFFFFFu));
    EXPECT_TRUE(device.UnregisterNativeTexture(20));
    EXPECT_FALSE(device.UnregisterNativeTexture(20));
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(20), 0);
    DestroyTextureIdMap();
    EXPECT_EQ(GetTextureIdMap(), nullptr);
    device.RegisterNativeTexture(21, 1, 2); // no map: nothing to record into
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(21), 0);
}

TEST_F(TextureIdMapDevice, ConcurrentRegistrationAndLookupUnderTheLock)
{
    CreateTextureIdMap();
    GfxDeviceNull device;
    const int kThreads = 4;
    const uint32_t kPerThread = 3000;
    std::atomic<int> mismatches(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&device, &mismatches, t] {
            const uint32_t base = 100 + uint32_t(t) * kPerThread;
            for (uint32_t i = 0; i < kPerThread; ++i)
            {
                const uint32_t id = base + i;
                device.RegisterNativeTexture(id, intptr_t(id) * 3, 2);
                if (TextureIdMap::QueryNativeTexture(id) != intptr_t(id) * 3)
                    ++mismatches;
                if (i % 2 == 1)
                    device.UnregisterNativeTexture(id - 1);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    TextureIdMap* map = GetTextureIdMap();
    EXPECT_EQ(map->size(), size_t(kThreads) * kPerThread / 2);
    for (int t = 0; t < kThreads; ++t)
    {
        const uint32_t base = 100 + uint32_t(t) * kPerThread;
        EXPECT_EQ(TextureIdMap::QueryNativeTexture(base), 0);
        EXPECT_EQ(TextureIdMap::QueryNativeTexture(base + 1), intptr_t(base + 1) * 3);
    }
    EXPECT_EQ(GetTextureIdMapLock().GetValue(), 0u);
    DestroyTextureIdMap();
}
} // namespace textureidmap_tests
