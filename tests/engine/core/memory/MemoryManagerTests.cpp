#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/DebugAllocator.h"
#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/memory/TLSAllocator.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"
#include "tests/engine/core/log/LogTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The fixtures are not in an anonymous namespace: the test classes derived from them are not.
namespace memory_manager_tests_ns
{
// An allocator that refuses everything: drives the out-of-memory paths.
class RefusingAllocator : public BaseAllocator
{
public:
    RefusingAllocator() : BaseAllocator("REFUSING") {}
    void* Allocate(size_t, size_t) override { return nullptr; }
    void* Reallocate(void*, size_t, size_t) override { return nullptr; }
    void Deallocate(void*) override {}
    bool Contains(const void*) const override { return false; }
    size_t GetPtrSize(const void*) const override { return 0; }
};

class MemoryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CurrentThreadIsMainThread());
        GetMemoryManager().InitializeMainThread();
        ASSERT_TRUE(GetMemoryManager().IsActive());
    }
    MemoryManager& mm = GetMemoryManager();
};

std::vector<std::string> RegisteredNames(const MemoryManager& manager)
{
    std::vector<std::string> names;
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        names.push_back(manager.GetAllocatorAt(i)->GetName());
    return names;
}

TEST_F(MemoryManagerTest, SetUpRegistersTheAllocatorsInOrderAndMapsLabels)
{
    EXPECT_EQ(RegisteredNames(mm), (std::vector<std::string>{"ALLOC_DEFAULT", "ALLOC_TEMP_JOB", "IOS new_delete",
                                                              "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_PROFILER",
                                                              "ALLOC_TEMP_THREAD"}));
    const struct
    {
        MemLabelId label;
        const char* allocator;
    } table[] = {{kMemDefault, "ALLOC_DEFAULT"},      {kMemTempLabels, "ALLOC_DEFAULT"},
                 {kMemTempOverflow, "ALLOC_DEFAULT"}, {kMemTempJobAlloc, "ALLOC_TEMP_JOB"},
                 {kMemNewDelete, "IOS new_delete"},   {kMemBaseObject, "ALLOC_GAMEOBJECT"},
                 {kMemTexture, "ALLOC_GFX"},          {kMemBatchedGeometry, "ALLOC_GFX"},
                 {kMemMemoryProfilerString, "ALLOC_PROFILER"}, {kMemTempAlloc, "ALLOC_TEMP_THREAD"},
                 {kMemBootstrap, "ALLOC_FALLBACK"},   {kMemAssetReference, "ALLOC_DEFAULT"}};
    for (const auto& row : table)
        EXPECT_STREQ(mm.GetAllocator(row.label)->GetName(), row.allocator) << GetMemLabelName(row.label);
    EXPECT_EQ(mm.GetCorrespondingThreadLabel(kMemTempAlloc), kMemTempJobAlloc);
    EXPECT_EQ(mm.GetCorrespondingThreadLabel(kMemDefault), kMemDefault);
    EXPECT_EQ(mm.GetCorrespondingThreadLabel(kMemLabelCount + 3), kMemLabelCount + 3);
    EXPECT_EQ(mm.GetTempAllocatorSize(), size_t(1024 * 1024));
}

TEST_F(MemoryManagerTest, AlignmentIsRoundedToSixteenAndZeroBytesAreUsable)
{
    const struct
    {
        size_t requested, guaranteed;
    } cases[] = {{1, 16}, {8, 16}, {16, 16}, {17, 32}, {32, 32}, {64, 64}, {4096, 4096}};
    for (const auto& c : cases)
    {
        for (MemLabelId label : {kMemDefault, kMemNewDelete, kMemTempAlloc, kMemTempJobAlloc, kMemBootstrap})
        {
            void* p = AllocateMemory(24, c.requested, label, 0, __FILE__, __LINE__);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.guaranteed, 0u) << c.requested << " " << label;
            FreeMemory(p, label);
        }
    }
    EXPECT_EQ(RoundUpAlignment(1), 16u);
    EXPECT_EQ(RoundUpAlignment(17), 32u);
    EXPECT_EQ(RoundUpAlignment(48), 64u);
    void* zero = AllocateMemory(0, 1, kMemDefault, 0, __FILE__, __LINE__);
    ASSERT_NE(zero, nullptr);
    static_cast<char*>(zero)[0] = 1;
    EXPECT_EQ(mm.GetAllocatorContainingPtr(zero)->GetPtrSize(zero), 1u);
    FreeMemory(zero, kMemDefault);
}

TEST_F(MemoryManagerTest, OverflowingSizesAreRefusedAsErrorOrWarning)
{
    // The stand-in log prints the message only; the mode is checked through the entry's
    // kind: a quiet request must not produce the out-of-memory report either.
    for (uint32_t options : {0u, uint32_t(kAllocateOptionReturnNullIfOutOfMemory)})
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(AllocateMemory(~size_t(0) - 100, 16, kMemDefault, options, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(AllocateMemory(~size_t(0) - 65536 - 15, 16, kMemDefault, options, __FILE__, __LINE__), nullptr);
        void* p = AllocateMemory(8, 16, kMemDefault, 0, __FILE__, __LINE__);
        EXPECT_EQ(ReallocateMemory(p, ~size_t(0) - 100, 16, kMemDefault, options, __FILE__, __LINE__), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        size_t count = 0;
        for (size_t at = out.find("Overflow in memory allocator."); at != std::string::npos;
             at = out.find("Overflow in memory allocator.", at + 1))
            ++count;
        EXPECT_EQ(count, 3u) << out;
        EXPECT_EQ(out.find("Could not allocate memory"), std::string::npos);
        FreeMemory(p, kMemDefault); // the old block survived the refused reallocation
    }
}

TEST_F(MemoryManagerTest, TempAllocLargerThanTheStackIsServedAndFreed)
{
    const size_t before = mm.GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize();
    char* small = static_cast<char*>(AllocateMemory(100, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    char* big = static_cast<char*>(AllocateMemory(2 * 1024 * 1024, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    ASSERT_TRUE(small && big);
    memset(big, 1, 2 * 1024 * 1024);
    EXPECT_EQ(mm.GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize(), before + 100);
    EXPECT_TRUE(mm.GetAllocator(kMemTempAlloc)->Contains(big));
    char* moved = static_cast<char*>(ReallocateMemory(small, 5000, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    ASSERT_NE(moved, nullptr);
    FreeMemory(big, kMemTempAlloc);
    FreeMemory(moved, kMemTempAlloc);
    EXPECT_EQ(mm.GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize(), before);
}

TEST_F(MemoryManagerTest, TempAllocOnAThreadWithoutStackGoesToTempOverflow)
{
    struct Result
    {
        bool assigned = true;
        bool served = false;
        bool overflowOwns = false;
    } result;
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void* arg) -> void* {
            Result* r = static_cast<Result*>(arg);
            MemoryManager& manager = GetMemoryManager();
            r->assigned = manager.GetAllocator(kMemTempAlloc)->IsAssigned();
            void* p = AllocateMemory(64, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
            r->served = p != nullptr;
            r->overflowOwns = manager.GetAllocator(kMemTempOverflow)->Contains(p);
            FreeMemory(p, kMemTempAlloc);
            return nullptr;
        },
        &result);
    pthread_join(thread, nullptr);
    EXPECT_FALSE(result.assigned);
    EXPECT_TRUE(result.served);
    EXPECT_TRUE(result.overflowOwns);
}

TEST_F(MemoryManagerTest, EngineThreadGetsItsOwnStackAndRetiresIt)
{
    struct Result
    {
        size_t size = 0;
        bool fromStack = false;
        bool afterCleanup = true;
    } result;
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void* arg) -> void* {
            Result* r = static_cast<Result*>(arg);
            MemoryManager& manager = GetMemoryManager();
            manager.ThreadInitialize(64 * 1024);
            r->size = manager.GetTempAllocatorSize();
            void* p = AllocateMemory(64, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
            r->fromStack = TLSAllocator::GetCurrentAllocator() != nullptr &&
                           manager.GetAllocator(kMemTempAlloc)->Contains(p);
            FreeMemory(p, kMemTempAlloc);
            manager.ThreadCleanup();
            r->afterCleanup = manager.GetAllocator(kMemTempAlloc)->IsAssigned();
            return nullptr;
        },
        &result);
    pthread_join(thread, nullptr);
    EXPECT_EQ(result.size, 64u * 1024u);
    EXPECT_TRUE(result.fromStack);
    EXPECT_FALSE(result.afterCleanup);
    EXPECT_TRUE(mm.IsActive()); // a worker's cleanup leaves the manager alone
}

// The memory read-outs total every thread's stack from the main thread while workers start and
// end; a worker that has returned its stack takes its bytes with it.
TEST_F(MemoryManagerTest, TotalsReadWhileThreadsStartAndEndCountOnlyLiveStacks)
{
    const size_t before = mm.GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize();
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            while (!stop.load())
            {
                MemoryManager& manager = GetMemoryManager();
                manager.ThreadInitialize(64 * 1024);
                void* p = AllocateMemory(256, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
                FreeMemory(p, kMemTempAlloc);
                manager.ThreadCleanup();
                rounds.fetch_add(1);
            }
        });
    // Read until every worker has come and gone many times and the totals were read as often
    // (both counted, not timed: on a busy machine the workers may finish their rounds before the
    // main thread's first read).
    size_t reads = 0;
    while (rounds.load() < 300 || reads < 300)
    {
        (void)mm.GetTotalAllocatedMemory();
        (void)mm.GetAllocator(kMemTempAlloc)->GetReservedMemorySize();
        ++reads;
    }
    stop = true;
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(mm.GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize(), before);
}

TEST_F(MemoryManagerTest, FreeUnderAnotherLabelReachesTheOwner)
{
    const struct
    {
        MemLabelId allocatedWith, freedWith;
    } cases[] = {{kMemTexture, kMemDefault},
                 {kMemDefault, kMemBaseObject},
                 {kMemNewDelete, kMemProfiler},
                 {kMemBootstrap, kMemDefault},
                 {kMemDefault, kMemNewDelete},
                 {kMemDefault, kMemTempOverflow}};
    for (const auto& c : cases)
    {
        void* p = AllocateMemory(48, 16, c.allocatedWith, 0, __FILE__, __LINE__);
        BaseAllocator* owner = mm.GetAllocatorContainingPtr(p);
        ASSERT_NE(owner, nullptr);
        const int before = owner->GetNumberOfAllocations();
        FreeMemory(p, c.freedWith);
        if (owner != mm.GetAllocator(kMemNewDelete)) // that one keeps no counters
        {
            EXPECT_EQ(owner->GetNumberOfAllocations(), before - 1) << c.allocatedWith << " " << c.freedWith;
        }
        EXPECT_FALSE(owner->Contains(p));
    }
}

TEST_F(MemoryManagerTest, UnclaimedPointersNeverReachTheCHeap)
{
    // A temporary block of the main thread's stack freed on another thread: no allocator of
    // that thread claims it, and free() on it would corrupt the C heap (glibc aborts).
    char* temp = static_cast<char*>(AllocateMemory(64, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    ASSERT_NE(temp, nullptr);
    memset(temp, 7, 64);
    ConsoleCapture console;
    const uint32_t before = mm.GetUnclaimedFreeCount();
    std::thread other([temp] { FreeMemory(temp, kMemTempAlloc); });
    other.join();
    // Nor does a pointer into static storage, under a regular label.
    static char notFromAHeap[32];
    FreeMemory(notFromAHeap + 16, kMemDefault);
    EXPECT_EQ(mm.GetUnclaimedFreeCount(), before + 2);
    const std::string text = console.Text();
    const std::string message = "A pointer that no allocator owns was freed; it is left alone";
    const size_t first = text.find(message);
    if (before == 0)
    {
        EXPECT_NE(first, std::string::npos);
    }
    EXPECT_TRUE(first == std::string::npos || text.find(message, first + 1) == std::string::npos) << "logged once";
    // Left alone: the block is still the main thread's, whole, and freed there as usual.
    EXPECT_TRUE(mm.GetAllocator(kMemTempAlloc)->Contains(temp));
    EXPECT_EQ(temp[63], 7);
    FreeMemory(temp, kMemTempAlloc);
}

// Pointers inside a fallback-heap block freed through the manager, under the block's label
// (the heap is asked first) and under Default (the owner is found by address): left alone and
// counted by the heap, the block whole and freed as usual afterwards.
TEST_F(MemoryManagerTest, InteriorPointersOfAFallbackBlockAreLeftAlone)
{
    DynamicHeapAllocator& heap = *mm.GetFallbackAllocator();
    char* block = static_cast<char*>(AllocateMemory(200, 16, kMemBootstrap, 0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    memset(block, 5, 200);
    const int allocations = heap.GetNumberOfAllocations();
    const uint64_t refused = heap.GetRefusedFreeCount();
    ConsoleCapture console;
    for (const size_t offset : {size_t(8), size_t(16), size_t(100), size_t(3)})
    {
        FreeMemory(block + offset, kMemBootstrap);
        FreeMemory(block + offset, kMemDefault);
    }
    // Each reaches the heap as the owner by address after its label's answer (false).
    EXPECT_EQ(heap.GetRefusedFreeCount(), refused + 8);
    if (refused == 0)
    {
        const std::string text = console.Text();
        const std::string message = "A pointer that is no live block of the fallback heap was freed; it is left alone";
        const size_t first = text.find(message);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(text.find(message, first + 1), std::string::npos) << "logged once";
    }
    EXPECT_EQ(heap.GetNumberOfAllocations(), allocations);
    EXPECT_EQ(std::count(block, block + 200, 5), 200);
    EXPECT_TRUE(heap.CheckIntegrity());
    FreeMemory(block, kMemBootstrap);
    EXPECT_EQ(heap.GetNumberOfAllocations(), allocations - 1);
}

// A pointer inside a fallback-heap block reallocated through the manager, under the block's
// label (the heap is asked and refuses) and under Default (the owner is found by address):
// null, told as no block of the heap (no out-of-memory report), no new block taken, the block
// whole and freed as usual afterwards; the block's own start still moves.
TEST_F(MemoryManagerTest, InteriorPointersOfAFallbackBlockAreNotReallocated)
{
    DynamicHeapAllocator& heap = *mm.GetFallbackAllocator();
    const struct
    {
        const char* name;
        size_t offset;
        MemLabelId label;
    } rows[] = {
        {"start + 8 under its label", 8, kMemBootstrap},
        {"the middle under its label", 100, kMemBootstrap},
        {"start + 3 under its label", 3, kMemBootstrap},
        {"start + 8 under Default", 8, kMemDefault},
        {"the middle under Default", 100, kMemDefault},
        {"start + 3 under Default", 3, kMemDefault},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        char* block = static_cast<char*>(AllocateMemory(200, 16, kMemBootstrap, 0, __FILE__, __LINE__));
        ASSERT_NE(block, nullptr);
        memset(block, 5, 200);
        const int allocations = heap.GetNumberOfAllocations();
        const size_t total = mm.GetTotalAllocatedMemory();
        void* moved = nullptr;
        std::string text;
        {
            ConsoleCapture console;
            moved = ReallocateMemory(block + row.offset, 400, 16, row.label, 0, __FILE__, __LINE__);
            text = console.Text();
        }
        EXPECT_EQ(moved, nullptr);
        EXPECT_EQ(text.find("out of memory"), std::string::npos) << text;
        EXPECT_NE(text.find("no live block of the fallback heap was reallocated"), std::string::npos) << text;
        EXPECT_EQ(heap.GetNumberOfAllocations(), allocations);
        EXPECT_EQ(mm.GetTotalAllocatedMemory(), total);
        EXPECT_EQ(std::count(block, block + 200, 5), 200);
        EXPECT_TRUE(heap.CheckIntegrity());
        if (moved != nullptr)
            FreeMemory(moved, row.label);
        char* grown = static_cast<char*>(ReallocateMemory(block, 400, 16, kMemBootstrap, 0, __FILE__, __LINE__));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(std::count(grown, grown + 200, 5), 200);
        FreeMemory(grown, kMemBootstrap);
        EXPECT_EQ(heap.GetNumberOfAllocations(), allocations - 1);
    }
}

TEST_F(MemoryManagerTest, ReallocateRules)
{
    // Null allocates; size 0 frees and answers null.
    char* p = static_cast<char*>(ReallocateMemory(nullptr, 32, 16, kMemDefault, 0, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    const int live = mm.GetAllocator(kMemDefault)->GetNumberOfAllocations();
    EXPECT_EQ(ReallocateMemory(p, 0, 16, kMemDefault, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mm.GetAllocator(kMemDefault)->GetNumberOfAllocations(), live - 1);

    // Moving to a label whose allocator does not own the block keeps min(old, new) bytes.
    for (size_t newSize : {size_t(20), size_t(400)})
    {
        char* block = static_cast<char*>(AllocateMemory(100, 16, kMemDefault, 0, __FILE__, __LINE__));
        for (int i = 0; i < 100; ++i)
            block[i] = static_cast<char>(i + 1);
        char* moved = static_cast<char*>(ReallocateMemory(block, newSize, 16, kMemTexture, 0, __FILE__, __LINE__));
        ASSERT_NE(moved, nullptr);
        EXPECT_TRUE(mm.GetAllocator(kMemTexture)->Contains(moved));
        EXPECT_FALSE(mm.GetAllocator(kMemDefault)->Contains(block));
        for (size_t i = 0; i < std::min<size_t>(100, newSize); ++i)
            ASSERT_EQ(moved[i], static_cast<char>(i + 1));
        FreeMemory(moved, kMemTexture);
    }
}

TEST_F(MemoryManagerTest, OutOfMemoryReportNamesCustomLabelsAndListsAllocators)
{
    RefusingAllocator refusing;
    const MemLabelId label = mm.AddCustomAllocator(&refusing);
    ASSERT_GE(label, kMemLabelCount);
    EXPECT_EQ(mm.GetAllocator(label), &refusing);

    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocateMemory(1234, 8, label, kAllocateOptionReturnNullIfOutOfMemory, "quiet.cpp", 7), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocateMemory(1234, 8, label, 0, "game.cpp", 42), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Could not allocate memory: System out of memory!\nTrying to allocate: 1234B with 16 "
                       "alignment. MemoryLabel: Custom\nAllocation happend at: Line:42 in game.cpp\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Memory overview\n\n[ ALLOC_DEFAULT ] used: "), std::string::npos) << out;
    EXPECT_NE(out.find("[ ALLOC_TEMP_THREAD ] used: "), std::string::npos);

    mm.RemoveCustomAllocator(label);
    EXPECT_EQ(mm.GetAllocator(label), nullptr);
    // A freed slot is taken again first.
    EXPECT_EQ(mm.AddCustomAllocator(&refusing), label);
    mm.RemoveCustomAllocator(label);
}

TEST_F(MemoryManagerTest, OutOfMemoryReportInTheSmallStackBuffer)
{
    char buffer[MemoryManager::kOutOfMemoryStackBufferSize];
    testing::internal::CaptureStdout();
    mm.WriteOutOfMemoryReport(buffer, sizeof(buffer), false, 99, 16, kMemTexture, 5, "file.cpp");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MemoryLabel: Texture\nAllocation happend at: Line:5 in file.cpp\n"), std::string::npos);
    EXPECT_EQ(out.find("Memory overview"), std::string::npos);

    // A text that does not fit gives the short form.
    const std::string longName(600, 'x');
    testing::internal::CaptureStdout();
    mm.WriteOutOfMemoryReport(buffer, sizeof(buffer), false, 99, 16, kMemTexture, 5, longName.c_str());
    out = testing::internal::GetCapturedStdout();
    // Console line, then the log entry, both the short form only.
    EXPECT_EQ(out.rfind("Could not allocate memory: System out of memory!\nCould not allocate memory: System out of "
                        "memory!\n",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.find("Trying to allocate"), std::string::npos);
}

TEST_F(MemoryManagerTest, CustomSlotsRunOutAndStatisticsIncludeThem)
{
    RefusingAllocator refusing;
    std::vector<MemLabelId> labels;
    for (int i = 0; i < MemoryManager::kCustomAllocatorSlots; ++i)
    {
        const MemLabelId label = mm.AddCustomAllocator(&refusing);
        if (label < 0)
            break;
        labels.push_back(label);
    }
    EXPECT_EQ(mm.AddCustomAllocator(&refusing), -1);
    EXPECT_GE(mm.GetTotalReservedMemory(), mm.GetTotalAllocatedMemory());
    EXPECT_EQ(mm.GetTotalUnusedReservedMemory(), mm.GetTotalReservedMemory() - mm.GetTotalAllocatedMemory());
    for (MemLabelId label : labels)
        mm.RemoveCustomAllocator(label);
}

TEST_F(MemoryManagerTest, TempAllocatorRequestedSize)
{
    EXPECT_FALSE(mm.SetTempAllocatorRequestedSize(512 * 1024));
    EXPECT_TRUE(mm.SetTempAllocatorRequestedSize(2 * 1024 * 1024));
    EXPECT_EQ(mm.GetTempAllocatorSize(), 2u * 1024 * 1024); // the stack was empty: resized at once
    EXPECT_TRUE(mm.SetTempAllocatorRequestedSize(1024 * 1024));
    mm.TempAllocatorFrameMaintenance();
    EXPECT_EQ(mm.GetTempAllocatorSize(), 1024u * 1024);
}

TEST_F(MemoryManagerTest, StlAllocatorUsesItsLabel)
{
    std::vector<int, stl_allocator<int, kMemTexture>> values;
    const int before = mm.GetAllocator(kMemTexture)->GetNumberOfAllocations();
    values.assign(1000, 7);
    EXPECT_EQ(mm.GetAllocator(kMemTexture)->GetNumberOfAllocations(), before + 1);
    EXPECT_TRUE(mm.GetAllocator(kMemTexture)->Contains(values.data()));
    std::map<int, int, std::less<int>, stl_allocator<std::pair<const int, int>, kMemSTL, 32>> map;
    map[1] = 2;
    EXPECT_EQ(map.at(1), 2);
}

TEST_F(MemoryManagerTest, FrameMaintenanceReachesTheTempJobAllocator)
{
    void* job = AllocateMemory(32, 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
    testing::internal::CaptureStdout();
    mm.FrameMaintenance(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("There are remaining Allocations on the JobTempAlloc"), std::string::npos);
    FreeMemory(job, kMemTempJobAlloc);
}

using MemoryManagerDeathTest = MemoryManagerTest;

TEST_F(MemoryManagerDeathTest, AfterMainThreadCleanupTheFallbackServes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MemoryManager& manager = GetMemoryManager();
            manager.InitializeMainThread();
            void* before = AllocateMemory(64, 16, kMemDefault, 0, __FILE__, __LINE__);
            manager.FrameMaintenance(true);
            manager.ThreadCleanup();
            if (manager.IsActive() || manager.GetAllocatorCount() != 0)
                _exit(2);
            void* after = AllocateMemory(64, 16, kMemDefault, 0, __FILE__, __LINE__);
            if (after == nullptr || manager.GetAllocatorContainingPtr(after) != manager.GetFallbackAllocator())
                _exit(3);
            FreeMemory(before, kMemDefault); // its allocator is gone: left alone
            FreeMemory(after, kMemDefault);
            if (manager.GetFallbackAllocator()->Contains(after))
                _exit(4);
            manager.InitializeMainThread(); // set-up never runs twice
            if (manager.IsActive())
                _exit(5);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLocalDeathTest, DebugAllocatorOptionServesEveryLabel)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        const char* value;
        int mode;
    } cases[] = {{nullptr, 2}, {"0", 0}, {"1", 1}, {"7", 2}};
    for (const auto& c : cases)
    {
        EXPECT_EXIT(
            {
                static const char* argv[3];
                argv[0] = "client";
                argv[1] = "-DebugAllocator";
                argv[2] = c.value;
                SetupCommandLine(c.value ? 3 : 2, argv);
                alignas(64) static char region[MemoryManager::kStaticRegionSize];
                MemoryManager* manager = ::new (region) MemoryManager(region + 8192, sizeof(region) - 8192);
                manager->InitializeDefaultAllocators();
                if (!manager->IsDebugAllocatorMode() || manager->GetAllocatorCount() != 2)
                    _exit(2);
                if (std::string(manager->GetAllocatorAt(0)->GetName()) != "ALLOC_DEBUG" ||
                    std::string(manager->GetAllocatorAt(1)->GetName()) != "ALLOC_TEMP_THREAD")
                    _exit(3);
                DebugAllocator* debug = static_cast<DebugAllocator*>(manager->GetAllocatorAt(0));
                if (debug->GetProtectionMode() != c.mode)
                    _exit(4);
                for (MemLabelId label : {kMemDefault, kMemNewDelete, kMemBootstrap, kMemTempAlloc})
                {
                    void* p = manager->Allocate(100, 16, label);
                    if (p == nullptr || !debug->Contains(p))
                        _exit(5);
                    manager->Deallocate(p, label);
                }
                if (debug->GetNumberOfAllocations() != 0)
                    _exit(6);
                _exit(0);
            },
            testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "no value");
    }
}

}  // namespace memory_manager_tests_ns
