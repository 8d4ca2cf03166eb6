// Script finalizers that cannot raise. LuaJIT propagates an error of a __gc metamethod out of
// the allocation whose collection step ran it; when that allocation is inside a compiled trace
// the unwinder meets the trace's frames and the process dies (SIGSEGV), where the same script
// with the trace interpreted gets a plain error. A finalizer runs at no place the script chose,
// so its error is reported there (through print, with its traceback) and goes no further. The
// two ways a script gives a userdata a Lua finalizer are covered: newproxy(true)'s metatable
// and ffi.gc.
#include "lua/clib/VluaInternal.h"

#include <string.h>

// The guarded finalizer: upvalue 1 is the script's function.
static int finalizer_guard(lua_State* L)
{
    int n = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= n; ++i)
        lua_pushvalue(L, i);
    if (lua_pcall(L, n, 0, n + 1) != 0)
    {
        const char* message = lua_tostring(L, -1);
        lua_getglobal(L, "print");
        if (lua_isfunction(L, -1))
        {
            lua_pushfstring(L, "A finalizer (__gc) raised; the error goes no further: %s",
                            message != NULL ? message : "(no message)");
            // print may fail as well (its own sink gone at shutdown): nothing more to do then.
            lua_pcall(L, 1, 0, 0);
        }
    }
    lua_settop(L, n);
    return 0;
}

// Replaces the function at idx (when it is one) with its guarded form.
static void guard_function_at(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TFUNCTION || lua_tocfunction(L, idx) == finalizer_guard)
        return;
    lua_pushvalue(L, idx);
    lua_pushcclosure(L, finalizer_guard, 1);
    lua_replace(L, idx);
}

// __newindex of a proxy's metatable: (mt, key, value), stored raw, __gc guarded.
static int proxy_meta_newindex(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_type(L, 2) == LUA_TSTRING && strcmp(lua_tostring(L, 2), "__gc") == 0)
        guard_function_at(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// newproxy(true): the new metatable watches for __gc. Upvalue 1: LuaJIT's newproxy; upvalue 2:
// the metatable of the metatables.
static int guarded_newproxy(lua_State* L)
{
    int fresh = lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1);
    int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, 1);
    if (fresh && lua_getmetatable(L, -1))
    {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
    return 1;
}

// ffi.gc(cdata, finalizer): upvalue 1 is the library's ffi.gc.
static int guarded_ffi_gc(lua_State* L)
{
    lua_settop(L, 2);
    guard_function_at(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// package.preload.ffi: the library as LuaJIT opens it, its gc replaced. Upvalue 1: the opener.
static int guarded_ffi_open(lua_State* L)
{
    int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, 1);
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "gc");
        if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != guarded_ffi_gc)
        {
            lua_pushcclosure(L, guarded_ffi_gc, 1);
            lua_setfield(L, -2, "gc");
        }
        else
        {
            lua_pop(L, 1);
        }
    }
    return 1;
}

void vlua_finalizers_open(lua_State* L)
{
    lua_getglobal(L, "newproxy");
    if (lua_isfunction(L, -1))
    {
        lua_newtable(L);
        lua_pushcfunction(L, proxy_meta_newindex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcclosure(L, guarded_newproxy, 2);
        lua_setglobal(L, "newproxy");
    }
    else
    {
        lua_pop(L, 1);
    }
    lua_getglobal(L, "package");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "ffi");
            if (lua_isfunction(L, -1))
            {
                lua_pushcclosure(L, guarded_ffi_open, 1);
                lua_setfield(L, -2, "ffi");
            }
            else
            {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}
