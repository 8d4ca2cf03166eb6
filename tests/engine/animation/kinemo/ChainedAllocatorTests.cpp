#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include "engine/animation/kinemo/ChainedAllocator.h"

namespace ChainedAllocatorTests
{
using kinemo::memory::ChainedAllocator;

TEST(ChainedAllocator, FirstBlockHoldsTheDefaultSizeAndLargeRequestsOpenTheirOwn)
{
    ChainedAllocator allocator(4096, kMemDefault);
    EXPECT_FALSE(allocator.HasBlocks());
    void* a = allocator.Allocate(100, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
    EXPECT_GE(allocator.GetLastBlockCapacity(), 4096u);
    std::memset(a, 0xAB, 100);

    // Small requests keep coming from the first block, each aligned as asked.
    void* b = allocator.Allocate(7, 1);
    void* c = allocator.Allocate(8, 8);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
    EXPECT_GE(reinterpret_cast<uint8_t*>(b), static_cast<uint8_t*>(a) + 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);

    void* big = allocator.Allocate(5000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(allocator.GetBlockCount(), 2u);
    EXPECT_GE(allocator.GetLastBlockCapacity(), 5000u);
    std::memset(big, 0xCD, 5000);

    allocator.Reset();
    EXPECT_FALSE(allocator.HasBlocks());
    EXPECT_EQ(allocator.GetBlockCount(), 0u);
    allocator.Reset(); // harmless without blocks
    EXPECT_NE(allocator.Allocate(16, 16), nullptr);
}

TEST(ChainedAllocator, ReserveOpensABlockTheNextRequestsUse)
{
    ChainedAllocator allocator(4096, kMemDefault);
    allocator.Reserve(0);
    EXPECT_FALSE(allocator.HasBlocks());

    // The first reserved block has exactly the size asked for.
    allocator.Reserve(300);
    ASSERT_EQ(allocator.GetBlockCount(), 1u);
    EXPECT_EQ(allocator.GetLastBlockCapacity(), 300u);
    void* a = allocator.Allocate(300, 16);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
    EXPECT_EQ(allocator.GetLastBlockFree(), 0u);
    EXPECT_NE(a, nullptr);

    // With blocks, a small reservation still opens a block of the default size.
    allocator.Reserve(10);
    ASSERT_EQ(allocator.GetBlockCount(), 2u);
    EXPECT_EQ(allocator.GetLastBlockCapacity(), 4096u);
    EXPECT_NE(allocator.Allocate(4096, 16), nullptr);
    EXPECT_EQ(allocator.GetBlockCount(), 2u);
}

TEST(ChainedAllocator, RefusesRequestsNoBlockCanHold)
{
    ChainedAllocator allocator(64, kMemDefault);
    EXPECT_EQ(allocator.Allocate(SIZE_MAX - 8, 16), nullptr);
    EXPECT_FALSE(allocator.HasBlocks());
    EXPECT_NE(allocator.Allocate(32, 16), nullptr);
    EXPECT_EQ(allocator.Allocate(SIZE_MAX / 2, 16), nullptr);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
    allocator.Reserve(SIZE_MAX);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
}
} // namespace ChainedAllocatorTests
