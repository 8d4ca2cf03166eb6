#include <string>

#include "tests/lua/clib/LuaFixture.h"

namespace struct_tests_ns {

class StructTests : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        lua_pushcfunction(L, luaopen_struct);
        lua_call(L, 0, 1);
        lua_pop(L, 1);
        Ok("function hex(s) return (s:gsub('.', function(c) return string.format('%02X', c:byte()) end)) end "
           "function all(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end "
           "return table.concat(t, ',') end");
    }
};

namespace
{
struct Case
{
    const char* expr;
    const char* result;
};
} // namespace

TEST_F(StructTests, DocumentedExamples)
{
    // A string preceded by its length in one byte.
    Ok("s = 'hello' x = struct.pack('Bc0', string.len(s), s)");
    EXPECT_EQ(Eval("hex(x)"), "0568656C6C6F");
    EXPECT_EQ(Eval("all(struct.unpack('Bc0', x))"), "hello,7");
    // A fixed-width field padded with blanks.
    EXPECT_EQ(Eval("struct.pack('c10', 'abc' .. string.rep(' ', 10))"), "abc       ");
    // A C structure { char b; int i[4]; } with 4-byte alignment, little endian.
    Ok("rec = struct.pack('<!4 b i4 i4 i4 i4', 1, 2, 3, 4, 5)");
    EXPECT_EQ(Eval("#rec"), "20");
    EXPECT_EQ(Eval("hex(rec:sub(1, 8))"), "0100000002000000");
    EXPECT_EQ(Eval("all(struct.unpack('<!4 b i4 i4 i4 i4', rec))"), "1,2,3,4,5,21");
    EXPECT_EQ(Eval("struct.size('<!4 b i4 i4 i4 i4')"), "20");
}

TEST_F(StructTests, IntegersAndEndianness)
{
    const Case cases[] = {
        {"hex(struct.pack('<i', 1))", "01000000"},
        {"hex(struct.pack('>i', 1))", "00000001"},
        {"hex(struct.pack('=i', 1))", "01000000"},
        {"hex(struct.pack('>h', -2))", "FFFE"},
        {"hex(struct.pack('<H', 65535))", "FFFF"},
        {"hex(struct.pack('b', -1))", "FF"},
        {"hex(struct.pack('B', 200))", "C8"},
        {"hex(struct.pack('<i3', -2))", "FEFFFF"},
        {"hex(struct.pack('>I2', 258))", "0102"},
        {"hex(struct.pack('<l', -1))", "FFFFFFFFFFFFFFFF"},
        {"hex(struct.pack('<T', 1))", "0100000000000000"},
        {"hex(struct.pack('<i8', -2))", "FEFFFFFFFFFFFFFF"},
        {"all(struct.unpack('<h', '\\254\\255'))", "-2,3"},
        {"all(struct.unpack('<H', '\\254\\255'))", "65534,3"},
        {"all(struct.unpack('B', '\\255'))", "255,2"},
        {"all(struct.unpack('b', '\\255'))", "-1,2"},
        {"all(struct.unpack('>i3', '\\255\\255\\254'))", "-2,4"},
        {"all(struct.unpack('>I3', '\\255\\255\\254'))", "16777214,4"},
        {"all(struct.unpack('<i8', '\\254\\255\\255\\255\\255\\255\\255\\255'))", "-2,9"},
        {"all(struct.unpack('<i', 'xx\\001\\000\\000\\000', 3))", "1,7"},
        {"all(struct.unpack('>i <i', '\\000\\000\\000\\001\\001\\000\\000\\000'))", "1,1,9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
}

TEST_F(StructTests, FloatsStringsPaddingAlignment)
{
    const Case cases[] = {
        {"hex(struct.pack('<f', 1.5))", "0000C03F"},
        {"hex(struct.pack('>d', 1.5))", "3FF8000000000000"},
        {"all(struct.unpack('>d', struct.pack('>d', -0.1)))", "-0.1,9"},
        {"all(struct.unpack('<f', struct.pack('<f', 0.25)))", "0.25,5"},
        {"hex(struct.pack('s', 'hi'))", "686900"},
        {"all(struct.unpack('s B', 'hi\\000\\007'))", "hi,7,5"},
        {"hex(struct.pack('bxb', 1, 2))", "010002"},
        {"all(struct.unpack('bxb', '\\001\\000\\002'))", "1,2,4"},
        {"struct.size('b i4')", "5"},
        {"struct.size('!4 b i4')", "8"},
        {"struct.size('! b d')", "16"},
        {"struct.size('!2 b d')", "10"},
        {"struct.size('!8 b h')", "4"},
        {"struct.size('!4 b i3')", "5"},
        {"struct.size('c7 x f d')", "20"},
        {"#struct.pack('!4 b i4', 1, 2)", "8"},
        {"hex(struct.pack('!4 b h', 1, 2))", "01000200"},
        {"all(struct.unpack('!4 b i4', struct.pack('!4 b i4', 9, -9)))", "9,-9,9"},
        {"all(struct.unpack('c3', 'abcdef'))", "abc,4"},
        {"all(struct.unpack('B c0 B', '\\002xy\\009'))", "xy,9,5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
}

TEST_F(StructTests, ErrorsInsteadOfOverreads)
{
    struct Bad
    {
        const char* chunk;
        const char* message;
    };
    const Bad cases[] = {
        {"struct.unpack('<i', 'abc')", "data string too short"},
        {"struct.unpack('<i', 'abcd', 2)", "data string too short"},
        {"struct.unpack('<i', 'abcd', 0)", "offset out of string"},
        {"struct.unpack('<i', 'abcd', 9)", "offset out of string"},
        {"struct.unpack('B c0', '\\009ab')", "data string too short"},
        {"struct.unpack('c0', 'ab')", "needs a previous size"},
        {"struct.unpack('s', 'abc')", "unfinished string in data"},
        {"struct.unpack('c99999999999', 'abc')", "too large"},
        {"struct.pack('c5', 'abc')", "string too short"},
        {"struct.pack('z', 1)", "invalid format option 'z'"},
        {"struct.pack('!3 b', 1)", "alignment 3 is not a power of 2"},
        {"struct.pack('i9', 1)", "integral size 9 is larger than limit of 8"},
        {"struct.pack('i0', 1)", "integral size 0"},
        {"struct.pack('i', 'x')", "bad argument #2"},
        {"struct.pack('i i', 1)", "bad argument #3"},
        {"struct.size('s')", "options 's' cannot be used in size"},
        {"struct.size('c0')", "options 'c0' cannot be used in size"},
        {"struct.size('q')", "invalid format option 'q'"},
    };
    for (const Bad& c : cases)
        Fails(c.chunk, c.message);
}

}  // namespace struct_tests_ns
