#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/utility/RadixSort.h"

namespace
{
struct Item
{
    uint64_t key;
    uint32_t index;
};

// The sort against std::stable_sort of the same keys: counts around the pass edges, key
// widths that are and are not multiples of the digit, few distinct keys (stability, and passes
// whose digit every element shares) and full 64-bit keys.
TEST(RadixSort, GivesTheStableOrderOfTheKeysLowBits)
{
    struct Case
    {
        uint32_t count;
        int bits;
        uint64_t distinct; // 0: any value
    };
    const Case cases[] = {{0, 64, 0},  {1, 64, 0},   {2, 11, 3},     {7, 12, 0},    {100, 22, 4},
                          {1000, 33, 0}, {1000, 64, 0}, {4096, 64, 5}, {3000, 1, 2}, {500, 40, 1}};
    std::mt19937_64 random(7);
    for (const Case& c : cases)
    {
        const uint64_t mask = c.bits == 64 ? ~uint64_t(0) : (uint64_t(1) << c.bits) - 1;
        std::vector<Item> items(c.count), other(c.count);
        for (uint32_t i = 0; i < c.count; ++i)
        {
            uint64_t v = random();
            if (c.distinct != 0)
                v = (v % c.distinct) << (c.bits > 8 ? c.bits - 8 : 0);
            items[i] = Item{v & mask, i};
        }
        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Item& a, const Item& b) { return a.key < b.key; });
        const Item* sorted = RadixSortByKey(items.data(), other.data(), c.count, c.bits,
                                            [](const Item& it) { return it.key; });
        ASSERT_TRUE(sorted == items.data() || sorted == other.data());
        for (uint32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(sorted[i].index, expected[i].index) << "count " << c.count << " bits " << c.bits << " at " << i;
    }
}
} // namespace
