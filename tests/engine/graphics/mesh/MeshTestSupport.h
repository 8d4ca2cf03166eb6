#pragma once
// Shared pieces of the mesh tests: running the transfers over a byte buffer (with a
// byte-swapping writer for the swapped reader) and building vertex data from a channel mask.
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace mesh_tests
{
class SwappedWriteTransfer : public TransferBase
{
public:
    explicit SwappedWriteTransfer(uint32_t options = 0) : TransferBase(options) {}
    bool IsWriting() const { return true; }
    CachedWriter& GetCachedWriter() { return m_Cache; }
    template <typename T> void Transfer(T& data, const char*, uint32_t = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <typename T> void TransferBasicData(T& data)
    {
        T v = data;
        SwapEndianBytes(v);
        m_Cache.Write(v);
    }
    template <typename Container> void TransferArray(Container& data)
    {
        int32_t n = int32_t(data.size());
        TransferBasicData(n);
        for (auto& e : data)
            Transfer(e, "data");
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
    void Align() { m_Cache.Align4(); }

private:
    CachedWriter m_Cache;
};

template <typename W, typename T> dynamic_array<uint8_t> WriteValue(T& value)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    W transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename R, typename T> bool ReadValue(dynamic_array<uint8_t>& buffer, T& value)
{
    MemoryCacheReader cacher(buffer);
    R transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

template <typename T> bool ReadWithTypeTree(dynamic_array<uint8_t>& buffer, T& value, T& layoutSource)
{
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, &layoutSource, int32_t(sizeof(T)));
        build.Transfer(layoutSource, "Base");
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

// Vertex data in the given stream split with the default formats and numbered bytes.
inline void MakeVertexData(VertexData& data, uint32_t vertexCount, uint32_t channels,
                           const uint32_t* streamMasks = kDefaultStreamMasks)
{
    data.Resize(vertexCount, channels, 0, streamMasks, kDefaultChannelFormats);
    for (uint64_t i = 0; i < data.GetDataSize(); ++i)
        data.GetDataPtr()[i] = uint8_t(i * 7 + 1);
}

inline float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
} // namespace mesh_tests
