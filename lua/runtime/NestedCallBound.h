#pragma once
// The bound on Lua calls nested through C functions. A library function that calls back into Lua
// (string.gsub's replacement function, table.sort's comparison, string.format's __tostring,
// load's reader, require's loaders, coroutine.resume and the functions coroutine.wrap makes,
// lpeg.match's function captures) runs the callback on the C stack, and LuaJIT bounds only the
// Lua stack: each coroutine has a stack of its own, and a gsub level costs kilobytes of C stack
// for few Lua slots, so recursion through them ran the C stack out (SIGSEGV) before any Lua
// "stack overflow". Those functions are replaced by bounded forms: with less than
// VLUA_CSTACK_KEPT bytes of the thread's C stack left (a quarter of a smaller thread's), the
// call raises "stack overflow (C calls nested too deep)" and unwinds as any error. The stack
// itself is the measure (vlua_cstack_allowed): no count is kept that an error's unwinding would
// have to restore. The bridge's own calls into Lua ask the same bound.
struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace VelmoraLua
{
// Replaces the listed functions of the loaded libraries that are present and not yet bounded
// (again after a library is opened later). The state's stack is left as it was.
void BoundNestedCalls(lua_State* L);
// library.name, when present and a C function not yet replaced, becomes `replacement` with the
// function it replaces as its first upvalue. The state's stack is left as it was.
void ReplaceLibraryFunction(lua_State* L, const char* library, const char* name, lua_CFunction replacement);
} // namespace VelmoraLua
