#include "engine/core/geometry/Intersection.h"

#include <cmath>
#include <limits>
#include <xmmintrin.h>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"


bool IntersectAABBPlanes(const AABB& box, const Plane* planes)
{
    // Six planes are cheaper to test all at once than to branch per plane: which plane culls a
    // box is unpredictable in culling loops. The answer is the same as the early-out form.
    bool behind = false;
    for (int i = 0; i < 6; ++i)
        behind |= BoxBehindPlane(box, planes[i]);
    return !behind;
}

bool IntersectAABBPlanesCount(const AABB& box, const Plane* planes, int count)
{
    return IntersectAABBPlanesCountInline(box, planes, count);
}

bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask)
{
    // Walks the set bits themselves, so a mask with bit 31 set ends like any other.
    while (mask != 0)
    {
        const int i = __builtin_ctz(mask);
        mask &= mask - 1;
        if (BoxBehindPlane(box, planes[i]))
            return false;
    }
    return true;
}

bool TestPlanesAABB(const Plane* planes, int count, const AABB& bounds)
{
    // A 32-bit mask covers 32 planes; longer sets are tested in full, in order.
    if (count > 32)
        return IntersectAABBPlanesCount(bounds, planes, count);
    uint32_t mask;
    if (count == 6)
        mask = 63;
    else
    {
        mask = 0;
        for (int i = 0; i < count; ++i)
            mask |= 1u << i;
    }
    return IntersectAABBPlanesMasked(bounds, planes, mask);
}

int TransposePlanesSoA(const Plane* planes, int count, PlaneBlock* outBlocks)
{
    if (count <= 0)
        return 0;
    for (int s = 0, b = 0; s < count; s += 4, ++b)
    {
        for (int k = 0; k < 4; ++k)
        {
            const int index = s + k < count - 1 ? s + k : count - 1;
            const Plane& p = planes[index];
            outBlocks[b].nx[k] = p.normal.x;
            outBlocks[b].ny[k] = p.normal.y;
            outBlocks[b].nz[k] = p.normal.z;
            outBlocks[b].d[k] = p.distance;
        }
    }
    return (count + 3) & ~3;
}

bool IntersectAABBPlanesSoA(const AABB& box, const PlaneBlock* blocks, int planeCount)
{
    const __m128 cx = _mm_set1_ps(box.center.x), cy = _mm_set1_ps(box.center.y), cz = _mm_set1_ps(box.center.z);
    const __m128 ex = _mm_set1_ps(box.extent.x), ey = _mm_set1_ps(box.extent.y), ez = _mm_set1_ps(box.extent.z);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (int s = 0, b = 0; s < planeCount; s += 4, ++b)
    {
        const __m128 nx = _mm_load_ps(blocks[b].nx), ny = _mm_load_ps(blocks[b].ny), nz = _mm_load_ps(blocks[b].nz);
        __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz));
        dist = _mm_add_ps(dist, _mm_load_ps(blocks[b].d));
        const __m128 support = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, nx), ex),
                                                     _mm_mul_ps(_mm_andnot_ps(signMask, ny), ey)),
                                          _mm_mul_ps(_mm_andnot_ps(signMask, nz), ez));
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(dist, support), _mm_setzero_ps())) != 0)
            return false;
    }
    return true;
}

bool IntersectSpherePlanesSoA(const Vector3f& center, float radius, const PlaneBlock* blocks, int planeCount)
{
    const __m128 cx = _mm_set1_ps(center.x), cy = _mm_set1_ps(center.y), cz = _mm_set1_ps(center.z);
    const __m128 negRadius = _mm_set1_ps(-radius);
    for (int s = 0, b = 0; s < planeCount; s += 4, ++b)
    {
        __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(blocks[b].nx), cx), _mm_mul_ps(_mm_load_ps(blocks[b].ny), cy)),
                                 _mm_mul_ps(_mm_load_ps(blocks[b].nz), cz));
        dist = _mm_add_ps(dist, _mm_load_ps(blocks[b].d));
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, negRadius)) != 0)
            return false;
    }
    return true;
}

float CalculateMinDistanceBehindPlanes(const Vector3f& point, const Plane* planes, int count)
{
    bool found = false;
    float best = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float d = planes[i].GetDistanceToPoint(point);
        if (d < 0.0f && (!found || d > best))
        {
            best = d;
            found = true;
        }
    }
    return found ? -best : 0.0f;
}

bool IntersectRayPlaneFrontFace(const Ray& ray, const Plane& plane, float& outT)
{
    const float denom = Dot(ray.direction, plane.normal);
    if (denom > 0.0f || std::fabs(denom) <= 0.000001f)
        return false;
    outT = (-Dot(plane.normal, ray.origin) - plane.distance) / denom;
    return outT > 0.0f;
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& outT)
{
    const float denom = Dot(ray.direction, plane.normal);
    if (std::fabs(denom) <= 0.000001f)
        return false;
    outT = (-Dot(plane.normal, ray.origin) - plane.distance) / denom;
    return outT > 0.0f;
}

float FindNearestPlaneHit(const Ray& ray, const Plane* planes, int count, int& outIndex)
{
    outIndex = -1;
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        float t;
        if (IntersectRayPlaneFrontFace(ray, planes[i], t) && t < best)
        {
            best = t;
            outIndex = i;
        }
    }
    return outIndex == -1 ? -1.0f : best;
}

bool IntersectSegmentPlane(const Vector3f& start, const Vector3f& end, const Plane& plane, Vector3f& outPoint)
{
    const Vector3f dir = end - start;
    const float denom = Dot(dir, plane.normal);
    if (std::fabs(denom) <= 0.000001f)
        return false;
    const float t = (-Dot(plane.normal, start) - plane.distance) / denom;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    outPoint = start + dir * t;
    return true;
}

bool IntersectSegmentLine2D(const Vector2f& a0, const Vector2f& a1, const Vector2f& b0, const Vector2f& b1,
                            Vector2f& outPoint)
{
    const Vector2f u = a1 - a0;
    const Vector2f v = b1 - b0;
    const float denom = u.x * v.y - u.y * v.x;
    if (std::fabs(denom) <= 0.000001f)
        return false;
    const Vector2f w = b0 - a0;
    const float t = (w.x * v.y - v.x * w.y) / denom;
    if (!(t >= -0.00001f && t <= 1.00001f))
        return false;
    outPoint = a0 + u * t;
    return true;
}

Vector2f ClosestPointOnSegment2D(const Vector2f& point, const Vector2f& a, const Vector2f& b)
{
    Vector2f d = b - a;
    const float len = Magnitude(d);
    if (len > 0.00001f)
        d = d / len;
    float t = Dot(point - a, d);
    if (t > len)
        t = len;
    if (t < 0.0f)
        t = 0.0f;
    return a + d * t;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float* outT)
{
    const Vector3f e1 = b - a;
    const Vector3f e2 = c - a;
    const Vector3f p = Cross(ray.direction, e2);
    const float det = Dot(e1, p);
    if (!(std::fabs(det) >= 0.000001f))
        return false;
    const float inv = 1.0f / det;
    const Vector3f s = ray.origin - a;
    const float u = inv * Dot(s, p);
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3f q = Cross(s, e1);
    const float v = inv * Dot(ray.direction, q);
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float t = inv * Dot(e2, q);
    if (t < 0.0f)
        return false;
    if (outT)
        *outT = t;
    return true;
}

float CalculateTriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return 0.5f * Magnitude(Cross(b - a, c - a));
}

namespace
{
const float kClipCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
}

void CalculateFrustumCorners(const Matrix4x4f& m, Vector3f outCorners[8])
{
    for (int i = 0; i < 8; ++i)
    {
        const float x = kClipCorners[i][0], y = kClipCorners[i][1], z = kClipCorners[i][2];
        const float w = m.Get(3, 0) * x + m.Get(3, 1) * y + m.Get(3, 2) * z + m.Get(3, 3);
        if (std::fabs(w) > 0.0000001f)
        {
            const float inv = 1.0f / w;
            outCorners[i] = Vector3f(m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 2) * z + m.Get(0, 3),
                                     m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 2) * z + m.Get(1, 3),
                                     m.Get(2, 0) * x + m.Get(2, 1) * y + m.Get(2, 2) * z + m.Get(2, 3)) *
                            inv;
        }
        else
            outCorners[i] = Vector3f(0.0f, 0.0f, 0.0f);
    }
}

void InterpolateFrustumCorners(const Vector3f corners[8], Vector3f outCorners[8], float a, float b)
{
    Vector3f in[8];
    for (int i = 0; i < 8; ++i)
        in[i] = corners[i];
    for (int i = 0; i < 4; ++i)
    {
        outCorners[i] = in[i + 4] * a + in[i] * (1.0f - a);
        outCorners[i + 4] = in[i + 4] * b + in[i] * (1.0f - b);
    }
}

void CalculateSpotPyramidPoints(const Matrix4x4f& m, Vector3f outPoints[5], float range, float divisor)
{
    const float h = range / divisor;
    outPoints[0] = m.GetPosition();
    outPoints[1] = m.MultiplyPoint3(Vector3f(-h, -h, range));
    outPoints[2] = m.MultiplyPoint3(Vector3f(h, -h, range));
    outPoints[3] = m.MultiplyPoint3(Vector3f(h, h, range));
    outPoints[4] = m.MultiplyPoint3(Vector3f(-h, h, range));
}
