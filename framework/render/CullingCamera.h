#pragma once
// CullingCamera: put on a camera's object, it brackets that camera's render with the culling
// manager: its frustum planes are refilled and the manager culls before the camera culls, and
// everything hidden is shown again after the render. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Camera;
}

namespace VelmoraRuntime
{
class CullingCamera : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CullingCamera)
public:
    CullingCamera();
    void Awake();
    void OnPreCull();
    void OnPostRender();

    managed::Ref<QuarnEngine::Camera> camera;
    // Six planes, allocated once and refilled for every render.
    managed::Ref<managed::Array> planes;
};

managed::Class* RegisterCullingCameraClass();
} // namespace VelmoraRuntime
