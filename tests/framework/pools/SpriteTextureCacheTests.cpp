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
void UnloadAsset(managed::Object* asset) { Unloaded().push_back(static_cast<QuarnEngine::Object*>(asset)); }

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
