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
struct CameraManagerProjector;

// What the per-frame camera steps reach in modules that come later (camera rendering, camera
// stacks, culling, the renderer scene, reflection probes, the scriptable pipeline, the
// behaviours' callbacks). A null entry is the absent path: nothing happens for that step.
struct CameraFrameHooks
{
    // The renderer scene: its pending changes and, when marked, the rebuild of its static part.
    void (*applyRendererSceneChanges)() = nullptr;
    void (*rebuildStaticOcclusionIfMarked)() = nullptr;
    // A camera stack: reset, prepared (first or not), finished; the cameras of one stack.
    void (*prepareStack)(int32_t stackIndex, bool first) = nullptr;
    void (*finishStack)(int32_t stackIndex) = nullptr;
    // Per camera: cull (answers the cull results), velocity, render with flags, end.
    void* (*cullCamera)(Camera& camera) = nullptr;
    void (*updateCameraVelocity)(Camera& camera) = nullptr;
    void (*renderCamera)(Camera& camera, void* cullResults, int32_t renderFlags) = nullptr;
    void (*endCamera)(Camera& camera) = nullptr;
    // The reflection probes' once-a-frame steps after the off-screen cameras.
    void (*updateReflectionProbes)() = nullptr;
    // The scriptable render pipeline: whether one is named and scripting runs, and its render.
    bool (*scriptableRenderPipelineActive)() = nullptr;
    void (*renderPipeline)(Camera* const* cameras, int32_t count) = nullptr;
    // Whether a display index is valid (null: only display 0).
    bool (*isDisplayValid)(int32_t display) = nullptr;
    // The camera end-of-frame step.
    void (*endFrame)(Camera& camera) = nullptr;
    // A behaviour's start-up messages when it has not started, then its queued camera message.
    void (*runCameraCallback)(int32_t behaviourInstanceID) = nullptr;
    // Stereo: whether an on-screen camera renders in stereo now (the stereo device present and
    // active) and the camera's stereo rendering of both eyes. Null: every camera is mono.
    bool (*isStereoCamera)(Camera& camera) = nullptr;
    void (*renderStereo)(Camera& camera, int32_t renderFlags, class PerformEyeRenderFunction& eye) = nullptr;
};
CameraFrameHooks& GetCameraFrameHooks();

// The eye-render function object of stereo cameras and of the on-screen loop: perform renders
// the camera's eye with its culling parameters (through the camera rendering hook).
class PerformEyeRenderFunction
{
public:
    virtual ~PerformEyeRenderFunction() {}
    virtual void Perform(Camera* camera, void* cullResults, int32_t flags) = 0;
};
struct CameraEyeRenderHooks
{
    void (*renderEye)(Camera& camera, void* cullResults, int32_t flags) = nullptr;
};
CameraEyeRenderHooks& GetCameraEyeRenderHooks();
class DefaultPerformEyeRenderFunction final : public PerformEyeRenderFunction
{
public:
    void Perform(Camera* camera, void* cullResults, int32_t flags) override;
};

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

    // ---- the per-frame camera steps (off-screen cameras, then each display's)
    void RenderOffscreenCameras();
    // Cameras of the display; non-stereo cameras are culled and then rendered through `eye`
    // (null: the default eye render).
    void RenderCameras(int32_t display, PerformEyeRenderFunction* eye);
    // Removals first, then additions; both lists emptied.
    void ApplyPendingCameraChanges();
    void ForEachCameraUpdateMatrices();
    bool AnyCameraRequestsFlag4() const;
    void ForEachCameraEndFrame();
    // Behaviours waiting for a camera callback (instance ids), run in order; ones queued while
    // draining wait for the next drain.
    void QueueCameraCallback(int32_t behaviourInstanceID) { m_CameraCallbacks.push_back(behaviourInstanceID); }
    void DrainCameraCallbacks();

    // ---- projectors: enabled projectors by render queue (equal queues keep their order)
    struct ProjectorEntry
    {
        int32_t renderQueue;
        CameraManagerProjector* projector;
    };
    void AddProjector(int32_t renderQueue, CameraManagerProjector* projector);
    void RemoveProjector(CameraManagerProjector* projector);
    const dynamic_array<ProjectorEntry>& GetProjectors() const { return m_Projectors; }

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
    void RenderCameraList(const dynamic_array<int32_t>& list, bool offscreen, int32_t display,
                          PerformEyeRenderFunction* eye);
    static void InsertByDepth(dynamic_array<int32_t>& list, int32_t id, float depth);

    int32_t m_CurrentCamera = 0;
    void* m_CurrentStack = nullptr;
    dynamic_array<int32_t> m_OnScreenCameras;
    dynamic_array<int32_t> m_OffScreenCameras;
    dynamic_array<int32_t> m_PendingAdds;
    dynamic_array<int32_t> m_PendingRemoves;
    bool m_IsRendering = false;
    dynamic_array<int32_t> m_CameraCallbacks;
    dynamic_array<ProjectorEntry> m_Projectors;
};

CameraManager* GetCameraManagerPtr();
CameraManager& GetCameraManager();

// The engine-wide list that clears intermediate renderers once a frame; the manager registers
// CameraManager::ClearIntermediateRenderers in it while it exists.
CallbackArray& GetClearIntermediateRenderersCallbacks();
// The scripting property "main": the enabled camera of the first game object tagged
// "MainCamera" in the tag search's order, or null.
Camera* FindMainCameraComponent();
