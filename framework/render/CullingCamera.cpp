#include "framework/render/CullingCamera.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "framework/render/CullingManager.h"
#include "framework/render/FrustumPlanes.h"
#include "framework/utility/EngineCalls.h"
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
    static managed::InternalCall<managed::Object* (*)(const managed::Object*)> gameObject(
        "QuarnEngine.Component::get_gameObject");
    managed::Object* go = gameObject(this);
    camera = nullptr;
    if (go == nullptr)
        return;
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Camera::StaticClass());
    managed::Ref<QuarnEngine::Object> found = EngineCalls::GetComponent(static_cast<QuarnEngine::Object*>(go), type.Get());
    camera = dynamic_cast<QuarnEngine::Camera*>(found.Get());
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
