#include "engine/core/geometry/VertexChannelLayout.h"

#include "engine/core/geometry/ChannelInfo.h"

uint8_t GetVertexFormatSize(uint8_t format)
{
    // float, half, colour, unorm8, snorm8, unorm16, snorm16, uint8, sint8, uint16, sint16, uint32, sint32
    static const uint8_t kSizes[13] = {4, 2, 1, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};
    return format < 13 ? kSizes[format] : 0;
}

bool IsSimpleVertexLayout(const ChannelInfo channels[8])
{
    static const int kGeometryChannels[3] = {0, 1, 7};
    for (int channel : kGeometryChannels)
        if (channels[channel].dimension != 0 && channels[channel].format != 0)
            return false;

    int texCoordBytes = 0;
    for (int channel = 3; channel <= 6; ++channel)
    {
        const ChannelInfo& info = channels[channel];
        if (info.dimension != 0)
            texCoordBytes += static_cast<uint8_t>(info.dimension * GetVertexFormatSize(info.format));
    }
    return texCoordBytes % 4 == 0;
}

bool VertexChannelFormatsMatch(const ChannelInfo channels[8], int channelMask, const ChannelFormatAndDimension formats[8])
{
    const int mask = channelMask & 124;
    for (int channel = 2; (mask >> channel) != 0; ++channel)
    {
        if ((mask & (1 << channel)) == 0)
            continue;
        if (channels[channel].format != formats[channel].format ||
            channels[channel].dimension != formats[channel].dimension)
            return false;
    }
    return true;
}
