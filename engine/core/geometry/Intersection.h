#pragma once
// Boxes and spheres against plane sets, rays and segments against planes and triangles,
// frustum corners. Plain functions: no allocation, no shared state, any thread.
#include <cmath>
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector2f.h"

class Matrix4x4f;

// The box wholly on the negative side of the plane (centre distance plus the box's reach along
// the normal below zero). Inline: the frame's culling loops test it per renderer.
inline bool BoxBehindPlane(const AABB& box, const Plane& p)
{
    const Vector3f& n = p.normal;
    const float support = std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y + std::fabs(n.z) * box.extent.z;
    return Dot(n, box.center) + p.distance + support < 0.0f;
}
// Inside or meeting each of `count` planes (the first plane the box is behind ends the test).
inline bool IntersectAABBPlanesCountInline(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
        if (BoxBehindPlane(box, planes[i]))
            return false;
    return true;
}

bool IntersectAABBPlanes(const AABB& box, const Plane* planes);  // six planes
bool IntersectAABBPlanesCount(const AABB& box, const Plane* planes, int count);
// Plane i is read for every set bit i of the mask.
bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);
bool TestPlanesAABB(const Plane* planes, int count, const AABB& bounds);

// Returns count rounded up to a multiple of 4; writes ceil(count / 4) blocks.
int TransposePlanesSoA(const Plane* planes, int count, PlaneBlock* outBlocks);
bool IntersectAABBPlanesSoA(const AABB& box, const PlaneBlock* blocks, int planeCount);
bool IntersectSpherePlanesSoA(const Vector3f& center, float radius, const PlaneBlock* blocks, int planeCount);
float CalculateMinDistanceBehindPlanes(const Vector3f& point, const Plane* planes, int count);

bool IntersectRayPlaneFrontFace(const Ray& ray, const Plane& plane, float& outT);
float FindNearestPlaneHit(const Ray& ray, const Plane* planes, int count, int& outIndex);
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& outT);
bool IntersectSegmentPlane(const Vector3f& start, const Vector3f& end, const Plane& plane, Vector3f& outPoint);
bool IntersectSegmentLine2D(const Vector2f& a0, const Vector2f& a1, const Vector2f& b0, const Vector2f& b1,
                            Vector2f& outPoint);
Vector2f ClosestPointOnSegment2D(const Vector2f& point, const Vector2f& a, const Vector2f& b);
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c,
                          float* outT = nullptr);
float CalculateTriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c);

// Corner order: near face (-1,-1), (1,-1), (1,1), (-1,1), then the far face the same way.
void CalculateFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f outCorners[8]);
void InterpolateFrustumCorners(const Vector3f corners[8], Vector3f outCorners[8], float nearFraction,
                               float farFraction);
void CalculateSpotPyramidPoints(const Matrix4x4f& localToWorld, Vector3f outPoints[5], float range, float divisor);
