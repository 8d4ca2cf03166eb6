// The camera's render targets: its target texture, the colour and depth buffers scripts hand
// it, their activation on the device and the checks when a target is released.
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"

namespace cameratargets_detail
{
RenderTexture* ResolveRenderTexture(int32_t id)
{
    if (id == 0)
        return nullptr;
    Object* o = FindObjectInInstanceIDMap(id);
    return o != nullptr && o->Is<RenderTexture>() ? static_cast<RenderTexture*>(o) : nullptr;
}

RenderSurfaceBase* BackBufferColor()
{
    return GetGfxDevice() != nullptr ? GetGfxDevice()->GetBackBufferColorSurface() : nullptr;
}

RenderSurfaceBase* BackBufferDepth()
{
    return GetGfxDevice() != nullptr ? GetGfxDevice()->GetBackBufferDepthSurface() : nullptr;
}

bool IsScreenSurface(const RenderSurfaceBase* surface)
{
    return surface == nullptr || surface->backBuffer;
}
} // namespace cameratargets_detail

RenderTexture* Camera::GetTargetTexturePtr() const
{
    return cameratargets_detail::ResolveRenderTexture(m_TargetTexture);
}

RenderTexture* Camera::GetCurrentTargetTexture() const
{
    return cameratargets_detail::ResolveRenderTexture(m_CurrentTarget);
}

void Camera::SetTargetTexture(int32_t renderTextureInstanceID)
{
    namespace d = cameratargets_detail;
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    RenderTexture* texture = d::ResolveRenderTexture(renderTextureInstanceID);
    if (texture != nullptr)
    {
        if (!texture->IsCreated() && IsGfxDevice())
            texture->Create();
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    else
    {
        color = d::BackBufferColor();
        depth = d::BackBufferDepth();
    }
    const int32_t colorTexture = renderTextureInstanceID;
    SetTargets(renderTextureInstanceID, 1, &color, depth, &colorTexture);
    m_TargetBuffersExplicit = false;
}

void Camera::SetTargets(int32_t textureID, int32_t count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
                        const int32_t* colorTextures)
{
    count = std::clamp(count, 0, kMaxCameraTargetBuffers);
    if (textureID == m_TargetTexture)
    {
        bool same = count == m_TargetColorBufferCount && depth == m_TargetDepthBuffer;
        for (int32_t i = 0; same && i < count; ++i)
            same = colors[i] == m_TargetColorBuffers[i];
        if (same || textureID != 0)
            return;
    }
    const bool renderedIntoTexture = m_TargetTexture != 0 || m_TargetColorTextures[0] != 0;
    m_TargetTexture = textureID;
    m_CurrentTarget = cameratargets_detail::ResolveRenderTexture(textureID) != nullptr ? textureID : 0;
    for (int32_t i = 0; i < kMaxCameraTargetBuffers; ++i)
    {
        m_TargetColorBuffers[i] = i < count ? colors[i] : nullptr;
        m_TargetColorTextures[i] = i < count && colorTextures != nullptr ? colorTextures[i] : 0;
    }
    m_TargetColorBufferCount = count;
    m_TargetDepthBuffer = depth;
    if (m_ImplicitAspect)
        ResetAspect();

    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive() || !GetEnabled() || GetCameraManagerPtr() == nullptr)
        return;
    CameraManager& manager = GetCameraManager();
    const bool rendersIntoTexture = m_TargetTexture != 0 || m_TargetColorTextures[0] != 0;
    if (manager.GetCurrentCamera() == this && m_IsRendering && renderedIntoTexture && rendersIntoTexture)
    {
        // Retargeted while it renders: the stack follows, the lists stay as they are.
        if (CameraStackState* stack = static_cast<CameraStackState*>(manager.GetCurrentStack()))
            stack->key.target = GetTargetTexturePtr();
        return;
    }
    RemoveFromManager();
    AddToManager();
}

void Camera::SetTargetBuffers(int32_t count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
                              const int32_t* colorTextures)
{
    namespace d = cameratargets_detail;
    if (count < 1 || count > kMaxCameraTargetBuffers)
    {
        ErrorString("Invalid color buffer count for SetTargetBuffers");
        return;
    }
    RenderSurfaceBase* resolved[kMaxCameraTargetBuffers];
    for (int32_t i = 0; i < count; ++i)
        resolved[i] = colors[i] != nullptr ? colors[i] : d::BackBufferColor();
    RenderSurfaceBase* resolvedDepth = depth != nullptr ? depth : d::BackBufferDepth();
    const bool firstScreen = d::IsScreenSurface(resolved[0]);
    for (int32_t i = 1; i < count; ++i)
        if (d::IsScreenSurface(resolved[i]) != firstScreen)
        {
            ErrorString("You're trying to mix color buffers from RenderTexture and from screen.");
            return;
        }
    if (d::IsScreenSurface(resolvedDepth) != firstScreen)
    {
        ErrorString("You're trying to mix color and depth buffers from RenderTexture and from screen.");
        return;
    }
    if (!firstScreen && resolved[0] != nullptr)
    {
        for (int32_t i = 1; i < count; ++i)
            if (resolved[i]->width != resolved[0]->width || resolved[i]->height != resolved[0]->height)
            {
                ErrorString("Camera.SetTargetBuffers can only accept RenderBuffers with same size.");
                return;
            }
        if (resolvedDepth != nullptr &&
            (resolvedDepth->width != resolved[0]->width || resolvedDepth->height != resolved[0]->height))
        {
            ErrorString("Camera.SetTargetBuffers can only accept RenderBuffers with same size.");
            return;
        }
    }
    SetTargets(0, count, resolved, resolvedDepth, colorTextures);
    m_TargetBuffersExplicit = true;
}

bool Camera::SetActiveTargets()
{
    namespace d = cameratargets_detail;
    RenderTexture* current = GetCurrentTargetTexture();
    if (current != nullptr)
    {
        RenderSurfaceBase* color = current->GetColorSurface();
        // Inside an eye's render an array target holds the eyes in its slices: the eye draws
        // into its own slice (slice 0 for both would leave the right eye's image undrawn).
        GfxDevice* device = GetGfxDevice();
        const int32_t slice = m_RenderingStereoEyes && device != nullptr &&
                                      current->GetDimension() == kTextureDimension2DArray &&
                                      device->GetState().stereoEyeIndex < current->GetVolumeDepth()
                                  ? device->GetState().stereoEyeIndex
                                  : 0;
        RenderTexture::SetActiveSurfaces(1, &color, current->GetDepthSurface(), current, 0, -1, slice, 0);
        return false;
    }
    if (!m_TargetBuffersExplicit)
    {
        RenderTexture::SetActive(nullptr);
        return true;
    }
    RenderSurfaceBase* colors[kMaxCameraTargetBuffers];
    const int32_t count = std::max(1, m_TargetColorBufferCount);
    for (int32_t i = 0; i < count; ++i)
        colors[i] = m_TargetColorBuffers[i] != nullptr ? m_TargetColorBuffers[i] : d::BackBufferColor();
    RenderSurfaceBase* depth = m_TargetDepthBuffer != nullptr ? m_TargetDepthBuffer : d::BackBufferDepth();
    if (m_CurrentTarget == 0)
        m_CurrentTarget = m_TargetColorTextures[0];
    RenderTexture::SetActiveSurfaces(count, colors, depth, GetCurrentTargetTexture(), 0, -1, 0, 0);
    return d::IsScreenSurface(colors[0]);
}

void Camera::OnRenderSurfaceReleased(RenderSurfaceBase* surface, int32_t textureID)
{
    for (Camera* camera : GetAllConstructedCameras())
    {
        bool isTarget = surface != nullptr && surface == camera->m_TargetDepthBuffer;
        for (int32_t i = 0; i < camera->m_TargetColorBufferCount && surface != nullptr; ++i)
            isTarget |= camera->m_TargetColorBuffers[i] == surface;
        const bool explicitBuffer = isTarget && camera->m_TargetBuffersExplicit && camera->m_TargetTexture == 0;
        if (isTarget || (textureID != 0 && camera->m_TargetTexture == textureID))
        {
            for (int32_t i = 0; i < kMaxCameraTargetBuffers; ++i)
            {
                camera->m_TargetColorBuffers[i] = i == 0 ? cameratargets_detail::BackBufferColor() : nullptr;
                camera->m_TargetColorTextures[i] = 0;
            }
            camera->m_TargetDepthBuffer = nullptr;
            camera->m_TargetColorBufferCount = 1;
        }
        if (textureID != 0 && camera->m_CurrentTarget == textureID)
            camera->m_CurrentTarget = 0;
        if (explicitBuffer && camera->GetEnabled())
            ErrorStringObject("Releasing render texture whose render buffer is set as Camera's target buffer with Camera.SetTargetBuffers!",
                              camera->GetInstanceID());
    }
}

void Camera::OnRenderTextureReleased(int32_t textureID)
{
    if (textureID == 0)
        return;
    dynamic_array<Camera*> cameras(GetAllConstructedCameras());
    for (Camera* camera : cameras)
    {
        if (camera->m_TargetTexture != textureID)
            continue;
        camera->SetTargetTexture(0);
        if (camera->GetEnabled())
            ErrorStringObject("Releasing render texture that is set as Camera.targetTexture!", camera->GetInstanceID());
    }
}
