// The text layout walked as a game reaches it, on the installed fonts: advances and glyph pixels
// against FreeType called directly at the same size, line breaks and alignment offsets against a
// small model of the wrapping rule, and hostile inputs (sizes, huge strings, many line breaks,
// broken UTF-16) with their time bounded.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iterator>
#include <cmath>
#include <string>
#include <vector>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "tests/support/SlowBuild.h"
#include "tests/engine/text/FontTestSupport.h"
#include "tests/engine/text/layout/TextLayoutTestSupport.h"

namespace textwalktests
{
const char kSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char kMono[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char kCondensedBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

// One face opened by FreeType alone, outside the engine's own library.
struct ReferenceFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<char> bytes;
    explicit ReferenceFace(const char* path)
    {
        bytes = fonttestsupport::ReadFile(path);
        if (FT_Init_FreeType(&library) != 0)
            return;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                               &face) != 0)
            face = nullptr;
    }
    ~ReferenceFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
    // The glyph at `pixels` per em, unhinted, rendered; false when the face lacks it.
    bool Load(uint32_t code, int pixels)
    {
        FT_Set_Char_Size(face, 0, FT_F26Dot6(pixels) * 64, 72, 72);
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) != 0)
            return false;
        return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    }
    float Advance() const { return std::floor(float(face->glyph->advance.x) / 64.0f + 0.5f); }
};

const TextRendering::CharacterInfo* Record(TextRendering::Font* font, uint32_t code, int size)
{
    for (const TextRendering::CharacterInfo& c : font->Impl().m_CharacterRects)
        if (c.index == int32_t(code) && c.size == size && c.style == 0)
            return &c;
    return nullptr;
}

// Texels of the glyph's rectangle in the font texture's CPU image inside its padding `pad`, as
// stored (rows from the glyph's top; a glyph turned for packing is stored turned).
std::vector<uint8_t> AtlasPixels(TextRendering::Font* font, const TextRendering::CharacterInfo& g, int pad, int& w,
                                 int& h)
{
    std::vector<uint8_t> out;
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    w = h = -1;
    if (texture == nullptr || texture->GetImageData() == nullptr)
        return out;
    const int tw = texture->GetDataWidth(), th = texture->GetDataHeight();
    const uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
    const int x0 = int(std::lround(std::fmin(g.uv.x, g.uv.x + g.uv.width) * float(tw))) + pad;
    const int y0 = int(std::lround(std::fmin(g.uv.y, g.uv.y + g.uv.height) * float(th))) + pad;
    w = int(std::lround(std::fabs(g.uv.width) * float(tw))) - 2 * pad;
    h = int(std::lround(std::fabs(g.uv.height) * float(th))) - 2 * pad;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            const int x = x0 + c, y = y0 + r;
            out.push_back(x >= 0 && x < tw && y >= 0 && y < th ? pixels[size_t(y) * size_t(tw) + size_t(x)] : 0);
        }
    return out;
}

// Texels of the record's glyph in the texture that differ from FreeType's bitmap (a glyph turned
// for packing, whose stored (r, c) is the bitmap's (rows - 1 - c, width - 1 - r), compared turned
// back); -1 when the stored rectangle's size is not the bitmap's.
int DifferingPixels(TextRendering::Font* font, const TextRendering::CharacterInfo& record, const FT_Bitmap& bm)
{
    int w = 0, h = 0;
    const std::vector<uint8_t> atlas = AtlasPixels(font, record, font->Impl().m_CharacterPadding, w, h);
    const bool turned = record.flipped;
    if (w != int(turned ? bm.rows : bm.width) || h != int(turned ? bm.width : bm.rows))
        return -1;
    int differing = 0;
    for (int r = 0; r < int(bm.rows); ++r)
        for (int c = 0; c < int(bm.width); ++c)
        {
            const size_t at = turned ? size_t(int(bm.width) - 1 - c) * size_t(w) + size_t(int(bm.rows) - 1 - r)
                                     : size_t(r) * size_t(w) + size_t(c);
            differing += atlas[at] != bm.buffer[r * bm.pitch + c];
        }
    return differing;
}

struct FontCase
{
    const char* path;
    int size;
};
} // namespace textwalktests

class TextWalk : public testing::Test
{
protected:
    void SetUp() override
    {
        TextRendering::GetFontServices().findPlatformFontFile = nullptr;
        TextRendering::CleanupFontModule();
        TextRendering::InitializeFontModule();
        TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;
    }
    void TearDown() override
    {
        for (TextRendering::Font* f : m_Fonts)
            fonttestsupport::DestroyFont(f);
    }
    TextRendering::Font* Font(const char* path, int size)
    {
        TextRendering::Font* f = fonttestsupport::MakeDynamicFont(path, size);
        m_Fonts.push_back(f);
        return f;
    }
    std::vector<TextRendering::Font*> m_Fonts;
};

// Every glyph's advance, its pen position on one line (no kerning table in a font file's font),
// and its pixels in the texture are what FreeType gives at that size.
TEST_F(TextWalk, AdvancesPositionsAndAtlasPixelsMatchFreeTypeAcrossFontsAndSizes)
{
    namespace t = textwalktests;
    const std::u16string text = u"Wavy fjord quiz: \u00C5ngstr\u00F6m, na\u00EFve \u0416\u0438\u0437\u043D\u044C "
                                u"\u03A9\u03BC\u03AD\u03B3\u03B1 1234567890 {}[]()#%&@!?";
    const t::FontCase cases[] = {{fonttestsupport::kDejaVuSans, 1},  {fonttestsupport::kDejaVuSans, 7},
                                 {fonttestsupport::kDejaVuSans, 13}, {t::kSerif, 24},
                                 {t::kMono, 36},                     {t::kCondensedBold, 64},
                                 {t::kSerif, 150},                   {fonttestsupport::kDejaVuSans, 300}};
    for (const t::FontCase& fc : cases)
    {
        SCOPED_TRACE(testing::Message() << fc.path << " at " << fc.size);
        t::ReferenceFace ref(fc.path);
        ASSERT_NE(ref.face, nullptr);
        TextRendering::Font* font = Font(fc.path, fc.size);
        ASSERT_NE(font, nullptr);
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &font->Impl();
        textlayouttestsupport::LayoutRun run;
        textlayouttestsupport::LayOut(run, text, settings);
        ASSERT_TRUE(run.fits);
        const std::vector<float>& advances = run.generator->GetCharacterAdvances();
        const std::vector<Vector2f>& positions = run.generator->GetCharacterPositions();
        ASSERT_GE(advances.size(), text.size());
        float pen = 0.0f;
        int compared = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const uint32_t code = text[i];
            SCOPED_TRACE(testing::Message() << "character " << i << " U+" << std::hex << code);
            ASSERT_TRUE(ref.Load(code, fc.size));
            EXPECT_EQ(advances[i], ref.Advance());
            EXPECT_EQ(positions[i].x, pen);
            pen += ref.Advance();
            const FT_Bitmap& bm = ref.face->glyph->bitmap;
            if (code == ' ' || bm.width == 0 || bm.rows == 0)
                continue;
            const TextRendering::CharacterInfo* record = t::Record(font, code, fc.size);
            ASSERT_NE(record, nullptr);
            // The quad sits where FreeType puts the bitmap, widened by the padding.
            const int pad = font->Impl().m_CharacterPadding;
            EXPECT_EQ(record->vert.x, float(ref.face->glyph->bitmap_left - pad));
            EXPECT_EQ(record->vert.y, float(ref.face->glyph->bitmap_top + pad));
            EXPECT_EQ(record->vert.width, float(int(bm.width) + 2 * pad));
            EXPECT_EQ(record->vert.height, -float(int(bm.rows) + 2 * pad));
            EXPECT_EQ(t::DifferingPixels(font, *record, bm), 0);
            ++compared;
        }
        EXPECT_GT(compared, 40);
    }
}

namespace textwalktests
{
// The wrapping rule written apart: greedy over words separated by single spaces; a glyph whose
// right end passes the width moves its word to a new line, or, when the word began its line,
// breaks the word before that glyph (a glyph first on its line stays, however wide); a line
// break starts a line. Returns each line's first character.
std::vector<int> ModelLineStarts(const std::u16string& text, const std::vector<float>& adv, float width)
{
    std::vector<int> starts{0};
    float x = 0.0f;
    int wordStart = 0;
    float wordStartX = 0.0f;
    bool afterSpace = false;
    for (int i = 0; i < int(text.size()); ++i)
    {
        if (text[size_t(i)] == u'\n')
        {
            starts.push_back(i + 1);
            x = wordStartX = 0.0f;
            wordStart = i + 1;
            afterSpace = false;
            continue;
        }
        if (text[size_t(i)] == u' ')
        {
            x += adv[size_t(i)];
            afterSpace = true;
            continue;
        }
        if (afterSpace)
        {
            wordStart = i;
            wordStartX = x;
            afterSpace = false;
        }
        if (x + adv[size_t(i)] > width)
        {
            if (i == starts.back())
            {
                // Nothing before it on its line: the glyph stays, wider than the width.
            }
            else if (wordStart == starts.back())
            {
                starts.push_back(i);
                wordStart = i;
                x = 0.0f;
            }
            else
            {
                starts.push_back(wordStart);
                x -= wordStartX;
            }
            wordStartX = 0.0f;
        }
        x += adv[size_t(i)];
    }
    return starts;
}
} // namespace textwalktests

// A long paragraph wrapped at many widths breaks where the model breaks it, and each alignment
// puts every line's left end where the line's inked width says (trailing spaces not counted).
TEST_F(TextWalk, ParagraphBreaksAndAlignmentOffsetsFollowTheModel)
{
    namespace t = textwalktests;
    const std::u16string text =
        u"Wide\nWWW was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
        u"foolishness, it was the epoch of belief, it was the epoch of incredulity, it was the season of Light, "
        u"it was the season of Darkness, it was the spring of hope, it was the winter of despair. "
        u"Supercalifragilisticexpialidocious antidisestablishmentarianism pneumonoultramicroscopic.";
    t::ReferenceFace ref(t::kSerif);
    ASSERT_NE(ref.face, nullptr);
    const int size = 17;
    std::vector<float> adv;
    for (char16_t c : text)
    {
        ASSERT_TRUE(c == u'\n' || ref.Load(c, size));
        adv.push_back(c == u'\n' ? 0.0f : ref.Advance());
    }
    TextRendering::Font* font = Font(t::kSerif, size);
    const float widths[] = {1.0f, 5.0f, 9.0f, 40.0f, 97.0f, 150.0f, 233.0f, 400.0f, 1000.0f};
    for (float width : widths)
        for (int alignment = 0; alignment < 3; ++alignment)
        {
            SCOPED_TRACE(testing::Message() << "width " << width << " alignment " << alignment);
            TextRendering::TextMeshGeneratorSettings settings;
            settings.font = &font->Impl();
            settings.extents = Vector2f(width, TextRendering::kUnboundedExtent);
            settings.alignment = alignment;
            textlayouttestsupport::LayoutRun run;
            textlayouttestsupport::LayOut(run, text, settings);
            const std::vector<int> expected = t::ModelLineStarts(text, adv, width);
            std::vector<int> got;
            for (const QuarnEngine::UILineInfo& line : run.generator->GetLines())
                got.push_back(line.startCharIndex);
            // The layout's last record is the end of the text's own line.
            ASSERT_EQ(got, expected);
            const std::vector<Vector2f>& pos = run.generator->GetCharacterPositions();
            for (size_t l = 0; l < expected.size(); ++l)
            {
                const int first = expected[l];
                const int end = l + 1 < expected.size() ? expected[l + 1] : int(text.size());
                int last = end - 1;
                while (last > first && (text[size_t(last)] == u' ' || text[size_t(last)] == u'\n'))
                    --last;
                float inked = 0.0f;
                for (int i = first; i <= last; ++i)
                    inked += adv[size_t(i)];
                const float want = alignment == 0 ? 0.0f : alignment == 1 ? -std::floor(inked * 0.5f + 0.5f) : -inked;
                EXPECT_EQ(pos[size_t(first)].x, want) << "line " << l << " from " << first;
                // Lines step down by the font's line spacing.
                if (l > 0)
                {
                    EXPECT_NEAR(pos[size_t(first)].y - pos[size_t(expected[l - 1])].y,
                                std::floor(float(ref.face->height) * float(size) / float(ref.face->units_per_EM) + 0.5f),
                                1.0f);
                }
            }
        }
}

// Hostile inputs a script or a server hands the layout: each is laid out within a bound of time,
// with every position finite and the characters cut at the layout's cap.
TEST_F(TextWalk, HostileStringsAndSizesAreBoundedInTimeAndStayFinite)
{
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    struct Row
    {
        const char* name;
        std::u16string text;
        int32_t fontSize;
        bool rich;
    };
    std::vector<Row> rows;
    rows.push_back({"a million letters", std::u16string(1000000, u'x'), 0, false});
    rows.push_back({"100k line breaks", std::u16string(100000, u'\n'), 0, false});
    std::u16string broken;
    for (int i = 0; i < 20000; ++i)
        broken += (i % 3 == 0) ? u'\xD800' : (i % 3 == 1) ? u'\xDFFF' : u'\xFFFF';
    rows.push_back({"lone surrogates and non-characters", broken, 0, false});
    rows.push_back({"size 1e6", u"Huge text at an absurd size", 1000000, false});
    rows.push_back({"negative size", u"negative", -5, false});
    rows.push_back({"markup size 1e6", u"<size=1000000>big</size> <size=-4>neg</size> <b><i>styled</i></b>", 16, true});
    std::u16string tags;
    for (int i = 0; i < 5000; ++i)
        tags += u"<b><i><color=#ff0000><size=40>";
    rows.push_back({"5000 unclosed nested tags", tags, 16, true});
    std::u16string mixed;
    for (int i = 0; i < 2000; ++i)
        mixed += u"e\u0301\u0308 \U0001F600\u4E16 \u05E9\u05DC\u05D5\u05DD ";
    rows.push_back({"combining marks, emoji, CJK, Hebrew", mixed, 24, false});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &font->Impl();
        settings.fontSize = row.fontSize;
        settings.richText = row.rich;
        settings.extents = Vector2f(500.0f, TextRendering::kUnboundedExtent);
        const double start = testsupport::ProcessCpuSeconds();
        textlayouttestsupport::LayoutRun run;
        const int vertices = int(TextRendering::TextVertexBufferLength(int64_t(row.text.size())));
        textlayouttestsupport::LayOut(run, row.text, settings, vertices);
        const double seconds = testsupport::ProcessCpuSeconds() - start;
        RecordProperty(std::string(row.name), std::to_string(seconds));
        EXPECT_LT(seconds, 10.0 * testsupport::kSlowBuild);
        EXPECT_LE(run.generator->GetCharacterLimit(), TextRendering::kMaxLayoutCharacters);
        EXPECT_LE(run.generator->GetGeneratorFontSize(), TextRendering::kMaxFontRequestSize);
        int bad = 0;
        for (int q = 0; q < run.generator->GetWrittenQuadCount(); ++q)
            for (int k = 0; k < 4; ++k)
                bad += !std::isfinite(run.V(q, k).position.x) || !std::isfinite(run.V(q, k).position.y);
        EXPECT_EQ(bad, 0);
    }
}

// Several texts share one font at sizes from 6 to 300 in one frame: the texture grows (and may be
// rebuilt) while they are laid out, and afterwards every glyph the font keeps still shows
// FreeType's pixels at its own size and every text's advances are FreeType's.
TEST_F(TextWalk, ManyTextsSharingOneFontKeepTrueGlyphsThroughTextureGrowth)
{
    namespace t = textwalktests;
    t::ReferenceFace ref(fonttestsupport::kDejaVuSans);
    ASSERT_NE(ref.face, nullptr);
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    const std::u16string text = u"The quick brown fox jumps over the lazy dog \u0436\u0443\u043A \u00E6\u00F8\u00E5 ABCXYZ";
    const int sizes[] = {6, 9, 11, 14, 18, 23, 30, 41, 55, 72, 96, 128, 170, 220, 300};
    const uint32_t startWidth = font->Impl().m_TexWidth;
    std::vector<textlayouttestsupport::LayoutRun> runs(std::size(sizes));
    for (size_t s = 0; s < std::size(sizes); ++s)
    {
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &font->Impl();
        settings.fontSize = sizes[s];
        textlayouttestsupport::LayOut(runs[s], text, settings);
    }
    EXPECT_GT(font->Impl().m_TexWidth, startWidth);
    for (size_t s = 0; s < std::size(sizes); ++s)
    {
        SCOPED_TRACE(testing::Message() << "size " << sizes[s]);
        const std::vector<float>& advances = runs[s].generator->GetCharacterAdvances();
        for (size_t i = 0; i < text.size(); ++i)
        {
            ASSERT_TRUE(ref.Load(text[i], sizes[s]));
            EXPECT_EQ(advances[i], ref.Advance()) << "character " << i;
        }
    }
    int compared = 0, differing = 0;
    for (const TextRendering::CharacterInfo& record : font->Impl().m_CharacterRects)
    {
        if (record.index == ' ' || record.style != 0)
            continue;
        ASSERT_TRUE(ref.Load(uint32_t(record.index), record.size));
        const int differs = t::DifferingPixels(font, record, ref.face->glyph->bitmap);
        EXPECT_NE(differs, -1) << record.index << " at " << record.size;
        differing += differs > 0 ? differs : 0;
        ++compared;
    }
    EXPECT_GT(compared, 300);
    EXPECT_EQ(differing, 0);
}

// A server's string of thousands of distinct ideographs at the largest size fills the texture
// (a 4096 square holds a few hundred such glyphs): the layout is refused glyph by glyph with the
// texture's error, in bounded time, and the font still lays out a short text afterwards.
TEST_F(TextWalk, AFloodOfDistinctLargeGlyphsIsBoundedInTime)
{
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    std::u16string flood;
    for (char16_t c = 0x4E00; c < 0x4E00 + 3000; ++c)
        flood.push_back(c);
    TextRendering::TextMeshGeneratorSettings settings;
    settings.font = &font->Impl();
    settings.fontSize = 300;
    const double start = testsupport::ProcessCpuSeconds();
    textlayouttestsupport::LayoutRun run;
    textlayouttestsupport::LayOut(run, flood, settings);
    const double seconds = testsupport::ProcessCpuSeconds() - start;
    RecordProperty("flood_seconds", std::to_string(seconds));
    RecordProperty("flood_texture_width", std::to_string(font->Impl().m_TexWidth));
    EXPECT_LT(seconds, 20.0 * testsupport::kSlowBuild);
    EXPECT_LE(font->Impl().m_TexWidth, 4096u);
    textlayouttestsupport::LayoutRun after;
    settings.fontSize = 0;
    textlayouttestsupport::LayOut(after, u"still here", settings);
    EXPECT_TRUE(after.fits);
    EXPECT_GT(after.generator->GetCharacterAdvances()[0], 0.0f);
}

// The UI text's populate: best fit over sizes 1 to 300 in boxes of several shapes ends on a size
// that fits while the next size up does not, and is the largest fitting size a search of every
// size finds; each of the nine anchors puts every line's left end where its alignment and the
// box say.
TEST_F(TextWalk, BestFitAndAnchorsInABoxFollowTheModel)
{
    namespace t = textwalktests;
    TextRendering::Font* font = Font(t::kSerif, 16);
    const std::u16string text = u"Every enum a game sets, every size from one to three hundred, and a box that "
                                u"must hold the whole paragraph without cutting a word or a line.";
    // Each question starts from an empty texture: with no frames passing here, every size's glyphs
    // would stay marked used and the texture fill, dropping glyphs (which then take no room).
    auto freshTexture = [&]() {
        font->Impl().m_TexWidth = font->Impl().m_TexHeight = 256;
        ASSERT_TRUE(font->Impl().ResetCachedTexture());
    };
    auto populate = [&](float w, float h, int size, bool bestFit, int anchor, TextRendering::TextGenerationOutput& out) {
        freshTexture();
        TextRendering::TextGenerationParameters p;
        p.text = reinterpret_cast<const uint16_t*>(text.data());
        p.length = int32_t(text.size());
        p.font = font;
        p.fontSize = size;
        p.bestFit = bestFit;
        p.bestFitMinSize = 1;
        p.bestFitMaxSize = 300;
        p.anchor = anchor;
        p.extents = Vector2f(w, h);
        uint32_t error = 0;
        return out.Populate(p, error);
    };
    // Whether the paragraph fits at `size`: every character laid out, no word broken, inside the box.
    auto fitsAt = [&](float w, float h, int size) {
        freshTexture();
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &font->Impl();
        settings.fontSize = size;
        settings.extents = Vector2f(w + 0.0001f, h + 0.0001f);
        textlayouttestsupport::LayoutRun run;
        textlayouttestsupport::LayOut(run, text, settings);
        return run.fits;
    };
    const Vector2f boxes[] = {{80, 400}, {200, 60}, {300, 300}, {640, 40}, {1000, 1000}, {30, 30}};
    for (const Vector2f& box : boxes)
    {
        SCOPED_TRACE(testing::Message() << "box " << box.x << " x " << box.y);
        TextRendering::TextGenerationOutput out;
        ASSERT_TRUE(populate(box.x, box.y, 16, true, 0, out));
        const int chosen = out.lastLayoutSize;
        int largest = 0;
        for (int s = 1; s <= 300; ++s)
            if (fitsAt(box.x, box.y, s))
                largest = s;
        RecordProperty("best_fit_" + std::to_string(int(box.x)) + "x" + std::to_string(int(box.y)),
                       std::to_string(chosen) + " of " + std::to_string(largest));
        if (largest > 0)
        {
            EXPECT_TRUE(fitsAt(box.x, box.y, chosen)) << "chosen " << chosen;
            EXPECT_EQ(chosen, largest);
        }
        else
            EXPECT_EQ(chosen, 1);
    }
    // Anchors: columns 0, 1, 2 are left, centre and right; every row the same horizontally.
    t::ReferenceFace ref(t::kSerif);
    ASSERT_NE(ref.face, nullptr);
    const float width = 260.0f;
    for (int anchor = 0; anchor < 9; ++anchor)
    {
        SCOPED_TRACE(testing::Message() << "anchor " << anchor);
        TextRendering::TextGenerationOutput out;
        ASSERT_TRUE(populate(width, 1000.0f, 16, false, anchor, out));
        ASSERT_GE(out.lines.size(), 3u);
        for (size_t l = 0; l < out.lines.size(); ++l)
        {
            const int first = out.lines[l].startCharIndex;
            const int end = l + 1 < out.lines.size() ? out.lines[l + 1].startCharIndex : int(text.size());
            int last = end - 1;
            while (last > first && text[size_t(last)] == u' ')
                --last;
            float inked = 0.0f;
            for (int i = first; i <= last; ++i)
            {
                ASSERT_TRUE(ref.Load(text[size_t(i)], 16));
                inked += ref.Advance();
            }
            EXPECT_LE(inked, width);
            const int column = anchor % 3;
            const float want = column == 0 ? 0.0f
                               : column == 1 ? std::floor(width * 0.5f + 0.5f) - std::floor(inked * 0.5f + 0.5f)
                                             : width - inked;
            EXPECT_NEAR(out.characters[size_t(first)].position.x, want, 1.0f) << "line " << l;
        }
    }
}

// Settings a script hands the UI text's populate (every field of its settings record), hostile
// values one at a time over a paragraph: the populate answers, in bounded time, with finite
// vertices and no more of them than the layout's cap.
TEST_F(TextWalk, HostileGenerationSettingsGiveFiniteBoundedOutput)
{
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    const std::u16string text = u"A paragraph\nwith <b>markup</b>, <size=40>sizes</size>\tand tabs that a script "
                                u"lays out in a box with hostile settings.";
    const float nan = std::nanf(""), inf = INFINITY;
    struct Row
    {
        const char* name;
        void (*apply)(TextRendering::TextGenerationParameters&, float, float);
    };
    const Row rows[] = {
        {"fontSize INT_MAX", [](auto& p, float, float) { p.fontSize = 2147483647; }},
        {"fontSize INT_MIN", [](auto& p, float, float) { p.fontSize = -2147483647 - 1; }},
        {"fontSize 1e6 best fit", [](auto& p, float, float) { p.fontSize = 1000000, p.bestFit = true, p.bestFitMaxSize = 1000000; }},
        {"best fit min > max", [](auto& p, float, float) { p.bestFit = true, p.bestFitMinSize = 300, p.bestFitMaxSize = 1; }},
        {"best fit negative", [](auto& p, float, float) { p.bestFit = true, p.bestFitMinSize = -50, p.bestFitMaxSize = -1; }},
        {"scaleFactor NaN", [](auto& p, float n, float) { p.scaleFactor = n; }},
        {"scaleFactor inf", [](auto& p, float, float i) { p.scaleFactor = i; }},
        {"scaleFactor 1e30", [](auto& p, float, float) { p.scaleFactor = 1e30f; }},
        {"scaleFactor 0", [](auto& p, float, float) { p.scaleFactor = 0.0f; }},
        {"scaleFactor -3", [](auto& p, float, float) { p.scaleFactor = -3.0f; }},
        {"lineSpacing NaN", [](auto& p, float n, float) { p.lineSpacing = n; }},
        {"lineSpacing -inf", [](auto& p, float, float i) { p.lineSpacing = -i; }},
        {"lineSpacing 1e30", [](auto& p, float, float) { p.lineSpacing = 1e30f; }},
        {"extents NaN", [](auto& p, float n, float) { p.extents = Vector2f(n, n); }},
        {"extents -1", [](auto& p, float, float) { p.extents = Vector2f(-1.0f, -1.0f); }},
        {"extents inf", [](auto& p, float, float i) { p.extents = Vector2f(i, i); }},
        {"extents 0 both overflow", [](auto& p, float, float) { p.extents = Vector2f(0, 0), p.verticalOverflow = 1, p.horizontalOverflow = 1; }},
        {"pivot NaN", [](auto& p, float n, float) { p.pivot = Vector2f(n, n); }},
        {"anchor 99", [](auto& p, float, float) { p.anchor = 99; }},
        {"anchor -1", [](auto& p, float, float) { p.anchor = -1; }},
        {"style 0xFFFFFFFF", [](auto& p, float, float) { p.fontStyle = 0xFFFFFFFFu; }},
        {"overflow modes 7", [](auto& p, float, float) { p.verticalOverflow = 7, p.horizontalOverflow = -7; }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TextRendering::TextGenerationParameters p;
        p.text = reinterpret_cast<const uint16_t*>(text.data());
        p.length = int32_t(text.size());
        p.font = font;
        p.fontSize = 16;
        p.richText = true;
        p.extents = Vector2f(300.0f, 200.0f);
        p.pivot = Vector2f(0.5f, 0.5f);
        row.apply(p, nan, inf);
        TextRendering::TextGenerationOutput out;
        uint32_t error = 0;
        const double start = testsupport::ProcessCpuSeconds();
        out.Populate(p, error);
        const double seconds = testsupport::ProcessCpuSeconds() - start;
        EXPECT_LT(seconds, 5.0 * testsupport::kSlowBuild);
        EXPECT_LE(out.vertices.size(), TextRendering::TextVertexBufferLength(int64_t(text.size())));
        EXPECT_LE(out.lastLayoutSize, TextRendering::kMaxFontRequestSize);
        int bad = 0;
        for (const QuarnEngine::UIVertex& v : out.vertices)
            bad += !std::isfinite(v.position.x) || !std::isfinite(v.position.y);
        for (const QuarnEngine::UICharInfo& c : out.characters)
            bad += !std::isfinite(c.position.x) || !std::isfinite(c.position.y) || !std::isfinite(c.advance);
        EXPECT_EQ(bad, 0);
    }
}

// A scale factor with no size in it (zero, negative, NaN, infinite: a canvas never gives one, a
// script's settings may) lays the text out at the default scale, glyph for glyph.
TEST_F(TextWalk, ScaleFactorWithoutASizeLaysOutAtTheDefaultScale)
{
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    const std::u16string text = u"A paragraph\nwith <b>markup</b> in a box.";
    auto populate = [&](float scale, TextRendering::TextGenerationOutput& out) {
        TextRendering::TextGenerationParameters p;
        p.text = reinterpret_cast<const uint16_t*>(text.data());
        p.length = int32_t(text.size());
        p.font = font;
        p.fontSize = 16;
        p.richText = true;
        p.extents = Vector2f(300.0f, 200.0f);
        p.pivot = Vector2f(0.5f, 0.5f);
        p.scaleFactor = scale;
        uint32_t error = 0;
        out.Populate(p, error);
    };
    TextRendering::TextGenerationOutput expected;
    populate(1.0f, expected);
    ASSERT_GT(expected.characters.size(), 10u);
    const float scales[] = {0.0f, -0.0f, -3.0f, std::nanf(""), INFINITY, -INFINITY};
    for (float scale : scales)
    {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        TextRendering::TextGenerationOutput out;
        populate(scale, out);
        ASSERT_EQ(out.vertices.size(), expected.vertices.size());
        ASSERT_EQ(out.characters.size(), expected.characters.size());
        ASSERT_EQ(out.lines.size(), expected.lines.size());
        for (size_t i = 0; i < out.vertices.size(); ++i)
        {
            EXPECT_EQ(out.vertices[i].position.x, expected.vertices[i].position.x) << "vertex " << i;
            EXPECT_EQ(out.vertices[i].position.y, expected.vertices[i].position.y) << "vertex " << i;
        }
        for (size_t i = 0; i < out.characters.size(); ++i)
            EXPECT_EQ(out.characters[i].position.x, expected.characters[i].position.x) << "character " << i;
        EXPECT_EQ(out.rectExtents.x, expected.rectExtents.x);
        EXPECT_EQ(out.rectExtents.y, expected.rectExtents.y);
    }
}

// Font styles on a font whose file holds only the regular face: bold, italic and both come from
// the installed family's own faces (found by name and style), so their advances and pixels are
// those of the bold, oblique and bold oblique files at the same size.
TEST_F(TextWalk, StylesUseTheInstalledFamilysOwnFaces)
{
    namespace t = textwalktests;
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 20);
    const std::u16string text = u"Styled text: Wavy fjord quiz 0123";
    struct StyleCase
    {
        uint32_t style;
        const char* path;
    };
    const StyleCase cases[] = {{0, fonttestsupport::kDejaVuSans},
                               {1, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
                               {2, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"},
                               {3, "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf"}};
    for (const StyleCase& sc : cases)
    {
        SCOPED_TRACE(testing::Message() << "style " << sc.style);
        t::ReferenceFace ref(sc.path);
        ASSERT_NE(ref.face, nullptr);
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &font->Impl();
        settings.fontStyle = sc.style;
        textlayouttestsupport::LayoutRun run;
        textlayouttestsupport::LayOut(run, text, settings);
        const std::vector<float>& advances = run.generator->GetCharacterAdvances();
        int differing = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            ASSERT_TRUE(ref.Load(text[i], 20));
            differing += advances[i] != ref.Advance();
        }
        EXPECT_EQ(differing, 0);
    }
}

// The generated-text-mesh cache asked again and again for one text whose float settings a script
// left NaN or infinite: one entry each, not one per call.
TEST_F(TextWalk, NonFiniteMeshSettingsStillHitTheCache)
{
    TextRendering::InitializeTextRenderingModule();
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    ASSERT_NE(module, nullptr);
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    const std::u16string text = u"A label a script updates every frame";
    const float nan = std::nanf(""), inf = INFINITY;
    struct Row
    {
        const char* name;
        float wrapWidth, tabSize, lineSpacing, pixelScale;
    };
    const Row rows[] = {{"wrap width NaN", nan, 4, 1, 1},  {"tab size NaN", 0, nan, 1, 1},
                        {"line spacing NaN", 0, 4, nan, 1}, {"pixel scale NaN", 0, 4, 1, nan},
                        {"all NaN", nan, nan, nan, nan},    {"wrap width inf", inf, 4, 1, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        module->ClearCache();
        TextRendering::GeneratedTextMesh* first = nullptr;
        for (int call = 0; call < 50; ++call)
        {
            TextRendering::GeneratedTextMesh* entry =
                module->GetGenerator(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), font, 0, 0,
                                     false, true, ColorRGBA32(255, 255, 255, 255), row.wrapWidth, row.tabSize,
                                     row.lineSpacing, row.pixelScale, 0, 0);
            ASSERT_NE(entry, nullptr);
            if (first == nullptr)
                first = entry;
            EXPECT_EQ(entry, first);
        }
        EXPECT_EQ(module->GetCacheSize(), 1u);
    }
    TextRendering::CleanupTextRenderingModule();
}

// Line spacing multipliers a game sets (stacked, tight, loose, upwards): each line's baseline
// steps by the multiplier times the face's line height at the size, rounded to a pixel.
TEST_F(TextWalk, LineSpacingStepsBaselinesByTheFacesHeight)
{
    namespace t = textwalktests;
    t::ReferenceFace ref(fonttestsupport::kDejaVuSans);
    ASSERT_NE(ref.face, nullptr);
    const int size = 22;
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, size);
    const std::u16string text = u"first line\nsecond\nthird one\nfourth";
    // The face's line height in pixels at the size, as FreeType scales its design units.
    FT_Set_Pixel_Sizes(ref.face, 0, FT_UInt(size));
    const float height =
        std::floor(float(ref.face->height) * float(ref.face->size->metrics.y_ppem) / float(ref.face->units_per_EM) + 0.5f);
    const float spacings[] = {0.0f, 0.5f, 1.0f, 1.37f, 2.5f, -1.0f};
    for (float spacing : spacings)
    {
        SCOPED_TRACE(testing::Message() << "line spacing " << spacing);
        TextRendering::TextMeshGeneratorSettings settings;
        settings.font = &font->Impl();
        settings.lineSpacing = spacing;
        textlayouttestsupport::LayoutRun run;
        textlayouttestsupport::LayOut(run, text, settings);
        const std::vector<QuarnEngine::UILineInfo>& lines = run.generator->GetLines();
        ASSERT_EQ(lines.size(), 4u);
        for (size_t l = 1; l < lines.size(); ++l)
            EXPECT_EQ(lines[l].topY - lines[l - 1].topY, std::floor(spacing * height + 0.5f)) << "line " << l;
    }
}

// Best fit over a text whose glyphs outgrow the largest texture at the larger sizes: a size at
// which the font could not hold every glyph does not count as fitting (the missing glyphs would
// take no room), so the search ends on a size where every character is drawn.
TEST_F(TextWalk, BestFitNeverEndsOnASizeWhoseGlyphsTheTextureRefused)
{
    TextRendering::Font* font = Font(fonttestsupport::kDejaVuSans, 16);
    std::u16string text;
    for (char16_t c = 0x4E00; c < 0x4E00 + 1000; ++c)
        text.push_back(c);
    TextRendering::TextGenerationParameters p;
    p.text = reinterpret_cast<const uint16_t*>(text.data());
    p.length = int32_t(text.size());
    p.font = font;
    p.fontSize = 16;
    p.bestFit = true;
    p.bestFitMinSize = 1;
    p.bestFitMaxSize = 300;
    p.extents = Vector2f(20000.0f, 20000.0f);
    TextRendering::TextGenerationOutput out;
    uint32_t error = 0;
    ASSERT_TRUE(out.Populate(p, error));
    RecordProperty("chosen_size", std::to_string(out.lastLayoutSize));
    EXPECT_GT(out.lastLayoutSize, 1);
    ASSERT_GE(out.characters.size(), text.size());
    int missing = 0;
    for (size_t i = 0; i < text.size(); ++i)
        missing += out.characters[i].advance == 0.0f;
    EXPECT_EQ(missing, 0) << "at size " << out.lastLayoutSize;
}

// A font file from a bundle that was cut short or damaged: the font takes it (or refuses it with
// its error) and lays a line out at several sizes in bounded time, every position finite.
TEST_F(TextWalk, DamagedFontFilesLayOutInBoundedTime)
{
    const std::vector<char> good = fonttestsupport::ReadFile(textwalktests::kSerif);
    ASSERT_GT(good.size(), 100000u);
    std::vector<std::vector<char>> damaged;
    for (size_t cut : {size_t(12), size_t(200), size_t(5000), good.size() / 3, good.size() - 1000})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int variant = 0; variant < 12; ++variant)
    {
        std::vector<char> bytes = good;
        // A few hundred bytes overwritten, from the table directory on: headers, outlines, metrics.
        const size_t from = variant < 4 ? 12 : size_t(next() % (good.size() - 4096));
        for (int k = 0; k < 300; ++k)
            bytes[from + next() % 4096] = char(next() >> 24);
        damaged.push_back(std::move(bytes));
    }
    const std::u16string text = u"Damaged font, long enough to wrap: the quick brown fox jumps over the lazy dog.";
    double worst = 0.0;
    for (size_t f = 0; f < damaged.size(); ++f)
    {
        SCOPED_TRACE(testing::Message() << "file " << f);
        TextRendering::Font* font = fonttestsupport::MakeFont(true, 16);
        m_Fonts.push_back(font);
        font->SetName("Damaged");
        font->Impl().m_FontData.assign(damaged[f].data(), damaged[f].data() + damaged[f].size());
        font->Impl().m_FontNames.push_back(core::string("Damaged Family"));
        const double start = testsupport::ProcessCpuSeconds();
        font->PostLoad(kDidLoadFromDisk);
        for (int size : {8, 40, 300})
        {
            TextRendering::TextMeshGeneratorSettings settings;
            settings.font = &font->Impl();
            settings.fontSize = size;
            settings.extents = Vector2f(400.0f, TextRendering::kUnboundedExtent);
            textlayouttestsupport::LayoutRun run;
            textlayouttestsupport::LayOut(run, text, settings);
            int bad = 0;
            for (int q = 0; q < run.generator->GetWrittenQuadCount(); ++q)
                for (int k = 0; k < 4; ++k)
                    bad += !std::isfinite(run.V(q, k).position.x) || !std::isfinite(run.V(q, k).position.y);
            EXPECT_EQ(bad, 0) << "size " << size;
        }
        const double seconds = testsupport::ProcessCpuSeconds() - start;
        worst = std::max(worst, seconds);
        EXPECT_LT(seconds, 10.0 * testsupport::kSlowBuild);
    }
    RecordProperty("worst_seconds", std::to_string(worst));
}
