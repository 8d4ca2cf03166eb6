#include "engine/core/geometry/ConvexClip.h"

#include <cmath>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"

bool ClipPolygonAgainstPlane(uint8_t n, const Vector3f* points, const Plane& plane, uint8_t& outCount,
                             Vector3f* outPoints, uint8_t& capCount, Vector3f* capPoints)
{
    if (n <= 2)
    {
        outCount = 0;
        return false;
    }
    uint8_t outside[256];
    for (int k = 0; k < n; ++k)
        outside[k] = plane.GetDistanceToPoint(points[k]) < 0.0f ? 1 : 0;

    int emitted = 0;
    for (int k = 0; k < n; ++k)
    {
        const int next = k + 1 == n ? 0 : k + 1;
        Vector3f hit;
        if (!outside[k] && !outside[next])
            outPoints[emitted++] = points[next];
        else if (!outside[k])
        {
            if (IntersectSegmentPlane(points[k], points[next], plane, hit))
            {
                outPoints[emitted++] = hit;
                capPoints[capCount++] = hit;
            }
        }
        else if (!outside[next])
        {
            if (IntersectSegmentPlane(points[k], points[next], plane, hit))
            {
                outPoints[emitted++] = hit;
                capPoints[capCount++] = hit;
            }
            outPoints[emitted++] = points[next];
        }
    }
    outCount = static_cast<uint8_t>(emitted);
    return outCount != 0;
}

void CalculateClipSpaceBoundsOfPolygons(const Vector3f* points, const uint8_t* counts, int polygonCount,
                                        const Plane& plane, const Matrix4x4f& m, MinMaxAABB& bounds)
{
    Vector3f clipped[512];
    Vector3f caps[512];
    const Vector3f* polygon = points;
    for (int p = 0; p < polygonCount; ++p)
    {
        uint8_t count = 0, capCount = 0;
        ClipPolygonAgainstPlane(counts[p], polygon, plane, count, clipped, capCount, caps);
        polygon += counts[p];
        for (int i = 0; i < count; ++i)
        {
            const Vector3f& v = clipped[i];
            const float w = m.Get(3, 0) * v.x + m.Get(3, 1) * v.y + m.Get(3, 2) * v.z + m.Get(3, 3);
            Vector3f projected(0.0f, 0.0f, 0.0f);
            if (std::fabs(w) > 0.0000001f)
                projected = m.MultiplyPoint3(v) / w;
            bounds.Encapsulate(projected);
        }
    }
    if (bounds.min.x < -1.0f)
        bounds.min.x = -1.0f;
    if (bounds.min.y < -1.0f)
        bounds.min.y = -1.0f;
    if (bounds.max.x > 1.0f)
        bounds.max.x = 1.0f;
    if (bounds.max.y > 1.0f)
        bounds.max.y = 1.0f;
}

namespace
{
// Six quads cut by six planes (plus up to five caps) stay far below these bounds.
const int kMaxPolygons = 32;
const int kMaxPoints = 1024;

struct PolygonBuffer
{
    Vector3f points[kMaxPoints];
    uint8_t counts[kMaxPolygons];
    int polygonCount;
    int pointCount;
};

// Slab test of the ray p + t*dir against the box, axes z, y, x; false when it misses.
bool RayExitFromBox(const Vector3f& p, const Vector3f& dir, const MinMaxAABB& box, float& outExit)
{
    float tmin = 0.0f, tmax = 1e30f;
    for (int axis = 2; axis >= 0; --axis)
    {
        if (std::fabs(dir[axis]) <= 1e-10f)
        {
            if (p[axis] < box.min[axis] || p[axis] > box.max[axis])
                return false;
            continue;
        }
        const float inv = 1.0f / dir[axis];
        float t1 = (box.min[axis] - p[axis]) * inv;
        float t2 = (box.max[axis] - p[axis]) * inv;
        if (t1 > t2)
        {
            const float t = t1;
            t1 = t2;
            t2 = t;
        }
        if (t1 > tmin)
            tmin = t1;
        if (t2 < tmax)
            tmax = t2;
        if (tmin > tmax)
            return false;
    }
    outExit = tmax;
    return true;
}
} // namespace

void GetClippedFrustumLightPoints(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box,
                                  dynamic_array<Vector3f>& outPoints)
{
    const Plane planes[6] = {Plane(Vector3f(0, 1, 0), -box.min.y), Plane(Vector3f(0, -1, 0), box.max.y),
                             Plane(Vector3f(1, 0, 0), -box.min.x), Plane(Vector3f(-1, 0, 0), box.max.x),
                             Plane(Vector3f(0, 0, 1), -box.min.z), Plane(Vector3f(0, 0, -1), box.max.z)};
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};

    PolygonBuffer buffers[2];
    PolygonBuffer* src = &buffers[0];
    PolygonBuffer* dst = &buffers[1];
    src->polygonCount = 6;
    src->pointCount = 24;
    for (int f = 0; f < 6; ++f)
    {
        src->counts[f] = 4;
        for (int k = 0; k < 4; ++k)
            src->points[f * 4 + k] = corners[kFaces[f][k]];
    }

    Vector3f caps[256];
    for (int p = 0; p < 6; ++p)
    {
        dst->polygonCount = 0;
        dst->pointCount = 0;
        uint8_t capCount = 0;
        int read = 0;
        for (int poly = 0; poly < src->polygonCount; ++poly)
        {
            const uint8_t n = src->counts[poly];
            // Each polygon may need up to 2n output points and n cap points.
            if (dst->pointCount + 2 * n > kMaxPoints || dst->polygonCount >= kMaxPolygons || capCount + n > 255)
                break;
            uint8_t outCount = 0;
            if (ClipPolygonAgainstPlane(n, src->points + read, planes[p], outCount, dst->points + dst->pointCount,
                                        capCount, caps))
            {
                dst->counts[dst->polygonCount++] = outCount;
                dst->pointCount += outCount;
            }
            read += n;
        }
        if (dst->polygonCount == 0)
            return;
        if (p < 5 && capCount > 0 && dst->polygonCount < kMaxPolygons && dst->pointCount + capCount <= kMaxPoints)
        {
            for (int i = 0; i < capCount; ++i)
                dst->points[dst->pointCount + i] = caps[i];
            dst->counts[dst->polygonCount++] = capCount;
            dst->pointCount += capCount;
        }
        PolygonBuffer* t = src;
        src = dst;
        dst = t;
    }

    outPoints.reserve(outPoints.size() + src->pointCount * 2);
    const Vector3f toLight = -lightDirection;
    for (int i = 0; i < src->pointCount; ++i)
    {
        const Vector3f& point = src->points[i];
        outPoints.push_back(point);
        float exit;
        if (RayExitFromBox(point, toLight, box, exit))
            outPoints.push_back(point + toLight * exit);
    }
}

void CalculateFrustumBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f p0 = corners[0], p1 = corners[3], p2 = corners[5], p3 = corners[7];
    Vector3f c = (p2 + p3) * 0.5f;
    float r2 = SqrMagnitude(p2 - c);
    if (SqrMagnitude(p0 - c) <= r2 && SqrMagnitude(p1 - c) <= r2)
    {
        outCenter = c;
        outRadius = std::sqrt(r2);
        return;
    }
    c = (p0 + p1) * 0.5f;
    r2 = SqrMagnitude(p0 - c);
    if (SqrMagnitude(p2 - c) <= r2 && SqrMagnitude(p3 - c) <= r2)
    {
        outCenter = c;
        outRadius = std::sqrt(r2);
        return;
    }
    const Vector3f points[4] = {p0, p1, p2, p3};
    CalculateCircumsphere(points, outCenter, outRadius);
}

namespace
{
float Determinant(const float rows[4][4])
{
    Matrix4x4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = rows[r][c];
    return m.GetDeterminant();
}
} // namespace

void CalculateCircumsphere(const Vector3f points[4], Vector3f& outCenter, float& outRadius)
{
    float a[4][4], dx[4][4], dy[4][4], dz[4][4], c[4][4];
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& p = points[i];
        const float sq = p.x * p.x + p.y * p.y + p.z * p.z;
        const float ra[4] = {p.x, p.y, p.z, 1.0f};
        const float rx[4] = {sq, p.y, p.z, 1.0f};
        const float ry[4] = {p.x, sq, p.z, 1.0f};
        const float rz[4] = {p.x, p.y, sq, 1.0f};
        const float rc[4] = {sq, p.x, p.y, p.z};
        for (int k = 0; k < 4; ++k)
        {
            a[i][k] = ra[k];
            dx[i][k] = rx[k];
            dy[i][k] = ry[k];
            dz[i][k] = rz[k];
            c[i][k] = rc[k];
        }
    }
    const float da = Determinant(a);
    const double inv = 0.5 / static_cast<double>(da);
    const Vector3f center(static_cast<float>(Determinant(dx) * inv), static_cast<float>(Determinant(dy) * inv),
                          static_cast<float>(Determinant(dz) * inv));
    outCenter = center;
    outRadius = std::sqrt(SqrMagnitude(center) - Determinant(c) / da);
}
