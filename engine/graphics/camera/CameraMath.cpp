#include "engine/graphics/camera/CameraMath.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace cameramath_detail
{
// Rectangles come from scripts: NaN and values past the 32-bit range must not reach an
// undefined float-to-integer conversion.
int64_t FloorToInt64(float v)
{
    if (!(v == v))
        return 0;
    const double f = std::floor(double(v));
    if (f <= -2147483648.0)
        return INT32_MIN;
    if (f >= 2147483647.0)
        return INT32_MAX;
    return int64_t(f);
}

int64_t TruncToUnsigned(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (double(v) >= 4294967295.0)
        return UINT32_MAX;
    return int64_t(uint32_t(v));
}

int32_t ClampToInt32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
}

Plane NormalizedPlane(float x, float y, float z, float w)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f)
    {
        const float inverse = 1.0f / length;
        return Plane(Vector3f(x * inverse, y * inverse, z * inverse), w * inverse);
    }
    return Plane(Vector3f(x, y, z), w);
}
} // namespace cameramath_detail

void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[kPlaneFrustumCount])
{
    const float r3[4] = {m.Get(3, 0), m.Get(3, 1), m.Get(3, 2), m.Get(3, 3)};
    for (int row = 0; row < 3; ++row)
    {
        const float r[4] = {m.Get(row, 0), m.Get(row, 1), m.Get(row, 2), m.Get(row, 3)};
        planes[row * 2] = cameramath_detail::NormalizedPlane(r3[0] + r[0], r3[1] + r[1], r3[2] + r[2], r3[3] + r[3]);
        planes[row * 2 + 1] =
            cameramath_detail::NormalizedPlane(r3[0] - r[0], r3[1] - r[1], r3[2] - r[2], r3[3] - r[3]);
    }
}

Vector3f NormalizeRobust(const Vector3f& v, float epsilon, float& outInverseLength)
{
    float c[3] = {v.x, v.y, v.z};
    float largest = 0.0f;
    for (float& x : c)
    {
        if (std::fabs(x) <= epsilon)
            x = 0.0f;
        largest = std::max(largest, std::fabs(x));
    }
    if (largest == 0.0f)
    {
        outInverseLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }
    const Vector3f scaled(c[0] / largest, c[1] / largest, c[2] / largest);
    const float inverseScaled = 1.0f / std::sqrt(Dot(scaled, scaled));
    outInverseLength = inverseScaled / largest;
    return scaled * inverseScaled;
}

float ExtractProjectionPlanesSafeFar(const Matrix4x4f& m, Plane planes[kPlaneFrustumCount])
{
    ExtractProjectionPlanes(m, planes);
    const float x = m.Get(3, 0) - m.Get(2, 0), y = m.Get(3, 1) - m.Get(2, 1), z = m.Get(3, 2) - m.Get(2, 2);
    const float w = m.Get(3, 3) - m.Get(2, 3);
    float inverseLength = 0.0f;
    const Vector3f normal = NormalizeRobust(Vector3f(x, y, z), 1e-6f, inverseLength);
    planes[kPlaneFrustumFar] = Plane(normal, w * inverseLength);
    return planes[kPlaneFrustumFar].distance;
}

RectInt RectfToRectInt(const Rectf& rect)
{
    using namespace cameramath_detail;
    const int64_t x = FloorToInt64(rect.x + 0.5f);
    const int64_t y = FloorToInt64(rect.y + 0.5f);
    RectInt out;
    out.x = int32_t(x);
    out.y = int32_t(y);
    out.width = ClampToInt32(TruncToUnsigned(rect.x + rect.width + 0.5f) - x);
    out.height = ClampToInt32(TruncToUnsigned(rect.y + rect.height + 0.5f) - y);
    return out;
}
