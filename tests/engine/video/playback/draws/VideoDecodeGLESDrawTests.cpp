// The decode shader's passes: found by name (case-insensitive, a missing pass reported once
// while the others are found), and the sample's "Hidden/VideoDecode" drawing planes of known
// colours into a render texture on the headless OpenGL ES device (surfaceless Mesa), read back
// against the CPU converter: three-plane colours, alpha beside the luma, a flipped RGBA picture
// and the composite blended over a cleared target.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/engine/video/playback/draws/VideoDecodeGLESFixture.h"

namespace videodecodeglesdraw_tests
{
using namespace shaderobject_tests;

class VideoDecodePassLookup : public ShaderObjectTest
{
protected:
    void TearDown() override
    {
        ReleaseDecodePasses();
        ShaderObjectTest::TearDown();
    }
};

TEST_F(VideoDecodePassLookup, PassNamesMatchWithoutCaseAndAMissingPassIsReportedOnce)
{
    // Without the shader: no material, and the memory output would report status 8.
    EXPECT_TRUE(IsDecodeShaderMissing());
    EXPECT_TRUE(log.Contains("Could not find material Hidden/VideoDecode")) << console.Text();
    ReleaseDecodePasses();
    log.Clear();
    console.Clear();
    Shader* shader = MakeShader("Hidden/VideoDecode", [](SerializedShader& form) {
        form.m_Name = "Hidden/VideoDecode";
        SerializedSubShader sub;
        sub.m_LOD = 100;
        for (const char* name : {"ycbcr_to_rgb1", "YCBCRA_TO_RGBAFULL", "YCbCrA_TO_RGBA", "Flip_RGBASplit_To_RGBA",
                                 "flip_semiplanarycbcr_to_rgb1", "Flip_SemiPlanarYCbCrA_To_RGBA", "composite_rgba_to_rgba"})
        {
            SerializedPass pass = MakePass(name);
            pass.m_State.m_Name = name;
            sub.m_Passes.push_back(pass);
        }
        form.m_SubShaders.push_back(sub);
    });
    shader->PostLoad(0);
    ASSERT_TRUE(shader->IsSupported()) << console.Text();
    EXPECT_FALSE(IsDecodeShaderMissing()) << console.Text();
    EXPECT_EQ(GetDecodePass(0).pass, 0);
    EXPECT_EQ(GetDecodePass(1).pass, 1);
    EXPECT_EQ(GetDecodePass(2).pass, 2);
    EXPECT_EQ(GetDecodePass(3).pass, -1);
    EXPECT_EQ(GetDecodePass(3).material, nullptr);
    EXPECT_EQ(GetDecodePass(4).pass, 3);
    EXPECT_EQ(GetDecodePass(5).pass, 4);
    EXPECT_EQ(GetDecodePass(6).pass, 5);
    for (int i = 7; i < kVideoDecodePassCount; ++i)
        EXPECT_EQ(GetDecodePass(i).pass, -1) << i;
    EXPECT_EQ(GetCompositePass().pass, 6);
    EXPECT_EQ(log.Count("Could not find video decode shader pass Flip_RGBA_To_RGBA in shader Hidden/VideoDecode"), 1)
        << console.Text();
    // Drawing with the missing pass does nothing and says so.
    EXPECT_FALSE(BlitDecodePass(3, nullptr, nullptr, Vector2f(1, 1), Vector2f(0, 0)));
}

TEST_F(VideoDecodeGLESDraw, ThreePlanesConvertAsTheCPUConverterDoes)
{
    struct Colour
    {
        uint8_t y, u, v;
    };
    for (const Colour& c : {Colour{81, 90, 240}, Colour{235, 128, 128}, Colour{16, 128, 128}, Colour{145, 54, 34}})
    {
        Texture2D* y = MakePlane(kSize, kSize, kTexFormatAlpha8, [&](int, int, uint8_t* px) { *px = c.y; });
        Texture2D* u = MakePlane(kSize / 2, kSize / 2, kTexFormatAlpha8, [&](int, int, uint8_t* px) { *px = c.u; });
        Texture2D* v = MakePlane(kSize / 2, kSize / 2, kTexFormatAlpha8, [&](int, int, uint8_t* px) { *px = c.v; });
        ASSERT_TRUE(DrawDecodePass(kVideoDecodeYCbCrToRGB1, y, u, v, target)) << console.Text();
        Expect(PixelOf(kSize / 2, kSize / 2), Cpu(c.y, c.u, c.v), 4, "Y " + std::to_string(c.y));
    }
}

// Semi-planar chroma (U, V pairs interleaved in one plane, rows top-down as the flipping pass
// reads them): picture pixel (x, y) takes pair x / 2 of chroma row y / 2, as the three-plane pass
// does, at odd sizes too (the plane then one pair wider than half the luma and one row more);
// every pixel of the picture is compared with the CPU converter's colour of its own pair.
TEST_F(VideoDecodeGLESDraw, SemiPlanarChromaIsTakenFromThePixelsOwnPairAndRow)
{
    const int sizes[][2] = {{8, 8}, {7, 5}, {5, 7}, {9, 3}};
    for (const auto& size : sizes)
    {
        const int w = size[0], h = size[1];
        const int pairs = (w + 1) / 2, rows = (h + 1) / 2;
        auto luma = [](int x, int y) { return uint8_t(60 + 13 * x + 7 * y); };
        auto cb = [](int pair, int row) { return uint8_t(40 + 29 * pair + 17 * row); };
        auto cr = [](int pair, int row) { return uint8_t(220 - 23 * pair - 19 * row); };
        Texture2D* y = MakePlane(w, h, kTexFormatAlpha8, [&](int x, int r, uint8_t* px) { *px = luma(x, r); });
        Texture2D* uv = MakePlane(2 * pairs, rows, kTexFormatAlpha8,
                                  [&](int x, int r, uint8_t* px) { *px = x % 2 == 0 ? cb(x / 2, r) : cr(x / 2, r); });
        RenderTexture* picture = MakeTarget(w, h);
        ASSERT_TRUE(DrawDecodePass(kVideoDecodeFlipSemiPlanarYCbCrToRGB1, y, uv, nullptr, picture)) << console.Text();
        int wrong = 0;
        for (int row = 0; row < h && wrong < 4; ++row)
            for (int x = 0; x < w && wrong < 4; ++x)
            {
                // Plane row `row` from the top is the picture's row h - 1 - row from the bottom.
                const std::vector<int> got = PixelOf(picture, x, h - 1 - row);
                const std::vector<int> want = Cpu(luma(x, row), cb(x / 2, row / 2), cr(x / 2, row / 2));
                for (int c = 0; c < 3; ++c)
                    if (std::abs(got[size_t(c)] - want[size_t(c)]) > 2)
                    {
                        ADD_FAILURE() << w << " x " << h << ": pixel " << x << ", row " << row << " channel " << c
                                      << " is " << got[size_t(c)] << ", the CPU converter's " << want[size_t(c)];
                        ++wrong;
                        break;
                    }
            }
    }
}

TEST_F(VideoDecodeGLESDraw, SplitAlphaIsReadBesideTheLuma)
{
    // Luma planes twice as wide: the colour on the left, the alpha picture (200) on the right.
    Texture2D* y = MakePlane(2 * kSize, kSize, kTexFormatAlpha8, [](int x, int, uint8_t* px) { *px = x < kSize ? 81 : 200; });
    Texture2D* u = MakePlane(kSize, kSize / 2, kTexFormatAlpha8, [](int x, int, uint8_t* px) { *px = x < kSize / 2 ? 90 : 128; });
    Texture2D* v = MakePlane(kSize, kSize / 2, kTexFormatAlpha8, [](int x, int, uint8_t* px) { *px = x < kSize / 2 ? 240 : 128; });
    ASSERT_TRUE(DrawDecodePass(kVideoDecodeYCbCrAToRGBAFull, y, u, v, target)) << console.Text();
    std::vector<int> want = Cpu(81, 90, 240);
    want[3] = 200;
    Expect(PixelOf(2, 2), want, 4, "full-range alpha");
    ASSERT_TRUE(DrawDecodePass(kVideoDecodeYCbCrAToRGBA, y, u, v, target)) << console.Text();
    want[3] = (200 - 16) * 255 / 219;
    Expect(PixelOf(5, 5), want, 4, "limited-range alpha");
}

TEST_F(VideoDecodeGLESDraw, FlippedRGBAPicturesAndTheCompositeOverAClearedTarget)
{
    // Bottom rows red, top rows blue: flipped, the bottom of the target shows blue.
    Texture2D* picture = MakePlane(kSize, kSize, kTexFormatRGBA32, [](int, int y, uint8_t* px) {
        const bool bottom = y < kSize / 2;
        px[0] = bottom ? 255 : 0;
        px[1] = 0;
        px[2] = bottom ? 0 : 255;
        px[3] = 255;
    });
    ASSERT_TRUE(BlitDecodePass(kVideoDecodeFlipRGBAToRGBA, picture, target, Vector2f(1, 1), Vector2f(0, 0))) << console.Text();
    Expect(PixelOf(4, 1), {0, 0, 255, 255}, 3, "flipped bottom");
    Expect(PixelOf(4, 6), {255, 0, 0, 255}, 3, "flipped top");

    // The composite: white at alpha 0.5 over green.
    Texture2D* white = MakePlane(2, 2, kTexFormatRGBA32, [](int, int, uint8_t* px) { px[0] = px[1] = px[2] = px[3] = 255; });
    RenderTexture::SetActive(target);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(7, green, 1.0f, 0);
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    ASSERT_TRUE(DrawComposite(white, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f));
    Expect(PixelOf(4, 4), {128, 255, 128, 255}, 3, "composite");
}
} // namespace videodecodeglesdraw_tests
