#pragma once
// A threadable device that records every operation, with its arguments, as one text line
// "Name(arg, arg, ...)" and otherwise behaves as the null device; its buffers and textures
// live in CPU memory so tests can read back what was uploaded. Only tests install it.
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"

class RecordingGfxDevice : public GfxDeviceNull
{
public:
    // A texture held in CPU memory: the last upload's description and bytes.
    struct CpuTexture
    {
        TextureID id;
        TextureDimension dim;
        int32_t width, height, depth;
        TextureFormat format;
        int32_t mipCount;
        uint8_t* data;
        size_t size;
    };

    explicit RecordingGfxDevice(int32_t renderer = kGfxRendererNone);
    ~RecordingGfxDevice() override;

    // The recorded calls, oldest first.
    size_t GetCallCount() const;
    core::string GetCall(size_t index) const;
    // The number of recorded calls of an operation.
    int CountCalls(const char* name) const;
    // The last recorded call of an operation ("" when none).
    core::string LastCallOf(const char* name) const;
    void ClearCalls();
    void SetRecording(bool enabled) { m_Recording = enabled; }

    // Null when no texture with this id was uploaded (or after DeleteTexture).
    const CpuTexture* FindTexture(TextureID id) const;
    size_t GetTextureCount() const { return m_Textures.size(); }
    // The bytes of every texture held (the last upload of each, all its levels).
    uint64_t GetTextureBytes() const;

    // Appends one line "name(args)" while recording is on.
    template <typename... Args> void RecordCall(const char* name, const Args&... args) const;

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
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size, int cubeCount,
                                TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) override;

    void InvalidateState() override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    int GetDeviceLevel() const override;
    void SetActiveGraphicsTier(int tier) override;
    void SetMaxBufferedFrames(int frames) override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void BlendBarrier() override;
    int GetRenderJobCount() const override;
    int GetMinRenderJobBatchSize() const override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetStencilRefWhenDisabled(int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(int cullMode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override;
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    const Matrix4x4f& GetWorldViewMatrix() override;
    const Matrix4x4f& GetWorldMatrix() const override;
    const Matrix4x4f& GetViewMatrix() const override;
    const Matrix4x4f& GetProjectionMatrix() const override;
    const Matrix4x4f& GetDeviceProjectionMatrix() const override;
    void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool invertY) const override;
    void SetOddNegativeScale(bool oddNegativeScale) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override;
    RectInt GetScissorRect() const override;
    void SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures) override;
    void SetTextureSlotParams(ShaderStage stage, int count, const uint64_t* records) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShaderPropertiesShared(ShaderPropertySheet* properties) override;
    GpuProgram* CreateGpuProgram(int32_t programType, const char* source, void* output) override;
    void SetShadersMainThread(ShaderSubProgram* const programs[kShaderStageCount],
                              const ShaderPropertySheet* propertiesA, const ShaderPropertySheet* propertiesB) override;
    bool IsShaderActive(ShaderStage stage) const override;
    void DestroySubProgram(ShaderSubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void UpdateConstantBuffer(int id, size_t size, const void* data) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const ChannelInfo* channels) override;
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                     uint32_t channelMask) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                             VertexDeclaration* vertexDecl, uint32_t channelMask, uint32_t topology,
                             ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    void ScheduleGeometryJobs(JobFunc jobFunction, const GeometryJobInstruction* instructions, int count) override;
    void ScheduleDynamicVBOGeometryJobs(JobForEachFunc jobFunction, JobFunc finishFunction,
                                        GeometryJobFenceCallback fenceCallback, void* jobData, int count,
                                        uint32_t topology, DynamicVBOChunkHandle* chunkOut) override;
    void PutGeometryJobFence(uint32_t fence) override;
    void EndGeometryJobFrame() override;
    void SyncGraphicsJobs() override;
    bool BeginDynamicBatching(uint32_t channelMask, uint32_t availableChannels, uint32_t stride,
                              VertexDeclaration* vertexDecl, int maxVertices, int maxIndices,
                              uint32_t topology) override;
    void DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, uint32_t firstVertex,
                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t transformFlags,
                          uint32_t color) override;
    void EndDynamicBatching(int transformType) override;
    void IncrementPassCounter() override;
    void ReleaseSharedMeshData(SharedMeshData* data) override;
    void ReleaseSharedTextureData(SharedTextureData* data) override;
    void ReleaseRefCountedObject(ThreadSharedObject* object) override;
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* poses, int boneCount) override;
    void SkinOnGPU(const VertexStreamSource& source, GPUSkinPoseBuffer* poseBuffer, GfxBuffer* destination,
                   int vertexCount, int bonesPerVertex, uint32_t channelMask, bool lastThisFrame) override;
    RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, int samples, int depth,
                                                 TextureDimension dim, uint32_t createFlags, int32_t format) override;
    RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height, int samples,
                                                 TextureDimension dim, DepthBufferFormat depthFormat,
                                                 uint32_t createFlags) override;
    void DestroyRenderSurface(RenderSurfaceHandle& handle) override;
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void ResolveDepthIntoTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle) override;
    void DiscardContents(RenderSurfaceHandle& handle) override;
    void RenderTargetHint() override;
    void RenderSurfaceHint(RenderSurfaceHandle handle) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    int GetActiveRenderTargets(RenderSurfaceHandle* colors, RenderSurfaceHandle* depth) const override;
    int GetActiveRenderTargetWidth() const override;
    int GetActiveRenderTargetHeight() const override;
    bool IsActiveRenderTargetBackBuffer() const override;
    RenderSurfaceBase* GetBackBufferColorSurface() override;
    RenderSurfaceBase* GetBackBufferDepthSurface() override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    size_t GetRenderSurfaceRecordSize(bool color) const override;
    RenderSurfaceBase* AllocRenderSurface(bool color) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat) override;
    void SetColorSurfaceState(RenderSurfaceBase* surface, uint8_t state) override;
    void SetDepthSurfaceState(RenderSurfaceBase* surface, uint8_t state) override;
    void SetColorSurfaceSampling(RenderSurfaceBase* surface, uint32_t filter, uint32_t wrap, bool mips,
                                 float bias) override;
    void SetDepthSurfaceSampling(RenderSurfaceBase* surface, bool stencilView, uint32_t filter, uint32_t wrap,
                                 bool mips, float bias) override;
    void DestroyNativeSurface(RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void ShareRenderSurfaceStorage(RenderSurfaceBase* surface, TextureID source) override;
    bool IsRenderTargetSizeValid(int width, int height) const override;
    void SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) override;
    TextureID CreateTextureID() override;
    void FreeTextureID(TextureID texture) override;
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim) override;
    bool UnregisterNativeTexture(TextureID texture) override;
    void GenerateMips(RenderSurfaceBase* surface) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                            int destinationElement, int destinationMip) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int width,
                           int height, TextureID destination, int destinationElement, int destinationMip,
                           int destinationX, int destinationY) override;
    RectInt CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format, int mipCount) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize,
                                 int pitch) override;
    bool IsReadyToBeginFrame() override;
    void CommitPendingVertexDeclarations() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameForEye(int eye) override;
    void SignalDynamicVBOFrame(uint32_t frame) override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void DirectDeviceHook() override;
    void FinishRendering() override;
    void FlushRendering() override;
    uint32_t InsertCPUFence() override;
    uint32_t GetNextCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(int32_t primitiveType, uint32_t flags) override;
    void ImmediateEnd() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destinationX,
                       int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height) override;
    void BeforeDrawCall() override;
    void AfterDrawCall() override;
    void SetActiveContext(void* context) override;
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveStats() override;
    void RestoreStats() override;
    void SynchronizeStats() override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void GetGlobalDepthBias(float& bias, float& slopeBias) const override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void SetComputeProgramName(ComputeProgramHandle program, const char* name) override;
    void BatchingMarker(int kind, int value) override;
    void BeforeComputeDispatch(int32_t computeShaderID, const ComputeKernelDescription* kernel, int x, int y,
                               int z) override;
    void ReloadResources() override;
    void KickRenderThread() override;
    RenderTextureFormat GetDefaultRTFormat() const override;
    RenderTextureFormat GetDefaultHDRRTFormat() const override;
    void* GetNativeGfxDevice() override;
    intptr_t GetNativeTexturePointer(TextureID texture) override;
    void* GetNativeVertexBufferPointer(GfxBuffer* buffer) override;
    void* GetNativeIndexBufferPointer(GfxBuffer* buffer) override;
    void* GetNativeComputeBufferPointer(ComputeBufferID buffer) override;
    RenderSurfaceBase* GetRealRenderSurface(RenderSurfaceBase* surface) override;
    void CallPluginEventWithData(QuarnRenderingEventAndData callback, int32_t eventID, void* data) override;
    void CallPluginBlitEvent(QuarnRenderingEventAndData callback, const CustomBlitParameters* params) override;
    void CallPluginRenderEventOnAll(int32_t eventID) override;
    void CallPluginRenderEvent(QuarnRenderingEvent callback, int32_t eventID) override;
    int32_t CreateGpuProgramID() override;
    void FreeGpuProgramID(int32_t id) override;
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
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, int threadGroupsX, int threadGroupsY,
                                int threadGroupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                        uint32_t argsOffset) override;
    void DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount) override;
    void DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                          uint32_t argsOffset) override;
    void DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                         int instanceCount, int firstIndex) override;
    void DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                 ComputeBufferID argsBuffer, uint32_t argsOffset) override;
    void BeginStereoEye(int eye) override;
    void EndStereoEye(int eye) override;
    void SetDeviceModeValue(int value) override;
    void SendVRDeviceEvent(int32_t eventID, void* data) override;
    bool IsVRSupported() const override;
    void* GetVRDeviceData() override;
    int GetActiveDisplay() const override;
    int SetActiveDisplay(int displayIndex) override;
    void ExecuteAsyncUpload(int kind, int id, uint32_t fence) override;
    void WaitForAsyncUpload(uint32_t fence, const void* object, int kind, int id) override;
    bool HasSeparateRenderThread() const override;
    bool ManagesOwnFrameEnd() const override;
    void SaveState(GfxDeviceState& out) const override;
    void RestoreState(const GfxDeviceState& state) override;
    void CopyStateFrom(const GfxDevice& other) override;
    void ExecuteJobs(int count, GfxDeviceJobFunc jobFunction, GfxDeviceAsyncJob** jobs, void* userData,
                     JobFence& fence) override;
    RenderSurfaceBase* AllocClientRenderSurface() override;
    void GetRenderSurfaceForTexture(RenderSurfaceHandle& out, RenderSurfaceBase* surface) override;
    void ReleaseRenderSurfaceHandle(RenderSurfaceHandle& handle) override;
    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    // One line per sprite in order: its mesh (vertex and index ranges), matrix, flags, colour.
    void DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount, const BatchSprite* sprites,
                             uint32_t count) override;
    void OnClientAttached(bool onWorkerThread) override;
    void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                               const GpuProgramParameters* const parameters[kShaderStageCount],
                               const uint8_t* const valueBlobs[kShaderStageCount]) override;

private:
    void AppendCall(const core::string& line) const;
    void StoreTexture(TextureID id, TextureDimension dim, int width, int height, int depth, TextureFormat format,
                      int mipCount, const uint8_t* data, size_t size);

    mutable Mutex m_CallsMutex;
    mutable dynamic_array<core::string> m_Calls;
    dynamic_array<CpuTexture> m_Textures;
    bool m_Recording;
};
