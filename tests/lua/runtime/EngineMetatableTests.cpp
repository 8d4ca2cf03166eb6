// The engine's and the libraries' metatables keep their own collectors whatever a script does
// with what getmetatable, the debug library and the registry show it: a replaced __gc was a script
// finalizer the end does not bound, and the engine's release of its object was lost.
#include "tests/lua/runtime/LuaStateFixture.h"
#include "lua/runtime/LuaStack.h"

namespace luastatetest
{
namespace enginemetatable_detail
{
// The real metatable's __gc of the global `name` (C side: the real metatable): "none", the
// C function's address, or "a script's".
std::string RealCollector(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string collector = "no metatable";
    if (lua_getmetatable(L, -1))
    {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
            collector = "none";
        else if (lua_iscfunction(L, -1))
            collector = std::to_string(reinterpret_cast<uintptr_t>(lua_tocfunction(L, -1)));
        else
            collector = "a script's";
    }
    lua_settop(L, 0);
    return collector;
}

// A reference to the real metatable's __gc of the global `name` (nil kept too).
int Keep(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    lua_getmetatable(L, -1);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, 0);
    return ref;
}

void PutBack(lua_State* L, const char* name, int ref)
{
    lua_getglobal(L, name);
    if (lua_getmetatable(L, -1))
    {
        lua_pushliteral(L, "__gc");
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_rawset(L, -3);
    }
    lua_settop(L, 0);
}

std::string Fill(std::string way, const char* value)
{
    for (size_t at; (at = way.find('X')) != std::string::npos;)
        way.replace(at, 1, value);
    return way;
}
} // namespace enginemetatable_detail

TEST_F(LuaStateTest, TheEnginesAndLibrariesMetatablesKeepTheirCollectors)
{
    namespace d = enginemetatable_detail;
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    s->OpenLibrary(&VelmoraLua::LuaNative::luaopen_pb);
    s->OpenLibrary(&VelmoraLua::LuaNative::luaopen_lpeg);
    managed::Ref<managed::Object> held = S("held");
    VelmoraLua::LuaStack::PushUserData(L, held.Get(), s->GetTypeReference(managed::Corlib().object));
    lua_setglobal(L, "Object");
    Run(L, "File = io.stdout Pattern = lpeg.P('a') IOString = pb.new_iostring() Class = System.String\n"
           "Int = vlua.int64(1) Ran = 0 F = function() Ran = Ran + 1 end");
    const char* values[] = {"File", "Pattern", "IOString", "Class", "Object", "Int"};
    std::string collectors[6];
    int originals[6];
    for (int i = 0; i < 6; ++i)
    {
        collectors[i] = d::RealCollector(L, values[i]);
        originals[i] = d::Keep(L, values[i]);
    }
    // The IOString and int64 ones have none: a script's added there was every value's finalizer.
    for (int i : {0, 1, 3, 4})
        ASSERT_EQ(collectors[i].find_first_not_of("0123456789"), std::string::npos) << values[i] << ": " << collectors[i];
    EXPECT_EQ(collectors[2], "none");
    EXPECT_EQ(collectors[5], "none");
    // What scripts compare still holds: one stand-in per metatable, the same through each way, and
    // the collector not shown.
    Run(L, "assert(getmetatable(Int) == getmetatable(vlua.int64(2)))\n"
           "assert(getmetatable(File) == debug.getregistry()['FILE*'] and getmetatable(File) == getmetatable(io.stderr))\n"
           "assert(getmetatable(IOString) == debug.getregistry()['protobuf.IOString'])\n"
           "for _, v in ipairs({File, Pattern, IOString, Class, Object, Int}) do\n"
           "  assert(debug.getmetatable(v) == getmetatable(v) and getmetatable(v).__gc == nil)\n"
           "end\n"
           "assert(getmetatable(Class)['.name'] == 'System.String' and type(getmetatable(Object).__index) == 'function')");
    const char* ways[] = {
        "getmetatable(X).__gc = F",
        "debug.getmetatable(X).__gc = F",
        "rawset(getmetatable(X), '__gc', F) rawset(debug.getmetatable(X), '__gc', F)",
        "getmetatable(X).__metatable = nil getmetatable(X).__gc = F",
        "local mt = getmetatable(X) local i = rawget(mt, '__index') if type(i) == 'table' then i.__gc = F end",
        "for _, v in pairs(debug.getregistry()) do if type(v) == 'table' and rawget(v, '__gc') then rawset(v, '__gc', F) end end",
        "for _, v in pairs(debug.getfenv(Object)) do if type(v) == 'table' and rawget(v, '__gc') then rawset(v, '__gc', F) end end",
        "local reg = debug.getregistry() for k = 1, 200 do local v = reg[k] if type(v) == 'table' and rawget(v, '__gc') then rawset(v, '__gc', F) end end",
        "local _, raw = debug.getupvalue(debug.getmetatable, 1) raw(X).__gc = F",
    };
    for (int i = 0; i < 6; ++i)
        for (const char* way : ways)
        {
            const std::string code = d::Fill(way, values[i]);
            // Refused with an error, or done to a stand-in: either way the engine's collector stays.
            ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << code;
            lua_pcall(L, 0, 0, 0);
            lua_settop(L, 0);
            EXPECT_EQ(d::RealCollector(L, values[i]), collectors[i]) << code;
            // Each way judged alone: the real collector put back (a no-op where it held).
            d::PutBack(L, values[i], originals[i]);
        }
    // A name a library keeps its metatable under, taken in the registry by a script first: the
    // library's next value still gets the library's metatable.
    Run(L, "local reg = debug.getregistry() reg['protobuf.IOString'] = {__gc = F, __index = {}}\n"
           "assert(reg['protobuf.IOString'].__gc == F) Fresh = pb.new_iostring()");
    EXPECT_EQ(d::RealCollector(L, "Fresh"), "none");
    Run(L, "assert(getmetatable(Fresh) == getmetatable(IOString))");
    // The engine's own collection still releases the object, and no script finalizer ran.
    const int32_t before = s->GetObjectMap()->GetBackMapCount();
    held = nullptr;
    Run(L, "Object = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(s->GetObjectMap()->GetBackMapCount(), before - 1);
    lua_getglobal(L, "Ran");
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_pop(L, 1);
}

// The bridge's __index and __newindex walk metatable chains in C, where no hook ends a loop: a
// chain a script made cyclic (a peer table, or a table handed to the engine's functions) ends in
// an error, while a deep chain of the script's own still reads to its end.
TEST_F(LuaStateTest, TheBridgesMetatableWalksEndOnALoopAScriptMade)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::Object> held = S("held");
    VelmoraLua::LuaStack::PushUserData(L, held.Get(), s->GetTypeReference(managed::Corlib().object));
    lua_setglobal(L, "Object");
    // C: its own metatable; D: two tables each the other's metatable.
    Run(L, "local c = {} Loops = {setmetatable(c, c)}\n"
           "local d, e = {}, {} setmetatable(d, e) setmetatable(e, d) Loops[2] = d\n"
           "Deep = {x = 'the end'} for _ = 1, 60 do Deep = setmetatable({}, Deep) end");
    const char* ways[] = {
        "vlua.setpeer(Object, C) return Object.x",
        "vlua.setpeer(Object, C) Object.x = 1",
        "debug.setfenv(Object, C) return Object.x",
        "local i = getmetatable(Object).__index return i(C, 'x')",
        "local i = getmetatable(Object).__index return i(C, 1)",
        "local n = getmetatable(Object).__newindex n(C, 'x', 1)",
        "return vlua.getfunction(C, 'x')",
        "local i = getmetatable(System.String).__index return i(C, 'x')",
        "local n = getmetatable(System.String).__newindex n(C, 'x', 1)",
    };
    for (const char* way : ways)
        for (int loop = 1; loop <= 2; ++loop)
        {
            const std::string code = std::string("local C = Loops[") + std::to_string(loop) + "] " + way;
            ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << code;
            ASSERT_NE(lua_pcall(L, 0, 0, 0), 0) << code;
            EXPECT_NE(std::string(lua_tostring(L, -1)).find("loop in a metatable chain"), std::string::npos)
                << code << ": " << lua_tostring(L, -1);
            lua_settop(L, 0);
            Run(L, "vlua.setpeer(Object, nil)");
        }
    Run(L, "vlua.setpeer(Object, Deep) assert(Object.x == 'the end')\n"
           "assert(getmetatable(Object).__index(Deep, 'x') == 'the end' and vlua.getfunction(Deep, 'x') == nil)\n"
           "vlua.setpeer(Object, nil) assert(vlua.getpeer(Object) == nil)");
}
} // namespace luastatetest

namespace luastatetest
{
// What scripts are shown in place of the engine's tables (a proxy's façade, a metatable's
// stand-in, the registry's) reads by rules in its own metatable: a script that took that
// metatable or replaced it changed what every script reads there, a __gc included.
TEST_F(LuaStateTest, TheStandInsOwnRulesAreNotOpenToScripts)
{
    const char* shown[] = {
        "getmetatable(Object)",       "getmetatable(io.stdout)",  "getmetatable(vlua.int64(1))",
        "getmetatable(System.String)", "getmetatable(newproxy(true))", "debug.getregistry()",
        "debug.getfenv(Object)",
    };
    const char* ways[] = {
        "local m = debug.getmetatable(X) if m then m.__index = Taken end",
        "debug.setmetatable(X, {__index = Taken})",
        "debug.setmetatable(X, nil) debug.setmetatable(X, {__index = Taken})",
    };
    for (const char* value : shown)
        for (const char* way : ways)
        {
            VelmoraLua::LuaState* s = NewState();
            lua_State* L = s->GetNative();
            managed::Ref<managed::Object> held = S("held");
            VelmoraLua::LuaStack::PushUserData(L, held.Get(), s->GetTypeReference(managed::Corlib().object));
            lua_setglobal(L, "Object");
            const std::string code = std::string("Taken = function() return 'taken' end X = ") + value + " " + way;
            SCOPED_TRACE(code);
            ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << code;
            lua_pcall(L, 0, 0, 0);
            lua_settop(L, 0);
            Run(L, "Read = {X.__gc, X.unknown}");
            Run(L, "assert(Read[1] == nil and Read[2] == nil)\n"
                   "assert(debug.getmetatable(X) == getmetatable(X))");
        }
}
} // namespace luastatetest

namespace luastatetest
{
namespace enginemetatable_detail
{
// A member as the engine registers them: guarded, its errors deferred to its guard.
int DeferringMember(lua_State* L)
{
    return lua_gettop(L) == 0 ? vlua_raise_deferred(L, "the member refused") : 0;
}
} // namespace enginemetatable_detail

// What a C function holds is the engine's: the class __index keeps the real metatable in its
// stack slots while a script's error handler runs (and leaves it in the caller's slots past its
// locals), a guarded member keeps its unguarded function as an upvalue (called bare, its error
// was written past its closure), the nested-call bound keeps the library's function. The debug
// library shows scripts their own functions' locals and upvalues, nothing of C's.
TEST_F(LuaStateTest, WhatCFunctionsHoldIsNotOpenToTheDebugLibrary)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::Object> held = S("held");
    VelmoraLua::LuaStack::PushUserData(L, held.Get(), s->GetTypeReference(managed::Corlib().object));
    lua_setglobal(L, "Object");
    vlua_push_guarded(L, &enginemetatable_detail::DeferringMember);
    lua_setglobal(L, "Member");
    // Hidden: a table with the engine's collector (a real metatable) or the registry's own names.
    Run(L, "function Hunt()\n"
           "  local found = 0\n"
           "  for level = 2, 20 do\n"
           "    if not debug.getinfo(level) then break end\n"
           "    for n = 1, 40 do\n"
           "      local k, v = debug.getlocal(level, n)\n"
           "      if k == nil then break end\n"
           "      if type(v) == 'table' and (type(rawget(v, '__gc')) == 'function' or rawget(v, '_LOADED')) then found = found + 1 end\n"
           "    end\n"
           "  end\n"
           "  return found\n"
           "end");
    const char* rows[] = {
        // The C frames of a handler's stack.
        "local _, found = xpcall(function() return Object.nothing end, Hunt) return found == 0",
        "local _, found = xpcall(function() return getmetatable(Object).__index(Object, 'nothing') end, Hunt) return found == 0",
        // A Lua frame's slots past its locals, after a C call returned.
        "local out = {write = function(_, a, b) return b end}\n"
        "return out:write('found: ', tostring(select(2, xpcall(function() return Object.nothing end, Hunt))), '\\n') == '0'",
        "return select(2, xpcall(function() return Object.nothing end, function() return not pcall(debug.setlocal, 3, 1, 0) end))",
        // The C closures' upvalues: the bounded library functions, a guarded member, a coroutine's.
        "for _, f in ipairs({string.gsub, string.format, table.sort, load, require, collectgarbage, coroutine.resume,\n"
        "                    coroutine.wrap(function() end), Member, print, debug.getmetatable}) do\n"
        "  if debug.getupvalue(f, 1) ~= nil or debug.getupvalue(f, 2) ~= nil or pcall(debug.setupvalue, f, 1, true) then return false end\n"
        "end return true",
        "local _, raw = debug.getupvalue(Member, 2) return raw == nil and not pcall(Member) and pcall(Member, 1)",
        // The script's own locals and upvalues as the library gives them.
        "local a, b = 1, 2 local function f(x, y) return a + x end\n"
        "local ok = debug.getlocal(1, 1) == 'a' and select(2, debug.getlocal(1, 2)) == 2 and debug.setlocal(1, 2, 5) == 'b' and b == 5\n"
        "ok = ok and debug.getupvalue(f, 1) == 'a' and debug.setupvalue(f, 1, 10) == 'a' and f(1, 0) == 11 and debug.getlocal(f, 2) == 'y'\n"
        "local co = coroutine.create(function(x) coroutine.yield() end) coroutine.resume(co, 7)\n"
        "return ok and select(2, debug.getlocal(co, 1, 1)) == 7 and debug.setlocal(co, 1, 1, 8) == 'x'",
    };
    for (const char* row : rows)
    {
        ASSERT_EQ(luaL_loadstring(L, row), 0) << row;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << row << ": " << lua_tostring(L, -1);
        EXPECT_TRUE(lua_toboolean(L, -1)) << row;
        lua_settop(L, 0);
    }
}
} // namespace luastatetest

namespace luastatetest
{
// __mode is read by the collector from the engine's metatables as __gc is: written through a
// stand-in, the class metatables (and what they are the metatable of) went weak and their members
// were collected.
TEST_F(LuaStateTest, TheEnginesMetatablesKeepTheirMode)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::Object> held = S("held");
    VelmoraLua::LuaStack::PushUserData(L, held.Get(), s->GetTypeReference(managed::Corlib().object));
    lua_setglobal(L, "Object");
    Run(L, "Int = vlua.int64(1) Class = System.String");
    const char* values[] = {"Object", "Class", "Int", "io.stdout"};
    for (const char* value : values)
        for (const char* mode : {"k", "v", "kv"})
        {
            // Each level of the chain of stand-ins the value's metatable heads.
            const std::string code = std::string("local m = getmetatable(") + value + ") for _ = 1, 8 do\n"
                                     "  if type(m) ~= 'table' then break end pcall(function() m.__mode = '" + mode + "' end)\n"
                                     "  m = getmetatable(m) end collectgarbage() collectgarbage()";
            SCOPED_TRACE(code);
            Run(L, code.c_str());
            ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + value).c_str()), 0);
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
            int level = 0;
            for (int at = lua_gettop(L); lua_getmetatable(L, at) && level < 8; at = lua_gettop(L), ++level)
            {
                lua_pushliteral(L, "__mode");
                lua_rawget(L, -2);
                EXPECT_TRUE(lua_isnil(L, -1)) << "level " << level;
                lua_pop(L, 1);
            }
            lua_settop(L, 0);
            Run(L, "assert(type(getmetatable(Object).__index) == 'function' and getmetatable(Class)['.name'] == 'System.String')\n"
                   "assert(tostring(Int + 1) == '2' and type(vlua.int64) == 'function')");
        }
}
} // namespace luastatetest

namespace luastatetest
{
// The bound on the C walks of a metatable chain, at its edge: a walk reads at most 100 tables
// (the chain's first the one the walk starts at: a peer table, or the metatable of the table the
// engine's __index is called on), found at the last or not; one that would read a 101st raises,
// whether the key is there or not (it read the 101st, found what was there, and raised only
// when it missed).
TEST_F(LuaStateTest, TheBridgesMetatableWalksReadAHundredTablesAndNoMore)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<managed::Object> held = S("held");
    VelmoraLua::LuaStack::PushUserData(L, held.Get(), s->GetTypeReference(managed::Corlib().object));
    lua_setglobal(L, "Object");
    // n tables, each the metatable of the one before, `x` in the last.
    Run(L, "function Chain(n, x) local t = {x = x} for _ = 2, n do t = setmetatable({}, t) end return t end\n"
           "function Outcome(f, ...) local ok, e = pcall(f, ...) vlua.setpeer(Object, nil)\n"
           "  return (ok and 'ok ' or 'error ') .. tostring(type(e) == 'function' and 'a function' or e) end");
    struct Way
    {
        const char* what;
        int extra; // tables before the walk's first (the table the __index is called on)
        const char* code; // D the chain, K the key
        const char* found; // the outcome of a hit
    };
    const Way ways[] = {
        {"a peer's read", 0, "vlua.setpeer(Object, D) return Outcome(function() return Object[K] end)", "ok the end"},
        {"a peer's write", 0, "vlua.setpeer(Object, D) return Outcome(function() Object[K] = 'the end' end)", "ok nil"},
        {"the class __index on a table", 1, "return Outcome(getmetatable(Object).__index, D, K)", "ok the end"},
        {"the class __newindex on a table", 1, "return Outcome(getmetatable(Object).__newindex, D, K, 1)", nullptr},
        {"vlua.getfunction", 1, "return Outcome(vlua.getfunction, D, K)", "ok a function"},
    };
    for (const Way& way : ways)
        for (int walked = 99; walked <= 102; ++walked)
            for (const char* key : {"x", "missing"})
            {
                const std::string value = std::string(way.what) == "vlua.getfunction" ? "function() end" : "'the end'";
                const std::string code = "local D, K = Chain(" + std::to_string(walked + way.extra) + ", " + value + "), '" +
                                         key + "' " + way.code;
                SCOPED_TRACE(code);
                ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
                ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
                const std::string outcome = lua_tostring(L, -1);
                lua_settop(L, 0);
                const bool loop = outcome.find("loop in a metatable chain (more than 100 levels)") != std::string::npos;
                EXPECT_EQ(loop, walked > 100) << outcome;
                if (walked <= 100 && std::string(key) == "x" && way.found != nullptr)
                {
                    EXPECT_EQ(outcome, way.found);
                }
            }
}
// The guarded library functions' errors read as the library's own (the debug library's, newproxy):
// each names the function the script called, its line and the argument, as a state without the
// guards says it (their checks ran in the library's function called from the guard's C frame:
// "bad argument #1 to '?'", no line), and a missing argument is one (it was read as nil).
TEST_F(LuaStateTest, TheGuardedLibraryFunctionsErrorsNameTheFunctionTheScriptCalled)
{
    VelmoraLua::LuaState* s = NewState();
    lua_State* L = s->GetNative();
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    // The state is the attached one: debug.getupvalue and setupvalue are guarded twice over.
    ASSERT_EQ(luaL_dostring(L, "return debug.getinfo(debug.getupvalue, 'u').nups == 1"), 0);
    ASSERT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    const char* calls[] = {
        "debug.getlocal(50, 1)", "debug.getlocal(1)", "debug.getlocal('x', 1)", "debug.getlocal(1, 'x')",
        "debug.getlocal(coroutine.create(print), 3, 1)", "debug.getlocal(coroutine.create(print), 0)",
        "debug.getlocal(print)", "debug.setlocal(50, 1, 0)", "debug.setlocal(1)", "debug.setlocal(nil, 1, 0)",
        "debug.getupvalue(1, 1)", "debug.getupvalue(print)", "debug.getupvalue(function() end)",
        "debug.setupvalue(print, 1)", "debug.setupvalue(function() end, 'x', 1)", "debug.setupvalue(nil, 1, 1)",
        "debug.getmetatable()", "debug.setmetatable({}, 5)", "debug.setmetatable()", "debug.getfenv()", "newproxy(5)",
        "newproxy({})", "debug.sethook(print, {})", "debug.upvaluejoin(print, 1, print, 1)",
        "debug.upvaluejoin(function() end, 1, function() end, 1)",
    };
    for (const char* call : calls)
    {
        const std::string code = std::string("local ok, e = pcall(function() local r = ") + call + " end) return tostring(ok) .. ' ' .. tostring(e)";
        std::string said[2];
        lua_State* states[2] = {plain, L};
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(luaL_loadbuffer(states[i], code.data(), code.size(), "=call"), 0);
            ASSERT_EQ(lua_pcall(states[i], 0, 1, 0), 0) << lua_tostring(states[i], -1);
            said[i] = lua_tostring(states[i], -1);
            lua_settop(states[i], 0);
        }
        EXPECT_NE(said[0].find("bad argument"), std::string::npos) << call << ": " << said[0];
        EXPECT_EQ(said[1], said[0]) << call;
    }
    lua_close(plain);
}
} // namespace luastatetest
