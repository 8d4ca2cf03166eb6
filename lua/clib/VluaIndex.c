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

// A walk longer than this is a loop a script made (a table that is its own metatable, given as a
// peer table or as the table an engine __index is called on): the walks run in C, where no hook
// ends them. The engine's class chains are a few levels deep.
#define VLUA_INDEX_CHAIN_MAX 100

static int chain_too_long(lua_State* L)
{
    return luaL_error(L, "loop in a metatable chain (more than %d levels)", VLUA_INDEX_CHAIN_MAX);
}

// Replaces the table on top of the stack by its metatable; 0 (and the table popped) at the end.
// *steps counts the steps taken: a walk reads at most VLUA_INDEX_CHAIN_MAX tables, and one that
// would read the next raises, found there or not (a chain that ends at the bound reads to its end).
static int next_in_chain(lua_State* L, int* steps)
{
    if (!lua_getmetatable(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    if (++*steps >= VLUA_INDEX_CHAIN_MAX)
        return chain_too_long(L);
    lua_remove(L, -2);
    return 1;
}

static int object_id_of(lua_State* L, int idx)
{
    return *(const int*)lua_touserdata(L, idx);
}

// Walks the chain starting with the table on top (consumed). Raw X[k] or getter(arg).
// Returns 1 with the result pushed, else 0.
static int walk_read(lua_State* L, int kidx, int argidx)
{
    int steps = 0;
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
            vlua_call(L, 1, 1);
            return 1;
        }
    } while (next_in_chain(L, &steps));
    return 0;
}

// Walks the chain starting with the table on top (consumed); a setter hit calls setter(arg, v).
static int walk_write(lua_State* L, int kidx, int argidx, int vidx)
{
    int steps = 0;
    do
    {
        int x = lua_gettop(L);
        if (accessor_hit(L, x, &vlua_key_set, kidx))
        {
            lua_pushvalue(L, argidx);
            lua_pushvalue(L, vidx);
            vlua_call(L, 2, 0);
            lua_settop(L, x - 1);
            return 1;
        }
    } while (next_in_chain(L, &steps));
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
    vlua_call(L, 1, 1);
    lua_remove(L, -2); // the metatable
    return 1;
}

// ---- The member cache ----
// A class member found once along an object's metatable chain is kept per metatable, so the
// next read of the same name is a raw table hit in the Lua-side __index below (which the JIT
// compiles) instead of a walk in C. Only string keys that are not numbers are kept, only for
// objects without a peer table; misses are never kept. Registration drops every cache that
// was filled (the dirty flag), so members added later are found. Scripts that rawset a member
// into a class metatable after the same name was read below it are not seen: metatables are
// the registration's.
static const char s_class_index_source[] =
    "local getmetatable, shared, peers, slow = getmetatable, ...\n"
    "local C, G = shared.c, shared.g\n"
    "return function(o, k)\n"
    "  if peers[o] == nil then\n"
    "    local m = getmetatable(o)\n"
    "    local c = C[m]\n"
    "    if c ~= nil then\n"
    "      local v = c[k]\n"
    "      if v ~= nil then return v end\n"
    "      local g = G[m]\n"
    "      if g ~= nil then\n"
    "        v = g[k]\n"
    "        if v ~= nil then return (v(o)) end\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  return slow(o, k)\n"
    "end\n";

static void push_weak_keyed(lua_State* L)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}

// Empties the table at index t (keys are set to nil while walking, which Lua allows).
static void clear_table(lua_State* L, int t)
{
    lua_pushnil(L);
    while (lua_next(L, t))
    {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
}

// The two tables stay the same objects (the Lua __index holds them); only their entries go.
static void reset_member_cache(lua_State* L, int shared)
{
    static const char* const names[2] = {"c", "g"};
    for (int i = 0; i < 2; ++i)
    {
        lua_pushstring(L, names[i]);
        lua_rawget(L, shared);
        if (lua_istable(L, -1))
            clear_table(L, lua_gettop(L));
        else
        {
            lua_pop(L, 1);
            lua_pushstring(L, names[i]);
            push_weak_keyed(L);
            lua_rawset(L, shared);
            continue;
        }
        lua_pop(L, 1);
    }
    lua_pushliteral(L, "dirty");
    lua_pushboolean(L, 0);
    lua_rawset(L, shared);
}

void vlua_member_cache_open(lua_State* L)
{
    int top = lua_gettop(L);
    lua_newtable(L);
    reset_member_cache(L, top + 1);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MEMBER_CACHE);
    push_weak_keyed(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_PEERS);
    if (luaL_loadbuffer(L, s_class_index_source, sizeof(s_class_index_source) - 1, "=class_index") == 0)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MEMBER_CACHE);
        lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_PEERS);
        lua_pushcfunction(L, class_index);
        if (lua_pcall(L, 3, 1, 0) == 0 && lua_isfunction(L, -1))
            lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_CLASS_INDEX);
    }
    lua_settop(L, top);
}

void vlua_member_cache_invalidate(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MEMBER_CACHE);
    if (lua_istable(L, -1))
    {
        int shared = lua_gettop(L);
        lua_pushliteral(L, "dirty");
        lua_rawget(L, shared);
        int dirty = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (dirty)
            reset_member_cache(L, shared);
    }
    lua_pop(L, 1);
}

void vlua_push_class_index(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_CLASS_INDEX);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        lua_pushcfunction(L, class_index);
    }
}

// Keeps value (at vidx) under key (at kidx) in the cache `which` ("c" or "g") of the metatable
// at mtidx. The stack is left as it was.
static void cache_store(lua_State* L, const char* which, int mtidx, int kidx, int vidx)
{
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MEMBER_CACHE);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    int shared = top + 1;
    lua_pushstring(L, which);
    lua_rawget(L, shared);
    if (lua_istable(L, -1))
    {
        int all = top + 2;
        // Kept under what getmetatable gives the Lua-side __index: a protected metatable's
        // stand-in (the real one is not put where a script's debug functions could reach it).
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, mtidx);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushvalue(L, mtidx);
        }
        int key = top + 3;
        lua_pushvalue(L, key);
        lua_rawget(L, all);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, key);
            lua_pushvalue(L, -2);
            lua_rawset(L, all);
        }
        lua_pushvalue(L, kidx);
        lua_pushvalue(L, vidx);
        lua_rawset(L, -3);
        lua_pushliteral(L, "dirty");
        lua_pushboolean(L, 1);
        lua_rawset(L, shared);
    }
    lua_settop(L, top);
}

// Reads k along the chain whose first table is at stack slot x (x is the top). The walk
// replaces slot x in place, so each level costs one metatable fetch and one raw read. With
// mtidx not 0, what is found is kept in the member cache of the metatable at mtidx.
static int chain_read_kept(lua_State* L, int x, int kidx, int argidx, int mtidx)
{
    int steps = 0;
    for (;;)
    {
        lua_pushvalue(L, kidx);
        lua_rawget(L, x);
        if (lua_type(L, -1) != LUA_TNIL)
        {
            if (mtidx != 0)
                cache_store(L, "c", mtidx, kidx, lua_gettop(L));
            return 1;
        }
        lua_settop(L, x);
        if (accessor_hit(L, x, &vlua_key_get, kidx))
        {
            if (mtidx != 0)
                cache_store(L, "g", mtidx, kidx, lua_gettop(L));
            lua_pushvalue(L, argidx);
            vlua_call(L, 1, 1);
            return 1;
        }
        if (!lua_getmetatable(L, x))
            return 0;
        // As next_in_chain: the table past the bound is not read.
        if (++steps >= VLUA_INDEX_CHAIN_MAX)
            return chain_too_long(L);
        lua_replace(L, x);
    }
}

static int chain_read(lua_State* L, int x, int kidx, int argidx)
{
    return chain_read_kept(L, x, kidx, argidx, 0);
}

int class_index(lua_State* L)
{
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA)
    {
        lua_settop(L, 2);
        lua_getfenv(L, 1); // 3: the registry, or the peer table
        int hasPeer = !lua_rawequal(L, 3, LUA_REGISTRYINDEX) && lua_type(L, 3) == LUA_TTABLE;
        if (hasPeer && chain_read(L, 3, 2, 1))
            return 1;
        lua_settop(L, 2);
        if (lua_getmetatable(L, 1))
        {
            int kt = lua_type(L, 2);
            if (kt == LUA_TNUMBER || (kt == LUA_TSTRING && lua_isnumber(L, 2)))
            {
                lua_Number k = lua_tonumber(L, 2);
                int steps = 0;
                do
                {
                    lua_pushliteral(L, ".geti");
                    lua_rawget(L, -2);
                    if (lua_isfunction(L, -1))
                    {
                        lua_pushvalue(L, 1);
                        lua_pushnumber(L, k);
                        vlua_call(L, 2, 1);
                        return 1;
                    }
                    lua_pop(L, 1);
                } while (next_in_chain(L, &steps));
            }
            else if (!hasPeer && kt == LUA_TSTRING)
            {
                // 3 stays the object's metatable (the cache key); the walk runs in 4.
                lua_pushvalue(L, 3);
                if (chain_read_kept(L, 4, 2, 1, 3))
                    return 1;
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
            int steps = 0;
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
                    vlua_call(L, 1, 1);
                    return 1;
                }
            } while (next_in_chain(L, &steps));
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
        int steps = 0;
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
                vlua_call(L, 2, 0);
                return 0;
            }
        } while (next_in_chain(L, &steps));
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
                vlua_call(L, 3, 0);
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
            vlua_call(L, n - 1, 1);
            return 1;
        }
    }
    return luaL_error(L, "attempt to perform ctor operation failed");
}

int module_index(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE); // called by hand with anything else: an error, not a raw read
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
    vlua_call(L, 1, 1);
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
        vlua_call(L, 0, 1);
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
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    if (accessor_hit(L, 1, &vlua_key_get, 2))
    {
        vlua_call(L, 0, 1);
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
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 3);
    if (accessor_hit(L, 1, &vlua_key_set, 2))
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        vlua_call(L, 2, 0);
        return 0;
    }
    return raise_missing(L, 2);
}

int proxy_index(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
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
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 3);
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_rawget(L, 1); // 4: the object
    if (lua_getmetatable(L, 4))
        walk_write(L, 2, 4, 3);
    return 0;
}

// The Lua-side __index skips its cache for objects in the peer set.
static void mark_peer(lua_State* L, int has)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_PEERS);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, 1);
        if (has)
            lua_pushboolean(L, 1);
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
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
            mark_peer(L, 0);
        }
        return 0;
    }
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    if (t == LUA_TUSERDATA)
    {
        lua_pushvalue(L, 2);
        lua_setfenv(L, 1);
        mark_peer(L, 1);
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
        int steps = 0;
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
        } while (next_in_chain(L, &steps));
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
