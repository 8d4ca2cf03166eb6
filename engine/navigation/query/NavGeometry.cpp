#include "engine/navigation/query/NavGeometry.h"
#include <cmath>
#include "engine/navigation/mesh/NavMeshGeometry.h"

bool IntersectSegmentPolygon2D(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0,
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


bool ClosestHeightOnTriangle(float& height, const Vector3f& point, const Vector3f& a, const Vector3f& b,
                             const Vector3f& c)
{
    const float e0x = c.x - a.x, e0z = c.z - a.z;
    const float e1x = b.x - a.x, e1z = b.z - a.z;
    const float e2x = point.x - a.x, e2z = point.z - a.z;
    const float d00 = e0x * e0x + e0z * e0z;
    const float d01 = e0x * e1x + e0z * e1z;
    const float d02 = e0x * e2x + e0z * e2z;
    const float d11 = e1x * e1x + e1z * e1z;
    const float d12 = e1x * e2x + e1z * e2z;
    const float denom = d00 * d11 - d01 * d01;
    if (!(denom != 0.0f) || !std::isfinite(denom))
        return false;
    const float inv = 1.0f / denom;
    const float u = (d11 * d02 - d01 * d12) * inv;
    const float v = (d00 * d12 - d01 * d02) * inv;
    if (v >= -1e-4f && u >= -1e-4f && u + v <= 1.0001f)
    {
        height = a.y + u * (c.y - a.y) + v * (b.y - a.y);
        return true;
    }
    return false;
}

namespace
{
// The last shared pair: path index i and other-list index k, scanning both from their ends.
bool NavFindLastShared(const dynamic_array<uint64_t>& path, const uint64_t* other, int count, int& i, int& k)
{
    for (i = int(path.size()) - 1; i >= 0; --i)
        for (k = count - 1; k >= 0; --k)
            if (path[i] == other[k])
                return true;
    return false;
}
} // namespace

bool ReplacePathStart(dynamic_array<uint64_t>& path, const uint64_t* newStart, int count)
{
    int i, k;
    if (newStart == nullptr || !NavFindLastShared(path, newStart, count, i, k))
        return false;
    dynamic_array<uint64_t> spliced(path.get_memory_label());
    spliced.reserve(size_t(k) + path.size() - size_t(i));
    for (int n = 0; n < k; ++n)
        spliced.push_back(newStart[n]);
    for (size_t n = size_t(i); n < path.size(); ++n)
        spliced.push_back(path[n]);
    path.swap(spliced);
    return true;
}

bool ReplacePathStartWithVisited(dynamic_array<uint64_t>& path, const uint64_t* visited, int count)
{
    int i, k;
    if (visited == nullptr || !NavFindLastShared(path, visited, count, i, k))
        return false;
    dynamic_array<uint64_t> spliced(path.get_memory_label());
    spliced.reserve(size_t(count - 1 - k) + path.size() - size_t(i));
    for (int n = count - 1; n > k; --n)
        spliced.push_back(visited[n]);
    for (size_t n = size_t(i); n < path.size(); ++n)
        spliced.push_back(path[n]);
    path.swap(spliced);
    return true;
}
