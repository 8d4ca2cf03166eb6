#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include "framework/pools/BinaryHeap.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/Singleton.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace poolsbuildingblockstests
{
using VelmoraRuntime::BinaryHeap;

TEST(BinaryHeapTest, PopsGreatestFirstAndGrowsByDoubling)
{
    fwtest::Start();
    BinaryHeap<int32_t> heap;
    for (int32_t v : {5, 1, 9, 3})
        heap.Push(v);
    EXPECT_EQ(9, heap.Peek());
    std::vector<int32_t> popped;
    while (heap.get_Count() > 0)
        popped.push_back(heap.Pop());
    EXPECT_EQ((std::vector<int32_t>{9, 5, 3, 1}), popped);

    BinaryHeap<int32_t> grow;
    for (int32_t i = 0; i < 16; ++i)
        grow.Push(i);
    EXPECT_EQ(16, grow.Capacity());
    grow.Push(16);
    EXPECT_EQ(32, grow.Capacity());
    grow.Clear();
    EXPECT_EQ(0, grow.get_Count());
    EXPECT_EQ("InvalidOperationException", fwtest::RaisedClass([&] { grow.Peek(); }));
    EXPECT_EQ("InvalidOperationException", fwtest::RaisedClass([&] { grow.Pop(); }));
}

TEST(BinaryHeapTest, MatchesASortedOrderUnderAnyComparer)
{
    fwtest::Start();
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round)
    {
        // Smallest first through a reversed comparer; capacity 0 must still work.
        BinaryHeap<std::string> heap(0, [](const std::string& a, const std::string& b) { return a < b ? 1 : (b < a ? -1 : 0); });
        std::vector<std::string> values;
        for (int i = 0; i < 1 + round * 7; ++i)
            values.push_back(std::to_string(random() % 50));
        for (const std::string& v : values)
            heap.Push(v);
        std::vector<std::string> seen(heap.begin(), heap.end());
        EXPECT_EQ(values.size(), seen.size());
        std::sort(values.begin(), values.end());
        std::vector<std::string> popped;
        while (heap.get_Count() > 0)
            popped.push_back(heap.Pop());
        EXPECT_EQ(values, popped);
    }
}

struct Plain
{
    int value = 41;
};

TEST(SingletonTest, MakesOneInstanceOnFirstUse)
{
    fwtest::Start();
    EXPECT_FALSE(VelmoraRuntime::Singleton<Plain>::HasInstance());
    Plain* first = VelmoraRuntime::Singleton<Plain>::Instance();
    first->value = 42;
    EXPECT_EQ(first, VelmoraRuntime::Singleton<Plain>::Instance());
    EXPECT_EQ(42, VelmoraRuntime::Singleton<Plain>::Instance()->value);
    EXPECT_TRUE(VelmoraRuntime::Singleton<Plain>::HasInstance());
}
} // namespace poolsbuildingblockstests


namespace poolstrategytests
{
TEST(PoolStrategyTest, DefaultsAndSerializedFieldsInOrder)
{
    fwtest::Start();
    managed::Class* klass = VelmoraRuntime::RegisterPoolStrategyClass();
    ASSERT_NE(nullptr, klass);
    managed::Ref<VelmoraRuntime::PoolStrategy> strategy = managed::New<VelmoraRuntime::PoolStrategy>();
    EXPECT_EQ(30.0f, strategy->get_PrefabReleaseTime());
    EXPECT_EQ(60.0f, strategy->get_InstanceReleaseTime());
    EXPECT_EQ(5, strategy->get_InstanceMaxCount());
    ASSERT_EQ(3u, klass->fields.size());
    EXPECT_STREQ("PrefabReleaseTime", klass->fields[0]->name);
    EXPECT_STREQ("InstanceReleaseTime", klass->fields[1]->name);
    EXPECT_STREQ("InstanceMaxCount", klass->fields[2]->name);
    EXPECT_EQ(managed::Corlib().single, klass->fields[0]->type);
    EXPECT_EQ(managed::Corlib().int32, klass->fields[2]->type);
    EXPECT_STREQ("Velmora/Pool/Pool Strategy", VelmoraRuntime::PoolStrategy::kMenuPath);
}
} // namespace poolstrategytests
