#pragma once
// QuarnEngine.Vector3: the three-float value type of the scripting API. Same layout as the
// native Vector3f, so native code may reinterpret one as the other.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Vector3
{
    float x;
    float y;
    float z;

    Vector3() = default;
    constexpr Vector3(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    constexpr Vector3(float inX, float inY) : x(inX), y(inY), z(0.0f) {}

    static Vector3 ctor(float x, float y, float z) { return Vector3{x, y, z}; }
    static Vector3 ctorXY(float x, float y) { return Vector3{x, y, 0.0f}; }
    static Vector3 Zero();
    static Vector3 One();
    static Vector3 Up();
    static Vector3 Down();
    static Vector3 Left();
    static Vector3 Right();
    static Vector3 Forward();
    static Vector3 Back();
    // zero, one, up, down, left, right, forward, back, +inf, -inf.
    static const Vector3* StaticValues();

    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);

    static Vector3 Lerp(Vector3 a, Vector3 b, float t);
    static Vector3 Cross(Vector3 a, Vector3 b);
    static Vector3 NormalizeValue(Vector3 v);
    void Normalize();
    Vector3 Normalized() const;
    static float Dot(Vector3 a, Vector3 b);
    static float Angle(Vector3 from, Vector3 to);
    static float Distance(Vector3 a, Vector3 b);
    static Vector3 ClampMagnitude(Vector3 v, float maxLength);
    static float MagnitudeOf(Vector3 v);
    float Magnitude() const { return MagnitudeOf(*this); }
    static float SqrMagnitudeOf(Vector3 v);
    float SqrMagnitude() const { return SqrMagnitudeOf(*this); }
    static Vector3 Min(Vector3 a, Vector3 b);
    static Vector3 Max(Vector3 a, Vector3 b);
    static Vector3 Add(Vector3 a, Vector3 b);
    static Vector3 Subtract(Vector3 a, Vector3 b);
    static Vector3 Negate(Vector3 v);
    static Vector3 Multiply(Vector3 v, float d);
    static Vector3 MultiplyScalarFirst(float d, Vector3 v);
    static Vector3 Divide(Vector3 v, float d);
    static bool Equal(Vector3 a, Vector3 b);
    static bool NotEqual(Vector3 a, Vector3 b);

    managed::Ref<managed::String> ToString() const;
    int32_t GetHashCode() const;
    bool Equals(const managed::Object* other) const;
};

void RegisterVector3(managed::Image& image);
} // namespace QuarnEngine
