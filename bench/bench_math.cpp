// Core maths hot paths: 4x4 multiply, transforming a million points through the engine's
// array routine and vertex kernel against a plain loop over the same data, quaternion slerp,
// curve sampling with and without the segment cache, and four-lane gradient sampling.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/VertexKernels.h"

namespace
{
const int kPointCount = 1000000;
const int kCurveKeys = 256;
const int kCurveSamples = 4096;

Matrix4x4f MakeTRS(float seed)
{
    Matrix4x4f m;
    const float s = 1.0f / std::sqrt(1.0f + seed * seed);
    m.SetTRS(Vector3f(seed, 2.0f, -3.0f), Quaternionf(0.0f, seed * s, 0.0f, s), Vector3f(1.5f, 0.5f, 2.0f));
    return m;
}

struct PointData
{
    std::vector<Vector3f> in;
    std::vector<Vector3f> out;
    Matrix4x4f matrix;

    PointData() : out(kPointCount), matrix(MakeTRS(0.7f))
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(-100.0f, 100.0f);
        in.reserve(kPointCount);
        for (int i = 0; i < kPointCount; ++i)
            in.push_back(Vector3f(d(rng), d(rng), d(rng)));
    }
};

PointData& Points()
{
    static PointData data;
    return data;
}

void BM_Matrix4x4Multiply(benchmark::State& state)
{
    Matrix4x4f a = MakeTRS(0.3f), b = MakeTRS(1.2f), out;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        MultiplyMatrices4x4(a, b, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4x4Multiply);

// Baseline: the straightforward loop a caller would write without the engine routines.
void BM_TransformPoints_PlainLoop(benchmark::State& state)
{
    PointData& d = Points();
    const float* m = d.matrix.m_Data;
    for (auto _ : state)
    {
        const Vector3f* src = d.in.data();
        Vector3f* dst = d.out.data();
        for (int i = 0; i < kPointCount; ++i)
        {
            const float x = src[i].x, y = src[i].y, z = src[i].z;
            dst[i] = Vector3f(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                              m[2] * x + m[6] * y + m[10] * z + m[14]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_TransformPoints_MultiplyPointArray(benchmark::State& state)
{
    PointData& d = Points();
    for (auto _ : state)
    {
        MultiplyPointArrayStrided(d.matrix, d.in.data(), sizeof(Vector3f), d.out.data(), sizeof(Vector3f),
                                  kPointCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints_MultiplyPointArray)->Unit(benchmark::kMillisecond);

void BM_TransformPoints_VertexKernel(benchmark::State& state)
{
    PointData& d = Points();
    const TransformVerticesFunc kernel = vertexkernels::TransformVertices[0]; // position only, no extra bytes
    for (auto _ : state)
    {
        kernel(d.in.data(), d.in.data() + kPointCount, d.in.data(), d.matrix, d.out.data(), sizeof(Vector3f),
               nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_TransformPoints_VertexKernel)->Unit(benchmark::kMillisecond);

void BM_QuaternionSlerp(benchmark::State& state)
{
    const float s = 1.0f / std::sqrt(2.0f);
    Quaternionf a(0.0f, 0.0f, 0.0f, 1.0f), b(s, 0.0f, 0.0f, s);
    float t = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        Quaternionf r = QuaternionSlerp(a, b, t);
        benchmark::DoNotOptimize(r);
        t += 0.001f;
        if (t > 1.0f)
            t = 0.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionSlerp);

AnimationCurve& Curve()
{
    static AnimationCurve curve = [] {
        AnimationCurve c;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> v(-1.0f, 1.0f);
        std::vector<Keyframe> keys(kCurveKeys);
        for (int i = 0; i < kCurveKeys; ++i)
        {
            keys[i] = Keyframe(static_cast<float>(i), v(rng));
            keys[i].inSlope = keys[i].outSlope = v(rng);
        }
        c.Assign(keys.data(), keys.data() + keys.size());
        return c;
    }();
    return curve;
}

// Times step forward 1/16 of a key interval, so about fifteen of every sixteen samples hit
// the cached segment.
float SampleTime(int i)
{
    return static_cast<float>(i) * (static_cast<float>(kCurveKeys - 1) / kCurveSamples);
}

void BM_CurveEvaluate_Cached(benchmark::State& state)
{
    const AnimationCurve& curve = Curve();
    AnimationCurve::Cache cache;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kCurveSamples; ++i)
            sum += curve.Evaluate(SampleTime(i), &cache);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCurveSamples);
}
BENCHMARK(BM_CurveEvaluate_Cached);

// Same samples with the cache emptied before each one: every call searches the keys and
// builds the segment afresh.
void BM_CurveEvaluate_Uncached(benchmark::State& state)
{
    const AnimationCurve& curve = Curve();
    AnimationCurve::Cache cache;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kCurveSamples; ++i)
        {
            cache.Invalidate();
            sum += curve.Evaluate(SampleTime(i), &cache);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCurveSamples);
}
BENCHMARK(BM_CurveEvaluate_Uncached);

void BM_GradientEvaluate4(benchmark::State& state)
{
    Gradient g;
    const GradientColorKey colors[4] = {{ColorRGBAf(1, 0, 0), 0.0f},
                                        {ColorRGBAf(0, 1, 0), 0.3f},
                                        {ColorRGBAf(0, 0, 1), 0.7f},
                                        {ColorRGBAf(1, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[3] = {{1.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}};
    g.SetKeys(colors, 4, alphas, 3);
    float times[4] = {0.05f, 0.35f, 0.6f, 0.95f};
    ColorRGBAf out[4];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(times);
        g.Evaluate4(times, out);
        benchmark::DoNotOptimize(out);
    }
    // One operation = one call sampling four times.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GradientEvaluate4);
} // namespace

BENCHMARK_MAIN();
