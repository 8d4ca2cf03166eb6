#include "lua/runtime/NestedCallBound.h"

extern "C" {
#include <luajit-2.1/lauxlib.h>
#include <luajit-2.1/lua.h>
}

#include <algorithm>
#include <pthread.h>

namespace VelmoraLua
{
namespace nestedcallbound_detail
{
// Per thread: the C stack is the thread's, whichever Lua state or coroutine runs on it.
thread_local const char* t_StackFloor = nullptr; // the lowest address a bounded call may start at
thread_local bool t_FloorKnown = false;

const char* StackFloor()
{
    if (!t_FloorKnown)
    {
        t_FloorKnown = true;
        pthread_attr_t attributes;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            // A small thread keeps a quarter of its stack for the error's unwinding.
            if (pthread_attr_getstack(&attributes, &low, &size) == 0 && size > 0)
                t_StackFloor = static_cast<const char*>(low) + std::min<size_t>(size_t(kMinCStackLeft), size / 4);
            pthread_attr_destroy(&attributes);
        }
    }
    return t_StackFloor;
}

// Asked of the stack itself, so that nothing is left to restore when an error unwinds.
__attribute__((noinline)) bool Allowed()
{
    volatile char here = 0;
    const char* floor = StackFloor();
    // The stack grows down on every target this builds for.
    return floor == nullptr || const_cast<const char*>(&here) > floor;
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
            lua_pushcclosure(L, replacement, 1);
            lua_setfield(L, -2, name);
        }
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void BoundNestedCalls(lua_State* L)
{
    namespace d = nestedcallbound_detail;
    ReplaceLibraryFunction(L, "string", "gsub", &d::BoundedC);
    ReplaceLibraryFunction(L, "coroutine", "resume", &d::BoundedCall);
    ReplaceLibraryFunction(L, "coroutine", "wrap", &d::BoundedWrap);
    ReplaceLibraryFunction(L, "lpeg", "match", &d::BoundedC);
}
} // namespace VelmoraLua
