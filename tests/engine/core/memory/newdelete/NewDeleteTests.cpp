#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs before the first test: everything GoogleTest allocated so far came from the
// fallback allocator and must still be freeable once the regular allocators serve.
class MemoryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        GetMemoryManager().InitializeMainThread();
    }
};
const ::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

BaseAllocator* NewDeleteAllocator()
{
    return GetMemoryManager().GetAllocator(kMemNewDelete);
}
} // namespace

TEST(GlobalNewDelete, EveryFormGoesThroughTheManager)
{
    ASSERT_TRUE(GetMemoryManager().IsActive());
    ASSERT_STREQ(NewDeleteAllocator()->GetName(), "IOS new_delete");

    int* one = new int(5);
    int* many = new int[100];
    int* quiet = new (std::nothrow) int(6);
    struct alignas(128) Wide
    {
        char bytes[200];
    };
    Wide* wide = new Wide;
    Wide* wides = new Wide[3];
    Wide* quietWide = new (std::nothrow) Wide;
    for (void* p : {static_cast<void*>(one), static_cast<void*>(many), static_cast<void*>(quiet)})
        EXPECT_TRUE(NewDeleteAllocator()->Contains(p));
    for (void* p : {static_cast<void*>(wide), static_cast<void*>(quietWide)})
    {
        EXPECT_TRUE(NewDeleteAllocator()->Contains(p));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(many) % 16, 0u);
    delete one;
    delete[] many;
    ::operator delete(quiet, std::nothrow);
    delete wide;
    delete[] wides;
    delete quietWide;
    EXPECT_FALSE(NewDeleteAllocator()->Contains(one));

    void* zero = ::operator new(0);
    EXPECT_EQ(NewDeleteAllocator()->GetPtrSize(zero), 4u);
    ::operator delete(zero, size_t(0));
}

TEST(GlobalNewDelete, StandardContainersAndThreadsWork)
{
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i)
        words.push_back(std::string(50, static_cast<char>('a' + i % 26)));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([] {
            GetMemoryManager().ThreadInitialize(64 * 1024);
            for (int i = 0; i < 5000; ++i)
            {
                std::unique_ptr<std::string> s(new std::string(100, 'x'));
                void* temp = AllocateMemory(200, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
                FreeMemory(temp, kMemTempAlloc);
            }
            GetMemoryManager().ThreadCleanup();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(words[1999][0], 'a' + 1999 % 26);
}

TEST(GlobalNewDelete, TempJobAllocCrossesThreads)
{
    // Jobs allocate on workers; the main thread frees, as job results are handed back.
    const int kThreads = 4, kPerThread = 3000;
    std::vector<std::vector<void*>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&results, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                void* p = AllocateMemory(16 + (i % 64) * 16, 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
                memset(p, t, 16);
                results[t].push_back(p);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    BaseAllocator* job = GetMemoryManager().GetAllocator(kMemTempJobAlloc);
    for (int t = 0; t < kThreads; ++t)
    {
        for (void* p : results[t])
        {
            ASSERT_EQ(static_cast<unsigned char*>(p)[15], t);
            EXPECT_TRUE(job->Contains(p));
            FreeMemory(p, kMemTempJobAlloc);
        }
    }
    EXPECT_EQ(job->GetAllocatedMemorySize(), 0u);
}

TEST(GlobalNewDelete, BlocksFromBeforeSetUpAreFreedByTheirOwner)
{
    // A block from the fallback allocator, freed under NewDelete, is found by address.
    BaseAllocator* fallback = GetMemoryManager().GetFallbackAllocator();
    void* early = fallback->Allocate(64, 16);
    const int live = fallback->GetNumberOfAllocations();
    EXPECT_FALSE(NewDeleteAllocator()->Contains(early));
    ::operator delete(early);
    EXPECT_EQ(fallback->GetNumberOfAllocations(), live - 1);
}

namespace
{
volatile size_t s_HugeSize = ~size_t(0) - 1000;
}

TEST(GlobalNewDeleteDeathTest, ThrowingNewNeverAnswersNull)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log prints on standard output; the death test reads standard error.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            void* p = ::operator new(s_HugeSize);
            std::printf("returned %p\n", p);
        },
        "Overflow in memory allocator.");
    EXPECT_DEATH(
        {
            dup2(2, 1);
            void* p = ::operator new[](s_HugeSize, std::align_val_t(32));
            std::printf("returned %p\n", p);
        },
        "Overflow in memory allocator.");
}

TEST(GlobalNewDelete, NothrowNewAnswersNull)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(::operator new(s_HugeSize, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](s_HugeSize, std::align_val_t(64), std::nothrow), nullptr);
    testing::internal::GetCapturedStdout();
}
