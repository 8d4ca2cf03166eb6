#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "engine/text/richtext/RichText.h"

namespace richtexttests
{
using TextRendering::TextFormatChange;

std::vector<TextFormatChange> Parse(const std::string& text)
{
    std::vector<uint16_t> units(text.begin(), text.end());
    std::vector<TextFormatChange> changes;
    TextRendering::ParseRichText(units.data(), int32_t(units.size()), changes);
    return changes;
}
} // namespace richtexttests

TEST(RichText, BoldRunKeepsTagPositionsAndLengths)
{
    auto changes = richtexttests::Parse("a <b>word</b>!");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].start, 2);
    EXPECT_EQ(changes[0].length, 3);
    EXPECT_EQ(changes[0].flags, 0x1u);
    EXPECT_EQ(changes[1].start, 9);
    EXPECT_EQ(changes[1].length, 4);
    EXPECT_EQ(changes[1].flags, 0x8001u);
    // Upper case names are the same tags.
    auto upper = richtexttests::Parse("<B>x</B><I>y</I>");
    ASSERT_EQ(upper.size(), 4u);
    EXPECT_EQ(upper[2].flags, 0x2u);
}

TEST(RichText, ColourSizeAndMaterialValues)
{
    struct Case
    {
        const char* text;
        ColorRGBA32 color;
    };
    const Case cases[] = {
        {"<color=#F00>x</color>", ColorRGBA32(255, 0, 0, 255)},
        {"<color=#FF000080>x</color>", ColorRGBA32(255, 0, 0, 128)},
        {"<color='red'>x</color>", ColorRGBA32(255, 0, 0, 255)},
        {"<color=\"blue\">x</color>", ColorRGBA32(0, 0, 255, 255)},
        {"<color=notacolour>x</color>", ColorRGBA32(255, 255, 255, 255)},
    };
    for (const Case& c : cases)
    {
        auto changes = richtexttests::Parse(c.text);
        ASSERT_EQ(changes.size(), 2u) << c.text;
        EXPECT_EQ(changes[0].flags, 0x4u);
        EXPECT_EQ(changes[0].color, c.color) << c.text;
    }
    auto size = richtexttests::Parse("<size= -12px>x</size><material=3>y</material>");
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(size[0].size, -12);
    EXPECT_EQ(size[0].flags, 0x8u);
    EXPECT_EQ(size[2].material, 3);
    EXPECT_EQ(size[2].flags, 0x10u);
    auto none = richtexttests::Parse("<size=abc>x</size>");
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].size, 0);
}

TEST(RichText, ImageQuadsPushAndPopAtOnce)
{
    auto changes = richtexttests::Parse("a<quad material=1 size=20 x=0.5 y=0.25 width=2 height=1 color=#0F0 b=1>b");
    ASSERT_EQ(changes.size(), 2u);
    const TextRendering::TextFormatChange& q = changes[0];
    EXPECT_EQ(q.start, 1);
    EXPECT_EQ(q.flags, 0x20u | 0x10u | 0x8u | 0x4u);
    EXPECT_EQ(q.material, 1);
    EXPECT_EQ(q.size, 20);
    EXPECT_FLOAT_EQ(q.imageX, 0.5f);
    EXPECT_FLOAT_EQ(q.imageY, 0.25f);
    EXPECT_FLOAT_EQ(q.imageWidth, 2.0f);
    EXPECT_FLOAT_EQ(q.imageHeight, 1.0f);
    EXPECT_EQ(q.color, ColorRGBA32(0, 255, 0, 255));
    EXPECT_EQ(changes[1].length, 0);
    EXPECT_EQ(changes[1].flags, q.flags | 0x8000u);
    EXPECT_EQ(q.start + q.length, 71); // through the ">"

    // The quad's width over a zero-height rectangle is 0, never a non-finite size.
    EXPECT_FLOAT_EQ(TextRendering::ImageQuadWidth(20.0f, 2.0f, 1.0f), 40.0f);
    EXPECT_EQ(TextRendering::ImageQuadWidth(20.0f, 2.0f, 0.0f), 0.0f);
    EXPECT_EQ(TextRendering::ImageQuadWidth(20.0f, 1e38f, 1e-38f), 0.0f);
}

TEST(RichText, UnbalancedMarkupIsDiscarded)
{
    const char* cases[] = {
        "<b><i>x</b></i>",   // crossed
        "<b>x",              // never closed
        "x</b>",             // closed without opening
        "<quad>x</quad>",    // a closing quad
        "<x>y</x>",          // an attribute name as a tag
        "<color=red>x",      // the value runs to the end
        "<size=12",          // cut off inside the tag
    };
    for (const char* text : cases)
        EXPECT_TRUE(richtexttests::Parse(text).empty()) << text;
    // Unknown names are plain text; a quad cut off by the end keeps inside the text.
    EXPECT_TRUE(richtexttests::Parse("<u>x</u> < b>").empty());
    auto cut = richtexttests::Parse("ab<quad width=1");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].start + cut[0].length, 15);
}

TEST(RichText, FormatStackAppliesAndNeverLosesItsBase)
{
    std::vector<TextRendering::TextFormat> stack(1);
    stack[0].size = 16;
    auto changes = richtexttests::Parse("<b><size=30><color=#00F>x</color></size></b>");
    ASSERT_EQ(changes.size(), 6u);
    for (int i = 0; i < 3; ++i)
        TextRendering::ApplyFormatChange(stack, changes[size_t(i)]);
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(stack.back().style, 1);
    EXPECT_EQ(stack.back().size, 30);
    EXPECT_EQ(stack.back().color, ColorRGBA32(0, 0, 255, 255));
    for (int i = 3; i < 6; ++i)
        TextRendering::ApplyFormatChange(stack, changes[size_t(i)]);
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].size, 16);
    // An extra pop keeps the base entry.
    TextRendering::ApplyFormatChange(stack, changes[5]);
    EXPECT_EQ(stack.size(), 1u);
}
