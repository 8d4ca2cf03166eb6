// The worker's replay of each command: reads the record the client wrote and performs it on the
// real device, with the real objects behind the client's proxies.
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/threaded/GfxCommandIds.h"
#include "engine/graphics/device/threaded/GfxCommandRecords.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/device/threaded/ThreadedProxies.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"

namespace gfxdevicereplay_detail
{
// Commands after which the read position is published at once.
bool PublishesAfter(uint32_t id)
{
    switch (id)
    {
    case 10003: case 10008: case 10009: case 10010: case 10011: case 10034: case 10039: case 10041: case 10043:
    case 10044: case 10047: case 10048: case 10056: case 10057: case 10058: case 10059: case 10060: case 10061:
    case 10062: case 10063: case 10064: case 10065: case 10066: case 10067: case 10068: case 10070: case 10071:
    case 10074: case 10075: case 10076: case 10077: case 10078: case 10079: case 10080: case 10081: case 10082:
    case 10083: case 10084: case 10085: case 10088: case 10090: case 10093: case 10094: case 10095: case 10096:
    case 10097: case 10099: case 10100: case 10102: case 10110: case 10118: case 10119: case 10120: case 10121:
    case 10122: case 10124: case 10133: case 10134: case 10135: case 10152: case 10161: case 10162: case 10163:
    case 10165: case 10188:
        return true;
    default:
        return false;
    }
}

template <typename T> T Load(const uint8_t* p)
{
    T value;
    if (p != nullptr)
        std::memcpy(&value, p, sizeof(T));
    else
        std::memset(static_cast<void*>(&value), 0, sizeof(T));
    return value;
}

inline RenderSurfaceBase* Real(const void* proxy)
{
    return proxy != nullptr ? static_cast<const RenderSurfaceProxy*>(proxy)->realSurface : nullptr;
}

inline GfxBuffer* RealBuffer(const void* proxy)
{
    return proxy != nullptr ? static_cast<const ThreadedBuffer*>(static_cast<const GfxBuffer*>(proxy))->real : nullptr;
}

inline ComputeProgramHandle HolderHandle(const ComputeHandleHolder* holder)
{
    ComputeProgramHandle h;
    h.object = holder != nullptr ? holder->handle : nullptr;
    return h;
}

inline ComputeBufferID HolderBuffer(const ComputeHandleHolder* holder)
{
    return holder != nullptr ? ComputeBufferID(reinterpret_cast<uintptr_t>(holder->handle)) : 0;
}

inline VertexDeclaration* ResolveDecl(const void* decl, GfxDevice& device)
{
    return decl != nullptr ? static_cast<ThreadedVertexDeclaration*>(const_cast<VertexDeclaration*>(
                                                                         static_cast<const VertexDeclaration*>(decl)))
                                 ->Resolve(device)
                           : nullptr;
}

void RealStreams(const uint8_t* entries, uint32_t count, dynamic_array<VertexStreamSource>& out)
{
    out.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        VertexStreamSource entry = Load<VertexStreamSource>(entries + size_t(i) * 16);
        out[i].buffer = RealBuffer(entry.buffer);
        out[i].stride = entry.stride;
    }
}

bool CheckConstantBufferCount(uint32_t count)
{
    if (count <= uint32_t(kMaxComputeConstantBuffers))
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                        "Too many compute constant buffers: %d (at most %d)", int(count), kMaxComputeConstantBuffers);
    return false;
}
} // namespace gfxdevicereplay_detail

bool GfxDeviceWorker::ReplayCommand(uint32_t id, ThreadedStreamBuffer& s, bool& publish)
{
    namespace d = gfxdevicereplay_detail;
    GfxThreadableDevice& D = *m_Device;
    publish = d::PublishesAfter(id);
    switch (id)
    {
    // --- Device state and matrices
    case kGfxCmd_InvalidateState: D.InvalidateState(); break;
    case kGfxCmd_SetMaxBufferedFrames: D.SetMaxBufferedFrames(int32_t(ReadU32(s))); break;
    case kGfxCmd_Clear:
    {
        const gfxcommand::ClearRecord r = d::Load<gfxcommand::ClearRecord>(ReadRecord(s, 28, false));
        D.Clear(r.flags, r.color, r.depth, int(r.stencil));
        break;
    }
    case kGfxCmd_SetUserBackfaceMode: D.SetUserBackfaceMode((ReadU32(s) & 0xFF) != 0); break;
    case kGfxCmd_SetForceCullMode: D.SetForceCullMode(int32_t(ReadU32(s))); break;
    case kGfxCmd_SetInvertProjectionMatrix: D.SetInvertProjectionMatrix((ReadU32(s) & 0xFF) != 0); break;
    case kGfxCmd_BlendBarrier: D.BlendBarrier(); break;
    case kGfxCmd_SetSRGBWrite: D.SetSRGBWrite((ReadU32(s) & 0xFF) != 0); break;
    case kGfxCmd_SetWireframe: D.SetWireframe((ReadU32(s) & 0xFF) != 0); break;
    case kGfxCmd_SetWorldMatrix:
    case kGfxCmd_SetViewMatrix:
    case kGfxCmd_SetProjectionMatrix:
    {
        Matrix4x4f m = d::Load<Matrix4x4f>(ReadRecord(s, 64, false));
        if (id == kGfxCmd_SetWorldMatrix)
            D.SetWorldMatrix(m);
        else if (id == kGfxCmd_SetViewMatrix)
            D.SetViewMatrix(m);
        else
            D.SetProjectionMatrix(m);
        break;
    }
    case kGfxCmd_UpdateViewProjectionMatrix: D.UpdateViewProjectionMatrix(); break;
    case kGfxCmd_SetOddNegativeScale: D.SetOddNegativeScale((ReadU32(s) & 0xFF) != 0); break;
    case kGfxCmd_SetViewport: D.SetViewport(d::Load<RectInt>(ReadRecord(s, 16, false))); break;
    case kGfxCmd_SetScissorRect: D.SetScissorRect(d::Load<RectInt>(ReadRecord(s, 16, false))); break;
    case kGfxCmd_DisableScissor: D.DisableScissor(); break;
    case kGfxCmd_SetGlobalDepthBias:
    {
        const uint32_t a = ReadU32(s);
        const uint32_t b = ReadU32(s);
        float bias, slope;
        std::memcpy(&bias, &a, 4);
        std::memcpy(&slope, &b, 4);
        D.SetGlobalDepthBias(bias, slope);
        break;
    }
    case kGfxCmd_BeginStereoEye: D.BeginStereoEye(int32_t(ReadU32(s))); break;
    case kGfxCmd_EndStereoEye: D.EndStereoEye(int32_t(ReadU32(s))); break;
    case kGfxCmd_SetDeviceModeValue: D.SetDeviceModeValue(int32_t(ReadU32(s))); break;

    // --- State objects
    case kGfxCmd_CreateBlendState:
    {
        BlendStateProxy* p = ReadPointer<BlendStateProxy>(s);
        p->real = D.CreateBlendState(p->key);
        break;
    }
    case kGfxCmd_CreateDepthState:
    {
        DepthStateProxy* p = ReadPointer<DepthStateProxy>(s);
        p->real = D.CreateDepthState(p->key);
        break;
    }
    case kGfxCmd_CreateStencilState:
    {
        StencilStateProxy* p = ReadPointer<StencilStateProxy>(s);
        p->real = D.CreateStencilState(p->key);
        break;
    }
    case kGfxCmd_CreateRasterState:
    {
        RasterStateProxy* p = ReadPointer<RasterStateProxy>(s);
        p->real = D.CreateRasterState(p->key);
        break;
    }
    case kGfxCmd_SetBlendState:
    {
        const BlendStateProxy* p = ReadPointer<const BlendStateProxy>(s);
        D.SetBlendState(p ? p->real : nullptr);
        break;
    }
    case kGfxCmd_SetDepthState:
    {
        const DepthStateProxy* p = ReadPointer<const DepthStateProxy>(s);
        D.SetDepthState(p ? p->real : nullptr);
        break;
    }
    case kGfxCmd_SetStencilState:
    {
        const StencilStateProxy* p = ReadPointer<const StencilStateProxy>(s);
        const int ref = int32_t(ReadU32(s));
        D.SetStencilState(p ? p->real : nullptr, ref);
        break;
    }
    case kGfxCmd_SetRasterState:
    {
        const RasterStateProxy* p = ReadPointer<const RasterStateProxy>(s);
        D.SetRasterState(p ? p->real : nullptr);
        break;
    }

    // --- Textures, samplers and shaders
    case kGfxCmd_SetTextures:
    case kGfxCmd_SetTextureSlotParams:
    {
        const uint64_t header = ReadU64(s);
        const uint32_t count = uint32_t(header >> 32);
        const uint32_t entry = id == kGfxCmd_SetTextures ? 12 : 8;
        const uint8_t* data = count != 0 ? ReadRecord(s, count * entry, false) : nullptr;
        if (id == kGfxCmd_SetTextures)
            D.SetTextures(ShaderStage(uint32_t(header)), int(count), reinterpret_cast<const GfxTextureParam*>(data));
        else
            D.SetTextureSlotParams(ShaderStage(uint32_t(header)), int(count), reinterpret_cast<const uint64_t*>(data));
        break;
    }
    case kGfxCmd_SetTextureSamplingParams:
    {
        const TextureID texture = ReadU32(s);
        const GfxTextureSamplingParams params = d::Load<GfxTextureSamplingParams>(ReadRecord(s, 40, false));
        D.SetTextureSamplingParams(texture, params);
        break;
    }
    case kGfxCmd_SetShaderPropertiesCopied:
    {
        const uint64_t size = ReadA64(s);
        const uint8_t* data = ReadInlineOrStreamed(s, size);
        ShaderPropertySheet sheet(kMemTempAlloc);
        if (data != nullptr && sheet.ReadFlat(data, size_t(size)))
            D.SetShaderPropertiesCopied(sheet);
        break;
    }
    case kGfxCmd_SetShaderPropertiesShared:
    {
        ShaderPropertySheet* sheet = ReadPointer<ShaderPropertySheet>(s);
        if (sheet != nullptr)
        {
            D.SetShaderPropertiesShared(sheet);
            sheet->Release();
        }
        break;
    }
    case kGfxCmd_SetShadersMainThread:
    {
        const gfxcommand::ShadersRecord r = d::Load<gfxcommand::ShadersRecord>(ReadRecord(s, 96, true));
        GpuProgram* programs[kShaderStageCount];
        const GpuProgramParameters* params[kShaderStageCount];
        const uint8_t* values[kShaderStageCount];
        for (int stage = 0; stage < kShaderStageCount; ++stage)
        {
            programs[stage] = static_cast<GpuProgram*>(const_cast<void*>(r.programs[stage]));
            params[stage] = static_cast<const GpuProgramParameters*>(r.parameters[stage]);
            values[stage] = nullptr;
            if (programs[stage] == nullptr)
                continue;
            const uint32_t length = ReadU32(s);
            values[stage] = length != 0 ? ReadRecord(s, length, false) : nullptr;
        }
        D.SetGpuProgramsForPass(programs, params, values);
        D.ClearMatrixChangeBits();
        break;
    }
    case kGfxCmd_DestroySubProgram: D.DestroySubProgram(ReadPointer<ShaderSubProgram>(s)); break;
    case kGfxCmd_DestroyGpuProgram: D.DestroyGpuProgram(ReadPointer<GpuProgram>(s)); break;
    case kGfxCmd_RunGpuProgramJobs: RunGpuProgramJobs(); break;
    case kGfxCmd_UpdateConstantBuffer:
    {
        const gfxcommand::ConstantBufferRecord r =
            d::Load<gfxcommand::ConstantBufferRecord>(ReadRecord(s, 24, true));
        const uint8_t* data = r.hasData ? ReadInlineOrStreamed(s, r.size) : nullptr;
        D.UpdateConstantBuffer(r.id, size_t(r.size), data);
        break;
    }
    case kGfxCmd_SetTextureName:
    {
        const uint64_t header = ReadU64(s);
        D.SetTextureName(TextureID(uint32_t(header)), ReadText(s, uint32_t(header >> 32)));
        break;
    }
    case kGfxCmd_SetRenderSurfaceName:
    case kGfxCmd_SetBufferName:
    case kGfxCmd_SetGpuProgramName:
    case kGfxCmd_SetComputeProgramName:
    {
        const gfxcommand::ProxyAndValue r = d::Load<gfxcommand::ProxyAndValue>(ReadRecord(s, 16, true));
        const char* name = ReadText(s, r.value);
        if (id == kGfxCmd_SetRenderSurfaceName)
            D.SetRenderSurfaceName(d::Real(r.proxy), name);
        else if (id == kGfxCmd_SetBufferName)
            D.SetBufferName(d::RealBuffer(r.proxy), name);
        else if (id == kGfxCmd_SetGpuProgramName)
            D.SetGpuProgramName(static_cast<GpuProgram*>(const_cast<void*>(r.proxy)), name);
        else
            D.SetComputeProgramName(d::HolderHandle(static_cast<const ComputeHandleHolder*>(r.proxy)), name);
        break;
    }

    // --- Buffers, geometry jobs, batching and skinning
    case kGfxCmd_CreateBuffer:
    {
        ThreadedBuffer* proxy = static_cast<ThreadedBuffer*>(ReadPointer<GfxBuffer>(s));
        const bool hasData = (ReadU32(s) & 0xFF) != 0;
        const uint32_t flags = ReadU32(s);
        const uint8_t* data = hasData ? ReadDataBlock(s, proxy->GetDesc().size, (flags & 1) != 0) : nullptr;
        proxy->real = D.CreateBuffer(proxy->GetDesc(), data, flags);
        break;
    }
    case kGfxCmd_UpdateBuffer:
    {
        const gfxcommand::ProxyAndValue r = d::Load<gfxcommand::ProxyAndValue>(ReadRecord(s, 16, true));
        const ThreadedBuffer* proxy = static_cast<const ThreadedBuffer*>(static_cast<const GfxBuffer*>(r.proxy));
        const uint8_t* data = r.pad != 0 ? ReadDataBlock(s, proxy->GetDesc().size, (r.value & 1) != 0) : nullptr;
        D.UpdateBuffer(proxy->real, data, r.value);
        break;
    }
    case kGfxCmd_EndBufferWrite:
    {
        const uint8_t* record = ReadRecord(s, 24, true);
        const ThreadedBuffer* proxy =
            static_cast<const ThreadedBuffer*>(static_cast<const GfxBuffer*>(d::Load<const void*>(record)));
        const uint64_t offset = d::Load<uint64_t>(record + 8);
        const uint64_t size = d::Load<uint64_t>(record + 16);
        const uint8_t* data = ReadDataBlock(s, size, false);
        GfxBuffer* real = proxy != nullptr ? proxy->real : nullptr;
        const uint64_t bufferSize = real != nullptr ? real->GetDesc().size : 0;
        if (real != nullptr && bufferSize >= offset + size && bufferSize >= offset && bufferSize >= size)
        {
            if (void* destination = D.BeginBufferWrite(real, size_t(offset), size_t(size)))
            {
                if (data != nullptr)
                    std::memcpy(destination, data, size_t(size));
                D.EndBufferWrite(real, size_t(size));
            }
        }
        else
            WriteLogEntry("Illegal offset/size in BeginBufferWrite()", 0, __FILE__, __LINE__, kLogModeError, 0);
        break;
    }
    case kGfxCmd_DeleteBuffer:
    {
        ThreadedBuffer* proxy = static_cast<ThreadedBuffer*>(ReadPointer<GfxBuffer>(s));
        if (proxy != nullptr)
        {
            if (proxy->real != nullptr)
                D.DeleteBuffer(proxy->real);
            if (proxy->staging != nullptr)
                QUARN_FREE(kMemGfxThread, proxy->staging);
            QuarnDeleteObject(proxy, kMemGfxThread);
        }
        break;
    }
    case kGfxCmd_DrawBuffers:
    {
        const gfxcommand::DrawBuffersRecord r = d::Load<gfxcommand::DrawBuffersRecord>(ReadRecord(s, 32, true));
        const uint8_t* streams = r.streamCount ? ReadRecord(s, r.streamCount * 16, true) : nullptr;
        // Draws are the bulk of a frame: small draws stay off the heap.
        VertexStreamSource localStreams[8];
        DrawBuffersRange localRanges[4];
        dynamic_array<VertexStreamSource> real(kMemTempAlloc);
        VertexStreamSource* realStreams = localStreams;
        if (r.streamCount <= 8)
            for (uint32_t i = 0; i < r.streamCount; ++i)
            {
                const VertexStreamSource entry = d::Load<VertexStreamSource>(streams + size_t(i) * 16);
                localStreams[i] = VertexStreamSource{d::RealBuffer(entry.buffer), entry.stride};
            }
        else
        {
            d::RealStreams(streams, r.streamCount, real);
            realStreams = real.data();
        }
        const uint8_t* ranges = r.rangeCount ? ReadRecord(s, r.rangeCount * 32, false) : nullptr;
        dynamic_array<DrawBuffersRange> rangeCopy(kMemTempAlloc);
        DrawBuffersRange* rangeData = localRanges;
        if (r.rangeCount > 4)
        {
            rangeCopy.resize_uninitialized(r.rangeCount);
            rangeData = rangeCopy.data();
        }
        if (ranges != nullptr)
            std::memcpy(static_cast<void*>(rangeData), ranges, size_t(r.rangeCount) * 32);
        D.DrawBuffers(d::RealBuffer(r.indexBuffer), realStreams, int(r.streamCount), rangeData, int(r.rangeCount),
                      d::ResolveDecl(r.vertexDecl, D), r.channelMask);
        break;
    }
    case kGfxCmd_DrawBuffersIndirect:
    {
        const gfxcommand::DrawIndirectRecord r = d::Load<gfxcommand::DrawIndirectRecord>(ReadRecord(s, 40, true));
        const uint8_t* streams = r.streamCount ? ReadRecord(s, r.streamCount * 16, true) : nullptr;
        dynamic_array<VertexStreamSource> real(kMemTempAlloc);
        d::RealStreams(streams, r.streamCount, real);
        D.DrawBuffersIndirect(d::RealBuffer(r.indexBuffer), real.data(), int(r.streamCount),
                              d::ResolveDecl(r.vertexDecl, D), r.channelMask, r.topology, r.argsBuffer, r.argsOffset);
        break;
    }
    case kGfxCmd_ScheduleGeometryJobs:
    {
        JobFunc function = reinterpret_cast<JobFunc>(ReadA64(s));
        const uint32_t count = ReadU32(s);
        const uint8_t* instructions = count ? ReadRecord(s, count * sizeof(GeometryJobInstruction), true) : nullptr;
        dynamic_array<GeometryJobInstruction> copy(kMemTempAlloc);
        copy.resize_uninitialized(count);
        if (instructions != nullptr)
            std::memcpy(static_cast<void*>(copy.data()), instructions, size_t(count) * sizeof(GeometryJobInstruction));
        D.ScheduleGeometryJobsInternal(function, copy.data(), int(count), true);
        break;
    }
    case kGfxCmd_ScheduleDynamicVBOGeometryJobs:
    {
        JobForEachFunc job = reinterpret_cast<JobForEachFunc>(ReadA64(s));
        JobFunc finish = reinterpret_cast<JobFunc>(ReadA64(s));
        GeometryJobFenceCallback callback = reinterpret_cast<GeometryJobFenceCallback>(ReadA64(s));
        const int count = int32_t(ReadU32(s));
        void* data = ReadPointer<void>(s);
        const uint32_t topology = ReadU32(s);
        const DynamicVBOChunkHandle reserved = d::Load<DynamicVBOChunkHandle>(ReadRecord(s, 24, true));
        DynamicVBOChunkHandle chunk = reserved;
        D.ScheduleDynamicVBOGeometryJobs(job, finish, callback, data, count, topology, &chunk);
        // The client handed its callers the reserved handle: their draws are mapped to the chunk
        // the jobs write.
        if (reserved.id != kDynamicVBONoChunk)
        {
            // Draws of earlier frames are all replayed by now: their batches are forgotten.
            size_t kept = 0;
            for (size_t k = 0; k < m_JobChunks.size(); ++k)
                if (m_JobChunks[k].reserved.frame == reserved.frame)
                    m_JobChunks[kept++] = m_JobChunks[k];
            m_JobChunks.resize_uninitialized(kept);
            m_JobChunks.push_back(JobChunkPair{reserved, chunk});
        }
        break;
    }
    // The fence is the client's: the real device never made it, so its own put would refuse it.
    case kGfxCmd_PutGeometryJobFence: CompleteGeometryJobRecord(D, ReadU32(s)); break;
    case kGfxCmd_EndGeometryJobFrame: D.EndGeometryJobFrame(); break;
    case kGfxCmd_BeginDynamicBatching:
    {
        const gfxcommand::BeginBatchRecord r = d::Load<gfxcommand::BeginBatchRecord>(ReadRecord(s, 48, true));
        D.BeginDynamicBatching(r.channelMask, r.availableChannels, r.stride, d::ResolveDecl(r.vertexDecl, D),
                               int(int64_t(r.maxVertices)), int(int64_t(r.maxIndices)), r.topology);
        break;
    }
    case kGfxCmd_DynamicBatchMesh:
    {
        const gfxcommand::BatchMeshRecord r = d::Load<gfxcommand::BatchMeshRecord>(ReadRecord(s, sizeof(gfxcommand::BatchMeshRecord), true));
        Matrix4x4f m;
        std::memcpy(m.m_Data, r.matrix, 64);
        BatchVertexSource source;
        std::memcpy(static_cast<void*>(&source), r.source, sizeof(source));
        D.DynamicBatchMesh(m, source, r.firstVertex, r.vertexCount, reinterpret_cast<const uint16_t*>(r.indices),
                           r.indexCount, r.transformFlags, uint32_t(r.color));
        break;
    }
    case kGfxCmd_EndDynamicBatching: D.EndDynamicBatching(int32_t(ReadU32(s))); break;
    case kGfxCmd_DynamicBatchSprites:
    {
        // The counts are bounded by what the writer sends before anything is read by them.
        const gfxcommand::BatchSpritesRecord h = d::Load<gfxcommand::BatchSpritesRecord>(ReadRecord(s, 8, true));
        const uint32_t meshCount = h.meshCount < kBatchSpriteMaxMeshes ? h.meshCount : kBatchSpriteMaxMeshes;
        const uint32_t count =
            h.count < gfxcommand::kBatchSpritesPerCommand ? h.count : gfxcommand::kBatchSpritesPerCommand;
        BatchSpriteMesh meshes[kBatchSpriteMaxMeshes];
        for (uint32_t m = 0; m < meshCount; ++m)
        {
            const gfxcommand::BatchSpriteMeshRecord r = d::Load<gfxcommand::BatchSpriteMeshRecord>(
                ReadRecord(s, sizeof(gfxcommand::BatchSpriteMeshRecord), true));
            std::memcpy(static_cast<void*>(&meshes[m].source), r.source, sizeof(BatchVertexSource));
            meshes[m].indices = reinterpret_cast<const uint16_t*>(r.indices);
            meshes[m].firstVertex = r.firstVertex;
            meshes[m].vertexCount = r.vertexCount;
            meshes[m].indexCount = r.indexCount;
        }
        // What was copied out is handed back as the writer publishes it: a command may be longer
        // than a small ring.
        s.PublishReadPosition();
        Matrix4x4f matrices[gfxcommand::kBatchSpritesPerCommand];
        BatchSprite sprites[gfxcommand::kBatchSpritesPerCommand];
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint8_t* bytes = ReadRecord(s, sizeof(gfxcommand::BatchSpriteRecord), true);
            const gfxcommand::BatchSpriteRecord r = d::Load<gfxcommand::BatchSpriteRecord>(bytes);
            std::memcpy(matrices[k].m_Data, r.matrix, 64);
            sprites[k].matrix = bytes != nullptr && r.noMatrix == 0 ? &matrices[k] : nullptr;
            sprites[k].mesh = r.mesh;
            sprites[k].transformFlags = r.transformFlags;
            sprites[k].color = uint32_t(r.color);
            if ((k + 1) % gfxcommand::kBatchSpritesPerPublish == 0)
                s.PublishReadPosition();
        }
        D.DynamicBatchSprites(meshes, meshCount, sprites, count);
        break;
    }
    case kGfxCmd_IncrementPassCounter: D.IncrementPassCounter(); break;
    case kGfxCmd_ReleaseSharedMeshData: D.ReleaseSharedMeshData(ReadPointer<SharedMeshData>(s)); break;
    case kGfxCmd_ReleaseSharedTextureData: D.ReleaseSharedTextureData(ReadPointer<SharedTextureData>(s)); break;
    case kGfxCmd_ReleaseRefCountedObject: D.ReleaseRefCountedObject(ReadPointer<ThreadSharedObject>(s)); break;
    case kGfxCmd_CreateGPUSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* proxy = ReadPointer<ThreadedGPUSkinPoseBuffer>(s);
        proxy->real = D.CreateGPUSkinPoseBuffer();
        break;
    }
    case kGfxCmd_DeleteGPUSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* proxy = ReadPointer<ThreadedGPUSkinPoseBuffer>(s);
        if (proxy != nullptr)
        {
            if (proxy->real != nullptr)
                D.DeleteGPUSkinPoseBuffer(proxy->real);
            QuarnDeleteObject(proxy, kMemGfxThread);
        }
        break;
    }
    case kGfxCmd_UpdateSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* proxy = ReadPointer<ThreadedGPUSkinPoseBuffer>(s);
        const Matrix4x4f* poses = ReadPointer<const Matrix4x4f>(s);
        D.UpdateSkinPoseBuffer(proxy->real, poses, proxy->poseCount);
        break;
    }
    case kGfxCmd_SkinOnGPU:
    {
        const gfxcommand::SkinRecord r = d::Load<gfxcommand::SkinRecord>(ReadRecord(s, 56, true));
        VertexStreamSource source{d::RealBuffer(r.source.buffer), r.source.stride};
        const ThreadedGPUSkinPoseBuffer* pose = static_cast<const ThreadedGPUSkinPoseBuffer*>(r.poseBuffer);
        D.SkinOnGPU(source, pose ? pose->real : nullptr, d::RealBuffer(r.destination), int(r.vertexCount),
                    int(r.bonesPerVertex), r.channelMask, r.flag != 0);
        break;
    }

    // --- Render surfaces and targets
    case kGfxCmd_AllocRenderSurface:
    {
        RenderSurfaceProxy* proxy = ReadPointer<RenderSurfaceProxy>(s);
        const bool color = (ReadU32(s) & 0xFF) != 0;
        proxy->realSurface = D.AllocRenderSurface(color);
        break;
    }
    case kGfxCmd_DeallocRenderSurface:
    {
        RenderSurfaceProxy* proxy = ReadPointer<RenderSurfaceProxy>(s);
        if (proxy != nullptr)
        {
            if (proxy->realSurface != nullptr)
                D.DeallocRenderSurface(proxy->realSurface);
            QuarnDeleteObject(proxy, kMemGfxThread);
        }
        break;
    }
    case kGfxCmd_CreateNativeColorSurface:
    case kGfxCmd_CreateNativeDepthSurface:
    {
        RenderSurfaceProxy* proxy = ReadPointer<RenderSurfaceProxy>(s);
        const int32_t format = int32_t(ReadU32(s));
        // The proxy's description at the call, carried by the command (the proxy itself is the
        // main thread's and changes meanwhile).
        const uint8_t* description = ReadRecord(s, uint32_t(sizeof(RenderSurfaceBase)), true);
        RenderSurfaceBase* real = proxy != nullptr ? proxy->realSurface : nullptr;
        if (real == nullptr)
            break;
        std::memcpy(real, description, sizeof(RenderSurfaceBase));
        const bool ok = id == kGfxCmd_CreateNativeColorSurface ? D.CreateNativeColorSurface(real, format)
                                                                 : D.CreateNativeDepthSurface(real, format);
        if (!ok)
        {
            proxy->flags |= kSurfaceCreateNeverUsed;
            real->flags |= kSurfaceCreateNeverUsed;
        }
        break;
    }
    case kGfxCmd_SetColorSurfaceState:
    case kGfxCmd_SetDepthSurfaceState:
    {
        RenderSurfaceBase* real = d::Real(ReadPointer<void>(s));
        const uint8_t state = uint8_t(ReadU32(s));
        if (id == kGfxCmd_SetColorSurfaceState)
            D.SetColorSurfaceState(real, state);
        else
            D.SetDepthSurfaceState(real, state);
        break;
    }
    case kGfxCmd_SetColorSurfaceSampling:
    {
        RenderSurfaceBase* real = d::Real(ReadPointer<void>(s));
        const uint32_t filter = ReadU32(s);
        const uint32_t wrap = ReadU32(s);
        const bool mips = (ReadU32(s) & 0xFF) != 0;
        const uint32_t biasBits = ReadU32(s);
        float bias;
        std::memcpy(&bias, &biasBits, 4);
        D.SetColorSurfaceSampling(real, filter, wrap, mips, bias);
        break;
    }
    case kGfxCmd_SetDepthSurfaceSampling:
    {
        RenderSurfaceBase* real = d::Real(ReadPointer<void>(s));
        const bool stencil = (ReadU32(s) & 0xFF) != 0;
        const uint32_t filter = ReadU32(s);
        const uint32_t wrap = ReadU32(s);
        const bool mips = (ReadU32(s) & 0xFF) != 0;
        const uint32_t biasBits = ReadU32(s);
        float bias;
        std::memcpy(&bias, &biasBits, 4);
        D.SetDepthSurfaceSampling(real, stencil, filter, wrap, mips, bias);
        break;
    }
    case kGfxCmd_DestroyNativeSurface:
    {
        RenderSurfaceBase* real = d::Real(ReadPointer<void>(s));
        if (real != nullptr)
            D.DestroyNativeSurface(real);
        break;
    }
    case kGfxCmd_CopyRenderSurfaceDesc:
    {
        RenderSurfaceBase* destination = d::Real(ReadPointer<void>(s));
        RenderSurfaceBase* source = d::Real(ReadPointer<void>(s));
        if (destination != nullptr && source != nullptr)
            D.CopyRenderSurfaceDesc(destination, source);
        break;
    }
    case kGfxCmd_ShareRenderSurfaceStorage:
    {
        RenderSurfaceProxy* proxy = ReadPointer<RenderSurfaceProxy>(s);
        const TextureID source = ReadU32(s);
        const uint8_t* description = ReadRecord(s, uint32_t(sizeof(RenderSurfaceBase)), true);
        if (proxy != nullptr && proxy->realSurface != nullptr)
        {
            std::memcpy(proxy->realSurface, description, sizeof(RenderSurfaceBase));
            D.ShareRenderSurfaceStorage(proxy->realSurface, source);
        }
        break;
    }
    case kGfxCmd_SetRenderSurfaceFlags:
    {
        const gfxcommand::ProxyAndValue r = d::Load<gfxcommand::ProxyAndValue>(ReadRecord(s, 16, true));
        D.SetRenderSurfaceFlags(d::Real(r.proxy), r.value);
        break;
    }
    case kGfxCmd_GenerateMips: D.GenerateMips(d::Real(ReadPointer<void>(s))); break;
    case kGfxCmd_DiscardContents:
    {
        RenderSurfaceHandle real = d::Real(ReadPointer<void>(s));
        if (real != nullptr)
            D.DiscardContents(real);
        break;
    }
    case kGfxCmd_ResolveColorSurface:
    {
        RenderSurfaceBase* source = d::Real(ReadPointer<void>(s));
        RenderSurfaceBase* destination = d::Real(ReadPointer<void>(s));
        D.ResolveColorSurface(source, destination);
        break;
    }
    case kGfxCmd_ResolveDepthIntoTexture:
    {
        const uint8_t* record = ReadRecord(s, 16, true);
        D.ResolveDepthIntoTexture(d::Real(d::Load<const void*>(record)), d::Real(d::Load<const void*>(record + 8)));
        break;
    }
    case kGfxCmd_SetBackBufferColorDepthSurface:
    {
        RenderSurfaceBase* color = d::Real(ReadPointer<void>(s));
        RenderSurfaceBase* depth = d::Real(ReadPointer<void>(s));
        D.SetBackBufferColorDepthSurface(color, depth);
        break;
    }
    case kGfxCmd_SetRenderTargets:
    {
        RenderTargetSetup setup = d::Load<RenderTargetSetup>(ReadRecord(s, 112, true));
        const int count = setup.colorCount < 0 ? 0 : (setup.colorCount > 8 ? 8 : setup.colorCount);
        for (int i = 0; i < count; ++i)
        {
            RenderSurfaceBase* real = d::Real(setup.color[i]);
            setup.color[i] = real != nullptr ? real : D.GetBackBufferColorSurface();
        }
        RenderSurfaceBase* depth = d::Real(setup.depth);
        setup.depth = depth != nullptr ? depth : D.GetBackBufferDepthSurface();
        D.SetRenderTargets(setup);
        break;
    }
    case kGfxCmd_GrabIntoRenderTexture:
    {
        const gfxcommand::GrabRecord r = d::Load<gfxcommand::GrabRecord>(ReadRecord(s, 32, true));
        D.GrabIntoRenderTexture(d::Real(r.color), d::Real(r.depth), r.x, r.y, r.width, r.height);
        break;
    }
    case kGfxCmd_CallPluginBlitEvent:
    {
        QuarnRenderingEventAndData callback = reinterpret_cast<QuarnRenderingEventAndData>(ReadA64(s));
        alignas(8) uint8_t record[32];
        std::memcpy(record, ReadRecord(s, 32, true), 32);
        bool empty = true;
        for (uint8_t b : record)
            empty = empty && b == 0;
        const void* proxy = d::Load<const void*>(record + 8);
        RenderSurfaceBase* real = d::Real(proxy);
        std::memcpy(record + 8, &real, 8);
        D.CallPluginBlitEvent(callback, empty ? nullptr : reinterpret_cast<const CustomBlitParameters*>(record));
        break;
    }

    // --- Textures
    case kGfxCmd_RegisterNativeTexture:
    {
        const gfxcommand::NativeTextureRecord r = d::Load<gfxcommand::NativeTextureRecord>(ReadRecord(s, 24, true));
        D.RegisterNativeTexture(r.texture, intptr_t(r.native), TextureDimension(r.dim));
        break;
    }
    case kGfxCmd_UnregisterNativeTexture: D.UnregisterNativeTexture(ReadU32(s)); break;
    case kGfxCmd_UploadTexture2D:
    {
        uint32_t w[9];
        std::memcpy(w, ReadRecord(s, 36, false), 36);
        const uint8_t* data = w[2] != 0 || (w[7] & 1) ? ReadDataBlock(s, w[2], (w[7] & 1) != 0) : nullptr;
        D.UploadTexture2D(w[0], TextureDimension(w[1]), data, int(w[2]), int(w[3]), int(w[4]), TextureFormat(w[5]),
                          int(w[6]), w[7], int(w[8]));
        ReleaseScratch();
        break;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
        uint32_t w[8];
        std::memcpy(w, ReadRecord(s, 32, false), 32);
        const uint8_t* data = w[1] != 0 ? ReadDataBlock(s, w[1], false) : nullptr;
        D.UploadTextureSubData2D(w[0], data, int(w[1]), int(w[2]), int(w[3]), int(w[4]), int(w[5]), int(w[6]),
                                 TextureFormat(w[7]));
        ReleaseScratch();
        break;
    }
    case kGfxCmd_UploadTextureCube:
    {
        uint32_t w[8];
        std::memcpy(w, ReadRecord(s, 32, false), 32);
        const uint8_t* data = w[1] != 0 || (w[6] & 1) ? ReadDataBlock(s, w[1], (w[6] & 1) != 0) : nullptr;
        D.UploadTextureCube(w[0], data, int(w[1]), int(w[2]), int(w[3]), TextureFormat(w[4]), int(w[5]), w[6],
                            int(w[7]));
        ReleaseScratch();
        break;
    }
    case kGfxCmd_UploadTexture3D:
    {
        uint32_t w[9];
        std::memcpy(w, ReadRecord(s, 36, false), 36);
        const uint8_t* data = w[1] != 0 || (w[7] & 1) ? ReadDataBlock(s, w[1], (w[7] & 1) != 0) : nullptr;
        D.UploadTexture3D(w[0], data, int(w[1]), int(w[2]), int(w[3]), int(w[4]), TextureFormat(w[5]), int(w[6]),
                          w[7], int(w[8]));
        ReleaseScratch();
        break;
    }
    case kGfxCmd_UploadTexture2DArray:
    case kGfxCmd_UploadTextureCubeArray:
    {
        const gfxcommand::ArrayUploadRecord r = d::Load<gfxcommand::ArrayUploadRecord>(ReadRecord(s, 40, true));
        const bool array2D = id == kGfxCmd_UploadTexture2DArray;
        const uint32_t flags = array2D ? r.a36 : r.a32;
        const uint64_t size = array2D ? r.elementSize * r.args[2] : r.elementSize * r.args[1] * 6;
        const uint8_t* data = size != 0 || (flags & 1) ? ReadDataBlock(s, size, (flags & 1) != 0) : nullptr;
        if (array2D)
            D.UploadTexture2DArray(r.texture, data, r.elementSize, int(r.args[0]), int(r.args[1]), int(r.args[2]),
                                   TextureFormat(r.args[3]), int(r.a32), r.a36, int(r.colorSpace));
        else
            D.UploadTextureCubeArray(r.texture, data, r.elementSize, int(r.args[0]), int(r.args[1]),
                                     TextureFormat(r.args[2]), int(r.args[3]), r.a32, int(r.colorSpace));
        ReleaseScratch();
        break;
    }
    case kGfxCmd_DeleteTexture: D.DeleteTexture(ReadU32(s)); break;
    case kGfxCmd_CopyTexture:
    {
        const uint64_t pair = ReadU64(s);
        D.CopyTexture(TextureID(uint32_t(pair)), TextureID(uint32_t(pair >> 32)));
        break;
    }
    case kGfxCmd_CopyTextureElement:
    {
        uint32_t w[8];
        std::memcpy(w, ReadRecord(s, 32, false), 32);
        D.CopyTextureElement(w[0], int(w[1]), int(w[2]), w[3], int(w[4]), int(w[5]));
        break;
    }
    case kGfxCmd_CopyTextureRegion:
    {
        uint32_t w[14];
        std::memcpy(w, ReadRecord(s, 56, false), 56);
        D.CopyTextureRegion(w[0], int(w[1]), int(w[2]), int(w[3]), int(w[4]), int(w[5]), int(w[6]), w[7], int(w[8]),
                            int(w[9]), int(w[10]), int(w[11]));
        break;
    }
    case kGfxCmd_CreateSparseTexture:
    {
        const gfxcommand::SparseRecord r = d::Load<gfxcommand::SparseRecord>(ReadRecord(s, 32, true));
        const RectInt tile = D.CreateSparseTexture(r.args[0], int(r.args[1]), int(r.args[2]),
                                                   TextureFormat(r.args[3]), int(r.args[4]));
        uint32_t* result = static_cast<uint32_t*>(r.result);
        if (result != nullptr)
        {
            result[0] = uint32_t(tile.width);
            result[1] = uint32_t(tile.height);
        }
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_UploadSparseTextureTile:
    {
        uint32_t w[6];
        std::memcpy(w, ReadRecord(s, 24, false), 24);
        const uint8_t* data = w[4] != 0 ? ReadDataBlock(s, w[4], false) : nullptr;
        D.UploadSparseTextureTile(w[0], int(w[1]), int(w[2]), int(w[3]), data, int(w[4]), int(w[5]));
        ReleaseScratch();
        break;
    }

    // --- Frames, presentation, synchronisation and statistics
    case kGfxCmd_BeginFrame: D.BeginFrame(); break;
    case kGfxCmd_EndFrame: D.EndFrame(); break;
    case kGfxCmd_PresentFrame:
    {
        const gfxcommand::PresentRecord r = d::Load<gfxcommand::PresentRecord>(ReadRecord(s, 12, false));
        if (r.eye == -1)
            D.PresentFrame();
        else
            D.PresentFrameForEye(r.eye);
        if (r.signal & 1)
            m_PresentSemaphore.Signal();
        break;
    }
    case kGfxCmd_HandleInvalidState:
    {
        uint8_t* result = ReadPointer<uint8_t>(s);
        const bool ok = D.HandleInvalidState();
        if (result != nullptr)
            *result = ok ? 1 : 0;
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_FinishRendering: D.FinishRendering(); break;
    case kGfxCmd_FlushRendering:
        D.FlushRendering();
        m_ReplySemaphore.Signal();
        break;
    case kGfxCmd_InsertCPUFence: InsertFence(); break;
    case kGfxCmd_ReleaseThreadOwnership:
        D.AcquireThreadOwnership();
        SetRealGfxDeviceThreadOwnership();
        m_ReplySemaphore.Signal();
        m_OwnsDevice = true;
        break;
    case kGfxCmd_AcquireThreadOwnership:
        D.ReleaseThreadOwnership();
        m_ReplySemaphore.Signal();
        m_OwnsDevice = false;
        break;
    case kGfxCmd_SetActiveContext:
    {
        void* context = ReadPointer<void>(s);
        RenderSurfaceProxy* color = ReadPointer<RenderSurfaceProxy>(s);
        RenderSurfaceProxy* depth = ReadPointer<RenderSurfaceProxy>(s);
        D.SetActiveContext(context);
        if (color != nullptr)
            color->realSurface = D.GetBackBufferColorSurface();
        if (depth != nullptr)
            depth->realSurface = D.GetBackBufferDepthSurface();
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_ResetFrameStats: D.ResetFrameStats(); break;
    case kGfxCmd_BeginFrameStats:
        D.BeginFrameStats();
        s.ResetReaderWaitTime();
        break;
    case kGfxCmd_EndFrameStats:
        D.EndFrameStats();
        // The time this thread waited for commands is not rendering time.
        D.GetFrameStats().frameTime -= float(s.GetReaderWaitTime());
        break;
    case kGfxCmd_SaveStats: D.SaveStats(); break;
    case kGfxCmd_RestoreStats: D.RestoreStats(); break;
    case kGfxCmd_SynchronizeStats:
    {
        Mutex::AutoLock lock(m_StatsMutex);
        D.GetFrameStats().OnSynchronize();
        D.SynchronizeStats();
        D.GetFrameStats().CopyCountersTo(m_StatsCopy);
        break;
    }
    case kGfxCmd_Quit:
        m_Quit = true;
        m_ReplySemaphore.Signal();
        break;

    // --- Immediate mode
    case kGfxCmd_ImmediateVertex:
    case kGfxCmd_ImmediateNormal:
    case kGfxCmd_ImmediateTexCoordAll:
    {
        float v[3];
        std::memcpy(v, ReadRecord(s, 12, false), 12);
        if (id == kGfxCmd_ImmediateVertex)
            D.ImmediateVertex(v[0], v[1], v[2]);
        else if (id == kGfxCmd_ImmediateNormal)
            D.ImmediateNormal(v[0], v[1], v[2]);
        else
            D.ImmediateTexCoordAll(v[0], v[1], v[2]);
        break;
    }
    case kGfxCmd_ImmediateColor:
    {
        float v[4];
        std::memcpy(v, ReadRecord(s, 16, false), 16);
        D.ImmediateColor(v[0], v[1], v[2], v[3]);
        break;
    }
    case kGfxCmd_ImmediateTexCoord:
    {
        const uint8_t* p = ReadRecord(s, 16, false);
        int32_t unit;
        float v[3];
        std::memcpy(&unit, p, 4);
        std::memcpy(v, p + 4, 12);
        D.ImmediateTexCoord(unit, v[0], v[1], v[2]);
        break;
    }
    case kGfxCmd_ImmediateBegin:
    {
        const uint64_t pair = ReadU64(s);
        D.ImmediateBegin(int32_t(uint32_t(pair)), uint32_t(pair >> 32));
        break;
    }
    case kGfxCmd_ImmediateEnd: D.ImmediateEnd(); break;

    // --- Read-backs
    case kGfxCmd_CaptureScreenshot:
    {
        const gfxcommand::ScreenshotRecord r = d::Load<gfxcommand::ScreenshotRecord>(ReadRecord(s, 32, true));
        const bool ok = D.CaptureScreenshot(r.left, r.bottom, r.width, r.height, static_cast<uint8_t*>(r.destination));
        if (r.result != nullptr)
            *static_cast<uint8_t*>(r.result) = ok ? 1 : 0;
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_ReadbackImage:
    {
        const gfxcommand::ReadbackRecord r = d::Load<gfxcommand::ReadbackRecord>(ReadRecord(s, 40, true));
        const bool ok = D.ReadbackImage(*static_cast<ImageReference*>(r.image), r.args[0], r.args[1], r.args[2],
                                        r.args[3], r.args[4], r.args[5]);
        if (r.result != nullptr)
            *static_cast<uint8_t*>(r.result) = ok ? 1 : 0;
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_GetComputeBufferData:
    {
        const ComputeBufferID buffer = ReadU32(s);
        const uint64_t size = ReadA64(s);
        const uint64_t offset = ReadA64(s);
        void* destination = ReadPointer<void>(s);
        D.GetComputeBufferData(buffer, destination, size_t(size), size_t(offset));
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_ResolveComputeProgramResources:
    {
        const gfxcommand::ResolveComputeRecord r =
            d::Load<gfxcommand::ResolveComputeRecord>(ReadRecord(s, 40, true));
        D.ResolveComputeProgramResources(d::HolderHandle(static_cast<const ComputeHandleHolder*>(r.holder)),
                                         *reinterpret_cast<ComputeKernelDescription*>(r.kernel),
                                         reinterpret_cast<void*>(r.constantBuffers),
                                         reinterpret_cast<void*>(r.parameters), r.preResolved != 0);
        m_ReplySemaphore.Signal();
        break;
    }

    // --- Compute
    case kGfxCmd_SetComputeBufferData:
    {
        const ComputeBufferID buffer = ReadU32(s);
        const uint64_t size = ReadA64(s);
        const uint64_t offset = ReadA64(s);
        const uint8_t* data = ReadStreamed(s, size);
        D.SetComputeBufferData(buffer, size != 0 ? data : nullptr, size_t(size), size_t(offset));
        break;
    }
    case kGfxCmd_SetComputeBufferCounterValue:
    {
        const ComputeBufferID buffer = ReadU32(s);
        D.SetComputeBufferCounterValue(buffer, ReadU32(s));
        break;
    }
    case kGfxCmd_CopyComputeBufferCount:
    {
        const ComputeBufferID source = ReadU32(s);
        const ComputeBufferID destination = ReadU32(s);
        D.CopyComputeBufferCount(source, destination, ReadU32(s));
        break;
    }
    case kGfxCmd_SetRandomWriteTargetTexture:
    {
        const int index = int32_t(ReadU32(s));
        D.SetRandomWriteTargetTexture(index, ReadU32(s));
        break;
    }
    case kGfxCmd_SetRandomWriteTargetBuffer:
    {
        const int index = int32_t(ReadU32(s));
        D.SetRandomWriteTargetBuffer(index, ReadU32(s));
        break;
    }
    case kGfxCmd_ClearRandomWriteTargets: D.ClearRandomWriteTargets(); break;
    case kGfxCmd_CreateComputeProgram:
    {
        ComputeHandleHolder* holder = ReadPointer<ComputeHandleHolder>(s);
        const uint64_t size = ReadA64(s);
        const uint8_t* code = ReadStreamed(s, size);
        holder->handle = D.CreateComputeProgram(size != 0 ? code : nullptr, size_t(size)).object;
        break;
    }
    case kGfxCmd_DestroyComputeProgram:
    {
        ComputeHandleHolder* holder = ReadPointer<ComputeHandleHolder>(s);
        if (holder != nullptr)
        {
            ComputeProgramHandle handle = d::HolderHandle(holder);
            if (handle.object != nullptr)
                D.DestroyComputeProgram(handle);
            QUARN_FREE(kMemGfxThread, holder);
        }
        break;
    }
    case kGfxCmd_CreateComputeConstantBuffers:
    case kGfxCmd_DestroyComputeConstantBuffers:
    {
        const uint32_t count = ReadU32(s);
        ComputeHandleHolder* holders[kMaxComputeConstantBuffers] = {};
        const bool fits = d::CheckConstantBufferCount(count);
        // Every holder is read even when refused, so the stream stays in step.
        for (uint32_t i = 0; i < count; ++i)
        {
            ComputeHandleHolder* holder = ReadPointer<ComputeHandleHolder>(s);
            if (i < uint32_t(kMaxComputeConstantBuffers))
                holders[i] = holder;
        }
        if (!fits)
            break;
        ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
        if (id == kGfxCmd_CreateComputeConstantBuffers)
        {
            uint32_t sizes[kMaxComputeConstantBuffers] = {};
            for (uint32_t i = 0; i < count; ++i)
                sizes[i] = holders[i] != nullptr ? holders[i]->size : 0;
            D.CreateComputeConstantBuffers(int(count), sizes, handles);
            for (uint32_t i = 0; i < count; ++i)
                if (holders[i] != nullptr)
                    holders[i]->handle = reinterpret_cast<void*>(uintptr_t(handles[i]));
        }
        else
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                handles[i] = d::HolderBuffer(holders[i]);
                if (holders[i] != nullptr)
                    QUARN_FREE(kMemGfxThread, holders[i]);
            }
            D.DestroyComputeConstantBuffers(int(count), handles);
        }
        break;
    }
    case kGfxCmd_UpdateComputeConstantBuffers:
    {
        const uint32_t count = ReadU32(s);
        const uint32_t dirtyMask = ReadU32(s);
        const bool fits = d::CheckConstantBufferCount(count);
        ComputeBufferID buffers[kMaxComputeConstantBuffers] = {};
        uint32_t sizes[kMaxComputeConstantBuffers] = {};
        uint32_t offsets[kMaxComputeConstantBuffers] = {};
        int bindPoints[kMaxComputeConstantBuffers] = {};
        for (uint32_t i = 0; i < count; ++i)
        {
            const ComputeHandleHolder* holder = ReadPointer<ComputeHandleHolder>(s);
            const uint32_t size = ReadU32(s);
            const uint32_t offset = ReadU32(s);
            const int bind = int32_t(ReadU32(s));
            if (i >= uint32_t(kMaxComputeConstantBuffers))
                continue;
            buffers[i] = d::HolderBuffer(holder);
            sizes[i] = size;
            offsets[i] = offset;
            bindPoints[i] = bind;
        }
        const uint64_t dataSize = ReadA64(s);
        const uint8_t* data = ReadStreamed(s, dataSize);
        if (fits)
            D.UpdateComputeConstantBuffers(int(count), buffers, dirtyMask, dataSize != 0 ? data : nullptr, sizes,
                                           offsets, bindPoints);
        break;
    }
    case kGfxCmd_UpdateComputeResources:
    {
        const uint32_t n = ReadU32(s);
        dynamic_array<uint8_t> textures(kMemTempAlloc), samplers(kMemTempAlloc), buffers(kMemTempAlloc),
            images(kMemTempAlloc), counters(kMemTempAlloc);
        const auto take = [&](dynamic_array<uint8_t>& into, uint32_t bytes) {
            into.resize_uninitialized(bytes);
            if (bytes != 0)
                std::memcpy(into.data(), ReadRecord(s, bytes, false), bytes);
        };
        take(textures, n * kComputeTextureEntrySize);
        const uint32_t m = ReadU32(s);
        take(samplers, m * 4);
        const uint32_t k = ReadU32(s);
        take(buffers, k * kComputeBufferEntrySize);
        const uint32_t j = ReadU32(s);
        take(images, j * kComputeImageEntrySize);
        const bool hasCounters = ReadU32(s) != 0;
        take(counters, hasCounters ? k * kComputeCounterEntrySize : 0);
        D.UpdateComputeResources(int(n), n ? textures.data() : nullptr, int(m),
                                 m ? reinterpret_cast<const uint32_t*>(samplers.data()) : nullptr, int(k),
                                 k ? buffers.data() : nullptr, int(j), j ? images.data() : nullptr,
                                 hasCounters ? reinterpret_cast<const ComputeBufferCounter*>(counters.data())
                                             : nullptr);
        break;
    }
    case kGfxCmd_SetComputeProgram: D.SetComputeProgram(d::HolderHandle(ReadPointer<ComputeHandleHolder>(s))); break;
    case kGfxCmd_DispatchComputeProgram:
    {
        const ComputeHandleHolder* holder = ReadPointer<ComputeHandleHolder>(s);
        const int x = int32_t(ReadU32(s));
        const int y = int32_t(ReadU32(s));
        const int z = int32_t(ReadU32(s));
        D.DispatchComputeProgram(d::HolderHandle(holder), x, y, z);
        break;
    }
    case kGfxCmd_DispatchComputeProgramIndirect:
    {
        const ComputeHandleHolder* holder = ReadPointer<ComputeHandleHolder>(s);
        const ComputeBufferID args = ReadU32(s);
        D.DispatchComputeProgramIndirect(d::HolderHandle(holder), args, ReadU32(s));
        break;
    }
    case kGfxCmd_DrawWithoutVertexBuffers:
    {
        const int32_t topology = int32_t(ReadU32(s));
        const int vertices = int32_t(ReadU32(s));
        D.DrawWithoutVertexBuffers(topology, vertices, int32_t(ReadU32(s)));
        break;
    }
    case kGfxCmd_DrawWithoutVertexBuffersIndirect:
    {
        const int32_t topology = int32_t(ReadU32(s));
        const ComputeBufferID args = ReadU32(s);
        D.DrawWithoutVertexBuffersIndirect(topology, args, ReadU32(s));
        break;
    }
    case kGfxCmd_DrawIndexedWithoutVertexBuffers:
    {
        const int32_t topology = int32_t(ReadU32(s));
        GfxBuffer* indexBuffer = d::RealBuffer(ReadPointer<void>(s));
        const int indexCount = int32_t(ReadU32(s));
        const int instances = int32_t(ReadU32(s));
        D.DrawIndexedWithoutVertexBuffers(topology, indexBuffer, indexCount, instances, int32_t(ReadU32(s)));
        break;
    }
    case kGfxCmd_DrawIndexedWithoutVertexBuffersIndirect:
    {
        const int32_t topology = int32_t(ReadU32(s));
        GfxBuffer* indexBuffer = d::RealBuffer(ReadPointer<void>(s));
        const ComputeBufferID args = ReadU32(s);
        D.DrawIndexedWithoutVertexBuffersIndirect(topology, indexBuffer, args, ReadU32(s));
        break;
    }

    // --- Plug-ins, VR and asynchronous uploads
    case kGfxCmd_CallPluginRenderEventOnAll: D.CallPluginRenderEventOnAll(int32_t(ReadU32(s))); break;
    case kGfxCmd_CallPluginEventWithData:
    {
        QuarnRenderingEventAndData callback = reinterpret_cast<QuarnRenderingEventAndData>(ReadA64(s));
        const int32_t eventID = int32_t(ReadU32(s));
        const uint64_t size = ReadA64(s);
        void* data = size != 0 ? const_cast<uint8_t*>(ReadInlineOrStreamed(s, size)) : ReadPointer<void>(s);
        D.CallPluginEventWithData(callback, eventID, data);
        break;
    }
    case kGfxCmd_CallPluginRenderEvent:
    {
        QuarnRenderingEvent callback = reinterpret_cast<QuarnRenderingEvent>(ReadA64(s));
        D.CallPluginRenderEvent(callback, int32_t(ReadU32(s)));
        break;
    }
    case kGfxCmd_SendVRDeviceEvent:
    {
        const int32_t eventID = int32_t(ReadU32(s));
        D.SendVRDeviceEvent(eventID, ReadPointer<void>(s));
        break;
    }
    case kGfxCmd_SetActiveDisplay: D.SetActiveDisplay(int32_t(ReadU32(s))); break;
    case kGfxCmd_ExecuteAsyncUpload:
    {
        const int kind = int32_t(ReadU32(s));
        const int uploadId = int32_t(ReadU32(s));
        D.ExecuteAsyncUpload(kind, uploadId, ReadU32(s));
        break;
    }
    case kGfxCmd_WaitForAsyncUpload:
    {
        const uint32_t fence = ReadU32(s);
        const uint8_t* record = ReadRecord(s, 16, true);
        const void* object = d::Load<const void*>(record);
        const int kind = int(int64_t(d::Load<uint64_t>(record + 8)));
        D.WaitForAsyncUpload(fence, object, kind, int32_t(ReadU32(s)));
        break;
    }
    case kGfxCmd_SignalDynamicVBOFrame: D.SignalDynamicVBOFrame(ReadU32(s)); break;
    case kGfxCmd_DynamicVBOChunkRelease:
    {
        const gfxcommand::ChunkUploadRecord r = d::Load<gfxcommand::ChunkUploadRecord>(ReadRecord(s, 40, true));
        DynamicVBOChunkHandle chunk = r.chunk;
        DynamicVBO* vbo = D.IsValidState() ? D.GetDynamicVBO() : nullptr;
        const bool ok = vbo != nullptr && vbo->GetChunk(r.stride, r.vertexCount, r.indexCount, r.renderMode, chunk);
        if (!ok)
            chunk.vbPtr = chunk.ibPtr = nullptr;
        // The data is read in any case so that the stream stays in step.
        s.ReadStreamingData(chunk.vbPtr, r.stride * r.vertexCount, 4, kStreamPieceSize);
        if (r.indexCount != 0)
            s.ReadStreamingData(chunk.ibPtr, r.indexCount * 2, 4, kStreamPieceSize);
        if (ok)
            vbo->ReleaseChunk(chunk, r.vertexCount, r.indexCount);
        m_DynamicChunk = chunk;
        m_DynamicChunkUploaded = ok;
        break;
    }
    case kGfxCmd_DynamicVBODraw:
    {
        const gfxcommand::ChunkDrawRecord r = d::Load<gfxcommand::ChunkDrawRecord>(ReadRecord(s, 48, true));
        DynamicVBODrawRange local[4];
        dynamic_array<DynamicVBODrawRange> many(kMemTempAlloc);
        DynamicVBODrawRange* ranges = local;
        if (r.rangeCount > 4)
        {
            many.resize_uninitialized(r.rangeCount);
            ranges = many.data();
        }
        if (r.rangeCount != 0)
            std::memcpy(static_cast<void*>(ranges), ReadRecord(s, r.rangeCount * 20, false), size_t(r.rangeCount) * 20);
        DynamicVBO* vbo = D.IsValidState() ? D.GetDynamicVBO() : nullptr;
        // A chunk that geometry jobs write: they finish before it is drawn. One whose jobs got
        // no memory draws nothing (its ranges are not the uploaded chunk's).
        const DynamicVBOChunkHandle* jobChunk = nullptr;
        bool reservedForJobs = false;
        for (size_t k = 0; k < m_JobChunks.size() && r.chunk.id != kDynamicVBONoChunk; ++k)
            if (m_JobChunks[k].reserved.id == r.chunk.id && m_JobChunks[k].reserved.frame == r.chunk.frame)
            {
                reservedForJobs = true;
                if (m_JobChunks[k].written.id != kDynamicVBONoChunk)
                    jobChunk = &m_JobChunks[k].written;
            }
        if (jobChunk != nullptr)
        {
            D.CompletePendingDynamicVBOGeometryJob();
            if (vbo != nullptr)
                vbo->DrawChunk(*jobChunk, r.shaderChannels, r.availableChannels, d::ResolveDecl(r.vertexDecl, D),
                               r.rangeCount ? ranges : nullptr, int(r.rangeCount));
        }
        else if (!reservedForJobs && vbo != nullptr && m_DynamicChunkUploaded)
            vbo->DrawChunk(m_DynamicChunk, r.shaderChannels, r.availableChannels, d::ResolveDecl(r.vertexDecl, D),
                           r.rangeCount ? ranges : nullptr, int(r.rangeCount));
        break;
    }

    // --- Streams nothing in this system writes
    case kGfxCmd_SwitchStream:
    {
        ThreadedStreamBuffer* stream = ReadPointer<ThreadedStreamBuffer>(s);
        if (stream != nullptr)
            m_CurrentStream = stream;
        break;
    }
    case kGfxCmd_ReturnToMainStream:
        ReadA64(s);
        m_CurrentStream = m_MainStream;
        break;

    case kGfxCmd_CallDisplayList: ReplayCallDisplayList(s); break;
    case kGfxCmd_EndDisplayList: ReplayEndDisplayList(); break;
    default:
        return false;
    }
    return true;
}
