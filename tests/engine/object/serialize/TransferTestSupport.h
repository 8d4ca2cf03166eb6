#pragma once
// Writing and reading a value over a byte buffer with any transfer kind, a byte-swapping writer
// (the engine writes native order only, so swapped data for the swapped readers is made here),
// and type trees built from a value type.
#include <algorithm>
#include <cstring>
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

// Turns native-order data described by `tree` into the other byte order in place, for values
// whose Transfer only exists for the engine's own transfer kinds (objects with virtual
// Transfer), which the swapping writer above cannot run. False when the data ends early.
inline bool SwapBytesWithTree(const TypeTreeIterator& node, dynamic_array<uint8_t>& bytes, size_t& position)
{
    const TypeTreeNode& n = node.GetNode();
    if (n.m_TypeFlags & 1)
    {
        if (position + 4 > bytes.size())
            return false;
        int32_t count;
        std::memcpy(&count, bytes.data() + position, 4);
        std::reverse(bytes.data() + position, bytes.data() + position + 4);
        position += 4;
        TypeTreeIterator size = node.Children();
        TypeTreeIterator element = size.IsNull() ? size : size.Next();
        if (count < 0 || element.IsNull())
            return count == 0;
        for (int32_t i = 0; i < count; ++i)
            if (!SwapBytesWithTree(element, bytes, position))
                return false;
    }
    else if (node.Children().IsNull())
    {
        const size_t size = size_t(n.m_ByteSize < 0 ? 0 : n.m_ByteSize);
        if (position + size > bytes.size())
            return false;
        if (size == 2 || size == 4 || size == 8)
            std::reverse(bytes.data() + position, bytes.data() + position + size);
        position += size;
    }
    else
    {
        for (TypeTreeIterator c = node.Children(); !c.IsNull(); c = c.Next())
            if (!SwapBytesWithTree(c, bytes, position))
                return false;
    }
    if (n.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~size_t(3);
    return true;
}
inline bool SwapBytesWithTree(const TypeTree& tree, dynamic_array<uint8_t>& bytes)
{
    size_t position = 0;
    return SwapBytesWithTree(tree.Root(), bytes, position) && position == bytes.size();
}
