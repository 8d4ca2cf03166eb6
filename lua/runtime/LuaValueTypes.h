#pragma once
// The value-type tags the scripts' GetLuaValueType answers, their names for type errors, and
// the two engine records the conversions carry that the scripting API does not define yet
// (a touch and a layer mask), laid out as the engine's records.
#include <cstdint>
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Object.h"

struct lua_State;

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

// A value-type code (0 none, 1 Vector3 ... 10 RaycastHit, 11 int64, 12 uint64; at most 64).
// Its text form is the state's name of the code; the 64-entry name table names codes 0 to 10
// and leaves the others empty.
struct LuaValueTypeCode
{
    static const int32_t kCount = 64;
    int32_t code = 0;
    // The table's entry; a code outside 0..63 is the index-out-of-range error.
    static const char* GetName(int32_t code);
    managed::Ref<managed::String> ToString() const;
};

// A boxed reader of the converter table: the value at the position as a boxed value type.
typedef managed::Ref<managed::Object> (*LuaValueReader)(lua_State* L, int32_t position);
// The converter table: codes 1 to 7 and 9 have a reader; every other code below 64 none
// (null); 64 or more (or below 0) is the index-out-of-range error.
LuaValueReader GetValueReader(int32_t code);

// The class records of the two ("QuarnEngine.Touch", "QuarnEngine.LayerMask"): the records
// already registered under those names, else new value-type records.
managed::Class* GetTouchClass();
managed::Class* GetLayerMaskClass();
} // namespace VelmoraLua
