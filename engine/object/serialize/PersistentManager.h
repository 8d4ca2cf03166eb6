#pragma once
// Connects objects in memory with the serialized files they come from: the known streams by
// path name, instance ids for stored objects, producing and reading objects, and handing them
// to the main thread. Lock order: manager lock, thread-loaded table lock, object lock.
#include <cstdint>
#include <map>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/SortedBlockMap.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/object/PersistentManagerHooks.h"

class AwakeFromLoadQueue;
class Object;
class SerializedFile;
struct SerializedFileObjectInfo;
class Type;
class TypeTree;
struct ThreadLoadedTable;

struct PersistentFileIdentifier
{
    core::string pathName;
    int32_t type = 0;
    uint32_t guid[4] = {0, 0, 0, 0};
};

// Given by loading operations: a progress value to update and callbacks for every object.
struct LoadProgress
{
    typedef void (*Callback)(Object* loaded, void* userData);
    float* progress = nullptr;
    float weight = 1.0f;
    int total = 0;
    int done = 0;
    dynamic_array<std::pair<Callback, void*>> callbacks;

    void AddCallback(Callback callback, void* userData) { callbacks.push_back(std::make_pair(callback, userData)); }
    // One object dealt with: advances the count and the value; for an object that was loaded
    // (not skipped) the callbacks are called with it.
    void Step(Object* loaded, bool notify = true);
};

class PersistentManager
{
public:
    PersistentManager();
    virtual ~PersistentManager();

    virtual int32_t InsertFileIdentifier(const PersistentFileIdentifier& identifier, bool create) = 0;
    virtual int32_t InsertPathName(const char* pathName, bool create) = 0;
    virtual core::string PathNameAt(int32_t streamIndex) const = 0;
    virtual PersistentFileIdentifier FileIdentifierAt(int32_t streamIndex) const = 0;

    void Lock() { m_Mutex.Lock(); }
    void Unlock() { m_Mutex.Unlock(); }

    // Block size of the two-block cache each opened file reads through (7168 by default);
    // files opened later use it. Larger blocks trade memory per open file for fewer reads.
    void SetCacheBlockSize(size_t bytes) { m_CacheBlockSize = bytes < 1024 ? 1024 : bytes; }
    size_t GetCacheBlockSize() const { return m_CacheBlockSize; }

    // Relative stream names resolve only under these folders (first match wins).
    void AddSearchRoot(const char* folder);
    void SetPathRemap(const char* pathName, const char* pathToOpen);
    bool LoadStream(const char* pathName, const char* fileSystemPath, uint32_t options = 0, size_t start = 0,
                    int64_t size = -1);
    bool IsStreamLoaded(const char* pathName);
    bool IsStreamLoadedExplicitly(const char* pathName);
    SerializedFile* GetSerializedFile(const char* pathName);
    void UnloadStream(const char* pathName, bool dropDestroyedList = true);
    void UnloadUnusedStreams();
    core::string GetLoadError(const char* pathName);

    Object* ReadObject(int32_t instanceID);
    Object* FindOrProduceObject(int32_t instanceID);
    void LoadObjects(const int32_t* ids, int count, bool sort);
    void LoadObjects(const int32_t* ids, int count, LoadProgress* progress, bool sort);
    int LoadFileCompletely(const char* pathName, const int64_t* localIdentifiers, int32_t* outIDs, int count,
                           bool rangeMode);
    int LoadFileCompletely(const char* pathName, const int64_t* localIdentifiers, int32_t* outIDs, int count,
                           bool rangeMode, LoadProgress* progress);
    int LoadFileAndIntegrate(const char* pathName);
    void IntegrateAllThreadedObjects();
    // Moves the loaded records of `ids` (those with an object) into `queue`, out of the table.
    void ExtractAwakeFromLoadQueue(const int32_t* ids, int count, AwakeFromLoadQueue& queue);
    // The thread-safe lookup for the loading thread: the object of a ready record, or null.
    Object* FindThreadLoadedObject(int32_t instanceID);
    void MakeObjectUnpersistent(int32_t instanceID, int mode);
    bool IsObjectAvailable(int32_t instanceID);
    bool ReloadFromDisk(Object& object);
    // Ids of the loaded-but-not-integrated objects; the table is not changed.
    void CollectThreadLoadedIDs(dynamic_array<int32_t>& ids);
    const Type* GetSerializedClass(int32_t instanceID);
    const Type* GetSerializedClass(const char* pathName, int64_t localIdentifier);
    // One entry per id (null where unknown); identifiers, when asked for, as the remapper has them.
    void GetSerializedClasses(const int32_t* ids, int count, dynamic_array<const Type*>& types,
                              dynamic_array<ObjectIdentifier>* identifiers = nullptr);
    // The local identifiers of the file's objects in table order, optionally with their types;
    // false when the file cannot be opened.
    bool ListObjectsInFile(const char* pathName, dynamic_array<int64_t>& localIdentifiers,
                           dynamic_array<const Type*>* types = nullptr);
    // Appends the ids of the stream's objects that are in the instance-id map.
    void GetLoadedInstanceIDsAtPath(const char* pathName, dynamic_array<int32_t>& ids);
    int32_t GetInstanceIDFromPathAndLocalID(const char* pathName, int64_t localIdentifier);
    bool ForgetStreamInstanceIDs(const char* pathName);
    size_t GetThreadLoadedCount();

    // Integration of thread-loaded objects one at a time, for load operations. The loading
    // thread holds the integration mutex while a batch of objects is being read; the main
    // thread only try-locks it, so it never waits for the loading thread.
    bool TryLockIntegrationMutex() { return m_IntegrationMutex.TryLock(); }
    void LockIntegrationMutex() { m_IntegrationMutex.Lock(); }
    void UnlockIntegrationMutex() { m_IntegrationMutex.Unlock(); }
    // The caller holds the integration mutex; this call releases it (before the object is
    // woken). Registers and wakes the object of `instanceID`; null when no object of that id
    // waits for integration or its read has not finished.
    Object* IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID);
    // Appends the ids of the read objects waiting for main-thread integration that no load
    // operation has taken yet, and marks them taken (the objects stay in the table until they
    // are integrated).
    void MoveLoadedObjectsToIntegrationQueue(dynamic_array<int32_t>& ids);

    // Remapper.
    ObjectIdentifier InstanceIDToIdentifier(int32_t instanceID);
    int32_t IdentifierToInstanceID(const ObjectIdentifier& identifier);
    // Locked forms over arrays, for tables that outlive a referenced stream's ids: the
    // identifiers ({-1, 0} where unknown), and the ids they have now (new ones where the stream's
    // ids were forgotten since; 0 for {-1, 0}).
    void InstanceIDsToIdentifiers(const int32_t* ids, size_t count, ObjectIdentifier* out);
    void IdentifiersToInstanceIDs(const ObjectIdentifier* identifiers, size_t count, int32_t* out);
    int32_t GetHighestInstanceID() const { return m_HighestID; }
    void SetHighestInstanceID(int32_t id)
    {
        m_HighestWasSetBack = m_HighestWasSetBack || id < m_HighestID;
        m_HighestID = id;
    }
    // In the context of the stream being read.
    int32_t LocalToInstanceID(const ObjectIdentifier& local);
    // In the context of the stream being written: (local file index, local identifier); a
    // referenced stream new to it becomes its next external. (0, 0) for id 0, an id the remapper
    // does not know, or when no stream is being written.
    ObjectIdentifier InstanceIDToLocal(int32_t instanceID);

    // Writing a file: references are stored relative to the stream being written, whose
    // externals grow as other streams are referenced. Returns the stream index.
    int32_t BeginWriting(const char* pathName);
    void EndWriting();
    int32_t GetStreamBeingWritten() const { return m_StreamBeingWritten; }
    // The externals of a stream, in local file index order (1, 2, ...).
    void GetExternals(const char* pathName, dynamic_array<PersistentFileIdentifier>& out);

private:
    // The manager's tables allocate under its own label, not through the global new.
    template <typename Key, typename Value>
    using LabelledMap = std::map<Key, Value, std::less<Key>, stl_allocator<std::pair<const Key, Value>, kMemManager>>;
    typedef LabelledMap<int32_t, int32_t> StreamIndexMap;

    struct Stream
    {
        SerializedFile* file = nullptr;
        dynamic_array<int64_t>* destroyed = nullptr;
        int result = 0;
        StreamIndexMap localToStream;
        StreamIndexMap streamToLocal;
        // Externals gained while writing a stream whose file is not open.
        dynamic_array<PersistentFileIdentifier> writtenExternals;
    };
    struct IdentifierLess
    {
        bool operator()(const ObjectIdentifier& a, const ObjectIdentifier& b) const
        {
            return a.serializedFileIndex != b.serializedFileIndex ? a.serializedFileIndex < b.serializedFileIndex
                                                                  : a.localIdentifierInFile < b.localIdentifierInFile;
        }
    };
    // Both grow at their end as a file's objects get their ids, which blocks of sorted
    // entries take at a fraction of a tree node's cost.
    typedef SortedBlockMap<ObjectIdentifier, int32_t, IdentifierLess> IdentifierMap;
    typedef SortedBlockMap<int32_t, ObjectIdentifier> IDMap;

protected:
    void AddStream();

private:
    SerializedFile* GetStream(int32_t streamIndex);
    bool ResolveStreamPath(const core::string& pathName, core::string& out) const;
    void RegisterExternals(int32_t streamIndex);
    void CloseStream(int32_t streamIndex, bool dropDestroyedList);
    bool IsDestroyed(int32_t streamIndex, int64_t localIdentifier) const;
    Object* LoadObject(int32_t instanceID, bool persistent);
    Object* ProduceObject(SerializedFile& file, int32_t streamIndex, const SerializedFileObjectInfo& info,
                          int32_t instanceID);
    // One object of a batch being loaded.
    struct LoadEntry
    {
        Object* object;
        const SerializedFileObjectInfo* info; // null when the object is not to be read
        const TypeTree* tree;
        uint32_t record; // where the record was in the thread-loaded table
        bool viaTree;
    };
    // Loads the first objects of a list of one open stream's objects (at most kLoadBatch; a
    // zero id is skipped): answers how many were dealt with, at least one.
    int LoadStreamObjects(SerializedFile& file, int32_t stream, const int64_t* localIdentifiers, const int32_t* ids,
                          int count, bool persistent, LoadProgress* progress);
    static bool ScriptPendingInBatch(const SerializedFile& file, const SerializedFileObjectInfo& info,
                                     const int64_t* localIdentifiers, const LoadEntry* entries, int count);
    void LoadPendingObjects();
    // Get or create, searching from `cursor` (moved past the entry found or made), which makes
    // a run of identifiers in ascending order cost no searches.
    int32_t IdentifierToInstanceID(const ObjectIdentifier& identifier, IdentifierMap::iterator* cursor);

    static constexpr int kLoadBatch = 64;
    static constexpr size_t kSequentialReadAhead = 1 << 20;
    void FinishLoading();

    dynamic_array<Stream*> m_Streams;
    IDMap m_IDToIdentifier;
    IdentifierMap m_IdentifierToID;
    int32_t m_HighestID = 0;
    // Once the highest id went back, a new id may equal one handed out before.
    bool m_HighestWasSetBack = false;
    int32_t m_RangeFirst = 0;
    int32_t m_RangeLast = 0;
    int32_t m_RangeStream = -1;
    LabelledMap<core::string, core::string> m_PathRemap;
    dynamic_array<core::string> m_SearchRoots;
    LabelledMap<core::string, bool> m_Explicit;
    int32_t m_StreamBeingRead = -1;
    int32_t m_StreamBeingWritten = -1;
    size_t m_CacheBlockSize = 7168;
    ThreadLoadedTable* m_ThreadLoaded;
    Mutex m_Mutex;
    Mutex m_ThreadLoadedMutex;
    Mutex m_ExplicitMutex;
    Mutex m_IntegrationMutex;
};

class PathNamePersistentManager : public PersistentManager
{
public:
    int32_t InsertFileIdentifier(const PersistentFileIdentifier& identifier, bool create) override;
    int32_t InsertPathName(const char* pathName, bool create) override;
    core::string PathNameAt(int32_t streamIndex) const override;
    PersistentFileIdentifier FileIdentifierAt(int32_t streamIndex) const override;

private:
    dynamic_array<core::string> m_PathNames;
    std::map<core::string, int32_t, std::less<core::string>,
             stl_allocator<std::pair<const core::string, int32_t>, kMemManager>>
        m_Lookup;
};

// The global manager; creating it installs the object model's hooks.
void CreatePersistentManager();
void CleanupPersistentManager();
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();
