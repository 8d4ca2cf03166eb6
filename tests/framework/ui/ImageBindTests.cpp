// The image variable binds over caches the test answers: late answers for an older id are
// dropped, failed loads log and keep what is shown, every reference a load handed out goes back,
// and the raw image loads at most once a frame. The sprite cache's SetImageSprite puts the sprite
// on a real image with its keeper.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/SpriteCache.h"
#include "framework/pools/TextureCache.h"
#include "framework/ui/ImageBinds.h"
#include "framework/ui/components/RawImageAssetLoader.h"
#include "framework/ui/UIBindCalls.h"
#include "framework/ui/UIVariable.h"
#include "platform/managed/Format.h"
#include "tests/framework/ui/UIBindTestSupport.h"

using namespace VelmoraRuntime;

namespace imagebindtests
{
struct Pending
{
    std::string id;
    std::function<void(QuarnEngine::Object*)> done;
};
struct Fake
{
    std::vector<Pending> sprites, textures;
    std::vector<std::string> released;
    std::map<std::string, managed::Ref<QuarnEngine::Object>> assets;
};
Fake& F()
{
    static Fake f;
    return f;
}
std::string Text(const AssetID& id) { return CacheSupport::IdText(id); }
std::string NameOf(QuarnEngine::Object* o)
{
    for (auto& pair : F().assets)
        if (pair.second.Get() == o)
            return pair.first;
    return "?";
}
managed::Ref<managed::Object> LoadSprite(const AssetID& id, std::function<void(QuarnEngine::Object*)> done, bool)
{
    F().sprites.push_back({Text(id), std::move(done)});
    return nullptr;
}
void LoadTexture(const AssetID& id, std::function<void(QuarnEngine::Object*)> done, bool)
{
    F().textures.push_back({Text(id), std::move(done)});
}
void ReleaseAsset(QuarnEngine::Object* asset, bool) { F().released.push_back(NameOf(asset)); }
void SetImageSprite(QuarnEngine::Object* image, QuarnEngine::Object* sprite)
{
    if (sprite != nullptr)
        static_cast<UICore::Image*>(image)->SetSprite(sprite);
}

class ImageBindTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uibindtest::EnsureBindStarted(); }
    void SetUp() override
    {
        F() = Fake();
        ImageBindCaches& c = GetImageBindCaches();
        c.loadSprite = &LoadSprite;
        c.releaseSprite = &ReleaseAsset;
        c.setImageSprite = &SetImageSprite;
        c.loadTexture = &LoadTexture;
        c.releaseTexture = &ReleaseAsset;
        w = std::make_unique<uibindtest::BindWorld>();
        root = w->Object("Screen");
        table = w->Add<UIVariableTable>(root);
        icon = table->AddVariable("icon", UIVariableType::Asset);
        fill = table->AddVariable("fill", UIVariableType::Float);
    }
    void TearDown() override
    {
        w.reset();
        GetImageBindCaches() = ImageBindCaches();
        F() = Fake();
    }
    // Stand-in assets: engine objects the binds only hand around.
    QuarnEngine::Object* Asset(const char* name)
    {
        GameObject* go = w->Object(name);
        managed::Ref<QuarnEngine::Object> o(controlstest::ControlsWorld::Managed(go));
        F().assets[name] = o;
        return o.Get();
    }
    void Answer(std::vector<Pending>& list, size_t i, QuarnEngine::Object* asset) { list.at(i).done(asset); }
    std::unique_ptr<uibindtest::BindWorld> w;
    GameObject* root = nullptr;
    UIVariableTable* table = nullptr;
    managed::Ref<UIVariable> icon, fill;
};
} // namespace imagebindtests

using imagebindtests::F;
using imagebindtests::ImageBindTest;

TEST_F(ImageBindTest, SpritesFollowTheNewestIdAndGiveTheLoadsReferencesBack)
{
    GameObject* go = w->Object("Icon", root);
    go->Deactivate();
    auto* image = w->Add<UICore::Image>(go);
    auto* bind = w->Add<VariableBindImage>(go);
    bind->spriteVariableName = managed::String::NewUTF8("icon");
    bind->fillVariableName = managed::String::NewUTF8("missingFill");
    go->Activate();
    EXPECT_EQ(w->log->Count(LogLevel::Warning, "\"missingFill\""), 1);
    EXPECT_FALSE(uibindtest::BindWorld::Enabled(image));
    QuarnEngine::Object* a = Asset("a");
    QuarnEngine::Object* b = Asset("b");

    icon->SetAsset(managed::String::NewUTF8("ui").Get(), managed::String::NewUTF8("a").Get());
    icon->SetAsset(managed::String::NewUTF8("ui").Get(), managed::String::NewUTF8("b").Get());
    ASSERT_EQ(F().sprites.size(), 2u);
    Answer(F().sprites, 1, b);
    Answer(F().sprites, 0, a);
    EXPECT_EQ(image->GetSprite().Get(), b);
    EXPECT_TRUE(uibindtest::BindWorld::Enabled(image));
    EXPECT_EQ(F().released, (std::vector<std::string>{"b", "a"}));

    // A failed load logs once and keeps the sprite on show.
    icon->SetAsset(managed::String::NewUTF8("ui").Get(), managed::String::NewUTF8("gone").Get());
    Answer(F().sprites, 2, nullptr);
    EXPECT_EQ(image->GetSprite().Get(), b);
    EXPECT_EQ(uibindtest::ConsoleCount("ui:gone"), 1);

    // The empty id clears the image and switches it off.
    icon->ResetAsset();
    EXPECT_EQ(image->GetSprite().Get(), nullptr);
    EXPECT_FALSE(uibindtest::BindWorld::Enabled(image));
}

TEST_F(ImageBindTest, TheFillFollowsItsVariableClamped)
{
    GameObject* go = w->Object("Bar", root);
    go->Deactivate();
    auto* image = w->Add<UICore::Image>(go);
    auto* bind = w->Add<VariableBindImage>(go);
    bind->fillVariableName = managed::String::NewUTF8("fill");
    bind->autoDisable = false;
    go->Activate();
    fill->SetFloat(0.25f);
    EXPECT_FLOAT_EQ(image->GetFillFraction(), 0.25f);
    fill->SetFloat(1.5f);
    EXPECT_FLOAT_EQ(image->GetFillFraction(), 1.0f);
}

TEST_F(ImageBindTest, RawImagesLoadOncePerFrameAndGiveLateTexturesBack)
{
    GameObject* go = w->Object("Photo", root);
    go->Deactivate();
    auto* raw = w->Add<UICore::RawImage>(go);
    auto* bind = w->Add<VariableBindRawImage>(go);
    bind->variableName = managed::String::NewUTF8("icon");
    go->Activate();
    EXPECT_FALSE(uibindtest::BindWorld::Enabled(raw));
    for (const char* name : {"p1", "p2", "p3"})
        icon->SetAsset(managed::String::NewUTF8("photos").Get(), managed::String::NewUTF8(name).Get());
    EXPECT_TRUE(F().textures.empty());
    bind->Update();
    bind->Update();
    ASSERT_EQ(F().textures.size(), 1u);
    EXPECT_EQ(F().textures[0].id, "photos:p3");
    // Nothing here is a texture: the raw image shows none but is switched on for its id.
    Answer(F().textures, 0, nullptr);
    EXPECT_EQ(uibindtest::ConsoleCount("photos:p3"), 1);

    icon->SetAsset(managed::String::NewUTF8("photos").Get(), managed::String::NewUTF8("p4").Get());
    bind->Update();
    ASSERT_EQ(F().textures.size(), 2u);
    UICore::UIObjectCalls::DestroyImmediate(raw);
    Answer(F().textures, 1, Asset("p4"));
    EXPECT_EQ(F().released, (std::vector<std::string>{"p4"}));
}

TEST_F(ImageBindTest, CacheNamesTakeTheImageExtensionAndAreLowerCased)
{
    struct Case
    {
        const char* name;
        const char* sprite;
        const char* texture;
    };
    const Case cases[] = {
        {"icon", "icon.png", "icon.png"},
        {"Icon.PNG", "icon.png.png", "icon.png.png"},
        {"Photo.jpg", "photo.jpg.png", "photo.jpg"},
        {"Map.png", "map.png", "map.png"},
    };
    for (const Case& c : cases)
    {
        AssetID a(managed::String::NewUTF8("b").Get(), managed::String::NewUTF8(c.name).Get());
        AssetID t = a;
        SpriteCachePolicy::Normalise(a);
        TextureCachePolicy::Normalise(t);
        EXPECT_EQ(managed::Utf8Of(managed::ViewOf(a.AssetName.Get())), c.sprite) << c.name;
        EXPECT_EQ(managed::Utf8Of(managed::ViewOf(t.AssetName.Get())), c.texture) << c.name;
    }
}

TEST_F(ImageBindTest, SetImageSpriteShowsTheSpriteAndKeepsItsHolderOnTheImage)
{
    GameObject* go = w->Object("Icon", root);
    auto* image = w->Add<UICore::Image>(go);
    QuarnEngine::Object* a = Asset("a");
    SpriteCache::SetImageSprite(image, nullptr);
    SpriteCache::SetImageSprite(nullptr, a);
    EXPECT_EQ(image->GetSprite().Get(), nullptr);
    SpriteCache::SetImageSprite(image, a);
    EXPECT_EQ(image->GetSprite().Get(), a);
    managed::Ref<managed::Object> keeper = UIBindCalls::GetComponentOn(image, SpriteKeeper::StaticClass());
    ASSERT_TRUE(keeper);
    auto* k = static_cast<SpriteKeeper*>(keeper.Get());
    ASSERT_TRUE(k->holder);
    EXPECT_EQ(k->holder->GetSprite(), a);
    // Not a cached sprite: the holder owns no reference to give back.
    EXPECT_FALSE(k->holder->m_Retained);
    SpriteCache::SetImageSprite(image, a);
    EXPECT_EQ(UIBindCalls::GetComponents(controlstest::ControlsWorld::Managed(go), SpriteKeeper::StaticClass())->GetLength(), 1u);
}

TEST_F(ImageBindTest, TheRawImageAssetLoaderKeepsTheOldTextureUntilTheNewOneIsOnTheImage)
{
    auto id = [](const char* name) {
        return AssetID(managed::String::NewUTF8("ui").Get(), managed::String::NewUTF8(name).Get());
    };
    GameObject* go = w->Object("Loaded", root);
    go->Deactivate();
    auto* raw = w->Add<UICore::RawImage>(go);
    auto* loader = w->Add<RawImageAssetLoader>(go);
    loader->SetAsset(id("a"));
    go->Activate();
    w->Frame();
    EXPECT_FALSE(uibindtest::BindWorld::Enabled(raw)) << "disabled until the texture arrives";
    ASSERT_EQ(F().textures.size(), 1u);
    QuarnEngine::Object* a = Asset("a");
    QuarnEngine::Object* b = Asset("b");
    Answer(F().textures, 0, a);
    EXPECT_TRUE(uibindtest::BindWorld::Enabled(raw));
    EXPECT_EQ(loader->Texture.Get(), a);

    // A switch keeps "a" until "b" is on the image; only then "a" goes back.
    loader->SetAsset(id("b"));
    loader->Update();
    ASSERT_EQ(F().textures.size(), 2u);
    EXPECT_TRUE(F().released.empty()) << "the old texture is still on show";
    Answer(F().textures, 1, b);
    EXPECT_EQ(F().released, (std::vector<std::string>{"a"}));

    // Two ids in one frame load only the last; a late answer for an id left behind goes back.
    loader->SetAsset(id("c"));
    loader->SetAsset(id("d"));
    loader->Update();
    ASSERT_EQ(F().textures.size(), 3u);
    EXPECT_EQ(F().textures[2].id, CacheSupport::IdText(id("d")));
    loader->SetAsset(id("e"));
    loader->Update();
    QuarnEngine::Object* d = Asset("d");
    Answer(F().textures, 2, d);
    EXPECT_EQ(F().released, (std::vector<std::string>{"a", "d"}));

    // An empty id clears the image and gives the held texture back at once.
    loader->SetAsset(AssetID());
    loader->Update();
    EXPECT_EQ(F().released, (std::vector<std::string>{"a", "d", "b"}));

    // Destroyed while a load runs: the arriving texture goes straight back.
    loader->SetAsset(id("f"));
    loader->Update();
    QuarnEngine::Object* f = Asset("f");
    UICore::UIObjectCalls::DestroyImmediate(controlstest::ControlsWorld::Managed(go));
    // The world no longer owns it.
    auto& owned = w->controls.ui.objects;
    owned.erase(std::remove(owned.begin(), owned.end(), go), owned.end());
    Answer(F().textures, F().textures.size() - 1, f);
    EXPECT_EQ(F().released.back(), "f");
}
