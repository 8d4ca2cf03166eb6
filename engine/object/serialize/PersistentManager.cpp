#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/ObjectHashes.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <sparsehash/dense_hash_map>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/object/Object.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/Type.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/serialize/ResourceImage.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"

namespace
{
PersistentManager* gPersistentManager = nullptr;

// How many objects ahead a batch asks for the loaded-objects table's buckets.
const int kSlotPrefetchDistance = 8;
// Lookups in the instance-id map per hold of its guard.
const int kMapLookupRun = 1024;
} // namespace

// The objects a batch is reading, by id, for the references between them: while the batch's
// data is read, nothing else may integrate, register or destroy them (their records say
// "reading" under the integration lock), so an id of the batch names the object produced for
// it, as the table would answer, without a lock or a hash. Seen only by the reading thread.
namespace persistent_manager_detail
{
// Room for a whole batch (checked against the batch's size where it is filled).
constexpr int kBatchObjectsRoom = 64;
struct BatchObjects
{
    struct Entry
    {
        int32_t id;
        Object* object;
    };
    Entry entries[kBatchObjectsRoom];
    int count = 0;

    Object* Find(int32_t id) const
    {
        const Entry* end = entries + count;
        const Entry* at = std::lower_bound(entries, end, id, [](const Entry& e, int32_t key) { return e.id < key; });
        return at != end && at->id == id ? at->object : nullptr;
    }
};
thread_local const BatchObjects* t_BatchBeingRead = nullptr;

// Set for the reading of one batch, the one before given back after (a read inside a read).
class BatchBeingReadScope
{
public:
    explicit BatchBeingReadScope(const BatchObjects& batch) : m_Previous(t_BatchBeingRead)
    {
        t_BatchBeingRead = &batch;
    }
    ~BatchBeingReadScope() { t_BatchBeingRead = m_Previous; }
    BatchBeingReadScope(const BatchBeingReadScope&) = delete;
    BatchBeingReadScope& operator=(const BatchBeingReadScope&) = delete;

private:
    const BatchObjects* m_Previous;
};
} // namespace persistent_manager_detail

// Named, not anonymous: ThreadLoadedTable is declared in a header and hashes with it.
namespace persistent_manager_detail
{
struct JenkinsHash
{
    size_t operator()(int32_t key) const { return JenkinsHash32(uint32_t(key)); }
};
} // namespace persistent_manager_detail
using persistent_manager_detail::JenkinsHash;

namespace
{
bool IsDefaultResourcesName(const core::string& name)
{
    return StrICmp(name.c_str(), "library/quarn default resources") == 0 ||
           StrICmp(name.c_str(), "library/quarn editor resources") == 0;
}

// Stream names come from files: absolute paths and parent steps could reach anywhere.
bool IsSafeRelativeName(const core::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == core::string::npos)
            end = name.size();
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return false;
        start = end + 1;
    }
    return true;
}

class Locker
{
public:
    explicit Locker(Mutex& m) : m_M(m) { m_M.Lock(); }
    ~Locker() { m_M.Unlock(); }

private:
    Mutex& m_M;
};
} // namespace

struct ThreadLoadedRecord
{
    ThreadLoadedRecord() = default;
    // A record of a new object, with what integration needs of it read while it is at hand.
    ThreadLoadedRecord(int32_t id, Object* o, bool isLoaded) : object(o), instanceID(id), loaded(isLoaded)
    {
        const AwakeFromLoadQueue::Item item = AwakeFromLoadQueue::ItemFor(*o);
        type = item.type;
        typeIndexSet = item.typeIndexSet;
    }

    const TypeTree* tree = nullptr;
    Object* object = nullptr;
    const Type* type = nullptr;
    int32_t instanceID = 0; // 0 once the record was removed
    bool readThroughTypeTree = false;
    bool ready = false;
    bool loaded = false;
    // Handed to a reader that has not finished: the object's fields are being written.
    bool reading = false;
    bool typeIndexSet = false;
    // Handed to a load operation's integration queue.
    bool queued = false;

    // Integration and extraction take an object only once nothing will read into it any more:
    // produced objects wait for their read, and a running load's batch for its end.
    bool ReadFinished() const { return object != nullptr && loaded && !reading; }
};

// The records in the order they were added, found by id through a hash map of their positions.
// The map's slots take 8 bytes instead of a record's 24 plus the key, so the lookups of a large
// load are scattered over a quarter of the memory; and walking the records reads them in the
// order they were loaded (for a file, ascending ids) without visiting the map's empty buckets.
// A removed record stays behind as a gap until the table empties or gaps are most of it.
struct ThreadLoadedTable
{
    google::dense_hash_map<int32_t, uint32_t, JenkinsHash> map;
    dynamic_array<ThreadLoadedRecord> records;
    size_t gaps = 0;

    ThreadLoadedTable() : records(kMemManager)
    {
        map.set_empty_key(-1);
        map.set_deleted_key(-2);
    }
    typedef std::pair<const int32_t, uint32_t> Slot;
    size_t Size() const { return map.size(); }
    bool Empty() const { return map.empty(); }
    ThreadLoadedRecord* Find(int32_t id)
    {
        auto it = map.find(id);
        return it != map.end() ? &records[it->second] : nullptr;
    }
    // Adds a record for an id the table does not have; an existing record is kept and answered.
    ThreadLoadedRecord* Insert(const ThreadLoadedRecord& record)
    {
        auto result = map.insert(std::make_pair(record.instanceID, uint32_t(records.size())));
        if (result.second)
            records.push_back(record);
        return &records[result.first->second];
    }
    uint32_t PositionOf(const ThreadLoadedRecord* record) const { return uint32_t(record - records.data()); }
    // Asks the processor for the bucket where the search for `id` starts; a large table is
    // scattered over memory by the hash, so a batch requests its buckets some ids ahead.
    __attribute__((always_inline)) void PrefetchSlot(int32_t id) const
    {
        const Slot* table = map.end().pos - map.bucket_count();
        __builtin_prefetch(table + (JenkinsHash()(id) & (map.bucket_count() - 1)));
    }
    // The record of `id` by the position where it was: still there when the position holds a
    // record of `id` (ids are unique among the records kept). Otherwise (removed, moved when
    // gaps were closed, or the table emptied) it is searched for.
    ThreadLoadedRecord* Recheck(uint32_t position, int32_t id)
    {
        if (position < records.size() && records[position].instanceID == id)
            return &records[position];
        return Find(id);
    }
    typedef google::dense_hash_map<int32_t, uint32_t, JenkinsHash>::iterator Position;
    // The record of `id` with its place in the map (end() when absent), for a removal without
    // a second search.
    ThreadLoadedRecord* Find(int32_t id, Position& position)
    {
        position = map.find(id);
        return position != map.end() ? &records[position->second] : nullptr;
    }
    bool Erase(int32_t id)
    {
        auto it = map.find(id);
        if (it == map.end())
            return false;
        EraseAt(it);
        return true;
    }
    void EraseAt(Position it)
    {
        EraseAtWithoutCompacting(it);
        Compact();
    }
    // For a run of erasures, each record found afresh, with one Compact() after the run.
    void EraseAtWithoutCompacting(Position it)
    {
        records[it->second] = ThreadLoadedRecord();
        map.erase(it);
        ++gaps;
    }
    void Compact()
    {
        if (map.empty())
            Clear();
        else if (gaps > 1024 && gaps * 2 > records.size())
            CloseGaps();
    }
    // Empty, and back to the smallest size.
    void Clear()
    {
        map.clear();
        map.resize(0);
        records.clear_dealloc();
        gaps = 0;
    }
    template <typename F>
    void ForEach(F f)
    {
        for (ThreadLoadedRecord& r : records)
            if (r.instanceID != 0)
                f(r);
    }
    // Set when a record without the loaded flag is added (only objects produced and not read
    // have one), cleared by a search that finds none: loading pending objects skips the walk
    // over the whole table while it is clear.
    bool mayHaveUnloaded = false;
    // Room for `more` records beyond the present ones, so a large load does not rehash the
    // table again and again while it grows.
    void Reserve(size_t more)
    {
        map.resize(map.size() + more);
        // At least doubling, so that many small loads in a row do not copy the records each time.
        const size_t needed = records.size() + more;
        if (needed > records.capacity())
            records.reserve(std::max(needed, records.capacity() * 2));
    }

private:
    void CloseGaps()
    {
        size_t kept = 0;
        for (size_t i = 0; i < records.size(); ++i)
        {
            if (records[i].instanceID == 0)
                continue;
            records[kept] = records[i];
            map[records[kept].instanceID] = uint32_t(kept);
            ++kept;
        }
        records.resize_uninitialized(kept);
        gaps = 0;
    }
};

PersistentManager::PersistentManager()
    : m_Streams(kMemManager), m_IDToIdentifier(kMemSerialization), m_IdentifierToID(kMemSerialization),
      m_SearchRoots(kMemManager)
{
    m_ThreadLoaded = QUARN_NEW(ThreadLoadedTable, kMemManager)();
}

PersistentManager::~PersistentManager()
{
    for (size_t i = 0; i < m_Streams.size(); ++i)
    {
        CloseStream(int32_t(i), true);
        QUARN_DELETE(m_Streams[i], kMemManager);
    }
    QUARN_DELETE(m_ThreadLoaded, kMemManager);
}

void PersistentManager::AddStream()
{
    m_Streams.push_back(QUARN_NEW(Stream, kMemManager)());
}

void PersistentManager::AddSearchRoot(const char* folder)
{
    Locker lock(m_Mutex);
    m_SearchRoots.push_back(core::string(folder));
}

void PersistentManager::SetPathRemap(const char* pathName, const char* pathToOpen)
{
    Locker lock(m_Mutex);
    // Keyed in lower case: stream path names are matched without case (the built-in resource
    // manager asks for "Library/..." while files refer to "library/...").
    const core::string key = ToLower(core::string(pathName));
    if (pathToOpen == nullptr || pathToOpen[0] == 0)
        m_PathRemap.erase(key);
    else
        m_PathRemap[key] = pathToOpen;
}

bool PersistentManager::ResolveStreamPath(const core::string& pathName, core::string& out) const
{
    auto remap = m_PathRemap.find(ToLower(pathName));
    if (remap != m_PathRemap.end())
    {
        out = remap->second;
        return FileExists(out);
    }
    if (!IsSafeRelativeName(pathName))
        return false;
    for (const core::string& root : m_SearchRoots)
    {
        core::string candidate = root;
        if (!candidate.empty() && candidate[candidate.size() - 1] != '/')
            candidate += "/";
        candidate += pathName;
        if (FileExists(candidate))
        {
            out = candidate;
            return true;
        }
    }
    return false;
}

void PersistentManager::RegisterExternals(int32_t streamIndex)
{
    Stream& stream = *m_Streams[size_t(streamIndex)];
    const dynamic_array<SerializedFile::FileIdentifier>& externals = stream.file->GetExternalRefs();
    for (size_t n = 0; n < externals.size(); ++n)
    {
        PersistentFileIdentifier id;
        id.pathName = externals[n].pathName;
        id.type = externals[n].type;
        memcpy(id.guid, externals[n].guid, sizeof(id.guid));
        int32_t s = InsertFileIdentifier(id, true);
        Stream& own = *m_Streams[size_t(streamIndex)];
        own.localToStream[int32_t(n + 1)] = s;
        own.streamToLocal[s] = int32_t(n + 1);
    }
    Stream& own = *m_Streams[size_t(streamIndex)];
    own.localToStream[0] = streamIndex;
    own.streamToLocal[streamIndex] = 0;
}

SerializedFile* PersistentManager::GetStream(int32_t streamIndex)
{
    if (streamIndex < 0 || size_t(streamIndex) >= m_Streams.size())
        return nullptr;
    Stream& stream = *m_Streams[size_t(streamIndex)];
    if (stream.file != nullptr)
        return stream.file;
    core::string pathName = PathNameAt(streamIndex);
    core::string path;
    if (!ResolveStreamPath(pathName, path))
        return nullptr;
    uint32_t options = IsDefaultResourcesName(pathName) ? uint32_t(kIsBuiltinResourcesFile) : 0u;
    ResourceImageGroup* images = QUARN_NEW(ResourceImageGroup, kMemSerialization)();
    if (images->OpenBeside(path.c_str()) == 0)
    {
        QUARN_DELETE(images, kMemSerialization);
        images = nullptr;
    }
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    int result = file->InitializeRead(path.c_str(), images, m_CacheBlockSize, options, 0, -1);
    m_Streams[size_t(streamIndex)]->result = result;
    if (result != kSerializedFileSuccess)
    {
        file->Release();
        return nullptr;
    }
    m_Streams[size_t(streamIndex)]->file = file;
    RegisterExternals(streamIndex);
    return file;
}

bool PersistentManager::LoadStream(const char* pathName, const char* fileSystemPath, uint32_t options, size_t start,
                                   int64_t size)
{
    Locker lock(m_Mutex);
    int32_t index = InsertPathName(pathName, true);
    if (m_Streams[size_t(index)]->file != nullptr)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        return false;
    }
    if (!FileExists(core::string(fileSystemPath)))
        return false;
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
    int result = file->InitializeRead(fileSystemPath, m_CacheBlockSize, options, start, size);
    m_Streams[size_t(index)]->result = result;
    if (result != kSerializedFileSuccess)
    {
        file->Release();
        return false;
    }
    file->SetLoadedExplicitly(true);
    m_Streams[size_t(index)]->file = file;
    RegisterExternals(index);
    Locker explicitLock(m_ExplicitMutex);
    m_Explicit[core::string(pathName)] = true;
    return true;
}

bool PersistentManager::IsStreamLoaded(const char* pathName)
{
    Locker lock(m_Mutex);
    int32_t index = InsertPathName(pathName, false);
    return index >= 0 && m_Streams[size_t(index)]->file != nullptr;
}

bool PersistentManager::IsStreamLoadedExplicitly(const char* pathName)
{
    Locker lock(m_ExplicitMutex);
    return m_Explicit.count(core::string(pathName)) != 0;
}

SerializedFile* PersistentManager::GetSerializedFile(const char* pathName)
{
    Locker lock(m_Mutex);
    return GetStream(InsertPathName(pathName, true));
}

void PersistentManager::CloseStream(int32_t streamIndex, bool dropDestroyedList)
{
    Stream& stream = *m_Streams[size_t(streamIndex)];
    if (dropDestroyedList && stream.destroyed != nullptr)
    {
        QUARN_DELETE(stream.destroyed, kMemSerialization);
        stream.destroyed = nullptr;
    }
    if (stream.file != nullptr)
    {
        stream.file->Release();
        stream.file = nullptr;
    }
    stream.localToStream.clear();
    stream.streamToLocal.clear();
}

void PersistentManager::UnloadStream(const char* pathName, bool dropDestroyedList)
{
    Locker lock(m_Mutex);
    int32_t index = InsertPathName(pathName, false);
    if (index < 0 || m_Streams[size_t(index)]->file == nullptr)
        return;
    CloseStream(index, dropDestroyedList);
    Locker explicitLock(m_ExplicitMutex);
    m_Explicit.erase(core::string(pathName));
}

void PersistentManager::UnloadUnusedStreams()
{
    Locker lock(m_Mutex);
    int closed = 0;
    int open = 0;
    for (size_t i = 0; i < m_Streams.size(); ++i)
    {
        Stream& s = *m_Streams[i];
        if (s.file == nullptr)
            continue;
        if (!s.file->IsLoadedExplicitly() && (s.destroyed == nullptr || s.destroyed->empty()))
        {
            CloseStream(int32_t(i), true);
            ++closed;
        }
        else
            ++open;
    }
    LogStringMsg("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", closed, open);
}

core::string PersistentManager::GetLoadError(const char* pathName)
{
    Locker lock(m_Mutex);
    int32_t index = InsertPathName(pathName, true);
    GetStream(index);
    int result = m_Streams[size_t(index)]->result;
    if (result == kSerializedFileVersionTooNew)
        return Format("Failed to load '%s' because its serialized file version is higher than what this version of "
                      "Quarn supports.",
                      pathName);
    if (result == kSerializedFileInvalid)
        return Format("Unknown error occurred while loading '%s'.", pathName);
    return core::string();
}

ObjectIdentifier PersistentManager::InstanceIDToIdentifier(int32_t instanceID)
{
    if (m_RangeStream != -1 && instanceID >= m_RangeFirst && instanceID <= m_RangeLast)
        return ObjectIdentifier{m_RangeStream, int64_t(instanceID - m_RangeFirst) / 2};
    auto it = m_IDToIdentifier.find(instanceID);
    if (it != m_IDToIdentifier.end())
        return it->second;
    return ObjectIdentifier{-1, 0};
}

int32_t PersistentManager::IdentifierToInstanceID(const ObjectIdentifier& identifier)
{
    return IdentifierToInstanceID(identifier, nullptr);
}

void PersistentManager::InstanceIDsToIdentifiers(const int32_t* ids, size_t count, ObjectIdentifier* out)
{
    Locker lock(m_Mutex);
    for (size_t i = 0; i < count; ++i)
        out[i] = ids[i] != 0 ? InstanceIDToIdentifier(ids[i]) : ObjectIdentifier{-1, 0};
}

void PersistentManager::IdentifiersToInstanceIDs(const ObjectIdentifier* identifiers, size_t count, int32_t* out)
{
    Locker lock(m_Mutex);
    for (size_t i = 0; i < count; ++i)
        out[i] = IdentifierToInstanceID(identifiers[i], nullptr);
}

int32_t PersistentManager::IdentifierToInstanceID(const ObjectIdentifier& identifier, IdentifierMap::iterator* cursor)
{
    if (identifier.serializedFileIndex == -1)
        return 0;
    if (identifier.serializedFileIndex == m_RangeStream)
        return int32_t(m_RangeFirst + 2 * identifier.localIdentifierInFile);
    IdentifierLess less;
    IdentifierMap::iterator it;
    // Above every identifier known (a file's new identifiers, in order): new, and appended.
    const bool above = m_IdentifierToID.IsAboveAll(identifier);
    if (above)
        it = m_IdentifierToID.end();
    else
    {
        // The cursor serves when it is where the identifier belongs: the first entry not below
        // it, after one that is. For identifiers in ascending order it is, and no search is
        // needed.
        if (cursor != nullptr && (*cursor == m_IdentifierToID.end() || !less((*cursor)->first, identifier)) &&
            (*cursor == m_IdentifierToID.begin() || less(std::prev(*cursor)->first, identifier)))
            it = *cursor;
        else
            it = m_IdentifierToID.lower_bound(identifier);
        if (it != m_IdentifierToID.end() && !less(identifier, it->first))
        {
            if (cursor != nullptr)
                *cursor = std::next(it);
            return it->second;
        }
    }
    // Ids are positive and even; past the top of the range there are none to give.
    if (m_HighestID > INT32_MAX - 2)
    {
        ErrorString("Out of persistent instance ids");
        return 0;
    }
    m_HighestID += 2;
    // The new id is the highest, so it goes at the end (unless the highest id was set back).
    if (m_IDToIdentifier.IsAboveAll(m_HighestID))
        m_IDToIdentifier.AppendAboveAll(m_HighestID, identifier);
    else
        m_IDToIdentifier.insert(m_IDToIdentifier.end(), m_HighestID, identifier).first->second = identifier;
    if (above)
        it = m_IdentifierToID.AppendAboveAll(identifier, m_HighestID);
    else
        it = m_IdentifierToID.insert(it, identifier, m_HighestID).first;
    if (cursor != nullptr)
        *cursor = std::next(it);
    return m_HighestID;
}

int32_t PersistentManager::LocalToInstanceID(const ObjectIdentifier& local)
{
    Locker lock(m_Mutex);
    if (local.localIdentifierInFile == 0 || m_StreamBeingRead < 0)
        return 0;
    int32_t stream = m_StreamBeingRead;
    if (local.serializedFileIndex != 0)
    {
        const Stream& s = *m_Streams[size_t(m_StreamBeingRead)];
        auto it = s.localToStream.find(local.serializedFileIndex);
        if (it == s.localToStream.end())
            return 0;
        stream = it->second;
    }
    return IdentifierToInstanceID(ObjectIdentifier{stream, local.localIdentifierInFile});
}

ObjectIdentifier PersistentManager::InstanceIDToLocal(int32_t instanceID)
{
    Locker lock(m_Mutex);
    if (instanceID == 0)
        return ObjectIdentifier{0, 0};
    ObjectIdentifier global = InstanceIDToIdentifier(instanceID);
    // Without a stream being written there is nothing to be relative to.
    if (global.serializedFileIndex < 0 || m_StreamBeingWritten < 0)
        return ObjectIdentifier{0, 0};
    Stream& written = *m_Streams[size_t(m_StreamBeingWritten)];
    auto found = written.streamToLocal.find(global.serializedFileIndex);
    if (found != written.streamToLocal.end())
        return ObjectIdentifier{found->second, global.localIdentifierInFile};
    PersistentFileIdentifier external = FileIdentifierAt(global.serializedFileIndex);
    int32_t local;
    if (written.file != nullptr)
    {
        SerializedFile::FileIdentifier e;
        e.pathName = external.pathName;
        e.type = external.type;
        memcpy(e.guid, external.guid, sizeof(e.guid));
        written.file->GetExternalRefsForWrite().push_back(e);
        local = int32_t(written.file->GetExternalRefs().size());
    }
    else
    {
        written.writtenExternals.push_back(external);
        local = int32_t(written.writtenExternals.size());
    }
    written.localToStream[local] = global.serializedFileIndex;
    written.streamToLocal[global.serializedFileIndex] = local;
    return ObjectIdentifier{local, global.localIdentifierInFile};
}

int32_t PersistentManager::BeginWriting(const char* pathName)
{
    Locker lock(m_Mutex);
    int32_t index = InsertPathName(pathName, true);
    Stream& s = *m_Streams[size_t(index)];
    s.localToStream[0] = index;
    s.streamToLocal[index] = 0;
    m_StreamBeingWritten = index;
    return index;
}

void PersistentManager::EndWriting()
{
    Locker lock(m_Mutex);
    m_StreamBeingWritten = -1;
}

void PersistentManager::GetExternals(const char* pathName, dynamic_array<PersistentFileIdentifier>& out)
{
    Locker lock(m_Mutex);
    out.clear();
    int32_t index = InsertPathName(pathName, false);
    if (index < 0)
        return;
    const Stream& s = *m_Streams[size_t(index)];
    if (s.file == nullptr)
    {
        for (const PersistentFileIdentifier& e : s.writtenExternals)
            out.push_back(e);
        return;
    }
    for (const SerializedFile::FileIdentifier& e : s.file->GetExternalRefs())
    {
        PersistentFileIdentifier id;
        id.pathName = e.pathName;
        id.type = e.type;
        memcpy(id.guid, e.guid, sizeof(id.guid));
        out.push_back(id);
    }
}

bool PersistentManager::IsDestroyed(int32_t streamIndex, int64_t localIdentifier) const
{
    const dynamic_array<int64_t>* d = m_Streams[size_t(streamIndex)]->destroyed;
    return d != nullptr && std::find(d->begin(), d->end(), localIdentifier) != d->end();
}

Object* PersistentManager::ProduceObject(SerializedFile& file, int32_t streamIndex,
                                         const SerializedFile::ObjectInfo& info, int32_t instanceID)
{
    const Type* type = nullptr;
    SerializedFile::LocalSerializedObjectIdentifier script;
    MemLabelId label;
    file.GetProduceData(info, type, script, label);
    Object* object = type != nullptr ? Object::Produce(type, instanceID, label, kCreateObjectFromNonMainThread) : nullptr;
    if (object == nullptr)
    {
        if (type != nullptr)
            ErrorStringMsg("Could not produce class with ID %d.\nThis could be caused by a class being stripped from "
                           "the build even though it is needed. Try disabling 'Strip Engine Code' in Player Settings.",
                           type->GetPersistentTypeID());
        else
            ErrorString("Could not produce class with NULL type.");
        return nullptr;
    }
    if (script.localIdentifierInFile != 0 && object->GetTypeRecord()->IsRegistered() &&
        TypeStorage::ManagedBehaviour.IsRegistered() && object->GetTypeRecord()->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
    {
        int32_t saved = m_StreamBeingRead;
        m_StreamBeingRead = streamIndex;
        int32_t scriptID = LocalToInstanceID(ObjectIdentifier{script.localSerializedFileIndex, script.localIdentifierInFile});
        m_StreamBeingRead = saved;
        Object* scriptObject = nullptr;
        {
            Locker tableLock(m_ThreadLoadedMutex);
            if (ThreadLoadedRecord* r = m_ThreadLoaded->Find(scriptID))
                scriptObject = r->object;
        }
        if (scriptObject == nullptr && scriptID != 0)
        {
            ObjectCreationLockScope objectLock;
            scriptObject = FindObjectInInstanceIDMap(scriptID);
        }
        const ManagedBehaviourScriptHooks& hooks = GetManagedBehaviourScriptHooks();
        if (hooks.setupBehaviourScript != nullptr)
            hooks.setupBehaviourScript(*object, scriptID, scriptObject);
    }
    return object;
}

Object* PersistentManager::LoadObject(int32_t instanceID, bool persistent)
{
    Locker lock(m_Mutex);
    ThreadLoadedRecord* record;
    {
        Locker tableLock(m_ThreadLoadedMutex);
        record = m_ThreadLoaded->Find(instanceID);
        if (record != nullptr && record->loaded)
            return record->object;
    }
    ObjectIdentifier id = InstanceIDToIdentifier(instanceID);
    if (id.serializedFileIndex < 0)
        return nullptr;
    SerializedFile* file = GetStream(id.serializedFileIndex);
    const SerializedFile::ObjectInfo* info = file != nullptr ? file->FindObject(id.localIdentifierInFile) : nullptr;
    if (info == nullptr || IsDestroyed(id.serializedFileIndex, id.localIdentifierInFile))
        return nullptr;
    Object* object;
    {
        // One table lock for producing and recording the object; producing takes the object
        // lock inside it, which keeps the lock order.
        Locker tableLock(m_ThreadLoadedMutex);
        record = m_ThreadLoaded->Find(instanceID);
        if (record == nullptr)
        {
            object = ProduceObject(*file, id.serializedFileIndex, *info, instanceID);
            if (object == nullptr)
                return nullptr;
            record = m_ThreadLoaded->Insert(ThreadLoadedRecord(instanceID, object, true));
        }
        else
        {
            record->loaded = true;
            object = record->object;
        }
        record->reading = true;
    }
    m_StreamBeingRead = id.serializedFileIndex;
    const TypeTree* tree = nullptr;
    bool viaTree = file->ReadObject(*info, persistent, *object, &tree);
    m_StreamBeingRead = -1;
    Locker tableLock(m_ThreadLoadedMutex);
    object->PostLoadThreaded();
    ThreadLoadedRecord* r = m_ThreadLoaded->Find(instanceID);
    if (r != nullptr)
    {
        r->tree = tree;
        r->readThroughTypeTree = viaTree;
        r->ready = true;
        r->reading = false;
    }
    return object;
}

bool PersistentManager::ScriptPendingInBatch(const SerializedFile& file, const SerializedFile::ObjectInfo& info,
                                             const int64_t* localIdentifiers, const LoadEntry* entries, int count)
{
    int16_t index = file.GetTypes()[info.typeID].m_ScriptTypeIndex;
    if (index < 0)
        return false;
    const SerializedFile::LocalSerializedObjectIdentifier& script = file.GetScriptTypes()[size_t(index)];
    if (script.localSerializedFileIndex != 0 || script.localIdentifierInFile == 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (entries[i].info != nullptr && localIdentifiers[i] == script.localIdentifierInFile)
            return true;
    return false;
}

int PersistentManager::LoadStreamObjects(SerializedFile& file, int32_t stream, const int64_t* localIdentifiers,
                                         const int32_t* ids, int count, bool persistent, LoadProgress* progress)
{
    LoadEntry entries[kLoadBatch];
    // The batch's objects are in flight until the end: one-by-one integration waits for it.
    Locker integrationLock(m_IntegrationMutex);
    // Get or produce the records in one hold of the table lock; the steps per object are those
    // of LoadObject.
    {
        Locker tableLock(m_ThreadLoadedMutex);
        for (int i = 0; i < count && i < kSlotPrefetchDistance; ++i)
            m_ThreadLoaded->PrefetchSlot(ids[i]);
        for (int i = 0; i < count; ++i)
        {
            if (i + kSlotPrefetchDistance < count)
                m_ThreadLoaded->PrefetchSlot(ids[i + kSlotPrefetchDistance]);
            LoadEntry& e = entries[i];
            e.object = nullptr;
            e.info = nullptr;
            int32_t id = ids[i];
            if (id == 0)
                continue;
            ThreadLoadedRecord* record = m_ThreadLoaded->Find(id);
            if (record != nullptr && record->loaded)
            {
                e.object = record->object;
                continue;
            }
            const SerializedFile::ObjectInfo* info = file.FindObject(localIdentifiers[i]);
            if (info == nullptr || IsDestroyed(stream, localIdentifiers[i]))
                continue;
            // A behaviour takes its class from its script when it is produced: a script of this
            // file still waiting in this batch is read first, by ending the batch here.
            if (record == nullptr && i > 0 && file.GetTypes()[info->typeID].m_ScriptTypeIndex >= 0 &&
                ScriptPendingInBatch(file, *info, localIdentifiers, entries, i))
            {
                count = i;
                break;
            }
            if (record != nullptr)
            {
                record->loaded = true;
                e.object = record->object;
            }
            else
            {
                e.object = ProduceObject(file, stream, *info, id);
                if (e.object == nullptr)
                    continue;
                record = m_ThreadLoaded->Insert(ThreadLoadedRecord(id, e.object, true));
            }
            record->reading = true;
            e.info = info;
            e.record = m_ThreadLoaded->PositionOf(record);
        }
    }
    // The objects being read, sorted by id (the ids of a file's run mostly come in order).
    static_assert(kLoadBatch <= persistent_manager_detail::kBatchObjectsRoom, "a batch's objects must fit");
    persistent_manager_detail::BatchObjects batch;
    for (int i = 0; i < count; ++i)
        if (entries[i].info != nullptr)
            batch.entries[batch.count++] = {ids[i], entries[i].object};
    std::sort(batch.entries, batch.entries + batch.count,
              [](const persistent_manager_detail::BatchObjects::Entry& a,
                 const persistent_manager_detail::BatchObjects::Entry& b) { return a.id < b.id; });
    // The data is read without the table lock, so other threads can look objects up meanwhile.
    {
        persistent_manager_detail::BatchBeingReadScope reading(batch);
        for (int i = 0; i < count; ++i)
        {
            LoadEntry& e = entries[i];
            if (e.info == nullptr)
                continue;
            m_StreamBeingRead = stream;
            e.viaTree = file.ReadObject(*e.info, persistent, *e.object, &e.tree);
            m_StreamBeingRead = -1;
        }
    }
    {
        Locker tableLock(m_ThreadLoadedMutex);
        for (int i = 0; i < count; ++i)
        {
            LoadEntry& e = entries[i];
            if (e.info == nullptr)
                continue;
            e.object->PostLoadThreaded();
            // Checked again: the table may have changed while it was not held.
            if (ThreadLoadedRecord* r = m_ThreadLoaded->Recheck(e.record, ids[i]))
            {
                r->tree = e.tree;
                r->readThroughTypeTree = e.viaTree;
                r->ready = true;
                r->reading = false;
            }
        }
    }
    if (progress != nullptr)
        for (int i = 0; i < count; ++i)
            progress->Step(entries[i].object, ids[i] != 0);
    return count;
}

void PersistentManager::LoadPendingObjects()
{
    Locker lock(m_Mutex);
    for (;;)
    {
        dynamic_array<int32_t> pending(kMemTempAlloc);
        {
            Locker tableLock(m_ThreadLoadedMutex);
            if (!m_ThreadLoaded->mayHaveUnloaded)
                return;
            m_ThreadLoaded->ForEach([&pending](const ThreadLoadedRecord& r) {
                if (!r.loaded)
                    pending.push_back(r.instanceID);
            });
            if (pending.empty())
                m_ThreadLoaded->mayHaveUnloaded = false;
        }
        if (pending.empty())
            return;
        dynamic_array<std::pair<ObjectIdentifier, int32_t>> sorted(kMemTempAlloc);
        for (int32_t id : pending)
        {
            ObjectIdentifier identifier = InstanceIDToIdentifier(id);
            if (identifier.serializedFileIndex >= 0)
                sorted.push_back(std::make_pair(identifier, id));
            else
            {
                // Unknown ids cannot be read; mark them so the loop ends.
                Locker tableLock(m_ThreadLoadedMutex);
                m_ThreadLoaded->Find(id)->loaded = true;
            }
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return IdentifierLess()(a.first, b.first); });
        for (const auto& entry : sorted)
            if (LoadObject(entry.second, true) == nullptr)
            {
                Locker tableLock(m_ThreadLoadedMutex);
                if (ThreadLoadedRecord* r = m_ThreadLoaded->Find(entry.second))
                    r->loaded = true;
            }
    }
}

void PersistentManager::FinishLoading()
{
    Locker lock(m_Mutex);
    for (;;)
    {
        LoadPendingObjects();
        IntegrateAllThreadedObjects();
        Locker tableLock(m_ThreadLoadedMutex);
        if (m_ThreadLoaded->Empty())
            return;
        // What is left may belong to a read that this thread is still inside (an object read
        // while a file loads): it finishes when that read does. Another pass would change
        // nothing, so waiting for it here would never end.
        bool progress = false;
        m_ThreadLoaded->ForEach([&progress](const ThreadLoadedRecord& r) {
            progress = progress || r.ReadFinished() || !r.loaded;
        });
        if (!progress)
            return;
    }
}

Object* PersistentManager::ReadObject(int32_t instanceID)
{
    m_ThreadLoadedMutex.Lock();
    ThreadLoadedRecord* record = m_ThreadLoaded->Find(instanceID);
    if (record != nullptr && record->ready)
    {
        Object* object = record->object;
        m_ThreadLoaded->Erase(instanceID);
        Object::RegisterInstanceID(object);
        m_ThreadLoadedMutex.Unlock();
        AwakeFromLoadQueue::RepairComponentLinksOf(*object);
        object->PostLoad(kDidLoadFromDisk);
        return object;
    }
    m_ThreadLoadedMutex.Unlock();

    Locker lock(m_Mutex);
    if (m_StreamBeingRead != -1)
    {
        ErrorString("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors "
                    "of C# classes may not load objects either. See stacktrace.)");
        return nullptr;
    }
    Object* object = LoadObject(instanceID, true);
    if (object != nullptr)
    {
        Locker tableLock(m_ThreadLoadedMutex);
        FinishLoading();
    }
    return object;
}

Object* PersistentManager::FindOrProduceObject(int32_t instanceID)
{
    // A reference between the objects of the batch this thread reads.
    if (const persistent_manager_detail::BatchObjects* batch = persistent_manager_detail::t_BatchBeingRead)
        if (Object* o = batch->Find(instanceID))
            return o;
    {
        Locker tableLock(m_ThreadLoadedMutex);
        Object* o;
        {
            ObjectCreationLockScope objectLock;
            o = FindObjectInInstanceIDMap(instanceID);
        }
        if (o != nullptr)
            return o;
        if (ThreadLoadedRecord* r = m_ThreadLoaded->Find(instanceID))
            return r->object;
    }
    Locker lock(m_Mutex);
    ObjectIdentifier id = InstanceIDToIdentifier(instanceID);
    if (id.serializedFileIndex < 0)
        return nullptr;
    SerializedFile* file = GetStream(id.serializedFileIndex);
    if (file == nullptr || IsDestroyed(id.serializedFileIndex, id.localIdentifierInFile))
        return nullptr;
    const SerializedFile::ObjectInfo* info = file->FindObject(id.localIdentifierInFile);
    Object* object = info != nullptr ? ProduceObject(*file, id.serializedFileIndex, *info, instanceID) : nullptr;
    if (object == nullptr)
        return nullptr;
    Locker tableLock(m_ThreadLoadedMutex);
    if (ThreadLoadedRecord* r = m_ThreadLoaded->Find(instanceID))
    {
        DestroyUnregisteredObject(object);
        return r->object;
    }
    m_ThreadLoaded->Insert(ThreadLoadedRecord(instanceID, object, false));
    m_ThreadLoaded->mayHaveUnloaded = true;
    return object;
}

void LoadProgress::Step(Object* loaded, bool notify)
{
    done = std::min(done + 1, total);
    // Stored atomically: a load operation's progress is read by the main thread meanwhile.
    if (progress != nullptr)
        std::atomic_ref<float>(*progress).store(total == 0 ? 1.0f : float(done) * weight / float(total),
                                                std::memory_order_relaxed);
    if (notify)
        for (const auto& c : callbacks)
            c.first(loaded, c.second);
}

void PersistentManager::LoadObjects(const int32_t* ids, int count, bool sort)
{
    LoadObjects(ids, count, nullptr, sort);
}

void PersistentManager::LoadObjects(const int32_t* ids, int count, LoadProgress* progress, bool sort)
{
    Locker lock(m_Mutex);
    dynamic_array<std::pair<ObjectIdentifier, int32_t>> work(kMemTempAlloc);
    work.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        int32_t id = ids[i];
        if (id == 0)
            continue;
        {
            Locker tableLock(m_ThreadLoadedMutex);
            if (m_ThreadLoaded->Find(id) != nullptr)
                continue;
            ObjectCreationLockScope objectLock;
            if (FindObjectInInstanceIDMap(id) != nullptr)
                continue;
        }
        ObjectIdentifier identifier = InstanceIDToIdentifier(id);
        if (identifier.serializedFileIndex >= 0)
            work.push_back(std::make_pair(identifier, id));
    }
    if (sort)
        std::sort(work.begin(), work.end(),
                  [](const auto& a, const auto& b) { return IdentifierLess()(a.first, b.first); });
    // Runs of objects of one stream load in batches, as a whole file does.
    int64_t locals[kLoadBatch];
    int32_t runIDs[kLoadBatch];
    for (size_t i = 0; i < work.size();)
    {
        int32_t stream = work[i].first.serializedFileIndex;
        int n = 0;
        while (i + size_t(n) < work.size() && n < kLoadBatch && work[i + size_t(n)].first.serializedFileIndex == stream)
        {
            locals[n] = work[i + size_t(n)].first.localIdentifierInFile;
            runIDs[n] = work[i + size_t(n)].second;
            ++n;
        }
        SerializedFile* file = GetStream(stream);
        if (file == nullptr)
        {
            // As one by one: objects loaded already are answered, the others cannot be.
            Object* o = LoadObject(runIDs[0], true);
            if (progress != nullptr)
                progress->Step(o);
            ++i;
            continue;
        }
        i += size_t(LoadStreamObjects(*file, stream, locals, runIDs, n, true, progress));
    }
    LoadPendingObjects();
}

int PersistentManager::LoadFileCompletely(const char* pathName, const int64_t* localIdentifiers, int32_t* outIDs,
                                          int count, bool rangeMode)
{
    return LoadFileCompletely(pathName, localIdentifiers, outIDs, count, rangeMode, nullptr);
}

int PersistentManager::LoadFileCompletely(const char* pathName, const int64_t* localIdentifiers, int32_t* outIDs,
                                          int count, bool rangeMode, LoadProgress* progress)
{
    Locker lock(m_Mutex);
    int32_t stream = InsertPathName(pathName, true);
    SerializedFile* file = GetStream(stream);
    if (file == nullptr)
        return 1;
    dynamic_array<int64_t> all(kMemTempAlloc);
    if (count == -1)
    {
        dynamic_array<int64_t> ids(kMemTempAlloc);
        file->GetAllFileIDs(ids);
        for (int64_t l : ids)
            if (!IsDestroyed(stream, l))
                all.push_back(l);
        localIdentifiers = all.data();
        count = int(all.size());
        if (progress != nullptr)
            progress->total += count;
    }
    dynamic_array<int32_t> ownIDs(kMemTempAlloc);
    if (outIDs == nullptr)
    {
        ownIDs.resize_initialized(size_t(count), 0);
        outIDs = ownIDs.data();
    }
    if (rangeMode)
    {
        int64_t m = 0;
        for (int i = 0; i < count; ++i)
            m = std::max(m, localIdentifiers[i]);
        // Ids of the range must stay within 32 bits; otherwise each object gets a map entry.
        // The bound is checked before doubling: 2 * m itself overflows for identifiers of
        // 2^62 and more.
        const int64_t first = int64_t(m_HighestID) + 2;
        const int64_t room = int64_t(INT32_MAX) - 2 - first;
        bool fits = room >= 0 && m <= room / 2;
        for (int i = 0; i < count; ++i)
            fits = fits && localIdentifiers[i] >= 0;
        const int64_t last = fits ? first + 2 * m : 0;
        if (!fits)
            rangeMode = false;
        else
        {
            m_RangeFirst = int32_t(first);
            m_RangeLast = int32_t(last);
            m_RangeStream = stream;
            m_HighestID = int32_t(last);
            for (int i = 0; i < count; ++i)
                outIDs[i] = int32_t(first + 2 * localIdentifiers[i]);
        }
    }
    if (!rangeMode)
    {
        // The locks are taken once for the batch, in the usual order: table, then objects.
        Locker tableLock(m_ThreadLoadedMutex);
        ObjectCreationLockScope objectLock;
        IdentifierMap::iterator cursor = m_IdentifierToID.end();
        // Ids handed out from here on are new, and no object can have one yet; unless the
        // highest id was ever set back, when a new id can be one handed out before.
        const int32_t newAbove = m_HighestWasSetBack ? INT32_MAX : m_HighestID;
        dynamic_array<int32_t> known(kMemTempAlloc);
        for (int i = 0; i < count; ++i)
        {
            outIDs[i] = IdentifierToInstanceID(ObjectIdentifier{stream, localIdentifiers[i]}, &cursor);
            if (outIDs[i] <= newAbove)
                known.push_back(i);
        }
        // Objects already loaded or being loaded are not loaded again. The instance-id map is
        // asked in runs under one hold of its guard, with its buckets fetched some ids ahead:
        // the ids of a file are scattered over the whole map by its hash.
        InstanceIDToObjectMap* map = GetInstanceIDToObjectMap();
        const int knownCount = int(known.size());
        for (int first = 0; first < knownCount; first += kMapLookupRun)
        {
            const int last = std::min(knownCount, first + kMapLookupRun);
            InstanceIDMapAccessScope access;
            for (int k = first; k < last; ++k)
            {
                if (map != nullptr && k + kSlotPrefetchDistance < last)
                    map->PrefetchBucket(outIDs[known[k + kSlotPrefetchDistance]]);
                const int32_t id = outIDs[known[k]];
                if (m_ThreadLoaded->Find(id) != nullptr || (map != nullptr && map->Find(id) != nullptr))
                    outIDs[known[k]] = 0;
            }
        }
    }
    {
        Locker tableLock(m_ThreadLoadedMutex);
        m_ThreadLoaded->Reserve(size_t(count));
    }
    // Most of the file is read in order: large reads instead of one per cache block.
    bool sequential = count > 0 && size_t(count) * 2 >= file->GetObjects().size();
    if (sequential)
        file->SetSequentialReadAhead(kSequentialReadAhead);
    for (int i = 0; i < count;)
        i += LoadStreamObjects(*file, stream, localIdentifiers + i, outIDs + i, std::min(count - i, kLoadBatch),
                               !rangeMode, progress);
    if (sequential)
        file->SetSequentialReadAhead(0);
    LoadPendingObjects();
    if (rangeMode)
    {
        m_RangeFirst = 0;
        m_RangeLast = 0;
        m_RangeStream = -1;
    }
    return 0;
}

int PersistentManager::LoadFileAndIntegrate(const char* pathName)
{
    LoadProgress progress;
    int result = LoadFileCompletely(pathName, nullptr, nullptr, -1, false, &progress);
    IntegrateAllThreadedObjects();
    return result;
}

void PersistentManager::IntegrateAllThreadedObjects()
{
    // The table hands its records out in hash order. Queued in instance-id order instead,
    // the buckets arrive sorted for waking, and the objects of a file, produced in that
    // order, are visited in the order of their memory.
    dynamic_array<AwakeFromLoadQueue::Item> loaded(kMemTempAlloc);
    {
        Locker tableLock(m_ThreadLoadedMutex);
        if (m_ThreadLoaded->Empty())
            return;
        loaded.resize_uninitialized(m_ThreadLoaded->Size(), true);
        AwakeFromLoadQueue::Item* out = loaded.data();
        size_t count = 0;
        size_t waiting = 0;
        m_ThreadLoaded->ForEach([out, &count, &waiting](const ThreadLoadedRecord& r) {
            if (!r.ReadFinished())
            {
                waiting += r.object != nullptr ? 1 : 0;
                return;
            }
            AwakeFromLoadQueue::Item& item = out[count++];
            item = AwakeFromLoadQueue::Item(r.object, r.instanceID, r.type);
            item.typeIndexSet = r.typeIndexSet;
        });
        loaded.resize_uninitialized(count);
        // Objects still to be read stay for a later integration.
        if (waiting == 0)
            m_ThreadLoaded->Clear();
        else
            for (const AwakeFromLoadQueue::Item& item : loaded)
                m_ThreadLoaded->Erase(item.instanceID);
    }
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Reserve(loaded.size());
    queue.AddInInstanceIDOrder(loaded);
    queue.RegisterObjectsInInstanceIDMap();
    queue.RepairComponentLinks();
    queue.AwakeFromLoadAll(kDidLoadFromDisk);
}

void PersistentManager::ExtractAwakeFromLoadQueue(const int32_t* ids, int count, AwakeFromLoadQueue& queue)
{
    Locker tableLock(m_ThreadLoadedMutex);
    // A scene's ids scatter over the table: their buckets are requested some ids ahead, and
    // each is searched once for both the record and its removal.
    for (int i = 0; i < count && i < kSlotPrefetchDistance; ++i)
        m_ThreadLoaded->PrefetchSlot(ids[i]);
    for (int i = 0; i < count; ++i)
    {
        if (i + kSlotPrefetchDistance < count)
            m_ThreadLoaded->PrefetchSlot(ids[i + kSlotPrefetchDistance]);
        ThreadLoadedTable::Position position;
        ThreadLoadedRecord* r = m_ThreadLoaded->Find(ids[i], position);
        if (r == nullptr || !r->ReadFinished())
            continue;
        // From what the record read of the object when it was made: a scene's objects lie
        // all over memory, and visiting each here cost a cache miss per object.
        AwakeFromLoadQueue::Item item(r->object, r->instanceID, r->type);
        item.typeIndexSet = r->typeIndexSet;
        queue.Add(item);
        m_ThreadLoaded->EraseAtWithoutCompacting(position);
    }
    m_ThreadLoaded->Compact();
}

Object* PersistentManager::IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    {
        Locker tableLock(m_ThreadLoadedMutex);
        ThreadLoadedRecord* r = m_ThreadLoaded->Find(instanceID);
        if (r == nullptr || !r->ReadFinished())
        {
            m_IntegrationMutex.Unlock();
            return nullptr;
        }
        AwakeFromLoadQueue::Item item(r->object, r->instanceID, r->type);
        item.typeIndexSet = r->typeIndexSet;
        dynamic_array<AwakeFromLoadQueue::Item> items(kMemTempAlloc);
        items.push_back(item);
        queue.AddInInstanceIDOrder(items);
        m_ThreadLoaded->Erase(instanceID);
    }
    m_IntegrationMutex.Unlock();
    // Waking may load further objects (on this thread), which must not find the mutex held.
    queue.RegisterObjectsInInstanceIDMap();
    queue.RepairComponentLinks();
    queue.AwakeFromLoadAll(kDidLoadFromDisk);
    ObjectCreationLockScope objectLock;
    return FindObjectInInstanceIDMap(instanceID);
}

void PersistentManager::MoveLoadedObjectsToIntegrationQueue(dynamic_array<int32_t>& ids)
{
    Locker tableLock(m_ThreadLoadedMutex);
    m_ThreadLoaded->ForEach([&ids](ThreadLoadedRecord& r) {
        if (r.queued || !r.ReadFinished())
            return;
        r.queued = true;
        ids.push_back(r.instanceID);
    });
}

Object* PersistentManager::FindThreadLoadedObject(int32_t instanceID)
{
    Locker tableLock(m_ThreadLoadedMutex);
    ThreadLoadedRecord* r = m_ThreadLoaded->Find(instanceID);
    return r != nullptr && r->ready ? r->object : nullptr;
}

size_t PersistentManager::GetThreadLoadedCount()
{
    Locker tableLock(m_ThreadLoadedMutex);
    return m_ThreadLoaded->Size();
}

void PersistentManager::MakeObjectUnpersistent(int32_t instanceID, int mode)
{
    Object* loaded = FindObjectInInstanceIDMap(instanceID);
    if (loaded != nullptr && !loaded->IsPersistent())
        return;
    Locker lock(m_Mutex);
    if (mode == 1)
    {
        ObjectIdentifier id = InstanceIDToIdentifier(instanceID);
        if (id.serializedFileIndex >= 0 && GetStream(id.serializedFileIndex) != nullptr)
        {
            Stream& s = *m_Streams[size_t(id.serializedFileIndex)];
            if (s.destroyed == nullptr)
                s.destroyed = QUARN_NEW(dynamic_array<int64_t>, kMemSerialization)(kMemSerialization);
            s.destroyed->push_back(id.localIdentifierInFile);
        }
    }
    auto it = m_IDToIdentifier.find(instanceID);
    if (it != m_IDToIdentifier.end())
    {
        m_IdentifierToID.erase(it->second);
        m_IDToIdentifier.erase(it);
    }
    if (loaded != nullptr)
        Object::SetIsPersistent(loaded, false);
}

bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
    Locker lock(m_Mutex);
    ObjectIdentifier id = InstanceIDToIdentifier(instanceID);
    if (id.serializedFileIndex < 0)
        return false;
    SerializedFile* file = GetStream(id.serializedFileIndex);
    if (file == nullptr || IsDestroyed(id.serializedFileIndex, id.localIdentifierInFile))
        return false;
    if (file->FindObject(id.localIdentifierInFile) == nullptr)
        return false;
    const Type* type = file->GetTypeOfObject(id.localIdentifierInFile);
    return type != nullptr && type->GetFactory() != nullptr && !type->IsAbstract();
}

bool PersistentManager::ReloadFromDisk(Object& object)
{
    Locker lock(m_Mutex);
    ObjectIdentifier id = InstanceIDToIdentifier(object.GetInstanceID());
    if (id.serializedFileIndex < 0)
    {
        ErrorStringMsg("Trying to reload asset from disk that is not stored on disk (instance id %d)",
                       object.GetInstanceID());
        return false;
    }
    SerializedFile* file = GetStream(id.serializedFileIndex);
    if (file == nullptr || file->FindObject(id.localIdentifierInFile) == nullptr ||
        IsDestroyed(id.serializedFileIndex, id.localIdentifierInFile))
    {
        ErrorString("Trying to reload asset but can't find object on disk");
        return false;
    }
    m_StreamBeingRead = id.serializedFileIndex;
    file->ReadObject(id.localIdentifierInFile, true, object);
    object.PostLoadThreaded();
    m_StreamBeingRead = -1;
    AwakeFromLoadQueue::RepairComponentLinksOf(object);
    object.PostLoad(kDidLoadFromDisk);
    Locker tableLock(m_ThreadLoadedMutex);
    FinishLoading();
    return true;
}

void PersistentManager::CollectThreadLoadedIDs(dynamic_array<int32_t>& ids)
{
    Locker tableLock(m_ThreadLoadedMutex);
    m_ThreadLoaded->ForEach([&ids](const ThreadLoadedRecord& r) {
        if (r.object != nullptr)
            ids.push_back(r.instanceID);
    });
}

const Type* PersistentManager::GetSerializedClass(int32_t instanceID)
{
    Locker lock(m_Mutex);
    ObjectIdentifier id = InstanceIDToIdentifier(instanceID);
    SerializedFile* file = id.serializedFileIndex >= 0 ? GetStream(id.serializedFileIndex) : nullptr;
    return file != nullptr ? file->GetTypeOfObject(id.localIdentifierInFile) : nullptr;
}

const Type* PersistentManager::GetSerializedClass(const char* pathName, int64_t localIdentifier)
{
    Locker lock(m_Mutex);
    SerializedFile* file = GetStream(InsertPathName(pathName, true));
    return file != nullptr ? file->GetTypeOfObject(localIdentifier) : nullptr;
}

void PersistentManager::GetSerializedClasses(const int32_t* ids, int count, dynamic_array<const Type*>& types,
                                             dynamic_array<ObjectIdentifier>* identifiers)
{
    Locker lock(m_Mutex);
    types.clear();
    if (identifiers != nullptr)
        identifiers->clear();
    for (int i = 0; i < count; ++i)
    {
        ObjectIdentifier id = InstanceIDToIdentifier(ids[i]);
        SerializedFile* file = id.serializedFileIndex >= 0 ? GetStream(id.serializedFileIndex) : nullptr;
        types.push_back(file != nullptr ? file->GetTypeOfObject(id.localIdentifierInFile) : nullptr);
        if (identifiers != nullptr)
            identifiers->push_back(id);
    }
}

bool PersistentManager::ListObjectsInFile(const char* pathName, dynamic_array<int64_t>& localIdentifiers,
                                          dynamic_array<const Type*>* types)
{
    Locker lock(m_Mutex);
    localIdentifiers.clear();
    if (types != nullptr)
        types->clear();
    SerializedFile* file = GetStream(InsertPathName(pathName, true));
    if (file == nullptr)
        return false;
    for (const SerializedFile::ObjectInfo& info : file->GetObjects())
    {
        localIdentifiers.push_back(info.localIdentifierInFile);
        if (types != nullptr)
            types->push_back(file->GetTypes()[info.typeID].m_Type);
    }
    return true;
}

void PersistentManager::GetLoadedInstanceIDsAtPath(const char* pathName, dynamic_array<int32_t>& ids)
{
    Locker lock(m_Mutex);
    int32_t stream = InsertPathName(pathName, false);
    if (stream < 0)
        return;
    ObjectCreationLockScope objectLock;
    auto first = m_IdentifierToID.lower_bound(ObjectIdentifier{stream, INT64_MIN});
    for (auto it = first; it != m_IdentifierToID.end() && it->first.serializedFileIndex == stream; ++it)
        if (FindObjectInInstanceIDMap(it->second) != nullptr)
            ids.push_back(it->second);
}

int32_t PersistentManager::GetInstanceIDFromPathAndLocalID(const char* pathName, int64_t localIdentifier)
{
    Locker lock(m_Mutex);
    return IdentifierToInstanceID(ObjectIdentifier{InsertPathName(pathName, true), localIdentifier});
}

bool PersistentManager::ForgetStreamInstanceIDs(const char* pathName)
{
    Locker lock(m_Mutex);
    int32_t stream = InsertPathName(pathName, false);
    if (stream < 0)
        return false;
    m_IDToIdentifier.erase_if([stream](const IDMap::Entry& e) { return e.second.serializedFileIndex == stream; });
    m_IdentifierToID.erase_if(
        [stream](const IdentifierMap::Entry& e) { return e.first.serializedFileIndex == stream; });
    return true;
}

int32_t PathNamePersistentManager::InsertFileIdentifier(const PersistentFileIdentifier& identifier, bool create)
{
    return InsertPathName(identifier.pathName.c_str(), create);
}

int32_t PathNamePersistentManager::InsertPathName(const char* pathName, bool create)
{
    core::string key = ToLower(core::string(pathName));
    auto it = m_Lookup.find(key);
    if (it != m_Lookup.end())
        return it->second;
    if (!create)
        return -1;
    int32_t index = int32_t(m_PathNames.size());
    m_PathNames.push_back(core::string(pathName));
    m_Lookup[key] = index;
    AddStream();
    return index;
}

core::string PathNamePersistentManager::PathNameAt(int32_t streamIndex) const
{
    return streamIndex >= 0 && size_t(streamIndex) < m_PathNames.size() ? m_PathNames[size_t(streamIndex)]
                                                                        : core::string();
}

PersistentFileIdentifier PathNamePersistentManager::FileIdentifierAt(int32_t streamIndex) const
{
    PersistentFileIdentifier id;
    id.pathName = PathNameAt(streamIndex);
    return id;
}

namespace
{
void HookMakeUnpersistent(int32_t id, int mode)
{
    gPersistentManager->MakeObjectUnpersistent(id, mode);
}
Object* HookReadObject(int32_t id)
{
    return gPersistentManager->ReadObject(id);
}
bool HookIsAvailable(int32_t id)
{
    return gPersistentManager->IsObjectAvailable(id);
}
ObjectIdentifier HookToIdentifier(int32_t id)
{
    return gPersistentManager->InstanceIDToLocal(id);
}
int32_t HookToInstanceID(const ObjectIdentifier& identifier)
{
    return gPersistentManager->LocalToInstanceID(identifier);
}
Object* HookFindThreadLoaded(int32_t id)
{
    return gPersistentManager->FindThreadLoadedObject(id);
}
} // namespace

void CreatePersistentManager()
{
    if (gPersistentManager != nullptr)
        return;
    gPersistentManager = QUARN_NEW(PathNamePersistentManager, kMemManager)();
    RegisterBasicTypeConversions();
    PersistentManagerHooks hooks;
    hooks.makeObjectUnpersistent = HookMakeUnpersistent;
    hooks.readObject = HookReadObject;
    hooks.isObjectAvailable = HookIsAvailable;
    hooks.instanceIDToObjectIdentifier = HookToIdentifier;
    hooks.objectIdentifierToInstanceID = HookToInstanceID;
    hooks.findThreadLoadedObject = HookFindThreadLoaded;
    SetPersistentManagerHooks(hooks);
}

void CleanupPersistentManager()
{
    if (gPersistentManager == nullptr)
        return;
    SetPersistentManagerHooks(PersistentManagerHooks());
    QUARN_DELETE(gPersistentManager, kMemManager);
    gPersistentManager = nullptr;
}

PersistentManager& GetPersistentManager()
{
    return *gPersistentManager;
}

PersistentManager* GetPersistentManagerPtr()
{
    return gPersistentManager;
}
