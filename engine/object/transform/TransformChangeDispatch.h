#pragma once
// Tells registered systems which transforms changed: a bit per system in every node, collected
// once per frame in parallel jobs (TransformChangeDispatch), and immediate callbacks for
// structural changes (TransformHierarchyChangeDispatch).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/transform/TransformHierarchy.h"

enum TransformChangeInterest : uint32_t
{
    InterestAnyChange = 1,
    InterestRotationOrScale = 2,
    InterestScale = 4,
    InterestExtra = 8,
};

enum HierarchyChangeKind : uint32_t
{
    HierarchyReplaced = 1,
    HierarchyChildrenChanged = 2,
    HierarchyParentChanged = 4,
    HierarchyTransformDestroyed = 8,
};

enum TransformChangedFlags : uint32_t
{
    PositionChanged = 0x01,
    RotationChanged = 0x02,
    ScaleChanged = 0x08,
    ChangedByParent = 0x10,
    ChangedByCanvas = 0x20,
    ChangedByAnimation = 0x40,
    ParentChanged = 0x80,
    ChangedByRectLayout = 0x100,
    SiblingOrderChanged = 0x200,
};

// How the dispatch runs its jobs: `job(data, i)` for i in 0..count-1, returning when all
// finished. The job system installs a runner over its queue; without one the jobs run on
// the calling thread.
typedef void (*TransformDispatchJobFunction)(void* data, uint32_t jobIndex);
typedef void (*TransformDispatchJobRunner)(TransformDispatchJobFunction job, void* data, uint32_t count);
void SetTransformDispatchJobRunner(TransformDispatchJobRunner runner);
TransformDispatchJobRunner GetTransformDispatchJobRunner();

class TransformChangeDispatch
{
public:
    typedef void (*BatchCallback)(void* userData, uint32_t jobIndex, const TransformAccess* entries, uint32_t count);
    typedef void (*FinishCallback)(void* userData);
    enum { kMaxSystems = 32, kBatchSize = 32, kMaxJobs = 16 };

    static TransformChangeDispatch* Get();
    static void Create();
    static void Destroy();

    int RegisterSystem(uint32_t interestMask);
    void UnregisterSystem(int& systemBit);
    uint32_t GetInterestedSystems(uint32_t kindMask) const;
    uint32_t GetInterestMask(int kind) const { return m_InterestMasks[kind]; }
    uint32_t GetSystemsInUse() const { return m_SystemsInUse; }

    void SetSystemInterested(TransformHierarchy* hierarchy, uint32_t index, int systemBit, bool on);
    bool IsSystemInterested(const TransformHierarchy* hierarchy, uint32_t index, int systemBit) const;

    void QueueHierarchy(TransformHierarchy* hierarchy);
    void RemoveFromQueue(TransformHierarchy* hierarchy);
    const dynamic_array<TransformHierarchy*>& GetQueue() const { return m_Queue; }

    void GetChangedTransforms(int systemBit, dynamic_array<TransformAccess>& out);
    bool HasChangedAndClear(int systemBit);
    void ProcessChanged(int systemBit, BatchCallback batchCallback, void* userData, FinishCallback finishCallback);

    uint32_t GetHasChangedSystemMask() const { return m_HasChangedSystemMask; }
    int GetHasChangedSystem() const { return m_HasChangedSystem; }
    // The `hasChanged` system, registered at Transform type initialisation.
    void RegisterHasChangedSystem();
    void UnregisterHasChangedSystem();

private:
    TransformChangeDispatch();
    dynamic_array<TransformHierarchy*> m_Queue;
    uint32_t m_InterestMasks[4];
    uint32_t m_SystemsInUse;
    uint32_t m_HasChangedSystemMask;
    int m_HasChangedSystem;
};

class TransformHierarchyChangeDispatch
{
public:
    typedef void (*Callback)(const TransformAccess* entries, uint32_t count);
    enum { kMaxSystems = 31, kStackEntries = 124 };

    static TransformHierarchyChangeDispatch* Get();
    static void Create();
    static void Destroy();

    int RegisterSystem(uint32_t interest, Callback callback);
    void UnregisterSystem(int& index);
    void DispatchSubtree(TransformHierarchy* hierarchy, uint32_t index, uint32_t kinds);
    void DispatchAncestors(TransformHierarchy* hierarchy, uint32_t index, uint32_t kinds);

private:
    TransformHierarchyChangeDispatch();
    struct Entry
    {
        uint32_t interest;
        Callback callback;
    };
    uint32_t m_SystemsInUse;
    Entry m_Entries[kMaxSystems];
};

// Both dispatch objects at once, as the start-up step creates them.
void CreateTransformDispatches();
void DestroyTransformDispatches();
