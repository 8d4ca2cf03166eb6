#pragma once
// QuarnEngine.Color32: the packed 8-bit RGBA colour (r the lowest byte of the little-endian
// word). Same layout as the native ColorRGBA32.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Color;

struct Color32
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    Color32() = default;
    constexpr Color32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    // Each channel: truncate(Clamp01(c) * 255); a NaN channel gives 0.
    static Color32 FromColor(const Color& c);
    static Color ToColor(Color32 c);
    static uint8_t ChannelToByte(float c);

    managed::Ref<managed::String> ToString() const;
};

void RegisterColor32(managed::Image& image);
} // namespace QuarnEngine
