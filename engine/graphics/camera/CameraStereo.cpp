// The camera's stereo paths: when it counts as stereo, its per-eye matrices from the VR device
// or from scripts, the field-of-view rule under VR, the single-cull test and the render of both
// eyes with one combined cull or one cull per eye.
#include <cmath>
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/PlayerSettings.h"

namespace camerastereo_detail
{
const int32_t kCameraTypeGame = 1;
const int32_t kCameraTypeVR = 8;
const int32_t kCullFlagStereo = 8;

IVRDevice* ActiveDevice()
{
    IVRDevice* device = GetIVRDevice();
    return device != nullptr && device->IsActive() ? device : nullptr;
}

void PluginEyeEvent(int32_t event, int32_t eye)
{
    if (GetCameraModuleHooks().stereoEyePluginEvent != nullptr)
        GetCameraModuleHooks().stereoEyePluginEvent(event, eye);
}
} // namespace camerastereo_detail

bool Camera::IsStereoEnabled() const
{
    namespace d = camerastereo_detail;
    const bool stereoDisplay =
        GetCameraModuleHooks().stereoscopicDisplay != nullptr && GetCameraModuleHooks().stereoscopicDisplay();
    const bool stereo = (d::ActiveDevice() != nullptr && m_TargetEye != 0) || stereoDisplay;
    if (!stereo)
        return false;
    // A non-VR camera that renders into a texture stays mono, except inside its own eye renders.
    if (m_CameraType != d::kCameraTypeVR && m_TargetTexture != 0 && !m_RenderingStereoEyes)
        return false;
    return true;
}

int32_t Camera::GetStereoActiveEye() const
{
    if (!IsStereoEnabled())
        return 2;
    GfxDevice* device = GetGfxDevice();
    return m_RenderingStereoEyes && device != nullptr ? device->GetState().stereoEyeIndex : 2;
}

float Camera::GetStereoSeparationForEyes() const
{
    // A stored or scripted separation that is no distance is taken as none (as the eye views take it).
    const float own = std::isfinite(m_StereoSeparation) ? m_StereoSeparation : 0.0f;
    if (m_StereoViewMode == 1)
        return own;
    IVRDevice* device = GetIVRDevice();
    if (device != nullptr && device->OverridesStereoSeparation())
        return device->GetStereoSeparation();
    return own;
}

bool Camera::VRControlsFieldOfView() const
{
    namespace d = camerastereo_detail;
    IVRDevice* device = GetIVRDevice();
    if (device == nullptr || !device->OverridesFieldOfView() || !IsStereoEnabled())
        return false;
    // The player always runs in play mode.
    return m_CameraType == d::kCameraTypeVR || m_CameraType == d::kCameraTypeGame;
}

const Matrix4x4f& Camera::GetStereoViewMatrix(int eye)
{
    IVRDevice* device = GetIVRDevice();
    if (m_StereoViewMode == 0 && device != nullptr && IsStereoEnabled())
        device->GetStereoViewMatrix(*this, eye & 1, m_StereoViewMatrices[eye & 1]);
    return m_StereoViewMatrices[eye & 1];
}

const Matrix4x4f& Camera::GetStereoProjectionMatrix(int eye)
{
    IVRDevice* device = GetIVRDevice();
    if (m_ImplicitStereoProjection && device != nullptr && IsStereoEnabled())
        device->GetStereoProjectionMatrix(*this, eye & 1, m_StereoProjectionMatrices[eye & 1]);
    return m_StereoProjectionMatrices[eye & 1];
}

Matrix4x4f Camera::GetStereoWorldToClip(int eye)
{
    const Matrix4x4f view = GetStereoViewMatrix(eye);
    const Matrix4x4f projection = GetStereoProjectionMatrix(eye);
    Matrix4x4f out;
    MultiplyMatrices4x4(projection, view, out);
    m_CurrentStereoWorldToClip[eye & 1] = out;
    return out;
}

void Camera::SetStereoViewMatrix(int eye, const Matrix4x4f& matrix)
{
    m_StereoViewMatrices[eye & 1] = matrix;
    m_StereoViewMode = 1;
}

void Camera::SetStereoProjectionMatrix(int eye, const Matrix4x4f& matrix)
{
    m_StereoProjectionMatrices[eye & 1] = matrix;
    m_ImplicitStereoProjection = false;
}

bool Camera::StereoViewsWithinTolerance()
{
    IVRDevice* device = GetIVRDevice();
    if (device == nullptr)
        return false;
    const float half = GetStereoSeparationForEyes() / 2.0f + 0.001f;
    const float tolerance = half * half;
    Vector3f scale(1.0f, 1.0f, 1.0f);
    GameObject* go = GetGameObjectPtr();
    if (Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr)
    {
        const Matrix4x4f w = transform->GetLocalToWorldMatrix();
        scale = Vector3f(Magnitude(w.GetAxisX()), Magnitude(w.GetAxisY()), Magnitude(w.GetAxisZ()));
    }
    for (int eye = 0; eye < 2; ++eye)
    {
        Matrix4x4f deviceView;
        device->GetStereoViewMatrix(*this, eye, deviceView);
        const Matrix4x4f& own = m_StereoViewMatrices[eye];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (!(std::fabs(own.Get(r, c) - deviceView.Get(r, c)) < 0.001f))
                    return false;
        Vector3f delta(own.Get(0, 3) - deviceView.Get(0, 3), own.Get(1, 3) - deviceView.Get(1, 3),
                       own.Get(2, 3) - deviceView.Get(2, 3));
        delta = Vector3f(scale.x != 0.0f ? delta.x / scale.x : delta.x, scale.y != 0.0f ? delta.y / scale.y : delta.y,
                         scale.z != 0.0f ? delta.z / scale.z : delta.z);
        if (SqrMagnitude(delta) > tolerance)
            return false;
    }
    return true;
}

bool Camera::UsesCombinedCulling() const
{
    if (m_StereoMirrorMode)
        return true;
    if (!IsStereoEnabled() || m_StereoViewMode == 1 || !m_ImplicitStereoProjection)
        return false;
    if (m_TargetEye == 3)
        return true;
    IVRDevice* device = GetIVRDevice();
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return device != nullptr && device->UsesSharedEyeTexture() && settings != nullptr &&
           settings->m_StereoRenderingPath != 0;
}

void Camera::RenderStereo(int32_t flags, int32_t cullFlags, PerformEyeRenderFunction* performEye)
{
    namespace d = camerastereo_detail;
    IVRDevice* device = GetIVRDevice();
    if (performEye == nullptr || device == nullptr)
        return;
    m_RenderingStereoEyes = true;
    CameraMatricesState saved;
    GetMatricesState(saved);
    const Rectf savedViewport = m_NormalizedViewPortRect;
    if (m_StereoViewMode == 1 && StereoViewsWithinTolerance())
        m_StereoViewMode = 2;
    int first = 0, last = 1;
    if (m_StereoMirrorMode)
        last = 0;
    else
    {
        first = (m_TargetEye & 1) != 0 ? 0 : 1;
        last = (m_TargetEye & 2) != 0 ? 1 : 0;
    }
    SetAspect(device->GetEyeAspect(m_NormalizedViewPortRect));
    MarkProjectionDependentsStale();
    // Both eyes' matrices come from the camera's own view before any eye replaces it.
    Matrix4x4f views[2], projections[2];
    for (int eye = first; eye <= last; ++eye)
    {
        views[eye] = GetStereoViewMatrix(eye);
        projections[eye] = GetStereoProjectionMatrix(eye);
    }
    const bool combined = UsesCombinedCulling();
    device->BeginCameraCulling(*this, combined);
    CullResults results[2];
    if (combined)
    {
        StereoCullingParameters parameters;
        device->GetCullingParameters(*this, &parameters);
        SetWorldToCameraMatrix(parameters.view);
        SetProjectionMatrix(parameters.projection);
        CullCustom(results[0], cullFlags + d::kCullFlagStereo);
    }
    else
    {
        m_RenderingStereoEyes = false;
        for (int eye = first; eye <= last; ++eye)
        {
            SetWorldToCameraMatrix(views[eye]);
            CullCustom(results[eye], cullFlags);
        }
    }
    SetMatricesState(saved);
    UpdateVelocity();
    m_RenderingStereoEyes = true;
    for (int eye = first; eye <= last; ++eye)
    {
        d::PluginEyeEvent(1, eye);
        device->BeginEye(*this, eye);
        d::PluginEyeEvent(0, eye);
        SetWorldToCameraMatrix(views[eye]);
        SetProjectionMatrix(projections[eye]);
        performEye->Perform(this, &results[combined ? 0 : eye], flags);
        device->EndEye(*this, eye);
        SetNormalizedViewportRect(savedViewport);
    }
    m_RenderingStereoEyes = false;
    if (GetCameraModuleHooks().clearIntermediateRenderers != nullptr)
        GetCameraModuleHooks().clearIntermediateRenderers(*this);
    // The eyes kept the stack's eye texture as the current target; the camera's own target is
    // bound again, as after a mono render, so what draws next (the display's overlays) does not
    // land in the last eye's texture.
    m_CurrentTarget = m_TargetTexture;
    SetActiveTargets();
    SetNormalizedViewportRect(savedViewport);
    SetMatricesState(saved);
    ResetAspect();
}
