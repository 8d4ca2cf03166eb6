// Numbers, nullable forms, byte buffers and pointers; engine value types on the stack.
#include <cmath>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaValueTypes.h"
#include "tests/lua/runtime/MarshalFixture.h"

namespace luastatetest
{
using VelmoraLua::LuaNative;
using VelmoraLua::LuaStack;
using VelmoraLua::LuaStackOps;

namespace numbersandvalues_detail
{
// Pushes a number, runs the read, answers "overflow" or the value as text.
template <typename T>
std::string Read(lua_State* L, double x, bool check)
{
    lua_pushnumber(L, x);
    std::string out;
    try
    {
        T v = check ? LuaStackOps::CheckInteger<T>(L, -1) : LuaStackOps::ToInteger<T>(L, -1);
        out = std::to_string(int64_t(v));
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        out = t.exception->GetClass() != nullptr && std::string(t.exception->GetClass()->name) == "OverflowException"
                  ? "overflow"
                  : "other";
    }
    lua_settop(L, -2);
    return out;
}
} // namespace numbersandvalues_detail

TEST_F(MarshalTest, IntegerReadsCheckTheRangeBeforeRoundingHalfToEven)
{
    namespace d = numbersandvalues_detail;
    struct Case
    {
        const char* type;
        double x;
        const char* expected;
    };
    const Case cases[] = {
        {"i32", 2.5, "2"},       {"i32", 3.5, "4"},         {"i32", -2.5, "-2"},    {"i8", 127.4, "overflow"},
        {"i8", 126.6, "127"},    {"i8", -128.0, "-128"},    {"i8", -128.2, "overflow"}, {"u8", 300, "overflow"},
        {"u8", 255.4, "overflow"}, {"u8", 255, "255"},      {"u8", -0.3, "overflow"}, {"u8", NAN, "overflow"},
        {"u8", INFINITY, "overflow"}, {"i16", NAN, "overflow"},
        {"i32", NAN, "overflow"},  {"u32", NAN, "overflow"}, {"i32", -INFINITY, "overflow"}, {"i32", -0.0, "0"},    {"u16", 65535, "65535"}, {"u16", 65536, "overflow"},
        {"i16", -32768.4, "overflow"}, {"u32", 4294967295.0, "4294967295"}, {"u32", -0.3, "overflow"},
        {"i32", 2147483647.4, "overflow"}, {"ch", 65.5, "66"}, {"ch", 65535.2, "overflow"},
    };
    for (const Case& c : cases)
    {
        for (bool check : {false, true})
        {
            std::string got;
            std::string t = c.type;
            if (t == "i8")
                got = d::Read<int8_t>(L, c.x, check);
            else if (t == "u8")
                got = d::Read<uint8_t>(L, c.x, check);
            else if (t == "i16")
                got = d::Read<int16_t>(L, c.x, check);
            else if (t == "u16")
                got = d::Read<uint16_t>(L, c.x, check);
            else if (t == "i32")
                got = d::Read<int32_t>(L, c.x, check);
            else if (t == "u32")
                got = d::Read<uint32_t>(L, c.x, check);
            else
            {
                lua_pushnumber(L, c.x);
                try
                {
                    got = std::to_string(int(check ? LuaStackOps::CheckChar(L, -1) : LuaStackOps::ToChar(L, -1)));
                }
                catch (const managed::ManagedExceptionThrow&)
                {
                    got = "overflow";
                }
                lua_settop(L, -2);
            }
            EXPECT_EQ(got, c.expected) << c.type << " " << c.x << (check ? " check" : " to");
        }
    }
    EXPECT_EQ(lua_gettop(L), 0);
    // Numeric strings are numbers to the check; other strings read 0 leniently, fail strictly.
    lua_pushstring(L, "12");
    lua_pushstring(L, "twelve");
    EXPECT_EQ(LuaStackOps::CheckInteger<uint8_t>(L, 1), 12);
    EXPECT_EQ(LuaStackOps::ToInteger<int32_t>(L, 2), 0);
    EXPECT_NE(ExpectBridgeError([&] { LuaStackOps::CheckInteger<int32_t>(L, 2); }).find("number expected, got string"),
              std::string::npos);
    EXPECT_EQ(LuaStackOps::CheckFloat(L, 1), 12.0f);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, NullableFormsReadNilAsAbsent)
{
    lua_pushnil(L);          // 1
    lua_pushboolean(L, 0);   // 2
    lua_pushnumber(L, 0);    // 3
    lua_pushnumber(L, 7.5);  // 4
    auto toBool = &LuaStackOps::ReadNullable<bool, &LuaStackOps::ToBoolean>;
    EXPECT_FALSE(toBool(L, 1).has_value());
    ASSERT_TRUE(toBool(L, 2).has_value());
    EXPECT_FALSE(*toBool(L, 2));
    EXPECT_TRUE(*toBool(L, 3)) << "0 is true to Lua";
    auto toI16 = &LuaStackOps::ReadNullable<int16_t, &LuaStackOps::ToInteger<int16_t>>;
    EXPECT_FALSE(toI16(L, 1).has_value());
    EXPECT_EQ(*toI16(L, 4), 8);
    EXPECT_EQ(*toI16(L, 9), 0) << "none reads as 0, present";
    auto checkI32 = &LuaStackOps::ReadNullable<int32_t, &LuaStackOps::CheckInteger<int32_t>>;
    EXPECT_FALSE(checkI32(L, 1).has_value());
    ExpectBridgeError([&] { checkI32(L, 2); });
    lua_settop(L, 0);

    LuaStackOps::PushNullable<int64_t, &LuaStackOps::PushInt64>(L, std::nullopt);
    EXPECT_TRUE(lua_isnil(L, -1));
    LuaStackOps::PushNullable<int64_t, &LuaStackOps::PushInt64>(L, int64_t(5));
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_TRUE(vlua_int64_check(L, -1));
    LuaStackOps::PushNullable<float, &LuaStackOps::PushNumber<float>>(L, 1.5f);
    EXPECT_EQ(lua_tonumber(L, -1), 1.5);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, ByteBuffersAndPointers)
{
    lua_pushlstring(L, "a\0b", 3);   // 1
    lua_pushnumber(L, 5);             // 2
    lua_pushnil(L);                   // 3
    managed::Ref<managed::Array> bytes = managed::Array::New(managed::Corlib().byte, 2);
    LuaStack::PushVariant(L, bytes.Get()); // 4
    auto go = Live<QuarnEngine::GameObject>();
    Push(go.Get());                   // 5
    lua_newtable(L);                  // 6
    int marker = 0;
    lua_pushlightuserdata(L, &marker); // 7

    managed::Ref<managed::Array> a = LuaStack::ToBytes(L, 1);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->GetLength(), 3u);
    EXPECT_EQ(static_cast<const char*>(a->GetData())[1], '\0');
    EXPECT_EQ(static_cast<const char*>(a->GetData())[2], 'b');
    EXPECT_FALSE(LuaStack::ToBytes(L, 2));
    EXPECT_NE(ExpectBridgeError([&] { LuaStack::CheckBytes(L, 2); }).find("byte[] expected, got number"),
              std::string::npos);
    EXPECT_FALSE(LuaStack::CheckBytes(L, 3));
    EXPECT_EQ(LuaStack::ToBytes(L, 4).Get(), bytes.Get());
    EXPECT_EQ(LuaStack::CheckBytes(L, 4).Get(), bytes.Get());
    std::string cls;
    ManagedError([&] { LuaStack::ToBytes(L, 5); }, &cls);
    EXPECT_EQ(cls, "InvalidCastException");
    ExpectBridgeError([&] { LuaStack::CheckBytes(L, 5); });
    ManagedError([&] { LuaStackOps::ToBuffer(L, 3); }, &cls);
    EXPECT_EQ(cls, "NullReferenceException");
    EXPECT_EQ(LuaStackOps::CheckBuffer(L, 1).length, 3);

    EXPECT_EQ(LuaStackOps::CheckPointer(L, 7), &marker);
    EXPECT_EQ(LuaStackOps::CheckPointer(L, 3), nullptr);
    EXPECT_NE(ExpectBridgeError([&] { LuaStackOps::CheckPointer(L, 6); }).find("IntPtr expected, got table"),
              std::string::npos);
    std::string u1 = ExpectBridgeError([&] { LuaStackOps::CheckUIntPtr(L, 7); });
    std::string u2 = ExpectBridgeError([&] { LuaStackOps::PushUIntPtr(L, VelmoraLua::LuaUIntPtr{1}); });
    EXPECT_EQ(u1, u2);
    EXPECT_FALSE(u1.empty());
    EXPECT_EQ(lua_gettop(L), 7);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, ValueTypeChecksGoByTag)
{
    Run(L, "v3, q, v2, c, v4 = Vector3.New(1, 2, 3), Quaternion.New(0, 0, 0, 1), Vector2.New(4, 5),"
           " Color.New(0.5, 0.25, 0, 1), Vector4.New(1, 2, 3, 4)\n"
           "ray = Ray.New(Vector3.New(0, 0, 2), Vector3.New(1, 2, 3))\n"
           "bounds = Bounds.New(Vector3.New(1, 2, 3), Vector3.New(2, 2, 2)); mask = LayerMask.New(6)");
    for (const char* g : {"v3", "q", "v2", "c", "v4", "ray", "bounds", "mask"})
        lua_getglobal(L, g);
    QuarnEngine::Vector3 v3 = LuaStack::CheckVector3(L, 1);
    EXPECT_EQ(v3.z, 3.0f);
    EXPECT_EQ(LuaStack::CheckQuaternion(L, 2).w, 1.0f);
    EXPECT_EQ(LuaStack::CheckVector2(L, 3).y, 5.0f);
    EXPECT_EQ(LuaStack::CheckColor(L, 4).g, 0.25f);
    EXPECT_EQ(LuaStack::CheckVector4(L, 5).w, 4.0f);
    QuarnEngine::Ray ray = LuaStack::CheckRay(L, 6);
    EXPECT_EQ(ray.m_Direction.z, 1.0f) << "normalised by the managed constructor";
    EXPECT_EQ(ray.m_Origin.y, 2.0f);
    QuarnEngine::Bounds b = LuaStack::CheckBounds(L, 7);
    EXPECT_EQ(b.m_Center.z, 3.0f);
    EXPECT_EQ(b.m_Extents.x, 1.0f);
    EXPECT_EQ(LuaStack::CheckLayerMask(L, 8).m_Mask, 6);
    EXPECT_EQ(lua_gettop(L), 8) << "reads leave the stack as it was";

    std::string m = ExpectBridgeError([&] { LuaStack::CheckVector3(L, 2); });
    EXPECT_NE(m.find("Vector3 expected, got Quaternion"), std::string::npos) << m;
    lua_pushnumber(L, 4);
    m = ExpectBridgeError([&] { LuaStack::CheckLayerMask(L, -1); });
    EXPECT_NE(m.find("LayerMask expected, got number"), std::string::npos) << m;
    // The nullable reads take no tag test: a plain number is the mask itself.
    EXPECT_EQ(LuaStackOps::ReadLayerMask(L, -1).m_Mask, 4);
    EXPECT_EQ(LuaStackOps::ReadLayerMask(L, 8).m_Mask, 6);
    auto nullableV3 = &LuaStackOps::ReadNullable<QuarnEngine::Vector3, &LuaStackOps::CheckVector3>;
    lua_pushnil(L);
    EXPECT_FALSE(nullableV3(L, -1).has_value());
    EXPECT_EQ(nullableV3(L, 1)->y, 2.0f);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, RayAndBoundsCrossThroughTheScriptFunctions)
{
    QuarnEngine::Bounds bounds(QuarnEngine::Vector3(1, 2, 3), QuarnEngine::Vector3(2, 2, 2));
    LuaStack::PushBounds(L, bounds);
    lua_setglobal(L, "b");
    Run(L, "assert(getmetatable(b) == Bounds and b.center.z == 3 and b.extents.x == 1)");
    QuarnEngine::Ray ray(QuarnEngine::Vector3(1, 1, 1), QuarnEngine::Vector3(0, 0, 5));
    LuaStack::PushRay(L, ray);
    lua_setglobal(L, "r");
    Run(L, "assert(getmetatable(r) == Ray and r.origin.x == 1 and r.direction.z == 1)");
    EXPECT_EQ(lua_gettop(L), 0);

    // A failing unpack function: the Lua message, the stack restored.
    Run(L, "function Ray.Get() error('unpack failed') end");
    Run(L, "r2 = Ray.New(Vector3.New(0, 0, 1), Vector3.New())");
    // The state keeps its reference to the original function, so swap it in the registry.
    lua_getglobal(L, "Ray");
    lua_getfield(L, -1, "Get");
    lua_rawseti(L, LUA_REGISTRYINDEX, state->GetStartFunctionReference(3));
    lua_settop(L, 0);
    lua_getglobal(L, "r2");
    std::string m = ExpectBridgeError([&] { LuaStack::ToRay(L, 1); });
    EXPECT_NE(m.find("unpack failed"), std::string::npos) << m;
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(MarshalTest, TouchAndRaycastHitPushTheirConstructorsArguments)
{
    Run(L, "calls = {}\n"
           "local origNew = RaycastHit.New\n"
           "function RecordHit(...) calls.n = select('#', ...); calls.args = {...}; return origNew(...) end");
    lua_getglobal(L, "RecordHit");
    lua_rawseti(L, LUA_REGISTRYINDEX, state->GetStartFunctionReference(4));
    QuarnEngine::RaycastHit hit{};
    hit.m_Distance = 2.5f;
    hit.m_Normal = QuarnEngine::Vector3(0, 1, 0);
    hit.m_Point = QuarnEngine::Vector3(3, 0, 0);
    hit.m_Collider = nullptr;
    LuaStack::PushRaycastHit(L, hit);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "hit");
    Run(L, "assert(calls.n == 6, 'six arguments')\n"
           "assert(calls.args[1] == nil and calls.args[5] == nil and calls.args[6] == nil)\n"
           "assert(hit.distance == 2.5 and hit.normal.y == 1 and hit.point.x == 3)");

    // A packing function answering two values still pushes exactly one.
    Run(L, "function TwoTouches(...) touchArgs = {...}; touchCount = select('#', ...); return Touch.New(...), 'extra' end");
    lua_getglobal(L, "TwoTouches");
    lua_rawseti(L, LUA_REGISTRYINDEX, state->GetStartFunctionReference(5));
    VelmoraLua::LuaTouch touch{};
    touch.m_FingerId = 3;
    touch.m_Position = QuarnEngine::Vector2(1, 2);
    touch.m_PositionDelta = QuarnEngine::Vector2(0.5f, 0);
    touch.m_TapCount = 2;
    touch.m_Phase = 1;
    LuaStack::PushTouch(L, touch, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "touch");
    Run(L, "assert(touchCount == 7)\n"
           "assert(touchArgs[2] == nil and touchArgs[3] == nil and touchArgs[4].x == 0.5, 'flag 1: the delta only')\n"
           "assert(touch.fingerId == 3 and touch.tapCount == 2 and touch.phase == 1)");
}

TEST_F(MarshalTest, ARayAndAMagnitudeReadTheSameInAScriptAndInTheEngine)
{
    // Rows: the direction a script gives; whether the script's own table and the engine's ray
    // agree on it (they part where the engine's float length overflows or its threshold zeroes it).
    struct Row
    {
        float x, y, z;
        bool same, crossedSame;
    };
    const Row rows[] = {{1, 2, 3, true, true},        {0, 0, 5, true, true},       {0.6f, 0.8f, 0, true, true},
                        {1e-4f, 0, 0, true, true},    {0, 0, 0, true, true},       {-7, 0, 1e-3f, true, true},
                        {1e18f, 1e18f, 0, true, true},
                        // Left as they are: the script's ray keeps a direction of length up to 1e-5 that
                        // the engine's ray zeroes (the engine gets the zero); a direction whose float
                        // squares overflow casts the same way on both sides, but its magnitude is the
                        // float length in the engine (infinite) and the double length in the script.
                        {1e-6f, 0, 0, false, true},   {3e19f, 0, 0, false, true}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.z));
        lua_pushnumber(L, r.x);
        lua_setglobal(L, "dx");
        lua_pushnumber(L, r.y);
        lua_setglobal(L, "dy");
        lua_pushnumber(L, r.z);
        lua_setglobal(L, "dz");
        Run(L, "ray = Ray.New(Vector3.New(dx, dy, dz), Vector3.New(1, 2, 3)) "
               "mag = Vector3.New(dx, dy, dz):Magnitude()");
        lua_getglobal(L, "ray");
        const QuarnEngine::Ray crossed = LuaStack::ToRay(L, -1);
        lua_getfield(L, -1, "direction");
        lua_getfield(L, -1, "x");
        lua_getfield(L, -2, "y");
        lua_getfield(L, -3, "z");
        const double sx = lua_tonumber(L, -3), sy = lua_tonumber(L, -2), sz = lua_tonumber(L, -1);
        lua_getglobal(L, "mag");
        const double scriptMagnitude = lua_tonumber(L, -1);
        lua_settop(L, 0);
        const QuarnEngine::Ray engine(QuarnEngine::Vector3(1, 2, 3), QuarnEngine::Vector3(r.x, r.y, r.z));
        const QuarnEngine::Vector3 d = engine.get_direction();
        // What reaches the engine from the script: normalised again there, so within a float's
        // rounding of the engine's own ray, except past the float length's range.
        const QuarnEngine::Vector3 c = crossed.get_direction();
        const bool crossedAgrees =
            std::fabs(c.x - d.x) < 5e-7 && std::fabs(c.y - d.y) < 5e-7 && std::fabs(c.z - d.z) < 5e-7;
        EXPECT_EQ(crossedAgrees, r.crossedSame) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(crossed.get_origin().z, 3.0f);
        const double engineMagnitude = QuarnEngine::Vector3::MagnitudeOf(QuarnEngine::Vector3(r.x, r.y, r.z));
        const bool agree = std::fabs(sx - d.x) < 5e-7 && std::fabs(sy - d.y) < 5e-7 && std::fabs(sz - d.z) < 5e-7 &&
                           std::fabs(scriptMagnitude - engineMagnitude) <= 1e-6 * std::max(1.0, scriptMagnitude);
        EXPECT_EQ(agree, r.same) << sx << " " << sy << " " << sz << " | " << d.x << " " << d.y << " " << d.z << " | "
                                 << scriptMagnitude << " " << engineMagnitude;
    }
}
} // namespace luastatetest
