// Plane-set culling of boxes (the support-distance test, scalar and four planes at a time,
// against testing all eight corners against every plane) and atlas packing of random rectangles.
#include "bench/BenchPrograms.h"
#include <random>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/TextureAtlas.h"
#include "engine/core/math/Matrix4x4f.h"

namespace
{
const int kBoxCount = 100000;

struct CullingData
{
    std::vector<AABB> boxes;
    Plane planes[6];
    PlaneBlock blocks[2];

    CullingData()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> pos(-200.0f, 200.0f), ext(0.1f, 5.0f);
        for (int i = 0; i < kBoxCount; ++i)
            boxes.push_back(AABB(Vector3f(pos(rng), pos(rng), pos(rng)), Vector3f(ext(rng), ext(rng), ext(rng))));
        // A view frustum's six planes.
        const Vector3f normals[6] = {Vector3f(0.7f, 0, -0.7f), Vector3f(-0.7f, 0, -0.7f), Vector3f(0, 0.7f, -0.7f),
                                     Vector3f(0, -0.7f, -0.7f), Vector3f(0, 0, -1), Vector3f(0, 0, 1)};
        const float distances[6] = {0, 0, 0, 0, 150, -1};
        for (int i = 0; i < 6; ++i)
            planes[i] = Plane(normals[i], distances[i]);
        TransposePlanesSoA(planes, 6, blocks);
    }
};

const CullingData& Data()
{
    static CullingData data;
    return data;
}

// The naive form: a box is culled when all eight corners are behind one plane.
bool NaiveCornersAgainstPlanes(const AABB& box, const Plane* planes, int count)
{
    Vector3f corners[8];
    GetAABBCornerPoints(box, corners);
    for (int p = 0; p < count; ++p)
    {
        int behind = 0;
        for (int k = 0; k < 8; ++k)
            behind += planes[p].GetDistanceToPoint(corners[k]) < 0.0f;
        if (behind == 8)
            return false;
    }
    return true;
}

void BM_CullBoxesSupportDistance(benchmark::State& state)
{
    const CullingData& d = Data();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& b : d.boxes)
            visible += IntersectAABBPlanes(b, d.planes);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_CullBoxesSupportDistance);

void BM_CullBoxesFourPlanesAtATime(benchmark::State& state)
{
    const CullingData& d = Data();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& b : d.boxes)
            visible += IntersectAABBPlanesSoA(b, d.blocks, 6);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_CullBoxesFourPlanesAtATime);

void BM_CullBoxesNaiveEightCorners(benchmark::State& state)
{
    const CullingData& d = Data();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& b : d.boxes)
            visible += NaiveCornersAgainstPlanes(b, d.planes, 6);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_CullBoxesNaiveEightCorners);

void BM_PackThousandRandomRects(benchmark::State& state)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> side(4, 64);
    dynamic_array<Vector2f> original;
    for (int i = 0; i < 1000; ++i)
        original.push_back(Vector2f(float(side(rng)), float(side(rng))));
    int pages = 0;
    for (auto _ : state)
    {
        dynamic_array<Vector2f> sizes(original);
        dynamic_array<Vector2f> positions;
        dynamic_array<int> indices;
        PackRectsIntoPages(sizes, 1024, 1024, positions, indices, pages, nullptr, 1.0f);
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PackThousandRandomRects)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
