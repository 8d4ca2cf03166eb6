#pragma once
// GfxDeviceMetal: the Metal back end of the device interface (renderer 16). This file holds
// creation and destruction, the frame cycle with at most four frames in flight, render
// targets and render passes, buffers and scratch memory, textures and samplers, render
// surfaces and read-backs. Pipelines and draws (MetalPipelines.cpp), programs and constant
// memory (MetalShaderBindings.cpp), clears by drawing, blits and copies (MetalBlits.cpp),
// compute (MetalCompute.cpp) and the remaining table operations (MetalOperations.cpp) are
// members defined in their own files.
#include <atomic>
#include <map>
#include <vector>
#include "engine/core/threads/Semaphore.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/metal/MetalBlits.h"
#include "engine/graphics/device/metal/MetalCommandState.h"
#include "engine/graphics/device/metal/MetalTextures.h"

namespace mtl
{
class Device;
class Buffer;
class Texture;
class CommandQueue;
class CommandBuffer;
class RenderPassDescriptor;
class RenderCommandEncoder;
class SamplerState;
class TextureDescriptor;
class RenderPipelineState;
class ComputePipelineState;
class Function;
class DepthStencilState;
} // namespace mtl
class BufferMetal;
class MetalScratchBuffer;
class MetalConstantMemory;
struct MetalPipelineKey;
struct MetalDepthStencilKey;
struct MetalPipelineState;
struct MetalComputeProgram;
class GpuProgramMetal;
struct RenderColorSurfaceMetal;
struct RenderDepthSurfaceMetal;

// A counting semaphore with a ceiling: at most `ceiling` frames in flight.
class MetalFrameSemaphore
{
public:
    static const int32_t kDisabled = int32_t(0x80000001u);
    explicit MetalFrameSemaphore(int32_t ceiling);
    void Wait();
    void Signal(int32_t n);
    int32_t GetCount() const { return m_Count.load(); }
    void Disable() { m_Count.store(kDisabled); }

private:
    std::atomic<int32_t> m_Count;
    int32_t m_Ceiling;
    Semaphore m_Semaphore;
};

// The frame record handed to the platform's present callback.
struct MetalPresentFrameStats
{
    const GfxDeviceStats* stats;
    int32_t frame;
};

class GfxDeviceMetal : public GfxThreadableDevice
{
public:
    explicit GfxDeviceMetal(mtl::Device* device);
    ~GfxDeviceMetal() override;

    // --- Frames, targets and passes -------------------------------------------------------
    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    bool IsReadyToBeginFrame() override { return true; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return true; }
    void FlushRendering() override;
    void FinishRendering() override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    void DiscardContents(RenderSurfaceHandle& handle) override;
    void GenerateMips(RenderSurfaceBase* surface) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void* GetNativeGfxDevice() override;

    void ApplyRenderTargetSetup(const RenderTargetSetup& setup);
    void EndRenderPass();
    void EnsureRenderPass();
    void SuspendRenderPass();
    void OpenRenderPass(uint32_t clearFlags, const float color[4], float depth, int stencil);

    // --- Buffers ------------------------------------------------------------------------
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void* GetNativeVertexBufferPointer(GfxBuffer* buffer) override;
    void* GetNativeIndexBufferPointer(GfxBuffer* buffer) override;
    void CountBufferUpload(const GfxBufferDesc& desc, uint64_t bytes);
    void RegisterComputeBuffer(ComputeBufferID id, BufferMetal* buffer);
    void UnregisterComputeBuffer(ComputeBufferID id, BufferMetal* buffer);
    BufferMetal* FindComputeBuffer(ComputeBufferID id) const;
    // Before the CPU touches what the GPU wrote into a buffer.
    void WaitForCommandBuffer(BufferMetal* buffer, mtl::CommandBuffer* commandBuffer);
    void WaitForGPUWrites(BufferMetal* buffer);
    void WaitForCounterWrites(BufferMetal* buffer);

    // --- Textures and samplers ----------------------------------------------------------
    void SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                         int height, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y,
                                int width, int height, TextureFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size,
                           TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width, int height,
                              int sliceCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size,
                                int cubeCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void DeleteTexture(TextureID texture) override;
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim) override;
    bool UnregisterNativeTexture(TextureID texture) override;
    intptr_t GetNativeTexturePointer(TextureID texture) override;
    MetalTextureState& GetTextureState() { return m_Textures; }
    // Binds one texture (and its sampler when samplerIndex >= 0) on a stage; false for id 0.
    bool SetTexture(ShaderStage stage, int textureIndex, int samplerIndex, TextureID id);
    void RebindTexturesAndSamplers(mtl::RenderCommandEncoder* encoder);
    mtl::SamplerState* GetSampler(const MetalSamplerKey& key);
    void ClearSamplerCache();
    MetalTextureCopySetup TextureCopySetup(TextureID source, TextureID destination, bool forceView);
    void UploadTexture(TextureID id, int32_t dimension, TextureFormat format, const uint8_t* data, uint64_t dataSize,
                       uint64_t sliceSize, int width, int height, int depth, int mipCount, int colorSpace);

    // --- Render surfaces and read-backs -------------------------------------------------
    size_t GetRenderSurfaceRecordSize(bool color) const override { return color ? 64 : 80; }
    bool CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat) override;
    void DestroyNativeSurface(RenderSurfaceBase* surface) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destinationX,
                       int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void CreateResolvedDepthTextures(RenderSurfaceBase* surface, int32_t depthFormat);
    TextureID RegisterExternalTexture(TextureID* id, mtl::Texture* texture);
    RenderSurfaceBase* SetupDisplaySurface(RenderSurfaceBase* surface, bool color, int32_t dim, TextureID id,
                                           uint32_t createFlags, int width, int height, int depth, int samples,
                                           bool backBuffer);

    // --- Fixed-function states, pipelines and draws (MetalPipelines.cpp) ---------------
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override { m_BlendState = state; }
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override { m_SRGBWrite = enable; }
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetOddNegativeScale(bool odd) override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void SetInvertProjectionMatrix(bool enable) override;
    VertexDeclaration* GetVertexDeclaration(const ChannelInfo* channels) override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                     uint32_t channelMask) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                             VertexDeclaration* vertexDecl, uint32_t channelMask, uint32_t topology,
                             ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    void DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount) override;
    void DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                          uint32_t argsOffset) override;
    void DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                         int instanceCount, int firstIndex) override;
    void DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                 ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    // The key of the next draw and whether it can draw (pipeline built, pass open).
    bool ApplyDrawState(VertexDeclaration* declaration, const VertexStreamSource* streams, int streamCount,
                        uint32_t channelMask, MetalPipelineKey& key);
    mtl::RenderPipelineState* GetRenderPipeline(const MetalPipelineKey& key);
    mtl::DepthStencilState* GetDepthStencilState(const MetalDepthStencilKey& key);
    MetalPipelineState& GetPipelineState() { return *m_Pipelines; }
    // The stage-1 program's first vertex-buffer index (after its own buffer bindings).
    uint32_t FirstVertexBufferIndex() const;

    void DestroySubProgram(ShaderSubProgram*) override {}
    void ReloadResources() override {}
    DynamicVBO* CreateDynamicVBO() override;

    // --- Clears inside a pass, copies and resolves (MetalBlits.cpp) ----------------------
    void ClearWithDraw(uint32_t clearFlags, const float color[4]);
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                            int destinationElement, int destinationMip) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int width,
                           int height, TextureID destination, int destinationElement, int destinationMip,
                           int destinationX, int destinationY) override;
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void CopyTextureImpl(const MetalTextureCopySetup& setup, uint32_t sourceElement, uint32_t sourceMip, uint32_t sx,
                         uint32_t sy, uint32_t destinationElement, uint32_t destinationMip, uint32_t dx, uint32_t dy,
                         uint32_t elements, uint32_t mips, uint32_t width, uint32_t height, uint32_t depth);
    MetalFinalBlitter& GetConversionBlitter() { return m_ConversionBlitter; }
    GpuProgramMetal* GetClearProgram(int stage) const { return stage == 1 ? m_ClearVS : m_ClearFS; }

    // --- Further operations of the table (MetalOperations.cpp) ---------------------------
    void SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void* GetNativeComputeBufferPointer(ComputeBufferID buffer) override;
    void ResolveDepthIntoTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle) override;

    // --- Compute (MetalCompute.cpp) ------------------------------------------------------
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void CreateComputeConstantBuffers(int, const uint32_t*, ComputeBufferID*) override {}
    void DestroyComputeConstantBuffers(int, ComputeBufferID*) override {}
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                      const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                      const int* bindPoints) override;
    // Arrays of MetalComputeTextureBinding, MetalComputeBufferBinding, MetalComputeRandomWriteBinding.
    void UpdateComputeResources(int textureCount, const void* textures, int samplerCount, const uint32_t* samplers,
                                int bufferCount, const void* buffers, int imageCount, const void* images,
                                const ComputeBufferCounter* counters) override;
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, int threadGroupsX, int threadGroupsY,
                                int threadGroupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                        uint32_t argsOffset) override;
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override;
    void GetComputeBufferData(ComputeBufferID buffer, void* data, size_t size, size_t offset) override;
    void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;
    mtl::ComputePipelineState* GetComputePipeline(mtl::Function* function);
    size_t GetComputePipelineCount() const { return m_ComputePipelines.size(); }

    // --- Programs, constant memory and bindings -----------------------------------------
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    bool IsShaderActive(ShaderStage stage) const override;
    void BeforeDrawCall() override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasActiveRandomWriteTarget() const override { return m_RandomWriteHighest != -1; }
    MetalConstantMemory& GetConstantMemory() { return *m_Constants; }
    // Binds a compute buffer's storage on a stage (vertex, fragment, else the compute encoder)
    // at a buffer index, stamps its last-use frame; `written` marks the GPU writing it.
    void BindComputeBufferToStage(ShaderStage stage, int32_t index, ComputeBufferID id, bool written);
    // A built-in matrix row of the current pass: stage mask, per stage the offset inside its
    // constant buffer and that buffer's bind index (-1: none).
    struct BuiltinMatrixRow
    {
        uint32_t stageMask = 0;
        int32_t offset[kShaderStageCount] = {};
        int32_t bindIndex[kShaderStageCount] = {-1, -1, -1, -1, -1, -1};
    };
    const BuiltinMatrixRow& GetBuiltinMatrixRow(int kind) const { return m_MatrixRows[kind]; }

    // --- State the tests and the platform layer read ------------------------------------
    mtl::Device* GetMetalDevice() const { return m_Device; }
    MetalCommandState& GetCommandState() { return m_Command; }
    MetalScratchBuffer* GetScratchBuffer() const { return m_Scratch; }
    MetalFrameSemaphore& GetFrameSemaphore() { return m_FrameSemaphore; }
    const RenderTargetSetup& GetRenderTargetSetup() const { return m_Setup; }
    bool IsRenderPassOpen() const { return m_RenderPassOpen; }
    RectInt GetAppliedViewport() const { return m_AppliedViewport; }
    RectInt GetAppliedScissor() const { return m_AppliedScissor; }
    int32_t GetFormatIndex() const { return m_FormatIndex; }
    int32_t GetLastBegunFrame() const { return m_LastBegunFrame; }
    mtl::Buffer* GetDefaultValueBuffer() const { return m_DefaultValueBuffer; }
    // The queue of the frame, taken from the display surface at each frame start.
    mtl::CommandQueue* GetCommandQueue();
    void EnsureCommandBuffer();
    void CommitCommandBuffer(bool wait);

private:
    void ApplyViewport();
    void ApplyScissor();
    void SetBackBufferAsRenderTarget();
    void ReleaseSurfaceTextures(RenderSurfaceBase* surface);
    void CreatePipelineState();
    void CreateClearResources();
    void DestroyClearResources();
    void ReleaseComputePipelines();
    void DestroyPipelineState();
    void BindDrawStreams(const VertexStreamSource* streams, int count, int32_t baseVertex, const MetalPipelineKey& key);
    void CountDraw(uint32_t topology, uint32_t elementCount, uint32_t vertexCount, uint32_t instances);
    // Reads a rectangle of a surface into a new TempAlloc buffer in its read-back format.
    uint8_t* ReadSurfacePixels(RenderSurfaceBase* surface, int x, int y, int width, int height, int32_t& format,
                               int32_t& rowBytes);
    void ReadPixelsInto(ImageReference& destination, RenderSurfaceBase* surface, int x, int y, int width, int height);
    void ResetLoadActionsForReadback();
    void DestroyTextureState();
    mtl::Texture* GetDefaultTexture();
    mtl::TextureDescriptor* SurfaceTextureDescriptor(RenderSurfaceBase* surface, uint32_t pixelFormat);
    mtl::Texture* MakeResolveTexture(RenderSurfaceBase* surface, mtl::TextureDescriptor* descriptor);

    mtl::Device* m_Device;
    MetalCommandState m_Command;
    MetalScratchBuffer* m_Scratch;
    MetalTextureState m_Textures;
    std::map<ComputeBufferID, BufferMetal*> m_ComputeBuffers;
    MetalPipelineState* m_Pipelines = nullptr;
    bool m_ClearResourcesMade = false;
    GpuProgramMetal* m_ClearVS = nullptr;
    GpuProgramMetal* m_ClearFS = nullptr;
    GpuProgramParameters* m_ClearVP = nullptr;
    GpuProgramParameters* m_ClearFP = nullptr;
    MetalFinalBlitter m_ConversionBlitter;
    std::map<mtl::Function*, mtl::ComputePipelineState*> m_ComputePipelines;
    MetalComputeProgram* m_ComputeProgram = nullptr;
    const mtl::ComputePipelineState* m_BoundComputePipeline = nullptr;
    const mtl::RenderPipelineState* m_BoundPipeline = nullptr;
    const void* m_StateEncoder = nullptr; // the encoder the bound states belong to
    const DeviceBlendState* m_BlendState = nullptr;
    const DeviceRasterState* m_RasterState = nullptr;
    const DeviceDepthState* m_DepthState = nullptr;
    const DeviceStencilState* m_StencilState = nullptr;
    int32_t m_StencilRef = -1;
    bool m_RasterDirty = true;
    bool m_DepthStencilDirty = true;
    RectInt m_Scissor = {0, 0, 0, 0};
    RectInt m_Viewport = {0, 0, 0, 0};
    bool m_OddNegativeScale = false;
    bool m_Wireframe = false;
    bool m_ScissorEnabled = false;
    bool m_SRGBWrite = false;
    int32_t m_LastBegunFrame = -1;
    int32_t m_FormatIndex = -1;
    int32_t m_DefaultDepthFormat = 2;
    mtl::Buffer* m_DefaultValueBuffer = nullptr;
    mtl::CommandQueue* m_Queue = nullptr;
    mtl::CommandBuffer* m_LastCommitted = nullptr;
    MetalFrameSemaphore m_FrameSemaphore;
    RenderColorSurfaceMetal* m_BackColor;
    RenderDepthSurfaceMetal* m_BackDepth;
    RenderTargetSetup m_Setup;
    bool m_RenderPassOpen = false;
    RectInt m_AppliedViewport = {0, 0, 0, 0};
    RectInt m_AppliedScissor = {0, 0, 0, 0};

    MetalConstantMemory* m_Constants = nullptr;
    GpuProgramMetal* m_Programs[kShaderStageCount] = {};
    const GpuProgramParameters* m_Params[kShaderStageCount] = {};
    BuiltinMatrixRow m_MatrixRows[6];
    TextureID m_RandomWriteTextures[8] = {};
    ComputeBufferID m_RandomWriteBuffers[8] = {};
    int32_t m_RandomWriteHighest = -1;
};

// The factory for renderer 16: resolves the descriptor classes, asks the main display to
// initialise rendering, takes the MTLDevice from the platform layer (null: no device), fills
// the caps and constructs the device.
GfxDevice* CreateMetalDevice();
// Registers CreateMetalDevice as the device layer's Metal factory.
void RegisterMetalGfxDevice();
