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
#include <thread>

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
