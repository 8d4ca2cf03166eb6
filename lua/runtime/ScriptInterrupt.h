#pragma once
// Stopping a script that does not return: a request from any thread arms an instruction-count
// hook on the main Lua state, and the running script raises a Lua error naming its line at its
// next check ("Main.lua:12: script interrupted: <reason>"); the bridge's call reports it as any
// script error and the caller goes on. A request withdrawn before the hook fired does nothing.
// Traces the JIT compiler made check no hook: a compiled loop runs on (the development time
// bound turns the compiler off for that reason).
#include <chrono>

struct lua_State;

namespace VelmoraLua
{
// The Lua state requests reach: the state attaches itself once made and detaches before closing.
// A request reaches the run under way on it on whichever thread runs it.
void AttachInterruptibleState(lua_State* L);
void DetachInterruptibleState(lua_State* L);
// Any thread. `reason` must outlive the request (a literal). False when no state is attached.
// The run it stops (the bridge's outermost call under way, vlua_run_serial) stays stopped: its
// error is raised again at every instruction until that call returns, so a pcall, an xpcall or a
// coroutine of the script catches it for nothing; the engine's next call runs normally.
// A plain request (the development watchdog's) belongs to the run under way when it is made: one
// that came between runs, or whose run returned before its check, stops nothing (the next run is
// another's); made while a script runs outside the bridge's runs, it stops that script.
// A `persistent` request (the end's) is not spent by its error: it is raised again at every
// instruction until withdrawn, so a script that catches it in a pcall cannot run on, and it
// stops whatever runs next.
bool RequestScriptInterrupt(const char* reason, bool persistent = false);
// Any thread: the request, if its hook has not fired yet (or a persistent one), is dropped.
void WithdrawScriptInterrupt();
// Development: the JIT compiler is turned off for the states attached from now on, so that every
// loop reaches the checks (set before the state is made).
void SetScriptsInterruptibleEverywhere(bool everywhere);
bool ScriptsInterruptibleEverywhere();

// The main thread's own bound, for what must end by a set time whoever runs (the end): from now
// on a script of the attached state still running at `until` raises the interrupt's error with
// `reason` (a literal) at its next check, and at every instruction after it, so a pcall that
// catches the error cannot run on. The JIT compiler is turned off (a trace checks nothing). Main
// thread only; false when no state is attached. A later call moves the bound; the clear ends it.
bool BoundScripts(std::chrono::steady_clock::time_point until, const char* reason);
void ClearScriptBound();
// The end's schedule, given the time its forced end comes (main thread, when the end begins):
// its scripts (the quit callbacks, what they resume) are bounded at once to a share of it, and
// the close's finalizers (RunScriptFinalizersBounded) to the next.
void BoundTheEnd(std::chrono::steady_clock::time_point forcedAt);
struct ScriptFinalizersRun
{
    int ran = 0;
    int skipped = 0; // not run: the end's time for them had passed
    int unrun = 0; // made by finalizers past the last round
};
// Before the attached state `L` closes (outside any Lua call): its scripts' finalizers run as
// ordinary calls, each under its own bound in an end (kFinalizerSeconds, and none past the end's
// time for them), so that one that does not return is stopped and the others still run. Without
// an end nothing bounds them (a test's close).
constexpr double kFinalizerSeconds = 0.1;
constexpr int kFinalizerRounds = 10;
ScriptFinalizersRun RunScriptFinalizersBounded(lua_State* L);
} // namespace VelmoraLua
