// The screenshot writer thread's work on a 2048 x 1536 capture (RGBA read back from the device):
// - BM_ScreenshotWriterConvertAndEncode: the alpha channel dropped into an RGB picture, then the
//   PNG encoding into memory, as the writer does before it writes the file.
// - BM_LibpngEncodeRGBRowsDirectly (baseline): libpng writing the same RGB rows, already
//   converted, into memory with the same compression level, rows bottom-up.
#include "bench/BenchPrograms.h"
#include <png.h>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/camera/ScreenCapture.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace
{
const int kWidth = 2048;
const int kHeight = 1536;

// A picture with large flat areas and gradients, as rendered frames have.
void FillCapture(Image& image)
{
    for (int y = 0; y < kHeight; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        for (int x = 0; x < kWidth; ++x)
        {
            const bool block = ((x / 256) + (y / 192)) % 3 == 0;
            row[x * 4 + 0] = block ? 40 : uint8_t(x * 255 / kWidth);
            row[x * 4 + 1] = block ? 90 : uint8_t(y * 255 / kHeight);
            row[x * 4 + 2] = block ? 200 : uint8_t((x + y) & 0xff);
            row[x * 4 + 3] = 255;
        }
    }
}

void BM_ScreenshotWriterConvertAndEncode(benchmark::State& state)
{
    Image capture(kWidth, kHeight, kTexFormatRGBA32);
    FillCapture(capture);
    size_t bytes = 0;
    for (auto _ : state)
    {
        Image rgb;
        ConvertScreenshotToRGB(capture, rgb);
        dynamic_array<uint8_t> png(kMemTempAlloc);
        EncodeImageToPNG(rgb, png);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_ScreenshotWriterConvertAndEncode)->Unit(benchmark::kMillisecond);

void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

void BM_LibpngEncodeRGBRowsDirectly(benchmark::State& state)
{
    Image capture(kWidth, kHeight, kTexFormatRGBA32);
    FillCapture(capture);
    Image rgb;
    ConvertScreenshotToRGB(capture, rgb);
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::vector<uint8_t> out;
        out.reserve(4096);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, WriteToVector, FlushNothing);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int k = 0; k < kHeight; ++k)
            png_write_row(png, rgb.GetRowPtr(kHeight - 1 - k));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_LibpngEncodeRGBRowsDirectly)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
