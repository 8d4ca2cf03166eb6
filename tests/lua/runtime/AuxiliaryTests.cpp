#include <cmath>
#include "platform/managed/Runtime.h"
#include "tests/lua/runtime/RuntimeFixture.h"

namespace luaruntimetest
{
using VelmoraLua::LuaBridgeException;
using VelmoraLua::LuaNative;
using VelmoraLua::LuaPseudoIndex;

namespace auxtest
{
// The message of the check run inside a Lua-callable method `obj:check(...)`.
std::string gCaught;
int (*gCheck)(lua_State*) = nullptr;

int CheckingMethod(lua_State* L)
{
    try
    {
        gCheck(L);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        gCaught = U8(t.exception->m_Message.Get());
    }
    return 0;
}

// A Lua-callable managed function that fails: stores the pending exception and lets the
// guard raise the Lua error after it returned.
int FailingManagedFunction(lua_State* L)
{
    managed::Ref<LuaBridgeException> e = managed::New<LuaBridgeException>(S("managed failure").Get(), nullptr, 1);
    LuaBridgeException::SetPending(e);
    return vlua_raise_deferred(L, "managed failure");
}
} // namespace auxtest

TEST_F(LuaRuntimeTest, BooleanCheckTakesNilAndNamesBothTypesOtherwise)
{
    lua_pushnil(L);
    EXPECT_FALSE(LuaNative::CheckBoolean(L, 1));
    lua_pushboolean(L, 1);
    EXPECT_TRUE(LuaNative::CheckBoolean(L, 2));
    lua_pushnumber(L, 4);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckBoolean(L, 3); }), "bad argument #3 (boolean expected, got number)");

    // Inside a method call the receiver is not counted and the name shows.
    auxtest::gCheck = [](lua_State* S) -> int { return LuaNative::CheckBoolean(S, 2) ? 1 : 0; };
    lua_pushcfunction(L, &auxtest::CheckingMethod);
    lua_setglobal(L, "check");
    Run("obj = { check = check }; obj:check(5)");
    EXPECT_EQ(auxtest::gCaught, "[string \"obj = { check = check }; obj:check(5)\"]:1: bad argument #1 to 'check' (boolean expected, got number)");
    auxtest::gCheck = [](lua_State* S) -> int { return LuaNative::CheckBoolean(S, 1) ? 1 : 0; };
    Run("obj:check()");
    EXPECT_EQ(auxtest::gCaught, "[string \"obj:check()\"]:1: calling 'check' on bad self (boolean expected, got table)");
}

TEST_F(LuaRuntimeTest, IntegerCheckTruncatesAndRefusesWhatWouldNarrowWrongly)
{
    struct Case
    {
        const char* chunk;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"return '0'", true, 0},          {"return 0", true, 0},
        {"return 3.7", true, 3},          {"return -3.7", true, -3},
        {"return 2147483647", true, 2147483647}, {"return -2147483648", true, INT32_MIN},
        {"return 2^31", false, 0},        {"return -2^31 - 1", false, 0},
        {"return 1e300", false, 0},       {"return 0/0", false, 0},
        {"return 'a'", false, 0},         {"return {}", false, 0},
    };
    for (const Case& c : cases)
    {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, c.chunk), 0);
        if (c.ok)
            EXPECT_EQ(LuaNative::CheckInteger(L, 1), c.value) << c.chunk;
        else
            EXPECT_NE(ExpectBridgeError([&] { LuaNative::CheckInteger(L, 1); }).find("number expected"), std::string::npos)
                << c.chunk;
    }
    lua_settop(L, 0);
    EXPECT_EQ(LuaNative::OptInteger(L, 1, 42), 42);
    EXPECT_EQ(LuaNative::OptNumber(L, 1, 2.5), 2.5);
}

TEST_F(LuaRuntimeTest, StringAndSixtyFourBitChecks)
{
    lua_pushstring(L, "h\xC3\xA9");
    lua_pushnumber(L, 7);
    lua_pushboolean(L, 0);
    int32_t len = 0;
    managed::Ref<managed::String> s = LuaNative::CheckString(L, 1, &len);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(s->GetLength(), 2);
    EXPECT_EQ(U8(LuaNative::CheckString(L, 2).Get()), "7");
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckString(L, 3); }), "bad argument #3 (string expected, got boolean)");
    managed::Ref<managed::String> def = S("dflt");
    EXPECT_EQ(LuaNative::OptString(L, 9, def.Get(), &len).Get(), def.Get());
    EXPECT_EQ(len, 4);

    vlua_int64_push(L, 0);
    vlua_uint64_push(L, 5);
    EXPECT_EQ(LuaNative::CheckInt64(L, 4), 0);
    EXPECT_EQ(LuaNative::CheckUInt64(L, 5), 5u);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckInt64(L, 3); }), "bad argument #3 (int64 expected, got boolean)");
    // A number becomes a long only when it has one: NaN and numbers beyond the type's range are
    // the overflow error (the int64 library's own arithmetic saturates; a member must not).
    struct LongRow
    {
        double x;
        bool isSigned;
        bool taken;
    };
    const LongRow longRows[] = {
        {NAN, true, false},     {NAN, false, false},    {1e308, true, false},   {-1e308, true, false},
        {9223372036854775808.0, true, false}, {18446744073709551616.0, false, false}, {-1.0, false, false},
        {-9223372036854775808.0, true, true}, {4e18, true, true}, {1.8e19, false, true}, {-0.0, false, true},
    };
    for (const LongRow& row : longRows)
    {
        lua_pushnumber(L, row.x);
        bool taken = true;
        try
        {
            if (row.isSigned)
                (void)LuaNative::CheckInt64(L, -1);
            else
                (void)LuaNative::CheckUInt64(L, -1);
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            taken = false;
            EXPECT_EQ(std::string(t.exception->GetClass()->name), "OverflowException") << row.x;
        }
        EXPECT_EQ(taken, row.taken) << row.x << (row.isSigned ? " long" : " ulong");
        lua_settop(L, -2);
    }
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckAny(L, 9); }), "bad argument #9 (value expected)");
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckType(L, 1, LUA_TTABLE); }), "bad argument #1 (table expected, got string)");
}

TEST_F(LuaRuntimeTest, UserdataCheckComparesTheNamedMetatable)
{
    luaL_newmetatable(L, "Thing");
    lua_pop(L, 1);
    void* block = lua_newuserdata(L, 8);
    luaL_getmetatable(L, "Thing");
    lua_setmetatable(L, -2);
    lua_newuserdata(L, 8);
    EXPECT_EQ(LuaNative::CheckUserdata(L, 1, S("Thing").Get()), block);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckUserdata(L, 2, S("Thing").Get()); }),
              "bad argument #2 (Thing expected, got userdata)");
}

TEST_F(LuaRuntimeTest, StackShortcutsAndTypeTests)
{
    lua_pushnil(L);
    lua_pushboolean(L, 1);
    lua_newtable(L);
    EXPECT_EQ(LuaNative::AbsIndex(L, -1), 3);
    EXPECT_EQ(LuaNative::AbsIndex(L, LuaPseudoIndex::Globals), LuaPseudoIndex::Globals);
    EXPECT_EQ(LuaNative::AbsIndex(L, 2), 2);
    EXPECT_TRUE(LuaNative::IsBoolean(L, 1)); // nil counts as a boolean
    EXPECT_TRUE(LuaNative::IsNoneOrNil(L, 5));
    EXPECT_TRUE(LuaNative::IsNone(L, 5));
    EXPECT_TRUE(LuaNative::IsTable(L, 3));
    EXPECT_EQ(U8(LuaNative::TypeNameAt(L, 2)), "boolean");
    LuaNative::Pop(L, 2);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_GT(LuaNative::GetGCCount(L), 0);
    EXPECT_TRUE(LuaNative::CheckStack(L, 10, S("small").Get()));
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CheckStack(L, 1 << 20, S("deep").Get()); }), "stack overflow (deep)");
    int top = lua_gettop(L);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::ArgumentError(L, 2, S("why").Get()); }), "bad argument #2 (why)");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaRuntimeTest, ProtectedAccessRaisesWithTheLuaMessageAndLeavesIt)
{
    Run("bad = setmetatable({}, {__index = function() error('index refused', 0) end,"
        " __newindex = function() error('store refused', 0) end})");
    lua_getglobal(L, "bad");
    int top = lua_gettop(L);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::GetField(L, -1, S("x").Get()); }), "index refused");
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_STREQ(lua_tostring(L, -1), "index refused");
    lua_settop(L, top);
    lua_pushnumber(L, 1);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::SetField(L, top, S("x").Get()); }), "store refused");
    lua_settop(L, top);

    lua_pushnumber(L, 5);
    LuaNative::SetGlobal(L, S("five").Get());
    LuaNative::GetGlobal(L, S("five").Get());
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pushstring(L, "five");
    LuaNative::GetTable(L, LuaPseudoIndex::Globals);
    EXPECT_EQ(lua_tonumber(L, -1), 5);
}

TEST_F(LuaRuntimeTest, PushBytesRefusesLengthsBeyondTheArrayBeforePushing)
{
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 4);
    std::memcpy(bytes->GetData(), "abcd", 4);
    int top = lua_gettop(L);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::PushBytes(L, bytes.Get(), 0x7FFFFF00); }),
              "byte string too long to push to Lua");
    for (int32_t bad : {5, -1, 0x7FFFFEFF})
    {
        EXPECT_FALSE(ExpectBridgeError([&] { LuaNative::PushBytes(L, bytes.Get(), bad); }).empty()) << bad;
        EXPECT_EQ(lua_gettop(L), top) << bad;
    }
    EXPECT_FALSE(ExpectBridgeError([&] { LuaNative::PushBytes(L, nullptr, 1); }).empty());
    EXPECT_EQ(lua_gettop(L), top);

    VelmoraLua::LuaBytes partial(bytes, 3);
    EXPECT_EQ(partial.get_Length(), 3);
    EXPECT_EQ(partial.bytes.Get(), bytes.Get());
    LuaNative::PushBytes(L, partial);
    EXPECT_EQ(lua_gettop(L), top + 1);
    size_t len = 0;
    const char* pushed = lua_tolstring(L, -1, &len);
    EXPECT_EQ(std::string(pushed, len), "abc");
    LuaNative::PushBytes(L, nullptr, 0);
    EXPECT_EQ(lua_objlen(L, -1), 0u);
}

TEST_F(LuaRuntimeTest, FindTableAnswersTheUnresolvedRestAndRestoresTheTop)
{
    Run("a = { b = 3 }");
    int top = lua_gettop(L);
    EXPECT_EQ(U8(LuaNative::FindTable(L, LuaPseudoIndex::Globals, S("a.b.c").Get(), 1).Get()), "b.c");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(LuaNative::FindTable(L, LuaPseudoIndex::Globals, S("x.y").Get(), 1).Get(), nullptr);
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(lua_istable(L, -1));
}

TEST_F(LuaRuntimeTest, CallMetaDoStringDoFileAndReferences)
{
    Run("t = setmetatable({}, {__tostring = function() return 'T!' end, __len = function() error('len refused', 0) end})");
    lua_getglobal(L, "t");
    EXPECT_TRUE(LuaNative::CallMeta(L, -1, S("__tostring").Get()));
    EXPECT_STREQ(lua_tostring(L, -1), "T!");
    lua_pop(L, 1);
    EXPECT_FALSE(LuaNative::CallMeta(L, -1, S("__call").Get()));
    int top = lua_gettop(L);
    EXPECT_EQ(ExpectBridgeError([&] { LuaNative::CallMeta(L, -1, S("__len").Get()); }), "len refused");
    EXPECT_EQ(lua_gettop(L), top);

    EXPECT_TRUE(LuaNative::DoString(L, S("x = 1 + 1").Get()));
    EXPECT_FALSE(LuaNative::DoString(L, S("x = = 1").Get()));
    EXPECT_FALSE(LuaNative::DoFile(L, S("/nonexistent/file.lua").Get()));

    lua_pushstring(L, "kept");
    int ref = LuaNative::RegistryRef(L);
    LuaNative::GetRef(L, ref);
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    LuaNative::Unref(L, ref);
}

TEST_F(LuaRuntimeTest, ManagedFailureBecomesTheInnerExceptionOfTheLuaError)
{
    LuaNative::PushManagedFunction(L, &auxtest::FailingManagedFunction);
    lua_setglobal(L, "fail");
    Run("probe = setmetatable({}, {__index = function() fail() end})");
    lua_getglobal(L, "probe");
    try
    {
        LuaNative::GetField(L, -1, S("k").Get());
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        ASSERT_NE(t.exception->m_InnerException.Get(), nullptr);
        EXPECT_EQ(U8(t.exception->m_InnerException->m_Message.Get()), "managed failure");
    }
}

TEST_F(LuaRuntimeTest, AFailureCaughtByLuaLeavesNoStaleCauseForALaterFailure)
{
    LuaNative::PushManagedFunction(L, &auxtest::FailingManagedFunction);
    lua_setglobal(L, "fail");
    // Lua catches the managed failure; the pending slot is left filled by it.
    EXPECT_TRUE(LuaNative::DoString(L, S("ok = pcall(fail)").Get()));
    ASSERT_NE(LuaBridgeException::PeekPending(), nullptr);
    Run("plain = setmetatable({}, {__index = function() error('unrelated', 0) end})");
    lua_getglobal(L, "plain");
    try
    {
        LuaNative::GetField(L, -1, S("k").Get());
        ADD_FAILURE() << "no exception";
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        EXPECT_EQ(U8(t.exception->m_Message.Get()), "unrelated");
        EXPECT_EQ(t.exception->m_InnerException.Get(), nullptr);
    }
}

TEST_F(LuaRuntimeTest, ToStringAndPushStringRoundTripUtf8)
{
    LuaNative::PushString(L, S("gr\xC3\xBC\xC3\x9F").Get());
    EXPECT_EQ(lua_objlen(L, -1), 6u);
    EXPECT_EQ(U8(LuaNative::ToString(L, -1).Get()), "gr\xC3\xBC\xC3\x9F");
    LuaNative::PushString(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(LuaNative::ToString(L, -1).Get(), nullptr);
    lua_pushlstring(L, "a\xFF" "b", 3);
    managed::Ref<managed::String> bad = LuaNative::ToString(L, -1);
    ASSERT_EQ(bad->GetLength(), 3);
    EXPECT_EQ(bad->GetChars()[1], u'\xFFFD');
}
} // namespace luaruntimetest
