#include <gtest/gtest.h>
#include <set>
#include "engine/graphics/textures/GLTextureSettings.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace textureformat_tests
{
// Restores the device caps record the texture format queries read.
class TextureFormatTest : public ::testing::Test
{
protected:
    void SetUp() override { GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps(); }
    void TearDown() override { GetTextureFormatDeviceCaps() = TextureFormatDeviceCaps(); }
    static void SetNPOT(int32_t level, bool compressedPOT)
    {
        GetTextureFormatDeviceCaps().npotSupport = level;
        GetTextureFormatDeviceCaps().compressedTexturesRequirePOT = compressedPOT;
    }
};

std::set<int> Range(std::initializer_list<std::pair<int, int>> ranges)
{
    std::set<int> s;
    for (const auto& r : ranges)
        for (int i = r.first; i <= r.second; ++i)
            s.insert(i);
    return s;
}

TEST_F(TextureFormatTest, FormatClassesOverEveryNumber)
{
    const std::set<int> valid = Range({{1, 27}, {30, 36}, {41, 63}});
    const std::set<int> block = Range({{10, 12}, {24, 29}, {34, 36}, {41, 47}});
    std::set<int> compressed = block;
    for (int f : Range({{30, 33}, {48, 59}}))
        compressed.insert(f);
    for (int f = -3; f < 1100; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(IsValidTextureFormat(f), valid.count(f) == 1);
        EXPECT_EQ(IsBlock4x4Format(f), block.count(f) == 1);
        EXPECT_EQ(IsCompressedFormat(f), compressed.count(f) == 1);
        EXPECT_EQ(IsHalfFormat(f), f == 15 || f == 16 || f == 17);
        EXPECT_EQ(IsFloatFormat(f), f == 6 || f == 18 || f == 19 || f == 20 || f == 23);
        EXPECT_EQ(IsDeviceSupportRequiredFormat(f), f >= 15 && f <= 22);
        EXPECT_EQ(GetTextureSizeAlignment(f), block.count(f) ? 4 : 1);
        if (compressed.count(f))
        {
            EXPECT_EQ(GetBytesFromTextureFormat(f), 0);
            EXPECT_EQ(GetTextureFormatExtraBytes(f), 0);
        }
    }
    // Format 28 is a block format without being valid for a texture.
    EXPECT_TRUE(IsBlock4x4Format(28));
    EXPECT_FALSE(IsValidTextureFormat(28));
}

TEST_F(TextureFormatTest, BytesPerPixelRowBytesAndExtraBytes)
{
    const std::pair<int, int> cases[] = {
        {1, 1},  {63, 1}, {1001, 1}, {2, 2},    {7, 2},  {9, 2},  {13, 2}, {15, 2}, {21, 2}, {62, 2},
        {1002, 2}, {3, 3}, {8, 3},   {4, 4},    {5, 4},  {14, 4}, {16, 4}, {18, 4}, {22, 4}, {1000, 4},
        {17, 8}, {19, 8}, {23, 12},  {6, 16},   {20, 16}, {0, 0}, {10, 0}, {24, 0}, {61, 0}, {-1, 0},
        {64, 0}, {999, 0}, {1003, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(GetBytesFromTextureFormat(c.first), c.second);
        EXPECT_EQ(GetRowBytesFromWidthAndFormat(10, c.first), 10 * c.second);
        EXPECT_EQ(GetTextureFormatExtraBytes(c.first), c.second);
    }
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(INT32_MAX, 20), INT32_MAX);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(INT32_MIN, 4), INT32_MIN);
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(INT32_MAX / 4, 4), (INT32_MAX / 4) * 4);
}

TEST_F(TextureFormatTest, DecompressionMinimumSize)
{
    for (int f = -1; f < 70; ++f)
    {
        int expected = 1;
        if (f == 30 || f == 31)
            expected = 16;
        else if (f == 32 || f == 33 || f == 60 || f == 61)
            expected = 8;
        else if ((f >= 10 && f <= 12) || (f >= 24 && f <= 27) || (f >= 34 && f <= 36) || (f >= 41 && f <= 47))
            expected = 4;
        EXPECT_EQ(GetTextureFormatBlockSize(f), expected) << f;
    }
}

TEST_F(TextureFormatTest, DeviceTextureSizeRule)
{
    struct Case
    {
        int npot;
        bool compressedPOT;
        int size;
        bool mips;
        int format;
        int expected;
    };
    const Case cases[] = {
        {2, false, 100, true, 4, 100},  {1, false, 100, true, 4, 128},  {0, false, 100, true, 4, 128},
        {1, false, 100, false, 4, 100}, {0, false, 100, false, 4, 128}, {1, true, 36, false, 10, 64},
        {1, false, 36, false, 10, 36},  {2, true, 36, false, 10, 36},   {2, false, 6, false, 34, 8},
        {2, false, 6, false, 30, 6},    {2, false, 5, true, 10, 8},     {2, false, 5, true, 28, 8},
        {1, true, 6, false, 41, 8},     {1, true, 20, false, 48, 32},   {1, true, 20, false, 4, 20},
        {0, false, 64, true, 4, 64},    {0, false, 1, true, 4, 1},      {2, false, 0, true, 4, 0},
        {0, false, INT32_MAX, true, 4, INT32_MAX}, {2, false, INT32_MAX, true, 10, INT32_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.npot << " " << c.compressedPOT << " " << c.size << " " << c.mips << " "
                                          << c.format);
        SetNPOT(c.npot, c.compressedPOT);
        EXPECT_EQ(GetDeviceTextureSize(c.size, c.mips, c.format), c.expected);
    }
}

TEST_F(TextureFormatTest, NPOTSupportByMips)
{
    const bool expected[3][2] = {{false, false}, {true, false}, {true, true}}; // [level][mips]
    for (int level = 0; level < 3; ++level)
    {
        SetNPOT(level, false);
        EXPECT_EQ(IsNPOTSupported(false), expected[level][0]) << level;
        EXPECT_EQ(IsNPOTSupported(true), expected[level][1]) << level;
    }
}

TEST_F(TextureFormatTest, MipLevelDistance)
{
    EXPECT_EQ(GetMipLevelDistance(512, 256, 100, 100), 2);
    EXPECT_EQ(GetMipLevelDistance(100, 100, 512, 256), 0);
    EXPECT_EQ(GetMipLevelDistance(256, 1024, 256, 256), 2);
    EXPECT_EQ(GetMipLevelDistance(257, 1, 128, 1), 2);
    EXPECT_EQ(GetMipLevelDistance(1, 1, 1, 1), 0);
    EXPECT_EQ(GetMipLevelDistance(INT32_MAX, 0, 1, -5), 31);
}

TEST_F(TextureFormatTest, FilteringIsForcedToPointOnlyWhereTheDeviceCannotFilter)
{
    struct Case
    {
        bool half, flt, depth;
        int format;
        bool renderTexture;
        int expectedFilter;
    };
    const Case cases[] = {
        {false, true, true, 15, false, 0}, {false, true, true, 17, false, 0}, {true, false, true, 17, false, 2},
        {true, false, true, 6, false, 0},  {true, false, true, 23, false, 0}, {false, false, false, 4, false, 2},
        {false, true, true, 2, true, 0},   {false, true, true, 13, true, 0},  {false, true, true, 15, true, 0},
        {true, false, true, 11, true, 0},  {true, false, true, 14, true, 0},  {true, true, false, 1, true, 0},
        {true, true, false, 3, true, 2},   {false, false, true, 1, true, 2},  {false, false, false, 0, true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.format << (c.renderTexture ? " rt" : ""));
        GetTextureFormatDeviceCaps().hasHalfFloatFiltering = c.half;
        GetTextureFormatDeviceCaps().hasFloatFiltering = c.flt;
        GetTextureFormatDeviceCaps().hasDepthFiltering = c.depth;
        GLTextureSettings s;
        s.m_FilterMode = 2;
        s.m_Aniso = 7;
        s.m_WrapU = 3;
        if (c.renderTexture)
            ForceFilteringForRenderTextureFormat(s, c.format);
        else
            ForceFilteringForFormat(s, c.format);
        EXPECT_EQ(s.m_FilterMode, c.expectedFilter);
        EXPECT_EQ(s.m_Aniso, 7);
        EXPECT_EQ(s.m_WrapU, 3);
    }
}

TEST_F(TextureFormatTest, DeviceFormatTableAndNumbersOutsideIt)
{
    // (format, linear, sRGB) rows of the device format table.
    const int table[64][2] = {
        {0, 0},     {61, 0},    {75, 0},    {7, 3},     {8, 4},     {81, 80},   {82, 0},    {53, 0},
        {65, 63},   {62, 0},    {90, 89},   {92, 91},   {94, 93},   {55, 0},    {66, 64},   {45, 0},
        {46, 0},    {48, 0},    {49, 0},    {50, 0},    {52, 0},    {136, 0},   {59, 0},    {51, 0},
        {99, 0},    {102, 101}, {95, 0},    {97, 0},    {90, 89},   {94, 93},   {104, 103}, {108, 107},
        {106, 105}, {110, 109}, {113, 114}, {111, 0},   {112, 0},   {0, 0},     {0, 0},     {0, 0},
        {0, 0},     {120, 0},   {121, 0},   {122, 0},   {123, 0},   {115, 114}, {117, 116}, {119, 118},
        {125, 124}, {127, 126}, {129, 128}, {131, 130}, {133, 132}, {135, 134}, {125, 124}, {127, 126},
        {129, 128}, {131, 130}, {133, 132}, {135, 134}, {113, 0},   {119, 0},   {6, 2},     {5, 1},
    };
    for (int f = 0; f < 64; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(GetDeviceFormat(f, 0), uint32_t(table[f][0]));
        EXPECT_EQ(GetDeviceFormat(f, 1), uint32_t(table[f][1] != 0 ? table[f][1] : table[f][0]));
    }
    for (int f : {-1, -1000, 64, 1000, 1002, INT32_MAX, INT32_MIN})
    {
        EXPECT_EQ(GetDeviceFormat(f, 0), 0u) << f;
        EXPECT_EQ(GetDeviceFormat(f, 1), 0u) << f;
    }
}

TEST_F(TextureFormatTest, AlphaAndHDRPredicates)
{
    const std::set<int> alpha = {1, 2, 4, 5, 6, 9, 11, 12, 13, 14, 17, 20, 25, 31, 33, 36, 46, 47,
                                 54, 55, 56, 57, 58, 59, 61};
    const std::set<int> hdr = {6, 15, 16, 17, 18, 19, 20, 22, 23, 24};
    for (int f = -2; f < 1010; ++f)
    {
        EXPECT_EQ(TextureFormatHasAlpha(f), alpha.count(f) == 1) << f;
        EXPECT_EQ(HasAlphaTextureFormat(f), alpha.count(f) == 1) << f;
        EXPECT_EQ(IsHDRTextureFormat(f), hdr.count(f) == 1) << f;
    }
    EXPECT_FALSE(TextureFormatHasAlpha(3));
    EXPECT_TRUE(IsHDRTextureFormat(24));
    EXPECT_FALSE(IsHDRTextureFormat(25));
}

TEST_F(TextureFormatTest, RenderTexturePredicates)
{
    for (int f = -1; f < 30; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(IsDepthRTFormat(f), f == 1 || f == 3);
        EXPECT_EQ(IsHalfRTFormat(f), f == 2 || f == 13 || f == 15);
        EXPECT_EQ(IsFloatRTFormat(f), f == 11 || f == 12 || f == 14);
        EXPECT_EQ(IsHDRRTFormat(f), f == 2 || f == 11 || f == 12 || f == 13 || f == 14 || f == 15 || f == 22);
    }
    EXPECT_EQ(GetImageBufferTailBytes(), 16);
}
} // namespace textureformat_tests
