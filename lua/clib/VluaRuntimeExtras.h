#pragma once
// C helpers of the bridge's runtime functions.
#include <luajit-2.1/lua.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // __index of a plain table that carries registered variables (vlua_reg_variable): answers
    // the getter of key 2 of table 1 called with no arguments, or nil. Keys present in the table
    // itself never reach it.
    int vlua_getter_index(lua_State* L);

#ifdef __cplusplus
}
#endif
