#include "engine/core/threads/JobQueueAccess.h"
#include <atomic>

namespace
{
std::atomic<JobQueue*> s_JobQueue{nullptr};
}

bool JobQueueExists()
{
    return s_JobQueue.load(std::memory_order_acquire) != nullptr;
}

JobQueue* GetJobQueue()
{
    return s_JobQueue.load(std::memory_order_acquire);
}

void SetJobQueue(JobQueue* queue)
{
    s_JobQueue.store(queue, std::memory_order_release);
}
