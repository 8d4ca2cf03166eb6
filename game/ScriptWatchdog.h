#pragma once
// What stops the game's scripts when they do not return:
//   - an end signal the main thread does not answer (platform/pal/EndSignals.h) interrupts the
//     script running, again at every instruction until the end begins (a pcall that catches it
//     cannot run on), so the end goes on;
//   - once the end has begun, its own scripts and the close's finalizers are bounded within the
//     end's time (VelmoraLua::BoundTheEnd), so the end finishes its clean-up before its bound;
//   - with "-script-time-limit SECONDS" (a development setting), a display-link tick that has not
//     come for that long while a script runs interrupts it with a Lua error naming its line, and
//     the client goes on; asked again each time the limit passes with no tick (a script that
//     catches the error and loops on). The setting turns the JIT compiler off: compiled loops
//     check nothing. A script finalizer the collector met is one of those runs (it runs once the
//     engine's call returned, not inside the collection, where no hook fires); an ask that came
//     after its run returned stops no other run.
// Installed before the Lua state is made; once.
#include <atomic>
#include <string>

namespace VelmoraGame
{
void InstallScriptWatchdog();

namespace scriptwatchdog_detail
{
// The interrupt's text.
extern std::string g_LimitReason;
// The watcher's loop over the installed application's ticks, until `stop` (null: for good).
void WatchTicks(double limit, const std::atomic<bool>* stop);
} // namespace scriptwatchdog_detail
} // namespace VelmoraGame
