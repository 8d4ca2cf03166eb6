#include "lua/runtime/NestedCallBound.h"

extern "C" {
#include <luajit-2.1/lauxlib.h>
#include <luajit-2.1/lua.h>
}

#include "lua/clib/vlua.h"

namespace VelmoraLua
{
namespace nestedcallbound_detail
{
inline bool Allowed()
{
    return vlua_cstack_allowed() != 0;
}

int Refuse(lua_State* L)
{
    return luaL_error(L, "stack overflow (C calls nested too deep)");
}

// A library function written in C: called in place, so that its argument errors still name it
// as the script called it.
int BoundedC(lua_State* L)
{
    if (!Allowed())
        return Refuse(L);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// A function the VM runs itself (coroutine.resume, coroutine.wrap's functions): called through Lua.
int BoundedCall(lua_State* L)
{
    if (!Allowed())
        return Refuse(L);
    const int base = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, base, LUA_MULTRET);
    return lua_gettop(L);
}

// coroutine.wrap: its function bounded in turn.
int BoundedWrap(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    if (lua_isfunction(L, -1))
        lua_pushcclosure(L, &BoundedCall, 1);
    return 1;
}

} // namespace nestedcallbound_detail

void ReplaceLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction replacement)
{
    lua_getglobal(L, library);
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, name);
        if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != replacement)
        {
            // The environment goes with it: a function called in place reads its own (require
            // finds package.loaded there).
            lua_getfenv(L, -1);
            lua_pushvalue(L, -2);
            lua_pushcclosure(L, replacement, 1);
            lua_insert(L, -2);
            lua_setfenv(L, -2);
            lua_setfield(L, -3, name);
            lua_pop(L, 1);
        }
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

namespace nestedcallbound_detail
{
// A plain C function with no upvalues is called in place (its argument errors still name it as
// the script called it); one the VM runs itself, or one that reads its own upvalues, through Lua.
void Bound(lua_State* L, const char* library, const char* name)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, library);
    if (!lua_istable(L, -1))
        return lua_settop(L, top);
    lua_getfield(L, -1, name);
    const lua_CFunction current = lua_tocfunction(L, -1);
    if (current == &BoundedC || current == &BoundedCall || current == &BoundedWrap)
        return lua_settop(L, top); // bounded already
    const bool inPlace = current != nullptr && lua_getupvalue(L, -1, 1) == nullptr;
    lua_settop(L, top);
    ReplaceLibraryFunction(L, library, name, inPlace ? &BoundedC : &BoundedCall);
}
} // namespace nestedcallbound_detail

void BoundNestedCalls(lua_State* L)
{
    namespace d = nestedcallbound_detail;
    // Every library function that calls back into Lua from C: with a function or a metamethod
    // (gsub's replacement and its table's __index, sort's comparison and __lt, format's
    // __tostring, load's reader, require's loaders, a collection's finalizers, coroutines,
    // lpeg's captures). The VM's own metamethod calls, pcall, xpcall and tostring run on the
    // Lua stack, which LuaJIT bounds; the bridge's own functions (dofile) bound their calls.
    const char* const bounded[][2] = {
        {"string", "gsub"}, {"string", "format"},     {"table", "sort"},       {"_G", "load"},
        {"_G", "require"},  {"_G", "collectgarbage"}, {"coroutine", "resume"}, {"lpeg", "match"},
    };
    for (const auto& entry : bounded)
        d::Bound(L, entry[0], entry[1]);
    ReplaceLibraryFunction(L, "coroutine", "wrap", &d::BoundedWrap);
}
} // namespace VelmoraLua
