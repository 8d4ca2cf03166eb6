#include "engine/object/transform/TransformHierarchy.h"
#include <atomic>
#include <cstddef>
#include <cstring>
#include "engine/core/memory/BatchAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/transform/TransformChangeDispatch.h"

namespace
{
template <typename T>
void AddArray(BatchAllocator& batch, size_t fieldOffset, size_t count, size_t alignment = alignof(T))
{
    batch.Add(reinterpret_cast<void*>(fieldOffset), 0, sizeof(T), count, alignment);
}
} // namespace

TransformHierarchy* TransformHierarchy::Create(uint32_t capacity, MemLabelId label)
{
    if (capacity == 0)
        capacity = 1;
    TransformHierarchy* h = nullptr;
    BatchAllocator batch;
    batch.Allocate(h, 1);
    AddArray<TransformTRS>(batch, offsetof(TransformHierarchy, localTransforms), capacity, 16);
    AddArray<int32_t>(batch, offsetof(TransformHierarchy, parentIndices), capacity);
    AddArray<uint32_t>(batch, offsetof(TransformHierarchy, deepChildCount), capacity);
    AddArray<uint32_t>(batch, offsetof(TransformHierarchy, wantsChangedMessage), (capacity + 31) / 32);
    AddArray<Transform*>(batch, offsetof(TransformHierarchy, transforms), capacity);
    AddArray<uint8_t>(batch, offsetof(TransformHierarchy, changeFlags), capacity);
    AddArray<uint32_t>(batch, offsetof(TransformHierarchy, systemChanged), capacity);
    AddArray<uint32_t>(batch, offsetof(TransformHierarchy, systemInterested), capacity);
    AddArray<uint32_t>(batch, offsetof(TransformHierarchy, hierarchySystemInterested), capacity);
    AddArray<uint32_t>(batch, offsetof(TransformHierarchy, transformTypes), capacity);
    AddArray<int32_t>(batch, offsetof(TransformHierarchy, nextIndices), capacity);
    AddArray<int32_t>(batch, offsetof(TransformHierarchy, prevIndices), capacity);
    void* block = batch.Commit(label);
    (void)block;
    // Commit wrote h and every array pointer inside it; the rest of the header is ours.
    h->capacity = capacity;
    h->memoryLabel = label;
    std::memset(h->wantsChangedMessage, 0, sizeof(uint32_t) * ((capacity + 31) / 32));
    std::memset(h->changeFlags, 0, capacity);
    std::memset(h->systemChanged, 0, sizeof(uint32_t) * capacity);
    std::memset(h->systemInterested, 0, sizeof(uint32_t) * capacity);
    std::memset(h->hierarchySystemInterested, 0, sizeof(uint32_t) * capacity);
    std::memset(h->transformTypes, 0, sizeof(uint32_t) * capacity);
    std::memset(h->deepChildCount, 0, sizeof(uint32_t) * capacity);
    for (uint32_t i = 0; i < capacity; ++i)
    {
        h->nextIndices[i] = int32_t(i) + 1;
        h->prevIndices[i] = int32_t(i) - 1;
        h->parentIndices[i] = -1;
        h->transforms[i] = nullptr;
    }
    h->nextIndices[capacity - 1] = -1;
    h->firstFree = 0;
    h->dispatchIndex = -1;
    // A block made at a freed one's address is new to every cache of accesses.
    h->MarkPlacementChanged();
    h->combinedSystemChanged = 0;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    h->positionInterest = dispatch ? dispatch->GetInterestMask(0) : 0;
    h->rotationInterest = dispatch ? dispatch->GetInterestMask(1) : 0;
    h->scaleInterest = dispatch ? dispatch->GetInterestMask(2) : 0;
    return h;
}

namespace
{
// Relaxed: a placement changes on the thread that owns the hierarchy, and a cache that reads the
// count runs on that thread as well; the atomic only keeps loads made elsewhere well defined.
std::atomic<uint64_t> s_TransformPlacementEpoch{1};
std::atomic<uint64_t> s_TransformOrderEpoch{1};
void AdvanceTransformOrderEpoch()
{
    s_TransformOrderEpoch.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

uint64_t GetTransformOrderEpoch()
{
    return s_TransformOrderEpoch.load(std::memory_order_relaxed);
}

uint64_t GetTransformPlacementEpoch()
{
    return s_TransformPlacementEpoch.load(std::memory_order_relaxed);
}

uint64_t AdvanceTransformPlacementEpoch()
{
    return s_TransformPlacementEpoch.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TransformHierarchy::MarkPlacementChanged()
{
    placementStamp = AdvanceTransformPlacementEpoch();
}

void TransformHierarchy::Release(TransformHierarchy* hierarchy)
{
    if (hierarchy == nullptr)
        return;
    // A later block may take this one's address: accesses into it name nothing now.
    AdvanceTransformPlacementEpoch();
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
        dispatch->RemoveFromQueue(hierarchy);
    FreeMemory(hierarchy, hierarchy->memoryLabel);
}

void TransformHierarchy::AddToDeepChildCounts(int32_t index, int32_t delta)
{
    for (int32_t i = index; i != -1; i = parentIndices[i])
        deepChildCount[i] = uint32_t(int32_t(deepChildCount[i]) + delta);
}

void TransformHierarchy::LinkRunAfter(int32_t after, int32_t first, int32_t last)
{
    AdvanceTransformOrderEpoch();
    const int32_t n = nextIndices[after];
    nextIndices[after] = first;
    prevIndices[first] = after;
    nextIndices[last] = n;
    if (n != -1)
        prevIndices[n] = last;
}

void TransformHierarchy::UnlinkRun(int32_t first, int32_t last)
{
    AdvanceTransformOrderEpoch();
    const int32_t p = prevIndices[first];
    const int32_t n = nextIndices[last];
    prevIndices[first] = -1;
    if (p != -1)
        nextIndices[p] = n;
    nextIndices[last] = -1;
    if (n != -1)
        prevIndices[n] = p;
}

int32_t TransformHierarchy::TakeRun(uint32_t k)
{
    if (k == 0)
        return -1;
    int32_t first = firstFree;
    int32_t last = first;
    for (uint32_t i = 1; i < k && last != -1; ++i)
        last = nextIndices[last];
    if (last == -1)
        return -1;
    const int32_t head = nextIndices[last];
    if (head != -1)
        prevIndices[head] = -1;
    nextIndices[last] = -1;
    prevIndices[first] = -1;
    firstFree = head;
    return first;
}

void TransformHierarchy::ReturnRun(int32_t first, int32_t last)
{
    // The nodes' transforms left this block or went: accesses kept into it are taken again.
    MarkPlacementChanged();
    nextIndices[last] = firstFree;
    if (firstFree != -1)
        prevIndices[firstFree] = last;
    prevIndices[first] = -1;
    firstFree = first;
}

int32_t TransformHierarchy::RunLast(int32_t first, uint32_t count) const
{
    int32_t last = first;
    for (uint32_t i = 1; i < count; ++i)
        last = nextIndices[last];
    return last;
}

void TransformHierarchy::SetSystemInterested(uint32_t index, int hierarchySystemIndex, bool on)
{
    if (hierarchySystemIndex < 0)
        return;
    const uint32_t bit = 1u << hierarchySystemIndex;
    if (on)
        hierarchySystemInterested[index] |= bit;
    else
        hierarchySystemInterested[index] &= ~bit;
}

void CopyTransformNode(const TransformHierarchy& from, uint32_t src, TransformHierarchy& to, uint32_t dst)
{
    to.localTransforms[dst] = from.localTransforms[src];
    to.transformTypes[dst] = from.transformTypes[src];
    to.deepChildCount[dst] = from.deepChildCount[src];
    to.transforms[dst] = from.transforms[src];
    to.SetWantsChangedMessage(dst, from.WantsChangedMessage(src));
    to.changeFlags[dst] = 0;
    to.systemChanged[dst] = from.systemChanged[src];
    to.systemInterested[dst] = from.systemInterested[src];
    to.hierarchySystemInterested[dst] = from.hierarchySystemInterested[src];
    to.combinedSystemChanged |= to.systemChanged[dst];
}

void CopyTransformNodeFresh(const TransformHierarchy& from, uint32_t src, TransformHierarchy& to, uint32_t dst,
                            uint32_t freshMask)
{
    to.localTransforms[dst] = from.localTransforms[src];
    to.transformTypes[dst] = from.transformTypes[src];
    to.deepChildCount[dst] = from.deepChildCount[src];
    to.transforms[dst] = from.transforms[src];
    to.SetWantsChangedMessage(dst, from.WantsChangedMessage(src));
    to.changeFlags[dst] = 0;
    to.systemChanged[dst] = freshMask;
    to.systemInterested[dst] = freshMask;
    to.hierarchySystemInterested[dst] = 0;
    to.combinedSystemChanged |= freshMask;
}
