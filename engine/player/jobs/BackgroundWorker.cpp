#include "engine/player/jobs/BackgroundWorker.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/AtomicStack.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
const MemLabelId kLabel = kMemJobScheduler;
BackgroundWorker* s_BackgroundWorker = nullptr;
} // namespace

BackgroundWorker::BackgroundWorker()
{
    m_Queue = QUARN_NEW(JobQueue, kLabel)(kWorkerCount, kStackSize, -1, 0, "BackgroundWorker", "BackgroundWorker");
    for (uint32_t i = 0; i < m_Queue->GetWorkerCount(); ++i)
        m_Queue->GetWorkerThread(i)->SetPriority(kLowPriority);
    m_Callbacks = CreateAtomicQueue(kLabel);
    m_FreeRecords = CreateAtomicStack();
}

BackgroundWorker::~BackgroundWorker()
{
    m_Queue->Shutdown(JobQueue::kQuitWhenIdle);
    QUARN_DELETE(m_Queue, kLabel);
    // Callbacks still queued are dropped without being called.
    while (AtomicNode* node = m_Callbacks->Dequeue())
        m_FreeRecords->Push(node);
    while (AtomicNode* node = m_FreeRecords->Pop())
        QUARN_FREE(kLabel, node);
    DestroyAtomicQueue(m_Callbacks, kLabel);
    DestroyAtomicStack(m_FreeRecords);
}

JobFence BackgroundWorker::ScheduleJobDepends(JobFunc function, void* userData, const JobFence& dependsOn)
{
    return ScheduleJobOnQueue(*m_Queue, function, userData, dependsOn, kJobKickDeferred);
}

void BackgroundWorker::QueueMainThreadCallback(BackgroundWorkerCallback callback, void* userData)
{
    AtomicNode* node = m_FreeRecords->Pop();
    if (node == nullptr)
        node = static_cast<AtomicNode*>(QUARN_MALLOC_ALIGNED(kLabel, sizeof(AtomicNode), 16));
    node->SetData(0, reinterpret_cast<void*>(callback));
    node->SetData(1, userData);
    m_Callbacks->Enqueue(node);
}

void BackgroundWorker::ExecuteMainThreadCallbacks()
{
    while (AtomicNode* node = m_Callbacks->Dequeue())
    {
        BackgroundWorkerCallback callback = reinterpret_cast<BackgroundWorkerCallback>(node->GetData(0));
        void* userData = node->GetData(1);
        m_FreeRecords->Push(node);
        callback(userData);
    }
}

BackgroundWorker* GetBackgroundWorker()
{
    return s_BackgroundWorker;
}

void CreateBackgroundWorker()
{
    if (s_BackgroundWorker == nullptr)
        s_BackgroundWorker = QUARN_NEW(BackgroundWorker, kLabel)();
}

void DestroyBackgroundWorker()
{
    if (s_BackgroundWorker == nullptr)
        return;
    BackgroundWorker* worker = s_BackgroundWorker;
    s_BackgroundWorker = nullptr;
    QUARN_DELETE(worker, kLabel);
}
