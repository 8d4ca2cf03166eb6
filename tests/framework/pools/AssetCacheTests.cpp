#include <gtest/gtest.h>
#include "engine/scripting/api/ScriptableObject.h"
#include "framework/pools/AssetCache.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace assetcachetests
{
using poolstest::Id;
using poolstest::Loads;
using VelmoraRuntime::AssetCache;
using VelmoraRuntime::CacheEntry;

// A throttled, once-a-second, five-per-sweep member, as the sprite cache is.
struct ThrottledPolicy : VelmoraRuntime::CachePolicyDefaults
{
    static bool IsAsset(QuarnEngine::Object* asset) { return asset != nullptr; }
    static managed::TypeObject* RequestType() { return nullptr; }
    static float Now() { return fwtest::Engine().time; }
    static constexpr float kSweepInterval = 1.0f;
    static constexpr int32_t kSweepLimit = 5;
    static constexpr int32_t kMaxLoading = 4;
    static constexpr float kReleaseTime = 30.0f;
    static constexpr float kEntryDelay = 15.0f;
    static constexpr bool kEntryTakesReleaseTime = true;
    static constexpr bool kOverReleaseError = true;
    static void Normalise(VelmoraRuntime::AssetID&) {}
    static const char* ChannelName() { return "ThrottledCache"; }
    static const char* EntryChannelName() { return "ThrottledCacheEntry"; }
};
typedef VelmoraRuntime::RefCountedCache<ThrottledPolicy> ThrottledCache;

class AssetCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        cache = managed::New<AssetCache>();
    }
    void TearDown() override
    {
        cache = nullptr;
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
    }
    managed::Ref<QuarnEngine::Object> Asset(const char* key, int32_t id)
    {
        managed::Ref<QuarnEngine::ScriptableObject> o = poolstest::MakeObject<QuarnEngine::ScriptableObject>(id);
        Loads().assets[key] = o;
        return o;
    }
    void Frame(float realtimeStep)
    {
        fwtest::Engine().realtime += realtimeStep;
        fwtest::Engine().time += realtimeStep;
        VelmoraRuntime::Scheduler::Drain();
        poolstest::Pump();
    }
    managed::Ref<AssetCache> cache;
};

TEST_F(AssetCacheTest, ConcurrentLoadsShareOneEntryAndOneBundleLoad)
{
    managed::Ref<QuarnEngine::Object> item = Asset("audio:click", 1);
    std::vector<QuarnEngine::Object*> got;
    cache->LoadAsync(Id("audio", "click"), [&](QuarnEngine::Object* a) { got.push_back(a); });
    cache->LoadAsync(Id("audio", "click"), [&](QuarnEngine::Object* a) { got.push_back(a); });
    EXPECT_EQ(1u, Loads().loads.size());
    EXPECT_EQ("audio:click:0", Loads().loads[0]);
    EXPECT_TRUE(got.empty());
    poolstest::FinishLoads();
    poolstest::Pump();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(item.Get(), got[0]);
    EXPECT_EQ(item.Get(), got[1]);
    EXPECT_EQ(2, cache->FindEntry(Id("audio", "click"))->RefCount);
}

TEST_F(AssetCacheTest, ReleasedAssetIsRevivedWithinItsDelayAndGivenBackAfter)
{
    Loads().finishAtOnce = true;
    managed::Ref<QuarnEngine::Object> item = Asset("audio:click", 1);
    QuarnEngine::Object* got = nullptr;
    cache->LoadAsync(Id("audio", "click"), [&](QuarnEngine::Object* a) { got = a; });
    poolstest::Pump();
    ASSERT_EQ(item.Get(), got);
    fwtest::Engine().realtime = 10;
    cache->Release(got);
    Frame(29.0f);
    // 39 s: 29 s after the release, within the 30 s delay.
    EXPECT_EQ(1, cache->EntryCount());
    managed::Ref<VelmoraRuntime::WaitForRequest> again = cache->Load(Id("audio", "click"), false);
    EXPECT_FALSE(again->KeepWaiting());
    EXPECT_EQ(item.Get(), again->GetResult().Get());
    EXPECT_EQ(1u, Loads().loads.size());
    cache->Release(item.Get());
    float freed = fwtest::Engine().realtime;
    Frame(30.0f);
    EXPECT_EQ(1, cache->EntryCount()) << "not past LastFreeTime + 30 yet";
    EXPECT_EQ(freed + 30.0f, fwtest::Engine().realtime);
    Frame(0.5f);
    // The sweep runs every frame and has no limit.
    EXPECT_EQ(0, cache->EntryCount());
    EXPECT_EQ(std::vector<std::string>{"audio"}, Loads().unloads);
    EXPECT_EQ(nullptr, cache->FindEntry(item.Get()));
}

TEST_F(AssetCacheTest, FailedLoadsFailEveryWaiterAndGoAtTheNextSweep)
{
    std::vector<QuarnEngine::Object*> got;
    auto done = [&](QuarnEngine::Object* a) { got.push_back(a); };
    // A plain engine object is not a scriptable object: the entry fails with the id.
    Loads().assets["data:plain"] = poolstest::MakeObject(7);
    cache->LoadAsync(Id("data", "plain"), done);
    cache->LoadAsync(Id("data", "absent"), done);
    cache->LoadAsync(Id("data", "absent"), done);
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{nullptr, nullptr, nullptr}), got);
    EXPECT_NE(std::string::npos, cache->FindEntry(Id("data", "plain"))->Error.find("data:plain"));
    EXPECT_EQ("missing data:absent", cache->FindEntry(Id("data", "absent"))->Error);
    EXPECT_EQ(2, poolstest::EngineLogCount("missing data:absent"));
    // The failed entry answers at once until the sweep drops it; then the id loads again.
    managed::Ref<VelmoraRuntime::WaitForRequest> now = cache->Load(Id("data", "absent"), false);
    EXPECT_FALSE(now->KeepWaiting());
    EXPECT_EQ("missing data:absent", now->GetError());
    EXPECT_EQ(2u, Loads().loads.size());
    Frame(0.01f);
    EXPECT_EQ(0, cache->EntryCount());
    EXPECT_TRUE(Loads().unloads.empty()) << "a failed entry holds no bundle";
    cache->Load(Id("data", "absent"), false);
    EXPECT_EQ(3u, Loads().loads.size());
}

TEST_F(AssetCacheTest, ReleaseEdgesUnloadNowClearAndReleaseTime)
{
    Loads().finishAtOnce = true;
    managed::Ref<QuarnEngine::Object> a = Asset("b1:a", 1), b = Asset("b2:b", 2);
    cache->Load(Id("b1", "a"), false);
    cache->Load(Id("b1", "a"), false);
    cache->Load(Id("b2", "b"), false);
    poolstest::Pump();
    ASSERT_NE(nullptr, cache->FindEntry(a.Get()));

    cache->Release(nullptr);
    managed::Ref<QuarnEngine::Object> stranger = poolstest::MakeObject(99);
    cache->Release(stranger.Get());
    EXPECT_EQ(2, poolstest::EngineLogCount("Release: "));

    // Unload now with a holder left keeps the entry; at zero it goes with its bundle.
    cache->Release(a.Get(), true);
    EXPECT_EQ(1, cache->FindEntry(Id("b1", "a"))->RefCount);
    cache->Release(a.Get(), true);
    EXPECT_EQ(nullptr, cache->FindEntry(Id("b1", "a")));
    EXPECT_EQ(std::vector<std::string>{"b1"}, Loads().unloads);

    // ReleaseTime reaches the entries present; new entries keep the 30 s default.
    cache->SetReleaseTime(5.0f);
    EXPECT_EQ(5.0f, cache->FindEntry(Id("b2", "b"))->CurrentDelay);
    cache->Load(Id("b1", "a"), false);
    EXPECT_EQ(30.0f, cache->FindEntry(Id("b1", "a"))->ReleaseDelay);

    // ClearUnused gives back entries without holders only; Clear forgets without unloading.
    cache->Release(b.Get());
    cache->ClearUnused();
    EXPECT_EQ(nullptr, cache->FindEntry(Id("b2", "b")));
    EXPECT_EQ((std::vector<std::string>{"b1", "b2"}), Loads().unloads);
    cache->Clear();
    EXPECT_EQ(0, cache->EntryCount());
    EXPECT_EQ(nullptr, cache->FindEntry(a.Get()));
    EXPECT_EQ(2u, Loads().unloads.size());
}

TEST_F(AssetCacheTest, ThrottledMembersGrowWithTheBacklogAndLimitTheSweep)
{
    ThrottledCache throttled;
    int doneCount = 0;
    for (int i = 0; i < 12; ++i)
    {
        std::string name = "a" + std::to_string(i);
        Loads().assets["t:" + name] = poolstest::MakeObject(100 + i);
        throttled.LoadAsync(Id("t", name.c_str()), [&](QuarnEngine::Object* o) { doneCount += o != nullptr; });
    }
    EXPECT_EQ(12, throttled.PendingCount());
    EXPECT_TRUE(Loads().loads.empty());
    throttled.Update();
    // 4 + 12 / 5 = 6 started.
    EXPECT_EQ(6, throttled.InFlight());
    EXPECT_EQ(6u, Loads().loads.size());
    throttled.Update();
    EXPECT_EQ(6u, Loads().loads.size()) << "4 + 6 / 5 - 6 < 1";
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ(0, throttled.InFlight());
    for (int i = 0; i < 3; ++i)
    {
        throttled.Update();
        poolstest::FinishLoads();
        poolstest::Pump();
    }
    EXPECT_EQ(12, doneCount);
    // Immediate loads skip the queue and load now.
    throttled.LoadAsync(Id("t", "a0"), [](QuarnEngine::Object*) {}, true);
    EXPECT_EQ(2, throttled.FindEntry(Id("t", "a0"))->RefCount);
    EXPECT_EQ(12u, Loads().loads.size());

    // Over-release: negative count with an engine error each time.
    throttled.Release(Loads().assets["t:a1"].Get());
    throttled.Release(Loads().assets["t:a1"].Get());
    EXPECT_EQ(-1, throttled.FindEntry(Id("t", "a1"))->RefCount);
    EXPECT_EQ(1, poolstest::EngineLogCount("more often than loaded, count -1"));

    // Release every other entry at t = 0; a failed entry joins; at t = 16 one sweep gives back
    // five expired entries and drops the failed one regardless of the limit.
    fwtest::Engine().time = 0;
    for (int i = 2; i < 12; ++i)
        throttled.Release(Loads().assets["t:a" + std::to_string(i)].Get());
    throttled.LoadAsync(Id("t", "broken"), [](QuarnEngine::Object*) {}, true);
    poolstest::FinishLoads();
    poolstest::Pump();
    ASSERT_TRUE(throttled.FindEntry(Id("t", "broken"))->HasError());
    fwtest::Engine().time = 31.0f;
    throttled.Update();
    EXPECT_EQ(nullptr, throttled.FindEntry(Id("t", "broken")));
    EXPECT_EQ(5u, Loads().unloads.size());
    throttled.Update();
    EXPECT_EQ(5u, Loads().unloads.size()) << "at most one sweep a second";
    fwtest::Engine().time = 32.0f;
    throttled.Update();
    EXPECT_EQ(10u, Loads().unloads.size());
}

TEST_F(AssetCacheTest, LoadsOfALoadedIdReuseOnlyRequestsNobodyHolds)
{
    Loads().finishAtOnce = true;
    managed::Ref<QuarnEngine::Object> a = Asset("b:a", 1);
    cache->Load(Id("b", "a"), false);
    poolstest::Pump();
    managed::Ref<VelmoraRuntime::WaitForRequest> held = cache->Load(Id("b", "a"), false);
    EXPECT_FALSE(held->KeepWaiting());
    managed::Ref<VelmoraRuntime::WaitForRequest> other = cache->Load(Id("b", "a"), false);
    EXPECT_NE(held.Get(), other.Get()) << "a request still held is never handed out twice";
    VelmoraRuntime::WaitForRequest* raw = other.Get();
    other = nullptr;
    managed::Ref<VelmoraRuntime::WaitForRequest> reused = cache->Load(Id("b", "a"), false);
    EXPECT_EQ(raw, reused.Get());
    EXPECT_EQ(nullptr, reused->GetResult().Get()) << "rewound until tested";
    EXPECT_FALSE(reused->KeepWaiting());
    EXPECT_EQ(a.Get(), reused->GetResult().Get());
    EXPECT_EQ(4, cache->FindEntry(Id("b", "a"))->RefCount);
}

TEST_F(AssetCacheTest, TheSharedCacheIsRegisteredForScripts)
{
    AssetCache* shared = AssetCache::Instance();
    EXPECT_EQ(shared, AssetCache::Instance());
    managed::Class* klass = VelmoraRuntime::RegisterAssetCacheClass();
    ASSERT_NE(nullptr, klass);
    for (const char* name : {"LoadAsync", "Load", "Release", "Clear", "ClearUnused", "get_ReleaseTime", "set_ReleaseTime"})
        EXPECT_NE(nullptr, managed::FindMethod(klass, name, -1)) << name;
}
TEST_F(AssetCacheTest, DroppedLoadsGiveTheirBundleAndReferenceBack)
{
    poolstest::ExpectDroppedLoadsGiveBack(
        *cache, [this](const char* key, int32_t id) { return Asset(key, id); },
        [&](float s) {
        fwtest::Engine().realtime += s;
        fwtest::Engine().time += s;
        cache->Update();
    }, "late", "held");
}

} // namespace assetcachetests
