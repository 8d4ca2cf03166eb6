#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/PixelLayout.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace imagekernels_tests
{
using graphics_tests::GfxLogCapture;

const int kIntegerFormats[12] = {kTexFormatLuminance8, kTexFormatAlpha8, kTexFormatRGB565,  kTexFormatRGB24,
                                 kTexFormatARGB1555,   kTexFormatARGB4444, kTexFormatARGB32, kTexFormatBGR24,
                                 kTexFormatABGR32,     kTexFormatRGBA4444, kTexFormatBGRA32, kTexFormatRGBA32};

struct Rgba8
{
    uint32_t r, g, b, a;
};

int BytesOf(int format)
{
    return GetBytesFromTextureFormat(format);
}

uint32_t ReadWord(const uint8_t* p, int bytes)
{
    uint32_t w = 0;
    for (int i = 0; i < bytes; ++i)
        w |= uint32_t(p[i]) << (8 * i);
    return w;
}

// n-bit value to 8 bits by replicating its bits downwards.
uint32_t Widen(uint32_t v, uint32_t n)
{
    if (n == 8)
        return v;
    uint32_t r = v << (8 - n);
    for (uint32_t have = n; have < 8; have += n)
        r |= r >> n;
    return r & 0xFF;
}

uint32_t ReferenceLuma(uint32_t r, uint32_t g, uint32_t b)
{
    return (uint32_t(int(float(r) * 0.299f)) + uint32_t(int(float(g) * 0.587f)) + uint32_t(int(float(b) * 0.114f))) &
           0xFF;
}

// The 8-bit channels of one pixel, read through the layout table.
Rgba8 Decode(int format, const uint8_t* p)
{
    if (format == kTexFormatLuminance8)
        return {p[0], p[0], p[0], 255};
    const PixelLayout& l = GetPixelLayout(format);
    const uint32_t w = ReadWord(p, int(l.bytesPerPixel));
    uint32_t out[4];
    for (int c = 0; c < 4; ++c)
    {
        const PixelLayoutChannel& ch = l.channels[c + 1];
        out[c] = ch.bits == 0 ? 255 : Widen((w & ch.mask) >> ch.shift, ch.bits);
    }
    if (format == kTexFormatAlpha8)
        return {0, 0, 0, out[0]};
    return {out[1], out[2], out[3], out[0]};
}

// One pixel from 8-bit channels through the layout table (narrowing keeps the top bits).
std::vector<uint8_t> Encode(int format, const Rgba8& c)
{
    std::vector<uint8_t> out(size_t(BytesOf(format)), 0);
    if (format == kTexFormatLuminance8)
    {
        out[0] = uint8_t(ReferenceLuma(c.r, c.g, c.b));
        return out;
    }
    const PixelLayout& l = GetPixelLayout(format);
    const uint32_t v[4] = {c.a, c.r, c.g, c.b};
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
    {
        const PixelLayoutChannel& ch = l.channels[i + 1];
        if (ch.bits)
            w |= (v[i] >> (8 - ch.bits)) << ch.shift;
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(w >> (8 * i));
    return out;
}

TEST(ImageKernels, DirectConverterMatrix)
{
    // Direct destinations by source, in matrix order.
    const std::vector<std::vector<int>> direct = {
        {kTexFormatRGB565, kTexFormatRGB24, kTexFormatARGB4444, kTexFormatARGB32},
        {kTexFormatARGB32},
        {kTexFormatLuminance8, kTexFormatRGB24, kTexFormatARGB4444, kTexFormatARGB32, kTexFormatBGR24},
        {kTexFormatLuminance8, kTexFormatRGB565, kTexFormatARGB4444, kTexFormatARGB32},
        {kTexFormatARGB32, kTexFormatRGBA32},
        {kTexFormatLuminance8, kTexFormatRGB565, kTexFormatRGB24, kTexFormatARGB32, kTexFormatABGR32},
        {},
        {kTexFormatARGB32},
        {kTexFormatARGB32},
        {kTexFormatARGB32, kTexFormatABGR32},
        {kTexFormatARGB32, kTexFormatABGR32},
        {kTexFormatARGB1555, kTexFormatARGB32, kTexFormatABGR32},
    };
    for (int s = 0; s < 12; ++s)
        for (int d = 0; d < 12; ++d)
        {
            const int sf = kIntegerFormats[s], df = kIntegerFormats[d];
            bool expected = std::find(direct[s].begin(), direct[s].end(), df) != direct[s].end();
            if (sf == kTexFormatARGB32)
                expected = df != sf;
            EXPECT_EQ(GetPixelKernel(sf, df, 0) != nullptr, expected) << sf << " -> " << df;
            RowConverter c;
            MakeRowConverter(c, sf, df);
            if (sf != df)
            {
                EXPECT_TRUE(c.IsComplete()) << sf << " -> " << df;
                EXPECT_EQ(c.twoStage, !expected) << sf << " -> " << df;
            }
        }
    for (int other : std::initializer_list<int>{kTexFormatRG16, kTexFormatR8, kTexFormatYUY2, kTexFormatRGB9e5Float, kTexFormatRFloat, -1, 0})
    {
        EXPECT_EQ(GetPixelKernel(other, kTexFormatARGB32, 0), nullptr) << other;
        EXPECT_EQ(GetPixelKernel(kTexFormatARGB32, other, 0), nullptr) << other;
        RowConverter c;
        MakeRowConverter(c, other, kTexFormatRGBA32);
        EXPECT_FALSE(c.IsComplete()) << other;
    }
}

// Runs the row converter of a pair over n pixels. Luminance8 has no image views (it is not a
// CPU pixel format), so the kernels are driven directly; the other pairs also go through
// RemapImage, which must give the same bytes.
void ConvertPixels(int sf, const uint8_t* src, int df, uint8_t* dst, int n)
{
    RowConverter converter;
    MakeRowConverter(converter, sf, df);
    ASSERT_TRUE(converter.IsComplete());
    KernelWork work;
    work.src = src;
    work.dst = dst;
    work.count = n;
    RunRowConverter(converter, work);
    if (sf == kTexFormatLuminance8 || df == kTexFormatLuminance8)
        return;
    std::vector<uint8_t> viaImage(size_t(n * BytesOf(df)), 0);
    RemapImage(ImageReference(n, 1, n * BytesOf(sf), sf, const_cast<uint8_t*>(src)),
               ImageReference(n, 1, n * BytesOf(df), df, viaImage.data()), 0);
    ASSERT_EQ(0, std::memcmp(viaImage.data(), dst, viaImage.size()));
}

// Every ordered pair of the twelve formats, over random pixels, against the per-pixel
// reference built from the layout table.
TEST(ImageKernels, EveryConverterPairMatchesTheLayoutReference)
{
    std::mt19937 rng(1234);
    const int n = 97;
    for (int sf : kIntegerFormats)
    {
        std::vector<uint8_t> src(size_t(n * BytesOf(sf)));
        for (uint8_t& b : src)
            b = uint8_t(rng());
        for (int df : kIntegerFormats)
        {
            if (sf == df)
                continue;
            SCOPED_TRACE(::testing::Message() << sf << " -> " << df);
            std::vector<uint8_t> dst(size_t(n * BytesOf(df)) + 4, 0xCD);
            ConvertPixels(sf, src.data(), df, dst.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const std::vector<uint8_t> expected = Encode(df, Decode(sf, &src[size_t(i * BytesOf(sf))]));
                ASSERT_EQ(0, std::memcmp(expected.data(), &dst[size_t(i * BytesOf(df))], expected.size())) << "pixel " << i;
            }
            // Nothing is written past the row.
            for (size_t i = size_t(n * BytesOf(df)); i < dst.size(); ++i)
                ASSERT_EQ(dst[i], 0xCD);
        }
    }
}

TEST(ImageKernels, ChannelWidthEdgeCases)
{
    auto convert = [](int sf, std::vector<uint8_t> src, int df) {
        std::vector<uint8_t> dst(size_t(BytesOf(df)), 0);
        ConvertPixels(sf, src.data(), df, dst.data(), 1);
        return dst;
    };
    // White to Luminance8 is 76 + 149 + 29.
    EXPECT_EQ(convert(kTexFormatRGB24, {255, 255, 255}, kTexFormatLuminance8), std::vector<uint8_t>({254}));
    EXPECT_EQ(convert(kTexFormatRGB565, {0xFF, 0xFF}, kTexFormatARGB32), std::vector<uint8_t>({255, 255, 255, 255}));
    EXPECT_EQ(convert(kTexFormatRGB565, {0x00, 0x00}, kTexFormatARGB32), std::vector<uint8_t>({255, 0, 0, 0}));
    EXPECT_EQ(convert(kTexFormatARGB32, {127, 255, 255, 255}, kTexFormatARGB1555), std::vector<uint8_t>({0xFF, 0x7F}));
    EXPECT_EQ(convert(kTexFormatARGB32, {128, 0, 0, 0}, kTexFormatARGB1555), std::vector<uint8_t>({0x00, 0x80}));
    EXPECT_EQ(convert(kTexFormatAlpha8, {77}, kTexFormatARGB32), std::vector<uint8_t>({77, 0, 0, 0}));
    EXPECT_EQ(convert(kTexFormatARGB32, {77, 1, 2, 3}, kTexFormatAlpha8), std::vector<uint8_t>({77}));
    EXPECT_EQ(convert(kTexFormatLuminance8, {200}, kTexFormatARGB32), std::vector<uint8_t>({255, 200, 200, 200}));
}

float ReferenceHalfToFloat(uint16_t h)
{
    const int sign = h >> 15, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
    double v;
    if (exp == 0)
        v = std::ldexp(double(mant), -24);
    else if (exp == 31)
        v = mant ? std::nan("") : INFINITY;
    else
        v = std::ldexp(1.0 + mant / 1024.0, exp - 15);
    return float(sign ? -v : v);
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float FromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Round to nearest, ties away from zero, computed in double precision.
uint16_t ReferenceFloatToHalf(float f)
{
    const uint16_t sign = (Bits(f) >> 16) & 0x8000;
    if (std::isnan(f))
        return uint16_t(sign | 0x7C00 | 0x100 | ((Bits(f) >> 13) & 0x3FF));
    const double x = std::fabs(double(f));
    if (x >= 65520.0)
        return uint16_t(sign | 0x7C00);
    if (x < std::ldexp(1.0, -25))
        return sign;
    if (x < std::ldexp(1.0, -14))
        return uint16_t(sign | uint16_t(std::floor(x / std::ldexp(1.0, -24) + 0.5)));
    const int e = int(std::floor(std::log2(x)));
    const double n = std::floor(x / std::ldexp(1.0, e - 10) + 0.5);
    return uint16_t(sign | (((e + 15) << 10) + int(n) - 1024));
}

TEST(ImageKernels, HalfToFloatIsExactForAllHalves)
{
    for (uint32_t h = 0; h < 65536; ++h)
    {
        const float got = HalfToFloat(uint16_t(h));
        const float want = ReferenceHalfToFloat(uint16_t(h));
        if (std::isnan(want))
        {
            // NaN keeps its sign and mantissa.
            ASSERT_TRUE(std::isnan(got)) << h;
            ASSERT_EQ(Bits(got) & 0x7FFFFF, uint32_t(h & 0x3FF) << 13) << h;
            ASSERT_EQ(Bits(got) >> 31, h >> 15) << h;
        }
        else
        {
            ASSERT_EQ(Bits(got), Bits(want)) << h;
            // Every non-NaN half survives the way back.
            ASSERT_EQ(FloatToHalfRounded(got), uint16_t(h)) << h;
        }
    }
}

TEST(ImageKernels, FloatToHalfRoundingEdgesAndRandomValues)
{
    const std::pair<float, uint16_t> cases[] = {
        {65504.0f, 0x7BFF}, {65520.0f, 0x7C00}, {65519.996f, 0x7BFF}, {std::ldexp(1.0f, -25), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000}, {1.0f, 0x3C00}, {-0.0f, 0x8000}, {0.0f, 0x0000},
        {INFINITY, 0x7C00}, {-INFINITY, 0xFC00}, {1e30f, 0x7C00}, {-1e30f, 0xFC00},
        {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.5f, -25), 0x0001}, {std::ldexp(3.0f, -25), 0x0002},
        // Ties move away from zero: 1 + 2^-11 lies halfway between 0x3C00 and 0x3C01.
        {1.0f + std::ldexp(1.0f, -11), 0x3C01}, {-(1.0f + std::ldexp(1.0f, -11)), 0xBC01},
        // A mantissa carry moves into the exponent.
        {2.0f - std::ldexp(1.0f, -12), 0x4000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToHalfRounded(c.first), c.second) << c.first;
    const uint16_t nan = FloatToHalfRounded(FromBits(0x7FC00001));
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x3FF, 0);
    EXPECT_EQ(nan & 0x100, 0x100);
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));

    std::mt19937 rng(99);
    for (int i = 0; i < 200000; ++i)
    {
        // Exponents around the half range, random mantissas and signs.
        const uint32_t exp = 127 - 30 + rng() % 50;
        const uint32_t bits = (rng() & 0x80000000u) | (exp << 23) | (rng() & 0x7FFFFF);
        const float f = FromBits(bits);
        ASSERT_EQ(FloatToHalfRounded(f), ReferenceFloatToHalf(f)) << std::hex << bits;
    }
}

TEST(ImageKernels, LumaTable)
{
    const LumaEntry* t = GetLumaTable();
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(t[i].r, int(float(i) * 0.299f));
        EXPECT_EQ(t[i].g, int(float(i) * 0.587f));
        EXPECT_EQ(t[i].b, int(float(i) * 0.114f));
    }
    EXPECT_EQ(LumaFromRGB(t, 255, 255, 255), 254);
}

// Converts one pixel through RemapImage and answers the destination bytes.
template <typename T, size_t N>
std::vector<uint8_t> Remap1(int sf, const T (&src)[N], int df)
{
    std::vector<uint8_t> in(sizeof(src));
    std::memcpy(in.data(), src, sizeof(src));
    std::vector<uint8_t> out(size_t(BytesOf(df)), 0xEE);
    RemapImage(ImageReference(1, 1, BytesOf(sf), sf, in.data()), ImageReference(1, 1, BytesOf(df), df, out.data()), 0);
    return out;
}

template <typename T>
std::vector<T> As(const std::vector<uint8_t>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

TEST(ImageKernels, FloatConversions)
{
    const float c = FromBits(0x3B808081);
    EXPECT_EQ(GetByteToFloatScale(), c);
    // RFloat to ARGB32: missing channels (green and blue too) become 255.
    EXPECT_EQ(Remap1(kTexFormatRFloat, {0.5f}, kTexFormatARGB32), std::vector<uint8_t>({255, 128, 255, 255}));
    EXPECT_EQ(Remap1(kTexFormatRFloat, {-1.0f}, kTexFormatARGB32), std::vector<uint8_t>({255, 0, 255, 255}));
    EXPECT_EQ(Remap1(kTexFormatRFloat, {std::nanf("")}, kTexFormatARGB32), std::vector<uint8_t>({255, 0, 255, 255}));
    EXPECT_EQ(Remap1(kTexFormatRFloat, {7.0f}, kTexFormatARGB32), std::vector<uint8_t>({255, 255, 255, 255}));
    // ARGBFloat keeps alpha first.
    EXPECT_EQ(Remap1(kTexFormatARGBFloat, {1.0f, 0.0f, 0.5f, 0.25f}, kTexFormatRGBA32),
              std::vector<uint8_t>({0, 128, 64, 255}));
    // Integer to float through ARGB32, with the 1/255 constant.
    EXPECT_EQ(As<float>(Remap1(kTexFormatRGBA32, {uint8_t(255), uint8_t(0), uint8_t(51), uint8_t(1)}, kTexFormatARGBFloat)),
              std::vector<float>({1 * c, 255 * c, 0 * c, 51 * c}));
    EXPECT_EQ(As<float>(Remap1(kTexFormatRGB24, {uint8_t(10), uint8_t(20), uint8_t(30)}, kTexFormatRGFloat)),
              std::vector<float>({10 * c, 20 * c}));
    EXPECT_EQ(As<uint16_t>(Remap1(kTexFormatARGB32, {uint8_t(255), uint8_t(255), uint8_t(0), uint8_t(0)}, kTexFormatRHalf)),
              std::vector<uint16_t>({0x3C00}));
    // Float to float by channel name; missing channels become one.
    EXPECT_EQ(As<float>(Remap1(kTexFormatRGFloat, {0.25f, 0.75f}, kTexFormatARGBFloat)),
              std::vector<float>({1.0f, 0.25f, 0.75f, 1.0f}));
    EXPECT_EQ(As<float>(Remap1(kTexFormatARGBFloat, {0.1f, 0.2f, 0.3f, 0.4f}, kTexFormatRGBAFloat)),
              std::vector<float>({0.2f, 0.3f, 0.4f, 0.1f}));
    EXPECT_EQ(As<uint16_t>(Remap1(kTexFormatRFloat, {2.0f}, kTexFormatRGBAHalf)),
              std::vector<uint16_t>({0x4000, 0x3C00, 0x3C00, 0x3C00}));
    EXPECT_EQ(As<float>(Remap1(kTexFormatRGHalf, {uint16_t(0x3800), uint16_t(0x0001)}, kTexFormatRGBFloat)),
              std::vector<float>({0.5f, std::ldexp(1.0f, -24), 1.0f}));
    EXPECT_EQ(As<uint16_t>(Remap1(kTexFormatRGBAHalf, {uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(4)}, kTexFormatRGHalf)),
              std::vector<uint16_t>({1, 2}));
    // Every ordered pair of different float formats has a kernel; the diagonal has none.
    const int floats[8] = {kTexFormatRFloat, kTexFormatRGFloat, kTexFormatRGBFloat, kTexFormatRGBAFloat,
                           kTexFormatARGBFloat, kTexFormatRHalf, kTexFormatRGHalf, kTexFormatRGBAHalf};
    for (int s : floats)
        for (int d : floats)
            EXPECT_EQ(GetFloatToFloatKernel(s, d) != nullptr, s != d) << s << " " << d;
}

TEST(ImageKernels, IntegerBilinearWeights)
{
    // RGBA32 sampled halfway between 0 and 255 truncates to 127.
    uint8_t row[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    uint8_t out[4] = {};
    KernelWork w;
    w.dst = out;
    w.src = row;
    w.src2 = row;
    w.count = 1;
    w.start = 0x8000;
    w.step = 0x10000;
    w.srcCount = 2;
    GetPixelKernel(kTexFormatRGBA32, kTexFormatRGBA32, 2)(w);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[3], 127);

    // RGB565 uses 5-bit weights on its fields: red 0 and 31 halfway give 15, green 0 and 63 give 31.
    uint16_t row565[2] = {0x0000, 0xFFFF};
    uint16_t out565 = 0;
    w.dst = &out565;
    w.src = row565;
    w.src2 = row565;
    w.start = 0x8000;
    GetPixelKernel(kTexFormatRGB565, kTexFormatRGB565, 2)(w);
    EXPECT_EQ(out565, uint16_t((15 << 11) | (31 << 5) | 15));
    // A fraction below one weight step (0x7FF for 5 bits) counts as zero.
    w.start = 0x07FF;
    GetPixelKernel(kTexFormatRGB565, kTexFormatRGB565, 2)(w);
    EXPECT_EQ(out565, 0);

    // ARGB4444 uses 4-bit weights on the nibbles: a quarter of the way from 0 to 15 gives 3.
    uint16_t row4444[2] = {0x0000, 0xFFFF};
    uint16_t out4444 = 0;
    w.dst = &out4444;
    w.src = row4444;
    w.src2 = row4444;
    w.start = 0x4000;
    GetPixelKernel(kTexFormatARGB4444, kTexFormatARGB4444, 2)(w);
    EXPECT_EQ(out4444, 0x3333);
    EXPECT_EQ(GetPixelKernel(kTexFormatARGB1555, kTexFormatARGB1555, 2), nullptr);
    for (int bpp = 1; bpp <= 4; ++bpp)
        EXPECT_NE(GetPixelKernel(bpp == 1 ? 1 : bpp == 2 ? 7 : bpp == 3 ? 3 : 4, 0, 1), nullptr);
    EXPECT_EQ(GetPixelKernel(kTexFormatRGBAFloat, 0, 1), nullptr);
}

TEST(ImageKernels, PixelEncoders)
{
    GfxLogCapture log;
    uint8_t p[16];
    auto bytes = [&](int n) { return std::vector<uint8_t>(p, p + n); };

    std::memset(p, 0, sizeof(p));
    EncodeColorPixel(p, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f), kTexFormatARGB4444);
    EXPECT_EQ(bytes(2), std::vector<uint8_t>({0x88, 0x88}));
    EncodeColor32Pixel(p, ColorRGBA32(0, 0, 0, 128), kTexFormatARGB1555);
    EXPECT_EQ(bytes(2), std::vector<uint8_t>({0x00, 0x80}));
    EncodeColor32Pixel(p, ColorRGBA32(0, 0, 0, 127), kTexFormatARGB1555);
    EXPECT_EQ(bytes(2), std::vector<uint8_t>({0x00, 0x00}));
    EncodeColor32Pixel(p, ColorRGBA32(1, 2, 3, 4), kTexFormatARGB32);
    EXPECT_EQ(bytes(4), std::vector<uint8_t>({4, 1, 2, 3}));
    EncodeColor32Pixel(p, ColorRGBA32(1, 2, 3, 4), kTexFormatABGR32);
    EXPECT_EQ(bytes(4), std::vector<uint8_t>({4, 3, 2, 1}));
    EncodeColor32Pixel(p, ColorRGBA32(1, 2, 3, 4), kTexFormatBGR24);
    EXPECT_EQ(bytes(3), std::vector<uint8_t>({3, 2, 1}));
    EncodeColor32Pixel(p, ColorRGBA32(255, 255, 255, 0), kTexFormatLuminance8);
    EXPECT_EQ(p[0], uint8_t(int(255.0f * 0.299f + 255.0f * 0.587f + 255.0f * 0.114f)));
    EncodeColor32Pixel(p, ColorRGBA32(255, 0, 0, 0), kTexFormatRHalf);
    EXPECT_EQ(As<uint16_t>(bytes(2))[0], 0x3C00);
    EncodeColorPixel(p, ColorRGBAf(2.0f, -1.0f, 0.5f, 0.0f), kTexFormatRGB565);
    EXPECT_EQ(As<uint16_t>(bytes(2))[0], uint16_t((31 << 11) | (0 << 5) | 16));
    EncodeColorPixel(p, ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), kTexFormatARGBFloat);
    EXPECT_EQ(As<float>(bytes(16)), std::vector<float>({0.4f, 0.1f, 0.2f, 0.3f}));
    EncodeColorPixel(p, ColorRGBAf(1.0f, 0.0f, 0.0f, std::nanf("")), kTexFormatARGB1555);
    EXPECT_EQ(As<uint16_t>(bytes(2))[0], uint16_t(31 << 10));
    EncodeColorPixel(p, ColorRGBAf(0, 0, 0, 0.5f), kTexFormatARGB1555);
    EXPECT_EQ(As<uint16_t>(bytes(2))[0], 0x8000);
    EXPECT_TRUE(log.Entries().empty());

    // Unsupported formats: the error, nothing written.
    const std::string error =
        "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";
    for (int f : std::initializer_list<int>{kTexFormatARGBFloat, kTexFormatRGB9e5Float, kTexFormatR8, kTexFormatDXT1, -1})
    {
        std::memset(p, 0x5A, sizeof(p));
        GfxLogCapture::Clear();
        EncodeColor32Pixel(p, ColorRGBA32(1, 2, 3, 4), f);
        EXPECT_EQ(GfxLogCapture::Count(error), 1) << f;
        EXPECT_EQ(bytes(16), std::vector<uint8_t>(16, 0x5A)) << f;
    }
    for (int f : std::initializer_list<int>{kTexFormatR8, kTexFormatRG16, kTexFormatDXT5, 9999})
    {
        std::memset(p, 0x5A, sizeof(p));
        GfxLogCapture::Clear();
        EncodeColorPixel(p, ColorRGBAf(1, 1, 1, 1), f);
        EXPECT_EQ(GfxLogCapture::Count(error), 1) << f;
        EXPECT_EQ(bytes(16), std::vector<uint8_t>(16, 0x5A)) << f;
    }
}

TEST(ImageKernels, SharedExponentEncoding)
{
    EXPECT_EQ(EncodeRGB9E5(1.0f, 1.0f, 1.0f), (16u << 27) | (256u << 18) | (256u << 9) | 256u);
    EXPECT_EQ(EncodeRGB9E5(0.0f, 0.0f, 0.0f), 0u);
    EXPECT_EQ(EncodeRGB9E5(-5.0f, std::nanf(""), 0.0f), 0u);
    // The largest value, and values above it, clamp to 511 x 2^(15 - 8).
    EXPECT_EQ(EncodeRGB9E5(1e9f, 0.0f, 0.0f), (31u << 27) | 511u);
    EXPECT_EQ(EncodeRGB9E5(65408.0f, 0.0f, 0.0f), (31u << 27) | 511u);
    // 511.9 rounds to 512 at exponent 8, so the exponent moves up one: 256 at 9.
    EXPECT_EQ(EncodeRGB9E5(511.9f, 0.0f, 0.0f), (uint32_t(9 + 16) << 27) | 256u);
    // Green 0.5 against red 2: exponent 1, denominator 2^-7.
    EXPECT_EQ(EncodeRGB9E5(2.0f, 0.5f, 0.0f), (17u << 27) | (64u << 9) | 256u);
    uint32_t word = 0;
    EncodeColorPixel(&word, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), kTexFormatRGB9e5Float);
    EXPECT_EQ(word, EncodeRGB9E5(1.0f, 1.0f, 1.0f));
}

TEST(ImageKernels, ClearAndFlipKernels)
{
    uint8_t row[9] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
    GetClearKernel(3)(row, 3, 0x00FF00, 0xFF00FF);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9),
              std::vector<uint8_t>({0x12, 0xFF, 0x56, 0x78, 0xFF, 0xBC, 0xDE, 0xFF, 0x11}));
    EXPECT_EQ(GetClearKernel(0), nullptr);
    EXPECT_EQ(GetClearKernel(5), nullptr);
    uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12};
    GetFlipKernel(3)(a, b, 2);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 6), std::vector<uint8_t>({7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(GetFlipKernel(8), nullptr);
}
} // namespace imagekernels_tests
