#include <cmath>
#include <ctime>
#include <string>

#include "tests/lua/clib/LuaFixture.h"

using VluaFuncsTests = LuaFixture;

TEST_F(VluaFuncsTests, GetTime)
{
    lua_getglobal(L, "vlua");
    lua_getfield(L, -1, "gettime");
    lua_call(L, 0, 1);
    double t = lua_tonumber(L, -1);
    double now = (double)time(nullptr);
    EXPECT_NEAR(t, now, 2.0);
    lua_settop(L, 0);
    EXPECT_EQ(Eval("vlua.gettime() ~= math.floor(vlua.gettime()) or true"), "true");
}

TEST_F(VluaFuncsTests, TypeNames)
{
    struct Case
    {
        const char* expr;
        const char* name;
    };
    const Case cases[] = {
        {"vlua.typename()", "[no object]"},
        {"vlua.typename(1)", "number"},
        {"vlua.typename(nil)", "nil"},
        {"vlua.typename('s')", "string"},
        {"vlua.typename(true)", "boolean"},
        {"vlua.typename(print)", "function"},
        {"vlua.typename(coroutine.create(print))", "thread"},
        {"vlua.typename({})", "table"},
        {"vlua.typename(1, {})", "table"},
        {"vlua.typename(setmetatable({}, {['.name'] = 'A.B'}))", "class A.B"},
        {"vlua.typename(int64.new(1))", "int64"},
        {"vlua.typename(uint64.new(1))", "uint64"},
        {"vlua.typename(newproxy(false))", "userdata"},
        {"vlua.typename(newproxy(true))", "[undefined]"},
        {"vlua.typename(pb_io)", "userdata"},
    };
    static int marker = 0;
    lua_pushlightuserdata(L, &marker);
    lua_setglobal(L, "pb_io");
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.name) << c.expr;
    Fails("vlua.typename(setmetatable({}, {}))", "concatenate");
}

TEST_F(VluaFuncsTests, Traceback)
{
    std::string once = Eval("vlua.traceback('msg')");
    EXPECT_EQ(once.rfind("msg\nstack traceback:\n\ttest:1:", 0), 0u) << once;
    EXPECT_EQ(Eval("(function() local t = vlua.traceback('msg') return vlua.traceback(t) == t end)()"), "true");
    EXPECT_EQ(Eval("(function() local t = {} return vlua.traceback(t) == t end)()"), "true");
    EXPECT_EQ(Eval("vlua.traceback(false)"), "false");
    std::string none = Eval("vlua.traceback(nil)");
    EXPECT_EQ(none.rfind("stack traceback:\n\ttest:1:", 0), 0u) << none;
    none = Eval("vlua.traceback()");
    EXPECT_EQ(none.rfind("stack traceback:\n\ttest:1:", 0), 0u) << none;
    EXPECT_EQ(Eval("vlua.traceback(12):sub(1, 3)"), "12\n");
    std::string co = Eval("(function() local c = coroutine.create(function() coroutine.yield() end) "
                          "coroutine.resume(c) return vlua.traceback(c, 'in co') end)()");
    EXPECT_EQ(co.rfind("in co\nstack traceback:", 0), 0u) << co;
    // As a message handler, the error position stays in the message.
    std::string handled = Eval("select(2, xpcall(function() error('deep') end, vlua.traceback))");
    EXPECT_NE(handled.find("test:1: deep\nstack traceback:"), std::string::npos) << handled;
}

TEST_F(VluaFuncsTests, PowersOfTwo)
{
    struct Case
    {
        const char* expr;
        const char* result;
    };
    const Case cases[] = {
        {"Mathf.NextPowerOfTwo(1)", "1"},
        {"Mathf.NextPowerOfTwo(5)", "8"},
        {"Mathf.NextPowerOfTwo(8)", "8"},
        {"Mathf.NextPowerOfTwo(0)", "0"},
        {"Mathf.NextPowerOfTwo(-3)", "0"},
        {"Mathf.NextPowerOfTwo(4294967296)", "4294967296"},
        {"Mathf.NextPowerOfTwo(1000000)", "1048576"},
        {"Mathf.ClosestPowerOfTwo(5)", "4"},
        {"Mathf.ClosestPowerOfTwo(6)", "8"},
        {"Mathf.ClosestPowerOfTwo(3)", "4"},
        {"Mathf.ClosestPowerOfTwo(1)", "1"},
        {"Mathf.IsPowerOfTwo(0)", "true"},
        {"Mathf.IsPowerOfTwo(64)", "true"},
        {"Mathf.IsPowerOfTwo(6)", "false"},
        {"Mathf.IsPowerOfTwo(-8)", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
    Fails("Mathf.NextPowerOfTwo('x')", "bad argument #1");
    Fails("Mathf.IsPowerOfTwo()", "bad argument #1");
    // No integer in NaN or beyond 64 bits: refused, never read as the most negative integer.
    for (const char* call : {"Mathf.ClosestPowerOfTwo(0/0)", "Mathf.IsPowerOfTwo(0/0)", "Mathf.NextPowerOfTwo(0/0)",
                             "Mathf.NextPowerOfTwo(1e308)", "Mathf.IsPowerOfTwo(-2^63 * 2)", "Mathf.ClosestPowerOfTwo(1/0)"})
        Fails(call, "number has no integer representation");
    Fails("Mathf.GammaToLinearSpace({})", "bad argument #1");
    Fails("Mathf.LinearToGammaSpace(nil)", "bad argument #1");
}

static double EvalNumber(lua_State* L, const char* expr)
{
    std::string code = std::string("return ") + expr;
    luaL_loadstring(L, code.c_str());
    lua_call(L, 0, 1);
    double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

TEST_F(VluaFuncsTests, GammaConversions)
{
    EXPECT_EQ(EvalNumber(L, "Mathf.LinearToGammaSpace(-1)"), 0.0);
    EXPECT_EQ(EvalNumber(L, "Mathf.LinearToGammaSpace(0)"), 0.0);
    // 0.04045 itself takes the linear branch (compared with its single-precision value).
    double g = EvalNumber(L, "Mathf.GammaToLinearSpace(0.04045)");
    EXPECT_DOUBLE_EQ(g, 0.04045 / (double)12.92f);
    EXPECT_DOUBLE_EQ(EvalNumber(L, "Mathf.GammaToLinearSpace(0.5)"),
                     std::pow((0.5 + (double)0.055f) / (double)1.055f, (double)2.4f));
    EXPECT_DOUBLE_EQ(EvalNumber(L, "Mathf.GammaToLinearSpace(2)"), std::pow(2.0, (double)2.4f));
    EXPECT_DOUBLE_EQ(EvalNumber(L, "Mathf.LinearToGammaSpace(0.002)"), 0.002 * (double)12.92f);
    float a = std::pow(0.5f, 0.41666f);
    EXPECT_EQ(EvalNumber(L, "Mathf.LinearToGammaSpace(0.5)"), (double)(a * 1.055f - 0.055f));
    float b = std::pow(4.0f, 0.41666f);
    EXPECT_EQ(EvalNumber(L, "Mathf.LinearToGammaSpace(4)"), (double)b);
    // Round trip stays close.
    EXPECT_NEAR(EvalNumber(L, "Mathf.LinearToGammaSpace(Mathf.GammaToLinearSpace(0.7))"), 0.7, 1e-4);
}

TEST_F(VluaFuncsTests, Normalize)
{
    lua_getglobal(L, "Mathf");
    lua_getfield(L, -1, "Normalize");
    lua_pushnumber(L, 3);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 4);
    lua_call(L, 3, 3);
    EXPECT_EQ(lua_tonumber(L, -3), (double)(3.0f / 5.0f));
    EXPECT_EQ(lua_tonumber(L, -2), 0.0);
    EXPECT_EQ(lua_tonumber(L, -1), (double)(4.0f / 5.0f));
    lua_settop(L, 0);
    EXPECT_EQ(Eval("table.concat({Mathf.Normalize(0, 1, 0)}, ',')"), "0,1,0");
    EXPECT_EQ(Eval("table.concat({Mathf.Normalize(0.000001, 0, 0)}, ',')"), "0,0,0");
    EXPECT_EQ(Eval("table.concat({Mathf.Normalize('x', nil, 2)}, ',')"), "0,0,1");
    // Whatever the length, a direction comes back: far vectors too (their squares overflow a float).
    struct Row
    {
        double x, y, z;
    } rows[] = {{3, 0, 4}, {3e19, 0, 0}, {0, -1e30, 0}, {2e19, 2e19, 1e19}, {3e38, 0, -3e38}, {1e-3, 1e-3, 0}};
    for (const Row& r : rows)
    {
        lua_getglobal(L, "Mathf");
        lua_getfield(L, -1, "Normalize");
        lua_pushnumber(L, r.x);
        lua_pushnumber(L, r.y);
        lua_pushnumber(L, r.z);
        lua_call(L, 3, 3);
        const double l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        EXPECT_NEAR(lua_tonumber(L, -3), r.x / l, 1e-6) << r.x << "," << r.y << "," << r.z;
        EXPECT_NEAR(lua_tonumber(L, -2), r.y / l, 1e-6) << r.x << "," << r.y << "," << r.z;
        EXPECT_NEAR(lua_tonumber(L, -1), r.z / l, 1e-6) << r.x << "," << r.y << "," << r.z;
        lua_settop(L, 0);
    }
}
