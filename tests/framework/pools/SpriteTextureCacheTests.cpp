// Where the sprite and texture caches differ from the shared design: the asset types they keep,
// the load path of an immediate load, the names they ask for, and the texture's own unload.
#include <gtest/gtest.h>
#include "framework/pools/SpriteCache.h"
#include "framework/pools/TextureCache.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/framework/pools/PoolsTestSupport.h"

namespace spritetexturecachetests
{

// Stand-ins under the engine's class names (this program has no sprite or texture module).
class StandInSprite : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInSprite)
};
class StandInTexture : public QuarnEngine::Object
{
    MANAGED_OBJECT(StandInTexture)
};
class StandInTexture2D : public StandInTexture
{
    MANAGED_OBJECT(StandInTexture2D)
};
std::vector<QuarnEngine::Object*>& Unloaded()
{
    static std::vector<QuarnEngine::Object*> list;
    return list;
}
void UnloadAsset(managed::Object* asset)
{
    Unloaded().push_back(static_cast<QuarnEngine::Object*>(asset));
    poolstest::LeaveMemory(static_cast<QuarnEngine::Object*>(asset));
}

void RegisterStandIns()
{
    static bool done = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* object = QuarnEngine::Object::StaticClass();
        if (image.FindClass("QuarnEngine", "Sprite") == nullptr)
            managed::ClassBuilder<StandInSprite>(image, "QuarnEngine", "Sprite").Parent(object);
        if (image.FindClass("QuarnEngine", "Texture") == nullptr)
        {
            managed::ClassBuilder<StandInTexture>(image, "QuarnEngine", "Texture").Parent(object);
            managed::ClassBuilder<StandInTexture2D>(image, "QuarnEngine", "Texture2D").Parent(StandInTexture::StaticClass());
        }
        return true;
    }();
    (void)done;
}

template <typename T>
managed::Ref<QuarnEngine::Object> Make(const char* key, int32_t id)
{
    managed::Ref<T> o = managed::New<T>();
    poolstest::GiveNativeBlock(o.Get(), id);
    poolstest::Loads().assets[key] = o;
    return o;
}

class SpriteTextureCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        poolstest::Start();
        VelmoraRuntime::Scheduler::ClearAll();
        RegisterStandIns();
        managed::RegisterTypedInternalCall("QuarnEngine.Resources::UnloadAsset", &UnloadAsset);
        Unloaded().clear();
        sprites = managed::New<VelmoraRuntime::SpriteCache>();
        textures = managed::New<VelmoraRuntime::TextureCache>();
    }
    void TearDown() override
    {
        sprites = nullptr;
        textures = nullptr;
        poolstest::Stop();
        VelmoraRuntime::Scheduler::ClearAll();
    }
    managed::Ref<VelmoraRuntime::SpriteCache> sprites;
    managed::Ref<VelmoraRuntime::TextureCache> textures;
};
TEST_F(SpriteTextureCacheTest, DroppedLoadsGiveTheirBundleAndReferenceBack)
{
    poolstest::ExpectDroppedLoadsGiveBack(*sprites, &Make<StandInSprite>,
        [&](float s) {
        fwtest::Engine().realtime += s;
        fwtest::Engine().time += s;
        sprites->Update();
    }, "late", "held");
    poolstest::ExpectDroppedLoadsGiveBack(*textures, &Make<StandInTexture2D>,
        [&](float s) {
        fwtest::Engine().realtime += s;
        fwtest::Engine().time += s;
        textures->Update();
    }, "texlate", "texheld");
}

} // namespace spritetexturecachetests

using spritetexturecachetests::SpriteTextureCacheTest;
namespace stc = spritetexturecachetests;

TEST_F(SpriteTextureCacheTest, SpritesAreExactlySpritesTexturesAnyTexture)
{
    poolstest::Loads().finishAtOnce = true;
    poolstest::Loads().local = false;
    managed::Ref<QuarnEngine::Object> sprite = stc::Make<stc::StandInSprite>("ui:icon.png", 1);
    stc::Make<stc::StandInTexture2D>("ui:sheet.png", 2);
    std::vector<QuarnEngine::Object*> got;
    auto done = [&](QuarnEngine::Object* a) { got.push_back(a); };
    sprites->LoadSprite(poolstest::Id("ui", "Icon"), done, false);
    sprites->LoadSprite(poolstest::Id("ui", "sheet"), done, false);
    managed::Ref<QuarnEngine::Object> photo = stc::Make<stc::StandInTexture2D>("photos:a.jpg", 3);
    textures->LoadTexture(poolstest::Id("photos", "A.jpg"), done, false);
    textures->LoadTexture(poolstest::Id("ui", "icon"), done, false);
    poolstest::Pump();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], sprite.Get());
    EXPECT_EQ(got[1], nullptr) << "a texture is no sprite";
    EXPECT_EQ(got[2], photo.Get());
    EXPECT_EQ(got[3], nullptr) << "a sprite is no texture";
    EXPECT_NE(sprites->FindEntry(poolstest::Id("ui", "sheet.png"))->Error.find("ui:sheet.png"), std::string::npos);
}

TEST_F(SpriteTextureCacheTest, ImmediateLoadsAskLoadNowOnlyForTextures)
{
    stc::Make<stc::StandInSprite>("ui:icon.png", 1);
    stc::Make<stc::StandInTexture2D>("ui:back.png", 2);
    sprites->LoadSprite(poolstest::Id("ui", "icon"), [](QuarnEngine::Object*) {}, true);
    textures->LoadTexture(poolstest::Id("ui", "back"), [](QuarnEngine::Object*) {}, true);
    poolstest::Pump();
    EXPECT_EQ(poolstest::Loads().loads, (std::vector<std::string>{"ui:icon.png:0", "ui:back.png:1"}));
}

TEST_F(SpriteTextureCacheTest, UnloadingATextureEntryUnloadsTheTextureToo)
{
    poolstest::Loads().finishAtOnce = true;
    poolstest::Loads().local = false;
    managed::Ref<QuarnEngine::Object> sprite = stc::Make<stc::StandInSprite>("ui:icon.png", 1);
    managed::Ref<QuarnEngine::Object> back = stc::Make<stc::StandInTexture2D>("ui:back.png", 2);
    QuarnEngine::Object* s = nullptr;
    QuarnEngine::Object* t = nullptr;
    sprites->LoadSprite(poolstest::Id("ui", "icon"), [&](QuarnEngine::Object* a) { s = a; }, false);
    textures->LoadTexture(poolstest::Id("ui", "back"), [&](QuarnEngine::Object* a) { t = a; }, false);
    poolstest::Pump();
    ASSERT_TRUE(s != nullptr && t != nullptr);
    sprites->ReleaseSprite(s, true);
    textures->ReleaseTexture(t, true);
    EXPECT_EQ(poolstest::Loads().unloads, (std::vector<std::string>{"ui", "ui"}));
    EXPECT_EQ(stc::Unloaded(), (std::vector<QuarnEngine::Object*>{back.Get()}));
    EXPECT_EQ(sprites->EntryCount(), 0);
}

// A texture already in memory when the cache loads it (a script loaded it itself and holds it)
// is not the cache's to unload: when the entry goes by any way, only the bundle is given back.
// One the cache's load brought in goes with the entry, also when loaded again after that.
TEST_F(SpriteTextureCacheTest, OnlyATextureTheCacheBroughtInIsUnloadedWithItsEntry)
{
    poolstest::InstallRegistrationWatch();
    poolstest::Loads().finishAtOnce = true;
    poolstest::Loads().local = false;
    enum class Leave
    {
        ReleaseNow,
        ClearUnused,
        Sweep
    };
    struct Row
    {
        const char* what;
        bool inMemoryBefore;
        Leave leave;
        bool unloaded;
    };
    const Row rows[] = {
        {"brought in, released at once", false, Leave::ReleaseNow, true},
        {"brought in, cleared as unused", false, Leave::ClearUnused, true},
        {"brought in, swept after its delay", false, Leave::Sweep, true},
        {"a script's, released at once", true, Leave::ReleaseNow, false},
        {"a script's, cleared as unused", true, Leave::ClearUnused, false},
        {"a script's, swept after its delay", true, Leave::Sweep, false},
    };
    int n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string name = "tex" + std::to_string(n);
        managed::Ref<QuarnEngine::Object> texture = stc::Make<stc::StandInTexture2D>(("ui:" + name + ".png").c_str(), 50 + n);
        ++n;
        if (row.inMemoryBefore)
            poolstest::Loads().inMemory.push_back(texture.Get());
        stc::Unloaded().clear();
        const size_t bundlesBefore = poolstest::Loads().unloads.size();
        QuarnEngine::Object* got = nullptr;
        textures->LoadTexture(poolstest::Id("ui", name.c_str()), [&](QuarnEngine::Object* a) { got = a; }, false);
        poolstest::Pump();
        ASSERT_EQ(got, texture.Get());
        if (row.leave == Leave::ReleaseNow)
            textures->ReleaseTexture(got, true);
        else
        {
            textures->ReleaseTexture(got, false);
            if (row.leave == Leave::ClearUnused)
                textures->ClearUnused();
            else
                for (int second = 0; second < 40 && textures->EntryCount() != 0; ++second)
                {
                    fwtest::Engine().realtime += 1.0f;
                    fwtest::Engine().time += 1.0f;
                    textures->Update();
                }
        }
        EXPECT_EQ(textures->EntryCount(), 0);
        EXPECT_EQ(poolstest::Loads().unloads.size(), bundlesBefore + 1) << "the bundle goes back either way";
        EXPECT_EQ(stc::Unloaded(), row.unloaded ? std::vector<QuarnEngine::Object*>{texture.Get()}
                                                : std::vector<QuarnEngine::Object*>{});
    }
    // The cache's own texture, unloaded with its entry, is brought in again by the next load.
    managed::Ref<QuarnEngine::Object> again = poolstest::Loads().assets["ui:tex0.png"];
    stc::Unloaded().clear();
    QuarnEngine::Object* got = nullptr;
    textures->LoadTexture(poolstest::Id("ui", "tex0"), [&](QuarnEngine::Object* a) { got = a; }, false);
    poolstest::Pump();
    ASSERT_EQ(got, again.Get());
    textures->ReleaseTexture(got, true);
    EXPECT_EQ(stc::Unloaded(), std::vector<QuarnEngine::Object*>{again.Get()});
}
