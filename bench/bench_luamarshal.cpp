// The wrapper convention's checks from a Lua loop calling a minimal wrapper, each against the
// same work written by hand, measured in the same run, with the JIT on (arg 1) and after
// jit.off() (arg 0):
// - LuaNative::CheckNumber plus a number push (full wrapper edge) against lua_tonumber plus
//   lua_pushnumber: at most 1.2x;
// - LuaStack::CheckObject of a live userdata of its exact class against reading the slot and
//   indexing the pool directly: at most 1.5x;
// - LuaStack::CheckVector3 against calling GetLuaValueType and Vector3.Get from C by hand:
//   at most 1.2x.
// Every function goes through the same guarded closure.
#include "bench/BenchPrograms.h"
#include <string>
#include <unistd.h>

#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaWrapper.h"

namespace luamarshalbench
{
constexpr int kCallsPerIteration = 1000;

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

// ---- the wrappers ----
int CheckNumberBody(lua_State* L)
{
    double d = VelmoraLua::LuaNative::CheckNumber(L, 1);
    VelmoraLua::LuaNative::PushNumber(L, d);
    return 1;
}
int RawNumber(lua_State* L)
{
    lua_pushnumber(L, lua_tonumber(L, 1));
    return 1;
}
int CheckObjectBody(lua_State* L)
{
    managed::Object* o = VelmoraLua::LuaStack::CheckObject(L, 1, QuarnEngine::GameObject::StaticClass());
    benchmark::DoNotOptimize(o);
    return 0;
}
int RawObject(lua_State* L)
{
    int32_t index = vlua_object_id(L, 1);
    managed::Object* o = VelmoraLua::LuaObjectMap::get_Instance()->GetObject(index);
    benchmark::DoNotOptimize(o);
    return 0;
}
int CheckVector3Body(lua_State* L)
{
    QuarnEngine::Vector3 v = VelmoraLua::LuaStack::CheckVector3(L, 1);
    benchmark::DoNotOptimize(v);
    return 0;
}
int RawVector3(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_GETLUAVALUETYPE);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    int tag = int(lua_tonumber(L, -1));
    lua_settop(L, -2);
    QuarnEngine::Vector3 v(0, 0, 0);
    if (tag == 1)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_VECTOR3_GET);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 3);
        v = QuarnEngine::Vector3(float(lua_tonumber(L, -3)), float(lua_tonumber(L, -2)), float(lua_tonumber(L, -1)));
        lua_settop(L, -4);
    }
    benchmark::DoNotOptimize(v);
    return 0;
}

struct BenchState
{
    BenchState()
    {
        managed::Initialize("LuaMarshalBench");
        // No engine here: the bridge's log lines go nowhere.
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        std::string folder = ScriptsFolder();
        managed::Ref<managed::String> f = managed::String::NewUTF8(folder.c_str());
        state->AddScriptPath(f.Get());
        state->StartScripts();
        L = state->GetNative();
        state->OpenModule(static_cast<const char*>(nullptr));
        state->OpenModule("QuarnEngine");
        state->OpenClass(QuarnEngine::GameObject::StaticClass(), QuarnEngine::Object::StaticClass());
        state->CloseClass();
        state->CloseModule();
        state->CloseModule();
        lua_settop(L, 0);
        Set("CheckNumberW", &VelmoraLua::LuaMethodEntry<&CheckNumberBody>);
        Set("RawNumberW", &RawNumber);
        Set("CheckObjectW", &VelmoraLua::LuaMethodEntry<&CheckObjectBody>);
        Set("RawObjectW", &RawObject);
        Set("CheckVector3W", &VelmoraLua::LuaMethodEntry<&CheckVector3Body>);
        Set("RawVector3W", &RawVector3);
        go = managed::New<QuarnEngine::GameObject>();
        go->m_CachedPtr = go.Get();
        VelmoraLua::LuaStack::PushEngineObject(L, go.Get());
        lua_setglobal(L, "go");
        luaL_dostring(L, "v3 = Vector3.New(1, 2, 3)");
        lua_settop(L, 0);
    }
    void Set(const char* name, lua_CFunction f)
    {
        vlua_push_guarded(L, f);
        lua_setglobal(L, name);
    }
    managed::Ref<VelmoraLua::LuaState> state;
    managed::Ref<QuarnEngine::GameObject> go;
    lua_State* L = nullptr;
};

BenchState& Bench()
{
    static BenchState b;
    return b;
}

// Compiles a loop of calls of `function` with `argument` and runs it once per iteration.
void RunLoop(benchmark::State& st, const char* function, const char* argument)
{
    lua_State* L = Bench().L;
    luaL_dostring(L, st.range(0) != 0 ? "jit.on()" : "jit.off()");
    std::string chunk = "local f, a = ";
    chunk += function;
    chunk += ", ";
    chunk += argument;
    chunk += "\nreturn function() for i = 1, " + std::to_string(kCallsPerIteration) + " do f(a) end end";
    if (luaL_dostring(L, chunk.c_str()) != 0)
    {
        st.SkipWithError(lua_tostring(L, -1));
        lua_settop(L, 0);
        return;
    }
    int fn = lua_gettop(L);
    for (auto _ : st)
    {
        lua_pushvalue(L, fn);
        if (lua_pcall(L, 0, 0, 0) != 0)
        {
            st.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_settop(L, 0);
    luaL_dostring(L, "jit.on()");
    st.SetItemsProcessed(int64_t(st.iterations()) * kCallsPerIteration);
}

void BM_CheckNumberWrapper(benchmark::State& st) { RunLoop(st, "CheckNumberW", "1.5"); }
void BM_RawNumberWrapper(benchmark::State& st) { RunLoop(st, "RawNumberW", "1.5"); }
void BM_CheckObjectWrapper(benchmark::State& st) { RunLoop(st, "CheckObjectW", "go"); }
void BM_RawObjectWrapper(benchmark::State& st) { RunLoop(st, "RawObjectW", "go"); }
void BM_CheckVector3Wrapper(benchmark::State& st) { RunLoop(st, "CheckVector3W", "v3"); }
void BM_RawVector3Wrapper(benchmark::State& st) { RunLoop(st, "RawVector3W", "v3"); }
BENCHMARK(BM_CheckNumberWrapper)->Arg(1)->Arg(0);
BENCHMARK(BM_RawNumberWrapper)->Arg(1)->Arg(0);
BENCHMARK(BM_CheckObjectWrapper)->Arg(1)->Arg(0);
BENCHMARK(BM_RawObjectWrapper)->Arg(1)->Arg(0);
BENCHMARK(BM_CheckVector3Wrapper)->Arg(1)->Arg(0);
BENCHMARK(BM_RawVector3Wrapper)->Arg(1)->Arg(0);
} // namespace luamarshalbench

BENCHMARK_MAIN();
