// The development time limit (-script-time-limit): while no display-link tick comes, the watcher
// interrupts the running script each time the limit passes, so a script that catches the error in
// a pcall and loops on is stopped again. The application is the test backend, whose ticks do not
// move; the script runs on this thread, the watcher on its own.
#include "game/ScriptWatchdog.h"
#include "lua/clib/vlua.h"

extern "C" {
#include <luajit-2.1/lualib.h>
}
#include "lua/runtime/ScriptInterrupt.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST(ScriptWatchdog, AScriptThatCatchesTheInterruptAndLoopsOnIsInterruptedAgain)
{
    namespace w = VelmoraGame::scriptwatchdog_detail;
    pal::TestApplication application; // no tick comes
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    VelmoraLua::AttachInterruptibleState(L);
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    w::g_LimitReason = "the test's limit";
    std::atomic<bool> stop{false};
    std::thread watcher(&w::WatchTicks, 0.05, &stop);
    // Only where the watcher never asks again: the script is freed after 20 s, and says so.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread safety([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }))
            VelmoraLua::RequestScriptInterrupt("the test gave up");
    });
    const char* script = "local caught = {}\n"
                         "while #caught < 3 do\n"
                         "  local ok, e = pcall(function() while true do end end)\n"
                         "  caught[#caught + 1] = tostring(e)\n"
                         "  if caught[#caught]:find('gave up') then break end\n"
                         "end\n"
                         "return table.concat(caught, '|')";
    ASSERT_EQ(luaL_loadbuffer(L, script, std::strlen(script), "=loop"), 0);
    const int status = lua_pcall(L, 0, 1, 0);
    const std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    safety.join();
    stop.store(true);
    watcher.join();
    VelmoraLua::DetachInterruptibleState(L);
    lua_close(L);
    ASSERT_EQ(status, 0) << result;
    const std::string once = "loop:3: script interrupted: the test's limit";
    EXPECT_EQ(result, once + "|" + once + "|" + once);
}

// The script's whole run ends at the watcher's first interrupt, however it catches it (a pcall in
// a loop, an xpcall whose handler loops), and the engine's next call runs normally.
TEST(ScriptWatchdog, AnInterruptedRunEndsForGoodAndTheNextCallRunsNormally)
{
    namespace w = VelmoraGame::scriptwatchdog_detail;
    pal::TestApplication application; // no tick comes
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    VelmoraLua::AttachInterruptibleState(L);
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    w::g_LimitReason = "the test's limit";
    std::atomic<bool> stop{false};
    std::thread watcher(&w::WatchTicks, 0.05, &stop);
    // Only where a catch lets the run go on: it is ended after 10 s by the end's request, which
    // no catch holds, and says so.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread safety([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }))
            VelmoraLua::RequestScriptInterrupt("the test gave up", true);
    });
    auto run = [&](const char* script) {
        std::string result;
        if (luaL_loadbuffer(L, script, std::strlen(script), "=loop") != 0 || vlua_pcall_bounded(L, 0, 1, 0) != 0)
            result = std::string("error: ") + (lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "");
        else
            result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result;
    };
    const std::string caught = run("while true do pcall(function() while true do end end) end");
    const std::string handled =
        run("while true do xpcall(function() while true do end end, function() while true do end end) end");
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    safety.join();
    VelmoraLua::WithdrawScriptInterrupt();
    const std::string next = run("local n = 0 for i = 1, 100 do n = n + i end return tostring(n)");
    stop.store(true);
    watcher.join();
    VelmoraLua::DetachInterruptibleState(L);
    lua_close(L);
    EXPECT_EQ(caught, "error: loop:1: script interrupted: the test's limit");
    EXPECT_EQ(handled, "error: loop:1: script interrupted: the test's limit");
    EXPECT_EQ(next, "5050");
}

namespace scriptwatchdog_tests
{
// The finalizer's loop tells the test it is inside (the watcher starts then: only the finalizer
// runs while it times), and runs until interrupted or, where no interrupt reaches it, released
// by the test after 5 s.
std::atomic<bool> g_Inside{false};
std::atomic<bool> g_Released{false};
std::vector<std::string> g_Printed;

int Inside(lua_State*)
{
    g_Inside.store(true);
    return 0;
}

int Released(lua_State* L)
{
    lua_pushboolean(L, g_Released.load());
    return 1;
}

int Print(lua_State* L)
{
    g_Printed.emplace_back(lua_tostring(L, 1) != nullptr ? lua_tostring(L, 1) : "");
    return 0;
}
} // namespace scriptwatchdog_tests

// A script finalizer met by the collector (LuaJIT runs a __gc with every hook off) that never
// returns is ended by the watchdog as any run is, and the engine's next call runs: the collector
// queues it, and it runs as a run of its own once the engine's call returns. However the
// collection came, wherever it ran, and whatever the finalizer catches.
TEST(ScriptWatchdog, AnEndlessFinalizerTheCollectorMetIsEndedAndTheNextCallRuns)
{
    namespace w = VelmoraGame::scriptwatchdog_detail;
    namespace t = scriptwatchdog_tests;
    pal::TestApplication application; // no tick comes
    VelmoraLua::SetScriptsInterruptibleEverywhere(true);
    lua_State* L = luaL_newstate();
    vlua_open(L);
    VelmoraLua::AttachInterruptibleState(L);
    VelmoraLua::SetScriptsInterruptibleEverywhere(false);
    lua_register(L, "inside", &t::Inside);
    lua_register(L, "released", &t::Released);
    lua_register(L, "print", &t::Print);
    w::g_LimitReason = "the test's limit";
    auto run = [&](const std::string& script) {
        std::string result;
        if (luaL_loadbuffer(L, script.data(), script.size(), "=fin") != 0 || vlua_pcall_bounded(L, 0, 1, 0) != 0)
            result = std::string("error: ") + (lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "");
        else
            result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result;
    };
    const std::string prelude = "local function endless() inside() while not released() do end end\n"
                                "local function finalized(f) local p = newproxy(true) getmetatable(p).__gc = f return p end\n";
    struct Row
    {
        const char* what;
        const char* script; // drops X, whose finalizer is `endless` unless the row gives its own
    };
    const Row rows[] = {
        {"by allocation", "X = finalized(endless) X = nil\n"
                          "for i = 1, 64 do local s = string.rep('x', 1000000 + i) end"},
        {"by collectgarbage('step')", "X = finalized(endless) X = nil\n"
                                      "for i = 1, 100000 do if collectgarbage('step') then break end end"},
        {"by collectgarbage()", "X = finalized(endless) X = nil collectgarbage()"},
        {"inside a coroutine", "X = finalized(endless)\n"
                               "coroutine.wrap(function() X = nil collectgarbage() end)()"},
        {"queued by another finalizer", "X = finalized(function() local y = finalized(endless) y = nil collectgarbage() end)\n"
                                        "X = nil collectgarbage()"},
        {"one that catches the interrupt and loops on", "X = finalized(function() while not released() do pcall(endless) end end)\n"
                                                        "X = nil collectgarbage()"},
        {"one that catches it and raises its own error", "X = finalized(function() pcall(endless) error('its own') end)\n"
                                                         "X = nil collectgarbage()"},
    };
    for (const Row& row : rows)
    {
        t::g_Inside.store(false);
        t::g_Released.store(false);
        t::g_Printed.clear();
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        // The watcher starts once the finalizer is inside its loop; where that never comes, or no
        // interrupt ends the loop, the finalizer is released after 5 s.
        std::thread watcher([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!t::g_Inside.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (t::g_Inside.load())
                w::WatchTicks(0.05, &stop);
        });
        std::thread safety([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(5), [&] { return finished; }))
                t::g_Released.store(true);
        });
        const std::string result = run(prelude + row.script + "\nreturn 'returned'");
        stop.store(true);
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
        safety.join();
        VelmoraLua::WithdrawScriptInterrupt();
        EXPECT_EQ(result, "returned") << row.what;
        EXPECT_FALSE(t::g_Released.load()) << row.what << ": the finalizer ran until released";
        std::string printed;
        for (const std::string& line : t::g_Printed)
            printed += line + "\n";
        // One report, of the interrupt where the loop was.
        EXPECT_EQ(t::g_Printed.size(), 1u) << row.what << ": " << printed;
        EXPECT_EQ(printed.rfind("A finalizer (__gc) raised; the error goes no further: fin:1: script interrupted: the test's limit", 0), 0u)
            << row.what << ": " << printed;
        EXPECT_EQ(run("local n = 0 for i = 1, 100 do n = n + i end return tostring(n)"), "5050") << "after " << row.what;
    }
    VelmoraLua::DetachInterruptibleState(L);
    lua_close(L);
}
