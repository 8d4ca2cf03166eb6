#pragma once
// The root of every engine object: instance id, packed flags word, event callbacks and
// the handle on its scripting object, in that order after the virtual table (the
// scripting layer reads the instance id at byte offset 8).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/object/ScriptingGCHandle.h"
#include "engine/object/Type.h"

class BinaryWriteTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;
class SwappedBinaryReadTransfer;
class TypeTreeReadTransfer;
struct ObjectEventCallbackEntry;

typedef void (*ObjectEventCallback)(void* userData, void* sender, int eventCode);

// Event codes the object model sends itself.
enum
{
    kObjectEventWillBeDestroyed = 2
};

// PostLoad modes.
enum AwakeFromLoadMode
{
    kDefaultAwakeFromLoad = 0,
    kDidLoadFromDisk = 3,
    kInstantiateOrCreateFromCodeAwakeFromLoad = 4,
    kActivateAwakeFromLoad = 8,
};

class Object
{
public:
    explicit Object(MemLabelId label);

    // Slot order is binding: every class overrides in this order.
    virtual ~Object();
    virtual void CleanupBeforeDestroy() {}
    virtual void PostLoad(int /*mode*/) {}
    virtual void PostLoadThreaded() {}
    virtual void CheckConsistency() {}
    virtual void Reset() {}
    virtual void ResetToContext() {}
    virtual bool HasOwnScriptingObject() const { return false; }
    virtual const Type* GetTypeRecord() const;
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* /*name*/) {}
    virtual bool ClassFlagQuery() const { return false; }
    virtual void SetHideFlags(uint32_t value);
    virtual int64_t GetRuntimeMemorySize() const { return 0; }
    virtual void SetCachedScriptingObject(ScriptingObjectPtr object);
    virtual bool ScriptFlagQuery() const { return false; }
    virtual void Transfer(BinaryWriteTransfer&) {}
    virtual void Transfer(BinaryReadTransfer&) {}
    virtual void Transfer(PPtrRemapTransfer&) {}
    virtual void Transfer(TypeTreeBuildTransfer&) {}
    virtual void Transfer(SwappedBinaryReadTransfer&) {}
    virtual void Transfer(TypeTreeReadTransfer&) {}
    virtual void ReservedHook() {}

    static const Type* GetTypeStatic();

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Flags word: label 0-10, hide flags 13-19, persistent 20, runtime type index 21-31.
    static constexpr uint32_t kLabelMask = 0x7FFu;
    static constexpr uint32_t kHideFlagsShift = 13;
    static constexpr uint32_t kHideFlagsMask = 0x7Fu << kHideFlagsShift;
    static constexpr uint32_t kPersistentBit = 1u << 20;
    static constexpr uint32_t kTypeIndexShift = 21;

    int32_t GetInstanceID() const { return m_InstanceID; }
    MemLabelId GetMemoryLabel() const { return MemLabelId(m_Flags & kLabelMask); }
    uint32_t GetHideFlags() const { return (m_Flags & kHideFlagsMask) >> kHideFlagsShift; }
    bool IsPersistent() const { return (m_Flags & kPersistentBit) != 0; }
    uint32_t GetRuntimeTypeIndex() const { return m_Flags >> kTypeIndexShift; }
    uint32_t GetFlagsWord() const { return m_Flags; }
    // The record through the runtime type table (one read), once the object is registered.
    const Type* GetType() const;

    bool IsDerivedFrom(const Type* type) const { return ::IsDerivedFrom(GetRuntimeTypeIndex(), type); }
    template <typename T>
    bool Is() const
    {
        return IsDerivedFrom(TypeOf<T>());
    }

    const ScriptingGCHandle& GetScriptingHandle() const { return m_ScriptingObject; }
    ScriptingObjectPtr GetCachedScriptingObject() const { return ScriptingGCHandleGetTarget(m_ScriptingObject); }

    // Production and registration.
    static Object* Produce(const Type* type, int32_t instanceID, MemLabelId label, int creationMode);
    static Object* AllocateInstanceID(Object* object);
    static Object* AllocateInstanceIDNoLock(Object* object);
    static void RegisterInstanceID(Object* object);
    static void RegisterInstanceIDNoLock(Object* object);
    static void UpdateTypeIndex(Object* object) { object->SetRuntimeTypeIndex(object->GetTypeRecord()->runtimeTypeIndex); }
    // The same from a type record the caller already read from `GetTypeRecord` (batch
    // registration reads it once per object when queuing).
    static void UpdateTypeIndex(Object* object, const Type* type)
    {
        if (object->GetRuntimeTypeIndex() != (type->runtimeTypeIndex & 0x7FFu))
            object->SetRuntimeTypeIndex(type->runtimeTypeIndex);
    }
    static void SetIsPersistent(Object* object, bool persistent);
    // Gives a produced object a known id (persistent manager ids, cloning).
    static void SetInstanceIDNoRegister(Object* object, int32_t instanceID) { object->m_InstanceID = instanceID; }

    // Destruction steps run by every delete routine before the destructor.
    static void PrepareForDestruction(Object* object);

    // Event callbacks (main thread).
    static void AddEventCallback(Object* object, ObjectEventCallback callback, void* userData);
    static void RemoveEventCallback(Object* object, ObjectEventCallback callback, void* userData);
    static bool HasEventCallback(const Object* object, ObjectEventCallback callback, void* userData);
    static void InvokeEventCallbacks(Object* object, int eventCode);

protected:
    // For classes that hold their scripting object weakly or through their own machinery.
    ScriptingGCHandle& GetScriptingHandleForWrite() { return m_ScriptingObject; }

private:
    void SetRuntimeTypeIndex(uint32_t index)
    {
        m_Flags = (m_Flags & ~(0x7FFu << kTypeIndexShift)) | ((index & 0x7FFu) << kTypeIndexShift);
    }

    int32_t m_InstanceID;
    uint32_t m_Flags;
    ObjectEventCallbackEntry* m_EventCallbacks;
    ScriptingGCHandle m_ScriptingObject;
};

// The object lock: a recursive mutex guarding the instance-id map.
void LockObjectCreation();
void UnlockObjectCreation();
struct ObjectCreationLockScope
{
    ObjectCreationLockScope() { LockObjectCreation(); }
    ~ObjectCreationLockScope() { UnlockObjectCreation(); }
    ObjectCreationLockScope(const ObjectCreationLockScope&) = delete;
    ObjectCreationLockScope& operator=(const ObjectCreationLockScope&) = delete;
};

const int64_t kInitialRuntimeInstanceIDCounter = -10;
int32_t AllocateUniqueRuntimeID();

void DeleteObject(Object* object);
void DeleteObjectNoLock(Object* object);
void DestroyObjectFromInstanceID(int32_t instanceID);
void DestroyUnregisteredObject(Object* object);

// Lookups. Every lookup of the map takes the object lock, so the loading thread may
// register objects at any time.
Object* PPtrDereference(int32_t instanceID);
Object* LoadPersistentObject(int32_t instanceID);
Object* InstanceIDToObjectThreadSafe(int32_t instanceID, bool threadSafe);
// The registered object or null; never loads.
Object* FindObjectInInstanceIDMap(int32_t instanceID);
// The same, for a walk over ids whose objects are cold (a queue's wake): under the one hold of
// the map's guard it also asks the processor for the bucket where the search for `aheadID`
// starts, so that a later lookup's miss overlaps this one's work. 0 asks for nothing.
Object* FindObjectInInstanceIDMapPrefetching(int32_t instanceID, int32_t aheadID);
// The same asking for the buckets of several ids (0 entries ask for nothing).
Object* FindObjectInInstanceIDMapPrefetching(int32_t instanceID, const int32_t* aheadIDs, size_t aheadCount);
// Counts removals from the instance-id map. While it stands still, every object that a
// caller saw registered is still registered under the same id.
uint64_t GetInstanceIDMapEraseCount();
bool IsObjectAvailable(int32_t instanceID);
// Registration watches: while one is open the instance-id map notes every id it takes in, so a
// caller learns whether an object came into memory during its work at the cost of what that
// work registered, not of what is in memory. Watches may overlap and come from any thread;
// each open is closed once.
uint64_t OpenRegistrationWatch();
// Closes the watch opened at `mark`: whether `instanceID` was registered while it was open.
bool CloseRegistrationWatch(uint64_t mark, int32_t instanceID);
// The ids the watches still hold: those registered since the oldest open watch (about).
size_t RegistrationJournalLength();
struct ObjectIdentifier;
ObjectIdentifier InstanceIDToObjectIdentifier(int32_t instanceID);
int32_t ObjectIdentifierToInstanceID(const ObjectIdentifier& identifier);
void ZeroLoadedInstanceIDs(int32_t* ids, size_t count);

typedef dynamic_array<Object*> ObjectArray;
typedef dynamic_array<int32_t> InstanceIDArray;
void FindObjectsOfType(const Type* type, ObjectArray& output, bool sorted);
void FindInstanceIDsOfType(const Type* type, InstanceIDArray& output, bool sorted);

// Restriction flags and play mode.
enum ObjectRestrictionFlags : uint32_t
{
    kDisableImmediateDestruction = 1,
    kWarnOnSendMessage = 4,
};
uint32_t GetObjectRestrictionFlags();
uint32_t SetObjectRestrictionFlags(uint32_t flags);
// Holds the word a sender replaced and writes it back when it ends:
//   ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | bit));
class ObjectFlagsScope
{
public:
    explicit ObjectFlagsScope(uint32_t savedWord) : m_Saved(savedWord) {}
    ~ObjectFlagsScope() { SetObjectRestrictionFlags(m_Saved); }
    ObjectFlagsScope(const ObjectFlagsScope&) = delete;
    ObjectFlagsScope& operator=(const ObjectFlagsScope&) = delete;

private:
    uint32_t m_Saved;
};
bool IsPlayMode();
// The player is always playing; tests of edit-mode behaviour switch it off.
void SetPlayMode(bool playing);
inline void SetIsPlayMode(bool playing)
{
    SetPlayMode(playing);
}

// Object references by instance id. A typed reference answers null when the object
// found is not of its class.
template <typename T>
class PPtr
{
public:
    PPtr() : m_InstanceID(0) {}
    explicit PPtr(int32_t instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t id) { m_InstanceID = id; }

    T* Dereference() const
    {
        Object* o = PPtrDereference(m_InstanceID);
        if (o == nullptr || !o->IsDerivedFrom(TypeOf<T>()))
            return nullptr;
        return static_cast<T*>(o);
    }
    operator T*() const { return Dereference(); }
    T* operator->() const { return Dereference(); }
    bool operator==(const PPtr& o) const { return m_InstanceID == o.m_InstanceID; }
    bool operator!=(const PPtr& o) const { return m_InstanceID != o.m_InstanceID; }

private:
    int32_t m_InstanceID;
};
