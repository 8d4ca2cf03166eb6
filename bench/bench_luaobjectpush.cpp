// Pushing an object whose userdata is still alive against a map lookup plus lua_rawgeti of
// the weak cache by hand, in the same run (target: at most 1.5x): the userdata push alone
// (LuaStack::PushUserData) and the whole object push (LuaStack::PushObject: null and
// destroyed tests, enum test, the run-time type's metatable). Each iteration makes kPushes
// pushes; "ns_per_push" is one.
#include "bench/BenchPrograms.h"

#include "engine/scripting/api/GameObject.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"

namespace
{
const int kPushes = 1000;

struct ObjectPushBench
{
    ObjectPushBench()
    {
        managed::Initialize("ObjectPushBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        state->OpenModule(static_cast<const char*>(nullptr));
        state->OpenModule("QuarnEngine");
        state->OpenClass(QuarnEngine::RegisterGameObjectClass(), QuarnEngine::Object::StaticClass());
        state->CloseClass();
        state->CloseModule();
        state->CloseModule();
        lua_settop(L, 0);
        object = managed::New<QuarnEngine::GameObject>();
        object->m_CachedPtr = object.Get(); // a live native object
        // Kept alive in Lua, so every push finds the cached userdata.
        VelmoraLua::LuaStack::PushObject(L, object.Get());
        lua_setglobal(L, "kept");
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    managed::Ref<QuarnEngine::GameObject> object;
};

ObjectPushBench& Bench()
{
    static ObjectPushBench* b = new ObjectPushBench();
    return *b;
}

void SetCounter(benchmark::State& st)
{
    st.counters["ns_per_push"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * kPushes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_PushObjectAlive(benchmark::State& st)
{
    ObjectPushBench& b = Bench();
    lua_State* L = b.L;
    managed::Object* o = b.object.Get();
    for (auto _ : st)
    {
        for (int i = 0; i < kPushes; ++i)
        {
            VelmoraLua::LuaStack::PushObject(L, o);
            lua_settop(L, 0);
        }
    }
    SetCounter(st);
}
BENCHMARK(BM_PushObjectAlive);

// The userdata push alone (PushObjectUserdata: back-map lookup, cached userdata), given the
// metatable reference.
void BM_PushUserDataAlive(benchmark::State& st)
{
    ObjectPushBench& b = Bench();
    lua_State* L = b.L;
    managed::Object* o = b.object.Get();
    int32_t ref = b.state->GetTypeReference(QuarnEngine::GameObject::StaticClass());
    for (auto _ : st)
    {
        for (int i = 0; i < kPushes; ++i)
        {
            VelmoraLua::LuaStack::PushUserData(L, o, ref);
            lua_settop(L, 0);
        }
    }
    SetCounter(st);
}
BENCHMARK(BM_PushUserDataAlive);

void BM_MapLookupAndCacheRead(benchmark::State& st)
{
    ObjectPushBench& b = Bench();
    lua_State* L = b.L;
    managed::Object* o = b.object.Get();
    VelmoraLua::LuaObjectMap* map = b.state->GetObjectMap();
    for (auto _ : st)
    {
        for (int i = 0; i < kPushes; ++i)
        {
            int32_t index = -1;
            map->TryGetIndex(o, index);
            lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_UDATA_CACHE);
            lua_rawgeti(L, -1, index);
            lua_settop(L, 0);
        }
    }
    SetCounter(st);
}
BENCHMARK(BM_MapLookupAndCacheRead);
} // namespace

BENCHMARK_MAIN();
