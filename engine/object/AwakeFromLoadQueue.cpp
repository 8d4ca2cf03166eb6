#include "engine/object/AwakeFromLoadQueue.h"
#include <algorithm>
#include <atomic>
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"

namespace
{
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
} // namespace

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

void AwakeFromLoadQueue::Add(Object& object)
{
    const Type* type = object.GetTypeRecord();
    // The rules depend on the class alone: remember each registered class's bucket.
    static std::atomic<int8_t> cache[kMaxRuntimeTypeCount];
    int bucket;
    uint32_t index = type != nullptr ? type->GetRuntimeTypeIndex() : kMaxRuntimeTypeCount;
    if (index < kMaxRuntimeTypeCount)
    {
        int8_t known = cache[index].load(std::memory_order_relaxed);
        if (known == 0)
        {
            known = int8_t(BucketOf(type) + 1);
            cache[index].store(known, std::memory_order_relaxed);
        }
        bucket = known - 1;
    }
    else
        bucket = BucketOf(type);
    m_Buckets[bucket].push_back(Item{&object, object.GetInstanceID(), type});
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
}

void AwakeFromLoadQueue::RegisterObjectsInInstanceIDMap()
{
    ObjectCreationLockScope lock;
    for (dynamic_array<Item>& bucket : m_Buckets)
        for (Item& item : bucket)
        {
            Object::UpdateTypeIndex(item.object);
            Object::RegisterInstanceIDNoLock(item.object);
        }
}

void AwakeFromLoadQueue::AwakeFromLoadAll(int mode)
{
    for (int b = 0; b < kBucketCount; ++b)
    {
        dynamic_array<Item>& bucket = m_Buckets[b];
        std::sort(bucket.begin(), bucket.end(),
                  [](const Item& x, const Item& y) { return x.instanceID < y.instanceID; });
        uint32_t saved = 0;
        if (b == kGameObjectBucket)
            saved = SetObjectRestrictionFlags(4);
        for (const Item& item : bucket)
            if (Object* o = LookUpAgain(item))
                AwakeFromLoadSingle(*o, mode);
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
    // Script execution orders come with the scripting bridge; with every order equal, the
    // larger instance id (the earlier-created run-time object) goes first.
    std::stable_sort(m_Buckets[kScriptBucket].begin(), m_Buckets[kScriptBucket].end(),
                     [](const Item& x, const Item& y) { return x.instanceID > y.instanceID; });
    for (int b = 0; b < kBucketCount; ++b)
    {
        if (checkConsistency && b != kGameObjectBucket && b != kTransformBucket)
            for (const Item& item : m_Buckets[b])
                if (Object* o = LookUpAgain(item))
                    o->CheckConsistency();
        for (const Item& item : m_Buckets[b])
            if (Object* o = LookUpAgain(item))
                AwakeFromLoadSingle(*o, mode);
    }
}

void AwakeFromLoadQueue::AwakeFromLoadSingle(Object& object, int mode)
{
    object.PostLoad(mode);
}
