// Texture2D uploads on the headless OpenGL ES device (llvmpipe) against the plain GL calls that
// move the same bytes: a 2048 x 2048 RGBA32 texture with its mip chain against immutable storage
// (glTexStorage2D, as an ES3 programmer would allocate it) filled level by level with
// glTexSubImage2D, and an ETC2 RGBA8 texture decoded in software (the device told it cannot
// sample ETC2) against the decoder alone followed by the same storage and fill. Each iteration makes the
// device texture anew and waits for the driver (glFinish) on both sides.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <GLES3/gl3.h>
#include <cstring>
#include <random>
#include <vector>
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"

namespace bench_texture2d
{
const int kSide = 2048;

bool StartDevice()
{
    static bool started = false;
    static bool ok = false;
    if (started)
        return ok;
    started = true;
    if (!headlessgles::IsAvailable())
        return false;
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    headlessgles::Install();
    RegisterGLESDeviceFactory(&CreateGLESGfxDevice);
    ok = InitializeGfxDevice(kGfxCreateDirect) != nullptr;
    return ok;
}

Texture2D* MakeTexture(int32_t format, int32_t flags)
{
    Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, 0));
    t->Reset();
    t->InitTexture(kSide, kSide, format, flags, 1, -1, 0);
    std::mt19937 rng(5);
    TextureImageData* data = t->GetImageData();
    for (uint64_t i = 0; i < data->GetDataSize(); ++i)
        data->pixels[i] = uint8_t(rng());
    return t;
}

void BM_Texture2DUploadRGBA32Mips(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    Texture2D* t = MakeTexture(kTexFormatRGBA32, kTextureCreateMipMaps);
    for (auto _ : state)
    {
        t->UnloadFromDevice(true);
        t->UploadTexture();
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t->GetImageData()->GetDataSize()));
    DeleteObject(t);
}

void BM_GLTexStorage2DRGBA32Mips(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    Texture2D* t = MakeTexture(kTexFormatRGBA32, kTextureCreateMipMaps);
    const TextureImageData* data = t->GetImageData();
    for (auto _ : state)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexStorage2D(GL_TEXTURE_2D, data->mipCount, GL_RGBA8, kSide, kSide);
        for (int m = 0; m < data->mipCount; ++m)
        {
            const int side = std::max(1, kSide >> m);
            glTexSubImage2D(GL_TEXTURE_2D, m, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, data->GetLevelData(0, m));
        }
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data->GetDataSize()));
    DeleteObject(t);
}

// ETC2 RGBA8 blocks of one colour each (differential mode), as the sample writer makes them.
void FillETC2(TextureImageData& data)
{
    std::mt19937 rng(9);
    for (uint64_t b = 0; b + 16 <= data.GetDataSize(); b += 16)
    {
        uint8_t* block = data.pixels + b;
        std::memset(block, 0, 16);
        block[0] = uint8_t(rng());
        const uint32_t high = ((rng() & 31u) << 27) | ((rng() & 31u) << 19) | ((rng() & 31u) << 11) | 2u;
        block[8] = uint8_t(high >> 24);
        block[9] = uint8_t(high >> 16);
        block[10] = uint8_t(high >> 8);
        block[11] = uint8_t(high);
        const uint32_t indices = rng();
        std::memcpy(block + 12, &indices, 4);
    }
}

void BM_Texture2DUploadETC2Software(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    Texture2D* t = MakeTexture(47, 0);
    FillETC2(*t->GetImageData());
    const GfxFormat gfx = GfxFormat(GetDeviceFormat(47, 0));
    const uint32_t saved = GetGraphicsCaps().formatUsage[gfx];
    GetGraphicsCaps().formatUsage[gfx] &= ~uint32_t(kFormatUsageSample);
    for (auto _ : state)
    {
        t->UnloadFromDevice(true);
        t->UploadTexture();
        glFinish();
    }
    GetGraphicsCaps().formatUsage[gfx] = saved;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    DeleteObject(t);
}

void BM_DecodeETC2ThenGLTexStorage2D(benchmark::State& state)
{
    if (!StartDevice())
    {
        BenchSkip(state, "no EGL display");
        return;
    }
    Texture2D* t = MakeTexture(47, 0);
    FillETC2(*t->GetImageData());
    const TextureImageData* data = t->GetImageData();
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    for (auto _ : state)
    {
        DecodeETC2RGBA8Image(rgba.data(), data->pixels, kSide, kSide, kSide, kSide, size_t(data->GetDataSize()));
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSide, kSide);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    DeleteObject(t);
}

BENCHMARK(BM_Texture2DUploadRGBA32Mips)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GLTexStorage2DRGBA32Mips)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Texture2DUploadETC2Software)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeETC2ThenGLTexStorage2D)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace bench_texture2d

BENCHMARK_MAIN();
