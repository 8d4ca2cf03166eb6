#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/Tlsf.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace
{
const uint32_t kPool = 1024 * 1024;
}

TEST(DynamicHeapAllocator, SmallRequestsShareOnePoolThatReturnsWhenEmpty)
{
    DynamicHeapAllocator heap(kPool, 0, true, "TEST_HEAP");
    void* a = heap.Allocate(100, 16);
    void* b = heap.Allocate(5000, 16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetReservedMemorySize(), kPool);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 2);
    EXPECT_TRUE(heap.Contains(a));
    EXPECT_TRUE(heap.Contains(b));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), tlsf_block_size(a) + tlsf_block_size(b));
    heap.Deallocate(a);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    heap.Deallocate(b);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
    EXPECT_TRUE(heap.CheckIntegrity());
}

TEST(DynamicHeapAllocator, RoundsToTheListBoundaryBeforeThePoolSearch)
{
    DynamicHeapAllocator heap(kPool, 0, true, "TEST_HEAP");
    const struct
    {
        size_t size, alignment, blockSize;
    } cases[] = {{33, 8, 40}, {1000, 8, 1008}, {33, 16, 48}, {1, 16, 24}};
    for (const auto& c : cases)
    {
        void* p = heap.Allocate(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heap.GetPtrSize(p), c.blockSize) << c.size << " align " << c.alignment;
        heap.Deallocate(p);
    }
}

TEST(DynamicHeapAllocator, QuarterPoolRequestsAreLargeBlocksReturnedAtOnce)
{
    DynamicHeapAllocator heap(kPool, 0, true, "TEST_HEAP");
    const size_t size = kPool / 4;
    char* p = static_cast<char*>(heap.Allocate(size, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetPtrSize(p), size);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), size);
    EXPECT_EQ(heap.GetReservedMemorySize(), size);
    EXPECT_EQ(heap.GetBookKeepingMemorySize(), 64u + 7u);
    EXPECT_TRUE(heap.Contains(p));
    EXPECT_FALSE(heap.Contains(p + 16)); // only the exact pointer of a large block
    p[size - 1] = 1;
    EXPECT_TRUE(heap.TryDeallocate(p));
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(heap.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    int local = 0;
    EXPECT_FALSE(heap.TryDeallocate(&local));
    EXPECT_TRUE(heap.TryDeallocate(nullptr));
}

TEST(DynamicHeapAllocator, ReallocateKeepsPointerInFreeNeighbourAndMovesAcrossKinds)
{
    DynamicHeapAllocator heap(kPool, 0, false, "TEST_HEAP");
    char* a = static_cast<char*>(heap.Allocate(64, 16));
    char* b = static_cast<char*>(heap.Allocate(64, 16));
    void* c = heap.Allocate(64, 16);
    memset(a, 7, 64);
    heap.Deallocate(b);
    EXPECT_EQ(heap.Reallocate(a, 100, 16), a);
    // Pool block to large block: the content moves.
    char* large = static_cast<char*>(heap.Reallocate(a, kPool, 16));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(large[i], 7);
    // Large back to small.
    char* small = static_cast<char*>(heap.Reallocate(large, 32, 16));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small[31], 7);
    EXPECT_EQ(heap.Reallocate(small, 0, 16), nullptr);
    EXPECT_NE(heap.Reallocate(nullptr, 8, 16), nullptr);
    int foreign = 0;
    EXPECT_EQ(heap.Reallocate(&foreign, 8, 16), nullptr);
    heap.Deallocate(c);
}

TEST(DynamicHeapAllocator, NewPoolWhenTheFrontPoolIsFull)
{
    DynamicHeapAllocator heap(64 * 1024, 0, true, "TEST_HEAP");
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
    {
        blocks.push_back(heap.Allocate(4000, 16));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_GT(heap.GetPoolCount(), 1);
    for (void* p : blocks)
        heap.Deallocate(p);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST(DynamicHeapAllocator, SizeOverflowIsRefusedWithMessage)
{
    DynamicHeapAllocator heap(kPool, 0, true, "TEST_HEAP");
    testing::internal::CaptureStdout();
    EXPECT_EQ(heap.Allocate(~size_t(0) - 8, 16), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Size overflow in allocator."), std::string::npos);
}
