#pragma once
// Three-float vector and the small vector functions every module uses.
#include <cmath>

struct Vector3f
{
    float x, y, z;

    constexpr Vector3f() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector3f& operator+=(const Vector3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3f& operator-=(const Vector3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    static constexpr int kComponents = 3;
};

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator-(const Vector3f& a) { return Vector3f(-a.x, -a.y, -a.z); }
inline Vector3f operator*(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator*(float s, const Vector3f& a) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator/(const Vector3f& a, float s) { return Vector3f(a.x / s, a.y / s, a.z / s); }

inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
inline float Magnitude(const Vector3f& v) { return std::sqrt(Dot(v, v)); }
inline Vector3f Normalize(const Vector3f& v) { return v / Magnitude(v); }
// v itself, or v times 2^-70 when v is finite and its squares overflow the float range (a
// difference of positions past about 1.8e19): the same direction, with a length that a float holds.
// Rotations built from a direction take it through this first.
inline Vector3f ScaledIntoFloatRange(const Vector3f& v)
{
    if (std::isfinite(Dot(v, v)) || !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return v;
    return v * 8.47032947e-22f;
}

// n becomes unit length ((1, 0, 0) when shorter than 1e-5); t becomes a unit vector
// perpendicular to it.
void OrthoNormalize(Vector3f& normal, Vector3f& tangent);
// A unit vector perpendicular to the unit vector n.
Vector3f OrthoNormalVector(const Vector3f& n);
// Normalizes by the largest component first so that tiny and huge vectors keep their
// precision; components with |c| <= eps count as 0. All-zero gives (0, 1, 0) and 0.
Vector3f NormalizeStable(const Vector3f& v, float eps, float& outInverseLength);
// a * asin(b), b clamped to [-1, 1].
float ScaledAsin(float a, float b);
