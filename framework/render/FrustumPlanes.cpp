#include "framework/render/FrustumPlanes.h"

#include <cstring>
#include "engine/scripting/api/GeometryUtility.h"
#include "engine/scripting/api/Plane.h"
#include "platform/managed/Runtime.h"

namespace frustumplanes_detail
{
typedef void (*ExtractFn)(managed::Object*, const QuarnEngine::Matrix4x4*);

// Looked up once: the engine's non-allocating extraction, found by its call name.
ExtractFn InPlace()
{
    static const ExtractFn fn = reinterpret_cast<ExtractFn>(const_cast<void*>(managed::ResolveInternalCall(
        "QuarnEngine.GeometryUtility::INTERNAL_CALL_Internal_ExtractPlanes", managed::InternalCallSignatureOf<ExtractFn>())));
    return fn;
}

void Camera(managed::Object* camera, const char* name, QuarnEngine::Matrix4x4* out)
{
    typedef void (*GetFn)(managed::Object*, QuarnEngine::Matrix4x4*);
    const GetFn fn = reinterpret_cast<GetFn>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<GetFn>())));
    if (fn == nullptr)
        managed::ThrowNullReference();
    fn(camera, out);
}
} // namespace frustumplanes_detail

namespace VelmoraRuntime
{
bool FrustumPlanes::HasInPlaceExtraction()
{
    return frustumplanes_detail::InPlace() != nullptr;
}

void FrustumPlanes::FromCamera(managed::Object* planes, QuarnEngine::Camera* camera)
{
    namespace d = frustumplanes_detail;
    managed::Object* cam = reinterpret_cast<managed::Object*>(camera);
    if (cam == nullptr)
        managed::ThrowNullReference();
    QuarnEngine::Matrix4x4 projection, view;
    d::Camera(cam, "QuarnEngine.Camera::INTERNAL_get_projectionMatrix", &projection);
    d::Camera(cam, "QuarnEngine.Camera::INTERNAL_get_worldToCameraMatrix", &view);
    FromMatrix(QuarnEngine::Matrix4x4::Multiply(projection, view), planes);
}

void FrustumPlanes::FromMatrix(const QuarnEngine::Matrix4x4& matrix, managed::Object* planes)
{
    if (frustumplanes_detail::ExtractFn fn = frustumplanes_detail::InPlace())
    {
        fn(planes, &matrix);
        return;
    }
    managed::Ref<managed::Array> fresh = QuarnEngine::GeometryUtility::CalculateFrustumPlanes(matrix);
    managed::Array* into = dynamic_cast<managed::Array*>(planes);
    if (into == nullptr || into->GetLength() < 6 || fresh.Get() == nullptr)
        managed::ThrowNullReference();
    std::memcpy(into->Data<QuarnEngine::Plane>(), fresh->Data<QuarnEngine::Plane>(), 6 * sizeof(QuarnEngine::Plane));
}
} // namespace VelmoraRuntime
