#include "engine/graphics/device/metal/MetalSurfaces.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "platform/metal/MtlCommands.h"

// --- Tables ----------------------------------------------------------------------------------

uint32_t MetalPixelFormatForRenderTextureFormat(int32_t f, bool sRGB)
{
    static const uint32_t kLinear[26] = {80, 0,  115, 0,  40,  42,  41, 70, 90,  92, 110, 125, 105,
                                         65, 55, 25,  10, 123, 103, 53, 80, 0,   92, 60,  113, 30};
    if (f < 0 || f >= 26)
        return 0;
    const uint32_t pf = kLinear[f];
    if (sRGB && (pf == 80 || pf == 70 || pf == 10 || pf == 30))
        return pf + 1;
    return pf;
}

bool IsMetalBlendablePixelFormat(uint32_t pf)
{
    static const uint32_t kBlendable[] = {10, 11, 20, 25, 30, 31, 40, 41, 42, 55, 60, 65,
                                          70, 71, 80, 81, 90, 92, 93, 105, 110, 115, 552, 554};
    return std::find(std::begin(kBlendable), std::end(kBlendable), pf) != std::end(kBlendable);
}

int32_t MetalReadbackTextureFormat(uint32_t pf)
{
    if (pf == 70 || pf == 71)
        return 4;
    if (pf == 115)
        return 17;
    if (pf == 125)
        return 20;
    return 14;
}

mtl::Texture* MetalSurfaceTexture(const RenderSurfaceBase* s)
{
    if (s == nullptr)
        return nullptr;
    return s->colorSurface ? static_cast<const RenderColorSurfaceMetal*>(s)->texture
                           : static_cast<const RenderDepthSurfaceMetal*>(s)->texture;
}

uint8_t MetalSurfaceFlagByte(const RenderSurfaceBase* s)
{
    if (s == nullptr)
        return 0;
    return s->colorSurface ? static_cast<const RenderColorSurfaceMetal*>(s)->flagByte
                           : static_cast<const RenderDepthSurfaceMetal*>(s)->flagByte;
}

void SetSurfaceFlagByte(RenderSurfaceBase* s, uint8_t value)
{
    if (RenderColorSurfaceMetal* c = AsMetalColor(s))
        c->flagByte = value;
    else if (RenderDepthSurfaceMetal* d = AsMetalDepth(s))
        d->flagByte = value;
}

namespace metalsurfaces_detail
{
int32_t MipCount(uint64_t w, uint64_t h, uint64_t d)
{
    uint64_t m = std::max(w, std::max(h, d));
    int32_t n = 1;
    while (m > 1)
    {
        m >>= 1;
        ++n;
    }
    return n;
}

// The engine texture format a destination texture's pixels are written in by a grab between
// pixel formats (RGBA half for formats without one).
int32_t TextureFormatForPixelFormat(uint32_t pf)
{
    switch (pf)
    {
    case 70: case 71: return 4;
    case 80: case 81: return 14;
    case 125: return 20;
    case 25: return 15;
    case 65: return 16;
    case 55: return 18;
    case 105: return 19;
    case 10: case 11: return 63;
    case 30: case 31: return 62;
    case 20: return 9;
    case 40: return 7;
    case 42: return 13;
    default: return 17;
    }
}

// Clips [start, start + size) of each axis so that it lies in [0, limit) and, mapped through
// `shift` (destination = source + shift), in [0, destLimit).
bool ClipSpan(int start, int size, int limit, int shift, int destLimit, int& outStart, int& outSize)
{
    const int64_t lo = std::max<int64_t>({int64_t(start), 0, -int64_t(shift)});
    const int64_t hi = std::min<int64_t>({int64_t(start) + size, int64_t(limit), int64_t(destLimit) - shift});
    if (hi <= lo)
        return false;
    outStart = int(lo);
    outSize = int(hi - lo);
    return true;
}
} // namespace metalsurfaces_detail

// --- Surface textures ------------------------------------------------------------------------

mtl::TextureDescriptor* GfxDeviceMetal::SurfaceTextureDescriptor(RenderSurfaceBase* s, uint32_t pf)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    mtl::TextureDescriptor* d = dynamic_cast<mtl::TextureDescriptor*>(NewMetalInstance(kMetalClassTextureDescriptor));
    if (d == nullptr)
        d = new mtl::TextureDescriptor();
    d->arrayLength = 1;
    d->depth = 1;
    const int n = (MetalSurfaceFlagByte(s) & kSurfaceUseResolvedBuffer) ? 1 : std::max(1, s->samples);
    switch (s->dim)
    {
    case kMetalSurfaceDim3D:
        d->textureType = mtl::TextureType3D;
        d->depth = uint64_t(std::max(1, s->depth));
        break;
    case kMetalSurfaceDimCube:
        d->textureType = mtl::TextureTypeCube;
        break;
    case kMetalSurfaceDim2DArray:
        d->textureType = mtl::TextureType2DArray;
        d->arrayLength = uint64_t(std::max(1, s->depth));
        break;
    default:
        d->textureType = n < 2 ? mtl::TextureType2D : mtl::TextureType2DMultisample;
        break;
    }
    d->width = uint64_t(std::max(1, s->width));
    d->height = uint64_t(std::max(1, s->height));
    d->pixelFormat = pf;
    d->mipmapLevelCount =
        (s->flags & kSurfaceCreateMipmap)
            ? uint64_t(metalsurfaces_detail::MipCount(d->width, d->height, s->dim == kMetalSurfaceDim3D ? d->depth : 1))
            : 1;
    d->sampleCount = uint64_t(std::min(n, 4));
    if (GetMetalCapsData(caps).hasTextureUsage)
        d->usage = mtl::TextureUsageShaderRead | mtl::TextureUsageShaderWrite | mtl::TextureUsageRenderTarget;
    if (caps.hasMemorylessRenderTextures && (s->flags & kSurfaceCreateMemoryless))
        d->storageMode = mtl::StorageModeMemoryless;
    mtl::Texture*& texture = s->colorSurface ? static_cast<RenderColorSurfaceMetal*>(s)->texture
                                             : static_cast<RenderDepthSurfaceMetal*>(s)->texture;
    if (texture == nullptr && m_Device != nullptr)
    {
        texture = m_Device->newTextureWithDescriptor(d);
        if (texture != nullptr && s->textureID != 0)
            SetMetalTexture(s->textureID, texture);
    }
    return d;
}

mtl::Texture* GfxDeviceMetal::MakeResolveTexture(RenderSurfaceBase* s, mtl::TextureDescriptor* d)
{
    mtl::TextureDescriptor* copy = d->copy();
    copy->sampleCount = 1;
    copy->textureType = mtl::TextureType2D;
    if (copy->storageMode == mtl::StorageModeMemoryless)
        copy->storageMode = mtl::StorageModePrivate;
    mtl::Texture* resolve = m_Device != nullptr ? m_Device->newTextureWithDescriptor(copy) : nullptr;
    copy->release();
    mtl::Texture* texture = MetalSurfaceTexture(s);
    if (resolve != nullptr && texture != nullptr && texture->hasLabel())
    {
        const std::string label = texture->label() + " resolved";
        resolve->setLabel(label.c_str());
    }
    return resolve;
}

bool GfxDeviceMetal::CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format)
{
    RenderColorSurfaceMetal* s = AsMetalColor(surface);
    const uint32_t pf = MetalPixelFormatForRenderTextureFormat(format, s != nullptr && (s->flags & kSurfaceCreateSRGB));
    if (s == nullptr || (s->flags & kSurfaceCreateNoNativeTexture))
        return true;
    mtl::TextureDescriptor* d = SurfaceTextureDescriptor(s, pf);
    mtl::Release(s->resolveTexture);
    s->resolveTexture = nullptr;
    if (d->sampleCount >= 2)
        s->resolveTexture = MakeResolveTexture(s, d);
    d->release();
    return true;
}

bool GfxDeviceMetal::CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    RenderDepthSurfaceMetal* s = AsMetalDepth(surface);
    const bool depthResolve = GetMetalCapsData(GetGraphicsCaps()).hasDepthResolve != 0;
    if (s != nullptr && !(s->flags & kSurfaceCreateNoNativeTexture))
    {
        const uint32_t pf = format != 0 ? uint32_t(mtl::PixelFormatDepth32Float) : 0u;
        s->depthFormat = format;
        mtl::TextureDescriptor* d = SurfaceTextureDescriptor(s, pf);
        for (mtl::Texture** t : {&s->stencilTexture, &s->resolvedDepthTexture, &s->resolvedStencilTexture})
        {
            mtl::Release(*t);
            *t = nullptr;
        }
        if (d->sampleCount >= 2 && depthResolve)
            s->resolvedDepthTexture = MakeResolveTexture(s, d);
        if (format == 2)
        {
            mtl::TextureDescriptor* stencil = d->copy();
            stencil->pixelFormat = mtl::PixelFormatStencil8;
            s->stencilTexture = m_Device != nullptr ? m_Device->newTextureWithDescriptor(stencil) : nullptr;
            if (stencil->sampleCount >= 2 && depthResolve)
                s->resolvedStencilTexture = MakeResolveTexture(s, stencil);
            stencil->release();
        }
        d->release();
    }
    if (!depthResolve)
        CreateResolvedDepthTextures(s, format);
    return true;
}

void GfxDeviceMetal::CreateResolvedDepthTextures(RenderSurfaceBase* surface, int32_t format)
{
    RenderDepthSurfaceMetal* s = AsMetalDepth(surface);
    if (s == nullptr)
        return;
    s->depthFormat = format;
    if ((s->flags & kSurfaceCreateNoNativeTexture) || !(s->flagByte & kSurfaceUseResolvedBuffer) ||
        s->texture == nullptr || m_Device == nullptr)
        return;
    mtl::TextureDescriptor* d = SurfaceTextureDescriptor(s, mtl::PixelFormatDepth32Float);
    mtl::Release(s->resolvedDepthTexture);
    s->resolvedDepthTexture = m_Device->newTextureWithDescriptor(d);
    if (s->resolvedDepthTexture != nullptr && s->texture->hasLabel())
        s->resolvedDepthTexture->setLabel(s->texture->label().c_str());
    if (format == 2)
    {
        d->pixelFormat = mtl::PixelFormatStencil8;
        mtl::Release(s->resolvedStencilTexture);
        s->resolvedStencilTexture = m_Device->newTextureWithDescriptor(d);
        if (s->resolvedStencilTexture != nullptr && s->stencilTexture != nullptr && s->stencilTexture->hasLabel())
            s->resolvedStencilTexture->setLabel(s->stencilTexture->label().c_str());
    }
    d->release();
}

void GfxDeviceMetal::ReleaseSurfaceTextures(RenderSurfaceBase* surface)
{
    if (RenderColorSurfaceMetal* c = AsMetalColor(surface))
    {
        mtl::Release(c->resolveTexture);
        mtl::Release(c->texture);
        c->resolveTexture = c->texture = nullptr;
    }
    else if (RenderDepthSurfaceMetal* d = AsMetalDepth(surface))
    {
        for (mtl::Texture** t : {&d->resolvedStencilTexture, &d->resolvedDepthTexture, &d->stencilTexture, &d->texture})
        {
            mtl::Release(*t);
            *t = nullptr;
        }
    }
}

void GfxDeviceMetal::DestroyNativeSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    if (surface->textureID != 0)
        DeleteTexture(surface->textureID);
    ReleaseSurfaceTextures(surface);
}

void GfxDeviceMetal::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    ReleaseSurfaceTextures(surface);
    GfxThreadableDevice::DeallocRenderSurface(surface);
}

void GfxDeviceMetal::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr || destination == source)
        return;
    const bool same = destination->textureID == source->textureID && destination->width == source->width &&
                      destination->height == source->height;
    if (source->colorSurface && destination->colorSurface)
    {
        RenderColorSurfaceMetal* d = static_cast<RenderColorSurfaceMetal*>(destination);
        const RenderColorSurfaceMetal* s = static_cast<const RenderColorSurfaceMetal*>(source);
        const uint8_t keepFlag = d->flagByte;
        mtl::Assign(d->texture, s->texture);
        mtl::Assign(d->resolveTexture, s->resolveTexture);
        *static_cast<RenderSurfaceBase*>(d) = *static_cast<const RenderSurfaceBase*>(s);
        d->flagByte = same ? keepFlag : s->flagByte;
        d->drawableSource = s->drawableSource;
    }
    else if (!source->colorSurface && !destination->colorSurface)
    {
        RenderDepthSurfaceMetal* d = static_cast<RenderDepthSurfaceMetal*>(destination);
        const RenderDepthSurfaceMetal* s = static_cast<const RenderDepthSurfaceMetal*>(source);
        const uint8_t keepFlag = d->flagByte;
        const int32_t keepFormat = d->depthFormat;
        mtl::Assign(d->texture, s->texture);
        mtl::Assign(d->stencilTexture, s->stencilTexture);
        mtl::Assign(d->resolvedDepthTexture, s->resolvedDepthTexture);
        mtl::Assign(d->resolvedStencilTexture, s->resolvedStencilTexture);
        *static_cast<RenderSurfaceBase*>(d) = *static_cast<const RenderSurfaceBase*>(s);
        d->flagByte = same ? keepFlag : s->flagByte;
        d->depthFormat = same ? keepFormat : s->depthFormat;
    }
}

TextureID GfxDeviceMetal::RegisterExternalTexture(TextureID* idPtr, mtl::Texture* texture)
{
    TextureID id = idPtr != nullptr ? *idPtr : 0;
    if (texture != nullptr && id == 0)
        id = CreateTextureID();
    if (id != 0)
        SetMetalTexture(id, texture);
    return id;
}

RenderSurfaceBase* GfxDeviceMetal::SetupDisplaySurface(RenderSurfaceBase* surface, bool color, int32_t dim,
                                                       TextureID id, uint32_t createFlags, int width, int height,
                                                       int depth, int samples, bool backBuffer)
{
    if (surface == nullptr)
    {
        AcquireThreadOwnership();
        surface = AllocRenderSurface(color);
        ReleaseThreadOwnership();
    }
    RenderSurfaceBase* real = GetRealRenderSurface(surface);
    for (RenderSurfaceBase* s : {surface, real})
    {
        if (s == nullptr)
            continue;
        if (createFlags & kSurfaceCreateNoNativeTexture)
        {
            std::memset(static_cast<void*>(s), 0, sizeof(RenderSurfaceBase));
            s->dim = kMetalSurfaceDim2D;
            s->colorSurface = color;
            s->width = width;
            s->height = height;
            s->backBuffer = backBuffer;
            s->samples = 1;
            s->flags = kSurfaceCreateNoNativeTexture;
            continue;
        }
        s->textureID = id;
        s->flags = createFlags;
        s->dim = dim;
        s->width = width;
        s->height = height;
        s->depth = depth;
        s->backBuffer = backBuffer;
        if ((createFlags & kSurfaceCreateMemoryless) && GetGraphicsCaps().hasMemorylessRenderTextures)
        {
            s->loadAction = 2;
            s->storeAction = 1;
        }
        s->samples = std::clamp(samples, 1, 4);
    }
    return surface;
}

// --- Read-backs ------------------------------------------------------------------------------

void GfxDeviceMetal::ResetLoadActionsForReadback()
{
    // The next pass keeps what is in the surfaces.
    if (m_Setup.color[0] != nullptr)
        m_Setup.color[0]->loadAction = 0;
    if (m_Setup.depth != nullptr)
        m_Setup.depth->loadAction = 0;
    m_Setup.colorLoadAction[0] = 0;
    m_Setup.depthLoadAction = 0;
}

uint8_t* GfxDeviceMetal::ReadSurfacePixels(RenderSurfaceBase* surface, int x, int y, int w, int h, int32_t& format,
                                           int32_t& rowBytes)
{
    ResetLoadActionsForReadback();
    RenderColorSurfaceMetal* s = AsMetalColor(surface);
    mtl::Texture* source = s != nullptr ? (s->resolveTexture != nullptr ? s->resolveTexture : s->texture) : nullptr;
    if (m_Command.renderEncoder != nullptr)
        EndRenderEncoder(m_Command);
    CommitCommandBuffer(true);
    if (source == nullptr || w <= 0 || h <= 0)
        return nullptr;
    if (!m_State.invertProjectionMatrix)
        y = s->height - y - h; // Metal's origin is top-left
    format = MetalReadbackTextureFormat(source->pixelFormat());
    rowBytes = GetRowBytesFromWidthAndFormat(w, format);
    const size_t bytes = size_t(rowBytes) * size_t(h);
    uint8_t* buffer = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, bytes));
    std::memset(buffer, 0, bytes);
    const mtl::Region region = mtl::MakeRegion(uint64_t(std::max(0, x)), uint64_t(std::max(0, y)), 0, uint64_t(w),
                                               uint64_t(h), 1);
    if (s->dim == kMetalSurfaceDimCube && m_Setup.cubemapFace >= 0)
        source->getBytes(buffer, uint64_t(rowBytes), uint64_t(rowBytes) * h, region, 0,
                         uint64_t(std::min(m_Setup.cubemapFace, 5)));
    else
        source->getBytes(buffer, uint64_t(rowBytes), region, 0);
    return buffer;
}

void GfxDeviceMetal::ReadPixelsInto(ImageReference& destination, RenderSurfaceBase* surface, int x, int y, int w,
                                    int h)
{
    int32_t format = 0, rowBytes = 0;
    uint8_t* pixels = ReadSurfacePixels(surface, x, y, w, h, format, rowBytes);
    if (pixels == nullptr)
        return;
    ImageReference image(w, h, rowBytes, format, pixels);
    image.FlipImageY();
    destination.BlitImage(image, 0);
    QUARN_FREE(kMemTempAlloc, pixels);
}

bool GfxDeviceMetal::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    if (platform.setMainDisplayRenderTarget)
        platform.setMainDisplayRenderTarget();
    RenderSurfaceBase* surface = m_BackColor;
    // The rectangle comes from scripts: only its part inside the back buffer is read, into
    // the same place of the destination.
    int x0, cw, y0, ch;
    if (rgba32 != nullptr && width > 0 && height > 0 &&
        metalsurfaces_detail::ClipSpan(left, width, surface->width, -left, width, x0, cw) &&
        metalsurfaces_detail::ClipSpan(bottom, height, surface->height, -bottom, height, y0, ch))
    {
        ImageReference destination(width, height, width * 4, 4, rgba32);
        ImageReference part = destination.ClipImage(x0 - left, y0 - bottom, cw, ch);
        ReadPixelsInto(part, surface, x0, y0, cw, ch);
    }
    BeginCommandBuffer(m_Command, GetCommandQueue());
    return true;
}

bool GfxDeviceMetal::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height,
                                   int destinationX, int destinationY)
{
    RenderSurfaceBase* surface = m_Setup.color[0];
    if (surface != nullptr && (surface->flags & kSurfaceCreateMemoryless))
        return false;
    ResetLoadActionsForReadback();
    // Rectangle and destination position come from scripts: clip to the surface and to the image.
    int x0, cw, y0, ch;
    if (surface != nullptr && image.GetImageData() != nullptr && width > 0 && height > 0 &&
        metalsurfaces_detail::ClipSpan(left, width, surface->width, destinationX - left, image.GetWidth(), x0, cw) &&
        metalsurfaces_detail::ClipSpan(bottom, height, surface->height, destinationY - bottom, image.GetHeight(), y0,
                                       ch))
    {
        ImageReference part = image.ClipImage(destinationX + (x0 - left), destinationY + (y0 - bottom), cw, ch);
        ReadPixelsInto(part, surface, x0, y0, cw, ch);
    }
    else
    {
        if (m_Command.renderEncoder != nullptr)
            EndRenderEncoder(m_Command);
        CommitCommandBuffer(true);
    }
    BeginCommandBuffer(m_Command, GetCommandQueue());
    m_RenderPassOpen = false;
    return true;
}

void GfxDeviceMetal::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int x, int y, int w, int h)
{
    EnsureRenderPass();
    if (m_Command.renderEncoder == nullptr)
        return;
    RenderColorSurfaceMetal* sourceSurface = AsMetalColor(m_Setup.color[0]);
    RenderColorSurfaceMetal* destSurface = AsMetalColor(color);
    mtl::Texture* source = sourceSurface != nullptr
                               ? (sourceSurface->resolveTexture != nullptr ? sourceSurface->resolveTexture
                                                                           : sourceSurface->texture)
                               : nullptr;
    mtl::Texture* destination = destSurface != nullptr ? destSurface->texture : nullptr;
    ResetLoadActionsForReadback();
    if (source == nullptr || destination == nullptr)
    {
        m_RenderPassOpen = false;
        return;
    }
    // Keep the rectangle inside the source and the destination.
    int x0, cw, y0, ch;
    const bool inside =
        metalsurfaces_detail::ClipSpan(x, w, int(source->width()), -x, int(destination->width()), x0, cw) &&
        metalsurfaces_detail::ClipSpan(y, h, int(source->height()), -y, int(destination->height()), y0, ch);
    if (source->pixelFormat() == destination->pixelFormat())
    {
        EndRenderEncoder(m_Command);
        if (inside && m_Command.commandBuffer != nullptr)
        {
            if (mtl::BlitCommandEncoder* blit = m_Command.commandBuffer->blitCommandEncoder())
            {
                blit->copyFromTexture(source, 0, 0,
                                      mtl::Origin{uint64_t(x0), uint64_t(int(source->height()) - y0 - ch), 0},
                                      mtl::Size{uint64_t(cw), uint64_t(ch), 1}, destination, 0, 0,
                                      mtl::Origin{uint64_t(x0 - x), uint64_t(y0 - y), 0});
                blit->endEncoding();
            }
        }
    }
    else
    {
        int32_t format = 0, rowBytes = 0;
        uint8_t* pixels = inside ? ReadSurfacePixels(m_Setup.color[0], x0, y0, cw, ch, format, rowBytes) : nullptr;
        if (pixels == nullptr && m_Command.commandBuffer != nullptr)
        {
            if (m_Command.renderEncoder != nullptr)
                EndRenderEncoder(m_Command);
            CommitCommandBuffer(true);
        }
        if (pixels != nullptr)
        {
            // Written in the destination's own format.
            const int32_t target = metalsurfaces_detail::TextureFormatForPixelFormat(destination->pixelFormat());
            Image converted(cw, ch, target);
            ImageReference read(cw, ch, rowBytes, format, pixels);
            converted.BlitImage(read, 0);
            QUARN_FREE(kMemTempAlloc, pixels);
            destination->replaceRegion(mtl::MakeRegion(uint64_t(x0 - x), uint64_t(y0 - y), 0, uint64_t(cw),
                                                       uint64_t(ch), 1),
                                       0, 0, converted.GetImageData(), uint64_t(converted.GetRowBytes()),
                                       uint64_t(converted.GetRowBytes()) * uint64_t(ch));
        }
        BeginCommandBuffer(m_Command, GetCommandQueue());
    }
    m_RenderPassOpen = false;
}
