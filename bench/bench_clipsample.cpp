// Clip sampling of streamed and dense curves played forward at 60 frames a second over a 4 s
// clip, and curve values moved into a value array, each against a minimal hand loop over the
// same data (forward cursor and cubic evaluation; frame split and interpolation; a plain copy);
// each pair also alternating in one run, both sides' values checked equal.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchPair.h"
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

// Each side's flight over the clip; with a trace, every frame's values are appended to it.
void EngineFlight(ClipHolder& holder, ClipSampleMemory& memory, ClipSampleOutput& output, bool streamed,
                  std::vector<float>* trace)
{
    const uint32_t curves = streamed ? holder.clip.m_StreamedClip.curveCount : uint32_t(holder.clip.m_DenseClip.m_CurveCount);
    if (streamed)
    {
        memory.cacheTime = -INFINITY;
        memory.readOffset = 0;
    }
    for (int f = 0; f < kFrames; ++f)
    {
        SampleClip(holder.clip, float(f) / 60.0f, memory, output);
        if (trace != nullptr)
            trace->insert(trace->end(), output.values, output.values + curves);
    }
    benchmark::DoNotOptimize(output.values[curves - 1]);
}

// The same keys read with a forward cursor into per-curve segments, evaluated one by one.
struct HandStreamedFlight
{
    const ClipHolder& holder;
    const uint32_t curves;
    std::vector<float> segments, out;
    HandStreamedFlight(const ClipHolder& h, uint32_t n) : holder(h), curves(n), segments(size_t(n) * 5), out(n) {}
    void Run(std::vector<float>* trace)
    {
        const uint32_t* data = holder.stream.data();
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
            if (trace != nullptr)
                trace->insert(trace->end(), out.begin(), out.end());
        }
        benchmark::DoNotOptimize(out[curves - 1]);
    }
};

// Key pairs by the frame's position between keys, interpolated curve by curve.
struct HandDenseFlight
{
    const ClipHolder& holder;
    const uint32_t curves;
    std::vector<float> out;
    HandDenseFlight(const ClipHolder& h, uint32_t n) : holder(h), curves(n), out(n) {}
    void Run(std::vector<float>* trace)
    {
        const int last = holder.clip.m_DenseClip.m_FrameCount - 1;
        for (int f = 0; f < kFrames; ++f)
        {
            const float position = float(f) / 60.0f * kKeyRate;
            const int i = int(position);
            const float fraction = position - float(i);
            const float* a = &holder.dense[size_t(std::min(i, last)) * curves];
            const float* b = &holder.dense[size_t(std::min(i + 1, last)) * curves];
            for (uint32_t c = 0; c < curves; ++c)
                out[c] = a[c] + fraction * (b[c] - a[c]);
            if (trace != nullptr)
                trace->insert(trace->end(), out.begin(), out.end());
        }
        benchmark::DoNotOptimize(out[curves - 1]);
    }
};

// Whether two traces of a flight agree value by value (to a hundred-thousandth of the value's
// size: the sides evaluate in other orders of the same operations).
bool SameTrace(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-5f * (1.0f + std::fabs(b[i]))))
            return false;
    return true;
}

// The sampling's flight, timed alone.
void SampleFlight(benchmark::State& state, bool streamed)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, streamed);
    BenchAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(holder.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(holder.clip, allocator);
    for (auto _ : state)
        EngineFlight(holder, *memory, *output, streamed, nullptr);
}

void BM_SampleStreamed(benchmark::State& state)
{
    SampleFlight(state, true);
}

void BM_HandStreamed(benchmark::State& state)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, true);
    HandStreamedFlight hand(holder, curves);
    for (auto _ : state)
        hand.Run(nullptr);
}

void BM_SampleDense(benchmark::State& state)
{
    SampleFlight(state, false);
}

void BM_HandDense(benchmark::State& state)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, false);
    HandDenseFlight hand(holder, curves);
    for (auto _ : state)
        hand.Run(nullptr);
}

// The sampling and its hand loop alternating in one run (back to back, such a pair swings by up
// to 2x between runs), checked once to give the same values every frame. Arg 1: streamed, else
// dense.
template <class Hand>
void SampleOverHandLoop(benchmark::State& state, bool streamed)
{
    const uint32_t curves = uint32_t(state.range(0));
    ClipHolder holder(curves, streamed);
    BenchAllocator allocator;
    ClipSampleMemory* memory = CreateClipSampleMemory(holder.clip, allocator);
    ClipSampleOutput* output = CreateClipSampleOutput(holder.clip, allocator);
    Hand hand(holder, curves);
    std::vector<float> engineTrace, handTrace;
    EngineFlight(holder, *memory, *output, streamed, &engineTrace);
    hand.Run(&handTrace);
    if (!SameTrace(engineTrace, handTrace))
    {
        state.SkipWithError("the sampling and the hand loop give different values");
        return;
    }
    BenchPair(
        state, 1.25, [] {}, [&] { EngineFlight(holder, *memory, *output, streamed, nullptr); }, [&] { hand.Run(nullptr); });
    BenchWorkSize(state, double(state.range(0)));
}

void BM_SampleStreamedOverHandLoop(benchmark::State& state)
{
    SampleOverHandLoop<HandStreamedFlight>(state, true);
}

void BM_SampleDenseOverHandLoop(benchmark::State& state)
{
    SampleOverHandLoop<HandDenseFlight>(state, false);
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

// The plain copy of the bound curves into the value array and its mask.
void HandCopyValues(ValuesSetup& s)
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

void BM_HandCopyValues(benchmark::State& state)
{
    ValuesSetup s(uint32_t(state.range(0)));
    for (auto _ : state)
        HandCopyValues(s);
}

// Whether two setups' value arrays and masks hold the same positions and floats.
bool SameValues(const ValuesSetup& a, const ValuesSetup& b)
{
    for (size_t i = 0; i < a.positions.size(); ++i)
    {
        const math::float3& x = a.output->m_PositionValues[i];
        const math::float3& y = b.output->m_PositionValues[i];
        if (x.x != y.x || x.y != y.y || x.z != y.z || a.mask->m_PositionValues[i] != b.mask->m_PositionValues[i])
            return false;
    }
    for (size_t i = 0; i < a.floats.size(); ++i)
        if (a.output->m_FloatValues[i] != b.output->m_FloatValues[i] || a.mask->m_FloatValues[i] != b.mask->m_FloatValues[i])
            return false;
    return !a.positions.empty();
}

// The move into the value array and the plain copy alternating in one run, each on its own
// setup, checked once to leave the same values and mask.
void BM_ClipOutputToValuesOverHandCopy(benchmark::State& state)
{
    ValuesSetup engine(uint32_t(state.range(0)));
    ValuesSetup hand(uint32_t(state.range(0)));
    const auto engineCopy = [&engine] {
        ClipOutputToValues(*engine.defaults, engine.curves.data(), engine.binding, 4, *engine.output, *engine.mask, 0, nullptr);
        benchmark::DoNotOptimize(engine.output->m_PositionValues[0].x);
    };
    engineCopy();
    HandCopyValues(hand);
    if (!SameValues(engine, hand))
    {
        state.SkipWithError("the move into the value array and the plain copy leave different values");
        return;
    }
    BenchPair(state, 1.5, [] {}, engineCopy, [&hand] { HandCopyValues(hand); });
    BenchWorkSize(state, double(state.range(0)));
}
} // namespace

BENCHMARK(BM_SampleStreamed)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_HandStreamed)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_SampleDense)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_HandDense)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_ClipOutputToValues)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_HandCopyValues)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_SampleStreamedOverHandLoop)
    ->Arg(30)
    ->Arg(100)
    ->Arg(120)
    ->Arg(300)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_SampleDenseOverHandLoop)
    ->Arg(30)
    ->Arg(100)
    ->Arg(120)
    ->Arg(300)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_ClipOutputToValuesOverHandCopy)->Arg(30)->Arg(100)->Arg(120)->Arg(300)->Arg(480)->UseManualTime();
BENCHMARK_MAIN();
