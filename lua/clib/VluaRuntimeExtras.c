// C helpers of the bridge's runtime functions.
#include "lua/clib/VluaRuntimeExtras.h"
#include "lua/clib/VluaInternal.h"

int vlua_getter_index(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushlightuserdata(L, &vlua_key_get);
    lua_rawget(L, 1);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1))
        {
            vlua_call(L, 0, 1);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}
