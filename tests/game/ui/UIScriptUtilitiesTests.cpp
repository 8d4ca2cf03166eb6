// The scripts' small UI utilities: hex recolouring keeping each graphic's alpha (both kinds
// needed, six hex characters read within the text), the sibling raiser's moves, and the gated
// objects without a UI3D display above them.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/ui/images/UIImages.h"
#include "game/ui/SafeAreaAdapter.h"
#include "game/ui/UIScriptUtilities.h"
#include <algorithm>
#include <functional>
#include "framework/assets/AssetID.h"
#include "framework/ui/ImageBinds.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaState.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace uiscriptutilitiestests
{

class UIScriptUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::Image& image = *managed::GetOrCreateImage("VelmoraGame.dll");
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly("VelmoraGame.dll");
            for (managed::Class* k : {VelmoraGame::SiblingRaiser::StaticClass(), VelmoraGame::ParentGatedObjects::StaticClass(),
                                      UICore::Image::StaticClass(), UICore::RawImage::StaticClass()})
                CreateManagedScriptForClass(k);
            return true;
        }();
        (void)registered;
    }
    static QuarnEngine::GameObject* M(GameObject* go) { return dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go)); }
    uicoretest::UIWorld ui;
};
} // namespace uiscriptutilitiestests

using uiscriptutilitiestests::UIScriptUtilitiesTest;

TEST_F(UIScriptUtilitiesTest, HexColoursKeepAlphaNeedBothKindsAndSixDigits)
{
    GameObject* root = ui.MakeUIObject("Root", nullptr, true);
    GameObject* child = ui.MakeUIObject("Child", root, true);
    auto* image = ui.Add<UICore::Image>(root);
    image->SetColor(QuarnEngine::Color(0.1f, 0.1f, 0.1f, 0.5f));
    // Only images: nothing changes.
    VelmoraGame::UIScriptUtilities::SetColorHex(M(root), managed::String::NewUTF8("ff8000").Get());
    EXPECT_FLOAT_EQ(0.1f, image->GetColor().r);
    auto* raw = ui.Add<UICore::RawImage>(child);
    raw->SetColor(QuarnEngine::Color(0, 0, 0, 0.25f));
    VelmoraGame::UIScriptUtilities::SetColorHex(M(root), managed::String::NewUTF8("Ff8000 and more").Get());
    EXPECT_FLOAT_EQ(1.0f, image->GetColor().r);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, image->GetColor().g);
    EXPECT_FLOAT_EQ(0.0f, image->GetColor().b);
    EXPECT_FLOAT_EQ(0.5f, image->GetColor().a);
    EXPECT_FLOAT_EQ(1.0f, raw->GetColor().r);
    EXPECT_FLOAT_EQ(0.25f, raw->GetColor().a);
    // Too short or not hex: the conversion error, nothing recoloured.
    for (const char* bad : {"12", "zz0000", ""})
    {
        EXPECT_THROW(VelmoraGame::UIScriptUtilities::SetColorHex(M(root), managed::String::NewUTF8(bad).Get()),
                     managed::ManagedExceptionThrow)
            << bad;
        EXPECT_FLOAT_EQ(1.0f, image->GetColor().r) << bad;
    }
    // A null object is nothing.
    VelmoraGame::UIScriptUtilities::SetColorHex(nullptr, managed::String::NewUTF8("000000").Get());
    EXPECT_THROW(VelmoraGame::UIScriptUtilities::AddEndEditListener(nullptr, nullptr), managed::ManagedExceptionThrow);
}

TEST_F(UIScriptUtilitiesTest, TriggerForwarderTakesTheEnginesTriggerMessage)
{
    // The engine delivers trigger enter with the other collider; a method taking another
    // parameter type was refused, so the forwarder never called its script.
    GameObject* holder = ui.MakeUIObject("Trigger");
    auto* forwarder = ui.Add<VelmoraGame::TriggerForwarder>(holder);
    auto* native = static_cast<::ManagedBehaviour*>(ScriptingObjectGetCachedPtr(forwarder));
    ASSERT_NE(native, nullptr);
    EXPECT_NE(native->GetMethod(kScriptMethodFixedCount + Messages::kOnTriggerEnter.messageID), nullptr);
    forwarder->OnTriggerEnter(nullptr); // without a callback: nothing to call
}

TEST_F(UIScriptUtilitiesTest, SiblingRaiserMovesAndReturns)
{
    GameObject* parent = ui.MakeUIObject("Parent");
    GameObject* kids[4];
    for (int i = 0; i < 4; ++i)
        kids[i] = ui.MakeUIObject("Kid", parent);
    auto* r = ui.Add<VelmoraGame::SiblingRaiser>(kids[1]);
    auto index = [&] { return kids[1]->GetTransform().GetSiblingIndex(); };
    r->Restore(); // without a capture: home index 0
    EXPECT_EQ(0, index());
    kids[1]->GetTransform().SetSiblingIndex(1, true);
    r->Capture();
    EXPECT_EQ(4, r->siblingCount);
    EXPECT_EQ(1, r->homeIndex);
    r->Raise();
    EXPECT_EQ(3, index());
    r->RestoreIfRaised();
    EXPECT_EQ(1, index());
    EXPECT_TRUE(r->raised);
    r->Reraise();
    EXPECT_EQ(3, index());
    r->RestoreAndClear();
    EXPECT_EQ(1, index());
    EXPECT_FALSE(r->raised);
    r->Reraise();
    EXPECT_EQ(1, index()) << "not raised: stays";
}

TEST_F(UIScriptUtilitiesTest, GatedObjectsHideWithoutADisplayAbove)
{
    GameObject* holder = ui.MakeUIObject("Holder");
    GameObject* a = ui.MakeUIObject("A");
    GameObject* b = ui.MakeUIObject("B");
    holder->Deactivate();
    auto* gate = ui.Add<VelmoraGame::ParentGatedObjects>(holder);
    gate->targets = managed::Array::New(QuarnEngine::RegisterGameObjectClass(), 3);
    gate->targets->SetRef(0, M(a));
    gate->targets->SetRef(2, M(b)); // slot 1 empty
    holder->Activate();
    ui.Frame();
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
}

namespace uiscriptutilitiestests
{
// The sprite cache replaced: loads wait for the test, shows and releases are recorded.
struct FakeSprites
{
    std::vector<std::function<void(QuarnEngine::Object*)>> pending;
    std::vector<std::string> calls;
    int onLoaded = 0;
    managed::Ref<managed::Object> request;
};
std::string Text(managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(std::u16string_view(s->GetChars(), size_t(s->GetLength()))) : std::string();
}
FakeSprites& Sprites()
{
    static FakeSprites f;
    return f;
}

class LoadCounter : public managed::Object
{
    MANAGED_OBJECT(LoadCounter)
public:
    void Loaded()
    {
        ++Sprites().onLoaded;
        if (fail)
            managed::RaiseException("System", "InvalidOperationException", "callback failed");
    }
    bool fail = false;
};

class LoadSpriteTest : public UIScriptUtilitiesTest
{
protected:
    void SetUp() override
    {
        UIScriptUtilitiesTest::SetUp();
        static bool registered = [] {
            managed::ClassBuilder<LoadCounter>(*managed::GetOrCreateImage("LoadSpriteTests.dll"), "LoadSpriteTests", "LoadCounter")
                .Method("Loaded", &LoadCounter::Loaded);
            return true;
        }();
        (void)registered;
        Sprites() = FakeSprites();
        VelmoraRuntime::ImageBindCaches& c = VelmoraRuntime::GetImageBindCaches();
        saved = c;
        c.loadSprite = +[](const VelmoraRuntime::AssetID& id, std::function<void(QuarnEngine::Object*)> done, bool) {
            Sprites().calls.push_back("load " + Text(id.BundleName.Get()) + "/" + Text(id.AssetName.Get()));
            Sprites().pending.push_back(std::move(done));
            // The cache's request: any object stands for it.
            Sprites().request = managed::Ref<managed::Object>(managed::New<LoadCounter>().Get());
            return Sprites().request;
        };
        c.releaseSprite = +[](QuarnEngine::Object*, bool) { Sprites().calls.push_back("release"); };
        c.setImageSprite = +[](QuarnEngine::Object*, QuarnEngine::Object*) { Sprites().calls.push_back("show"); };
    }
    void TearDown() override { VelmoraRuntime::GetImageBindCaches() = saved; }
    std::string Calls()
    {
        std::string s;
        for (const std::string& c : Sprites().calls)
            s += (s.empty() ? "" : ", ") + c;
        Sprites().calls.clear();
        return s;
    }
    managed::Ref<managed::Delegate> Callback(bool fail = false)
    {
        counter = managed::New<LoadCounter>();
        counter->fail = fail;
        return managed::Delegate::Create(managed::Ref<managed::Object>(counter.Get()), managed::FindMethod(counter->GetClass(), "Loaded", 0));
    }
    VelmoraRuntime::ImageBindCaches saved;
    managed::Ref<LoadCounter> counter;
};
} // namespace uiscriptutilitiestests

using uiscriptutilitiestests::LoadSpriteTest;

TEST_F(LoadSpriteTest, ShowsInALiveImageThenCallsBackAndAlwaysGivesTheLoadsReferenceBack)
{
    namespace t = uiscriptutilitiestests;
    GameObject* root = ui.MakeUIObject("Root", nullptr, true);
    auto* image = ui.Add<UICore::Image>(root);
    root->Activate();
    // Any engine object stands for the sprite: the fake cache only passes it on.
    managed::Ref<QuarnEngine::Object> sprite(M(ui.MakeUIObject("Sprite")));
    auto load = [&](managed::Delegate* cb) {
        return VelmoraGame::UIScriptUtilities::LoadSprite(image, managed::String::NewUTF8("icons").Get(),
                                                          managed::String::NewUTF8("sword").Get(), cb);
    };
    managed::Ref<managed::Object> request = load(Callback().Get());
    EXPECT_EQ("load icons/sword", Calls());
    ASSERT_NE(nullptr, request.Get());
    EXPECT_EQ(t::Sprites().request.Get(), request.Get()) << "the cache's request comes back";
    t::Sprites().pending.back()(sprite.Get());
    EXPECT_EQ("show, release", Calls());
    EXPECT_EQ(1, t::Sprites().onLoaded);
    // No sprite (the cache logged why): nothing at all.
    load(Callback().Get());
    Calls();
    t::Sprites().pending.back()(nullptr);
    EXPECT_EQ("", Calls());
    EXPECT_EQ(1, t::Sprites().onLoaded);
    // No callback: shown and released.
    load(nullptr);
    Calls();
    t::Sprites().pending.back()(sprite.Get());
    EXPECT_EQ("show, release", Calls());
    // A failing callback still gives the reference back.
    load(Callback(true).Get());
    Calls();
    EXPECT_ANY_THROW(t::Sprites().pending.back()(sprite.Get()));
    EXPECT_EQ("show, release", Calls());
    // The image destroyed before the sprite came: not shown, no callback, still released.
    load(Callback().Get());
    Calls();
    DestroyObjectImmediate(root, true);
    ui.objects.erase(std::find(ui.objects.begin(), ui.objects.end(), root));
    t::Sprites().pending.back()(sprite.Get());
    EXPECT_EQ("release", Calls());
    EXPECT_EQ(2, t::Sprites().onLoaded);
}

// From Lua: the call answers the cache's request, and the sprite shows when it arrives.
TEST_F(LoadSpriteTest, ScriptsGetTheCachesRequest)
{
    namespace t = uiscriptutilitiestests;
    GameObject* root = ui.MakeUIObject("Root", nullptr, true);
    auto* image = ui.Add<UICore::Image>(root);
    root->Activate();
    VelmoraLua::Debugger::set_toEngineLog(false);
    VelmoraLua::LuaBridgeException::ClearPending();
    managed::Ref<VelmoraLua::LuaState> lua = managed::New<VelmoraLua::LuaState>();
    lua->AddScriptPath(luastatetest::S(luastatetest::ScriptsFolder().c_str()).Get());
    try
    {
        lua->StartScripts();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        FAIL() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(thrown.exception.Get()).Get());
    }
    ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(lua.Get()));
    lua_State* L = lua->GetNative();
    VelmoraLua::LuaBind::PushObject(L, image);
    lua_setglobal(L, "image");
    EXPECT_EQ(luabindtest::Eval(L, "request = Velmora.Game.UIScriptUtilities.LoadSprite(image, 'icons', 'shield', nil) "
                                   "return request ~= nil"),
              "true");
    lua_getglobal(L, "request");
    EXPECT_EQ(VelmoraLua::LuaStack::ToObject(L, -1), t::Sprites().request.Get());
    lua_pop(L, 1);
    EXPECT_EQ("load icons/shield", Calls());
    managed::Ref<QuarnEngine::Object> sprite(M(ui.MakeUIObject("Sprite")));
    t::Sprites().pending.back()(sprite.Get());
    EXPECT_EQ("show, release", Calls());
    lua->Close();
    VelmoraLua::Debugger::set_toEngineLog(true);
}
