// The serialized form of VertexData. Streams, offsets and strides are not stored: the reader
// rebuilds them from the channels, and checks every stored value before using it, since
// vertex data comes from asset bundles.
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/CompressedMesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace vertexdatatransfer_detail
{
struct SerializedChannelInfo
{
    uint8_t stream;
    uint8_t offset;
    uint8_t format;
    uint8_t dimension;

    static const char* GetTypeString() { return "ChannelInfo"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(stream);
        TRANSFER(offset);
        TRANSFER(format);
        TRANSFER(dimension);
    }
};

// A stored vertex count above kMaxReadVertexCount is refused instead of allocating what the file
// does not carry: a layout without channels reads as no bytes, and a later resize to real
// channels would ask for gigabytes.
static_assert(kMaxReadVertexCount == kMaxReadVertexDataSize / (kShaderChannelCount * 4 * 4));

inline bool IsValidStoredChannel(const SerializedChannelInfo& c)
{
    return c.stream < kMaxVertexStreams && c.format < kChannelFormatCount && c.dimension <= 4;
}
} // namespace vertexdatatransfer_detail

void VertexData::ApplyReadChannels(uint32_t storedMask, const ChannelInfo* stored, size_t count)
{
    ChannelInfo channels[kShaderChannelCount] = {};
    uint32_t mask = storedMask;
    if (count == 0)
        mask = (storedMask & 0x1Fu) | ((storedMask & 0x20u) != 0 ? 0x80u : 0u);
    else if (count == 6)
    {
        for (int c = 0; c < 5; ++c)
            channels[c] = stored[c];
        channels[kShaderChannelTangent] = stored[5];
        if (channels[kShaderChannelColor].format == kChannelFormatColor)
            channels[kShaderChannelColor].dimension = 4;
    }
    else if (count == 8)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            channels[c] = stored[c];
    }
    else
    {
        WriteLogEntry("Unknown shader channel count", 0, __FILE__, __LINE__, kLogModeErrorPlain, 0);
        mask = 0;
    }

    uint32_t streamMasks[kMaxVertexStreams] = {0, 0, 0, 0};
    ChannelFormatAndDimension formats[kShaderChannelCount];
    uint32_t present = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        formats[c] = ChannelFormatAndDimension{channels[c].format, channels[c].dimension};
        if (channels[c].dimension == 0)
            continue;
        present |= 1u << c;
        streamMasks[channels[c].stream] |= 1u << c;
    }
    for (int c = 0; c < kShaderChannelCount; ++c)
        m_Channels.channels[c] = channels[c];
    m_CurrentChannels = mask;
    if (present != 0)
        UpdateStreams(m_VertexCount, present, ~present, streamMasks, formats);
    else
        UpdateStreams(m_VertexCount, mask, ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
}

template <typename TransferFunction> void VertexData::Transfer(TransferFunction& transfer)
{
    namespace d = vertexdatatransfer_detail;
    int32_t currentChannels = int32_t(m_CurrentChannels);
    uint32_t vertexCount = m_VertexCount;
    dynamic_array<d::SerializedChannelInfo> channels(kMemTempAlloc);
    if (!transfer.IsReading())
    {
        channels.resize_uninitialized(kShaderChannelCount);
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& info = m_Channels.channels[c];
            channels[c] = d::SerializedChannelInfo{info.stream, info.offset, info.format, info.dimension};
        }
    }
    transfer.Transfer(currentChannels, "m_CurrentChannels");
    transfer.Transfer(vertexCount, "m_VertexCount");
    transfer.Transfer(channels, "m_Channels");
    transfer.Align();

    if (!transfer.IsReading())
    {
        uint32_t size = m_Data != nullptr ? uint32_t(m_DataSize) : 0u;
        transfer.TransferTypeless(&size, "m_DataSize");
        transfer.TransferTypelessData(size, m_Data);
        return;
    }

    // Reading: start from empty vertex data whatever the outcome.
    FreeBlock();
    m_Channels = ChannelLayout{};
    m_CurrentChannels = 0;
    UpdateStreams(0, 0, 0xFFFFFFFFu, kDefaultStreamMasks, kDefaultChannelFormats);

    uint32_t storedSize = 0;
    transfer.TransferTypeless(&storedSize, "m_DataSize");

    bool valid = true;
    for (size_t i = 0; i < channels.size() && valid; ++i)
    {
        if (!d::IsValidStoredChannel(channels[i]))
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                                "Invalid vertex channel %d in vertex data (stream %d, format %d, dimension %d); "
                                "the vertex data is left empty",
                                int(i), int(channels[i].stream), int(channels[i].format), int(channels[i].dimension));
            valid = false;
        }
    }
    if (valid && vertexCount > kMaxReadVertexCount)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                            "Vertex data of %u vertices has more than the %u vertices vertex data may hold; "
                            "the vertex data is left empty",
                            vertexCount, kMaxReadVertexCount);
        valid = false;
    }
    if (valid)
    {
        ChannelInfo stored[kShaderChannelCount] = {};
        const size_t count = channels.size();
        for (size_t i = 0; i < count && i < size_t(kShaderChannelCount); ++i)
            stored[i] = ChannelInfo{channels[i].stream, channels[i].offset, channels[i].format, channels[i].dimension};
        m_VertexCount = vertexCount;
        ApplyReadChannels(uint32_t(currentChannels), stored, count);
        if (m_DataSize > kMaxReadVertexDataSize)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                                "Vertex data of %u vertices needs %llu bytes, more than vertex data may hold; "
                                "the vertex data is left empty",
                                m_VertexCount, (unsigned long long)m_DataSize);
            valid = false;
        }
    }
    if (!valid)
    {
        m_Channels = ChannelLayout{};
        m_CurrentChannels = 0;
        UpdateStreams(0, 0, 0xFFFFFFFFu, kDefaultStreamMasks, kDefaultChannelFormats);
        transfer.TransferTypelessData(storedSize, nullptr);
        return;
    }

    const uint64_t computed = m_DataSize;
    if (storedSize < computed)
    {
        // The channels would reach past a block of the stored size.
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                            "Vertex data holds %u bytes but its layout needs %llu; the missing bytes are zero",
                            storedSize, (unsigned long long)computed);
    }
    const uint64_t blockSize = storedSize > computed ? uint64_t(storedSize) : computed;
    m_DataSize = blockSize;
    AllocateBlock(blockSize);
    transfer.TransferTypelessData(storedSize, m_Data);
}

INSTANTIATE_TEMPLATE_TRANSFER(VertexData)
