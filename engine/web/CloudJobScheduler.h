#pragma once
// The cloud service's private worker: one thread ("Worker Thread", 32 KiB stack) on a job
// queue named "CloudJobScheduler". Jobs run one at a time in the order scheduled.
#include <atomic>
#include <cstdint>
#include <deque>
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"

class JobQueue;

namespace QuarnEngine { namespace CloudWebService {
typedef void (*CloudJobFunction)(void* userData);

class CloudJobScheduler
{
public:
    static constexpr uint32_t kStackSize = 0x8000;

    CloudJobScheduler() = default;
    CloudJobScheduler(const CloudJobScheduler&) = delete;
    CloudJobScheduler& operator=(const CloudJobScheduler&) = delete;

    virtual bool Start();
    // Joins the worker; jobs still queued run first, so that queued events reach the archive.
    virtual bool Stop();
    // False when the job was dropped (not started): what it owns stays the caller's.
    virtual bool Schedule(CloudJobFunction function, void* userData);
    virtual ~CloudJobScheduler();

    bool IsStarted() const { return started.load(std::memory_order_acquire); }
    JobQueue* GetQueue() const { return queue; }

    // Read by the transport's threads before they schedule.
    std::atomic<bool> started{false};
    JobQueue* queue = nullptr;

private:
    struct Job
    {
        CloudJobFunction function;
        void* userData;
    };
    static void RunNext(void* self);
    bool RunOne();

    Mutex m_Lock;
    std::deque<Job, stl_allocator<Job, kMemCloudService>> m_Jobs;
};
}} // namespace QuarnEngine::CloudWebService
