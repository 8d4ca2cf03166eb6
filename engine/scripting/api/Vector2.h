#pragma once
// QuarnEngine.Vector2: the two-float value type of the scripting API. Same layout as the
// native Vector2f, so native code may reinterpret one as the other.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Vector3;

struct Vector2
{
    float x;
    float y;

    Vector2() = default;
    constexpr Vector2(float inX, float inY) : x(inX), y(inY) {}

    static Vector2 ctor(float x, float y) { return Vector2{x, y}; }
    static Vector2 get_zero();
    static Vector2 get_one();
    static Vector2 get_up();
    static Vector2 get_down();
    static Vector2 get_left();
    static Vector2 get_right();
    static Vector2 Zero() { return get_zero(); }
    static Vector2 One() { return get_one(); }
    static Vector2 Up() { return get_up(); }
    static Vector2 Right() { return get_right(); }
    // The static table in its order: zero, one, up, down, left, right, +inf, -inf.
    static const Vector2* StaticValues();

    // Index 0 is x, 1 is y; any other raises IndexOutOfRangeException.
    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);

    static Vector2 Scale(Vector2 a, Vector2 b);
    void Normalize();
    Vector2 Normalized() const;
    float Magnitude() const;
    float SqrMagnitude() const;
    static float SqrMagnitudeOf(Vector2 v);
    static float Dot(Vector2 a, Vector2 b);
    static float Angle(Vector2 from, Vector2 to);
    static float Distance(Vector2 a, Vector2 b);
    static Vector2 Add(Vector2 a, Vector2 b);
    static Vector2 Subtract(Vector2 a, Vector2 b);
    static Vector2 Negate(Vector2 v);
    static Vector2 Multiply(Vector2 v, float d);
    static Vector2 Divide(Vector2 v, float d);
    static bool Equal(Vector2 a, Vector2 b);
    static bool NotEqual(Vector2 a, Vector2 b);
    static Vector2 FromVector3(const Vector3& v);
    Vector3 ToVector3() const;

    managed::Ref<managed::String> ToString() const;
    int32_t GetHashCode() const;
    bool Equals(const managed::Object* other) const;
};

void RegisterVector2(managed::Image& image);
// The implicit conversions with Vector3 (after both are registered).
void RegisterVector2Conversions(managed::Image& image);
} // namespace QuarnEngine
