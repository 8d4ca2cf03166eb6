// The glyph packer places every rectangle where the straightforward packer (kept below as the
// reference: each candidate corner tested against every placed rectangle) places it, without
// comparing rectangles one by one; a request looks each face up once, not once per glyph, and
// finds the same faces; the laid-out text reads the reference's places.
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include <set>
#include <vector>
#include "engine/scripting/api/UIVertex.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "tests/engine/text/FontTestSupport.h"

namespace fontpackingtests
{
using TextRendering::FontTexturePosition;
using TextRendering::FontTexturePositionLess;
using TextRendering::FontTextureRect;

// The packer as first written: a candidate corner is tested against every placed rectangle, and
// the compaction slides one pass over all of them per direction.
struct ReferencePacker
{
    uint32_t texWidth = 256, texHeight = 256, blockSize = 1, blockIndex = 0;
    std::vector<FontTextureRect> used;
    std::set<FontTexturePosition, FontTexturePositionLess> free;
    std::set<FontTexturePosition, FontTexturePositionLess>::iterator cursor;

    void Reset()
    {
        used.clear();
        free.clear();
        free.insert(FontTexturePosition{0, 0});
        cursor = free.begin();
    }
    bool Fits(int32_t x, int32_t y, int32_t w, int32_t h) const
    {
        const int64_t block = int64_t(blockSize);
        if (x < 0 || y < 0 || int64_t(x) + w > block || int64_t(y) + h > block)
            return false;
        for (const FontTextureRect& u : used)
            if (u.x < x + w && u.x + u.width > x && u.y < y + h && u.y + u.height > y)
                return false;
        return true;
    }
    // False when the texture is full; otherwise the block-relative place.
    bool Place(int32_t w, int32_t h, int32_t& outX, int32_t& outY)
    {
        if (int64_t(w) > int64_t(blockSize) || int64_t(h) > int64_t(blockSize))
            return false;
        auto found = free.end();
        for (;;)
        {
            for (auto it = cursor; it != free.end(); ++it)
                if (Fits(it->x, it->y, w, h))
                {
                    found = it;
                    break;
                }
            if (found != free.end())
                break;
            if (cursor != free.begin())
            {
                cursor = free.begin();
                continue;
            }
            const uint64_t blocks = uint64_t(texHeight / blockSize) * uint64_t(texWidth / blockSize);
            if (uint64_t(blockIndex) + 1 >= blocks)
                return false;
            ++blockIndex;
            Reset();
        }
        int32_t x = found->x, y = found->y;
        while (Fits(x - 1, y, w, h))
            --x;
        while (Fits(x, y - 1, w, h))
            --y;
        used.push_back(FontTextureRect{x, y, w, h});
        cursor = free.erase(found);
        if (int64_t(x) + w < int64_t(blockSize))
            free.insert(FontTexturePosition{x + w, y});
        if (int64_t(y) + h < int64_t(blockSize))
            free.insert(FontTexturePosition{x, y + h});
        outX = x;
        outY = y;
        return true;
    }
};

// One placement as the font recorded it.
struct Placed
{
    uint32_t block;
    FontTextureRect rect;
};

// A few hundred glyphs of varied sizes (letters, digits, marks, spaces and a character the face
// lacks, from 6 to 90 pixels, both styles), in a varied order.
std::vector<std::pair<uint16_t, int32_t>> GlyphMix(size_t count)
{
    static const char kChars[] = "HgW.i-M@q _0|~jQ";
    std::vector<std::pair<uint16_t, int32_t>> mix;
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i)
    {
        state = state * 1103515245u + 12345u;
        const uint32_t pick = (state >> 8) % 17u;
        const uint16_t c = pick == 16 ? uint16_t(0xE123) : uint16_t(uint8_t(kChars[pick]));
        const int32_t size = 6 + int32_t((state >> 20) % 85u);
        mix.push_back({c, size});
    }
    return mix;
}

class FontPacking : public ::testing::Test
{
protected:
    // No installed font is asked for: the process-wide registry of installed fonts stays as the
    // other tests expect it.
    void SetUp() override
    {
        TextRendering::GetFontServices().findPlatformFontFile = [](const core::string&, bool, bool) {
            return TextRendering::PlatformFontMatch();
        };
    }
    void TearDown() override
    {
        TextRendering::GetFontServices().findPlatformFontFile = nullptr;
        for (TextRendering::Font* f : m_Fonts)
            fonttestsupport::DestroyFont(f);
    }
    TextRendering::Font* Make(int size)
    {
        TextRendering::Font* f = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, size);
        m_Fonts.push_back(f);
        return f;
    }
    std::vector<TextRendering::Font*> m_Fonts;
};
} // namespace fontpackingtests

using fontpackingtests::FontPacking;

// Padding 1 (every rectangle has area) and padding 0 with no spacing (spaces and missing
// characters make rectangles of no area, which the overlap test still counts), on one block of
// the whole texture and on small blocks that fill one after another until the texture is full.
TEST_F(FontPacking, PlacesEveryGlyphWhereTheReferencePackerDoes)
{
    namespace t = fontpackingtests;
    struct Case
    {
        const char* what;
        int32_t padding, spacing;
        uint32_t texSize, blockSize;
        size_t glyphs;
    } cases[] = {
        {"padding 1, one 1024 block", 1, 0, 1024, 1024, 400},
        {"padding 0, no spacing, one 1024 block", 0, 0, 1024, 1024, 400},
        {"padding 2, spacing 3, 128 blocks till full", 2, 3, 512, 128, 400},
        {"padding 0, 256 blocks till full", 0, 0, 512, 256, 600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TextRendering::Font* font = Make(16);
        TextRendering::FontImpl& impl = font->Impl();
        impl.m_CharacterPadding = c.padding;
        impl.m_CharacterSpacing = c.spacing;
        impl.m_TexWidth = impl.m_TexHeight = c.texSize;
        impl.m_BlockSize = c.blockSize;
        impl.m_BlockIndex = 0;
        impl.ResetPacker();
        t::ReferencePacker reference;
        reference.texWidth = reference.texHeight = c.texSize;
        reference.blockSize = c.blockSize;
        reference.Reset();

        size_t placed = 0, flat = 0;
        bool full = false;
        TextRendering::FontFreePositions freeAfterLast;
        std::ptrdiff_t cursorAfterLast = 0;
        for (const auto& [code, size] : t::GlyphMix(c.glyphs))
        {
            const size_t before = impl.m_UsedRects.size();
            const uint32_t blockBefore = impl.m_BlockIndex;
            // The rectangle's size is what the font asks for: known once it is placed.
            if (!impl.AddCharacterToTexture(code, size, uint32_t(size % 2), 1.0f))
            {
                full = true;
                break;
            }
            ASSERT_TRUE(impl.m_UsedRects.size() == before + 1 || impl.m_BlockIndex != blockBefore);
            const TextRendering::FontTextureRect got = impl.m_UsedRects.back();
            int32_t x = -1, y = -1;
            ASSERT_TRUE(reference.Place(got.width, got.height, x, y)) << "glyph " << placed;
            ASSERT_EQ(reference.blockIndex, impl.m_BlockIndex) << "glyph " << placed;
            ASSERT_EQ(x, got.x) << "glyph " << placed;
            ASSERT_EQ(y, got.y) << "glyph " << placed;
            flat += got.width == 0 || got.height == 0 ? 1 : 0;
            ++placed;
            freeAfterLast = impl.m_FreePositions;
            cursorAfterLast = std::distance(impl.m_FreePositions.begin(), impl.m_Cursor);
        }
        // The free corners and the cursor agree too (as they stood after the last glyph placed:
        // the search that found the texture full moved the font's cursor).
        ASSERT_EQ(reference.free.size(), freeAfterLast.size());
        auto mine = freeAfterLast.begin();
        for (const TextRendering::FontTexturePosition& p : reference.free)
        {
            EXPECT_EQ(p.x, mine->x);
            EXPECT_EQ(p.y, mine->y);
            ++mine;
        }
        EXPECT_EQ(std::distance(reference.free.begin(), reference.cursor), cursorAfterLast);
        EXPECT_GT(placed, 50u);
        if (c.padding == 0 && c.spacing == 0)
        {
            EXPECT_GT(flat, 0u) << "rectangles of no area were packed";
        }
        if (c.texSize / c.blockSize > 1)
        {
            EXPECT_TRUE(full) << "the texture filled";
            // The glyph that did not fit fails the reference too.
            EXPECT_GT(reference.blockIndex, 0u);
        }
    }
}

// Packing n glyphs compares no placed rectangle one by one (only those without area, which no
// pixel records): the cost of a glyph does not grow with the glyphs placed before it.
TEST_F(FontPacking, PackingCostDoesNotGrowWithThePlacedGlyphs)
{
    namespace t = fontpackingtests;
    TextRendering::Font* font = Make(16);
    TextRendering::FontImpl& impl = font->Impl();
    impl.m_TexWidth = impl.m_TexHeight = 1024;
    impl.m_BlockSize = 1024;
    impl.ResetPacker();
    impl.m_PackerRectVisits = 0;
    size_t placed = 0;
    for (const auto& [code, size] : t::GlyphMix(500))
        if (code != uint16_t(0xE123) && impl.AddCharacterToTexture(code, size, 0, 1.0f))
            ++placed;
    ASSERT_GT(placed, 400u);
    EXPECT_EQ(impl.m_UsedRects.size(), placed);
    // The straightforward packer compares about placed^2 / 2 rectangles in its fit tests alone.
    EXPECT_EQ(impl.m_PackerRectVisits, 0u);
}

// A request walks its glyphs with one face search per style: each key's face is looked up once,
// however many glyphs follow (characters the font lacks try every key of the chain).
TEST_F(FontPacking, ARequestLooksEachFaceUpOnce)
{
    TextRendering::Font* font = Make(16);
    std::vector<uint16_t> text;
    for (uint16_t c = 0xE000; c < 0xE000 + 300; ++c)
        text.push_back(c); // private-use characters: no face has them
    for (uint16_t c = 'A'; c <= 'z'; ++c)
        text.push_back(c);
    const uint64_t before = TextRendering::GetFaceLookupCount();
    ASSERT_TRUE(font->Impl().RequestCharactersInTexture(text.data(), int32_t(text.size()), 0, 0, nullptr, 1.0f));
    const uint64_t lookups = TextRendering::GetFaceLookupCount() - before;
    // The chain: the font's two names and the 10 or more fallback names; far fewer than one per
    // glyph.
    const size_t chain = font->Impl().m_FontNames.size() + TextRendering::GetOSFallbackFontNames().size();
    EXPECT_GT(lookups, 0u);
    EXPECT_LE(lookups, chain);
    EXPECT_LT(lookups, text.size());
}

// The search kept for a run finds, for every character and style, the face the search made
// afresh for each glyph finds: with names that carry a style word, a fallback font, characters
// of the font, of the fallback only and of neither.
TEST_F(FontPacking, TheRunsFaceSearchFindsWhatTheSearchPerGlyphFinds)
{
    TextRendering::Font* fallback = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSansBold, 16, "Fallback");
    m_Fonts.push_back(fallback);
    TextRendering::Font* font = Make(16);
    TextRendering::FontImpl& impl = font->Impl();
    impl.m_FontNames.push_back(core::string("Nowhere Bold Italic"));
    impl.m_FontNames.push_back(core::string("DejaVu Sans Bold"));
    impl.m_FallbackFonts.push_back(PPtr<TextRendering::Font>(fallback));
    const uint32_t codes[] = {'A', 'g', ' ', 0x0416, 0x2603, 0xE000, 0xFFFD, 0x1F600 & 0xFFFF};
    for (int32_t style = 0; style < 4; ++style)
    {
        TextRendering::FontFaceSearch search(impl.GetFaceCache(), impl.m_FontNames, impl.m_FallbackFonts, style);
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t code : codes)
            {
                SCOPED_TRACE(testing::Message() << "style " << style << " code " << code);
                EXPECT_EQ(TextRendering::FindFaceForCharacter(impl.GetFaceCache(), impl.m_FontNames,
                                                              impl.m_FallbackFonts, style, code),
                          search.FindForCharacter(code));
            }
    }
}

// Laid-out text reads its glyphs where the reference packer puts them: every quad's texture
// rectangle is the one its glyph's place gives.
TEST_F(FontPacking, LaidOutTextUsesTheReferencePlaces)
{
    namespace t = fontpackingtests;
    TextRendering::Font* font = Make(18);
    TextRendering::FontImpl& impl = font->Impl();
    impl.m_TexWidth = impl.m_TexHeight = 1024;
    impl.m_BlockSize = 1024;
    impl.ResetPacker();
    const char* source = "<size=40>Big</size> and <b>bold</b>, <i>slanted</i> <size=9>tiny words</size> "
                         "Quick brown foxes jump over lazy dogs 0123456789 again and again";
    std::vector<uint16_t> text;
    for (const char* c = source; *c != 0; ++c)
        text.push_back(uint16_t(uint8_t(*c)));
    std::vector<QuarnEngine::UIVertex> vertices(text.size() * 4 + 4, QuarnEngine::UIVertex::Default());
    TextRendering::TextMeshGeneratorSettings s;
    s.text = text.data();
    s.length = int32_t(text.size());
    s.font = &impl;
    s.fontSize = 18;
    s.extents = Vector2f(300.0f, TextRendering::kUnboundedExtent);
    s.richText = true;
    s.vertices = vertices.data();
    s.vertexCount = int32_t(vertices.size());
    TextRendering::TextMeshGenerator generator(s);
    generator.Prepare();
    generator.Layout(nullptr);
    ASSERT_GT(generator.GetWrittenQuadCount(), 40);

    // The reference packs the same rectangles in the order the font packed them.
    t::ReferencePacker reference;
    reference.texWidth = reference.texHeight = 1024;
    reference.blockSize = 1024;
    reference.Reset();
    ASSERT_EQ(impl.m_UsedRects.size(), impl.m_CharacterRects.size());
    std::vector<QuarnEngine::Vector2> expectedCorner;
    for (size_t i = 0; i < impl.m_UsedRects.size(); ++i)
    {
        const TextRendering::FontTextureRect& r = impl.m_UsedRects[i];
        int32_t x = -1, y = -1;
        ASSERT_TRUE(reference.Place(r.width, r.height, x, y));
        const TextRendering::CharacterInfo& info = impl.m_CharacterRects[i];
        EXPECT_FLOAT_EQ(info.uv.x, float(x) / 1024.0f) << "glyph " << i;
        const float rows = -info.uv.height * 1024.0f;
        EXPECT_FLOAT_EQ(info.uv.y, (float(y) + rows) / 1024.0f) << "glyph " << i;
    }
    // Each drawn glyph's quad carries its record's texture rectangle (the half-texel widening
    // aside, which applies to padding 0 only).
    size_t matched = 0;
    for (int32_t q = 0; q < generator.GetWrittenQuadCount(); ++q)
    {
        const QuarnEngine::UIVertex* v = vertices.data() + size_t(q) * 4;
        const float u0 = std::min(v[0].uv0.x, v[2].uv0.x), v0 = std::min(v[0].uv0.y, v[2].uv0.y);
        if (v[0].uv0.x == v[2].uv0.x)
            continue; // a space or a tag: no texture rectangle
        bool found = false;
        for (const TextRendering::CharacterInfo& info : impl.m_CharacterRects)
        {
            const float iu = std::min(info.uv.x, info.uv.x + info.uv.width);
            const float iv = std::min(info.uv.y, info.uv.y + info.uv.height);
            if (iu == u0 && iv == v0)
                found = true;
        }
        EXPECT_TRUE(found) << "quad " << q;
        matched += found ? 1 : 0;
    }
    EXPECT_GT(matched, 40u);
}
