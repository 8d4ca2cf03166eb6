// The pb module: protobuf wire pieces (varints, zig-zag, fixed-width values) and the
// fixed-capacity byte string protobuf.IOString. Every decoder reads server data, so each
// read is checked against the string's bounds and raises a Lua error instead of overrunning.
#include "lua/clib/vlua.h"

#include <errno.h>
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define IOSTRING_META "protobuf.IOString"
#define IOSTRING_CAPACITY 65536

typedef struct
{
    uint64_t len;
    char data[IOSTRING_CAPACITY];
} IOString;

static uint64_t trunc_u64(lua_Number d)
{
    if (!(d > 0))
        return 0;
    if (d >= 18446744073709551615.0)
        return UINT64_MAX;
    return (uint64_t)d;
}

static int64_t trunc_i64(lua_Number d)
{
    if (d != d)
        return 0;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return (int64_t)d;
}

static uint64_t read_u64_arg(lua_State* L, int n)
{
    int t = lua_type(L, n);
    if (t == LUA_TNUMBER)
        return trunc_u64(lua_tonumber(L, n));
    if (t != LUA_TSTRING)
        return 0;
    const char* s = lua_tostring(L, n);
    int saved = errno;
    errno = 0;
    uint64_t v = strtoull(s, NULL, 10);
    int overflow = errno == ERANGE;
    errno = saved;
    if (overflow)
        return (uint64_t)luaL_error(L, "integral is too large: %s", s);
    return v;
}

static int64_t read_i64_arg(lua_State* L, int n)
{
    int t = lua_type(L, n);
    if (t == LUA_TNUMBER)
        return trunc_i64(lua_tonumber(L, n));
    if (t != LUA_TSTRING)
        return 0;
    const char* s = lua_tostring(L, n);
    int saved = errno;
    errno = 0;
    int64_t v = strtoll(s, NULL, 10);
    int overflow = errno == ERANGE;
    errno = saved;
    if (overflow)
        return (int64_t)luaL_error(L, "integral is too large: %s", s);
    return v;
}

static int encode_varint(uint64_t v, char* out)
{
    int n = 0;
    while (v >= 0x80)
    {
        out[n++] = (char)((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out[n++] = (char)v;
    return n;
}

// Calls write (argument 1) with the bytes as its only argument.
static int call_write(lua_State* L, const char* bytes, size_t n)
{
    lua_settop(L, 1);
    lua_pushlstring(L, bytes, n);
    vlua_call(L, 1, 0);
    return 0;
}

static int pb_varint_encoder(lua_State* L)
{
    char buf[10];
    int n = encode_varint(trunc_u64(luaL_checknumber(L, 2)), buf);
    return call_write(L, buf, (size_t)n);
}

static int pb_signed_varint_encoder(lua_State* L)
{
    char buf[10];
    int n = encode_varint((uint64_t)trunc_i64(luaL_checknumber(L, 2)), buf);
    return call_write(L, buf, (size_t)n);
}

static int pb_varint_encoder64(lua_State* L)
{
    char buf[10];
    int n = encode_varint(read_u64_arg(L, 2), buf);
    return call_write(L, buf, (size_t)n);
}

static int pb_signed_varint_encoder64(lua_State* L)
{
    char buf[10];
    int n = encode_varint((uint64_t)read_i64_arg(L, 2), buf);
    return call_write(L, buf, (size_t)n);
}

// Scans the varint at byte offset p of argument 1; the string must hold the whole varint
// (at most 10 bytes). Returns the value and stores its byte count in *k.
static uint64_t scan_varint(lua_State* L, size_t* pos, int* k)
{
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    lua_Integer p = luaL_checkinteger(L, 2);
    if (p < 0 || (size_t)p >= n)
        return (uint64_t)luaL_error(L, "error data %s, len:%d", "", -1);
    const unsigned char* b = (const unsigned char*)s + p;
    size_t avail = n - (size_t)p;
    uint64_t v = 0;
    int i = 0;
    for (;;)
    {
        if ((size_t)i >= avail || i >= 10)
            return (uint64_t)luaL_error(L, "error data %s, len:%d", s + p, -1);
        v |= (uint64_t)(b[i] & 0x7f) << (7 * i);
        if (!(b[i] & 0x80))
            break;
        ++i;
    }
    *pos = (size_t)p;
    *k = i + 1;
    return v;
}

static int pb_varint_decoder(lua_State* L)
{
    size_t p;
    int k;
    uint64_t v = scan_varint(L, &p, &k);
    lua_pushnumber(L, (lua_Number)v);
    lua_pushinteger(L, (lua_Integer)(p + (size_t)k));
    return 2;
}

static int pb_signed_varint_decoder(lua_State* L)
{
    size_t p;
    int k;
    uint64_t v = scan_varint(L, &p, &k);
    lua_pushnumber(L, (lua_Number)(int64_t)v);
    lua_pushinteger(L, (lua_Integer)(p + (size_t)k));
    return 2;
}

static int pb_varint_decoder64(lua_State* L)
{
    size_t p;
    int k;
    uint64_t v = scan_varint(L, &p, &k);
    char buf[32];
    snprintf(buf, sizeof(buf), "%" PRIu64, v);
    lua_pushstring(L, buf);
    lua_pushinteger(L, (lua_Integer)(p + (size_t)k));
    return 2;
}

static int pb_signed_varint_decoder64(lua_State* L)
{
    size_t p;
    int k;
    uint64_t v = scan_varint(L, &p, &k);
    char buf[32];
    snprintf(buf, sizeof(buf), "%" PRId64, (int64_t)v);
    lua_pushstring(L, buf);
    lua_pushinteger(L, (lua_Integer)(p + (size_t)k));
    return 2;
}

static int pb_read_tag(lua_State* L)
{
    size_t p;
    int k;
    scan_varint(L, &p, &k);
    lua_pushlstring(L, lua_tostring(L, 1) + p, (size_t)k);
    lua_pushinteger(L, (lua_Integer)(p + (size_t)k));
    return 2;
}

static int pb_zig_zag_encode32(lua_State* L)
{
    int32_t v = (int32_t)(uint32_t)luaL_checkinteger(L, 1);
    uint32_t r = ((uint32_t)v << 1) ^ (uint32_t)(v >> 31);
    lua_pushnumber(L, (lua_Number)r);
    return 1;
}

static int pb_zig_zag_decode32(lua_State* L)
{
    uint32_t u = (uint32_t)luaL_checkinteger(L, 1);
    int32_t r = (int32_t)((u >> 1) ^ (0u - (u & 1u)));
    lua_pushinteger(L, r);
    return 1;
}

static int pb_zig_zag_encode64(lua_State* L)
{
    int64_t v = trunc_i64(luaL_checknumber(L, 1));
    uint64_t r = ((uint64_t)v << 1) ^ (uint64_t)(v >> 63);
    char buf[32];
    snprintf(buf, sizeof(buf), "%" PRIu64, r);
    lua_pushstring(L, buf);
    return 1;
}

static int pb_zig_zag_decode64(lua_State* L)
{
    uint64_t u = trunc_u64(luaL_checknumber(L, 1));
    int64_t r = (int64_t)((u >> 1) ^ (0u - (u & 1u)));
    char buf[32];
    snprintf(buf, sizeof(buf), "%" PRId64, r);
    lua_pushstring(L, buf);
    return 1;
}

static void put_le(char* out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = (char)(v >> (8 * i));
}

static uint64_t get_le(const char* in, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= (uint64_t)(unsigned char)in[i] << (8 * i);
    return v;
}

static int pb_struct_pack(lua_State* L)
{
    int code = (int)(luaL_checkinteger(L, 2) & 0xff);
    char buf[8];
    int n;
    switch (code)
    {
    case 'I':
    {
        uint64_t v = trunc_u64(luaL_checknumber(L, 3));
        put_le(buf, v > UINT32_MAX ? UINT32_MAX : v, 4);
        n = 4;
        break;
    }
    case 'i':
    {
        int64_t v = trunc_i64(luaL_checknumber(L, 3));
        v = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v);
        put_le(buf, (uint32_t)(int32_t)v, 4);
        n = 4;
        break;
    }
    case 'f':
    {
        float f = (float)luaL_checknumber(L, 3);
        uint32_t bits;
        memcpy(&bits, &f, 4);
        put_le(buf, bits, 4);
        n = 4;
        break;
    }
    case 'd':
    {
        double d = luaL_checknumber(L, 3);
        uint64_t bits;
        memcpy(&bits, &d, 8);
        put_le(buf, bits, 8);
        n = 8;
        break;
    }
    case 'Q':
        put_le(buf, read_u64_arg(L, 3), 8);
        n = 8;
        break;
    case 'q':
        put_le(buf, (uint64_t)read_i64_arg(L, 3), 8);
        n = 8;
        break;
    default:
        return luaL_error(L, "Unknown, format");
    }
    return call_write(L, buf, (size_t)n);
}

static int pb_struct_unpack(lua_State* L)
{
    int code = (int)(luaL_checkinteger(L, 1) & 0xff);
    int size;
    switch (code)
    {
    case 'I':
    case 'i':
    case 'f':
        size = 4;
        break;
    case 'd':
    case 'Q':
    case 'q':
        size = 8;
        break;
    default:
        return luaL_error(L, "Unknown, format");
    }
    size_t n;
    const char* s = luaL_checklstring(L, 2, &n);
    lua_Integer p = luaL_checkinteger(L, 3);
    if (p < 0 || (size_t)p > n || n - (size_t)p < (size_t)size)
        return luaL_error(L, "Out of range");
    uint64_t v = get_le(s + p, size);
    char buf[32];
    switch (code)
    {
    case 'I':
        lua_pushnumber(L, (lua_Number)(uint32_t)v);
        break;
    case 'i':
        lua_pushinteger(L, (int32_t)(uint32_t)v);
        break;
    case 'f':
    {
        uint32_t bits = (uint32_t)v;
        float f;
        memcpy(&f, &bits, 4);
        lua_pushnumber(L, f);
        break;
    }
    case 'd':
    {
        double d;
        memcpy(&d, &v, 8);
        lua_pushnumber(L, d);
        break;
    }
    case 'Q':
        snprintf(buf, sizeof(buf), "%" PRIu64, v);
        lua_pushstring(L, buf);
        break;
    default: // 'q'
        snprintf(buf, sizeof(buf), "%" PRId64, (int64_t)v);
        lua_pushstring(L, buf);
        break;
    }
    return 1;
}

static int varint_size_of(uint64_t v)
{
    int n = 1;
    while (n < 10 && v >= ((uint64_t)1 << (7 * n)))
        ++n;
    return n;
}

static int pb_varint_size(lua_State* L)
{
    lua_pushinteger(L, varint_size_of(read_u64_arg(L, 1)));
    return 1;
}

static int pb_signed_varint_size(lua_State* L)
{
    int64_t v = read_i64_arg(L, 1);
    lua_pushinteger(L, v < 0 ? 10 : varint_size_of((uint64_t)v));
    return 1;
}

// ---- protobuf.IOString ----

static int pb_new_iostring(lua_State* L)
{
    IOString* io = (IOString*)lua_newuserdata(L, sizeof(IOString));
    io->len = 0;
    luaL_getmetatable(L, IOSTRING_META);
    lua_setmetatable(L, -2);
    return 1;
}

static int io_tostring(lua_State* L)
{
    IOString* io = (IOString*)luaL_checkudata(L, 1, IOSTRING_META);
    lua_pushlstring(L, io->data, (size_t)io->len);
    return 1;
}

static int io_len(lua_State* L)
{
    IOString* io = (IOString*)luaL_checkudata(L, 1, IOSTRING_META);
    lua_pushinteger(L, (lua_Integer)io->len);
    return 1;
}

static int io_write(lua_State* L)
{
    IOString* io = (IOString*)luaL_checkudata(L, 1, IOSTRING_META);
    size_t n;
    const char* s = luaL_checklstring(L, 2, &n);
    if (io->len + n >= IOSTRING_CAPACITY)
        return luaL_error(L, "Out of range");
    memcpy(io->data + io->len, s, n);
    io->len += n;
    return 0;
}

static int io_sub(lua_State* L)
{
    IOString* io = (IOString*)luaL_checkudata(L, 1, IOSTRING_META);
    uint64_t i = (uint64_t)luaL_checkinteger(L, 2);
    uint64_t j = (uint64_t)luaL_checkinteger(L, 3);
    if (!(1 <= i && i <= j && j <= io->len))
        return luaL_error(L, "Out of range");
    lua_pushlstring(L, io->data + (i - 1), (size_t)(j - i + 1));
    return 1;
}

static int io_clear(lua_State* L)
{
    IOString* io = (IOString*)luaL_checkudata(L, 1, IOSTRING_META);
    io->len = 0;
    return 0;
}

static const luaL_Reg s_io_methods[] = {
    {"__tostring", io_tostring}, {"__len", io_len}, {"write", io_write},
    {"sub", io_sub},             {"clear", io_clear}, {NULL, NULL},
};

static const luaL_Reg s_pb_funcs[] = {
    {"varint_encoder", pb_varint_encoder},
    {"varint_encoder64", pb_varint_encoder64},
    {"signed_varint_encoder", pb_signed_varint_encoder},
    {"signed_varint_encoder64", pb_signed_varint_encoder64},
    {"read_tag", pb_read_tag},
    {"struct_pack", pb_struct_pack},
    {"struct_unpack", pb_struct_unpack},
    {"varint_decoder", pb_varint_decoder},
    {"varint_decoder64", pb_varint_decoder64},
    {"signed_varint_decoder", pb_signed_varint_decoder},
    {"signed_varint_decoder64", pb_signed_varint_decoder64},
    {"zig_zag_encode32", pb_zig_zag_encode32},
    {"zig_zag_decode32", pb_zig_zag_decode32},
    {"zig_zag_encode64", pb_zig_zag_encode64},
    {"zig_zag_decode64", pb_zig_zag_decode64},
    {"new_iostring", pb_new_iostring},
    {"varint_size", pb_varint_size},
    {"signed_varint_size", pb_signed_varint_size},
    {NULL, NULL},
};

int luaopen_pb(lua_State* L)
{
    luaL_newmetatable(L, IOSTRING_META);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, NULL, s_io_methods);
    lua_pop(L, 1);
    luaL_register(L, "pb", s_pb_funcs);
    return 1;
}
