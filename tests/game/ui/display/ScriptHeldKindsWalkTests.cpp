// The memory release as a game's scripts meet it, over the kinds of asset a script makes
// (textures of an icon's and of a real picture's size, materials showing a texture) held where
// game scripts keep them: a local of the coroutine that is running when the pass runs (a
// transition script that asks for the release mid-step), a closure's upvalue that is itself
// a closure's upvalue, a module's global table, a component's field (a renderer's material set
// from Lua) and a material's texture. The reference is a small model of reachability written
// here: each row names its roots and the edges between its objects; after the pass exactly what
// the model reaches is loaded, and once the script lets go the next pass leaves nothing, which
// the resident set (read from /proc/self/statm) shows for the picture-sized textures.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/GameObject.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/Object.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/Runtime.h"
#include "tests/game/ui/display/DisplayTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace scriptheldkindswalktests
{
namespace dts = displaytestsupport;
using testsupport::ResidentBytes;
using testsupport::kResidentIsTheProgramsOwn;
using testsupport::kResidentFallsBackAfterChurn;
using MObj = managed::Object;

// A row: Lua that makes the objects and names each in the table P (P.a, P.b, ...), the model's
// roots while the script holds them and the edges between them, the release, and whether
// the row's textures are picture-sized (the resident set is read).
struct Row
{
    const char* id;
    const char* hold;
    std::vector<std::string> roots;
    std::vector<std::pair<std::string, std::string>> edges;
    const char* release;
    bool big = false;
    bool passFromScript = false; // the pass runs from inside the running script (UnloadNow)
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.id;
}

#define QUARN_BIG_TEX "QuarnEngine.Texture2D(2048, 2048)"

const Row kRows[] = {
    {"RunningCoroutineLocal",
     "Step = coroutine.wrap(function() local t = QuarnEngine.Texture2D(64, 64); P.a = t; UnloadNow(); "
     "Seen = t.width; coroutine.yield(); return t end); Step()",
     {"a"}, {}, "Step = nil", false, true},
    {"RunningCallerLocalBig",
     "local t = " QUARN_BIG_TEX "; P.a = t; (function() UnloadNow() end)(); Seen = t.width; Keep = t",
     {"a"}, {}, "Keep = nil", true, true},
    {"UpvalueOfAnUpvalue",
     "local t = QuarnEngine.Texture2D(64, 64); P.a = t; local inner = function() return t end; "
     "Keep = function() return inner() end",
     {"a"}, {}, "Keep = nil"},
    {"ModuleTableBig",
     "Game = { cache = { icons = {} } }; Game.cache.icons.hero = " QUARN_BIG_TEX "; P.a = Game.cache.icons.hero",
     {"a"}, {}, "Game.cache = nil", true},
    {"MaterialsTexture",
     "local t = QuarnEngine.Texture2D(64, 64); local m = QuarnEngine.Material(Shader); m:SetTexture('_MainTex', t); "
     "P.a = m; P.b = t; Keep = { m }",
     {"a"}, {{"a", "b"}}, "Keep = nil"},
    {"MaterialsTextureBig",
     "local t = " QUARN_BIG_TEX "; local m = QuarnEngine.Material(Shader); m:SetTexture('_MainTex', t); "
     "P.a = m; P.b = t; Keep = m",
     {"a"}, {{"a", "b"}}, "Keep = nil", true},
    // The renderer is the scene's: its field keeps what Lua set on it after Lua lets go.
    {"RendererField",
     "local t = QuarnEngine.Texture2D(64, 64); local m = QuarnEngine.Material(Shader); m:SetTexture('_MainTex', t); "
     "R.sharedMaterial = m; P.a = m; P.b = t",
     {"renderer"}, {{"renderer", "a"}, {"a", "b"}}, "R.sharedMaterial = nil"},
    // A renderer's material read by a script: the instance takes the slot, so the shared material
    // it was made from is no longer reached; the instance keeps the texture it copied.
    {"RendererMaterialInstance",
     "local t = QuarnEngine.Texture2D(64, 64); local m = QuarnEngine.Material(Shader); m:SetTexture('_MainTex', t); "
     "R.sharedMaterial = m; local i = R.material; i:SetFloat('_Glow', 2); P.a = i; P.b = m",
     {"renderer"}, {{"renderer", "a"}}, "R.sharedMaterial = nil"},
    {"RendererMaterialInstanceTexture",
     "local t = QuarnEngine.Texture2D(64, 64); local m = QuarnEngine.Material(Shader); m:SetTexture('_MainTex', t); "
     "R.sharedMaterial = m; for k = 1, 50 do R.material:SetFloat('_Glow', k) end; P.a = R.material; P.b = t",
     {"renderer"}, {{"renderer", "a"}, {"a", "b"}}, "R.sharedMaterial = nil"},
    // Made and dropped in the same step: nothing reaches them.
    {"DroppedAtOnce", "local t = " QUARN_BIG_TEX "; local m = QuarnEngine.Material(Shader); m:SetTexture('_MainTex', t); "
     "P.a = m; P.b = t",
     {}, {{"a", "b"}}, "", true},
};

// What the model reaches from the row's roots.
std::set<std::string> Reached(const std::vector<std::string>& roots,
                              const std::vector<std::pair<std::string, std::string>>& edges)
{
    std::set<std::string> seen(roots.begin(), roots.end());
    std::vector<std::string> work(roots.begin(), roots.end());
    while (!work.empty())
    {
        const std::string n = work.back();
        work.pop_back();
        for (const auto& e : edges)
            if (e.first == n && seen.insert(e.second).second)
                work.push_back(e.second);
    }
    return seen;
}

lua_State* g_L = nullptr;
std::map<std::string, int32_t>* g_Ids = nullptr;
std::map<std::string, bool>* g_LoadedInPass = nullptr;

int32_t IdOf(MObj* wrapper)
{
    ::Object* native =
        wrapper != nullptr ? static_cast<::Object*>(static_cast<QuarnEngine::Object*>(wrapper)->m_CachedPtr) : nullptr;
    return native != nullptr ? native->GetInstanceID() : 0;
}

// The ids the script put in P.
void ReadIds(lua_State* L, std::map<std::string, int32_t>& ids)
{
    lua_getglobal(L, "P");
    for (const char* key : {"a", "b"})
    {
        lua_getfield(L, -1, key);
        if (!lua_isnil(L, -1))
            ids[key] = IdOf(VelmoraLua::LuaStack::ToObject(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

bool Loaded(int32_t id)
{
    return id != 0 && FindObjectInInstanceIDMap(id) != nullptr;
}

// Lua's full collection then the pass, as the memory release runs it.
void Collect(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    managed::CollectGarbage();
    CollectUnusedAssets(true);
}

// UnloadNow(): the pass asked for from inside the running script; what P named is noted as
// loaded or not right after it.
int UnloadNow(lua_State* L)
{
    // P itself is cleared of names first, so only the script's own holders keep them.
    std::map<std::string, int32_t> ids;
    ReadIds(L, ids);
    luaL_dostring(L, "P = {}");
    Collect(L);
    for (const auto& [key, id] : ids)
    {
        (*g_Ids)[key] = id;
        (*g_LoadedInPass)[key] = Loaded(id);
    }
    return 0;
}

class ScriptHeldKindsWalk : public ::testing::TestWithParam<Row>
{
protected:
    // The world's classes before the world (the member below) is made.
    struct Started
    {
        Started() { dts::EnsureStarted(); }
    };
    void SetUp() override
    {
        // The shared test shader is made once for the program: the pass must leave it.
        dts::TextureShader()->SetHideFlags(dts::TextureShader()->GetHideFlags() | 32u);
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = luabindtest::StartBoundState();
        ASSERT_TRUE(state);
        L = state->GetNative();
        g_L = L;
        g_Ids = &ids;
        g_LoadedInPass = &loadedInPass;
        VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(dts::TextureShader())));
        lua_setglobal(L, "Shader");
        lua_pushcfunction(L, &UnloadNow);
        lua_setglobal(L, "UnloadNow");
        go = dts::MakeObject(ui, "Held Renderer");
        renderer = dts::AddRenderer(go);
        VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(renderer)));
        lua_setglobal(L, "R");
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        g_L = nullptr;
        g_Ids = nullptr;
        g_LoadedInPass = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
    }
    std::string Run(const std::string& chunk) { return luabindtest::Eval(L, (chunk + " return 'ok'").c_str()); }

    Started started;
    uicoretest::UIWorld ui;
    GameObject* go = nullptr;
    ::MeshRenderer* renderer = nullptr;
    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
    std::map<std::string, int32_t> ids;
    std::map<std::string, bool> loadedInPass;
};

TEST_P(ScriptHeldKindsWalk, ThePassKeepsWhatTheModelReachesAndFreesTheRest)
{
    const Row& row = GetParam();
    Collect(L);
    const size_t before = ResidentBytes();
    ASSERT_EQ(Run("P = {}"), "ok");
    ASSERT_EQ(Run(row.hold), "ok");
    const std::set<std::string> reached = Reached(row.roots, row.edges);
    if (row.passFromScript)
    {
        ASSERT_FALSE(ids.empty()) << "the script's pass ran";
        EXPECT_EQ(Run("assert(Seen == 64 or Seen == 2048)"), "ok") << "the local reads after the pass";
        for (const auto& [key, id] : ids)
        {
            EXPECT_EQ(loadedInPass[key], reached.count(key) != 0) << key << " during the script's pass";
        }
    }
    else
    {
        ReadIds(L, ids);
        ASSERT_EQ(Run("P = {}"), "ok");
    }
    ASSERT_FALSE(ids.empty());
    Collect(L);
    for (const auto& [key, id] : ids)
    {
        EXPECT_EQ(Loaded(id), reached.count(key) != 0) << key << " after the pass";
    }
    if (row.big && !reached.empty() && kResidentIsTheProgramsOwn)
    {
        EXPECT_GT(ResidentBytes(), before + 12u * 1024 * 1024) << "the held picture-sized texture is resident";
    }

    ASSERT_EQ(Run(row.release), "ok");
    Collect(L);
    for (const auto& [key, id] : ids)
    {
        EXPECT_FALSE(Loaded(id)) << key << " once let go";
    }
    if (row.big && kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(ResidentBytes(), before + 6u * 1024 * 1024) << "what nothing reaches leaves the resident set";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScriptHeldKindsWalk, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.id); });
} // namespace scriptheldkindswalktests

namespace scriptheldkindswalktests
{
size_t CountMaterials()
{
    ObjectArray materials(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Material>(), materials, false);
    return materials.size();
}

// A game's spawner: thousands of renderers made, their material read and changed by script a
// few times each (one instance a renderer), then destroyed; the memory release at every wave.
// Model: a renderer's reads make one instance; once its renderer is gone nothing reaches the
// instance, so the release leaves only the shared material; the resident set stays flat.
TEST_F(ScriptHeldKindsWalk, InstancesOfDestroyedRenderersGoWithTheRelease)
{
    ASSERT_EQ(Run("Base = QuarnEngine.Material(Shader); Base:SetTexture('_MainTex', QuarnEngine.Texture2D(64, 64))"),
              "ok");
    Collect(L);
    const size_t materialsBefore = CountMaterials();
    size_t residentAfterFirstWave = 0;
    size_t residentPeak = 0;
    const int kWaves = 6;
    const int kPerWave = 500;
    for (int wave = 0; wave < kWaves; ++wave)
    {
        for (int i = 0; i < kPerWave; ++i)
        {
            GameObject* spawned = CreateGameObjectWithComponents("Spawned", "Transform", nullptr);
            spawned->Activate();
            ::MeshRenderer* r = dts::AddRenderer(spawned);
            VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(r)));
            lua_setglobal(L, "S");
            ASSERT_EQ(Run("S.sharedMaterial = Base; for k = 1, 4 do S.material:SetFloat('_Glow', k) end; "
                          "S = nil"),
                      "ok");
            DestroyObjectImmediate(spawned);
        }
        Collect(L);
        EXPECT_EQ(CountMaterials(), materialsBefore) << "wave " << wave << ": materials left after the release";
        const size_t resident = ResidentBytes();
        if (wave == 0)
            residentAfterFirstWave = resident;
        residentPeak = std::max(residentPeak, resident);
    }
    // Each wave frees and makes 500 renderers and their copies: after such churn.
    if (kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(residentPeak, residentAfterFirstWave + 8u * 1024 * 1024)
            << "resident " << residentAfterFirstWave / (1024 * 1024) << " MB after the first wave, peak "
            << residentPeak / (1024 * 1024) << " MB";
    }
    ASSERT_EQ(Run("Base = nil"), "ok");
}
} // namespace scriptheldkindswalktests

namespace scriptheldkindswalktests
{
// A renderer's material as scripts read it, on two renderers sharing one material: each row's
// script runs on fresh renderers A and B and answers true when the model holds (the read gives
// the renderer's own instance, made once, taking the slot; the shared material and the other
// renderer keep their values).
TEST_F(ScriptHeldKindsWalk, ARenderersMaterialIsItsOwnInstanceMadeOnce)
{
    const struct
    {
        const char* name;
        const char* script;
        int slots = 1; // A's slots, each given the shared material
    } rows[] = {
        {"material is not the shared one", "return A.material ~= Base"},
        {"read twice, one instance", "local m = A.material; return A.material == m"},
        {"the instance takes the slot", "local m = A.material; return A.sharedMaterial == m"},
        {"a write stays on the instance",
         "A.material:SetFloat('_Glow', 3); return Base:GetFloat('_Glow') == 0 and A.material:GetFloat('_Glow') == 3"},
        {"the other renderer keeps the shared one", "A.material:SetFloat('_Glow', 3); return B.sharedMaterial == Base"},
        {"two renderers, two instances", "return A.material ~= B.material"},
        {"materials array gives instances",
         "local ms = A.materials; return ms.Length == 1 and ms[0] ~= Base and A.materials[0] == ms[0] and A.material == ms[0]"},
        {"material then materials, one instance", "local m = A.material; return A.materials[0] == m"},
        {"a shared material set after reads, a new instance",
         "local m = A.material; A.sharedMaterial = Base; local n = A.material; return n ~= m and n ~= Base"},
        {"an instance set as the shared material is kept", "local m = A.material; A.sharedMaterial = m; return A.material == m"},
        {"two slots of one material, an instance each",
         "local ms = A.materials; return ms.Length == 2 and ms[0] ~= ms[1] and "
         "ms[0] ~= Base and ms[1] ~= Base and A.materials[1] == ms[1] and A.material == ms[0]", 2},
        // One step aside: the instance's name and values, many reads, the other setters after a
        // read, another renderer given the instance, and a clone of the object (as a pool makes).
        {"the instance is named after the shared one",
         "Base.name = 'Rock'; local m = A.material; Base.name = ''; return m.name == 'Rock (Instance)'"},
        {"the instance starts with the shared one's values",
         "local b = QuarnEngine.Material(Shader); b:SetFloat('_Glow', 5); A.sharedMaterial = b; local m = A.material; "
         "return m ~= b and m:GetFloat('_Glow') == 5"},
        {"a hundred reads and writes, one material made",
         "local n = CountMaterials(); for k = 1, 100 do A.material:SetFloat('_Glow', k) end; "
         "return CountMaterials() == n + 1 and A.material:GetFloat('_Glow') == 100"},
        {"materials read a hundred times over two slots, two made",
         "local n = CountMaterials(); for k = 1, 100 do local ms = A.materials; ms[1]:SetFloat('_Glow', k) end; "
         "return CountMaterials() == n + 2", 2},
        {"the material setter after a read replaces the instance",
         "local m = A.material; A.material = Base; local n = A.material; return A.sharedMaterial == n and n ~= m and n ~= Base"},
        {"sharedMaterials set after a read replaces the instance",
         "local m = A.material; A.sharedMaterials = B.sharedMaterials; return A.sharedMaterial == Base and A.material ~= m"},
        {"another renderer given the instance makes its own",
         "local m = A.material; B.sharedMaterial = m; local n = B.material; "
         "return n ~= m and A.material == m and n.name == m.name .. ' (Instance)'"},
        {"a clone shares the instance until its read, then has its own",
         "local m = A.material; m:SetFloat('_Glow', 7); local c = CloneA(); local shared = c.sharedMaterial == m; "
         "local n = c.material; n:SetFloat('_Glow', 9); "
         "return shared and n ~= m and A.material == m and m:GetFloat('_Glow') == 7 and n:GetFloat('_Glow') == 9 and "
         "c.material == n"},
        {"a clone made before any read, each its own",
         "local c = CloneA(); local n = c.material; return n ~= Base and A.material ~= n and A.material ~= Base"},
    };
    lua_pushcfunction(L, [](lua_State* l) -> int {
        lua_pushinteger(l, lua_Integer(CountMaterials()));
        return 1;
    });
    lua_setglobal(L, "CountMaterials");
    // CloneA(): A's object cloned from C++ as a pool's instantiate does; answers the clone's renderer.
    static std::vector<GameObject*>* s_Clones = nullptr;
    std::vector<GameObject*> clones;
    s_Clones = &clones;
    lua_pushcfunction(L, [](lua_State* l) -> int {
        lua_getglobal(l, "A");
        ::Renderer* source = static_cast<::Renderer*>(
            static_cast<::Object*>(static_cast<QuarnEngine::Object*>(VelmoraLua::LuaStack::ToObject(l, -1))->m_CachedPtr));
        lua_pop(l, 1);
        GameObject* clone = static_cast<GameObject*>(CloneObject(source->GetGameObject()));
        s_Clones->push_back(clone);
        ::Object* r = clone->QueryComponentByType(TypeOf<::MeshRenderer>());
        VelmoraLua::LuaStack::PushObject(l, static_cast<MObj*>(GetScriptingWrapperForObject(r)));
        return 1;
    });
    lua_setglobal(L, "CloneA");
    ASSERT_EQ(Run("Base = QuarnEngine.Material(Shader)"), "ok");
    int failedRows = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* objects[2] = {};
        const char* names[2] = {"A", "B"};
        for (int i = 0; i < 2; ++i)
        {
            objects[i] = CreateGameObjectWithComponents(names[i], "Transform", nullptr);
            objects[i]->Activate();
            ::MeshRenderer* r = dts::AddRenderer(objects[i]);
            VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(r)));
            lua_setglobal(L, names[i]);
        }
        ASSERT_EQ(Run("A.sharedMaterial = Base; B.sharedMaterial = Base"), "ok");
        if (row.slots > 1)
        {
            ::MeshRenderer* a = static_cast<::MeshRenderer*>(objects[0]->QueryComponentByType(TypeOf<::MeshRenderer>()));
            const int32_t base = a->GetMaterial(0);
            a->SetMaterialCount(row.slots);
            for (int s = 0; s < row.slots; ++s)
                a->SetMaterial(base, s);
        }
        const std::string answer = luabindtest::Eval(L, (std::string("return tostring((function() ") + row.script +
                                                         " end)())").c_str());
        EXPECT_EQ(answer, "true");
        failedRows += answer != "true" ? 1 : 0;
        ASSERT_EQ(Run("A = nil; B = nil"), "ok");
        for (GameObject* go : objects)
            DestroyObjectImmediate(go);
        for (GameObject* go : clones)
            DestroyObjectImmediate(go);
        clones.clear();
    }
    s_Clones = nullptr;
    EXPECT_EQ(failedRows, 0);
    ASSERT_EQ(Run("Base = nil"), "ok");
    Collect(L);
}
} // namespace scriptheldkindswalktests

namespace scriptheldkindswalktests
{
// Property blocks as scripts pass them to renderers: a renderer keeps a copy of what the block
// held when it was set (later writes to the block reach it only when set again), a block is
// shared by renderers, and a renderer's block read back, changed and set again. Each row
// answers the red channel of "_Color" A and B hold (-1: no block value).
TEST_F(ScriptHeldKindsWalk, ARendererHoldsTheBlockAsItWasWhenSet)
{
    const struct
    {
        const char* name;
        const char* script;
        float a, b;
    } rows[] = {
        {"set then the block changed", "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); K:SetColor(ID, C(0.75))",
         0.25f, -1},
        {"set again after the change",
         "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); K:SetColor(ID, C(0.75)); A:SetPropertyBlock(K)",
         0.75f, -1},
        {"shared, set on both, changed, set on B",
         "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); B:SetPropertyBlock(K); K:SetColor(ID, C(0.5)); "
         "B:SetPropertyBlock(K)",
         0.25f, 0.5f},
        {"read back, changed, set",
         "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); local G = QuarnEngine.MaterialPropertyBlock.New(); "
         "A:GetPropertyBlock(G); G:SetColor(ID, C(0.5)); A:SetPropertyBlock(G)",
         0.5f, -1},
        {"read back from A, set on B",
         "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); local G = QuarnEngine.MaterialPropertyBlock.New(); "
         "A:GetPropertyBlock(G); B:SetPropertyBlock(G)",
         0.25f, 0.25f},
        {"read back, changed, set, changed back, set",
         "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); local G = QuarnEngine.MaterialPropertyBlock.New(); "
         "A:GetPropertyBlock(G); G:SetColor(ID, C(0.5)); A:SetPropertyBlock(G); G:SetColor(ID, C(0.25)); "
         "A:SetPropertyBlock(G)",
         0.25f, -1},
        {"an empty block set over a full one",
         "K:SetColor(ID, C(0.25)); A:SetPropertyBlock(K); A:SetPropertyBlock(QuarnEngine.MaterialPropertyBlock.New())",
         -1, -1},
    };
    ASSERT_EQ(Run("C = function(r) return Color.New(r, 0, 0, 1) end; ID = QuarnEngine.Shader.PropertyToID('_Color')"), "ok");
    const int32_t colorId = FastPropertyName::FromName("_Color");
    int failedRows = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* objects[2] = {};
        ::MeshRenderer* renderers[2] = {};
        const char* names[2] = {"A", "B"};
        for (int i = 0; i < 2; ++i)
        {
            objects[i] = CreateGameObjectWithComponents(names[i], "Transform", nullptr);
            objects[i]->Activate();
            renderers[i] = dts::AddRenderer(objects[i]);
            VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(renderers[i])));
            lua_setglobal(L, names[i]);
        }
        ASSERT_EQ(Run(std::string("K = QuarnEngine.MaterialPropertyBlock.New(); ") + row.script), "ok");
        const float expected[2] = {row.a, row.b};
        bool wrong = false;
        for (int i = 0; i < 2; ++i)
        {
            const ShaderPropertySheet* sheet = renderers[i]->GetCustomProperties();
            const int32_t index = sheet != nullptr ? sheet->FindPropertyIndex(colorId, kShaderPropVector) : -1;
            const float red = index >= 0 ? sheet->GetVectorAsSet(index).x : -1.0f;
            EXPECT_FLOAT_EQ(red, expected[i]) << names[i];
            wrong |= red != expected[i];
        }
        failedRows += wrong ? 1 : 0;
        ASSERT_EQ(Run("A = nil; B = nil; K = nil"), "ok");
        for (GameObject* go : objects)
            DestroyObjectImmediate(go);
    }
    EXPECT_EQ(failedRows, 0);
}
} // namespace scriptheldkindswalktests
