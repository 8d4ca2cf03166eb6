#include "engine/graphics/textures/TextureFormat.h"

#include <climits>
#include "engine/graphics/textures/GLTextureSettings.h"
#include "engine/graphics/textures/GfxFormat.h"

namespace textureformat_detail
{
inline bool InRange(TextureFormat f, int32_t lo, int32_t hi)
{
    return f >= lo && f <= hi;
}

// L(x): log2 of the smallest power of two that is at least x.
inline int32_t CeilLog2(int32_t x)
{
    int32_t l = 0;
    while (l < 31 && (int64_t(1) << l) < int64_t(x))
        ++l;
    return l;
}

// The next power of two at or above v, saturated to the int range.
inline int64_t NextPowerOfTwo(int64_t v)
{
    int64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace textureformat_detail

TextureFormatDeviceCaps& GetTextureFormatDeviceCaps()
{
    static TextureFormatDeviceCaps s_Caps;
    return s_Caps;
}

bool IsValidTextureFormat(TextureFormat f)
{
    using textureformat_detail::InRange;
    return InRange(f, 1, 27) || InRange(f, 30, 36) || InRange(f, 41, 63);
}

bool IsBlock4x4Format(TextureFormat f)
{
    using textureformat_detail::InRange;
    return InRange(f, 10, 12) || InRange(f, 24, 29) || InRange(f, 34, 36) || InRange(f, 41, 47);
}

bool IsCompressedFormat(TextureFormat f)
{
    using textureformat_detail::InRange;
    return IsBlock4x4Format(f) || InRange(f, 30, 33) || InRange(f, 48, 59);
}

bool IsHalfFormat(TextureFormat f)
{
    return f == 15 || f == 16 || f == 17;
}

bool IsFloatFormat(TextureFormat f)
{
    return f == 6 || f == 18 || f == 19 || f == 20 || f == 23;
}

bool IsDeviceSupportRequiredFormat(TextureFormat f)
{
    return f >= 15 && f <= 22;
}

int32_t GetBytesFromTextureFormat(TextureFormat f)
{
    switch (f)
    {
    case 1: case 63: case 1001:
        return 1;
    case 2: case 7: case 9: case 13: case 15: case 21: case 62: case 1002:
        return 2;
    case 3: case 8:
        return 3;
    case 4: case 5: case 14: case 16: case 18: case 22: case 1000:
        return 4;
    case 17: case 19:
        return 8;
    case 23:
        return 12;
    case 6: case 20:
        return 16;
    default:
        return 0;
    }
}

int32_t GetRowBytesFromWidthAndFormat(int32_t width, TextureFormat format)
{
    const int64_t bytes = int64_t(width) * GetBytesFromTextureFormat(format);
    return bytes > INT_MAX ? INT_MAX : bytes < INT_MIN ? INT_MIN : int32_t(bytes);
}

int32_t GetTextureFormatExtraBytes(TextureFormat format)
{
    // Compressed formats have 0 bytes per pixel and so no extra bytes.
    return GetBytesFromTextureFormat(format);
}

int32_t GetTextureSizeAlignment(TextureFormat format)
{
    return IsBlock4x4Format(format) ? 4 : 1;
}

int32_t GetTextureFormatBlockSize(TextureFormat f)
{
    using textureformat_detail::InRange;
    if (f == 30 || f == 31)
        return 16;
    if (f == 32 || f == 33 || f == 60 || f == 61)
        return 8;
    if (InRange(f, 10, 12) || InRange(f, 24, 27) || InRange(f, 34, 36) || InRange(f, 41, 47))
        return 4;
    return 1;
}

bool IsNPOTSupported(bool hasMips)
{
    const int32_t npot = GetTextureFormatDeviceCaps().npotSupport;
    return hasMips ? npot >= 2 : npot >= 1;
}

int32_t GetDeviceTextureSize(int32_t size, bool hasMips, TextureFormat format)
{
    if (size <= 0)
        return 0;
    const TextureFormatDeviceCaps& caps = GetTextureFormatDeviceCaps();
    int64_t s = size;
    if (IsBlock4x4Format(format))
        s = (s + 3) & ~int64_t(3);
    if (IsCompressedFormat(format) && caps.npotSupport < 2 && caps.compressedTexturesRequirePOT)
        s = textureformat_detail::NextPowerOfTwo(s);
    if (!IsNPOTSupported(hasMips))
        s = textureformat_detail::NextPowerOfTwo(s);
    // Sizes near the int range cannot be rounded up: they answer the largest int.
    return s > INT_MAX ? INT_MAX : int32_t(s);
}

int32_t GetMipLevelDistance(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight)
{
    using textureformat_detail::CeilLog2;
    const int32_t dx = CeilLog2(srcWidth) - CeilLog2(dstWidth);
    const int32_t dy = CeilLog2(srcHeight) - CeilLog2(dstHeight);
    const int32_t d = dx > dy ? dx : dy;
    return d < 0 ? 0 : d;
}

void ForceFilteringForFormat(GLTextureSettings& settings, TextureFormat format)
{
    const TextureFormatDeviceCaps& caps = GetTextureFormatDeviceCaps();
    if ((IsHalfFormat(format) && !caps.hasHalfFloatFiltering) || (IsFloatFormat(format) && !caps.hasFloatFiltering))
        settings.m_FilterMode = 0;
}

void ForceFilteringForRenderTextureFormat(GLTextureSettings& settings, RenderTextureFormat format)
{
    const TextureFormatDeviceCaps& caps = GetTextureFormatDeviceCaps();
    if ((IsHalfRTFormat(format) && !caps.hasHalfFloatFiltering) || (IsFloatRTFormat(format) && !caps.hasFloatFiltering) ||
        (format == 1 && !caps.hasDepthFiltering))
        settings.m_FilterMode = 0;
}

uint32_t GetDeviceFormat(TextureFormat format, int32_t colorSpace)
{
    // Negative numbers become large unsigned ones, which the table answers as None.
    return GetGfxFormatForTextureFormat(static_cast<uint32_t>(format), colorSpace == 1);
}

bool TextureFormatHasAlpha(TextureFormat f)
{
    switch (f)
    {
    case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12: case 13: case 14: case 17: case 20:
    case 25: case 31: case 33: case 36: case 46: case 47: case 61:
        return true;
    default:
        return f >= 54 && f <= 59;
    }
}

bool IsHDRTextureFormat(TextureFormat f)
{
    return f == 6 || (f >= 15 && f <= 20) || f == 22 || f == 23 || f == 24;
}

bool IsDepthRTFormat(RenderTextureFormat f)
{
    return f == 1 || f == 3;
}

bool IsHalfRTFormat(RenderTextureFormat f)
{
    return f == 2 || f == 13 || f == 15;
}

bool IsFloatRTFormat(RenderTextureFormat f)
{
    return f == 11 || f == 12 || f == 14;
}

bool IsHDRRTFormat(RenderTextureFormat f)
{
    return IsHalfRTFormat(f) || IsFloatRTFormat(f) || f == 22;
}

int32_t GetImageBufferTailBytes()
{
    return 16;
}
