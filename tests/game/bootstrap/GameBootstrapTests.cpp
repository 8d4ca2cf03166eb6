// The bootstrap behaviour: awake, start with an empty streaming folder (nothing to extract),
// the start-up routine stepped as the scheduler steps it, a real Lua state running the bridge's
// start-up script and a main script from in-memory bundles, then frames, pause, focus,
// console commands, memory release and restart.
#include <functional>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameBootstrap.h"
#include "engine/core/log/Log.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaUpdateForwarder.h"
#include "platform/tween/Tween.h"
#include "platform/pal/testing/RecordingCrashReporter.h"
#include "tests/framework/support/FoundationTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "game/GameNames.h"

namespace bootstraptest
{
namespace fs = std::filesystem;

// Records what the bootstrap asks of the engine, the asset manager and the pools.
class FakeServices : public VelmoraGame::GameBootstrapServices
{
public:
    std::vector<std::string> calls;
    managed::Ref<QuarnEngine::Object> existingCompanion;
    std::map<QuarnEngine::Object*, std::string> names;
    std::vector<managed::Ref<QuarnEngine::Object>> made;
    std::vector<QuarnEngine::Object*> kept;
    std::vector<managed::Ref<managed::IEnumerator>> routines;
    std::vector<VelmoraRuntime::Action> nextFrame;
    managed::Ref<managed::Object> assetsReady;
    managed::Ref<VelmoraRuntime::LoadObjectRequest> bundleRequest;
    managed::Ref<luastatetest::MemoryAssetManager> assets;
    int lowMemorySubscriptions = 0;

    managed::Ref<QuarnEngine::Object> FindGameObject(const std::string& name) override
    {
        calls.push_back("find:" + name);
        return existingCompanion;
    }
    managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object* prefab) override
    {
        managed::Ref<QuarnEngine::Object> copy(managed::New<QuarnEngine::GameObject>().Get());
        names[copy.Get()] = names[prefab] + gamenames::kCompanionSuffix;
        made.push_back(copy);
        calls.push_back("instantiate");
        return copy;
    }
    std::string GetName(QuarnEngine::Object* object) override { return names[object]; }
    void SetName(QuarnEngine::Object* object, const std::string& name) override { names[object] = name; }
    void DontDestroyOnLoad(QuarnEngine::Object* object) override { kept.push_back(object); }
    void DestroyGameObjectOf(QuarnEngine::ManagedBehaviour*) override { calls.push_back("destroy"); }
    void LoadFirstScene() override { calls.push_back("loadScene0"); }
    void UnloadUnusedAssets() override { calls.push_back("unloadAssets"); }
    void CollectGarbage() override
    {
        calls.push_back("gc");
        if (onCollect)
            onCollect();
    }
    std::function<void()> onCollect; // a look inside the restart
    void SubscribeLowMemory(void (*)()) override
    {
        ++lowMemorySubscriptions;
        calls.push_back("subscribeLowMemory");
    }
    void UnsubscribeLowMemory(void (*)()) override
    {
        if (lowMemorySubscriptions > 0)
            --lowMemorySubscriptions;
        calls.push_back("unsubscribeLowMemory");
    }
    managed::Ref<managed::Object> RunCoroutine(managed::IEnumerator* routine) override
    {
        routines.push_back(managed::Ref<managed::IEnumerator>(routine));
        return nullptr;
    }
    void PostNextFrame(VelmoraRuntime::Action action) override { nextFrame.push_back(std::move(action)); }
    managed::Ref<managed::Object> InitializeAssets() override
    {
        calls.push_back("initAssets");
        return assetsReady;
    }
    managed::Ref<VelmoraRuntime::LoadObjectRequest> LoadAssetBundle(const std::string& name) override
    {
        calls.push_back("loadBundle:" + name);
        return bundleRequest;
    }
    void SetPathMode(bool value) override { calls.push_back(value ? "pathMode:true" : "pathMode:false"); }
    void UnloadUnusedBundles() override { calls.push_back("unloadBundles"); }
    managed::Ref<VelmoraLua::ScriptAssetManager> ScriptAssets() override
    {
        return managed::Ref<VelmoraLua::ScriptAssetManager>(assets.Get());
    }
    void TrimPools() override { calls.push_back("trimPools"); }
    void ClearPools() override { calls.push_back("clearPools"); }
    void KillTweens() override { calls.push_back("killTweens"); }
    void SwitchOnFontRelay() override { calls.push_back("fontRelayOn"); }
    void CheckFontRelay() override { ++fontChecks; }
    void UpdateAudio() override { ++audioUpdates; }
    int audioUpdates = 0;
    int fontChecks = 0;
    void StopAllAudio() override { calls.push_back("stopAudio"); }
    void BindWrappers(VelmoraLua::LuaState*) override { calls.push_back("bind"); }
    managed::Ref<managed::Object> AttachLooper(QuarnEngine::ManagedBehaviour*, VelmoraLua::LuaState* state) override
    {
        calls.push_back(state != nullptr ? "attachLooper" : "attachLooper:null");
        return managed::New<managed::Object>();
    }
    void ReleaseLooper(managed::Object* looper) override { calls.push_back(looper != nullptr ? "releaseLooper" : "releaseLooper:null"); }
    std::string ChannelId() override
    {
        calls.push_back("channelId");
        return "local-channel";
    }
    std::string ApplicationVersion() override { return "2.3.4"; }

    // The calls after the first `from` entries, for order checks.
    std::vector<std::string> Since(size_t from) const { return std::vector<std::string>(calls.begin() + long(from), calls.end()); }
};

const char kMainScript[] = R"(
frames = 0
function OnGameUpdate() frames = frames + 1 end
function OnGameRestart() restarted = (restarted or 0) + 1 end
function OnGamePause(p) lastPause = p end
function OnGameFocus(f) lastFocus = f end
function OnConsoleCommand(t) lastCommand = t end
function OnMemoryRelease(t) memoryRequests = (memoryRequests or 0) + 1; lastRequest = t end
)";

class GameBootstrapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fwtest::Start();
        static bool once = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.TextAsset::get_text", &luastatetest::GetText);
            managed::RegisterTypedInternalCall("QuarnEngine.TextAsset::get_bytes", &luastatetest::GetBytes);
            managed::RegisterTypedInternalCall("QuarnEngine.Resources::UnloadAsset", &luastatetest::UnloadAsset);
            return true;
        }();
        (void)once;
        QuarnEngine::RegisterGameObjectClass();
        VelmoraGame::RegisterGameBootstrapClass();
        VelmoraRuntime::Scheduler::ClearAll();
        luastatetest::Lines().clear();
        VelmoraLua::Debugger::set_toEngineLog(false);
        m_Sink = managed::New<luastatetest::RecordingSink>();
        VelmoraLua::Debugger::set_logSink(m_Sink.Get());
        VelmoraLua::ScriptLoader::SetCurrent(nullptr);

        m_Root = fs::temp_directory_path() /
                 ("game_bootstrap_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Root);
        fs::create_directories(m_Root / "Raw");
        fs::create_directories(m_Root / "Documents");
        fwtest::Engine().streamingAssetsPath = (m_Root / "Raw").string();
        fwtest::Engine().persistentDataPath = (m_Root / "Documents").string();

        m_Services.assets = managed::New<luastatetest::MemoryAssetManager>();
        m_Services.bundleRequest = managed::New<VelmoraRuntime::LoadObjectRequest>();
        VelmoraGame::SetGameBootstrapServices(&m_Services);
        m_Crash = std::make_unique<pal::RecordingCrashReporter>();
        pal::SetCrashReporter(m_Crash.get());
    }
    void TearDown() override
    {
        for (managed::Ref<VelmoraGame::GameBootstrap>& b : m_Bootstraps)
            if (b->GetLuaState() != nullptr)
                b->GetLuaState()->Close();
        m_Bootstraps.clear();
        for (VelmoraRuntime::Action& a : m_Services.nextFrame)
            a();
        VelmoraGame::SetGameBootstrapServices(nullptr);
        pal::SetCrashReporter(nullptr);
        VelmoraLua::ScriptLoader::SetCurrent(nullptr);
        VelmoraLua::Debugger::set_logSink(nullptr);
        VelmoraLua::Debugger::set_toEngineLog(true);
        VelmoraRuntime::Scheduler::ClearAll();
        fs::remove_all(m_Root);
        managed::CollectGarbage();
    }

    // The scripts as the game's build ships them: the bridge's start-up script and the main
    // script in one bundle, listed by the index bundle's text asset.
    void WriteScripts(const std::string& main)
    {
        const std::string bundle = std::string(gamenames::kScriptBundlePrefix) + "_main";
        std::string index;
        auto add = [&](const std::string& name, const std::string& text) {
            std::string path = gamenames::kScriptFolderPrefix + name + gamenames::kScriptSuffix + gamenames::kScriptAssetSuffix;
            for (char& c : path)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            m_Services.assets->Bundle(bundle)->assets[path] = text;
            index += path + " " + bundle + "\n";
        };
        std::ifstream startup(luastatetest::ScriptsFolder() + "/" + VelmoraLua::LuaState::kStartupScript + ".lua");
        ASSERT_TRUE(startup.good()) << "the bridge's start-up script is found above the test program";
        add(VelmoraLua::LuaState::kStartupScript, std::string(std::istreambuf_iterator<char>(startup), {}));
        add(gamenames::kMainScript, main);
        m_Services.assets->Bundle(gamenames::kScriptIndexBundle)->assets[gamenames::kScriptIndexAsset] = index;
    }

    VelmoraGame::GameBootstrap* NewBootstrap()
    {
        m_Bootstraps.push_back(managed::New<VelmoraGame::GameBootstrap>());
        return m_Bootstraps.back().Get();
    }

    // Awake, Start, then the routine stepped to its end; answers the number of steps.
    int StartUp(VelmoraGame::GameBootstrap* b)
    {
        b->Awake();
        b->Start();
        EXPECT_EQ(m_Services.routines.size(), 1u) << "nothing to extract: the routine starts at once";
        if (m_Services.routines.empty())
            return 0;
        managed::IEnumerator* routine = m_Services.routines.back().Get();
        int steps = 0;
        try
        {
            while (steps < 10 && routine->MoveNext())
                ++steps;
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            std::string lines;
            for (const luastatetest::LogLine& l : luastatetest::Lines())
                lines += l.text + "\n";
            ADD_FAILURE() << "start-up raised " << t.exception->GetClass()->name << ": "
                          << fwtest::Utf8(managed::GetExceptionMessage(t.exception.Get()).Get()) << "\n" << lines;
        }
        return steps;
    }

    std::string Global(VelmoraGame::GameBootstrap* b, const char* name)
    {
        lua_State* L = b->GetLuaState()->GetNative();
        lua_getglobal(L, name);
        std::string out = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                  : lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1)
                                                                                   : lua_typename(L, lua_type(L, -1));
        lua_pop(L, 1);
        return out;
    }

    std::string FieldType(VelmoraGame::GameBootstrap* b, const char* table, const char* field)
    {
        lua_State* L = b->GetLuaState()->GetNative();
        lua_getglobal(L, "package");
        lua_getfield(L, -1, table);
        lua_getfield(L, -1, field);
        std::string out = lua_typename(L, lua_type(L, -1));
        lua_pop(L, 3);
        return out;
    }

    static bool EngineErrorLogged(const std::string& text)
    {
        for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
            if (e.type == 0 && e.text == text)
                return true;
        return false;
    }

    FakeServices m_Services;
    std::unique_ptr<pal::RecordingCrashReporter> m_Crash;
    managed::Ref<luastatetest::RecordingSink> m_Sink;
    std::vector<managed::Ref<VelmoraGame::GameBootstrap>> m_Bootstraps;
    fs::path m_Root;
};

TEST_F(GameBootstrapTest, AwakeMakesTheCompanionOnceKeepsBothAndSubscribesLowMemoryOnce)
{
    managed::Ref<QuarnEngine::GameObject> prefab = managed::New<QuarnEngine::GameObject>();
    m_Services.names[static_cast<QuarnEngine::Object*>(prefab.Get())] = std::string(gamenames::kCompanionObjectName);
    VelmoraGame::GameBootstrap* first = NewBootstrap();
    first->companionPrefab = prefab;
    first->Awake();
    ASSERT_EQ(m_Services.made.size(), 1u);
    EXPECT_EQ(m_Services.names[m_Services.made[0].Get()], gamenames::kCompanionObjectName) << "the clone suffix is removed";
    ASSERT_EQ(m_Services.kept.size(), 2u);
    EXPECT_EQ(m_Services.kept[0], m_Services.made[0].Get());
    EXPECT_EQ(m_Services.kept[1], first);
    EXPECT_EQ(VelmoraGame::GameBootstrap::get_Instance(), first);
    EXPECT_EQ(m_Services.lowMemorySubscriptions, 1);

    // A later bootstrap: the companion now exists; it becomes the instance; still one handler.
    m_Services.existingCompanion = m_Services.made[0];
    VelmoraGame::GameBootstrap* second = NewBootstrap();
    second->companionPrefab = prefab;
    second->Awake();
    EXPECT_EQ(m_Services.made.size(), 1u) << "an existing companion is not instantiated again";
    EXPECT_EQ(VelmoraGame::GameBootstrap::get_Instance(), second);
    EXPECT_EQ(m_Services.lowMemorySubscriptions, 1);

    // Framework records reach the engine log once, however many bootstraps woke.
    fwtest::EngineLog().clear();
    VelmoraRuntime::LogChannel::Get("BootstrapTest")->LogText(VelmoraRuntime::LogLevel::Warning, "pool low");
    int lines = 0;
    for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
        lines += e.type == 2 && e.text.find("pool low") != std::string::npos;
    EXPECT_EQ(lines, 1);

    first->OnDestroy();
    EXPECT_EQ(VelmoraGame::GameBootstrap::get_Instance(), second) << "only the instance's own destroy clears it";
    second->OnDestroy();
    EXPECT_EQ(VelmoraGame::GameBootstrap::get_Instance(), nullptr);
}

TEST_F(GameBootstrapTest, StartUpBuildsLuaRunsMainAndForwardsFramesPauseFocusAndCommands)
{
    WriteScripts(kMainScript);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    EXPECT_EQ(StartUp(b), 2) << "waits for the asset manager, then for the bundle";
    ASSERT_NE(b->GetLuaState(), nullptr);
    ASSERT_NE(b->GetScriptLoader(), nullptr);
    EXPECT_GT(b->GetScriptLoader()->GetIndexCount(), 0);
    std::vector<std::string> expected = {"initAssets", std::string("loadBundle:") + gamenames::kStartupBundle,
                                         "pathMode:true", "bind", "attachLooper"};
    std::vector<std::string> startCalls;
    for (const std::string& c : m_Services.calls)
        if (c == "initAssets" || c.rfind("loadBundle:", 0) == 0 || c.rfind("pathMode", 0) == 0 || c == "bind" ||
            c.rfind("attachLooper", 0) == 0)
            startCalls.push_back(c);
    EXPECT_EQ(startCalls, expected);
    EXPECT_TRUE(luastatetest::Logged(VelmoraGame::GameBootstrap::kStartLog));
    EXPECT_TRUE(luastatetest::Logged(VelmoraGame::GameBootstrap::kBundleReadyLog));
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(b->GetKeptFunction(i), nullptr) << VelmoraGame::GameBootstrap::kKeptFunctionNames[i];

    // Modules: the socket openers wait in the preload table, the JSON modules count as loaded;
    // logging functions and coroutine helpers are globals; the stack was left empty.
    EXPECT_EQ(FieldType(b, "preload", "socket.core"), "function");
    EXPECT_EQ(FieldType(b, "preload", "mime.core"), "function");
    EXPECT_EQ(FieldType(b, "loaded", "cjson"), "table");
    EXPECT_EQ(FieldType(b, "loaded", "cjson.safe"), "table");
    EXPECT_EQ(Global(b, gamenames::kLogFunction), "function");
    EXPECT_EQ(Global(b, gamenames::kErrorFunction), "function");
    EXPECT_EQ(Global(b, "CoWaitSeconds"), "function");
    EXPECT_EQ(b->GetLuaState()->LuaGetTop(), 0);

    const int checksBefore = m_Services.fontChecks;
    for (int frame = 0; frame < 3; ++frame)
        b->Update();
    EXPECT_EQ(Global(b, "frames"), "3");
    EXPECT_EQ(m_Services.fontChecks - checksBefore, 3);
    b->OnApplicationPause(true);
    b->OnApplicationFocus(false);
    b->SendConsoleCommand("spawn 3");
    EXPECT_EQ(Global(b, "lastPause"), "true");
    EXPECT_EQ(Global(b, "lastFocus"), "false");
    EXPECT_EQ(Global(b, "lastCommand"), "spawn 3");
}

TEST_F(GameBootstrapTest, MemoryReleaseOrders)
{
    WriteScripts(kMainScript);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);

    size_t from = m_Services.calls.size();
    VelmoraGame::GameBootstrap::OnLowMemory();
    EXPECT_EQ(m_Services.Since(from), (std::vector<std::string>{"trimPools", "unloadAssets", "gc"}));
    EXPECT_EQ(Global(b, "memoryRequests"), "1");
    EXPECT_EQ(Global(b, "lastRequest"), VelmoraGame::GameBootstrap::kMemoryRequest);

    from = m_Services.calls.size();
    b->ReleaseMemory(true);
    EXPECT_EQ(m_Services.Since(from), (std::vector<std::string>{"trimPools", "unloadBundles", "gc", "unloadAssets"}));
    from = m_Services.calls.size();
    b->ReleaseMemory(false);
    EXPECT_EQ(m_Services.Since(from), (std::vector<std::string>{"gc", "unloadAssets"}));
    EXPECT_EQ(Global(b, "memoryRequests"), "3");
}

// The scripts' operations act on the current instance; the argument list is checked.
TEST_F(GameBootstrapTest, ScriptsReleaseMemoryAndRestartThroughTheirTable)
{
    WriteScripts(kMainScript);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    lua_State* L = b->GetLuaState()->GetNative();
    struct Case
    {
        const char* chunk;
        bool fails;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"GameBootstrap.ReleaseMemory()", false, {"gc", "unloadAssets"}},
        {"GameBootstrap.ReleaseMemory(false)", false, {"gc", "unloadAssets"}},
        {"GameBootstrap.ReleaseMemory(true)", false, {"trimPools", "unloadBundles", "gc", "unloadAssets"}},
        {"GameBootstrap.ReleaseMemory(true, 1)", true, {}},
        {"GameBootstrap.ReleaseMemory('yes')", true, {}},
        {"GameBootstrap.Restart(1)", true, {}},
    };
    for (const Case& c : cases)
    {
        const size_t from = m_Services.calls.size();
        const int status = luaL_dostring(L, c.chunk);
        std::string error = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        EXPECT_EQ(status != 0, c.fails) << c.chunk << " " << error;
        if (c.fails)
        {
            EXPECT_NE(error.find("invalid arguments to method: GameBootstrap."), std::string::npos) << c.chunk << " " << error;
        }
        EXPECT_EQ(m_Services.Since(from), c.calls) << c.chunk;
    }

    const size_t from = m_Services.calls.size();
    managed::Ref<VelmoraLua::LuaState> old(b->GetLuaState());
    ASSERT_EQ(luaL_dostring(L, "GameBootstrap.Restart()"), 0);
    lua_getglobal(L, "restarted");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_settop(L, 0);
    EXPECT_EQ(b->GetLuaState(), nullptr) << "the state is handed to the next frame";
    EXPECT_EQ(m_Services.Since(from).back(), "loadScene0");
    ASSERT_EQ(m_Services.nextFrame.size(), 1u);
    m_Services.nextFrame[0]();
    m_Services.nextFrame.clear();
}

// A restart asked for from inside the scripts' own calls (the update function, a restart handler
// that unsubscribes itself) lets go of the functions and handlers that are running: each is held
// until its call returns.
TEST_F(GameBootstrapTest, ARestartFromInsideTheRunningUpdateOrHandlerFinishesThoseCalls)
{
    WriteScripts(R"(
frames = 0
after = 0
function OnGameUpdate()
  frames = frames + 1
  if frames == 2 then
    GameBootstrap.Restart()
    after = after + 1
  end
end
function OnGameRestart() restarted = (restarted or 0) + 1 end
)");
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    managed::Ref<VelmoraLua::LuaState> old(b->GetLuaState());
    int raised = 0;
    int32_t self = 0;
    self = b->AddRestarting([&raised, &self, b]() {
        ++raised;
        b->RemoveRestarting(self);
    });
    b->Update();
    ASSERT_NE(b->GetLuaState(), nullptr);
    b->Update(); // restarts from inside the update function
    EXPECT_EQ(b->GetLuaState(), nullptr);
    EXPECT_EQ(raised, 1);
    lua_State* L = old->GetNative();
    ASSERT_NE(L, nullptr) << "the old state lives until the next frame";
    lua_getglobal(L, "after");
    EXPECT_EQ(lua_tonumber(L, -1), 1) << "the update function ran on after the restart";
    lua_getglobal(L, "restarted");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_settop(L, 0);
    ASSERT_EQ(m_Services.nextFrame.size(), 1u);
    m_Services.nextFrame[0]();
    m_Services.nextFrame.clear();
    EXPECT_EQ(old->GetNative(), nullptr);
}

// The same from inside each script callback the engine forwards (the pause and focus messages, a
// console command, a memory release): the restart lets go of every kept function, the one running
// too, which is held until its call returns and the script goes on after the restart.
TEST_F(GameBootstrapTest, ARestartFromInsideAnyForwardedCallbackFinishesThatCall)
{
    struct Row
    {
        const char* function;
        void (*forward)(VelmoraGame::GameBootstrap*);
    };
    const Row rows[] = {
        {"OnGameUpdate", [](VelmoraGame::GameBootstrap* b) { b->Update(); }},
        {"OnGamePause", [](VelmoraGame::GameBootstrap* b) { b->OnApplicationPause(true); }},
        {"OnGameFocus", [](VelmoraGame::GameBootstrap* b) { b->OnApplicationFocus(false); }},
        {"OnConsoleCommand", [](VelmoraGame::GameBootstrap* b) { b->SendConsoleCommand("restart"); }},
        {"OnMemoryRelease", [](VelmoraGame::GameBootstrap* b) { b->RequestLuaMemoryRelease(); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.function);
        const std::string functions[] = {"OnGameUpdate", "OnGamePause", "OnGameFocus", "OnConsoleCommand",
                                         "OnMemoryRelease"};
        std::string script = "after = 0\nfunction OnGameRestart() end\n";
        for (const std::string& f : functions)
            script += "function " + f + "(...)\n" +
                      (f == row.function ? "  GameBootstrap.Restart()\n  collectgarbage('collect')\n  after = after + 1\n"
                                         : "") +
                      "end\n";
        WriteScripts(script);
        m_Services.routines.clear(); // the row before's start-up routine
        VelmoraGame::GameBootstrap* b = NewBootstrap();
        StartUp(b);
        ASSERT_NE(b->GetLuaState(), nullptr);
        managed::Ref<VelmoraLua::LuaState> old(b->GetLuaState());
        VelmoraLua::LuaFunction* kept = nullptr;
        for (int i = 0; i < 6; ++i)
            if (std::string(VelmoraGame::GameBootstrap::kKeptFunctionNames[i]) == row.function)
                kept = b->GetKeptFunction(i);
        ASSERT_NE(kept, nullptr);
        // The test's own hold keeps the function whatever the bootstrap does; the count inside the
        // restart tells whether the call holds it (the bootstrap's reference is gone by then).
        const managed::Ref<VelmoraLua::LuaFunction> probe(kept);
        const uint32_t before = kept->GetRefCount();
        uint32_t during = 0;
        m_Services.onCollect = [&] { during = kept->GetRefCount(); };
        row.forward(b);
        m_Services.onCollect = nullptr;
        EXPECT_EQ(b->GetLuaState(), nullptr) << "restarted";
        EXPECT_EQ(during, before) << "the running function was let go of inside its own call";
        lua_State* L = old->GetNative();
        ASSERT_NE(L, nullptr);
        lua_getglobal(L, "after");
        EXPECT_EQ(lua_tonumber(L, -1), 1) << "the callback ran on after the restart";
        lua_settop(L, 0);
        for (auto& next : m_Services.nextFrame)
            next();
        m_Services.nextFrame.clear();
    }
}

TEST_F(GameBootstrapTest, RestartCallsLuaRaisesTheEventAndDisposesTheOldStateNextFrame)
{
    WriteScripts(kMainScript);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    managed::Ref<VelmoraLua::LuaState> old(b->GetLuaState());
    int raised = 0;
    b->AddRestarting([&raised]() { ++raised; });
    const int32_t removed = b->AddRestarting([&raised]() { raised += 100; });
    b->RemoveRestarting(removed);

    const size_t from = m_Services.calls.size();
    b->Restart();
    lua_State* L = old->GetNative();
    ASSERT_NE(L, nullptr) << "the old state lives until the next frame";
    lua_getglobal(L, "restarted");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(b->GetLuaState(), nullptr);
    EXPECT_EQ(b->GetScriptLoader(), nullptr);
    EXPECT_EQ(m_Services.Since(from),
              (std::vector<std::string>{"releaseLooper", "killTweens", "clearPools", "stopAudio", "unloadAssets", "gc", "destroy", "loadScene0"}));
    EXPECT_EQ(b->GetLooper(), nullptr);
    const int checks = m_Services.fontChecks, audio = m_Services.audioUpdates;
    b->Update(); // no Lua: nothing to call but the font relay's check and the audio update
    EXPECT_EQ(m_Services.fontChecks, checks + 1);
    EXPECT_EQ(m_Services.audioUpdates, audio + 1);
    ASSERT_EQ(m_Services.nextFrame.size(), 1u);
    m_Services.nextFrame[0]();
    m_Services.nextFrame.clear();
    EXPECT_EQ(old->GetNative(), nullptr) << "disposed on the next frame";

    // Before Lua exists only the clean-up and the reload happen.
    VelmoraGame::GameBootstrap* fresh = NewBootstrap();
    const size_t from2 = m_Services.calls.size();
    fresh->Restart();
    EXPECT_EQ(m_Services.Since(from2),
              (std::vector<std::string>{"killTweens", "clearPools", "stopAudio", "unloadAssets", "gc", "destroy", "loadScene0"}));
    EXPECT_TRUE(m_Services.nextFrame.empty());
}

TEST_F(GameBootstrapTest, FailedOrMissingStartupBundleStartsNoLua)
{
    WriteScripts(kMainScript);
    m_Services.bundleRequest = managed::New<VelmoraRuntime::LoadObjectRequest>("no such file");
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    EXPECT_EQ(b->GetLuaState(), nullptr);
    EXPECT_TRUE(EngineErrorLogged(std::string(VelmoraGame::GameBootstrap::kBundleErrorPrefix) + "no such file"));
    b->Update();
    b->OnApplicationPause(true);
    b->SendConsoleCommand("x");

    m_Services.bundleRequest = nullptr; // the asset manager gave no request (it logged why)
    m_Services.routines.clear();
    fwtest::EngineLog().clear();
    VelmoraGame::GameBootstrap* c = NewBootstrap();
    StartUp(c);
    EXPECT_EQ(c->GetLuaState(), nullptr);
    EXPECT_TRUE(fwtest::EngineLog().empty());
}

TEST_F(GameBootstrapTest, MainScriptErrorsAndMissingGlobals)
{
    // None of the six globals: one line per name, frames run without a Lua call.
    WriteScripts("x = 1\n");
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    for (const char* name : VelmoraGame::GameBootstrap::kKeptFunctionNames)
        EXPECT_TRUE(luastatetest::Logged(std::string(VelmoraGame::GameBootstrap::kMissingFunctionLog) + name)) << name;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b->GetKeptFunction(i), nullptr);
    b->Update();
    b->ReleaseMemory(false);

    // A main script that fails: the error is logged, the state stays, nothing is kept.
    m_Services.routines.clear();
    fwtest::EngineLog().clear();
    WriteScripts("function OnGameUpdate() end\nerror('main failed')\n");
    VelmoraGame::GameBootstrap* c = NewBootstrap();
    StartUp(c);
    ASSERT_NE(c->GetLuaState(), nullptr);
    bool logged = false;
    for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
        logged |= e.type == 0 && e.text.find("main failed") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(c->GetKeptFunction(0), nullptr);
}

TEST_F(GameBootstrapTest, AwakeSetsUpCrashReportingWhichThenTakesErrorsAndExceptions)
{
    // Before any bootstrap woke: the client is not initialised, the setters are ignored.
    VelmoraGame::GameBootstrap::SetCrashUser("too-early");
    VelmoraGame::GameBootstrap::SetCrashScene(1);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    b->Awake();
    std::vector<std::string> calls = m_Crash->Calls();
    const std::vector<std::string> setUp = {"user too-early (ignored)", "scene 1 (ignored)",
                                            "defaults channel=local-channel version=2.3.4 user= delay=0",
                                            "initialize " + std::string(gamenames::kCrashServiceAppId), "enable"};
    EXPECT_EQ(calls, setUp);
    EXPECT_EQ(m_Services.calls.at(1), "channelId") << "the bridge is asked right after the companion check";
    EXPECT_EQ(m_Services.calls.back(), "fontRelayOn") << "the font relay is switched on last";

    VelmoraGame::GameBootstrap::SetCrashUser("player-7");
    VelmoraGame::GameBootstrap::SetCrashScene(12);
    WriteLogEntry("Crash test: an error entry", 0, __FILE__, __LINE__, kLogModeError, 0);
    WriteLogEntry("Crash test: a warning entry", 0, __FILE__, __LINE__, kLogModeWarning, 0);
    WriteLogEntry("Crash test: a log entry", 0, __FILE__, __LINE__, kLogModeLog, 0);
    calls = m_Crash->Calls();
    const std::vector<std::string> after(calls.begin() + long(setUp.size()), calls.end());
    EXPECT_EQ(after, (std::vector<std::string>{"user player-7", "scene 12", "error Crash test: an error entry"}));

    // Entries of other threads wait for the main thread: the next frame (or the next entry
    // logged on the main thread) hands them over, in order.
    const size_t beforeFrame = m_Crash->Calls().size();
    std::thread([] {
        WriteLogEntry("Crash test: worker error 1", 0, __FILE__, __LINE__, kLogModeError, 0);
        WriteLogEntry("Crash test: worker error 2", 0, __FILE__, __LINE__, kLogModeError, 0);
    }).join();
    EXPECT_EQ(m_Crash->Calls().size(), beforeFrame) << "nothing reported on the worker";
    b->Update();
    calls = m_Crash->Calls();
    ASSERT_EQ(calls.size(), beforeFrame + 2);
    EXPECT_EQ(calls[beforeFrame], "error Crash test: worker error 1");
    EXPECT_EQ(calls[beforeFrame + 1], "error Crash test: worker error 2");
    std::thread([] { WriteLogEntry("Crash test: worker error 3", 0, __FILE__, __LINE__, kLogModeError, 0); }).join();
    WriteLogEntry("Crash test: main error", 0, __FILE__, __LINE__, kLogModeError, 0);
    calls = m_Crash->Calls();
    ASSERT_EQ(calls.size(), beforeFrame + 4);
    EXPECT_EQ(calls[beforeFrame + 2], "error Crash test: worker error 3");
    EXPECT_EQ(calls[beforeFrame + 3], "error Crash test: main error");
    // A flood from a worker is bounded.
    std::thread([] {
        for (int i = 0; i < 200; ++i)
            WriteLogEntry("Crash test: flood", 0, __FILE__, __LINE__, kLogModeError, 0);
    }).join();
    const size_t beforeFlood = m_Crash->Calls().size();
    b->Update();
    EXPECT_EQ(m_Crash->Calls().size(), beforeFlood + 64);

    // A second bootstrap sets the client up again; entries are still reported once.
    VelmoraGame::GameBootstrap* second = NewBootstrap();
    second->Awake();
    const size_t before = m_Crash->Calls().size();
    WriteLogEntry("Crash test: once", 0, __FILE__, __LINE__, kLogModeError, 0);
    EXPECT_EQ(m_Crash->Calls().size(), before + 1);
}

// The scripts' crash setters and preload: argument lists checked, values handed on.
TEST_F(GameBootstrapTest, ScriptsSetTheCrashUserAndSceneAndPreloadScripts)
{
    WriteScripts(kMainScript);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    lua_State* L = b->GetLuaState()->GetNative();
    struct Case
    {
        const char* chunk;
        const char* recorded; // null: an argument error
    };
    const Case cases[] = {
        {"GameBootstrap.SetCrashUser('player-9')", "user player-9"},
        {"GameBootstrap.SetCrashScene(4)", "scene 4"},
        {"GameBootstrap.SetCrashScene(-2)", "scene -2"},
        {"GameBootstrap.SetCrashUser()", nullptr},
        {"GameBootstrap.SetCrashUser(5)", nullptr},
        {"GameBootstrap.SetCrashScene(1.5)", nullptr},
        {"GameBootstrap.SetCrashScene(4294967296)", nullptr},
        {"GameBootstrap.SetCrashScene('3')", nullptr},
        {"GameBootstrap.PreloadScripts(1)", nullptr},
    };
    for (const Case& c : cases)
    {
        const size_t before = m_Crash->Calls().size();
        const int status = luaL_dostring(L, c.chunk);
        std::string error = status != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        const std::vector<std::string> calls = m_Crash->Calls();
        if (c.recorded == nullptr)
        {
            EXPECT_NE(error.find("invalid arguments to method: GameBootstrap."), std::string::npos) << c.chunk << " " << error;
            // The failure itself is an error entry that reaches the client; no setter ran.
            for (size_t i = before; i < calls.size(); ++i)
                EXPECT_EQ(calls[i].rfind("error ", 0), 0u) << c.chunk << ": " << calls[i];
        }
        else
        {
            EXPECT_EQ(status, 0) << c.chunk << " " << error;
            ASSERT_EQ(calls.size(), before + 1) << c.chunk;
            EXPECT_EQ(calls.back(), c.recorded);
        }
    }
    EXPECT_EQ(b->GetScriptLoader()->GetPreloadedCount(), 0);
    ASSERT_EQ(luaL_dostring(L, "GameBootstrap.PreloadScripts()"), 0);
    EXPECT_GT(b->GetScriptLoader()->GetPreloadedCount(), 0) << "every indexed script not yet run is read ahead";
}

// Going with Lua still running (quit): the looper lets go and the state closes, so that Lua's
// own finalizers run and nothing keeps the bootstrap alive. After a restart there is nothing.
TEST_F(GameBootstrapTest, DestroyWithLuaRunningClosesTheState)
{
    WriteScripts(kMainScript);
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    managed::Ref<VelmoraLua::LuaState> state(b->GetLuaState());
    const size_t from = m_Services.calls.size();
    b->OnDestroy();
    EXPECT_EQ(VelmoraGame::GameBootstrap::get_Instance(), nullptr);
    EXPECT_EQ(m_Services.Since(from), std::vector<std::string>{"releaseLooper"});
    EXPECT_EQ(b->GetLuaState(), nullptr);
    EXPECT_EQ(state->GetNative(), nullptr) << "closed";
    EXPECT_EQ(b->GetLooper(), nullptr);
    EXPECT_EQ(b->GetKeptFunction(0), nullptr);
    b->Update();
    b->SendConsoleCommand("after");

    m_Services.routines.clear();
    VelmoraGame::GameBootstrap* c = NewBootstrap();
    StartUp(c);
    ASSERT_NE(c->GetLuaState(), nullptr);
    c->Restart();
    const size_t from2 = m_Services.calls.size();
    c->OnDestroy();
    EXPECT_TRUE(m_Services.Since(from2).empty()) << "the restart handed the state on already";
}

// The per-frame looper is a managed object like any other: a reference that goes lets go of
// it (its own event release must not stand in for the reference release).
TEST_F(GameBootstrapTest, TheLooperGoesWithItsLastReference)
{
    managed::Ref<managed::Object> made = VelmoraLua::LuaUpdateForwarder::RegisterClass()->CreateInstance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRefCount(), 1u);
    {
        managed::Ref<VelmoraLua::LuaUpdateForwarder> typed(dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(made.Get()));
        ASSERT_TRUE(typed);
        EXPECT_EQ(made->GetRefCount(), 2u);
        typed->ReleaseEvents();
    }
    EXPECT_EQ(made->GetRefCount(), 1u);
}

TEST_F(GameBootstrapTest, StartUpRoutineResetIsNotSupportedAndDisposeEndsIt)
{
    managed::Ref<VelmoraGame::GameStartUp> routine = managed::New<VelmoraGame::GameStartUp>();
    EXPECT_EQ(fwtest::RaisedClass([&] { routine->Reset(); }), "NotSupportedException");
    routine->Dispose();
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_TRUE(m_Services.calls.empty());
}
// The restart's tween step through the real services: every running tween of the kit goes,
// without its completion reaching the value it drives.
TEST_F(GameBootstrapTest, DefaultServicesKillRunningTweensWithoutCompletingThem)
{
    float value = 0.0f;
    managed::Ref<DG::Tweening::Tween> tween =
        DG::Tweening::DOTween::To([&]() { return value; }, [&](float v) { value = v; }, 10.0f, 1.0f);
    ASSERT_TRUE(tween);
    DG::Tweening::DOTween::Tick(0.25f, 0.25f);
    const float during = value;
    EXPECT_GT(during, 0.0f);
    EXPECT_LT(during, 10.0f);
    ASSERT_GE(DG::Tweening::DOTween::ActiveCount(), 1);
    VelmoraGame::GameBootstrapServices services;
    services.KillTweens();
    EXPECT_EQ(DG::Tweening::DOTween::ActiveCount(), 0);
    DG::Tweening::DOTween::Tick(1.0f, 1.0f);
    EXPECT_EQ(value, during) << "a killed tween neither completes nor steps";
}
TEST_F(GameBootstrapTest, ANumericGlobalIsCalledAndAnythingElseAnswersFalse)
{
    WriteScripts(std::string(kMainScript) + R"(
function MemoryCount() return 12345.5 end
function Text() return "12" end
function Failing() error("no memory figure") end
)");
    VelmoraGame::GameBootstrap* b = NewBootstrap();
    double value = 0.0;
    EXPECT_FALSE(b->CallNumberFunction("MemoryCount", value)) << "no Lua yet";
    StartUp(b);
    ASSERT_NE(b->GetLuaState(), nullptr);
    EXPECT_TRUE(b->CallNumberFunction("MemoryCount", value));
    EXPECT_EQ(value, 12345.5);
    for (const char* name : {"Text", "Failing", "Missing", gamenames::kLogFunction})
    {
        value = -1.0;
        EXPECT_FALSE(b->CallNumberFunction(name, value)) << name;
        EXPECT_EQ(value, -1.0) << name;
    }
    EXPECT_EQ(b->GetLuaState()->LuaGetTop(), 0);
}
} // namespace bootstraptest
