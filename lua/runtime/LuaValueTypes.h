#pragma once
// The value-type tags the scripts' GetLuaValueType answers, their names for type errors, and
// the two engine records the conversions carry that the scripting API does not define yet
// (a touch and a layer mask), laid out as the engine's records.
#include <cstdint>
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Class;
class String;
} // namespace managed

namespace VelmoraLua
{
enum LuaValueType : int32_t
{
    kLuaValueNone = 0,
    kLuaValueVector3 = 1,
    kLuaValueQuaternion = 2,
    kLuaValueVector2 = 3,
    kLuaValueColor = 4,
    kLuaValueVector4 = 5,
    kLuaValueRay = 6,
    kLuaValueBounds = 7,
    kLuaValueTouch = 8,
    kLuaValueLayerMask = 9,
    kLuaValueRaycastHit = 10,
    kLuaValueInt64 = 11,
    kLuaValueUInt64 = 12,
};

struct LuaValueTypeNames
{
    // The name of a tag; tags without a name answer "Unknown".
    static managed::String* Get(int32_t tag);
};

// A touch as the engine records it (68 bytes).
struct LuaTouch
{
    int32_t m_FingerId;
    QuarnEngine::Vector2 m_Position;
    QuarnEngine::Vector2 m_RawPosition;
    QuarnEngine::Vector2 m_PositionDelta;
    float m_TimeDelta;
    int32_t m_TapCount;
    int32_t m_Phase;
    int32_t m_Type;
    float m_Pressure;
    float m_MaximumPossiblePressure;
    float m_Radius;
    float m_RadiusVariance;
    float m_AltitudeAngle;
    float m_AzimuthAngle;
};
static_assert(sizeof(LuaTouch) == 68, "a touch value is 68 bytes");

struct LuaLayerMask
{
    int32_t m_Mask;
};

// The class records of the two ("QuarnEngine.Touch", "QuarnEngine.LayerMask"): the records
// already registered under those names, else new value-type records.
managed::Class* GetTouchClass();
managed::Class* GetLayerMaskClass();
} // namespace VelmoraLua
