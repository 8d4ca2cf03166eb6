#pragma once
// Small pure functions of the navigation queries and the crowd code: point-segment distances
// (ground plane x/z and 3D), the height of a point in a triangle, segment clipping by a convex
// polygon on the ground plane, and splicing a new beginning onto a polygon path. Any thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"

// Squared distance from point to a + t (b - a), t the nearest parameter clamped to 0..1 (0 when a
// and b coincide); x and z only. Inline: the path search's heuristic calls it for every edge.
inline float DistancePointSegmentSqr2D(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float u = 0.0f;
    if (len2 > 0.0f)
    {
        // The clamped ends need no division, with the quotient's own result: by a positive
        // length it is above 0 only for a numerator above 0, and at least 1 for a numerator at
        // least the length (unless both are infinite, which divides to NaN and so to 0).
        const float num = (point.x - a.x) * dx + (point.z - a.z) * dz;
        if (!(num > 0.0f))
            u = 0.0f;
        else if (num >= len2 && len2 <= 3.4028235e38f)
            u = 1.0f;
        else
        {
            u = num / len2;
            u = !(u > 0.0f) ? 0.0f : (u > 1.0f ? 1.0f : u);
        }
    }
    t = u;
    const float ex = a.x + dx * u - point.x;
    const float ez = a.z + dz * u - point.z;
    return ex * ex + ez * ez;
}
// The same in three dimensions.
float DistancePointSegmentSqr(float& t, const Vector3f& point, const Vector3f& a, const Vector3f& b);
// True (height written) when the point lies in the triangle in x/z with a tolerance of 1e-4 in
// barycentric terms; false for a degenerate triangle.
bool ClosestHeightOnTriangle(float& height, const Vector3f& point, const Vector3f& a, const Vector3f& b,
                             const Vector3f& c);
// Clips p0-p1 against a convex polygon in x/z (edges j -> i, j the previous vertex). The entry and
// exit parameters and the edges (their start vertices, -1 for none) are written in every case;
// false when the segment misses the polygon.
bool IntersectSegmentPolygon2D(float& tmin, float& tmax, int& enteringEdge, int& leavingEdge, const Vector3f& p0,
                               const Vector3f& p1, const Vector3f* verts, int vertCount);

// Path splicing over 64-bit polygon handles: the last shared element (path from its end, the
// other list from its end) joins the new beginning to the rest of the path. False, with the path
// unchanged, when nothing is shared or the path is empty.
bool ReplacePathStart(dynamic_array<uint64_t>& path, const uint64_t* newStart, int count);
// The beginning becomes the visited elements after the shared one, in reverse order.
bool ReplacePathStartWithVisited(dynamic_array<uint64_t>& path, const uint64_t* visited, int count);
