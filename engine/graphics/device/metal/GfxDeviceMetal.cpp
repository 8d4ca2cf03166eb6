#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/GpuProgramMetal.h"
#include "engine/graphics/device/metal/MetalConstantMemory.h"
#include "engine/graphics/device/metal/MetalPipelines.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/metal/BufferMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "engine/graphics/device/metal/MetalSurfaces.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/metal/MtlCommands.h"

namespace gfxmetal_detail
{
const MetalCapsData& Caps()
{
    return GetMetalCapsData(GetGraphicsCaps());
}

// Setup bytes compared by SetRenderTargetsImpl: the nine surfaces, colour count, mip, face
// and slice.
const size_t kSetupCompareBytes = offsetof(RenderTargetSetup, flags);
static_assert(kSetupCompareBytes == 88, "the compared part of the setup is 88 bytes");

mtl::LoadAction ToLoadAction(uint8_t code)
{
    return code == kGfxRTLoadActionDontCare ? mtl::LoadActionDontCare
           : code == kGfxRTLoadActionClear  ? mtl::LoadActionClear
                                            : mtl::LoadActionLoad;
}

enum PluginDeviceEvent : int32_t
{
    kPluginDeviceEventInitialize = 0,
    kPluginDeviceEventShutdown = 1,
};
} // namespace gfxmetal_detail

// --- Frame semaphore -------------------------------------------------------------------------

MetalFrameSemaphore::MetalFrameSemaphore(int32_t ceiling) : m_Count(0), m_Ceiling(ceiling)
{
    for (int32_t i = 0; i < ceiling; ++i)
        Signal(1);
}

void MetalFrameSemaphore::Wait()
{
    if (m_Count.load() == kDisabled)
        return;
    const int32_t old = m_Count.fetch_sub(1);
    if (old <= 0)
        m_Semaphore.WaitForSignal();
}

void MetalFrameSemaphore::Signal(int32_t n)
{
    int32_t current = m_Count.load();
    int32_t next;
    do
    {
        if (current == kDisabled)
            return;
        next = std::min(current + n, m_Ceiling);
    } while (!m_Count.compare_exchange_weak(current, next));
    // One wake-up for each unit that lifted the count from below zero.
    for (int32_t v = current; v < next; ++v)
        if (v < 0)
            m_Semaphore.Signal();
}

// --- Creation and destruction ------------------------------------------------------------------

GfxDevice* CreateMetalDevice()
{
    ResolveMetalClasses();
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    if (platform.notifyInitMainDisplayRendering)
        platform.notifyInitMainDisplayRendering();
    mtl::Device* device = platform.getMetalDevice ? static_cast<mtl::Device*>(platform.getMetalDevice()) : nullptr;
    SetMetalDeviceObject(device);
    if (device == nullptr)
        return nullptr;
    InitMetalCaps(GetGraphicsCaps(), device);
    return QUARN_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 16)(device);
}

void RegisterMetalGfxDevice()
{
    RegisterMetalDeviceFactory([](int32_t) { return CreateMetalDevice(); });
    RegisterGpuProgramMetalFactory();
}

GfxDeviceMetal::GfxDeviceMetal(mtl::Device* device)
    : GfxThreadableDevice(kMemGfxDevice), m_Device(mtl::Retain(device)), m_Scratch(nullptr), m_FrameSemaphore(4)
{
    m_Renderer = kGfxRendererMetal;
    m_State.globalDepthBias = 0.0f;
    m_State.globalSlopeDepthBias = 0.0f;
    m_State.stateDirty = true;
    m_MaxBufferedFrames = 4;
    std::memset(static_cast<void*>(&m_Setup), 0, sizeof(m_Setup));

    m_BackColor = static_cast<RenderColorSurfaceMetal*>(AllocRenderSurface(true));
    m_BackDepth = static_cast<RenderDepthSurfaceMetal*>(AllocRenderSurface(false));
    for (RenderSurfaceBase* s : {static_cast<RenderSurfaceBase*>(m_BackColor), static_cast<RenderSurfaceBase*>(m_BackDepth)})
    {
        s->samples = 1;
        s->dim = kMetalSurfaceDim2D;
        s->backBuffer = true;
    }
    m_BackBufferColor = m_BackColor;
    m_BackBufferDepth = m_BackDepth;
    m_BackBufferDepthFormat = m_DefaultDepthFormat;

    m_Scratch = QUARN_NEW(MetalScratchBuffer, kMemGfxDevice)(MetalScratchBuffer::kKindDevice, 0x400000, 16, 4);
    m_Constants = QUARN_NEW(MetalConstantMemory, kMemGfxDevice)(m_Scratch);
    m_Constants->BeginConstantFrame();
    CreatePipelineState();
    m_FormatIndex = -1;
    ClearRandomWriteTargets();
    InvalidateState();
    ResetFrameStats();

    m_DefaultValueBuffer = m_Device != nullptr ? m_Device->newBufferWithLength(16, 0) : nullptr;
    if (m_DefaultValueBuffer != nullptr)
    {
        const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(m_DefaultValueBuffer->contents(), ones, sizeof(ones));
    }
    m_Textures.defaultEntry.samplerKey.wrapU = 1;
    m_Textures.defaultEntry.samplerKey.wrapV = 1;
    m_Textures.defaultEntry.samplerKey.wrapW = 1;

    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if (hooks.notifyPluginsGfxDeviceEvent)
        hooks.notifyPluginsGfxDeviceEvent(m_Device, kGfxRendererMetal, gfxmetal_detail::kPluginDeviceEventInitialize);
}

GfxDeviceMetal::~GfxDeviceMetal()
{
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if (hooks.notifyPluginsGfxDeviceEvent)
        hooks.notifyPluginsGfxDeviceEvent(m_Device, kGfxRendererMetal, gfxmetal_detail::kPluginDeviceEventShutdown);
    // Completion handlers of committed buffers signal this device's semaphore: wait for the
    // newest (buffers complete in order).
    if (m_LastCommitted != nullptr)
        m_LastCommitted->waitUntilCompleted();
    mtl::Release(m_LastCommitted);
    m_LastCommitted = nullptr;

    CleanupSharedBuffers();
    // The dynamic VBO borrows the scratch buffer deleted below.
    if (DynamicVBO* vbo = m_DynamicVBO.exchange(nullptr))
        QUARN_DELETE(vbo, kMemRenderer);
    QUARN_DELETE(m_Constants, kMemGfxDevice);
    QUARN_DELETE(m_Scratch, kMemGfxDevice);
    DestroyTextureState();

    ReleaseRetiredChunks(GetMetalRetiredChunks(), true);
    ReleaseCommandState(m_Command);
    mtl::Release(m_DefaultValueBuffer);
    mtl::Release(m_Queue);
    ReleaseSurfaceTextures(m_BackColor);
    ReleaseSurfaceTextures(m_BackDepth);
    GfxDevice::DeallocRenderSurface(m_BackColor);
    GfxDevice::DeallocRenderSurface(m_BackDepth);
    m_BackBufferColor = nullptr;
    m_BackBufferDepth = nullptr;
    DestroyClearResources();
    DestroyPipelineState();
    ReleaseComputePipelines();
    mtl::Release(m_Device);
}

void* GfxDeviceMetal::GetNativeGfxDevice()
{
    return m_Device;
}

// --- Command buffers -------------------------------------------------------------------------

mtl::CommandQueue* GfxDeviceMetal::GetCommandQueue()
{
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    mtl::CommandQueue* queue =
        platform.getMetalCommandQueue ? static_cast<mtl::CommandQueue*>(platform.getMetalCommandQueue()) : nullptr;
    if (queue != nullptr)
        mtl::Assign(m_Queue, queue);
    return m_Queue;
}

void GfxDeviceMetal::EnsureCommandBuffer()
{
    mtl::CommandQueue* queue = GetCommandQueue();
    if (m_Command.commandBuffer == nullptr)
        BeginCommandBuffer(m_Command, queue);
}

void GfxDeviceMetal::CommitCommandBuffer(bool wait)
{
    mtl::Assign(m_LastCommitted, m_Command.commandBuffer);
    // Closing the constant memory marks the scratch allocations committed.
    m_Constants->EndConstantFrame();
    ::CommitCommandBuffer(m_Command, nullptr, wait);
}

void GfxDeviceMetal::WaitForCommandBuffer(BufferMetal* buffer, mtl::CommandBuffer* cb)
{
    if (cb == nullptr)
        return;
    if (cb->status() < mtl::CommandBufferStatusCommitted)
    {
        // The GPU write is in the current, unsubmitted command buffer.
        if (m_Command.renderEncoder != nullptr)
            EndRenderPass();
        if (buffer != nullptr)
            buffer->gpuWritePending = false;
        CommitCommandBuffer(false);
        BeginCommandBuffer(m_Command, GetCommandQueue());
    }
    // An errored buffer counts as finished.
    if (cb->status() <= mtl::CommandBufferStatusScheduled)
        cb->waitUntilCompleted();
    if (buffer != nullptr && buffer->gpuWritePending)
    {
        if (m_Command.renderEncoder != nullptr)
            EndRenderPass();
        CommitCommandBuffer(true);
        BeginCommandBuffer(m_Command, GetCommandQueue());
        buffer->gpuWritePending = false;
    }
}

void GfxDeviceMetal::WaitForGPUWrites(BufferMetal* buffer)
{
    if (buffer == nullptr || buffer->lastWriteCommandBuffer == nullptr)
        return;
    mtl::CommandBuffer* cb = mtl::Retain(buffer->lastWriteCommandBuffer);
    WaitForCommandBuffer(buffer, cb);
    cb->release();
    mtl::Release(buffer->lastWriteCommandBuffer);
    buffer->lastWriteCommandBuffer = nullptr;
}

void GfxDeviceMetal::WaitForCounterWrites(BufferMetal* buffer)
{
    if (buffer == nullptr || buffer->lastCounterCommandBuffer == nullptr)
        return;
    mtl::CommandBuffer* cb = mtl::Retain(buffer->lastCounterCommandBuffer);
    WaitForCommandBuffer(buffer, cb);
    cb->release();
    mtl::Release(buffer->lastCounterCommandBuffer);
    buffer->lastCounterCommandBuffer = nullptr;
}

// --- Frames ----------------------------------------------------------------------------------

void GfxDeviceMetal::InvalidateState()
{
    // No pipeline is bound on a new encoder; the cull and back-face settings stay.
    m_BoundPipeline = nullptr;
    m_StateEncoder = nullptr;
    m_BoundComputePipeline = nullptr;
    m_State.stateDirty = true;
    m_StencilRef = -1;
    m_RasterDirty = true;
    m_DepthStencilDirty = true;
}

void GfxDeviceMetal::BeginFrame()
{
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    if (m_LastBegunFrame != GetMetalFrameCounter())
    {
        if (platform.startFrameRendering)
            platform.startFrameRendering();
        RenderSurfaceBase* color = platform.getMainDisplayColorSurface ? platform.getMainDisplayColorSurface() : nullptr;
        RenderSurfaceBase* depth = platform.getMainDisplayDepthSurface ? platform.getMainDisplayDepthSurface() : nullptr;
        if (color != nullptr)
            CopyRenderSurfaceDesc(m_BackColor, color);
        if (depth != nullptr)
            CopyRenderSurfaceDesc(m_BackDepth, depth);
        m_BackColor->backBuffer = true;
        m_BackDepth->backBuffer = true;
        m_LastBegunFrame = GetMetalFrameCounter();
    }
    EnsureCommandBuffer();
    m_State.insideFrame = true;
    m_State.stateDirty = true;
}

void GfxDeviceMetal::EndFrame()
{
    m_State.insideFrame = false;
    m_State.stateDirty = true;
}

void GfxDeviceMetal::PresentFrame()
{
    EndRenderPass();
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    MetalPresentFrameStats record{&m_Stats, GetMetalFrameCounter()};
    if (platform.notifyPresent)
        platform.notifyPresent(&record);
    if (platform.endFrameRendering)
        platform.endFrameRendering();

    // At most four frames in flight.
    m_FrameSemaphore.Wait();
    if (m_Command.commandBuffer != nullptr)
    {
        const int32_t frame = GetMetalFrameCounter();
        MetalFrameSemaphore* semaphore = &m_FrameSemaphore;
        m_Command.commandBuffer->addCompletedHandler([frame, semaphore](mtl::CommandBuffer*) {
            SetMetalLastCompletedFrame(frame);
            semaphore->Signal(1);
        });
    }
    else
        m_FrameSemaphore.Signal(1);
    CommitCommandBuffer(false);

    // The next frame.
    AdvanceMetalFrameCounter();
    EnsureCommandBuffer();
    RenderSurfaceBase* color = platform.getMainDisplayColorSurface ? platform.getMainDisplayColorSurface() : nullptr;
    RenderSurfaceBase* depth = platform.getMainDisplayDepthSurface ? platform.getMainDisplayDepthSurface() : nullptr;
    SetBackBufferColorDepthSurface(color != nullptr ? GetRealRenderSurface(color) : nullptr,
                                   depth != nullptr ? GetRealRenderSurface(depth) : nullptr);
    m_BackColor->contentsHint = 1;
    m_BackDepth->contentsHint = 1;
    if (gfxmetal_detail::Caps().hasDepthResolve)
    {
        m_BackColor->flagByte = 0;
        m_BackDepth->flagByte = 0;
    }
    SetBackBufferAsRenderTarget();
    m_Scratch->FrameUpdate();
    m_Constants->BeginConstantFrame();
    ReleaseRetiredChunks(GetMetalRetiredChunks(), false);
}

void GfxDeviceMetal::FlushRendering() {}

void GfxDeviceMetal::FinishRendering() {}

void GfxDeviceMetal::SetBackBufferAsRenderTarget()
{
    // One colour surface, mip 0, face -1, slice 0; the surfaces' load and store bytes move into
    // the setup.
    RenderTargetSetup setup;
    std::memset(static_cast<void*>(&setup), 0, sizeof(setup));
    setup.color[0] = m_BackColor;
    setup.depth = m_BackDepth;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    setup.colorLoadAction[0] = m_BackColor->loadAction;
    setup.colorStoreAction[0] = m_BackColor->storeAction;
    setup.depthLoadAction = m_BackDepth->loadAction;
    setup.depthStoreAction = m_BackDepth->storeAction;
    m_BackColor->loadAction = m_BackColor->storeAction = 0;
    m_BackDepth->loadAction = m_BackDepth->storeAction = 0;
    SetRenderTargets(setup);
}

void GfxDeviceMetal::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxThreadableDevice::SetBackBufferColorDepthSurface(color, depth);
    EndRenderPass();
}

// --- Render targets and passes ---------------------------------------------------------------

RenderSurfaceHandle GfxDeviceMetal::GetActiveRenderColorSurface(int index) const
{
    return index >= 0 && index < m_Setup.colorCount && index < kMaxSupportedRenderTargets ? m_Setup.color[index]
                                                                                          : nullptr;
}

RenderSurfaceHandle GfxDeviceMetal::GetActiveRenderDepthSurface() const
{
    return m_Setup.depth;
}

int GfxDeviceMetal::GetActiveRenderTargetCount() const
{
    return m_Setup.colorCount;
}

void GfxDeviceMetal::DiscardContents(RenderSurfaceHandle& handle)
{
    if (RenderColorSurfaceMetal* c = AsMetalColor(handle))
        c->contentsHint = 2;
    else if (RenderDepthSurfaceMetal* d = AsMetalDepth(handle))
        d->contentsHint = 2;
}

void GfxDeviceMetal::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    if (std::memcmp(&setup, &m_Setup, gfxmetal_detail::kSetupCompareBytes) == 0)
        return;
    m_FormatIndex = -1;
    m_Stats.renderTargetChanges += 1;
    ApplyRenderTargetSetup(setup);
}

void GfxDeviceMetal::ApplyRenderTargetSetup(const RenderTargetSetup& setup)
{
    if (gfxmetal_detail::Caps().resetMSAASurfaceFlagsOnSwitch)
    {
        for (int i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        {
            RenderSurfaceBase* s = m_Setup.color[i];
            if (s != nullptr && s->samples > 1 && setup.color[i] != s)
                SetSurfaceFlagByte(s, 0);
        }
        if (m_Setup.depth != nullptr && m_Setup.depth->samples > 1 && setup.depth != m_Setup.depth)
            SetSurfaceFlagByte(m_Setup.depth, 0);
    }
    EndRenderPass();
    m_Setup = setup;
    m_RenderPassOpen = false;
    const RenderSurfaceBase* first = m_Setup.color[0];
    const int mip = std::max(0, m_Setup.mipLevel);
    const int w = first != nullptr ? std::max(1, first->width >> std::min(mip, 30)) : 0;
    const int h = first != nullptr ? std::max(1, first->height >> std::min(mip, 30)) : 0;
    m_AppliedViewport = RectInt{0, 0, w, h};
    m_AppliedScissor = RectInt{0, 0, w, h};
}

void GfxDeviceMetal::EndRenderPass()
{
    if (!m_RenderPassOpen)
        return;
    EndRenderEncoder(m_Command);
    for (int i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderSurfaceBase* s = m_Setup.color[i];
        mtl::Texture* texture = MetalSurfaceTexture(s);
        if (texture == nullptr || (s->flags & 0x82) != 0x82)
            continue;
        if (m_Command.commandBuffer == nullptr)
            continue;
        if (mtl::BlitCommandEncoder* blit = m_Command.commandBuffer->blitCommandEncoder())
        {
            blit->generateMipmapsForTexture(texture);
            blit->endEncoding();
        }
    }
    m_Setup.color[0] = m_BackColor;
    m_Setup.depth = m_BackDepth;
    m_Setup.mipLevel = 0;
    m_AppliedViewport = RectInt{0, 0, m_BackColor->width, m_BackColor->height};
    m_AppliedScissor = m_AppliedViewport;
    m_RenderPassOpen = false;
    m_FormatIndex = -1;
}

void GfxDeviceMetal::SuspendRenderPass()
{
    if (m_Command.renderEncoder != nullptr)
        EndRenderEncoder(m_Command);
    m_RenderPassOpen = false;
}

void GfxDeviceMetal::EnsureRenderPass()
{
    if (m_RenderPassOpen)
        return;
    const float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    OpenRenderPass(0, color, 1.0f, 0);
}

void GfxDeviceMetal::GenerateMips(RenderSurfaceBase* surface)
{
    mtl::Texture* texture = MetalSurfaceTexture(surface);
    if (texture == nullptr || (surface->flags & kSurfaceCreateMipmap) == 0)
        return;
    SuspendRenderPass();
    EnsureCommandBuffer();
    if (m_Command.commandBuffer == nullptr)
        return;
    EndBlitOrComputeEncoder(m_Command);
    if (mtl::BlitCommandEncoder* blit = m_Command.commandBuffer->blitCommandEncoder())
    {
        blit->generateMipmapsForTexture(texture);
        blit->endEncoding();
    }
}

namespace gfxmetal_detail
{
void SetLevelSlicePlane(mtl::RenderPassAttachmentDescriptor* a, mtl::Texture* texture, const RenderSurfaceBase* s,
                        const RenderTargetSetup& setup)
{
    const int levels = texture != nullptr ? int(texture->mipmapLevelCount()) : 1;
    a->level = texture != nullptr ? uint64_t(std::clamp(setup.mipLevel, 0, std::max(0, levels - 1))) : 0;
    a->slice = 0;
    a->depthPlane = 0;
    if (s == nullptr)
        return;
    if (s->dim == kMetalSurfaceDim3D)
        a->depthPlane = uint64_t(std::max(0, setup.depthSlice));
    else if (s->dim == kMetalSurfaceDim2DArray)
        a->slice = uint64_t(std::max(0, setup.depthSlice));
    else if (s->dim == kMetalSurfaceDimCube)
        a->slice = uint64_t(std::clamp(setup.cubemapFace, 0, 5));
}
} // namespace gfxmetal_detail

void GfxDeviceMetal::OpenRenderPass(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    const MetalCapsData& caps = gfxmetal_detail::Caps();
    const bool storeAndResolve = caps.hasStoreAndMultisampleResolve != 0;
    mtl::RenderPassDescriptor* desc =
        dynamic_cast<mtl::RenderPassDescriptor*>(NewMetalInstance(kMetalClassRenderPassDescriptor));
    if (desc == nullptr)
        desc = new mtl::RenderPassDescriptor();

    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    for (int i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderColorSurfaceMetal* s = AsMetalColor(m_Setup.color[i]);
        // The display's surface may have no texture until its drawable is fetched.
        if (s == nullptr || (s->texture == nullptr && s->drawableSource == nullptr))
            continue;
        mtl::Texture* attach = s->texture;
        mtl::Texture* resolve = s->samples >= 2 ? s->resolveTexture : nullptr;
        if (resolve != nullptr && (s->flagByte & kSurfaceUseResolvedBuffer) && !storeAndResolve)
        {
            attach = resolve;
            resolve = nullptr;
        }
        if (s->drawableSource != nullptr)
        {
            mtl::Texture* drawable = platform.acquireDrawableTexture
                                         ? static_cast<mtl::Texture*>(platform.acquireDrawableTexture(s->drawableSource))
                                         : nullptr;
            if (drawable != nullptr)
            {
                if (s->resolveTexture != nullptr)
                    mtl::Assign(s->resolveTexture, drawable);
                else
                    mtl::Assign(s->texture, drawable);
                if (resolve != nullptr)
                    resolve = drawable;
                else
                    attach = drawable;
            }
            s->drawableSource = nullptr;
        }
        if (attach == nullptr)
            continue;
        mtl::RenderPassColorAttachmentDescriptor* a = desc->colorAttachment(uint32_t(i));
        a->setTexture(attach);
        gfxmetal_detail::SetLevelSlicePlane(a, attach, s, m_Setup);
        a->clearColor = mtl::ClearColor{color[0], color[1], color[2], color[3]};
        a->loadAction = (clearFlags & 1) ? mtl::LoadActionClear : gfxmetal_detail::ToLoadAction(m_Setup.colorLoadAction[i]);
        if (m_Setup.colorStoreAction[i] == 1)
            a->storeAction = mtl::StoreActionDontCare;
        else if (resolve != nullptr)
            a->storeAction = storeAndResolve ? mtl::StoreActionStoreAndMultisampleResolve
                                             : mtl::StoreActionMultisampleResolve;
        else
            a->storeAction = mtl::StoreActionStore;
        a->setResolveTexture(resolve);
    }

    RenderDepthSurfaceMetal* d = AsMetalDepth(m_Setup.depth);
    if (d != nullptr)
    {
        const bool useResolved = (d->flagByte & kSurfaceUseResolvedBuffer) != 0 && !storeAndResolve;
        if (d->samples > 1)
        {
            if (useResolved && d->resolvedDepthTexture == nullptr)
                CreateResolvedDepthTextures(d, d->depthFormat != 0 ? d->depthFormat : m_DefaultDepthFormat);
            m_Setup.depthStoreAction = 1;
        }
        const bool resolveInto = (d->flagByte & kSurfaceUseResolvedBuffer) == 0 && caps.hasDepthResolve &&
                                 !storeAndResolve;
        struct Plane
        {
            mtl::RenderPassAttachmentDescriptor* attachment;
            mtl::Texture* texture;
            mtl::Texture* resolved;
            uint32_t clearBit;
        };
        const Plane planes[2] = {{desc->depthAttachment(), d->texture, d->resolvedDepthTexture, 2},
                                 {desc->stencilAttachment(), d->stencilTexture, d->resolvedStencilTexture, 4}};
        for (const Plane& p : planes)
        {
            if (p.texture == nullptr)
                continue;
            mtl::Texture* tex = useResolved && p.resolved != nullptr ? p.resolved : p.texture;
            p.attachment->setTexture(tex);
            gfxmetal_detail::SetLevelSlicePlane(p.attachment, tex, d, m_Setup);
            if ((clearFlags & p.clearBit) || m_Setup.depthLoadAction == kGfxRTLoadActionClear)
                p.attachment->loadAction = mtl::LoadActionClear;
            else if (m_Setup.depthLoadAction == kGfxRTLoadActionDontCare)
                p.attachment->loadAction = mtl::LoadActionDontCare;
            else
                p.attachment->loadAction = mtl::LoadActionLoad;
            p.attachment->storeAction = m_Setup.depthStoreAction == 1 ? mtl::StoreActionDontCare : mtl::StoreActionStore;
            if (p.resolved != nullptr && resolveInto)
            {
                p.attachment->storeAction = mtl::StoreActionMultisampleResolve;
                p.attachment->setResolveTexture(p.resolved);
            }
        }
        // Reversed depth.
        desc->depthAttachment()->clearDepth = 1.0 - double(depth);
        desc->stencilAttachment()->clearStencil = uint32_t(stencil);
    }

    EnsureCommandBuffer();
    EndBlitOrComputeEncoder(m_Command);
    BeginRenderEncoder(m_Command, desc);
    desc->release();
    if (m_Command.renderEncoder != nullptr)
        RebindTexturesAndSamplers(m_Command.renderEncoder);
    InvalidateState();
    m_RenderPassOpen = true;
    ApplyViewport();
    ApplyScissor();
}

// --- Viewport and scissor --------------------------------------------------------------------

void GfxDeviceMetal::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    RectInt applied = rect;
    const RenderSurfaceBase* first = m_Setup.colorCount > 0 ? m_Setup.color[0] : nullptr;
    if (first != nullptr && first->backBuffer)
    {
        applied.y = std::max(0, first->height - rect.y - rect.height);
        applied.height = std::max(0, applied.height);
    }
    m_AppliedViewport = applied;
    ApplyViewport();
}

void GfxDeviceMetal::ApplyViewport()
{
    if (!m_RenderPassOpen || m_Command.renderEncoder == nullptr)
        return;
    const RectInt& r = m_AppliedViewport;
    m_Command.renderEncoder->setViewport(mtl::Viewport{double(r.x), double(r.y), double(r.width), double(r.height), 0.0, 1.0});
}

void GfxDeviceMetal::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorEnabled = true;
    RectInt applied = rect;
    const RenderSurfaceBase* first = m_Setup.colorCount > 0 ? m_Setup.color[0] : nullptr;
    if (first != nullptr && first->backBuffer)
    {
        applied.y = std::max(0, first->height - rect.y - rect.height);
        applied.height = std::max(0, applied.height);
    }
    m_AppliedScissor = applied;
    ApplyScissor();
}

void GfxDeviceMetal::DisableScissor()
{
    const RenderSurfaceBase* first = m_Setup.color[0];
    m_AppliedScissor = RectInt{0, 0, first != nullptr ? first->width : 0, first != nullptr ? first->height : 0};
    ApplyScissor();
    m_ScissorEnabled = false;
}

void GfxDeviceMetal::ApplyScissor()
{
    if (!m_RenderPassOpen || !m_ScissorEnabled || m_Command.renderEncoder == nullptr)
        return;
    const RectInt& r = m_AppliedScissor;
    m_Command.renderEncoder->setScissorRect(mtl::ScissorRect{uint64_t(std::max(0, r.x)), uint64_t(std::max(0, r.y)),
                                                             uint64_t(std::max(0, r.width)),
                                                             uint64_t(std::max(0, r.height))});
}

// --- Buffers ---------------------------------------------------------------------------------

GfxBuffer* GfxDeviceMetal::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t)
{
    BufferMetal* buffer = QUARN_NEW_ALIGNED(BufferMetal, kMemGfxDevice, 16)(*this, desc, initialData, true);
    if (initialData != nullptr)
        CountBufferUpload(desc, desc.size);
    LinkBuffer(buffer);
    return buffer;
}

void GfxDeviceMetal::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || data == nullptr)
        return;
    b->Update(data);
    CountBufferUpload(b->GetDesc(), b->GetDesc().size);
}

void* GfxDeviceMetal::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    return buffer != nullptr ? static_cast<BufferMetal*>(buffer)->BeginWrite(offset, size) : nullptr;
}

void GfxDeviceMetal::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    static_cast<BufferMetal*>(buffer)->EndWrite();
    CountBufferUpload(buffer->GetDesc(), bytesWritten);
}

void GfxDeviceMetal::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    CompleteGeometryJobsWritingTo(buffer);
    UnlinkBuffer(buffer);
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    QUARN_DELETE(b, kMemGfxDevice);
}

void GfxDeviceMetal::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (buffer != nullptr)
        static_cast<BufferMetal*>(buffer)->SetName(name);
}

void* GfxDeviceMetal::GetNativeVertexBufferPointer(GfxBuffer* buffer)
{
    return buffer != nullptr ? static_cast<BufferMetal*>(buffer)->UseStorage() : nullptr;
}

void* GfxDeviceMetal::GetNativeIndexBufferPointer(GfxBuffer* buffer)
{
    return buffer != nullptr ? static_cast<BufferMetal*>(buffer)->UseStorage() : nullptr;
}

void GfxDeviceMetal::CountBufferUpload(const GfxBufferDesc& desc, uint64_t bytes)
{
    if (desc.target & kGfxBufferTargetVertex)
    {
        m_Stats.vertexUploads += 1;
        m_Stats.vertexUploadBytes += bytes;
    }
    if (desc.target & kGfxBufferTargetIndex)
    {
        m_Stats.indexUploads += 1;
        m_Stats.indexUploadBytes += bytes;
    }
}

void GfxDeviceMetal::RegisterComputeBuffer(ComputeBufferID id, BufferMetal* buffer)
{
    m_ComputeBuffers[id] = buffer;
}

void GfxDeviceMetal::UnregisterComputeBuffer(ComputeBufferID id, BufferMetal* buffer)
{
    auto it = m_ComputeBuffers.find(id);
    if (it != m_ComputeBuffers.end() && it->second == buffer)
        m_ComputeBuffers.erase(it);
}

BufferMetal* GfxDeviceMetal::FindComputeBuffer(ComputeBufferID id) const
{
    auto it = m_ComputeBuffers.find(id);
    return it != m_ComputeBuffers.end() ? it->second : nullptr;
}

