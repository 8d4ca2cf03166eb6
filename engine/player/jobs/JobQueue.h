#pragma once
// The worker job queue: lock-free ready stack and kick queue, one counting semaphore, and the
// scheduling and waiting functions every module calls. Groups and job records are recycled
// through two process-wide lock-free free lists shared by every queue.
#include <atomic>
#include <cstdint>
#include "engine/player/jobs/JobTypes.h"

class AtomicStack;
class AtomicQueue;
class Thread;
struct AtomicNode;
struct JobInfo;

// A counting semaphore whose count never exceeds a maximum: signalling n adds min(n, room)
// and wakes as many sleepers; waiting takes one and sleeps when none was there.
class JobSemaphore
{
public:
    explicit JobSemaphore(int32_t maximum);
    ~JobSemaphore();
    JobSemaphore(const JobSemaphore&) = delete;
    JobSemaphore& operator=(const JobSemaphore&) = delete;

    void Signal(int32_t count);
    void Wait();
    int32_t GetCount() const { return m_Count.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_Count; // negative: that many sleepers
    int32_t m_Maximum;
    void* m_Platform;
};

class JobQueue
{
public:
    JobQueue(uint32_t workerCount, uint32_t stackSize, int32_t processor, uint32_t flags, const char* threadGroupName,
             const char* threadName);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;
    int64_t GetSpinNanoseconds() const { return m_SpinNanoseconds; }

    enum QuitMode : int32_t
    {
        kRunning = 0,
        kQuitImmediately = 1,
        kQuitWhenIdle = 2,
    };
    void Shutdown(int32_t quitMode);

    uint32_t GetWorkerCount() const { return m_WorkerCount; }
    Thread* GetWorkerThread(uint32_t i) const;
    JobGroup* GetRootGroup() const { return m_RootGroup; }
    const char* GetThreadGroupName() const { return m_ThreadGroupName; }
    const char* GetThreadName() const { return m_ThreadName; }

    // Scheduling on this queue; see the free functions below for the main queue.
    JobFence ScheduleGroup(JobInfo* first, JobInfo* last, uint32_t jobCount, JobFunc combine, void* combineData,
                           const JobFence& dependsOn, uint32_t flags);
    // Runs one ready job or unpacks one kicked group; false when there was nothing to do.
    bool ExecuteOneJob();
    // Unpacks and runs one kicked group (what a thread waiting for a fence helps with once the
    // ready jobs are taken); false when none is queued.
    bool RunKickedGroup() { return UnpackKickedGroup(); }
    // Wakes one sleeping worker for `jobCount` queued jobs when they outnumber the spinning
    // workers (none otherwise); each worker that takes a job with more left wakes the next.
    void SignalWorkers(uint32_t jobCount);
    // Queues the helper jobs of a shared for-each as ready and signals the workers for them.
    JobFence ScheduleHelpers(JobInfo* first, JobInfo* last, uint32_t jobCount);
    // True when the queue was created on a process that may run on one processor only.
    bool IsOnOneProcessor() const { return m_OnOneProcessor; }
    // Workers asleep on the queue's semaphore (a worker about to sleep counts).
    int32_t GetSleepingWorkerCount() const;
    // For tests: called on a worker as it starts its bounded look, counted as spinning.
    void SetSpinStartHook(void (*hook)(void*), void* data)
    {
        m_SpinStartHookData.store(data, std::memory_order_relaxed);
        m_SpinStartHook.store(hook, std::memory_order_release);
    }

    // Internals shared with the batch dispatcher and the waiting code.
    AtomicStack* GetReadyStack() const { return m_ReadyStack; }
    AtomicQueue* GetKickQueue() const { return m_KickQueue; }
    JobGroup* CreateGroup(JobInfo* first, JobInfo* last, uint32_t jobCount, JobFunc combine, void* combineData,
                          const JobFence& dependsOn, uint32_t flags);

private:
    static void* WorkerEntry(void* self);
    void WorkerLoop();
    bool UnpackKickedGroup();
    // Runs a job taken from the ready stack, first waking the next worker when more are left.
    void RunReadyJob(JobInfo* job);
    bool HasQueuedWork();
    // Looks for work a bounded while before the worker sleeps; true when some came.
    bool SpinForWork();
    // Frees a job dropped at shutdown, letting go of what it held.
    static void ReleaseDroppedJob(JobInfo* job);

    AtomicStack* m_ReadyStack;
    AtomicQueue* m_KickQueue;
    JobGroup* m_RootGroup;
    uint32_t m_RootFenceVersion;
    uint32_t m_WorkerCount;
    Thread** m_Threads;
    JobSemaphore* m_Semaphore;
    // Workers spinning for work before they sleep: a signal for that many jobs wakes no one.
    std::atomic<int32_t> m_SpinningWorkerCount;
    std::atomic<int32_t> m_QuitMode;
    // How long a worker or a waiting thread looks before it sleeps: none when the process has
    // one processor, where looking only keeps the thread that would do the work off it.
    int64_t m_SpinNanoseconds;
    bool m_OnOneProcessor;
    std::atomic<void (*)(void*)> m_SpinStartHook{nullptr};
    std::atomic<void*> m_SpinStartHookData{nullptr};
    char m_ThreadGroupName[64];
    char m_ThreadName[64];
};

// Queue life cycle.
// Worker count -1: processors minus one. Any count is clamped to 1..128.
void CreateJobQueue(const char* threadGroupName, const char* threadName, int32_t workerCount);
void DestroyJobQueue();
void CreateJobSystem();
void DestroyJobSystem();
uint32_t GetJobQueueThreadCount();
// The workers that can run beside the calling thread: none without a queue or when the queue
// was made where it may use one processor only (its one worker could only take turns with the
// caller). Work split by it runs as one range there, inline where the caller waits for it.
uint32_t GetJobQueueParallelWorkerCount();
// The processor count the worker count is derived from (online processors, at least 1).
int32_t GetJobSystemProcessorCount();
// The processors this thread may run on, whatever the override says.
int32_t GetSchedulableProcessorCount();
// Overrides what GetJobSystemProcessorCount answers (0 = ask the system again); for tests.
void SetProcessorCountOverride(int32_t count);

// Scheduling on the main queue. Each first waits for and clears `fence`, then stores the new
// fence in it.
void ScheduleJob(JobFence& fence, JobFunc function, void* userData, uint32_t flags = kJobKickImmediately);
void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn,
                        uint32_t flags = kJobKickImmediately);
void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                        JobFunc combine, uint32_t flags = kJobKickImmediately);
void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                               const JobFence& dependsOn, JobFunc combine, uint32_t flags = kJobKickImmediately);
struct JobDescription
{
    JobFunc function;
    void* userData;
};
void ScheduleJobsDepends(JobFence& fence, const JobDescription* jobs, uint32_t count, const JobFence& dependsOn,
                         uint32_t flags = kJobKickImmediately);
void ScheduleJobs(JobFence& fence, const JobDescription* jobs, uint32_t count, uint32_t flags = kJobKickImmediately);

// The same on a given queue (the background worker uses its own).
JobFence ScheduleJobOnQueue(JobQueue& queue, JobFunc function, void* userData, const JobFence& dependsOn,
                            uint32_t flags);

// Waiting. A waiting thread runs ready jobs itself; the main thread sleeps on its own
// semaphore when there is nothing to run.
void SyncFence(JobFence& fence);
void SyncFenceKeep(const JobFence& fence);
bool IsFenceDone(const JobFence& fence);
bool ExecuteOneJob();

// The frame's parallel paths: runs function(userData, i) for every i in [0, count) and returns
// once all ran. The calling thread takes part; helpers are woken only for the jobs the work is
// worth: one job per `minimumIndicesPerJob` indices (callers size it to some tens of
// microseconds of work), at most one per worker plus the caller's. Work worth one job runs
// inline without touching the queue. Indices are claimed in small runs, so uneven items
// balance; an index may run on any thread, in any order.
void RunJobForEach(JobForEachFunc function, void* userData, uint32_t count, uint32_t minimumIndicesPerJob);
// How many threads RunJobForEach uses for `count` indices (1: inline on the caller).
uint32_t CalculateThreadsForEach(uint32_t count, uint32_t minimumIndicesPerJob, uint32_t workerCount);

// Ranges. Without a worker count, the parallel workers (GetJobQueueParallelWorkerCount).
uint32_t CalculateJobCount(uint32_t totalIndices, uint32_t minimumIndicesPerJob);
uint32_t CalculateJobCount(uint32_t totalIndices, uint32_t minimumIndicesPerJob, uint32_t workerCount);
uint32_t SplitIntoJobRanges(JobRange* ranges, uint32_t totalIndices, uint32_t minimumIndicesPerJob);
uint32_t SplitIntoJobRanges(JobRange* ranges, uint32_t totalIndices, uint32_t minimumIndicesPerJob,
                            uint32_t workerCount);

// Fence lists: one fence carries a list of fences while it is being built.
void CreateJobFenceList(JobFence& fence, int32_t capacity);
void ScheduleJobForEachIntoList(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                                const JobFence& dependsOn, JobFunc combine, uint32_t flags = kJobKickImmediately);
void ScheduleSyncFenceList(JobFence& fence, uint32_t flags = kJobKickImmediately);

// Collects groups and kicks them together.
class JobBatchDispatcher
{
public:
    // Batch size -1 never kicks on its own; -2 means the worker count (at least 1).
    explicit JobBatchDispatcher(uint32_t flags = 0, int32_t batchSize = -1);
    JobBatchDispatcher(JobQueue& queue, uint32_t flags, int32_t batchSize);
    ~JobBatchDispatcher();
    JobBatchDispatcher(const JobBatchDispatcher&) = delete;
    JobBatchDispatcher& operator=(const JobBatchDispatcher&) = delete;

    void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn);
    void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                                   JobFunc combine, const JobFence& dependsOn);
    void KickJobs();

private:
    void Add(JobGroup* group, uint32_t jobCount);

    JobQueue* m_Queue;
    JobGroup* m_FirstGroup;
    JobGroup* m_LastGroup;
    JobGroup* m_DefaultDependency;
    uint32_t m_DefaultDependencyVersion;
    int32_t m_BatchSize;
    int32_t m_CollectedJobs;
};

// Work items split across jobs: blocks of a fixed unit capacity.
struct JobRangeBlock
{
    int32_t firstRange;
    int32_t rangeCount;
};
struct JobItemRange
{
    int32_t offset;
    int32_t length;
};
struct JobRangeBlockList
{
    int32_t currentBlock = -1;
    int32_t unitsInBlock = 0;
    int32_t itemCounter = 0;
    int32_t blockCapacity = 0;
    JobRangeBlock* blocks = nullptr; // as many as blocks are used; the caller sizes it
};
struct JobRangeAppendResult
{
    int32_t firstRange;
    int32_t rangeCount;
};
// `ranges` and `owners` have room for the pieces; `rangeCount` is their current size and grows.
JobRangeAppendResult AppendJobRanges(JobRangeBlockList& blocks, int32_t count, JobItemRange* ranges,
                                     int32_t* owners, int32_t& rangeCount);

struct JobWorkRange
{
    int32_t start;
    int32_t remaining;
};
int32_t GetLastRangeEnd(const JobWorkRange* ranges, int32_t n);
int32_t TakeIndexFromRanges(JobWorkRange* ranges, int32_t n, int32_t floor);
