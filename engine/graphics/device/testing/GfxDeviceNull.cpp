#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/GenericDynamicVBO.h"

CpuGfxBuffer::CpuGfxBuffer(const GfxBufferDesc& desc, MemLabelId label)
    : GfxBuffer(desc), m_Data(nullptr), m_Label(label)
{
    if (desc.size != 0)
    {
        m_Data = static_cast<uint8_t*>(QUARN_MALLOC(m_Label, size_t(desc.size)));
        std::memset(m_Data, 0, size_t(desc.size));
    }
}

CpuGfxBuffer::~CpuGfxBuffer()
{
    QUARN_FREE(m_Label, m_Data);
}

namespace gfxdevicenull_detail
{
template <typename T, typename D> T* Intern(dynamic_array<T*>& states, const D& desc, MemLabelId label)
{
    for (T* s : states)
        if (std::memcmp(&s->sourceState, &desc, sizeof(D)) == 0)
            return s;
    T* s = QUARN_NEW(T, label)();
    s->sourceState = desc;
    states.push_back(s);
    return s;
}

template <typename T> void FreeStates(dynamic_array<T*>& states, MemLabelId label)
{
    for (T* s : states)
        QuarnDeleteObject(s, label);
    states.clear();
}
} // namespace gfxdevicenull_detail

GfxDeviceNull::GfxDeviceNull()
    : GfxThreadableDevice(kMemGfxDevice), m_BlendStates(kMemGfxDevice), m_DepthStates(kMemGfxDevice),
      m_StencilStates(kMemGfxDevice), m_RasterStates(kMemGfxDevice), m_Viewport{0, 0, 64, 64}, m_Scissor{0, 0, 64, 64},
      m_ScissorEnabled(false), m_SRGBWrite(false), m_Wireframe(false), m_OddNegativeScale(false)
{
    m_Renderer = kGfxRendererNone;
    m_IsThreadable = true;
    m_BackBufferColor = AllocRenderSurface(true);
    m_BackBufferDepth = AllocRenderSurface(false);
    m_BackBufferColor->backBuffer = true;
    m_BackBufferDepth->backBuffer = true;
    SetBackBufferSize(64, 64);
    std::memset(&m_ActiveTarget, 0, sizeof(m_ActiveTarget));
    m_ActiveTarget.color[0] = m_BackBufferColor;
    m_ActiveTarget.depth = m_BackBufferDepth;
    m_ActiveTarget.colorCount = 1;
    m_ActiveTarget.cubemapFace = -1;
}

GfxDeviceNull::~GfxDeviceNull()
{
    // Mapped buffers and the pending dynamic-VBO chunk end while this device's buffers exist.
    GfxDevice::EndGeometryJobFrame();
    // Its buffers go back through this device, which the base destructor can no longer reach.
    if (m_OwnDynamicVBO != nullptr && GetDynamicVBOIfCreated() == m_OwnDynamicVBO)
    {
        QUARN_DELETE(m_OwnDynamicVBO, kMemRenderer);
        ForgetDynamicVBO();
    }
    CleanupSharedBuffers();
    gfxdevicenull_detail::FreeStates(m_BlendStates, m_MemoryLabel);
    gfxdevicenull_detail::FreeStates(m_DepthStates, m_MemoryLabel);
    gfxdevicenull_detail::FreeStates(m_StencilStates, m_MemoryLabel);
    gfxdevicenull_detail::FreeStates(m_RasterStates, m_MemoryLabel);
    DeallocRenderSurface(m_BackBufferColor);
    DeallocRenderSurface(m_BackBufferDepth);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
}

void GfxDeviceNull::SetBackBufferSize(int width, int height)
{
    for (RenderSurfaceBase* rs : {m_BackBufferColor, m_BackBufferDepth})
    {
        rs->width = width;
        rs->height = height;
        rs->depth = 1;
    }
}

void GfxDeviceNull::Clear(uint32_t, const float*, float, int) {}

DeviceBlendState* GfxDeviceNull::CreateBlendState(const GfxBlendState& state)
{
    return gfxdevicenull_detail::Intern(m_BlendStates, state, m_MemoryLabel);
}

DeviceDepthState* GfxDeviceNull::CreateDepthState(const GfxDepthState& state)
{
    return gfxdevicenull_detail::Intern(m_DepthStates, state, m_MemoryLabel);
}

DeviceStencilState* GfxDeviceNull::CreateStencilState(const GfxStencilState& state)
{
    return gfxdevicenull_detail::Intern(m_StencilStates, state, m_MemoryLabel);
}

DeviceRasterState* GfxDeviceNull::CreateRasterState(const GfxRasterState& state)
{
    return gfxdevicenull_detail::Intern(m_RasterStates, state, m_MemoryLabel);
}

void GfxDeviceNull::SetBlendState(const DeviceBlendState*) {}
void GfxDeviceNull::SetRasterState(const DeviceRasterState*) {}
void GfxDeviceNull::SetDepthState(const DeviceDepthState*) {}
void GfxDeviceNull::SetStencilState(const DeviceStencilState*, int) {}

void GfxDeviceNull::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
}

bool GfxDeviceNull::GetSRGBWrite()
{
    return m_SRGBWrite;
}

void GfxDeviceNull::SetUserBackfaceMode(bool enable)
{
    m_State.userBackfaceMode = enable;
}

void GfxDeviceNull::SetForceCullMode(int cullMode)
{
    m_State.forceCullMode = cullMode;
}

void GfxDeviceNull::SetWireframe(bool wire)
{
    m_Wireframe = wire;
}

bool GfxDeviceNull::GetWireframe() const
{
    return m_Wireframe;
}

void GfxDeviceNull::SetOddNegativeScale(bool oddNegativeScale)
{
    m_OddNegativeScale = oddNegativeScale;
}

void GfxDeviceNull::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
}

RectInt GfxDeviceNull::GetViewport() const
{
    return m_Viewport;
}

void GfxDeviceNull::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorEnabled = true;
}

void GfxDeviceNull::DisableScissor()
{
    m_ScissorEnabled = false;
}

bool GfxDeviceNull::IsScissorEnabled() const
{
    return m_ScissorEnabled;
}

RectInt GfxDeviceNull::GetScissorRect() const
{
    return m_Scissor;
}

void GfxDeviceNull::SetTextures(ShaderStage, int, const GfxTextureParam*) {}
void GfxDeviceNull::SetTextureSamplingParams(TextureID, const GfxTextureSamplingParams&) {}
void GfxDeviceNull::SetShaderPropertiesCopied(const ShaderPropertySheet&) {}

bool GfxDeviceNull::IsShaderActive(ShaderStage) const
{
    return false;
}

void GfxDeviceNull::DestroySubProgram(ShaderSubProgram*) {}

GfxBuffer* GfxDeviceNull::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t)
{
    CpuGfxBuffer* buffer = QUARN_NEW(CpuGfxBuffer, m_MemoryLabel)(desc, m_MemoryLabel);
    if (initialData != nullptr && buffer->GetData() != nullptr)
        std::memcpy(buffer->GetData(), initialData, size_t(desc.size));
    LinkBuffer(buffer);
    return buffer;
}

void GfxDeviceNull::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    CpuGfxBuffer* cpu = static_cast<CpuGfxBuffer*>(buffer);
    if (cpu != nullptr && data != nullptr && cpu->GetData() != nullptr)
        std::memcpy(cpu->GetData(), data, size_t(cpu->GetDesc().size));
}

void* GfxDeviceNull::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    CpuGfxBuffer* cpu = static_cast<CpuGfxBuffer*>(buffer);
    if (cpu == nullptr || cpu->GetData() == nullptr)
        return nullptr;
    const uint64_t total = cpu->GetDesc().size;
    if (offset > total || size > total - offset)
        return nullptr;
    return cpu->GetData() + offset;
}

void GfxDeviceNull::EndBufferWrite(GfxBuffer*, size_t) {}

void GfxDeviceNull::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    CompleteGeometryJobsWritingTo(buffer);
    UnlinkBuffer(buffer);
    QuarnDeleteObject(buffer, m_MemoryLabel);
}

void GfxDeviceNull::ResolveColorSurface(RenderSurfaceHandle, RenderSurfaceHandle) {}
void GfxDeviceNull::DiscardContents(RenderSurfaceHandle&) {}

RenderSurfaceHandle GfxDeviceNull::GetActiveRenderColorSurface(int index) const
{
    if (index < 0 || index >= m_ActiveTarget.colorCount)
        return nullptr;
    return m_ActiveTarget.color[index];
}

RenderSurfaceHandle GfxDeviceNull::GetActiveRenderDepthSurface() const
{
    return m_ActiveTarget.depth;
}

int GfxDeviceNull::GetActiveRenderTargetCount() const
{
    return m_ActiveTarget.colorCount;
}

size_t GfxDeviceNull::GetRenderSurfaceRecordSize(bool) const
{
    return sizeof(RenderSurfaceBase);
}

bool GfxDeviceNull::CreateNativeColorSurface(RenderSurfaceBase*, int32_t)
{
    return true;
}

bool GfxDeviceNull::CreateNativeDepthSurface(RenderSurfaceBase*, DepthBufferFormat)
{
    return true;
}

void GfxDeviceNull::DestroyNativeSurface(RenderSurfaceBase*) {}

void GfxDeviceNull::UploadTexture2D(TextureID, TextureDimension, const uint8_t*, int, int, int, TextureFormat, int,
                                    uint32_t, int)
{
}

void GfxDeviceNull::UploadTextureSubData2D(TextureID, const uint8_t*, int, int, int, int, int, int, TextureFormat) {}

void GfxDeviceNull::UploadTextureCube(TextureID, const uint8_t*, int, int, int, TextureFormat, int, uint32_t, int) {}

void GfxDeviceNull::UploadTexture3D(TextureID, const uint8_t*, int, int, int, int, TextureFormat, int, uint32_t, int) {}

void GfxDeviceNull::DeleteTexture(TextureID) {}

bool GfxDeviceNull::IsReadyToBeginFrame()
{
    return true;
}

void GfxDeviceNull::BeginFrame()
{
    m_State.insideFrame = true;
}

void GfxDeviceNull::EndFrame()
{
    m_State.insideFrame = false;
}

void GfxDeviceNull::PresentFrame() {}

bool GfxDeviceNull::IsValidState()
{
    return true;
}

void GfxDeviceNull::FlushRendering() {}

bool GfxDeviceNull::CaptureScreenshot(int, int, int, int, uint8_t*)
{
    return false;
}

bool GfxDeviceNull::ReadbackImage(ImageReference&, int, int, int, int, int, int)
{
    return false;
}

void GfxDeviceNull::GrabIntoRenderTexture(RenderSurfaceHandle, RenderSurfaceHandle, int, int, int, int) {}

void GfxDeviceNull::BeforeDrawCall()
{
    m_State.builtinParamsDirty = false;
    m_State.stateDirty = false;
}

void GfxDeviceNull::ReloadResources() {}

DynamicVBO* GfxDeviceNull::CreateDynamicVBO()
{
    m_OwnDynamicVBO = QUARN_NEW(GenericDynamicVBO, kMemRenderer)(*this, m_DynamicVBOMode, m_DynamicVBOVertexSize,
                                                                 m_DynamicVBOIndexSize);
    return m_OwnDynamicVBO;
}

void GfxDeviceNull::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    m_ActiveTarget = setup;
}

void GfxDeviceNull::SetGpuProgramsForPass(GpuProgram* const*, const GpuProgramParameters* const*, const uint8_t* const*)
{
}
