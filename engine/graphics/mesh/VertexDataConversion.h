#pragma once
// Copies the vertices of a set of channels from one vertex layout into another, converting
// each channel's format and dimension. Unsupported pairs log an error once per channel and
// leave that channel's destination bytes untouched.
#include <cstdint>

struct ChannelInfo;
struct StreamInfo;
class VertexData;

void ConvertVertexChannels(uint32_t vertexCount, uint32_t channelMask, const StreamInfo sourceStreams[4],
                           const ChannelInfo sourceChannels[8], const uint8_t* sourceData,
                           const StreamInfo destStreams[4], const ChannelInfo destChannels[8], uint8_t* destData);

void ConvertVertexData(uint32_t vertexCount, uint32_t channelMask, const VertexData& source, VertexData& dest);

// Exact binary16 to binary32 (signed zeros, subnormals, infinities and NaNs kept).
float VertexHalfToFloat(uint16_t half);
