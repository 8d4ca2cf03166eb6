#include "engine/vr/VRDevice.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/vr/VRModule.h"
#include "engine/vr/VRNodeTracker.h"
#include "engine/vr/VRSplashScreen.h"

namespace vrdevice_detail
{
// Rendering stops without eye textures: said once per set-up, since nothing else shows why.
void WarnEyeTexturesNotMade(const VRDeviceInfo& info, float scale)
{
    WarningStringMsg("VR eye textures of %u x %u at render scale %f could not be made. VR rendering stopped.",
                     info.eyeWidth, info.eyeHeight, double(scale));
}

VRStereoHooks g_StereoHooks;

const int32_t kLandscapeLeft = 3;
const int32_t kStereoPathSinglePassInstanced = 2;
const int32_t kRenderingExtensionNoDoubleWideAlignment = 16;

void HookEarlyUpdate()
{
    if (VRDevice* device = GetVRDevice())
        device->EarlyUpdate();
}
void HookFixedUpdate()
{
    if (!IsWorldPlayingThisFrame())
        return;
    if (VRDevice* device = GetVRDevice())
        device->FixedUpdate();
}
void HookBeforeRendering()
{
    if (VRDevice* device = GetVRDevice())
        device->BeforeRendering();
}
void HookEndOfFrame()
{
    if (VRDevice* device = GetVRDevice())
        device->EndOfFrame();
}
void HookAfterPresent()
{
    if (VRDevice* device = GetVRDevice())
        device->AfterPresent();
}

// The landscape request of Initialize and the restore of Shutdown: nothing when the screen
// already stands and is asked to stand that way.
void SetScreenOrientation(int32_t orientation)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    if (screen->GetRequestedOrientation() == orientation && screen->GetScreenOrientation() == orientation)
        return;
    screen->RequestOrientation(orientation);
}

void CopyFixedName(char (&out)[65], const char* name)
{
    const size_t length = strnlen(name, 64);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

bool SameId(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, 16) == 0;
}

// Render events carried by the graphics device reach the device here (render thread when
// rendering is threaded).
void* GraphicsGetVRDevice()
{
    return GetVRDevice();
}
void GraphicsSendVRDeviceEvent(void* device, int32_t eventId, void* data)
{
    static_cast<VRDevice*>(device)->OnRenderThreadEvent(eventId, reinterpret_cast<intptr_t>(data));
}
} // namespace vrdevice_detail

void SetVRStereoHooks(const VRStereoHooks& hooks)
{
    vrdevice_detail::g_StereoHooks = hooks;
}

const VRStereoHooks& GetVRStereoHooks()
{
    return vrdevice_detail::g_StereoHooks;
}

VRDevice* GetVRDevice()
{
    return static_cast<VRDevice*>(GetIVRDevice());
}

void InstallVRGraphicsHooks()
{
    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.getVRDevice = &vrdevice_detail::GraphicsGetVRDevice;
    hooks.sendVRDeviceEvent = &vrdevice_detail::GraphicsSendVRDeviceEvent;
    SetGfxModuleHooks(hooks);
}

VRDevice::VRDevice(const VRDeviceDefinition* definition) : m_Definition(definition)
{
    std::memset(&m_Info, 0, sizeof(m_Info));
    vrdevice_detail::CopyFixedName(m_DeviceName, definition->name);
    m_DeviceModel[0] = '\0';
    if (ScreenManager* screen = GetScreenManagerPtr())
        m_SavedOrientation =
            screen->GetRequestedOrientation() != 0 ? screen->GetRequestedOrientation() : screen->GetScreenOrientation();
}

VRDevice::~VRDevice()
{
    ClearCameraOverrides();
}

intptr_t VRDevice::FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return intptr_t(bits);
}

void VRDevice::SendDeviceEvent(int32_t eventId, intptr_t data)
{
    if (m_Info.eventCallback != nullptr)
        m_Info.eventCallback(eventId, data);
}

void VRDevice::SendRenderEvent(int32_t eventId, intptr_t data)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SendVRDeviceEvent(eventId, reinterpret_cast<void*>(data));
}

void VRDevice::OnRenderThreadEvent(int32_t eventId, intptr_t data)
{
    GfxDevice* real = GetRealGfxDevice();
    if (real != nullptr)
        real->BeforePluginRender();
    if (m_Info.renderEventCallback != nullptr)
        m_Info.renderEventCallback(eventId, data);
    if (real != nullptr)
        real->AfterPluginRender();
}

void VRDevice::InstallPlayerLoopHooks(bool install)
{
    namespace d = vrdevice_detail;
    PlayerLoopCallbacks[kVRUpdate] = install ? &d::HookEarlyUpdate : nullptr;
    PlayerLoopCallbacks[kVRFixedUpdate] = install ? &d::HookFixedUpdate : nullptr;
    PlayerLoopCallbacks[kVRBeforeRender] = install ? &d::HookBeforeRendering : nullptr;
    PlayerLoopCallbacks[kVREndOfFrame] = install ? &d::HookEndOfFrame : nullptr;
    PlayerLoopCallbacks[kVRPostPresentHook] = install ? &d::HookAfterPresent : nullptr;
}

bool VRDevice::Initialize(bool enabled)
{
    if (m_Definition->initialize != nullptr && !m_Definition->initialize(&m_Info))
        return false;
    m_Enabled = enabled ? 1 : 0;
    SetRenderScale(m_Info.renderScaleOffset + 1.0f);
    if (m_Info.trackNodes != 0 && m_NodeTracker == nullptr)
        m_NodeTracker = QUARN_NEW(VRNodeTracker, kMemVR)(&m_Info);
    InstallPlayerLoopHooks(true);
    ApplyAudioOutput();
    vrdevice_detail::SetScreenOrientation(vrdevice_detail::kLandscapeLeft);
    ClearCameraOverrides();
    return true;
}

void VRDevice::CreateVRWindow()
{
    if (m_NodeTracker != nullptr)
        m_NodeTracker->ResetNodes();
    m_Present = m_Definition->isPresent != nullptr && m_Definition->isPresent() ? 1 : 0;
    m_MirrorAllowed = 1;
    m_Info.frameCounter = 0;
    if (m_Enabled == 0 || m_Present == 0)
        return;
    if (m_Definition->createWindow != nullptr && m_WindowMadeByEngine != 0)
        WarningString("If your machine has multiple graphics adapters, Quarn may have created a WindowContext on the "
                      "wrong adapter. If you experience a black screen when playing, please restart the Editor.");
    SendRenderEvent(kVRRenderEventCreateWindow, 0);
    SyncRenderThread();
    if (m_Info.deviceInfo != nullptr)
    {
        const float aspect = m_Info.aspectRatio;
        m_Info.deviceInfo(&m_Info);
        if (m_Info.aspectRatio != aspect)
            m_AspectRatioCallbacks.Invoke<float>(m_Info.aspectRatio);
        PlayerSettings* settings = GetPlayerSettingsPtr();
        if (settings != nullptr && settings->m_StereoRenderingPath == vrdevice_detail::kStereoPathSinglePassInstanced &&
            (GetGraphicsCaps().shaderCaps & kShaderCapsInstancing) != 0)
            m_Info.textureFlags |= kVRTextureFlagInstancedSinglePass;
        if (PluginExtensions::Query(vrdevice_detail::kRenderingExtensionNoDoubleWideAlignment, 1))
            m_Info.textureFlags |= kVRTextureFlagNoDoubleWideAlignment;
    }
    SendDeviceEvent(kVRDeviceEventCreateWindow, 0);
    m_Active = 1;
    m_EyeTexturesFailed = 0;
    if (!SetUpEyeTextures())
    {
        vrdevice_detail::WarnEyeTexturesNotMade(m_Info, m_RenderScale);
        StopRendering();
        m_EyeTexturesFailed = 1;
    }
}

void VRDevice::StopRendering()
{
    if (m_NodeTracker != nullptr)
        m_NodeTracker->ResetNodes();
    ReleaseEyeTextures();
    if (IsGfxDevice() && m_Active != 0)
    {
        SendRenderEvent(kVRRenderEventStopRendering, 0);
        SyncRenderThread();
        SendDeviceEvent(kVRDeviceEventStopRendering, 0);
        m_Active = 0;
        if (CameraManager* cameras = GetCameraManagerPtr())
        {
            dynamic_array<Camera*> all(kMemTempAlloc);
            cameras->GetAllCameras(all);
            for (Camera* camera : all)
            {
                camera->RestoreFieldOfViewBeforeVR();
                camera->ResetAspect();
            }
        }
    }
    m_Active = 0;
    m_EyeTexturesInUse = 1;
}

void VRDevice::SyncRenderThread()
{
    if (GfxDevice* device = GetGfxDevice())
        device->WaitOnCPUFence(device->InsertCPUFence());
    SendDeviceEvent(kVRDeviceEventRenderThreadSynced, 0);
}

void VRDevice::Shutdown()
{
    InstallPlayerLoopHooks(false);
    if (m_SplashScreen != nullptr)
        QUARN_DELETE(m_SplashScreen, kMemVR);
    StopRendering();
    if (IsGfxDevice())
    {
        if (RenderBufferManager* buffers = GetRenderBufferManagerPtr())
            buffers->AgeAndTrim(0);
        if (m_Info.renderEventCallback != nullptr)
            SendRenderEvent(kVRRenderEventShutdown, 0);
        SyncRenderThread();
    }
    if (m_NodeTracker != nullptr)
        QUARN_DELETE(m_NodeTracker, kMemVR);
    ReleaseEyeTextures();
    SendDeviceEvent(kVRDeviceEventShutdown, 0);
    vrdevice_detail::SetScreenOrientation(m_SavedOrientation);
    if (m_Definition->audioOutputId != nullptr)
        if (IAudio* audio = GetIAudio())
            audio->SelectOutputDevice(nullptr);
    ClearCameraOverrides();
}

intptr_t VRDevice::CreatePluginWindow(void* windowContext)
{
    m_WindowMadeByEngine = 0;
    if (m_Definition->createWindow != nullptr)
    {
        const intptr_t result = m_Definition->createWindow(windowContext);
        if (result != 0)
            return result;
    }
    m_WindowMadeByEngine = 1;
    return 0;
}

int VRDevice::GetEyeDepthFormat()
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (IsActive() && m_EyeTextures != nullptr && h.eyeDepthFormat != nullptr)
        return h.eyeDepthFormat(*m_EyeTextures);
    return 2;
}

void VRDevice::Deactivate()
{
    if (IsActive())
        StopRendering();
}

// `request` is a VREyeSurfaceRequest; without the stereo rendering there is no eye texture set
// to find the surface in, and the back end makes its own storage.
void VRDevice::CreateEyeSurface(void* request)
{
    if (vrdevice_detail::g_StereoHooks.eyeSurface != nullptr)
        vrdevice_detail::g_StereoHooks.eyeSurface(*this, request, true);
}

// `request` is a VREyeSurfaceRequest naming the surface; its result tells the graphics back end
// whether the device frees the storage itself.
void VRDevice::ReleaseEyeSurface(void* request)
{
    if (vrdevice_detail::g_StereoHooks.eyeSurface != nullptr)
        vrdevice_detail::g_StereoHooks.eyeSurface(*this, request, false);
}

bool VRDevice::SetUpEyeTextures()
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    // A device without eye texture buffers takes none; without the eye texture code nothing
    // is made either.
    if (m_Info.bufferCount == 0 || h.setUpEyeTextures == nullptr)
        return true;
    return h.setUpEyeTextures(*this, m_EyeTextures);
}

void VRDevice::ReleaseEyeTextures()
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (m_EyeTextures != nullptr && h.releaseEyeTextures != nullptr)
        h.releaseEyeTextures(*this, m_EyeTextures);
}

void VRDevice::ClearActiveRenderTarget()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const float transparentBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device->Clear(7, transparentBlack, 1.0f, 0);
}

void VRDevice::ClearCameraOverrides()
{
    if (m_CameraOverrides != nullptr)
        QUARN_FREE(kMemHashMap, m_CameraOverrides);
    m_CameraOverrides = nullptr;
    m_CameraOverrideCapacity = 0;
}

int32_t VRDevice::GetCameraOverride(int32_t cameraInstanceId) const
{
    // Open addressing: key 0xFFFFFFFF is an empty bucket, 0xFFFFFFFE a deleted one.
    if (m_CameraOverrideCapacity == 0)
        return 0;
    const uint32_t hash = uint32_t(cameraInstanceId) * 2654435761u;
    for (uint32_t probe = 0; probe < m_CameraOverrideCapacity; ++probe)
    {
        const OverrideBucket& bucket = m_CameraOverrides[(hash + probe) & (m_CameraOverrideCapacity - 1)];
        if (uint32_t(bucket.key) == 0xFFFFFFFFu)
            return 0;
        if (bucket.key == cameraInstanceId && bucket.hash == hash)
            return bucket.value;
    }
    return 0;
}

// ---- per-frame hooks ------------------------------------------------------------------------

void VRDevice::EarlyUpdate()
{
    if (IsActive() || m_NodeTracker != nullptr)
        SendDeviceEvent(kVRDeviceEventEarlyUpdate, intptr_t(m_Info.frameCounter));
    if (m_NodeTracker != nullptr)
    {
        m_NodeTracker->UpdateNodes();
        m_NodeTracker->UpdateControllers();
    }
    if (IsActive())
    {
        UpdateTrackedCameras();
        if (AudioDevicesChanged())
            ApplyAudioOutput();
    }
}

void VRDevice::FixedUpdate()
{
    if (IsActive())
        SendDeviceEvent(kVRDeviceEventFixedUpdate, 0);
}

void VRDevice::BeforeRendering()
{
    if (!IsActive())
        return;
    if (m_ClearPending != 0)
    {
        ClearActiveRenderTarget();
        m_ClearPending = 0;
    }
    if (m_Info.syncMode == 2)
    {
        if (m_PendingFence != 0)
        {
            if (GfxDevice* device = GetGfxDevice())
                device->WaitOnCPUFence(m_PendingFence);
            m_PendingFence = 0;
        }
        SendDeviceEvent(kVRDeviceEventRenderThreadSynced, 0);
    }
    SendRenderEvent(kVRRenderEventBeforeRendering, intptr_t(m_Info.frameCounter));
    SendDeviceEvent(kVRDeviceEventBeforeRendering, intptr_t(m_Info.frameCounter));
    if (m_RebuildPending != 0)
    {
        if (m_EyeTexturesInUse != 0)
        {
            ReleaseEyeTextures();
            if (!SetUpEyeTextures())
            {
                vrdevice_detail::WarnEyeTexturesNotMade(m_Info, m_RenderScale);
                StopRendering();
                m_EyeTexturesFailed = 1;
            }
        }
        m_RebuildPending = 0;
    }
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (m_EyeTextures != nullptr && m_Info.bufferCount != 0 && h.selectFrameBuffer != nullptr)
        h.selectFrameBuffer(*this, *m_EyeTextures);
    if (m_NodeTracker != nullptr)
        m_NodeTracker->UpdateNodes();
    UpdateTrackedCameras();
    SendDeviceEvent(kVRDeviceEventBeforeRenderingDone, 0);
}

void VRDevice::EndOfFrame()
{
    if (!IsActive())
        return;
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (m_EyeTextures != nullptr && h.resolveEyeTextures != nullptr)
        h.resolveEyeTextures(*this, *m_EyeTextures);
    SendRenderEvent(kVRRenderEventEndOfFrame, intptr_t(m_Info.frameCounter));
    if (m_Info.syncMode == 1)
        SyncRenderThread();
    SendDeviceEvent(kVRDeviceEventEndOfFrame, intptr_t(m_Info.frameCounter));
    m_ViewportScaleMayChange = 1;
}

void VRDevice::AfterPresent()
{
    if (!IsActive())
        return;
    SendRenderEvent(kVRRenderEventAfterPresent, intptr_t(m_Info.frameCounter));
    SendDeviceEvent(kVRDeviceEventAfterPresent, intptr_t(m_Info.frameCounter));
    if (m_Info.syncMode == 2)
        if (GfxDevice* device = GetGfxDevice())
            m_PendingFence = device->InsertCPUFence();
    ++m_Info.frameCounter;
}

void VRDevice::RecreateWindow(bool paused)
{
    if (!IsActive())
        return;
    GfxDevice* device = GetGfxDevice();
    if (!paused && device != nullptr && !device->IsValidState())
        LogString("Could not recreate VR window because GfxDevice is in an invalid state (device lost)");
    SendDeviceEvent(kVRDeviceEventRecreateWindow, paused ? 1 : 0);
    SendRenderEvent(kVRRenderEventRecreateWindow, paused ? 1 : 0);
}

void VRDevice::BeginCameraCulling(Camera&, bool combined)
{
    if (IsActive())
        SendDeviceEvent(kVRDeviceEventCameraCulling, combined ? 1 : 0);
}

void VRDevice::BeginEye(Camera& camera, int eye)
{
    // The first eye of a frame tells both sides of a viewport scale change, then no change is
    // allowed until the end of the frame.
    if (m_ViewportScaleMayChange != 0)
    {
        if (m_ViewportScaleChanged != 0)
        {
            SendDeviceEvent(kVRDeviceEventViewportScale, FloatBits(m_RenderViewportScale));
            SendDeviceEvent(kVRDeviceEventFirstEye, intptr_t(m_Info.frameCounter));
            SendRenderEvent(kVRRenderEventViewportScale, FloatBits(m_RenderViewportScale));
            SendRenderEvent(kVRRenderEventFirstEye, intptr_t(m_Info.frameCounter));
            m_ViewportScaleChanged = 0;
        }
        m_ViewportScaleMayChange = 0;
    }
    m_CurrentEye = eye;
    if (vrdevice_detail::g_StereoHooks.beginEye != nullptr)
        vrdevice_detail::g_StereoHooks.beginEye(*this, camera, eye);
}

void VRDevice::EndEye(Camera& camera, int eye)
{
    if (vrdevice_detail::g_StereoHooks.endEye != nullptr)
        vrdevice_detail::g_StereoHooks.endEye(*this, camera, eye);
    SendRenderEvent(kVRRenderEventEndEye, eye);
    m_CurrentEye = -1;
}

void VRDevice::AfterCameraRender(RenderTexture* target)
{
    if (vrdevice_detail::g_StereoHooks.afterCameraRender != nullptr)
        vrdevice_detail::g_StereoHooks.afterCameraRender(*this, target);
}

void VRDevice::DrawOcclusionMesh(Camera& camera, int eye)
{
    if (vrdevice_detail::g_StereoHooks.drawOcclusionMesh != nullptr)
        vrdevice_detail::g_StereoHooks.drawOcclusionMesh(*this, camera, eye);
}

void VRDevice::GetStereoViewMatrix(Camera& camera, int eye, Matrix4x4f& out)
{
    if (vrdevice_detail::g_StereoHooks.stereoViewMatrix != nullptr)
        vrdevice_detail::g_StereoHooks.stereoViewMatrix(*this, camera, eye, out);
    else
        out = camera.GetWorldToCameraMatrix();
}

void VRDevice::GetStereoProjectionMatrix(Camera& camera, int eye, Matrix4x4f& out)
{
    if (vrdevice_detail::g_StereoHooks.stereoProjectionMatrix != nullptr)
        vrdevice_detail::g_StereoHooks.stereoProjectionMatrix(*this, camera, eye, out);
    else
        out = camera.GetProjectionMatrix();
}

void VRDevice::GetCullingParameters(Camera& camera, void* parameters)
{
    if (vrdevice_detail::g_StereoHooks.cullingParameters != nullptr)
        vrdevice_detail::g_StereoHooks.cullingParameters(*this, camera, parameters);
}

bool VRDevice::DoubleWideEyeViewport(int eye, const Rectf& in, Rectf& out)
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (h.doubleWidePath == nullptr || !h.doubleWidePath(*this))
        return false;
    out = in;
    out.x = (float(eye) + in.x) * 0.5f;
    out.width = in.width * 0.5f;
    return true;
}

float VRDevice::GetEyeAspect(const Rectf& rect)
{
    if (vrdevice_detail::g_StereoHooks.eyeAspect != nullptr)
        return vrdevice_detail::g_StereoHooks.eyeAspect(*this, rect);
    if (m_Info.deviceAspect != 0)
        return m_Info.aspectRatio;
    return rect.height != 0.0f ? rect.width / rect.height : 0.0f;
}

float VRDevice::GetStereoSeparation()
{
    return m_NodeTracker != nullptr ? m_NodeTracker->EyeSeparation() : 0.064f;
}

// The device's eye size times the render scale, rounded, within what a render texture can be
// (a scale accepted before the eye textures exist is not yet checked against memory).
int ScaleVREyeSize(uint32_t size, float scale)
{
    if (size == 0)
        return 0;
    const double scaled = std::floor(double(float(size)) * double(scale) + 0.5);
    const int32_t caps = GetGraphicsCaps().maxRenderTextureSize;
    const double limit = caps > 0 ? double(caps) : 16384.0;
    if (!(scaled >= 1.0))
        return 1;
    return int(std::min(scaled, limit));
}

int VRDevice::GetEyeTextureWidth()
{
    if (m_Info.eyeWidth != 0)
        return ScaleVREyeSize(m_Info.eyeWidth, m_RenderScale);
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? int(std::floor(float(screen->GetWidth()) + 0.5f)) : 0;
}

int VRDevice::GetEyeTextureHeight()
{
    if (m_Info.eyeHeight != 0)
        return ScaleVREyeSize(m_Info.eyeHeight, m_RenderScale);
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? int(std::floor(float(screen->GetHeight()) + 0.5f)) : 0;
}

bool VRDevice::UsesSharedEyeTexture()
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    return m_EyeTextures != nullptr && h.usesSharedEyeTexture != nullptr && h.usesSharedEyeTexture(*m_EyeTextures);
}

void VRDevice::AttachCamera(Camera& camera)
{
    if (m_NodeTracker != nullptr)
        if (GameObject* go = camera.GetGameObjectPtr())
            if (Transform* transform = go->QueryComponent<Transform>())
                m_NodeTracker->RecordTrackedTransform(transform->GetInstanceID());
}

void VRDevice::DetachCamera(Camera& camera)
{
    if (m_NodeTracker != nullptr)
        if (GameObject* go = camera.GetGameObjectPtr())
            if (Transform* transform = go->QueryComponent<Transform>())
                m_NodeTracker->ForgetTrackedTransform(transform->GetInstanceID());
}

void VRDevice::UpdateTrackedCameras()
{
    CameraManager* cameras = GetCameraManagerPtr();
    if (cameras == nullptr)
        return;
    dynamic_array<Camera*> all(kMemTempAlloc);
    cameras->GetAllCameras(all);
    for (Camera* camera : all)
    {
        if (camera == nullptr)
            continue;
        const bool stereoEye = camera->GetStereoTargetEye() != 0;
        if ((GetCameraOverride(camera->GetInstanceID()) & 2) != 0 && stereoEye)
        {
            if (m_NodeTracker != nullptr)
                if (GameObject* go = camera->GetGameObjectPtr())
                    if (Transform* transform = go->QueryComponent<Transform>())
                        m_NodeTracker->RecordTrackedTransform(transform->GetInstanceID());
        }
        else if (stereoEye && IsWorldPlayingThisFrame() && m_NodeTracker != nullptr)
            m_NodeTracker->DriveCamera(*camera);
    }
}

void VRDevice::ResetTrackedNodes()
{
    if (m_NodeTracker != nullptr)
        m_NodeTracker->ResetNodes();
}

// ---- splash and pause -----------------------------------------------------------------------

bool VRDevice::HasSplashScreen()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || IsSplashSkippedByStartOption())
        return false;
    return settings->m_SplashScreen.GetShowSplashScreen() ||
           PPtrDereference(settings->m_SplashScreen.m_VirtualRealitySplashScreen) != nullptr;
}

void VRDevice::CreateSplashScreen()
{
    if (m_SplashScreen != nullptr)
        return;
    if (m_SplashFactory != nullptr)
    {
        m_SplashScreen = m_SplashFactory();
        return;
    }
    VRSplashSettings settings;
    settings.followHeadMode = m_Definition->splashStaysInPlace == 0 ? 1 : 0;
    settings.loadFirstScene = 1;
    settings.displayDuration = 4.5f;
    uint32_t bits = 0x3E9A9A9Bu;
    float grey;
    std::memcpy(&grey, &bits, 4);
    settings.backgroundColor[0] = grey;
    settings.backgroundColor[1] = grey;
    settings.backgroundColor[2] = grey;
    settings.backgroundColor[3] = 1.0f;
    settings.distance = 1.0f;
    settings.fadeDuration = 0.0f;
    settings.allowQuit = 0;
    m_SplashScreen = QUARN_NEW(VRSplashScreen, kMemVR)(settings);
}

void VRDevice::UpdateSplashScreen()
{
    if (m_SplashScreen == nullptr)
        return;
    if (!m_SplashScreen->Update(m_SplashFinished))
        QUARN_DELETE(m_SplashScreen, kMemVR);
}

bool VRDevice::MayChangePause(int32_t state)
{
    if (IsActive() && CanPauseForUser() && state == kPlayerRunning && m_PausedByDevice != 0 &&
        m_SplashScreen == nullptr)
        return !m_Info.wantsPause();
    return true;
}

int32_t VRDevice::GetSplashPose(void* texture, const Vector3f& position, const Vector3f& scale)
{
    if (!IsActive() || m_Info.splashPose == nullptr)
        return 0;
    const float p[3] = {position.x, position.y, position.z};
    const float s[3] = {scale.x, scale.y, scale.z};
    return m_Info.splashPose(texture, p, s);
}

int32_t VRDevice::SplashQuery()
{
    if (!IsActive() || m_Info.splashQuery == nullptr)
        return 0;
    return m_Info.splashQuery();
}

const char* VRDevice::GetDeviceModel()
{
    const size_t length = strnlen(m_Info.model, 64);
    std::memcpy(m_DeviceModel, m_Info.model, length);
    m_DeviceModel[length] = '\0';
    return m_DeviceModel;
}

Vector3f VRDevice::GetPlayAreaDimension()
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (m_Info.areaDimension != nullptr)
        m_Info.areaDimension(v, 0);
    return Vector3f(v[0], v[1], v[2]);
}

Vector3f VRDevice::GetTrackedAreaDimension()
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (m_Info.areaDimension != nullptr)
        m_Info.areaDimension(v, 1);
    return Vector3f(v[0], v[1], v[2]);
}

void VRDevice::GetPlayAreaGeometry(dynamic_array<Vector3f, 4>& list)
{
    if (m_Info.areaGeometry != nullptr)
        m_Info.areaGeometry(0, &list);
}

void VRDevice::GetTrackedAreaGeometry(dynamic_array<Vector3f, 4>& list)
{
    if (m_Info.areaGeometry != nullptr)
        m_Info.areaGeometry(1, &list);
}

bool VRDevice::GetEyeTextureDesc(RenderTextureDescriptor& out)
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    return h.eyeTextureDesc != nullptr && h.eyeTextureDesc(*this, out);
}

RenderTexture* VRDevice::GetEyeTexture(int eye)
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    return m_EyeTextures != nullptr && h.eyeTexture != nullptr ? h.eyeTexture(*m_EyeTextures, eye) : nullptr;
}

void VRDevice::DrawMirrorView(RenderTexture* target)
{
    if (vrdevice_detail::g_StereoHooks.drawMirrorView != nullptr)
        vrdevice_detail::g_StereoHooks.drawMirrorView(*this, target);
}

int VRDevice::GetEyeTextureDimension()
{
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (m_EyeTextures != nullptr && h.requestedArrayLayout != nullptr && h.requestedArrayLayout(*m_EyeTextures))
        return 5;
    return 2;
}

CallbackArray* VRDevice::GetControllerNamesCallbacks()
{
    return m_NodeTracker != nullptr ? &m_NodeTracker->GetControllerNamesCallbacks() : nullptr;
}

// ---- settings -------------------------------------------------------------------------------

void VRDevice::SetRenderScale(float scale)
{
    // A script's arithmetic may hand over nothing usable: no eye texture has such a size.
    if (!std::isfinite(scale) || !(scale > 0.0f))
    {
        WarningStringMsg("The Requested Render Scale: %f, is not a positive number. VRSettings.renderScale kept at %f.",
                         double(scale), double(m_RenderScale));
        return;
    }
    if (std::fabs(m_RenderScale - scale) <= 1e-6f)
        return;
    const VRStereoHooks& h = vrdevice_detail::g_StereoHooks;
    if (m_EyeTextures != nullptr && h.frameBufferHasTexture != nullptr && h.frameBufferHasTexture(*m_EyeTextures) &&
        h.eyeTexturesFit != nullptr && !h.eyeTexturesFit(*this, *m_EyeTextures, scale))
    {
        WarningStringMsg("The Requested Render Scale: %f, is too large. Not enough memory to allocate Eye Textures. "
                         "VRSettings.renderScale reverted to %f.",
                         double(scale), double(m_RenderScale));
        return;
    }
    m_RenderScale = scale;
    if (IsActive())
    {
        SendDeviceEvent(kVRDeviceEventRenderScale, FloatBits(scale));
        m_RebuildPending = 1;
    }
    else if (m_EyeTexturesFailed != 0)
    {
        // The window stopped for eye textures too large at the old scale: the new one (a smaller
        // scale may fit) gets one try at the next frame step, where the window is not reopened
        // at every frame.
        m_EyeTexturesFailed = 0;
        VRModule::RequestWindow();
    }
}

void VRDevice::SetRenderViewportScale(float scale)
{
    if (m_ViewportScaleMayChange == 0)
    {
        ErrorString("Cannot change renderViewportScale while cameras are rendering!");
        return;
    }
    if (!(scale > 0.0f))
        scale = 0.0f;
    else if (scale > 1.0f)
        scale = 1.0f;
    if (std::fabs(scale - m_RenderViewportScale) > 1e-6f)
    {
        m_RenderViewportScale = scale;
        m_ViewportScaleChanged = 1;
        SendDeviceEvent(kVRDeviceEventViewportScale, FloatBits(scale));
    }
}

void VRDevice::ApplyAudioOutput()
{
    IAudio* audio = GetIAudio();
    if (audio == nullptr || audio->IsAudioDisabled())
        return;
    if (m_Definition->audioOutputId != nullptr)
    {
        const uint8_t* id = m_Definition->audioOutputId();
        if (audio->SelectOutputDevice(id))
        {
            if (id != nullptr)
                std::memcpy(m_AudioOutputId, id, 16);
            else
                std::memset(m_AudioOutputId, 0, 16);
        }
        else
            WarningString("VR: Error setting active audio output driver.  Falling back to default.");
    }
    if (m_Definition->audioInputId != nullptr)
    {
        const uint8_t* id = m_Definition->audioInputId();
        audio->SetPreferredOutputDevice(id);
        if (id != nullptr)
            std::memcpy(m_AudioInputId, id, 16);
        else
            std::memset(m_AudioInputId, 0, 16);
    }
}

bool VRDevice::AudioDevicesChanged()
{
    if (m_Definition->audioOutputId == nullptr || m_Definition->audioInputId == nullptr)
        return false;
    const uint8_t* output = m_Definition->audioOutputId();
    if (output != nullptr && !vrdevice_detail::SameId(output, m_AudioOutputId))
        return true;
    const uint8_t* input = m_Definition->audioInputId();
    return input != nullptr && !vrdevice_detail::SameId(input, m_AudioInputId);
}

// ---- presence ---------------------------------------------------------------------------------

void VRDevice::UpdatePresence()
{
    if (m_Info.restartNeeded != nullptr && m_Info.restartNeeded())
    {
        StopRendering();
        CreateVRWindow();
    }
    const bool wasPresent = m_Present != 0;
    m_Present = 0;
    if (m_Definition->isPresent != nullptr)
    {
        m_Present = m_Definition->isPresent() ? 1 : 0;
        if (!wasPresent && m_Present != 0 && m_Info.deviceInfo != nullptr)
            m_Info.deviceInfo(&m_Info);
        else if (wasPresent && m_Present == 0)
            std::memset(m_Info.model, 0, sizeof(m_Info.model));
    }
    else if (wasPresent)
        std::memset(m_Info.model, 0, sizeof(m_Info.model));

    if (m_Present != 0)
    {
        if (m_ReloadPending != 0)
        {
            m_ReloadPending = 0;
            dynamic_array<core::string> names(kMemVR);
            names.push_back(core::string(m_DeviceName));
            VRModule::RequestDevices(names, m_Enabled != 0);
        }
    }
    else
    {
        if (IsActive())
            StopRendering();
        if (m_Enabled != 0)
            m_ReloadPending = 1;
    }
}

bool VRDevice::QuitRequested()
{
    return IsActive() && m_Info.quitRequest != nullptr && m_Info.quitRequest();
}

void VRDevice::UpdateUserPresence()
{
    if (!CanPauseForUser())
        return;
    const bool away = m_SplashScreen == nullptr && m_Info.wantsPause();
    if (!GetPlayerRunInBackground() || m_Info.pausePlayerWhenAway != 0)
    {
        if (m_PausedByDevice == 0)
        {
            if (away)
            {
                m_PausedByDevice = 1;
                SetPlayerPause(kPlayerPausing, true);
            }
        }
        else if (away)
        {
            if (m_Info.whilePaused != nullptr)
                m_Info.whilePaused();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        else
        {
            // Cleared first: MayChangePause refuses to resume while the device holds the pause.
            m_PausedByDevice = 0;
            SetPlayerPause(kPlayerRunning, true);
        }
        return;
    }
    if (away && m_EyeTexturesInUse != 0)
    {
        ClearActiveRenderTarget();
        m_EyeTexturesInUse = 0;
        ReleaseEyeTextures();
    }
    else if (!away && m_EyeTexturesInUse == 0)
    {
        SetUpEyeTextures();
        m_EyeTexturesInUse = 1;
    }
}
