// Generated Lua wrappers against hand-written minimal lua_CFunctions making the same managed
// call, registered on the same class through the same guard (slot read, object fetch, cast,
// call, push; no checks): a static method (number, number) -> number, an instance method
// (self, number), an int field read and a method taking a Vector3 (targets: 1.5x, 1.5x, 1.5x,
// 1.2x). A factory delegate invoked from C++ with one int against the LuaFunction call steps
// by hand (1.3x). The call forms scripts use, obj:Method() and obj.property, against the same
// C function called directly, f(obj) (target 2x). Each iteration runs a Lua loop of kCalls
// calls; "ns_per_call" is one call. Argument 0: JIT on; 1: after jit.off().
// The test list's classes and generated wrappers are compiled in here.
#include "bench/BenchPrograms.h"
#include <string>
#include <unistd.h>

#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaObjectMap.h"
#include "tests/lua/bind/BindTestTypes.cpp"
#include "tests/lua/bind/generated/LuaTestBinder.cpp"
#include "tests/lua/bind/generated/LuaTestBinder_test.cpp"

namespace
{
const int kCalls = 1000;

BindTest::Widget* HandSelf(lua_State* L)
{
    return static_cast<BindTest::Widget*>(VelmoraLua::LuaObjectMap::ForState(L)->GetObject(vlua_object_id(L, 1)));
}
int HandMul(lua_State* L)
{
    lua_pushnumber(L, BindTest::Widget::Mul(lua_tonumber(L, 1), lua_tonumber(L, 2)));
    return 1;
}
int HandStep(lua_State* L)
{
    HandSelf(L)->Step(lua_tonumber(L, 2));
    return 0;
}
int HandCount(lua_State* L)
{
    lua_pushnumber(L, double(HandSelf(L)->m_Count));
    return 1;
}
int HandMove(lua_State* L)
{
    QuarnEngine::Vector3 v = VelmoraLua::LuaStackOps::ReadVector3(L, 2);
    VelmoraLua::LuaStackOps::PushVector3(L, HandSelf(L)->Move(v));
    return 1;
}

// The shipped scripts folder (the start-up script defines Vector3), found above the program.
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

struct LuaBindBench
{
    LuaBindBench()
    {
        managed::Initialize("LuaBindBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        BindTest::Widget::RegisterClass();
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        state->AddScriptPath(managed::String::NewUTF8(ScriptsFolder().c_str()).Get());
        state->StartScripts();
        LuaTestBinder::Bind(state.Get());
        LuaTestBinder::InitDelegates();
        // The hand-written forms on the same class, through the same guard.
        state->OpenModule(static_cast<const char*>(nullptr));
        state->OpenModule("BindTest");
        state->OpenClass(BindTest::Widget::RegisterClass(), managed::Corlib().object, "Widget");
        state->AddFunction("HandMul", &VelmoraLua::LuaMethodEntry<&HandMul>);
        state->AddFunction("HandStep", &VelmoraLua::LuaMethodEntry<&HandStep>);
        state->AddFunction("HandMove", &VelmoraLua::LuaMethodEntry<&HandMove>);
        state->AddProperty("handCount", &VelmoraLua::LuaMethodEntry<&HandCount>, nullptr);
        state->CloseClass();
        state->CloseModule();
        state->CloseModule();
        const char* loops = R"(
            local W = BindTest.Widget
            w = W('bench')
            v = Vector3.New(1, 2, 3)
            local w, v = w, v
            loops = {
                genMul = function(n) local s = 0 for i = 1, n do s = s + W.Mul(i, 2) end return s end,
                handMul = function(n) local s = 0 for i = 1, n do s = s + W.HandMul(i, 2) end return s end,
                genStep = function(n) for i = 1, n do w:Step(i) end end,
                handStep = function(n) for i = 1, n do w:HandStep(i) end end,
                genCount = function(n) local s = 0 for i = 1, n do s = s + w.count end return s end,
                handCount = function(n) local s = 0 for i = 1, n do s = s + w.handCount end return s end,
                genMove = function(n) for i = 1, n do w:Move(v) end end,
                handMove = function(n) for i = 1, n do w:HandMove(v) end end,
                method = function(n) for i = 1, n do w:Ping() end end,
                property = function(n) local s = 0 for i = 1, n do s = s + w.count end return s end,
                direct = function(n) local f = w.Ping for i = 1, n do f(w) end end,
            }
            function tick(x) return x end
        )";
        if (luaL_dostring(L, loops) != 0)
        {
            fprintf(stderr, "%s\n", lua_tostring(L, -1));
            abort();
        }
        lua_settop(L, 0);
        tick = state->FindFunction(managed::String::NewUTF8("tick").Get());
        managed::Class* changed = managed::GetOrCreateImage("BindTest.dll")->FindClass("BindTest", "ChangedHandler");
        delegate = VelmoraLua::DelegateFactory::Create(changed, tick.Get());
    }
    void SetJit(bool on)
    {
        luaL_dostring(L, on ? "jit.on(); jit.flush()" : "jit.off(); jit.flush()");
        lua_settop(L, 0);
    }
    void RunLoop(const char* name)
    {
        lua_getglobal(L, "loops");
        lua_getfield(L, -1, name);
        lua_pushinteger(L, kCalls);
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            fprintf(stderr, "%s\n", lua_tostring(L, -1));
            abort();
        }
        lua_settop(L, 0);
    }
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    managed::Ref<VelmoraLua::LuaFunction> tick;
    managed::Ref<managed::Delegate> delegate;
};

LuaBindBench& Bench()
{
    static LuaBindBench* b = new LuaBindBench();
    return *b;
}

void SetCounter(benchmark::State& st)
{
    st.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void LoopBench(benchmark::State& st, const char* name)
{
    LuaBindBench& b = Bench();
    b.SetJit(st.range(0) == 0);
    for (auto _ : st)
        b.RunLoop(name);
    SetCounter(st);
}

#define VLUA_BENCH_LOOP(fn, loop)                                                                                      \
    void fn(benchmark::State& st) { LoopBench(st, loop); }                                                             \
    BENCHMARK(fn)->Arg(0)->Arg(1)
VLUA_BENCH_LOOP(BM_StaticNumbers_Generated, "genMul");
VLUA_BENCH_LOOP(BM_StaticNumbers_Hand, "handMul");
VLUA_BENCH_LOOP(BM_InstanceNumber_Generated, "genStep");
VLUA_BENCH_LOOP(BM_InstanceNumber_Hand, "handStep");
VLUA_BENCH_LOOP(BM_IntField_Generated, "genCount");
VLUA_BENCH_LOOP(BM_IntField_Hand, "handCount");
VLUA_BENCH_LOOP(BM_Vector3Method_Generated, "genMove");
VLUA_BENCH_LOOP(BM_Vector3Method_Hand, "handMove");
VLUA_BENCH_LOOP(BM_CallForm_Method, "method");
VLUA_BENCH_LOOP(BM_CallForm_Property, "property");
VLUA_BENCH_LOOP(BM_CallForm_Direct, "direct");
#undef VLUA_BENCH_LOOP

void BM_FactoryDelegate(benchmark::State& st)
{
    LuaBindBench& b = Bench();
    b.SetJit(st.range(0) == 0);
    managed::Delegate* d = b.delegate.Get();
    for (auto _ : st)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            int32_t v = i;
            void* args[] = {&v};
            d->Call(args);
        }
    }
    SetCounter(st);
}
BENCHMARK(BM_FactoryDelegate)->Arg(0)->Arg(1);

void BM_FactoryDelegate_HandSteps(benchmark::State& st)
{
    LuaBindBench& b = Bench();
    b.SetJit(st.range(0) == 0);
    VelmoraLua::LuaFunction* f = b.tick.Get();
    for (auto _ : st)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            f->BeginCall();
            f->PushInt(i);
            f->Call();
            f->EndCall();
        }
    }
    SetCounter(st);
}
BENCHMARK(BM_FactoryDelegate_HandSteps)->Arg(0)->Arg(1);
} // namespace

BENCHMARK_MAIN();
