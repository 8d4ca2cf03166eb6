#include "lua/runtime/ScriptInterrupt.h"

#include "engine/core/log/EndingMark.h"
#include "lua/clib/vlua.h"

// LuaJIT's own header declares its C functions without C linkage for C++.
extern "C" {
#include <luajit-2.1/luajit.h>
}

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace VelmoraLua
{
namespace scriptinterrupt_detail
{
std::mutex g_Mutex;
lua_State* g_State = nullptr;
std::atomic<const char*> g_Reason{nullptr};
std::atomic<bool> g_Persistent{false};
std::atomic<bool> g_Everywhere{false};
// The run a plain request was asked of on the attached state (vlua_watched_run, recorded by
// whichever thread runs it; 0: none under way, a script outside the bridge's runs).
std::atomic<unsigned> g_ReasonRun{0};

// The main thread's bound (BoundScripts): read and set on the state's own thread only.
using SteadyClock = std::chrono::steady_clock;
bool g_Bounded = false;
SteadyClock::time_point g_BoundUntil;
const char* g_BoundReason = nullptr;
// The end's schedule (BoundTheEnd).
bool g_EndScheduled = false;
SteadyClock::time_point g_EndFinalizersUntil;
// Instructions between two looks at the clock while a bound stands: at most kBoundCheckEvery,
// doubled from one while the looks come quickly and one again after a slow stretch. A fixed
// count let a loop of slow C calls (a large string.rep, a blocking call) run a thousand
// instructions, seconds, past its bound.
constexpr int kBoundCheckEvery = 1000;
constexpr std::chrono::microseconds kQuickLook{100};
int g_CheckEvery = 1;
SteadyClock::time_point g_LastLook;
// The run a request stopped (read and set on the state's own thread, in the hook): its error is
// raised again at every instruction until that run returns to the engine, so no pcall, xpcall or
// coroutine.resume of the script swallows it and loops on. A script run outside the bridge's
// calls (no run under way) gets the request's one error.
// Raised again with the first error's text, which names where the run was stopped.
const char* g_StoppedReason = nullptr;
std::string g_StoppedMessage;
unsigned g_StoppedRun = 0;

bool RunStopped()
{
    if (g_StoppedReason != nullptr && vlua_run_depth() > 0 && vlua_run_serial() == g_StoppedRun)
        return true;
    g_StoppedReason = nullptr; // that run returned: the next runs normally
    return false;
}

void InterruptHook(lua_State* L, lua_Debug*);
// The error the hook raised last, while its unwinding is under way: an xpcall's handler runs
// before the unwinding, inside the hook, where no hook fires, and one that loops would hold the
// run for good. Main thread only.
bool g_HookRaising = false;
std::string g_HookRaised;

void ArmBound(lua_State* L, bool passed)
{
    lua_sethook(L, &InterruptHook, LUA_MASKCOUNT, passed ? 1 : g_CheckEvery);
}

void RaiseFromHook(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    g_HookRaised = message != nullptr ? message : "";
    g_HookRaising = true;
    lua_error(L);
}

void InterruptHook(lua_State* L, lua_Debug*)
{
    g_HookRaising = false;
    const SteadyClock::time_point now = SteadyClock::now();
    const bool passed = g_Bounded && now >= g_BoundUntil;
    if (g_Bounded)
    {
        g_CheckEvery = now - g_LastLook < kQuickLook ? std::min(g_CheckEvery * 2, kBoundCheckEvery) : 1;
        g_LastLook = now;
    }
    const bool persistent = g_Persistent.load();
    const bool stopped = RunStopped();
    // Set again before the request is read: one that comes between them sets the hook again.
    if (g_Bounded || persistent || stopped)
        ArmBound(L, passed || persistent || stopped);
    else
        lua_sethook(L, nullptr, 0, 0);
    const char* reason = persistent ? g_Reason.load() : g_Reason.exchange(nullptr);
    // A plain request (the development watchdog's) belongs to the run it timed: asked while no
    // run was under way, or of one that has since returned, it stops nothing (the next run is
    // another's). The end's, persistent, stops whatever runs.
    if (reason != nullptr && !persistent)
    {
        const unsigned asked = g_ReasonRun.load();
        const bool its = asked == 0 ? vlua_run_depth() == 0 : vlua_run_depth() > 0 && vlua_run_serial() == asked;
        if (!its)
            reason = nullptr;
    }
    const bool stops = reason != nullptr && !persistent && !stopped && vlua_run_depth() > 0;
    if (stops)
    {
        g_StoppedReason = reason;
        g_StoppedRun = vlua_run_serial();
        ArmBound(L, true);
    }
    if (reason == nullptr && stopped)
    {
        lua_pushlstring(L, g_StoppedMessage.data(), g_StoppedMessage.size());
        RaiseFromHook(L);
    }
    if (reason == nullptr && passed)
        reason = g_BoundReason;
    if (reason == nullptr)
        return; // withdrawn, or the bound not reached
    // The script line running: the innermost Lua function's.
    lua_Debug here;
    bool named = false;
    for (int level = 0; !named && lua_getstack(L, level, &here) != 0; ++level)
        if (lua_getinfo(L, "Sl", &here) != 0 && here.currentline > 0)
        {
            lua_pushfstring(L, "%s:%d: %s%s", here.short_src, here.currentline, kScriptInterruptedWords, reason);
            named = true;
        }
    if (!named)
        lua_pushfstring(L, "%s%s", kScriptInterruptedWords, reason);
    if (stops)
        g_StoppedMessage = lua_tostring(L, -1);
    RaiseFromHook(L);
}

// The function in upvalue 1 called with the arguments given: its results. A library's function a
// guard stands for (`library`) names the guard in its argument errors (vlua_call_as_guard).
int CallFirstUpvalue(lua_State* L, bool library = false)
{
    const int given = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (library)
        vlua_call_as_guard(L, given, LUA_MULTRET);
    else
        lua_call(L, given, LUA_MULTRET);
    return lua_gettop(L);
}

// An xpcall's handler, upvalue 1 the script's: for the hook's error it is not called (it would run
// where no hook fires) and the error goes on as it is.
int HandlerOutsideTheHook(lua_State* L)
{
    // Only a string is compared: lua_tostring would turn a number the script raised into text.
    const char* message = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (g_HookRaising && message != nullptr && g_HookRaised == message)
    {
        lua_settop(L, 1);
        return 1;
    }
    return CallFirstUpvalue(L);
}

int WrapHandler(lua_State* L)
{
    lua_settop(L, 1);
    if (lua_type(L, 1) == LUA_TFUNCTION && lua_tocfunction(L, 1) != &HandlerOutsideTheHook)
        lua_pushcclosure(L, &HandlerOutsideTheHook, 1);
    return 1;
}

// xpcall stays LuaJIT's own (a function it runs may yield), its handler given wrapped.
constexpr char kGuardXpcall[] = "local xpcall, wrap = ...\n"
                                "return function(f, handler, ...) return xpcall(f, wrap(handler), ...) end";

// The guarded xpcall, in the registry: the debug library's upvalue functions do not reach into it,
// nor into the guarded debug.sethook (LuaJIT's, its first, would clear the interrupt's hook).
char g_GuardedXpcallKey;
int GuardedSetHook(lua_State* L);

bool IsGuardedFunction(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TFUNCTION)
        return false;
    if (lua_tocfunction(L, index) == &GuardedSetHook)
        return true;
    lua_pushlightuserdata(L, &g_GuardedXpcallKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool guarded = lua_rawequal(L, index, -1) != 0;
    lua_pop(L, 1);
    return guarded;
}

// debug.getupvalue and debug.setupvalue: the guarded xpcall and debug.sethook have none to give or
// take (the xpcall's first is LuaJIT's, whose handler runs for the interrupt's error; its second
// the wrapping).
// Upvalue 1: the library's function. Its argument checks are made here first, in its order:
// raised from the function called from this C one, they named no function ("to '?'").
int GuardedUpvalueAccess(lua_State* L)
{
    luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (IsGuardedFunction(L, 1))
        return 0;
    return CallFirstUpvalue(L, true);
}

int GuardedUpvalueSet(lua_State* L)
{
    luaL_checkany(L, 3);
    return GuardedUpvalueAccess(L);
}

// debug.upvaluejoin: nor can another function's upvalue stand in for one of the guarded xpcall's,
// or share one of them.
int GuardedUpvalueJoin(lua_State* L)
{
    if (IsGuardedFunction(L, 1))
        return luaL_argerror(L, 2, "invalid upvalue index");
    if (IsGuardedFunction(L, 3))
        return luaL_argerror(L, 4, "invalid upvalue index");
    return CallFirstUpvalue(L, true);
}

void GuardDebugUpvalues(lua_State* L)
{
    const struct
    {
        const char* name;
        lua_CFunction guard;
    } guards[] = {{"getupvalue", &GuardedUpvalueAccess}, {"setupvalue", &GuardedUpvalueSet},
                  {"upvaluejoin", &GuardedUpvalueJoin}};
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
        for (const auto& g : guards)
        {
            lua_getfield(L, -1, g.name);
            if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != g.guard)
            {
                lua_pushcclosure(L, g.guard, 1);
                lua_setfield(L, -2, g.name);
            }
            else
                lua_pop(L, 1);
        }
    lua_pop(L, 1);
}

void GuardXpcall(lua_State* L)
{
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, kGuardXpcall, sizeof kGuardXpcall - 1, "=xpcall") == 0)
    {
        lua_getglobal(L, "xpcall");
        lua_pushcfunction(L, &WrapHandler);
        if (lua_isfunction(L, -2) && lua_pcall(L, 2, 1, 0) == 0)
        {
            lua_pushlightuserdata(L, &g_GuardedXpcallKey);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
            lua_setglobal(L, "xpcall");
            GuardDebugUpvalues(L);
        }
    }
    lua_settop(L, top);
}
// debug.sethook as the attached state's scripts reach it. A state has one hook, and the
// interrupt and the bounds are that hook: a script's own hook, or none, would withdraw them, and a
// loop (or a finalizer) that cleared it held the end and the watchdog for good. While one stands
// the script's call is made and then the engine's hook set again over it.
int GuardedSetHook(lua_State* L)
{
    const int given = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    vlua_call_as_guard(L, given, 0);
    bool due = false, now = false;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        if (g_State != nullptr && lua_tothread(L, lua_upvalueindex(2)) == g_State)
        {
            now = g_Persistent.load() || g_Reason.load() != nullptr || RunStopped() ||
                  (g_Bounded && SteadyClock::now() >= g_BoundUntil);
            due = now || g_Bounded;
        }
    }
    if (due)
        ArmBound(L, now);
    return 0;
}

void GuardSetHook(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "sethook");
        if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &GuardedSetHook)
        {
            lua_pushthread(L); // the state's main thread: the one attached
            lua_pushcclosure(L, &GuardedSetHook, 2);
            lua_setfield(L, -2, "sethook");
        }
    }
    lua_settop(L, top);
}
} // namespace scriptinterrupt_detail

void AttachInterruptibleState(lua_State* L)
{
    namespace d = scriptinterrupt_detail;
    if (L != nullptr)
    {
        d::GuardSetHook(L);
        d::GuardXpcall(L);
    }
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    d::g_State = L;
    vlua_watch_state(L);
    if (L != nullptr && d::g_Everywhere.load())
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
}

void DetachInterruptibleState(lua_State* L)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    if (d::g_State != L)
        return;
    d::g_State = nullptr;
    vlua_watch_state(nullptr);
    d::g_Persistent.store(false);
    d::g_Reason.store(nullptr);
    d::g_Bounded = false;
    d::g_EndScheduled = false;
    d::g_StoppedReason = nullptr;
}

bool RequestScriptInterrupt(const char* reason, bool persistent)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    if (d::g_State == nullptr)
        return false;
    // The run under way on the state now (on whichever thread runs it): the one a plain request
    // stops.
    if (!persistent)
        d::g_ReasonRun.store(vlua_watched_run());
    d::g_Reason.store(reason != nullptr ? reason : "requested");
    if (persistent)
        d::g_Persistent.store(true);
    // The hook may be set from another thread: the interpreter reads it at its next instruction
    // (what the stand-alone interpreter does from its signal handler).
    lua_sethook(d::g_State, &d::InterruptHook, LUA_MASKCOUNT, 1);
    return true;
}

void WithdrawScriptInterrupt()
{
    scriptinterrupt_detail::g_Persistent.store(false);
    scriptinterrupt_detail::g_Reason.store(nullptr);
}

void SetScriptsInterruptibleEverywhere(bool everywhere)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    d::g_Everywhere.store(everywhere);
    // A state attached before the setting (the game's main state is made before its start
    // reads the command line) turns its compiler off now, its traces flushed: a trace checks no
    // hook. Called from the state's own thread outside any Lua call, where flushing is safe.
    if (everywhere && d::g_State != nullptr)
    {
        luaJIT_setmode(d::g_State, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
        luaJIT_setmode(d::g_State, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
}

bool ScriptsInterruptibleEverywhere()
{
    return scriptinterrupt_detail::g_Everywhere.load();
}

bool BoundScripts(std::chrono::steady_clock::time_point until, const char* reason)
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    if (d::g_State == nullptr)
        return false;
    d::g_Bounded = true;
    d::g_BoundUntil = until;
    d::g_BoundReason = reason != nullptr ? reason : "bounded";
    d::g_CheckEvery = 1;
    d::g_LastLook = d::SteadyClock::now();
    luaJIT_setmode(d::g_State, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    d::ArmBound(d::g_State, false);
    return true;
}

void ClearScriptBound()
{
    namespace d = scriptinterrupt_detail;
    std::lock_guard<std::mutex> lock(d::g_Mutex);
    d::g_Bounded = false;
    // A request still pending, or a run it stopped, keeps its hook.
    if (d::g_State != nullptr && d::g_Reason.load() == nullptr && !d::RunStopped())
        lua_sethook(d::g_State, nullptr, 0, 0);
}

void BoundTheEnd(std::chrono::steady_clock::time_point forcedAt)
{
    namespace d = scriptinterrupt_detail;
    const auto now = d::SteadyClock::now();
    const auto left = forcedAt > now ? forcedAt - now : d::SteadyClock::duration::zero();
    // Most of what is left goes to the scripts and the finalizers; the last quarter to the rest of
    // the end (the engine's own close after Lua's, a tenth of it on a plain build).
    d::g_EndScheduled = true;
    d::g_EndFinalizersUntil = now + left * 3 / 4;
    BoundScripts(now + left * 9 / 20, kEndingInterruptReason);
}

namespace scriptinterrupt_detail
{
// Only the attached state's close is the end's (an earlier state a restart closes is not).
bool EndsState(lua_State* L)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_EndScheduled && g_State == L;
}

int BeforeFinalizer(lua_State* L, void*)
{
    if (!EndsState(L))
        return 0;
    const auto now = SteadyClock::now();
    if (now >= g_EndFinalizersUntil)
        return 1;
    const auto own = now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kFinalizerSeconds));
    BoundScripts(std::min(own, g_EndFinalizersUntil), kEndingInterruptReason);
    return 0;
}

// The finalizer's report runs unbounded (print may be a script's function).
void AfterFinalizer(lua_State* L, void*)
{
    if (EndsState(L))
        ClearScriptBound();
}
} // namespace scriptinterrupt_detail

ScriptFinalizersRun RunScriptFinalizersBounded(lua_State* L)
{
    namespace d = scriptinterrupt_detail;
    ScriptFinalizersRun run;
    if (L == nullptr)
        return run;
    // A compiled loop checks no hook: the traces go (outside any Lua call, as the close is).
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    const vlua_finalizer_pass pass{&d::BeforeFinalizer, &d::AfterFinalizer, nullptr};
    run.ran = vlua_run_script_finalizers(L, kFinalizerRounds, &pass, &run.skipped, &run.unrun);
    // What the end runs after them stays bounded at their time.
    if (d::EndsState(L))
        BoundScripts(d::g_EndFinalizersUntil, kEndingInterruptReason);
    return run;
}
} // namespace VelmoraLua
