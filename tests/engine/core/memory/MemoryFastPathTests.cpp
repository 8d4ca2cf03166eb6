// The inline TempAlloc path, the dormant registry path and the default allocator under
// many threads.
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/memory/QuarnDefaultAllocator.h"
#include "engine/core/memory/StackAllocator.h"
#include "engine/core/memory/TLSAllocator.h"
#include "engine/core/threads/Thread.h"
#include <gtest/gtest.h>
#include <atomic>
#include <barrier>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace
{
const uint64_t kPathBytes = 1032 + 1032 + 264 + 136; // root, second, third, leaf

// Hands out the address the test chooses.
struct PlacedSystem
{
    static char* next;
    static void* Malloc(size_t) { return next; }
    static void* Realloc(void*, size_t) { return nullptr; }
    static void Free(void*) {}
    static const SystemMemoryFunctions functions;
};
char* PlacedSystem::next = nullptr;
const SystemMemoryFunctions PlacedSystem::functions = {&PlacedSystem::Malloc, &PlacedSystem::Realloc,
                                                       &PlacedSystem::Free};
// 64 KiB-aligned and 64 KiB long: never crosses a third-level table (256 KiB).
alignas(65536) char s_Arena[64 * 1024];

void* PlaceAt(QuarnDefaultAllocator& allocator, char* where)
{
    PlacedSystem::next = where;
    return allocator.Allocate(32, 16);
}
} // namespace

TEST(QuarnDefaultAllocatorRegistry, EmptiedTablesLeaveTheBookkeepingAtOnceAndComeBackWhenReused)
{
    QuarnDefaultAllocator allocator("TEST_DORMANT", PlacedSystem::functions);
    char* here = s_Arena;
    char* sameLeaf = s_Arena + 1024;     // bits 13 and up equal: the same leaf
    char* otherLeaf = s_Arena + 8192;    // another leaf under the same third-level table
    for (int round = 0; round < 3; ++round)
    {
        void* p = PlaceAt(allocator, here);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 4u);
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), kPathBytes + 23);
        EXPECT_TRUE(allocator.Contains(p));
        EXPECT_TRUE(allocator.TryDeallocate(p));
        EXPECT_FALSE(allocator.Contains(p));
        EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 0u);
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    }
    // Same leaf, another bit: the emptied path is taken up again, counted once.
    void* a = PlaceAt(allocator, sameLeaf);
    EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 4u);
    EXPECT_FALSE(allocator.Contains(here + 16));
    allocator.Deallocate(a);
    // Another leaf: the old path is unlinked for good; only the new one is counted.
    void* b = PlaceAt(allocator, otherLeaf);
    void* c = PlaceAt(allocator, here);
    EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 5u); // two leaves, the rest shared
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), kPathBytes + 136 + 2 * 23);
    EXPECT_TRUE(allocator.Contains(b));
    EXPECT_TRUE(allocator.Contains(c));
    allocator.Deallocate(b);
    EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 4u);
    EXPECT_TRUE(allocator.Contains(c));
    EXPECT_FALSE(allocator.Contains(b));
    allocator.Deallocate(c);
    EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 0u);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
}

TEST(QuarnDefaultAllocatorRegistry, AWindowWhoseBlocksAreAllFreedServesAnotherRange)
{
    char* regions[6] = {};
    for (int k = 0; k < 6; ++k)
    {
        void* want = reinterpret_cast<void*>(uintptr_t(0x300000000000ull) + (uintptr_t(k) << 32));
        void* got = mmap(want, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != want)
        {
            if (got != MAP_FAILED)
                munmap(got, 65536);
            for (int j = 0; j < k; ++j)
                munmap(regions[j], 65536);
            GTEST_SKIP() << "fixed address range not available";
        }
        regions[k] = static_cast<char*>(got);
    }
    {
        QuarnDefaultAllocator allocator("TEST_WINDOWS", PlacedSystem::functions);
        void* blocks[6];
        for (int k = 0; k < 5; ++k)
            blocks[k] = PlaceAt(allocator, regions[k]);
        allocator.Deallocate(blocks[4]); // its window empties (and stays linked, dormant)
        testing::internal::CaptureStdout();
        blocks[5] = PlaceAt(allocator, regions[5]);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Using memoryadresses"), std::string::npos);
        EXPECT_EQ(allocator.GetRegistry().GetOverflowCount(), 0u);
        EXPECT_TRUE(allocator.Contains(blocks[5]));
        EXPECT_FALSE(allocator.Contains(blocks[4]));
        for (int k : {0, 1, 2, 3, 5})
            EXPECT_TRUE(allocator.TryDeallocate(blocks[k]));
        EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 0u);
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    }
    for (char* r : regions)
        munmap(r, 65536);
}

// Blocks made on one thread are checked and freed on another while every thread keeps
// allocating: the registry must claim exactly the live blocks, and the counters must return
// to zero.
TEST(QuarnDefaultAllocatorThreads, ConcurrentAllocateContainsAndCrossThreadFree)
{
    QuarnDefaultAllocator allocator("TEST_THREADS");
    QuarnDefaultAllocator other("TEST_OTHER");
    constexpr int kThreads = 8;
    constexpr int kBlocks = 200;
    constexpr int kRounds = 20;
    std::vector<std::vector<void*>> owned(kThreads, std::vector<void*>(kBlocks));
    std::atomic<int> failures{0};
    void* foreign = other.Allocate(64, 16);
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
            {
                for (int i = 0; i < kBlocks; ++i)
                {
                    const size_t size = 16 + size_t((i * 7 + t) % 16) * 16;
                    char* p = static_cast<char*>(allocator.Allocate(size, i % 5 == 0 ? 64 : 16));
                    if (p == nullptr || !allocator.Contains(p) || allocator.GetPtrSize(p) != size)
                        failures.fetch_add(1);
                    else
                        memset(p, t, size);
                    owned[t][i] = p;
                }
                if (allocator.Contains(foreign))
                    failures.fetch_add(1);
                sync.arrive_and_wait();
                // Free the neighbour's blocks; every one must still be claimed first.
                std::vector<void*>& theirs = owned[(t + 1) % kThreads];
                for (int i = 0; i < kBlocks; ++i)
                {
                    void* p = theirs[i];
                    if (!allocator.Contains(p) || !allocator.TryDeallocate(p) || allocator.TryDeallocate(p))
                        failures.fetch_add(1);
                }
                sync.arrive_and_wait();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetRegistry().GetTableCount(), 0u);
    EXPECT_EQ(allocator.GetRegistry().GetOverflowCount(), 0u);
    // What is left is the overflow set's capacity, which a heap spread over more than five
    // 4 GiB ranges (sanitizer builds) may have needed; it is kept once grown.
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), allocator.GetRegistry().GetBookKeepingBytes());
    EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
    other.Deallocate(foreign);
}

class MemoryFastPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CurrentThreadIsMainThread());
        GetMemoryManager().InitializeMainThread();
        ASSERT_TRUE(GetMemoryManager().IsActive());
    }
};

// The inline path must count exactly as the stack allocator itself does.
TEST_F(MemoryFastPathTest, InlineTempAllocKeepsTheStackAllocatorsCounters)
{
    StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
    ASSERT_NE(stack, nullptr);
    const size_t allocated = stack->GetAllocatedMemorySize();
    const int count = stack->GetNumberOfAllocations();
    const size_t bookkeeping = stack->GetBookKeepingMemorySize();

    char* a = static_cast<char*>(AllocateMemory(24, 8, kMemTempAlloc, 0, "", __LINE__));
    char* b = static_cast<char*>(AllocateMemory(100, 16, kMemTempAlloc, 0, "", __LINE__));
    char* c = static_cast<char*>(AllocateMemory(40, 32, kMemTempAlloc, 0, "", __LINE__)); // out of line
    char* d = static_cast<char*>(AllocateMemory(0, 16, kMemTempAlloc, 0, "", __LINE__));  // out of line
    ASSERT_TRUE(a && b && c && d);
    for (char* p : {a, b, c, d})
        EXPECT_TRUE(stack->InBlock(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 32, 0u);
    EXPECT_GE(b, a + 24 + 16);
    EXPECT_EQ(stack->GetPtrSize(b), 100u);
    EXPECT_EQ(stack->GetAllocatedMemorySize(), allocated + 24 + 100 + 40 + 1);
    EXPECT_EQ(stack->GetNumberOfAllocations(), count + 4);
    EXPECT_EQ(stack->GetBookKeepingMemorySize(), bookkeeping + 4 * 16);
    EXPECT_GE(stack->GetPeakAllocatedMemorySize(), allocated + 165);

    // b below the top goes through the manager; d (the top) pops inline, then c and the
    // already freed b with it.
    FreeMemory(b, kMemTempAlloc);
    EXPECT_EQ(stack->GetNumberOfAllocations(), count + 3);
    FreeMemory(d, kMemTempAlloc);
    FreeMemory(c, kMemTempAlloc);
    char* again = static_cast<char*>(AllocateMemory(8, 16, kMemTempAlloc, 0, "", __LINE__));
    EXPECT_EQ(again, b); // b's space came back when everything above it went
    FreeMemory(again, kMemTempAlloc);
    FreeMemory(a, kMemTempAlloc);
    EXPECT_EQ(stack->GetAllocatedMemorySize(), allocated);
    EXPECT_EQ(stack->GetNumberOfAllocations(), count);
    EXPECT_EQ(stack->GetBookKeepingMemorySize(), bookkeeping);
    FreeMemory(nullptr, kMemTempAlloc);
}

TEST_F(MemoryFastPathTest, InlineTempAllocFallsBackWhenTheStackIsFull)
{
    StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
    ASSERT_NE(stack, nullptr);
    // Larger than the whole block: the overflow label serves it, and it frees under TempAlloc.
    const size_t big = stack->GetBlockSize() + 4096;
    char* p = static_cast<char*>(AllocateMemory(big, 16, kMemTempAlloc, 0, "", __LINE__));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(stack->InBlock(p));
    memset(p, 1, big);
    FreeMemory(p, kMemTempAlloc);
}

// Worker threads with stacks of their own: TempAlloc stays on each thread's stack, Default
// blocks are found by address from any thread.
TEST_F(MemoryFastPathTest, ThreadsUseTheirOwnStacksAndShareTheDefaultRegistry)
{
    MemoryManager& manager = GetMemoryManager();
    BaseAllocator* defaultAllocator = manager.GetAllocator(kMemDefault);
    constexpr int kThreads = 6;
    std::atomic<int> failures{0};
    std::vector<std::vector<void*>> published(kThreads);
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            manager.ThreadInitialize(64 * 1024);
            StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
            for (int i = 0; i < 2000; ++i)
            {
                void* temp = AllocateMemory(16 + (i & 15) * 16, 16, kMemTempAlloc, 0, "", __LINE__);
                void* block = AllocateMemory(16 + (i & 15) * 16, 16, kMemDefault, 0, "", __LINE__);
                if (stack == nullptr || !stack->InBlock(temp) || manager.GetAllocatorContainingPtr(block) != defaultAllocator)
                    failures.fetch_add(1);
                if (i % 10 == 0)
                    published[t].push_back(block);
                else
                    FreeMemory(block, kMemDefault);
                FreeMemory(temp, kMemTempAlloc);
            }
            if (stack == nullptr || !stack->IsEmpty())
                failures.fetch_add(1);
            sync.arrive_and_wait();
            for (void* p : published[(t + 1) % kThreads])
            {
                if (manager.GetAllocatorContainingPtr(p) != defaultAllocator)
                    failures.fetch_add(1);
                FreeMemory(p, kMemString); // another regular label: still reaches its owner
                if (defaultAllocator->Contains(p))
                    failures.fetch_add(1);
            }
            manager.ThreadCleanup();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
