#include "tools/content/SerializedFileWriter.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"

namespace
{
struct ByteSink
{
    dynamic_array<uint8_t>& out;
    bool swap;
    void Bytes(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    template <typename T>
    void Put(T v)
    {
        if (swap)
            SwapEndianBytes(v);
        Bytes(&v, sizeof(T));
    }
    void Text(const core::string& s) { Bytes(s.c_str(), s.size() + 1); }
    void AlignFrom(size_t base)
    {
        while ((out.size() - base) % 4 != 0)
            out.push_back(0);
    }
};

void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void SwapInPlace(uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n / 2; ++i)
    {
        uint8_t t = p[i];
        p[i] = p[n - 1 - i];
        p[n - 1 - i] = t;
    }
}

// Walks the data of `node` from `pos`, swapping every scalar; the alignment steps count from
// the start of the data, which the writer keeps at a multiple of 8 in the file.
struct DataSwapper
{
    uint8_t* data;
    size_t size;
    bool ok = true;

    bool Need(size_t pos, uint64_t n)
    {
        if (!ok || pos > size || n > size - pos)
            ok = false;
        return ok;
    }
    size_t Node(const TypeTreeIterator& node, size_t pos)
    {
        if (!ok)
            return pos;
        const TypeTreeNode& n = node.GetNode();
        TypeTreeIterator child = node.Children();
        if (n.m_TypeFlags & 1)
        {
            TypeTreeIterator element = child.IsNull() ? child : child.Next();
            if (element.IsNull() || !Need(pos, 4))
                return ok = false, pos;
            int32_t count;
            memcpy(&count, data + pos, 4);
            SwapInPlace(data + pos, 4);
            pos += 4;
            if (count < 0)
                return ok = false, pos;
            for (int32_t i = 0; i < count && ok; ++i)
                pos = Node(element, pos);
        }
        else if (child.IsNull())
        {
            size_t width = size_t(n.m_ByteSize);
            if (n.m_ByteSize < 0 || !Need(pos, width))
                return ok = false, pos;
            if (width == 2 || width == 4 || width == 8)
                SwapInPlace(data + pos, width);
            pos += width;
        }
        else
        {
            for (TypeTreeIterator c = child; !c.IsNull() && ok; c = c.Next())
                pos = Node(c, pos);
        }
        if (n.m_MetaFlag & kAlignBytesFlag)
            pos = (pos + 3) & ~size_t(3);
        return pos;
    }
};
} // namespace

bool SwapObjectDataByTypeTree(const TypeTree& tree, uint8_t* data, size_t size)
{
    if (tree.GetNodeCount() == 0)
        return false;
    DataSwapper swapper{data, size};
    size_t end = swapper.Node(tree.Root(), 0);
    return swapper.ok && end <= size;
}

SerializedFileWriter::SerializedFileWriter()
    : m_Objects(kMemSerialization), m_Externals(kMemSerialization), m_ScriptTypes(kMemSerialization), m_EngineVersion(GetSerializedFileEngineVersion()),
      m_TargetPlatform(kSerializedFileTargetPlatform), m_TypeTrees(true)
{
}

void SerializedFileWriter::AddObject(int64_t localIdentifier, Object& object)
{
    m_Objects.push_back(Entry{localIdentifier, &object, -1});
}

void SerializedFileWriter::AddObject(int64_t localIdentifier, Object& object, int16_t scriptTypeIndex)
{
    m_Objects.push_back(Entry{localIdentifier, &object, scriptTypeIndex});
}

int16_t SerializedFileWriter::AddScriptType(int32_t localFileIndex, int64_t localIdentifier)
{
    m_ScriptTypes.push_back(ScriptType{localFileIndex, localIdentifier});
    return int16_t(m_ScriptTypes.size() - 1);
}

void SerializedFileWriter::AddExternal(const char* pathName, const uint32_t (&guid)[4], int32_t type)
{
    External e;
    e.pathName = pathName;
    memcpy(e.guid, guid, sizeof(e.guid));
    e.type = type;
    m_Externals.push_back(e);
}

bool SerializedFileWriter::Write(dynamic_array<uint8_t>& out)
{
    bool streamActive = false;
    bool ok = WriteImpl(out, streamActive);
    if (streamActive)
        GetPersistentManager().EndWriting();
    return ok;
}

bool SerializedFileWriter::WriteImpl(dynamic_array<uint8_t>& out, bool& streamActive)
{
    for (size_t i = 1; i < m_Objects.size(); ++i)
        if (m_Objects[i - 1].localIdentifier >= m_Objects[i].localIdentifier)
        {
            ErrorString("Serialized file objects must be in ascending local identifier order");
            return false;
        }
    if (!m_StreamPathName.empty())
    {
        if (GetPersistentManagerPtr() == nullptr || !m_Externals.empty())
        {
            ErrorString("A persistent stream needs the persistent manager and takes its externals from it");
            return false;
        }
        GetPersistentManager().BeginWriting(m_StreamPathName.c_str());
        streamActive = true;
    }

    // Object data first, into its own buffer; one type per class and script.
    dynamic_array<const Type*> types(kMemTempAlloc);
    dynamic_array<int16_t> typeScripts(kMemTempAlloc);
    dynamic_array<TypeTree*> trees(kMemTempAlloc);
    dynamic_array<uint32_t> typeOfObject(kMemTempAlloc);
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    dynamic_array<uint32_t> sizes(kMemTempAlloc);
    dynamic_array<uint8_t> data(kMemTempAlloc);
    dynamic_array<uint8_t> one(kMemTempAlloc);
    bool ok = true;
    for (const Entry& e : m_Objects)
    {
        const Type* t = e.object->GetTypeRecord();
        size_t index = 0;
        while (index < types.size() && (types[index] != t || typeScripts[index] != e.scriptTypeIndex))
            ++index;
        if (index == types.size())
        {
            types.push_back(t);
            typeScripts.push_back(e.scriptTypeIndex);
            TypeTree* tree = QUARN_NEW(TypeTree, kMemTempAlloc)(kMemTempAlloc);
            GenerateTypeTree(*e.object, *tree, kSerializedFileData);
            trees.push_back(tree);
        }
        typeOfObject.push_back(uint32_t(index));
        // Objects start 8-aligned so alignment inside their data matches the file's.
        while (data.size() % 8 != 0)
            data.push_back(0);
        WriteObjectToBuffer(*e.object, one, kSerializedFileData | kReadWriteFromSerializedFile);
        if (m_BigEndian && !SwapObjectDataByTypeTree(*trees[index], one.data(), one.size()))
        {
            ErrorString("Object data does not match its type tree; cannot write it big-endian");
            ok = false;
            break;
        }
        starts.push_back(uint32_t(data.size()));
        sizes.push_back(uint32_t(one.size()));
        data.insert(data.end(), one.begin(), one.end());
    }

    dynamic_array<uint8_t> meta(kMemTempAlloc);
    ByteSink m{meta, m_BigEndian};
    if (ok)
    {
        m.Text(m_EngineVersion);
        m.Put<int32_t>(m_TargetPlatform);
        // Before version 13 every file carries its type trees.
        bool writeTrees = m_TypeTrees || m_Version < 13;
        if (m_Version >= 13)
            m.Put<uint8_t>(m_TypeTrees ? 1 : 0);
        m.Put<int32_t>(int32_t(types.size()));
        for (size_t i = 0; i < types.size(); ++i)
        {
            int32_t classID = types[i] != nullptr ? types[i]->GetPersistentTypeID() : -1;
            m.Put<int32_t>(classID);
            if (m_Version >= 16)
                m.Put<uint8_t>(0);
            if (m_Version >= 17)
                m.Put<int16_t>(typeScripts[i]);
            if (m_Version >= 13)
            {
                if (classID == -1 || classID == 114)
                    for (int w = 0; w < 4; ++w)
                        m.Put<uint32_t>(0);
                // The old type hash marks a type whose tree is kept when a class id is remapped.
                for (int w = 0; w < 4; ++w)
                    m.Put<uint32_t>(writeTrees ? 1u : 0u);
            }
            if (writeTrees)
            {
                const TypeTree& tree = *trees[i];
                m.Put<uint32_t>(uint32_t(tree.GetNodeCount()));
                m.Put<uint32_t>(uint32_t(tree.GetStringBuffer().size()));
                for (const TypeTreeNode& n : tree.GetNodes())
                {
                    m.Put<uint16_t>(n.m_Version);
                    m.Put<uint8_t>(n.m_Level);
                    m.Put<uint8_t>(n.m_TypeFlags);
                    m.Put<uint32_t>(n.m_TypeStrOffset);
                    m.Put<uint32_t>(n.m_NameStrOffset);
                    m.Put<int32_t>(n.m_ByteSize);
                    m.Put<int32_t>(n.m_Index);
                    m.Put<uint32_t>(n.m_MetaFlag);
                }
                m.Bytes(tree.GetStringBuffer().data(), tree.GetStringBuffer().size());
            }
        }
        if (m_Version <= 13)
            m.Put<int32_t>(0);
        m.Put<int32_t>(int32_t(m_Objects.size()));
        for (size_t o = 0; o < m_Objects.size(); ++o)
        {
            if (m_Version >= 14)
            {
                m.AlignFrom(0);
                m.Put<int64_t>(m_Objects[o].localIdentifier);
            }
            else
                m.Put<int32_t>(int32_t(m_Objects[o].localIdentifier));
            m.Put<uint32_t>(starts[o]);
            m.Put<uint32_t>(sizes[o]);
            const Type* t = types[typeOfObject[o]];
            int32_t classID = t != nullptr ? t->GetPersistentTypeID() : -1;
            // Before version 16 objects name their class; the types are found by class id.
            m.Put<uint32_t>(m_Version >= 16 ? typeOfObject[o] : uint32_t(classID));
            if (m_Version <= 15)
                m.Put<int16_t>(int16_t(classID));
            if (m_Version <= 16)
                m.Put<int16_t>(typeScripts[typeOfObject[o]]);
            if (m_Version == 15 || m_Version == 16)
                m.Put<uint8_t>(0);
        }
        m.Put<int32_t>(int32_t(m_ScriptTypes.size()));
        for (const ScriptType& st : m_ScriptTypes)
        {
            m.Put<int32_t>(st.localFileIndex);
            if (m_Version >= 14)
            {
                m.AlignFrom(0);
                m.Put<int64_t>(st.localIdentifier);
            }
            else
                m.Put<int32_t>(int32_t(st.localIdentifier));
        }
        dynamic_array<External> externals(kMemTempAlloc);
        if (streamActive)
        {
            dynamic_array<PersistentFileIdentifier> ids(kMemTempAlloc);
            GetPersistentManager().GetExternals(m_StreamPathName.c_str(), ids);
            for (const PersistentFileIdentifier& id : ids)
            {
                External e;
                e.pathName = id.pathName;
                memcpy(e.guid, id.guid, sizeof(e.guid));
                e.type = id.type;
                externals.push_back(e);
            }
        }
        else
            externals = m_Externals;
        m.Put<int32_t>(int32_t(externals.size()));
        for (const External& e : externals)
        {
            m.Put<uint8_t>(0);
            for (uint32_t w : e.guid)
                m.Put<uint32_t>(w);
            m.Put<int32_t>(e.type);
            m.Text(e.pathName);
        }
        m.Put<uint8_t>(0); // user information
    }
    for (TypeTree* tree : trees)
        QUARN_DELETE(tree, kMemTempAlloc);
    if (!ok)
        return false;

    uint64_t dataOffset = (20 + uint64_t(meta.size()) + 15) & ~uint64_t(15);
    uint64_t fileSize = dataOffset + data.size();
    if (fileSize > 0xFFFFFFFEull)
    {
        ErrorString("Serialized file too large to write");
        return false;
    }
    out.clear();
    out.resize_initialized(size_t(fileSize), 0);
    PutBE32(out.data(), uint32_t(meta.size()));
    PutBE32(out.data() + 4, uint32_t(fileSize));
    PutBE32(out.data() + 8, uint32_t(m_Version));
    PutBE32(out.data() + 12, uint32_t(dataOffset));
    out[16] = m_BigEndian ? 1 : 0;
    memcpy(out.data() + 20, meta.data(), meta.size());
    if (!data.empty())
        memcpy(out.data() + dataOffset, data.data(), data.size());
    return true;
}

bool SerializedFileWriter::WriteToFile(const char* path)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!Write(bytes))
        return false;
    FileAccessor file;
    uint64_t written = 0;
    bool ok = file.Open(path, kFileOpenWrite) && file.Write(bytes.size(), bytes.data(), &written) &&
              written == bytes.size();
    file.Close();
    return ok;
}
