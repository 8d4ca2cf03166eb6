// Value array mixing (four weighted inputs, completion with defaults, one override layer) and
// whole-pose propagation, each against a plain loop over float arrays doing the same arithmetic;
// the propagation also alternating with its plain loop in one run, both sides' poses checked.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "BenchPair.h"

namespace
{
using namespace kinemo;

class MallocAllocator : public memory::Allocator
{
public:
    ~MallocAllocator() override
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

struct BlendSetup
{
    MallocAllocator allocator;
    ValueArrayConstant* constant;
    ValueArray* inputs[4];
    ValueArray* defaults;
    ValueArray* layer;
    ValueArray* output;
    ValueArrayMask* mask;
    ValueArrayMask* written;
    ValueArrayWeight* weights;
    explicit BlendSetup(uint32_t bones)
    {
        constant = CreateValueArrayConstant(kPositionType, bones * 3, allocator);
        for (uint32_t i = 0; i < bones; ++i)
        {
            constant->m_ValueArray[i] = ValueConstant{i, kPositionType, i};
            constant->m_ValueArray[bones + i] = ValueConstant{i, kQuaternionType, i};
            constant->m_ValueArray[2 * bones + i] = ValueConstant{i, kScaleType, i};
        }
        for (ValueArray*& v : inputs)
            v = CreateValueArray(constant, allocator);
        defaults = CreateValueArray(constant, allocator);
        layer = CreateValueArray(constant, allocator);
        output = CreateValueArray(constant, allocator);
        mask = CreateValueArrayMask(constant, allocator);
        written = CreateValueArrayMask(constant, allocator);
        weights = CreateValueArrayWeight(constant, allocator);
        ValueArrayMaskFill(*mask, true);
        for (int k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < bones; ++i)
            {
                float a = 0.1f * float(k + 1) + 0.01f * float(i);
                inputs[k]->m_PositionValues[i] = math::float3{a, -a, 2 * a, 0};
                float s = std::sin(a), c = std::cos(a);
                inputs[k]->m_QuaternionValues[i] = math::float4{s, 0, 0, c};
                inputs[k]->m_ScaleValues[i] = math::float3{1 + a, 1, 1, 0};
            }
        for (uint32_t i = 0; i < bones; ++i)
            layer->m_QuaternionValues[i] = math::float4{0, std::sin(0.3f), 0, std::cos(0.3f)};
    }
};

const float kWeights[4] = {0.1f, 0.2f, 0.3f, 0.2f};

void EngineMix(BlendSetup& s)
{
    ValueArrayMaskClear(*s.written);
    for (int k = 0; k < 4; ++k)
        ValueArrayAccumulate(*s.inputs[k], *s.mask, *s.output, *s.written, *s.weights, kWeights[k]);
    ValueArrayFinishAccumulate(s.defaults, *s.mask, *s.weights, *s.output);
    ValueArrayLayerBlend(*s.defaults, *s.layer, *s.mask, false, *s.output, *s.written, 0.5f);
    benchmark::DoNotOptimize(s.output->m_QuaternionValues.Get());
    benchmark::ClobberMemory();
}

void BM_ValueArrayMix(benchmark::State& state)
{
    BlendSetup s(uint32_t(state.range(0)));
    for (auto _ : state)
        EngineMix(s);
}

// The dot product of two rotations summed in pairs, as the engine sums it (a rotation is turned
// to the other's side when its sign bit is set, -0 included: near zero the order of the sums
// decides).
inline float PairwiseDot(const float* a, const float* b)
{
    return (a[0] * b[0] + a[1] * b[1]) + (a[2] * b[2] + a[3] * b[3]);
}

// The same arithmetic on plain arrays of four floats per slot.
struct PlainArrays
{
    std::vector<float> in[4][3], def[3], lay[3], out[3], w[3];
    std::vector<uint8_t> mask[3], written[3];
    size_t n;
    explicit PlainArrays(size_t bones) : n(bones)
    {
        for (int k = 0; k < 4; ++k)
            for (int t = 0; t < 3; ++t)
                in[k][t].assign(bones * 4, 0.25f);
        for (int t = 0; t < 3; ++t)
        {
            def[t].assign(bones * 4, 0.0f);
            lay[t].assign(bones * 4, 0.5f);
            out[t].assign(bones * 4, 0.0f);
            w[t].assign(bones, 0.0f);
            mask[t].assign(bones, 1);
            written[t].assign(bones, 0);
        }
    }
    // The engine setup's values, slot by slot (positions and scales with their fourth float).
    explicit PlainArrays(const BlendSetup& s, size_t bones) : PlainArrays(bones)
    {
        const auto copy = [bones](const ValueArray& from, std::vector<float>* to) {
            std::memcpy(to[0].data(), from.m_PositionValues.Get(), bones * 16);
            std::memcpy(to[1].data(), from.m_QuaternionValues.Get(), bones * 16);
            std::memcpy(to[2].data(), from.m_ScaleValues.Get(), bones * 16);
        };
        for (int k = 0; k < 4; ++k)
            copy(*s.inputs[k], in[k]);
        copy(*s.defaults, def);
        copy(*s.layer, lay);
    }
    // o += w * v; a rotation's term turned to the sum's side first (q and -q are one rotation).
    static void AddTerm(float* o, const float* v, float w, bool rotation)
    {
        float term[4];
        for (int c = 0; c < 4; ++c)
            term[c] = w * v[c];
        if (rotation && std::signbit(PairwiseDot(term, o)))
            for (float& x : term)
                x = -x;
        for (int c = 0; c < 4; ++c)
            o[c] += term[c];
    }
    void Mix()
    {
        for (int t = 0; t < 3; ++t)
            std::fill(written[t].begin(), written[t].end(), 0);
        for (int k = 0; k < 4; ++k)
        {
            float wk = kWeights[k];
            for (int t = 0; t < 3; ++t)
                for (size_t i = 0; i < n; ++i)
                {
                    if (!mask[t][i])
                        continue;
                    float* o = &out[t][i * 4];
                    const float* v = &in[k][t][i * 4];
                    if (!written[t][i])
                    {
                        w[t][i] = 0;
                        o[0] = o[1] = o[2] = o[3] = 0;
                        written[t][i] = 1;
                    }
                    w[t][i] += wk;
                    AddTerm(o, v, wk, t == 1);
                }
        }
        for (int t = 0; t < 3; ++t)
            for (size_t i = 0; i < n; ++i)
            {
                float* o = &out[t][i * 4];
                const float* d = &def[t][i * 4];
                float rest = 1.0f - w[t][i];
                // The default rotation is a term like the inputs' (unturned it pulls the long way).
                if (rest > 0)
                    AddTerm(o, d, rest, t == 1);
                if (t == 1)
                {
                    float r = 1.0f / std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2] + o[3] * o[3]);
                    for (int c = 0; c < 4; ++c)
                        o[c] *= r;
                }
            }
        for (int t = 0; t < 3; ++t)
            for (size_t i = 0; i < n; ++i)
            {
                float* o = &out[t][i * 4];
                const float* v = &lay[t][i * 4];
                float sign = 1.0f;
                if (t == 1 && std::signbit(PairwiseDot(v, o)))
                    sign = -1.0f;
                for (int c = 0; c < 4; ++c)
                    o[c] = o[c] + 0.5f * (sign * v[c] - o[c]);
                if (t == 1)
                {
                    float r = 1.0f / std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2] + o[3] * o[3]);
                    for (int c = 0; c < 4; ++c)
                        o[c] *= r;
                }
            }
        benchmark::DoNotOptimize(out[1].data());
        benchmark::ClobberMemory();
    }
};

void BM_PlainMix(benchmark::State& state)
{
    PlainArrays p(size_t(state.range(0)));
    for (auto _ : state)
        p.Mix();
}

// Whether the engine's mixed values and the plain loop's agree slot by slot (to a
// hundred-thousandth: the same arithmetic in other orders).
bool SameMix(const BlendSetup& s, const PlainArrays& p)
{
    const auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-5f * (1.0f + std::fabs(y)); };
    for (size_t i = 0; i < p.n; ++i)
    {
        const float* e[3] = {&s.output->m_PositionValues[i].x, &s.output->m_QuaternionValues[i].x, &s.output->m_ScaleValues[i].x};
        for (int t = 0; t < 3; ++t)
            for (int c = 0; c < (t == 1 ? 4 : 3); ++c)
                if (!near(e[t][c], p.out[t][i * 4 + size_t(c)]))
                    return false;
    }
    return p.n != 0;
}

// The mix and the plain loop alternating in one run on the same values (back to back, such a
// pair swings by up to 2x between runs), checked once to give the same values.
void BM_ValueArrayMixOverPlainMix(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    BlendSetup s{uint32_t(n)};
    PlainArrays p(s, n);
    EngineMix(s);
    p.Mix();
    if (!SameMix(s, p))
    {
        state.SkipWithError("the value-array mix and the plain loop give different values");
        return;
    }
    BenchPair(state, 1.3, [] {}, [&s] { EngineMix(s); }, [&p] { p.Mix(); });
    BenchWorkSize(state, double(state.range(0)));
}

// A branching chain: every node's parent is about half its index.
struct PoseSetup
{
    MallocAllocator allocator;
    skeleton::Skeleton* skeleton;
    skeleton::SkeletonPose* local;
    skeleton::SkeletonPose* global;
    explicit PoseSetup(uint32_t bones)
    {
        skeleton = skeleton::CreateSkeleton(bones, 0, allocator);
        for (uint32_t i = 1; i < bones; ++i)
            skeleton->m_Node[i].m_ParentId = int32_t(i / 2);
        local = skeleton::CreateSkeletonPose(*skeleton, allocator);
        global = skeleton::CreateSkeletonPose(*skeleton, allocator);
        for (uint32_t i = 0; i < bones; ++i)
        {
            float a = 0.01f * float(i);
            local->m_X[i].t = math::float3{1, a, 0, 0};
            local->m_X[i].q = math::float4{0, std::sin(a), 0, std::cos(a)};
        }
    }
};

void BM_SkeletonPoseComputeGlobal(benchmark::State& state)
{
    PoseSetup s(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        skeleton::SkeletonPoseComputeGlobal(*s.skeleton, *s.local, *s.global);
        benchmark::DoNotOptimize(s.global->m_X.Get());
        benchmark::ClobberMemory();
    }
}

struct PlainXform
{
    float t[3], q[4], s[3];
};

void PlainCompose(const PlainXform& p, const PlainXform& l, PlainXform& o)
{
    float v[3] = {l.t[0] * p.s[0], l.t[1] * p.s[1], l.t[2] * p.s[2]};
    const float* q = p.q;
    float c[3] = {q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2], q[0] * v[1] - q[1] * v[0]};
    for (float& x : c)
        x *= 2;
    float d[3] = {q[1] * c[2] - q[2] * c[1], q[2] * c[0] - q[0] * c[2], q[0] * c[1] - q[1] * c[0]};
    for (int k = 0; k < 3; ++k)
        o.t[k] = p.t[k] + v[k] + q[3] * c[k] + d[k];
    const float* a = p.q;
    const float* b = l.q;
    o.q[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    o.q[1] = a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2];
    o.q[2] = a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0];
    o.q[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    for (int k = 0; k < 3; ++k)
        o.s[k] = p.s[k] * l.s[k];
}

void BM_PlainComputeGlobal(benchmark::State& state)
{
    size_t n = size_t(state.range(0));
    std::vector<PlainXform> local(n), global(n);
    std::vector<int32_t> parents(n);
    for (size_t i = 0; i < n; ++i)
    {
        float a = 0.01f * float(i);
        local[i] = PlainXform{{1, a, 0}, {0, std::sin(a), 0, std::cos(a)}, {1, 1, 1}};
        parents[i] = i == 0 ? -1 : int32_t(i / 2);
    }
    for (auto _ : state)
    {
        global[0] = local[0];
        for (size_t i = 1; i < n; ++i)
            PlainCompose(global[size_t(parents[i])], local[i], global[i]);
        benchmark::DoNotOptimize(global.data());
        benchmark::ClobberMemory();
    }
}

// The plain loop's poses from the same local poses as PoseSetup's.
struct PlainPoses
{
    std::vector<PlainXform> local, global;
    std::vector<int32_t> parents;
    explicit PlainPoses(size_t n) : local(n), global(n), parents(n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            float a = 0.01f * float(i);
            local[i] = PlainXform{{1, a, 0}, {0, std::sin(a), 0, std::cos(a)}, {1, 1, 1}};
            parents[i] = i == 0 ? -1 : int32_t(i / 2);
        }
    }
    void Compute()
    {
        global[0] = local[0];
        for (size_t i = 1; i < global.size(); ++i)
            PlainCompose(global[size_t(parents[i])], local[i], global[i]);
        benchmark::DoNotOptimize(global.data());
        benchmark::ClobberMemory();
    }
};

// Whether both sides' global poses agree (to a millionth of the pose's size: the two compose in
// other orders of the same products).
bool SameGlobalPoses(const skeleton::SkeletonPose& engine, const PlainPoses& plain)
{
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * (1.0f + std::fabs(b)); };
    for (size_t i = 0; i < plain.global.size(); ++i)
    {
        const math::xform& e = engine.m_X[i];
        const PlainXform& p = plain.global[i];
        const float et[3] = {e.t.x, e.t.y, e.t.z}, eq[4] = {e.q.x, e.q.y, e.q.z, e.q.w}, es[3] = {e.s.x, e.s.y, e.s.z};
        for (int k = 0; k < 3; ++k)
            if (!near(et[k], p.t[k]) || !near(es[k], p.s[k]))
                return false;
        for (int k = 0; k < 4; ++k)
            if (!near(eq[k], p.q[k]))
                return false;
    }
    return true;
}

// The pose propagation and the plain loop alternating in one run (back to back, such a pair
// swings by up to 2x between runs): "ratio" is the engine's time over the plain loop's.
void BM_ComputeGlobalOverPlainLoop(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    PoseSetup s{uint32_t(n)};
    PlainPoses plain(n);
    skeleton::SkeletonPoseComputeGlobal(*s.skeleton, *s.local, *s.global);
    plain.Compute();
    if (!SameGlobalPoses(*s.global, plain))
    {
        state.SkipWithError("the engine's and the plain loop's global poses differ");
        return;
    }
    BenchPair(
        state, 1.2, [] {},
        [&s] {
            skeleton::SkeletonPoseComputeGlobal(*s.skeleton, *s.local, *s.global);
            benchmark::DoNotOptimize(s.global->m_X.Get());
            benchmark::ClobberMemory();
        },
        [&plain] { plain.Compute(); });
    BenchWorkSize(state, double(state.range(0)));
}

} // namespace

BENCHMARK(BM_ValueArrayMix)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_PlainMix)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_ValueArrayMixOverPlainMix)
    ->Arg(30)
    ->Arg(100)
    ->Arg(120)
    ->Arg(300)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_SkeletonPoseComputeGlobal)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_PlainComputeGlobal)->Arg(30)->Arg(100)->Arg(300);
BENCHMARK(BM_ComputeGlobalOverPlainLoop)
    ->Arg(30)
    ->Arg(100)
    ->Arg(120)
    ->Arg(300)
    ->Arg(480)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_MAIN();
