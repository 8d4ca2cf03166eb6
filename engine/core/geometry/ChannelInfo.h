#pragma once
// One vertex channel as the vertex data keeps it: stream, byte offset, format (0 = 32-bit
// float) and dimension (0 = channel absent).
#include <cstdint>

struct ChannelInfo
{
    uint8_t stream;
    uint8_t offset;
    uint8_t format;
    uint8_t dimension;

    bool IsValid() const { return dimension != 0; }
};
