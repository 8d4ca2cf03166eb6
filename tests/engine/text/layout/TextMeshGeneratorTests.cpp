// The layout engine on a static font with round metrics: wrapping, kerning across spaces, tabs,
// alignment with snapping, line records and cuts, markup (materials, sizes, image quads), the
// length cap, lists too short to write into, the run's glyphs against every character
// resolved anew, and texture corners after a request grew the texture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <gtest/gtest.h>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/Object.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "engine/core/utility/FastPathSwitch.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"
#include "tests/engine/text/layout/TextLayoutTestSupport.h"

namespace textmeshgeneratortests
{
using TextRendering::TextMeshGeneratorSettings;
using textlayouttestsupport::LayoutRun;
using textlayouttestsupport::LayOut;
using textlayouttestsupport::U;

class TextMeshGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Font = textlayouttestsupport::MakeGridFont();
        settings.font = &m_Font->Impl();
    }
    void TearDown() override { fonttestsupport::DestroyFont(m_Font); }
    TextRendering::Font* m_Font = nullptr;
    TextMeshGeneratorSettings settings;
};
} // namespace textmeshgeneratortests

using textmeshgeneratortests::TextMeshGeneratorTest;
using textlayouttestsupport::LayoutRun;
using textlayouttestsupport::LayOut;
using textlayouttestsupport::U;

TEST_F(TextMeshGeneratorTest, EmptyTextHasOneLineOneEndPositionAndOneDegenerateQuad)
{
    LayoutRun run;
    LayOut(run, U(""), settings);
    EXPECT_TRUE(run.fits);
    ASSERT_EQ(run.generator->GetLines().size(), 1u);
    EXPECT_EQ(run.generator->GetCharacterPositions().size(), 1u);
    EXPECT_EQ(run.generator->GetWrittenQuadCount(), 1);
    EXPECT_EQ(run.V(0, 0).position.x, run.V(0, 2).position.x);
    EXPECT_TRUE(run.generator->GetTriangles(0).empty());
}

TEST_F(TextMeshGeneratorTest, WrapBreaksBeforeTheWordThatDoesNotFit)
{
    // Width 45 holds "ab c" (40) but not "ab cd" (50).
    settings.extents = Vector2f(45.0f, TextRendering::kUnboundedExtent);
    LayoutRun run;
    LayOut(run, U("ab cd"), settings);
    EXPECT_TRUE(run.fits);
    const auto& lines = run.generator->GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].startCharIndex, 0);
    EXPECT_EQ(lines[1].startCharIndex, 3);
    EXPECT_FLOAT_EQ(lines[0].topY, 0.0f);
    EXPECT_FLOAT_EQ(lines[1].topY, 12.0f); // leading 2 + ascent 8 + previous descent 2
    EXPECT_EQ(lines[0].height, 12);
    EXPECT_FLOAT_EQ(lines[0].leading, 2.0f);
    const auto& pos = run.generator->GetCharacterPositions();
    EXPECT_EQ(pos[3], Vector2f(0.0f, 12.0f));
    EXPECT_EQ(pos[4], Vector2f(10.0f, 12.0f));
    // Quads: the carried word starts the second line at x 0, glyph top 8 above its baseline.
    EXPECT_FLOAT_EQ(run.V(3, 0).position.x, 0.0f);
    EXPECT_FLOAT_EQ(run.V(3, 0).position.y, 12.0f);
    EXPECT_FLOAT_EQ(run.V(3, 2).position.y, 22.0f);
    EXPECT_FLOAT_EQ(run.V(0, 0).position.y, 0.0f);
    const Rectf rect = run.generator->GetTextRect();
    EXPECT_EQ(rect, Rectf(0.0f, 0.0f, 30.0f, 22.0f)); // widest: the break's x, space included
}

TEST_F(TextMeshGeneratorTest, CentredWrappedLineIsMeasuredWithoutItsTrailingSpace)
{
    settings.extents = Vector2f(45.0f, TextRendering::kUnboundedExtent);
    settings.alignment = 1;
    LayoutRun run;
    LayOut(run, U("ab cd"), settings);
    // "ab" is 20 wide: it is centred on 0; the space follows it.
    EXPECT_FLOAT_EQ(run.V(0, 0).position.x, -10.0f);
    EXPECT_FLOAT_EQ(run.V(2, 0).position.x, 10.0f);
    EXPECT_FLOAT_EQ(run.V(3, 0).position.x, -10.0f);
}

TEST_F(TextMeshGeneratorTest, WordWiderThanTheWidthBreaksInsideAndDoesNotFit)
{
    settings.extents = Vector2f(35.0f, TextRendering::kUnboundedExtent);
    LayoutRun run;
    LayOut(run, U("abcdef"), settings);
    EXPECT_FALSE(run.fits);
    const auto& lines = run.generator->GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].startCharIndex, 3);
    EXPECT_FLOAT_EQ(run.V(3, 0).position.x, 0.0f);
    EXPECT_FLOAT_EQ(run.V(5, 0).position.x, 20.0f);
}

TEST_F(TextMeshGeneratorTest, KerningAppliesAcrossSpaces)
{
    TextRendering::KerningPair pair;
    pair.left = 'A';
    pair.right = 'V';
    pair.amount = -3.0f;
    m_Font->Impl().m_KerningValues.push_back(pair);
    LayoutRun run;
    LayOut(run, U("A V"), settings);
    EXPECT_FLOAT_EQ(run.V(2, 0).position.x, 17.0f);
    // The position is the cursor before the kerning; the advance is the glyph's own.
    EXPECT_FLOAT_EQ(run.generator->GetCharacterPositions()[2].x, 20.0f);
    EXPECT_FLOAT_EQ(run.generator->GetCharacterAdvances()[2], 10.0f);
    LayoutRun plain;
    LayOut(plain, U("A W"), settings);
    EXPECT_FLOAT_EQ(plain.V(2, 0).position.x, 20.0f);
}

TEST_F(TextMeshGeneratorTest, TabsStopAtMultiplesOfTheTabWidth)
{
    struct Case
    {
        const char* text;
        int tabSize;
        int glyph;
        float x;
    };
    const Case cases[] = {
        {"\tX", 4, 1, 40.0f},   // from x 0 to 40
        {"abcd\tX", 4, 5, 80.0f}, // from 40 to 80
        {"a\tX", 2, 2, 20.0f},
        {"a\tX", 0, 2, 10.0f}, // no tab stops: the cursor stays
    };
    for (const Case& c : cases)
    {
        settings.tabSize = c.tabSize;
        LayoutRun run;
        LayOut(run, U(c.text), settings);
        EXPECT_FLOAT_EQ(run.V(c.glyph, 0).position.x, c.x) << c.text << " tab " << c.tabSize;
    }
}

TEST_F(TextMeshGeneratorTest, AlignmentPlacesTheLineEdgeOrCentreAtZero)
{
    struct Case
    {
        int alignment;
        bool pixelCorrect;
        float firstX;
        Rectf rect;
    };
    const Case cases[] = {
        {0, true, 0.0f, Rectf(0.0f, 0.0f, 11.0f, 10.0f)},
        {1, true, -6.0f, Rectf(-6.0f, 0.0f, 11.0f, 10.0f)}, // -snap(5.5)
        {1, false, -5.5f, Rectf(-5.5f, 0.0f, 11.0f, 10.0f)},
        {2, true, -11.0f, Rectf(-11.0f, 0.0f, 11.0f, 10.0f)},
        {7, true, 0.0f, Rectf(0.0f, 0.0f, 0.0f, 10.0f)},
    };
    for (const Case& c : cases)
    {
        settings.alignment = c.alignment;
        settings.pixelCorrect = c.pixelCorrect;
        LayoutRun run;
        LayOut(run, U("W"), settings);
        EXPECT_FLOAT_EQ(run.V(0, 0).position.x, c.firstX) << c.alignment;
        EXPECT_EQ(run.generator->GetTextRect(), c.rect) << c.alignment;
    }
}

TEST_F(TextMeshGeneratorTest, LineBelowTheHeightIsCutOrKept)
{
    settings.extents = Vector2f(TextRendering::kUnboundedExtent, 15.0f);
    LayoutRun cut;
    LayOut(cut, U("a\nb"), settings);
    EXPECT_FALSE(cut.fits);
    EXPECT_EQ(cut.generator->GetLines().size(), 1u);
    EXPECT_EQ(cut.generator->GetCharacterPositions().size(), 2u);
    EXPECT_EQ(cut.generator->GetWrittenQuadCount(), 3); // one quad after the last kept character

    settings.keepOutOfBoundsLines = true;
    LayoutRun kept;
    LayOut(kept, U("a\nb"), settings);
    EXPECT_FALSE(kept.fits);
    EXPECT_EQ(kept.generator->GetLines().size(), 2u);
    EXPECT_EQ(kept.generator->GetCharacterPositions().size(), 4u);
    EXPECT_EQ(kept.generator->GetWrittenQuadCount(), 4);
}

TEST_F(TextMeshGeneratorTest, OverlongTextIsCutAt16382CharactersWithOneError)
{
    graphics_tests::GfxLogCapture log;
    LayoutRun run;
    LayOut(run, std::u16string(20000, u'a'), settings);
    EXPECT_EQ(log.Count("String too long for TextMeshGenerator. Cutting off characters."), 1);
    EXPECT_EQ(run.generator->GetCharacterLimit(), 16382);
    EXPECT_EQ(run.generator->GetWrittenQuadCount(), 16383);
    EXPECT_EQ(run.generator->GetCharacterPositions().size(), 16383u);
    EXPECT_EQ(run.generator->GetTriangles(0).size(), size_t(16382) * 6);
    EXPECT_TRUE(run.fits);
}

TEST_F(TextMeshGeneratorTest, ShortVertexListsCapTheCharactersAndNeverOverflow)
{
    struct Case
    {
        int vertexCount;
        int limit;
        int quads;
    };
    const Case cases[] = {{0, -1, 0}, {3, -1, 0}, {4, 0, 1}, {11, 1, 2}, {12, 2, 3}};
    for (const Case& c : cases)
    {
        LayoutRun run;
        LayOut(run, U("abc def"), settings, c.vertexCount);
        EXPECT_EQ(run.generator->GetCharacterLimit(), c.limit) << c.vertexCount;
        EXPECT_EQ(run.generator->GetWrittenQuadCount(), c.quads) << c.vertexCount;
        EXPECT_LE(size_t(run.generator->GetWrittenQuadCount()) * 4, run.vertices.size());
    }
}

TEST_F(TextMeshGeneratorTest, MaterialSlotsAboveSevenFallBackToZeroWithAWarning)
{
    graphics_tests::GfxLogCapture log;
    settings.richText = true;
    LayoutRun high;
    LayOut(high, U("<material=9>x</material>"), settings);
    EXPECT_EQ(log.Count("Only 8 materials are allowed per TextMesh."), 1);
    EXPECT_EQ(high.generator->GetMaterialCount(), 1);
    EXPECT_EQ(high.generator->GetTriangles(0).size(), 6u); // the glyph; tags draw nothing

    LayoutRun second;
    LayOut(second, U("a<material=1>x</material>"), settings);
    EXPECT_EQ(second.generator->GetMaterialCount(), 2);
    EXPECT_EQ(second.generator->GetTriangles(0).size(), 6u);
    ASSERT_EQ(second.generator->GetTriangles(1).size(), 6u);
    // Quad 13 ('x'): (1, 2, 0) and (2, 3, 0).
    const std::vector<uint16_t> expected = {53, 54, 52, 54, 55, 52};
    EXPECT_EQ(second.generator->GetTriangles(1), expected);
}

TEST_F(TextMeshGeneratorTest, SizeTagsAreClampedBeforeTheConversion)
{
    settings.richText = true;
    struct Case
    {
        const char* text;
        int glyph;
        float size;
    };
    const Case cases[] = {
        {"<size=99999999999>x</size>", 18, 500.0f},
        {"<size=-5>x</size>", 9, 1.0f},
        {"<size=0>x</size>", 8, 10.0f}, // the generator's size times the scale factor
        {"<size=20>x</size>", 9, 20.0f},
    };
    for (const Case& c : cases)
    {
        LayoutRun run;
        LayOut(run, U(c.text), settings);
        EXPECT_FLOAT_EQ(run.generator->GetCharacterSizes()[size_t(c.glyph)], c.size) << c.text;
        EXPECT_EQ(run.text[size_t(c.glyph)], u'x') << c.text;
    }
}

TEST_F(TextMeshGeneratorTest, ImageQuadStandsOnTheBaseline)
{
    settings.richText = true;
    LayoutRun run;
    LayOut(run, U("<quad size=20 width=2 height=1>"), settings);
    EXPECT_FLOAT_EQ(run.V(0, 1).position.x - run.V(0, 0).position.x, 40.0f);
    EXPECT_FLOAT_EQ(run.V(0, 2).position.y - run.V(0, 0).position.y, 20.0f);
    // The line's tallest size is 20: the ascent scales to 16, where the baseline lands.
    EXPECT_FLOAT_EQ(run.V(0, 2).position.y, 16.0f);
    EXPECT_FLOAT_EQ(run.generator->GetCharacterAdvances()[0], 40.0f);
    EXPECT_FLOAT_EQ(run.V(0, 1).uv0.x, 2.0f);
    // The tag's other characters are invisible and zero-width.
    EXPECT_FLOAT_EQ(run.generator->GetCharacterAdvances()[5], 0.0f);
    EXPECT_EQ(run.generator->GetTriangles(0).size(), 6u);
}

TEST_F(TextMeshGeneratorTest, ColourTagsColourTheirGlyphs)
{
    settings.richText = true;
    settings.color = ColorRGBA32(1, 2, 3, 4);
    LayoutRun run;
    LayOut(run, U("a<color=#F00>b</color>"), settings);
    EXPECT_EQ(run.V(0, 0).color.r, 1);
    EXPECT_EQ(run.V(13, 0).color.r, 255);
    EXPECT_EQ(run.V(13, 3).color.a, 255);
    EXPECT_EQ(run.V(13, 3).color.g, 0);
}

TEST_F(TextMeshGeneratorTest, AlignByGeometryMeasuresTheQuads)
{
    // A glyph whose quad is narrower than its advance.
    TextRendering::CharacterInfo c;
    c.index = '!';
    c.advance = 10.0f;
    c.vert = Rectf(2.0f, 6.0f, 4.0f, -6.0f);
    m_Font->Impl().m_CharacterRects.push_back(c);
    m_Font->Impl().RebuildCharacterLookup();
    settings.alignByGeometry = true;
    settings.alignment = 2;
    LayoutRun run;
    LayOut(run, U("!"), settings);
    EXPECT_FLOAT_EQ(run.V(0, 1).position.x, 0.0f); // the quad's right edge at 0
    const Rectf rect = run.generator->GetTextRect();
    EXPECT_FLOAT_EQ(rect.y, 2.0f); // top of the quad: baseline 8 - 6
    EXPECT_FLOAT_EQ(rect.height, 6.0f);
}

TEST_F(TextMeshGeneratorTest, EachLineStepsByTheSpacingTimesTheLineHeightUnclamped)
{
    // The grid font's line steps 12 at spacing 1 (leading 2 + ascent 8 + previous descent 2).
    // Zero stacks the lines, negative spacing lays them upwards; a non-finite multiplier makes no
    // step at all rather than throwing every later position away.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float spacing;
        float step;
    } cases[] = {{1.0f, 12.0f}, {0.5f, 6.0f}, {2.0f, 24.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f},
                 {-1.0f, -12.0f}, {-3.5f, -42.0f}, {nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.spacing);
        settings.lineSpacing = c.spacing;
        LayoutRun run;
        LayOut(run, U("a\nb\nc"), settings);
        const auto& lines = run.generator->GetLines();
        ASSERT_EQ(lines.size(), 3u);
        // The first line's glyph top stays at 0 whatever the multiplier.
        EXPECT_FLOAT_EQ(run.V(0, 0).position.y, 0.0f);
        EXPECT_FLOAT_EQ(lines[0].topY, 0.0f);
        for (int line = 1; line < 3; ++line)
        {
            EXPECT_FLOAT_EQ(run.V(line * 2, 0).position.y - run.V(line * 2 - 2, 0).position.y, c.step)
                << "line " << line;
            EXPECT_FLOAT_EQ(lines[size_t(line)].topY - lines[size_t(line) - 1].topY, c.step) << "line " << line;
        }
        const Rectf rect = run.generator->GetTextRect();
        EXPECT_TRUE(std::isfinite(rect.y) && std::isfinite(rect.height));
    }
}

// Pixel-correct layout at any pixel scale: a scale near float's range (or a tiny one) keeps
// every position, line and the text's rectangle finite; at scale 1 the centred line is the plain
// one snapped to whole pixels.
TEST_F(TextMeshGeneratorTest, PixelCorrectLayoutAtAnyPixelScaleKeepsEveryPositionFinite)
{
    settings.alignment = 1; // centred: the line's half width is snapped
    settings.pixelCorrect = false;
    LayoutRun plain;
    LayOut(plain, U("Wa b\nc"), settings);
    for (const float scale : {1.0f, 2.0f, 0.5f, 1e20f, 1e38f, 3.4e38f, std::numeric_limits<float>::max(), 1e-30f,
                              1e-38f, 1e-45f})
    {
        SCOPED_TRACE(scale);
        settings.pixelCorrect = true;
        settings.pixelScale = scale;
        LayoutRun run;
        LayOut(run, U("Wa b\nc"), settings);
        ASSERT_EQ(run.vertices.size(), plain.vertices.size());
        for (size_t q = 0; q < run.vertices.size(); ++q)
        {
            ASSERT_TRUE(std::isfinite(run.vertices[q].position.x) && std::isfinite(run.vertices[q].position.y))
                << "vertex " << q << " at " << run.vertices[q].position.x << ", " << run.vertices[q].position.y;
            if (scale == 1.0f)
            {
                EXPECT_NEAR(run.vertices[q].position.x, plain.vertices[q].position.x, 0.5f) << "vertex " << q;
                EXPECT_EQ(run.vertices[q].position.x, std::floor(run.vertices[q].position.x)) << "vertex " << q;
            }
        }
        for (const auto& line : run.generator->GetLines())
            ASSERT_TRUE(std::isfinite(line.topY));
        const Rectf rect = run.generator->GetTextRect();
        EXPECT_TRUE(std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
                    std::isfinite(rect.height))
            << rect.x << " " << rect.width;
    }
}

// A huge finite multiplier makes every step finite, but a few of them add up past float's range:
// the layout's cursor is bounded, so every position, line and the text's rectangle stay finite,
// and the lines still run in the multiplier's direction.
TEST_F(TextMeshGeneratorTest, AHugeLineSpacingKeepsTheCursorAndEveryPositionFinite)
{
    for (const float spacing : {1e37f, -1e37f, 3e38f, -3e38f, 1e30f})
    {
        SCOPED_TRACE(spacing);
        settings.lineSpacing = spacing;
        LayoutRun run;
        LayOut(run, U("a\nb\nc\nd\ne"), settings);
        const auto& lines = run.generator->GetLines();
        ASSERT_EQ(lines.size(), 5u);
        for (size_t q = 0; q < run.vertices.size(); ++q)
            ASSERT_TRUE(std::isfinite(run.vertices[q].position.x) && std::isfinite(run.vertices[q].position.y))
                << "vertex " << q << " at " << run.vertices[q].position.y;
        for (size_t line = 1; line < lines.size(); ++line)
        {
            ASSERT_TRUE(std::isfinite(lines[line].topY)) << "line " << line;
            const float step = lines[line].topY - lines[line - 1].topY;
            EXPECT_TRUE(spacing > 0.0f ? step >= 0.0f : step <= 0.0f) << "line " << line << " steps " << step;
        }
        EXPECT_NE(lines[1].topY, lines[0].topY);
        const Rectf rect = run.generator->GetTextRect();
        EXPECT_TRUE(std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
                    std::isfinite(rect.height))
            << rect.y << " " << rect.height;
    }
}

namespace textmeshgeneratortests
{
// Everything a run leaves, held for a comparison bit for bit.
struct RunOutput
{
    std::vector<QuarnEngine::UIVertex> vertices;
    std::vector<Vector2f> positions;
    std::vector<float> advances, sizes;
    std::vector<QuarnEngine::UILineInfo> lines;
    std::vector<uint16_t> triangles[TextRendering::kMaxTextMaterials];
    Rectf rect;
    uint32_t errors = 0;
    bool fits = false;
    int32_t quads = 0;
};

RunOutput Record(const std::u16string& text, const TextMeshGeneratorSettings& settings, bool runGlyphs)
{
    LayoutRun run;
    {
        const FastPathSwitch::Scope runGlyphsSwitch(TextRendering::TextMeshGenerator::RunGlyphsSwitch(), runGlyphs);
        LayOut(run, text, settings);
    }
    RunOutput out;
    out.vertices = run.vertices;
    out.positions = run.generator->GetCharacterPositions();
    out.advances = run.generator->GetCharacterAdvances();
    out.sizes = run.generator->GetCharacterSizes();
    out.lines = run.generator->GetLines();
    for (int32_t m = 0; m < TextRendering::kMaxTextMaterials; ++m)
        out.triangles[m] = run.generator->GetTriangles(m);
    out.rect = run.generator->GetTextRect();
    out.errors = run.errors;
    out.fits = run.fits;
    out.quads = run.generator->GetWrittenQuadCount();
    return out;
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// What differs between two runs, or null.
const char* Difference(const RunOutput& a, const RunOutput& b)
{
    if (!SameBits(a.vertices, b.vertices))
        return "vertices";
    if (!SameBits(a.positions, b.positions))
        return "positions";
    if (!SameBits(a.advances, b.advances))
        return "advances";
    if (!SameBits(a.sizes, b.sizes))
        return "sizes";
    if (!SameBits(a.lines, b.lines))
        return "lines";
    for (int32_t m = 0; m < TextRendering::kMaxTextMaterials; ++m)
        if (a.triangles[m] != b.triangles[m])
            return "triangles";
    if (std::memcmp(&a.rect, &b.rect, sizeof(Rectf)) != 0)
        return "rectangle";
    if (a.errors != b.errors)
        return "error bits";
    if (a.fits != b.fits || a.quads != b.quads)
        return "fit or quad count";
    return nullptr;
}
} // namespace textmeshgeneratortests

// The run's glyphs are resolved once per code, size and style; every character resolved anew
// must give the same layout: glyphs sharing a slot (codes 128 apart), sizes and styles changing
// mid-word (a static font's override bits on each), kerning, tabs, images, colours, flipped
// glyphs, the half-texel border with and without a texture size, alignments, and a dynamic
// font's glyphs at pixel scales.
TEST_F(TextMeshGeneratorTest, RunGlyphsGiveTheLayoutOfEveryCharacterResolvedAnew)
{
    using textmeshgeneratortests::Difference;
    using textmeshgeneratortests::Record;
    using textmeshgeneratortests::RunOutput;
    using TextRendering::TextMeshGeneratorSettings;
    TextRendering::FontImpl& impl = m_Font->Impl();
    // Codes sharing 'a''s and 'b''s slots, one of them flipped, each its own quad and advance.
    const struct
    {
        int code;
        float advance, top;
        bool flipped;
    } sharing[] = {{0xE1, 7.0f, 9.0f, false}, {0x161, 13.0f, 6.0f, true}, {0xE2, 5.0f, 8.5f, true}};
    for (const auto& s : sharing)
    {
        TextRendering::CharacterInfo c;
        c.index = s.code;
        c.advance = s.advance;
        c.uv = Rectf(0.003f * float(s.code % 97), 0.25f, 0.02f, -0.1f);
        c.vert = Rectf(0.5f, s.top, s.advance - 1.0f, -11.0f);
        c.flipped = s.flipped;
        impl.m_CharacterRects.push_back(c);
    }
    impl.RebuildCharacterLookup();
    TextRendering::KerningPair pair;
    pair.left = 'A';
    pair.right = 'V';
    pair.amount = -3.0f;
    impl.m_KerningValues.push_back(pair);

    const char16_t* texts[] = {
        u"the quick brown fox jumps over the lazy dog and then some more words to wrap",
        u"a\u00E1a\u0161b\u00E2 ba\u00E1\u0161 aaaa\u00E1\u00E1\u00E1\u0161\u0161",
        u"<size=20>ab</size>ab<size=5>a\u00E1</size>a<size=0>b</size>",
        u"<b>ab</b>ab<i>a\u0161</i>b<b><i>aa</i></b>",
        u"A V\tAV\t\tW<color=#ff0000>AV</color>VA",
        u"x<quad material=1 size=10 x=0.1 y=0.2 width=1 height=1>y<material=2>ab</material>",
        u"line one\nline\u00E1 two\n\nthree",
    };
    struct Mode
    {
        const char* name;
        bool texture;
        int32_t textureWidth;
        int32_t padding;
        int32_t alignment;
    };
    const Mode modes[] = {
        {"plain", false, 0, 1, 0},
        {"half texel, sized texture", true, 64, 0, 1},
        {"half texel, texture of no size", true, 0, 0, 2},
    };
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    for (const Mode& mode : modes)
    {
        m_Font->SetTexture(mode.texture ? PPtr<Texture>(texture) : PPtr<Texture>());
        if (mode.textureWidth > 0)
        {
            ASSERT_TRUE(texture->ResizeWithFormat(mode.textureWidth, 32, kTexFormatAlpha8, false));
        }
        impl.m_CharacterPadding = mode.padding;
        TextMeshGeneratorSettings s = settings;
        s.richText = true;
        s.extents = Vector2f(95.0f, TextRendering::kUnboundedExtent);
        s.alignment = mode.alignment;
        for (size_t t = 0; t < std::size(texts); ++t)
        {
            const RunOutput resolved = Record(texts[t], s, false);
            const RunOutput kept = Record(texts[t], s, true);
            EXPECT_GT(resolved.quads, 1) << mode.name;
            const char* difference = Difference(kept, resolved);
            EXPECT_EQ(difference, nullptr) << mode.name << ": " << difference << " differ in text " << t;
        }
    }
    m_Font->SetTexture(PPtr<Texture>());
    DestroyObjectImmediate(texture, true);

    // A dynamic font's glyphs at pixel scales (each its own glyphs), padded and not.
    TextRendering::Font* dynamic = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16);
    const struct
    {
        float pixelScale;
        int32_t padding;
    } dynamicModes[] = {{1.0f, 1}, {1.0f, 0}, {2.0f, 0}, {0.5f, 1}};
    for (const auto& mode : dynamicModes)
    {
        dynamic->Impl().m_CharacterPadding = mode.padding;
        TextMeshGeneratorSettings s;
        s.font = &dynamic->Impl();
        s.richText = true;
        s.extents = Vector2f(120.0f, TextRendering::kUnboundedExtent);
        s.alignment = 1;
        s.pixelScale = mode.pixelScale;
        for (size_t t = 0; t < std::size(texts); ++t)
        {
            const RunOutput resolved = Record(texts[t], s, false);
            const RunOutput kept = Record(texts[t], s, true);
            EXPECT_GT(*std::max_element(resolved.advances.begin(), resolved.advances.end()), 0.0f)
                << "the dynamic font gave no glyph at scale " << mode.pixelScale;
            const char* difference = Difference(kept, resolved);
            EXPECT_EQ(difference, nullptr) << "dynamic font at scale " << mode.pixelScale << ", padding " << mode.padding
                                           << ": " << difference << " differ in text " << t;
        }
    }
    fonttestsupport::DestroyFont(dynamic);
}

// A font without padding around its glyphs, drawn from a texture, widens each quad by half a
// pixel on every side and its texture rectangle by half a texel outwards (a rectangle stored
// upside down too); without the texture's size only the quad widens.
TEST_F(TextMeshGeneratorTest, UnpaddedGlyphsTakeHalfATexelBorder)
{
    TextRendering::FontImpl& impl = m_Font->Impl();
    TextRendering::CharacterInfo c;
    c.index = 0xE1;
    c.advance = 10.0f;
    c.uv = Rectf(0.25f, 0.75f, 0.125f, -0.25f); // stored upside down
    c.vert = Rectf(0.0f, 8.0f, 10.0f, -10.0f);
    impl.m_CharacterRects.push_back(c);
    impl.RebuildCharacterLookup();
    impl.m_CharacterPadding = 0;
    const float tx = 0.5f / 64.0f, ty = 0.5f / 32.0f;
    struct Case
    {
        int32_t width, height;
        // Quad 0 ('a', grid uv (0.97, 0.5, 0.01, 0.1)) and quad 1 (the upside-down glyph):
        // texture left, right, bottom (uv0[0].y) and top (uv0[2].y), and the quad's left and top.
        float a[4], b[4], left, top;
    };
    const Case cases[] = {
        {64, 32, {0.97f - tx, 0.98f + tx, 0.6f + ty, 0.5f - ty}, {0.25f - tx, 0.375f + tx, 0.5f - ty, 0.75f + ty},
         -0.5f, -0.5f},
        {0, 0, {0.97f, 0.98f, 0.6f, 0.5f}, {0.25f, 0.375f, 0.5f, 0.75f}, -0.5f, -0.5f},
    };
    for (const Case& k : cases)
    {
        Texture2D* texture =
            static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        m_Font->SetTexture(PPtr<Texture>(texture));
        if (k.width > 0)
        {
            ASSERT_TRUE(texture->ResizeWithFormat(k.width, k.height, kTexFormatAlpha8, false));
        }
        ASSERT_EQ(texture->GetDataWidth(), k.width);
        LayoutRun run;
        LayOut(run, u"a\u00E1", settings);
        const float* want[2] = {k.a, k.b};
        for (int q = 0; q < 2; ++q)
        {
            EXPECT_NEAR(run.V(q, 0).uv0.x, want[q][0], 1e-6f) << k.width << " quad " << q;
            EXPECT_NEAR(run.V(q, 1).uv0.x, want[q][1], 1e-6f) << k.width << " quad " << q;
            EXPECT_NEAR(run.V(q, 0).uv0.y, want[q][2], 1e-6f) << k.width << " quad " << q;
            EXPECT_NEAR(run.V(q, 2).uv0.y, want[q][3], 1e-6f) << k.width << " quad " << q;
        }
        // The quad's edges: half a pixel out on each side (the baseline 8 below the top).
        EXPECT_FLOAT_EQ(run.V(0, 0).position.x, k.left) << k.width;
        EXPECT_FLOAT_EQ(run.V(0, 0).position.y, k.top) << k.width;
        EXPECT_FLOAT_EQ(run.V(0, 2).position.x - run.V(0, 0).position.x, 11.0f) << k.width;
        EXPECT_FLOAT_EQ(run.V(0, 2).position.y - run.V(0, 0).position.y, 11.0f) << k.width;
        m_Font->SetTexture(PPtr<Texture>());
        DestroyObjectImmediate(texture, true);
    }
}

// The glyph request of a layout may grow a dynamic font's texture, which moves every glyph in it:
// an unpadded font's texture corners, widened by half a texel, are those of the texture the
// request left, on every path that lays text out (the generator, the UI populate with its size
// and scale, the generated-mesh cache with its pixel scale).
TEST_F(TextMeshGeneratorTest, UnpaddedGlyphsTakeTheirCornersFromTheTextureTheirRequestGrew)
{
    // Enough glyphs at this size to overflow a fresh texture: Latin-1, Greek and Cyrillic letters.
    std::u16string text;
    for (char16_t c = 0xC0; c < 0x180; ++c)
        text += c;
    for (char16_t c = 0x391; c < 0x3CA; ++c)
        if (c != 0x3A2) // unassigned
            text += c;
    for (char16_t c = 0x410; c < 0x450; ++c)
        text += c;
    const int32_t size = 48;
    struct Row
    {
        const char* path;
        // The layout's vertices (4 a character, in the text's order) into `out`.
        void (*layOut)(TextRendering::Font* font, const std::u16string& text, int32_t size,
                       std::vector<QuarnEngine::UIVertex>& out);
    };
    const Row rows[] = {
        {"the generator",
         [](TextRendering::Font* font, const std::u16string& text, int32_t size, std::vector<QuarnEngine::UIVertex>& out) {
             TextRendering::TextMeshGeneratorSettings s;
             s.font = &font->Impl();
             s.fontSize = size;
             s.extents = Vector2f(2000.0f, TextRendering::kUnboundedExtent);
             LayoutRun run;
             LayOut(run, text, s);
             out = run.vertices;
         }},
        {"the UI populate at scale 2",
         [](TextRendering::Font* font, const std::u16string& text, int32_t size, std::vector<QuarnEngine::UIVertex>& out) {
             TextRendering::TextGenerationParameters p;
             p.text = reinterpret_cast<const uint16_t*>(text.data());
             p.length = int32_t(text.size());
             p.font = font;
             p.fontSize = size / 2;
             p.scaleFactor = 2.0f;
             p.extents = Vector2f(1000.0f, 1000.0f);
             TextRendering::TextGenerationOutput output;
             uint32_t error = 0;
             output.Populate(p, error);
             out = output.vertices;
         }},
        {"the generated-mesh cache",
         [](TextRendering::Font* font, const std::u16string& text, int32_t size, std::vector<QuarnEngine::UIVertex>& out) {
             TextRendering::InitializeTextRenderingModule();
             TextRendering::GeneratedTextMesh* entry = TextRendering::GetTextRenderingModule()->GetGenerator(
                 reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), font, 0, 0, false, true,
                 ColorRGBA32(255, 255, 255, 255), 0.0f, 4.0f, 1.0f, 1.0f, size, 0);
             if (entry != nullptr && entry->mesh != nullptr)
             {
                 StrideIterator uv = entry->mesh->GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
                 out.assign(entry->mesh->GetVertexCount(), QuarnEngine::UIVertex::Default());
                 for (size_t i = 0; i < out.size() && !uv.IsNull(); ++i)
                     std::memcpy(&out[i].uv0, uv.At(uint32_t(i)), 8);
             }
             TextRendering::CleanupTextRenderingModule();
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        TextRendering::Font* font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16);
        font->Impl().m_CharacterPadding = 0;
        const Texture* texture = font->GetTexturePtr();
        ASSERT_NE(texture, nullptr);
        const int32_t before = texture->GetDataWidth();
        std::vector<QuarnEngine::UIVertex> vertices;
        row.layOut(font, text, size, vertices);
        const float tw = float(texture->GetDataWidth()), th = float(texture->GetDataHeight());
        ASSERT_GT(texture->GetDataWidth(), before) << "the request did not grow the texture";
        ASSERT_GE(vertices.size(), text.size() * 4);
        size_t checked = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const TextRendering::CharacterInfo* glyph = nullptr;
            for (const TextRendering::CharacterInfo& c : font->Impl().m_CharacterRects)
                if (c.index == int32_t(text[i]) && c.size == size && c.style == 0 && c.scale == 1.0f)
                    glyph = &c;
            if (glyph == nullptr || glyph->uv.width == 0.0f)
                continue;
            // Corners 1 and 3 are the same whether the glyph is flipped or not.
            const Rectf& uv = glyph->uv;
            const float sx = uv.width < 0.0f ? -1.0f : 1.0f, sy = uv.height < 0.0f ? -1.0f : 1.0f;
            const QuarnEngine::UIVertex* v = &vertices[i * 4];
            EXPECT_NEAR(v[3].uv0.x, uv.x - 0.5f * sx / tw, 1e-6f) << "character " << i << " of " << tw << "x" << th;
            EXPECT_NEAR(v[3].uv0.y, uv.y - 0.5f * sy / th, 1e-6f) << "character " << i;
            EXPECT_NEAR(v[1].uv0.x, uv.x + uv.width + 0.5f * sx / tw, 1e-6f) << "character " << i;
            EXPECT_NEAR(v[1].uv0.y, uv.y + uv.height + 0.5f * sy / th, 1e-6f) << "character " << i;
            ++checked;
        }
        EXPECT_EQ(checked, text.size()) << "characters without a glyph of size " << size;
        fonttestsupport::DestroyFont(font);
    }
}
