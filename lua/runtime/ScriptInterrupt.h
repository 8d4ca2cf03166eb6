#pragma once
// Stopping a script that does not return: a request from any thread arms an instruction-count
// hook on the main Lua state, and the running script raises a Lua error naming its line at its
// next check ("Main.lua:12: script interrupted: <reason>"); the bridge's call reports it as any
// script error and the caller goes on. A request withdrawn before the hook fired does nothing.
// Traces the JIT compiler made check no hook: a compiled loop runs on (the development time
// bound turns the compiler off for that reason).
struct lua_State;

namespace VelmoraLua
{
// The Lua state requests reach: the state attaches itself once made and detaches before closing.
void AttachInterruptibleState(lua_State* L);
void DetachInterruptibleState(lua_State* L);
// Any thread. `reason` must outlive the request (a literal). False when no state is attached.
bool RequestScriptInterrupt(const char* reason);
// Any thread: the request, if its hook has not fired yet, is dropped.
void WithdrawScriptInterrupt();
// Development: the JIT compiler is turned off for the states attached from now on, so that every
// loop reaches the checks (set before the state is made).
void SetScriptsInterruptibleEverywhere(bool everywhere);
bool ScriptsInterruptibleEverywhere();
} // namespace VelmoraLua
