// GridPathFinder::FindPath corner to corner on a 512 x 512 map with scattered walls, against a
// minimal breadth-first flood over the same grid in the same run (a std::vector<int> queue and a
// visited byte per cell, the same eight neighbours and passability). The target is at most 2x.
// The pair also runs on maps of 256 x 256 and 128 x 128 (the same walls' density, their own seed
// order), its size the cells.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "game/GridPathFinder.h"
#include "platform/managed/Runtime.h"
#include "tests/game/GridMapTestSupport.h"

namespace benchgridpath
{
const int32_t kSize = 512;

// About 20% walls (kind 0; the rest kind 1), the two corners and their neighbours free; a seed whose corners connect.
const gridmap_test::Map& TheMap(int32_t side = kSize)
{
    static std::map<int32_t, gridmap_test::Map> maps;
    auto found = maps.find(side);
    if (found != maps.end())
        return found->second;
    gridmap_test::Map& map = maps.emplace(side, gridmap_test::Map(side, side, 1)).first->second;
    std::mt19937 rng(2024);
    for (uint8_t& c : map.cells)
        c = rng() % 5 == 0 ? 0 : 1;
    for (int d = 0; d < 2; ++d)
        for (int e = 0; e < 2; ++e)
        {
            map.Set(d, e, 1);
            map.Set(side - 1 - d, side - 1 - e, 1);
        }
    return map;
}

managed::Ref<VelmoraGame::GridPathFinder> MakeFinder(int32_t side = kSize)
{
    managed::Initialize("BenchDomain");
    const gridmap_test::Map& map = TheMap(side);
    managed::Ref<VelmoraGame::GridPathFinder> f = managed::New<VelmoraGame::GridPathFinder>(side, side);
    const std::string text = map.Text();
    f->Load(side, side, text.data(), text.size());
    return f;
}

// The reference: flood until the target is dequeued's neighbour, as the path finder stops.
bool Flood(const std::vector<uint8_t>& cells, std::vector<int>& queue, std::vector<uint8_t>& visited, int start,
           int target, int side = kSize)
{
    static const int kDx[8] = {1, 0, -1, 0, -1, 1, 1, -1};
    static const int kDy[8] = {0, 1, 0, -1, 1, 1, -1, -1};
    std::fill(visited.begin(), visited.end(), 0);
    queue.clear();
    queue.push_back(start);
    visited[size_t(start)] = 1;
    for (size_t head = 0; head < queue.size(); ++head)
    {
        const int current = queue[head];
        const int cx = current % side, cy = current / side;
        for (int d = 0; d < 8; ++d)
        {
            const int nx = cx + kDx[d], ny = cy + kDy[d];
            if (nx < 0 || ny < 0 || nx >= side || ny >= side)
                continue;
            const int n = nx + ny * side;
            if (visited[size_t(n)] || cells[size_t(n)] == 0)
                continue;
            if (n == target)
                return true;
            visited[size_t(n)] = 1;
            queue.push_back(n);
        }
    }
    return false;
}
} // namespace benchgridpath

static void BM_GridPathFindPath(benchmark::State& state)
{
    managed::Ref<VelmoraGame::GridPathFinder> f = benchgridpath::MakeFinder();
    const int32_t last = benchgridpath::kSize - 1;
    if (!f->FindPath(0, 0, last, last))
    {
        state.SkipWithError("the corners do not connect");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f->FindPath(0, 0, last, last));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GridPathFindPath)->Unit(benchmark::kMicrosecond);

static void BM_GridPathFindAndBuildPath(benchmark::State& state)
{
    managed::Ref<VelmoraGame::GridPathFinder> f = benchgridpath::MakeFinder();
    const int32_t last = benchgridpath::kSize - 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(f->FindPath(0, 0, last, last));
        f->BuildPath(0);
        benchmark::DoNotOptimize(f->PathCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GridPathFindAndBuildPath)->Unit(benchmark::kMicrosecond);

static void BM_ReferenceBreadthFirstFlood(benchmark::State& state)
{
    const std::vector<uint8_t>& cells = benchgridpath::TheMap().cells;
    std::vector<int> queue;
    queue.reserve(cells.size());
    std::vector<uint8_t> visited(cells.size());
    const int target = int(cells.size()) - 1;
    if (!benchgridpath::Flood(cells, queue, visited, 0, target))
    {
        state.SkipWithError("the corners do not connect");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(benchgridpath::Flood(cells, queue, visited, 0, target));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReferenceBreadthFirstFlood)->Unit(benchmark::kMicrosecond);

// The finder and the flood alternating in one run (both reach the far corner): "ratio" is the
// finder's time over the flood's. The argument is the map's cells (a square).
static void BM_FindPathOverFlood(benchmark::State& state)
{
    const int32_t side = int32_t(std::lround(std::sqrt(double(state.range(0)))));
    managed::Ref<VelmoraGame::GridPathFinder> f = benchgridpath::MakeFinder(side);
    const int32_t last = side - 1;
    const std::vector<uint8_t>& cells = benchgridpath::TheMap(side).cells;
    std::vector<int> queue;
    queue.reserve(cells.size());
    std::vector<uint8_t> visited(cells.size());
    const int target = int(cells.size()) - 1;
    if (!f->FindPath(0, 0, last, last) || !benchgridpath::Flood(cells, queue, visited, 0, target, side))
    {
        state.SkipWithError("the corners do not connect");
        return;
    }
    BenchPair(
        state, 2.0, [] {}, [&] { benchmark::DoNotOptimize(f->FindPath(0, 0, last, last)); },
        [&] { benchmark::DoNotOptimize(benchgridpath::Flood(cells, queue, visited, 0, target, side)); });
    BenchWorkSize(state, double(cells.size()));
}
BENCHMARK(BM_FindPathOverFlood)
    ->Arg(benchgridpath::kSize * benchgridpath::kSize)
    ->Arg(benchgridpath::kSize * benchgridpath::kSize / 16)
    ->Arg(benchgridpath::kSize * benchgridpath::kSize / 4)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

BENCHMARK_MAIN();
