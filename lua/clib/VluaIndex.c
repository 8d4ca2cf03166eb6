// __index/__newindex/__call handlers of class metatables, enums, static classes, namespaces
// and base proxies, and the peer functions of the vlua table.
#include "lua/clib/VluaInternal.h"

// Text of a key for error messages (numbers print as numbers).
static const char* key_text(lua_State* L, int idx)
{
    int t = lua_type(L, idx);
    if (t == LUA_TSTRING || t == LUA_TNUMBER)
    {
        lua_pushvalue(L, idx);
        return lua_tostring(L, -1);
    }
    return lua_typename(L, t);
}

static int raise_missing(lua_State* L, int kidx)
{
    return luaL_error(L, "field or property %s does not exist", key_text(L, kidx));
}

static int raise_nil_object(lua_State* L, int kidx)
{
    return luaL_error(L, "attemp to index %s on a nil value", key_text(L, kidx));
}

// Accessor hit at table X (stack index x): raw X[key][k] is a function. Pushes it and
// returns 1, else pushes nothing.
static int accessor_hit(lua_State* L, int x, void* key, int kidx)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, x);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, kidx);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1))
        {
            lua_remove(L, -2);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 0;
}

// Replaces the table on top of the stack by its metatable; 0 (and the table popped) at the end.
static int next_in_chain(lua_State* L)
{
    if (lua_getmetatable(L, -1))
    {
        lua_remove(L, -2);
        return 1;
    }
    lua_pop(L, 1);
    return 0;
}

static int object_id_of(lua_State* L, int idx)
{
    return *(const int*)lua_touserdata(L, idx);
}

// Walks the chain starting with the table on top (consumed). Raw X[k] or getter(arg).
// Returns 1 with the result pushed, else 0.
static int walk_read(lua_State* L, int kidx, int argidx)
{
    do
    {
        int x = lua_gettop(L);
        lua_pushvalue(L, kidx);
        lua_rawget(L, x);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        if (accessor_hit(L, x, &vlua_key_get, kidx))
        {
            lua_pushvalue(L, argidx);
            lua_call(L, 1, 1);
            return 1;
        }
    } while (next_in_chain(L));
    return 0;
}

// Walks the chain starting with the table on top (consumed); a setter hit calls setter(arg, v).
static int walk_write(lua_State* L, int kidx, int argidx, int vidx)
{
    do
    {
        int x = lua_gettop(L);
        if (accessor_hit(L, x, &vlua_key_set, kidx))
        {
            lua_pushvalue(L, argidx);
            lua_pushvalue(L, vidx);
            lua_call(L, 2, 0);
            lua_settop(L, x - 1);
            return 1;
        }
    } while (next_in_chain(L));
    return 0;
}

static int lazy_require(lua_State* L, int tidx, int kidx)
{
    int kt = lua_type(L, kidx);
    if (kt != LUA_TSTRING && kt != LUA_TNUMBER)
        return 0;
    if (!lua_getmetatable(L, tidx))
        return 0;
    int top = lua_gettop(L) - 1;
    lua_pushliteral(L, ".name");
    lua_rawget(L, -2);
    int nt = lua_type(L, -1);
    if (nt != LUA_TSTRING && nt != LUA_TNUMBER)
    {
        lua_settop(L, top);
        return 0;
    }
    lua_pushliteral(L, ".");
    lua_pushvalue(L, kidx);
    lua_concat(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_PRELOAD);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return 0;
    }
    lua_pop(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REQUIRE);
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    lua_remove(L, -2); // the metatable
    return 1;
}

// Reads k along the chain whose first table is at stack slot x (x is the top). The walk
// replaces slot x in place, so each level costs one metatable fetch and one raw read.
static int chain_read(lua_State* L, int x, int kidx, int argidx)
{
    for (;;)
    {
        lua_pushvalue(L, kidx);
        lua_rawget(L, x);
        if (lua_type(L, -1) != LUA_TNIL)
            return 1;
        lua_settop(L, x);
        if (accessor_hit(L, x, &vlua_key_get, kidx))
        {
            lua_pushvalue(L, argidx);
            lua_call(L, 1, 1);
            return 1;
        }
        if (!lua_getmetatable(L, x))
            return 0;
        lua_replace(L, x);
    }
}

int class_index(lua_State* L)
{
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA)
    {
        lua_settop(L, 2);
        lua_getfenv(L, 1); // 3: the registry, or the peer table
        if (!lua_rawequal(L, 3, LUA_REGISTRYINDEX) && lua_type(L, 3) == LUA_TTABLE && chain_read(L, 3, 2, 1))
            return 1;
        lua_settop(L, 2);
        if (lua_getmetatable(L, 1))
        {
            int kt = lua_type(L, 2);
            if (kt == LUA_TNUMBER || (kt == LUA_TSTRING && lua_isnumber(L, 2)))
            {
                lua_Number k = lua_tonumber(L, 2);
                do
                {
                    lua_pushliteral(L, ".geti");
                    lua_rawget(L, -2);
                    if (lua_isfunction(L, -1))
                    {
                        lua_pushvalue(L, 1);
                        lua_pushnumber(L, k);
                        lua_call(L, 2, 1);
                        return 1;
                    }
                    lua_pop(L, 1);
                } while (next_in_chain(L));
            }
            else if (chain_read(L, 3, 2, 1))
            {
                return 1;
            }
        }
        if (lua_objlen(L, 1) >= sizeof(int) && object_id_of(L, 1) == 1)
            return raise_nil_object(L, 2);
        if (vlua_flag_word & 1)
            return raise_missing(L, 2);
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 2);
    if (t == LUA_TTABLE)
    {
        if (lua_getmetatable(L, 1))
        {
            do
            {
                int x = lua_gettop(L);
                lua_pushvalue(L, 2);
                lua_rawget(L, x);
                if (!lua_isnil(L, -1))
                {
                    if (lua_isfunction(L, -1))
                    {
                        // Cache static functions in the class table: the next read is a raw hit.
                        lua_pushvalue(L, 2);
                        lua_pushvalue(L, -2);
                        lua_rawset(L, 1);
                    }
                    return 1;
                }
                lua_pop(L, 1);
                if (accessor_hit(L, x, &vlua_key_get, 2))
                {
                    lua_pushvalue(L, 1);
                    lua_call(L, 1, 1);
                    return 1;
                }
            } while (next_in_chain(L));
        }
        if (lazy_require(L, 1, 2))
            return 1;
        if (vlua_flag_word & 1)
            return raise_missing(L, 2);
        lua_pushnil(L);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int class_newindex(lua_State* L)
{
    lua_settop(L, 3);
    int t = lua_type(L, 1);
    if (t == LUA_TTABLE)
    {
        if (lua_getmetatable(L, 1) && walk_write(L, 2, 1, 3))
            return 0;
        return raise_missing(L, 2);
    }
    if (t != LUA_TUSERDATA)
        return raise_missing(L, 2);

    int hasPeer = vlua_has_peer(L, 1);
    if (hasPeer)
    {
        lua_getfenv(L, 1);
        do
        {
            int x = lua_gettop(L);
            lua_pushvalue(L, 2);
            lua_rawget(L, x);
            if (!lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                lua_pushvalue(L, 2);
                lua_pushvalue(L, 3);
                lua_rawset(L, x);
                return 0;
            }
            lua_pop(L, 1);
            if (accessor_hit(L, x, &vlua_key_set, 2))
            {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
        } while (next_in_chain(L));
    }
    if (lua_getmetatable(L, 1))
    {
        if (lua_isnumber(L, 2))
        {
            // Only the object's own class metatable is asked for a numeric store.
            lua_pushliteral(L, ".seti");
            lua_rawget(L, -2);
            if (lua_isfunction(L, -1))
            {
                lua_pushvalue(L, 1);
                lua_pushnumber(L, lua_tonumber(L, 2));
                lua_pushvalue(L, 3);
                lua_call(L, 3, 0);
            }
            return 0;
        }
        if (walk_write(L, 2, 1, 3))
            return 0;
    }
    if (lua_objlen(L, 1) >= sizeof(int) && object_id_of(L, 1) == 1)
        return raise_nil_object(L, 2);
    if (hasPeer)
    {
        lua_settop(L, 3);
        lua_getfenv(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        return 0;
    }
    return raise_missing(L, 2);
}

int class_call(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = lua_gettop(L);
    if (lua_getmetatable(L, 1))
    {
        lua_pushliteral(L, "New");
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1))
        {
            lua_replace(L, 1); // New takes the class table's place
            lua_pop(L, 1);
            lua_call(L, n - 1, 1);
            return 1;
        }
    }
    return luaL_error(L, "attempt to perform ctor operation failed");
}

int module_index(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    int kt = lua_type(L, 2);
    lua_pushliteral(L, ".name");
    lua_rawget(L, 1);
    int nt = lua_type(L, -1);
    if ((nt != LUA_TSTRING && nt != LUA_TNUMBER) || (kt != LUA_TSTRING && kt != LUA_TNUMBER))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushliteral(L, ".");
    lua_pushvalue(L, 2);
    lua_concat(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_PRELOAD);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1))
        return 1;
    lua_pop(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REQUIRE);
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    return 1;
}

int enum_index(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, 3);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    if (accessor_hit(L, 3, &vlua_key_get, 2))
    {
        lua_call(L, 0, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 3);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int enum_newindex(lua_State* L)
{
    return luaL_error(L, "the left-hand side of an assignment must be a variable, a property or an indexer");
}

int static_index(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    if (accessor_hit(L, 1, &vlua_key_get, 2))
    {
        lua_call(L, 0, 1);
        return 1;
    }
    if (lazy_require(L, 1, 2))
        return 1;
    if (vlua_flag_word & 1)
        return raise_missing(L, 2);
    lua_pushnil(L);
    return 1;
}

int static_newindex(lua_State* L)
{
    lua_settop(L, 3);
    if (accessor_hit(L, 1, &vlua_key_set, 2))
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    return raise_missing(L, 2);
}

int proxy_index(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_rawget(L, 1); // 3: the object
    if (lua_getmetatable(L, 3) && walk_read(L, 2, 3))
        return 1;
    lua_pushnil(L);
    return 1;
}

int proxy_newindex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_rawget(L, 1); // 4: the object
    if (lua_getmetatable(L, 4))
        walk_write(L, 2, 4, 3);
    return 0;
}

int vlua_setpeer(lua_State* L)
{
    int t = lua_type(L, 1);
    if (t != LUA_TUSERDATA && t != LUA_TLIGHTUSERDATA)
        return luaL_error(L, "Invalid argument #1 to setpeer: userdata expected.");
    if (lua_isnoneornil(L, 2))
    {
        if (t == LUA_TUSERDATA)
        {
            lua_pushvalue(L, LUA_REGISTRYINDEX);
            lua_setfenv(L, 1);
        }
        return 0;
    }
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    if (t == LUA_TUSERDATA)
    {
        lua_pushvalue(L, 2);
        lua_setfenv(L, 1);
    }
    lua_newtable(L);
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_BASEPROXY_META);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "base");
    lua_insert(L, -2);
    lua_rawset(L, 2);
    return 0;
}

int vlua_getpeer(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && vlua_has_peer(L, 1))
        lua_getfenv(L, 1);
    else
        lua_pushnil(L);
    return 1;
}

int vlua_getfunction(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_getmetatable(L, 1))
    {
        do
        {
            int x = lua_gettop(L);
            lua_pushvalue(L, 2);
            lua_rawget(L, x);
            if (lua_isfunction(L, -1))
                return 1;
            lua_pop(L, 1);
            if (accessor_hit(L, x, &vlua_key_get, 2))
                return 1;
        } while (next_in_chain(L));
    }
    lua_pushnil(L);
    return 1;
}

static int init_accessor(lua_State* L, void* key)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_newtable(L);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

int vlua_initget(lua_State* L)
{
    return init_accessor(L, &vlua_key_get);
}

int vlua_initset(lua_State* L)
{
    return init_accessor(L, &vlua_key_set);
}
