#include "engine/core/math/Vector3f.h"

#include <algorithm>

void OrthoNormalize(Vector3f& n, Vector3f& t)
{
    float len = Magnitude(n);
    if (len > 1e-5f)
        n = n / len;
    else
        n = Vector3f(1.0f, 0.0f, 0.0f);

    t = t - n * Dot(n, t);
    len = Magnitude(t);
    if (len < 1e-5f)
        t = OrthoNormalVector(n);
    else
        t = t / len;
}

Vector3f OrthoNormalVector(const Vector3f& n)
{
    if (std::fabs(n.z) > 0.70710677f)
    {
        float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

Vector3f NormalizeStable(const Vector3f& v, float eps, float& outInverseLength)
{
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::fabs(v[i]) <= eps ? 0.0f : v[i];

    int axis = 0;
    if (std::fabs(c[1]) > std::fabs(c[axis]))
        axis = 1;
    if (std::fabs(c[2]) > std::fabs(c[axis]))
        axis = 2;
    const float m = std::fabs(c[axis]);
    if (m <= 0.0f)
    {
        outInverseLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    const int ia = (axis + 1) % 3;
    const int ib = (axis + 2) % 3;
    const float a = c[ia] / m;
    const float b = c[ib] / m;
    const float g = static_cast<float>(1.0 / std::sqrt(static_cast<double>(a * a + b * b + 1.0f)));
    Vector3f result;
    result[axis] = c[axis] < 0.0f ? -g : g;
    result[ia] = a * g;
    result[ib] = b * g;
    outInverseLength = g / m;
    return result;
}

float ScaledAsin(float a, float b)
{
    return a * std::asin(std::clamp(b, -1.0f, 1.0f));
}
