// Each way the engine enters script code from C is a run (vlua_run_depth): an interrupt that
// stops it keeps stopping it until it returns to the engine, whatever the script catches. Entered
// through a raw lua_pcall, the script got the request's one error, caught it and ran on.
#include "LuaStateFixture.h"

#include "lua/clib/vlua.h"
#include "lua/runtime/ScriptInterrupt.h"

#include <functional>

namespace scriptentryrun_tests
{
int Ask(lua_State*)
{
    VelmoraLua::RequestScriptInterrupt("the test's limit");
    return 0;
}

// An opener that runs script code (a library that loads its Lua half when opened).
int OpenerRunningScript(lua_State* L)
{
    lua_getglobal(L, "Catches");
    lua_call(L, 0, 0);
    return 0;
}

// What the script left in its Ran list, one line each.
std::string Ran(lua_State* L)
{
    std::string seen;
    lua_getglobal(L, "Ran");
    for (int i = 1; lua_istable(L, -1); ++i)
    {
        lua_rawgeti(L, -1, i);
        if (!lua_isstring(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        seen += std::string(lua_tostring(L, -1)) + "\n";
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return seen;
}

// The error a failed entry left on top (the stack set back to `top`), or "returned".
std::string Outcome(lua_State* L, int top, int status)
{
    std::string text = status == 0 ? "returned" : (lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)");
    lua_settop(L, top);
    return text;
}
} // namespace scriptentryrun_tests

namespace luastatetest
{
TEST_F(LuaStateTest, EachEngineEntryIntoScriptCodeIsARunTheInterruptKeepsStopped)
{
    namespace t = scriptentryrun_tests;
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    VelmoraLua::LuaState* s = NewState();
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    lua_State* L = s->GetNative();
    lua_register(L, "ask", &t::Ask);
    // Catches the interrupt three times and goes on: what a run it stopped must not do.
    Run(L, "Ran = {}\n"
           "print = function(s) Ran[#Ran + 1] = s end\n"
           "function Catches() for i = 1, 3 do pcall(function() ask() while true do end end) end\n"
           "  Ran[#Ran + 1] = 'ran on' end\n"
           "package.preload.caught = function() Catches() return true end");
    struct Case
    {
        const char* what;
        const char* setup;
        std::function<std::string()> enter;
        const char* cleanup;
    };
    const Case cases[] = {
        {"a module's chunk through the engine's require", "",
         [&] {
             const int top = lua_gettop(L);
             return t::Outcome(L, top, vlua_require_protected(L, "caught"));
         },
         ""},
        {"a library's opener", "",
         [&] { return ExpectBridgeError([&] { s->OpenLibrary(&t::OpenerRunningScript); }); }, ""},
        {"the value types' loading, through a guard on the globals",
         "setmetatable(_G, {__index = function(_, k) if k == 'GetLuaValueType' then Catches() end end})",
         [&] {
             const int top = lua_gettop(L);
             return t::Outcome(L, top, vlua_value_types_open(L));
         },
         "setmetatable(_G, nil)"},
        // The close's pass calls them as ordinary calls (a collection step runs a finalizer with
        // hooks off: no interrupt reaches it there).
        {"a finalizer the close's pass runs", "Held = newproxy(true) getmetatable(Held).__gc = function() Catches() end",
         [&] {
             int skipped = 0, unrun = 0;
             vlua_run_script_finalizers(L, 1, nullptr, &skipped, &unrun);
             return t::Ran(L);
         },
         "Held = nil"},
    };
    for (const Case& c : cases)
    {
        Run(L, "Ran = {}");
        Run(L, c.setup);
        const std::string outcome = c.enter();
        Run(L, c.cleanup);
        EXPECT_NE(outcome.find("script interrupted: the test's limit"), std::string::npos) << c.what << ": " << outcome;
        EXPECT_EQ(t::Ran(L).find("ran on"), std::string::npos) << c.what << ": " << t::Ran(L);
        // The engine's next call is a new run: nothing asked, it runs normally.
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_loadstring(L, "local n = 0 for i = 1, 1000 do n = n + i end return n"), 0);
        EXPECT_EQ(vlua_pcall_bounded(L, 0, 1, 0), 0) << c.what;
        EXPECT_EQ(lua_tointeger(L, -1), 500500) << "after " << c.what;
        lua_settop(L, top);
    }
}
} // namespace luastatetest
