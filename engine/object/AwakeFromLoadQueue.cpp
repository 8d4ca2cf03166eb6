#include "engine/object/AwakeFromLoadQueue.h"
#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"

namespace
{
AwakeFromLoadQueueOrderHooks gOrderHooks;

bool Exactly(const Type* type, const Type& record)
{
    return type == &record;
}
bool Derived(const Type* type, const Type& record)
{
    return record.IsRegistered() && type->IsRegistered() && type->IsDerivedFrom(&record);
}

Object* LookUpAgain(const AwakeFromLoadQueue::Item& item)
{
    // A persistent object destroyed meanwhile is loaded again; a run-time one is gone.
    return PPtrDereference(item.instanceID);
}

// LookUpAgain of items[i], asking on the way for the map's bucket of an item a little ahead
// and for the object of one further ahead (the queued pointer: a prefetch of a freed one is
// harmless, and the lookup still decides).
Object* LookUpAgainLookingAhead(const AwakeFromLoadQueue::Item* items, size_t i, size_t n)
{
    const size_t kBucketAhead = 4;
    if (i + 2 * kBucketAhead < n)
        __builtin_prefetch(items[i + 2 * kBucketAhead].object);
    const int32_t id = items[i].instanceID;
    if (id == 0)
        return nullptr;
    const int32_t aheadID = i + kBucketAhead < n ? items[i + kBucketAhead].instanceID : 0;
    Object* object = FindObjectInInstanceIDMapPrefetching(id, aheadID);
    return object != nullptr ? object : LoadPersistentObject(id);
}

// How far ahead the batch loops touch the next objects: their memory is cold after a load.
const size_t kPrefetchDistance = 16;

inline void PrefetchObject(const AwakeFromLoadQueue::Item* items, size_t i, size_t n)
{
    if (i + kPrefetchDistance < n)
        __builtin_prefetch(items[i + kPrefetchDistance].object);
}

// The range of a run of instance ids, as slots of a table indexed by id: ids are even, so
// the keys are halved when every id is.
struct IDSpan
{
    int32_t lo;
    unsigned shift;
    uint64_t slots;
    // Few enough slots for `n` ids that indexing beats comparing.
    bool Dense(size_t n) const { return slots <= uint64_t(n) * 4 + 256; }
};

IDSpan SpanOf(const AwakeFromLoadQueue::Item* data, size_t n)
{
    int32_t lo = data[0].instanceID;
    int32_t hi = lo;
    uint32_t lowBits = 0;
    for (size_t i = 0; i < n; ++i)
    {
        lo = std::min(lo, data[i].instanceID);
        hi = std::max(hi, data[i].instanceID);
        lowBits |= uint32_t(data[i].instanceID);
    }
    const unsigned shift = (lowBits & 1u) == 0 ? 1u : 0u;
    return IDSpan{lo, shift, (uint64_t(int64_t(hi) - int64_t(lo)) >> shift) + 1};
}

// Inserts per hold of the map's guard, so lookups from other threads wait only briefly.
const size_t kRegistrationRun = 1024;

// Reads what registration needs while the object is at hand.
inline AwakeFromLoadQueue::Item MakeItem(Object& object, const Type* type)
{
    AwakeFromLoadQueue::Item item(&object, object.GetInstanceID(), type);
    item.typeIndexSet = type != nullptr && object.GetRuntimeTypeIndex() == (type->runtimeTypeIndex & 0x7FFu);
    return item;
}
} // namespace

AwakeFromLoadQueue::Item AwakeFromLoadQueue::ItemFor(Object& object)
{
    return MakeItem(object, object.GetTypeRecord());
}

AwakeFromLoadQueue::AwakeFromLoadQueue(MemLabelId label)
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        bucket.set_memory_label(label);
}

int AwakeFromLoadQueue::BucketOf(const Type* type)
{
    if (type == nullptr)
        return 7;
    // The execution-order table's categories come with the scripting bridge; until then every
    // class keeps its default category (16), which never matches.
    if (Derived(type, TypeStorage::Transform))
        return kTransformBucket;
    if (Exactly(type, TypeStorage::ManagedBehaviour))
        return kScriptBucket;
    if (Exactly(type, TypeStorage::GameObject))
        return kGameObjectBucket;
    if (Exactly(type, TypeStorage::TerrainData))
        return 6;
    if (Exactly(type, TypeStorage::Animator))
        return 13;
    if (Exactly(type, TypeStorage::Rigidbody) || Exactly(type, TypeStorage::Rigidbody2D))
        return 9;
    if (Exactly(type, TypeStorage::CompositeCollider2D))
        return 10;
    if (Derived(type, TypeStorage::Collider2D))
        return 11;
    if (Exactly(type, TypeStorage::Canvas))
        return 8;
    if (Exactly(type, TypeStorage::SortingGroup))
        return 14;
    if (Derived(type, TypeStorage::Component))
        return 12;
    if (Derived(type, TypeStorage::GameManager))
        return kManagerBucket;
    if (Exactly(type, TypeStorage::Material))
        return 5;
    if (Exactly(type, TypeStorage::Shader))
        return 4;
    if (Derived(type, TypeStorage::Texture))
        return 3;
    return 7;
}

void AwakeFromLoadQueue::Reserve(size_t count)
{
    for (int b = 1; b < kBucketCount; ++b)
        m_Buckets[b].reserve(count);
}

void SetAwakeFromLoadQueueOrderHooks(const AwakeFromLoadQueueOrderHooks& hooks)
{
    gOrderHooks = hooks;
}

int AwakeFromLoadQueue::CachedBucketOf(const Type* type)
{
    // The table's category can change at run time, so it is asked before the cache.
    if (gOrderHooks.getQueueCategory != nullptr && type != nullptr)
    {
        const int category = gOrderHooks.getQueueCategory(type);
        if (category >= 0 && category < kBucketCount)
            return category;
    }
    // The rules depend on the class alone: remember each registered class's bucket.
    static std::atomic<int8_t> cache[kMaxRuntimeTypeCount];
    const uint32_t index = type != nullptr ? type->GetRuntimeTypeIndex() : kMaxRuntimeTypeCount;
    if (index >= kMaxRuntimeTypeCount)
        return BucketOf(type);
    int8_t known = cache[index].load(std::memory_order_relaxed);
    if (known == 0)
    {
        known = int8_t(BucketOf(type) + 1);
        cache[index].store(known, std::memory_order_relaxed);
    }
    return known - 1;
}

void AwakeFromLoadQueue::Add(Object& object)
{
    Add(MakeItem(object, object.GetTypeRecord()));
}

void AwakeFromLoadQueue::Add(const Item& item)
{
    m_Buckets[CachedBucketOf(item.type)].push_back(item);
    m_AllRegistered = false;
}

void AwakeFromLoadQueue::AddInInstanceIDOrder(dynamic_array<Item>& items)
{
    const size_t n = items.size();
    if (n == 0)
        return;
    m_AllRegistered = false;
    auto addAll = [this](size_t count, auto itemAt) {
        // The last class seen decides the next object's bucket without the cache when it
        // repeats, as it does across a file of one kind of asset.
        const Type* lastType = nullptr;
        dynamic_array<Item>* bucket = nullptr;
        for (size_t i = 0; i < count; ++i)
        {
            Item item = itemAt(i);
            if (item.type == nullptr)
            {
                // Only these objects are visited: fetch them some items ahead.
                if (i + kPrefetchDistance < count)
                {
                    const Item ahead = itemAt(i + kPrefetchDistance);
                    if (ahead.type == nullptr)
                        __builtin_prefetch(ahead.object);
                }
                item = MakeItem(*item.object, item.object->GetTypeRecord());
            }
            if (item.type != lastType || bucket == nullptr)
            {
                lastType = item.type;
                bucket = &m_Buckets[CachedBucketOf(item.type)];
            }
            bucket->push_back(item);
        }
    };
    auto addSorted = [&]() {
        SortByInstanceID(items);
        const Item* sorted = items.data();
        addAll(n, [sorted](size_t i) { return sorted[i]; });
        items.clear_dealloc();
    };

    const Item* data = items.data();
    // Already in order (the records of a file's load come in the order of its ids).
    size_t ordered = 1;
    bool typed = data[0].type != nullptr;
    while (ordered < n && data[ordered - 1].instanceID < data[ordered].instanceID)
    {
        typed |= data[ordered].type != nullptr;
        ++ordered;
    }
    if (ordered == n)
    {
        addAll(n, [data](size_t i) { return data[i]; });
        items.clear_dealloc();
        return;
    }
    // Distinct ids that lie close together (the ids of one file) are placed into a table
    // indexed by id, which its scan then gives in order. It holds objects alone: items that
    // carry their class are sorted instead, to keep it.
    for (size_t i = ordered; i < n && !typed; ++i)
        typed = data[i].type != nullptr;
    const IDSpan span = SpanOf(data, n);
    const int32_t lo = span.lo;
    const unsigned shift = span.shift;
    const uint64_t slots = span.slots;
    if (typed || !span.Dense(n))
    {
        addSorted();
        return;
    }
    dynamic_array<Object*> byID(kMemTempAlloc);
    byID.resize_initialized(size_t(slots), nullptr, true);
    Object** table = byID.data();
    bool collided = false;
    for (size_t i = 0; i < n; ++i)
    {
        Object*& slot = table[size_t(uint32_t(int64_t(data[i].instanceID) - int64_t(lo)) >> shift)];
        collided |= slot != nullptr;
        slot = data[i].object;
    }
    if (collided)
    {
        // Not distinct after all: compare instead.
        byID.clear_dealloc();
        addSorted();
        return;
    }
    items.clear_dealloc();
    if (slots != n)
    {
        size_t used = 0;
        for (size_t k = 0; k < size_t(slots); ++k)
            if (table[k] != nullptr)
                table[used++] = table[k];
        byID.resize_uninitialized(used);
    }
    addAll(byID.size(), [table](size_t i) { return Item(table[i], 0, nullptr); });
}

void AwakeFromLoadQueue::SortByInstanceID(dynamic_array<Item>& items)
{
    const size_t n = items.size();
    if (n < 2)
        return;
    const Item* data = items.data();
    size_t firstOutOfOrder = 1;
    while (firstOutOfOrder < n && data[firstOutOfOrder - 1].instanceID <= data[firstOutOfOrder].instanceID)
        ++firstOutOfOrder;
    if (firstOutOfOrder == n)
        return;
    const IDSpan span = SpanOf(data, n);
    const int32_t lo = span.lo;
    const unsigned shift = span.shift;
    const uint64_t slots = span.slots;
    if (!span.Dense(n))
    {
        std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.instanceID < y.instanceID; });
        return;
    }
    auto key = [lo, shift](int32_t id) { return size_t(uint32_t(int64_t(id) - int64_t(lo)) >> shift); };
    // Counting placement: start[k] becomes the first position of key k.
    dynamic_array<uint32_t> start(kMemTempAlloc);
    start.resize_initialized(size_t(slots) + 1, 0u, true);
    for (size_t i = 0; i < n; ++i)
        ++start[key(data[i].instanceID) + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    dynamic_array<Item> placed(items.get_memory_label());
    placed.resize_uninitialized(n, true);
    Item* out = placed.data();
    for (size_t i = 0; i < n; ++i)
        out[start[key(data[i].instanceID)]++] = data[i];
    items.swap(placed);
}

bool AwakeFromLoadQueue::IsEmpty() const
{
    return Size() == 0;
}

size_t AwakeFromLoadQueue::Size() const
{
    size_t n = 0;
    for (const dynamic_array<Item>& bucket : m_Buckets)
        n += bucket.size();
    return n;
}

void AwakeFromLoadQueue::Clear()
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        bucket.clear();
    m_AllRegistered = false;
}

void AwakeFromLoadQueue::RegisterObjectsInInstanceIDMap()
{
    ObjectCreationLockScope lock;
    InstanceIDToObjectMap* map = GetInstanceIDToObjectMap();
    // Removals made from here on make waking look the objects up again.
    const uint64_t eraseCount = GetInstanceIDMapEraseCount();
    bool allRegistered = map != nullptr;
    if (map != nullptr)
    {
        // One sizing for the whole batch instead of rehashing as the map fills.
        InstanceIDMapAccessScope access;
        map->resize(map->size() + Size());
    }
    for (dynamic_array<Item>& bucket : m_Buckets)
    {
        const size_t n = bucket.size();
        const Item* items = bucket.data();
        for (size_t i = 0; i < n; ++i)
            if (!items[i].typeIndexSet)
            {
                if (items[i].type != nullptr)
                    Object::UpdateTypeIndex(items[i].object, items[i].type);
                else
                    Object::UpdateTypeIndex(items[i].object);
            }
        if (map == nullptr)
            continue;
        // Objects go in under the ids they had when queued.
        for (size_t first = 0; first < n; first += kRegistrationRun)
        {
            const size_t last = std::min(n, first + kRegistrationRun);
            InstanceIDMapAccessScope access;
            const bool watched = RegistrationWatchOpenNoGuard();
            for (size_t i = first; i < last; ++i)
            {
                if (i + kPrefetchDistance < last)
                    map->PrefetchBucket(items[i + kPrefetchDistance].instanceID);
                const size_t held = watched ? map->size() : 0;
                allRegistered &= map->InsertOrGet(items[i].instanceID, items[i].object) == items[i].object;
                if (watched && map->size() != held)
                    NoteRegistrationNoGuard(items[i].instanceID);
            }
        }
    }
    m_AllRegistered = allRegistered;
    m_EraseCountAtRegistration = eraseCount;
}

namespace
{
// A 64-bit mix of an instance id: sums of these over two sets of distinct ids agree by chance
// about once in 2^64.
uint64_t MixInstanceID(int32_t id)
{
    uint64_t x = uint64_t(uint32_t(id)) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
} // namespace

void AwakeFromLoadQueue::RepairComponentLinks()
{
    ComponentLinkRepairLogScope logScope;
    // Classes are read as the object model reads them (the runtime type index against a class's
    // range). A program whose game-object record makes a class of its own (a test's stand-in)
    // has no game object lists to repair.
    if (!GameObjectRecordMakesGameObjects())
        return;
    // Game objects first: a component one of them adopts then names it. What they keep (each
    // component names the game object keeping it, so none is kept twice) is tallied while at
    // hand; when it is exactly the queued components, each of those is listed by the game
    // object it names and the pass over the components (a visit to each, its game object and
    // that one's list) is not needed.
    // The game objects of a scene lie all over memory: each one, its list and the components
    // listed are requested some game objects ahead (GameObject has no subclasses).
    // Only what the wake reaches is repaired: a queued object that another one registered under
    // its id ahead of it (when not all were registered) is never woken, and the registered one
    // was repaired by its own load.
    const bool allRegistered = m_AllRegistered && GetInstanceIDMapEraseCount() == m_EraseCountAtRegistration;
    auto registered = [allRegistered](const Item& item) {
        return allRegistered || FindObjectInInstanceIDMap(item.instanceID) == item.object;
    };
    auto gameObjectAt = [&registered](const Item& item) -> GameObject* {
        return item.object->Is<GameObject>() && registered(item) ? static_cast<GameObject*>(item.object) : nullptr;
    };
    const Item* gos = m_Buckets[kGameObjectBucket].data();
    const size_t goCount = m_Buckets[kGameObjectBucket].size();
    uint64_t keptCount = 0, keptSum = 0;
    for (size_t i = 0; i < goCount; ++i)
    {
        if (i + kPrefetchDistance < goCount)
            __builtin_prefetch(gos[i + kPrefetchDistance].object);
        if (i + kPrefetchDistance / 2 < goCount)
            if (GameObject* ahead = gameObjectAt(gos[i + kPrefetchDistance / 2]))
                __builtin_prefetch(ahead->GetComponentContainer().data());
        if (i + kPrefetchDistance / 4 < goCount)
            if (GameObject* ahead = gameObjectAt(gos[i + kPrefetchDistance / 4]))
                for (const ComponentPair& pair : ahead->GetComponentContainer())
                    if (pair.component != nullptr)
                        __builtin_prefetch(pair.component);
        GameObject* go = gameObjectAt(gos[i]);
        if (go == nullptr)
            continue;
        RepairLoadedGameObjectComponents(*go);
        // Entries naming no object are kept and name no queued component.
        for (const ComponentPair& pair : go->GetComponentContainer())
            if (pair.component != nullptr)
            {
                ++keptCount;
                keptSum += MixInstanceID(pair.component->GetInstanceID());
            }
    }
    const Type* componentType = TypeOf<Component>();
    auto isComponent = [componentType, &registered](const Item& item) {
        return (item.type != nullptr ? item.type->IsDerivedFrom(componentType)
                                     : item.object->IsDerivedFrom(componentType)) &&
               registered(item);
    };
    uint64_t queuedCount = 0, queuedSum = 0;
    for (int b = kGameObjectBucket + 1; b < kBucketCount; ++b)
        for (const Item& item : m_Buckets[b])
            if (isComponent(item))
            {
                ++queuedCount;
                queuedSum += MixInstanceID(item.instanceID);
            }
    if (queuedCount == keptCount && queuedSum == keptSum && !ComponentLinkRepairsWaitForComponents())
        return;
    // Whether a component's game object lists it, from one gathering of each named game object's
    // list, not a walk of that list for each component (a hostile list of many thousands named by
    // as many components would cost their square).
    struct PairHash
    {
        size_t operator()(const std::pair<const void*, const void*>& p) const
        {
            return size_t(MixInstanceID(int32_t(reinterpret_cast<uintptr_t>(p.first) >> 3)) ^
                          (uint64_t(reinterpret_cast<uintptr_t>(p.second)) * 0x9E3779B97F4A7C15ull));
        }
    };
    std::unordered_set<const GameObject*> gathered;
    std::unordered_set<std::pair<const void*, const void*>, PairHash> listed;
    for (int b = kGameObjectBucket + 1; b < kBucketCount; ++b)
        for (const Item& item : m_Buckets[b])
            if (isComponent(item))
            {
                Component& c = *static_cast<Component*>(item.object);
                GameObject* go = c.GetGameObjectPtr();
                const bool isGameObject = go != nullptr && reinterpret_cast<Object*>(go)->Is<GameObject>();
                if (isGameObject && gathered.insert(go).second)
                    for (const ComponentPair& pair : go->GetComponentContainer())
                        if (pair.component != nullptr)
                            listed.insert({go, pair.component});
                RepairLoadedComponentOwner(c, isGameObject && listed.count({go, &c}) != 0);
            }
}

void AwakeFromLoadQueue::RepairComponentLinksOf(Object& object)
{
    if (!GameObjectRecordMakesGameObjects())
        return;
    if (object.Is<GameObject>())
        RepairLoadedGameObjectComponents(static_cast<GameObject&>(object));
    else if (object.Is<Component>())
        RepairLoadedComponentOwner(static_cast<Component&>(object));
}

void AwakeFromLoadQueue::AwakeFromLoadAll(int mode)
{
    for (int b = 0; b < kBucketCount; ++b)
    {
        dynamic_array<Item>& bucket = m_Buckets[b];
        SortByInstanceID(bucket);
        uint32_t saved = 0;
        if (b == kGameObjectBucket)
            saved = SetObjectRestrictionFlags(4);
        const Item* items = bucket.data();
        const size_t n = bucket.size();
        for (size_t i = 0; i < n; ++i)
        {
            PrefetchObject(items, i, n);
            // Nothing left the map since the queue registered its objects: the lookup would
            // give the queued object itself.
            Object* o = m_AllRegistered && GetInstanceIDMapEraseCount() == m_EraseCountAtRegistration
                            ? items[i].object
                            : LookUpAgain(items[i]);
            if (o != nullptr)
                AwakeFromLoadSingle(*o, mode);
        }
        if (b == kGameObjectBucket)
            SetObjectRestrictionFlags(saved);
    }
}

void AwakeFromLoadQueue::PersistentManagerAwakeFromLoad(int mode, bool checkConsistency)
{
    if (checkConsistency)
        for (int b : {kGameObjectBucket, kTransformBucket})
            for (const Item& item : m_Buckets[b])
                if (Object* o = LookUpAgain(item))
                    o->CheckConsistency();
    // Ascending execution order (from the scripting bridge; 0 without it); with equal orders the
    // larger instance id (the earlier-created run-time object) goes first. Each script's order is
    // asked once, before the sort: the hook finds the object by its id, and asked in every
    // comparison it made about 2 N log N look-ups for N scripts.
    dynamic_array<Item>& scripts = m_Buckets[kScriptBucket];
    if (scripts.size() > 1)
    {
        struct Ordered
        {
            int order;
            Item item;
        };
        auto before = [](const Ordered& x, const Ordered& y) {
            return x.order != y.order ? x.order < y.order : x.item.instanceID > y.item.instanceID;
        };
        auto orderOf = [](const Item& item) {
            return gOrderHooks.getInstanceExecutionOrder != nullptr
                       ? gOrderHooks.getInstanceExecutionOrder(item.instanceID)
                       : 0;
        };
        // The few scripts of one activated object (a cell's view and layout element, say) are
        // put in order in place: a stable insertion sort gives the stable sort's order, without
        // the two allocations.
        const size_t kFew = 16;
        if (scripts.size() <= kFew)
        {
            Ordered few[kFew];
            const size_t n = scripts.size();
            for (size_t i = 0; i < n; ++i)
            {
                const Ordered next{orderOf(scripts[i]), scripts[i]};
                size_t at = i;
                for (; at > 0 && before(next, few[at - 1]); --at)
                    few[at] = few[at - 1];
                few[at] = next;
            }
            for (size_t i = 0; i < n; ++i)
                scripts[i] = few[i].item;
        }
        else
        {
            dynamic_array<Ordered> ordered(kMemTempAlloc);
            ordered.reserve(scripts.size());
            for (const Item& item : scripts)
                ordered.push_back(Ordered{orderOf(item), item});
            std::stable_sort(ordered.begin(), ordered.end(), before);
            for (size_t i = 0; i < scripts.size(); ++i)
                scripts[i] = ordered[i].item;
        }
    }
    for (int b = 0; b < kBucketCount; ++b)
    {
        if (checkConsistency && b != kGameObjectBucket && b != kTransformBucket)
            for (const Item& item : m_Buckets[b])
                if (Object* o = LookUpAgain(item))
                    o->CheckConsistency();
        // A hierarchy's objects are cold by the pass over their bucket: the objects and map
        // buckets of items a little ahead are requested with each lookup.
        const Item* items = m_Buckets[b].data();
        const size_t n = m_Buckets[b].size();
        for (size_t i = 0; i < n; ++i)
            if (Object* o = LookUpAgainLookingAhead(items, i, n))
                AwakeFromLoadSingle(*o, mode);
    }
}

void AwakeFromLoadQueue::AwakeFromLoadSingle(Object& object, int mode)
{
    object.PostLoad(mode);
}
