// Populate over the layout engine: anchoring and pivots, overflow and fitted bounds, the
// vertex, character and line counts, a missing font, and best fit checked against layouts
// made size by size on a real dynamic font.
#include <gtest/gtest.h>
#include <algorithm>
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "tests/engine/text/FontTestSupport.h"
#include "tests/engine/text/layout/TextLayoutTestSupport.h"

namespace textgenerationoutputtests
{
using TextRendering::TextGenerationOutput;
using TextRendering::TextGenerationParameters;

struct Bounds
{
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
};
Bounds VertexBounds(const TextGenerationOutput& out, size_t quads)
{
    Bounds b;
    for (size_t i = 0; i < quads * 4 && i < out.vertices.size(); ++i)
    {
        b.minX = std::min(b.minX, out.vertices[i].position.x);
        b.maxX = std::max(b.maxX, out.vertices[i].position.x);
        b.minY = std::min(b.minY, out.vertices[i].position.y);
        b.maxY = std::max(b.maxY, out.vertices[i].position.y);
    }
    return b;
}

class TextGenerationOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Font = textlayouttestsupport::MakeGridFont();
        p.font = m_Font;
        p.extents = Vector2f(200.0f, 50.0f);
        p.pivot = Vector2f(0.5f, 0.5f);
    }
    void TearDown() override { fonttestsupport::DestroyFont(m_Font); }
    void SetText(const char* text)
    {
        m_Text = textlayouttestsupport::U(text);
        p.text = reinterpret_cast<const uint16_t*>(m_Text.data());
        p.length = int32_t(m_Text.size());
    }
    TextRendering::Font* m_Font = nullptr;
    std::u16string m_Text;
    TextGenerationParameters p;
    TextGenerationOutput out;
    uint32_t error = 0;
};
} // namespace textgenerationoutputtests

using textgenerationoutputtests::TextGenerationOutputTest;

TEST_F(TextGenerationOutputTest, MiddleCentreAnchorCentresTheTextOnThePivot)
{
    SetText("Hello");
    p.anchor = 4;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(out.vertices.size(), 24u); // 4 x (n + 1)
    EXPECT_EQ(out.characters.size(), 6u);
    EXPECT_EQ(out.lines.size(), 1u);
    const auto b = textgenerationoutputtests::VertexBounds(out, 5);
    EXPECT_FLOAT_EQ(b.minX, -25.0f);
    EXPECT_FLOAT_EQ(b.maxX, 25.0f);
    EXPECT_FLOAT_EQ(b.minY, -5.0f); // y now points up
    EXPECT_FLOAT_EQ(b.maxY, 5.0f);
    EXPECT_FLOAT_EQ(out.lines[0].topY, 5.0f);
    EXPECT_FLOAT_EQ(out.characters[0].position.x, -25.0f);
    EXPECT_FLOAT_EQ(out.characters[0].position.y, 5.0f);
    EXPECT_FLOAT_EQ(out.rectExtents.x, 200.0001f);
}

TEST_F(TextGenerationOutputTest, AnchorsPlaceTheTextInTheBox)
{
    struct Case
    {
        int anchor;
        float minX, maxY; // left edge and top of the text, y up, pivot (0, 0): box (0..200, 0..50)
    };
    const Case cases[] = {
        {0, 0.0f, 50.0f}, {1, 75.0f, 50.0f}, {2, 150.0f, 50.0f}, {3, 0.0f, 30.0f},
        {4, 75.0f, 30.0f}, {8, 150.0f, 10.0f}, {6, 0.0f, 10.0f}, {12, 0.0f, 50.0f},
    };
    SetText("Hello");
    p.pivot = Vector2f(0.0f, 0.0f);
    for (const Case& c : cases)
    {
        p.anchor = c.anchor;
        ASSERT_TRUE(out.Populate(p, error));
        const auto b = textgenerationoutputtests::VertexBounds(out, 5);
        EXPECT_FLOAT_EQ(b.minX, c.minX) << c.anchor;
        EXPECT_FLOAT_EQ(b.maxY, c.maxY) << c.anchor;
    }
}

TEST_F(TextGenerationOutputTest, FittedBoundsReportTheWidestLineOnlyWithOverflow)
{
    SetText("ab\nabcd");
    p.horizontalOverflow = 1;
    p.fitBoundsToText = true;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_FLOAT_EQ(out.rectExtents.x, 40.0f);
    EXPECT_FLOAT_EQ(out.rectExtents.y, 50.0001f);
    p.fitBoundsToText = false;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_FLOAT_EQ(out.rectExtents.x, 200.0001f);
    p.verticalOverflow = 1;
    p.fitBoundsToText = true;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_FLOAT_EQ(out.rectExtents.y, 22.0f);
}

TEST_F(TextGenerationOutputTest, TruncatedTextKeepsOneQuadAfterTheLastKeptCharacter)
{
    SetText("ab\ncd\nef");
    p.extents = Vector2f(200.0f, 15.0f);
    ASSERT_TRUE(out.Populate(p, error)); // valid, though it did not fit
    EXPECT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.characters.size(), 3u);
    EXPECT_EQ(out.vertices.size(), 16u);
}

TEST_F(TextGenerationOutputTest, MissingFontKeepsTheOldResultsButInvalid)
{
    SetText("abc");
    ASSERT_TRUE(out.Populate(p, error));
    const size_t vertices = out.vertices.size();
    p.font = nullptr;
    EXPECT_FALSE(out.Populate(p, error));
    EXPECT_EQ(error, 4u);
    EXPECT_FALSE(out.valid);
    EXPECT_EQ(out.vertices.size(), vertices);
}

TEST_F(TextGenerationOutputTest, StaticFontOverridesSetErrorBitsAndUseTheFontsOwnSize)
{
    SetText("ab");
    p.fontSize = 0;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(out.lastLayoutSize, 0);
    EXPECT_FLOAT_EQ(out.characters[0].advance, 10.0f);
    p.fontSize = 20;
    p.fontStyle = 1;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_EQ(error, 3u);
    EXPECT_FLOAT_EQ(out.characters[1].advance, 0.0f); // static glyphs carry only the font's own size
}

TEST_F(TextGenerationOutputTest, BestFitWithBothOverflowsDoesNotSearch)
{
    SetText("ab");
    p.bestFit = true;
    p.bestFitMinSize = 10;
    p.bestFitMaxSize = 40;
    p.horizontalOverflow = p.verticalOverflow = 1;
    p.fontSize = 300;
    p.scaleFactor = 2.0f;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_EQ(out.layoutRuns, 1);
    EXPECT_EQ(out.lastLayoutSize, 500); // 600 capped
}

TEST(TextGenerationBestFitTest, EndsOnTheLargestSizeThatFits)
{
    TextRendering::Font* font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 16);
    const std::u16string text = textlayouttestsupport::U("Hello wonderful world");
    TextRendering::TextGenerationParameters p;
    p.text = reinterpret_cast<const uint16_t*>(text.data());
    p.length = int32_t(text.size());
    p.font = font;
    p.extents = Vector2f(150.0f, 1000.0f);
    p.pivot = Vector2f(0.5f, 0.5f);
    p.verticalOverflow = 1;
    // The oracle: the largest size in 10..40 whose own layout fits.
    int32_t expected = 10;
    for (int32_t size = 10; size <= 40; ++size)
    {
        std::vector<QuarnEngine::UIVertex> vertices(text.size() * 4 + 4);
        TextRendering::TextMeshGeneratorSettings s;
        s.text = p.text;
        s.length = p.length;
        s.font = &font->Impl();
        s.fontSize = size;
        s.extents = Vector2f(150.0001f, TextRendering::kUnboundedExtent);
        s.vertices = vertices.data();
        s.vertexCount = int32_t(vertices.size());
        TextRendering::TextMeshGenerator generator(s);
        generator.Prepare();
        if (generator.Layout(nullptr))
            expected = size;
    }
    ASSERT_GT(expected, 10);
    ASSERT_LT(expected, 40);
    p.bestFit = true;
    p.bestFitMinSize = 10;
    p.bestFitMaxSize = 40;
    p.fontSize = 16;
    TextRendering::TextGenerationOutput out;
    uint32_t error = 0;
    ASSERT_TRUE(out.Populate(p, error));
    EXPECT_EQ(out.lastLayoutSize, expected);
    EXPECT_LE(out.layoutRuns, 6); // a search never lays out its last size twice
    fonttestsupport::DestroyFont(font);
}
