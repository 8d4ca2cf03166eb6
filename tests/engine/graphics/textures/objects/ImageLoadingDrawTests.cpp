// Pictures loaded from PNG bytes drawn on the OpenGL ES device (surfaceless Mesa), and the
// drawn target read back into textures with Texture2D::ReadPixels: clipping, placement and the
// row flip on real pixels.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/object/Object.h"
#include "tests/engine/graphics/textures/imagefile/ImageFileTestSupport.h"

namespace imageloadingdraw_tests
{
class ImageLoadingDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    void TearDown() override
    {
        // Textures go while the device that holds their GL objects still exists.
        for (Texture2D*& t : made)
            texture_tests::DestroyTexture(t);
        made.clear();
        TextureDrawTest::TearDown();
    }

    std::vector<Texture2D*> made;
};

// A 16 x 16 RGB picture; file row y (top first) is texture row 15 - y.
std::vector<uint8_t> PatternRows()
{
    std::vector<uint8_t> rows(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            uint8_t* p = &rows[size_t(y * 16 + x) * 3];
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 16);
            p[2] = uint8_t(255 - x * 8);
        }
    return rows;
}

TEST_F(ImageLoadingDraw, LoadedPngDrawsAndReadsBack)
{
    imagefile_tests::PngRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.colorType = 2;
    recipe.rows = PatternRows();
    const std::vector<uint8_t> png = imagefile_tests::MakePng(recipe);
    Texture2D* t = texture_tests::NewTexture2D();
    made.push_back(t);
    ASSERT_TRUE(t->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    ASSERT_TRUE(LoadImageAndApply(*t, png.data(), png.size(), 0, false));
    ASSERT_TRUE(t->IsUploaded());
    const std::vector<uint8_t> screen = Draw(*t);
    // Screen row 0 is the bottom: the file's last row.
    int mismatches = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* s = &screen[size_t(y * kSize + x) * 4];
            const uint8_t* f = &recipe.rows[size_t((15 - y) * 16 + x) * 3];
            for (int c = 0; c < 3; ++c)
                mismatches += std::abs(int(s[c]) - int(f[c])) > 2 ? 1 : 0;
            mismatches += s[3] != 255 ? 1 : 0;
        }
    EXPECT_EQ(mismatches, 0);

    // ReadPixels: source x -4 with width 16 reads 12 columns from x 0 into destination x 2.
    Texture2D* r = texture_tests::NewTexture2D();
    made.push_back(r);
    ASSERT_TRUE(r->InitTexture(16, 16, kTexFormatRGBA32, 0, 1, -1, 0));
    std::memset(r->GetImageData()->pixels, 0, 16 * 16 * 4);
    r->ReadPixels(0, -4, 0, 16, 16, 2, 0, false, false);
    const uint8_t* got = r->GetImageData()->pixels;
    mismatches = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const uint8_t* g = got + size_t(y * 16 + x) * 4;
            if (x < 2 || x >= 14)
            {
                mismatches += g[0] != 0 || g[3] != 0 ? 1 : 0;
                continue;
            }
            const uint8_t* s = &screen[size_t(y * kSize + x - 2) * 4];
            for (int c = 0; c < 4; ++c)
                mismatches += g[c] != s[c] ? 1 : 0;
        }
    EXPECT_EQ(mismatches, 0);

    // With the flip flag the rows of the written rectangle come reversed; RGB24 takes the colours.
    Texture2D* f = texture_tests::NewTexture2D();
    made.push_back(f);
    ASSERT_TRUE(f->InitTexture(16, 16, kTexFormatRGB24, 0, 1, -1, 0));
    f->ReadPixels(0, 0, 0, 16, 16, 0, 0, true, false);
    mismatches = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const uint8_t* g = f->GetImageData()->pixels + size_t(y * 16 + x) * 3;
            const uint8_t* s = &screen[size_t((15 - y) * kSize + x) * 4];
            for (int c = 0; c < 3; ++c)
                mismatches += g[c] != s[c] ? 1 : 0;
        }
    EXPECT_EQ(mismatches, 0);
    // Outside a frame the back buffer read is reported, and done.
    EXPECT_EQ(log.Count("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame."),
              2);
}
} // namespace imageloadingdraw_tests
