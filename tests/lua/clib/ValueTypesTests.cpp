#include <cmath>
#include <string>

#include "tests/lua/clib/LuaFixture.h"
#include "tests/lua/clib/ScriptFixtures.h"

namespace
{
int ReadVector3OfArgument(lua_State* L)
{
    float a, b, c;
    vlua_read_vector3(L, 1, &a, &b, &c);
    return 0;
}
} // namespace

class ValueTypesTests : public LuaFixture
{
protected:
    void Load()
    {
        Ok(kValueTypeScripts);
        ASSERT_EQ(vlua_value_types_open(L), 0);
        lua_settop(L, 0);
    }
};

TEST_F(ValueTypesTests, RoundTripsThroughScriptConstructors)
{
    Load();
    vlua_push_vector3(L, 1.5f, -2.0f, 3.25f);
    float x = 0, y = 0, z = 0, w = 0;
    vlua_read_vector3(L, 1, &x, &y, &z);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    EXPECT_FLOAT_EQ(z, 3.25f);
    EXPECT_EQ(vlua_value_type(L, -1), 1);
    EXPECT_EQ(lua_gettop(L), 1);

    vlua_push_vector2(L, 4, 5);
    vlua_read_vector2(L, 2, &x, &y);
    EXPECT_FLOAT_EQ(x, 4);
    EXPECT_FLOAT_EQ(y, 5);
    EXPECT_EQ(vlua_value_type(L, -1), 3);

    vlua_push_vector4(L, 1, 2, 3, 4);
    vlua_read_vector4(L, lua_gettop(L), &x, &y, &z, &w);
    EXPECT_FLOAT_EQ(w, 4);
    vlua_push_quaternion(L, 0, 0, 0.5f, 1);
    vlua_read_quaternion(L, lua_gettop(L), &x, &y, &z, &w);
    EXPECT_FLOAT_EQ(z, 0.5f);
    EXPECT_FLOAT_EQ(w, 1);
    EXPECT_EQ(vlua_value_type(L, -1), 2);
    vlua_push_color(L, 0.25f, 0.5f, 0.75f, 1);
    vlua_read_color(L, lua_gettop(L), &x, &y, &z, &w);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(z, 0.75f);
    EXPECT_EQ(vlua_value_type(L, -1), 4);
    // Components cross as 32-bit floats.
    vlua_push_vector2(L, 0.1f, 0);
    lua_getfield(L, -1, "x");
    EXPECT_EQ(lua_tonumber(L, -1), (double)0.1f);
    lua_settop(L, 0);

    vlua_push_layermask(L, 0x30);
    EXPECT_EQ(vlua_value_type(L, 1), 9);
    EXPECT_EQ(vlua_read_layermask(L, 1), 0x30);
    lua_pushinteger(L, 5);
    Ok("LayerMask.Get = function() error('not called for numbers') end");
    EXPECT_EQ(vlua_read_layermask(L, 2), 5); // the slot keeps the original Get anyway
    lua_pushliteral(L, "7");
    EXPECT_EQ(vlua_read_layermask(L, 3), 7);
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);
}

TEST_F(ValueTypesTests, MissingTypesFailInOrderKeepingEarlierSlots)
{
    Ok(kValueTypeScripts);
    Ok("Vector2 = nil");
    ASSERT_NE(vlua_value_types_open(L), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "Vector2 does not exist or not be loaded");
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_VECTOR3_NEW);
    lua_getglobal(L, "Vector3");
    lua_getfield(L, -1, "New");
    EXPECT_TRUE(lua_rawequal(L, 1, -1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_VECTOR3_GET);
    lua_getfield(L, 2, "Get");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_rawgeti(L, LUA_REGISTRYINDEX, VLUA_SLOT_VECTOR2_NEW);
    EXPECT_EQ(lua_tointeger(L, -1), VLUA_SLOT_VECTOR2_NEW);
    lua_settop(L, 0);

    struct Case
    {
        const char* removal;
        const char* message;
    };
    const Case cases[] = {
        {"Vector3 = 1", "Vector3 does not exist or not be loaded"},
        {"Vector4 = nil", "Vector4 does not exist or not be loaded"},
        {"Color = nil", "Color does not exist or not be loaded"},
        {"Quaternion = nil", "Quaternion does not exist or not be loaded"},
        {"LayerMask = nil", "LayerMask does not exist or not be loaded"},
        {"Update = nil", "Update function does not exist or not be loaded"},
        {"LateUpdate = {}", "LateUpdate function does not exist or not be loaded"},
        {"FixedUpdate = nil", "FixedUpdate function does not exist or not be loaded"},
    };
    for (const Case& c : cases)
    {
        Ok(kValueTypeScripts);
        Ok(c.removal);
        ASSERT_NE(vlua_value_types_open(L), 0) << c.removal;
        EXPECT_STREQ(lua_tostring(L, -1), c.message);
        lua_settop(L, 0);
    }
}

TEST_F(ValueTypesTests, ScriptErrorsInConvertersPropagate)
{
    Load();
    // A Get that raises propagates to the caller's protected boundary.
    lua_pushcfunction(L, ReadVector3OfArgument);
    lua_pushboolean(L, 1);
    EXPECT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("index"), std::string::npos);
    lua_settop(L, 0);
}

TEST_F(ValueTypesTests, BeatCallsReachFrameFunctions)
{
    Load();
    int top = lua_gettop(L);
    EXPECT_EQ(vlua_beat_update(L, 0.5f, 0.25f), 0);
    lua_settop(L, top);
    EXPECT_EQ(vlua_beat_lateupdate(L), 0);
    lua_settop(L, top);
    EXPECT_EQ(vlua_beat_fixedupdate(L, 0.125f), 0);
    lua_settop(L, top);
    EXPECT_EQ(Eval("table.concat(beats, ' ')"), "U0.5,0.25 L0 F0.125");

    // Redefining the globals later does not change what the beats call.
    Ok("Update = function() error('new update') end");
    EXPECT_EQ(vlua_beat_update(L, 1, 1), 0);
    lua_settop(L, top);

    Load();
    Ok("function Update() error('frame failed') end");
    ASSERT_EQ(vlua_value_types_open(L), 0);
    EXPECT_NE(vlua_beat_update(L, 1, 1), 0);
    std::string msg = lua_tostring(L, -1);
    EXPECT_NE(msg.find("frame failed"), std::string::npos);
    EXPECT_NE(msg.find("stack traceback:"), std::string::npos);
    EXPECT_EQ(lua_tocfunction(L, top + 1), &vlua_traceback); // the handler stays
    lua_settop(L, top);
}
