// The shader runtime's grab passes served by render textures: grab textures come from the
// temporary pool, the rectangle and format from the current camera, copies go through
// RenderTexture's grab entries.
#include <cmath>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/GrabPass.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"

namespace grabpasstextures_detail
{
// The pool's "default" and "default HDR" colour formats, resolved by the pool for the device.
const int32_t kDefaultColorFormat = 7;
const int32_t kDefaultHDRColorFormat = 9;

void* CurrentCamera()
{
    CameraManager* cameras = GetCameraManagerPtr();
    return cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
}

RenderTexture* ActiveTexture()
{
    return RenderTexture::GetActive(0);
}

RectInt CameraPixelRect(void* camera)
{
    return camera != nullptr ? RectfToRectInt(static_cast<Camera*>(camera)->GetPixelRect()) : RectInt{0, 0, 0, 0};
}

// The camera's target format: HDR when the camera allows it and the active tier uses HDR.
int32_t CameraColorFormat(void* camera)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const bool hdr = camera != nullptr && static_cast<Camera*>(camera)->GetAllowHDR() && settings != nullptr &&
                     settings->GetCurrentTierSettings().useHDR;
    return hdr ? kDefaultHDRColorFormat : kDefaultColorFormat;
}

// Single-pass stereo does not exist yet (cameras report stereo off): the screen rectangle.
RectInt CameraGrabRect(void* camera)
{
    return camera != nullptr ? static_cast<Camera*>(camera)->GetScreenViewportRect() : RectInt{0, 0, 0, 0};
}

int32_t Width(RenderTexture* texture)
{
    return texture->GetWidth();
}
int32_t Height(RenderTexture* texture)
{
    return texture->GetHeight();
}

RenderTexture* TempBuffer(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat, uint32_t flags,
                          int32_t colorSpace, int32_t antiAliasing)
{
    // A zero-sized rectangle (no target size known) would turn into a camera-sized request.
    if (width < 1 || height < 1)
        return nullptr;
    return GetRenderBufferManager().GetTempBuffer(width, height, depthFormat, colorFormat, flags, colorSpace,
                                                  antiAliasing, 0);
}
void ReleaseTempBuffer(RenderTexture* texture)
{
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->ReleaseTempBuffer(texture);
}
void SetName(RenderTexture* texture, const char* name)
{
    texture->SetName(name);
}
bool Create(RenderTexture* texture)
{
    return texture->Create();
}
void SetTexelFlip(RenderTexture* texture, bool flip)
{
    texture->SetTexelFlip(flip);
}
void GrabInto(RenderTexture* texture, const RectInt& rect)
{
    texture->GrabInto(rect.x, rect.y, rect.width, rect.height);
}
void SetFilterMode(RenderTexture* texture, int32_t mode)
{
    texture->SetFilterMode(mode);
}
void SetShaderProperty(RenderTexture* texture, ShaderPropertySheet* sheet, int32_t nameId)
{
    if (sheet != nullptr)
        texture->SetGlobalShaderProperty(nameId, *sheet);
}
RenderSurfaceHandle GrabSurface(RenderTexture* texture)
{
    return texture->GetAntiAliasing() > 1 ? texture->GetResolveSurface() : texture->GetColorSurface();
}
void ClipRect(RenderTexture* texture, RectInt& rect)
{
    texture->ClipRect(rect.x, rect.y, rect.width, rect.height);
}
void GrabIntoSurface(RenderSurfaceHandle color, const RectInt& rect)
{
    RenderTexture::GrabIntoSurfaces(color, nullptr, rect.x, rect.y, rect.width, rect.height);
}
} // namespace grabpasstextures_detail

void InstallGrabPassServices()
{
    namespace d = grabpasstextures_detail;
    GrabPassServices s;
    s.getCurrentCamera = &d::CurrentCamera;
    s.getActiveRenderTexture = &d::ActiveTexture;
    s.getCameraPixelRect = &d::CameraPixelRect;
    s.getCameraColorFormat = &d::CameraColorFormat;
    s.getWidth = &d::Width;
    s.getHeight = &d::Height;
    s.getTempBuffer = &d::TempBuffer;
    s.releaseTempBuffer = &d::ReleaseTempBuffer;
    s.setName = &d::SetName;
    s.create = &d::Create;
    s.setTexelFlip = &d::SetTexelFlip;
    s.grabInto = &d::GrabInto;
    s.setFilterMode = &d::SetFilterMode;
    s.setShaderProperty = &d::SetShaderProperty;
    s.getGrabSurface = &d::GrabSurface;
    s.getCameraGrabRect = &d::CameraGrabRect;
    s.clipRect = &d::ClipRect;
    s.grabIntoSurface = &d::GrabIntoSurface;
    SetGrabPassServices(s);
}
