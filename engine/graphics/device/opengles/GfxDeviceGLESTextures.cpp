// The OpenGL ES device's texture, render-surface, render-target, copy and read-back operations.
#include <algorithm>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace gfxdeviceglestextures_detail
{
const uint16_t kColorSurfaceFormats[26][2] = {
    {8, 4},   {139, 0}, {48, 0}, {140, 0}, {53, 0}, {55, 0}, {54, 0}, {137, 0}, {56, 0},
    {138, 0}, {24, 0},  {52, 0}, {50, 0},  {46, 0}, {49, 0}, {45, 0}, {5, 0},   {44, 0},
    {42, 0},  {41, 0},  {66, 64}, {141, 0}, {60, 0}, {22, 0}, {32, 0}, {6, 2},
};

uint32_t TargetOfDimension(int32_t dim)
{
    const uint32_t t = gltables::TextureDimensionTarget(dim);
    return t ? t : uint32_t(GL_TEXTURE_2D);
}

GLTextureGLES* PrepareUpload(GLApiGLES& api, GLBarrierClockGLES& barriers, TextureID id, uint32_t target)
{
    GLTextureGLES* texture = GetOrCreateGLTexture(id);
    if (texture == nullptr)
        return nullptr;
    if (texture->name == 0)
    {
        texture->name = api.GenTexture();
        texture->target = target;
    }
    // A shader may still be writing it: the upload comes after those writes.
    barriers.OweIfNewer(kGLBarrierTextureUpdate, texture->computeWriteStamp);
    return texture;
}
} // namespace gfxdeviceglestextures_detail

int32_t MapColorSurfaceFormatGLES(int32_t rtFormat, uint32_t createFlags)
{
    if (rtFormat < 0 || rtFormat >= 26)
        return 8;
    const uint16_t* row = gfxdeviceglestextures_detail::kColorSurfaceFormats[rtFormat];
    return (createFlags & 0x4) && row[1] != 0 ? row[1] : row[0];
}

int32_t MapDepthSurfaceFormatGLES(int32_t depthFormat)
{
    return depthFormat == 1 ? 83 : depthFormat == 2 ? 85 : 0;
}

void GfxDeviceGLES::SetTextures(ShaderStage, int count, const GfxTextureParam* textures)
{
    for (int i = 0; i < count; ++i)
    {
        const GLTextureGLES* texture = FindGLTexture(textures[i].textureID);
        if (texture)
            m_Barriers.OweIfNewer(kGLBarrierTextureFetch, texture->computeWriteStamp);
        if (texture)
            m_Block.BindTextureAndSampler(uint32_t(textures[i].unit), texture->name, texture->target, uint32_t(-1));
        else
            m_Block.BindTextureAndSampler(uint32_t(textures[i].unit), 0, GL_TEXTURE_2D, uint32_t(-1));
    }
}

void GfxDeviceGLES::SetTextureSamplingParams(TextureID id, const GfxTextureSamplingParams& p)
{
    if (p.dimension < 2 || p.dimension > 6)
        return;
    // Only a texture the device holds takes settings: a record made here for a texture never
    // uploaded would outlive it (its owner frees device textures it uploaded), and every upload
    // applies the settings of its texture.
    GLTextureGLES* texture = FindGLTexture(id);
    if (texture == nullptr)
        return;
    if (texture->name == 0)
    {
        texture->name = m_Api.GenTexture();
        texture->target = gfxdeviceglestextures_detail::TargetOfDimension(p.dimension);
    }
    m_Block.BindTextureAndSampler(0, texture->name, texture->target, uint32_t(-1));
    GLSamplingSettings s = {p.dimension, p.filterMode, p.wrapU, p.wrapV, p.wrapW, p.anisoLevel, p.mipBias,
                            p.hasMipmaps ? 1 : 0, p.reserved, p.shadowCompare};
    // The texture's colour space (the parameters' reserved word): an sRGB texture is decoded
    // when sampled, a linear one has nothing to decode.
    m_Api.TextureSampler(texture->target, s, p.reserved != 0 ? 1 : 0);
}

void GfxDeviceGLES::RegisterNativeTexture(TextureID id, intptr_t nativeTexture, TextureDimension dim)
{
    GLTextureGLES* texture = GetOrCreateGLTexture(id);
    if (texture == nullptr)
        return;
    texture->name = uint32_t(nativeTexture);
    texture->target = m_Api.QueryTextureTarget(dim, texture->name);
}

bool GfxDeviceGLES::UnregisterNativeTexture(TextureID id)
{
    GLTextureGLES* texture = FindGLTexture(id);
    if (texture == nullptr)
        return false;
    EraseGLTexture(id);
    QUARN_DELETE(texture, kMemGfxDevice);
    return true;
}

void GfxDeviceGLES::UploadTexture2D(TextureID id, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                                    int height, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    GLTextureGLES* t = gfxdeviceglestextures_detail::PrepareUpload(
        m_Api, m_Barriers, id, gfxdeviceglestextures_detail::TargetOfDimension(dim));
    if (t == nullptr || dataSize < 0)
        return;
    surfacegles::UploadTextureLevels(*this, *t, int32_t(GetDeviceFormat(format, colorSpace)), data, size_t(dataSize),
                                     size_t(dataSize), width, height, 1, mipCount);
}

void GfxDeviceGLES::UploadTextureSubData2D(TextureID id, const uint8_t* data, int dataSize, int mipLevel, int x, int y,
                                           int width, int height, TextureFormat format)
{
    GLTextureGLES* t = gfxdeviceglestextures_detail::PrepareUpload(m_Api, m_Barriers, id, GL_TEXTURE_2D);
    if (t == nullptr || dataSize < 0)
        return;
    surfacegles::UploadTextureSubImage2D(*this, *t, int32_t(GetDeviceFormat(format, 0)), data, size_t(dataSize),
                                         mipLevel, x, y, width, height);
}

void GfxDeviceGLES::UploadTextureCube(TextureID id, const uint8_t* data, int dataSize, int faceDataSize, int size,
                                      TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    GLTextureGLES* t = gfxdeviceglestextures_detail::PrepareUpload(m_Api, m_Barriers, id, GL_TEXTURE_CUBE_MAP);
    if (t == nullptr || dataSize < 0 || faceDataSize < 0)
        return;
    surfacegles::UploadTextureLevels(*this, *t, int32_t(GetDeviceFormat(format, colorSpace)), data, size_t(dataSize),
                                     size_t(faceDataSize), size, size, 1, mipCount);
}

void GfxDeviceGLES::UploadTexture3D(TextureID id, const uint8_t* data, int dataSize, int width, int height, int depth,
                                    TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    GLTextureGLES* t = gfxdeviceglestextures_detail::PrepareUpload(m_Api, m_Barriers, id, GL_TEXTURE_3D);
    if (t == nullptr || dataSize < 0)
        return;
    surfacegles::UploadTextureLevels(*this, *t, int32_t(GetDeviceFormat(format, colorSpace)), data, size_t(dataSize),
                                     size_t(dataSize), width, height, depth, mipCount);
}

void GfxDeviceGLES::UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t bytesPerSlice, int width,
                                         int height, int sliceCount, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    GLTextureGLES* t = gfxdeviceglestextures_detail::PrepareUpload(m_Api, m_Barriers, id, GL_TEXTURE_2D_ARRAY);
    if (t == nullptr || sliceCount <= 0)
        return;
    surfacegles::UploadTextureLevels(*this, *t, int32_t(GetDeviceFormat(format, colorSpace)), data,
                                     size_t(bytesPerSlice) * size_t(sliceCount), size_t(bytesPerSlice), width, height,
                                     sliceCount, mipCount);
}

void GfxDeviceGLES::UploadTextureCubeArray(TextureID id, const uint8_t* data, uint64_t bytesPerFace, int size,
                                           int cubeCount, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    GLTextureGLES* t = gfxdeviceglestextures_detail::PrepareUpload(m_Api, m_Barriers, id, 0x9009 /* GL_TEXTURE_CUBE_MAP_ARRAY */);
    if (t == nullptr || cubeCount <= 0)
        return;
    const int layers = 6 * cubeCount;
    surfacegles::UploadTextureLevels(*this, *t, int32_t(GetDeviceFormat(format, colorSpace)), data,
                                     size_t(bytesPerFace) * size_t(layers), size_t(bytesPerFace), size, size, layers,
                                     mipCount);
}

void GfxDeviceGLES::DeleteTexture(TextureID id)
{
    GLTextureGLES* texture = FindGLTexture(id);
    if (texture == nullptr)
        return;
    surfacegles::ForgetSparseTexture(id);
    const int32_t units = std::min<int32_t>(GetGraphicsCaps().maxTexUnits, 32);
    for (int32_t u = 0; u < units; ++u)
        if (m_Block.units[u].name == texture->name)
            m_Block.units[u].name = uint32_t(-1);
    EraseGLTexture(id);
    m_Api.DeleteTexture(texture->name);
    if (texture->linearView != 0)
        m_Api.DeleteTexture(texture->linearView);
    QUARN_DELETE(texture, kMemGfxDevice);
}

void GfxDeviceGLES::GenerateMips(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    if (const GLTextureGLES* texture = FindGLTexture(surface->textureID))
        if (texture->name != 0)
            m_Api.GenerateMipmap(texture->name, texture->target);
}

intptr_t GfxDeviceGLES::GetNativeTexturePointer(TextureID id)
{
    const GLTextureGLES* texture = FindGLTexture(id);
    return texture ? intptr_t(texture->name) : 0;
}

RectInt GfxDeviceGLES::CreateSparseTexture(TextureID id, int width, int height, TextureFormat format, int mipCount)
{
    int32_t tw = 1, th = 1;
    surfacegles::CreateSparseTexture(*this, id, width, height, int32_t(GetDeviceFormat(format, 0)), mipCount, tw, th);
    return RectInt{0, 0, tw, th};
}

void GfxDeviceGLES::UploadSparseTextureTile(TextureID id, int tileX, int tileY, int mip, const uint8_t* data,
                                            int dataSize, int)
{
    surfacegles::UploadSparseTextureTile(*this, id, tileX, tileY, mip, data, size_t(std::max(dataSize, 0)));
}

void GfxDeviceGLES::SetTextureName(TextureID id, const char* name)
{
    const GLTextureGLES* texture = FindGLTexture(id);
    if (texture && texture->name != 0 && name)
        m_Api.SetObjectLabel(7, texture->name, name);
}

void GfxDeviceGLES::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (surface == nullptr || name == nullptr || !m_Api.GetGLESCaps().hasDebugLabel || (surface->flags & 0x40))
        return;
    const RenderSurfaceGLES* s = static_cast<const RenderSurfaceGLES*>(surface);
    const GLTextureGLES* texture = s->textureID ? FindGLTexture(s->textureID) : nullptr;
    if (texture == nullptr || texture->name == 0)
        m_Api.SetObjectLabel(8, s->renderbuffer, name);
    else
        m_Api.SetObjectLabel(7, texture->name, name);
}

// --- Copies ---

void GfxDeviceGLES::CopyTextureChecked(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                       TextureID destination, int destinationElement, int destinationMip,
                                       int destinationX, int destinationY, int width, int height, int depth,
                                       int mipCount, int elements, bool wholeTexture)
{
    const GLTextureGLES* src = FindGLTexture(source);
    if (src == nullptr || src->name == 0)
    {
        WriteLogEntry("Graphics.CopyTexture could not find source GL texture object. Maybe it is a RenderTexture that "
                      "is not created yet?",
                      0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    const GLTextureGLES* dst = FindGLTexture(destination);
    if (dst == nullptr || dst->name == 0)
    {
        WriteLogEntry("Graphics.CopyTexture could not find destination GL texture object. Maybe it is a RenderTexture "
                      "that is not created yet?",
                      0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    const uint32_t srcBlock = GetGfxFormatBlockSize(GfxFormat(src->format));
    const uint32_t dstBlock = GetGfxFormatBlockSize(GfxFormat(dst->format));
    if (srcBlock != dstBlock)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Graphics.CopyTexture can only copy between same texture format groups (OpenGL internal "
                            "formats: src=%i, blockSize=%i ; dst=%i, blockSize=%i)",
                            int(m_Api.GetTranslation().GetFormatDesc(src->format).internalFormat), int(srcBlock),
                            int(m_Api.GetTranslation().GetFormatDesc(dst->format).internalFormat), int(dstBlock));
        return;
    }
    if (wholeTexture)
    {
        width = int(src->width);
        height = int(src->height);
        mipCount = int(src->mipCount);
        if (dst->target == GL_TEXTURE_3D)
        {
            depth = int(src->depth);
            elements = 1;
        }
        else
        {
            depth = 1;
            elements = int(src->depth);
        }
    }
    const GLFormatDesc& srcDesc = m_Api.GetTranslation().GetFormatDesc(src->format);
    const GLFormatDesc& dstDesc = m_Api.GetTranslation().GetFormatDesc(dst->format);
    GLTextureImageRef from = {src->name, src->target, sourceElement, sourceMip, sourceX, sourceY, 0};
    GLTextureImageRef to = {dst->name, dst->target, destinationElement, destinationMip, destinationX, destinationY, 0};
    from.internalFormat = srcDesc.internalFormat;
    from.baseFormat = srcDesc.externalFormat;
    to.internalFormat = dstDesc.internalFormat;
    to.baseFormat = dstDesc.externalFormat;
    if (!m_Api.CopyTextureImage(from, to, width, height, depth, mipCount, elements))
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Graphics.CopyTexture cannot copy on this device between these textures: neither its "
                            "copy-image call nor a framebuffer takes them (OpenGL internal formats: src=%i, "
                            "dst=%i; targets: src=0x%x, dst=0x%x)",
                            int(srcDesc.internalFormat), int(dstDesc.internalFormat), unsigned(src->target),
                            unsigned(dst->target));
}

void GfxDeviceGLES::CopyTexture(TextureID source, TextureID destination)
{
    CopyTextureChecked(source, 0, 0, 0, 0, destination, 0, 0, 0, 0, 0, 0, 1, 1, 1, true);
}

void GfxDeviceGLES::CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                                       int destinationElement, int destinationMip)
{
    const GLTextureGLES* src = FindGLTexture(source);
    const int w = src ? std::max(int(src->width) >> std::max(sourceMip, 0), 1) : 1;
    const int h = src ? std::max(int(src->height) >> std::max(sourceMip, 0), 1) : 1;
    CopyTextureChecked(source, sourceElement, sourceMip, 0, 0, destination, destinationElement, destinationMip, 0, 0, w,
                       h, 1, 1, 1, false);
}

void GfxDeviceGLES::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                      int width, int height, TextureID destination, int destinationElement,
                                      int destinationMip, int destinationX, int destinationY)
{
    CopyTextureChecked(source, sourceElement, sourceMip, sourceX, sourceY, destination, destinationElement,
                       destinationMip, destinationX, destinationY, width, height, 1, 1, 1, false);
}

// --- Render surfaces and targets ---

size_t GfxDeviceGLES::GetRenderSurfaceRecordSize(bool) const
{
    return 56;
}

bool GfxDeviceGLES::CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format)
{
    surfacegles::CreateColorSurfaceStorage(*this, static_cast<RenderSurfaceGLES*>(surface),
                                           MapColorSurfaceFormatGLES(format, surface->flags));
    return true;
}

bool GfxDeviceGLES::CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat)
{
    surfacegles::CreateDepthSurfaceStorage(*this, static_cast<RenderSurfaceGLES*>(surface),
                                           MapDepthSurfaceFormatGLES(depthFormat));
    return true;
}

void GfxDeviceGLES::DestroySurfaceInAllContexts(RenderSurfaceGLES* surface)
{
    const uint64_t current = m_ContextMap->CurrentHandle();
    for (const auto& entry : m_ContextMap->GetRecords())
        if (entry.first != current && entry.second->framebuffers)
            entry.second->framebuffers->ForgetSurface(surface);
    ForgetMipmapSurface(surface);
    GetFramebufferManager().DestroySurface(surface);
    surfacegles::ReleaseSurfaceStorage(*this, m_Api, surface);
}

void GfxDeviceGLES::DestroyNativeSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    DestroySurfaceInAllContexts(static_cast<RenderSurfaceGLES*>(surface));
}

void GfxDeviceGLES::ShareRenderSurfaceStorage(RenderSurfaceBase* surface, TextureID source)
{
    if (surface)
        surfacegles::ShareSurfaceStorage(static_cast<RenderSurfaceGLES*>(surface), source);
}

void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    if (source == nullptr || destination == nullptr || !source->colorSurface || !destination->colorSurface)
    {
        WriteLogEntry("RenderTexture: Resolving non-color surfaces.", 0, __FILE__, __LINE__, kLogModeWarning, 0);
        return;
    }
    RenderSurfaceGLES* src = static_cast<RenderSurfaceGLES*>(source);
    const GLTextureGLES* texture = FindGLTexture(destination->textureID);
    const GLTextureGLES* srcTexture = FindGLTexture(src->textureID);
    const bool srcHasObject = src->renderbuffer != 0 || (srcTexture && srcTexture->name != 0);
    if (texture && texture->name != 0 && srcHasObject)
    {
        IssueBarrierIfOwed(kGLBarrierFramebuffer, texture->computeWriteStamp);
        GetFramebufferManager().ApplyPending();
        surfacegles::ResolveSurface(*this, src, static_cast<RenderSurfaceGLES*>(destination));
        return;
    }
    WriteLogEntry("RenderTexture: Resolving NULL buffers.", 0, __FILE__, __LINE__, kLogModeWarning, 0);
}

void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurfaceHandle, RenderSurfaceHandle depthHandle)
{
    if (depthHandle != nullptr)
        if (const GLTextureGLES* texture = FindGLTexture(depthHandle->textureID))
            IssueBarrierIfOwed(kGLBarrierFramebuffer, texture->computeWriteStamp);
    GetFramebufferManager().ApplyPending();
    surfacegles::ResolveDepthIntoTexture(*this, static_cast<RenderSurfaceGLES*>(depthHandle));
}

void GfxDeviceGLES::DiscardContents(RenderSurfaceHandle& handle)
{
    if (handle != nullptr)
        handle->loadAction = 2;
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderColorSurface(int index) const
{
    const AttachmentSetupGLES& s = const_cast<GfxDeviceGLES*>(this)->GetFramebufferManager().GetRequested();
    return index >= 0 && index < s.colorCount && index < kMaxSupportedRenderTargets ? s.color[index] : nullptr;
}

// Back-buffer activation names these surfaces; they bind the main framebuffer, whichever
// surfaces (window or platform renderbuffers) back it.
RenderSurfaceBase* GfxDeviceGLES::GetBackBufferColorSurface()
{
    if (m_ContextMap == nullptr || m_ContextMap->Current() == nullptr)
        return GfxDevice::GetBackBufferColorSurface();
    return GetFramebufferManager().GetMain().color[0];
}

RenderSurfaceBase* GfxDeviceGLES::GetBackBufferDepthSurface()
{
    if (m_ContextMap == nullptr || m_ContextMap->Current() == nullptr)
        return GfxDevice::GetBackBufferDepthSurface();
    return GetFramebufferManager().GetMain().depth;
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderDepthSurface() const
{
    return const_cast<GfxDeviceGLES*>(this)->GetFramebufferManager().GetRequested().depth;
}

int GfxDeviceGLES::GetActiveRenderTargetCount() const
{
    if (m_ContextMap == nullptr || m_ContextMap->Current() == nullptr)
        return 1;
    return const_cast<GfxDeviceGLES*>(this)->GetFramebufferManager().GetRequested().colorCount;
}

void GfxDeviceGLES::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GetFramebufferManager().SetMainSurfaces(static_cast<RenderSurfaceGLES*>(color),
                                            static_cast<RenderSurfaceGLES*>(depth), {0, 0});
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
}

void GfxDeviceGLES::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    AttachmentSetupGLES a;
    std::memset(&a, 0, sizeof(a));
    a.colorCount = std::clamp(setup.colorCount, 0, int32_t(kMaxSupportedRenderTargets));
    for (int32_t i = 0; i < a.colorCount; ++i)
    {
        a.color[i] = static_cast<RenderSurfaceGLES*>(setup.color[i]);
        a.colorLoad[i] = setup.colorLoadAction[i];
        if (a.color[i])
            a.color[i]->storeAction = setup.colorStoreAction[i];
    }
    a.depth = static_cast<RenderSurfaceGLES*>(setup.depth);
    a.depthLoad = setup.depthLoadAction;
    if (a.depth)
        a.depth->storeAction = setup.depthStoreAction;
    a.mipLevel = setup.mipLevel;
    a.cubeFace = setup.cubemapFace;
    a.slice = setup.depthSlice;
    FramebufferManagerGLES& fbm = GetFramebufferManager();
    const bool applyNow = (setup.flags & 0x10) != 0;
    if (!applyNow && FramebufferKeyGLES::FromSetup(a) == FramebufferKeyGLES::FromSetup(fbm.GetRequested()))
        return;
    ++m_Stats.renderTargetChanges;
    fbm.SetRequestedSetup(a);
    if (applyNow)
        fbm.ApplyPending();
}

// --- Read-back ---

bool GfxDeviceGLES::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    FramebufferManagerGLES& fbm = GetFramebufferManager();
    fbm.ApplyPending();
    const GLObjectRef draw = m_Api.GetFramebufferBinding(0);
    m_Api.BindFramebuffer(1, draw.name, draw.context);
    if (rgba32 == nullptr || width <= 0 || height <= 0)
        return true;
    m_Api.gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_Api.gl.glReadPixels(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba32);
    return true;
}

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height,
                                  int destinationX, int destinationY)
{
    GetFramebufferManager().ApplyPending();
    return surfacegles::ReadbackImage(*this, image, left, bottom, width, height, destinationX, destinationY);
}

void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int x, int y, int width,
                                          int height)
{
    if (color == nullptr || color->backBuffer)
        return;
    GetFramebufferManager().ApplyPending();
    surfacegles::GrabIntoTexture(*this, static_cast<RenderSurfaceGLES*>(color), x, y, width, height);
}
