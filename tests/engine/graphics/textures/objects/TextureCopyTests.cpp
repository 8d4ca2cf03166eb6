#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/textures/TextureCopy.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/textures/objects/TextureTestSupport.h"

namespace texturecopytests_tests
{
using texture_tests::TextureTest;

// A readable RGBA32 texture whose texel i holds the bytes (i, i, i, i).
Texture2D* MakeNumbered(TextureTest& test, Texture2D* t, int32_t w, int32_t h)
{
    (void)test;
    EXPECT_TRUE(t->InitTexture(w, h, kTexFormatRGBA32, 0, 1, 1, 0));
    uint8_t* p = t->GetImageData()->pixels;
    for (int32_t i = 0; i < w * h; ++i)
        std::memset(p + i * 4, i, 4);
    return t;
}

class TextureCopyTest : public TextureTest
{
};

TEST_F(TextureCopyTest, RegionCopyKeepsReadableDataInStep)
{
    Texture2D* a = MakeNumbered(*this, Make(), 4, 4);
    Texture2D* b = MakeNumbered(*this, Make(), 4, 4);
    std::memset(b->GetImageData()->pixels, 0xEE, 64);
    ASSERT_TRUE(CopyTextureRegion(a, 0, 0, 1, 1, 2, 2, b, 0, 0, 2, 0));
    const uint8_t* d = b->GetImageData()->pixels;
    EXPECT_EQ(d[(0 * 4 + 2) * 4], 5);  // (1,1) of the source
    EXPECT_EQ(d[(1 * 4 + 3) * 4], 10); // (2,2)
    EXPECT_EQ(d[(0 * 4 + 0) * 4], 0xEE);
    // A width of 0 passes and copies nothing.
    EXPECT_TRUE(CopyTextureRegion(a, 0, 0, 0, 0, 0, 2, b, 0, 0, 0, 0));
    EXPECT_EQ(d[0], 0xEE);
}

TEST_F(TextureCopyTest, RefusalsLogTheirMessages)
{
    Texture2D* a = MakeNumbered(*this, Make(), 4, 4);
    Texture2D* b = MakeNumbered(*this, Make(), 4, 4);
    Texture2D* small = MakeNumbered(*this, Make(), 2, 2);
    struct Case
    {
        bool result;
        const char* message;
    };
    const Case cases[] = {
        {CopyTexture(nullptr, b), "Graphics.CopyTexture called with null source texture"},
        {CopyTexture(a, nullptr), "Graphics.CopyTexture called with null destination texture"},
        {CopyTexture(a, a), "Graphics.CopyTexture(Texture, Texture) called with identical source and destination "
                            "texture."},
        {CopyTexture(a, small), "Graphics.CopyTexture called with mismatching texture sizes (src 4x4x1 dst 2x2x1)"},
        {CopyTextureElementMip(a, 0, 0, a, 0, 0), "Graphics.CopyTexture called with identical source and destination "
                                                  "element (srcElement 0, srcMip 0, dstElement 0, dstMip 0)."},
        {CopyTextureElementMip(a, 1, 0, b, 0, 0), "Graphics.CopyTexture called with invalid source element index "
                                                  "(got 1, have 1 elements/layers)"},
        {CopyTextureElementMip(a, 0, 3, b, 0, 0), "Graphics.CopyTexture called with invalid source mip level (got 3, "
                                                  "have 1 mips)"},
        // Negative positions and sizes are refused, not copied outside the images.
        {CopyTextureRegion(a, 0, 0, -2, 0, 4, 4, b, 0, 0, 0, 0),
         "Graphics.CopyTexture called with negative region coordinate or size (srcX -2, srcY 0, srcWidth 4, "
         "srcHeight 4, dstX 0, dstY 0)"},
        {CopyTextureRegion(a, 0, 0, 0, 0, 2, -1, b, 0, 0, 0, 0),
         "Graphics.CopyTexture called with negative region coordinate or size (srcX 0, srcY 0, srcWidth 2, "
         "srcHeight -1, dstX 0, dstY 0)"},
        {CopyTextureRegion(a, 0, 0, 3, 0, 2, 2, b, 0, 0, 0, 0),
         "Graphics.CopyTexture called with region not fitting in source element (srcX 3, srcY 0, srcWidth 2, "
         "srcHeight 2, srcMip 0)"},
        {CopyTextureRegion(a, 0, 0, 0, 0, 2, 2, small, 0, 0, 1, 1),
         "Graphics.CopyTexture called with region not fitting in destination element (dstX 1, dstY 1, srcWidth 2, "
         "srcHeight 2, dstMip 0)"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.result) << c.message;
        EXPECT_EQ(log.Count(c.message), 1) << c.message;
    }
    // Nothing was changed by the refusals.
    EXPECT_EQ(b->GetImageData()->pixels[0], 0);
    EXPECT_EQ(b->GetImageData()->pixels[5 * 4], 5);
}

TEST_F(TextureCopyTest, WholeCopyChecksDataSizes)
{
    Texture2D* a = MakeNumbered(*this, Make(), 4, 4);
    Texture2D* b = Make();
    ASSERT_TRUE(b->InitTexture(4, 4, kTexFormatRGB24, 0, 1, 1, 0));
    log.Clear();
    EXPECT_FALSE(CopyTexture(a, b));
    EXPECT_EQ(log.Count("Graphics.CopyTexture called with mismatching texture data sizes, perhaps formats are "
                        "incompatible? (srcsize=64 dstsize=48)"),
              1);
    Texture2D* c = Make();
    ASSERT_TRUE(c->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, 1, 0));
    EXPECT_TRUE(CopyTexture(a, c));
    EXPECT_EQ(0, std::memcmp(a->GetImageData()->pixels, c->GetImageData()->pixels, 64));
}
} // namespace texturecopytests_tests
