// The int64 and uint64 userdata types: 8 bytes in native order, with arithmetic,
// comparison and text conversion metamethods.
#include "lua/clib/VluaInternal.h"

#include <ctype.h>
#include <errno.h>
#include <inttypes.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Which of the two types an operation works with.
typedef struct
{
    int slot;              // registry slot of the type table
    int otherSlot;         // the other 64-bit type
    int isSigned;
    const char* typeName;  // ".name"
    const char* argName;   // expected type in argument errors
} Kind64;

static const Kind64 s_int64 = {VLUA_SLOT_INT64_META, VLUA_SLOT_UINT64_META, 1, "int64", "long"};
static const Kind64 s_uint64 = {VLUA_SLOT_UINT64_META, VLUA_SLOT_INT64_META, 0, "uint64", "ulong"};

// Is the value at idx a userdata whose metatable is the type table in `slot`?
static int is_kind(lua_State* L, int idx, int slot)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx))
        return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
    int r = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return r;
}

static uint64_t stored(lua_State* L, int idx)
{
    uint64_t v;
    memcpy(&v, lua_touserdata(L, idx), sizeof(v));
    return v;
}

static void push_value(lua_State* L, const Kind64* k, uint64_t v)
{
    void* p = lua_newuserdata(L, sizeof(v));
    memcpy(p, &v, sizeof(v));
    lua_rawgeti(L, LUA_REGISTRYINDEX, k->slot);
    lua_setmetatable(L, -2);
}

// Parser: 1 = accepted (value in *out, *overflow set on ERANGE), 0 = rejected.
static int parse64(const char* s, size_t len, int isSigned, uint64_t* out, int* overflow)
{
    int saved = errno;
    errno = 0;
    char* end = NULL;
    uint64_t v = isSigned ? (uint64_t)strtoll(s, &end, 10) : (uint64_t)strtoull(s, &end, 10);
    int ok = end != s;
    if (ok && (*end == 'x' || *end == 'X'))
    {
        errno = 0;
        v = (uint64_t)strtoull(s, &end, 16);
    }
    if (ok)
    {
        while (*end && isspace((unsigned char)*end))
            ++end;
        // Everything up to the Lua string's own length must have been consumed.
        ok = (size_t)(end - s) == len;
    }
    *overflow = errno == ERANGE;
    errno = saved;
    *out = v;
    return ok;
}

static uint64_t from_number(lua_Number d, int isSigned)
{
    if (d != d)
        return 0;
    if (isSigned)
    {
        if (d >= 9223372036854775807.0)
            return (uint64_t)INT64_MAX;
        if (d <= -9223372036854775808.0)
            return (uint64_t)INT64_MIN;
        return (uint64_t)(int64_t)d;
    }
    if (d <= 0)
        return 0;
    if (d >= 18446744073709551615.0)
        return UINT64_MAX;
    return (uint64_t)d;
}

static int raise_fmt(lua_State* L, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// luaL_error's formatter knows no 64-bit conversions: the text is built first.
static int raise_fmt(lua_State* L, const char* fmt, ...)
{
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return luaL_error(L, "%s", buf);
}

// A number given to an entry, by int64.new's rule: NaN and a value the kind cannot hold are
// refused (no clamping to the nearest end, no NaN read as 0).
static uint64_t number64(lua_State* L, int n, const Kind64* k)
{
    const lua_Number d = lua_tonumber(L, n);
    if (d != d)
        return (uint64_t)luaL_error(L, "#%d out of range: nan", n);
    if (k->isSigned ? (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
                    : (d >= 18446744073709551616.0 || d == -HUGE_VAL))
        return (uint64_t)raise_fmt(L, "#%d out of range: %.17g", n, (double)d);
    return from_number(d, k->isSigned);
}

// Operand reader of the metamethods. The other 64-bit type is read by its bit pattern.
static uint64_t arg64(lua_State* L, int n, const Kind64* k)
{
    switch (lua_type(L, n))
    {
    case LUA_TUSERDATA:
        if (is_kind(L, n, k->slot) || is_kind(L, n, k->otherSlot))
            return stored(L, n);
        return 0;
    case LUA_TSTRING:
    {
        size_t len;
        const char* s = lua_tolstring(L, n, &len);
        uint64_t v;
        int overflow;
        if (!parse64(s, len, k->isSigned, &v, &overflow))
            return (uint64_t)luaL_typerror(L, n, k->argName);
        if (overflow)
            return (uint64_t)luaL_error(L, "integral is too large: %s", s);
        return v;
    }
    case LUA_TNUMBER:
        return number64(L, n, k);
    default:
        return (uint64_t)luaL_typerror(L, n, k->argName);
    }
}

static uint64_t get64(lua_State* L, int idx, const Kind64* k)
{
    switch (lua_type(L, idx))
    {
    case LUA_TUSERDATA:
        if (is_kind(L, idx, k->slot) || is_kind(L, idx, k->otherSlot))
            return stored(L, idx);
        return 0;
    case LUA_TSTRING:
    {
        size_t len;
        const char* s = lua_tolstring(L, idx, &len);
        uint64_t v;
        int overflow;
        return parse64(s, len, k->isSigned, &v, &overflow) ? v : 0;
    }
    case LUA_TNUMBER:
        return from_number(lua_tonumber(L, idx), k->isSigned);
    default:
        return 0;
    }
}

static int check64(lua_State* L, int idx, const Kind64* k)
{
    switch (lua_type(L, idx))
    {
    case LUA_TNUMBER:
        return 1;
    case LUA_TSTRING:
    {
        size_t len;
        const char* s = lua_tolstring(L, idx, &len);
        uint64_t v;
        int overflow;
        return parse64(s, len, k->isSigned, &v, &overflow);
    }
    case LUA_TUSERDATA:
        return is_kind(L, idx, k->slot);
    default:
        return 0;
    }
}

// ---- C functions for the managed layer ----

void vlua_uint64_push(lua_State* L, uint64_t v)
{
    push_value(L, &s_uint64, v);
}

void vlua_int64_push(lua_State* L, int64_t v)
{
    push_value(L, &s_int64, (uint64_t)v);
}

int vlua_uint64_check(lua_State* L, int idx)
{
    return check64(L, idx, &s_uint64);
}

int vlua_int64_check(lua_State* L, int idx)
{
    return check64(L, idx, &s_int64);
}

uint64_t vlua_uint64_get(lua_State* L, int idx)
{
    return get64(L, idx, &s_uint64);
}

int64_t vlua_int64_get(lua_State* L, int idx)
{
    return (int64_t)get64(L, idx, &s_int64);
}

// ---- Lua functions ----

static int new64(lua_State* L, const Kind64* k)
{
    uint64_t v = 0;
    int t = lua_type(L, 1);
    if (t == LUA_TNUMBER)
    {
        // NaN, the infinities and values past the kind's range are refused by the rule every
        // entry reads numbers by, naming the number; then each part must fit in 32 bits.
        uint64_t lo = number64(L, 1, k);
        uint64_t hi = lua_type(L, 2) == LUA_TNUMBER ? number64(L, 2, k) : 0;
        if (lo >> 32)
            return k->isSigned ? raise_fmt(L, "#1 out of range: %" PRId64, (int64_t)lo)
                               : raise_fmt(L, "#1 out of range: %" PRIu64, lo);
        if (hi >> 32)
            return k->isSigned ? raise_fmt(L, "#2 out of range: %" PRId64, (int64_t)hi)
                               : raise_fmt(L, "#2 out of range: %" PRIu64, hi);
        v = lo + (hi << 32);
    }
    else if (t == LUA_TSTRING)
    {
        v = arg64(L, 1, k);
    }
    else if (t != LUA_TNONE && t != LUA_TNIL && t != LUA_TUSERDATA)
    {
        // A table, boolean or function has no 64-bit value; nothing given is 0.
        return luaL_typerror(L, 1, k->argName);
    }
    push_value(L, k, v);
    return 1;
}

int vlua_int64_new(lua_State* L)
{
    return new64(L, &s_int64);
}

int vlua_uint64_new(lua_State* L)
{
    return new64(L, &s_uint64);
}

#define KIND_FUNCS(prefix, kind)                                                                                       \
    static int prefix##_add(lua_State* L)                                                                              \
    {                                                                                                                  \
        uint64_t a = arg64(L, 1, kind), b = arg64(L, 2, kind);                                                         \
        push_value(L, kind, a + b);                                                                                    \
        return 1;                                                                                                      \
    }                                                                                                                  \
    static int prefix##_mul(lua_State* L)                                                                              \
    {                                                                                                                  \
        uint64_t a = arg64(L, 1, kind), b = arg64(L, 2, kind);                                                         \
        push_value(L, kind, a * b);                                                                                    \
        return 1;                                                                                                      \
    }                                                                                                                  \
    static int prefix##_unm(lua_State* L)                                                                              \
    {                                                                                                                  \
        uint64_t a = lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= 8 ? stored(L, 1) : arg64(L, 1, kind);      \
        push_value(L, kind, (uint64_t)0 - a);                                                                          \
        return 1;                                                                                                      \
    }                                                                                                                  \
    static int prefix##_tostring(lua_State* L)                                                                         \
    {                                                                                                                  \
        if (!check64(L, 1, kind))                                                                                      \
            return luaL_typerror(L, 1, (kind)->argName);                                                               \
        uint64_t a = arg64(L, 1, kind);                                                                                \
        char buf[64];                                                                                                  \
        if ((kind)->isSigned)                                                                                          \
            snprintf(buf, sizeof(buf), "%" PRId64, (int64_t)a);                                                        \
        else                                                                                                           \
            snprintf(buf, sizeof(buf), "%" PRIu64, a);                                                                 \
        lua_pushstring(L, buf);                                                                                        \
        return 1;                                                                                                      \
    }                                                                                                                  \
    static int prefix##_eq(lua_State* L)                                                                               \
    {                                                                                                                  \
        int eq = lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TUSERDATA && lua_objlen(L, 1) >= 8 &&        \
                 lua_objlen(L, 2) >= 8 && stored(L, 1) == stored(L, 2);                                                \
        lua_pushboolean(L, eq);                                                                                        \
        return 1;                                                                                                      \
    }                                                                                                                  \
    static int prefix##_equals(lua_State* L)                                                                           \
    {                                                                                                                  \
        uint64_t a = arg64(L, 1, kind);                                                                                \
        uint64_t b = lua_type(L, 2) == LUA_TNUMBER ? number64(L, 2, kind) : get64(L, 2, kind);                         \
        lua_pushboolean(L, a == b);                                                                                    \
        return 1;                                                                                                      \
    }                                                                                                                  \
    static int prefix##_tonum2(lua_State* L)                                                                           \
    {                                                                                                                  \
        if (!check64(L, 1, kind))                                                                                      \
            return luaL_typerror(L, 1, (kind)->argName);                                                               \
        uint64_t a = arg64(L, 1, kind);                                                                                \
        lua_pushnumber(L, (lua_Number)(uint32_t)(a & 0xffffffffu));                                                    \
        lua_pushnumber(L, (lua_Number)(uint32_t)(a >> 32));                                                            \
        return 2;                                                                                                      \
    }

KIND_FUNCS(i64, &s_int64)
KIND_FUNCS(u64, &s_uint64)

static int u64_sub(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_uint64), b = arg64(L, 2, &s_uint64);
    if (a > b)
        push_value(L, &s_uint64, a - b);
    else
        push_value(L, &s_int64, a - b);
    return 1;
}

static int i64_sub(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_int64), b = arg64(L, 2, &s_int64);
    push_value(L, &s_int64, a - b);
    return 1;
}

static int u64_div(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_uint64), b = arg64(L, 2, &s_uint64);
    if (b == 0)
        return luaL_error(L, "div by zero");
    push_value(L, &s_uint64, a / b);
    return 1;
}

static int i64_div(lua_State* L)
{
    int64_t a = (int64_t)arg64(L, 1, &s_int64), b = (int64_t)arg64(L, 2, &s_int64);
    if (b == 0)
        return luaL_error(L, "div by zero");
    push_value(L, &s_int64, b == -1 ? (uint64_t)0 - (uint64_t)a : (uint64_t)(a / b));
    return 1;
}

static int u64_mod(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_uint64), b = arg64(L, 2, &s_uint64);
    if (b == 0)
        return luaL_error(L, "mod by zero");
    push_value(L, &s_uint64, a % b);
    return 1;
}

static int i64_mod(lua_State* L)
{
    int64_t a = (int64_t)arg64(L, 1, &s_int64), b = (int64_t)arg64(L, 2, &s_int64);
    if (b == 0)
        return luaL_error(L, "mod by zero");
    push_value(L, &s_int64, b == -1 ? 0 : (uint64_t)(a % b));
    return 1;
}

static int u64_pow(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_uint64), b = arg64(L, 2, &s_uint64);
    uint64_t r = b == 0 ? 1 : from_number(pow((double)a, (double)b), 0);
    push_value(L, &s_uint64, r);
    return 1;
}

static int i64_pow(lua_State* L)
{
    int64_t a = (int64_t)arg64(L, 1, &s_int64), b = (int64_t)arg64(L, 2, &s_int64);
    if (b < 0)
        return raise_fmt(L, "pow by nagtive number: %" PRId64, b);
    uint64_t r = b == 0 ? 1 : from_number(pow((double)a, (double)b), 1);
    push_value(L, &s_int64, r);
    return 1;
}

static int u64_lt(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_uint64), b = arg64(L, 2, &s_uint64);
    lua_pushboolean(L, a < b);
    return 1;
}

static int u64_le(lua_State* L)
{
    uint64_t a = arg64(L, 1, &s_uint64), b = arg64(L, 2, &s_uint64);
    lua_pushboolean(L, a <= b);
    return 1;
}

static int i64_lt(lua_State* L)
{
    int64_t a = (int64_t)arg64(L, 1, &s_int64), b = (int64_t)arg64(L, 2, &s_int64);
    lua_pushboolean(L, a < b);
    return 1;
}

static int i64_le(lua_State* L)
{
    int64_t a = (int64_t)arg64(L, 1, &s_int64), b = (int64_t)arg64(L, 2, &s_int64);
    lua_pushboolean(L, a <= b);
    return 1;
}

static const luaL_Reg s_i64_funcs[] = {
    {"__add", i64_add}, {"__sub", i64_sub}, {"__mul", i64_mul}, {"__div", i64_div},
    {"__mod", i64_mod}, {"__unm", i64_unm}, {"__pow", i64_pow}, {"__tostring", i64_tostring},
    {"tostring", i64_tostring}, {"__eq", i64_eq}, {"__lt", i64_lt}, {"__le", i64_le},
    {"new", vlua_int64_new}, {"equals", i64_equals}, {"tonum2", i64_tonum2}, {NULL, NULL},
};

static const luaL_Reg s_u64_funcs[] = {
    {"__add", u64_add}, {"__sub", u64_sub}, {"__mul", u64_mul}, {"__div", u64_div},
    {"__mod", u64_mod}, {"__unm", u64_unm}, {"__pow", u64_pow}, {"__tostring", u64_tostring},
    {"tostring", u64_tostring}, {"__eq", u64_eq}, {"__lt", u64_lt}, {"__le", u64_le},
    {"new", vlua_uint64_new}, {"equals", u64_equals}, {"tonum2", u64_tonum2}, {NULL, NULL},
};

static void open_kind(lua_State* L, const Kind64* k, const luaL_Reg* funcs)
{
    // luaL_register makes the global and the package.loaded entry of the same name.
    luaL_register(L, k->typeName, funcs);
    lua_pushliteral(L, ".name");
    lua_pushstring(L, k->typeName);
    lua_rawset(L, -3);
    // The values' metatable is a table of its own with the same functions: the module is a
    // global that scripts write (as the metatable, a __gc stored into it was every value's).
    lua_newtable(L);
    luaL_register(L, NULL, funcs);
    lua_pushliteral(L, ".name");
    lua_pushstring(L, k->typeName);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    vlua_protect_metatable(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, k->slot);
    lua_pop(L, 1);
}

void vlua_int64_open(lua_State* L)
{
    open_kind(L, &s_int64, s_i64_funcs);
}

void vlua_uint64_open(lua_State* L)
{
    open_kind(L, &s_uint64, s_u64_funcs);
}
