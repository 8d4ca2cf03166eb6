// LuaNative.ToString of a 32-byte ASCII Lua string against the direct pair it wraps
// (lua_tolstring plus managed::String::NewUTF8), measured in the same run; the facade should
// stay within 1.2x of the direct form.
#include "bench/BenchPrograms.h"

#include "lua/runtime/LuaNative.h"

namespace
{
struct LuaNativeBenchState
{
    LuaNativeBenchState()
    {
        managed::Initialize("LuaNativeBench");
        L = luaL_newstate();
        vlua_open(L);
        lua_pushstring(L, "abcdefghijklmnopqrstuvwxyz012345"); // 32 bytes
    }
    ~LuaNativeBenchState() { lua_close(L); }
    lua_State* L;
};

LuaNativeBenchState& State()
{
    static LuaNativeBenchState state;
    return state;
}

void BM_LuaNativeToString(benchmark::State& state)
{
    lua_State* L = State().L;
    for (auto _ : state)
    {
        managed::Ref<managed::String> s = VelmoraLua::LuaNative::ToString(L, -1);
        benchmark::DoNotOptimize(s.Get());
    }
}
BENCHMARK(BM_LuaNativeToString);

void BM_DirectTolstringNewUTF8(benchmark::State& state)
{
    lua_State* L = State().L;
    for (auto _ : state)
    {
        size_t len = 0;
        const char* p = lua_tolstring(L, -1, &len);
        managed::Ref<managed::String> s = managed::String::NewUTF8(p, len);
        benchmark::DoNotOptimize(s.Get());
    }
}
BENCHMARK(BM_DirectTolstringNewUTF8);
} // namespace

BENCHMARK_MAIN();
