#pragma once
// Bezier: points and first derivatives of quadratic and cubic Bezier curves of 3D points, in
// single precision with the sums formed left to right as written. The point functions and the
// cubic derivative clamp t to 0..1; the quadratic derivative takes t as given.
// Vector3f has the layout of the scripting API's Vector3 value type.
#include "engine/core/math/Vector3f.h"

namespace VelmoraRuntime
{
class Bezier
{
public:
    static Vector3f QuadraticPoint(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float t);
    static Vector3f QuadraticDerivative(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float t);
    static Vector3f CubicPoint(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3, float t);
    static Vector3f CubicDerivative(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3,
                                    float t);

private:
    Bezier() = delete;
};
} // namespace VelmoraRuntime
