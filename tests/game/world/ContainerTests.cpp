// The pooled array cache (size classes, the unpooled range above class 15) and the growable
// list (64-slot first growth, doubling, front and back edits, default values in freed slots,
// NaN-equal floats, reference equality through the element).
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "engine/core/threads/Thread.h"
#include "game/world/GrowableList.h"
#include "game/world/PooledArrayCache.h"
#include "platform/managed/Runtime.h"

namespace containertests
{
class ContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("ContainerDomain");
    }
};

// A reference element whose equality is by value, as a script class's own Equals would be.
class Named : public managed::Object
{
public:
    explicit Named(int v) : value(v) {}
    int value;
    bool Equals(const managed::Object* other) const override
    {
        const Named* n = dynamic_cast<const Named*>(other);
        return n != nullptr && n->value == value;
    }
};
} // namespace containertests

using containertests::ContainerTest;
using VelmoraGame::GrowableList;
using VelmoraGame::PooledArrayCache;

TEST_F(ContainerTest, PooledArraysRoundToPowersOfTwoAndOnlyClassesBelow16AreKept)
{
    using Cache = PooledArrayCache<int32_t>;
    struct Case
    {
        int32_t n, power, sizeClass;
    };
    for (const Case& c : {Case{-3, 0, 0}, Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 2, 2}, Case{3, 4, 2}, Case{5, 8, 3},
                          Case{16384, 16384, 15}, Case{16385, 32768, 15}, Case{1 << 30, 1 << 30, 31}})
    {
        EXPECT_EQ(c.power, Cache::NextPowerOfTwo(c.n)) << c.n;
        EXPECT_EQ(c.sizeClass, Cache::SizeClass(c.n)) << c.n;
    }
    Cache cache;
    EXPECT_EQ(0u, cache.Get(0)->GetLength());
    EXPECT_EQ(1u, cache.Get(1)->GetLength());
    EXPECT_EQ(8u, cache.Get(5)->GetLength());
    EXPECT_EQ(16384u, cache.Get(16384)->GetLength());
    managed::Ref<managed::Array> big = cache.Get(16385);
    EXPECT_EQ(16385u, big->GetLength()) << "beyond class 15 exactly the length asked";
    cache.Return(big);
    EXPECT_EQ(1u, cache.PooledCount(15)) << "16385 elements have 15 significant bits";
    cache.Return(managed::Array::New(managed::ClassOf<int32_t>(), 32768));
    EXPECT_EQ(1u, cache.PooledCount(15)) << "32768 elements and more are dropped";

    // A returned 5-element array sits in class 3, where a request for 3 or 4 may get it back
    // with its old contents.
    managed::Ref<managed::Array> five = managed::Array::New(managed::ClassOf<int32_t>(), 5);
    five->Data<int32_t>()[0] = 42;
    managed::Array* raw = five.Get();
    cache.Return(five);
    five = nullptr;
    managed::Ref<managed::Array> again = cache.Get(3);
    EXPECT_EQ(raw, again.Get());
    EXPECT_EQ(42, again->Data<int32_t>()[0]);
    cache.Return(nullptr);
}

TEST_F(ContainerTest, GrowableListGrowsFrom64ByDoublingAndEditsBothEnds)
{
    GrowableList<int32_t> list;
    EXPECT_EQ(0, list.Capacity());
    EXPECT_EQ(0, list.RemoveAt(0)) << "an empty list answers the default value";
    EXPECT_EQ(0, list.Pop());
    EXPECT_EQ(0, list.First());
    EXPECT_EQ(0, list.Count());
    list.Add(1);
    EXPECT_EQ(64, list.Capacity());
    for (int32_t i = 2; i <= 64; ++i)
        list.Add(i);
    EXPECT_EQ(64, list.Capacity());
    list.Add(65);
    EXPECT_EQ(128, list.Capacity());
    EXPECT_EQ(65, list.Count());
    EXPECT_EQ(1, list.First());
    EXPECT_EQ(65, list.Last());

    list.AddFirst(0);
    list.Insert(100, 3);
    EXPECT_EQ(0, list[0]);
    EXPECT_EQ(2, list[2]);
    EXPECT_EQ(100, list[3]);
    EXPECT_EQ(3, list[4]);
    EXPECT_EQ(0, list.RemoveFirst());
    EXPECT_EQ(100, list.RemoveAt(2));
    EXPECT_EQ(65, list.Pop());
    EXPECT_EQ(64, list.Count());
    EXPECT_EQ(0, list[64]) << "freed slots hold the default value";

    list.Add(7); // 7 now appears twice
    EXPECT_EQ(7, list.Remove(7));
    EXPECT_EQ(8, list[6]) << "only the first occurrence goes";
    EXPECT_TRUE(list.Contains(7));
    EXPECT_EQ(0, list.Remove(1000));

    list.Clear();
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(1, list[0]) << "Clear writes nothing";
    EXPECT_FALSE(list.Contains(1));
    bool raised = false;
    try
    {
        (void)list[128];
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised) << "outside the storage the indexer raises";
}

TEST_F(ContainerTest, FloatsMatchNaNAndReferencesUseTheirOwnEquality)
{
    GrowableList<float> floats;
    floats.Add(1.5f);
    floats.Add(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(floats.Contains(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(floats.Remove(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(1, floats.Count());

    GrowableList<managed::Ref<managed::Object>> refs;
    managed::Ref<managed::Object> a = managed::New<containertests::Named>(1);
    refs.Add(a);
    refs.Add(managed::New<containertests::Named>(2));
    managed::Ref<managed::Object> probe = managed::New<containertests::Named>(2);
    EXPECT_TRUE(refs.Contains(probe));
    managed::Ref<managed::Object> removed = refs.Remove(probe);
    ASSERT_TRUE(removed);
    EXPECT_NE(probe.Get(), removed.Get()) << "the element itself comes back";
    EXPECT_FALSE(refs[1]) << "a removed reference does not stay in the storage";

    refs.AddFirst(nullptr);
    bool raised = false;
    try
    {
        refs.Contains(probe);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised) << "an empty element met before a match is an error";
}
