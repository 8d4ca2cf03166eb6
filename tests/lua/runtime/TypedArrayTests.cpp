// Typed array conversions: number and typed arrays from tables and array userdata, the
// lenient forms, argument runs and DistinctArray; element errors at the table's position with
// the stack top as found.
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/runtime/LuaTypedArrays.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaTypedArrays;
using FloatArrays = LuaTypedArrays<float>;
using IntArrays = LuaTypedArrays<int32_t>;
using StringArrays = LuaTypedArrays<managed::Ref<managed::String>>;
using ObjectArrays = LuaTypedArrays<QuarnEngine::GameObject*>;
using Vector3Arrays = LuaTypedArrays<QuarnEngine::Vector3>;

class TypedArrayTest : public MarshalTest
{
};

TEST_F(TypedArrayTest, NumberArraysFromTables)
{
    Run(L, "local t = {1.5, 2, 3} t[5] = 9 return {}, t, {1, '2'}, 4, 'x'"); // 1..5
    int top = lua_gettop(L);
    managed::Ref<managed::Array> empty = FloatArrays::CheckNumberArray(L, 1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetLength(), 0u);
    managed::Ref<managed::Array> three = FloatArrays::CheckNumberArray(L, 2);
    ASSERT_TRUE(three);
    ASSERT_EQ(three->GetLength(), 3u) << "the length operator decides";
    EXPECT_EQ(three->GetElementClass(), managed::Corlib().single);
    EXPECT_FLOAT_EQ(three->Data<float>()[0], 1.5f);
    EXPECT_FLOAT_EQ(three->Data<float>()[2], 3.0f);
    EXPECT_EQ(IntArrays::ReadNumberArray(L, 2)->Data<int32_t>()[1], 2);
    // A string of digits is no number: the error names the table's position.
    std::string digits = ExpectBridgeError([&] { FloatArrays::CheckNumberArray(L, 3); });
    EXPECT_NE(digits.find("bad argument #3"), std::string::npos) << digits;
    EXPECT_EQ(lua_gettop(L), top);
    ExpectBridgeError([&] { FloatArrays::ReadNumberArray(L, 3); });
    EXPECT_EQ(lua_gettop(L), top);
    // Not a table: the checking form raises, the lenient one answers null.
    EXPECT_NE(ExpectBridgeError([&] { FloatArrays::CheckNumberArray(L, 4); }).find("bad argument #4"),
              std::string::npos);
    ExpectBridgeError([&] { FloatArrays::CheckNumberArray(L, 5); });
    ExpectBridgeError([&] { FloatArrays::CheckNumberArray(L, 6); }); // none
    EXPECT_FALSE(FloatArrays::ReadNumberArray(L, 4));
    EXPECT_FALSE(FloatArrays::ReadNumberArray(L, 6));
    lua_pushnil(L);
    EXPECT_FALSE(FloatArrays::CheckNumberArray(L, 6));
    // The stack traits' array rows read through these conversions; negative positions work.
    using IntRow = VelmoraLua::LuaStackTraits<VelmoraLua::LuaArrayOf<int32_t>>;
    ASSERT_NE(IntRow::s_Check, nullptr);
    lua_pushvalue(L, 2);
    EXPECT_EQ(IntRow::s_Check(L, -1)->GetLength(), 3u);
    EXPECT_EQ(IntRow::s_Check(L, -1)->GetElementClass(), managed::Corlib().int32);
    EXPECT_FALSE(IntRow::s_To(L, 4));
}

TEST_F(TypedArrayTest, TypedArraysTablesUserdataAndHoles)
{
    auto a = Live<QuarnEngine::GameObject>();
    auto b = Live<QuarnEngine::GameObject>();
    auto t = Live<QuarnEngine::Transform>();
    Push(a.Get());
    lua_setglobal(L, "a");
    Push(b.Get());
    lua_setglobal(L, "b");
    Push(t.Get());
    lua_setglobal(L, "t");
    Run(L, "return {a, nil, b, n = 1}, {a, t}, {'x', 'y'}, {Vector3.New(1, 2, 3), Vector3.New(4, 5, 6)}, {a, 1}");
    int top = lua_gettop(L);
    managed::Ref<managed::Array> objects = ObjectArrays::CheckTypedArray(L, 1);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->GetLength(), 3u);
    EXPECT_EQ(objects->GetRef(0), a.Get());
    EXPECT_EQ(objects->GetRef(1), nullptr) << "nil passes for a reference element";
    EXPECT_EQ(objects->GetRef(2), b.Get());
    std::string wrong = ExpectBridgeError([&] { ObjectArrays::CheckTypedArray(L, 2); });
    EXPECT_NE(wrong.find("bad argument #2"), std::string::npos) << wrong;
    EXPECT_EQ(lua_gettop(L), top);
    managed::Ref<managed::Array> strings = StringArrays::ReadTypedArray(L, 3);
    ASSERT_TRUE(strings);
    EXPECT_EQ(U8(static_cast<managed::String*>(strings->GetRef(1))), "y");
    managed::Ref<managed::Array> vectors = Vector3Arrays::CheckTypedArray(L, 4);
    ASSERT_TRUE(vectors);
    EXPECT_FLOAT_EQ(vectors->Data<QuarnEngine::Vector3>()[1].y, 5.0f);
    ExpectBridgeError([&] { Vector3Arrays::CheckTypedArray(L, 5); });
    EXPECT_EQ(lua_gettop(L), top);

    // An array userdata passes through as the same object; one of another type does not.
    Push(objects.Get());
    EXPECT_EQ(ObjectArrays::CheckTypedArray(L, top + 1).Get(), objects.Get());
    EXPECT_EQ(ObjectArrays::ReadTypedArray(L, top + 1).Get(), objects.Get());
    Push(strings.Get());
    ExpectBridgeError([&] { ObjectArrays::CheckTypedArray(L, top + 2); });
    std::string cls;
    ManagedError([&] { ObjectArrays::ReadTypedArray(L, top + 2); }, &cls);
    EXPECT_EQ(cls, "InvalidCastException");
    // A userdata that is no array: the checking form's argument error.
    Push(a.Get());
    std::string notArray = ExpectBridgeError([&] { ObjectArrays::CheckTypedArray(L, top + 3); });
    EXPECT_NE(notArray.find("bad argument"), std::string::npos) << notArray;
}

TEST_F(TypedArrayTest, ArgumentRunsAndDistinctArray)
{
    auto a = Live<QuarnEngine::GameObject>();
    auto b = Live<QuarnEngine::GameObject>();
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2.5);
    lua_pushstring(L, "three");
    EXPECT_FALSE(IntArrays::ReadTypedParams(L, 1, 0)) << "a count of 0 gives null";
    EXPECT_FALSE(IntArrays::CheckTypedParams(L, 1, -1));
    managed::Ref<managed::Array> ints = IntArrays::CheckTypedParams(L, 1, 2);
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->Data<int32_t>()[0], 1);
    ExpectBridgeError([&] { IntArrays::CheckTypedParams(L, 1, 3); });
    managed::Ref<managed::Array> texts = StringArrays::ReadTypedParams(L, 2, 2);
    EXPECT_EQ(U8(static_cast<managed::String*>(texts->GetRef(1))), "three");

    managed::Ref<managed::Array> list = managed::Array::New(QuarnEngine::GameObject::StaticClass(), 4);
    list->SetRef(0, a.Get());
    list->SetRef(1, b.Get());
    list->SetRef(2, a.Get());
    list->SetRef(3, nullptr);
    managed::Ref<managed::Array> distinct = ObjectArrays::DistinctArray(list.Get());
    ASSERT_EQ(distinct->GetLength(), 3u);
    EXPECT_EQ(distinct->GetRef(0), a.Get());
    EXPECT_EQ(distinct->GetRef(1), b.Get());
    EXPECT_EQ(distinct->GetRef(2), nullptr);
    EXPECT_EQ(distinct->GetElementClass(), QuarnEngine::GameObject::StaticClass());
    std::string cls;
    ManagedError([&] { ObjectArrays::DistinctArray(nullptr); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
}
} // namespace luastatetest
