// Costs of calls from Lua into the bridge's C library, against a plain lua_CFunction global.
// Each benchmark iteration runs a Lua loop of kCalls calls; the "ns_per_call" counter is the
// time of one call. Argument 0 runs with the JIT on, 1 after jit.off().
#include "bench/BenchPrograms.h"

#include <string>

#include "lua/clib/vlua.h"

namespace
{
constexpr int kCalls = 1000;

int Plain(lua_State* L)
{
    lua_pushinteger(L, 1);
    return 1;
}

int Method(lua_State* L)
{
    lua_pushinteger(L, 1);
    return 1;
}

int GetHp(lua_State* L)
{
    lua_pushinteger(L, 1);
    return 1;
}

struct BenchState
{
    lua_State* L;
    int loopRef;

    BenchState(bool jitOn, const char* body)
    {
        L = luaL_newstate();
        vlua_open(L);
        lua_register(L, "plain", Plain);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        int ref = vlua_class_begin(L, "Thing", 0, -1);
        vlua_reg_function(L, "Method", Method);
        vlua_reg_variable(L, "hp", GetHp, nullptr);
        vlua_class_end(L);
        lua_pop(L, 1);
        vlua_udata_push_new(L, ref, 5);
        lua_setglobal(L, "obj");
        luaL_dostring(L, jitOn ? "jit.on()" : "jit.off()");
        std::string code = "a = int64.new(5) b = int64.new(7) return function() local obj, a, b = obj, a, b "
                           "local Thing, plain, m = Thing, plain, obj.Method for i = 1, " +
                           std::to_string(kCalls) + " do " + body + " end end";
        if (luaL_dostring(L, code.c_str()) != 0)
            abort();
        loopRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    ~BenchState() { lua_close(L); }

    void RunOnce()
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loopRef);
        lua_call(L, 0, 0);
    }
};

void RunLoop(benchmark::State& state, const char* body)
{
    BenchState b(state.range(0) == 0, body);
    for (int i = 0; i < 10; ++i)
        b.RunOnce(); // let the JIT record its traces
    for (auto _ : state)
        b.RunOnce();
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_PlainCFunction(benchmark::State& state)
{
    RunLoop(state, "plain(obj)");
}

void BM_ClassMethodOnObject(benchmark::State& state)
{
    RunLoop(state, "obj:Method()");
}

void BM_ClassMethodThroughClassTable(benchmark::State& state)
{
    RunLoop(state, "Thing.Method(obj)");
}

void BM_FetchedMethodCall(benchmark::State& state)
{
    RunLoop(state, "m(obj)");
}

void BM_GetterField(benchmark::State& state)
{
    RunLoop(state, "local v = obj.hp");
}

void BM_Int64Add(benchmark::State& state)
{
    RunLoop(state, "local c = a + b");
}
} // namespace

BENCHMARK(BM_PlainCFunction)->Arg(0)->Arg(1);
BENCHMARK(BM_ClassMethodOnObject)->Arg(0)->Arg(1);
BENCHMARK(BM_ClassMethodThroughClassTable)->Arg(0)->Arg(1);
BENCHMARK(BM_FetchedMethodCall)->Arg(0)->Arg(1);
BENCHMARK(BM_GetterField)->Arg(0)->Arg(1);
BENCHMARK(BM_Int64Add)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
