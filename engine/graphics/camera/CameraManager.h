#pragma once
// The process-wide registry of the cameras that take part in rendering (enabled cameras on
// active game objects): one list for cameras that render to the screen and one for cameras
// with a target texture, each ordered by depth (equal depths keep their order of adding).
// Changes that arrive while the cameras render are queued and applied when the render ends.
// Cameras are kept by instance id and resolved each time, so a destroyed camera is skipped.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/CallbackArray.h"

class Camera;

class CameraManager
{
public:
    CameraManager();
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // The single instance (engine start-up and shutdown).
    static void Create();
    static void Destroy();

    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);

    Camera* GetCurrentCamera() const;
    // Resolves the current camera, loading it from its file when it is not in memory.
    Camera* GetCurrentCameraOrLoad() const;
    void SetCurrentCamera(Camera* camera, void* stack);
    void SetCurrentCameraOnly(Camera* camera);
    void* GetCurrentStack() const { return m_CurrentStack; }

    // Every on-screen camera with an implicit aspect recomputes it (after a screen-size change).
    void ResetAspects();
    // The global intermediate renderers, then every camera's own.
    void ClearIntermediateRenderers();

    // The render manager's bracket around rendering all cameras: while it is set, adds and
    // removes are queued; EndRendering applies the removals, then the additions.
    void BeginRendering() { m_IsRendering = true; }
    void EndRendering();
    bool IsRendering() const { return m_IsRendering; }

    const dynamic_array<int32_t>& GetOnScreenCameras() const { return m_OnScreenCameras; }
    const dynamic_array<int32_t>& GetOffScreenCameras() const { return m_OffScreenCameras; }
    const dynamic_array<int32_t>& GetPendingAdds() const { return m_PendingAdds; }
    const dynamic_array<int32_t>& GetPendingRemoves() const { return m_PendingRemoves; }
    // On-screen count + off-screen count.
    int32_t GetAllCamerasCount() const { return int32_t(m_OnScreenCameras.size() + m_OffScreenCameras.size()); }
    // On-screen cameras in order, then off-screen ones; entries that no longer resolve are null.
    void GetAllCameras(dynamic_array<Camera*>& out) const;

private:
    static void RemoveAll(dynamic_array<int32_t>& list, int32_t id);
    static void InsertByDepth(dynamic_array<int32_t>& list, int32_t id, float depth);

    int32_t m_CurrentCamera = 0;
    void* m_CurrentStack = nullptr;
    dynamic_array<int32_t> m_OnScreenCameras;
    dynamic_array<int32_t> m_OffScreenCameras;
    dynamic_array<int32_t> m_PendingAdds;
    dynamic_array<int32_t> m_PendingRemoves;
    bool m_IsRendering = false;
};

CameraManager* GetCameraManagerPtr();
CameraManager& GetCameraManager();

// The engine-wide list that clears intermediate renderers once a frame; the manager registers
// CameraManager::ClearIntermediateRenderers in it while it exists.
CallbackArray& GetClearIntermediateRenderersCallbacks();
// The scripting property "main": the enabled camera of the first game object tagged
// "MainCamera" in the tag search's order, or null.
Camera* FindMainCameraComponent();
