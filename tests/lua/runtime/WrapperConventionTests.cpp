// The wrapper convention through hand-written wrappers called from Lua, and the string,
// type-object and engine-object reads and pushes.
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaBridgeException;
using VelmoraLua::LuaNative;
using VelmoraLua::LuaStack;
using VelmoraLua::LuaStackOps;

namespace wrapperconvention_detail
{
int g_Destructed = 0;
struct CountOnExit
{
    ~CountOnExit() { ++g_Destructed; }
};

// Add(a, b): exact count, two numbers.
int AddBody(lua_State* L)
{
    LuaStack::CheckArgumentCount(L, 2);
    double a = LuaNative::CheckNumber(L, 1);
    double b = LuaNative::CheckNumber(L, 2);
    LuaNative::PushNumber(L, a + b);
    return 1;
}
// Position(t): instance member of Transform; a missing object is the null-reference error.
int PositionBody(lua_State* L)
{
    CountOnExit guard;
    LuaStack::CheckArgumentCount(L, 1);
    managed::Object* o = LuaStack::CheckObject(L, 1, QuarnEngine::Transform::StaticClass());
    if (o == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    LuaNative::PushBoolean(L, true);
    return 1;
}
// name getter: the object must be alive, else the engine's own error.
int NameGetterBody(lua_State* L)
{
    managed::Object* o = LuaStack::ToObject(L, 1);
    auto* e = dynamic_cast<QuarnEngine::Object*>(o);
    if (e == nullptr || e->m_CachedPtr == nullptr)
        managed::RaiseException("System", "Exception", "engine: the object was destroyed");
    LuaNative::PushString(L, managed::String::NewUTF8("live").Get());
    return 1;
}
const char* NameFallback() { return "attempt to index name on a nil value"; }
// Overloads(...): a choice by count and predicates; none fits: the traceback error.
int OverloadsBody(lua_State* L)
{
    int32_t top = LuaNative::GetTop(L);
    if (top == 1 && VelmoraLua::LuaValueMatch::IsNumber(nullptr, L, 1))
    {
        LuaNative::PushInteger(L, 1);
        return 1;
    }
    LuaNative::RaiseWithTraceback(L, managed::String::NewUTF8("no overload of Overloads fits").Get());
}
int VariantEchoBody(lua_State* L)
{
    managed::Ref<managed::Object> v = LuaStack::ToVariant(L, 1);
    LuaStack::PushVariant(L, v.Get());
    return 1;
}
int CheckStringBody(lua_State* L)
{
    managed::Ref<managed::String> s = LuaStack::CheckString(L, 1);
    LuaNative::PushString(L, s.Get());
    return 1;
}
} // namespace wrapperconvention_detail

TEST_F(MarshalTest, WrapperErrorsReachLuaAsOrdinaryErrorsWithTheManagedMessage)
{
    namespace d = wrapperconvention_detail;
    SetGlobal("Add", &VelmoraLua::LuaMethodEntry<&d::AddBody>);
    SetGlobal("Position", &VelmoraLua::LuaMethodEntry<&d::PositionBody>);
    Run(L, "assert(Add(1, '2') == 3)");

    std::string m = LuaError("Add(1, 2, 3)");
    EXPECT_NE(m.find("wrong number of arguments: 3"), std::string::npos) << m;
    LuaBridgeException* pending = LuaBridgeException::PeekPending();
    ASSERT_NE(pending, nullptr);
    EXPECT_NE(U8(pending->m_Message.Get()).find("wrong number of arguments: 3"), std::string::npos);

    // A managed failure of the member itself: the message unchanged, the cause kept inside.
    d::g_Destructed = 0;
    m = LuaError("Position(nil)");
    EXPECT_NE(m.find("Object reference not set to an instance of an object"), std::string::npos) << m;
    EXPECT_EQ(d::g_Destructed, 1) << "the managed frames unwound before Lua raised";
    pending = LuaBridgeException::PeekPending();
    ASSERT_NE(pending, nullptr);
    ASSERT_TRUE(pending->m_InnerException);
    EXPECT_STREQ(pending->m_InnerException->GetClass()->name, "NullReferenceException");

    // The error is catchable by Lua and leaves no flag set: the next call succeeds.
    Run(L, "local ok, e = pcall(Add, 1); assert(not ok and e:find('arguments: 1'))\n"
           "assert(Add(2, 2) == 4)");
    m = LuaError("Add(1, {})");
    EXPECT_NE(m.find("bad argument #2 to 'Add' (number expected, got table)"), std::string::npos) << m;
}

TEST_F(MarshalTest, CheckObjectTakesExactOrDerivedClassesAndNamesBothTypes)
{
    namespace d = wrapperconvention_detail;
    SetGlobal("Position", &VelmoraLua::LuaMethodEntry<&d::PositionBody>);
    auto t = Live<QuarnEngine::Transform>();
    auto rt = Live<QuarnEngine::RectTransform>();
    auto go = Live<QuarnEngine::GameObject>();
    Push(t.Get());
    lua_setglobal(L, "t");
    Push(rt.Get());
    lua_setglobal(L, "rt");
    Push(go.Get());
    lua_setglobal(L, "go");
    Run(L, "assert(Position(t) and Position(rt))");
    std::string m = LuaError("Position(go)");
    EXPECT_NE(m.find("QuarnEngine.Transform expected, got QuarnEngine.GameObject"), std::string::npos) << m;
    m = LuaError("Position(12)");
    EXPECT_NE(m.find("QuarnEngine.Transform expected, got number"), std::string::npos) << m;
    m = LuaError("Position()");
    EXPECT_NE(m.find("wrong number of arguments: 0"), std::string::npos) << m;

    // A slot whose object the map dropped reads as null.
    Push(t.Get());
    int32_t slot = vlua_object_id(L, -1);
    state->GetObjectMap()->EmptyIndex(slot);
    EXPECT_EQ(LuaStack::CheckObject(L, -1, QuarnEngine::Transform::StaticClass()), nullptr);
    EXPECT_EQ(LuaStack::ToObject(L, -1), nullptr);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, AccessorOnDestroyedObjectGivesTheFallbackMessage)
{
    namespace d = wrapperconvention_detail;
    SetGlobal("GetName", &VelmoraLua::LuaAccessorEntry<&d::NameGetterBody, &d::NameFallback>);
    auto go = Live<QuarnEngine::GameObject>();
    Push(go.Get());
    lua_setglobal(L, "go");
    Run(L, "assert(GetName(go) == 'live')");
    go->m_CachedPtr = nullptr; // destroyed: still in the map, equal to null
    std::string m = LuaError("GetName(go)");
    EXPECT_NE(m.find("attempt to index name on a nil value"), std::string::npos) << m;
    EXPECT_EQ(m.find("engine:"), std::string::npos);
    EXPECT_EQ(U8(LuaBridgeException::PeekPending()->m_Message.Get()), "attempt to index name on a nil value");
    // A live target keeps the member's own message.
    go->m_CachedPtr = go.Get();
    SetGlobal("Fail", &VelmoraLua::LuaAccessorEntry<&d::OverloadsBody, &d::NameFallback>);
    m = LuaError("Fail(go, 1, 2)");
    EXPECT_NE(m.find("no overload of Overloads fits"), std::string::npos) << m;
}

TEST_F(MarshalTest, NoOverloadRaisesWithTheLuaTraceback)
{
    namespace d = wrapperconvention_detail;
    SetGlobal("Overloads", &VelmoraLua::LuaMethodEntry<&d::OverloadsBody>);
    Run(L, "assert(Overloads(5) == 1)");
    std::string m = LuaError("local function inner() return Overloads('x', 'y') end\ninner()");
    EXPECT_NE(m.find("no overload of Overloads fits"), std::string::npos);
    EXPECT_NE(m.find("stack traceback:"), std::string::npos) << m;
    EXPECT_NE(m.find("inner"), std::string::npos) << m;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(MarshalTest, CheckNumberTakesNumericStringsAndRefusesOtherValues)
{
    lua_pushstring(L, "0");
    lua_pushnumber(L, 0);
    lua_newtable(L);
    lua_pushstring(L, "zero");
    EXPECT_EQ(LuaNative::CheckNumber(L, 1), 0.0);
    EXPECT_EQ(LuaNative::CheckNumber(L, 2), 0.0);
    EXPECT_NE(ExpectBridgeError([&] { LuaNative::CheckNumber(L, 3); }).find("number expected, got table"),
              std::string::npos);
    EXPECT_NE(ExpectBridgeError([&] { LuaNative::CheckNumber(L, 4); }).find("number expected, got string"),
              std::string::npos);
    EXPECT_EQ(lua_gettop(L), 4) << "failing reads leave nothing behind";
    lua_settop(L, 0);
}

TEST_F(MarshalTest, StringReadsStrictAndLenient)
{
    auto go = Live<QuarnEngine::GameObject>();
    managed::Ref<managed::String> held = S("held");
    lua_pushnumber(L, 3);                                                    // 1
    lua_pushnil(L);                                                          // 2
    lua_pushboolean(L, 1);                                                   // 3
    vlua_int64_push(L, 7);                                                   // 4
    LuaStack::PushUserData(L, held.Get(), state->GetTypeReference(managed::Corlib().string)); // 5
    Push(go.Get());                                                          // 6
    lua_pushstring(L, "text");                                               // 7
    lua_newtable(L);                                                         // 8

    EXPECT_EQ(U8(LuaStack::CheckString(L, 1).Get()), "3");
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING) << "the number's slot became its text, as in Lua";
    lua_pushnumber(L, 3);
    lua_replace(L, 1);
    EXPECT_FALSE(LuaStack::ToString(L, 1));
    EXPECT_FALSE(LuaStack::CheckString(L, 2));
    EXPECT_NE(ExpectBridgeError([&] { LuaStack::CheckString(L, 3); }).find("string expected, got boolean"),
              std::string::npos);
    EXPECT_NE(ExpectBridgeError([&] { LuaStack::CheckString(L, 4); }).find("string expected, got userdata"),
              std::string::npos);
    EXPECT_EQ(LuaStack::CheckString(L, 5).Get(), held.Get());
    EXPECT_EQ(LuaStack::ToString(L, 5).Get(), held.Get());
    std::string m = ExpectBridgeError([&] { LuaStack::CheckString(L, 6); });
    EXPECT_NE(m.find("GameObject"), std::string::npos) << m;
    EXPECT_EQ(m.find("got userdata"), std::string::npos) << "the argument error, not the type error";
    std::string cls;
    ManagedError([&] { LuaStack::ToString(L, 6); }, &cls);
    EXPECT_EQ(cls, "InvalidCastException");
    EXPECT_EQ(U8(LuaStack::ToString(L, 7).Get()), "text");
    EXPECT_NE(ExpectBridgeError([&] { LuaStack::CheckString(L, 8); }).find("got table"), std::string::npos);
    EXPECT_FALSE(LuaStack::ToString(L, 8));
    // A dropped slot gives null.
    state->GetObjectMap()->EmptyIndex(vlua_object_id(L, 5));
    EXPECT_FALSE(LuaStack::CheckString(L, 5));
    EXPECT_EQ(lua_gettop(L), 8);
    lua_settop(L, 0);
}

// String arguments seen again come from the state's small cache: the same managed string for
// the same Lua string, never a stale one when other bytes turn up at a remembered address.
TEST_F(MarshalTest, RepeatedStringArgumentsShareOneManagedStringAndNeverAStaleOne)
{
    lua_pushstring(L, "_Glossiness");
    managed::Ref<managed::String> first = LuaStack::CheckString(L, -1);
    managed::Ref<managed::String> again = LuaStack::CheckString(L, -1);
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_EQ(U8(again.Get()), "_Glossiness");
    lua_settop(L, 0);

    // The same address with other bytes (a collected string's memory reused), the same bytes
    // at the same address, a length of zero and strings too long for the cache.
    char bytes[] = "abcd";
    EXPECT_EQ(U8(state->ArgumentString(bytes, 4).Get()), "abcd");
    bytes[0] = 'w';
    EXPECT_EQ(U8(state->ArgumentString(bytes, 4).Get()), "wbcd");
    EXPECT_EQ(U8(state->ArgumentString(bytes, 2).Get()), "wb");
    EXPECT_EQ(U8(state->ArgumentString(bytes, 0).Get()), "");
    const std::string longText(200, 'x');
    lua_pushlstring(L, longText.data(), longText.size());
    managed::Ref<managed::String> a = LuaStack::CheckString(L, -1);
    managed::Ref<managed::String> b = LuaStack::CheckString(L, -1);
    EXPECT_EQ(U8(a.Get()), longText);
    EXPECT_EQ(U8(b.Get()), longText);
    lua_settop(L, 0);

    // Embedded zero bytes and text beyond ASCII keep every byte.
    const char mixed[] = "a\0b\xC3\xA9";
    lua_pushlstring(L, mixed, sizeof(mixed) - 1);
    EXPECT_EQ(U8(LuaStack::CheckString(L, -1).Get()), std::string(mixed, sizeof(mixed) - 1));
    EXPECT_EQ(U8(LuaStack::CheckString(L, -1).Get()), std::string(mixed, sizeof(mixed) - 1));
    lua_settop(L, 0);
}

TEST_F(MarshalTest, TypeObjectsPushAndCheck)
{
    managed::Object* type = managed::Corlib().int32->GetTypeObject();
    LuaStack::PushType(L, type);
    EXPECT_EQ(MetaRef(-1), state->GetStandardMetatable(2));
    EXPECT_EQ(LuaStack::CheckType(L, -1), type);
    LuaStack::PushType(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(LuaStack::CheckType(L, -1), nullptr);
    managed::Ref<managed::String> s = S("not a type");
    LuaStack::PushUserData(L, s.Get(), state->GetTypeReference(managed::Corlib().string));
    std::string m = ExpectBridgeError([&] { LuaStack::CheckType(L, -1); });
    EXPECT_NE(m.find("got object of type string"), std::string::npos) << m;
    lua_pushnumber(L, 1);
    EXPECT_NE(ExpectBridgeError([&] { LuaStack::CheckType(L, -1); }).find("Type expected, got number"),
              std::string::npos);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, FindTypeReferenceRunsTheOpenerOrWarnsOncePerType)
{
    // A preloaded generic: the opener registers the class and its reference is answered.
    int32_t ref = LuaStack::FindTypeReference(L, managed::Corlib().listDefinition);
    EXPECT_GT(ref, 0);
    EXPECT_EQ(ref, state->GetTypeReference(managed::Corlib().listDefinition));
    EXPECT_EQ(lua_gettop(L), 0);

    // Unregistered: the nearest registered base, with one warning per type.
    static managed::Class* unregistered = [] {
        managed::Class* c = managed::CreateClass(managed::GetOrCreateImage("MarshalTests.dll"), "Tests", "Unlisted");
        c->parent = QuarnEngine::Transform::StaticClass();
        return c;
    }();
    Lines().clear();
    EXPECT_EQ(LuaStack::FindTypeReference(L, unregistered), state->GetTypeReference(QuarnEngine::Transform::StaticClass()));
    EXPECT_EQ(LuaStack::FindTypeReference(L, unregistered), state->GetTypeReference(QuarnEngine::Transform::StaticClass()));
    int warnings = 0;
    for (const LogLine& l : Lines())
        warnings += l.text.find("Unlisted") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(MarshalTest, EngineObjectPushesFollowTheNullRule)
{
    auto go = Live<QuarnEngine::GameObject>();
    auto rt = Live<QuarnEngine::RectTransform>();
    auto t = Live<QuarnEngine::Transform>();
    LuaStackOps::PushGameObject(L, go.Get());
    EXPECT_EQ(MetaRef(-1), state->GetTypeReference(QuarnEngine::GameObject::StaticClass()));
    go->m_CachedPtr = nullptr;
    LuaStackOps::PushGameObject(L, go.Get());
    EXPECT_TRUE(lua_isnil(L, -1));
    LuaStack::PushEngineObject(L, go.Get());
    EXPECT_TRUE(lua_isnil(L, -1));
    LuaStackOps::PushTransform(L, rt.Get());
    EXPECT_EQ(MetaRef(-1), state->GetTypeReference(QuarnEngine::RectTransform::StaticClass()));
    LuaStackOps::PushTransform(L, t.Get());
    EXPECT_EQ(MetaRef(-1), state->GetTypeReference(QuarnEngine::Transform::StaticClass()));

    // Reads of reference types: to-game-object is exact, to-object takes anything.
    std::string cls;
    ManagedError([&] { LuaStackOps::ToGameObject(L, -1); }, &cls);
    EXPECT_EQ(cls, "InvalidCastException");
    EXPECT_EQ(LuaStackOps::ToAnyObject(L, -1), t.Get());
    EXPECT_EQ(LuaStackOps::ToTransform(L, -2), rt.Get());
    EXPECT_EQ(LuaStackOps::CheckTransform(L, -2), rt.Get());
    EXPECT_NE(ExpectBridgeError([&] { LuaStackOps::CheckGameObject(L, -1); }).find("QuarnEngine.GameObject expected, got QuarnEngine.Transform"),
              std::string::npos);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, VariantReadsByLuaType)
{
    namespace d = wrapperconvention_detail;
    SetGlobal("Echo", &VelmoraLua::LuaMethodEntry<&d::VariantEchoBody>);
    Run(L, "assert(Echo(nil) == nil and Echo(true) == true and Echo(2.5) == 2.5 and Echo('s') == 's')\n"
           "local v = Echo(Vector3.New(1, 2, 3)); assert(getmetatable(v) == Vector3 and v.z == 3)\n"
           "local i = Echo(vlua.int64(5)); assert(GetLuaValueType(i) == 11)\n"
           "local u = Echo(vlua.uint64(5)); assert(GetLuaValueType(u) == 12)\n"
           "local r = Echo(Ray.New(Vector3.New(0, 0, 2), Vector3.New(1, 1, 1))); assert(r.direction.z == 1 and r.origin.x == 1)");
    lua_pushlightuserdata(L, &d::g_Destructed);
    managed::Ref<managed::Object> p = LuaStack::ToVariant(L, -1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetClass(), managed::Corlib().intPtr);
    EXPECT_EQ(managed::Unbox<void*>(p.Get()), &d::g_Destructed);
    lua_settop(L, 0);
}
} // namespace luastatetest
