// AssetID as scripts see it: a value type crossing as a boxed userdata (construction, Parse at
// the first ':', the fields, equality by the two names, the text form), copies that stay
// apart, names that outlive collections, and the typed errors for other values.
#include "engine/scripting/api/Application.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetID.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tests/lua/bind/LuaBindTestSupport.h"

namespace luaassetidwrappertests
{
class AssetIDWrapperTest : public luastatetest::LuaStateTest
{
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        // The engine's log callback type, which the binder's delegate list names.
        if (QuarnEngine::LogCallbackClass() == nullptr)
            QuarnEngine::RegisterApplication(*managed::GetOrCreateImage("QuarnEngine.dll"));
        state = StartedState();
        L = state->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(state));
        lua_settop(L, 0);
    }
    std::string Eval(const char* chunk) { return luabindtest::Eval(L, chunk); }
    VelmoraLua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

TEST_F(AssetIDWrapperTest, ParseConstructAndReadAnIdFromLua)
{
    Run(L, "ID = VelmoraRuntime.AssetID");
    // Parse splits at the first ':' only; the text form joins with ':' again.
    EXPECT_EQ(Eval("local id = ID.Parse('a:b:c'); return id.BundleName .. '|' .. id.AssetName"), "a|b:c");
    EXPECT_EQ(Eval("return tostring(ID.Parse('a:b:c'))"), "a:b:c");
    EXPECT_EQ(Eval("return ID.Parse('a:b:c'):ToString()"), "a:b:c");
    EXPECT_EQ(Eval("local id = ID.Parse(':x'); return '[' .. id.BundleName .. ']' .. id.AssetName"), "[]x");
    EXPECT_EQ(Eval("local id = ID.Parse('ui:'); return id.BundleName .. '|' .. id.AssetName .. '|' .. tostring(id.IsEmpty)"),
              "ui||true");
    // Empty or nil text: every field null, and the id is empty.
    EXPECT_EQ(Eval("local id = ID.Parse(''); return tostring(id.BundleName) .. tostring(id.AssetName) .. tostring(id.IsEmpty)"),
              "nilniltrue");
    EXPECT_EQ(Eval("return tostring(ID.Parse(nil).IsEmpty)"), "true");
    // Text without ':' is the format error, raised in Lua.
    std::string bad = Eval("return ID.Parse('no separator')");
    EXPECT_EQ(bad.rfind("error:", 0), 0u) << bad;
    EXPECT_NE(bad.find("\"no separator\""), std::string::npos) << bad;

    // The constructor leaves the third text empty; Extra always reads empty.
    EXPECT_EQ(Eval("local id = ID('ui', 'icon.png'); return id.BundleName .. '|' .. id.AssetName .. '|[' .. id.Extra .. ']'"),
              "ui|icon.png|[]");
    EXPECT_EQ(Eval("return tostring(ID('ui', 'icon.png').IsEmpty) .. tostring(ID('ui', '').IsEmpty)"), "falsetrue");
    EXPECT_EQ(Eval("local e = ID.Empty; return '[' .. e.BundleName .. '][' .. e.AssetName .. ']' .. tostring(e.IsEmpty)"),
              "[][]true");
}

TEST_F(AssetIDWrapperTest, IdsCompareByTheirTwoNamesAndCopiesStayApart)
{
    Run(L, "ID = VelmoraRuntime.AssetID");
    EXPECT_EQ(Eval("return ID.Parse('ui:a') == ID('ui', 'a')"), "true");
    EXPECT_EQ(Eval("return ID.Parse('ui:a') == ID('ui', 'b')"), "false");
    EXPECT_EQ(Eval("return ID.Parse('ui:a'):Equals(ID('ui', 'a'))"), "true");
    EXPECT_EQ(Eval("return ID.Parse('ui:a'):GetHashCode() == ID('ui', 'a'):GetHashCode()"), "true");
    // The same hash the C++ side computes.
    VelmoraRuntime::AssetID cpp(luastatetest::S("ui").Get(), luastatetest::S("a").Get());
    EXPECT_EQ(Eval("return ID('ui', 'a'):GetHashCode()"), std::to_string(cpp.GetHashCode()));

    // Every read of a value is a copy: a field written on one userdata changes no other.
    EXPECT_EQ(Eval("local e = ID.Empty; e.BundleName = 'changed'; return e.BundleName .. '|' .. ID.Empty.BundleName .. '|'"),
              "changed||");
    EXPECT_EQ(Eval("local a = ID('ui', 'a'); local b = ID.Parse(tostring(a)); b.AssetName = 'z'; "
                   "return tostring(a) .. ' ' .. tostring(b) .. ' ' .. tostring(a == b)"),
              "ui:a ui:z false");

    // Names held only by a box survive collections on both sides.
    Run(L, "kept = ID.Parse('bundle' .. 'name:asset' .. 'name')");
    lua_gc(L, LUA_GCCOLLECT, 0);
    managed::CollectGarbage();
    EXPECT_EQ(Eval("return tostring(kept)"), "bundlename:assetname");
}

TEST_F(AssetIDWrapperTest, OtherValuesWhereAnIdIsExpectedAreTypedErrors)
{
    Run(L, "ID = VelmoraRuntime.AssetID");
    for (const char* chunk : {"return ID('a', 'b'):Equals('a:b')", "return ID('a', 'b'):Equals(nil)",
                              "return ID('a', 'b'):Equals({BundleName = 'a', AssetName = 'b'})",
                              "return ID.Equals(VelmoraRuntime.Scheduler.Instance, ID('a', 'b'))"})
    {
        std::string e = Eval(chunk);
        EXPECT_EQ(e.rfind("error:", 0), 0u) << chunk << " -> " << e;
    }
    std::string e = Eval("return ID('a', 'b'):Equals('a:b')");
    EXPECT_NE(e.find("VelmoraRuntime.AssetID"), std::string::npos) << e;
    // An id and another userdata are never equal (no error: Lua compares them by identity).
    EXPECT_EQ(Eval("return ID('a', 'b') == VelmoraRuntime.AssetID"), "false");
}
} // namespace luaassetidwrappertests
