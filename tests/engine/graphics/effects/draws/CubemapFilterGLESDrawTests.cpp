// Cubemap blending and the probe filter on the headless OpenGL ES device with the sample's hidden
// cube shaders: every face and level of the blend target is the two inputs mixed by the clamped
// factor; the blurred pyramid and the convolution keep a face's own colour at its centre, report
// completion only with face 5, and missing shaders or textures answer -1.
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"

#include "engine/graphics/effects/CubemapFilter.h"

namespace cubemapfilterglesdraw_tests
{
using namespace effectsdraw_support;

const int kCubeSize = 16;
// One distinct colour per face.
const float kFaceColours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

class CubemapFilterGLESDraw : public EffectsGLESDraw
{
protected:
    void ForgetMaterials() override { ForgetCubemapFilterMaterials(); }
    // Every face of level 0 cleared to one colour (or its own face colour when null).
    void FillFaces(RenderTexture* cube, const float* rgb)
    {
        for (int face = 0; face < 6; ++face)
        {
            ASSERT_TRUE(RenderTexture::SetActive(cube, 0, face));
            ClearActive(rgb != nullptr ? rgb : kFaceColours[face]);
        }
        RenderTexture::SetActive(nullptr);
    }
    static Rgb Bytes(const float rgb[3])
    {
        return Rgb{int(rgb[0] * 255.0f + 0.5f), int(rgb[1] * 255.0f + 0.5f), int(rgb[2] * 255.0f + 0.5f)};
    }
};

TEST_F(CubemapFilterGLESDraw, BlendMixesBothCubemapsOnEveryFaceAndLevelWithAClampedFactor)
{
    RenderTexture* a = MakeTexture(kCubeSize, true, false);
    RenderTexture* b = MakeTexture(kCubeSize, true, false);
    RenderTexture* target = MakeTexture(kCubeSize, true, true);
    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    FillFaces(a, red);
    FillFaces(b, blue);
    struct Case
    {
        float t;
        Rgb expected;
    };
    const Case cases[] = {{0.25f, {191, 0, 64}}, {1.5f, {0, 0, 255}}, {-0.2f, {255, 0, 0}}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(BlendCubemaps(a, b, target, c.t), 1);
        for (int face = 0; face < 6; ++face)
            for (int level : {0, 2, 4})
            {
                const int s = kCubeSize >> level;
                ExpectColour(PixelOf(target, s / 2, s / 2, level, face), c.expected,
                             "t " + std::to_string(c.t) + " face " + std::to_string(face) + " level " +
                                 std::to_string(level));
            }
    }
}

TEST_F(CubemapFilterGLESDraw, ProbeStepsBlurThenConvolveAndReportCompletionOnlyWithTheLastFace)
{
    RenderTexture* source = MakeTexture(kCubeSize, true, true);
    RenderTexture* second = MakeTexture(kCubeSize, true, true);
    FillFaces(source, nullptr);
    // The probes' first step: level 1 blurred into the second texture and copied back; not
    // complete (its last level is not the 1 x 1 one).
    EXPECT_EQ(FilterCubemapMips(source, second, 1, 63, 1, 1, false), 0);
    for (int face = 0; face < 6; ++face)
    {
        const int s = kCubeSize >> 1;
        ExpectColour(PixelOf(second, s / 2, s / 2, 1, face), Bytes(kFaceColours[face]),
                     "blurred level 1 face " + std::to_string(face), 4);
        ExpectColour(PixelOf(source, s / 2, s / 2, 1, face), Bytes(kFaceColours[face]),
                     "copied level 1 face " + std::to_string(face), 4);
    }
    // The last step: the rest of the pyramid and the convolution, complete with face 5; level 1
    // of a 16-pixel probe samples the top mip, so the face keeps its colour at its centre.
    EXPECT_EQ(FilterCubemapMips(source, second, 1, 63, 2, -1, true), 1);
    for (int face = 0; face < 6; ++face)
        ExpectColour(PixelOf(source, 4, 4, 1, face), Bytes(kFaceColours[face]),
                     "convolved level 1 face " + std::to_string(face), 6);
    // The 1 x 1 level is a blend of the neighbouring faces: no longer the face's pure colour.
    const Rgb smallest = PixelOf(source, 0, 0, 4, 0);
    EXPECT_GT(smallest.g + smallest.b, 40) << smallest.r << " " << smallest.g << " " << smallest.b;
    // Without face 5 the chain is never reported complete, with or without convolution.
    EXPECT_EQ(FilterCubemapMips(source, second, 1, 31, 2, -1, true), 0);
    EXPECT_EQ(FilterCubemapMips(source, second, 1, 31, 1, -1, false), 0);
    // Without convolution completion is the odd-level copies reaching the 1 x 1 level: level 5
    // of a 32-pixel probe, never on a 16-pixel one (its last odd level is 2 x 2).
    EXPECT_EQ(FilterCubemapMips(source, second, 1, 63, 1, -1, false), 0);
    RenderTexture* large = MakeTexture(2 * kCubeSize, true, true);
    RenderTexture* largeSecond = MakeTexture(2 * kCubeSize, true, true);
    EXPECT_EQ(FilterCubemapMips(large, largeSecond, 1, 63, 1, -1, false), 1);
    EXPECT_EQ(FilterCubemapMips(large, largeSecond, 1, 31, 1, -1, false), 0);
    // The same texture twice skips the copies between the two: never complete without convolving.
    EXPECT_EQ(FilterCubemapMips(source, source, 1, 63, 1, -1, false), 0);
}

class CubemapFilterWithoutShaders : public CubemapFilterGLESDraw
{
protected:
    CubemapFilterWithoutShaders() { listShaders = false; }
};

TEST_F(CubemapFilterWithoutShaders, MissingTexturesOrShadersAnswerWithoutDrawing)
{
    RenderTexture* cube = MakeTexture(kCubeSize, true, true);
    // Without the hidden shaders: -1 and 0, nothing cached, found once they are there.
    EXPECT_EQ(FilterCubemapMips(cube, cube, 1, 63, 1, 1, false), -1);
    EXPECT_EQ(BlendCubemaps(cube, cube, cube, 0.5f), 0);
    for (Shader* s : shaders)
        mapper->AddShader(s);
    EXPECT_EQ(BlendCubemaps(cube, cube, cube, 0.5f), 1);
    EXPECT_EQ(FilterCubemapMips(nullptr, cube, 1, 63, 1, 1, false), -1);
    EXPECT_EQ(FilterCubemapMips(cube, nullptr, 1, 63, 1, 1, false), -1);
    EXPECT_FALSE(log.Contains("error")) << console.Text();
}

TEST(CubemapFilterLevels, ConvolutionSamplesLevelsFromTheRoughnessCurve)
{
    // A 128-pixel probe: levels 1 to 7 from r = (k / 6)^1.9, the 1 x 1 level sampling level 7.
    const float expected[8] = {0.0f, 2.0633f, 3.9842f, 5.0718f, 5.8513f, 6.4144f, 7.0f, 7.0f};
    for (int k = 1; k <= 7; ++k)
        EXPECT_NEAR(ConvolutionSourceLevel(128, k), expected[k], 1e-3f) << "level " << k;
    // Small probes run past level 0 (the filter then samples the top mip).
    EXPECT_LT(ConvolutionSourceLevel(8, 1), 0.0f);
    EXPECT_EQ(ConvolutionSourceLevel(8, 3), 7.0f);
}
} // namespace cubemapfilterglesdraw_tests
