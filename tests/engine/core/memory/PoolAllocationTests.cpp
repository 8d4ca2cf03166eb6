#include "engine/core/memory/BatchAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/core/memory/PageAllocator.h"
#include <gtest/gtest.h>
#include <cstring>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(BatchAllocator, MembersLandAlignedAndOwnedSlotsFollowTheirOwner)
{
    struct Node
    {
        int* children;
        double weight;
    };
    double* doubles = nullptr;
    Node* nodes = nullptr;
    int* ints = nullptr;
    char* tail = nullptr;
    BatchAllocator batch;
    batch.Add(&doubles, -1, sizeof(double), 3, 8);
    batch.Add(&nodes, -1, sizeof(Node), 2, 16);
    batch.Add(&ints, -1, sizeof(int), 5, 4);
    // The first node's `children` pointer lives inside member 1's memory.
    batch.Add(reinterpret_cast<void*>(offsetof(Node, children)), 1, sizeof(int), 4, 4);
    batch.Add(&tail, -1, 1, 1, 1);
    EXPECT_EQ(batch.GetAlignment(), 16u);
    void* block = batch.Commit(kMemDefault);
    ASSERT_NE(block, nullptr);
    char* base = static_cast<char*>(block);
    EXPECT_EQ(reinterpret_cast<char*>(doubles), base);
    EXPECT_EQ(reinterpret_cast<char*>(nodes), base + 32); // 24 rounded up to 16
    EXPECT_EQ(reinterpret_cast<char*>(ints), base + 64);
    EXPECT_EQ(reinterpret_cast<char*>(nodes[0].children), base + 84);
    EXPECT_EQ(tail, base + 100);
    EXPECT_EQ(batch.GetTotalSize(), 101u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
    FreeMemory(block, kMemDefault);

    BatchAllocator aligned;
    aligned.Add(&tail, -1, 1, 10, 1);
    aligned.AlignTotalTo64();
    EXPECT_EQ(aligned.GetTotalSize(), 64u);
    EXPECT_EQ(aligned.GetAlignment(), 64u);
}

TEST(MemoryPool, BlockAndBubbleSizesAreRounded)
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 5, 5000);
    EXPECT_EQ(pool.GetBlockSize(), 8);
    EXPECT_EQ(pool.GetBubbleSize(), 8192);
    EXPECT_EQ(pool.GetBubbleCount(), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(pool.Allocate(9), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("requested larger amount than block size! requested: 9, blocksize: 8"), std::string::npos);
    void* exact = pool.Allocate(8);
    EXPECT_NE(exact, nullptr);
    EXPECT_EQ(pool.GetBubbleCount(), 1);
    pool.Deallocate(exact);
    EXPECT_EQ(pool.Allocate(), exact); // the freed block is the head
    pool.Deallocate(nullptr);
}

TEST(MemoryPool, BlocksAreDistinctAcrossBubblesAndReused)
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 64, 4096);
    std::set<void*> blocks;
    for (int i = 0; i < 64 * 3; ++i) // 64 blocks per bubble
    {
        void* p = pool.Allocate();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(blocks.insert(p).second);
        memset(p, 0xCD, 64);
    }
    EXPECT_EQ(pool.GetBubbleCount(), 3);
    for (void* p : blocks)
        pool.Deallocate(p);
    for (int i = 0; i < 64 * 3; ++i)
        EXPECT_EQ(blocks.count(pool.Allocate()), 1u);
    EXPECT_EQ(pool.GetBubbleCount(), 3);
    pool.SetAllowGrowth(false);
    EXPECT_EQ(pool.Allocate(), nullptr);
}

// A thread-safe pool shared by threads that all start together: no block is ever handed to two
// threads at once (each fills its blocks with its own tag and finds it intact), growth from
// several threads keeps every bubble, and every block comes back.
TEST(MemoryPool, AThreadSafePoolHandsEachBlockToOneThreadAtATime)
{
    constexpr int kThreads = 4;
    constexpr int kHeld = 24;
    constexpr int kRounds = 400;
    MemoryPool pool(kMemPoolAlloc, true, "shared", 64, 4096);
    EXPECT_TRUE(pool.IsThreadSafe());
    std::latch start(kThreads);
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            const unsigned char tag = static_cast<unsigned char>(0x10 + t);
            std::vector<unsigned char*> held;
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
            {
                for (int i = 0; i < kHeld; ++i)
                {
                    unsigned char* block = static_cast<unsigned char*>(pool.Allocate());
                    if (block == nullptr)
                    {
                        ++faults[t];
                        continue;
                    }
                    memset(block, tag, 64);
                    held.push_back(block);
                }
                for (unsigned char* block : held)
                {
                    for (int b = 0; b < 64; ++b)
                        if (block[b] != tag)
                        {
                            ++faults[t];
                            break;
                        }
                    pool.Deallocate(block);
                }
                held.clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    // At most kThreads * kHeld blocks were out at once: 96 blocks fit in two bubbles.
    EXPECT_LE(pool.GetBubbleCount(), 2);
    std::set<void*> all;
    for (int i = 0; i < pool.GetBubbleCount() * 64; ++i)
        EXPECT_TRUE(all.insert(pool.Allocate()).second);
    EXPECT_EQ(all.count(nullptr), 0u);
}

TEST(MemoryPool, RegisteredPoolsAreDestroyedAtCleanup)
{
    MemoryPool* pool = QUARN_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, false, "registered", 32, 4096);
    EXPECT_NE(pool->Allocate(), nullptr);
    MemoryPool::Register(pool);
    MemoryPool::StaticCleanup();
    MemoryPool::StaticCleanup(); // a second clean-up finds nothing
}

TEST(PageAllocator, PagesAreAlignedAndTheTableHasAnEnd)
{
    PageAllocator pages("RenderNodeQueue", kMemDefault);
    PageBuffer buffer;
    buffer.Initialize(pages);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 32768);
    EXPECT_EQ(buffer.length, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % 64, 0u);
    void* first = buffer.data;
    buffer.length = 10;
    buffer.Allocate(1000);
    EXPECT_NE(buffer.data, first);
    EXPECT_EQ(buffer.capacity, 1000);
    EXPECT_EQ(buffer.length, 0);
    EXPECT_EQ(pages.GetPageCount(), 2);

    for (int i = 2; i < PageAllocator::kMaxPages; ++i)
        ASSERT_NE(pages.AllocatePage(16), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pages.AllocatePage(16), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RenderNodeQueue Page Allocator out of memory. Maximum allowed memory: "), std::string::npos)
        << out;
    EXPECT_EQ(pages.GetPageCount(), PageAllocator::kMaxPages);
    pages.ReleaseAll();
    EXPECT_EQ(pages.GetPageCount(), 0);
    EXPECT_NE(pages.AllocatePage(16), nullptr);
}
