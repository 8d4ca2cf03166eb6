// The memory release orders with the real pools: the object pool manager and the asset cache
// are trimmed (low memory, deep release) or cleared (restart) by the bootstrap's default pool
// services before the engine's assets are unloaded; pools never made are not made.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "framework/pools/AssetCache.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/PrefabPool.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameBootstrap.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace bootstrappools
{
using VelmoraRuntime::AssetCache;
using VelmoraRuntime::PoolManager;
using VelmoraRuntime::Singleton;

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
std::string Tag(QuarnEngine::Object* o)
{
    return o == nullptr ? std::string("none") : std::to_string(QuarnEngine::ObjectIdentity::GetInstanceID(o));
}
void PoolSetActive(QuarnEngine::Object*, bool) {}
void PoolSetParent(QuarnEngine::Object*, QuarnEngine::Object*, bool) {}
void PoolCopy(QuarnEngine::Object*, QuarnEngine::Object*) {}
void PoolDestroy(QuarnEngine::Object* o)
{
    Calls().push_back("destroyInstance:" + Tag(o));
    fwtest::DestroyWrapper(o);
}
std::string PoolName(QuarnEngine::Object* o) { return "go" + Tag(o); }
managed::Ref<QuarnEngine::Object> PoolRoot(const char*) { return poolstest::MakeObject<QuarnEngine::GameObject>(1); }
managed::Ref<QuarnEngine::Object> PoolNoStrategy(QuarnEngine::Object*) { return nullptr; }
const VelmoraRuntime::PoolEngineCalls kPoolCalls = {&PoolSetActive, &PoolSetParent, &PoolCopy, &PoolDestroy,
                                                    &PoolName,      &PoolRoot,      &PoolNoStrategy, nullptr, nullptr};

int32_t& NextInstanceId()
{
    static int32_t next = 5000;
    return next;
}
managed::Ref<QuarnEngine::Object> PoolInstantiate(QuarnEngine::Object*)
{
    return poolstest::MakeObject<QuarnEngine::GameObject>(NextInstanceId()++);
}
managed::Ref<QuarnEngine::Object> PoolNoComponent(QuarnEngine::Object*, managed::TypeObject*) { return nullptr; }
managed::Ref<QuarnEngine::Object> PoolAddHandle(QuarnEngine::Object*, managed::TypeObject*)
{
    return managed::New<VelmoraRuntime::InstanceHandle>();
}
const VelmoraRuntime::PrefabPoolCalls kPrefabCalls = {&PoolInstantiate, &PoolNoComponent, &PoolAddHandle};

// The engine's side recorded; the pools are left to the defaults. Each unload and collection
// notes how many pools and cache entries are left at that moment.
class PoolOrderServices : public VelmoraGame::GameBootstrapServices
{
public:
    std::string State()
    {
        const int pools = Singleton<PoolManager>::HasInstance() ? PoolManager::Instance()->PoolCount() : -1;
        const int entries = Singleton<AssetCache>::HasInstance() ? AssetCache::Instance()->EntryCount() : -1;
        return "(pools=" + std::to_string(pools) + " entries=" + std::to_string(entries) + ")";
    }
    void UnloadUnusedAssets() override { Calls().push_back("unloadAssets" + State()); }
    void CollectGarbage() override { Calls().push_back("gc" + State()); }
    void UnloadUnusedBundles() override { Calls().push_back("unloadBundles" + State()); }
    void DestroyGameObjectOf(QuarnEngine::ManagedBehaviour*) override { Calls().push_back("destroy"); }
    void LoadFirstScene() override { Calls().push_back("loadScene0"); }
    void SubscribeLowMemory(void (*)()) override {}
    void UnsubscribeLowMemory(void (*)()) override {}
};

class BootstrapPoolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        Calls().clear();
        NextInstanceId() = 5000;
        VelmoraRuntime::SetPoolEngineCalls(&kPoolCalls);
        VelmoraRuntime::PrefabPool::SetCalls(&kPrefabCalls);
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        VelmoraGame::RegisterGameBootstrapClass();
        VelmoraGame::SetGameBootstrapServices(&services);
    }
    void TearDown() override
    {
        VelmoraGame::SetGameBootstrapServices(nullptr);
        if (Singleton<PoolManager>::HasInstance())
            PoolManager::Instance()->Clear();
        if (Singleton<AssetCache>::HasInstance())
            AssetCache::Instance()->Clear();
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        VelmoraRuntime::SetPoolEngineCalls(nullptr);
        VelmoraRuntime::PrefabPool::SetCalls(nullptr);
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
    }

    // One pool holding a free instance (released, not destroyed) and one cache entry without
    // holders (loaded, then released), so that a trim has something to drop in each.
    void FillPools()
    {
        managed::Ref<QuarnEngine::GameObject> prefab = poolstest::MakeObject<QuarnEngine::GameObject>(100);
        PoolManager* manager = PoolManager::Instance();
        managed::Ref<QuarnEngine::Object> instance = manager->Spawn(prefab.Get(), nullptr);
        ASSERT_TRUE(instance);
        manager->Release(instance.Get(), false);
        ASSERT_EQ(manager->PoolCount(), 1);
        ASSERT_EQ(manager->FindPool(prefab.Get())->FreeCount(), 1);

        managed::Ref<QuarnEngine::ScriptableObject> asset = poolstest::MakeObject<QuarnEngine::ScriptableObject>(200);
        poolstest::Loads().assets["data:item"] = asset;
        AssetCache* cache = AssetCache::Instance();
        cache->Load(poolstest::Id("data", "item"), false);
        poolstest::FinishLoads();
        poolstest::Pump();
        cache->Release(asset.Get());
        ASSERT_NE(cache->FindEntry(poolstest::Id("data", "item")), nullptr);
        ASSERT_EQ(cache->FindEntry(poolstest::Id("data", "item"))->RefCount, 0);
    }

    PoolOrderServices services;
};

TEST_F(BootstrapPoolsTest, PoolsNeverMadeAreNotMadeByATrimOrAClear)
{
    const bool poolsBefore = Singleton<PoolManager>::HasInstance();
    const bool cacheBefore = Singleton<AssetCache>::HasInstance();
    services.TrimPools();
    services.ClearPools();
    EXPECT_EQ(Singleton<PoolManager>::HasInstance(), poolsBefore);
    EXPECT_EQ(Singleton<AssetCache>::HasInstance(), cacheBefore);
}

TEST_F(BootstrapPoolsTest, LowMemoryAndDeepReleaseTrimThePoolsBeforeUnloading)
{
    FillPools();
    // Low memory: the trims, then the asset unload, then the collection.
    VelmoraGame::GameBootstrap::OnLowMemory();
    ASSERT_GE(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0], "destroyInstance:5000") << "the free instance goes with its pool";
    EXPECT_EQ(std::vector<std::string>(Calls().end() - 2, Calls().end()),
              (std::vector<std::string>{"unloadAssets(pools=0 entries=0)", "gc(pools=0 entries=0)"}));
    EXPECT_EQ(poolstest::Loads().unloads, std::vector<std::string>{"data"}) << "the unused entry gave back its bundle";

    // Deep release: the trims, the bundles, then collection before the unload.
    FillPools();
    Calls().clear();
    managed::Ref<VelmoraGame::GameBootstrap> b = managed::New<VelmoraGame::GameBootstrap>();
    b->ReleaseMemory(true);
    EXPECT_EQ(std::vector<std::string>(Calls().end() - 3, Calls().end()),
              (std::vector<std::string>{"unloadBundles(pools=0 entries=0)", "gc(pools=0 entries=0)",
                                        "unloadAssets(pools=0 entries=0)"}));
    // Not deep: the pools keep what they hold.
    FillPools();
    Calls().clear();
    b->ReleaseMemory(false);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"gc(pools=1 entries=1)", "unloadAssets(pools=1 entries=1)"}));
}

TEST_F(BootstrapPoolsTest, RestartClearsThePoolsEntirelyBeforeUnloading)
{
    FillPools();
    // An entry still held is forgotten by a clear (a trim would keep it).
    managed::Ref<QuarnEngine::ScriptableObject> held = poolstest::MakeObject<QuarnEngine::ScriptableObject>(201);
    poolstest::Loads().assets["data:held"] = held;
    AssetCache::Instance()->Load(poolstest::Id("data", "held"), false);
    poolstest::FinishLoads();
    poolstest::Pump();
    services.TrimPools();
    ASSERT_EQ(AssetCache::Instance()->EntryCount(), 1) << "a trim keeps a held entry";
    FillPools();
    Calls().clear();
    managed::Ref<VelmoraGame::GameBootstrap> b = managed::New<VelmoraGame::GameBootstrap>();
    b->Restart();
    EXPECT_EQ(std::vector<std::string>(Calls().end() - 4, Calls().end()),
              (std::vector<std::string>{"unloadAssets(pools=0 entries=0)", "gc(pools=0 entries=0)", "destroy",
                                        "loadScene0"}));
}
} // namespace bootstrappools
