#include "tests/lua/runtime/LuaStateFixture.h"
#include <cstdio>
#include "lua/runtime/LuaStack.h"
#include <sys/stat.h>

namespace luastatetest
{
using VelmoraLua::LuaState;
using VelmoraLua::ScriptLoader;

namespace luastatetests_detail
{
int gCloseCalls = 0;
void CountClose(LuaState*, void* user)
{
    ++*static_cast<int*>(user);
}
int ReturnOne(lua_State* L)
{
    lua_pushinteger(L, 1);
    return 1;
}
int FailingOpener(lua_State* L)
{
    return luaL_error(L, "opener failed");
}
int ReadName(lua_State* L)
{
    lua_pushstring(L, "read");
    return 1;
}
} // namespace luastatetests_detail

TEST_F(LuaStateTest, MainStateIsTheFirstLiveStateAndEqualityFollowsTheNativePointer)
{
    LuaState* first = NewState();
    LuaState* second = NewState();
    EXPECT_EQ(LuaState::get_MainState(), first);
    EXPECT_TRUE(LuaState::Equals(first, first));
    EXPECT_TRUE(LuaState::NotEqual(first, second));
    EXPECT_FALSE(LuaState::Equals(first, nullptr));
    EXPECT_EQ(LuaState::FromNative(second->GetNative()), second);
    first->Close();
    EXPECT_EQ(LuaState::get_MainState(), nullptr);
    EXPECT_TRUE(LuaState::Equals(first, nullptr)) << "a closed state equals a missing one";
    EXPECT_EQ(first->GetNative(), nullptr);
    LuaState* third = NewState();
    EXPECT_EQ(LuaState::get_MainState(), third);
    first->Close(); // a second close only repeats the cheap steps
    EXPECT_EQ(LuaState::get_MainState(), third);
}

TEST_F(LuaStateTest, StandardModuleTreeAndMetatablesAreRegistered)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    EXPECT_EQ(s->get_ModuleDepth(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    Run(L, "assert(type(System.Object) == 'table' and type(System.String) == 'table')\n"
           "assert(type(System.Collections.IEnumerator) == 'table')\n"
           "assert(type(System.Collections.ObjectModel.ReadOnlyCollection) == 'table')\n"
           "assert(type(System.Collections.Generic.List) == 'table')\n"
           "assert(type(System.Collections.Generic.Dictionary.KeyCollection) == 'table')\n"
           "assert(type(Velmora.LuaEventOperand) == 'table' and type(QuarnEngine.Object) == 'table')\n"
           "assert(getmetatable(System.Collections.Generic)['.name'] == 'System.Collections.Generic')\n"
           "assert(getmetatable(System.Collections.Generic.List)['.name'] == 'System.Collections.Generic.List')\n"
           "assert(type(package.preload['System.Collections.Generic.List']) == 'function')\n"
           "assert(package.path == '' and package.cpath == '')");
    const managed::CorlibClasses& k = managed::Corlib();
    int32_t expected[5] = {s->GetTypeReference(k.array), s->GetTypeReference(k.delegate), s->GetTypeReference(k.type),
                           s->GetTypeReference(k.enumType), s->GetTypeReference(k.enumerator)};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_GT(s->GetStandardMetatable(i), 0);
        EXPECT_EQ(s->GetStandardMetatable(i), expected[i]);
    }
    EXPECT_GT(s->GetStandardMetatable(5), 0);
    EXPECT_EQ(s->GetReferenceType(expected[0]), k.array);
    EXPECT_TRUE(s->IsGenericDefinitionRegistered(k.listDefinition));
    EXPECT_EQ(s->GetTypeReference(k.int32), -1);
    // Every class carries the collector (the C side reads the real metatable; a script is not
    // shown it).
    lua_getglobal(L, "System");
    lua_getfield(L, -1, "String");
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__gc");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_settop(L, 0);
    Run(L, "assert(getmetatable(System.String).__gc == nil)");
    // The standard preload opens the list class again and answers it.
    Run(L, "local L = require('System.Collections.Generic.List'); assert(L == System.Collections.Generic.List)");
    EXPECT_EQ(s->get_ModuleDepth(), 0);
}

TEST_F(LuaStateTest, BaseRegisteredLaterFillsThePlaceholderMetatable)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Image* image = managed::GetOrCreateImage("LuaStateTests.dll");
    static managed::Class* base = managed::CreateClass(image, "Tests", "LateBase");
    static managed::Class* derived = managed::CreateClass(image, "Tests", "Derived");
    static managed::Class* generic = [&] {
        managed::Class* c = managed::CreateClass(image, "Tests", "Box`1");
        c->flags |= managed::kClassGenericDefinition;
        return c;
    }();
    s->OpenModule(static_cast<const char*>(nullptr));
    s->OpenModule("Tests");
    EXPECT_EQ(s->get_ModuleDepth(), 2);
    int32_t derivedRef = s->OpenClass(derived, base);
    s->CloseClass();
    int32_t placeholder = s->GetTypeReference(base);
    EXPECT_GT(placeholder, 0);
    EXPECT_EQ(s->OpenClass(base, nullptr), placeholder);
    s->AddFunction("Answer", &luastatetests_detail::ReturnOne);
    s->AddProperty("name", &luastatetests_detail::ReadName, nullptr);
    s->CloseClass();
    s->OpenClass(generic, nullptr);
    s->CloseClass();
    s->CloseModule();
    s->CloseModule();
    EXPECT_EQ(s->get_ModuleDepth(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(s->OpenModulePath("Tests.Deep.Path"), 0);
    EXPECT_EQ(s->get_ModuleDepth(), 1);
    lua_settop(L, 0);
    LuaState::CloseModulePath(L, derivedRef);
    EXPECT_EQ(s->get_ModuleDepth(), 0);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
    Run(L, "assert(Tests.Derived.Answer() == 1, 'inherited function')\n"
           "assert(Tests.Box ~= nil, 'generic stored without its arity')\n"
           "assert(getmetatable(Tests.Derived)['.name'] == 'Tests.Derived')");
    EXPECT_TRUE(s->IsGenericDefinitionRegistered(generic));
}

TEST_F(LuaStateTest, RegistrationFailuresRaise)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    std::string m = ExpectBridgeError([&] { s->OpenClass(managed::Corlib().int32, nullptr); });
    EXPECT_EQ(m, "a class must be registered inside a module");
    m = ExpectBridgeError([&] { s->OpenModule("NoParent"); });
    EXPECT_NE(m.find("NoParent"), std::string::npos);
    Run(L, "Occupied = 5");
    s->OpenModule(static_cast<const char*>(nullptr));
    m = ExpectBridgeError([&] { s->OpenModule("Occupied"); });
    EXPECT_NE(m.find("Occupied"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0) << "the stack is reset";
}

TEST_F(LuaStateTest, PreloadOpenerIsAddedOncePerTypeAndNamespaceOnce)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Image* image = managed::GetOrCreateImage("LuaStateTests.dll");
    static managed::Class* a = managed::CreateClass(image, "Pre.Space", "A");
    static managed::Class* b = managed::CreateClass(image, "Pre.Space", "B");
    s->OpenPreloadList();
    s->AddPreloadOpener("Pre.Space.A", &luastatetests_detail::ReturnOne, a);
    s->AddPreloadOpener("Pre.Space.A2", &luastatetests_detail::ReturnOne, a);
    s->AddPreloadOpener("Pre.Space.B", &luastatetests_detail::ReturnOne, b);
    s->ClosePreloadList();
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(s->FindPreloadOpener(a), &luastatetests_detail::ReturnOne);
    Run(L, "assert(package.preload['Pre.Space.A'] and package.preload['Pre.Space.B'])\n"
           "assert(package.preload['Pre.Space.A2'] == nil)\n"
           "assert(type(Pre.Space) == 'table' and Pre.Space['.name'] == 'Pre.Space')");
}

// The chunk's results and its error are cut off on every path; a failure is logged.
TEST_F(LuaStateTest, RunChunkRestoresTheTopAndLogsFailures)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    lua_pushinteger(L, 42);
    EXPECT_TRUE(s->RunChunk(S("x = 1 return 1, 2, 3").Get(), S("ok").Get()));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_FALSE(s->RunChunk(S("this is not lua").Get(), S("syntax").Get()));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(Logged("chunk syntax failed", VelmoraLua::Debugger::kLevelError));
    EXPECT_FALSE(s->RunChunk(S("error('boom')").Get(), S("runtime").Get()));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(Logged("boom", VelmoraLua::Debugger::kLevelError));
    EXPECT_EQ(lua_tointeger(L, 1), 42);
}

TEST_F(LuaStateTest, CallFunctionFindsDottedPathsAndRaisesLuaErrors)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "calls = 0; Game = {Tick = function() calls = calls + 1 return 5 end}; function Bad() error('bad call') end");
    EXPECT_TRUE(s->CallFunction(S("Game.Tick").Get(), true));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_FALSE(s->CallFunction(S("Game.Missing").Get(), true));
    EXPECT_FALSE(s->CallFunction(S("Nowhere.Tick").Get(), false));
    EXPECT_TRUE(Logged("Game.Missing"));
    EXPECT_FALSE(Logged("Nowhere.Tick"));
    std::string m = ExpectBridgeError([&] { s->CallFunction(S("Bad").Get(), true); });
    EXPECT_NE(m.find("bad call"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);
    Run(L, "assert(calls == 1)");
}

TEST_F(LuaStateTest, AddScriptPathNeedsARootedFolder)
{
    LuaState* s = NewState();
    std::string m = ExpectBridgeError([&] { s->AddScriptPath(S("relative/dir").Get()); });
    EXPECT_EQ(m, "relative/dir is not a rooted folder");
    s->AddScriptPath(S("/games\\scripts").Get());
    s->AddScriptPath(S("/games/scripts/").Get());
    ScriptLoader* loader = ScriptLoader::get_Instance();
    int32_t matches = 0;
    for (int32_t i = 0; i < loader->GetSearchPathCount(); ++i)
        matches += U8(loader->GetSearchPath(i)) == "/games/scripts/?.lua";
    EXPECT_EQ(matches, 1);
    EXPECT_EQ(U8(loader->GetSearchPath(loader->GetSearchPathCount() - 1)), "/games/scripts/?.lua");
}

// The persistent folder holds downloaded content: only a development setting adds it.
TEST_F(LuaStateTest, PersistentFolderJoinsThePathOnlyWhenAsked)
{
    LuaState::set_PersistentScriptFolder(S("/persistent/lua").Get());
    NewState();
    ScriptLoader* loader = ScriptLoader::get_Instance();
    for (int32_t i = 0; i < loader->GetSearchPathCount(); ++i)
        EXPECT_EQ(U8(loader->GetSearchPath(i)).find("/persistent/lua"), std::string::npos);
    states.back()->Close();
    LuaState::s_AddPersistentScriptFolder = true;
    NewState();
    loader = ScriptLoader::get_Instance();
    bool found = false;
    for (int32_t i = 0; i < loader->GetSearchPathCount(); ++i)
        found = found || U8(loader->GetSearchPath(i)) == "/persistent/lua/?.lua";
    EXPECT_TRUE(found);
}

TEST_F(LuaStateTest, RunFileRunsScriptsAndReportsMissingOnes)
{
    char dir[] = "/tmp/luastatetestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/hello.lua";
    FILE* f = fopen(file.c_str(), "w");
    fputs("hello = 'world' return 1, 2", f);
    fclose(f);
    std::string bad = std::string(dir) + "/broken.lua";
    f = fopen(bad.c_str(), "w");
    fputs("local x = nil; x.y = 1", f);
    fclose(f);
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    s->AddScriptPath(S(dir).Get());
    s->RunFile(S("hello").Get());
    EXPECT_EQ(lua_gettop(L), 0);
    Run(L, "assert(hello == 'world')");
    std::string m = ExpectBridgeError([&] { s->RunFile(S("absent").Get()); });
    EXPECT_EQ(m.rfind("cannot find script absent", 0), 0u);
    EXPECT_NE(m.find(std::string("no file '") + dir + "/absent.lua'"), std::string::npos);
    m = ExpectBridgeError([&] { s->RunFile(S("broken.lua").Get()); });
    EXPECT_NE(m.find("broken.lua:1:"), std::string::npos);
    EXPECT_NE(m.find("stack traceback"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);
    remove(file.c_str());
    remove(bad.c_str());
    rmdir(dir);
}

TEST_F(LuaStateTest, StartScriptsRunsTheShippedStartupScript)
{
    LuaState* s = StartedState();
    lua_State* L = s->GetNative();
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_GT(s->GetStartFunctionReference(i), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // The bridge's own value-type conversions go through the script's New and Get.
    vlua_push_vector3(L, 1.0f, 2.0f, 3.0f);
    float x = 0, y = 0, z = 0;
    vlua_read_vector3(L, lua_gettop(L), &x, &y, &z); // the reads take absolute indices
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(vlua_value_type(L, -1), 1);
    lua_settop(L, 0);
    Run(L, "local codes = {Vector3.New(), Quaternion.New(), Vector2.New(), Color.New(), Vector4.New(),\n"
           "  Ray.New(Vector3.New(), Vector3.New(0, 0, 2)), Bounds.New(Vector3.New(), Vector3.New(2, 2, 2)),\n"
           "  Touch.New(1), LayerMask.New(4), RaycastHit.New(nil, 1), vlua.int64(1), vlua.uint64(1)}\n"
           "for i = 1, 12 do assert(GetLuaValueType(codes[i]) == i, 'code ' .. i) end\n"
           "assert(GetLuaValueType({}) == 0 and GetLuaValueType(3) == 0)\n"
           "assert(Ray.New(Vector3.New(0, 0, 2), Vector3.New()).direction.z == 1)\n"
           "assert(select(2, Bounds.Get(Bounds.New(Vector3.New(), Vector3.New(2, 4, 6)))).x == 2)");
    // The beats run through the C library's frame calls.
    Run(L, "ticks = 0; UpdateBeat:Add(function() ticks = ticks + 1 end)");
    EXPECT_EQ(vlua_beat_update(L, 0.5f, 0.5f), 0);
    lua_settop(L, 0);
    Run(L, "assert(ticks == 1 and Time.deltaTime == 0.5)");
    // The Bounds constructor reference is the script's function.
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->GetStartFunctionReference(0));
    lua_getglobal(L, "Bounds");
    lua_getfield(L, -1, "New");
    EXPECT_TRUE(lua_rawequal(L, -1, -3));
    lua_settop(L, 0);
}

TEST_F(LuaStateTest, CloseReleasesInOrderAndRaisesTheCloseEvent)
{
    int calls = 0;
    LuaState::AddCloseHandler(&luastatetests_detail::CountClose, &calls);
    LuaState* s = StartedState();
    s->QueueRelease(luaL_ref(s->GetNative(), LUA_REGISTRYINDEX), S("queued").Get());
    EXPECT_EQ(s->GetPendingReleaseCount(), 1);
    ScriptLoader* loader = ScriptLoader::get_Instance();
    EXPECT_GT(loader->GetSearchPathCount(), 0);
    int32_t before = LuaState::GetStateCount();
    s->Close();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s->GetPendingReleaseCount(), 0);
    EXPECT_EQ(LuaState::GetStateCount(), before - 1);
    EXPECT_EQ(s->GetObjectMap(), nullptr);
    EXPECT_EQ(s->GetStartFunctionReference(0), -1);
    EXPECT_EQ(s->GetTypeReference(managed::Corlib().object), -1);
    EXPECT_EQ(ScriptLoader::PeekInstance(), nullptr) << "the loader released its resources";
    EXPECT_TRUE(Logged("LuaState: closed"));
    s->Close();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(LuaState::RemoveCloseHandler(&luastatetests_detail::CountClose, &calls));
}

TEST_F(LuaStateTest, MissingStartFunctionRaises)
{
    char dir[] = "/tmp/luastatestartXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string src = ScriptsFolder() + "/VelmoraStartup.lua";
    std::string dst = std::string(dir) + "/VelmoraStartup.lua";
    FILE* in = fopen(src.c_str(), "r");
    ASSERT_NE(in, nullptr);
    FILE* out = fopen(dst.c_str(), "w");
    int c;
    while ((c = fgetc(in)) != EOF)
        fputc(c, out);
    fclose(in);
    fputs("\nTouch.New = nil\n", out);
    fclose(out);
    LuaState* s = NewState();
    s->AddScriptPath(S(dir).Get());
    std::string m = ExpectBridgeError([&] { s->StartScripts(); });
    EXPECT_EQ(m, "start-up function missing: Touch.New");
    remove(dst.c_str());
    rmdir(dir);
}
} // namespace luastatetest

namespace luastatetest
{
TEST_F(LuaStateTest, NestedModulesCarryTheirFullNames)
{
    LuaState* s = NewState();
    s->OpenModule(static_cast<const char*>(nullptr));
    s->OpenModule("Outer");
    s->OpenModule("Inner");
    size_t len = 0;
    const char* prefix = vlua_module_prefix(&len);
    EXPECT_EQ(std::string(prefix, len), "Outer.Inner");
    s->CloseModule();
    prefix = vlua_module_prefix(&len);
    EXPECT_EQ(std::string(prefix, len), "Outer");
    s->CloseModule();
    s->CloseModule();
    EXPECT_EQ(s->get_ModuleDepth(), 0);
    Run(s->GetNative(), "assert(getmetatable(Outer.Inner)['.name'] == 'Outer.Inner')");
}

// A state dropped without Close: its finaliser closes the native state, and the collectors
// that run then still reach the state's own map.
TEST_F(LuaStateTest, StateDroppedWithoutCloseClosesItsNativeState)
{
    int32_t before = LuaState::GetStateCount();
    {
        managed::Ref<LuaState> s = managed::New<LuaState>();
        managed::Ref<managed::Object> o = S("held");
        VelmoraLua::LuaStack::PushUserData(s->GetNative(), o.Get(), s->GetTypeReference(managed::Corlib().object));
        EXPECT_EQ(LuaState::GetStateCount(), before + 1);
        EXPECT_EQ(LuaState::get_MainState(), s.Get());
    }
    EXPECT_EQ(LuaState::GetStateCount(), before);
    EXPECT_EQ(LuaState::get_MainState(), nullptr);
}
} // namespace luastatetest

namespace luastatetest
{
TEST_F(LuaStateTest, OpenLibraryRunsOpenersProtected)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    s->OpenLibrary(&luaopen_struct);
    Run(L, "assert(type(struct) == 'table' or package.loaded.struct ~= nil)");
    std::string m = ExpectBridgeError([&] { s->OpenLibrary(&luastatetests_detail::FailingOpener); });
    EXPECT_NE(m.find("opener failed"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);
}
} // namespace luastatetest

namespace luastatetest
{
namespace luastatehooks_detail
{
int gFilled = 0;
void CountFill(LuaState*, managed::Class*)
{
    ++gFilled;
}
void FailGlobals(LuaState*)
{
    VelmoraLua::LuaBridgeException::Raise("globals failed");
}
} // namespace luastatehooks_detail

TEST_F(LuaStateTest, HooksRunInTheirStepsAndAFailedConstructionLeavesNoState)
{
    VelmoraLua::LuaStateHooks& hooks = VelmoraLua::GetLuaStateHooks();
    hooks.fillStandardClass = &luastatehooks_detail::CountFill;
    luastatehooks_detail::gFilled = 0;
    NewState();
    EXPECT_EQ(luastatehooks_detail::gFilled, 18) << "every class of the standard module tree";
    hooks.fillStandardClass = nullptr;
    states.back()->Close();
    int32_t before = LuaState::GetStateCount();
    // The runtime's own globals hook is put back afterwards: later states in this process
    // need vlua.isnull and its siblings.
    const auto installGlobals = hooks.installRuntimeGlobals;
    hooks.installRuntimeGlobals = &luastatehooks_detail::FailGlobals;
    std::string m = ExpectBridgeError([&] { managed::New<LuaState>(); });
    hooks.installRuntimeGlobals = installGlobals;
    EXPECT_EQ(m, "globals failed");
    EXPECT_EQ(LuaState::GetStateCount(), before);
    EXPECT_EQ(LuaState::get_MainState(), nullptr);
    EXPECT_NE(NewState()->GetNative(), nullptr);
    EXPECT_EQ(LuaState::get_MainState(), states.back().Get());
}
} // namespace luastatetest
