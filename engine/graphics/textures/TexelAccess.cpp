// Texel reads and writes of one image level, compressed-region decoding, block-grid copies
// and edge padding.
#include "engine/graphics/textures/TexelAccess.h"
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace texel_access_detail
{
const char kUnsupportedRead[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of "
    "supported compressed formats.";
const char kUnsupportedWrite[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";
const char kSizeNotPositive[] = "Width and height must be positive";
const char kArrayTooSmall[] = "Array size must be at least width*height";
const char kRectOutOfBounds[] = "Texture rectangle is out of bounds";
const char kNotPartiallyDecodable[] =
    "Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as Crunch).";

void LogError(const char* message, const char* file, int line)
{
    WriteLogEntry(message, 0, file, line, kLogModeError, 0);
}

bool IsBlockCompressed(int32_t f)
{
    return (f >= 10 && f <= 12) || (f >= 24 && f <= 36) || (f >= 41 && f <= 59);
}
bool IsPartiallyDecodable(int32_t f)
{
    return f == 34 || (f >= 45 && f <= 47) || (f >= 48 && f <= 59);
}
bool IsPVRTC(int32_t f)
{
    return f >= 30 && f <= 33;
}

inline float Nibble(uint32_t v)
{
    return float(v & 15) * (1.0f / 15.0f);
}
inline uint8_t Widen5(uint32_t v)
{
    return uint8_t(v << 3 | v >> 2);
}
inline uint8_t Widen6(uint32_t v)
{
    return uint8_t(v << 2 | v >> 4);
}
inline float LoadFloat(const uint8_t* p, int i)
{
    float f;
    memcpy(&f, p + 4 * i, 4);
    return f;
}
inline float LoadHalf(const uint8_t* p, int i)
{
    return HalfToFloat(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
}

// Float results of the formats whose Color32 form goes through the float one.
bool DecodeFloatTexel(const uint8_t* p, int32_t format, ColorRGBAf& out)
{
    switch (format)
    {
    case kTexFormatARGBFloat:
        out = ColorRGBAf(LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3), LoadFloat(p, 0));
        return true;
    case kTexFormatRHalf:
        out = ColorRGBAf(LoadHalf(p, 0), 1.0f, 1.0f, 1.0f);
        return true;
    case kTexFormatRGHalf:
        out = ColorRGBAf(LoadHalf(p, 0), LoadHalf(p, 1), 1.0f, 1.0f);
        return true;
    case kTexFormatRGBAHalf:
        out = ColorRGBAf(LoadHalf(p, 0), LoadHalf(p, 1), LoadHalf(p, 2), LoadHalf(p, 3));
        return true;
    case kTexFormatRFloat:
        out = ColorRGBAf(LoadFloat(p, 0), 1.0f, 1.0f, 1.0f);
        return true;
    case kTexFormatRGFloat:
        out = ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), 1.0f, 1.0f);
        return true;
    case kTexFormatRGBAFloat:
        out = ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3));
        return true;
    case kTexFormatRGBFloat:
        out = ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), 1.0f);
        return true;
    case kTexFormatRGB9e5Float:
    {
        const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        const float scale = std::ldexp(1.0f, int(w >> 27) - 15 - 9);
        out = ColorRGBAf(float(w & 511) * scale, float((w >> 9) & 511) * scale, float((w >> 18) & 511) * scale, 1.0f);
        return true;
    }
    default:
        return false;
    }
}

// Wraps or clamps one coordinate (64-bit so that no step overflows).
inline int32_t AddressCoord(int64_t c, int32_t n, int32_t wrap)
{
    if (c >= 0 && c < n)
        return int32_t(c);
    if (wrap != 0)
    {
        if (n < 1)
            return 0;
        return int32_t(c < 0 ? 0 : c > n - 1 ? n - 1 : c);
    }
    if (n <= 0)
        return 0;
    int64_t m = c % n;
    if (m < 0)
        m += n;
    return int32_t(m);
}

// Bounds of the rectangle, in the order the messages overwrite each other; the last
// applicable message is logged. True when inside.
bool CheckRectangle(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height, const char* file,
                    int line)
{
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    if (!(x < 0 || y < 0 || right < 0 || bottom < 0 || right > width || bottom > height))
        return true;
    char buf[255];
    buf[0] = 0;
    if (x < 0)
        snprintf(buf, sizeof buf, "Texture rectangle is out of bounds (%d < 0)", x);
    if (y < 0)
        snprintf(buf, sizeof buf, "Texture rectangle is out of bounds (%d < 0)", y);
    if (right > width)
        snprintf(buf, sizeof buf, "Texture rectangle is out of bounds (%d + %d > %d)", x, w, width);
    if (bottom > height)
        snprintf(buf, sizeof buf, "Texture rectangle is out of bounds (%d + %d > %d)", y, h, height);
    if (buf[0] == 0)
        snprintf(buf, sizeof buf, "%s", kRectOutOfBounds);
    LogError(buf, file, line);
    return false;
}

// Decoded-region reads shared by the float and byte forms.
template <typename T, typename Store>
bool ReadCompressed(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y, int32_t w,
                    int32_t h, T* out, Store store)
{
    DecodedRegion region = DecodeCompressedRegion(data, width, height, format, x, y, w, h);
    if (region.pixels == nullptr)
        return false;
    const int32_t ox = IsPVRTC(format) ? 0 : x % region.blockEdge;
    const int32_t oy = IsPVRTC(format) ? 0 : y % region.blockEdge;
    for (int32_t j = 0; j < h; ++j)
    {
        const uint8_t* row = region.pixels + (size_t(oy + j) * region.decodedWidth + ox) * 4;
        for (int32_t i = 0; i < w; ++i)
            store(out[size_t(j) * w + i], row + size_t(i) * 4);
    }
    FreeDecodedRegion(region);
    return true;
}

template <typename T, typename FromTexel>
bool GetPixelsImpl(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y, int32_t w,
                   int32_t h, T* out, FromTexel fromTexel, void (*fromRGBA)(T&, const uint8_t*))
{
    if (w < 1 || h < 1)
    {
        LogError(kSizeNotPositive, __FILE__, __LINE__);
        return false;
    }
    if (!CheckRectangle(x, y, w, h, width, height, __FILE__, __LINE__))
        return false;
    if (!IsBlockCompressed(format))
    {
        switch (format)
        {
        case kTexFormatAlpha8: case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32:
        case kTexFormatRGB565: case kTexFormatBGRA32: case kTexFormatRGBAHalf: case kTexFormatRGBAFloat:
        case kTexFormatRGB9e5Float:
            break;
        default:
            LogError(kUnsupportedRead, __FILE__, __LINE__);
            return false;
        }
        if (data == nullptr)
            return false;
        const int32_t bpp = GetBytesFromTextureFormat(format);
        const size_t rowBytes = size_t(width) * size_t(bpp);
        for (int32_t j = 0; j < h; ++j)
        {
            const uint8_t* row = static_cast<const uint8_t*>(data) + size_t(y + j) * rowBytes + size_t(x) * bpp;
            for (int32_t i = 0; i < w; ++i)
                fromTexel(out[size_t(j) * w + i], row + size_t(i) * bpp, format);
        }
        return true;
    }
    if (IsPartiallyDecodable(format) || (IsPVRTC(format) && x == 0 && y == 0 && w == width && h == height))
        return ReadCompressed(data, width, height, format, x, y, w, h, out, fromRGBA);
    LogError(kNotPartiallyDecodable, __FILE__, __LINE__);
    return false;
}

void FloatFromRGBA(ColorRGBAf& out, const uint8_t* p)
{
    out = ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
}
void ByteFromRGBA(ColorRGBA32& out, const uint8_t* p)
{
    out = ColorRGBA32(p[0], p[1], p[2], p[3]);
}

// Block bytes and edge of the block-grid copies: 8 bytes for the half-byte formats, 16
// otherwise; ASTC edges by format, 4 otherwise.
int32_t CopyBlockBytes(int32_t f)
{
    switch (f)
    {
    case 10: case 26: case 34: case 35: case 41: case 42: case 45: case 46:
        return 8;
    default:
        return 16;
    }
}
int32_t CopyBlockEdge(int32_t f)
{
    static const int32_t kEdges[12] = {4, 5, 6, 8, 10, 12, 4, 5, 6, 8, 10, 12};
    return f >= 48 && f <= 59 ? kEdges[f - 48] : 4;
}
inline int64_t CeilDiv(int64_t a, int64_t b)
{
    return a <= 0 ? 0 : (a + b - 1) / b;
}
} // namespace texel_access_detail

bool DecodePixelColor(const void* texel, int32_t format, ColorRGBAf& out)
{
    using namespace texel_access_detail;
    const uint8_t* p = static_cast<const uint8_t*>(texel);
    const bool twoBytes = format == kTexFormatARGB4444 || format == kTexFormatRGBA4444 || format == kTexFormatRGB565 ||
                          format == kTexFormatARGB1555;
    const uint32_t w = twoBytes ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : 0;
    switch (format)
    {
    case kTexFormatARGB4444:
        out = ColorRGBAf(Nibble(w >> 8), Nibble(w >> 4), Nibble(w), Nibble(w >> 12));
        return true;
    case kTexFormatRGBA4444:
        out = ColorRGBAf(Nibble(w >> 12), Nibble(w >> 8), Nibble(w >> 4), Nibble(w));
        return true;
    case kTexFormatRGB565:
        out = ColorRGBAf(float((w >> 11) & 31) / 31.0f, float((w >> 5) & 63) / 63.0f, float(w & 31) / 31.0f, 1.0f);
        return true;
    case kTexFormatARGB1555:
        out = ColorRGBAf(float((w >> 10) & 31) / 31.0f, float((w >> 5) & 31) / 31.0f, float(w & 31) / 31.0f,
                         float(w >> 15));
        return true;
    default:
        break;
    }
    if (DecodeFloatTexel(p, format, out))
        return true;
    ColorRGBA32 c;
    if (!DecodePixelColor32(texel, format, c))
        return false;
    out = ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    return true;
}

bool DecodePixelColor32(const void* texel, int32_t format, ColorRGBA32& out)
{
    using namespace texel_access_detail;
    const uint8_t* b = static_cast<const uint8_t*>(texel);
    const uint32_t w = uint32_t(b[0]) | (GetBytesFromTextureFormat(format) > 1 ? uint32_t(b[1]) << 8 : 0);
    switch (format)
    {
    case kTexFormatAlpha8: out = ColorRGBA32(255, 255, 255, b[0]); return true;
    case kTexFormatARGB4444:
        out = ColorRGBA32(uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17), uint8_t((w & 15) * 17),
                          uint8_t((w >> 12) * 17));
        return true;
    case kTexFormatRGB24: out = ColorRGBA32(b[0], b[1], b[2], 255); return true;
    case kTexFormatRGBA32: out = ColorRGBA32(b[0], b[1], b[2], b[3]); return true;
    case kTexFormatARGB32: out = ColorRGBA32(b[1], b[2], b[3], b[0]); return true;
    case kTexFormatRGB565: out = ColorRGBA32(Widen5((w >> 11) & 31), Widen6((w >> 5) & 63), Widen5(w & 31), 255); return true;
    case kTexFormatBGR24: out = ColorRGBA32(b[2], b[1], b[0], 255); return true;
    case kTexFormatRGBA4444:
        out = ColorRGBA32(uint8_t((w >> 12) * 17), uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17),
                          uint8_t((w & 15) * 17));
        return true;
    case kTexFormatBGRA32: out = ColorRGBA32(b[2], b[1], b[0], b[3]); return true;
    case kTexFormatABGR32: out = ColorRGBA32(b[3], b[2], b[1], b[0]); return true;
    case kTexFormatLuminance8: out = ColorRGBA32(b[0], b[0], b[0], 255); return true;
    case kTexFormatARGB1555:
        out = ColorRGBA32(Widen5((w >> 10) & 31), Widen5((w >> 5) & 31), Widen5(w & 31), (w & 0x8000) ? 255 : 0);
        return true;
    default:
    {
        ColorRGBAf f;
        if (DecodeFloatTexel(b, format, f))
        {
            out = ColorRGBA32(f);
            return true;
        }
        LogError(kUnsupportedRead, __FILE__, __LINE__);
        return false;
    }
    }
}

DecodedRegion DecodeCompressedRegion(const void* data, int32_t width, int32_t height, int32_t format, int32_t x,
                                     int32_t y, int32_t w, int32_t h)
{
    using namespace texel_access_detail;
    DecodedRegion region;
    if (data == nullptr || width < 1 || height < 1)
        return region;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    const size_t levelBytes = size_t(ComputeMipmapSize(width, height, format));
    if (IsPVRTC(format))
    {
        region.pixels = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, size_t(width) * height * 4));
        memset(region.pixels, 0, size_t(width) * height * 4);
        DecodePVRTCImage(region.pixels, src, width, height, width, height, format <= 31, levelBytes);
        region.blockEdge = GetCompressedBlockEdge(format);
        region.decodedWidth = width;
        region.decodedHeight = height;
        return region;
    }
    if (!IsPartiallyDecodable(format))
        return region;
    const int32_t e = GetCompressedBlockEdge(format);
    // Only rectangles inside the level: the region grows to whole blocks from there.
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t(x) + w > width || int64_t(y) + h > height)
        return region;
    const int64_t x0 = x - x % e, y0 = y - y % e;
    const int64_t rw = CeilDiv(int64_t(x) + w - x0, e) * e, rh = CeilDiv(int64_t(y) + h - y0, e) * e;
    const size_t bytes = size_t(rw) * size_t(rh) * 4;
    region.pixels = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, bytes));
    memset(region.pixels, 0, bytes);
    region.blockEdge = e;
    region.decodedWidth = int32_t(rw);
    region.decodedHeight = int32_t(rh);
    const int64_t across = CeilDiv(width, e);
    const int64_t blockBytes = format == 47 || format >= 48 ? 16 : 8;
    for (int64_t by = y0 / e; by * e < y0 + rh; ++by)
    {
        const int64_t offset = (by * across + x0 / e) * blockBytes;
        if (offset >= int64_t(levelBytes))
            break;
        uint8_t* out = region.pixels + size_t(by * e - y0) * size_t(rw) * 4;
        const uint8_t* blocks = src + offset;
        const size_t avail = levelBytes - size_t(offset);
        DecompressNativeTextureFormat(format, kTexFormatRGBA32, int32_t(rw), e, blocks, int32_t(rw), e, out, avail);
    }
    return region;
}

void FreeDecodedRegion(DecodedRegion& region)
{
    if (region.pixels != nullptr)
        QUARN_FREE(kMemTempAlloc, region.pixels);
    region = DecodedRegion();
}

ColorRGBAf GetPixelFromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t wrapU,
                             int32_t wrapV, int32_t x, int32_t y)
{
    using namespace texel_access_detail;
    if (width < 1 || height < 1 || data == nullptr)
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    x = AddressCoord(x, width, wrapU);
    y = AddressCoord(y, height, wrapV);
    if (IsPartiallyDecodable(format))
    {
        ColorRGBAf c(1.0f, 1.0f, 1.0f, 1.0f);
        DecodedRegion region = DecodeCompressedRegion(data, width, height, format, x, y, 1, 1);
        if (region.pixels != nullptr)
            FloatFromRGBA(c, region.pixels + (size_t(y % region.blockEdge) * region.decodedWidth + x % region.blockEdge) * 4);
        FreeDecodedRegion(region);
        return c;
    }
    if (IsBlockCompressed(format))
    {
        LogError(kUnsupportedRead, __FILE__, __LINE__);
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    }
    const int32_t bpp = GetBytesFromTextureFormat(format);
    ColorRGBAf c(1.0f, 1.0f, 1.0f, 1.0f);
    if (bpp < 1)
    {
        LogError(kUnsupportedRead, __FILE__, __LINE__);
        return c;
    }
    const uint8_t* texel = static_cast<const uint8_t*>(data) + (size_t(y) * size_t(width) + size_t(x)) * size_t(bpp);
    DecodePixelColor(texel, format, c);
    return c;
}

ColorRGBAf GetPixelBilinearFromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t wrapU,
                                     int32_t wrapV, float u, float v)
{
    using namespace texel_access_detail;
    // NaN reads as 0; the rest is clamped to the int range before the conversion.
    const double kLow = double(INT_MIN), kHigh = double(INT_MAX) - 1.0;
    double fx = double(width) * double(u == u ? u : 0.0f);
    double fy = double(height) * double(v == v ? v : 0.0f);
    fx = fx < kLow ? kLow : fx > kHigh ? kHigh : fx;
    fy = fy < kLow ? kLow : fy > kHigh ? kHigh : fy;
    const int64_t x0 = int64_t(std::floor(fx)), y0 = int64_t(std::floor(fy));
    const float dx = float(fx - double(x0)), dy = float(fy - double(y0));
    ColorRGBAf c[4];
    if (IsBlockCompressed(format) && !IsPartiallyDecodable(format))
    {
        LogError(kUnsupportedRead, __FILE__, __LINE__);
        return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (IsPartiallyDecodable(format) && x0 >= 0 && y0 >= 0 && x0 + 1 < width && y0 + 1 < height)
    {
        ColorRGBAf quad[4];
        if (!GetPixelsFromImage(data, width, height, format, int32_t(x0), int32_t(y0), 2, 2, quad))
            return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
        c[0] = quad[0];
        c[1] = quad[1];
        c[2] = quad[2];
        c[3] = quad[3];
    }
    else
    {
        const int64_t xs[2] = {x0, x0 + 1}, ys[2] = {y0, y0 + 1};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                c[j * 2 + i] = GetPixelFromImage(data, width, height, format, wrapU, wrapV,
                                                 AddressCoord(xs[i], width, wrapU), AddressCoord(ys[j], height, wrapV));
    }
    ColorRGBAf r;
    for (int k = 0; k < 4; ++k)
        r[k] = (c[0][k] * (1.0f - dx) + c[1][k] * dx) * (1.0f - dy) + (c[2][k] * (1.0f - dx) + c[3][k] * dx) * dy;
    return r;
}

bool GetPixelsFromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                        int32_t w, int32_t h, ColorRGBAf* out)
{
    using namespace texel_access_detail;
    return GetPixelsImpl(
        data, width, height, format, x, y, w, h, out,
        [](ColorRGBAf& o, const uint8_t* p, int32_t f) {
            if (f == kTexFormatAlpha8)
                o = ColorRGBAf(1.0f, 1.0f, 1.0f, p[0] / 255.0f);
            else
                DecodePixelColor(p, f, o);
        },
        &FloatFromRGBA);
}

bool GetPixels32FromImage(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                          int32_t w, int32_t h, ColorRGBA32* out)
{
    using namespace texel_access_detail;
    return GetPixelsImpl(
        data, width, height, format, x, y, w, h, out,
        [](ColorRGBA32& o, const uint8_t* p, int32_t f) { DecodePixelColor32(p, f, o); }, &ByteFromRGBA);
}

bool SetPixelsToImage(void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y, int32_t w,
                      int32_t h, int64_t arrayLength, const ColorRGBAf* colors)
{
    using namespace texel_access_detail;
    if (IsBlockCompressed(format))
    {
        LogError(kUnsupportedWrite, __FILE__, __LINE__);
        return false;
    }
    if (w < 1 || h < 1)
    {
        LogError(kSizeNotPositive, __FILE__, __LINE__);
        return false;
    }
    if (arrayLength < int64_t(w) * h)
    {
        LogError(kArrayTooSmall, __FILE__, __LINE__);
        return false;
    }
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    if (x < 0 || y < 0 || right < 0 || bottom < 0 || right > width || bottom > height)
    {
        LogError(kRectOutOfBounds, __FILE__, __LINE__);
        return false;
    }
    switch (format)
    {
    case kTexFormatAlpha8: case kTexFormatRGB24: case kTexFormatRGBA32: case kTexFormatARGB32: case kTexFormatRGB565:
    case kTexFormatRGHalf: case kTexFormatRGBAHalf: case kTexFormatRHalf: case kTexFormatRFloat:
    case kTexFormatRGFloat: case kTexFormatRGBAFloat: case kTexFormatRGB9e5Float:
        break;
    default:
        LogError(kUnsupportedWrite, __FILE__, __LINE__);
        return false;
    }
    if (data == nullptr || colors == nullptr)
        return false;
    const int32_t bpp = GetBytesFromTextureFormat(format);
    for (int32_t j = 0; j < h; ++j)
    {
        uint8_t* row = static_cast<uint8_t*>(data) + (size_t(y + j) * size_t(width) + size_t(x)) * size_t(bpp);
        for (int32_t i = 0; i < w; ++i)
        {
            const ColorRGBAf& c = colors[size_t(j) * w + i];
            uint8_t* p = row + size_t(i) * bpp;
            if (format == kTexFormatAlpha8)
                *p = FloatToByteChannel(c.a);
            else if (format == kTexFormatRGB9e5Float)
            {
                const uint32_t v = EncodeRGB9E5(c.r, c.g, c.b);
                memcpy(p, &v, 4);
            }
            else
                EncodeColorPixel(p, c, format);
        }
    }
    return true;
}

bool BlitLevelInto(ImageReference& destination, const ImageReference& level, int32_t blitMode)
{
    const int32_t from = level.GetFormat(), to = destination.GetFormat();
    const bool scaling = (blitMode == 1 || blitMode == 2) &&
                         (level.GetWidth() != destination.GetWidth() || level.GetHeight() != destination.GetHeight());
    if (scaling && from != to && IsFloatOrHalfFormat(from) && IsFloatOrHalfFormat(to))
    {
        // The blitter scales float pixels only within one format: convert at the level's size
        // first (every pair of float formats converts unscaled), then scale.
        Image converted(level.GetWidth(), level.GetHeight(), to);
        if (converted.GetImageData() == nullptr || level.GetImageData() == nullptr)
            return false;
        converted.BlitImage(level, 0);
        destination.BlitImage(converted, blitMode);
        return true;
    }
    if (CanRemapFormats(from, to))
    {
        destination.BlitImage(level, blitMode);
        return true;
    }
    Image widened(level.GetWidth(), level.GetHeight(), kTexFormatRGBA32);
    if (widened.GetImageData() == nullptr || level.GetImageData() == nullptr ||
        !GetPixels32FromImage(level.GetImageData(), level.GetWidth(), level.GetHeight(), level.GetFormat(), 0, 0,
                              level.GetWidth(), level.GetHeight(), reinterpret_cast<ColorRGBA32*>(widened.GetImageData())))
        return false;
    destination.BlitImage(widened, blitMode);
    return true;
}

void CopyCompressedBlocks(int32_t format, const void* src, int32_t srcWidth, int32_t srcHeight, void* dst,
                          int32_t dstWidth, int32_t dstHeight, bool zeroFill)
{
    using namespace texel_access_detail;
    if (src == nullptr || dst == nullptr)
        return;
    const int64_t bytes = CopyBlockBytes(format), e = CopyBlockEdge(format);
    const int64_t srcAcross = CeilDiv(srcWidth, e), srcRows = CeilDiv(srcHeight, e);
    const int64_t dstAcross = CeilDiv(dstWidth, e), dstRows = CeilDiv(dstHeight, e);
    const int64_t copyAcross = srcAcross < dstAcross ? srcAcross : dstAcross;
    const int64_t copyRows = srcRows < dstRows ? srcRows : dstRows;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int64_t r = 0; r < copyRows; ++r)
    {
        memcpy(d + r * dstAcross * bytes, s + r * srcAcross * bytes, size_t(copyAcross * bytes));
        if (zeroFill && dstAcross > copyAcross)
            memset(d + (r * dstAcross + copyAcross) * bytes, 0, size_t((dstAcross - copyAcross) * bytes));
    }
    if (zeroFill && dstRows > copyRows)
        memset(d + copyRows * dstAcross * bytes, 0, size_t((dstRows - copyRows) * dstAcross * bytes));
}

void ConvertDXT1BlocksToDXT5(const void* src, int32_t width, int32_t height, void* dst, int32_t dstWidth)
{
    using namespace texel_access_detail;
    if (src == nullptr || dst == nullptr)
        return;
    const int64_t across = CeilDiv(width, 4), rows = CeilDiv(height, 4), dstAcross = CeilDiv(dstWidth, 4);
    const int64_t copyAcross = across < dstAcross ? across : dstAcross;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t b = 0; b < copyAcross; ++b)
        {
            uint8_t* out = d + (r * dstAcross + b) * 16;
            memset(out, 0xFF, 8);
            memcpy(out + 8, s + (r * across + b) * 8, 8);
        }
}

void PadImageEdges(const ImageReference& image, int32_t usedWidth, int32_t usedHeight)
{
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    if (image.GetImageData() == nullptr || usedWidth < 1 || usedHeight < 1 || usedWidth > width ||
        usedHeight > height)
        return;
    const int32_t bpp = GetBytesFromTextureFormat(image.GetFormat());
    if (bpp < 1)
        return;
    for (int32_t y = 0; y < usedHeight; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        const uint8_t* last = row + size_t(usedWidth - 1) * bpp;
        for (int32_t x = usedWidth; x < width; ++x)
            memcpy(row + size_t(x) * bpp, last, size_t(bpp));
    }
    const uint8_t* lastRow = image.GetRowPtr(usedHeight - 1);
    for (int32_t y = usedHeight; y < height; ++y)
        memcpy(image.GetRowPtr(y), lastRow, size_t(width) * bpp);
}
