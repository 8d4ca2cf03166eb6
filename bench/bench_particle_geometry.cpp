// Particle geometry: 100000 view-aligned billboards with the default streams written by the
// chosen writer (and by the scalar one for reference), against a hand loop writing the same four
// vertices per particle (position plus right/up offsets, the bent normal, colour, UV) into a
// plain array, checked equal first (that pair also over 6,250 and 25,000 particles); and sorting
// 100000 particles by distance against std::sort of the same keys.
#include "bench/BenchPrograms.h"
#include <map>
#include "BenchPair.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"

namespace
{
const size_t kCount = 100000;

struct Scene
{
    ParticleBuffer particles;
    ParticleSystemModules modules;
    ParticleBuildRecord record;
    ParticleRenderSettings settings;
    std::vector<uint8_t> out;
    size_t count;

    explicit Scene(size_t particleCount = kCount) : count(particleCount)
    {
        modules.ResetAll();
        particles.Reserve(count);
        particles.SetCount(count);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-50.0f, 50.0f), size(0.1f, 1.0f), angle(0.0f, 6.28f);
        for (size_t i = 0; i < count; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                particles.position[a][i] = pos(rng) + (a == 2 ? 100.0f : 0.0f);
                particles.velocity[a][i] = 0.0f;
                particles.animatedVelocity[a][i] = 0.0f;
            }
            particles.rotation[2][i] = angle(rng);
            particles.startSize[0][i] = size(rng);
            particles.color[i] = ColorRGBA32(200, 100, 50, 255);
            particles.randomSeed[i] = uint32_t(i);
            particles.lifetimePercent[i] = 50.0f;
            particles.invStartLifetime[i] = 1.0f;
        }
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        record.worldToCamera.SetIdentity();
        record.worldToCamera.Get(2, 2) = -1.0f;
        record.cameraToWorld = record.worldToCamera;
        record.simulationToWorld.SetIdentity();
        record.simulationToCamera = record.worldToCamera;
        record.systemRotation.SetIdentity();
        record.systemScale = Vector3f(1, 1, 1);
        record.uvLayout = 1u | (1u << 12);
        record.orthographicSizeLimit[1] = -1.0f;
        record.viewDepthRow[2] = -1.0f;
        record.normalSpread = 0.70710677f;
        std::memset(static_cast<void*>(&settings), 0, sizeof(settings));
        settings.m_MaxParticleSize = 0.5f;
        settings.m_LengthScale = 2.0f;
        settings.m_NormalDirection = 1.0f;
        std::memset(settings.m_VertexStreams, kParticleStreamListEnd, sizeof(settings.m_VertexStreams));
        const uint8_t fixed[4] = {0, 1, 3, 4};
        std::memcpy(settings.m_VertexStreams, fixed, 4);
        std::memcpy(settings.activeStreams, settings.m_VertexStreams, sizeof(settings.activeStreams));
        settings.vertexStride = 36;
        settings.extraStreamBytes = 8;
        // The writer fills whole blocks of four particles (as the engine's buffers are sized).
        out.resize(((count + 3) & ~size_t(3)) * 4 * 36);
    }
};

Scene& GetScene(size_t count = kCount)
{
    static std::map<size_t, Scene> scenes;
    return scenes.try_emplace(count, count).first->second;
}

void RunWriter(benchmark::State& state, bool wide)
{
    Scene& s = GetScene();
    ParticleScratchArrays scratch = AllocateParticleScratch(kCount, false, false);
    ComputeParticleColors(s.modules, s.particles, scratch);
    const ParticleBillboardWriter writer = wide ? ChooseBillboardWriter(s.settings, s.modules, s.particles)
                                                : ChooseScalarBillboardWriter(s.settings, s.modules, s.particles);
    for (auto _ : state)
    {
        writer(s.out.data(), s.record, s.settings, s.modules, s.particles, scratch);
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    FreeParticleScratch(scratch);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

void BM_ParticleWriterViewBillboards(benchmark::State& state)
{
    RunWriter(state, true);
}
BENCHMARK(BM_ParticleWriterViewBillboards)->Unit(benchmark::kMicrosecond);

// The same writer one particle at a time (what the four-wide path replaces), for reference.
void BM_ParticleScalarWriterViewBillboards(benchmark::State& state)
{
    RunWriter(state, false);
}
BENCHMARK(BM_ParticleScalarWriterViewBillboards)->Unit(benchmark::kMicrosecond);

// The hand loop: centre plus rotated right/up offsets (corners 2 and 3 mirror 0 and 1), the
// normal bent along each offset by the draw's spread, colour and UV for four corners.
void HandLoopBillboards(const Scene& s, uint8_t* out)
{
    const ParticleBuffer& ps = s.particles;
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    const float bias[3] = {s.record.normalBias.x, s.record.normalBias.y, s.record.normalBias.z};
    const float spread = s.record.normalSpread;
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (size_t i = 0; i < s.count; ++i)
    {
        const float h = ps.startSize[0][i] * 0.5f;
        const float c = std::cos(ps.rotation[2][i]), sn = std::sin(ps.rotation[2][i]);
        float v[4][6];
        for (int k = 0; k < 2; ++k)
        {
            const float a = (k == 0 ? -h : h), b = h;
            const float x = a * c + b * sn, y = -a * sn + b * c;
            float o[3];
            for (int d = 0; d < 3; ++d)
                o[d] = right[d] * x + up[d] * y;
            const float l2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
            const float n = l2 > 1e-30f ? spread / std::sqrt(l2) : 0.0f;
            for (int d = 0; d < 3; ++d)
            {
                v[k][d] = ps.position[d][i] + o[d];
                v[k + 2][d] = ps.position[d][i] - o[d];
                v[k][3 + d] = bias[d] + o[d] * n;
                v[k + 2][3 + d] = bias[d] - o[d] * n;
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            std::memcpy(out, v[k], 24);
            std::memcpy(out + 24, &ps.color[i], 4);
            std::memcpy(out + 28, uvs[k], 8);
            out += 36;
        }
    }
}

// Both sides must write the same vertices (within the sine approximation's rounding).
bool SameBillboards(Scene& s)
{
    ParticleScratchArrays scratch = AllocateParticleScratch(s.count, false, false);
    ComputeParticleColors(s.modules, s.particles, scratch);
    std::vector<uint8_t> engine(s.out.size()), hand(s.out.size());
    ChooseBillboardWriter(s.settings, s.modules, s.particles)(engine.data(), s.record, s.settings, s.modules,
                                                             s.particles, scratch);
    FreeParticleScratch(scratch);
    HandLoopBillboards(s, hand.data());
    for (size_t vtx = 0; vtx < s.count * 4; ++vtx)
    {
        const uint8_t* e = engine.data() + vtx * 36;
        const uint8_t* h = hand.data() + vtx * 36;
        if (std::memcmp(e + 24, h + 24, 12) != 0)
            return false;
        for (int f = 0; f < 6; ++f)
        {
            float a, b;
            std::memcpy(&a, e + 4 * f, 4);
            std::memcpy(&b, h + 4 * f, 4);
            if (!(std::fabs(a - b) <= 1e-4f * (1.0f + std::fabs(b))))
                return false;
        }
    }
    return true;
}

void BM_ParticleHandLoopBillboards(benchmark::State& state)
{
    Scene& s = GetScene();
    if (!SameBillboards(s))
    {
        state.SkipWithError("the hand loop and the writer disagree");
        return;
    }
    for (auto _ : state)
    {
        HandLoopBillboards(s, s.out.data());
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_ParticleHandLoopBillboards)->Unit(benchmark::kMicrosecond);

// The chosen writer and the hand loop alternating in one run: "ratio" is the writer's time over
// the hand loop's. The argument is the particles.
void BM_ParticleWriterOverHandLoop(benchmark::State& state)
{
    Scene& s = GetScene(size_t(state.range(0)));
    if (!SameBillboards(s))
    {
        state.SkipWithError("the hand loop and the writer disagree");
        return;
    }
    ParticleScratchArrays scratch = AllocateParticleScratch(s.count, false, false);
    ComputeParticleColors(s.modules, s.particles, scratch);
    const ParticleBillboardWriter writer = ChooseBillboardWriter(s.settings, s.modules, s.particles);
    BenchPair(
        state, 1.3, [] {},
        [&] {
            writer(s.out.data(), s.record, s.settings, s.modules, s.particles, scratch);
            benchmark::DoNotOptimize(s.out.data());
            benchmark::ClobberMemory();
        },
        [&] {
            HandLoopBillboards(s, s.out.data());
            benchmark::DoNotOptimize(s.out.data());
            benchmark::ClobberMemory();
        });
    FreeParticleScratch(scratch);
    BenchWorkSize(state, double(s.count));
}
BENCHMARK(BM_ParticleWriterOverHandLoop)
    ->Arg(kCount)
    ->Arg(kCount / 16)
    ->Arg(kCount / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

void BM_ParticleSortByDistance(benchmark::State& state)
{
    Scene& s = GetScene();
    ParticleScratchArrays scratch = AllocateParticleScratch(kCount, false, true);
    for (auto _ : state)
    {
        SortParticles(s.record.simulationToCamera, s.record.cameraToWorld, s.particles, 1, scratch);
        benchmark::DoNotOptimize(scratch.sortedOrder);
    }
    FreeParticleScratch(scratch);
}
BENCHMARK(BM_ParticleSortByDistance)->Unit(benchmark::kMicrosecond);

// std::sort of the same keys (the distances along the view axis), copied in each round.
void BM_StdSortDistanceKeys(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<float> keys(kCount), work(kCount);
    for (size_t i = 0; i < kCount; ++i)
        keys[i] = std::min(-s.particles.position[2][i], -1e-6f);
    for (auto _ : state)
    {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortDistanceKeys)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
