// Dynamic font glyphs against their plain equivalents:
// - rasterising and packing the 95 printable ASCII characters at 12, 24 and 48 pixels into a
//   fresh texture (no device: the packing and records alone) against FreeType directly
//   (FT_Load_Char with rendering for the same glyphs, each bitmap copied out with memcpy);
// - 1,000 cached-glyph lookups against a binary search in a plain sorted vector of the same keys;
// - uploading the rasterised glyphs into the font's texture through the OpenGL ES device against
//   glTexSubImage2D of the same regions (both end with glFinish).
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <GLES3/gl3.h>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontModule.h"

namespace bench_fontglyphs
{
const char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const int kSizes[3] = {12, 24, 48};

bool Quiet(int, const char*, va_list)
{
    return false;
}

std::vector<char>& FontBytes()
{
    static std::vector<char> bytes = [] {
        std::ifstream in(kFontFile, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void StartEngine()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    TextRendering::RegisterFontClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    InstallNamedObjectTransfers();
}

TextRendering::Font* MakeFont()
{
    StartEngine();
    auto* font = static_cast<TextRendering::Font*>(
        Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    font->Reset();
    font->SetFontSize(16);
    auto* texture = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject,
                                                            kCreateObjectDefault));
    texture->Reset();
    font->SetTexture(PPtr<Texture>(texture));
    TextRendering::FontImpl& impl = font->Impl();
    impl.m_ConvertCase = -2;
    impl.m_FontNames = {core::string("DejaVu Sans")};
    impl.m_FontData.assign(FontBytes().data(), FontBytes().data() + FontBytes().size());
    font->PostLoad(kDidLoadFromDisk);
    return font;
}

std::vector<uint16_t> Printable()
{
    std::vector<uint16_t> text;
    for (uint16_t c = 32; c < 127; ++c)
        text.push_back(c);
    return text;
}

// A texture big enough for all three sizes, so no request overflows.
void Reset(TextRendering::FontImpl& impl)
{
    impl.m_TexWidth = 1024;
    impl.m_TexHeight = 1024;
    impl.ResetCachedTexture();
}

void BM_FontRasteriseAndPack(benchmark::State& state)
{
    TextRendering::Font* font = MakeFont();
    TextRendering::FontImpl& impl = font->Impl();
    const std::vector<uint16_t> text = Printable();
    for (auto _ : state)
    {
        state.PauseTiming();
        Reset(impl);
        state.ResumeTiming();
        for (int size : kSizes)
            impl.RequestCharactersInTexture(text.data(), int32_t(text.size()), size, 0, nullptr, 1.0f);
        benchmark::DoNotOptimize(impl.m_CharacterRects.size());
    }
    state.counters["glyphs"] = double(impl.m_CharacterRects.size());
}
BENCHMARK(BM_FontRasteriseAndPack)->Unit(benchmark::kMillisecond);

void BM_FreeTypeDirect(benchmark::State& state)
{
    StartEngine();
    FT_Face face = nullptr;
    FT_New_Memory_Face(TextRendering::GetFreeTypeLibrary(), reinterpret_cast<const FT_Byte*>(FontBytes().data()),
                       FT_Long(FontBytes().size()), 0, &face);
    std::vector<uint8_t> out(1 << 20);
    for (auto _ : state)
    {
        size_t at = 0;
        for (int size : kSizes)
        {
            FT_Set_Char_Size(face, 0, size * 64, 72, 72);
            for (FT_ULong c = 32; c < 127; ++c)
            {
                if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
                    continue;
                const FT_Bitmap& b = face->glyph->bitmap;
                for (unsigned r = 0; r < b.rows; ++r)
                {
                    std::memcpy(out.data() + at, b.buffer + size_t(r) * size_t(b.pitch), b.width);
                    at = (at + b.width) % (out.size() - 4096);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    FT_Done_Face(face);
}
BENCHMARK(BM_FreeTypeDirect)->Unit(benchmark::kMillisecond);

// The lookup keys of 1,000 characters drawn from the cached glyphs.
std::vector<uint32_t> LookupCodes()
{
    std::vector<uint32_t> codes;
    for (int i = 0; i < 1000; ++i)
        codes.push_back(32 + uint32_t((i * 37) % 95));
    return codes;
}

void BM_CachedGlyphLookups(benchmark::State& state)
{
    TextRendering::Font* font = MakeFont();
    TextRendering::FontImpl& impl = font->Impl();
    Reset(impl);
    const std::vector<uint16_t> text = Printable();
    for (int size : kSizes)
        impl.RequestCharactersInTexture(text.data(), int32_t(text.size()), size, 0, nullptr, 1.0f);
    const std::vector<uint32_t> codes = LookupCodes();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (uint32_t c : codes)
            sum += impl.GetCharacterAdvance(c, 24, 0, 1.0f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CachedGlyphLookups);

void BM_SortedVectorLookups(benchmark::State& state)
{
    struct Record
    {
        uint32_t index;
        int32_t size;
        int32_t style;
        float scale;
        float advance;
    };
    std::vector<Record> records;
    for (int size : kSizes)
        for (uint32_t c = 32; c < 127; ++c)
            records.push_back({c, size, 0, 1.0f, float(c % 13)});
    auto less = [](const Record& a, const Record& b) {
        if (a.index != b.index)
            return a.index < b.index;
        if (a.size != b.size)
            return a.size < b.size;
        if (a.style != b.style)
            return uint32_t(a.style) > uint32_t(b.style);
        return a.scale < b.scale;
    };
    std::sort(records.begin(), records.end(), less);
    const std::vector<uint32_t> codes = LookupCodes();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (uint32_t c : codes)
        {
            const Record key{c, 24, 0, 1.0f, 0.0f};
            auto it = std::lower_bound(records.begin(), records.end(), key, less);
            if (it != records.end() && it->index == c && it->size == 24)
                sum += it->advance;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SortedVectorLookups);

struct Upload
{
    std::vector<uint8_t> pixels;
    int x, y, width, rows;
};

GfxDevice* StartDevice()
{
    static GfxDevice* device = [] {
        if (!headlessgles::IsAvailable())
            return static_cast<GfxDevice*>(nullptr);
        headlessgles::Install();
        RegisterGLESDevice();
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        return InitializeGfxDevice(0);
    }();
    return device;
}

// The rasterised glyphs of the three sizes, placed in rows across a 1024 x 1024 texture.
std::vector<Upload> GlyphUploads(TextRendering::FontImpl& impl)
{
    std::vector<Upload> uploads;
    int x = 0, y = 0, rowHeight = 0;
    for (int size : kSizes)
        for (uint32_t c = 33; c < 127; ++c)
        {
            TextRendering::FontImpl::GlyphImage g;
            if (!impl.RenderGlyph(c, size, 0, 1.0f, g) || g.pixels == nullptr)
                continue;
            if (x + g.width > 1024)
            {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            Upload u{std::vector<uint8_t>(size_t(g.width) * size_t(g.rows)), x, y, g.width, g.rows};
            for (int r = 0; r < g.rows; ++r)
                std::memcpy(u.pixels.data() + size_t(r) * size_t(g.width), g.pixels + size_t(r) * size_t(g.pitch),
                            size_t(g.width));
            uploads.push_back(std::move(u));
            x += g.width;
            rowHeight = std::max(rowHeight, g.rows);
        }
    return uploads;
}

void BM_GlyphUploadsThroughDevice(benchmark::State& state)
{
    GfxDevice* device = StartDevice();
    if (device == nullptr)
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    TextRendering::Font* font = MakeFont();
    Reset(font->Impl());
    const std::vector<Upload> uploads = GlyphUploads(font->Impl());
    Texture2D* texture = static_cast<Texture2D*>(font->GetTextureReference().Dereference());
    for (auto _ : state)
    {
        for (const Upload& u : uploads)
            device->UploadTextureSubData2D(texture->GetTextureID(), u.pixels.data(), int(u.pixels.size()), 0, u.x, u.y,
                                           u.width, u.rows, kTexFormatAlpha8);
        glFinish();
    }
    state.counters["uploads"] = double(uploads.size());
}
BENCHMARK(BM_GlyphUploadsThroughDevice)->Unit(benchmark::kMillisecond);

void BM_GlyphUploadsDirectGL(benchmark::State& state)
{
    GfxDevice* device = StartDevice();
    if (device == nullptr)
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    TextRendering::Font* font = MakeFont();
    Reset(font->Impl());
    const std::vector<Upload> uploads = GlyphUploads(font->Impl());
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, 1024, 1024);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        for (const Upload& u : uploads)
            glTexSubImage2D(GL_TEXTURE_2D, 0, u.x, u.y, u.width, u.rows, GL_RED, GL_UNSIGNED_BYTE, u.pixels.data());
        glFinish();
    }
    glDeleteTextures(1, &name);
}
BENCHMARK(BM_GlyphUploadsDirectGL)->Unit(benchmark::kMillisecond);
} // namespace bench_fontglyphs

BENCHMARK_MAIN();
