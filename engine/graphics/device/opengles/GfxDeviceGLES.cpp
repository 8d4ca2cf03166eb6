#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/UniformBufferCacheGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace gfxdevicegles_detail
{
int32_t g_DeviceLevel = 0;

const uint32_t kGLFrontCW = 0x900;
const uint32_t kGLFrontCCW = 0x901;

bool IsPassThrough(const GfxBlendTargetState& t, const GLBlendTargetTranslation& g)
{
    (void)t;
    return g.srcColor == GL_ONE && g.dstColor == GL_ZERO && g.srcAlpha == GL_ONE && g.dstAlpha == GL_ZERO &&
           g.colorOp == GL_FUNC_ADD && g.alphaOp == GL_FUNC_ADD;
}

void SendColorMask(GLApiGLES& api, int32_t index, uint8_t mask, bool indexed)
{
    const GLboolean r = (mask >> 3) & 1, g = (mask >> 2) & 1, b = (mask >> 1) & 1, a = mask & 1;
    if (indexed && api.gl.glColorMaski)
        api.gl.glColorMaski(GLuint(index), r, g, b, a);
    else
        api.gl.glColorMask(r, g, b, a);
}

void SendEquation(GLApiGLES& api, int32_t index, const GLBlendTargetTranslation& t, bool indexed)
{
    const GLESCapsData& caps = api.GetGLESCaps();
    if ((t.flags & 1) && !caps.hasBlendMinMax)
        return;
    if (t.flags & 2)
    {
        if (!caps.hasAdvancedBlend)
            return;
        if (indexed && api.gl.glBlendEquationi)
            api.gl.glBlendEquationi(GLuint(index), t.colorOp);
        else
            api.gl.glBlendEquation(t.colorOp);
        return;
    }
    if (indexed && api.gl.glBlendEquationSeparatei)
        api.gl.glBlendEquationSeparatei(GLuint(index), t.colorOp, t.alphaOp);
    else
        api.gl.glBlendEquationSeparate(t.colorOp, t.alphaOp);
}

} // namespace gfxdevicegles_detail

int32_t GetGLESDeviceLevel()
{
    return gfxdevicegles_detail::g_DeviceLevel;
}

int32_t GLESLevelForRenderer(int32_t renderer, int32_t platformAPI)
{
    int32_t level = renderer == 8 ? kGLLevelES20 : renderer == 11 ? kGLLevelES31AEP : renderer == 17 ? kGLLevelGL45 : 0;
    if (level == kGLLevelES31AEP && platformAPI >= 2 && platformAPI <= 5)
        level = platformAPI - 1;
    return level;
}

GfxDevice* CreateGLESGfxDevice(int32_t renderer)
{
    const int32_t level = GLESLevelForRenderer(renderer, GfxGetSelectedRenderingAPI());
    GfxDeviceGLES* device = QUARN_NEW(GfxDeviceGLES, kMemGfxDevice)();
    if (!device->Init(level))
    {
        QUARN_DELETE(device, kMemGfxDevice);
        return nullptr;
    }
    return device;
}

void RegisterGLESDevice()
{
    RegisterGLESDeviceFactory(&CreateGLESGfxDevice);
    RegisterGlslGpuProgramFactory();
}

GfxDeviceGLES::GfxDeviceGLES()
    : GfxThreadableDevice(kMemGfxDevice)
    , m_ContextMap(nullptr)
    , m_CurrentDepth(nullptr)
    , m_CurrentStencil(nullptr)
    , m_CurrentBlend(nullptr)
    , m_CurrentRaster(nullptr)
    , m_CallerRaster(nullptr)
    , m_NoDepthSurfaceDepth(nullptr)
    , m_NoColorBlend(nullptr)
    , m_Viewport{}
    , m_Scissor{}
    , m_StencilRef(0)
    , m_OddNegativeScale(false)
    , m_ScissorEnabled(false)
    , m_SRGBWriteRequested(false)
    , m_FrontFace(-1)
    , m_StereoDrawBuffer(0)
    , m_PendingMipmaps(kMemDynamicArray)
    , m_UniformBuffers(nullptr)
{
}

bool GfxDeviceGLES::Init(int32_t level)
{
    SetGLContextOwnerThread();
    gfxdevicegles_detail::g_DeviceLevel = level;
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    if (platform.createMasterGraphicsContext)
        platform.createMasterGraphicsContext(level == kGLLevelES20 ? 2 : 3);
    // Without a current context the driver strings and every later GL call are meaningless.
    if (GLApiGLES::GetCurrentContextHandle() == kGLInvalidContext)
        return false;
    m_Block.api = &m_Api;
    if (level == kGLLevelES20)
        SetRenderer(8);
    else if (level >= kGLLevelES30 && level <= kGLLevelES31AEP)
        SetRenderer(11);
    else if (level >= kGLLevelGL32 && level <= kGLLevelGL45)
        SetRenderer(17);
    m_Api.LoadEntryPoints(level);
    if (!m_Api.gl.glGetString || m_Api.gl.glGetString(GL_VERSION) == nullptr)
        return false;
    m_ContextMap = QUARN_NEW(GLContextMapGLES, kMemGfxDevice)();
    m_Api.Init(GetGraphicsCaps(), level);
    gfxdevicegles_detail::g_DeviceLevel = m_Api.GetLevel();
    SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    const int32_t l = m_Api.GetLevel();
    // The version of the level the device runs at (a 3.2 driver at level ES30 reports 3.0).
    const GLLevelInfo info = GetGLLevelInfo(l);
    ConsolePrintf("OPENGL LOG: Creating OpenGL%s%d.%d graphics device ; Context level %s ; Context handle %d\n",
                  (l >= kGLLevelES20 && l <= kGLLevelES31AEP) ? " ES " : " ", info.major, info.minor,
                  GetGLLevelDescription(l), int32_t(uintptr_t(m_ContextMap->CurrentHandle())));
    // The two fixed records.
    GfxDepthState noDepth = {0, 0};
    m_NoDepthSurfaceDepth = InternDepth(noDepth);
    GfxBlendState noColor;
    std::memset(&noColor, 0, sizeof(noColor));
    for (GfxBlendTargetState& t : noColor.renderTarget)
    {
        t.writeMask = 0;
        t.srcBlend = 1; // one
        t.dstBlend = 0; // zero
        t.srcBlendAlpha = 1;
        t.dstBlendAlpha = 0;
    }
    m_NoColorBlend = InternBlend(noColor);
    m_Block.ResetDefaults(m_ContextMap);
    InvalidateState();
    m_State.globalDepthBias = 0.0f;
    m_State.globalSlopeDepthBias = 0.0f;
    m_State.userBackfaceMode = false;
    m_State.stateDirty = true;
    if (GetGfxModuleHooks().notifyPluginsGfxDeviceEvent)
        GetGfxModuleHooks().notifyPluginsGfxDeviceEvent(this, GetRenderer(), 0);
    return true;
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    // The thread that destroys the device makes the context current and owns it from here.
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    if (platform.makeMasterGraphicsContextCurrent)
        platform.makeMasterGraphicsContextCurrent();
    SetGLContextOwnerThread();
    if (m_ContextMap && GetGfxModuleHooks().notifyPluginsGfxDeviceEvent)
        GetGfxModuleHooks().notifyPluginsGfxDeviceEvent(this, GetRenderer(), 1);
    if (m_ContextMap)
    {
        // The dynamic VBO's buffers are this device's: it goes before the back end does.
        if (DynamicVBO* vbo = GetDynamicVBOIfCreated())
        {
            QUARN_DELETE(vbo, kMemGfxDevice);
            ForgetDynamicVBO();
        }
        CleanupSharedBuffers();
        if (m_UniformBuffers)
            QUARN_DELETE(m_UniformBuffers, kMemGfxDevice);
        m_UniformBuffers = nullptr;
        for (auto& entry : m_ComputeConstantBuffers)
            DataBufferPoolGLES::GetPool().Release(entry.second);
        m_ComputeConstantBuffers.clear();
        if (m_CounterBuffer != nullptr)
            DataBufferPoolGLES::GetPool().Release(m_CounterBuffer);
        m_CounterBuffer = nullptr;
        // The pool's buffers and fences belong to this device's context.
        DataBufferPoolGLES::DestroyPool();
        m_VertexDecls.ClearVertexDeclarations();
        if (m_Api.GetGLESCaps().hasSamplerObjects)
            m_Block.ReleaseSamplers();
        for (const auto& entry : m_ContextMap->GetRecords())
            if (entry.second->framebuffers)
                entry.second->framebuffers->ReleaseObjects();
        QUARN_DELETE(m_ContextMap, kMemGfxDevice);
        if (platform.releaseMasterGraphicsContext)
            platform.releaseMasterGraphicsContext();
    }
    // No device holds the context now: nothing to check until the next one takes it.
    ClearGLContextOwnerThread(pthread_self());
}

UniformBufferCacheGLES& GfxDeviceGLES::GetUniformBufferCache()
{
    if (m_UniformBuffers == nullptr)
        m_UniformBuffers = QUARN_NEW(UniformBufferCacheGLES, kMemGfxDevice)(nullptr, &m_Api);
    return *m_UniformBuffers;
}

void GfxDeviceGLES::UpdateConstantBuffer(int id, size_t size, const void* data)
{
    GetUniformBufferCache().FindOrCreate(id, uint32_t(size), data);
}

FramebufferManagerGLES& GfxDeviceGLES::GetFramebufferManager()
{
    GLContextRecordGLES* record = m_ContextMap->Current();
    if (record->framebuffers == nullptr)
    {
        record->framebuffers = QUARN_NEW(FramebufferManagerGLES, kMemGfxDevice)(*this, m_Api, record->defaultFramebuffer);
        record->framebuffers->ResetOnActivate();
    }
    return *record->framebuffers;
}

// --- Frame, context and plug-in operations ---

void GfxDeviceGLES::ApplyFrontFace()
{
    const int32_t face = m_OddNegativeScale == m_State.userBackfaceMode ? gfxdevicegles_detail::kGLFrontCW
                                                                       : gfxdevicegles_detail::kGLFrontCCW;
    m_Api.gl.glFrontFace(GLenum(face));
    m_FrontFace = face;
}

void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    m_Block.ResetCaches(m_ContextMap);
    m_CurrentDepth = nullptr;
    m_CurrentStencil = nullptr;
    m_CurrentBlend = nullptr;
    m_CurrentRaster = nullptr;
    m_ScissorEnabled = false;
    m_StereoDrawBuffer = 0;
    ApplyFrontFace();
    if (m_ContextMap && m_ContextMap->Current())
        GetFramebufferManager().RereadBindings();
}

void GfxDeviceGLES::BeforePluginRender()
{
    GetFramebufferManager().ApplyPending();
    CheckGLError(m_Api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__);
}

void GfxDeviceGLES::AfterPluginRender()
{
    CheckGLError(m_Api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__);
    InvalidateState();
}

int GfxDeviceGLES::GetDeviceLevel() const
{
    return GetGraphicsCaps().glLevel;
}

bool GfxDeviceGLES::IsReadyToBeginFrame()
{
    return true;
}

void GfxDeviceGLES::BeginFrame()
{
    m_State.insideFrame = true;
    m_State.stateDirty = true;
    FramebufferManagerGLES& fbm = GetFramebufferManager();
    AttachmentSetupGLES main = fbm.GetMain();
    main.colorLoad[0] = 2;
    main.depthLoad = 2;
    if (main.color[0])
        main.color[0]->loadAction = 2;
    if (main.depth)
        main.depth->loadAction = 2;
    fbm.SetRequestedSetup(main);
    fbm.SwitchToMain();
}

void GfxDeviceGLES::EndFrame()
{
    FramebufferManagerGLES& fbm = GetFramebufferManager();
    if (fbm.IsRequestedMain())
        fbm.DiscardAll(false);
    DataBufferPoolGLES::GetPool().AdvanceFrame();
    m_State.insideFrame = false;
    m_State.stateDirty = true;
}

void GfxDeviceGLES::PresentFrame()
{
    if (GetGfxPlatformFunctions().presentFrameToPlatform)
        GetGfxPlatformFunctions().presentFrameToPlatform();
}

bool GfxDeviceGLES::IsValidState()
{
    return true;
}

bool GfxDeviceGLES::HandleInvalidState()
{
    // The platform reports no lost contexts on this system.
    InvalidateState();
    return true;
}

void GfxDeviceGLES::FinishRendering()
{
    m_Api.gl.glFinish();
}

void GfxDeviceGLES::FlushRendering()
{
    m_Api.gl.glFlush();
}

void GfxDeviceGLES::AcquireThreadOwnership()
{
    if (GetGfxPlatformFunctions().makeMasterGraphicsContextCurrent)
        GetGfxPlatformFunctions().makeMasterGraphicsContextCurrent();
    SetGLContextOwnerThread();
}

bool GfxDeviceGLES::IsContextOwnerThread() const
{
    return IsGLContextOwnerThread();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    if (IsValidState())
        m_Api.gl.glFlush();
    if (GetGfxPlatformFunctions().clearCurrentGraphicsContext)
        GetGfxPlatformFunctions().clearCurrentGraphicsContext();
}

void GfxDeviceGLES::ReloadResources()
{
    DataBufferPoolGLES::GetPool().ForgetAll();
    ReloadGraphicsResources(7);
    for (const auto& entry : m_ContextMap->GetRecords())
        if (entry.second->framebuffers)
            entry.second->framebuffers->ReleaseObjects();
    m_ContextMap->ReleaseAll();
    SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    InvalidateState();
}

void GfxDeviceGLES::SetActiveContext(void* context)
{
    m_ContextMap->Activate(m_Api, uint64_t(reinterpret_cast<uintptr_t>(context)));
    m_Block.ResetCaches(m_ContextMap);
    GeneratePendingMipmaps();
    FramebufferManagerGLES& fbm = GetFramebufferManager();
    fbm.ResetOnActivate();
    m_CurrentDepth = nullptr;
    m_CurrentStencil = nullptr;
    m_CurrentBlend = nullptr;
    m_CurrentRaster = nullptr;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetMainSurfaces(RenderSurfaceGLES* color, RenderSurfaceGLES* depth, GLObjectRef framebuffer)
{
    GetFramebufferManager().SetMainSurfaces(color, depth, framebuffer);
}

RenderTextureFormat GfxDeviceGLES::GetDefaultHDRRTFormat() const
{
    return IsFormatRenderable(GfxFormat(48), kFormatUsageRender, 0) ? 2 : GetDefaultRTFormat();
}

void GfxDeviceGLES::BeginStereoEye(int eye)
{
    const GLenum buffer = eye == 0 ? 0x402 : 0x403;
    // Repeated selections of the same buffer never reach the driver.
    if (m_StereoDrawBuffer == buffer)
        return;
    m_StereoDrawBuffer = buffer;
    if (m_Api.gl.glDrawBuffer)
        m_Api.gl.glDrawBuffer(buffer);
    else
        m_Api.gl.glDrawBuffers(1, &buffer);
}

void GfxDeviceGLES::EndStereoEye(int)
{
    GetFramebufferManager().DiscardAll(false);
}

void GfxDeviceGLES::SetDeviceModeValue(int) {}
void GfxDeviceGLES::SetWireframe(bool) {}
void GfxDeviceGLES::SetInvertProjectionMatrix(bool) {}
bool GfxDeviceGLES::GetWireframe() const
{
    return false;
}
int GfxDeviceGLES::GetActiveDisplay() const
{
    return 0;
}
int GfxDeviceGLES::SetActiveDisplay(int)
{
    return 0;
}
void GfxDeviceGLES::OnClientAttached(bool) {}


VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const ChannelInfo* channels)
{
    if (channels == nullptr)
        return nullptr;
    ChannelLayout layout;
    std::memcpy(&layout, channels, sizeof(layout));
    return m_VertexDecls.GetVertexDeclaration(layout);
}

// --- Render state objects ---

const DepthRecordGLES* GfxDeviceGLES::InternDepth(const GfxDepthState& state)
{
    DepthRecordGLES record;
    std::memset(&record, 0, sizeof(record));
    record.sourceState = state;
    record.glFunc = uint16_t(state.depthFunc == 0 ? GL_ALWAYS : gltables::CompareFunction(uint32_t(state.depthFunc)));
    return &*m_DepthStates.insert(record).first;
}

const StencilRecordGLES* GfxDeviceGLES::InternStencil(const GfxStencilState& state)
{
    StencilRecordGLES record;
    std::memset(&record, 0, sizeof(record));
    record.sourceState = state;
    record.translated = TranslateStencilState(state);
    return &*m_StencilStates.insert(record).first;
}

const BlendRecordGLES* GfxDeviceGLES::InternBlend(const GfxBlendState& state)
{
    BlendRecordGLES record;
    std::memset(&record, 0, sizeof(record));
    record.sourceState = state;
    record.translated = TranslateBlendState(state);
    bool needed = (state.flags & 1) != 0;
    for (int i = 0; i < kMaxSupportedRenderTargets && !needed; ++i)
        needed = !gfxdevicegles_detail::IsPassThrough(state.renderTarget[i], record.translated.target[i]);
    record.translated.blendNeeded = needed;
    return &*m_BlendStates.insert(record).first;
}

const RasterRecordGLES* GfxDeviceGLES::InternRaster(const GfxRasterState& state)
{
    RasterRecordGLES record;
    std::memset(&record, 0, sizeof(record));
    record.sourceState = state;
    return &*m_RasterStates.insert(record).first;
}

DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    return const_cast<DepthRecordGLES*>(InternDepth(state));
}
DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    return const_cast<StencilRecordGLES*>(InternStencil(state));
}
DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    return const_cast<BlendRecordGLES*>(InternBlend(state));
}
DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    return const_cast<RasterRecordGLES*>(InternRaster(state));
}

void GfxDeviceGLES::ApplyDepth(const DepthRecordGLES* record)
{
    if (record == m_CurrentDepth)
        return;
    const DepthRecordGLES* old = m_CurrentDepth;
    if (!old || old->sourceState.depthFunc != record->sourceState.depthFunc)
        m_Api.gl.glDepthFunc(record->glFunc);
    if (!old || old->sourceState.depthWrite != record->sourceState.depthWrite)
        m_Api.gl.glDepthMask(record->sourceState.depthWrite ? GL_TRUE : GL_FALSE);
    m_CurrentDepth = record;
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    const DepthRecordGLES* record = static_cast<const DepthRecordGLES*>(state);
    if (record == nullptr)
        return;
    const RenderSurfaceGLES* depth = GetFramebufferManager().GetRequested().depth;
    if (depth && (depth->flags & 0x40) && !depth->backBuffer)
        record = m_NoDepthSurfaceDepth;
    ApplyDepth(record);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    const StencilRecordGLES* record = static_cast<const StencilRecordGLES*>(state);
    if (record == nullptr)
        return;
    if (record == m_CurrentStencil && uint32_t(stencilRef) == m_StencilRef)
        return;
    m_CurrentStencil = record;
    m_StencilRef = uint32_t(stencilRef);
    m_Api.SetStencilState(&record->sourceState, stencilRef);
}

void GfxDeviceGLES::ApplyBlend(const BlendRecordGLES* b)
{
    const BlendRecordGLES* a = m_CurrentBlend;
    if (b == a)
        return;
    const GLBlendStateTranslation& bt = b->translated;
    const bool aBlend = a ? a->translated.blendNeeded : false;
    const bool flip = !a || ((a->sourceState.flags ^ b->sourceState.flags) & 1);
    const bool force = flip || !aBlend;
    const int32_t targets = std::max(1, GetActiveRenderTargetCount());
    if (bt.blendNeeded)
    {
        if (!a || !aBlend)
            m_Api.Enable(kGLCapBlend);
        const bool separate = (b->sourceState.flags & 1) != 0;
        const int32_t count = separate ? std::min<int32_t>(targets, kMaxSupportedRenderTargets) : 1;
        for (int32_t i = 0; i < count; ++i)
        {
            const GfxBlendTargetState& s = b->sourceState.renderTarget[i];
            const GLBlendTargetTranslation& t = bt.target[i];
            const GLBlendTargetTranslation* o = a ? &a->translated.target[i] : nullptr;
            if (flip || !a || a->sourceState.renderTarget[i].writeMask != s.writeMask)
                gfxdevicegles_detail::SendColorMask(m_Api, i, s.writeMask, separate);
            if (force || !o || o->srcColor != t.srcColor || o->dstColor != t.dstColor || o->srcAlpha != t.srcAlpha ||
                o->dstAlpha != t.dstAlpha)
            {
                if (separate && m_Api.gl.glBlendFuncSeparatei)
                    m_Api.gl.glBlendFuncSeparatei(GLuint(i), t.srcColor, t.dstColor, t.srcAlpha, t.dstAlpha);
                else
                    m_Api.gl.glBlendFuncSeparate(t.srcColor, t.dstColor, t.srcAlpha, t.dstAlpha);
            }
            if (force || !o || o->colorOp != t.colorOp || o->alphaOp != t.alphaOp)
                gfxdevicegles_detail::SendEquation(m_Api, i, t, separate);
        }
    }
    else
    {
        if (!a || aBlend)
            m_Api.Disable(kGLCapBlend);
        if (flip || !a || a->sourceState.renderTarget[0].writeMask != b->sourceState.renderTarget[0].writeMask)
            gfxdevicegles_detail::SendColorMask(m_Api, 0, b->sourceState.renderTarget[0].writeMask, false);
    }
    if (b->sourceState.flags & 2)
        m_Api.Enable(kGLCapSampleAlphaToCoverage);
    else
        m_Api.Disable(kGLCapSampleAlphaToCoverage);
    m_CurrentBlend = b;
}

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    const BlendRecordGLES* record = static_cast<const BlendRecordGLES*>(state);
    if (record == nullptr)
        return;
    const AttachmentSetupGLES& active = GetFramebufferManager().GetRequested();
    const RenderSurfaceGLES* c0 = active.colorCount > 0 ? active.color[0] : nullptr;
    if (c0 && (c0->flags & 0x40) && !c0->backBuffer)
    {
        GfxBlendState masked = record->sourceState;
        for (GfxBlendTargetState& t : masked.renderTarget)
            t.writeMask = 0;
        record = InternBlend(masked);
    }
    else if (record->sourceState.renderTarget[0].writeMask == 0)
        record = m_NoColorBlend;
    ApplyBlend(record);
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    const RasterRecordGLES* r = state ? static_cast<const RasterRecordGLES*>(state) : m_CallerRaster;
    if (r == nullptr)
        return;
    m_CallerRaster = r;
    if (m_State.globalDepthBias != 0.0f || m_State.globalSlopeDepthBias != 0.0f)
    {
        GfxRasterState biased = r->sourceState;
        biased.depthBias = int32_t(m_State.globalDepthBias + float(r->sourceState.depthBias));
        biased.slopeScaledDepthBias = m_State.globalSlopeDepthBias + r->sourceState.slopeScaledDepthBias;
        r = InternRaster(biased);
    }
    if (m_State.forceCullMode != -1)
    {
        GfxRasterState forced = r->sourceState;
        forced.cullMode = m_State.forceCullMode;
        r = InternRaster(forced);
    }
    if (r == m_CurrentRaster)
        return;
    const RasterRecordGLES* old = m_CurrentRaster;
    if (!old || old->sourceState.cullMode != r->sourceState.cullMode)
        m_Api.SetCulling(r->sourceState.cullMode);
    if (!old || old->sourceState.depthBias != r->sourceState.depthBias ||
        old->sourceState.slopeScaledDepthBias != r->sourceState.slopeScaledDepthBias)
    {
        m_Api.gl.glPolygonOffset(r->sourceState.slopeScaledDepthBias, float(r->sourceState.depthBias));
        if (r->sourceState.depthBias != 0 || r->sourceState.slopeScaledDepthBias != 0.0f)
            m_Api.Enable(kGLCapPolygonOffsetFill);
        else
            m_Api.Disable(kGLCapPolygonOffsetFill);
    }
    m_CurrentRaster = r;
}

void GfxDeviceGLES::BlendBarrier()
{
    const GLESCapsData& g = m_Api.GetGLESCaps();
    if (g.hasAdvancedBlend && !g.hasAdvancedBlendCoherent && m_Api.gl.glBlendBarrier)
        m_Api.gl.glBlendBarrier();
}

void GfxDeviceGLES::SetSRGBWrite(bool enable)
{
    m_SRGBWriteRequested = enable;
}

bool GfxDeviceGLES::GetSRGBWrite()
{
    return false;
}

void GfxDeviceGLES::SetUserBackfaceMode(bool enable)
{
    if (m_State.userBackfaceMode == enable)
        return;
    m_State.userBackfaceMode = enable;
    m_State.stateDirty = true;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetOddNegativeScale(bool oddNegativeScale)
{
    if (m_OddNegativeScale == oddNegativeScale)
        return;
    m_OddNegativeScale = oddNegativeScale;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetForceCullMode(int cullMode)
{
    if (m_State.forceCullMode == cullMode)
        return;
    m_State.forceCullMode = cullMode;
    m_State.stateDirty = true;
    SetRasterState(nullptr);
}

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    GetFramebufferManager().SetViewport(rect);
}

RectInt GfxDeviceGLES::GetViewport() const
{
    return m_Viewport;
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    if (!m_ScissorEnabled)
    {
        m_Api.Enable(kGLCapScissorTest);
        m_ScissorEnabled = true;
    }
    m_Scissor = rect;
    GetFramebufferManager().SetScissor(rect);
}

void GfxDeviceGLES::DisableScissor()
{
    if (!m_ScissorEnabled)
        return;
    m_Api.Disable(kGLCapScissorTest);
    m_ScissorEnabled = false;
}

bool GfxDeviceGLES::IsScissorEnabled() const
{
    return m_ScissorEnabled;
}

RectInt GfxDeviceGLES::GetScissorRect() const
{
    return m_Scissor;
}

void GfxDeviceGLES::ClearWithTemporaryStates(bool color, bool depth, bool stencil, const float colorValue[4],
                                             float depthValue, int32_t stencilValue)
{
    uint32_t bits = 0;
    if (color)
    {
        GfxBlendState all = m_CurrentBlend ? m_CurrentBlend->sourceState : m_NoColorBlend->sourceState;
        for (GfxBlendTargetState& t : all.renderTarget)
            t.writeMask = 15;
        ApplyBlend(InternBlend(all));
        bits |= GL_COLOR_BUFFER_BIT;
        if (m_Api.GetGLESCaps().hasNVCoverageSample)
            bits |= 0x8000;
    }
    if (depth)
    {
        GfxDepthState write = m_CurrentDepth ? m_CurrentDepth->sourceState : GfxDepthState{0, 0};
        write.depthWrite = 1;
        ApplyDepth(InternDepth(write));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil)
    {
        GfxStencilState s;
        if (m_CurrentStencil)
            s = m_CurrentStencil->sourceState;
        else
        {
            std::memset(&s, 0, sizeof(s));
            s.readMask = 255;
            s.stencilFuncFront = s.stencilFuncBack = 8;
        }
        s.writeMask = 255;
        SetStencilState(InternStencil(s), int(m_StencilRef));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    m_Api.Clear(bits, colorValue, false, stencilValue, depthValue);
}

void GfxDeviceGLES::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    GetFramebufferManager().Clear(clearFlags, color, depth, stencil);
}

// --- Mipmap queue ---

void GfxDeviceGLES::QueueMipmapGeneration(RenderSurfaceGLES* surface)
{
    for (RenderSurfaceGLES* s : m_PendingMipmaps)
        if (s == surface)
            return;
    m_PendingMipmaps.push_back(surface);
}

void GfxDeviceGLES::ForgetMipmapSurface(const RenderSurfaceGLES* surface)
{
    size_t n = 0;
    for (size_t i = 0; i < m_PendingMipmaps.size(); ++i)
        if (m_PendingMipmaps[i] != surface)
            m_PendingMipmaps[n++] = m_PendingMipmaps[i];
    m_PendingMipmaps.resize_uninitialized(n);
}

void GfxDeviceGLES::GeneratePendingMipmaps()
{
    for (RenderSurfaceGLES* s : m_PendingMipmaps)
        if (const GLTextureGLES* texture = FindGLTexture(s->textureID))
            if (texture->name != 0)
                m_Api.GenerateMipmap(texture->name, texture->target);
    m_PendingMipmaps.clear();
}
