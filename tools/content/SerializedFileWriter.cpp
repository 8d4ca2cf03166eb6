#include "tools/content/SerializedFileWriter.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystemHandler.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"

namespace
{
struct ByteSink
{
    dynamic_array<uint8_t>& out;
    void Bytes(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + n);
    }
    template <typename T>
    void Put(T v) { Bytes(&v, sizeof(T)); }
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
} // namespace

SerializedFileWriter::SerializedFileWriter()
    : m_Objects(kMemSerialization), m_Externals(kMemSerialization), m_EngineVersion(GetSerializedFileEngineVersion()),
      m_TargetPlatform(kSerializedFileTargetPlatform), m_TypeTrees(true)
{
}

void SerializedFileWriter::AddObject(int64_t localIdentifier, Object& object)
{
    m_Objects.push_back(Entry{localIdentifier, &object});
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
    for (size_t i = 1; i < m_Objects.size(); ++i)
        if (m_Objects[i - 1].localIdentifier >= m_Objects[i].localIdentifier)
        {
            ErrorString("Serialized file objects must be in ascending local identifier order");
            return false;
        }

    // Object data first, into its own buffer; one type per class.
    dynamic_array<const Type*> types(kMemTempAlloc);
    dynamic_array<uint32_t> typeOfObject(kMemTempAlloc);
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    dynamic_array<uint32_t> sizes(kMemTempAlloc);
    dynamic_array<uint8_t> data(kMemTempAlloc);
    dynamic_array<uint8_t> one(kMemTempAlloc);
    for (const Entry& e : m_Objects)
    {
        const Type* t = e.object->GetTypeRecord();
        size_t index = 0;
        while (index < types.size() && types[index] != t)
            ++index;
        if (index == types.size())
            types.push_back(t);
        typeOfObject.push_back(uint32_t(index));
        // Objects start 8-aligned so alignment inside their data matches the file's.
        while (data.size() % 8 != 0)
            data.push_back(0);
        WriteObjectToBuffer(*e.object, one, kSerializedFileData | kReadWriteFromSerializedFile);
        starts.push_back(uint32_t(data.size()));
        sizes.push_back(uint32_t(one.size()));
        data.insert(data.end(), one.begin(), one.end());
    }

    dynamic_array<uint8_t> meta(kMemTempAlloc);
    ByteSink m{meta};
    m.Text(m_EngineVersion);
    m.Put<int32_t>(m_TargetPlatform);
    m.Put<uint8_t>(m_TypeTrees ? 1 : 0);
    m.Put<int32_t>(int32_t(types.size()));
    for (size_t i = 0; i < types.size(); ++i)
    {
        int32_t classID = types[i] != nullptr ? types[i]->GetPersistentTypeID() : -1;
        m.Put<int32_t>(classID);
        m.Put<uint8_t>(0);
        m.Put<int16_t>(-1);
        if (classID == -1 || classID == 114)
            for (int w = 0; w < 4; ++w)
                m.Put<uint32_t>(0);
        // The old type hash marks a type whose tree is kept when a class id is remapped.
        for (int w = 0; w < 4; ++w)
            m.Put<uint32_t>(m_TypeTrees ? 1u : 0u);
        if (m_TypeTrees)
        {
            Object* sample = nullptr;
            for (size_t o = 0; o < m_Objects.size() && sample == nullptr; ++o)
                if (typeOfObject[o] == i)
                    sample = m_Objects[o].object;
            TypeTree tree(kMemTempAlloc);
            GenerateTypeTree(*sample, tree, kSerializedFileData);
            m.Put<uint32_t>(uint32_t(tree.GetNodeCount()));
            m.Put<uint32_t>(uint32_t(tree.GetStringBuffer().size()));
            m.Bytes(tree.GetNodes().data(), tree.GetNodeCount() * sizeof(TypeTreeNode));
            m.Bytes(tree.GetStringBuffer().data(), tree.GetStringBuffer().size());
        }
    }
    m.Put<int32_t>(int32_t(m_Objects.size()));
    for (size_t o = 0; o < m_Objects.size(); ++o)
    {
        m.AlignFrom(0);
        m.Put<int64_t>(m_Objects[o].localIdentifier);
        m.Put<uint32_t>(starts[o]);
        m.Put<uint32_t>(sizes[o]);
        m.Put<uint32_t>(typeOfObject[o]);
    }
    m.Put<int32_t>(0); // script types
    m.Put<int32_t>(int32_t(m_Externals.size()));
    for (const External& e : m_Externals)
    {
        m.Put<uint8_t>(0);
        for (uint32_t w : e.guid)
            m.Put<uint32_t>(w);
        m.Put<int32_t>(e.type);
        m.Text(e.pathName);
    }
    m.Put<uint8_t>(0); // user information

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
    PutBE32(out.data() + 8, kSerializedFileCurrentVersion);
    PutBE32(out.data() + 12, uint32_t(dataOffset));
    out[16] = 0;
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
