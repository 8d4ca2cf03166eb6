// A script that does not return, stopped from another thread at its next instruction check with
// a Lua error naming its line; the caller goes on. The other thread asks once the script has
// told it (through a C function) that it is inside its loop: a latch, not a delay.
#include "lua/clib/vlua.h"
#include "lua/runtime/ScriptInterrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace scriptinterrupt_tests
{
std::atomic<bool> g_Inside{false};

int Inside(lua_State*)
{
    g_Inside.store(true);
    return 0;
}

struct State
{
    lua_State* L = luaL_newstate();
    State()
    {
        luaL_openlibs(L);
        lua_register(L, "inside", &Inside);
        VelmoraLua::AttachInterruptibleState(L);
    }
    ~State()
    {
        VelmoraLua::DetachInterruptibleState(L);
        lua_close(L);
    }
    // Runs `code` as chunk "loop"; the error's text, or "" when it returned.
    std::string Run(const char* code)
    {
        if (luaL_loadbuffer(L, code, std::strlen(code), "=loop") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return lua_tostring(L, -1);
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result.empty() ? "" : "returned " + result;
    }
};

// Asks for the interrupt once the script is inside its loop.
std::thread AskWhenInside(const char* reason)
{
    g_Inside.store(false);
    return std::thread([reason] {
        while (!g_Inside.load())
            std::this_thread::yield();
        EXPECT_TRUE(VelmoraLua::RequestScriptInterrupt(reason));
    });
}
} // namespace scriptinterrupt_tests

TEST(ScriptInterrupt, AScriptThatNeverReturnsIsStoppedWithAnErrorNamingItsLineAndTheStateGoesOn)
{
    namespace t = scriptinterrupt_tests;
    // With the compiler off, as the development setting runs: every loop reaches the check.
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    t::State state;
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    struct Case
    {
        const char* what;
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"an empty endless loop", "inside()\nwhile true do end", "loop:2: script interrupted: the test"},
        {"a loop that calls and allocates", "local t = {}\ninside()\nwhile true do\n  t[#t % 64 + 1] = tostring(#t)\nend",
         "loop:4: script interrupted: the test"},
        {"deep in its own calls", "local function f(n) if n == 0 then inside() while true do end end return f(n - 1) end\nf(50)",
         "loop:1: script interrupted: the test"},
    };
    for (const Case& c : cases)
    {
        std::thread asker = t::AskWhenInside("the test");
        EXPECT_EQ(state.Run(c.code), c.error) << c.what;
        asker.join();
    }
    // A script that catches it goes on, and the state runs the next call untouched.
    std::thread asker = t::AskWhenInside("the test");
    EXPECT_EQ(state.Run("local ok, e = pcall(function() inside() while true do end end)\nreturn e"),
              "returned loop:1: script interrupted: the test");
    asker.join();
    EXPECT_EQ(state.Run("return 1 + 1"), "returned 2");
}

TEST(ScriptInterrupt, AWithdrawnRequestStopsNothingAndADetachedStateTakesNone)
{
    namespace t = scriptinterrupt_tests;
    {
        t::State state;
        ASSERT_TRUE(VelmoraLua::RequestScriptInterrupt("withdrawn"));
        VelmoraLua::WithdrawScriptInterrupt();
        EXPECT_EQ(state.Run("local n = 0 for i = 1, 1000 do n = n + i end return n"), "returned 500500");
    }
    EXPECT_FALSE(VelmoraLua::RequestScriptInterrupt("no state"));
}

namespace scriptinterrupt_tests
{
// The development limit's request, made from inside the run (the watcher's thread makes it while
// the run is under way): the hook fires at the script's next instruction.
int Ask(lua_State*)
{
    VelmoraLua::RequestScriptInterrupt("the test's limit");
    return 0;
}

// An engine call made from inside a run (a C function of the bridge calling a script's function
// back): its error comes back to C, which goes on as the bridge's handlers do.
int CallBack(lua_State* L)
{
    lua_settop(L, 1);
    lua_pushboolean(L, vlua_pcall_bounded(L, 0, 0, 0) == 0);
    return 1;
}

// Runs `code` as the engine's call does (the bridge's bounded call): the error's text, or
// "returned ..." when it returned.
std::string RunAsEngine(lua_State* L, const char* code)
{
    std::string result;
    if (luaL_loadbuffer(L, code, std::strlen(code), "=run") != 0 || vlua_pcall_bounded(L, 0, 1, 0) != 0)
        result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(no message)";
    else
        result = std::string("returned ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_settop(L, 0);
    return result;
}
} // namespace scriptinterrupt_tests

// A run the interrupt stopped stays stopped until it returns to the engine, however the script
// catches the error (each catch used to let it go on to the next request); a run it started
// before any request, the engine's next call, runs normally.
TEST(ScriptInterrupt, AnInterruptedRunEndsWhateverTheScriptCatchesAndTheNextCallRunsNormally)
{
    namespace t = scriptinterrupt_tests;
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    t::State state;
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    lua_register(state.L, "ask", &t::Ask);
    lua_register(state.L, "callback", &t::CallBack);
    struct Case
    {
        const char* what;
        const char* code;
    };
    const Case cases[] = {
        {"pcall inside a loop", "for i = 1, 3 do pcall(function() ask() while true do end end) end return 'ran on'"},
        {"xpcall with a handler that loops",
         "for i = 1, 3 do xpcall(function() ask() while true do end end, function(e) ask() while true do end end) end\n"
         "return 'ran on'"},
        {"a coroutine resumed in a loop",
         "for i = 1, 3 do coroutine.resume(coroutine.create(function() ask() while true do end end)) end return 'ran on'"},
        {"coroutine.wrap under pcall",
         "for i = 1, 3 do pcall(coroutine.wrap(function() ask() while true do end end)) end return 'ran on'"},
        {"nested pcalls",
         "for i = 1, 3 do pcall(function() pcall(function() pcall(function() ask() while true do end end) end) end)\n"
         "end return 'ran on'"},
        {"a library's callback under pcall",
         "for i = 1, 3 do pcall(string.gsub, 'a', 'a', function() ask() while true do end end) end return 'ran on'"},
        {"an engine call nested in the run", "for i = 1, 3 do callback(function() ask() while true do end end) end return 'ran on'"},
        {"caught and returned at once", "local ok, e = pcall(function() ask() while true do end end) return e"},
    };
    for (const Case& c : cases)
    {
        // Raised again with the first error's text: where the run was stopped.
        EXPECT_EQ(t::RunAsEngine(state.L, c.code), "run:1: script interrupted: the test's limit") << c.what;
        // The next call: a new run, nothing asked.
        EXPECT_EQ(t::RunAsEngine(state.L, "local n = 0 for i = 1, 1000 do n = n + i end return n"), "returned 500500")
            << "after " << c.what;
    }
    // A run outside the bridge's calls (none under way) gets the request's one error.
    EXPECT_EQ(state.Run("local ok, e = pcall(function() ask() while true do end end)\nreturn e"),
              "returned loop:1: script interrupted: the test's limit");
    EXPECT_EQ(state.Run("return 1 + 1"), "returned 2");
}

namespace scriptinterrupt_tests
{
int AskForGood(lua_State*)
{
    VelmoraLua::RequestScriptInterrupt("the end", true);
    return 0;
}
} // namespace scriptinterrupt_tests

// An interrupt asked when its run is over (the watcher's ask arriving as the run returns, or
// between runs) stops nothing: the next run is another's. The end's ask stops whatever runs next.
// A run that asks and returns with no instruction after it is a C function the engine calls.
TEST(ScriptInterrupt, AnInterruptAskedAfterItsRunEndedStopsTheNextRunOnlyWhenItIsTheEnds)
{
    namespace t = scriptinterrupt_tests;
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    t::State state;
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    lua_State* L = state.L;
    lua_register(L, "ask", &t::Ask);
    auto engineCallsC = [L](lua_CFunction f) {
        lua_pushcfunction(L, f);
        EXPECT_EQ(vlua_pcall_bounded(L, 0, 0, 0), 0);
    };
    struct Row
    {
        const char* what;
        std::function<void()> ask;
        const char* next; // what the next run gives
    };
    const char* const sum = "returned 500500";
    const Row rows[] = {
        {"the watcher's ask as its run returns", [&] { engineCallsC(&t::Ask); }, sum},
        {"the watcher's ask between runs", [] { VelmoraLua::RequestScriptInterrupt("the test's limit"); }, sum},
        {"the watcher's ask of a run that caught it and returned",
         [&] { EXPECT_EQ(t::RunAsEngine(L, "pcall(function() ask() end) return 'x'"), "run:1: script interrupted: the test's limit"); },
         sum},
        {"the end's ask as its run returns", [&] { engineCallsC(&t::AskForGood); }, "run:1: script interrupted: the end"},
        {"the end's ask between runs", [] { VelmoraLua::RequestScriptInterrupt("the end", true); },
         "run:1: script interrupted: the end"},
    };
    for (const Row& row : rows)
    {
        row.ask();
        EXPECT_EQ(t::RunAsEngine(L, "local n = 0 for i = 1, 1000 do n = n + i end return n"), row.next) << row.what;
        VelmoraLua::WithdrawScriptInterrupt();
        EXPECT_EQ(t::RunAsEngine(L, "return 1 + 1"), "returned 2") << "after " << row.what;
    }
}

// xpcall as the guard gives it keeps LuaJIT's: the handler takes the error object as raised
// (a number stays a number), and LuaJIT's xpcall behind the guard is not reached, nor the guard
// undone, through the debug library's upvalue functions: with LuaJIT's xpcall the handler ran
// for the interrupt's error, where no hook fires (one that loops held the run for good).
TEST(ScriptInterrupt, XpcallKeepsItsErrorObjectsAndTheGuardsFunctionsAreNotReachedPastIt)
{
    namespace t = scriptinterrupt_tests;
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    t::State state;
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    lua_register(state.L, "ask", &t::Ask);
    struct Case
    {
        const char* what;
        const char* code;
        const char* result;
    };
    const Case objects[] = {
        {"a number", "return type(select(2, xpcall(function() error(42, 0) end, function(e) return e end)))", "returned number"},
        {"a table", "return type(select(2, xpcall(function() error({}) end, function(e) return e end)))", "returned table"},
        {"nil", "return type(select(2, xpcall(function() error() end, function(e) return e end)))", "returned nil"},
        {"a boolean", "return type(select(2, xpcall(function() error(false) end, function(e) return e end)))",
         "returned boolean"},
        {"a string", "return select(2, xpcall(function() error('x', 0) end, function(e) return e .. '!' end))", "returned x!"},
    };
    for (const Case& c : objects)
        EXPECT_EQ(t::RunAsEngine(state.L, c.code), c.result) << c.what;
    // Each way, then a run the interrupt stops: its handler must not run, nor the run go on.
    const char* ways[] = {
        "local _, found = debug.getupvalue(xpcall, 1) if type(found) == 'function' then xpcall = found end",
        "debug.setupvalue(xpcall, 2, function(h) return h end)",
        "local function same(h) return h end local function holder() return same end\n"
        "pcall(debug.upvaluejoin, xpcall, 2, holder, 1)",
        "local found local function get() return found end\n"
        "pcall(debug.upvaluejoin, get, 1, xpcall, 1) if type(get()) == 'function' then xpcall = get() end",
    };
    const std::string stopped =
        "Handled = false\n"
        "xpcall(function() debug.sethook() ask() while true do end end, function(e) Handled = true return e end)\n"
        "return 'ran on'";
    for (const char* way : ways)
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        VelmoraLua::AttachInterruptibleState(L);
        lua_register(L, "ask", &t::Ask);
        EXPECT_EQ(t::RunAsEngine(L, way).rfind("returned", 0), 0u) << way;
        EXPECT_EQ(t::RunAsEngine(L, stopped.c_str()), "run:2: script interrupted: the test's limit") << way;
        lua_getglobal(L, "Handled");
        EXPECT_FALSE(lua_toboolean(L, -1)) << way;
        lua_pop(L, 1);
        VelmoraLua::DetachInterruptibleState(L);
        lua_close(L);
        VelmoraLua::AttachInterruptibleState(state.L);
    }
}

// The bound's hook stays through LuaJIT's debug.sethook behind the guard too: taken through
// debug.getupvalue, it cleared the hook and the script ran on past its bound. The script spends
// processor time past the bound, then returns.
TEST(ScriptInterrupt, TheBoundsHookIsNotClearedThroughTheGuardedSetHooksUpvalue)
{
    namespace t = scriptinterrupt_tests;
    t::State state;
    ASSERT_TRUE(VelmoraLua::BoundScripts(std::chrono::steady_clock::now() + std::chrono::milliseconds(200), "the test's bound"));
    const std::string result = t::RunAsEngine(state.L,
        "local _, found = debug.getupvalue(debug.sethook, 1) if type(found) == 'function' then found() end\n"
        "local start = os.clock() while os.clock() - start < 0.6 do end return 'ran on'");
    VelmoraLua::ClearScriptBound();
    EXPECT_NE(result.find("script interrupted: the test's bound"), std::string::npos) << result;
}

namespace scriptinterrupt_tests
{
std::vector<std::string> g_Ran;

int Ran(lua_State* L)
{
    g_Ran.push_back(luaL_checkstring(L, 1));
    return 0;
}

// A C call that takes a while (a large string.rep, a blocking call): the looks at the clock
// come between the calls.
int g_SlowCalls = 0;
int Slow(lua_State*)
{
    ++g_SlowCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

size_t Count(const std::string& what)
{
    size_t n = 0;
    for (const std::string& line : g_Ran)
        n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
}
} // namespace scriptinterrupt_tests

// The end's close runs every script finalizer (a proxy's, one two proxies share, one stored
// again through debug.getmetatable) once, as an ordinary call that the end's bound stops (the
// ways past the guard, debug.setmetatable on a userdata and ffi, are refused, their finalizers
// never run): one that never returns, one that
// catches the interrupt and loops on, and two that take the hook the bound is away (clearing it,
// or setting one of their own) and one that loops over a slow C call are each stopped after
// their own bound, and the others
// still run; one that makes a new finalizable object each time it runs is left after the last
// round; the collector's calls at lua_close run none of them again (the report goes through a
// script's print, which runs unbounded). Past the end's time for them none runs, there or at
// lua_close.
TEST(ScriptInterrupt, TheEndsCloseRunsEachScriptFinalizerOnceWithinItsBound)
{
    namespace t = scriptinterrupt_tests;
    for (bool late : {false, true})
    {
        SCOPED_TRACE(late ? "past the end's time" : "within the end's time");
        t::g_Ran.clear();
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        vlua_open(L);
        lua_register(L, "ran", &t::Ran);
        lua_register(L, "slow", &t::Slow);
        t::g_SlowCalls = 0;
        VelmoraLua::AttachInterruptibleState(L);
        const char* code = R"(
            print = function(s) ran("print: " .. s) end
            local function finalizer(name) return function() ran(name) end end
            A = newproxy(true) getmetatable(A).__gc = finalizer("shared")
            B = newproxy(A)
            C = newproxy(true) getmetatable(C).__gc = function() end
            debug.getmetatable(C).__gc = finalizer("via debug.getmetatable")
            -- Ways past the guard, refused: the object would have kept its finalizer unnoted.
            local ok = pcall(debug.setmetatable, newproxy(false), {__gc = finalizer("escaped plain")})
            ran(ok and "installed" or "refused")
            Kept = newproxy(true)
            local mt = {}
            ok = pcall(debug.setmetatable, Kept, mt)
            mt.__gc = finalizer("escaped later")
            ran(ok and "installed" or "refused")
            ok = pcall(function() return require("ffi") end)
            ran(ok and "installed" or "refused")
            do local lost = newproxy(true) getmetatable(lost).__gc = finalizer("unreachable") end
            Loop = newproxy(true) getmetatable(Loop).__gc = function() while true do end end
            Catch = newproxy(true)
            getmetatable(Catch).__gc = function() while true do pcall(function() while true do end end) end end
            local function chain() ran("chain") local p = newproxy(true) getmetatable(p).__gc = chain end
            Chain = newproxy(true) getmetatable(Chain).__gc = chain
            Unhook = newproxy(true) getmetatable(Unhook).__gc = function() debug.sethook() while true do end end
            OwnHook = newproxy(true)
            getmetatable(OwnHook).__gc = function()
                while true do debug.sethook(function() end, "", 100000000) end
            end
            Slow = newproxy(true) getmetatable(Slow).__gc = function() while true do slow() end end)";
        ASSERT_EQ(luaL_loadbuffer(L, code, std::strlen(code), "=finalizers"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
        const auto start = std::chrono::steady_clock::now();
        VelmoraLua::BoundTheEnd(start + (late ? std::chrono::seconds(0) : std::chrono::seconds(20)));
        const VelmoraLua::ScriptFinalizersRun run = VelmoraLua::RunScriptFinalizersBounded(L);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        VelmoraLua::DetachInterruptibleState(L);
        lua_close(L);
        std::string seen;
        for (const std::string& line : t::g_Ran)
            seen += line + "\n";
        if (late)
        {
            EXPECT_EQ(seen, "refused\nrefused\nrefused\n");
            EXPECT_EQ(run.ran, 0);
            EXPECT_EQ(run.skipped, 10); // A, B, C, the unreachable one, Loop, Catch, Chain, Unhook, OwnHook, Slow
            continue;
        }
        EXPECT_EQ(t::Count("shared"), 2u) << seen;
        EXPECT_EQ(t::Count("via debug.getmetatable"), 1u) << seen;
        EXPECT_EQ(t::Count("refused"), 3u) << seen;
        EXPECT_EQ(t::Count("escaped"), 0u) << seen;
        EXPECT_EQ(t::Count("unreachable"), 1u) << seen;
        EXPECT_EQ(t::Count("chain"), size_t(VelmoraLua::kFinalizerRounds)) << seen;
        EXPECT_EQ(t::Count("print: A finalizer (__gc) raised; the error goes no further: finalizers:"), 5u) << seen;
        // Loop, Catch, the two that take the hook away (clearing it, or setting their own) and the
        // slow calls' loop, stopped at its first look past its bound (a tenth of a second: two or
        // three calls).
        EXPECT_EQ(t::Count("script interrupted: the client is ending"), 5u) << seen;
        EXPECT_LE(t::g_SlowCalls, 10);
        EXPECT_EQ(run.unrun, 1);
        EXPECT_EQ(run.skipped, 0);
        // Each stopped after its own bound, far within the end's.
        EXPECT_LT(took, 10.0);
    }
}

namespace scriptinterrupt_tests
{
// The watchdog's request, made from a thread of its own while the run is under way (the asking
// thread is started and joined inside the run: no timing).
int AskFromAnotherThread(lua_State*)
{
    std::thread([] { VelmoraLua::RequestScriptInterrupt("the test's limit"); }).join();
    return 0;
}
} // namespace scriptinterrupt_tests

// The request reaches the run under way on the attached state whichever thread runs it: the
// thread that attached it may be another, or may have exited since (its handle was kept, so the
// run of a state attached elsewhere was never stopped, and the handle dangled).
TEST(ScriptInterrupt, ARequestStopsTheRunOnTheThreadThatRunsTheStateWhicheverThreadAttachedIt)
{
    namespace t = scriptinterrupt_tests;
    const char* code = "ask() local n = 0 for i = 1, 200000 do n = n + 1 end return n";
    struct Row
    {
        const char* what;
        bool attachElsewhere; // made and attached on a thread that exits before the run
        bool runElsewhere; // run on a thread of its own
    };
    const Row rows[] = {
        {"attached and run on one thread", false, false},
        {"attached on a thread that has exited", true, false},
        {"run on another thread than the one that attached it", false, true},
        {"attached on an exited thread, run on a third", true, true},
    };
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    for (const Row& row : rows)
    {
        std::unique_ptr<t::State> state;
        if (row.attachElsewhere)
            std::thread([&state] { state = std::make_unique<t::State>(); }).join();
        else
            state = std::make_unique<t::State>();
        lua_register(state->L, "ask", &t::AskFromAnotherThread);
        std::string result;
        if (row.runElsewhere)
            std::thread([&] { result = t::RunAsEngine(state->L, code); }).join();
        else
            result = t::RunAsEngine(state->L, code);
        EXPECT_EQ(result, "run:1: script interrupted: the test's limit") << row.what;
        // The next call runs normally.
        EXPECT_EQ(t::RunAsEngine(state->L, "return 1 + 1"), "returned 2") << row.what;
    }
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
}

namespace scriptinterrupt_tests
{
// A coroutine of the run's state resumed, to its end, on a thread of its own while the run waits
// (the thread is joined inside the run: no timing).
int ResumeElsewhere(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    std::thread([co] { vlua_resume_bounded(co, 0); }).join();
    return 0;
}
} // namespace scriptinterrupt_tests

// The run stays the watched one once a coroutine of its state has run on another thread and
// returned: that run's end took the record to none, and the request asked after it stopped nothing.
TEST(ScriptInterrupt, ARequestStopsTheRunAfterACoroutineOfItsStateRanOnAnotherThread)
{
    namespace t = scriptinterrupt_tests;
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    {
        t::State state;
        lua_register(state.L, "ask", &t::AskFromAnotherThread);
        lua_register(state.L, "elsewhere", &t::ResumeElsewhere);
        EXPECT_EQ(t::RunAsEngine(state.L, "elsewhere(coroutine.create(function() end)) ask() "
                                          "local n = 0 for i = 1, 200000 do n = n + 1 end return n"),
                  "run:1: script interrupted: the test's limit");
        EXPECT_EQ(t::RunAsEngine(state.L, "return 1 + 1"), "returned 2");
    }
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
}
