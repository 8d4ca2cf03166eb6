#include "tests/lua/runtime/RuntimeFixture.h"

namespace luaruntimetest
{
using VelmoraLua::LuaNative;
using VelmoraLua::LuaPseudoIndex;

TEST_F(LuaRuntimeTest, TypeNamesCoverTheTenCodesAndRefuseOthers)
{
    EXPECT_EQ(U8(LuaNative::TypeName(-1)), "none");
    EXPECT_EQ(U8(LuaNative::TypeName(LUA_TNIL)), "nil");
    EXPECT_EQ(U8(LuaNative::TypeName(LUA_TTHREAD)), "thread");
    EXPECT_THROW(LuaNative::TypeName(9), managed::ManagedExceptionThrow);
    EXPECT_THROW(LuaNative::TypeName(-2), managed::ManagedExceptionThrow);
    EXPECT_EQ(LuaNative::MultipleResults, -1);
    EXPECT_EQ(LuaNative::UpvalueIndex(1), -10003);
}

TEST_F(LuaRuntimeTest, OpenersLoadEveryLinkedLibrary)
{
    const lua_CFunction openers[] = {&luaopen_ffi, &luaopen_bit, &luaopen_lpeg, &luaopen_cjson, &luaopen_cjson_safe,
                                     &luaopen_pb, &luaopen_struct};
    for (lua_CFunction f : openers)
    {
        int top = lua_gettop(L);
        lua_pushcfunction(L, f);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
        lua_settop(L, top);
    }
    // Working modules, not only tables.
    EXPECT_EQ(LuaNative::luaopen_cjson(L), 1);
    lua_setglobal(L, "cj");
    EXPECT_EQ(LuaNative::luaopen_lpeg(L), 1);
    lua_setglobal(L, "lp");
    Run("r1 = cj.encode({1,2}) r2 = lp.match(lp.P('ab'), 'abc')");
    lua_getglobal(L, "r1");
    EXPECT_STREQ(lua_tostring(L, -1), "[1,2]");
    lua_getglobal(L, "r2");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
}

TEST_F(LuaRuntimeTest, ThinReadsConvertAsTheCApiDoes)
{
    lua_newtable(L);
    int32_t len = 7;
    EXPECT_EQ(LuaNative::lua_tolstring(L, -1, &len), nullptr);
    EXPECT_EQ(len, 0);
    lua_pushnumber(L, 12);
    EXPECT_STREQ(LuaNative::lua_tolstring(L, -1, &len), "12");
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING); // converted in place
    EXPECT_EQ(LuaNative::lua_type(L, 50), -1);
}

TEST_F(LuaRuntimeTest, LocalNamesAreCopiedAndAbsentLocalsAreNull)
{
    Run("function probe() local alpha = 1; inspect(); return alpha end");
    managed::Ref<managed::String> name, missing;
    lua_pushlightuserdata(L, &name);
    lua_pushlightuserdata(L, &missing);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            auto* n = static_cast<managed::Ref<managed::String>*>(lua_touserdata(S, lua_upvalueindex(1)));
            auto* m = static_cast<managed::Ref<managed::String>*>(lua_touserdata(S, lua_upvalueindex(2)));
            lua_Debug ar;
            lua_getstack(S, 1, &ar);
            *n = LuaNative::lua_getlocal(S, &ar, 1);
            lua_pop(S, 1);
            *m = LuaNative::lua_getlocal(S, &ar, 9);
            return 0;
        },
        2);
    lua_setglobal(L, "inspect");
    Run("probe()");
    EXPECT_EQ(U8(name.Get()), "alpha");
    EXPECT_EQ(missing.Get(), nullptr);
}

TEST_F(LuaRuntimeTest, ProtectedGetFieldReportsAnIndexError)
{
    Run("bad = setmetatable({}, {__index = function() error('no way', 0) end})");
    lua_getglobal(L, "bad");
    int top = lua_gettop(L);
    EXPECT_NE(LuaNative::vlua_pgetfield(L, -1, S("x").Get()), 0);
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_STREQ(lua_tostring(L, -1), "no way");
}
} // namespace luaruntimetest
