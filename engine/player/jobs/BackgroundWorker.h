#pragma once
// A second job queue with many threads for long work (bundle decompression, web-request
// completion, analytics posting), and a queue of callbacks such work hands back to the main
// thread, which the player loop runs once per frame.
#include "engine/player/jobs/JobTypes.h"

class JobQueue;
class AtomicQueue;
class AtomicStack;

typedef void (*BackgroundWorkerCallback)(void* userData);

class BackgroundWorker
{
public:
    static const int kWorkerCount = 16;
    static const unsigned kStackSize = 0x8000;

    BackgroundWorker();
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // One job after `dependsOn` (null: after nothing), through the background kick queue.
    JobFence ScheduleJobDepends(JobFunc function, void* userData, const JobFence& dependsOn);
    // Any thread.
    void QueueMainThreadCallback(BackgroundWorkerCallback callback, void* userData);
    // Main thread: runs every queued callback in order, including those queued meanwhile.
    void ExecuteMainThreadCallbacks();

    JobQueue& GetJobQueue() { return *m_Queue; }

private:
    JobQueue* m_Queue;
    AtomicQueue* m_Callbacks;
    AtomicStack* m_FreeRecords;
};

// Null before CreateJobSystem and after DestroyJobSystem.
BackgroundWorker* GetBackgroundWorker();
void CreateBackgroundWorker();
void DestroyBackgroundWorker();
