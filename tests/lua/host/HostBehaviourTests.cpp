// The host behaviour on a game object, frames through the player loop, Lua callbacks after
// seconds, end of frame and fixed updates; the coroutine enumerators; paths, sockets, the
// debugger switch and the target-yaw behaviour.
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/SceneManager.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/YieldInstruction.h"
#include "lua/host/CoroutineBridge.h"
#include "lua/host/LuaHostBehaviour.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaWrapper.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/LuaEventTable.h"
#include "lua/runtime/LuaUpdateForwarder.h"
#include "platform/managed/ClassBuilder.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace luahosttest
{
inline std::string U8(const managed::String* s)
{
    VelmoraLua::Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string("<null>");
}

std::vector<std::string>& Warnings()
{
    static std::vector<std::string> w;
    return w;
}
class WarningSink : public VelmoraLua::LogSink
{
public:
    void Write(managed::String* line, managed::String*, int32_t level) override
    {
        if (level == VelmoraLua::Debugger::kLevelWarning || level == VelmoraLua::Debugger::kLevelError)
            Warnings().push_back(U8(line));
    }
};

// The bridge's shipped scripts, as the build gives their folder.
std::string ScriptsFolder()
{
    return QUARN_LUA_SCRIPTS_DIR;
}

std::string& MainFolder()
{
    static std::string folder;
    return folder;
}

// A host that searches the shipped scripts and the test's main script folder.
class TestHost : public VelmoraLua::LuaHostBehaviour
{
    MANAGED_OBJECT(TestHost)
public:
    static inline bool preloadDebugger = false;
    void OpenLibraries() override
    {
        // Scripts are required through the bridge's loader, which this program does not
        // install: a stand-in debugger module comes from the preload table.
        if (preloadDebugger)
            luaL_dostring(GetState()->GetNative(), "package.preload['mobdebug'] = function() "
                                                   "return { start = function(h) debuggerHost = h end } end");
        LuaHostBehaviour::OpenLibraries();
        GetState()->AddScriptPath(managed::String::NewUTF8(ScriptsFolder().c_str()).Get());
        GetState()->AddScriptPath(managed::String::NewUTF8(MainFolder().c_str()).Get());
    }
    static managed::Class* Register()
    {
        static managed::Class* c = [] {
            managed::ClassBuilder<TestHost> b(*VelmoraLua::GetBridgeImage(), "VelmoraLuaTests", "TestHost");
            b.Parent(VelmoraLua::LuaHostBehaviour::RegisterClass());
            return b.Get();
        }();
        return c;
    }
};

const char kMainScript[] = R"LUA(
events = {}
local function note(what) events[#events + 1] = what end
function Main()
    CoWaitSeconds(1.0, function() note('seconds') end)
    CoWaitEndOfFrame(function() note('endframe') end)
    CoWaitFixedUpdate(function() note('fixed') end)
    local stopped = CoWaitSeconds(0.2, function() note('stopped') end)
    CoStop(stopped)
    CoStart(function() CoSleep(0.3) note('slept') CoWaitForEndOfFrame() note('slept-frame') end)
    CoWaitObject(nil, function() note('object') end)
    -- A coroutine object as the value: the callback follows the awaited coroutine.
    local inner = CoWaitSeconds(0.4, function() note('inner') end)
    CoWaitObject(inner, function() note('after-inner') end)
end
function OnLevelWasLoaded(level) note('level ' .. tostring(level)) end
function OnApplicationQuit() quitCalled = true end
)LUA";

// The application folders of this test program (a temporary folder).
std::string& AppFolder()
{
    static std::string folder = [] {
        char pattern[] = "/tmp/luahostappXXXXXX";
        char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    // Removed again when the program ends (the tests leave it empty).
    static struct Remover
    {
        ~Remover() { rmdir(AppFolder().c_str()); }
    } remover;
    return folder;
}
managed::String* TestDataPath()
{
    static managed::Ref<managed::String>* text = new managed::Ref<managed::String>(managed::String::NewUTF8(AppFolder().c_str()));
    return text->Get();
}

void StartEngineOnce()
{
    static bool started = [] {
        behaviourtest::EnsureStarted();
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        // The bridge's classes are scripts the host adds by type (the looper).
        ScriptingAddLoadedImage(VelmoraLua::GetBridgeImage());
        QuarnEngine::RegisterMathBindings();
        managed::RegisterTypedInternalCall("QuarnEngine.Application::get_dataPath", &TestDataPath);
        managed::RegisterTypedInternalCall("QuarnEngine.Application::get_persistentDataPath", &TestDataPath);
        return true;
    }();
    (void)started;
}

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartEngineOnce();
        VelmoraLua::LuaPaths::Reset();
        char pattern[] = "/tmp/luahostXXXXXX";
        char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        MainFolder() = made;
        std::ofstream(MainFolder() + "/Main.lua") << kMainScript;
        VelmoraLua::Debugger::set_toEngineLog(false);
        sink = managed::New<WarningSink>();
        VelmoraLua::Debugger::set_logSink(sink.Get());
        Warnings().clear();
        VelmoraLua::ScriptLoader::SetCurrent(nullptr);
        VelmoraLua::LuaBridgeException::ClearPending();
    }
    void TearDown() override
    {
        VelmoraLua::Debugger::set_logSink(nullptr);
        VelmoraLua::Debugger::set_toEngineLog(true);
        VelmoraLua::ScriptLoader::SetCurrent(nullptr);
        VelmoraLua::LuaPaths::s_SocketsOpened = false;
        VelmoraLua::LuaPaths::s_RemoteDebugger = false;
        VelmoraLua::LuaPaths::Reset();
        std::remove((MainFolder() + "/Main.lua").c_str());
        rmdir(MainFolder().c_str());
    }
    // The Lua events table joined with commas.
    std::string Events(VelmoraLua::LuaState* state)
    {
        lua_State* L = state->GetNative();
        EXPECT_EQ(luaL_dostring(L, "return table.concat(events, ',')"), 0) << lua_tostring(L, -1);
        std::string s = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return s;
    }
    managed::Ref<WarningSink> sink;
};

TEST_F(HostTest, HostRunsMainAndItsLuaCoroutinesThroughThePlayerLoop)
{
    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("lua host");
    ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
    go->Activate();
    auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetState(), nullptr);
    EXPECT_EQ(VelmoraLua::LuaHostBehaviour::get_Instance(), host);
    EXPECT_EQ(VelmoraLua::CoroutineBridge::GetHost(), host);
    VelmoraLua::LuaState* state = host->GetState();
    EXPECT_EQ(Events(state), "");
    ASSERT_EQ(luaL_dostring(state->GetNative(), "return vlua.FindType('System.Int32') ~= nil"), 0);
    EXPECT_TRUE(lua_toboolean(state->GetNative(), -1));
    lua_settop(state->GetNative(), 0);
    world.Frame(0.02);
    std::string afterOne = Events(state);
    EXPECT_NE(afterOne.find("endframe"), std::string::npos) << afterOne;
    EXPECT_NE(afterOne.find("object"), std::string::npos) << afterOne;
    EXPECT_EQ(afterOne.find("seconds"), std::string::npos) << afterOne;
    for (int i = 0; i < 10 && Events(state).find("fixed") == std::string::npos; ++i)
        world.Frame(0.02);
    EXPECT_NE(Events(state).find("fixed"), std::string::npos);
    for (int i = 0; i < 30; ++i)
        world.Frame(0.05);
    std::string all = Events(state);
    EXPECT_NE(all.find("seconds"), std::string::npos) << all;
    EXPECT_NE(all.find("slept,slept-frame"), std::string::npos) << all;
    ASSERT_NE(all.find("after-inner"), std::string::npos) << all;
    EXPECT_LT(all.find("inner"), all.find("after-inner")) << all;
    EXPECT_LT(all.find("after-inner"), all.find("seconds")) << all;
    // The stopped coroutine never calls back.
    EXPECT_EQ(all.find("stopped"), std::string::npos) << all;
    // Scene loads reach Lua with the level: through the engine's event, and directly.
    QuarnEngine::SceneManager::Internal_SceneLoaded(QuarnEngine::Scene(), QuarnEngine::LoadSceneMode::Single);
    EXPECT_NE(Events(state).find("level "), std::string::npos);
    host->OnLevelLoaded(3);
    EXPECT_NE(Events(state).find("level 3"), std::string::npos);

    managed::Ref<VelmoraLua::LuaState> keep(state);
    host->DestroyHandler();
    EXPECT_EQ(host->GetState(), nullptr);
    EXPECT_EQ(VelmoraLua::LuaHostBehaviour::get_Instance(), nullptr);
    EXPECT_EQ(keep->GetNative(), nullptr); // closed
    host->DestroyHandler();                // a second destroy finds no state
    // Unsubscribed: a later scene load reaches nothing.
    QuarnEngine::SceneManager::Internal_SceneLoaded(QuarnEngine::Scene(), QuarnEngine::LoadSceneMode::Single);
}

TEST_F(HostTest, SceneLoadBeforeTheFunctionExistsOnlyPrunesAndMissingMainIsLogged)
{
    std::ofstream(MainFolder() + "/Main.lua") << "x = 1\n";
    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("lua host");
    ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
    go->Activate();
    auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetState(), nullptr);
    EXPECT_EQ(host->GetSceneLoadedFunction(), nullptr);
    host->OnLevelLoaded(1); // nothing to call, no failure
    bool mainLogged = false;
    for (const std::string& w : Warnings())
        mainLogged = mainLogged || w.find("Main") != std::string::npos;
    EXPECT_TRUE(mainLogged);
    host->DestroyHandler();
}

// ---- the coroutine enumerators, stepped by hand ----
class CoroutineBridgeTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        behaviourtest::EnsureStarted();
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        ASSERT_EQ(luaL_dostring(L, "calls = 0 function bump() calls = calls + 1 end"), 0);
        lua_getglobal(L, "bump");
        function = managed::Ref<VelmoraLua::LuaFunction>(
            static_cast<VelmoraLua::LuaFunction*>(VelmoraLua::LuaStack::ToFunction(L, -1).Get()));
        lua_pop(L, 1);
    }
    void TearDown() override
    {
        function = nullptr;
        state->Close();
        state = nullptr;
        VelmoraLua::CoroutineBridge::SetHost(nullptr);
        HostTest::TearDown();
    }
    double Calls()
    {
        lua_getglobal(L, "calls");
        double n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    managed::Ref<VelmoraLua::LuaFunction> function;
};

TEST_F(CoroutineBridgeTest, EnumeratorsYieldTheirWaitThenCallOnce)
{
    managed::Ref<VelmoraLua::LuaSecondsWait> s = managed::New<VelmoraLua::LuaSecondsWait>(0.0f, function.Get());
    EXPECT_TRUE(s->MoveNext());
    auto* wait = dynamic_cast<QuarnEngine::WaitForSeconds*>(s->get_Current().Get());
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->m_Delay, 0.0f);
    EXPECT_EQ(s->GetState(), 1);
    EXPECT_FALSE(s->MoveNext());
    EXPECT_EQ(Calls(), 1.0);
    EXPECT_EQ(s->GetState(), -1);
    EXPECT_FALSE(s->MoveNext()); // finished: never calls again
    EXPECT_EQ(Calls(), 1.0);

    managed::Ref<VelmoraLua::LuaEndOfFrameWait> e = managed::New<VelmoraLua::LuaEndOfFrameWait>(function.Get());
    EXPECT_TRUE(e->MoveNext());
    EXPECT_NE(dynamic_cast<QuarnEngine::WaitForEndOfFrame*>(e->get_Current().Get()), nullptr);
    managed::Ref<VelmoraLua::LuaFixedUpdateWait> f = managed::New<VelmoraLua::LuaFixedUpdateWait>(function.Get());
    EXPECT_TRUE(f->MoveNext());
    EXPECT_NE(dynamic_cast<QuarnEngine::WaitForFixedUpdate*>(f->get_Current().Get()), nullptr);

    // A plain value is the wait itself (state 2).
    managed::Ref<managed::Object> value = managed::Box<int32_t>(5);
    managed::Ref<VelmoraLua::LuaObjectWait> o = managed::New<VelmoraLua::LuaObjectWait>(value.Get(), function.Get());
    EXPECT_TRUE(o->MoveNext());
    EXPECT_EQ(o->get_Current().Get(), value.Get());
    EXPECT_EQ(o->GetState(), 2);
    EXPECT_FALSE(o->MoveNext());
    EXPECT_EQ(Calls(), 2.0);

    // Disposed before resuming: the function is never called.
    managed::Ref<VelmoraLua::LuaSecondsWait> d = managed::New<VelmoraLua::LuaSecondsWait>(1.0f, function.Get());
    EXPECT_TRUE(d->MoveNext());
    d->Dispose();
    EXPECT_TRUE(d->IsDisposing());
    EXPECT_FALSE(d->MoveNext());
    EXPECT_EQ(Calls(), 2.0);
    try
    {
        d->Reset();
        ADD_FAILURE() << "Reset returned";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_STREQ(t.exception->GetClass()->name, "NotSupportedException");
    }
    // A nil function fails when it is due, not when the wait starts.
    managed::Ref<VelmoraLua::LuaSecondsWait> n = managed::New<VelmoraLua::LuaSecondsWait>(1.0f, nullptr);
    EXPECT_TRUE(n->MoveNext());
    EXPECT_THROW(n->MoveNext(), managed::ManagedExceptionThrow);
}

TEST_F(CoroutineBridgeTest, RegisterAddsTheGlobalsAndHelpersAndWithoutHostCallsFail)
{
    EXPECT_TRUE(VelmoraLua::CoroutineBridge::Register(state.Get(), nullptr));
    for (const char* name : VelmoraLua::CoroutineBridge::kFunctionNames)
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    EXPECT_EQ(luaL_dostring(L, "assert(type(CoSleep) == 'function' and type(CoStart) == 'function')"), 0);
    // No host stored: a Lua error, not a crash.
    ASSERT_NE(luaL_dostring(L, "CoWaitSeconds(1, bump)"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("Object reference"), std::string::npos);
    lua_pop(L, 1);
    // Outside a Lua coroutine the helpers refuse.
    ASSERT_NE(luaL_dostring(L, "CoSleep(1)"), 0);
    lua_pop(L, 1);
    // Stop with something that is not a coroutine: the argument error.
    ASSERT_NE(luaL_dostring(L, "CoStop({})"), 0);
    lua_pop(L, 1);
}

// ---- paths, sockets, debugger ----
TEST_F(CoroutineBridgeTest, PathsSocketsAndTheDebuggerSwitch)
{
    std::string persistent = U8(VelmoraLua::LuaPaths::PersistentScriptFolder());
    EXPECT_NE(persistent.find(std::string("/") + VelmoraLua::LuaPaths::kPlatformFolder + "/Lua"), std::string::npos);
    EXPECT_EQ(U8(VelmoraLua::LuaPaths::DebuggerFolder()), persistent + VelmoraLua::LuaPaths::kDebuggerSuffix);
    EXPECT_EQ(U8(VelmoraLua::LuaState::get_PersistentScriptFolder()), persistent);
    EXPECT_FALSE(VelmoraLua::LuaPaths::s_RemoteDebugger);
    EXPECT_EQ(U8(VelmoraLua::LuaPaths::get_DebuggerHost()), "127.0.0.1");

    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("lua host");
    ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
    go->Activate();
    auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(host, nullptr);
    lua_State* HL = host->GetState()->GetNative();
    // Not preloaded until the socket libraries are opened.
    EXPECT_NE(luaL_dostring(HL, "return require('socket.core')"), 0);
    lua_settop(HL, 0);
    host->OpenSocketLibraries();
    EXPECT_TRUE(VelmoraLua::LuaPaths::s_SocketsOpened);
    ASSERT_EQ(luaL_dostring(HL, "local s = require('socket.core') local m = require('mime.core') "
                                "return type(s.gettime) == 'function' and type(m.b64) == 'function'"),
              0)
        << lua_tostring(HL, -1);
    EXPECT_TRUE(lua_toboolean(HL, -1));
    lua_settop(HL, 0);
    // A socket's metatable keeps the library's collector (a script's __gc there was every
    // socket's unbounded finalizer, and the socket's close was lost).
    ASSERT_EQ(luaL_dostring(HL, "Tcp = require('socket.core').tcp()\n"
                                "local refused = not pcall(function() getmetatable(Tcp).__gc = function() end end)\n"
                                "refused = refused and not pcall(function() debug.getmetatable(Tcp).__gc = function() end end)\n"
                                "return refused and getmetatable(Tcp).__gc == nil"),
              0)
        << lua_tostring(HL, -1);
    EXPECT_TRUE(lua_toboolean(HL, -1));
    lua_getglobal(HL, "Tcp");
    ASSERT_TRUE(lua_getmetatable(HL, -1));
    lua_getfield(HL, -1, "__gc");
    EXPECT_TRUE(lua_iscfunction(HL, -1));
    lua_settop(HL, 0);
    ASSERT_EQ(luaL_dostring(HL, "Tcp:close() Tcp = nil"), 0) << lua_tostring(HL, -1);
    // The debugger folder does not exist: a warning, nothing run.
    Warnings().clear();
    host->OpenDebugger(VelmoraLua::LuaPaths::get_DebuggerHost());
    ASSERT_FALSE(Warnings().empty());
    EXPECT_NE(Warnings().back().find(VelmoraLua::LuaHostBehaviour::kDebuggerMissingWarning), std::string::npos);
    host->OpenLoadedModules();
    lua_settop(HL, 0);
    ASSERT_EQ(luaL_dostring(HL, "return package.loaded['cjson'] ~= nil and package.loaded['cjson.safe'] ~= nil"), 0);
    EXPECT_TRUE(lua_toboolean(HL, -1));
    lua_settop(HL, 0);
    host->DestroyHandler();
}

// The socket library takes any userdata whose metatable carries one of its class tags (a field
// such as "tcp{any}" set to true) for a socket of its own: a script that wrote one into a proxy's,
// a file's, an int64's or another socket class's metatable had a few bytes of it read and written
// as a socket, its fd closed. Written before the library opens, it is taken out as it opens.
TEST_F(CoroutineBridgeTest, TheSocketLibrarysClassTagsAreNotOpenToScripts)
{
    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("lua host");
    ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
    go->Activate();
    auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(host, nullptr);
    lua_State* HL = host->GetState()->GetNative();
    // What a script holds whose metatable it reaches: a proxy, a file, an int64 (its value 7 read
    // as the fd).
    const char* holders[] = {"Early", "Proxy", "io.stdout", "Int", "Udp"};
    ASSERT_EQ(luaL_dostring(HL, "Early = newproxy(true) Proxy = newproxy(true) Int = vlua.int64(7)\n"
                                "pcall(function() getmetatable(Early)['tcp{any}'] = true getmetatable(Early)['udp{any}'] = true end)"),
              0)
        << lua_tostring(HL, -1);
    host->OpenSocketLibraries();
    ASSERT_EQ(luaL_dostring(HL, "Socket = require('socket.core') Tcp = Socket.tcp() Udp = Socket.udp()"), 0) << lua_tostring(HL, -1);
    // The tags, as the library set them in its classes' metatables.
    std::vector<std::string> tags;
    size_t tcpTags = 0;
    for (const char* socket : {"Tcp", "Udp"})
    {
        tcpTags = tags.size();
        lua_getglobal(HL, socket);
        ASSERT_TRUE(lua_getmetatable(HL, -1));
        for (lua_pushnil(HL); lua_next(HL, -2) != 0; lua_pop(HL, 1))
            if (lua_type(HL, -2) == LUA_TSTRING && lua_isboolean(HL, -1) && lua_toboolean(HL, -1))
                tags.push_back(lua_tostring(HL, -2));
        lua_settop(HL, 0);
    }
    ASSERT_NE(std::find(tags.begin(), tags.end(), "tcp{any}"), tags.end());
    ASSERT_NE(std::find(tags.begin(), tags.end(), "udp{any}"), tags.end());
    const char* ways[] = {"getmetatable(X)[T] = true", "debug.getmetatable(X)[T] = 1", "getmetatable(X)[T] = 'yes'"};
    for (const char* holder : holders)
        for (const std::string& tag : tags)
            for (const char* way : ways)
            {
                // The Udp's own tags stay its own.
                const bool own = std::string(holder) == "Udp" &&
                                 std::find(tags.begin() + static_cast<std::ptrdiff_t>(tcpTags), tags.end(), tag) != tags.end();
                const std::string code = std::string("local X, T = ") + holder + ", '" + tag + "' " + way;
                SCOPED_TRACE(code);
                if (std::string(holder) != "Early")
                {
                    ASSERT_EQ(luaL_loadstring(HL, code.c_str()), 0);
                    EXPECT_NE(lua_pcall(HL, 0, 0, 0), 0);
                    lua_settop(HL, 0);
                }
                ASSERT_EQ(luaL_loadstring(HL, (std::string("return ") + holder).c_str()), 0);
                ASSERT_EQ(lua_pcall(HL, 0, 1, 0), 0);
                ASSERT_TRUE(lua_getmetatable(HL, -1));
                lua_pushstring(HL, tag.c_str());
                lua_rawget(HL, -2);
                EXPECT_EQ(lua_isnil(HL, -1), !own);
                lua_settop(HL, 0);
            }
    // As the library sees them: none of them a socket; its own sockets still are.
    for (const char* holder : holders)
    {
        const std::string code = std::string("local X = ") + holder +
                                 " return not pcall(Tcp.getfd, X) and (X == Udp or not pcall(Udp.getfd, X))";
        ASSERT_EQ(luaL_dostring(HL, code.c_str()), 0) << lua_tostring(HL, -1);
        EXPECT_TRUE(lua_toboolean(HL, -1)) << holder;
        lua_settop(HL, 0);
    }
    ASSERT_EQ(luaL_dostring(HL, "local u = Socket.udp() assert(u:setsockname('127.0.0.1', 0)) local ip = u:getsockname()\n"
                                "u:close() Tcp:close() Udp:close() return ip == '127.0.0.1'"),
              0)
        << lua_tostring(HL, -1);
    EXPECT_TRUE(lua_toboolean(HL, -1));
    lua_settop(HL, 0);
    host->DestroyHandler();
}

TEST_F(CoroutineBridgeTest, DebuggerAddressIsASettingAndOnlyPlainHostsAreUsed)
{
    // A debugger folder under the persistent folder the paths report.
    std::string folder = U8(VelmoraLua::LuaPaths::DebuggerFolder());
    if (folder.empty() || folder[0] != '/')
        GTEST_SKIP() << "no rooted persistent folder in this runtime";
    for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        GTEST_SKIP() << "cannot make " << folder;
    std::ofstream(folder + "/mobdebug.lua") << "return { start = function(host) debuggerHost = host end }\n";

    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("lua host");
    ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
    go->Activate();
    auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(host, nullptr);
    lua_State* HL = host->GetState()->GetNative();
    // Scripts are required through the bridge's loader, which this program does not install:
    // the debugger module comes from the preload table instead.
    ASSERT_EQ(luaL_dostring(HL, "package.preload['mobdebug'] = function() "
                                "return { start = function(h) debuggerHost = h end } end"),
              0);
    // Text that would leave the string literal is refused.
    Warnings().clear();
    host->OpenDebugger(managed::String::NewUTF8("x') os.exit() --").Get());
    EXPECT_FALSE(Warnings().empty());
    lua_getglobal(HL, "debuggerHost");
    EXPECT_TRUE(lua_isnil(HL, -1));
    lua_pop(HL, 1);
    VelmoraLua::LuaPaths::s_SocketsOpened = true; // already open: not registered again
    Warnings().clear();
    host->OpenDebugger(managed::String::NewUTF8("10.0.0.7").Get());
    for (const std::string& w : Warnings())
        ADD_FAILURE() << w;
    lua_getglobal(HL, "debuggerHost");
    EXPECT_STREQ(lua_tostring(HL, -1), "10.0.0.7");
    lua_pop(HL, 1);
    ASSERT_EQ(luaL_dostring(HL, "return package.preload['socket.core'] == nil"), 0);
    EXPECT_TRUE(lua_toboolean(HL, -1));
    lua_settop(HL, 0);
    host->DestroyHandler();

    // The development switch opens the debugger during start-up, at the configured address,
    // only in development builds.
    VelmoraLua::LuaPaths::s_RemoteDebugger = true;
    VelmoraLua::LuaPaths::s_SocketsOpened = false;
    TestHost::preloadDebugger = true;
    GameObject* go2 = world.MakeGameObject("lua host 2");
    ManagedBehaviour* native2 = world.AddScript(*go2, TestHost::Register());
    go2->Activate();
    TestHost::preloadDebugger = false;
    auto* host2 = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native2->GetInstance()));
    ASSERT_NE(host2, nullptr);
    lua_State* HL2 = host2->GetState()->GetNative();
    lua_getglobal(HL2, "debuggerHost");
    if (VelmoraLua::LuaPaths::DevelopmentBuild())
    {
        EXPECT_STREQ(lua_tostring(HL2, -1), "127.0.0.1");
        EXPECT_TRUE(VelmoraLua::LuaPaths::s_SocketsOpened);
    }
    else
    {
        EXPECT_TRUE(lua_isnil(HL2, -1));
        EXPECT_FALSE(VelmoraLua::LuaPaths::s_SocketsOpened);
    }
    lua_pop(HL2, 1);
    host2->DestroyHandler();
    std::remove((folder + "/mobdebug.lua").c_str());
    // The folders made above, up to the application folder.
    for (std::string f = folder; f.size() > AppFolder().size(); f.resize(f.rfind('/')))
        rmdir(f.c_str());
}

// ---- target yaw ----
TEST_F(CoroutineBridgeTest, TargetYawFollowsTheTargetsYComponentPlusTheOffset)
{
    behaviourtest::World world;
    GameObject* targetGo = world.MakeGameObject("target", true);
    GameObject* go = world.MakeGameObject("turner", true);
    ManagedBehaviour* native = world.AddScript(*go, VelmoraLua::TargetYawBehaviour::RegisterClass());
    targetGo->Activate();
    go->Activate();
    auto* yaw = dynamic_cast<VelmoraLua::TargetYawBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(yaw, nullptr);
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(yaw);
    ASSERT_TRUE(own);
    QuarnEngine::Quaternion start = QuarnEngine::Quaternion::Euler(10.0f, 20.0f, 30.0f);
    own->set_rotation(start);
    yaw->SetAngleOffset(90.0f);
    world.Frame();
    QuarnEngine::Quaternion unchanged = own->get_rotation();
    EXPECT_NEAR(unchanged.x, start.x, 1e-5f);
    EXPECT_NEAR(unchanged.w, start.w, 1e-5f);

    managed::Ref<managed::Object> targetWrapper(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(static_cast<::Object*>(targetGo->QueryComponent<::Transform>()))));
    yaw->SetTarget(static_cast<QuarnEngine::Object*>(targetWrapper.Get()));
    world.Frame();
    QuarnEngine::Quaternion turned = own->get_rotation();
    QuarnEngine::Quaternion expected = QuarnEngine::Quaternion::Euler(0.0f, 90.0f, 0.0f);
    EXPECT_NEAR(turned.x, expected.x, 1e-5f);
    EXPECT_NEAR(turned.y, expected.y, 1e-5f);
    EXPECT_NEAR(turned.z, expected.z, 1e-5f);
    EXPECT_NEAR(turned.w, expected.w, 1e-5f);
}

// ---- the per-frame looper ----
class LooperTest : public HostTest
{
protected:
    // A host on its own game object, activated; its state has the start-up script's beats.
    VelmoraLua::LuaHostBehaviour* MakeHost(behaviourtest::World& world)
    {
        GameObject* go = world.MakeGameObject("lua host");
        ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
        go->Activate();
        return dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    }
    void Run(VelmoraLua::LuaState* state, const char* chunk)
    {
        ASSERT_EQ(luaL_dostring(state->GetNative(), chunk), 0) << lua_tostring(state->GetNative(), -1);
    }
    std::string Value(VelmoraLua::LuaState* state, const char* expression)
    {
        lua_State* L = state->GetNative();
        std::string chunk = std::string("return tostring(") + expression + ")";
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        std::string r = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return r;
    }
    template <typename F>
    managed::Ref<managed::Exception> Raised(F body)
    {
        try
        {
            body();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            return t.exception;
        }
        ADD_FAILURE() << "no managed exception";
        return nullptr;
    }
};

int LooperManagedFailure(lua_State*)
{
    managed::RaiseException("System", "InvalidOperationException", "managed beat cause");
}

TEST_F(LooperTest, TheHostsLooperBeatsEveryFrameWithTheEnginesTimes)
{
    behaviourtest::World world;
    VelmoraLua::LuaHostBehaviour* host = MakeHost(world);
    ASSERT_NE(host, nullptr);
    auto* forwarder = dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(host->GetLooper());
    ASSERT_NE(forwarder, nullptr);
    VelmoraLua::LuaState* state = host->GetState();
    EXPECT_EQ(forwarder->GetState(), state);
    Run(state, "beats = { u = 0, l = 0, f = 0 } "
               "UpdateBeat:Add(function() beats.u = beats.u + 1 end) "
               "LateUpdateBeat:Add(function() beats.l = beats.l + 1 end) "
               "FixedUpdateBeat:Add(function() beats.f = beats.f + 1 end)");
    for (int i = 0; i < 6; ++i)
        world.Frame(0.05);
    ASSERT_NE(forwarder->get_UpdateEvent(), nullptr);
    ASSERT_NE(forwarder->get_LateUpdateEvent(), nullptr);
    ASSERT_NE(forwarder->get_FixedUpdateEvent(), nullptr);
    EXPECT_NE(Value(state, "beats.u"), "0");
    EXPECT_EQ(Value(state, "beats.u"), Value(state, "beats.l"));
    EXPECT_NE(Value(state, "beats.f"), "0");
    EXPECT_EQ(Value(state, "Time.deltaTime > 0 and Time.unscaledDeltaTime > 0 and Time.fixedDeltaTime > 0"), "true");
    EXPECT_EQ(lua_gettop(state->GetNative()), 0);

    // The host's destroy releases the events before the state closes; a later OnDestroy of
    // the forwarder finds the state closed and does nothing.
    managed::Ref<VelmoraLua::LuaEventTable> update(forwarder->get_UpdateEvent());
    host->DestroyHandler();
    EXPECT_EQ(forwarder->get_UpdateEvent(), nullptr);
    EXPECT_EQ(forwarder->GetState(), nullptr);
    EXPECT_EQ(update->GetTable(), nullptr);
    forwarder->OnDestroy();
}

TEST_F(LooperTest, BeatFailuresRaiseWithTracebackAndCauseAndCollectOnlyAfterUpdate)
{
    behaviourtest::World world;
    VelmoraLua::LuaHostBehaviour* host = MakeHost(world);
    ASSERT_NE(host, nullptr);
    auto* forwarder = dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(host->GetLooper());
    ASSERT_NE(forwarder, nullptr);
    VelmoraLua::LuaState* state = host->GetState();
    lua_State* L = state->GetNative();
    world.Frame(0.05); // Start took the events
    VelmoraLua::LuaNative::PushManagedFunction(L, &VelmoraLua::LuaMethodEntry<LooperManagedFailure>);
    lua_setglobal(L, "managedFailure");
    Run(state, "mode = nil "
               "local function fail() if mode == 'lua' then error('beat broke') elseif mode == 'managed' then managedFailure() end end "
               "UpdateBeat:Add(fail) LateUpdateBeat:Add(fail) FixedUpdateBeat:Add(fail) "
               "function Update(dt, udt) UpdateBeat:Invoke() return 1, 2, 3 end");
    lua_pushinteger(L, 42); // something the engine side keeps on the stack
    Run(state, "mode = 'lua'");
    managed::Ref<managed::Exception> e = Raised([&] { forwarder->Update(); });
    ASSERT_TRUE(e);
    std::string text = U8(e->m_Message.Get());
    EXPECT_NE(text.find("beat broke"), std::string::npos);
    EXPECT_NE(text.find("stack traceback:"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(Raised([&] { forwarder->LateUpdate(); }));
    EXPECT_TRUE(Raised([&] { forwarder->FixedUpdate(); }));
    EXPECT_EQ(lua_gettop(L), 1);

    Run(state, "mode = 'managed'");
    e = Raised([&] { forwarder->Update(); });
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->m_InnerException);
    EXPECT_NE(U8(e->m_InnerException->m_Message.Get()).find("managed beat cause"), std::string::npos);
    EXPECT_FALSE(VelmoraLua::LuaBridgeException::TakePending());

    // Releases queued from another thread wait for the next good Update beat; the values
    // the frame function returns do not pile up.
    Run(state, "mode = nil");
    lua_newtable(L);
    int32_t ref = luaL_ref(L, LUA_REGISTRYINDEX);
    std::thread([&] { state->QueueRelease(ref, nullptr); }).join();
    int32_t queued = state->GetPendingReleaseCount();
    EXPECT_GE(queued, 1);
    forwarder->LateUpdate();
    forwarder->FixedUpdate();
    EXPECT_EQ(state->GetPendingReleaseCount(), queued);
    forwarder->Update();
    EXPECT_EQ(state->GetPendingReleaseCount(), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(LooperTest, AMissingEventTableDestroysTheLooperAndKeepsTheEarlierEvent)
{
    behaviourtest::World world;
    VelmoraLua::LuaHostBehaviour* host = MakeHost(world);
    ASSERT_NE(host, nullptr);
    // Before any frame: no looper has looked the tables up yet (the state caches them by name).
    VelmoraLua::LuaState* state = host->GetState();
    Run(state, "LateUpdateBeat = nil FixedUpdateBeat = nil");

    // Driven by the engine: the exception reaches the log and the component goes.
    GameObject* go = world.MakeGameObject("looper");
    ManagedBehaviour* native = world.AddScript(*go, VelmoraLua::LuaUpdateForwarder::RegisterClass());
    go->Activate();
    managed::Ref<VelmoraLua::LuaUpdateForwarder> framed(
        dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(static_cast<managed::Object*>(native->GetInstance())));
    ASSERT_TRUE(framed);
    framed->SetState(state);
    behaviourtest::Logged().clear();
    Warnings().clear();
    world.Frame(0.05);
    EXPECT_TRUE(behaviourtest::LogContains("Lua value not found: LateUpdateBeat"));
    world.Frame(0.05);
    EXPECT_FALSE(QuarnEngine::ObjectIdentity::IsAlive(framed.Get()));
    EXPECT_EQ(framed->get_UpdateEvent(), nullptr); // released by its OnDestroy

    // Called directly: the first event stays held, the third is never fetched.
    GameObject* go2 = world.MakeGameObject("looper 2");
    ManagedBehaviour* native2 = world.AddScript(*go2, VelmoraLua::LuaUpdateForwarder::RegisterClass(), false);
    go2->Activate();
    managed::Ref<VelmoraLua::LuaUpdateForwarder> direct(
        dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(static_cast<managed::Object*>(native2->GetInstance())));
    ASSERT_TRUE(direct);
    direct->SetState(state);
    Warnings().clear();
    managed::Ref<managed::Exception> e = Raised([&] { direct->Start(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(U8(e->m_Message.Get()), "Lua value not found: LateUpdateBeat");
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_NE(Warnings()[0].find("LateUpdateBeat"), std::string::npos);
    EXPECT_NE(direct->get_UpdateEvent(), nullptr);
    EXPECT_EQ(direct->get_LateUpdateEvent(), nullptr);
    EXPECT_EQ(direct->get_FixedUpdateEvent(), nullptr);
    world.Frame(0.05);
    EXPECT_FALSE(QuarnEngine::ObjectIdentity::IsAlive(direct.Get()));
    host->DestroyHandler();
}

// Light userdata share one metatable, and the socket library takes one whose metatable carries a
// class tag for a socket as it takes a full userdata (the pointer read and written as its
// struct): a script reaches light userdata (debug.upvalueid gives one, the bridge's tags are
// some), so debug.setmetatable on one is refused, as on a full userdata.
TEST_F(CoroutineBridgeTest, ALightUserdatasMetatableIsNotOpenToScripts)
{
    behaviourtest::World world;
    GameObject* go = world.MakeGameObject("lua host");
    ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
    go->Activate();
    auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
    ASSERT_NE(host, nullptr);
    lua_State* HL = host->GetState()->GetNative();
    host->OpenSocketLibraries();
    ASSERT_EQ(luaL_dostring(HL, "Socket = require('socket.core') Tcp = Socket.tcp()\n"
                                "local up = 1 Light = {debug.upvalueid(function() return up end, 1), vlua.gettag}\n"
                                "for _, l in ipairs(Light) do assert(type(l) == 'userdata') end"),
              0)
        << lua_tostring(HL, -1);
    const char* ways[] = {
        "debug.setmetatable(X, {['tcp{any}'] = true})",
        "local mt = {} debug.setmetatable(X, mt) mt['tcp{any}'] = true",
        "debug.setmetatable(X, {__index = {}})",
    };
    for (int light = 1; light <= 2; ++light)
        for (const char* way : ways)
        {
            const std::string code = "local X = Light[" + std::to_string(light) + "] " + way;
            SCOPED_TRACE(code);
            ASSERT_EQ(luaL_loadstring(HL, code.c_str()), 0);
            ASSERT_NE(lua_pcall(HL, 0, 0, 0), 0);
            EXPECT_NE(std::string(lua_tostring(HL, -1)).find("debug.setmetatable on a light userdata is refused"), std::string::npos)
                << lua_tostring(HL, -1);
            lua_settop(HL, 0);
            ASSERT_EQ(luaL_dostring(HL, (std::string("return getmetatable(Light[") + std::to_string(light) +
                                         "]) == nil and not pcall(Tcp.getfd, Light[" + std::to_string(light) + "])")
                                            .c_str()),
                      0)
                << lua_tostring(HL, -1);
            EXPECT_TRUE(lua_toboolean(HL, -1));
            lua_settop(HL, 0);
        }
    // Other values' metatables stay the script's to set (a number's, a function's).
    ASSERT_EQ(luaL_dostring(HL, "debug.setmetatable(0, {__index = {twice = function(n) return n * 2 end}})\n"
                                "local ok = (3):twice() == 6 debug.setmetatable(0, nil) Tcp:close() return ok"),
              0)
        << lua_tostring(HL, -1);
    EXPECT_TRUE(lua_toboolean(HL, -1));
    lua_settop(HL, 0);
    host->DestroyHandler();
}
} // namespace luahosttest

namespace luahosttest
{
// Lua scripts' waits through the coroutine globals, as a game's scripts write them, over frames
// of 0.1 s. Model: a wait of s seconds calls back in the first frame whose game time has reached
// its start plus s (s of 0 or less: the next frame; NaN or too large for a float: never, NaN
// with an error); a stopped wait never calls back, nor does a wait on a stopped coroutine; a
// callback may stop its own wait or start the next one, which then begins its own count.
TEST_F(HostTest, LuaWaitsCallBackInTheFrameTheirTimeComes)
{
    std::ofstream(MainFolder() + "/Main.lua") << "events = {}\n"
                                                 "function note(what) events[#events + 1] = what end\n"
                                                 "function Main() end\n";
    struct Row
    {
        const char* what;
        const char* script;
        const char* frames; // frames 1 to 5, "-" for none
    };
    const Row rows[] = {
        {"0.25 s", "CoWaitSeconds(0.25, function() note('a') end)", "- | - | a | - | -"},
        {"0 s", "CoWaitSeconds(0, function() note('a') end)", "a | - | - | - | -"},
        {"negative", "CoWaitSeconds(-5, function() note('a') end)", "a | - | - | - | -"},
        {"NaN", "CoWaitSeconds(0/0, function() note('a') end)", "- | - | - | - | -"},
        {"past the floats", "CoWaitSeconds(1e300, function() note('a') end)", "- | - | - | - | -"},
        {"-infinity", "CoWaitSeconds(-math.huge, function() note('a') end)", "a | - | - | - | -"},
        {"stopped at once", "CoStop(CoWaitSeconds(0.15, function() note('a') end))", "- | - | - | - | -"},
        {"stopped by its own callback", "local h h = CoWaitSeconds(0.15, function() note('a') CoStop(h) note('b') end)",
         "- | a,b | - | - | -"},
        {"stopped twice and after its end",
         "local h = CoWaitSeconds(0.05, function() note('a') end) "
         "CoWaitSeconds(0.15, function() CoStop(h) CoStop(h) note('b') end)",
         "a | b | - | - | -"},
        {"a wait on a stopped one",
         "local h = CoWaitSeconds(0.15, function() note('a') end) "
         "CoWaitObject(h, function() note('b') end) CoStop(h)",
         "- | - | - | - | -"},
        {"a wait on a running one",
         "local h = CoWaitSeconds(0.15, function() note('a') end) "
         "CoWaitObject(h, function() note('b') end)",
         "- | a,b | - | - | -"},
        {"chained from the callback",
         "CoWaitSeconds(0.15, function() note('a') CoWaitSeconds(0.15, function() note('b') end) end)",
         "- | a | - | b | -"},
        {"end of frame chained",
         "CoWaitEndOfFrame(function() note('a') CoWaitEndOfFrame(function() note('b') end) end)", "a | b | - | - | -"},
        {"sleeps in a Lua coroutine",
         "CoStart(function() CoSleep(0.05) note('a') CoSleep(0.15) note('b') CoSleep(0/0) note('c') end)",
         "a | - | b | - | -"},
        {"a failing callback",
         "CoWaitSeconds(0.05, function() error('boom') end) CoWaitSeconds(0.05, function() note('a') end)",
         "a | - | - | - | -"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        GameObject* go = world.MakeGameObject("lua host");
        ManagedBehaviour* native = world.AddScript(*go, TestHost::Register());
        go->Activate();
        auto* host = dynamic_cast<VelmoraLua::LuaHostBehaviour*>(static_cast<managed::Object*>(native->GetInstance()));
        ASSERT_NE(host, nullptr);
        lua_State* L = host->GetState()->GetNative();
        world.Frame(0.1);
        behaviourtest::Logged().clear();
        ASSERT_EQ(luaL_dostring(L, row.script), 0) << lua_tostring(L, -1);
        std::string frames;
        for (int f = 0; f < 5; ++f)
        {
            world.Frame(0.1);
            ASSERT_EQ(luaL_dostring(L, "local s = table.concat(events, ',') events = {} return s"), 0);
            const std::string got = lua_tostring(L, -1);
            lua_settop(L, 0);
            frames += std::string(f == 0 ? "" : " | ") + (got.empty() ? "-" : got);
        }
        EXPECT_EQ(frames, row.frames);
        EXPECT_EQ(behaviourtest::LogContains("float.NaN has been passed into WaitForSeconds"),
                  std::string(row.what) == "NaN" || std::string(row.what) == "sleeps in a Lua coroutine");
        host->DestroyHandler();
    }
}
} // namespace luahosttest
