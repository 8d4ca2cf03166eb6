#pragma once
// Records of the job system shared by the queue, the batch dispatcher and the background
// worker. Not for modules: they use JobQueue.h.
#include <atomic>
#include <cstdint>
#include "engine/core/threads/AtomicNode.h"
#include "engine/player/jobs/JobTypes.h"

class JobQueue;

// One job, or a semaphore-signal record standing in a group's waiter chain. The node comes
// first so that the lock-free containers can link the record itself.
struct JobInfo
{
    AtomicNode node;
    JobFunc function;
    void* userData;
    uint32_t flags; // bit 30: indexed job, the low 30 bits are the index
    JobGroup* group;
};

struct alignas(16) JobGroup
{
    // {chain, version}: even = not running (chain of its jobs, or null once finished);
    // odd = running (chain of waiters). Changed only by 128-bit exchange.
    atomic128::Word state = 0;
    // Low 31 bits: jobs not finished (+1 for a combine function not yet run); bit 31: the
    // kick queue's or a batch's hold.
    std::atomic<uint32_t> remaining{0};
    JobInfo* tail = nullptr;
    JobFunc combine = nullptr;
    void* combineData = nullptr;
    AtomicNode* node = nullptr; // free-list node, also the node the kick queue links
    JobGroup* dependency = nullptr;
    uint32_t dependencyVersion = 0;
    uint32_t kickMode = 0;
    uint32_t jobCount = 0;
    // Read by waiters that may meet the group after it was recycled: any value they see is a
    // live queue, so the read only needs to be whole.
    std::atomic<JobQueue*> queue{nullptr};
    bool isRoot = false;
    // Fixed at scheduling, so that no one reads the dependency group's own fields (it may be
    // recycled meanwhile).
    bool hasRealDependency = false;
};

struct JobFenceList
{
    int32_t capacity;
    int32_t count;
    int32_t handedOver;
    JobFence fences[1];
};

JobInfo* AllocateJobRecord(JobFunc function, void* userData, uint32_t flags);
void FreeJobRecord(JobInfo* job);
// Runs a job on the calling thread and releases `releaseCount` from its group.
void ExecuteJob(JobInfo* job, uint32_t releaseCount);
