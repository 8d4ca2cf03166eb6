#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace vertexconversion_tests
{
// Converts `count` vertices of one channel between two single-channel views.
std::vector<uint8_t> ConvertOne(ShaderChannel channel, uint8_t fromFormat, uint8_t fromDim, const void* source,
                                uint8_t toFormat, uint8_t toDim, uint32_t count = 1, uint8_t prefill = 0)
{
    const uint32_t destStride = GetVertexFormatSize(toFormat) * toDim;
    std::vector<uint8_t> dest(destStride * count + 4, prefill);
    VertexData from;
    VertexData to;
    from.InitWithSingleChannel(const_cast<void*>(source), count, channel, {fromFormat, fromDim});
    to.InitWithSingleChannel(dest.data(), count, channel, {toFormat, toDim});
    ConvertVertexData(count, 1u << channel, from, to);
    dest.resize(destStride * count);
    return dest;
}

std::vector<float> AsFloats(const std::vector<uint8_t>& bytes)
{
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}
} // namespace vertexconversion_tests

TEST(VertexDataConversion, FloatWidthChangesFillComponentThreeByChannel)
{
    using namespace vertexconversion_tests;
    const float xyz[3] = {1.5f, -2.0f, 3.0f};
    EXPECT_EQ(AsFloats(ConvertOne(kShaderChannelVertex, kChannelFormatFloat, 3, xyz, kChannelFormatFloat, 4)),
              (std::vector<float>{1.5f, -2.0f, 3.0f, 0.0f}))
        << "same format: zero fill even for the position";
    const uint16_t half3[3] = {0x3C00, 0x4000, 0xC000};
    EXPECT_EQ(AsFloats(ConvertOne(kShaderChannelVertex, kChannelFormatFloat16, 3, half3, kChannelFormatFloat, 4)),
              (std::vector<float>{1.0f, 2.0f, -2.0f, 1.0f}));
    EXPECT_EQ(AsFloats(ConvertOne(kShaderChannelNormal, kChannelFormatFloat16, 3, half3, kChannelFormatFloat, 4)),
              (std::vector<float>{1.0f, 2.0f, -2.0f, 0.0f}));
    const float xy[2] = {4.0f, 5.0f};
    EXPECT_EQ(AsFloats(ConvertOne(kShaderChannelVertex, kChannelFormatFloat, 2, xy, kChannelFormatFloat, 4)),
              (std::vector<float>{4.0f, 5.0f, 0.0f, 0.0f}));
    // Narrowing keeps the leading components only.
    EXPECT_EQ(AsFloats(ConvertOne(kShaderChannelVertex, kChannelFormatFloat, 3, xyz, kChannelFormatFloat, 2)),
              (std::vector<float>{1.5f, -2.0f}));
    // Float into half with a fill of 1.0 in half.
    const std::vector<uint8_t> h =
        ConvertOne(kShaderChannelVertex, kChannelFormatFloat, 2, xy, kChannelFormatFloat16, 4);
    uint16_t hv[4];
    std::memcpy(hv, h.data(), 8);
    EXPECT_EQ(hv[0], 0x4400);
    EXPECT_EQ(hv[1], 0x4500);
    EXPECT_EQ(hv[2], 0);
    EXPECT_EQ(hv[3], 0x3C00);
}

TEST(VertexDataConversion, NormalizedByteRules)
{
    using namespace vertexconversion_tests;
    const float colour[4] = {0.5f, 1.2f, -0.3f, NAN};
    EXPECT_EQ(ConvertOne(kShaderChannelColor, kChannelFormatFloat, 4, colour, kChannelFormatColor, 4),
              (std::vector<uint8_t>{128, 255, 0, 0}));
    struct Case
    {
        float in;
        int8_t out;
    } snorm[] = {{-0.5f, -63},  {-0.504f, -64}, {1.0f, 127}, {-1.0f, -127}, {2.0f, 127},
                 {-7.0f, -127}, {0.0f, 0},      {NAN, 0},    {0.5f, 64}};
    for (const Case& c : snorm)
    {
        const std::vector<uint8_t> out =
            ConvertOne(kShaderChannelNormal, kChannelFormatFloat, 1, &c.in, kChannelFormatSNorm8, 1);
        EXPECT_EQ(int8_t(out[0]), c.out) << c.in;
    }
    const uint8_t minus128 = 0x80;
    EXPECT_FLOAT_EQ(
        AsFloats(ConvertOne(kShaderChannelNormal, kChannelFormatSNorm8, 1, &minus128, kChannelFormatFloat, 1))[0],
        -1.007874f);
    const uint8_t bytes[4] = {0, 51, 255, 128};
    const std::vector<float> f =
        AsFloats(ConvertOne(kShaderChannelColor, kChannelFormatColor, 4, bytes, kChannelFormatFloat, 4));
    EXPECT_EQ(f, (std::vector<float>{0.0f, 51.0f / 255.0f, 1.0f, 128.0f / 255.0f}));
    // Bytes into half go through the tables: 255 -> 1.0, signed 0x80 -> -1.0078 (0xBC08).
    const uint8_t two[2] = {255, 0x80};
    std::vector<uint8_t> h =
        ConvertOne(kShaderChannelTexCoord0, kChannelFormatUNorm8, 1, two, kChannelFormatFloat16, 1);
    EXPECT_EQ(h[0] | (h[1] << 8), 0x3C00);
    h = ConvertOne(kShaderChannelTexCoord0, kChannelFormatSNorm8, 1, two + 1, kChannelFormatFloat16, 1);
    EXPECT_NEAR(VertexHalfToFloat(uint16_t(h[0] | (h[1] << 8))), -1.0078f, 1e-3);
    // Half into colour goes through float.
    const uint16_t halfHalf = 0x3800; // 0.5
    EXPECT_EQ(ConvertOne(kShaderChannelColor, kChannelFormatFloat16, 1, &halfHalf, kChannelFormatUNorm8, 1)[0], 128);
}

TEST(VertexDataConversion, ExactHalfToFloat)
{
    struct Case
    {
        uint16_t half;
        float value;
    } cases[] = {{0x0000, 0.0f},          {0x3C00, 1.0f},     {0xC000, -2.0f},    {0x0001, 5.9604645e-8f},
                 {0x03FF, 6.0975552e-5f}, {0x7BFF, 65504.0f}, {0x7C00, INFINITY}, {0xFC00, -INFINITY}};
    for (const Case& c : cases)
        EXPECT_EQ(VertexHalfToFloat(c.half), c.value) << std::hex << c.half;
    EXPECT_TRUE(std::signbit(VertexHalfToFloat(0x8000)));
    EXPECT_TRUE(std::isnan(VertexHalfToFloat(0x7E00)));
}

TEST(VertexDataConversion, IntegerCastsKeepLowBitsAndExtendBySign)
{
    using namespace vertexconversion_tests;
    const uint16_t ffff = 0xFFFF;
    EXPECT_EQ(int8_t(ConvertOne(kShaderChannelTexCoord1, kChannelFormatUInt16, 1, &ffff, kChannelFormatSInt8, 1)[0]),
              -1);
    const int8_t minusOne = -1;
    std::vector<uint8_t> out =
        ConvertOne(kShaderChannelTexCoord1, kChannelFormatSInt8, 1, &minusOne, kChannelFormatUInt32, 1);
    uint32_t u;
    std::memcpy(&u, out.data(), 4);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    const uint8_t twoHundred = 200;
    out = ConvertOne(kShaderChannelTexCoord1, kChannelFormatUInt8, 1, &twoHundred, kChannelFormatSInt16, 2);
    int16_t s[2];
    std::memcpy(s, out.data(), 4);
    EXPECT_EQ(s[0], 200);
    EXPECT_EQ(s[1], 0) << "integer pairs fill with zero";
}

TEST(VertexDataConversion, UnsupportedPairLogsOncePerChannelAndLeavesDestination)
{
    using namespace vertexconversion_tests;
    graphics_tests::GfxLogCapture log;
    const uint8_t colour[3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint8_t> out =
        ConvertOne(kShaderChannelColor, kChannelFormatColor, 4, colour, kChannelFormatUNorm8, 4, 3, 0xAB);
    EXPECT_EQ(out, std::vector<uint8_t>(12, 0xAB));
    const std::vector<graphics_tests::LoggedEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Unsupported conversion of vertex data (format 2 to 3, dimensions 4 to 4)");
    EXPECT_EQ(entries[0].mode, 1);
    log.Clear();
    const uint16_t unorm16 = 0x1234;
    ConvertOne(kShaderChannelTexCoord0, kChannelFormatUNorm16, 1, &unorm16, kChannelFormatFloat, 1);
    const float f = 1.0f;
    ConvertOne(kShaderChannelTexCoord0, kChannelFormatFloat, 1, &f, kChannelFormatUInt8, 1);
    EXPECT_EQ(log.Count("Unsupported conversion of vertex data (format 5 to 0, dimensions 1 to 1)"), 1);
    EXPECT_EQ(log.Count("Unsupported conversion of vertex data (format 0 to 7, dimensions 1 to 1)"), 1);
}

TEST(VertexDataConversion, SameFormatCopiesAndOtherChannelsStillConvert)
{
    // Two channels in one interleaved stream into a split layout; the colour pair is
    // unsupported, the position still converts.
    VertexData source;
    ChannelFormatAndDimension formats[8];
    std::memcpy(formats, kDefaultChannelFormats, sizeof(formats));
    source.Resize(2, 0x0D, 0, kDefaultStreamMasks, formats); // position, colour, uv0
    for (uint64_t i = 0; i < source.GetDataSize(); ++i)
        source.GetDataPtr()[i] = uint8_t(i);
    VertexData dest;
    formats[kShaderChannelColor] = {kChannelFormatUNorm8, 4};
    dest.Resize(2, 0x0D, 0, kSplitStreamMasks, formats);
    graphics_tests::GfxLogCapture log;
    ConvertVertexData(2, 0x0D, source, dest);
    EXPECT_EQ(log.Entries().size(), 1u);
    for (uint32_t v = 0; v < 2; ++v)
    {
        EXPECT_EQ(std::memcmp(dest.GetChannelPointer(kShaderChannelVertex, v).data,
                              source.GetChannelPointer(kShaderChannelVertex, v).data, 12),
                  0);
        EXPECT_EQ(std::memcmp(dest.GetChannelPointer(kShaderChannelTexCoord0, v).data,
                              source.GetChannelPointer(kShaderChannelTexCoord0, v).data, 8),
                  0);
        const uint8_t* c = dest.GetChannelPointer(kShaderChannelColor, v).data;
        EXPECT_EQ(c[0] | c[1] | c[2] | c[3], 0);
    }
}

TEST(VertexDataConversion, ChannelAbsentInSourceGivesZerosAndFill)
{
    VertexData source;
    source.Resize(2, 0x01, 0, kDefaultStreamMasks, kDefaultChannelFormats); // position only
    VertexData dest;
    ChannelFormatAndDimension formats[8];
    std::memcpy(formats, kDefaultChannelFormats, sizeof(formats));
    formats[kShaderChannelNormal] = {kChannelFormatFloat16, 4};
    dest.Resize(2, 0x03, 0, kDefaultStreamMasks, formats);
    std::memset(dest.GetDataPtr(), 0xEE, size_t(dest.GetDataSize()));
    ConvertVertexData(2, 0x02, source, dest);
    uint16_t n[4];
    std::memcpy(n, dest.GetChannelPointer(kShaderChannelNormal, 1).data, 8);
    // Source float (absent) into half: components 0-2 zero, component 3 the fill of a
    // non-position channel (0).
    EXPECT_EQ(n[0] | n[1] | n[2] | n[3], 0);
    // The position was not in the mask: untouched.
    EXPECT_EQ(dest.GetChannelPointer(kShaderChannelVertex, 0).data[0], 0xEE);
}
