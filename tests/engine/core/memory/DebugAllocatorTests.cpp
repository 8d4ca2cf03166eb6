#include "engine/core/memory/DebugAllocator.h"
#include <gtest/gtest.h>
#include <cstring>
#include <new>
#include <unistd.h>

TEST(DebugAllocator, BlocksEndAtTheGuardPageAndCountTheirMapping)
{
    DebugAllocator allocator("TEST_DEBUG");
    const size_t page = static_cast<size_t>(getpagesize());
    for (size_t size : {size_t(1), size_t(100), size_t(4096), size_t(200000)})
    {
        char* p = static_cast<char*>(allocator.Allocate(size, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        const uintptr_t end = reinterpret_cast<uintptr_t>(p) + size;
        EXPECT_LT((page - end % page) % page, 16u) << size; // ends within alignment - 1 of the guard page
        memset(p, 1, size);
        EXPECT_TRUE(allocator.Contains(p));
        EXPECT_EQ(allocator.GetPtrSize(p), size);
        EXPECT_EQ(allocator.GetAllocatedMemorySize(), size);
        EXPECT_EQ(allocator.GetReservedMemorySize(), allocator.GetAllocatedMemorySize() + allocator.GetBookKeepingMemorySize());
        char* q = static_cast<char*>(allocator.Reallocate(p, size + 10, 16));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q[size - 1], 1);
        allocator.Deallocate(q);
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
        EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
    }
    int local[4] = {};
    EXPECT_FALSE(allocator.Contains(&local[2]));
    EXPECT_EQ(allocator.GetPtrSize(nullptr), 0u);
}

namespace
{
char* AllocateInMode(int mode, size_t size)
{
    alignas(DebugAllocator) static char storage[sizeof(DebugAllocator)];
    DebugAllocator* allocator = ::new (storage) DebugAllocator("TEST_DEBUG");
    allocator->SetProtectionMode(mode);
    return static_cast<char*>(allocator->Allocate(size, 16));
}

void WritePastEnd(int mode)
{
    char* p = AllocateInMode(mode, 32);
    volatile char* end = p + 32 + 15;
    end[1] = 1;
    _exit(0);
}

void ReadPastEnd(int mode)
{
    char* p = AllocateInMode(mode, 32);
    volatile char* end = p + 32 + 15;
    volatile char c = end[1];
    (void)c;
    _exit(0);
}

void UseAfterFree()
{
    DebugAllocator allocator("TEST_DEBUG");
    char* p = static_cast<char*>(allocator.Allocate(64, 16));
    allocator.Deallocate(p);
    volatile char* stale = p;
    stale[0] = 1;
    _exit(0);
}
} // namespace

TEST(DebugAllocatorDeathTest, GuardPageFaultsByProtectionMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(WritePastEnd(2), "");
    EXPECT_DEATH(WritePastEnd(1), "");
    EXPECT_EXIT(WritePastEnd(0), testing::ExitedWithCode(0), "");
    EXPECT_DEATH(ReadPastEnd(2), "");
    EXPECT_EXIT(ReadPastEnd(1), testing::ExitedWithCode(0), "");
    EXPECT_DEATH(UseAfterFree(), "");
}
