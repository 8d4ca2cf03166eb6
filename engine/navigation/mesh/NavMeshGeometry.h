#pragma once
// Small geometry routines of the navigation store, shared by its files and the query code.
#include <cmath>
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

struct NavMeshTile;
struct TilePolygon;

#include "engine/navigation/query/NavGeometry.h"

// A point the queries can take: one that is no finite number is bad input (a cast "reached" it,
// a search or the corners led to it).
inline bool IsFiniteNavPoint(const Vector3f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The segment clipping the store and the surface cast call by this name.
inline bool ClipSegmentByPolygon2D(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0,
                                   const Vector3f& p1, const Vector3f* verts, int vertCount)
{
    return IntersectSegmentPolygon2D(tmin, tmax, enteringEdge, leavingEdge, p0, p1, verts, vertCount);
}

// Closest point on the triangle a, b, c to p (vertex, edge and face regions).
Vector3f ClosestPointOnTriangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c);

// The three vertices of detail triangle tri of poly: polygon vertices below its vertCount,
// detail vertices after them.
void GetDetailTriangleVertices(const NavMeshTile& tile, const TilePolygon& poly, const uint16_t* tri, Vector3f v[3]);

// World <-> tile-local for a transformed tile (identity otherwise).
Vector3f NavMeshTileToLocal(const NavMeshTile& tile, const Vector3f& world);
Vector3f NavMeshTileToWorld(const NavMeshTile& tile, const Vector3f& local);

// t clamped to 0..1; NaN gives 0, so the result always converts to an integer safely.
inline float NavClamp01(float t) { return !(t > 0.0f) ? 0.0f : (t > 1.0f ? 1.0f : t); }
// std::fmin and std::fmax as the C library answers them (a NaN argument gives the other one, of
// two equal values -0 and +0 the second), inlined: the compiler calls the library's otherwise.
inline float NavMin(float a, float b) { return (a < b || b != b) ? a : b; }
inline float NavMax(float a, float b) { return (a > b || b != b) ? a : b; }
inline bool NavIsFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
