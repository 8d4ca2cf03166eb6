// Software texture decoding and resampling against their baselines, in the same run:
// DecodeETC2RGBImage against etc1_decode_image over the same 1024 x 1024 ETC1 blocks, and
// ResampleImageHighQuality 2048 x 2048 -> 512 x 512 RGBA32 against stb_image_resize with its
// Mitchell filter, clamped edges and premultiplied alpha.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <dlfcn.h>
#include <cstdint>
#include <random>
#include <vector>
#if __has_include(<stb/stb_image_resize.h>)
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBIR_ASSERT(x) ((void)0)
#include <stb/stb_image_resize.h>
#undef STB_IMAGE_RESIZE_IMPLEMENTATION
#undef STBIR_ASSERT
#define BENCH_DECOMPRESS_HAS_STB 1
#endif
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace bench_decompress
{
const int kEtcSize = 1024;

// The ETC1 reference library, loaded at run time; its benchmarks skip without it.
struct Etc1Library
{
    typedef int (*EncodeFn)(const unsigned char*, unsigned, unsigned, unsigned, unsigned, unsigned char*);
    typedef int (*DecodeFn)(const unsigned char*, unsigned char*, unsigned, unsigned, unsigned, unsigned);
    EncodeFn encode = nullptr;
    DecodeFn decode = nullptr;
    Etc1Library()
    {
        void* lib = dlopen("/usr/lib/x86_64-linux-gnu/android/libETC1.so", RTLD_NOW);
        if (lib != nullptr)
        {
            encode = reinterpret_cast<EncodeFn>(dlsym(lib, "etc1_encode_image"));
            decode = reinterpret_cast<DecodeFn>(dlsym(lib, "etc1_decode_image"));
        }
    }
};

const Etc1Library& Etc1()
{
    static const Etc1Library lib;
    return lib;
}

const std::vector<uint8_t>& EtcBlocks()
{
    static const std::vector<uint8_t> blocks = [] {
        std::vector<uint8_t> rgb(size_t(kEtcSize) * kEtcSize * 3);
        std::mt19937 rng(3);
        for (int y = 0; y < kEtcSize; ++y)
            for (int x = 0; x < kEtcSize; ++x)
            {
                uint8_t* p = &rgb[(size_t(y) * kEtcSize + x) * 3];
                p[0] = uint8_t(x / 4 + (rng() & 7));
                p[1] = uint8_t(y / 4 + (rng() & 15));
                p[2] = uint8_t((x ^ y) + (rng() & 3));
            }
        std::vector<uint8_t> out(size_t(kEtcSize / 4) * (kEtcSize / 4) * 8);
        if (Etc1().encode != nullptr)
            Etc1().encode(rgb.data(), kEtcSize, kEtcSize, 3, kEtcSize * 3, out.data());
        return out;
    }();
    return blocks;
}

void BM_DecodeETC1_Ours(benchmark::State& state)
{
    if (Etc1().encode == nullptr)
    {
        BenchSkip(state, "libETC1 (android-libetc1-dev) is not installed");
        return;
    }
    const std::vector<uint8_t>& blocks = EtcBlocks();
    std::vector<uint8_t> out(size_t(kEtcSize) * kEtcSize * 4);
    for (auto _ : state)
    {
        DecodeETC2RGBImage(out.data(), blocks.data(), kEtcSize, kEtcSize, kEtcSize, kEtcSize, blocks.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEtcSize * kEtcSize);
}
BENCHMARK(BM_DecodeETC1_Ours)->Unit(benchmark::kMillisecond);

void BM_DecodeETC1_Reference(benchmark::State& state)
{
    if (Etc1().decode == nullptr)
    {
        BenchSkip(state, "libETC1 (android-libetc1-dev) is not installed");
        return;
    }
    const std::vector<uint8_t>& blocks = EtcBlocks();
    std::vector<uint8_t> out(size_t(kEtcSize) * kEtcSize * 4);
    for (auto _ : state)
    {
        // The reference writes 2- or 3-byte pixels only.
        Etc1().decode(blocks.data(), out.data(), kEtcSize, kEtcSize, 3, kEtcSize * 3);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEtcSize * kEtcSize);
}
BENCHMARK(BM_DecodeETC1_Reference)->Unit(benchmark::kMillisecond);

const int kSrc = 2048, kDst = 512;

Image& ResampleSource()
{
    static Image* image = [] {
        Image* img = new Image(kSrc, kSrc, kTexFormatRGBA32);
        std::mt19937 rng(9);
        for (int y = 0; y < kSrc; ++y)
            for (int x = 0; x < kSrc * 4; ++x)
                img->GetRowPtr(y)[x] = uint8_t(rng());
        return img;
    }();
    return *image;
}

void BM_Resample_Ours(benchmark::State& state)
{
    Image& src = ResampleSource();
    Image dst(kDst, kDst, kTexFormatRGBA32);
    for (auto _ : state)
    {
        ResampleImageHighQuality(src, dst, false);
        benchmark::DoNotOptimize(dst.GetImageData());
    }
}
BENCHMARK(BM_Resample_Ours)->Unit(benchmark::kMillisecond);

#ifdef BENCH_DECOMPRESS_HAS_STB
void BM_Resample_Stb(benchmark::State& state)
{
    Image& src = ResampleSource();
    Image dst(kDst, kDst, kTexFormatRGBA32);
    for (auto _ : state)
    {
        stbir_resize(src.GetImageData(), kSrc, kSrc, src.GetRowBytes(), dst.GetImageData(), kDst, kDst,
                     dst.GetRowBytes(), STBIR_TYPE_UINT8, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP,
                     STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL, STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(dst.GetImageData());
    }
}
BENCHMARK(BM_Resample_Stb)->Unit(benchmark::kMillisecond);
#endif
} // namespace bench_decompress

#undef BENCH_DECOMPRESS_HAS_STB

BENCHMARK_MAIN();
