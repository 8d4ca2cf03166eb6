// The procedural textures: their settings, their pixels in memory, and the same pixels read back
// from the OpenGL ES device after the upload (a 4 x 4 texture drawn over the 16 x 16 target).
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "framework/scene/TextureFactory.h"
#include "tests/engine/graphics/textures/objects/TextureDrawTestSupport.h"

namespace texturefactory_tests
{
using VelmoraRuntime::TextureFactory;

const ColorRGBAf kFirst(0.8f, 0.2f, 0.4f, 1.0f);
const ColorRGBAf kSecond(0.1f, 0.6f, 0.9f, 0.5f);

class TextureFactoryDraw : public texturedraw_tests::TextureDrawTest
{
protected:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        TextureDrawTest::SetUp();
    }
    void TearDown() override
    {
        for (Texture2D*& t : made)
            texture_tests::DestroyTexture(t);
        made.clear();
        TextureDrawTest::TearDown();
    }
    Texture2D* Keep(Texture2D* t)
    {
        if (t != nullptr)
            made.push_back(t);
        return t;
    }

    // `mask` lists the rows from the top (y = n - 1) down; '#' is the first colour, '.' the
    // second. Checks every pixel in memory, then every device pixel under each texel.
    void ExpectPixels(Texture2D* texture, const std::vector<std::string>& mask, const char* what)
    {
        ASSERT_NE(texture, nullptr) << what;
        const int n = int(mask.size());
        ASSERT_EQ(texture->GetDataWidth(), n) << what;
        ASSERT_EQ(texture->GetDataHeight(), n) << what;
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32) << what;
        EXPECT_EQ(texture->CountDataMipmaps(), 1) << what;
        EXPECT_EQ(texture->GetWrapModeU(), 1) << what;
        EXPECT_EQ(texture->GetSettings().m_WrapV, 1) << what;
        EXPECT_EQ(texture->GetFilterMode(), n == 1 ? 0 : 1) << what;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const ColorRGBAf want = mask[size_t(n - 1 - y)][size_t(x)] == '#' ? kFirst : kSecond;
                const ColorRGBAf got = texture->GetPixel(0, x, y);
                EXPECT_NEAR(got.r, want.r, 0.01f) << what << " at " << x << "," << y;
                EXPECT_NEAR(got.b, want.b, 0.01f) << what << " at " << x << "," << y;
                EXPECT_NEAR(got.a, want.a, 0.01f) << what << " at " << x << "," << y;
            }
        // Point sampling for the read-back so that each texel covers whole device pixels.
        texture->SetFilterMode(0);
        const std::vector<uint8_t> pixels = Draw(*texture);
        const int cell = kSize / n;
        int bad = 0;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px)
            {
                const int x = px / cell, y = py / cell;
                const ColorRGBAf want = mask[size_t(n - 1 - y)][size_t(x)] == '#' ? kFirst : kSecond;
                const float channels[4] = {want.r, want.g, want.b, want.a};
                for (int c = 0; c < 4; ++c)
                {
                    const int expected = int(std::lround(channels[c] * 255.0f));
                    const int actual = pixels[size_t(py * kSize + px) * 4 + size_t(c)];
                    if (std::abs(actual - expected) > 2 && bad++ < 4)
                        ADD_FAILURE() << what << ": device pixel " << px << "," << py << " channel " << c << " is "
                                      << actual << ", want " << expected;
                }
            }
        EXPECT_EQ(bad, 0) << what;
    }

    std::vector<Texture2D*> made;
};

TEST_F(TextureFactoryDraw, DiscOfFourMatchesItsTable)
{
    // Inside on the 3 x 3 block x, y in 1..3 (squared offsets from (2, 2) at most 2); row 0 and
    // column 0 outside.
    ExpectPixels(Keep(TextureFactory::CreateDisc(4, kFirst, kSecond)), {".###", ".###", ".###", "...."}, "disc 4");
    ExpectPixels(Keep(TextureFactory::CreateDisc(2, kFirst, kSecond)), {".#", ".."}, "disc 2");
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(TextureFactoryDraw, QuadrantsAndCrossesOfFour)
{
    struct Case
    {
        const char* what;
        Texture2D* (*make)(int32_t, const ColorRGBAf&, const ColorRGBAf&);
        std::vector<std::string> mask;
    };
    // The middle row and column (x = 2 or y = 2) always take the second colour.
    const Case cases[] = {
        {"top left", &TextureFactory::CreateQuadrantTopLeft, {"##..", "....", "....", "...."}},
        {"top right", &TextureFactory::CreateQuadrantTopRight, {"...#", "....", "....", "...."}},
        {"bottom left", &TextureFactory::CreateQuadrantBottomLeft, {"....", "....", "##..", "##.."}},
        {"bottom right", &TextureFactory::CreateQuadrantBottomRight, {"....", "....", "...#", "...#"}},
    };
    for (const Case& c : cases)
        ExpectPixels(Keep(c.make(4, kFirst, kSecond)), c.mask, c.what);
    // The second diagonal is centred on x + y = n, one off the true anti-diagonal.
    ExpectPixels(Keep(TextureFactory::CreateCross(4, 0, kFirst, kSecond)), {".#.#", "..#.", ".#.#", "#..."},
                 "cross 4, width 0");
    ExpectPixels(Keep(TextureFactory::CreateCross(4, 1, kFirst, kSecond)), {"####", ".###", "####", "##.#"},
                 "cross 4, width 1");
}

TEST_F(TextureFactoryDraw, SolidsAndSizesTheTextureRefuses)
{
    ExpectPixels(Keep(TextureFactory::CreateSolid(kFirst)), {"#"}, "solid colour");
    ExpectPixels(Keep(TextureFactory::CreateSolid(4, kSecond)), {"....", "....", "....", "...."}, "solid 4");
    Texture2D* gray = Keep(TextureFactory::CreateSolid(0.25f));
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->GetDataWidth(), 1);
    EXPECT_EQ(gray->GetFilterMode(), 0);
    const ColorRGBAf g = gray->GetPixel(0, 0, 0);
    EXPECT_NEAR(g.r, 0.25f, 0.01f);
    EXPECT_NEAR(g.g, 0.25f, 0.01f);
    EXPECT_NEAR(g.a, 1.0f, 0.01f);
    Texture2D* grayN = Keep(TextureFactory::CreateSolid(3, 0.75f));
    ASSERT_NE(grayN, nullptr);
    EXPECT_EQ(grayN->GetFilterMode(), 1);
    EXPECT_NEAR(grayN->GetPixel(0, 2, 2).b, 0.75f, 0.01f);
    // A side of 0 writes no pixel and the texture takes it as empty; a negative side is refused
    // by the texture (logged) and nothing is handed out.
    Texture2D* empty = Keep(TextureFactory::CreateDisc(0, kFirst, kSecond));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetDataWidth(), 0);
    log.Clear();
    EXPECT_EQ(TextureFactory::CreateSolid(-3, kFirst), nullptr);
    EXPECT_EQ(log.Count("Texture has out of range width / height"), 1);
}
} // namespace texturefactory_tests
