#include "platform/metal/MtlPixelFormat.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace mtl
{
namespace mtlpixel_detail
{
PixelFormatInfo Plain(uint32_t bytes, bool sRGB = false)
{
    return PixelFormatInfo{1, 1, bytes, 1, 1, false, sRGB};
}
PixelFormatInfo Block(uint32_t w, uint32_t h, uint32_t bytes, bool sRGB = false)
{
    return PixelFormatInfo{w, h, bytes, 1, 1, false, sRGB};
}

double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}
uint32_t ToUnorm(double v, uint32_t maxValue)
{
    return uint32_t(std::lround(Clamp01(v) * double(maxValue)));
}
double LinearToSRGB(double v)
{
    v = Clamp01(v);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}
double SRGBToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
float LoadF(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
void StoreF(uint8_t* p, double v)
{
    const float f = float(v);
    std::memcpy(p, &f, 4);
}
uint32_t ToUint(double v)
{
    return v <= 0.0 ? 0u : (v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v));
}
} // namespace mtlpixel_detail

PixelFormatInfo GetPixelFormatInfo(PixelFormat f)
{
    using namespace mtlpixel_detail;
    switch (f)
    {
    case 1: case 10: case 253: return Plain(1);
    case 11: return Plain(1, true);
    case 20: case 25: case 30: case 40: case 41: case 42: return Plain(2);
    case 31: return Plain(2, true);
    case 53: case 55: case 60: case 65: case 70: case 80: case 90: case 92: case 93: case 252: return Plain(4);
    case 71: case 81: return Plain(4, true);
    case 103: case 105: case 110: case 113: case 115: case 260: return Plain(8);
    case 123: case 125: return Plain(16);
    case 240: return Block(2, 1, 4);
    default: break;
    }
    if (f >= 160 && f <= 167)
    {
        // 160/161 RGB 2 bpp, 162/163 RGB 4 bpp, 164/165 RGBA 2 bpp, 166/167 RGBA 4 bpp.
        const bool twoBpp = f == 160 || f == 161 || f == 164 || f == 165;
        PixelFormatInfo info{twoBpp ? 8u : 4u, 4, 8, 2, 2, true, (f & 1) != 0};
        return info;
    }
    if (f >= 170 && f <= 183)
    {
        switch (f)
        {
        case 170: case 172: return Block(4, 4, 8);
        case 174: case 176: return Block(4, 4, 16);
        case 178: return Block(4, 4, 16);
        case 179: return Block(4, 4, 16, true);
        case 180: case 182: return Block(4, 4, 8);
        case 181: case 183: return Block(4, 4, 8, true);
        default: return PixelFormatInfo{0, 0, 0, 0, 0, false, false};
        }
    }
    if (f >= 186 && f <= 218)
    {
        // sRGB 186..200 and LDR 204..218 share the block sizes in the same order.
        static const uint8_t kEdges[15][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {0, 0}, {8, 5}, {8, 6},
                                              {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
        const bool sRGB = f <= 200;
        const uint32_t i = sRGB ? f - 186 : f - 204;
        if (f > 200 && f < 204)
            return PixelFormatInfo{0, 0, 0, 0, 0, false, false};
        if (i >= 15 || kEdges[i][0] == 0)
            return PixelFormatInfo{0, 0, 0, 0, 0, false, false};
        return Block(kEdges[i][0], kEdges[i][1], 16, sRGB);
    }
    return PixelFormatInfo{0, 0, 0, 0, 0, false, false};
}

bool IsKnownPixelFormat(PixelFormat format)
{
    return GetPixelFormatInfo(format).blockBytes != 0;
}

bool IsDepthPixelFormat(PixelFormat format)
{
    return format == PixelFormatDepth32Float || format == PixelFormatDepth32Float_Stencil8;
}

bool IsStencilPixelFormat(PixelFormat format)
{
    return format == PixelFormatStencil8 || format == PixelFormatDepth32Float_Stencil8;
}

bool IsCompressedPixelFormat(PixelFormat format)
{
    const PixelFormatInfo info = GetPixelFormatInfo(format);
    return info.blockBytes != 0 && (info.blockWidth > 1 || info.blockHeight > 1) && format != PixelFormatGBGR422;
}

uint64_t PixelFormatRowBytes(PixelFormat format, uint64_t width)
{
    const PixelFormatInfo info = GetPixelFormatInfo(format);
    if (info.blockBytes == 0)
        return 0;
    uint64_t blocks = (width + info.blockWidth - 1) / info.blockWidth;
    blocks = std::max<uint64_t>(blocks, info.minBlocksX);
    return blocks * info.blockBytes;
}

uint64_t PixelFormatImageBytes(PixelFormat format, uint64_t width, uint64_t height)
{
    const PixelFormatInfo info = GetPixelFormatInfo(format);
    if (info.blockBytes == 0)
        return 0;
    uint64_t rows = (height + info.blockHeight - 1) / info.blockHeight;
    rows = std::max<uint64_t>(rows, info.minBlocksY);
    return rows * PixelFormatRowBytes(format, width);
}

bool PixelFormatHasCodec(PixelFormat f)
{
    switch (f)
    {
    case 1: case 10: case 11: case 20: case 25: case 30: case 31: case 40: case 41: case 42: case 53: case 55:
    case 60: case 65: case 70: case 71: case 80: case 81: case 90: case 103: case 105: case 110: case 113:
    case 115: case 123: case 125: case 252: case 253:
        return true;
    default:
        return false;
    }
}

void DecodePixel(PixelFormat f, const uint8_t* p, double c[4])
{
    using namespace mtlpixel_detail;
    c[0] = c[1] = c[2] = 0.0;
    c[3] = 1.0;
    const PixelFormatInfo info = GetPixelFormatInfo(f);
    switch (f)
    {
    case 1: c[3] = p[0] / 255.0; break;
    case 10: case 11: c[0] = p[0] / 255.0; break;
    case 20: c[0] = Load16(p) / 65535.0; break;
    case 25: c[0] = HalfBitsToFloat(Load16(p)); break;
    case 30: case 31: c[0] = p[0] / 255.0; c[1] = p[1] / 255.0; break;
    case 40: { const uint32_t v = Load16(p); c[2] = (v & 31) / 31.0; c[1] = ((v >> 5) & 63) / 63.0; c[0] = (v >> 11) / 31.0; break; }
    case 41: { const uint32_t v = Load16(p); c[3] = v & 1; c[2] = ((v >> 1) & 31) / 31.0; c[1] = ((v >> 6) & 31) / 31.0; c[0] = (v >> 11) / 31.0; break; }
    case 42: { const uint32_t v = Load16(p); c[3] = (v & 15) / 15.0; c[2] = ((v >> 4) & 15) / 15.0; c[1] = ((v >> 8) & 15) / 15.0; c[0] = (v >> 12) / 15.0; break; }
    case 53: c[0] = Load32(p); break;
    case 55: case 252: c[0] = LoadF(p); break;
    case 60: c[0] = Load16(p) / 65535.0; c[1] = Load16(p + 2) / 65535.0; break;
    case 65: c[0] = HalfBitsToFloat(Load16(p)); c[1] = HalfBitsToFloat(Load16(p + 2)); break;
    case 70: case 71: for (int i = 0; i < 4; ++i) c[i] = p[i] / 255.0; break;
    case 80: case 81: c[2] = p[0] / 255.0; c[1] = p[1] / 255.0; c[0] = p[2] / 255.0; c[3] = p[3] / 255.0; break;
    case 90: { const uint32_t v = Load32(p); c[0] = (v & 1023) / 1023.0; c[1] = ((v >> 10) & 1023) / 1023.0; c[2] = ((v >> 20) & 1023) / 1023.0; c[3] = (v >> 30) / 3.0; break; }
    case 103: c[0] = Load32(p); c[1] = Load32(p + 4); break;
    case 105: c[0] = LoadF(p); c[1] = LoadF(p + 4); break;
    case 110: for (int i = 0; i < 4; ++i) c[i] = Load16(p + 2 * i) / 65535.0; break;
    case 113: for (int i = 0; i < 4; ++i) c[i] = Load16(p + 2 * i); break;
    case 115: for (int i = 0; i < 4; ++i) c[i] = HalfBitsToFloat(Load16(p + 2 * i)); break;
    case 123: for (int i = 0; i < 4; ++i) c[i] = Load32(p + 4 * i); break;
    case 125: for (int i = 0; i < 4; ++i) c[i] = LoadF(p + 4 * i); break;
    case 253: c[0] = p[0]; break;
    default: c[3] = 0.0; return;
    }
    if (info.sRGB)
        for (int i = 0; i < 3; ++i)
            c[i] = SRGBToLinear(c[i]);
}

void EncodePixel(PixelFormat f, const double in[4], uint8_t* p)
{
    using namespace mtlpixel_detail;
    double c[4] = {in[0], in[1], in[2], in[3]};
    if (GetPixelFormatInfo(f).sRGB)
        for (int i = 0; i < 3; ++i)
            c[i] = LinearToSRGB(c[i]);
    switch (f)
    {
    case 1: p[0] = uint8_t(ToUnorm(c[3], 255)); break;
    case 10: case 11: p[0] = uint8_t(ToUnorm(c[0], 255)); break;
    case 20: Store16(p, ToUnorm(c[0], 65535)); break;
    case 25: Store16(p, FloatToHalfBits(float(c[0]))); break;
    case 30: case 31: p[0] = uint8_t(ToUnorm(c[0], 255)); p[1] = uint8_t(ToUnorm(c[1], 255)); break;
    case 40: Store16(p, ToUnorm(c[2], 31) | (ToUnorm(c[1], 63) << 5) | (ToUnorm(c[0], 31) << 11)); break;
    case 41: Store16(p, ToUnorm(c[3], 1) | (ToUnorm(c[2], 31) << 1) | (ToUnorm(c[1], 31) << 6) | (ToUnorm(c[0], 31) << 11)); break;
    case 42: Store16(p, ToUnorm(c[3], 15) | (ToUnorm(c[2], 15) << 4) | (ToUnorm(c[1], 15) << 8) | (ToUnorm(c[0], 15) << 12)); break;
    case 53: Store32(p, ToUint(c[0])); break;
    case 55: case 252: StoreF(p, c[0]); break;
    case 60: Store16(p, ToUnorm(c[0], 65535)); Store16(p + 2, ToUnorm(c[1], 65535)); break;
    case 65: Store16(p, FloatToHalfBits(float(c[0]))); Store16(p + 2, FloatToHalfBits(float(c[1]))); break;
    case 70: case 71: for (int i = 0; i < 4; ++i) p[i] = uint8_t(ToUnorm(c[i], 255)); break;
    case 80: case 81: p[0] = uint8_t(ToUnorm(c[2], 255)); p[1] = uint8_t(ToUnorm(c[1], 255)); p[2] = uint8_t(ToUnorm(c[0], 255)); p[3] = uint8_t(ToUnorm(c[3], 255)); break;
    case 90: Store32(p, ToUnorm(c[0], 1023) | (ToUnorm(c[1], 1023) << 10) | (ToUnorm(c[2], 1023) << 20) | (ToUnorm(c[3], 3) << 30)); break;
    case 103: Store32(p, ToUint(c[0])); Store32(p + 4, ToUint(c[1])); break;
    case 105: StoreF(p, c[0]); StoreF(p + 4, c[1]); break;
    case 110: for (int i = 0; i < 4; ++i) Store16(p + 2 * i, ToUnorm(c[i], 65535)); break;
    case 113: for (int i = 0; i < 4; ++i) Store16(p + 2 * i, std::min<uint32_t>(ToUint(c[i]), 65535)); break;
    case 115: for (int i = 0; i < 4; ++i) Store16(p + 2 * i, FloatToHalfBits(float(c[i]))); break;
    case 123: for (int i = 0; i < 4; ++i) Store32(p + 4 * i, ToUint(c[i])); break;
    case 125: for (int i = 0; i < 4; ++i) StoreF(p + 4 * i, c[i]); break;
    case 253: p[0] = uint8_t(std::min<uint32_t>(ToUint(c[0]), 255)); break;
    default: break;
    }
}

uint16_t FloatToHalfBits(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    const int32_t exponent = int32_t((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = x & 0x7FFFFF;
    if (((x >> 23) & 0xFF) == 0xFF)
        return uint16_t(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));
    if (exponent >= 31)
        return uint16_t(sign | 0x7C00);
    if (exponent <= 0)
    {
        if (exponent < -10)
            return uint16_t(sign);
        mantissa |= 0x800000;
        const uint32_t shift = uint32_t(14 - exponent);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(half);
}

float HalfBitsToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 31;
    const uint32_t mantissa = h & 1023;
    float f;
    if (exponent == 0)
    {
        f = std::ldexp(float(mantissa), -24);
        return sign ? -f : f;
    }
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7F800000 | (mantissa << 13);
    else
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    std::memcpy(&f, &bits, 4);
    return f;
}
} // namespace mtl
