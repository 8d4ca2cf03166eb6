#include "engine/navigation/mesh/NavMeshGeometry.h"
#include <cmath>
#include "engine/navigation/mesh/NavMeshTypes.h"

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

void GetDetailTriangleVertices(const NavMeshTile& tile, const TilePolygon& poly, const uint16_t* tri, Vector3f v[3])
{
    const PolygonDetail& detail = tile.detailMeshes[&poly - tile.polys];
    for (int k = 0; k < 3; ++k)
        v[k] = tri[k] < poly.vertCount ? tile.verts[poly.verts[tri[k]]]
                                       : tile.detailVerts[detail.vertBase + tri[k] - poly.vertCount];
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
