#pragma once
// The bridge's C library: C functions in the style of the Lua C API that the managed
// runtime calls directly, plus the Lua-visible tables vlua, Mathf, int64 and uint64.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <luajit-2.1/lua.h>
#include <luajit-2.1/lauxlib.h>

// Registry slots owned by the library (integer keys of the registry).
enum
{
    VLUA_SLOT_MAINTHREAD = 1,
    VLUA_SLOT_GLOBALS = 2,
    VLUA_SLOT_DEBUG_TRACEBACK = 3,
    VLUA_SLOT_UDATA_CACHE = 4,
    VLUA_SLOT_REFMAP = 5,
    VLUA_SLOT_GETLUAVALUETYPE = 6,
    VLUA_SLOT_VECTOR3_NEW = 7,
    VLUA_SLOT_VECTOR3_GET = 8,
    VLUA_SLOT_VECTOR2_NEW = 9,
    VLUA_SLOT_VECTOR2_GET = 10,
    VLUA_SLOT_VECTOR4_NEW = 11,
    VLUA_SLOT_VECTOR4_GET = 12,
    VLUA_SLOT_QUATERNION_NEW = 13,
    VLUA_SLOT_QUATERNION_GET = 14,
    VLUA_SLOT_COLOR_NEW = 15,
    VLUA_SLOT_COLOR_GET = 16,
    VLUA_SLOT_LAYERMASK_NEW = 17,
    VLUA_SLOT_LAYERMASK_GET = 18,
    VLUA_SLOT_REQUIRE = 19,
    VLUA_SLOT_INT64_META = 20,
    VLUA_SLOT_BASEPROXY_META = 21,
    VLUA_SLOT_UPDATE = 22,
    VLUA_SLOT_LATEUPDATE = 23,
    VLUA_SLOT_FIXEDUPDATE = 24,
    VLUA_SLOT_PRELOAD = 25,
    VLUA_SLOT_LOADED = 26,
    VLUA_SLOT_UINT64_META = 27,
    VLUA_SLOT_TRACEBACK = 28,
    // The class member cache: {c = {[metatable] = {name = value}}, g = {[metatable] =
    // {name = getter}}, dirty = boolean}, the set of userdata with a peer, and the Lua-side
    // class __index built over them.
    VLUA_SLOT_MEMBER_CACHE = 29,
    VLUA_SLOT_PEERS = 30,
    VLUA_SLOT_CLASS_INDEX = 31,
    VLUA_SLOT_LAST = 64
};

// ---- The bound on calls into Lua nested through C (VluaCStack.c) ----
// Bytes of a thread's C stack kept below the last call into Lua (a quarter of a smaller stack).
#define VLUA_CSTACK_KEPT (512 * 1024)
// 1 while the calling thread's C stack has more than the kept bytes left.
int vlua_cstack_allowed(void);
// Raises "stack overflow (C calls nested too deep)" when the stack is too far gone; else 0.
// Called by a C function before it calls into Lua.
int vlua_cstack_check(lua_State* L);
// 1 when the value at idx is an error of that refusal (raised there or in a call it ran through):
// the stack is spent, which a caller that takes other failures for "absent" must not hide.
int vlua_cstack_refused(lua_State* L, int idx);

// A call from one of the library's C functions into Lua (a getter, a setter, a value type's
// script function, a writer): under the bound on calls nested through C, which raises
// "stack overflow" before the thread's C stack runs out.
// lua_pcall and lua_resume for the bridge's calls from C++ into Lua (delegates, events, the
// state's calls, coroutines): under the bound, a refused call pops the function and its
// arguments and fails as a call that raised "stack overflow (C calls nested too deep)" does.
int vlua_pcall_bounded(lua_State* L, int nargs, int nresults, int errfunc);
int vlua_resume_bounded(lua_State* L, int nargs);
// A run: what one of those calls made with none of them under way on the thread (the engine's
// call into a script) runs until it returns. The depth of those calls under way on the calling
// thread, and the run's number (a new one at each outermost call): an interrupt that stopped a
// run keeps stopping that run alone (ScriptInterrupt).
int vlua_run_depth(void);
unsigned vlua_run_serial(void);
// The state whose run an interrupt asks about (NULL: none), and the run under way on it now,
// from any thread (the serial of the outermost run of the thread running it; 0: none): recorded
// per run by whichever thread runs the state.
void vlua_watch_state(lua_State* L);
unsigned vlua_watched_run(void);
// For a function standing in for a library's (a guard): the library's function (below its nargs
// arguments) called, its argument errors named as the guard was called.
void vlua_call_as_guard(lua_State* L, int nargs, int nresults);
static inline void vlua_call(lua_State* L, int nargs, int nresults)
{
    vlua_cstack_check(L);
    lua_call(L, nargs, nresults);
}

// ---- Library set-up and registry slots ----
void vlua_open(lua_State* L);
void vlua_flags_change(int mask, int on);
int vlua_flags(void);
lua_State* vlua_main_thread(lua_State* L);
void vlua_push_errorhandler(lua_State* L);
int vlua_prepare_call(lua_State* L, int ref);
int vlua_require_protected(lua_State* L, const char* name);

// ---- Class, namespace and enum registration ----
int vlua_module_begin(lua_State* L, const char* name);
void vlua_module_end(lua_State* L);
int vlua_class_begin(lua_State* L, const char* name, int baseref, int ref);
void vlua_class_end(lua_State* L);
int vlua_enum_begin(lua_State* L, const char* name);
void vlua_enum_end(lua_State* L);
void vlua_static_begin(lua_State* L, const char* name);
void vlua_static_end(lua_State* L);
void vlua_reg_function(lua_State* L, const char* name, lua_CFunction fn);
void vlua_reg_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set);
void vlua_reg_constant(lua_State* L, const char* name, double value);
void* vlua_class_marker(void);
void vlua_set_index_handler(lua_State* L);
void vlua_set_newindex_handler(lua_State* L);
int vlua_class_ref(lua_State* L, int idx);
int vlua_meta_ref(lua_State* L, int idx);
int vlua_path_table(lua_State* L, const char* path, int szhint);
int vlua_path_get(lua_State* L, const char* path);
int vlua_premodule_begin(lua_State* L, const char* path, int szhint);
int vlua_premodule_ensure(lua_State* L, const char* path);
int vlua_class_table(lua_State* L, int ref);
// The current module prefix (for the managed side's diagnostics and tests).
const char* vlua_module_prefix(size_t* len);

// ---- Object userdata and C services ----
void vlua_udata_make(lua_State* L, int id);
int vlua_udata_cached(lua_State* L, int id);
void vlua_udata_push_new(lua_State* L, int metaref, int id);
int vlua_object_id(lua_State* L, int idx);
int vlua_is_base_proxy(lua_State* L, int idx);
void vlua_push_guarded(lua_State* L, lua_CFunction fn);
// The guarded closure of a class member, replacing the member's full name on top of the stack;
// an accessor's errors name the member alone, a method's also the argument.
void vlua_push_guarded_member(lua_State* L, lua_CFunction fn, int accessor);
// The full name of the member whose closure is running (NULL for any other function);
// *accessor (when given) tells a property or field accessor from a method.
const char* vlua_called_member(lua_State* L, int* accessor);
int vlua_raise_deferred(lua_State* L, const char* msg);
int vlua_bad_argument(lua_State* L, int narg, const char* extramsg);
int vlua_format_message(lua_State* L, const char* fmt, ...);
int vlua_pgetfield(lua_State* L, int idx, const char* key);
int vlua_psetfield(lua_State* L, int idx, const char* key);
int vlua_pgettable(lua_State* L, int idx);
int vlua_psettable(lua_State* L, int idx);
int vlua_value_ref(lua_State* L);
void vlua_value_unref(lua_State* L, int ref);
luaL_Buffer* vlua_buffer_begin(lua_State* L);
void vlua_buffer_addbytes(luaL_Buffer* B, const char* s, int len);
void vlua_buffer_addstring(luaL_Buffer* B, const char* s);
void vlua_buffer_addchar(luaL_Buffer* B, int c);
void vlua_buffer_finish(luaL_Buffer* B);
void vlua_push_indexer_proxy(lua_State* L, lua_CFunction get, lua_CFunction set);
int vlua_source_line(lua_State* L, int level);
const char* vlua_tostring_n(lua_State* L, int idx, int* len);
void vlua_pushbytes(lua_State* L, const char* s, int len);
void* vlua_udata_alloc(lua_State* L, int size);
int vlua_length(lua_State* L, int idx);
int vlua_length_b(lua_State* L, int idx);
int vlua_tobool(lua_State* L, int idx);
lua_Integer vlua_toint(lua_State* L, int idx);
int vlua_load_chunk(lua_State* L, const char* buf, int len, const char* name);
char* vlua_strdup_n(const char* src, int len);
void vlua_free(void* p);
size_t vlua_cstrlen(const char* s);

// ---- Value-type bridges and beat calls ----
int vlua_value_types_open(lua_State* L);
void vlua_read_vector2(lua_State* L, int idx, float* x, float* y);
void vlua_read_vector3(lua_State* L, int idx, float* x, float* y, float* z);
void vlua_read_vector4(lua_State* L, int idx, float* x, float* y, float* z, float* w);
void vlua_read_quaternion(lua_State* L, int idx, float* x, float* y, float* z, float* w);
void vlua_read_color(lua_State* L, int idx, float* r, float* g, float* b, float* a);
int vlua_read_layermask(lua_State* L, int idx);
void vlua_push_vector2(lua_State* L, float x, float y);
void vlua_push_vector3(lua_State* L, float x, float y, float z);
void vlua_push_vector4(lua_State* L, float x, float y, float z, float w);
void vlua_push_quaternion(lua_State* L, float x, float y, float z, float w);
void vlua_push_color(lua_State* L, float r, float g, float b, float a);
void vlua_push_layermask(lua_State* L, int mask);
int vlua_value_type(lua_State* L, int idx);
int vlua_beat_update(lua_State* L, float deltaTime, float unscaledDeltaTime);
int vlua_beat_lateupdate(lua_State* L);
int vlua_beat_fixedupdate(lua_State* L, float fixedDeltaTime);

// ---- 64-bit integers ----
void vlua_uint64_push(lua_State* L, uint64_t v);
void vlua_int64_push(lua_State* L, int64_t v);
int vlua_uint64_check(lua_State* L, int idx);
int vlua_int64_check(lua_State* L, int idx);
uint64_t vlua_uint64_get(lua_State* L, int idx);
int64_t vlua_int64_get(lua_State* L, int idx);

// ---- Lua-visible C functions (also used as handlers by the registration) ----
int vlua_traceback(lua_State* L);

// ---- Modules opened as Lua C functions ----
int luaopen_pb(lua_State* L);
int luaopen_struct(lua_State* L);

// ---- The engine's and the libraries' metatables ----
// The table at idx (a metatable carrying the engine's collector) gets a stand-in as its
// __metatable: getmetatable and debug.getmetatable give that, which reads and writes its fields
// but never its __gc nor its __metatable. lua_getmetatable in C still gives the real one.
void vlua_protect_metatable(lua_State* L, int idx);
// Every metatable kept in the registry by name (a library's: one with a __gc or an __index),
// protected so.
void vlua_protect_library_metatables(lua_State* L);

// ---- Script finalizers at the close ----
// Asked before each finalizer the pass runs (nonzero: that one and the rest are not run), and
// told after each returned (before its error is reported).
typedef struct vlua_finalizer_pass
{
    int (*before)(lua_State* L, void* ud);
    void (*after)(lua_State* L, void* ud);
    void* ud;
} vlua_finalizer_pass;
// Runs the finalizers scripts gave (newproxy metatables, ffi.gc) of every object that has one,
// reachable or not yet collected, as an ordinary protected call (hooks on, unlike the collector's
// calls, which run with every hook off): for a state about to close, so that a bound on its
// scripts stops one that does not return. Each runs once: the collector's later call of it does
// nothing. Objects their finalizers make are run in further rounds, up to `rounds`; those left
// after them are counted in *unrun and not run, and those the pass's `before` refused in
// *skipped. The collector's queue (vlua_run_queued_finalizers) is run in the same rounds, first.
// The collector is stopped during the pass. Returns how many ran.
int vlua_run_script_finalizers(lua_State* L, int rounds, const vlua_finalizer_pass* pass, int* skipped, int* unrun);

// ---- Script finalizers the collector met ----
// LuaJIT runs a __gc with every hook off, where no interrupt reaches it: a script's finalizer is
// not run by the collector but queued with its object (which stays alive until it ran) and run
// later as an ordinary protected call, a run of its own, hooks on, its error reported as any
// finalizer's. They run at the bridge's outermost call's return (vlua_pcall_bounded and
// vlua_resume_bounded back at the engine, on the state's main thread), at each frame's script
// step and in the close's pass; each once. Finalizers they queue run in further rounds, up to
// `rounds` at one time; the rest wait for the next. Returns how many ran. Outside any Lua call
// only (or where a C function may call Lua).
int vlua_run_queued_finalizers(lua_State* L);
#define VLUA_QUEUED_FINALIZER_ROUNDS 10
// The collector's call of an engine object's release (its __gc) while script finalizers wait in
// the queue: the object (at idx) is queued after them with `release`, which then runs once they
// did (one of them may hold it), and 1 is returned; 0 when none wait (release it now).
int vlua_release_after_queued_finalizers(lua_State* L, int idx, lua_CFunction release);
// Sets whether the queued finalizers are being run on this thread (their calls' returns then
// run none); returns what it was.
int vlua_finalizing(int on);

#ifdef __cplusplus
}
#endif
