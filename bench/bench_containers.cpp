// Engine containers against their standard-library counterparts, in the same run.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <string>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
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
} // namespace

BENCHMARK_MAIN();
