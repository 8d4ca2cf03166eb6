// LuaFunction::Invoke with three typed arguments (an object, a Vector3, a number) and a number
// result against the same call made by hand on the C API: traceback handler, function, the
// three pushes, lua_pcall, lua_tonumber, lua_settop. The object goes through the bridge's
// object push in both (the C API has none of its own). Each iteration makes kCalls calls;
// "ns_per_call" is the time of one. The typed form should stay within 1.3x of the hand-made
// one; "heap_peak_growth_bytes" and "heap_live_alloc_delta" of the managed heap show that the
// calls allocate nothing (the Vector3 is not boxed).
#include "bench/BenchPrograms.h"
#include <string>
#include <unistd.h>
#include "engine/core/memory/BaseAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedCalls.h"

namespace bench_luatypedcall
{
const int kCalls = 1000;
const char kScript[] = "function score(o, v, n) return n + v.x + v.y + v.z + (o and 1 or 0) end";

// The shipped scripts, found from the program upwards.
std::string ScriptsFolder()
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string();
    while (!dir.empty())
    {
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos)
            break;
        dir.resize(slash);
        if (access((dir + "/lua/scripts/VelmoraStartup.lua").c_str(), R_OK) == 0)
            return dir + "/lua/scripts";
    }
    return std::string();
}

struct Fixture
{
    Fixture()
    {
        managed::Initialize("LuaTypedCallBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        state->AddScriptPath(managed::String::NewUTF8(ScriptsFolder().c_str()).Get());
        state->StartScripts();
        L = state->GetNative();
        if (luaL_dostring(L, kScript) != 0)
            abort();
        lua_settop(L, 0);
        function = state->FindFunction(managed::String::NewUTF8("score").Get());
        if (!function)
            abort();
        object = managed::Array::New(managed::Corlib().object, 1);
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    managed::Ref<VelmoraLua::LuaFunction> function;
    managed::Ref<managed::Array> object;
};

Fixture& Get()
{
    static Fixture* f = new Fixture();
    return *f;
}

void SetCounters(benchmark::State& st)
{
    st.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// Runs the body with the managed heap's peak raised to its current use, so any allocation in
// the loop shows as peak growth.
template <typename F>
void Measured(benchmark::State& st, F&& body)
{
    for (int i = 0; i < 50000; ++i) // warm-up: the object's slot, JIT traces, heap sizes
        body(i);
    // Both forms start from a collected Lua heap.
    lua_gc(Get().L, LUA_GCCOLLECT, 0);
    BaseAllocator* heap = GetMemoryManager().GetAllocator(kMemManaged);
    size_t gap = heap->GetPeakAllocatedMemorySize() - heap->GetAllocatedMemorySize();
    void* filler = gap > 0 ? AllocateMemory(gap, 16, kMemManaged, 0, __FILE__, __LINE__) : nullptr;
    size_t peak = heap->GetPeakAllocatedMemorySize();
    int live = heap->GetNumberOfAllocations();
    for (auto _ : st)
        for (int i = 0; i < kCalls; ++i)
            body(i);
    st.counters["heap_peak_growth_bytes"] = double(heap->GetPeakAllocatedMemorySize() - peak);
    st.counters["heap_live_alloc_delta"] = double(heap->GetNumberOfAllocations() - live);
    if (filler != nullptr)
        FreeMemory(filler, kMemManaged);
    SetCounters(st);
}
} // namespace bench_luatypedcall

static void BM_TypedInvoke3(benchmark::State& st)
{
    bench_luatypedcall::Fixture& f = bench_luatypedcall::Get();
    VelmoraLua::LuaFunction* fn = f.function.Get();
    managed::Object* o = f.object.Get();
    double sum = 0;
    bench_luatypedcall::Measured(st, [&](int i) {
        sum += fn->Invoke<double, managed::Object*, QuarnEngine::Vector3, double>(o, QuarnEngine::Vector3(1, 2, 3),
                                                                                double(i));
    });
    benchmark::DoNotOptimize(sum);
}

static void BM_HandMadeCall3(benchmark::State& st)
{
    bench_luatypedcall::Fixture& f = bench_luatypedcall::Get();
    lua_State* L = f.L;
    int ref = f.function->GetReference();
    managed::Object* o = f.object.Get();
    double sum = 0;
    bench_luatypedcall::Measured(st, [&](int i) {
        int handler = vlua_prepare_call(L, ref);
        VelmoraLua::LuaStack::PushVariant(L, o);
        QuarnEngine::Vector3 v(1, 2, 3);
        vlua_push_vector3(L, v.x, v.y, v.z);
        lua_pushnumber(L, double(i));
        if (lua_pcall(L, 3, LUA_MULTRET, handler) != 0)
            abort();
        sum += lua_tonumber(L, handler + 1);
        lua_settop(L, handler - 1);
    });
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_TypedInvoke3);
BENCHMARK(BM_HandMadeCall3);
BENCHMARK_MAIN();
