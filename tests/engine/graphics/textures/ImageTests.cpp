#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace image_tests
{
using graphics_tests::GfxLogCapture;

void FillRandom(const ImageReference& img, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int bytes = img.GetWidth() * GetBytesFromTextureFormat(img.GetFormat());
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int i = 0; i < bytes; ++i)
            img.GetRowPtr(y)[i] = uint8_t(rng());
}

std::vector<uint8_t> Pixels(const ImageReference& img)
{
    std::vector<uint8_t> out;
    const int bytes = img.GetWidth() * GetBytesFromTextureFormat(img.GetFormat());
    for (int y = 0; y < img.GetHeight(); ++y)
        out.insert(out.end(), img.GetRowPtr(y), img.GetRowPtr(y) + bytes);
    return out;
}

TEST(ImageViews, ConstructionKeepsDataOnlyForCPUFormats)
{
    uint8_t buffer[64] = {};
    for (int f = -2; f < 1010; ++f)
    {
        const bool cpu = (f >= 1 && f <= 8) || (f >= 13 && f <= 23) || f == 62 || f == 63 || f == 1000 || f == 1002;
        EXPECT_EQ(IsCPUPixelFormat(f), cpu) << f;
        const ImageReference v(2, 2, 8, f, buffer);
        EXPECT_EQ(v.GetImageData() != nullptr, cpu) << f;
        EXPECT_EQ(v.IsValidImage(), cpu) << f;
        EXPECT_EQ(v.GetFormat(), f);
    }
    EXPECT_EQ(ImageReference(0, 2, 8, 4, buffer).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(2, -1, 8, 4, buffer).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(2, 2, 8, 4, nullptr).GetImageData(), nullptr);
}

TEST(ImageViews, OwnedImagesAllocateWithAZeroedTail)
{
    Image img(3, 5, kTexFormatRGB24);
    ASSERT_NE(img.GetImageData(), nullptr);
    EXPECT_EQ(img.GetRowBytes(), 9);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.GetImageData()) % 16, 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(img.GetImageData()[45 + i], 0) << i;

    // No buffer for compressed formats, non-positive sizes or sizes whose rows overflow.
    const int cases[][3] = {{4, 4, kTexFormatDXT1}, {0, 4, 4},  {4, 0, 4}, {-4, 4, 4},
                            {4, 4, 0},              {4, 4, -1}, {INT_MAX, 1, kTexFormatRGBAFloat},
                            {INT_MAX / 4 + 1, 1, kTexFormatRGBA32}};
    for (const auto& c : cases)
    {
        Image none(c[0], c[1], c[2]);
        EXPECT_EQ(none.GetImageData(), nullptr) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_EQ(none.GetWidth(), c[0]);
        EXPECT_EQ(none.GetFormat(), c[2]);
        none.ClearImage(ColorRGBA32(1, 2, 3, 4));
        none.FlipImageY();
        none.SetPixel(0, 0, false, false, ColorRGBAf(1, 1, 1, 1));
    }
}

TEST(ImageViews, ReformatKeepsOrReplacesTheBuffer)
{
    Image img(4, 4, kTexFormatRGBA32);
    uint8_t* first = img.GetImageData();
    img.ReformatImage(8, 2, kTexFormatRGBA32, false);
    EXPECT_EQ(img.GetImageData(), first);
    EXPECT_EQ(img.GetRowBytes(), 32);
    img.ReformatImage(2, 2, kTexFormatRGBA32, false);
    EXPECT_EQ(img.GetImageData(), first);
    img.ReformatImage(2, 2, kTexFormatRGBA32, true);
    EXPECT_EQ(img.GetImageData(), first);
    img.ReformatImage(1, 2, kTexFormatRGBA32, true);
    EXPECT_NE(img.GetImageData(), nullptr);
    img.ReformatImage(8, 8, kTexFormatRGBA32, false);
    ASSERT_NE(img.GetImageData(), nullptr);
    EXPECT_EQ(img.GetWidth(), 8);
    EXPECT_EQ(img.GetHeight(), 8);
    img.ClearImage(ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(img.GetImageData()[8 * 8 * 4 - 1], 4);
    img.ReformatImage(8, 8, kTexFormatDXT5, false);
    EXPECT_EQ(img.GetImageData(), nullptr);
    EXPECT_EQ(img.GetRowBytes(), 0);
}

TEST(ImageViews, CopyFromAndResample)
{
    Image src(4, 4, kTexFormatRGBA32);
    FillRandom(src, 1);
    Image copy;
    copy.CopyFrom(src);
    EXPECT_EQ(copy.GetWidth(), 4);
    EXPECT_EQ(copy.GetFormat(), kTexFormatRGBA32);
    EXPECT_EQ(Pixels(copy), Pixels(src));
    copy.CopyFrom(copy);
    EXPECT_EQ(Pixels(copy), Pixels(src));

    Image expected(2, 2, kTexFormatARGB32);
    expected.BlitImage(src, 2);
    copy.Resample(2, 2, kTexFormatARGB32, 2);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetFormat(), kTexFormatARGB32);
    EXPECT_EQ(Pixels(copy), Pixels(expected));
    uint8_t* data = copy.GetImageData();
    copy.Resample(2, 2, kTexFormatARGB32, 2);
    EXPECT_EQ(copy.GetImageData(), data);
}

TEST(ImageViews, ClipImage)
{
    std::vector<uint8_t> buffer(8 * 8 * 4);
    const ImageReference img(8, 8, 32, kTexFormatRGBA32, buffer.data());
    struct Case
    {
        int x, y, w, h;
        int ex, ey, ew, eh;
    };
    const Case cases[] = {
        {-5, 0, 10, 10, 0, 0, 8, 8}, {2, 3, 4, 2, 2, 3, 4, 2},  {6, 6, 10, 10, 6, 6, 2, 2},
        {9, 0, 4, 4, 8, 0, 0, 4},    {0, 0, -3, 4, 0, 0, 0, 4}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 8, 8, 0, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 8, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h);
        const ImageReference clip = img.ClipImage(c.x, c.y, c.w, c.h);
        EXPECT_EQ(clip.GetWidth(), c.ew);
        EXPECT_EQ(clip.GetHeight(), c.eh);
        EXPECT_EQ(clip.GetRowBytes(), 32);
        if (c.ew > 0 && c.eh > 0)
            EXPECT_EQ(clip.GetImageData(), buffer.data() + c.ex * 4 + c.ey * 32);
        else
            EXPECT_EQ(clip.GetImageData(), nullptr);
    }
    const ImageReference empty = ImageReference(0, 0, 0, kTexFormatRGB24, nullptr).ClipImage(0, 0, 4, 4);
    EXPECT_EQ(empty.GetFormat(), kTexFormatRGB24);
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetRowBytes(), 0);
}

// 16.16 positions as the blitter defines them, computed independently.
void Positions(int src, int dst, int mode, int64_t& start, int64_t& step)
{
    if (mode == 1)
    {
        step = (int64_t(src) * 65536) / dst;
        start = step / 2;
    }
    else if (dst < src)
    {
        step = (int64_t(src) * 65536) / dst;
        start = step / 2 - 32768;
    }
    else
    {
        start = 0;
        step = (int64_t(src) * 65536 - 65536) / (dst == 1 ? 1 : dst - 1);
    }
}

// Reference scaler over byte channels (8-bit weights) or point sampling.
std::vector<uint8_t> ReferenceScale(const std::vector<uint8_t>& src, int sw, int sh, int bpp, int dw, int dh, int mode)
{
    std::vector<uint8_t> out(size_t(dw * dh * bpp));
    int64_t hs, hstep, vs, vstep;
    Positions(sw, dw, mode, hs, hstep);
    Positions(sh, dh, mode, vs, vstep);
    for (int y = 0; y < dh; ++y)
    {
        const int64_t vp = vs + y * vstep;
        const int r = int(vp >> 16), r2 = std::min(r + 1, sh - 1);
        const uint32_t a = uint32_t(vp & 0xFFFF) >> 8;
        for (int x = 0; x < dw; ++x)
        {
            const int64_t hp = hs + x * hstep;
            const int c0 = int(hp >> 16), c1 = std::min(c0 + 1, sw - 1);
            const uint32_t f = uint32_t(hp & 0xFFFF) >> 8;
            for (int k = 0; k < bpp; ++k)
            {
                uint8_t v;
                if (mode == 1)
                    v = src[size_t((r * sw + c0) * bpp + k)];
                else
                {
                    auto at = [&](int row, int col) { return uint32_t(src[size_t((row * sw + col) * bpp + k)]); };
                    const uint32_t hu = (at(r, c0) * (256 - f) + at(r, c1) * f) >> 8;
                    const uint32_t hl = (at(r2, c0) * (256 - f) + at(r2, c1) * f) >> 8;
                    v = uint8_t((hu * (256 - a) + hl * a) >> 8);
                }
                out[size_t((y * dw + x) * bpp + k)] = v;
            }
        }
    }
    return out;
}

TEST(ImageBlit, ScaledBlitsFollowTheFixedPointPositions)
{
    const int sizes[][4] = {{4, 4, 2, 2}, {2, 2, 4, 4}, {7, 5, 3, 9}, {1, 1, 5, 3}, {13, 1, 4, 1},
                            {5, 6, 5, 2}, {3, 3, 1, 1}, {64, 33, 17, 50}, {2, 7, 1, 7}};
    for (const auto& s : sizes)
        for (int mode : {1, 2})
            for (int format : {kTexFormatRGBA32, kTexFormatRGB24, kTexFormatAlpha8})
            {
                SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3] << " mode "
                                                  << mode << " format " << format);
                Image src(s[0], s[1], format);
                FillRandom(src, uint32_t(s[0] * 100 + s[3]));
                Image dst(s[2], s[3], format);
                dst.BlitImage(src, mode);
                const int bpp = GetBytesFromTextureFormat(format);
                EXPECT_EQ(Pixels(dst), ReferenceScale(Pixels(src), s[0], s[1], bpp, s[2], s[3], mode));
            }
}

TEST(ImageBlit, ScalingWithAFormatChange)
{
    // RGB24 into ARGB32, bilinear: the work happens in ARGB32 on converted source rows.
    Image src(9, 7, kTexFormatRGB24);
    FillRandom(src, 5);
    Image srcARGB(9, 7, kTexFormatARGB32);
    srcARGB.BlitImage(src, 0);
    for (int mode : {1, 2})
    {
        Image dst(4, 11, kTexFormatARGB32);
        dst.BlitImage(src, mode);
        EXPECT_EQ(Pixels(dst), ReferenceScale(Pixels(srcARGB), 9, 7, 4, 4, 11, mode)) << mode;
    }
    // ARGB32 into RGB24 shrinking: scaled in ARGB32 and then converted.
    Image big(9, 7, kTexFormatARGB32);
    FillRandom(big, 6);
    Image small(4, 3, kTexFormatRGB24);
    small.BlitImage(big, 2);
    const std::vector<uint8_t> scaled = ReferenceScale(Pixels(big), 9, 7, 4, 4, 3, 2);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < scaled.size(); i += 4)
        expected.insert(expected.end(), {scaled[i + 1], scaled[i + 2], scaled[i + 3]});
    EXPECT_EQ(Pixels(small), expected);
}

TEST(ImageBlit, PartEdgeCases)
{
    Image src(4, 4, kTexFormatRGBA32);
    FillRandom(src, 9);
    const std::vector<uint8_t> s = Pixels(src);
    auto px = [&](int x, int y, int c) { return uint32_t(s[size_t((y * 4 + x) * 4 + c)]); };

    Image clip(2, 2, kTexFormatRGBA32);
    clip.BlitImage(src, 0);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(0, std::memcmp(clip.GetRowPtr(y), src.GetRowPtr(y), 8));

    // 4 to 2 bilinear: start 0x8000, step 0x20000, the truncated average of 2 x 2 blocks.
    Image half(2, 2, kTexFormatRGBA32);
    half.BlitImage(src, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t top = (px(2 * x, 2 * y, c) * 128 + px(2 * x + 1, 2 * y, c) * 128) >> 8;
                const uint32_t bottom = (px(2 * x, 2 * y + 1, c) * 128 + px(2 * x + 1, 2 * y + 1, c) * 128) >> 8;
                EXPECT_EQ(half.GetRowPtr(y)[x * 4 + c], (top * 128 + bottom * 128) >> 8);
            }

    // 2 to 4: start 0 and step 0x5555. The first pixel is the source's first; the last lies at
    // 3 x 0x5555 = 0xFFFF, one weight step short of the second source pixel.
    Image two(2, 1, kTexFormatRGBA32);
    FillRandom(two, 3);
    Image four(4, 1, kTexFormatRGBA32);
    four.BlitImage(two, 2);
    EXPECT_EQ(0, std::memcmp(four.GetImageData(), two.GetImageData(), 4));
    for (int c = 0; c < 4; ++c)
    {
        const uint32_t p0 = two.GetImageData()[c], p1 = two.GetImageData()[4 + c];
        EXPECT_EQ(four.GetImageData()[12 + c], (p0 * 1 + p1 * 255) >> 8) << c;
        EXPECT_EQ(four.GetImageData()[4 + c], (p0 * (256 - 0x55) + p1 * 0x55) >> 8) << c;
    }

    // Offset (-1, -1): the top-left 3 x 3 pixels from source pixels (1..3, 1..3).
    Image placed(4, 4, kTexFormatRGBA32);
    placed.ClearImage(ColorRGBA32(0, 0, 0, 0));
    placed.BlitImage(-1, -1, src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(placed.GetRowPtr(y)[x * 4 + c], (x < 3 && y < 3) ? px(x + 1, y + 1, c) : 0u);

    // Flip in mode 0: row 0 receives the source's last row; with an offset, rows placed upside down.
    Image flipped(4, 4, kTexFormatRGBA32);
    flipped.BlitImage(src, 0, 0, false, 0, true);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(flipped.GetRowPtr(y), src.GetRowPtr(3 - y), 16));
    Image shifted(4, 4, kTexFormatRGBA32);
    shifted.ClearImage(ColorRGBA32(0, 0, 0, 0));
    shifted.BlitImage(src, 2, 1, false, 0, true);
    for (int y = 1; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(shifted.GetRowPtr(y) + 8, src.GetRowPtr(3 - (y - 1)), 8)) << y;

    // Offsets far outside, and modes above 3, write nothing.
    const std::vector<uint8_t> before = Pixels(placed);
    for (const auto& o : {std::pair<int, int>{INT_MAX, 0}, {INT_MIN, INT_MIN}, {4, 0}, {0, -4}})
        placed.BlitImage(o.first, o.second, src);
    placed.BlitImage(src, 0, 0, false, 4, false);
    placed.BlitImage(src, 0, 0, false, -1, false);
    EXPECT_EQ(Pixels(placed), before);
}

TEST(ImageBlit, RefusedRoutesWriteNothing)
{
    GfxLogCapture log;
    auto remapText = [](int a, int b) {
        return "Remapping between formats " + std::to_string(a) + " -> " + std::to_string(b) + " is not supported";
    };
    struct Case
    {
        int sf, sw, sh, df, dw, dh, mode;
        std::string message; // empty: converted without an error
    };
    const std::string bilinear = "Bilinear floating-point blitter is not supported for different pixel formats";
    const Case cases[] = {
        {kTexFormatRGB24, 4, 4, kTexFormatR8, 4, 4, 0, remapText(3, 63)},
        {kTexFormatRHalf, 4, 4, kTexFormatRGBAHalf, 2, 2, 2, bilinear},
        {kTexFormatRHalf, 4, 4, kTexFormatRGBAHalf, 2, 2, 1, bilinear},
        {kTexFormatRHalf, 4, 4, kTexFormatRGBAHalf, 4, 4, 2, ""},
        {kTexFormatR8, 4, 4, kTexFormatR8, 2, 2, 1, ""},
        {kTexFormatRG16, 4, 4, kTexFormatRG16, 8, 3, 1, ""},
        {kTexFormatR8, 4, 4, kTexFormatRGB24, 2, 2, 1, remapText(63, 3)},
        {kTexFormatRGBA32, 4, 4, kTexFormatRG16, 8, 8, 1, remapText(4, 62)},
        {kTexFormatR8, 4, 4, kTexFormatR8, 2, 2, 2, remapText(63, 63)},
        {kTexFormatYUY2, 4, 4, kTexFormatYUY2, 2, 2, 2, remapText(21, 21)},
        {kTexFormatR8, 4, 4, kTexFormatRFloat, 4, 4, 0, remapText(63, 18)},
        {kTexFormatR8, 4, 4, kTexFormatRFloat, 2, 2, 2, remapText(63, 18)},
        {kTexFormatRFloat, 4, 4, kTexFormatRG16, 2, 2, 1, remapText(18, 62)},
        {kTexFormatRGB9e5Float, 4, 4, kTexFormatRGBA32, 4, 4, 0, remapText(22, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.sf << " -> " << c.df << " mode " << c.mode);
        GfxLogCapture::Clear();
        Image src(c.sw, c.sh, c.sf);
        FillRandom(src, 77);
        Image dst(c.dw, c.dh, c.df);
        std::memset(dst.GetImageData(), 0xAB, size_t(dst.GetHeight() * dst.GetRowBytes()));
        dst.BlitImage(src, c.mode);
        if (c.message.empty())
        {
            EXPECT_TRUE(GfxLogCapture::Entries().empty());
            EXPECT_NE(Pixels(dst), std::vector<uint8_t>(size_t(dst.GetHeight() * dst.GetRowBytes()), 0xAB));
        }
        else
        {
            ASSERT_EQ(GfxLogCapture::Entries().size(), 1u);
            EXPECT_EQ(GfxLogCapture::Entries()[0].message, c.message);
            EXPECT_EQ(Pixels(dst), std::vector<uint8_t>(size_t(dst.GetHeight() * dst.GetRowBytes()), 0xAB));
        }
    }
}

TEST(ImageBlit, ScaledSidesOf32768AreRefused)
{
    GfxLogCapture log;
    Image wide(40000, 1, kTexFormatAlpha8);
    ASSERT_NE(wide.GetImageData(), nullptr);
    std::memset(wide.GetImageData(), 7, 40000);
    Image small(3, 2, kTexFormatAlpha8);
    std::memset(small.GetImageData(), 0xAB, 6);
    for (int mode : {1, 2})
    {
        GfxLogCapture::Clear();
        small.BlitImage(wide, mode);
        EXPECT_EQ(GfxLogCapture::Entries().size(), 1u) << mode;
        EXPECT_EQ(Pixels(small), std::vector<uint8_t>(6, 0xAB));
    }
    Image fwide(32768, 1, kTexFormatRFloat);
    Image fsmall(2, 1, kTexFormatRFloat);
    std::memset(fsmall.GetImageData(), 0xAB, 8);
    GfxLogCapture::Clear();
    fsmall.BlitImage(fwide, 2);
    EXPECT_EQ(GfxLogCapture::Entries().size(), 1u);
    EXPECT_EQ(Pixels(fsmall), std::vector<uint8_t>(8, 0xAB));
    // Unscaled copies of any size are fine, and 32767 still scales.
    GfxLogCapture::Clear();
    small.BlitImage(wide, 0);
    EXPECT_EQ(small.GetImageData()[0], 7);
    Image edge(32767, 1, kTexFormatAlpha8);
    std::memset(edge.GetImageData(), 9, 32767);
    small.BlitImage(edge, 2);
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
    EXPECT_EQ(Pixels(small), std::vector<uint8_t>(6, 9));
}

TEST(ImageBlit, FloatScaling)
{
    // RGBAFloat 4 x 1 to 2 x 1 bilinear: positions 0.5 and 2.5.
    const float row[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Image src(4, 1, kTexFormatRGBAFloat);
    std::memcpy(src.GetImageData(), row, sizeof(row));
    Image dst(2, 1, kTexFormatRGBAFloat);
    dst.BlitImage(src, 1);
    float out[8];
    std::memcpy(out, dst.GetImageData(), sizeof(out));
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(out[c], 0.5f * row[c] + 0.5f * row[4 + c]);
        EXPECT_EQ(out[4 + c], 0.5f * row[8 + c] + 0.5f * row[12 + c]);
    }
    // Integer to float scaled: converted at the source size, then scaled.
    Image bytes(4, 2, kTexFormatRGBA32);
    FillRandom(bytes, 12);
    Image floats(4, 2, kTexFormatRFloat);
    floats.BlitImage(bytes, 0);
    Image scaledRef(2, 1, kTexFormatRFloat);
    scaledRef.BlitImage(floats, 2);
    Image scaled(2, 1, kTexFormatRFloat);
    scaled.BlitImage(bytes, 2);
    EXPECT_EQ(Pixels(scaled), Pixels(scaledRef));
    // Float to integer scaled: scaled in the float format, then converted.
    Image back(2, 1, kTexFormatRGB24);
    back.BlitImage(floats, 1);
    Image backRef(2, 1, kTexFormatRGB24);
    backRef.BlitImage(scaledRef, 0);
    EXPECT_EQ(Pixels(back), Pixels(backRef));
    // Half formats go through float and back with the rounding.
    Image h(2, 2, kTexFormatRHalf);
    const uint16_t hv[4] = {0x3C00, 0x4000, 0x0000, 0x3800};
    std::memcpy(h.GetImageData(), hv, 8);
    Image h1(1, 1, kTexFormatRHalf);
    h1.BlitImage(h, 2);
    uint16_t got;
    std::memcpy(&got, h1.GetImageData(), 2);
    EXPECT_EQ(got, FloatToHalfRounded(0.5f * (0.5f * 1.0f + 0.5f * 2.0f) + 0.5f * (0.5f * 0.0f + 0.5f * 0.5f)));
}

TEST(ImageViews, FlipImageY)
{
    Image one(3, 1, kTexFormatRGB24);
    FillRandom(one, 1);
    const std::vector<uint8_t> before = Pixels(one);
    one.FlipImageY();
    EXPECT_EQ(Pixels(one), before);
    for (int format : {kTexFormatRGB24, kTexFormatRGBAHalf, kTexFormatRGBFloat, kTexFormatARGB4444, kTexFormatRGBA32})
    {
        Image three(5, 3, format);
        FillRandom(three, 2);
        const std::vector<uint8_t> b = Pixels(three);
        three.FlipImageY();
        const size_t row = size_t(three.GetRowBytes());
        const std::vector<uint8_t> a = Pixels(three);
        EXPECT_EQ(0, std::memcmp(&a[0], &b[2 * row], row)) << format;
        EXPECT_EQ(0, std::memcmp(&a[row], &b[row], row)) << format;
        EXPECT_EQ(0, std::memcmp(&a[2 * row], &b[0], row)) << format;
    }
}

TEST(ImageViews, ClearImage)
{
    GfxLogCapture log;
    Image rgb565(3, 2, kTexFormatRGB565);
    rgb565.ClearImage(ColorRGBA32(255, 128, 0, 0), 1);
    for (int i = 0; i < 6; ++i)
    {
        uint16_t v;
        std::memcpy(&v, rgb565.GetImageData() + 2 * i, 2);
        EXPECT_EQ(v, 0xFC00);
    }
    Image rgba(2, 2, kTexFormatRGBA32);
    rgba.ClearImage(ColorRGBA32(1, 2, 3, 4), 3);
    rgba.ClearImage(ColorRGBA32(9, 9, 9, 200), 2);
    EXPECT_EQ(Pixels(rgba), std::vector<uint8_t>({1, 2, 3, 200, 1, 2, 3, 200, 1, 2, 3, 200, 1, 2, 3, 200}));
    Image argb4444(1, 1, kTexFormatARGB4444);
    argb4444.ClearImage(ColorRGBA32(0x12, 0x34, 0x56, 0x78), 3);
    EXPECT_EQ(Pixels(argb4444), std::vector<uint8_t>({0x35, 0x71}));
    Image a8(2, 1, kTexFormatAlpha8);
    a8.ClearImage(ColorRGBA32(1, 2, 3, 99), 3);
    EXPECT_EQ(Pixels(a8), std::vector<uint8_t>({99, 99}));
    EXPECT_TRUE(log.Entries().empty());

    Image f(2, 2, kTexFormatRGBAHalf);
    std::memset(f.GetImageData(), 0x11, 32);
    f.ClearImage(ColorRGBA32(1, 2, 3, 4), 3);
    EXPECT_EQ(GfxLogCapture::Count("Clearing float images not supported in player"), 1);
    EXPECT_EQ(Pixels(f), std::vector<uint8_t>(32, 0x11));
}

// The coordinate the wrap formula gives, where it does not overflow.
int64_t FormulaWrap(int64_t c, int64_t size)
{
    if (c < 0)
        c = c + (1 - c / size) * size;
    return c % size;
}

TEST(ImageViews, SetPixelClampsAndWrapsWithoutOverflow)
{
    Image img(4, 3, kTexFormatAlpha8);
    const int coords[] = {-1, 0, 3, 4, 5, -4, -5, -13, 1000, -1000, INT_MAX, INT_MIN, INT_MIN + 1, INT_MAX - 1};
    for (int x : coords)
        for (bool clamp : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << x << (clamp ? " clamped" : " wrapped"));
            img.ClearImage(ColorRGBA32(0, 0, 0, 0));
            img.SetPixel(x, x, clamp, clamp, ColorRGBAf(0, 0, 0, 1));
            int64_t ex, ey;
            if (clamp)
            {
                ex = std::min<int64_t>(std::max<int64_t>(x, 0), 3);
                ey = std::min<int64_t>(std::max<int64_t>(x, 0), 2);
            }
            else
            {
                ex = FormulaWrap(x, 4);
                ey = FormulaWrap(x, 3);
            }
            const std::vector<uint8_t> p = Pixels(img);
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(p[size_t(i)], i == ey * 4 + ex ? 255 : 0) << i;
        }
    // The worked case: x = -1 on a width of 4 writes x = 3, clamped x = 0.
    Image row(4, 1, kTexFormatAlpha8);
    row.ClearImage(ColorRGBA32(0, 0, 0, 0));
    row.SetPixel(-1, 0, false, false, ColorRGBAf(0, 0, 0, 1));
    EXPECT_EQ(Pixels(row), std::vector<uint8_t>({0, 0, 0, 255}));
    row.ClearImage(ColorRGBA32(0, 0, 0, 0));
    row.SetPixel(-1, 0, true, false, ColorRGBAf(0, 0, 0, 1));
    EXPECT_EQ(Pixels(row), std::vector<uint8_t>({255, 0, 0, 0}));
}

namespace hq
{
std::vector<std::pair<int, int>> calls;
void FakeResample(const ImageReference& src, const ImageReference& dst, bool)
{
    calls.push_back({src.GetFormat(), dst.GetFormat()});
    // A point copy stands in for the filter.
    ImageReference target = dst;
    target.BlitImage(src, 1);
}
} // namespace hq

TEST(ImageBlit, HighQualityModeRoutesThroughTheWorkingFormat)
{
    Image src(4, 4, kTexFormatRGB565);
    FillRandom(src, 4);
    Image dst(2, 2, kTexFormatRGBA32);
    std::memset(dst.GetImageData(), 0xAB, 16);
    ASSERT_EQ(GetHighQualityResampler(), nullptr);
    // Without a resampler, different sizes write nothing (and flip nothing).
    dst.ClipImage(0, 0, 1, 1).ClearImage(ColorRGBA32(1, 2, 3, 4));
    std::vector<uint8_t> untouched = Pixels(dst);
    dst.BlitImage(src, 0, 0, false, 3, true);
    EXPECT_EQ(Pixels(dst), untouched);
    std::memset(dst.GetImageData(), 0xAB, 16);
    EXPECT_EQ(Pixels(dst), std::vector<uint8_t>(16, 0xAB));
    // Equal sizes convert.
    Image same(4, 4, kTexFormatRGBA32);
    same.BlitImage(src, 0, 0, false, 3, true);
    Image sameRef(4, 4, kTexFormatRGBA32);
    sameRef.BlitImage(src, 0, 0, false, 0, true);
    EXPECT_EQ(Pixels(same), Pixels(sameRef));

    SetHighQualityResampler(&hq::FakeResample);
    struct Case
    {
        int sf, df, working;
    };
    const Case cases[] = {
        {kTexFormatRGB565, kTexFormatRGBA32, kTexFormatRGBA32}, {kTexFormatRGBA32, kTexFormatRGB565, kTexFormatRGBA32},
        {kTexFormatRGB565, kTexFormatRGB565, kTexFormatRGB24},  {kTexFormatARGB4444, kTexFormatRGB565, kTexFormatARGB32},
        {kTexFormatRGBA4444, kTexFormatRGBA4444, kTexFormatRGBA32}, {kTexFormatRGBA32, kTexFormatRGB24, kTexFormatRGBA32},
        {kTexFormatRGB24, kTexFormatRGBAFloat, kTexFormatRGB24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.sf << " -> " << c.df);
        hq::calls.clear();
        Image s(4, 4, c.sf);
        FillRandom(s, 8);
        Image d(2, 2, c.df);
        d.BlitImage(s, 0, 0, false, 3, false);
        ASSERT_EQ(hq::calls.size(), 1u);
        EXPECT_EQ(hq::calls[0], std::make_pair(c.working, c.working));
    }
    // No working format: nothing.
    hq::calls.clear();
    Image r8(4, 4, kTexFormatR8), r8d(2, 2, kTexFormatR8);
    r8d.BlitImage(r8, 0, 0, false, 3, false);
    EXPECT_TRUE(hq::calls.empty());
    SetHighQualityResampler(nullptr);
}
} // namespace image_tests

namespace image_tests
{
// Views over buffers of exactly their rows (no spare bytes), so that a sanitizer run flags any
// read or write past them, over shrinking, enlarging and mixed sizes in every route.
TEST(ImageBlit, ScaledAndConvertedRoutesStayInsideExactBuffers)
{
    const int formats[] = {kTexFormatAlpha8,   kTexFormatRGB24,  kTexFormatRGBA32,    kTexFormatRGB565,
                           kTexFormatARGB4444, kTexFormatARGB1555, kTexFormatRGBAHalf, kTexFormatRGBFloat,
                           kTexFormatRHalf,    kTexFormatR8};
    const int sizes[][4] = {{5, 3, 2, 7}, {1, 1, 3, 2}, {6, 6, 1, 1}, {3, 9, 3, 4}};
    for (int sf : formats)
        for (int df : formats)
            for (const auto& s : sizes)
                for (int mode : {0, 1, 2})
                {
                    const int sb = GetBytesFromTextureFormat(sf), db = GetBytesFromTextureFormat(df);
                    // Exact buffers for the sanitizers, plus guard bytes behind the destination
                    // that a plain build checks.
                    const size_t dstBytes = size_t(s[2] * s[3] * db);
                    std::vector<uint8_t> src(size_t(s[0] * s[1] * sb)), dst(dstBytes + 16, 0xA5);
                    std::mt19937 rng(uint32_t(sf * 31 + df));
                    for (uint8_t& b : src)
                        b = uint8_t(rng() & 0x3B); // finite floats and halves
                    ImageReference d(s[2], s[3], s[2] * db, df, dst.data());
                    d.BlitImage(ImageReference(s[0], s[1], s[0] * sb, sf, src.data()), 0, 0, false, mode, mode == 1);
                    d.BlitImage(1, -2, ImageReference(s[0], s[1], s[0] * sb, sf, src.data()));
                    for (size_t g = dstBytes; g < dst.size(); ++g)
                        ASSERT_EQ(dst[g], 0xA5) << sf << " -> " << df << " mode " << mode;
                }
}
} // namespace image_tests
