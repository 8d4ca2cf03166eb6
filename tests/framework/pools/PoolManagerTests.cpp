#include <gtest/gtest.h>
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace poolmanagertests
{
using poolstest::Id;
using poolstest::Loads;
using VelmoraRuntime::GameObjectPool;
using VelmoraRuntime::InstantiateQueue;
using VelmoraRuntime::PoolManager;

struct FakeWorld
{
    std::vector<std::string> calls;
    std::map<const void*, managed::Ref<QuarnEngine::Object>> strategies;
    std::vector<managed::Ref<QuarnEngine::Object>> made;
    int32_t nextId = 5000;
    int32_t instantiated = 0;
    // Own active flags set to false (everything else is active), and the hidden root's state.
    std::map<std::string, bool> inactive;
    bool rootActive = false;
    bool rootAtOrigin = true;
};
FakeWorld& World()
{
    static FakeWorld world;
    return world;
}
std::string Tag(QuarnEngine::Object* o)
{
    return o == nullptr ? std::string("none") : std::to_string(QuarnEngine::ObjectIdentity::GetInstanceID(o));
}
void WorldSetActive(QuarnEngine::Object* go, bool on)
{
    World().calls.push_back("active:" + Tag(go) + ":" + (on ? "1" : "0"));
    World().inactive[Tag(go)] = !on;
}
bool WorldActiveSelf(QuarnEngine::Object* go)
{
    return Tag(go) == "1" ? World().rootActive : !World().inactive[Tag(go)];
}
bool WorldAtOrigin(QuarnEngine::Object*) { return World().rootAtOrigin; }
void WorldSetParent(QuarnEngine::Object* go, QuarnEngine::Object* parent, bool stays)
{
    World().calls.push_back("parent:" + Tag(go) + ":" + Tag(parent) + ":" + (stays ? "1" : "0"));
}
void WorldCopy(QuarnEngine::Object*, QuarnEngine::Object* instance) { World().calls.push_back("copy:" + Tag(instance)); }
void WorldDestroy(QuarnEngine::Object* o)
{
    World().calls.push_back("destroy:" + Tag(o));
    fwtest::DestroyWrapper(o);
}
std::string WorldName(QuarnEngine::Object* o) { return "go" + Tag(o); }
managed::Ref<QuarnEngine::Object> WorldRoot(const char*) { return poolstest::MakeObject<QuarnEngine::GameObject>(1); }
managed::Ref<QuarnEngine::Object> WorldStrategy(QuarnEngine::Object* prefab)
{
    auto it = World().strategies.find(prefab);
    return it != World().strategies.end() ? it->second : nullptr;
}
const VelmoraRuntime::PoolEngineCalls kWorld = {&WorldSetActive, &WorldSetParent, &WorldCopy,       &WorldDestroy, &WorldName,
                                                &WorldRoot,      &WorldStrategy,  &WorldActiveSelf, &WorldAtOrigin};
// Engine calls that cannot tell the active flags or where the root is.
const VelmoraRuntime::PoolEngineCalls kPlainWorld = {&WorldSetActive, &WorldSetParent, &WorldCopy,    &WorldDestroy,
                                                     &WorldName,      &WorldRoot,      &WorldStrategy, nullptr, nullptr};
managed::Ref<QuarnEngine::Object> WorldInstantiate(QuarnEngine::Object*)
{
    ++World().instantiated;
    managed::Ref<QuarnEngine::GameObject> go = poolstest::MakeObject<QuarnEngine::GameObject>(World().nextId++);
    World().made.push_back(go);
    return go;
}
managed::Ref<QuarnEngine::Object> WorldNoComponent(QuarnEngine::Object*, managed::TypeObject*) { return nullptr; }
managed::Ref<QuarnEngine::Object> WorldAddHandle(QuarnEngine::Object*, managed::TypeObject*)
{
    return managed::New<VelmoraRuntime::InstanceHandle>();
}
const VelmoraRuntime::PrefabPoolCalls kPrefabCalls = {&WorldInstantiate, &WorldNoComponent, &WorldAddHandle};

class PoolManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        World() = FakeWorld();
        VelmoraRuntime::SetPoolEngineCalls(&kWorld);
        VelmoraRuntime::PrefabPool::SetCalls(&kPrefabCalls);
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        manager = managed::New<PoolManager>();
        prefab = poolstest::MakeObject<QuarnEngine::GameObject>(100);
    }
    void TearDown() override
    {
        manager = nullptr;
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        VelmoraRuntime::SetPoolEngineCalls(nullptr);
        VelmoraRuntime::PrefabPool::SetCalls(nullptr);
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::Scheduler::SetReleaseTick(nullptr);
    }
    void StrategyFor(QuarnEngine::Object* p, float instanceTime, int32_t maxCount)
    {
        managed::Ref<VelmoraRuntime::PoolStrategy> s = managed::New<VelmoraRuntime::PoolStrategy>();
        s->m_CachedPtr = p->m_CachedPtr;
        s->InstanceReleaseTime = instanceTime;
        s->InstanceMaxCount = maxCount;
        World().strategies[p] = s;
    }
    int Count(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& c : World().calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    managed::Ref<PoolManager> manager;
    managed::Ref<QuarnEngine::GameObject> prefab;
};

TEST_F(PoolManagerTest, ReleasedInstancesAreReusedWithThePrefabsLocalValues)
{
    managed::Ref<QuarnEngine::Object> parent = poolstest::MakeObject<QuarnEngine::GameObject>(7);
    managed::Ref<QuarnEngine::Object> a = manager->Spawn(prefab.Get(), parent.Get());
    std::string tag = Tag(a.Get());
    EXPECT_EQ(1, World().instantiated);
    EXPECT_EQ((std::vector<std::string>{"parent:" + tag + ":7:0"}), World().calls);
    EXPECT_TRUE(manager->IsOut(a.Get()));
    World().calls.clear();
    manager->Release(a.Get(), false);
    // The inactive root at the origin: re-parenting alone hides it, no world values computed.
    EXPECT_EQ((std::vector<std::string>{"parent:" + tag + ":1:0"}), World().calls);
    GameObjectPool* pool = manager->FindPool(prefab.Get());
    EXPECT_EQ(1, pool->FreeCount());
    EXPECT_EQ(0, pool->SpawnedCount);
    World().calls.clear();
    managed::Ref<QuarnEngine::Object> again = manager->Spawn(prefab.Get(), nullptr);
    EXPECT_EQ(a.Get(), again.Get());
    EXPECT_EQ(1, World().instantiated);
    // The prefab's local values follow, so the parent change keeps local values.
    EXPECT_EQ((std::vector<std::string>{"parent:" + tag + ":none:0", "copy:" + tag}), World().calls);

    // Released deactivated by its user, through an active root that was moved: the own flag
    // is cleared, the world position kept, and the next spawn activates it again.
    World().calls.clear();
    WorldSetActive(again.Get(), false);
    World().rootActive = true;
    World().rootAtOrigin = false;
    manager->Release(again.Get(), false);
    EXPECT_EQ((std::vector<std::string>{"active:" + tag + ":0", "active:" + tag + ":0", "parent:" + tag + ":1:1"}),
              World().calls);
    World().calls.clear();
    again = manager->Spawn(prefab.Get(), parent.Get());
    EXPECT_EQ((std::vector<std::string>{"active:" + tag + ":1", "parent:" + tag + ":7:0", "copy:" + tag}), World().calls);

    // Engine calls that cannot tell the flags: the plain order of deactivating, then moving.
    VelmoraRuntime::SetPoolEngineCalls(&kPlainWorld);
    World().calls.clear();
    manager->Release(again.Get(), false);
    EXPECT_EQ((std::vector<std::string>{"active:" + tag + ":0", "parent:" + tag + ":1:1"}), World().calls);
    World().calls.clear();
    again = manager->Spawn(prefab.Get(), nullptr);
    EXPECT_EQ((std::vector<std::string>{"active:" + tag + ":1", "parent:" + tag + ":none:0", "copy:" + tag}), World().calls);
    VelmoraRuntime::SetPoolEngineCalls(&kWorld);
    // Destroy = true still counts the instance back in.
    manager->Release(again.Get(), true);
    EXPECT_EQ(0, pool->SpawnedCount);
    EXPECT_EQ(0, pool->FreeCount());
    EXPECT_EQ(1, Count("destroy:" + tag));
}

TEST_F(PoolManagerTest, StrategyLimitsExpiryAndTheSweepDroppingUnusedPools)
{
    StrategyFor(prefab.Get(), 60.0f, 5);
    managed::Ref<QuarnEngine::GameObject> plain = poolstest::MakeObject<QuarnEngine::GameObject>(101);
    std::vector<managed::Ref<QuarnEngine::Object>> out;
    for (int i = 0; i < 6; ++i)
        out.push_back(manager->Spawn(prefab.Get(), nullptr));
    manager->Spawn(plain.Get(), nullptr);
    std::string sixth = Tag(out[5].Get());
    for (auto& o : out)
        manager->Release(o.Get(), false);
    GameObjectPool* pool = manager->FindPool(prefab.Get());
    EXPECT_EQ(5, pool->FreeCount());
    EXPECT_EQ(1, Count("destroy:" + sixth));
    // DefaultMaxCount reaches only the pool without a strategy.
    manager->set_DefaultMaxCount(2);
    EXPECT_EQ(5, pool->EffectiveMaxCount);
    EXPECT_EQ(2, manager->FindPool(plain.Get())->EffectiveMaxCount);
    manager->SetReleaseTime(Id("no", "pool"), 3);

    fwtest::Engine().realtime = 31.0f;
    manager->SweepPools();
    EXPECT_EQ(5, pool->FreeCount()) << "the strategy's 60 s, not the manager's 30 s";
    fwtest::Engine().realtime = 60.5f;
    manager->SweepPools();
    EXPECT_EQ(0, manager->FindPool(prefab.Get()) != nullptr ? manager->FindPool(prefab.Get())->FreeCount() : 0);
    // No free and no spawned instance left: the same sweep dropped the pool.
    EXPECT_EQ(nullptr, manager->FindPool(prefab.Get()));
    EXPECT_NE(nullptr, manager->FindPool(plain.Get())) << "one instance still out";
}

TEST_F(PoolManagerTest, UnknownNullAndClearedInstances)
{
    manager->Release(nullptr, false);
    EXPECT_TRUE(poolstest::EngineLogHas("Release: the instance is null"));
    managed::Ref<QuarnEngine::Object> a = manager->Spawn(prefab.Get(), nullptr);
    std::string tag = Tag(a.Get());
    manager->Clear();
    EXPECT_EQ(0, manager->PoolCount());
    manager->Release(a.Get(), false);
    EXPECT_TRUE(poolstest::EngineLogHas("was not spawned by the pools"));
    EXPECT_EQ(1, Count("destroy:" + tag));
}

TEST_F(PoolManagerTest, AssetPoolsLoadThroughThePrefabPoolAndGiveItBack)
{
    Loads().local = false;
    managed::Ref<QuarnEngine::GameObject> hero = poolstest::MakeObject<QuarnEngine::GameObject>(200);
    Loads().assets["chars:hero.template"] = hero;
    managed::Ref<VelmoraRuntime::PoolHandle> handle = manager->LoadAsync(Id("chars", "hero"));
    GameObjectPool* pool = manager->FindPool(Id("chars", "hero"));
    ASSERT_NE(nullptr, pool);
    EXPECT_TRUE(handle->KeepWaiting());
    EXPECT_EQ(nullptr, handle->GetInstance().Get());
    manager->SweepPools();
    EXPECT_EQ(pool, manager->FindPool(Id("chars", "hero"))) << "pending pools survive the sweep";
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_FALSE(handle->KeepWaiting());
    managed::Ref<QuarnEngine::Object> instance = handle->GetInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance.Get(), handle->GetInstance().Get()) << "one spawn per handle";
    EXPECT_FALSE(pool->Pending.load());
    VelmoraRuntime::PrefabPool* prefabs = VelmoraRuntime::PrefabPool::Instance();
    // The pool's load reference plus the instance's.
    EXPECT_EQ(2, prefabs->FindEntry(hero.Get())->RefCount);
    manager->Release(instance.Get(), true);
    manager->SweepPools();
    EXPECT_EQ(nullptr, manager->FindPool(Id("chars", "hero")));
    EXPECT_EQ(1, prefabs->FindEntry(hero.Get())->RefCount) << "the pool gave its prefab back";

    // A failed load: the spawn calls back with none and the next sweep drops the pool.
    std::vector<QuarnEngine::Object*> got;
    manager->SpawnAsync(Id("chars", "ghost"), nullptr, 0, [&](QuarnEngine::Object* o) { got.push_back(o); });
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ(std::vector<QuarnEngine::Object*>{nullptr}, got);
    ASSERT_NE(nullptr, manager->FindPool(Id("chars", "ghost")));
    manager->SweepPools();
    EXPECT_EQ(nullptr, manager->FindPool(Id("chars", "ghost")));
}

TEST_F(PoolManagerTest, SpawnAsyncShortFormsUseTheSameAssetPool)
{
    Loads().local = false;
    managed::Ref<QuarnEngine::GameObject> hero = poolstest::MakeObject<QuarnEngine::GameObject>(210);
    Loads().assets["chars:hero.template"] = hero;
    std::vector<QuarnEngine::Object*> got;
    auto keep = [&](QuarnEngine::Object* o) { got.push_back(o); };
    manager->SpawnAsyncByName("chars", "hero", keep);
    GameObjectPool* pool = manager->FindPool(Id("chars", "hero"));
    ASSERT_NE(nullptr, pool);
    manager->SpawnAsync(Id("chars", "hero"), keep);
    managed::Ref<InstantiateQueue> queue = managed::New<InstantiateQueue>();
    manager->SpawnAsyncByName("chars", "hero", queue.Get(), 7, keep);
    EXPECT_EQ(1, manager->PoolCount());
    EXPECT_EQ(1u, Loads().loads.size()) << "one prefab load for the three requests";
    EXPECT_TRUE(got.empty());
    poolstest::FinishLoads();
    poolstest::Pump();
    ASSERT_EQ(3u, got.size());
    for (QuarnEngine::Object* o : got)
        EXPECT_TRUE(manager->IsOut(o));
    EXPECT_NE(got[0], got[1]);
    EXPECT_EQ(3, pool->SpawnedCount);
    queue->Dispose();
}

TEST_F(PoolManagerTest, QueuedSpawnsAreSpreadOverFrames)
{
    managed::Ref<InstantiateQueue> queue = managed::New<InstantiateQueue>();
    auto map = std::make_shared<VelmoraRuntime::InstancePoolMap>();
    managed::Ref<GameObjectPool> p = managed::New<GameObjectPool>(map);
    p->SetPrefab(prefab.Get());
    std::vector<QuarnEngine::Object*> got;
    for (int i = 0; i < 3; ++i)
        p->SpawnAsync(queue.Get(), [&](QuarnEngine::Object* o) { got.push_back(o); });
    EXPECT_EQ(1u, got.size());
    EXPECT_EQ(2, queue->WaitingCount());
    queue->Step();
    EXPECT_EQ(1u, got.size()) << "this frame's budget is used up";
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(2u, got.size());
    queue->Step();
    EXPECT_EQ(3u, got.size());
    EXPECT_EQ(3u, map->size());
    EXPECT_EQ(3, p->SpawnedCount);
    // A reused instance arrives at once, whatever the budget.
    QuarnEngine::Object* first = got[0];
    map->erase(first);
    p->Release(first, false);
    p->SpawnAsync(queue.Get(), [&](QuarnEngine::Object* o) { got.push_back(o); });
    EXPECT_EQ(first, got.back());
    queue->Dispose();
    InstantiateQueue::set_Global(queue.Get());
    EXPECT_EQ(queue.Get(), InstantiateQueue::get_Global());
    InstantiateQueue::set_Global(nullptr);
}

TEST_F(PoolManagerTest, ADroppedHandleClearsPendingFromAnyThread)
{
    managed::Ref<VelmoraRuntime::PoolHandle> handle = manager->LoadAsync(Id("chars", "slow"));
    GameObjectPool* pool = manager->FindPool(Id("chars", "slow"));
    ASSERT_TRUE(pool->Pending.load());
    std::thread other([h = std::move(handle)]() mutable { h = nullptr; });
    other.join();
    EXPECT_FALSE(pool->Pending.load());
}

TEST_F(PoolManagerTest, TypedSpawnAnswersTheInstancesComponentOrLogs)
{
    VelmoraRuntime::HierarchyCalls calls = VelmoraRuntime::GetHierarchyCalls();
    calls.gameObjectOf = [](QuarnEngine::Object*) { return managed::Ref<QuarnEngine::Object>(World().made.front()); };
    VelmoraRuntime::SetHierarchyCalls(&calls);
    World().made.push_back(prefab);
    managed::Ref<QuarnEngine::Object> component = poolstest::MakeObject(600);
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(VelmoraRuntime::RegisterInstanceHandleClass());
    // The fake instantiation gives copies without components: an error, and the copy stays out.
    EXPECT_EQ(nullptr, manager->SpawnComponent(component.Get(), type.Get(), nullptr).Get());
    EXPECT_TRUE(poolstest::EngineLogHas("Spawn: the instance has no VelmoraRuntime.InstanceHandle"));
    EXPECT_EQ(1, manager->FindPool(prefab.Get())->SpawnedCount);
    VelmoraRuntime::SetHierarchyCalls(nullptr);
}

// What a game's scripts do to instances the pools handed out, at a level's counts, against the
// model: an instance is out from its spawn until its release or its destruction; a pool keeps
// at most its maximum of the released ones free; a pool with nothing out and nothing free goes
// at the next sweep (an asset pool giving its prefab back).
TEST_F(PoolManagerTest, InstancesDestroyedOrReleasedTwiceByScriptsLeaveThePoolsCounts)
{
    struct Row
    {
        const char* name;
        int spawned, destroyedByScript, releasedTwice;
        int32_t maxCount;
    };
    const Row rows[] = {
        {"a level's wave destroyed by its scripts", 3000, 3000, 0, 16},
        {"half destroyed, half released", 2000, 1000, 0, 16},
        {"released twice", 40, 0, 40, 16},
        {"released twice into a pool keeping none", 10, 0, 10, 0},
        {"released twice, then some destroyed", 300, 100, 200, 1000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        manager->Clear();
        World().calls.clear();
        fwtest::EngineLog().clear();
        // The sweep looks for destroyed instances once a second of real time.
        fwtest::Engine().realtime += 1.0f;
        manager->set_DefaultMaxCount(row.maxCount);
        managed::Ref<QuarnEngine::GameObject> p = poolstest::MakeObject<QuarnEngine::GameObject>(World().nextId++);
        std::vector<managed::Ref<QuarnEngine::Object>> out;
        for (int i = 0; i < row.spawned; ++i)
            out.push_back(manager->Spawn(p.Get(), nullptr));
        GameObjectPool* pool = manager->FindPool(p.Get());
        ASSERT_NE(nullptr, pool);
        int expectFree = 0;
        std::vector<bool> keptFree(size_t(row.spawned), false);
        for (int i = 0; i < row.spawned; ++i)
        {
            if (i < row.destroyedByScript)
            {
                WorldDestroy(out[size_t(i)].Get());
                continue;
            }
            manager->Release(out[size_t(i)].Get(), false);
            keptFree[size_t(i)] = expectFree < row.maxCount;
            expectFree += keptFree[size_t(i)];
        }
        const int destroyCallsBefore = Count("destroy:");
        int expectRefused = 0;
        for (int i = row.spawned - row.releasedTwice; i < row.spawned; ++i)
        {
            manager->Release(out[size_t(i)].Get(), false);
            expectRefused += keptFree[size_t(i)];
        }
        EXPECT_EQ(destroyCallsBefore, Count("destroy:")) << "a second release destroys no pooled instance";
        EXPECT_EQ(expectRefused, poolstest::EngineLogCount("was released already"));
        manager->SweepPools();
        int outCount = 0;
        for (const auto& o : out)
            outCount += manager->IsOut(o.Get());
        EXPECT_EQ(0, outCount);
        if (expectFree == 0)
        {
            EXPECT_EQ(nullptr, manager->FindPool(p.Get())) << "nothing out, nothing free: the pool goes";
            continue;
        }
        ASSERT_EQ(pool, manager->FindPool(p.Get())) << "free instances keep the pool";
        EXPECT_EQ(0, pool->SpawnedCount);
        EXPECT_EQ(expectFree, pool->FreeCount());
        // The free ones come back alive, none reported destroyed while pooled.
        std::set<QuarnEngine::Object*> again;
        for (int i = 0; i < expectFree; ++i)
            again.insert(manager->Spawn(p.Get(), nullptr).Get());
        EXPECT_EQ(size_t(expectFree), again.size());
        EXPECT_EQ(0, poolstest::EngineLogCount("was destroyed while pooled"));
        for (QuarnEngine::Object* o : again)
            manager->Release(o, true);
        manager->SweepPools();
        EXPECT_EQ(nullptr, manager->FindPool(p.Get())) << "nothing out, nothing free: the pool goes";
    }
}

// The same for an asset pool: a script destroying its last instance lets the pool give its
// prefab back to the prefab pool.
TEST_F(PoolManagerTest, AnAssetPoolWhoseInstancesScriptsDestroyedGivesItsPrefabBack)
{
    Loads().local = false;
    managed::Ref<QuarnEngine::GameObject> hero = poolstest::MakeObject<QuarnEngine::GameObject>(220);
    Loads().assets["chars:hero.template"] = hero;
    std::vector<managed::Ref<QuarnEngine::Object>> got;
    for (int i = 0; i < 50; ++i)
        manager->SpawnAsync(Id("chars", "hero"), [&](QuarnEngine::Object* o) { got.push_back(managed::Ref<QuarnEngine::Object>(o)); });
    poolstest::FinishLoads();
    poolstest::Pump();
    ASSERT_EQ(50u, got.size());
    VelmoraRuntime::PrefabPool* prefabs = VelmoraRuntime::PrefabPool::Instance();
    const int32_t held = prefabs->FindEntry(hero.Get())->RefCount;
    for (const auto& o : got)
        WorldDestroy(o.Get());
    manager->SweepPools();
    EXPECT_EQ(nullptr, manager->FindPool(Id("chars", "hero")));
    ASSERT_NE(nullptr, prefabs->FindEntry(hero.Get()));
    EXPECT_EQ(held - 1, prefabs->FindEntry(hero.Get())->RefCount) << "the pool's own reference went back";
}

// The release times and counts a script sets (DefaultReleaseTime, DefaultMaxCount) or a
// prefab's pool strategy carries from its bundle, against the caches' rule: a free instance
// released at r goes at the first sweep whose time is not within r + release time (so a NaN
// time, like a NaN delay, keeps nothing), and at most the maximum stay free (none below 1).
TEST_F(PoolManagerTest, HostileReleaseTimesAndCountsFollowTheCachesRule)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float times[] = {-1.0f, 0.0f, nan, 0.5f, 30.0f, 1e30f, inf, -inf};
    const int32_t counts[] = {0, -5, 3, 16, std::numeric_limits<int32_t>::max()};
    const float sweeps[] = {0.0f, 0.25f, 31.0f, 1e6f};
    for (const bool fromStrategy : {false, true})
        for (float time : times)
            for (int32_t count : counts)
            {
                SCOPED_TRACE(std::string(fromStrategy ? "strategy " : "manager ") + std::to_string(time) + " s, " +
                             std::to_string(count));
                manager->Clear();
                World().strategies.clear();
                managed::Ref<QuarnEngine::GameObject> p = poolstest::MakeObject<QuarnEngine::GameObject>(World().nextId++);
                if (fromStrategy)
                    StrategyFor(p.Get(), time, count);
                else
                {
                    manager->set_DefaultReleaseTime(time);
                    manager->set_DefaultMaxCount(count);
                }
                const float releasedAt = fwtest::Engine().realtime = 100.0f;
                std::vector<managed::Ref<QuarnEngine::Object>> out;
                for (int i = 0; i < 10; ++i)
                    out.push_back(manager->Spawn(p.Get(), nullptr));
                for (const auto& o : out)
                    manager->Release(o.Get(), false);
                const int kept = count < 1 ? 0 : std::min(10, int(count));
                GameObjectPool* pool = manager->FindPool(p.Get());
                ASSERT_NE(nullptr, pool);
                EXPECT_EQ(kept, pool->FreeCount());
                for (float after : sweeps)
                {
                    fwtest::Engine().realtime = releasedAt + after;
                    manager->SweepPools();
                    const bool expired = !(releasedAt + after <= releasedAt + time);
                    const int expect = expired ? 0 : kept;
                    pool = manager->FindPool(p.Get());
                    EXPECT_EQ(expect, pool != nullptr ? pool->FreeCount() : 0) << "at +" << after << " s";
                    EXPECT_EQ(expect == 0, pool == nullptr) << "at +" << after << " s";
                }
            }
    manager->set_DefaultReleaseTime(30.0f);
    manager->set_DefaultMaxCount(16);
}

// A manager a script made (the class may be constructed) and let go while its handles and
// spawns still wait: what lands later has a pool whose instance map is still there, and the
// instance can be released into it.
TEST_F(PoolManagerTest, HandlesOutliveTheManagerTheScriptMade)
{
    Loads().local = false;
    managed::Ref<QuarnEngine::GameObject> hero = poolstest::MakeObject<QuarnEngine::GameObject>(230);
    Loads().assets["chars:hero.template"] = hero;
    managed::Ref<PoolManager> own = managed::New<PoolManager>();
    std::vector<managed::Ref<VelmoraRuntime::PoolHandle>> handles;
    for (int i = 0; i < 200; ++i)
        handles.push_back(own->LoadAsync(Id("chars", "hero")));
    managed::Ref<InstantiateQueue> queue = managed::New<InstantiateQueue>();
    queue->set_MaxPerFrame(1000);
    std::vector<QuarnEngine::Object*> got;
    own->SpawnAsync(Id("chars", "hero"), queue.Get(), 0, [&](QuarnEngine::Object* o) { got.push_back(o); });
    GameObjectPool* pool = own->FindPool(Id("chars", "hero"));
    ASSERT_NE(nullptr, pool);
    own = nullptr;
    poolstest::FinishLoads();
    poolstest::Pump();
    std::set<QuarnEngine::Object*> instances;
    for (const auto& handle : handles)
    {
        EXPECT_FALSE(handle->KeepWaiting());
        managed::Ref<QuarnEngine::Object> instance = handle->GetInstance();
        ASSERT_TRUE(instance);
        instances.insert(instance.Get());
    }
    EXPECT_EQ(200u, instances.size());
    ASSERT_EQ(1u, got.size());
    EXPECT_NE(nullptr, got[0]);
    EXPECT_EQ(201, pool->SpawnedCount);
    // Nothing records them any more: released into the live manager they are destroyed.
    const int destroyedBefore = Count("destroy:");
    for (QuarnEngine::Object* o : instances)
        manager->Release(o, false);
    EXPECT_EQ(destroyedBefore + 200, Count("destroy:"));
    queue->Dispose();
}

// InstantiateQueue.MaxPerFrame as a script sets it, against the rule: every queued spawn arrives
// within a bounded number of frames, in any case at least one a frame.
TEST_F(PoolManagerTest, EveryQueuedSpawnArrivesWhateverMaxPerFrameAScriptSets)
{
    const int32_t limits[] = {0, -1, std::numeric_limits<int32_t>::min(), 1, 3, std::numeric_limits<int32_t>::max()};
    for (int32_t limit : limits)
        for (int count : {1, 5, 40})
        {
            SCOPED_TRACE("MaxPerFrame " + std::to_string(limit) + ", " + std::to_string(count) + " spawns");
            managed::Ref<InstantiateQueue> queue = managed::New<InstantiateQueue>();
            queue->set_MaxPerFrame(limit);
            auto map = std::make_shared<VelmoraRuntime::InstancePoolMap>();
            managed::Ref<GameObjectPool> p = managed::New<GameObjectPool>(map);
            p->SetPrefab(prefab.Get());
            int got = 0;
            for (int i = 0; i < count; ++i)
                p->SpawnAsync(queue.Get(), [&](QuarnEngine::Object* o) { got += o != nullptr; });
            for (int frame = 0; frame < count + 2 && got < count; ++frame)
                queue->Step();
            EXPECT_EQ(count, got);
            EXPECT_EQ(0, queue->WaitingCount());
            queue->Dispose();
        }
}

TEST_F(PoolManagerTest, ScriptMembersAreRegistered)
{
    managed::Class* klass = VelmoraRuntime::RegisterPoolManagerClasses();
    for (const char* name : {"get_Instance", "Spawn", "LoadAsync", "SpawnAsync", "Release", "SetReleaseTime", "Clear", "ReleaseUnused",
                             "get_DefaultMaxCount", "set_DefaultReleaseTime"})
        EXPECT_NE(nullptr, managed::FindMethod(klass, name, -1)) << name;
}
} // namespace poolmanagertests
