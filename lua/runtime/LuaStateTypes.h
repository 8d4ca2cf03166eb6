#pragma once
// The event object's three Lua-callable functions, installed by the wrappers of the bridge's
// own classes; a null entry registers no function under that name.
extern "C" {
#include <luajit-2.1/lua.h>
}

namespace VelmoraLua
{
struct LuaEventObjectHooks
{
    lua_CFunction add = nullptr;      // "Add": subscribe a handler
    lua_CFunction remove = nullptr;   // "Remove": unsubscribe a handler
    lua_CFunction toString = nullptr; // "__tostring"
};
LuaEventObjectHooks& GetLuaEventObjectHooks();
} // namespace VelmoraLua
