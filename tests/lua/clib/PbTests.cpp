#include <string>

#include "tests/lua/clib/LuaFixture.h"

namespace pb_tests_ns {

class PbTests : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        lua_pushcfunction(L, luaopen_pb);
        lua_call(L, 0, 1);
        lua_pop(L, 1);
        // hex(s) shows bytes; enc(f, ...) collects what an encoder writes.
        Ok("function hex(s) return (s:gsub('.', function(c) return string.format('%02X', c:byte()) end)) end "
           "function enc(f, ...) local out = {} f(function(b) out[#out + 1] = b end, ...) "
           "return hex(table.concat(out)), #out end");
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

TEST_F(PbTests, OpenerRegistersModule)
{
    EXPECT_EQ(Eval("package.loaded.pb == pb and type(pb.varint_encoder)"), "function");
    EXPECT_EQ(Eval("getmetatable(pb.new_iostring()) == debug.getregistry()['protobuf.IOString']"), "true");
}

TEST_F(PbTests, Encoders)
{
    const Case cases[] = {
        {"enc(pb.varint_encoder, 300)", "AC02"},
        {"enc(pb.varint_encoder, 0)", "00"},
        {"enc(pb.varint_encoder, -1)", "00"},
        {"enc(pb.varint_encoder, 127)", "7F"},
        {"enc(pb.signed_varint_encoder, -1)", "FFFFFFFFFFFFFFFFFF01"},
        {"enc(pb.signed_varint_encoder, 150)", "9601"},
        {"enc(pb.varint_encoder64, '18446744073709551615')", "FFFFFFFFFFFFFFFFFF01"},
        {"enc(pb.varint_encoder64, '300xyz')", "AC02"},
        {"enc(pb.varint_encoder64, 'xyz')", "00"},
        {"enc(pb.varint_encoder64, {})", "00"},
        {"enc(pb.signed_varint_encoder64, '-2')", "FEFFFFFFFFFFFFFFFF01"},
        {"enc(pb.signed_varint_encoder64, 5)", "05"},
        {"enc(pb.struct_pack, 73, 1)", "01000000"},
        {"enc(pb.struct_pack, 73, -5)", "00000000"},
        {"enc(pb.struct_pack, 73, 1e12)", "FFFFFFFF"},
        {"enc(pb.struct_pack, 105, -1)", "FFFFFFFF"},
        {"enc(pb.struct_pack, 105, 1e12)", "FFFFFF7F"},
        {"enc(pb.struct_pack, 102, 1.5)", "0000C03F"},
        {"enc(pb.struct_pack, 100, 1.5)", "000000000000F83F"},
        {"enc(pb.struct_pack, 81, '18446744073709551615')", "FFFFFFFFFFFFFFFF"},
        {"enc(pb.struct_pack, 113, '-2')", "FEFFFFFFFFFFFFFF"},
        {"enc(pb.struct_pack, 256 + 73, 2)", "02000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
    // The write function gets exactly one argument.
    EXPECT_EQ(Eval("(function() local n pb.varint_encoder(function(...) n = select('#', ...) end, 1, 2, 3) "
                   "return n end)()"),
              "1");
    Fails("pb.varint_encoder64(print, '18446744073709551616')", "integral is too large: 18446744073709551616");
    Fails("pb.signed_varint_encoder64(print, '9223372036854775808')", "integral is too large");
    Fails("pb.struct_pack(print, 120, 1)", "Unknown, format");
    Fails("pb.varint_encoder(print, 'x')", "bad argument #2");
    Fails("pb.varint_encoder(function() error('sink failed') end, 1)", "sink failed");
}

TEST_F(PbTests, Decoders)
{
    const Case cases[] = {
        {"table.concat({pb.varint_decoder('\\172\\002', 0)}, ',')", "300,2"},
        {"table.concat({pb.varint_decoder('xx\\001', 2)}, ',')", "1,3"},
        {"table.concat({pb.signed_varint_decoder('\\255\\255\\255\\255\\255\\255\\255\\255\\255\\001', 0)}, ',')",
         "-1,10"},
        {"table.concat({pb.varint_decoder64('\\255\\255\\255\\255\\255\\255\\255\\255\\255\\001', 0)}, ',')",
         "18446744073709551615,10"},
        {"table.concat({pb.signed_varint_decoder64('\\254\\255\\255\\255\\255\\255\\255\\255\\255\\001', 0)}, ',')",
         "-2,10"},
        {"hex((pb.read_tag('\\008\\150\\001', 1)))", "9601"},
        {"select(2, pb.read_tag('\\008\\150\\001', 1))", "3"},
        {"pb.struct_unpack(105, '\\255\\255\\255\\255', 0)", "-1"},
        {"pb.struct_unpack(73, '\\255\\255\\255\\255', 0)", "4294967295"},
        {"pb.struct_unpack(102, '\\000\\000\\192\\063', 0)", "1.5"},
        {"pb.struct_unpack(100, 'x\\000\\000\\000\\000\\000\\000\\248\\063', 1)", "1.5"},
        {"pb.struct_unpack(81, '\\255\\255\\255\\255\\255\\255\\255\\255', 0)", "18446744073709551615"},
        {"pb.struct_unpack(113, '\\254\\255\\255\\255\\255\\255\\255\\255', 0)", "-2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
    Fails("pb.struct_unpack(120, 'abcd', 0)", "Unknown, format");
}

TEST_F(PbTests, MalformedInputRaisesInsteadOfOverreading)
{
    struct Bad
    {
        const char* chunk;
        const char* message;
    };
    const Bad cases[] = {
        // A varint still open at the end of the string.
        {"pb.varint_decoder('\\128\\128', 0)", "error data"},
        {"pb.varint_decoder('\\128', 0)", "len:-1"},
        // Positions outside the string.
        {"pb.varint_decoder('\\001', 1)", "error data"},
        {"pb.varint_decoder('\\001', -1)", "error data"},
        {"pb.varint_decoder('', 0)", "error data"},
        {"pb.read_tag('\\001', 5)", "error data"},
        {"pb.signed_varint_decoder64('\\001', 1000000)", "error data"},
        // Longer than any 64-bit varint.
        {"pb.varint_decoder(string.rep('\\255', 11) .. '\\001', 0)", "error data"},
        // Fixed-width reads past the end.
        {"pb.struct_unpack(105, 'abc', 0)", "Out of range"},
        {"pb.struct_unpack(100, 'abcdefgh', 1)", "Out of range"},
        {"pb.struct_unpack(73, 'abcd', -1)", "Out of range"},
        {"pb.struct_unpack(73, 'abcd', 5)", "Out of range"},
        {"pb.varint_decoder(nil, 0)", "bad argument #1"},
        {"pb.varint_decoder('\\001', 'x')", "bad argument #2"},
    };
    for (const Bad& c : cases)
        Fails(c.chunk, c.message);
    EXPECT_EQ(Eval("pb.struct_unpack(105, 'abcd\\255\\255\\255\\255', 4)"), "-1");
}

TEST_F(PbTests, ZigZagAndSizes)
{
    const Case cases[] = {
        {"pb.zig_zag_encode32(-1)", "1"},
        {"pb.zig_zag_encode32(1)", "2"},
        {"pb.zig_zag_encode32(-2147483648)", "4294967295"},
        {"pb.zig_zag_encode32(2147483647)", "4294967294"},
        {"pb.zig_zag_decode32(3)", "-2"},
        {"pb.zig_zag_decode32(4294967295)", "-2147483648"},
        {"pb.zig_zag_decode32(4)", "2"},
        {"pb.zig_zag_encode64(-2)", "3"},
        {"pb.zig_zag_encode64(2)", "4"},
        {"pb.zig_zag_decode64(3)", "-2"},
        {"pb.zig_zag_decode64(-5)", "0"},
        {"pb.varint_size(127)", "1"},
        {"pb.varint_size(128)", "2"},
        {"pb.varint_size(16383)", "2"},
        {"pb.varint_size(16384)", "3"},
        {"pb.varint_size('18446744073709551615')", "10"},
        {"pb.varint_size('9223372036854775807')", "9"},
        {"pb.varint_size(-1)", "1"},
        {"pb.signed_varint_size(-1)", "10"},
        {"pb.signed_varint_size(300)", "2"},
        {"pb.signed_varint_size('-3')", "10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.result) << c.expr;
    Fails("pb.varint_size('18446744073709551616')", "integral is too large");
}

TEST_F(PbTests, IOStringCapacityAndRanges)
{
    Ok("s = pb.new_iostring()");
    EXPECT_EQ(Eval("#s"), "0");
    EXPECT_EQ(Eval("s"), "");
    Ok("s:write(string.rep('a', 65534)) s:write('b')");
    EXPECT_EQ(Eval("#s"), "65535");
    Fails("s:write('c')", "Out of range");
    EXPECT_EQ(Eval("#s"), "65535");
    EXPECT_EQ(Eval("#s:sub(1, #s)"), "65535");
    EXPECT_EQ(Eval("s:sub(65535, 65535)"), "b");
    Fails("return s:sub(0, 1)", "Out of range");
    Fails("return s:sub(2, 1)", "Out of range");
    Fails("return s:sub(1, 65536)", "Out of range");
    Fails("return s:sub(-1, 2)", "Out of range");
    Ok("s:clear()");
    EXPECT_EQ(Eval("tostring(s) == '' and #s == 0"), "true");
    Fails("return s:sub(1, 1)", "Out of range");
    Ok("s:write('he') s:write('llo\\0!')");
    EXPECT_EQ(Eval("s:sub(2, 4)"), "ell");
    EXPECT_EQ(Eval("#tostring(s)"), "7");
    Fails("s:write(string.rep('x', 70000))", "Out of range");
    EXPECT_EQ(Eval("#s"), "7");
    Fails("pb.new_iostring().write({}, 'x')", "protobuf.IOString expected");
    Fails("s:write()", "bad argument #1 to 'write'");
    // The encoders write straight into an IOString.
    Ok("local t = pb.new_iostring() pb.varint_encoder(function(b) t:write(b) end, 300) out = hex(tostring(t))");
    EXPECT_EQ(Eval("out"), "AC02");
}

TEST_F(PbTests, RandomInputNeverReadsOutsideTheString)
{
    // Under the address sanitizer this catches any read past a decoder's input.
    Ok(R"(
math.randomseed(7)
local fns = {pb.varint_decoder, pb.varint_decoder64, pb.signed_varint_decoder,
             pb.signed_varint_decoder64, pb.read_tag}
for round = 1, 3000 do
  local n = math.random(0, 12)
  local bytes = {}
  for i = 1, n do bytes[i] = string.char(math.random(0, 255)) end
  local s = table.concat(bytes)
  local p = math.random(-2, n + 2)
  for _, f in ipairs(fns) do
    local ok, v, q = pcall(f, s, p)
    if ok then assert(q > p and q <= n) end
  end
  for _, code in ipairs({73, 105, 102, 100, 81, 113}) do
    pcall(pb.struct_unpack, code, s, p)
  end
end
)");
}

}  // namespace pb_tests_ns
