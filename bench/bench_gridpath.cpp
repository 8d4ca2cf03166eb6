// GridPathFinder::FindPath corner to corner on a 512 x 512 map with scattered walls, against a
// minimal breadth-first flood over the same grid in the same run (a std::vector<int> queue and a
// visited byte per cell, the same eight neighbours and passability). The target is at most 2x.
#include <benchmark/benchmark.h>
#include "BenchPair.h"
#include <cstdint>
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
const gridmap_test::Map& TheMap()
{
    static gridmap_test::Map map(kSize, kSize, 1);
    static bool made = false;
    if (!made)
    {
        std::mt19937 rng(2024);
        for (uint8_t& c : map.cells)
            c = rng() % 5 == 0 ? 0 : 1;
        for (int d = 0; d < 2; ++d)
            for (int e = 0; e < 2; ++e)
            {
                map.Set(d, e, 1);
                map.Set(kSize - 1 - d, kSize - 1 - e, 1);
            }
        made = true;
    }
    return map;
}

managed::Ref<VelmoraGame::GridPathFinder> MakeFinder()
{
    managed::Initialize("BenchDomain");
    const gridmap_test::Map& map = TheMap();
    managed::Ref<VelmoraGame::GridPathFinder> f = managed::New<VelmoraGame::GridPathFinder>(kSize, kSize);
    const std::string text = map.Text();
    f->Load(kSize, kSize, text.data(), text.size());
    return f;
}

// The reference: flood until the target is dequeued's neighbour, as the path finder stops.
bool Flood(const std::vector<uint8_t>& cells, std::vector<int>& queue, std::vector<uint8_t>& visited, int start,
           int target)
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
        const int cx = current % kSize, cy = current / kSize;
        for (int d = 0; d < 8; ++d)
        {
            const int nx = cx + kDx[d], ny = cy + kDy[d];
            if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize)
                continue;
            const int n = nx + ny * kSize;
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
// finder's time over the flood's.
static void BM_FindPathOverFlood(benchmark::State& state)
{
    managed::Ref<VelmoraGame::GridPathFinder> f = benchgridpath::MakeFinder();
    const int32_t last = benchgridpath::kSize - 1;
    const std::vector<uint8_t>& cells = benchgridpath::TheMap().cells;
    std::vector<int> queue;
    queue.reserve(cells.size());
    std::vector<uint8_t> visited(cells.size());
    const int target = int(cells.size()) - 1;
    if (!f->FindPath(0, 0, last, last) || !benchgridpath::Flood(cells, queue, visited, 0, target))
    {
        state.SkipWithError("the corners do not connect");
        return;
    }
    BenchPair(
        state, 2.0, [] {}, [&] { benchmark::DoNotOptimize(f->FindPath(0, 0, last, last)); },
        [&] { benchmark::DoNotOptimize(benchgridpath::Flood(cells, queue, visited, 0, target)); });
}
BENCHMARK(BM_FindPathOverFlood)->Unit(benchmark::kMicrosecond)->UseManualTime();

BENCHMARK_MAIN();
