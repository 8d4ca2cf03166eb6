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
    // A flat render texture of a colour format and size of its own (nullptr where the device
    // does not render to the format).
    RenderTexture* MakeFlat(int width, int height, int32_t format)
    {
        if (format < 0 || format >= kRenderTextureFormatCount || !GetGraphicsCaps().supportsRenderTextureFormat[format])
            return nullptr;
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(width);
        t->SetHeight(height);
        t->SetColorFormat(format);
        t->SetMipMap(false);
        t->SetGenerateMips(false);
        made.push_back(t);
        return t->Create() ? t : nullptr;
    }
    // The active target cleared to `rgb` inside the rectangle only (a scissored clear).
    void ClearRect(RenderTexture* t, int x, int y, int w, int h, const Rgb& c)
    {
        ASSERT_TRUE(RenderTexture::SetActive(t));
        device->SetScissorRect(RectInt(x, y, w, h));
        const float rgb[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
        ClearActive(rgb);
        device->DisableScissor();
        RenderTexture::SetActive(nullptr);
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
// Formats of every kind on both sides of a copy: each copy either lands whole or is refused
// with its error line and the destination kept. A copy that writes nothing and says nothing
// (the copy-image call fails between packed formats of one size; a framebuffer of RGB cannot
// fill an alpha channel), or writes another colour, fails the row.
TEST_F(TextureCopyGLESDraw, EachColourFormatIsCopiedOrRefusedWithItsLineNeverDroppedOrChanged)
{
    // Render-texture colour formats: 0 RGBA8, 1 depth, 2 half-float RGBA, 4 RGB565, 5 RGBA4444,
    // 6 RGBA5551, 16 R8.
    struct Case
    {
        const char* name;
        int32_t from, to;
        bool everywhere; // every device renders to both formats
        bool copied;     // false: refused with its line
    } cases[] = {{"RGBA8", 0, 0, true, true},
                 {"RGB565", 4, 4, true, true},
                 {"RGBA4444", 5, 5, true, true},
                 {"RGBA5551", 6, 6, false, true},
                 {"RGBA4444 to RGB565 (alpha dropped)", 5, 4, true, true},
                 {"RGB565 to RGBA4444 (no alpha to copy)", 4, 5, true, false},
                 {"RGB565 to RGBA5551", 4, 6, false, false},
                 {"half float", 2, 2, false, true},
                 {"depth", 1, 1, false, false},
                 {"R8", 16, 16, false, true}};
    const Rgb red = {255, 0, 0};
    const Rgb grey = {128, 128, 128};
    const bool api2 = GetGraphicsCaps().glLevel == 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* source = MakeFlat(20, 12, c.from);
        RenderTexture* destination = MakeFlat(20, 12, c.to);
        if (source == nullptr || destination == nullptr)
        {
            EXPECT_FALSE(c.everywhere) << console.Text();
            continue;
        }
        const bool depth = c.from == 1;
        if (!depth)
        {
            ClearRect(source, 0, 0, 20, 12, red);
            ClearRect(destination, 0, 0, 20, 12, grey);
        }
        log.Clear();
        console.Clear();
        device->CopyTexture(source->GetTextureID(), destination->GetTextureID());
        const bool refused = log.Contains("cannot copy");
        if (depth)
        {
            // No framebuffer reads a depth texture as colour on API 2; API 3's copy-image call
            // copies it (not read back here: a depth target has no colour to read).
            EXPECT_EQ(refused, api2) << console.Text();
            continue;
        }
        EXPECT_EQ(refused, !c.copied) << console.Text();
        // API 3 reads a half-float target back only as floats, which the byte read-out does not.
        if (c.from == 2 && !api2)
            continue;
        ExpectColour(At(destination, 19, 11, 0, 0), c.copied ? red : grey, c.copied ? "copied" : "kept", 10);
    }
}

// A region at odd offsets of a texture that is no power of two, between textures of different
// sizes: the pixel at the region's source corner lands at the destination corner, its neighbours
// beside, nothing outside it moves.
TEST_F(TextureCopyGLESDraw, AnOddRegionOfATextureThatIsNoPowerOfTwoLandsPixelForPixel)
{
    RenderTexture* source = MakeFlat(37, 23, 0);
    RenderTexture* destination = MakeFlat(19, 29, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    const Rgb blue = {0, 0, 255}, green = {0, 255, 0}, red = {255, 0, 0}, grey = {128, 128, 128};
    ClearRect(source, 0, 0, 37, 23, blue);
    ClearRect(source, 5, 3, 1, 1, red);    // the region's first pixel
    ClearRect(source, 11, 9, 1, 1, green); // its last (a 7 x 7 region)
    ClearRect(destination, 0, 0, 19, 29, grey);
    log.Clear();
    ASSERT_TRUE(CopyTextureRegion(source, 0, 0, 5, 3, 7, 7, destination, 0, 0, 9, 17));
    ExpectColour(At(destination, 9, 17, 0, 0), red, "region's first pixel");
    ExpectColour(At(destination, 10, 17, 0, 0), blue, "beside the first pixel");
    ExpectColour(At(destination, 15, 23, 0, 0), green, "region's last pixel");
    ExpectColour(At(destination, 14, 23, 0, 0), blue, "beside the last pixel");
    ExpectColour(At(destination, 8, 17, 0, 0), grey, "left of the region");
    ExpectColour(At(destination, 16, 23, 0, 0), grey, "right of the region");
    ExpectColour(At(destination, 9, 16, 0, 0), grey, "below the region");
    ExpectColour(At(destination, 15, 24, 0, 0), grey, "above the region");
    EXPECT_FALSE(log.Contains("error")) << console.Text();
}

// The state a copy leaves: the target, viewport and scissor set before it still hold for the
// clear that follows (it lands in the scissored part of the target, not in the copy's
// destination nor its scratch framebuffer).
TEST_F(TextureCopyGLESDraw, TheTargetViewportAndScissorSetBeforeACopyHoldForTheDrawAfterIt)
{
    RenderTexture* target = MakeFlat(24, 24, 0);
    RenderTexture* source = MakeFlat(16, 16, 0);
    RenderTexture* destination = MakeFlat(16, 16, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    const Rgb red = {255, 0, 0}, green = {0, 255, 0}, grey = {128, 128, 128}, black = {0, 0, 0};
    ClearRect(target, 0, 0, 24, 24, black);
    ClearRect(source, 0, 0, 16, 16, red);
    ClearRect(destination, 0, 0, 16, 16, grey);
    ASSERT_TRUE(RenderTexture::SetActive(target));
    device->SetViewport(RectInt(2, 2, 20, 20));
    device->SetScissorRect(RectInt(4, 6, 8, 8));
    device->CopyTexture(source->GetTextureID(), destination->GetTextureID());
    const float g[3] = {0.0f, 1.0f, 0.0f};
    ClearActive(g);
    device->DisableScissor();
    RenderTexture::SetActive(nullptr);
    ExpectColour(At(target, 4, 6, 0, 0), green, "inside the scissor");
    ExpectColour(At(target, 11, 13, 0, 0), green, "inside the scissor, far corner");
    ExpectColour(At(target, 3, 6, 0, 0), black, "left of the scissor");
    ExpectColour(At(target, 12, 13, 0, 0), black, "right of the scissor");
    ExpectColour(At(destination, 0, 0, 0, 0), red, "the copy's destination");
    ExpectColour(At(destination, 15, 15, 0, 0), red, "the copy's destination, far corner");
    ExpectColour(At(source, 8, 8, 0, 0), red, "the copy's source");
    EXPECT_FALSE(log.Contains("error")) << console.Text();
}
} // namespace texturecopyglesdraw_tests
