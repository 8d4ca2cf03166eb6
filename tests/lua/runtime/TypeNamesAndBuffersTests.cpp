#include "lua/runtime/LuaTypeNames.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Dictionary.h"
#include "platform/managed/List.h"
#include "tests/lua/runtime/RuntimeFixture.h"

namespace luaruntimetest
{
using VelmoraLua::LuaNative;
using VelmoraLua::LuaTypeNames;

namespace typenamestest
{
managed::Class* MakeClass(const char* ns, const char* name, managed::Class* outer = nullptr)
{
    managed::Image* image = managed::GetOrCreateImage("LuaRuntimeTests.dll");
    managed::Class* c = managed::CreateClass(image, ns, name);
    c->parent = managed::Corlib().object;
    if (outer != nullptr)
    {
        c->declaringClass = outer;
        outer->nested.push_back(c);
    }
    return c;
}

managed::Class* MakeArray(managed::Class* element, int rank)
{
    managed::Class* a = managed::CreateClass(nullptr, element->nameSpace, "Array");
    a->kind = managed::kClassKindArray;
    a->elementClass = element;
    a->rank = rank;
    a->parent = managed::Corlib().array;
    return a;
}

struct HoldsEvent : managed::Object
{
    managed::Ref<managed::Object> handler;
};
} // namespace typenamestest

TEST_F(LuaRuntimeTest, DisplayNamesReadLikeSourceTypeNames)
{
    static managed::Class* outer = typenamestest::MakeClass("Game", "Outer");
    static managed::Class* inner = typenamestest::MakeClass("", "Inner", outer);
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(inner).Get()), "Game.Outer.Inner");
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(typenamestest::MakeArray(inner, 2)).Get()), "Game.Outer.Inner[,]");
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(typenamestest::MakeArray(managed::Corlib().int32, 3)).Get()), "int[,,]");
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(managed::Corlib().string->GetArrayClass()).Get()), "string[]");
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(managed::Corlib().voidType).Get()), "void");
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(managed::Corlib().object).Get()), "object");
    EXPECT_EQ(U8(LuaTypeNames::GetShortName(managed::Corlib().exception).Get()), "System.Exception");
    EXPECT_THROW(LuaTypeNames::GetDisplayName(nullptr), managed::ManagedExceptionThrow);

    managed::Class* dict = managed::Dictionary<managed::Ref<managed::String>, managed::Ref<managed::List<int32_t>>>::StaticClass();
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(dict).Get()), "System.Collections.Generic.Dictionary<string,System.Collections.Generic.List<int>>");

    // A by-ref parameter is recorded with its element class: its name is the element's.
    EXPECT_EQ(U8(LuaTypeNames::GetDisplayName(managed::detail::ParamClass<int32_t&>()).Get()), "int");
}

TEST_F(LuaRuntimeTest, GenericSegmentsConsumeTheirArguments)
{
    // Outer`1+Leaf: the generic outer segment takes the argument, the last one is joined as it is.
    static managed::Class* outerDef = typenamestest::MakeClass("Game", "Box`1");
    static managed::Class* leaf = [] {
        managed::Class* c = typenamestest::MakeClass("", "Leaf", outerDef);
        c->kind = managed::kClassKindGenericInstance;
        c->genericArguments.push_back(managed::Corlib().doubleType);
        return c;
    }();
    EXPECT_EQ(U8(LuaTypeNames::GetGenericDisplayName(leaf).Get()), "Game.Box<double>.Leaf");
    EXPECT_EQ(U8(LuaTypeNames::JoinQualified(nullptr, S("A").Get()).Get()), "A");
    EXPECT_EQ(U8(LuaTypeNames::JoinQualified(S("").Get(), S("A").Get()).Get()), "A");
    EXPECT_EQ(U8(LuaTypeNames::JoinQualified(S("N").Get(), S("A").Get()).Get()), "N.A");
    const managed::Class* two[] = {managed::Corlib().single, managed::Corlib().boolean};
    managed::Ref<managed::Array> names = LuaTypeNames::GetDisplayNames(two, 2, 1, 1);
    EXPECT_EQ(U8(static_cast<managed::String*>(names->GetRef(0))), "bool");
    EXPECT_THROW(LuaTypeNames::GetDisplayNames(two, 2, 1, 2), managed::ManagedExceptionThrow);
}

TEST_F(LuaRuntimeTest, NumberToDoubleAndRegistrationBase)
{
    EXPECT_EQ(LuaTypeNames::NumberToDouble(managed::Box<float>(1.5f).Get()), 1.5);
    EXPECT_EQ(LuaTypeNames::NumberToDouble(managed::Box<int64_t>(-7).Get()), -7.0);
    EXPECT_EQ(LuaTypeNames::NumberToDouble(managed::Box<uint16_t>(65535).Get()), 65535.0);
    EXPECT_EQ(LuaTypeNames::NumberToDouble(managed::Box<char16_t>(u'A').Get()), 65.0);
    EXPECT_EQ(LuaTypeNames::NumberToDouble(managed::Box<bool>(true).Get()), 0.0);
    EXPECT_EQ(LuaTypeNames::NumberToDouble(S("12").Get()), 0.0);
    EXPECT_THROW(LuaTypeNames::NumberToDouble(nullptr), managed::ManagedExceptionThrow);

    static managed::Class* plain = typenamestest::MakeClass("Game", "Plain");
    static managed::Class* derived = [] {
        managed::Class* c = typenamestest::MakeClass("Game", "Derived");
        c->parent = plain;
        return c;
    }();
    static managed::Class* staticRoot = [] {
        managed::Class* c = typenamestest::MakeClass("Game", "StaticRoot");
        c->flags |= managed::kClassAbstract | managed::kClassSealed;
        return c;
    }();
    static managed::Class* staticDerived = [] {
        managed::Class* c = typenamestest::MakeClass("Game", "StaticDerived");
        c->flags |= managed::kClassAbstract | managed::kClassSealed;
        c->parent = plain;
        return c;
    }();
    EXPECT_EQ(LuaTypeNames::GetRegistrationBase(derived), plain);
    EXPECT_EQ(LuaTypeNames::GetRegistrationBase(staticRoot), nullptr);
    EXPECT_EQ(LuaTypeNames::GetRegistrationBase(staticDerived), plain);
    EXPECT_EQ(LuaTypeNames::GetRegistrationBase(managed::Corlib().int32), nullptr);
}

TEST_F(LuaRuntimeTest, EventDelegateIsReadFromTheNamedField)
{
    static managed::Class* holder = [] {
        managed::Class* c = typenamestest::MakeClass("Game", "Holder");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        const int32_t offset = int32_t(offsetof(typenamestest::HoldsEvent, handler));
#pragma GCC diagnostic pop
        managed::CreateField(c, "handler", managed::Corlib().delegate, offset, managed::kFieldPrivate);
        return c;
    }();
    typenamestest::HoldsEvent target;
    target.AddRef();
    EXPECT_EQ(LuaTypeNames::GetEventDelegate(&target, holder, "handler").Get(), nullptr);
    target.handler = S("not a delegate");
    EXPECT_THROW(LuaTypeNames::GetEventDelegate(&target, holder, "handler"), managed::ManagedExceptionThrow);
    EXPECT_THROW(LuaTypeNames::GetEventDelegate(&target, holder, "missing"), managed::ManagedExceptionThrow);
    target.handler = nullptr;
}

TEST_F(LuaRuntimeTest, NativeTextsAndDebugRecordTexts)
{
    EXPECT_EQ(U8(LuaNative::PtrToString(nullptr).Get()), "");
    EXPECT_EQ(U8(LuaNative::PtrToString("abc").Get()), "abc");
    EXPECT_EQ(LuaNative::TextLength(nullptr), 0);
    EXPECT_EQ(LuaNative::TextLength("abcd"), 4);
    EXPECT_THROW(LuaNative::PtrToString(nullptr, 3), managed::ManagedExceptionThrow);
    managed::Ref<managed::String> broken = LuaNative::PtrToString("\xC3(\xFF", 3);
    ASSERT_EQ(broken->GetLength(), 3);
    EXPECT_EQ(broken->GetChars()[0], u'\xFFFD');
    EXPECT_EQ(broken->GetChars()[2], u'\xFFFD');

    lua_Debug ar{};
    EXPECT_EQ(U8(VelmoraLua::LuaDebugTexts::Name(ar).Get()), "");
    std::memset(ar.short_src, 'x', sizeof(ar.short_src)); // no zero byte at all
    EXPECT_EQ(VelmoraLua::LuaDebugTexts::ShortSource(ar)->GetLength(), int32_t(sizeof(ar.short_src)));
    ar.short_src[4] = 0;
    EXPECT_EQ(U8(VelmoraLua::LuaDebugTexts::ShortSource(ar).Get()), "xxxx");

    // A real record filled by LuaJIT.
    Run("function where() return 1 end");
    lua_getglobal(L, "where");
    ASSERT_TRUE(lua_getinfo(L, ">S", &ar));
    EXPECT_EQ(U8(VelmoraLua::LuaDebugTexts::What(ar).Get()), "Lua");
    EXPECT_EQ(U8(VelmoraLua::LuaDebugTexts::ShortSource(ar).Get()), "[string \"function where() return 1 end\"]");
}

TEST_F(LuaRuntimeTest, LuaBytesCarryArrayAndLength)
{
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 6);
    VelmoraLua::LuaBytes whole(bytes);
    EXPECT_EQ(whole.get_Length(), 6);
    whole.set_Length(2);
    EXPECT_EQ(whole.length, 2);
    VelmoraLua::LuaBytes copied("q\0r", 3);
    ASSERT_EQ(copied.bytes->GetLength(), 3u);
    EXPECT_EQ(std::memcmp(copied.bytes->GetData(), "q\0r", 3), 0);
    EXPECT_THROW(VelmoraLua::LuaBytes(nullptr, -1), managed::ManagedExceptionThrow);

    lua_pushlstring(L, "a\0b", 3);
    VelmoraLua::LuaBytes read = LuaNative::CheckBytes(L, -1);
    EXPECT_EQ(read.length, 3);
    EXPECT_EQ(std::memcmp(read.bytes->GetData(), "a\0b", 3), 0);
    lua_pushnumber(L, 1);
    EXPECT_THROW(LuaNative::CheckBytes(L, -1), managed::ManagedExceptionThrow);
}
} // namespace luaruntimetest
