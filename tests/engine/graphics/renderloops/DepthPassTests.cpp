// The depth and replacement passes' sort keys, orders and job split.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/renderloops/DepthPass.h"

namespace depthpass_tests
{
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace depthpass_tests

TEST(DepthPass, SortKeyFields)
{
    const uint64_t key = MakeDepthPassSortKey(0x1FF, true, 0x12345, 2.5f, 0x3F3, 0x1AB);
    EXPECT_EQ(key >> 56, 0xFFu);                                    // sub-shader, low 8 bits
    EXPECT_EQ((key >> 42) & 0x3FFFu, 0x12345u & 0x3FFFu);          // batched mesh
    EXPECT_EQ((key >> 32) & 0x3FFu, depthpass_tests::Bits(2.5f) >> 22); // depth's top 10 bits
    EXPECT_EQ((key >> 24) & 0xFFu, (0x3F3u >> 1) & 0xFFu);          // material state key >> 1
    EXPECT_EQ((key >> 16) & 0xFFu, 0xABu);                          // first static-batch sub-mesh
    EXPECT_EQ(key & 0xFFFFu, 0x2345u);                              // mesh id
    // Not statically batched: the 14 bits are all set.
    EXPECT_EQ((MakeDepthPassSortKey(0, false, 0x12345, 1.0f, 0, 0) >> 42) & 0x3FFFu, 0x3FFFu);
    // Nearer objects first within a shader and batch.
    EXPECT_LT(MakeDepthPassSortKey(0, false, 1, 1.0f, 0, 0), MakeDepthPassSortKey(0, false, 1, 8.0f, 0, 0));
}

TEST(DepthPass, JobSplitTakesAtLeast256ItemsAndTheLastTakesTheRest)
{
    struct Case
    {
        uint32_t items, jobs, expectedJobs;
        uint32_t lastSize;
    };
    const Case cases[] = {{1000, 8, 4, 250}, {1001, 8, 4, 251}, {255, 8, 1, 255}, {0, 8, 1, 0}, {5000, 2, 2, 2500}};
    for (const Case& c : cases)
    {
        dynamic_array<uint32_t> starts(kMemTempAlloc);
        ASSERT_EQ(SplitDepthPassJobs(c.items, c.jobs, starts), c.expectedJobs) << c.items;
        ASSERT_EQ(starts.size(), c.expectedJobs + 1);
        EXPECT_EQ(starts.back(), c.items);
        EXPECT_EQ(starts[c.expectedJobs] - starts[c.expectedJobs - 1], c.lastSize) << c.items;
        for (uint32_t j = 0; j + 1 < c.expectedJobs; ++j)
            EXPECT_EQ(starts[j + 1] - starts[j], c.items / c.expectedJobs);
    }
}

TEST(DepthPass, ItemOrders)
{
    // Depth items: key, then slot (two slots of one node with equal keys draw in slot order).
    DepthPassItem depth[3] = {{5, 0, 0, nullptr, 2}, {5, 0, 0, nullptr, 1}, {3, 1, 0, nullptr, 0}};
    SortDepthPassItems(depth, 3);
    EXPECT_EQ(depth[0].key, 3u);
    EXPECT_EQ(depth[1].materialSlot, 1);
    EXPECT_EQ(depth[2].materialSlot, 2);
    // Replacement items: sorting key, key, then draw order descending.
    ReplacementPassItem r[3] = {};
    r[0].sortingKey = 2;
    r[0].key = 1;
    r[1].sortingKey = 1;
    r[1].key = 9;
    r[1].drawOrder = 1;
    r[2].sortingKey = 1;
    r[2].key = 9;
    r[2].drawOrder = 7;
    SortReplacementPassItems(r, 3);
    EXPECT_EQ(r[0].drawOrder, 7);
    EXPECT_EQ(r[1].drawOrder, 1);
    EXPECT_EQ(r[2].sortingKey, 2u);
}
