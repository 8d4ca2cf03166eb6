#pragma once
// Process-wide values and handlers shared by the library's C files.
#include "lua/clib/vlua.h"

#ifdef __cplusplus
extern "C" {
#endif

// Light-userdata keys: only their addresses matter.
extern char vlua_key_class;
extern char vlua_key_get;
extern char vlua_key_set;
extern char vlua_key_peer;

extern int vlua_flag_word;

// Module prefix: points at the characters of a Lua string held as some table's ".name".
extern const char* vlua_prefix;
extern size_t vlua_prefix_len;

int class_index(lua_State* L);
int class_newindex(lua_State* L);
int class_call(lua_State* L);
int module_index(lua_State* L);
int enum_index(lua_State* L);
int enum_newindex(lua_State* L);
int static_index(lua_State* L);
int static_newindex(lua_State* L);
int proxy_index(lua_State* L);
int proxy_newindex(lua_State* L);

int vlua_setpeer(lua_State* L);
int vlua_getpeer(lua_State* L);
int vlua_getfunction(lua_State* L);
int vlua_initget(lua_State* L);
int vlua_initset(lua_State* L);
int vlua_gettime(lua_State* L);
int vlua_typename(lua_State* L);

int mathf_next_power_of_two(lua_State* L);
int mathf_closest_power_of_two(lua_State* L);
int mathf_is_power_of_two(lua_State* L);
int mathf_gamma_to_linear(lua_State* L);
int mathf_linear_to_gamma(lua_State* L);
int mathf_normalize(lua_State* L);

// Opens the two 64-bit types (globals, package.loaded, registry slots 20 and 27).
void vlua_int64_open(lua_State* L);
void vlua_uint64_open(lua_State* L);
int vlua_int64_new(lua_State* L);
int vlua_uint64_new(lua_State* L);

// The class member cache (VluaIndex.c): opened by vlua_open; registration drops it after it
// was filled; the class __index is pushed by vlua_push_class_index (the C handler when the
// cache was never opened).
void vlua_member_cache_open(lua_State* L);
// Makes the finalizers scripts give (newproxy metatables, ffi.gc) report their errors, not raise.
void vlua_finalizers_open(lua_State* L);
void vlua_member_cache_invalidate(lua_State* L);
void vlua_push_class_index(lua_State* L);

// Does the object userdata at idx have a peer table? Pushes nothing.
int vlua_has_peer(lua_State* L, int idx);

#ifdef __cplusplus
}
#endif
