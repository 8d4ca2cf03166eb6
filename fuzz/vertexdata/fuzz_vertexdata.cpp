// Input: one selector byte (bit 0: byte-swapped reader), then a serialized VertexData. Any
// input must read into consistent vertex data (or empty vertex data) whose channels all lie
// inside its block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzvertexdata
{
template <typename Reader> void Read(dynamic_array<uint8_t>& bytes, VertexData& data)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.Transfer(data, "m_VertexData");
    transfer.GetCachedReader().End();
}

// Touches the first and last byte of every present channel of every vertex.
uint32_t Walk(const VertexData& data)
{
    uint32_t sum = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!data.HasChannel(c) || data.GetDataPtr() == nullptr)
            continue;
        const uint32_t size = data.GetChannelByteSize(c);
        for (uint32_t v = 0; v < data.GetVertexCount(); ++v)
        {
            const VertexChannelPointer p = data.GetChannelPointer(c, v);
            const uint64_t end = uint64_t(p.data - data.GetDataPtr()) + size;
            if (end > data.GetDataSize())
                __builtin_trap(); // a channel reaching past the block
            sum += p.data[0] + p.data[size - 1];
        }
    }
    return sum;
}
} // namespace fuzzvertexdata

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    VertexData vertices;
    if (data[0] & 1)
        fuzzvertexdata::Read<SwappedBinaryReadTransfer>(bytes, vertices);
    else
        fuzzvertexdata::Read<BinaryReadTransfer>(bytes, vertices);
    volatile uint32_t sink = fuzzvertexdata::Walk(vertices);
    // Every later stage too, whatever the size read: the data's size comes from the input.
    vertices.SwapByteOrder();
    VertexData copy;
    copy.CopyWithChannels(vertices, vertices.GetChannelMask(), kMemVertexData);
    sink = sink + fuzzvertexdata::Walk(copy);
    copy.Resize(vertices.GetVertexCount() + 1, 0x04, 0x80, kSplitStreamMasks, kDefaultChannelFormats);
    sink = sink + fuzzvertexdata::Walk(copy);
    (void)sink;
    return 0;
}
