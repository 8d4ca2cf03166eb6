// The default per-type operations: the type test (nil rule, userdata, base proxies, arrays),
// TypesMatch / ParamsMatch, CheckTypedObject, the default pushes and reads, the cached
// metatable reference and display name.
#include <optional>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/RectTransform.h"
#include "lua/clib/VluaInternal.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaTypeTraits.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace typeopstests_detail
{
// A value type no registration row names, so it keeps the default operations.
struct Pair
{
    int32_t a;
    int32_t b;
};
// Keys whose tests count their calls (TypesMatch order).
struct KeyA
{
};
struct KeyB
{
};
int g_ACalls = 0;
int g_BCalls = 0;
bool AnswerA(const void* answer, lua_State*, int32_t)
{
    ++g_ACalls;
    return answer != nullptr;
}
bool AnswerB(const void* answer, lua_State*, int32_t)
{
    ++g_BCalls;
    return answer != nullptr;
}

managed::Class* PairClass()
{
    if (managed::ValueClassSlot<Pair>::klass == nullptr)
    {
        managed::Image* image = managed::GetOrCreateImage("TypeOpsTests.dll");
        managed::Class* c = managed::CreateClass(image, "T", "Pair");
        c->kind = managed::kClassKindValueType;
        c->parent = managed::Corlib().valueType;
        c->typeCode = managed::kTypeValueType;
        c->instanceSize = int32_t(sizeof(Pair));
        managed::ValueClassSlot<Pair>::klass = c;
    }
    return managed::ValueClassSlot<Pair>::klass;
}
} // namespace typeopstests_detail

namespace luastatetest
{
using VelmoraLua::LuaMatchTraits;
using VelmoraLua::LuaStackTraits;

class TypeOpsTest : public MarshalTest
{
protected:
    void SetUp() override
    {
        MarshalTest::SetUp();
        typeopstests_detail::PairClass();
    }
    // A table carrying the object userdata at idx under the peer-object key (a base proxy).
    void PushProxyOf(int32_t idx)
    {
        lua_newtable(L);
        lua_pushlightuserdata(L, &vlua_key_peer);
        lua_pushvalue(L, idx);
        lua_rawset(L, -3);
    }
    int32_t SlotOf(int32_t idx) { return vlua_object_id(L, idx); }
};

using RectT = QuarnEngine::RectTransform;
using RectKey = QuarnEngine::RectTransform*;
using ObjKey = QuarnEngine::Object*;
using PairT = typeopstests_detail::Pair;

TEST_F(TypeOpsTest, DefaultTestDecidesNilScalarsAndUserdata)
{
    auto rect = Live<RectT>();
    auto go = Live<QuarnEngine::GameObject>();
    lua_pushnil(L);                                   // 1
    LuaStackTraits<RectKey>::Push()(L, rect.Get());   // 2
    LuaStackTraits<QuarnEngine::GameObject*>::Push()(L, go.Get()); // 3
    LuaStackTraits<PairT>::Push()(L, PairT{1, 2});    // 4
    lua_pushnumber(L, 1);                             // 5
    lua_pushstring(L, "s");                           // 6
    lua_pushboolean(L, 1);                            // 7
    Run(L, "return function() end");                  // 8
    lua_pushlightuserdata(L, this);                   // 9
    lua_newthread(L);                                 // 10
    int top = lua_gettop(L);

    // nil: reference types and nullable wrappers pass, plain value types do not.
    EXPECT_TRUE(LuaMatchTraits<RectKey>::DefaultTest(L, 1));
    EXPECT_FALSE(LuaMatchTraits<PairT>::DefaultTest(L, 1));
    EXPECT_TRUE(LuaMatchTraits<std::optional<PairT>>::DefaultTest(L, 1));
    // userdata by the object's type, derived classes included.
    EXPECT_TRUE(LuaMatchTraits<RectKey>::Check(L, 2));
    EXPECT_TRUE(LuaMatchTraits<ObjKey>::Check(L, 2));
    EXPECT_FALSE(LuaMatchTraits<RectKey>::Check(L, 3));
    EXPECT_TRUE(LuaMatchTraits<PairT>::Check(L, 4));
    EXPECT_FALSE(LuaMatchTraits<RectKey>::Check(L, 4));
    EXPECT_FALSE(LuaMatchTraits<PairT>::Check(L, 2));
    // Numbers, strings, booleans, functions, light userdata, threads and none never pass.
    for (int i = 5; i <= top + 1; ++i)
    {
        EXPECT_FALSE(LuaMatchTraits<RectKey>::Check(L, i)) << i;
        EXPECT_FALSE(LuaMatchTraits<PairT>::Check(L, i)) << i;
        EXPECT_FALSE(LuaMatchTraits<VelmoraLua::LuaArrayOf<RectKey>>::Check(L, i)) << i;
    }
    // An emptied slot stands for null: a reference type passes, a value type does not.
    VelmoraLua::LuaObjectMap::ForState(L)->DropIndex(SlotOf(2));
    VelmoraLua::LuaObjectMap::ForState(L)->DropIndex(SlotOf(4));
    EXPECT_TRUE(LuaMatchTraits<RectKey>::Check(L, 2));
    EXPECT_FALSE(LuaMatchTraits<PairT>::Check(L, 4));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(TypeOpsTest, DefaultTestOfTables)
{
    auto rect = Live<RectT>();
    Run(L, "return {}, {'x', 1, {}}");                 // 1, 2
    LuaStackTraits<RectKey>::Push()(L, rect.Get());    // 3
    PushProxyOf(3);                                    // 4
    int top = lua_gettop(L);
    using RectArray = VelmoraLua::LuaArrayOf<RectKey>;
    using NestedArray = VelmoraLua::LuaArrayOf<VelmoraLua::LuaArrayOf<RectKey>>;
    // A rank-1 array type takes any table, contents unexamined.
    EXPECT_TRUE(LuaMatchTraits<RectArray>::Check(L, 1));
    EXPECT_TRUE(LuaMatchTraits<RectArray>::Check(L, 2));
    // Arrays of arrays and two-dimensional arrays take none.
    EXPECT_FALSE(LuaMatchTraits<NestedArray>::Check(L, 1));
    VelmoraLua::LuaTypeFacts grid;
    managed::Class* gridClass = managed::CreateClass(managed::GetOrCreateImage("TypeOpsTests.dll"), "T", "Grid");
    gridClass->kind = managed::kClassKindArray;
    gridClass->rank = 2;
    gridClass->elementClass = managed::Corlib().int32;
    VelmoraLua::LuaTypeFactsInit(grid, gridClass, false, false);
    EXPECT_FALSE(VelmoraLua::LuaTypeDefaultTest(grid, L, 1));
    // A plain table is no object; a base proxy is read through its object.
    EXPECT_FALSE(LuaMatchTraits<RectKey>::Check(L, 1));
    EXPECT_TRUE(LuaMatchTraits<RectKey>::Check(L, 4));
    EXPECT_FALSE(LuaMatchTraits<QuarnEngine::GameObject*>::DefaultTest(L, 4));
    EXPECT_EQ(lua_type(L, 4), LUA_TTABLE) << "the proxy stays in its slot";
    EXPECT_EQ(VelmoraLua::LuaStack::ToObject(L, 4), rect.Get());
    EXPECT_EQ(lua_type(L, 4), LUA_TTABLE);
    // The table reference type takes every table.
    VelmoraLua::LuaTypeFacts table;
    VelmoraLua::LuaTypeFactsInit(table, VelmoraLua::LuaTable::StaticClass(), false, false);
    EXPECT_TRUE(VelmoraLua::LuaTypeDefaultTest(table, L, 2));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(TypeOpsTest, TypesMatchAndParamsMatchStopAtTheFirstFailure)
{
    namespace d = typeopstests_detail;
    LuaMatchTraits<d::KeyA>::SetTest({&d::AnswerA, nullptr});
    LuaMatchTraits<d::KeyB>::SetTest({&d::AnswerB, this});
    LuaMatchTraits<d::KeyB>::SetTest({}); // none leaves the current test
    lua_pushstring(L, "s");
    lua_pushnil(L);
    d::g_ACalls = d::g_BCalls = 0;
    EXPECT_FALSE((VelmoraLua::TypesMatch<d::KeyA, d::KeyB>(L, 1)));
    EXPECT_EQ(d::g_ACalls, 1);
    EXPECT_EQ(d::g_BCalls, 0);
    EXPECT_TRUE((VelmoraLua::TypesMatch<d::KeyB, d::KeyB, d::KeyB, d::KeyB>(L, 1)));
    EXPECT_EQ(d::g_BCalls, 4);
    // (string, object) over "s", nil; the positions advance.
    EXPECT_TRUE((VelmoraLua::TypesMatch<managed::Ref<managed::String>, RectKey>(L, 1)));
    EXPECT_FALSE((VelmoraLua::TypesMatch<RectKey, managed::Ref<managed::String>>(L, 1)));

    // The root object type and a count of 0 pass whatever the values.
    lua_pushnumber(L, 3);
    EXPECT_TRUE(VelmoraLua::ParamsMatch<managed::Object*>(L, 1, 3));
    EXPECT_TRUE(VelmoraLua::ParamsMatch<d::KeyA>(L, 1, 0));
    EXPECT_TRUE(VelmoraLua::ParamsMatch<d::KeyA>(L, 1, -2));
    d::g_ACalls = 0;
    EXPECT_FALSE(VelmoraLua::ParamsMatch<d::KeyA>(L, 1, 3));
    EXPECT_EQ(d::g_ACalls, 1);
    EXPECT_TRUE(VelmoraLua::ParamsMatch<RectKey>(L, 2, 1));
    EXPECT_FALSE(VelmoraLua::ParamsMatch<RectKey>(L, 2, 2));
}

TEST_F(TypeOpsTest, CheckTypedObjectAndDefaultReads)
{
    auto rect = Live<RectT>();
    auto go = Live<QuarnEngine::GameObject>();
    lua_pushnil(L);                                          // 1
    LuaStackTraits<RectKey>::Push()(L, rect.Get());          // 2
    LuaStackTraits<QuarnEngine::GameObject*>::Push()(L, go.Get()); // 3
    lua_pushnumber(L, 4);                                    // 4
    LuaStackTraits<PairT>::Push()(L, PairT{7, 8});           // 5
    int top = lua_gettop(L);

    EXPECT_EQ(VelmoraLua::CheckTypedObject<RectT>(L, 1), nullptr);
    EXPECT_EQ(VelmoraLua::CheckTypedObject<RectT>(L, 2), rect.Get());
    std::string wrongObject = ExpectBridgeError([&] { VelmoraLua::CheckTypedObject<RectT>(L, 3); });
    EXPECT_NE(wrongObject.find("bad argument #3"), std::string::npos) << wrongObject;
    size_t expected = wrongObject.find("RectTransform");
    size_t actual = wrongObject.find("GameObject");
    EXPECT_NE(expected, std::string::npos) << wrongObject;
    EXPECT_NE(actual, std::string::npos) << wrongObject;
    EXPECT_LT(expected, actual) << "expected type first";
    std::string notObject = ExpectBridgeError([&] { VelmoraLua::CheckTypedObject<RectT>(L, 4); });
    EXPECT_NE(notObject.find("bad argument #4"), std::string::npos) << notObject;
    EXPECT_NE(notObject.find("RectTransform"), std::string::npos) << notObject;

    // Checking reads: nil is null for a reference type and an error for a value type.
    EXPECT_EQ(LuaStackTraits<RectKey>::DefaultCheckRead(L, 1), nullptr);
    ExpectBridgeError([&] { LuaStackTraits<PairT>::DefaultCheckRead(L, 1); });
    EXPECT_FALSE(LuaStackTraits<std::optional<PairT>>::DefaultCheckRead(L, 1).has_value());
    PairT p = LuaStackTraits<PairT>::CheckRead()(L, 5);
    EXPECT_EQ(p.a, 7);
    EXPECT_EQ(p.b, 8);
    EXPECT_EQ(LuaStackTraits<std::optional<PairT>>::DefaultCheckRead(L, 5)->b, 8);
    ExpectBridgeError([&] { LuaStackTraits<PairT>::DefaultCheckRead(L, 2); });

    // Plain reads: the runtime's cast and null errors, no argument errors.
    std::string cls;
    EXPECT_EQ(LuaStackTraits<RectKey>::Read()(L, 4), nullptr);
    ManagedError([&] { LuaStackTraits<RectKey>::DefaultRead(L, 3); }, &cls);
    EXPECT_EQ(cls, "InvalidCastException");
    ManagedError([&] { LuaStackTraits<PairT>::DefaultRead(L, 1); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    EXPECT_EQ(LuaStackTraits<PairT>::DefaultRead(L, 5).a, 7);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(TypeOpsTest, PushesAndSetOps)
{
    auto rect = Live<RectT>();
    LuaStackTraits<PairT>::Push()(L, PairT{1, 1});
    LuaStackTraits<PairT>::Push()(L, PairT{1, 1});
    EXPECT_FALSE(lua_rawequal(L, 1, 2)) << "every value push makes a new userdata";
    LuaStackTraits<RectKey>::Push()(L, rect.Get());
    LuaStackTraits<RectKey>::Push()(L, rect.Get());
    EXPECT_TRUE(lua_rawequal(L, 3, 4));
    LuaStackTraits<std::optional<PairT>>::Push()(L, std::nullopt);
    EXPECT_TRUE(lua_isnil(L, 5));
    // Arrays: nil for null, else the array metatable.
    using RectArray = VelmoraLua::LuaArrayOf<RectKey>;
    LuaStackTraits<RectArray>::Push()(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, 6));
    managed::Ref<managed::Array> array = managed::Array::New(RectT::StaticClass(), uint64_t(2));
    LuaStackTraits<RectArray>::Push()(L, array);
    EXPECT_EQ(MetaRef(7), VelmoraLua::LuaState::GetArrayMetatable(L));
    EXPECT_EQ(LuaStackTraits<RectArray>::DefaultCheckRead(L, 7).Get(), array.Get());

    // SetOps stores what is given and keeps the rest.
    struct Local
    {
        static PairT Fixed(lua_State*, int32_t) { return PairT{5, 6}; }
    };
    auto push = LuaStackTraits<PairT>::Push();
    LuaStackTraits<PairT>::SetOps(nullptr, &Local::Fixed, nullptr);
    EXPECT_EQ(LuaStackTraits<PairT>::CheckRead()(L, 6).a, 5);
    EXPECT_EQ(LuaStackTraits<PairT>::Push(), push);
    EXPECT_EQ(LuaStackTraits<PairT>::Read()(L, 1).a, 1);
    LuaStackTraits<PairT>::s_Check = nullptr;
}

TEST_F(TypeOpsTest, MetatableReferenceFollowsTheStateAndDisplayNameIsCached)
{
    int32_t first = LuaMatchTraits<RectKey>::MetatableRef(L);
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, state->GetTypeReference(RectT::StaticClass()));
    EXPECT_EQ(LuaMatchTraits<RectKey>::s_Facts.metatableRef, first);
    // Closing the state resets the cache; the next call asks the new main state.
    state->Close();
    EXPECT_EQ(LuaMatchTraits<RectKey>::s_Facts.metatableRef, -1);
    VelmoraLua::LuaState* second = StartedState();
    lua_State* L2 = second->GetNative();
    EXPECT_LE(LuaMatchTraits<RectKey>::MetatableRef(L2), 0) << "not registered in the new state";
    second->OpenModule(static_cast<const char*>(nullptr));
    second->OpenModule("QuarnEngine");
    second->OpenClass(RectT::StaticClass(), QuarnEngine::Object::StaticClass());
    second->CloseClass();
    second->CloseModule();
    second->CloseModule();
    EXPECT_EQ(LuaMatchTraits<RectKey>::MetatableRef(L2), second->GetTypeReference(RectT::StaticClass()));
    EXPECT_GT(LuaMatchTraits<RectKey>::MetatableRef(L2), 0);

    managed::Ref<managed::String> name = LuaMatchTraits<RectKey>::DisplayName();
    EXPECT_EQ(U8(name.Get()), U8(VelmoraLua::LuaTypeNames::GetDisplayName(RectT::StaticClass()).Get()));
    EXPECT_EQ(LuaMatchTraits<RectKey>::DisplayName().Get(), name.Get()) << "computed once";
}
} // namespace luastatetest
