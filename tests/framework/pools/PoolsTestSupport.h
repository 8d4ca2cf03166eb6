#pragma once
// The pools' engine in tests: fake engine objects with instance ids, asset loads answered by
// the test (the cache seam), and coroutines collected and stepped by the test.
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/pools/RefCountedCache.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace poolstest
{
// An engine object wrapper with a native block carrying `id` as its instance id.
template <typename T = QuarnEngine::Object>
managed::Ref<T> MakeObject(int32_t id);
// Gives a wrapper of any class such a native block.
void GiveNativeBlock(QuarnEngine::Object* o, int32_t id);

class FakeRequest : public VelmoraRuntime::LoadObjectRequest
{
public:
    bool done = false;
    managed::Ref<QuarnEngine::Object> asset;
    bool KeepWaiting() override { return !done; }
    managed::Ref<QuarnEngine::Object> GetAsset() override { return asset; }
};

struct FakeLoads
{
    // Every load: "<bundle>:<asset>:<now>".
    std::vector<std::string> loads;
    std::vector<managed::Ref<FakeRequest>> requests;
    std::vector<std::string> unloads;
    std::vector<managed::Enumerator> routines;
    // The asset a load answers by id text; an id absent answers an error.
    std::map<std::string, managed::Ref<QuarnEngine::Object>> assets;
    bool finishAtOnce = false;
    bool local = true;
    // The engine's memory as the caches' registration watch sees it: an answered asset not in
    // memory comes in (its registration is journalled); an unloaded one leaves.
    std::vector<QuarnEngine::Object*> inMemory;
    std::vector<QuarnEngine::Object*> registered;
};
FakeLoads& Loads();

// The engine's registration watch calls over the journal above, installed by the tests that
// need them (without them a cache takes every asset as its load's own).
void InstallRegistrationWatch();
// Resources.UnloadAsset's effect on that memory.
void LeaveMemory(QuarnEngine::Object* asset);

// Starts the foundation fakes and installs the cache seam; fresh state each call.
void Start();
void Stop();
// Finishes every started request (asset, or the error "missing <id>").
void FinishLoads();
// Steps every collected coroutine whose current yield no longer waits; drops finished ones.
void Pump(int rounds = 4);
VelmoraRuntime::AssetID Id(const char* bundle, const char* asset);
bool EngineLogHas(const std::string& part);
int EngineLogCount(const std::string& part);

// The loads their callers dropped, the same for every member of the cache design: a load that
// finishes after its entry left the cache gives the bundle back and records nothing, and a
// request waited on and let go while its entry loads gives the load's reference back, so the loaded entry is
// swept (frames of `step` seconds through `frame`) and its bundle given back. `make` answers an
// asset of the cache's kind for an id text ("bundle:asset") and an instance id.
template <typename Cache>
void ExpectDroppedLoadsGiveBack(Cache& cache, const std::function<managed::Ref<QuarnEngine::Object>(const char*, int32_t)>& make,
                                const std::function<void(float)>& frame, const char* late, const char* held)
{
    const size_t unloadsBefore = Loads().unloads.size();
    const std::string lateKey = std::string(late) + ":a", heldKey = std::string(held) + ":b";
    managed::Ref<QuarnEngine::Object> lateAsset = make(lateKey.c_str(), 901);
    managed::Ref<VelmoraRuntime::WaitForRequest> request = cache.Load(Id(late, "a"), false);
    cache.Clear();
    FinishLoads();
    Pump();
    ASSERT_EQ(Loads().unloads.size(), unloadsBefore + 1) << "the late load's bundle went back at once";
    EXPECT_EQ(Loads().unloads.back(), late);
    EXPECT_EQ(cache.FindEntry(lateAsset.Get()), nullptr);
    EXPECT_FALSE(request->KeepWaiting());
    EXPECT_FALSE(request->GetResult()) << "no asset of a given-back bundle";
    request = nullptr;

    managed::Ref<QuarnEngine::Object> heldAsset = make(heldKey.c_str(), 902);
    request = cache.Load(Id(held, "b"), false);
    ASSERT_NE(cache.FindEntry(Id(held, "b")), nullptr);
    EXPECT_EQ(cache.FindEntry(Id(held, "b"))->RefCount, 1);
    // Waited on, then let go unanswered (its holder went away mid-load): the reference goes back.
    EXPECT_TRUE(request->KeepWaiting());
    request = nullptr;
    EXPECT_EQ(cache.FindEntry(Id(held, "b"))->RefCount, 0);
    FinishLoads();
    Pump();
    ASSERT_NE(cache.FindEntry(heldAsset.Get()), nullptr) << "the load itself still lands";
    for (int i = 0; i < 4; ++i)
        frame(100.0f);
    EXPECT_EQ(cache.FindEntry(Id(held, "b")), nullptr) << "swept as after a release";
    ASSERT_EQ(Loads().unloads.size(), unloadsBefore + 2);
    EXPECT_EQ(Loads().unloads.back(), held);

    // A request nobody waited on, or one that answered, leaves the reference with the caller.
    make(heldKey.c_str(), 903);
    cache.Load(Id(held, "b"), false);
    request = cache.Load(Id(held, "b"), false);
    EXPECT_EQ(cache.FindEntry(Id(held, "b"))->RefCount, 2);
    FinishLoads();
    Pump();
    EXPECT_FALSE(request->KeepWaiting());
    request = nullptr;
    ASSERT_NE(cache.FindEntry(Id(held, "b")), nullptr);
    EXPECT_EQ(cache.FindEntry(Id(held, "b"))->RefCount, 2);

    // Waited on, and let go after its asset landed but before it asked again: nobody was given
    // the asset, so the reference goes back as well.
    const std::string lastKey = std::string(held) + ":c";
    make(lastKey.c_str(), 904);
    request = cache.Load(Id(held, "c"), false);
    EXPECT_TRUE(request->KeepWaiting());
    FinishLoads();
    Pump();
    ASSERT_NE(cache.FindEntry(Id(held, "c")), nullptr);
    EXPECT_EQ(cache.FindEntry(Id(held, "c"))->RefCount, 1);
    request = nullptr;
    EXPECT_EQ(cache.FindEntry(Id(held, "c"))->RefCount, 0);
}
} // namespace poolstest
