// Image files into textures against the libraries' own read loops, in the same run:
// - BM_LoadPng / BM_LibPngReadLoop: a 2048 x 2048 RGB PNG through LoadImageIntoTexture (into
//   ARGB32, the texture's storage reused) and through libpng reading the same rows with the
//   same transformations into a buffer.
// - BM_LoadJpeg / BM_LibJpegReadLoop: a 2048 x 2048 JPEG of quality 90, likewise (RGB24).
// - BM_GetPixels32 / BM_Memcpy: a 2048 x 2048 RGBA32 level read as 32-bit colours against a
//   plain copy of its bytes.
#include "bench/BenchPrograms.h"
#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"

namespace
{
const int kSide = 2048;

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
}

std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            uint8_t* p = &rgb[(size_t(y) * kSide + x) * 3];
            p[0] = uint8_t(x >> 3);
            p[1] = uint8_t(y >> 3);
            p[2] = uint8_t((x * y) >> 12);
        }
    return rgb;
}

const std::vector<uint8_t>& PngFile()
{
    static std::vector<uint8_t> file;
    if (file.empty())
    {
        // The picture upside down in memory: EncodePNG writes the last memory row first.
        const std::vector<uint8_t> rgb = Picture();
        dynamic_array<uint8_t> out(kMemTempAlloc);
        EncodePNG(rgb.data(), kSide, kSide, kSide * 3, 3, &out, AppendToByteArray);
        file.assign(out.begin(), out.end());
    }
    return file;
}

const std::vector<uint8_t>& JpegFile()
{
    static std::vector<uint8_t> file;
    if (file.empty())
    {
        const std::vector<uint8_t> rgb = Picture();
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = kSide;
        info.image_height = kSide;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height)
        {
            JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * kSide * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        file.assign(buffer, buffer + size);
        jpeg_destroy_compress(&info);
        free(buffer);
    }
    return file;
}

void BM_LoadPng(benchmark::State& state)
{
    InitializeOnce();
    const std::vector<uint8_t>& file = PngFile();
    Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, 0));
    t->Reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImageIntoTexture(*t, file.data(), file.size(), 0, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    DeleteObject(t);
}
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);

struct PngSource
{
    const uint8_t* data;
    size_t left;
};

void BM_LibPngReadLoop(benchmark::State& state)
{
    const std::vector<uint8_t>& file = PngFile();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    for (int i = 0; i < kSide; ++i)
        rows[size_t(i)] = pixels.data() + size_t(kSide - 1 - i) * kSide * 4;
    for (auto _ : state)
    {
        PngSource source{file.data(), file.size()};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) != 0)
        {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
            PngSource* s = static_cast<PngSource*>(png_get_io_ptr(p));
            if (n > s->left)
                png_error(p, "short");
            std::memcpy(out, s->data, n);
            s->data += n;
            s->left -= n;
        });
        png_read_info(png, info);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
        png_set_swap_alpha(png);
        png_set_strip_16(png);
        png_set_packing(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_read_rows(png, rows.data(), nullptr, kSide);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_LibPngReadLoop)->Unit(benchmark::kMillisecond);

void BM_LoadJpeg(benchmark::State& state)
{
    InitializeOnce();
    const std::vector<uint8_t>& file = JpegFile();
    Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, 0));
    t->Reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImageIntoTexture(*t, file.data(), file.size(), 0, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
    DeleteObject(t);
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

void BM_LibJpegReadLoop(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JpegFile();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = pixels.data() + size_t(kSide - 1 - int(info.output_scanline)) * kSide * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}
BENCHMARK(BM_LibJpegReadLoop)->Unit(benchmark::kMillisecond);

void BM_GetPixels32(benchmark::State& state)
{
    InitializeOnce();
    Texture2D* t = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, 0));
    t->Reset();
    t->InitTexture(kSide, kSide, kTexFormatRGBA32, 0, 1, -1, 0);
    std::memset(t->GetImageData()->pixels, 0x5A, size_t(kSide) * kSide * 4);
    std::vector<ColorRGBA32> out(size_t(kSide) * kSide);
    for (auto _ : state)
    {
        t->GetPixels32(0, out.data(), kSide * kSide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    DeleteObject(t);
}
BENCHMARK(BM_GetPixels32)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kSide) * kSide * 4, 0x5A), out(source.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
