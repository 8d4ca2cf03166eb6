// Where a script finalizer the collector met runs: not inside the collection (LuaJIT runs a __gc
// with every hook off) but once the engine's call returned, on the state's main thread, each
// once, its object alive until then; a chain of them a bounded number of rounds at a time, the
// close's pass taking what is left. Entered as the engine enters (vlua_pcall_bounded).
#include "LuaFixture.h"

#include <cstdlib>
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

namespace finalizerqueue_tests
{
// An allocator that refuses the Nth growth after it is armed (only that one), counting from the
// script's arm().
struct Budget
{
    long countdown = 0; // 0: disarmed
    long armedWith = 0;
    bool hit = false;
};

void* BudgetAlloc(void* ud, void* p, size_t osize, size_t nsize)
{
    auto* budget = static_cast<Budget*>(ud);
    if (nsize == 0)
    {
        std::free(p);
        return nullptr;
    }
    if (nsize > osize && budget->countdown > 0 && --budget->countdown == 0)
    {
        budget->hit = true;
        return nullptr;
    }
    return std::realloc(p, nsize);
}

int Arm(lua_State* L)
{
    auto* budget = static_cast<Budget*>(lua_touserdata(L, lua_upvalueindex(1)));
    budget->countdown = budget->armedWith;
    return 0;
}

// `code` run as the engine runs it (counted: its return runs the queue), or as a raw call.
std::string RunOn(lua_State* S, const char* code, bool counted = true)
{
    std::string err;
    if (luaL_loadstring(S, code) != 0 || (counted ? vlua_pcall_bounded(S, 0, 0, 0) : lua_pcall(S, 0, 0, 0)) != 0)
        err = lua_tostring(S, -1) != nullptr ? lua_tostring(S, -1) : "?";
    lua_settop(S, 0);
    return err;
}

std::string GlobalOf(lua_State* S, const char* name)
{
    lua_getglobal(S, name);
    const std::string value = lua_isnil(S, -1) ? "nil" : (lua_tostring(S, -1) != nullptr ? lua_tostring(S, -1) : "?");
    lua_pop(S, 1);
    return value;
}
} // namespace finalizerqueue_tests

// Memory running out anywhere between a finalizer's error and the end of its report (the message,
// the traceback, print's call), on each way a finalizer runs: the report is made or dropped and
// the process goes on, never the panic handler (which ends it). Every allocation after the
// script's arm() is refused in turn, one per row, until none is left to refuse.
TEST(FinalizerQueueMemory, AnAllocationThatFailsDuringAFinalizersReportIsDroppedNeverThePanic)
{
    using namespace finalizerqueue_tests;
    struct Path
    {
        const char* what;
        const char* make; // a finalizable object whose finalizer arms the budget and raises
        bool counted; // made in a run the engine counts (its return runs the queue)
        int how; // 0: the run's return; 1: the frame's step; 2: the close's pass
    };
    const char* finalized = "function Finalized() local p = newproxy(true)\n"
                            "  getmetatable(p).__gc = function() Ran = Ran + 1 arm() error('boom', 0) end return p end";
    const Path paths[] = {
        {"the engine's call returns", "do local p = Finalized() end collectgarbage()", true, 0},
        {"the frame's step", "do local p = Finalized() end collectgarbage()", false, 1},
        {"the close's pass", "Keep = Finalized()", true, 2},
    };
    for (const Path& path : paths)
    {
        Budget budget;
        lua_State* S = lua_newstate(&BudgetAlloc, &budget);
        ASSERT_NE(S, nullptr);
        vlua_open(S);
        lua_pushlightuserdata(S, &budget);
        lua_pushcclosure(S, &Arm, 1);
        lua_setglobal(S, "arm");
        ASSERT_EQ(RunOn(S, finalized), "");
        ASSERT_EQ(RunOn(S, "Reports = 0 print = function(s) if s:find('boom') then Reports = Reports + 1 end end"), "");
        int rows = 0;
        for (long n = 1; n <= 4000; ++n)
        {
            ASSERT_EQ(RunOn(S, "Ran = 0"), "");
            budget.armedWith = n;
            budget.hit = false;
            ASSERT_EQ(RunOn(S, path.make, path.counted), "") << path.what << ", allocation " << n;
            if (path.how == 1)
                vlua_run_queued_finalizers(S);
            if (path.how == 2)
            {
                int skipped = 0, unrun = 0;
                vlua_run_script_finalizers(S, 3, nullptr, &skipped, &unrun);
            }
            budget.countdown = 0;
            ++rows;
            EXPECT_EQ(GlobalOf(S, "Ran"), "1") << path.what << ", allocation " << n;
            // The state goes on.
            EXPECT_EQ(RunOn(S, "Keep = nil collectgarbage()"), "") << path.what << ", allocation " << n;
            if (!budget.hit)
                break; // the report's end came before the Nth allocation
        }
        EXPECT_GT(rows, 3) << path.what;
        // With memory enough, the last row's report was made.
        EXPECT_NE(GlobalOf(S, "Reports"), "0") << path.what;
        lua_close(S);
    }
}

// Two states on one thread: one state's queue waits for none of the other's runs. A finalizer
// queued in a run nested in the other state's (its return runs no queue), or by a raw call, runs
// at its own state's next return, whatever the other state's returns ran in between.
TEST_F(FinalizerQueueTest, AStatesQueueRunsAtItsOwnReturnWhateverAnotherStateOnTheThreadRan)
{
    using namespace finalizerqueue_tests;
    lua_State* B = luaL_newstate();
    vlua_open(B);
    // callB(code) from A runs code in B, nested in A's run.
    lua_pushlightuserdata(L, B);
    lua_pushcclosure(
        L,
        [](lua_State* A) -> int {
            auto* S = static_cast<lua_State*>(lua_touserdata(A, lua_upvalueindex(1)));
            lua_pushstring(A, RunOn(S, luaL_checkstring(A, 1)).c_str());
            return 1;
        },
        1);
    lua_setglobal(L, "callB");
    const char* queue = "Ran = 0 do local p = newproxy(true) getmetatable(p).__gc = function() Ran = Ran + 1 end end\n"
                        "collectgarbage() collectgarbage()";
    struct Row
    {
        const char* what;
        bool inB; // the finalizer is B's (else A's)
        bool nested; // queued in B's run nested in A's run (else by a raw call)
    };
    const Row rows[] = {
        {"B's, queued in a run nested in A's", true, true},
        {"B's, queued by a raw call, A's call returns", true, false},
        {"A's, queued by a raw call, B's call returns", false, false},
    };
    for (const Row& row : rows)
    {
        lua_State* owner = row.inB ? B : L;
        lua_State* other = row.inB ? L : B;
        if (row.nested)
        {
            lua_pushstring(L, queue);
            lua_setglobal(L, "Queue");
            ASSERT_EQ(RunOn(L, "local e = callB(Queue) assert(e == '', e)"), "") << row.what;
        }
        else
        {
            ASSERT_EQ(RunOn(owner, queue, false), "") << row.what;
            ASSERT_EQ(RunOn(other, "local x = 1"), "") << row.what;
        }
        EXPECT_EQ(GlobalOf(owner, "Ran"), "0") << row.what << ": ran inside the collection";
        ASSERT_EQ(RunOn(owner, "local x = 1"), "") << row.what;
        EXPECT_EQ(GlobalOf(owner, "Ran"), "1") << row.what;
    }
    lua_close(B);
}
