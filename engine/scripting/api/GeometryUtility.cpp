#include "engine/scripting/api/GeometryUtility.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
managed::Ref<managed::Array> GeometryUtility::CalculateFrustumPlanes(const Matrix4x4& worldToProjection)
{
    managed::Ref<managed::Array> planes = managed::Array::New(managed::ClassOf<Plane>(), 6);
    CalculateFrustumPlanesInto(planes.Get(), worldToProjection);
    return planes;
}

managed::Ref<managed::Array> GeometryUtility::CalculateFrustumPlanesOfCamera(Camera* camera)
{
    if (camera == nullptr)
        managed::ThrowNullReference();
    static managed::InternalCall<void (*)(managed::Object*, Matrix4x4*)> projection(
        "QuarnEngine.Camera::INTERNAL_get_projectionMatrix");
    static managed::InternalCall<void (*)(managed::Object*, Matrix4x4*)> view(
        "QuarnEngine.Camera::INTERNAL_get_worldToCameraMatrix");
    Matrix4x4 p, v;
    projection(static_cast<managed::Object*>(camera), &p);
    view(static_cast<managed::Object*>(camera), &v);
    return CalculateFrustumPlanes(Matrix4x4::Multiply(p, v));
}

void GeometryUtility::CalculateFrustumPlanesInto(managed::Object* planes, const Matrix4x4& worldToProjection)
{
    static managed::InternalCall<void (*)(managed::Object*, const Matrix4x4*)> extract(
        "QuarnEngine.GeometryUtility::INTERNAL_CALL_Internal_ExtractPlanes");
    extract(planes, &worldToProjection);
}

bool GeometryUtility::TestPlanesAABB(managed::Object* planes, const Bounds& bounds)
{
    static managed::InternalCall<bool (*)(managed::Object*, const Bounds*)> test(
        "QuarnEngine.GeometryUtility::INTERNAL_CALL_TestPlanesAABB");
    return test(planes, &bounds);
}

void Gizmos::DrawLine(Vector3 from, Vector3 to)
{
    static managed::InternalCall<void (*)(const Vector3*, const Vector3*)> call("QuarnEngine.Gizmos::INTERNAL_CALL_DrawLine");
    call(&from, &to);
}

void Gizmos::DrawWireSphere(Vector3 center, float radius)
{
    static managed::InternalCall<void (*)(const Vector3*, float)> call("QuarnEngine.Gizmos::INTERNAL_CALL_DrawWireSphere");
    call(&center, radius);
}

void Gizmos::DrawSphere(Vector3 center, float radius)
{
    static managed::InternalCall<void (*)(const Vector3*, float)> call("QuarnEngine.Gizmos::INTERNAL_CALL_DrawSphere");
    call(&center, radius);
}

void Gizmos::set_color(const Color& color)
{
    static managed::InternalCall<void (*)(const Color*)> call("QuarnEngine.Gizmos::INTERNAL_set_color");
    call(&color);
}
} // namespace QuarnEngine
