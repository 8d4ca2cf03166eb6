// The CPU colour converter on a 1280 x 720 4:2:0 frame against a plain per-pixel loop of the
// same integer formula written inline here, in the same run, and both alternating in one run
// (that pair also on frames of a quarter and a sixteenth of the pixels: 640 x 360, 320 x 180).
#include "bench/BenchPrograms.h"

#include <cmath>
#include <cstdint>
#include <vector>
#include "engine/video/playback/VideoYUVConvert.h"
#include "BenchPair.h"

namespace
{
const int kWidth = 1280;
const int kHeight = 720;

struct Frame
{
    int width, height;
    std::vector<uint8_t> y, u, v, out;
    explicit Frame(int w = kWidth, int h = kHeight)
        : width(w), height(h), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)), out(size_t(w * h * 4))
    {
        uint32_t seed = 12345;
        for (std::vector<uint8_t>* p : {&y, &u, &v})
            for (uint8_t& b : *p)
            {
                seed = seed * 1664525u + 1013904223u;
                b = uint8_t(seed >> 24);
            }
    }
};

inline uint8_t Clamp(int32_t v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

VideoYUVPlanes PlanesOf(Frame& f)
{
    VideoYUVPlanes planes;
    planes.y = f.y.data();
    planes.u = f.u.data();
    planes.v = f.v.data();
    planes.yStride = f.width;
    planes.uStride = planes.vStride = f.width / 2;
    planes.width = f.width;
    planes.height = f.height;
    return planes;
}

void PlainPerPixelLoop(Frame& f, std::vector<uint8_t>& into)
{
    const int width = f.width;
    for (int row = 0; row < f.height; ++row)
    {
        const uint8_t* yRow = f.y.data() + row * width;
        const uint8_t* uRow = f.u.data() + (row / 2) * (width / 2);
        const uint8_t* vRow = f.v.data() + (row / 2) * (width / 2);
        uint8_t* out = into.data() + row * width * 4;
        for (int x = 0; x < width; ++x)
        {
            const int32_t y = 74 * yRow[x], u = uRow[x / 2], v = vRow[x / 2];
            out[4 * x + 0] = Clamp((y + 102 * v - 14240) >> 6);
            out[4 * x + 1] = Clamp((y - 25 * u - 52 * v + 8672) >> 6);
            out[4 * x + 2] = Clamp((y + 127 * u - 17440) >> 6);
            out[4 * x + 3] = 255;
        }
    }
    benchmark::DoNotOptimize(into.data());
    benchmark::ClobberMemory();
}

void BM_ConvertYUVToRGBA(benchmark::State& state)
{
    Frame f;
    const VideoYUVPlanes planes = PlanesOf(f);
    const VideoRGBATarget target{f.out.data(), kWidth * 4};
    for (auto _ : state)
    {
        ConvertYUVToRGBA(planes, target);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_ConvertYUVToRGBA)->Unit(benchmark::kMicrosecond);

void BM_PlainPerPixelLoop(benchmark::State& state)
{
    Frame f;
    for (auto _ : state)
        PlainPerPixelLoop(f, f.out);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_PlainPerPixelLoop)->Unit(benchmark::kMicrosecond);

// Both alternating in one run, checked first to write the same pixels: "ratio" is the
// converter's time over the plain loop's. The argument is the frame's pixels (16:9).
void BM_ConverterOverPlainLoop(benchmark::State& state)
{
    const int width = int(std::lround(std::sqrt(double(state.range(0)) * 16.0 / 9.0)));
    Frame f(width, width * 9 / 16);
    const VideoYUVPlanes planes = PlanesOf(f);
    const VideoRGBATarget target{f.out.data(), f.width * 4};
    std::vector<uint8_t> plain(f.out.size());
    ConvertYUVToRGBA(planes, target);
    PlainPerPixelLoop(f, plain);
    if (plain != f.out)
    {
        state.SkipWithError("the converter and the plain loop write different pixels");
        return;
    }
    BenchPair(
        state, 1.1, [] {},
        [&] {
            ConvertYUVToRGBA(planes, target);
            benchmark::DoNotOptimize(f.out.data());
            benchmark::ClobberMemory();
        },
        [&] { PlainPerPixelLoop(f, plain); });
    BenchWorkSize(state, double(f.width) * f.height);
}
BENCHMARK(BM_ConverterOverPlainLoop)
    ->Arg(kWidth * kHeight)
    ->Arg(kWidth * kHeight / 16)
    ->Arg(kWidth * kHeight / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace

BENCHMARK_MAIN();
