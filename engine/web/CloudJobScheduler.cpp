#include "engine/web/CloudJobScheduler.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"

namespace QuarnEngine { namespace CloudWebService {
bool CloudJobScheduler::Start()
{
    if (started.load())
        return false;
    queue = QUARN_NEW(JobQueue, kMemCloudService)(1, kStackSize, -1, 0, "CloudJobScheduler", "Worker Thread");
    for (uint32_t i = 0; i < queue->GetWorkerCount(); ++i)
        if (Thread* thread = queue->GetWorkerThread(i))
            thread->SetPriority(kBelowNormalPriority);
    started.store(true, std::memory_order_release);
    return true;
}

bool CloudJobScheduler::Stop()
{
    {
        Mutex::AutoLock lock(m_Lock);
        if (!started.load())
            return false;
        started.store(false, std::memory_order_release);
    }
    queue->Shutdown(JobQueue::kQuitWhenIdle);
    QUARN_DELETE(queue, kMemCloudService);
    // Whatever the queue left behind runs here, still in order.
    while (RunOne())
    {
    }
    return true;
}

CloudJobScheduler::~CloudJobScheduler()
{
    Stop();
}

bool CloudJobScheduler::RunOne()
{
    Job job;
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Jobs.empty())
            return false;
        job = m_Jobs.front();
        m_Jobs.pop_front();
    }
    job.function(job.userData);
    return true;
}

void CloudJobScheduler::RunNext(void* self)
{
    static_cast<CloudJobScheduler*>(self)->RunOne();
}

bool CloudJobScheduler::Schedule(CloudJobFunction function, void* userData)
{
    // Under the lock, so that Stop cannot take the queue away in between. A job scheduled when
    // not started is dropped: nothing would ever run it.
    Mutex::AutoLock lock(m_Lock);
    if (!started.load(std::memory_order_acquire))
        return false;
    m_Jobs.push_back(Job{function, userData});
    // Each queue job runs the oldest job of the list, whatever order the queue picks.
    ScheduleJobOnQueue(*queue, &CloudJobScheduler::RunNext, this, JobFence(), kJobKickImmediately);
    return true;
}
}} // namespace QuarnEngine::CloudWebService
