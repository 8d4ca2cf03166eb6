// The bridge's own Lua functions: require through the script loader, print, dofile/loadfile,
// the panic handler, vlua.isnull/typeof/tolstring/toarray, Perlin noise, the layer table and
// the out getters.
#include "tests/lua/runtime/LuaStateFixture.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "engine/scripting/api/Mathf.h"
#include "lua/runtime/CString.h"
#include "lua/runtime/LuaRuntimeFunctions.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaTypeChecker.h"
#include "lua/runtime/LuaTypedMarshal.h"

namespace luastatetest
{
using VelmoraLua::LuaRuntimeFunctions;
using VelmoraLua::LuaState;

namespace runtimefunctionstests_detail
{
std::vector<std::string>& LayerNames()
{
    static std::vector<std::string> names(32);
    return names;
}
managed::String* TestLayerToName(int32_t layer)
{
    if (layer < 0 || layer >= 32)
        return nullptr;
    const std::string& n = LayerNames()[size_t(layer)];
    // An unnamed layer answers the empty text, as the engine does.
    return managed::KeepLocal(managed::String::NewUTF8(n.data(), n.size()));
}

std::string MakeTempDir()
{
    char pattern[] = "/tmp/lua59-scriptsXXXXXX";
    char* d = mkdtemp(pattern);
    return d != nullptr ? std::string(d) : std::string();
}
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}
} // namespace runtimefunctionstests_detail

class RuntimeFunctionsTest : public LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        static bool once = []
        {
            managed::RegisterTypedInternalCall("QuarnEngine.LayerMask::LayerToName",
                                               &runtimefunctionstests_detail::TestLayerToName);
            return true;
        }();
        (void)once;
        dir = runtimefunctionstests_detail::MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
        for (auto& n : runtimefunctionstests_detail::LayerNames())
            n.clear();
        LuaStateTest::TearDown();
    }
    void Write(const std::string& relative, const std::string& text)
    {
        runtimefunctionstests_detail::WriteFile(dir + "/" + relative, text);
    }
    // A state (not started) whose loader searches the temporary folder.
    LuaState* ScriptState()
    {
        LuaState* s = NewState();
        s->AddScriptPath(S(dir.c_str()).Get());
        return s;
    }
    // Runs the chunk protected: "" on success, else the error message.
    std::string Try(lua_State* L, const char* chunk)
    {
        if (luaL_dostring(L, chunk) == 0)
            return std::string();
        std::string m = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "<non-text error>";
        lua_pop(L, 1);
        return m.empty() ? std::string("<empty error>") : m;
    }
    std::string dir;
};

TEST_F(RuntimeFunctionsTest, RequireReadsModulesThroughTheLoaderAfterThePreloadSearcher)
{
    Write("util.lua", "return { answer = 42 }");
    ::mkdir((dir + "/game").c_str(), 0755);
    Write("game/mod.lua", "return ...");
    Write("broken.lua", "return {");
    LuaState* s = ScriptState();
    lua_State* L = s->GetNative();
    // LuaJIT has four searchers: the bridge's loader sits second, the old second is third.
    Run(L, "assert(#package.loaders == 5, #package.loaders)\n"
           "package.preload.util = function() return 'preloaded' end\n"
           "assert(require('util') == 'preloaded')\n"
           "package.loaded.util = nil; package.preload.util = nil\n"
           "assert(require('util').answer == 42)\n"
           "assert(require('game.mod') == 'game.mod')\n");
    std::string missing = Try(L, "require('nothing.here')");
    EXPECT_NE(missing.find("no file '"), std::string::npos) << missing;
    EXPECT_NE(missing.find("nothing/here"), std::string::npos) << "dots become path separators: " << missing;
    std::string broken = Try(L, "require('broken')");
    EXPECT_NE(broken.find("broken:1:"), std::string::npos) << broken;
    EXPECT_EQ(broken.find("no file"), std::string::npos) << "a load error is raised, not collected: " << broken;
    // With script debugging the chunk is named by the file the loader resolved.
    LuaState::s_FullPathChunkNames = true;
    Write("broken2.lua", "return {");
    std::string full = Try(L, "require('broken2')");
    LuaState::s_FullPathChunkNames = false;
    EXPECT_NE(full.find(dir + "/broken2.lua:1:"), std::string::npos) << full;
    // A non-text name is a Lua error, not a crash.
    EXPECT_FALSE(Try(L, "package.loaders[2]({})").empty());
}

TEST_F(RuntimeFunctionsTest, PrintWritesOneLineAndGivesThePooledBufferBack)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    VelmoraLua::CStringPoolCounts before = VelmoraLua::GetCStringPoolCounts();
    Run(L, "print(1, nil, true, {}, 'x', 2.5, false)");
    ASSERT_FALSE(Lines().empty());
    const std::string& line = Lines().back().text;
    EXPECT_NE(line.find("1\tnil\ttrue\ttable: 0x"), std::string::npos) << line;
    EXPECT_NE(line.find("\tx\t2.5\tfalse"), std::string::npos) << line;
    EXPECT_EQ(Lines().back().level, int32_t(VelmoraLua::Debugger::kLevelLog));
    // A value that cannot become text raises inside the buffer's block: the block still closes.
    Run(L, "print(function() end, coroutine.create(function() end))");
    EXPECT_NE(Lines().back().text.find("function: 0x"), std::string::npos);
    EXPECT_NE(Lines().back().text.find("thread: 0x"), std::string::npos);
    VelmoraLua::CStringPoolCounts after = VelmoraLua::GetCStringPoolCounts();
    EXPECT_EQ(after.openBlocks, before.openBlocks);
    // print leaves numbers as numbers.
    Run(L, "local n = 3; print(n); assert(type(n) == 'number')");
}

TEST_F(RuntimeFunctionsTest, DoFileAndLoadFileReadThroughTheLoader)
{
    Write("two.lua", "return 1, 'two'");
    Write("bad.lua", "local = 1");
    Write("fails.lua", "error('inside the script')");
    LuaState* s = ScriptState();
    lua_State* L = s->GetNative();
    Run(L, "local a, b = dofile('two'); assert(a == 1 and b == 'two')\n"
           "local f = loadfile('two.lua'); assert(type(f) == 'function' and select(2, f()) == 'two')\n"
           "local n, m = loadfile('bad'); assert(n == nil and type(m) == 'string' and m:find('bad'))\n");
    // A script that fails to compile is an error from dofile, never a returned message.
    std::string bad = Try(L, "local r = dofile('bad'); error('returned ' .. tostring(r))");
    EXPECT_EQ(bad.find("returned"), std::string::npos) << bad;
    EXPECT_NE(bad.find("bad"), std::string::npos) << bad;
    EXPECT_NE(Try(L, "dofile('fails')").find("inside the script"), std::string::npos);
    Write("table_error.lua", "error({})");
    EXPECT_NE(Try(L, "dofile('table_error')").find("error object is a table value"), std::string::npos);
    std::string missing = Try(L, "loadfile('absent')");
    EXPECT_NE(missing.find("cannot open script absent"), std::string::npos) << missing;
    EXPECT_NE(missing.find("no file '"), std::string::npos) << missing;
    EXPECT_NE(Try(L, "dofile('absent')").find("cannot open script absent"), std::string::npos);
    EXPECT_FALSE(Try(L, "dofile()").empty());
}

TEST_F(RuntimeFunctionsTest, PanicHandlerRaisesTheBridgeException)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    lua_pushstring(L, "boom");
    std::string m = ExpectBridgeError([&] { LuaRuntimeFunctions::PanicHandler(L); });
    EXPECT_NE(m.find("boom"), std::string::npos) << m;
    lua_settop(L, 0);
    lua_newtable(L);
    m = ExpectBridgeError([&] { LuaRuntimeFunctions::PanicHandler(L); });
    EXPECT_NE(m.find("unprotected error"), std::string::npos) << m;
    lua_settop(L, 0);
}

TEST_F(RuntimeFunctionsTest, IsNullTellsMissingEmptiedAndDestroyedObjects)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    managed::Ref<TestTextAsset> live = MakeTextAsset("x");
    managed::Ref<TestTextAsset> dead = MakeTextAsset("y");
    VelmoraLua::LuaStack::PushObject(L, live.Get());
    lua_setglobal(L, "live");
    VelmoraLua::LuaStack::PushObject(L, dead.Get());
    lua_setglobal(L, "dead");
    dead->m_CachedPtr = nullptr; // destroyed on the engine side
    Run(L, "assert(vlua.isnull() and vlua.isnull(nil) and vlua.isnull(5) and vlua.isnull({}))\n"
           "assert(vlua.isnull(vlua.NullSentinel))\n"
           "assert(vlua.isnull(live) == false)\n"
           "assert(vlua.isnull(dead) == true)\n");
}

// Every value that is not an object userdata is no object, whatever its number: NaN, the
// infinities and values past the int64 range read as true like any other number (they are not
// refused as the int64 entries refuse them: isnull raises nothing of its own), as do the other
// Lua kinds.
TEST_F(RuntimeFunctionsTest, IsNullOfAnyNonObjectIsTrueAndRaisesNothing)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    const char* values[] = {"0/0",       "-(0/0)", "1/0", "-1/0", "2^63",  "-2^64", "-0",    "0",
                            "1.5",       "'a'",    "''",  "true", "false", "{}",    "print", "coroutine.create(print)",
                            "newproxy()"};
    for (const char* value : values)
    {
        SCOPED_TRACE(value);
        const std::string chunk =
            std::string("local ok, r = pcall(vlua.isnull, ") + value +
            ") assert(ok, 'raised: ' .. tostring(r)) assert(r == true, 'answered ' .. tostring(r))";
        Run(L, chunk.c_str());
    }
}

TEST_F(RuntimeFunctionsTest, TypeOfAnswersClassesObjectsAndValueTypes)
{
    LuaState* s = StartedState();
    lua_State* L = s->GetNative();
    const managed::CorlibClasses& k = managed::Corlib();
    auto typeAt = [&](const char* chunk) -> managed::Class*
    {
        lua_settop(L, 0);
        EXPECT_EQ(luaL_loadstring(L, chunk), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        auto* t = dynamic_cast<managed::TypeObject*>(VelmoraLua::LuaStack::ToObject(L, -1));
        lua_settop(L, 0);
        return t != nullptr ? t->GetTypeClass() : nullptr;
    };
    EXPECT_EQ(typeAt("return vlua.typeof(System.String)"), k.string);
    EXPECT_EQ(typeAt("return vlua.typeof(Vector3.New(1, 2, 3))"), VelmoraLua::LuaTypeChecker::GetValueType(1));
    EXPECT_NE(VelmoraLua::LuaTypeChecker::GetValueType(1), nullptr);
    managed::Ref<TestTextAsset> asset = MakeTextAsset("x");
    VelmoraLua::LuaStack::PushObject(L, asset.Get());
    lua_setglobal(L, "asset");
    EXPECT_NE(typeAt("return vlua.typeof(asset)"), nullptr);
    Lines().clear();
    Run(L, "assert(vlua.typeof({}) == nil and vlua.typeof(7) == nil)");
    EXPECT_TRUE(Logged("vlua.typeof: the value is neither", VelmoraLua::Debugger::kLevelError));
}

TEST_F(RuntimeFunctionsTest, ToByteStringAndToArrayConvertManagedArrays)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Ref<managed::Array> bytes = managed::Array::New(k.byte, 4);
    std::memcpy(bytes->GetData(), "a\0bc", 4);
    VelmoraLua::LuaStack::PushObject(L, bytes.Get());
    lua_setglobal(L, "bytes");
    managed::Ref<managed::Array> chars = managed::Array::New(k.charType, 2);
    chars->Data<char16_t>()[0] = u'\u00e9';
    chars->Data<char16_t>()[1] = u'z';
    VelmoraLua::LuaStack::PushObject(L, chars.Get());
    lua_setglobal(L, "chars");
    managed::Ref<managed::Array> ints = managed::Array::New(k.int32, 1);
    VelmoraLua::LuaStack::PushObject(L, ints.Get());
    lua_setglobal(L, "ints");
    Run(L, "assert(vlua.tolstring(bytes) == 'a\\0bc')\n"
           "assert(vlua.tolstring(chars) == '\\195\\169z')\n");
    EXPECT_NE(Try(L, "vlua.tolstring(ints)").find("byte[], char[] or string"), std::string::npos);
    EXPECT_FALSE(Try(L, "vlua.tolstring(nil)").empty());
    EXPECT_FALSE(Try(L, "vlua.tolstring(12)").empty());

    Run(L, "strings = vlua.toarray({'a', 'b', 'c'}, vlua.typeof(System.String))");
    lua_getglobal(L, "strings");
    auto* array = dynamic_cast<managed::Array*>(VelmoraLua::LuaStack::ToObject(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetElementClass(), k.string);
    ASSERT_EQ(array->GetLength(), 3u);
    EXPECT_EQ(U8(static_cast<managed::String*>(array->GetRef(2))), "c");
    // Bad arguments and elements the type cannot hold are Lua errors.
    EXPECT_FALSE(Try(L, "vlua.toarray(5, vlua.typeof(System.String))").empty());
    EXPECT_FALSE(Try(L, "vlua.toarray({'a'}, 5)").empty());
    EXPECT_FALSE(Try(L, "vlua.toarray({{}}, vlua.typeof(System.String))").empty());
}

TEST_F(RuntimeFunctionsTest, ObjectToStringGivesTheObjectsTextOrNil)
{
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    VelmoraLua::LuaStack::PushObject(L, managed::String::NewUTF8("text").Get());
    ASSERT_EQ(LuaRuntimeFunctions::ObjectToStringFunction(L), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "text");
    lua_settop(L, 0);
    lua_pushnumber(L, 3);
    ASSERT_EQ(LuaRuntimeFunctions::ObjectToStringFunction(L), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(RuntimeFunctionsTest, PerlinNoiseIsTheRescaledGradientNoise)
{
    using QuarnEngine::ImprovedPerlinNoise2D;
    using QuarnEngine::Mathf;
    // Zero at whole numbers, mirror symmetric, bounded, and not constant in between.
    for (float x : {0.0f, 1.0f, 7.0f, 255.0f, 256.0f, 1000.0f})
        EXPECT_FLOAT_EQ(ImprovedPerlinNoise2D(x, 3.0f), 0.0f) << x;
    EXPECT_FLOAT_EQ(ImprovedPerlinNoise2D(0.5f, 0.5f), ImprovedPerlinNoise2D(-0.5f, -0.5f));
    EXPECT_FLOAT_EQ(ImprovedPerlinNoise2D(-2.3f, 4.1f), ImprovedPerlinNoise2D(2.3f, 4.1f));
    EXPECT_NEAR(ImprovedPerlinNoise2D(3.3f, 1.7f), ImprovedPerlinNoise2D(3.3f + 256.0f, 1.7f), 1e-4f);
    EXPECT_FLOAT_EQ(Mathf::PerlinNoise(2.0f, 5.0f), 0.69f / 1.483f);
    bool varies = false;
    for (int i = 1; i < 40; ++i)
    {
        float n = ImprovedPerlinNoise2D(i * 0.37f, i * 0.11f);
        EXPECT_LE(std::fabs(n), 1.5f);
        varies = varies || std::fabs(n) > 0.01f;
    }
    EXPECT_TRUE(varies);
    EXPECT_TRUE(std::isnan(Mathf::PerlinNoise(NAN, 1.0f)));
    EXPECT_TRUE(std::isfinite(Mathf::PerlinNoise(INFINITY, 1.0f)) || std::isnan(Mathf::PerlinNoise(INFINITY, 1.0f)));

    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "v = Mathf.PerlinNoise('1.25', 2.5)");
    lua_getglobal(L, "v");
    EXPECT_FLOAT_EQ(float(lua_tonumber(L, -1)), Mathf::PerlinNoise(1.25f, 2.5f));
    lua_pop(L, 1);
    std::string e = Try(L, "Mathf.PerlinNoise(nil, 1)");
    EXPECT_NE(e.find("number"), std::string::npos) << e;
    EXPECT_FALSE(Try(L, "Mathf.PerlinNoise(1, {})").empty());
}

TEST_F(RuntimeFunctionsTest, LayerTableHoldsOnlyNamedLayersLaterNamesWin)
{
    auto& names = runtimefunctionstests_detail::LayerNames();
    names[0] = "Default";
    names[5] = "UI";
    names[8] = "Water";
    LuaState* s = NewState();
    lua_State* L = s->GetNative();
    Run(L, "local n = 0; for k, v in pairs(Layer) do n = n + 1 end\n"
           "assert(n == 3, n)\n"
           "assert(Layer.Default == 0 and Layer.UI == 5 and Layer.Water == 8)\n");
    names[9] = "UI";
    LuaState* second = NewState();
    Run(second->GetNative(), "assert(Layer.UI == 9)");
}

TEST_F(RuntimeFunctionsTest, OutGettersGiveAFreshMarkerOnEveryRead)
{
    LuaState* s = StartedState();
    lua_State* L = s->GetNative();
    for (const char* table : LuaState::kValueTypeTables)
    {
        std::string chunk = std::string("local a, b = ") + table + ".out, " + table +
                            ".out\n"
                            "assert(type(a) == 'userdata' and type(b) == 'userdata' and a ~= b)";
        EXPECT_EQ(Try(L, chunk.c_str()), "") << table;
    }
    lua_settop(L, 0);
    Run(L, "m = Vector3.out");
    lua_getglobal(L, "m");
    auto* marker = dynamic_cast<VelmoraLua::LuaOutMarker*>(VelmoraLua::LuaStack::ToObject(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetValueType(), VelmoraLua::LuaTypeChecker::GetValueType(1));
    // Fields and methods of the values still read as before; unknown keys stay nil.
    Run(L, "local v = Vector3.New(1, 2, 3)\n"
           "assert(v.x == 1 and v:Magnitude() > 3 and Vector3.nothing == nil)\n"
           "assert((v + v).z == 6)\n");
}
} // namespace luastatetest
