// PoolManager.Spawn plus Release of a reused 20-object prefab against Object.Instantiate plus
// the destruction of the copy (run within the loop) of the same prefab, on the real object
// model with the core bindings.
#include <benchmark/benchmark.h>
#include <chrono>
#include "BenchPair.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.cpp"
#include "tests/engine/scripting/bindings/BindingsTestSupport.cpp"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"

namespace benchpoolspawn_detail
{
struct Setup
{
    behaviourtest::World* world = nullptr;
    QuarnEngine::Object* prefab = nullptr;
};
Setup& Get()
{
    static Setup setup = [] {
        Setup s;
        bindingstest::EnsureBindings();
        VelmoraRuntime::RegisterSchedulerClass();
        VelmoraRuntime::RegisterInstanceHandleClass();
        VelmoraRuntime::RegisterPrefabInstanceHolderClass();
        ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
        s.world = new behaviourtest::World();
        // A root with 19 descendants: four branches of four, plus three under the first leaf.
        GameObject* root = s.world->MakeGameObject("prefab", true);
        int made = 1;
        GameObject* firstLeaf = nullptr;
        for (int b = 0; b < 4; ++b)
        {
            GameObject* branch = s.world->MakeGameObject("branch", true);
            branch->GetTransform().SetParent(&root->GetTransform());
            ++made;
            for (int l = 0; l < 3; ++l)
            {
                GameObject* leaf = s.world->MakeGameObject("leaf", true);
                leaf->GetTransform().SetParent(&branch->GetTransform());
                ++made;
                if (firstLeaf == nullptr)
                    firstLeaf = leaf;
            }
        }
        while (made < 20)
        {
            GameObject* extra = s.world->MakeGameObject("extra", true);
            extra->GetTransform().SetParent(&firstLeaf->GetTransform());
            ++made;
        }
        s.prefab = static_cast<QuarnEngine::Object*>(bindingstest::WrapperOf(root));
        s.world->Frame();
        return s;
    }();
    return setup;
}
} // namespace benchpoolspawn_detail

static void BM_PoolSpawnRelease(benchmark::State& state)
{
    benchpoolspawn_detail::Setup& s = benchpoolspawn_detail::Get();
    VelmoraRuntime::PoolManager* pools = VelmoraRuntime::PoolManager::Instance();
    // The first spawn makes the copy; every measured spawn reuses it.
    managed::Ref<QuarnEngine::Object> first = pools->Spawn(s.prefab, nullptr);
    pools->Release(first.Get(), false);
    managed::Ref<QuarnEngine::Object> check = pools->Spawn(s.prefab, nullptr);
    pools->Release(check.Get(), false);
    if (check.Get() != first.Get() || pools->FindPool(s.prefab)->FreeCount() != 1)
        state.SkipWithError("the pool did not reuse its instance");
    first = check = nullptr;
    for (auto _ : state)
    {
        managed::Ref<QuarnEngine::Object> instance = pools->Spawn(s.prefab, nullptr);
        pools->Release(instance.Get(), false);
    }
    pools->Clear();
    s.world->Frame();
}
BENCHMARK(BM_PoolSpawnRelease);

static void BM_InstantiateDestroy(benchmark::State& state)
{
    benchpoolspawn_detail::Setup& s = benchpoolspawn_detail::Get();
    static managed::InternalCall<void (*)(managed::Object*, bool)> destroyNow("QuarnEngine.Object::DestroyImmediate");
    for (auto _ : state)
    {
        managed::Ref<QuarnEngine::Object> instance = QuarnEngine::ObjectIdentity::Instantiate(s.prefab);
        destroyNow(instance.Get(), false);
    }
}
BENCHMARK(BM_InstantiateDestroy);

// Both loops interleaved in batches, so a change of machine load during the run weighs on both
// sides alike: the counters give the mean time of each cycle and their ratio.
static void BM_PoolVersusInstantiate(benchmark::State& state)
{
    benchpoolspawn_detail::Setup& s = benchpoolspawn_detail::Get();
    VelmoraRuntime::PoolManager* pools = VelmoraRuntime::PoolManager::Instance();
    static managed::InternalCall<void (*)(managed::Object*, bool)> destroyNow("QuarnEngine.Object::DestroyImmediate");
    managed::Ref<QuarnEngine::Object> first = pools->Spawn(s.prefab, nullptr);
    pools->Release(first.Get(), false);
    first = nullptr;
    const int kBatch = 16;
    double poolSeconds = 0, instantiateSeconds = 0;
    int64_t cycles = 0;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state)
    {
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            managed::Ref<QuarnEngine::Object> instance = pools->Spawn(s.prefab, nullptr);
            pools->Release(instance.Get(), false);
        }
        Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            managed::Ref<QuarnEngine::Object> instance = QuarnEngine::ObjectIdentity::Instantiate(s.prefab);
            destroyNow(instance.Get(), false);
        }
        Clock::time_point t2 = Clock::now();
        poolSeconds += std::chrono::duration<double>(t1 - t0).count();
        instantiateSeconds += std::chrono::duration<double>(t2 - t1).count();
        cycles += kBatch;
    }
    if (cycles > 0 && poolSeconds > 0)
    {
        state.counters["pool_ns"] = poolSeconds * 1e9 / double(cycles);
        state.counters["instantiate_ns"] = instantiateSeconds * 1e9 / double(cycles);
        BenchRatioAtLeast(state, "ratio", instantiateSeconds / poolSeconds, 5.0);
    }
    pools->Clear();
    s.world->Frame();
}
BENCHMARK(BM_PoolVersusInstantiate);

BENCHMARK_MAIN();
