// A face of bitmap strikes only (an X11 BDF or PCF font, a colour-emoji strike font) at sizes
// other than its strike's: the nearest strike drawn and scaled to the size, so its text keeps its
// glyphs and advances instead of vanishing; at the strike's own size the strike as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "tests/engine/text/layout/TextLayoutTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fontbitmapstriketests
{
// An 8-pixel BDF font of two glyphs: 'A', an 8x8 frame with a cross bar, and a space, both of
// 8 pixels of advance (the space too, so no layout asks another font for it).
const char kStrikeFont[] = "STARTFONT 2.1\n"
                           "FONT -test-frame-medium-r-normal--8-80-72-72-c-80-iso10646-1\n"
                           "SIZE 8 72 72\n"
                           "FONTBOUNDINGBOX 8 8 0 -1\n"
                           "STARTPROPERTIES 6\n"
                           "PIXEL_SIZE 8\n"
                           "POINT_SIZE 80\n"
                           "FONT_ASCENT 7\n"
                           "FONT_DESCENT 1\n"
                           "CHARSET_REGISTRY \"ISO10646\"\n"
                           "CHARSET_ENCODING \"1\"\n"
                           "ENDPROPERTIES\n"
                           "CHARS 2\n"
                           "STARTCHAR space\n"
                           "ENCODING 32\n"
                           "SWIDTH 1000 0\n"
                           "DWIDTH 8 0\n"
                           "BBX 0 0 0 0\n"
                           "BITMAP\n"
                           "ENDCHAR\n"
                           "STARTCHAR A\n"
                           "ENCODING 65\n"
                           "SWIDTH 1000 0\n"
                           "DWIDTH 8 0\n"
                           "BBX 8 8 0 -1\n"
                           "BITMAP\n"
                           "FF\n81\n81\nFF\n81\n81\n81\n81\n"
                           "ENDCHAR\n"
                           "ENDFONT\n";
const uint8_t kRows[8] = {0xFF, 0x81, 0x81, 0xFF, 0x81, 0x81, 0x81, 0x81};

bool Set(int row, int column)
{
    return (kRows[row] >> (7 - column)) & 1;
}

class FontBitmapStrikeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char path[] = "/tmp/strikefontXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, kStrikeFont, sizeof(kStrikeFont) - 1), ssize_t(sizeof(kStrikeFont) - 1));
        close(fd);
        m_Path = path;
        m_Font = fonttestsupport::MakeDynamicFont(m_Path.c_str(), 8, "Strike Font");
    }
    void TearDown() override
    {
        fonttestsupport::DestroyFont(m_Font);
        std::remove(m_Path.c_str());
    }
    std::string m_Path;
    TextRendering::Font* m_Font = nullptr;
};

TEST_F(FontBitmapStrikeTest, OtherSizesDrawTheNearestStrikeScaled)
{
    const struct
    {
        int size;
        float scale;
        int pixels; // the glyph's side drawn
    } cases[] = {{8, 1.0f, 8}, {16, 1.0f, 16}, {24, 1.0f, 24}, {12, 1.0f, 12}, {4, 1.0f, 4}, {8, 2.0f, 16},
                 {40, 1.0f, 40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at scale " << c.scale);
        TextRendering::FontImpl::GlyphImage glyph;
        ASSERT_TRUE(m_Font->Impl().RenderGlyph('A', c.size, 0, c.scale, glyph));
        ASSERT_EQ(glyph.width, c.pixels);
        ASSERT_EQ(glyph.rows, c.pixels);
        ASSERT_NE(glyph.pixels, nullptr);
        // The advance and the quad in the size's units: 8 of them at size 8.
        EXPECT_FLOAT_EQ(glyph.advance, float(c.size));
        EXPECT_FLOAT_EQ(glyph.quad.width, float(c.size));
        EXPECT_FLOAT_EQ(glyph.quad.height, -float(c.size));
        const float k = float(c.pixels) / 8.0f;
        EXPECT_FLOAT_EQ(glyph.quad.y, 7.0f * float(c.size) / 8.0f); // the strike's top bearing, scaled
        // Whole multiples: every pixel the strike's pixel it came from.
        if (c.pixels % 8 == 0)
            for (int y = 0; y < c.pixels; ++y)
                for (int x = 0; x < c.pixels; ++x)
                    ASSERT_EQ(glyph.pixels[y * glyph.pitch + x], Set(int(float(y) / k), int(float(x) / k)) ? 255 : 0)
                        << x << ", " << y;
        // Any size: the frame's corners are drawn (at least half covered when shrunk) and its
        // inside below the bar is empty.
        EXPECT_GE(glyph.pixels[0], 127);
        EXPECT_GE(glyph.pixels[(c.pixels - 1) * glyph.pitch + c.pixels - 1], 127);
        EXPECT_EQ(glyph.pixels[(c.pixels * 3 / 4) * glyph.pitch + c.pixels / 2], 0);
    }
}

// Text laid out in the strike font at other sizes keeps its glyphs and advances (it vanished,
// every glyph empty and of no advance).
TEST_F(FontBitmapStrikeTest, TextInTheStrikeFontAtOtherSizesKeepsItsAdvances)
{
    for (const int size : {8, 16, 20, 32})
    {
        SCOPED_TRACE(size);
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &m_Font->Impl();
        settings.fontSize = size;
        textlayouttestsupport::LayoutRun run;
        textlayouttestsupport::LayOut(run, textlayouttestsupport::U("AAA"), settings);
        ASSERT_GE(run.vertices.size(), 12u);
        // Each glyph's quad (with its padding) at least the size wide, one advance (the size)
        // after the last.
        for (int glyph = 0; glyph < 3; ++glyph)
        {
            EXPECT_GE(run.V(glyph, 1).position.x - run.V(glyph, 0).position.x, float(size)) << glyph;
            if (glyph > 0)
                EXPECT_FLOAT_EQ(run.V(glyph, 0).position.x - run.V(glyph - 1, 0).position.x, float(size)) << glyph;
        }
    }
}
} // namespace fontbitmapstriketests
