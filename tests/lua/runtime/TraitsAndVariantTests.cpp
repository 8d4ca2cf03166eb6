// Match predicates, the per-type traits a new state registers, and the push by runtime type.
#include <optional>
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "lua/runtime/LuaValueTypes.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaMatchTraits;
using VelmoraLua::LuaStack;
using VelmoraLua::LuaStackOps;
using VelmoraLua::LuaStackTraits;
using VelmoraLua::LuaTraitsRegistry;
using VelmoraLua::LuaValueMatch;

namespace traitsandvariant_detail
{
int g_CustomPushes = 0;
void CustomPush(lua_State* L, managed::Object*)
{
    ++g_CustomPushes;
    lua_pushstring(L, "custom");
}
struct Plain
{
    int32_t a;
};
} // namespace traitsandvariant_detail

TEST_F(MarshalTest, PredicatesAnswerWithoutRaisingOrMovingTheStack)
{
    auto t = Live<QuarnEngine::Transform>();
    auto rt = Live<QuarnEngine::RectTransform>();
    lua_pushnumber(L, -1);                 // 1
    lua_pushnumber(L, 0);                  // 2
    lua_pushnil(L);                        // 3
    Run(L, "return Vector3.New(), Quaternion.New()"); // 4, 5
    lua_pushstring(L, "s");                // 6
    lua_newtable(L);                       // 7
    Push(rt.Get());                        // 8
    vlua_int64_push(L, 1);                 // 9
    vlua_uint64_push(L, 1);                // 10
    Push(t.Get());                         // 11
    int top = lua_gettop(L);
    ASSERT_EQ(top, 11);
    EXPECT_FALSE(LuaValueMatch::IsUInt64(nullptr, L, 1));
    EXPECT_TRUE(LuaValueMatch::IsUInt64(nullptr, L, 2));
    EXPECT_TRUE(LuaValueMatch::IsUInt64OrNil(nullptr, L, 1));
    EXPECT_TRUE(LuaValueMatch::IsUInt64(nullptr, L, 10));
    EXPECT_FALSE(LuaValueMatch::IsUInt64(nullptr, L, 9));
    EXPECT_TRUE(LuaValueMatch::IsInt64(nullptr, L, 9));
    EXPECT_TRUE(LuaValueMatch::IsInt64(nullptr, L, 1));
    const void* v3 = reinterpret_cast<const void*>(intptr_t(VelmoraLua::kLuaValueVector3));
    const void* quat = reinterpret_cast<const void*>(intptr_t(VelmoraLua::kLuaValueQuaternion));
    EXPECT_TRUE(LuaValueMatch::IsValueTableOf(v3, L, 4));
    EXPECT_FALSE(LuaValueMatch::IsValueTableOf(quat, L, 4));
    EXPECT_FALSE(LuaValueMatch::IsValueTableOf(v3, L, 3));
    EXPECT_TRUE(LuaValueMatch::IsValueTableOrNil(v3, L, 3));
    EXPECT_FALSE(LuaValueMatch::IsValueTableOrNil(v3, L, 12)) << "none is not nil";
    EXPECT_TRUE(LuaValueMatch::IsStringLike(nullptr, L, 6));
    EXPECT_TRUE(LuaValueMatch::IsCharArrayLike(nullptr, L, 6));
    EXPECT_TRUE(LuaValueMatch::IsByteArrayLike(nullptr, L, 6));
    EXPECT_TRUE(LuaValueMatch::IsArrayLike(managed::Corlib().int32->GetArrayClass(), L, 7));
    EXPECT_FALSE(LuaValueMatch::IsArrayLike(managed::Corlib().int32->GetArrayClass(), L, 6));
    managed::Class* transform = QuarnEngine::Transform::StaticClass();
    EXPECT_FALSE(LuaValueMatch::IsExactUserdata(transform, L, 8)) << "a derived class is not exact";
    EXPECT_TRUE(LuaValueMatch::IsSubclassOrNil(transform, L, 8));
    EXPECT_TRUE(LuaValueMatch::IsExactUserdata(transform, L, 11));
    EXPECT_FALSE(LuaValueMatch::IsExactUserdata(transform, L, 9)) << "an int64 is no bridge userdata";
    EXPECT_FALSE(LuaValueMatch::IsRefOrNil(nullptr, L, 8));
    EXPECT_TRUE(LuaValueMatch::IsRefOrNil(nullptr, L, 7));
    EXPECT_TRUE(LuaValueMatch::IsAnything(nullptr, L, 12));
    // A dropped slot still matches its declared type.
    state->GetObjectMap()->EmptyIndex(vlua_object_id(L, 8));
    EXPECT_TRUE(LuaValueMatch::IsExactUserdata(managed::Corlib().string, L, 8));
    EXPECT_EQ(lua_gettop(L), top);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, EveryNewStateRegistersTheTraitsAgain)
{
    const managed::Object* firstMatch = LuaTraitsRegistry::s_MatchOwner;
    const LuaStackOps* firstStack = LuaTraitsRegistry::s_StackOwner;
    // 81 and 82 rows less the decimal rows.
    EXPECT_EQ(LuaTraitsRegistry::s_MatchRows, 78);
    EXPECT_EQ(LuaTraitsRegistry::s_StackRows, 78);
    EXPECT_EQ(LuaStackTraits<int32_t>::s_Owner, firstStack);
    NewState();
    EXPECT_NE(LuaTraitsRegistry::s_MatchOwner, firstMatch);
    EXPECT_NE(LuaTraitsRegistry::s_StackOwner, firstStack);
    EXPECT_EQ(LuaStackTraits<int32_t>::s_Owner, LuaTraitsRegistry::s_StackOwner);

    // Numbers accept numbers and refuse strings; their nullable forms also accept nil.
    lua_pushnumber(L, 1);
    lua_pushstring(L, "1");
    lua_pushnil(L);
    EXPECT_TRUE(LuaMatchTraits<int8_t>::Check(L, 1));
    EXPECT_FALSE(LuaMatchTraits<uint32_t>::Check(L, 2));
    EXPECT_FALSE(LuaMatchTraits<double>::Check(L, 3));
    EXPECT_TRUE(LuaMatchTraits<std::optional<char16_t>>::Check(L, 3));
    EXPECT_TRUE(LuaMatchTraits<std::optional<float>>::Check(L, 1));
    EXPECT_FALSE(LuaMatchTraits<std::optional<float>>::Check(L, 2));
    EXPECT_EQ(LuaStackTraits<uint8_t>::s_Check(L, 1), 1);
    lua_settop(L, 0);

    // The unsigned pointer type raises for all three; Touch and RaycastHit only push.
    ExpectBridgeError([&] { LuaStackTraits<VelmoraLua::LuaUIntPtr>::s_Push(L, VelmoraLua::LuaUIntPtr{0}); });
    ExpectBridgeError([&] { LuaStackTraits<VelmoraLua::LuaUIntPtr>::s_Check(L, 1); });
    ExpectBridgeError([&] { LuaStackTraits<VelmoraLua::LuaUIntPtr>::s_To(L, 1); });
    EXPECT_NE(LuaStackTraits<VelmoraLua::LuaTouch>::s_Push, nullptr);
    EXPECT_EQ(LuaStackTraits<VelmoraLua::LuaTouch>::s_Check, nullptr);
    EXPECT_EQ(LuaStackTraits<QuarnEngine::RaycastHit>::s_To, nullptr);
    // The cached metatable reference follows the main state.
    EXPECT_EQ(LuaMatchTraits<QuarnEngine::GameObject*>::GetReference(L),
              state->GetTypeReference(QuarnEngine::GameObject::StaticClass()));
}

TEST_F(MarshalTest, PushVariantChoosesByRuntimeType)
{
    namespace d = traitsandvariant_detail;
    const managed::CorlibClasses& k = managed::Corlib();
    int32_t i32 = 5;
    int64_t i64 = 5;
    QuarnEngine::Vector3 v(1, 2, 3);
    managed::Ref<managed::Object> boxedInt = managed::BoxedValue::New(k.int32, &i32);
    managed::Ref<managed::Object> boxedLong = managed::BoxedValue::New(k.int64, &i64);
    managed::Ref<managed::Object> boxedVector = managed::BoxedValue::New(managed::ClassOf<QuarnEngine::Vector3>(), &v);
    managed::Ref<managed::Array> strings = managed::Array::New(k.string, 2);
    auto destroyed = Live<QuarnEngine::GameObject>();
    destroyed->m_CachedPtr = nullptr;

    Push(boxedInt.Get());
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    EXPECT_EQ(lua_tonumber(L, -1), 5.0);
    Push(boxedLong.Get());
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_TRUE(vlua_int64_check(L, -1));
    Push(boxedVector.Get());
    lua_setglobal(L, "pv");
    Run(L, "assert(getmetatable(pv) == Vector3 and pv.y == 2)");
    Push(strings.Get());
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_EQ(LuaStack::ToObject(L, -1), strings.Get());
    Push(destroyed.Get());
    EXPECT_TRUE(lua_isnil(L, -1));
    Push(nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    Push(S("text").Get());
    EXPECT_STREQ(lua_tostring(L, -1), "text");
    bool yes = true;
    Push(managed::BoxedValue::New(k.boolean, &yes).Get());
    EXPECT_EQ(lua_toboolean(L, -1), 1);

    // A type object pushes with the type-object metatable; a plain object with its nearest type.
    Push(k.int32->GetTypeObject());
    EXPECT_EQ(MetaRef(-1), state->GetStandardMetatable(2));
    managed::Ref<managed::Object> plain = managed::New<managed::Object>();
    Push(plain.Get());
    EXPECT_EQ(MetaRef(-1), state->GetTypeReference(k.object));

    // An unlisted value type: the push table when it has an entry, else a userdata.
    static managed::Class* plainType = [] {
        managed::Class* c = managed::CreateClass(managed::GetOrCreateImage("MarshalTests.dll"), "Tests", "PlainValue");
        c->parent = managed::Corlib().valueType;
        c->kind = managed::kClassKindValueType;
        c->instanceSize = 4;
        return c;
    }();
    d::Plain p{7};
    managed::Ref<managed::Object> boxedPlain = managed::BoxedValue::New(plainType, &p);
    Push(boxedPlain.Get());
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    LuaStack::SetPushFunction(plainType, &d::CustomPush);
    d::g_CustomPushes = 0;
    Push(boxedPlain.Get());
    EXPECT_STREQ(lua_tostring(L, -1), "custom");
    EXPECT_EQ(d::g_CustomPushes, 1);
    LuaStack::SetPushFunction(plainType, nullptr);
    std::string cls;
    int before = lua_gettop(L);
    ManagedError([&] { Push(boxedPlain.Get()); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    EXPECT_EQ(lua_gettop(L), before);
    EXPECT_TRUE(LuaStack::RemovePushFunction(plainType));
    lua_settop(L, 0);
}

TEST_F(MarshalTest, EqualEnumerationValuesShareOneUserdata)
{
    static managed::Class* color = [] {
        managed::Class* c = managed::CreateClass(managed::GetOrCreateImage("MarshalTests.dll"), "Tests", "Shade");
        c->parent = managed::Corlib().enumType;
        c->kind = managed::kClassKindEnum;
        c->elementClass = managed::Corlib().int32;
        c->typeCode = managed::kTypeValueType;
        c->instanceSize = 4;
        return c;
    }();
    int32_t two = 2, three = 3;
    managed::Ref<managed::Object> a = managed::BoxedValue::New(color, &two);
    managed::Ref<managed::Object> b = managed::BoxedValue::New(color, &two);
    managed::Ref<managed::Object> c = managed::BoxedValue::New(color, &three);
    Push(a.Get());
    Push(b.Get());
    Push(c.Get());
    EXPECT_TRUE(lua_rawequal(L, 1, 2)) << "equal values boxed apart are one userdata";
    EXPECT_FALSE(lua_rawequal(L, 1, 3));
    EXPECT_EQ(LuaStack::ToObject(L, 2), a.Get()) << "the first boxed value is the interned one";
    EXPECT_EQ(MetaRef(1), state->GetStandardMetatable(3));
    lua_settop(L, 0);
}
} // namespace luastatetest
