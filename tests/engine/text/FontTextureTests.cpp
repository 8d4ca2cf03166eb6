#include <gtest/gtest.h>
#include <cmath>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/richtext/RichText.h"
#include "engine/core/utility/FastPathSwitch.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fonttexturetests
{
using TextRendering::CharacterInfo;
using TextRendering::Font;

std::vector<uint16_t> Utf16(const char* text)
{
    std::vector<uint16_t> units;
    for (const char* c = text; *c != 0; ++c)
        units.push_back(uint16_t(uint8_t(*c)));
    return units;
}

bool Request(Font* font, const char* text, int size = 0, uint32_t style = 0, float scale = 1.0f)
{
    std::vector<uint16_t> units = Utf16(text);
    return font->Impl().RequestCharactersInTexture(units.data(), int32_t(units.size()), size, style, nullptr, scale);
}

const TextRendering::CharacterInfo* Glyph(Font* font, uint32_t code, int size, int style = 0)
{
    for (const CharacterInfo& c : font->Impl().m_CharacterRects)
        if (c.index == int32_t(code) && c.size == size && c.style == style)
            return &c;
    return nullptr;
}

int& Refreshes()
{
    static int count = 0;
    return count;
}
void CountRefresh()
{
    ++Refreshes();
}

class FontTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Refreshes() = 0;
        TextRendering::GetFontServices().refreshAllTextMeshes = &CountRefresh;
    }
    void TearDown() override
    {
        TextRendering::GetFontServices().refreshAllTextMeshes = nullptr;
        TextRendering::GetFontServices().textureUpdatesThroughCPUImage = false;
        for (Font* f : m_Fonts)
            fonttestsupport::DestroyFont(f);
    }
    Font* Make(int size)
    {
        Font* f = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, size);
        m_Fonts.push_back(f);
        return f;
    }
    std::vector<Font*> m_Fonts;
};
} // namespace fonttexturetests

using fonttexturetests::FontTextureTest;

TEST_F(FontTextureTest, RequestsCacheEachGlyphOnceAtTheFontSize)
{
    TextRendering::Font* font = Make(16);
    EXPECT_EQ(font->Impl().m_TexWidth, 256u);
    EXPECT_EQ(font->Impl().m_BlockSize, 128u); // 8 x 16 pixels
    EXPECT_TRUE(fonttexturetests::Request(font, "ab\n"));
    ASSERT_EQ(font->Impl().m_CharacterRects.size(), 2u); // the line feed rasterises nothing
    EXPECT_NE(fonttexturetests::Glyph(font, 'a', 16), nullptr);
    EXPECT_NE(fonttexturetests::Glyph(font, 'b', 16), nullptr);
    EXPECT_TRUE(fonttexturetests::Request(font, "ba"));
    EXPECT_EQ(font->Impl().m_CharacterRects.size(), 2u);
    EXPECT_EQ(fonttexturetests::Refreshes(), 0);
    // The size cap and a second style make new records.
    EXPECT_TRUE(fonttexturetests::Request(font, "a", 0, TextRendering::kStyleBold));
    EXPECT_NE(fonttexturetests::Glyph(font, 'a', 16, 1), nullptr);
    EXPECT_TRUE(font->Impl().HasCharacterInfo('a', 16, 1, 1.0f));
    EXPECT_FALSE(font->Impl().HasCharacterInfo('a', 17, 0, 1.0f));
}

TEST_F(FontTextureTest, GlyphRecordsMatchFreeTypeAndThePadding)
{
    TextRendering::Font* font = Make(32);
    auto& impl = font->Impl();
    ASSERT_TRUE(fonttexturetests::Request(font, " A-"));
    FT_Face face = impl.GetFaceCache().faces[TextRendering::FontFaceKey{core::string("DejaVu Sans"), 0}];
    ASSERT_NE(face, nullptr);

    // The space: no image, a 2 x 2 rectangle of padding and the face's advance.
    const TextRendering::CharacterInfo* space = fonttexturetests::Glyph(font, ' ', 32);
    ASSERT_NE(space, nullptr);
    EXPECT_FLOAT_EQ(space->uv.width, 2.0f / 256.0f);
    EXPECT_FLOAT_EQ(space->uv.height, -2.0f / 256.0f);
    FT_Set_Transform(face, nullptr, nullptr);
    FT_Set_Char_Size(face, 0, 32 * 64, 72, 72);
    FT_Load_Char(face, ' ', FT_LOAD_NO_HINTING);
    EXPECT_FLOAT_EQ(space->advance, std::floor(float(face->glyph->advance.x) / 64.0f + 0.5f));
    EXPECT_FLOAT_EQ(space->advance, font->Impl().GetCharacterAdvance(' ', 32, 0, 1.0f));

    // 'A': upright, its quad the bitmap's box grown by one pixel of padding on each side.
    FT_Load_Char(face, 'A', FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
    const TextRendering::CharacterInfo* a = fonttexturetests::Glyph(font, 'A', 32);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->flipped);
    EXPECT_FLOAT_EQ(a->vert.x, float(face->glyph->bitmap_left) - 1.0f);
    EXPECT_FLOAT_EQ(a->vert.y, float(face->glyph->bitmap_top) + 1.0f);
    EXPECT_FLOAT_EQ(a->vert.width, float(face->glyph->bitmap.width) + 2.0f);
    EXPECT_FLOAT_EQ(a->vert.height, -float(face->glyph->bitmap.rows) - 2.0f);
    EXPECT_FLOAT_EQ(a->uv.width * 256.0f, float(face->glyph->bitmap.width) + 2.0f);

    // '-' is wider than tall: stored turned, its texture rectangle tall.
    FT_Load_Char(face, '-', FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
    ASSERT_GT(face->glyph->bitmap.width, face->glyph->bitmap.rows);
    const TextRendering::CharacterInfo* dash = fonttexturetests::Glyph(font, '-', 32);
    ASSERT_NE(dash, nullptr);
    EXPECT_TRUE(dash->flipped);
    EXPECT_FLOAT_EQ(dash->uv.width * 256.0f, float(face->glyph->bitmap.rows) + 2.0f);
    EXPECT_FLOAT_EQ(-dash->uv.height * 256.0f, float(face->glyph->bitmap.width) + 2.0f);
    EXPECT_FLOAT_EQ(dash->vert.width, float(face->glyph->bitmap.width) + 2.0f);

    // No two packed rectangles overlap.
    const auto& used = impl.m_UsedRects;
    for (size_t i = 0; i < used.size(); ++i)
        for (size_t j = i + 1; j < used.size(); ++j)
            EXPECT_FALSE(used[i].x < used[j].x + used[j].width && used[i].x + used[i].width > used[j].x &&
                         used[i].y < used[j].y + used[j].height && used[i].y + used[i].height > used[j].y);
}

TEST_F(FontTextureTest, GlyphPixelsLandInTheCpuImageAtTheirRectangles)
{
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;
    TextRendering::Font* font = Make(24);
    ASSERT_TRUE(fonttexturetests::Request(font, "Ag"));
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    ASSERT_NE(texture->GetImageData(), nullptr);
    const uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
    const int w = 256;
    uint64_t inside = 0, total = 0;
    for (uint32_t code : {uint32_t('A'), uint32_t('g')})
    {
        const TextRendering::CharacterInfo* g = fonttexturetests::Glyph(font, code, 24);
        ASSERT_NE(g, nullptr);
        const int x0 = int(std::lround(g->uv.x * 256.0f));
        const int y1 = int(std::lround(g->uv.y * 256.0f));
        const int gw = int(std::lround(g->uv.width * 256.0f));
        const int gh = int(std::lround(-g->uv.height * 256.0f));
        uint64_t sum = 0;
        for (int y = y1 - gh; y < y1; ++y)
            for (int x = x0; x < x0 + gw; ++x)
                sum += pixels[y * w + x];
        // The padding ring stays clear.
        for (int x = x0; x < x0 + gw; ++x)
            EXPECT_EQ(pixels[(y1 - gh) * w + x], 0);
        EXPECT_GT(sum, 255u * 10u) << char(code);
        inside += sum;
    }
    for (int i = 0; i < 256 * 256; ++i)
        total += pixels[i];
    EXPECT_EQ(inside, total); // nothing outside the two rectangles
}

TEST_F(FontTextureTest, FourBlocksFillThenTheTextureIsFull)
{
    TextRendering::Font* font = Make(16);
    auto& impl = font->Impl();
    ASSERT_EQ(impl.m_BlockSize, 128u);
    // 'H' at 120 to 124 pixels is about 70 x 90: one per 128-pixel block.
    int placed = 0;
    for (int size = 120; size < 125; ++size)
    {
        if (!impl.AddCharacterToTexture('H', size, 0, 1.0f))
            break;
        ASSERT_GT(impl.m_UsedRects.back().width, 64);
        ASSERT_GT(impl.m_UsedRects.back().height, 64);
        ++placed;
    }
    EXPECT_EQ(placed, 4);
    EXPECT_EQ(impl.m_BlockIndex, 3u);
}

TEST_F(FontTextureTest, OverflowGrowsTheTextureAndRefreshesOnce)
{
    TextRendering::Font* font = Make(16);
    auto& impl = font->Impl();
    ASSERT_TRUE(fonttexturetests::Request(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 60));
    EXPECT_GT(uint64_t(impl.m_TexWidth) * impl.m_TexHeight, 256u * 256u);
    EXPECT_EQ(fonttexturetests::Refreshes(), 1);
    for (char c = 'A'; c <= 'Z'; ++c)
        EXPECT_TRUE(impl.HasCharacterInfo(uint32_t(c), 60, 0, 1.0f)) << c;
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    EXPECT_EQ(texture->GetDataWidth(), int32_t(impl.m_TexWidth));
    EXPECT_EQ(texture->GetDataHeight(), int32_t(impl.m_TexHeight));
}

TEST_F(FontTextureTest, GrowthStopsAtTheLimitWithTheError)
{
    graphics_tests::GfxLogCapture log;
    TextRendering::Font* font = Make(16);
    auto& impl = font->Impl();
    impl.m_TexWidth = 256;
    impl.m_TexHeight = 256;
    impl.GrowTexture(10);
    EXPECT_EQ(impl.m_TexWidth, 256u);
    EXPECT_EQ(impl.m_TexHeight, 512u);
    EXPECT_EQ(impl.m_BlockSize, 128u); // max(128, 64)
    impl.GrowTexture(100);
    EXPECT_EQ(impl.m_TexWidth, 512u);
    EXPECT_EQ(impl.m_BlockSize, 512u); // min(width, 512)

    impl.m_TexWidth = 4096;
    impl.m_TexHeight = 8192;
    EXPECT_FALSE(impl.ResetCachedTexture());
    EXPECT_EQ(log.Count("Failed to update dynamic font (Test Font) texture; all the needed characters do not fit onto "
                        "a single texture (max size 4096). Try using less text or a smaller font size."),
              1);
    EXPECT_EQ(impl.m_TexHeight, 4096u);
    // Every later request that does not fit is counted, not logged again: the 10th says the count.
    for (int request = 2; request <= 12; ++request)
    {
        impl.m_TexHeight = 8192;
        EXPECT_FALSE(impl.ResetCachedTexture());
    }
    EXPECT_EQ(log.Count("Failed to update dynamic font (Test Font) texture; all the needed characters do not fit onto "
                        "a single texture (max size 4096). Try using less text or a smaller font size."),
              1);
    EXPECT_EQ(log.Count("Failed to update dynamic font (Test Font) texture; all the needed characters do not fit onto "
                        "a single texture (max size 4096). Try using less text or a smaller font size. (10 times so "
                        "far)"),
              1);
}

// A glyph whose bitmap is larger than the largest texture (here 'W' at the capped 8000 pixels; a
// fuzzed font asked for 19430 x 14045 at 72) has no image: it is neither rendered, copied nor
// grown for, so the request succeeds without the texture-full error, and the text's other glyphs
// keep their images.
TEST_F(FontTextureTest, AGlyphLargerThanTheLargestTextureHasNoImage)
{
    graphics_tests::GfxLogCapture log;
    TextRendering::Font* font = Make(16);
    auto& impl = font->Impl();
    EXPECT_TRUE(fonttexturetests::Request(font, "W", 500, 0, 16.0f));
    EXPECT_TRUE(fonttexturetests::Request(font, "A", 20));
    EXPECT_EQ(log.Count("Failed to update dynamic font (Test Font) texture; all the needed characters do not fit onto "
                        "a single texture (max size 4096). Try using less text or a smaller font size."),
              0);
    ASSERT_TRUE(impl.HasCharacterInfo(uint32_t('W'), 500, 0, 16.0f));
    Rectf vert, uv;
    bool flipped = false;
    impl.GetCharacterInfo(uint32_t('W'), 500, 0, 16.0f, vert, uv, flipped);
    EXPECT_LT(std::fabs(vert.width), 1.0f);
    impl.GetCharacterInfo(uint32_t('A'), 20, 0, 1.0f, vert, uv, flipped);
    EXPECT_GT(std::fabs(vert.width), 5.0f);
}

TEST_F(FontTextureTest, RichTextRunsAreRequestedAtTheirOwnSizeAndStyle)
{
    TextRendering::Font* font = Make(16);
    std::vector<uint16_t> text = fonttexturetests::Utf16("a<size=30>b</size><b>c</b>");
    std::vector<TextRendering::TextFormatChange> changes;
    TextRendering::ParseRichText(text.data(), int32_t(text.size()), changes);
    ASSERT_EQ(changes.size(), 4u);
    ASSERT_TRUE(font->Impl().RequestCharactersInTexture(text.data(), int32_t(text.size()), 0, 0, &changes, 1.0f));
    EXPECT_NE(fonttexturetests::Glyph(font, 'a', 16), nullptr);
    EXPECT_NE(fonttexturetests::Glyph(font, 'b', 30), nullptr);
    EXPECT_NE(fonttexturetests::Glyph(font, 'c', 16, 1), nullptr);
    EXPECT_EQ(font->Impl().m_CharacterRects.size(), 3u); // tag characters are not requested
}

TEST_F(FontTextureTest, RenderingModesAndSyntheticStyles)
{
    graphics_tests::GfxLogCapture log;
    EXPECT_EQ(TextRendering::GetLoadFlagsForRenderingMode(0), FT_LOAD_NO_HINTING);
    EXPECT_EQ(TextRendering::GetLoadFlagsForRenderingMode(1), FT_LOAD_DEFAULT);
    EXPECT_EQ(TextRendering::GetLoadFlagsForRenderingMode(2), FT_LOAD_TARGET_MONO);
    EXPECT_EQ(TextRendering::GetLoadFlagsForRenderingMode(7), FT_LOAD_NO_HINTING);
    EXPECT_EQ(log.Count("Unknown font rendering mode."), 1);

    TextRendering::Font* font = Make(20);
    TextRendering::FontImpl::GlyphImage plain, bold, mono;
    ASSERT_TRUE(font->Impl().RenderGlyph('H', 20, 0, 1.0f, plain));
    ASSERT_TRUE(font->Impl().RenderGlyph('H', 20, TextRendering::kStyleBold, 1.0f, bold));
    EXPECT_GT(bold.width, plain.width); // stretched by a quarter
    EXPECT_EQ(bold.rows, plain.rows);
    font->Impl().m_FontRenderingMode = 2;
    ASSERT_TRUE(font->Impl().RenderGlyph('H', 20, 0, 1.0f, mono));
    bool onlyFullOrEmpty = true;
    for (int r = 0; r < mono.rows; ++r)
        for (int c = 0; c < mono.width; ++c)
        {
            uint8_t v = mono.pixels[r * mono.pitch + c];
            onlyFullOrEmpty = onlyFullOrEmpty && (v == 0 || v == 255);
        }
    EXPECT_TRUE(onlyFullOrEmpty);
    // A character no face has renders nothing but is still cached, as padding alone.
    TextRendering::GetFontServices().findPlatformFontFile = [](const core::string&, bool, bool) {
        return TextRendering::PlatformFontMatch();
    };
    TextRendering::FontImpl::GlyphImage none;
    EXPECT_FALSE(font->Impl().RenderGlyph(0xF8FF0 & 0xFFFF, 20, 0, 1.0f, none));
    TextRendering::GetFontServices().findPlatformFontFile = nullptr;
}

TEST_F(FontTextureTest, IndexAtPositionSumsAdvances)
{
    TextRendering::Font* font = Make(16);
    std::vector<uint16_t> text = fonttexturetests::Utf16("iii");
    const float advance = [&] {
        fonttexturetests::Request(font, "i");
        return font->Impl().GetCharacterAdvance('i', 0, 0, 1.0f);
    }();
    ASSERT_GT(advance, 0.0f);
    EXPECT_EQ(font->Impl().GetCharacterIndexAtPosition(text.data(), 3, 0, 0, advance * 1.5f), 1);
    EXPECT_EQ(font->Impl().GetCharacterIndexAtPosition(text.data(), 3, 0, 0, 100.0f), 3);
    std::vector<uint16_t> tab = fonttexturetests::Utf16("i\ti");
    EXPECT_EQ(font->Impl().GetCharacterIndexAtPosition(tab.data(), 3, 0, 0, 100.0f), -1);
}

TEST_F(FontTextureTest, ResettingEveryDynamicFontDropsTheirGlyphsAndRefreshesOnce)
{
    TextRendering::Font* a = Make(16);
    TextRendering::Font* b = Make(20);
    ASSERT_TRUE(fonttexturetests::Request(a, "abc"));
    ASSERT_TRUE(fonttexturetests::Request(b, "xy"));
    TextRendering::ResetAllDynamicFontTextures();
    EXPECT_TRUE(a->Impl().m_CharacterRects.empty());
    EXPECT_TRUE(b->Impl().m_CharacterRects.empty());
    EXPECT_FALSE(a->Impl().HasCharacterInfo('a', 16, 0, 1.0f));
    EXPECT_EQ(fonttexturetests::Refreshes(), 1);
    // Requests after the reset pack from the start again.
    ASSERT_TRUE(fonttexturetests::Request(a, "a"));
    EXPECT_EQ(a->Impl().m_UsedRects.size(), 1u);
}

namespace fonttexturetests
{
// What a request leaves behind: every record of the lookup (with the frame it was last used in),
// the texture's size and pixels, and the refreshes.
struct TextureState
{
    std::vector<std::vector<float>> records;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    int refreshes = 0;
    bool operator==(const TextureState& o) const
    {
        return records == o.records && width == o.width && height == o.height && pixels == o.pixels &&
               refreshes == o.refreshes;
    }
};
// Frames counted from `firstFrame`.
TextureState StateOf(Font* font, int32_t firstFrame)
{
    TextureState state;
    for (const CharacterInfo& c : font->Impl().GetCharacterLookup())
        state.records.push_back({float(c.index), float(c.size), float(c.style), c.scale, c.uv.x, c.uv.y, c.uv.width,
                                 c.uv.height, c.vert.x, c.vert.y, c.vert.width, c.vert.height, c.advance,
                                 float(c.lastUsedInFrame - firstFrame), float(c.flipped)});
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    state.width = texture->GetDataWidth();
    state.height = texture->GetDataHeight();
    const uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
    state.pixels.assign(pixels, pixels + size_t(state.width) * size_t(state.height));
    state.refreshes = Refreshes();
    return state;
}
double FixedClock()
{
    return 1.0;
}
// The texture's pixels in a glyph's rectangle, row by row; empty when the rectangle leaves the
// texture.
std::vector<uint8_t> RectPixels(Font* font, uint16_t code, int size)
{
    Rectf vert, uv;
    bool flipped = false;
    font->Impl().GetCharacterInfo(code, size, 0, 1.0f, vert, uv, flipped);
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    const int w = texture->GetDataWidth(), h = texture->GetDataHeight();
    const uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
    const int x0 = int(std::lround(uv.x * float(w))), x1 = int(std::lround((uv.x + uv.width) * float(w)));
    const int y1 = int(std::lround(uv.y * float(h))), y0 = int(std::lround((uv.y + uv.height) * float(h)));
    std::vector<uint8_t> out;
    if (x0 < 0 || y0 < 0 || x1 > w || y1 > h || x0 >= x1 || y0 >= y1)
        return out;
    for (int y = y0; y < y1; ++y)
        out.insert(out.end(), pixels + size_t(y) * size_t(w) + size_t(x0), pixels + size_t(y) * size_t(w) + size_t(x1));
    return out;
}
} // namespace fonttexturetests

// A request whose glyphs this frame's requests at its size, style and scale already found or
// added is answered without collecting it (a rich-text piece laid out after its group asked for
// the whole text): every step of a sequence leaves the font exactly as collecting it does (its
// records, the frames they were last used in, the texture's pixels, the refreshes), and only the
// steps that can change nothing are answered so (another style, scale or size in markup, a new
// glyph, another frame, a reset texture, a rebuild's callbacks).
TEST_F(FontTextureTest, RequestsOfGlyphsKnownThisFrameLeaveWhatCollectingThemLeaves)
{
    enum Action
    {
        kRequest,
        kMarkup,
        kNextFrame,
        kReset
    };
    const struct
    {
        Action action;
        const char* text;
        int size;
        uint32_t style;
        float scale;
        bool known; // answered without being collected
    } steps[] = {
        {kRequest, "hello world", 0, 0, 1.0f, false},
        {kRequest, "hello", 0, 0, 1.0f, true},
        {kRequest, "low", 16, 0, 1.0f, true}, // the font's size named
        {kRequest, "low", 0, 1, 1.0f, false}, // bold: another key
        {kRequest, "hello", 0, 0, 1.0f, false}, // the key is bold's now
        {kRequest, "hello", 0, 0, 1.0f, true},
        {kRequest, "world", 0, 0, 1.0f, false}, // w, r, d not asked for since
        {kRequest, "world", 0, 0, 2.0f, false}, // another scale
        {kRequest, "old", 0, 0, 2.0f, true},
        {kRequest, "old", 0, 0, 1.0f, false},
        {kNextFrame, "", 0, 0, 1.0f, false},
        {kRequest, "old", 0, 0, 1.0f, false}, // marked again in the new frame
        {kRequest, "hello", 0, 0, 1.0f, false},
        {kRequest, "hello", 0, 0, 1.0f, true},
        {kMarkup, "he<color=red>l</color>lo", 0, 0, 1.0f, true}, // the tag's own characters skipped
        {kMarkup, "h<size=30>e</size>", 0, 0, 1.0f, false},      // e at 30
        {kMarkup, "h<size=30>e</size>", 0, 0, 1.0f, false},      // two keys: never remembered
        {kMarkup, "<b>he</b>", 0, 0, 1.0f, false},
        {kRequest, "hel", 0, 0, 1.0f, false}, // the key is bold's now
        {kRequest, "hel", 0, 0, 1.0f, true},
        {kReset, "", 0, 0, 1.0f, false},
        {kRequest, "hel", 0, 0, 1.0f, false}, // the reset dropped them
        {kRequest, "hel", 0, 0, 1.0f, true},
        // Large glyphs grow and rebuild the texture: the rebuild's callbacks may change anything.
        {kRequest, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 120, 0, 1.0f, false},
        {kRequest, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 120, 0, 1.0f, false},
        {kRequest, "XYZ", 120, 0, 1.0f, true},
        {kRequest, "", 120, 0, 1.0f, true},
    };
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;
    TimeManager time(kMemDefault, &fonttexturetests::FixedClock);
    time.Reset();
    SetManagerPtr(kTimeManagerSlot, &time);
    std::vector<fonttexturetests::TextureState> collected;
    for (const bool known : {false, true})
    {
        const FastPathSwitch::Scope knownGlyphs(TextRendering::FontImpl::KnownGlyphsSwitch(), known);
        fonttexturetests::Refreshes() = 0;
        TextRendering::Font* font = Make(16);
        uint64_t answered = font->Impl().m_RequestsKnown;
        const int32_t firstFrame = time.GetFrameCount();
        for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
        {
            const auto& step = steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " " << step.text << (known ? " known" : " collected"));
            std::vector<uint16_t> units = fonttexturetests::Utf16(step.text);
            std::vector<TextRendering::TextFormatChange> changes;
            if (step.action == kMarkup)
                TextRendering::ParseRichText(units.data(), int32_t(units.size()), changes);
            if (step.action == kNextFrame)
                time.Update();
            else if (step.action == kReset)
                ASSERT_TRUE(font->Impl().ResetCachedTexture());
            else
                ASSERT_TRUE(font->Impl().RequestCharactersInTexture(units.data(), int32_t(units.size()), step.size,
                                                                    step.style,
                                                                    step.action == kMarkup ? &changes : nullptr,
                                                                    step.scale));
            const uint64_t now = font->Impl().m_RequestsKnown;
            EXPECT_EQ(now - answered, known && step.known ? 1u : 0u);
            answered = now;
            if (!known)
                collected.push_back(fonttexturetests::StateOf(font, firstFrame));
            else
            {
                const fonttexturetests::TextureState state = fonttexturetests::StateOf(font, firstFrame);
                EXPECT_EQ(state.records, collected[i].records);
                EXPECT_TRUE(state == collected[i]) << state.records.size() << " records against "
                                                   << collected[i].records.size() << ", refreshes " << state.refreshes
                                                   << " against " << collected[i].refreshes;
            }
        }
        EXPECT_GT(fonttexturetests::Refreshes(), 0); // the rebuild happened
    }
    SetManagerPtr(kTimeManagerSlot, nullptr);
}

// A request that cannot fit even at the largest texture fails and leaves the texture as it was
// (its size, its glyphs): glyphs asked for afterwards are placed inside that texture, at
// rectangles that hold their pixels, and the glyphs already there keep theirs.
TEST_F(FontTextureTest, GlyphsAskedForAfterARequestTooLargeForAnyTextureLandInTheTexture)
{
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;
    const struct
    {
        const char* name;
        std::vector<uint16_t> text;
        int size;
    } after[] = {
        {"a small glyph", {'x'}, 16},
        {"small glyphs at another size", {'q', 'k', 'w'}, 24},
        {"a large glyph", {'M'}, 120},
        {"a glyph already there", {'A'}, 500},
    };
    for (const auto& row : after)
    {
        SCOPED_TRACE(row.name);
        TextRendering::Font* font = Make(16);
        std::vector<uint16_t> letters;
        for (uint16_t c = 'A'; c <= 'Z'; ++c)
            letters.push_back(c);
        ASSERT_TRUE(font->Impl().RequestCharactersInTexture(letters.data(), int32_t(letters.size()), 500, 0, nullptr,
                                                            1.0f));
        // 120 Cyrillic capitals at 500 pixels: more than a 4096 texture holds.
        std::vector<uint16_t> many;
        for (uint16_t c = 0x410; c < 0x410 + 120; ++c)
            many.push_back(c);
        EXPECT_FALSE(font->Impl().RequestCharactersInTexture(many.data(), int32_t(many.size()), 500, 0, nullptr, 1.0f));
        ASSERT_TRUE(font->Impl().RequestCharactersInTexture(row.text.data(), int32_t(row.text.size()), row.size, 0,
                                                            nullptr, 1.0f));
        // Each glyph's rectangle holds the pixels it holds in a font that asked for it alone.
        TextRendering::Font* reference = Make(16);
        std::vector<std::pair<uint16_t, int>> glyphs = {{'A', 500}, {'Z', 500}};
        for (uint16_t c : row.text)
            glyphs.push_back({c, row.size});
        for (const auto& [code, size] : glyphs)
        {
            ASSERT_TRUE(font->Impl().HasCharacterInfo(code, size, 0, 1.0f)) << code;
            ASSERT_TRUE(reference->Impl().RequestCharactersInTexture(&code, 1, size, 0, nullptr, 1.0f));
            const std::vector<uint8_t> got = fonttexturetests::RectPixels(font, code, size);
            const std::vector<uint8_t> alone = fonttexturetests::RectPixels(reference, code, size);
            ASSERT_FALSE(alone.empty());
            EXPECT_TRUE(got == alone) << char(code) << " size " << size << ": " << got.size() << " pixels against "
                                      << alone.size();
        }
    }
}
