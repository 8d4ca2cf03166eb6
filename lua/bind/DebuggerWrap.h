#pragma once
// Hand-written bodies of the bridge logger's Lua functions (listed as raw members of
// Velmora.Debugger): the log, warning and error functions choose among the logger's six
// forms by the Lua types of their arguments; the exception function takes an exception and
// an optional text. Run inside LuaMethodEntry.
struct lua_State;

namespace VelmoraLua
{
struct LuaDebuggerWrap
{
    static int Log(lua_State* L);
    static int LogWarning(lua_State* L);
    static int LogError(lua_State* L);
    static int LogException(lua_State* L);
};
} // namespace VelmoraLua
