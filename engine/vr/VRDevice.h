#pragma once
// The engine's head-mounted-display device: wraps one registered VRDeviceDefinition, runs its
// initialise callback into the VRDeviceInfo block it holds, hooks five functions into the
// player loop and drives the back end through numbered device events (main thread) and render
// events (carried by the graphics device to the render thread). Main thread only, except
// OnRenderThreadEvent.
#include "engine/core/log/CallbackArray.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/vr/VRDeviceTypes.h"

class VRNodeTracker;
class VRSplashScreen;
class VREyeTextureSet;
class VRDevice;

// The eye textures, stereo cameras and mirror view: filled by the stereo rendering code.
// Every entry may be null; the device then takes the documented answer (no eye textures).
struct VRStereoHooks
{
    // Makes the device's eye texture set (null: none); false when set-up failed.
    bool (*setUpEyeTextures)(VRDevice& device, VREyeTextureSet*& set) = nullptr;
    void (*releaseEyeTextures)(VRDevice& device, VREyeTextureSet*& set) = nullptr;
    void (*selectFrameBuffer)(VRDevice& device, VREyeTextureSet& set) = nullptr;
    void (*resolveEyeTextures)(VRDevice& device, VREyeTextureSet& set) = nullptr;
    // Whether eye textures of that render scale fit in memory (null: they do).
    bool (*eyeTexturesFit)(VRDevice& device, VREyeTextureSet& set, float scale) = nullptr;
    bool (*frameBufferHasTexture)(VREyeTextureSet& set) = nullptr;
    int (*eyeDepthFormat)(VREyeTextureSet& set) = nullptr;
    bool (*usesSharedEyeTexture)(VREyeTextureSet& set) = nullptr;
    bool (*requestedArrayLayout)(VREyeTextureSet& set) = nullptr;
    bool (*doubleWidePath)(VRDevice& device) = nullptr;
    RenderTexture* (*eyeTexture)(VREyeTextureSet& set, int eye) = nullptr;
    bool (*eyeTextureDesc)(VRDevice& device, RenderTextureDescriptor& out) = nullptr;
    void (*eyeSurface)(VRDevice& device, void* request, bool create) = nullptr;
    void (*beginEye)(VRDevice& device, Camera& camera, int eye) = nullptr;
    void (*endEye)(VRDevice& device, Camera& camera, int eye) = nullptr;
    void (*afterCameraRender)(VRDevice& device, RenderTexture* target) = nullptr;
    void (*drawOcclusionMesh)(VRDevice& device, Camera& camera, int eye) = nullptr;
    void (*stereoViewMatrix)(VRDevice& device, Camera& camera, int eye, Matrix4x4f& out) = nullptr;
    void (*stereoProjectionMatrix)(VRDevice& device, Camera& camera, int eye, Matrix4x4f& out) = nullptr;
    void (*cullingParameters)(VRDevice& device, Camera& camera, void* parameters) = nullptr;
    float (*eyeAspect)(VRDevice& device, const Rectf& rect) = nullptr;
    void (*drawMirrorView)(VRDevice& device, RenderTexture* target) = nullptr;
};
void SetVRStereoHooks(const VRStereoHooks& hooks);
// An eye size times a render scale, rounded, held to 1..the largest render texture (0 stays 0).
int ScaleVREyeSize(uint32_t size, float scale);
const VRStereoHooks& GetVRStereoHooks();

// Player settings read by the device (stereo path, run in background, splash options) and the
// clear of the active render target; tests and the client install the real ones.
typedef VRSplashScreen* (*VRSplashFactory)();
// Called by the splash each time the quad follows the head: (head rotation, offset, velocity).
typedef void (*VRSplashFinishedCallback)(const float* headRotation, const float* offset, const float* velocity);

class VRDevice : public IVRDevice
{
public:
    explicit VRDevice(const VRDeviceDefinition* definition);
    ~VRDevice() override;

    // Set-up (the registry).
    bool Initialize(bool enabled);
    void SetRenderScale(float scale);
    void SetRenderViewportScale(float scale);
    void UpdatePresence();
    void UpdateUserPresence();
    bool QuitRequested();
    void UpdateSplashScreen();
    void ApplyAudioOutput();
    bool AudioDevicesChanged();
    void StopRendering();
    void CreateVRWindow();
    void SyncRenderThread();
    void ResetTrackedNodes();
    void SetSplashFactory(VRSplashFactory factory) { m_SplashFactory = factory; }
    void SetSplashFinishedCallback(VRSplashFinishedCallback callback) { m_SplashFinished = callback; }

    // IVRDevice, in order.
    void Shutdown() override;
    bool IsActive() override { return m_Active != 0; }
    intptr_t CreatePluginWindow(void* windowContext) override;
    bool GetDefinitionOptionC() override { return m_Definition->optionC != 0; }
    bool GetDefinitionOptionA() override { return m_Definition->optionA != 0; }
    int GetEyeDepthFormat() override;
    bool UsesLeftRightBackBuffers() override { return m_Definition->leftRightBackBuffers != 0; }
    void Deactivate() override;
    void CreateEyeSurface(void* request) override;
    void ReleaseEyeSurface(void* surface) override;
    void RequestEyeTextureRebuild() override { m_RebuildPending = 1; }
    void BeforeRendering() override;
    void EarlyUpdate() override;
    void FixedUpdate() override;
    void DrawOcclusionMesh(Camera& camera, int eye) override;
    void EndOfFrame() override;
    void AfterPresent() override;
    void RecreateWindow(bool paused) override;
    void BeginCameraCulling(Camera& camera, bool combined) override;
    void BeginEye(Camera& camera, int eye) override;
    void EndEye(Camera& camera, int eye) override;
    void AfterCameraRender(RenderTexture* target) override;
    bool IsRenderingToEyeTextures() override { return m_EyeTexturesInUse != 0; }
    void GetStereoViewMatrix(Camera& camera, int eye, Matrix4x4f& out) override;
    void GetStereoProjectionMatrix(Camera& camera, int eye, Matrix4x4f& out) override;
    void GetCullingParameters(Camera& camera, void* parameters) override;
    bool ControlsFrameRate() override { return IsActive() && m_Info.controlsFrameRate != 0; }
    bool PresentsFrame() override { return IsActive() && m_Info.presentsFrames != 0; }
    bool DoubleWideEyeViewport(int eye, const Rectf& in, Rectf& out) override;
    bool SkyboxUsesCameraProjection() override { return IsActive() && m_Info.ownSkyboxProjection == 0; }
    bool OverridesFieldOfView() override { return IsActive() && m_Info.deviceFieldOfView != 0; }
    float GetFieldOfView() override { return m_Info.fieldOfView; }
    float GetEyeAspect(const Rectf& rect) override;
    bool OverridesStereoSeparation() override { return IsActive() && m_Info.deviceSeparation != 0; }
    float GetStereoSeparation() override;
    float GetRenderViewportScale() override { return m_RenderViewportScale; }
    int GetEyeTextureWidth() override;
    int GetEyeTextureHeight() override;
    bool UsesSharedEyeTexture() override;
    void AttachCamera(Camera& camera) override;
    void DetachCamera(Camera& camera) override;
    void OnRenderThreadEvent(int32_t eventId, intptr_t data) override;
    bool HasSplashScreen() override;
    void CreateSplashScreen() override;
    bool CanPauseForUser() override { return IsActive() && m_Info.wantsPause != nullptr; }
    bool MayChangePause(int32_t state) override;
    int32_t GetSplashPose(void* texture, const Vector3f& position, const Vector3f& scale) override;
    int32_t SplashQuery() override;
    const char* GetDeviceName() override { return m_DeviceName; }
    const char* GetDeviceModel() override;
    float GetRefreshRate() override { return IsActive() ? m_Info.refreshRate : 0.0f; }
    float GetAspectRatio() override { return m_Info.aspectRatio; }
    Vector3f GetPlayAreaDimension() override;
    Vector3f GetTrackedAreaDimension() override;
    void GetPlayAreaGeometry(dynamic_array<Vector3f, 4>& list) override;
    void GetTrackedAreaGeometry(dynamic_array<Vector3f, 4>& list) override;
    float GetRenderScale() override { return m_RenderScale; }
    bool GetEyeTextureDesc(RenderTextureDescriptor& out) override;
    RenderTexture* GetEyeTexture(int eye) override;
    void DrawMirrorView(RenderTexture* target) override;
    int GetEyeTextureDimension() override;
    CallbackArray* GetControllerNamesCallbacks() override;
    CallbackArray* GetAspectRatioCallbacks() override { return &m_AspectRatioCallbacks; }
    bool HasNodeTracker() override { return m_NodeTracker != nullptr; }

    // Read by the stereo rendering code, the registry and tests.
    const VRDeviceDefinition& GetDefinition() const { return *m_Definition; }
    VRDeviceInfo& GetInfo() { return m_Info; }
    VRNodeTracker* GetNodeTracker() const { return m_NodeTracker; }
    VRSplashScreen* GetSplashScreen() const { return m_SplashScreen; }
    VREyeTextureSet* GetEyeTextureSet() const { return m_EyeTextures; }
    bool IsEnabled() const { return m_Enabled != 0; }
    bool IsPresent() const { return m_Present != 0; }
    bool IsReloadPending() const { return m_ReloadPending != 0; }
    bool IsRebuildPending() const { return m_RebuildPending != 0; }
    bool IsPausedByDevice() const { return m_PausedByDevice != 0; }
    bool IsMirrorAllowed() const { return m_MirrorAllowed != 0; }
    int GetCurrentEye() const { return m_CurrentEye; }
    // Where the mirror view goes (null: the window) and the occlusion mesh's scale, for the
    // mirror and stereo camera code.
    RenderTexture* GetMirrorTarget() const { return m_MirrorTarget; }
    void SetMirrorTarget(RenderTexture* target) { m_MirrorTarget = target; }
    float GetOcclusionMeshScale() const { return m_OcclusionMeshScale; }
    int32_t GetSavedOrientation() const { return m_SavedOrientation; }
    uint32_t GetPendingFence() const { return m_PendingFence; }
    const uint8_t* GetAppliedAudioOutputId() const { return m_AudioOutputId; }
    const uint8_t* GetAppliedAudioInputId() const { return m_AudioInputId; }
    // The camera override map: instance id -> flags (bit 1: record the camera's pose only).
    int32_t GetCameraOverride(int32_t cameraInstanceId) const;

    void SendDeviceEvent(int32_t eventId, intptr_t data);
    void SendRenderEvent(int32_t eventId, intptr_t data);
    // The player-loop step of the tracked cameras (node tracker's DriveCamera per VR camera).
    void UpdateTrackedCameras();

private:
    bool SetUpEyeTextures();
    void ReleaseEyeTextures();
    void ClearActiveRenderTarget();
    void ClearCameraOverrides();
    void InstallPlayerLoopHooks(bool install);
    static intptr_t FloatBits(float value);

    CallbackArray m_AspectRatioCallbacks;
    CallbackArray m_ReservedCallbacks;
    const VRDeviceDefinition* m_Definition;
    VRDeviceInfo m_Info;
    VRNodeTracker* m_NodeTracker = nullptr;
    VRSplashScreen* m_SplashScreen = nullptr;
    VREyeTextureSet* m_EyeTextures = nullptr;
    int32_t m_SavedOrientation = 0;
    uint8_t m_Enabled = 0;
    uint8_t m_Present = 0;
    uint8_t m_ReloadPending = 0;
    uint8_t m_Active = 0;
    uint8_t m_EyeTexturesInUse = 1;
    uint8_t m_ClearPending = 0;
    uint8_t m_MirrorAllowed = 1;
    uint8_t m_RebuildPending = 0;
    uint8_t m_EyeTexturesFailed = 0; // rendering stopped because the eye textures could not be made
    RenderTexture* m_MirrorTarget = nullptr;
    float m_RenderScale = 1.0f;
    float m_RenderViewportScale = 1.0f;
    float m_OcclusionMeshScale = 1.0f;
    int m_CurrentEye = -1;
    uint32_t m_PendingFence = 0;
    uint8_t m_PausedByDevice = 0;
    uint8_t m_WindowMadeByEngine = 0;
    uint8_t m_ViewportScaleMayChange = 1;
    // Set by SetRenderViewportScale; the next first BeginEye of a frame sends the viewport events.
    uint8_t m_ViewportScaleChanged = 0;
    uint8_t m_AudioOutputId[16] = {};
    uint8_t m_AudioInputId[16] = {};
    VRSplashFactory m_SplashFactory = nullptr;
    VRSplashFinishedCallback m_SplashFinished = nullptr;
    // The definition name read to its fixed length (back ends may leave out the terminator).
    char m_DeviceName[65];
    char m_DeviceModel[65];
    struct OverrideBucket
    {
        uint32_t hash;
        int32_t key;
        int32_t value;
    };
    OverrideBucket* m_CameraOverrides = nullptr;
    uint32_t m_CameraOverrideCapacity = 0;
};

// The device as VRDevice (null when there is none).
VRDevice* GetVRDevice();
// Render events reach the device's OnRenderThreadEvent through the graphics device; fills the
// graphics layer's VR hooks, keeping the others.
void InstallVRGraphicsHooks();
