#pragma once
// LuaStackOps: the per-type push, check and to operations that the stack traits bind for
// generic code. Numbers cross as doubles; integral reads apply the runtime's conversion rule
// (range checked before rounding, then round half to even); nullable forms read nil as
// absent. One LuaStackOps object is made by each traits registration.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include "lua/runtime/LuaNative.h"

namespace QuarnEngine
{
class GameObject;
class Transform;
struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;
struct Color;
struct Ray;
struct Bounds;
struct RaycastHit;
} // namespace QuarnEngine

namespace VelmoraLua
{
struct LuaTouch;
struct LuaLayerMask;

// The unsigned pointer-sized type: not supported by the bridge.
struct LuaUIntPtr
{
    uintptr_t value;
};

[[noreturn]] void LuaRaiseOverflow();
[[noreturn]] void LuaRaiseInvalidCast(const managed::Class* from, const managed::Class* to);

// The one double-to-integer conversion of every integer a member takes: NaN has no integer
// value and is refused as a number out of range is (the overflow error, which the wrapper edge
// prefixes with the member's name); the range is checked before rounding half to even.
template <typename T>
inline T LuaConvertInteger(double x)
{
    if (!(x >= double(std::numeric_limits<T>::min()) && x <= double(std::numeric_limits<T>::max())))
        LuaRaiseOverflow();
    return T(std::nearbyint(x));
}

class LuaStackOps : public managed::Object
{
public:
    // ---- numbers ----
    template <typename T>
    static void PushNumber(lua_State* L, T value)
    {
        lua_pushnumber(L, double(value));
    }
    template <typename T>
    static T ToInteger(lua_State* L, int32_t index)
    {
        return LuaConvertInteger<T>(lua_tonumber(L, index));
    }
    template <typename T>
    static T CheckInteger(lua_State* L, int32_t index)
    {
        return LuaConvertInteger<T>(LuaNative::CheckNumber(L, index));
    }
    // A 16-bit character reads as a number over 0 to 65535 by the same rule.
    static char16_t ToChar(lua_State* L, int32_t index) { return char16_t(ToInteger<uint16_t>(L, index)); }
    static char16_t CheckChar(lua_State* L, int32_t index) { return char16_t(CheckInteger<uint16_t>(L, index)); }
    static float ToFloat(lua_State* L, int32_t index) { return float(lua_tonumber(L, index)); }
    static float CheckFloat(lua_State* L, int32_t index) { return float(LuaNative::CheckNumber(L, index)); }
    static double ToDouble(lua_State* L, int32_t index) { return lua_tonumber(L, index); }
    static bool ToBoolean(lua_State* L, int32_t index) { return vlua_tobool(L, index) != 0; }
    static void PushBool(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
    static void PushInt64(lua_State* L, int64_t value) { vlua_int64_push(L, value); }
    static void PushUInt64(lua_State* L, uint64_t value) { vlua_uint64_push(L, value); }
    static int64_t ToInt64(lua_State* L, int32_t index) { return vlua_int64_get(L, index); }
    static uint64_t ToUInt64(lua_State* L, int32_t index) { return vlua_uint64_get(L, index); }

    // ---- nullable forms: nil is absent ----
    template <typename T, void (*Push)(lua_State*, T)>
    static void PushNullable(lua_State* L, std::optional<T> value)
    {
        if (!value)
            lua_pushnil(L);
        else
            Push(L, *value);
    }
    template <typename T, T (*Read)(lua_State*, int32_t)>
    static std::optional<T> ReadNullable(lua_State* L, int32_t index)
    {
        if (lua_type(L, index) == LUA_TNIL)
            return std::nullopt;
        return Read(L, index);
    }

    // ---- byte buffers ----
    static LuaBytes ToBuffer(lua_State* L, int32_t index);
    static LuaBytes CheckBuffer(lua_State* L, int32_t index);
    static void PushBuffer(lua_State* L, LuaBytes buffer) { LuaNative::PushBytes(L, buffer); }

    // ---- pointers ----
    static void* CheckPointer(lua_State* L, int32_t index);
    static void PushPointer(lua_State* L, void* p) { lua_pushlightuserdata(L, p); }
    [[noreturn]] static void PushUIntPtr(lua_State* L, LuaUIntPtr value);
    [[noreturn]] static LuaUIntPtr CheckUIntPtr(lua_State* L, int32_t index);

    // ---- reference types (the to-reads never raise the Lua argument error) ----
    static managed::Object* ToIterator(lua_State* L, int32_t index);
    static managed::Object* ToType(lua_State* L, int32_t index);
    static managed::Object* ToEvent(lua_State* L, int32_t index);
    static QuarnEngine::Transform* ToTransform(lua_State* L, int32_t index);
    static QuarnEngine::GameObject* ToGameObject(lua_State* L, int32_t index);
    static managed::Object* ToAnyObject(lua_State* L, int32_t index);
    static managed::Object* CheckEvent(lua_State* L, int32_t index);
    static QuarnEngine::Transform* CheckTransform(lua_State* L, int32_t index);
    static QuarnEngine::GameObject* CheckGameObject(lua_State* L, int32_t index);
    static void PushGameObject(lua_State* L, QuarnEngine::GameObject* object);
    static void PushTransform(lua_State* L, QuarnEngine::Transform* object);
    // PushTyped with the main state's delegate metatable, and PushVariant.
    static void PushTypedObject(lua_State* L, managed::Object* object);
    static void PushVariantObject(lua_State* L, managed::Object* object);
    // The event operand class ("VelmoraLua.LuaEventOperand").
    static managed::Class* EventOperandClass();

    // ---- nullable engine value types ----
    static QuarnEngine::Vector3 ReadVector3(lua_State* L, int32_t index);
    static QuarnEngine::Quaternion ReadQuaternion(lua_State* L, int32_t index);
    static QuarnEngine::Vector2 ReadVector2(lua_State* L, int32_t index);
    static QuarnEngine::Color ReadColor(lua_State* L, int32_t index);
    static QuarnEngine::Vector4 ReadVector4(lua_State* L, int32_t index);
    static LuaLayerMask ReadLayerMask(lua_State* L, int32_t index);
    static void PushVector3(lua_State* L, QuarnEngine::Vector3 v);
    static void PushQuaternion(lua_State* L, QuarnEngine::Quaternion q);
    static void PushVector2(lua_State* L, QuarnEngine::Vector2 v);
    static void PushColor(lua_State* L, QuarnEngine::Color c);
    static void PushVector4(lua_State* L, QuarnEngine::Vector4 v);
    static void PushLayerMask(lua_State* L, LuaLayerMask m);
    static void PushRay(lua_State* L, QuarnEngine::Ray r);
    static void PushBounds(lua_State* L, QuarnEngine::Bounds b);
    static void PushTouch(lua_State* L, LuaTouch t);
    static void PushRaycastHit(lua_State* L, QuarnEngine::RaycastHit h);
    static QuarnEngine::Vector3 CheckVector3(lua_State* L, int32_t index);
    static QuarnEngine::Quaternion CheckQuaternion(lua_State* L, int32_t index);
    static QuarnEngine::Vector2 CheckVector2(lua_State* L, int32_t index);
    static QuarnEngine::Color CheckColor(lua_State* L, int32_t index);
    static QuarnEngine::Vector4 CheckVector4(lua_State* L, int32_t index);
    static QuarnEngine::Ray CheckRay(lua_State* L, int32_t index);
    static QuarnEngine::Bounds CheckBounds(lua_State* L, int32_t index);
    static LuaLayerMask CheckLayerMask(lua_State* L, int32_t index);
    static QuarnEngine::Ray ToRay(lua_State* L, int32_t index);
    static QuarnEngine::Bounds ToBounds(lua_State* L, int32_t index);
};
} // namespace VelmoraLua
