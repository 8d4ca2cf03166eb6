#include "engine/graphics/camera/CameraManager.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/EndRequest.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/Object.h"
#include "engine/player/services/GameObjectQueries.h"

namespace cameramanager_detail
{
CameraManager* g_CameraManager = nullptr;
CameraFrameHooks g_FrameHooks;
CameraEyeRenderHooks g_EyeHooks;

bool IsEnabledCamera(const Camera* camera)
{
    return camera != nullptr && camera->IsAttached() && camera->GetGameObject().IsActive() && camera->GetEnabled();
}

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
      m_PendingRemoves(kMemRenderer), m_CameraCallbacks(kMemRenderer), m_Projectors(kMemRenderer)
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
    ApplyPendingCameraChanges();
}

void CameraManager::ApplyPendingCameraChanges()
{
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

CameraFrameHooks& GetCameraFrameHooks()
{
    return cameramanager_detail::g_FrameHooks;
}

CameraEyeRenderHooks& GetCameraEyeRenderHooks()
{
    return cameramanager_detail::g_EyeHooks;
}

void DefaultPerformEyeRenderFunction::Perform(Camera* camera, void* cullResults, int32_t flags)
{
    if (camera != nullptr && cullResults != nullptr && cameramanager_detail::g_EyeHooks.renderEye != nullptr)
        cameramanager_detail::g_EyeHooks.renderEye(*camera, cullResults, flags);
}

void CameraManager::RenderCameraList(const dynamic_array<int32_t>& list, bool offscreen, int32_t display,
                                     PerformEyeRenderFunction* eye)
{
    const CameraFrameHooks& h = cameramanager_detail::g_FrameHooks;
    // Cameras added or removed by scripts while rendering are queued: walk a copy.
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    for (int32_t id : list)
    {
        Camera* camera = cameramanager_detail::Resolve(id);
        if (!cameramanager_detail::IsEnabledCamera(camera))
            continue;
        if (!offscreen)
        {
            if (camera->GetTargetDisplay() != display)
                continue;
            const bool valid = h.isDisplayValid != nullptr ? h.isDisplayValid(display) : display == 0;
            if (!valid)
                continue;
        }
        cameras.push_back(camera);
    }
    // Consecutive cameras drawing into one place with one viewport render as one stack.
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(cameras, stacks);
    // An end asked for (EndRequest.h) leaves the remaining cameras: nothing of this frame is
    // shown, and a camera's draws can take long (a changed quality's programs compiled at their
    // first draw). A stack begun is ended as ever.
    for (size_t s = 0; s < stacks.size() && !EndIsRequested(); ++s)
    {
        const int32_t stackIndex = int32_t(s);
        if (h.prepareStack != nullptr)
            h.prepareStack(stackIndex, s == 0);
        CameraStackState state;
        state.Begin(stacks[s], s == 0);
        for (int32_t id : stacks[s].cameras)
        {
            if (EndIsRequested())
                break;
            Camera* camera = cameramanager_detail::Resolve(id);
            // A camera disabled by an earlier camera's callbacks is skipped.
            if (!cameramanager_detail::IsEnabledCamera(camera))
                continue;
            state.currentCamera = camera;
            SetCurrentCamera(camera, &state);
            if (h.applyRendererSceneChanges != nullptr)
                h.applyRendererSceneChanges();
            if (h.rebuildStaticOcclusionIfMarked != nullptr)
                h.rebuildStaticOcclusionIfMarked();
            // A stereo camera is handed whole to its stereo rendering with the default eye function.
            const bool stereo = !offscreen && h.isStereoCamera != nullptr && h.renderStereo != nullptr &&
                                h.isStereoCamera(*camera);
            void* results = !stereo && h.cullCamera != nullptr ? h.cullCamera(*camera) : nullptr;
            if (stereo)
            {
                DefaultPerformEyeRenderFunction stereoEye;
                h.renderStereo(*camera, 4, stereoEye);
            }
            else if (offscreen)
            {
                if (h.updateCameraVelocity != nullptr)
                    h.updateCameraVelocity(*camera);
                if (h.renderCamera != nullptr)
                    h.renderCamera(*camera, results, 4);
            }
            else if (eye != nullptr)
            {
                eye->Perform(camera, results, 0);
            }
            else if (h.renderCamera != nullptr)
            {
                if (h.updateCameraVelocity != nullptr)
                    h.updateCameraVelocity(*camera);
                h.renderCamera(*camera, results, 0);
            }
            if (h.endCamera != nullptr)
                h.endCamera(*camera);
            if (h.applyRendererSceneChanges != nullptr)
                h.applyRendererSceneChanges();
        }
        state.End();
        state.ReleaseTemporaries();
        if (m_CurrentStack == &state)
            m_CurrentStack = nullptr;
        if (h.finishStack != nullptr)
            h.finishStack(stackIndex);
    }
}

void CameraManager::RenderOffscreenCameras()
{
    // The frame's first camera step: last frame's world-to-clip matrices become the previous
    // ones the motion vectors reproject with.
    ForEachCameraUpdateMatrices();
    m_IsRendering = true;
    RenderCameraList(m_OffScreenCameras, true, 0, nullptr);
    if (cameramanager_detail::g_FrameHooks.updateReflectionProbes != nullptr)
        cameramanager_detail::g_FrameHooks.updateReflectionProbes();
    m_IsRendering = false;
    ApplyPendingCameraChanges();
}

void CameraManager::RenderCameras(int32_t display, PerformEyeRenderFunction* eye)
{
    const CameraFrameHooks& h = cameramanager_detail::g_FrameHooks;
    m_IsRendering = true;
    if (h.scriptableRenderPipelineActive != nullptr && h.scriptableRenderPipelineActive())
    {
        dynamic_array<Camera*> cameras(kMemTempAlloc);
        for (int32_t id : m_OnScreenCameras)
        {
            Camera* camera = cameramanager_detail::Resolve(id);
            const bool valid = h.isDisplayValid != nullptr ? h.isDisplayValid(display) : display == 0;
            if (cameramanager_detail::IsEnabledCamera(camera) && camera->GetTargetDisplay() == display && valid)
                cameras.push_back(camera);
        }
        if (h.applyRendererSceneChanges != nullptr)
            h.applyRendererSceneChanges();
        if (h.renderPipeline != nullptr)
            h.renderPipeline(cameras.data(), int32_t(cameras.size()));
        if (h.applyRendererSceneChanges != nullptr)
            h.applyRendererSceneChanges();
    }
    else
    {
        // Stereo cameras take their stereo path inside the list walk; the others the mono one.
        RenderCameraList(m_OnScreenCameras, false, display, eye);
    }
    m_IsRendering = false;
    ApplyPendingCameraChanges();
}

void CameraManager::ForEachCameraUpdateMatrices()
{
    for (const dynamic_array<int32_t>* list : {&m_OnScreenCameras, &m_OffScreenCameras})
        for (int32_t id : *list)
            if (Camera* camera = cameramanager_detail::Resolve(id))
            {
                camera->m_PreviousWorldToClip = camera->m_CurrentWorldToClip;
                camera->m_CurrentWorldToClip = camera->GetWorldToClipMatrix();
            }
}

bool CameraManager::AnyCameraRequestsFlag4() const
{
    for (const dynamic_array<int32_t>* list : {&m_OnScreenCameras, &m_OffScreenCameras})
        for (int32_t id : *list)
        {
            Camera* camera = cameramanager_detail::Resolve(id);
            if (cameramanager_detail::IsEnabledCamera(camera) && (camera->GetDepthTextureMode() & kDepthTexMotionVectorsBit) != 0)
                return true;
        }
    return false;
}

void CameraManager::ForEachCameraEndFrame()
{
    const CameraFrameHooks& h = cameramanager_detail::g_FrameHooks;
    if (h.endFrame == nullptr)
        return;
    for (const dynamic_array<int32_t>* list : {&m_OffScreenCameras, &m_OnScreenCameras})
        for (int32_t id : *list)
            if (Camera* camera = cameramanager_detail::Resolve(id))
                h.endFrame(*camera);
}

void CameraManager::DrainCameraCallbacks()
{
    dynamic_array<int32_t> queue(kMemRenderer);
    queue.swap(m_CameraCallbacks);
    const CameraFrameHooks& h = cameramanager_detail::g_FrameHooks;
    if (h.runCameraCallback == nullptr)
        return;
    for (int32_t id : queue)
        h.runCameraCallback(id);
}

void CameraManager::AddProjector(int32_t renderQueue, CameraManagerProjector* projector)
{
    RemoveProjector(projector);
    size_t at = m_Projectors.size();
    for (size_t i = 0; i < m_Projectors.size(); ++i)
        if (m_Projectors[i].renderQueue > renderQueue)
        {
            at = i;
            break;
        }
    m_Projectors.insert(m_Projectors.begin() + at, ProjectorEntry{renderQueue, projector});
}

void CameraManager::RemoveProjector(CameraManagerProjector* projector)
{
    size_t out = 0;
    for (size_t i = 0; i < m_Projectors.size(); ++i)
        if (m_Projectors[i].projector != projector)
            m_Projectors[out++] = m_Projectors[i];
    m_Projectors.resize_uninitialized(out);
}
