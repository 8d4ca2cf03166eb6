#include <gtest/gtest.h>
#include <thread>
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/WeakValueDictionary.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace referencetrackertests
{
using VelmoraRuntime::AssetReferenceTracker;
using VelmoraRuntime::PrefabInstanceHolder;

struct FakePrefabCache
{
    // "retain:<id>" / "release:<id>" with the calling thread's main-ness.
    std::vector<std::string> calls;
    std::thread::id mainThread;
    bool offMainRelease = false;
    bool answer = true;
};
FakePrefabCache& Cache()
{
    static FakePrefabCache cache;
    return cache;
}
int32_t IdOf(QuarnEngine::Object* o);
bool FakeRetain(QuarnEngine::Object* prefab)
{
    Cache().calls.push_back("retain:" + std::to_string(IdOf(prefab)));
    return Cache().answer;
}
void FakeRelease(QuarnEngine::Object* prefab, bool)
{
    if (std::this_thread::get_id() != Cache().mainThread)
        Cache().offMainRelease = true;
    Cache().calls.push_back("release:" + std::to_string(IdOf(prefab)));
}
const VelmoraRuntime::PrefabCacheCalls kFakeCalls = {&FakeRetain, &FakeRelease};
int32_t IdOf(QuarnEngine::Object* o) { return QuarnEngine::ObjectIdentity::GetInstanceID(o); }

class ReferenceTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        AssetReferenceTracker::Reset();
        Cache() = FakePrefabCache();
        Cache().mainThread = std::this_thread::get_id();
        previousCalls = AssetReferenceTracker::GetPrefabCacheCalls();
        AssetReferenceTracker::SetPrefabCacheCalls(&kFakeCalls);
    }
    void TearDown() override
    {
        AssetReferenceTracker::Reset();
        // The shared prefab pool's calls go back, as other tests' pools expect them.
        AssetReferenceTracker::SetPrefabCacheCalls(previousCalls);
        VelmoraRuntime::Scheduler::SetReleaseTick(nullptr);
        poolstest::Stop();
    }
    const VelmoraRuntime::PrefabCacheCalls* previousCalls = nullptr;
};

TEST_F(ReferenceTrackerTest, HoldersAreFoundByInstanceAndSwapReferencesAtOnce)
{
    managed::Ref<QuarnEngine::Object> instance = poolstest::MakeObject(10);
    managed::Ref<QuarnEngine::Object> first = poolstest::MakeObject(1), second = poolstest::MakeObject(2);
    managed::Ref<PrefabInstanceHolder> holder = AssetReferenceTracker::GetPrefabInstanceHolder(instance.Get(), first.Get());
    EXPECT_TRUE(holder->m_Retained);
    EXPECT_EQ(holder.Get(), AssetReferenceTracker::GetPrefabInstanceHolder(instance.Get(), first.Get()).Get());
    EXPECT_EQ(std::vector<std::string>{"retain:1"}, Cache().calls);
    AssetReferenceTracker::GetPrefabInstanceHolder(instance.Get(), second.Get());
    EXPECT_EQ((std::vector<std::string>{"retain:1", "release:1", "retain:2"}), Cache().calls);
    // A prefab the cache does not know is held but not retained, so never released.
    Cache().answer = false;
    managed::Ref<QuarnEngine::Object> other = poolstest::MakeObject(11);
    managed::Ref<PrefabInstanceHolder> unretained = AssetReferenceTracker::GetPrefabInstanceHolder(other.Get(), first.Get());
    EXPECT_FALSE(unretained->m_Retained);
    unretained = nullptr;
    EXPECT_EQ(0, AssetReferenceTracker::PendingPrefabReleaseCount());
}

TEST_F(ReferenceTrackerTest, ADeadHolderIsReleasedOnTheMainThreadInTheNextDrain)
{
    managed::Ref<QuarnEngine::Object> instance = poolstest::MakeObject(10), prefab = poolstest::MakeObject(1);
    managed::Ref<PrefabInstanceHolder> holder = AssetReferenceTracker::GetPrefabInstanceHolder(instance.Get(), prefab.Get());
    Cache().calls.clear();
    // The last reference goes on another thread, as the collector's would.
    std::thread collector([h = std::move(holder)]() mutable { h = nullptr; });
    collector.join();
    EXPECT_TRUE(Cache().calls.empty());
    EXPECT_EQ(1, AssetReferenceTracker::PendingPrefabReleaseCount());
    VelmoraRuntime::Scheduler::Drain();
    EXPECT_EQ(std::vector<std::string>{"release:1"}, Cache().calls);
    EXPECT_FALSE(Cache().offMainRelease);
    EXPECT_EQ(0, AssetReferenceTracker::PendingPrefabReleaseCount());
    // The dead entry stays until the purge, 5 s of game time after the last one.
    EXPECT_EQ(1, AssetReferenceTracker::PrefabHolderEntryCount());
    fwtest::Engine().time = 4.9f;
    AssetReferenceTracker::Update();
    EXPECT_EQ(1, AssetReferenceTracker::PrefabHolderEntryCount());
    fwtest::Engine().time = 5.0f;
    AssetReferenceTracker::Update();
    EXPECT_EQ(0, AssetReferenceTracker::PrefabHolderEntryCount());
}

TEST_F(ReferenceTrackerTest, DestroyedPrefabsAreNotGivenBack)
{
    managed::Ref<QuarnEngine::Object> instance = poolstest::MakeObject(10), prefab = poolstest::MakeObject(1);
    managed::Ref<PrefabInstanceHolder> holder = AssetReferenceTracker::GetPrefabInstanceHolder(instance.Get(), prefab.Get());
    fwtest::DestroyWrapper(prefab.Get());
    holder = nullptr;
    EXPECT_EQ(0, AssetReferenceTracker::PendingPrefabReleaseCount());
}

// A holder whose release fails while it is finalised.
class FailingHolder : public PrefabInstanceHolder
{
public:
    using PrefabInstanceHolder::Release;
    void Release(bool fromFinalizer) override
    {
        if (fromFinalizer)
            managed::RaiseException("System", "InvalidOperationException", "release failed");
        PrefabInstanceHolder::Release(fromFinalizer);
    }
};

TEST_F(ReferenceTrackerTest, AFailingFinalizerIsLoggedAndStillQueuesTheRelease)
{
    managed::Ref<QuarnEngine::Object> prefab = poolstest::MakeObject(1);
    managed::Ref<FailingHolder> holder = managed::New<FailingHolder>();
    holder->SetAsset(prefab.Get());
    ASSERT_TRUE(holder->m_Retained);
    EXPECT_NO_THROW(holder = nullptr);
    EXPECT_TRUE(poolstest::EngineLogHas("PrefabInstanceHolder finalizer failed"));
    EXPECT_EQ(1, AssetReferenceTracker::PendingPrefabReleaseCount());
    AssetReferenceTracker::Update();
    EXPECT_EQ((std::vector<std::string>{"retain:1", "release:1"}), Cache().calls);
}

TEST(WeakValueDictionaryTest, DeadEntriesAreReusedLiveOnesRefused)
{
    poolstest::Start();
    VelmoraRuntime::WeakValueDictionary<int32_t, managed::Object> map;
    managed::Ref<managed::Object> a = managed::New<managed::Object>();
    map.Add(1, a.Get());
    managed::Ref<managed::Object> found;
    EXPECT_TRUE(map.TryGetValue(1, found));
    EXPECT_EQ(a.Get(), found.Get());
    EXPECT_EQ("ArgumentException", fwtest::RaisedClass([&] { map.Add(1, a.Get()); }));
    found = nullptr;
    a = nullptr;
    EXPECT_FALSE(map.TryGetValue(1, found));
    EXPECT_EQ(nullptr, map[1].Get());
    EXPECT_EQ("KeyNotFoundException", fwtest::RaisedClass([&] { map[2]; }));
    managed::Ref<managed::Object> b = managed::New<managed::Object>();
    map.Add(1, b.Get());
    EXPECT_TRUE(map.TryGetValue(1, found));
    map.Add(2, managed::New<managed::Object>().Get());
    EXPECT_EQ(2, map.get_Count());
    map.Purge();
    EXPECT_EQ(1, map.get_Count());
    EXPECT_TRUE(map.ContainsKey(1));
}
} // namespace referencetrackertests
