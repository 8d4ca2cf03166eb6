#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace texel_access_tests
{
using graphics_tests::GfxLogCapture;

const char kUnsupportedRead[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of "
    "supported compressed formats.";
const char kUnsupportedWrite[] =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";

std::string LastMessage()
{
    const auto entries = GfxLogCapture::Entries();
    return entries.empty() ? std::string() : entries.back().message;
}

TEST(TexelDecodeTest, ByteFormatsTable)
{
    struct Case
    {
        int format;
        std::vector<uint8_t> bytes;
        ColorRGBA32 expected;
    };
    const Case cases[] = {
        {kTexFormatAlpha8, {7}, {255, 255, 255, 7}},
        {kTexFormatARGB4444, {0x34, 0x12}, {0x22, 0x33, 0x44, 0x11}},
        {kTexFormatRGB24, {1, 2, 3}, {1, 2, 3, 255}},
        {kTexFormatRGBA32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {kTexFormatARGB32, {1, 2, 3, 4}, {2, 3, 4, 1}},
        {kTexFormatRGB565, {0x1F, 0xF8}, {255, 0, 255, 255}},
        {kTexFormatRGB565, {0xE0, 0x07}, {0, 255, 0, 255}},
        {kTexFormatBGR24, {1, 2, 3}, {3, 2, 1, 255}},
        {kTexFormatRGBA4444, {0x34, 0x12}, {0x11, 0x22, 0x33, 0x44}},
        {kTexFormatBGRA32, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {kTexFormatABGR32, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {kTexFormatLuminance8, {9}, {9, 9, 9, 255}},
        {kTexFormatARGB1555, {0x1F, 0x80}, {0, 0, 255, 255}},
        {kTexFormatARGB1555, {0x00, 0x7C}, {255, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ColorRGBA32 got;
        ASSERT_TRUE(DecodePixelColor32(c.bytes.data(), c.format, got)) << c.format;
        EXPECT_EQ(c.expected, got) << "format " << c.format;
    }
}

TEST(TexelDecodeTest, FloatFormatsAndSharedExponent)
{
    ColorRGBAf c;
    const float argb[4] = {0.25f, 0.5f, 0.75f, 1.0f}; // memory order a, r, g, b
    ASSERT_TRUE(DecodePixelColor(argb, kTexFormatARGBFloat, c));
    EXPECT_EQ(ColorRGBAf(0.5f, 0.75f, 1.0f, 0.25f), c);
    const float rg[2] = {2.0f, -1.0f};
    ASSERT_TRUE(DecodePixelColor(rg, kTexFormatRGFloat, c));
    EXPECT_EQ(ColorRGBAf(2.0f, -1.0f, 1.0f, 1.0f), c);
    const uint16_t half = 0x3C00; // 1.0
    ASSERT_TRUE(DecodePixelColor(&half, kTexFormatRHalf, c));
    EXPECT_EQ(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), c);
    // RGB9E5: mantissas 256, 128, 0 with exponent 15 + 1: 256 * 2^(16 - 24) = 1.0, 0.5, 0.
    const uint32_t e5 = 256u | 128u << 9 | 16u << 27;
    ASSERT_TRUE(DecodePixelColor(&e5, kTexFormatRGB9e5Float, c));
    EXPECT_EQ(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f), c);
    ColorRGBA32 c32;
    ASSERT_TRUE(DecodePixelColor32(&e5, kTexFormatRGB9e5Float, c32));
    EXPECT_EQ(ColorRGBA32(255, 128, 0, 255), c32);
    const uint16_t r565 = 0x8410; // red 16, green 32, blue 16
    ASSERT_TRUE(DecodePixelColor(&r565, kTexFormatRGB565, c));
    EXPECT_FLOAT_EQ(16.0f / 31.0f, c.r);
    EXPECT_FLOAT_EQ(32.0f / 63.0f, c.g);

    GfxLogCapture log;
    const uint8_t bytes[16] = {};
    c = ColorRGBAf(9, 9, 9, 9);
    EXPECT_FALSE(DecodePixelColor(bytes, kTexFormatDXT1, c));
    EXPECT_EQ(ColorRGBAf(9, 9, 9, 9), c);
    EXPECT_EQ(kUnsupportedRead, LastMessage());
}

TEST(TexelAccessTest, AddressingRepeatsOrClampsAndSurvivesExtremeCoordinates)
{
    // A 4 x 1 Alpha8 level: texel i has alpha 10 i.
    const uint8_t level[4] = {0, 10, 20, 30};
    auto alpha = [&](int wrap, int x) { return std::lround(GetPixelFromImage(level, 4, 1, kTexFormatAlpha8, wrap, wrap, x, 0).a * 255); };
    EXPECT_EQ(30, alpha(0, -1));
    EXPECT_EQ(0, alpha(1, -1));
    EXPECT_EQ(0, alpha(7, -1)) << "any non-zero wrap clamps";
    EXPECT_EQ(10, alpha(0, 5));
    EXPECT_EQ(30, alpha(1, 5));
    EXPECT_EQ((INT_MIN % 4 + 4) % 4 * 10, alpha(0, INT_MIN));
    EXPECT_EQ(INT_MAX % 4 * 10, alpha(0, INT_MAX));
    EXPECT_EQ(30, alpha(1, INT_MAX));

    // Bilinear: u = v = 0 is texel 0 exactly; u = 1 falls on column width.
    ColorRGBAf c = GetPixelBilinearFromImage(level, 4, 1, kTexFormatAlpha8, 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(0.0f, c.a);
    c = GetPixelBilinearFromImage(level, 4, 1, kTexFormatAlpha8, 0, 0, 1.0f, 0.0f);
    EXPECT_EQ(0.0f, c.a) << "repeat: column 4 is column 0";
    c = GetPixelBilinearFromImage(level, 4, 1, kTexFormatAlpha8, 1, 1, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(30.0f / 255.0f, c.a);
    c = GetPixelBilinearFromImage(level, 4, 1, kTexFormatAlpha8, 1, 1, 0.375f, 0.0f); // x 1.5
    EXPECT_NEAR(15.0f / 255.0f, c.a, 1e-6);
    // NaN reads as 0; infinities and huge values clamp instead of overflowing.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(0.0f, GetPixelBilinearFromImage(level, 4, 1, kTexFormatAlpha8, 0, 0, nan, nan).a);
    for (float u : {inf, -inf, 3e9f, -3e9f, 1e38f})
        for (int wrap : {0, 1})
        {
            const float a = GetPixelBilinearFromImage(level, 4, 1, kTexFormatAlpha8, wrap, wrap, u, u).a;
            EXPECT_TRUE(a >= 0.0f && a <= 30.0f / 255.0f + 1e-6f) << u;
        }
}

TEST(TexelAccessTest, GetPixelsChecksInOrder)
{
    GfxLogCapture log;
    std::vector<uint8_t> level(4 * 4 * 4, 5);
    std::vector<ColorRGBAf> out(16, ColorRGBAf(9, 9, 9, 9));
    struct Case
    {
        int x, y, w, h;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 0, 2, "Width and height must be positive"},
        {-1, 0, 2, 2, "Texture rectangle is out of bounds (-1 < 0)"},
        {0, -2, 2, 2, "Texture rectangle is out of bounds (-2 < 0)"},
        {-1, 0, 6, 1, "Texture rectangle is out of bounds (-1 + 6 > 4)"},
        {3, 3, 2, 2, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {INT_MAX, 0, INT_MAX, 1, "Texture rectangle is out of bounds (2147483647 + 2147483647 > 4)"},
    };
    for (const Case& c : cases)
    {
        GfxLogCapture::Clear();
        EXPECT_FALSE(GetPixelsFromImage(level.data(), 4, 4, kTexFormatRGBA32, c.x, c.y, c.w, c.h, out.data()));
        EXPECT_EQ(c.message, LastMessage());
        EXPECT_EQ(kLogModeError, GfxLogCapture::Entries().back().mode);
    }
    EXPECT_EQ(ColorRGBAf(9, 9, 9, 9), out[0]) << "failed reads leave the output untouched";
    EXPECT_FALSE(GetPixelsFromImage(level.data(), 4, 4, kTexFormatARGB4444, 0, 0, 1, 1, out.data()));
    EXPECT_EQ(kUnsupportedRead, LastMessage());
    EXPECT_FALSE(GetPixelsFromImage(level.data(), 4, 4, kTexFormatDXT1, 0, 0, 4, 4, out.data()));
    EXPECT_EQ("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as "
              "Crunch).",
              LastMessage());
    EXPECT_FALSE(GetPixelsFromImage(level.data(), 8, 8, 33, 0, 0, 4, 4, out.data())) << "PVRTC: whole level only";

    std::vector<ColorRGBA32> out32(4);
    ASSERT_TRUE(GetPixels32FromImage(level.data(), 4, 4, kTexFormatAlpha8, 1, 1, 2, 2, out32.data()));
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 5), out32[3]);
    ASSERT_TRUE(GetPixelsFromImage(level.data(), 4, 4, kTexFormatAlpha8, 1, 1, 2, 2, out.data()));
    EXPECT_FLOAT_EQ(5.0f / 255.0f, out[0].a);
    EXPECT_EQ(1.0f, out[0].r);
}

TEST(TexelAccessTest, CompressedReadsMatchTheWholeImageDecode)
{
    // A 12 x 8 ETC2 RGBA8 level of arbitrary blocks: every rectangle read equals the same
    // texels of the whole decoded level.
    std::mt19937 rng(5);
    const int w = 12, h = 8;
    std::vector<uint8_t> level(size_t(ComputeMipmapSize(w, h, 47)));
    for (uint8_t& b : level)
        b = uint8_t(rng());
    std::vector<uint8_t> whole(size_t(w) * h * 4);
    ASSERT_TRUE(DecompressNativeTextureFormat(47, 4, w, h, level.data(), w, h, whole.data(), level.size()));
    const int rects[][4] = {{0, 0, 12, 8}, {5, 3, 2, 2}, {3, 1, 6, 7}, {11, 7, 1, 1}};
    for (const auto& r : rects)
    {
        std::vector<ColorRGBA32> out(size_t(r[2]) * r[3]);
        ASSERT_TRUE(GetPixels32FromImage(level.data(), w, h, 47, r[0], r[1], r[2], r[3], out.data()));
        for (int j = 0; j < r[3]; ++j)
            for (int i = 0; i < r[2]; ++i)
            {
                const uint8_t* e = &whole[(size_t(r[1] + j) * w + r[0] + i) * 4];
                ASSERT_EQ(ColorRGBA32(e[0], e[1], e[2], e[3]), out[size_t(j) * r[2] + i]);
            }
    }
    const uint8_t* e = &whole[(size_t(7) * w + 11) * 4];
    const ColorRGBAf single = GetPixelFromImage(level.data(), w, h, 47, 0, 0, -1, -1);
    EXPECT_FLOAT_EQ(e[1] / 255.0f, single.g);
    const ColorRGBAf bil = GetPixelBilinearFromImage(level.data(), w, h, 47, 0, 0, 5.0f / 12.0f, 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(whole[(size_t(3) * w + 5) * 4] / 255.0f, bil.r);

    // A 5 x 5 ETC level of 13 stored bytes: reads stay inside them.
    std::vector<uint8_t> etc(size_t(ComputeMipmapSize(5, 5, 34)), 0x42);
    std::vector<ColorRGBA32> all(25);
    EXPECT_TRUE(GetPixels32FromImage(etc.data(), 5, 5, 34, 0, 0, 5, 5, all.data()));
    // PVRTC reads the whole level only.
    std::vector<uint8_t> pvr(size_t(ComputeMipmapSize(8, 8, 33)), 0x21);
    std::vector<ColorRGBA32> pv(64);
    EXPECT_TRUE(GetPixels32FromImage(pvr.data(), 8, 8, 33, 0, 0, 8, 8, pv.data()));
    GfxLogCapture log;
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), GetPixelFromImage(pvr.data(), 8, 8, 10, 0, 0, 0, 0));
    EXPECT_EQ(kUnsupportedRead, LastMessage());
}

TEST(TexelAccessTest, SetPixelsChecksAndWrites)
{
    GfxLogCapture log;
    std::vector<uint8_t> level(4 * 4 * 4, 0);
    const std::vector<ColorRGBAf> colors(16, ColorRGBAf(1.0f, 0.5f, 0.0f, 0.25f));
    struct Case
    {
        int format, x, y, w, h;
        int64_t length;
        const char* message;
    };
    const Case cases[] = {
        {kTexFormatDXT5, 0, 0, 1, 1, 16, kUnsupportedWrite},
        {kTexFormatRGBA32, 0, 0, 0, 1, 16, "Width and height must be positive"},
        {kTexFormatRGBA32, 0, 0, 2, 2, 3, "Array size must be at least width*height"},
        {kTexFormatRGBA32, 3, 0, 2, 2, 16, "Texture rectangle is out of bounds"},
        {kTexFormatRGBA32, INT_MAX, 0, 1, 1, 16, "Texture rectangle is out of bounds"},
        {kTexFormatARGB4444, 0, 0, 1, 1, 16, kUnsupportedWrite},
    };
    for (const Case& c : cases)
    {
        GfxLogCapture::Clear();
        EXPECT_FALSE(SetPixelsToImage(level.data(), 4, 4, c.format, c.x, c.y, c.w, c.h, c.length, colors.data()));
        EXPECT_EQ(c.message, LastMessage());
    }
    EXPECT_EQ(std::vector<uint8_t>(64, 0), level);
    ASSERT_TRUE(SetPixelsToImage(level.data(), 4, 4, kTexFormatRGBA32, 1, 2, 2, 2, 4, colors.data()));
    EXPECT_EQ(255, level[(2 * 4 + 1) * 4]);
    EXPECT_EQ(128, level[(2 * 4 + 1) * 4 + 1]);
    EXPECT_EQ(64, level[(3 * 4 + 2) * 4 + 3]);
    EXPECT_EQ(0, level[(1 * 4 + 1) * 4]);
    std::vector<uint8_t> a8(4, 9);
    const ColorRGBAf neg[2] = {ColorRGBAf(1, 1, 1, -1), ColorRGBAf(0, 0, 0, 2)};
    ASSERT_TRUE(SetPixelsToImage(a8.data(), 2, 2, kTexFormatAlpha8, 0, 0, 2, 1, 2, neg));
    EXPECT_EQ(0, a8[0]);
    EXPECT_EQ(255, a8[1]);
    EXPECT_EQ(9, a8[2]);
    float rf[4] = {};
    ASSERT_TRUE(SetPixelsToImage(rf, 2, 2, kTexFormatRFloat, 1, 1, 1, 1, 1, colors.data()));
    EXPECT_EQ(1.0f, rf[3]);
    uint32_t e5 = 0;
    ASSERT_TRUE(SetPixelsToImage(&e5, 1, 1, kTexFormatRGB9e5Float, 0, 0, 1, 1, 1, colors.data()));
    ColorRGBAf back;
    ASSERT_TRUE(DecodePixelColor(&e5, kTexFormatRGB9e5Float, back));
    EXPECT_NEAR(0.5f, back.g, 1e-3);
}

TEST(BlockCopyTest, CopiesAreClippedToTheDestinationGrid)
{
    // Source 3 x 2 blocks of 8 bytes (12 x 8 texels), each byte its block number.
    std::vector<uint8_t> src(6 * 8);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i / 8 + 1);
    // Narrower and shorter destination (2 x 1 blocks): clipped, nothing written past it.
    std::vector<uint8_t> small(2 * 8, 0xEE);
    CopyCompressedBlocks(34, src.data(), 12, 8, small.data(), 8, 4, true);
    EXPECT_EQ(1, small[0]);
    EXPECT_EQ(2, small[8]);
    // Larger destination (4 x 3 blocks) with zero fill.
    std::vector<uint8_t> big(12 * 8, 0xEE);
    CopyCompressedBlocks(34, src.data(), 12, 8, big.data(), 16, 12, true);
    EXPECT_EQ(3, big[2 * 8]);
    EXPECT_EQ(0, big[3 * 8]) << "rest of the row zeroed";
    EXPECT_EQ(4, big[4 * 8]);
    EXPECT_EQ(0, big[8 * 8]) << "rows below zeroed";
    std::vector<uint8_t> keep(12 * 8, 0xEE);
    CopyCompressedBlocks(34, src.data(), 12, 8, keep.data(), 16, 12, false);
    EXPECT_EQ(0xEE, keep[3 * 8]);
    // ASTC 6 x 6: 16-byte blocks, edge 6.
    std::vector<uint8_t> astc(2 * 2 * 16, 7), astcDst(1 * 16, 0);
    CopyCompressedBlocks(50, astc.data(), 12, 12, astcDst.data(), 6, 6, true);
    EXPECT_EQ(7, astcDst[15]);

    // DXT1 to DXT5: opaque alpha block then the colour block; clipped to the destination.
    std::vector<uint8_t> dxt1(8), dxt5(16, 0);
    for (int i = 0; i < 8; ++i)
        dxt1[size_t(i)] = uint8_t(i + 1);
    ConvertDXT1BlocksToDXT5(dxt1.data(), 4, 4, dxt5.data(), 4);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(0xFF, dxt5[size_t(i)]);
        EXPECT_EQ(i + 1, dxt5[size_t(8 + i)]);
    }
    std::vector<uint8_t> narrow(2 * 16, 0);
    ConvertDXT1BlocksToDXT5(src.data(), 12, 8, narrow.data(), 4);
    EXPECT_EQ(1, narrow[8]);
    EXPECT_EQ(4, narrow[16 + 8]);
}

TEST(PadImageEdgesTest, RepeatsLastColumnAndRow)
{
    Image img(4, 3, kTexFormatRGBA32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            memset(img.GetRowPtr(y) + x * 4, y * 4 + x, 4);
    std::vector<uint8_t> before(img.GetImageData(), img.GetImageData() + 48);
    PadImageEdges(img, 4, 3);
    EXPECT_EQ(before, std::vector<uint8_t>(img.GetImageData(), img.GetImageData() + 48));
    PadImageEdges(img, 0, 3);
    PadImageEdges(img, 5, 3);
    PadImageEdges(img, 2, 4);
    EXPECT_EQ(before, std::vector<uint8_t>(img.GetImageData(), img.GetImageData() + 48));
    ExtendEdges(img, 2, 2);
    EXPECT_EQ(1, img.GetRowPtr(0)[3 * 4]);
    EXPECT_EQ(5, img.GetRowPtr(1)[2 * 4]);
    EXPECT_EQ(5, img.GetRowPtr(2)[3 * 4]);
    EXPECT_EQ(4, img.GetRowPtr(2)[0]);
}

TEST(ResamplerTest, KernelsMatchTheirDefinitions)
{
    EXPECT_DOUBLE_EQ(4.0 / 6.0, ResampleKernelBSpline(0.0));
    EXPECT_DOUBLE_EQ(1.0 / 6.0, ResampleKernelBSpline(1.0));
    EXPECT_NEAR(0.0, ResampleKernelBSpline(1.999999), 1e-9);
    EXPECT_EQ(0.0, ResampleKernelBSpline(2.0));
    EXPECT_DOUBLE_EQ(16.0 / 18.0, ResampleKernelMitchell(0.0));
    EXPECT_NEAR(0.0, ResampleKernelMitchell(1.999999), 1e-6);
    EXPECT_NEAR(1.0 / 18.0, ResampleKernelMitchell(1.0), 1e-12);
    EXPECT_DOUBLE_EQ(26.0 / 35.0, ResampleKernelLiftedMitchell(0.0));
    EXPECT_NEAR(2.0 / 35.0, ResampleKernelLiftedMitchell(1.9999999), 1e-6);
    EXPECT_EQ(0.0, ResampleKernelLiftedMitchell(2.0));
    EXPECT_EQ(ResampleKernelMitchell(-0.7), ResampleKernelMitchell(0.7));
}

TEST(ResamplerTest, ConstantImagesStayConstantAndEdgesClamp)
{
    for (int format : {kTexFormatRGBA32, kTexFormatRGB24, kTexFormatAlpha8, kTexFormatARGB32, kTexFormatRGBAFloat})
        for (const auto& size : {std::pair<int, int>{3, 5}, std::pair<int, int>{20, 9}})
        {
            SCOPED_TRACE(::testing::Message() << format << " " << size.first << "x" << size.second);
            Image src(9, 7, format);
            const ColorRGBAf fill(200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 150 / 255.0f);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x)
                    EncodeColorPixel(src.GetRowPtr(y) + x * GetBytesFromTextureFormat(format), fill, format);
            Image dst(size.first, size.second, format);
            ResampleImageHighQuality(src, dst, false);
            ColorRGBAf a, b;
            DecodePixelColor(src.GetImageData(), format, a);
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x)
                {
                    DecodePixelColor(dst.GetRowPtr(y) + x * GetBytesFromTextureFormat(format), format, b);
                    ASSERT_NEAR(a.r, b.r, 1.0 / 255);
                    ASSERT_NEAR(a.a, b.a, 1.0 / 255);
                }
        }
    // A step edge keeps its two levels at the far ends (clamped edges) and is smoothed between.
    Image step(16, 1, kTexFormatAlpha8);
    for (int x = 0; x < 16; ++x)
        step.GetImageData()[x] = x < 8 ? 0 : 255;
    Image half(8, 1, kTexFormatAlpha8);
    ResampleImageHighQuality(step, half, false);
    EXPECT_LE(half.GetImageData()[0], 1);
    EXPECT_GE(half.GetImageData()[7], 254);
    EXPECT_GT(half.GetImageData()[4], 128);
    EXPECT_LT(half.GetImageData()[3], 128);
    // Differing or unsupported formats write nothing.
    Image r8(4, 4, kTexFormatR8), r8d(2, 2, kTexFormatR8);
    memset(r8d.GetImageData(), 0xEE, 4);
    ResampleImageHighQuality(r8, r8d, false);
    EXPECT_EQ(0xEE, r8d.GetImageData()[0]);
}

TEST(ResamplerTest, SRGBFlagFiltersInLinearLightAndBlitMode3UsesTheResampler)
{
    // Black and white columns averaged: linear light gives a brighter sRGB mid-grey.
    Image src(2, 1, kTexFormatRGBA32);
    const uint8_t px[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    memcpy(src.GetImageData(), px, 8);
    Image lin(1, 1, kTexFormatRGBA32), srgb(1, 1, kTexFormatRGBA32);
    ResampleImageHighQuality(src, lin, false);
    ResampleImageHighQuality(src, srgb, true);
    EXPECT_NEAR(128, lin.GetImageData()[0], 2);
    EXPECT_NEAR(188, srgb.GetImageData()[0], 2);
    EXPECT_EQ(255, srgb.GetImageData()[3]) << "alpha is not converted";

    const HighQualityResampleFunc previous = GetHighQualityResampler();
    InstallHighQualityResampler();
    EXPECT_EQ(&ResampleImageHighQuality, GetHighQualityResampler());
    Image big(8, 8, kTexFormatRGB565);
    big.ClearImage(ColorRGBA32(255, 0, 0, 255));
    Image small(2, 2, kTexFormatRGB565);
    memset(small.GetImageData(), 0, 8);
    small.BlitImage(big, 0, 0, false, 3, false);
    uint16_t v;
    memcpy(&v, small.GetImageData(), 2);
    EXPECT_EQ(0xF800, v);
    SetHighQualityResampler(previous);
}
} // namespace texel_access_tests
