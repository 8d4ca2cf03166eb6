#pragma once
// What both JSON transfers share: the option and meta-flag bits they interpret, the level type
// names of every readable and writable type, the fill value of new array elements, and plain
// records for value types that no engine module defines yet.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector4f.h"

// Transfer options.
const uint32_t kJSONOptionFileIdentifiers = 0x1; // object references as (file id, path id)
const uint32_t kJSONOptionSkipFlagged = 0x2;     // leave out fields flagged kJSONMetaSkippable
// Meta flags; a field's effective flags are its own ORed with its enclosing field's.
const uint32_t kJSONMetaBoolean = 0x100;       // a byte holds a boolean
const uint32_t kJSONMetaSkippable = 0x80000;   // left out under kJSONOptionSkipFlagged
const uint32_t kJSONMetaHexInt64 = 0x1000000;  // 64-bit integers as 16 hexadecimal digits

struct Vector2f;
struct Vector3f;
struct Quaternionf;
struct ColorRGBAf;
struct ColorRGBA32;
struct AABB;
class Matrix4x4f;
class Gradient;
template <class T>
struct KeyframeT;
template <class T>
class AnimationCurveT;
typedef KeyframeT<float> Keyframe;
typedef AnimationCurveT<float> AnimationCurve;
template <typename T>
class PPtr;

// Plain records of value types whose owning modules are not built yet; the JSON forms are
// fixed, so the transfers are written against these. The module that builds one of them moves
// it to its own header and includes that here instead.
// The layer mask.
struct BitField
{
    uint32_t m_Bits = 0;
};
struct PropertyName
{
    int32_t id = 0;
};
struct RectOffset
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// The type name a level takes while a value of T is read (also the current type name under
// which field renames are looked up).
template <typename T>
struct JSONTypeName
{
    static const char* Get() { return T::GetTypeString(); }
};
#define QUARN_JSON_TYPE_NAME(TYPE, NAME)                                                                             \
    template <>                                                                                                        \
    struct JSONTypeName<TYPE>                                                                                          \
    {                                                                                                                  \
        static const char* Get() { return NAME; }                                                                      \
    };
QUARN_JSON_TYPE_NAME(bool, "bool")
QUARN_JSON_TYPE_NAME(int8_t, "SInt8")
QUARN_JSON_TYPE_NAME(uint8_t, "UInt8")
QUARN_JSON_TYPE_NAME(int16_t, "SInt16")
QUARN_JSON_TYPE_NAME(uint16_t, "UInt16")
QUARN_JSON_TYPE_NAME(int32_t, "int")
QUARN_JSON_TYPE_NAME(uint32_t, "unsigned int")
QUARN_JSON_TYPE_NAME(int64_t, "SInt64")
QUARN_JSON_TYPE_NAME(uint64_t, "UInt64")
QUARN_JSON_TYPE_NAME(float, "float")
QUARN_JSON_TYPE_NAME(double, "double")
QUARN_JSON_TYPE_NAME(core::string, "string")
QUARN_JSON_TYPE_NAME(Vector2f, "Vector2f")
QUARN_JSON_TYPE_NAME(Vector3f, "Vector3f")
QUARN_JSON_TYPE_NAME(Vector4f, "Vector4f")
QUARN_JSON_TYPE_NAME(Quaternionf, "Quaternionf")
QUARN_JSON_TYPE_NAME(ColorRGBAf, "ColorRGBA")
QUARN_JSON_TYPE_NAME(ColorRGBA32, "ColorRGBA")
QUARN_JSON_TYPE_NAME(Rectf, "Rectf")
QUARN_JSON_TYPE_NAME(AABB, "AABB")
QUARN_JSON_TYPE_NAME(Matrix4x4f, "Matrix4x4f")
QUARN_JSON_TYPE_NAME(BitField, "BitField")
QUARN_JSON_TYPE_NAME(PropertyName, "string")
QUARN_JSON_TYPE_NAME(Keyframe, "Keyframe")
QUARN_JSON_TYPE_NAME(AnimationCurve, "AnimationCurve")
QUARN_JSON_TYPE_NAME(Gradient, "Gradient")
QUARN_JSON_TYPE_NAME(RectOffset, "RectOffset")
#undef QUARN_JSON_TYPE_NAME

template <typename T, size_t A>
struct JSONTypeName<dynamic_array<T, A>>
{
    static const char* Get() { return "vector"; }
};
template <typename T, typename Alloc>
struct JSONTypeName<std::vector<T, Alloc>>
{
    static const char* Get() { return "vector"; }
};
template <typename T>
struct JSONTypeName<PPtr<T>>
{
    static const char* Get() { return "PPtr<$>"; }
};

// The value a new array element holds before its members are read: zero for numbers, the
// vector, colour, rectangle, box and matrix types, the new value for curves and gradients.
template <typename T>
struct JSONNewElement
{
    static T Make() { return T(); }
};
template <>
struct JSONNewElement<Quaternionf>
{
    static Quaternionf Make();
};
