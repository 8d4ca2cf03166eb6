// Script functions of the vlua table (gettime, typename, traceback) and the Mathf table.
#include "lua/clib/VluaInternal.h"

#include <math.h>
#include <string.h>
#include <sys/time.h>

int vlua_gettime(lua_State* L)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    lua_pushnumber(L, (lua_Number)tv.tv_sec + (lua_Number)tv.tv_usec / 1000000.0);
    return 1;
}

int vlua_typename(lua_State* L)
{
    int top = lua_gettop(L);
    if (top == 0)
    {
        lua_pushliteral(L, "[no object]");
        return 1;
    }
    int t = lua_type(L, top);
    if (t == LUA_TUSERDATA)
    {
        if (!lua_getmetatable(L, top))
        {
            lua_pushliteral(L, "userdata");
            return 1;
        }
        lua_pushliteral(L, ".name");
        lua_rawget(L, -2);
        int nt = lua_type(L, -1);
        if (nt != LUA_TSTRING && nt != LUA_TNUMBER)
            lua_pushliteral(L, "[undefined]");
        return 1;
    }
    if (t == LUA_TTABLE)
    {
        if (!lua_getmetatable(L, top))
        {
            lua_pushliteral(L, "table");
            return 1;
        }
        lua_pushliteral(L, "class ");
        lua_pushliteral(L, ".name");
        lua_rawget(L, -3);
        lua_concat(L, 2);
        return 1;
    }
    lua_pushstring(L, lua_typename(L, t));
    return 1;
}

int vlua_traceback(lua_State* L)
{
    lua_State* L1 = L;
    int arg = 0;
    if (lua_type(L, 1) == LUA_TTHREAD)
    {
        L1 = lua_tothread(L, 1);
        arg = 1;
    }
    int level = (int)luaL_optinteger(L, arg + 2, (L1 == L) ? 1 : 0);
    int mt = lua_type(L, arg + 1);
    const char* msg = lua_tolstring(L, arg + 1, NULL);
    if (msg && strstr(msg, "stack traceback:"))
    {
        lua_pushvalue(L, arg + 1);
        return 1;
    }
    if (!msg && mt != LUA_TNIL && mt != LUA_TNONE)
    {
        lua_pushvalue(L, arg + 1);
        return 1;
    }
    if (!msg)
    {
        // debug.traceback hands a nil message back unchanged; the handler promises a
        // traceback, so it is built directly at the same depth.
        luaL_traceback(L, L1, NULL, L1 == L ? level : level + 1);
        return 1;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_DEBUG_TRACEBACK);
    if (L1 == L)
        lua_pushthread(L);
    else
        lua_pushvalue(L, 1);
    lua_pushvalue(L, arg + 1);
    lua_pushinteger(L, level + 1);
    lua_call(L, 3, 1);
    return 1;
}

static int64_t next_power_of_two(int64_t n)
{
    // Arithmetic right shifts of the signed value, smearing over 31 bit positions only.
    int64_t v = (int64_t)((uint64_t)n - 1u);
    v |= v >> 16;
    v |= v >> 8;
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    return (int64_t)((uint64_t)v + 1u);
}

// An integer argument: NaN and numbers beyond 64 bits have none and are refused (a bare
// luaL_checkinteger reads NaN as the most negative integer).
static int64_t check_whole(lua_State* L, int narg)
{
    lua_Number d = luaL_checknumber(L, narg);
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        luaL_argerror(L, narg, "number has no integer representation");
    return (int64_t)d;
}

int mathf_next_power_of_two(lua_State* L)
{
    int64_t n = check_whole(L, 1);
    lua_pushnumber(L, (lua_Number)next_power_of_two(n));
    return 1;
}

int mathf_closest_power_of_two(lua_State* L)
{
    int64_t n = check_whole(L, 1);
    int64_t p = next_power_of_two(n);
    int64_t h = p >> 1;
    int64_t below = (int64_t)((uint64_t)n - (uint64_t)h);
    int64_t above = (int64_t)((uint64_t)p - (uint64_t)n);
    lua_pushnumber(L, (lua_Number)(below < above ? h : p));
    return 1;
}

int mathf_is_power_of_two(lua_State* L)
{
    int64_t n = check_whole(L, 1);
    lua_pushboolean(L, ((uint64_t)n & ((uint64_t)n - 1u)) == 0);
    return 1;
}

int mathf_gamma_to_linear(lua_State* L)
{
    double x = luaL_checknumber(L, 1);
    double r;
    // The thresholds compare in single precision, so the literal itself is on the low side.
    if ((float)x <= 0.04045f)
        r = x / (double)12.92f;
    else if (x < 1.0)
        r = pow((x + (double)0.055f) / (double)1.055f, (double)2.4f);
    else
        r = pow(x, (double)2.4f);
    lua_pushnumber(L, r);
    return 1;
}

int mathf_linear_to_gamma(lua_State* L)
{
    double x = luaL_checknumber(L, 1);
    double r;
    if (x <= 0.0)
        r = 0.0;
    else if ((float)x <= 0.0031308f)
        r = x * (double)12.92f;
    else
    {
        float a = powf((float)x, 0.41666f);
        r = x <= 1.0 ? (double)(a * 1.055f - 0.055f) : (double)a;
    }
    lua_pushnumber(L, r);
    return 1;
}

int mathf_normalize(lua_State* L)
{
    float x = (float)lua_tonumber(L, 1);
    float y = (float)lua_tonumber(L, 2);
    float z = (float)lua_tonumber(L, 3);
    float len = sqrtf(x * x + y * y + z * z);
    if (isinf(len) && isfinite(x) && isfinite(y) && isfinite(z))
    {
        /* A finite vector whose squares overflow (past about 1.8e19): the same direction, scaled
           by 2^-70 into a length a float holds. */
        x *= 8.47032947e-22f;
        y *= 8.47032947e-22f;
        z *= 8.47032947e-22f;
        len = sqrtf(x * x + y * y + z * z);
    }
    if (len == 1.0f)
    {
    }
    else if ((double)len > 0.00001)
    {
        x /= len;
        y /= len;
        z /= len;
    }
    else
    {
        x = y = z = 0.0f;
    }
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
    return 3;
}
