// Clip sampling of streamed and dense curves played forward at 60 frames a second over a 4 s
// clip, and curve values moved into a value array, each against a minimal hand loop over the
// same data (forward cursor and cubic evaluation; frame split and interpolation; a plain copy).
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "engine/animation/kinemo/ClipValues.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace
{
using namespace kinemo;

class BenchAllocator : public memory::Allocator
{
public:
    ~BenchAllocator() override
    {
        for (void* p : m_Blocks)
            free(p);
    }
    void* Allocate(size_t size, size_t alignment) override
    {
        void* p = aligned_alloc(alignment < 16 ? 16 : alignment, (size + 63) & ~size_t(63));
        m_Blocks.push_back(p);
        return p;
    }
    void Deallocate(void*) override {}

private:
    std::vector<void*> m_Blocks;
};

const float kClipLength = 4.0f;
const float kKeyRate = 30.0f;
const int kFrames = 240; // 4 s at 60 frames a second

// A clip whose records point into this holder (kept in place).
struct ClipHolder
{
    Clip clip;
    std::vector<uint32_t> stream;
    std::vector<float> dense;

    ClipHolder(uint32_t curves, bool streamed)
    {
        const int keys = int(kClipLength * kKeyRate) + 1;
        if (streamed)
        {
            for (int k = 0; k <= keys; ++k)
            {
                const float time = k == keys ? 1e30f : float(k) / kKeyRate;
                uint32_t word;
                std::memcpy(&word, &time, 4);
                stream.push_back(word);
                stream.push_back(curves);
                for (uint32_t c = 0; c < curves; ++c)
                {
                    stream.push_back(c);
                    const float coefficients[4] = {0.01f * float(c), -0.5f, 1.0f, float(k)};
                    for (float v : coefficients)
                    {
                        std::memcpy(&word, &v, 4);
                        stream.push_back(word);
                    }
                }
            }
            clip.m_StreamedClip.dataSize = uint32_t(stream.size());
            clip.m_StreamedClip.data.Set(stream.data());
            clip.m_StreamedClip.curveCount = curves;
        }
        else
        {
            for (int k = 0; k < keys; ++k)
                for (uint32_t c = 0; c < curves; ++c)
                    dense.push_back(std::sin(0.1f * float(k) + float(c)));
            clip.m_DenseClip.m_FrameCount = keys;
            clip.m_DenseClip.m_CurveCount = curves;
            clip.m_DenseClip.m_SampleRate = kKeyRate;
            clip.m_DenseClip.m_BeginTime = 0.0f;
            clip.m_DenseClip.m_SampleArraySize = uint32_t(dense.size());
            clip.m_DenseClip.m_SampleArray.Set(dense.data());
        }
    }
};

void BM_SampleStreamed(benchmark::State& state)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, true);
    BenchAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(holder.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(holder.clip, allocator);
    for (auto _ : state)
    {
        memory->cacheTime = -INFINITY;
        memory->readOffset = 0;
        for (int f = 0; f < kFrames; ++f)
            SampleClip(holder.clip, float(f) / 60.0f, *memory, *output);
        benchmark::DoNotOptimize(output->values[curves - 1]);
    }
}

// The same keys read with a forward cursor into per-curve segments, evaluated one by one.
void BM_HandStreamed(benchmark::State& state)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, true);
    std::vector<float> segments(size_t(curves) * 5), out(curves);
    const uint32_t* data = holder.stream.data();
    for (auto _ : state)
    {
        size_t cursor = 0;
        for (int f = 0; f < kFrames; ++f)
        {
            const float x = float(f) / 60.0f;
            for (;;)
            {
                float time;
                std::memcpy(&time, data + cursor, 4);
                if (time > x)
                    break;
                const uint32_t count = data[cursor + 1];
                const uint32_t* entry = data + cursor + 2;
                for (uint32_t k = 0; k < count; ++k, entry += 5)
                {
                    float* s = &segments[size_t(entry[0]) * 5];
                    s[0] = time;
                    std::memcpy(s + 1, entry + 1, 16);
                }
                cursor += 2 + size_t(count) * 5;
            }
            for (uint32_t c = 0; c < curves; ++c)
            {
                const float* s = &segments[size_t(c) * 5];
                const float d = x - s[0];
                out[c] = ((s[1] * d + s[2]) * d + s[3]) * d + s[4];
            }
        }
        benchmark::DoNotOptimize(out[curves - 1]);
    }
}

void BM_SampleDense(benchmark::State& state)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, false);
    BenchAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(holder.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(holder.clip, allocator);
    for (auto _ : state)
    {
        for (int f = 0; f < kFrames; ++f)
            SampleClip(holder.clip, float(f) / 60.0f, *memory, *output);
        benchmark::DoNotOptimize(output->values[curves - 1]);
    }
}

void BM_HandDense(benchmark::State& state)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, false);
    std::vector<float> out(curves);
    const int last = holder.clip.m_DenseClip.m_FrameCount - 1;
    for (auto _ : state)
    {
        for (int f = 0; f < kFrames; ++f)
        {
            const float position = float(f) / 60.0f * kKeyRate;
            const int i = int(position);
            const float fraction = position - float(i);
            const float* a = &holder.dense[size_t(std::min(i, last)) * curves];
            const float* b = &holder.dense[size_t(std::min(i + 1, last)) * curves];
            for (uint32_t c = 0; c < curves; ++c)
                out[c] = a[c] + fraction * (b[c] - a[c]);
        }
        benchmark::DoNotOptimize(out[curves - 1]);
    }
}

// N curves as N / 3 positions (the rest floats), every slot bound.
struct ValuesSetup
{
    BenchAllocator allocator;
    ValueArrayConstant* constant;
    ValueArray* defaults;
    ValueArray* output;
    ValueArrayMask* mask;
    std::vector<uint16_t> positions, floats;
    std::vector<float> curves;
    ClipValueBinding binding;
    explicit ValuesSetup(uint32_t n)
    {
        const uint32_t p = n / 3, f = n - 3 * p;
        constant = CreateValueArrayConstant(kPositionType, p + f, allocator);
        for (uint32_t i = 0; i < p + f; ++i)
            constant->m_ValueArray[i] = ValueConstant{i, i < p ? kPositionType : kFloatType, i < p ? i : i - p};
        defaults = CreateValueArray(constant, allocator);
        output = CreateValueArray(constant, allocator);
        mask = CreateValueArrayMask(constant, allocator);
        for (uint32_t i = 0; i < p; ++i)
            positions.push_back(uint16_t(3 * i));
        for (uint32_t i = 0; i < f; ++i)
            floats.push_back(uint16_t(3 * p + i));
        curves.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            curves[i] = float(i);
        binding.positionCurve = positions.data();
        binding.floatCurve = floats.empty() ? nullptr : floats.data();
    }
};

void BM_ClipOutputToValues(benchmark::State& state)
{
    ValuesSetup s(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        ClipOutputToValues(*s.defaults, s.curves.data(), s.binding, 4, *s.output, *s.mask, 0, nullptr);
        benchmark::DoNotOptimize(s.output->m_PositionValues[0].x);
    }
}

void BM_HandCopyValues(benchmark::State& state)
{
    ValuesSetup s(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        math::float3* out = s.output->m_PositionValues.Get();
        uint8_t* written = s.mask->m_PositionValues.Get();
        for (size_t i = 0; i < s.positions.size(); ++i)
        {
            const float* v = &s.curves[s.positions[i]];
            out[i] = math::float3{v[0], v[1], v[2], 0.0f};
            written[i] = 1;
        }
        for (size_t i = 0; i < s.floats.size(); ++i)
        {
            s.output->m_FloatValues[i] = s.curves[s.floats[i]];
            s.mask->m_FloatValues[i] = 1;
        }
        benchmark::DoNotOptimize(s.output->m_PositionValues[0].x);
    }
}
} // namespace

BENCHMARK(BM_SampleStreamed)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_HandStreamed)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_SampleDense)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_HandDense)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_ClipOutputToValues)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_HandCopyValues)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK_MAIN();
