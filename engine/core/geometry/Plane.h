#pragma once
// A plane (normal, distance): a point p is inside (in front) when normal.p + distance >= 0.
#include "engine/core/math/Vector3f.h"

struct Plane
{
    Vector3f normal;
    float distance;

    Plane() : distance(0.0f) {}
    Plane(const Vector3f& n, float d) : normal(n), distance(d) {}

    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }
};

// Planes in groups of four, one vector per component (64 bytes per group).
struct alignas(16) PlaneBlock
{
    float nx[4];
    float ny[4];
    float nz[4];
    float d[4];
};

struct Ray
{
    Vector3f origin;
    Vector3f direction;

    Ray() {}
    Ray(const Vector3f& o, const Vector3f& d) : origin(o), direction(d) {}
};
