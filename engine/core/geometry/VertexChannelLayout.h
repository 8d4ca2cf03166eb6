#pragma once
// Checks over a mesh's eight vertex channels: 0 position, 1 normal, 2 colour, 3-6 texture
// coordinates 0-3, 7 tangent.
#include <cstdint>

struct ChannelInfo;

// The format and dimension of one channel: layouts built from a channel mask and batching
// comparisons read eight of them in channel order.
struct ChannelFormatAndDimension
{
    uint8_t format;
    uint8_t dimension;
};

// Byte size of one component of a vertex format (0 float ... 12 sint32); 0 for unknown formats.
uint8_t GetVertexFormatSize(uint8_t format);

// Float geometry channels and 4-byte aligned texture coordinates.
bool IsSimpleVertexLayout(const ChannelInfo channels[8]);
// Whether channels 2 to 6 named by the mask have the given formats and dimensions.
bool VertexChannelFormatsMatch(const ChannelInfo channels[8], int channelMask, const ChannelFormatAndDimension formats[8]);
