// A script that does not return, stopped from another thread at its next instruction check with
// a Lua error naming its line; the caller goes on. The other thread asks once the script has
// told it (through a C function) that it is inside its loop: a latch, not a delay.
#include "lua/clib/vlua.h"
#include "lua/runtime/ScriptInterrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace scriptinterrupt_tests
{
std::atomic<bool> g_Inside{false};

int Inside(lua_State*)
{
    g_Inside.store(true);
    return 0;
}

struct State
{
    lua_State* L = luaL_newstate();
    State()
    {
        luaL_openlibs(L);
        lua_register(L, "inside", &Inside);
        VelmoraLua::AttachInterruptibleState(L);
    }
    ~State()
    {
        VelmoraLua::DetachInterruptibleState(L);
        lua_close(L);
    }
    // Runs `code` as chunk "loop"; the error's text, or "" when it returned.
    std::string Run(const char* code)
    {
        if (luaL_loadbuffer(L, code, std::strlen(code), "=loop") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return lua_tostring(L, -1);
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result.empty() ? "" : "returned " + result;
    }
};

// Asks for the interrupt once the script is inside its loop.
std::thread AskWhenInside(const char* reason)
{
    g_Inside.store(false);
    return std::thread([reason] {
        while (!g_Inside.load())
            std::this_thread::yield();
        EXPECT_TRUE(VelmoraLua::RequestScriptInterrupt(reason));
    });
}
} // namespace scriptinterrupt_tests

TEST(ScriptInterrupt, AScriptThatNeverReturnsIsStoppedWithAnErrorNamingItsLineAndTheStateGoesOn)
{
    namespace t = scriptinterrupt_tests;
    // With the compiler off, as the development setting runs: every loop reaches the check.
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    t::State state;
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    struct Case
    {
        const char* what;
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"an empty endless loop", "inside()\nwhile true do end", "loop:2: script interrupted: the test"},
        {"a loop that calls and allocates", "local t = {}\ninside()\nwhile true do\n  t[#t % 64 + 1] = tostring(#t)\nend",
         "loop:4: script interrupted: the test"},
        {"deep in its own calls", "local function f(n) if n == 0 then inside() while true do end end return f(n - 1) end\nf(50)",
         "loop:1: script interrupted: the test"},
    };
    for (const Case& c : cases)
    {
        std::thread asker = t::AskWhenInside("the test");
        EXPECT_EQ(state.Run(c.code), c.error) << c.what;
        asker.join();
    }
    // A script that catches it goes on, and the state runs the next call untouched.
    std::thread asker = t::AskWhenInside("the test");
    EXPECT_EQ(state.Run("local ok, e = pcall(function() inside() while true do end end)\nreturn e"),
              "returned loop:1: script interrupted: the test");
    asker.join();
    EXPECT_EQ(state.Run("return 1 + 1"), "returned 2");
}

TEST(ScriptInterrupt, AWithdrawnRequestStopsNothingAndADetachedStateTakesNone)
{
    namespace t = scriptinterrupt_tests;
    {
        t::State state;
        ASSERT_TRUE(VelmoraLua::RequestScriptInterrupt("withdrawn"));
        VelmoraLua::WithdrawScriptInterrupt();
        EXPECT_EQ(state.Run("local n = 0 for i = 1, 1000 do n = n + i end return n"), "returned 500500");
    }
    EXPECT_FALSE(VelmoraLua::RequestScriptInterrupt("no state"));
}
