#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/PaddedBlockHeader.h"
#include "engine/core/memory/Tlsf.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <thread>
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
    // The system may place pools end to end (the thread checker's allocator does): the byte
    // past or before a pool then belongs to the live pool there, if any.
    auto poolOwner = [&](const char* c) {
        for (const auto& [spans, owner] : {std::pair{&poolsA, kA}, std::pair{&poolsB, kB}})
            for (const PoolSpan& s : *spans)
                if (c >= s.begin && c < s.begin + s.size)
                    return owner;
        return kNone;
    };
    std::vector<Row> rows;
    for (const auto& [spans, owner] : {std::pair{&poolsA, kA}, std::pair{&poolsB, kB}})
    {
        for (const PoolSpan& s : *spans)
        {
            rows.push_back({"first byte of a pool", s.begin, owner});
            rows.push_back({"last byte of a pool", s.begin + s.size - 1, owner});
            rows.push_back({"one past a pool", s.begin + s.size, poolOwner(s.begin + s.size)});
            rows.push_back({"one before a pool", s.begin - 1, poolOwner(s.begin - 1)});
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

namespace
{
// A block the churn below holds: its bytes carry a pattern of its own, checked before it goes.
struct HeldBlock
{
    char* ptr;
    size_t size;
    size_t alignment;
    uint8_t seed;
    bool large; // a system block of its own, not inside any of the heap's pools
};

bool InAPool(const DynamicHeapAllocator& heap, const void* ptr)
{
    std::pair<const void*, bool> probe{ptr, false};
    heap.ForEachPool(
        [](void* user, const void* begin, size_t size) {
            auto* p = static_cast<std::pair<const void*, bool>*>(user);
            const char* c = static_cast<const char*>(p->first);
            p->second = p->second || (c >= static_cast<const char*>(begin) && c < static_cast<const char*>(begin) + size);
        },
        &probe);
    return probe.second;
}

uint64_t NextRandom(uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

void Fill(const HeldBlock& b)
{
    for (size_t i = 0; i + 1 < b.size; i += 61)
        b.ptr[i] = char(b.seed + i / 61);
    b.ptr[b.size - 1] = char(b.seed ^ 0x5A);
}

// The first `size` bytes still carry the block's pattern (a shrunk copy keeps only those).
bool Intact(const HeldBlock& b, size_t size)
{
    for (size_t i = 0; i < size && i + 1 < b.size; i += 61)
        if (b.ptr[i] != char(b.seed + i / 61))
            return false;
    return size < b.size || b.ptr[b.size - 1] == char(b.seed ^ 0x5A);
}

// One thread's churn on a heap: allocations, frees, reallocations that grow, shrink and move
// blocks between pools and large blocks of their own, with many alignments; every freed large
// block's pointer, and the interior of every live one, is offered again and must be refused
// without harm. Returns the blocks still held.
std::vector<HeldBlock> Churn(DynamicHeapAllocator& heap, uint32_t pool, uint64_t state, int steps,
                             std::vector<const void*>* freedLarge)
{
    static const size_t kAlignments[] = {16, 16, 32, 64, 256, 4096};
    const size_t large = pool / 4;
    std::vector<HeldBlock> held;
    const auto pickSize = [&] {
        switch (NextRandom(state) % 4)
        {
        case 0: return size_t(1 + NextRandom(state) % 512);
        case 1: return size_t(1 + NextRandom(state) % large);       // mostly pool blocks
        case 2: return large + NextRandom(state) % (2 * size_t(pool)); // large blocks
        default: return large - 64 + NextRandom(state) % 128;       // either side of the split
        }
    };
    for (int step = 0; step < steps; ++step)
    {
        const uint64_t op = NextRandom(state) % 8;
        if (held.empty() || op < 3)
        {
            HeldBlock b{nullptr, pickSize(), kAlignments[NextRandom(state) % 6], uint8_t(NextRandom(state)), false};
            b.ptr = static_cast<char*>(heap.Allocate(b.size, b.alignment));
            if (b.ptr == nullptr)
            {
                ADD_FAILURE() << "an allocation of " << b.size << " failed at step " << step;
                return held;
            }
            b.large = !InAPool(heap, b.ptr);
            Fill(b);
            held.push_back(b);
            continue;
        }
        const size_t at = size_t(NextRandom(state) % held.size());
        HeldBlock& b = held[at];
        if (!Intact(b, b.size))
        {
            ADD_FAILURE() << "a block of " << b.size << " damaged by step " << step;
            return held;
        }
        if (op < 5)
        {
            if (freedLarge != nullptr && b.large)
                freedLarge->push_back(b.ptr);
            if (!heap.TryDeallocate(b.ptr))
            {
                ADD_FAILURE() << "a block of " << b.size << " refused at step " << step;
                return held;
            }
            held[at] = held.back();
            held.pop_back();
            continue;
        }
        if (op == 5 && b.large && b.size > 1)
        {
            // An interior pointer of a large block is none of the heap's: refused, block kept.
            if (heap.TryDeallocate(b.ptr + b.size / 2))
                b.seed ^= 0xFF; // makes the block read as damaged
            continue;
        }
        const size_t newSize = pickSize();
        char* moved = static_cast<char*>(heap.Reallocate(b.ptr, newSize, b.alignment));
        if (moved == nullptr)
        {
            ADD_FAILURE() << "a reallocation of " << b.size << " to " << newSize << " failed at step " << step;
            return held;
        }
        if (freedLarge != nullptr && moved != b.ptr && b.large)
            freedLarge->push_back(b.ptr);
        const bool copied = Intact({moved, b.size, b.alignment, b.seed, false}, std::min(b.size, newSize));
        b = {moved, newSize, b.alignment, uint8_t(b.seed + 1), !InAPool(heap, moved)};
        Fill(b);
        if (!copied)
            b.seed ^= 0xFF; // makes the block read as damaged
    }
    return held;
}
} // namespace

// After a churn of every kind of request the heap's answers agree with what is held: each held
// block is its own (aligned, intact, its size), the sizes add up to what the heap counts as
// allocated, a freed large block's pointer is refused as a double free and is no longer
// contained, and everything still frees. Small pools make most requests large blocks, so the
// large-block index grows, shrinks and is probed through many removals.
TEST(DynamicHeapAllocator, ChurnOfEveryRequestKindKeepsEveryAnswerTrue)
{
    struct Case
    {
        const char* name;
        uint32_t pool;
        bool locking;
        uint64_t seed;
        int steps;
    } cases[] = {
        {"small pools, locked", 64 * 1024, true, 0x1234567u, 3000},
        {"small pools, unlocked", 64 * 1024, false, 0x89abcdefu, 3000},
        {"large pools, locked", 1024 * 1024, true, 0x5eed5eedu, 1500},
        {"tiny pools, unlocked", 16 * 1024, false, 0x0ddba11u, 4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DynamicHeapAllocator heap(c.pool, 0, c.locking, "TEST_HEAP");
        std::vector<const void*> freedLarge;
        std::vector<HeldBlock> held = Churn(heap, c.pool, c.seed, c.steps, &freedLarge);
        ASSERT_EQ(heap.GetNumberOfAllocations(), int(held.size()));
        size_t allocated = 0, largeHeld = 0;
        for (const HeldBlock& b : held)
        {
            EXPECT_TRUE(heap.Contains(b.ptr)) << b.size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.ptr) % b.alignment, 0u) << b.size;
            EXPECT_TRUE(Intact(b, b.size)) << b.size;
            const size_t size = heap.GetPtrSize(b.ptr);
            EXPECT_EQ(b.large, !InAPool(heap, b.ptr)) << b.size;
            if (b.large)
            {
                EXPECT_EQ(size, b.size);
                ++largeHeld;
            }
            else
                EXPECT_GE(size, b.size);
            allocated += size;
        }
        EXPECT_EQ(heap.GetAllocatedMemorySize(), allocated);
        EXPECT_GT(largeHeld, 10u);
        EXPECT_GT(freedLarge.size(), 200u);
        EXPECT_TRUE(heap.CheckIntegrity());
        // A freed large block's pointer, unless the system gave the address out again.
        size_t refused = 0;
        for (const void* p : freedLarge)
        {
            bool reused = false;
            for (const HeldBlock& b : held)
                reused = reused || (p >= b.ptr && p < b.ptr + b.size);
            if (reused || heap.Contains(p))
                continue; // inside a pool made since: the pool's own, not a double free of a large block
            EXPECT_FALSE(heap.TryDeallocate(const_cast<void*>(p))) << p;
            ++refused;
        }
        EXPECT_GT(refused, 0u);
        EXPECT_EQ(heap.GetNumberOfAllocations(), int(held.size()));
        for (const HeldBlock& b : held)
        {
            EXPECT_TRUE(Intact(b, b.size)) << b.size;
            EXPECT_TRUE(heap.TryDeallocate(b.ptr)) << b.size;
        }
        EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
        EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
        EXPECT_EQ(heap.GetPoolCount(), 0);
    }
}

// Several threads churning one locked heap at once: whatever the interleaving, every thread's
// blocks stay its own and intact and the heap's counts come back to nothing.
TEST(DynamicHeapAllocator, ThreadsChurningOneLockedHeapKeepTheirBlocks)
{
    const uint32_t pool = 64 * 1024;
    DynamicHeapAllocator heap(pool, 0, true, "TEST_HEAP");
    constexpr int kThreads = 4;
    std::vector<HeldBlock> held[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { held[t] = Churn(heap, pool, 0x9e3779b9u * uint64_t(t + 1), 2000, nullptr); });
    for (std::thread& th : threads)
        th.join();
    size_t count = 0, allocated = 0;
    for (const std::vector<HeldBlock>& blocks : held)
        for (const HeldBlock& b : blocks)
        {
            ++count;
            EXPECT_TRUE(Intact(b, b.size)) << b.size;
            EXPECT_TRUE(heap.Contains(b.ptr));
            allocated += heap.GetPtrSize(b.ptr);
        }
    EXPECT_EQ(heap.GetNumberOfAllocations(), int(count));
    EXPECT_EQ(heap.GetAllocatedMemorySize(), allocated);
    for (const std::vector<HeldBlock>& blocks : held)
        for (const HeldBlock& b : blocks)
            EXPECT_TRUE(heap.TryDeallocate(b.ptr));
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(heap.GetPoolCount(), 0);
}

namespace
{
struct PoolSeen
{
    const char* begin = nullptr;
    size_t size = 0;
    int count = 0;
};
void NotePool(void* user, const void* begin, size_t size)
{
    PoolSeen& seen = *static_cast<PoolSeen*>(user);
    seen.begin = static_cast<const char*>(begin);
    seen.size = size;
    ++seen.count;
}
} // namespace

// Pointers freed into a pool: only the start of a live block is taken. Every other pointer
// inside the pool (an interior one, into a free block, the pool's control, a block freed
// before) is refused as a pointer the heap does not own is (false, nothing changed, the pool
// sound, every live block intact), through TryDeallocate, Deallocate (told once, then counted),
// Reallocate (null) and GetPtrSize (0, no byte before it read); so are one past the pool and a
// large block's system block start. The refused frees leave the heap serving as before.
TEST(DynamicHeapAllocator, OnlyTheStartOfALiveBlockIsFreedFromAPool)
{
    enum What
    {
        kLiveStart,
        kInterior8,
        kInterior16,
        kInteriorHalf,
        kInteriorUnaligned,
        kLastWord,
        kFreeBlock,
        kFreeBlockInterior,
        kPoolControl,
        kPoolFirstBlockHeader,
        kOnePastThePool,
        kDoubleFree,
        kAlignedStart,
        kAlignedInterior,
        kLargeAlignedStart,
        kLargeSystemBlock,
    };
    const struct
    {
        const char* name;
        What what;
        bool freed;
    } rows[] = {
        {"the start of a live block", kLiveStart, true},
        {"a live block's start + 8", kInterior8, false},
        {"a live block's start + 16", kInterior16, false},
        {"the middle of a live block", kInteriorHalf, false},
        {"a live block's start + 3", kInteriorUnaligned, false},
        {"a live block's last word", kLastWord, false},
        {"the start of a free block", kFreeBlock, false},
        {"inside a free block", kFreeBlockInterior, false},
        {"the pool's control", kPoolControl, false},
        {"past the pool's control", kPoolFirstBlockHeader, false},
        {"one past the pool's end", kOnePastThePool, false},
        {"a block freed twice", kDoubleFree, false},
        {"an aligned block's start", kAlignedStart, true},
        {"an aligned block's start + 8", kAlignedInterior, false},
        {"a large aligned block's start", kLargeAlignedStart, true},
        {"a large aligned block's system block", kLargeSystemBlock, false},
    };
    const uint32_t pool = 64 * 1024;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        DynamicHeapAllocator heap(pool, 0, false, "TEST_HEAP");
        // Blocks of a pattern each, with a freed one between two live ones.
        struct Held
        {
            char* ptr;
            size_t size;
        };
        std::vector<Held> held;
        auto take = [&](size_t size, size_t alignment) {
            char* p = static_cast<char*>(heap.Allocate(size, alignment));
            memset(p, int(held.size() + 1), size);
            held.push_back({p, size});
            return p;
        };
        take(100, 16);
        char* live = take(200, 16);
        char* gone = take(300, 16);
        take(120, 16);
        char* aligned = take(96, 256);
        // The pool's size: a system block of its own (below it the front pool is tried first).
        char* large = row.what == kLargeAlignedStart || row.what == kLargeSystemBlock ? take(pool, 64) : nullptr;
        ASSERT_TRUE(heap.TryDeallocate(gone));
        held.erase(held.begin() + 2);
        PoolSeen seen;
        heap.ForEachPool(&NotePool, &seen);
        ASSERT_EQ(seen.count, 1);
        ASSERT_LT(gone, seen.begin + seen.size);
        if (large != nullptr)
        {
            ASSERT_TRUE(large + pool <= seen.begin || large >= seen.begin + seen.size);
            ASSERT_NE(PaddedBlockHeader::GetSystemBlock(large), large);
        }

        char* ptr = nullptr;
        switch (row.what)
        {
            case kLiveStart: ptr = live; break;
            case kInterior8: ptr = live + 8; break;
            case kInterior16: ptr = live + 16; break;
            case kInteriorHalf: ptr = live + 104; break;
            case kInteriorUnaligned: ptr = live + 3; break;
            case kLastWord: ptr = live + 192; break;
            case kFreeBlock: ptr = gone; break;
            case kDoubleFree:
                ASSERT_TRUE(heap.TryDeallocate(live));
                held.erase(held.begin() + 1);
                ptr = live;
                break;
            case kFreeBlockInterior: ptr = gone + 64; break;
            case kPoolControl: ptr = const_cast<char*>(seen.begin); break;
            case kPoolFirstBlockHeader: ptr = const_cast<char*>(seen.begin) + kTlsfControlSize; break;
            case kOnePastThePool: ptr = const_cast<char*>(seen.begin) + seen.size; break;
            case kAlignedStart: ptr = aligned; break;
            case kAlignedInterior: ptr = aligned + 8; break;
            case kLargeAlignedStart: ptr = large; break;
            case kLargeSystemBlock: ptr = static_cast<char*>(PaddedBlockHeader::GetSystemBlock(large)); break;
        }
        ASSERT_NE(ptr, nullptr);
        const int allocations = heap.GetNumberOfAllocations();
        const size_t allocated = heap.GetAllocatedMemorySize();
        const size_t reported = row.freed ? 0 : heap.GetPtrSize(ptr);
        EXPECT_EQ(heap.TryDeallocate(ptr), row.freed);
        if (row.freed)
        {
            EXPECT_EQ(heap.GetNumberOfAllocations(), allocations - 1);
            held.erase(std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.ptr == ptr; }));
        }
        else
        {
            EXPECT_EQ(heap.GetNumberOfAllocations(), allocations);
            EXPECT_EQ(heap.GetAllocatedMemorySize(), allocated);
            EXPECT_EQ(reported, 0u);
            // The owner's own calls refuse it too: the free told once and counted, the move null.
            EXPECT_EQ(heap.Reallocate(ptr, 64, 16), nullptr);
            heap.Deallocate(ptr);
            heap.Deallocate(ptr);
            EXPECT_EQ(heap.GetRefusedFreeCount(), 2u);
            EXPECT_EQ(heap.GetNumberOfAllocations(), allocations);
        }
        EXPECT_EQ(tlsf_check(const_cast<char*>(seen.begin)), 0);
        EXPECT_TRUE(heap.CheckIntegrity());
        for (size_t k = 0; k < held.size(); ++k)
        {
            const Held& h = held[k];
            const char fill = h.ptr[0];
            EXPECT_EQ(std::count(h.ptr, h.ptr + h.size, fill), std::ptrdiff_t(h.size)) << "block " << k;
        }
        // The heap serves as before: new blocks lie apart from every held one.
        for (size_t size : {200u, 300u, 24u, 1000u})
        {
            char* p = static_cast<char*>(heap.Allocate(size, 16));
            ASSERT_NE(p, nullptr);
            for (const Held& h : held)
                EXPECT_TRUE(p + size <= h.ptr || p >= h.ptr + h.size) << size;
            held.push_back({p, size});
        }
        for (const Held& h : held)
            EXPECT_TRUE(heap.TryDeallocate(h.ptr));
        EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
        EXPECT_EQ(heap.GetPoolCount(), 0);
    }
}

namespace
{
struct PoolSpans
{
    std::vector<std::pair<const char*, size_t>> spans;
};
void NotePoolSpan(void* user, const void* begin, size_t size)
{
    static_cast<PoolSpans*>(user)->spans.emplace_back(static_cast<const char*>(begin), size);
}
} // namespace

// Every reallocation path keeps the live starts exact: in place grown and shrunk, moved inside
// the pool (no room after it, a larger alignment), from a pool to a block of its own and back,
// to size 0. Afterwards every 8-byte step of every pool answers a size exactly where a held
// block starts, the old place of a moved block is refused, and every held block frees.
TEST(DynamicHeapAllocator, EveryReallocationKeepsTheLiveStartsExact)
{
    enum Path
    {
        kGrowInPlace,
        kShrinkInPlace,
        kGrowMovedInPool,
        kRealigned,
        kPoolToLarge,
        kLargeToPool,
        kToZero,
        kTwiceBackAndForth,
    };
    const struct
    {
        const char* name;
        Path path;
    } rows[] = {
        {"grown in place", kGrowInPlace},
        {"shrunk in place", kShrinkInPlace},
        {"grown, moved inside the pool", kGrowMovedInPool},
        {"a larger alignment, moved inside the pool", kRealigned},
        {"from a pool to a block of its own", kPoolToLarge},
        {"from a block of its own to a pool", kLargeToPool},
        {"to size 0", kToZero},
        {"grown and shrunk over and over", kTwiceBackAndForth},
    };
    const uint32_t pool = 64 * 1024;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        DynamicHeapAllocator heap(pool, 0, false, "TEST_HEAP");
        std::vector<char*> held;
        char* before = static_cast<char*>(heap.Allocate(64, 16));
        char* block = static_cast<char*>(
            heap.Allocate(row.path == kLargeToPool ? pool : row.path == kShrinkInPlace ? 2000 : 200, 16));
        ASSERT_TRUE(before != nullptr && block != nullptr);
        held.push_back(before);
        // A live block after it unless it is to grow in place.
        if (row.path != kGrowInPlace)
        {
            char* after = static_cast<char*>(heap.Allocate(64, 16));
            ASSERT_NE(after, nullptr);
            held.push_back(after);
        }
        std::memset(block, 0x5a, 64);
        char* result = nullptr;
        switch (row.path)
        {
            case kGrowInPlace: result = static_cast<char*>(heap.Reallocate(block, 3000, 16)); break;
            case kShrinkInPlace: result = static_cast<char*>(heap.Reallocate(block, 100, 16)); break;
            case kGrowMovedInPool: result = static_cast<char*>(heap.Reallocate(block, 3000, 16)); break;
            case kRealigned:
                // A start that the larger alignment does not already meet.
                ASSERT_NE(reinterpret_cast<uintptr_t>(block) % 1024, 0u);
                result = static_cast<char*>(heap.Reallocate(block, 200, 1024));
                break;
            case kPoolToLarge: result = static_cast<char*>(heap.Reallocate(block, pool, 16)); break;
            case kLargeToPool: result = static_cast<char*>(heap.Reallocate(block, 200, 16)); break;
            case kToZero: result = static_cast<char*>(heap.Reallocate(block, 0, 16)); break;
            case kTwiceBackAndForth:
                result = block;
                for (const size_t size : {size_t(3000), size_t(40), size_t(9000), size_t(16), size_t(pool), size_t(300), size_t(24)})
                {
                    result = static_cast<char*>(heap.Reallocate(result, size, 16));
                    ASSERT_NE(result, nullptr) << size;
                }
                break;
        }
        if (row.path == kToZero)
        {
            EXPECT_EQ(result, nullptr);
        }
        else
        {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(std::count(result, result + 16, char(0x5a)), 16);
            held.push_back(result);
        }
        const bool moved = row.path != kGrowInPlace && row.path != kShrinkInPlace;
        if (row.path == kGrowInPlace || row.path == kShrinkInPlace)
        {
            EXPECT_EQ(result, block);
        }

        // Exactly the held starts answer a size, every other 8-byte step of a pool none.
        PoolSpans pools;
        heap.ForEachPool(&NotePoolSpan, &pools);
        for (const auto& span : pools.spans)
            for (const char* p = span.first; p < span.first + span.second; p += 8)
            {
                const bool live = std::find(held.begin(), held.end(), p) != held.end();
                EXPECT_EQ(heap.GetPtrSize(p) != 0, live) << "offset " << (p - span.first);
            }
        if (moved)
        {
            EXPECT_FALSE(heap.TryDeallocate(block));
            EXPECT_EQ(heap.GetPtrSize(block), 0u);
        }
        EXPECT_TRUE(heap.CheckIntegrity());
        for (char* p : held)
            EXPECT_TRUE(heap.TryDeallocate(p));
        EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
        EXPECT_EQ(heap.GetPoolCount(), 0);
        EXPECT_EQ(heap.GetRefusedFreeCount(), 0u);
    }
}
