#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/SimpleLock.h"
#include "engine/core/threads/Thread.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace lock_tests_ns {

namespace
{
const int kThreads = 4;

template <typename Body>
void RunOnThreads(int count, Body body)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(body, i);
    for (std::thread& t : threads)
        t.join();
}
} // namespace

TEST(Semaphore, CountsSignalsAndResetDropsPendingOnes)
{
    Semaphore semaphore;
    semaphore.Signal();
    semaphore.Signal();
    semaphore.Reset();
    // After the reset the count is 0: a waiter only returns for a new signal.
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        semaphore.WaitForSignal();
        returned = true;
    });
    Thread::Sleep(0.05);
    EXPECT_FALSE(returned.load());
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(returned.load());
}

TEST(Semaphore, ProducerConsumerLosesNoSignal)
{
    Semaphore semaphore;
    const int kSignals = 20000;
    std::atomic<int> consumed{0};
    std::thread consumer([&] {
        for (int i = 0; i < kSignals; ++i)
        {
            semaphore.WaitForSignal();
            consumed.fetch_add(1);
        }
    });
    RunOnThreads(kThreads, [&](int) {
        for (int i = 0; i < kSignals / kThreads; ++i)
            semaphore.Signal();
    });
    consumer.join();
    EXPECT_EQ(consumed.load(), kSignals);
}

TEST(SimpleLock, SerialisesACounterUnderContention)
{
    SimpleLock lock;
    long counter = 0; // plain: only the lock protects it
    const int kIterations = 20000;
    RunOnThreads(kThreads, [&](int) {
        for (int i = 0; i < kIterations; ++i)
        {
            SimpleLock::AutoLock guard(lock);
            ++counter;
        }
    });
    EXPECT_EQ(counter, long(kThreads) * kIterations);
}

TEST(Mutex, IsRecursiveAndSerialises)
{
    Mutex mutex;
    {
        Mutex::AutoLock outer(mutex);
        Mutex::AutoLock inner(mutex);
        EXPECT_TRUE(mutex.TryLock());
        mutex.Unlock();
    }
    long counter = 0;
    RunOnThreads(kThreads, [&](int) {
        for (int i = 0; i < 20000; ++i)
        {
            Mutex::AutoLock guard(mutex);
            ++counter;
        }
    });
    EXPECT_EQ(counter, long(kThreads) * 20000);
    std::atomic<bool> acquired{true};
    mutex.Lock();
    std::thread other([&] { acquired = mutex.TryLock(); });
    other.join();
    mutex.Unlock();
    EXPECT_FALSE(acquired.load());
    mutex.BlockUntilUnlocked();
}

TEST(ReadWriteSpinLock, WordValuesAndExclusion)
{
    ReadWriteSpinLock lock;
    {
        ReadWriteSpinLock::AutoReadLock a(lock);
        ReadWriteSpinLock::AutoReadLock b(lock);
        EXPECT_EQ(lock.GetValue(), 2u);
    }
    {
        ReadWriteSpinLock::AutoWriteLock w(lock);
        EXPECT_EQ(lock.GetValue(), 0xFFFFFFF1u);
    }
    EXPECT_EQ(lock.GetValue(), 0u);

    // Writers keep two plain values equal; readers must never see them differ.
    long first = 0, second = 0;
    std::atomic<int> torn{0};
    RunOnThreads(kThreads, [&](int index) {
        for (int i = 0; i < 20000; ++i)
        {
            if (index == 0 || i % 8 == 0)
            {
                ReadWriteSpinLock::AutoWriteLock w(lock);
                ++first;
                ++second;
            }
            else
            {
                ReadWriteSpinLock::AutoReadLock r(lock);
                if (first != second)
                    torn.fetch_add(1);
            }
        }
    });
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(lock.GetValue(), 0u);
}

}  // namespace lock_tests_ns
