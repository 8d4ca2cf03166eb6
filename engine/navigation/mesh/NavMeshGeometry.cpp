#include "engine/navigation/mesh/NavMeshGeometry.h"
#include <cmath>
#include "engine/navigation/mesh/NavMeshTypes.h"

bool ClipSegmentByPolygon2D(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0,
                            const Vector3f& p1, const Vector3f* verts, int vertCount)
{
    tmin = 0.0f;
    tmax = 1.0f;
    enteringEdge = -1;
    leavingEdge = -1;
    const float dirX = p1.x - p0.x;
    const float dirZ = p1.z - p0.z;
    for (int i = 0, j = vertCount - 1; i < vertCount; j = i++)
    {
        const float edgeX = verts[i].x - verts[j].x;
        const float edgeZ = verts[i].z - verts[j].z;
        const float diffX = p0.x - verts[j].x;
        const float diffZ = p0.z - verts[j].z;
        const float n = edgeZ * diffX - edgeX * diffZ;
        const float d = dirZ * edgeX - dirX * edgeZ;
        if (std::fabs(d) < 1e-8f)
        {
            // Parallel to this edge: outside it means outside the polygon.
            if (n < 0.0f)
                return false;
            continue;
        }
        const float t = n / d;
        if (d < 0.0f)
        {
            if (t > tmin)
            {
                tmin = t;
                enteringEdge = j;
                if (tmin > tmax)
                    return false;
            }
        }
        else if (t < tmax)
        {
            tmax = t;
            leavingEdge = j;
            if (tmax < tmin)
                return false;
        }
    }
    return true;
}

float DistancePointSegmentSqr(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = b - a;
    const float len2 = Dot(d, d);
    t = len2 > 0.0f ? NavClamp01(Dot(point - a, d) / len2) : 0.0f;
    return SqrMagnitude(a + d * t - point);
}

float DistancePointSegmentSqr2D(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    t = len2 > 0.0f ? NavClamp01(((point.x - a.x) * dx + (point.z - a.z) * dz) / len2) : 0.0f;
    const float ex = a.x + dx * t - point.x;
    const float ez = a.z + dz * t - point.z;
    return ex * ex + ez * ez;
}

Vector3f ClosestPointOnTriangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    const Vector3f ab = b - a;
    const Vector3f ac = c - a;
    const Vector3f ap = p - a;
    const float d1 = Dot(ab, ap);
    const float d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const Vector3f bp = p - b;
    const float d3 = Dot(ab, bp);
    const float d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        const float v = d1 / (d1 - d3);
        return a + ab * v;
    }
    const Vector3f cp = p - c;
    const float d5 = Dot(ab, cp);
    const float d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        const float w = d2 / (d2 - d6);
        return a + ac * w;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return b + (c - b) * w;
    }
    const float sum = va + vb + vc;
    if (!(sum != 0.0f))
        return a; // degenerate triangle
    const float denom = 1.0f / sum;
    const float v = vb * denom;
    const float w = vc * denom;
    return a + ab * v + ac * w;
}

Vector3f NavMeshTileToLocal(const NavMeshTile& tile, const Vector3f& world)
{
    if (tile.transformed == 0)
        return world;
    return RotateVectorByQuat(Conjugate(tile.rotation), world - tile.position);
}

Vector3f NavMeshTileToWorld(const NavMeshTile& tile, const Vector3f& local)
{
    if (tile.transformed == 0)
        return local;
    return RotateVectorByQuat(tile.rotation, local) + tile.position;
}
