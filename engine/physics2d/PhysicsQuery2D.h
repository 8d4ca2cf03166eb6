#pragma once
// The 2D queries scripts and other modules run against the world: the raycast (every collider
// along a segment, one hit each, nearest first), the ray intersection (a 3D ray meeting colliders
// at their own depth) and the point overlap. They walk the world's broadphase themselves so that
// each proxy reaches the shape's own test (a capsule's rounded ends included).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"

class Collider2D;

// The query filter as scripts pass it (28 bytes).
struct ContactFilter2D
{
    uint8_t includeTriggers = 0;
    uint8_t filterByLayer = 0;
    uint8_t filterByDepth = 0;
    uint8_t outsideDepth = 0;
    uint8_t filterByNormalAngle = 0;
    uint8_t outsideNormalAngle = 0;
    uint8_t padding[2] = {0, 0};
    uint32_t layerMask = 0xFFFFFFFFu;
    float minDepth = 0.0f;
    float maxDepth = 0.0f;
    float minNormalAngle = 0.0f;
    float maxNormalAngle = 0.0f;

    // Infinite depths become the float extremes, angles land in [0, 359.9999], reversed ranges
    // are swapped.
    void Normalise();
};
static_assert(sizeof(ContactFilter2D) == 28, "the scripting filter record is 28 bytes");

// One query result (40 bytes, the scripting record's layout with a native collider).
struct RaycastHit2D
{
    Vector2f centroid;
    Vector2f point;
    Vector2f normal;
    float distance = 0.0f;
    float fraction = 0.0f;
    Collider2D* collider = nullptr;
};
static_assert(sizeof(RaycastHit2D) == 40, "the scripting hit record is 40 bytes");

// The largest normal angle a filter keeps (just below a full turn).
extern const float kQueryNormalAngleCeiling2D;

// Hits along the segment, nearest first; returns how many were written (at most `capacity`).
int Physics2DRaycast(const Vector2f& origin, const Vector2f& direction, float distance, const ContactFilter2D& filter,
                     RaycastHit2D* results, int capacity);
// The same into a list (every hit).
int Physics2DRaycastAll(const Vector2f& origin, const Vector2f& direction, float distance,
                        const ContactFilter2D& filter, dynamic_array<RaycastHit2D>& results);
// Colliders met by a 3D ray at their own depth, in the ray's depth order.
int Physics2DGetRayIntersection(const Vector3f& origin, const Vector3f& direction, float distance, uint32_t layerMask,
                                dynamic_array<RaycastHit2D>& results);
int Physics2DGetRayIntersectionNonAlloc(const Vector3f& origin, const Vector3f& direction, float distance,
                                        uint32_t layerMask, RaycastHit2D* results, int capacity);
// Colliders containing the point (sensors, layer and depth filtered), by depth ascending.
int Physics2DOverlapPoint(const Vector2f& point, const ContactFilter2D& filter, dynamic_array<Collider2D*>& results);
