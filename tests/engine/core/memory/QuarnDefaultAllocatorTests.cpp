#include "engine/core/memory/IphoneNewLabelAllocator.h"
#include "engine/core/memory/PaddedBlockHeader.h"
#include "engine/core/memory/PointerRegistry.h"
#include "engine/core/memory/QuarnDefaultAllocator.h"
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>
#include <sys/mman.h>

namespace quarn_default_allocator_tests_ns {

namespace
{
// A system layer that hands out the address the test chooses.
struct ChosenAddressSystem
{
    static char* next;
    static size_t lastSize;
    static void* Malloc(size_t size)
    {
        lastSize = size;
        return next;
    }
    static void* Realloc(void* old, size_t size)
    {
        memmove(next, old, size < lastSize ? size : lastSize);
        lastSize = size;
        return next;
    }
    static void Free(void*) {}
    static const SystemMemoryFunctions functions;
};
char* ChosenAddressSystem::next = nullptr;
size_t ChosenAddressSystem::lastSize = 0;
const SystemMemoryFunctions ChosenAddressSystem::functions = {&ChosenAddressSystem::Malloc,
                                                              &ChosenAddressSystem::Realloc,
                                                              &ChosenAddressSystem::Free};

alignas(4096) char s_Arena[64 * 1024];

// The tables a set of live block addresses needs in the registry: one per distinct root,
// second-level, third-level and leaf range, with the bytes they take.
struct TablesFor
{
    size_t count = 0;
    uint64_t bytes = 0;
    explicit TablesFor(const std::set<uintptr_t>& live)
    {
        std::set<uintptr_t> roots, seconds, thirds, leaves;
        for (uintptr_t a : live)
        {
            roots.insert(a >> 32);
            seconds.insert(a >> 25);
            thirds.insert(a >> 18);
            leaves.insert(a >> 13);
        }
        count = roots.size() + seconds.size() + thirds.size() + leaves.size();
        bytes = (roots.size() + seconds.size()) * 1032u + thirds.size() * 264u + leaves.size() * 136u;
    }
};
} // namespace

TEST(QuarnDefaultAllocator, HeaderWithoutPaddingWhenAddressPlus8IsAligned)
{
    QuarnDefaultAllocator allocator("TEST_DEFAULT", ChosenAddressSystem::functions);
    ChosenAddressSystem::next = s_Arena + 8; // system block at 8 mod 16
    char* p = static_cast<char*>(allocator.Allocate(40, 16));
    ASSERT_EQ(p, s_Arena + 16);
    uint64_t header;
    memcpy(&header, p - 8, 8);
    EXPECT_EQ(header, uint64_t(40) << 1);
    EXPECT_EQ(allocator.GetPtrSize(p), 40u);
    allocator.Deallocate(p);
}

TEST(QuarnDefaultAllocator, PaddingBytesAndLengthBeforeTheHeader)
{
    QuarnDefaultAllocator allocator("TEST_DEFAULT", ChosenAddressSystem::functions);
    ChosenAddressSystem::next = s_Arena + 4096;
    memset(s_Arena + 4096, 0, 256);
    char* p = static_cast<char*>(allocator.Allocate(100, 64));
    ASSERT_EQ(p, s_Arena + 4096 + 64); // 8 header bytes + 56 padding
    EXPECT_EQ(ChosenAddressSystem::lastSize, 100u + 64u + 7u);
    uint64_t header;
    memcpy(&header, p - 8, 8);
    EXPECT_EQ(header, (uint64_t(100) << 1) | 1);
    uint32_t padding;
    memcpy(&padding, p - 12, 4);
    EXPECT_EQ(padding, 56u);
    for (int i = 0; i < 52; ++i)
        ASSERT_EQ(static_cast<unsigned char>(s_Arena[4096 + i]), 0xAA) << i;
    EXPECT_EQ(PaddedBlockHeader::GetSystemBlock(p), s_Arena + 4096);
    allocator.Deallocate(p);
}

TEST(QuarnDefaultAllocator, ReallocateToDifferentPaddingKeepsContent)
{
    QuarnDefaultAllocator allocator("TEST_DEFAULT", ChosenAddressSystem::functions);
    ChosenAddressSystem::next = s_Arena + 8192; // padding 56 for alignment 64
    char* p = static_cast<char*>(allocator.Allocate(64, 64));
    for (int i = 0; i < 64; ++i)
        p[i] = static_cast<char>(i);
    ChosenAddressSystem::next = s_Arena + 8192 + 16 * 1024 + 40; // padding 16 now
    char* q = static_cast<char*>(allocator.Reallocate(p, 80, 64));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    ASSERT_NE(q, p);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], static_cast<char>(i)) << i;
    EXPECT_EQ(allocator.GetPtrSize(q), 80u);
    EXPECT_FALSE(allocator.Contains(p));
    EXPECT_TRUE(allocator.Contains(q));
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 80u);
    allocator.Deallocate(q);
}

TEST(QuarnDefaultAllocator, ReallocateKeepsTheBlockWhenTheRegistryGetsNoTable)
{
    // The block would move to another 8 KiB leaf, and the registry may take no more tables
    // from the system: the caller's block must stay valid and registered, and null answers.
    QuarnDefaultAllocator allocator("TEST_DEFAULT", ChosenAddressSystem::functions);
    ChosenAddressSystem::next = s_Arena + 8192;
    char* p = static_cast<char*>(allocator.Allocate(64, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        p[i] = static_cast<char>(i + 1);
    allocator.SetRegistryTableLimit(allocator.GetRegistry().GetSystemTableAllocations());
    ChosenAddressSystem::next = s_Arena + 40 * 1024;
    EXPECT_EQ(allocator.Reallocate(p, 200, 16), nullptr);
    EXPECT_TRUE(allocator.Contains(p));
    EXPECT_EQ(allocator.GetPtrSize(p), 64u);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 64u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 1);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], static_cast<char>(i + 1)) << i;

    // With tables again the same request moves the block with its content.
    allocator.SetRegistryTableLimit(~size_t(0));
    char* q = static_cast<char*>(allocator.Reallocate(p, 200, 16));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(allocator.Contains(q));
    EXPECT_FALSE(allocator.Contains(p));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], static_cast<char>(i + 1)) << i;
    allocator.Deallocate(q);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
}

TEST(QuarnDefaultAllocator, RegistryAndBookkeepingFollowLiveBlocks)
{
    QuarnDefaultAllocator allocator("TEST_DEFAULT");
    QuarnDefaultAllocator other("TEST_OTHER");
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    void* a = allocator.Allocate(10, 16);
    void* b = allocator.Allocate(20, 16);
    void* foreign = other.Allocate(10, 16);
    ASSERT_TRUE(a && b && foreign);
    // Four tables for the first block (root, second, third, leaf) at least.
    EXPECT_GE(allocator.GetRegistry().GetTableCount(), 4u);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(),
              2 * 23u + (allocator.GetRegistry().GetBookKeepingBytes()));
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 30u);
    EXPECT_EQ(allocator.GetReservedMemorySize(), 30u + 2 * 23u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 2);
    EXPECT_TRUE(allocator.Contains(a));
    EXPECT_TRUE(allocator.Contains(static_cast<char*>(a) + 15)); // same 16-byte granule
    EXPECT_FALSE(allocator.Contains(foreign));
    EXPECT_FALSE(allocator.TryDeallocate(foreign));
    allocator.Deallocate(a);
    EXPECT_FALSE(allocator.Contains(a));
    allocator.Deallocate(b);
    EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 0u);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetPeakAllocatedMemorySize(), 30u);
    other.Deallocate(foreign);
}

namespace
{
// Blocks in six distinct 4 GiB windows, from fixed mappings; a seventh block lies in the sixth.
struct WindowSystem
{
    static int index;
    static char* regions[6];
    static void* Malloc(size_t) { return index < 6 ? regions[index++] : regions[5] + 1024; }
    static void* Realloc(void*, size_t) { return nullptr; }
    static void Free(void*) {}
    static const SystemMemoryFunctions functions;
};
int WindowSystem::index = 0;
char* WindowSystem::regions[6] = {};
const SystemMemoryFunctions WindowSystem::functions = {&WindowSystem::Malloc, &WindowSystem::Realloc,
                                                       &WindowSystem::Free};
} // namespace

TEST(QuarnDefaultAllocator, BlocksBeyondFiveWindowsStayTrackedAndFreeable)
{
    for (int k = 0; k < 6; ++k)
    {
        void* want = reinterpret_cast<void*>(uintptr_t(0x200000000000ull) + (uintptr_t(k) << 32));
        void* got = mmap(want, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != want)
        {
            if (got != MAP_FAILED)
                munmap(got, 65536);
            for (int j = 0; j < k; ++j)
                munmap(WindowSystem::regions[j], 65536);
            GTEST_SKIP() << "fixed address range not available";
        }
        WindowSystem::regions[k] = static_cast<char*>(got);
    }
    WindowSystem::index = 0;
    {
        QuarnDefaultAllocator allocator("TEST_WINDOWS", WindowSystem::functions);
        void* blocks[6];
        testing::internal::CaptureStdout();
        for (void*& p : blocks)
            p = allocator.Allocate(32, 16);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Using memoryadresses from more that 16GB of memory"), std::string::npos);
        EXPECT_EQ(allocator.GetRegistry().GetOverflowCount(), 1u);
        // A second block out there is tracked too, without a second warning.
        testing::internal::CaptureStdout();
        void* seventh = allocator.Allocate(32, 16);
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("Using memoryadresses"), std::string::npos);
        ASSERT_NE(seventh, nullptr);
        EXPECT_EQ(allocator.GetRegistry().GetOverflowCount(), 2u);
        EXPECT_TRUE(allocator.TryDeallocate(seventh));
        for (void* p : blocks)
        {
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(allocator.Contains(p));
        }
        // A pointer in the sixth window that is not a block is not claimed.
        EXPECT_FALSE(allocator.Contains(static_cast<char*>(blocks[5]) + 4096));
        EXPECT_TRUE(allocator.TryDeallocate(blocks[5]));
        EXPECT_FALSE(allocator.Contains(blocks[5]));
        EXPECT_EQ(allocator.GetRegistry().GetOverflowCount(), 0u);
        for (int k = 0; k < 5; ++k)
            allocator.Deallocate(blocks[k]);
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
        EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 0u);
    }
    for (char* r : WindowSystem::regions)
        munmap(r, 65536);
}

TEST(IphoneNewLabelAllocator, TracksItsOwnBlocksAndKeepsNoStatistics)
{
    IphoneNewLabelAllocator allocator("TEST_NEW");
    QuarnDefaultAllocator other("TEST_OTHER");
    char* a = static_cast<char*>(allocator.Allocate(100, 16));
    char* b = static_cast<char*>(allocator.Allocate(10, 64));
    void* foreign = other.Allocate(16, 16);
    ASSERT_TRUE(a && b && foreign);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_TRUE(allocator.Contains(a));
    EXPECT_FALSE(allocator.Contains(foreign));
    EXPECT_FALSE(allocator.Contains(nullptr));
    EXPECT_FALSE(allocator.TryDeallocate(foreign));
    EXPECT_EQ(allocator.GetPtrSize(a), 100u);
    memset(a, 3, 100);
    char* moved = static_cast<char*>(allocator.Reallocate(a, 200, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[99], 3);
    EXPECT_EQ(allocator.GetPtrSize(moved), 200u);
    EXPECT_FALSE(allocator.Contains(a));
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
    EXPECT_TRUE(allocator.TryDeallocate(moved));
    allocator.Deallocate(b);
    other.Deallocate(foreign);
}

// The registry against a plain set of live addresses, over random registrations spread so
// that blocks share leaves, third-level tables and root entries or not: membership, table
// count and bookkeeping must match what the live set implies after every step, whichever
// cached or emptied paths the registry keeps linked. The registry never reads the
// addresses, so they need not be mapped.
TEST(PointerRegistry, FollowsARandomLiveSetExactly)
{
    PointerRegistry registry;
    std::vector<uintptr_t> pool;
    const uintptr_t bases[] = {0x10000000u, 0x10002000u, 0x10040000u, 0x12000000u, 0x7f1200000000u};
    for (uintptr_t base : bases)
        for (uintptr_t k = 0; k < 6; ++k)
            pool.push_back(base + k * 0x30);
    std::set<uintptr_t> live;
    uint32_t seed = 12345;
    for (int step = 0; step < 20000; ++step)
    {
        seed = seed * 1664525u + 1013904223u;
        const uintptr_t address = pool[(seed >> 8) % pool.size()];
        const void* ptr = reinterpret_cast<const void*>(address);
        if (live.count(address) != 0)
        {
            ASSERT_TRUE(registry.Unregister(ptr));
            live.erase(address);
        }
        else
        {
            ASSERT_TRUE(registry.Register(ptr));
            live.insert(address);
        }
        const TablesFor expected(live);
        ASSERT_EQ(registry.GetTableCount(), expected.count);
        ASSERT_EQ(registry.GetBookKeepingBytes(), expected.bytes);
        for (uintptr_t a : pool)
            ASSERT_EQ(registry.Contains(reinterpret_cast<const void*>(a)), live.count(a) != 0) << step;
    }
    EXPECT_FALSE(registry.Unregister(reinterpret_cast<const void*>(uintptr_t(0x10000010u))));
}

namespace
{
// Registers (or unregisters) one address in each of `count` consecutive leaves from `base`.
void RegisterLeaves(PointerRegistry& registry, uintptr_t base, size_t count, bool add)
{
    for (size_t k = 0; k < count; ++k)
    {
        const void* ptr = reinterpret_cast<const void*>(base + k * 0x2000 + 0x40);
        if (add)
            ASSERT_TRUE(registry.Register(ptr));
        else
            ASSERT_TRUE(registry.Unregister(ptr));
    }
}
} // namespace

// Content unloaded and loaded again: the tables its blocks needed are kept, and the second
// load, at other addresses of the same spread, takes none from the system. Spares are not
// bookkeeping, and the kept bytes never pass the peak of tables the registry had.
TEST(PointerRegistry, ReloadReusesReleasedTables)
{
    PointerRegistry registry;
    // Within the spare budget: 300 leaves under 10 third-level tables, one second-level
    // table and the root.
    const size_t kLeaves = 300;
    RegisterLeaves(registry, 0x10000000u, kLeaves, true);
    const size_t tables = registry.GetTableCount();
    const uint64_t peakBytes = registry.GetBookKeepingBytes();
    EXPECT_EQ(tables, kLeaves + 10u + 2u);
    ASSERT_LE(peakBytes, uint64_t(PointerRegistry::kMaxSpareBytes));
    EXPECT_EQ(registry.GetSystemTableAllocations(), tables);
    RegisterLeaves(registry, 0x10000000u, kLeaves, false);
    EXPECT_EQ(registry.GetTableCount(), 0u);
    EXPECT_EQ(registry.GetBookKeepingBytes(), 0u);
    // All kept, but for the last emptied path, which may stay linked.
    const uint64_t pathBytes = 1032 + 1032 + 264 + 136;
    EXPECT_LE(registry.GetSpareBytes(), peakBytes);
    EXPECT_GE(registry.GetSpareBytes(), peakBytes - pathBytes);

    for (int round = 0; round < 3; ++round)
    {
        const uintptr_t base = round % 2 == 0 ? 0x52000000u : 0x10000000u;
        RegisterLeaves(registry, base, kLeaves, true);
        EXPECT_EQ(registry.GetTableCount(), tables);
        EXPECT_EQ(registry.GetBookKeepingBytes(), peakBytes);
        EXPECT_EQ(registry.GetSpareBytes(), 0u);
        EXPECT_TRUE(registry.Contains(reinterpret_cast<const void*>(base + (kLeaves - 1) * 0x2000 + 0x40)));
        EXPECT_FALSE(registry.Contains(reinterpret_cast<const void*>(base + (kLeaves - 1) * 0x2000 + 0x50)));
        RegisterLeaves(registry, base, kLeaves, false);
        EXPECT_LE(registry.GetSpareBytes(), peakBytes);
        EXPECT_GE(registry.GetSpareBytes(), peakBytes - pathBytes);
    }
    EXPECT_EQ(registry.GetSystemTableAllocations(), tables);
}

// A release larger than the spare budget keeps the budget's worth and gives the rest back:
// the next load of that size takes the difference from the system again.
TEST(PointerRegistry, SpareTablesStayWithinTheirBudget)
{
    PointerRegistry registry;
    const size_t leaves = PointerRegistry::kMaxSpareBytes / 136 + 4000;
    RegisterLeaves(registry, 0x20000000u, leaves, true);
    const size_t tables = registry.GetTableCount();
    const uint64_t bytes = registry.GetBookKeepingBytes();
    ASSERT_GT(bytes, uint64_t(PointerRegistry::kMaxSpareBytes));
    RegisterLeaves(registry, 0x20000000u, leaves, false);
    EXPECT_LE(registry.GetSpareBytes(), uint64_t(PointerRegistry::kMaxSpareBytes));
    EXPECT_GT(registry.GetSpareBytes(), uint64_t(PointerRegistry::kMaxSpareBytes) - 1032);

    const uint64_t spare = registry.GetSpareBytes();
    const size_t fromSystem = registry.GetSystemTableAllocations();
    RegisterLeaves(registry, 0x20000000u, leaves, true);
    EXPECT_EQ(registry.GetTableCount(), tables);
    EXPECT_EQ(registry.GetBookKeepingBytes(), bytes);
    EXPECT_EQ(registry.GetSpareBytes(), 0u);
    // Every spare went back into use; only the bytes beyond the budget were taken anew.
    const size_t taken = registry.GetSystemTableAllocations() - fromSystem;
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, tables);
    RegisterLeaves(registry, 0x20000000u, leaves, false);
    EXPECT_EQ(registry.GetSpareBytes(), spare);
}

// The allocator's own register and free paths (those that stay on the leaf used last and
// those that do not) against a plain live set: counters, bookkeeping and membership after
// every step.
TEST(QuarnDefaultAllocator, FollowsARandomLiveSetExactly)
{
    const size_t kRegion = 1 << 20; // four third-level tables, 128 leaves
    void* mapped = mmap(nullptr, 2 * kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* region = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kRegion - 1) & ~(kRegion - 1));
    std::vector<char*> pool;
    for (size_t third = 0; third < 4; ++third)
        for (size_t leaf = 0; leaf < 2; ++leaf)
            for (size_t k = 0; k < 3; ++k)
                pool.push_back(region + third * 0x40000 + leaf * 0x2000 + k * 0x40);
    {
        QuarnDefaultAllocator allocator("TEST_MODEL", ChosenAddressSystem::functions);
        std::vector<void*> blockAt(pool.size(), nullptr);
        std::set<uintptr_t> live;
        size_t liveBytes = 0;
        uint32_t seed = 777;
        for (int step = 0; step < 5000; ++step)
        {
            seed = seed * 1664525u + 1013904223u;
            const size_t index = (seed >> 8) % pool.size();
            const size_t size = 16 + (seed >> 24) % 17;
            if (blockAt[index] != nullptr)
            {
                void* p = blockAt[index];
                liveBytes -= allocator.GetPtrSize(p);
                if (seed & 1)
                    allocator.Deallocate(p);
                else
                    ASSERT_TRUE(allocator.TryDeallocate(p));
                live.erase(reinterpret_cast<uintptr_t>(p));
                blockAt[index] = nullptr;
            }
            else
            {
                ChosenAddressSystem::next = pool[index];
                void* p = allocator.Allocate(size, 16);
                ASSERT_NE(p, nullptr);
                blockAt[index] = p;
                live.insert(reinterpret_cast<uintptr_t>(p));
                liveBytes += size;
            }
            const uint64_t tableBytes = TablesFor(live).bytes;
            ASSERT_EQ(allocator.GetRegistry().GetBookKeepingBytes(), tableBytes) << step;
            ASSERT_EQ(allocator.GetBookKeepingMemorySize(), tableBytes + 23 * live.size()) << step;
            ASSERT_EQ(allocator.GetNumberOfAllocations(), static_cast<int>(live.size()));
            ASSERT_EQ(allocator.GetAllocatedMemorySize(), liveBytes);
            ASSERT_EQ(allocator.GetReservedMemorySize(), liveBytes + 23 * live.size());
            for (size_t k = 0; k < pool.size(); ++k)
                ASSERT_EQ(allocator.Contains(pool[k] + 16), blockAt[k] != nullptr) << step;
        }
        for (void* p : blockAt)
            allocator.Deallocate(p);
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    }
    munmap(mapped, 2 * kRegion);
}

}  // namespace quarn_default_allocator_tests_ns
