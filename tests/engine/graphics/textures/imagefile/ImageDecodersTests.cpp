#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"

namespace imagedecoders_tests
{
using imagefile_tests::MakeJpeg;
using imagefile_tests::MakePng;
using imagefile_tests::PngRecipe;

// Decodes into a 4-byte-per-pixel buffer filled with 0xAB first; empty when the decode failed.
template <typename Decoder>
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& file, int32_t format, int32_t flip, int32_t bpp = 4,
                               int32_t* width = nullptr, int32_t* height = nullptr)
{
    Decoder decoder;
    decoder.OpenMemory(file.data(), file.size());
    if (width)
        *width = decoder.GetWidth();
    if (height)
        *height = decoder.GetHeight();
    if (decoder.IsFailed())
        return {};
    std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * bpp, 0xAB);
    decoder.Decode(pixels.data(), decoder.GetWidth() * bpp, flip, format);
    if (decoder.IsFailed())
        return {};
    return pixels;
}

PngRecipe RgbRecipe(int32_t w, int32_t h)
{
    PngRecipe s;
    s.width = w;
    s.height = h;
    s.colorType = 2;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            s.rows.push_back(uint8_t(x * 20 + 1));
            s.rows.push_back(uint8_t(y * 30 + 2));
            s.rows.push_back(uint8_t(x * 7 + y * 11));
        }
    return s;
}

TEST(ImageDecoders, PngOutputLayoutsPerFormat)
{
    const std::vector<uint8_t> file = MakePng(RgbRecipe(2, 1));
    struct Case
    {
        int32_t format;
        uint8_t expected[8];
    } cases[] = {
        {kTexFormatRGBA32, {1, 2, 0, 255, 21, 2, 7, 255}},
        {kTexFormatARGB32, {255, 1, 2, 0, 255, 21, 2, 7}},
        {kTexFormatBGRA32, {0, 2, 1, 255, 7, 2, 21, 255}},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> px = DecodeAll<PngDecoder>(file, c.format, 0);
        ASSERT_EQ(px.size(), 8u) << c.format;
        EXPECT_EQ(0, std::memcmp(px.data(), c.expected, 8)) << c.format;
    }
}

TEST(ImageDecoders, PngGreyPaletteSixteenBitAndLowDepth)
{
    PngRecipe grey;
    grey.colorType = 0;
    grey.rows = {77};
    std::vector<uint8_t> px = DecodeAll<PngDecoder>(MakePng(grey), kTexFormatARGB32, 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{255, 77, 77, 77}));

    PngRecipe palette;
    palette.width = 2;
    palette.colorType = 3;
    palette.palette = {10, 20, 30, 40, 50, 60};
    palette.paletteAlpha = {128, 255};
    palette.rows = {1, 0};
    px = DecodeAll<PngDecoder>(MakePng(palette), kTexFormatRGBA32, 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{40, 50, 60, 255, 10, 20, 30, 128}));

    PngRecipe deep;
    deep.colorType = 2;
    deep.bitDepth = 16;
    deep.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    px = DecodeAll<PngDecoder>(MakePng(deep), kTexFormatBGRA32, 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{0x9A, 0x56, 0x12, 255}));

    // 2-bit grey, four pixels in one byte: 0, 1, 2, 3 scale to 0, 85, 170, 255.
    PngRecipe low;
    low.width = 4;
    low.colorType = 0;
    low.bitDepth = 2;
    low.rows = {0x1B};
    px = DecodeAll<PngDecoder>(MakePng(low), kTexFormatRGBA32, 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}));
}

TEST(ImageDecoders, InterlacedPngMatchesItsTwin)
{
    PngRecipe plain = RgbRecipe(13, 11);
    PngRecipe laced = plain;
    laced.interlaced = true;
    const std::vector<uint8_t> a = DecodeAll<PngDecoder>(MakePng(plain), kTexFormatRGBA32, 1);
    const std::vector<uint8_t> b = DecodeAll<PngDecoder>(MakePng(laced), kTexFormatRGBA32, 1);
    ASSERT_EQ(a.size(), size_t(13 * 11 * 4));
    EXPECT_EQ(a, b);
}

TEST(ImageDecoders, FlipPutsTheFirstRowLastForBothDecoders)
{
    const PngRecipe recipe = RgbRecipe(3, 4);
    const std::vector<uint8_t> png = MakePng(recipe);
    const std::vector<uint8_t> down = DecodeAll<PngDecoder>(png, kTexFormatRGBA32, 0);
    const std::vector<uint8_t> up = DecodeAll<PngDecoder>(png, kTexFormatRGBA32, 1);
    ASSERT_EQ(down.size(), size_t(3 * 4 * 4));
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(&down[size_t(y) * 12], &up[size_t(3 - y) * 12], 12)) << y;
    EXPECT_EQ(down[0], 1);
    EXPECT_EQ(down[1], 2);

    // A JPEG whose top half is white and bottom half black, 16 x 16.
    std::vector<uint8_t> rgb(16 * 16 * 3, 0);
    std::fill(rgb.begin(), rgb.begin() + 16 * 8 * 3, 255);
    const std::vector<uint8_t> jpeg = MakeJpeg(16, 16, rgb, 95);
    const std::vector<uint8_t> jDown = DecodeAll<JpegDecoder>(jpeg, kTexFormatRGB24, 0, 3);
    const std::vector<uint8_t> jUp = DecodeAll<JpegDecoder>(jpeg, kTexFormatRGB24, 1, 3);
    ASSERT_EQ(jDown.size(), size_t(16 * 16 * 3));
    ASSERT_EQ(jUp.size(), jDown.size());
    EXPECT_GT(jDown[0], 240);
    EXPECT_LT(jDown[15 * 48], 15);
    EXPECT_LT(jUp[0], 15);
    EXPECT_GT(jUp[15 * 48], 240);
}

TEST(ImageDecoders, JpegLayoutsAlphaAndRefusedFormat)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 8 * 8; ++i)
    {
        rgb.push_back(200);
        rgb.push_back(40);
        rgb.push_back(90);
    }
    const std::vector<uint8_t> jpeg = MakeJpeg(8, 8, rgb, 100);
    struct Case
    {
        int32_t format;
        int32_t bpp;
        int r, g, b, a; // byte positions, -1 absent
    } cases[] = {
        {kTexFormatRGB24, 3, 0, 1, 2, -1}, {kTexFormatBGR24, 3, 2, 1, 0, -1}, {kTexFormatRGBA32, 4, 0, 1, 2, 3},
        {kTexFormatARGB32, 4, 1, 2, 3, 0}, {kTexFormatBGRA32, 4, 2, 1, 0, 3},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> px = DecodeAll<JpegDecoder>(jpeg, c.format, 0, c.bpp);
        ASSERT_EQ(px.size(), size_t(64 * c.bpp)) << c.format;
        EXPECT_NEAR(px[size_t(c.r)], 200, 4) << c.format;
        EXPECT_NEAR(px[size_t(c.g)], 40, 4) << c.format;
        EXPECT_NEAR(px[size_t(c.b)], 90, 4) << c.format;
        if (c.a >= 0)
        {
            EXPECT_EQ(px[size_t(c.a)], 255) << c.format;
        }
    }
    EXPECT_TRUE(DecodeAll<JpegDecoder>(jpeg, kTexFormatRGB565, 0).empty());
    EXPECT_TRUE(DecodeAll<PngDecoder>(MakePng(RgbRecipe(2, 2)), kTexFormatRGB24, 0, 3).empty());

    // Grey JPEGs come out as colour.
    const std::vector<uint8_t> greyJpeg = MakeJpeg(8, 8, std::vector<uint8_t>(64, 120), 100, true);
    const std::vector<uint8_t> px = DecodeAll<JpegDecoder>(greyJpeg, kTexFormatRGBA32, 0);
    ASSERT_EQ(px.size(), 256u);
    EXPECT_NEAR(px[0], 120, 2);
    EXPECT_NEAR(px[2], 120, 2);
    EXPECT_EQ(px[3], 255);
}

// A progressive JPEG keeps every coefficient of the picture while it decodes (two bytes a sample,
// six a pixel at full colour resolution): a file of a few hundred KB within the pixel bound held
// that much beside its pixels. The library's own memory is bounded by what the pixels leave of the
// bound; a baseline picture of the same size needs a few rows and decodes.
TEST(ImageDecoders, AProgressiveJpegsCoefficientsStayWithinWhatItsPixelsLeaveOfTheBound)
{
    using imagefile_tests::MakeFlatJpeg;
    struct Row
    {
        const char* what;
        int32_t width, height;
        bool progressive;
        int32_t format, bpp;
        bool decodes;
    };
    const Row rows[] = {
        {"8192 x 4096 progressive: 192 MiB of coefficients beside 96 MiB of pixels", 8192, 4096, true,
         kTexFormatRGB24, 3, false},
        {"the same as RGBA: 128 MiB of pixels", 8192, 4096, true, kTexFormatRGBA32, 4, false},
        {"8192 x 4096 baseline", 8192, 4096, false, kTexFormatRGB24, 3, true},
        {"2048 x 2048 progressive: 24 MiB of coefficients", 2048, 2048, true, kTexFormatRGBA32, 4, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> file = MakeFlatJpeg(row.width, row.height, row.progressive);
        ASSERT_LT(file.size(), size_t(4) << 20);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> px = DecodeAll<JpegDecoder>(file, row.format, 0, row.bpp, &w, &h);
        EXPECT_EQ(w, row.width);
        EXPECT_EQ(h, row.height);
        ASSERT_EQ(px.empty(), !row.decodes);
        if (row.decodes)
        {
            EXPECT_NEAR(px[0], 128, 2);
            EXPECT_NEAR(px[px.size() - 2], 128, 2);
        }
    }
}

TEST(ImageDecoders, TruncatedAndDamagedData)
{
    std::vector<uint8_t> png = MakePng(RgbRecipe(20, 20));
    // Cut inside the image data: the header reads, the decode fails and writes nothing.
    std::vector<uint8_t> cut(png.begin(), png.begin() + std::ptrdiff_t(png.size() - 30));
    {
        PngDecoder decoder;
        decoder.OpenMemory(cut.data(), cut.size());
        ASSERT_FALSE(decoder.IsFailed());
        std::vector<uint8_t> pixels(20 * 20 * 4, 0xAB);
        decoder.Decode(pixels.data(), 80, 0, kTexFormatRGBA32);
        EXPECT_TRUE(decoder.IsFailed());
        EXPECT_EQ(decoder.GetWidth(), 0);
        EXPECT_EQ(decoder.GetHeight(), 0);
        std::vector<uint8_t> again(16, 0xCD);
        decoder.Decode(again.data(), 4, 0, kTexFormatRGBA32);
        EXPECT_EQ(again, std::vector<uint8_t>(16, 0xCD));
    }
    // Cut inside the header.
    {
        PngDecoder decoder;
        decoder.OpenMemory(png.data(), 20);
        EXPECT_TRUE(decoder.IsFailed());
        EXPECT_EQ(decoder.GetWidth(), 0);
    }
    // A wrong CRC on the image data chunk is ignored.
    {
        std::vector<uint8_t> damaged = png;
        const size_t idat = size_t(std::search(damaged.begin(), damaged.end(), "IDAT", "IDAT" + 4) - damaged.begin());
        const uint32_t length = uint32_t(damaged[idat - 4]) << 24 | uint32_t(damaged[idat - 3]) << 16 |
                                uint32_t(damaged[idat - 2]) << 8 | damaged[idat - 1];
        damaged[idat + 4 + length] ^= 0xFF;
        EXPECT_EQ(DecodeAll<PngDecoder>(damaged, kTexFormatRGBA32, 0), DecodeAll<PngDecoder>(png, kTexFormatRGBA32, 0));
    }
    // A truncated JPEG completes with what it has.
    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 37 % 251);
    std::vector<uint8_t> full = MakeJpeg(32, 32, rgb, 90);
    std::vector<uint8_t> jpeg(full.begin(), full.begin() + std::ptrdiff_t(full.size() * 3 / 4));
    int32_t w = 0, h = 0;
    EXPECT_EQ(DecodeAll<JpegDecoder>(jpeg, kTexFormatRGB24, 0, 3, &w, &h).size(), size_t(32 * 32 * 3));
    EXPECT_EQ(w, 32);
    // Not a JPEG at all.
    const std::vector<uint8_t> text = {0xFF, 'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    JpegDecoder decoder;
    decoder.OpenMemory(text.data(), text.size());
    EXPECT_TRUE(decoder.IsFailed());
    EXPECT_EQ(decoder.GetHeight(), 0);
    PngDecoder none;
    none.OpenMemory(nullptr, 10);
    EXPECT_TRUE(none.IsFailed());
}

TEST(ImageDecoders, EncodePngWritesTheLastMemoryRowFirst)
{
    // 2 x 2 RGBA in memory: row 0 red, green; row 1 blue, white (alpha 7, 8, 9, 10).
    const uint8_t pixels[16] = {255, 0, 0, 7, 0, 255, 0, 8, 0, 0, 255, 9, 255, 255, 255, 10};
    dynamic_array<uint8_t> out(kMemTempAlloc);
    ASSERT_EQ(EncodePNG(pixels, 2, 2, 8, 4, &out, AppendToByteArray), 1);
    const std::vector<uint8_t> file(out.begin(), out.end());
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file[24], 8); // bit depth
    EXPECT_EQ(file[25], 6); // RGBA
    const std::vector<uint8_t> px = DecodeAll<PngDecoder>(file, kTexFormatRGBA32, 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 255, 9, 255, 255, 255, 10, 255, 0, 0, 7, 0, 255, 0, 8}));

    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    dynamic_array<uint8_t> out3(kMemTempAlloc);
    ASSERT_EQ(EncodePNG(rgb, 2, 1, 6, 3, &out3, AppendToByteArray), 1);
    const std::vector<uint8_t> file3(out3.begin(), out3.end());
    EXPECT_EQ(file3[25], 2);
    EXPECT_EQ(DecodeAll<PngDecoder>(file3, kTexFormatRGBA32, 0), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    // Rows shorter than the width are refused before the library sees them.
    dynamic_array<uint8_t> refused(kMemTempAlloc);
    EXPECT_EQ(EncodePNG(rgb, 2, 1, 4, 3, &refused, AppendToByteArray), 0);
}

TEST(ImageDecoders, AppendToByteArrayGrowsByHalf)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    out.reserve(100);
    std::vector<uint8_t> piece(90, 1);
    AppendToByteArray(&out, piece.data(), piece.size());
    AppendToByteArray(&out, piece.data(), 20);
    EXPECT_EQ(out.size(), 110u);
    EXPECT_EQ(out.capacity(), 150u);
    AppendToByteArray(&out, piece.data(), 90);
    EXPECT_EQ(out.capacity(), 225u);
}
} // namespace imagedecoders_tests
