#include "framework/Bezier.h"

namespace bezier_detail
{
// As the scripting API's Clamp01: below 0 gives 0, above 1 gives 1, anything else (NaN
// included) passes through.
inline float Clamp01(float t)
{
    if (t < 0.0f)
        return 0.0f;
    if (t > 1.0f)
        return 1.0f;
    return t;
}
} // namespace bezier_detail

namespace VelmoraRuntime
{
// Each coefficient is a product of floats taken left to right, then scales its vector.
Vector3f Bezier::QuadraticPoint(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float t)
{
    t = bezier_detail::Clamp01(t);
    const float u = 1.0f - t;
    return u * u * p0 + 2.0f * u * t * p1 + t * t * p2;
}

Vector3f Bezier::QuadraticDerivative(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float t)
{
    const float u = 1.0f - t;
    return 2.0f * u * (p1 - p0) + 2.0f * t * (p2 - p1);
}

Vector3f Bezier::CubicPoint(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3, float t)
{
    t = bezier_detail::Clamp01(t);
    const float u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

Vector3f Bezier::CubicDerivative(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& p3,
                                 float t)
{
    t = bezier_detail::Clamp01(t);
    const float u = 1.0f - t;
    return 3.0f * u * u * (p1 - p0) + 6.0f * u * t * (p2 - p1) + 3.0f * t * t * (p3 - p2);
}
} // namespace VelmoraRuntime
