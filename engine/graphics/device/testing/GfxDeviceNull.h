#pragma once
// The null device (renderer 4): every operation succeeds and draws nothing. Buffers live in
// CPU memory so that writers have somewhere to write; state objects are interned; the active
// render target, viewport, scissor and flags are remembered so queries answer consistently.
// Only tests and tools install it.
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDevice.h"

// A device buffer held in CPU memory.
class CpuGfxBuffer : public GfxBuffer
{
public:
    CpuGfxBuffer(const GfxBufferDesc& desc, MemLabelId label);
    ~CpuGfxBuffer() override;
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }

private:
    uint8_t* m_Data;
    MemLabelId m_Label;
};

class GfxDeviceNull : public GfxThreadableDevice
{
public:
    GfxDeviceNull();
    ~GfxDeviceNull() override;

    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override;
    void SetOddNegativeScale(bool oddNegativeScale) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override;
    RectInt GetScissorRect() const override;
    void SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    bool IsShaderActive(ShaderStage stage) const override;
    void DestroySubProgram(ShaderSubProgram* subProgram) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void DiscardContents(RenderSurfaceHandle& handle) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    size_t GetRenderSurfaceRecordSize(bool color) const override;
    bool CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat) override;
    void DestroyNativeSurface(RenderSurfaceBase* surface) override;
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                         int height, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y,
                                int width, int height, TextureFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size,
                           TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void DeleteTexture(TextureID texture) override;
    bool IsReadyToBeginFrame() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override;
    void FlushRendering() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destinationX,
                       int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall() override;
    void ReloadResources() override;
    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override;

    // The back-buffer size the device reports (64 x 64 at creation).
    void SetBackBufferSize(int width, int height);
    // The GenericDynamicVBO the device creates on first use: mode 1 with sizes 0 here, mode 2
    // with 1 MiB / 64 KiB buffers on the recording device. Set before the first GetDynamicVBO.
    void SetDynamicVBOConfiguration(int mode, uint32_t vertexBufferSize, uint32_t indexBufferSize)
    {
        m_DynamicVBOMode = mode;
        m_DynamicVBOVertexSize = vertexBufferSize;
        m_DynamicVBOIndexSize = indexBufferSize;
    }
    bool GetOddNegativeScale() const { return m_OddNegativeScale; }

protected:
    dynamic_array<DeviceBlendState*> m_BlendStates;
    dynamic_array<DeviceDepthState*> m_DepthStates;
    dynamic_array<DeviceStencilState*> m_StencilStates;
    dynamic_array<DeviceRasterState*> m_RasterStates;
    RenderTargetSetup m_ActiveTarget;
    RectInt m_Viewport;
    RectInt m_Scissor;
    bool m_ScissorEnabled;
    bool m_SRGBWrite;
    bool m_Wireframe;
    bool m_OddNegativeScale;
    int m_DynamicVBOMode = 1;
    uint32_t m_DynamicVBOVertexSize = 0;
    uint32_t m_DynamicVBOIndexSize = 0;
    DynamicVBO* m_OwnDynamicVBO = nullptr; // the one CreateDynamicVBO made here
};
