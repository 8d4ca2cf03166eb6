// CheckNumberArray over a float array of a 1,000-number table against the same loop written by
// hand (lua_rawgeti, lua_tonumber, lua_pop into a C array), in the same run. Target: at most
// 1.3x. The array allocation is part of the conversion; the hand loop writes into a buffer
// allocated once.
#include "bench/BenchPrograms.h"
#include <string>
#include <unistd.h>

#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedArrays.h"

namespace luatypedarraybench
{
constexpr int kCount = 1000;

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
        std::string candidate = dir + "/lua/scripts";
        if (access((candidate + "/VelmoraStartup.lua").c_str(), R_OK) == 0)
            return candidate;
    }
    return std::string();
}

struct BenchState
{
    BenchState()
    {
        managed::Initialize("LuaTypedArrayBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        std::string folder = ScriptsFolder();
        managed::Ref<managed::String> f = managed::String::NewUTF8(folder.c_str());
        state->AddScriptPath(f.Get());
        state->StartScripts();
        L = state->GetNative();
        lua_settop(L, 0);
        lua_createtable(L, kCount, 0);
        for (int i = 1; i <= kCount; ++i)
        {
            lua_pushnumber(L, i * 0.5);
            lua_rawseti(L, 1, i);
        }
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

BenchState& Bench()
{
    static BenchState b;
    return b;
}

void BM_CheckNumberArrayFloat(benchmark::State& s)
{
    lua_State* L = Bench().L;
    for (auto _ : s)
    {
        managed::Ref<managed::Array> a = VelmoraLua::LuaTypedArrays<float>::CheckNumberArray(L, 1);
        benchmark::DoNotOptimize(a.Get());
    }
    s.SetItemsProcessed(s.iterations() * kCount);
}

void BM_RawLoopFloat(benchmark::State& s)
{
    lua_State* L = Bench().L;
    static float out[kCount];
    for (auto _ : s)
    {
        int n = int(lua_objlen(L, 1));
        for (int i = 1; i <= n; ++i)
        {
            lua_rawgeti(L, 1, i);
            out[i - 1] = float(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(s.iterations() * kCount);
}

// The managed array allocation alone, to tell it apart from the element loop.
void BM_AllocateFloatArray(benchmark::State& s)
{
    for (auto _ : s)
    {
        managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().single, kCount);
        benchmark::DoNotOptimize(a.Get());
    }
}

BENCHMARK(BM_CheckNumberArrayFloat);
BENCHMARK(BM_AllocateFloatArray);
BENCHMARK(BM_RawLoopFloat);
} // namespace luatypedarraybench

BENCHMARK_MAIN();
