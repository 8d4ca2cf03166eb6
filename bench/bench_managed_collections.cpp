// The core library's Dictionary<int, Ref<Object>> against std::unordered_map holding the same
// references, in the same run: lookups of present and absent keys, and inserts into a fresh
// table. Target: the dictionary within 1.5x of the standard map.
#include "bench/BenchPrograms.h"
#include <unordered_map>
#include <vector>
#include "platform/managed/Dictionary.h"

namespace
{
const int kKeys = 4096;

// Keys with a stride, as instance ids tend to be, shuffled deterministically.
const std::vector<int32_t>& Keys()
{
    static std::vector<int32_t> keys = [] {
        std::vector<int32_t> k;
        uint32_t seed = 2463534242u;
        for (int i = 0; i < kKeys; ++i)
            k.push_back(i * 8 + 2);
        for (int i = kKeys - 1; i > 0; --i)
        {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            std::swap(k[size_t(i)], k[seed % uint32_t(i + 1)]);
        }
        return k;
    }();
    return keys;
}

const std::vector<managed::Ref<managed::Object>>& Values()
{
    static std::vector<managed::Ref<managed::Object>> values = [] {
        managed::Initialize("BenchDomain");
        std::vector<managed::Ref<managed::Object>> v;
        for (int i = 0; i < kKeys; ++i)
            v.push_back(managed::New<managed::Object>());
        return v;
    }();
    return values;
}

typedef std::unordered_map<int32_t, managed::Ref<managed::Object>> StdMap;

void BM_DictionaryLookup(benchmark::State& state)
{
    const auto& keys = Keys();
    const auto& values = Values();
    managed::Ref<managed::Dictionary<int32_t, managed::Ref<managed::Object>>> d =
        managed::New<managed::Dictionary<int32_t, managed::Ref<managed::Object>>>();
    for (int i = 0; i < kKeys; ++i)
        d->Add(keys[size_t(i)], values[size_t(i)]);
    size_t i = 0;
    for (auto _ : state)
    {
        // Every fourth key is absent (odd).
        int32_t key = (i & 3) == 3 ? keys[i % kKeys] + 1 : keys[i % kKeys];
        const managed::Ref<managed::Object>* found = d->Find(key);
        benchmark::DoNotOptimize(found);
        ++i;
    }
}
BENCHMARK(BM_DictionaryLookup);

void BM_StdUnorderedMapLookup(benchmark::State& state)
{
    const auto& keys = Keys();
    const auto& values = Values();
    StdMap m;
    for (int i = 0; i < kKeys; ++i)
        m.emplace(keys[size_t(i)], values[size_t(i)]);
    size_t i = 0;
    for (auto _ : state)
    {
        int32_t key = (i & 3) == 3 ? keys[i % kKeys] + 1 : keys[i % kKeys];
        auto it = m.find(key);
        const managed::Ref<managed::Object>* found = it == m.end() ? nullptr : &it->second;
        benchmark::DoNotOptimize(found);
        ++i;
    }
}
BENCHMARK(BM_StdUnorderedMapLookup);

// TryGetValue copies the reference out, as managed callers see it.
void BM_DictionaryTryGetValue(benchmark::State& state)
{
    const auto& keys = Keys();
    const auto& values = Values();
    managed::Ref<managed::Dictionary<int32_t, managed::Ref<managed::Object>>> d =
        managed::New<managed::Dictionary<int32_t, managed::Ref<managed::Object>>>();
    for (int i = 0; i < kKeys; ++i)
        d->Add(keys[size_t(i)], values[size_t(i)]);
    size_t i = 0;
    managed::Ref<managed::Object> out;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(d->TryGetValue(keys[i % kKeys], out));
        ++i;
    }
}
BENCHMARK(BM_DictionaryTryGetValue);

void BM_StdUnorderedMapCopyOut(benchmark::State& state)
{
    const auto& keys = Keys();
    const auto& values = Values();
    StdMap m;
    for (int i = 0; i < kKeys; ++i)
        m.emplace(keys[size_t(i)], values[size_t(i)]);
    size_t i = 0;
    managed::Ref<managed::Object> out;
    for (auto _ : state)
    {
        auto it = m.find(keys[i % kKeys]);
        bool found = it != m.end();
        if (found)
            out = it->second;
        benchmark::DoNotOptimize(found);
        ++i;
    }
}
BENCHMARK(BM_StdUnorderedMapCopyOut);

// Fills a fresh table with kKeys entries per iteration (growth included).
void BM_DictionaryInsert(benchmark::State& state)
{
    const auto& keys = Keys();
    const auto& values = Values();
    for (auto _ : state)
    {
        managed::Ref<managed::Dictionary<int32_t, managed::Ref<managed::Object>>> d =
            managed::New<managed::Dictionary<int32_t, managed::Ref<managed::Object>>>();
        for (int i = 0; i < kKeys; ++i)
            d->Set(keys[size_t(i)], values[size_t(i)]);
        benchmark::DoNotOptimize(d->Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_DictionaryInsert);

void BM_StdUnorderedMapInsert(benchmark::State& state)
{
    const auto& keys = Keys();
    const auto& values = Values();
    for (auto _ : state)
    {
        StdMap m;
        for (int i = 0; i < kKeys; ++i)
            m[keys[size_t(i)]] = values[size_t(i)];
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_StdUnorderedMapInsert);
} // namespace

BENCHMARK_MAIN();
