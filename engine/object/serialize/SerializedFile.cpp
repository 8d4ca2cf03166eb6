#include "engine/object/serialize/SerializedFile.h"
#include "engine/core/utility/Version.h"
#include <algorithm>
#include <cstring>
#include <map>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/object/Object.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/FileCacherRead.h"
#include "engine/object/serialize/ResourceImage.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace
{
const int32_t kManagedBehaviourClassID = 114;
const int32_t kTerrainClassID = 218;

const Type* TypeForClassID(int32_t classID)
{
    if (classID == -1)
        return nullptr;
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr)
        return nullptr;
    const Type* t = registry->FindTypeByClassID(classID);
    return t != nullptr ? t : registry->FindOrCreateTypeByClassID(classID);
}

int32_t ClassIDOf(const Type* type)
{
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
} // namespace

namespace
{
ManagedBehaviourScriptHooks gScriptHooks;
}

void SetManagedBehaviourScriptHooks(const ManagedBehaviourScriptHooks& hooks)
{
    gScriptHooks = hooks;
}

const ManagedBehaviourScriptHooks& GetManagedBehaviourScriptHooks()
{
    return gScriptHooks;
}

const char* GetSerializedFileEngineVersion()
{
    return GetEngineVersion();
}

// Bounded reads over the metadata block; the first failure sticks.
struct SerializedFile::MetadataReader
{
    const uint8_t* begin;
    const uint8_t* p;
    const uint8_t* end;
    bool swap;
    bool ok = true;

    bool Need(size_t n)
    {
        if (!ok || size_t(end - p) < n)
            ok = false;
        return ok;
    }
    template <typename T>
    T Read()
    {
        T v{};
        if (!Need(sizeof(T)))
            return v;
        memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        if (swap)
            SwapEndianBytes(v);
        return v;
    }
    void Skip(size_t n)
    {
        if (Need(n))
            p += n;
    }
    void Align()
    {
        size_t offset = size_t(p - begin);
        size_t pad = ((offset + 3) & ~size_t(3)) - offset;
        Skip(pad);
    }
    // Ends at its NUL or at the end of the block.
    core::string ReadText()
    {
        // An empty block may have no storage at all.
        if (!ok || p == end)
        {
            p = end;
            return core::string();
        }
        const uint8_t* nul = static_cast<const uint8_t*>(memchr(p, 0, size_t(end - p)));
        const uint8_t* stop = nul != nullptr ? nul : end;
        core::string text(reinterpret_cast<const char*>(p), size_t(stop - p), kMemString);
        p = nul != nullptr ? nul + 1 : end;
        return text;
    }
    void ReadWords(uint32_t (&words)[4])
    {
        for (uint32_t& w : words)
            w = Read<uint32_t>();
    }
};

SerializedFile::SerializedFile(MemLabelId objectLabel)
    : m_ObjectLabel(objectLabel), m_Types(kMemSerialization), m_Objects(kMemSerialization),
      m_ScriptTypes(kMemSerialization), m_Externals(kMemSerialization), m_RefCount(1)
{
}

SerializedFile::~SerializedFile()
{
    for (SerializedType& t : m_Types)
        if (t.m_OldType != nullptr)
            QUARN_DELETE(t.m_OldType, kMemSerialization);
    if (m_OwnsReader && m_Reader != nullptr)
        QUARN_DELETE(m_Reader, kMemSerialization);
    SetResourceImages(nullptr);
}

void SerializedFile::SetResourceImages(ResourceImageGroup* images)
{
    if (m_ResourceImages != nullptr && m_ResourceImages != images)
        QUARN_DELETE(m_ResourceImages, kMemSerialization);
    m_ResourceImages = images;
}

int SerializedFile::InitializeRead(const char* path, ResourceImageGroup* images, size_t cacheSize, uint32_t options,
                                   size_t startOffset, int64_t readableSize)
{
    SetResourceImages(images);
    return InitializeRead(path, cacheSize, options, startOffset, readableSize);
}

void SerializedFile::Release()
{
    if (m_RefCount.fetch_sub(1) == 1)
    {
        SerializedFile* self = this;
        QUARN_DELETE(self, kMemSerialization);
    }
}

int SerializedFile::InitializeRead(const char* path, size_t cacheSize, uint32_t options, size_t startOffset,
                                   int64_t readableSize)
{
    FileCacherRead* cacher =
        QUARN_NEW(FileCacherRead, kMemSerialization)(kMemSerialization, core::string(path), cacheSize, true);
    return InitializeRead(cacher, true, path, options, startOffset, readableSize);
}

int SerializedFile::InitializeRead(CacheReaderBase* reader, bool owned, const char* path, uint32_t options,
                                   size_t startOffset, int64_t readableSize)
{
    m_StartOffset = startOffset;
    m_Reader = reader;
    m_OwnsReader = owned;
    m_Path = path != nullptr ? path : "";
    uint64_t length = uint64_t(reader->GetFileLength());
    const uint64_t kLimit = 4294967295ull;
    if (length > kLimit)
    {
        core::string a = FormatBytes(int64_t(length));
        core::string b = FormatBytes(int64_t(kLimit));
        ErrorStringMsg("Serialized file size of %s (%llu bytes) exceeds maximum. File name: %s.  Serialized files over "
                       "%s (%llu bytes) cannot be loaded by the player.  Some likely ways to reduce this are utilizing "
                       "asset bundles, re-balancing asset locations, or limiting their serialized size e.g. limiting "
                       "the maximum texture sizes.",
                       a.c_str(), (unsigned long long)length, m_Path.c_str(), b.c_str(), (unsigned long long)kLimit);
        return kSerializedFileTooLarge;
    }
    // A readable size beyond the stream itself would let offsets point past the bytes there are.
    m_ReadableSize = readableSize < 0 ? size_t(length) : std::min(size_t(readableSize), size_t(length));
    m_Options = options | kSerializedFileData;
    m_BigEndian = (options & kSwapEndianess) != 0;
    return ReadHeader();
}

int SerializedFile::ReadHeader()
{
    if (m_ReadableSize < 20 || m_StartOffset > m_ReadableSize - 20)
        return kSerializedFileInvalid;
    // A failed read must not leave stack bytes to be taken as a header.
    uint8_t header[20] = {};
    m_Reader->DirectRead(header, m_StartOffset, 20);
    uint32_t metadataSize = ReadBE32(header);
    uint32_t fileSize = ReadBE32(header + 4);
    uint32_t version = ReadBE32(header + 8);
    uint32_t dataOffset = ReadBE32(header + 12);
    if (metadataSize == 0xFFFFFFFFu || version == 1)
        return kSerializedFileInvalid;
    if (version > kSerializedFileCurrentVersion)
        return kSerializedFileVersionTooNew;
    m_Version = int(version);

    uint64_t metadataOffset;
    uint64_t metadataLength;
    uint64_t dataLimit;
    uint8_t endianness = 0xFF;
    uint64_t available = uint64_t(m_ReadableSize) - m_StartOffset;
    if (version >= 9)
    {
        if (dataOffset > fileSize || uint64_t(fileSize) > available || fileSize == 0 || fileSize == 0xFFFFFFFFu)
            return kSerializedFileInvalid;
        // The metadata block must lie inside the file, after the header.
        if (uint64_t(20) + metadataSize > fileSize)
            return kSerializedFileInvalid;
        metadataOffset = 20;
        metadataLength = metadataSize;
        endianness = header[16];
        dataLimit = fileSize;
    }
    else
    {
        if (metadataSize == 0 || fileSize < metadataSize || uint64_t(fileSize) > available)
            return kSerializedFileInvalid;
        uint64_t at = fileSize - metadataSize;
        if (at < 20)
            return kSerializedFileInvalid;
        m_Reader->DirectRead(&endianness, m_StartOffset + size_t(at), 1);
        metadataOffset = at + 1;
        metadataLength = metadataSize - 1;
        dataOffset = 0;
        dataLimit = at;
    }
    if (endianness > 1)
        return kSerializedFileInvalid;
    m_BigEndian = endianness == 1;

    dynamic_array<uint8_t> metadata(kMemSerialization);
    metadata.resize_initialized(size_t(metadataLength), 0);
    if (metadataLength != 0)
        m_Reader->DirectRead(metadata.data(), m_StartOffset + size_t(metadataOffset), size_t(metadataLength));
    if (!ParseMetadata(metadata.data(), metadata.size(), dataOffset, size_t(dataLimit)))
        return kSerializedFileInvalid;
    FixUpTypes();
    return kSerializedFileSuccess;
}

bool SerializedFile::ReadTypeEntry(MetadataReader& r, SerializedType& type, int32_t& storedClassID)
{
    storedClassID = r.Read<int32_t>();
    int32_t classID = storedClassID;
    if (m_Version <= 15 && classID < 0)
        classID = -1;
    if (m_Version >= 16)
        type.m_IsStrippedType = r.Read<uint8_t>() != 0;
    if (m_Version >= 17)
        type.m_ScriptTypeIndex = r.Read<int16_t>();
    if (m_Version >= 13)
    {
        if (classID == -1 || classID == kManagedBehaviourClassID)
            r.ReadWords(type.m_ScriptID);
        r.ReadWords(type.m_OldTypeHash);
    }
    if (!r.ok)
        return false;
    // Below -1 names no class, as the class fix-up would make it.
    type.m_Type = TypeForClassID(classID < -1 ? -1 : classID);
    if (m_HasTypeTrees)
    {
        type.m_OldType = QUARN_NEW(TypeTree, kMemSerialization)(kMemTypeTree);
        const uint8_t* p = r.p;
        if (!ReadTypeTree(*type.m_OldType, p, r.end, m_Version, r.swap))
            return false;
        r.p = p;
    }
    return true;
}

int SerializedFile::FindOrCreateType(const Type* type, bool stripped, int16_t scriptIndex, int sourceType)
{
    int32_t classID = ClassIDOf(type);
    bool sourceSameClass = sourceType < 0 || ClassIDOf(m_Types[size_t(sourceType)].m_Type) == classID;
    if (sourceSameClass)
    {
        for (size_t i = 0; i < m_Types.size(); ++i)
        {
            const SerializedType& t = m_Types[i];
            if (ClassIDOf(t.m_Type) == classID && t.m_IsStrippedType == stripped && t.m_ScriptTypeIndex == scriptIndex)
                return int(i);
        }
    }
    SerializedType created;
    created.m_Type = type;
    created.m_IsStrippedType = stripped;
    created.m_ScriptTypeIndex = scriptIndex;
    if (sourceType >= 0)
    {
        const SerializedType& source = m_Types[size_t(sourceType)];
        bool hashSet = (source.m_OldTypeHash[0] | source.m_OldTypeHash[1] | source.m_OldTypeHash[2] |
                        source.m_OldTypeHash[3]) != 0;
        if (hashSet)
        {
            memcpy(created.m_OldTypeHash, source.m_OldTypeHash, sizeof(created.m_OldTypeHash));
            if (source.m_OldType != nullptr)
            {
                created.m_OldType = QUARN_NEW(TypeTree, kMemSerialization)(kMemTypeTree);
                created.m_OldType->GetNodesForWrite() = source.m_OldType->GetNodes();
                created.m_OldType->GetStringBufferForWrite() = source.m_OldType->GetStringBuffer();
            }
        }
    }
    m_Types.push_back(created);
    return int(m_Types.size() - 1);
}

bool SerializedFile::ExtractScriptReference(ObjectInfo& info, SerializedType& type, int16_t& scriptIndex)
{
    if (type.m_OldType == nullptr || type.m_OldType->GetNodeCount() == 0)
    {
        ErrorString("Script extraction failure");
        return false;
    }
    uint64_t offset = 0;
    bool found = false;
    for (TypeTreeIterator c = type.m_OldType->Root().Children(); !c.IsNull(); c = c.Next())
    {
        if (strcmp(c.Name(), "m_Script") == 0)
        {
            found = true;
            break;
        }
        int32_t size = c.GetNode().m_ByteSize;
        if (size < 0)
            break;
        offset += uint64_t(size);
        if (c.GetNode().m_MetaFlag & kAlignBytesFlag)
            offset = (offset + 3) & ~uint64_t(3);
    }
    if (!found || offset + 8 > info.byteSize)
    {
        ErrorString("Script extraction failure");
        return false;
    }
    uint32_t pair[2] = {0, 0};
    m_Reader->DirectRead(pair, m_StartOffset + info.byteStart + size_t(offset), 8);
    if (m_BigEndian)
    {
        SwapEndianBytes(pair[0]);
        SwapEndianBytes(pair[1]);
    }
    LocalSerializedObjectIdentifier id = {int32_t(pair[0]), int64_t(int32_t(pair[1]))};
    for (size_t i = 0; i < m_ScriptTypes.size(); ++i)
    {
        if (m_ScriptTypes[i].localSerializedFileIndex == id.localSerializedFileIndex &&
            m_ScriptTypes[i].localIdentifierInFile == id.localIdentifierInFile)
        {
            scriptIndex = int16_t(i);
            return true;
        }
    }
    if (m_ScriptTypes.size() >= 0x7FFF)
        return false;
    m_ScriptTypes.push_back(id);
    scriptIndex = int16_t(m_ScriptTypes.size() - 1);
    return true;
}

bool SerializedFile::ParseMetadata(const uint8_t* data, size_t size, size_t dataOffset, size_t dataLimit)
{
    MetadataReader r{data, data, data + size, m_BigEndian};
    core::string engineVersion;
    if (m_Version >= 7)
        engineVersion = r.ReadText();
    if (m_Version >= 8)
    {
        m_TargetPlatform = r.Read<int32_t>();
        if (!r.ok)
            return false;
        if (m_TargetPlatform != kSerializedFileTargetPlatform)
        {
            ErrorStringMsg("The file can not be loaded because it was created for another build target that is not "
                           "compatible with this platform.\nPlease make sure to build AssetBundles using the build "
                           "target platform that it is used by.\nFile's Build target is: %d\n",
                           m_TargetPlatform);
            return false;
        }
    }
    m_HasTypeTrees = m_Version >= 13 ? r.Read<uint8_t>() != 0 : true;

    int32_t typeCount = r.Read<int32_t>();
    // Each type takes at least 4 bytes, which bounds the count by the block.
    if (!r.ok || typeCount < 0 || uint64_t(typeCount) * 4 > size_t(r.end - r.p))
        return false;
    m_Types.resize(size_t(typeCount));
    std::map<int32_t, int> classToType;
    for (int32_t i = 0; i < typeCount; ++i)
    {
        int32_t stored;
        if (!ReadTypeEntry(r, m_Types[size_t(i)], stored))
            return false;
        if (m_Version < 16)
            classToType[stored] = i;
    }
    // Types that existed before the objects: the first object of each sets its flags.
    size_t parsedTypes = m_Types.size();
    dynamic_array<uint8_t> typeSeen(parsedTypes, uint8_t(0), kMemTempAlloc);

    if (m_Version >= 7 && m_Version <= 13)
        r.Skip(4);
    int32_t objectCount = r.Read<int32_t>();
    if (!r.ok || objectCount < 0 || uint64_t(objectCount) * 12 > size_t(r.end - r.p))
        return false;
    m_Objects.reserve(size_t(objectCount));
    if (m_Version >= 17)
    {
        // Entries of this version hold only the five fields (no class id, script index or
        // stripped flag, so none of the type bookkeeping below applies): one bounds check per
        // entry, and the same checks of the values as the general loop.
        if (!ParseObjectEntries(r, size_t(objectCount), dataOffset, dataLimit))
            return false;
    }
    for (int32_t i = m_Version >= 17 ? objectCount : 0; i < objectCount; ++i)
    {
        ObjectInfo info;
        if (m_Version >= 14)
        {
            r.Align();
            info.localIdentifierInFile = r.Read<int64_t>();
        }
        else
            info.localIdentifierInFile = r.Read<int32_t>();
        uint32_t byteStart = r.Read<uint32_t>();
        info.byteSize = r.Read<uint32_t>();
        uint32_t typeField = r.Read<uint32_t>();
        int32_t objectClassID = -1;
        if (m_Version <= 15)
        {
            int16_t c = r.Read<int16_t>();
            objectClassID = c;
        }
        if (m_Version <= 10)
            r.Skip(2);
        int16_t scriptIndex = -1;
        if (m_Version >= 11 && m_Version <= 16)
            scriptIndex = r.Read<int16_t>();
        bool stripped = false;
        if (m_Version == 15 || m_Version == 16)
            stripped = r.Read<uint8_t>() != 0;
        if (!r.ok)
            return false;

        int typeIndex;
        if (m_Version < 16)
        {
            auto found = classToType.find(int32_t(typeField));
            if (found == classToType.end())
                found = classToType.emplace(int32_t(typeField), 0).first;
            typeIndex = found->second;
            // A file whose objects name classes but that declares no types at all is broken.
            if (size_t(typeIndex) >= m_Types.size())
                return false;
            SerializedType& t = m_Types[size_t(typeIndex)];
            if (t.m_Type == nullptr || ClassIDOf(t.m_Type) == -1)
            {
                t.m_Type = TypeForClassID(objectClassID < -1 ? -1 : objectClassID);
                t.m_CompareAllowed = false;
            }
            if (ClassIDOf(m_Types[size_t(typeIndex)].m_Type) != objectClassID)
            {
                int created = FindOrCreateType(TypeForClassID(objectClassID < -1 ? -1 : objectClassID),
                                               m_Types[size_t(typeIndex)].m_IsStrippedType,
                                               m_Types[size_t(typeIndex)].m_ScriptTypeIndex, typeIndex);
                m_Types[size_t(created)].m_CompareAllowed = false;
                typeIndex = created;
            }
        }
        else
        {
            // Checked here so no later step indexes past the types.
            if (typeField >= m_Types.size())
                return false;
            typeIndex = int(typeField);
        }

        uint64_t start = uint64_t(byteStart) + dataOffset;
        if (start > 0xFFFFFFFFull || start + info.byteSize > 0xFFFFFFFFull || start + info.byteSize > dataLimit)
            return false;
        info.byteStart = uint32_t(start);

        if (m_Version <= 10 && ClassIDOf(m_Types[size_t(typeIndex)].m_Type) == kManagedBehaviourClassID)
        {
            if (!ExtractScriptReference(info, m_Types[size_t(typeIndex)], scriptIndex))
                return false;
        }
        if (m_Version <= 16 && size_t(typeIndex) < parsedTypes)
        {
            SerializedType& t = m_Types[size_t(typeIndex)];
            if (!typeSeen[size_t(typeIndex)])
            {
                typeSeen[size_t(typeIndex)] = 1;
                t.m_IsStrippedType = stripped;
                t.m_ScriptTypeIndex = scriptIndex;
            }
            else
            {
                if (t.m_IsStrippedType != stripped)
                {
                    ErrorStringMsg("Invalid serialized file. File: \"%s\"", m_Path.c_str());
                    return false;
                }
                if (t.m_ScriptTypeIndex != scriptIndex)
                    typeIndex = FindOrCreateType(t.m_Type, stripped, scriptIndex, -1);
            }
        }
        info.typeID = uint32_t(typeIndex);
        // Lookups use a binary search, so the table must be in ascending order.
        if (!m_Objects.empty() && m_Objects.back().localIdentifierInFile >= info.localIdentifierInFile)
            return false;
        m_Objects.push_back(info);
    }

    if (!m_Objects.empty() && !m_HasTypeTrees && (m_Options & kIsBuiltinResourcesFile) == 0)
    {
        const char* own = GetSerializedFileEngineVersion();
        size_t lf = engineVersion.find('\n');
        bool match = lf == core::string::npos ? engineVersion == own : engineVersion.substr(lf + 1) == "2";
        if (!match)
        {
            ErrorStringMsg("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual version: %s.",
                           m_Path.c_str(), own, engineVersion.c_str());
            return false;
        }
    }

    if (m_Version >= 11)
    {
        int32_t count = r.Read<int32_t>();
        if (!r.ok || count < 0 || uint64_t(count) * 8 > size_t(r.end - r.p))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            LocalSerializedObjectIdentifier id;
            id.localSerializedFileIndex = r.Read<int32_t>();
            if (m_Version >= 14)
            {
                r.Align();
                id.localIdentifierInFile = r.Read<int64_t>();
            }
            else
                id.localIdentifierInFile = r.Read<int32_t>();
            m_ScriptTypes.push_back(id);
        }
    }
    int32_t externalCount = r.Read<int32_t>();
    if (!r.ok || externalCount < 0 || uint64_t(externalCount) > size_t(r.end - r.p))
        return false;
    m_Externals.resize(size_t(externalCount));
    for (int32_t i = 0; i < externalCount; ++i)
    {
        FileIdentifier& e = m_Externals[size_t(i)];
        if (m_Version >= 6)
            r.ReadText();
        if (m_Version >= 5)
        {
            r.ReadWords(e.guid);
            e.type = r.Read<int32_t>();
        }
        e.pathName = r.ReadText();
    }
    if (m_Version >= 5)
        r.ReadText();
    return r.ok && r.p == r.end && CheckTables();
}

bool SerializedFile::ParseObjectEntries(MetadataReader& r, size_t count, size_t dataOffset, size_t dataLimit)
{
    // The identifier is aligned to 4 from the start of the metadata block; entries are 20 bytes,
    // so only the first one is preceded by padding, and one check covers the whole table.
    if (count == 0)
        return r.ok;
    const uint8_t* p = r.p;
    size_t available = size_t(r.end - p);
    size_t pad = (size_t(0) - size_t(p - r.begin)) & 3;
    if (!r.ok || available < pad || (available - pad) / 20 < count)
    {
        r.ok = false;
        return false;
    }
    p += pad;
    // The table is filled in place; on a failure it is cut back to the entries checked.
    m_Objects.resize_uninitialized(count, true);
    ObjectInfo* out = m_Objects.data();
    const size_t typeCount = m_Types.size();
    const bool swap = r.swap;
    size_t done = 0;
    for (; done < count; ++done, p += 20)
    {
        int64_t id;
        uint32_t fields[3];
        memcpy(&id, p, 8);
        memcpy(fields, p + 8, 12);
        if (swap)
        {
            SwapEndianBytes(id);
            SwapEndianBytes(fields[0]);
            SwapEndianBytes(fields[1]);
            SwapEndianBytes(fields[2]);
        }
        // Checked here so no later step indexes past the types.
        if (fields[2] >= typeCount)
            break;
        uint64_t start = uint64_t(fields[0]) + dataOffset;
        uint64_t stop = start + fields[1];
        if (start > 0xFFFFFFFFull || stop > 0xFFFFFFFFull || stop > dataLimit)
            break;
        // Lookups use a binary search, so the table must be in ascending order.
        if (done != 0 && out[done - 1].localIdentifierInFile >= id)
            break;
        out[done].localIdentifierInFile = id;
        out[done].byteStart = uint32_t(start);
        out[done].byteSize = fields[1];
        out[done].typeID = fields[2];
    }
    r.p = p;
    if (done == count)
        return true;
    m_Objects.resize_uninitialized(done);
    r.ok = false;
    return false;
}

// Indexes the file uses between its tables must name existing entries.
bool SerializedFile::CheckTables()
{
    for (const SerializedType& t : m_Types)
        if (t.m_ScriptTypeIndex >= 0 && size_t(t.m_ScriptTypeIndex) >= m_ScriptTypes.size())
            return false;
    for (const LocalSerializedObjectIdentifier& s : m_ScriptTypes)
        if (s.localSerializedFileIndex < 0 || size_t(s.localSerializedFileIndex) > m_Externals.size())
            return false;
    // Writers lay objects out one after another, so no two share a byte: entries that claim
    // the same bytes would let a small file load the same large object any number of times.
    dynamic_array<uint64_t> ranges(kMemTempAlloc);
    ranges.reserve(m_Objects.size());
    for (const ObjectInfo& info : m_Objects)
        if (info.byteSize != 0)
            ranges.push_back((uint64_t(info.byteStart) << 32) | info.byteSize);
    // Writers lay them out in the table's order: the sort is for the other files.
    if (!std::is_sorted(ranges.begin(), ranges.end()))
        std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
    {
        const uint64_t previousEnd = (ranges[i - 1] >> 32) + (ranges[i - 1] & 0xFFFFFFFFu);
        if ((ranges[i] >> 32) < previousEnd)
        {
            ErrorStringMsg("Invalid serialized file: two objects share bytes. File: \"%s\"", m_Path.c_str());
            return false;
        }
    }
    return true;
}

void SerializedFile::FixUpTypes()
{
    // Whether an object changes type depends on its type only: decide once per type, then walk
    // the objects only when some type changes.
    const size_t typeCount = m_Types.size();
    // The class each type's objects move to, 0 for none (asked of the registry only when an
    // object of the type is met, as a class may get a placeholder record).
    dynamic_array<int32_t> targets(typeCount, 0, kMemTempAlloc);
    bool any = false;
    for (size_t t = 0; t < typeCount; ++t)
    {
        const SerializedType& old = m_Types[t];
        int32_t classID = ClassIDOf(old.m_Type);
        if (classID == kManagedBehaviourClassID && old.m_ScriptTypeIndex >= 0)
        {
            const LocalSerializedObjectIdentifier& s = m_ScriptTypes[size_t(old.m_ScriptTypeIndex)];
            if (s.localSerializedFileIndex >= 1 && s.localIdentifierInFile == 12000)
            {
                const FileIdentifier& e = m_Externals[size_t(s.localSerializedFileIndex - 1)];
                if (e.pathName == "library/quarn default resources" ||
                    (e.guid[0] == 0 && e.guid[1] == 0 && e.guid[2] == 14 && e.guid[3] == 0))
                {
                    targets[t] = kTerrainClassID;
                    any = true;
                    continue;
                }
            }
        }
        int32_t to = 0;
        switch (classID)
        {
        case 241: to = 240; break;
        case 243: to = 273; break;
        case 245: to = 272; break;
        case 1011:
        case 1012: to = 319; break;
        case 1046:
        case 1052:
        case 1053:
        case 1054: to = 1055; break;
        default: break;
        }
        if (to != 0)
        {
            targets[t] = to;
            any = true;
        }
    }
    if (!any)
        return;
    for (ObjectInfo& info : m_Objects)
    {
        size_t oldIndex = info.typeID;
        if (oldIndex < typeCount && targets[oldIndex] != 0)
            info.typeID = uint32_t(FindOrCreateType(TypeForClassID(targets[oldIndex]),
                                                    m_Types[oldIndex].m_IsStrippedType, -1, int(oldIndex)));
    }
}

void SerializedFile::SetSequentialReadAhead(size_t bytes)
{
    if (m_Reader != nullptr)
        m_Reader->SetSequentialReadAhead(bytes);
}

const SerializedFile::ObjectInfo* SerializedFile::FindObjectSearch(int64_t localIdentifier) const
{
    const ObjectInfo* begin = m_Objects.begin();
    const ObjectInfo* end = m_Objects.end();
    const ObjectInfo* it = std::lower_bound(begin, end, localIdentifier, [](const ObjectInfo& o, int64_t id) {
        return o.localIdentifierInFile < id;
    });
    return it != end && it->localIdentifierInFile == localIdentifier ? it : nullptr;
}

const Type* SerializedFile::GetTypeOfObject(int64_t localIdentifier) const
{
    const ObjectInfo* info = FindObject(localIdentifier);
    return info != nullptr ? m_Types[info->typeID].m_Type : nullptr;
}

void SerializedFile::GetAllFileIDs(dynamic_array<int64_t>& out) const
{
    // Whether a class can be produced is asked once per type, not per object.
    const size_t typeCount = m_Types.size();
    dynamic_array<uint8_t> produced(typeCount, uint8_t(0), kMemTempAlloc);
    for (size_t t = 0; t < typeCount; ++t)
        produced[t] = m_Types[t].m_Type != nullptr && m_Types[t].m_Type->GetFactory() != nullptr;
    size_t first = out.size();
    out.resize_uninitialized(first + m_Objects.size());
    int64_t* dst = out.data() + first;
    for (const ObjectInfo& info : m_Objects)
    {
        *dst = info.localIdentifierInFile;
        dst += produced[info.typeID];
    }
    out.resize_uninitialized(size_t(dst - out.data()));
}

bool SerializedFile::GetProduceData(int64_t localIdentifier, const Type*& type, LocalSerializedObjectIdentifier& script,
                                    MemLabelId& label) const
{
    const ObjectInfo* info = FindObject(localIdentifier);
    if (info == nullptr)
        return false;
    GetProduceData(*info, type, script, label);
    return true;
}

void SerializedFile::GetProduceData(const ObjectInfo& object, const Type*& type, LocalSerializedObjectIdentifier& script,
                                    MemLabelId& label) const
{
    const ObjectInfo* info = &object;
    const SerializedType& t = m_Types[info->typeID];
    type = t.m_Type;
    if (t.m_ScriptTypeIndex >= 0)
        script = m_ScriptTypes[size_t(t.m_ScriptTypeIndex)];
    else
        script = {-1, 0};
    label = m_ObjectLabel;
}

void SerializedFile::ReportMismatch(Object& object, const SerializedType& type, size_t read, size_t expected)
{
    int r = int(read);
    int e = int(expected);
    int32_t classID = ClassIDOf(type.m_Type);
    if (classID == kManagedBehaviourClassID)
    {
        core::string script = "script unknown or not yet loaded";
        core::string className;
        if (gScriptHooks.getBehaviourScriptInstanceID != nullptr && gScriptHooks.getScriptClassName != nullptr)
        {
            int32_t scriptID = gScriptHooks.getBehaviourScriptInstanceID(object);
            Object* found = nullptr;
            if (scriptID != 0 && GetPersistentManagerHooks().findThreadLoadedObject != nullptr)
                found = GetPersistentManagerHooks().findThreadLoadedObject(scriptID);
            if (found == nullptr && scriptID != 0)
            {
                ObjectCreationLockScope lock;
                found = FindObjectInInstanceIDMap(scriptID);
            }
            if (found != nullptr && gScriptHooks.getScriptClassName(*found, className))
                script = Format("probably %s?", className.c_str());
        }
        ErrorStringMsg("A script behaviour (%s) has a different serialization layout when loading. (Read %d bytes but "
                       "expected %d bytes)\nDid you #ifdef QUARN_EDITOR a section of your serialized properties in any "
                       "of your scripts?",
                       script.c_str(), r, e);
    }
    else if (type.m_Type == nullptr)
        ErrorStringMsg("Mismatched serialization in an unknown class. (Read %d bytes but expected %d bytes)", r, e);
    else if (type.m_Type->GetFactory() != nullptr)
        ErrorStringMsg("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
                       type.m_Type->GetName(), r, e);
    else
        ErrorStringMsg(
            "Mismatched serialization in the unknown class with type id '%d'. (Read %d bytes but expected %d bytes)",
            classID, r, e);
}

bool SerializedFile::ReadObject(int64_t localIdentifier, bool persistent, Object& object, const TypeTree** storedTree)
{
    if (storedTree != nullptr)
        *storedTree = nullptr;
    const ObjectInfo* info = FindObject(localIdentifier);
    if (info == nullptr)
        return false;
    return ReadObject(*info, persistent, object, storedTree);
}

namespace
{
// The plain binary read of one object; answers the end position, and whether the reader went
// out of bounds. Kept apart from the type-tree read so the common path stays small.
template <typename Transfer>
size_t ReadBinaryObject(Object& object, CacheReaderBase& reader, size_t start, size_t size, uint32_t options,
                        bool& outOfBounds)
{
    Transfer transfer(options);
    transfer.GetCachedReader().InitRead(reader, reader.GetHeldBlock(), start, size);
    object.Transfer(transfer);
    outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    return transfer.GetCachedReader().End();
}

__attribute__((noinline)) size_t ReadObjectThroughTree(Object& object, const TypeTree& stored,
                                                       CacheReaderBase& reader, size_t start, size_t size,
                                                       uint32_t options, bool& outOfBounds)
{
    object.Reset();
    TypeTreeReadTransfer transfer;
    transfer.InitRead(stored.Root(), start, size, options);
    transfer.SetObjectLabel(object.GetMemoryLabel());
    transfer.GetCachedReader().InitRead(reader, start, size);
    // The class's fields are children of the stored root.
    const Type* own = object.GetTypeRecord();
    transfer.BeginTransfer("Base", own != nullptr ? own->GetName() : "Object", nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    return transfer.GetCachedReader().End();
}

__attribute__((noinline)) void CompareStoredType(SerializedFile::SerializedType& type, Object& object, uint32_t options)
{
    if (type.m_OldType == nullptr)
        type.m_EqualState = 1;
    else
    {
        TypeTree own(kMemTempAlloc);
        GenerateTypeTree(object, own, options | kBuildTypeTreeForComparison);
        type.m_EqualState = TypeTreeEqual(own.Root(), type.m_OldType->Root()) ? 0 : 1;
    }
}
} // namespace

bool SerializedFile::ReadObject(const ObjectInfo& record, bool persistent, Object& object, const TypeTree** storedTree)
{
    SerializedType& type = m_Types[record.typeID];
    if (m_HasTypeTrees && type.m_CompareAllowed && type.m_EqualState == -1)
        CompareStoredType(type, object, m_Options);
    uint32_t options = m_Options | (m_BigEndian ? 0x201u : 0x1u) | kLoadFromSerializedFile;
    ActiveResourceImagesScope images(m_ResourceImages);
    Object::SetIsPersistent(&object, persistent);
    size_t start = m_StartOffset + record.byteStart;
    size_t size = record.byteSize;
    const TypeTree* stored = type.m_OldType;
    bool viaTree = stored != nullptr && stored->GetNodeCount() != 0 && type.m_EqualState != 0;
    bool outOfBounds;
    size_t end;
    if (viaTree)
        end = ReadObjectThroughTree(object, *stored, *m_Reader, start, size, options, outOfBounds);
    else if (m_BigEndian)
        end = ReadBinaryObject<SwappedBinaryReadTransfer>(object, *m_Reader, start, size, options, outOfBounds);
    else
        end = ReadBinaryObject<BinaryReadTransfer>(object, *m_Reader, start, size, options, outOfBounds);
    // Through the tree an object may hold fewer bytes than stored; the binary reads must match.
    if (outOfBounds || (viaTree ? end > start + size : end != start + size))
        ReportMismatch(object, type, end - start, size);
    if (storedTree != nullptr)
        *storedTree = stored;
    if (m_Options & kIsBuiltinResourcesFile)
        object.SetHideFlags(63);
    return viaTree;
}
