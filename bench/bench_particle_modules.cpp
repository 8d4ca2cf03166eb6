// Particle module kernels over 100,000 particles against scalar hand loops computing the same
// values: the gravity step, colour over lifetime through a blend gradient, and an optimised curve.
#include <benchmark/benchmark.h>
#include <vector>
#include "engine/core/math/Gradient.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace
{
const size_t kParticles = 100000;

struct Setup
{
    ParticleBuffer particles;
    ParticleSystemSettings settings;
    ParticleSystemPlayback runtime;
    InitialModule initial;
    ColorModule color;
    MinMaxCurve curve;
    std::vector<ColorRGBA32> out;
    std::vector<float> values;

    Setup() : out(kParticles), values(kParticles)
    {
        size_t start = 0;
        const size_t n = particles.PrepareEmission(kParticles, int32_t(kParticles), start);
        particles.CloseEmissionGap(start, 0, n);
        for (size_t i = 0; i < kParticles; ++i)
        {
            particles.lifetimePercent[i] = float(i % 1000) * 0.1f;
            particles.randomSeed[i] = uint32_t(i * 2654435761u);
            particles.color[i] = ColorRGBA32(200, 150, 100, 255);
            for (int a = 0; a < 3; ++a)
                particles.velocity[a][i] = particles.animatedVelocity[a][i] = 0.0f;
        }
        settings.moveWithTransform = 1;
        initial.gravityModifier.Set(kMinMaxCurveConstant, 1.0f);
        GradientColorKey keys[4] = {{ColorRGBAf(1, 0, 0, 1), 0.0f},
                                    {ColorRGBAf(0, 1, 0, 1), 0.3f},
                                    {ColorRGBAf(0, 0, 1, 1), 0.7f},
                                    {ColorRGBAf(1, 1, 1, 1), 1.0f}};
        GradientAlphaKey alpha[2] = {{1.0f, 0.0f}, {0.5f, 1.0f}};
        color.gradient.GetMaxGradient().SetKeys(keys, 4, alpha, 2);
        curve.Set(kMinMaxCurveCurve, 3.0f);
    }
};

Setup& Shared()
{
    static Setup s;
    return s;
}

void BM_GravityKernel(benchmark::State& state)
{
    Setup& s = Shared();
    const float dt[4] = {0.016f, 0.016f, 0.016f, 0.016f};
    for (auto _ : state)
    {
        s.initial.Update(s.settings, s.runtime, s.particles, 0, kParticles, dt, false);
        benchmark::DoNotOptimize(s.particles.velocity[1].data());
    }
}
BENCHMARK(BM_GravityKernel);

void BM_GravityHandLoop(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        float g[3];
        s.initial.GetGravity(g);
        const float m = s.initial.gravityModifier.Evaluate(0.0f, 1.0f);
        for (size_t i = 0; i < kParticles; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                s.particles.velocity[a][i] += m * 0.016f * g[a];
                s.particles.animatedVelocity[a][i] = 0.0f;
            }
        }
        benchmark::DoNotOptimize(s.particles.velocity[1].data());
    }
}
BENCHMARK(BM_GravityHandLoop);

void BM_ColorBlendKernel(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        s.color.Update(s.particles, s.out.data());
        benchmark::DoNotOptimize(s.out.data());
    }
}
BENCHMARK(BM_ColorBlendKernel);

void BM_ColorBlendHandLoop(benchmark::State& state)
{
    Setup& s = Shared();
    BakedGradient g;
    BakeGradient(*s.color.gradient.GetMaxGradientIfAny(), g);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float t = s.particles.lifetimePercent[i] * 0.01f;
            int j = 1;
            while (j < g.count - 1 && g.times[j] < t)
                ++j;
            const float span = std::min(std::max(t - g.times[j - 1], 0.0f), 1.0f);
            const int f = int(span * g.invDeltas[j] * 255.0f);
            const ColorRGBA32 lo = g.colors[j - 1], hi = g.colors[j];
            auto ch = [f](int l, int h) { return uint8_t((l + (((h - l) * f + 128) >> 8)) & 0xFF); };
            const ColorRGBA32 c(ch(lo.r, hi.r), ch(lo.g, hi.g), ch(lo.b, hi.b), ch(lo.a, hi.a));
            s.out[i] = MultiplyColor32(s.out[i], c);
        }
        benchmark::DoNotOptimize(s.out.data());
    }
}
BENCHMARK(BM_ColorBlendHandLoop);

void BM_OptimizedCurveKernel(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        EvaluateCurveOverLifetime(s.curve, s.particles.lifetimePercent.data(), s.particles.randomSeed.data(), 0, 0,
                                  kParticles, s.values.data());
        benchmark::DoNotOptimize(s.values.data());
    }
}
BENCHMARK(BM_OptimizedCurveKernel);

void BM_CurveHandLoop(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
            s.values[i] = s.curve.Evaluate(s.particles.lifetimePercent[i] * 0.01f, 0.0f);
        benchmark::DoNotOptimize(s.values.data());
    }
}
BENCHMARK(BM_CurveHandLoop);
} // namespace

BENCHMARK_MAIN();
