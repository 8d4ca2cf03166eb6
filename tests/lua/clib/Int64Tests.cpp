#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/lua/clib/LuaFixture.h"

using Int64Tests = LuaFixture;

namespace
{
struct Case
{
    const char* expr;
    const char* result;
};
} // namespace

TEST_F(Int64Tests, Constructors)
{
    const Case cases[] = {
        {"uint64.new(1, 1)", "4294967297"},
        {"uint64.new(-1)", "0"},
        {"uint64.new(4294967295, 4294967295)", "18446744073709551615"},
        {"int64.new(0, 4294967295)", "-4294967296"},
        {"int64.new(5, 2147483648)", "-9223372036854775803"},
        {"int64.new(7.9)", "7"},
        {"uint64.new('18446744073709551615')", "18446744073709551615"},
        {"uint64.new('0x10 ')", "16"},
        {"uint64.new('  42  ')", "42"},
        {"int64.new('0xFFFFFFFFFFFFFFFF')", "-1"},
        {"int64.new('-9223372036854775808')", "-9223372036854775808"},
        {"int64.new('0x1F')", "31"},
        {"int64.new()", "0"},
        {"int64.new(int64.new(5))", "0"},
        {"vlua.uint64(3)", "3"},
        {"vlua.int64('-3')", "-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;

    Fails("uint64.new(4294967296)", "#1 out of range: 4294967296");
    Fails("uint64.new(1, 4294967296)", "#2 out of range: 4294967296");
    Fails("int64.new(-1)", "#1 out of range: -1");
    // Values with no 64-bit value are refused, not read as 0.
    Fails("int64.new({})", "bad argument #1");
    Fails("uint64.new(true)", "bad argument #1");
    Fails("int64.new(print)", "bad argument #1");
    Fails("int64.new(0/0)", "#1 out of range: nan");
    Fails("uint64.new(1, 0/0)", "#2 out of range: nan");
    Fails("int64.new(1, -1)", "#2 out of range: -1");
    Fails("uint64.new('18446744073709551616')", "integral is too large: 18446744073709551616");
    Fails("int64.new('9223372036854775808')", "integral is too large: 9223372036854775808");
    Fails("uint64.new('12ab')", "ulong expected");
    Fails("int64.new('')", "long expected");
    Fails("int64.new('12\\0')", "long expected"); // an embedded zero is not white space
}

TEST_F(Int64Tests, Arithmetic)
{
    const Case cases[] = {
        {"uint64.new(3) - uint64.new(5)", "-2"},
        {"vlua.typename(uint64.new(3) - uint64.new(5))", "int64"},
        {"vlua.typename(uint64.new(5) - uint64.new(5))", "int64"},
        {"vlua.typename(uint64.new(6) - 5)", "uint64"},
        {"int64.new(7) / -2", "-3"},
        {"int64.new('-7') % 2", "-1"},
        {"int64.new('-9223372036854775808') / -1", "-9223372036854775808"},
        {"int64.new('-9223372036854775808') % -1", "0"},
        {"uint64.new(5) + 1", "6"},
        {"vlua.typename(uint64.new(5) + 1)", "uint64"},
        {"int64.new('9223372036854775807') + 1", "-9223372036854775808"},
        {"uint64.new('18446744073709551615') + 1", "0"},
        {"uint64.new('18446744073709551615') * 2", "18446744073709551614"},
        {"-int64.new(5)", "-5"},
        {"-uint64.new(1)", "18446744073709551615"},
        {"int64.new(2) ^ 10", "1024"},
        {"int64.new(2) ^ 0", "1"},
        {"uint64.new(2) ^ 0", "1"},
        {"int64.new(2) ^ 70", "9223372036854775807"},
        {"uint64.new(2) ^ 70", "18446744073709551615"},
        {"uint64.new(100) / 7", "14"},
        {"uint64.new(100) % 7", "2"},
        {"uint64.new('18446744073709551615') / '3'", "6148914691236517205"},
        {"int64.new(5) - '7'", "-2"},
        {"1 + int64.new(5)", "6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;

    Fails("return int64.new(1) / 0", "div by zero");
    Fails("return uint64.new(1) / uint64.new(0)", "div by zero");
    Fails("return int64.new(1) % 0", "mod by zero");
    Fails("return uint64.new(1) % 0", "mod by zero");
    Fails("return int64.new(2) ^ -1", "pow by nagtive number: -1");
    Fails("return int64.new(2) + {}", "long expected");
    Fails("return uint64.new(2) + true", "ulong expected");
    Fails("return uint64.new(2) + 'x1'", "ulong expected");
    Fails("return uint64.new(2) + '99999999999999999999'", "integral is too large: 99999999999999999999");
}

TEST_F(Int64Tests, MixedSignednessReadsTheBitPattern)
{
    // An int64 operand of a uint64 operation (and the reverse) is read by its 64 bits.
    const Case cases[] = {
        {"uint64.new(5) + int64.new(2)", "7"},
        {"uint64.new(5) + int64.new('-1')", "4"},
        {"int64.new(5) + uint64.new('18446744073709551615')", "4"},
        {"vlua.typename(int64.new(5) + uint64.new(1))", "int64"},
        {"uint64.new(5):equals(int64.new(5))", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
    // Lua itself refuses to order values whose types have different comparison handlers.
    Fails("return uint64.new(1) < int64.new(2)", "attempt to compare");
    // Other userdata still read as 0.
    EXPECT_EQ(Eval("uint64.new(5) + newproxy(false)"), "5");
}

TEST_F(Int64Tests, ComparisonAndEquality)
{
    const Case cases[] = {
        {"int64.new(5) == int64.new(5)", "true"},
        {"int64.new(5) == int64.new(6)", "false"},
        {"int64.new(5) ~= int64.new(6)", "true"},
        {"int64.new('-1') < int64.new(0)", "true"},
        {"uint64.new('18446744073709551615') > uint64.new(0)", "true"},
        {"int64.new(3) <= int64.new(3)", "true"},
        {"int64.new(4) <= int64.new(3)", "false"},
        {"uint64.new(5):equals('5')", "true"},
        {"uint64.new(5):equals(5)", "true"},
        {"uint64.new(5):equals('junk')", "false"},
        {"int64.new(0):equals('junk')", "true"},
        {"int64.equals('-4', -4)", "true"},
        {"uint64.new(5) == 5", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
}

TEST_F(Int64Tests, TextAndHalves)
{
    const Case cases[] = {
        {"int64.new('-5')", "-5"},
        {"int64.new(-5 + 10)", "5"},
        {"int64.tostring(12)", "12"},
        {"uint64.tostring('0x20')", "32"},
        {"int64.new('-1'):tostring()", "-1"},
        {"table.concat({int64.new('-1'):tonum2()}, ',')", "4294967295,4294967295"},
        {"table.concat({uint64.new(1, 2):tonum2()}, ',')", "1,2"},
        {"table.concat({int64.tonum2(7)}, ',')", "7,0"},
        {"int64.new(1)['.name']", "int64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
    Fails("int64.tostring({})", "long expected");
    Fails("uint64.tostring(int64.new(1))", "ulong expected");
    Fails("uint64.tonum2('zz')", "ulong expected");
}

TEST_F(Int64Tests, ManagedLayerFunctions)
{
    vlua_int64_push(L, INT64_MIN);
    EXPECT_EQ(vlua_int64_get(L, -1), INT64_MIN);
    EXPECT_EQ(vlua_int64_check(L, -1), 1);
    EXPECT_EQ(vlua_uint64_check(L, -1), 0);
    vlua_uint64_push(L, UINT64_MAX);
    EXPECT_EQ(vlua_uint64_get(L, -1), UINT64_MAX);
    EXPECT_EQ(vlua_uint64_check(L, -1), 1);
    lua_setglobal(L, "big");
    EXPECT_EQ(Eval("big"), "18446744073709551615");
    lua_settop(L, 0);

    struct GetCase
    {
        const char* chunk;
        int check;
        uint64_t u;
        int64_t i;
    };
    const GetCase cases[] = {
        {"return 42", 1, 42, 42},
        {"return -7.5", 1, 0, -7},
        {"return 1e30", 1, UINT64_MAX, INT64_MAX},
        {"return '123'", 1, 123, 123},
        {"return '0x10'", 1, 16, 16},
        {"return 'abc'", 0, 0, 0},
        {"return '99999999999999999999'", 1, UINT64_MAX, INT64_MAX},
        {"return {}", 0, 0, 0},
        {"return nil", 0, 0, 0},
        {"return newproxy(false)", 0, 0, 0},
    };
    for (const GetCase& c : cases)
    {
        ASSERT_EQ(luaL_dostring(L, c.chunk), 0);
        EXPECT_EQ(vlua_uint64_check(L, -1), c.check) << c.chunk;
        EXPECT_EQ(vlua_int64_check(L, -1), c.check) << c.chunk;
        EXPECT_EQ(vlua_uint64_get(L, -1), c.u) << c.chunk;
        EXPECT_EQ(vlua_int64_get(L, -1), c.i) << c.chunk;
        lua_settop(L, 0);
    }
    errno = 0;
    lua_pushliteral(L, "99999999999999999999");
    vlua_uint64_get(L, -1);
    EXPECT_EQ(errno, 0); // the parser restores errno
    lua_settop(L, 0);
}

// Every entry that takes a number takes it by int64.new's rule: NaN and a value the kind cannot
// hold are refused naming the argument, never read as 0 or clamped to an end; the values the
// kind holds, its two ends included, still pass.
TEST_F(Int64Tests, EveryEntryTakesNumbersByTheRuleOfNew)
{
    const char* const entries[] = {
        "int64.tostring(%s)",  "uint64.tostring(%s)", "int64.tonum2(%s)",     "uint64.tonum2(%s)",
        "int64.__add(%s, 1)",  "int64.__add(1, %s)",  "uint64.__add(%s, 1)",  "int64.__sub(%s, 1)",
        "uint64.__sub(1, %s)", "int64.__mul(%s, 1)",  "uint64.__mul(%s, 1)",  "int64.__div(%s, 1)",
        "uint64.__div(%s, 1)", "int64.__mod(%s, 7)",  "uint64.__mod(%s, 7)",  "int64.__pow(%s, 1)",
        "int64.__unm(%s)",     "uint64.__unm(%s)",    "int64.equals(%s, 1)",  "int64.equals(1, %s)",
        "uint64.equals(1, %s)", "int64.__lt(%s, 1)",  "uint64.__le(1, %s)",   "int64.new(1) + %s",
        "%s - uint64.new(1)",  "int64.new(%s .. '')", "int64.new(%s)",        "uint64.new(%s)",
        "int64.new(0, %s)",    "uint64.new(0, %s)",
    };
    struct Bad
    {
        const char* value;
        const char* text;
    };
    const Bad bad[] = {
        {"0/0", "out of range: nan"},
        {"1e308", "out of range: 1e+308"},
        {"1/0", "out of range: inf"},
        {"-1/0", "out of range: -inf"},
        {"2^63", "out of range: 9.2233720368547758e+18"},
        {"-1e308", "out of range: -1e+308"},
    };
    for (const char* entry : entries)
        for (const Bad& b : bad)
        {
            char code[160];
            std::snprintf(code, sizeof code, entry, b.value);
            // int64.new of a text reads the text as a number's digits: its own refusal.
            if (std::string(entry).find(".. ''") != std::string::npos)
                continue;
            // 2^63 is in uint64's range, and uint64 reads a negative number as 0.
            const bool unsignedEntry = std::string(entry).find("uint64") != std::string::npos &&
                                       std::string(entry).rfind("int64.new(1) +", 0) != 0;
            if (unsignedEntry && (std::string(b.value) == "2^63" || std::string(b.value) == "-1e308"))
                continue;
            SCOPED_TRACE(code);
            Fails(std::string("return ") + code, b.text);
        }
    // The ends of the range and a value near the top (2^63 - 1024, the largest double below
    // 2^63) pass every entry; new takes them through their 32-bit parts only.
    for (const char* entry : entries)
        for (const char* value : {"-2^63", "2^63 - 1024", "-1e308"})
        {
            const std::string e(entry);
            const bool unsignedEntry = e.find("uint64") != std::string::npos && e.rfind("int64.new(1) +", 0) != 0;
            if (e.find(".. ''") != std::string::npos || e.find(".new(") != std::string::npos ||
                (!unsignedEntry && std::string(value) == "-1e308"))
                continue;
            char code[160];
            std::snprintf(code, sizeof code, entry, value);
            SCOPED_TRACE(code);
            const int status = luaL_dostring(L, (std::string("return ") + code).c_str());
            EXPECT_EQ(status, 0) << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
            lua_settop(L, 0);
        }
    const Case held[] = {
        {"int64.tostring(2^63 - 1024)", "9223372036854774784"},
        {"int64.tostring(-2^63)", "-9223372036854775808"},
        {"uint64.tostring(-1e308)", "0"},
        {"int64.new(4294967295, 2147483647)", "9223372036854775807"},
        {"int64.__add(-2^63, 0)", "-9223372036854775808"},
        {"uint64.__add(2^63, 0)", "9223372036854775808"},
        {"uint64.tostring(2^64 - 2^11)", "18446744073709549568"},
        {"int64.tostring(2^53)", "9007199254740992"},
        {"table.concat({int64.tonum2(-1)}, ',')", "4294967295,4294967295"},
        {"int64.equals(int64.new(3), 3)", "true"},
    };
    for (const Case& c : held)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
}
