// Texture2D's pixel access on the recording device: the access check and its once-only
// messages, the wrap rule, bilinear reads, block reads and writes, 32-bit writes, read-back
// checks, resizing, applying and raw data.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texture2dpixels_tests
{
class Texture2DPixels : public texture_tests::TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        ClearLogOnceMessages();
    }
    // A 4 x 2 RGBA32 texture whose texel (x, y) is (x * 60, y * 100, 7, 255).
    Texture2D* MakePattern(int32_t flags = 0)
    {
        Texture2D* t = Make();
        t->SetName("pattern");
        EXPECT_TRUE(t->InitTexture(4, 2, kTexFormatRGBA32, flags, 1, -1, 0));
        uint8_t* p = t->GetImageData()->pixels;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
            {
                uint8_t* px = p + (y * 4 + x) * 4;
                px[0] = uint8_t(x * 60);
                px[1] = uint8_t(y * 100);
                px[2] = 7;
                px[3] = 255;
            }
        return t;
    }
    static void ExpectColor(const ColorRGBAf& c, float r, float g, float b, float a, const char* what)
    {
        EXPECT_NEAR(c.r, r, 1e-3f) << what;
        EXPECT_NEAR(c.g, g, 1e-3f) << what;
        EXPECT_NEAR(c.b, b, 1e-3f) << what;
        EXPECT_NEAR(c.a, a, 1e-3f) << what;
    }
};

TEST_F(Texture2DPixels, AccessCheckMessagesAreReportedOnce)
{
    Texture2D* t = Make();
    t->SetName("empty");
    t->SetIsReadable(false);
    for (int i = 0; i < 3; ++i)
        ExpectColor(t->GetPixel(0, 0, 0), 1, 1, 1, 1, "not readable");
    EXPECT_EQ(log.Count("Texture 'empty' is not readable, the texture memory can not be accessed from scripts. You "
                        "can make the texture readable in the Texture Import Settings."),
              1);
    t->SetIsReadable(true);
    ColorRGBAf out[1];
    EXPECT_FALSE(t->GetPixels(0, 0, 1, 1, 0, out, 0));
    EXPECT_FALSE(t->GetPixels(0, 0, 1, 1, 0, out, 0));
    EXPECT_EQ(log.Count("Texture 'empty' has no data"), 1);

    Texture2D* d = Make();
    d->SetName("flat");
    ASSERT_TRUE(d->InitTexture(0, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    if (d->GetImageData() != nullptr)
    {
        EXPECT_FALSE(d->GetPixels(0, 0, 1, 1, 0, out, 0));
        EXPECT_EQ(log.Count("Texture 'flat' is degenerate (dimensions 0x4)"), 1);
    }
    // A zero-sized block succeeds without any check.
    EXPECT_TRUE(Make()->GetPixels(0, 0, 0, 5, 0, out, 0));
}

TEST_F(Texture2DPixels, WrapModeDecidesOutOfRangeCoordinates)
{
    Texture2D* t = MakePattern();
    t->SetWrapModeU(0);
    t->SetWrapModeV(0);
    ExpectColor(t->GetPixel(0, -1, 0), 180 / 255.f, 0, 7 / 255.f, 1, "repeat -1");
    ExpectColor(t->GetPixel(0, 5, 3), 60 / 255.f, 100 / 255.f, 7 / 255.f, 1, "repeat 5,3");
    t->SetWrapModeU(1);
    t->SetWrapModeV(1);
    ExpectColor(t->GetPixel(0, -1, 0), 0, 0, 7 / 255.f, 1, "clamp -1");
    ExpectColor(t->GetPixel(0, 9, 9), 180 / 255.f, 100 / 255.f, 7 / 255.f, 1, "clamp 9,9");
    // Writes follow the same rule.
    t->SetPixel(0, 9, -4, ColorRGBAf(1, 0, 0, 1));
    const uint8_t* px = t->GetImageData()->pixels + 3 * 4;
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    t->SetPixel(1, 0, 0, ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(log.Count("SetPixel called on an undefined image (valid values are 0 - 0"), 1);
    ExpectColor(t->GetPixel(2, 0, 0), 1, 1, 1, 1, "bad image");
    EXPECT_EQ(log.Count("GetPixel called on an undefined image (valid values are 0 - 0"), 1);
}

TEST_F(Texture2DPixels, BilinearReads)
{
    Texture2D* t = MakePattern();
    t->SetWrapModeU(1);
    t->SetWrapModeV(1);
    const ColorRGBAf p0 = t->GetPixel(0, 0, 0);
    const ColorRGBAf b0 = t->GetPixelBilinear(0, 0.0f, 0.0f);
    ExpectColor(b0, p0.r, p0.g, p0.b, p0.a, "u 0");
    ExpectColor(t->GetPixelBilinear(0, 0.5f / 4, 0.0f), 30 / 255.f, 0, 7 / 255.f, 1, "half texel");
    ExpectColor(t->GetPixelBilinear(0, 0.0f, 0.25f), 0, 50 / 255.f, 7 / 255.f, 1, "half row");
    // NaN reads as 0; huge and infinite positions are clamped, never out of the texture.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExpectColor(t->GetPixelBilinear(0, nan, nan), p0.r, p0.g, p0.b, p0.a, "nan");
    const ColorRGBAf far = t->GetPixelBilinear(0, 3e30f, -std::numeric_limits<float>::infinity());
    EXPECT_NEAR(far.r, 180 / 255.f, 1e-3f);
    EXPECT_NEAR(far.g, 0, 1e-3f);
    t->SetWrapModeU(0);
    const ColorRGBAf wrapped = t->GetPixelBilinear(0, 1e9f, 0.0f);
    EXPECT_GE(wrapped.r, 0.0f);
    EXPECT_LE(wrapped.r, 1.0f);
    t->GetPixelBilinear(1, 0, 0);
    EXPECT_EQ(log.Count("GetPixelBilinear called on an undefined image (valid values are 0 - 0"), 1);
}

TEST_F(Texture2DPixels, BlockReadsAndWrites)
{
    Texture2D* t = MakePattern(kTextureCreateMipMaps);
    ASSERT_GT(t->GetImageData()->mipCount, 1);
    const ColorRGBAf block[2] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 0.5f)};
    t->SetPixels(0, 0, 2, 1, 2, block, 1, 0);
    ColorRGBAf back[2];
    ASSERT_TRUE(t->GetPixels(0, 0, 2, 1, 1, back, 0));
    ExpectColor(back[0], 1, 0, 0, 1, "mip 1 texel 0");
    EXPECT_NEAR(back[1].a, 128 / 255.f, 1e-3f);
    ColorRGBA32 back32[2];
    ASSERT_TRUE(t->GetPixelBlock32(0, 0, 2, 1, 1, back32, 0));
    EXPECT_EQ(back32[1].g, 255);
    // Level 0 is untouched.
    EXPECT_EQ(t->GetImageData()->pixels[4], 60);

    log.Clear();
    t->SetPixels(0, 0, 1, 1, 1, block, 7, 0);
    EXPECT_EQ(log.Count("Invalid mip level"), 1);
    t->SetPixels(0, 0, 1, 1, 1, block, 0, 3);
    EXPECT_EQ(log.Count("SetPixels called on an undefined image (valid values are 0 - 0"), 1);
    t->SetPixels(3, 0, 2, 1, 2, block, 0, 0);
    EXPECT_EQ(log.Count("Texture rectangle is out of bounds"), 1);
    t->SetPixels(0, 0, 2, 1, 1, block, 0, 0);
    EXPECT_EQ(log.Count("Array size must be at least width*height"), 1);
    EXPECT_FALSE(t->GetPixels(0, 0, 1, 1, -1, back, 0));
    EXPECT_FALSE(t->GetPixels(0, 0, 1, 1, 0, back, 1));
    EXPECT_EQ(log.Count("GetPixels called on an undefined image (valid values are 0 - 0"), 1);
    EXPECT_FALSE(t->GetPixels(3, 0, 2, 1, 0, back, 0));
    EXPECT_EQ(log.Count("Texture rectangle is out of bounds (3 + 2 > 4)"), 1);
}

TEST_F(Texture2DPixels, ThirtyTwoBitWrites)
{
    Texture2D* t = MakePattern();
    std::vector<ColorRGBA32> colors(8, ColorRGBA32(1, 2, 3, 4));
    const std::vector<uint8_t> before(t->GetImageData()->pixels, t->GetImageData()->pixels + 32);
    t->SetPixels32(0, colors.data(), 7);
    EXPECT_EQ(log.Count("SetPixels32 called with invalid number of pixels in the array"), 1);
    EXPECT_EQ(std::vector<uint8_t>(t->GetImageData()->pixels, t->GetImageData()->pixels + 32), before);
    t->SetPixels32(0, colors.data(), 8);
    EXPECT_EQ(t->GetImageData()->pixels[31], 4);

    Texture2D* rgb = Make();
    ASSERT_TRUE(rgb->InitTexture(4, 4, kTexFormatRGB24, 0, 1, -1, 0));
    const ColorRGBA32 two[2] = {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(50, 60, 70, 80)};
    rgb->SetPixelBlock32(2, 3, 2, 1, 0, two);
    const uint8_t* px = rgb->GetImageData()->pixels + (3 * 4 + 2) * 3;
    EXPECT_EQ(px[0], 10);
    EXPECT_EQ(px[5], 70);
    log.Clear();
    rgb->SetPixelBlock32(3, 3, 2, 1, 0, two);
    EXPECT_EQ(log.Count("SetPixels32 called with invalid number of pixels in the array"), 1);
    rgb->SetPixelBlock32(-1, 0, 1, 1, 0, two);
    EXPECT_EQ(log.Count("SetPixels32 called with invalid number of pixels in the array"), 2);
}

TEST_F(Texture2DPixels, ReadPixelsChecksBeforeReading)
{
    EXPECT_TRUE(IsReadPixelsFormatSupported(kTexFormatRGB24, kGfxRendererGLCore));
    EXPECT_TRUE(IsReadPixelsFormatSupported(kTexFormatRGBAHalf, kGfxRendererGLCore));
    EXPECT_FALSE(IsReadPixelsFormatSupported(kTexFormatRGB565, kGfxRendererGLES3));
    for (int32_t r : {kGfxRendererGLES2, kGfxRendererGLES3, kGfxRendererMetal})
        EXPECT_TRUE(IsReadPixelsFormatSupported(kTexFormatAlpha8, r));
    EXPECT_FALSE(IsReadPixelsFormatSupported(kTexFormatAlpha8, kGfxRendererGLCore));

    Texture2D* t = MakePattern();
    t->ReadPixels(0, 0, 0, 1, 1, 4, 0, false, false);
    EXPECT_EQ(log.Count("Trying to read pixels out of bounds"), 1);
    t->ReadPixels(0, 0, 0, -1, 1, 0, 0, false, false);
    EXPECT_EQ(log.Count("Negative read pixels rectangle width|height"), 1);
    t->ReadPixels(2, 0, 0, 1, 1, 0, 0, false, false);
    EXPECT_EQ(log.Count("ReadPixels called on undefined image 2 (valid values are 0 - 0"), 1);
    Texture2D* packed = Make();
    ASSERT_TRUE(packed->InitTexture(4, 4, kTexFormatRGB565, 0, 1, -1, 0));
    packed->ReadPixels(0, 0, 0, 1, 1, 0, 0, false, false);
    EXPECT_EQ(log.Count("Unsupported texture format for ReadPixels - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or "
                        "RGBAHalf"),
              1);
    // The recording device is Metal: Alpha8 is accepted there.
    Texture2D* alpha = Make();
    ASSERT_TRUE(alpha->InitTexture(4, 4, kTexFormatAlpha8, 0, 1, -1, 0));
    log.Clear();
    alpha->ReadPixels(0, 0, 0, 1, 1, 0, 0, false, false);
    EXPECT_EQ(log.Count("Unsupported texture format for ReadPixels - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or "
                        "RGBAHalf"),
              0);
}

TEST_F(Texture2DPixels, ResizeCompressApplyAndRawData)
{
    Texture2D* t = MakePattern();
    EXPECT_FALSE(t->ResizeWithFormat(8, 8, kTexFormatDXT1, false));
    EXPECT_EQ(log.Count("Can't resize to a compressed texture format"), 1);
    ASSERT_TRUE(t->ResizeWithFormat(8, 2, kTexFormatRGB24, true));
    EXPECT_EQ(t->GetDataWidth(), 8);
    EXPECT_EQ(t->GetEffectiveFormat(), kTexFormatRGB24);
    EXPECT_TRUE(t->HasMipMap());

    // Raw data: one image's worth copied, fewer bytes refused.
    const int32_t imageSize = t->GetImageData()->imageSize;
    std::vector<uint8_t> raw(size_t(imageSize) + 10, 0x5A);
    EXPECT_FALSE(t->LoadRawTextureData(raw.data(), uint64_t(imageSize - 1)));
    EXPECT_NE(t->GetImageData()->pixels[0], 0x5A);
    EXPECT_TRUE(t->LoadRawTextureData(raw.data(), raw.size()));
    EXPECT_EQ(t->GetImageData()->pixels[imageSize - 1], 0x5A);

    t->Compress(true);
    EXPECT_EQ(t->GetEffectiveFormat(), kTexFormatRGB24);
    t->Apply(true, true);
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_FALSE(t->IsReadable());
    EXPECT_TRUE(t->IsPinned());
    t->Compress(false);
    EXPECT_EQ(log.Count("Texture 'pattern' is not readable, Compress will not work. You can make the texture readable "
                        "in the Texture Import Settings."),
              1);
    EXPECT_FALSE(t->ResizeWithFormat(2, 2, kTexFormatRGB24, false));
    EXPECT_EQ(log.Count("Texture is not readable."), 1);

    // An ETC texture uploads unchanged with update-mipmaps set, and nothing is logged.
    GetGraphicsCaps().supportsTextureFormat[34] = true;
    Texture2D* etc = Make();
    ASSERT_TRUE(etc->InitTexture(8, 8, 34, kTextureCreateMipMaps, 1, -1, 0));
    log.Clear();
    etc->Apply(true, false);
    EXPECT_TRUE(etc->IsUploaded());
    EXPECT_TRUE(log.Entries().empty());
}
} // namespace texture2dpixels_tests
