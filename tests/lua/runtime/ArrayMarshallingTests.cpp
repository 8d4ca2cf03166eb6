// Arrays, runs of trailing arguments and byte strings: every reader against a table of
// script values (none, nil, booleans, numbers, strings, tables with holes and metatables,
// foreign and light userdata, threads, functions, array userdata), byte-string pushes.
#include <cstring>
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
class ArrayMarshallingTest : public MarshalTest
{
protected:
    void Do(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    // Runs a reader and answers its message when it raised ("" otherwise); the stack height
    // must be the same afterwards.
    template <typename F>
    std::string Raised(F read)
    {
        int top = lua_gettop(L);
        std::string message;
        try
        {
            read();
        }
        catch (const managed::ManagedExceptionThrow& t)
        {
            message = U8(managed::GetExceptionMessage(t.exception.Get()).Get());
            if (message.empty())
                message = "<raised>";
        }
        EXPECT_EQ(lua_gettop(L), top);
        return message;
    }
    static std::string Text(managed::Object* o) { return o != nullptr ? U8(static_cast<managed::String*>(o)) : "<null>"; }
    managed::Ref<managed::Array> Strings(std::initializer_list<const char*> items)
    {
        managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().string, items.size());
        int i = 0;
        for (const char* s : items)
            a->SetRef(i++, S(s).Get());
        return a;
    }
};

using VelmoraLua::LuaStack;

TEST_F(ArrayMarshallingTest, ArgumentRunsReadTheirElements)
{
    EXPECT_FALSE(LuaStack::ReadParamsArray(L, 1, 0));
    EXPECT_FALSE(LuaStack::ReadParamsArray(L, 1, -2));
    Do("return nil, 2, 'x', true, {}");
    managed::Ref<managed::Array> all = LuaStack::ReadParamsArray(L, 1, 5);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->GetLength(), 5u);
    EXPECT_EQ(all->GetRef(0), nullptr);
    EXPECT_EQ(managed::Unbox<double>(all->GetRef(1)), 2.0);
    EXPECT_EQ(Text(all->GetRef(2)), "x");
    EXPECT_TRUE(managed::Unbox<bool>(all->GetRef(3)));
    EXPECT_NE(dynamic_cast<VelmoraLua::LuaTable*>(all->GetRef(4)), nullptr);
    // Read: numbers and other values give null; Check: numbers become text, a table raises.
    managed::Ref<managed::Array> read = LuaStack::ReadParamsStrings(L, 1, 3);
    EXPECT_EQ(read->GetRef(1), nullptr);
    EXPECT_EQ(Text(read->GetRef(2)), "x");
    managed::Ref<managed::Array> checked = LuaStack::CheckParamsStrings(L, 2, 2);
    EXPECT_EQ(Text(checked->GetRef(0)), "2");
    EXPECT_NE(Raised([&] { LuaStack::CheckParamsStrings(L, 4, 2); }), "");
    EXPECT_FALSE(LuaStack::CheckParamsStrings(L, 1, 0));
    lua_settop(L, 0);
}

TEST_F(ArrayMarshallingTest, CharactersAndBooleansFromArguments)
{
    Do("return 65, 'x', 65601, true, nil, 1");
    managed::Ref<managed::Array> chars = LuaStack::ReadParamsChars(L, 1, 3);
    EXPECT_EQ(chars->Data<char16_t>()[0], u'A');
    EXPECT_EQ(chars->Data<char16_t>()[1], 0);   // not a number
    EXPECT_EQ(chars->Data<char16_t>()[2], u'A'); // low 16 bits of 0x10041
    EXPECT_NE(Raised([&] { LuaStack::CheckParamsChars(L, 1, 2); }).find("bad argument #2"), std::string::npos);
    managed::Ref<managed::Array> bools = LuaStack::CheckParamsBools(L, 4, 2);
    EXPECT_EQ(bools->Data<uint8_t>()[0], 1);
    EXPECT_EQ(bools->Data<uint8_t>()[1], 0); // nil reads as false
    EXPECT_NE(Raised([&] { LuaStack::CheckParamsBools(L, 4, 3); }).find("bad argument #6"), std::string::npos);
    lua_settop(L, 0);
}

TEST_F(ArrayMarshallingTest, ArraysFromTablesAreAllOrNothing)
{
    Do("return {true, false, true}, {true, 1}, {'a', 'b'}, {'a', {}}, {1, 'x', {}}, {true, false, nil, true}");
    managed::Ref<managed::Array> b = LuaStack::CheckBoolArray(L, 1);
    ASSERT_EQ(b->GetLength(), 3u);
    EXPECT_EQ(b->Data<uint8_t>()[1], 0);
    EXPECT_NE(Raised([&] { LuaStack::CheckBoolArray(L, 2); }).find("bad argument #2"), std::string::npos);
    EXPECT_NE(Raised([&] { LuaStack::ReadBoolArray(L, 2); }), "");
    managed::Ref<managed::Array> s = LuaStack::CheckStringArray(L, 3);
    EXPECT_EQ(Text(s->GetRef(1)), "b");
    EXPECT_NE(Raised([&] { LuaStack::CheckStringArray(L, 4); }), "");
    EXPECT_NE(Raised([&] { LuaStack::ReadStringArray(L, 4); }), "");
    managed::Ref<managed::Array> o = LuaStack::ReadObjectArray(L, 5);
    ASSERT_EQ(o->GetLength(), 3u);
    EXPECT_EQ(Text(o->GetRef(1)), "x");
    // Holes: nothing past the length the table reports is read, and a nil inside it is no
    // boolean.
    managed::Ref<managed::Array> holes = LuaStack::ReadObjectArray(L, 6);
    EXPECT_LE(holes->GetLength(), 4u);
    if (holes->GetLength() == 4u)
    {
        EXPECT_NE(Raised([&] { LuaStack::ReadBoolArray(L, 6); }), "");
    }
    lua_settop(L, 0);
}

TEST_F(ArrayMarshallingTest, ArrayUserdataAndTheCastError)
{
    managed::Ref<managed::Array> strings = Strings({"p", "q"});
    managed::Ref<managed::Array> bools = managed::Array::New(managed::Corlib().boolean, 2);
    managed::Ref<managed::Array> chars = managed::Array::New(managed::Corlib().charType, 3);
    Push(strings.Get());
    Push(bools.Get());
    Push(chars.Get());
    EXPECT_EQ(LuaStack::CheckStringArray(L, 1).Get(), strings.Get());
    EXPECT_EQ(LuaStack::ReadStringArray(L, 1).Get(), strings.Get());
    EXPECT_EQ(LuaStack::CheckBoolArray(L, 2).Get(), bools.Get());
    EXPECT_EQ(LuaStack::ReadCharArray(L, 3).Get(), chars.Get());
    EXPECT_NE(Raised([&] { LuaStack::CheckBoolArray(L, 1); }).find("bad argument #1"), std::string::npos);
    EXPECT_NE(Raised([&] { LuaStack::ReadBoolArray(L, 1); }), "");  // the cast error
    EXPECT_NE(Raised([&] { LuaStack::ReadCharArray(L, 2); }), "");
    EXPECT_EQ(LuaStack::ReadObjectArray(L, 1).Get(), strings.Get()); // string[] is an object[]
    lua_settop(L, 0);
}

TEST_F(ArrayMarshallingTest, CharArraysFromStrings)
{
    Do("return 'ab', {1, 2}, 5, 'h\\195\\169'");
    managed::Ref<managed::Array> ab = LuaStack::ReadCharArray(L, 1);
    ASSERT_EQ(ab->GetLength(), 2u);
    EXPECT_EQ(ab->Data<char16_t>()[1], u'b');
    EXPECT_FALSE(LuaStack::ReadCharArray(L, 2));
    EXPECT_FALSE(LuaStack::ReadCharArray(L, 3));
    managed::Ref<managed::Array> utf8 = LuaStack::ReadCharArray(L, 4);
    ASSERT_EQ(utf8->GetLength(), 2u);
    EXPECT_EQ(utf8->Data<char16_t>()[1], u'\u00e9');
    lua_settop(L, 0);
}

// Every array reader and argument run against every kind of script value: each gives its
// answer or raises, and never leaves the stack changed or crashes.
TEST_F(ArrayMarshallingTest, HostileValuesThroughEveryReader)
{
    Do("return nil, false, 0, 'x', {1, nil, 3}, setmetatable({}, {__index = function() error('no') end, "
       "__len = function() error('no len') end}), io.stdout, coroutine.create(function() end), print");
    lua_pushlightuserdata(L, this);
    Push(managed::Array::New(managed::Corlib().int32, 2).Get());
    int values = lua_gettop(L);
    for (int p = 1; p <= values + 1; ++p) // values + 1: none
    {
        SCOPED_TRACE(p);
        Raised([&] { LuaStack::CheckBoolArray(L, p); });
        Raised([&] { LuaStack::ReadBoolArray(L, p); });
        Raised([&] { LuaStack::CheckStringArray(L, p); });
        Raised([&] { LuaStack::ReadStringArray(L, p); });
        Raised([&] { LuaStack::ReadObjectArray(L, p); });
        Raised([&] { LuaStack::ReadCharArray(L, p); });
        Raised([&] { LuaStack::ReadParamsArray(L, p, 1); });
        Raised([&] { LuaStack::ReadParamsStrings(L, p, 1); });
        Raised([&] { LuaStack::CheckParamsStrings(L, p, 1); });
        Raised([&] { LuaStack::ReadParamsChars(L, p, 1); });
        Raised([&] { LuaStack::CheckParamsChars(L, p, 1); });
        Raised([&] { LuaStack::CheckParamsBools(L, p, 1); });
    }
    // A foreign userdata is no array: Check raises, Read answers null.
    EXPECT_NE(Raised([&] { LuaStack::CheckBoolArray(L, 7); }), "");
    EXPECT_FALSE(LuaStack::ReadBoolArray(L, 7));
    EXPECT_FALSE(LuaStack::ReadObjectArray(L, 10));
    EXPECT_EQ(lua_gettop(L), values);
    lua_settop(L, 0);
}

TEST_F(ArrayMarshallingTest, ByteStrings)
{
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 4);
    std::memcpy(bytes->GetData(), "a\0bc", 4);
    LuaStack::PushByteString(L, bytes.Get());
    LuaStack::PushByteStringUnchecked(L, bytes.Get());
    size_t n1 = 0, n2 = 0;
    const char* s1 = lua_tolstring(L, 1, &n1);
    const char* s2 = lua_tolstring(L, 2, &n2);
    EXPECT_EQ(std::string(s1, n1), std::string("a\0bc", 4));
    EXPECT_EQ(std::string(s2, n2), std::string("a\0bc", 4));
    EXPECT_NE(Raised([&] { LuaStack::PushByteString(L, nullptr); }), "");
    EXPECT_NE(Raised([&] { LuaStack::PushByteStringUnchecked(L, nullptr); }), "");
    lua_settop(L, 0);
}
} // namespace luastatetest
