#pragma once
// Geometry of obstacle shapes (boxes and capsules) as carving and crowd avoidance see them: bounds,
// point sets, 2D hulls, the convex carving volume, and slices of a shape between two heights with
// circle penetration tests. Pure functions on their arguments: any thread, no shared state.
// 2D points are (x, z) of a 3D point, stored in Vector2f as (x, y). Hulls wind so that every turn
// (see HullTurn2D) is positive; the outward normal of an edge direction (dx, dz) is (-dz, dx).
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"

enum CarveShapeKind : int
{
    kCarveShapeCapsule = 0,
    kCarveShapeBox = 1,
};

struct CarveShape
{
    int kind;
    Vector3f center;
    // Box: half size per axis. Capsule: radius max(x, z), half height y.
    Vector3f extents;
    Vector3f xAxis;
    Vector3f yAxis;
    Vector3f zAxis;
    MinMaxAABB bounds;
};

// The convex carving volume of one obstacle: a point is inside when no plane has it in front.
typedef dynamic_array<Plane> CarveHull;

const int kCapsulePointCount = 34;
// Slices of a box hold at most its 8 corners plus one point per edge at each of the two heights.
const int kMaxBoxSlicePoints = 32;

inline float HullTurn2D(const Vector2f& a, const Vector2f& b, const Vector2f& c)
{
    return (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
}
inline bool CompareVector2XY(const Vector2f& a, const Vector2f& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Corner i takes the + sign on x when bit 0 is set, on y for bit 1, on z for bit 2.
void CalculateBoxCorners(Vector3f corners[8], const Vector3f& center, const Vector3f& extents, const Vector3f& xAxis,
                         const Vector3f& yAxis, const Vector3f& zAxis);
Vector3f CapsuleHalfExtents(const Vector3f& extents, const Vector3f& yAxis);
Vector3f BoxHalfExtents(const Vector3f& extents, const Vector3f& xAxis, const Vector3f& yAxis, const Vector3f& zAxis);
// The 34 points whose hull encloses the capsule: octagon rims at both ends of the straight part,
// smaller rims past them, and the two tips.
void BuildCapsulePoints(Vector3f points[kCapsulePointCount], const Vector3f& center, const Vector3f& extents,
                        const Vector3f& xAxis, const Vector3f& yAxis, const Vector3f& zAxis);

// Monotone chain. Sorts points in place; hull must hold count + 1 entries. Returns the hull size.
int ConvexHull2D(Vector2f* points, int count, Vector2f* hull);
// One forward pass dropping points nearer than tolerance to the chord of their neighbours.
void SimplifyHull2D(Vector2f* hull, int& count, float tolerance);
// Appends the side, bottom/top and (for leaning shapes) horizontal cap planes; false when the
// pushed-out outline has fewer than 3 vertices. Points and planes are tile-centred.
bool BuildHullPlanes(CarveHull& planes, const CarveShape& shape, const Vector3f& tileCentre, const Vector3f* points,
                     int count, float height, float radius);

// The 2D outline points of the box between y0 and y1 (at most kMaxBoxSlicePoints).
int SliceBoxPoints(Vector2f out[kMaxBoxSlicePoints], const Vector3f corners[8], float y0, float y1);
// Hull edges pushed out by radius as (x0, z0, x1, z1) and the hull points; returns the hull size,
// 0 when the slice outline has 2 points or fewer. Both outputs hold kMaxBoxSlicePoints entries.
int BuildSlicedBoxSegments(float segments[][4], Vector2f hullPoints[], const Vector3f corners[8], float y0, float y1,
                           float radius);
bool SlicedBoxPenetration(float& depth, const Vector3f corners[8], const Vector2f& point, float radius, float y0,
                          float y1);
bool ConvexPolygonPenetration(float& depth, const Vector2f* hull, int count, const Vector2f& point, float radius);
// The slice of a capsule as a 2D circle (returns 1) or a 2D thick segment (returns 2), 0 when the
// capsule misses the slab.
int SliceCapsule(Vector2f out[2], float& radius, const Vector3f& center, const Vector3f& extents, const Vector3f& axis,
                 float y0, float y1);
bool CapsuleSlicePenetration(float& depth, const Vector3f& center, const Vector3f& extents, const Vector3f& axis,
                             const Vector2f& point, float radius, float y0, float y1);
