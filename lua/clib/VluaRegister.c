// Building namespace, class, enum and static-class tables for the index dispatch.
#include "lua/clib/VluaInternal.h"

#include <string.h>

// Pushes the full name of a short name: prefix "." name, or the name alone.
static void push_full_name(lua_State* L, const char* name)
{
    if (vlua_prefix_len == 0)
    {
        lua_pushstring(L, name);
        return;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addlstring(&b, vlua_prefix, vlua_prefix_len);
    luaL_addchar(&b, '.');
    luaL_addstring(&b, name);
    luaL_pushresult(&b);
}

static void set_prefix_from(lua_State* L, int idx)
{
    size_t len = 0;
    const char* s = lua_type(L, idx) == LUA_TSTRING ? lua_tolstring(L, idx, &len) : NULL;
    vlua_prefix = s;
    vlua_prefix_len = s ? len : 0;
}

const char* vlua_module_prefix(size_t* len)
{
    if (len)
        *len = vlua_prefix_len;
    return vlua_prefix;
}

static void rawset_cfunction(lua_State* L, const char* key, lua_CFunction fn)
{
    lua_pushstring(L, key);
    lua_pushcfunction(L, fn);
    lua_rawset(L, -3);
}

// Stores the value on top in package.loaded under the full name of `name`; leaves it on top.
static void store_loaded(lua_State* L, const char* name)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_LOADED);
    push_full_name(L, name);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int vlua_module_begin(lua_State* L, const char* name)
{
    if (!name)
    {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return 1;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (lua_istable(L, -1))
    {
        if (lua_getmetatable(L, -1))
        {
            lua_pushliteral(L, ".name");
            lua_gettable(L, -2);
            set_prefix_from(L, -1);
            lua_pop(L, 2);
            return 1;
        }
    }
    else if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
    }
    else
    {
        return 0;
    }
    // [parent, t]
    rawset_cfunction(L, "__index", module_index);
    lua_pushliteral(L, ".name");
    push_full_name(L, name);
    lua_rawset(L, -3);
    // The prefix points at the characters that the table now holds as its ".name".
    lua_pushliteral(L, ".name");
    lua_rawget(L, -2);
    set_prefix_from(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    return 1;
}

void vlua_module_end(lua_State* L)
{
    lua_pop(L, 1);
    size_t n = vlua_prefix_len;
    while (n > 0)
    {
        --n;
        if (vlua_prefix[n] == '.')
        {
            vlua_prefix_len = n;
            return;
        }
    }
    vlua_prefix_len = 0;
}

int vlua_class_begin(lua_State* L, const char* name, int baseref, int ref)
{
    lua_pushstring(L, name);
    lua_newtable(L);
    store_loaded(L, name);
    if (ref == -1)
    {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    else
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    }
    if (baseref != 0)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, baseref);
        lua_setmetatable(L, -2);
    }
    lua_pushlightuserdata(L, &vlua_key_class);
    lua_pushinteger(L, 1);
    lua_rawset(L, -3);
    lua_pushliteral(L, ".name");
    push_full_name(L, name);
    lua_rawset(L, -3);
    lua_pushliteral(L, ".ref");
    lua_pushinteger(L, ref);
    lua_rawset(L, -3);
    rawset_cfunction(L, "__call", class_call);
    lua_pushliteral(L, "__index");
    vlua_push_class_index(L);
    lua_rawset(L, -3);
    rawset_cfunction(L, "__newindex", class_newindex);
    vlua_protect_metatable(L, -1);
    vlua_member_cache_invalidate(L);
    return ref;
}

void vlua_class_end(lua_State* L)
{
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
}

int vlua_enum_begin(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_newtable(L);
    store_loaded(L, name);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &vlua_key_class);
    lua_pushinteger(L, 1);
    lua_rawset(L, -3);
    lua_pushliteral(L, ".name");
    push_full_name(L, name);
    lua_rawset(L, -3);
    rawset_cfunction(L, "__index", enum_index);
    rawset_cfunction(L, "__newindex", enum_newindex);
    vlua_protect_metatable(L, -1);
    return ref;
}

void vlua_enum_end(lua_State* L)
{
    vlua_class_end(L);
}

void vlua_static_begin(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_newtable(L);
    store_loaded(L, name);
    lua_pushvalue(L, -1);
    lua_pushlightuserdata(L, &vlua_key_class);
    lua_pushinteger(L, 1);
    lua_rawset(L, -3);
    lua_pushliteral(L, ".name");
    push_full_name(L, name);
    lua_rawset(L, -3);
    rawset_cfunction(L, "__index", static_index);
    rawset_cfunction(L, "__newindex", static_newindex);
}

void vlua_static_end(lua_State* L)
{
    vlua_class_end(L);
}

// Pushes "Owner.name" for a member of the table at idx (its ".name"), or the name alone.
static void push_member_name(lua_State* L, int idx, const char* name)
{
    if (idx < 0)
        idx = lua_gettop(L) + idx + 1;
    lua_pushliteral(L, ".name");
    lua_rawget(L, idx);
    if (lua_type(L, -1) != LUA_TSTRING)
    {
        lua_pop(L, 1);
        lua_pushstring(L, name);
        return;
    }
    lua_pushliteral(L, ".");
    lua_pushstring(L, name);
    lua_concat(L, 3);
}

void vlua_reg_function(lua_State* L, const char* name, lua_CFunction fn)
{
    vlua_member_cache_invalidate(L);
    lua_pushstring(L, name);
    push_member_name(L, -2, name);
    vlua_push_guarded_member(L, fn, 0);
    lua_rawset(L, -3);
}

// Leaves parent[key] on top, creating it (raw) when it is not a table.
static void push_accessor_table(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
}

void vlua_reg_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    vlua_member_cache_invalidate(L);
    if (get)
    {
        push_accessor_table(L, &vlua_key_get);
        lua_pushstring(L, name);
        push_member_name(L, -3, name);
        vlua_push_guarded_member(L, get, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    if (set)
    {
        push_accessor_table(L, &vlua_key_set);
        lua_pushstring(L, name);
        push_member_name(L, -3, name);
        vlua_push_guarded_member(L, set, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

void vlua_reg_constant(lua_State* L, const char* name, double value)
{
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

void* vlua_class_marker(void)
{
    return &vlua_key_class;
}

void vlua_set_index_handler(lua_State* L)
{
    rawset_cfunction(L, "__index", class_index);
}

void vlua_set_newindex_handler(lua_State* L)
{
    rawset_cfunction(L, "__newindex", class_newindex);
}

int vlua_class_ref(lua_State* L, int idx)
{
    if (!lua_getmetatable(L, idx))
        return -1;
    lua_pushliteral(L, ".ref");
    lua_rawget(L, -2);
    int ref = lua_type(L, -1) == LUA_TNUMBER ? (int)lua_tointeger(L, -1) : -1;
    lua_pop(L, 2);
    return ref;
}

int vlua_meta_ref(lua_State* L, int idx)
{
    if (!lua_getmetatable(L, idx))
        lua_pushnil(L); // keeps the two-value contract for a value without metatable
    if (!lua_istable(L, -1))
    {
        lua_pushnil(L);
        return 0;
    }
    lua_pushliteral(L, ".ref");
    lua_rawget(L, -2);
    return (int)lua_tointeger(L, -1);
}

// Walk modes of the dotted path helpers.
enum
{
    WALK_TABLE,
    WALK_GET,
    WALK_PREMODULE,
    WALK_ENSURE
};

// Walks `path` from the globals; `fullname` (stack index or 0) is stored as ".name" of the
// tables a premodule walk creates. Returns 1 with the last table on top; on failure returns
// 0 with the current table left on top (premodule) or nothing pushed (others).
static int walk_path(lua_State* L, const char* path, int szhint, int mode, int fullname)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* part = path;
    for (;;)
    {
        const char* dot = strchr(part, '.');
        size_t len = dot ? (size_t)(dot - part) : strlen(part);
        lua_pushlstring(L, part, len);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1) && mode != WALK_GET)
        {
            lua_pop(L, 1);
            if (mode == WALK_TABLE)
                lua_createtable(L, 0, dot ? 1 : szhint);
            else if (mode == WALK_PREMODULE)
                lua_createtable(L, 0, dot ? 1 : szhint);
            else
                lua_newtable(L);
            if (mode == WALK_PREMODULE || mode == WALK_ENSURE)
            {
                lua_pushliteral(L, ".name");
                lua_pushvalue(L, fullname);
                lua_rawset(L, -3);
                rawset_cfunction(L, "__index", module_index);
            }
            lua_pushlstring(L, part, len);
            lua_pushvalue(L, -2);
            lua_settable(L, -4);
        }
        else if (!lua_istable(L, -1))
        {
            if (mode == WALK_PREMODULE || mode == WALK_ENSURE)
                lua_pop(L, 1);
            else
                lua_pop(L, 2);
            return 0;
        }
        lua_remove(L, -2);
        if (!dot)
            return 1;
        part = dot + 1;
    }
}

int vlua_path_table(lua_State* L, const char* path, int szhint)
{
    return walk_path(L, path, szhint, WALK_TABLE, 0);
}

int vlua_path_get(lua_State* L, const char* path)
{
    return walk_path(L, path, 0, WALK_GET, 0);
}

int vlua_premodule_begin(lua_State* L, const char* path, int szhint)
{
    push_full_name(L, path);
    int fullname = lua_gettop(L);
    const char* oldPrefix = vlua_prefix;
    size_t oldLen = vlua_prefix_len;
    int ok = walk_path(L, path, szhint, WALK_PREMODULE, fullname);
    if (ok)
    {
        lua_pushliteral(L, ".name");
        lua_gettable(L, -2);
        set_prefix_from(L, -1);
        lua_pop(L, 1);
    }
    else
    {
        // The prefix may only point at a name that some table holds; the walk's own name
        // is dropped from the stack below, so keep the previous prefix.
        vlua_prefix = oldPrefix;
        vlua_prefix_len = oldLen;
    }
    lua_remove(L, fullname);
    return ok;
}

int vlua_premodule_ensure(lua_State* L, const char* path)
{
    int top = lua_gettop(L);
    lua_pushstring(L, path);
    int ok = walk_path(L, path, 0, WALK_ENSURE, top + 1);
    lua_settop(L, top);
    return ok;
}

int vlua_class_table(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushliteral(L, ".name");
    lua_rawget(L, -2);
    const char* name = lua_tostring(L, -1);
    if (!name || !vlua_path_table(L, name, 0))
        lua_pushnil(L);
    vlua_prefix_len = 0;
    return 1;
}
