// Render-surface storage, texture uploads, copies and read-backs of the OpenGL ES device, and
// the device operations that hand their work to them.
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/VREyeSurface.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ModuleInterfaces.h"

static_assert(sizeof(RenderSurfaceGLES) <= 56, "the GLES render surface record is 56 bytes");

namespace surfacegles_detail
{
struct SparseEntry
{
    int32_t width, height, tileWidth, tileHeight, tiledLevels, format;
};
std::map<TextureID, SparseEntry>& SparseRegistry()
{
    static std::map<TextureID, SparseEntry> registry;
    return registry;
}

void BindOnUnit0(GfxDeviceGLES& device, TextureID id)
{
    const GfxTextureParam param = {id, 0, 0};
    device.SetTextures(2, 1, &param);
}

GLTextureGLES* FindOrMakeSurfaceTexture(GfxDeviceGLES& device, RenderSurfaceGLES* s)
{
    if (s->textureID == 0 || s->renderbuffer != 0)
        return nullptr;
    GLTextureGLES* texture = GetOrCreateGLTexture(s->textureID);
    if (texture == nullptr)
        return nullptr;
    if (texture->name == 0)
    {
        texture->name = device.GetApi().GenTexture();
        texture->target = gltables::TextureDimensionTarget(s->dim) ? gltables::TextureDimensionTarget(s->dim)
                                                                   : uint32_t(GL_TEXTURE_2D);
    }
    texture->format = uint32_t(s->format);
    return texture;
}

uint64_t LevelBytes(int32_t w, int32_t h, int32_t d, uint32_t format)
{
    return ComputeGfxFormatImageSize(w, h, GfxFormat(format)) * uint64_t(std::max(d, 1));
}

// Asks the VR device for the storage of an eye surface; on an answer the name made for the
// surface is dropped for the device's texture, whose size the device made to the surface's.
bool AdoptVREyeStorage(GfxDeviceGLES& device, RenderSurfaceGLES* s, GLTextureGLES& texture)
{
    IVRDevice* vr = GetIVRDevice();
    if (vr == nullptr)
        return false;
    VREyeSurfaceRequest request;
    request.surface = s;
    vr->CreateEyeSurface(&request);
    if (request.result == 0)
        return false;
    const uint32_t name = uint32_t(request.result);
    if (texture.name != name)
    {
        uint32_t own = texture.name;
        device.GetApi().DeleteTexture(own);
        texture.name = name;
    }
    texture.width = uint32_t(s->width);
    texture.height = uint32_t(s->height);
    texture.depth = uint32_t(std::max(s->depth, 1));
    texture.mipCount = 1;
    s->flags |= kSurfaceGLESVRAdopted;
    // The device's texture was bound elsewhere: the unit-0 binding the caller relies on goes stale.
    BindOnUnit0(device, s->textureID);
    return true;
}

// An adopted eye surface goes: the device frees its texture when it says so; the GL name is then
// forgotten before the record is deleted.
void ReleaseVREyeStorage(RenderSurfaceGLES* s)
{
    if (!(s->flags & kSurfaceGLESVRAdopted))
        return;
    s->flags &= ~kSurfaceGLESVRAdopted;
    IVRDevice* vr = GetIVRDevice();
    VREyeSurfaceRequest request;
    request.surface = s;
    if (vr != nullptr)
        vr->ReleaseEyeSurface(&request);
    if (request.result == 0)
        return;
    if (GLTextureGLES* texture = FindGLTexture(s->textureID))
        texture->name = 0;
}

void MakeSharedCount(RenderSurfaceGLES* s)
{
    s->sharedStorageCount = static_cast<int32_t*>(QUARN_MALLOC(kMemGfxDevice, sizeof(int32_t)));
    *s->sharedStorageCount = 1;
}

void ClampSamples(GLApiGLES& api, RenderSurfaceGLES* s)
{
    const int32_t maxSamples = std::max(api.GetGLESCaps().maxAASamples, 1);
    s->samples = std::clamp(s->samples, 1, maxSamples);
}
} // namespace surfacegles_detail

namespace surfacegles
{
void ShareSurfaceStorage(RenderSurfaceGLES* surface, TextureID source)
{
    if (surface->sharedStorageCount)
        ++*surface->sharedStorageCount;
    if (source == 0 || surface->textureID == 0)
        return;
    const GLTextureGLES* from = FindGLTexture(source);
    if (from == nullptr)
        return;
    GLTextureGLES copy = *from;
    GLTextureGLES* to = GetOrCreateGLTexture(surface->textureID);
    if (to)
        *to = copy;
}

static void CreateSurfaceStorage(GfxDeviceGLES& device, RenderSurfaceGLES* s, int32_t format)
{
    GLApiGLES& api = device.GetApi();
    s->format = format;
    surfacegles_detail::MakeSharedCount(s);
    surfacegles_detail::ClampSamples(api, s);
    GLTextureGLES* texture = surfacegles_detail::FindOrMakeSurfaceTexture(device, s);
    if (s->flags & 0x40)
        return;
    bool provided = false;
    if (texture && texture->name != 0)
    {
        surfacegles_detail::BindOnUnit0(device, s->textureID);
        texture->internalFormat = api.GetTranslation().GetFormatDesc(uint32_t(format)).internalFormat;
        // An eye texture the VR device allocates: the device's own GL texture becomes the storage.
        if ((s->flags & kSurfaceGLESVRStorage) && s->colorSurface)
            provided = surfacegles_detail::AdoptVREyeStorage(device, s, *texture);
        if (!provided)
        {
            const bool is3D = s->dim == 3;
            const int32_t mips = (s->flags & kSurfaceGLESMipmap)
                                     ? int32_t(ComputeMipLevelCount(uint32_t(s->width), uint32_t(s->height),
                                                                    is3D ? uint32_t(s->depth) : 1u))
                                     : 1;
            const int32_t depth = s->dim == 4 ? 6 : std::max(s->depth, 1);
            const int32_t levels = api.TextureStorage(texture->name, texture->target, uint32_t(format), mips,
                                                      s->width, s->height, depth);
            texture->width = uint32_t(s->width);
            texture->height = uint32_t(s->height);
            texture->depth = uint32_t(depth);
            texture->mipCount = uint32_t(std::max(levels, 1));
        }
        if (s->dim == 2)
        {
            GLSamplingSettings settings = {2, 1, 1, 1, 1, 1, 0.0f, 0, 0, 2};
            const GLTextureGLES record = *texture;
            api.TextureSampler(record.target, settings, 0);
        }
        return;
    }
    if (s->renderbuffer == 0)
        s->renderbuffer = api.CreateRenderbuffer(s->samples, uint32_t(format), s->width, s->height);
    const GLESCapsData& g = api.GetGLESCaps();
    const bool depthOrStencil = IsDepthGfxFormat(GfxFormat(format)) || IsStencilGfxFormat(GfxFormat(format));
    if (s->stencilRenderbuffer == 0 && !g.noDepthCubemapOnES2 && !g.hasPackedDepthStencil && depthOrStencil)
        s->stencilRenderbuffer = api.CreateRenderbuffer(s->samples, 88, s->width, s->height);
}

void CreateColorSurfaceStorage(GfxDeviceGLES& device, RenderSurfaceGLES* surface, int32_t format)
{
    CreateSurfaceStorage(device, surface, format);
}

void CreateDepthSurfaceStorage(GfxDeviceGLES& device, RenderSurfaceGLES* surface, int32_t format)
{
    CreateSurfaceStorage(device, surface, format);
    if ((surface->flags & kSurfaceGLESShadowMap) && surface->samples < 2)
        if (const GLTextureGLES* texture = FindGLTexture(surface->textureID))
            if (texture->name != 0)
            {
                GLApiGLES& api = device.GetApi();
                surfacegles_detail::BindOnUnit0(device, surface->textureID);
                api.gl.glTexParameteri(texture->target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                api.gl.glTexParameteri(texture->target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            }
}

void ReleaseSurfaceStorage(GfxDeviceGLES& device, GLApiGLES& api, RenderSurfaceGLES* s)
{
    if (s->sharedStorageCount == nullptr)
        return;
    if (--*s->sharedStorageCount <= 0)
    {
        surfacegles_detail::ReleaseVREyeStorage(s);
        QUARN_FREE(kMemGfxDevice, s->sharedStorageCount);
        if (s->textureID != 0)
            device.DeleteTexture(s->textureID);
        api.DeleteRenderbuffer(s->renderbuffer);
        api.DeleteRenderbuffer(s->stencilRenderbuffer);
    }
    else if (s->textureID != 0)
    {
        // Other surfaces keep the GL storage: only this id's record copy goes.
        GLTextureGLES* copy = FindGLTexture(s->textureID);
        EraseGLTexture(s->textureID);
        if (copy)
            QUARN_DELETE(copy, kMemGfxDevice);
    }
    s->sharedStorageCount = nullptr;
    s->renderbuffer = 0;
    s->stencilRenderbuffer = 0;
}

void InitExternalSurface(RenderSurfaceGLES* s, bool color, int32_t width, int32_t height, bool backBuffer)
{
    int32_t* count = s->sharedStorageCount;
    std::memset(static_cast<void*>(s), 0, sizeof(RenderSurfaceBase));
    s->dim = 2;
    s->samples = 1;
    s->depth = 1;
    s->flags = 0x40;
    s->width = width;
    s->height = height;
    s->colorSurface = color;
    s->backBuffer = backBuffer;
    s->sharedStorageCount = count;
    if (s->sharedStorageCount == nullptr)
        surfacegles_detail::MakeSharedCount(s);
}

RenderSurfaceGLES* CreateExternalSurface(GfxDeviceGLES& device, bool color, int32_t width, int32_t height,
                                         bool backBuffer)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(device.AllocRenderSurface(color));
    InitExternalSurface(s, color, width, height, backBuffer);
    return s;
}

TextureID AdoptGLTexture(GfxDeviceGLES& device, RenderSurfaceGLES* surface, uint32_t glName)
{
    TextureID id = surface ? surface->textureID : 0;
    if (id == 0 && glName != 0)
        id = device.CreateTextureID();
    if (id == 0)
        return 0;
    GLTextureGLES* texture = GetOrCreateGLTexture(id);
    if (texture == nullptr)
        return 0;
    texture->name = glName;
    texture->target = GL_TEXTURE_2D;
    texture->format = surface ? uint32_t(surface->format) : 8u;
    texture->width = surface ? uint32_t(surface->width) : 1u;
    texture->height = surface ? uint32_t(surface->height) : 1u;
    texture->depth = 1;
    texture->mipCount = 1;
    if (surface)
        surface->textureID = id;
    return id;
}

RenderSurfaceGLES* WrapPlatformSurface(GfxDeviceGLES& device, GLApiGLES& api, RenderSurfaceGLES* s, int32_t kind,
                                       int32_t dimension, TextureID textureID, uint32_t renderbuffer,
                                       uint32_t glInternalFormat, uint32_t flags, const PlatformSurfaceDesc& desc)
{
    const int32_t format = int32_t(GLInternalFormatToGraphicsFormat(glInternalFormat));
    if (flags & 0x40)
    {
        if (s == nullptr)
            s = static_cast<RenderSurfaceGLES*>(device.AllocRenderSurface(kind == 1));
        InitExternalSurface(s, kind == 1, desc.width, desc.height, desc.backBuffer);
        return s;
    }
    if (s == nullptr)
        s = static_cast<RenderSurfaceGLES*>(device.AllocRenderSurface(kind == 1));
    s->textureID = textureID;
    s->flags = flags;
    s->dim = dimension;
    s->width = desc.width;
    s->height = desc.height;
    s->depth = std::max(desc.depth, 1);
    s->samples = std::max(desc.samples, 1);
    s->backBuffer = desc.backBuffer;
    if ((flags & 0x2000) && GetGraphicsCaps().hasMemorylessRenderTextures)
    {
        s->loadAction = 2;
        s->storeAction = 1;
    }
    surfacegles_detail::MakeSharedCount(s);
    surfacegles_detail::ClampSamples(api, s);
    s->renderbuffer = renderbuffer;
    s->format = format;
    s->stencilRenderbuffer = 0;
    if (GLTextureGLES* texture = surfacegles_detail::FindOrMakeSurfaceTexture(device, s))
    {
        texture->format = uint32_t(format);
        texture->width = uint32_t(s->width);
        texture->height = uint32_t(s->height);
        texture->depth = 1;
        texture->mipCount = 1;
    }
    return s;
}

void CreateSparseTexture(GfxDeviceGLES& device, TextureID id, int32_t width, int32_t height, int32_t format,
                         int32_t mipCount, int32_t& tileWidth, int32_t& tileHeight)
{
    surfacegles_detail::SparseRegistry().erase(id);
    tileWidth = tileHeight = 1;
    GLTextureGLES* texture = GetOrCreateGLTexture(id);
    if (texture == nullptr)
        return;
    GLApiGLES& api = device.GetApi();
    if (texture->name == 0)
        texture->name = api.GenTexture();
    texture->target = GL_TEXTURE_2D;
    texture->format = uint32_t(format);
    texture->width = uint32_t(width);
    texture->height = uint32_t(height);
    texture->depth = 1;
    texture->mipCount = uint32_t(std::max(mipCount, 1));
    surfacegles_detail::BindOnUnit0(device, id);
    int32_t tw = 0, th = 0, levels = 0;
    if (!api.gl.glTexPageCommitment ||
        !api.TextureSparseStorage(GL_TEXTURE_2D, uint32_t(format), mipCount, width, height, tw, th, levels))
        return;
    surfacegles_detail::SparseRegistry()[id] = {width, height, tw, th, levels, format};
    tileWidth = tw;
    tileHeight = th;
}

void UploadSparseTextureTile(GfxDeviceGLES& device, TextureID id, int32_t tileX, int32_t tileY, int32_t mip,
                             const uint8_t* data, size_t dataSize)
{
    auto it = surfacegles_detail::SparseRegistry().find(id);
    if (it == surfacegles_detail::SparseRegistry().end())
        return;
    const surfacegles_detail::SparseEntry e = it->second;
    GLTextureGLES* texture = FindGLTexture(id);
    if (texture == nullptr || mip < 0 || mip >= 32)
        return;
    GLApiGLES& api = device.GetApi();
    surfacegles_detail::BindOnUnit0(device, id);
    const int32_t x = tileX * e.tileWidth, y = tileY * e.tileHeight;
    if (mip < e.tiledLevels)
        api.TexturePageCommitment(GL_TEXTURE_2D, mip, x, y, 0, e.tileWidth, e.tileHeight, 1, data != nullptr);
    if (data == nullptr)
        return;
    const int32_t w = std::min(e.tileWidth, std::max(1, e.width >> mip));
    const int32_t h = std::min(e.tileHeight, std::max(1, e.height >> mip));
    const uint64_t size = surfacegles_detail::LevelBytes(w, h, 1, uint32_t(e.format));
    if (size > dataSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Sparse texture tile upload: %zu bytes given, %llu needed", dataSize,
                            static_cast<unsigned long long>(size));
        return;
    }
    api.UploadTextureSubData(texture->name, GL_TEXTURE_2D, uint32_t(e.format), mip, x, y, 0, w, h, 1, size_t(size), data);
}

void ForgetSparseTexture(TextureID id)
{
    surfacegles_detail::SparseRegistry().erase(id);
}

size_t GetSparseTextureCount()
{
    return surfacegles_detail::SparseRegistry().size();
}

void UploadTextureLevels(GfxDeviceGLES& device, GLTextureGLES& texture, int32_t sourceFormat, const uint8_t* data,
                         size_t dataSize, size_t bytesPerImage, int32_t width, int32_t height, int32_t depth,
                         int32_t mipCount)
{
    GLApiGLES& api = device.GetApi();
    // Sizes and mip counts come from asset data.
    if (width <= 0 || height <= 0 || depth < 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Texture upload: invalid size %d x %d x %d",
                            width, height, depth);
        return;
    }
    mipCount = std::clamp<int32_t>(mipCount, 1, int32_t(ComputeMipLevelCount(uint32_t(width), uint32_t(height), 1)));
    const GraphicsCaps& caps = api.GetCaps();
    const int32_t dimension = api.GetTranslation().TargetToDimension(texture.target);
    api.BindTexture(0, texture.name, texture.target);
    GfxFormat uploadFormat = caps.GetCompatibleFormat(GfxFormat(sourceFormat), kFormatUsageSample);
    if (uploadFormat == kGfxFormatNone)
        uploadFormat = kGfxFormatR8G8B8A8_UNorm;
    if (uploadFormat == GfxFormat(sourceFormat) && api.GetGLESCaps().hasTextureSwizzle)
    {
        const GfxFormatDesc& desc = GetGfxFormatDesc(uploadFormat);
        api.TextureSwizzle(texture.target, desc.swizzle[0], desc.swizzle[1], desc.swizzle[2], desc.swizzle[3]);
    }
    texture.format = uploadFormat;
    texture.width = uint32_t(width);
    texture.height = uint32_t(height);
    texture.depth = uint32_t(std::max(depth, 1));
    if (uploadFormat != GfxFormat(sourceFormat) && IsCompressedGfxFormat(GfxFormat(sourceFormat)))
        WarnDecompressingGfxFormat(GfxFormat(sourceFormat));
    const bool array = dimension == 5 || dimension == 6;
    texture.mipCount = uint32_t(mipCount);
    if (array || api.GetTranslation().GetFormatDesc(uploadFormat).immutableStorage)
        texture.mipCount = uint32_t(std::max(api.TextureStorage(texture.name, texture.target, uploadFormat, mipCount,
                                                                width, height, std::max(depth, 1)),
                                             1));
    if (dimension == 4)
        texture.depth = 6;
    const int32_t images = array ? std::max(depth, 1) : dimension == 4 ? 6 : 1;
    const int32_t levels = std::min<int32_t>(mipCount, int32_t(texture.mipCount));
    int32_t uploaded = 0, wanted = images * levels;
    dynamic_array<uint8_t> converted(kMemTempAlloc);
    for (int32_t i = 0; i < images; ++i)
    {
        const uint64_t imageStart = uint64_t(i) * bytesPerImage;
        uint64_t offset = imageStart;
        for (int32_t j = 0; j < levels; ++j)
        {
            const int32_t w = std::max(width >> j, 1);
            const int32_t h = std::max(height >> j, 1);
            const int32_t d = array ? 1 : std::max(std::max(depth, 1) >> j, 1);
            const uint64_t size = surfacegles_detail::LevelBytes(w, h, d, uint32_t(sourceFormat));
            // Asset data may be shorter than its mip chain claims: only what fits is read.
            if (data == nullptr || offset + size > dataSize || size == 0)
                break;
            const uint8_t* pixels = data + offset;
            uint64_t sendSize = size;
            if (uploadFormat != GfxFormat(sourceFormat))
            {
                sendSize = surfacegles_detail::LevelBytes(w, h, d, uploadFormat);
                converted.resize_uninitialized(size_t(sendSize));
                ConvertGfxFormatImage(GfxFormat(sourceFormat), pixels, uploadFormat, converted.data(), w, h, d,
                                      size_t(size));
                pixels = converted.data();
            }
            api.UploadTexture(texture.name, texture.target, i, uploadFormat, j, w, h, d, size_t(sendSize), pixels);
            offset += size;
            ++uploaded;
        }
    }
    if (uploaded < wanted && data != nullptr)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Texture upload: %zu bytes of data hold %d of the %d images of the mip chain; the rest "
                            "were not uploaded",
                            dataSize, uploaded, wanted);
}

void UploadTextureSubImage2D(GfxDeviceGLES& device, GLTextureGLES& texture, int32_t sourceFormat, const uint8_t* data,
                             size_t dataSize, int32_t mip, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GLApiGLES& api = device.GetApi();
    if (data == nullptr || width <= 0 || height <= 0 || mip < 0 || mip >= 32)
        return;
    const uint64_t size = surfacegles_detail::LevelBytes(width, height, 1, uint32_t(sourceFormat));
    if (size > dataSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Texture upload: %zu bytes of data for a %d x %d rectangle that needs %llu", dataSize,
                            width, height, static_cast<unsigned long long>(size));
        return;
    }
    api.BindTexture(0, texture.name, GL_TEXTURE_2D);
    GfxFormat uploadFormat = api.GetCaps().GetCompatibleFormat(GfxFormat(sourceFormat), kFormatUsageSample);
    if (uploadFormat == kGfxFormatNone)
        uploadFormat = kGfxFormatR8G8B8A8_UNorm;
    if (uploadFormat == GfxFormat(sourceFormat))
    {
        api.UploadTextureSubData(texture.name, GL_TEXTURE_2D, uploadFormat, mip, x, y, 0, width, height, 1,
                                 size_t(size), data);
        return;
    }
    const uint64_t sendSize = surfacegles_detail::LevelBytes(width, height, 1, uploadFormat);
    dynamic_array<uint8_t> converted(kMemTempAlloc);
    converted.resize_uninitialized(size_t(sendSize));
    ConvertGfxFormatImage(GfxFormat(sourceFormat), data, uploadFormat, converted.data(), width, height, 1, size_t(size));
    api.UploadTextureSubData(texture.name, GL_TEXTURE_2D, uploadFormat, mip, x, y, 0, width, height, 1,
                             size_t(sendSize), converted.data());
}

static bool NeedsResolve(GLApiGLES& api, const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination)
{
    const GLESCapsData& g = api.GetGLESCaps();
    if (!g.hasMultiSample || g.hasMultisampledRenderToTexture || source == nullptr)
        return false;
    if (g.hasBlitFramebuffer && destination &&
        IsFloatGfxFormat(GfxFormat(source->format)) != IsFloatGfxFormat(GfxFormat(destination->format)))
        return true;
    if (source->backBuffer)
        return api.GetInteger(GL_SAMPLES) > 0;
    return source->samples > 1;
}

void ResolveSurface(GfxDeviceGLES& device, RenderSurfaceGLES* source, RenderSurfaceGLES* destination)
{
    GLApiGLES& api = device.GetApi();
    const GLESCapsData& g = api.GetGLESCaps();
    if (!g.hasMultiSample || g.hasMultisampledRenderToTexture || source == nullptr || destination == nullptr)
        return;
    FramebufferManagerGLES& fbm = device.GetFramebufferManager();
    AttachmentSetupGLES sourceSetup;
    std::memset(&sourceSetup, 0, sizeof(sourceSetup));
    sourceSetup.color[0] = source;
    sourceSetup.colorCount = 1;
    sourceSetup.cubeFace = -1;
    AttachmentSetupGLES destinationSetup = sourceSetup;
    destinationSetup.color[0] = destination;
    const GLObjectRef from = fbm.GetFramebuffer(sourceSetup);
    const GLObjectRef to = fbm.GetFramebuffer(destinationSetup);
    api.BlitFramebufferIfSupported(from, 3, to, destination->width, destination->height, 0);
}

static RenderSurfaceGLES* CreateResolveSurface(GfxDeviceGLES& device, RenderSurfaceGLES* source,
                                               RenderSurfaceGLES* destination)
{
    GLApiGLES& api = device.GetApi();
    if (!NeedsResolve(api, source, destination))
        return nullptr;
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(device.AllocRenderSurface(true));
    s->textureID = device.CreateTextureID();
    s->width = source->width;
    s->height = source->height;
    s->depth = 1;
    s->samples = 1;
    s->dim = 2;
    CreateColorSurfaceStorage(device, s, source->format ? source->format : 8);
    ResolveSurface(device, source, s);
    return s;
}

static void EndGrab(GfxDeviceGLES& device, RenderSurfaceGLES* temporary, GLObjectRef draw)
{
    if (temporary == nullptr)
        return;
    GLApiGLES& api = device.GetApi();
    api.BindFramebuffer(0, draw.name, draw.context);
    const TextureID id = temporary->textureID;
    device.DestroySurfaceInAllContexts(temporary);
    device.DeallocRenderSurface(temporary);
    device.FreeTextureID(id);
}

// The active colour surface as the read source, with a resolved copy when it is multisampled.
struct ReadSource
{
    GLObjectRef framebuffer;
    RenderSurfaceGLES* surface;
    RenderSurfaceGLES* resolved;
    int32_t width, height;
};

static ReadSource BeginRead(GfxDeviceGLES& device, RenderSurfaceGLES* destination)
{
    GLApiGLES& api = device.GetApi();
    FramebufferManagerGLES& fbm = device.GetFramebufferManager();
    const AttachmentSetupGLES& active = fbm.GetRequested();
    ReadSource r = {fbm.GetRequestedFramebuffer(), active.colorCount > 0 ? active.color[0] : nullptr, nullptr, 0, 0};
    if (r.surface && r.surface->format == 0)
        r.surface->format = 8;
    if (r.surface)
    {
        r.width = std::max(r.surface->width >> std::max(active.mipLevel, 0), 1);
        r.height = std::max(r.surface->height >> std::max(active.mipLevel, 0), 1);
    }
    r.resolved = CreateResolveSurface(device, r.surface, destination ? destination : r.surface);
    if (r.resolved)
    {
        AttachmentSetupGLES setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = r.resolved;
        setup.colorCount = 1;
        setup.cubeFace = -1;
        r.framebuffer = fbm.GetFramebuffer(setup);
    }
    api.BindFramebuffer(1, r.framebuffer.name, r.framebuffer.context);
    return r;
}

void GrabIntoTexture(GfxDeviceGLES& device, RenderSurfaceGLES* destination, int32_t x, int32_t y, int32_t width,
                     int32_t height)
{
    GLApiGLES& api = device.GetApi();
    const GLObjectRef draw = api.GetFramebufferBinding(0);
    const GLObjectRef read = api.GetFramebufferBinding(1);
    ReadSource r = BeginRead(device, destination);
    GLTextureGLES* texture = FindGLTexture(destination->textureID);
    if (texture && texture->name != 0 && r.surface)
    {
        // A shader may have written the destination: its writes land before the copy does.
        device.IssueBarrierIfOwed(kGLBarrierFramebuffer, texture->computeWriteStamp);
        device.IssueBarrierIfOwed(kGLBarrierTextureUpdate, texture->computeWriteStamp);
        // Only the part of the rectangle inside both the source and the destination is copied.
        const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int32_t x1 = int32_t(std::min<int64_t>({int64_t(x) + width, r.width, int64_t(x0) + texture->width}));
        const int32_t y1 = int32_t(std::min<int64_t>({int64_t(y) + height, r.height, int64_t(y0) + texture->height}));
        if (x1 > x0 && y1 > y0)
        {
            const RenderSurfaceGLES* s = r.resolved ? r.resolved : r.surface;
            const GfxFormat sf = GfxFormat(s->format ? s->format : 8);
            const GfxFormat df = GfxFormat(destination->format);
            const bool sameClass = !IsCompressedGfxFormat(df) && !IsDepthGfxFormat(df) &&
                                   IsFloatGfxFormat(sf) == IsFloatGfxFormat(df) &&
                                   IsUnnormalizedGfxFormat(sf) == IsUnnormalizedGfxFormat(df);
            api.BindTexture(0, texture->name, GL_TEXTURE_2D);
            if (sf == df)
                api.gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, x1 - x0, y1 - y0);
            else if (api.GetGLESCaps().hasBlitFramebuffer && sameClass)
            {
                // The blit converts between the two formats.
                AttachmentSetupGLES setup;
                std::memset(&setup, 0, sizeof(setup));
                setup.color[0] = destination;
                setup.colorCount = 1;
                setup.cubeFace = -1;
                const GLObjectRef to = device.GetFramebufferManager().GetFramebuffer(setup);
                const RectInt32 from = {x0, y0, x1 - x0, y1 - y0};
                const RectInt32 into = {0, 0, x1 - x0, y1 - y0};
                api.BlitFramebuffer(r.framebuffer, 3, to, {0, api.GetContext()}, from, into, 0);
            }
            else
            {
                dynamic_array<uint8_t> pixels(kMemTempAlloc);
                pixels.resize_uninitialized(size_t(x1 - x0) * size_t(y1 - y0) * 4);
                api.gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
                api.gl.glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                api.UploadTextureSubData(texture->name, GL_TEXTURE_2D, 8, 0, 0, 0, 0, x1 - x0, y1 - y0, 1,
                                         pixels.size(), pixels.data());
            }
        }
    }
    api.BindFramebuffer(1, read.name, read.context);
    EndGrab(device, r.resolved, draw);
    api.BindFramebuffer(0, draw.name, draw.context);
}

bool ReadbackImage(GfxDeviceGLES& device, ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t destinationX, int32_t destinationY)
{
    GLApiGLES& api = device.GetApi();
    const GLObjectRef draw = api.GetFramebufferBinding(0);
    const GLObjectRef read = api.GetFramebufferBinding(1);
    ReadSource r = BeginRead(device, nullptr);
    const GfxFormat imageFormat = GetGfxFormatForTextureFormat(uint32_t(image.GetFormat()), false);
    // Script rectangles are clipped to the target and to the image; nothing outside is written.
    // In 64 bits: script values near the int limits must not wrap.
    int64_t sx = x, sy = y, dx = destinationX, dy = destinationY, w = width, h = height;
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, int64_t(r.width) - sx, int64_t(image.GetWidth()) - dx});
    h = std::min({h, int64_t(r.height) - sy, int64_t(image.GetHeight()) - dy});
    if (w > 0 && h > 0 && image.GetImageData() != nullptr && imageFormat != kGfxFormatNone &&
        !IsCompressedGfxFormat(imageFormat))
    {
        const RenderSurfaceGLES* s = r.resolved ? r.resolved : r.surface;
        const bool floatSurface = s && IsFloatGfxFormat(GfxFormat(s->format));
        const GfxFormat readFormat = floatSurface ? kGfxFormatR32G32B32A32_SFloat : kGfxFormatR8G8B8A8_UNorm;
        const size_t pixelBytes = floatSurface ? 16 : 4;
        dynamic_array<uint8_t> pixels(kMemTempAlloc);
        pixels.resize_uninitialized(size_t(w) * size_t(h) * pixelBytes);
        api.gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        api.gl.glReadPixels(GLint(sx), GLint(sy), GLsizei(w), GLsizei(h), GL_RGBA,
                            floatSurface ? GL_FLOAT : GL_UNSIGNED_BYTE, pixels.data());
        const size_t destinationPixel = GetGfxFormatBlockSize(imageFormat);
        uint8_t* target = image.GetRowPtr(int32_t(dy)) + size_t(dx) * destinationPixel;
        ConvertGfxFormatImageWithPitch(readFormat, pixels.data(), imageFormat, target, image.GetRowBytes(), int32_t(w),
                                       int32_t(h), 1, pixels.size());
    }
    EndGrab(device, r.resolved, draw);
    api.BindFramebuffer(1, read.name, read.context);
    return true;
}

void ResolveDepthIntoTexture(GfxDeviceGLES& device, RenderSurfaceGLES* depth)
{
    GLApiGLES& api = device.GetApi();
    if (!api.GetGLESCaps().hasBlitFramebuffer || depth == nullptr)
        return;
    FramebufferManagerGLES& fbm = device.GetFramebufferManager();
    fbm.ApplyPending();
    AttachmentSetupGLES setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.depth = depth;
    setup.cubeFace = -1;
    // The source is the active target: the framebuffer bound for drawing. The read binding is
    // whatever was last read from (in a fresh context none with a depth buffer).
    const GLObjectRef from = api.GetFramebufferBinding(0);
    const GLObjectRef to = fbm.GetFramebuffer(setup);
    api.BlitFramebufferIfSupported(from, 1, to, depth->width, depth->height, 1);
}
} // namespace surfacegles
