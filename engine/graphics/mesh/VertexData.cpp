#include "engine/graphics/mesh/VertexData.h"

#include <cstring>
#include <utility>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/graphics/mesh/VertexRefill.h"

const ChannelFormatAndDimension kDefaultChannelFormats[kShaderChannelCount] = {
    {kChannelFormatFloat, 3}, {kChannelFormatFloat, 3}, {kChannelFormatColor, 4}, {kChannelFormatFloat, 2},
    {kChannelFormatFloat, 2}, {kChannelFormatFloat, 2}, {kChannelFormatFloat, 2}, {kChannelFormatFloat, 4},
};
const uint32_t kDefaultStreamMasks[kMaxVertexStreams] = {0xFF, 0, 0, 0};
const uint32_t kSplitStreamMasks[kMaxVertexStreams] = {0x83, 0x7C, 0, 0};

bool ChannelLayoutLess(const ChannelLayout& a, const ChannelLayout& b)
{
    return std::memcmp(&a, &b, sizeof(ChannelLayout)) < 0;
}

uint32_t BuildVertexChannelsForMask(uint32_t channelMask, const ChannelFormatAndDimension formats[8],
                                    ChannelInfo outChannels[8])
{
    uint32_t stride = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        ChannelInfo& info = outChannels[c];
        info.stream = 0;
        info.offset = uint8_t(stride);
        info.format = formats[c].format;
        info.dimension = formats[c].dimension;
        stride += GetVertexFormatSize(info.format) * info.dimension;
    }
    return stride;
}

uint32_t BuildVertexChannelsForMaskWithFormats(uint32_t overrideMask,
                                               const ChannelFormatAndDimension overrideFormats[8], uint32_t channelMask,
                                               const ChannelFormatAndDimension baseFormats[8],
                                               ChannelInfo outChannels[8])
{
    ChannelFormatAndDimension merged[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        merged[c] = (overrideMask & (1u << c)) != 0 ? overrideFormats[c] : baseFormats[c];
    return BuildVertexChannelsForMask(overrideMask | channelMask, merged, outChannels);
}

uint32_t ComputeVertexStride(uint32_t channelMask, const ChannelFormatAndDimension formats[8], uint32_t* outOffsets)
{
    uint32_t stride = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        if (outOffsets != nullptr)
            outOffsets[c] = stride;
        stride += GetVertexFormatSize(formats[c].format) * formats[c].dimension;
    }
    return stride;
}

bool IsVertexLayoutFloatAligned(const VertexData& data)
{
    return IsSimpleVertexLayout(data.GetChannels());
}

VertexData::VertexData()
    : m_Channels{}, m_Streams{}, m_TotalStride(0), m_Data(nullptr), m_CurrentChannels(0), m_VertexCount(0),
      m_DataSize(0), m_FloatAligned(true), m_ExternalData(false), m_OwnerLabel(kMemVertexData)
{
}

VertexData::~VertexData()
{
    FreeBlock();
}

void VertexData::FreeBlock()
{
    if (m_Data != nullptr && !m_ExternalData)
        QUARN_FREE(kMemVertexData, m_Data);
    m_Data = nullptr;
    m_ExternalData = false;
    m_BlockBytes = 0;
}

void VertexData::AllocateBlock(uint64_t dataSize)
{
    const size_t bytes = size_t(dataSize) + kVertexDataPadding;
    m_Data = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemVertexData, bytes, kVertexDataAlign));
    std::memset(m_Data, 0, bytes);
    m_ExternalData = false;
    m_BlockBytes = bytes;
}

void VertexData::RecomputeFloatAligned()
{
    m_FloatAligned = IsSimpleVertexLayout(m_Channels.channels);
}

uint32_t VertexData::GetChannelByteSize(int channel) const
{
    const ChannelInfo& c = m_Channels.channels[channel];
    return GetVertexFormatSize(c.format) * c.dimension;
}

int VertexData::GetActiveStreamCount() const
{
    int count = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if (m_Streams[s].channelMask != 0)
            count = s + 1;
    return count;
}

void VertexData::UpdateStreams(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels,
                               const uint32_t streamMasks[kMaxVertexStreams],
                               const ChannelFormatAndDimension formats[8])
{
    const uint32_t keep = (m_CurrentChannels & ~removeChannels) | addChannels;
    m_CurrentChannels = 0;
    m_TotalStride = 0;
    m_VertexCount = vertexCount;
    uint64_t running = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        StreamInfo& stream = m_Streams[s];
        stream = StreamInfo{};
        uint32_t mask = streamMasks[s] & keep;
        if (mask == 0)
            continue;
        uint32_t stride = 0;
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const uint32_t bit = 1u << c;
            if ((mask & bit) == 0)
                continue;
            ChannelInfo& info = m_Channels.channels[c];
            const ChannelFormatAndDimension format =
                (addChannels & bit) != 0 ? formats[c] : ChannelFormatAndDimension{info.format, info.dimension};
            if (format.dimension == 0)
            {
                // A channel without components is absent: it must not claim a mask bit.
                mask &= ~bit;
                continue;
            }
            info.stream = uint8_t(s);
            info.offset = uint8_t(stride);
            info.format = format.format;
            info.dimension = format.dimension;
            stride += GetVertexFormatSize(format.format) * format.dimension;
        }
        stream.channelMask = mask;
        if (mask == 0)
            continue;
        m_CurrentChannels |= mask;
        running = (running + (kVertexStreamAlign - 1)) & ~uint64_t(kVertexStreamAlign - 1);
        stream.offset = uint32_t(running);
        stream.stride = uint8_t(stride);
        m_TotalStride += stride;
        running += uint64_t(vertexCount) * stride;
    }
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((m_CurrentChannels & (1u << c)) == 0)
            m_Channels.channels[c] = ChannelInfo{};
    m_DataSize = running;
    RecomputeFloatAligned();
}

namespace vertexdata_detail
{
thread_local const void* t_WholeWriteTarget = nullptr;
} // namespace vertexdata_detail

void QuarnVertexRefill::ExpectWholeWrite(const void* vertexData)
{
    vertexdata_detail::t_WholeWriteTarget = vertexData;
}

void QuarnVertexRefill::Drop()
{
    vertexdata_detail::t_WholeWriteTarget = nullptr;
}

namespace vertexdata_detail
{
inline bool SameStreams(const StreamInfo* a, const StreamInfo* b)
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if (a[s].channelMask != b[s].channelMask || a[s].offset != b[s].offset || a[s].stride != b[s].stride)
            return false;
    return true;
}
} // namespace vertexdata_detail

void VertexData::Resize(uint32_t vertexCount, uint32_t addChannels, uint32_t removeChannels,
                        const uint32_t streamMasks[kMaxVertexStreams], const ChannelFormatAndDimension formats[8])
{
    const ChannelLayout oldChannels = m_Channels;
    StreamInfo oldStreams[kMaxVertexStreams];
    std::memcpy(oldStreams, m_Streams, sizeof(oldStreams));
    const uint32_t oldCurrent = m_CurrentChannels;
    const uint32_t oldCount = m_VertexCount;
    const uint64_t oldSize = m_DataSize;
    uint8_t* oldBlock = m_Data;
    const bool oldExternal = m_ExternalData;
    const bool wholeWrite = vertexdata_detail::t_WholeWriteTarget == this;
    vertexdata_detail::t_WholeWriteTarget = nullptr;

    UpdateStreams(vertexCount, addChannels, removeChannels, streamMasks, formats);

    if (vertexCount == 0)
    {
        FreeBlock();
        return;
    }
    if (oldBlock != nullptr && !oldExternal && std::memcmp(&oldChannels, &m_Channels, sizeof(ChannelLayout)) == 0 &&
        vertexdata_detail::SameStreams(oldStreams, m_Streams))
    {
        const size_t bytes = size_t(m_DataSize) + kVertexDataPadding;
        if (oldSize == 0)
        {
            // A block emptied with its layout kept (a refilled mesh): nothing in it to keep, so
            // it is zeroed in place when it fits without wasting more than half of it, else
            // replaced rather than reallocated (which would copy its stale bytes).
            if (bytes <= m_BlockBytes && m_BlockBytes / 2 <= bytes)
            {
                if (!wholeWrite)
                    std::memset(m_Data, 0, bytes);
                else
                {
                    // Every channel byte is written next: clear only what lies between and
                    // after the streams.
                    uint64_t end = 0;
                    for (int s = 0; s < kMaxVertexStreams; ++s)
                    {
                        const StreamInfo& stream = m_Streams[s];
                        if (stream.channelMask == 0)
                            continue;
                        if (stream.offset > end)
                            std::memset(m_Data + end, 0, size_t(stream.offset - end));
                        end = uint64_t(stream.offset) + uint64_t(vertexCount) * stream.stride;
                    }
                    std::memset(m_Data + end, 0, bytes - size_t(end));
                }
            }
            else
            {
                FreeBlock();
                AllocateBlock(m_DataSize);
            }
            return;
        }
        m_Data = static_cast<uint8_t*>(QUARN_REALLOC_ALIGNED(kMemVertexData, oldBlock, bytes, kVertexDataAlign));
        m_BlockBytes = bytes;
        if (oldSize < bytes)
            std::memset(m_Data + oldSize, 0, bytes - size_t(oldSize));
        return;
    }
    AllocateBlock(m_DataSize);
    if (oldBlock != nullptr)
    {
        const uint32_t count = oldCount < vertexCount ? oldCount : vertexCount;
        ConvertVertexChannels(count, oldCurrent & m_CurrentChannels, oldStreams, oldChannels.channels, oldBlock,
                              m_Streams, m_Channels.channels, m_Data);
        if (!oldExternal)
            QUARN_FREE(kMemVertexData, oldBlock);
    }
}

void VertexData::CopyWithChannels(const VertexData& source, uint32_t channelMask, MemLabelId ownerLabel)
{
    FreeBlock();
    m_Channels = ChannelLayout{};
    m_CurrentChannels = 0;
    m_OwnerLabel = ownerLabel;
    uint32_t streamMasks[kMaxVertexStreams];
    ChannelFormatAndDimension formats[kShaderChannelCount];
    source.GetStreamMasks(streamMasks);
    source.GetChannelFormats(formats);
    UpdateStreams(source.m_VertexCount, channelMask, 0, streamMasks, formats);
    AllocateBlock(m_DataSize);
    if (source.m_Data == nullptr)
        return;
    if (m_DataSize == source.m_DataSize)
        std::memcpy(m_Data, source.m_Data, size_t(m_DataSize));
    else
        ConvertVertexChannels(m_VertexCount, m_CurrentChannels, source.m_Streams, source.m_Channels.channels,
                              source.m_Data, m_Streams, m_Channels.channels, m_Data);
}

void VertexData::InitWithSingleChannel(void* externalData, uint32_t vertexCount, ShaderChannel channel,
                                       ChannelFormatAndDimension format)
{
    FreeBlock();
    m_Channels = ChannelLayout{};
    for (StreamInfo& s : m_Streams)
        s = StreamInfo{};
    const uint32_t bit = 1u << channel;
    const uint32_t stride = GetVertexFormatSize(format.format) * format.dimension;
    ChannelInfo& info = m_Channels.channels[channel];
    info.stream = 0;
    info.offset = 0;
    info.format = format.format;
    info.dimension = format.dimension;
    m_Streams[0].channelMask = bit;
    m_Streams[0].offset = 0;
    m_Streams[0].stride = uint8_t(stride);
    m_CurrentChannels = bit;
    m_TotalStride = stride;
    m_VertexCount = vertexCount;
    m_DataSize = uint64_t(vertexCount) * stride;
    m_Data = static_cast<uint8_t*>(externalData);
    m_ExternalData = true;
    m_BlockBytes = 0;
    RecomputeFloatAligned();
}

void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_TotalStride, other.m_TotalStride);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_Data, other.m_Data);
    std::swap(m_ExternalData, other.m_ExternalData);
    std::swap(m_OwnerLabel, other.m_OwnerLabel);
    std::swap(m_FloatAligned, other.m_FloatAligned);
    std::swap(m_BlockBytes, other.m_BlockBytes);
}

void VertexData::SwapByteOrder()
{
    if (m_Data == nullptr)
        return;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = m_Streams[s];
        if (stream.stride == 0)
            continue;
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            uint8_t* vertex = m_Data + stream.offset + size_t(v) * stream.stride;
            for (int c = 0; c < kShaderChannelCount; ++c)
            {
                if ((stream.channelMask & (1u << c)) == 0)
                    continue;
                const ChannelInfo& info = m_Channels.channels[c];
                uint8_t* p = vertex + info.offset;
                if (info.format == kChannelFormatFloat)
                {
                    for (int i = 0; i < info.dimension; ++i, p += 4)
                    {
                        std::swap(p[0], p[3]);
                        std::swap(p[1], p[2]);
                    }
                }
                else if (info.format == kChannelFormatFloat16)
                {
                    for (int i = 0; i < info.dimension; ++i, p += 2)
                        std::swap(p[0], p[1]);
                }
            }
        }
    }
}

void VertexData::InitChannelDefaults(uint32_t firstVertex, uint32_t count, uint32_t channelMask)
{
    if (m_Data == nullptr || firstVertex >= m_VertexCount)
        return;
    if (count > m_VertexCount - firstVertex)
        count = m_VertexCount - firstVertex;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & m_CurrentChannels & (1u << c)) == 0)
            continue;
        const VertexChannelPointer p = GetChannelPointer(c, firstVertex);
        const uint32_t bytes = GetChannelByteSize(c);
        const int value = c == kShaderChannelColor ? 0xFF : 0;
        for (uint32_t v = 0; v < count; ++v)
            std::memset(p.data + size_t(v) * p.stride, value, bytes);
    }
}

void VertexData::GetChannelFormats(ChannelFormatAndDimension out[8]) const
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        out[c] = ChannelFormatAndDimension{m_Channels.channels[c].format, m_Channels.channels[c].dimension};
}

void VertexData::GetStreamMasks(uint32_t out[kMaxVertexStreams]) const
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        out[s] = m_Streams[s].channelMask;
}

VertexChannelPointer VertexData::GetChannelPointer(int channel, uint32_t vertexIndex) const
{
    const ChannelInfo& info = m_Channels.channels[channel];
    if (info.dimension == 0 || m_Data == nullptr)
        return VertexChannelPointer{nullptr, 1};
    const StreamInfo& stream = m_Streams[info.stream];
    return VertexChannelPointer{m_Data + stream.offset + info.offset + size_t(vertexIndex) * stream.stride,
                                stream.stride};
}
