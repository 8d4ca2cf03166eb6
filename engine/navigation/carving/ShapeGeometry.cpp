#include "engine/navigation/carving/ShapeGeometry.h"
#include <algorithm>
#include <cmath>
#include "engine/core/geometry/Intersection.h"

namespace
{
const int kShapeBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                              {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

inline Vector2f ShapeXZ(const Vector3f& p) { return Vector2f(p.x, p.z); }

inline Vector2f ShapeUnitOrZero2D(const Vector2f& v)
{
    const float len = Magnitude(v);
    return len <= 1e-5f ? Vector2f(0.0f, 0.0f) : v / len;
}

inline float ShapeCross2D(const Vector2f& a, const Vector2f& b) { return a.x * b.y - a.y * b.x; }

// A parameter num / span clamped to 0..1. A slice through a shape without vertical extent has
// span 0: the sign of num alone decides, and 0 / 0 reads as 0 rather than NaN.
inline float ShapeSliceParameter(float num, float span)
{
    float t;
    if (span > 0.0f)
        t = num / span;
    else
        t = num > 0.0f ? 1.0f : 0.0f;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
} // namespace

void CalculateBoxCorners(Vector3f corners[8], const Vector3f& center, const Vector3f& extents, const Vector3f& xAxis,
                         const Vector3f& yAxis, const Vector3f& zAxis)
{
    const Vector3f ax = xAxis * extents.x;
    const Vector3f ay = yAxis * extents.y;
    const Vector3f az = zAxis * extents.z;
    for (int i = 0; i < 8; ++i)
    {
        const float sx = (i & 1) ? 1.0f : -1.0f;
        const float sy = (i & 2) ? 1.0f : -1.0f;
        const float sz = (i & 4) ? 1.0f : -1.0f;
        corners[i] = center + ax * sx + ay * sy + az * sz;
    }
}

Vector3f CapsuleHalfExtents(const Vector3f& extents, const Vector3f& yAxis)
{
    const float r = std::max(extents.x, extents.z);
    const float h = std::max(extents.y - r, 0.0f);
    return Vector3f(r + std::fabs(yAxis.x) * h, r + std::fabs(yAxis.y) * h, r + std::fabs(yAxis.z) * h);
}

Vector3f BoxHalfExtents(const Vector3f& extents, const Vector3f& xAxis, const Vector3f& yAxis, const Vector3f& zAxis)
{
    return Vector3f(std::fabs(xAxis.x) * extents.x + std::fabs(yAxis.x) * extents.y + std::fabs(zAxis.x) * extents.z,
                    std::fabs(xAxis.y) * extents.x + std::fabs(yAxis.y) * extents.y + std::fabs(zAxis.y) * extents.z,
                    std::fabs(xAxis.z) * extents.x + std::fabs(yAxis.z) * extents.y + std::fabs(zAxis.z) * extents.z);
}

void BuildCapsulePoints(Vector3f points[kCapsulePointCount], const Vector3f& center, const Vector3f& extents,
                        const Vector3f& xAxis, const Vector3f& yAxis, const Vector3f& zAxis)
{
    const float r = std::max(extents.x, extents.z);
    const float h = std::max(extents.y - r, 0.0f);
    // R1 circumscribes the circle of radius r with an octagon; R2 does so at 45 degrees of the cap.
    const float r1 = r * 1.0823922f;
    const float r2 = r * 0.70710677f * 1.0823922f;
    int n = 0;
    for (int j = 0; j < 8; ++j)
    {
        const float theta = float(j) * 0.125f * 2.0f * 3.14159265358979f;
        const Vector3f u = xAxis * std::cos(theta) + zAxis * std::sin(theta);
        points[n++] = center + u * r1 - yAxis * h;
        points[n++] = center + u * r1 + yAxis * h;
        points[n++] = center + u * r2 - yAxis * (h + r2);
        points[n++] = center + u * r2 + yAxis * (h + r2);
    }
    points[n++] = center - yAxis * (h + r1);
    points[n++] = center + yAxis * (h + r1);
}

int ConvexHull2D(Vector2f* points, int count, Vector2f* hull)
{
    // Points that do not compare (infinite, or NaN after overflowing in a far tile's frame) would
    // never be popped and could run both chains past the count + 1 entries hull holds.
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
            points[n++] = points[i];
    count = n;
    if (count <= 0)
        return 0;
    std::sort(points, points + count, CompareVector2XY);
    int k = 0;
    for (int i = 0; i < count; ++i)
    {
        while (k >= 2 && HullTurn2D(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        hull[k++] = points[i];
    }
    const int lower = k;
    for (int i = count - 2; i >= 0; --i)
    {
        while (k >= lower + 1 && HullTurn2D(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        // Rounding on nearly collinear input cannot grow the outline past its buffer.
        if (k > count)
            break;
        hull[k++] = points[i];
    }
    return k - 1;
}

void SimplifyHull2D(Vector2f* hull, int& count, float tolerance)
{
    const float tolSqr = tolerance * tolerance;
    int i = 0;
    while (count > 2 && i < count)
    {
        const Vector2f& a = hull[i == 0 ? count - 1 : i - 1];
        const Vector2f& c = hull[i == count - 1 ? 0 : i + 1];
        const Vector2f& b = hull[i];
        const Vector2f s = c - a;
        const Vector2f ab = b - a;
        const float e = SqrMagnitude(s);
        float distSqr;
        if (e == 0.0f)
            distSqr = SqrMagnitude(ab);
        else
        {
            float u = Dot(ab, s) / e;
            u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
            distSqr = SqrMagnitude(s * u - ab);
        }
        if (tolSqr > distSqr)
        {
            const bool wasLast = i == count - 1;
            for (int j = i + 1; j < count; ++j)
                hull[j - 1] = hull[j];
            --count;
            if (wasLast || count <= 2)
                return;
        }
        else
            ++i;
    }
}

bool BuildHullPlanes(CarveHull& planes, const CarveShape& shape, const Vector3f& tileCentre, const Vector3f* points,
                     int count, float height, float radius)
{
    dynamic_array<Vector2f> flat(kMemAI);
    dynamic_array<Vector2f> hull(kMemAI);
    flat.resize_uninitialized(count > 0 ? count : 0);
    hull.resize_uninitialized(count + 1 > 1 ? count + 1 : 1);
    for (int i = 0; i < count; ++i)
        flat[i] = ShapeXZ(points[i]);
    int hullCount = ConvexHull2D(flat.data(), count, hull.data());
    SimplifyHull2D(hull.data(), hullCount, 0.1f * radius);

    // At most two pushed-out vertices per hull vertex.
    dynamic_array<Vector2f> pushed(kMemAI);
    pushed.reserve(size_t(hullCount) * 2);
    for (int i = 0; i < hullCount; ++i)
    {
        const Vector2f& a = hull[i == 0 ? hullCount - 1 : i - 1];
        const Vector2f& b = hull[i];
        const Vector2f& c = hull[i == hullCount - 1 ? 0 : i + 1];
        const Vector2f din = ShapeUnitOrZero2D(b - a);
        const Vector2f dout = ShapeUnitOrZero2D(c - b);
        const float k = Dot(din, dout);
        if (k >= -0.00174542f)
        {
            Vector2f m((-din.y - dout.y) * 0.5f, (din.x + dout.x) * 0.5f);
            const float mm = SqrMagnitude(m);
            if (mm > 0.0f)
                m = m / mm;
            pushed.push_back(b + m * radius);
        }
        else
        {
            // Sharper than a right angle: a bevel of two vertices instead of a long mitre.
            const float f = std::fabs(k) * 0.75f + 0.25f;
            const Vector2f base = b + din * (f * radius);
            pushed.push_back(base + Vector2f(-din.y, din.x) * radius);
            pushed.push_back(base + Vector2f(-dout.y, dout.x) * radius);
        }
    }
    const int pushedCount = int(pushed.size());
    if (pushedCount < 3)
        return false;

    for (int i = 0; i < pushedCount; ++i)
    {
        const Vector2f& p = pushed[i];
        const Vector2f& q = pushed[i == pushedCount - 1 ? 0 : i + 1];
        const Vector2f e = q - p;
        const float len = Magnitude(e);
        if (len > 1e-5f)
        {
            const Vector3f n(-e.y / len, 0.0f, e.x / len);
            planes.push_back(Plane(n, -(n.x * p.x + n.z * p.y)));
        }
        else
            planes.push_back(Plane(Vector3f(0.0f, 0.0f, 0.0f), 0.0f));
    }

    const Vector3f& ext = shape.extents;
    const float wx = std::max(ext.y, ext.z);
    const float wy = std::max(ext.x, ext.z);
    const float wz = std::max(ext.x, ext.y);
    const Vector3f s = shape.xAxis * (wx * shape.xAxis.y) + shape.yAxis * (wy * shape.yAxis.y) +
                       shape.zAxis * (wz * shape.zAxis.y);
    const float sLen = Magnitude(s);
    const Vector3f up = sLen > 1e-5f ? s / sLen : Vector3f(0.0f, 1.0f, 0.0f);

    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float d = Dot(up, points[i]);
        if (i == 0 || d < lo)
            lo = d;
        if (i == 0 || d > hi)
            hi = d;
    }
    planes.push_back(Plane(-up, lo - height));
    planes.push_back(Plane(up, -hi));

    if (std::fabs(up.y) <= 0.9848077f)
    {
        planes.push_back(Plane(Vector3f(0.0f, -1.0f, 0.0f), (shape.bounds.min.y - tileCentre.y) - height));
        planes.push_back(Plane(Vector3f(0.0f, 1.0f, 0.0f), -(shape.bounds.max.y - tileCentre.y)));
    }
    return true;
}

int SliceBoxPoints(Vector2f out[kMaxBoxSlicePoints], const Vector3f corners[8], float y0, float y1)
{
    int n = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (y0 < corners[i].y && corners[i].y < y1)
            out[n++] = ShapeXZ(corners[i]);
    }
    const float levels[2] = {y1, y0};
    for (int e = 0; e < 12; ++e)
    {
        Vector3f lo = corners[kShapeBoxEdges[e][0]];
        Vector3f hi = corners[kShapeBoxEdges[e][1]];
        if (lo.y > hi.y)
            std::swap(lo, hi);
        for (float y : levels)
        {
            if (lo.y < y && y < hi.y)
            {
                const float t = (y - lo.y) / (hi.y - lo.y);
                out[n++] = ShapeXZ(hi * t + lo * (1.0f - t));
            }
        }
    }
    return n;
}

namespace
{
int ShapeSliceBoxHull(Vector2f hull[kMaxBoxSlicePoints + 1], const Vector3f corners[8], float y0, float y1)
{
    Vector2f points[kMaxBoxSlicePoints];
    const int n = SliceBoxPoints(points, corners, y0, y1);
    return ConvexHull2D(points, n, hull);
}
} // namespace

int BuildSlicedBoxSegments(float segments[][4], Vector2f hullPoints[], const Vector3f corners[8], float y0, float y1,
                           float radius)
{
    Vector2f hull[kMaxBoxSlicePoints + 1];
    const int h = ShapeSliceBoxHull(hull, corners, y0, y1);
    if (h <= 2)
        return 0;
    for (int e = 0; e < h; ++e)
    {
        const Vector2f& a = hull[e];
        const Vector2f& b = hull[e == h - 1 ? 0 : e + 1];
        const Vector2f d = ShapeUnitOrZero2D(b - a);
        const Vector2f normal(-d.y, d.x);
        segments[e][0] = a.x + radius * normal.x;
        segments[e][1] = a.y + radius * normal.y;
        segments[e][2] = b.x + radius * normal.x;
        segments[e][3] = b.y + radius * normal.y;
        hullPoints[e] = a;
    }
    return h;
}

bool ConvexPolygonPenetration(float& depth, const Vector2f* hull, int count, const Vector2f& point, float radius)
{
    depth = 0.0f;
    if (count <= 0)
        return false;
    Vector2f g(0.0f, 0.0f);
    for (int i = 0; i < count; ++i)
        g += hull[i];
    g = g / float(count);
    const Vector2f pg = point - g;
    for (int i = 0; i < count; ++i)
    {
        const Vector2f& a = hull[i == 0 ? count - 1 : i - 1];
        const Vector2f& b = hull[i];
        const Vector2f ag = a - g;
        const Vector2f bg = b - g;
        if (ag.x * pg.y - ag.y * pg.x > 0.0f || pg.y * bg.x - pg.x * bg.y < 0.0f)
            continue;
        // The clamped-parameter closest point: a when the edge has no length.
        Vector2f c = a;
        const Vector2f ab = b - a;
        const float len2 = SqrMagnitude(ab);
        if (len2 > 0.0f)
        {
            float t = Dot(point - a, ab) / len2;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            c = a + ab * t;
        }
        const float d2 = SqrMagnitude(c - point);
        if (ShapeCross2D(ab, point - a) < 0.0f)
        {
            depth = std::sqrt(d2) + radius;
            return true;
        }
        if (d2 >= radius * radius)
            return false;
        depth = radius - std::sqrt(d2);
        return true;
    }
    return false;
}

bool SlicedBoxPenetration(float& depth, const Vector3f corners[8], const Vector2f& point, float radius, float y0,
                          float y1)
{
    Vector2f hull[kMaxBoxSlicePoints + 1];
    const int h = ShapeSliceBoxHull(hull, corners, y0, y1);
    if (h <= 2)
    {
        depth = 0.0f;
        return false;
    }
    return ConvexPolygonPenetration(depth, hull, h, point, radius);
}

int SliceCapsule(Vector2f out[2], float& radius, const Vector3f& center, const Vector3f& extents, const Vector3f& axis,
                 float y0, float y1)
{
    const float r = std::max(extents.x, extents.z);
    const float h = std::max(extents.y - r, 0.0f);
    const Vector3f a = axis.y < 0.0f ? -axis : axis;
    const Vector3f bottom = center - a * h;
    const Vector3f top = center + a * h;
    const float lo = bottom.y;
    const float hi = top.y;
    const float span = hi - lo;
    const float s = r * (1.0f - a.y);
    auto lerp = [&](float num) {
        const float t = ShapeSliceParameter(num, span);
        return ShapeXZ(bottom * (1.0f - t) + top * t);
    };
    if (lo > y1)
    {
        const float d = lo - y1;
        if (r < d)
            return 0;
        out[0] = ShapeXZ(bottom);
        radius = std::sqrt(r * r - d * d);
        if (a.y > 0.99f)
            return 1;
        out[1] = r > hi - y1 ? ShapeXZ(top) : lerp(s + d);
        return 2;
    }
    if (hi < y0)
    {
        const float d = y0 - hi;
        if (r < d)
            return 0;
        out[0] = ShapeXZ(top);
        radius = std::sqrt(r * r - d * d);
        if (a.y > 0.99f)
            return 1;
        out[1] = r > y0 - lo ? ShapeXZ(bottom) : lerp(y0 - lo - s);
        return 2;
    }
    out[0] = lo < y0 ? lerp(y0 - lo - s) : ShapeXZ(bottom);
    out[1] = y1 < hi ? lerp(s + y1 - lo) : ShapeXZ(top);
    radius = r;
    return 2;
}

bool CapsuleSlicePenetration(float& depth, const Vector3f& center, const Vector3f& extents, const Vector3f& axis,
                             const Vector2f& point, float radius, float y0, float y1)
{
    Vector2f slice[2];
    float sliceRadius = 0.0f;
    const int n = SliceCapsule(slice, sliceRadius, center, extents, axis, y0, y1);
    depth = 0.0f;
    if (n == 0)
        return false;
    const Vector2f c = n == 1 ? slice[0] : ClosestPointOnSegment2D(point, slice[0], slice[1]);
    const float v = Magnitude(point - c) - sliceRadius - radius;
    if (v > 0.0f)
        return false;
    depth = -v;
    return true;
}
