#pragma once
// QuarnEngine.Quaternion: the rotation value of the scripting API. Same layout as the native
// Quaternionf. The heavy operations are native internal calls; the managed ones are here.
#include <cstdint>
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct Quaternion
{
    float x;
    float y;
    float z;
    float w;

    Quaternion() = default;
    constexpr Quaternion(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static Quaternion get_identity();

    // Euler angles in degrees, made positive.
    Vector3 get_eulerAngles() const;
    void set_eulerAngles(Vector3 degrees) { SetEulerAngles(degrees); }
    void SetEulerAngles(Vector3 degrees);
    static Quaternion Euler(float x, float y, float z);
    static Quaternion EulerVector(Vector3 degrees);
    // The native radians, unscaled and not made positive.
    Vector3 GetEulerRadians() const;
    static Vector3 ToEulerRad(const Quaternion& q);
    static Quaternion FromEulerRad(Vector3 radians);
    static Vector3 MakePositive(Vector3 degrees);

    static Quaternion Multiply(const Quaternion& a, const Quaternion& b);
    static Vector3 MultiplyVector(const Quaternion& q, const Vector3& p);
    static float Dot(const Quaternion& a, const Quaternion& b);
    static bool Equal(const Quaternion& a, const Quaternion& b);
    static bool NotEqual(const Quaternion& a, const Quaternion& b);
    static float Angle(const Quaternion& a, const Quaternion& b);
    void SetLookRotation(Vector3 view, Vector3 up);

    managed::Ref<managed::String> ToString() const;
    int32_t GetHashCode() const;
    bool Equals(const managed::Object* other) const;
};

void RegisterQuaternion(managed::Image& image);
} // namespace QuarnEngine
