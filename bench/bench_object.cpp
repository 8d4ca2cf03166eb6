// Instance-id lookup against std::unordered_map, and the class test.
// Note: libstdc++ hashes an int to itself, so a run of even ids spreads over a prime bucket
// count without a single collision; the independent-lookup pair therefore measures memory
// parallelism more than hashing. The dependent pair measures the latency of one lookup.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"

namespace
{
const int kObjects = 1 << 20;

Object* FakeObject(int i)
{
    return reinterpret_cast<Object*>(uintptr_t(i + 1) * 64);
}

// Runtime-style ids of live objects, and a random order to look them up in.
struct Workload
{
    std::vector<int32_t> ids;
    std::vector<int32_t> lookups;
    Workload()
    {
        for (int i = 0; i < kObjects; ++i)
            ids.push_back(-12 - 2 * i);
        lookups = ids;
        std::mt19937 rng(1234);
        std::shuffle(lookups.begin(), lookups.end(), rng);
    }
};
// The object model, started once by the first benchmark run (not at the program's start: the
// program holds other sources' benchmarks, which start it their own way).
void SetUpObjectModel()
{
    static const bool started = [] {
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        return true;
    }();
    (void)started;
}

const Workload& GetWorkload()
{
    static Workload w;
    return w;
}

void BM_InstanceIDMapFind(benchmark::State& state)
{
    SetUpObjectModel();
    const Workload& w = GetWorkload();
    InstanceIDToObjectMap map(kInstanceIDMapInitialElements);
    for (int i = 0; i < kObjects; ++i)
        map.Insert(w.ids[size_t(i)], FakeObject(i));
    size_t k = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.Find(w.lookups[k]));
        if (++k == w.lookups.size())
            k = 0;
    }
}
BENCHMARK(BM_InstanceIDMapFind);

void BM_UnorderedMapFind(benchmark::State& state)
{
    SetUpObjectModel();
    const Workload& w = GetWorkload();
    std::unordered_map<int, Object*> map;
    for (int i = 0; i < kObjects; ++i)
        map.emplace(w.ids[size_t(i)], FakeObject(i));
    size_t k = 0;
    for (auto _ : state)
    {
        auto it = map.find(w.lookups[k]);
        benchmark::DoNotOptimize(it != map.end() ? it->second : nullptr);
        if (++k == w.lookups.size())
            k = 0;
    }
}
BENCHMARK(BM_UnorderedMapFind);

// Dependent lookups: each id is chosen from the previous result, so the time is the
// latency of one lookup (as when a dereference is followed by use of the object).
void BM_InstanceIDMapFindDependent(benchmark::State& state)
{
    SetUpObjectModel();
    const Workload& w = GetWorkload();
    InstanceIDToObjectMap map(kInstanceIDMapInitialElements);
    for (int i = 0; i < kObjects; ++i)
        map.Insert(w.ids[size_t(i)], FakeObject(i));
    size_t k = 0;
    for (auto _ : state)
    {
        Object* o = map.Find(w.lookups[k]);
        k = (k + 1 + (reinterpret_cast<uintptr_t>(o) & 1)) & (w.lookups.size() - 1);
    }
    benchmark::DoNotOptimize(k);
}
BENCHMARK(BM_InstanceIDMapFindDependent);

void BM_UnorderedMapFindDependent(benchmark::State& state)
{
    SetUpObjectModel();
    const Workload& w = GetWorkload();
    std::unordered_map<int, Object*> map;
    for (int i = 0; i < kObjects; ++i)
        map.emplace(w.ids[size_t(i)], FakeObject(i));
    size_t k = 0;
    for (auto _ : state)
    {
        auto it = map.find(w.lookups[k]);
        Object* o = it != map.end() ? it->second : nullptr;
        k = (k + 1 + (reinterpret_cast<uintptr_t>(o) & 1)) & (w.lookups.size() - 1);
    }
    benchmark::DoNotOptimize(k);
}
BENCHMARK(BM_UnorderedMapFindDependent);

// The engine's dereference: the map lookup under the object lock.
void BM_PPtrDereferenceLocked(benchmark::State& state)
{
    SetUpObjectModel();
    const Workload& w = GetWorkload();
    InstanceIDToObjectMap* map = GetInstanceIDToObjectMap();
    for (int i = 0; i < kObjects; ++i)
        map->Insert(w.ids[size_t(i)], FakeObject(i));
    size_t k = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(PPtrDereference(w.lookups[k]));
        if (++k == w.lookups.size())
            k = 0;
    }
    map->clear();
}
BENCHMARK(BM_PPtrDereferenceLocked);

void BM_IsDerivedFrom(benchmark::State& state)
{
    SetUpObjectModel();
    const RuntimeTypeArray& table = GetTypeRegistry()->GetRuntimeTypeArray();
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < 256; ++i)
        indexes.push_back(i % table.count);
    std::mt19937 rng(99);
    std::shuffle(indexes.begin(), indexes.end(), rng);
    const Type* bases[] = {&TypeStorage::Component, &TypeStorage::Renderer, &TypeStorage::Texture,
                           &TypeStorage::Behaviour};
    size_t k = 0;
    for (auto _ : state)
    {
        bool r = IsDerivedFrom(indexes[k & 255], bases[k & 3]);
        benchmark::DoNotOptimize(r);
        ++k;
    }
}
BENCHMARK(BM_IsDerivedFrom);

} // namespace

BENCHMARK_MAIN();
