// Text layout costs: a 1,000-character paragraph populated (glyphs cached, wrapping, centre
// alignment) against a hand loop over cached FreeType advances and kerning placing the same quads; best
// fit over sizes 10 to 40 against one layout; and GetGenerator hits on a 200-entry cache
// against a linear scan of plain records comparing the same keys.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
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
#include "engine/text/layout/TextRenderingModule.h"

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

std::u16string Paragraph()
{
    const std::string words = "the quick brown fox jumps over a lazy dog while seven wizards quietly vex ";
    std::u16string text;
    while (text.size() < 1000)
        for (char c : words)
            if (text.size() < 1000)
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

// The reference: FreeType advances and kerning kept in the loop's own caches (a table by glyph
// and a map of pairs, filled on first use as the engine's glyph cache is), greedy wrapping at
// spaces, centred lines and the same four vertices per character.
static void BM_FreeTypeHandLoop(benchmark::State& state)
{
    namespace d = benchtextlayout_detail;
    const std::u16string text = d::Paragraph();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, d::kFontPath, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, d::kSize);
    std::vector<FT_UInt> glyphs(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        glyphs[i] = FT_Get_Char_Index(face, text[i]);
    std::vector<QuarnEngine::UIVertex> vertices(text.size() * 4 + 4);
    std::vector<float> x(text.size());
    std::vector<float> advances(size_t(face->num_glyphs), -1.0f);
    std::unordered_map<uint64_t, float> kerning;
    const bool hasKerning = FT_HAS_KERNING(face);
    for (auto _ : state)
    {
        float pen = 0.0f, y = 0.0f;
        size_t lineStart = 0, lastSpace = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            float& a = advances[glyphs[i]];
            if (a < 0.0f)
            {
                FT_Fixed advance = 0;
                FT_Get_Advance(face, glyphs[i], FT_LOAD_DEFAULT, &advance);
                a = float(advance) / 65536.0f;
            }
            if (i > 0 && hasKerning)
            {
                const uint64_t pair = (uint64_t(glyphs[i - 1]) << 32) | glyphs[i];
                auto [it, added] = kerning.try_emplace(pair, 0.0f);
                if (added)
                {
                    FT_Vector kern;
                    FT_Get_Kerning(face, glyphs[i - 1], glyphs[i], FT_KERNING_DEFAULT, &kern);
                    it->second = float(kern.x) / 64.0f;
                }
                pen += it->second;
            }
            if (text[i] == u' ')
                lastSpace = i;
            if (pen + a > d::kWrapWidth && lastSpace > lineStart)
            {
                const float shift = -x[lastSpace] * 0.5f;
                for (size_t k = lineStart; k < lastSpace; ++k)
                    for (int v = 0; v < 4; ++v)
                        vertices[k * 4 + v].position.x += shift;
                const float carried = x[lastSpace + 1];
                for (size_t k = lastSpace + 1; k < i; ++k)
                {
                    x[k] -= carried;
                    for (int v = 0; v < 4; ++v)
                    {
                        vertices[k * 4 + v].position.x -= carried;
                        vertices[k * 4 + v].position.y += 19.0f;
                    }
                }
                pen -= carried;
                y += 19.0f;
                lineStart = lastSpace + 1;
            }
            x[i] = pen;
            QuarnEngine::UIVertex* q = &vertices[i * 4];
            q[0].position = QuarnEngine::Vector3(pen, y - 12.0f, 0.0f);
            q[1].position = QuarnEngine::Vector3(pen + a, y - 12.0f, 0.0f);
            q[2].position = QuarnEngine::Vector3(pen + a, y + 4.0f, 0.0f);
            q[3].position = QuarnEngine::Vector3(pen, y + 4.0f, 0.0f);
            pen += a;
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeHandLoop);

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
