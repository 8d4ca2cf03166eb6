// The diagnostics component and the development console reached from Lua through the generated
// wrappers: DiagnosticsSystem.Instance (nil without a live component, the component once one
// awakes, nil again after it goes) with its benchVisible, and the console's history, settings
// and hot reload over faked player preferences.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "framework/diagnostics/DiagnosticsEngine.h"
#include "framework/diagnostics/DiagnosticsSystem.h"
#include "game/DevConsole.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaState.h"
#include "tests/game/world/WorldTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace diagluareach
{
struct Prefs
{
    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> strings;
    std::vector<std::string> logs, sent;
};
Prefs& P()
{
    static Prefs prefs;
    return prefs;
}

class DiagnosticsLuaReachTest : public worldtestsupport::WorldFixture, public ::testing::Test
{
protected:
    void SetUp() override
    {
        static const bool once = [] {
            CreateManagedScriptForClass(VelmoraRuntime::RegisterDiagnosticsSystemClass());
            VelmoraGame::RegisterDevConsoleCalls();
            return true;
        }();
        (void)once;
        P() = Prefs();
        savedHooks = VelmoraGame::GetDevConsoleHooks();
        VelmoraGame::DevConsoleHooks h;
        h.isPlaying = [] { return false; };
        h.hasBootstrap = [] { return false; };
        h.hasLuaState = [] { return false; };
        h.sendCommand = [](const std::string& t) { P().sent.push_back(t); };
        h.hasLuaFunction = [](const char*) { return false; };
        h.callLua = [](const char*, const std::string&) {};
        h.dataPath = [] { return std::string("/nowhere"); };
        h.log = [](const std::string& l) { P().logs.push_back(l); };
        h.currentKey = [] { return 0; };
        h.now = [] { return 0.0; };
        h.getInt = [](const char* k, int32_t fallback) {
            auto it = P().ints.find(k);
            return it != P().ints.end() ? it->second : fallback;
        };
        h.getString = [](const char* k) {
            auto it = P().strings.find(k);
            return it != P().strings.end() ? it->second : std::string();
        };
        h.setInt = [](const char* k, int32_t v) { P().ints[k] = v; };
        h.setString = [](const char* k, const std::string& v) { P().strings[k] = v; };
        VelmoraGame::GetDevConsoleHooks() = h;
        VelmoraGame::ConsoleHistory::ResetForTests();
        // A debug build that neither keeps the component across loads nor listens to the log.
        savedEngine = VelmoraRuntime::GetDiagnosticsEngine();
        VelmoraRuntime::GetDiagnosticsEngine().isDebugBuild = [] { return true; };
        VelmoraRuntime::GetDiagnosticsEngine().dontDestroyOnLoad = [](QuarnEngine::Object*) {};
        VelmoraRuntime::GetDiagnosticsEngine().listenToLog = [](VelmoraRuntime::LogCapture*) {};

        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(luastatetest::S(luastatetest::ScriptsFolder().c_str()).Get());
        try
        {
            state->StartScripts();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            FAIL() << "start-up raised: " << luastatetest::U8(managed::GetExceptionMessage(t.exception.Get()).Get());
        }
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state.Get()));
        L = state->GetNative();
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
        VelmoraGame::ConsoleHistory::ResetForTests();
        VelmoraGame::GetDevConsoleHooks() = savedHooks;
        VelmoraRuntime::GetDiagnosticsEngine() = savedEngine;
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }

    VelmoraGame::DevConsoleHooks savedHooks;
    VelmoraRuntime::DiagnosticsEngine savedEngine;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

TEST_F(DiagnosticsLuaReachTest, InstanceIsTheLiveComponentAndBenchVisibleOpensIt)
{
    EXPECT_EQ(Eval("return VelmoraRuntime.DiagnosticsSystem.Instance == nil"), "true");
    GameObject* go = Make("Diagnostics");
    go->Deactivate();
    auto* d = Add<VelmoraRuntime::DiagnosticsSystem>(go);
    d->persistent = false;
    go->Activate();
    ASSERT_EQ(VelmoraRuntime::DiagnosticsSystem::get_Instance(), d);
    EXPECT_EQ(Eval("local d = VelmoraRuntime.DiagnosticsSystem.Instance return d.gameObject.name .. ' ' .. "
                   "tostring(d.benchVisible)"),
              "Diagnostics false");
    EXPECT_EQ(Eval("VelmoraRuntime.DiagnosticsSystem.Instance.benchVisible = true return 'set'"), "set");
    EXPECT_TRUE(d->benchVisible);
    d->benchVisible = false;
    EXPECT_EQ(Eval("return VelmoraRuntime.DiagnosticsSystem.Instance.benchVisible"), "false");
    DestroyObjectImmediate(go, false);
    EXPECT_EQ(VelmoraRuntime::DiagnosticsSystem::get_Instance(), nullptr);
    EXPECT_EQ(Eval("return VelmoraRuntime.DiagnosticsSystem.Instance == nil"), "true");
}

TEST_F(DiagnosticsLuaReachTest, ConsoleSettingsAndHistoryReadAndWritePlayerPreferences)
{
    using VelmoraGame::ConsoleSettings;
    EXPECT_EQ(Eval("return Velmora.Game.ConsoleSettings.ScriptFolder"), "Lua") << "the default";
    EXPECT_EQ(Eval("local s = Velmora.Game.ConsoleSettings s.ScriptFolder = 'Scripts/Dev' s.Target = 'device 2' "
                   "s.StartupCommand = 'print(1)' return s.ScriptFolder .. '|' .. s.Target .. '|' .. s.StartupCommand"),
              "Scripts/Dev|device 2|print(1)");
    EXPECT_EQ(P().strings[ConsoleSettings::kScriptFolderKey], "Scripts/Dev");
    EXPECT_EQ(P().strings[ConsoleSettings::kTargetKey], "device 2");
    EXPECT_EQ(P().strings[ConsoleSettings::kStartupCommandKey], "print(1)");

    // Two stored lines; the newest is the last; the current text crosses both ways (any bytes).
    P().ints[VelmoraGame::ConsoleHistory::kCountKey] = 2;
    P().strings[VelmoraGame::ConsoleHistory::ItemKey(0)] = "first";
    P().strings[VelmoraGame::ConsoleHistory::ItemKey(1)] = "second";
    EXPECT_EQ(Eval("return Velmora.Game.ConsoleHistory.Last()"), "second");
    EXPECT_EQ(Eval("local h = Velmora.Game.ConsoleHistory h.Current = 'x = \"; --' return h.Current"), "x = \"; --");
    EXPECT_EQ(VelmoraGame::ConsoleHistory::get_Current(), "x = \"; --");
    EXPECT_EQ(Eval("return Velmora.Game.ConsoleHistory.HandleKey()"), "false") << "no GUI event's key";
}

TEST_F(DiagnosticsLuaReachTest, HotReloadActsOnlyWhilePlayingWithLua)
{
    EXPECT_EQ(Eval("Velmora.Game.ScriptHotReload.ReloadEach() Velmora.Game.ScriptHotReload.ReloadBatch() return 'ran'"),
              "ran");
    EXPECT_TRUE(P().logs.empty()) << "not playing: nothing is scanned or logged";
    EXPECT_EQ(Eval("Velmora.Game.ScriptHotReload.Prime() return 'primed'"), "primed");
}
} // namespace diagluareach
