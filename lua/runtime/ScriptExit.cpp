#include "lua/runtime/ScriptExit.h"

#include "lua/runtime/NestedCallBound.h"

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
    ReplaceLibraryFunction(L, "os", "exit", &scriptexit_detail::Exit);
}
} // namespace VelmoraLua
