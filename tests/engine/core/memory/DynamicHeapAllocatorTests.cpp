#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/Tlsf.h"
#include <gtest/gtest.h>
#include <cstring>
#include <tuple>
#include <utility>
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

namespace
{
struct PoolSpan
{
    const char* begin;
    size_t size;
};

std::vector<PoolSpan> PoolsOf(const DynamicHeapAllocator& heap)
{
    std::vector<PoolSpan> spans;
    heap.ForEachPool(
        [](void* user, const void* begin, size_t size) {
            static_cast<std::vector<PoolSpan>*>(user)->push_back({static_cast<const char*>(begin), size});
        },
        &spans);
    return spans;
}
} // namespace

// Which heap claims an address, with many pools of two heaps made in turn (so their ranges
// interleave in the address space), large blocks and a pool given back.
TEST(DynamicHeapAllocator, OwnershipAnswersWithManyInterleavedPoolsAndLargeBlocks)
{
    const uint32_t pool = 64 * 1024;
    DynamicHeapAllocator a(pool, 0, true, "TEST_HEAP_A");
    DynamicHeapAllocator b(pool, 0, false, "TEST_HEAP_B");
    std::vector<void*> smallA, smallB, largeA, largeB;
    while (a.GetPoolCount() < 24 || b.GetPoolCount() < 24)
    {
        smallA.push_back(a.Allocate(6000, 16));
        smallB.push_back(b.Allocate(6000, 16));
        ASSERT_TRUE(smallA.back() && smallB.back());
        if (smallA.size() % 20 == 0)
        {
            largeA.push_back(a.Allocate(pool, 16));
            largeB.push_back(b.Allocate(pool, 16));
            ASSERT_TRUE(largeA.back() && largeB.back());
        }
    }
    // Enough large blocks that their index's look-ups collide, then every other one given back.
    while (largeA.size() < 300)
    {
        largeA.push_back(a.Allocate(pool, 16));
        largeB.push_back(b.Allocate(pool, 16));
        ASSERT_TRUE(largeA.back() && largeB.back());
    }
    std::vector<void*> freedLarge;
    for (size_t i = 1; i < largeA.size(); i += 2)
    {
        EXPECT_FALSE(b.TryDeallocate(largeA[i]));
        EXPECT_TRUE(a.TryDeallocate(largeA[i]));
        freedLarge.push_back(largeA[i]);
        largeA[i] = nullptr;
    }

    // Give back one pool of A in the middle: every block inside its range.
    std::vector<PoolSpan> poolsA = PoolsOf(a);
    const PoolSpan freed = poolsA[poolsA.size() / 2];
    for (void*& p : smallA)
    {
        const char* c = static_cast<const char*>(p);
        if (c >= freed.begin && c < freed.begin + freed.size)
        {
            EXPECT_FALSE(b.TryDeallocate(p));
            EXPECT_TRUE(a.TryDeallocate(p));
            p = nullptr;
        }
    }
    poolsA = PoolsOf(a);
    std::vector<PoolSpan> poolsB = PoolsOf(b);
    ASSERT_EQ(poolsA.size(), size_t(a.GetPoolCount()));
    for (const PoolSpan& s : poolsA)
        ASSERT_NE(s.begin, freed.begin);

    enum Owner
    {
        kNone,
        kA,
        kB
    };
    struct Row
    {
        const char* what;
        const void* ptr;
        Owner owner;
    };
    std::vector<Row> rows;
    for (const auto& [spans, owner] : {std::pair{&poolsA, kA}, std::pair{&poolsB, kB}})
    {
        for (const PoolSpan& s : *spans)
        {
            rows.push_back({"first byte of a pool", s.begin, owner});
            rows.push_back({"last byte of a pool", s.begin + s.size - 1, owner});
            rows.push_back({"one past a pool", s.begin + s.size, kNone});
            rows.push_back({"one before a pool", s.begin - 1, kNone});
        }
    }
    for (const auto& [blocks, owner] : {std::pair{&largeA, kA}, std::pair{&largeB, kB}})
    {
        for (void* p : *blocks)
        {
            if (p == nullptr)
                continue;
            rows.push_back({"a large block", p, owner});
            rows.push_back({"a large block's interior", static_cast<char*>(p) + 16, kNone});
            rows.push_back({"a large block's last byte", static_cast<char*>(p) + pool - 1, kNone});
            rows.push_back({"one before a large block", static_cast<char*>(p) - 1, kNone});
        }
    }
    for (void* p : freedLarge)
        rows.push_back({"a freed large block", p, kNone});
    rows.push_back({"a freed pool's first byte", freed.begin, kNone});
    rows.push_back({"a freed pool's middle", freed.begin + freed.size / 2, kNone});
    rows.push_back({"a freed pool's last byte", freed.begin + freed.size - 1, kNone});
    int local = 0;
    rows.push_back({"a stack address", &local, kNone});
    rows.push_back({"null", nullptr, kNone});

    for (const Row& row : rows)
    {
        EXPECT_EQ(a.Contains(row.ptr), row.owner == kA) << row.what << " " << row.ptr;
        EXPECT_EQ(b.Contains(row.ptr), row.owner == kB) << row.what << " " << row.ptr;
    }

    // Every block still frees through its own heap only, and the pools go back.
    for (auto [blocks, own, other] : {std::tuple{&smallA, &a, &b}, std::tuple{&smallB, &b, &a},
                                      std::tuple{&largeA, &a, &b}, std::tuple{&largeB, &b, &a}})
    {
        for (void* p : *blocks)
        {
            if (p == nullptr)
                continue;
            EXPECT_FALSE(other->TryDeallocate(p));
            EXPECT_TRUE(own->TryDeallocate(p));
        }
    }
    EXPECT_EQ(a.GetPoolCount(), 0);
    EXPECT_EQ(b.GetPoolCount(), 0);
    EXPECT_EQ(a.GetNumberOfAllocations(), 0);
    EXPECT_EQ(b.GetNumberOfAllocations(), 0);
    EXPECT_FALSE(a.Contains(freed.begin));
}
