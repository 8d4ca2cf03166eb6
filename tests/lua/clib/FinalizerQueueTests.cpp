// Where a script finalizer the collector met runs: not inside the collection (LuaJIT runs a __gc
// with every hook off) but once the engine's call returned, on the state's main thread, each
// once, its object alive until then; a chain of them a bounded number of rounds at a time, the
// close's pass taking what is left. Entered as the engine enters (vlua_pcall_bounded).
#include "LuaFixture.h"

#include <string>

namespace finalizerqueue_tests
{
class FinalizerQueueTest : public LuaFixture
{
protected:
    // `code` run as the engine's call; "" or the error.
    std::string Call(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string err;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=call") != 0 || vlua_pcall_bounded(L, 0, 0, 0) != 0)
            err = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
        return err;
    }

    // A global read without running a call (no queue run in between).
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        const std::string value = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return value;
    }
};
} // namespace finalizerqueue_tests

using finalizerqueue_tests::FinalizerQueueTest;

TEST_F(FinalizerQueueTest, AFinalizerTheCollectorMetRunsOnceTheEnginesCallReturnedOnceItsObjectAlive)
{
    ASSERT_EQ(Call("Ran = 0 Seen = ''\n"
                   "function Finalized(tag) local p = newproxy(true) local mt = getmetatable(p) mt.tag = tag\n"
                   "  mt.__gc = function(o) Ran = Ran + 1 Seen = Seen .. getmetatable(o).tag end return p end"),
              "");
    struct Row
    {
        const char* what;
        const char* code; // makes a finalizable object and lets it go; sets During
    };
    const Row rows[] = {
        {"a full collection", "do local p = Finalized('a') end collectgarbage() During = Ran"},
        {"collection steps", "do local p = Finalized('a') end\n"
                             "for i = 1, 100000 do if collectgarbage('step') then break end end During = Ran"},
        {"allocation", "do local p = Finalized('a') end\n"
                       "for i = 1, 64 do local s = string.rep('x', 1000000 + i) end During = Ran"},
        {"in a coroutine", "do local p = Finalized('a') end\n"
                           "coroutine.wrap(function() collectgarbage() end)() During = Ran"},
    };
    for (const Row& row : rows)
    {
        ASSERT_EQ(Call("Ran = 0 Seen = ''"), "");
        EXPECT_EQ(Call(row.code), "") << row.what;
        EXPECT_EQ(Global("During"), "0") << row.what << ": ran inside the collection";
        EXPECT_EQ(Global("Ran"), "1") << row.what << ": not run at the call's return";
        EXPECT_EQ(Global("Seen"), "a") << row.what << ": its object was not whole";
        // Once: neither a later collection nor the close's pass runs it again.
        EXPECT_EQ(Call("collectgarbage() collectgarbage()"), "");
        int skipped = 0, unrun = 0;
        EXPECT_EQ(vlua_run_script_finalizers(L, 10, nullptr, &skipped, &unrun), 0) << row.what;
        EXPECT_EQ(Global("Ran"), "1") << row.what << ": ran again";
    }
}

// A finalizer that makes a new finalizable object each time it runs: a few rounds at each return
// (the call returns), and the close's pass runs its own rounds and counts what is left unrun. One
// queued by a collection no call returned from (a raw lua_pcall) runs in the close's pass.
TEST_F(FinalizerQueueTest, AChainRunsABoundedNumberAtEachReturnAndTheClosesPassTakesTheRest)
{
    ASSERT_EQ(Call("Ran = 0\n"
                   "local function chain() Ran = Ran + 1 local p = newproxy(true) getmetatable(p).__gc = chain\n"
                   "  p = nil collectgarbage() end\n"
                   "do local p = newproxy(true) getmetatable(p).__gc = chain end collectgarbage()"),
              "");
    EXPECT_EQ(Global("Ran"), "10");
    EXPECT_EQ(Call("Seen = Ran"), "");
    EXPECT_EQ(Global("Ran"), "20");
    int skipped = 0, unrun = 0;
    EXPECT_EQ(vlua_run_script_finalizers(L, 3, nullptr, &skipped, &unrun), 3);
    EXPECT_EQ(unrun, 1);
    EXPECT_EQ(Global("Ran"), "23");

    const char* raw = "Late = 0 do local p = newproxy(true) getmetatable(p).__gc = function() Late = Late + 1 end end\n"
                      "collectgarbage() collectgarbage()";
    ASSERT_EQ(luaL_loadstring(L, raw), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(Global("Late"), "0") << "ran inside the collection";
    EXPECT_EQ(vlua_run_script_finalizers(L, 3, nullptr, &skipped, &unrun), 1);
    EXPECT_EQ(Global("Late"), "1");
}
