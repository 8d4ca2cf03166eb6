#include "engine/object/transform/TransformChangeDispatch.h"
#include <algorithm>
#include <atomic>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"

namespace
{
TransformChangeDispatch* gChangeDispatch = nullptr;
TransformHierarchyChangeDispatch* gHierarchyDispatch = nullptr;
TransformDispatchJobRunner gJobRunner = nullptr;

void RunJobs(TransformDispatchJobFunction job, void* data, uint32_t count)
{
    if (gJobRunner != nullptr)
    {
        gJobRunner(job, data, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        job(data, i);
}

struct JobRange
{
    uint32_t start;
    uint32_t count;
    uint32_t kept;
};

struct ProcessJobData
{
    JobRange ranges[TransformChangeDispatch::kMaxJobs];
    uint32_t rangeCount;
    uint32_t systemMask;
    TransformHierarchy** queue;
    void* userData;
    TransformChangeDispatch::BatchCallback batchCallback;
    uint32_t hasChangedMask;
};

// Even split of `total` items into at most kMaxJobs ranges of at least one item.
uint32_t SplitIntoJobRanges(JobRange* ranges, uint32_t total)
{
    const uint32_t jobs = std::min<uint32_t>(total, TransformChangeDispatch::kMaxJobs);
    const uint32_t base = total / jobs;
    const uint32_t extra = total % jobs;
    uint32_t start = 0;
    for (uint32_t i = 0; i < jobs; ++i)
    {
        ranges[i].start = start;
        ranges[i].count = base + (i < extra ? 1 : 0);
        ranges[i].kept = 0;
        start += ranges[i].count;
    }
    return jobs;
}

void ProcessChangedJob(void* data, uint32_t jobIndex)
{
    ProcessJobData& job = *static_cast<ProcessJobData*>(data);
    JobRange& range = job.ranges[jobIndex];
    TransformAccess batch[TransformChangeDispatch::kBatchSize];
    uint32_t batchCount = 0;
    for (uint32_t q = 0; q < range.count; ++q)
    {
        TransformHierarchy* h = job.queue[range.start + q];
        uint32_t d = h->combinedSystemChanged & ~job.hasChangedMask;
        if (d & job.systemMask)
        {
            for (int32_t i = 0; i != -1; i = h->nextIndices[i])
            {
                if (h->systemChanged[i] & job.systemMask)
                {
                    h->systemChanged[i] &= ~job.systemMask;
                    batch[batchCount++] = TransformAccess{h, uint32_t(i)};
                    if (batchCount == TransformChangeDispatch::kBatchSize)
                    {
                        if (job.batchCallback)
                            job.batchCallback(job.userData, jobIndex, batch, batchCount);
                        batchCount = 0;
                    }
                }
            }
            d &= ~job.systemMask;
            h->combinedSystemChanged = d;
        }
        if (d != 0)
        {
            h->dispatchIndex = -2;
            job.queue[range.start + range.kept++] = h;
        }
        else
            h->dispatchIndex = -1;
    }
    if (batchCount != 0 && job.batchCallback)
        job.batchCallback(job.userData, jobIndex, batch, batchCount);
}

void InitializeDispatchesStep(void*)
{
    CreateTransformDispatches();
}
void CleanupDispatchesStep(void*)
{
    DestroyTransformDispatches();
}
RegisterRuntimeInitializeAndCleanup gTransformDispatchStep(InitializeDispatchesStep, CleanupDispatchesStep, 0);
} // namespace

void SetTransformDispatchJobRunner(TransformDispatchJobRunner runner)
{
    gJobRunner = runner;
}

TransformDispatchJobRunner GetTransformDispatchJobRunner()
{
    return gJobRunner;
}

void CreateTransformDispatches()
{
    TransformChangeDispatch::Create();
    TransformHierarchyChangeDispatch::Create();
}

void DestroyTransformDispatches()
{
    TransformHierarchyChangeDispatch::Destroy();
    TransformChangeDispatch::Destroy();
}

// ---------------------------------------------------------------------------------------------
TransformChangeDispatch::TransformChangeDispatch()
    : m_Queue(kMemDynamicArray), m_InterestMasks{0, 0, 0, 0}, m_SystemsInUse(0), m_HasChangedSystemMask(0),
      m_HasChangedSystem(-1)
{
}

TransformChangeDispatch* TransformChangeDispatch::Get()
{
    return gChangeDispatch;
}

void TransformChangeDispatch::Create()
{
    if (gChangeDispatch == nullptr)
        gChangeDispatch = new (kMemTransform, 16, __FILE__, __LINE__) TransformChangeDispatch();
}

void TransformChangeDispatch::Destroy()
{
    if (gChangeDispatch == nullptr)
        return;
    gChangeDispatch->~TransformChangeDispatch();
    FreeMemory(gChangeDispatch, kMemTransform);
    gChangeDispatch = nullptr;
}

int TransformChangeDispatch::RegisterSystem(uint32_t interestMask)
{
    for (int bit = 0; bit < kMaxSystems; ++bit)
    {
        const uint32_t mask = 1u << bit;
        if (m_SystemsInUse & mask)
            continue;
        m_SystemsInUse |= mask;
        for (int k = 0; k < 4; ++k)
            if (interestMask & (1u << k))
                m_InterestMasks[k] |= mask;
        return bit;
    }
    ErrorString("Only up to 32 systems are supported in TransformChangeDispatch");
    return -1;
}

void TransformChangeDispatch::UnregisterSystem(int& systemBit)
{
    if (systemBit < 0)
        return;
    const uint32_t mask = ~(1u << systemBit);
    m_SystemsInUse &= mask;
    for (int k = 0; k < 4; ++k)
        m_InterestMasks[k] &= mask;
    systemBit = -1;
}

uint32_t TransformChangeDispatch::GetInterestedSystems(uint32_t kindMask) const
{
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k)
        if (kindMask & (1u << k))
            result |= m_InterestMasks[k];
    return result;
}

void TransformChangeDispatch::SetSystemInterested(TransformHierarchy* hierarchy, uint32_t index, int systemBit, bool on)
{
    hierarchy->positionInterest = m_InterestMasks[0];
    hierarchy->rotationInterest = m_InterestMasks[1];
    hierarchy->scaleInterest = m_InterestMasks[2];
    if (systemBit < 0)
        return;
    const uint32_t bit = 1u << systemBit;
    if (on)
        hierarchy->systemInterested[index] |= bit;
    else
    {
        hierarchy->systemInterested[index] &= ~bit;
        hierarchy->systemChanged[index] &= ~bit;
    }
}

bool TransformChangeDispatch::IsSystemInterested(const TransformHierarchy* hierarchy, uint32_t index, int systemBit) const
{
    return systemBit >= 0 && (hierarchy->systemInterested[index] & (1u << systemBit)) != 0;
}

void TransformChangeDispatch::QueueHierarchy(TransformHierarchy* hierarchy)
{
    if (hierarchy->dispatchIndex != -1)
        return;
    if ((hierarchy->combinedSystemChanged & ~m_HasChangedSystemMask) == 0)
        return;
    hierarchy->dispatchIndex = int32_t(m_Queue.size());
    m_Queue.push_back(hierarchy);
}

void TransformChangeDispatch::RemoveFromQueue(TransformHierarchy* hierarchy)
{
    const int32_t at = hierarchy->dispatchIndex;
    if (at < 0 || size_t(at) >= m_Queue.size() || m_Queue[at] != hierarchy)
    {
        hierarchy->dispatchIndex = -1;
        return;
    }
    TransformHierarchy* last = m_Queue[m_Queue.size() - 1];
    m_Queue[at] = last;
    last->dispatchIndex = at;
    m_Queue.pop_back();
    hierarchy->dispatchIndex = -1;
}

void TransformChangeDispatch::ProcessChanged(int systemBit, BatchCallback batchCallback, void* userData,
                                             FinishCallback finishCallback)
{
    if (m_Queue.empty() || systemBit < 0)
    {
        if (finishCallback)
            finishCallback(userData);
        return;
    }
    ProcessJobData* job = static_cast<ProcessJobData*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(ProcessJobData)));
    job->rangeCount = SplitIntoJobRanges(job->ranges, uint32_t(m_Queue.size()));
    job->systemMask = 1u << systemBit;
    job->queue = m_Queue.data();
    job->userData = userData;
    job->batchCallback = batchCallback;
    job->hasChangedMask = m_HasChangedSystemMask;

    RunJobs(ProcessChangedJob, job, job->rangeCount);

    // Compact: the gap after each range's kept hierarchies takes kept ones from the end of
    // the last later range that still has any.
    uint32_t total = 0;
    for (uint32_t r = 0; r < job->rangeCount; ++r)
        total += job->ranges[r].kept;
    int32_t donor = int32_t(job->rangeCount) - 1;
    for (uint32_t r = 0; r < job->rangeCount; ++r)
    {
        JobRange& range = job->ranges[r];
        uint32_t write = range.start + range.kept;
        const uint32_t end = range.start + range.count;
        while (write < end)
        {
            while (donor > int32_t(r) && job->ranges[donor].kept == 0)
                --donor;
            if (donor <= int32_t(r))
                break;
            JobRange& from = job->ranges[donor];
            m_Queue[write++] = m_Queue[from.start + --from.kept];
        }
        range.kept = write - range.start;
        if (write < end)
            break;
    }
    m_Queue.resize_uninitialized(total);
    for (uint32_t i = 0; i < total; ++i)
        m_Queue[i]->dispatchIndex = int32_t(i);

    if (finishCallback)
        finishCallback(userData);
    FreeMemory(job, kMemTempJobAlloc);
}

namespace
{
struct CollectData
{
    std::atomic<uint32_t> counter{0};
    TransformAccess* out;
    uint32_t capacity;
    std::atomic<bool> overflow{false};
};

void CollectBatch(void* userData, uint32_t, const TransformAccess* entries, uint32_t count)
{
    CollectData& data = *static_cast<CollectData*>(userData);
    const uint32_t at = data.counter.fetch_add(count);
    if (at + count > data.capacity)
    {
        data.overflow = true;
        return;
    }
    std::copy(entries, entries + count, data.out + at);
}

void CountBatch(void* userData, uint32_t, const TransformAccess*, uint32_t)
{
    static_cast<std::atomic<uint32_t>*>(userData)->fetch_add(1);
}
} // namespace

void TransformChangeDispatch::GetChangedTransforms(int systemBit, dynamic_array<TransformAccess>& out)
{
    out.clear();
    if (systemBit < 0)
        return;
    const uint32_t mask = 1u << systemBit;
    size_t reserveCount = 0;
    for (TransformHierarchy* h : m_Queue)
        if (h->combinedSystemChanged & mask)
            reserveCount += h->GetCount();
    out.resize_uninitialized(reserveCount);
    CollectData data;
    data.out = out.data();
    data.capacity = uint32_t(reserveCount);
    ProcessChanged(systemBit, CollectBatch, &data, nullptr);
    // The reservation counts every node of each walked tree, so it always suffices; a
    // shortfall would mean bits changed under the pass, and those entries are dropped.
    out.resize_uninitialized(std::min<uint32_t>(data.counter.load(), data.capacity));
}

bool TransformChangeDispatch::HasChangedAndClear(int systemBit)
{
    std::atomic<uint32_t> batches{0};
    ProcessChanged(systemBit, CountBatch, &batches, nullptr);
    return batches.load() != 0;
}

void TransformChangeDispatch::RegisterHasChangedSystem()
{
    if (m_HasChangedSystem >= 0)
        return;
    m_HasChangedSystem = RegisterSystem(InterestAnyChange | InterestRotationOrScale | InterestScale);
    m_HasChangedSystemMask = m_HasChangedSystem >= 0 ? (1u << m_HasChangedSystem) : 0;
}

void TransformChangeDispatch::UnregisterHasChangedSystem()
{
    UnregisterSystem(m_HasChangedSystem);
    m_HasChangedSystemMask = 0;
}

// ---------------------------------------------------------------------------------------------
TransformHierarchyChangeDispatch::TransformHierarchyChangeDispatch() : m_SystemsInUse(0)
{
    for (Entry& e : m_Entries)
        e = Entry{0, nullptr};
}

TransformHierarchyChangeDispatch* TransformHierarchyChangeDispatch::Get()
{
    return gHierarchyDispatch;
}

void TransformHierarchyChangeDispatch::Create()
{
    if (gHierarchyDispatch == nullptr)
        gHierarchyDispatch = new (kMemTransform, 16, __FILE__, __LINE__) TransformHierarchyChangeDispatch();
}

void TransformHierarchyChangeDispatch::Destroy()
{
    if (gHierarchyDispatch == nullptr)
        return;
    gHierarchyDispatch->~TransformHierarchyChangeDispatch();
    FreeMemory(gHierarchyDispatch, kMemTransform);
    gHierarchyDispatch = nullptr;
}

int TransformHierarchyChangeDispatch::RegisterSystem(uint32_t interest, Callback callback)
{
    for (int i = 0; i < kMaxSystems; ++i)
    {
        if (m_Entries[i].interest != 0)
            continue;
        m_Entries[i] = Entry{interest, callback};
        m_SystemsInUse |= 1u << i;
        return i;
    }
    ErrorString("TransformHierarchyChangeDispatch only supports up to 31 systems");
    return -1;
}

void TransformHierarchyChangeDispatch::UnregisterSystem(int& index)
{
    if (index < 0)
        return;
    m_SystemsInUse &= ~(1u << index);
    m_Entries[index] = Entry{0, nullptr};
    index = -1;
}

namespace
{
// Collects entries on the stack up to 124, then in a temporary allocation.
struct EntryBuffer
{
    TransformAccess stack[TransformHierarchyChangeDispatch::kStackEntries];
    TransformAccess* data = stack;
    uint32_t count = 0;
    uint32_t capacity = TransformHierarchyChangeDispatch::kStackEntries;
    void Reset() { count = 0; }
    void Push(const TransformAccess& a)
    {
        if (count == capacity)
        {
            TransformAccess* grown =
                static_cast<TransformAccess*>(QUARN_MALLOC(kMemTempAlloc, sizeof(TransformAccess) * capacity * 2));
            std::copy(data, data + count, grown);
            if (data != stack)
                FreeMemory(data, kMemTempAlloc);
            data = grown;
            capacity *= 2;
        }
        data[count++] = a;
    }
    ~EntryBuffer()
    {
        if (data != stack)
            FreeMemory(data, kMemTempAlloc);
    }
};
} // namespace

void TransformHierarchyChangeDispatch::DispatchSubtree(TransformHierarchy* hierarchy, uint32_t index, uint32_t kinds)
{
    if (m_SystemsInUse == 0 || hierarchy == nullptr)
        return;
    EntryBuffer buffer;
    for (int s = 0; s < kMaxSystems; ++s)
    {
        if ((m_Entries[s].interest & kinds) == 0 || m_Entries[s].callback == nullptr)
            continue;
        buffer.Reset();
        const uint32_t bit = 1u << s;
        int32_t node = int32_t(index);
        for (uint32_t n = hierarchy->deepChildCount[index]; n > 0 && node != -1; --n, node = hierarchy->nextIndices[node])
            if (hierarchy->hierarchySystemInterested[node] & bit)
                buffer.Push(TransformAccess{hierarchy, uint32_t(node)});
        if (buffer.count)
            m_Entries[s].callback(buffer.data, buffer.count);
    }
}

void TransformHierarchyChangeDispatch::DispatchAncestors(TransformHierarchy* hierarchy, uint32_t index, uint32_t kinds)
{
    if (m_SystemsInUse == 0 || hierarchy == nullptr)
        return;
    EntryBuffer buffer;
    for (int s = 0; s < kMaxSystems; ++s)
    {
        if ((m_Entries[s].interest & kinds) == 0 || m_Entries[s].callback == nullptr)
            continue;
        buffer.Reset();
        const uint32_t bit = 1u << s;
        for (int32_t node = int32_t(index); node != -1; node = hierarchy->parentIndices[node])
            if (hierarchy->hierarchySystemInterested[node] & bit)
                buffer.Push(TransformAccess{hierarchy, uint32_t(node)});
        if (buffer.count)
            m_Entries[s].callback(buffer.data, buffer.count);
    }
}
