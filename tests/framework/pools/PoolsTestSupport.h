#pragma once
// The pools' engine in tests: fake engine objects with instance ids, asset loads answered by
// the test (the cache seam), and coroutines collected and stepped by the test.
#include <functional>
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
};
FakeLoads& Loads();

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
} // namespace poolstest
