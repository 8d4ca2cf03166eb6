// The toggle listener helper and the follow target's conversion called from Lua through the
// generated wrappers.
#include <gtest/gtest.h>
#include "engine/ui/text/UIText.h"
#include "framework/I18N.h"
#include "framework/ui/components/PooledListAdapter.h"
#include "framework/ui/components/ScrollList.h"
#include "framework/ui/components/TextI18N.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/scripting/api/RectTransform.h"
#include "tests/engine/ui/controls/ControlsTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"
#include <cstdio>
#include "engine/graphics/camera/Camera.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/controls/Toggle.h"
#include "framework/ui/UIFollowTarget.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "tests/framework/ui/UIBindTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace uicontrolsluatests
{
std::string Format3(float x, float y, float z)
{
    char text[96];
    snprintf(text, sizeof(text), "%.2f %.2f %.2f", x, y, z);
    return text;
}

class UIControlsLuaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uibindtest::EnsureBindStarted(); }
    void SetUp() override
    {
        w = std::make_unique<uibindtest::BindWorld>();
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(managed::String::NewUTF8(luastatetest::ScriptsFolder().c_str()).Get());
        state->StartScripts();
        LuaBinder::Bind(state.Get());
        VelmoraLua::DelegateFactory::Init();
        L = state->GetNative();
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        w.reset();
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    void Global(const char* name, managed::Object* o)
    {
        VelmoraLua::LuaStack::PushObject(L, o);
        lua_setglobal(L, name);
    }

    std::unique_ptr<uibindtest::BindWorld> w;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};
} // namespace uicontrolsluatests

using uicontrolsluatests::UIControlsLuaTest;

TEST_F(UIControlsLuaTest, ScriptsListenToTogglesAndConvertWorldPoints)
{
    UIControls::Toggle* toggle = w->controls.MakeControl<UIControls::Toggle>("T", w->canvas, 50, 50, 20, 20);
    toggle->SetIsOn(false);
    Global("toggle", toggle);
    EXPECT_EQ(Eval("heard = {} VelmoraRuntime.ToggleControls.AddListener(toggle, function(on) heard[#heard + 1] = tostring(on) end) return 'ok'"),
              "ok");
    toggle->SetIsOn(true);
    toggle->SetIsOn(false);
    EXPECT_EQ(Eval("return table.concat(heard, ' ')"), "true false");

    Camera* camera = eventstest::MakeCamera(w->controls, "Cam", 0);
    Global("cam", eventstest::ManagedCamera(camera));
    Global("canvas", uicoretest::UIWorld::Wrap(w->canvas->QueryComponent<UI::Canvas>()));
    Global("rect", uicoretest::UIWorld::RectOf(w->canvas));
    const QuarnEngine::Vector3 want = VelmoraRuntime::UIFollowTarget::WorldToUIPoint(
        eventstest::ManagedCamera(camera),
        dynamic_cast<QuarnEngine::Canvas*>(uicoretest::UIWorld::Wrap(w->canvas->QueryComponent<UI::Canvas>())),
        uicoretest::UIWorld::RectOf(w->canvas), QuarnEngine::Vector3(1, 1, 10));
    EXPECT_EQ(Eval("local p = VelmoraRuntime.UIFollowTarget.WorldToUIPoint(cam, canvas, rect, Vector3.New(1, 1, 10)) "
                   "return string.format('%.2f %.2f %.2f', p.x, p.y, p.z)"),
              uicontrolsluatests::Format3(want.x, want.y, want.z));
}

TEST_F(UIControlsLuaTest, ScriptsSetATranslatedTextsCountAndRefreshIt)
{
    VelmoraRuntime::I18N::ResetState();
    GameObject* go = w->Object("Label");
    go->Deactivate();
    auto* text = w->Add<UICore::Text>(go);
    auto* label = w->Add<VelmoraRuntime::TextI18N>(go);
    label->text = managed::String::NewUTF8("apple");
    label->pluralText = managed::String::NewUTF8("apples");
    go->Activate();
    Global("label", label);
    text->SetContentUtf8("before");
    // Without a catalogue every look-up answers the source text.
    EXPECT_EQ(Eval("label.count = 2 label:Refresh() return label.count .. ' ' .. label:TranslatedText()"), "2 apple");
    EXPECT_EQ(2, label->GetCount());
    EXPECT_EQ("apple", text->GetContentUtf8());
    // The label stops listening before the translation state goes back to its start.
    go->Deactivate();
    VelmoraRuntime::I18N::ResetState();
}

TEST_F(UIControlsLuaTest, ScriptsFeedAGridScrollListThroughItsCallbacks)
{
    GameObject* scrollGo = w->Object("Scroll", w->canvas);
    uicoretest::UIWorld::RectOf(scrollGo)->set_sizeDelta(QuarnEngine::Vector2(300, 200));
    GameObject* content = w->Object("Content", scrollGo);
    auto* scroll = w->Add<UIControls::ScrollRect>(scrollGo);
    scroll->SetContent(uicoretest::UIWorld::RectOf(content));
    auto* grid = w->Add<VelmoraRuntime::GridScrollList>(scrollGo);
    grid->ScrollDirection = 1;
    grid->CellSize = QuarnEngine::Vector2(300, 100);
    for (int i = 0; i < 3; ++i)
        Global(("c" + std::to_string(i)).c_str(), controlstest::ControlsWorld::Managed(w->Object("Cell")));
    Global("list", grid);
    EXPECT_EQ(Eval("made, back, done = {}, {}, 0 "
                   "list.CellCountProvider = function() return 3 end "
                   "list.CreateCell = function(i) made[#made + 1] = i return _G['c' .. i] end "
                   "list.ReleaseCell = function(i, cell) back[#back + 1] = i end "
                   "list:Refresh(function() done = done + 1 end) return 'ok'"),
              "ok");
    grid->Update();
    EXPECT_EQ(Eval("return table.concat(made, ' ') .. '|' .. done .. '|' .. list.FirstVisible .. '-' .. list.LastVisible .. '|' .. list.CellCount"),
              "0 1 2|1|0-3|3");
    EXPECT_EQ(Eval("list:ScrollTo(2, 0, 0) local s = tostring(list.IsScrolling) list:Refresh() return s"), "true");
    grid->Update();
    EXPECT_EQ(Eval("return tostring(list.IsScrolling) .. '|' .. table.concat(back, ' ')"), "false|0 1 2");
}

TEST_F(UIControlsLuaTest, ScriptsFillAndRecyclePooledListItems)
{
    GameObject* scrollGo = w->Object("Scroll", w->canvas);
    uicoretest::UIWorld::RectOf(scrollGo)->set_sizeDelta(QuarnEngine::Vector2(300, 200));
    GameObject* content = w->Object("Content", scrollGo);
    auto* scroll = w->Add<UIControls::ScrollRect>(scrollGo);
    scroll->SetContent(uicoretest::UIWorld::RectOf(content));
    auto* grid = w->Add<VelmoraRuntime::GridScrollList>(scrollGo);
    grid->ScrollDirection = 1;
    grid->CellSize = QuarnEngine::Vector2(300, 100);
    auto* adapter = w->Add<VelmoraRuntime::PooledListAdapter>(scrollGo);
    adapter->itemPrefab = controlstest::ControlsWorld::Managed(w->Object("Item"));
    adapter->Awake();
    Global("list", grid);
    Global("adapter", adapter);
    EXPECT_EQ(Eval("filled, recycled, refreshed = {}, {}, 0 "
                   "list.CellCountProvider = function() return 2 end "
                   "adapter.FillCallback = function(i, item) filled[#filled + 1] = i .. ':' .. tostring(item ~= nil) end "
                   "adapter.RecycleCallback = function(i, item) recycled[#recycled + 1] = i end "
                   "adapter.RefreshCallback = function() refreshed = refreshed + 1 end "
                   "list:Refresh() return tostring(adapter.FillCallback ~= nil)"),
              "true");
    grid->Update();
    EXPECT_EQ(Eval("return table.concat(filled, ' ') .. '|' .. refreshed"), "0:true 1:true|1");
    EXPECT_EQ(Eval("list.CellCountProvider = function() return 0 end list:Refresh() return 'ok'"), "ok");
    grid->Update();
    EXPECT_EQ(Eval("return table.concat(recycled, ' ') .. '|' .. refreshed"), "0 1|2");
}
