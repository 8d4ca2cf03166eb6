// What a script holds survives the unused-asset pass, and goes once nothing holds it: a texture
// made from Lua (or made in C++ and handed to Lua) held in each way a game holds one (a global,
// an upvalue, a table field, a suspended coroutine's stack, a closure C++ keeps to call later,
// the registry, a collection or a material Lua holds, a C++ handle or static root) stays through
// the pass the memory release, a memory warning, a single-mode scene load and the diagnostics'
// "Unload unused assets" all run, and is unloaded by the pass after Lua let it go. At the end it
// is destroyed once, after Lua closed.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/player/services/UnusedAssetCollector.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedCalls.h"
#include "lua/runtime/Debugger.h"
#include "platform/managed/NonGenericCollections.h"
#include "platform/managed/Runtime.h"
#include "tests/game/ui/display/DisplayTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"

namespace scriptheldobjectstests
{
namespace dts = displaytestsupport;
using MObj = managed::Object;

// How a row's texture is made, held and let go. The Lua chunks set the global Probe to the
// texture, which the test reads and clears.
struct Holder
{
    const char* id;
    const char* name;
    const char* hold;    // Lua: makes and holds the texture (or holds what C++ made)
    const char* release; // Lua: lets it go
    enum class Cpp
    {
        kNone,
        kMadeInCpp,    // C++ makes the texture and hands it to Lua as the global Made
        kDelayedCall,  // C++ keeps the global function Later to call it later
        kInCollection, // C++ makes a collection whose storage holds it, held by Lua
        kStrongHandle, // C++ keeps a strong handle to it
        kStaticRoot,   // C++ keeps a Ref registered as a static root
    } cpp = Cpp::kNone;
};

void PrintTo(const Holder& holder, std::ostream* os)
{
    *os << holder.name;
}

const Holder kHolders[] = {
    {"Global", "a Lua global", "KeepTex = QuarnEngine.Texture2D(8, 8); Probe = KeepTex", "KeepTex = nil"},
    {"Upvalue", "an upvalue", "local t = QuarnEngine.Texture2D(8, 8); Probe = t; Keep = function() return t end",
     "Keep = nil"},
    {"TableField", "a nested table field",
     "Keep = { inner = { tex = QuarnEngine.Texture2D(8, 8) } }; Probe = Keep.inner.tex", "Keep.inner = nil"},
    {"CoroutineStack", "a suspended coroutine's local",
     "Keep = coroutine.create(function() local t = QuarnEngine.Texture2D(8, 8); Probe = t; "
     "coroutine.yield(); return t.width end); assert(coroutine.resume(Keep))",
     "Keep = nil"},
    {"Registry", "the registry", "local t = QuarnEngine.Texture2D(8, 8); Probe = t; debug.getregistry().KeepTex = t",
     "debug.getregistry().KeepTex = nil"},
    {"DelayedCall", "a closure C++ keeps to call later",
     "local t = QuarnEngine.Texture2D(8, 8); Probe = t; Later = function() return t.width end", "",
     Holder::Cpp::kDelayedCall},
    {"MadeInCpp", "a C++-made texture held by Lua", "Keep = Made; Made = nil", "Keep = nil", Holder::Cpp::kMadeInCpp},
    {"Collection", "a C++-made texture in a collection Lua holds", "Keep = Holder; Holder = nil", "Keep = nil",
     Holder::Cpp::kInCollection},
    {"Material", "a Lua-made texture in a material's texture Lua holds",
     "local t = QuarnEngine.Texture2D(8, 8); Probe = t; Keep = QuarnEngine.Material(Shader); "
     "Keep:SetTexture('_MainTex', t)",
     "Keep = nil"},
    {"StrongHandle", "a Lua-made texture a C++ strong handle keeps", "local t = QuarnEngine.Texture2D(8, 8); Probe = t",
     "", Holder::Cpp::kStrongHandle},
    {"StaticRoot", "a Lua-made texture a C++ static root keeps", "local t = QuarnEngine.Texture2D(8, 8); Probe = t", "",
     Holder::Cpp::kStaticRoot},
};

class ScriptHeldFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dts::EnsureStarted();
        // The shared test shader is made once for the program: the pass must leave it.
        dts::TextureShader()->SetHideFlags(dts::TextureShader()->GetHideFlags() | 32u);
        VelmoraLua::Debugger::set_toEngineLog(false);
        VelmoraLua::LuaBridgeException::ClearPending();
        state = luabindtest::StartBoundState();
        ASSERT_TRUE(state);
        ASSERT_FALSE(HasFailure());
        L = state->GetNative();
        VelmoraLua::LuaStack::PushObject(L, static_cast<MObj*>(GetScriptingWrapperForObject(dts::TextureShader())));
        lua_setglobal(L, "Shader");
    }
    void TearDown() override
    {
        if (state)
            state->Close();
        state = nullptr;
        VelmoraLua::Debugger::set_toEngineLog(true);
    }
    std::string Run(const std::string& chunk) { return luabindtest::Eval(L, (chunk + " return 'ok'").c_str()); }
    // The id of the texture in the global Probe, which is cleared.
    int32_t Probe()
    {
        lua_getglobal(L, "Probe");
        MObj* wrapper = VelmoraLua::LuaStack::ToObject(L, -1);
        lua_pop(L, 1);
        ::Object* native = wrapper != nullptr
                               ? static_cast<::Object*>(static_cast<QuarnEngine::Object*>(wrapper)->m_CachedPtr)
                               : nullptr;
        EXPECT_EQ(Run("Probe = nil"), "ok");
        return native != nullptr ? native->GetInstanceID() : 0;
    }
    // Lua's full collection (its finalisers release the object map's slots), then the pass.
    void CollectEverything()
    {
        ASSERT_EQ(Run("collectgarbage('collect') collectgarbage('collect')"), "ok");
        managed::CollectGarbage();
        CollectUnusedAssets(true);
    }
    static bool Loaded(int32_t id) { return id != 0 && FindObjectInInstanceIDMap(id) != nullptr; }
    // What C++ keeps of a row's texture besides Lua.
    struct Held
    {
        int32_t id = 0;
        managed::Ref<VelmoraLua::LuaFunction> later;
        uint32_t handle = managed::kInvalidGCHandle;
        managed::Ref<MObj> root;
    };
    // Makes the row's texture and holds it as the row says.
    void Hold(const Holder& row, Held& held)
    {
        managed::Ref<MObj> made;
        if (row.cpp == Holder::Cpp::kMadeInCpp || row.cpp == Holder::Cpp::kInCollection)
        {
            managed::Ref<MObj> texture = dts::MakeTexture();
            held.id =
                static_cast<::Object*>(static_cast<QuarnEngine::Object*>(texture.Get())->m_CachedPtr)->GetInstanceID();
            if (row.cpp == Holder::Cpp::kMadeInCpp)
                made = texture;
            else
            {
                managed::Ref<managed::ArrayList> list = managed::New<managed::ArrayList>();
                list->Add(texture.Get());
                made = managed::Ref<MObj>(list.Get());
            }
            VelmoraLua::LuaStack::PushObject(L, made.Get());
            lua_setglobal(L, row.cpp == Holder::Cpp::kMadeInCpp ? "Made" : "Holder");
            made = nullptr;
        }
        ASSERT_EQ(Run(row.hold), "ok");
        if (held.id == 0)
            held.id = Probe();
        ASSERT_TRUE(Loaded(held.id));
        MObj* wrapper = static_cast<MObj*>(GetScriptingWrapperForObject(FindObjectInInstanceIDMap(held.id)));
        if (row.cpp == Holder::Cpp::kDelayedCall)
        {
            held.later = state->GetFunction(managed::String::NewUTF8("Later").Get());
            ASSERT_TRUE(held.later);
            ASSERT_EQ(Run("Later = nil"), "ok");
        }
        else if (row.cpp == Holder::Cpp::kStrongHandle)
            held.handle = managed::GCHandleNew(wrapper, managed::kGCHandleKindStrong);
        else if (row.cpp == Holder::Cpp::kStaticRoot)
        {
            held.root = managed::Ref<MObj>(wrapper);
            managed::AddStaticRoot(&held.root);
        }
    }
    // C++ lets go of what it kept.
    static void LetGo(Held& held)
    {
        if (held.later)
        {
            held.later->Dispose();
            held.later = nullptr;
        }
        if (held.handle != managed::kInvalidGCHandle)
            managed::GCHandleFree(held.handle);
        held.handle = managed::kInvalidGCHandle;
        if (held.root)
        {
            managed::RemoveStaticRoot(&held.root);
            held.root = nullptr;
        }
    }

    managed::Ref<VelmoraLua::LuaState> state;
    lua_State* L = nullptr;
};

class ScriptHeldObjectsTest : public ScriptHeldFixture, public ::testing::WithParamInterface<Holder>
{
};

TEST_P(ScriptHeldObjectsTest, StaysThroughThePassAndGoesOnceLetGo)
{
    const Holder& row = GetParam();
    SCOPED_TRACE(row.name);
    {
        Held held;
        ASSERT_NO_FATAL_FAILURE(Hold(row, held));
        const int32_t id = held.id;
        managed::Ref<VelmoraLua::LuaFunction>& later = held.later;
        CollectEverything();
        EXPECT_TRUE(Loaded(id)) << "held: the pass keeps it";
        if (row.cpp == Holder::Cpp::kDelayedCall && later && Loaded(id))
        {
            EXPECT_EQ(later->Invoke<int32_t>(), 8) << "the kept call reads it";
        }
        CollectEverything();
        EXPECT_TRUE(Loaded(id)) << "and every pass after";

        ASSERT_EQ(Run(row.release), "ok");
        LetGo(held);
        CollectEverything();
        EXPECT_FALSE(Loaded(id)) << "let go: the next pass unloads it";
    }
}

// At the end, in the order the application's shutdown takes: an object destroyed first (as the
// scene's objects are), then Lua closed (the bootstrap's going closes it, and Lua's finalisers
// run), then what is left destroyed (the assets). A finaliser reading the destroyed object gets
// the destroyed-object error as a Lua error; the held texture is destroyed once, at the last
// step, whichever way it was held, and the C++ holders let go after that (a kept call after its
// state closed) cleanly: no crash, and under the sanitizer no leak.
std::string& FinaliserSaw()
{
    static std::string seen;
    return seen;
}
int RecordFinaliser(lua_State* L)
{
    FinaliserSaw() = lua_tostring(L, 1) != nullptr ? lua_tostring(L, 1) : "(nothing)";
    return 0;
}

TEST_P(ScriptHeldObjectsTest, AtTheEndTheHeldObjectIsDestroyedOnceAndAFinaliserReadingADestroyedOneRaises)
{
    const Holder& row = GetParam();
    Held held;
    ASSERT_NO_FATAL_FAILURE(Hold(row, held));
    const int32_t id = held.id;
    // The object destroyed first, and a finaliser that reads it when Lua closes.
    FinaliserSaw().clear();
    lua_pushcfunction(L, &RecordFinaliser);
    lua_setglobal(L, "Record");
    ASSERT_EQ(Run("Doomed = QuarnEngine.Texture2D(4, 4); Probe = Doomed; local p = newproxy(true); "
                  "getmetatable(p).__gc = function() local ok, e = pcall(function() return Doomed.width end); "
                  "Record(ok and ('read ' .. tostring(e)) or tostring(e)) end; Finaliser = p"),
              "ok");
    const int32_t doomed = Probe();
    ASSERT_TRUE(Loaded(doomed));
    DestroyObjectImmediate(FindObjectInInstanceIDMap(doomed));
    ASSERT_FALSE(Loaded(doomed));

    state->Close();
    state = nullptr;
    EXPECT_NE(FinaliserSaw().find("Texture2D was destroyed"), std::string::npos)
        << "the finaliser saw: " << FinaliserSaw();
    EXPECT_TRUE(Loaded(id)) << "Lua's close destroys nothing it held";

    // What is left goes, once: nothing destroys it again.
    DestroyObjectImmediate(FindObjectInInstanceIDMap(id));
    EXPECT_FALSE(Loaded(id));
    LetGo(held);
    managed::CollectGarbage();
    CollectUnusedAssets(true);
    EXPECT_FALSE(Loaded(id));
}

INSTANTIATE_TEST_SUITE_P(Holders, ScriptHeldObjectsTest, ::testing::ValuesIn(kHolders),
                         [](const ::testing::TestParamInfo<Holder>& info) { return std::string(info.param.id); });

// A weak table holds nothing: what only a weak table names is unloaded by the pass after Lua's
// collection. A weak-keyed table keeps a collected userdata as its key for one more cycle after
// its finaliser ran; that userdata must then stand for no object, not for whichever object the
// freed slot went to next (a texture made since, read through the stale key).
struct WeakRow
{
    const char* id;
    const char* hold; // makes the texture, names it only through the weak table WT, sets Probe
    const char* read; // after a collection and a new texture Other: sets Seen to what WT still gives
};

void PrintTo(const WeakRow& row, std::ostream* os)
{
    *os << row.id;
}

const WeakRow kWeakRows[] = {
    {"WeakValues", "WT = setmetatable({}, {__mode = 'v'}); WT[1] = QuarnEngine.Texture2D(8, 8); Probe = WT[1]",
     "Seen = WT[1]"},
    {"WeakKeys", "WT = setmetatable({}, {__mode = 'k'}); Probe = QuarnEngine.Texture2D(8, 8); WT[Probe] = true",
     "Seen = next(WT)"},
    {"WeakKeysOfMany",
     "WT = setmetatable({}, {__mode = 'k'}); for i = 1, 3 do WT[QuarnEngine.Texture2D(8, 8)] = i end; "
     "Probe = next(WT)",
     "Others = {QuarnEngine.Texture2D(4, 4), QuarnEngine.Texture2D(4, 4)}; Seen = next(WT)"},
};

class ScriptWeakHoldersTest : public ScriptHeldFixture, public ::testing::WithParamInterface<WeakRow>
{
};

TEST_P(ScriptWeakHoldersTest, WhatOnlyAWeakTableNamesGoesAndItsUserdataStandsForNothing)
{
    const WeakRow& row = GetParam();
    ASSERT_EQ(Run(row.hold), "ok");
    const int32_t id = Probe();
    ASSERT_TRUE(Loaded(id));
    // One Lua cycle: the finalisers run, a weak key stays until the next.
    ASSERT_EQ(Run("collectgarbage('collect')"), "ok");
    ASSERT_EQ(Run("Other = QuarnEngine.Texture2D(4, 4); " + std::string(row.read)), "ok");
    lua_getglobal(L, "Seen");
    MObj* seen = lua_isnil(L, -1) ? nullptr : VelmoraLua::LuaStack::ToObject(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(seen, nullptr) << "the collected userdata names no object";
    // Reading it raises (a destroyed object's read); it never reads another texture's width.
    EXPECT_EQ(Run("local ok, w = pcall(function() return Seen and Seen.width end); "
                  "assert(not ok or w == nil, 'read ' .. tostring(w))"),
              "ok");
    managed::CollectGarbage();
    CollectUnusedAssets(true);
    EXPECT_FALSE(Loaded(id)) << "only a weak table named it";
    EXPECT_EQ(Run("assert(Other.width == 4) Other = nil Others = nil Seen = nil WT = nil"), "ok");
}

INSTANTIATE_TEST_SUITE_P(WeakTables, ScriptWeakHoldersTest, ::testing::ValuesIn(kWeakRows),
                         [](const ::testing::TestParamInfo<WeakRow>& info) { return std::string(info.param.id); });

// The pass keeps what Lua can reach, not every object Lua has yet to collect: with Lua's own
// collector stopped (so none of its cycles ran since the texture was let go), a texture Lua let
// go (a local, a global cleared, a cycle of tables) is unloaded by the pass itself, and one a
// global still names stays and reads.
struct ReachRow
{
    const char* id;
    const char* hold; // makes the texture and sets Probe to it
    const char* drop; // lets it go (or not)
    bool kept;
};

void PrintTo(const ReachRow& row, std::ostream* os)
{
    *os << row.id;
}

const ReachRow kReachRows[] = {
    {"LocalLetGo", "local t = QuarnEngine.Texture2D(8, 8); Probe = t", "", false},
    {"GlobalCleared", "KeepTex = QuarnEngine.Texture2D(8, 8); Probe = KeepTex", "KeepTex = nil", false},
    {"CycleLetGo",
     "local a = {}; local b = {a = a, tex = QuarnEngine.Texture2D(8, 8)}; a.b = b; Keep = a; Probe = b.tex",
     "Keep = nil", false},
    {"GlobalHeld", "KeepTex = QuarnEngine.Texture2D(8, 8); Probe = KeepTex", "", true},
};

class ScriptReachTest : public ScriptHeldFixture, public ::testing::WithParamInterface<ReachRow>
{
};

TEST_P(ScriptReachTest, ThePassKeepsWhatLuaReachesWithoutLuaCollectingFirst)
{
    const ReachRow& row = GetParam();
    ASSERT_EQ(Run("collectgarbage('collect') collectgarbage('stop')"), "ok");
    ASSERT_EQ(Run(row.hold), "ok");
    const int32_t id = Probe();
    ASSERT_TRUE(Loaded(id));
    ASSERT_EQ(Run(row.drop), "ok");
    CollectUnusedAssets(true);
    EXPECT_EQ(Loaded(id), row.kept);
    if (row.kept)
    {
        EXPECT_EQ(Run("assert(KeepTex.width == 8)"), "ok");
    }
    ASSERT_EQ(Run("KeepTex = nil Keep = nil collectgarbage('restart')"), "ok");
}

INSTANTIATE_TEST_SUITE_P(LuaReach, ScriptReachTest, ::testing::ValuesIn(kReachRows),
                         [](const ::testing::TestParamInfo<ReachRow>& info) { return std::string(info.param.id); });
} // namespace scriptheldobjectstests
