#include "engine/graphics/textures/MipMap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace mipmap_detail
{
inline uint64_t Blocks(int64_t w, int64_t h, int64_t n)
{
    return uint64_t((w + n - 1) / n) * uint64_t((h + n - 1) / n);
}
inline int64_t AtLeast(int64_t v, int64_t m)
{
    return v > m ? v : m;
}
inline int32_t LevelSide(int32_t side, int32_t level)
{
    const int32_t s = level >= 31 ? 0 : side >> level;
    return s > 1 ? s : 1;
}

// The two source slices averaged into the destination slice.
void AverageSlices(uint8_t* dst, const uint8_t* other, size_t bytes, int32_t format)
{
    if (IsFloatFormat(format))
    {
        for (size_t i = 0; i + 4 <= bytes; i += 4)
        {
            float a, s;
            std::memcpy(&a, dst + i, 4);
            std::memcpy(&s, other + i, 4);
            a = (a + s) * 0.5f;
            std::memcpy(dst + i, &a, 4);
        }
    }
    else if (IsHalfFormat(format))
    {
        for (size_t i = 0; i + 2 <= bytes; i += 2)
        {
            uint16_t a, s;
            std::memcpy(&a, dst + i, 2);
            std::memcpy(&s, other + i, 2);
            a = FloatToHalfRounded((HalfToFloat(a) + HalfToFloat(s)) * 0.5f);
            std::memcpy(dst + i, &a, 2);
        }
    }
    else
    {
        for (size_t i = 0; i < bytes; ++i)
            dst[i] = uint8_t((uint32_t(dst[i]) + other[i]) >> 1);
    }
}

// Shared-exponent texels have no scaling kernel (the scaler refused them, leaving the levels as
// they were allocated): each texel of the next level is the mean of its 2 x 2 block in floats.
void HalveSharedExponentLevel(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst, int32_t w2, int32_t h2)
{
    for (int32_t y = 0; y < h2; ++y)
        for (int32_t x = 0; x < w2; ++x)
        {
            ColorRGBAf sum(0, 0, 0, 0);
            for (int32_t k = 0; k < 4; ++k)
            {
                const int32_t sx = std::min(2 * x + (k & 1), w - 1), sy = std::min(2 * y + (k >> 1), h - 1);
                ColorRGBAf c;
                if (!DecodePixelColor(src + (size_t(sy) * size_t(w) + size_t(sx)) * 4, kTexFormatRGB9e5Float, c))
                    c = ColorRGBAf(0, 0, 0, 1);
                sum = ColorRGBAf(sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a);
            }
            EncodeColorPixel(dst + (size_t(y) * size_t(w2) + size_t(x)) * 4,
                             ColorRGBAf(sum.r / 4, sum.g / 4, sum.b / 4, sum.a / 4), kTexFormatRGB9e5Float);
        }
}
} // namespace mipmap_detail

uint64_t ComputeMipmapSize(int32_t width, int32_t height, int32_t format)
{
    using mipmap_detail::AtLeast;
    using mipmap_detail::Blocks;
    if (width < 1 || height < 1)
        return 0;
    const int64_t w = width, h = height;
    switch (format)
    {
    case 10: case 26: case 35:
        return Blocks(w, h, 4) * 8;
    case 11: case 12: case 24: case 25: case 27: case 36: case 48: case 54:
        return Blocks(w, h, 4) * 16;
    case 30: case 31:
        return uint64_t((AtLeast(w, 16) * AtLeast(h, 8) * 2 + 7) / 8);
    case 32: case 33:
        return uint64_t((AtLeast(w, 8) * AtLeast(h, 8) * 4 + 7) / 8);
    case 34: case 41: case 42: case 45: case 46: case 60:
        return uint64_t((AtLeast(w, 4) * AtLeast(h, 4) * 4 + 7) / 8);
    case 43: case 44: case 47: case 61:
        return uint64_t(AtLeast(w, 4) * AtLeast(h, 4));
    case 49: case 55:
        return Blocks(w, h, 5) * 16;
    case 50: case 56:
        return Blocks(w, h, 6) * 16;
    case 51: case 57:
        return Blocks(w, h, 8) * 16;
    case 52: case 58:
        return Blocks(w, h, 10) * 16;
    case 53: case 59:
        return Blocks(w, h, 12) * 16;
    case 21:
        return uint64_t(w) * uint64_t(h) * 2;
    default:
        return uint64_t(GetBytesFromTextureFormat(format)) * uint64_t(w) * uint64_t(h);
    }
}

uint64_t ComputeMipChainSize(int32_t width, int32_t height, int32_t format, int32_t levelCount)
{
    if (width <= 0 || height <= 0)
        return 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < levelCount; ++i)
        total += ComputeMipmapSize(mipmap_detail::LevelSide(width, i), mipmap_detail::LevelSide(height, i), format);
    return total;
}

uint64_t ComputeTextureSize(int32_t width, int32_t height, int32_t format)
{
    if (width <= 0 || height <= 0)
        return 0;
    return ComputeMipChainSize(width, height, format, int32_t(ComputeMipLevelCount(uint32_t(width), uint32_t(height), 1)));
}

uint64_t ComputeMipLevelSize(int32_t width, int32_t height, int32_t format, int32_t level)
{
    if (width <= 0 || height <= 0)
        return 0;
    if (level < 0)
        level = 0;
    return ComputeMipmapSize(mipmap_detail::LevelSide(width, level), mipmap_detail::LevelSide(height, level), format);
}

void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t format)
{
    if (width <= 0 || height <= 0)
    {
        WarningStringMsg("Invalid width (%d) or height (%d) used for creating mipmaps.", int(width), int(height));
        return;
    }
    if (data == nullptr || !IsCPUPixelFormat(format))
        return;
    int32_t w = width, h = height, d = depth < 1 ? 1 : depth;
    const size_t b = size_t(GetBytesFromTextureFormat(format));
    // Rows of views are int-sized: a level 0 row beyond that is no chain this can address.
    if (size_t(w) * b > size_t(INT_MAX))
        return;
    const uint32_t levels = ComputeMipLevelCount(uint32_t(w), uint32_t(h), uint32_t(d));
    if (levels < 2)
        return;
    uint8_t* scratch = nullptr;
    uint8_t* src = data;
    for (uint32_t level = 1; level < levels; ++level)
    {
        const int32_t w2 = w / 2 > 1 ? w / 2 : 1;
        const int32_t h2 = h / 2 > 1 ? h / 2 : 1;
        const int32_t d2 = d / 2 > 1 ? d / 2 : 1;
        const size_t srcSlice = size_t(w) * size_t(h) * b;
        const size_t dstSlice = size_t(w2) * size_t(h2) * b;
        uint8_t* dst = src + srcSlice * size_t(d);
        if (d == 1 && format == kTexFormatRGB9e5Float)
            mipmap_detail::HalveSharedExponentLevel(src, w, h, dst, w2, h2);
        else if (d == 1)
        {
            RemapImage(ImageReference(w, h, int32_t(size_t(w) * b), format, src),
                       ImageReference(w2, h2, int32_t(size_t(w2) * b), format, dst), 2);
        }
        else
        {
            if (scratch == nullptr)
                scratch = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, b + dstSlice));
            const uint8_t* s = src;
            for (int32_t j = 0; j < d2; ++j, s += 2 * srcSlice)
            {
                uint8_t* target = dst + size_t(j) * dstSlice;
                const ImageReference even(w, h, int32_t(size_t(w) * b), format, const_cast<uint8_t*>(s));
                const ImageReference odd(w, h, int32_t(size_t(w) * b), format, const_cast<uint8_t*>(s + srcSlice));
                RemapImage(even, ImageReference(w2, h2, int32_t(size_t(w2) * b), format, target), 2);
                RemapImage(odd, ImageReference(w2, h2, int32_t(size_t(w2) * b), format, scratch), 2);
                mipmap_detail::AverageSlices(target, scratch, dstSlice, format);
            }
        }
        src = dst;
        w = w2;
        h = h2;
        d = d2;
    }
    if (scratch != nullptr)
        QUARN_FREE(kMemTempAlloc, scratch);
}
