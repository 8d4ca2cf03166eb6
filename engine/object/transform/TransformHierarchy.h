#pragma once
// One block per tree of transforms: the root at node 0 and every node's local values and
// bookkeeping in parallel arrays, walked as depth-first runs over nextIndices.
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryLabels.h"

class Transform;

struct alignas(16) TransformTRS
{
    Vector3f position;
    float pad0;
    Quaternionf rotation;
    Vector3f scale;
    float pad1;
};

struct TransformHierarchy
{
    uint32_t capacity;
    int32_t firstFree;
    TransformTRS* localTransforms;
    int32_t* parentIndices;
    uint32_t* deepChildCount;
    uint32_t* wantsChangedMessage;
    Transform** transforms;
    uint8_t* changeFlags;
    int32_t dispatchIndex;
    uint32_t combinedSystemChanged;
    uint32_t positionInterest;
    uint32_t rotationInterest;
    uint32_t scaleInterest;
    uint32_t* systemChanged;
    uint32_t* systemInterested;
    uint32_t* hierarchySystemInterested;
    uint32_t* transformTypes;
    int32_t* nextIndices;
    int32_t* prevIndices;
    MemLabelId memoryLabel;
    // The placement count (GetTransformPlacementEpoch) when a node of this block last changed
    // place, was freed or was filled, or when the block was made: a cache of accesses into one
    // block stays good while this is not past the count it was taken at, whatever moves elsewhere.
    uint64_t placementStamp;
    void MarkPlacementChanged();

    static TransformHierarchy* Create(uint32_t capacity, MemLabelId label);
    // Leaves the dispatch queue first; null is ignored.
    static void Release(TransformHierarchy* hierarchy);

    bool WantsChangedMessage(uint32_t index) const { return (wantsChangedMessage[index >> 5] >> (index & 31)) & 1u; }
    void SetWantsChangedMessage(uint32_t index, bool on)
    {
        const uint32_t bit = 1u << (index & 31);
        if (on)
            wantsChangedMessage[index >> 5] |= bit;
        else
            wantsChangedMessage[index >> 5] &= ~bit;
    }

    void AddToDeepChildCounts(int32_t index, int32_t delta);
    void LinkRunAfter(int32_t after, int32_t first, int32_t last);
    // Unlinks first..last from the depth-first list (deep counts untouched).
    void UnlinkRun(int32_t first, int32_t last);
    // Takes the first k slots of the free list; answers the run's first slot (they are
    // chained in list order) or -1 when fewer than k are free.
    int32_t TakeRun(uint32_t k);
    void ReturnRun(int32_t first, int32_t last);
    // Last node of the run of `count` nodes that starts at `first`.
    int32_t RunLast(int32_t first, uint32_t count) const;
    uint32_t GetCount() const { return deepChildCount[0]; }

    void SetSystemInterested(uint32_t index, int hierarchySystemIndex, bool on);

    // After cloning copied the run of `count` nodes at `sourceFirst` of `source` node by node
    // into the run at `first` (its transforms already set to the copies): points each copy at
    // its node, sets its parent from the parent index and rebuilds its children list from the
    // source tree's children mapped to the copies.
    void RelinkTransforms(int32_t first, uint32_t count, const TransformHierarchy& source, int32_t sourceFirst);
};

// {hierarchy, node index}: how every system addresses a transform.
struct TransformAccess
{
    TransformHierarchy* hierarchy;
    uint32_t index;
};

// Advanced whenever a transform is given another {hierarchy, node index} or loses its own, and
// when a hierarchy's block is freed: an access kept from an earlier frame still names the
// transform it was taken from while the count is unchanged (a cache of accesses checks it).
uint64_t GetTransformPlacementEpoch();
// Answers the count after the advance.
uint64_t AdvanceTransformPlacementEpoch();
// Advanced whenever a run of nodes is linked into or unlinked from a depth-first list (a move,
// a sibling reorder, an attach, a detach): a walk over nextIndices that hands control to
// receivers between its steps compares it (with the placement count) to know its list still holds.
uint64_t GetTransformOrderEpoch();

// Copies node `src` of `from` into slot `dst` of `to` (move mode), or resets the change
// masks to `freshMask` (fresh mode, for clones).
void CopyTransformNode(const TransformHierarchy& from, uint32_t src, TransformHierarchy& to, uint32_t dst);
void CopyTransformNodeFresh(const TransformHierarchy& from, uint32_t src, TransformHierarchy& to, uint32_t dst,
                            uint32_t freshMask);
