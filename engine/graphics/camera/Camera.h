#pragma once
// The camera component: turns its game object's transform into a view of the scene. It owns
// the view, projection and culling matrices (computed lazily from the transform and the
// fields), the viewport, the clear settings, the render target choice and the per-camera
// rendering options, and converts points between world, screen and viewport space.
// Main thread only. Rendering, targets, stereo and the render loop come from modules built
// later; they reach the camera through CameraModuleHooks and its public state.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

struct RectInt;
struct Vector4f;
struct RenderSurfaceBase;
struct CullingParameters;
struct GlobalShaderState;
struct CameraStackState;
class CullResults;
class DefaultPerformEyeRenderFunction;
class Material;
class RenderTexture;
class Shader;
class Texture;
class Camera;

// The one-operation interface a camera render hands its culling results to.
class PerformRenderFunction
{
public:
    virtual ~PerformRenderFunction() {}
    virtual void Perform(Camera& camera, int32_t renderingPath, CullResults& results) = 0;
};
// Runs the forward render loop (RunRenderLoop) with the camera's render loop and shadow cache.
class DefaultPerformRenderFunction final : public PerformRenderFunction
{
public:
    void Perform(Camera& camera, int32_t renderingPath, CullResults& results) override;
    // The process-wide object, created on first use.
    static DefaultPerformRenderFunction& Instance();
};

// A per-face callback of Camera::RenderToCubemap: the camera, the face and the caller's data.
typedef void (*CubeFaceRenderCallback)(Camera& camera, int32_t face, void* data);

// Flags of Camera::Render and Camera::StandaloneRender.
enum CameraRenderFlags : int32_t
{
    kRenderFlagExplicitRender = 1,
    kRenderFlagSetupViewport = 4,
    kRenderFlagDontRestoreState = 16,
    kRenderFlagReplacement = 64,
};
const int kCameraBuiltinTextureCount = 20;
const int kMaxCameraTargetBuffers = 8;

// What the camera reaches in modules that come later (render textures, render loops, shadows,
// intermediate renderers, command buffers, motion vectors). A null entry is the absent path.
struct CameraModuleHooks
{
    // The pixel size of the render texture of an instance id; false when it does not resolve.
    bool (*renderTextureSize)(int32_t instanceID, float& width, float& height) = nullptr;
    // Releases a render texture's GPU resources (the target of a destroyed camera).
    void (*releaseRenderTexture)(int32_t instanceID) = nullptr;
    // The render loop and the shadow cache a camera owns.
    void* (*createRenderLoop)(class Camera& camera) = nullptr;
    void (*destroyRenderLoop)(void* renderLoop) = nullptr;
    void* (*createShadowCache)() = nullptr;
    void (*destroyShadowCache)(void* shadowCache) = nullptr;
    // The camera's own intermediate renderers, and the global list.
    void (*clearIntermediateRenderers)(class Camera& camera) = nullptr;
    void (*clearGlobalIntermediateRenderers)() = nullptr;
    // Removes every command buffer of every camera event.
    void (*removeAllCommandBuffers)(class Camera& camera) = nullptr;
    // The temporary depth textures of the current frame; the per-camera caches' entries.
    void (*releaseTemporaries)(class Camera& camera) = nullptr;
    void (*dropPerCameraCaches)(class Camera& camera) = nullptr;
    // The motion-vector matrices' start values when the camera joins the manager.
    void (*initMotionVectorMatrices)(class Camera& camera) = nullptr;
    // Hands a script component of the camera's game object to the image-effect registration.
    void (*registerImageEffects)(class Camera& camera) = nullptr;
    // Drops the camera's LOD selection data in every LOD group manager (camera destroyed).
    void (*removeLODData)(class Camera& camera) = nullptr;
    // Tells the registered native graphics plug-ins of a stereo eye (event 1: the eye begins,
    // event 0: right after the VR device began it).
    void (*stereoEyePluginEvent)(int32_t event, int32_t eye) = nullptr;
    // Whether the screen is a stereoscopic display (null: it is not).
    bool (*stereoscopicDisplay)() = nullptr;
};
CameraModuleHooks& GetCameraModuleHooks();

// Event lists per camera (command buffers by camera event), in the render loops' order.
enum CameraEventPoint
{
    kCameraEventBeforeDepthTexture = 0,
    kCameraEventAfterDepthTexture = 1,
    kCameraEventBeforeDepthNormalsTexture = 2,
    kCameraEventAfterDepthNormalsTexture = 3,
    kCameraEventBeforeGBuffer = 4,
    kCameraEventAfterGBuffer = 5,
    kCameraEventBeforeLighting = 6,
    kCameraEventAfterLighting = 7,
    kCameraEventBeforeFinalPass = 8,
    kCameraEventAfterFinalPass = 9,
    kCameraEventBeforeForwardOpaque = 10,
    kCameraEventAfterForwardOpaque = 11,
    kCameraEventBeforeImageEffectsOpaque = 12,
    kCameraEventAfterImageEffectsOpaque = 13,
    kCameraEventBeforeSkybox = 14,
    kCameraEventAfterSkybox = 15,
    kCameraEventBeforeForwardAlpha = 16,
    kCameraEventAfterForwardAlpha = 17,
    kCameraEventBeforeImageEffects = 18,
    kCameraEventAfterImageEffects = 19,
    kCameraEventAfterEverything = 20,
    kCameraEventBeforeReflections = 21,
    kCameraEventAfterReflections = 22,
    kCameraEventBeforeHaloAndLensFlares = 23,
    kCameraEventAfterHaloAndLensFlares = 24,
};
const int kCameraEventCount = 25;
// Shader property sort modes and flags used by the fields below.
enum DepthTextureModeFlags
{
    kDepthTexDepthBit = 1,
    kDepthTexDepthNormalsBit = 2,
    kDepthTexMotionVectorsBit = 4,
};
enum CameraClearFlags
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepth = 3,
    kCameraClearNothing = 4,
};
// Eyes of CalculateFrustumCorners: 0 left, 1 right, 2 mono.
enum CameraEye
{
    kCameraEyeLeft = 0,
    kCameraEyeRight = 1,
    kCameraEyeMono = 2,
};

struct CameraMatricesState
{
    Matrix4x4f worldToCamera;
    Matrix4x4f projection;
    Matrix4x4f plainProjection;
    bool implicitWorldToCamera;
    bool implicitProjection;
    bool implicitPlainProjection;
};

// The one view and projection that cover both eyes of a stereo camera, and the eye separation
// they were made with (the VR device's combined culling parameters).
struct StereoCullingParameters
{
    Matrix4x4f view;
    Matrix4x4f projection;
    float separation = 0.0f;
};

struct CameraNativeCallback
{
    void (*function)(void* userData, int32_t event);
    void* userData;
    int32_t event;
};

class Camera : public Behaviour
{
public:
    static const int32_t kSerializedVersion = 2;

    explicit Camera(MemLabelId label);
    ~Camera() override;
    // The eye-render function object of the camera steps (CameraManager.h).
    typedef ::DefaultPerformEyeRenderFunction DefaultPerformEyeRenderFunction;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // The serialized fields after the behaviour's (CameraTransfer.cpp).
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Class initialisation: the "OnTransformChanged" handler and the "is ortho graphic" rename.
    static void InitializeClass();
    static void CleanupClass();
    // The "OnTransformChanged" handler: the view and the view-projection go stale.
    void OnTransformChanged();

    // Every constructed camera that is not yet cleaned up, in construction order but for swaps.
    static const dynamic_array<Camera*>& GetAllConstructedCameras();

    // ---- matrices ----
    const Matrix4x4f& GetWorldToCameraMatrix();
    Matrix4x4f GetCameraToWorldMatrix();
    const Matrix4x4f& GetProjectionMatrix();
    const Matrix4x4f& GetWorldToClipMatrix();
    const Matrix4x4f& GetCullingMatrix();
    Matrix4x4f GetPlainProjection(float farPlane);
    const Matrix4x4f& GetPlainProjectionMatrix();
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    void SetCullingMatrix(const Matrix4x4f& matrix);
    void ResetCullingMatrix();
    Matrix4x4f GetNonJitteredProjectionMatrix();
    void SetNonJitteredProjectionMatrix(const Matrix4x4f& matrix);
    Matrix4x4f BuildProjection(float nearPlane, float farPlane, float fov, float aspect) const;
    Matrix4x4f CalculateObliqueMatrix(const Vector4f& clipPlane);
    float GetProjectionNear();
    float GetProjectionFar();
    void GetMatricesState(CameraMatricesState& state) const;
    void SetMatricesState(const CameraMatricesState& state);
    // The stored stereo matrices; the non-const getters first fetch the VR device's matrices for
    // that eye while the camera is stereo and they are the device's.
    const Matrix4x4f& GetStereoViewMatrix(int eye) const { return m_StereoViewMatrices[eye & 1]; }
    const Matrix4x4f& GetStereoProjectionMatrix(int eye) const { return m_StereoProjectionMatrices[eye & 1]; }
    const Matrix4x4f& GetStereoViewMatrix(int eye);
    const Matrix4x4f& GetStereoProjectionMatrix(int eye);
    Matrix4x4f GetStereoWorldToClip(int eye);
    void SetStereoViewMatrix(int eye, const Matrix4x4f& matrix);
    void SetStereoProjectionMatrix(int eye, const Matrix4x4f& matrix);
    void ResetStereoViewMatrices() { m_StereoViewMode = 0; }
    void ResetStereoProjectionMatrices() { m_ImplicitStereoProjection = true; }
    int32_t GetStereoViewMode() const { return m_StereoViewMode; }
    bool IsStereoProjectionImplicit() const { return m_ImplicitStereoProjection; }
    bool IsWorldToCameraImplicit() const { return m_ImplicitWorldToCameraMatrix; }
    bool IsProjectionImplicit() const { return m_ImplicitProjectionMatrix; }
    bool IsPlainProjectionImplicit() const { return m_ImplicitPlainProjection; }
    bool IsCullingMatrixImplicit() const { return m_ImplicitCullingMatrix; }

    // ---- the scripting properties' rules ----
    float GetFov();
    // Refused with a warning while a VR device dictates the field of view.
    void SetFov(float fov);
    // The VR layer's restore when its device stops: fieldOfViewBeforeVR through SetFov.
    void RestoreFieldOfViewBeforeVR();
    float GetFieldOfViewBeforeVR() const { return m_FieldOfViewBeforeVR; }
    float GetNear() const { return m_NearClip; }
    void SetNear(float value);
    float GetFar() const { return m_FarClip; }
    void SetFar(float value);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value);
    float GetAspect() const { return m_Aspect; }
    void SetAspect(float aspect);
    void ResetAspect();
    bool IsAspectImplicit() const { return m_ImplicitAspect; }
    float GetDepth() const { return m_Depth; }
    void SetDepth(float depth);
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    Rectf GetPixelRect(bool stereo = true);
    void SetPixelRect(const Rectf& rect);
    RectInt GetScreenViewportRect();
    int32_t GetTargetDisplay() const { return m_TargetDisplay; }
    void SetTargetDisplay(int32_t display);
    int32_t GetStereoTargetEye() const { return m_TargetEye; }
    void SetStereoTargetEye(int32_t eye) { m_TargetEye = eye; }
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
    uint32_t GetEventMask() const { return m_EventMask; }
    void SetEventMask(uint32_t mask) { m_EventMask = mask; }
    int32_t GetRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int32_t path) { m_RenderingPath = path; }
    bool GetAllowHDR() const { return m_AllowHDR; }
    void SetAllowHDR(bool value) { m_AllowHDR = value; }
    bool GetAllowMSAA() const { return m_AllowMSAA; }
    void SetAllowMSAA(bool value) { m_AllowMSAA = value; }
    bool GetForceIntoRenderTexture() const { return m_ForceIntoRT; }
    void SetForceIntoRenderTexture(bool value) { m_ForceIntoRT = value; }
    bool GetUseOcclusionCulling() const { return m_OcclusionCulling; }
    void SetUseOcclusionCulling(bool value) { m_OcclusionCulling = value; }
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool value) { m_LayerCullSpherical = value; }
    int32_t GetOpaqueSortMode() const { return m_OpaqueSortMode; }
    void SetOpaqueSortMode(int32_t mode) { m_OpaqueSortMode = mode; }
    bool GetClearStencilAfterLightingPass() const { return m_ClearStencilAfterLightingPass; }
    void SetClearStencilAfterLightingPass(bool value) { m_ClearStencilAfterLightingPass = value; }
    float GetStereoSeparation() const { return m_StereoSeparation; }
    void SetStereoSeparation(float value) { m_StereoSeparation = value; }
    float GetStereoConvergence() const { return m_StereoConvergence; }
    void SetStereoConvergence(float value) { m_StereoConvergence = value; }
    int32_t GetCameraType() const { return m_CameraType; }
    void SetCameraType(int32_t type) { m_CameraType = type; }
    bool GetStereoMirrorMode() const { return m_StereoMirrorMode; }
    void SetStereoMirrorMode(bool value) { m_StereoMirrorMode = value; }
    bool GetUseJitteredProjectionMatrixForTransparentRendering() const { return m_UseJitteredProjectionForTransparent; }
    void SetUseJitteredProjectionMatrixForTransparentRendering(bool value) { m_UseJitteredProjectionForTransparent = value; }
    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int32_t mode);
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    void SetTransparencySortAxis(const Vector3f& axis);
    void ResetTransparencySortSettings();
    bool GetTransparencySortFromSettings() const { return m_TransparencySortFromSettings; }
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[32]);
    int32_t GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(int32_t mode);
    const Vector3f& GetVelocity() const { return m_Velocity; }
    intptr_t GetScene() const { return m_Scene; }
    void SetScene(intptr_t scene) { m_Scene = scene; }
    int32_t GetTargetTexture() const { return m_TargetTexture; }
    // Stores the reference; an enabled camera re-joins the manager so its list follows.
    void SetTargetTexture(int32_t renderTextureInstanceID);
    // Whether the target texture resolves to a render texture (through the hook).
    bool HasResolvedTargetTexture() const;
    int32_t GetTargetColorBufferCount() const { return m_TargetColorBufferCount; }

    // ---- viewport, target, validity ----
    // Pixel size of the target: the target texture, the VR eye texture, the display or the
    // screen manager, else the target colour buffer (none here: 0 x 0).
    Vector2f GetRenderTargetSize(bool stereo);
    bool IsValidToRender() const;
    Vector3f GetPosition() const;

    // ---- point conversions: a failure gives zero vectors (rays: the fall-back ray) ----
    // The point through the view and the projection, before the divide.
    Vector4f WorldToClipPoint(const Vector3f& point);
    Vector3f WorldToScreenPoint(const Vector3f& point, bool* ok = nullptr);
    Vector3f WorldToViewportPoint(const Vector3f& point);
    Vector3f ScreenToWorldPoint(const Vector3f& point, bool* ok = nullptr);
    Vector3f ViewportToWorldPoint(const Vector3f& point);
    Vector3f ScreenToViewportPoint(const Vector3f& point);
    Vector3f ViewportToScreenPoint(const Vector3f& point);
    Ray ScreenPointToRay(const Vector3f& point);
    Ray ViewportPointToRay(const Vector3f& point);
    Vector3f ViewportToCameraPoint(const Vector3f& point);
    // Eyes 0, 1 (stereo projections) and 2 (the projection); another eye is refused (false)
    // and no corner is written.
    bool CalculateFrustumCorners(const Rectf& viewport, float z, int eye, Vector3f corners[4]);
    float CalculateFarPlaneWorldSpaceLength();

    // Copies another camera's transform, layer and camera record; null is refused with
    // "Camera to copy from must not be null".
    void CopyFrom(const Camera* other);

    // ---- rendering (CameraRendering.cpp)
    void Cull(CullResults& results);
    void CullCustom(CullResults& results, int32_t flags);
    void CullWithReplacement(Shader* shader, const char* tag, CullResults& results);
    // Fills the culling parameters of scene culling from the camera (the Cull step's block).
    void FillCullingParameters(CullingParameters& parameters, int32_t flags);
    static void FillCullingParametersFromPlanes(CullingParameters& parameters, const Vector3f& position,
                                                int32_t flags, uint32_t cullingMask, const Plane* planes,
                                                int32_t planeCount);
    void Render(CullResults& results, GlobalShaderState* passContext, int32_t flags, PerformRenderFunction* perform,
                void (*afterCamera)(Camera& camera) = nullptr);
    void RenderDefault(CullResults& results, int32_t flags);
    void StandaloneRender(int32_t flags, Shader* shader, const char* tag);
    // Renders the faces of `faceMask` (bit i: face i, +X, -X, +Y, -Y, +Z, -Z) seen from the
    // camera's position into a cube render texture (copied on the GPU) or a readable Cubemap
    // (read back into its pixels, then uploaded). Every camera setting it changes is restored.
    // False with an error when the texture cannot take the faces.
    // `faceCallback` and its data travel with each face's culling results (the probes' own
    // per-face step reads them there).
    bool RenderToCubemap(Texture* texture, int32_t faceMask, CubeFaceRenderCallback faceCallback = nullptr,
                         void* faceCallbackData = nullptr);
    // The view rotation rows (x, y, z axes in world space) of cube face 0..5.
    static const float (&GetCubeFaceRows(int32_t face))[3][3];
    void SetupCurrent();
    void SetupRender(int32_t flags);
    void SetupDevice(const Matrix4x4f& view, const Matrix4x4f& projection, const Vector3f& position, int32_t flags);
    void SetupViewport();
    // The viewport SetupViewport last computed (the clear rectangle).
    RectInt GetRenderViewport() const;
    void SetCameraShaderProps();
    int32_t GetActualRenderingPath();
    void ClearCamera(bool colorOnly);
    void RenderSkybox();
    // The enabled Skybox component's material on the game object, else the render settings'.
    Material* GetSkyboxMaterial();
    void UpdateVelocity();
    void ReleaseTemporaries(CullResults* results);
    // Runs the command buffers of one event; an event outside 0..24 is refused with an error.
    bool ExecuteCameraEvent(int32_t event);
    static bool IsValidCameraEvent(int32_t event) { return event >= 0 && event < kCameraEventCount; }
    void AddRenderCallback(void (*function)(void* userData, int32_t event), void* userData, int32_t event);
    void RemoveRenderCallback(void (*function)(void* userData, int32_t event), void* userData, int32_t event);
    void InvokeRenderCallbacks(int32_t event);
    void SetReplacementShader(Shader* shader, const char* tag);
    void ResetReplacementShader();

    // ---- targets (CameraTargets.cpp)
    void SetTargetBuffers(int32_t count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
                          const int32_t* colorTextures = nullptr);
    void SetTargets(int32_t textureID, int32_t count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
                    const int32_t* colorTextures);
    // Makes the camera's targets active; true when the first colour surface is the back buffer.
    bool SetActiveTargets();
    static void OnRenderSurfaceReleased(RenderSurfaceBase* surface, int32_t textureID);
    static void OnRenderTextureReleased(int32_t textureID);
    RenderSurfaceBase* GetTargetColorBuffer(int index) const { return m_TargetColorBuffers[index & 7]; }
    RenderSurfaceBase* GetTargetDepthBuffer() const { return m_TargetDepthBuffer; }
    int32_t GetTargetColorTexture(int index) const { return m_TargetColorTextures[index & 7]; }
    bool GetTargetBuffersExplicit() const { return m_TargetBuffersExplicit; }
    RenderTexture* GetCurrentTargetTexture() const;
    RenderTexture* GetTargetTexturePtr() const;
    bool HasImageEffects() const { return m_ImageEffectCount > 0; }
    void SetImageEffectCount(int32_t count) { m_ImageEffectCount = count; }

    // Stereo: whether the camera renders two eyes now, the eye being rendered (2: none), the
    // field-of-view rule under VR, the single-cull test and the two-eye render path.
    bool IsStereoEnabled() const;
    bool GetStereoEnabled() const { return IsStereoEnabled(); }
    int32_t GetStereoActiveEye() const;
    float GetStereoSeparationForEyes() const;
    bool VRControlsFieldOfView() const;
    bool StereoViewsWithinTolerance();
    bool UsesCombinedCulling() const;
    void RenderStereo(int32_t flags, int32_t cullFlags, class PerformEyeRenderFunction* performEye);

    // Runtime state the render modules use.
    // In the process-wide camera list, which only the main thread touches: the main-thread step
    // of a delete (CleanupBeforeDestroy) takes the camera out, so that its destructor, which may
    // run on the batch-delete thread, leaves the list alone.
    bool m_InAllCameras = false;
    bool m_IsRendering = false;
    bool m_RenderingStereoEyes = false;
    bool m_IsStandaloneRendering = false;
    bool m_IsCulling = false;
    bool m_RenderingIntoHDRTarget = false;
    int32_t m_CurrentTarget = 0;
    void* m_DepthTexture = nullptr;
    void* m_DepthNormalsTexture = nullptr;
    void* GetRenderLoop() const { return m_RenderLoop; }
    // The render loop, created through the hook when the camera has none yet (null without one).
    void* GetOrCreateRenderLoop();
    void* GetShadowCache() const { return m_ShadowCache; }
    dynamic_array<void*>& GetRenderEvents() { return m_RenderEvents; }
    dynamic_array<CameraNativeCallback>& GetNativeRenderCallbacks() { return m_NativeRenderCallbacks; }
    void* m_IntermediateRenderers = nullptr;
    Matrix4x4f m_PreviousWorldToClip;
    Matrix4x4f m_CurrentWorldToClip;
    Matrix4x4f m_PreviousStereoWorldToClip[2];
    Matrix4x4f m_CurrentStereoWorldToClip[2];
    // The replacement shader (instance id) and tag, set by the rendering module.
    int32_t m_ReplacementShader = 0;
    core::string m_ReplacementTag;
    int32_t m_RenderViewportRect[4] = {};

private:
    void MarkProjectionDependentsStale();
    void ReadTransparencySortFromSettings();
    bool ResolveScreenToWorld(const Vector3f& point, Vector3f& out);

    Matrix4x4f m_WorldToCameraMatrix;
    Matrix4x4f m_ProjectionMatrix;
    Matrix4x4f m_WorldToClipMatrix;
    Matrix4x4f m_PlainProjectionMatrix;
    float m_FieldOfView = 60.0f;
    float m_FieldOfViewBeforeVR = 0.0f;
    Matrix4x4f m_StereoViewMatrices[2];
    Matrix4x4f m_StereoProjectionMatrices[2];
    Matrix4x4f m_CullingMatrix;
    int32_t m_TargetTexture = 0;
    int32_t m_TargetColorBufferCount = 1;
    int32_t m_TargetDisplay = 0;
    int32_t m_TargetEye = 3;
    uint32_t m_ClearFlags = 1;
    ColorRGBAf m_BackGroundColor;
    Rectf m_NormalizedViewPortRect;
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    uint32_t m_EventMask = 0xFFFFFFFFu;
    float m_Depth = 0.0f;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize = 5.0f;
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    int32_t m_RenderingPath = -1;
    float m_LayerCullDistances[32];
    float m_Aspect = 1.0f;
    int32_t m_OpaqueSortMode = 0;
    int32_t m_TransparencySortMode = 0;
    Vector3f m_TransparencySortAxis;
    bool m_TransparencySortFromSettings = true;
    int32_t m_DepthTextureMode = 0;
    bool m_DirtyWorldToCameraMatrix = true;
    bool m_DirtyProjectionMatrix = true;
    bool m_DirtyWorldToClipMatrix = true;
    bool m_DirtyPlainProjection = true;
    bool m_ImplicitWorldToCameraMatrix = true;
    bool m_ImplicitProjectionMatrix = true;
    bool m_ImplicitPlainProjection = true;
    int32_t m_StereoViewMode = 0;
    bool m_ImplicitStereoProjection = true;
    bool m_ImplicitCullingMatrix = true;
    bool m_ImplicitAspect = true;
    bool m_Orthographic = false;
    bool m_OcclusionCulling = true;
    bool m_LayerCullSpherical = false;
    bool m_AllowHDR = true;
    bool m_AllowMSAA = true;
    bool m_ForceIntoRT = false;
    bool m_ClearStencilAfterLightingPass = false;
    float m_StereoSeparation = 0.022f;
    float m_StereoConvergence = 10.0f;
    int32_t m_CameraType = 1;
    bool m_StereoMirrorMode = false;
    intptr_t m_Scene = 0;
    bool m_ExplicitNonJitteredProjection = false;
    bool m_UseJitteredProjectionForTransparent = true;
    bool m_TargetBuffersExplicit = false;
    Matrix4x4f m_NonJitteredProjectionMatrix;
    RenderSurfaceBase* m_TargetColorBuffers[kMaxCameraTargetBuffers] = {};
    RenderSurfaceBase* m_TargetDepthBuffer = nullptr;
    int32_t m_TargetColorTextures[kMaxCameraTargetBuffers] = {};
    int32_t m_ImageEffectCount = 0;
    void* m_RenderLoop = nullptr;
    void* m_ShadowCache = nullptr;
    dynamic_array<void*> m_RenderEvents;
    dynamic_array<CameraNativeCallback> m_NativeRenderCallbacks;
};

// Registers Camera's factory and class functions (engine start-up; tests may call it again).
void RegisterCameraClass();
