// Engine containers against their standard-library counterparts, in the same run.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/SortedBlockMap.h"
#include "engine/core/containers/String.h"

namespace
{
// The fastest repetition: the least disturbed by other work on a shared machine.
double Fastest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

const int kPushCount = 1000000;

void BM_DynamicArrayPushBack(benchmark::State& state)
{
    for (auto _ : state)
    {
        dynamic_array<int> a;
        for (int i = 0; i < kPushCount; ++i)
            a.push_back(i);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * kPushCount);
}
BENCHMARK(BM_DynamicArrayPushBack)->ComputeStatistics("min", Fastest);

void BM_StdVectorPushBack(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int> a;
        for (int i = 0; i < kPushCount; ++i)
            a.push_back(i);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * kPushCount);
}
BENCHMARK(BM_StdVectorPushBack)->ComputeStatistics("min", Fastest);

const char* const kShortTexts[] = {"m_Name", "Transform", "GameObject", "m_LocalPosition", "a", "PPtr<Object>"};

void BM_CoreStringShortConstruct(benchmark::State& state)
{
    size_t total = 0;
    for (auto _ : state)
    {
        for (const char* t : kShortTexts)
        {
            core::string s(t);
            benchmark::DoNotOptimize(s.c_str());
            total += s.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_CoreStringShortConstruct)->ComputeStatistics("min", Fastest);

void BM_StdStringShortConstruct(benchmark::State& state)
{
    size_t total = 0;
    for (auto _ : state)
    {
        for (const char* t : kShortTexts)
        {
            std::string s(t);
            benchmark::DoNotOptimize(s.c_str());
            total += s.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_StdStringShortConstruct)->ComputeStatistics("min", Fastest);

// The remapper's shape: instance id -> (stream, local identifier), 100k entries.
struct LocalIdentifier
{
    int32_t stream;
    int64_t local;
};
using BlockMap = SortedBlockMap<int32_t, LocalIdentifier>;
using StdMap = std::map<int32_t, LocalIdentifier>;
const int kMapCount = 100000;

// The heap allocator gives a pool back to the system when its last block is freed, so a map
// built and dropped in every iteration would mostly measure first-touch page faults (about 600
// per 100k entries). A long-running process has a warm heap: keep every pool the maps use alive
// with one small block, and let the maps reuse the freed, already touched space.
void WarmHeap()
{
    static bool warmed = false;
    if (warmed)
        return;
    warmed = true;
    const size_t kBytes = BlockMap::GetBlockBytes();
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(QUARN_MALLOC(kMemDefault, kBytes));
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i % 16 != 0)
            QUARN_FREE(kMemDefault, blocks[i]);
    }
}

std::unique_ptr<BlockMap> NewMap(BlockMap*)
{
    WarmHeap();
    return std::make_unique<BlockMap>(kMemDefault);
}
std::unique_ptr<StdMap> NewMap(StdMap*)
{
    return std::make_unique<StdMap>();
}
void Insert(BlockMap& m, int32_t k)
{
    m.insert(k, LocalIdentifier{k & 7, k});
}
void Insert(StdMap& m, int32_t k)
{
    m.insert({k, LocalIdentifier{k & 7, k}});
}
size_t MemoryBytes(const BlockMap& m)
{
    return m.GetMemoryUsage();
}
size_t MemoryBytes(const StdMap& m)
{
    // libstdc++'s node: three pointers and the colour before the pair, rounded by malloc.
    return m.size() * ((32 + sizeof(StdMap::value_type) + 8 + 15) / 16 * 16);
}

// Builds a map from `keys` in their order, once per iteration; reports the map's memory.
template <typename Map>
void InsertAll(benchmark::State& state, const std::vector<int32_t>& keys)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto m = NewMap(static_cast<Map*>(nullptr));
        for (int32_t k : keys)
            Insert(*m, k);
        benchmark::DoNotOptimize(m->size());
        bytes = MemoryBytes(*m);
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

template <typename Map>
void BM_MapAscendingAppend(benchmark::State& state)
{
    std::vector<int32_t> keys(kMapCount);
    for (int32_t k = 0; k < kMapCount; ++k)
        keys[k] = k;
    InsertAll<Map>(state, keys);
}
BENCHMARK_TEMPLATE(BM_MapAscendingAppend, BlockMap)->ComputeStatistics("min", Fastest);
BENCHMARK_TEMPLATE(BM_MapAscendingAppend, StdMap)->ComputeStatistics("min", Fastest);

// A rising run inserted between 1000 smaller keys and 100k larger ones, each insert hinted
// with the successor of the previous one.
template <typename Map>
void BM_MapAscendingHintedRun(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto m = NewMap(static_cast<Map*>(nullptr));
        for (int32_t k = 0; k < 1000; ++k)
            Insert(*m, k);
        for (int32_t k = 0; k < kMapCount; ++k)
            Insert(*m, 1000000 + k);
        state.ResumeTiming();
        auto hint = m->lower_bound(500000);
        for (int32_t k = 500000; k < 500000 + kMapCount; ++k)
        {
            auto it = [&] {
                if constexpr (std::is_same_v<Map, BlockMap>)
                    return m->insert(hint, k, LocalIdentifier{k & 7, k}).first;
                else
                    return m->emplace_hint(hint, k, LocalIdentifier{k & 7, k});
            }();
            hint = ++it;
        }
        benchmark::DoNotOptimize(m->size());
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMapCount);
}
BENCHMARK_TEMPLATE(BM_MapAscendingHintedRun, BlockMap)->ComputeStatistics("min", Fastest);
BENCHMARK_TEMPLATE(BM_MapAscendingHintedRun, StdMap)->ComputeStatistics("min", Fastest);

template <typename Map>
void BM_MapRandomInsert(benchmark::State& state)
{
    std::vector<int32_t> keys(kMapCount);
    for (int32_t k = 0; k < kMapCount; ++k)
        keys[k] = k * 3;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    InsertAll<Map>(state, keys);
}
BENCHMARK_TEMPLATE(BM_MapRandomInsert, BlockMap)->ComputeStatistics("min", Fastest);
BENCHMARK_TEMPLATE(BM_MapRandomInsert, StdMap)->ComputeStatistics("min", Fastest);
} // namespace

BENCHMARK_MAIN();
