#pragma once
// Storage facts of the stand-in's pixel formats and the pixel codec its GPU thread uses for
// clears, resolves and mipmap generation.
#include <cstddef>
#include <cstdint>
#include "platform/metal/MtlTypes.h"

namespace mtl
{
struct PixelFormatInfo
{
    uint32_t blockWidth;  // texels per block (1 for plain formats)
    uint32_t blockHeight;
    uint32_t blockBytes;  // bytes per block (per texel for plain formats); 0 = unknown format
    uint32_t minBlocksX;  // smallest storage of one image, in blocks (PVRTC: 2 x 2)
    uint32_t minBlocksY;
    bool pvrtc;           // whole images only (bytes per row 0)
    bool sRGB;
};

// Zero block bytes for formats the stand-in does not know.
PixelFormatInfo GetPixelFormatInfo(PixelFormat format);
bool IsKnownPixelFormat(PixelFormat format);
bool IsDepthPixelFormat(PixelFormat format);
bool IsStencilPixelFormat(PixelFormat format);
bool IsCompressedPixelFormat(PixelFormat format);
// Bytes of one row of `width` texels (rounded up to whole blocks) and of one image.
uint64_t PixelFormatRowBytes(PixelFormat format, uint64_t width);
uint64_t PixelFormatImageBytes(PixelFormat format, uint64_t width, uint64_t height);

// Whether the codec reads and writes this format (plain colour, depth and stencil formats).
bool PixelFormatHasCodec(PixelFormat format);
// One texel to and from RGBA doubles (depth in red, stencil as a number in red). sRGB
// formats store the linear value encoded. Formats without a codec read as zero and write
// nothing.
void DecodePixel(PixelFormat format, const uint8_t* texel, double rgba[4]);
void EncodePixel(PixelFormat format, const double rgba[4], uint8_t* texel);

// IEEE half conversion used by the codec.
uint16_t FloatToHalfBits(float value);
float HalfBitsToFloat(uint16_t bits);
} // namespace mtl
