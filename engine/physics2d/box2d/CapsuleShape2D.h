#pragma once
// The capsule of the 2D colliders, built on the library's public polygon shape: a two-vertex
// polygon whose radius is the capsule radius, so the library's polygon contacts collide it.
// Point tests, ray casts, bounds and mass with area are these functions' (the library's polygon
// routines assume at least three vertices there).
#include <box2d/b2_collision.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_shape.h>

namespace capsule2d
{
// A fresh capsule: type polygon, two vertices at (0, 0), radius the library's polygon radius.
void InitCapsule(b2PolygonShape& shape);
// The capsule of a segment and radius: two vertices, the two normals, the centroid, the radius.
void SetCapsule(b2PolygonShape& shape, const b2Vec2& vertex1, const b2Vec2& vertex2, float radius);
// The two-vertex polygon standing for a segment, as an edge or chain child facing a capsule.
void SetSegmentPolygon(b2PolygonShape& shape, const b2Vec2& vertex1, const b2Vec2& vertex2, float radius);
bool IsCapsule(const b2Shape& shape);
bool TestPoint(const b2PolygonShape& shape, const b2Transform& transform, const b2Vec2& point);
bool RayCast(const b2PolygonShape& shape, b2RayCastOutput* output, const b2RayCastInput& input,
             const b2Transform& transform);
void ComputeAABB(const b2PolygonShape& shape, b2AABB* aabb, const b2Transform& transform);
// Mass, centre and rotational inertia about the body origin; `area` receives the area.
void ComputeMass(const b2PolygonShape& shape, b2MassData* massData, float density, float& area);
} // namespace capsule2d
