#include <gtest/gtest.h>
#include "engine/core/containers/VersionedHandleAllocator.h"

TEST(VersionedHandleAllocator, HandlesCarryIndexAndVersion)
{
    VersionedHandleAllocator a(kMemDefault);
    EXPECT_FALSE(a.IsValid(0));
    uint32_t first = a.Allocate();
    EXPECT_EQ(first, 0x01000001u);
    EXPECT_TRUE(a.IsValid(first));
    a.Free(first);
    EXPECT_FALSE(a.IsValid(first));
    uint32_t second = a.Allocate();
    EXPECT_EQ(second, 0x02000001u); // same slot, next version
    EXPECT_FALSE(a.IsValid(first));
    EXPECT_TRUE(a.IsValid(second));
    EXPECT_EQ(a.Allocate(), 0x01000002u);
    EXPECT_EQ(a.AllocateIndex(), 3u);
    EXPECT_FALSE(a.IsValid(0x01000009u)); // beyond the slots
}

TEST(VersionedHandleAllocator, VersionWrapsAfter256Cycles)
{
    VersionedHandleAllocator a(kMemDefault);
    uint32_t start = a.Allocate();
    uint32_t h = start;
    for (int i = 0; i < 256; ++i)
    {
        a.Free(h);
        h = a.Allocate();
    }
    EXPECT_EQ(h, start);
    a.Free(h);
    h = a.Allocate();
    EXPECT_EQ(h >> 24, 2u);
    // Version 0 comes round too, and such a handle is as valid as any other.
    for (int i = 0; i < 254; ++i)
    {
        a.Free(h);
        h = a.Allocate();
    }
    EXPECT_EQ(h, 0x00000001u);
    EXPECT_TRUE(a.IsValid(h));
}

TEST(VersionedHandleAllocator, FreeAllHandsOutTheHighestIndexFirst)
{
    VersionedHandleAllocator a(kMemDefault);
    uint32_t h[5];
    for (uint32_t& x : h)
        x = a.Allocate();
    a.Free(h[1]);
    a.FreeAll();
    for (uint32_t x : h)
        EXPECT_FALSE(a.IsValid(x));
    EXPECT_EQ(a.AllocateIndex(), 5u);
    EXPECT_EQ(a.AllocateIndex(), 4u);
    EXPECT_EQ(a.AllocateIndex(), 3u);
}

TEST(VersionedHandleAllocator, RepeatedOrStaleFreesDoNotCorruptTheFreeList)
{
    VersionedHandleAllocator a(kMemDefault);
    uint32_t x = a.Allocate();
    uint32_t y = a.Allocate();
    a.Free(x);
    a.Free(x); // a second free of the same handle is ignored
    a.FreeIndex(x & VersionedHandleAllocator::kIndexMask);
    uint32_t p = a.Allocate();
    uint32_t q = a.Allocate();
    EXPECT_NE(p & 0xFFFFFF, q & 0xFFFFFF); // no slot handed out twice
    EXPECT_TRUE(a.IsValid(y));
    a.FreeIndex(y & 0xFFFFFF);
    EXPECT_FALSE(a.IsValid(y));
}
