#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include <atomic>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/threaded/GfxCommandRecords.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/device/threaded/GfxDeviceThreadingHooks.h"
#include "engine/graphics/device/threaded/ThreadedDynamicVBO.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/settings/PlayerSettings.h"

template <typename T> bool GfxRawBytesLess<T>::operator()(const T& a, const T& b) const
{
    return std::memcmp(&a, &b, sizeof(T)) < 0;
}

GfxRecordingContext::GfxRecordingContext()
    : stream(nullptr)
    , calledLists(kMemGfxDevice)
    , notRecordable(0)
    , shadersSet(0)
    , stageActive{0, 0, 0, 0, 0, 0}
    , stencilRefWhenDisabled(0)
{
}

GfxRecordingContext::~GfxRecordingContext()
{
    // A recording abandoned with its client: the references it took on called lists.
    for (ThreadedDisplayList* list : calledLists)
        list->Release();
}

void GfxRecordingContext::Reset()
{
    if (stream != nullptr && stream->GetMode() == kModeGrowable)
        stream->ResetGrowable();
    patches.Clear();
    for (ThreadedDisplayList* list : calledLists)
        list->Release();
    calledLists.clear();
    notRecordable = 0;
    shadersSet = 0;
    stencilRefWhenDisabled = 0;
}

namespace gfxdeviceclient_detail
{
void SetIdentityMatrices(GfxDeviceState& state)
{
    for (int i = 0; i < 6; ++i)
        state.builtinMatrices[i].SetIdentity();
}

std::atomic<void (*)()> g_OtherThreadFenceWaitHook{nullptr};

uint32_t NextFence(uint32_t value)
{
    return value == 0xFFFFFFFFu ? 1u : value + 1u;
}

// Geometry jobs replayed (or forwarded) onto the real device name the client's buffer proxies:
// the real device maps the buffers behind them.
GfxBuffer* RealBufferOfProxy(GfxBuffer* buffer)
{
    return buffer != nullptr ? static_cast<ThreadedBuffer*>(buffer)->real : nullptr;
}
} // namespace gfxdeviceclient_detail

// --- Creation and destruction ---------------------------------------------------------------

GfxDeviceClient::GfxDeviceClient(MemLabelId label, bool threaded, uint32_t flags, uint32_t streamSize)
    : GfxDevice(label)
    , m_Flags(flags)
    , m_Worker(nullptr)
    , m_ImmediatePlayer(nullptr)
    , m_RealDevice(nullptr)
    , m_Threaded(threaded)
    , m_Recording(threaded)
    , m_RecordingDepth(0)
    , m_CurrentStream(nullptr)
    , m_CurrentContext(nullptr)
    , m_Viewport{0, 0, 0, 0}
    , m_ScissorRect{0, 0, 0, 0}
    , m_ScissorState(-1)
    , m_ActiveColors{}
    , m_ActiveDepth(nullptr)
    , m_ActiveColorCount(1)
    , m_RandomWriteTarget(0)
    , m_PresentPending(0)
    , m_Wireframe(0)
    , m_SRGBWrite(0)
    , m_FrameNumber(0)
    , m_FenceCounter(0)
    , m_OwnershipNesting(0)
    , m_RecorderThread(Thread::GetCurrentThreadID())
    , m_VRDeviceData(nullptr)
    , m_WriterWaitAtStatsBegin(0.0)
    , m_BackBufferColorProxy(nullptr)
    , m_BackBufferDepthProxy(nullptr)
    , m_VertexDeclarations(nullptr)
    , m_ConstantBufferHolders(kMemGfxThread)
    , m_OwnDynamicVBO(nullptr)
{
    m_IsThreadable = false;
    gfxdeviceclient_detail::SetIdentityMatrices(m_State);
    m_State.builtinParamsDirty = true;
    m_State.stateDirty = true;
    m_State.worldViewDirty = false;
    m_State.activeCubemapFace = -1;
    m_State.activeMipLevel = 0;
    m_State.activeDepthSlice = 0;

    ThreadedStreamBuffer* mainStream = QUARN_NEW_ALIGNED(ThreadedStreamBuffer, kMemGfxThread, 64)();
    if (threaded)
        mainStream->Create(kModeThreaded, streamSize, label);
    m_Contexts[0].stream = mainStream;
    ThreadedStreamBuffer* listStream = QUARN_NEW_ALIGNED(ThreadedStreamBuffer, kMemGfxThread, 64)();
    listStream->Create(kModeGrowable, 0, label);
    m_Contexts[1].stream = listStream;
    m_CurrentContext = &m_Contexts[0];
    m_CurrentStream = mainStream;

    if ((flags & (kGfxCreateNoRealDevice | kGfxCreateSecondary)) == 0)
        m_Worker = QUARN_NEW_ALIGNED(GfxDeviceWorker, kMemGfxThread, 64)(4, mainStream);

    for (int i = 0; i < 2; ++i)
    {
        RenderSurfaceProxy* proxy = new RenderSurfaceProxy();
        std::memset(static_cast<void*>(proxy), 0, sizeof(*proxy));
        proxy->samples = 1;
        proxy->dim = 2;
        proxy->colorSurface = i == 0;
        proxy->backBuffer = true;
        (i == 0 ? m_BackBufferColorProxy : m_BackBufferDepthProxy) = proxy;
    }
    m_VertexDeclarations = ThreadedVertexDeclarationCache::AddReference();
    SetGeometryJobRealBufferFunc(&gfxdeviceclient_detail::RealBufferOfProxy);
}

GfxDeviceClient::~GfxDeviceClient()
{
    // The default vertex streams and immediate-mode state are this device's: their deletion
    // is recorded while the worker still runs.
    CleanupSharedBuffers();
    // The stream is this client's (the base would hand it to the module's deletion hook).
    if (m_OwnDynamicVBO != nullptr)
    {
        ForgetDynamicVBO();
        QuarnDeleteObject(m_OwnDynamicVBO, kMemGfxDevice);
        m_OwnDynamicVBO = nullptr;
    }
    if (m_VertexDeclarations != nullptr)
        ThreadedVertexDeclarationCache::RemoveReference();
    m_VertexDeclarations = nullptr;

    if (m_Threaded && m_RealDevice != nullptr)
    {
        // The worker acknowledges quit after replaying everything written before it.
        m_CurrentStream = m_Contexts[0].stream;
        WriteCommand(kGfxCmd_Quit);
        Publish();
        if ((m_Flags & kGfxCreateSecondary) == 0)
        {
            WaitForReply();
            // The worker signals its quit from inside the replay and may still publish its read
            // position after it: its thread ends before the streams it reads are destroyed.
            if (m_Worker != nullptr)
                m_Worker->JoinThread();
        }
    }
    for (GfxRecordingContext& context : m_Contexts)
        if (context.stream != nullptr)
            context.stream->Destroy();
    m_CurrentStream = nullptr;
    m_CurrentContext = nullptr;

    if (m_ImmediatePlayer != nullptr)
        QuarnDeleteObject(m_ImmediatePlayer, kMemGfxThread);
    m_ImmediatePlayer = nullptr;
    if (m_Worker != nullptr)
        QuarnDeleteObject(m_Worker, kMemGfxThread);
    else if (m_RealDevice != nullptr)
    {
        // No worker (creation flag 0x20): the real device is this client's to destroy.
        if (GetRealGfxDevice() == m_RealDevice)
        {
            SetRealGfxDeviceThreadOwnership();
            DestroyRealGfxDevice();
        }
        else
            QuarnDeleteObject(m_RealDevice, kMemGfxDevice);
    }
    m_Worker = nullptr;
    m_RealDevice = nullptr;

    for (ComputeHandleHolder* holder : m_ConstantBufferHolders)
        if (holder != nullptr)
            QUARN_FREE(kMemGfxThread, holder);
    for (GfxRecordingContext& context : m_Contexts)
    {
        QuarnDeleteObject(context.stream, kMemGfxThread);
        context.stream = nullptr;
    }
    delete m_BackBufferColorProxy;
    delete m_BackBufferDepthProxy;
}

void GfxDeviceClient::AttachRealDevice(GfxThreadableDevice* device)
{
    m_RealDevice = device;
    if (m_Worker != nullptr)
        m_Worker->SetRealDevice(device);
}

GfxDevice* GfxDeviceClient::Create(int32_t renderer, uint32_t flags, uint32_t streamSize)
{
    if (flags & kGfxCreateDirect)
        return CreateRealGfxDevice(renderer, (flags & kGfxCreateBackEndFlag) != 0);

    ConsolePrintf("GfxDevice: creating device client; threaded=%i\n", int(flags & kGfxCreateThreaded));
    const bool threaded = (flags & kGfxCreateThreaded) != 0;
    SetGfxThreadingState(threaded ? 1 : 2);
    GfxDeviceClient* client =
        QUARN_NEW_ALIGNED(GfxDeviceClient, kMemGfxDevice, 32)(kMemGfxDevice, threaded, flags, streamSize);

    if (flags & kGfxCreateNoRealDevice)
    {
        client->m_Renderer = kGfxRendererNone;
        client->m_MaxBufferedFrames = 1;
        client->m_VRDeviceData = nullptr;
        return client;
    }

    GfxDevice* created = CreateRealGfxDevice(renderer, (flags & kGfxCreateBackEndFlag) != 0);
    // Both back ends derive from GfxThreadableDevice; not every one sets the threadable flag.
    GfxThreadableDevice* real = dynamic_cast<GfxThreadableDevice*>(created);
    if (real == nullptr)
    {
        if (created != nullptr)
            QuarnDeleteObject(created, kMemGfxDevice);
        SetGfxThreadingState(0);
        QuarnDeleteObject(client, kMemGfxDevice);
        return nullptr;
    }
    SetRealGfxDevice(real);
    SetRealGfxDeviceThreadOwnership();
    client->AttachRealDevice(real);
    if (threaded && (flags & kGfxCreateNoWorkerThread) == 0 && client->m_Worker != nullptr)
    {
        real->ReleaseThreadOwnership();
        client->m_Worker->StartThread();
    }

    client->m_Renderer = real->GetRenderer();
    client->m_MaxBufferedFrames = real->GetMaxBufferedFrames();
    client->m_BackBufferDepthFormat = real->GetBackBufferDepthFormat();
    client->m_VRDeviceData = real->GetVRDeviceData();
    client->PointBackBufferProxiesAtRealDevice();

    client->AcquireThreadOwnership();
    real->OnClientAttached(false);
    client->ReleaseThreadOwnership();
    return client;
}

void GfxDeviceClient::PointBackBufferProxiesAtRealDevice()
{
    if (m_RealDevice == nullptr)
        return;
    RenderSurfaceBase* color = m_RealDevice->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = m_RealDevice->GetBackBufferDepthSurface();
    m_BackBufferColorProxy->realSurface = color;
    m_BackBufferDepthProxy->realSurface = depth;
    if (color != nullptr)
        std::memcpy(static_cast<RenderSurfaceBase*>(m_BackBufferColorProxy), color, sizeof(RenderSurfaceBase));
    if (depth != nullptr)
        std::memcpy(static_cast<RenderSurfaceBase*>(m_BackBufferDepthProxy), depth, sizeof(RenderSurfaceBase));
    m_BackBufferColorProxy->backBuffer = true;
    m_BackBufferDepthProxy->backBuffer = true;
}

size_t GfxDeviceClient::GetStateCacheSize(int kind) const
{
    switch (kind)
    {
    case 0: return m_BlendStates.size();
    case 1: return m_DepthStates.size();
    case 2: return m_StencilStates.size();
    default: return m_RasterStates.size();
    }
}

// --- Writer helpers -------------------------------------------------------------------------

void GfxDeviceClient::WriteCommand(GfxCommandId id)
{
    WriteU32(id);
}

void GfxDeviceClient::WriteU32(uint32_t value)
{
    if (void* p = m_CurrentStream->GetWriteDataPointer(4, 4))
        std::memcpy(p, &value, 4);
}

void GfxDeviceClient::WriteF32(float value)
{
    if (void* p = m_CurrentStream->GetWriteDataPointer(4, 4))
        std::memcpy(p, &value, 4);
}

void GfxDeviceClient::WriteU64(uint64_t value)
{
    if (void* p = m_CurrentStream->GetWriteDataPointer(8, 4))
        std::memcpy(p, &value, 8);
}

void GfxDeviceClient::WriteA64(uint64_t value)
{
    if (void* p = m_CurrentStream->GetWriteDataPointer(8, 8))
        std::memcpy(p, &value, 8);
}

void GfxDeviceClient::WriteSurfaceDescription(const RenderSurfaceProxy* proxy)
{
    // The description as it is now: the main thread goes on changing the proxy (load and store
    // actions, flags) while the worker has still to read the command.
    if (void* p = WriteRecord(uint32_t(sizeof(RenderSurfaceBase)), true))
        if (proxy != nullptr)
            std::memcpy(p, static_cast<const RenderSurfaceBase*>(proxy), sizeof(RenderSurfaceBase));
}

void* GfxDeviceClient::WriteRecord(uint32_t size, bool align8)
{
    void* p = m_CurrentStream->GetWriteDataPointer(ThreadedStreamBuffer::AlignUp(size, 4), align8 ? 8 : 4);
    if (p != nullptr)
        std::memset(p, 0, ThreadedStreamBuffer::AlignUp(size, 4));
    return p;
}

void GfxDeviceClient::WriteBytes(const void* data, uint64_t size)
{
    if (size == 0)
        return;
    void* p = m_CurrentStream->GetWriteDataPointer(ThreadedStreamBuffer::AlignUp(uint32_t(size), 4), 4);
    if (p != nullptr)
        std::memcpy(p, data, size_t(size));
}

void GfxDeviceClient::WriteDataBlock(const void* data, uint64_t size, bool byReference)
{
    if (byReference)
    {
        WritePointer(data);
        Publish();
        return;
    }
    if (size > m_CurrentStream->GetStreamingThreshold() && m_RecordingDepth == 0)
    {
        m_CurrentStream->WriteStreamingData(data, uint32_t(size), 4, kStreamPieceSize);
        return;
    }
    Publish();
    WriteBytes(data, size);
    Publish();
}

// Payloads the stream format copies inline: in a ring they must fit, so those above half the
// ring travel in pieces instead (the reader applies the same rule).
void GfxDeviceClient::WriteInlineOrStreamed(const void* data, uint64_t size)
{
    ThreadedStreamBuffer& s = *m_CurrentStream;
    if (s.GetMode() == kModeThreaded && size > s.GetBufferSize() / 2)
        s.WriteStreamingData(data, uint32_t(size), 4, kStreamPieceSize);
    else
        WriteBytes(data, size);
}

void GfxDeviceClient::WriteText(const char* text, uint32_t length)
{
    void* p = m_CurrentStream->GetWriteDataPointer(ThreadedStreamBuffer::AlignUp(length, 4), 4);
    if (p == nullptr)
        return;
    std::memset(p, 0, ThreadedStreamBuffer::AlignUp(length, 4));
    if (text != nullptr && length > 1)
        std::memcpy(p, text, length - 1);
}

void GfxDeviceClient::Publish()
{
    m_CurrentStream->PublishWritePosition();
}

void GfxDeviceClient::WaitForReply()
{
    if (m_Worker == nullptr || (m_Flags & kGfxCreateSecondary) != 0)
        return;
    // A worker without a thread replays on the caller's thread when the caller waits; once it
    // has quit nothing will answer.
    if (m_Worker->GetThread() == nullptr)
    {
        if (m_Worker->IsQuitting())
            return;
        m_Worker->RunPending();
    }
    m_Worker->GetReplySemaphore().WaitForSignal();
}

bool GfxDeviceClient::EnterReplyStream(ThreadedStreamBuffer*& saved)
{
    // The render thread itself (a present callback reading the frame back) calls the real
    // device: a command it waits on would never be replayed. It touches none of the client's
    // recording state, which is the main thread's.
    saved = nullptr;
    if (HasSeparateRenderThread() && IsRealGfxDeviceThreadOwner())
        return false;
    saved = m_CurrentStream;
    if (m_RecordingDepth == 0)
        return RecordR();
    // Recording a list: the live path is the main stream when the worker replays it, else the
    // real device on this thread.
    if (!m_Threaded || m_OwnershipNesting != 0)
        return false;
    m_CurrentStream = m_Contexts[0].stream;
    return true;
}

GfxDeviceWorker* GfxDeviceClient::GetImmediatePlayer()
{
    if (m_RealDevice == nullptr)
        return nullptr;
    if (m_Worker != nullptr && m_Worker->GetThread() == nullptr)
        return m_Worker;
    if (m_ImmediatePlayer == nullptr)
    {
        m_ImmediatePlayer = QUARN_NEW_ALIGNED(GfxDeviceWorker, kMemGfxThread, 64)(4, nullptr);
        m_ImmediatePlayer->SetBorrowedDevice(m_RealDevice);
    }
    return m_ImmediatePlayer;
}

void GfxDeviceClient::MarkNotRecordable()
{
    m_CurrentContext->notRecordable = 1;
}

RenderSurfaceBase* GfxDeviceClient::RealSurface(RenderSurfaceBase* surface) const
{
    return surface != nullptr ? static_cast<RenderSurfaceProxy*>(surface)->realSurface : nullptr;
}

GfxBuffer* GfxDeviceClient::RealBuffer(GfxBuffer* buffer) const
{
    return buffer != nullptr ? static_cast<ThreadedBuffer*>(buffer)->real : nullptr;
}

void GfxDeviceClient::SetBoundLoadState(uint32_t state, bool colors, bool depth)
{
    if (colors)
        for (uint32_t i = 0; i < m_ActiveColorCount && i < kMaxSupportedRenderTargets; ++i)
            if (m_ActiveColors[i] != nullptr)
                static_cast<RenderSurfaceProxy*>(m_ActiveColors[i])->loadState = state;
    if (depth && m_ActiveDepth != nullptr)
        static_cast<RenderSurfaceProxy*>(m_ActiveDepth)->loadState = state;
}

// --- Lifetime, state and queries ------------------------------------------------------------

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    gfxdeviceclient_detail::SetIdentityMatrices(m_State);
    if (RecordR())
        WriteCommand(kGfxCmd_InvalidateState);
    else
        m_RealDevice->InvalidateState();
}

void GfxDeviceClient::BeforePluginRender() {}
void GfxDeviceClient::AfterPluginRender() {}

int GfxDeviceClient::GetDeviceLevel() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDeviceLevel() : 0;
}

void GfxDeviceClient::SetActiveGraphicsTier(int tier)
{
    GfxDevice::SetActiveGraphicsTier(tier);
}

void GfxDeviceClient::SetMaxBufferedFrames(int frames)
{
    m_MaxBufferedFrames = frames;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetMaxBufferedFrames);
        WriteI32(frames);
    }
    else
        m_RealDevice->SetMaxBufferedFrames(frames);
}

void GfxDeviceClient::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    if (m_Stats.running)
        SetBoundLoadState(kSurfaceLoadCleared, (clearFlags & 1) != 0, (clearFlags & 6) != 0);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_Clear);
        gfxcommand::ClearRecord record{clearFlags, {color[0], color[1], color[2], color[3]}, depth,
                                                   uint32_t(stencil)};
        if (void* p = WriteRecord(sizeof(record), false))
            std::memcpy(p, &record, sizeof(record));
        Publish();
    }
    else
        m_RealDevice->Clear(clearFlags, color, depth, stencil);
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool enable)
{
    if (m_State.invertProjectionMatrix == enable)
        return;
    GfxDevice::SetInvertProjectionMatrix(enable);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetInvertProjectionMatrix);
        WriteU32(enable ? 1 : 0);
    }
    else
        m_RealDevice->SetInvertProjectionMatrix(enable);
}

void GfxDeviceClient::BlendBarrier()
{
    if (RecordR())
        WriteCommand(kGfxCmd_BlendBarrier);
    else
        m_RealDevice->BlendBarrier();
}

int GfxDeviceClient::GetRenderJobCount() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetRenderJobCount() : GfxDevice::GetRenderJobCount();
}

int GfxDeviceClient::GetMinRenderJobBatchSize() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetMinRenderJobBatchSize() : GfxDevice::GetMinRenderJobBatchSize();
}

DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
    auto inserted = m_BlendStates.emplace(state, BlendStateProxy{state, nullptr});
    BlendStateProxy* proxy = &inserted.first->second;
    if (inserted.second)
    {
        if (RecordR())
        {
            WriteCommand(kGfxCmd_CreateBlendState);
            WritePointer(proxy);
            Publish();
        }
        else
            proxy->real = m_RealDevice->CreateBlendState(state);
    }
    return reinterpret_cast<DeviceBlendState*>(proxy);
}

DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& state)
{
    auto inserted = m_DepthStates.emplace(state, DepthStateProxy{state, nullptr});
    DepthStateProxy* proxy = &inserted.first->second;
    if (inserted.second)
    {
        if (RecordR())
        {
            WriteCommand(kGfxCmd_CreateDepthState);
            WritePointer(proxy);
            Publish();
        }
        else
            proxy->real = m_RealDevice->CreateDepthState(state);
    }
    return reinterpret_cast<DeviceDepthState*>(proxy);
}

DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& state)
{
    auto inserted = m_StencilStates.emplace(state, StencilStateProxy{state, nullptr});
    StencilStateProxy* proxy = &inserted.first->second;
    if (inserted.second)
    {
        if (RecordR())
        {
            WriteCommand(kGfxCmd_CreateStencilState);
            WritePointer(proxy);
            Publish();
        }
        else
            proxy->real = m_RealDevice->CreateStencilState(state);
    }
    return reinterpret_cast<DeviceStencilState*>(proxy);
}

DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& state)
{
    auto inserted = m_RasterStates.emplace(state, RasterStateProxy{state, nullptr});
    RasterStateProxy* proxy = &inserted.first->second;
    if (inserted.second)
    {
        if (RecordR())
        {
            WriteCommand(kGfxCmd_CreateRasterState);
            WritePointer(proxy);
            Publish();
        }
        else
            proxy->real = m_RealDevice->CreateRasterState(state);
    }
    return reinterpret_cast<DeviceRasterState*>(proxy);
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetBlendState);
        WritePointer(state);
    }
    else
        m_RealDevice->SetBlendState(state ? reinterpret_cast<const BlendStateProxy*>(state)->real : nullptr);
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetRasterState);
        WritePointer(state);
    }
    else
        m_RealDevice->SetRasterState(state ? reinterpret_cast<const RasterStateProxy*>(state)->real : nullptr);
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetDepthState);
        WritePointer(state);
    }
    else
        m_RealDevice->SetDepthState(state ? reinterpret_cast<const DepthStateProxy*>(state)->real : nullptr);
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetStencilState);
        WritePointer(state);
        WriteI32(stencilRef);
    }
    else
        m_RealDevice->SetStencilState(state ? reinterpret_cast<const StencilStateProxy*>(state)->real : nullptr,
                                      stencilRef);
}

void GfxDeviceClient::SetStencilRefWhenDisabled(int stencilRef)
{
    m_StencilRefWhenDisabled = stencilRef;
    m_CurrentContext->stencilRefWhenDisabled = uint32_t(stencilRef);
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable ? 1 : 0;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetSRGBWrite);
        WriteU32(enable ? 1 : 0);
    }
    else
        m_RealDevice->SetSRGBWrite(enable);
}

bool GfxDeviceClient::GetSRGBWrite()
{
    return m_SRGBWrite != 0;
}

void GfxDeviceClient::SetUserBackfaceMode(bool enable)
{
    m_State.userBackfaceMode = enable;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetUserBackfaceMode);
        WriteU32(enable ? 1 : 0);
    }
    else
        m_RealDevice->SetUserBackfaceMode(enable);
}

void GfxDeviceClient::SetForceCullMode(int cullMode)
{
    m_State.forceCullMode = cullMode;
    m_State.stateDirty = true;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetForceCullMode);
        WriteI32(cullMode);
    }
    else
        m_RealDevice->SetForceCullMode(cullMode);
}

void GfxDeviceClient::SetWireframe(bool wire)
{
    m_Wireframe = wire ? 1 : 0;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetWireframe);
        WriteU32(wire ? 1 : 0);
    }
    else
        m_RealDevice->SetWireframe(wire);
}

bool GfxDeviceClient::GetWireframe() const
{
    return m_Wireframe != 0;
}

// --- Transforms -----------------------------------------------------------------------------

void GfxDeviceClient::SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType)
{
    GfxDevice::SetWorldMatrixAndType(matrix, transformType);
}

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetWorldMatrix);
        if (void* p = WriteRecord(64, false))
            std::memcpy(p, matrix.m_Data, 64);
    }
    else
        m_RealDevice->SetWorldMatrix(matrix);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetViewMatrix);
        if (void* p = WriteRecord(64, false))
            std::memcpy(p, matrix.m_Data, 64);
    }
    else
        m_RealDevice->SetViewMatrix(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetProjectionMatrix);
        if (void* p = WriteRecord(64, false))
            std::memcpy(p, matrix.m_Data, 64);
    }
    else
        m_RealDevice->SetProjectionMatrix(matrix);
}

void GfxDeviceClient::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    if (RecordR())
        WriteCommand(kGfxCmd_UpdateViewProjectionMatrix);
    else
        m_RealDevice->UpdateViewProjectionMatrix();
}

const Matrix4x4f& GfxDeviceClient::GetWorldViewMatrix()
{
    return GfxDevice::GetWorldViewMatrix();
}
const Matrix4x4f& GfxDeviceClient::GetWorldMatrix() const
{
    return GfxDevice::GetWorldMatrix();
}
const Matrix4x4f& GfxDeviceClient::GetViewMatrix() const
{
    return GfxDevice::GetViewMatrix();
}
const Matrix4x4f& GfxDeviceClient::GetProjectionMatrix() const
{
    return GfxDevice::GetProjectionMatrix();
}
const Matrix4x4f& GfxDeviceClient::GetDeviceProjectionMatrix() const
{
    return GfxDevice::GetDeviceProjectionMatrix();
}
void GfxDeviceClient::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool invertY) const
{
    GfxDevice::CalculateDeviceProjectionMatrix(m, usesOpenGLConventions, invertY);
}

void GfxDeviceClient::SetOddNegativeScale(bool oddNegativeScale)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetOddNegativeScale);
        WriteU32(oddNegativeScale ? 1 : 0);
    }
    else
        m_RealDevice->SetOddNegativeScale(oddNegativeScale);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetViewport);
        if (void* p = WriteRecord(16, false))
            std::memcpy(p, &rect, 16);
    }
    else
        m_RealDevice->SetViewport(rect);
}

RectInt GfxDeviceClient::GetViewport() const
{
    return m_Viewport;
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    m_ScissorRect = rect;
    m_ScissorState = 1;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetScissorRect);
        if (void* p = WriteRecord(16, false))
            std::memcpy(p, &rect, 16);
    }
    else
        m_RealDevice->SetScissorRect(rect);
}

void GfxDeviceClient::DisableScissor()
{
    m_ScissorState = 0;
    if (RecordR())
        WriteCommand(kGfxCmd_DisableScissor);
    else
        m_RealDevice->DisableScissor();
}

bool GfxDeviceClient::IsScissorEnabled() const
{
    return m_ScissorState == 1;
}

RectInt GfxDeviceClient::GetScissorRect() const
{
    return m_ScissorRect;
}

// --- Textures, programs and constants ---------------------------------------------------------

void GfxDeviceClient::SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures)
{
    if (RecordR())
    {
        const uint32_t n = count > 0 ? uint32_t(count) : 0;
        WriteCommand(kGfxCmd_SetTextures);
        WriteU64(uint64_t(uint32_t(stage)) | (uint64_t(n) << 32));
        WriteBytes(textures, uint64_t(n) * sizeof(GfxTextureParam));
    }
    else
        m_RealDevice->SetTextures(stage, count, textures);
}

void GfxDeviceClient::SetTextureSlotParams(ShaderStage stage, int count, const uint64_t* records)
{
    if (RecordR())
    {
        const uint32_t n = count > 0 ? uint32_t(count) : 0;
        WriteCommand(kGfxCmd_SetTextureSlotParams);
        WriteU64(uint64_t(uint32_t(stage)) | (uint64_t(n) << 32));
        WriteBytes(records, uint64_t(n) * 8);
    }
    else
        m_RealDevice->SetTextureSlotParams(stage, count, records);
}

void GfxDeviceClient::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    if (RecordTR())
    {
        WriteCommand(kGfxCmd_SetTextureSamplingParams);
        WriteU32(texture);
        if (void* p = WriteRecord(sizeof(params), false))
            std::memcpy(p, &params, sizeof(params));
        Publish();
    }
    else
        m_RealDevice->SetTextureSamplingParams(texture, params);
}

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (properties.GetPropertyCount() == 0)
        return;
    if (RecordR())
    {
        const uint64_t size = properties.GetFlatSize();
        WriteCommand(kGfxCmd_SetShaderPropertiesCopied);
        WriteA64(size);
        ThreadedStreamBuffer& s = *m_CurrentStream;
        if (s.GetMode() == kModeThreaded && size > s.GetBufferSize() / 2)
        {
            dynamic_array<uint8_t> flat(kMemTempAlloc);
            flat.resize_uninitialized(size_t(size));
            properties.WriteFlat(flat.data());
            s.WriteStreamingData(flat.data(), uint32_t(size), 4, kStreamPieceSize);
        }
        else if (void* p = s.GetWriteDataPointer(ThreadedStreamBuffer::AlignUp(uint32_t(size), 4), 4))
            properties.WriteFlat(p);
    }
    else
        m_RealDevice->SetShaderPropertiesCopied(properties);
}

void GfxDeviceClient::SetShaderPropertiesShared(ShaderPropertySheet* properties)
{
    if (properties == nullptr || properties->GetValueData() == nullptr)
        return;
    if (RecordR())
    {
        properties->Retain();
        WriteCommand(kGfxCmd_SetShaderPropertiesShared);
        WritePointer(properties);
    }
    else
        m_RealDevice->SetShaderPropertiesShared(properties);
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(int32_t programType, const char* source, void* output)
{
    if (!m_Threaded || m_Worker == nullptr || IsRealGfxDeviceThreadOwner() || m_Worker->GetThread() == nullptr)
        return m_RealDevice != nullptr ? m_RealDevice->CreateGpuProgram(programType, source, output) : nullptr;

    GpuProgram* result = nullptr;
    GpuProgramJob* job = QUARN_NEW_ALIGNED(GpuProgramJob, kMemTempJobAlloc, 16)();
    job->programType = programType;
    const size_t length = source != nullptr ? std::strlen(source) : 0;
    job->source.resize_uninitialized(length + 1);
    if (length != 0)
        std::memcpy(job->source.data(), source, length);
    job->source[length] = 0;
    job->output = output;
    job->result = &result;
    m_Worker->PushGpuProgramJob(job);

    // Into the main stream even while a display list is being recorded.
    ThreadedStreamBuffer* saved = m_CurrentStream;
    m_CurrentStream = m_Contexts[0].stream;
    WriteCommand(kGfxCmd_RunGpuProgramJobs);
    Publish();
    m_CurrentStream = saved;
    job->done.WaitForSignal();
    QuarnDeleteObject(job, kMemTempJobAlloc);
    return result;
}

void GfxDeviceClient::BuildPassValues(ShaderSubProgram* const programs[kShaderStageCount],
                                      const ShaderPropertySheet* propertiesA, const ShaderPropertySheet* propertiesB,
                                      GpuProgram* outPrograms[kShaderStageCount],
                                      const GpuProgramParameters* outParams[kShaderStageCount],
                                      dynamic_array<uint8_t> outBlobs[kShaderStageCount],
                                      GpuProgramPatchLists* patches, bool* refused)
{
    const GfxDeviceThreadingHooks& hooks = GetGfxDeviceThreadingHooks();
    for (int stage = 0; stage < kShaderStageCount; ++stage)
    {
        outPrograms[stage] = nullptr;
        outParams[stage] = nullptr;
        ShaderSubProgram* sub = programs != nullptr ? programs[stage] : nullptr;
        if (sub == nullptr || hooks.getSubProgramGpuProgram == nullptr)
            continue;
        outPrograms[stage] = hooks.getSubProgramGpuProgram(sub);
        outParams[stage] = hooks.getSubProgramParameters ? hooks.getSubProgramParameters(sub) : nullptr;
        if (outPrograms[stage] != nullptr && outParams[stage] != nullptr)
            PrepareValues(*outParams[stage], propertiesA, propertiesB, outBlobs[stage],
                          patches != nullptr ? &patches[stage] : nullptr, refused);
    }
}

void GfxDeviceClient::SetShadersMainThread(ShaderSubProgram* const programs[kShaderStageCount],
                                           const ShaderPropertySheet* propertiesA,
                                           const ShaderPropertySheet* propertiesB)
{
    const GfxDeviceThreadingHooks& hooks = GetGfxDeviceThreadingHooks();
    GpuProgram* gpuPrograms[kShaderStageCount];
    const GpuProgramParameters* params[kShaderStageCount];
    dynamic_array<uint8_t> blobs[kShaderStageCount];
    const bool listRecording = m_RecordingDepth > 0 && RecordR();
    GpuProgramPatchLists stagePatches[kShaderStageCount];
    bool refused = false;
    BuildPassValues(programs, propertiesA, propertiesB, gpuPrograms, params, blobs,
                    listRecording ? stagePatches : nullptr, listRecording ? &refused : nullptr);

    // A program's stage type decides its stage byte; type 6 covers stages 1 and 2. Without the
    // shader module's answer a program counts for the stage it is bound to.
    GfxRecordingContext& context = *m_CurrentContext;
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        context.stageActive[stage] = 0;
    for (int stage = 0; stage < kShaderStageCount; ++stage)
    {
        if (gpuPrograms[stage] == nullptr)
            continue;
        const int32_t type = hooks.getSubProgramStage != nullptr ? hooks.getSubProgramStage(programs[stage]) : stage;
        if (type == stage)
            context.stageActive[stage] = 1;
        if (type == 6)
            context.stageActive[1] = context.stageActive[2] = 1;
    }
    context.shadersSet = 1;

    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetShadersMainThread);
        gfxcommand::ShadersRecord record;
        for (int stage = 0; stage < kShaderStageCount; ++stage)
        {
            record.programs[stage] = gpuPrograms[stage];
            record.parameters[stage] = params[stage];
        }
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        for (int stage = 0; stage < kShaderStageCount; ++stage)
        {
            if (gpuPrograms[stage] == nullptr)
                continue;
            const uint32_t size = uint32_t(blobs[stage].size());
            WriteU32(size);
            if (size == 0)
                continue;
            void* p = m_CurrentStream->GetWriteDataPointer(ThreadedStreamBuffer::AlignUp(size, 4), 4);
            if (p == nullptr)
                continue;
            std::memcpy(p, blobs[stage].data(), size);
            // Patch offsets count from the start of the recorded data.
            if (listRecording)
                context.patches.AppendProgramPatches(
                    stagePatches[stage], uint64_t(static_cast<char*>(p) - m_CurrentStream->GetReadBuffer()));
        }
        if (refused)
            context.notRecordable = 1;
        Publish();
    }
    else if (m_RealDevice != nullptr)
    {
        if (m_RealDevice->IsThreadable())
        {
            const uint8_t* values[kShaderStageCount];
            for (int stage = 0; stage < kShaderStageCount; ++stage)
                values[stage] = gpuPrograms[stage] != nullptr ? blobs[stage].data() : nullptr;
            m_RealDevice->SetGpuProgramsForPass(gpuPrograms, params, values);
        }
        else
            m_RealDevice->SetShadersMainThread(programs, propertiesA, propertiesB);
        m_RealDevice->ClearMatrixChangeBits();
    }
}

// --- Display lists --------------------------------------------------------------------------

bool GfxDeviceClient::BeginRecording()
{
    // Two contexts: one live, one recording. A second nested recording has nowhere to go.
    if (m_RecordingDepth != 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Display list recording already in progress");
        return false;
    }
    const GfxRecordingContext& previous = *m_CurrentContext;
    ++m_RecordingDepth;
    m_IsRecording = true;
    GfxRecordingContext& context = m_Contexts[m_RecordingDepth];
    std::memcpy(context.stageActive, previous.stageActive, sizeof(context.stageActive));
    context.shadersSet = 0;
    context.stencilRefWhenDisabled = 0;
    m_CurrentContext = &context;
    m_CurrentStream = context.stream;
    m_Recording = true;
    return true;
}

bool GfxDeviceClient::EndRecording(ThreadedDisplayList** outList, const ShaderPropertySheet* sheet)
{
    if (m_RecordingDepth == 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Display list recording was not begun");
        if (outList != nullptr)
            *outList = nullptr;
        return false;
    }
    GfxRecordingContext& context = *m_CurrentContext;
    WriteCommand(kGfxCmd_EndDisplayList);
    ThreadedStreamBuffer& stream = *context.stream;
    const bool notRecordable = context.notRecordable != 0;
    ThreadedDisplayList* list = QUARN_NEW_ALIGNED(ThreadedDisplayList, kMemGfxDevice, 16)(
        *this, stream.GetReadBuffer(), stream.GetCurrentSize(), context);
    context.Reset();

    --m_RecordingDepth;
    m_IsRecording = m_RecordingDepth != 0;
    // Holding the real device's thread ownership, a threaded client calls it directly.
    m_Recording = (m_Threaded && m_OwnershipNesting == 0) || m_RecordingDepth != 0;
    m_CurrentContext = &m_Contexts[m_RecordingDepth];
    m_CurrentStream = m_CurrentContext->stream;

    list->Call(sheet);
    if (notRecordable)
    {
        // The pending call keeps the list alive until it has played.
        list->Release();
        list = nullptr;
    }
    if (outList != nullptr)
        *outList = list;
    else if (list != nullptr)
        list->Release();
    return list != nullptr;
}

void GfxDeviceClient::CallDisplayList(ThreadedDisplayList& list, const ShaderPropertySheet* sheet)
{
    if (m_Recording)
    {
        // Into the live stream the call carries a reference until the worker's end command.
        // Recorded into another list, that list keeps the reference for as long as it lives
        // (the worker takes one per replay).
        list.Retain();
        if (m_RecordingDepth > 0)
            m_CurrentContext->calledLists.push_back(&list);
        WriteCommand(kGfxCmd_CallDisplayList);
        WritePointer(&list);
        const GfxDisplayListPatches& patches = list.GetPatches();
        for (int kind = 0; kind < kDisplayListPatchKindCount; ++kind)
        {
            const uint32_t blockSize = patches.GetBlockSize(kind);
            uint8_t* block = static_cast<uint8_t*>(m_CurrentStream->GetWriteDataPointer(blockSize, 4));
            if (block == nullptr)
                continue;
            const uint32_t elementSize = kDisplayListPatchElementSize[kind];
            size_t at = 0;
            for (const GfxDisplayListPatch& p : patches.patches[kind])
            {
                const size_t bytes = size_t(elementSize) * p.elementCount;
                if (at + bytes > blockSize)
                    break;
                ResolveDisplayListPatch(p, kind, m_State, sheet, block + at);
                at += bytes;
            }
        }
        Publish();
    }
    else
    {
        list.PatchInPlace(m_State, sheet);
        if (GfxDeviceWorker* player = GetImmediatePlayer())
            player->CallDisplayListImmediate(&list);
    }
    if (list.HasEndState())
        std::memcpy(m_CurrentContext->stageActive, list.GetEndStageActive(), sizeof(m_CurrentContext->stageActive));
    SetStencilRefWhenDisabled(int(list.GetStencilRefWhenDisabled()));
}

bool GfxDeviceClient::IsShaderActive(ShaderStage stage) const
{
    if (stage < 0 || stage >= kShaderStageCount)
        return false;
    return m_CurrentContext->stageActive[stage] != 0;
}

void GfxDeviceClient::DestroySubProgram(ShaderSubProgram* subProgram)
{
    if (RecordR())
    {
        MarkNotRecordable();
        WriteCommand(kGfxCmd_DestroySubProgram);
        WritePointer(subProgram);
    }
    else
        m_RealDevice->DestroySubProgram(subProgram);
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    if (!m_Threaded || IsRealGfxDeviceThreadOwner())
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DestroyGpuProgram(program);
        return;
    }
    MarkNotRecordable();
    WriteCommand(kGfxCmd_DestroyGpuProgram);
    WritePointer(program);
}

void GfxDeviceClient::UpdateConstantBuffer(int id, size_t size, const void* data)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_UpdateConstantBuffer);
        gfxcommand::ConstantBufferRecord record{};
        record.id = id;
        record.size = size;
        record.hasData = data != nullptr ? 1 : 0;
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        if (data != nullptr)
            WriteInlineOrStreamed(data, size);
    }
    else
        m_RealDevice->UpdateConstantBuffer(id, size, data);
}

// --- Buffers and draws ----------------------------------------------------------------------

GfxBuffer* GfxDeviceClient::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags)
{
    ThreadedBuffer* buffer = QUARN_NEW_ALIGNED(ThreadedBuffer, kMemGfxThread, 16)(desc);
    LinkBuffer(buffer);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CreateBuffer);
        WritePointer(buffer);
        WriteU32(initialData != nullptr ? 1 : 0);
        WriteU32(flags);
        if (initialData != nullptr)
            WriteDataBlock(initialData, desc.size, (flags & 1) != 0);
        Publish();
    }
    else
        buffer->real = m_RealDevice->CreateBuffer(desc, initialData, flags);
    return buffer;
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags)
{
    if (buffer == nullptr)
        return;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_UpdateBuffer);
        gfxcommand::ProxyAndValue record{buffer, flags, data != nullptr ? 1u : 0u};
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        if (data != nullptr)
            WriteDataBlock(data, buffer->GetDesc().size, (flags & 1) != 0);
    }
    else
        m_RealDevice->UpdateBuffer(RealBuffer(buffer), data, flags);
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    if (buffer == nullptr)
        return nullptr;
    ThreadedBuffer* proxy = static_cast<ThreadedBuffer*>(buffer);
    if (!RecordR())
        return m_RealDevice->BeginBufferWrite(proxy->real, offset, size);
    if (offset == 0 && size == 0)
        size = size_t(buffer->GetDesc().size);
    if (proxy->staging != nullptr)
        QUARN_FREE(kMemGfxThread, proxy->staging);
    proxy->staging = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemGfxThread, size != 0 ? size : 1, 32));
    proxy->stagingOffset = offset;
    proxy->stagingSize = size;
    return proxy->staging;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    ThreadedBuffer* proxy = static_cast<ThreadedBuffer*>(buffer);
    if (!RecordR())
    {
        m_RealDevice->EndBufferWrite(proxy->real, bytesWritten);
        return;
    }
    // Never more than was staged: the rest would be read past the staging block.
    if (bytesWritten > proxy->stagingSize)
        bytesWritten = size_t(proxy->stagingSize);
    if (bytesWritten != 0 && proxy->staging != nullptr)
    {
        WriteCommand(kGfxCmd_EndBufferWrite);
        uint64_t* record = static_cast<uint64_t*>(WriteRecord(24, true));
        if (record != nullptr)
        {
            const void* p = proxy;
            std::memcpy(&record[0], &p, 8);
            record[1] = proxy->stagingOffset;
            record[2] = bytesWritten;
        }
        WriteDataBlock(proxy->staging, bytesWritten, false);
    }
    QUARN_FREE(kMemGfxThread, proxy->staging);
    proxy->staging = nullptr;
    proxy->stagingOffset = 0;
    proxy->stagingSize = 0;
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkBuffer(buffer);
    ThreadedBuffer* proxy = static_cast<ThreadedBuffer*>(buffer);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DeleteBuffer);
        WritePointer(proxy);
        Publish();
    }
    else
    {
        if (proxy->real != nullptr)
            m_RealDevice->DeleteBuffer(proxy->real);
        if (proxy->staging != nullptr)
            QUARN_FREE(kMemGfxThread, proxy->staging);
        QuarnDeleteObject(proxy, kMemGfxThread);
    }
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const ChannelInfo* channels)
{
    if (channels == nullptr || m_VertexDeclarations == nullptr)
        return nullptr;
    ChannelLayout layout;
    std::memcpy(&layout, channels, sizeof(layout));
    return m_VertexDeclarations->GetVertexDeclaration(layout);
}

namespace gfxdeviceclient_detail
{
VertexDeclaration* ResolveDeclaration(VertexDeclaration* decl, GfxDevice& real)
{
    return decl != nullptr ? static_cast<ThreadedVertexDeclaration*>(decl)->Resolve(real) : nullptr;
}

// The caller's stream entries with real buffers in place of the proxies.
void RealStreams(const VertexStreamSource* streams, int count, dynamic_array<VertexStreamSource>& out)
{
    out.resize_uninitialized(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
    {
        out[size_t(i)].buffer = streams[i].buffer ? static_cast<ThreadedBuffer*>(streams[i].buffer)->real : nullptr;
        out[size_t(i)].stride = streams[i].stride;
    }
}
} // namespace gfxdeviceclient_detail

void GfxDeviceClient::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                                  const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                                  uint32_t channelMask)
{
    namespace d = gfxdeviceclient_detail;
    if (streamCount < 0)
        streamCount = 0;
    if (rangeCount < 0)
        rangeCount = 0;
    if (RecordT())
    {
        WriteCommand(kGfxCmd_DrawBuffers);
        gfxcommand::DrawBuffersRecord record{indexBuffer, uint32_t(streamCount), uint32_t(rangeCount), vertexDecl,
                                    channelMask, 0};
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        if (void* p = streamCount ? WriteRecord(uint32_t(streamCount) * 16, true) : nullptr)
            std::memcpy(p, vertexStreams, size_t(streamCount) * 16);
        WriteBytes(ranges, uint64_t(rangeCount) * sizeof(DrawBuffersRange));
        Publish();
    }
    else
    {
        dynamic_array<VertexStreamSource> streams(kMemTempAlloc);
        d::RealStreams(vertexStreams, streamCount, streams);
        m_RealDevice->DrawBuffers(RealBuffer(indexBuffer), streams.data(), streamCount, ranges, rangeCount,
                                  d::ResolveDeclaration(vertexDecl, *m_RealDevice), channelMask);
    }
}

void GfxDeviceClient::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                          int streamCount, VertexDeclaration* vertexDecl, uint32_t channelMask,
                                          uint32_t topology, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    namespace d = gfxdeviceclient_detail;
    if (streamCount < 0)
        streamCount = 0;
    if (RecordT())
    {
        WriteCommand(kGfxCmd_DrawBuffersIndirect);
        gfxcommand::DrawIndirectRecord record{indexBuffer, uint32_t(streamCount), 0, vertexDecl, topology, argsBuffer,
                                     argsOffset, channelMask};
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        if (void* p = streamCount ? WriteRecord(uint32_t(streamCount) * 16, true) : nullptr)
            std::memcpy(p, vertexStreams, size_t(streamCount) * 16);
        Publish();
    }
    else
    {
        dynamic_array<VertexStreamSource> streams(kMemTempAlloc);
        d::RealStreams(vertexStreams, streamCount, streams);
        m_RealDevice->DrawBuffersIndirect(RealBuffer(indexBuffer), streams.data(), streamCount,
                                          d::ResolveDeclaration(vertexDecl, *m_RealDevice), channelMask, topology,
                                          argsBuffer, argsOffset);
    }
}

// --- Geometry jobs, dynamic batching and shared data ------------------------------------------

void GfxDeviceClient::ScheduleGeometryJobs(JobFunc jobFunction, const GeometryJobInstruction* instructions, int count)
{
    if (count < 0)
        count = 0;
    if (RecordT())
    {
        WriteCommand(kGfxCmd_ScheduleGeometryJobs);
        WritePointer(reinterpret_cast<const void*>(jobFunction));
        WriteU32(uint32_t(count));
        if (void* p = count ? WriteRecord(uint32_t(count) * sizeof(GeometryJobInstruction), true) : nullptr)
            std::memcpy(p, instructions, size_t(count) * sizeof(GeometryJobInstruction));
        Publish();
    }
    else
        m_RealDevice->ScheduleGeometryJobsInternal(jobFunction, instructions, count, true);
}

void GfxDeviceClient::ScheduleDynamicVBOGeometryJobs(JobForEachFunc jobFunction, JobFunc finishFunction,
                                                     GeometryJobFenceCallback fenceCallback, void* jobData, int count,
                                                     uint32_t topology, DynamicVBOChunkHandle* chunkOut)
{
    if (!RecordT())
    {
        m_RealDevice->ScheduleDynamicVBOGeometryJobs(jobFunction, finishFunction, fenceCallback, jobData, count,
                                                     topology, chunkOut);
        return;
    }
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    if (DynamicVBO* vbo = GetDynamicVBO())
        chunk = vbo->ReserveJobChunk();
    if (chunkOut != nullptr)
        *chunkOut = chunk;
    WriteCommand(kGfxCmd_ScheduleDynamicVBOGeometryJobs);
    WritePointer(reinterpret_cast<const void*>(jobFunction));
    WritePointer(reinterpret_cast<const void*>(finishFunction));
    WritePointer(reinterpret_cast<const void*>(fenceCallback));
    WriteI32(count);
    WritePointer(jobData);
    WriteU32(topology);
    if (void* p = WriteRecord(sizeof(chunk), true))
        std::memcpy(p, &chunk, sizeof(chunk));
    Publish();
}

void GfxDeviceClient::PutGeometryJobFence(uint32_t fence)
{
    // The fence is this client's (its CreateGeometryJobFence), never the real device's: the real
    // device finishes the record the fence's index names, here or where the put is replayed.
    if (m_GeometryJobs == nullptr || !m_GeometryJobs->TakeFence(fence))
        return;
    if (!RecordT())
    {
        if (m_RealDevice != nullptr)
            CompleteGeometryJobRecord(*m_RealDevice, fence);
        return;
    }
    WriteCommand(kGfxCmd_PutGeometryJobFence);
    WriteU32(fence & 0xFFFFFFu);
}

void GfxDeviceClient::EndGeometryJobFrame()
{
    if (!RecordT())
    {
        m_RealDevice->EndGeometryJobFrame();
        return;
    }
    if (m_GeometryJobs != nullptr)
        m_GeometryJobs->ClearFences();
    WriteCommand(kGfxCmd_EndGeometryJobFrame);
    Publish();
}

void GfxDeviceClient::SyncGraphicsJobs()
{
    GfxDevice::SyncGraphicsJobs();
}

bool GfxDeviceClient::BeginDynamicBatching(uint32_t channelMask, uint32_t availableChannels, uint32_t stride,
                                           VertexDeclaration* vertexDecl, int maxVertices, int maxIndices,
                                           uint32_t topology)
{
    if (!RecordT())
        return m_RealDevice->BeginDynamicBatching(channelMask, availableChannels, stride,
                                                  gfxdeviceclient_detail::ResolveDeclaration(vertexDecl, *m_RealDevice),
                                                  maxVertices, maxIndices, topology);
    WriteCommand(kGfxCmd_BeginDynamicBatching);
    gfxcommand::BeginBatchRecord record{channelMask, availableChannels, stride, 0, vertexDecl,
                                                    uint64_t(int64_t(maxVertices)), uint64_t(int64_t(maxIndices)),
                                                    topology, 0};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    return true;
}

void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, uint32_t firstVertex,
                                       uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                       uint32_t transformFlags, uint32_t color)
{
    if (!RecordT())
    {
        m_RealDevice->DynamicBatchMesh(matrix, source, firstVertex, vertexCount, indices, indexCount, transformFlags,
                                       color);
        return;
    }
    static_assert(sizeof(BatchVertexSource) <= 104, "the batch source fits its record");
    WriteCommand(kGfxCmd_DynamicBatchMesh);
    gfxcommand::BatchMeshRecord* record =
        static_cast<gfxcommand::BatchMeshRecord*>(WriteRecord(sizeof(gfxcommand::BatchMeshRecord), true));
    if (record != nullptr)
    {
        std::memcpy(record->matrix, matrix.m_Data, 64);
        std::memcpy(record->source, &source, sizeof(BatchVertexSource));
        record->firstVertex = firstVertex;
        record->vertexCount = vertexCount;
        record->indices = reinterpret_cast<uintptr_t>(indices);
        record->indexCount = indexCount;
        record->transformFlags = transformFlags;
        record->color = int32_t(color);
    }
    Publish();
}

void GfxDeviceClient::DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount, const BatchSprite* sprites,
                                          uint32_t count)
{
    if (!RecordT())
    {
        m_RealDevice->DynamicBatchSprites(meshes, meshCount, sprites, count);
        return;
    }
    if (meshes == nullptr || sprites == nullptr)
        return;
    if (meshCount > kBatchSpriteMaxMeshes)
        meshCount = kBatchSpriteMaxMeshes;
    static_assert(sizeof(BatchVertexSource) <= sizeof(gfxcommand::BatchSpriteMeshRecord::source),
                  "the batch source fits its record");
    for (uint32_t start = 0; start < count; start += gfxcommand::kBatchSpritesPerCommand)
    {
        const uint32_t n = count - start < gfxcommand::kBatchSpritesPerCommand ? count - start
                                                                                : gfxcommand::kBatchSpritesPerCommand;
        WriteCommand(kGfxCmd_DynamicBatchSprites);
        const gfxcommand::BatchSpritesRecord header{meshCount, n};
        if (void* p = WriteRecord(sizeof(header), true))
            std::memcpy(p, &header, sizeof(header));
        for (uint32_t m = 0; m < meshCount; ++m)
        {
            gfxcommand::BatchSpriteMeshRecord* r = static_cast<gfxcommand::BatchSpriteMeshRecord*>(
                WriteRecord(sizeof(gfxcommand::BatchSpriteMeshRecord), true));
            if (r == nullptr)
                continue;
            std::memcpy(r->source, &meshes[m].source, sizeof(BatchVertexSource));
            r->indices = reinterpret_cast<uintptr_t>(meshes[m].indices);
            r->firstVertex = meshes[m].firstVertex;
            r->vertexCount = meshes[m].vertexCount;
            r->indexCount = meshes[m].indexCount;
        }
        Publish();
        for (uint32_t k = 0; k < n; ++k)
        {
            const BatchSprite& sprite = sprites[start + k];
            gfxcommand::BatchSpriteRecord* r =
                static_cast<gfxcommand::BatchSpriteRecord*>(WriteRecord(sizeof(gfxcommand::BatchSpriteRecord), true));
            if (r != nullptr)
            {
                // A sprite without a matrix is replayed without one (the device leaves it out).
                if (sprite.matrix != nullptr)
                    std::memcpy(r->matrix, sprite.matrix->m_Data, 64);
                r->noMatrix = sprite.matrix == nullptr ? 1u : 0u;
                r->mesh = sprite.mesh;
                r->transformFlags = sprite.transformFlags;
                r->color = int32_t(sprite.color);
            }
            if ((k + 1) % gfxcommand::kBatchSpritesPerPublish == 0)
                Publish();
        }
        Publish();
    }
}

void GfxDeviceClient::EndDynamicBatching(int transformType)
{
    if (!RecordT())
    {
        m_RealDevice->EndDynamicBatching(transformType);
        return;
    }
    WriteCommand(kGfxCmd_EndDynamicBatching);
    WriteI32(transformType);
    Publish();
}

void GfxDeviceClient::IncrementPassCounter()
{
    if (RecordT())
        WriteCommand(kGfxCmd_IncrementPassCounter);
    else
        m_RealDevice->IncrementPassCounter();
}

void GfxDeviceClient::ReleaseSharedMeshData(SharedMeshData* data)
{
    if (RecordT())
    {
        WriteCommand(kGfxCmd_ReleaseSharedMeshData);
        WritePointer(data);
    }
    else
        m_RealDevice->ReleaseSharedMeshData(data);
}

void GfxDeviceClient::ReleaseSharedTextureData(SharedTextureData* data)
{
    if (RecordT())
    {
        WriteCommand(kGfxCmd_ReleaseSharedTextureData);
        WritePointer(data);
    }
    else
        m_RealDevice->ReleaseSharedTextureData(data);
}

void GfxDeviceClient::ReleaseRefCountedObject(ThreadSharedObject* object)
{
    if (RecordT())
    {
        WriteCommand(kGfxCmd_ReleaseRefCountedObject);
        WritePointer(object);
    }
    else
        m_RealDevice->ReleaseRefCountedObject(object);
}

// --- GPU skinning -----------------------------------------------------------------------------

GPUSkinPoseBuffer* GfxDeviceClient::CreateGPUSkinPoseBuffer()
{
    ThreadedGPUSkinPoseBuffer* proxy = QUARN_NEW_ALIGNED(ThreadedGPUSkinPoseBuffer, kMemGfxThread, 16)();
    if (RecordT())
    {
        WriteCommand(kGfxCmd_CreateGPUSkinPoseBuffer);
        WritePointer(proxy);
        Publish();
    }
    else
        proxy->real = m_RealDevice->CreateGPUSkinPoseBuffer();
    return reinterpret_cast<GPUSkinPoseBuffer*>(proxy);
}

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    if (poseBuffer == nullptr)
        return;
    ThreadedGPUSkinPoseBuffer* proxy = AsThreadedPoseBuffer(poseBuffer);
    if (RecordT())
    {
        WriteCommand(kGfxCmd_DeleteGPUSkinPoseBuffer);
        WritePointer(proxy);
        Publish();
        return;
    }
    if (proxy->real != nullptr)
        m_RealDevice->DeleteGPUSkinPoseBuffer(proxy->real);
    QuarnDeleteObject(proxy, kMemGfxThread);
}

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* poses, int boneCount)
{
    if (poseBuffer == nullptr)
        return;
    ThreadedGPUSkinPoseBuffer* proxy = AsThreadedPoseBuffer(poseBuffer);
    proxy->poseCount = boneCount;
    if (RecordT())
    {
        WriteCommand(kGfxCmd_UpdateSkinPoseBuffer);
        WritePointer(proxy);
        WritePointer(poses);
        Publish();
    }
    else
        m_RealDevice->UpdateSkinPoseBuffer(proxy->real, poses, boneCount);
}

void GfxDeviceClient::SkinOnGPU(const VertexStreamSource& source, GPUSkinPoseBuffer* poseBuffer,
                                GfxBuffer* destination, int vertexCount, int bonesPerVertex, uint32_t channelMask,
                                bool lastThisFrame)
{
    if (RecordT())
    {
        WriteCommand(kGfxCmd_SkinOnGPU);
        gfxcommand::SkinRecord record{};
        record.source = source;
        record.sourceBuffer = source.buffer;
        record.poseBuffer = poseBuffer;
        record.destination = destination;
        record.vertexCount = uint32_t(vertexCount);
        record.bonesPerVertex = uint32_t(bonesPerVertex);
        record.channelMask = channelMask;
        record.flag = lastThisFrame ? 1 : 0;
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        Publish();
        return;
    }
    VertexStreamSource real{RealBuffer(source.buffer), source.stride};
    m_RealDevice->SkinOnGPU(real, poseBuffer ? AsThreadedPoseBuffer(poseBuffer)->real : nullptr,
                            RealBuffer(destination), vertexCount, bonesPerVertex, channelMask, lastThisFrame);
}

// --- Render surfaces and targets --------------------------------------------------------------

RenderSurfaceHandle GfxDeviceClient::CreateRenderColorSurface(TextureID textureID, int width, int height, int samples,
                                                              int depth, TextureDimension dim, uint32_t createFlags,
                                                              int32_t format)
{
    return GfxDevice::CreateRenderColorSurface(textureID, width, height, samples, depth, dim, createFlags, format);
}

RenderSurfaceHandle GfxDeviceClient::CreateRenderDepthSurface(TextureID textureID, int width, int height, int samples,
                                                              TextureDimension dim, DepthBufferFormat depthFormat,
                                                              uint32_t createFlags)
{
    return GfxDevice::CreateRenderDepthSurface(textureID, width, height, samples, dim, depthFormat, createFlags);
}

void GfxDeviceClient::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
    GfxDevice::DestroyRenderSurface(handle);
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ResolveColorSurface);
        WritePointer(source);
        WritePointer(destination);
    }
    else
        m_RealDevice->ResolveColorSurface(RealSurface(source), RealSurface(destination));
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ResolveDepthIntoTexture);
        const void* record[2] = {colorHandle, depthHandle};
        if (void* p = WriteRecord(16, true))
            std::memcpy(p, record, 16);
    }
    else
        m_RealDevice->ResolveDepthIntoTexture(RealSurface(colorHandle), RealSurface(depthHandle));
}

void GfxDeviceClient::DiscardContents(RenderSurfaceHandle& handle)
{
    if (handle == nullptr)
        return;
    RenderSurfaceProxy* proxy = static_cast<RenderSurfaceProxy*>(handle);
    proxy->loadState = kSurfaceLoadNothing;
    proxy->loadAction = kGfxRTLoadActionDontCare;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DiscardContents);
        WritePointer(proxy);
    }
    else
    {
        RenderSurfaceHandle real = proxy->realSurface;
        m_RealDevice->DiscardContents(real);
    }
}

void GfxDeviceClient::RenderTargetHint()
{
    SetBoundLoadState(kSurfaceLoadNothing, true, true);
}

void GfxDeviceClient::RenderSurfaceHint(RenderSurfaceHandle handle)
{
    if (handle != nullptr)
        static_cast<RenderSurfaceProxy*>(handle)->loadState = kSurfaceLoadNothing;
}

RenderSurfaceHandle GfxDeviceClient::GetActiveRenderColorSurface(int index) const
{
    return index >= 0 && index < kMaxSupportedRenderTargets ? m_ActiveColors[index] : nullptr;
}

RenderSurfaceHandle GfxDeviceClient::GetActiveRenderDepthSurface() const
{
    return m_ActiveDepth;
}

int GfxDeviceClient::GetActiveRenderTargetCount() const
{
    return int(m_ActiveColorCount);
}

int GfxDeviceClient::GetActiveRenderTargets(RenderSurfaceHandle* colors, RenderSurfaceHandle* depth) const
{
    return GfxDevice::GetActiveRenderTargets(colors, depth);
}

int GfxDeviceClient::GetActiveRenderTargetWidth() const
{
    const RenderSurfaceProxy* proxy = static_cast<const RenderSurfaceProxy*>(m_ActiveColors[0]);
    if (proxy == nullptr)
        return 0;
    if (proxy->width == 0 && proxy->realSurface != nullptr)
        return proxy->realSurface->width;
    return proxy->width;
}

int GfxDeviceClient::GetActiveRenderTargetHeight() const
{
    const RenderSurfaceProxy* proxy = static_cast<const RenderSurfaceProxy*>(m_ActiveColors[0]);
    if (proxy == nullptr)
        return 0;
    if (proxy->height == 0 && proxy->realSurface != nullptr)
        return proxy->realSurface->height;
    return proxy->height;
}

bool GfxDeviceClient::IsActiveRenderTargetBackBuffer() const
{
    return m_ActiveColors[0] != nullptr && m_ActiveColors[0]->backBuffer;
}

RenderSurfaceBase* GfxDeviceClient::GetBackBufferColorSurface()
{
    return m_BackBufferColorProxy;
}

RenderSurfaceBase* GfxDeviceClient::GetBackBufferDepthSurface()
{
    return m_BackBufferDepthProxy;
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetBackBufferColorDepthSurface);
        WritePointer(color);
        WritePointer(depth);
        Publish();
    }
    else
        m_RealDevice->SetBackBufferColorDepthSurface(RealSurface(color), RealSurface(depth));
    if (color != nullptr)
        std::memcpy(static_cast<RenderSurfaceBase*>(m_BackBufferColorProxy), color, sizeof(RenderSurfaceBase));
    if (depth != nullptr)
        std::memcpy(static_cast<RenderSurfaceBase*>(m_BackBufferDepthProxy), depth, sizeof(RenderSurfaceBase));
    m_BackBufferColorProxy->backBuffer = true;
    m_BackBufferDepthProxy->backBuffer = true;
}

size_t GfxDeviceClient::GetRenderSurfaceRecordSize(bool) const
{
    return sizeof(RenderSurfaceProxy);
}

namespace gfxdeviceclient_detail
{
RenderSurfaceProxy* NewSurfaceProxy(MemLabelId label, bool color)
{
    RenderSurfaceProxy* proxy = QUARN_NEW_ALIGNED(RenderSurfaceProxy, label, 16)();
    std::memset(static_cast<void*>(proxy), 0, sizeof(*proxy));
    proxy->samples = 1;
    proxy->dim = 2;
    proxy->colorSurface = color;
    return proxy;
}
} // namespace gfxdeviceclient_detail

RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool color)
{
    RenderSurfaceProxy* proxy = gfxdeviceclient_detail::NewSurfaceProxy(kMemGfxThread, color);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_AllocRenderSurface);
        WritePointer(proxy);
        WriteU32(color ? 1 : 0);
    }
    else
        proxy->realSurface = m_RealDevice->AllocRenderSurface(color);
    return proxy;
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    RenderSurfaceProxy* proxy = static_cast<RenderSurfaceProxy*>(surface);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DeallocRenderSurface);
        WritePointer(proxy);
        return;
    }
    if (proxy->realSurface != nullptr)
        m_RealDevice->DeallocRenderSurface(proxy->realSurface);
    QuarnDeleteObject(proxy, kMemGfxThread);
}

bool GfxDeviceClient::CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format)
{
    RenderSurfaceProxy* proxy = static_cast<RenderSurfaceProxy*>(surface);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CreateNativeColorSurface);
        WritePointer(proxy);
        WriteI32(format);
        WriteSurfaceDescription(proxy);
        return true;
    }
    if (proxy == nullptr || proxy->realSurface == nullptr)
        return false;
    std::memcpy(proxy->realSurface, static_cast<RenderSurfaceBase*>(proxy), sizeof(RenderSurfaceBase));
    return m_RealDevice->CreateNativeColorSurface(proxy->realSurface, format);
}

bool GfxDeviceClient::CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat)
{
    RenderSurfaceProxy* proxy = static_cast<RenderSurfaceProxy*>(surface);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CreateNativeDepthSurface);
        WritePointer(proxy);
        WriteI32(depthFormat);
        WriteSurfaceDescription(proxy);
        return true;
    }
    if (proxy == nullptr || proxy->realSurface == nullptr)
        return false;
    std::memcpy(proxy->realSurface, static_cast<RenderSurfaceBase*>(proxy), sizeof(RenderSurfaceBase));
    return m_RealDevice->CreateNativeDepthSurface(proxy->realSurface, depthFormat);
}

void GfxDeviceClient::SetColorSurfaceState(RenderSurfaceBase* surface, uint8_t state)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetColorSurfaceState);
        WritePointer(surface);
        WriteU32(state);
    }
    else
        m_RealDevice->SetColorSurfaceState(RealSurface(surface), state);
}

void GfxDeviceClient::SetDepthSurfaceState(RenderSurfaceBase* surface, uint8_t state)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetDepthSurfaceState);
        WritePointer(surface);
        WriteU32(state);
    }
    else
        m_RealDevice->SetDepthSurfaceState(RealSurface(surface), state);
}

void GfxDeviceClient::SetColorSurfaceSampling(RenderSurfaceBase* surface, uint32_t filter, uint32_t wrap, bool mips,
                                              float bias)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetColorSurfaceSampling);
        WritePointer(surface);
        WriteU32(filter);
        WriteU32(wrap);
        WriteU32(mips ? 1 : 0);
        WriteF32(bias);
    }
    else
        m_RealDevice->SetColorSurfaceSampling(RealSurface(surface), filter, wrap, mips, bias);
}

void GfxDeviceClient::SetDepthSurfaceSampling(RenderSurfaceBase* surface, bool stencilView, uint32_t filter,
                                              uint32_t wrap, bool mips, float bias)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetDepthSurfaceSampling);
        WritePointer(surface);
        WriteU32(stencilView ? 1 : 0);
        WriteU32(filter);
        WriteU32(wrap);
        WriteU32(mips ? 1 : 0);
        WriteF32(bias);
    }
    else
        m_RealDevice->SetDepthSurfaceSampling(RealSurface(surface), stencilView, filter, wrap, mips, bias);
}

void GfxDeviceClient::DestroyNativeSurface(RenderSurfaceBase* surface)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DestroyNativeSurface);
        WritePointer(surface);
    }
    else if (RealSurface(surface) != nullptr)
        m_RealDevice->DestroyNativeSurface(RealSurface(surface));
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    RenderSurfaceProxy* dst = static_cast<RenderSurfaceProxy*>(destination);
    const RenderSurfaceProxy* src = static_cast<const RenderSurfaceProxy*>(source);
    std::memcpy(static_cast<RenderSurfaceBase*>(dst), static_cast<const RenderSurfaceBase*>(src),
                sizeof(RenderSurfaceBase));
    dst->textureValue = src->textureValue;
    dst->loadState = src->loadState;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CopyRenderSurfaceDesc);
        WritePointer(dst);
        WritePointer(src);
    }
    else if (dst->realSurface != nullptr && src->realSurface != nullptr)
        m_RealDevice->CopyRenderSurfaceDesc(dst->realSurface, src->realSurface);
}

void GfxDeviceClient::ShareRenderSurfaceStorage(RenderSurfaceBase* surface, TextureID source)
{
    RenderSurfaceProxy* proxy = static_cast<RenderSurfaceProxy*>(surface);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ShareRenderSurfaceStorage);
        WritePointer(proxy);
        WriteU32(source);
        WriteSurfaceDescription(proxy);
        return;
    }
    if (proxy == nullptr || proxy->realSurface == nullptr)
        return;
    std::memcpy(proxy->realSurface, static_cast<RenderSurfaceBase*>(proxy), sizeof(RenderSurfaceBase));
    m_RealDevice->ShareRenderSurfaceStorage(proxy->realSurface, source);
}

bool GfxDeviceClient::IsRenderTargetSizeValid(int width, int height) const
{
    return m_RealDevice != nullptr ? m_RealDevice->IsRenderTargetSizeValid(width, height)
                                   : GfxDevice::IsRenderTargetSizeValid(width, height);
}

void GfxDeviceClient::SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetRenderSurfaceFlags);
        gfxcommand::ProxyAndValue record{surface, flags, 0};
        if (void* p = WriteRecord(16, true))
            std::memcpy(p, &record, 16);
    }
    else
        m_RealDevice->SetRenderSurfaceFlags(RealSurface(surface), flags);
}

void GfxDeviceClient::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    // Surfaces leaving the bound set keep what was drawn or cleared into them.
    if (m_Stats.running)
    {
        for (uint32_t i = 0; i < m_ActiveColorCount && i < kMaxSupportedRenderTargets; ++i)
        {
            RenderSurfaceProxy* old = static_cast<RenderSurfaceProxy*>(m_ActiveColors[i]);
            const bool stays = int(i) < setup.colorCount && setup.color[i] == old;
            if (old != nullptr && !stays && old->loadState != kSurfaceLoadNothing)
                old->loadState = kSurfaceLoadLeft;
        }
        RenderSurfaceProxy* oldDepth = static_cast<RenderSurfaceProxy*>(m_ActiveDepth);
        if (oldDepth != nullptr && oldDepth != setup.depth && oldDepth->loadState != kSurfaceLoadNothing)
            oldDepth->loadState = kSurfaceLoadLeft;
    }
    const int count = setup.colorCount < 0 ? 0
                                           : (setup.colorCount > kMaxSupportedRenderTargets ? kMaxSupportedRenderTargets
                                                                                            : setup.colorCount);
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColors[i] = i < count ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
    m_ActiveColorCount = uint32_t(count);

    const RenderSurfaceBase* color0 = m_ActiveColors[0];
    if (color0 != nullptr && !color0->backBuffer && m_ActiveDepth != nullptr &&
        (color0->width != m_ActiveDepth->width || color0->height != m_ActiveDepth->height))
        WriteLogEntry("Dimensions of color surface does not match dimensions of depth surface", 0, __FILE__, __LINE__,
                      kLogModeError, 0);

    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetRenderTargets);
        if (void* p = WriteRecord(112, true))
            std::memcpy(p, &setup, sizeof(setup));
        Publish();
        return;
    }
    RenderTargetSetup real = setup;
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
    {
        if (i >= count)
            continue;
        RenderSurfaceBase* r = RealSurface(setup.color[i]);
        real.color[i] = r != nullptr ? r : m_RealDevice->GetBackBufferColorSurface();
    }
    RenderSurfaceBase* d = RealSurface(setup.depth);
    real.depth = d != nullptr ? d : m_RealDevice->GetBackBufferDepthSurface();
    m_RealDevice->SetRenderTargets(real);
}

// --- Textures ---------------------------------------------------------------------------------

TextureID GfxDeviceClient::CreateTextureID()
{
    return GfxDevice::CreateTextureID();
}

void GfxDeviceClient::FreeTextureID(TextureID texture)
{
    GfxDevice::FreeTextureID(texture);
}

void GfxDeviceClient::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_RegisterNativeTexture);
        gfxcommand::NativeTextureRecord record{texture, 0, uint64_t(nativeTexture), uint32_t(dim), 0};
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        Publish();
    }
    else
        m_RealDevice->RegisterNativeTexture(texture, nativeTexture, dim);
}

bool GfxDeviceClient::UnregisterNativeTexture(TextureID texture)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_UnregisterNativeTexture);
        WriteU32(texture);
        Publish();
        return true;
    }
    return m_RealDevice->UnregisterNativeTexture(texture);
}

namespace gfxdeviceclient_detail
{
// A missing payload travels as an empty one.
inline uint32_t PayloadSize(const void* data, int size)
{
    return data != nullptr && size > 0 ? uint32_t(size) : 0u;
}
} // namespace gfxdeviceclient_detail

void GfxDeviceClient::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize,
                                      int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                      int colorSpace)
{
    if (!RecordTR())
    {
        m_RealDevice->UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags,
                                      colorSpace);
        return;
    }
    MarkNotRecordable();
    const uint32_t size = gfxdeviceclient_detail::PayloadSize(data, dataSize);
    WriteCommand(kGfxCmd_UploadTexture2D);
    const uint32_t record[9] = {texture,          uint32_t(dim),      size, uint32_t(width), uint32_t(height),
                                uint32_t(format), uint32_t(mipCount), uploadFlags,         uint32_t(colorSpace)};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
    WriteDataBlock(data, size, (uploadFlags & 1) != 0);
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x,
                                             int y, int width, int height, TextureFormat format)
{
    if (!RecordTR())
    {
        m_RealDevice->UploadTextureSubData2D(texture, data, dataSize, mipLevel, x, y, width, height, format);
        return;
    }
    MarkNotRecordable();
    const uint32_t size = gfxdeviceclient_detail::PayloadSize(data, dataSize);
    WriteCommand(kGfxCmd_UploadTextureSubData2D);
    const uint32_t record[8] = {texture,     size,           uint32_t(mipLevel), uint32_t(x),
                                uint32_t(y), uint32_t(width), uint32_t(height),  uint32_t(format)};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
    WriteDataBlock(data, size, false);
}

void GfxDeviceClient::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize,
                                        int size, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!RecordTR())
    {
        m_RealDevice->UploadTextureCube(texture, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags,
                                        colorSpace);
        return;
    }
    MarkNotRecordable();
    const uint32_t bytes = gfxdeviceclient_detail::PayloadSize(data, dataSize);
    WriteCommand(kGfxCmd_UploadTextureCube);
    // The colour space follows the upload flags (an eighth word).
    const uint32_t record[8] = {texture,          bytes,              uint32_t(faceDataSize), uint32_t(size),
                                uint32_t(format), uint32_t(mipCount), uploadFlags,          uint32_t(colorSpace)};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
    WriteDataBlock(data, bytes, (uploadFlags & 1) != 0);
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height,
                                      int depth, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!RecordTR())
    {
        m_RealDevice->UploadTexture3D(texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags,
                                      colorSpace);
        return;
    }
    MarkNotRecordable();
    const uint32_t bytes = gfxdeviceclient_detail::PayloadSize(data, dataSize);
    WriteCommand(kGfxCmd_UploadTexture3D);
    // The colour space follows the upload flags (a ninth word).
    const uint32_t record[9] = {texture,         bytes,            uint32_t(width),    uint32_t(height),
                                uint32_t(depth), uint32_t(format), uint32_t(mipCount), uploadFlags,
                                uint32_t(colorSpace)};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
    WriteDataBlock(data, bytes, (uploadFlags & 1) != 0);
}

void GfxDeviceClient::DeleteTexture(TextureID texture)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SyncGraphicsJobs();
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DeleteTexture);
        WriteU32(texture);
    }
    else
        m_RealDevice->DeleteTexture(texture);
}

void GfxDeviceClient::UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width,
                                           int height, int sliceCount, TextureFormat format, int mipCount,
                                           uint32_t uploadFlags, int colorSpace)
{
    if (!RecordTR())
    {
        m_RealDevice->UploadTexture2DArray(texture, data, bytesPerSlice, width, height, sliceCount, format, mipCount,
                                           uploadFlags, colorSpace);
        return;
    }
    MarkNotRecordable();
    if (data == nullptr || sliceCount < 0)
        bytesPerSlice = 0;
    WriteCommand(kGfxCmd_UploadTexture2DArray);
    // The colour space in the word after the texture id (free before the 8-aligned size).
    gfxcommand::ArrayUploadRecord record{
        texture, uint32_t(colorSpace), bytesPerSlice,
        {uint32_t(width), uint32_t(height), uint32_t(sliceCount), uint32_t(format)}, uint32_t(mipCount), uploadFlags};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    WriteDataBlock(data, bytesPerSlice * uint32_t(sliceCount), (uploadFlags & 1) != 0);
}

void GfxDeviceClient::UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size,
                                             int cubeCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace)
{
    if (!RecordTR())
    {
        m_RealDevice->UploadTextureCubeArray(texture, data, bytesPerFace, size, cubeCount, format, mipCount,
                                             uploadFlags, colorSpace);
        return;
    }
    MarkNotRecordable();
    if (data == nullptr || cubeCount < 0)
        bytesPerFace = 0;
    WriteCommand(kGfxCmd_UploadTextureCubeArray);
    gfxcommand::ArrayUploadRecord record{
        texture, uint32_t(colorSpace), bytesPerFace,
        {uint32_t(size), uint32_t(cubeCount), uint32_t(format), uint32_t(mipCount)}, uploadFlags, 0};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    WriteDataBlock(data, bytesPerFace * uint32_t(cubeCount) * 6, (uploadFlags & 1) != 0);
}

void GfxDeviceClient::GenerateMips(RenderSurfaceBase* surface)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_GenerateMips);
        WritePointer(surface);
    }
    else
        m_RealDevice->GenerateMips(RealSurface(surface));
}

void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    if (!RecordTR())
    {
        m_RealDevice->CopyTexture(source, destination);
        return;
    }
    MarkNotRecordable();
    WriteCommand(kGfxCmd_CopyTexture);
    WriteU64(uint64_t(source) | (uint64_t(destination) << 32));
}

void GfxDeviceClient::CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                                         int destinationElement, int destinationMip)
{
    if (!RecordTR())
    {
        m_RealDevice->CopyTextureElement(source, sourceElement, sourceMip, destination, destinationElement,
                                         destinationMip);
        return;
    }
    MarkNotRecordable();
    WriteCommand(kGfxCmd_CopyTextureElement);
    const uint32_t record[8] = {source,      uint32_t(sourceElement),      uint32_t(sourceMip),
                                destination, uint32_t(destinationElement), uint32_t(destinationMip),
                                0,           0};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
}

void GfxDeviceClient::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                        int width, int height, TextureID destination, int destinationElement,
                                        int destinationMip, int destinationX, int destinationY)
{
    if (!RecordTR())
    {
        m_RealDevice->CopyTextureRegion(source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination,
                                        destinationElement, destinationMip, destinationX, destinationY);
        return;
    }
    MarkNotRecordable();
    WriteCommand(kGfxCmd_CopyTextureRegion);
    const uint32_t record[14] = {source,
                                 uint32_t(sourceElement),
                                 uint32_t(sourceMip),
                                 uint32_t(sourceX),
                                 uint32_t(sourceY),
                                 uint32_t(width),
                                 uint32_t(height),
                                 destination,
                                 uint32_t(destinationElement),
                                 uint32_t(destinationMip),
                                 uint32_t(destinationX),
                                 uint32_t(destinationY),
                                 0,
                                 0};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
}

RectInt GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                             int mipCount)
{
    if (RecordR())
        MarkNotRecordable();
    ThreadedStreamBuffer* saved = nullptr;
    if (!EnterReplyStream(saved))
        return m_RealDevice->CreateSparseTexture(texture, width, height, format, mipCount);
    uint32_t result[2] = {1, 1};
    WriteCommand(kGfxCmd_CreateSparseTexture);
    gfxcommand::SparseRecord record{
        {texture, uint32_t(width), uint32_t(height), uint32_t(format), uint32_t(mipCount)}, 0, result};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
    return RectInt{0, 0, int32_t(result[0]), int32_t(result[1])};
}

void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                              int dataSize, int pitch)
{
    if (!RecordR())
    {
        m_RealDevice->UploadSparseTextureTile(texture, tileX, tileY, mip, data, dataSize, pitch);
        return;
    }
    MarkNotRecordable();
    const uint32_t size = gfxdeviceclient_detail::PayloadSize(data, dataSize);
    WriteCommand(kGfxCmd_UploadSparseTextureTile);
    const uint32_t record[6] = {texture, uint32_t(tileX), uint32_t(tileY), uint32_t(mip), size, uint32_t(pitch)};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, record, sizeof(record));
    if (size != 0)
        WriteDataBlock(data, size, false);
}

// --- Frame, device state, fences and threads ----------------------------------------------------

bool GfxDeviceClient::IsReadyToBeginFrame()
{
    if (m_Threaded)
        return true;
    return m_RealDevice != nullptr ? m_RealDevice->IsReadyToBeginFrame() : true;
}

void GfxDeviceClient::CommitPendingVertexDeclarations()
{
    if (m_VertexDeclarations != nullptr)
        m_VertexDeclarations->CommitPendingVertexDeclarations();
}

void GfxDeviceClient::BeginFrame()
{
    m_State.insideFrame = true;
    m_State.stateDirty = true;
    if (RecordR())
    {
        if (m_PresentPending)
        {
            const GfxModuleHooks& hooks = GetGfxModuleHooks();
            void* vr = hooks.getVRDevice ? hooks.getVRDevice() : nullptr;
            const GfxDeviceThreadingHooks& threading = GetGfxDeviceThreadingHooks();
            const bool skip =
                vr != nullptr && threading.vrDeviceSkipsFramePacing && threading.vrDeviceSkipsFramePacing(vr);
            if (!skip && m_Worker != nullptr)
            {
                if (m_Worker->GetThread() == nullptr)
                    m_Worker->RunPending();
                m_Worker->GetPresentSemaphore().WaitForSignal();
                m_PresentPending = 0;
            }
        }
        WriteCommand(kGfxCmd_BeginFrame);
    }
    else
        m_RealDevice->BeginFrame();
    if (m_RealDevice != nullptr)
        m_VRDeviceData = m_RealDevice->GetVRDeviceData();
}

void GfxDeviceClient::EndFrame()
{
    if (!m_State.insideFrame)
        return;
    m_State.insideFrame = false;
    m_State.stateDirty = true;
    if (RecordR())
        WriteCommand(kGfxCmd_EndFrame);
    else
        m_RealDevice->EndFrame();
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || !settings->graphicsJobs)
        CommitPendingVertexDeclarations();
}

void GfxDeviceClient::PresentFrame()
{
    PresentFrameForEye(-1);
}

void GfxDeviceClient::PresentFrameForEye(int eye)
{
    m_BackBufferColorProxy->loadState = kSurfaceLoadNothing;
    m_BackBufferDepthProxy->loadState = kSurfaceLoadNothing;
    if (!RecordR())
    {
        if (eye == -1)
            m_RealDevice->PresentFrame();
        else
            m_RealDevice->PresentFrameForEye(eye);
        return;
    }
    // A present recorded into a display list plays once per call, or not before the next
    // frame begins: it carries no signal and leaves frame pacing to the live stream's presents.
    const bool paced = m_RecordingDepth == 0;
    const bool wasPending = m_PresentPending != 0;
    if (paced)
        m_PresentPending = 1;
    ++m_FrameNumber;
    WriteCommand(kGfxCmd_PresentFrame);
    gfxcommand::PresentRecord record{uint8_t(wasPending || !paced ? 0 : 1), {0, 0, 0}, eye, m_FrameNumber};
    if (void* p = WriteRecord(sizeof(record), false))
        std::memcpy(p, &record, sizeof(record));
    Publish();
}

void GfxDeviceClient::SignalDynamicVBOFrame(uint32_t frame)
{
    if (RecordT())
    {
        WriteCommand(kGfxCmd_SignalDynamicVBOFrame);
        WriteU32(frame);
        Publish();
    }
    else
        m_RealDevice->SignalDynamicVBOFrame(frame);
}

bool GfxDeviceClient::IsValidState()
{
    return m_RealDevice != nullptr ? m_RealDevice->IsValidState() : true;
}

bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    EndGeometryJobFrame();
    const bool wasInsideFrame = m_State.insideFrame;
    if (wasInsideFrame)
        EndFrame();
    AcquireThreadOwnership();
    const bool result = m_RealDevice != nullptr ? m_RealDevice->HandleInvalidState() : true;
    ReleaseThreadOwnership();
    if (wasInsideFrame && result)
    {
        BeginFrame();
        return true;
    }
    return result;
}

void GfxDeviceClient::DirectDeviceHook()
{
    if (GfxDevice* real = GetRealGfxDevice())
        real->DirectDeviceHook();
}

void GfxDeviceClient::FinishRendering()
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_FinishRendering);
        Publish();
    }
    else
        m_RealDevice->FinishRendering();
}

void GfxDeviceClient::FlushRendering()
{
    ThreadedStreamBuffer* saved = nullptr;
    if (EnterReplyStream(saved))
    {
        WriteCommand(kGfxCmd_FlushRendering);
        Publish();
        WaitForReply();
        m_CurrentStream = saved;
    }
    else
        m_RealDevice->FlushRendering();
}

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    // Into the main stream even while a list is recorded: the fence is waited on, and a list
    // would pass it once per replay.
    ThreadedStreamBuffer* saved = m_CurrentStream;
    m_CurrentStream = m_Contexts[0].stream;
    WriteCommand(kGfxCmd_InsertCPUFence);
    Publish();
    m_CurrentStream = saved;
    // Only this thread issues fences; other threads wait on them, reading the counter.
    const uint32_t fence = gfxdeviceclient_detail::NextFence(m_FenceCounter.load(std::memory_order_relaxed));
    m_FenceCounter.store(fence, std::memory_order_release);
    return fence;
}

void GfxDeviceClient::SetOtherThreadFenceWaitHookForTests(void (*hook)())
{
    gfxdeviceclient_detail::g_OtherThreadFenceWaitHook.store(hook, std::memory_order_release);
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
    if (!m_Threaded)
        return 0;
    return gfxdeviceclient_detail::NextFence(m_FenceCounter.load(std::memory_order_acquire));
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded || m_Worker == nullptr)
        return;
    if (int32_t(fence - m_FenceCounter.load(std::memory_order_acquire)) > 0)
    {
        WriteLogEntry("CPU fence is invalid or very old!", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    // A worker without a thread replays on the recording thread alone: the real device's
    // context is that thread's, and two threads replaying the one stream would run its
    // commands against each other. Any other thread waits until a wait of the recorder's has
    // passed the fence.
    if (m_Worker->GetThread() == nullptr)
    {
        if (Thread::EqualsCurrentThreadID(m_RecorderThread))
            m_Worker->RunPending();
        else if (void (*hook)() = gfxdeviceclient_detail::g_OtherThreadFenceWaitHook.load(std::memory_order_acquire))
            hook();
    }
    while (int32_t(fence - m_Worker->GetCompletedFence()) > 0)
        m_Worker->GetFenceSemaphore().WaitForSignal();
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (m_OwnershipNesting++ != 0)
        return;
    ThreadedStreamBuffer* saved = m_CurrentStream;
    m_CurrentStream = m_Contexts[0].stream;
    WriteCommand(kGfxCmd_AcquireThreadOwnership);
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
    if (m_RealDevice != nullptr)
    {
        m_RealDevice->AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwnership();
    }
    m_Recording = false;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (m_OwnershipNesting <= 0 || --m_OwnershipNesting != 0)
        return;
    if (m_RealDevice != nullptr)
        m_RealDevice->ReleaseThreadOwnership();
    m_Recording = true;
    ThreadedStreamBuffer* saved = m_CurrentStream;
    m_CurrentStream = m_Contexts[0].stream;
    WriteCommand(kGfxCmd_ReleaseThreadOwnership);
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
}

// --- Immediate mode -----------------------------------------------------------------------------

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateVertex);
        const float v[3] = {x, y, z};
        if (void* p = WriteRecord(12, false))
            std::memcpy(p, v, 12);
        Publish();
    }
    else
        m_RealDevice->ImmediateVertex(x, y, z);
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateNormal);
        const float v[3] = {x, y, z};
        if (void* p = WriteRecord(12, false))
            std::memcpy(p, v, 12);
    }
    else
        m_RealDevice->ImmediateNormal(x, y, z);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateColor);
        const float v[4] = {r, g, b, a};
        if (void* p = WriteRecord(16, false))
            std::memcpy(p, v, 16);
    }
    else
        m_RealDevice->ImmediateColor(r, g, b, a);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateTexCoordAll);
        const float v[3] = {x, y, z};
        if (void* p = WriteRecord(12, false))
            std::memcpy(p, v, 12);
    }
    else
        m_RealDevice->ImmediateTexCoordAll(x, y, z);
}

void GfxDeviceClient::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateTexCoord);
        uint8_t* p = static_cast<uint8_t*>(WriteRecord(16, false));
        if (p != nullptr)
        {
            const float v[3] = {x, y, z};
            std::memcpy(p, &unit, 4);
            std::memcpy(p + 4, v, 12);
        }
    }
    else
        m_RealDevice->ImmediateTexCoord(unit, x, y, z);
}

void GfxDeviceClient::ImmediateBegin(int32_t primitiveType, uint32_t flags)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateBegin);
        WriteU64(uint64_t(uint32_t(primitiveType)) | (uint64_t(flags) << 32));
        Publish();
    }
    else
        m_RealDevice->ImmediateBegin(primitiveType, flags);
}

void GfxDeviceClient::ImmediateEnd()
{
    BeforeDrawCall();
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ImmediateEnd);
        Publish();
    }
    else
        m_RealDevice->ImmediateEnd();
}

// --- Read-back and draw hooks -----------------------------------------------------------------

bool GfxDeviceClient::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    ThreadedStreamBuffer* saved = nullptr;
    if (!EnterReplyStream(saved))
        return m_RealDevice->CaptureScreenshot(left, bottom, width, height, rgba32);
    uint8_t result = 0;
    WriteCommand(kGfxCmd_CaptureScreenshot);
    gfxcommand::ScreenshotRecord record{left, bottom, width, height, rgba32, &result};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
    return result != 0;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height,
                                    int destinationX, int destinationY)
{
    ThreadedStreamBuffer* saved = nullptr;
    if (!EnterReplyStream(saved))
        return m_RealDevice->ReadbackImage(image, left, bottom, width, height, destinationX, destinationY);
    uint8_t result = 0;
    WriteCommand(kGfxCmd_ReadbackImage);
    gfxcommand::ReadbackRecord record{&image, {left, bottom, width, height, destinationX, destinationY},
                                                  &result};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
    return result != 0;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                            int width, int height)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_GrabIntoRenderTexture);
        gfxcommand::GrabRecord record{color, depth, x, y, width, height};
        if (void* p = WriteRecord(sizeof(record), true))
            std::memcpy(p, &record, sizeof(record));
        Publish();
    }
    else
        m_RealDevice->GrabIntoRenderTexture(RealSurface(color), RealSurface(depth), x, y, width, height);
}

void GfxDeviceClient::BeforeDrawCall()
{
    if (m_Stats.running)
        SetBoundLoadState(kSurfaceLoadDrawn, true, true);
}

void GfxDeviceClient::AfterDrawCall()
{
    GfxDevice::AfterDrawCall();
}

void GfxDeviceClient::SetActiveContext(void* context)
{
    ThreadedStreamBuffer* saved = nullptr;
    if (!EnterReplyStream(saved))
    {
        m_RealDevice->SetActiveContext(context);
        PointBackBufferProxiesAtRealDevice();
        return;
    }
    WriteCommand(kGfxCmd_SetActiveContext);
    WritePointer(context);
    WritePointer(m_BackBufferColorProxy);
    WritePointer(m_BackBufferDepthProxy);
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
}

// --- Statistics and depth bias ----------------------------------------------------------------

void GfxDeviceClient::ResetFrameStats()
{
    GfxDevice::ResetFrameStats();
    if (RecordR())
        WriteCommand(kGfxCmd_ResetFrameStats);
    else
        m_RealDevice->ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    GfxDevice::BeginFrameStats();
    m_BackBufferColorProxy->loadState = kSurfaceLoadNothing;
    m_BackBufferDepthProxy->loadState = kSurfaceLoadNothing;
    if (RecordR())
    {
        // The stream's wait accumulator only grows: the frame's share is measured from here.
        m_WriterWaitAtStatsBegin = m_CurrentStream->GetWriterWaitTime();
        WriteCommand(kGfxCmd_BeginFrameStats);
    }
    else
        m_RealDevice->BeginFrameStats();
}

void GfxDeviceClient::EndFrameStats()
{
    GfxDevice::EndFrameStats();
    if (RecordR())
    {
        const double waited = m_CurrentStream->GetWriterWaitTime() - m_WriterWaitAtStatsBegin;
        m_Stats.frameTime -= float(waited);
        WriteCommand(kGfxCmd_EndFrameStats);
    }
    else
        m_RealDevice->EndFrameStats();
}

void GfxDeviceClient::SaveStats()
{
    GfxDevice::SaveStats();
    if (RecordR())
        WriteCommand(kGfxCmd_SaveStats);
    else
        m_RealDevice->SaveStats();
}

void GfxDeviceClient::RestoreStats()
{
    GfxDevice::RestoreStats();
    if (RecordR())
        WriteCommand(kGfxCmd_RestoreStats);
    else
        m_RealDevice->RestoreStats();
}

void GfxDeviceClient::SynchronizeStats()
{
    if (!m_Threaded)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->GetFrameStats().CopyCountersTo(m_Stats);
        return;
    }
    if (m_Worker != nullptr)
    {
        Mutex::AutoLock lock(m_Worker->GetStatsMutex());
        m_Worker->GetStatsCopy().CopyCountersTo(m_Stats);
    }
    WriteCommand(kGfxCmd_SynchronizeStats);
}

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetGlobalDepthBias);
        WriteF32(bias);
        WriteF32(slopeBias);
    }
    else
        m_RealDevice->SetGlobalDepthBias(bias, slopeBias);
}

void GfxDeviceClient::GetGlobalDepthBias(float& bias, float& slopeBias) const
{
    GfxDevice::GetGlobalDepthBias(bias, slopeBias);
}

// --- Names, profiling and native access -------------------------------------------------------

namespace gfxdeviceclient_detail
{
inline uint32_t TextLength(const char* name)
{
    return uint32_t((name != nullptr ? std::strlen(name) : 0) + 1);
}
} // namespace gfxdeviceclient_detail

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    if (!RecordR())
    {
        m_RealDevice->SetTextureName(texture, name);
        return;
    }
    MarkNotRecordable();
    const uint32_t length = gfxdeviceclient_detail::TextLength(name);
    WriteCommand(kGfxCmd_SetTextureName);
    WriteU64(uint64_t(texture) | (uint64_t(length) << 32));
    WriteText(name, length);
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (!RecordR())
    {
        m_RealDevice->SetRenderSurfaceName(RealSurface(surface), name);
        return;
    }
    MarkNotRecordable();
    const uint32_t length = gfxdeviceclient_detail::TextLength(name);
    WriteCommand(kGfxCmd_SetRenderSurfaceName);
    gfxcommand::ProxyAndValue record{surface, length, 0};
    if (void* p = WriteRecord(16, true))
        std::memcpy(p, &record, 16);
    WriteText(name, length);
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (!RecordR())
    {
        m_RealDevice->SetBufferName(RealBuffer(buffer), name);
        return;
    }
    MarkNotRecordable();
    const uint32_t length = gfxdeviceclient_detail::TextLength(name);
    WriteCommand(kGfxCmd_SetBufferName);
    gfxcommand::ProxyAndValue record{buffer, length, 0};
    if (void* p = WriteRecord(16, true))
        std::memcpy(p, &record, 16);
    WriteText(name, length);
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (!RecordR())
    {
        m_RealDevice->SetGpuProgramName(program, name);
        return;
    }
    MarkNotRecordable();
    const uint32_t length = gfxdeviceclient_detail::TextLength(name);
    WriteCommand(kGfxCmd_SetGpuProgramName);
    gfxcommand::ProxyAndValue record{program, length, 0};
    if (void* p = WriteRecord(16, true))
        std::memcpy(p, &record, 16);
    WriteText(name, length);
}

void GfxDeviceClient::SetComputeProgramName(ComputeProgramHandle program, const char* name)
{
    ComputeHandleHolder* holder = static_cast<ComputeHandleHolder*>(program.object);
    if (!RecordR())
    {
        ComputeProgramHandle real;
        real.object = holder != nullptr ? holder->handle : nullptr;
        m_RealDevice->SetComputeProgramName(real, name);
        return;
    }
    MarkNotRecordable();
    const uint32_t length = gfxdeviceclient_detail::TextLength(name);
    WriteCommand(kGfxCmd_SetComputeProgramName);
    gfxcommand::ProxyAndValue record{holder, length, 0};
    if (void* p = WriteRecord(16, true))
        std::memcpy(p, &record, 16);
    WriteText(name, length);
}

void GfxDeviceClient::BatchingMarker(int kind, int value)
{
    GfxDevice::BatchingMarker(kind, value);
}

void GfxDeviceClient::BeforeComputeDispatch(int32_t computeShaderID, const ComputeKernelDescription* kernel, int x,
                                            int y, int z)
{
    GfxDevice::BeforeComputeDispatch(computeShaderID, kernel, x, y, z);
}

void GfxDeviceClient::ReloadResources() {}

void GfxDeviceClient::KickRenderThread()
{
    if (!m_Threaded || m_Contexts[0].stream == nullptr)
        return;
    // Without a thread the recorder is the render thread: a kick replays what was published,
    // which passes the fences other threads wait on. Other threads never replay (the context
    // is the recorder's).
    if (m_Worker != nullptr && m_Worker->GetThread() == nullptr)
    {
        if (Thread::EqualsCurrentThreadID(m_RecorderThread) && !m_Worker->IsQuitting())
            m_Worker->RunPending();
        return;
    }
    m_Contexts[0].stream->WakeReader();
}

RenderTextureFormat GfxDeviceClient::GetDefaultRTFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultRTFormat() : GfxDevice::GetDefaultRTFormat();
}

RenderTextureFormat GfxDeviceClient::GetDefaultHDRRTFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultHDRRTFormat() : GfxDevice::GetDefaultHDRRTFormat();
}

void* GfxDeviceClient::GetNativeGfxDevice()
{
    AcquireThreadOwnership();
    void* result = m_RealDevice != nullptr ? m_RealDevice->GetNativeGfxDevice() : nullptr;
    ReleaseThreadOwnership();
    return result;
}

intptr_t GfxDeviceClient::GetNativeTexturePointer(TextureID texture)
{
    AcquireThreadOwnership();
    intptr_t result = m_RealDevice != nullptr ? m_RealDevice->GetNativeTexturePointer(texture) : 0;
    ReleaseThreadOwnership();
    return result;
}

void* GfxDeviceClient::GetNativeVertexBufferPointer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    AcquireThreadOwnership();
    void* result = m_RealDevice != nullptr ? m_RealDevice->GetNativeVertexBufferPointer(RealBuffer(buffer)) : nullptr;
    ReleaseThreadOwnership();
    return result;
}

void* GfxDeviceClient::GetNativeIndexBufferPointer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    AcquireThreadOwnership();
    void* result = m_RealDevice != nullptr ? m_RealDevice->GetNativeIndexBufferPointer(RealBuffer(buffer)) : nullptr;
    ReleaseThreadOwnership();
    return result;
}

void* GfxDeviceClient::GetNativeComputeBufferPointer(ComputeBufferID buffer)
{
    if (buffer == 0)
        return nullptr;
    AcquireThreadOwnership();
    void* result = m_RealDevice != nullptr ? m_RealDevice->GetNativeComputeBufferPointer(buffer) : nullptr;
    ReleaseThreadOwnership();
    return result;
}

RenderSurfaceBase* GfxDeviceClient::GetRealRenderSurface(RenderSurfaceBase* surface)
{
    return RealSurface(surface);
}

void GfxDeviceClient::CallPluginEventWithData(QuarnRenderingEventAndData callback, int32_t eventID, void* data)
{
    if (!RecordR())
    {
        m_RealDevice->CallPluginEventWithData(callback, eventID, data);
        return;
    }
    WriteCommand(kGfxCmd_CallPluginEventWithData);
    WritePointer(reinterpret_cast<const void*>(callback));
    WriteI32(eventID);
    // The data pointer travels as is: its size is the plug-in's own business.
    WriteA64(0);
    WritePointer(data);
    Publish();
}

void GfxDeviceClient::CallPluginBlitEvent(QuarnRenderingEventAndData callback, const CustomBlitParameters* params)
{
    if (!RecordR())
    {
        m_RealDevice->CallPluginBlitEvent(callback, params);
        return;
    }
    WriteCommand(kGfxCmd_CallPluginBlitEvent);
    WritePointer(reinterpret_cast<const void*>(callback));
    void* p = WriteRecord(32, true);
    if (p != nullptr && params != nullptr)
        std::memcpy(p, params, 32);
    Publish();
}

void GfxDeviceClient::CallPluginRenderEventOnAll(int32_t eventID)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CallPluginRenderEventOnAll);
        WriteI32(eventID);
    }
    else
        m_RealDevice->CallPluginRenderEventOnAll(eventID);
}

void GfxDeviceClient::CallPluginRenderEvent(QuarnRenderingEvent callback, int32_t eventID)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CallPluginRenderEvent);
        WritePointer(reinterpret_cast<const void*>(callback));
        WriteI32(eventID);
    }
    else
        m_RealDevice->CallPluginRenderEvent(callback, eventID);
}

int32_t GfxDeviceClient::CreateGpuProgramID()
{
    return GfxDevice::CreateGpuProgramID();
}

void GfxDeviceClient::FreeGpuProgramID(int32_t id)
{
    GfxDevice::FreeGpuProgramID(id);
}

// --- Compute ------------------------------------------------------------------------------------

ComputeBufferID GfxDeviceClient::RegisterConstantBufferHolder(ComputeHandleHolder* holder)
{
    for (size_t i = 0; i < m_ConstantBufferHolders.size(); ++i)
        if (m_ConstantBufferHolders[i] == nullptr)
        {
            m_ConstantBufferHolders[i] = holder;
            return ComputeBufferID(i + 1);
        }
    m_ConstantBufferHolders.push_back(holder);
    return ComputeBufferID(m_ConstantBufferHolders.size());
}

ComputeHandleHolder* GfxDeviceClient::FindConstantBufferHolder(ComputeBufferID id) const
{
    return id != 0 && id <= m_ConstantBufferHolders.size() ? m_ConstantBufferHolders[id - 1] : nullptr;
}

void GfxDeviceClient::ForgetConstantBufferHolder(ComputeBufferID id)
{
    if (id != 0 && id <= m_ConstantBufferHolders.size())
        m_ConstantBufferHolders[id - 1] = nullptr;
}

namespace gfxdeviceclient_detail
{
ComputeHandleHolder* NewHolder(uint32_t size)
{
    ComputeHandleHolder* holder =
        static_cast<ComputeHandleHolder*>(QUARN_MALLOC_ALIGNED(kMemGfxThread, sizeof(ComputeHandleHolder), 16));
    holder->handle = nullptr;
    holder->size = size;
    return holder;
}

bool CheckConstantBufferCount(int count)
{
    if (count <= kMaxComputeConstantBuffers)
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                        "Too many compute constant buffers: %d (at most %d)", count, kMaxComputeConstantBuffers);
    return false;
}

inline ComputeProgramHandle HandleOf(const ComputeHandleHolder* holder)
{
    ComputeProgramHandle h;
    h.object = holder != nullptr ? holder->handle : nullptr;
    return h;
}
} // namespace gfxdeviceclient_detail

void GfxDeviceClient::SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset)
{
    if (!RecordR())
    {
        m_RealDevice->SetComputeBufferData(buffer, data, size, offset);
        return;
    }
    MarkNotRecordable();
    if (data == nullptr)
        size = 0;
    WriteCommand(kGfxCmd_SetComputeBufferData);
    WriteU32(buffer);
    WriteA64(size);
    WriteA64(offset);
    m_CurrentStream->WriteStreamingData(data, uint32_t(size), 4, kStreamPieceSize);
}

void GfxDeviceClient::GetComputeBufferData(ComputeBufferID buffer, void* data, size_t size, size_t offset)
{
    ThreadedStreamBuffer* saved = nullptr;
    if (!EnterReplyStream(saved))
    {
        m_RealDevice->GetComputeBufferData(buffer, data, size, offset);
        return;
    }
    WriteCommand(kGfxCmd_GetComputeBufferData);
    WriteU32(buffer);
    WriteA64(size);
    WriteA64(offset);
    WritePointer(data);
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
}

void GfxDeviceClient::SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetComputeBufferCounterValue);
        WriteU32(buffer);
        WriteU32(value);
    }
    else
        m_RealDevice->SetComputeBufferCounterValue(buffer, value);
}

void GfxDeviceClient::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CopyComputeBufferCount);
        WriteU32(source);
        WriteU32(destination);
        WriteU32(offset);
    }
    else
        m_RealDevice->CopyComputeBufferCount(source, destination, offset);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    m_RandomWriteTarget = 1;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetRandomWriteTargetTexture);
        WriteI32(index);
        WriteU32(texture);
    }
    else
        m_RealDevice->SetRandomWriteTargetTexture(index, texture);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_RandomWriteTarget = 1;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetRandomWriteTargetBuffer);
        WriteI32(index);
        WriteU32(buffer);
    }
    else
        m_RealDevice->SetRandomWriteTargetBuffer(index, buffer);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    m_RandomWriteTarget = 0;
    if (RecordR())
        WriteCommand(kGfxCmd_ClearRandomWriteTargets);
    else
        m_RealDevice->ClearRandomWriteTargets();
}

bool GfxDeviceClient::HasActiveRandomWriteTarget() const
{
    return GetGraphicsCaps().maxRandomWrite > 0 && m_RandomWriteTarget != 0;
}

ComputeProgramHandle GfxDeviceClient::CreateComputeProgram(const uint8_t* code, size_t codeSize)
{
    ComputeHandleHolder* holder = gfxdeviceclient_detail::NewHolder(0);
    if (RecordR())
    {
        MarkNotRecordable();
        if (code == nullptr)
            codeSize = 0;
        WriteCommand(kGfxCmd_CreateComputeProgram);
        WritePointer(holder);
        WriteA64(codeSize);
        m_CurrentStream->WriteStreamingData(code, uint32_t(codeSize), 4, kStreamPieceSize);
    }
    else
        holder->handle = m_RealDevice->CreateComputeProgram(code, codeSize).object;
    ComputeProgramHandle handle;
    handle.object = holder;
    return handle;
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle& program)
{
    ComputeHandleHolder* holder = static_cast<ComputeHandleHolder*>(program.object);
    if (holder == nullptr)
        return;
    program.object = nullptr;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DestroyComputeProgram);
        WritePointer(holder);
        return;
    }
    ComputeProgramHandle real = gfxdeviceclient_detail::HandleOf(holder);
    if (real.object != nullptr)
        m_RealDevice->DestroyComputeProgram(real);
    QUARN_FREE(kMemGfxThread, holder);
}

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeKernelDescription& kernel,
                                                     void* constantBuffers, void* parameters, bool preResolved)
{
    ComputeHandleHolder* holder = static_cast<ComputeHandleHolder*>(program.object);
    if (holder == nullptr)
        return;
    ThreadedStreamBuffer* saved = nullptr;
    if (!EnterReplyStream(saved))
    {
        m_RealDevice->ResolveComputeProgramResources(gfxdeviceclient_detail::HandleOf(holder), kernel,
                                                     constantBuffers, parameters, preResolved);
        return;
    }
    WriteCommand(kGfxCmd_ResolveComputeProgramResources);
    gfxcommand::ResolveComputeRecord record{holder,
                                                        reinterpret_cast<uintptr_t>(&kernel),
                                                        reinterpret_cast<uintptr_t>(constantBuffers),
                                                        reinterpret_cast<uintptr_t>(parameters),
                                                        uint8_t(preResolved ? 1 : 0),
                                                        {0, 0, 0, 0, 0, 0, 0}};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    Publish();
    WaitForReply();
    m_CurrentStream = saved;
}

void GfxDeviceClient::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers)
{
    if (count <= 0 || sizes == nullptr || outBuffers == nullptr)
        return;
    // The worker and the direct path hold the handles in arrays of 16.
    if (!gfxdeviceclient_detail::CheckConstantBufferCount(count))
        return;
    ComputeHandleHolder* holders[kMaxComputeConstantBuffers];
    for (int i = 0; i < count; ++i)
    {
        holders[i] = gfxdeviceclient_detail::NewHolder(sizes[i]);
        outBuffers[i] = RegisterConstantBufferHolder(holders[i]);
    }
    if (RecordR())
    {
        WriteCommand(kGfxCmd_CreateComputeConstantBuffers);
        WriteI32(count);
        for (int i = 0; i < count; ++i)
            WritePointer(holders[i]);
        return;
    }
    ComputeBufferID real[kMaxComputeConstantBuffers] = {};
    m_RealDevice->CreateComputeConstantBuffers(count, sizes, real);
    for (int i = 0; i < count; ++i)
        holders[i]->handle = reinterpret_cast<void*>(uintptr_t(real[i]));
}

void GfxDeviceClient::DestroyComputeConstantBuffers(int count, ComputeBufferID* buffers)
{
    if (count <= 0 || buffers == nullptr)
        return;
    if (!gfxdeviceclient_detail::CheckConstantBufferCount(count))
        return;
    ComputeHandleHolder* holders[kMaxComputeConstantBuffers];
    for (int i = 0; i < count; ++i)
    {
        holders[i] = FindConstantBufferHolder(buffers[i]);
        ForgetConstantBufferHolder(buffers[i]);
    }
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DestroyComputeConstantBuffers);
        WriteI32(count);
        for (int i = 0; i < count; ++i)
            WritePointer(holders[i]);
    }
    else
    {
        ComputeBufferID real[kMaxComputeConstantBuffers] = {};
        for (int i = 0; i < count; ++i)
        {
            real[i] = holders[i] != nullptr ? ComputeBufferID(reinterpret_cast<uintptr_t>(holders[i]->handle)) : 0;
            if (holders[i] != nullptr)
                QUARN_FREE(kMemGfxThread, holders[i]);
        }
        m_RealDevice->DestroyComputeConstantBuffers(count, real);
    }
    std::memset(buffers, 0, sizeof(ComputeBufferID) * size_t(count));
}

void GfxDeviceClient::SetComputeUniform(ComputeProgramHandle program, const void* parameter, size_t size,
                                        const void* data)
{
    GfxDevice::SetComputeUniform(program, parameter, size, data);
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                                   const uint8_t* data, const uint32_t* sizes,
                                                   const uint32_t* offsets, const int* bindPoints)
{
    if (count <= 0 || buffers == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr)
        return;
    if (!gfxdeviceclient_detail::CheckConstantBufferCount(count))
        return;
    // The data block runs to the end of the furthest buffer.
    uint64_t dataSize = 0;
    for (int i = 0; i < count; ++i)
        if (uint64_t(offsets[i]) + sizes[i] > dataSize)
            dataSize = uint64_t(offsets[i]) + sizes[i];
    if (data == nullptr)
        dataSize = 0;
    if (!RecordR())
    {
        ComputeBufferID real[kMaxComputeConstantBuffers] = {};
        for (int i = 0; i < count; ++i)
            if (ComputeHandleHolder* holder = FindConstantBufferHolder(buffers[i]))
                real[i] = ComputeBufferID(reinterpret_cast<uintptr_t>(holder->handle));
        m_RealDevice->UpdateComputeConstantBuffers(count, real, dirtyMask, data, sizes, offsets, bindPoints);
        return;
    }
    WriteCommand(kGfxCmd_UpdateComputeConstantBuffers);
    WriteI32(count);
    WriteU32(dirtyMask);
    for (int i = 0; i < count; ++i)
    {
        WritePointer(FindConstantBufferHolder(buffers[i]));
        WriteU32(sizes[i]);
        WriteU32(offsets[i]);
        WriteI32(bindPoints[i]);
    }
    WriteA64(dataSize);
    m_CurrentStream->WriteStreamingData(data, uint32_t(dataSize), 4, kStreamPieceSize);
}

void GfxDeviceClient::UpdateComputeResources(int textureCount, const void* textures, int samplerCount,
                                             const uint32_t* samplers, int bufferCount, const void* buffers,
                                             int imageCount, const void* images, const ComputeBufferCounter* counters)
{
    if (!RecordR())
    {
        m_RealDevice->UpdateComputeResources(textureCount, textures, samplerCount, samplers, bufferCount, buffers,
                                             imageCount, images, counters);
        return;
    }
    const uint32_t n = textures != nullptr && textureCount > 0 ? uint32_t(textureCount) : 0;
    const uint32_t m = samplers != nullptr && samplerCount > 0 ? uint32_t(samplerCount) : 0;
    const uint32_t k = buffers != nullptr && bufferCount > 0 ? uint32_t(bufferCount) : 0;
    const uint32_t j = images != nullptr && imageCount > 0 ? uint32_t(imageCount) : 0;
    WriteCommand(kGfxCmd_UpdateComputeResources);
    WriteU32(n);
    WriteBytes(textures, uint64_t(n) * kComputeTextureEntrySize);
    WriteU32(m);
    WriteBytes(samplers, uint64_t(m) * 4);
    WriteU32(k);
    WriteBytes(buffers, uint64_t(k) * kComputeBufferEntrySize);
    WriteU32(j);
    WriteBytes(images, uint64_t(j) * kComputeImageEntrySize);
    const uint32_t c = counters != nullptr ? k : 0;
    WriteU32(counters != nullptr ? 1 : 0);
    WriteBytes(counters, uint64_t(c) * kComputeCounterEntrySize);
    Publish();
}

void GfxDeviceClient::SetComputeProgram(ComputeProgramHandle program)
{
    ComputeHandleHolder* holder = static_cast<ComputeHandleHolder*>(program.object);
    if (holder == nullptr)
        return;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetComputeProgram);
        WritePointer(holder);
    }
    else
        m_RealDevice->SetComputeProgram(gfxdeviceclient_detail::HandleOf(holder));
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, int threadGroupsX, int threadGroupsY,
                                             int threadGroupsZ)
{
    ComputeHandleHolder* holder = static_cast<ComputeHandleHolder*>(program.object);
    if (holder == nullptr)
        return;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DispatchComputeProgram);
        WritePointer(holder);
        WriteI32(threadGroupsX);
        WriteI32(threadGroupsY);
        WriteI32(threadGroupsZ);
    }
    else
        m_RealDevice->DispatchComputeProgram(gfxdeviceclient_detail::HandleOf(holder), threadGroupsX, threadGroupsY,
                                             threadGroupsZ);
}

void GfxDeviceClient::DispatchComputeProgramIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                                     uint32_t argsOffset)
{
    ComputeHandleHolder* holder = static_cast<ComputeHandleHolder*>(program.object);
    if (holder == nullptr)
        return;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DispatchComputeProgramIndirect);
        WritePointer(holder);
        WriteU32(argsBuffer);
        WriteU32(argsOffset);
    }
    else
        m_RealDevice->DispatchComputeProgramIndirect(gfxdeviceclient_detail::HandleOf(holder), argsBuffer, argsOffset);
}

void GfxDeviceClient::DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DrawWithoutVertexBuffers);
        WriteI32(primitiveType);
        WriteI32(vertexCount);
        WriteI32(instanceCount);
    }
    else
        m_RealDevice->DrawWithoutVertexBuffers(primitiveType, vertexCount, instanceCount);
}

void GfxDeviceClient::DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                                       uint32_t argsOffset)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DrawWithoutVertexBuffersIndirect);
        WriteI32(primitiveType);
        WriteU32(argsBuffer);
        WriteU32(argsOffset);
    }
    else
        m_RealDevice->DrawWithoutVertexBuffersIndirect(primitiveType, argsBuffer, argsOffset);
}

void GfxDeviceClient::DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                                      int instanceCount, int firstIndex)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DrawIndexedWithoutVertexBuffers);
        WriteI32(primitiveType);
        WritePointer(indexBuffer);
        WriteI32(indexCount);
        WriteI32(instanceCount);
        WriteI32(firstIndex);
    }
    else
        m_RealDevice->DrawIndexedWithoutVertexBuffers(primitiveType, RealBuffer(indexBuffer), indexCount,
                                                      instanceCount, firstIndex);
}

void GfxDeviceClient::DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                              ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_DrawIndexedWithoutVertexBuffersIndirect);
        WriteI32(primitiveType);
        WritePointer(indexBuffer);
        WriteU32(argsBuffer);
        WriteU32(argsOffset);
    }
    else
        m_RealDevice->DrawIndexedWithoutVertexBuffersIndirect(primitiveType, RealBuffer(indexBuffer), argsBuffer,
                                                              argsOffset);
}

// --- Miscellaneous --------------------------------------------------------------------------------

void GfxDeviceClient::BeginStereoEye(int eye)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_BeginStereoEye);
        WriteI32(eye);
    }
    else
        m_RealDevice->BeginStereoEye(eye);
}

void GfxDeviceClient::EndStereoEye(int eye)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_EndStereoEye);
        WriteI32(eye);
    }
    else
        m_RealDevice->EndStereoEye(eye);
}

void GfxDeviceClient::SetDeviceModeValue(int value)
{
    if (m_State.modeValue == value)
        return;
    m_State.modeValue = value;
    m_State.stateDirty = true;
    if (RecordR())
    {
        WriteCommand(kGfxCmd_SetDeviceModeValue);
        WriteI32(value);
    }
    else
        m_RealDevice->SetDeviceModeValue(value);
}

void GfxDeviceClient::SendVRDeviceEvent(int32_t eventID, void* data)
{
    if (RecordR())
    {
        // The event's data is a pointer here: it travels whole.
        WriteCommand(kGfxCmd_SendVRDeviceEvent);
        WriteI32(eventID);
        WritePointer(data);
    }
    else
        m_RealDevice->SendVRDeviceEvent(eventID, data);
}

bool GfxDeviceClient::IsVRSupported() const
{
    return m_RealDevice != nullptr ? m_RealDevice->IsVRSupported() : false;
}

void* GfxDeviceClient::GetVRDeviceData()
{
    return m_VRDeviceData;
}

int GfxDeviceClient::GetActiveDisplay() const
{
    return GfxDevice::GetActiveDisplay();
}

int GfxDeviceClient::SetActiveDisplay(int displayIndex)
{
    if (!RecordR())
        return m_RealDevice->SetActiveDisplay(displayIndex);
    WriteCommand(kGfxCmd_SetActiveDisplay);
    WriteI32(displayIndex);
    Publish();
    return GfxDevice::SetActiveDisplay(displayIndex);
}

void GfxDeviceClient::ExecuteAsyncUpload(int kind, int id, uint32_t fence)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_ExecuteAsyncUpload);
        WriteI32(kind);
        WriteI32(id);
        WriteU32(fence);
        Publish();
    }
    else
        m_RealDevice->ExecuteAsyncUpload(kind, id, fence);
}

void GfxDeviceClient::WaitForAsyncUpload(uint32_t fence, const void* object, int kind, int id)
{
    if (RecordR())
    {
        WriteCommand(kGfxCmd_WaitForAsyncUpload);
        WriteU32(fence);
        const uint64_t record[2] = {reinterpret_cast<uintptr_t>(object), uint64_t(int64_t(kind))};
        if (void* p = WriteRecord(16, true))
            std::memcpy(p, record, 16);
        WriteI32(id);
        Publish();
    }
    else
        m_RealDevice->WaitForAsyncUpload(fence, object, kind, id);
}

bool GfxDeviceClient::HasSeparateRenderThread() const
{
    // True while a worker thread replays the commands (not for a client without one).
    return m_Threaded && m_Worker != nullptr && m_Worker->GetThread() != nullptr;
}

bool GfxDeviceClient::ManagesOwnFrameEnd() const
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings == nullptr || !settings->graphicsJobs;
}

void GfxDeviceClient::SaveState(GfxDeviceState& out) const
{
    GfxDevice::SaveState(out);
}

void GfxDeviceClient::RestoreState(const GfxDeviceState& state)
{
    GfxDevice::RestoreState(state);
}

void GfxDeviceClient::CopyStateFrom(const GfxDevice& other)
{
    GfxDevice::CopyStateFrom(other);
    for (RenderSurfaceHandle& color : m_ActiveColors)
        color = nullptr;
    m_ActiveDepth = nullptr;
    m_ActiveColorCount = 0;
    if (const GfxDeviceClient* client = dynamic_cast<const GfxDeviceClient*>(&other))
        m_SRGBWrite = client->m_SRGBWrite;
}

void GfxDeviceClient::ExecuteJobs(int count, GfxDeviceJobFunc jobFunction, GfxDeviceAsyncJob** jobs, void* userData,
                                  JobFence& fence)
{
    GfxDevice::ExecuteJobs(count, jobFunction, jobs, userData, fence);
}

RenderSurfaceBase* GfxDeviceClient::AllocClientRenderSurface()
{
    return gfxdeviceclient_detail::NewSurfaceProxy(kMemGfxDevice, true);
}

void GfxDeviceClient::GetRenderSurfaceForTexture(RenderSurfaceHandle& out, RenderSurfaceBase* surface)
{
    RenderSurfaceProxy* proxy = static_cast<RenderSurfaceProxy*>(out);
    if (proxy == nullptr)
        return;
    if (surface != nullptr)
        std::memcpy(static_cast<RenderSurfaceBase*>(proxy), surface, sizeof(RenderSurfaceBase));
    proxy->realSurface = surface;
    proxy->textureValue = 0;
    proxy->loadState = kSurfaceLoadNothing;
}

void GfxDeviceClient::ReleaseRenderSurfaceHandle(RenderSurfaceHandle& handle)
{
    if (handle != nullptr)
        QuarnDeleteObject(static_cast<RenderSurfaceProxy*>(handle), kMemGfxDevice);
    handle = nullptr;
}

DynamicVBO* GfxDeviceClient::CreateDynamicVBO()
{
    m_OwnDynamicVBO = QUARN_NEW(ThreadedDynamicVBO, kMemGfxDevice)(*this);
    return m_OwnDynamicVBO;
}

void FillGfxDeviceClientModuleHooks(GfxModuleHooks& hooks)
{
    hooks.createClientDevice = [](int32_t renderer, uint32_t flags) -> GfxDevice* {
        return GfxDeviceClient::Create(renderer, flags);
    };
}

namespace gfxdeviceclient_detail
{
// The recorder's creation entry joins the device layer's hook table when the runtime
// initialises, so that device creation builds clients for the renderers that run behind it.
void InstallClientHookCallback(void*)
{
    GfxModuleHooks hooks = GetGfxModuleHooks();
    FillGfxDeviceClientModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
}
RegisterRuntimeInitializeAndCleanup g_ClientHookRegistration(&InstallClientHookCallback, nullptr, 0);
} // namespace gfxdeviceclient_detail

// --- Threaded dynamic stream ----------------------------------------------------------------------

void GfxDeviceClient::WriteDynamicVBOChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount,
                                           uint32_t renderMode, const DynamicVBOChunkHandle& chunk,
                                           const uint8_t* vertices, const uint16_t* indices)
{
    WriteCommand(kGfxCmd_DynamicVBOChunkRelease);
    gfxcommand::ChunkUploadRecord record{stride, vertexCount, indexCount, renderMode, chunk};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    m_CurrentStream->WriteStreamingData(vertices, stride * vertexCount, 4, kStreamPieceSize);
    if (indexCount != 0)
        m_CurrentStream->WriteStreamingData(indices, indexCount * 2, 4, kStreamPieceSize);
    Publish();
}

void GfxDeviceClient::WriteDynamicVBODraw(const DynamicVBOChunkHandle& chunk, uint32_t shaderChannels,
                                          uint32_t availableChannels, VertexDeclaration* vertexDecl,
                                          const DynamicVBODrawRange* ranges, int rangeCount)
{
    const uint32_t count = rangeCount > 0 && ranges != nullptr ? uint32_t(rangeCount) : 0;
    WriteCommand(kGfxCmd_DynamicVBODraw);
    gfxcommand::ChunkDrawRecord record{shaderChannels, availableChannels, vertexDecl, chunk, count, 0};
    if (void* p = WriteRecord(sizeof(record), true))
        std::memcpy(p, &record, sizeof(record));
    static_assert(sizeof(DynamicVBODrawRange) == 20, "draw ranges are 20 bytes");
    WriteBytes(ranges, uint64_t(count) * sizeof(DynamicVBODrawRange));
    Publish();
}
