// The navigation queries against the packaged library's query object on the same Recast output
// of an 8 x 8 tile floor with pillars, in the same run:
// - BM_PathSearch / BM_DetourFindPath: 1,000 sliced searches between fixed random points (4096
//   nodes), run to the end; BM_PathSearchOverDetourFindPath alternates the two (the figure to
//   compare by), BM_PathSearchOverDetourSliced the engine's with the library's sliced form and
//   BM_PathSearchMiddleEntryOverDetourSliced the engine under the library's portal rule with the
//   sliced form (the same search on both sides), each at 250, 1,000 and 4,000 searches.
// - BM_FindCorners / BM_DetourStraightPath: the corners of the same corridors (room for 32).
// - BM_CastAlongSurface / BM_DetourRaycast and BM_ConstrainedMove / BM_DetourMoveAlongSurface:
//   1,000 casts and moves of 6 units from the same points.
#include "bench/BenchPrograms.h"
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <cmath>
#include <string>
#include <vector>
#include "bench/BenchNavGrid.h"
#include "bench/BenchPair.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "tools/navbake/NavBake.h"

namespace
{
const int kGrid = 8;
const int kPairs = 1000;
// The path search pairs run at a quarter of that, at it and at 4x: these many pairs are made.
const int kMostPairs = 4000;

struct World
{
    navbake::Config config;
    std::vector<navbake::Tile> tiles;
    NavMesh mesh;
    NavMeshQuery* query = nullptr;
    dtNavMesh* dmesh = nullptr;
    dtNavMeshQuery* dquery = nullptr;
    QueryFilter filter;
    dtQueryFilter dfilter;
    std::vector<PolygonRef> starts, ends;
    std::vector<dtPolyRef> dstarts, dends;
    std::vector<Vector3f> from, to;
    std::vector<std::vector<PolygonRef>> corridors;
    std::vector<std::vector<dtPolyRef>> dcorridors;
};

dtPolyRef ToDetour(const World& w, PolygonRef ref)
{
    const NavMeshTile& tile = w.mesh.GetTileAt(DecodeTileIndex(ref));
    const dtMeshTile* dtile = w.dmesh->getTileAt(tile.header->x, tile.header->y, 0);
    return w.dmesh->getPolyRefBase(dtile) | dtPolyRef(DecodePolyIndex(ref));
}

World& GetWorld()
{
    static World* world = [] {
        World* w = new World;
        w->config.detourData = true;
        const float size = benchnav::BakeObstacleGrid(kGrid, w->config, w->tiles, w->mesh, &w->dmesh);
        w->query = new NavMeshQuery(&w->mesh, 4096);
        w->dquery = dtAllocNavMeshQuery();
        w->dquery->init(w->dmesh, 4096);
        unsigned seed = 777;
        auto next = [&seed, size] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % 10000 / 10000.0f * size;
        };
        while (int(w->starts.size()) < kMostPairs)
        {
            const Vector3f a(next(), 0.2f, next()), b(next(), 0.2f, next());
            PolygonRef ra = 0, rb = 0;
            Vector3f pa, pb;
            w->query->FindNearestPoly(a, Vector3f(1, 2, 1), w->filter, &ra, &pa);
            w->query->FindNearestPoly(b, Vector3f(1, 2, 1), w->filter, &rb, &pb);
            if (ra == 0 || rb == 0)
                continue;
            w->starts.push_back(ra);
            w->ends.push_back(rb);
            w->dstarts.push_back(ToDetour(*w, ra));
            w->dends.push_back(ToDetour(*w, rb));
            w->from.push_back(pa);
            w->to.push_back(pb);
            PolygonRef path[256];
            int count = 0;
            w->query->BeginPathSearch(ra, rb, pa, pb, w->filter);
            w->query->StepPathSearch(100000, nullptr);
            w->query->FinishPathSearch(&count);
            w->query->CopyPathSearchResult(path, &count, 256);
            w->corridors.emplace_back(path, path + count);
            std::vector<dtPolyRef> d;
            for (int i = 0; i < count; ++i)
                d.push_back(ToDetour(*w, path[i]));
            w->dcorridors.push_back(d);
        }
        return w;
    }();
    return *world;
}

// One search of each side, run to the end: the corridor's polygon count (and the polygons
// expanded, when asked).
int EngineSearch(World& w, int i, PolygonRef* path, int* expanded = nullptr)
{
    w.query->BeginPathSearch(w.starts[i], w.ends[i], w.from[i], w.to[i], w.filter);
    w.query->StepPathSearch(100000, expanded);
    int count = 0;
    w.query->FinishPathSearch(&count);
    w.query->CopyPathSearchResult(path, &count, 256);
    return count;
}

int DetourSearch(World& w, int i, dtPolyRef* path)
{
    int count = 0;
    w.dquery->findPath(w.dstarts[i], w.dends[i], &w.from[i].x, &w.to[i].x, &w.dfilter, path, &count, 256);
    return count;
}

// The library's sliced form, as the engine's search is made: begun, stepped to the end, finished.
int DetourSlicedSearch(World& w, int i, dtPolyRef* path, int* expanded = nullptr)
{
    int count = 0, done = 0;
    w.dquery->initSlicedFindPath(w.dstarts[i], w.dends[i], &w.from[i].x, &w.to[i].x, &w.dfilter);
    w.dquery->updateSlicedFindPath(100000, expanded != nullptr ? expanded : &done);
    w.dquery->finalizeSlicedFindPath(path, &count, 256);
    return count;
}

int DetourSlicedCorridor(World& w, int i, dtPolyRef* path) { return DetourSlicedSearch(w, i, path); }

// The first n searches of each side.
void EngineSearches(World& w, int n = kPairs)
{
    for (int i = 0; i < n; ++i)
    {
        PolygonRef path[256];
        EngineSearch(w, i, path);
        benchmark::DoNotOptimize(path[0]);
    }
}

void DetourSearches(World& w, int n = kPairs)
{
    for (int i = 0; i < n; ++i)
    {
        dtPolyRef path[256];
        DetourSearch(w, i, path);
        benchmark::DoNotOptimize(path[0]);
    }
}

void DetourSlicedSearches(World& w, int n = kPairs)
{
    for (int i = 0; i < n; ++i)
    {
        dtPolyRef path[256];
        DetourSlicedSearch(w, i, path);
        benchmark::DoNotOptimize(path[0]);
    }
}

void BM_PathSearch(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        EngineSearches(w);
}
BENCHMARK(BM_PathSearch)->Unit(benchmark::kMillisecond);

void BM_DetourFindPath(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        DetourSearches(w);
}
BENCHMARK(BM_DetourFindPath)->Unit(benchmark::kMillisecond);

// Both searches alternating in one run (the figure to compare by); "ratio" is the engine's time
// over the library's. Checked first: for every pair both find a whole corridor from the start
// polygon to the end polygon. Under its own rule the engine's corridors are not the library's
// polygon by polygon ("corridors_differing"): the engine enters each polygon at the point of its
// portal nearest the point it came from (5 to 95 % along it) and takes as heuristic the distance
// from the end to the polygon's outline, where the library enters at the portal's middle and
// measures from there, so the same corridor costs otherwise on the two sides and either may find
// another. With middleEntry the timed engine side takes the library's rule (the like-for-like
// search).
template <class Baseline, class Search>
void PathSearchPair(benchmark::State& state, Baseline baseline, Search search, bool middleEntry = false)
{
    World& w = GetWorld();
    const int n = int(state.range(0));
    int incomplete = 0, differing = 0;
    w.query->SetPortalMiddleEntry(middleEntry);
    for (int i = 0; i < n; ++i)
    {
        PolygonRef path[256];
        dtPolyRef dpath[256];
        const int count = EngineSearch(w, i, path);
        const int dcount = search(w, i, dpath);
        if (count < 1 || dcount < 1 || path[0] != w.starts[i] || path[count - 1] != w.ends[i] ||
            dpath[0] != w.dstarts[i] || dpath[dcount - 1] != w.dends[i])
            ++incomplete;
        bool same = count == dcount;
        for (int k = 0; same && k < count; ++k)
            same = ToDetour(w, path[k]) == dpath[k];
        differing += same ? 0 : 1;
    }
    w.query->SetPortalMiddleEntry(false);
    if (incomplete != 0)
    {
        state.SkipWithError("a search ends short of its end polygon");
        return;
    }
    BenchPair(
        state, 1.3, [] {},
        [&w, n, middleEntry] {
            w.query->SetPortalMiddleEntry(middleEntry);
            EngineSearches(w, n);
            w.query->SetPortalMiddleEntry(false);
        },
        [&w, &baseline, n] { baseline(w, n); });
    state.counters["corridors_differing"] = double(differing);
    BenchWorkSize(state, double(n));
    // Checked after timing: entering polygons at their portals' middles as the library does, the
    // engine's search finds the library's sliced search's corridor for every pair (the same
    // search but for that rule; the library's one-call form orders some ties otherwise). The
    // polygons each side expanded: the timed rule's ("engine_expansions") against the sliced
    // form's, which the engine under the library's rule matches.
    double expansions = 0.0, slicedExpansions = 0.0;
    w.query->SetPortalMiddleEntry(middleEntry);
    for (int i = 0; i < n; ++i)
    {
        PolygonRef path[256];
        int expanded = 0;
        EngineSearch(w, i, path, &expanded);
        expansions += expanded;
    }
    w.query->SetPortalMiddleEntry(true);
    int middleDiffering = 0;
    for (int i = 0; i < n; ++i)
    {
        PolygonRef path[256];
        dtPolyRef dpath[256];
        int expanded = 0;
        const int count = EngineSearch(w, i, path);
        const int dcount = DetourSlicedSearch(w, i, dpath, &expanded);
        slicedExpansions += expanded;
        bool same = count == dcount;
        for (int k = 0; same && k < count; ++k)
            same = ToDetour(w, path[k]) == dpath[k];
        middleDiffering += same ? 0 : 1;
    }
    w.query->SetPortalMiddleEntry(false);
    state.counters["engine_expansions"] = expansions;
    state.counters["sliced_expansions"] = slicedExpansions;
    if (middleDiffering != 0)
        state.SkipWithError(("with the library's portal rule " + std::to_string(middleDiffering) +
                             " of the engine's corridors are not the library's sliced search's")
                                .c_str());
}

void BM_PathSearchOverDetourFindPath(benchmark::State& state)
{
    PathSearchPair(state, DetourSearches, DetourSearch);
}
BENCHMARK(BM_PathSearchOverDetourFindPath)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The same against the library's sliced form (begun, stepped, finished: the engine's form).
void BM_PathSearchOverDetourSliced(benchmark::State& state)
{
    PathSearchPair(state, DetourSlicedSearches, DetourSlicedCorridor);
}
BENCHMARK(BM_PathSearchOverDetourSliced)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Like for like: the engine under the library's rule (portal middles) against the library's
// sliced form, the same search on both sides: "corridors_differing" reads 0 there, and the check
// after timing holds every corridor to the library's.
void BM_PathSearchMiddleEntryOverDetourSliced(benchmark::State& state)
{
    PathSearchPair(state, DetourSlicedSearches, DetourSlicedCorridor, true);
}
BENCHMARK(BM_PathSearchMiddleEntryOverDetourSliced)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_FindCorners(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            Vector3f corners[32];
            uint8_t flags[32];
            PolygonRef refs[32];
            int n = 0;
            w.query->FindCorners(w.from[i], w.to[i], w.corridors[i].data(), int(w.corridors[i].size()), corners, flags,
                                 refs, &n, 32);
            benchmark::DoNotOptimize(corners[0]);
        }
}
BENCHMARK(BM_FindCorners)->Unit(benchmark::kMillisecond);

void BM_DetourStraightPath(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            float corners[32 * 3];
            unsigned char flags[32];
            dtPolyRef refs[32];
            int n = 0;
            w.dquery->findStraightPath(&w.from[i].x, &w.to[i].x, w.dcorridors[i].data(), int(w.dcorridors[i].size()),
                                       corners, flags, refs, &n, 32);
            benchmark::DoNotOptimize(corners[0]);
        }
}
BENCHMARK(BM_DetourStraightPath)->Unit(benchmark::kMillisecond);

Vector3f Towards(const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = b - a;
    const float len = Magnitude(d);
    return len > 0 ? a + d * (6.0f / len) : a;
}

void BM_CastAlongSurface(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            CastResult hit;
            PolygonRef visited[32];
            int n = 0;
            w.query->CastAlongSurface(w.starts[i], w.from[i], Towards(w.from[i], w.to[i]), w.filter, hit, visited, &n, 32);
            benchmark::DoNotOptimize(hit.t);
        }
}
BENCHMARK(BM_CastAlongSurface)->Unit(benchmark::kMillisecond);

void BM_DetourRaycast(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            const Vector3f end = Towards(w.from[i], w.to[i]);
            float t = 0, normal[3];
            dtPolyRef visited[32];
            int n = 0;
            w.dquery->raycast(w.dstarts[i], &w.from[i].x, &end.x, &w.dfilter, &t, normal, visited, &n, 32);
            benchmark::DoNotOptimize(t);
        }
}
BENCHMARK(BM_DetourRaycast)->Unit(benchmark::kMillisecond);

void BM_ConstrainedMove(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            Vector3f result;
            PolygonRef visited[16];
            int n = 0;
            w.query->ConstrainedMove(w.starts[i], w.from[i], Towards(w.from[i], w.to[i]), w.filter, result, visited, &n, 16);
            benchmark::DoNotOptimize(result);
        }
}
BENCHMARK(BM_ConstrainedMove)->Unit(benchmark::kMillisecond);

void BM_DetourMoveAlongSurface(benchmark::State& state)
{
    World& w = GetWorld();
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            const Vector3f end = Towards(w.from[i], w.to[i]);
            float result[3];
            dtPolyRef visited[16];
            int n = 0;
            w.dquery->moveAlongSurface(w.dstarts[i], &w.from[i].x, &end.x, &w.dfilter, result, visited, &n, 16);
            benchmark::DoNotOptimize(result[0]);
        }
}
BENCHMARK(BM_DetourMoveAlongSurface)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
