#include "engine/graphics/camera/Camera.h"
#include "engine/object/ModuleInterfaces.h"

#include "engine/graphics/camera/CameraPropertyNames.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"

namespace camera_detail
{
const ColorRGBAf kDefaultBackground(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
const float kClipWEpsilon = 0.0000001f;

dynamic_array<Camera*>& AllCameras()
{
    static dynamic_array<Camera*> cameras(kMemRenderer);
    return cameras;
}

void RemoveFromAllCameras(Camera* camera)
{
    dynamic_array<Camera*>& all = AllCameras();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i] == camera)
        {
            all[i] = all.back();
            all.pop_back();
            return;
        }
    }
}

Object* ProduceCamera(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Camera(label);
}

void OnTransformChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<Camera*>(receiver)->OnTransformChanged();
}

void RegisterAtStartUp(void*)
{
    RegisterCameraClass();
}
RegisterRuntimeInitializeAndCleanup gCameraRegistration(RegisterAtStartUp, nullptr);

// (x, y, z, w) = m x (p, 1).
Vector4f MultiplyPoint4(const Matrix4x4f& m, const Vector3f& p)
{
    Vector4f r;
    for (int row = 0; row < 4; ++row)
        r[row] = m.Get(row, 0) * p.x + m.Get(row, 1) * p.y + m.Get(row, 2) * p.z + m.Get(row, 3);
    return r;
}

// The point through the matrix divided by its w; false when |w| is too small.
bool ProjectPoint(const Matrix4x4f& m, const Vector3f& p, Vector3f& out)
{
    const Vector4f r = MultiplyPoint4(m, p);
    if (std::fabs(r.w) <= kClipWEpsilon)
        return false;
    out = Vector3f(r.x / r.w, r.y / r.w, r.z / r.w);
    return true;
}

float Sign(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}
} // namespace camera_detail

CameraModuleHooks& GetCameraModuleHooks()
{
    static CameraModuleHooks hooks;
    return hooks;
}

Camera::Camera(MemLabelId label) : Behaviour(label), m_ReplacementTag(label), m_RenderEvents(label),
                                   m_NativeRenderCallbacks(label)
{
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    for (float& d : m_LayerCullDistances)
        d = 0.0f;
    ReadTransparencySortFromSettings();
    m_WorldToCameraMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldToClipMatrix.SetIdentity();
    m_PlainProjectionMatrix.SetIdentity();
    m_CullingMatrix.SetIdentity();
    m_NonJitteredProjectionMatrix.SetIdentity();
    m_PreviousWorldToClip.SetIdentity();
    m_CurrentWorldToClip.SetIdentity();
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoViewMatrices[eye].SetIdentity();
        m_StereoProjectionMatrices[eye].SetIdentity();
        m_PreviousStereoWorldToClip[eye].SetIdentity();
        m_CurrentStereoWorldToClip[eye].SetIdentity();
    }
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (hooks.createRenderLoop != nullptr)
        m_RenderLoop = hooks.createRenderLoop(*this);
    if (hooks.createShadowCache != nullptr)
        m_ShadowCache = hooks.createShadowCache();
    m_RenderEvents.resize(kCameraEventCount);
    for (void*& slot : m_RenderEvents)
        slot = nullptr;
    camera_detail::AllCameras().push_back(this);
    m_InAllCameras = true;
}

Camera::~Camera()
{
    // A camera deleted without its clean-up (on the main thread) must not stay in the list.
    if (m_InAllCameras)
        camera_detail::RemoveFromAllCameras(this);
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (m_RenderLoop != nullptr && hooks.destroyRenderLoop != nullptr)
        hooks.destroyRenderLoop(m_RenderLoop);
    if (m_ShadowCache != nullptr && hooks.destroyShadowCache != nullptr)
        hooks.destroyShadowCache(m_ShadowCache);
}

const Type* Camera::GetTypeRecord() const
{
    return &TypeStorage::Camera;
}

const Type* Camera::GetTypeStatic()
{
    return &TypeStorage::Camera;
}

const dynamic_array<Camera*>& Camera::GetAllConstructedCameras()
{
    return camera_detail::AllCameras();
}

void* Camera::GetOrCreateRenderLoop()
{
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (m_RenderLoop == nullptr && hooks.createRenderLoop != nullptr)
        m_RenderLoop = hooks.createRenderLoop(*this);
    return m_RenderLoop;
}

void Camera::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(TypeOf<Camera>(), Messages::kOnTransformChanged,
                                                camera_detail::OnTransformChangedMessage,
                                                Messages::kOnTransformChanged.parameterType);
    if (!GetFieldRenames().Contains("Camera", "orthographic", "is ortho graphic"))
        RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    InitializeCameraPropertyNames();
}

void Camera::CleanupClass() {}

void RegisterCameraClass()
{
    ClassImplementation implementation;
    implementation.factory = camera_detail::ProduceCamera;
    implementation.size = int32_t(sizeof(Camera));
    implementation.initializeClass = &Camera::InitializeClass;
    implementation.cleanupClass = &Camera::CleanupClass;
    SetClassImplementation(TypeStorage::Camera, implementation);
}

void Camera::ReadTransparencySortFromSettings()
{
    if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    else
    {
        m_TransparencySortMode = 0;
        m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    }
    m_TransparencySortFromSettings = true;
}

void Camera::Reset()
{
    Behaviour::Reset();
    m_BackGroundColor = camera_detail::kDefaultBackground;
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_Depth = 0.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = -1;
    m_Aspect = 1.0f;
    m_Orthographic = false;
    m_AllowHDR = true;
    m_AllowMSAA = true;
    m_ForceIntoRT = false;
    m_OpaqueSortMode = 0;
    ReadTransparencySortFromSettings();
    m_OrthographicSize = 5.0f;
    m_FieldOfView = 60.0f;
    m_FieldOfViewBeforeVR = 0.0f;
    m_ClearFlags = 1;
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = m_DirtyPlainProjection = true;
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_Scene = 0;
}

void Camera::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_RenderingPath = std::clamp(m_RenderingPath, -1, 3);
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if ((mode & 1) == 0 && IsAddedToManager())
    {
        if (CameraManager* manager = GetCameraManagerPtr())
        {
            manager->RemoveCamera(*this);
            manager->AddCamera(*this);
        }
    }
    if ((mode & 4) != 0 && GetCameraModuleHooks().registerImageEffects != nullptr)
        GetCameraModuleHooks().registerImageEffects(*this);
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = m_DirtyPlainProjection = true;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::AddToManager()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->AddCamera(*this);
    if (m_ImplicitAspect)
        ResetAspect();
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    if (GetCameraModuleHooks().initMotionVectorMatrices != nullptr)
        GetCameraModuleHooks().initMotionVectorMatrices(*this);
}

void Camera::RemoveFromManager()
{
    if (GetCameraModuleHooks().clearIntermediateRenderers != nullptr)
        GetCameraModuleHooks().clearIntermediateRenderers(*this);
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RemoveCamera(*this);
}

void Camera::CleanupBeforeDestroy()
{
    Behaviour::CleanupBeforeDestroy();
    const CameraModuleHooks& hooks = GetCameraModuleHooks();
    if (hooks.removeAllCommandBuffers != nullptr)
        hooks.removeAllCommandBuffers(*this);
    if (HasResolvedTargetTexture() && hooks.releaseRenderTexture != nullptr)
        hooks.releaseRenderTexture(m_TargetTexture);
    if (hooks.releaseTemporaries != nullptr)
        hooks.releaseTemporaries(*this);
    if (hooks.dropPerCameraCaches != nullptr)
        hooks.dropPerCameraCaches(*this);
    if (hooks.removeLODData != nullptr)
        hooks.removeLODData(*this);
    if (m_InAllCameras)
        camera_detail::RemoveFromAllCameras(this);
    m_InAllCameras = false;
}

void Camera::OnTransformChanged()
{
    m_DirtyWorldToCameraMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

// ---- matrices ----------------------------------------------------------------------------

const Matrix4x4f& Camera::GetWorldToCameraMatrix()
{
    if (m_DirtyWorldToCameraMatrix && m_ImplicitWorldToCameraMatrix)
    {
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        Matrix4x4f rigid;
        rigid.SetIdentity();
        if (GameObject* go = GetGameObjectPtr())
            if (Transform* t = go->QueryTransform())
                rigid = t->GetRigidWorldToLocalMatrix();
        MultiplyMatrices4x4(flip, rigid, m_WorldToCameraMatrix);
        m_DirtyWorldToCameraMatrix = false;
    }
    return m_WorldToCameraMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix()
{
    Matrix4x4f inverse;
    InvertMatrix4x4Full(GetWorldToCameraMatrix(), inverse);
    return inverse;
}

Matrix4x4f Camera::BuildProjection(float nearPlane, float farPlane, float fov, float aspect) const
{
    Matrix4x4f m;
    if (m_Orthographic)
        m.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                   m_OrthographicSize, nearPlane, farPlane);
    else
        m.SetPerspective(fov, aspect, nearPlane, farPlane);
    return m;
}

const Matrix4x4f& Camera::GetProjectionMatrix()
{
    if (m_DirtyProjectionMatrix && m_ImplicitProjectionMatrix)
    {
        m_ProjectionMatrix = BuildProjection(m_NearClip, m_FarClip, GetFov(), m_Aspect);
        m_DirtyProjectionMatrix = false;
    }
    return m_ProjectionMatrix;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix()
{
    if (m_DirtyWorldToClipMatrix)
    {
        const Matrix4x4f projection = GetProjectionMatrix();
        const Matrix4x4f view = GetWorldToCameraMatrix();
        MultiplyMatrices4x4(projection, view, m_WorldToClipMatrix);
        m_DirtyWorldToClipMatrix = false;
    }
    return m_WorldToClipMatrix;
}

const Matrix4x4f& Camera::GetPlainProjectionMatrix()
{
    if (m_DirtyPlainProjection && m_ImplicitPlainProjection)
    {
        m_PlainProjectionMatrix = BuildProjection(m_NearClip, m_FarClip, GetFov(), m_Aspect);
        m_DirtyPlainProjection = false;
    }
    return m_PlainProjectionMatrix;
}

Matrix4x4f Camera::GetPlainProjection(float farPlane)
{
    Matrix4x4f m = GetPlainProjectionMatrix();
    m.AdjustDepthRange(m_NearClip, m_NearClip, farPlane);
    return m;
}

const Matrix4x4f& Camera::GetCullingMatrix()
{
    return m_ImplicitCullingMatrix ? GetWorldToClipMatrix() : m_CullingMatrix;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCameraMatrix = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetWorldToCameraMatrix()
{
    m_ImplicitWorldToCameraMatrix = true;
    m_DirtyWorldToCameraMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ImplicitProjectionMatrix = false;
    m_DirtyWorldToClipMatrix = true;
    if (matrix.Get(2, 0) == 0.0f && matrix.Get(2, 1) == 0.0f)
    {
        m_PlainProjectionMatrix = matrix;
        m_ImplicitPlainProjection = false;
    }
}

void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjectionMatrix = true;
    m_ImplicitPlainProjection = true;
    MarkProjectionDependentsStale();
}

void Camera::SetCullingMatrix(const Matrix4x4f& matrix)
{
    m_CullingMatrix = matrix;
    m_ImplicitCullingMatrix = false;
}

void Camera::ResetCullingMatrix()
{
    m_ImplicitCullingMatrix = true;
}

Matrix4x4f Camera::GetNonJitteredProjectionMatrix()
{
    return m_ExplicitNonJitteredProjection ? m_NonJitteredProjectionMatrix : GetProjectionMatrix();
}

void Camera::SetNonJitteredProjectionMatrix(const Matrix4x4f& matrix)
{
    m_NonJitteredProjectionMatrix = matrix;
    m_ExplicitNonJitteredProjection = true;
}

void Camera::MarkProjectionDependentsStale()
{
    m_DirtyProjectionMatrix = true;
    m_DirtyWorldToClipMatrix = true;
    m_DirtyPlainProjection = true;
}

Matrix4x4f Camera::CalculateObliqueMatrix(const Vector4f& plane)
{
    Matrix4x4f projection = GetProjectionMatrix();
    Matrix4x4f inverse;
    InvertMatrix4x4Full(projection, inverse);
    const float corner[4] = {camera_detail::Sign(plane.x), camera_detail::Sign(plane.y), 1.0f, 1.0f};
    float q[4];
    for (int row = 0; row < 4; ++row)
        q[row] = inverse.Get(row, 0) * corner[0] + inverse.Get(row, 1) * corner[1] + inverse.Get(row, 2) * corner[2] +
                 inverse.Get(row, 3) * corner[3];
    const float dot = plane.x * q[0] + plane.y * q[1] + plane.z * q[2] + plane.w * q[3];
    const float scale = 2.0f / dot;
    const float c[4] = {plane.x * scale, plane.y * scale, plane.z * scale, plane.w * scale};
    for (int column = 0; column < 4; ++column)
        projection.Get(2, column) = c[column] - projection.Get(3, column);
    return projection;
}

float Camera::GetProjectionNear()
{
    const Matrix4x4f& m = GetProjectionMatrix();
    if (m_ImplicitProjectionMatrix || m.Get(0, 1) != 0.0f || m.Get(0, 2) != 0.0f || m.Get(1, 0) != 0.0f ||
        m.Get(1, 2) != 0.0f || m.Get(2, 0) != 0.0f || m.Get(2, 1) != 0.0f)
        return m_NearClip;
    const Vector3f n(m.Get(3, 0) + m.Get(2, 0), m.Get(3, 1) + m.Get(2, 1), m.Get(3, 2) + m.Get(2, 2));
    return -(m.Get(3, 3) + m.Get(2, 3)) / Magnitude(n);
}

float Camera::GetProjectionFar()
{
    const Matrix4x4f& m = GetProjectionMatrix();
    if (m_ImplicitProjectionMatrix || m.Get(0, 1) != 0.0f || m.Get(0, 2) != 0.0f || m.Get(1, 0) != 0.0f ||
        m.Get(1, 2) != 0.0f || m.Get(2, 0) != 0.0f || m.Get(2, 1) != 0.0f)
        return m_FarClip;
    const Vector3f f(m.Get(3, 0) - m.Get(2, 0), m.Get(3, 1) - m.Get(2, 1), m.Get(3, 2) - m.Get(2, 2));
    return (m.Get(3, 3) - m.Get(2, 3)) / Magnitude(f);
}

void Camera::GetMatricesState(CameraMatricesState& state) const
{
    state.worldToCamera = m_WorldToCameraMatrix;
    state.projection = m_ProjectionMatrix;
    state.plainProjection = m_PlainProjectionMatrix;
    state.implicitWorldToCamera = m_ImplicitWorldToCameraMatrix;
    state.implicitProjection = m_ImplicitProjectionMatrix;
    state.implicitPlainProjection = m_ImplicitPlainProjection;
}

void Camera::SetMatricesState(const CameraMatricesState& state)
{
    m_WorldToCameraMatrix = state.worldToCamera;
    m_ProjectionMatrix = state.projection;
    m_PlainProjectionMatrix = state.plainProjection;
    m_ImplicitWorldToCameraMatrix = state.implicitWorldToCamera;
    m_ImplicitProjectionMatrix = state.implicitProjection;
    m_ImplicitPlainProjection = state.implicitPlainProjection;
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = m_DirtyPlainProjection = true;
}

// ---- properties --------------------------------------------------------------------------

float Camera::GetFov()
{
    if (VRControlsFieldOfView())
    {
        const float deviceFov = GetIVRDevice()->GetFieldOfView();
        if (deviceFov != m_FieldOfView)
        {
            m_FieldOfViewBeforeVR = m_FieldOfView;
            m_FieldOfView = deviceFov;
            MarkProjectionDependentsStale();
        }
    }
    return m_FieldOfView;
}

void Camera::SetFov(float fov)
{
    if (VRControlsFieldOfView())
    {
        WriteLogEntry("Cannot set field of view on this camera while VR is enabled.", 0, __FILE__, __LINE__,
                      kLogModeWarning, GetInstanceID());
        return;
    }
    m_FieldOfView = fov;
    MarkProjectionDependentsStale();
}

void Camera::RestoreFieldOfViewBeforeVR()
{
    if (std::fabs(m_FieldOfViewBeforeVR) > 0.000001f)
    {
        SetFov(m_FieldOfViewBeforeVR);
        m_FieldOfViewBeforeVR = 0.0f;
    }
}

void Camera::SetNear(float value)
{
    m_NearClip = value;
    MarkProjectionDependentsStale();
}

void Camera::SetFar(float value)
{
    m_FarClip = value;
    MarkProjectionDependentsStale();
}

void Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    MarkProjectionDependentsStale();
}

void Camera::SetOrthographic(bool value)
{
    m_Orthographic = value;
    MarkProjectionDependentsStale();
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    MarkProjectionDependentsStale();
    m_ImplicitAspect = false;
}

void Camera::ResetAspect()
{
    const Rectf r = GetPixelRect(true);
    m_Aspect = r.height != 0.0f ? r.width / r.height : 1.0f;
    MarkProjectionDependentsStale();
    m_ImplicitAspect = true;
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr && go->IsActive() && GetEnabled())
    {
        RemoveFromManager();
        AddToManager();
    }
}


bool Camera::HasResolvedTargetTexture() const
{
    float w = 0.0f, h = 0.0f;
    return m_TargetTexture != 0 && GetCameraModuleHooks().renderTextureSize != nullptr &&
           GetCameraModuleHooks().renderTextureSize(m_TargetTexture, w, h);
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetTargetDisplay(int32_t display)
{
    m_TargetDisplay = display;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetTransparencySortMode(int32_t mode)
{
    m_TransparencySortMode = mode;
    m_TransparencySortFromSettings = false;
}

void Camera::SetTransparencySortAxis(const Vector3f& axis)
{
    // Scaled first so that a long axis (squares past the float range) keeps its direction.
    const Vector3f inRange = ScaledIntoFloatRange(axis);
    const float length = Magnitude(inRange);
    m_TransparencySortAxis = length > 0.00001f ? inRange / length : Vector3f(0.0f, 0.0f, 1.0f);
    m_TransparencySortFromSettings = false;
}

void Camera::ResetTransparencySortSettings()
{
    m_TransparencySortFromSettings = true;
}

void Camera::SetLayerCullDistances(const float distances[32])
{
    for (int i = 0; i < 32; ++i)
        m_LayerCullDistances[i] = distances[i];
}

void Camera::SetDepthTextureMode(int32_t mode)
{
    if ((mode & kDepthTexMotionVectorsBit) != 0 && (mode & kDepthTexDepthBit) == 0)
    {
        WriteLogEntry("Motion vectors require depth texture. Adding this flag to depthTexureMode", 0, __FILE__,
                      __LINE__, kLogModeWarning, GetInstanceID());
        mode |= kDepthTexDepthBit;
    }
    m_DepthTextureMode = mode;
}

// ---- viewport and target -----------------------------------------------------------------

Vector2f Camera::GetRenderTargetSize(bool)
{
    float w = 0.0f, h = 0.0f;
    if (m_TargetTexture != 0 && GetCameraModuleHooks().renderTextureSize != nullptr &&
        GetCameraModuleHooks().renderTextureSize(m_TargetTexture, w, h))
        return Vector2f(w, h);
    // No target colour buffers exist yet, so the back buffer is the target; no VR device.
    if (m_TargetDisplay != 0)
        if (const DisplayInfo* display = GetDisplayInfo(m_TargetDisplay))
            return Vector2f(float(display->renderingWidth), float(display->renderingHeight));
    if (ScreenManager* screen = GetScreenManagerPtr())
        return Vector2f(float(screen->GetWidth()), float(screen->GetHeight()));
    return Vector2f(0.0f, 0.0f);
}

Rectf Camera::GetPixelRect(bool stereo)
{
    const Vector2f size = GetRenderTargetSize(stereo);
    const Rectf& n = m_NormalizedViewPortRect;
    const float x0 = std::max(n.x * size.x, 0.0f);
    const float y0 = std::max(n.y * size.y, 0.0f);
    const float x1 = std::min(n.x * size.x + n.width * size.x, size.x);
    const float y1 = std::min(n.y * size.y + n.height * size.y, size.y);
    return Rectf(x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f));
}

void Camera::SetPixelRect(const Rectf& rect)
{
    const Vector2f size = GetRenderTargetSize(true);
    if (size.x > 0.0f && size.y > 0.0f)
        m_NormalizedViewPortRect = Rectf(rect.x / size.x, rect.y / size.y, rect.width / size.x, rect.height / size.y);
    else
        m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_ImplicitAspect)
        ResetAspect();
}

RectInt Camera::GetScreenViewportRect()
{
    return RectfToRectInt(GetPixelRect(true));
}

bool Camera::IsValidToRender() const
{
    const Rectf& r = m_NormalizedViewPortRect;
    // A value that is no number (a script's NaN, a damaged stored camera) passes every comparison
    // below: its projection or viewport then holds no number, and its culling planes keep every
    // box while it draws nothing. Such a camera, like one of zero size, is not rendered.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return false;
    {
        const Matrix4x4f projection = BuildProjection(m_NearClip, m_FarClip, m_FieldOfView, m_Aspect);
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(projection[i]))
                return false;
        // The same for what the planes and the draw are made from: the view (a transform or a
        // script's matrix), a script's projection and culling matrices. Reading them only fills
        // their caches.
        Camera& self = const_cast<Camera&>(*this);
        const Matrix4x4f& clip = self.GetWorldToClipMatrix();
        const Matrix4x4f& culling = self.GetCullingMatrix();
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(clip[i]) || !std::isfinite(culling[i]))
                return false;
    }
    if (r.width <= 0.00001f || r.height <= 0.00001f)
        return false;
    if (r.x >= 1.0f || r.x + r.width <= 0.0f || r.y >= 1.0f || r.y + r.height <= 0.0f)
        return false;
    if (m_FarClip <= m_NearClip)
        return false;
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 0.000001f;
    if (m_NearClip <= 0.0f)
        return false;
    return std::fabs(m_FieldOfView) >= 0.000001f;
}

Vector3f Camera::GetPosition() const
{
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            return t->GetPosition();
    return Vector3f(0.0f, 0.0f, 0.0f);
}

// ---- conversions -------------------------------------------------------------------------

Vector4f Camera::WorldToClipPoint(const Vector3f& p)
{
    if (!m_ImplicitWorldToCameraMatrix)
        return camera_detail::MultiplyPoint4(GetWorldToClipMatrix(), p);
    // Far from the world's origin the view matrix's translation cancels the point's coordinates
    // in floats (a camera at 10000 put a point 1 ahead of it 0.4 pixels off): the view of a
    // transform's camera turns the point's offset from the camera instead.
    const Matrix4x4f& view = GetWorldToCameraMatrix();
    const Vector3f d = p - GetPosition();
    Vector3f c;
    for (int row = 0; row < 3; ++row)
        c[row] = view.Get(row, 0) * d.x + view.Get(row, 1) * d.y + view.Get(row, 2) * d.z;
    return camera_detail::MultiplyPoint4(GetProjectionMatrix(), c);
}

Vector3f Camera::WorldToScreenPoint(const Vector3f& p, bool* ok)
{
    const RectInt r = GetScreenViewportRect();
    const Vector4f clip = WorldToClipPoint(p);
    if (std::fabs(clip.w) <= camera_detail::kClipWEpsilon)
    {
        if (ok != nullptr)
            *ok = false;
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f forward(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
    const Vector3f origin = GetPosition();
    if (ok != nullptr)
        *ok = true;
    return Vector3f(float(r.x) + (clip.x / clip.w + 1.0f) * float(r.width) * 0.5f,
                    float(r.y) + (clip.y / clip.w + 1.0f) * float(r.height) * 0.5f, Dot(p - origin, forward));
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& p)
{
    bool ok = false;
    const Vector3f s = WorldToScreenPoint(p, &ok);
    const Rectf r = GetPixelRect(true);
    // A zero-sized viewport has no viewport coordinates: the failure answer.
    if (!ok || r.width == 0.0f || r.height == 0.0f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f((s.x - r.x) / r.width, (s.y - r.y) / r.height, s.z);
}

bool Camera::ResolveScreenToWorld(const Vector3f& s, Vector3f& out)
{
    const RectInt r = GetScreenViewportRect();
    if (r.width == 0 || r.height == 0)
        return false;
    const Vector3f ndc((s.x - float(r.x)) * 2.0f / float(r.width) - 1.0f,
                       (s.y - float(r.y)) * 2.0f / float(r.height) - 1.0f, 0.95f);
    const Vector3f origin = GetPosition();
    // The point's offset from the camera: a transform's camera unprojects in its own space and
    // turns the result back, as WorldToClipPoint does the other way; through the whole inverse
    // the camera's position (10000 out) cancelled the offset's digits.
    Vector3f offset;
    if (m_ImplicitWorldToCameraMatrix)
    {
        Matrix4x4f cameraFromClip;
        InvertMatrix4x4Full(GetProjectionMatrix(), cameraFromClip);
        Vector3f c;
        if (!camera_detail::ProjectPoint(cameraFromClip, ndc, c))
            return false;
        const Matrix4x4f& view = GetWorldToCameraMatrix();
        for (int col = 0; col < 3; ++col)
            offset[col] = view.Get(0, col) * c.x + view.Get(1, col) * c.y + view.Get(2, col) * c.z;
    }
    else
    {
        Matrix4x4f clipToWorld;
        InvertMatrix4x4Full(GetWorldToClipMatrix(), clipToWorld);
        Vector3f q;
        if (!camera_detail::ProjectPoint(clipToWorld, ndc, q))
            return false;
        offset = q - origin;
    }
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f forward(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
    const float d = Dot(offset, forward);
    if (std::fabs(d) < 0.000001f)
        return false;
    const Matrix4x4f& projection = GetProjectionMatrix();
    const bool perspective = projection.Get(3, 0) != 0.0f || projection.Get(3, 1) != 0.0f ||
                             projection.Get(3, 2) != 0.0f || projection.Get(3, 3) != 1.0f;
    out = perspective ? origin + offset * (s.z / d) : origin + (offset - forward * (d - s.z));
    return true;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& s, bool* ok)
{
    Vector3f out(0.0f, 0.0f, 0.0f);
    const bool resolved = ResolveScreenToWorld(s, out);
    if (ok != nullptr)
        *ok = resolved;
    return resolved ? out : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& s)
{
    const Rectf r = GetPixelRect(true);
    if (r.width == 0.0f || r.height == 0.0f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f((s.x - r.x) / r.width, (s.y - r.y) / r.height, s.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& v)
{
    const Rectf r = GetPixelRect(true);
    return Vector3f(r.x + v.x * r.width, r.y + v.y * r.height, v.z);
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& v)
{
    return ScreenToWorldPoint(ViewportToScreenPoint(v));
}

Ray Camera::ScreenPointToRay(const Vector3f& s)
{
    const Ray fallback(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
    Vector3f origin;
    if (!ResolveScreenToWorld(Vector3f(s.x, s.y, m_NearClip), origin))
        return fallback;
    if (m_Orthographic)
    {
        const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
        return Ray(origin, Vector3f(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2)));
    }
    Vector3f second;
    if (!ResolveScreenToWorld(Vector3f(s.x, s.y, m_NearClip + 1000.0f), second))
        return fallback;
    const Vector3f delta = second - origin;
    const float length = Magnitude(delta);
    if (!(length > 0.0f))
        return fallback;
    return Ray(origin, delta / length);
}

Ray Camera::ViewportPointToRay(const Vector3f& v)
{
    return ScreenPointToRay(ViewportToScreenPoint(v));
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& v)
{
    const float d = (v.z - m_NearClip) / m_FarClip;
    const Vector3f ndc(2.0f * v.x - 1.0f, 2.0f * v.y - 1.0f, 2.0f * d - 1.0f);
    Matrix4x4f inverse;
    InvertMatrix4x4Full(GetProjectionMatrix(), inverse);
    Vector3f out;
    if (!camera_detail::ProjectPoint(inverse, ndc, out))
        return Vector3f(0.0f, 0.0f, v.z);
    return Vector3f(out.x, out.y, v.z);
}

bool Camera::CalculateFrustumCorners(const Rectf& viewport, float z, int eye, Vector3f corners[4])
{
    // The eye indexes the two stereo projections: anything but 0, 1 and 2 is refused.
    if (eye < kCameraEyeLeft || eye > kCameraEyeMono)
        return false;
    const Matrix4x4f projection = eye == kCameraEyeMono ? GetProjectionMatrix() : m_StereoProjectionMatrices[eye];
    Matrix4x4f inverse;
    InvertMatrix4x4Full(projection, inverse);
    const float xs[4] = {viewport.x, viewport.x, viewport.x + viewport.width, viewport.x + viewport.width};
    const float ys[4] = {viewport.y, viewport.y + viewport.height, viewport.y + viewport.height, viewport.y};
    for (int i = 0; i < 4; ++i)
    {
        Vector3f c;
        if (!camera_detail::ProjectPoint(inverse, Vector3f(2.0f * xs[i] - 1.0f, 2.0f * ys[i] - 1.0f, 0.95f), c))
            c = Vector3f(0.0f, 0.0f, 0.0f);
        c.z = -c.z;
        corners[i] = c.z != 0.0f ? c * (z / c.z) : Vector3f(0.0f, 0.0f, 0.0f);
    }
    return true;
}

float Camera::CalculateFarPlaneWorldSpaceLength()
{
    const Rectf r = GetPixelRect(true);
    const Vector3f a = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
    const Vector3f b = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
    return Magnitude(b - a);
}

void Camera::CopyFrom(const Camera* other)
{
    if (other == nullptr)
    {
        ErrorStringObject("Camera to copy from must not be null", GetInstanceID());
        return;
    }
    GameObject* go = GetGameObjectPtr();
    GameObject* sourceGo = other->GetGameObjectPtr();
    if (go != nullptr && sourceGo != nullptr)
    {
        Transform* t = go->QueryTransform();
        Transform* s = sourceGo->QueryTransform();
        if (t != nullptr && s != nullptr)
        {
            t->SetLocalScale(s->GetLocalScale());
            t->SetPosition(s->GetPosition());
            t->SetRotation(Normalize(s->GetRotation()));
        }
        go->SetLayer(sourceGo->GetLayer());
    }
    m_WorldToCameraMatrix = other->m_WorldToCameraMatrix;
    m_ProjectionMatrix = other->m_ProjectionMatrix;
    m_WorldToClipMatrix = other->m_WorldToClipMatrix;
    m_PlainProjectionMatrix = other->m_PlainProjectionMatrix;
    m_FieldOfView = other->m_FieldOfView;
    m_FieldOfViewBeforeVR = other->m_FieldOfViewBeforeVR;
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoViewMatrices[eye] = other->m_StereoViewMatrices[eye];
        m_StereoProjectionMatrices[eye] = other->m_StereoProjectionMatrices[eye];
    }
    m_CullingMatrix = other->m_CullingMatrix;
    m_TargetTexture = other->m_TargetTexture;
    m_TargetColorBufferCount = other->m_TargetColorBufferCount;
    m_TargetDisplay = other->m_TargetDisplay;
    m_TargetEye = other->m_TargetEye;
    m_ReplacementShader = other->m_ReplacementShader;
    m_ReplacementTag = other->m_ReplacementTag;
    // clearFlags through stereoMirrorMode and the scene.
    m_ClearFlags = other->m_ClearFlags;
    m_BackGroundColor = other->m_BackGroundColor;
    m_NormalizedViewPortRect = other->m_NormalizedViewPortRect;
    m_CullingMask = other->m_CullingMask;
    m_EventMask = other->m_EventMask;
    m_Depth = other->m_Depth;
    m_Velocity = other->m_Velocity;
    m_LastPosition = other->m_LastPosition;
    m_OrthographicSize = other->m_OrthographicSize;
    m_NearClip = other->m_NearClip;
    m_FarClip = other->m_FarClip;
    m_RenderingPath = other->m_RenderingPath;
    for (int i = 0; i < 32; ++i)
        m_LayerCullDistances[i] = other->m_LayerCullDistances[i];
    m_Aspect = other->m_Aspect;
    m_OpaqueSortMode = other->m_OpaqueSortMode;
    m_TransparencySortMode = other->m_TransparencySortMode;
    m_TransparencySortAxis = other->m_TransparencySortAxis;
    m_TransparencySortFromSettings = other->m_TransparencySortFromSettings;
    m_DepthTextureMode = other->m_DepthTextureMode;
    m_DirtyWorldToCameraMatrix = other->m_DirtyWorldToCameraMatrix;
    m_DirtyProjectionMatrix = other->m_DirtyProjectionMatrix;
    m_DirtyWorldToClipMatrix = other->m_DirtyWorldToClipMatrix;
    m_DirtyPlainProjection = other->m_DirtyPlainProjection;
    m_ImplicitWorldToCameraMatrix = other->m_ImplicitWorldToCameraMatrix;
    m_ImplicitProjectionMatrix = other->m_ImplicitProjectionMatrix;
    m_ImplicitPlainProjection = other->m_ImplicitPlainProjection;
    m_StereoViewMode = other->m_StereoViewMode;
    m_ImplicitStereoProjection = other->m_ImplicitStereoProjection;
    m_ImplicitCullingMatrix = other->m_ImplicitCullingMatrix;
    m_ImplicitAspect = other->m_ImplicitAspect;
    m_Orthographic = other->m_Orthographic;
    m_OcclusionCulling = other->m_OcclusionCulling;
    m_LayerCullSpherical = other->m_LayerCullSpherical;
    m_AllowHDR = other->m_AllowHDR;
    m_RenderingIntoHDRTarget = other->m_RenderingIntoHDRTarget;
    m_AllowMSAA = other->m_AllowMSAA;
    m_ForceIntoRT = other->m_ForceIntoRT;
    m_ClearStencilAfterLightingPass = other->m_ClearStencilAfterLightingPass;
    m_StereoSeparation = other->m_StereoSeparation;
    m_StereoConvergence = other->m_StereoConvergence;
    m_CameraType = other->m_CameraType;
    m_StereoMirrorMode = other->m_StereoMirrorMode;
    m_Scene = other->m_Scene;
    // The transform changed above: the copied view follows it on the next read.
    m_DirtyWorldToCameraMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}
