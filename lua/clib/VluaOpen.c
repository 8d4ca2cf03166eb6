// Opening the library on the state, the registry slots and the protected-call helpers.
#include "lua/clib/VluaInternal.h"

#include <luajit-2.1/lualib.h>

char vlua_key_class;
char vlua_key_get;
char vlua_key_set;
char vlua_key_peer;

int vlua_flag_word = 1;

const char* vlua_prefix = NULL;
size_t vlua_prefix_len = 0;

static const luaL_Reg s_mathf_funcs[] = {
    {"NextPowerOfTwo", mathf_next_power_of_two},
    {"ClosestPowerOfTwo", mathf_closest_power_of_two},
    {"IsPowerOfTwo", mathf_is_power_of_two},
    {"GammaToLinearSpace", mathf_gamma_to_linear},
    {"LinearToGammaSpace", mathf_linear_to_gamma},
    {"Normalize", mathf_normalize},
    {NULL, NULL},
};

static const luaL_Reg s_vlua_funcs[] = {
    {"gettime", vlua_gettime},
    {"typename", vlua_typename},
    {"setpeer", vlua_setpeer},
    {"getpeer", vlua_getpeer},
    {"getfunction", vlua_getfunction},
    {"initset", vlua_initset},
    {"initget", vlua_initget},
    {"int64", vlua_int64_new},
    {"uint64", vlua_uint64_new},
    {"traceback", vlua_traceback},
    {NULL, NULL},
};

// ffi reaches raw memory and C functions (ffi.cast('int*', 0)[0] killed the client) and no script
// the game runs uses it: it is not open to scripts. require('ffi') raises, and the ways that
// opened it past require are closed: package.loadlib and the C searchers found luaopen_ffi in the
// runtime's own library once package.cpath named it (require('x-ffi') asks for that symbol).
static int refuse_ffi(lua_State* L)
{
    // require's mark of a load under way goes: the next require raises the same words.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
    }
    return luaL_error(L, "ffi is not open to scripts (it reaches raw memory and C functions)");
}

static int refuse_loadlib(lua_State* L)
{
    return luaL_error(L, "package.loadlib is not open to scripts (it loads native code)");
}

static int no_native_module(lua_State* L)
{
    lua_pushfstring(L, "\n\tno native module for scripts ('%s')", luaL_optstring(L, 1, "?"));
    return 1;
}

// LuaJIT loads bytecode unverified: a crafted chunk reads and writes raw memory as ffi does. A
// script's load, loadstring and loadfile take source text only (their mode argument is "t").
// Upvalue 1: the library's function; upvalue 2: the place of its mode argument.
static int text_only_load(lua_State* L)
{
    int mode = (int)lua_tointeger(L, lua_upvalueindex(2));
    if (lua_gettop(L) < mode)
        lua_settop(L, mode);
    lua_pushliteral(L, "t");
    lua_replace(L, mode);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

static int text_only_dofile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, NULL);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, "t") != 0)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// package.loaders' Lua searcher: the file package.path finds, loaded as source text.
static int text_only_lua_searcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, -3, "path");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1; // the places tried
    const char* path = lua_tostring(L, -2);
    if (luaL_loadfilex(L, path, "t") != 0)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, path, lua_tostring(L, -1));
    return 1;
}

static void load_text_only(lua_State* L)
{
    static const struct
    {
        const char* name;
        int mode;
    } loads[] = {{"load", 3}, {"loadstring", 3}, {"loadfile", 2}};
    for (size_t i = 0; i < sizeof loads / sizeof loads[0]; ++i)
    {
        lua_getglobal(L, loads[i].name);
        if (!lua_iscfunction(L, -1))
        {
            lua_pop(L, 1);
            continue;
        }
        lua_pushinteger(L, loads[i].mode);
        lua_pushcclosure(L, text_only_load, 2);
        lua_setglobal(L, loads[i].name);
    }
    lua_pushcfunction(L, text_only_dofile);
    lua_setglobal(L, "dofile");
    lua_getglobal(L, "package");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1))
        {
            lua_pushcfunction(L, text_only_lua_searcher);
            lua_rawseti(L, -2, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// The thread whose stack holds the opened ffi module, frameless: no debug function reads it.
static char s_ffi_holder;

static void close_native_code(lua_State* L)
{
    // LuaJIT's lexer opens ffi for the first 64-bit or imaginary literal it reads and files it in
    // the loaded modules, where require finds it: opened here, the lexer finds it open (and the
    // loaded modules' entry goes below). The module stays held: its functions are all that hold
    // its type state's tables, which LuaJIT's close still reads (collected, the close crashed).
    lua_pushlightuserdata(L, &s_ffi_holder);
    lua_State* holder = lua_newthread(L);
    lua_pushcfunction(L, luaopen_ffi);
    lua_call(L, 0, 1);
    lua_xmove(L, holder, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "preload");
    if (lua_istable(L, -1))
    {
        lua_pushcfunction(L, refuse_ffi);
        lua_setfield(L, -2, "ffi");
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, refuse_loadlib);
    lua_setfield(L, -2, "loadlib");
    // The searchers after the preload's and the Lua files': the C ones (cpath, all-in-one).
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1))
        for (int i = 3; i <= 4; ++i)
        {
            lua_rawgeti(L, -1, i);
            int present = lua_iscfunction(L, -1);
            lua_pop(L, 1);
            if (present)
            {
                lua_pushcfunction(L, no_native_module);
                lua_rawseti(L, -2, i);
            }
        }
    lua_pop(L, 2);
    load_text_only(L);
}

void vlua_open(lua_State* L)
{
    vlua_prefix = NULL;
    vlua_prefix_len = 0;

    luaL_openlibs(L);
    vlua_finalizers_open(L);
    close_native_code(L);
    int top = lua_gettop(L);

    // Every numbered slot is filled before the first luaL_ref, so references handed out
    // later can never land on (and be overwritten in) one of the library's slots.
    for (int i = 1; i <= VLUA_SLOT_LAST; ++i)
    {
        lua_pushinteger(L, i);
        lua_rawseti(L, LUA_REGISTRYINDEX, i);
    }
    lua_pushthread(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MAINTHREAD);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_GLOBALS);
    lua_getglobal(L, "require");
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REQUIRE);

    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushvalue(L, -1);
    lua_setglobal(L, "traceback");
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_DEBUG_TRACEBACK);
    lua_pop(L, 1);
    lua_pushcfunction(L, vlua_traceback);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);

    lua_getglobal(L, "package");
    lua_pushliteral(L, "preload");
    lua_rawget(L, -2);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_PRELOAD);
    lua_pushliteral(L, "loaded");
    lua_rawget(L, -2);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_LOADED);
    lua_pop(L, 1);

    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);

    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REFMAP);

    vlua_member_cache_open(L);

    vlua_int64_open(L);
    vlua_uint64_open(L);

    lua_newtable(L);
    lua_pushcfunction(L, proxy_index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, proxy_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_rawseti(L, LUA_REGISTRYINDEX, VLUA_SLOT_BASEPROXY_META);

    luaL_register(L, "Mathf", s_mathf_funcs);
    lua_pop(L, 1);
    luaL_register(L, "vlua", s_vlua_funcs);
    lua_pushliteral(L, "gettag");
    lua_pushlightuserdata(L, &vlua_key_get);
    lua_rawset(L, -3);
    lua_pushliteral(L, "settag");
    lua_pushlightuserdata(L, &vlua_key_set);
    lua_rawset(L, -3);
    // The handler of slot 28 and vlua.traceback are one function object.
    lua_pushliteral(L, "traceback");
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);
    lua_rawset(L, -3);
    lua_pushliteral(L, "version");
    lua_pushliteral(L, "1.0.7");
    lua_rawset(L, -3);

    vlua_protect_library_metatables(L);
    lua_settop(L, top);
}

void vlua_flags_change(int mask, int on)
{
    if (on)
        vlua_flag_word |= mask;
    else
        vlua_flag_word &= ~mask;
}

int vlua_flags(void)
{
    return vlua_flag_word;
}

lua_State* vlua_main_thread(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

void vlua_push_errorhandler(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);
}

int vlua_prepare_call(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);
    int handler = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return handler;
}

int vlua_require_protected(lua_State* L, const char* name)
{
    int n = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_REQUIRE);
    lua_pushstring(L, name);
    // The module's chunk is script code: the engine's require is a run as its other calls are.
    int status = vlua_pcall_bounded(L, 1, LUA_MULTRET, n + 1);
    lua_remove(L, n + 1);
    return status;
}
