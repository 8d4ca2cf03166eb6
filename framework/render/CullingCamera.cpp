#include "framework/render/CullingCamera.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "framework/render/CullingManager.h"
#include "framework/render/FrustumPlanes.h"
#include "framework/render/RenderCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
CullingCamera::CullingCamera()
{
    planes = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), 6);
}

void CullingCamera::Awake()
{
    camera = RenderCalls::CameraBeside(this);
}

void CullingCamera::OnPreCull()
{
    FrustumPlanes::FromCamera(planes.Get(), camera.Get());
    CullingManager::Instance().Cull(planes.Get());
}

void CullingCamera::OnPostRender()
{
    CullingManager::Instance().ShowAll();
}

managed::Class* RegisterCullingCameraClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<CullingCamera>(*image, "VelmoraRuntime", "CullingCamera")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("camera", &CullingCamera::camera, QuarnEngine::Camera::StaticClass(), managed::kFieldPrivate)
            .Method("Awake", &CullingCamera::Awake)
            .Method("OnPreCull", &CullingCamera::OnPreCull)
            .Method("OnPostRender", &CullingCamera::OnPostRender)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
