// Where the material cache differs from the shared design: it keeps materials only (a texture
// under the id fails the entry, naming the id), runs on real time with a 30 s delay, and
// refuses a release beyond the loads so the entry is still given back.
#include <gtest/gtest.h>
#include "framework/pools/MaterialCache.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace materialcachetests
{
using poolstest::Id;
using poolstest::Loads;

// Stand-ins under the engine's class names (this program has no graphics module).
class StandInMaterial : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInMaterial)
};
class StandInDerivedMaterial : public StandInMaterial
{
    MANAGED_OBJECT(StandInDerivedMaterial)
};
class StandInTextureForMaterials : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInTextureForMaterials)
};

void RegisterStandIns()
{
    static bool done = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        if (image.FindClass("QuarnEngine", "Material") == nullptr)
        {
            managed::ClassBuilder<StandInMaterial>(image, "QuarnEngine", "Material").Parent(QuarnEngine::Object::StaticClass());
            managed::ClassBuilder<StandInDerivedMaterial>(image, "QuarnEngine", "DerivedMaterialForTests")
                .Parent(StandInMaterial::StaticClass());
        }
        managed::ClassBuilder<StandInTextureForMaterials>(image, "QuarnEngine", "TextureForMaterialTests")
            .Parent(QuarnEngine::Object::StaticClass());
        return true;
    }();
    (void)done;
}

template <typename T>
managed::Ref<QuarnEngine::Object> Make(const char* key, int32_t id)
{
    managed::Ref<T> o = managed::New<T>();
    poolstest::GiveNativeBlock(o.Get(), id);
    Loads().assets[key] = o;
    return o;
}

class MaterialCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        RegisterStandIns();
        cache = managed::New<VelmoraRuntime::MaterialCache>();
    }
    void TearDown() override
    {
        cache = nullptr;
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
    }
    void Frame(float realtimeStep)
    {
        fwtest::Engine().realtime += realtimeStep;
        VelmoraRuntime::Scheduler::Drain();
        poolstest::Pump();
    }
    managed::Ref<VelmoraRuntime::MaterialCache> cache;
};
TEST_F(MaterialCacheTest, DroppedLoadsGiveTheirBundleAndReferenceBack)
{
    poolstest::ExpectDroppedLoadsGiveBack(*cache, &Make<StandInMaterial>,
        [&](float s) {
        fwtest::Engine().realtime += s;
        fwtest::Engine().time += s;
        cache->Update();
    }, "late", "held");
}

} // namespace materialcachetests

using namespace materialcachetests;

TEST_F(MaterialCacheTest, MaterialsAndDerivedOnesAreKeptTexturesFailNamingTheId)
{
    managed::Ref<QuarnEngine::Object> plain = Make<StandInMaterial>("m:stone", 1);
    managed::Ref<QuarnEngine::Object> derived = Make<StandInDerivedMaterial>("m:glow", 2);
    Make<StandInTextureForMaterials>("m:picture", 3);
    std::vector<QuarnEngine::Object*> got;
    auto done = [&](QuarnEngine::Object* a) { got.push_back(a); };
    cache->LoadAsync(Id("m", "stone"), done);
    cache->LoadAsync(Id("m", "stone"), done);
    cache->LoadAsync(Id("m", "glow"), done);
    cache->LoadAsync(Id("m", "picture"), done);
    EXPECT_EQ(3u, Loads().loads.size()) << "one bundle load per id";
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{plain.Get(), plain.Get(), derived.Get(), nullptr}), got);
    EXPECT_EQ(2, cache->FindEntry(Id("m", "stone"))->RefCount);
    EXPECT_NE(std::string::npos, cache->FindEntry(Id("m", "picture"))->Error.find("m:picture"));
    EXPECT_EQ(30.0f, cache->FindEntry(Id("m", "stone"))->CurrentDelay);
}

TEST_F(MaterialCacheTest, ReleasedMaterialsGoAfterThirtyRealSecondsAndOverReleasesAreRefused)
{
    Loads().finishAtOnce = true;
    managed::Ref<QuarnEngine::Object> m = Make<StandInMaterial>("m:stone", 1);
    cache->Load(Id("m", "stone"), false);
    poolstest::Pump();
    fwtest::Engine().realtime = 100;
    cache->Release(m.Get());
    // One release too many: an error, and the count stays at 0 so the entry still expires.
    cache->Release(m.Get());
    EXPECT_EQ(1, poolstest::EngineLogCount("more often than loaded"));
    EXPECT_EQ(0, cache->FindEntry(Id("m", "stone"))->RefCount);
    EXPECT_EQ(100.0f, cache->FindEntry(Id("m", "stone"))->LastFreeTime);
    Frame(30.0f);
    EXPECT_EQ(1, cache->EntryCount()) << "exactly 30 s is not past the delay";
    Frame(0.25f);
    EXPECT_EQ(0, cache->EntryCount());
    EXPECT_EQ(std::vector<std::string>{"m"}, Loads().unloads);

    // An over-release with unload-now gives nothing back twice.
    cache->Load(Id("m", "stone"), false);
    poolstest::Pump();
    cache->Release(m.Get(), true);
    EXPECT_EQ(0, cache->EntryCount());
    cache->Release(m.Get(), true);
    EXPECT_EQ(2u, Loads().unloads.size());
}
