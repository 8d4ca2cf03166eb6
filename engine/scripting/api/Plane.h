#pragma once
// QuarnEngine.Plane: a unit normal and the distance along it (Dot(normal, p) + distance is 0
// for a point p of the plane).
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
struct Ray;

struct Plane
{
    Vector3 m_Normal;
    float m_Distance;

    Plane() = default;
    // The normal is normalised; the distance is taken with the unit normal.
    Plane(Vector3 inNormal, Vector3 inPoint);

    Vector3 get_normal() const { return m_Normal; }
    float get_distance() const { return m_Distance; }
    // enter is set also on a miss: 0 for a parallel ray, negative for a plane behind the origin.
    bool Raycast(const Ray& ray, float& enter) const;
    managed::Ref<managed::String> ToString() const;
};

void RegisterPlane(managed::Image& image);
} // namespace QuarnEngine
