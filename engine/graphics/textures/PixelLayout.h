#pragma once
// How the pixels of each uncompressed texture format are laid out, for the CPU image code:
// one constant record per layout, looked up by format number. Unlisted numbers (4, 9-12,
// 22 and every other) answer the RGBA32 record.
#include <cstdint>

struct PixelLayoutChannel
{
    uint32_t bits;  // packed: bit count; float kinds: 1 when present
    uint32_t shift; // packed: bit position; float kinds: component index
    uint32_t mask;  // packed: bit mask; float kinds: 1 << component index
};

enum PixelLayoutChannelIndex
{
    kPixelLayoutUnused = 0,
    kPixelLayoutAlpha = 1,
    kPixelLayoutRed = 2,
    kPixelLayoutGreen = 3,
    kPixelLayoutBlue = 4,
};

struct PixelLayout
{
    uint8_t packed;  // components are bit fields of a little-endian integer pixel
    uint8_t float32; // components are 32-bit floats
    uint8_t float16; // components are 16-bit floats
    uint32_t bytesPerPixel;
    // Unused (always zero), alpha, red, green, blue.
    PixelLayoutChannel channels[5];
};

const PixelLayout& GetPixelLayout(int32_t format);
inline const PixelLayout& GetPixelLayoutDescriptor(int32_t format)
{
    return GetPixelLayout(format);
}
