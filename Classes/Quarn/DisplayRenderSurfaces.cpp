#include "Classes/Quarn/DisplayRenderSurfaces.h"

#include "Classes/Quarn/RenderingAPI.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/BlitProgramGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/settings/PlayerSettings.h"

#include <GLES3/gl3.h>

#include <algorithm>

namespace displayrendersurfaces_detail
{
DisplayRenderSurfaceHooks g_Hooks;
uint32_t g_BlitSourceID = 0;
GfxDeviceGLES* g_BlitSourceDevice = nullptr;

GfxDeviceGLES* GLESDevice()
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return nullptr;
    const int32_t renderer = device->GetRenderer();
    if (renderer != 8 && renderer != 11 && renderer != 17)
        return nullptr;
    return static_cast<GfxDeviceGLES*>(device);
}

surfacegles::PlatformSurfaceDesc ToPlatformDesc(const QuarnRenderSurfaceDesc& desc)
{
    return surfacegles::PlatformSurfaceDesc{desc.width, desc.height, std::max(desc.layers, 1),
                                            std::max(desc.samples, 1), desc.backBuffer};
}

// Re-wrapping a surface in place gives it a fresh storage count: the old one goes first.
void DropStorageCount(RenderSurfaceGLES* surface)
{
    if (surface != nullptr && surface->sharedStorageCount != nullptr)
    {
        QUARN_FREE(kMemGfxDevice, surface->sharedStorageCount);
        surface->sharedStorageCount = nullptr;
    }
}
} // namespace displayrendersurfaces_detail

DisplayRenderSurfaceHooks& GetDisplayRenderSurfaceHooks()
{
    return displayrendersurfaces_detail::g_Hooks;
}

void RegisterTextureRecord(uint32_t textureID, intptr_t record)
{
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr || TextureIdMap::IsReservedKey(textureID))
        return;
    GetTextureIdMapLock().WriteLock();
    TextureIdMap::iterator found = map->find(textureID);
    if (found != map->end())
        found->value = record;
    else
        map->insert(textureID, record);
    GetTextureIdMapLock().WriteUnlock();
}

namespace displayrendersurfaces_detail
{
// The record of a texture id under the read lock; a new one (GL_TEXTURE_2D) is registered when
// there is none.
GLTextureGLES* FindOrRegisterRecord(uint32_t id)
{
    GetTextureIdMapLock().ReadLock();
    GLTextureGLES* record = reinterpret_cast<GLTextureGLES*>(TextureIdMap::QueryNativeTexture(id));
    GetTextureIdMapLock().ReadUnlock();
    if (record != nullptr)
        return record;
    record = QUARN_NEW(GLTextureGLES, kMemGfxDevice)();
    record->target = GL_TEXTURE_2D;
    RegisterTextureRecord(id, reinterpret_cast<intptr_t>(record));
    return record;
}
} // namespace displayrendersurfaces_detail

RenderSurfaceBase* CreateRenderSurfaceGLES(RenderSurfaceBase* existing, int32_t color, uint32_t glTexture,
                                           uint32_t glRenderbuffer, uint32_t glFormat,
                                           const QuarnRenderSurfaceDesc& desc)
{
    namespace d = displayrendersurfaces_detail;
    GfxDeviceGLES* device = d::GLESDevice();
    if (device == nullptr)
        return existing;
    RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(existing);
    TextureID id = surface != nullptr ? surface->textureID : 0;
    if (glTexture != 0)
    {
        if (id == 0)
            id = device->CreateTextureID();
        GLTextureGLES* record = d::FindOrRegisterRecord(id);
        record->name = glTexture;
        record->target = GL_TEXTURE_2D;
    }
    d::DropStorageCount(surface);
    return surfacegles::WrapPlatformSurface(*device, device->GetApi(), surface, color != 0 ? 1 : 0, 2, id,
                                            glRenderbuffer, glFormat, 0, d::ToPlatformDesc(desc));
}

RenderSurfaceBase* CreateDummyRenderSurface(RenderSurfaceBase* existing, int32_t color,
                                            const QuarnRenderSurfaceDesc& desc)
{
    namespace d = displayrendersurfaces_detail;
    GfxDeviceGLES* device = d::GLESDevice();
    if (device == nullptr)
        return existing;
    if (existing == nullptr)
        return surfacegles::CreateExternalSurface(*device, color != 0, desc.width, desc.height, desc.backBuffer);
    RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(existing);
    if (surface->textureID != 0)
    {
        if (GLTextureGLES* record = FindGLTexture(surface->textureID))
            record->name = 0; // the GL texture belongs to the display surface
        device->DeleteTexture(surface->textureID);
        device->FreeTextureID(surface->textureID);
        surface->textureID = 0;
    }
    surface->renderbuffer = 0;
    surface->stencilRenderbuffer = 0;
    d::DropStorageCount(surface);
    surfacegles::InitExternalSurface(surface, color != 0, desc.width, desc.height, desc.backBuffer);
    return surface;
}

void DestroyRenderSurface(RenderSurfaceBase* base)
{
    namespace d = displayrendersurfaces_detail;
    GfxDeviceGLES* device = d::GLESDevice();
    if (device == nullptr || base == nullptr)
        return;
    RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(base);
    // The GL texture and renderbuffers belong to the display surface: the engine forgets them
    // without deleting them.
    const TextureID id = surface->textureID;
    if (id != 0)
        if (GLTextureGLES* record = FindGLTexture(id))
            record->name = 0;
    surface->renderbuffer = 0;
    surface->stencilRenderbuffer = 0;
    device->DestroySurfaceInAllContexts(surface);
    if (id != 0)
        device->FreeTextureID(id);
    device->DeallocRenderSurface(surface);
}

void SetRenderTargetPair(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return;
    RenderTargetSetup setup = {};
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = color != nullptr ? 1 : 0;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    setup.depthSlice = 0;
    setup.flags = 0;
    device->SetRenderTargets(setup);
}

void ReleaseDisplayRenderTargets()
{
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return;
    device->SetBackBufferColorDepthSurface(nullptr, nullptr);
    SetRenderTargetPair(nullptr, nullptr);
}

uint32_t GetBlitSourceTextureID()
{
    namespace d = displayrendersurfaces_detail;
    GfxDeviceGLES* device = d::GLESDevice();
    if (device == nullptr)
        return 0;
    if (d::g_BlitSourceID == 0 || d::g_BlitSourceDevice != device)
    {
        d::g_BlitSourceID = device->CreateTextureID();
        d::g_BlitSourceDevice = device;
    }
    return d::g_BlitSourceID;
}

void ForgetBlitSourceTextureForTests()
{
    displayrendersurfaces_detail::g_BlitSourceID = 0;
    displayrendersurfaces_detail::g_BlitSourceDevice = nullptr;
}

void CopyToSystemSurfaces(RenderSurfaceBase* source, RenderSurfaceBase* systemColor, RenderSurfaceBase* systemDepth)
{
    namespace d = displayrendersurfaces_detail;
    GfxDeviceGLES* device = d::GLESDevice();
    if (device == nullptr || source == nullptr || systemColor == nullptr)
        return;
    const RenderSurfaceGLES* from = static_cast<const RenderSurfaceGLES*>(source);
    GetTextureIdMapLock().ReadLock();
    const GLTextureGLES* sourceTexture =
        reinterpret_cast<const GLTextureGLES*>(TextureIdMap::QueryNativeTexture(from->textureID));
    const uint32_t sourceName = sourceTexture != nullptr ? sourceTexture->name : 0;
    GetTextureIdMapLock().ReadUnlock();
    if (sourceName == 0)
        return;

    // The blit source is re-pointed at the source's texture, with its size.
    const uint32_t blitID = GetBlitSourceTextureID();
    GLTextureGLES* blit = d::FindOrRegisterRecord(blitID);
    blit->name = sourceName;
    blit->target = GL_TEXTURE_2D;
    blit->width = uint32_t(std::max(from->width, 1));
    blit->height = uint32_t(std::max(from->height, 1));

    SetRenderTargetPair(systemColor, systemDepth);
    FramebufferManagerGLES& framebuffers = device->GetFramebufferManager();
    framebuffers.ApplyPending();
    device->GetApi().gl.glViewport(0, 0, systemColor->width, systemColor->height);
    BlitProgramGLES* program = framebuffers.GetBlitProgram();
    if (program == nullptr)
        return;
    const float scaleAndOffset[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    program->DrawTextureId(device->GetStateBlock(), blitID, scaleAndOffset);
    device->InvalidateState();
}

void ReleaseBlitSourceTexture()
{
    namespace d = displayrendersurfaces_detail;
    GfxDeviceGLES* device = d::GLESDevice();
    if (d::g_BlitSourceID != 0 && device != nullptr && device == d::g_BlitSourceDevice)
    {
        if (GLTextureGLES* record = FindGLTexture(d::g_BlitSourceID))
            record->name = 0; // the source's texture is not ours to delete
        device->DeleteTexture(d::g_BlitSourceID);
        device->FreeTextureID(d::g_BlitSourceID);
    }
    d::g_BlitSourceID = 0;
    d::g_BlitSourceDevice = nullptr;
}

void ResetCamerasTargeting(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (QuarnSelectedRenderingAPI() != apiMetal && displayrendersurfaces_detail::GLESDevice() != nullptr)
        ProcessGL().glFinish();
    if (displayrendersurfaces_detail::g_Hooks.resetCameras != nullptr)
        displayrendersurfaces_detail::g_Hooks.resetCameras(color, depth);
}

bool QuarnIsScreenCapturePending()
{
    const ICaptureScreenshot* capture = GetICaptureScreenshot();
    return capture != nullptr && capture->IsCaptureScreenshotPending();
}

void QuarnCaptureScreen()
{
    if (ICaptureScreenshot* capture = GetICaptureScreenshot())
        capture->CaptureNow();
}

bool QuarnDisableDepthAndStencilBuffers()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->disableDepthAndStencilBuffers;
}

int32_t QuarnGetAntiAliasing(int32_t defaultSamples)
{
    int32_t samples = defaultSamples;
    int32_t quality = 0;
    if (displayrendersurfaces_detail::g_Hooks.qualityAntiAliasing != nullptr &&
        displayrendersurfaces_detail::g_Hooks.qualityAntiAliasing(&quality))
        samples = quality;
    return std::clamp(samples, 0, 4);
}

bool QuarnUseLinearColorSpace()
{
    return GetActiveColorSpace() == 1;
}
