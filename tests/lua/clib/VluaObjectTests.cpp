#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

#include "tests/lua/clib/LuaFixture.h"

class VluaObjectTests : public LuaFixture
{
protected:
    int metaref = 0;

    void SetUp() override
    {
        LuaFixture::SetUp();
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        metaref = vlua_class_begin(L, "Thing", 0, -1);
        vlua_class_end(L);
        lua_pop(L, 1);
    }
};

TEST_F(VluaObjectTests, SameIdGivesSameUserdataWhileHeld)
{
    EXPECT_EQ(vlua_udata_cached(L, 42), 0);
    vlua_udata_push_new(L, metaref, 42);
    lua_setglobal(L, "held");
    ASSERT_EQ(vlua_udata_cached(L, 42), 1);
    lua_getglobal(L, "held");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(vlua_object_id(L, -1), 42);
    lua_settop(L, 0);

    // Once Lua drops it, the weak cache lets it go.
    lua_pushnil(L);
    lua_setglobal(L, "held");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(vlua_udata_cached(L, 42), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(VluaObjectTests, MadeUserdataHasRegistryEnvironmentAndNoMetatable)
{
    vlua_udata_make(L, 9);
    EXPECT_EQ(lua_objlen(L, -1), 4u);
    EXPECT_FALSE(lua_getmetatable(L, -1));
    lua_getfenv(L, -1);
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_REGISTRYINDEX));
    lua_pop(L, 1);
    EXPECT_EQ(vlua_object_id(L, -1), 9);
    lua_settop(L, 0);
}

TEST_F(VluaObjectTests, ObjectIdOfProxiesTablesAndOtherValues)
{
    vlua_udata_push_new(L, metaref, 17);
    lua_setglobal(L, "obj");
    Ok("vlua.setpeer(obj, {})");
    Ok("proxy = vlua.getpeer(obj).base");

    // Base proxy: the argument slot is replaced by the object, one extra value stays.
    lua_pushinteger(L, 0);
    lua_getglobal(L, "proxy");
    EXPECT_EQ(vlua_is_base_proxy(L, 2), 1);
    EXPECT_EQ(vlua_object_id(L, 2), 17);
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_type(L, 2), LUA_TUSERDATA);
    lua_settop(L, 0);

    // Plain table: -1 and one extra value.
    lua_newtable(L);
    EXPECT_EQ(vlua_is_base_proxy(L, 1), 0);
    EXPECT_EQ(vlua_object_id(L, 1), -1);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);

    // Number: -1, stack unchanged.
    lua_pushnumber(L, 17);
    EXPECT_EQ(vlua_object_id(L, 1), -1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    // Not objects: light userdata, int64 values, IOStrings, foreign 4-byte userdata.
    int raw = 17;
    lua_pushlightuserdata(L, &raw);
    EXPECT_EQ(vlua_object_id(L, 1), -1);
    vlua_int64_push(L, 17);
    EXPECT_EQ(vlua_object_id(L, 2), -1);
    void* foreign = lua_newuserdata(L, 4);
    std::memcpy(foreign, &raw, 4);
    EXPECT_EQ(vlua_object_id(L, 3), -1);
    lua_newtable(L);
    lua_setmetatable(L, 3);
    EXPECT_EQ(vlua_object_id(L, 3), -1);
    lua_settop(L, 0);
}

static int DeferredBody(lua_State* L)
{
    if (lua_toboolean(L, 1))
        return vlua_raise_deferred(L, "managed failure");
    lua_pushinteger(L, 5);
    return 1;
}

TEST_F(VluaObjectTests, GuardedClosureRaisesDeferredErrorAndRecovers)
{
    vlua_push_guarded(L, DeferredBody);
    lua_setglobal(L, "guarded");
    lua_getglobal(L, "guarded");
    lua_pushboolean(L, 1);
    ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "managed failure");
    lua_settop(L, 0);
    EXPECT_EQ(Eval("guarded(false)"), "5");
    EXPECT_EQ(Eval("select(2, pcall(guarded, true))"), "managed failure");
    EXPECT_EQ(Eval("guarded(false)"), "5");
}

namespace
{
// Resident bytes of this process, from the kernel's page count.
size_t ResidentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long total = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &total, &resident);
    std::fclose(f);
    return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

int AllocatingDeferredBody(lua_State* L)
{
    std::string held(64, 'x');
    if (lua_toboolean(L, 1))
        return vlua_raise_deferred(L, held.c_str());
    lua_pushinteger(L, int(held.size()));
    return 1;
}
} // namespace

// A Lua error leaves the guard's C frames by unwinding, not by returning. Those frames must run
// their cleanups on the way out (C compiled with exceptions): the thread checker counts its
// function exits there, and without them every raised error left two frames on its shadow stack,
// which every later allocation record copies whole (21,000 refusals grew a program past 14 GB).
// In the other builds the bound holds trivially.
TEST_F(VluaObjectTests, RaisingThroughAGuardLeavesNothingBehindPerError)
{
    vlua_push_guarded(L, AllocatingDeferredBody);
    lua_setglobal(L, "guarded");
    ASSERT_EQ(Eval("guarded(false)"), "64");
    ASSERT_EQ(Run("for i = 1, 200 do pcall(guarded, true) end"), "");
    const size_t before = ResidentBytes();
    ASSERT_GT(before, 0u);
    ASSERT_EQ(Run("for i = 1, 5000 do assert(not pcall(guarded, true)) end"), "");
    const size_t after = ResidentBytes();
    EXPECT_LT(after, before + (size_t(64) << 20)) << "resident " << (before >> 20) << " -> " << (after >> 20) << " MiB";
    EXPECT_EQ(Eval("guarded(false)"), "64");
}

namespace
{
// Distinct functions, more than the guards that know their function: each answers its own
// number, or defers an error naming it when its argument is true.
template <int N>
int NumberedBody(lua_State* L)
{
    if (lua_toboolean(L, 1))
        return vlua_raise_deferred(L, ("failure " + std::to_string(N)).c_str());
    lua_pushinteger(L, N);
    return 1;
}

constexpr int kNumberedCount = 1300;

template <int... N>
void PushNumbered(lua_State* L, std::integer_sequence<int, N...>)
{
    lua_CFunction fns[] = {&NumberedBody<N>...};
    lua_createtable(L, kNumberedCount, 0);
    for (int i = 0; i < kNumberedCount; ++i)
    {
        vlua_push_guarded(L, fns[i]);
        lua_rawseti(L, -2, i + 1);
    }
}
} // namespace

TEST_F(VluaObjectTests, EveryGuardedClosureCallsItsOwnFunctionAndKeepsItsUpvalues)
{
    // Twice over, so the same function wrapped again must reach the same body too.
    for (int round = 0; round < 2; ++round)
    {
        PushNumbered(L, std::make_integer_sequence<int, kNumberedCount>());
        lua_setglobal(L, "numbered");
        EXPECT_EQ(Eval("(function() local bad = 0 for i = 1, #numbered do if numbered[i](false) ~= i - 1 then "
                       "bad = bad + 1 end end return bad end)()"),
                  "0");
        EXPECT_EQ(Eval("(function() local bad = 0 for i = 1, #numbered do local ok, e = pcall(numbered[i], true) "
                       "if ok or e ~= 'failure ' .. (i - 1) or numbered[i](false) ~= i - 1 then bad = bad + 1 end "
                       "end return bad end)()"),
                  "0");
    }

    // The closure's upvalues: the flag (false again after a deferred error) and the function.
    lua_getglobal(L, "numbered");
    lua_rawgeti(L, -1, 8);
    ASSERT_NE(lua_getupvalue(L, -1, 1), nullptr);
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(lua_getupvalue(L, -1, 2), nullptr);
    EXPECT_EQ(lua_tocfunction(L, -1), &NumberedBody<7>);
    lua_pop(L, 1);
    EXPECT_EQ(lua_getupvalue(L, -1, 3), nullptr);
    lua_settop(L, 0);
}

static int BadArgBody(lua_State* L)
{
    vlua_bad_argument(L, (int)lua_tointeger(L, lua_gettop(L)), "number expected");
    return lua_error(L);
}

TEST_F(VluaObjectTests, BadArgumentMessages)
{
    lua_pushcfunction(L, BadArgBody);
    lua_setglobal(L, "f");
    Ok("obj = {f = f}");
    EXPECT_EQ(Run("obj:f(2)"), "test:1: bad argument #1 to 'f' (number expected)");
    EXPECT_EQ(Run("obj:f(1)"), "test:1: calling 'f' on bad self (number expected)");
    EXPECT_EQ(Run("f(3)"), "test:1: bad argument #3 to 'f' (number expected)");

    // No call information at level 0: the short form.
    lua_State* S = luaL_newstate();
    vlua_bad_argument(S, 4, "oops");
    EXPECT_STREQ(lua_tostring(S, -1), "bad argument #4 (oops)");
    lua_close(S);
}

TEST_F(VluaObjectTests, ProtectedTableAccess)
{
    Ok("t = setmetatable({a = 1}, {__index = function(_, k) error('no ' .. k) end,"
       " __newindex = function(_, k) error('ro ' .. k) end})");
    lua_getglobal(L, "t");
    ASSERT_EQ(vlua_pgetfield(L, -1, "a"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    ASSERT_NE(vlua_pgetfield(L, -1, "b"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("no b"), std::string::npos);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 1);

    lua_pushinteger(L, 7);
    ASSERT_EQ(vlua_psetfield(L, 1, "a"), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushinteger(L, 7);
    ASSERT_NE(vlua_psetfield(L, -2, "c"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("ro c"), std::string::npos);
    lua_pop(L, 1);

    lua_pushliteral(L, "a");
    ASSERT_EQ(vlua_pgettable(L, -2), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
    lua_pushliteral(L, "zz");
    ASSERT_NE(vlua_pgettable(L, 1), 0);
    lua_pop(L, 1);

    lua_pushliteral(L, "a");
    lua_pushinteger(L, 11);
    ASSERT_EQ(vlua_psettable(L, 1), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushliteral(L, "q");
    lua_pushinteger(L, 11);
    ASSERT_NE(vlua_psettable(L, -3), 0);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(Eval("rawget(t, 'a')"), "11");
    lua_settop(L, 0);
}

TEST_F(VluaObjectTests, ValueRefIsUniquePerValue)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_newtable(L);
    int top = lua_gettop(L);
    lua_pushvalue(L, 1);
    int r1 = vlua_value_ref(L);
    EXPECT_EQ(lua_gettop(L), top);
    lua_pushvalue(L, 2);
    int r2 = vlua_value_ref(L);
    EXPECT_EQ(r1, r2);
    lua_pushvalue(L, 3);
    int r3 = vlua_value_ref(L);
    EXPECT_NE(r1, r3);
    EXPECT_GT(r1, 64);
    EXPECT_EQ(lua_gettop(L), top);

    vlua_value_unref(L, r1);
    lua_pushvalue(L, 1);
    int r4 = vlua_value_ref(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, r4);
    EXPECT_TRUE(lua_rawequal(L, -1, 1));
    lua_settop(L, 0);
}

TEST_F(VluaObjectTests, StringBuffersRoundRobin)
{
    luaL_Buffer* first = vlua_buffer_begin(L);
    vlua_buffer_addstring(first, "ab");
    vlua_buffer_addbytes(first, "c\0d", 3);
    vlua_buffer_addchar(first, 'e');
    vlua_buffer_finish(first);
    size_t len;
    const char* s = lua_tolstring(L, -1, &len);
    EXPECT_EQ(std::string(s, len), std::string("abc\0de", 6));
    lua_settop(L, 0);

    luaL_Buffer* b[5];
    for (auto& p : b)
        p = vlua_buffer_begin(L);
    EXPECT_EQ(b[4], b[0]);
    EXPECT_NE(b[1], b[0]);
    EXPECT_NE(b[3], b[2]);
}

static int IndexGet(lua_State* L)
{
    int id = vlua_object_id(L, 1);
    lua_pushinteger(L, id * 100 + (int)lua_tointeger(L, 2));
    return 1;
}

static int s_setKey = 0, s_setValue = 0;

static int IndexSet(lua_State* L)
{
    int id = vlua_object_id(L, 1);
    s_setKey = id * 100 + (int)lua_tointeger(L, 2);
    s_setValue = (int)lua_tointeger(L, 3);
    return 0;
}

static int IndexerMember(lua_State* L)
{
    vlua_push_indexer_proxy(L, IndexGet, IndexSet);
    return 1;
}

TEST_F(VluaObjectTests, IndexerProxy)
{
    vlua_udata_push_new(L, metaref, 3);
    lua_setglobal(L, "obj");
    lua_pushcfunction(L, IndexerMember);
    lua_setglobal(L, "items");
    EXPECT_EQ(Eval("items(obj):get(4)"), "304");
    Ok("items(obj):set(5, 77)");
    EXPECT_EQ(s_setKey, 305);
    EXPECT_EQ(s_setValue, 77);
    EXPECT_EQ(Eval("rawequal(items(obj).__index, items(obj).__newindex)"), "false");
    EXPECT_EQ(Eval("items(obj).__index({x = 1}, 'x')"), "1");

    vlua_udata_push_new(L, metaref, 4);
    vlua_push_indexer_proxy(L, IndexGet, nullptr);
    lua_getfield(L, -1, "set");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(VluaObjectTests, SourceLine)
{
    EXPECT_EQ(vlua_source_line(L, 5), -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 1);
    lua_register(L, "where", [](lua_State* S) -> int {
        int line = vlua_source_line(S, 1);
        lua_pushinteger(S, line);
        return 2;
    });
    EXPECT_EQ(Eval("select(2, where())"), "1");
    EXPECT_EQ(Eval("(where())"), "test");
    Ok("\n\nassert(select(2, where()) == 3)");
}

TEST_F(VluaObjectTests, ThinWrappers)
{
    lua_pushlstring(L, "abc", 3);
    int len = 0;
    EXPECT_STREQ(vlua_tostring_n(L, -1, &len), "abc");
    EXPECT_EQ(len, 3);
    vlua_pushbytes(L, "x\0y", 3);
    EXPECT_EQ(vlua_length(L, -1), 3);
    EXPECT_EQ(vlua_length_b(L, -1), 3);
    EXPECT_NE(vlua_udata_alloc(L, 12), nullptr);
    EXPECT_EQ(vlua_length(L, -1), 12);
    lua_pushboolean(L, 1);
    EXPECT_EQ(vlua_tobool(L, -1), 1);
    lua_pushnil(L);
    EXPECT_EQ(vlua_tobool(L, -1), 0);
    lua_pushnumber(L, 42.9);
    EXPECT_EQ(vlua_toint(L, -1), 42);
    lua_settop(L, 0);
    const char chunk[] = "return 1 + 2";
    ASSERT_EQ(vlua_load_chunk(L, chunk, (int)sizeof(chunk) - 1, "=chunk"), 0);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    EXPECT_NE(vlua_load_chunk(L, "return +", 8, "=chunk"), 0);
    lua_settop(L, 0);

    char* copy = vlua_strdup_n("hello world", 5);
    EXPECT_STREQ(copy, "hello");
    vlua_free(copy);
    EXPECT_EQ(vlua_cstrlen(nullptr), 0u);
    EXPECT_EQ(vlua_cstrlen("four"), 4u);
}
