// Light probe proxy volume fills: a 32 x 32 x 32 grid interpolated from a probe asset of 1050
// tetrahedra (a 5 x 5 x 7 lattice of cubes, six cells each) through the fill jobs on 1 and 4
// processors, against a hand loop that walks the same cells single-threaded and writes the same
// texels (the pair also on grids of 8 and 16 a side over the same cells).
#include "bench/BenchPrograms.h"
#include <cmath>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/lighting/LightProbeProxyVolumeManager.h"
#include "engine/lighting/LightProbes.h"
#include "engine/player/jobs/JobQueue.h"

#include "BenchCores.h"
#include "BenchJobCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"

namespace bench_lppv_fill
{
const uint32_t kGrid = 32;
const int kCells[3] = {5, 5, 7};

struct Scene
{
    LightProbes* probes = nullptr;
    std::vector<Vector3f> positions;
    std::vector<float> texels;
    uint32_t grid = kGrid;
};

int32_t Vertex(int i, int j, int k)
{
    return int32_t((k * (kCells[1] + 1) + j) * (kCells[0] + 1) + i);
}

void SetMatrix(LightProbeTetrahedron& t, const dynamic_array<Vector3f>& p)
{
    const Vector3f p3 = p[size_t(t.indices[3])];
    const Vector3f a = p[size_t(t.indices[0])] - p3, b = p[size_t(t.indices[1])] - p3, c = p[size_t(t.indices[2])] - p3;
    const float det = Dot(a, Cross(b, c));
    const Vector3f rows[3] = {Cross(b, c) / det, Cross(c, a) / det, Cross(a, b) / det};
    std::memset(t.matrix, 0, sizeof(t.matrix));
    for (int r = 0; r < 3; ++r)
    {
        t.Get(r, 0) = rows[r].x;
        t.Get(r, 1) = rows[r].y;
        t.Get(r, 2) = rows[r].z;
    }
}

void SetPoints(Scene& scene, uint32_t grid)
{
    scene.grid = grid;
    scene.positions.clear();
    for (uint32_t z = 0; z < grid; ++z)
        for (uint32_t y = 0; y < grid; ++y)
            for (uint32_t x = 0; x < grid; ++x)
                scene.positions.push_back(Vector3f((float(x) + 0.5f) * float(kCells[0]) / float(grid),
                                                   (float(y) + 0.5f) * float(kCells[1]) / float(grid),
                                                   (float(z) + 0.5f) * float(kCells[2]) / float(grid)));
    scene.texels.resize(size_t(4) * grid * grid * grid * 4);
}

Scene& Get()
{
    static Scene scene;
    if (scene.probes != nullptr)
        return scene;
    scene.probes = QUARN_NEW(LightProbes, kMemDefault)(kMemDefault);
    LightProbeData& data = scene.probes->GetData();
    for (int k = 0; k <= kCells[2]; ++k)
        for (int j = 0; j <= kCells[1]; ++j)
            for (int i = 0; i <= kCells[0]; ++i)
            {
                data.m_Positions.push_back(Vector3f(float(i), float(j), float(k)));
                data.m_Tetrahedralization.m_HullRays.push_back(Vector3f(0, 0, 0));
                SphericalHarmonicsL2 sh;
                for (int c = 0; c < 27; ++c)
                    sh.sh[c] = float(i + 2 * j + 3 * k + c) * 0.01f;
                scene.probes->GetBakedCoefficients().push_back(sh);
                scene.probes->GetBakedLightOcclusion().push_back(LightProbeOcclusion());
            }
    // Six cells per cube along the paths from its lowest to its highest corner.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    dynamic_array<LightProbeTetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
    for (int k = 0; k < kCells[2]; ++k)
        for (int j = 0; j < kCells[1]; ++j)
            for (int i = 0; i < kCells[0]; ++i)
                for (const auto& order : orders)
                {
                    int at[3] = {i, j, k};
                    LightProbeTetrahedron t;
                    t.indices[0] = Vertex(at[0], at[1], at[2]);
                    for (int s = 0; s < 2; ++s)
                    {
                        ++at[order[s]];
                        t.indices[s + 1] = Vertex(at[0], at[1], at[2]);
                    }
                    t.indices[3] = Vertex(i + 1, j + 1, k + 1);
                    for (int n = 0; n < 4; ++n)
                        t.neighbors[n] = -1;
                    SetMatrix(t, data.m_Positions);
                    cells.push_back(t);
                }
    // Neighbour n lies across the face opposite corner n.
    std::map<std::vector<int32_t>, std::pair<int32_t, int>> faces;
    for (size_t c = 0; c < cells.size(); ++c)
        for (int n = 0; n < 4; ++n)
        {
            std::vector<int32_t> face;
            for (int v = 0; v < 4; ++v)
                if (v != n)
                    face.push_back(cells[c].indices[v]);
            std::sort(face.begin(), face.end());
            auto found = faces.find(face);
            if (found == faces.end())
                faces[face] = {int32_t(c), n};
            else
            {
                cells[c].neighbors[n] = found->second.first;
                cells[size_t(found->second.first)].neighbors[found->second.second] = int32_t(c);
            }
        }
    SetPoints(scene, kGrid);
    return scene;
}

// The same probes with a grid of `grid` points a side over the same cells.
Scene& Get(uint32_t grid)
{
    static std::map<uint32_t, Scene> grids;
    Scene& scene = grids[grid];
    if (scene.probes == nullptr)
    {
        scene.probes = Get().probes;
        SetPoints(scene, grid);
    }
    return scene;
}

// Arg: processors the case runs on (see BenchCores.h).
void BM_FillJobs(benchmark::State& state)
{
    Scene& s = Get();
    DestroyJobSystem();
    {
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
        BenchSkip(state, limit.Error());
    CreateJobSystem();
    for (auto _ : state)
    {
        FillLightProbeProxyVolumeTexels(s.probes, s.positions.data(), kGrid, kGrid, kGrid, -1, false, s.texels.data());
        benchmark::DoNotOptimize(s.texels.data());
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.SetItemsProcessed(state.iterations() * int64_t(s.positions.size()));
    DestroyJobSystem();
    }
    CreateJobSystem();
}
BENCHMARK(BM_FillJobs)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same walk and blend in one loop: cell hint carried from point to point.
void HandFill(Scene& s, float* texels)
{
    const LightProbeData& data = s.probes->GetData();
    const dynamic_array<SphericalHarmonicsL2>& coefficients = s.probes->GetBakedCoefficients();
    int32_t cell = -1;
    for (uint32_t g = 0; g < s.positions.size(); ++g)
    {
        float w[4] = {0, 0, 0, 0};
        float ray = 0.0f;
        data.GetInterpolationWeights(s.positions[g], cell, w, ray);
        const LightProbeTetrahedron& t = data.m_Tetrahedralization.m_Tetrahedra[size_t(cell)];
        float sh[27] = {};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 27; ++k)
                sh[k] += w[c] * coefficients[size_t(t.indices[c])].sh[k];
        const uint32_t n = s.grid;
        const uint32_t x = g % n, y = (g / n) % n, z = g / (n * n);
        for (uint32_t c = 0; c < 3; ++c)
        {
            float* o = texels + 4 * LightProbeProxyVolumeTexelIndex(n, n, x, y, z, c);
            const float* q = sh + 9 * c;
            o[0] = q[3];
            o[1] = q[1];
            o[2] = q[2];
            o[3] = q[0] - q[6];
        }
        float* o = texels + 4 * LightProbeProxyVolumeTexelIndex(n, n, x, y, z, 3);
        o[0] = o[1] = o[2] = o[3] = 1.0f;
    }
    benchmark::DoNotOptimize(texels);
}

void BM_HandFillLoop(benchmark::State& state)
{
    Scene& s = Get();
    for (auto _ : state)
        HandFill(s, s.texels.data());
    state.SetItemsProcessed(state.iterations() * int64_t(s.positions.size()));
}
BENCHMARK(BM_HandFillLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The fill jobs (held to their processors) and the hand loop alternating in one run, checked
// first to write the same texels: "ratio" is the jobs' wall time over the hand loop's. Arguments:
// processors, then the grid's points (8, 16 or 32 a side over the same cells).
void BM_FillJobsOverHandLoop(benchmark::State& state)
{
    const uint32_t grid = uint32_t(std::lround(std::cbrt(double(state.range(1)))));
    Scene& s = Get(grid);
    BenchJobSystemOnCores jobs(state, int(state.range(0)), true);
    if (!jobs.Ok())
        return;
    std::vector<float> hand(s.texels.size());
    FillLightProbeProxyVolumeTexels(s.probes, s.positions.data(), grid, grid, grid, -1, false, s.texels.data());
    HandFill(s, hand.data());
    for (size_t i = 0; i < hand.size(); ++i)
        if (!(std::fabs(hand[i] - s.texels[i]) <= 1e-5f * (1.0f + std::fabs(hand[i]))))
        {
            state.SkipWithError("the fill jobs and the hand loop write different texels");
            return;
        }
    BenchPair(
        state, [] {},
        [&] {
            FillLightProbeProxyVolumeTexels(s.probes, s.positions.data(), grid, grid, grid, -1, false, s.texels.data());
            benchmark::DoNotOptimize(s.texels.data());
        },
        [&] { HandFill(s, hand.data()); });
    state.counters["workers"] = double(GetJobQueueThreadCount());
    BenchWorkSize(state, double(s.positions.size()));
}
BENCHMARK(BM_FillJobsOverHandLoop)
    ->Args({1, kGrid * kGrid * kGrid})
    ->Args({4, kGrid * kGrid * kGrid})
    ->Args({1, 8 * 8 * 8})
    ->Args({4, 8 * 8 * 8})
    ->Args({1, 16 * 16 * 16})
    ->Args({4, 16 * 16 * 16})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace bench_lppv_fill

BENCHMARK_MAIN();
