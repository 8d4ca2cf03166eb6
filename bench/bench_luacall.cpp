// A call of a Lua function with one integer argument and one number result through
// LuaFunction (begin, push, call, read, end) against the same call by hand: vlua_prepare_call,
// lua_pushnumber, lua_pcall, lua_tonumber, lua_settop. Each iteration makes kCalls calls; the
// "ns_per_call" counter is the time of one. Argument 0 runs with the JIT on, 1 after
// jit.off(). The LuaFunction form should stay within 1.3x of the hand-made one.
#include "bench/BenchPrograms.h"

#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"

namespace
{
const int kCalls = 1000;

struct LuaCallBench
{
    LuaCallBench()
    {
        managed::Initialize("LuaCallBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        if (luaL_dostring(L, "function half(x) return x * 0.5 end") != 0)
            abort();
        function = state->FindFunction(managed::String::NewUTF8("half").Get());
        if (!function)
            abort();
    }
    void SetJit(bool on)
    {
        luaL_dostring(L, on ? "jit.on()" : "jit.off()");
        lua_settop(L, 0);
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    managed::Ref<VelmoraLua::LuaFunction> function;
};

LuaCallBench& Bench()
{
    static LuaCallBench* b = new LuaCallBench();
    return *b;
}

void SetCounter(benchmark::State& st)
{
    st.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_LuaFunctionCall(benchmark::State& st)
{
    LuaCallBench& b = Bench();
    b.SetJit(st.range(0) == 0);
    VelmoraLua::LuaFunction* f = b.function.Get();
    double sum = 0;
    for (auto _ : st)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            f->BeginCall();
            f->PushInt(i);
            f->Call();
            sum += f->ReadNumber();
            f->EndCall();
        }
    }
    benchmark::DoNotOptimize(sum);
    SetCounter(st);
}

void BM_HandMadeCall(benchmark::State& st)
{
    LuaCallBench& b = Bench();
    b.SetJit(st.range(0) == 0);
    lua_State* L = b.L;
    int ref = b.function->GetReference();
    double sum = 0;
    for (auto _ : st)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            int top = vlua_prepare_call(L, ref);
            lua_pushnumber(L, double(i));
            if (lua_pcall(L, 1, LUA_MULTRET, top) != 0)
                abort();
            sum += lua_tonumber(L, top + 1);
            lua_settop(L, top - 1);
        }
    }
    benchmark::DoNotOptimize(sum);
    SetCounter(st);
}
} // namespace

BENCHMARK(BM_LuaFunctionCall)->Arg(0)->Arg(1);
BENCHMARK(BM_HandMadeCall)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
