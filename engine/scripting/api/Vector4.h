#pragma once
// QuarnEngine.Vector4: the four-float value type of the scripting API. Same layout as the
// native Vector4f, so native code may reinterpret one as the other.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Vector2;
struct Vector3;

struct Vector4
{
    float x;
    float y;
    float z;
    float w;

    Vector4() = default;
    constexpr Vector4(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    constexpr Vector4(float inX, float inY) : x(inX), y(inY), z(0.0f), w(0.0f) {}

    static Vector4 ctor(float x, float y, float z, float w) { return Vector4{x, y, z, w}; }
    static Vector4 ctorXY(float x, float y) { return Vector4{x, y, 0.0f, 0.0f}; }
    static Vector4 Zero();
    // zero, one, +inf, -inf.
    static const Vector4* StaticValues();

    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);

    static Vector4 NormalizeValue(Vector4 v);
    void Normalize();
    Vector4 Normalized() const;
    static float Dot(Vector4 a, Vector4 b);
    static float MagnitudeOf(Vector4 v);
    float Magnitude() const { return MagnitudeOf(*this); }
    static float SqrMagnitudeOf(Vector4 v);
    float SqrMagnitude() const { return SqrMagnitudeOf(*this); }
    static Vector4 Add(Vector4 a, Vector4 b);
    static Vector4 Subtract(Vector4 a, Vector4 b);
    static Vector4 Multiply(Vector4 v, float d);
    static Vector4 Divide(Vector4 v, float d);
    static bool Equal(Vector4 a, Vector4 b);
    static Vector4 FromVector3(const Vector3& v);
    static Vector4 FromVector2(const Vector2& v);

    managed::Ref<managed::String> ToString() const;
    int32_t GetHashCode() const;
    bool Equals(const managed::Object* other) const;
};

void RegisterVector4(managed::Image& image);
} // namespace QuarnEngine
