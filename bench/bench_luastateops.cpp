// The state's thin operations against the raw C API in the same run: a loop that pushes a
// number, stores it into a table by integer key and resets the top, through LuaState's
// LuaPushNumber/LuaRawSetI/LuaSetTop and through lua_pushnumber/lua_rawseti/lua_settop.
// The state's form should stay within 1.1x of the raw form.
#include "bench/BenchPrograms.h"

#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaState.h"

namespace
{
const int kBatch = 1024;

struct LuaStateOpsBench
{
    LuaStateOpsBench()
    {
        managed::Initialize("LuaStateOpsBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        lua_settop(L, 0);
        lua_createtable(L, kBatch, 0);
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

LuaStateOpsBench& Bench()
{
    static LuaStateOpsBench* b = new LuaStateOpsBench();
    return *b;
}

void BM_StateThinOps(benchmark::State& st)
{
    VelmoraLua::LuaState* s = Bench().state.Get();
    for (auto _ : st)
    {
        for (int i = 1; i <= kBatch; ++i)
        {
            s->LuaPushNumber(double(i));
            s->LuaPushNumber(0.5);
            s->LuaSetTop(2);
            s->LuaRawSetI(1, i);
        }
    }
    st.SetItemsProcessed(st.iterations() * kBatch);
}
BENCHMARK(BM_StateThinOps);

void BM_RawCApi(benchmark::State& st)
{
    lua_State* L = Bench().L;
    for (auto _ : st)
    {
        for (int i = 1; i <= kBatch; ++i)
        {
            lua_pushnumber(L, double(i));
            lua_pushnumber(L, 0.5);
            lua_settop(L, 2);
            lua_rawseti(L, 1, i);
        }
    }
    st.SetItemsProcessed(st.iterations() * kBatch);
}
BENCHMARK(BM_RawCApi);
} // namespace

BENCHMARK_MAIN();
