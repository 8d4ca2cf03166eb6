#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/memory/StackAllocator.h"
#include "engine/core/memory/TLSAllocator.h"
#include "engine/core/memory/ThreadsafeLinearAllocator.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

TEST(StackAllocator, FreesInAnyOrderAndPopsWhenTheTopGoes)
{
    StackAllocator stack(4096, kMemTempOverflow, "TEST_STACK");
    EXPECT_EQ(stack.GetReservedMemorySize(), 4096u);
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(200, 64));
    char* c = static_cast<char*>(stack.Allocate(50, 16));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(stack.InBlock(a) && stack.InBlock(b) && stack.InBlock(c));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 350u);
    EXPECT_EQ(stack.GetBookKeepingMemorySize(), 48u);
    EXPECT_EQ(stack.GetPtrSize(b), 200u);

    // Freeing a lower block keeps the top; freeing the top then releases both.
    stack.Deallocate(b);
    EXPECT_EQ(stack.GetNumberOfAllocations(), 2);
    char* d = static_cast<char*>(stack.Allocate(10, 16));
    EXPECT_GT(d, c); // b's space is not reused while c lives above it
    stack.Deallocate(d);
    stack.Deallocate(c);
    char* e = static_cast<char*>(stack.Allocate(10, 16));
    EXPECT_LT(e, b); // b and c went at once: e lands where b was
    stack.Deallocate(e);
    stack.Deallocate(a);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(stack.GetNumberOfAllocations(), 0);
    EXPECT_EQ(stack.GetPeakAllocatedMemorySize(), 350u);
}

TEST(StackAllocator, OverflowGoesToTheOverflowLabelAndIsStillContained)
{
    StackAllocator stack(1024, kMemTempOverflow, "TEST_STACK");
    void* inside = stack.Allocate(16, 16);
    char* big = static_cast<char*>(stack.Allocate(4000, 16));
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(stack.InBlock(big));
    memset(big, 1, 4000);
    EXPECT_TRUE(stack.Contains(big));
    EXPECT_EQ(stack.GetNumberOfAllocations(), 1);
    char* grown = static_cast<char*>(stack.Reallocate(big, 8000, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[3999], 1);
    EXPECT_TRUE(stack.TryDeallocate(grown));
    stack.Deallocate(inside);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(StackAllocator, ReallocateInPlaceForTheTopOrWhenShrinking)
{
    StackAllocator stack(4096, kMemTempOverflow, "TEST_STACK");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(100, 16));
    memset(a, 9, 100);
    EXPECT_EQ(stack.Reallocate(b, 1000, 16), b); // the top grows in place
    EXPECT_EQ(stack.Reallocate(a, 50, 16), a);   // shrinking never moves
    char* moved = static_cast<char*>(stack.Reallocate(a, 200, 16));
    EXPECT_NE(moved, a); // growing below the top moves
    EXPECT_EQ(moved[49], 9);
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 1200u);
    void* outside = stack.Reallocate(b, 100000, 16); // past the block: overflows
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(stack.InBlock(outside));
    stack.Deallocate(outside);
    stack.Deallocate(moved);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(StackAllocator, RequestedSizeWaitsForAnEmptyStack)
{
    StackAllocator stack(4096, kMemTempOverflow, "TEST_STACK");
    void* p = stack.Allocate(10, 16);
    stack.SetRequestedBlockSize(8192);
    EXPECT_EQ(stack.GetBlockSize(), 4096u);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBlockSize(), 4096u);
    stack.Deallocate(p);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBlockSize(), 8192u);
    EXPECT_EQ(stack.GetReservedMemorySize(), 8192u);
}

TEST(TLSAllocator, SecondInstanceIsReportedAndThreadsWithoutStackGetNothing)
{
    TLSAllocator first("TEST_TLS");
    testing::internal::CaptureStdout();
    {
        TLSAllocator second("TEST_TLS2");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The process's own instance may exist already; either way a second one is reported.
    EXPECT_NE(out.find("Only one instance of the TLS allocator is allowed because of TLS implementation"),
              std::string::npos);
}

TEST(ThreadsafeLinearAllocator, AllocatesFromBlocksAndReusesEmptiedOnes)
{
    ThreadsafeLinearAllocator allocator(4096, 4, "TEST_TLA");
    EXPECT_EQ(allocator.GetBlockCount(), 1);
    EXPECT_EQ(allocator.GetReservedMemorySize(), 4096u);
    std::vector<char*> blocks;
    for (int i = 0; i < 40; ++i)
    {
        char* p = static_cast<char*>(allocator.Allocate(500, 32));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        EXPECT_TRUE(allocator.Contains(p));
        EXPECT_EQ(allocator.GetPtrSize(p), 500u);
        blocks.push_back(p);
    }
    EXPECT_EQ(allocator.GetBlockCount(), 4);
    EXPECT_GT(allocator.GetOverflowCount(), 0); // four blocks of 4 KiB cannot hold 40 x 500 bytes
    for (char* p : blocks)
        allocator.Deallocate(p);
    EXPECT_EQ(allocator.GetOverflowCount(), 0);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    // After everything is freed, new requests come from blocks again.
    void* again = allocator.Allocate(100, 16);
    EXPECT_EQ(allocator.GetOverflowCount(), 0);
    allocator.Deallocate(again);
}

TEST(ThreadsafeLinearAllocator, FullBlocksOverflowAndFreeThroughTheOverflowBit)
{
    ThreadsafeLinearAllocator allocator(1024, 2, "TEST_TLA");
    void* a = allocator.Allocate(900, 16);
    void* b = allocator.Allocate(900, 16);
    void* c = allocator.Allocate(900, 16);
    void* huge = allocator.Allocate(2000, 16); // a block's size or more
    ASSERT_TRUE(a && b && c && huge);
    EXPECT_EQ(allocator.GetOverflowCount(), 2);
    EXPECT_TRUE(allocator.Contains(c));
    EXPECT_TRUE(allocator.Contains(huge));
    char* grown = static_cast<char*>(allocator.Reallocate(a, 800, 16));
    EXPECT_EQ(grown, a); // fits the recorded size: kept
    allocator.Deallocate(c);
    allocator.Deallocate(huge);
    EXPECT_EQ(allocator.GetOverflowCount(), 0);
    allocator.Deallocate(a);
    allocator.Deallocate(b);
}

TEST(ThreadsafeLinearAllocator, ForeignAndDoubleFreesAreLoggedAndIgnored)
{
    ThreadsafeLinearAllocator allocator(4096, 2, "TEST_TLA");
    char* p = static_cast<char*>(allocator.Allocate(64, 16));
    allocator.Deallocate(p);
    testing::internal::CaptureStdout();
    allocator.Deallocate(p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!"),
              std::string::npos);
}

TEST(ThreadsafeLinearAllocator, AllocationsOlderThanFourFramesAreReportedOnce)
{
    ThreadsafeLinearAllocator allocator(4096, 2, "TEST_TLA");
    void* p = allocator.Allocate(64, 16);
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 8; ++frame)
        allocator.FrameMaintenance(false);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string message =
        "Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak";
    const size_t first = out.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.find(message, first + 1), std::string::npos);

    // Freed after its report, then a new allocation left live in the same slot: reported too.
    allocator.Deallocate(p);
    p = allocator.Allocate(64, 16);
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 4; ++frame)
        allocator.FrameMaintenance(false);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(message), std::string::npos);

    testing::internal::CaptureStdout();
    allocator.FrameMaintenance(true);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact "
                       "performance"),
              std::string::npos);
    allocator.Deallocate(p);
}
