// GfxDeviceMetal: the operations of the device table not covered elsewhere (surface flags,
// names as labels, native compute-buffer pointers, the depth resolve copy).
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"
#include "engine/graphics/device/metal/MetalTextures.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"

void GfxDeviceMetal::SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    if (surface == nullptr)
        return;
    uint32_t stored = flags;
    if ((flags & kSurfaceUseResolvedBuffer) != 0 && !GetMetalCapsData(GetGraphicsCaps()).hasStoreAndMultisampleResolve)
    {
        // Without store-and-resolve the attachment's store action cannot change once encoded.
        const mtl::Texture* texture = MetalSurfaceTexture(surface);
        bool attached = false;
        for (int i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            attached |= texture != nullptr && MetalSurfaceTexture(m_Setup.color[i]) == texture;
        attached |= texture != nullptr && MetalSurfaceTexture(m_Setup.depth) == texture;
        if (attached)
        {
            WriteLogEntry("Metal: Can't set kSurfaceUseResolvedBuffer surface flag after it has been set as an encoder "
                          "attachment if MTLStoreActionStoreAndMultisampleResolve is unsupported\n",
                          0, __FILE__, __LINE__, kLogModeError, 0);
            stored = flags & ~uint32_t(kSurfaceUseResolvedBuffer);
        }
    }
    SetSurfaceFlagByte(surface, uint8_t(stored));
}

void GfxDeviceMetal::SetTextureName(TextureID texture, const char* name)
{
    ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
    if (mtl::Texture* t = GetMetalTexture(texture))
        t->setLabel(name);
}

void GfxDeviceMetal::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (RenderColorSurfaceMetal* c = AsMetalColor(surface))
    {
        if (c->texture == nullptr)
            return;
        c->texture->setLabel(name);
        if (c->resolveTexture != nullptr)
            c->resolveTexture->setLabel(name);
    }
    else if (RenderDepthSurfaceMetal* d = AsMetalDepth(surface))
    {
        if (d->texture == nullptr)
            return;
        d->texture->setLabel(name);
        for (mtl::Texture* t : {d->stencilTexture, d->resolvedDepthTexture, d->resolvedStencilTexture})
            if (t != nullptr)
                t->setLabel(name);
    }
}

void* GfxDeviceMetal::GetNativeComputeBufferPointer(ComputeBufferID id)
{
    BufferMetal* buffer = FindComputeBuffer(id);
    return buffer != nullptr ? static_cast<void*>(buffer->UseStorage()) : nullptr;
}

void GfxDeviceMetal::ResolveDepthIntoTexture(RenderSurfaceHandle, RenderSurfaceHandle depthHandle)
{
    RenderDepthSurfaceMetal* active = AsMetalDepth(m_Setup.depth);
    RenderDepthSurfaceMetal* destination = AsMetalDepth(depthHandle);
    if (active == nullptr || destination == nullptr || active->texture == nullptr || destination->texture == nullptr)
        return;
    SuspendRenderPass();
    EnsureCommandBuffer();
    if (m_Command.commandBuffer == nullptr)
        return;
    EndBlitOrComputeEncoder(m_Command);
    // Only what lies in both textures is copied.
    const uint64_t w = std::min<uint64_t>(uint64_t(active->width), destination->texture->width());
    const uint64_t h = std::min<uint64_t>(uint64_t(active->height), destination->texture->height());
    mtl::BlitCommandEncoder* blit = m_Command.commandBuffer->blitCommandEncoder();
    blit->copyFromTexture(active->texture, 0, 0, mtl::Origin{0, 0, 0}, mtl::Size{w, h, 1}, destination->texture, 0, 0,
                          mtl::Origin{0, 0, 0});
    blit->endEncoding();
}
