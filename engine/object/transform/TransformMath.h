#pragma once
// Small value helpers shared by the transform sources (not part of the public interface).
#include <cmath>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

namespace transform_math
{
inline Vector3f Rotate(const Quaternionf& q, const Vector3f& v)
{
    // Two-cross-product form: v + w*t + cross(q.xyz, t), t = 2*cross(q.xyz, v).
    const Vector3f u(q.x, q.y, q.z);
    const Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}
inline Quaternionf Mul(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf Conj(const Quaternionf& q)
{
    return Quaternionf(-q.x, -q.y, -q.z, q.w);
}
inline float SignOf(float v)
{
    return std::signbit(v) ? -1.0f : 1.0f;
}
inline Quaternionf Mirror(Quaternionf q, const Vector3f& s)
{
    const float sx = SignOf(s.x), sy = SignOf(s.y), sz = SignOf(s.z);
    if (sy * sz < 0.0f)
        q.x = -q.x;
    if (sx * sz < 0.0f)
        q.y = -q.y;
    if (sx * sy < 0.0f)
        q.z = -q.z;
    return q;
}
inline float InvScale1(float s)
{
    return std::fabs(s) < 1e-9f ? 0.0f : 1.0f / s;
}
inline Vector3f InvScale(const Vector3f& s)
{
    return Vector3f(InvScale1(s.x), InvScale1(s.y), InvScale1(s.z));
}
inline Vector3f Scale(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
// R(q) as a 3x3 matrix, column-major.
inline Matrix3x3f RotationMatrix(const Quaternionf& q)
{
    Matrix3x3f m;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.Get(0, 0) = 1 - 2 * (y * y + z * z);
    m.Get(0, 1) = 2 * (x * y - z * w);
    m.Get(0, 2) = 2 * (x * z + y * w);
    m.Get(1, 0) = 2 * (x * y + z * w);
    m.Get(1, 1) = 1 - 2 * (x * x + z * z);
    m.Get(1, 2) = 2 * (y * z - x * w);
    m.Get(2, 0) = 2 * (x * z - y * w);
    m.Get(2, 1) = 2 * (y * z + x * w);
    m.Get(2, 2) = 1 - 2 * (x * x + y * y);
    return m;
}
inline Matrix3x3f Mul3(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f r;
    for (int c = 0; c < 3; ++c)
        for (int rr = 0; rr < 3; ++rr)
            r.Get(rr, c) = a.Get(rr, 0) * b.Get(0, c) + a.Get(rr, 1) * b.Get(1, c) + a.Get(rr, 2) * b.Get(2, c);
    return r;
}
// R(q)·diag(s)
inline Matrix3x3f RotationScale(const Quaternionf& q, const Vector3f& s)
{
    Matrix3x3f m = RotationMatrix(q);
    for (int r = 0; r < 3; ++r)
    {
        m.Get(r, 0) *= s.x;
        m.Get(r, 1) *= s.y;
        m.Get(r, 2) *= s.z;
    }
    return m;
}
inline Vector3f Mul3(const Matrix3x3f& m, const Vector3f& v)
{
    return Vector3f(m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z,
                    m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z,
                    m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z);
}
inline Matrix3x3f Transposed(const Matrix3x3f& m)
{
    Matrix3x3f r;
    for (int c = 0; c < 3; ++c)
        for (int rr = 0; rr < 3; ++rr)
            r.Get(rr, c) = m.Get(c, rr);
    return r;
}
} // namespace transform_math
