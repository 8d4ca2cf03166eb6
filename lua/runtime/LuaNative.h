#pragma once
// LuaNative: the one facade through which the bridge's managed half reaches native Lua.
// Operations named exactly like a C entry call that entry and nothing else (inline, with the
// conversions of managed strings and arrays); capitalised operations carry logic and raise
// LuaBridgeException, never a Lua error across C++ frames.
#include <cstdint>
#include "lua/clib/vlua.h"
extern "C" {
#include <luajit-2.1/lualib.h>
}
#include "platform/managed/Runtime.h"

extern "C" {
// Openers of the libraries the game links (LuaJIT's own, LPeg, lua-cjson); declared here
// because their packages ship no headers for a LuaJIT build.
int luaopen_ffi(lua_State* L);
int luaopen_bit(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace VelmoraLua
{
// The pseudo-indices of Lua 5.1.
struct LuaPseudoIndex
{
    static constexpr int32_t Registry = -10000;
    static constexpr int32_t Environment = -10001;
    static constexpr int32_t Globals = -10002;
};

// A managed string as a zero-terminated UTF-8 copy for the duration of one C call; a null
// string gives a null pointer. Short texts stay on the stack.
class Utf8Arg
{
public:
    explicit Utf8Arg(const managed::String* s);
    ~Utf8Arg();
    Utf8Arg(const Utf8Arg&) = delete;
    Utf8Arg& operator=(const Utf8Arg&) = delete;
    const char* c_str() const { return m_Text; }
    int32_t size() const { return m_Length; }

private:
    char* m_Text;
    int32_t m_Length;
    char m_Small[128];
};

// Raw bytes between managed code and Lua strings, with no text decoding.
struct LuaBytes
{
    managed::Ref<managed::Array> bytes;
    int32_t length = 0;

    LuaBytes() = default;
    explicit LuaBytes(managed::Ref<managed::Array> array);
    LuaBytes(managed::Ref<managed::Array> array, int32_t count);
    // Copies `count` native bytes into a new array of that length.
    LuaBytes(const void* native, int32_t count);
    int32_t get_Length() const { return length; }
    void set_Length(int32_t value) { length = value; }
};

// Text fields of LuaJIT's own lua_Debug (its short source is LUA_IDSIZE bytes).
struct LuaDebugTexts
{
    static managed::Ref<managed::String> Name(const lua_Debug& ar);
    static managed::Ref<managed::String> NameWhat(const lua_Debug& ar);
    static managed::Ref<managed::String> What(const lua_Debug& ar);
    static managed::Ref<managed::String> Source(const lua_Debug& ar);
    static managed::Ref<managed::String> ShortSource(const lua_Debug& ar);
};

class LuaNative
{
public:
    static constexpr int32_t MultipleResults = -1;
    static constexpr int32_t kTypeNameCount = 10;
    // The byte pushes refuse this length and more.
    static constexpr int32_t kMaxBytesLength = 0x7FFFFF00;

    static int32_t UpvalueIndex(int32_t i) { return LuaPseudoIndex::Globals - i; }
    // The name of a Lua type code (-1 .. 8); another code raises IndexOutOfRangeException.
    static managed::String* TypeName(int32_t type);
    // ---- library openers ----
    static void luaL_openlibs(lua_State* L) { ::luaL_openlibs(L); }
    static void vlua_open(lua_State* L) { ::vlua_open(L); }
    static int32_t luaopen_pb(lua_State* L) { return ::luaopen_pb(L); }
    static int32_t luaopen_ffi(lua_State* L) { return ::luaopen_ffi(L); }
    static int32_t luaopen_bit(lua_State* L) { return ::luaopen_bit(L); }
    static int32_t luaopen_struct(lua_State* L) { return ::luaopen_struct(L); }
    static int32_t luaopen_lpeg(lua_State* L) { return ::luaopen_lpeg(L); }
    static int32_t luaopen_cjson(lua_State* L) { return ::luaopen_cjson(L); }
    static int32_t luaopen_cjson_safe(lua_State* L) { return ::luaopen_cjson_safe(L); }

    // ---- state and threads ----
    static lua_State* luaL_newstate() { return ::luaL_newstate(); }
    static void lua_close(lua_State* L) { ::lua_close(L); }
    static lua_State* lua_newthread(lua_State* L) { return ::lua_newthread(L); }
    static int32_t lua_status(lua_State* L) { return ::lua_status(L); }
    static lua_CFunction lua_atpanic(lua_State* L, lua_CFunction f) { return ::lua_atpanic(L, f); }
    static void lua_xmove(lua_State* from, lua_State* to, int32_t n) { ::lua_xmove(from, to, n); }
    static int32_t lua_gc(lua_State* L, int32_t what, int32_t data) { return ::lua_gc(L, what, data); }
    static int32_t lua_pushthread(lua_State* L) { return ::lua_pushthread(L); }
    static lua_State* vlua_main_thread(lua_State* L) { return ::vlua_main_thread(L); }
    static int32_t lua_resume(lua_State* L, int32_t nargs) { return ::vlua_resume_bounded(L, nargs); }
    static int32_t lua_yield(lua_State* L, int32_t nresults) { return ::lua_yield(L, nresults); }

    // ---- stack ----
    static int32_t lua_gettop(lua_State* L) { return ::lua_gettop(L); }
    static void lua_settop(lua_State* L, int32_t idx) { ::lua_settop(L, idx); }
    static void lua_pushvalue(lua_State* L, int32_t idx) { ::lua_pushvalue(L, idx); }
    static void lua_remove(lua_State* L, int32_t idx) { ::lua_remove(L, idx); }
    static void lua_insert(lua_State* L, int32_t idx) { ::lua_insert(L, idx); }
    static void lua_replace(lua_State* L, int32_t idx) { ::lua_replace(L, idx); }
    static bool lua_checkstack(lua_State* L, int32_t n) { return ::lua_checkstack(L, n) != 0; }
    static void lua_concat(lua_State* L, int32_t n) { ::lua_concat(L, n); }

    // ---- type tests and reads ----
    static int32_t lua_type(lua_State* L, int32_t idx) { return ::lua_type(L, idx); }
    static bool lua_isnumber(lua_State* L, int32_t idx) { return ::lua_isnumber(L, idx) != 0; }
    static bool lua_isstring(lua_State* L, int32_t idx) { return ::lua_isstring(L, idx) != 0; }
    static bool lua_iscfunction(lua_State* L, int32_t idx) { return ::lua_iscfunction(L, idx) != 0; }
    static int32_t lua_equal(lua_State* L, int32_t a, int32_t b) { return ::lua_equal(L, a, b); }
    static int32_t lua_rawequal(lua_State* L, int32_t a, int32_t b) { return ::lua_rawequal(L, a, b); }
    static int32_t lua_lessthan(lua_State* L, int32_t a, int32_t b) { return ::lua_lessthan(L, a, b); }
    static double lua_tonumber(lua_State* L, int32_t idx) { return ::lua_tonumber(L, idx); }
    static int32_t lua_tointeger(lua_State* L, int32_t idx) { return int32_t(::vlua_toint(L, idx)); }
    static bool lua_toboolean(lua_State* L, int32_t idx) { return ::vlua_tobool(L, idx) != 0; }
    static const char* lua_tolstring(lua_State* L, int32_t idx, int32_t* len) { return ::vlua_tostring_n(L, idx, len); }
    static int32_t lua_objlen(lua_State* L, int32_t idx) { return ::vlua_length(L, idx); }
    static int32_t vlua_length_b(lua_State* L, int32_t idx) { return ::vlua_length_b(L, idx); }
    static lua_CFunction lua_tocfunction(lua_State* L, int32_t idx) { return ::lua_tocfunction(L, idx); }
    static void* lua_touserdata(lua_State* L, int32_t idx) { return ::lua_touserdata(L, idx); }
    static lua_State* lua_tothread(lua_State* L, int32_t idx) { return ::lua_tothread(L, idx); }
    static const void* lua_topointer(lua_State* L, int32_t idx) { return ::lua_topointer(L, idx); }
    static int32_t lua_next(lua_State* L, int32_t idx) { return ::lua_next(L, idx); }

    // ---- pushes ----
    static void lua_pushnil(lua_State* L) { ::lua_pushnil(L); }
    static void lua_pushboolean(lua_State* L, int32_t b) { ::lua_pushboolean(L, b); }
    static void lua_pushnumber(lua_State* L, double n) { ::lua_pushnumber(L, n); }
    static void lua_pushinteger(lua_State* L, int32_t n) { ::lua_pushinteger(L, n); }
    static void lua_pushlightuserdata(lua_State* L, void* p) { ::lua_pushlightuserdata(L, p); }
    static void lua_pushcclosure(lua_State* L, lua_CFunction f, int32_t n) { ::lua_pushcclosure(L, f, n); }
    static void lua_pushstring(lua_State* L, const char* s) { ::lua_pushstring(L, s); }
    // The thin byte push: the caller has checked the length against the array (PushBytes).
    static void lua_pushlstring(lua_State* L, const uint8_t* bytes, int32_t len)
    {
        ::vlua_pushbytes(L, reinterpret_cast<const char*>(bytes), len);
    }
    static void* lua_newuserdata(lua_State* L, int32_t size) { return ::vlua_udata_alloc(L, size); }
    static void lua_createtable(lua_State* L, int32_t narr, int32_t nrec) { ::lua_createtable(L, narr, nrec); }

    // ---- tables and metatables ----
    static void lua_rawget(lua_State* L, int32_t idx) { ::lua_rawget(L, idx); }
    static void lua_rawgeti(lua_State* L, int32_t idx, int32_t n) { ::lua_rawgeti(L, idx, n); }
    static void lua_rawset(lua_State* L, int32_t idx) { ::lua_rawset(L, idx); }
    static void lua_rawseti(lua_State* L, int32_t idx, int32_t n) { ::lua_rawseti(L, idx, n); }
    static bool lua_getmetatable(lua_State* L, int32_t idx) { return ::lua_getmetatable(L, idx) != 0; }
    static int32_t lua_setmetatable(lua_State* L, int32_t idx) { return ::lua_setmetatable(L, idx); }
    static void lua_getfenv(lua_State* L, int32_t idx) { ::lua_getfenv(L, idx); }
    static int32_t lua_setfenv(lua_State* L, int32_t idx) { return ::lua_setfenv(L, idx); }
    static int32_t luaL_newmetatable(lua_State* L, const managed::String* name)
    {
        Utf8Arg n(name);
        return ::luaL_newmetatable(L, n.c_str());
    }
    static int32_t luaL_getmetafield(lua_State* L, int32_t idx, const managed::String* name)
    {
        Utf8Arg n(name);
        return ::luaL_getmetafield(L, idx, n.c_str());
    }
    static const char* luaL_findtable(lua_State* L, int32_t idx, const char* name, int32_t szhint)
    {
        return ::luaL_findtable(L, idx, name, szhint);
    }

    // ---- protected table access (status 0 on success, else the error value on top) ----
    static int32_t vlua_pgettable(lua_State* L, int32_t idx) { return ::vlua_pgettable(L, idx); }
    static int32_t vlua_psettable(lua_State* L, int32_t idx) { return ::vlua_psettable(L, idx); }
    static int32_t vlua_pgetfield(lua_State* L, int32_t idx, const managed::String* key)
    {
        Utf8Arg k(key);
        return ::vlua_pgetfield(L, idx, k.c_str());
    }
    static int32_t vlua_psetfield(lua_State* L, int32_t idx, const managed::String* key)
    {
        Utf8Arg k(key);
        return ::vlua_psetfield(L, idx, k.c_str());
    }

    // ---- calls and chunks ----
    static void lua_call(lua_State* L, int32_t nargs, int32_t nresults) { ::lua_call(L, nargs, nresults); }
    static int32_t lua_pcall(lua_State* L, int32_t nargs, int32_t nresults, int32_t errfunc)
    {
        return ::vlua_pcall_bounded(L, nargs, nresults, errfunc);
    }
    static int32_t lua_cpcall(lua_State* L, lua_CFunction f, void* ud) { return ::lua_cpcall(L, f, ud); }
    static int32_t luaL_loadfile(lua_State* L, const managed::String* file)
    {
        Utf8Arg f(file);
        return ::luaL_loadfile(L, f.c_str());
    }
    static int32_t luaL_loadstring(lua_State* L, const managed::String* text)
    {
        Utf8Arg t(text);
        return ::luaL_loadstring(L, t.c_str());
    }
    static int32_t vlua_load_chunk(lua_State* L, const uint8_t* bytes, int32_t size, const managed::String* name)
    {
        Utf8Arg n(name);
        return ::vlua_load_chunk(L, reinterpret_cast<const char*>(bytes), size, n.c_str());
    }
    static int32_t vlua_require_protected(lua_State* L, const managed::String* name)
    {
        Utf8Arg n(name);
        return ::vlua_require_protected(L, n.c_str());
    }
    static int32_t vlua_prepare_call(lua_State* L, int32_t ref) { return ::vlua_prepare_call(L, ref); }
    static void vlua_push_errorhandler(lua_State* L) { ::vlua_push_errorhandler(L); }
    static int32_t vlua_beat_update(lua_State* L, float delta, float unscaled) { return ::vlua_beat_update(L, delta, unscaled); }
    static int32_t vlua_beat_lateupdate(lua_State* L) { return ::vlua_beat_lateupdate(L); }
    static int32_t vlua_beat_fixedupdate(lua_State* L, float fixedDelta) { return ::vlua_beat_fixedupdate(L, fixedDelta); }

    // ---- debug interface ----
    static int32_t lua_getstack(lua_State* L, int32_t level, lua_Debug* ar) { return ::lua_getstack(L, level, ar); }
    static int32_t lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) { return ::lua_getinfo(L, what, ar); }
    // Lua owns the names: copied, never released; null when there is no such local/upvalue.
    static managed::Ref<managed::String> lua_getlocal(lua_State* L, const lua_Debug* ar, int32_t n);
    static managed::Ref<managed::String> lua_setlocal(lua_State* L, const lua_Debug* ar, int32_t n);
    static managed::Ref<managed::String> lua_getupvalue(lua_State* L, int32_t funcindex, int32_t n);
    static managed::Ref<managed::String> lua_setupvalue(lua_State* L, int32_t funcindex, int32_t n);
    static int32_t lua_sethook(lua_State* L, lua_Hook hook, int32_t mask, int32_t count) { return ::lua_sethook(L, hook, mask, count); }
    static lua_Hook lua_gethook(lua_State* L) { return ::lua_gethook(L); }
    static int32_t lua_gethookmask(lua_State* L) { return ::lua_gethookmask(L); }
    static int32_t lua_gethookcount(lua_State* L) { return ::lua_gethookcount(L); }
    static void luaL_where(lua_State* L, int32_t level) { ::luaL_where(L, level); }
    static int32_t vlua_source_line(lua_State* L, int32_t level) { return ::vlua_source_line(L, level); }

    // ---- auxiliary library ----
    static int32_t luaL_ref(lua_State* L, int32_t t) { return ::luaL_ref(L, t); }
    static void luaL_unref(lua_State* L, int32_t t, int32_t ref) { ::luaL_unref(L, t, ref); }
    static const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) { return ::luaL_gsub(L, s, p, r); }
    static int32_t vlua_bad_argument(lua_State* L, int32_t narg, const managed::String* extra)
    {
        Utf8Arg e(extra);
        return ::vlua_bad_argument(L, narg, e.c_str());
    }

    // ---- objects and registration (behaviour in the C library) ----
    static void* vlua_class_marker() { return ::vlua_class_marker(); }
    static void vlua_udata_make(lua_State* L, int32_t id) { ::vlua_udata_make(L, id); }
    static int32_t vlua_object_id(lua_State* L, int32_t idx) { return ::vlua_object_id(L, idx); }
    static bool vlua_udata_cached(lua_State* L, int32_t id) { return ::vlua_udata_cached(L, id) != 0; }
    static void vlua_udata_push_new(lua_State* L, int32_t metaref, int32_t id) { ::vlua_udata_push_new(L, metaref, id); }
    static bool vlua_is_base_proxy(lua_State* L, int32_t idx) { return ::vlua_is_base_proxy(L, idx) != 0; }
    static int32_t vlua_meta_ref(lua_State* L, int32_t idx) { return ::vlua_meta_ref(L, idx); }
    static int32_t vlua_class_ref(lua_State* L, int32_t idx) { return ::vlua_class_ref(L, idx); }
    static int32_t vlua_value_ref(lua_State* L) { return ::vlua_value_ref(L); }
    static void vlua_value_unref(lua_State* L, int32_t ref) { ::vlua_value_unref(L, ref); }
    static int32_t vlua_value_type(lua_State* L, int32_t idx) { return ::vlua_value_type(L, idx); }
    static void vlua_push_guarded(lua_State* L, lua_CFunction f) { ::vlua_push_guarded(L, f); }
    static int32_t vlua_raise_deferred(lua_State* L, const managed::String* message)
    {
        Utf8Arg m(message);
        return ::vlua_raise_deferred(L, m.c_str());
    }
    static void vlua_flags_change(int32_t mask, bool on) { ::vlua_flags_change(mask, on ? 1 : 0); }
    static int32_t vlua_flags() { return ::vlua_flags(); }
    static void vlua_push_indexer_proxy(lua_State* L, lua_CFunction get, lua_CFunction set)
    {
        ::vlua_push_indexer_proxy(L, get, set);
    }

    static int32_t vlua_module_begin(lua_State* L, const char* name) { return ::vlua_module_begin(L, name); }
    static void vlua_module_end(lua_State* L) { ::vlua_module_end(L); }
    static int32_t vlua_class_begin(lua_State* L, const char* name, int32_t baseref, int32_t ref)
    {
        return ::vlua_class_begin(L, name, baseref, ref);
    }
    static void vlua_class_end(lua_State* L) { ::vlua_class_end(L); }
    static int32_t vlua_enum_begin(lua_State* L, const char* name) { return ::vlua_enum_begin(L, name); }
    static void vlua_enum_end(lua_State* L) { ::vlua_enum_end(L); }
    static void vlua_static_begin(lua_State* L, const char* name) { ::vlua_static_begin(L, name); }
    static void vlua_static_end(lua_State* L) { ::vlua_static_end(L); }
    static void vlua_reg_function(lua_State* L, const char* name, lua_CFunction f) { ::vlua_reg_function(L, name, f); }
    static void vlua_reg_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
    {
        ::vlua_reg_variable(L, name, get, set);
    }
    static void vlua_reg_constant(lua_State* L, const char* name, double value) { ::vlua_reg_constant(L, name, value); }
    static void vlua_set_index_handler(lua_State* L) { ::vlua_set_index_handler(L); }
    static void vlua_set_newindex_handler(lua_State* L) { ::vlua_set_newindex_handler(L); }
    static int32_t vlua_path_table(lua_State* L, const char* path, int32_t szhint) { return ::vlua_path_table(L, path, szhint); }
    static int32_t vlua_path_get(lua_State* L, const char* path) { return ::vlua_path_get(L, path); }
    static int32_t vlua_premodule_begin(lua_State* L, const char* path, int32_t szhint)
    {
        return ::vlua_premodule_begin(L, path, szhint);
    }
    static int32_t vlua_premodule_ensure(lua_State* L, const char* path) { return ::vlua_premodule_ensure(L, path); }
    static int32_t vlua_class_table(lua_State* L, int32_t ref) { return ::vlua_class_table(L, ref); }

    // ---- value types and 64-bit integers ----
    static int32_t vlua_value_types_open(lua_State* L) { return ::vlua_value_types_open(L); }
    static void vlua_read_vector2(lua_State* L, int32_t idx, float* x, float* y) { ::vlua_read_vector2(L, idx, x, y); }
    static void vlua_read_vector3(lua_State* L, int32_t idx, float* x, float* y, float* z) { ::vlua_read_vector3(L, idx, x, y, z); }
    static void vlua_read_vector4(lua_State* L, int32_t idx, float* x, float* y, float* z, float* w)
    {
        ::vlua_read_vector4(L, idx, x, y, z, w);
    }
    static void vlua_read_quaternion(lua_State* L, int32_t idx, float* x, float* y, float* z, float* w)
    {
        ::vlua_read_quaternion(L, idx, x, y, z, w);
    }
    static void vlua_read_color(lua_State* L, int32_t idx, float* r, float* g, float* b, float* a)
    {
        ::vlua_read_color(L, idx, r, g, b, a);
    }
    static int32_t vlua_read_layermask(lua_State* L, int32_t idx) { return ::vlua_read_layermask(L, idx); }
    static void vlua_push_vector2(lua_State* L, float x, float y) { ::vlua_push_vector2(L, x, y); }
    static void vlua_push_vector3(lua_State* L, float x, float y, float z) { ::vlua_push_vector3(L, x, y, z); }
    static void vlua_push_vector4(lua_State* L, float x, float y, float z, float w) { ::vlua_push_vector4(L, x, y, z, w); }
    static void vlua_push_quaternion(lua_State* L, float x, float y, float z, float w) { ::vlua_push_quaternion(L, x, y, z, w); }
    static void vlua_push_color(lua_State* L, float r, float g, float b, float a) { ::vlua_push_color(L, r, g, b, a); }
    static void vlua_push_layermask(lua_State* L, int32_t mask) { ::vlua_push_layermask(L, mask); }
    static bool vlua_int64_check(lua_State* L, int32_t idx) { return ::vlua_int64_check(L, idx) != 0; }
    static bool vlua_uint64_check(lua_State* L, int32_t idx) { return ::vlua_uint64_check(L, idx) != 0; }
    static int64_t vlua_int64_get(lua_State* L, int32_t idx) { return ::vlua_int64_get(L, idx); }
    static uint64_t vlua_uint64_get(lua_State* L, int32_t idx) { return ::vlua_uint64_get(L, idx); }
    static void vlua_int64_push(lua_State* L, int64_t v) { ::vlua_int64_push(L, v); }
    static void vlua_uint64_push(lua_State* L, uint64_t v) { ::vlua_uint64_push(L, v); }

    // ---- text buffers ----
    static char* vlua_strdup_n(const char* s, int32_t len) { return ::vlua_strdup_n(s, len); }
    static void vlua_free(void* p) { ::vlua_free(p); }
    static int32_t vlua_cstrlen(const char* s) { return int32_t(::vlua_cstrlen(s)); }
    static luaL_Buffer* vlua_buffer_begin(lua_State* L) { return ::vlua_buffer_begin(L); }
    static void vlua_buffer_addbytes(luaL_Buffer* B, const char* s, int32_t len) { ::vlua_buffer_addbytes(B, s, len); }
    static void vlua_buffer_addstring(luaL_Buffer* B, const char* s) { ::vlua_buffer_addstring(B, s); }
    static void vlua_buffer_addchar(luaL_Buffer* B, int32_t c) { ::vlua_buffer_addchar(B, c); }
    static void vlua_buffer_finish(luaL_Buffer* B) { ::vlua_buffer_finish(B); }

    // ==== native texts (8.109) ====
    // Bytes with a length as a managed string (ill-formed UTF-8 gives U+FFFD); a null
    // pointer raises ArgumentNullException.
    static managed::Ref<managed::String> PtrToString(const char* p, int32_t length);
    // A zero-terminated text; the empty string for null.
    static managed::Ref<managed::String> PtrToString(const char* p);
    static int32_t TextLength(const char* p) { return p == nullptr ? 0 : vlua_cstrlen(p); }

    // ==== operations with logic (raise LuaBridgeException) ====
    static void GetTable(lua_State* L, int32_t idx);
    static void SetTable(lua_State* L, int32_t idx);
    static void GetField(lua_State* L, int32_t idx, const managed::String* key);
    static void SetField(lua_State* L, int32_t idx, const managed::String* key);
    static void GetGlobal(lua_State* L, const managed::String* name) { GetField(L, LuaPseudoIndex::Globals, name); }
    static void SetGlobal(lua_State* L, const managed::String* name) { SetField(L, LuaPseudoIndex::Globals, name); }
    static void PushNamedMetatable(lua_State* L, const managed::String* name) { GetField(L, LuaPseudoIndex::Registry, name); }
    static void PushRegistry(lua_State* L) { ::lua_pushvalue(L, LuaPseudoIndex::Registry); }

    static void PushFunction(lua_State* L, lua_CFunction f) { ::lua_pushcclosure(L, f, 0); }
    static void Register(lua_State* L, const managed::String* name, lua_CFunction f)
    {
        PushFunction(L, f);
        SetGlobal(L, name);
    }
    static void PushManagedFunction(lua_State* L, lua_CFunction f) { ::vlua_push_guarded(L, f); }
    static lua_CFunction SetPanic(lua_State* L, lua_CFunction f) { return ::lua_atpanic(L, f); }

    static void Pop(lua_State* L, int32_t n) { ::lua_settop(L, -n - 1); }
    static void NewTable(lua_State* L) { ::lua_createtable(L, 0, 0); }
    static int32_t AbsIndex(lua_State* L, int32_t idx)
    {
        return (idx > 0 || idx <= LuaPseudoIndex::Registry) ? idx : idx + ::lua_gettop(L) + 1;
    }
    static bool IsNil(lua_State* L, int32_t idx) { return ::lua_type(L, idx) == LUA_TNIL; }
    static bool IsTable(lua_State* L, int32_t idx) { return ::lua_type(L, idx) == LUA_TTABLE; }
    static bool IsFunction(lua_State* L, int32_t idx) { return ::lua_type(L, idx) == LUA_TFUNCTION; }
    static bool IsLightUserdata(lua_State* L, int32_t idx) { return ::lua_type(L, idx) == LUA_TLIGHTUSERDATA; }
    static bool IsThread(lua_State* L, int32_t idx) { return ::lua_type(L, idx) == LUA_TTHREAD; }
    static bool IsNone(lua_State* L, int32_t idx) { return ::lua_type(L, idx) == LUA_TNONE; }
    static bool IsNoneOrNil(lua_State* L, int32_t idx) { return ::lua_type(L, idx) <= LUA_TNIL; }
    // Nil counts as a boolean.
    static bool IsBoolean(lua_State* L, int32_t idx)
    {
        int t = ::lua_type(L, idx);
        return t == LUA_TBOOLEAN || t == LUA_TNIL;
    }
    static managed::String* TypeNameAt(lua_State* L, int32_t idx) { return TypeName(::lua_type(L, idx)); }
    static int32_t GetGCCount(lua_State* L) { return ::lua_gc(L, LUA_GCCOUNT, 0); }

    // Nil for a null string.
    static void PushString(lua_State* L, const managed::String* s);
    // Null when the value is neither a string nor a number.
    static managed::Ref<managed::String> ToString(lua_State* L, int32_t idx)
    {
        int32_t len = 0;
        const char* p = ::vlua_tostring_n(L, idx, &len);
        if (p == nullptr)
            return nullptr;
        return PtrToString(p, len);
    }
    // Refuses 0x7FFFFF00 and more, a negative length and one beyond the array, before
    // anything is pushed.
    static void PushBytes(lua_State* L, const managed::Array* bytes, int32_t length);
    static void PushBytes(lua_State* L, const LuaBytes& bytes) { PushBytes(L, bytes.bytes.Get(), bytes.length); }
    // A Lua string as bytes (a new byte array); the type error for other values.
    static LuaBytes CheckBytes(lua_State* L, int32_t narg);

    static bool CheckBoolean(lua_State* L, int32_t narg);
    static int32_t CheckInteger(lua_State* L, int32_t narg);
    static int32_t OptInteger(lua_State* L, int32_t narg, int32_t def)
    {
        return IsNoneOrNil(L, narg) ? def : CheckInteger(L, narg);
    }
    // Inline: every numeric argument of every wrapper passes here.
    static double CheckNumber(lua_State* L, int32_t narg)
    {
        double d = ::lua_tonumber(L, narg);
        if (d == 0 && !::lua_isnumber(L, narg))
            NotANumber(L, narg);
        return d;
    }
    [[noreturn]] static void NotANumber(lua_State* L, int32_t narg);
    static double OptNumber(lua_State* L, int32_t narg, double def)
    {
        return IsNoneOrNil(L, narg) ? def : CheckNumber(L, narg);
    }
    static managed::Ref<managed::String> CheckString(lua_State* L, int32_t narg, int32_t* byteLength = nullptr);
    static managed::Ref<managed::String> OptString(lua_State* L, int32_t narg, const managed::String* def,
                                                   int32_t* length = nullptr);
    static int64_t CheckInt64(lua_State* L, int32_t narg);
    static uint64_t CheckUInt64(lua_State* L, int32_t narg);
    static void CheckType(lua_State* L, int32_t narg, int32_t type);
    static int32_t CheckAny(lua_State* L, int32_t narg);
    static void* CheckUserdata(lua_State* L, int32_t narg, const managed::String* metatableName);
    static bool CheckStack(lua_State* L, int32_t size, const managed::String* message);

    [[noreturn]] static void ArgumentError(lua_State* L, int32_t narg, const managed::String* extra);
    [[noreturn]] static void TypeError(lua_State* L, int32_t narg, const managed::String* expected,
                                       const managed::String* actual = nullptr);
    static bool CallMeta(lua_State* L, int32_t obj, const managed::String* event);
    // Both clear the pending exception slot before running the chunk.
    static bool DoFile(lua_State* L, const managed::String* fileName);
    static bool DoString(lua_State* L, const managed::String* text);
    static int32_t RegistryRef(lua_State* L) { return ::luaL_ref(L, LuaPseudoIndex::Registry); }
    static void GetRef(lua_State* L, int32_t ref) { ::lua_rawgeti(L, LuaPseudoIndex::Registry, ref); }
    static void Unref(lua_State* L, int32_t ref) { ::luaL_unref(L, LuaPseudoIndex::Registry, ref); }
    // Null on success (the table pushed); else the rest of the name from the level that is
    // not a table, with the top restored.
    static managed::Ref<managed::String> FindTable(lua_State* L, int32_t idx, const managed::String* name, int32_t szhint);
    // A managed-to-Lua protected call: clears the pending exception slot first.
    static int32_t ProtectedCall(lua_State* L, int32_t nargs, int32_t nresults, int32_t errfunc);

    // Raises with the value on top as message (left on the stack).
    [[noreturn]] static void RaiseTop(lua_State* L);

    // ==== the wrapper error protocol (LuaWrapper.cpp) ====
    // Stores a new LuaBridgeException with the caught exception's message (the caught one as
    // inner) as the pending exception and defers the Lua error: answers the count the
    // wrapper returns. Called by the running guarded closure only.
    static int32_t RaiseException(lua_State* L, managed::Exception* exception);
    // As RaiseException, with the fallback message when the target is missing or compares
    // equal to null (a destroyed engine object).
    static int32_t RaiseExceptionFor(lua_State* L, managed::Exception* exception, managed::Object* target,
                                     const managed::String* fallbackMessage);
    // Raises LuaBridgeException with the message and the Lua stack traceback.
    [[noreturn]] static void RaiseWithTraceback(lua_State* L, const managed::String* message);
    static bool IsUserdata(lua_State* L, int32_t idx)
    {
        int t = ::lua_type(L, idx);
        return t == LUA_TUSERDATA || t == LUA_TLIGHTUSERDATA;
    }
    static int32_t GetTop(lua_State* L) { return ::lua_gettop(L); }
    static void PushNumber(lua_State* L, double n) { ::lua_pushnumber(L, n); }
    static void PushInteger(lua_State* L, int32_t n) { ::lua_pushnumber(L, double(n)); }
    static void PushBoolean(lua_State* L, bool b) { ::lua_pushboolean(L, b ? 1 : 0); }
};
} // namespace VelmoraLua
