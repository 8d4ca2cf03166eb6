#pragma once
// GfxDeviceGLES: the OpenGL ES (and desktop GL) back end of the device interface. Driven from
// the one thread that owns its GL context (the main thread, or a threaded client's render
// thread). Render state objects are interned for the device's life; framebuffers live per GL
// context in each context's FramebufferManagerGLES.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/opengles/ComputeGLES.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESDeviceStateBlock.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "engine/graphics/device/opengles/VertexDeclarationGLES.h"

class FramebufferManagerGLES;
class UniformBufferCacheGLES;
class GlslGpuProgramGLES;
class DataBufferGLES;
class BufferGLES;
struct RenderSurfaceGLES;

struct DepthRecordGLES : DeviceDepthState
{
    uint16_t glFunc;
};
struct StencilRecordGLES : DeviceStencilState
{
    GLStencilStateTranslation translated;
};
struct BlendRecordGLES : DeviceBlendState
{
    GLBlendStateTranslation translated;
};
struct RasterRecordGLES : DeviceRasterState
{
};

namespace gfxdevicegles_detail
{
// Orders records by the bytes of their key: the first `KeyBytes` bytes of the record.
template <typename T, size_t KeyBytes>
struct KeyBytesLess
{
    bool operator()(const T& a, const T& b) const { return std::memcmp(&a, &b, KeyBytes) < 0; }
};
} // namespace gfxdevicegles_detail

// The device's context is current on one thread, its owner: the thread that made the device,
// took it last (AcquireThreadOwnership) or destroys it. The device publishes it as the owner of
// the GL call layer, whose every call checks its caller (GLEntryPointsGLES.h).

class GfxDeviceGLES : public GfxThreadableDevice
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    void InvalidateState() override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    int GetDeviceLevel() const override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void BlendBarrier() override;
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
    VertexDeclaration* GetVertexDeclaration(const ChannelInfo* channels) override;

    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void ResolveDepthIntoTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle) override;
    void DiscardContents(RenderSurfaceHandle& handle) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    // The main display's surfaces (the back buffer) of the current context.
    RenderSurfaceBase* GetBackBufferColorSurface() override;
    RenderSurfaceBase* GetBackBufferDepthSurface() override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    size_t GetRenderSurfaceRecordSize(bool color) const override;
    bool CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat) override;
    void DestroyNativeSurface(RenderSurfaceBase* surface) override;
    void ShareRenderSurfaceStorage(RenderSurfaceBase* surface, TextureID source) override;

    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim) override;
    bool UnregisterNativeTexture(TextureID texture) override;
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                         int height, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y,
                                int width, int height, TextureFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size,
                           TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void DeleteTexture(TextureID texture) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width, int height,
                              int sliceCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size,
                                int cubeCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                            int destinationElement, int destinationMip) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int width,
                           int height, TextureID destination, int destinationElement, int destinationMip,
                           int destinationX, int destinationY) override;
    void GenerateMips(RenderSurfaceBase* surface) override;
    RectInt CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format, int mipCount) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize,
                                 int pitch) override;

    bool IsReadyToBeginFrame() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void FlushRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    // True on the thread that owns the device's context.
    bool IsContextOwnerThread() const;

    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destinationX,
                       int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall() override;
    void SetActiveContext(void* context) override;

    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void ReloadResources() override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;
    intptr_t GetNativeTexturePointer(TextureID texture) override;

    void BeginStereoEye(int eye) override;
    void EndStereoEye(int eye) override;
    void SetDeviceModeValue(int value) override;
    int GetActiveDisplay() const override;
    int SetActiveDisplay(int displayIndex) override;
    DynamicVBO* CreateDynamicVBO() override;
    void UpdateConstantBuffer(int id, size_t size, const void* data) override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;

    void OnClientAttached(bool onWorkerThread) override;
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                     uint32_t channelMask) override;
    void DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount) override;
    void DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                         int instanceCount, int firstIndex) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                             VertexDeclaration* vertexDecl, uint32_t channelMask, uint32_t topology,
                             ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    void DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                          uint32_t argsOffset) override;
    void DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                 ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    void* GetNativeVertexBufferPointer(GfxBuffer* buffer) override;
    void* GetNativeIndexBufferPointer(GfxBuffer* buffer) override;
    GlslGpuProgramGLES* GetBoundProgram() const { return m_BoundProgram; }

    // Compute, random-write targets and memory barriers (GfxDeviceGLESCompute.cpp).
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override;
    void GetComputeBufferData(ComputeBufferID buffer, void* data, size_t size, size_t offset) override;
    void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasActiveRandomWriteTarget() const override;
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeKernelDescription& kernel,
                                        void* constantBuffers, void* parameters, bool preResolved) override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) override;
    void DestroyComputeConstantBuffers(int count, ComputeBufferID* buffers) override;
    void SetComputeUniform(ComputeProgramHandle program, const void* parameter, size_t size, const void* data) override;
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                      const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                      const int* bindPoints) override;
    void UpdateComputeResources(int textureCount, const void* textures, int samplerCount, const uint32_t* samplers,
                                int bufferCount, const void* buffers, int imageCount, const void* images,
                                const ComputeBufferCounter* counters) override;
    void DispatchComputeProgram(ComputeProgramHandle program, int threadGroupsX, int threadGroupsY,
                                int threadGroupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                        uint32_t argsOffset) override;
    void* GetNativeComputeBufferPointer(ComputeBufferID buffer) override;

    // The barrier clock. IssueBarrierIfOwed issues barrier type `type` now when `stamp` is newer
    // than its last barrier (reads that must see finished writes at once); FlushBarriers issues
    // one barrier for every owed bit the required mask allows.
    GLBarrierClockGLES& GetBarrierClock() { return m_Barriers; }
    void IssueBarrierIfOwed(int32_t type, uint64_t stamp);
    void FlushBarriers();
    ComputeBufferRecordGLES* FindComputeBuffer(ComputeBufferID id) const;
    // The shared counter buffer (null until a counter is first bound) and a slot's owner.
    DataBufferGLES* GetSharedCounterBuffer() const { return m_CounterBuffer; }
    const ComputeBufferRecordGLES* GetCounterSlotOwner(int32_t slot) const
    {
        return slot >= 0 && slot < int32_t(kGLSharedCounterSlots) ? m_CounterOwners[slot] : nullptr;
    }
    int32_t GetRandomWriteHighestIndex() const { return m_RandomWriteHighest; }

    // After the two operations of GfxThreadableDevice. False when the platform has no GL
    // context or the driver no version string.
    virtual bool Init(int32_t level);

    // The clear of the framebuffer manager, with temporary states.
    void ClearWithTemporaryStates(bool color, bool depth, bool stencil, const float colorValue[4], float depthValue,
                                  int32_t stencilValue);
    // Mipmap generation queue of the surfaces a new setup unbinds.
    void QueueMipmapGeneration(RenderSurfaceGLES* surface);
    void ForgetMipmapSurface(const RenderSurfaceGLES* surface);
    void GeneratePendingMipmaps();
    size_t GetPendingMipmapCount() const { return m_PendingMipmaps.size(); }

    FramebufferManagerGLES& GetFramebufferManager();
    GLApiGLES& GetApi() { return m_Api; }
    // The uniform buffers of shader constant buffers (created with the device's pool).
    UniformBufferCacheGLES& GetUniformBufferCache();
    GLESDeviceStateBlock& GetStateBlock() { return m_Block; }
    GLContextMapGLES* GetContextMap() { return m_ContextMap; }
    const DeviceBlendState* GetNoColorBlendState() const { return m_NoColorBlend; }
    const DeviceDepthState* GetNoDepthSurfaceDepthState() const { return m_NoDepthSurfaceDepth; }
    const DeviceBlendState* GetCurrentBlendState() const { return m_CurrentBlend; }
    const DeviceRasterState* GetCurrentRasterState() const { return m_CurrentRaster; }
    const DeviceDepthState* GetCurrentDepthState() const { return m_CurrentDepth; }
    bool GetOddNegativeScale() const { return m_OddNegativeScale; }
    size_t GetStateObjectCount() const
    {
        return m_DepthStates.size() + m_StencilStates.size() + m_BlendStates.size() + m_RasterStates.size();
    }
    size_t GetVertexDeclarationCount() const { return m_VertexDecls.GetPublishedCount() + m_VertexDecls.GetPendingCount(); }
    // The platform registers its back buffer (colour, depth) for the current context.
    void SetMainSurfaces(RenderSurfaceGLES* color, RenderSurfaceGLES* depth, GLObjectRef framebuffer);
    // Drops the surface from every context's framebuffer cache and releases its storage.
    void DestroySurfaceInAllContexts(RenderSurfaceGLES* surface);

private:
    void ApplyFrontFace();
    void ApplyBlend(const BlendRecordGLES* record);
    void ApplyDepth(const DepthRecordGLES* record);
    const BlendRecordGLES* InternBlend(const GfxBlendState& state);
    const DepthRecordGLES* InternDepth(const GfxDepthState& state);
    const StencilRecordGLES* InternStencil(const GfxStencilState& state);
    const RasterRecordGLES* InternRaster(const GfxRasterState& state);
    void CopyTextureChecked(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                            TextureID destination, int destinationElement, int destinationMip, int destinationX,
                            int destinationY, int width, int height, int depth, int mipCount, int elements,
                            bool wholeTexture);

    template <typename T, size_t N>
    using RecordSet = std::set<T, gfxdevicegles_detail::KeyBytesLess<T, N>, stl_allocator<T, kMemGfxDevice>>;

    GLContextMapGLES* m_ContextMap;
    GLApiGLES m_Api;
    GLESDeviceStateBlock m_Block;
    const DepthRecordGLES* m_CurrentDepth;
    const StencilRecordGLES* m_CurrentStencil;
    const BlendRecordGLES* m_CurrentBlend;
    const RasterRecordGLES* m_CurrentRaster;
    // The raster record the caller bound last (before depth bias and forced culling).
    const RasterRecordGLES* m_CallerRaster;
    RecordSet<DepthRecordGLES, sizeof(DepthRecordGLES)> m_DepthStates;
    RecordSet<StencilRecordGLES, sizeof(GfxStencilState)> m_StencilStates;
    RecordSet<BlendRecordGLES, sizeof(GfxBlendState)> m_BlendStates;
    RecordSet<RasterRecordGLES, sizeof(GfxRasterState)> m_RasterStates;
    const DepthRecordGLES* m_NoDepthSurfaceDepth;
    const BlendRecordGLES* m_NoColorBlend;
    RectInt m_Viewport;
    RectInt m_Scissor;
    uint32_t m_StencilRef;
    bool m_OddNegativeScale;
    bool m_ScissorEnabled;
    bool m_SRGBWriteRequested;
    int32_t m_FrontFace;
    uint32_t m_StereoDrawBuffer; // the default framebuffer's draw buffer BeginStereoEye selected
    VertexDeclarationCacheGLES m_VertexDecls;
    dynamic_array<RenderSurfaceGLES*> m_PendingMipmaps;
    UniformBufferCacheGLES* m_UniformBuffers;

    // The draw path (GfxDeviceGLESDraw.cpp).
    struct BuiltinMatrixRecord
    {
        bool present;
        bool rowVectors;
        int32_t location; // uniform location or byte offset in the uniform buffer
        int32_t cacheEntry; // -1: a plain uniform
    };
    void UploadBuiltinMatrix(int record, const Matrix4x4f& matrix);
    // Logs once when the bound geometry stage expects another input topology.
    void CheckGeometryTopology(uint32_t topology);
    void BindVertexAttributes(uint32_t channelMask, const VertexDeclaration* declaration,
                              const VertexStreamSource* streams, int streamCount, int32_t baseVertex,
                              int32_t defaultStreamVertices);
    GlslGpuProgramGLES* m_BoundProgram = nullptr;
    const GpuProgramParameters* m_BoundParams = nullptr;
    BuiltinMatrixRecord m_BuiltinRecords[6] = {};
    bool m_BuiltinMatricesDirty = true;
    bool m_TopologyMismatchLogged = false;
    dynamic_array<uint8_t> m_ScratchBlob = dynamic_array<uint8_t>(kMemGfxDevice);

    // Compute (GfxDeviceGLESCompute.cpp).
    void RegisterComputeBuffer(BufferGLES* buffer);
    void UnregisterComputeBuffer(BufferGLES* buffer);
    void BindImageTexture(TextureID texture, uint32_t unit);
    void BindComputeBuffer(ComputeBufferID id, uint32_t bindWord, int32_t counterBinding, int32_t counterOffset,
                           bool markUsed, bool markWritten);
    void BindRandomWriteTargets();
    uint32_t ComputeBufferName(ComputeBufferID id) const;
    GLBarrierClockGLES m_Barriers;
    std::map<ComputeBufferID, ComputeBufferRecordGLES*, std::less<ComputeBufferID>,
             stl_allocator<std::pair<const ComputeBufferID, ComputeBufferRecordGLES*>, kMemGfxDevice>>
        m_ComputeBuffers;
    std::map<int32_t, DataBufferGLES*, std::less<int32_t>,
             stl_allocator<std::pair<const int32_t, DataBufferGLES*>, kMemGfxDevice>>
        m_ComputeConstantBuffers;
    DataBufferGLES* m_CounterBuffer = nullptr;
    ComputeBufferRecordGLES* m_CounterOwners[kGLSharedCounterSlots] = {};
    int32_t m_RandomWriteHighest = -1;
    TextureID m_RandomWriteTextures[kGLRandomWriteSlots] = {};
    ComputeBufferID m_RandomWriteBuffers[kGLRandomWriteSlots] = {};
};

// The process-wide GL level the last Init recorded.
int32_t GetGLESDeviceLevel();
// The factory of renderers 8, 11 and 17; registered with RegisterGLESDeviceFactory.
GfxDevice* CreateGLESGfxDevice(int32_t renderer);
void RegisterGLESDevice();
// Renderer id to the highest GL level wanted (before the platform's API narrows it).
int32_t GLESLevelForRenderer(int32_t renderer, int32_t platformAPI);
// Render-texture format (with the surface's create flags) and depth-buffer format to graphics format.
int32_t MapColorSurfaceFormatGLES(int32_t rtFormat, uint32_t createFlags);
int32_t MapDepthSurfaceFormatGLES(int32_t depthFormat);
