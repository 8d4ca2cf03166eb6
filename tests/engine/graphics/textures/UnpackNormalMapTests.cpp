// Two-channel normal map unpacking: the per-texel rule on its edge values, and views that are
// padded, clipped, bottom-up or not RGBA32.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/UnpackNormalMap.h"

namespace unpacknormalmap_tests
{
struct Texel
{
    uint8_t in[4];
    uint8_t out[4];
};

TEST(UnpackNormalMap, TexelsFollowTheRule)
{
    const Texel cases[] = {
        {{0, 128, 0, 128}, {128, 128, 254, 255}},   // flat: never exactly 0, so 254
        {{9, 127, 9, 127}, {127, 127, 254, 255}},
        {{5, 0, 5, 0}, {0, 0, 0, 255}},             // r = -1
        {{5, 255, 5, 255}, {255, 255, 0, 255}},
        {{0, 128, 0, 255}, {255, 128, 0, 255}},     // r slightly below 0
        {{17, 100, 33, 200}, {200, 100, 202, 255}},
        {{0, 64, 0, 64}, {64, 64, 181, 255}},
    };
    for (const Texel& c : cases)
    {
        uint8_t p[4];
        std::memcpy(p, c.in, 4);
        UnpackNormalMapPixels(p, int32_t(1));
        EXPECT_EQ(std::memcmp(p, c.out, 4), 0) << int(c.in[3]) << "," << int(c.in[1]) << " -> " << int(p[0]) << ","
                                               << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
    }
}

TEST(UnpackNormalMap, AllPairsNeverExceed254AndCountZeroBlues)
{
    std::vector<uint8_t> pixels(65536 * 4);
    for (int a = 0; a < 256; ++a)
        for (int g = 0; g < 256; ++g)
        {
            uint8_t* p = &pixels[(a * 256 + g) * 4];
            p[0] = 1, p[1] = uint8_t(g), p[2] = 2, p[3] = uint8_t(a);
        }
    UnpackNormalMapPixels(pixels.data(), int32_t(65536));
    int zero = 0, maximum = 0;
    for (int i = 0; i < 65536; ++i)
    {
        zero += pixels[i * 4 + 2] == 0;
        maximum = std::max(maximum, int(pixels[i * 4 + 2]));
        ASSERT_EQ(pixels[i * 4 + 3], 255);
        ASSERT_EQ(pixels[i * 4 + 0], uint8_t(i / 256));
        ASSERT_EQ(pixels[i * 4 + 1], uint8_t(i % 256));
    }
    EXPECT_EQ(zero, 14496);
    EXPECT_EQ(maximum, 254);
}

TEST(UnpackNormalMap, CountsBelowOneAndEmptyViewsChangeNothing)
{
    uint8_t p[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> before(p, p + 8);
    UnpackNormalMapPixels(p, int32_t(0));
    UnpackNormalMapPixels(p, int32_t(-5));
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), before);
    UnpackNormalMap(ImageReference(0, 2, 0, kTexFormatRGBA32, p));
    UnpackNormalMap(ImageReference(2, 0, 8, kTexFormatRGBA32, p));
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), before);
}

TEST(UnpackNormalMap, ViewsAreWalkedByTheirRowsAndOtherFormatsLeftAlone)
{
    // Two rows of two texels with 4 bytes of padding each: the padding is never touched.
    uint8_t buffer[24];
    for (int i = 0; i < 24; ++i)
        buffer[i] = uint8_t(64);
    ImageReference padded(2, 2, 12, kTexFormatRGBA32, buffer);
    UnpackNormalMap(padded);
    for (int row = 0; row < 2; ++row)
    {
        for (int t = 0; t < 2; ++t)
        {
            const uint8_t expected[4] = {64, 64, 181, 255};
            EXPECT_EQ(std::memcmp(buffer + row * 12 + t * 4, expected, 4), 0);
        }
        for (int k = 8; k < 12; ++k)
            EXPECT_EQ(buffer[row * 12 + k], 64);
    }
    // A bottom-up view (negative row bytes) covers the same rows.
    uint8_t flipped[16];
    std::memset(flipped, 64, 16);
    UnpackNormalMap(ImageReference(2, 2, 8, kTexFormatRGBA32, flipped).GetBottomUpView());
    EXPECT_EQ(flipped[2], 181);
    EXPECT_EQ(flipped[14], 181);
    // An RGB24 view: 3 bytes per texel, so the 4-byte rule would run past its memory.
    uint8_t rgb[12];
    std::memset(rgb, 64, 12);
    UnpackNormalMap(ImageReference(2, 2, 6, kTexFormatRGB24, rgb));
    for (uint8_t b : rgb)
        EXPECT_EQ(b, 64);
}
} // namespace unpacknormalmap_tests
