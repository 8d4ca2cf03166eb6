// Object userdata, guarded closures with deferred errors, protected table access,
// per-value references, the string buffers and thin wrappers for the managed layer.
#include "lua/clib/VluaInternal.h"

#include <stdarg.h>
#include <string.h>

// ---- Object userdata ----

void vlua_udata_make(lua_State* L, int id)
{
    int* p = (int*)lua_newuserdata(L, sizeof(int));
    *p = id;
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
}

int vlua_udata_cached(lua_State* L, int id)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);
    lua_rawgeti(L, -1, id);
    if (lua_type(L, -1) == LUA_TUSERDATA)
    {
        lua_replace(L, -2); // the userdata takes the cache's place: no shifting
        return 1;
    }
    lua_pop(L, 2);
    return 0;
}

void vlua_udata_push_new(lua_State* L, int metaref, int id)
{
    vlua_udata_make(L, id);
    lua_rawgeti(L, LUA_REGISTRYINDEX, metaref);
    lua_setmetatable(L, -2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, id);
    lua_pop(L, 1);
}

// An object userdata is a 4-byte full userdata whose metatable is a class metatable, or
// (freshly made, before its metatable is set) has none and has the registry as environment.
// Other userdata (int64 values, IOStrings, light userdata) are not objects.
static int is_object_udata(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(int))
        return 0;
    int ok;
    if (lua_getmetatable(L, idx))
    {
        lua_pushlightuserdata(L, &vlua_key_class);
        lua_rawget(L, -2);
        ok = !lua_isnil(L, -1);
        lua_pop(L, 2);
    }
    else
    {
        lua_getfenv(L, idx);
        ok = lua_rawequal(L, -1, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
    }
    return ok;
}

int vlua_object_id(lua_State* L, int idx)
{
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    int type = lua_type(L, idx);
    if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA)
    {
        if (!is_object_udata(L, idx))
            return -1;
        return *(const int*)lua_touserdata(L, idx);
    }
    if (type == LUA_TTABLE)
    {
        // The copy of the table stays on the stack: callers account for the extra slot.
        lua_pushvalue(L, idx);
        lua_pushlightuserdata(L, &vlua_key_peer);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA && is_object_udata(L, -1))
        {
            int id = *(const int*)lua_touserdata(L, -1);
            lua_replace(L, idx);
            return id;
        }
        lua_pop(L, 1);
        return -1;
    }
    return -1;
}

int vlua_is_base_proxy(lua_State* L, int idx)
{
    if (!lua_istable(L, idx))
        return 0;
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_rawget(L, idx);
    int r = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return r;
}

int vlua_has_peer(lua_State* L, int idx)
{
    lua_getfenv(L, idx);
    int r = lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    return r;
}

int vlua_format_message(lua_State* L, const char* fmt, ...)
{
    va_list ap;
    luaL_where(L, 1);
    va_start(ap, fmt);
    lua_pushvfstring(L, fmt, ap);
    va_end(ap);
    lua_concat(L, 2);
    return 1;
}

int vlua_bad_argument(lua_State* L, int narg, const char* extramsg)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar))
        return vlua_format_message(L, "bad argument #%d (%s)", narg, extramsg);
    // A bound member names itself: its full name holds the class, and the caller's name for
    // the function (none under pcall) does not. A property's value is the member's one value.
    int accessor = 0;
    const char* member = vlua_called_member(L, &accessor);
    if (member != NULL && accessor)
        return vlua_format_message(L, "%s: %s", member, extramsg);
    lua_getinfo(L, "n", &ar);
    const char* name = member != NULL ? member : ar.name ? ar.name : "?";
    if (ar.namewhat && strcmp(ar.namewhat, "method") == 0)
    {
        if (narg == 1)
            return vlua_format_message(L, "calling '%s' on bad self (%s)", name, extramsg);
        --narg;
    }
    return vlua_format_message(L, "bad argument #%d to '%s' (%s)", narg, name, extramsg);
}

// ---- Protected table access ----

static int p_getfield(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

static int p_settable(lua_State* L)
{
    lua_settable(L, 1);
    return 0;
}

static int absindex(lua_State* L, int idx)
{
    return (idx > -10000 && idx <= 0) ? lua_gettop(L) + idx + 1 : idx;
}

int vlua_pgetfield(lua_State* L, int idx, const char* key)
{
    idx = absindex(L, idx);
    lua_pushcfunction(L, p_getfield);
    lua_pushvalue(L, idx);
    lua_pushstring(L, key);
    return vlua_pcall_bounded(L, 2, 1, 0);
}

int vlua_psetfield(lua_State* L, int idx, const char* key)
{
    idx = absindex(L, idx);
    lua_pushcfunction(L, p_settable);
    lua_pushvalue(L, idx);
    lua_pushstring(L, key);
    lua_pushvalue(L, -4); // the value
    lua_remove(L, -5);
    return vlua_pcall_bounded(L, 3, LUA_MULTRET, 0);
}

int vlua_pgettable(lua_State* L, int idx)
{
    idx = absindex(L, idx);
    lua_pushcfunction(L, p_getfield);
    lua_pushvalue(L, idx);
    lua_pushvalue(L, -3); // the key
    lua_remove(L, -4);
    return vlua_pcall_bounded(L, 2, 1, 0);
}

int vlua_psettable(lua_State* L, int idx)
{
    idx = absindex(L, idx);
    lua_pushcfunction(L, p_settable);
    lua_pushvalue(L, idx);
    lua_pushvalue(L, -4); // key
    lua_pushvalue(L, -4); // value
    lua_remove(L, -6);
    lua_remove(L, -5);
    return vlua_pcall_bounded(L, 3, LUA_MULTRET, 0);
}

// ---- References unique per value ----

int vlua_value_ref(lua_State* L)
{
    if (lua_isnil(L, -1))
    {
        // nil cannot key the map and has no reference of its own.
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REFMAP);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    if (lua_isnumber(L, -1))
    {
        int ref = (int)lua_tointeger(L, -1);
        lua_pop(L, 3);
        return ref;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, -2);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    lua_pushinteger(L, ref);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    return ref;
}

void vlua_value_unref(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REFMAP);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// ---- String buffers ----

static luaL_Buffer s_buffers[4];
static unsigned s_buffer_counter = 0;

luaL_Buffer* vlua_buffer_begin(lua_State* L)
{
    luaL_Buffer* B = &s_buffers[s_buffer_counter % 4];
    ++s_buffer_counter;
    luaL_buffinit(L, B);
    return B;
}

void vlua_buffer_addbytes(luaL_Buffer* B, const char* s, int len)
{
    luaL_addlstring(B, s, (size_t)len);
}

void vlua_buffer_addstring(luaL_Buffer* B, const char* s)
{
    luaL_addstring(B, s);
}

void vlua_buffer_addchar(luaL_Buffer* B, int c)
{
    luaL_addchar(B, (char)c);
}

void vlua_buffer_finish(luaL_Buffer* B)
{
    luaL_pushresult(B);
}

// ---- Indexer proxy ----

static int proxy_rawread(lua_State* L)
{
    if (!lua_istable(L, 1))
        return 0;
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

void vlua_push_indexer_proxy(lua_State* L, lua_CFunction get, lua_CFunction set)
{
    lua_newtable(L);
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    if (get)
    {
        lua_pushliteral(L, "get");
        vlua_push_guarded(L, get);
        lua_rawset(L, -3);
    }
    if (set)
    {
        lua_pushliteral(L, "set");
        vlua_push_guarded(L, set);
        lua_rawset(L, -3);
    }
    lua_pushliteral(L, "__index");
    lua_pushcfunction(L, proxy_rawread);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__newindex");
    lua_pushcfunction(L, proxy_rawread);
    lua_rawset(L, -3);
}

int vlua_source_line(lua_State* L, int level)
{
    lua_Debug ar;
    if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "Sl", &ar) || ar.currentline < 0)
    {
        lua_pushliteral(L, "");
        return -1;
    }
    lua_pushstring(L, ar.short_src);
    return ar.currentline;
}

// ---- Thin wrappers ----

const char* vlua_tostring_n(lua_State* L, int idx, int* len)
{
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    if (len)
        *len = (int)n;
    return s;
}

void vlua_pushbytes(lua_State* L, const char* s, int len)
{
    lua_pushlstring(L, s, (size_t)len);
}

void* vlua_udata_alloc(lua_State* L, int size)
{
    return lua_newuserdata(L, (size_t)size);
}

int vlua_length(lua_State* L, int idx)
{
    return (int)lua_objlen(L, idx);
}

int vlua_length_b(lua_State* L, int idx)
{
    return (int)lua_objlen(L, idx);
}

int vlua_tobool(lua_State* L, int idx)
{
    return lua_toboolean(L, idx) ? 1 : 0;
}

lua_Integer vlua_toint(lua_State* L, int idx)
{
    return lua_tointeger(L, idx);
}

int vlua_load_chunk(lua_State* L, const char* buf, int len, const char* name)
{
    return luaL_loadbuffer(L, buf, (size_t)len, name);
}

size_t vlua_cstrlen(const char* s)
{
    return s ? strlen(s) : 0;
}
