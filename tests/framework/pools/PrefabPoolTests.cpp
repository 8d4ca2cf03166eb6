#include <gtest/gtest.h>
#include <limits>
#include <map>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace prefabpooltests
{
using poolstest::Id;
using poolstest::Loads;
using VelmoraRuntime::PrefabPool;

// Components per game object, made by class.
struct FakeScene
{
    std::map<std::pair<const void*, managed::Class*>, managed::Ref<QuarnEngine::Object>> components;
    int32_t nextId = 1000;
    std::vector<managed::Ref<QuarnEngine::Object>> instances;
};
FakeScene& Scene()
{
    static FakeScene scene;
    return scene;
}
managed::Ref<QuarnEngine::Object> FakeInstantiate(QuarnEngine::Object*)
{
    managed::Ref<QuarnEngine::GameObject> go = poolstest::MakeObject<QuarnEngine::GameObject>(Scene().nextId++);
    Scene().instances.push_back(go);
    return go;
}
managed::Ref<QuarnEngine::Object> FakeGetComponent(QuarnEngine::Object* go, managed::TypeObject* type)
{
    auto it = Scene().components.find({go, type->GetTypeClass()});
    return it != Scene().components.end() ? it->second : nullptr;
}
managed::Ref<QuarnEngine::Object> FakeAddComponent(QuarnEngine::Object* go, managed::TypeObject* type)
{
    managed::Ref<QuarnEngine::Object> component;
    if (type->GetTypeClass() == VelmoraRuntime::RegisterInstanceHandleClass())
        component = managed::New<VelmoraRuntime::InstanceHandle>();
    else
        component = managed::New<VelmoraRuntime::PoolStrategy>();
    Scene().components[{go, type->GetTypeClass()}] = component;
    return component;
}
const VelmoraRuntime::PrefabPoolCalls kSceneCalls = {&FakeInstantiate, &FakeGetComponent, &FakeAddComponent};

class PrefabPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        Scene() = FakeScene();
        PrefabPool::SetCalls(&kSceneCalls);
        pool = managed::New<PrefabPool>();
    }
    void TearDown() override
    {
        pool = nullptr;
        PrefabPool::Instance()->Clear();
        Scene() = FakeScene();
        PrefabPool::SetCalls(nullptr);
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::Scheduler::SetReleaseTick(nullptr);
    }
    managed::Ref<QuarnEngine::Object> Prefab(const std::string& key, int32_t id)
    {
        managed::Ref<QuarnEngine::GameObject> go = poolstest::MakeObject<QuarnEngine::GameObject>(id);
        Loads().assets[key] = go;
        return go;
    }
    VelmoraRuntime::PoolStrategy* Strategy(QuarnEngine::Object* prefab, float prefabTime, float instanceTime)
    {
        managed::TypeObject* type = managed::TypeObject::Of(VelmoraRuntime::RegisterPoolStrategyClass()).Get();
        auto* s = static_cast<VelmoraRuntime::PoolStrategy*>(FakeAddComponent(prefab, type).Get());
        s->PrefabReleaseTime = prefabTime;
        s->InstanceReleaseTime = instanceTime;
        return s;
    }
    void LoadAll(PrefabPool* p, std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            p->Load(Id("b", name), false);
        poolstest::FinishLoads();
        poolstest::Pump();
    }
    managed::Ref<PrefabPool> pool;
};

TEST_F(PrefabPoolTest, NamesAreSuffixedAndLoweredAndConcurrentLoadsShareTheEntry)
{
    Loads().local = false;
    managed::Ref<QuarnEngine::Object> button = Prefab("ui:button.template", 1);
    std::vector<QuarnEngine::Object*> got;
    pool->LoadAsync(Id("ui", "Button"), [&](QuarnEngine::Object* o) { got.push_back(o); });
    pool->LoadAsync(Id("ui", "BUTTON.Template"), [&](QuarnEngine::Object* o) { got.push_back(o); });
    ASSERT_EQ(1u, Loads().loads.size());
    EXPECT_EQ("ui:button.template:0", Loads().loads[0]);
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{button.Get(), button.Get()}), got);
    EXPECT_EQ(2, pool->FindEntry(Id("ui", "button.template"))->RefCount);
    // The immediate kind loads now.
    Prefab("ui:icon.template", 2);
    pool->LoadAsync(Id("ui", "Icon"), [](QuarnEngine::Object*) {}, true);
    EXPECT_EQ("ui:icon.template:1", Loads().loads.back());
}

TEST_F(PrefabPoolTest, LocalLoadsAreThrottledByTheBacklog)
{
    for (int i = 0; i < 12; ++i)
        pool->LoadAsync(Id("b", ("p" + std::to_string(i)).c_str()), [](QuarnEngine::Object*) {});
    EXPECT_TRUE(Loads().loads.empty());
    pool->Update();
    EXPECT_EQ(3u, Loads().loads.size()) << "1 + 12 / 5";
    pool->Update();
    EXPECT_EQ(3u, Loads().loads.size()) << "1 + 9 / 5 = 2 < 3 in flight";
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ(0, pool->InFlight());
    // A texture rather than a prefab: the entry fails naming the id, done gets null.
    EXPECT_NE(std::string::npos, pool->FindEntry(Id("b", "p0.template"))->Error.find("b:p0.template"));
    Loads().assets["b:tex.template"] = poolstest::MakeObject(50);
    QuarnEngine::Object* result = poolstest::MakeObject(51).Get();
    pool->LoadAsync(Id("b", "tex"), [&](QuarnEngine::Object* o) { result = o; }, true);
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ(nullptr, result);
    EXPECT_NE(std::string::npos, pool->FindEntry(Id("b", "tex.template"))->Error.find("b:tex.template"));
}

TEST_F(PrefabPoolTest, StrategiesSetTheDelaysAndSweepsGiveBackFiveAtATime)
{
    managed::Ref<QuarnEngine::Object> a = Prefab("b:a", 1), plain = Prefab("b:plain", 2);
    Strategy(a.Get(), 10.0f, 60.0f);
    LoadAll(pool.Get(), {"a", "plain"});
    EXPECT_EQ(60.0f, pool->FindEntry(a.Get())->CurrentDelay);
    EXPECT_EQ(30.0f, pool->FindEntry(plain.Get())->CurrentDelay);
    pool->SetReleaseTime(20.0f);
    EXPECT_EQ(10.0f, pool->FindEntry(a.Get())->CurrentDelay);
    EXPECT_EQ(20.0f, pool->FindEntry(a.Get())->ReleaseDelay);
    EXPECT_EQ(20.0f, pool->FindEntry(plain.Get())->CurrentDelay);

    // Unload-now with a reference left keeps the entry.
    pool->Retain(plain.Get());
    pool->Release(plain.Get(), true);
    EXPECT_NE(nullptr, pool->FindEntry(plain.Get()));

    managed::Ref<PrefabPool> seven = managed::New<PrefabPool>();
    std::vector<managed::Ref<QuarnEngine::Object>> prefabs;
    for (int i = 0; i < 7; ++i)
        prefabs.push_back(Prefab("b:s" + std::to_string(i) + "", 10 + i));
    Loads().unloads.clear();
    LoadAll(seven.Get(), {"s0", "s1", "s2", "s3", "s4", "s5", "s6"});
    fwtest::Engine().time = 100.0f;
    for (auto& p : prefabs)
        seven->Release(p.Get());
    fwtest::Engine().time = 130.0f;
    seven->Update();
    EXPECT_TRUE(Loads().unloads.empty()) << "not later than LastFreeTime + 30";
    fwtest::Engine().time = 130.5f;
    seven->Update();
    EXPECT_TRUE(Loads().unloads.empty()) << "once a second";
    fwtest::Engine().time = 131.0f;
    seven->Update();
    EXPECT_EQ(5u, Loads().unloads.size());
    fwtest::Engine().time = 132.0f;
    seven->Update();
    EXPECT_EQ(7u, Loads().unloads.size());
    EXPECT_EQ(0, seven->EntryCount());
}

TEST_F(PrefabPoolTest, InstancesHoldAReferenceUntilTheirHolderDiesAndTheDrainRuns)
{
    PrefabPool* shared = PrefabPool::Instance();
    managed::Ref<QuarnEngine::Object> prefab = Prefab("b:hero.template", 1);
    shared->Load(Id("b", "hero.template"), false);
    poolstest::FinishLoads();
    poolstest::Pump();
    managed::Ref<QuarnEngine::Object> instance = shared->Instantiate(prefab.Get());
    ASSERT_TRUE(instance);
    EXPECT_EQ(2, shared->FindEntry(prefab.Get())->RefCount);
    auto* h = dynamic_cast<VelmoraRuntime::InstanceHandle*>(
        Scene().components[{instance.Get(), VelmoraRuntime::RegisterInstanceHandleClass()}].Get());
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(h->Tracker);
    EXPECT_EQ(prefab.Get(), h->Tracker->m_Asset.Get());
    EXPECT_EQ(nullptr, shared->Instantiate(nullptr).Get());

    // The instance and its handle go; the count stays until the next drain.
    fwtest::DestroyWrapper(instance.Get());
    Scene().components.clear();
    Scene().instances.clear();
    instance = nullptr;
    EXPECT_EQ(2, shared->FindEntry(prefab.Get())->RefCount);
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(1, shared->FindEntry(prefab.Get())->RefCount);
}

// A tracker whose prefab calls were reset (a restart, another cache's set-up) is connected to
// the shared pool again by its next use, so its instances are counted.
TEST_F(PrefabPoolTest, TheSharedPoolReconnectsATrackerWhoseCallsWereReset)
{
    PrefabPool* shared = PrefabPool::Instance();
    VelmoraRuntime::AssetReferenceTracker::SetPrefabCacheCalls(nullptr);
    managed::Ref<QuarnEngine::Object> prefab = Prefab("b:reset.template", 2);
    shared->Load(Id("b", "reset.template"), false);
    poolstest::FinishLoads();
    poolstest::Pump();
    managed::Ref<QuarnEngine::Object> instance = shared->Instantiate(prefab.Get());
    ASSERT_TRUE(instance);
    EXPECT_NE(nullptr, VelmoraRuntime::AssetReferenceTracker::GetPrefabCacheCalls());
    EXPECT_EQ(2, shared->FindEntry(prefab.Get())->RefCount);
    Scene().components.clear();
    Scene().instances.clear();
    shared->Clear();
}

// An engine whose GetComponent answers a strategy for any script class.
managed::Ref<QuarnEngine::Object> FirstScriptComponent(QuarnEngine::Object* go, managed::TypeObject*)
{
    auto it = Scene().components.find({go, VelmoraRuntime::RegisterPoolStrategyClass()});
    return it != Scene().components.end() ? it->second : nullptr;
}

TEST_F(PrefabPoolTest, ComponentLookupsCheckTheClassOfWhatGetComponentAnswers)
{
    managed::Ref<QuarnEngine::Object> prefab = Prefab("b:p.template", 71);
    managed::Class* handleClass = VelmoraRuntime::RegisterInstanceHandleClass();
    managed::Class* strategyClass = VelmoraRuntime::RegisterPoolStrategyClass();
    // A handle query answered with the strategy finds no handle; a strategy query finds it.
    VelmoraRuntime::PrefabPoolCalls loose = {&FakeInstantiate, &FirstScriptComponent, &FakeAddComponent};
    PrefabPool::SetCalls(&loose);
    VelmoraRuntime::PoolStrategy* strategy = Strategy(prefab.Get(), 10.0f, 20.0f);
    EXPECT_EQ(nullptr, PrefabPool::FindComponent(prefab.Get(), handleClass).Get());
    EXPECT_EQ(strategy, PrefabPool::FindComponent(prefab.Get(), strategyClass).Get());
    EXPECT_EQ(nullptr, PrefabPool::FindComponent(nullptr, handleClass).Get());
    PrefabPool::SetCalls(&kSceneCalls);
}

TEST_F(PrefabPoolTest, ScriptMembersAreRegistered)
{
    managed::Class* klass = VelmoraRuntime::RegisterPrefabPoolClass();
    for (const char* name : {"LoadAsync", "Instantiate", "Retain", "Release", "Clear", "ClearUnused", "get_ReleaseTime",
                             "set_ReleaseTime", "set_MaxLoading"})
        EXPECT_NE(nullptr, managed::FindMethod(klass, name, -1)) << name;
}
TEST_F(PrefabPoolTest, DroppedLoadsGiveTheirBundleAndReferenceBack)
{
    poolstest::ExpectDroppedLoadsGiveBack(
        *pool, [this](const char* key, int32_t id) { return Prefab(key, id); },
        [&](float s) {
        fwtest::Engine().realtime += s;
        fwtest::Engine().time += s;
        pool->Update();
    }, "late", "held");
}

// The MaxLoading a script sets on a throttled cache (the prefab pool here; the sprite and texture
// caches share the throttle) against the rule: every local load a script asked for starts within
// a bounded number of frames and calls back once, however the limit is set.
TEST_F(PrefabPoolTest, EveryThrottledLoadStartsWhateverMaxLoadingAScriptSets)
{
    const int32_t limits[] = {0, -1, -100, 1, 4, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    const int counts[] = {1, 4, 12, 50};
    int serial = 0;
    for (int32_t limit : limits)
        for (int count : counts)
        {
            SCOPED_TRACE("MaxLoading " + std::to_string(limit) + ", " + std::to_string(count) + " loads");
            managed::Ref<PrefabPool> p = managed::New<PrefabPool>();
            p->SetMaxLoading(limit);
            int called = 0;
            for (int i = 0; i < count; ++i)
            {
                const std::string name = "m" + std::to_string(serial++);
                Prefab("b:" + name + ".template", 1000 + serial);
                p->LoadAsync(Id("b", name.c_str()), [&](QuarnEngine::Object*) { ++called; });
            }
            int frames = 0;
            for (; frames < 2 * count + 4 && called < count; ++frames)
            {
                p->Update();
                poolstest::FinishLoads();
                poolstest::Pump();
            }
            EXPECT_EQ(count, called) << "after " << frames << " frames";
            EXPECT_EQ(0, p->PendingCount());
            EXPECT_EQ(0, p->InFlight());
            p->Clear();
        }
}

} // namespace prefabpooltests

