#include "engine/core/memory/BlockArena.h"
#include "tests/engine/core/containers/RecordingAllocator.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace blockarenatests
{
bool Aligned(const void* p, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}
} // namespace blockarenatests

// Requests land aligned, do not overlap, and a full block adds an 8192-byte block under the
// arena's label.
TEST(BlockArena, AllocationsAreAlignedAndBlocksComeFromTheLabel)
{
    using blockarenatests::Aligned;
    ScopedRecordingLabel recording;
    BlockArena arena(recording.label);
    EXPECT_EQ(arena.GetBlockCount(), 0);
    EXPECT_TRUE(recording.allocator.requests.empty()); // nothing before the first request

    struct Case
    {
        size_t size, alignment;
    } cases[] = {{1, 1}, {3, 4}, {8, 8}, {5, 16}, {24, 32}, {7, 64}, {40, 4}, {1, 128}};
    std::vector<std::pair<char*, size_t>> taken;
    for (const Case& c : cases)
    {
        char* p = static_cast<char*>(arena.Allocate(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned(p, c.alignment)) << c.size << " at " << c.alignment;
        std::memset(p, 0xAB, c.size);
        for (const auto& [q, n] : taken)
            EXPECT_TRUE(p >= q + n || p + c.size <= q) << "overlap";
        taken.push_back({p, c.size});
    }
    EXPECT_EQ(arena.GetBlockCount(), 1);
    ASSERT_EQ(recording.allocator.requests.size(), 1u);
    EXPECT_EQ(recording.allocator.requests[0].size, BlockArena::kDefaultBlockSize);

    // 4-byte requests until a second block is needed: about 8 KiB of them fit in the first.
    int inFirst = 0;
    while (arena.GetBlockCount() == 1)
    {
        ASSERT_NE(arena.Allocate(4, 4), nullptr);
        ++inFirst;
    }
    EXPECT_GT(inFirst, 1900);
    EXPECT_LT(inFirst, 2048);
    ASSERT_EQ(recording.allocator.requests.size(), 2u);
    EXPECT_EQ(recording.allocator.requests[1].size, BlockArena::kDefaultBlockSize);
}

// A request larger than a block gets a block of its own size; an unrepresentable one is refused.
TEST(BlockArena, LargeRequestsGetABlockBigEnough)
{
    ScopedRecordingLabel recording;
    BlockArena arena(recording.label);
    char* big = static_cast<char*>(arena.Allocate(20000, 256));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(blockarenatests::Aligned(big, 256));
    std::memset(big, 1, 20000);
    ASSERT_EQ(recording.allocator.requests.size(), 1u);
    EXPECT_GE(recording.allocator.requests[0].size, 20000u);
    EXPECT_EQ(arena.Allocate(SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(arena.Allocate(16, SIZE_MAX), nullptr);
    EXPECT_EQ(arena.GetBlockCount(), 1);
    // A non-power-of-two alignment is rounded up.
    EXPECT_TRUE(blockarenatests::Aligned(arena.Allocate(4, 24), 32));
}

// Reset frees every block but the first and hands out the first block's memory again; FreeAll
// returns everything, and the arena starts over afterwards.
TEST(BlockArena, ResetKeepsTheFirstBlockAndFreeAllReturnsEverything)
{
    ScopedRecordingLabel recording;
    {
        BlockArena arena(recording.label, 1024);
        void* first = arena.Allocate(16, 16);
        for (int i = 0; i < 200; ++i)
            ASSERT_NE(arena.Allocate(32, 8), nullptr);
        EXPECT_GT(arena.GetBlockCount(), 3);
        const size_t made = recording.allocator.requests.size();
        EXPECT_EQ(made, size_t(arena.GetBlockCount()));

        arena.Reset();
        EXPECT_EQ(arena.GetBlockCount(), 1);
        EXPECT_EQ(recording.allocator.live.size(), 1u);
        EXPECT_EQ(recording.allocator.frees, int(made) - 1);
        EXPECT_EQ(arena.Allocate(16, 16), first);
        EXPECT_EQ(recording.allocator.requests.size(), made); // no new block
        arena.Reset();
        arena.Reset(); // twice is harmless

        arena.FreeAll();
        EXPECT_EQ(arena.GetBlockCount(), 0);
        EXPECT_TRUE(recording.allocator.live.empty());
        arena.Reset(); // nothing to keep
        EXPECT_NE(arena.Allocate(8, 8), nullptr);
        EXPECT_EQ(arena.GetBlockCount(), 1);
    }
    // The destructor frees what is left.
    EXPECT_TRUE(recording.allocator.live.empty());
}

TEST(BlockArena, NewConstructsInPlace)
{
    struct Node
    {
        explicit Node(int v) : value(v) {}
        double weight = 2.5;
        int value;
    };
    BlockArena arena(kMemDefault);
    Node* a = arena.New<Node>(7);
    Node* b = arena.New<Node>(9);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->value, 7);
    EXPECT_EQ(b->value, 9);
    EXPECT_EQ(b->weight, 2.5);
    EXPECT_TRUE(blockarenatests::Aligned(b, alignof(Node)));
    EXPECT_NE(a, b);
}
