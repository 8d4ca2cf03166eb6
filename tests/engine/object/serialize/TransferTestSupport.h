#pragma once
// Writing and reading a value over a byte buffer with any transfer kind, a byte-swapping writer
// (the engine writes native order only, so swapped data for the swapped readers is made here),
// and type trees built from a value type.
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

class SwappedBinaryWriteTransfer : public TransferBase
{
public:
    explicit SwappedBinaryWriteTransfer(uint32_t options = 0) : TransferBase(options) {}
    bool IsWriting() const { return true; }
    CachedWriter& GetCachedWriter() { return m_Cache; }

    template <typename T>
    void Transfer(T& data, const char*, uint32_t = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <typename T>
    void TransferBasicData(T& data)
    {
        T v = data;
        SwapEndianBytes(v);
        m_Cache.Write(v);
    }
    void TransferString(core::string& data)
    {
        int32_t n = int32_t(data.size());
        TransferBasicData(n);
        if (n != 0)
            m_Cache.WriteLarge(data.c_str(), size_t(n));
        m_Cache.Align4();
    }
    template <typename Container>
    void TransferArray(Container& data)
    {
        int32_t n = int32_t(data.size());
        TransferBasicData(n);
        for (auto& e : data)
            Transfer(e, "data");
    }
    void TransferPPtr(int32_t& id)
    {
        int32_t fileID;
        int64_t pathID;
        InstanceIDToStoredPPtr(id, m_Flags, fileID, pathID);
        TransferBasicData(fileID);
        TransferBasicData(pathID);
    }
    void TransferTypeless(uint32_t* size, const char*, uint32_t = 0)
    {
        int32_t n = int32_t(*size);
        TransferBasicData(n);
    }
    void TransferTypelessData(uint32_t size, void* data)
    {
        if (size != 0)
            m_Cache.WriteLarge(data, size);
        m_Cache.Align4();
    }
    void AddMetaFlag(uint32_t) {}
    void Align() { m_Cache.Align4(); }

private:
    CachedWriter m_Cache;
};

// Runs a writer of kind W over `value` into a fresh buffer.
template <typename W, typename T>
dynamic_array<uint8_t> WriteValue(T& value, uint32_t options = 0)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    W transfer(options);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

// Runs a reader of kind R over the whole buffer; answers whether it stayed in bounds.
template <typename R, typename T>
bool ReadValue(dynamic_array<uint8_t>& buffer, T& value, uint32_t options = 0, size_t* consumed = nullptr)
{
    MemoryCacheReader cacher(buffer);
    R transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    size_t end = transfer.GetCachedReader().End();
    if (consumed != nullptr)
        *consumed = end;
    return ok;
}

// Builds the type tree of a value type (root "Base").
template <typename T>
void BuildTree(T& value, TypeTree& tree, uint32_t options = 0)
{
    tree.Clear();
    TypeTreeBuildTransfer transfer(options, tree, &value, int32_t(sizeof(T)));
    transfer.Transfer(value, "Base");
}

// Reads `buffer` described by `stored` into `value` through the type-tree reader.
template <typename T>
bool ReadWithTree(const TypeTree& stored, dynamic_array<uint8_t>& buffer, T& value, uint32_t options = 0,
                  const FieldRenameTable* renames = nullptr)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(stored.Root(), 0, buffer.size(), options);
    transfer.SetRenameTable(renames);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}
