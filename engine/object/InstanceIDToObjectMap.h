#pragma once
// The global map instance id -> live object: an open-addressing table with the Jenkins
// integer hash, empty key -1 and deleted key -2. Inserting a present id keeps the existing
// entry; erasing an absent id does nothing. The map takes no lock: callers hold the object
// lock (Object.h).
#include <sparsehash/dense_hash_map>
#include "engine/object/LabelAllocator.h"
#include "engine/object/ObjectHashes.h"

class Object;

class InstanceIDToObjectMap
    : public google::dense_hash_map<int32_t, Object*, IntegerJenkinsHash, std::equal_to<int32_t>,
                                    LabelAllocator<std::pair<const int32_t, Object*>, kMemSTL>>
{
public:
    typedef google::dense_hash_map<int32_t, Object*, IntegerJenkinsHash, std::equal_to<int32_t>,
                                   LabelAllocator<std::pair<const int32_t, Object*>, kMemSTL>>
        Base;
    static constexpr int32_t kEmptyKey = -1;
    static constexpr int32_t kDeletedKey = -2;

    // expectedElements sizes the bucket array: 65535 elements give the 131072 buckets the
    // engine starts with.
    explicit InstanceIDToObjectMap(size_t expectedElements = 0) : Base(expectedElements)
    {
        set_empty_key(kEmptyKey);
        set_deleted_key(kDeletedKey);
    }

    // Inserts unless the id is present; answers whether it inserted.
    // The two marker keys are never valid ids (ids are even and below -10 or above 0
    // apart from -2, which the counter never reaches); they are refused, not stored.
    static bool IsMarkerKey(int32_t id) { return id == kEmptyKey || id == kDeletedKey; }
    bool Insert(int32_t instanceID, Object* object)
    {
        return !IsMarkerKey(instanceID) && insert(value_type(instanceID, object)).second;
    }
    // Inserts unless the id is present; answers the object the map holds for the id
    // afterwards (null for the marker keys).
    Object* InsertOrGet(int32_t instanceID, Object* object)
    {
        if (IsMarkerKey(instanceID))
            return nullptr;
        return insert(value_type(instanceID, object)).first->second;
    }
    // Asks the processor for the bucket where the search for an id starts, so that a batch
    // of inserts can request it some ids ahead. Reads nothing itself.
    __attribute__((always_inline)) void PrefetchBucket(int32_t instanceID) const
    {
        const value_type* table = end().pos - bucket_count();
        __builtin_prefetch(table + (IntegerJenkinsHash()(instanceID) & (bucket_count() - 1)));
    }
    void Erase(int32_t instanceID)
    {
        if (!IsMarkerKey(instanceID))
            erase(instanceID);
    }
    Object* Find(int32_t instanceID) const
    {
        if (IsMarkerKey(instanceID))
            return nullptr;
        const_iterator it = find(instanceID);
        return it != end() ? it->second : nullptr;
    }
};

const size_t kInstanceIDMapInitialElements = 65535;

// The process map; null before the object model's run-time initialisation.
InstanceIDToObjectMap* GetInstanceIDToObjectMap();

// For writers that insert into the map themselves, under the access guard below: whether a
// registration watch (Object.h) is open, and the note of an id the map newly took in.
bool RegistrationWatchOpenNoGuard();
void NoteRegistrationNoGuard(int32_t instanceID);

// Holds the short guard that every access to the map's table takes (lookups from other
// threads included), so that no lookup meets a rehash. Writers also hold the object lock.
// Leaf use only: nothing that may look the map up runs while it is held.
class InstanceIDMapAccessScope
{
public:
    InstanceIDMapAccessScope();
    ~InstanceIDMapAccessScope();
    InstanceIDMapAccessScope(const InstanceIDMapAccessScope&) = delete;
    InstanceIDMapAccessScope& operator=(const InstanceIDMapAccessScope&) = delete;
};
