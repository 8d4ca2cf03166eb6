#include "platform/pal/OperationQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

TEST(OperationQueue, RunsEveryOperationAtMostTheLimitAtATime)
{
    pal::OperationQueue queue("test.LimitQueue", 3);
    std::atomic<int> running{0}, highest{0}, done{0};
    for (int i = 0; i < 20; ++i)
    {
        queue.AddOperation([&] {
            int now = ++running;
            int seen = highest.load();
            while (now > seen && !highest.compare_exchange_weak(seen, now))
            {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
            ++done;
        });
    }
    queue.WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 20);
    EXPECT_LE(highest.load(), 3);
    EXPECT_GE(highest.load(), 2); // more than one worker did run at once
}

TEST(OperationQueue, OperationsKnowTheirQueue)
{
    pal::OperationQueue queue("test.CurrentQueue", 1);
    pal::OperationQueue* seen = nullptr;
    queue.AddOperation([&] { seen = pal::OperationQueue::Current(); });
    queue.WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(seen, &queue);
    EXPECT_EQ(pal::OperationQueue::Current(), nullptr);
}

TEST(OperationQueue, WebAndFileQueuesAreSizedByProcessorCount)
{
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(pal::GetWebOperationQueue().MaxConcurrentOperations(), 5 * processors);
    EXPECT_EQ(pal::GetFileOperationQueue().MaxConcurrentOperations(), processors);
    EXPECT_EQ(&pal::GetWebOperationQueue(), &pal::GetWebOperationQueue());
    EXPECT_NE(pal::GetWebOperationQueue().Name().find("WebOperationQueue"), std::string::npos);
    EXPECT_NE(pal::GetFileOperationQueue().Name().find("FileOperationQueue"), std::string::npos);
}
