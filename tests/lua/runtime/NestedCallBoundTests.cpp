// Recursion through the library functions that call back into Lua on the C stack (string.gsub's
// replacement function, coroutines resumed inside coroutines, lpeg's function captures) ends in a
// catchable "stack overflow", as plain recursion does, and the state goes on; calls that nest
// within the bound, and their errors, are as before.
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/NestedCallBound.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace luastatetest
{

TEST_F(LuaStateTest, RecursionThroughCFunctionsEndsInAStackOverflowError)
{
    VelmoraLua::LuaState* s = NewState();
    s->OpenLibrary(&VelmoraLua::LuaNative::luaopen_lpeg);
    lua_State* L = s->GetNative();
    struct Case
    {
        const char* what;
        const char* recursion; // defines f(k), recursing without end
    };
    const Case cases[] = {
        {"gsub's replacement function", "function f(k) return (string.gsub('a', 'a', function() return f(k + 1) end)) end"},
        {"gsub as a string method", "function f(k) return (('a'):gsub('.', function() return f(k + 1) end)) end"},
        {"a coroutine resumed in each", "function f(k) return select(2, coroutine.resume(coroutine.create(function() return f(k + 1) end))) end"},
        {"coroutine.wrap's function", "function f(k) return coroutine.wrap(function() return f(k + 1) end)() end"},
        {"gsub inside a coroutine inside gsub",
         "function f(k) return (string.gsub('a', 'a', function() return coroutine.wrap(function() return f(k + 1) end)() end)) end"},
        {"lpeg's function capture", "function f(k) return lpeg.match(lpeg.P('a') / function() return f(k + 1) end, 'a') end"},
        {"lpeg's match as a pattern method", "function f(k) return (lpeg.P('a') / function() return f(k + 1) end):match('a') end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Run(L, c.recursion);
        // A coroutine's error comes back as resume's value, not raised: the innermost one's text
        // is passed out level by level, so the answer names what stopped the recursion.
        Run(L, "local ok, e = pcall(f, 1) result = tostring(e)");
        lua_getglobal(L, "result");
        const std::string result = lua_tostring(L, -1);
        lua_pop(L, 1);
        EXPECT_NE(result.find("stack overflow"), std::string::npos) << result;
        // The state goes on, and nesting within the bound works.
        Run(L, "assert(select(2, string.gsub('abc', '%w', function(c) return (string.gsub(c, '.', string.upper)) end)) == 3)");
    }
    // Within the bound: results, several values and errors pass through unchanged.
    Run(L, "local depth = 0\n"
           "local function g(k) if k == 100 then return 'deep' end return (string.gsub('a', 'a', function() return g(k + 1) end)) end\n"
           "assert(g(1) == 'deep')\n"
           "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2, 'done' end)\n"
           "local ok, v = coroutine.resume(co, 1, 2) assert(ok and v == 3)\n"
           "local ok2, w, x = coroutine.resume(co, 5) assert(ok2 and w == 10 and x == 'done')\n"
           "assert(coroutine.status(co) == 'dead')\n"
           "local gen = coroutine.wrap(function() coroutine.yield(1) coroutine.yield(2) end)\n"
           "assert(gen() == 1 and gen() == 2)\n"
           "local ok3, e = pcall(string.gsub, 'a', 'a', function() error({code = 7}) end)\n"
           "assert(not ok3 and type(e) == 'table' and e.code == 7)\n"
           "local ok4, e4 = pcall(coroutine.wrap(function() error('inner', 0) end))\n"
           "assert(not ok4 and e4 == 'inner', tostring(e4))\n"
           "local ok5, e5 = pcall(function() local r = string.gsub('a') return r end)\n"
           "assert(not ok5 and e5:find(\"bad argument #2 to 'gsub'\"), e5)\n"
           "local ok6, e6 = pcall(function() local r = coroutine.resume(1) return r end)\n"
           "assert(not ok6 and e6:find(\"bad argument #1 to \"), e6)");
    // Opening the libraries again keeps the bound.
    s->LuaOpenLibs();
    Run(L, "function f(k) return (string.gsub('a', 'a', function() return f(k + 1) end)) end\n"
           "local ok, e = pcall(f, 1) assert(not ok and tostring(e):find('stack overflow'), tostring(e))");
}
} // namespace luastatetest
