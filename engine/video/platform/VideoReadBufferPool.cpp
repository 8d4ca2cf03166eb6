#include "engine/video/platform/VideoReadBufferPool.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/core/threads/SimpleLock.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "platform/pal/MediaDispatch.h"

namespace videoreadbufferpool_detail
{
struct Entry
{
    void* buffer;
    int32_t idle;
};
struct SizeClass
{
    std::deque<Entry, stl_allocator<Entry, kMemVideo>> queue;
    ReadWriteSpinLock lock;
};

struct Classes
{
    SizeClass classes[kVideoReadBufferClassCount];
};
std::atomic<Classes*> g_Classes{nullptr};
std::mutex g_ClassesMutex;
std::atomic<int32_t> g_Pooled{0};
pal::dispatch_source_t g_Timer;
SimpleLock* g_TimerLock = nullptr;
std::atomic<bool> g_TimerLockMade{false};
std::atomic_flag g_TimerLockMaking = ATOMIC_FLAG_INIT;

// Made on first use; destroyed at process exit.
SimpleLock& TimerLock()
{
    if (!g_TimerLockMade.load(std::memory_order_acquire))
    {
        while (g_TimerLockMaking.test_and_set(std::memory_order_acquire))
        {
        }
        if (g_TimerLock == nullptr)
        {
            static SimpleLock lock;
            g_TimerLock = &lock;
        }
        g_TimerLockMade.store(true, std::memory_order_release);
        g_TimerLockMaking.clear(std::memory_order_release);
    }
    return *g_TimerLock;
}

SizeClass& ClassOf(int k)
{
    // Tests and tools that do not run the engine's runtime statics get the pool on first use.
    Classes* classes = g_Classes.load(std::memory_order_acquire);
    if (classes == nullptr)
    {
        InitializeVideoReadBufferPool();
        classes = g_Classes.load(std::memory_order_acquire);
    }
    return classes->classes[k];
}

void TimerControl()
{
    SimpleLock::AutoLock lock(TimerLock());
    if (g_Pooled.load() <= 0)
    {
        if (g_Timer)
        {
            pal::dispatch_source_cancel(g_Timer);
            g_Timer.reset();
        }
        return;
    }
    if (g_Timer)
        return;
    g_Timer = pal::dispatch_source_create_timer(pal::dispatch_get_global_queue(pal::DISPATCH_QUEUE_PRIORITY_LOW));
    pal::dispatch_source_set_timer(g_Timer, 0, 1000000000ull, 1000000000ull);
    pal::dispatch_source_set_event_handler(g_Timer, &PurgeVideoReadBuffers);
    pal::dispatch_resume(g_Timer);
}

void InitializePool(void*)
{
    InitializeVideoReadBufferPool();
}
void CleanupPool(void*)
{
    CleanupVideoReadBufferPool();
}
RegisterRuntimeInitializeAndCleanup s_PoolRegistration(&InitializePool, &CleanupPool);
} // namespace videoreadbufferpool_detail

int VideoReadBufferSizeClass(size_t byteCount)
{
    if (byteCount <= kVideoReadBufferSmallest)
        return 0;
    int bits = 0;
    size_t n = byteCount - 1;
    while (n != 0)
    {
        n >>= 1;
        ++bits;
    }
    return std::min(bits - 17, kVideoReadBufferClassCount - 1);
}

void* TakeVideoReadBuffer(size_t byteCount)
{
    namespace d = videoreadbufferpool_detail;
    const int k = VideoReadBufferSizeClass(byteCount);
    d::SizeClass& sizeClass = d::ClassOf(k);
    void* buffer = nullptr;
    sizeClass.lock.WriteLock();
    if (!sizeClass.queue.empty())
    {
        buffer = sizeClass.queue.back().buffer;
        sizeClass.queue.pop_back();
        d::g_Pooled.fetch_sub(1);
    }
    sizeClass.lock.WriteUnlock();
    if (buffer == nullptr)
        buffer = QUARN_MALLOC_ALIGNED(kMemVideo, kVideoReadBufferSmallest << k, 16);
    return buffer;
}

void GiveBackVideoReadBuffer(void* buffer, size_t byteCount)
{
    namespace d = videoreadbufferpool_detail;
    if (buffer == nullptr)
        return;
    d::SizeClass& sizeClass = d::ClassOf(VideoReadBufferSizeClass(byteCount));
    sizeClass.lock.WriteLock();
    sizeClass.queue.push_back(d::Entry{buffer, 0});
    sizeClass.lock.WriteUnlock();
    if (d::g_Pooled.fetch_add(1) + 1 == 1)
        d::TimerControl();
}

void PurgeVideoReadBuffers()
{
    namespace d = videoreadbufferpool_detail;
    for (int k = 0; k < kVideoReadBufferClassCount; ++k)
    {
        d::SizeClass& sizeClass = d::ClassOf(k);
        std::vector<void*> freed;
        sizeClass.lock.WriteLock();
        const int32_t c = int32_t(sizeClass.queue.size());
        if (c > 0)
        {
            int32_t j = 10 - c;
            size_t walked = 0;
            while (walked < sizeClass.queue.size() && sizeClass.queue[walked].idle > std::max(j, 1))
            {
                freed.push_back(sizeClass.queue[walked].buffer);
                d::g_Pooled.fetch_sub(1);
                ++walked;
                ++j;
            }
            sizeClass.queue.erase(sizeClass.queue.begin(), sizeClass.queue.begin() + std::ptrdiff_t(walked));
            for (d::Entry& entry : sizeClass.queue)
                ++entry.idle;
        }
        sizeClass.lock.WriteUnlock();
        for (void* buffer : freed)
            QUARN_FREE(kMemVideo, buffer);
    }
    if (d::g_Pooled.load() == 0)
        d::TimerControl();
}

void InitializeVideoReadBufferPool()
{
    namespace d = videoreadbufferpool_detail;
    std::lock_guard<std::mutex> lock(d::g_ClassesMutex);
    if (d::g_Classes.load() == nullptr)
        d::g_Classes.store(QUARN_NEW(d::Classes, kMemVideo)(), std::memory_order_release);
}

void CleanupVideoReadBufferPool()
{
    namespace d = videoreadbufferpool_detail;
    {
        SimpleLock::AutoLock lock(d::TimerLock());
        if (d::g_Timer)
        {
            pal::dispatch_source_cancel(d::g_Timer);
            d::g_Timer.reset();
        }
    }
    std::lock_guard<std::mutex> lock(d::g_ClassesMutex);
    d::Classes* classes = d::g_Classes.exchange(nullptr);
    if (classes != nullptr)
        QUARN_DELETE(classes, kMemVideo);
    d::g_Pooled.store(0);
}

int32_t GetPooledVideoReadBufferCount()
{
    return videoreadbufferpool_detail::g_Pooled.load();
}

size_t GetPooledVideoReadBufferCountInClass(int sizeClass)
{
    namespace d = videoreadbufferpool_detail;
    d::SizeClass& c = d::ClassOf(sizeClass);
    c.lock.WriteLock();
    const size_t n = c.queue.size();
    c.lock.WriteUnlock();
    return n;
}

int32_t GetVideoReadBufferIdleCount(int sizeClass, size_t entry)
{
    namespace d = videoreadbufferpool_detail;
    d::SizeClass& c = d::ClassOf(sizeClass);
    c.lock.WriteLock();
    const int32_t idle = entry < c.queue.size() ? c.queue[entry].idle : -1;
    c.lock.WriteUnlock();
    return idle;
}

bool HasVideoReadBufferTimer()
{
    namespace d = videoreadbufferpool_detail;
    SimpleLock::AutoLock lock(d::TimerLock());
    return bool(d::g_Timer);
}
