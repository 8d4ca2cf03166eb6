// Engine containers against their standard-library counterparts, in the same run.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

namespace
{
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
BENCHMARK(BM_DynamicArrayPushBack);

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
BENCHMARK(BM_StdVectorPushBack);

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
BENCHMARK(BM_CoreStringShortConstruct);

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
BENCHMARK(BM_StdStringShortConstruct);
} // namespace

BENCHMARK_MAIN();
