#include "tests/engine/text/layout/TextLayoutTestSupport.h"

#include "engine/text/fonts/Font.h"
#include "tests/engine/text/FontTestSupport.h"

namespace textlayouttestsupport
{
TextRendering::Font* MakeGridFont()
{
    TextRendering::Font* font = fonttestsupport::MakeFont(false, 10, false);
    font->SetLineSpacing(12.0f);
    TextRendering::FontImpl& impl = font->Impl();
    impl.m_Ascent = 8.0f;
    impl.m_Descent = -2.0f;
    auto add = [&](int code, float advance) {
        TextRendering::CharacterInfo c;
        c.index = code;
        c.advance = advance;
        c.uv = Rectf(0.01f * float(code % 100), 0.5f, 0.01f, 0.1f);
        c.vert = Rectf(0.0f, 8.0f, advance, -10.0f);
        impl.m_CharacterRects.push_back(c);
    };
    for (int c = 'a'; c <= 'z'; ++c)
        add(c, 10.0f);
    for (int c = 'A'; c <= 'Z'; ++c)
        add(c, c == 'W' ? 11.0f : 10.0f);
    for (int c = '0'; c <= '9'; ++c)
        add(c, 10.0f);
    add(' ', 10.0f);
    for (const char* p = "<>/=#"; *p != 0; ++p)
        add(*p, 10.0f);
    impl.RebuildCharacterLookup();
    return font;
}

std::u16string U(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p != 0; ++p)
        out.push_back(char16_t(static_cast<unsigned char>(*p)));
    return out;
}

LayoutRun::~LayoutRun()
{
    delete generator;
}

void LayOut(LayoutRun& run, const std::u16string& text, TextRendering::TextMeshGeneratorSettings settings,
         int vertexCount)
{
    run.text = text;
    const int count = vertexCount >= 0 ? vertexCount : int(text.size()) * 4 + 4;
    run.vertices.assign(size_t(count), QuarnEngine::UIVertex::Default());
    settings.text = reinterpret_cast<const uint16_t*>(run.text.data());
    settings.length = int32_t(run.text.size());
    settings.vertices = run.vertices.data();
    settings.vertexCount = count;
    delete run.generator;
    run.generator = new TextRendering::TextMeshGenerator(settings);
    run.generator->Prepare();
    run.errors = 0;
    run.fits = run.generator->Layout(&run.errors);
}
} // namespace textlayouttestsupport
