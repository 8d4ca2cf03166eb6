// Typed pushes and delegate reads, out-value markers, the out getters of the value-type
// tables and the out-type module.
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector3.h"
#include "lua/clib/VluaInternal.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaValueTypes.h"
#include "lua/runtime/LuaTypeNames.h"
#include "lua/runtime/LuaTypedMarshal.h"
#include "platform/managed/Delegate.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaOutMarker;
using VelmoraLua::LuaTypedMarshal;

class TypedMarshalTest : public MarshalTest
{
protected:
    // The marker behind the userdata at idx (null when it is none).
    LuaOutMarker* MarkerAt(int32_t idx)
    {
        int32_t index = vlua_object_id(L, idx);
        if (index == -1)
            return nullptr;
        return dynamic_cast<LuaOutMarker*>(VelmoraLua::LuaObjectMap::ForState(L)->GetObject(index));
    }
};

TEST_F(TypedMarshalTest, PushAsUsesTheStaticTypeElseTheRunTimeType)
{
    auto rect = Live<QuarnEngine::RectTransform>();
    LuaTypedMarshal::PushAs<QuarnEngine::Transform>(L, rect.Get());
    LuaTypedMarshal::PushAs<QuarnEngine::Transform>(L, rect.Get());
    EXPECT_EQ(MetaRef(1), state->GetTypeReference(QuarnEngine::Transform::StaticClass()));
    EXPECT_TRUE(lua_rawequal(L, 1, 2)) << "the live userdata is reused";
    // An unregistered static type: the run-time type's metatable.
    auto other = Live<QuarnEngine::RectTransform>();
    LuaTypedMarshal::PushAs<QuarnEngine::Component>(L, other.Get());
    EXPECT_EQ(MetaRef(3), state->GetTypeReference(QuarnEngine::RectTransform::StaticClass()));
    LuaTypedMarshal::PushAs<QuarnEngine::Component>(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, 4));
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(TypedMarshalTest, CheckDelegateAsReadsNilAndRefusesOtherValues)
{
    lua_pushnil(L);
    lua_pushnumber(L, 3);
    EXPECT_EQ(LuaTypedMarshal::CheckDelegateAs<managed::Delegate>(L, 1), nullptr);
    std::string wrong = ExpectBridgeError([&] { LuaTypedMarshal::CheckDelegateAs<managed::Delegate>(L, 2); });
    EXPECT_NE(wrong.find("bad argument #2"), std::string::npos) << wrong;
    std::string missing = ExpectBridgeError([&] { LuaTypedMarshal::CheckDelegateAs<managed::Delegate>(L, 3); });
    EXPECT_NE(missing.find("bad argument #3"), std::string::npos) << missing;
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(TypedMarshalTest, MarkersHaveNoMetatableAndAreFoundThroughTheMap)
{
    managed::Class* v3 = managed::ClassOf<QuarnEngine::Vector3>();
    managed::Ref<LuaOutMarker> marker = LuaOutMarker::New(v3);
    LuaTypedMarshal::PushOutMarker<QuarnEngine::Vector3>(L, marker.Get());
    EXPECT_EQ(lua_type(L, 1), LUA_TUSERDATA);
    EXPECT_EQ(lua_getmetatable(L, 1), 0);
    EXPECT_EQ(MarkerAt(1), marker.Get());
    EXPECT_EQ(marker->GetValueType(), v3);
    EXPECT_EQ(LuaOutMarker::ClassFor(v3), marker->GetClass()) << "one marker class per value type";
    EXPECT_NE(LuaOutMarker::ClassFor(managed::ClassOf<QuarnEngine::Quaternion>()), marker->GetClass());

    // Each value-type table holds a read-only out variable whose getter hands a fresh marker
    // of its type.
    lua_settop(L, 0);
    struct Case
    {
        const char* table;
        managed::Class* type;
    };
    const Case cases[] = {{"Vector3", v3},
                          {"Quaternion", managed::ClassOf<QuarnEngine::Quaternion>()},
                          {"LayerMask", VelmoraLua::GetLayerMaskClass()},
                          {"Touch", VelmoraLua::GetTouchClass()}};
    for (const Case& c : cases)
    {
        lua_getglobal(L, c.table);
        ASSERT_TRUE(lua_istable(L, 1)) << c.table;
        lua_pushlightuserdata(L, &vlua_key_get);
        lua_rawget(L, 1);
        ASSERT_TRUE(lua_istable(L, 2)) << c.table;
        lua_getfield(L, 2, "out");
        lua_pushvalue(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        lua_insert(L, -2);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_FALSE(lua_rawequal(L, 3, 4)) << c.table;
        ASSERT_NE(MarkerAt(3), nullptr) << c.table;
        EXPECT_EQ(MarkerAt(3)->GetValueType(), c.type) << c.table;
        EXPECT_EQ(lua_getmetatable(L, 3), 0);
        lua_pushlightuserdata(L, &vlua_key_set);
        lua_rawget(L, 1);
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "out");
            EXPECT_TRUE(lua_isnil(L, -1)) << "read-only";
        }
        lua_settop(L, 0);
    }
}

TEST_F(TypedMarshalTest, OutTypeModuleMapsDisplayNamesToMarkers)
{
    Run(L, "local a = require('outtype') local b = require('outtype') "
           "local n = 0 for k, v in pairs(a) do n = n + 1 end "
           "return a == b, n, a['QuarnEngine.Vector3'], a['QuarnEngine.Rect'], a['QuarnEngine.Matrix4x4'], "
           "a['QuarnEngine.Color32']");
    ASSERT_EQ(lua_gettop(L), 6);
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_EQ(lua_tonumber(L, 2), 13);
    ASSERT_NE(MarkerAt(3), nullptr);
    ASSERT_NE(MarkerAt(4), nullptr);
    ASSERT_NE(MarkerAt(5), nullptr);
    ASSERT_NE(MarkerAt(6), nullptr);
    EXPECT_EQ(MarkerAt(3)->GetValueType(), managed::ClassOf<QuarnEngine::Vector3>());
    EXPECT_EQ(MarkerAt(4)->GetValueType(), managed::ClassOf<QuarnEngine::Rect>());
    EXPECT_EQ(lua_getmetatable(L, 4), 0);
    // Every key is its marker type's display name.
    EXPECT_EQ(VelmoraLua::LuaMatchTraits<QuarnEngine::Rect>::DisplayName()->GetLength(),
              int32_t(std::string("QuarnEngine.Rect").size()));
    Run(L, "local t = {} for k, v in pairs(require('outtype')) do t[#t + 1] = k end table.sort(t) "
           "return table.concat(t, ',')");
    std::string keys = lua_tostring(L, -1);
    for (const char* name : {"Vector3", "Quaternion", "Vector2", "Color", "Vector4", "Ray", "Bounds", "Touch",
                             "LayerMask", "RaycastHit", "Rect", "Color32", "Matrix4x4"})
        EXPECT_NE(keys.find(name), std::string::npos) << name << " in " << keys;
}
} // namespace luastatetest
