// Scripted cell sources through the Lua bridge: a list source beside a real scroller whose
// count, size and fill are Lua functions (a failing size falls back to the prefab's and logs
// one error; a failing fill is logged and the cell still shown; a refresh re-sends the indices
// the cell was handed out with), a source with no functions, and a plain function source made
// from Lua.
#include <gtest/gtest.h>
#include "engine/object/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "game/ui/CellSources.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "tests/game/ui/lists/CellScrollerTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace cellsourceluatests
{
managed::Ref<managed::String> S(const char* text)
{
    return managed::String::NewUTF8(text);
}

int CountLogged(const std::string& text)
{
    int n = 0;
    for (const auto& e : behaviourtest::Logged())
        if (e.message.find(text) != std::string::npos)
            ++n;
    return n;
}

class CellSourceLuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = std::make_unique<cellscrollertest::ScrollerWorld>();
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(S(luastatetest::ScriptsFolder().c_str()).Get());
        try
        {
            state->StartScripts();
            LuaBinder::Bind(state.Get());
            VelmoraLua::DelegateFactory::Init();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            FAIL() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        }
        L = state->GetNative();
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        w.reset();
    }
    void Run(const char* chunk)
    {
        std::string r = luabindtest::Eval(L, (std::string(chunk) + " return 'ok'").c_str());
        ASSERT_EQ(r, "ok") << chunk;
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }

    // A 300 x 600 vertical scroller with a list source whose prefab is a Lua cell 50 high.
    void BuildListSource()
    {
        scroller = w->Make(300, 600, false);
        GameObject* prefabObject = w->controls.ui.MakeUIObject("LuaRow");
        uicoretest::UIWorld::RectOf(prefabObject)->set_sizeDelta(QuarnEngine::Vector2(300, 50));
        prefab = w->controls.Add<VelmoraGame::LuaCellView>(prefabObject);
        prefab->cellIdentifier = S("lua");
        source = w->controls.Add<VelmoraGame::ListCellSource>(w->scrollObject);
        source->cellPrefab = prefab;
        w->scrollObject->Activate();
        VelmoraLua::LuaStack::PushObject(L, source);
        lua_setglobal(L, "source");
        VelmoraLua::LuaStack::PushObject(L, scroller);
        lua_setglobal(L, "scroller");
    }

    std::unique_ptr<cellscrollertest::ScrollerWorld> w;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    VelmoraGame::CellScroller* scroller = nullptr;
    VelmoraGame::LuaCellView* prefab = nullptr;
    VelmoraGame::ListCellSource* source = nullptr;
};
} // namespace cellsourceluatests

using cellsourceluatests::CellSourceLuaTest;

TEST_F(CellSourceLuaTest, AListSourceFillsCellsThroughTheBridge)
{
    BuildListSource();
    EXPECT_EQ(source, dynamic_cast<VelmoraGame::ListCellSource*>(scroller->GetSource().Get()));
    EXPECT_TRUE(source->prefabRect);
    // No functions yet: an empty list and no error.
    const size_t before = behaviourtest::Logged().size();
    w->Frame();
    EXPECT_EQ(0, scroller->GetCellCount());
    EXPECT_EQ(before, behaviourtest::Logged().size());

    Run("filled = {} "
        "source.countFunction = function() return 200 end "
        "source.sizeFunction = function(i) if i == 3 then error('no size for row 3') end return 40 + (i % 3) * 10 end "
        "source.fillFunction = function(cell, data, index) "
        "  filled[#filled + 1] = data .. ':' .. index "
        "  if data == 5 then error('cannot fill row 5') end "
        "  cell.cellIdentifier = 'lua' "
        "end "
        "scroller:Reload(0)");
    EXPECT_EQ(200, scroller->GetCellCount());
    EXPECT_EQ(Eval("return tostring(scroller.CellCount)"), "200");
    // Row 3's size failed: the prefab's height, one error entry.
    EXPECT_EQ(40.0f, scroller->CellSizes()[0]);
    EXPECT_EQ(50.0f, scroller->CellSizes()[1]);
    EXPECT_EQ(50.0f, scroller->CellSizes()[3]);
    EXPECT_EQ(1, cellsourceluatests::CountLogged("no size for row 3"));
    // The view's cells were filled in order; row 5's failure is logged and its cell shown.
    ASSERT_FALSE(scroller->ActiveCells().empty());
    EXPECT_EQ(Eval("return filled[1] .. ' ' .. filled[2] .. ' ' .. filled[6]"), "0:0 1:1 5:5");
    EXPECT_EQ(1, cellsourceluatests::CountLogged("cannot fill row 5"));
    EXPECT_EQ(5, scroller->ActiveCells()[5]->dataIndex);
    EXPECT_TRUE(scroller->ActiveCells()[5]->active);
    // A refresh re-sends the indices the cell was handed out with.
    Run("filled = {} scroller:RefreshCell(2)");
    EXPECT_EQ(Eval("return #filled .. ' ' .. filled[1]"), "1 2:2");
    // Scrolled far down, recycled cells are filled again with their new rows.
    Run("filled = {} scroller.ScrollPosition = 5000");
    w->Frame();
    EXPECT_GT(std::stoi(Eval("return tostring(#filled)")), 0);
    EXPECT_EQ(Eval("return tostring(scroller.FirstVisibleData > 80)"), "true");
}

TEST_F(CellSourceLuaTest, APlainFunctionSourceMadeFromLua)
{
    scroller = w->Make(300, 600, false);
    w->scrollObject->Activate();
    cellscrollertest::CountingCell* row = w->MakePrefab("row");
    VelmoraLua::LuaStack::PushObject(L, scroller);
    lua_setglobal(L, "scroller");
    VelmoraLua::LuaStack::PushObject(L, row);
    lua_setglobal(L, "rowPrefab");
    Run("made = 0 "
        "local f = Velmora.Game.FuncCellSource() "
        "f.countFunction = function() return 30 end "
        "f.sizeFunction = function(i) return 25 end "
        "f.cellFunction = function(s, data, index) made = made + 1 return s:DequeueCell(rowPrefab) end "
        "scroller.Source = f");
    w->Frame();
    EXPECT_EQ(30, scroller->GetCellCount());
    EXPECT_EQ(25.0f * 30, scroller->CellEnds().back());
    EXPECT_EQ(Eval("return tostring(made)"), std::to_string(scroller->ActiveCells().size()));
    // The jump and the enumerations from Lua.
    Run("scroller:JumpToData(10, false, 0, nil, 0, 0, 0)");
    EXPECT_EQ(250.0f, scroller->GetScrollPosition());
}
