#pragma once
// Objects that arrive together (a loaded file, an instantiated hierarchy, the components of a
// game object being activated) are made findable, then woken with PostLoad in sixteen buckets
// by class: managers first, game objects before transforms, script behaviours last.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Object;
class Type;

// The scripting bridge's execution-order table: a type's queue category (16: not set) and an
// instance's execution order. Null until the bridge installs them (every category unset, every
// order 0).
struct AwakeFromLoadQueueOrderHooks
{
    int (*getQueueCategory)(const Type* type) = nullptr;
    int (*getInstanceExecutionOrder)(int32_t instanceID) = nullptr;
};
void SetAwakeFromLoadQueueOrderHooks(const AwakeFromLoadQueueOrderHooks& hooks);

class AwakeFromLoadQueue
{
public:
    enum
    {
        kBucketCount = 16,
        kManagerBucket = 0,
        kGameObjectBucket = 1,
        kTransformBucket = 2,
        kScriptBucket = 15,
    };
    struct Item
    {
        Item() = default;
        Item(Object* o, int32_t id, const Type* t) : object(o), instanceID(id), typeIndexSet(false), type(t) {}

        Object* object;
        int32_t instanceID;
        // Whether the object's runtime type index already was `type`'s when it was added
        // (registration then leaves the object untouched).
        bool typeIndexSet;
        const Type* type;
    };

    explicit AwakeFromLoadQueue(MemLabelId label = kMemTempAlloc);

    // Room for `count` items in buckets 1 to 15.
    void Reserve(size_t count);
    void Add(Object& object);
    // The same with an item made by ItemFor earlier: the object is not visited.
    void Add(const Item& item);
    // What the queue needs of an object (its id, class, and whether its type index already is
    // the class's), read while the object is at hand.
    static Item ItemFor(Object& object);
    // Adds the objects of `items` (whose ids are distinct, as the keys of a table are) in
    // ascending instance-id order, so that every bucket ends up sorted; `items` is used up.
    // Items with a type are taken as they are (made by ItemFor earlier, so that the objects
    // need not be visited); for the others it is read from the object.
    void AddInInstanceIDOrder(dynamic_array<Item>& items);
    bool IsEmpty() const;
    size_t Size() const;
    void Clear();
    const dynamic_array<Item>& GetBucket(int bucket) const { return m_Buckets[bucket]; }

    // The bucket of a class (first matching rule wins).
    static int BucketOf(const Type* type);

    // Puts items in ascending instance-id order (equal ids in no particular order). Items
    // that already are in order cost one pass; ids close together (the ids of one file) are
    // placed by counting instead of compared.
    static void SortByInstanceID(dynamic_array<Item>& items);

    // Under the object lock: every queued object enters the instance-id map.
    void RegisterObjectsInInstanceIDMap();
    // Loads from disk, once the objects are registered and before anything wakes (a scene's
    // load events included): the game objects' lists and the components' links to them made to
    // agree (RepairLoadedGameObjectComponents on each game object, then RepairLoadedComponentOwner
    // on each component unless what the game objects kept is exactly the queued components).
    void RepairComponentLinks();
    // The same for one object loaded and woken alone.
    static void RepairComponentLinksOf(Object& object);
    // After loading: bucket by bucket, sorted by instance id; objects looked up again by id
    // (destroyed ones skipped, persistent ones reloaded); bucket 1 with restriction bit 4.
    void AwakeFromLoadAll(int mode);
    // Activation and instantiation: buckets keep their insertion order except the scripts',
    // which go in execution order; with `checkConsistency` every object's CheckConsistency
    // runs first (game objects and transforms before anything wakes).
    void PersistentManagerAwakeFromLoad(int mode, bool checkConsistency);
    static void AwakeFromLoadSingle(Object& object, int mode);

private:
    static int CachedBucketOf(const Type* type);

    dynamic_array<Item> m_Buckets[kBucketCount];
    // Set by RegisterObjectsInInstanceIDMap when the map gave every queued object for its id
    // (cleared when more are added): while the map's erase count still equals the one taken
    // then, looking an item up again would give the item's own object, so waking skips it.
    bool m_AllRegistered = false;
    uint64_t m_EraseCountAtRegistration = 0;
};
