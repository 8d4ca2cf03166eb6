#pragma once
// Small geometry routines of the navigation store, shared by its files and the query code.
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

struct NavMeshTile;

// Parametric clipping of the segment p0-p1 against a convex polygon in x and z (edge i - 1 to
// i, the first from the last vertex). Entering and leaving edges are named by their first
// vertex. False when the segment misses the polygon.
bool ClipSegmentByPolygon2D(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0,
                            const Vector3f& p1, const Vector3f* verts, int vertCount);

// Squared distance from point to the segment a-b (t clamped to 0..1; to a when a and b coincide),
// in three dimensions and in x/z.
float DistancePointSegmentSqr(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b);
float DistancePointSegmentSqr2D(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b);

// Closest point on the triangle a, b, c to p (vertex, edge and face regions).
Vector3f ClosestPointOnTriangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c);

// World <-> tile-local for a transformed tile (identity otherwise).
Vector3f NavMeshTileToLocal(const NavMeshTile& tile, const Vector3f& world);
Vector3f NavMeshTileToWorld(const NavMeshTile& tile, const Vector3f& local);

// t clamped to 0..1; NaN gives 0, so the result always converts to an integer safely.
inline float NavClamp01(float t) { return !(t > 0.0f) ? 0.0f : (t > 1.0f ? 1.0f : t); }
inline bool NavIsFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
