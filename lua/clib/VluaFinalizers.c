// Script finalizers that cannot raise. LuaJIT propagates an error of a __gc metamethod out of
// the allocation whose collection step ran it; when that allocation is inside a compiled trace
// the unwinder meets the trace's frames and the process dies (SIGSEGV), where the same script
// with the trace interpreted gets a plain error. A finalizer runs at no place the script chose,
// so its error is reported there (through print, with its traceback) and goes no further. A
// script gives a userdata a Lua finalizer through newproxy(true)'s metatable only, as getmetatable
// or debug.getmetatable give it (its façade); debug.setmetatable on a userdata is refused, and
// ffi (ffi.gc, a metatype's __gc) is not open to scripts (VluaOpen.c). The collector only queues
// the finalizer (vlua_run_queued_finalizers runs it where hooks fire).
#include "lua/clib/VluaInternal.h"

#include <string.h>

// The objects that have a script finalizer, weak both ways: a proxy maps to true (a finalizable
// object noted with its guard maps to the guard). An object whose finalizer the close's pass ran (vlua_run_script_finalizers) maps to
// false: the collector's own call of it at lua_close does nothing then.
static char vlua_finalizable_key;

// Whether the value at idx is the string `name`.
static int is_key(lua_State* L, int idx, const char* name)
{
    return lua_type(L, idx) == LUA_TSTRING && strcmp(lua_tostring(L, idx), name) == 0;
}

static int push_finalizable(lua_State* L)
{
    lua_pushlightuserdata(L, &vlua_finalizable_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_istable(L, -1);
}

// obj (at objidx) noted with the value at validx (0: nil, -1: true).
static void note_finalizable(lua_State* L, int objidx, int validx)
{
    objidx = objidx < 0 ? lua_gettop(L) + objidx + 1 : objidx;
    if (push_finalizable(L))
    {
        lua_pushvalue(L, objidx);
        if (validx == 0)
            lua_pushnil(L);
        else if (validx == -1)
            lua_pushboolean(L, 1);
        else
            lua_pushvalue(L, validx);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// The report of a finalizer's error, made inside a protected call of its own: it allocates (the
// text, print's call), and an allocation that fails outside one ends the process through the
// panic handler. A report that cannot be made is dropped.
struct finalizer_report
{
    const char* message;
};

static int report_finalizer_error(lua_State* L)
{
    const struct finalizer_report* report = (const struct finalizer_report*)lua_touserdata(L, 1);
    lua_getglobal(L, "print");
    if (lua_isfunction(L, -1))
    {
        lua_pushfstring(L, "A finalizer (__gc) raised; the error goes no further: %s",
                        report->message != NULL ? report->message : "(no message)");
        // print may fail as well (its own sink gone at shutdown): nothing more to do then.
        vlua_pcall_bounded(L, 1, 0, 0);
    }
    return 0;
}

// The script's function at fnidx called with the n values from argidx on, its error reported
// (through print, with its traceback) and gone no further. `after` (when given) runs between the
// call and the report.
static void run_script_finalizer(lua_State* L, int fnidx, int argidx, int n, void (*after)(lua_State*, void*), void* ud)
{
    int top = lua_gettop(L);
    if (!lua_checkstack(L, n + 4))
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_TRACEBACK);
    lua_pushvalue(L, fnidx);
    for (int i = 0; i < n; ++i)
        lua_pushvalue(L, argidx + i);
    // A collection step the engine's own call made (outside any script) runs it: a run of its own.
    int failed = vlua_pcall_bounded(L, n, 0, top + 1);
    if (after != NULL)
        after(L, ud);
    if (failed != 0)
    {
        // The message stays on the stack (alive) through the report.
        struct finalizer_report report = {lua_tostring(L, -1)};
        lua_cpcall(L, report_finalizer_error, &report);
    }
    lua_settop(L, top);
}

// The finalizers the collector met, in the registry: a table of the objects and their script
// functions in turn (obj, fn, obj, fn...), which keeps them alive until they ran; an engine
// object's release the collector met while some waited comes after them (they may hold it). What
// lua_close meets after the close's pass is the pass's (marked, skipped by the guard).
static char vlua_finalize_queue_key;

// The queue pushed (created when missing).
static void push_queue(lua_State* L)
{
    lua_pushlightuserdata(L, &vlua_finalize_queue_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &vlua_finalize_queue_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The queue taken (pushed; the registry's next one starts empty), or nil when it is empty.
static void take_queue(lua_State* L)
{
    lua_pushlightuserdata(L, &vlua_finalize_queue_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1) || lua_objlen(L, -1) == 0)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, &vlua_finalize_queue_key);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The guarded finalizer, the collector's call: upvalue 1 is the script's function. Skipped for an
// object whose finalizer the close's pass already ran; otherwise the object is no longer noted
// and is queued with the function (its finalizer runs later, once, where hooks fire: LuaJIT
// switches them off around a __gc, and the interrupt could not stop a loop in it).
static int finalizer_guard(lua_State* L)
{
    int n = lua_gettop(L);
    if (n < 1)
        return 0;
    if (push_finalizable(L))
    {
        lua_pushvalue(L, 1);
        lua_rawget(L, -2);
        int ran = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (ran)
        {
            lua_settop(L, n);
            return 0;
        }
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, n);
    push_queue(L);
    if (lua_istable(L, -1))
    {
        int len = (int)lua_objlen(L, -1);
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, len + 1);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_rawseti(L, -2, len + 2);
    }
    lua_settop(L, n);
    return 0;
}

int vlua_release_after_queued_finalizers(lua_State* L, int idx, lua_CFunction release)
{
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    if (!lua_checkstack(L, 3))
        return 0;
    lua_pushlightuserdata(L, &vlua_finalize_queue_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int len = lua_istable(L, -1) ? (int)lua_objlen(L, -1) : 0;
    if (len > 0)
    {
        lua_pushvalue(L, idx);
        lua_rawseti(L, -2, len + 1);
        lua_pushcfunction(L, release);
        lua_rawseti(L, -2, len + 2);
    }
    lua_pop(L, 1);
    return len > 0;
}

// The queue's run, inside a protected call (lua_cpcall): what it allocates (the queue's
// entries' reads, a finalizer's report) cannot end the process if memory runs out.
static int run_queued_finalizers_protected(lua_State* L)
{
    int* ran = (int*)lua_touserdata(L, 1);
    if (!lua_checkstack(L, 8))
        return 0;
    int base = lua_gettop(L);
    for (int round = 0; round < VLUA_QUEUED_FINALIZER_ROUNDS; ++round)
    {
        take_queue(L);
        if (!lua_istable(L, -1))
            break;
        int queue = lua_gettop(L);
        int len = (int)lua_objlen(L, queue);
        for (int i = 1; i + 1 <= len; i += 2)
        {
            lua_rawgeti(L, queue, i);
            lua_rawgeti(L, queue, i + 1);
            int obj = lua_gettop(L) - 1;
            // Let go of here: a finalizer that raises leaves no hold on its object.
            lua_pushnil(L);
            lua_rawseti(L, queue, i);
            run_script_finalizer(L, obj + 1, obj, 1, NULL, NULL);
            ++*ran;
            lua_settop(L, queue);
        }
        lua_settop(L, base);
    }
    return 0;
}

int vlua_run_queued_finalizers(lua_State* L)
{
    // On the state's main thread only (a coroutine's may be dead or suspended), and only when the
    // state's own queue holds some: the look is the cost of every outermost return.
    if (!lua_checkstack(L, 2))
        return 0;
    int main = lua_pushthread(L);
    lua_pop(L, 1);
    if (!main)
        return 0;
    lua_pushlightuserdata(L, &vlua_finalize_queue_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int queued = lua_istable(L, -1) && lua_objlen(L, -1) > 0;
    lua_pop(L, 1);
    if (!queued)
        return 0;
    int top = lua_gettop(L);
    int was = vlua_finalizing(1);
    int ran = 0;
    // Failed (memory ran out between the finalizers): those taken and not run are let go.
    lua_cpcall(L, run_queued_finalizers_protected, &ran);
    vlua_finalizing(was);
    lua_settop(L, top);
    return ran;
}

// Replaces the function at idx (when it is one) with its guarded form.
static void guard_function_at(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TFUNCTION || lua_tocfunction(L, idx) == finalizer_guard)
        return;
    lua_pushvalue(L, idx);
    lua_pushcclosure(L, finalizer_guard, 1);
    lua_replace(L, idx);
}

// __newindex of a proxy's metatable: (mt, key, value), stored raw, __gc guarded.
static int proxy_meta_newindex(lua_State* L)
{
    lua_settop(L, 3);
    if (is_key(L, 2, "__gc"))
        guard_function_at(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// What getmetatable (and debug.getmetatable) gives for a proxy: a façade that stays empty, its
// reads and writes going to the real metatable, every __gc stored guarded. A __newindex on the
// real metatable alone sees only its first __gc: one stored again over it, or by rawset, went in
// raw, and raised from a compiled loop's allocation. The real metatable is found through the
// registry's map of façades, weak both ways (a proxy holds its metatable, which holds its façade):
// an upvalue of the façade's functions gave it to debug.getupvalue.
static char vlua_facades_key;

static int push_facade_real(lua_State* L, int facade)
{
    lua_pushlightuserdata(L, &vlua_facades_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
        return 0;
    lua_pushvalue(L, facade);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1))
        return 1;
    lua_pop(L, 1);
    return 0;
}

static int facade_index(lua_State* L)
{
    lua_settop(L, 2);
    if (!push_facade_real(L, 1))
        return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_tocfunction(L, -1) == finalizer_guard)
        lua_getupvalue(L, -1, 1);
    return 1;
}

// The names a library marks its classes with in their metatables (a field set to true, as the
// socket library's groups "tcp{any}" and the like): the library takes any userdata whose metatable
// has the field for its own (a proxy's zero bytes, a file, an engine object, an int64 read as a
// socket). Scripts never write them into a metatable.
static char vlua_library_tags_key;

static int refuse_library_tag(lua_State* L, int kidx)
{
    if (lua_type(L, kidx) != LUA_TSTRING)
        return 0;
    lua_pushlightuserdata(L, &vlua_library_tags_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int tag = 0;
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, kidx);
        lua_rawget(L, -2);
        tag = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (tag)
        return luaL_error(L, "the field %s marks a library's class: a script's metatable does not take it", lua_tostring(L, kidx));
    return 0;
}

static int facade_newindex(lua_State* L)
{
    lua_settop(L, 3);
    refuse_library_tag(L, 2);
    // Its own removal would give the real metatable to getmetatable, a __gc stored raw there.
    if (is_key(L, 2, "__metatable"))
        return luaL_error(L, "a proxy's metatable keeps its __metatable");
    if (!push_facade_real(L, 1))
        return 0;
    if (is_key(L, 2, "__gc"))
        guard_function_at(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 4);
    return 0;
}

// A new empty table pushed whose reads and writes go to `index` and `newindex`, its own
// metatable hidden.
static void push_facade_table(lua_State* L, lua_CFunction index, lua_CFunction newindex)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, newindex);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

// The façade on top noted as the real metatable at mt's.
static void note_facade(lua_State* L, int mt)
{
    lua_pushlightuserdata(L, &vlua_facades_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, -2);
        lua_pushvalue(L, mt);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// The façade of the real metatable on top, set as its __metatable.
static void set_facade(lua_State* L)
{
    int mt = lua_gettop(L);
    lua_pushliteral(L, "__metatable");
    push_facade_table(L, facade_index, facade_newindex);
    note_facade(L, mt);
    lua_rawset(L, mt);
}

// The façade of the value at idx's metatable pushed, when it has one of those (1), or nothing.
static int push_facade_of(lua_State* L, int idx)
{
    if (!lua_getmetatable(L, idx))
        return 0;
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1) && push_facade_real(L, lua_gettop(L)))
    {
        lua_pop(L, 1);
        return 1;
    }
    lua_pop(L, 1);
    return 0;
}

// The library functions the guards stand for, in the registry (keyed by these): as an upvalue of
// the guard, debug.getupvalue gave the unguarded function to the script.
static char vlua_original_getmetatable_key;
static char vlua_original_setmetatable_key;
static char vlua_original_getfenv_key;
static char vlua_original_newproxy_key;

static void push_original(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

static int engine_facade_index(lua_State* L);
static int registry_facade_index(lua_State* L);

// Whether the value at idx is one of the stand-ins shown to scripts (a proxy's façade, an engine
// metatable's, the registry's): their own metatable holds their rules, which a script that took it
// or replaced it changed for every script (a __gc read through them, their reads made its own).
static int is_facade(lua_State* L, int idx)
{
    if (!lua_istable(L, idx) || !lua_getmetatable(L, idx))
        return 0;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    lua_CFunction index = lua_tocfunction(L, -1);
    lua_pop(L, 2);
    return index != NULL && (index == facade_index || index == engine_facade_index || index == registry_facade_index);
}

// The library function a guard stands for, called with the nargs arguments on top (below them):
// its error about an argument names the guard's name and the script's line, as the library's own
// did (raised from the function called from the guard's C frame, it said "to '?'", no line).
void vlua_call_as_guard(lua_State* L, int nargs, int nresults)
{
    if (lua_pcall(L, nargs, nresults, 0) == 0)
        return;
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : NULL;
    lua_Debug ar;
    if (message != NULL && strncmp(message, "bad argument #", 14) == 0 && strstr(message, " to '?'") != NULL &&
        lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) && ar.name != NULL)
    {
        luaL_where(L, 1);
        lua_pushfstring(L, " to '%s'", ar.name);
        luaL_gsub(L, message, " to '?'", lua_tostring(L, -1));
        lua_remove(L, -2);
        lua_concat(L, 2);
    }
    lua_error(L);
}

// debug.getmetatable gives what getmetatable gives for a proxy (its façade: the real metatable
// took a __gc raw), for the engine's and the libraries' metatables (their stand-ins) and for the
// stand-ins themselves (false, or a base class's stand-in).
static int guarded_debug_getmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    if (push_facade_of(L, 1))
        return 1;
    if (is_facade(L, 1))
    {
        lua_getmetatable(L, 1);
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, -2);
        return 1;
    }
    push_original(L, &vlua_original_getmetatable_key);
    lua_pushvalue(L, 1);
    vlua_call_as_guard(L, 1, 1);
    return 1;
}

// debug.setmetatable on a userdata (or a cdata) is refused: the script's table would be the real
// metatable, its __gc set raw at any time after, past the guard and the end's bound. So is it on
// a value whose metatable is the engine's (a class table): that one is the engine's to set.
static int guarded_debug_setmetatable(lua_State* L)
{
    int type = lua_type(L, 1);
    if (type == LUA_TUSERDATA || type > LUA_TTHREAD)
        return luaL_error(L, "debug.setmetatable on a %s is refused: its metatable could carry a finalizer (__gc) "
                             "past the guard; newproxy(true) makes a userdata with a metatable",
                          type == LUA_TUSERDATA ? "userdata" : "cdata");
    // Every light userdata shares the one metatable, which a C library reads as a full
    // userdata's (the socket library's class tags: the pointer taken for its socket's struct).
    if (type == LUA_TLIGHTUSERDATA)
        return luaL_error(L, "debug.setmetatable on a light userdata is refused: a library would take it for "
                             "one of its own objects by its metatable");
    if (push_facade_of(L, 1) || is_facade(L, 1))
        return luaL_error(L, "debug.setmetatable is refused: the value's metatable is the engine's");
    int n = lua_gettop(L);
    push_original(L, &vlua_original_setmetatable_key);
    lua_insert(L, 1);
    vlua_call_as_guard(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// newproxy(true): the new metatable watches for __gc, behind its façade; the metatable of the
// metatables is in the registry (as an upvalue, a script took its __newindex away).
static char vlua_proxy_meta_key;

static int guarded_newproxy(lua_State* L)
{
    int fresh = lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1);
    int n = lua_gettop(L);
    push_original(L, &vlua_original_newproxy_key);
    lua_insert(L, 1);
    vlua_call_as_guard(L, n, 1);
    if (lua_getmetatable(L, -1))
    {
        if (fresh)
        {
            push_original(L, &vlua_proxy_meta_key);
            lua_setmetatable(L, -2);
            set_facade(L);
        }
        lua_pop(L, 1);
        // A proxy with a metatable (its own or one it shares) may have a finalizer.
        note_finalizable(L, -1, -1);
    }
    return 1;
}

// ---- The engine's and the libraries' metatables ----
// A class's metatable (an engine object's, a boxed enum's), the int64 ones and those the
// libraries keep in the registry by name (files, patterns, IOStrings) carry the engine's own
// collector: a script that replaced their __gc had an unbounded finalizer of its own, and the
// engine's release of the object was lost. Their __metatable is a stand-in, which getmetatable
// gives (one per metatable: identities hold) and debug.getmetatable too: it reads the real
// metatable's fields (a class system extends engine classes through them) and writes them, but
// never the collector nor the stand-in itself. The bridge's C side reads the real metatable.
static char vlua_original_getregistry_key;
static char vlua_registry_facade_key;

// What a script is shown of the value at idx: a protected metatable's stand-in, or the value.
static void push_shown(lua_State* L, int idx)
{
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    if (lua_istable(L, idx))
    {
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, idx);
        int facade = lua_gettop(L);
        if (lua_istable(L, facade) && push_facade_real(L, facade))
        {
            int same = lua_rawequal(L, -1, idx);
            lua_pop(L, 1);
            if (same)
                return;
        }
        lua_pop(L, 1);
    }
    lua_pushvalue(L, idx);
}

static int engine_facade_index(lua_State* L)
{
    lua_settop(L, 2);
    if (is_key(L, 2, "__gc") || !push_facade_real(L, 1))
        return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    push_shown(L, -1);
    return 1;
}

static int engine_facade_newindex(lua_State* L)
{
    lua_settop(L, 3);
    if (is_key(L, 2, "__gc"))
        return luaL_error(L, "the collector (__gc) of the engine's metatables is not open to scripts");
    if (is_key(L, 2, "__metatable"))
        return luaL_error(L, "the engine's metatables keep their __metatable");
    // Read by the collector as __gc is: a class metatable made weak lost its members, and every
    // object its methods, at the next collection.
    if (is_key(L, 2, "__mode"))
        return luaL_error(L, "the engine's metatables keep their __mode");
    refuse_library_tag(L, 2);
    if (!push_facade_real(L, 1))
        return 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 4);
    return 0;
}

void vlua_protect_metatable(lua_State* L, int idx)
{
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    if (!lua_istable(L, idx))
        return;
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, idx);
    int present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present)
        return;
    lua_pushliteral(L, "__metatable");
    push_facade_table(L, engine_facade_index, engine_facade_newindex);
    // What getmetatable gives of the stand-in: the real one's metatable shown (a base class's
    // stand-in), as it gave of the real one.
    if (lua_getmetatable(L, idx))
    {
        lua_getmetatable(L, -2);
        lua_pushliteral(L, "__metatable");
        push_shown(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }
    note_facade(L, idx);
    lua_rawset(L, idx);
}

// The fields set to true in the table at idx (a library's metatable just made) added to the set
// at tags.
static void collect_library_tags(lua_State* L, int idx, int tags)
{
    lua_pushnil(L);
    while (lua_next(L, idx) != 0)
    {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isboolean(L, -1) && lua_toboolean(L, -1))
        {
            lua_pushvalue(L, -2);
            lua_pushboolean(L, 1);
            lua_rawset(L, tags);
        }
        lua_pop(L, 1);
    }
}

// The tags at `fresh` taken out of every metatable a script could have written (those behind a
// façade or a stand-in) but the libraries' own at `own`: one written before its library opened.
static void clear_library_tags(lua_State* L, int fresh, int own)
{
    lua_pushlightuserdata(L, &vlua_facades_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int facades = lua_gettop(L);
    if (lua_istable(L, facades))
    {
        lua_pushnil(L);
        while (lua_next(L, facades) != 0)
        {
            lua_pushvalue(L, -1);
            lua_rawget(L, own);
            int mine = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!mine && lua_istable(L, -1))
            {
                int real = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, fresh) != 0)
                {
                    lua_pop(L, 1);
                    lua_pushvalue(L, -1);
                    lua_pushnil(L);
                    lua_rawset(L, real);
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, facades - 1);
}

void vlua_protect_library_metatables(lua_State* L)
{
    int top = lua_gettop(L);
    lua_newtable(L);
    int fresh = top + 1;
    lua_newtable(L);
    int own = top + 2;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0)
    {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
        {
            // A metatable: one that has a collector, or the field a method table is found by
            // (a __gc added to one was a finalizer of every value that has it).
            lua_pushliteral(L, "__gc");
            lua_rawget(L, -2);
            lua_pushliteral(L, "__index");
            lua_rawget(L, -3);
            int meta = !lua_isnil(L, -1) || !lua_isnil(L, -2);
            lua_pop(L, 2);
            lua_pushliteral(L, "__metatable");
            lua_rawget(L, -2);
            int shielded = !lua_isnil(L, -1);
            lua_pop(L, 1);
            // Only the metatable's own fields change, not the registry's: the walk goes on.
            if (meta && !shielded)
            {
                // Made by the library just now: its tags are its own.
                collect_library_tags(L, lua_gettop(L), fresh);
                lua_pushvalue(L, -1);
                lua_pushboolean(L, 1);
                lua_rawset(L, own);
            }
            if (meta)
                vlua_protect_metatable(L, -1);
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    if (lua_next(L, fresh) != 0)
    {
        lua_pop(L, 2);
        lua_pushlightuserdata(L, &vlua_library_tags_key);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, &vlua_library_tags_key);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        int tags = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, fresh) != 0)
        {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, tags);
        }
        clear_library_tags(L, fresh, own);
    }
    lua_settop(L, top);
}

// The registry as debug.getregistry gives it: what scripts stored there (in a table of their own,
// never the registry itself: a name a library takes later, squatted, was that library's
// metatable), then its named entries (the loaded modules, the libraries' metatables as their
// stand-ins); the numbered and private ones hold the engine's slots and real metatables.
static char vlua_registry_scripts_key;

static void push_registry_scripts(lua_State* L)
{
    lua_pushlightuserdata(L, &vlua_registry_scripts_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &vlua_registry_scripts_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

static int registry_facade_index(lua_State* L)
{
    lua_settop(L, 2);
    push_registry_scripts(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, 3);
    if (!lua_isnil(L, -1) || lua_type(L, 2) != LUA_TSTRING)
        return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, LUA_REGISTRYINDEX);
    push_shown(L, -1);
    return 1;
}

static int registry_facade_newindex(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_isnil(L, 2))
        return luaL_error(L, "table index is nil");
    push_registry_scripts(L);
    lua_insert(L, 2);
    lua_rawset(L, 2);
    return 0;
}

static void push_registry_facade(lua_State* L)
{
    lua_pushlightuserdata(L, &vlua_registry_facade_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    push_facade_table(L, registry_facade_index, registry_facade_newindex);
    lua_pushlightuserdata(L, &vlua_registry_facade_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

static int guarded_debug_getregistry(lua_State* L)
{
    push_registry_facade(L);
    return 1;
}

// debug.getfenv of an engine object (whose environment is the registry) gives the registry's
// stand-in.
static int guarded_debug_getfenv(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    push_original(L, &vlua_original_getfenv_key);
    lua_pushvalue(L, 1);
    vlua_call_as_guard(L, 1, 1);
    if (lua_rawequal(L, -1, LUA_REGISTRYINDEX))
    {
        lua_pop(L, 1);
        push_registry_facade(L);
    }
    return 1;
}

// ---- The inside of C functions ----
// A C function's stack slots and a C closure's upvalues are the engine's: the class __index holds
// the real metatable there while a script's error handler runs, a guarded member keeps its
// unguarded function and error flag as upvalues (called bare, its error was written past the
// closure). debug.getlocal and debug.setlocal see no slot of a C function's frame, and
// debug.getupvalue and debug.setupvalue no upvalue of a C function.
static char vlua_original_getlocal_key;
static char vlua_original_setlocal_key;
static char vlua_original_getupvalue_key;
static char vlua_original_setupvalue_key;

static int is_temporary(const char* name)
{
    return name != NULL && strncmp(name, "(*temporary)", 12) == 0;
}

// debug.getlocal([thread,] level, n) and debug.setlocal: nothing of a C frame, nor a Lua frame's
// temporaries (slots past its locals, where a C function called from it left what it held, or a
// value since collected); a Lua frame's locals as the library gives them (the level counted from
// the script's call, as the library's own counts).
// The library's own argument checks are made here, in its order, before its function is called:
// raised from that function, called from this C one, they named no function ("to '?'").
static int guarded_local(lua_State* L, void* key, int getting)
{
    int arg = lua_type(L, 1) == LUA_TTHREAD ? 1 : 0;
    lua_State* L1 = arg ? lua_tothread(L, 1) : L;
    if (getting)
        luaL_checkint(L, arg + 2);
    if (!(getting && lua_isfunction(L, arg + 1)))
    {
        lua_Debug ar;
        int level = luaL_checkint(L, arg + 1);
        if (!lua_getstack(L1, level, &ar))
            return luaL_argerror(L, arg + 1, "level out of range");
        if (!getting)
            luaL_checkany(L, arg + 3);
        luaL_checkint(L, arg + 2);
        if (lua_getinfo(L1, "S", &ar))
        {
            const char* name = NULL;
            if (!getting && strcmp(ar.what, "C") != 0 && (name = lua_getlocal(L1, &ar, luaL_checkint(L, arg + 2))) != NULL)
                lua_pop(L1, 1);
            if (strcmp(ar.what, "C") == 0 || is_temporary(name))
            {
                if (getting)
                    return 0;
                return luaL_error(L, "debug.setlocal is refused: the slot is not a local of a Lua function");
            }
        }
        if (L1 == L)
        {
            // The library's function runs one level further down than this one.
            lua_pushinteger(L, level + 1);
            lua_replace(L, arg + 1);
        }
    }
    int n = lua_gettop(L);
    push_original(L, key);
    lua_insert(L, 1);
    vlua_call_as_guard(L, n, LUA_MULTRET);
    if (getting && is_temporary(lua_tostring(L, 1)))
        return 0;
    return lua_gettop(L);
}

static int guarded_debug_getlocal(lua_State* L)
{
    return guarded_local(L, &vlua_original_getlocal_key, 1);
}

static int guarded_debug_setlocal(lua_State* L)
{
    return guarded_local(L, &vlua_original_setlocal_key, 0);
}

static int guarded_upvalue(lua_State* L, void* key, int getting)
{
    // The library's checks, in its order (see guarded_local).
    if (!getting)
        luaL_checkany(L, 3);
    luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1))
    {
        if (getting)
            return 0;
        return luaL_error(L, "debug.setupvalue is refused: the function is a C function");
    }
    int n = lua_gettop(L);
    push_original(L, key);
    lua_insert(L, 1);
    vlua_call_as_guard(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

static int guarded_debug_getupvalue(lua_State* L)
{
    return guarded_upvalue(L, &vlua_original_getupvalue_key, 1);
}

static int guarded_debug_setupvalue(lua_State* L)
{
    return guarded_upvalue(L, &vlua_original_setupvalue_key, 0);
}

// The table on top's C function `name` replaced by `guard`, the function kept in the registry
// under `key`.
static void replace_with_guard(lua_State* L, const char* name, lua_CFunction guard, void* key)
{
    lua_getfield(L, -1, name);
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != guard)
    {
        lua_pushlightuserdata(L, key);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushcfunction(L, guard);
        lua_setfield(L, -2, name);
    }
    else
    {
        lua_pop(L, 1);
    }
}

// registry[key] = a new table weak both ways.
static void set_weak_registry_table(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void vlua_finalizers_open(lua_State* L)
{
    set_weak_registry_table(L, &vlua_finalizable_key);
    lua_pushlightuserdata(L, &vlua_proxy_meta_key);
    lua_newtable(L);
    lua_pushcfunction(L, proxy_meta_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    replace_with_guard(L, "newproxy", guarded_newproxy, &vlua_original_newproxy_key);
    lua_pop(L, 1);
    set_weak_registry_table(L, &vlua_facades_key);
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
    {
        replace_with_guard(L, "getmetatable", guarded_debug_getmetatable, &vlua_original_getmetatable_key);
        replace_with_guard(L, "setmetatable", guarded_debug_setmetatable, &vlua_original_setmetatable_key);
        replace_with_guard(L, "getfenv", guarded_debug_getfenv, &vlua_original_getfenv_key);
        replace_with_guard(L, "getregistry", guarded_debug_getregistry, &vlua_original_getregistry_key);
        replace_with_guard(L, "getlocal", guarded_debug_getlocal, &vlua_original_getlocal_key);
        replace_with_guard(L, "setlocal", guarded_debug_setlocal, &vlua_original_setlocal_key);
        replace_with_guard(L, "getupvalue", guarded_debug_getupvalue, &vlua_original_getupvalue_key);
        replace_with_guard(L, "setupvalue", guarded_debug_setupvalue, &vlua_original_setupvalue_key);
    }
    lua_pop(L, 1);
}

// The script function of the noted object at objidx (its value at validx) pushed, or nothing
// (0 returned). A proxy's metatable whose __gc was stored raw, unguarded, gets it guarded: the
// collector's call at lua_close then sees the pass's mark.
static int push_script_finalizer(lua_State* L, int objidx, int validx)
{
    if (lua_isfunction(L, validx))
    {
        lua_getupvalue(L, validx, 1);
        if (lua_isfunction(L, -1))
            return 1;
        lua_pop(L, 1);
        return 0;
    }
    if (!lua_getmetatable(L, objidx))
        return 0;
    int mt = lua_gettop(L);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, mt);
    if (lua_tocfunction(L, -1) == finalizer_guard)
    {
        lua_getupvalue(L, -1, 1);
        lua_replace(L, mt);
        lua_settop(L, mt);
        return lua_isfunction(L, -1) ? 1 : (lua_pop(L, 1), 0);
    }
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, mt - 1);
        return 0;
    }
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, finalizer_guard, 1);
    lua_rawset(L, mt);
    lua_replace(L, mt);
    return 1;
}

// The pass's arguments and counts, for its run inside a protected call.
struct finalizer_pass_run
{
    int rounds;
    const vlua_finalizer_pass* pass;
    int ran, skipped, unrun;
};

// The pass, inside a protected call (lua_cpcall): the lists it makes and the finalizers' reports
// allocate, and an allocation that fails outside one ends the process through the panic handler.
// Failed, the rest are not run (the collector at lua_close only queues them).
static int run_script_finalizers_protected(lua_State* L)
{
    struct finalizer_pass_run* run = (struct finalizer_pass_run*)lua_touserdata(L, 1);
    const int rounds = run->rounds;
    const vlua_finalizer_pass* pass = run->pass;
    int stop = 0;
    if (!lua_checkstack(L, 16))
        return 0;
    int base = lua_gettop(L);
    if (!push_finalizable(L))
    {
        lua_settop(L, base);
        return 0;
    }
    int noted = lua_gettop(L);
    for (int round = 0;; ++round)
    {
        // The list: obj, its function (false: to be found from its note) in turn; the queue's
        // first (the collector met them earlier).
        lua_newtable(L);
        int list = lua_gettop(L);
        int count = 0;
        take_queue(L);
        if (lua_istable(L, -1))
        {
            int len = (int)lua_objlen(L, -1);
            for (int i = 1; i + 1 <= len; i += 2)
            {
                lua_rawgeti(L, -1, i);
                lua_rawseti(L, list, ++count);
                lua_rawgeti(L, -1, i + 1);
                lua_rawseti(L, list, ++count);
            }
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        while (lua_next(L, noted) != 0)
        {
            if (!(lua_isboolean(L, -1) && !lua_toboolean(L, -1)))
            {
                lua_pushvalue(L, -2);
                lua_rawseti(L, list, ++count);
                lua_pushboolean(L, 0);
                lua_rawseti(L, list, ++count);
            }
            lua_pop(L, 1);
        }
        if (count == 0)
            break;
        for (int i = 1; i + 1 <= count; i += 2)
        {
            lua_rawgeti(L, list, i);
            int obj = lua_gettop(L);
            int have;
            lua_rawgeti(L, list, i + 1);
            if (lua_isfunction(L, -1))
            {
                // A queued one: no longer noted; obj + 1 is a placeholder, obj + 2 its function.
                lua_pushvalue(L, -1);
                have = 1;
            }
            else
            {
                lua_pop(L, 1);
                lua_pushvalue(L, obj);
                lua_rawget(L, noted);
                have = push_script_finalizer(L, obj, obj + 1);
                // Marked first: the collector's later call of it does nothing.
                lua_pushvalue(L, obj);
                lua_pushboolean(L, 0);
                lua_rawset(L, noted);
            }
            if (have)
            {
                if (round >= rounds)
                    ++run->unrun;
                else if (stop || (pass != NULL && pass->before != NULL && pass->before(L, pass->ud) != 0))
                {
                    stop = 1;
                    ++run->skipped;
                }
                else
                {
                    run_script_finalizer(L, obj + 2, obj, 1, pass != NULL ? pass->after : NULL,
                                         pass != NULL ? pass->ud : NULL);
                    ++run->ran;
                }
            }
            lua_settop(L, list);
        }
        lua_settop(L, noted);
    }
    lua_settop(L, base);
    return 0;
}

int vlua_run_script_finalizers(lua_State* L, int rounds, const vlua_finalizer_pass* pass, int* skipped, int* unrun)
{
    *skipped = 0;
    *unrun = 0;
    // A stack popped below its base (a caller's unbalanced pop) is put back to its base first.
    if (lua_gettop(L) < 0)
        lua_settop(L, 0);
    int top = lua_gettop(L);
    struct finalizer_pass_run run = {rounds, pass, 0, 0, 0};
    // Its finalizers' own returns run none of the queue: the pass runs it, bounded as the others.
    int was = vlua_finalizing(1);
    // No collection between the list and the calls: the objects stay as they were noted.
    lua_gc(L, LUA_GCSTOP, 0);
    lua_cpcall(L, run_script_finalizers_protected, &run);
    lua_gc(L, LUA_GCRESTART, 0);
    vlua_finalizing(was);
    lua_settop(L, top);
    *skipped = run.skipped;
    *unrun = run.unrun;
    return run.ran;
}
