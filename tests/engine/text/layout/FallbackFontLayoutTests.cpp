// Characters the font's own face lacks come from the installed fonts through the fallback chain:
// a line of Latin and Chinese in DejaVu Sans lays out with an advance and glyph pixels for every
// character (the Chinese ones from the CJK font among the project's dependencies).
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/text/FontTestSupport.h"
#include "tests/engine/text/layout/TextLayoutTestSupport.h"

namespace fallbackfontlayouttests
{
const TextRendering::CharacterInfo* Glyph(TextRendering::Font* font, uint32_t code, int size)
{
    for (const TextRendering::CharacterInfo& c : font->Impl().m_CharacterRects)
        if (c.index == int32_t(code) && c.size == size && c.style == 0)
            return &c;
    return nullptr;
}

// The sum of the glyph's texels in the font texture's CPU image.
uint64_t InkOf(TextRendering::Font* font, const TextRendering::CharacterInfo& g)
{
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    if (texture == nullptr || texture->GetImageData() == nullptr)
        return 0;
    const int w = texture->GetDataWidth();
    const int h = texture->GetDataHeight();
    const uint8_t* pixels = texture->GetImageData()->GetLevelData(0, 0);
    const int x0 = int(std::lround(g.uv.x * float(w)));
    const int y1 = int(std::lround(g.uv.y * float(h)));
    const int gw = int(std::lround(g.uv.width * float(w)));
    const int gh = int(std::lround(-g.uv.height * float(h)));
    uint64_t sum = 0;
    for (int y = std::max(0, y1 - gh); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x0 + gw); ++x)
            sum += pixels[y * w + x];
    return sum;
}
} // namespace fallbackfontlayouttests

TEST(FallbackFontLayout, MixedLatinAndChineseLineHasAnAdvanceAndPixelsForEveryGlyph)
{
    namespace t = fallbackfontlayouttests;
    // A fresh installed-font registry: no other test's platform answers are remembered.
    TextRendering::GetFontServices().findPlatformFontFile = nullptr;
    TextRendering::CleanupFontModule();
    TextRendering::InitializeFontModule();
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;
    TextRendering::Font* font = fonttestsupport::MakeDynamicFont(fonttestsupport::kDejaVuSans, 24);
    ASSERT_NE(font, nullptr);

    const std::u16string text = u"Hello \u4E16\u754C, \u4E2D\u6587 ok";
    TextRendering::TextMeshGeneratorSettings settings;
    settings.font = &font->Impl();
    textlayouttestsupport::LayoutRun run;
    textlayouttestsupport::LayOut(run, text, settings);
    EXPECT_TRUE(run.fits);
    const std::vector<float>& advances = run.generator->GetCharacterAdvances();
    ASSERT_GE(advances.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const uint32_t code = text[i];
        SCOPED_TRACE(testing::Message() << "character " << i << " U+" << std::hex << code);
        EXPECT_GT(advances[i], 0.0f);
        if (code == ' ')
            continue;
        const TextRendering::CharacterInfo* glyph = t::Glyph(font, code, 24);
        ASSERT_NE(glyph, nullptr);
        EXPECT_GT(glyph->advance, 0.0f);
        EXPECT_GT(t::InkOf(font, *glyph), 255u * 10u);
    }
    // The ideographs are as wide as a full em, wider than the Latin letters.
    EXPECT_GT(advances[6], advances[1]);

    fonttestsupport::DestroyFont(font);
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = false;
}
