#pragma once
// The light types of the job system, safe to include widely.
#include <cstdint>

struct JobGroup;

typedef void (*JobFunc)(void* userData);
typedef void (*JobForEachFunc)(void* userData, uint32_t index);

// What a scheduling call hands back: the group and the version it has once finished. A null
// group means there is nothing to wait for. While a fence list is being built the group slot
// carries the list and the version is 0 (real fences are never below 2).
struct JobFence
{
    JobGroup* group = nullptr;
    uint32_t version = 0;

    void Clear()
    {
        group = nullptr;
        version = 0;
    }
    bool IsNull() const { return group == nullptr; }
};

// Scheduling flags. Without kJobFlagNoRootDependency and without a depends-on fence the group
// depends on the queue's root group (that is, on nothing). The other bits are the kick mode.
enum JobScheduleFlags : uint32_t
{
    kJobKickDeferred = 0,
    kJobKickImmediately = 1,
    kJobFlagNoRootDependency = 2,
};

struct JobRange
{
    uint64_t startIndex;
    uint64_t indexCount;
    uint64_t jobCount;
};
