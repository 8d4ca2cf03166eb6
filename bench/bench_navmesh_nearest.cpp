// The navigation store's nearest-polygon query and tile addition against the packaged library's
// own tile mesh, both over the same Recast output of an 8 x 8 tile floor with pillars, in the
// same run.
//
// - BM_NavMeshFindNearest / BM_DetourFindNearest: 10,000 queries at fixed random points
//   (half extents 2, 4, 2) per iteration.
// - BM_NavMeshAddTiles / BM_DetourAddTiles: a fresh mesh takes the 64 tiles (not owned) and is
//   destroyed again; BM_AddTilesOverDetour both alternating, at 16, 64 and 256 tiles.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "tools/navbake/NavBake.h"

namespace
{
const int kGrid = 8;
const int kQueries = 10000;

struct Baked
{
    navbake::Config config;
    std::vector<navbake::Tile> tiles;
    std::vector<Vector3f> points;
};

// A floor of grid x grid tiles (8 x 8 by default), baked once for each size.
const Baked& GetBaked(int grid = kGrid)
{
    // The allocators as the client sets them up (the store's links and tile records on the
    // default heap, its stitching lists on the main thread's temporary allocator), not the
    // memory manager's fallback heap.
    static const bool allocators = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        GetMemoryManager().InitializeMainThread();
        return true;
    }();
    (void)allocators;
    static std::map<int, Baked*> bakes;
    Baked*& baked = bakes[grid];
    if (baked == nullptr)
    {
        Baked* b = new Baked;
        b->config.detourData = true;
        navbake::Geometry g;
        const float size = float(grid) * navbake::TileWorldSize(b->config);
        g.AddFloor(0, 0, size, size, 0);
        for (float x = 3; x < size; x += 6)
            for (float z = 3; z < size; z += 6)
                g.AddBox(x, 0, z, x + 1, 3, z + 1);
        b->tiles = navbake::BakeTiles(g, b->config, 0, 0, grid - 1, grid - 1);
        unsigned seed = 12345;
        for (int i = 0; i < kQueries; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            const float x = (seed >> 8) % 10000 / 10000.0f * size;
            seed = seed * 1103515245u + 12345u;
            const float z = (seed >> 8) % 10000 / 10000.0f * size;
            b->points.push_back(Vector3f(x, 0.5f, z));
        }
        baked = b;
    }
    return *baked;
}

struct OurMesh
{
    NavMesh mesh;
    explicit OurMesh(std::vector<navbake::Tile>& tiles, const navbake::Config& config)
    {
        const int surface = mesh.AddSurface(int(tiles.size()), navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
        for (navbake::Tile& t : tiles)
            mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr);
    }
};

dtNavMesh* MakeDetour(std::vector<navbake::Tile>& tiles, const navbake::Config& config)
{
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshParams params{};
    params.tileWidth = navbake::TileWorldSize(config);
    params.tileHeight = params.tileWidth;
    int maxTiles = 64;
    while (maxTiles < int(tiles.size()))
        maxTiles *= 2;
    params.maxTiles = maxTiles;
    params.maxPolys = 1 << 14;
    mesh->init(&params);
    for (navbake::Tile& t : tiles)
        mesh->addTile(t.detour.data(), int(t.detour.size()), 0, 0, nullptr);
    return mesh;
}

void BM_NavMeshFindNearest(benchmark::State& state)
{
    Baked& b = const_cast<Baked&>(GetBaked());
    OurMesh our(b.tiles, b.config);
    const Vector3f extents(2, 4, 2);
    int found = 0;
    for (auto _ : state)
    {
        for (const Vector3f& p : b.points)
        {
            Vector3f nearest;
            found += our.mesh.FindNearestPoly(0, p, extents, &nearest) != 0;
            benchmark::DoNotOptimize(nearest);
        }
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_NavMeshFindNearest)->Unit(benchmark::kMillisecond);

void BM_DetourFindNearest(benchmark::State& state)
{
    Baked& b = const_cast<Baked&>(GetBaked());
    dtNavMesh* mesh = MakeDetour(b.tiles, b.config);
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    query->init(mesh, 256);
    dtQueryFilter filter;
    const float extents[3] = {2, 4, 2};
    int found = 0;
    for (auto _ : state)
    {
        for (const Vector3f& p : b.points)
        {
            dtPolyRef ref = 0;
            float nearest[3];
            query->findNearestPoly(&p.x, extents, &filter, &ref, nearest);
            found += ref != 0;
            benchmark::DoNotOptimize(nearest);
        }
    }
    state.counters["found"] = double(found) / double(state.iterations());
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
}
BENCHMARK(BM_DetourFindNearest)->Unit(benchmark::kMillisecond);

void BM_NavMeshAddTiles(benchmark::State& state)
{
    Baked& b = const_cast<Baked&>(GetBaked());
    for (auto _ : state)
    {
        OurMesh our(b.tiles, b.config);
        benchmark::DoNotOptimize(our.mesh.GetTileCapacity());
    }
}
BENCHMARK(BM_NavMeshAddTiles)->Unit(benchmark::kMicrosecond);

void BM_DetourAddTiles(benchmark::State& state)
{
    Baked& b = const_cast<Baked&>(GetBaked());
    for (auto _ : state)
    {
        dtNavMesh* mesh = MakeDetour(b.tiles, b.config);
        benchmark::DoNotOptimize(mesh);
        dtFreeNavMesh(mesh);
    }
}
BENCHMARK(BM_DetourAddTiles)->Unit(benchmark::kMicrosecond);

// Both tile additions alternating in one run: "ratio" is the store's time over the library's, for
// floors of 64, 16 and 256 tiles (8 x 8, 4 x 4, 16 x 16).
void BM_AddTilesOverDetour(benchmark::State& state)
{
    // The argument is the tiles, a square floor's.
    const int side = int(std::lround(std::sqrt(double(state.range(0)))));
    Baked& b = const_cast<Baked&>(GetBaked(side));
    BenchPair(
        state, 1.5, [] {},
        [&b] {
            OurMesh our(b.tiles, b.config);
            benchmark::DoNotOptimize(our.mesh.GetTileCapacity());
        },
        [&b] {
            dtNavMesh* mesh = MakeDetour(b.tiles, b.config);
            benchmark::DoNotOptimize(mesh);
            dtFreeNavMesh(mesh);
        });
    BenchWorkSize(state, double(b.tiles.size()));
}
BENCHMARK(BM_AddTilesOverDetour)
    ->Arg(kGrid * kGrid)
    ->Arg(kGrid * kGrid / 4)
    ->Arg(kGrid * kGrid * 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace

BENCHMARK_MAIN();
