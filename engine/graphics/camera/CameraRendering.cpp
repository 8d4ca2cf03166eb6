// One camera's cull and render: the culling parameters, the callbacks to the game object and
// the scripts, the device set-up and built-in shader values, clearing and the skybox, the
// standalone (script) render with its state restore, and the frame hooks that run these for
// every enabled camera.
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/geometry/Plane.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/camera/Skybox.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/renderloops/DepthPass.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/ShaderTimeValues.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/PlayerSettings.h"

namespace camerarendering_detail
{
const uint32_t kHideFlagDuringCallbacks = 0x40;

void SetBuiltinVector(GfxDeviceState& state, const char* name, float x, float y, float z, float w)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index))
        return;
    float* v = state.builtinVectors[index];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void SetBuiltinMatrix(GfxDeviceState& state, const char* name, const Matrix4x4f& m)
{
    int index = -1;
    if (!FindBuiltinMatrix(name, &index))
        return;
    CopyMatrix4x4(m, state.builtinMatrices[index]);
}

void SendCameraMessage(Camera& camera, const MessageIdentifier& message)
{
    GameObject* go = camera.GetGameObjectPtr();
    if (go == nullptr)
        return;
    MessageData data;
    go->SendMessage(message, data);
}

void FireManaged(int32_t which, Camera& camera)
{
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (hooks.fireManagedCameraCallback != nullptr)
        hooks.fireManagedCameraCallback(which, camera);
}

bool IsEnabledOnActive(Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr && go->IsActive() && camera.GetEnabled();
}


// Per-frame state of the frame hooks: the culling results of the camera being rendered.
CullResults* g_FrameResults = nullptr;

void DestroyFrameResults()
{
    if (g_FrameResults != nullptr)
        QUARN_DELETE(g_FrameResults, kMemTempJobAlloc);
    g_FrameResults = nullptr;
}

void* FrameCull(Camera& camera)
{
    DestroyFrameResults();
    g_FrameResults = QUARN_NEW(CullResults, kMemTempJobAlloc)();
    if (IsEnabledOnActive(camera))
        camera.Cull(*g_FrameResults);
    return g_FrameResults;
}

void FrameVelocity(Camera& camera)
{
    camera.UpdateVelocity();
}

void FrameRender(Camera& camera, void* results, int32_t flags)
{
    if (results == nullptr)
        return;
    if (!IsEnabledOnActive(camera))
    {
        // Not rendered after all: the scene's hold from culling ends here.
        static_cast<CullResults*>(results)->ReleaseRendererScene();
        return;
    }
    // The frame's cameras render with their viewport set up.
    camera.RenderDefault(*static_cast<CullResults*>(results), flags | kRenderFlagSetupViewport);
}

void FrameEnd(Camera& camera)
{
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (hooks.clearIntermediateRenderers != nullptr)
        hooks.clearIntermediateRenderers(camera);
    DestroyFrameResults();
}

void FrameEye(Camera& camera, void* results, int32_t flags)
{
    FrameVelocity(camera);
    FrameRender(camera, results, flags);
}

bool RenderTextureSize(int32_t id, float& width, float& height)
{
    Object* o = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
    if (o == nullptr || !o->Is<RenderTexture>())
        return false;
    width = float(static_cast<RenderTexture*>(o)->GetWidth());
    height = float(static_cast<RenderTexture*>(o)->GetHeight());
    return true;
}

// What a standalone render saves and puts back.
struct CameraRenderOldState
{
    RectInt viewport;
    RectInt scissor;
    bool scissorOn;
    int32_t activeTexture;
    bool srgbWrite;
    int32_t camera;
    void* stack;
    Matrix4x4f world, view, projection;
    void Save(GfxDevice& device)
    {
        viewport = device.GetViewport();
        scissor = device.GetScissorRect();
        scissorOn = device.IsScissorEnabled();
        RenderTexture* active = RenderTexture::GetActive(0);
        activeTexture = active != nullptr ? active->GetInstanceID() : 0;
        srgbWrite = device.GetSRGBWrite();
        CameraManager& manager = GetCameraManager();
        Camera* current = manager.GetCurrentCamera();
        camera = current != nullptr ? current->GetInstanceID() : 0;
        stack = manager.GetCurrentStack();
        CopyMatrix4x4(device.GetWorldMatrix(), world);
        CopyMatrix4x4(device.GetViewMatrix(), view);
        CopyMatrix4x4(device.GetProjectionMatrix(), projection);
    }
    void Restore(GfxDevice& device)
    {
        CameraManager& manager = GetCameraManager();
        Object* o = camera != 0 ? FindObjectInInstanceIDMap(camera) : nullptr;
        Camera* previous = o != nullptr && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr;
        manager.SetCurrentCamera(previous, stack);
        if (previous != nullptr)
            previous->SetupRender(0);
        Object* t = activeTexture != 0 ? FindObjectInInstanceIDMap(activeTexture) : nullptr;
        RenderTexture::SetActive(t != nullptr && t->Is<RenderTexture>() ? static_cast<RenderTexture*>(t) : nullptr);
        device.SetViewport(viewport);
        if (scissorOn)
            device.SetScissorRect(scissor);
        else
            device.DisableScissor();
        device.SetSRGBWrite(srgbWrite);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
    }
};
} // namespace camerarendering_detail

CallbackArray& GetCameraPreRenderCallbacks()
{
    static CallbackArray callbacks;
    return callbacks;
}

CallbackArray& GetBeforeStandaloneRenderCallbacks()
{
    static CallbackArray callbacks;
    return callbacks;
}

void InstallCameraRendering()
{
    namespace d = camerarendering_detail;
    CameraFrameHooks& frame = GetCameraFrameHooks();
    frame.cullCamera = &d::FrameCull;
    frame.updateCameraVelocity = &d::FrameVelocity;
    frame.renderCamera = &d::FrameRender;
    frame.endCamera = &d::FrameEnd;
    GetCameraEyeRenderHooks().renderEye = &d::FrameEye;
    CameraModuleHooks& module = GetCameraModuleHooks();
    if (module.renderTextureSize == nullptr)
        module.renderTextureSize = &d::RenderTextureSize;
    // Cameras' render loops with their image effects, and the blits.
    InstallImageFilterHooks();
    // Halos, lens flares and the GUI layer after the scene.
    InstallCameraOverlays();
}

void UninstallCameraRendering()
{
    namespace d = camerarendering_detail;
    CameraFrameHooks& frame = GetCameraFrameHooks();
    if (frame.cullCamera == &d::FrameCull)
    {
        frame.cullCamera = nullptr;
        frame.updateCameraVelocity = nullptr;
        frame.renderCamera = nullptr;
        frame.endCamera = nullptr;
    }
    if (GetCameraEyeRenderHooks().renderEye == &d::FrameEye)
        GetCameraEyeRenderHooks().renderEye = nullptr;
    if (GetCameraModuleHooks().renderTextureSize == &d::RenderTextureSize)
        GetCameraModuleHooks().renderTextureSize = nullptr;
    d::DestroyFrameResults();
}

// ---- culling --------------------------------------------------------------------------------

void Camera::FillCullingParameters(CullingParameters& p, int32_t flags)
{
    p.cullFlags = flags;
    p.orthographic = m_Orthographic;
    p.position = GetPosition();
    p.fieldOfView = GetFov();
    p.orthoSize = m_OrthographicSize;
    p.pixelHeight = int32_t(GetPixelRect(true).height);
    p.cullingMatrix = GetCullingMatrix();
    ExtractProjectionPlanes(p.cullingMatrix, p.cullingPlanes);
    p.cullingPlaneCount = 6;
    const Vector3f position = p.position;
    Vector3f forward(0.0f, 0.0f, 1.0f);
    if (Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr)
        forward = t->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
    const float forwardDot = position.x * forward.x + position.y * forward.y + position.z * forward.z;
    const bool rebuilt = m_ImplicitWorldToCameraMatrix;
    if (rebuilt)
    {
        p.cullingPlanes[4] = Plane(forward, -forwardDot - m_NearClip);
        p.cullingPlanes[5] = Plane(Vector3f(-forward.x, -forward.y, -forward.z), forwardDot + m_FarClip);
    }
    p.cullingMask = m_CullingMask;
    p.sceneMask = uint64_t(1) << 63;
    if (m_LayerCullSpherical)
    {
        for (int i = 0; i < 32; ++i)
            p.layerCullDistances[i] = m_LayerCullDistances[i];
        p.layerCullMode = 2;
    }
    else
    {
        // Handed as plane distances along the view (the near plane's normal): the eye's own plus
        // the layer's. The eye is where the view puts it (a script's view may hold it away from
        // the transform, and a script's projection may end at another far or nowhere, so the far
        // plane cannot tell it). A layer without a limit is bounded by the clip volume alone: a
        // limit at the far value cut large boxes whose centre lies past the far plane.
        const Vector3f eye = rebuilt ? position : GetCameraToWorldMatrix().GetPosition();
        const Vector3f& view = p.cullingPlanes[4].normal;
        const float base = view.x * eye.x + view.y * eye.y + view.z * eye.z;
        for (int i = 0; i < 32; ++i)
            p.layerCullDistances[i] = m_LayerCullDistances[i] > 0.0f ? base + m_LayerCullDistances[i]
                                                                     : std::numeric_limits<float>::infinity();
        p.layerCullMode = 1;
    }
    p.renderPath = GetActualRenderingPath();
    LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    QualitySettings* quality = GetQualitySettingsPtr();
    p.useShadowmask = lightmaps != nullptr && lightmaps->GetUseShadowmask() && quality != nullptr &&
                      quality->GetCurrent().shadowmaskMode == 0;
    p.occlusionData = nullptr;
    RendererScene* scene = GetRendererScenePtr();
    for (CullingRendererList& list : p.lists)
        list = CullingRendererList();
    if (scene != nullptr)
    {
        // One list over the whole scene (static part first): visible indices are scene indices.
        p.lists[0].nodes = scene->GetNodes();
        p.lists[0].bounds = scene->GetBounds();
        p.lists[0].visibility = scene->GetVisibility();
        p.lists[0].count = uint32_t(scene->GetNodeCount());
    }
}

void Camera::FillCullingParametersFromPlanes(CullingParameters& p, const Vector3f& position, int32_t flags,
                                             uint32_t cullingMask, const Plane* planes, int32_t planeCount)
{
    p.position = position;
    p.cullFlags = flags;
    p.cullingPlaneCount = std::clamp(planeCount, 0, 6);
    for (int32_t i = 0; i < p.cullingPlaneCount; ++i)
        p.cullingPlanes[i] = planes[i];
    p.cullingMask = cullingMask;
    p.layerCullMode = 0;
    p.sceneMask = uint64_t(1) << 63;
}

void Camera::Cull(CullResults& results)
{
    CullCustom(results, kCullFlagNeedsLighting | (m_OcclusionCulling ? kCullFlagOcclusionCull : 0));
}

void Camera::CullWithReplacement(Shader* shader, const char* tag, CullResults& results)
{
    results.replacementShader = shader;
    results.replacementTagID = shader != nullptr && tag != nullptr ? GetShaderTagID(core::string(tag)) : 0;
    CullCustom(results, kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting |
                            (m_OcclusionCulling ? kCullFlagOcclusionCull : 0));
}

void Camera::CullCustom(CullResults& results, int32_t flags)
{
    namespace d = camerarendering_detail;
    if (m_IsCulling)
    {
        ErrorStringObject("Recursive culling with the same camera is not possible.", GetInstanceID());
        return;
    }
    if (!IsValidToRender())
        return;
    CameraManager* manager = GetCameraManagerPtr();
    Camera* savedCamera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    void* savedStack = manager != nullptr ? manager->GetCurrentStack() : nullptr;
    d::SendCameraMessage(*this, Messages::kOnPreCull);
    d::FireManaged(0, *this);
    if (!d::IsEnabledOnActive(*this) && (flags & kCullFlagForceEvenIfCameraIsNotActive) == 0)
        return;
    if (manager != nullptr && manager->GetCurrentCamera() != savedCamera)
        manager->SetCurrentCamera(savedCamera, savedStack);

    m_IsCulling = true;
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    // The occlusion kit answers "no data": the frustum alone culls.
    FillCullingParameters(results.parameters, flags & ~kCullFlagOcclusionCull);
    if (RendererScene* scene = GetRendererScenePtr())
    {
        scene->ApplyPendingChanges();
        // Pending changes may have moved the arrays.
        results.parameters.lists[0].nodes = scene->GetNodes();
        results.parameters.lists[0].bounds = scene->GetBounds();
        results.parameters.lists[0].visibility = scene->GetVisibility();
        results.parameters.lists[0].count = uint32_t(scene->GetNodeCount());
        // From here until the nodes are prepared the arrays keep their place: what scripts add
        // or remove meanwhile is queued.
        results.HoldRendererScene();
    }
    // Terrains add their patch renderers to this camera's list before the lists are taken.
    if (ITerrainManager* terrains = GetITerrainManager())
        terrains->CullAllTerrains(*this, results.parameters);
    if (hooks.fillIntermediateRendererLists != nullptr)
        hooks.fillIntermediateRendererLists(*this, results.parameters);
    if (hooks.fillTerrainRendererList != nullptr)
        hooks.fillTerrainRendererList(*this, results.parameters);
    if (hooks.prepareLODData != nullptr)
    {
        hooks.prepareLODData(*this, results);
        results.parameters.lists[0].lod = &results.lodData;
        // Tree nodes carry their terrain's LOD groups.
        results.parameters.lists[3].lod = &results.lodData;
    }
    if (hooks.updatePerCameraCaches != nullptr)
        hooks.updatePerCameraCaches(*this);
    if (results.replacementShader == nullptr && m_ReplacementShader != 0)
    {
        Object* o = PPtrDereference(m_ReplacementShader);
        if (o != nullptr && o->Is<Shader>())
        {
            results.replacementShader = static_cast<Shader*>(o);
            results.replacementTagID = GetShaderTagID(m_ReplacementTag);
        }
    }
    results.renderPath = results.parameters.renderPath;
    QualitySettings* quality = GetQualitySettingsPtr();
    if ((flags & kCullFlagNeedsLighting) != 0 && hooks.cullShadowCasters != nullptr && quality != nullptr)
    {
        results.hasShadowCulling = true;
        const QualitySetting& q = quality->GetCurrent();
        hooks.cullShadowCasters(*this, results, q.shadowProjection, std::min(q.shadowDistance, m_FarClip));
    }

    // Scene culling, the will-render collection and light culling.
    if (hooks.cullScene != nullptr)
        hooks.cullScene(results.parameters, results);
    ScheduleWillRenderCollection(results);
    if ((flags & kCullFlagNeedsLighting) != 0)
        PrepareLightCulling(results.parameters, results);
    SyncFence(results.sceneCullingFence);
    SyncFence(results.willRenderFence);
    InvokeCullingCallbacks(&results.parameters, &results);
    SendOnWillRenderObject(results.willRenderObjects);
    // Pending particle updates write the particle renderers' bounds: they finish first.
    if (IParticleSystem* particles = GetIParticleSystem())
        particles->CompleteAllUpdates();
    if (RendererUpdateTable* table = RendererUpdateTable::Get())
        table->UpdateAll(GetRendererScenePtr());
    const Matrix4x4f& worldToCamera = GetWorldToCameraMatrix();
    RendererScene* lockedScene = GetRendererScenePtr();
    for (uint32_t type = 0; type < uint32_t(kRendererTypeCount); ++type)
    {
        dynamic_array<BaseRenderer*>& list = results.visibleByType[type];
        // Renderers the scripts above removed (perhaps destroyed) leave the list first.
        if (lockedScene != nullptr && !lockedScene->GetPendingRemovals().empty())
        {
            size_t kept = 0;
            for (BaseRenderer* renderer : list)
                if (!lockedScene->IsRemovalPending(renderer))
                    list[kept++] = renderer;
            list.resize_uninitialized(kept);
        }
        if (!list.empty())
            InvokeRendererWillRenderCallbacks(type, list.data(), int(list.size()), this, worldToCamera);
    }
    if (RendererScene* scene = GetRendererScenePtr())
    {
        RendererSceneVisibleLists lists;
        lists.staticIndices = results.visible[0].data();
        lists.staticCount = uint32_t(results.visible[0].size());
        (void)scene;
        GetCullingResultsReadyCallbacks().Invoke<const RendererSceneVisibleLists*>(&lists);
    }
    results.cullingDone = true;
    m_IsCulling = false;
}

// ---- rendering ------------------------------------------------------------------------------

DefaultPerformRenderFunction& DefaultPerformRenderFunction::Instance()
{
    static DefaultPerformRenderFunction instance;
    return instance;
}

void DefaultPerformRenderFunction::Perform(Camera& camera, int32_t renderingPath, CullResults& results)
{
    RunRenderLoop(camera, renderingPath, results, camera.GetShadowCache(), false);
}

void Camera::RenderDefault(CullResults& results, int32_t flags)
{
    Render(results, GlobalShaderState::Get(), flags, &DefaultPerformRenderFunction::Instance(), nullptr);
}

bool Camera::ExecuteCameraEvent(int32_t event)
{
    if (!IsValidCameraEvent(event))
    {
        ErrorString(Format("Invalid camera event %d: camera events are 0 to 24.", int(event)).c_str());
        return false;
    }
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (hooks.executeCameraEvent != nullptr)
        hooks.executeCameraEvent(*this, event);
    return true;
}

void Camera::AddRenderCallback(void (*function)(void*, int32_t), void* userData, int32_t event)
{
    for (const CameraNativeCallback& c : m_NativeRenderCallbacks)
        if (c.function == function && c.userData == userData && c.event == event)
            return;
    m_NativeRenderCallbacks.push_back(CameraNativeCallback{function, userData, event});
}

void Camera::RemoveRenderCallback(void (*function)(void*, int32_t), void* userData, int32_t event)
{
    size_t out = 0;
    for (size_t i = 0; i < m_NativeRenderCallbacks.size(); ++i)
    {
        const CameraNativeCallback& c = m_NativeRenderCallbacks[i];
        if (!(c.function == function && c.userData == userData && c.event == event))
            m_NativeRenderCallbacks[out++] = c;
    }
    m_NativeRenderCallbacks.resize_uninitialized(out);
}

void Camera::InvokeRenderCallbacks(int32_t event)
{
    dynamic_array<CameraNativeCallback> callbacks(m_NativeRenderCallbacks);
    for (const CameraNativeCallback& c : callbacks)
        if (c.event == event && c.function != nullptr)
            c.function(c.userData, event);
}

void Camera::SetReplacementShader(Shader* shader, const char* tag)
{
    m_ReplacementShader = shader != nullptr ? shader->GetInstanceID() : 0;
    m_ReplacementTag = tag != nullptr ? tag : "";
}

void Camera::ResetReplacementShader()
{
    m_ReplacementShader = 0;
    m_ReplacementTag.clear();
}

void Camera::Render(CullResults& results, GlobalShaderState* passContext, int32_t flags,
                    PerformRenderFunction* perform, void (*afterCamera)(Camera&))
{
    namespace d = camerarendering_detail;
    (void)passContext;
    if (!IsValidToRender() || !results.cullingDone || GetGfxDevice() == nullptr)
    {
        results.ReleaseRendererScene();
        return;
    }
    if (m_IsRendering)
    {
        WriteLogEntry("Attempting to render from a camera that is currently rendering. Create a copy of the camera "
                      "(Camera.CopyFrom) if you wish to do this.",
                      0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID());
        return;
    }
    GfxDevice& device = *GetGfxDevice();
    if (!device.GetState().insideFrame)
        device.BeginFrame();
    m_IsRendering = true;
    // Culling holds the scene until the nodes are made; a second render of the same results
    // (the other eye) holds it again for its own callbacks.
    results.HoldRendererScene();
    GetCameraPreRenderCallbacks().Invoke<Camera*>(this);

    if ((flags & kRenderFlagReplacement) == 0)
    {
        const uint32_t hideFlags = GetHideFlags();
        const bool hadFlag = (hideFlags & d::kHideFlagDuringCallbacks) != 0;
        SetHideFlags(hideFlags | d::kHideFlagDuringCallbacks);
        const int32_t targetBefore = m_CurrentTarget;
        d::SendCameraMessage(*this, Messages::kOnPreRender);
        if (m_CurrentTarget != targetBefore)
            SetupViewport();
        d::FireManaged(1, *this);
        if (!hadFlag)
            SetHideFlags(GetHideFlags() & ~d::kHideFlagDuringCallbacks);
    }
    if (!IsValidToRender())
    {
        WriteLogEntry("After executing OnPreRender callback Camera is no longer valid to render.", 0, __FILE__, __LINE__,
                      kLogModeWarning, GetInstanceID());
        m_IsRendering = false;
        results.ReleaseRendererScene();
        return;
    }

    // The visible renderers become render nodes.
    m_CurrentTarget = m_TargetTexture;
    SyncFence(results.lightCullingFence);
    results.GetOrCreateSharedScene();
    if (results.nodeQueue == nullptr)
        results.nodeQueue = QUARN_NEW(RenderNodeQueue, kMemRenderer)(kMemRenderer);
    RenderNodeCullResults nodeLists;
    nodeLists.sceneNodes = results.parameters.lists[0].nodes;
    for (int list = 0; list < kCullingRendererListCount; ++list)
    {
        nodeLists.listNodes[list] = results.parameters.lists[list].nodes;
        nodeLists.lists[list] = results.visible[list].data();
        nodeLists.counts[list] = uint32_t(results.visible[list].size());
    }
    nodeLists.lodData = &results.lodData;
    PrepareRenderNodes(nodeLists, kPrepareRenderNodesIncludeProjectors, *results.nodeQueue);
    // The nodes are made: what the scripts queued since culling may reshape the scene again.
    results.ReleaseRendererScene();

    CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? static_cast<CameraStackState*>(manager->GetCurrentStack()) : nullptr;
    if (stack != nullptr)
    {
        stack->currentCamera = this;
        RenderTexture* target = GetStackTarget(*stack);
        m_CurrentTarget = target != nullptr ? target->GetInstanceID() : 0;
    }
    SetupDevice(GetWorldToCameraMatrix(), GetProjectionMatrix(), GetPosition(), flags);
    // The depth and depth-normals textures the camera's mode asks for, before its objects.
    RenderCameraDepthTextures(*this, results);

    if (IsValidToRender())
    {
        if (stack != nullptr && stack->kind != kCameraStackTargetDirect && stack->kind != kCameraStackBackBufferDirect &&
            stack->firstCamera == this && (m_ClearFlags == kCameraClearDepth || m_ClearFlags == kCameraClearNothing))
            CopyFinalTargetIntoIntermediate(*this);
        if (perform != nullptr)
            perform->Perform(*this, results.renderPath, results);
        if ((flags & kRenderFlagReplacement) == 0)
        {
            d::SendCameraMessage(*this, Messages::kOnPostRender);
            d::FireManaged(2, *this);
        }
    }
    const bool active = d::IsEnabledOnActive(*this) || (flags & kRenderFlagExplicitRender) != 0;
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (active)
    {
        if (results.replacementShader == nullptr)
        {
            ExecuteCameraEvent(23);
            if (hooks.drawCameraOverlays != nullptr)
                hooks.drawCameraOverlays(*this, 0);
            if (afterCamera != nullptr)
                afterCamera(*this);
            ExecuteCameraEvent(24);
        }
        RunImageEffectsStep(*this, false);
    }
    if (!m_RenderingStereoEyes)
        m_CurrentTarget = m_TargetTexture;
    m_IsRendering = false;
    if (active)
    {
        if ((flags & kRenderFlagReplacement) == 0 && hooks.drawCameraOverlays != nullptr)
            hooks.drawCameraOverlays(*this, 1);
        if ((flags & kRenderFlagReplacement) == 0 && hooks.drawGIDebugView != nullptr)
            hooks.drawGIDebugView(*this);
        ExecuteCameraEvent(20);
    }
    results.SyncAllFences();
    ReleaseTemporaries(&results);
}

void Camera::StandaloneRender(int32_t flags, Shader* shader, const char* tag)
{
    namespace d = camerarendering_detail;
    if (m_IsStandaloneRendering || GetGfxDevice() == nullptr || GetCameraManagerPtr() == nullptr)
        return;
    m_IsStandaloneRendering = true;
    if (m_CameraType != 4)
        GetBeforeStandaloneRenderCallbacks().Invoke<Camera*>(this);
    GfxDevice& device = *GetGfxDevice();
    d::CameraRenderOldState old;
    if ((flags & kRenderFlagDontRestoreState) == 0)
        old.Save(device);
    {
        CameraStackScope scope(*this);
        if (m_ImplicitAspect)
            ResetAspect();
        bool begunHere = false;
        if (!device.GetState().insideFrame)
        {
            device.BeginFrame();
            begunHere = true;
            if (!device.IsValidState())
            {
                device.EndFrame();
                m_IsStandaloneRendering = false;
                return;
            }
        }
        UpdateVelocity();
        CullResults results;
        CullWithReplacement(shader, tag, results);
        flags |= shader != nullptr ? (kRenderFlagExplicitRender | kRenderFlagReplacement) : kRenderFlagExplicitRender;
        Render(results, GlobalShaderState::Get(), flags, &DefaultPerformRenderFunction::Instance(), nullptr);
        const CameraModuleHooks& hooks = GetCameraModuleHooks();
        if (hooks.clearIntermediateRenderers != nullptr)
            hooks.clearIntermediateRenderers(*this);
        if (begunHere)
            device.EndFrame();
    }
    if ((flags & kRenderFlagDontRestoreState) == 0)
        old.Restore(device);
    m_IsStandaloneRendering = false;
}

namespace camerarendering_detail
{
// View rotation rows per cube face: the camera looks along the negated third row, and the
// faces come out mirrored (front faces are inverted while they render).
const float kCubeFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

Matrix4x4f CubeFaceView(int32_t face, const Vector3f& position)
{
    Matrix4x4f view;
    view.SetIdentity();
    const float (&rows)[3][3] = kCubeFaceRows[face];
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            view.Get(r, c) = rows[r][c];
        view.Get(r, 3) = -(rows[r][0] * position.x + rows[r][1] * position.y + rows[r][2] * position.z);
    }
    return view;
}
} // namespace camerarendering_detail

const float (&Camera::GetCubeFaceRows(int32_t face))[3][3]
{
    return camerarendering_detail::kCubeFaceRows[face < 0 ? 0 : (face > 5 ? 5 : face)];
}

bool Camera::RenderToCubemap(Texture* texture, int32_t faceMask, CubeFaceRenderCallback faceCallback,
                             void* faceCallbackData)
{
    namespace d = camerarendering_detail;
    GfxDevice* devicePtr = GetGfxDevice();
    if (devicePtr == nullptr || GetCameraManagerPtr() == nullptr || texture == nullptr)
        return false;
    GfxDevice& device = *devicePtr;
    int32_t renderFormat = int32_t(device.GetDefaultRTFormat());
    Cubemap* cubemap = texture->Is<Cubemap>() ? static_cast<Cubemap*>(texture) : nullptr;
    RenderTexture* cubeRT = texture->Is<RenderTexture>() ? static_cast<RenderTexture*>(texture) : nullptr;
    int32_t samples = 1;
    if (cubemap != nullptr)
    {
        if (!cubemap->IsReadable())
        {
            WriteLogEntry("Unable to render to cubemap, make sure it's marked as'Readable'", 0, __FILE__, __LINE__,
                          kLogModeError, 0);
            return false;
        }
        if (!IsReadPixelsFormatSupported(cubemap->GetTextureFormat(), device.GetRenderer()))
        {
            WriteLogEntry("Unsupported texture format to render to cubemap - needs to be RGBA32, ARGB32, RGB24, "
                          "RGBAFloat or RGBAHalf",
                          0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
            return false;
        }
    }
    else
    {
        if (cubeRT == nullptr)
        {
            WriteLogEntry("A valid Cubemap texture or render texture must be provided", 0, __FILE__, __LINE__,
                          kLogModeError, GetInstanceID());
            return false;
        }
        if (cubeRT->GetDimension() != kTextureDimensionCube)
        {
            WriteLogEntry("Render texture must be a cubemap", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
            return false;
        }
        renderFormat = cubeRT->GetColorFormat();
        samples = std::max(cubeRT->GetAntiAliasing(), 1);
        if (!cubeRT->IsCreated())
            cubeRT->Create();
        if (!cubeRT->IsCreated())
            return false;
    }
    if (GetGraphicsCaps().maxCubeMapSize <= 0)
        return false;
    bool begunHere = false;
    if (!device.GetState().insideFrame)
    {
        device.BeginFrame();
        begunHere = true;
    }
    if (!device.IsValidState())
    {
        if (begunHere)
            device.EndFrame();
        return false;
    }
    const int32_t size = texture->GetDataWidth();
    RenderTexture* temp = GetRenderBufferManagerPtr() != nullptr
                              ? GetRenderBufferManager().GetTempBuffer(size, size, 2, renderFormat, 0, 0, samples, 0)
                              : nullptr;
    // A temporary the device could not make would leave the camera drawing into the screen.
    if (temp != nullptr && !temp->IsCreated())
        temp->Create();
    if (temp == nullptr || !temp->IsCreated())
    {
        WriteLogEntry("Error while rendering to cubemap - failed to get temporary render texture", 0, __FILE__,
                      __LINE__, kLogModeError, GetInstanceID());
        if (temp != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(temp);
        if (begunHere)
            device.EndFrame();
        return false;
    }

    d::CameraRenderOldState old;
    old.Save(device);
    const int32_t savedTarget = m_TargetTexture;
    SetTargetTexture(temp->GetInstanceID());
    {
        CameraStackScope scope(*this);
        if (CameraManager* manager = GetCameraManagerPtr())
            manager->SetCurrentCamera(this, &scope.GetState());
        const int32_t savedPath = m_RenderingPath;
        const float savedFov = m_FieldOfView;
        const float savedFovBeforeVR = m_FieldOfViewBeforeVR;
        const float savedAspect = m_Aspect;
        const bool savedImplicitAspect = m_ImplicitAspect;
        m_FieldOfView = 90.0f;
        m_FieldOfViewBeforeVR = 0.0f;
        m_Aspect = 1.0f;
        m_ImplicitAspect = false;
        MarkProjectionDependentsStale();
        const int32_t actualPath = GetActualRenderingPath();
        if (actualPath != 1 && actualPath != 3)
            m_RenderingPath = 1;
        const bool savedInvert = device.GetState().userBackfaceMode;
        device.SetUserBackfaceMode(!savedInvert);
        if (cubeRT != nullptr)
            cubeRT->DiscardContents();
        const Vector3f position = GetPosition();
        for (int32_t face = 0; face < 6; ++face)
        {
            if ((faceMask & (1 << face)) == 0)
                continue;
            m_CurrentTarget = temp->GetInstanceID();
            SetWorldToCameraMatrix(d::CubeFaceView(face, position));
            CullResults results;
            results.cubeFaceCallback = faceCallback;
            results.cubeFaceCallbackData = faceCallbackData;
            CullWithReplacement(nullptr, "", results);
            UpdateVelocity();
            Render(results, GlobalShaderState::Get(), kRenderFlagExplicitRender | kRenderFlagSetupViewport,
                   &DefaultPerformRenderFunction::Instance(), nullptr);
            const CameraModuleHooks& hooks = GetCameraModuleHooks();
            if (hooks.clearIntermediateRenderers != nullptr)
                hooks.clearIntermediateRenderers(*this);
            if (cubeRT != nullptr)
            {
                // The temporary matches the face's size and format: a device copy, unless it is
                // multisampled and has to be resolved by drawing it.
                if (samples <= 1)
                    device.CopyTextureElement(temp->GetTextureID(), 0, 0, cubeRT->GetTextureID(), face, 0);
                else
                {
                    RenderTexture::SetActive(cubeRT, 0, face, 0, kRTActivateDontCareColor | kRTActivateDontCareDepth);
                    ImageFilters::BlitCopy(*GlobalShaderState::Get(), temp, cubeRT, 0, Vector2f(1.0f, 1.0f),
                                           Vector2f(0.0f, 0.0f), true);
                }
            }
            else
            {
                RenderTexture::SetActive(temp);
                cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, !GetGraphicsCaps().usesOpenGLTextureCoords, false);
            }
        }
        m_RenderingPath = savedPath;
        ResetWorldToCameraMatrix();
        m_FieldOfView = savedFov;
        m_FieldOfViewBeforeVR = savedFovBeforeVR;
        m_Aspect = savedAspect;
        m_ImplicitAspect = savedImplicitAspect;
        MarkProjectionDependentsStale();
        m_DirtyWorldToCameraMatrix = true;
        SetTargetTexture(savedTarget);
        old.Restore(device);
        device.SetUserBackfaceMode(savedInvert);
        GetRenderBufferManager().ReleaseTempBuffer(temp);
        if (cubemap != nullptr)
        {
            cubemap->SetStoredColorSpace(1);
            cubemap->Apply(true, false);
        }
    }
    if (begunHere)
        device.EndFrame();
    return true;
}

void Camera::SetupCurrent()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->SetCurrentCameraOnly(this);
    SetupRender(kRenderFlagExplicitRender | kRenderFlagSetupViewport);
}

void Camera::SetupRender(int32_t flags)
{
    SetupDevice(GetWorldToCameraMatrix(), GetProjectionMatrix(), GetPosition(), flags);
}

int32_t Camera::GetActualRenderingPath()
{
    int32_t path = m_RenderingPath;
    if (path == -1)
    {
        GraphicsSettings* settings = GetGraphicsSettingsPtr();
        path = settings != nullptr ? settings->GetCurrentTierSettings().renderingPath : 1;
    }
    if (path == 2 || path == 3)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        const bool supported = path == 3 ? caps.hasDeferredRenderLoop : caps.hasPrePassRenderLoop;
        const Matrix4x4f& p = GetProjectionMatrix();
        const bool oblique = p.Get(2, 0) != 0.0f || p.Get(2, 1) != 0.0f;
        if (!supported || m_Orthographic || oblique)
            path = 1;
    }
    return path;
}

RectInt Camera::GetRenderViewport() const
{
    return RectInt{m_RenderViewportRect[0], m_RenderViewportRect[1], m_RenderViewportRect[2], m_RenderViewportRect[3]};
}

void Camera::SetupViewport()
{
    if (GetGfxDevice() == nullptr)
        return;
    RenderTexture* current = GetCurrentTargetTexture();
    if (current != nullptr && !current->IsCreated())
    {
        current->Create();
        if (!current->IsCreated())
            m_CurrentTarget = 0;
    }
    const bool backBuffer = SetActiveTargets();
    current = GetCurrentTargetTexture();
    Rectf rect;
    if (!backBuffer && current != nullptr && m_CurrentTarget != m_TargetTexture &&
        m_CurrentTarget != m_TargetColorTextures[0])
        rect = Rectf(0.0f, 0.0f, float(current->GetWidth()), float(current->GetHeight()));
    else
        rect = GetPixelRect(false);
    const RectInt r = RectfToRectInt(rect);
    m_RenderViewportRect[0] = r.x;
    m_RenderViewportRect[1] = r.y;
    m_RenderViewportRect[2] = r.width;
    m_RenderViewportRect[3] = r.height;
    GetGfxDevice()->SetViewport(r);
}

void Camera::SetupDevice(const Matrix4x4f& view, const Matrix4x4f& projection, const Vector3f&, int32_t flags)
{
    if (GetGfxDevice() == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    RenderTexture* current = GetCurrentTargetTexture();
    const int32_t format = current != nullptr ? current->GetColorFormat() : -1;
    m_RenderingIntoHDRTarget = format == 2 || format == 11 || format == 12 || format == 13 || format == 14 ||
                               format == 15 || format == 22;
    if ((flags & kRenderFlagSetupViewport) != 0)
        SetupViewport();
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    SetCameraShaderProps();
}

void Camera::SetCameraShaderProps()
{
    namespace d = camerarendering_detail;
    if (GetGfxDevice() == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    TimeManager* time = GetTimeManagerPtr();
    // Shaders see the time since the scene was loaded, as the start-up set-up gives them.
    SetShaderTimeValuesOn(device, time != nullptr ? float(time->GetTimeSinceSceneLoad()) : 0.0f,
                          time != nullptr ? time->GetDeltaTime() : 0.0f,
                          time != nullptr ? time->GetSmoothDeltaTime() : 0.0f);
    GfxDeviceState& state = device.GetStateForWrite();
    const Vector3f position = GetPosition();
    d::SetBuiltinVector(state, "_WorldSpaceCameraPos", position.x, position.y, position.z, 0.0f);
    Matrix4x4f flipZ;
    flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Matrix4x4f worldToCamera;
    MultiplyMatrices4x4(flipZ, GetWorldToCameraMatrix(), worldToCamera);
    Matrix4x4f cameraToWorld;
    InvertMatrix4x4Full(worldToCamera, cameraToWorld);
    d::SetBuiltinMatrix(state, "quarn_WorldToCamera", worldToCamera);
    d::SetBuiltinMatrix(state, "quarn_CameraToWorld", cameraToWorld);
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
    {
        static FastPropertyName reflection("_Reflection");
        Matrix4x4f rotation = worldToCamera;
        rotation.Get(0, 3) = rotation.Get(1, 3) = rotation.Get(2, 3) = 0.0f;
        Matrix4x4f flipY;
        flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
        Matrix4x4f value;
        MultiplyMatrices4x4(rotation, flipY, value);
        sheet->SetMatrix(reflection.index, value.m_Data);
    }
    SetDeviceClipPlanesFromMatrices(device);
    const float n = GetProjectionNear();
    const float f = GetProjectionFar();
    const float flip = state.builtinVectors[kBuiltinVectorProjectionParams][0] < 0.0f ? -1.0f : 1.0f;
    d::SetBuiltinVector(state, "_ProjectionParams", flip, n, f, f != 0.0f ? 1.0f / f : 1.0f);
    const Rectf pixels = GetPixelRect(true);
    const float w = pixels.width, h = pixels.height;
    d::SetBuiltinVector(state, "_ScreenParams", w, h, w != 0.0f ? 1.0f + 1.0f / w : 1.0f, h != 0.0f ? 1.0f + 1.0f / h : 1.0f);
    const float r = n != 0.0f ? f / n : 0.0f;
    if (GetGraphicsCaps().usesReverseZ)
        d::SetBuiltinVector(state, "_ZBufferParams", r - 1.0f, 1.0f, (r - 1.0f) / f, 1.0f / f);
    else
        d::SetBuiltinVector(state, "_ZBufferParams", 1.0f - r, r, (1.0f - r) / f, r / f);
    const Matrix4x4f& p = GetProjectionMatrix();
    const bool orthoRow = p.Get(3, 0) == 0.0f && p.Get(3, 1) == 0.0f && p.Get(3, 2) == 0.0f && p.Get(3, 3) == 1.0f;
    d::SetBuiltinVector(state, "quarn_OrthoParams", m_OrthographicSize * m_Aspect, m_OrthographicSize, 0.0f,
                        orthoRow ? 1.0f : 0.0f);
    Matrix4x4f inverse;
    InvertMatrix4x4Full(p, inverse);
    d::SetBuiltinMatrix(state, "quarn_CameraProjection", p);
    d::SetBuiltinMatrix(state, "quarn_CameraInvProjection", inverse);
    // Billboards turn toward this camera: its orientation, position and the quality level's choice
    // of facing the camera's position rather than its plane.
    if (ShaderKeywordSet* keywords = GlobalShaderState::GetKeywords())
    {
        QualitySettings* quality = GetQualitySettingsPtr();
        const bool facePosition = quality != nullptr && quality->GetCurrent().billboardsFaceCameraPosition;
        SetBillboardCameraParams(*keywords, state, facePosition, GetWorldToCameraMatrix(), position);
    }
    state.builtinParamsDirty = true;
}

Material* Camera::GetSkyboxMaterial()
{
    if (GameObject* go = GetGameObjectPtr())
        if (Skybox* skybox = go->QueryComponent<Skybox>())
            if (skybox->GetEnabled())
                if (Material* material = skybox->GetMaterial())
                    return material;
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    return hooks.renderSettingsSkybox != nullptr ? hooks.renderSettingsSkybox() : nullptr;
}

void Camera::ClearCamera(bool colorOnly)
{
    namespace d = camerarendering_detail;
    if (GetGfxDevice() == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    Material* skybox = GetSkyboxMaterial();
    uint32_t kind = m_ClearFlags;
    ColorRGBAf color = m_BackGroundColor;
    if (skybox != nullptr && m_ClearFlags == kCameraClearSkybox)
        color = ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    else if (GetActiveColorSpace() == 1)
        color = ColorRGBAf(ShaderSheetGammaToLinear(color.r), ShaderSheetGammaToLinear(color.g), ShaderSheetGammaToLinear(color.b), color.a);
    uint32_t clear = 0;
    switch (kind)
    {
        case kCameraClearSkybox:
            // Without a skybox material the sky is the background colour.
            clear = skybox != nullptr ? 6u : 7u;
            break;
        case kCameraClearSolidColor:
            clear = 7;
            break;
        case kCameraClearDepth:
            clear = 6;
            break;
        default:
            return;
    }
    if (colorOnly)
        clear &= 1u;
    if (clear == 0)
        return;
    const RectInt r = GetRenderViewport();
    device.SetScissorRect(r);
    const float c[4] = {color.r, color.g, color.b, color.a};
    device.Clear(clear, c, 1.0f, 0);
    device.DisableScissor();
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    Material* material = GetSkyboxMaterial();
    if (material == nullptr)
        return;
    ExecuteCameraEvent(14);
    ::RenderSkybox(material, *this);
    ExecuteCameraEvent(15);
}

void Camera::UpdateVelocity()
{
    const Vector3f p = GetPosition();
    TimeManager* time = GetTimeManagerPtr();
    const float inv = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    m_Velocity = Vector3f((p.x - m_LastPosition.x) * inv, (p.y - m_LastPosition.y) * inv, (p.z - m_LastPosition.z) * inv);
    m_LastPosition = p;
}

void Camera::ReleaseTemporaries(CullResults*)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (m_DepthTexture != nullptr && pool != nullptr)
        pool->ReleaseTempBuffer(static_cast<RenderTexture*>(m_DepthTexture));
    if (m_DepthNormalsTexture != nullptr && pool != nullptr)
        pool->ReleaseTempBuffer(static_cast<RenderTexture*>(m_DepthNormalsTexture));
    m_DepthTexture = nullptr;
    m_DepthNormalsTexture = nullptr;
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (hooks.releaseTemporaries != nullptr)
        hooks.releaseTemporaries(*this);
}
