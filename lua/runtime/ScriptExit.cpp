#include "lua/runtime/ScriptExit.h"

#include "platform/managed/Runtime.h"

extern "C" {
#include <luajit-2.1/lauxlib.h>
#include <luajit-2.1/lua.h>
}

namespace VelmoraLua
{
namespace scriptexit_detail
{
managed::OptionalInternalCall<void (*)()> g_Quit("QuarnEngine.Application::Quit");

int Exit(lua_State* L)
{
    // The arguments as the library's form checks them: a boolean, or an optional integer.
    if (!lua_isboolean(L, 1))
        (void)luaL_optinteger(L, 1, 0);
    if (void (*quit)() = g_Quit.Get())
    {
        quit();
        return luaL_error(L, "os.exit: the client ends by its quit, and the script stops here");
    }
    // No engine: the library's exit, with the status only (closing the running state is not ours).
    lua_settop(L, 1);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}
} // namespace scriptexit_detail

void RouteScriptExit(lua_State* L)
{
    lua_getglobal(L, "os");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "exit");
        if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &scriptexit_detail::Exit)
        {
            lua_pushcclosure(L, &scriptexit_detail::Exit, 1);
            lua_setfield(L, -2, "exit");
        }
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}
} // namespace VelmoraLua
