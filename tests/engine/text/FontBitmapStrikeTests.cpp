// A face of bitmap strikes only (an X11 BDF or PCF font, a colour-emoji strike font) at sizes
// other than its strike's: the nearest strike drawn and scaled to the size, so its text keeps its
// glyphs and advances instead of vanishing; at the strike's own size the strike as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/graphics/textures/Texture2D.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontServices.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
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
        {
            for (int y = 0; y < c.pixels; ++y)
                for (int x = 0; x < c.pixels; ++x)
                    ASSERT_EQ(glyph.pixels[y * glyph.pitch + x], Set(int(float(y) / k), int(float(x) / k)) ? 255 : 0)
                        << x << ", " << y;
        }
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
            {
                EXPECT_FLOAT_EQ(run.V(glyph, 0).position.x - run.V(glyph - 1, 0).position.x, float(size)) << glyph;
            }
        }
    }
}

// Installed strike-only faces, as a game ships them: a colour-emoji font (one colour strike, PNG
// glyphs; the font texture is 8-bit alpha, so FreeType hands the glyphs over as coverage and the
// colour is not kept) and X11 PCF fonts (compressed, one 1-bit strike each). At sizes around and
// far from the strike's, each glyph is in the texture with an advance and a quad scaled from the
// strike's, its pixels cover the glyph as the strike's do (box-scaled, so the mean coverage
// holds), text in it advances glyph by glyph, and nothing is logged.
struct StrikeSample
{
    uint32_t code = 0;
    double advance = 0, width = 0, rows = 0, meanCoverage = 0; // the strike's, in its pixels
    double ppem = 0;
};

// The strike's own glyph, read with FreeType as the font texture loads it (no colour asked).
StrikeSample ReadStrike(const char* path, uint32_t code)
{
    StrikeSample sample;
    sample.code = code;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return sample;
    if (FT_New_Face(library, path, 0, &face) == 0 && face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0)
    {
        sample.ppem = double(face->size->metrics.y_ppem);
        if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING) == 0)
        {
            FT_Bitmap& b = face->glyph->bitmap;
            sample.advance = double(face->glyph->advance.x) / 64.0;
            sample.width = double(b.width);
            sample.rows = double(b.rows);
            const double top = b.pixel_mode == FT_PIXEL_MODE_MONO ? 1.0 : 255.0;
            double sum = 0;
            for (unsigned y = 0; y < b.rows; ++y)
                for (unsigned x = 0; x < b.width; ++x)
                {
                    const uint8_t* row = b.buffer + size_t(y) * size_t(b.pitch);
                    sum += b.pixel_mode == FT_PIXEL_MODE_MONO ? double((row[x >> 3] >> (7 - (x & 7))) & 1)
                                                              : double(row[x]);
                }
            sample.meanCoverage = b.width * b.rows != 0 ? sum / top / double(b.width * b.rows) : 0.0;
        }
    }
    if (face != nullptr)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return sample;
}

// One face at one size (a failed check ends this row only).
void CheckStrikeFaceAtSize(const char* path, const std::vector<StrikeSample>& strikes, int size)
{
    graphics_tests::GfxLogCapture log;
    TextRendering::Font* font = fonttestsupport::MakeDynamicFont(path, size, "Strike Face");
    const struct Owned
    {
        TextRendering::Font* font;
        ~Owned() { fonttestsupport::DestroyFont(font); }
    } owned{font};
    auto& impl = font->Impl();
    std::u16string text;
    std::vector<float> bearings;
    for (const StrikeSample& strike : strikes)
    {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << strike.code);
        const double k = double(size) / strike.ppem;
        // The glyph image, scaled from the strike's.
        TextRendering::FontImpl::GlyphImage glyph;
        ASSERT_TRUE(impl.RenderGlyph(strike.code, size, 0, 1.0f, glyph));
        EXPECT_EQ(glyph.width, std::max(1L, std::lround(strike.width * k)));
        EXPECT_EQ(glyph.rows, std::max(1L, std::lround(strike.rows * k)));
        EXPECT_FLOAT_EQ(glyph.advance, std::floor(float(strike.advance * k) + 0.5f));
        EXPECT_GT(glyph.advance, 0.0f);
        // In the texture: its record and its pixels.
        const uint16_t unit = uint16_t(strike.code);
        ASSERT_TRUE(impl.RequestCharactersInTexture(&unit, 1, size, 0, nullptr, 1.0f));
        ASSERT_TRUE(impl.HasCharacterInfo(strike.code, size, 0, 1.0f));
        Rectf vert, uv;
        bool flipped = false;
        impl.GetCharacterInfo(strike.code, size, 0, 1.0f, vert, uv, flipped);
        EXPECT_FLOAT_EQ(impl.GetCharacterAdvance(strike.code, size, 0, 1.0f), glyph.advance);
        EXPECT_NEAR(std::fabs(vert.width), double(glyph.width), 2.0 + 1e-3); // with the padding
        Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->GetImageData(), nullptr);
        const int tw = texture->GetDataWidth(), th = texture->GetDataHeight();
        const uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
        const int x0 = int(std::lround(uv.x * float(tw)));
        const int y1 = int(std::lround(uv.y * float(th)));
        const int gw = int(std::lround(std::fabs(uv.width) * float(tw)));
        const int gh = int(std::lround(std::fabs(uv.height) * float(th)));
        ASSERT_TRUE(x0 >= 0 && y1 - gh >= 0 && x0 + gw <= tw && y1 <= th) << x0 << " " << y1;
        double sum = 0;
        int drawn = 0;
        for (int y = y1 - gh; y < y1; ++y)
            for (int x = x0; x < x0 + gw; ++x)
            {
                sum += pixels[size_t(y) * size_t(tw) + size_t(x)];
                drawn += pixels[size_t(y) * size_t(tw) + size_t(x)] != 0 ? 1 : 0;
            }
        EXPECT_GT(drawn, 0);
        // The mean over the glyph's own pixels (the record's rectangle holds its padding).
        const double mean = sum / 255.0 / double(glyph.width * glyph.rows);
        EXPECT_NEAR(mean, strike.meanCoverage, 0.25 * strike.meanCoverage + 0.5 / double(glyph.width * glyph.rows))
            << "the strike's coverage " << strike.meanCoverage;
        text += char16_t(strike.code);
        bearings.push_back(vert.x);
    }
    // Laid out: every glyph a quad, each one advance after the last (its bearing apart; the
    // layout snaps to whole units).
    TextRendering::TextMeshGeneratorSettings settings;
    settings.font = &impl;
    settings.fontSize = size;
    textlayouttestsupport::LayoutRun run;
    textlayouttestsupport::LayOut(run, text, settings);
    ASSERT_GE(run.vertices.size(), text.size() * 4);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const int q = int(i);
        EXPECT_GT(run.V(q, 1).position.x - run.V(q, 0).position.x, 0.0f) << i;
        EXPECT_GT(std::fabs(run.V(q, 2).position.y - run.V(q, 0).position.y), 0.0f) << i;
        if (i > 0)
        {
            EXPECT_NEAR(run.V(q, 0).position.x - run.V(q - 1, 0).position.x,
                        impl.GetCharacterAdvance(text[i - 1], size, 0, 1.0f) + bearings[i] - bearings[i - 1],
                        1.01)
                << i;
        }
    }
    EXPECT_EQ(log.Entries().size(), 0u) << (log.Entries().empty() ? "" : log.Entries()[0].message);
}

TEST(FontStrikeFaces, InstalledStrikeFacesDrawAtEverySizeWithTheirStrikesCoverage)
{
    const struct
    {
        const char* path;
        std::vector<uint32_t> codes;
        std::vector<int> sizes;
    } faces[] = {
        // One colour strike of 109 pixels: hot beverage, high voltage, heavy heart, copyright,
        // digit one (keycap base); far below, near and above the strike.
        {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", {0x2615, 0x26A1, 0x2764, 0xA9, 0x31}, {12, 16, 32, 64, 109, 150}},
        // 6x13 and 10x20: strikes of 13 and 20 pixels, a letter, a digit, an accented letter.
        {"/usr/share/fonts/X11/misc/6x13.pcf.gz", {'A', 'g', '7', 0xE9}, {8, 13, 20, 26, 40}},
        {"/usr/share/fonts/X11/misc/10x20.pcf.gz", {'W', 'q', 0xC5}, {10, 20, 30, 60}},
    };
    // Glyph pixels kept in the texture's image, where the test reads them.
    const struct CpuImage
    {
        CpuImage() { TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true; }
        ~CpuImage() { TextRendering::GetFontServices().textureUpdatesThroughCPUImage = false; }
    } cpuImage;
    for (const auto& face : faces)
    {
        SCOPED_TRACE(face.path);
        ASSERT_EQ(access(face.path, R_OK), 0) << "not installed (scripts/packages.txt installs it)";
        std::vector<StrikeSample> strikes;
        for (uint32_t code : face.codes)
        {
            strikes.push_back(ReadStrike(face.path, code));
            ASSERT_GT(strikes.back().width, 0.0) << code;
            ASSERT_GT(strikes.back().meanCoverage, 0.02) << code;
        }
        for (const int size : face.sizes)
        {
            SCOPED_TRACE(testing::Message() << "size " << size);
            CheckStrikeFaceAtSize(face.path, strikes, size);
        }
    }
}
} // namespace fontbitmapstriketests
