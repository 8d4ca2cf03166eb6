// Texture copies on the headless OpenGL ES device, read back as pixels: whole textures, one
// element and one region, of flat and cube render textures, with and without mips. The same
// rows run on an API 2 context (the effects_draw_tests_gles2 row: no copy-image call there), where
// a reflection probe's capture reaches the texture its renderers sample only through this copy.
#include "tests/engine/graphics/effects/draws/EffectsDrawTestSupport.h"

#include <cstdlib>

#include "engine/graphics/textures/TextureCopy.h"

namespace texturecopyglesdraw_tests
{
using namespace effectsdraw_support;

const int kSize = 16;
// One colour per face (a flat texture uses the first), darker at each level below the top.
Rgb FaceColour(int face, int level)
{
    const int full = 255 >> level;
    const Rgb colours[6] = {{full, 0, 0}, {0, full, 0}, {0, 0, full}, {full, full, 0}, {0, full, full}, {full, 0, full}};
    return colours[face];
}

class TextureCopyGLESDraw : public EffectsGLESDraw
{
protected:
    // The API 2 row selects API 2 (QUARN_TEST_GLES_API=2, with Mesa kept to it).
    TextureCopyGLESDraw()
    {
        const char* api = std::getenv("QUARN_TEST_GLES_API");
        platformAPI = api != nullptr && std::atoi(api) == 2 ? 2 : 3;
    }
    void SetUp() override
    {
        EffectsGLESDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The API 2 row states its level: a context that quietly came up at API 3 would pass it
        // on the copy-image call.
        if (platformAPI == 2)
        {
            ASSERT_EQ(GetGraphicsCaps().glLevel, 1);
        }
    }
    int Faces(RenderTexture* t) const { return t->GetDimension() == kTextureDimensionCube ? 6 : 1; }
    int Levels(RenderTexture* t) const { return t->HasMipMap() ? 3 : 1; }
    // Each face and (of a mipmapped texture) each of the first three levels cleared to its colour.
    void Fill(RenderTexture* t)
    {
        for (int face = 0; face < Faces(t); ++face)
            for (int level = 0; level < Levels(t); ++level)
            {
                ASSERT_TRUE(RenderTexture::SetActive(t, level, t->GetDimension() == kTextureDimensionCube ? face : -1));
                const Rgb c = FaceColour(face, level);
                const float rgb[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
                ClearActive(rgb);
            }
        RenderTexture::SetActive(nullptr);
    }
    // A texture cleared to grey, so that a copy that writes nothing shows.
    void Grey(RenderTexture* t)
    {
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        for (int face = 0; face < Faces(t); ++face)
            for (int level = 0; level < Levels(t); ++level)
            {
                ASSERT_TRUE(RenderTexture::SetActive(t, level, t->GetDimension() == kTextureDimensionCube ? face : -1));
                ClearActive(grey);
            }
        RenderTexture::SetActive(nullptr);
    }
    Rgb At(RenderTexture* t, int x, int y, int level, int face)
    {
        return PixelOf(t, x, y, level, t->GetDimension() == kTextureDimensionCube ? face : -1);
    }
};

TEST_F(TextureCopyGLESDraw, AWholeCopyCarriesEveryFaceAndLevelOfFlatAndCubeTextures)
{
    struct Case
    {
        const char* name;
        bool cube, mips;
    } cases[] = {{"flat", false, false}, {"flat with mips", false, true}, {"cube", true, false},
                 {"cube with mips", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Mipmapped render textures on API 2 need the driver's render-to-level extension; the
        // probes make theirs without mips there.
        if (c.mips && GetGraphicsCaps().glLevel == 1)
            continue;
        RenderTexture* source = MakeTexture(kSize, c.cube, c.mips);
        RenderTexture* destination = MakeTexture(kSize, c.cube, c.mips);
        Fill(source);
        Grey(destination);
        device->CopyTexture(source->GetTextureID(), destination->GetTextureID());
        for (int face = 0; face < Faces(source); ++face)
            for (int level = 0; level < Levels(source); ++level)
            {
                const int s = kSize >> level;
                const std::string where = "face " + std::to_string(face) + " level " + std::to_string(level);
                ExpectColour(At(destination, 0, 0, level, face), FaceColour(face, level), where + " corner");
                ExpectColour(At(destination, s - 1, s - 1, level, face), FaceColour(face, level), where + " far corner");
            }
    }
    EXPECT_FALSE(log.Contains("error")) << console.Text();
}

TEST_F(TextureCopyGLESDraw, AnElementOrARegionCopyWritesOnlyItsPartOfTheDestination)
{
    RenderTexture* cubeSource = MakeTexture(kSize, true, false);
    RenderTexture* cubeDestination = MakeTexture(kSize, true, false);
    Fill(cubeSource);
    Grey(cubeDestination);
    // Face 3 of the source into face 0 of the destination; the other faces keep their grey.
    ASSERT_TRUE(CopyTextureElementMip(cubeSource, 3, 0, cubeDestination, 0, 0));
    ExpectColour(At(cubeDestination, kSize / 2, kSize / 2, 0, 0), FaceColour(3, 0), "face 0 from face 3");
    for (int face = 1; face < 6; ++face)
        ExpectColour(At(cubeDestination, kSize / 2, kSize / 2, 0, face), Rgb{128, 128, 128},
                     "face " + std::to_string(face) + " untouched");

    // A 4 x 4 region of a flat texture placed at (8, 2) of another: inside it the source's
    // colour, beside it the destination's own grey.
    RenderTexture* flatSource = MakeTexture(kSize, false, false);
    RenderTexture* flatDestination = MakeTexture(kSize, false, false);
    Fill(flatSource);
    Grey(flatDestination);
    ASSERT_TRUE(CopyTextureRegion(flatSource, 0, 0, 1, 1, 4, 4, flatDestination, 0, 0, 8, 2));
    ExpectColour(At(flatDestination, 8, 2, 0, 0), FaceColour(0, 0), "region's first pixel");
    ExpectColour(At(flatDestination, 11, 5, 0, 0), FaceColour(0, 0), "region's last pixel");
    ExpectColour(At(flatDestination, 7, 2, 0, 0), Rgb{128, 128, 128}, "left of the region");
    ExpectColour(At(flatDestination, 12, 5, 0, 0), Rgb{128, 128, 128}, "right of the region");
    ExpectColour(At(flatDestination, 8, 6, 0, 0), Rgb{128, 128, 128}, "above the region");
    EXPECT_FALSE(log.Contains("error")) << console.Text();
}
} // namespace texturecopyglesdraw_tests
