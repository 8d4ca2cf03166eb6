#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageKernels.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace mipmap_tests
{
using graphics_tests::GfxLogCapture;

TEST(MipMapSizes, LevelSizesOfEveryFamily)
{
    struct Case
    {
        int w, h, format;
        uint64_t bytes;
    };
    const Case cases[] = {
        {1, 1, 10, 8},     {5, 5, 10, 32},     {0, 4, 4, 0},      {4, -1, 4, 0},    {1, 1, 30, 32},
        {1, 1, 32, 32},    {12, 12, 49, 144},  {5, 5, 34, 13},    {4, 4, 34, 8},    {1, 1, 34, 8},
        {1, 1, 43, 16},    {5, 3, 47, 20},     {8, 8, 11, 64},    {5, 4, 26, 16},   {9, 9, 36, 144},
        {17, 8, 31, 34},   {7, 9, 33, 36},     {13, 13, 54, 256}, {11, 5, 56, 32},  {17, 17, 51, 144},
        {21, 10, 52, 48},  {25, 1, 59, 48},    {3, 3, 21, 18},    {3, 3, 5, 36},    {2, 2, 20, 64},
        {3, 2, 1001, 6},   {3, 2, 1002, 12},   {3, 3, 60, 8},     {3, 3, 61, 16},   {3, 3, 99, 0},
        {65536, 65536, 20, 68719476736ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeMipmapSize(c.w, c.h, c.format), c.bytes) << c.w << "x" << c.h << " format " << c.format;
}

TEST(MipMapSizes, ChainsAndLevels)
{
    EXPECT_EQ(ComputeMipChainSize(4, 4, 4, 3), 64u + 16u + 4u);
    EXPECT_EQ(ComputeMipChainSize(4, 1, 5, 3), 16u + 8u + 4u);
    EXPECT_EQ(ComputeMipChainSize(0, 4, 4, 3), 0u);
    EXPECT_EQ(ComputeMipChainSize(8, 8, 10, 4), 32u + 8u + 8u + 8u);
    EXPECT_EQ(ComputeTextureSize(8, 2, 4), 64u + 16u + 8u + 4u);
    EXPECT_EQ(ComputeTextureSize(0, 2, 4), 0u);
    EXPECT_EQ(ComputeMipLevelSize(8, 2, 4, 2), 8u);
    EXPECT_EQ(ComputeMipLevelSize(8, 2, 4, 40), 4u);
    EXPECT_EQ(ComputeMipChainSize(1, 1, 4, 40), 160u);
    EXPECT_EQ(ComputeMipChainSize(-4, 4, 4, 3), 0u);
    EXPECT_EQ(ComputeMipLevelSize(-8, 2, 4, 2), 0u);
}

void FillRandom(uint8_t* p, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(rng());
}

TEST(CreateMipMap, TwoDimensionalChainIsSuccessiveBilinearHalving)
{
    // 2 x 2 RGBA32: one 1 x 1 level, the truncated average of the four pixels.
    uint8_t chain[16 + 4 + 16] = {0, 10, 20, 255, 1, 11, 21, 254, 2, 12, 22, 253, 3, 13, 23, 0};
    CreateMipMap(chain, 2, 2, 1, kTexFormatRGBA32);
    for (int c = 0; c < 4; ++c)
    {
        const uint32_t top = (chain[c] * 128u + chain[4 + c] * 128u) >> 8;
        const uint32_t bottom = (chain[8 + c] * 128u + chain[12 + c] * 128u) >> 8;
        EXPECT_EQ(chain[16 + c], (top * 128 + bottom * 128) >> 8) << c;
    }
    for (int i = 20; i < 36; ++i)
        EXPECT_EQ(chain[i], 0) << i;

    // A 16 x 4 chain in several formats: every level is the mode 2 blit of the one before.
    for (int format : {kTexFormatRGBA32, kTexFormatRGB565, kTexFormatRGBAHalf, kTexFormatRFloat, kTexFormatAlpha8})
    {
        SCOPED_TRACE(format);
        const int b = GetBytesFromTextureFormat(format);
        const size_t size = size_t(ComputeMipChainSize(16, 4, format, 5));
        std::vector<uint8_t> data(size + 8, 0xEE);
        FillRandom(data.data(), size_t(16 * 4 * b), 3);
        if (format == kTexFormatRFloat || format == kTexFormatRGBAHalf)
            for (int i = 0; i < 16 * 4 * b; i += 2)
                data[size_t(i + 1)] &= 0x3B; // finite values
        std::vector<uint8_t> expected = data;
        CreateMipMap(data.data(), 16, 4, 1, format);
        uint8_t* level = expected.data();
        int w = 16, h = 4;
        for (int l = 1; l < 5; ++l)
        {
            const int w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1);
            uint8_t* next = level + w * h * b;
            RemapImage(ImageReference(w, h, w * b, format, level), ImageReference(w2, h2, w2 * b, format, next), 2);
            level = next;
            w = w2;
            h = h2;
        }
        EXPECT_EQ(data, expected);
        for (size_t i = size; i < data.size(); ++i)
            EXPECT_EQ(data[i], 0xEE);
    }
}

TEST(CreateMipMap, VolumeLevelsAverageSlicePairs)
{
    // 2 x 2 x 3 RGBA32: level 1 is 1 x 1 x 1 from slices 0 and 1 only.
    std::vector<uint8_t> chain(16 * 3 + 4, 0);
    FillRandom(chain.data(), 48, 11);
    std::vector<uint8_t> a(4), s(4);
    RemapImage(ImageReference(2, 2, 8, kTexFormatRGBA32, chain.data()), ImageReference(1, 1, 4, kTexFormatRGBA32, a.data()), 2);
    RemapImage(ImageReference(2, 2, 8, kTexFormatRGBA32, chain.data() + 16),
               ImageReference(1, 1, 4, kTexFormatRGBA32, s.data()), 2);
    CreateMipMap(chain.data(), 2, 2, 3, kTexFormatRGBA32);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(chain[48 + size_t(c)], (a[size_t(c)] + s[size_t(c)]) >> 1) << c;

    // Float and half slices average in floating point.
    float fchain[2 + 1] = {1.0f, 2.0f, -7.0f};
    CreateMipMap(reinterpret_cast<uint8_t*>(fchain), 1, 1, 2, kTexFormatRFloat);
    EXPECT_EQ(fchain[2], 1.5f);
    uint16_t hchain[3] = {0x3C00, 0x0001, 0};
    CreateMipMap(reinterpret_cast<uint8_t*>(hchain), 1, 1, 2, kTexFormatRHalf);
    EXPECT_EQ(hchain[2], FloatToHalfRounded((1.0f + HalfToFloat(1)) * 0.5f));
    // Packed 16-bit pixels average byte by byte.
    uint16_t pchain[3] = {0x00FF, 0xFF01, 0};
    CreateMipMap(reinterpret_cast<uint8_t*>(pchain), 1, 1, 2, kTexFormatRGB565);
    EXPECT_EQ(pchain[2], 0x7F80);
}

TEST(CreateMipMap, InvalidSizesAndFormats)
{
    GfxLogCapture log;
    uint8_t data[64];
    std::memset(data, 0x42, sizeof(data));
    CreateMipMap(data, 0, 7, 1, kTexFormatRGBA32);
    EXPECT_EQ(GfxLogCapture::Count("Invalid width (0) or height (7) used for creating mipmaps."), 1);
    ASSERT_EQ(GfxLogCapture::Entries().size(), 1u);
    EXPECT_EQ(GfxLogCapture::Entries()[0].mode, kLogModeWarning);
    GfxLogCapture::Clear();
    CreateMipMap(data, 4, -2, 1, kTexFormatRGBA32);
    EXPECT_EQ(GfxLogCapture::Count("Invalid width (4) or height (-2) used for creating mipmaps."), 1);
    GfxLogCapture::Clear();
    for (int format : {10, 9, 1001, 0, -1, 5000})
        CreateMipMap(data, 2, 2, 1, format);
    CreateMipMap(data, 1, 1, 1, kTexFormatRGBA32);
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
    for (uint8_t v : data)
        EXPECT_EQ(v, 0x42);
}
} // namespace mipmap_tests
