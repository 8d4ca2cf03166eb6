// Where the font cache differs from the shared design: fonts only, real time, every-frame sweep,
// no delay while loading, and a load that finishes after its entry left gives the bundle back.
#include <gtest/gtest.h>
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "framework/pools/FontCache.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace fontcachetests
{
using poolstest::Id;
using poolstest::Loads;
using VelmoraRuntime::FontCache;

managed::Ref<QuarnEngine::Object> MakeFont(const char* key, int32_t id)
{
    QuarnEngine::RegisterEventsApiClasses();
    managed::Ref<QuarnEngine::Font> font = managed::New<QuarnEngine::Font>();
    poolstest::GiveNativeBlock(font.Get(), id);
    Loads().assets[key] = font;
    return font;
}

class FontCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        cache = managed::New<FontCache>();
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
    std::function<void(QuarnEngine::Object*)> Keep()
    {
        return [this](QuarnEngine::Object* font) { got.push_back(font); };
    }
    managed::Ref<FontCache> cache;
    std::vector<QuarnEngine::Object*> got;
};

TEST_F(FontCacheTest, OneLoadPerIdSharedByItsUsersAndReusedWithinTheDelay)
{
    managed::Ref<QuarnEngine::Object> font = MakeFont("fonts:serif", 1);
    cache->LoadAsync(Id("fonts", "serif"), Keep());
    cache->LoadAsync(Id("fonts", "serif"), Keep());
    ASSERT_EQ(1u, Loads().loads.size());
    VelmoraRuntime::FontCacheItem* item = cache->FindEntry(Id("fonts", "serif"));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(2, item->RefCount);
    EXPECT_EQ(0.0f, item->CurrentDelay) << "no delay while loading";
    EXPECT_EQ(30.0f, item->ReleaseDelay);
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{font.Get(), font.Get()}), got);
    EXPECT_EQ(30.0f, item->CurrentDelay);
    EXPECT_TRUE(item->IsLoaded());

    fwtest::Engine().realtime = 10.0f;
    cache->Release(font.Get(), false);
    cache->Release(font.Get(), false);
    EXPECT_EQ(10.0f, item->LastFreeTime);
    Frame(29.0f);
    managed::Ref<VelmoraRuntime::FontLoadWait> wait = cache->LoadFont(Id("fonts", "serif"));
    EXPECT_FALSE(wait->KeepWaiting());
    EXPECT_EQ(font.Get(), wait->GetResult().Get());
    EXPECT_EQ(1u, Loads().loads.size()) << "reused without loading";
    cache->Release(font.Get(), false);
    Frame(30.0f);
    EXPECT_EQ(1, cache->EntryCount()) << "exactly 30 s is not past the delay";
    Frame(0.5f);
    EXPECT_EQ(0, cache->EntryCount());
    EXPECT_EQ(nullptr, cache->FindEntry(font.Get()));
    EXPECT_EQ(std::vector<std::string>{"fonts"}, Loads().unloads);
    // A later request loads again.
    cache->LoadAsync(Id("fonts", "serif"), Keep());
    EXPECT_EQ(2u, Loads().loads.size());
}

TEST_F(FontCacheTest, FailedAndNonFontLoadsCallBackWithNoneAndAreDroppedWhileHeld)
{
    managed::Ref<QuarnEngine::Object> notFont = poolstest::MakeObject<QuarnEngine::Object>(3);
    Loads().assets["fonts:picture"] = notFont;
    cache->LoadAsync(Id("fonts", "missing"), Keep());
    cache->LoadAsync(Id("fonts", "picture"), Keep());
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ((std::vector<QuarnEngine::Object*>{nullptr, nullptr}), got);
    EXPECT_TRUE(poolstest::EngineLogHas("missing fonts:missing"));
    ASSERT_NE(nullptr, cache->FindEntry(Id("fonts", "picture")));
    EXPECT_NE(std::string::npos, cache->FindEntry(Id("fonts", "picture"))->Error.find("fonts:picture"));
    EXPECT_EQ(1, cache->FindEntry(Id("fonts", "picture"))->RefCount);
    Frame(0.0f);
    EXPECT_EQ(0, cache->EntryCount()) << "failed items go at the next sweep";
    EXPECT_TRUE(Loads().unloads.empty());
}

TEST_F(FontCacheTest, ALoadFinishingAfterItsItemWasDroppedGivesTheBundleBackAndRecordsNothing)
{
    managed::Ref<QuarnEngine::Object> font = MakeFont("fonts:late", 4);
    cache->LoadAsync(Id("fonts", "late"), Keep());
    cache->Clear();
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ(std::vector<std::string>{"fonts"}, Loads().unloads) << "given back at once";
    EXPECT_EQ(nullptr, cache->FindEntry(font.Get()));
    EXPECT_EQ(std::vector<QuarnEngine::Object*>{nullptr}, got) << "the caller holds no font of an unloaded bundle";
    // A release of it is now a font the cache does not know.
    cache->Release(font.Get(), true);
    EXPECT_TRUE(poolstest::EngineLogHas("is not in the cache"));
    EXPECT_EQ(1u, Loads().unloads.size());

    // The same for a cache that went away while the load ran.
    managed::Ref<QuarnEngine::Object> other = MakeFont("extra:late", 5);
    cache->LoadAsync(Id("extra", "late"), Keep());
    cache = nullptr;
    poolstest::FinishLoads();
    poolstest::Pump();
    EXPECT_EQ((std::vector<std::string>{"fonts", "extra"}), Loads().unloads);
}

TEST_F(FontCacheTest, ReleasesOfUnknownOrNullFontsLogAndChangeNothing)
{
    Loads().finishAtOnce = true;
    managed::Ref<QuarnEngine::Object> font = MakeFont("fonts:serif", 1);
    managed::Ref<QuarnEngine::Object> stranger = MakeFont("fonts:other", 2);
    cache->LoadAsync(Id("fonts", "serif"), Keep());
    poolstest::Pump();
    cache->Release(stranger.Get(), true);
    cache->Release(nullptr, true);
    EXPECT_TRUE(poolstest::EngineLogHas("is not in the cache"));
    EXPECT_TRUE(poolstest::EngineLogHas("the asset is null"));
    EXPECT_EQ(1, cache->FindEntry(Id("fonts", "serif"))->RefCount);
    EXPECT_TRUE(Loads().unloads.empty());
    // Release now with the last user: unloaded and forgotten at once.
    cache->Release(font.Get(), true);
    EXPECT_EQ(0, cache->EntryCount());
    EXPECT_EQ(std::vector<std::string>{"fonts"}, Loads().unloads);
}

TEST_F(FontCacheTest, ReleaseTimeAppliesToPresentItemsOnlyAndClearUnusedUnloadsAtOnce)
{
    Loads().finishAtOnce = true;
    managed::Ref<QuarnEngine::Object> a = MakeFont("a:font", 1), b = MakeFont("b:font", 2), c = MakeFont("c:font", 3);
    cache->LoadAsync(Id("a", "font"), Keep());
    poolstest::Pump();
    cache->SetReleaseTime(5.0f);
    EXPECT_EQ(5.0f, cache->GetReleaseTime());
    cache->LoadAsync(Id("b", "font"), Keep());
    cache->LoadAsync(Id("c", "font"), Keep());
    poolstest::Pump();
    EXPECT_EQ(5.0f, cache->FindEntry(Id("a", "font"))->CurrentDelay);
    EXPECT_EQ(30.0f, cache->FindEntry(Id("b", "font"))->CurrentDelay) << "later items wait 30 s";
    cache->Release(a.Get(), false);
    cache->Release(b.Get(), false);
    Frame(5.5f);
    EXPECT_EQ(nullptr, cache->FindEntry(Id("a", "font")));
    ASSERT_NE(nullptr, cache->FindEntry(Id("b", "font")));
    cache->ClearUnused();
    EXPECT_EQ(nullptr, cache->FindEntry(Id("b", "font")));
    EXPECT_NE(nullptr, cache->FindEntry(Id("c", "font"))) << "held items stay";
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Loads().unloads);
}

TEST_F(FontCacheTest, TheSharedInstanceAndScriptMembers)
{
    EXPECT_EQ(FontCache::Instance(), FontCache::Instance());
    managed::Class* klass = VelmoraRuntime::RegisterFontCacheClass();
    for (const char* name : {"LoadAsync", "Load", "Release", "Clear", "ClearUnused", "get_ReleaseTime", "set_ReleaseTime"})
        EXPECT_NE(nullptr, managed::FindMethod(klass, name, -1)) << name;
}
TEST_F(FontCacheTest, DroppedLoadsGiveTheirBundleAndReferenceBack)
{
    poolstest::ExpectDroppedLoadsGiveBack(*cache, &MakeFont,
        [&](float s) {
        fwtest::Engine().realtime += s;
        fwtest::Engine().time += s;
        cache->Update();
    }, "late", "held");
}

} // namespace fontcachetests
