// Where a video player puts its picture: its target texture (the video's own size, or the
// user's render texture of that size written directly), the camera draw hooks, the material
// property binding, and the drawing with the aspect placement.
#include <cmath>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"
#include "engine/video/playback/VideoDecodeShader.h"
#include "engine/video/playback/VideoPlayback.h"
#include "engine/video/player/VideoPlayer.h"

void VideoPlayer::SetupTargetTexture()
{
    if (!GetEnabled() || GetGameObjectPtr() == nullptr || !GetGameObject().IsActive() || !HasValidSource() ||
        m_Playback == nullptr)
        return;
    const uint32_t width = m_Playback->GetWidth();
    const uint32_t height = m_Playback->GetHeight();
    if (width == 0 || height == 0)
        return;
    RenderTexture* candidate = nullptr;
    if (m_RenderMode == kRenderTexture)
        if (RenderTexture* target = m_TargetTexture.Dereference())
            if (uint32_t(target->GetDataWidth()) == width && uint32_t(target->GetDataHeight()) == height)
                candidate = target;
    if (m_TargetTextureID != 0 && !m_TargetTextureBorrowed)
        if (RenderTexture* held = PPtr<RenderTexture>(m_TargetTextureID).Dereference())
            GetRenderBufferManager().ReleaseTempBuffer(held);
    m_TargetTextureBorrowed = candidate != nullptr;
    RenderTexture* texture = candidate;
    if (texture == nullptr)
        texture = GetRenderBufferManager().GetTempBuffer(int32_t(width), int32_t(height), 0, 0, 0, 0, 1, 0);
    m_TargetTexturePtr = texture;
    m_TargetTextureID = texture != nullptr ? texture->GetInstanceID() : 0;
}

void VideoPlayer::ReleaseTargetTexture()
{
    if (!m_TargetTextureBorrowed && m_TargetTextureID != 0)
        if (RenderTexture* held = PPtr<RenderTexture>(m_TargetTextureID).Dereference())
            GetRenderBufferManager().ReleaseTempBuffer(held);
    m_TargetTextureID = 0;
    m_TargetTexturePtr = nullptr;
    m_TargetTextureBorrowed = false;
}

Texture* VideoPlayer::GetDisplayTexture()
{
    if (m_Playback == nullptr || !m_Prepared)
        return nullptr;
    return PPtr<Texture>(m_TargetTextureID).Dereference();
}

void VideoPlayer::UpdateCameraHook(int32_t renderMode)
{
    if (Camera* hooked = PPtr<Camera>(m_HookedCameraID).Dereference())
    {
        hooked->RemoveRenderCallback(&VideoPlayer::OnCameraRender, this, m_HookKind);
        m_HookedCameraID = 0;
        m_HookKind = 3;
    }
    Camera* camera = m_TargetCamera.Dereference();
    if (camera == nullptr || (renderMode != kCameraFarPlane && renderMode != kCameraNearPlane))
        return;
    int32_t kind = 0;
    if (renderMode == kCameraNearPlane)
    {
        const int32_t format = m_Playback != nullptr ? m_Playback->GetPixelFormat() : 0;
        kind = (m_Playback != nullptr && (format == 1 || format == 3)) || m_TargetCameraAlpha < 1.0f ? 2 : 1;
    }
    camera->AddRenderCallback(&VideoPlayer::OnCameraRender, this, kind);
    m_HookedCameraID = camera->GetInstanceID();
    m_HookKind = kind;
}

void VideoPlayer::OnCameraRender(void* userData, int32_t)
{
    VideoPlayer* player = static_cast<VideoPlayer*>(userData);
    if (!player->GetEnabled() || player->GetGameObjectPtr() == nullptr || !player->GetGameObject().IsActive())
        return;
    Camera* camera = PPtr<Camera>(player->m_HookedCameraID).Dereference();
    if (camera == nullptr)
        return;
    const Rectf rect = camera->GetPixelRect();
    player->RenderFrame(rect.x, rect.y, rect.width, rect.height);
}

void VideoPlayer::UpdateMaterialBinding(int32_t renderMode)
{
    if (m_BoundProperty != -1)
        if (Renderer* bound = PPtr<Renderer>(m_BoundRendererID).Dereference())
        {
            ShaderPropertySheet& sheet = bound->GetWritablePropertySheet();
            sheet.SetTextureWithSize(TexturePropertyNameSet(m_BoundProperty), 0, 1, 1, 1.0f, 1.0f);
            sheet.ComputeHash();
        }
    m_BoundRendererID = 0;
    m_BoundProperty = -1;
    if (renderMode != kMaterialOverride || m_TargetMaterialProperty == -1)
        return;
    Texture* texture = PPtr<Texture>(m_TargetTextureID).Dereference();
    if (texture == nullptr)
        return;
    Renderer* renderer = m_TargetMaterialRenderer.Dereference();
    if (renderer == nullptr && GetGameObjectPtr() != nullptr)
        renderer = GetGameObject().QueryComponent<Renderer>();
    if (renderer == nullptr)
        return;
    ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
    const Vector2f texel = texture->GetTexelSize();
    sheet.SetTextureWithSize(TexturePropertyNameSet(m_TargetMaterialProperty), int32_t(texture->GetTextureID()),
                             texture->GetDataWidth(), texture->GetDataHeight(), texel.x, texel.y);
    sheet.ComputeHash();
    m_BoundRendererID = renderer->GetInstanceID();
    m_BoundProperty = m_TargetMaterialProperty;
}

bool VideoPlayer::ComputePlacement(int32_t aspect, float vw, float vh, float W, float H, float s, float& x0, float& y0,
                                   float& wf, float& hf)
{
    x0 = y0 = wf = hf = 0.0f;
    if (H == 0.0f)
        H = 1.0f;
    if (W == 0.0f)
        W = 1.0f;
    const float dw = vw != 0.0f ? vw : 1.0f;
    const float dh = vh != 0.0f ? vh : 1.0f;
    if (aspect == kFitInside || aspect == kFitOutside)
    {
        const float a = vw / dh;
        const float limit = W / H * (1.0f + std::fabs(s));
        if (aspect == kFitInside)
            aspect = a > limit ? kFitHorizontally : kFitVertically;
        else
            aspect = a < limit ? kFitHorizontally : kFitVertically;
    }
    switch (aspect)
    {
    case kNoScaling:
        wf = vw / W;
        hf = vh / H;
        x0 = (W / 2.0f - vw / 2.0f) / W + s / 2.0f;
        y0 = (H / 2.0f - vh / 2.0f) / H;
        break;
    case kFitVertically:
    {
        const float sw = H / dh * vw;
        wf = sw / W;
        hf = 1.0f;
        x0 = (W / 2.0f - sw / 2.0f) / W + s / 2.0f;
        y0 = 0.0f;
        break;
    }
    case kFitHorizontally:
    {
        const float k = 1.0f + std::fabs(s);
        const float sh = (W / dw * k) * vh;
        wf = k;
        hf = sh / H;
        x0 = s < 0.0f ? s : 0.0f;
        y0 = (H / 2.0f - sh / 2.0f) / H;
        break;
    }
    case kStretch:
        wf = 1.0f + std::fabs(s);
        hf = 1.0f;
        x0 = s < 0.0f ? s : 0.0f;
        y0 = 0.0f;
        break;
    default:
        return false;
    }
    // A video of size 0 leaves a placement without extent: nothing can be drawn into it.
    return wf != 0.0f && hf != 0.0f;
}

void VideoPlayer::RenderFrame(float x, float y, float width, float height)
{
    (void)x;
    (void)y;
    if (m_Playback == nullptr || !m_Playback->IsClockActive() || !m_FirstFrameShown)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderTexture* previous = RenderTexture::GetActive(0);
    RenderTexture* userTarget = m_RenderMode == kRenderTexture ? m_TargetTexture.Dereference() : nullptr;
    if (userTarget != nullptr)
    {
        RenderTexture::SetActive(userTarget, 0, -1, 0, 0);
        width = float(userTarget->GetDataWidth());
        height = float(userTarget->GetDataHeight());
    }
    {
        DeviceMVPMatricesState saved(*device);
        float s = 0.0f;
        if (m_RenderMode != kRenderTexture)
            if (Camera* camera = PPtr<Camera>(m_HookedCameraID).Dereference())
                if (camera->IsStereoEnabled())
                {
                    const Matrix4x4f& p = camera->GetStereoProjectionMatrix(0);
                    // The camera-space point (0, 0, 1, 1) projected.
                    const float px = p.Get(0, 2) + p.Get(0, 3);
                    const float pw = p.Get(3, 2) + p.Get(3, 3);
                    s = std::fabs(pw) <= 1e-7f ? 0.0f : px / pw;
                }
        float x0, y0, wf, hf;
        const bool placed = ComputePlacement(m_AspectRatio, float(m_Playback->GetWidth()),
                                             float(m_Playback->GetHeight()), width, height, s, x0, y0, wf, hf);
        Texture* texture = GetDisplayTexture();
        if (placed && texture != nullptr)
        {
            Matrix4x4f projection;
            projection.SetOrtho(-x0 / wf, (1.0f - x0) / wf, -y0 / hf, (1.0f - y0) / hf, -1.0f, 100.0f);
            Matrix4x4f identity;
            identity.SetIdentity();
            device->SetProjectionMatrix(projection);
            device->SetViewMatrix(identity);
            float z = 0.0f;
            float alpha = m_TargetCameraAlpha;
            if (m_RenderMode == kRenderTexture)
            {
                alpha = 1.0f;
                if (userTarget != nullptr)
                {
                    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                    device->Clear(7, clear, 1.0f, 0);
                }
            }
            else if (m_RenderMode == kCameraFarPlane)
                z = -100.0f;
            else if (m_RenderMode == kCameraNearPlane)
                z = 0.99999899f;
            DrawComposite(texture, 0.0f, 0.0f, 1.0f, 1.0f, z, 0.0f, 0.0f, 1.0f, 1.0f, alpha);
        }
    }
    if (userTarget != nullptr)
        RenderTexture::SetActive(previous, 0, -1, 0, 0);
}
