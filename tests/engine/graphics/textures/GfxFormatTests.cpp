#include <gtest/gtest.h>
#include <string>
#include "engine/graphics/textures/GfxFormat.h"

namespace gfxformat_tests
{
struct DescriptionCase
{
    GfxFormat format;
    const char* text;
};

TEST(GfxFormatTable, DescriptionsOfEveryKindOfRow)
{
    const DescriptionCase cases[] = {
        {0, "None"},
        {1, "R8 sRGB"},
        {6, "RG8 UNorm"},
        {8, "RGBA8 UNorm"},
        {27, "RGB16 SNorm"},
        {40, "RGBA32 UInt"},
        {44, "RGBA32 SInt"},
        {52, "RGBA32 SFloat"},
        {53, "R5G6B5 UNorm"},
        {57, "RGB10A2 UInt"},
        {58, "RGB10A2 SInt"},
        {59, "RGB9E5 UFloat"},
        {61, "Alpha8 UNorm"},
        {62, "Alpha16 UNorm"},
        {64, "BGRA8 sRGB"},
        {73, "B5G6B5 UNorm"},
        {78, "BGR10A2XR sRGB"},
        {82, "ARGB32 SFloat"},
        {85, "D24 UInt S8 UInt"},
        {88, "S8 UInt"},
        {89, "RGB Compressed DXT1 sRGB"},
        {96, "R Compressed BC4 SNorm"},
        {99, "RGB Compressed BC6H UFloat"},
        {116, "RGBA Compressed ETC2 punchthrough sRGB"},
        {129, "RGBA Compressed ASTC6X6 UNorm"},
        {136, "YUV"},
        {137, "RGBA4 UNorm"},
        {139, "RGBA4"},
        {141, "YUV"},
    };
    for (const DescriptionCase& c : cases)
        EXPECT_STREQ(GetGfxFormatDescription(c.format).c_str(), c.text) << "format " << c.format;
}

TEST(GfxFormatTable, GroupsFollowTheirComponentPattern)
{
    for (GfxFormat f = 1; f <= 52; ++f)
    {
        const GfxFormatDesc& d = GetGfxFormatDesc(f);
        const uint32_t member = (f - 1) % 4;
        EXPECT_EQ(d.blockWidth, 1) << f;
        EXPECT_EQ(d.alphaFormat, f - member + 3) << f;
        EXPECT_EQ(uint32_t(d.colorComponents) + d.alphaComponents, member + 1) << f;
        EXPECT_EQ(d.swizzle[3], member == 3 ? uint32_t(kGfxFormatSwizzleA) : uint32_t(kGfxFormatSwizzle1)) << f;
    }
    EXPECT_EQ(GetGfxFormatDesc(48).fallbackFormat, 52u);
    EXPECT_EQ(GetGfxFormatDesc(22).renderTextureFormat, 23u);
    EXPECT_EQ(GetGfxFormatDesc(5).textureFormat, 63u);
    EXPECT_EQ(GetGfxFormatBlockSize(36), 8u);
    EXPECT_EQ(GetGfxFormatBlockSize(51), 12u);
}

TEST(GfxFormatTable, IrregularRowsAsStated)
{
    for (GfxFormat f : {96u, 98u, 121u, 123u})
        EXPECT_EQ(GetGfxFormatDesc(f).fallbackFormat, 10u) << f;
    EXPECT_EQ(GetGfxFormatDesc(95).fallbackFormat, 5u);
    EXPECT_EQ(GetGfxFormatDesc(122).fallbackFormat, 6u);
    for (GfxFormat f = 137; f <= 140; ++f)
        EXPECT_EQ(GetGfxFormatDesc(f).fallbackFormat, 55u);
    EXPECT_TRUE(IsDepthGfxFormat(139));
    EXPECT_FALSE(IsDepthGfxFormat(138));
    EXPECT_STREQ(GetGfxFormatDesc(141).name, "Video");
    for (GfxFormat f = 0; f < kGfxFormatCount; ++f)
    {
        const bool minimum = (f >= 103 && f <= 110) || (f >= 113 && f <= 123);
        EXPECT_EQ((GetGfxFormatDesc(f).flags & kGfxFormatFlagMinimumSize) != 0, minimum) << f;
    }
}

TEST(GfxFormatTable, PredicatesOverTheWholeTable)
{
    for (GfxFormat f = 0; f < kGfxFormatCount; ++f)
    {
        const bool half = f >= 45 && f <= 48;
        const bool float32 = (f >= 49 && f <= 52) || f == 82 || f == 86 || f == 87;
        EXPECT_EQ(IsHalfFloatGfxFormat(f), half) << f;
        EXPECT_EQ(IsFloat32GfxFormat(f), float32) << f;
        EXPECT_EQ(IsAlphaOnlyGfxFormat(f), f == 61 || f == 62) << f;
    }
    EXPECT_TRUE(IsUnnormalizedGfxFormat(0));
    EXPECT_TRUE(IsUnnormalizedGfxFormat(136));
    EXPECT_TRUE(IsUnnormalizedGfxFormat(86));
    EXPECT_FALSE(IsUnnormalizedGfxFormat(53));
    EXPECT_FALSE(IsUnnormalizedGfxFormat(90));
    EXPECT_TRUE(IsCompressedGfxFormat(124));
    EXPECT_TRUE(IsSRGBGfxFormat(78));
    EXPECT_TRUE(IsStencilGfxFormat(88));
    EXPECT_EQ(GetGfxFormatMinimumSize(103), 16u);
    EXPECT_EQ(GetGfxFormatMinimumSize(111), 1u);
}

struct SizeCase
{
    int32_t width, height;
    GfxFormat format;
    uint64_t bytes;
};

TEST(GfxFormatTable, ImageSizes)
{
    const SizeCase cases[] = {
        {16, 16, 0, 0},     {0, 4, 8, 0},        {4, -1, 8, 0},      {4, 4, 8, 64},     {1, 1, 103, 64},
        {1, 1, 105, 32},    {1, 1, 113, 8},      {6, 6, 113, 18},    {1, 1, 122, 16},   {5, 5, 90, 32},
        {3, 3, 126, 16},    {5, 5, 124, 64},     {1, 1, 111, 8},     {5, 5, 111, 32},   {7, 3, 136, 42},
        {3, 2, 52, 96},     {0, 0, 113, 0},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(ComputeGfxFormatImageSize(c.width, c.height, c.format), c.bytes)
            << c.width << "x" << c.height << " format " << c.format;
    EXPECT_EQ(ComputeGfxFormatVolumeSize(4, 4, 3, 8), 192u);
}

TEST(GfxFormatTable, MipLevelCounts)
{
    const uint32_t cases[][4] = {{0, 0, 0, 0},      {1, 1, 1, 1},  {256, 128, 1, 9}, {257, 1, 1, 9},
                                 {1024, 1, 1, 11},  {65536, 1, 1, 17}, {1, 1, 64, 7}, {0xFFFFFFFFu, 1, 1, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(ComputeMipLevelCount(c[0], c[1], c[2]), c[3]) << c[0] << "," << c[1] << "," << c[2];
}

TEST(GfxFormatTable, TextureFormatMappingBothWays)
{
    EXPECT_EQ(GetGfxFormatForTextureFormat(4, false), 8u);
    EXPECT_EQ(GetGfxFormatForTextureFormat(4, true), 4u);
    EXPECT_EQ(GetGfxFormatForTextureFormat(34, true), 114u);
    EXPECT_EQ(GetGfxFormatForTextureFormat(1, true), 61u); // no sRGB form: the linear one
    EXPECT_EQ(GetGfxFormatForTextureFormat(57, true), 130u);
    EXPECT_EQ(GetGfxFormatForTextureFormat(61, false), 119u);
    EXPECT_EQ(GetGfxFormatForTextureFormat(38, false), 0u);
    EXPECT_EQ(GfxFormatToTextureFormat(8), 4u);
    EXPECT_EQ(GfxFormatToTextureFormat(0), 0u);
    EXPECT_EQ(GetGfxFormatDesc(0).renderTextureFormat, 26u);
    // Every linear entry that names a format maps back to a record of the same layout.
    for (uint32_t t = 1; t < 64; ++t)
    {
        const GfxFormat f = GetGfxFormatForTextureFormat(t, false);
        if (f == 0 || (t >= 54 && t <= 59) || t == 28 || t == 29 || t == 60 || t == 61)
            continue;
        EXPECT_EQ(GfxFormatToTextureFormat(f), t) << "texture format " << t;
    }
}

TEST(GfxFormatTable, IdsFromAssetDataOutsideTheTablesAnswerNone)
{
    for (uint32_t bad : {142u, 200u, 0xFFFFFFFFu})
    {
        EXPECT_FALSE(IsValidGfxFormat(bad));
        EXPECT_EQ(&GetGfxFormatDesc(bad), &GetGfxFormatDesc(0));
        EXPECT_EQ(GetGfxFormatBlockSize(bad), 0u);
        EXPECT_EQ(ComputeGfxFormatImageSize(8, 8, bad), 0u);
        EXPECT_STREQ(GetGfxFormatDescription(bad).c_str(), "None");
        EXPECT_FALSE(IsCompressedGfxFormat(bad));
        EXPECT_EQ(GfxFormatToTextureFormat(bad), 0u);
    }
    EXPECT_EQ(GetGfxFormatForTextureFormat(64, false), 0u);
    EXPECT_EQ(GetGfxFormatForTextureFormat(0xFFFFFFFFu, true), 0u);
    EXPECT_EQ(GetGfxFormatUsageCapsBit(4).capsBit, 0u);
    EXPECT_EQ(GetGfxFormatUsageCapsBit(2).capsBit, 5u);
    EXPECT_EQ(GetGfxFormatUsageCapsBit(3).usageFlag, 8u);
}
} // namespace gfxformat_tests
