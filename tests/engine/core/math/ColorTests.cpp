#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/containers/String.h"
#include "engine/core/math/ColorUtility.h"
#include "engine/core/math/HalfFloat.h"

namespace
{
bool Parse(const std::string& s, ColorRGBA32& out)
{
    return ParseColorString(s.c_str(), s.size(), out);
}
const ColorRGBA32 kWhite(255, 255, 255, 255);
} // namespace

TEST(ParseColorString, HexForms)
{
    struct Case { const char* text; ColorRGBA32 expected; } cases[] = {
        {"#FF8000", {255, 128, 0, 255}},
        {"#f80", {255, 136, 0, 255}},
        {"#FF800080", {255, 128, 0, 128}},
        {"#f808", {255, 136, 0, 136}},
        {"#FF80", {255, 255, 136, 0}}, // short form with alpha
        {"#00000000", {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ColorRGBA32 out;
        EXPECT_TRUE(Parse(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(ParseColorString, RejectsAndLeavesWhite)
{
    const char* bad[] = {"#12345", "#0123456789", "#GG0000", "#", "#12", "#123456 ", "gray", "", "redd", "re"};
    for (const char* text : bad)
    {
        ColorRGBA32 out(1, 2, 3, 4);
        EXPECT_FALSE(Parse(text, out)) << text;
        EXPECT_EQ(out, kWhite) << text;
    }
}

TEST(ParseColorString, NamesIgnoreAsciiCase)
{
    struct Case { const char* text; ColorRGBA32 expected; } cases[] = {
        {"Red", {255, 0, 0, 255}},      {"RED", {255, 0, 0, 255}},        {"red", {255, 0, 0, 255}},
        {"grey", {128, 128, 128, 255}}, {"aqua", {0, 255, 255, 255}},     {"magenta", {255, 0, 255, 255}},
        {"LightBlue", {173, 216, 230, 255}}, {"darkblue", {0, 0, 160, 255}},
    };
    for (const Case& c : cases)
    {
        ColorRGBA32 out;
        EXPECT_TRUE(Parse(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
    ColorRGBA32 a, b;
    Parse("aqua", a);
    Parse("cyan", b);
    EXPECT_EQ(a, b);
    // The text is bounded by its length, not by a terminator.
    ColorRGBA32 out;
    EXPECT_TRUE(ParseColorString("redXYZ", 3, out));
    EXPECT_EQ(out, ColorRGBA32(255, 0, 0, 255));
    EXPECT_TRUE(ParseColorString(core::string("#0000FF"), out));
    EXPECT_EQ(out, ColorRGBA32(0, 0, 255, 255));
}

TEST(ColorRGBA32, FloatToByteClampsAndRounds)
{
    EXPECT_EQ(ColorRGBA32(ColorRGBAf(-1.0f, 2.0f, 0.5f, std::nanf(""))), ColorRGBA32(0, 255, 128, 0));
    EXPECT_EQ(ColorRGBA32(ColorRGBAf(1.0f / 255.0f * 0.49f, 0, 0, 1)).r, 0);
}

TEST(KelvinToColor, RangesAndClamps)
{
    const ColorRGBAf d65 = KelvinToColor(6500.0f);
    EXPECT_EQ(d65.r, 1.0f);
    EXPECT_LT(d65.g, 1.0f);
    EXPECT_LT(d65.b, 1.0f);
    EXPECT_EQ(d65.a, 1.0f);
    EXPECT_EQ(KelvinToColor(500.0f), KelvinToColor(1000.0f));
    EXPECT_EQ(KelvinToColor(100000.0f), KelvinToColor(40000.0f));
    EXPECT_EQ(KelvinToColor(100000.0f).b, 1.0f);
    EXPECT_LT(KelvinToColor(100000.0f).r, 1.0f);
    // 1500 K: the blue formula goes negative and is limited to 0.
    EXPECT_EQ(KelvinToColor(1500.0f).b, 0.0f);
    for (float k : {1000.0f, 3000.0f, 6570.0f, 9000.0f, 40000.0f})
    {
        const ColorRGBAf c = KelvinToColor(k);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GE(c[i], 0.0f);
            EXPECT_LE(c[i], 1.0f);
        }
    }
}

TEST(HalfFloat, TableConversionSpecials)
{
    auto bitsToFloat = [](uint32_t u) {
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float in; uint16_t expected; } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {std::ldexp(1.0f, -25), 0x0001}, // rounds half up to the smallest denormal
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {std::ldexp(1.0f, -15), 0x0200}, // largest-exponent denormal
        {bitsToFloat(0x3F801000u), 0x3C01}, // exactly halfway between two halves: rounds up
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.in), c.expected) << c.in;

    const uint16_t nan = FloatToHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    // A NaN whose payload sits only in bits the half drops still stays a NaN.
    EXPECT_NE(FloatToHalf(bitsToFloat(0x7F800001u)) & 0x03FF, 0);
}
