#pragma once
// Connects objects in memory with the serialized files they come from: the known streams by
// path name, instance ids for stored objects, producing and reading objects, and handing them
// to the main thread. Lock order: manager lock, thread-loaded table lock, object lock.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/object/PersistentManagerHooks.h"

class Object;
class SerializedFile;
class Type;
class TypeTree;
struct ThreadLoadedTable;

struct PersistentFileIdentifier
{
    core::string pathName;
    int32_t type = 0;
    uint32_t guid[4] = {0, 0, 0, 0};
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
    int LoadFileCompletely(const char* pathName, const int64_t* localIdentifiers, int32_t* outIDs, int count,
                           bool rangeMode);
    int LoadFileAndIntegrate(const char* pathName);
    void IntegrateAllThreadedObjects();
    void MakeObjectUnpersistent(int32_t instanceID, int mode);
    bool IsObjectAvailable(int32_t instanceID);
    bool ReloadFromDisk(Object& object);
    // Ids of the loaded-but-not-integrated objects; the table is not changed.
    void CollectThreadLoadedIDs(dynamic_array<int32_t>& ids);
    const Type* GetSerializedClass(int32_t instanceID);
    int32_t GetInstanceIDFromPathAndLocalID(const char* pathName, int64_t localIdentifier);
    bool ForgetStreamInstanceIDs(const char* pathName);
    size_t GetThreadLoadedCount();

    // Remapper.
    ObjectIdentifier InstanceIDToIdentifier(int32_t instanceID);
    int32_t IdentifierToInstanceID(const ObjectIdentifier& identifier);
    int32_t GetHighestInstanceID() const { return m_HighestID; }
    void SetHighestInstanceID(int32_t id) { m_HighestID = id; }
    // In the context of the stream being read.
    int32_t LocalToInstanceID(const ObjectIdentifier& local);
    ObjectIdentifier InstanceIDToLocal(int32_t instanceID);

private:
    struct Stream
    {
        SerializedFile* file = nullptr;
        dynamic_array<int64_t>* destroyed = nullptr;
        int result = 0;
        std::map<int32_t, int32_t> localToStream;
        std::map<int32_t, int32_t> streamToLocal;
    };
    struct IdentifierLess
    {
        bool operator()(const ObjectIdentifier& a, const ObjectIdentifier& b) const
        {
            return a.serializedFileIndex != b.serializedFileIndex ? a.serializedFileIndex < b.serializedFileIndex
                                                                  : a.localIdentifierInFile < b.localIdentifierInFile;
        }
    };

protected:
    void AddStream();

private:
    SerializedFile* GetStream(int32_t streamIndex);
    bool ResolveStreamPath(const core::string& pathName, core::string& out) const;
    void RegisterExternals(int32_t streamIndex);
    void CloseStream(int32_t streamIndex, bool dropDestroyedList);
    bool IsDestroyed(int32_t streamIndex, int64_t localIdentifier) const;
    Object* LoadObject(int32_t instanceID, bool persistent);
    Object* ProduceObject(SerializedFile& file, int64_t localIdentifier, int32_t instanceID);
    void LoadPendingObjects();
    void FinishLoading();

    dynamic_array<Stream*> m_Streams;
    std::map<int32_t, ObjectIdentifier> m_IDToIdentifier;
    std::map<ObjectIdentifier, int32_t, IdentifierLess> m_IdentifierToID;
    int32_t m_HighestID = 0;
    int32_t m_RangeFirst = 0;
    int32_t m_RangeLast = 0;
    int32_t m_RangeStream = -1;
    std::map<core::string, core::string> m_PathRemap;
    dynamic_array<core::string> m_SearchRoots;
    std::map<core::string, bool> m_Explicit;
    int32_t m_StreamBeingRead = -1;
    ThreadLoadedTable* m_ThreadLoaded;
    Mutex m_Mutex;
    Mutex m_ThreadLoadedMutex;
    Mutex m_ExplicitMutex;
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
    std::map<core::string, int32_t> m_Lookup;
};

// The global manager; creating it installs the object model's hooks.
void CreatePersistentManager();
void CleanupPersistentManager();
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();
