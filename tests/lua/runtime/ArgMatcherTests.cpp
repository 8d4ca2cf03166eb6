// Argument matching by run-time type: every Lua type against the kinds of parameter, nullable
// unwrapping, value-type codes, arrays, exact matches and the raise for values without a
// managed counterpart.
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/clib/VluaInternal.h"
#include "lua/runtime/LuaArgMatcher.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/Runtime.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaArgMatcher;

class ArgMatcherTest : public MarshalTest
{
protected:
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Class* Nullable(managed::Class* value)
    {
        const managed::Class* args[1] = {value};
        managed::Class* c = managed::FindGenericInstance(k.nullableDefinition, args, 1);
        if (c == nullptr)
        {
            c = managed::CreateClass(managed::GetOrCreateImage("ArgMatcherTests.dll"), "System", "Nullable`1");
            c->kind = managed::kClassKindGenericInstance;
            c->typeCode = managed::kTypeValueType;
            c->genericDefinition = k.nullableDefinition;
            c->genericArguments.push_back(value);
            c->instanceSize = value->instanceSize + 8;
            managed::AddGenericInstance(c);
        }
        return c;
    }
};

TEST_F(ArgMatcherTest, ScalarsNilAndFunctions)
{
    managed::Class* v3 = managed::ClassOf<QuarnEngine::Vector3>();
    managed::Class* go = QuarnEngine::GameObject::StaticClass();
    lua_pushnumber(L, 2);      // 1
    lua_pushnil(L);            // 2
    lua_pushboolean(L, 0);     // 3
    lua_pushstring(L, "s");    // 4
    Run(L, "return print");    // 5
    lua_pushlightuserdata(L, this); // 6
    struct Row
    {
        const managed::Class* type;
        int position;
        bool match;
    };
    const Row rows[] = {
        // Numbers: every numeric primitive, characters and 64-bit integers included.
        {k.int32, 1, true}, {k.single, 1, true}, {k.doubleType, 1, true}, {k.int64, 1, true},
        {k.uint64, 1, true}, {k.charType, 1, true}, {k.boolean, 1, false}, {k.intPtr, 1, false},
        {k.uintPtr, 1, false}, {k.object, 1, true}, {k.string, 1, false}, {Nullable(k.int32), 1, true},
        // nil: class types and nullable value types.
        {go, 2, true}, {k.string, 2, true}, {Nullable(k.int32), 2, true}, {k.int32, 2, false}, {v3, 2, false},
        {k.boolean, 3, true}, {k.int32, 3, false}, {Nullable(k.boolean), 3, true},
        {k.string, 4, true}, {k.byte->GetArrayClass(), 4, true}, {k.charType->GetArrayClass(), 4, true},
        {k.int32->GetArrayClass(), 4, false}, {k.int32, 4, false},
        {VelmoraLua::LuaFunction::StaticClass(), 5, true}, {go, 5, false},
        {k.intPtr, 6, true}, {k.uintPtr, 6, true}, {k.int64, 6, false},
    };
    int top = lua_gettop(L);
    for (const Row& r : rows)
        EXPECT_EQ(LuaArgMatcher::MatchesType(L, r.type, r.position), r.match)
            << r.type->name << " at " << r.position;
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ArgMatcherTest, TablesValueTypesAndArrays)
{
    managed::Class* v3 = managed::ClassOf<QuarnEngine::Vector3>();
    Run(L, "return Vector3.New(1, 2, 3), {}, {1, 'x'}"); // 1, 2, 3
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, v3, 1));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, Nullable(v3), 1)) << "unwrapped before the table test";
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, managed::ClassOf<QuarnEngine::Quaternion>(), 1));
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, v3, 2));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, VelmoraLua::LuaTable::StaticClass(), 2));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, k.int32->GetArrayClass(), 3));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, k.string->GetArrayClass(), 2));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, k.object->GetArrayClass(), 3));
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, k.int32->GetArrayClass()->GetArrayClass(), 3));
    managed::Class* grid = managed::CreateClass(managed::GetOrCreateImage("ArgMatcherTests.dll"), "T", "Grid2");
    grid->kind = managed::kClassKindArray;
    grid->rank = 2;
    grid->elementClass = k.int32;
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, grid, 2));
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, QuarnEngine::GameObject::StaticClass(), 2));
    EXPECT_EQ(LuaArgMatcher::CodeType(VelmoraLua::kLuaValueVector3), v3);
    EXPECT_EQ(LuaArgMatcher::CodeType(13), nullptr);
    std::string cls;
    ManagedError([&] { LuaArgMatcher::CodeType(64); }, &cls);
    EXPECT_EQ(cls, "IndexOutOfRangeException");
    EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(ArgMatcherTest, UserdataExactMatchesAndEmptiedSlots)
{
    auto rect = Live<QuarnEngine::RectTransform>();
    auto go = Live<QuarnEngine::GameObject>();
    managed::Class* transform = QuarnEngine::Transform::StaticClass();
    managed::Class* rectClass = QuarnEngine::RectTransform::StaticClass();
    Push(rect.Get());                                                    // 1
    Push(go.Get());                                                      // 2
    VelmoraLua::LuaStackOps::PushInt64(L, int64_t(1) << 40);            // 3
    VelmoraLua::LuaStackOps::PushUInt64(L, uint64_t(1) << 40);          // 4
    VelmoraLua::LuaStack::PushValueObject(L, managed::Box(QuarnEngine::Vector3(1, 1, 1)).Get()); // 5
    lua_newtable(L);                                                     // 6: a base proxy of 1
    lua_pushlightuserdata(L, &vlua_key_peer);
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, transform, 1)) << "assignable from the run-time type";
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, transform, 2));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, transform, 6));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, k.int64, 3));
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, k.uint64, 3));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, k.uint64, 4));
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, k.int64, 4));
    EXPECT_TRUE(LuaArgMatcher::MatchesExact(rectClass, L, 1));
    EXPECT_FALSE(LuaArgMatcher::MatchesExact(transform, L, 1));
    EXPECT_FALSE(LuaArgMatcher::MatchesExactOrNil(transform, L, 1)) << "derived types are not exact";
    EXPECT_FALSE(LuaArgMatcher::MatchesExact(rectClass, L, 6)) << "tables are never exact";
    EXPECT_EQ(lua_type(L, 6), LUA_TTABLE) << "the proxy stays in its slot";
    lua_pushnil(L);
    EXPECT_TRUE(LuaArgMatcher::MatchesExactOrNil(rectClass, L, 7));
    EXPECT_FALSE(LuaArgMatcher::MatchesExact(rectClass, L, 7));
    EXPECT_FALSE(LuaArgMatcher::MatchesExactOrNil(rectClass, L, 8)) << "none";
    lua_pop(L, 1);
    // Emptied slots: class parameters match, structure parameters do not; exact-or-nil matches.
    VelmoraLua::LuaObjectMap* map = VelmoraLua::LuaObjectMap::ForState(L);
    map->DropIndex(vlua_object_id(L, 1));
    map->DropIndex(vlua_object_id(L, 5));
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, QuarnEngine::GameObject::StaticClass(), 1));
    EXPECT_FALSE(LuaArgMatcher::MatchesType(L, managed::ClassOf<QuarnEngine::Vector3>(), 5));
    EXPECT_TRUE(LuaArgMatcher::MatchesExactOrNil(rectClass, L, 1));
    EXPECT_FALSE(LuaArgMatcher::MatchesExact(rectClass, L, 1));
    EXPECT_EQ(lua_gettop(L), 6);
}

TEST_F(ArgMatcherTest, ListsRangesAndValuesWithoutCounterpart)
{
    lua_pushnumber(L, 1);
    lua_pushstring(L, "a");
    lua_newthread(L);
    EXPECT_TRUE(LuaArgMatcher::MatchesTypes(L, 1, k.int32, k.string));
    EXPECT_FALSE(LuaArgMatcher::MatchesTypes(L, 1, k.string, k.string));
    // The first mismatch stops the list before the thread is looked at.
    EXPECT_FALSE(LuaArgMatcher::MatchesTypes(L, 1, k.int32, k.int32, k.int32));
    std::string thread = ExpectBridgeError([&] { LuaArgMatcher::MatchesTypes(L, 1, k.int32, k.string, k.int32); });
    EXPECT_NE(thread.find("thread"), std::string::npos) << thread;
    std::string none = ExpectBridgeError([&] { LuaArgMatcher::MatchesType(L, k.int32, 9); });
    EXPECT_NE(none.find("no value"), std::string::npos) << none;
    EXPECT_TRUE(LuaArgMatcher::MatchesType(L, k.object, 3));
    managed::Ref<managed::Array> types = managed::Array::New(k.type, 2);
    types->SetRef(0, managed::TypeObject::Of(k.int32).Get());
    types->SetRef(1, managed::TypeObject::Of(k.string).Get());
    EXPECT_TRUE(LuaArgMatcher::MatchesTypeArray(L, 1, types.Get()));
    std::string cls;
    ManagedError([&] { LuaArgMatcher::MatchesTypeArray(L, 1, nullptr); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    // Ranges: the root object type and count 0 pass; otherwise every position.
    EXPECT_TRUE(LuaArgMatcher::MatchesTypeRange(L, k.object, 1, 3));
    EXPECT_TRUE(LuaArgMatcher::MatchesTypeRange(L, k.boolean, 1, 0));
    EXPECT_FALSE(LuaArgMatcher::MatchesTypeRange(L, k.int32, 1, 2));
    EXPECT_TRUE(LuaArgMatcher::MatchesTypeRange(L, k.string, 2, 1));
    EXPECT_EQ(LuaArgMatcher::UnwrapNullable(Nullable(k.int32)), k.int32);
    EXPECT_EQ(LuaArgMatcher::UnwrapNullable(k.int32), k.int32);
    EXPECT_FALSE(LuaArgMatcher::IsNullableType(k.int32));
}
} // namespace luastatetest
