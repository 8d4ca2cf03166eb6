// Follows the format language of the Lua struct library by Roberto Ierusalimschy (MIT licence): see THIRD-PARTY.md.
// struct: pack, unpack and size of binary records with the classic struct format language.
//   >  big endian        <  little endian      =  native endian
//   ![n]  maximum alignment n (power of 2; default the native alignment of double)
//   b/B char, h/H short, l/L long, T size_t, i[n]/I[n] integers of n bytes (1..8)
//   f float, d double, s zero-terminated string, c[n] n chars (c0: length from the string,
//   or on unpack from the previous number read), x one padding byte, spaces are ignored.
// Unsigned letters are upper case; integers are read and written as Lua numbers.
#include "lua/clib/vlua.h"

#include <ctype.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define STRUCT_MAXINTSIZE 8

enum
{
    BIG_ENDIAN_ORDER = 0,
    LITTLE_ENDIAN_ORDER = 1
};

typedef struct
{
    int endian;
    int align;
} Header;

struct AlignProbe
{
    char c;
    double d;
};
#define STRUCT_MAXALIGN ((int)offsetof(struct AlignProbe, d))

static int native_endian(void)
{
    const uint16_t one = 1;
    return *(const unsigned char*)&one == 1 ? LITTLE_ENDIAN_ORDER : BIG_ENDIAN_ORDER;
}

static void default_options(Header* h)
{
    h->endian = native_endian();
    h->align = 1;
}

// Reads a decimal count after an option; `df` when none follows. Counts too large for an
// int are an error rather than a wrapped size.
static int getnum(lua_State* L, const char** fmt, int df)
{
    if (!isdigit((unsigned char)**fmt))
        return df;
    int a = 0;
    do
    {
        int d = *((*fmt)++) - '0';
        if (a > (INT_MAX - d) / 10)
            return luaL_error(L, "size in format is too large");
        a = a * 10 + d;
    } while (isdigit((unsigned char)**fmt));
    return a;
}

static size_t optsize(lua_State* L, int opt, const char** fmt)
{
    switch (opt)
    {
    case 'B':
    case 'b':
        return sizeof(char);
    case 'H':
    case 'h':
        return sizeof(short);
    case 'L':
    case 'l':
        return sizeof(long);
    case 'T':
        return sizeof(size_t);
    case 'f':
        return sizeof(float);
    case 'd':
        return sizeof(double);
    case 'x':
        return 1;
    case 'c':
        return (size_t)getnum(L, fmt, 1);
    case 'i':
    case 'I':
    {
        int sz = getnum(L, fmt, sizeof(int));
        if (sz < 1 || sz > STRUCT_MAXINTSIZE)
            luaL_error(L, "integral size %d is larger than limit of %d", sz, STRUCT_MAXINTSIZE);
        return (size_t)sz;
    }
    default:
        return 0;
    }
}

static size_t gettoalign(size_t len, const Header* h, int opt, size_t size)
{
    if (size == 0 || opt == 'c')
        return 0;
    if (size > (size_t)h->align)
        size = (size_t)h->align;
    // Sizes that are not powers of two (i3, i5...) align to the largest power of two below.
    while (size & (size - 1))
        size &= size - 1;
    return (size - (len & (size - 1))) & (size - 1);
}

static void controloptions(lua_State* L, int opt, const char** fmt, Header* h)
{
    switch (opt)
    {
    case ' ':
        return;
    case '>':
        h->endian = BIG_ENDIAN_ORDER;
        return;
    case '<':
        h->endian = LITTLE_ENDIAN_ORDER;
        return;
    case '=':
        h->endian = native_endian();
        return;
    case '!':
    {
        int a = getnum(L, fmt, STRUCT_MAXALIGN);
        if (a <= 0 || (a & (a - 1)) != 0)
            luaL_error(L, "alignment %d is not a power of 2", a);
        h->align = a;
        return;
    }
    default:
    {
        const char* msg = lua_pushfstring(L, "invalid format option '%c'", opt);
        luaL_argerror(L, 1, msg);
    }
    }
}

static int is_int_option(int opt)
{
    return strchr("bBhHlLTiI", opt) != NULL && opt != 0;
}

static void putinteger(lua_State* L, luaL_Buffer* b, int arg, int endian, size_t size)
{
    lua_Number n = luaL_checknumber(L, arg);
    uint64_t value;
    if (n != n)
        value = 0;
    else if (n < 0)
        value = n <= -9223372036854775808.0 ? (uint64_t)INT64_MIN : (uint64_t)(int64_t)n;
    else
        value = n >= 18446744073709551615.0 ? UINT64_MAX : (uint64_t)n;
    char buff[STRUCT_MAXINTSIZE];
    for (size_t i = 0; i < size; ++i)
    {
        size_t at = endian == LITTLE_ENDIAN_ORDER ? i : size - 1 - i;
        buff[at] = (char)(value & 0xff);
        value >>= 8;
    }
    luaL_addlstring(b, buff, size);
}

static void correctbytes(char* p, size_t size, int endian)
{
    if (endian != native_endian())
    {
        for (size_t i = 0; i < size / 2; ++i)
        {
            char t = p[i];
            p[i] = p[size - 1 - i];
            p[size - 1 - i] = t;
        }
    }
}

static int b_pack(lua_State* L)
{
    const char* fmt = luaL_checkstring(L, 1);
    Header h;
    default_options(&h);
    int arg = 2;
    size_t totalsize = 0;
    luaL_Buffer b;
    // The buffer keeps pieces on the stack: make sure every argument stays below it.
    lua_pushnil(L);
    luaL_buffinit(L, &b);
    while (*fmt)
    {
        int opt = *fmt++;
        size_t size = optsize(L, opt, &fmt);
        size_t toalign = gettoalign(totalsize, &h, opt, size);
        totalsize += toalign;
        while (toalign-- > 0)
            luaL_addchar(&b, '\0');
        if (is_int_option(opt))
        {
            putinteger(L, &b, arg++, h.endian, size);
        }
        else
        {
            switch (opt)
            {
            case 'x':
                luaL_addchar(&b, '\0');
                break;
            case 'f':
            {
                float f = (float)luaL_checknumber(L, arg++);
                correctbytes((char*)&f, size, h.endian);
                luaL_addlstring(&b, (const char*)&f, size);
                break;
            }
            case 'd':
            {
                double d = luaL_checknumber(L, arg++);
                correctbytes((char*)&d, size, h.endian);
                luaL_addlstring(&b, (const char*)&d, size);
                break;
            }
            case 'c':
            case 's':
            {
                size_t l;
                const char* s = luaL_checklstring(L, arg++, &l);
                if (opt == 's' || size == 0)
                    size = l;
                luaL_argcheck(L, l >= size, arg - 1, "string too short");
                luaL_addlstring(&b, s, size);
                if (opt == 's')
                {
                    luaL_addchar(&b, '\0');
                    ++size;
                }
                break;
            }
            default:
                controloptions(L, opt, &fmt, &h);
            }
        }
        totalsize += size;
    }
    luaL_pushresult(&b);
    return 1;
}

static lua_Number getinteger(const char* buff, int endian, int issigned, size_t size)
{
    uint64_t l = 0;
    for (size_t i = 0; i < size; ++i)
    {
        size_t at = endian == LITTLE_ENDIAN_ORDER ? size - 1 - i : i;
        l = (l << 8) | (unsigned char)buff[at];
    }
    if (!issigned)
        return (lua_Number)l;
    if (size < 8)
    {
        uint64_t mask = ~(uint64_t)0 << (size * 8 - 1);
        if (l & mask)
            l |= mask;
    }
    return (lua_Number)(int64_t)l;
}

static int b_unpack(lua_State* L)
{
    const char* fmt = luaL_checkstring(L, 1);
    size_t ld;
    const char* data = luaL_checklstring(L, 2, &ld);
    lua_Integer init = luaL_optinteger(L, 3, 1);
    luaL_argcheck(L, init >= 1 && (size_t)init <= ld + 1, 3, "offset out of string");
    size_t pos = (size_t)init - 1;
    Header h;
    default_options(&h);
    lua_settop(L, 2);
    while (*fmt)
    {
        int opt = *fmt++;
        size_t size = optsize(L, opt, &fmt);
        pos += gettoalign(pos, &h, opt, size);
        luaL_argcheck(L, pos <= ld && size <= ld - pos, 2, "data string too short");
        luaL_checkstack(L, 2, "too many results");
        if (is_int_option(opt))
        {
            lua_pushnumber(L, getinteger(data + pos, h.endian, islower(opt), size));
        }
        else
        {
            switch (opt)
            {
            case 'x':
                break;
            case 'f':
            {
                float f;
                memcpy(&f, data + pos, size);
                correctbytes((char*)&f, sizeof(f), h.endian);
                lua_pushnumber(L, f);
                break;
            }
            case 'd':
            {
                double d;
                memcpy(&d, data + pos, size);
                correctbytes((char*)&d, sizeof(d), h.endian);
                lua_pushnumber(L, d);
                break;
            }
            case 'c':
            {
                if (size == 0)
                {
                    if (lua_gettop(L) <= 2 || !lua_isnumber(L, -1))
                        luaL_error(L, "format 'c0' needs a previous size");
                    lua_Number n = lua_tonumber(L, -1);
                    lua_pop(L, 1);
                    luaL_argcheck(L, n >= 0 && n <= (lua_Number)(ld - pos), 2, "data string too short");
                    size = (size_t)n;
                }
                lua_pushlstring(L, data + pos, size);
                break;
            }
            case 's':
            {
                const char* e = (const char*)memchr(data + pos, '\0', ld - pos);
                if (e == NULL)
                    luaL_error(L, "unfinished string in data");
                size = (size_t)(e - (data + pos)) + 1;
                lua_pushlstring(L, data + pos, size - 1);
                break;
            }
            default:
                controloptions(L, opt, &fmt, &h);
            }
        }
        pos += size;
    }
    lua_pushinteger(L, (lua_Integer)pos + 1);
    return lua_gettop(L) - 2;
}

static int b_size(lua_State* L)
{
    const char* fmt = luaL_checkstring(L, 1);
    Header h;
    default_options(&h);
    size_t pos = 0;
    while (*fmt)
    {
        int opt = *fmt++;
        size_t size = optsize(L, opt, &fmt);
        pos += gettoalign(pos, &h, opt, size);
        if (opt == 's')
            luaL_argerror(L, 1, "options 's' cannot be used in size");
        else if (opt == 'c' && size == 0)
            luaL_argerror(L, 1, "options 'c0' cannot be used in size");
        else if (!is_int_option(opt) && !strchr("xfdc", opt))
            controloptions(L, opt, &fmt, &h);
        pos += size;
    }
    lua_pushinteger(L, (lua_Integer)pos);
    return 1;
}

static const luaL_Reg s_struct_funcs[] = {
    {"pack", b_pack},
    {"unpack", b_unpack},
    {"size", b_size},
    {NULL, NULL},
};

int luaopen_struct(lua_State* L)
{
    luaL_register(L, "struct", s_struct_funcs);
    return 1;
}
