#pragma once
// One opened serialized file: the header and metadata parsed into tables, and single objects
// read from it on request of the persistent manager. The file is outside input: every count,
// index, offset and size in it is checked before use.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/MemoryLabels.h"

class CacheReaderBase;
class Object;
class ResourceImageGroup;
class Type;
class TypeTree;

enum
{
    kSerializedFileCurrentVersion = 17,
    kSerializedFileCacheSize = 7168,
    kSerializedFileTargetPlatform = 9,
};

// InitializeRead / ReadHeader results.
enum SerializedFileResult
{
    kSerializedFileSuccess = 0,
    kSerializedFileInvalid = -1,
    kSerializedFileVersionTooNew = 1,
    kSerializedFileTooLarge = 2,
};

// The engine version text stored files must carry when they hold no type trees.
const char* GetSerializedFileEngineVersion();

// What loading needs of the scripting bridge for script behaviours (class 114); installed by
// the bridge when it starts, all null until then.
struct ManagedBehaviourScriptHooks
{
    // Records the script's instance id in the behaviour and sets its scripting class from the
    // script object (null when the script is not loaded: the class is cleared).
    void (*setupBehaviourScript)(Object& behaviour, int32_t scriptInstanceID, Object* script) = nullptr;
    // The instance id of a behaviour's script, 0 when none.
    int32_t (*getBehaviourScriptInstanceID)(Object& behaviour) = nullptr;
    // "namespace.class" (or "class") of a script object; false when it is not a script.
    bool (*getScriptClassName)(Object& script, core::string& out) = nullptr;
};
void SetManagedBehaviourScriptHooks(const ManagedBehaviourScriptHooks& hooks);
const ManagedBehaviourScriptHooks& GetManagedBehaviourScriptHooks();

// One entry of a file's objects table.
struct SerializedFileObjectInfo
{
    int64_t localIdentifierInFile;
    uint32_t byteStart; // counted from the start of the file, data offset included
    uint32_t byteSize;
    uint32_t typeID; // index into the types
};

class SerializedFile
{
public:
    struct SerializedType
    {
        const Type* m_Type = nullptr;
        uint32_t m_ScriptID[4] = {0, 0, 0, 0};
        uint32_t m_OldTypeHash[4] = {0, 0, 0, 0};
        bool m_IsStrippedType = false;
        bool m_CompareAllowed = true;
        int16_t m_ScriptTypeIndex = -1;
        TypeTree* m_OldType = nullptr;
        int m_EqualState = -1;
    };
    typedef SerializedFileObjectInfo ObjectInfo;
    struct LocalSerializedObjectIdentifier
    {
        int32_t localSerializedFileIndex;
        int64_t localIdentifierInFile;
    };
    struct FileIdentifier
    {
        core::string pathName;
        int32_t type = 0;
        uint32_t guid[4] = {0, 0, 0, 0};
    };

    explicit SerializedFile(MemLabelId objectLabel = kMemBaseObject);

    // Opens `path` through the file system. readableSize -1 means the stream's length.
    int InitializeRead(const char* path, size_t cacheSize, uint32_t options, size_t startOffset = 0,
                       int64_t readableSize = -1);
    // Same, keeping `images` (owned from here on, null for none): their data is what
    // StreamingInfo fields of the objects name.
    int InitializeRead(const char* path, ResourceImageGroup* images, size_t cacheSize, uint32_t options,
                       size_t startOffset = 0, int64_t readableSize = -1);
    // Same over a reader the caller made; the file takes ownership of it (QUARN_NEW with
    // kMemSerialization) when `owned` is set.
    int InitializeRead(CacheReaderBase* reader, bool owned, const char* path, uint32_t options,
                       size_t startOffset = 0, int64_t readableSize = -1);
    int ReadHeader();

    // Reads one object's data into `object`; answers whether the stored type tree was used and
    // hands back the stored tree (or null). Nothing happens for an unknown identifier.
    bool ReadObject(int64_t localIdentifier, bool persistent, Object& object, const TypeTree** storedTree = nullptr);
    bool GetProduceData(int64_t localIdentifier, const Type*& type, LocalSerializedObjectIdentifier& script,
                        MemLabelId& label) const;
    // The same for a record of this file's objects table (found once by the caller).
    bool ReadObject(const ObjectInfo& info, bool persistent, Object& object, const TypeTree** storedTree = nullptr);
    void GetProduceData(const ObjectInfo& info, const Type*& type, LocalSerializedObjectIdentifier& script,
                        MemLabelId& label) const;

    // Reading most objects in file order: the file may be read in pieces of up to `bytes`
    // rather than block by block; 0 goes back to blocks.
    void SetSequentialReadAhead(size_t bytes);

    const ObjectInfo* FindObject(int64_t localIdentifier) const
    {
        // Files usually number their objects 1..n; the records are sorted and unique, so the
        // record at index id - 1 is the one when it carries the id.
        if (localIdentifier >= 1 && uint64_t(localIdentifier) <= uint64_t(m_Objects.size()) &&
            m_Objects[size_t(localIdentifier - 1)].localIdentifierInFile == localIdentifier)
            return &m_Objects[size_t(localIdentifier - 1)];
        return FindObjectSearch(localIdentifier);
    }
    bool IsAvailable(int64_t localIdentifier) const { return FindObject(localIdentifier) != nullptr; }
    const Type* GetTypeOfObject(int64_t localIdentifier) const;
    // The local identifiers of the objects whose class has a factory, in table order.
    void GetAllFileIDs(dynamic_array<int64_t>& out) const;

    const dynamic_array<SerializedType>& GetTypes() const { return m_Types; }
    const dynamic_array<ObjectInfo>& GetObjects() const { return m_Objects; }
    const dynamic_array<LocalSerializedObjectIdentifier>& GetScriptTypes() const { return m_ScriptTypes; }
    const dynamic_array<FileIdentifier>& GetExternalRefs() const { return m_Externals; }
    dynamic_array<FileIdentifier>& GetExternalRefsForWrite() { return m_Externals; }

    // Takes ownership of `images` (replacing any kept before); null drops them.
    void SetResourceImages(ResourceImageGroup* images);
    const ResourceImageGroup* GetResourceImages() const { return m_ResourceImages; }

    int GetVersion() const { return m_Version; }
    bool IsBigEndian() const { return m_BigEndian; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    uint32_t GetOptions() const { return m_Options; }
    const core::string& GetPath() const { return m_Path; }
    void SetObjectMemoryLabel(MemLabelId label) { m_ObjectLabel = label; }
    bool IsLoadedExplicitly() const { return m_LoadedExplicitly; }
    void SetLoadedExplicitly(bool value) { m_LoadedExplicitly = value; }

    void Retain() { m_RefCount.fetch_add(1); }
    // Drops one reference; the last one destroys the file.
    void Release();

    // Destroyed through Release only; public for the labelled delete.
    ~SerializedFile();

private:
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    const ObjectInfo* FindObjectSearch(int64_t localIdentifier) const;
    struct MetadataReader;
    bool ParseMetadata(const uint8_t* data, size_t size, size_t dataOffset, size_t dataLimit);
    bool ParseObjectEntries(MetadataReader& r, size_t count, size_t dataOffset, size_t dataLimit);
    bool ReadTypeEntry(MetadataReader& r, SerializedType& type, int32_t& storedClassID);
    int FindOrCreateType(const Type* type, bool stripped, int16_t scriptIndex, int sourceType);
    bool ExtractScriptReference(ObjectInfo& info, SerializedType& type, int16_t& scriptIndex);
    void FixUpTypes();
    bool CheckTables();
    void ReportMismatch(Object& object, const SerializedType& type, size_t read, size_t expected);

    MemLabelId m_ObjectLabel;
    uint32_t m_Options = 0;
    bool m_BigEndian = false;
    bool m_HasTypeTrees = true;
    int32_t m_TargetPlatform = -2;
    int m_Version = 0;
    size_t m_StartOffset = 0;
    size_t m_ReadableSize = 0;
    CacheReaderBase* m_Reader = nullptr;
    bool m_OwnsReader = false;
    ResourceImageGroup* m_ResourceImages = nullptr;
    core::string m_Path;
    dynamic_array<SerializedType> m_Types;
    dynamic_array<ObjectInfo> m_Objects;
    dynamic_array<LocalSerializedObjectIdentifier> m_ScriptTypes;
    dynamic_array<FileIdentifier> m_Externals;
    std::atomic<int> m_RefCount;
    bool m_LoadedExplicitly = false;
};
