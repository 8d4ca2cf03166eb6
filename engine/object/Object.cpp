#include "engine/object/Object.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <vector>
#include "engine/core/threads/Mutex.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/InstanceIDListing.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/object/TypeRegistry.h"

struct ObjectEventCallbackEntry
{
    void* userData;
    ObjectEventCallbackEntry* next;
    ObjectEventCallback callback;
    std::atomic<int32_t> referenceCount;
};
static_assert(sizeof(ObjectEventCallbackEntry) <= 32, "event entries come from 32-byte pool blocks");

namespace
{
std::atomic<int64_t> gRuntimeInstanceIDCounter{kInitialRuntimeInstanceIDCounter};
InstanceIDToObjectMap* gInstanceIDToObjectMap = nullptr;
MemoryPool* gEventManagerPool = nullptr;
// Entries taken from the pool and not yet returned.
std::atomic<size_t> gEventEntriesInUse{0};
std::atomic<uint32_t> gObjectRestrictionFlags{0};
unsigned char gIsPlayMode = 1;
PersistentManagerHooks gPersistentHooks;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Guards every access to the map's table, so that a lookup never meets a rehash made by
// another thread. Mutations also run under the object lock; lookups take only this one,
// which costs one exchange and a plain store. Leaf use only: never held across calls out.
class InstanceIDMapAccessLock
{
public:
    void Lock()
    {
        int spins = 0;
        while (m_Held.exchange(true, std::memory_order_acquire))
            while (m_Held.load(std::memory_order_relaxed))
                if (++spins > 64)
                    sched_yield();
                else
                    CpuRelax();
    }
    void Unlock() { m_Held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_Held{false};
};
InstanceIDMapAccessLock gMapAccessLock;
std::atomic<uint64_t> gMapEraseCount{0};
// The ids registered while a watch is open; guarded by the map access lock. Marks count from the
// first id ever noted, so the journal can be emptied whenever no watch is open, and its part
// before the oldest open watch dropped while watches overlap (loads over several frames may
// keep one open at every moment).
int32_t gOpenWatches = 0;
std::vector<uint64_t> gOpenMarks;
uint64_t gJournalBase = 0;
std::vector<int32_t> gRegistrationJournal;
// Below this the part no watch needs is left in place: dropping it costs a move of the rest.
const size_t kJournalTrimAbove = 4096;

struct MapAccessScope
{
    MapAccessScope() { gMapAccessLock.Lock(); }
    ~MapAccessScope() { gMapAccessLock.Unlock(); }
    MapAccessScope(const MapAccessScope&) = delete;
    MapAccessScope& operator=(const MapAccessScope&) = delete;
};

// Before the map exists (or after clean-up) nothing is registered and nothing is found.
// Answers whether the object went in (not when another one holds its id). `onListed` runs while
// the guard is held: another thread that finds the object (under the guard) then reads what it
// wrote ordered after the write, not racing it.
template <class OnListed>
bool MapInsert(Object* object, OnListed&& onListed)
{
    if (gInstanceIDToObjectMap == nullptr)
        return false;
    MapAccessScope access;
    if (!gInstanceIDToObjectMap->Insert(object->GetInstanceID(), object))
        return false;
    onListed();
    if (gOpenWatches != 0)
        gRegistrationJournal.push_back(object->GetInstanceID());
    return true;
}

// The caller holds the map access guard.
void MapEraseNoGuard(int32_t instanceID)
{
    gInstanceIDToObjectMap->Erase(instanceID);
    gMapEraseCount.fetch_add(1, std::memory_order_release);
}

Object* MapFind(int32_t instanceID)
{
    if (gInstanceIDToObjectMap == nullptr)
        return nullptr;
    MapAccessScope access;
    return gInstanceIDToObjectMap->Find(instanceID);
}

Mutex& ObjectCreationMutex()
{
    static Mutex mutex;
    return mutex;
}

int32_t NextRuntimeInstanceID()
{
    return int32_t(gRuntimeInstanceIDCounter.fetch_sub(2) - 2);
}

void ReleaseEventEntry(ObjectEventCallbackEntry* entry)
{
    if (entry->referenceCount.fetch_sub(1) - 1 == 0)
    {
        entry->~ObjectEventCallbackEntry();
        gEventManagerPool->Deallocate(entry);
        gEventEntriesInUse.fetch_sub(1, std::memory_order_relaxed);
    }
}

void FreeObjectMemory(Object* object)
{
    MemLabelId label = object->GetMemoryLabel();
    object->~Object();
    FreeMemory(object, label);
}
} // namespace

// ---- start-up --------------------------------------------------------------------------

void CreateInstanceIDToObjectMap()
{
    if (gInstanceIDToObjectMap == nullptr)
        gInstanceIDToObjectMap = QUARN_NEW(InstanceIDToObjectMap, kMemBaseObject)(kInstanceIDMapInitialElements);
}

void DestroyInstanceIDToObjectMap()
{
    QUARN_DELETE(gInstanceIDToObjectMap, kMemBaseObject);
}

void CreateEventManagerPool()
{
    if (gEventManagerPool == nullptr)
        gEventManagerPool = QUARN_NEW(MemoryPool, kMemManager)(kMemManager, false, "EventManager", 32, 4096, 16);
}

void DestroyEventManagerPool()
{
    QUARN_DELETE(gEventManagerPool, kMemManager);
    gEventEntriesInUse = 0;
}

size_t GetEventCallbackEntriesInUse()
{
    return gEventEntriesInUse.load(std::memory_order_relaxed);
}

InstanceIDToObjectMap* GetInstanceIDToObjectMap()
{
    return gInstanceIDToObjectMap;
}

InstanceIDMapAccessScope::InstanceIDMapAccessScope()
{
    gMapAccessLock.Lock();
}

InstanceIDMapAccessScope::~InstanceIDMapAccessScope()
{
    gMapAccessLock.Unlock();
}

uint64_t GetInstanceIDMapEraseCount()
{
    return gMapEraseCount.load(std::memory_order_acquire);
}

bool RegistrationWatchOpenNoGuard()
{
    return gOpenWatches != 0;
}

void NoteRegistrationNoGuard(int32_t instanceID)
{
    if (gOpenWatches != 0)
        gRegistrationJournal.push_back(instanceID);
}

uint64_t OpenRegistrationWatch()
{
    MapAccessScope access;
    ++gOpenWatches;
    const uint64_t mark = gJournalBase + gRegistrationJournal.size();
    gOpenMarks.push_back(mark);
    return mark;
}

size_t RegistrationJournalLength()
{
    MapAccessScope access;
    return gRegistrationJournal.size();
}

bool CloseRegistrationWatch(uint64_t mark, int32_t instanceID)
{
    MapAccessScope access;
    bool registered = false;
    if (gOpenWatches > 0)
    {
        if (instanceID != 0 && mark >= gJournalBase)
            for (size_t i = size_t(mark - gJournalBase); i < gRegistrationJournal.size() && !registered; ++i)
                registered = gRegistrationJournal[i] == instanceID;
        // A mark no open watch holds (closed twice) closes the newest: the journal kept for the
        // older ones stays.
        auto own = std::find(gOpenMarks.begin(), gOpenMarks.end(), mark);
        if (own == gOpenMarks.end())
            own = std::max_element(gOpenMarks.begin(), gOpenMarks.end());
        gOpenMarks.erase(own);
        if (--gOpenWatches == 0)
        {
            gJournalBase += gRegistrationJournal.size();
            gRegistrationJournal.clear();
        }
        else if (gRegistrationJournal.size() > kJournalTrimAbove)
        {
            const uint64_t oldest = *std::min_element(gOpenMarks.begin(), gOpenMarks.end());
            const size_t unused = size_t(std::min<uint64_t>(oldest - gJournalBase, gRegistrationJournal.size()));
            if (unused >= gRegistrationJournal.size() / 2)
            {
                gRegistrationJournal.erase(gRegistrationJournal.begin(), gRegistrationJournal.begin() + ptrdiff_t(unused));
                gJournalBase += unused;
            }
        }
    }
    return registered;
}

void SetPersistentManagerHooks(const PersistentManagerHooks& hooks)
{
    gPersistentHooks = hooks;
}

const PersistentManagerHooks& GetPersistentManagerHooks()
{
    return gPersistentHooks;
}

void LockObjectCreation()
{
    ObjectCreationMutex().Lock();
}

void UnlockObjectCreation()
{
    ObjectCreationMutex().Unlock();
}

// ---- Object ----------------------------------------------------------------------------

Object::Object(MemLabelId label)
    : m_InstanceID(0),
      m_Flags((uint32_t(label) & kLabelMask) | kObjectUnlistedBit | (kObjectUnsetRuntimeTypeIndex << kTypeIndexShift)),
      m_EventCallbacks(nullptr)
{
}

Object::~Object() {}

const Type* Object::GetTypeStatic()
{
    return &TypeStorage::Object;
}

const Type* Object::GetTypeRecord() const
{
    return &TypeStorage::Object;
}

const Type* Object::GetType() const
{
    uint32_t index = GetRuntimeTypeIndex();
    const RuntimeTypeArray& table = GetRuntimeTypeArray();
    return index < table.count ? table.types[index] : nullptr;
}

void Object::SetHideFlags(uint32_t value)
{
    m_Flags = (m_Flags & ~kHideFlagsMask) | ((value & 0x7Fu) << kHideFlagsShift);
}

void Object::SetCachedScriptingObject(ScriptingObjectPtr object)
{
    if (object != nullptr)
    {
        m_ScriptingObject.AcquireStrong(object);
        return;
    }
    if (!m_ScriptingObject.HasTarget())
        return;
    ScriptingObjectPtr target = m_ScriptingObject.GetCachedTarget();
    if (target == nullptr)
        target = ScriptingGCHandleGetTarget(m_ScriptingObject);
    ClearScriptingObjectNativePointer(target);
    m_ScriptingObject.Release();
}

void Object::SetIsPersistent(Object* object, bool persistent)
{
    if (persistent)
        object->m_Flags |= kPersistentBit;
    else
        object->m_Flags &= ~kPersistentBit;
}

Object* Object::AllocateInstanceIDNoLock(Object* object)
{
    object->m_InstanceID = NextRuntimeInstanceID();
    UpdateTypeIndex(object);
    MapInsert(object, [object] { object->m_Flags &= ~kObjectUnlistedBit; });
    return object;
}

Object* Object::AllocateInstanceID(Object* object)
{
    ObjectCreationLockScope lock;
    return AllocateInstanceIDNoLock(object);
}

void Object::RegisterInstanceIDNoLock(Object* object)
{
    MapInsert(object, [object] { object->m_Flags &= ~kObjectUnlistedBit; });
}

void Object::RegisterInstanceID(Object* object)
{
    ObjectCreationLockScope lock;
    RegisterInstanceIDNoLock(object);
}

Object* Object::Produce(const Type* type, int32_t instanceID, MemLabelId label, int creationMode)
{
    if (type == nullptr || type->factory == nullptr)
        return nullptr;
    Object* object = type->factory(label, creationMode);
    if (object == nullptr)
        return nullptr;

    if (instanceID == 0)
    {
        if (creationMode == kCreateObjectDefaultNoLock)
            AllocateInstanceIDNoLock(object);
        else
            AllocateInstanceID(object);
        return object;
    }

    object->m_InstanceID = instanceID;
    UpdateTypeIndex(object);
    if (creationMode == kCreateObjectDefault)
        RegisterInstanceID(object);
    else if (creationMode == kCreateObjectDefaultNoLock)
        RegisterInstanceIDNoLock(object);
    return object;
}

void Object::PrepareForDestruction(Object* object)
{
    if (object->m_EventCallbacks != nullptr)
    {
        InvokeEventCallbacks(object, kObjectEventWillBeDestroyed);
        ObjectEventCallbackEntry* entry = object->m_EventCallbacks;
        object->m_EventCallbacks = nullptr;
        while (entry != nullptr)
        {
            ObjectEventCallbackEntry* next = entry->next;
            ReleaseEventEntry(entry);
            entry = next;
        }
    }
    // Unlisted before it leaves the map: from here its wrapper still holds it, but its id finds
    // nothing. An object that never got its id in erases whichever object holds it (as ever);
    // that one is unlisted too.
    const bool wasListed = IsListedInInstanceIDMap(*object);
    if (gInstanceIDToObjectMap == nullptr)
        object->m_Flags |= kObjectUnlistedBit;
    else
    {
        // Marked, the holder found and marked, and erased under one hold of the guard: no
        // registration or look-up of another thread comes between.
        MapAccessScope access;
        object->m_Flags |= kObjectUnlistedBit;
        if (!wasListed)
            if (Object* holder = gInstanceIDToObjectMap->Find(object->m_InstanceID); holder != nullptr && holder != object)
                holder->m_Flags |= kObjectUnlistedBit;
        MapEraseNoGuard(object->m_InstanceID);
    }
    object->CleanupBeforeDestroy();
    object->m_InstanceID = 0;
    if (object->m_ScriptingObject.HasTarget())
        object->SetCachedScriptingObject(nullptr);
}

// ---- event callbacks -------------------------------------------------------------------

void Object::AddEventCallback(Object* object, ObjectEventCallback callback, void* userData)
{
    if (gEventManagerPool == nullptr)
        CreateEventManagerPool();
    ObjectEventCallbackEntry* entry = new (gEventManagerPool->Allocate()) ObjectEventCallbackEntry;
    gEventEntriesInUse.fetch_add(1, std::memory_order_relaxed);
    entry->userData = userData;
    entry->callback = callback;
    entry->referenceCount.store(1);
    entry->next = object->m_EventCallbacks;
    object->m_EventCallbacks = entry;
}

void Object::RemoveEventCallback(Object* object, ObjectEventCallback callback, void* userData)
{
    ObjectEventCallbackEntry** link = &object->m_EventCallbacks;
    while (*link != nullptr)
    {
        ObjectEventCallbackEntry* entry = *link;
        if (entry->callback == callback && entry->userData == userData)
        {
            *link = entry->next;
            ReleaseEventEntry(entry);
            return;
        }
        link = &entry->next;
    }
}

bool Object::HasEventCallback(const Object* object, ObjectEventCallback callback, void* userData)
{
    for (ObjectEventCallbackEntry* e = object->m_EventCallbacks; e != nullptr; e = e->next)
        if (e->callback == callback && e->userData == userData)
            return true;
    return false;
}

void Object::InvokeEventCallbacks(Object* object, int eventCode)
{
    // The walk runs over a snapshot of the list taken while adding its references: a
    // callback that unlinks an entry also rewrites its neighbour's `next`, so following the
    // live links could skip entries whose walk reference would then never be released.
    const size_t kInline = 16;
    ObjectEventCallbackEntry* inlineEntries[kInline];
    dynamic_array<ObjectEventCallbackEntry*> overflow(kMemTempAlloc);
    ObjectEventCallbackEntry** entries = inlineEntries;
    size_t count = 0;
    for (ObjectEventCallbackEntry* e = object->m_EventCallbacks; e != nullptr; e = e->next)
        ++count;
    if (count > kInline)
    {
        overflow.resize_uninitialized(count);
        entries = overflow.data();
    }
    size_t n = 0;
    for (ObjectEventCallbackEntry* e = object->m_EventCallbacks; e != nullptr; e = e->next)
    {
        e->referenceCount.fetch_add(1);
        entries[n++] = e;
    }

    // An entry removed before the walk reaches it holds only the walk's reference.
    for (size_t i = 0; i < n; ++i)
    {
        ObjectEventCallbackEntry* entry = entries[i];
        if (entry->referenceCount.load() > 1)
            entry->callback(entry->userData, object, eventCode);
        ReleaseEventEntry(entry);
    }
}

// ---- ids, deletion ---------------------------------------------------------------------

int32_t AllocateUniqueRuntimeID()
{
    return NextRuntimeInstanceID();
}

void DeleteObjectNoLock(Object* object)
{
    if (object == nullptr)
        return;
    Object::PrepareForDestruction(object);
    FreeObjectMemory(object);
}

void DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
    {
        if (gPersistentHooks.makeObjectUnpersistent != nullptr)
            gPersistentHooks.makeObjectUnpersistent(object->GetInstanceID(), 1);
        Object::SetIsPersistent(object, false);
    }
    ObjectCreationLockScope lock;
    DeleteObjectNoLock(object);
}

void DestroyObjectFromInstanceID(int32_t instanceID)
{
    if (gPersistentHooks.makeObjectUnpersistent != nullptr)
        gPersistentHooks.makeObjectUnpersistent(instanceID, 0);
    ObjectCreationLockScope lock;
    Object* object = gInstanceIDToObjectMap != nullptr ? MapFind(instanceID) : nullptr;
    DeleteObjectNoLock(object);
}

void DestroyUnregisteredObject(Object* object)
{
    if (object == nullptr)
        return;
    FreeObjectMemory(object);
}

// ---- lookups ---------------------------------------------------------------------------

Object* FindObjectInInstanceIDMap(int32_t instanceID)
{
    if (instanceID == 0 || gInstanceIDToObjectMap == nullptr)
        return nullptr;
    return MapFind(instanceID);
}

Object* FindObjectInInstanceIDMapPrefetching(int32_t instanceID, int32_t aheadID)
{
    return FindObjectInInstanceIDMapPrefetching(instanceID, &aheadID, 1);
}

Object* FindObjectInInstanceIDMapPrefetching(int32_t instanceID, const int32_t* aheadIDs, size_t aheadCount)
{
    if (gInstanceIDToObjectMap == nullptr)
        return nullptr;
    MapAccessScope access;
    for (size_t i = 0; i < aheadCount; ++i)
        if (aheadIDs[i] != 0 && !InstanceIDToObjectMap::IsMarkerKey(aheadIDs[i]))
            gInstanceIDToObjectMap->PrefetchBucket(aheadIDs[i]);
    return instanceID != 0 ? gInstanceIDToObjectMap->Find(instanceID) : nullptr;
}

Object* LoadPersistentObject(int32_t instanceID)
{
    if (instanceID <= 0 || gPersistentHooks.readObject == nullptr)
        return nullptr;
    return gPersistentHooks.readObject(instanceID);
}

Object* PPtrDereference(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // The lookup is guarded; loading runs outside the object lock because the persistent
    // manager's locks come before it.
    Object* object = FindObjectInInstanceIDMap(instanceID);
    if (object != nullptr)
        return object;
    return LoadPersistentObject(instanceID);
}

Object* InstanceIDToObjectThreadSafe(int32_t instanceID, bool threadSafe)
{
    if (!threadSafe)
        return PPtrDereference(instanceID);
    if (instanceID == 0)
        return nullptr;
    Object* object;
    {
        // The loaded-objects table lock comes before the object lock: look up one, then the other.
        ObjectCreationLockScope lock;
        object = FindObjectInInstanceIDMap(instanceID);
    }
    if (object == nullptr && gPersistentHooks.findThreadLoadedObject != nullptr)
        object = gPersistentHooks.findThreadLoadedObject(instanceID);
    return object;
}

bool IsObjectAvailable(int32_t instanceID)
{
    if (FindObjectInInstanceIDMap(instanceID) != nullptr)
        return true;
    return gPersistentHooks.isObjectAvailable != nullptr && gPersistentHooks.isObjectAvailable(instanceID);
}

ObjectIdentifier InstanceIDToObjectIdentifier(int32_t instanceID)
{
    if (gPersistentHooks.instanceIDToObjectIdentifier != nullptr)
        return gPersistentHooks.instanceIDToObjectIdentifier(instanceID);
    return ObjectIdentifier();
}

int32_t ObjectIdentifierToInstanceID(const ObjectIdentifier& identifier)
{
    if (gPersistentHooks.objectIdentifierToInstanceID != nullptr)
        return gPersistentHooks.objectIdentifierToInstanceID(identifier);
    return 0;
}

void ZeroLoadedInstanceIDs(int32_t* ids, size_t count)
{
    if (gInstanceIDToObjectMap == nullptr)
        return;
    MapAccessScope access;
    for (size_t i = 0; i < count; ++i)
        if (ids[i] != 0 && gInstanceIDToObjectMap->Find(ids[i]) != nullptr)
            ids[i] = 0;
}

void FindObjectsOfType(const Type* type, ObjectArray& output, bool sorted)
{
    size_t first = output.size();
    if (gInstanceIDToObjectMap == nullptr)
        return;
    {
        MapAccessScope access;
        for (const auto& entry : *gInstanceIDToObjectMap)
            if (entry.second != nullptr && entry.second->IsDerivedFrom(type))
                output.push_back(entry.second);
    }
    if (sorted)
        std::sort(output.begin() + first, output.end(),
                  [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

void FindInstanceIDsOfType(const Type* type, InstanceIDArray& output, bool sorted)
{
    size_t first = output.size();
    if (gInstanceIDToObjectMap == nullptr)
        return;
    {
        MapAccessScope access;
        for (const auto& entry : *gInstanceIDToObjectMap)
            if (entry.second != nullptr && entry.second->IsDerivedFrom(type))
                output.push_back(entry.first);
    }
    if (sorted)
        std::sort(output.begin() + first, output.end());
}

// ---- restriction flags -----------------------------------------------------------------

uint32_t GetObjectRestrictionFlags()
{
    return gObjectRestrictionFlags.load(std::memory_order_relaxed);
}

uint32_t SetObjectRestrictionFlags(uint32_t flags)
{
    return gObjectRestrictionFlags.exchange(flags, std::memory_order_relaxed);
}

bool IsPlayMode()
{
    return gIsPlayMode != 0;
}

void SetPlayMode(bool playing)
{
    gIsPlayMode = playing ? 1 : 0;
}
