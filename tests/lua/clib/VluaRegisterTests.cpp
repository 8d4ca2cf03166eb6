#include <string>

#include "tests/lua/clib/LuaFixture.h"

namespace
{
int s_calls = 0;
int s_lastSet = 0;

int Ping(lua_State* L)
{
    lua_pushfstring(L, "pong%d", vlua_object_id(L, 1));
    return 1;
}

int GetHp(lua_State* L)
{
    ++s_calls;
    lua_pushinteger(L, vlua_object_id(L, 1) * 10);
    return 1;
}

int SetHp(lua_State* L)
{
    s_lastSet = vlua_object_id(L, 1) * 1000 + (int)lua_tointeger(L, 2);
    return 0;
}

int GetI(lua_State* L)
{
    lua_pushfstring(L, "base geti %d:%s", vlua_object_id(L, 1), lua_typename(L, lua_type(L, 2)));
    lua_pushvalue(L, 2);
    lua_concat(L, 2);
    return 1;
}

int SetI(lua_State* L)
{
    s_lastSet = -(int)lua_tointeger(L, 3);
    return 0;
}

int StaticCount(lua_State* L)
{
    lua_pushinteger(L, 12);
    return 1;
}

int StaticProp(lua_State* L)
{
    ++s_calls;
    // A static getter reached through a class table gets the class table.
    lua_pushstring(L, lua_istable(L, 1) ? "class" : "none");
    return 1;
}

int FooNew(lua_State* L)
{
    lua_pushfstring(L, "new %d %d", (int)lua_tointeger(L, 1), (int)lua_tointeger(L, 2));
    lua_pushinteger(L, lua_gettop(L) - 1);
    lua_concat(L, 2);
    return 1;
}

int EnumRed(lua_State* L)
{
    ++s_calls;
    lua_pushinteger(L, 1 + lua_gettop(L)); // 1 when called without arguments
    return 1;
}
} // namespace

class VluaRegisterTests : public LuaFixture
{
protected:
    int baseRef = 0;
    int fooRef = 0;
    int enumRef = 0;

    void SetUp() override
    {
        LuaFixture::SetUp();
        s_calls = 0;
        s_lastSet = 0;
        ASSERT_EQ(vlua_module_begin(L, nullptr), 1);
        baseRef = vlua_class_begin(L, "Base", 0, -1);
        vlua_reg_function(L, "Ping", Ping);
        vlua_reg_variable(L, "hp", GetHp, SetHp);
        vlua_reg_function(L, ".geti", GetI);
        vlua_reg_function(L, ".seti", SetI);
        vlua_class_end(L);

        ASSERT_EQ(vlua_module_begin(L, "A"), 1);
        ASSERT_EQ(vlua_module_begin(L, "B"), 1);
        fooRef = vlua_class_begin(L, "Foo", baseRef, -1);
        vlua_reg_function(L, "New", FooNew);
        vlua_reg_function(L, "Count", StaticCount);
        vlua_reg_variable(L, "Kind", StaticProp, nullptr);
        vlua_reg_constant(L, "Max", 99.5);
        vlua_class_end(L);
        enumRef = vlua_enum_begin(L, "Colour");
        vlua_reg_variable(L, "Red", EnumRed, nullptr);
        vlua_enum_end(L);
        vlua_static_begin(L, "Util");
        vlua_reg_function(L, "Count", StaticCount);
        vlua_reg_variable(L, "Kind", StaticProp, SetHp);
        vlua_static_end(L);
        vlua_module_end(L);
        vlua_module_end(L);
        lua_pop(L, 1);
        EXPECT_EQ(lua_gettop(L), 0);
    }

    void PushObject(const char* global, int ref, int id)
    {
        vlua_udata_push_new(L, ref, id);
        lua_setglobal(L, global);
    }

    std::string Prefix()
    {
        size_t len = 0;
        const char* p = vlua_module_prefix(&len);
        return len ? std::string(p, len) : std::string();
    }
};

TEST_F(VluaRegisterTests, ClassesAppearInNamespacesAndPackageLoaded)
{
    EXPECT_EQ(Eval("getmetatable(A.B.Foo)['.name']"), "A.B.Foo");
    EXPECT_EQ(Eval("package.loaded['A.B.Foo'] == A.B.Foo"), "true");
    EXPECT_EQ(Eval("next(A.B.Foo)"), "nil");
    EXPECT_EQ(Eval("rawget(A, '.name') .. ' ' .. rawget(A.B, '.name')"), "A A.B");
    EXPECT_EQ(Eval("getmetatable(A.B) == A.B"), "true");
    EXPECT_EQ(Eval("getmetatable(getmetatable(A.B.Foo)) == getmetatable(Base)"), "true");
    EXPECT_EQ(Eval("require('A.B.Foo') == A.B.Foo"), "true");
    EXPECT_EQ(Eval("getmetatable(A.B.Foo)['.ref']"), std::to_string(fooRef));
    EXPECT_EQ(Eval("package.loaded['A.B.Colour'] == A.B.Colour and package.loaded['A.B.Util'] == A.B.Util"),
              "true");
    EXPECT_EQ(Eval("getmetatable(A.B.Util) == A.B.Util"), "true");
    EXPECT_EQ(Eval("getmetatable(A.B.Foo).Max"), "99.5");
    // A getter without setter makes no setter table.
    lua_rawgeti(L, LUA_REGISTRYINDEX, enumRef);
    lua_pushlightuserdata(L, vlua_class_marker());
    lua_rawget(L, -2);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_getglobal(L, "vlua");
    lua_getfield(L, -1, "settag");
    lua_rawget(L, -4);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(VluaRegisterTests, ModulePrefixFollowsBeginAndEnd)
{
    EXPECT_EQ(Prefix(), "");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ASSERT_EQ(vlua_module_begin(L, "A"), 1);
    EXPECT_EQ(Prefix(), "A");
    ASSERT_EQ(vlua_module_begin(L, "B"), 1); // reopening changes nothing
    EXPECT_EQ(Prefix(), "A.B");
    ASSERT_EQ(vlua_module_begin(L, "C"), 1);
    EXPECT_EQ(Prefix(), "A.B.C");
    vlua_module_end(L);
    EXPECT_EQ(Prefix(), "A.B");
    vlua_module_end(L);
    EXPECT_EQ(Prefix(), "A");
    vlua_module_end(L);
    EXPECT_EQ(Prefix(), "");
    vlua_module_end(L); // pops the globals; the prefix stays empty
    EXPECT_EQ(Prefix(), "");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Eval("rawget(A.B.C, '.name')"), "A.B.C");

    // A value that is neither nil nor a table refuses the namespace.
    Ok("Num = 5");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(vlua_module_begin(L, "Num"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);

    // An existing plain table becomes a namespace.
    Ok("Plain = {keep = 1}");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ASSERT_EQ(vlua_module_begin(L, "Plain"), 1);
    vlua_module_end(L);
    lua_settop(L, 0);
    EXPECT_EQ(Eval("Plain.keep .. rawget(Plain, '.name')"), "1Plain");
}

TEST_F(VluaRegisterTests, ReusedMetatableAndClassRefs)
{
    ASSERT_EQ(vlua_class_table(L, fooRef), 1);
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_STREQ(lua_tostring(L, 2), "A.B.Foo");
    lua_getglobal(L, "A");
    lua_getfield(L, -1, "B");
    lua_getfield(L, -1, "Foo");
    EXPECT_TRUE(lua_rawequal(L, 3, -1));
    lua_settop(L, 0);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    int ref = vlua_class_begin(L, "Again", 0, fooRef);
    EXPECT_EQ(ref, fooRef);
    EXPECT_EQ(lua_gettop(L), 4);
    vlua_class_end(L);
    lua_settop(L, 0);
    EXPECT_EQ(Eval("getmetatable(Again) == getmetatable(A.B.Foo)"), "true");
    EXPECT_EQ(Eval("getmetatable(Again)['.name']"), "Again"); // the reused metatable is refilled

    PushObject("obj", fooRef, 5);
    lua_getglobal(L, "obj");
    EXPECT_EQ(vlua_class_ref(L, -1), fooRef);
    lua_pushnumber(L, 1);
    EXPECT_EQ(vlua_class_ref(L, -1), -1);
    lua_settop(L, 0);
    lua_getglobal(L, "obj");
    EXPECT_EQ(vlua_meta_ref(L, 1), fooRef);
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);

}

TEST_F(VluaRegisterTests, DottedWalks)
{
    ASSERT_EQ(vlua_path_get(L, "A.B.Foo"), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    Ok("A.X = 3");
    EXPECT_EQ(vlua_path_get(L, "A.X"), 0);
    EXPECT_EQ(vlua_path_get(L, "A.Missing"), 0);
    EXPECT_EQ(vlua_path_table(L, "A.X.Y", 0), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    ASSERT_EQ(vlua_path_table(L, "P.Q.R", 4), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    EXPECT_EQ(Eval("type(P.Q.R)"), "table");
    EXPECT_EQ(Eval("rawget(P.Q, '.name')"), "nil");

    ASSERT_EQ(vlua_premodule_begin(L, "N1.N2", 0), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(Prefix(), "N1.N2");
    lua_settop(L, 0);
    EXPECT_EQ(Eval("rawget(N1.N2, '.name')"), "N1.N2");
    EXPECT_EQ(Eval("rawget(N1, '__index') ~= nil"), "true");

    int top = lua_gettop(L);
    ASSERT_EQ(vlua_premodule_ensure(L, "E1.E2"), 1);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Eval("rawget(E1.E2, '.name') .. ' ' .. rawget(E1, '.name')"), "E1.E2 E1.E2");
    Ok("E1.Z = true");
    EXPECT_EQ(vlua_premodule_ensure(L, "E1.Z.W"), 0);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(vlua_premodule_begin(L, "E1.Z", 0), 0);
    EXPECT_EQ(lua_gettop(L), 1); // the current table stays
    lua_settop(L, 0);
}

TEST_F(VluaRegisterTests, ObjectDispatchThroughClassChain)
{
    PushObject("obj", fooRef, 7);
    EXPECT_EQ(Eval("obj:Ping()"), "pong7");
    EXPECT_EQ(Eval("obj.hp"), "70");
    Ok("obj.hp = 3");
    EXPECT_EQ(s_lastSet, 7003);
    // Numeric keys go to the nearest .geti along the chain; numeric strings count as numbers.
    EXPECT_EQ(Eval("obj[3]"), "base geti 7:number3");
    EXPECT_EQ(Eval("obj['3']"), "base geti 7:number3");
    // A numeric store asks only the object's own metatable: Foo has no .seti, so nothing happens.
    s_lastSet = 1;
    Ok("obj[3] = 44");
    EXPECT_EQ(s_lastSet, 1);
    PushObject("base", baseRef, 2);
    Ok("base[3] = 44");
    EXPECT_EQ(s_lastSet, -44);

    Fails("return obj.nothing", "field or property nothing does not exist");
    Fails("obj.nothing = 1", "field or property nothing does not exist");
    vlua_flags_change(1, 0);
    EXPECT_EQ(Eval("obj.nothing"), "nil");
    Fails("obj.nothing = 1", "field or property nothing does not exist");
    vlua_flags_change(1, 1);
    EXPECT_EQ(Eval("vlua.typename(obj)"), "A.B.Foo");
    EXPECT_EQ(Eval("vlua.typename(A.B.Foo)"), "class A.B.Foo");
}

TEST_F(VluaRegisterTests, NullObjectStillHasMethodsButNoMembers)
{
    PushObject("gone", fooRef, 1);
    EXPECT_EQ(Eval("type(gone.Ping)"), "function");
    Fails("return gone.whatever", "attemp to index whatever on a nil value");
    Fails("gone.whatever = 1", "attemp to index whatever on a nil value");
    vlua_flags_change(1, 0);
    Fails("return gone.whatever", "attemp to index whatever on a nil value");
}

TEST_F(VluaRegisterTests, PeerTables)
{
    PushObject("obj", fooRef, 8);
    EXPECT_EQ(Eval("vlua.getpeer(obj)"), "nil");
    Ok("peer = {hp = 'shadow'} vlua.setpeer(obj, peer)");
    EXPECT_EQ(Eval("vlua.getpeer(obj) == peer"), "true");
    // A field of the peer hides the wrapped property; the base proxy still reaches it.
    EXPECT_EQ(Eval("obj.hp"), "shadow");
    EXPECT_EQ(Eval("obj.base.hp"), "80");
    EXPECT_EQ(Eval("obj.base:Ping()"), "pong8");
    EXPECT_EQ(Eval("obj.base.unknown"), "nil");
    Ok("obj.base.unknown = 1"); // ignored
    EXPECT_EQ(Eval("rawget(peer, 'unknown')"), "nil");
    // New fields go into the peer; existing peer fields are overwritten in place.
    Ok("obj.extra = 5");
    EXPECT_EQ(Eval("rawget(peer, 'extra')"), "5");
    EXPECT_EQ(Eval("obj.extra"), "5");
    Ok("obj.hp = 'again'");
    EXPECT_EQ(Eval("peer.hp"), "again");
    // A wrapped property that the peer does not hide still calls its setter.
    Ok("peer.hp = nil obj.hp = 9");
    EXPECT_EQ(s_lastSet, 8009);
    EXPECT_EQ(Eval("obj.base.hp"), "80");
    // The peer's own class chain is walked.
    Ok("setmetatable(peer, {greet = function() return 'hi' end})");
    EXPECT_EQ(Eval("obj.greet()"), "hi");
    Ok("vlua.setpeer(obj, nil)");
    EXPECT_EQ(Eval("vlua.getpeer(obj)"), "nil");
    Fails("vlua.setpeer(1, {})", "Invalid argument #1 to setpeer: userdata expected.");
    Fails("vlua.setpeer({}, {})", "Invalid argument #1 to setpeer: userdata expected.");
}

TEST_F(VluaRegisterTests, ClassTableStaticAccessAndConstructor)
{
    EXPECT_EQ(Eval("rawget(A.B.Foo, 'Count')"), "nil");
    EXPECT_EQ(Eval("A.B.Foo.Count()"), "12");
    EXPECT_EQ(Eval("rawget(A.B.Foo, 'Count') ~= nil"), "true");
    EXPECT_EQ(Eval("A.B.Foo.Kind"), "class");
    EXPECT_EQ(Eval("rawget(A.B.Foo, 'Kind')"), "nil");
    EXPECT_EQ(Eval("A.B.Foo.Max"), "99.5");
    EXPECT_EQ(Eval("rawget(A.B.Foo, 'Max')"), "nil"); // only functions are copied
    EXPECT_EQ(Eval("A.B.Foo(1, 2)"), "new 1 22");
    Fails("return Base(1)", "attempt to perform ctor operation failed");
    EXPECT_NE(Run("getmetatable(A.B.Foo).__call(5)").find("table expected"), std::string::npos);
    Fails("return A.B.Foo.nope", "field or property nope does not exist");
    Fails("A.B.Foo.nope = 1", "field or property nope does not exist");
    vlua_flags_change(1, 0);
    EXPECT_EQ(Eval("A.B.Foo.nope"), "nil");
}

TEST_F(VluaRegisterTests, LazyRequireOfNestedTypes)
{
    Ok("package.preload['A.B.Foo.Inner'] = function(name) return 'loaded ' .. name end");
    EXPECT_EQ(Eval("A.B.Foo.Inner"), "loaded A.B.Foo.Inner");
    Ok("package.preload['A.B.Later'] = function(name) return 'ns ' .. name end");
    EXPECT_EQ(Eval("A.B.Later"), "ns A.B.Later");
    EXPECT_EQ(Eval("A.B.Unknown"), "nil");
    Ok("package.preload['A.B.Util.Deep'] = function(name) return 'static ' .. name end");
    EXPECT_EQ(Eval("A.B.Util.Deep"), "static A.B.Util.Deep");
}

TEST_F(VluaRegisterTests, EnumsCacheValuesAndRefuseAssignment)
{
    EXPECT_EQ(Eval("A.B.Colour.Red"), "1");
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(Eval("A.B.Colour.Red"), "1");
    EXPECT_EQ(s_calls, 1);
    // The metatable's stand-in reads the real one's fields raw.
    EXPECT_EQ(Eval("getmetatable(A.B.Colour).Red"), "1");
    EXPECT_EQ(Eval("A.B.Colour.Blue"), "nil");
    Fails("A.B.Colour.Red = 3", "the left-hand side of an assignment must be a variable, a property or an indexer");
}

TEST_F(VluaRegisterTests, StaticClassAccess)
{
    EXPECT_EQ(Eval("A.B.Util.Count()"), "12");
    EXPECT_EQ(Eval("A.B.Util.Kind"), "none");
    Ok("A.B.Util.Kind = 4");
    Fails("A.B.Util.Other = 4", "field or property Other does not exist");
    Fails("return A.B.Util.Other", "field or property Other does not exist");
    vlua_flags_change(1, 0);
    EXPECT_EQ(Eval("A.B.Util.Other"), "nil");
}

TEST_F(VluaRegisterTests, GetFunctionAndAccessorTables)
{
    PushObject("obj", fooRef, 4);
    EXPECT_EQ(Eval("vlua.getfunction(obj, 'Ping') == getmetatable(Base).Ping"), "true");
    EXPECT_EQ(Eval("vlua.getfunction(obj, 'hp')(obj)"), "40");
    EXPECT_EQ(Eval("vlua.getfunction(obj, 'none')"), "nil");
    EXPECT_EQ(Eval("vlua.getfunction(5, 'none')"), "nil");
    Ok("t = {} g = vlua.initget(t) s = vlua.initset(t)");
    EXPECT_EQ(Eval("rawget(t, vlua.gettag) == g and rawget(t, vlua.settag) == s and g ~= s"), "true");
    EXPECT_NE(Run("vlua.initget(1)").find("table expected"), std::string::npos);
    // A script-made class using the handlers of the library.
    Ok("Script = {} local mt = {} vlua.initget(mt).x = function(self) return 'sx' end "
       "mt.__index = getmetatable(Base).__index setmetatable(Script, mt)");
    EXPECT_EQ(Eval("Script.x"), "sx");
}

TEST_F(VluaRegisterTests, HandlersSetOnScriptTables)
{
    lua_newtable(L);
    vlua_set_index_handler(L);
    vlua_set_newindex_handler(L);
    lua_getfield(L, -1, "__index");
    EXPECT_NE(lua_tocfunction(L, -1), nullptr);
    lua_getfield(L, -2, "__newindex");
    EXPECT_NE(lua_tocfunction(L, -1), nullptr);
    EXPECT_NE(lua_tocfunction(L, -1), lua_tocfunction(L, -2));
    lua_settop(L, 0);
}

namespace
{
int PingOverride(lua_State* L)
{
    lua_pushliteral(L, "override");
    return 1;
}
} // namespace

// The member cache: a member found once is answered from the cache; a later registration
// drops the cache so an override added afterwards is found; peers still shadow class members;
// getters stay getters (called every time) and misses are never kept.
TEST_F(VluaRegisterTests, MemberCacheKeepsAnswersAndFollowsRegistration)
{
    PushObject("obj", fooRef, 4);
    EXPECT_EQ(Eval("obj:Ping()"), "pong4");
    EXPECT_EQ(Eval("obj:Ping()"), "pong4");
    EXPECT_EQ(Eval("obj.hp .. ',' .. obj.hp"), "40,40");
    EXPECT_EQ(s_calls, 2); // a cached getter is still a call each time
    // Kept under what the Lua-side __index's getmetatable gives, the metatable's stand-in: the
    // real metatable is not put where a script's debug functions reach it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_MEMBER_CACHE);
    lua_getfield(L, -1, "c");
    lua_getglobal(L, "obj");
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_pushvalue(L, -1);
    lua_rawget(L, -4);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_getfield(L, -1, "__metatable");
    lua_rawget(L, -4);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "Ping");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_settop(L, 0);
    // Misses are not kept: with the strict option set, each read raises again.
    EXPECT_NE(Eval("obj.missing").find("does not exist"), std::string::npos);
    EXPECT_NE(Eval("obj.missing").find("does not exist"), std::string::npos);
    // Foo gets its own Ping after Base's was cached for Foo objects.
    lua_rawgeti(L, LUA_REGISTRYINDEX, fooRef);
    vlua_reg_function(L, "Ping", PingOverride);
    lua_pop(L, 1);
    EXPECT_EQ(Eval("obj:Ping()"), "override");
    // A peer's member shadows the cached class member.
    Ok("vlua.setpeer(obj, {Ping = function() return 'peer' end})");
    EXPECT_EQ(Eval("obj:Ping()"), "peer");
    Ok("vlua.setpeer(obj, nil)");
    EXPECT_EQ(Eval("obj:Ping()"), "override");
    // Numeric keys keep their own path.
    EXPECT_EQ(Eval("obj[3]"), "base geti 4:number3");
    EXPECT_EQ(Eval("type(getmetatable(obj).__index)"), "function");
    EXPECT_EQ(lua_gettop(L), 0);
}

// The namespace and static-class metamethods called by hand with something other than their
// table: the argument error, never a raw read of a non-table.
TEST_F(VluaRegisterTests, IndexMetamethodsCalledByHandRefuseANonTable)
{
    const char* const calls[] = {
        "getmetatable(A.B).__index()",
        "getmetatable(A.B).__index(1, 'x')",
        "getmetatable(A.B).__index('a', 'x')",
        "getmetatable(A.B.Util).__index(nil, 'Kind')",
        "getmetatable(A.B.Util).__newindex(5, 'Kind', 1)",
    };
    for (const char* call : calls)
        Fails(call, "table expected");
    EXPECT_EQ(Eval("A.B.Util.Kind"), "none");
}
