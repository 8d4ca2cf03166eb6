// Material.SetFloat and Material.SetColor from Lua through the generated wrapper (by property
// name and by property id), against ShaderPropertySheet::SetFloat / SetVector called directly on
// a sheet of the same properties, in the same run. Each iteration runs 100,000 calls;
// "ns_per_call" is one call. A call from Lua costs far more than a native write by itself, so the
// fair comparison is the BM_LuaVsBare_ pairs: the same Lua loop calling a bare Lua C function that
// reads the same arguments, finds the material its first argument names (the bridge's object
// lookup and the native pointer, as any C function taking the object must) and makes the same
// native write; "ratio" there is wrapper time / bare time from the same run. "ratio_fixed" is the
// wrapper against a bare function that ignores its first argument and writes a material fixed in
// advance (the floor of a Lua-to-C call, not a binding of the method).
#include "bench/BenchPrograms.h"
#include <chrono>
#include <string>
#include <unistd.h>

#include "BenchPair.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaState.h"

namespace
{
const int kCalls = 100000;

// The bare functions: the material as an upvalue, the property by id or by name, the value read
// straight off the stack, then the native write.
Material* BareMaterial(lua_State* L)
{
    if (lua_type(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA)
        return static_cast<Material*>(lua_touserdata(L, lua_upvalueindex(1)));
    managed::Object* self = VelmoraLua::LuaStack::ToObject(L, 1);
    Object* native = self != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(self)) : nullptr;
    if (native == nullptr || !native->Is<Material>())
        luaL_error(L, "a material expected");
    return static_cast<Material*>(native);
}

int32_t BarePropertyId(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING)
        return FastPropertyName::FromName(lua_tostring(L, index));
    return int32_t(lua_tointeger(L, index));
}

int BareSetFloat(lua_State* L)
{
    BareMaterial(L)->SetFloat(BarePropertyId(L, 2), float(lua_tonumber(L, 3)));
    return 0;
}

int BareSetColor(lua_State* L)
{
    if (vlua_value_type(L, 3) != VelmoraLua::kLuaValueColor)
        return luaL_error(L, "a colour expected");
    float r, g, b, a;
    vlua_read_color(L, 3, &r, &g, &b, &a);
    BareMaterial(L)->SetColor(BarePropertyId(L, 2), Vector4f(r, g, b, a));
    return 0;
}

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

struct ShaderBindBench
{
    ShaderBindBench()
    {
        InitializeObjectModelRuntime();
        RegisterShaderClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
        GlobalShaderState::Create();

        // A shader declaring a float and a colour, built without a device; its material.
        shader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        SerializedShader& form = *shader->GetParsedForm();
        form.m_Name = "Bench/Shader";
        SerializedProperty glossiness;
        glossiness.m_Name = "_Glossiness";
        glossiness.m_Type = 2;
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Type = 0;
        form.m_PropInfo.m_Props.push_back(color);
        form.m_PropInfo.m_Props.push_back(glossiness);
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        shader->PostLoad(0);
        material = Material::CreateMaterial(shader, 0);

        // The same properties on a sheet of their own for the direct calls.
        glossinessID = FastPropertyName::FromName("_Glossiness");
        colorID = FastPropertyName::FromName("_Color");
        sheet.SetFloat(glossinessID, 0.0f, 0);
        sheet.SetVector(colorID, Vector4f(0, 0, 0, 1), 0);

        managed::Initialize("ShaderBindBench");
        VelmoraLua::Debugger::set_toEngineLog(false);
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        SetScriptingClassForRuntimeType(TypeOf<Material>()->GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
        state = managed::New<VelmoraLua::LuaState>();
        L = state->GetNative();
        state->AddScriptPath(managed::String::NewUTF8(ScriptsFolder().c_str()).Get());
        state->StartScripts();
        LuaBinder::Bind(state.Get());
        VelmoraLua::LuaBind::PushObject(L, static_cast<managed::Object*>(GetScriptingWrapperForObject(material)));
        lua_setglobal(L, "mat");
        lua_pushcfunction(L, &BareSetFloat);
        lua_setglobal(L, "bareSetFloat");
        lua_pushcfunction(L, &BareSetColor);
        lua_setglobal(L, "bareSetColor");
        lua_pushlightuserdata(L, material);
        lua_pushcclosure(L, &BareSetFloat, 1);
        lua_setglobal(L, "fixedSetFloat");
        lua_pushlightuserdata(L, material);
        lua_pushcclosure(L, &BareSetColor, 1);
        lua_setglobal(L, "fixedSetColor");
        const std::string loops = "local glossId, colorId = " + std::to_string(glossinessID) + ", " +
                                  std::to_string(colorID) + R"(
            local c = Color.New(0.25, 0.5, 0.75, 1)
            local m = mat
            local setFloat, setColor = bareSetFloat, bareSetColor
            local fixedFloat, fixedColor = fixedSetFloat, fixedSetColor
            loops = {
                fixedFloatByName = function(n) for i = 1, n do fixedFloat(m, '_Glossiness', i) end end,
                fixedFloatById = function(n) for i = 1, n do fixedFloat(m, glossId, i) end end,
                fixedColorByName = function(n) for i = 1, n do fixedColor(m, '_Color', c) end end,
                fixedColorById = function(n) for i = 1, n do fixedColor(m, colorId, c) end end,
                bareFloatByName = function(n) for i = 1, n do setFloat(m, '_Glossiness', i) end end,
                bareFloatById = function(n) for i = 1, n do setFloat(m, glossId, i) end end,
                bareColorByName = function(n) for i = 1, n do setColor(m, '_Color', c) end end,
                bareColorById = function(n) for i = 1, n do setColor(m, colorId, c) end end,
                floatByName = function(n) for i = 1, n do m:SetFloat('_Glossiness', i) end end,
                floatById = function(n) for i = 1, n do m:SetFloat(glossId, i) end end,
                colorByName = function(n) for i = 1, n do m:SetColor('_Color', c) end end,
                colorById = function(n) for i = 1, n do m:SetColor(colorId, c) end end,
            }
        )";
        if (luaL_dostring(L, loops.c_str()) != 0)
        {
            fprintf(stderr, "%s\n", lua_tostring(L, -1));
            abort();
        }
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

    Shader* shader = nullptr;
    Material* material = nullptr;
    ShaderPropertySheet sheet{kMemShader};
    int32_t glossinessID = -1, colorID = -1;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

ShaderBindBench& Bench()
{
    static ShaderBindBench* b = new ShaderBindBench();
    return *b;
}

void SetCounter(benchmark::State& st)
{
    st.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_Lua_SetFloat_ByName(benchmark::State& st)
{
    for (auto _ : st)
        Bench().RunLoop("floatByName");
    SetCounter(st);
}
BENCHMARK(BM_Lua_SetFloat_ByName);

void BM_Lua_SetFloat_ById(benchmark::State& st)
{
    for (auto _ : st)
        Bench().RunLoop("floatById");
    SetCounter(st);
}
BENCHMARK(BM_Lua_SetFloat_ById);

void BM_Lua_SetColor_ByName(benchmark::State& st)
{
    for (auto _ : st)
        Bench().RunLoop("colorByName");
    SetCounter(st);
}
BENCHMARK(BM_Lua_SetColor_ByName);

void BM_Lua_SetColor_ById(benchmark::State& st)
{
    for (auto _ : st)
        Bench().RunLoop("colorById");
    SetCounter(st);
}
BENCHMARK(BM_Lua_SetColor_ById);

// The wrapper and the bare function over the same loop, alternated in one run.
void LuaVsBare(benchmark::State& st, const char* wrapped, const char* bare, const char* fixed)
{
    ShaderBindBench& b = Bench();
    double viaWrapper = 0, viaBare = 0, viaFixed = 0;
    auto timed = [&b](const char* loop) {
        const auto start = std::chrono::steady_clock::now();
        b.RunLoop(loop);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : st)
    {
        viaWrapper += timed(wrapped);
        viaBare += timed(bare);
        viaFixed += timed(fixed);
    }
    const double calls = double(st.iterations()) * kCalls;
    st.counters["wrapper_ns_per_call"] = viaWrapper * 1e9 / calls;
    st.counters["bare_ns_per_call"] = viaBare * 1e9 / calls;
    st.counters["fixed_ns_per_call"] = viaFixed * 1e9 / calls;
    BenchRatio(st, "ratio", viaWrapper / viaBare, 1.5);
    st.counters["ratio_fixed"] = viaWrapper / viaFixed;
}

void BM_LuaVsBare_SetFloat_ByName(benchmark::State& st)
{
    LuaVsBare(st, "floatByName", "bareFloatByName", "fixedFloatByName");
}
BENCHMARK(BM_LuaVsBare_SetFloat_ByName);

void BM_LuaVsBare_SetFloat_ById(benchmark::State& st)
{
    LuaVsBare(st, "floatById", "bareFloatById", "fixedFloatById");
}
BENCHMARK(BM_LuaVsBare_SetFloat_ById);

void BM_LuaVsBare_SetColor_ByName(benchmark::State& st)
{
    LuaVsBare(st, "colorByName", "bareColorByName", "fixedColorByName");
}
BENCHMARK(BM_LuaVsBare_SetColor_ByName);

void BM_LuaVsBare_SetColor_ById(benchmark::State& st)
{
    LuaVsBare(st, "colorById", "bareColorById", "fixedColorById");
}
BENCHMARK(BM_LuaVsBare_SetColor_ById);

void BM_Native_SheetSetFloat(benchmark::State& st)
{
    ShaderBindBench& b = Bench();
    for (auto _ : st)
        for (int i = 0; i < kCalls; ++i)
        {
            b.sheet.SetFloat(b.glossinessID, float(i), 0);
            benchmark::ClobberMemory();
        }
    SetCounter(st);
}
BENCHMARK(BM_Native_SheetSetFloat);

void BM_Native_SheetSetVector(benchmark::State& st)
{
    ShaderBindBench& b = Bench();
    const Vector4f c(0.25f, 0.5f, 0.75f, 1.0f);
    for (auto _ : st)
        for (int i = 0; i < kCalls; ++i)
        {
            b.sheet.SetVector(b.colorID, c, 0);
            benchmark::ClobberMemory();
        }
    SetCounter(st);
}
BENCHMARK(BM_Native_SheetSetVector);
} // namespace

BENCHMARK_MAIN();
