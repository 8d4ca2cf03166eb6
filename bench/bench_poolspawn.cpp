// PoolManager.Spawn plus Release of a reused 20-object prefab against Object.Instantiate plus
// the destruction of the copy (run within the loop) of the same prefab, on the real object
// model with the core bindings; the interleaved pair also with prefabs of 80 and 320 objects.
#include "bench/BenchPrograms.h"
#include <chrono>
#include <map>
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

behaviourtest::World& TheWorld()
{
    static behaviourtest::World* world = [] {
        bindingstest::EnsureBindings();
        VelmoraRuntime::RegisterSchedulerClass();
        VelmoraRuntime::RegisterInstanceHandleClass();
        VelmoraRuntime::RegisterPrefabInstanceHolderClass();
        ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
        return new behaviourtest::World();
    }();
    return *world;
}

int ObjectsUnder(const Transform& t)
{
    int n = 1;
    for (const Transform* child : t.GetChildren())
        n += ObjectsUnder(*child);
    return n;
}

// The objects of a copy (a managed game object): its own and every descendant.
int ObjectsUnder(QuarnEngine::Object* copy)
{
    auto* go = static_cast<GameObject*>(static_cast<::Object*>(ScriptingObjectGetCachedPtr(copy)));
    return go != nullptr ? ObjectsUnder(go->GetTransform()) : 0;
}

// A prefab of `objects` objects: a root with four branches of three leaves (the 20-object prefab
// adds three under the first leaf); a larger one repeats the root's branches until it has its
// count, the rest under the last leaf made.
Setup& Get(int objects = 20)
{
    static std::map<int, Setup> setups;
    Setup& s = setups[objects];
    if (s.prefab != nullptr)
        return s;
    s.world = &TheWorld();
    GameObject* root = s.world->MakeGameObject("prefab", true);
    int made = 1;
    GameObject* firstLeaf = nullptr;
    GameObject* lastLeaf = nullptr;
    for (int b = 0; b < 4 || made + 4 <= objects - 3; ++b)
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
            lastLeaf = leaf;
        }
    }
    GameObject* under = objects == 20 ? firstLeaf : lastLeaf;
    while (made < objects)
    {
        GameObject* extra = s.world->MakeGameObject("extra", true);
        extra->GetTransform().SetParent(&under->GetTransform());
        ++made;
    }
    s.prefab = static_cast<QuarnEngine::Object*>(bindingstest::WrapperOf(root));
    s.world->Frame();
    return s;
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
// sides alike: the counters give the mean time of each cycle and their ratio. The argument is
// the prefab's objects (20, 80, 320); both sides are checked first to give a copy of them all.
static void BM_PoolVersusInstantiate(benchmark::State& state)
{
    const int objects = int(state.range(0));
    benchpoolspawn_detail::Setup& s = benchpoolspawn_detail::Get(objects);
    VelmoraRuntime::PoolManager* pools = VelmoraRuntime::PoolManager::Instance();
    static managed::InternalCall<void (*)(managed::Object*, bool)> destroyNow("QuarnEngine.Object::DestroyImmediate");
    managed::Ref<QuarnEngine::Object> first = pools->Spawn(s.prefab, nullptr);
    {
        managed::Ref<QuarnEngine::Object> copy = QuarnEngine::ObjectIdentity::Instantiate(s.prefab);
        const int pooled = benchpoolspawn_detail::ObjectsUnder(first.Get());
        const int instantiated = benchpoolspawn_detail::ObjectsUnder(copy.Get());
        destroyNow(copy.Get(), false);
        if (pooled != objects || instantiated != objects)
        {
            state.SkipWithError("a side's copy does not hold the prefab's objects");
            pools->Release(first.Get(), false);
            pools->Clear();
            return;
        }
    }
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
    BenchWorkSize(state, double(objects));
    pools->Clear();
    s.world->Frame();
}
BENCHMARK(BM_PoolVersusInstantiate)->Arg(20)->Arg(80)->Arg(320);

BENCHMARK_MAIN();
