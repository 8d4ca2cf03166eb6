// Input: four setting bytes, then the text as little-endian UTF-16.
//   byte 0: bit 0 rich text, bit 1 best fit, bit 2 horizontal overflow, bit 3 vertical overflow,
//           bit 4 keep out-of-bounds lines, bit 5 align by glyph bounds, bits 6-7 pixel correct
//           and a tab size of 0 for the engine run;
//   byte 1: box width (x 4) and wrap width of the engine run; byte 2: box height (x 2);
//   byte 3: low nibble the anchor (0-15), high nibble the font size class.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/layout/TextGenerationOutput.h"
#include "engine/text/layout/TextMeshGenerator.h"
#include "engine/core/utility/FastPathSwitch.h"

namespace fuzztextlayout_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

TextRendering::PlatformFontMatch NoSystemFonts(const core::string&, bool, bool)
{
    return TextRendering::PlatformFontMatch();
}

TextRendering::Font* g_Font = nullptr;

void InitializeOnce()
{
    if (g_Font != nullptr)
        return;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    TextRendering::RegisterFontClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    TextRendering::GetFontServices().findPlatformFontFile = &NoSystemFonts;
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;

    g_Font = static_cast<TextRendering::Font*>(
        Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    g_Font->Reset();
    g_Font->SetFontSize(16);
    Texture* texture =
        static_cast<Texture*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    g_Font->SetTexture(PPtr<Texture>(texture));
    TextRendering::FontImpl& impl = g_Font->Impl();
    impl.m_ConvertCase = -2;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    impl.m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    impl.m_FontNames.push_back(core::string("DejaVu Sans"));
    g_Font->PostLoad(kDidLoadFromDisk);
}
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Two runs' every output, bit for bit.
bool SameLayout(const TextRendering::TextMeshGenerator& a, const std::vector<QuarnEngine::UIVertex>& av,
                const TextRendering::TextMeshGenerator& b, const std::vector<QuarnEngine::UIVertex>& bv)
{
    const Rectf ar = a.GetTextRect(), br = b.GetTextRect();
    if (!SameBits(av, bv) || std::memcmp(&ar, &br, sizeof(Rectf)) != 0 ||
        a.GetWrittenQuadCount() != b.GetWrittenQuadCount() ||
        !SameBits(a.GetCharacterPositions(), b.GetCharacterPositions()) ||
        !SameBits(a.GetCharacterAdvances(), b.GetCharacterAdvances()) ||
        !SameBits(a.GetCharacterSizes(), b.GetCharacterSizes()) || !SameBits(a.GetLines(), b.GetLines()))
        return false;
    for (int32_t m = 0; m < TextRendering::kMaxTextMaterials; ++m)
        if (a.GetTriangles(m) != b.GetTriangles(m))
            return false;
    return true;
}
} // namespace fuzztextlayout_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace d = fuzztextlayout_detail;
    d::InitializeOnce();
    if (size < 4)
        return 0;
    const uint8_t flags = data[0];
    const float boxWidth = float(data[1]) * 4.0f;
    const float boxHeight = float(data[2]) * 2.0f;
    const int32_t anchor = data[3] & 0x0F;
    static const int32_t kSizes[16] = {0, 8, 12, 16, 20, 24, 32, 40, 60, 100, 500, 501, -5, 1, 3, 200};
    const int32_t fontSize = kSizes[data[3] >> 4];
    // The font (its data and face) is made once; the glyph texture starts empty at its first size
    // for every input, so no input packs among the glyphs of all the earlier ones (the packer's
    // cost grows with what the texture holds) and a fault reproduces from its input alone.
    TextRendering::FontImpl& impl = d::g_Font->Impl();
    impl.m_TexWidth = 256;
    impl.m_TexHeight = 256;
    impl.m_BlockSize = 1;
    impl.ResetCachedTexture();
    std::vector<uint16_t> text((size - 4) / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint16_t(data[4 + 2 * i] | (data[5 + 2 * i] << 8));

    TextRendering::TextGenerationParameters p;
    p.text = text.data();
    p.length = int32_t(text.size());
    p.font = d::g_Font;
    p.fontSize = fontSize;
    p.richText = (flags & 1) != 0;
    p.bestFit = (flags & 2) != 0;
    p.bestFitMinSize = 6;
    p.bestFitMaxSize = 40;
    p.horizontalOverflow = (flags & 4) != 0 ? 1 : 0;
    p.verticalOverflow = (flags & 8) != 0 ? 1 : 0;
    p.keepOutOfBoundsLines = (flags & 16) != 0;
    p.alignToGlyphBounds = (flags & 32) != 0;
    p.anchor = anchor;
    p.extents = Vector2f(boxWidth, boxHeight);
    p.pivot = Vector2f(0.5f, 0.5f);
    TextRendering::TextGenerationOutput output;
    uint32_t error = 0;
    output.Populate(p, error);

    // The engine directly, into a list of exactly the length asked for (any length, short ones
    // included), so a write past it is an overflow the sanitizer sees.
    const size_t vertexCount = data[1] == 255 ? text.size() * 4 + 4 : size_t(data[1]) * 4 + (data[2] & 3);
    std::vector<QuarnEngine::UIVertex> vertices(vertexCount, QuarnEngine::UIVertex::Default());
    TextRendering::TextMeshGeneratorSettings s;
    s.text = text.data();
    s.length = int32_t(text.size());
    s.font = &d::g_Font->Impl();
    s.fontSize = fontSize;
    s.extents = Vector2f(boxWidth, (flags & 8) != 0 ? TextRendering::kUnboundedExtent : boxHeight);
    s.richText = (flags & 1) != 0;
    s.fontStyle = uint32_t(flags >> 6);
    s.alignment = anchor % 4;
    s.tabSize = (flags & 128) != 0 ? 0 : 4;
    s.pixelCorrect = (flags & 64) != 0;
    s.keepOutOfBoundsLines = (flags & 16) != 0;
    s.alignByGeometry = (flags & 32) != 0;
    s.vertices = vertices.data();
    s.vertexCount = int32_t(vertices.size());
    TextRendering::TextMeshGenerator generator(s);
    // A second run with every character's glyph resolved anew must lay out alike. Both prepare
    // (the glyph request may grow the texture) before either lays out, so both read one texture.
    std::vector<QuarnEngine::UIVertex> anewVertices(vertexCount, QuarnEngine::UIVertex::Default());
    s.vertices = anewVertices.data();
    TextRendering::TextMeshGenerator anew(s);
    generator.Prepare();
    anew.Prepare();
    uint32_t runErrors = 0, anewErrors = 0;
    const bool fits = generator.Layout(&runErrors);
    bool anewFits = false;
    {
        const FastPathSwitch::Scope anewGlyphs(TextRendering::TextMeshGenerator::RunGlyphsSwitch(), false);
        anewFits = anew.Layout(&anewErrors);
    }
    generator.GetTextRect();
    if (size_t(generator.GetWrittenQuadCount()) * 4 > vertices.size())
        __builtin_trap();
    if (!d::SameLayout(generator, vertices, anew, anewVertices) || fits != anewFits || runErrors != anewErrors)
        __builtin_trap();
    return 0;
}
