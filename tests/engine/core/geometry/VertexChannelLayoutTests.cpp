#include <gtest/gtest.h>

#include "engine/core/geometry/ChannelInfo.h"
#include "engine/core/geometry/VertexChannelLayout.h"

namespace
{
enum { kFloat = 0, kHalf = 1, kColor = 2, kUNorm16 = 5 };

struct Layout
{
    ChannelInfo ch[8] = {};
    Layout& Set(int channel, uint8_t format, uint8_t dimension)
    {
        ch[channel].format = format;
        ch[channel].dimension = dimension;
        return *this;
    }
};
} // namespace

TEST(VertexChannelLayout, SimpleLayoutTable)
{
    struct Case { Layout layout; bool simple; const char* what; } cases[] = {
        {Layout().Set(0, kFloat, 3).Set(1, kHalf, 4), false, "half normal"},
        {Layout().Set(0, kFloat, 3).Set(3, kFloat, 2).Set(4, kFloat, 2), true, "two float uv sets"},
        {Layout().Set(0, kFloat, 3).Set(3, kHalf, 3), false, "one 3-component half uv set (6 bytes)"},
        {Layout().Set(0, kFloat, 3).Set(3, kHalf, 3).Set(4, kHalf, 1), true, "halves totalling 8 bytes"},
        {Layout().Set(0, kFloat, 3).Set(7, kHalf, 4), false, "half tangent"},
        {Layout().Set(0, kFloat, 3).Set(2, kColor, 4).Set(3, kColor, 3), false, "3 byte uv"},
        {Layout().Set(0, kFloat, 3).Set(2, kHalf, 3), true, "colour format is not checked"},
        {Layout().Set(1, kHalf, 0), true, "an absent channel's format does not count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSimpleVertexLayout(c.layout.ch), c.simple) << c.what;
}

TEST(VertexChannelLayout, FormatsMatchOnlyChecksColourAndTexCoords)
{
    Layout layout;
    layout.Set(0, kHalf, 3).Set(2, kColor, 4).Set(3, kFloat, 2).Set(6, kUNorm16, 2);
    ChannelFormatAndDimension formats[8] = {};
    formats[2] = {kColor, 4};
    formats[3] = {kFloat, 2};
    formats[6] = {kUNorm16, 2};

    struct Case { int mask; bool match; } cases[] = {
        {0x03, true},       // position and normal only: always matches
        {0x00, true},
        {0x0C, true},       // colour and uv0 agree
        {0x4C, true},
        {0x10, true},       // uv1 absent on both sides
        {0x81, true},       // tangent bit is ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(VertexChannelFormatsMatch(layout.ch, c.mask, formats), c.match) << std::hex << c.mask;

    formats[6] = {kFloat, 2};
    EXPECT_FALSE(VertexChannelFormatsMatch(layout.ch, 0x40, formats));
    EXPECT_TRUE(VertexChannelFormatsMatch(layout.ch, 0x0C, formats));
    formats[3] = {kFloat, 3};
    EXPECT_FALSE(VertexChannelFormatsMatch(layout.ch, 0x08, formats));
}
