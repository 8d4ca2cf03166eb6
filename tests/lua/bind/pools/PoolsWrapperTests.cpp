// The caches' and pools' wrappers driven from Lua over the pools' test engine (fake engine
// objects, asset loads the test finishes, coroutines the test steps): the asset cache, the
// prefab pool, the pool manager with its handles and spawns, the instantiation queue, the
// nested prefab's members and the component helpers.
#include <map>
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/api/Transform.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/AssetCache.h"
#include "framework/pools/FontCache.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/NestedPrefab.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/LuaStack.h"
#include "tests/framework/pools/PoolsTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luapoolswrappertests
{
using poolstest::Loads;

// ---- the engine the pools see -------------------------------------------------------------
struct World
{
    std::vector<std::string> calls;
    int32_t nextId = 5000;
    int32_t instantiated = 0;
    std::map<const void*, managed::Ref<QuarnEngine::Object>> components;
    managed::Ref<QuarnEngine::Object> parentObject;
};
World& TheWorld()
{
    static World* world = new World();
    return *world;
}
std::string Tag(QuarnEngine::Object* o)
{
    return o == nullptr ? std::string("none") : std::to_string(QuarnEngine::ObjectIdentity::GetInstanceID(o));
}
void SetActive(QuarnEngine::Object* go, bool on) { TheWorld().calls.push_back("active:" + Tag(go) + (on ? ":1" : ":0")); }
void SetParent(QuarnEngine::Object* go, QuarnEngine::Object* parent, bool stays)
{
    TheWorld().calls.push_back("parent:" + Tag(go) + ":" + Tag(parent) + (stays ? ":1" : ":0"));
}
void CopyLocal(QuarnEngine::Object*, QuarnEngine::Object* instance) { TheWorld().calls.push_back("copy:" + Tag(instance)); }
void Destroy(QuarnEngine::Object* o)
{
    TheWorld().calls.push_back("destroy:" + Tag(o));
    fwtest::DestroyWrapper(o);
}
std::string Name(QuarnEngine::Object* o) { return "go" + Tag(o); }
managed::Ref<QuarnEngine::Object> Root(const char*) { return poolstest::MakeObject<QuarnEngine::GameObject>(1); }
managed::Ref<QuarnEngine::Object> NoStrategy(QuarnEngine::Object*) { return nullptr; }
VelmoraRuntime::PoolEngineCalls MakeEngineCalls()
{
    VelmoraRuntime::PoolEngineCalls calls{};
    calls.setActive = &SetActive;
    calls.setParent = &SetParent;
    calls.copyLocalTransform = &CopyLocal;
    calls.destroy = &Destroy;
    calls.name = &Name;
    calls.makeRoot = &Root;
    calls.getStrategy = &NoStrategy;
    return calls;
}
managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object*)
{
    ++TheWorld().instantiated;
    return poolstest::MakeObject<QuarnEngine::GameObject>(TheWorld().nextId++);
}
managed::Ref<QuarnEngine::Object> NoComponent(QuarnEngine::Object*, managed::TypeObject*) { return nullptr; }
managed::Ref<QuarnEngine::Object> AddHandle(QuarnEngine::Object*, managed::TypeObject*)
{
    return managed::New<VelmoraRuntime::InstanceHandle>();
}
const VelmoraRuntime::PrefabPoolCalls kPrefabCalls = {&Instantiate, &NoComponent, &AddHandle};
bool NotActive(QuarnEngine::Object*) { return false; }
VelmoraRuntime::HierarchyCalls MakeHierarchyCalls()
{
    VelmoraRuntime::HierarchyCalls calls = VelmoraRuntime::GetHierarchyCalls();
    calls.isActiveAndEnabled = &NotActive;
    return calls;
}
// GameObject.GetComponent / AddComponent as the component helpers reach them: one component
// per game object, a PoolStrategy.
managed::Object* GetComponent(managed::Object* go, managed::TypeObject*)
{
    auto it = TheWorld().components.find(go);
    return it != TheWorld().components.end() ? it->second.Get() : nullptr;
}
managed::Object* AddComponent(managed::Object* go, managed::TypeObject*)
{
    managed::Ref<VelmoraRuntime::PoolStrategy> c = managed::New<VelmoraRuntime::PoolStrategy>();
    c->m_CachedPtr = static_cast<QuarnEngine::Object*>(go)->m_CachedPtr;
    TheWorld().components[go] = c;
    return c.Get();
}
managed::Object* GameObjectOf(const managed::Object*) { return TheWorld().parentObject.Get(); }

class PoolsWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        LuaStateTest::SetUp();
        static bool once = [] {
            if (QuarnEngine::LogCallbackClass() == nullptr)
                QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
            managed::RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponent", &GetComponent);
            managed::RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_AddComponentWithType", &AddComponent);
            managed::RegisterTypedInternalCall("QuarnEngine.Component::get_gameObject", &GameObjectOf);
            QuarnEngine::RegisterTransformClass();
            VelmoraRuntime::RegisterPoolStrategyClass();
            return true;
        }();
        (void)once;
        VelmoraRuntime::Scheduler::ClearAll();
        TheWorld() = World();
        engineCalls = MakeEngineCalls();
        hierarchyCalls = MakeHierarchyCalls();
        VelmoraRuntime::SetPoolEngineCalls(&engineCalls);
        VelmoraRuntime::SetHierarchyCalls(&hierarchyCalls);
        VelmoraRuntime::PrefabPool::SetCalls(&kPrefabCalls);
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        collector = managed::New<Collector>();
        VelmoraRuntime::LogChannel::ClearListeners();
        VelmoraRuntime::LogChannel::AddListener(collector.Get());
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
        Run(L, "ID = VelmoraRuntime.AssetID");
    }
    void TearDown() override
    {
        VelmoraRuntime::PrefabPool::Instance()->Clear();
        poolstest::Stop();
        LuaStateTest::TearDown();
        VelmoraRuntime::SetPoolEngineCalls(nullptr);
        VelmoraRuntime::SetHierarchyCalls(nullptr);
        VelmoraRuntime::PrefabPool::SetCalls(nullptr);
        VelmoraRuntime::Scheduler::ClearAll();
        VelmoraRuntime::Scheduler::SetReleaseTick(nullptr);
        VelmoraRuntime::LogChannel::ClearListeners();
        collector = nullptr;
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    template <typename T>
    T* Global(const char* name)
    {
        lua_getglobal(L, name);
        managed::Object* o = VelmoraLua::LuaStack::ToObject(L, -1);
        lua_pop(L, 1);
        return dynamic_cast<T*>(o);
    }
    void SetGlobal(const char* name, managed::Object* o)
    {
        VelmoraLua::LuaStack::PushVariant(L, o);
        lua_setglobal(L, name);
    }
    // The engine's frame: the scheduler's drain (the caches' and pools' updates), the loads
    // the test finishes, the coroutines stepped.
    void Frame()
    {
        VelmoraRuntime::Scheduler::Drain();
        poolstest::FinishLoads();
        poolstest::Pump();
    }
    bool Logged(const std::string& channelAndLevel, const std::string& part)
    {
        for (const std::string& r : collector->seen)
            if (r.rfind(channelAndLevel, 0) == 0 && r.find(part) != std::string::npos)
                return true;
        return false;
    }

    class Collector : public VelmoraRuntime::LogListener
    {
        MANAGED_OBJECT(Collector)
    public:
        void OnLog(VelmoraRuntime::LogItem item) override
        {
            seen.push_back(luastatetest::U8(item.ChannelName.Get()) + "|" + std::to_string(int32_t(item.Level)) + "|" +
                           luastatetest::U8(item.Message.Get()));
        }
        std::vector<std::string> seen;
    };

    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
    managed::Ref<Collector> collector;
    VelmoraRuntime::PoolEngineCalls engineCalls{};
    VelmoraRuntime::HierarchyCalls hierarchyCalls{};
};

TEST_F(PoolsWrapperTest, AScriptsAssetCacheSharesOneEntryAndGivesItsBundleBack)
{
    managed::Ref<QuarnEngine::ScriptableObject> item = poolstest::MakeObject<QuarnEngine::ScriptableObject>(300);
    Loads().assets["data:item.data"] = item;
    Run(L, R"(
        cache = VelmoraRuntime.AssetCache()
        cache.ReleaseTime = 5
        got = {}
        for i = 1, 2 do
            cache:LoadAsync(ID('data', 'item.data'), function(asset) got[#got + 1] = asset end)
        end
        wait = cache:Load(ID('data', 'item.data'), false)
        cache:LoadAsync(ID('data', 'missing.data'), function(asset) missing = tostring(asset) end)
    )");
    auto* cache = Global<VelmoraRuntime::AssetCache>("cache");
    ASSERT_NE(nullptr, cache);
    EXPECT_NE(cache, VelmoraRuntime::AssetCache::Instance()) << "a script's cache is its own";
    EXPECT_EQ(Eval("return cache.ReleaseTime"), "5");
    EXPECT_EQ(Eval("return wait.keepWaiting"), "true");
    // One load for the shared id, one for the missing one.
    EXPECT_EQ((std::vector<std::string>{"data:item.data:0", "data:missing.data:0"}), Loads().loads);
    Frame();
    EXPECT_EQ(Eval("return #got .. ':' .. tostring(rawequal(got[1], got[2]))"), "2:true");
    lua_getglobal(L, "got");
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(static_cast<managed::Object*>(item.Get()), VelmoraLua::LuaStack::ToObject(L, -1));
    lua_pop(L, 2);
    EXPECT_EQ(Eval("return wait.keepWaiting"), "false");
    EXPECT_EQ(Eval("return rawequal(wait.Asset, got[1]) and wait.Error == ''"), "true");
    EXPECT_EQ(3, cache->FindEntry(item.Get())->RefCount);
    // The failed load called back with nil after its error was logged on the cache's channel.
    EXPECT_EQ(Eval("return missing"), "nil");
    EXPECT_TRUE(Logged("AssetCache|3|", "missing data:missing.data")) << ::testing::PrintToString(collector->seen);

    // Releases, the last with unload-now: the entry goes and its bundle is given back.
    Run(L, "cache:Release(got[1]); cache:Release(got[2]); cache:Release(wait.Asset, true)");
    EXPECT_EQ(nullptr, cache->FindEntry(item.Get()));
    EXPECT_EQ(std::vector<std::string>{"data"}, Loads().unloads);
    // Releasing what the cache does not hold only warns.
    Run(L, "cache:Release(got[1])");
    EXPECT_TRUE(Logged("AssetCache|2|", "is not in the cache")) << ::testing::PrintToString(collector->seen);
    // An empty asset name is refused at the call, before any load starts.
    const size_t loads = Loads().loads.size();
    std::string empty = Eval("return cache:LoadAsync(ID('data', ''), function() end)");
    EXPECT_NE(empty.find("must not be empty"), std::string::npos) << empty;
    EXPECT_EQ(loads, Loads().loads.size());
    Run(L, "cache:ClearUnused(); cache:Clear()");
    EXPECT_EQ(0, cache->EntryCount());
}

TEST_F(PoolsWrapperTest, AScriptsFontCacheCallsBackWithTheSharedFontAndGivesItBack)
{
    QuarnEngine::RegisterEventsApiClasses();
    managed::Ref<QuarnEngine::Font> font = managed::New<QuarnEngine::Font>();
    poolstest::GiveNativeBlock(font.Get(), 310);
    Loads().assets["fonts:serif"] = font;
    Run(L, R"(
        fonts = VelmoraRuntime.FontCache()
        got = {}
        for i = 1, 2 do
            fonts:LoadAsync(ID('fonts', 'serif'), function(f) got[#got + 1] = f end)
        end
        wait = fonts:Load(ID('fonts', 'serif'))
        fonts:LoadAsync(ID('fonts', 'missing'), function(f) missing = tostring(f) end)
    )");
    auto* cache = Global<VelmoraRuntime::FontCache>("fonts");
    ASSERT_NE(nullptr, cache);
    EXPECT_EQ(2u, Loads().loads.size());
    Frame();
    EXPECT_EQ(Eval("return wait.keepWaiting"), "false");
    EXPECT_EQ(Eval("return #got .. ':' .. tostring(rawequal(got[1], got[2])) .. ':' .. tostring(rawequal(wait.Asset, got[1]))"),
              "2:true:true");
    EXPECT_EQ(Eval("return missing"), "nil");
    EXPECT_TRUE(Logged("FontCache|3|", "missing fonts:missing")) << ::testing::PrintToString(collector->seen);
    EXPECT_EQ(3, cache->FindEntry(font.Get())->RefCount);
    Run(L, "fonts.ReleaseTime = 5; fonts:Release(got[1]); fonts:Release(got[2]); fonts:Release(wait.Asset, true)");
    EXPECT_EQ(Eval("return fonts.ReleaseTime"), "5");
    EXPECT_EQ(nullptr, cache->FindEntry(font.Get()));
    EXPECT_EQ(std::vector<std::string>{"fonts"}, Loads().unloads);
}

TEST_F(PoolsWrapperTest, APrefabPoolLoadsUnderTheNormalisedNameThrottledAndInstantiates)
{
    managed::Ref<QuarnEngine::GameObject> hero = poolstest::MakeObject<QuarnEngine::GameObject>(100);
    Loads().assets["chars:hero.template"] = hero;
    Loads().local = true;
    Run(L, R"(
        prefabs = VelmoraRuntime.PrefabPool()
        prefabs.MaxLoading = 1
        prefabs.ReleaseTime = 12
        prefabs:LoadAsync(ID('chars', 'Hero'), function(p) prefab = p end)
    )");
    auto* pool = Global<VelmoraRuntime::PrefabPool>("prefabs");
    ASSERT_NE(nullptr, pool);
    // A local bundle: queued until the pool's update starts it.
    EXPECT_TRUE(Loads().loads.empty());
    EXPECT_EQ(1, pool->PendingCount());
    Frame();
    Frame();
    EXPECT_EQ(std::vector<std::string>{"chars:hero.template:0"}, Loads().loads);
    EXPECT_EQ(Eval("return prefab ~= nil"), "true");
    EXPECT_EQ(hero.Get(), Global<QuarnEngine::GameObject>("prefab"));
    EXPECT_EQ(Eval("return prefabs.ReleaseTime"), "12");
    EXPECT_EQ(1, pool->FindEntry(hero.Get())->RefCount);
    EXPECT_EQ(Eval("return prefabs:Retain(prefab)"), "true");
    EXPECT_EQ(2, pool->FindEntry(hero.Get())->RefCount);
    Run(L, "prefabs:Release(prefab); instance = prefabs:Instantiate(prefab)");
    EXPECT_EQ(1, TheWorld().instantiated);
    EXPECT_NE(nullptr, Global<QuarnEngine::GameObject>("instance"));
    // An immediate load asks for the asset at once, with the synchronous request.
    Run(L, "prefabs:LoadAsync(ID('chars', 'villain'), function(p) villain = tostring(p) end, true)");
    EXPECT_EQ("chars:villain.template:1", Loads().loads.back());
    Frame();
    EXPECT_EQ(Eval("return villain"), "nil");
    EXPECT_TRUE(Logged("PrefabPool|3|", "villain")) << ::testing::PrintToString(collector->seen);
    Run(L, "prefabs:Clear()");
    EXPECT_EQ(nullptr, pool->FindEntry(hero.Get()));
}

TEST_F(PoolsWrapperTest, ThePoolManagerSpawnsReleasesAndLoadsFromLua)
{
    managed::Ref<QuarnEngine::GameObject> coin = poolstest::MakeObject<QuarnEngine::GameObject>(100);
    managed::Ref<QuarnEngine::GameObject> hero = poolstest::MakeObject<QuarnEngine::GameObject>(210);
    Loads().assets["chars:hero.template"] = hero;
    Loads().local = false;
    TheWorld().parentObject = poolstest::MakeObject<QuarnEngine::GameObject>(7);
    managed::Ref<QuarnEngine::Transform> parent = managed::New<QuarnEngine::Transform>();
    parent->m_CachedPtr = TheWorld().parentObject->m_CachedPtr;
    SetGlobal("coin", coin.Get());
    SetGlobal("parent", parent.Get());
    Run(L, R"(
        pm = VelmoraRuntime.PoolManager.Instance
        same = rawequal(pm, VelmoraRuntime.PoolManager.Instance)
        pm.DefaultMaxCount = 3
        a = pm:Spawn(coin, parent)
        pm:Release(a)
        b = pm:Spawn(coin)
    )");
    EXPECT_EQ(Eval("return same"), "true");
    EXPECT_EQ(Eval("return pm.DefaultMaxCount .. ':' .. pm.DefaultReleaseTime"), "3:30");
    // The transform given as the parent reached the pool as its game object; the released
    // instance came back for the second spawn.
    std::string tag = Tag(Global<QuarnEngine::GameObject>("a"));
    EXPECT_EQ("parent:" + tag + ":7:0", TheWorld().calls.front());
    EXPECT_EQ(Eval("return rawequal(a, b)"), "true");
    EXPECT_EQ(1, TheWorld().instantiated);
    Run(L, "pm:Release(b, true)");
    EXPECT_EQ("destroy:" + tag, TheWorld().calls.back());

    // Asset pools: a handle the script polls, and spawns by id and by names.
    Run(L, R"(
        handle = pm:LoadAsync(ID('chars', 'hero'))
        spawned = {}
        pm:SpawnAsync('chars', 'hero', function(go) spawned[#spawned + 1] = go end)
        pm:SpawnAsync(ID('chars', 'ghost'), function(go) ghost = tostring(go) end)
    )");
    EXPECT_EQ(Eval("return handle.keepWaiting"), "true");
    Frame();
    EXPECT_EQ(Eval("return handle.keepWaiting"), "false");
    EXPECT_EQ(Eval("return handle.Error == '' and handle:GetInstance() ~= nil"), "true");
    EXPECT_EQ(Eval("return #spawned .. ':' .. ghost"), "1:nil");
    auto* manager = Global<VelmoraRuntime::PoolManager>("pm");
    ASSERT_NE(nullptr, manager);
    lua_getglobal(L, "spawned");
    lua_rawgeti(L, -1, 1);
    auto* first = dynamic_cast<QuarnEngine::Object*>(VelmoraLua::LuaStack::ToObject(L, -1));
    lua_pop(L, 2);
    EXPECT_TRUE(manager->IsOut(first));
    Run(L, "pm:Release(spawned[1]); pm:Release(handle:GetInstance()); pm:SetReleaseTime(ID('chars', 'hero'), 2)");
    EXPECT_FALSE(manager->IsOut(first));
    EXPECT_EQ(2.0f, manager->FindPool(poolstest::Id("chars", "hero"))->ReleaseTime);
    // Releasing nothing is an error on the manager's channel, not a raise.
    EXPECT_EQ(Eval("pm:Release(nil); return 'ok'"), "ok");
    Run(L, "pm:ReleaseUnused(); pm:Clear()");
    EXPECT_EQ(0, manager->PoolCount());
}

TEST_F(PoolsWrapperTest, TheInstantiateQueueNestedPrefabAndComponentHelpersFromLua)
{
    Run(L, R"(
        Q = VelmoraRuntime.InstantiateQueue
        q = Q()
        q.MaxPerFrame = 2
        Q.Global = q
        global = rawequal(Q.Global, q)
    )");
    EXPECT_EQ(Eval("return tostring(global) .. ':' .. q.MaxPerFrame"), "true:2");
    EXPECT_EQ(VelmoraRuntime::InstantiateQueue::get_Global(), Global<VelmoraRuntime::InstantiateQueue>("q"));
    Run(L, "Q.Global = nil");
    EXPECT_EQ(nullptr, VelmoraRuntime::InstantiateQueue::get_Global());

    // The nested prefab's asset and layer flag, and a callback kept until an instance shows.
    managed::Ref<VelmoraRuntime::NestedPrefab> nested = managed::New<VelmoraRuntime::NestedPrefab>();
    VelmoraRuntime::RegisterNestedPrefabClass();
    nested->m_CachedPtr = poolstest::MakeObject<QuarnEngine::GameObject>(40)->m_CachedPtr;
    SetGlobal("nested", nested.Get());
    Run(L, R"(
        nested.Asset = ID('fx', 'spark')
        nested.ApplyLayer = false
        nested:SetCallback(function(go) shown = go end)
        asset = tostring(nested.Asset)
    )");
    EXPECT_EQ(Eval("return asset"), "fx:spark");
    EXPECT_FALSE(nested->ApplyLayer);
    EXPECT_FALSE(nested->Dirty) << "a disabled component only stores the asset";
    managed::Ref<QuarnEngine::GameObject> shown = poolstest::MakeObject<QuarnEngine::GameObject>(41);
    ASSERT_TRUE(nested->Callback);
    nested->Callback(shown.Get());
    EXPECT_EQ(shown.Get(), Global<QuarnEngine::GameObject>("shown"));

    // Get-or-add and has-component on a game object.
    managed::Ref<QuarnEngine::GameObject> go = poolstest::MakeObject<QuarnEngine::GameObject>(50);
    SetGlobal("go", go.Get());
    Run(L, R"(
        L = VelmoraRuntime.LayerUtility
        T = vlua.typeof(QuarnEngine.Component)
        before = L.HasComponent(go, T)
        c1 = L.GetOrAddComponent(go, T)
        c2 = L.GetOrAddComponent(go, T)
        after = L.HasComponent(go, T)
    )");
    EXPECT_EQ(Eval("return tostring(before) .. tostring(after) .. tostring(rawequal(c1, c2))"), "falsetruetrue");
    EXPECT_EQ(1u, TheWorld().components.size());
}
} // namespace luapoolswrappertests
