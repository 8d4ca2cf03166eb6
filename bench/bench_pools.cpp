// The framework's asset cache against the plain map it wraps: AssetCache.Load of ids already
// loaded (a counted reference and a request object per call) against
// std::unordered_map<AssetID, Entry*>::find on the same ids.
#include "bench/BenchPrograms.h"
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/ScriptableObject.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/pools/AssetCache.h"
#include "platform/managed/Runtime.h"

namespace benchpools_detail
{
const int kIds = 64;
char g_Native[64];

class DoneRequest : public VelmoraRuntime::LoadObjectRequest
{
public:
    managed::Ref<QuarnEngine::Object> asset;
    bool KeepWaiting() override { return false; }
    managed::Ref<QuarnEngine::Object> GetAsset() override { return asset; }
};
managed::Ref<VelmoraRuntime::LoadObjectRequest> Load(const VelmoraRuntime::AssetID&, managed::TypeObject*, bool)
{
    managed::Ref<DoneRequest> r = managed::New<DoneRequest>();
    r->asset = managed::New<QuarnEngine::ScriptableObject>();
    r->asset->m_CachedPtr = g_Native;
    return managed::Ref<VelmoraRuntime::LoadObjectRequest>(r.Get());
}
managed::Ref<managed::Object> Run(managed::IEnumerator* routine)
{
    while (routine->MoveNext())
    {
    }
    return nullptr;
}
bool Unload(const std::string&) { return true; }
bool Local(const std::string&) { return true; }
const VelmoraRuntime::CacheSupport::Calls kCalls = {&Load, &Run, &Unload, &Local};

std::vector<VelmoraRuntime::AssetID>& Ids()
{
    static std::vector<VelmoraRuntime::AssetID> ids = [] {
        managed::Initialize("Bench Domain");
        QuarnEngine::RegisterScriptableObjectClass();
        VelmoraRuntime::CacheSupport::SetCalls(&kCalls);
        std::vector<VelmoraRuntime::AssetID> made;
        for (int i = 0; i < kIds; ++i)
        {
            std::string bundle = "items_" + std::to_string(i % 8), asset = "item_" + std::to_string(i);
            made.emplace_back(managed::String::NewUTF8(bundle.c_str()).Get(), managed::String::NewUTF8(asset.c_str()).Get());
        }
        return made;
    }();
    return ids;
}
} // namespace benchpools_detail

static void BM_AssetCacheLoadLoaded(benchmark::State& state)
{
    const auto& ids = benchpools_detail::Ids();
    // A cache of its own (no scheduler listener needed: the sweep is not measured).
    VelmoraRuntime::RefCountedCache<VelmoraRuntime::AssetCachePolicy> cache;
    for (const auto& id : ids)
        cache.Load(id, false);
    for (auto _ : state)
        for (const auto& id : ids)
        {
            managed::Ref<VelmoraRuntime::WaitForRequest> request = cache.Load(id, false);
            benchmark::DoNotOptimize(request.Get());
        }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(BM_AssetCacheLoadLoaded);

static void BM_UnorderedMapFind(benchmark::State& state)
{
    const auto& ids = benchpools_detail::Ids();
    struct Entry
    {
        int32_t refCount = 0;
    };
    std::vector<Entry> entries(ids.size());
    std::unordered_map<VelmoraRuntime::AssetID, Entry*, VelmoraRuntime::AssetIDComparer, VelmoraRuntime::AssetIDComparer> map;
    for (size_t i = 0; i < ids.size(); ++i)
        map.emplace(ids[i], &entries[i]);
    for (auto _ : state)
        for (const auto& id : ids)
        {
            auto it = map.find(id);
            benchmark::DoNotOptimize(it->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(BM_UnorderedMapFind);

BENCHMARK_MAIN();
