#include "engine/graphics/device/GfxDevice.h"
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Mutex.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/ImmediateMode.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/PlayerSettings.h"

namespace gfxdevice_detail
{
// The texture id counter starts at 10, so the first id handed out is 11.
std::atomic<int32_t> g_TextureIDCounter(kFirstTextureID - 1);
std::atomic<int32_t> g_GpuProgramIDCounter(0);
// Starts at 1 so a cache stamped 0 never matches.
std::atomic<uint32_t> g_DeviceGeneration(1);
// The one process-wide mutex around creating a device's dynamic VBO.
Mutex g_DynamicVBOMutex;
// Constant-initialised, so they are empty before any static initialiser registers.
CallbackArray g_DeviceInitializedCallbacks;
CallbackArray g_DeviceCleanupCallbacks;
CallbackArray g_DeviceEventCallbacks;

bool GraphicsJobsEnabled()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->graphicsJobs;
}

size_t NextPowerOfTwo(size_t v)
{
    size_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace gfxdevice_detail

uint32_t GetGfxDeviceGeneration()
{
    return gfxdevice_detail::g_DeviceGeneration.load(std::memory_order_acquire);
}

GfxDeviceCallbackLists GetGfxDeviceCallbackLists()
{
    return GfxDeviceCallbackLists{&gfxdevice_detail::g_DeviceInitializedCallbacks,
                                  &gfxdevice_detail::g_DeviceCleanupCallbacks,
                                  &gfxdevice_detail::g_DeviceEventCallbacks};
}

int32_t GetTextureIDCounterValue()
{
    return gfxdevice_detail::g_TextureIDCounter.load();
}

void ResetTextureIDCounterForTests(TextureID next)
{
    gfxdevice_detail::g_TextureIDCounter.store(int32_t(next) - 1);
}

TextureID CreateTextureIDWithoutDevice()
{
    return TextureID(gfxdevice_detail::g_TextureIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1);
}

// --- Construction and destruction ---------------------------------------------------------

GfxDevice::GfxDevice(MemLabelId label)
    : m_MemoryLabel(label)
    , m_IsRecording(false)
    , m_IsThreadable(false)
    , m_DefaultVertexStreams{nullptr, nullptr, nullptr}
    , m_StencilRefWhenDisabled(0)
    , m_MatrixChangeBits(0)
    , m_Renderer(kGfxRendererNone)
    , m_MaxBufferedFrames(0)
    , m_BackBufferDepthFormat(0)
    , m_BackBufferColor(nullptr)
    , m_BackBufferDepth(nullptr)
    , m_Immediate(nullptr)
    , m_PendingJobFences(label)
    , m_GeometryJobs(nullptr)
    , m_DynamicVBO(nullptr)
    , m_BufferListHead(nullptr)
{
    m_State.Reset();
    m_Stats.ResetFrameStats();
    m_SavedStats.ResetFrameStats();
    m_State.stateDirty = true;
    m_GeometryJobs = CreateGeometryJobState(m_MemoryLabel);
    ResetDynamicBatchingState(m_DynamicBatching);
    m_Immediate = CreateImmediateModeState(this, m_MemoryLabel);

    m_BufferListHead = QUARN_NEW(GfxListNode, m_MemoryLabel)();
    m_BufferListHead->prev = m_BufferListHead;
    m_BufferListHead->next = m_BufferListHead;
    gfxdevice_detail::g_DeviceGeneration.fetch_add(1, std::memory_order_acq_rel);
}

GfxDevice::~GfxDevice()
{
    // What callers cached of this device (its declarations, its type) is stale from here on,
    // even when the next device takes this one's address.
    gfxdevice_detail::g_DeviceGeneration.fetch_add(1, std::memory_order_acq_rel);
    // Back ends end the frame's geometry jobs in their own destructors, while their buffer
    // operations exist; here only the jobs still running are waited for.
    AbandonGeometryJobs(m_GeometryJobs);
    if (DynamicVBO* vbo = m_DynamicVBO.exchange(nullptr))
    {
        if (GetGfxModuleHooks().deleteDynamicVBO)
            GetGfxModuleHooks().deleteDynamicVBO(vbo);
    }
    QUARN_DELETE(m_BufferListHead, m_MemoryLabel);
    DestroyGeometryJobState(m_GeometryJobs, m_MemoryLabel);
    m_GeometryJobs = nullptr;
    // Back ends free it in CleanupSharedBuffers; a device that did not is not left leaking.
    DestroyImmediateModeState(m_Immediate, m_MemoryLabel);
    m_Immediate = nullptr;
}

void GfxDevice::CleanupSharedBuffers()
{
    DestroyImmediateModeState(m_Immediate, m_MemoryLabel);
    m_Immediate = nullptr;
    for (GfxBuffer*& stream : m_DefaultVertexStreams)
    {
        if (stream != nullptr)
        {
            DeleteBuffer(stream);
            stream = nullptr;
        }
    }
}

// --- Lifetime, state and queries ----------------------------------------------------------

void GfxDevice::InvalidateState()
{
    m_State.userBackfaceMode = false;
    m_State.forceCullMode = -1;
    m_State.stateDirty = true;
    if (m_Immediate != nullptr)
        m_Immediate->ResetCurrentAttributes();
}

void GfxDevice::BeforePluginRender()
{
    InvalidateState();
}

void GfxDevice::AfterPluginRender()
{
    InvalidateState();
}

int GfxDevice::GetDeviceLevel() const
{
    return 0;
}

void GfxDevice::SetActiveGraphicsTier(int tier)
{
    GetGraphicsCaps().activeTier = tier;
}

void GfxDevice::SetMaxBufferedFrames(int frames)
{
    m_MaxBufferedFrames = frames;
}

void GfxDevice::SetInvertProjectionMatrix(bool enable)
{
    if (m_State.invertProjectionMatrix == enable)
        return;
    m_State.invertProjectionMatrix = enable;
    m_State.stateDirty = true;
    m_State.builtinVectors[kBuiltinVectorProjectionParams][0] = enable ? -1.0f : 1.0f;
    Matrix4x4f& projection = m_State.builtinMatrices[kBuiltinMatrixDeviceProjection];
    projection.Get(1, 1) = -projection.Get(1, 1);
    projection.Get(1, 3) = -projection.Get(1, 3);
    m_MatrixChangeBits |= kGfxMatrixProjectionChanged;
    m_State.builtinParamsDirty = true;
    MultiplyMatrices4x4(projection, m_State.builtinMatrices[kBuiltinMatrixView],
                        m_State.builtinMatrices[kBuiltinMatrixViewProjection]);
}

void GfxDevice::BlendBarrier() {}

int GfxDevice::GetRenderJobCount() const
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings != nullptr && settings->m_MobileMTRendering)
        return int(GetJobQueueThreadCount());
    return 1;
}

int GfxDevice::GetMinRenderJobBatchSize() const
{
    return 128;
}

void GfxDevice::SetStencilRefWhenDisabled(int stencilRef)
{
    m_StencilRefWhenDisabled = stencilRef;
}

// --- Transforms ---------------------------------------------------------------------------

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType)
{
    SetWorldMatrix(matrix);
    SetOddNegativeScale((transformType & 4) != 0);
}

void GfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    CopyMatrix4x4(matrix, m_State.worldMatrix);
    m_State.worldViewDirty = true;
}

void GfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_State.worldViewDirty = true;
    m_State.builtinParamsDirty = true;
    Matrix4x4f& view = m_State.builtinMatrices[kBuiltinMatrixView];
    CopyMatrix4x4(matrix, view);
    view.Invert3x3(m_State.builtinMatrices[kBuiltinMatrixInverseView]);
    m_State.worldMatrix.SetIdentity();
    MultiplyMatrices4x4(m_State.builtinMatrices[kBuiltinMatrixDeviceProjection], view,
                        m_State.builtinMatrices[kBuiltinMatrixViewProjection]);
    m_MatrixChangeBits |= kGfxMatrixViewChanged;
}

void GfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_State.builtinParamsDirty = true;
    Matrix4x4f& projection = m_State.builtinMatrices[kBuiltinMatrixDeviceProjection];
    CopyMatrix4x4(matrix, projection);
    // The real device's rule: the recorder's copy is adjusted as its back end would.
    GfxDevice* real = GetRealGfxDevice();
    const GfxDevice* rule = real != nullptr ? real : this;
    rule->CalculateDeviceProjectionMatrix(projection, GetGraphicsCaps().usesOpenGLTextureCoords,
                                          m_State.invertProjectionMatrix);
    CopyMatrix4x4(matrix, m_State.projectionMatrixOriginal);
    m_MatrixChangeBits |= kGfxMatrixProjectionChanged;
}

void GfxDevice::UpdateViewProjectionMatrix()
{
    m_State.builtinParamsDirty = true;
    MultiplyMatrices4x4(m_State.builtinMatrices[kBuiltinMatrixDeviceProjection],
                        m_State.builtinMatrices[kBuiltinMatrixView],
                        m_State.builtinMatrices[kBuiltinMatrixViewProjection]);
}

const Matrix4x4f& GfxDevice::GetWorldViewMatrix()
{
    if (m_State.worldViewDirty)
    {
        MultiplyMatrices4x4(m_State.builtinMatrices[kBuiltinMatrixView], m_State.worldMatrix,
                            m_State.worldViewMatrix);
        m_State.worldViewDirty = false;
    }
    return m_State.worldViewMatrix;
}

const Matrix4x4f& GfxDevice::GetWorldMatrix() const
{
    return m_State.worldMatrix;
}

const Matrix4x4f& GfxDevice::GetViewMatrix() const
{
    return m_State.builtinMatrices[kBuiltinMatrixView];
}

const Matrix4x4f& GfxDevice::GetProjectionMatrix() const
{
    return m_State.projectionMatrixOriginal;
}

const Matrix4x4f& GfxDevice::GetDeviceProjectionMatrix() const
{
    return m_State.builtinMatrices[kBuiltinMatrixDeviceProjection];
}

void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool invertY) const
{
    const bool reverseZ = GetGraphicsCaps().usesReverseZ;
    if (usesOpenGLConventions)
    {
        if (reverseZ)
            for (int c = 0; c < 4; ++c)
                m.Get(2, c) = -m.Get(2, c);
        return;
    }
    if (invertY)
        for (int c = 0; c < 4; ++c)
            m.Get(1, c) = -m.Get(1, c);
    // Clip depth from -w..w to 0..w (w..0 with reversed depth).
    const float scale = reverseZ ? -0.5f : 0.5f;
    for (int c = 0; c < 4; ++c)
        m.Get(2, c) = scale * m.Get(2, c) + 0.5f * m.Get(3, c);
}

// --- Textures, programs and constants -------------------------------------------------------

void GfxDevice::SetTextureSlotParams(ShaderStage, int, const uint64_t*) {}

void GfxDevice::SetShaderPropertiesShared(ShaderPropertySheet* properties)
{
    if (properties != nullptr)
        SetShaderPropertiesCopied(*properties);
}

GpuProgram* GfxDevice::CreateGpuProgram(int32_t programType, const char* source, void* output)
{
    return CreateGpuProgramForRenderer(m_Renderer, programType, source, static_cast<GpuProgramCreateOutput*>(output));
}

void GfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    QuarnDeleteObject(program, kMemGfxDevice);
}

void GfxDevice::UpdateConstantBuffer(int, size_t, const void*) {}

// --- Buffers and draws --------------------------------------------------------------------

VertexDeclaration* GfxDevice::GetVertexDeclaration(const ChannelInfo*)
{
    return nullptr;
}

void GfxDevice::DrawBuffers(GfxBuffer*, const VertexStreamSource*, int, const DrawBuffersRange*, int,
                            VertexDeclaration*, uint32_t)
{
}

void GfxDevice::DrawBuffersIndirect(GfxBuffer*, const VertexStreamSource*, int, VertexDeclaration*, uint32_t,
                                    uint32_t, ComputeBufferID, uint32_t)
{
}

void GfxDevice::LinkBuffer(GfxBuffer* buffer)
{
    GfxListNode& node = buffer->GetLink();
    node.prev = m_BufferListHead->prev;
    node.next = m_BufferListHead;
    m_BufferListHead->prev->next = &node;
    m_BufferListHead->prev = &node;
}

void GfxDevice::UnlinkBuffer(GfxBuffer* buffer)
{
    GfxListNode& node = buffer->GetLink();
    if (node.next == nullptr)
        return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = nullptr;
}

size_t GfxDevice::GetLinkedBufferCount() const
{
    size_t n = 0;
    for (const GfxListNode* p = m_BufferListHead->next; p != m_BufferListHead; p = p->next)
        ++n;
    return n;
}

// --- Geometry jobs, dynamic batching and shared data ------------------------------------------

void GfxDevice::AddPendingJobFence(const JobFence& fence)
{
    m_PendingJobFences.push_back(fence);
}

void GfxDevice::SyncGraphicsJobs()
{
    for (size_t i = m_PendingJobFences.size(); i > 0; --i)
        SyncFence(m_PendingJobFences[i - 1]);
    m_PendingJobFences.clear();
    if (gfxdevice_detail::GraphicsJobsEnabled())
        CommitPendingVertexDeclarations();
}

void GfxDevice::IncrementPassCounter()
{
    ++m_Stats.appliedPasses;
}

void GfxDevice::ReleaseSharedMeshData(SharedMeshData* data)
{
    if (data != nullptr && GetGfxModuleHooks().releaseSharedMeshData)
        GetGfxModuleHooks().releaseSharedMeshData(data);
}

void GfxDevice::ReleaseSharedTextureData(SharedTextureData* data)
{
    if (data != nullptr && GetGfxModuleHooks().releaseSharedTextureData)
        GetGfxModuleHooks().releaseSharedTextureData(data);
}

void GfxDevice::ReleaseRefCountedObject(ThreadSharedObject* object)
{
    if (object != nullptr && GetGfxModuleHooks().releaseRefCountedObject)
        GetGfxModuleHooks().releaseRefCountedObject(object);
}

// --- GPU skinning -------------------------------------------------------------------------

GPUSkinPoseBuffer* GfxDevice::CreateGPUSkinPoseBuffer()
{
    return nullptr;
}

void GfxDevice::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer*) {}

void GfxDevice::UpdateSkinPoseBuffer(GPUSkinPoseBuffer*, const Matrix4x4f*, int) {}

void GfxDevice::SkinOnGPU(const VertexStreamSource&, GPUSkinPoseBuffer*, GfxBuffer*, int, int, uint32_t, bool) {}

// --- Render surfaces and targets ------------------------------------------------------------

RenderSurfaceHandle GfxDevice::CreateRenderColorSurface(TextureID textureID, int width, int height, int samples,
                                                        int depth, TextureDimension dim, uint32_t createFlags,
                                                        int32_t format)
{
    RenderSurfaceBase* rs = AllocRenderSurface(true);
    rs->textureID = textureID;
    rs->width = width;
    rs->height = height;
    rs->depth = depth;
    rs->samples = samples;
    rs->flags = createFlags;
    rs->dim = dim;
    rs->backBuffer = false;
    if ((createFlags & kSurfaceCreateMemoryless) && GetGraphicsCaps().hasMemorylessRenderTextures)
    {
        rs->loadAction = kGfxRTLoadActionDontCare;
        rs->storeAction = kGfxRTStoreActionResolve;
    }
    if (!CreateNativeColorSurface(rs, format))
        rs->flags |= kSurfaceCreateNeverUsed;
    return rs;
}

RenderSurfaceHandle GfxDevice::CreateRenderDepthSurface(TextureID textureID, int width, int height, int samples,
                                                        TextureDimension dim, DepthBufferFormat depthFormat,
                                                        uint32_t createFlags)
{
    RenderSurfaceBase* rs = AllocRenderSurface(false);
    rs->textureID = textureID;
    rs->width = width;
    rs->height = height;
    // A VR eye texture array (dimension 5, VR usage bit 0x200) holds both eyes: its depth needs a layer per eye,
    // or its second slice cannot be drawn into.
    rs->depth = (dim == 5 && (createFlags & 0x200u) != 0) ? 2 : 1;
    rs->samples = samples;
    rs->flags = createFlags;
    rs->dim = dim;
    rs->backBuffer = false;
    if ((createFlags & kSurfaceCreateMemoryless) && GetGraphicsCaps().hasMemorylessRenderTextures)
    {
        rs->loadAction = kGfxRTLoadActionDontCare;
        rs->storeAction = kGfxRTStoreActionResolve;
    }
    if (!CreateNativeDepthSurface(rs, depthFormat))
        rs->flags |= kSurfaceCreateNeverUsed;
    return rs;
}

void GfxDevice::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
    if (handle == nullptr || handle->backBuffer)
        return;
    // No job may still use the surface.
    GfxDevice* global = GetGfxDevice();
    (global != nullptr ? global : this)->SyncGraphicsJobs();
    DestroyNativeSurface(handle);
    DeallocRenderSurface(handle);
    handle = nullptr;
}

void GfxDevice::ResolveDepthIntoTexture(RenderSurfaceHandle, RenderSurfaceHandle) {}

void GfxDevice::RenderTargetHint() {}

void GfxDevice::RenderSurfaceHint(RenderSurfaceHandle) {}

int GfxDevice::GetActiveRenderTargets(RenderSurfaceHandle* colors, RenderSurfaceHandle* depth) const
{
    const int n = GetActiveRenderTargetCount();
    for (int i = 0; i < n; ++i)
        colors[i] = GetActiveRenderColorSurface(i);
    *depth = GetActiveRenderDepthSurface();
    return n;
}

int GfxDevice::GetActiveRenderTargetWidth() const
{
    RenderSurfaceHandle rs = GetActiveRenderColorSurface(0);
    return rs != nullptr ? rs->width : 0;
}

int GfxDevice::GetActiveRenderTargetHeight() const
{
    RenderSurfaceHandle rs = GetActiveRenderColorSurface(0);
    return rs != nullptr ? rs->height : 0;
}

bool GfxDevice::IsActiveRenderTargetBackBuffer() const
{
    RenderSurfaceHandle rs = GetActiveRenderColorSurface(0);
    return rs != nullptr && rs->backBuffer;
}

RenderSurfaceBase* GfxDevice::GetBackBufferColorSurface()
{
    return m_BackBufferColor;
}

RenderSurfaceBase* GfxDevice::GetBackBufferDepthSurface()
{
    return m_BackBufferDepth;
}

void GfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (m_BackBufferColor != nullptr && color != nullptr)
    {
        CopyRenderSurfaceDesc(m_BackBufferColor, color);
        m_BackBufferColor->backBuffer = true;
    }
    if (m_BackBufferDepth != nullptr && depth != nullptr)
    {
        CopyRenderSurfaceDesc(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

RenderSurfaceBase* GfxDevice::AllocRenderSurface(bool color)
{
    size_t size = GetRenderSurfaceRecordSize(color);
    if (size < sizeof(RenderSurfaceBase))
        size = sizeof(RenderSurfaceBase);
    RenderSurfaceBase* rs = static_cast<RenderSurfaceBase*>(QUARN_MALLOC_ALIGNED(kMemGfxDevice, size, 16));
    std::memset(static_cast<void*>(rs), 0, size);
    rs->samples = 1;
    rs->colorSurface = color;
    return rs;
}

void GfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    QUARN_FREE(kMemGfxDevice, surface);
}

void GfxDevice::SetColorSurfaceState(RenderSurfaceBase*, uint8_t) {}

void GfxDevice::SetDepthSurfaceState(RenderSurfaceBase*, uint8_t) {}

void GfxDevice::SetColorSurfaceSampling(RenderSurfaceBase*, uint32_t, uint32_t, bool, float) {}

void GfxDevice::SetDepthSurfaceSampling(RenderSurfaceBase*, bool, uint32_t, uint32_t, bool, float) {}

void GfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    size_t size = GetRenderSurfaceRecordSize(source->colorSurface);
    if (size < sizeof(RenderSurfaceBase))
        size = sizeof(RenderSurfaceBase);
    std::memcpy(static_cast<void*>(destination), static_cast<const void*>(source), size);
}

void GfxDevice::ShareRenderSurfaceStorage(RenderSurfaceBase*, TextureID) {}

bool GfxDevice::IsRenderTargetSizeValid(int width, int height) const
{
    const int maxSize = GetGraphicsCaps().maxRenderTextureSize;
    if (width > maxSize)
        return false;
    return height <= maxSize;
}

void GfxDevice::SetRenderSurfaceFlags(RenderSurfaceBase*, uint32_t) {}

void GfxDevice::SetRenderTargets(const RenderTargetSetup& setup)
{
    // Counts come from scripts' render-buffer arrays: a count outside the eight handles would
    // read past them.
    if (setup.colorCount < 0 || setup.colorCount > kMaxSupportedRenderTargets)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                            "SetRenderTargets: Invalid color render target count %d (at most %d)", setup.colorCount,
                            int(kMaxSupportedRenderTargets));
        return;
    }
    for (int i = 0; i < setup.colorCount; ++i)
    {
        if (setup.color[i] != nullptr && !setup.color[i]->colorSurface)
        {
            WriteLogEntry("SetRenderTargets: Cannot set a depth surface as a color render target", 0, __FILE__,
                          __LINE__, kLogModeErrorPlain, 0);
            return;
        }
    }
    if (setup.depth != nullptr && setup.depth->colorSurface)
    {
        WriteLogEntry("SetRenderTargets: Cannot set a color surface as a depth render target", 0, __FILE__, __LINE__,
                      kLogModeErrorPlain, 0);
        return;
    }
    m_State.activeCubemapFace = setup.cubemapFace;
    m_State.activeMipLevel = setup.mipLevel;
    m_State.activeDepthSlice = setup.depthSlice;
    m_State.stateDirty = true;
    SetRenderTargetsImpl(setup);
}

RenderSurfaceBase* GfxDevice::CloneRenderSurface(TextureID newTextureID, const RenderSurfaceBase* source)
{
    RenderSurfaceBase* rs = AllocRenderSurface(source->colorSurface);
    CopyRenderSurfaceDesc(rs, source);
    const TextureID copiedID = rs->textureID;
    rs->textureID = newTextureID;
    ShareRenderSurfaceStorage(rs, copiedID);
    return rs;
}

VertexStreamSource GfxDevice::GetDefaultVertexStream(int kind, int vertexCount)
{
    const uint32_t stride = kind == 2 ? 28 : 8;
    if (kind < 0 || kind > 2)
        return VertexStreamSource{nullptr, stride};
    size_t count = vertexCount < 2 ? 1 : size_t(vertexCount);
    GfxBuffer*& slot = m_DefaultVertexStreams[kind];
    if (slot != nullptr && slot->GetDesc().size >= count * stride)
        return VertexStreamSource{slot, stride};
    if (slot != nullptr)
    {
        DeleteBuffer(slot);
        slot = nullptr;
    }
    count = gfxdevice_detail::NextPowerOfTwo(count);
    const size_t bytes = count * stride;
    uint8_t* data = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, bytes));
    static const uint8_t kPattern0[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    static const uint8_t kPattern1[8] = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    static const float kPattern2[7] = {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, -1.0f};
    const void* pattern = kind == 0 ? static_cast<const void*>(kPattern0)
                          : kind == 1 ? static_cast<const void*>(kPattern1)
                                      : static_cast<const void*>(kPattern2);
    for (size_t v = 0; v < count; ++v)
        std::memcpy(data + v * stride, pattern, stride);
    GfxBufferDesc desc = {};
    desc.size = bytes;
    desc.target = kGfxBufferTargetVertex;
    desc.usage = kGfxBufferModeImmutable;
    desc.stride = stride;
    slot = CreateBuffer(desc, data, 0);
    QUARN_FREE(kMemTempAlloc, data);
    return VertexStreamSource{slot, stride};
}

void GfxDevice::SetStereoEyeIndex(int eye)
{
    m_State.builtinParamsDirty = true;
    m_State.builtinVectors[kBuiltinVectorStereoEyeIndex][0] = eye != 0 ? 1.0f : 0.0f;
    m_State.stereoEyeIndex = eye;
    m_State.stateDirty = true;
}

void GfxDevice::FlipRectY(RectInt& rect, int targetHeight)
{
    const int d = targetHeight - rect.y;
    const int e = d - rect.height;
    const int low = d < e ? d : e;
    const int high = d > e ? d : e;
    rect.y = low > 0 ? low : 0;
    const int h = high - rect.y;
    rect.height = h > 0 ? h : 0;
}

// --- Textures -----------------------------------------------------------------------------

TextureID GfxDevice::CreateTextureID()
{
    return TextureID(gfxdevice_detail::g_TextureIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1);
}

void GfxDevice::FreeTextureID(TextureID) {}

void GfxDevice::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension)
{
    // The map keeps its empty and deleted markers under these two keys.
    if (TextureIdMap::IsReservedKey(texture))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeErrorPlain, 0,
                            "RegisterNativeTexture: texture id %u is reserved and cannot be registered", texture);
        return;
    }
    ReadWriteSpinLock::AutoWriteLock lock(GetTextureIdMapLock());
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr)
        return;
    TextureIdMap::InsertResult result = map->insert(texture, nativeTexture);
    if (!result.inserted)
        result.position->value = nativeTexture;
}

bool GfxDevice::UnregisterNativeTexture(TextureID texture)
{
    ReadWriteSpinLock::AutoWriteLock lock(GetTextureIdMapLock());
    TextureIdMap* map = GetTextureIdMap();
    return map != nullptr && map->erase(texture);
}

void GfxDevice::UploadTexture2DArray(TextureID, const uint8_t*, uint64_t, int, int, int, TextureFormat, int, uint32_t, int)
{
}

void GfxDevice::UploadTextureCubeArray(TextureID, const uint8_t*, uint64_t, int, int, TextureFormat, int, uint32_t, int) {}

void GfxDevice::GenerateMips(RenderSurfaceBase*) {}

void GfxDevice::CopyTexture(TextureID, TextureID) {}

void GfxDevice::CopyTextureElement(TextureID, int, int, TextureID, int, int) {}

void GfxDevice::CopyTextureRegion(TextureID, int, int, int, int, int, int, TextureID, int, int, int, int) {}

RectInt GfxDevice::CreateSparseTexture(TextureID, int, int, TextureFormat, int)
{
    return RectInt{0, 0, 1, 1};
}

void GfxDevice::UploadSparseTextureTile(TextureID, int, int, int, const uint8_t*, int, int) {}

// --- Frame, device state, fences and threads ------------------------------------------------

void GfxDevice::CommitPendingVertexDeclarations() {}

void GfxDevice::PresentFrameForEye(int)
{
    PresentFrame();
}

void GfxDevice::SignalDynamicVBOFrame(uint32_t frame)
{
    DynamicVBO* vbo = m_DynamicVBO.load(std::memory_order_acquire);
    if (vbo != nullptr && GetGfxModuleHooks().setDynamicVBOFrameSentinel)
        GetGfxModuleHooks().setDynamicVBOFrameSentinel(vbo, frame);
}

bool GfxDevice::HandleInvalidState()
{
    return true;
}

void GfxDevice::DirectDeviceHook() {}

void GfxDevice::FinishRendering() {}

uint32_t GfxDevice::InsertCPUFence()
{
    return 0;
}

uint32_t GfxDevice::GetNextCPUFence()
{
    return 0;
}

void GfxDevice::WaitOnCPUFence(uint32_t) {}

void GfxDevice::AcquireThreadOwnership() {}

void GfxDevice::ReleaseThreadOwnership() {}

// --- Read-back and draw hooks ---------------------------------------------------------------

void GfxDevice::AfterDrawCall() {}

void GfxDevice::SetActiveContext(void*) {}

// --- Statistics and depth bias ---------------------------------------------------------------

void GfxDevice::ResetFrameStats()
{
    m_Stats.ResetFrameStats();
}

void GfxDevice::BeginFrameStats()
{
    m_Stats.BeginFrameStats();
}

void GfxDevice::EndFrameStats()
{
    m_Stats.EndFrameStats();
}

void GfxDevice::SaveStats()
{
    m_Stats.CopyCountersTo(m_SavedStats);
}

void GfxDevice::RestoreStats()
{
    m_SavedStats.CopyCountersTo(m_Stats);
}

void GfxDevice::SynchronizeStats() {}

void GfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_State.globalDepthBias = bias;
    m_State.globalSlopeDepthBias = slopeBias;
    m_State.stateDirty = true;
}

void GfxDevice::GetGlobalDepthBias(float& bias, float& slopeBias) const
{
    bias = m_State.globalDepthBias;
    slopeBias = m_State.globalSlopeDepthBias;
}

// --- Names, profiling and native access ------------------------------------------------------

void GfxDevice::SetTextureName(TextureID, const char*) {}

void GfxDevice::SetRenderSurfaceName(RenderSurfaceBase*, const char*) {}

void GfxDevice::SetBufferName(GfxBuffer*, const char*) {}

void GfxDevice::SetGpuProgramName(GpuProgram*, const char*) {}

void GfxDevice::SetComputeProgramName(ComputeProgramHandle, const char*) {}

void GfxDevice::BatchingMarker(int, int) {}

void GfxDevice::BeforeComputeDispatch(int32_t, const ComputeKernelDescription*, int, int, int) {}

void GfxDevice::KickRenderThread() {}

RenderTextureFormat GfxDevice::GetDefaultRTFormat() const
{
    return 0;
}

RenderTextureFormat GfxDevice::GetDefaultHDRRTFormat() const
{
    return 2;
}

void* GfxDevice::GetNativeGfxDevice()
{
    return nullptr;
}

intptr_t GfxDevice::GetNativeTexturePointer(TextureID)
{
    return 0;
}

void* GfxDevice::GetNativeVertexBufferPointer(GfxBuffer*)
{
    return nullptr;
}

void* GfxDevice::GetNativeIndexBufferPointer(GfxBuffer*)
{
    return nullptr;
}

void* GfxDevice::GetNativeComputeBufferPointer(ComputeBufferID)
{
    return nullptr;
}

RenderSurfaceBase* GfxDevice::GetRealRenderSurface(RenderSurfaceBase* surface)
{
    return surface;
}

void GfxDevice::CallPluginEventWithData(QuarnRenderingEventAndData callback, int32_t eventID, void* data)
{
    if (callback != nullptr)
        callback(eventID, data);
}

void GfxDevice::CallPluginBlitEvent(QuarnRenderingEventAndData callback, const CustomBlitParameters* params)
{
    CallPluginEventWithData(callback, 6, const_cast<CustomBlitParameters*>(params));
}

void GfxDevice::CallPluginRenderEventOnAll(int32_t eventID)
{
    if (!IsGfxDevice())
        return;
    GfxDevice* real = GetRealGfxDevice();
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if (hooks.getPluginCount == nullptr || hooks.getPluginRenderEvent == nullptr)
        return;
    // The count is read again after each call: a callback may register further plug-ins.
    for (int32_t i = 0; i < hooks.getPluginCount(); ++i)
    {
        QuarnRenderingEvent callback = hooks.getPluginRenderEvent(i);
        if (callback == nullptr)
            continue;
        real->BeforePluginRender();
        callback(eventID);
        real->AfterPluginRender();
    }
}

void GfxDevice::CallPluginRenderEvent(QuarnRenderingEvent callback, int32_t eventID)
{
    BeforePluginRender();
    if (callback != nullptr)
        callback(eventID);
    AfterPluginRender();
}

int32_t GfxDevice::CreateGpuProgramID()
{
    return gfxdevice_detail::g_GpuProgramIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

void GfxDevice::FreeGpuProgramID(int32_t) {}

// --- Compute (the back ends implement what they support) -----------------------------------

void GfxDevice::SetComputeBufferData(ComputeBufferID, const void*, size_t, size_t) {}

void GfxDevice::GetComputeBufferData(ComputeBufferID, void*, size_t, size_t) {}

void GfxDevice::SetComputeBufferCounterValue(ComputeBufferID, uint32_t) {}

void GfxDevice::CopyComputeBufferCount(ComputeBufferID, ComputeBufferID, uint32_t) {}

void GfxDevice::SetRandomWriteTargetTexture(int, TextureID) {}

void GfxDevice::SetRandomWriteTargetBuffer(int, ComputeBufferID) {}

void GfxDevice::ClearRandomWriteTargets() {}

bool GfxDevice::HasActiveRandomWriteTarget() const
{
    return false;
}

ComputeProgramHandle GfxDevice::CreateComputeProgram(const uint8_t*, size_t)
{
    return ComputeProgramHandle();
}

void GfxDevice::DestroyComputeProgram(ComputeProgramHandle&) {}

void GfxDevice::ResolveComputeProgramResources(ComputeProgramHandle, ComputeKernelDescription&, void*, void*, bool) {}

void GfxDevice::CreateComputeConstantBuffers(int, const uint32_t*, ComputeBufferID*) {}

void GfxDevice::DestroyComputeConstantBuffers(int, ComputeBufferID*) {}

void GfxDevice::SetComputeUniform(ComputeProgramHandle, const void*, size_t, const void*) {}

void GfxDevice::UpdateComputeConstantBuffers(int, const ComputeBufferID*, uint32_t, const uint8_t*, const uint32_t*,
                                             const uint32_t*, const int*)
{
}

void GfxDevice::UpdateComputeResources(int, const void*, int, const uint32_t*, int, const void*, int, const void*,
                                       const ComputeBufferCounter*)
{
}

void GfxDevice::SetComputeProgram(ComputeProgramHandle) {}

void GfxDevice::DispatchComputeProgram(ComputeProgramHandle, int, int, int) {}

void GfxDevice::DispatchComputeProgramIndirect(ComputeProgramHandle, ComputeBufferID, uint32_t) {}

void GfxDevice::DrawWithoutVertexBuffers(int32_t, int, int) {}

void GfxDevice::DrawWithoutVertexBuffersIndirect(int32_t, ComputeBufferID, uint32_t) {}

void GfxDevice::DrawIndexedWithoutVertexBuffers(int32_t, GfxBuffer*, int, int, int) {}

void GfxDevice::DrawIndexedWithoutVertexBuffersIndirect(int32_t, GfxBuffer*, ComputeBufferID, uint32_t) {}

// --- Miscellaneous ------------------------------------------------------------------------

void GfxDevice::BeginStereoEye(int) {}

void GfxDevice::EndStereoEye(int) {}

void GfxDevice::SetDeviceModeValue(int) {}

void GfxDevice::SendVRDeviceEvent(int32_t eventID, void* data)
{
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    void* vr = hooks.getVRDevice ? hooks.getVRDevice() : nullptr;
    if (vr != nullptr && hooks.sendVRDeviceEvent)
        hooks.sendVRDeviceEvent(vr, eventID, data);
}

bool GfxDevice::IsVRSupported() const
{
    return true;
}

void* GfxDevice::GetVRDeviceData()
{
    return nullptr;
}

int GfxDevice::GetActiveDisplay() const
{
    return 0;
}

int GfxDevice::SetActiveDisplay(int)
{
    return 0;
}

void GfxDevice::ExecuteAsyncUpload(int kind, int id, uint32_t fence)
{
    if (GetGfxModuleHooks().executeAsyncUpload)
        GetGfxModuleHooks().executeAsyncUpload(this, kind, id, fence);
}

void GfxDevice::WaitForAsyncUpload(uint32_t fence, const void* object, int kind, int id)
{
    if (GetGfxModuleHooks().waitForAsyncUpload)
        GetGfxModuleHooks().waitForAsyncUpload(this, fence, object, kind, id);
}

bool GfxDevice::HasSeparateRenderThread() const
{
    return false;
}

bool GfxDevice::ManagesOwnFrameEnd() const
{
    return true;
}

void GfxDevice::SaveState(GfxDeviceState& out) const
{
    out.CopyFrom(m_State);
}

void GfxDevice::RestoreState(const GfxDeviceState& state)
{
    m_State.CopyFrom(state);
}

void GfxDevice::CopyStateFrom(const GfxDevice& other)
{
    GfxDeviceState temporary;
    temporary.Reset();
    other.SaveState(temporary);
    RestoreState(temporary);
}

void GfxDevice::ExecuteJobs(int count, GfxDeviceJobFunc jobFunction, GfxDeviceAsyncJob** jobs, void* userData,
                            JobFence& fence)
{
    SyncFence(fence);
    for (int i = 0; i < count; ++i)
    {
        GfxDeviceAsyncJob* job = jobs[i];
        job->device = this;
        jobFunction(job, userData);
        __atomic_store_n(&job->finished, 1, __ATOMIC_RELEASE);
    }
}

RenderSurfaceBase* GfxDevice::AllocClientRenderSurface()
{
    return nullptr;
}

void GfxDevice::GetRenderSurfaceForTexture(RenderSurfaceHandle& out, RenderSurfaceBase* surface)
{
    out = surface;
}

void GfxDevice::ReleaseRenderSurfaceHandle(RenderSurfaceHandle& handle)
{
    handle = nullptr;
}

// --- Non-virtual members ------------------------------------------------------------------

DynamicVBO* GfxDevice::GetDynamicVBO()
{
    DynamicVBO* vbo = m_DynamicVBO.load(std::memory_order_acquire);
    if (vbo != nullptr)
        return vbo;
    Mutex::AutoLock lock(gfxdevice_detail::g_DynamicVBOMutex);
    vbo = m_DynamicVBO.load(std::memory_order_acquire);
    if (vbo == nullptr)
    {
        vbo = CreateDynamicVBO();
        m_DynamicVBO.store(vbo, std::memory_order_release);
    }
    return vbo;
}

void GfxDevice::ReloadGraphicsResources(uint32_t flags)
{
    const GfxModuleHooks& hooks = GetGfxModuleHooks();
    if ((flags & 4) && hooks.reloadAllTextures)
        hooks.reloadAllTextures(true, true);
    if (flags & 2)
        WriteLogEntry("Cannot reload shaders on this platform", 0, __FILE__, __LINE__, kLogModeErrorPlain, 0);
    if (flags & 1)
    {
        if (hooks.setActiveRenderTexture)
            hooks.setActiveRenderTexture(nullptr, 0, -1, 0, 0);
        if (hooks.releaseAllRenderTextures)
            hooks.releaseAllRenderTextures();
    }
}

int GetGraphicsShaderLevel(uint32_t caps)
{
    const auto all = [caps](uint32_t bits) { return (caps & bits) == bits; };
    const auto bit = [caps](int n) { return (caps & (1u << n)) != 0; };
    int level;
    if (all(0x3DFF7))
        level = 7;
    else if (all(0x1FF7))
        level = 4;
    else if (all(0xFF7))
        level = 3;
    else if (all(0xE3))
        level = 2;
    else if (all(0x21))
        level = 1;
    else if (bit(0))
        level = 0;
    else
        level = -1;
    if (level < 4 && all(0xCFF7))
        level = 5;
    if (level < 6)
    {
        if (all(0x31FF7))
            level = 6;
        if (level <= 6)
        {
            if (level < 2 && bit(4))
                level = 2;
            if (level < 3 && (bit(10) || bit(11)))
                level = 3;
            if (level < 4 && bit(12))
                level = 4;
            if (level < 5 && bit(14))
                level = 5;
            if (level < 6 && bit(17))
                level = 6;
        }
        if ((bit(14) && bit(17)) || (bit(18) && level <= 6))
            level = 7;
    }
    if (level < 0)
        level = 2;
    static const int kLevels[8] = {20, 25, 30, 35, 40, 45, 46, 50};
    return kLevels[level];
}

// --- GfxThreadableDevice ------------------------------------------------------------------

GfxThreadableDevice::GfxThreadableDevice(MemLabelId label) : GfxDevice(label) {}

void GfxThreadableDevice::OnClientAttached(bool) {}

void GfxThreadableDevice::SetShadersMainThread(ShaderSubProgram* const*, const ShaderPropertySheet*,
                                               const ShaderPropertySheet*)
{
    WriteLogEntry("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead", 0, __FILE__,
                  __LINE__, kLogModeErrorPlain, 0);
}
