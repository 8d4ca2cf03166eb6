#pragma once
// GfxDevice: the one interface through which the engine talks to the graphics hardware.
//
// The virtual operations are declared in a fixed order (the destructor takes two vtable
// entries, 236 in all); the threaded recorder encodes calls by that order and its worker
// replays them, so new operations go after the last one of a class, never in between.
// The base class owns the shared state block, statistics, default vertex streams, the
// dynamic VBO and the list of live buffers, and gives default bodies to many operations.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/player/jobs/JobTypes.h"

class VertexFormat;
class GeometryJobState;
struct BatchVertexSource;
struct BatchSpriteMesh;
struct BatchSprite;

// The immediate-mode record (owned by the device, ImmediateMode.h): the open primitive's
// chunk of the dynamic VBO and the current vertex, whose 88 bytes (position, normal, colour,
// four 3-float texture coordinates) are copied as one vertex.
struct ImmediateModeState
{
    GfxDevice* device;
    uint32_t channelMask; // of the open primitive; 127 = all seven channels
    VertexFormat* vertexFormat;
    uint8_t* writePointer; // null while no primitive is open
    DynamicVBOChunkHandle chunk;
    float currentPosition[3];
    float currentNormal[3];
    float currentColor[4];
    float currentTexCoords[4][3];
    float savedVertex[22]; // continues a triangle strip into the next chunk
    int32_t primitiveType;
    int32_t vertexCount;
    bool passSet;

    void ResetCurrentAttributes();
    const float* CurrentVertex() const { return currentPosition; }
};

// Synchronous dynamic batching (DynamicBatching.h): the open batch's chunk and counters.
struct DynamicBatchingState
{
    bool active;
    bool refusalReported; // one error per batch for meshes that are not appended
    uint64_t startTime;   // monotonic nanoseconds
    uint32_t channelMask;
    uint32_t availableChannels;
    uint32_t stride;
    VertexDeclaration* vertexDecl;
    int32_t maxVertices;
    int32_t maxIndices;
    uint32_t topology;
    DynamicVBOChunkHandle chunk;
    uint8_t* vertexWrite;
    uint16_t* indexWrite;
    int32_t vertexCount;
    int32_t indexCount;
    int32_t meshCount;
};

// The caller's notification of a dynamic-VBO geometry job batch: receives the batch's fence.
typedef void (*GeometryJobFenceCallback)(const JobFence& fence);

// Moves on whenever a device is made or destroyed: caches of what a device made or is (vertex
// declarations, its threadable view) keep the value they were filled under and drop their
// contents when it changed, so a device made again at a destroyed one's address finds nothing
// stale.
uint32_t GetGfxDeviceGeneration();

class GfxDevice
{
public:
    explicit GfxDevice(MemLabelId label = kMemGfxDevice);
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // --- Lifetime, state and queries -----------------------------------------------------
    virtual ~GfxDevice();
    virtual void InvalidateState();
    virtual void BeforePluginRender();
    virtual void AfterPluginRender();
    virtual int GetDeviceLevel() const;
    virtual void SetActiveGraphicsTier(int tier);
    virtual void SetMaxBufferedFrames(int frames);
    virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) = 0;
    virtual void SetInvertProjectionMatrix(bool enable);
    virtual void BlendBarrier();
    virtual int GetRenderJobCount() const;
    virtual int GetMinRenderJobBatchSize() const;
    virtual DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;
    virtual void SetStencilRefWhenDisabled(int stencilRef);
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    virtual void SetUserBackfaceMode(bool enable) = 0;
    virtual void SetForceCullMode(int cullMode) = 0;
    virtual void SetWireframe(bool wire) = 0;
    virtual bool GetWireframe() const = 0;

    // --- Transforms ----------------------------------------------------------------------
    virtual void SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix);
    virtual void SetViewMatrix(const Matrix4x4f& matrix);
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix);
    virtual void UpdateViewProjectionMatrix();
    virtual const Matrix4x4f& GetWorldViewMatrix();
    virtual const Matrix4x4f& GetWorldMatrix() const;
    virtual const Matrix4x4f& GetViewMatrix() const;
    virtual const Matrix4x4f& GetProjectionMatrix() const;
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const;
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool invertY) const;
    virtual void SetOddNegativeScale(bool oddNegativeScale) = 0;
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;

    // --- Textures, programs and constants -----------------------------------------------
    virtual void SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures) = 0;
    virtual void SetTextureSlotParams(ShaderStage stage, int count, const uint64_t* records);
    virtual void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) = 0;
    virtual void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) = 0;
    virtual void SetShaderPropertiesShared(ShaderPropertySheet* properties);
    // `output` is a GpuProgramCreateOutput (GpuProgram.h) or null.
    virtual GpuProgram* CreateGpuProgram(int32_t programType, const char* source, void* output);
    virtual void SetShadersMainThread(ShaderSubProgram* const programs[kShaderStageCount],
                                      const ShaderPropertySheet* propertiesA,
                                      const ShaderPropertySheet* propertiesB) = 0;
    virtual bool IsShaderActive(ShaderStage stage) const = 0;
    virtual void DestroySubProgram(ShaderSubProgram* subProgram) = 0;
    virtual void DestroyGpuProgram(GpuProgram* program);
    virtual void UpdateConstantBuffer(int id, size_t size, const void* data);

    // --- Buffers and draws ---------------------------------------------------------------
    virtual GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t flags) = 0;
    virtual void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) = 0;
    virtual void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) = 0;
    virtual void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) = 0;
    virtual void DeleteBuffer(GfxBuffer* buffer) = 0;
    virtual VertexDeclaration* GetVertexDeclaration(const ChannelInfo* channels);
    virtual void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int streamCount,
                             const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                             uint32_t channelMask);
    virtual void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                     int streamCount, VertexDeclaration* vertexDecl, uint32_t channelMask,
                                     uint32_t topology, ComputeBufferID argsBuffer, uint32_t argsOffset);

    // --- Geometry jobs, dynamic batching and shared data --------------------------------
    virtual void ScheduleGeometryJobs(JobFunc jobFunction, const GeometryJobInstruction* instructions, int count);
    // `jobData` starts with a DynamicVBOGeometryJobData header; the job function runs once
    // per entry as (jobData, entry index), the finish function once after all of them.
    virtual void ScheduleDynamicVBOGeometryJobs(JobForEachFunc jobFunction, JobFunc finishFunction,
                                                GeometryJobFenceCallback fenceCallback, void* jobData, int count,
                                                uint32_t topology, DynamicVBOChunkHandle* chunkOut);
    virtual void PutGeometryJobFence(uint32_t fence);
    virtual void EndGeometryJobFrame();
    // Finishes the geometry jobs still writing into `buffer` and ends their writes: a buffer is
    // deleted only once no job maps it (its fence may never be put, and the frame's end would
    // end the write of a freed buffer).
    void CompleteGeometryJobsWritingTo(GfxBuffer* buffer);
    virtual void SyncGraphicsJobs();
    virtual bool BeginDynamicBatching(uint32_t channelMask, uint32_t availableChannels, uint32_t stride,
                                      VertexDeclaration* vertexDecl, int maxVertices, int maxIndices,
                                      uint32_t topology);
    virtual void DynamicBatchMesh(const Matrix4x4f& matrix, const BatchVertexSource& source, uint32_t firstVertex,
                                  uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                  uint32_t transformFlags, uint32_t color);
    virtual void EndDynamicBatching(int transformType);
    virtual void IncrementPassCounter();
    virtual void ReleaseSharedMeshData(SharedMeshData* data);
    virtual void ReleaseSharedTextureData(SharedTextureData* data);
    virtual void ReleaseRefCountedObject(ThreadSharedObject* object);

    // --- GPU skinning --------------------------------------------------------------------
    virtual GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer();
    virtual void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer);
    virtual void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* poses, int boneCount);
    // `lastThisFrame`: the last GPU skin of the frame's batch (a device may end its pass there).
    virtual void SkinOnGPU(const VertexStreamSource& source, GPUSkinPoseBuffer* poseBuffer, GfxBuffer* destination,
                           int vertexCount, int bonesPerVertex, uint32_t channelMask, bool lastThisFrame);

    // --- Render surfaces and targets -----------------------------------------------------
    virtual RenderSurfaceHandle CreateRenderColorSurface(TextureID textureID, int width, int height, int samples,
                                                         int depth, TextureDimension dim, uint32_t createFlags,
                                                         int32_t format);
    virtual RenderSurfaceHandle CreateRenderDepthSurface(TextureID textureID, int width, int height, int samples,
                                                         TextureDimension dim, DepthBufferFormat depthFormat,
                                                         uint32_t createFlags);
    virtual void DestroyRenderSurface(RenderSurfaceHandle& handle);
    virtual void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) = 0;
    virtual void ResolveDepthIntoTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle);
    virtual void DiscardContents(RenderSurfaceHandle& handle) = 0;
    virtual void RenderTargetHint();
    virtual void RenderSurfaceHint(RenderSurfaceHandle handle);
    virtual RenderSurfaceHandle GetActiveRenderColorSurface(int index) const = 0;
    virtual RenderSurfaceHandle GetActiveRenderDepthSurface() const = 0;
    virtual int GetActiveRenderTargetCount() const = 0;
    virtual int GetActiveRenderTargets(RenderSurfaceHandle* colors, RenderSurfaceHandle* depth) const;
    virtual int GetActiveRenderTargetWidth() const;
    virtual int GetActiveRenderTargetHeight() const;
    virtual bool IsActiveRenderTargetBackBuffer() const;
    virtual RenderSurfaceBase* GetBackBufferColorSurface();
    virtual RenderSurfaceBase* GetBackBufferDepthSurface();
    virtual void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    virtual size_t GetRenderSurfaceRecordSize(bool color) const = 0;
    virtual RenderSurfaceBase* AllocRenderSurface(bool color);
    virtual void DeallocRenderSurface(RenderSurfaceBase* surface);
    virtual bool CreateNativeColorSurface(RenderSurfaceBase* surface, int32_t format) = 0;
    virtual bool CreateNativeDepthSurface(RenderSurfaceBase* surface, DepthBufferFormat depthFormat) = 0;
    virtual void SetColorSurfaceState(RenderSurfaceBase* surface, uint8_t state);
    virtual void SetDepthSurfaceState(RenderSurfaceBase* surface, uint8_t state);
    virtual void SetColorSurfaceSampling(RenderSurfaceBase* surface, uint32_t filter, uint32_t wrap, bool mips,
                                         float bias);
    virtual void SetDepthSurfaceSampling(RenderSurfaceBase* surface, bool stencilView, uint32_t filter,
                                         uint32_t wrap, bool mips, float bias);
    virtual void DestroyNativeSurface(RenderSurfaceBase* surface) = 0;
    virtual void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source);
    virtual void ShareRenderSurfaceStorage(RenderSurfaceBase* surface, TextureID source);
    virtual bool IsRenderTargetSizeValid(int width, int height) const;
    virtual void SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags);

    // --- Textures ------------------------------------------------------------------------
    virtual TextureID CreateTextureID();
    virtual void FreeTextureID(TextureID texture);
    virtual void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim);
    virtual bool UnregisterNativeTexture(TextureID texture);
    virtual void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize,
                                 int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                 int colorSpace) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x,
                                        int y, int width, int height, TextureFormat format) = 0;
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize,
                                   int size, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height,
                                 int depth, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace) = 0;
    virtual void DeleteTexture(TextureID texture) = 0;
    virtual void UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width,
                                      int height, int sliceCount, TextureFormat format, int mipCount,
                                      uint32_t uploadFlags, int colorSpace);
    virtual void UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size,
                                        int cubeCount, TextureFormat format, int mipCount, uint32_t uploadFlags, int colorSpace);
    virtual void GenerateMips(RenderSurfaceBase* surface);
    virtual void CopyTexture(TextureID source, TextureID destination);
    virtual void CopyTextureElement(TextureID source, int sourceElement, int sourceMip, TextureID destination,
                                    int destinationElement, int destinationMip);
    virtual void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                   int width, int height, TextureID destination, int destinationElement,
                                   int destinationMip, int destinationX, int destinationY);
    virtual RectInt CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                        int mipCount);
    virtual void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                         int dataSize, int pitch);

    // --- Frame, device state, fences and threads ----------------------------------------
    virtual bool IsReadyToBeginFrame() = 0;
    virtual void CommitPendingVertexDeclarations();
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    virtual void PresentFrameForEye(int eye);
    virtual void SignalDynamicVBOFrame(uint32_t frame);
    virtual bool IsValidState() = 0;
    virtual bool HandleInvalidState();
    virtual void DirectDeviceHook();
    virtual void FinishRendering();
    virtual void FlushRendering() = 0;
    virtual uint32_t InsertCPUFence();
    virtual uint32_t GetNextCPUFence();
    virtual void WaitOnCPUFence(uint32_t fence);
    virtual void AcquireThreadOwnership();
    virtual void ReleaseThreadOwnership();

    // --- Immediate mode ------------------------------------------------------------------
    virtual void ImmediateVertex(float x, float y, float z);
    virtual void ImmediateNormal(float x, float y, float z);
    virtual void ImmediateColor(float r, float g, float b, float a);
    virtual void ImmediateTexCoordAll(float x, float y, float z);
    virtual void ImmediateTexCoord(int unit, float x, float y, float z);
    virtual void ImmediateBegin(int32_t primitiveType, uint32_t flags);
    virtual void ImmediateEnd();

    // --- Read-back and draw hooks -------------------------------------------------------
    virtual bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) = 0;
    virtual bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height,
                               int destinationX, int destinationY) = 0;
    virtual void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                       int width, int height) = 0;
    virtual void BeforeDrawCall() = 0;
    virtual void AfterDrawCall();
    virtual void SetActiveContext(void* context);

    // --- Statistics and depth bias -------------------------------------------------------
    virtual void ResetFrameStats();
    virtual void BeginFrameStats();
    virtual void EndFrameStats();
    virtual void SaveStats();
    virtual void RestoreStats();
    virtual void SynchronizeStats();
    virtual void SetGlobalDepthBias(float bias, float slopeBias);
    virtual void GetGlobalDepthBias(float& bias, float& slopeBias) const;

    // --- Names, profiling and native access ---------------------------------------------
    virtual void SetTextureName(TextureID texture, const char* name);
    virtual void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name);
    virtual void SetBufferName(GfxBuffer* buffer, const char* name);
    virtual void SetGpuProgramName(GpuProgram* program, const char* name);
    virtual void SetComputeProgramName(ComputeProgramHandle program, const char* name);
    virtual void BatchingMarker(int kind, int value);
    virtual void BeforeComputeDispatch(int32_t computeShaderID, const ComputeKernelDescription* kernel, int x, int y,
                                       int z);
    virtual void ReloadResources() = 0;
    virtual void KickRenderThread();
    virtual RenderTextureFormat GetDefaultRTFormat() const;
    virtual RenderTextureFormat GetDefaultHDRRTFormat() const;
    virtual void* GetNativeGfxDevice();
    virtual intptr_t GetNativeTexturePointer(TextureID texture);
    virtual void* GetNativeVertexBufferPointer(GfxBuffer* buffer);
    virtual void* GetNativeIndexBufferPointer(GfxBuffer* buffer);
    virtual void* GetNativeComputeBufferPointer(ComputeBufferID buffer);
    virtual RenderSurfaceBase* GetRealRenderSurface(RenderSurfaceBase* surface);
    virtual void CallPluginEventWithData(QuarnRenderingEventAndData callback, int32_t eventID, void* data);
    virtual void CallPluginBlitEvent(QuarnRenderingEventAndData callback, const CustomBlitParameters* params);
    virtual void CallPluginRenderEventOnAll(int32_t eventID);
    virtual void CallPluginRenderEvent(QuarnRenderingEvent callback, int32_t eventID);
    virtual int32_t CreateGpuProgramID();
    virtual void FreeGpuProgramID(int32_t id);

    // --- Compute -------------------------------------------------------------------------
    virtual void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset);
    virtual void GetComputeBufferData(ComputeBufferID buffer, void* data, size_t size, size_t offset);
    virtual void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value);
    virtual void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset);
    virtual void SetRandomWriteTargetTexture(int index, TextureID texture);
    virtual void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer);
    virtual void ClearRandomWriteTargets();
    virtual bool HasActiveRandomWriteTarget() const;
    virtual ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize);
    virtual void DestroyComputeProgram(ComputeProgramHandle& program);
    virtual void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeKernelDescription& kernel,
                                                void* constantBuffers, void* parameters, bool preResolved);
    virtual void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers);
    virtual void DestroyComputeConstantBuffers(int count, ComputeBufferID* buffers);
    virtual void SetComputeUniform(ComputeProgramHandle program, const void* parameter, size_t size,
                                   const void* data);
    virtual void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask,
                                              const uint8_t* data, const uint32_t* sizes, const uint32_t* offsets,
                                              const int* bindPoints);
    virtual void UpdateComputeResources(int textureCount, const void* textures, int samplerCount,
                                        const uint32_t* samplers, int bufferCount, const void* buffers,
                                        int imageCount, const void* images, const ComputeBufferCounter* counters);
    virtual void SetComputeProgram(ComputeProgramHandle program);
    virtual void DispatchComputeProgram(ComputeProgramHandle program, int threadGroupsX, int threadGroupsY,
                                        int threadGroupsZ);
    virtual void DispatchComputeProgramIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                                uint32_t argsOffset);
    virtual void DrawWithoutVertexBuffers(int32_t primitiveType, int vertexCount, int instanceCount);
    virtual void DrawWithoutVertexBuffersIndirect(int32_t primitiveType, ComputeBufferID argsBuffer,
                                                  uint32_t argsOffset);
    virtual void DrawIndexedWithoutVertexBuffers(int32_t primitiveType, GfxBuffer* indexBuffer, int indexCount,
                                                 int instanceCount, int firstIndex);
    virtual void DrawIndexedWithoutVertexBuffersIndirect(int32_t primitiveType, GfxBuffer* indexBuffer,
                                                         ComputeBufferID argsBuffer, uint32_t argsOffset);

    // --- Miscellaneous -------------------------------------------------------------------
    virtual void BeginStereoEye(int eye);
    virtual void EndStereoEye(int eye);
    virtual void SetDeviceModeValue(int value);
    virtual void SendVRDeviceEvent(int32_t eventID, void* data);
    virtual bool IsVRSupported() const;
    virtual void* GetVRDeviceData();
    virtual int GetActiveDisplay() const;
    virtual int SetActiveDisplay(int displayIndex);
    virtual void ExecuteAsyncUpload(int kind, int id, uint32_t fence);
    virtual void WaitForAsyncUpload(uint32_t fence, const void* object, int kind, int id);
    virtual bool HasSeparateRenderThread() const;
    virtual bool ManagesOwnFrameEnd() const;
    virtual void SaveState(GfxDeviceState& out) const;
    virtual void RestoreState(const GfxDeviceState& state);
    virtual void CopyStateFrom(const GfxDevice& other);
    virtual void ExecuteJobs(int count, GfxDeviceJobFunc jobFunction, GfxDeviceAsyncJob** jobs, void* userData,
                             JobFence& fence);
    virtual RenderSurfaceBase* AllocClientRenderSurface();
    virtual void GetRenderSurfaceForTexture(RenderSurfaceHandle& out, RenderSurfaceBase* surface);
    virtual void ReleaseRenderSurfaceHandle(RenderSurfaceHandle& handle);
    virtual DynamicVBO* CreateDynamicVBO() = 0;
    virtual void SetRenderTargetsImpl(const RenderTargetSetup& setup) = 0;
    // Appends `count` sprites to the open batch in their order, each a copy of one of the
    // `meshCount` meshes (at most kBatchSpriteMaxMeshes) through its matrix: the vertices,
    // indices and refusals of DynamicBatchMesh called for each sprite in turn, without a call
    // per sprite. A sprite without a matrix, or naming no mesh of the table (a table longer than
    // kBatchSpriteMaxMeshes is read to that length), is left out and reported as the batch's
    // refusal is (one error per batch).
    virtual void DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount, const BatchSprite* sprites,
                                     uint32_t count);

    // --- Non-virtual members -------------------------------------------------------------
    // Created on first use under the process-wide mutex; null while the device has none.
    DynamicVBO* GetDynamicVBO();
    DynamicVBO* GetDynamicVBOIfCreated() const { return m_DynamicVBO; }
    // Checks the surfaces' kinds and the colour count, records face, mip and slice, then
    // SetRenderTargetsImpl. Refused setups keep the previous targets.
    void SetRenderTargets(const RenderTargetSetup& setup);
    RenderSurfaceBase* CloneRenderSurface(TextureID newTextureID, const RenderSurfaceBase* source);
    // {buffer, stride} of the grown-on-demand stream of kind 0..2; {null, stride} on failure.
    VertexStreamSource GetDefaultVertexStream(int kind, int vertexCount);
    void SetStereoEyeIndex(int eye);
    // Between bottom-left and top-left origin in a target of the given height, clamped.
    static void FlipRectY(RectInt& rect, int targetHeight);

    // Buffer list: every buffer a device creates is linked until it is deleted.
    void LinkBuffer(GfxBuffer* buffer);
    void UnlinkBuffer(GfxBuffer* buffer);
    size_t GetLinkedBufferCount() const;

    // Waits on the fences of pending graphics jobs (newest first) at SyncGraphicsJobs.
    void AddPendingJobFence(const JobFence& fence);

    // Geometry jobs (GeometryJobs.h): a fence number for ScheduleGeometryJobs' instructions,
    // the worker's form of the scheduling (real buffers behind proxies), and the wait for the
    // pending dynamic-VBO job, after which its chunk is released and may be drawn.
    uint32_t CreateGeometryJobFence();
    void ScheduleGeometryJobsInternal(JobFunc jobFunction, const GeometryJobInstruction* instructions, int count,
                                      bool useRealBuffers);
    void CompletePendingDynamicVBOGeometryJob();
    GeometryJobState* GetGeometryJobState() const { return m_GeometryJobs; }
    const DynamicBatchingState& GetDynamicBatchingState() const { return m_DynamicBatching; }

    // Device context loss: bit 2 textures, bit 1 shaders (refused), bit 0 render textures.
    void ReloadGraphicsResources(uint32_t flags);

    int32_t GetRenderer() const { return m_Renderer; }
    void SetRenderer(int32_t renderer) { m_Renderer = renderer; }
    MemLabelId GetMemoryLabel() const { return m_MemoryLabel; }
    bool IsThreadable() const { return m_IsThreadable; }
    bool IsRecording() const { return m_IsRecording; }
    int32_t GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    int32_t GetStencilRefWhenDisabled() const { return m_StencilRefWhenDisabled; }
    uint32_t GetMatrixChangeBits() const { return m_MatrixChangeBits; }
    void ClearMatrixChangeBits() { m_MatrixChangeBits = 0; }
    int32_t GetBackBufferDepthFormat() const { return m_BackBufferDepthFormat; }
    const GfxDeviceState& GetState() const { return m_State; }
    GfxDeviceState& GetStateForWrite() { return m_State; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetSavedStats() const { return m_SavedStats; }
    const ImmediateModeState* GetImmediateModeState() const { return m_Immediate; }

protected:
    // Back ends run this before their own teardown: frees the immediate-mode state and
    // deletes the three default vertex streams with DeleteBuffer.
    void CleanupSharedBuffers();
    // Lets a back end forget its dynamic VBO after releasing it itself (context loss).
    void ForgetDynamicVBO() { m_DynamicVBO = nullptr; }

    MemLabelId m_MemoryLabel;
    GfxDeviceState m_State;
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    bool m_IsRecording;
    bool m_IsThreadable;
    GfxBuffer* m_DefaultVertexStreams[3];
    int32_t m_StencilRefWhenDisabled;
    uint32_t m_MatrixChangeBits;
    int32_t m_Renderer;
    int32_t m_MaxBufferedFrames;
    int32_t m_BackBufferDepthFormat;
    RenderSurfaceBase* m_BackBufferColor;
    RenderSurfaceBase* m_BackBufferDepth;
    ImmediateModeState* m_Immediate;
    dynamic_array<JobFence> m_PendingJobFences;
    GeometryJobState* m_GeometryJobs;
    std::atomic<DynamicVBO*> m_DynamicVBO;
    GfxListNode* m_BufferListHead;

    DynamicBatchingState m_DynamicBatching;
};

// Between the two real back ends and the interface: the operations only a device behind the
// recorder needs.
class GfxThreadableDevice : public GfxDevice
{
public:
    explicit GfxThreadableDevice(MemLabelId label = kMemGfxDevice);

    // Both back ends do nothing here; the flag is true when called on the worker thread.
    virtual void OnClientAttached(bool onWorkerThread);
    virtual void SetGpuProgramsForPass(GpuProgram* const programs[kShaderStageCount],
                                       const GpuProgramParameters* const parameters[kShaderStageCount],
                                       const uint8_t* const valueBlobs[kShaderStageCount]) = 0;

    // Real devices refuse it: the shader pass code builds the blobs itself.
    void SetShadersMainThread(ShaderSubProgram* const programs[kShaderStageCount],
                              const ShaderPropertySheet* propertiesA, const ShaderPropertySheet* propertiesB) override;
};

// Three engine-wide lists of the device module, empty at start-up: after a device is
// initialised, before it is cleaned up, and the device events; other subsystems register
// into them and invoke them.
class CallbackArray;
struct GfxDeviceCallbackLists
{
    CallbackArray* initialized;
    CallbackArray* cleanup;
    CallbackArray* deviceEvent;
};
GfxDeviceCallbackLists GetGfxDeviceCallbackLists();

// The graphics shader level the scripting API reports (20 .. 50) for the caps' shader bits.
int GetGraphicsShaderLevel(uint32_t shaderCaps);

// Engine-wide counters of the device layer.
int32_t GetTextureIDCounterValue();
// Tests only: restarts the texture id counter so the next id is `next`.
void ResetTextureIDCounterForTests(TextureID next);
// A new id from the same counter, for textures made while no device exists.
TextureID CreateTextureIDWithoutDevice();
