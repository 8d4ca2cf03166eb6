// Pushing a managed object that Lua has not seen yet (a new slot in the state's object map,
// a new userdata with the class metatable, cached in the weak userdata table) against doing
// the same by hand: make the userdata, store the index, set the metatable, cache it. Both run
// in batches of 512 on one state; the stack and the collected userdata are cleared between
// batches outside the timing. The hand-made userdata is the bridge's form (the registry as
// its environment, which marks it as an object userdata). The push should stay within 1.3x
// of the hand-made form.
#include "bench/BenchPrograms.h"

#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/ScriptLoader.h"

namespace
{
const int kBatch = 512;

struct LuaStateBench
{
    LuaStateBench()
    {
        managed::Initialize("LuaStateBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        metaRef = state->GetTypeReference(managed::Corlib().object);
        for (int i = 0; i < kBatch; ++i)
            objects[i] = managed::New<managed::Object>();
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    int32_t metaRef = -1;
    managed::Ref<managed::Object> objects[kBatch];
};

LuaStateBench& Bench()
{
    static LuaStateBench* b = new LuaStateBench();
    return *b;
}

// Lets Lua collect the batch's userdata; their collectors give the slots back.
void ClearBatch(lua_State* L)
{
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void BM_PushNewObject(benchmark::State& st)
{
    LuaStateBench& b = Bench();
    lua_State* L = b.L;
    lua_checkstack(L, kBatch + 8);
    for (auto _ : st)
    {
        for (int i = 0; i < kBatch; ++i)
            VelmoraLua::LuaStack::PushUserData(L, b.objects[i].Get(), b.metaRef);
        st.PauseTiming();
        ClearBatch(L);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * kBatch);
}
BENCHMARK(BM_PushNewObject);

// The same userdata made by hand, with index numbers from a plain counter.
void BM_HandMadeUserdata(benchmark::State& st)
{
    LuaStateBench& b = Bench();
    lua_State* L = b.L;
    lua_checkstack(L, kBatch + 8);
    int next = 2;
    for (auto _ : st)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            int* p = static_cast<int*>(lua_newuserdata(L, sizeof(int)));
            *p = -1; // no slot: the collector leaves the map alone
            lua_pushvalue(L, LUA_REGISTRYINDEX);
            lua_setfenv(L, -2);
            lua_rawgeti(L, LUA_REGISTRYINDEX, b.metaRef);
            lua_setmetatable(L, -2);
            lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);
            lua_pushvalue(L, -2);
            lua_rawseti(L, -2, next + i);
            lua_pop(L, 1);
        }
        st.PauseTiming();
        ClearBatch(L);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * kBatch);
}
BENCHMARK(BM_HandMadeUserdata);
} // namespace

BENCHMARK_MAIN();
