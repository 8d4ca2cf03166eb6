// CPU image conversion and mip-chain creation against hand-written per-pixel loops doing the
// same work, and memcpy of the destination bytes as the floor.
#include "bench/BenchPrograms.h"
#include <cstring>
#include <random>
#include <vector>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace bench_textures
{
const int kSide = 2048;

void Fill(uint8_t* p, size_t n)
{
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(rng());
}

struct Pair
{
    Image src, dst;
    Pair(int sf, int df) : src(kSide, kSide, sf), dst(kSide, kSide, df)
    {
        Fill(src.GetImageData(), size_t(src.GetRowBytes()) * kSide);
    }
};

void BM_Blit(benchmark::State& state, int sf, int df)
{
    Pair p(sf, df);
    for (auto _ : state)
    {
        p.dst.BlitImage(p.src, 0);
        benchmark::DoNotOptimize(p.dst.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.dst.GetRowBytes() * kSide);
}

void BM_HandRGB24ToARGB32(benchmark::State& state)
{
    Pair p(kTexFormatRGB24, kTexFormatARGB32);
    for (auto _ : state)
    {
        for (int y = 0; y < kSide; ++y)
        {
            const uint8_t* s = p.src.GetRowPtr(y);
            uint8_t* d = p.dst.GetRowPtr(y);
            for (int x = 0; x < kSide; ++x, s += 3, d += 4)
            {
                d[0] = 255;
                d[1] = s[0];
                d[2] = s[1];
                d[3] = s[2];
            }
        }
        benchmark::DoNotOptimize(p.dst.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.dst.GetRowBytes() * kSide);
}

void BM_HandARGB32ToBGRA32(benchmark::State& state)
{
    Pair p(kTexFormatARGB32, kTexFormatBGRA32);
    for (auto _ : state)
    {
        for (int y = 0; y < kSide; ++y)
        {
            const uint8_t* s = p.src.GetRowPtr(y);
            uint8_t* d = p.dst.GetRowPtr(y);
            for (int x = 0; x < kSide; ++x, s += 4, d += 4)
            {
                d[0] = s[3];
                d[1] = s[2];
                d[2] = s[1];
                d[3] = s[0];
            }
        }
        benchmark::DoNotOptimize(p.dst.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.dst.GetRowBytes() * kSide);
}

void BM_HandRGB24ToRGBA32(benchmark::State& state)
{
    Pair p(kTexFormatRGB24, kTexFormatRGBA32);
    for (auto _ : state)
    {
        for (int y = 0; y < kSide; ++y)
        {
            const uint8_t* s = p.src.GetRowPtr(y);
            uint8_t* d = p.dst.GetRowPtr(y);
            for (int x = 0; x < kSide; ++x, s += 3, d += 4)
            {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        }
        benchmark::DoNotOptimize(p.dst.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.dst.GetRowBytes() * kSide);
}

void BM_MemcpyDestination(benchmark::State& state)
{
    Pair p(kTexFormatARGB32, kTexFormatARGB32);
    const size_t bytes = size_t(p.dst.GetRowBytes()) * kSide;
    for (auto _ : state)
    {
        std::memcpy(p.dst.GetImageData(), p.src.GetImageData(), bytes);
        benchmark::DoNotOptimize(p.dst.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

struct Chain
{
    std::vector<uint8_t> data;
    Chain() : data(size_t(ComputeMipChainSize(kSide, kSide, kTexFormatRGBA32, 12)) + 16)
    {
        Fill(data.data(), size_t(kSide) * kSide * 4);
    }
};

void BM_CreateMipMap(benchmark::State& state)
{
    Chain c;
    for (auto _ : state)
    {
        CreateMipMap(c.data.data(), kSide, kSide, 1, kTexFormatRGBA32);
        benchmark::DoNotOptimize(c.data.data());
        benchmark::ClobberMemory();
    }
}

// The same chain by hand: positions start (step >> 1) - 0x8000 with step 0x20000 (or the
// enlarging form for a side of 1), 8-bit weights, truncation at every stage.
void HandLevel(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh)
{
    auto positions = [](int s, int d, uint32_t& start, uint32_t& step) {
        if (d < s)
        {
            step = uint32_t((int64_t(s) << 16) / d);
            start = (step >> 1) - 0x8000u;
        }
        else
        {
            start = 0;
            step = uint32_t(((int64_t(s) << 16) - 0x10000) / (d > 1 ? d - 1 : 1));
        }
    };
    uint32_t hs, hstep, vs, vstep;
    positions(sw, dw, hs, hstep);
    positions(sh, dh, vs, vstep);
    uint32_t vp = vs;
    for (int y = 0; y < dh; ++y, vp += vstep)
    {
        const int r = int(vp >> 16), r2 = r + 1 < sh ? r + 1 : r;
        const uint32_t a = (vp & 0xFFFF) >> 8;
        const uint8_t* up = src + size_t(r) * sw * 4;
        const uint8_t* lo = src + size_t(r2) * sw * 4;
        uint8_t* d = dst + size_t(y) * dw * 4;
        uint32_t hp = hs;
        for (int x = 0; x < dw; ++x, hp += hstep)
        {
            const int c0 = int(hp >> 16), c1 = c0 + 1 < sw ? c0 + 1 : c0;
            const uint32_t f = (hp & 0xFFFF) >> 8;
            for (int k = 0; k < 4; ++k)
            {
                const uint32_t hu = (up[c0 * 4 + k] * (256 - f) + up[c1 * 4 + k] * f) >> 8;
                const uint32_t hl = (lo[c0 * 4 + k] * (256 - f) + lo[c1 * 4 + k] * f) >> 8;
                d[x * 4 + k] = uint8_t((hu * (256 - a) + hl * a) >> 8);
            }
        }
    }
}

void BM_HandMipChain(benchmark::State& state)
{
    Chain c;
    for (auto _ : state)
    {
        uint8_t* level = c.data.data();
        int w = kSide, h = kSide;
        while (w > 1 || h > 1)
        {
            const int w2 = w / 2 > 1 ? w / 2 : 1, h2 = h / 2 > 1 ? h / 2 : 1;
            uint8_t* next = level + size_t(w) * h * 4;
            HandLevel(level, w, h, next, w2, h2);
            level = next;
            w = w2;
            h = h2;
        }
        benchmark::DoNotOptimize(c.data.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_Blit, RGB24_to_ARGB32, int(kTexFormatRGB24), int(kTexFormatARGB32))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandRGB24ToARGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blit, ARGB32_to_BGRA32, int(kTexFormatARGB32), int(kTexFormatBGRA32))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandARGB32ToBGRA32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blit, RGB24_to_RGBA32, int(kTexFormatRGB24), int(kTexFormatRGBA32))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandRGB24ToRGBA32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyDestination)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateMipMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandMipChain)->Unit(benchmark::kMillisecond);
} // namespace bench_textures

BENCHMARK_MAIN();
