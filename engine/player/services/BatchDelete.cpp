#include "engine/player/services/BatchDelete.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/PersistentManagerHooks.h"

namespace
{
const uint32_t kBatchDeleteStreamSize = 0x100000;
const uint32_t kHideFlagDontAllowDestruction = 64;
// A record of no objects that asks for the heap's free pages to go back (0 stops the thread).
const uint32_t kReturnFreedMemoryRecord = 0xFFFFFFFFu;

// Requests asked (main thread) and returns run: a whole-heap return walks every free block under
// the heap's lock (the main thread's allocations wait on it) whatever was freed, so a request with
// a later one queued behind it leaves the return to that one, which runs after its deletes too.
std::atomic<uint32_t> gFreedMemoryRequests{0};
std::atomic<uint32_t> gFreedMemoryReturns{0};

void TrimHeap()
{
    gFreedMemoryReturns.fetch_add(1, std::memory_order_relaxed);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

struct BatchDeleteThread
{
    Thread thread;
    ThreadedStreamBuffer stream;
};

BatchDeleteThread* gBatchDelete = nullptr;
BatchDeleteStatistics gStatistics;
// Slots of a batch when no thread runs (main thread only).
Object* gLocalSlots[kMaxDeleteBatchSize];

void* BatchDeleteObjects(void* userData)
{
    ThreadedStreamBuffer& stream = *static_cast<ThreadedStreamBuffer*>(userData);
    for (;;)
    {
        const uint32_t count = stream.ReadValueType<uint32_t>(4);
        if (count == 0)
        {
            stream.PublishReadPosition();
            return nullptr;
        }
        if (count == kReturnFreedMemoryRecord)
        {
            const uint32_t request = stream.ReadValueType<uint32_t>(4);
            stream.PublishReadPosition();
            if (request == gFreedMemoryRequests.load(std::memory_order_acquire))
                TrimHeap();
            continue;
        }
        Object* const* slots = static_cast<Object* const*>(stream.GetReadDataPointer(count * sizeof(Object*), 8));
        for (uint32_t i = 0; i < count; ++i)
            if (slots[i] != nullptr)
                DestroyUnregisteredObject(slots[i]);
        stream.PublishReadPosition();
    }
}
} // namespace

void StartBatchDeleteThread()
{
    if (gBatchDelete != nullptr)
        return;
    // The stream's own alignment (a cache line) is above the usual 16.
    gBatchDelete = QUARN_NEW(BatchDeleteThread, kMemGarbageCollector)();
    gBatchDelete->stream.Create(kModeThreaded, kBatchDeleteStreamSize, kMemGarbageCollector);
    gBatchDelete->thread.SetName("BatchDeleteObjects");
    gBatchDelete->thread.SetPriority(kBelowNormalPriority);
    gBatchDelete->thread.Run(BatchDeleteObjects, &gBatchDelete->stream);
}

void StopBatchDeleteThread()
{
    if (gBatchDelete == nullptr)
        return;
    gBatchDelete->stream.WriteValueType<uint32_t>(0, 4);
    gBatchDelete->stream.PublishWritePosition();
    gBatchDelete->thread.WaitForExit(true);
    QUARN_DELETE(gBatchDelete, kMemGarbageCollector);
}

void ReturnFreedMemoryAfterDeletes()
{
    if (gBatchDelete == nullptr)
    {
        TrimHeap();
        return;
    }
    const uint32_t request = gFreedMemoryRequests.fetch_add(1, std::memory_order_release) + 1;
    gBatchDelete->stream.WriteValueType<uint32_t>(kReturnFreedMemoryRecord, 4);
    gBatchDelete->stream.WriteValueType<uint32_t>(request, 4);
    gBatchDelete->stream.PublishWritePosition();
}

uint32_t GetFreedMemoryReturnCount()
{
    return gFreedMemoryReturns.load(std::memory_order_relaxed);
}

bool IsBatchDeleteThreadRunning()
{
    return gBatchDelete != nullptr;
}

void BeginDeleteBatch(DeleteBatch& batch, size_t count)
{
    const uint32_t capacity = count < kMaxDeleteBatchSize ? uint32_t(count) : kMaxDeleteBatchSize;
    batch.capacity = capacity;
    batch.count = 0;
    ++gStatistics.records;
    if (gBatchDelete != nullptr)
    {
        gBatchDelete->stream.WriteValueType<uint32_t>(capacity, 4);
        batch.slots = static_cast<Object**>(gBatchDelete->stream.GetWriteDataPointer(capacity * sizeof(Object*), 8));
    }
    else
    {
        batch.slots = gLocalSlots;
    }
}

namespace
{
void ReleasePersistence(Object* object)
{
    if (object != nullptr && object->IsPersistent())
    {
        const PersistentManagerHooks& hooks = GetPersistentManagerHooks();
        if (hooks.makeObjectUnpersistent != nullptr)
            hooks.makeObjectUnpersistent(object->GetInstanceID(), 1);
        Object::SetIsPersistent(object, false);
    }
}
} // namespace

void AddToDeleteBatch(Object* object, DeleteBatch& batch)
{
    if (!batch.prepared) // a preparer released it before
        ReleasePersistence(object);
    if (batch.count >= batch.capacity)
    {
        CommitDeleteBatch(batch);
        BeginDeleteBatch(batch, kMaxDeleteBatchSize);
    }
    batch.slots[batch.count++] = object;
}

void CommitDeleteBatch(DeleteBatch& batch)
{
    ++gStatistics.commits;
    LockObjectCreation();
    for (uint32_t i = 0; i < batch.count; ++i)
        if (batch.slots[i] != nullptr)
        {
            if (!batch.prepared)
                Object::PrepareForDestruction(batch.slots[i]);
            ++gStatistics.filledSlots;
        }
    for (uint32_t i = batch.count; i < batch.capacity; ++i)
    {
        batch.slots[i] = nullptr;
        ++gStatistics.emptySlots;
    }
    UnlockObjectCreation();

    if (gBatchDelete != nullptr)
    {
        gBatchDelete->stream.PublishWritePosition();
    }
    else
    {
        for (uint32_t i = 0; i < batch.count; ++i)
            if (batch.slots[i] != nullptr)
                DestroyUnregisteredObject(batch.slots[i]);
    }
    batch.count = 0;
    batch.capacity = 0;
    batch.slots = nullptr;
}

void DeleteObjectsByInstanceID(const int32_t* ids, size_t count)
{
    // Every object is prepared before any memory goes (a cleanup may read another object of the
    // list); an object an earlier cleanup destroyed is no longer found and leaves its slot empty.
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.resize_uninitialized(count);
    {
        ObjectCreationLockScope lock;
        for (size_t i = 0; i < count; ++i)
        {
            objects[i] = FindObjectInInstanceIDMap(ids[i]);
            if (objects[i] != nullptr)
                Object::PrepareForDestruction(objects[i]);
        }
    }
    size_t done = 0;
    while (done < count)
    {
        const size_t chunk = count - done < kMaxDeleteBatchSize ? count - done : kMaxDeleteBatchSize;
        DeleteBatch batch;
        BeginDeleteBatch(batch, chunk);
        batch.prepared = true;
        for (size_t i = 0; i < chunk; ++i)
            batch.slots[i] = objects[done + i];
        batch.count = uint32_t(chunk);
        CommitDeleteBatch(batch);
        done += chunk;
    }
}

namespace
{
void LogActivationInProgress(GameObject& gameObject)
{
    ErrorStringObject("Cannot destroy GameObject while it is being activated or deactivated.",
                      gameObject.GetInstanceID());
}

// The game object a child Transform stands for, or null.
GameObject* HierarchyChildGameObject(Transform* child)
{
    return child != nullptr ? child->GetGameObjectPtr() : nullptr;
}

// Parents before children, each node's children in their order; a game object being activated
// keeps its whole subtree. A list of the nodes still to visit in place of a stack frame a level:
// a hierarchy may be any depth.
void PrepareHierarchy(GameObject& root, size_t& count, dynamic_array<GameObject*>& kept)
{
    dynamic_array<GameObject*> pending(kMemTempAlloc);
    pending.push_back(&root);
    while (!pending.empty())
    {
        GameObject& gameObject = *pending.back();
        pending.pop_back();
        if (gameObject.IsActivating())
        {
            LogActivationInProgress(gameObject);
            kept.push_back(&gameObject);
            continue;
        }
        gameObject.MarkBeingDestroyed();
        count += size_t(gameObject.GetComponentCount()) + 1;
        if (Transform* transform = gameObject.QueryTransform())
        {
            // Pushed last to first: the first child comes off next.
            const auto& children = transform->GetChildren();
            for (size_t i = children.size(); i-- > 0;)
                if (GameObject* child = HierarchyChildGameObject(children[i]))
                    pending.push_back(child);
        }
    }
}

// Children before parents, each game object's components before itself. The way down is a list
// of (game object, next child) in place of a stack frame a level.
void CollectHierarchy(GameObject& root, dynamic_array<Object*>& objects)
{
    struct Visit
    {
        GameObject* gameObject;
        size_t nextChild;
    };
    if (root.IsActivating())
        return; // reported and kept by the preparation walk
    dynamic_array<Visit> path(kMemTempAlloc);
    path.push_back(Visit{&root, 0});
    while (!path.empty())
    {
        Visit& visit = path.back();
        GameObject& gameObject = *visit.gameObject;
        Transform* transform = gameObject.QueryTransform();
        GameObject* next = nullptr;
        if (transform != nullptr)
        {
            const auto& children = transform->GetChildren();
            while (next == nullptr && visit.nextChild < children.size())
            {
                GameObject* child = HierarchyChildGameObject(children[visit.nextChild++]);
                if (child != nullptr && !child->IsActivating()) // one activating: reported and kept
                    next = child;
            }
        }
        if (next != nullptr)
        {
            path.push_back(Visit{next, 0}); // `visit` is not used past this
            continue;
        }
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            objects.push_back(gameObject.GetComponentPtrAtIndex(i));
        objects.push_back(&gameObject);
        path.pop_back();
    }
}
} // namespace

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
    if (gameObject.IsActive())
        gameObject.Deactivate(kWillDestroyGameObjectDeactivate);

    size_t count = 0;
    dynamic_array<GameObject*> kept(kMemTempAlloc);
    PrepareHierarchy(gameObject, count, kept);
    if (gameObject.IsActivating())
        return; // the root itself stays where it is

    // A subtree that stays must not hang under a transform that goes: it becomes a root
    // (before the hierarchy's nodes are given back). The scripts told of each move may destroy
    // any object once its activation is over, a later survivor too: each is looked up by
    // instance id first.
    dynamic_array<int32_t> keptIDs(kMemTempAlloc);
    for (GameObject* survivor : kept)
        keptIDs.push_back(survivor->GetInstanceID());
    const int32_t rootID = gameObject.GetInstanceID();
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i] != &gameObject && FindObjectInInstanceIDMap(keptIDs[i]) == static_cast<Object*>(kept[i]))
            if (Transform* transform = kept[i]->QueryTransform())
                transform->SetParent(nullptr);
    if (!kept.empty() && FindObjectInInstanceIDMap(rootID) != static_cast<Object*>(&gameObject))
        return;
    if (Transform* transform = gameObject.QueryTransform())
    {
        transform->RemoveFromParentForDestroy(true);
        transform->m_Father = nullptr;
    }
    if (count == 0)
        return;

    // Every object of the hierarchy is prepared before any is handed over to be freed: a
    // hierarchy larger than one batch would otherwise free its first part while the cleanup of
    // a later object (a parent, a later component of the same object) still reads it.
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.reserve(count);
    CollectHierarchy(gameObject, objects);
    for (Object* object : objects)
        ReleasePersistence(object);
    {
        ObjectCreationLockScope lock;
        for (Object* object : objects)
            if (object != nullptr)
                Object::PrepareForDestruction(object);
    }
    DeleteBatch batch;
    BeginDeleteBatch(batch, count);
    batch.prepared = true;
    for (Object* object : objects)
        AddToDeleteBatch(object, batch);
    CommitDeleteBatch(batch);
}

bool CheckDestroyAllowed(Object* object)
{
    if (object == nullptr || (object->GetHideFlags() & kHideFlagDontAllowDestruction) == 0)
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, object->GetInstanceID(),
                        "Destroying object \"%s\" is not allowed at this time.", object->GetName());
    return false;
}

const BatchDeleteStatistics& GetBatchDeleteStatistics()
{
    return gStatistics;
}

void ResetBatchDeleteStatistics()
{
    gStatistics = BatchDeleteStatistics();
}
