#include <gtest/gtest.h>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/text/fonts/Font.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fonttests
{
using TextRendering::CharacterInfo;
using TextRendering::Font;

CharacterInfo Record(int index, float advance, int size = 0, int style = 0)
{
    CharacterInfo c;
    c.index = index;
    c.advance = advance;
    c.size = size;
    c.style = style;
    c.uv = Rectf(0.1f * float(index % 10), 0.0f, 0.1f, 0.1f);
    c.vert = Rectf(0.0f, 0.0f, advance, -10.0f);
    return c;
}

class FontLookupTest : public ::testing::Test
{
protected:
    void TearDown() override { fonttestsupport::DestroyFont(m_Font); }
    Font* m_Font = nullptr;
};
} // namespace fonttests

using fonttests::FontLookupTest;

TEST_F(FontLookupTest, CaseConversionAndAsciiOffsetPickTheIndex)
{
    m_Font = fonttestsupport::MakeFont(false, 16, false);
    auto& impl = m_Font->Impl();
    struct Case
    {
        int convertCase;
        int offset;
        uint32_t code;
        int32_t index;
    };
    const Case cases[] = {
        {1, 0, 'a', 'A'}, {1, 0, 'A', 'A'}, {1, 0, '1', '1'}, {2, 0, 'Q', 'q'}, {2, 0, 'q', 'q'},
        {0, 0, 'a', 'a'}, {0, 32, ' ', 0},  {1, 32, 'b', 'B' - 32},
        // Case mapping keeps only the code's low byte, read as a signed byte.
        {2, 0, 0x141, 'A' + 32}, {1, 0, 0xE9, -23}, {0, 0, 0x141, 0x141},
    };
    for (const Case& c : cases)
    {
        impl.m_ConvertCase = c.convertCase;
        impl.m_AsciiStartOffset = c.offset;
        EXPECT_EQ(impl.CharacterIndexFor(c.code), c.index) << c.convertCase << " " << c.code;
    }
    impl.m_ConvertCase = 1;
    impl.m_AsciiStartOffset = 0;
    impl.m_CharacterRects.push_back(fonttests::Record('A', 9.0f));
    impl.RebuildCharacterLookup();
    EXPECT_TRUE(impl.HasCharacter('a'));
    EXPECT_FALSE(impl.HasCharacter('b'));
}

TEST_F(FontLookupTest, StaticFontSizesAndStylesSetErrorBits)
{
    m_Font = fonttestsupport::MakeFont(false, 16, false);
    auto& impl = m_Font->Impl();
    impl.m_Tracking = 1.5f;
    impl.m_CharacterRects.push_back(fonttests::Record('A', 10.0f));
    impl.RebuildCharacterLookup();
    EXPECT_EQ(impl.m_CharacterRects[0].size, 16); // size 0 became the font's size

    uint32_t errors = 0;
    EXPECT_TRUE(impl.HasCharacterInfo('A', 0, 0, 1.0f, &errors));
    EXPECT_TRUE(impl.HasCharacterInfo('A', 16, 0, 1.0f, &errors));
    EXPECT_EQ(errors, 0u);
    EXPECT_FLOAT_EQ(impl.GetCharacterAdvance('A', 16, 0, 1.0f), 15.0f); // advance x tracking

    EXPECT_FALSE(impl.HasCharacterInfo('A', 20, 0, 1.0f, &errors));
    EXPECT_EQ(errors, 1u);
    errors = 0;
    // The style is dropped with bit 2, so the plain glyph answers.
    EXPECT_TRUE(impl.HasCharacterInfo('A', 16, 1, 1.0f, &errors));
    EXPECT_EQ(errors, 2u);

    Rectf vert, uv;
    bool flipped = true;
    impl.GetCharacterInfo('Z', 16, 0, 1.0f, vert, uv, flipped);
    EXPECT_EQ(vert, Rectf());
    EXPECT_EQ(uv, Rectf());
    EXPECT_FALSE(flipped);
    EXPECT_EQ(impl.GetCharacterAdvance('Z', 16, 0, 1.0f), 0.0f);
    impl.GetCharacterInfo('A', 0, 0, 1.0f, vert, uv, flipped);
    EXPECT_EQ(vert, Rectf(0.0f, 0.0f, 10.0f, -10.0f));

    // A static font of size 0 finds its glyphs at any requested size, with bit 1 set.
    m_Font->SetFontSize(0);
    impl.m_CharacterRects[0].size = 0;
    impl.RebuildCharacterLookup();
    errors = 0;
    EXPECT_TRUE(impl.HasCharacterInfo('A', 20, 0, 1.0f, &errors));
    EXPECT_EQ(errors, 1u);
}

TEST_F(FontLookupTest, DynamicLookupsCapTheSizeAndOrderTheKey)
{
    m_Font = fonttestsupport::MakeFont(true, 16, false);
    auto& impl = m_Font->Impl();
    impl.m_CharacterRects.push_back(fonttests::Record('B', 1.0f, 500));
    impl.m_CharacterRects.push_back(fonttests::Record('A', 2.0f, 16, 0));
    impl.m_CharacterRects.push_back(fonttests::Record('A', 3.0f, 16, 1));
    impl.m_CharacterRects.push_back(fonttests::Record('A', 4.0f, 16, 0)); // same key: the first stays
    impl.m_CharacterRects.push_back(fonttests::Record(-1, 5.0f, 12));      // index -1 is its position
    impl.RebuildCharacterLookup();
    EXPECT_EQ(impl.m_CharacterRects[4].index, 4);
    ASSERT_EQ(impl.GetCharacterLookup().size(), 4u);
    EXPECT_FLOAT_EQ(impl.GetCharacterAdvance('B', 800, 0, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(impl.GetCharacterAdvance('A', 0, 0, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(impl.GetCharacterAdvance('A', 16, 1, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(impl.GetCharacterAdvance(4, 12, 0, 1.0f), 5.0f);
    EXPECT_EQ(impl.GetCharacterAdvance('A', 16, 0, 2.0f), 0.0f);
    // Index ascending; one index: size ascending, style descending.
    const auto& lookup = impl.GetCharacterLookup();
    EXPECT_EQ(lookup[0].index, 4);
    EXPECT_EQ(lookup[1].style, 1);
    EXPECT_EQ(lookup[2].style, 0);
    EXPECT_EQ(lookup[3].index, 'B');

    EXPECT_TRUE(impl.HasCharacter('A'));
    EXPECT_TRUE(impl.HasCharacter(0x4E2D));
    EXPECT_FALSE(impl.HasCharacter(9));
}

TEST_F(FontLookupTest, LegacyGridScaleIsConvertedAtPostLoad)
{
    m_Font = fonttestsupport::MakeFont(false, 0, true);
    Texture2D* texture = static_cast<Texture2D*>(m_Font->GetTextureReference().Dereference());
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->InitTexture(64, 256, kTexFormatAlpha8, 0, 1, -1, 0));
    auto& impl = m_Font->Impl();
    impl.m_PixelScale = -8.0f;
    m_Font->SetLineSpacing(2.0f);
    impl.m_CharacterRects.push_back(fonttests::Record(0, 1.0f));
    impl.m_CharacterRects.push_back(fonttests::Record(1, 0.5f));
    m_Font->PostLoad(kDidLoadFromDisk);
    EXPECT_FLOAT_EQ(impl.m_PixelScale, 1.0f / 32.0f);
    EXPECT_EQ(impl.m_CharacterRects[0].vert, Rectf(0.0f, 0.0f, 32.0f, -32.0f));
    EXPECT_FLOAT_EQ(impl.m_CharacterRects[1].advance, 16.0f);
    EXPECT_FLOAT_EQ(m_Font->GetLineSpacing(), 64.0f);
    EXPECT_EQ(m_Font->GetTexture(), texture->GetInstanceID());
}

TEST_F(FontLookupTest, LegacyScaleWithoutTextureUsesOne)
{
    m_Font = fonttestsupport::MakeFont(false, 0, false);
    m_Font->Impl().m_PixelScale = -8.0f;
    m_Font->Impl().m_CharacterRects.push_back(fonttests::Record(0, 3.0f));
    m_Font->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(m_Font->GetTexture(), 0);
    EXPECT_FLOAT_EQ(m_Font->Impl().m_PixelScale, 1.0f);
    EXPECT_FLOAT_EQ(m_Font->Impl().m_CharacterRects[0].advance, 3.0f);
}

TEST_F(FontLookupTest, DynamicFontWithoutNamesLogsAndUsesArial)
{
    graphics_tests::GfxLogCapture log;
    m_Font = fonttestsupport::MakeFont(true, 16, true);
    m_Font->PostLoad(kDidLoadFromDisk);
    EXPECT_EQ(log.Count("Font does not contain font names!"), 1);
    ASSERT_EQ(m_Font->Impl().m_FontNames.size(), 1u);
    EXPECT_EQ(m_Font->Impl().m_FontNames[0], core::string("Arial"));
}
