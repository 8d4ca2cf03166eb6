#include "engine/graphics/camera/CameraManager.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/Object.h"
#include "engine/player/services/GameObjectQueries.h"

namespace cameramanager_detail
{
CameraManager* g_CameraManager = nullptr;

Camera* Resolve(int32_t id)
{
    Object* o = FindObjectInInstanceIDMap(id);
    return o != nullptr && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr;
}

void ClearIntermediateRenderersCallback()
{
    if (g_CameraManager != nullptr)
        g_CameraManager->ClearIntermediateRenderers();
}

void ScreenSizeChanged()
{
    if (g_CameraManager != nullptr)
        g_CameraManager->ResetAspects();
}
} // namespace cameramanager_detail

CallbackArray& GetClearIntermediateRenderersCallbacks()
{
    static CallbackArray callbacks;
    return callbacks;
}

CameraManager* GetCameraManagerPtr()
{
    return cameramanager_detail::g_CameraManager;
}

CameraManager& GetCameraManager()
{
    return *cameramanager_detail::g_CameraManager;
}

CameraManager::CameraManager()
    : m_OnScreenCameras(kMemRenderer), m_OffScreenCameras(kMemRenderer), m_PendingAdds(kMemRenderer),
      m_PendingRemoves(kMemRenderer)
{
}

CameraManager::~CameraManager() = default;

void CameraManager::Create()
{
    namespace d = cameramanager_detail;
    if (d::g_CameraManager != nullptr)
        return;
    d::g_CameraManager = QUARN_NEW(CameraManager, kMemRenderer)();
    GetClearIntermediateRenderersCallbacks().Register(&d::ClearIntermediateRenderersCallback);
    GetScreenManagerHooks().cameraScreenSizeChanged = &d::ScreenSizeChanged;
}

void CameraManager::Destroy()
{
    namespace d = cameramanager_detail;
    if (d::g_CameraManager == nullptr)
        return;
    GetClearIntermediateRenderersCallbacks().Unregister(&d::ClearIntermediateRenderersCallback);
    if (GetScreenManagerHooks().cameraScreenSizeChanged == &d::ScreenSizeChanged)
        GetScreenManagerHooks().cameraScreenSizeChanged = nullptr;
    QUARN_DELETE(d::g_CameraManager, kMemRenderer);
    d::g_CameraManager = nullptr;
}

void CameraManager::RemoveAll(dynamic_array<int32_t>& list, int32_t id)
{
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] != id)
            list[out++] = list[i];
    list.resize(out);
}

void CameraManager::InsertByDepth(dynamic_array<int32_t>& list, int32_t id, float depth)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Entries that no longer resolve are walked over, never removed.
        Camera* other = cameramanager_detail::Resolve(list[i]);
        if (other != nullptr && other->GetDepth() > depth)
        {
            list.insert(list.begin() + i, id);
            return;
        }
    }
    list.push_back(id);
}

void CameraManager::AddCamera(Camera& camera)
{
    const int32_t id = camera.GetInstanceID();
    if (m_IsRendering)
    {
        RemoveAll(m_PendingRemoves, id);
        m_PendingAdds.push_back(id);
        return;
    }
    RemoveAll(m_PendingAdds, id);
    RemoveAll(m_PendingRemoves, id);
    RemoveAll(m_OnScreenCameras, id);
    RemoveAll(m_OffScreenCameras, id);
    InsertByDepth(camera.HasResolvedTargetTexture() ? m_OffScreenCameras : m_OnScreenCameras, id, camera.GetDepth());
}

void CameraManager::RemoveCamera(Camera& camera)
{
    const int32_t id = camera.GetInstanceID();
    RemoveAll(m_PendingAdds, id);
    RemoveAll(m_PendingRemoves, id);
    if (m_IsRendering)
    {
        m_PendingRemoves.push_back(id);
        return;
    }
    RemoveAll(m_OnScreenCameras, id);
    RemoveAll(m_OffScreenCameras, id);
    if (m_CurrentCamera == id)
        m_CurrentCamera = m_OnScreenCameras.empty() ? 0 : m_OnScreenCameras[0];
}

void CameraManager::EndRendering()
{
    m_IsRendering = false;
    dynamic_array<int32_t> removes(m_PendingRemoves);
    m_PendingRemoves.clear();
    for (int32_t id : removes)
        if (Camera* camera = cameramanager_detail::Resolve(id))
            RemoveCamera(*camera);
        else
        {
            RemoveAll(m_OnScreenCameras, id);
            RemoveAll(m_OffScreenCameras, id);
        }
    dynamic_array<int32_t> adds(m_PendingAdds);
    m_PendingAdds.clear();
    for (int32_t id : adds)
        if (Camera* camera = cameramanager_detail::Resolve(id))
            AddCamera(*camera);
}

Camera* CameraManager::GetCurrentCamera() const
{
    return m_CurrentCamera != 0 ? cameramanager_detail::Resolve(m_CurrentCamera) : nullptr;
}

Camera* CameraManager::GetCurrentCameraOrLoad() const
{
    if (m_CurrentCamera == 0)
        return nullptr;
    Object* o = PPtrDereference(m_CurrentCamera);
    return o != nullptr && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr;
}

void CameraManager::SetCurrentCamera(Camera* camera, void* stack)
{
    m_CurrentCamera = camera != nullptr ? camera->GetInstanceID() : 0;
    m_CurrentStack = stack;
}

void CameraManager::SetCurrentCameraOnly(Camera* camera)
{
    m_CurrentCamera = camera != nullptr ? camera->GetInstanceID() : 0;
}

void CameraManager::ResetAspects()
{
    for (int32_t id : m_OnScreenCameras)
        if (Camera* camera = cameramanager_detail::Resolve(id))
            if (camera->IsAspectImplicit())
                camera->ResetAspect();
}

void CameraManager::ClearIntermediateRenderers()
{
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (hooks.clearGlobalIntermediateRenderers != nullptr)
        hooks.clearGlobalIntermediateRenderers();
    if (hooks.clearIntermediateRenderers == nullptr)
        return;
    for (const dynamic_array<int32_t>* list : {&m_OffScreenCameras, &m_OnScreenCameras})
        for (int32_t id : *list)
            if (Camera* camera = cameramanager_detail::Resolve(id))
                hooks.clearIntermediateRenderers(*camera);
}

void CameraManager::GetAllCameras(dynamic_array<Camera*>& out) const
{
    out.clear();
    for (int32_t id : m_OnScreenCameras)
        out.push_back(cameramanager_detail::Resolve(id));
    for (int32_t id : m_OffScreenCameras)
        out.push_back(cameramanager_detail::Resolve(id));
}

Camera* FindMainCameraComponent()
{
    Component* c = FindMainCamera();
    return c != nullptr && c->Is<Camera>() ? static_cast<Camera*>(c) : nullptr;
}
