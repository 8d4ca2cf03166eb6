#include "engine/scripting/api/Plane.h"
#include <cstddef>
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Plane) == 16 && offsetof(Plane, m_Distance) == 12, "Plane is the normal, then the distance");

Plane::Plane(Vector3 inNormal, Vector3 inPoint)
    : m_Normal(Vector3::NormalizeValue(inNormal)), m_Distance(-Vector3::Dot(m_Normal, inPoint))
{
}

bool Plane::Raycast(const Ray& ray, float& enter) const
{
    float vdot = Vector3::Dot(ray.m_Direction, m_Normal);
    float ndot = -Vector3::Dot(ray.m_Origin, m_Normal) - m_Distance;
    if (Mathf::Approximately(vdot, 0.0f))
    {
        enter = 0.0f;
        return false;
    }
    enter = ndot / vdot;
    return enter > 0.0f;
}

managed::Ref<managed::String> Plane::ToString() const
{
    const float values[4] = {m_Normal.x, m_Normal.y, m_Normal.z, m_Distance};
    return FormatFloats(u"(normal:({0:F1}, {1:F1}, {2:F1}), distance:{3:F1})", values, 4);
}

namespace plane_detail
{
Vector3 NormalOf(const Plane* s)
{
    return s->get_normal();
}
float DistanceOf(const Plane* s)
{
    return s->get_distance();
}
bool RaycastOf(const Plane* s, Ray ray, float& enter)
{
    return s->Raycast(ray, enter);
}
managed::Ref<managed::String> ToStringOf(const Plane* s)
{
    return s->ToString();
}
} // namespace plane_detail

void RegisterPlane(managed::Image& image)
{
    namespace d = plane_detail;
    managed::ClassBuilder<Plane>(image, "QuarnEngine", "Plane")
        .Field("m_Normal", &Plane::m_Normal, managed::kFieldPrivate)
        .Field("m_Distance", &Plane::m_Distance, managed::kFieldPrivate)
        .Constructor<Vector3, Vector3>()
        .SelfMethod("get_normal", &d::NormalOf)
        .SelfMethod("get_distance", &d::DistanceOf)
        .SelfMethod("Raycast", &d::RaycastOf)
        .SelfMethod("ToString", &d::ToStringOf);
}
} // namespace QuarnEngine
