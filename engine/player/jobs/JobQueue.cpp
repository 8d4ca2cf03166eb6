#include "engine/player/jobs/JobQueue.h"
#include "engine/object/transform/TransformChangeDispatch.h"

#include <sched.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/AtomicQueue.h"
#include "engine/core/threads/AtomicStack.h"
#include "engine/core/threads/JobQueueAccess.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobInternal.h"

namespace
{
const MemLabelId kJobLabel = kMemJobScheduler;
const uint32_t kHoldBit = 0x80000000u;
const uint32_t kCountMask = 0x7FFFFFFFu;
const uint32_t kIndexedJobFlag = 0x40000000u;
const uint32_t kIndexMask = 0x3FFFFFFFu;

// The two free lists every queue shares; they live while at least one queue exists.
AtomicStack* s_GroupFreeList = nullptr;
AtomicStack* s_JobFreeList = nullptr;
int s_QueueCount = 0;
std::atomic<int32_t> s_ProcessorCountOverride{0};

inline uint32_t VersionOf(atomic128::Word w)
{
    return static_cast<uint32_t>(atomic128::Unpack(w).tag);
}
inline JobInfo* ChainOf(atomic128::Word w)
{
    return reinterpret_cast<JobInfo*>(atomic128::Unpack(w).node);
}
inline atomic128::Word MakeState(JobInfo* chain, uint32_t version)
{
    return atomic128::Pack(reinterpret_cast<AtomicNode*>(chain), version);
}
inline JobInfo* NextJob(JobInfo* job)
{
    return reinterpret_cast<JobInfo*>(job->node.Next());
}

void CreateFreeLists()
{
    if (s_QueueCount++ > 0)
        return;
    s_GroupFreeList = CreateAtomicStack();
    s_JobFreeList = CreateAtomicStack();
}

void DestroyFreeLists()
{
    if (--s_QueueCount > 0)
        return;
    while (AtomicNode* node = s_GroupFreeList->Pop())
    {
        JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
        QUARN_FREE(kJobLabel, group);
        QUARN_FREE(kJobLabel, node);
    }
    while (AtomicNode* node = s_JobFreeList->Pop())
        QUARN_FREE(kJobLabel, node);
    DestroyAtomicStack(s_GroupFreeList);
    DestroyAtomicStack(s_JobFreeList);
    s_GroupFreeList = nullptr;
    s_JobFreeList = nullptr;
}

JobGroup* AllocateGroup()
{
    AtomicNode* node = s_GroupFreeList->Pop();
    JobGroup* group;
    if (node == nullptr)
    {
        node = static_cast<AtomicNode*>(QUARN_MALLOC_ALIGNED(kJobLabel, sizeof(AtomicNode), 16));
        node->SetNext(nullptr);
        void* memory = QUARN_MALLOC_ALIGNED(kJobLabel, sizeof(JobGroup), alignof(JobGroup));
        group = new (memory) JobGroup();
        atomic128::Exchange(&group->state, MakeState(nullptr, 0));
        node->SetData(0, group);
    }
    else
        group = static_cast<JobGroup*>(node->GetData(0));
    group->node = node;
    return group;
}

void FreeGroup(JobGroup* group)
{
    AtomicNode* node = group->node;
    node->SetData(0, group);
    s_GroupFreeList->Push(node);
}

void SignalSemaphoreRoutine(void* semaphore)
{
    static_cast<Semaphore*>(semaphore)->Signal();
}

Semaphore& GetThreadWaitSemaphore()
{
    // Created on first use, kept for the life of the thread.
    static thread_local Semaphore semaphore;
    return semaphore;
}

bool HasRealDependency(const JobGroup* group)
{
    return group->hasRealDependency;
}

inline JobQueue* QueueOf(const JobGroup* group)
{
    return group->queue.load(std::memory_order_relaxed);
}

inline void YieldThread()
{
    sched_yield();
}

// The scheduling rule's figures (measured; see the README). A worker out of work looks for
// more this long before it sleeps, and at most this many workers look at once: work scheduled
// meanwhile needs no wake-up, and an idle queue costs at most that much busy time per burst.
// Three: a set of up to four threads (the caller and three helpers) starts without a wake-up
// when it comes within the look of the set before it, as a frame's sets do.
const int64_t kWorkerSpinNanoseconds = 25000;
const int32_t kMaxSpinningWorkers = 3;
// A thread waiting for a fence looks this long before it sleeps on its semaphore (the main
// thread) or yields (others): the last jobs of a set are usually a few microseconds from done.
const int64_t kWaitSpinNanoseconds = 25000;

inline int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

JobInfo* AllocateJobRecord(JobFunc function, void* userData, uint32_t flags)
{
    // Without any queue (work run inline) there is no free list to recycle through.
    JobInfo* job = s_JobFreeList != nullptr ? reinterpret_cast<JobInfo*>(s_JobFreeList->Pop()) : nullptr;
    if (job == nullptr)
        job = static_cast<JobInfo*>(QUARN_MALLOC_ALIGNED(kJobLabel, sizeof(JobInfo), 16));
    job->node.SetNext(nullptr);
    job->function = function;
    job->userData = userData;
    job->flags = flags;
    job->group = nullptr;
    return job;
}

void FreeJobRecord(JobInfo* job)
{
    if (s_JobFreeList == nullptr)
    {
        QUARN_FREE(kJobLabel, job);
        return;
    }
    s_JobFreeList->Push(&job->node);
}

// ---------------------------------------------------------------------------------------------
// Semaphore with a ceiling

JobSemaphore::JobSemaphore(int32_t maximum) : m_Count(0), m_Maximum(maximum < 1 ? 1 : maximum)
{
    m_Platform = QUARN_NEW(Semaphore, kJobLabel)();
}

JobSemaphore::~JobSemaphore()
{
    Semaphore* semaphore = static_cast<Semaphore*>(m_Platform);
    QUARN_DELETE(semaphore, kJobLabel);
}

void JobSemaphore::Signal(int32_t count)
{
    if (count <= 0)
        return;
    int32_t observed = m_Count.load(std::memory_order_acquire);
    for (;;)
    {
        int32_t room = m_Maximum - observed;
        if (room <= 0)
            return;
        int32_t add = count < room ? count : room;
        if (m_Count.compare_exchange_weak(observed, observed + add, std::memory_order_acq_rel))
        {
            int32_t sleepers = observed < 0 ? -observed : 0;
            int32_t wake = add < sleepers ? add : sleepers;
            for (int32_t i = 0; i < wake; ++i)
                static_cast<Semaphore*>(m_Platform)->Signal();
            return;
        }
    }
}

void JobSemaphore::Wait()
{
    if (m_Count.fetch_sub(1, std::memory_order_acq_rel) <= 0)
        static_cast<Semaphore*>(m_Platform)->WaitForSignal();
}

// ---------------------------------------------------------------------------------------------
// Executing, attaching and claiming

namespace
{
void PushReady(JobQueue* queue, JobInfo* first, JobInfo* last, uint32_t count)
{
    queue->GetReadyStack()->PushAll(&first->node, &last->node);
    queue->SignalWorkers(count);
}

// Hands the waiters of a finished group on: semaphore records signal, jobs go to their queue.
void ReleaseWaiters(JobInfo* chain)
{
    JobQueue* pendingQueue = nullptr;
    uint32_t pendingCount = 0;
    while (chain != nullptr)
    {
        JobInfo* next = NextJob(chain);
        if (chain->function == SignalSemaphoreRoutine)
        {
            void* semaphore = chain->userData;
            FreeJobRecord(chain);
            SignalSemaphoreRoutine(semaphore);
        }
        else
        {
            JobQueue* queue = QueueOf(chain->group);
            if (queue != pendingQueue && pendingQueue != nullptr)
            {
                pendingQueue->SignalWorkers(pendingCount);
                pendingCount = 0;
            }
            pendingQueue = queue;
            queue->GetReadyStack()->Push(&chain->node);
            ++pendingCount;
        }
        chain = next;
    }
    if (pendingQueue != nullptr)
        pendingQueue->SignalWorkers(pendingCount);
}

// Places a group's chain behind its dependency: as waiters while the dependency runs, on the
// ready stack once it is done; a dependency that has not started is claimed and its own
// chain placed the same way one level up.
void AttachToDependency(JobGroup* group, JobInfo* first, JobInfo* last)
{
    JobGroup* dependency = group->dependency;
    uint32_t fenceVersion = group->dependencyVersion;
    for (;;)
    {
        atomic128::Word state = atomic128::Load(&dependency->state);
        uint32_t version = VersionOf(state);
        JobInfo* chain = ChainOf(state);
        if (version == fenceVersion - 2 && chain != nullptr)
        {
            last->node.SetNext(nullptr);
            if (!atomic128::CompareAndSwap(&dependency->state, state, MakeState(first, fenceVersion - 1)))
                continue;
            group = dependency;
            first = chain;
            last = dependency->tail;
            if (!HasRealDependency(group))
            {
                PushReady(QueueOf(group), first, last, group->jobCount);
                return;
            }
            dependency = group->dependency;
            fenceVersion = group->dependencyVersion;
            continue;
        }
        if (version == fenceVersion - 1)
        {
            last->node.SetNext(reinterpret_cast<AtomicNode*>(chain));
            if (atomic128::CompareAndSwap(&dependency->state, state, MakeState(first, fenceVersion - 1)))
                return;
            continue;
        }
        PushReady(QueueOf(group), first, last, group->jobCount);
        return;
    }
}

void FinishJobOfGroup(JobGroup* group, uint32_t releaseCount)
{
    // Read before the release: once it is out, another thread may finish and recycle the group.
    JobFunc combine = group->combine;
    void* combineData = group->combineData;
    uint32_t remaining = group->remaining.fetch_sub(releaseCount, std::memory_order_acq_rel) - releaseCount;
    if (combine != nullptr && (remaining & kCountMask) == 1)
    {
        combine(combineData);
        remaining = group->remaining.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    if ((remaining & kCountMask) != 0)
        return;

    atomic128::Word state = atomic128::Load(&group->state);
    while (!atomic128::CompareAndSwap(&group->state, state, MakeState(nullptr, VersionOf(state) + 1)))
    {
    }
    ReleaseWaiters(ChainOf(state));
    if (remaining == 0)
        FreeGroup(group);
}

enum ClaimResult
{
    kNotClaimed,
    kClaimedAndRan,
    kClaimedAndAttached,
};

ClaimResult ClaimAndRun(JobGroup* group, atomic128::Word state, uint32_t releaseCount)
{
    JobInfo* chain = ChainOf(state);
    uint32_t version = VersionOf(state);
    if (chain == nullptr || (version & 1u) != 0)
        return kNotClaimed;
    if (!atomic128::CompareAndSwap(&group->state, state, MakeState(nullptr, version + 1)))
        return kNotClaimed;
    if (HasRealDependency(group))
    {
        AttachToDependency(group, chain, group->tail);
        return kClaimedAndAttached;
    }
    JobInfo* rest = NextJob(chain);
    if (rest != nullptr)
        PushReady(QueueOf(group), rest, group->tail, group->jobCount - 1);
    ExecuteJob(chain, releaseCount);
    return kClaimedAndRan;
}
} // namespace

void ExecuteJob(JobInfo* job, uint32_t releaseCount)
{
    JobGroup* group = job->group;
    if (HasRealDependency(group))
    {
        JobFence dependency;
        dependency.group = group->dependency;
        dependency.version = group->dependencyVersion;
        SyncFenceKeep(dependency);
    }
    JobFunc function = job->function;
    void* userData = job->userData;
    uint32_t flags = job->flags;
    FreeJobRecord(job);
    if ((flags & kIndexedJobFlag) != 0)
        reinterpret_cast<JobForEachFunc>(reinterpret_cast<void*>(function))(userData, flags & kIndexMask);
    else
        function(userData);
    FinishJobOfGroup(group, releaseCount);
}

// ---------------------------------------------------------------------------------------------
// Queue

JobQueue::JobQueue(uint32_t workerCount, uint32_t stackSize, int32_t processor, uint32_t /*flags*/,
                   const char* threadGroupName, const char* threadName)
    : m_WorkerCount(workerCount), m_SpinningWorkerCount(0), m_QuitMode(kRunning),
      // Spinning only helps when another processor can make the work ready: a queue told to
      // run several workers on a process held to one core must not spin either.
      m_SpinNanoseconds(GetJobSystemProcessorCount() > 1 && GetSchedulableProcessorCount() > 1 ? kWorkerSpinNanoseconds
                                                                                                : 0),
      // One processor: the creating thread's set has one, or the job system is held to one
      // (SetProcessorCountOverride) inside a larger set; either way helpers only take turns.
      m_OnOneProcessor(GetJobSystemProcessorCount() <= 1 || GetSchedulableProcessorCount() <= 1)
{
    CreateFreeLists();
    std::strncpy(m_ThreadGroupName, threadGroupName != nullptr ? threadGroupName : "", sizeof(m_ThreadGroupName) - 1);
    m_ThreadGroupName[sizeof(m_ThreadGroupName) - 1] = 0;
    std::strncpy(m_ThreadName, threadName != nullptr ? threadName : "", sizeof(m_ThreadName) - 1);
    m_ThreadName[sizeof(m_ThreadName) - 1] = 0;

    m_ReadyStack = CreateAtomicStack();
    m_KickQueue = CreateAtomicQueue(kJobLabel);
    m_RootGroup = AllocateGroup();
    m_RootGroup->isRoot = true;
    m_RootGroup->hasRealDependency = false;
    m_RootGroup->queue.store(this, std::memory_order_relaxed);
    m_RootFenceVersion = VersionOf(atomic128::Load(&m_RootGroup->state)) + 2;
    m_Semaphore = QUARN_NEW(JobSemaphore, kJobLabel)(int32_t(workerCount));

    m_Threads = workerCount > 0
                    ? static_cast<Thread**>(QUARN_MALLOC(kJobLabel, sizeof(Thread*) * workerCount))
                    : nullptr;
    for (uint32_t i = 0; i < workerCount; ++i)
    {
        Thread* thread = QUARN_NEW(Thread, kJobLabel)();
        thread->SetName(m_ThreadName);
        int32_t mask = processor >= 0 ? int32_t(1u << ((uint32_t(processor) + i) % 32)) : -1;
        m_Threads[i] = thread;
        thread->Run(WorkerEntry, this, stackSize, mask);
    }
}

JobQueue::~JobQueue()
{
    Shutdown(kQuitImmediately);
    QUARN_DELETE(m_Semaphore, kJobLabel);
    DestroyFreeLists();
}

int32_t JobQueue::GetSleepingWorkerCount() const
{
    const int32_t count = m_Semaphore->GetCount();
    return count < 0 ? -count : 0;
}

Thread* JobQueue::GetWorkerThread(uint32_t i) const
{
    return i < m_WorkerCount ? m_Threads[i] : nullptr;
}

void JobQueue::Shutdown(int32_t quitMode)
{
    int32_t expected = kRunning;
    if (!m_QuitMode.compare_exchange_strong(expected, quitMode))
        return;
    m_Semaphore->Signal(int32_t(m_WorkerCount));
    for (uint32_t i = 0; i < m_WorkerCount; ++i)
    {
        m_Threads[i]->WaitForExit(false);
        QUARN_DELETE(m_Threads[i], kJobLabel);
    }
    if (m_Threads != nullptr)
        QUARN_FREE(kJobLabel, m_Threads);
    m_Threads = nullptr;
    m_WorkerCount = 0;

    // Work left behind by a quit at once is dropped: its records go back to the free list, and
    // groups never started are marked finished so that old fences do not wait for ever.
    while (AtomicNode* node = m_ReadyStack->Pop())
        ReleaseDroppedJob(reinterpret_cast<JobInfo*>(node));
    while (AtomicNode* node = m_KickQueue->Dequeue())
    {
        JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
        group->node = node;
        atomic128::Word state = atomic128::Load(&group->state);
        JobInfo* chain = ChainOf(state);
        if (chain != nullptr && (VersionOf(state) & 1u) == 0 &&
            atomic128::CompareAndSwap(&group->state, state, MakeState(nullptr, VersionOf(state) + 2)))
        {
            while (chain != nullptr)
            {
                JobInfo* next = NextJob(chain);
                FreeJobRecord(chain);
                chain = next;
            }
            FreeGroup(group);
        }
        else if ((group->remaining.fetch_and(kCountMask) & kCountMask) == 0)
            FreeGroup(group);
    }
    FreeGroup(m_RootGroup);
    m_RootGroup = nullptr;
    DestroyAtomicQueue(m_KickQueue, kJobLabel);
    DestroyAtomicStack(m_ReadyStack);
    m_KickQueue = nullptr;
    m_ReadyStack = nullptr;
}

void JobQueue::SignalWorkers(uint32_t jobCount)
{
    if (jobCount == 0 || m_WorkerCount == 0)
        return;
    // The work is queued before this: a spinning worker either sees it, or stopped spinning
    // before this read and is counted out (it looks once more before it sleeps). The read is a
    // read-modify-write on the count the workers change with theirs: it reads the latest count,
    // and a worker's decrement after it takes the queued work along (a locked add on x86, in
    // place of the full barrier it needs there anyway).
    // At most one wake-up whatever the count: the woken worker wakes the next as it takes a job
    // and more are left (RunReadyJob), so the scheduling thread makes one system call per set
    // and a set that the first threads finish wakes no one else. None when the spinning workers
    // can take every job; one when the jobs outnumber them: a spinner takes one job only, and
    // waking no one left the rest of the set to the caller.
    const int32_t jobs = jobCount > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(jobCount);
    if (jobs > m_SpinningWorkerCount.fetch_add(0, std::memory_order_seq_cst))
        m_Semaphore->Signal(1);
}

namespace
{
bool IsShareJob(const JobInfo* job);
} // namespace

void JobQueue::RunReadyJob(JobInfo* job)
{
    // A shared for-each's helper wakes the next itself, only while its set has work left.
    if (!IsShareJob(job) && !m_ReadyStack->IsEmpty())
        SignalWorkers(1);
    ExecuteJob(job, 1);
}

bool JobQueue::HasQueuedWork()
{
    return !m_ReadyStack->IsEmpty() || !m_KickQueue->IsEmpty();
}

bool JobQueue::SpinForWork()
{
    if (m_SpinNanoseconds == 0)
        return HasQueuedWork();
    if (m_SpinningWorkerCount.fetch_add(1, std::memory_order_seq_cst) >= kMaxSpinningWorkers)
    {
        // Ordered against SignalWorkers by both changing the count with read-modify-writes.
        m_SpinningWorkerCount.fetch_sub(1, std::memory_order_seq_cst);
        return HasQueuedWork();
    }
    if (void (*hook)(void*) = m_SpinStartHook.load(std::memory_order_acquire))
        hook(m_SpinStartHookData.load(std::memory_order_relaxed));
    const int64_t until = NowNanoseconds() + m_SpinNanoseconds;
    bool found = false;
    for (int32_t round = 0; !found; ++round)
    {
        found = HasQueuedWork() || m_QuitMode.load(std::memory_order_acquire) != kRunning;
        if (found || ((round & 15) == 15 && NowNanoseconds() >= until))
            break;
        Thread::YieldProcessor();
    }
    m_SpinningWorkerCount.fetch_sub(1, std::memory_order_seq_cst);
    return found || HasQueuedWork();
}

void* JobQueue::WorkerEntry(void* self)
{
    static_cast<JobQueue*>(self)->WorkerLoop();
    return nullptr;
}

void JobQueue::WorkerLoop()
{
    while (m_QuitMode.load(std::memory_order_acquire) != kQuitImmediately)
    {
        if (AtomicNode* node = m_ReadyStack->Pop())
        {
            RunReadyJob(reinterpret_cast<JobInfo*>(node));
            continue;
        }
        if (UnpackKickedGroup())
            continue;
        if (m_QuitMode.load(std::memory_order_acquire) == kQuitWhenIdle)
            break;
        // Everything that makes work ready signals the semaphore, so a worker that found none
        // in its bounded look sleeps: no core stays busy while the queue is empty.
        if (SpinForWork())
            continue;
        m_Semaphore->Wait();
    }
}

bool JobQueue::UnpackKickedGroup()
{
    AtomicNode* node = m_KickQueue->Dequeue();
    if (node == nullptr)
        return false;
    JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
    group->node = node;
    // More kicked groups behind this one: the next worker for them (one per taken group).
    if (!m_KickQueue->IsEmpty())
        SignalWorkers(1);
    if (ClaimAndRun(group, atomic128::Load(&group->state), kHoldBit | 1u) == kClaimedAndRan)
        return true;
    // Someone else runs it (or it waits for its dependency): only the queue's hold goes.
    uint32_t remaining = group->remaining.fetch_and(kCountMask, std::memory_order_acq_rel) & kCountMask;
    if (remaining == 0)
    {
        while ((VersionOf(atomic128::Load(&group->state)) & 1u) != 0)
            Thread::YieldProcessor();
        FreeGroup(group);
    }
    return true;
}

bool JobQueue::ExecuteOneJob()
{
    if (AtomicNode* node = m_ReadyStack->Pop())
    {
        RunReadyJob(reinterpret_cast<JobInfo*>(node));
        return true;
    }
    return UnpackKickedGroup();
}

JobGroup* JobQueue::CreateGroup(JobInfo* first, JobInfo* last, uint32_t jobCount, JobFunc combine,
                                void* combineData, const JobFence& dependsOn, uint32_t flags)
{
    JobGroup* group = AllocateGroup();
    uint32_t version = VersionOf(atomic128::Load(&group->state));
    group->isRoot = false;
    group->queue.store(this, std::memory_order_relaxed);
    group->tail = last;
    group->jobCount = jobCount;
    group->combine = combine;
    group->combineData = combineData;
    group->kickMode = flags & ~uint32_t(kJobFlagNoRootDependency);
    if (dependsOn.group != nullptr && dependsOn.version != 0)
    {
        group->dependency = dependsOn.group;
        group->dependencyVersion = dependsOn.version;
    }
    else if ((flags & kJobFlagNoRootDependency) != 0)
    {
        group->dependency = nullptr;
        group->dependencyVersion = 0;
    }
    else
    {
        group->dependency = m_RootGroup;
        group->dependencyVersion = m_RootFenceVersion;
    }
    group->hasRealDependency = group->dependency != nullptr && group->dependency != m_RootGroup;
    for (JobInfo* job = first; job != nullptr; job = NextJob(job))
    {
        job->group = group;
        if (job == last)
            break;
    }
    last->node.SetNext(nullptr);
    group->remaining.store(jobCount + (combine != nullptr ? 1u : 0u), std::memory_order_release);
    atomic128::Exchange(&group->state, MakeState(first, version));
    return group;
}

JobFence JobQueue::ScheduleGroup(JobInfo* first, JobInfo* last, uint32_t jobCount, JobFunc combine,
                                 void* combineData, const JobFence& dependsOn, uint32_t flags)
{
    JobGroup* group = CreateGroup(first, last, jobCount, combine, combineData, dependsOn, flags);
    uint32_t version = VersionOf(atomic128::Load(&group->state));
    if (group->kickMode == kJobKickImmediately)
    {
        atomic128::Exchange(&group->state, MakeState(nullptr, version + 1));
        if (HasRealDependency(group))
            AttachToDependency(group, first, last);
        else
            m_ReadyStack->PushAll(&first->node, &last->node);
    }
    else
    {
        group->remaining.fetch_or(kHoldBit, std::memory_order_acq_rel);
        m_KickQueue->Enqueue(group->node);
    }
    SignalWorkers(jobCount);
    JobFence fence;
    fence.group = group;
    fence.version = version + 2;
    return fence;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int32_t GetJobSystemProcessorCount()
{
    int32_t forced = s_ProcessorCountOverride.load(std::memory_order_acquire);
    if (forced > 0)
        return forced;
    return GetSchedulableProcessorCount();
}

int32_t GetSchedulableProcessorCount()
{
    // The processors this thread may run on (at start-up the process's set): a process held
    // to some cores by taskset or a container's CPU set runs one worker per core it has, not
    // per core of the machine. The set is sized for the machine's processors (the fixed
    // cpu_set_t stops at 1,024). The machine's count is read once: glibc reads it from a sysfs
    // file on every call, and the navigation write-back asks for this every frame.
    static const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const int setSize = configured > CPU_SETSIZE ? int(configured) : CPU_SETSIZE;
    if (cpu_set_t* set = CPU_ALLOC(setSize))
    {
        const size_t bytes = CPU_ALLOC_SIZE(setSize);
        CPU_ZERO_S(bytes, set);
        const int allowed = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (allowed > 0)
            return int32_t(allowed);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : int32_t(n);
}

void SetProcessorCountOverride(int32_t count)
{
    s_ProcessorCountOverride.store(count, std::memory_order_release);
}

void CreateJobQueue(const char* threadGroupName, const char* threadName, int32_t workerCount)
{
    if (workerCount == -1)
        workerCount = GetJobSystemProcessorCount() - 1;
    if (workerCount > 128)
        workerCount = 128;
    if (workerCount <= 0)
        workerCount = 1;
    JobQueue* queue = QUARN_NEW(JobQueue, kJobLabel)(uint32_t(workerCount), 0x40000, -1, 0, threadGroupName,
                                                     threadName);
    SetJobQueue(queue);
}

void DestroyJobQueue()
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
        return;
    queue->Shutdown(JobQueue::kQuitImmediately);
    SetJobQueue(nullptr);
    QUARN_DELETE(queue, kJobLabel);
}

namespace
{
// The transform change dispatch splits its work into ranges; they run as one for-each job
// group on the main queue, and the dispatching thread helps until they are done.
void RunTransformDispatchJobs(TransformDispatchJobFunction job, void* data, uint32_t count)
{
    JobFence fence;
    ScheduleJobForEach(fence, job, data, count, nullptr);
    SyncFence(fence);
}
} // namespace

void CreateJobSystem()
{
    CreateJobQueue("Quarn Job System", "Worker Thread", -1);
    CreateBackgroundWorker();
    SetTransformDispatchJobRunner(RunTransformDispatchJobs);
}

void DestroyJobSystem()
{
    SetTransformDispatchJobRunner(nullptr);
    // The main queue goes first: a job still running on it (a finishing web request) hands
    // its result to the background worker, which must outlive it. Background jobs that schedule
    // onto the main queue after it is gone run inline on their own thread.
    DestroyJobQueue();
    DestroyBackgroundWorker();
}

uint32_t GetJobQueueThreadCount()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr ? queue->GetWorkerCount() : 0;
}

uint32_t GetJobQueueParallelWorkerCount()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr && !queue->IsOnOneProcessor() ? queue->GetWorkerCount() : 0;
}

// ---------------------------------------------------------------------------------------------
// Scheduling

namespace
{
// Without a queue the work runs on the calling thread at once (start-up and tools).
void RunInline(JobInfo* first, JobFunc combine, void* combineData)
{
    while (first != nullptr)
    {
        JobInfo* next = NextJob(first);
        JobFunc function = first->function;
        void* userData = first->userData;
        uint32_t flags = first->flags;
        FreeJobRecord(first);
        if ((flags & kIndexedJobFlag) != 0)
            reinterpret_cast<JobForEachFunc>(reinterpret_cast<void*>(function))(userData, flags & kIndexMask);
        else
            function(userData);
        first = next;
    }
    if (combine != nullptr)
        combine(combineData);
}

JobInfo* BuildForEachChain(JobForEachFunc function, void* userData, uint32_t count, JobInfo*& last)
{
    JobInfo* first = nullptr;
    last = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        JobInfo* job = AllocateJobRecord(reinterpret_cast<JobFunc>(reinterpret_cast<void*>(function)), userData,
                                         kIndexedJobFlag | (i & kIndexMask));
        if (last != nullptr)
            last->node.SetNext(&job->node);
        else
            first = job;
        last = job;
    }
    return first;
}

void ScheduleChain(JobFence& fence, JobInfo* first, JobInfo* last, uint32_t count, JobFunc combine,
                   void* combineData, const JobFence& dependsOn, uint32_t flags)
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        SyncFenceKeep(dependsOn);
        RunInline(first, combine, combineData);
        return;
    }
    fence = queue->ScheduleGroup(first, last, count, combine, combineData, dependsOn, flags);
}
} // namespace

void ScheduleJob(JobFence& fence, JobFunc function, void* userData, uint32_t flags)
{
    ScheduleJobDepends(fence, function, userData, JobFence(), flags);
}

void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn,
                        uint32_t flags)
{
    SyncFence(fence);
    JobInfo* job = AllocateJobRecord(function, userData, 0);
    ScheduleChain(fence, job, job, 1, nullptr, nullptr, dependsOn, flags);
}

void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                        JobFunc combine, uint32_t flags)
{
    ScheduleJobForEachDepends(fence, function, userData, iterationCount, JobFence(), combine, flags);
}

void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                               const JobFence& dependsOn, JobFunc combine, uint32_t flags)
{
    SyncFence(fence);
    // A group without jobs is never scheduled; its combine function does not run either.
    if (iterationCount == 0)
        return;
    JobInfo* last;
    JobInfo* first = BuildForEachChain(function, userData, iterationCount, last);
    ScheduleChain(fence, first, last, iterationCount, combine, userData, dependsOn, flags);
}

void ScheduleJobsDepends(JobFence& fence, const JobDescription* jobs, uint32_t count, const JobFence& dependsOn,
                         uint32_t flags)
{
    SyncFence(fence);
    if (count == 0)
        return;
    JobInfo* first = nullptr;
    JobInfo* last = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        JobInfo* job = AllocateJobRecord(jobs[i].function, jobs[i].userData, 0);
        if (last != nullptr)
            last->node.SetNext(&job->node);
        else
            first = job;
        last = job;
    }
    ScheduleChain(fence, first, last, count, nullptr, nullptr, dependsOn, flags);
}

void ScheduleJobs(JobFence& fence, const JobDescription* jobs, uint32_t count, uint32_t flags)
{
    ScheduleJobsDepends(fence, jobs, count, JobFence(), flags);
}

uint32_t CalculateThreadsForEach(uint32_t count, uint32_t minimumIndicesPerJob, uint32_t workerCount)
{
    if (count == 0)
        return 0;
    const uint32_t perJob = minimumIndicesPerJob == 0 ? 1 : minimumIndicesPerJob;
    const uint32_t worth = count / perJob + (count % perJob != 0 ? 1u : 0u);
    const uint32_t threads = workerCount + 1;
    return worth < threads ? worth : threads;
}

namespace
{
// One RunJobForEach call: the threads taking part claim runs of indices from `next` and count
// what they finished in `done`. The record lives in a fixed table, held by the caller and by
// every helper job until it let go (`refs`): the caller returns once every index is done,
// without waiting for a helper that a busy machine started late (it finds nothing to claim).
struct ForEachShare
{
    JobForEachFunc function = nullptr;
    void* userData = nullptr;
    JobQueue* queue = nullptr;
    uint32_t count = 0;
    uint32_t run = 1;
    alignas(64) std::atomic<uint32_t> next{0};
    alignas(64) std::atomic<uint32_t> done{0};
    std::atomic<int32_t> unstarted{0}; // helper jobs not begun
    std::atomic<int32_t> refs{0};      // 0: the record is free
};

const uint32_t kForEachShareCount = 64;
ForEachShare s_ForEachShares[kForEachShareCount];

ForEachShare* AcquireShare(int32_t holders)
{
    for (ForEachShare& share : s_ForEachShares)
    {
        int32_t expected = 0;
        if (share.refs.load(std::memory_order_relaxed) == 0 &&
            share.refs.compare_exchange_strong(expected, holders, std::memory_order_acquire))
            return &share;
    }
    return nullptr;
}

inline void ReleaseShare(ForEachShare& share)
{
    share.refs.fetch_sub(1, std::memory_order_release);
}

void RunShare(ForEachShare& share)
{
    for (;;)
    {
        const uint32_t begin = share.next.fetch_add(share.run, std::memory_order_relaxed);
        if (begin >= share.count)
            return;
        const uint32_t end = share.count - begin < share.run ? share.count : begin + share.run;
        for (uint32_t i = begin; i < end; ++i)
            share.function(share.userData, i);
        share.done.fetch_add(end - begin, std::memory_order_release);
    }
}

// A helper wakes the next one only while the work left is worth it, so the caller makes one
// wake-up call whatever the thread count, and a set that the caller and the first helper
// finish wakes no one else.
void ShareJob(void* userData, uint32_t)
{
    ForEachShare& share = *static_cast<ForEachShare*>(userData);
    const int32_t left = share.unstarted.fetch_sub(1, std::memory_order_relaxed) - 1;
    if (left > 0 && share.next.load(std::memory_order_relaxed) + 2 * share.run < share.count)
        share.queue->SignalWorkers(1);
    RunShare(share);
    ReleaseShare(share); // the last touch: the record may be reused from here
}

bool IsShareJob(const JobInfo* job)
{
    return (job->flags & kIndexedJobFlag) != 0 &&
           job->function == reinterpret_cast<JobFunc>(reinterpret_cast<void*>(&ShareJob));
}

// The caller's wait once it found nothing left to claim: the indices still running are at most
// one run per helper, so it looks (running any ready job meanwhile) a bounded while; after
// that it waits for the helpers' group, which sleeps.
void WaitForShare(ForEachShare& share, JobQueue& queue, JobFence& fence)
{
    const int64_t until = NowNanoseconds() + (queue.GetSpinNanoseconds() != 0 ? kWaitSpinNanoseconds : 0);
    for (int32_t round = 0; share.done.load(std::memory_order_acquire) < share.count; ++round)
    {
        if (AtomicNode* node = queue.GetReadyStack()->Pop())
        {
            ExecuteJob(reinterpret_cast<JobInfo*>(node), 1);
            continue;
        }
        if ((round & 15) == 15 && NowNanoseconds() >= until)
        {
            SyncFence(fence);
            break;
        }
        Thread::YieldProcessor();
    }
}
} // namespace

void JobQueue::ReleaseDroppedJob(JobInfo* job)
{
    if (IsShareJob(job))
        ReleaseShare(*static_cast<ForEachShare*>(job->userData));
    FreeJobRecord(job);
}

JobFence JobQueue::ScheduleHelpers(JobInfo* first, JobInfo* last, uint32_t jobCount)
{
    JobGroup* group = CreateGroup(first, last, jobCount, nullptr, nullptr, JobFence(),
                                  kJobKickImmediately | kJobFlagNoRootDependency);
    const uint32_t version = VersionOf(atomic128::Load(&group->state));
    atomic128::Exchange(&group->state, MakeState(nullptr, version + 1));
    m_ReadyStack->PushAll(&first->node, &last->node);
    SignalWorkers(jobCount);
    JobFence fence;
    fence.group = group;
    fence.version = version + 2;
    return fence;
}

void RunJobForEach(JobForEachFunc function, void* userData, uint32_t count, uint32_t minimumIndicesPerJob)
{
    JobQueue* queue = GetJobQueue();
    // On one processor the helpers would only take turns with the caller on it (each turn a
    // context switch, and a chance for another process to take the processor): inline.
    const uint32_t threads = CalculateThreadsForEach(count, minimumIndicesPerJob, GetJobQueueParallelWorkerCount());
    if (threads <= 1)
    {
        for (uint32_t i = 0; i < count; ++i)
            function(userData, i);
        return;
    }
    ForEachShare* share = AcquireShare(int32_t(threads));
    // Every record held (64 sets in flight at once): this one waits for its helpers as a whole.
    ForEachShare local;
    const bool shared = share != nullptr;
    if (!shared)
        share = &local;
    share->function = function;
    share->userData = userData;
    share->queue = queue;
    share->count = count;
    // Runs small against a thread's share, so that a slow item does not hold the others back,
    // and large enough that claiming stays a small part of the work.
    const uint32_t perThread = count / threads;
    uint32_t run = perThread / 4;
    if (minimumIndicesPerJob != 0 && run > minimumIndicesPerJob)
        run = minimumIndicesPerJob;
    share->run = run < 1 ? 1 : run;
    share->next.store(0, std::memory_order_relaxed);
    share->done.store(0, std::memory_order_relaxed);
    share->unstarted.store(int32_t(threads - 1), std::memory_order_relaxed);
    // The helpers: one job each on the ready stack, at most one worker woken (when they
    // outnumber the spinning workers; it wakes the next); the caller starts at once.
    JobInfo* last;
    JobInfo* first = BuildForEachChain(&ShareJob, share, threads - 1, last);
    JobFence fence = queue->ScheduleHelpers(first, last, threads - 1);
    RunShare(*share);
    if (shared)
    {
        WaitForShare(*share, *queue, fence);
        ReleaseShare(*share);
    }
    else
        SyncFence(fence);
}

JobFence ScheduleJobOnQueue(JobQueue& queue, JobFunc function, void* userData, const JobFence& dependsOn,
                            uint32_t flags)
{
    JobInfo* job = AllocateJobRecord(function, userData, 0);
    return queue.ScheduleGroup(job, job, 1, nullptr, nullptr, dependsOn, flags);
}

// ---------------------------------------------------------------------------------------------
// Waiting

namespace
{
void SyncFenceList(JobFenceList* list)
{
    for (int32_t i = 0; i < list->count; ++i)
        SyncFence(list->fences[i]);
    QUARN_FREE(kMemTempJobAlloc, list);
}
} // namespace

bool IsFenceDone(const JobFence& fence)
{
    if (fence.group == nullptr)
        return true;
    if (fence.version == 0)
        return false; // a fence list still being built
    uint32_t version = VersionOf(atomic128::Load(&fence.group->state));
    return version != fence.version - 2 && version != fence.version - 1;
}

namespace
{
// True once the group left its running version or a ready job appeared; false after the
// bounded look found neither.
bool WaitBrieflyForFence(JobGroup& group, uint32_t fenceVersion, JobQueue& queue)
{
    const int64_t until = NowNanoseconds() + (queue.GetSpinNanoseconds() != 0 ? kWaitSpinNanoseconds : 0);
    for (int32_t round = 0;; ++round)
    {
        if (VersionOf(atomic128::Load(&group.state)) != fenceVersion - 1 || !queue.GetReadyStack()->IsEmpty() ||
            !queue.GetKickQueue()->IsEmpty())
            return true;
        if ((round & 15) == 15 && NowNanoseconds() >= until)
            return false;
        Thread::YieldProcessor();
    }
}
} // namespace

void SyncFenceKeep(const JobFence& fence)
{
    JobGroup* group = fence.group;
    if (group == nullptr)
        return;
    if (fence.version == 0)
        return; // fence lists are waited for by SyncFence, which owns them
    const uint32_t fenceVersion = fence.version;
    for (;;)
    {
        atomic128::Word state = atomic128::Load(&group->state);
        uint32_t version = VersionOf(state);
        if (version == fenceVersion - 2)
        {
            ClaimAndRun(group, state, 1);
            continue;
        }
        if (version != fenceVersion - 1)
            return;
        JobQueue* queue = QueueOf(group);
        if (AtomicNode* node = queue->GetReadyStack()->Pop())
        {
            ExecuteJob(reinterpret_cast<JobInfo*>(node), 1);
            continue;
        }
        // Kicked groups not yet taken: a thread that only waited would leave a batch to the
        // workers alone (waiting for each fence in the batch's order while the worker that ran
        // the last one takes the next, it would never get one).
        if (queue->RunKickedGroup())
            continue;
        // A bounded look first: the last jobs are usually about to finish, and a sleep costs
        // the finishing worker a wake-up and this thread the wake-up's latency (a yield on a
        // busy machine may give the core away for a whole time slice).
        if (WaitBrieflyForFence(*group, fenceVersion, *queue))
            continue;
        if (CurrentThreadIsMainThread())
        {
            Semaphore& semaphore = GetThreadWaitSemaphore();
            JobInfo* record = AllocateJobRecord(SignalSemaphoreRoutine, &semaphore, 0);
            for (;;)
            {
                atomic128::Word current = atomic128::Load(&group->state);
                if (VersionOf(current) != fenceVersion - 1)
                {
                    FreeJobRecord(record);
                    break;
                }
                record->node.SetNext(reinterpret_cast<AtomicNode*>(ChainOf(current)));
                if (atomic128::CompareAndSwap(&group->state, current, MakeState(record, fenceVersion - 1)))
                {
                    semaphore.WaitForSignal();
                    break;
                }
            }
        }
        else
            YieldThread();
    }
}

void SyncFence(JobFence& fence)
{
    if (fence.group != nullptr && fence.version == 0)
        SyncFenceList(reinterpret_cast<JobFenceList*>(fence.group));
    else
        SyncFenceKeep(fence);
    fence.Clear();
}

bool ExecuteOneJob()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr && queue->ExecuteOneJob();
}

// ---------------------------------------------------------------------------------------------
// Ranges

uint32_t CalculateJobCount(uint32_t totalIndices, uint32_t minimumIndicesPerJob, uint32_t workerCount)
{
    if (workerCount == 0)
        return 1;
    if (minimumIndicesPerJob == 0 || totalIndices == 0)
        return 0;
    uint32_t count = (totalIndices + minimumIndicesPerJob - 1) / minimumIndicesPerJob;
    uint32_t cap = 2 * workerCount + 2;
    if (count > cap)
        count = cap;
    if (count > 16)
        count = 16;
    return count;
}

uint32_t CalculateJobCount(uint32_t totalIndices, uint32_t minimumIndicesPerJob)
{
    return CalculateJobCount(totalIndices, minimumIndicesPerJob, GetJobQueueParallelWorkerCount());
}

uint32_t SplitIntoJobRanges(JobRange* ranges, uint32_t totalIndices, uint32_t minimumIndicesPerJob,
                            uint32_t workerCount)
{
    uint32_t jobCount = CalculateJobCount(totalIndices, minimumIndicesPerJob, workerCount);
    uint32_t perJob = jobCount != 0 ? (totalIndices + jobCount - 1) / jobCount : 0;
    uint32_t realCount = perJob != 0 ? (totalIndices + perJob - 1) / perJob : 0;
    for (uint32_t i = 0; i < realCount; ++i)
    {
        ranges[i].startIndex = uint64_t(i) * perJob;
        ranges[i].indexCount = i + 1 < realCount ? perJob : totalIndices - uint64_t(i) * perJob;
        ranges[i].jobCount = realCount;
    }
    return realCount;
}

uint32_t SplitIntoJobRanges(JobRange* ranges, uint32_t totalIndices, uint32_t minimumIndicesPerJob)
{
    return SplitIntoJobRanges(ranges, totalIndices, minimumIndicesPerJob, GetJobQueueParallelWorkerCount());
}

JobRangeAppendResult AppendJobRanges(JobRangeBlockList& blocks, int32_t count, JobItemRange* ranges,
                                     int32_t* owners, int32_t& rangeCount)
{
    JobRangeAppendResult result = {rangeCount, 0};
    int32_t offset = 0;
    while (count > 0)
    {
        if (blocks.currentBlock < 0 || blocks.unitsInBlock >= blocks.blockCapacity)
        {
            ++blocks.currentBlock;
            blocks.unitsInBlock = 0;
            blocks.blocks[blocks.currentBlock].firstRange = rangeCount;
            blocks.blocks[blocks.currentBlock].rangeCount = 0;
        }
        int32_t room = blocks.blockCapacity - blocks.unitsInBlock;
        int32_t piece = room < count ? room : count;
        ranges[rangeCount].offset = offset;
        ranges[rangeCount].length = piece;
        owners[rangeCount] = blocks.itemCounter;
        ++rangeCount;
        ++result.rangeCount;
        blocks.blocks[blocks.currentBlock].rangeCount += 1;
        blocks.unitsInBlock += piece;
        offset += piece;
        count -= piece;
    }
    ++blocks.itemCounter;
    return result;
}

int32_t GetLastRangeEnd(const JobWorkRange* ranges, int32_t n)
{
    for (int32_t i = n - 1; i >= 0; --i)
    {
        int32_t remaining = __atomic_load_n(&ranges[i].remaining, __ATOMIC_ACQUIRE);
        if (remaining != 0)
            return ranges[i].start + remaining;
    }
    return 0;
}

int32_t TakeIndexFromRanges(JobWorkRange* ranges, int32_t n, int32_t floor)
{
    for (int32_t i = n - 1; i > floor; --i)
    {
        int32_t remaining = __atomic_load_n(&ranges[i].remaining, __ATOMIC_ACQUIRE);
        while (remaining > 0)
        {
            if (__atomic_compare_exchange_n(&ranges[i].remaining, &remaining, remaining - 1, true, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE))
                return ranges[i].start + remaining - 1;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Fence lists

void CreateJobFenceList(JobFence& fence, int32_t capacity)
{
    SyncFence(fence);
    if (capacity == 0)
        return;
    size_t size = sizeof(JobFenceList) + sizeof(JobFence) * size_t(capacity);
    JobFenceList* list = static_cast<JobFenceList*>(QUARN_MALLOC(kMemTempJobAlloc, size));
    list->capacity = capacity;
    list->count = 0;
    list->handedOver = 0;
    for (int32_t i = 0; i < capacity; ++i)
        new (&list->fences[i]) JobFence();
    fence.group = reinterpret_cast<JobGroup*>(list);
    fence.version = 0;
}

void ScheduleJobForEachIntoList(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                                const JobFence& dependsOn, JobFunc combine, uint32_t flags)
{
    JobFenceList* list = reinterpret_cast<JobFenceList*>(fence.group);
    JobFence added;
    ScheduleJobForEachDepends(added, function, userData, iterationCount, dependsOn, combine, flags);
    if (list == nullptr || fence.version != 0)
    {
        SyncFence(added);
        return;
    }
    // A full list cannot carry the fence: wait for it here rather than lose it.
    if (list->count >= list->capacity)
        SyncFence(added);
    else
        list->fences[list->count++] = added;
}

namespace
{
void SyncFenceListJob(void* userData)
{
    SyncFenceList(static_cast<JobFenceList*>(userData));
}
} // namespace

void ScheduleSyncFenceList(JobFence& fence, uint32_t flags)
{
    if (fence.group == nullptr || fence.version != 0)
        return;
    JobFenceList* list = reinterpret_cast<JobFenceList*>(fence.group);
    fence.Clear();
    list->handedOver = 1;
    JobFence first = list->count > 0 ? list->fences[0] : JobFence();
    ScheduleJobDepends(fence, SyncFenceListJob, list, first, flags);
}

// ---------------------------------------------------------------------------------------------
// Batches

JobBatchDispatcher::JobBatchDispatcher(uint32_t flags, int32_t batchSize)
    : JobBatchDispatcher(*GetJobQueue(), flags, batchSize)
{
}

JobBatchDispatcher::JobBatchDispatcher(JobQueue& queue, uint32_t flags, int32_t batchSize)
    : m_Queue(&queue), m_FirstGroup(nullptr), m_LastGroup(nullptr), m_CollectedJobs(0)
{
    if ((flags & kJobFlagNoRootDependency) != 0)
    {
        m_DefaultDependency = nullptr;
        m_DefaultDependencyVersion = 0;
    }
    else
    {
        m_DefaultDependency = queue.GetRootGroup();
        m_DefaultDependencyVersion = VersionOf(atomic128::Load(&m_DefaultDependency->state)) + 2;
    }
    if (batchSize == -2)
    {
        batchSize = int32_t(queue.GetWorkerCount());
        if (batchSize < 1)
            batchSize = 1;
    }
    m_BatchSize = batchSize;
}

JobBatchDispatcher::~JobBatchDispatcher()
{
    KickJobs();
}

void JobBatchDispatcher::Add(JobGroup* group, uint32_t jobCount)
{
    group->remaining.fetch_or(kHoldBit, std::memory_order_acq_rel);
    if (m_LastGroup != nullptr)
        m_LastGroup->node->SetNext(group->node);
    else
        m_FirstGroup = group;
    m_LastGroup = group;
    m_CollectedJobs += int32_t(jobCount);
    if (m_BatchSize > 0 && m_CollectedJobs >= m_BatchSize)
        KickJobs();
}

void JobBatchDispatcher::ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData,
                                            const JobFence& dependsOn)
{
    SyncFence(fence);
    JobFence dependency = dependsOn;
    if (dependency.group == nullptr)
    {
        dependency.group = m_DefaultDependency;
        dependency.version = m_DefaultDependencyVersion;
    }
    JobInfo* job = AllocateJobRecord(function, userData, 0);
    JobGroup* group = m_Queue->CreateGroup(job, job, 1, nullptr, nullptr, dependency,
                                           kJobKickDeferred | kJobFlagNoRootDependency);
    fence.group = group;
    fence.version = VersionOf(atomic128::Load(&group->state)) + 2;
    Add(group, 1);
}

void JobBatchDispatcher::ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData,
                                                   uint32_t iterationCount, JobFunc combine,
                                                   const JobFence& dependsOn)
{
    SyncFence(fence);
    if (iterationCount == 0)
        return;
    JobFence dependency = dependsOn;
    if (dependency.group == nullptr)
    {
        dependency.group = m_DefaultDependency;
        dependency.version = m_DefaultDependencyVersion;
    }
    JobInfo* last;
    JobInfo* first = BuildForEachChain(function, userData, iterationCount, last);
    JobGroup* group = m_Queue->CreateGroup(first, last, iterationCount, combine, userData, dependency,
                                           kJobKickDeferred | kJobFlagNoRootDependency);
    fence.group = group;
    fence.version = VersionOf(atomic128::Load(&group->state)) + 2;
    Add(group, iterationCount);
}

void JobBatchDispatcher::KickJobs()
{
    if (m_CollectedJobs == 0 || m_FirstGroup == nullptr)
        return;
    m_Queue->GetKickQueue()->EnqueueAll(m_FirstGroup->node, m_LastGroup->node);
    m_Queue->SignalWorkers(uint32_t(m_CollectedJobs));
    m_FirstGroup = nullptr;
    m_LastGroup = nullptr;
    m_CollectedJobs = 0;
}
