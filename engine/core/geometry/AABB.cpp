#include "engine/core/geometry/AABB.h"

#include <cmath>
#include <xmmintrin.h>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"

namespace
{
inline Vector3f TransformPoint(const Matrix4x4f& m, const Vector3f& p)
{
    return Vector3f(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3),
                    m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3),
                    m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3));
}

inline void RotateExtent(const Matrix3x3f& r, const Vector3f& e, Vector3f& out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = std::fabs(r.Get(i, 0) * e.x) + std::fabs(r.Get(i, 1) * e.y) + std::fabs(r.Get(i, 2) * e.z);
}

inline Vector3f CornerOf(const Vector3f& mn, const Vector3f& mx, int k)
{
    return Vector3f((k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z);
}

FindRendererFunction s_FindRenderer = nullptr;

// The per-axis distance rules add nothing for a NaN coordinate; the sphere tests answer
// false for NaN instead of treating such a point as inside.
inline bool HasNaN(const Vector3f& v)
{
    return v.x != v.x || v.y != v.y || v.z != v.z;
}
} // namespace

void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& out)
{
    const Vector3f e = box.extent;
    Vector3f center = TransformPoint(m, box.center);
    Vector3f extent;
    for (int i = 0; i < 3; ++i)
        extent[i] = std::fabs(m.Get(i, 0) * e.x) + std::fabs(m.Get(i, 1) * e.y) + std::fabs(m.Get(i, 2) * e.z);
    out.center = center;
    out.extent = extent;
}

void TransformAABBSlow(const AABB& box, const Matrix4x4f& m, AABB& out)
{
    Vector3f corners[8];
    GetAABBCornerPoints(box, corners);
    MinMaxAABB bounds;
    for (int k = 0; k < 8; ++k)
        bounds.Encapsulate(TransformPoint(m, corners[k]));
    out = ToAABB(bounds);
}

void TransformAABBPositionRotation(const AABB& box, const Vector3f& position, const Quaternionf& rotation, AABB& out)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(rotation, r);
    const AABB in = box;
    out.center = r.MultiplyVector3(in.center) + position;
    RotateExtent(r, in.extent, out.extent);
}

void InverseTransformAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation, AABB& out)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(Conjugate(rotation), r);
    const AABB in = box;
    out.center = r.MultiplyVector3(in.center - position);
    RotateExtent(r, in.extent, out.extent);
}

void CalculateAABBCornersBounds(const MinMaxAABB& box, const Matrix4x4f& m, MinMaxAABB& out)
{
    const MinMaxAABB in = box;
    out.Init();
    for (int k = 0; k < 8; ++k)
        out.Encapsulate(TransformPoint(m, CornerOf(in.min, in.max, k)));
}

void GetAABBCornerPoints(const AABB& box, Vector3f out[8])
{
    const Vector3f mn = box.center - box.extent;
    const Vector3f mx = box.center + box.extent;
    for (int k = 0; k < 8; ++k)
        out[k] = CornerOf(mn, mx, k);
}

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        // Written as "not less than" so that a NaN on any side separates the boxes.
        if (!(std::fabs(b.center[i] - a.center[i]) < a.extent[i] + b.extent[i]))
            return false;
    }
    return true;
}

bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(b.center[i] - a.center[i]) <= a.extent[i] + b.extent[i]))
            return false;
    }
    return true;
}

bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        if (a.min[i] > b.max[i])
            return false;
        if (a.max[i] < b.min[i])
            return false;
    }
    return true;
}

bool CalculateIntersectionMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out)
{
    if (!IntersectMinMaxAABB(a, b))
        return false;
    MinMaxAABB r;
    for (int i = 0; i < 3; ++i)
    {
        r.min[i] = a.min[i] > b.min[i] ? a.min[i] : b.min[i];
        r.max[i] = a.max[i] < b.max[i] ? a.max[i] : b.max[i];
    }
    out = r;
    return true;
}

bool AABBContainsPoint(const AABB& box, const Vector3f& p)
{
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < box.center[i] - box.extent[i])
            return false;
        if (p[i] > box.center[i] + box.extent[i])
            return false;
    }
    return true;
}

bool AABBContainsAABB(const AABB& inner, const AABB& outer)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(inner.center[i] - inner.extent[i] >= outer.center[i] - outer.extent[i]))
            return false;
        if (!(inner.center[i] + inner.extent[i] <= outer.center[i] + outer.extent[i]))
            return false;
    }
    return true;
}

float CalculateSqrDistancePointAABB(const Vector3f& p, const AABB& box)
{
    // Four lanes, the fourth carrying zeros.
    const __m128 d = _mm_sub_ps(_mm_setr_ps(p.x, p.y, p.z, 0.0f), _mm_setr_ps(box.center.x, box.center.y, box.center.z, 0.0f));
    const __m128 e = _mm_setr_ps(box.extent.x, box.extent.y, box.extent.z, 0.0f);
    const __m128 ne = _mm_sub_ps(_mm_setzero_ps(), e);
    const __m128 below = _mm_and_ps(_mm_cmplt_ps(d, ne), _mm_add_ps(d, e));
    const __m128 above = _mm_and_ps(_mm_cmpgt_ps(d, e), _mm_sub_ps(d, e));
    const __m128 v = _mm_add_ps(below, above);
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_mul_ps(v, v));
    return lanes[0] + lanes[1] + lanes[2];
}

void CalculateClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance)
{
    Vector3f d = p - box.center;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float e = box.extent[i];
        if (d[i] < -e)
        {
            const float t = d[i] + e;
            sum += t * t;
            d[i] = -e;
        }
        else if (d[i] > e)
        {
            const float t = d[i] - e;
            sum += t * t;
            d[i] = e;
        }
    }
    if (sum == 0.0f)
    {
        outPoint = p;
        outSqrDistance = 0.0f;
    }
    else
    {
        outPoint = box.center + d;
        outSqrDistance = sum;
    }
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    if (HasNaN(sphere.center - box.center))
        return false;
    return CalculateSqrDistancePointAABB(sphere.center, box) < sphere.radius * sphere.radius;
}

bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& m, int transformKind, const Sphere& sphere)
{
    const Vector3f translation = m.GetPosition();
    if ((transformKind & 2) == 0)
    {
        const float k = transformKind == 0 ? 1.0f : 1.0f / Magnitude(m.GetAxisX());
        const Vector3f v = sphere.center - translation;
        const Vector3f local = Vector3f(Dot(v, m.GetAxisX()), Dot(v, m.GetAxisY()), Dot(v, m.GetAxisZ())) * (k * k);
        const float r = k * sphere.radius;
        if (HasNaN(local - localBox.center))
            return false;
        return CalculateSqrDistancePointAABB(local, localBox) < r * r;
    }

    const Vector3f world = TransformPoint(m, localBox.center);
    const Vector3f v = sphere.center - world;
    if (HasNaN(v))
        return false;
    if (SqrMagnitude(v) < sphere.radius * sphere.radius)
        return true;

    Vector3f axes[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
    float lengths[3];
    for (int i = 0; i < 3; ++i)
    {
        lengths[i] = Magnitude(axes[i]);
        if (lengths[i] > 0.0f)
            axes[i] = axes[i] / lengths[i];
    }
    float skew = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float s = std::fabs(Dot(axes[i], axes[(i + 1) % 3]));
        if (s > skew)
            skew = s;
    }

    Vector3f normals[3];
    float half[3];
    const bool skewed = skew > 0.0001f;
    if (skewed)
    {
        Matrix3x3f basis;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                basis.Get(r, c) = axes[c][r];
        basis.InvertTranspose();
        const Vector3f columns[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
        for (int i = 0; i < 3; ++i)
        {
            Vector3f n(basis.Get(0, i), basis.Get(1, i), basis.Get(2, i));
            const float len = Magnitude(n);
            n = len > 0.00001f ? n / len : Vector3f(0.0f, 0.0f, 0.0f);
            normals[i] = n;
            half[i] = std::fabs(Dot(columns[i] * localBox.extent[i], n));
        }
    }
    else
    {
        for (int i = 0; i < 3; ++i)
        {
            normals[i] = axes[i];
            half[i] = localBox.extent[i] * lengths[i];
        }
    }

    float s[3];
    for (int i = 0; i < 3; ++i)
    {
        const float d = std::fabs(Dot(v, normals[i])) - std::fabs(half[i]);
        s[i] = d > 0.0f ? d : 0.0f;
    }
    if (skewed)
    {
        float mx = s[0] > s[1] ? s[0] : s[1];
        mx = mx > s[2] ? mx : s[2];
        return mx < sphere.radius;
    }
    return s[0] * s[0] + s[1] * s[1] + s[2] * s[2] < sphere.radius * sphere.radius;
}

bool IntersectAABBSoAAnyAABB(const AABBPacketBlock& centers, const AABBPacketBlock& extents, const AABB* boxes,
                             uint64_t count)
{
    const __m128 cx = _mm_load_ps(centers.x), cy = _mm_load_ps(centers.y), cz = _mm_load_ps(centers.z);
    const __m128 ex = _mm_load_ps(extents.x), ey = _mm_load_ps(extents.y), ez = _mm_load_ps(extents.z);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (uint64_t i = 0; i < count; ++i)
    {
        const AABB& b = boxes[i];
        // Ordered comparisons are false for NaN, so a NaN lane stays apart.
        const __m128 ox = _mm_cmpge_ps(_mm_add_ps(ex, _mm_set1_ps(b.extent.x)),
                                       _mm_andnot_ps(signMask, _mm_sub_ps(cx, _mm_set1_ps(b.center.x))));
        const __m128 oy = _mm_cmpge_ps(_mm_add_ps(ey, _mm_set1_ps(b.extent.y)),
                                       _mm_andnot_ps(signMask, _mm_sub_ps(cy, _mm_set1_ps(b.center.y))));
        const __m128 oz = _mm_cmpge_ps(_mm_add_ps(ez, _mm_set1_ps(b.extent.z)),
                                       _mm_andnot_ps(signMask, _mm_sub_ps(cz, _mm_set1_ps(b.center.z))));
        if (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(ox, oy), oz)) != 0)
            return true;
    }
    return false;
}

void SetFindRendererFunction(FindRendererFunction function)
{
    s_FindRenderer = function;
}

bool GetRendererWorldBounds(GameObject& go, AABB& out)
{
    RendererBoundsAccess* renderer = s_FindRenderer ? s_FindRenderer(go) : nullptr;
    if (renderer != nullptr)
    {
        AABB bounds;
        renderer->GetWorldAABB(bounds);
        if (bounds.extent.x != 0.0f || bounds.extent.y != 0.0f || bounds.extent.z != 0.0f)
        {
            out = bounds;
            return true;
        }
    }
    out = AABB();
    return false;
}

AABB GetRendererWorldBounds(GameObject& go)
{
    AABB out;
    GetRendererWorldBounds(go, out);
    return out;
}

bool CalculateLocalBoundsFromRenderer(GameObject& go, AABB& out)
{
    RendererBoundsAccess* renderer = s_FindRenderer ? s_FindRenderer(go) : nullptr;
    if (renderer == nullptr)
    {
        out = AABB();
        return false;
    }
    Matrix4x4f localToWorld;
    AABB local;
    renderer->GetTransformInfo(localToWorld, local);
    if (local.extent == Vector3f(0.0f, 0.0f, 0.0f))
    {
        out = AABB();
        return false;
    }
    Matrix4x4f worldToLocal, product;
    renderer->GetTransformWorldToLocalMatrix(worldToLocal);
    MultiplyMatrices4x4(worldToLocal, localToWorld, product);
    TransformAABB(local, product, out);
    return true;
}
