#pragma once
// The sorting-group data the cameras copy into their shared per-frame block: per group its
// centre, extents and sort key, indexed by sorting-group id. The sorting group module fills
// the hook; null means no groups (every node sorts by its own key and bounds).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"

struct SortingGroupRecord
{
    Vector3f centre;
    Vector3f extents;
    uint32_t key;
};

struct SortingGroupDataHooks
{
    // Copies the records into the caller's array (resized to their count).
    void (*getRecords)(dynamic_array<SortingGroupRecord>& out) = nullptr;
};
SortingGroupDataHooks& GetSortingGroupDataHooks();
