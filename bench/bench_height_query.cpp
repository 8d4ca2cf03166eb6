// HeightMeshQuery::GetHeight at 10,000 points over a 20,000-triangle height mesh (a bumpy
// 100 x 100 grid, tree built as a baker would) against the hand loop over every triangle that
// passes over those beside the square, clips the rest and keeps the same best height, same run.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include "engine/navigation/settings/HeightMeshQuery.h"

namespace
{
const int kCells = 100;
const int kPoints = 10000;
const float kHalfWidth = 1.0f / 12.0f;
const float kReach = 0.4f;

struct HeightWorld
{
    dynamic_array<HeightMeshData> meshes{kMemDynamicArray};
    std::vector<Vector3f> points;
    HeightMeshQuery query;
};

HeightWorld& GetHeightWorld()
{
    static HeightWorld* world = [] {
        HeightWorld* w = new HeightWorld;
        HeightMeshData mesh;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i)
                mesh.m_Vertices.push_back(Vector3f(float(i), 0.6f * std::sin(i * 0.3f) * std::cos(j * 0.2f), float(j)));
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
            {
                const int32_t a = j * (kCells + 1) + i, b = a + kCells + 1;
                const int32_t tri[6] = {a, b, b + 1, a, b + 1, a + 1};
                for (int32_t k : tri)
                    mesh.m_Indices.push_back(k);
            }
        BuildHeightMeshTree(mesh, 4);
        w->meshes.push_back(mesh);
        w->query.AddHeightData(1, &w->meshes, nullptr, kHalfWidth, kReach);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> xz(0.0f, float(kCells)), y(-0.5f, 1.0f);
        for (int k = 0; k < kPoints; ++k)
            w->points.push_back(Vector3f(xz(random), y(random), xz(random)));
        return w;
    }();
    return *world;
}

void BM_HeightMeshQuery(benchmark::State& state)
{
    HeightWorld& w = GetHeightWorld();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Vector3f& p : w.points)
        {
            Vector3f q = p;
            if (w.query.GetHeight(q))
                sum += q.y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_HeightMeshQuery)->Unit(benchmark::kMillisecond);

void BM_ClipEveryTriangle(benchmark::State& state)
{
    HeightWorld& w = GetHeightWorld();
    const HeightMeshData& mesh = w.meshes[0];
    const Vector3f* v = mesh.m_Vertices.data();
    const int32_t* idx = mesh.m_Indices.data();
    const size_t indexCount = mesh.m_Indices.size();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Vector3f& p : w.points)
        {
            const float top = p.y + kReach;
            float best = -std::numeric_limits<float>::infinity();
            for (size_t t = 0; t < indexCount; t += 3)
            {
                const Vector3f& a = v[idx[t]];
                const Vector3f& b = v[idx[t + 1]];
                const Vector3f& c = v[idx[t + 2]];
                // A triangle wholly beside the square is passed over before clipping.
                if (std::fmax(a.x, std::fmax(b.x, c.x)) < p.x - kHalfWidth ||
                    std::fmin(a.x, std::fmin(b.x, c.x)) > p.x + kHalfWidth ||
                    std::fmax(a.z, std::fmax(b.z, c.z)) < p.z - kHalfWidth ||
                    std::fmin(a.z, std::fmin(b.z, c.z)) > p.z + kHalfWidth)
                    continue;
                float h;
                if (ClippedTriangleTop(a, b, c, p.x - kHalfWidth, p.x + kHalfWidth,
                                       p.z - kHalfWidth, p.z + kHalfWidth, h) &&
                    h < top && h >= best)
                    best = h;
            }
            if (best != -std::numeric_limits<float>::infinity())
                sum += best;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ClipEveryTriangle)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
