#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include "engine/graphics/textures/TextureDecodeValues.h"

namespace decode_values_tests
{
uint32_t Bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

void ExpectVector(const Vector4f& v, float x, float y, float z, float w)
{
    EXPECT_EQ(Bits(v.x), Bits(x));
    EXPECT_EQ(Bits(v.y), Bits(y));
    EXPECT_EQ(Bits(v.z), Bits(z));
    EXPECT_EQ(Bits(v.w), Bits(w));
}

TEST(TextureDecodeValues, TableBitForBit)
{
    ExpectVector(GetTextureDecodeValues(0, 0), 1, 1, 0, 0);
    ExpectVector(GetTextureDecodeValues(3, 1), 1, 1, 0, 0);
    ExpectVector(GetTextureDecodeValues(6, 0), 1, 1, 0, 0);
    ExpectVector(GetTextureDecodeValues(-4, 0), 1, 1, 0, 0);
    ExpectVector(GetTextureDecodeValues(1, 0), 2, 1, 0, 0);
    ExpectVector(GetTextureDecodeValues(7, 0), 2, 1, 0, 0);
    EXPECT_EQ(Bits(GetTextureDecodeValues(1, 1).x), 0x4093088Du);
    EXPECT_EQ(Bits(GetTextureDecodeValues(7, 3).x), 0x4093088Du);
    ExpectVector(GetTextureDecodeValues(2, 0), 5, 1, 0, 1);
    ExpectVector(GetTextureDecodeValues(5, 0), 5, 1, 0, 1);
    const Vector4f g = GetTextureDecodeValues(2, 1);
    EXPECT_EQ(Bits(g.x), 0x4209F915u);
    EXPECT_EQ(Bits(g.y), 0x400CCCCDu);
    EXPECT_EQ(g.z, 0.0f);
    EXPECT_EQ(g.w, 1.0f);
    ExpectVector(GetTextureDecodeValues(4, 1), 2, 1, -1, 0);
}

TEST(TextureDecodeValues, WithIntensity)
{
    EXPECT_NEAR(GetTextureDecodeValuesWithIntensity(0, 0, 1, 0.5f).x, powf(0.555f / 1.055f, 2.4f), 1e-6f);
    EXPECT_NEAR(GetTextureDecodeValuesWithIntensity(0, 0, 1, 0.5f).x, 0.214f, 1e-3f);
    EXPECT_EQ(GetTextureDecodeValuesWithIntensity(0, 0, 0, 0.5f).x, 0.5f);
    EXPECT_EQ(GetTextureDecodeValuesWithIntensity(1, 1, 1, 0.5f).x, 1.0f);
    EXPECT_EQ(Bits(GetTextureDecodeValuesWithIntensity(1, 1, 1, 1.0f).x), Bits(powf(2.0f, 2.2f)));
    EXPECT_EQ(GetTextureDecodeValuesWithIntensity(1, 0, 1, 0.75f).x, 1.5f);
    ExpectVector(GetTextureDecodeValuesWithIntensity(2, 0, 0, 2.0f), 10, 1, 0, 1);
    // Linear colour space folds the linearised intensity in; the gamma case starts from the raw one.
    EXPECT_EQ(GetTextureDecodeValuesWithIntensity(5, 0, 1, 2.0f).x, 5.0f * powf(2.0f, 2.2f));
    const Vector4f g = GetTextureDecodeValuesWithIntensity(2, 1, 0, 0.02f);
    EXPECT_EQ(g.x, (0.02f / 12.92f) * 34.493244f);
    EXPECT_EQ(Bits(g.y), 0x400CCCCDu);
    EXPECT_EQ(g.w, 1.0f);
    ExpectVector(GetTextureDecodeValuesWithIntensity(4, 1, 1, 3.0f), 2, 1, -1, 0);
    ExpectVector(GetTextureDecodeValuesWithIntensity(9, 1, 1, 3.0f), 1, 1, 0, 0);
}
} // namespace decode_values_tests
