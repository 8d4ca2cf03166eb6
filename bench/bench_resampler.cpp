// ImageResampler::Resize on a 1024 x 1024 RGBA8 image (reduced to 512 x 512 with kernel 6,
// enlarged to 2048 x 2048 with kernel 3) against a minimal two-pass loop with the same kernel:
// a horizontal gather of every row into a float image, then a vertical gather, clamped edges,
// weights normalised per output pixel. The hand loop holds the whole intermediate image.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>
#include "engine/graphics/textures/ImageResampler.h"

namespace bench_resampler
{
const int kSide = 1024;
const int kChannels = 4;

std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> image(size_t(kSide) * kSide * kChannels);
    std::mt19937 rng(11);
    for (uint8_t& v : image)
        v = uint8_t(rng());
    return image;
}

void* Allocate(size_t size, void*)
{
    return std::malloc(size);
}
void Free(void* p, void*)
{
    std::free(p);
}

struct Taps
{
    std::vector<int> first, count;
    std::vector<float> weights;
    int width = 0;
};

Taps MakeTaps(int in, int out, int kernel)
{
    Taps t;
    const float s = float(out) / float(in);
    const float support = 2.0f;
    const float radius = s < 1.0f ? support / s : support; // in input pixels
    t.width = int(std::ceil(2.0f * radius)) + 1;
    t.first.resize(size_t(out));
    t.count.resize(size_t(out));
    t.weights.assign(size_t(out) * size_t(t.width), 0.0f);
    for (int o = 0; o < out; ++o)
    {
        const float centre = (float(o) + 0.5f) / s;
        const int lo = int(std::floor(centre - radius + 0.5f));
        const int n = std::min(t.width, int(std::floor(centre + radius - 0.5f)) - lo + 1);
        float sum = 0.0f;
        float* w = &t.weights[size_t(o) * size_t(t.width)];
        for (int k = 0; k < n; ++k)
        {
            const float x = centre - (float(lo + k) + 0.5f);
            w[k] = ImageResampler::KernelValue(kernel, s < 1.0f ? x * s : x, 1.0f);
            sum += w[k];
        }
        for (int k = 0; k < n; ++k)
            w[k] /= sum;
        t.first[size_t(o)] = lo;
        t.count[size_t(o)] = n;
    }
    return t;
}

void HandLoop(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int ow, int oh, int kernel,
              std::vector<float>& temp)
{
    const Taps tx = MakeTaps(kSide, ow, kernel), ty = MakeTaps(kSide, oh, kernel);
    temp.resize(size_t(ow) * kSide * kChannels);
    for (int y = 0; y < kSide; ++y)
    {
        const uint8_t* row = &in[size_t(y) * kSide * kChannels];
        float* t = &temp[size_t(y) * ow * kChannels];
        for (int x = 0; x < ow; ++x)
        {
            float acc[kChannels] = {};
            const float* w = &tx.weights[size_t(x) * size_t(tx.width)];
            for (int k = 0; k < tx.count[size_t(x)]; ++k)
            {
                const int sx = std::clamp(tx.first[size_t(x)] + k, 0, kSide - 1);
                for (int c = 0; c < kChannels; ++c)
                    acc[c] += float(row[size_t(sx) * kChannels + c]) * (1.0f / 255.0f) * w[k];
            }
            for (int c = 0; c < kChannels; ++c)
                t[size_t(x) * kChannels + c] = acc[c];
        }
    }
    std::vector<float> line(size_t(ow) * kChannels);
    for (int y = 0; y < oh; ++y)
    {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* w = &ty.weights[size_t(y) * size_t(ty.width)];
        for (int k = 0; k < ty.count[size_t(y)]; ++k)
        {
            const int sy = std::clamp(ty.first[size_t(y)] + k, 0, kSide - 1);
            const float* t = &temp[size_t(sy) * ow * kChannels];
            for (size_t i = 0; i < line.size(); ++i)
                line[i] += t[i] * w[k];
        }
        uint8_t* o = &out[size_t(y) * ow * kChannels];
        for (size_t i = 0; i < line.size(); ++i)
            o[i] = uint8_t(std::clamp(line[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

void BM_ImageResampler(benchmark::State& state, int side, int kernel)
{
    const std::vector<uint8_t> in = MakeImage();
    std::vector<uint8_t> out(size_t(side) * side * kChannels);
    ImageResamplerAllocator allocator;
    allocator.allocate = &Allocate;
    allocator.free = &Free;
    for (auto _ : state)
    {
        const bool ok = ImageResampler::Resize(in.data(), kSide, kSide, 0, out.data(), side, side, 0, kChannels, 3,
                                               ImageResampler::kPixelUInt8, ImageResampler::kColorSpaceLinear, kernel,
                                               kernel, 1, 1, allocator);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

void BM_HandLoop(benchmark::State& state, int side, int kernel)
{
    const std::vector<uint8_t> in = MakeImage();
    std::vector<uint8_t> out(size_t(side) * side * kChannels);
    std::vector<float> temp;
    for (auto _ : state)
    {
        HandLoop(in, out, side, side, kernel, temp);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

BENCHMARK_CAPTURE(BM_ImageResampler, reduce_512_kernel6, 512, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HandLoop, reduce_512_kernel6, 512, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageResampler, enlarge_2048_kernel3, 2048, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HandLoop, enlarge_2048_kernel3, 2048, 3)->Unit(benchmark::kMillisecond);
} // namespace bench_resampler

BENCHMARK_MAIN();
