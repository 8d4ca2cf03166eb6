// A camera flying 300 frames over four neighbouring 1025 x 1025 terrains. Measured: the quadtree
// renderer's frame (level selection, stitching across the borders, patch renderer emission with
// their vertex writes when a patch changes) against a minimal hand-written walk of the same
// tables with the same error test that only collects the drawn patches; and the vertex buffer
// of one patch against writing its vertices into plain memory.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/terrain/Heightmap.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"

namespace bench_terrain_lod
{
constexpr int kLevels = 6; // 16 << 6 = 1024 cells, 1025 samples per side
constexpr float kSide = 1024.0f;

struct World
{
    std::unique_ptr<Heightmap> maps[4];
    std::unique_ptr<TerrainRenderer> renderers[4];
    World()
    {
        if (GetQuadTreeNodeRendererPool() == nullptr)
            terrainmodule_detail::CreateNodeRendererPool(nullptr);
        for (int i = 0; i < 4; ++i)
        {
            maps[i].reset(new Heightmap());
            Heightmap& h = *maps[i];
            h.m_Levels = kLevels;
            h.EnsureResolution();
            h.m_Scale = Vector3f(1.0f, 300.0f, 1.0f);
            const int ox = (i & 1) * 1024, oz = (i >> 1) * 1024;
            for (int x = 0; x < h.m_Width; ++x)
                for (int z = 0; z < h.m_Height; ++z)
                {
                    const double wx = ox + x, wz = oz + z;
                    h.SetSample(x, z, int16_t(16000 + 7000 * std::sin(wx * 0.013) * std::cos(wz * 0.011) +
                                              2500 * std::sin(wx * 0.07 + wz * 0.05)));
                }
            h.RefreshPatches(0, 0, h.m_Width, h.m_Height);
            renderers[i].reset(new TerrainRenderer(h, Vector3f(float(ox), 0, float(oz))));
        }
        TerrainRenderer* r[4];
        for (int i = 0; i < 4; ++i)
            r[i] = renderers[i].get();
        // 0 1 on the +x axis, 2 3 one terrain further in +z.
        r[0]->SetNeighbours(nullptr, r[1], r[2], nullptr);
        r[1]->SetNeighbours(r[0], nullptr, r[3], nullptr);
        r[2]->SetNeighbours(nullptr, r[3], nullptr, r[0]);
        r[3]->SetNeighbours(r[2], nullptr, nullptr, r[1]);
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

TerrainLodView ViewAtFrame(int frame)
{
    TerrainLodView view;
    const float t = float(frame) / 300.0f;
    view.position = Vector3f(200.0f + 1600.0f * t, 120.0f + 40.0f * std::sin(t * 6.0f), 300.0f + 1400.0f * t);
    view.fieldOfView = 60.0f;
    view.nearClip = 0.3f;
    view.pixelHeight = 1080.0f;
    return view;
}

// The baseline: the same tables, the same test, drawn patches collected into a list.
struct Leaf
{
    int x, z, level;
};
void Walk(const Heightmap& h, const Vector3f& origin, const Vector3f& camera, float levelScale, int x, int z,
          int level, std::vector<Leaf>& out)
{
    AABB b = h.PatchBounds(x, z, level);
    b.center += origin;
    const float d2 = CalculateSqrDistancePointAABB(camera, b);
    const float e = levelScale * h.PatchHeightError(x, z, level);
    if (d2 > e * e || level == 0)
    {
        out.push_back({x, z, level});
        return;
    }
    for (int i = 0; i < 4; ++i)
        Walk(h, origin, camera, levelScale, x * 2 + (i & 1), z * 2 + (i >> 1), level - 1, out);
}
} // namespace bench_terrain_lod

static void BM_TerrainRendererFrames(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    const int32_t pass = 1;
    TerrainDrawParameters p;
    p.materials = &pass;
    p.materialCount = 1;
    p.baseMapMaterial = 2;
    size_t patches = 0;
    for (auto _ : state)
    {
        for (int frame = 0; frame < 300; ++frame)
        {
            const TerrainLodView view = d::ViewAtFrame(frame);
            for (auto& r : world.renderers)
                r->SelectLevels(view, 0, 5.0f, 300.0f);
            for (auto& r : world.renderers)
                r->UpdateStitching(r->GetRoot());
            for (int i = 0; i < 4; ++i)
                world.renderers[i]->Render(world.renderers[i]->GetRoot(), *world.maps[i], p);
            IntermediateRendererList& list = GetGlobalIntermediateRenderers();
            patches += list.GetCount();
            ClearGlobalIntermediateRenderers();
        }
    }
    state.counters["patches/frame"] = double(patches) / double(state.iterations() * 300);
}
BENCHMARK(BM_TerrainRendererFrames)->Unit(benchmark::kMillisecond);

static void BM_HandWrittenQuadtreeWalk(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    std::vector<d::Leaf> leaves;
    size_t patches = 0;
    for (auto _ : state)
    {
        for (int frame = 0; frame < 300; ++frame)
        {
            const TerrainLodView view = d::ViewAtFrame(frame);
            const float t = std::tan(view.fieldOfView * 0.5f / 360.0f * 2.0f * 3.14159265358979f);
            const float scale = (view.nearClip / std::fabs(view.nearClip * t)) / (2.0f * 5.0f / view.pixelHeight);
            for (int i = 0; i < 4; ++i)
            {
                leaves.clear();
                d::Walk(*world.maps[i], world.renderers[i]->GetPosition(), view.position, scale, 0, 0, d::kLevels,
                        leaves);
                patches += leaves.size();
                benchmark::DoNotOptimize(leaves.data());
            }
        }
    }
    state.counters["patches/frame"] = double(patches) / double(state.iterations() * 300);
}
BENCHMARK(BM_HandWrittenQuadtreeWalk)->Unit(benchmark::kMillisecond);

static void BM_PatchVertexBuffer(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    TerrainRenderer& r = *world.renderers[0];
    int i = 0;
    for (auto _ : state)
    {
        TerrainGeometryBuffer* b = r.BuildVertexBuffer(i & 63, (i >> 6) & 63, 0);
        r.RecycleVertexBuffer(b);
        ++i;
    }
}
BENCHMARK(BM_PatchVertexBuffer);

static void BM_WritePatchVerticesIntoMemory(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    alignas(32) static uint8_t block[32 * 289];
    int i = 0;
    for (auto _ : state)
    {
        world.maps[0]->WritePatchVertices(block, 32, block + 12, 32, block + 24, 32, i & 63, (i >> 6) & 63, 0,
                                          world.renderers[0].get());
        benchmark::DoNotOptimize(block);
        ++i;
    }
}
BENCHMARK(BM_WritePatchVerticesIntoMemory);

BENCHMARK_MAIN();
