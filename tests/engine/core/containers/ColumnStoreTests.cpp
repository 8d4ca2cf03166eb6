#include <gtest/gtest.h>
#include <vector>
#include "engine/core/containers/BitArray.h"
#include "engine/core/containers/ColumnStore.h"

namespace
{
// Columns are declared after the store so that they go first.
struct Scene
{
    ColumnStore store;
    BitColumn visible{store, false};
    CountedBitColumn enabled{store, true};
    float* values = nullptr;
    float defaultValue = 1.5f;
    Scene() { store.AddDataColumn(sizeof(float), reinterpret_cast<void**>(&values), &defaultValue); }
    ~Scene() { store.RemoveDataColumn(reinterpret_cast<void**>(&values)); }
};
} // namespace

TEST(ColumnStore, CapacityDoublesAndFreedIndicesComeBackFirst)
{
    Scene s;
    EXPECT_EQ(s.store.GetCapacity(), 0);
    std::vector<int> caps;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(s.store.Allocate(), i);
        caps.push_back(s.store.GetCapacity());
    }
    EXPECT_EQ(caps, (std::vector<int>{1, 2, 4, 4, 8}));
    s.store.Free(1);
    s.store.Free(3);
    EXPECT_EQ(s.store.Allocate(), 3); // last freed first
    EXPECT_EQ(s.store.Allocate(), 1);
    EXPECT_EQ(s.store.Allocate(), 5);
}

TEST(ColumnStore, DefaultsBitsAndCounts)
{
    Scene s;
    for (int i = 0; i < 40; ++i) // crosses a word of bits
        s.store.Allocate();
    EXPECT_EQ(s.enabled.GetSetCount(), 40);
    EXPECT_TRUE(s.enabled.Get(39));
    EXPECT_FALSE(s.visible.Get(39));
    EXPECT_EQ(s.values[39], 1.5f);
    s.values[7] = 9.0f;
    s.visible.Set(7, true);
    s.enabled.Set(8, false);
    EXPECT_EQ(s.enabled.GetSetCount(), 39);
    s.store.Free(7);
    s.store.Free(8); // already clear: the count does not drop again
    EXPECT_EQ(s.enabled.GetSetCount(), 38);
    EXPECT_FALSE(s.visible.Get(7));
    EXPECT_EQ(s.values[7], 1.5f);
    EXPECT_EQ(s.store.Allocate(), 8);
    EXPECT_EQ(s.enabled.GetSetCount(), 39);
}

TEST(ColumnStore, ColumnsAddedLaterCoverExistingSlots)
{
    ColumnStore store;
    store.Allocate();
    store.Allocate();
    store.Allocate();
    store.Free(1);
    CountedBitColumn late(store, true);
    EXPECT_EQ(late.GetSetCount(), 2);
    EXPECT_TRUE(late.Get(0));
    EXPECT_FALSE(late.Get(1));
    int* ints = nullptr;
    int def = 7;
    store.AddDataColumn(sizeof(int), reinterpret_cast<void**>(&ints), &def);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ints[2], 7);
    EXPECT_EQ(store.Allocate(), 1);
    EXPECT_EQ(late.GetSetCount(), 3);
    store.RemoveDataColumn(reinterpret_cast<void**>(&ints));
    EXPECT_EQ(ints, nullptr);
}

TEST(BitArray, WordFunctions)
{
    EXPECT_EQ(BitArrayWordCount(0), 0u);
    EXPECT_EQ(BitArrayWordCount(1), 1u);
    EXPECT_EQ(BitArrayWordCount(32), 1u);
    EXPECT_EQ(BitArrayWordCount(33), 2u);
    uint32_t a[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t b[2] = {0x0000FFFFu, 0x1u};
    AndNotBitArray(b, 64, a);
    EXPECT_EQ(a[0], 0xFFFF0000u);
    EXPECT_EQ(a[1], 0xFFFFFFFEu);
    CopyBitArray(b, 33, a);
    EXPECT_EQ(a[1], 1u);
    ClearBitArray(a, 40);
    EXPECT_EQ(a[0] | a[1], 0u);
    SetBit(a, 33);
    EXPECT_TRUE(TestBit(a, 33));
    EXPECT_EQ(a[1], 2u);
}
