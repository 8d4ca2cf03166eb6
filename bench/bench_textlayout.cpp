// Text layout costs: a 1,000-character paragraph populated (glyphs cached, wrapping, centre
// alignment) against a hand layout to the same vertices (positions, texture coordinates, colours),
// characters and lines from its own tables of the cached glyphs (checked equal first); best
// fit over sizes 10 to 40 against one layout; and GetGenerator hits on a 200-entry cache
// against a linear scan of plain records comparing the same keys.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "BenchPair.h"

namespace benchtextlayout_detail
{
const char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const int kSize = 16;
const float kWrapWidth = 400.0f;

TextRendering::Font* g_Font = nullptr;

TextRendering::Font& SampleFont()
{
    if (g_Font != nullptr)
        return *g_Font;
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    TextRendering::RegisterFontClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    g_Font = static_cast<TextRendering::Font*>(
        Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    g_Font->Reset();
    g_Font->SetFontSize(kSize);
    Texture* texture =
        static_cast<Texture*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    g_Font->SetTexture(PPtr<Texture>(texture));
    TextRendering::FontImpl& impl = g_Font->Impl();
    impl.m_ConvertCase = -2;
    std::ifstream in(kFontPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    impl.m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    impl.m_FontNames.push_back(core::string("DejaVu Sans"));
    g_Font->PostLoad(kDidLoadFromDisk);
    return *g_Font;
}

std::u16string Paragraph(size_t length = 1000)
{
    const std::string words = "the quick brown fox jumps over a lazy dog while seven wizards quietly vex ";
    std::u16string text;
    while (text.size() < length)
        for (char c : words)
            if (text.size() < length)
                text.push_back(char16_t(c));
    return text;
}

TextRendering::TextGenerationParameters Parameters(const std::u16string& text)
{
    TextRendering::TextGenerationParameters p;
    p.text = reinterpret_cast<const uint16_t*>(text.data());
    p.length = int32_t(text.size());
    p.font = &SampleFont();
    p.fontSize = kSize;
    p.anchor = 4;
    p.extents = Vector2f(kWrapWidth, 100000.0f);
    p.pivot = Vector2f(0.5f, 0.5f);
    return p;
}
} // namespace benchtextlayout_detail

static void BM_PopulateParagraph(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::u16string text = d::Paragraph();
    const TextRendering::TextGenerationParameters p = d::Parameters(text);
    TextRendering::TextGenerationOutput output;
    uint32_t error = 0;
    output.Populate(p, error); // glyphs into the texture once
    for (auto _ : state)
    {
        output.Populate(p, error);
        benchmark::DoNotOptimize(output.vertices.data());
    }
}
BENCHMARK(BM_PopulateParagraph);

namespace benchtextlayout_detail
{
// The reference: a careful hand layout of the same paragraph to the same output. Each glyph's
// quad (bearings snapped to the pixel grid, the half-texel border), texture rectangle and
// advance, and each kerning pair, are taken from the font's glyph cache once into the loop's own
// tables; then greedy wrapping at spaces, centred lines stacked by the font's ascent, descent and
// line spacing, the vertex colours, the box's anchor and pivot offset, and the character and line
// records the text generator reports.
class HandLayout
{
public:
    explicit HandLayout(const TextRendering::TextGenerationParameters& p) : m_P(p), m_Font(p.font->Impl())
    {
        const TextRendering::Font& owner = *p.font;
        m_Size = p.fontSize;
        const float ownerSize = float(owner.GetFontSize());
        const float scale = ownerSize != 0.0f ? float(std::min(m_Size, TextRendering::kMaxFontRequestSize)) / ownerSize : 1.0f;
        m_Ascent = Snap(m_Font.m_Ascent * scale);
        m_Descent = Snap(m_Font.m_Descent * scale);
        m_UnsnappedSpacing = owner.GetLineSpacing() * scale;
        m_Leading = Snap(m_UnsnappedSpacing) - (m_Ascent - m_Descent);
        m_LegacyBounds = m_Font.m_UseLegacyBoundsCalculation;
        m_KerningScale = ownerSize != 0.0f && m_Size != 0 ? float(m_Size) / ownerSize : 1.0f;
        m_HalfTexel = m_Font.m_CharacterPadding == 0 && owner.GetTexture() != 0;
        if (const Texture* texture = owner.GetTexturePtr())
        {
            m_TextureWidth = float(texture->GetDataWidth());
            m_TextureHeight = float(texture->GetDataHeight());
        }
        m_Glyphs.assign(65536, Glyph());
        m_Color = QuarnEngine::Color32(p.color.r, p.color.g, p.color.b, p.color.a);
    }

    void Run(std::vector<QuarnEngine::UIVertex>& vertices, std::vector<QuarnEngine::UICharInfo>& characters,
             std::vector<QuarnEngine::UILineInfo>& lines)
    {
        const uint16_t* text = m_P.text;
        const int32_t n = m_P.length;
        const float wrapWidth = m_P.extents.x * m_P.scaleFactor + 0.0001f;
        vertices.resize(size_t(n) * 4 + 4, QuarnEngine::UIVertex::Default());
        m_X.assign(size_t(n) + 1, 0.0f);
        m_Y.assign(size_t(n) + 1, 0.0f);
        m_Advance.assign(size_t(n) + 1, 0.0f);
        lines.clear();
        m_V = vertices.data();
        float cursorX = 0.0f, cursorY = 0.0f, lineWidth = 0.0f, wordWidth = 0.0f, wordStartX = 0.0f;
        int32_t lineStart = 0, wordStart = 0, wordEnd = 0, spaceRun = 0, previous = -1;
        float minTop = TextRendering::kUnboundedExtent, maxBottom = 0.0f, previousDescent = 0.0f;
        auto finishLine = [&](int32_t first, int32_t end) {
            float advance = lines.empty() ? m_Ascent : Snap(m_P.lineSpacing * (m_Leading + m_Ascent - previousDescent));
            if (!lines.empty() && !(advance > 0.0f))
                advance = 0.0f;
            Move(first, end - 1, 0.0f, advance);
            cursorY += advance;
            minTop = std::min(minTop, cursorY - m_Ascent - (m_LegacyBounds ? m_Leading : 0.0f));
            maxBottom = std::max(maxBottom, cursorY - m_Descent);
            previousDescent = m_Descent;
            lines.push_back(QuarnEngine::UILineInfo{lineStart, int32_t(m_UnsnappedSpacing), cursorY - m_Ascent, m_Leading});
            return advance;
        };
        for (int32_t i = 0; i <= n; ++i)
        {
            m_X[size_t(i)] = cursorX;
            m_Y[size_t(i)] = cursorY - m_Ascent;
            QuarnEngine::UIVertex* q = m_V + size_t(i) * 4;
            if (i == n)
            {
                // The end of the text: a point quad, the last line aligned and finished.
                Quad(q, cursorX, cursorY, cursorX, cursorY);
                Align(lineStart, i, i - 1);
                finishLine(lineStart, i + 1);
                break;
            }
            const uint16_t c = text[i];
            if (c == u' ')
            {
                const float a = SpaceAdvance();
                Quad(q, cursorX, cursorY, cursorX + a, cursorY);
                m_Advance[size_t(i)] = a;
                if (spaceRun == 0)
                    wordEnd = i - 1;
                ++spaceRun;
                lineWidth += a;
                wordWidth = 0.0f;
                cursorX += a;
                continue;
            }
            const Glyph& g = GlyphOf(c);
            m_Advance[size_t(i)] = g.advance;
            if (previous != -1)
            {
                const float k = Kerning(uint16_t(previous), c);
                cursorX += k;
                lineWidth += k;
                wordWidth += k;
            }
            Quad(q, cursorX + g.left, cursorY + g.top, cursorX + g.right, cursorY + g.bottom);
            for (int k = 0; k < 4; ++k)
            {
                q[k].uv0 = g.uv[k];
                q[k].color = m_Color;
            }
            if (spaceRun >= 1)
            {
                spaceRun = 0;
                wordStart = i;
                wordStartX = cursorX;
            }
            if (wrapWidth > 0.0f && cursorX + g.advance > wrapWidth)
            {
                if (wordStart == lineStart)
                {
                    wordStart = i;
                    wordWidth = 0.0f;
                    wordStartX = cursorX;
                    wordEnd = i - 1;
                }
                Align(lineStart, wordStart - 1, wordEnd);
                const float advance = finishLine(lineStart, wordStart);
                Move(wordStart, i, -wordStartX, advance);
                cursorX -= wordStartX;
                lineWidth = wordWidth;
                lineStart = wordEnd = wordStart;
                wordStartX = 0.0f;
            }
            wordWidth += g.advance;
            cursorX += g.advance;
            lineWidth += g.advance;
            previous = c;
        }
        // The box: centred rectangle of the text, anchored and offset by the pivot.
        const float top = Snap(minTop), bottom = Snap(maxBottom);
        const float rectY = top, rectHeight = bottom - top;
        const float ew = wrapWidth, eh = m_P.extents.y * m_P.scaleFactor + 0.0001f;
        const int32_t column = m_P.anchor % 3, row = m_P.anchor / 3;
        const float x = column == 0 ? 0.0f : column == 1 ? ew * 0.5f : ew;
        const float y = row == 0 ? -rectY : row == 1 ? (eh - rectHeight) * 0.5f - rectY : eh - (rectY + rectHeight);
        const float ox = std::floor(x - m_P.pivot.x * ew + 0.5f);
        const float oy = std::floor(y - (1.0f - m_P.pivot.y) * eh + 0.5f);
        for (QuarnEngine::UIVertex& v : vertices)
        {
            v.position.x += ox;
            v.position.y = -(v.position.y + oy);
        }
        characters.resize(size_t(n) + 1);
        for (size_t i = 0; i <= size_t(n); ++i)
            characters[i] = QuarnEngine::UICharInfo{QuarnEngine::Vector2(m_X[i] + ox, -(m_Y[i] + oy)), m_Advance[i]};
        for (QuarnEngine::UILineInfo& line : lines)
            line.topY = -(line.topY + oy);
    }

private:
    struct Glyph
    {
        bool known = false;
        float left = 0, top = 0, right = 0, bottom = 0, advance = 0;
        QuarnEngine::Vector2 uv[4];
    };

    static float Snap(float v) { return std::floor(v + 0.5f); }

    const Glyph& GlyphOf(uint16_t c)
    {
        Glyph& g = m_Glyphs[c];
        if (g.known)
            return g;
        Rectf vert, uv;
        bool flipped = false;
        m_Font.GetCharacterInfo(c, m_Size, m_P.fontStyle, 1.0f, vert, uv, flipped);
        g.advance = Snap(m_Font.GetCharacterAdvance(c, m_Size, m_P.fontStyle, 1.0f));
        if (vert.width == 0.0f)
        {
            vert.width = g.advance;
            vert.height = 0.0f;
        }
        g.left = Snap(vert.x);
        g.right = Snap(vert.x + vert.width);
        g.top = Snap(-vert.y);
        g.bottom = Snap(-(vert.y + vert.height));
        if (m_HalfTexel)
        {
            g.left -= 0.5f;
            g.right += 0.5f;
            g.top -= 0.5f;
            g.bottom += 0.5f;
            if (m_TextureWidth > 0.0f && m_TextureHeight > 0.0f)
            {
                const float sx = uv.width < 0.0f ? -1.0f : 1.0f, sy = uv.height < 0.0f ? -1.0f : 1.0f;
                uv.x -= 0.5f * sx / m_TextureWidth;
                uv.width += sx / m_TextureWidth;
                uv.y -= 0.5f * sy / m_TextureHeight;
                uv.height += sy / m_TextureHeight;
            }
        }
        const float u = uv.x, v = uv.y, w = uv.width, h = uv.height;
        if (!flipped)
        {
            g.uv[0] = QuarnEngine::Vector2(u, v + h);
            g.uv[1] = QuarnEngine::Vector2(u + w, v + h);
            g.uv[2] = QuarnEngine::Vector2(u + w, v);
            g.uv[3] = QuarnEngine::Vector2(u, v);
        }
        else
        {
            g.uv[2] = QuarnEngine::Vector2(u, v + h);
            g.uv[1] = QuarnEngine::Vector2(u + w, v + h);
            g.uv[0] = QuarnEngine::Vector2(u + w, v);
            g.uv[3] = QuarnEngine::Vector2(u, v);
        }
        g.known = true;
        return g;
    }

    float SpaceAdvance()
    {
        if (m_Space < 0.0f)
            m_Space = Snap(m_Font.GetCharacterAdvance(32, m_Size, m_P.fontStyle, 1.0f));
        return m_Space;
    }

    // The pair's snapped amount, looked up in the font's table once.
    float Kerning(uint16_t left, uint16_t right)
    {
        const uint32_t key = (uint32_t(left) << 16) | right;
        auto [it, added] = m_Kerning.try_emplace(key, 0.0f);
        if (added)
            for (const TextRendering::KerningPair& pair : m_Font.m_KerningValues)
                if (pair.left == left && pair.right == right)
                {
                    it->second = Snap(pair.amount * m_KerningScale);
                    break;
                }
        return it->second;
    }

    static void Quad(QuarnEngine::UIVertex* q, float left, float top, float right, float bottom)
    {
        q[0].position = QuarnEngine::Vector3(left, top, 0.0f);
        q[1].position = QuarnEngine::Vector3(right, top, 0.0f);
        q[2].position = QuarnEngine::Vector3(right, bottom, 0.0f);
        q[3].position = QuarnEngine::Vector3(left, bottom, 0.0f);
    }

    void Move(int32_t first, int32_t last, float dx, float dy)
    {
        for (int32_t i = first; i <= last; ++i)
        {
            QuarnEngine::UIVertex* q = m_V + size_t(i) * 4;
            for (int k = 0; k < 4; ++k)
            {
                q[k].position.x += dx;
                q[k].position.y += dy;
            }
            m_X[size_t(i)] += dx;
            m_Y[size_t(i)] += dy;
        }
    }

    // Centres the characters first..last on the measure first..measureLast.
    void Align(int32_t first, int32_t last, int32_t measureLast)
    {
        if (first > last)
            return;
        const float left = m_X[size_t(first)];
        const float right = measureLast >= first ? m_X[size_t(measureLast)] + m_Advance[size_t(measureLast)] : left;
        Move(first, last, -Snap((left + right) * 0.5f), 0.0f);
    }

    const TextRendering::TextGenerationParameters& m_P;
    const TextRendering::FontImpl& m_Font;
    int32_t m_Size = 0;
    float m_Ascent = 0, m_Descent = 0, m_UnsnappedSpacing = 0, m_Leading = 0, m_KerningScale = 1;
    bool m_LegacyBounds = false, m_HalfTexel = false;
    float m_TextureWidth = 0, m_TextureHeight = 0;
    float m_Space = -1.0f;
    QuarnEngine::Color32 m_Color;
    std::vector<Glyph> m_Glyphs;
    std::unordered_map<uint32_t, float> m_Kerning;
    std::vector<float> m_X, m_Y, m_Advance;
    QuarnEngine::UIVertex* m_V = nullptr;
};

// Both sides give the same vertices, characters and lines (checked once, before the timing); the
// reason when not, or null.
const char* LayoutDifference(const TextRendering::TextGenerationOutput& engine,
                             const std::vector<QuarnEngine::UIVertex>& vertices,
                             const std::vector<QuarnEngine::UICharInfo>& characters,
                             const std::vector<QuarnEngine::UILineInfo>& lines)
{
    if (engine.lines.size() < 2)
        return "the text generator did not wrap the paragraph (the font gave no glyphs)";
    if (!(engine.vertices == vertices && engine.characters == characters && engine.lines == lines))
        return "the hand layout differs from the text generator's";
    return nullptr;
}
} // namespace benchtextlayout_detail

static void BM_HandLayoutParagraph(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::u16string text = d::Paragraph();
    const TextRendering::TextGenerationParameters p = d::Parameters(text);
    TextRendering::TextGenerationOutput output;
    uint32_t error = 0;
    output.Populate(p, error); // glyphs into the texture once
    d::HandLayout hand(p);
    std::vector<QuarnEngine::UIVertex> vertices;
    std::vector<QuarnEngine::UICharInfo> characters;
    std::vector<QuarnEngine::UILineInfo> lines;
    hand.Run(vertices, characters, lines);
    if (const char* difference = d::LayoutDifference(output, vertices, characters, lines))
    {
        state.SkipWithError(difference);
        return;
    }
    for (auto _ : state)
    {
        hand.Run(vertices, characters, lines);
        benchmark::DoNotOptimize(vertices.data());
    }
}
BENCHMARK(BM_HandLayoutParagraph);

// Both alternating in one run: "ratio" is Populate's time over the hand layout's, for paragraphs
// of 1,000, 250, 4,000 and 16,000 characters.
static void BM_PopulateOverHandLayout(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::u16string text = d::Paragraph(size_t(state.range(0)));
    const TextRendering::TextGenerationParameters p = d::Parameters(text);
    TextRendering::TextGenerationOutput output;
    uint32_t error = 0;
    output.Populate(p, error);
    d::HandLayout hand(p);
    std::vector<QuarnEngine::UIVertex> vertices;
    std::vector<QuarnEngine::UICharInfo> characters;
    std::vector<QuarnEngine::UILineInfo> lines;
    hand.Run(vertices, characters, lines);
    if (const char* difference = d::LayoutDifference(output, vertices, characters, lines))
    {
        state.SkipWithError(difference);
        return;
    }
    BenchPair(
        state, 2.0, [] {},
        [&] {
            output.Populate(p, error);
            benchmark::DoNotOptimize(output.vertices.data());
        },
        [&] {
            hand.Run(vertices, characters, lines);
            benchmark::DoNotOptimize(vertices.data());
        });
    BenchWorkSize(state, double(text.size()));
}
BENCHMARK(BM_PopulateOverHandLayout)
    ->Arg(1000)
    ->Arg(250)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

static void BM_OneLayoutInABox(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::u16string text = d::Paragraph().substr(0, 200);
    TextRendering::TextGenerationParameters p = d::Parameters(text);
    p.extents = Vector2f(300.0f, 200.0f);
    p.fontSize = 25;
    TextRendering::TextGenerationOutput output;
    uint32_t error = 0;
    output.Populate(p, error);
    for (auto _ : state)
    {
        output.Populate(p, error);
        benchmark::DoNotOptimize(output.vertices.data());
    }
}
BENCHMARK(BM_OneLayoutInABox);

static void BM_BestFit10To40(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::u16string text = d::Paragraph().substr(0, 200);
    TextRendering::TextGenerationParameters p = d::Parameters(text);
    p.extents = Vector2f(300.0f, 200.0f);
    p.bestFit = true;
    p.bestFitMinSize = 10;
    p.bestFitMaxSize = 40;
    TextRendering::TextGenerationOutput output;
    uint32_t error = 0;
    output.Populate(p, error);
    for (auto _ : state)
    {
        output.Populate(p, error);
        benchmark::DoNotOptimize(output.vertices.data());
    }
    state.counters["layouts"] = output.layoutRuns;
    state.counters["size"] = output.lastLayoutSize;
}
BENCHMARK(BM_BestFit10To40);

namespace benchtextlayout_detail
{
std::vector<std::u16string> CacheTexts()
{
    std::vector<std::u16string> texts;
    for (int i = 0; i < 200; ++i)
        texts.push_back(u"Label number " + std::u16string(1, char16_t(u'A' + i % 26)) +
                        std::u16string(1, char16_t(u'a' + i / 26)));
    return texts;
}

// The plain record the reference scan compares, with the cache's keys in its order.
struct PlainRecord
{
    int32_t font, anchor, alignment;
    float wrapWidth, tabSize, lineSpacing;
    std::u16string text;
    int32_t fontSize;
    float pixelScale;
    int32_t fontStyle;
    bool richText, pixelCorrect;
    uint32_t color;
};
} // namespace benchtextlayout_detail

static void BM_GetGeneratorHitIn200(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    TextRendering::Font& font = d::SampleFont();
    TextRendering::InitializeTextRenderingModule();
    TextRendering::TextRenderingModule* module = TextRendering::GetTextRenderingModule();
    const std::vector<std::u16string> texts = d::CacheTexts();
    auto get = [&](const std::u16string& t) {
        return module->GetGenerator(reinterpret_cast<const uint16_t*>(t.data()), int32_t(t.size()), &font, 0, 0, true,
                                    true, ColorRGBA32(255, 255, 255, 255), 0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    };
    for (const std::u16string& t : texts)
        get(t);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(get(texts[(i * 37) % texts.size()]));
        ++i;
    }
    TextRendering::CleanupTextRenderingModule();
}
BENCHMARK(BM_GetGeneratorHitIn200);

static void BM_LinearScanOf200Records(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::vector<std::u16string> texts = d::CacheTexts();
    std::vector<d::PlainRecord> records;
    for (const std::u16string& t : texts)
        records.push_back(d::PlainRecord{7, 0, 0, 0.0f, 4.0f, 1.0f, t, 0, 1.0f, 0, true, true, 0xFFFFFFFFu});
    size_t i = 0;
    for (auto _ : state)
    {
        const std::u16string& want = texts[(i * 37) % texts.size()];
        const d::PlainRecord* found = nullptr;
        for (const d::PlainRecord& r : records)
        {
            if (r.font == 7 && r.anchor == 0 && r.alignment == 0 && r.wrapWidth == 0.0f && r.tabSize == 4.0f &&
                r.lineSpacing == 1.0f && r.text.size() == want.size() &&
                std::memcmp(r.text.data(), want.data(), want.size() * 2) == 0 && r.fontSize == 0 &&
                r.pixelScale == 1.0f && r.fontStyle == 0 && r.richText && r.pixelCorrect && r.color == 0xFFFFFFFFu)
            {
                found = &r;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        ++i;
    }
}
BENCHMARK(BM_LinearScanOf200Records);

BENCHMARK_MAIN();
