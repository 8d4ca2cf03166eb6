#pragma once
// GfxDeviceClient: the device the engine talks to when the real device runs behind the command
// recorder. Each operation records itself into the command stream that the worker replays on
// the real device, or forwards to the real device on the calling thread, or answers from state
// kept here. Threaded: the worker has its own thread and the caller only records. Not
// threaded: calls go straight to the real device (display-list recording aside).
#include <atomic>
#include <map>
#include <pthread.h>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/threaded/GfxCommandIds.h"
#include "engine/graphics/device/threaded/ThreadedDisplayList.h"
#include "engine/graphics/device/threaded/ThreadedProxies.h"

class GfxDeviceWorker;
class ThreadedStreamBuffer;
class ThreadedVertexDeclarationCache;

// One per stream: the main stream's and the display-list stream's.
struct GfxRecordingContext
{
    GfxRecordingContext();
    ~GfxRecordingContext();
    GfxRecordingContext(const GfxRecordingContext&) = delete;
    GfxRecordingContext& operator=(const GfxRecordingContext&) = delete;
    // Back to empty: stream rewound (memory kept), no patches, flags and stencil reference 0.
    void Reset();
    ThreadedStreamBuffer* stream;
    GfxDisplayListPatches patches;
    // Lists the recording called: each holds a reference that the recorded list takes over.
    dynamic_array<ThreadedDisplayList*> calledLists;
    uint8_t notRecordable;
    uint8_t shadersSet;
    uint8_t stageActive[kShaderStageCount];
    uint32_t stencilRefWhenDisabled;
};

// Raw-byte ordering of state descriptions (memcmp).
template <typename T> struct GfxRawBytesLess
{
    bool operator()(const T& a, const T& b) const;
};

const uint32_t kGfxClientStreamSize = 0x800000;

class GfxDeviceClient : public GfxDevice
{
public:
    GfxDeviceClient(MemLabelId label, bool threaded, uint32_t flags, uint32_t streamSize = kGfxClientStreamSize);
    ~GfxDeviceClient() override;

    // Creation as the device start-up asks for it: the real device itself with the direct
    // flag, else a client (null when the real device cannot be made).
    static GfxDevice* Create(int32_t renderer, uint32_t flags, uint32_t streamSize = kGfxClientStreamSize);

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
    // Recorded with copies of the sprites' matrices (the caller's may change once it returns),
    // in commands of at most kBatchSpritesPerCommand sprites.
    void DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount, const BatchSprite* sprites,
                             uint32_t count) override;

    // Display-list recording: between the two, recorded commands go into the list's stream.
    // Only one list is recorded at a time. EndRecording plays the list once with `sheet`; it
    // gives false and null when the recording met a command that cannot be recorded.
    bool BeginRecording();
    bool EndRecording(ThreadedDisplayList** outList, const ShaderPropertySheet* sheet);
    int GetRecordingDepth() const { return m_RecordingDepth; }
    // ThreadedDisplayList::Call: into the stream (threaded or recording) or played at once.
    void CallDisplayList(ThreadedDisplayList& list, const ShaderPropertySheet* sheet);

    // Inspection.
    bool IsThreaded() const { return m_Threaded; }
    bool IsSerializing() const { return m_Recording; }
    uint32_t GetCreationFlags() const { return m_Flags; }
    GfxDeviceWorker* GetWorker() const { return m_Worker; }
    GfxThreadableDevice* GetRealDevice() const { return m_RealDevice; }
    ThreadedStreamBuffer* GetMainStream() const { return m_Contexts[0].stream; }
    ThreadedStreamBuffer* GetCurrentStream() const { return m_CurrentStream; }
    GfxRecordingContext& GetCurrentContext() { return *m_CurrentContext; }
    RenderSurfaceProxy* GetBackBufferColorProxy() const { return m_BackBufferColorProxy; }
    RenderSurfaceProxy* GetBackBufferDepthProxy() const { return m_BackBufferDepthProxy; }
    uint32_t GetFrameNumber() const { return m_FrameNumber; }
    bool IsPresentPending() const { return m_PresentPending; }
    int GetOwnershipNesting() const { return m_OwnershipNesting; }
    // Tests: start the fence counter elsewhere (the wrap-around).
    void SetCPUFenceCounterForTests(uint32_t value) { m_FenceCounter.store(value, std::memory_order_release); }
    // Tests: called when a thread other than the recorder is about to block on a CPU fence
    // that a worker without a thread has not passed.
    static void SetOtherThreadFenceWaitHookForTests(void (*hook)());
    size_t GetStateCacheSize(int kind) const;

    // The threaded dynamic stream's commands (chunk upload with its data, chunk draw).
    void WriteDynamicVBOChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, uint32_t renderMode,
                              const DynamicVBOChunkHandle& chunk, const uint8_t* vertices, const uint16_t* indices);
    void WriteDynamicVBODraw(const DynamicVBOChunkHandle& chunk, uint32_t shaderChannels, uint32_t availableChannels,
                             VertexDeclaration* vertexDecl, const struct DynamicVBODrawRange* ranges, int rangeCount);

    // The back-buffer records follow the real device's surfaces again (after the platform set
    // new ones on the real device, holding its thread).
    void PointBackBufferProxiesAtRealDevice();

private:
    friend class GfxDeviceClientWriter;
    bool RecordR() const { return m_Recording; }
    bool RecordT() const { return m_Threaded; }
    bool RecordTR() const { return m_Threaded || m_Recording; }
    void AttachRealDevice(GfxThreadableDevice* device);

    // Writer helpers: items reserved one by one as the stream format says.
    void WriteCommand(GfxCommandId id);
    void WriteU32(uint32_t value);
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    void WriteF32(float value);
    void WriteU64(uint64_t value);
    void WriteA64(uint64_t value);
    void WritePointer(const void* p) { WriteA64(reinterpret_cast<uintptr_t>(p)); }
    void* WriteRecord(uint32_t size, bool align8);
    void WriteBytes(const void* data, uint64_t size);
    void WriteDataBlock(const void* data, uint64_t size, bool byReference);
    void WriteSurfaceDescription(const RenderSurfaceProxy* proxy);
    void WriteInlineOrStreamed(const void* data, uint64_t size);
    void WriteText(const char* text, uint32_t length);
    void Publish();
    void WaitForReply();
    // Commands that wait for the worker's answer: true when the command is to be written, with
    // the live stream made current (`saved` gets the stream to return to afterwards); false
    // when it goes straight to the real device. A display list's stream is never chosen, since
    // nothing replays it before the answer is needed.
    bool EnterReplyStream(ThreadedStreamBuffer*& saved);
    // Plays lists immediately on the calling thread: the worker itself when it has no thread
    // of its own, else a player sharing only the real device (the worker's display-list stack
    // belongs to the worker's thread); null without a real device.
    GfxDeviceWorker* GetImmediatePlayer();
    void MarkNotRecordable();

    RenderSurfaceBase* RealSurface(RenderSurfaceBase* surface) const;
    GfxBuffer* RealBuffer(GfxBuffer* buffer) const;
    void SetBoundLoadState(uint32_t state, bool colors, bool depth);
    void BuildPassValues(ShaderSubProgram* const programs[kShaderStageCount], const ShaderPropertySheet* propertiesA,
                         const ShaderPropertySheet* propertiesB, GpuProgram* outPrograms[kShaderStageCount],
                         const GpuProgramParameters* outParams[kShaderStageCount],
                         dynamic_array<uint8_t> outBlobs[kShaderStageCount], GpuProgramPatchLists* patches,
                         bool* refused);
    ComputeBufferID RegisterConstantBufferHolder(ComputeHandleHolder* holder);
    ComputeHandleHolder* FindConstantBufferHolder(ComputeBufferID id) const;
    void ForgetConstantBufferHolder(ComputeBufferID id);

    uint32_t m_Flags;
    GfxDeviceWorker* m_Worker;
    GfxDeviceWorker* m_ImmediatePlayer;
    GfxThreadableDevice* m_RealDevice;
    bool m_Threaded;
    bool m_Recording;
    int32_t m_RecordingDepth;
    ThreadedStreamBuffer* m_CurrentStream;
    GfxRecordingContext* m_CurrentContext;
    GfxRecordingContext m_Contexts[2];

    std::map<GfxBlendState, BlendStateProxy, GfxRawBytesLess<GfxBlendState>> m_BlendStates;
    std::map<GfxDepthState, DepthStateProxy, GfxRawBytesLess<GfxDepthState>> m_DepthStates;
    std::map<GfxStencilState, StencilStateProxy, GfxRawBytesLess<GfxStencilState>> m_StencilStates;
    std::map<GfxRasterState, RasterStateProxy, GfxRawBytesLess<GfxRasterState>> m_RasterStates;

    RectInt m_Viewport;
    RectInt m_ScissorRect;
    int32_t m_ScissorState;
    RenderSurfaceHandle m_ActiveColors[kMaxSupportedRenderTargets];
    RenderSurfaceHandle m_ActiveDepth;
    uint32_t m_ActiveColorCount;
    uint8_t m_RandomWriteTarget;
    uint8_t m_PresentPending;
    uint8_t m_Wireframe;
    uint8_t m_SRGBWrite;
    uint32_t m_FrameNumber;
    // Written by the recording thread, read by every thread that waits on a fence.
    std::atomic<uint32_t> m_FenceCounter;
    int32_t m_OwnershipNesting;
    // The thread that made the client: the only one a worker without a thread replays on.
    pthread_t m_RecorderThread;
    void* m_VRDeviceData;
    double m_WriterWaitAtStatsBegin;
    RenderSurfaceProxy* m_BackBufferColorProxy;
    RenderSurfaceProxy* m_BackBufferDepthProxy;
    ThreadedVertexDeclarationCache* m_VertexDeclarations;
    dynamic_array<ComputeHandleHolder*> m_ConstantBufferHolders;
    DynamicVBO* m_OwnDynamicVBO;
};

// Fills the device module's creation entry with GfxDeviceClient::Create.
void FillGfxDeviceClientModuleHooks(struct GfxModuleHooks& hooks);
