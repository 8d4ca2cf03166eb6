// The device half of meshes: buffer sets, lazy uploads, skin arrays and buffers, stream lists
// and draw ranges for render nodes.
#include "engine/graphics/mesh/MeshRenderingData.h"

#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/mesh/DefaultVertexStreams.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/StripConversion.h"
#include "engine/graphics/mesh/VertexFormat.h"

namespace meshrenderingdata_detail
{
MeshDeviceHooks g_DeviceHooks;
MeshPhysicsHooks g_PhysicsHooks;

void ReleaseSharedMeshDataHook(SharedMeshData* data)
{
    data->Release();
}

void InstallHooksCallback(void*)
{
    GfxModuleHooks hooks = GetGfxModuleHooks();
    FillMeshModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
}
RegisterRuntimeInitializeAndCleanup g_MeshHooksRegistration(&InstallHooksCallback, nullptr, 0);

GfxBufferDesc MakeDesc(uint64_t size, uint32_t target, uint8_t meshFlags)
{
    GfxBufferDesc desc = {};
    desc.size = size;
    desc.target = target;
    desc.usage = (meshFlags & kMeshDynamicBuffers) != 0 ? kGfxBufferModeDynamic : kGfxBufferModeImmutable;
    desc.stride = (meshFlags & kMeshSecondBufferUsage) != 0 ? 1u : 0u; // the second usage bit
    return desc;
}

bool SameDesc(const GfxBufferDesc& a, const GfxBufferDesc& b)
{
    return a.size == b.size && a.target == b.target && a.usage == b.usage && a.stride == b.stride;
}

// Updates an equal dynamic buffer in place, else re-creates it; named after the mesh.
void UploadBuffer(GfxDevice& device, GfxBuffer*& buffer, const GfxBufferDesc& desc, const void* data, const char* name)
{
    if (buffer != nullptr && SameDesc(buffer->GetDesc(), desc) &&
        (buffer->GetDesc().usage == kGfxBufferModeDynamic || buffer->GetDesc().usage == kGfxBufferModeStream))
    {
        device.UpdateBuffer(buffer, data, 0);
        return;
    }
    if (buffer != nullptr)
        device.DeleteBuffer(buffer);
    buffer = device.CreateBuffer(desc, data, 0);
    if (buffer != nullptr)
        device.SetBufferName(buffer, name);
}

void ReleaseBuffer(GfxDevice* device, GfxBuffer*& buffer)
{
    if (buffer != nullptr && device != nullptr)
        device->DeleteBuffer(buffer);
    buffer = nullptr;
}
} // namespace meshrenderingdata_detail

// --- Hooks ----------------------------------------------------------------------------------

void SetMeshDeviceHooks(const MeshDeviceHooks& hooks)
{
    meshrenderingdata_detail::g_DeviceHooks = hooks;
}
const MeshDeviceHooks& GetMeshDeviceHooks()
{
    return meshrenderingdata_detail::g_DeviceHooks;
}
void SetMeshPhysicsHooks(const MeshPhysicsHooks& hooks)
{
    meshrenderingdata_detail::g_PhysicsHooks = hooks;
}
const MeshPhysicsHooks& GetMeshPhysicsHooks()
{
    return meshrenderingdata_detail::g_PhysicsHooks;
}

int32_t GetVertexFormatDimensionMask(int32_t format)
{
    const MeshDeviceHooks& hooks = meshrenderingdata_detail::g_DeviceHooks;
    if (hooks.vertexFormatDimensionMask != nullptr)
        return hooks.vertexFormatDimensionMask(format);
    if (format < 0 || format >= 13)
        return 0;
    GfxDevice* device = IsGfxDevice() ? GetRealGfxDevice() : nullptr;
    if (device != nullptr)
    {
        const int32_t renderer = device->GetRenderer();
        if (renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3 || renderer == kGfxRendererGLCore)
        {
            const int32_t mask = GetGLESDriverInfo().vertexFormatDimensionMasks[format];
            // A back end that has not filled its table takes everything.
            bool filled = false;
            for (int f = 0; f < 13; ++f)
                filled = filled || GetGLESDriverInfo().vertexFormatDimensionMasks[f] != 0;
            if (filled)
                return mask;
        }
    }
    return 15;
}

bool MeshStripsConverted()
{
    const MeshDeviceHooks& hooks = meshrenderingdata_detail::g_DeviceHooks;
    if (hooks.queryTopologyFeature == nullptr)
        return false;
    return hooks.queryTopologyFeature(4) || hooks.queryTopologyFeature(5);
}

void FillMeshModuleHooks(GfxModuleHooks& hooks)
{
    hooks.releaseSharedMeshData = &meshrenderingdata_detail::ReleaseSharedMeshDataHook;
}

// --- Counted blocks ------------------------------------------------------------------------

MeshBuffers* MeshBuffers::Create(MemLabelId label)
{
    MeshBuffers* b = new (label, alignof(MeshBuffers), __FILE__, __LINE__) MeshBuffers;
    b->label = label;
    b->refCount.store(1, std::memory_order_relaxed);
    b->indexBuffer = nullptr;
    for (VertexStreamSource& s : b->streams)
        s = VertexStreamSource{nullptr, 0};
    b->vertexFormat = nullptr;
    return b;
}

void MeshBuffers::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    MeshBuffers* self = this;
    QuarnDeleteObject(self, self->label);
}

SkinnedVertexBuffer* SkinnedVertexBuffer::Create(MemLabelId label, GfxBuffer* buffer)
{
    SkinnedVertexBuffer* b = new (label, alignof(SkinnedVertexBuffer), __FILE__, __LINE__) SkinnedVertexBuffer;
    b->label = label;
    b->refCount.store(1, std::memory_order_relaxed);
    b->buffer = buffer;
    return b;
}

void SkinnedVertexBuffer::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    SkinnedVertexBuffer* self = this;
    QuarnDeleteObject(self, self->label);
}

// --- Mesh: buffers --------------------------------------------------------------------------

void Mesh::UnshareMeshBuffers()
{
    if (m_Buffers->refCount.load(std::memory_order_acquire) == 1)
        return;
    MeshBuffers* copy = MeshBuffers::Create(GetMemoryLabel());
    copy->indexBuffer = m_Buffers->indexBuffer;
    for (int s = 0; s < 4; ++s)
        copy->streams[s] = m_Buffers->streams[s];
    copy->vertexFormat = m_Buffers->vertexFormat;
    m_Buffers->Release();
    m_Buffers = copy;
}

void Mesh::ReleaseSkinBuffers()
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    for (GfxBuffer*& b : m_SkinBuffers)
        meshrenderingdata_detail::ReleaseBuffer(device, b);
}

void Mesh::UnloadFromGfxDevice()
{
    if (m_Buffers == nullptr)
        return;
    UnshareMeshBuffers();
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    meshrenderingdata_detail::ReleaseBuffer(device, m_Buffers->indexBuffer);
    for (VertexStreamSource& s : m_Buffers->streams)
    {
        meshrenderingdata_detail::ReleaseBuffer(device, s.buffer);
        s.stride = 0;
    }
    m_Buffers->vertexFormat = nullptr;
    ReleaseSkinBuffers();
    m_MeshFlags |= kMeshVertexDataChanged | kMeshIndexDataChanged;
}

void Mesh::ClearSkinCaches()
{
    UnshareMeshData();
    m_SharedData->skin2.clear_dealloc();
    m_SharedData->skin1.clear_dealloc();
}

void Mesh::AppendTriangleLists(dynamic_array<uint16_t>& indices)
{
    SharedMeshData& d = *m_SharedData;
    for (SubMesh& sm : d.subMeshes)
    {
        sm.triangleListFirstByte = 0;
        sm.triangleListIndexCount = 0;
        const uint64_t end = uint64_t(sm.firstByte) + 2ull * sm.indexCount;
        if (end > d.indexBuffer.size() || (sm.firstByte & 1u) != 0)
            continue;
        const uint16_t* p = reinterpret_cast<const uint16_t*>(d.indexBuffer.data() + sm.firstByte);
        const size_t before = indices.size();
        if (sm.topology == kMeshTopologyTriangleStrip && sm.indexCount >= 3)
        {
            indices.resize_uninitialized(before + 3 * size_t(CountStripTriangles(p, int(sm.indexCount))));
            WriteStripTriangles(p, int(sm.indexCount), indices.data() + before);
        }
        else if (sm.topology == kMeshTopologyQuads && sm.indexCount >= 4)
        {
            for (uint32_t q = 0; q + 4 <= sm.indexCount; q += 4)
            {
                const uint16_t tri[6] = {p[q], p[q + 1], p[q + 2], p[q], p[q + 2], p[q + 3]};
                indices.insert(indices.end(), tri, tri + 6);
            }
        }
        else
            continue;
        sm.triangleListFirstByte = uint32_t(2 * before);
        sm.triangleListIndexCount = uint32_t(indices.size() - before);
    }
}

void Mesh::UpdateGpuBuffers()
{
    namespace d = meshrenderingdata_detail;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr)
        return;

    // 1. Only the centre is tested; a finite centre whose squared length overflows counts.
    const Vector3f c = m_LocalAABB.center;
    const float lengthSquared = (c.x * c.x + c.y * c.y) + c.z * c.z;
    if (!std::isfinite(lengthSquared))
    {
        const Vector3f mn = m_LocalAABB.center - m_LocalAABB.extent;
        const Vector3f mx = m_LocalAABB.center + m_LocalAABB.extent;
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Mesh '%s': abnormal mesh bounds - most likely it has some invalid vertices (+/-inifinity "
                            "or NANs) due to errors exporting.\nMesh bounds min=(%.2f, %.2f, %.2f), max=(%.2f, %.2f, "
                            "%.2f). Please make sure the mesh is exported without any errors.",
                            GetName(), mn.x, mn.y, mn.z, mx.x, mx.y, mx.z);
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        Clear(true);
        return;
    }

    // 2. Triangle-list copies of strip and quad sub-meshes follow the stored indices.
    dynamic_array<uint16_t> temp(kMemTempAlloc);
    bool useTemp = false;
    if ((m_MeshFlags & kMeshIndexDataChanged) != 0)
    {
        bool needsCopies = false;
        for (const SubMesh& sm : m_SharedData->subMeshes)
            needsCopies = needsCopies || sm.topology == kMeshTopologyQuads || sm.topology == kMeshTopologyTriangleStrip;
        if (needsCopies)
        {
            const uint16_t* stored = m_SharedData->GetIndices();
            temp.assign(stored, stored + m_SharedData->GetIndexCount());
            UnshareMeshData();
            AppendTriangleLists(temp);
            useTemp = true;
        }
    }

    // 3. The device gives the extra reference back after it consumed the data.
    SharedMeshData* shared = m_SharedData;
    shared->AddRef();
    UnshareMeshBuffers();
    const char* name = GetName();

    // 4. Vertex streams.
    if ((m_MeshFlags & kMeshVertexDataChanged) != 0)
    {
        ReleaseSkinBuffers();
        const VertexData& vd = shared->vertexData;
        const uint32_t vertexCount = vd.GetVertexCount();
        for (int s = 0; s < 4; ++s)
        {
            const StreamInfo& stream = vd.GetStream(s);
            VertexStreamSource& out = m_Buffers->streams[s];
            if (stream.channelMask != 0 && vertexCount != 0 && vd.GetDataPtr() != nullptr)
            {
                const GfxBufferDesc desc = d::MakeDesc(uint64_t(stream.stride) * vertexCount, kGfxBufferTargetVertex, m_MeshFlags);
                d::UploadBuffer(*device, out.buffer, desc, vd.GetDataPtr() + stream.offset, name);
                out.stride = stream.stride;
            }
            else
            {
                d::ReleaseBuffer(device, out.buffer);
                out.stride = 0;
            }
        }
        m_Buffers->vertexFormat = GetMeshVertexFormatManager().GetVertexFormat(vd.GetChannelLayout());
    }

    // 5. Index buffer.
    if ((m_MeshFlags & kMeshIndexDataChanged) != 0)
    {
        const size_t count = useTemp ? temp.size() : shared->GetIndexCount();
        if (count < 1)
            d::ReleaseBuffer(device, m_Buffers->indexBuffer);
        else
        {
            const GfxBufferDesc desc = d::MakeDesc(2ull * count, kGfxBufferTargetIndex, m_MeshFlags);
            d::UploadBuffer(*device, m_Buffers->indexBuffer, desc,
                            useTemp ? static_cast<const void*>(temp.data()) : shared->indexBuffer.data(), name);
        }
    }

    // 6.
    if (GetGfxModuleHooks().releaseSharedMeshData != nullptr)
        device->ReleaseSharedMeshData(shared);
    else
        shared->Release(); // no module hook: the device layer copies what it is given
    m_MeshFlags &= uint8_t(~(kMeshVertexDataChanged | kMeshIndexDataChanged));
    ReleaseSkinBuffers();
}

void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    ClearSkinCaches();
    FormatVertices();
    if ((m_MeshFlags & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        UpdateGpuBuffers();
    if (m_IsReadable || HasBoneWeights())
        return;
    // Without a device nothing was uploaded: freeing the CPU copies would lose the mesh.
    if ((m_MeshFlags & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        return;
    UnshareMeshData();
    if (!m_KeepVertices)
        m_SharedData->vertexData.FreeData();
    if (!m_KeepIndices)
    {
        m_SharedData->indexBuffer.clear_dealloc();
        m_SharedData->indexBuffer.set_memory_label(kMemDynamicArray);
    }
}

const void* Mesh::GetSkinWeights(int bonesPerVertex)
{
    SharedMeshData& d = *m_SharedData;
    if (d.skin.empty())
        return nullptr;
    if (bonesPerVertex == 4)
        return d.skin.data();
    if (bonesPerVertex == 2)
    {
        if (d.skin2.size() != d.skin.size())
        {
            d.skin2.resize_uninitialized(d.skin.size());
            for (size_t i = 0; i < d.skin.size(); ++i)
            {
                const BoneWeights4& w = d.skin[i];
                const float sum = w.weight[0] + w.weight[1];
                BoneWeights2& out = d.skin2[i];
                // Two zero weights would divide by zero: the vertex follows its first bone.
                if (!(sum > 0.0f))
                {
                    out.weight[0] = 1.0f;
                    out.weight[1] = 0.0f;
                }
                else
                {
                    const float inv = 1.0f / sum;
                    out.weight[0] = w.weight[0] * inv;
                    out.weight[1] = w.weight[1] * inv;
                }
                out.boneIndex[0] = w.boneIndex[0];
                out.boneIndex[1] = w.boneIndex[1];
            }
        }
        return d.skin2.data();
    }
    if (bonesPerVertex == 1)
    {
        if (d.skin1.size() != d.skin.size())
        {
            d.skin1.resize_uninitialized(d.skin.size());
            for (size_t i = 0; i < d.skin.size(); ++i)
                d.skin1[i] = d.skin[i].boneIndex[0];
        }
        return d.skin1.data();
    }
    return nullptr;
}

GfxBuffer* Mesh::GetSkinBuffer(int bonesPerVertex)
{
    const void* weights = GetSkinWeights(bonesPerVertex);
    if (weights == nullptr)
        return nullptr;
    MeshDrawStreams streams;
    PrepareVertexStreams(streams, 0, nullptr);
    if (m_Buffers->indexBuffer == nullptr && m_SharedData->GetIndexCount() != 0)
        return nullptr;
    const int slot = bonesPerVertex == 4 ? 0 : (bonesPerVertex == 2 ? 1 : 2);
    if (m_SkinBuffers[slot] == nullptr)
    {
        GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
        if (device == nullptr)
            return nullptr;
        const uint32_t sizes[3] = {32, 16, 4};
        GfxBufferDesc desc = {};
        desc.size = uint64_t(GetVertexCount()) * sizes[slot];
        desc.target = kGfxBufferTargetVertex;
        m_SkinBuffers[slot] = device->CreateBuffer(desc, weights, 0);
    }
    return m_SkinBuffers[slot];
}

DrawBuffersRange GetSubMeshDrawRange(const SharedMeshData& data, int subMesh, bool stripsConverted)
{
    DrawBuffersRange r = {};
    if (subMesh < 0 || size_t(subMesh) >= data.subMeshes.size())
        return r;
    const SubMesh& sm = data.subMeshes[subMesh];
    r.topology = uint32_t(sm.topology);
    r.firstIndexByte = sm.firstByte;
    r.indexCount = sm.indexCount;
    r.baseVertex = 0;
    r.firstVertex = sm.firstVertex;
    r.vertexCount = sm.vertexCount;
    if ((!stripsConverted && sm.topology == kMeshTopologyQuads) ||
        (stripsConverted && sm.topology == kMeshTopologyTriangleStrip))
    {
        r.topology = kMeshTopologyTriangles;
        r.firstIndexByte = sm.triangleListFirstByte;
        r.indexCount = sm.triangleListIndexCount;
    }
    return r;
}

DrawBuffersRange Mesh::GetSubMeshDrawRange(int subMesh, bool stripsConverted) const
{
    return ::GetSubMeshDrawRange(*m_SharedData, subMesh, stripsConverted);
}

// --- Streams for a draw ----------------------------------------------------------------------

namespace meshrenderingdata_detail
{
// The shared body of both stream preparations.
bool PrepareStreams(const SharedMeshData& shared, const MeshBuffers& buffers, const MeshBuffers* additional,
                    const SharedMeshData* additionalShared, const SkinnedVertexBuffer* skinned,
                    const SkinnedVertexBuffer* previous, uint32_t& shaderChannels, MeshDrawStreams& out)
{
    out.Clear();
    const uint32_t vertexCount = shared.GetVertexCount();
    if (buffers.vertexFormat == nullptr || vertexCount == 0)
        return false;
    out.indexBuffer = buffers.indexBuffer;
    for (int s = 0; s < 4 && buffers.streams[s].buffer != nullptr; ++s)
        out.streams[out.streamCount++] = buffers.streams[s];
    if (skinned != nullptr)
    {
        out.streams[0].buffer = skinned->buffer;
        if (out.streamCount < 1)
            out.streamCount = 1;
    }
    uint32_t available = buffers.vertexFormat->GetChannelMask();
    const VertexFormat* extraFormat = nullptr;
    if (additional != nullptr)
    {
        int appended = 0;
        for (int s = 0; s < 4 && additional->streams[s].buffer != nullptr && out.streamCount < 4; ++s, ++appended)
            out.streams[out.streamCount++] = additional->streams[s];
        if (appended > 0 && additional->vertexFormat != nullptr)
        {
            available |= additional->vertexFormat->GetChannelMask();
            extraFormat = additional->vertexFormat;
        }
    }
    (void)additionalShared;
    if (previous != nullptr && out.streamCount <= 3)
    {
        out.streams[out.streamCount++] = VertexStreamSource{previous->buffer, out.streams[0].stride};
        available |= 1u << kShaderChannelNormal;
        shaderChannels |= 1u << kShaderChannelNormal;
        extraFormat = g_NormalOnlyStaticVertexFormat.GetVertexFormat();
    }
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device != nullptr)
    {
        // The default streams may add two; at most four go to the draw.
        VertexStreamSource scratch[6];
        int count = out.streamCount;
        for (int s = 0; s < count; ++s)
            scratch[s] = out.streams[s];
        AddDefaultVertexStreams(*device, scratch, count, vertexCount, shaderChannels, available);
        for (int s = out.streamCount; s < count && s < 4; ++s)
            out.streams[s] = scratch[s];
        out.streamCount = count < 4 ? count : 4;
    }
    out.vertexDeclaration = buffers.vertexFormat->GetVertexDeclaration(shaderChannels, extraFormat);
    return out.indexBuffer != nullptr || out.streamCount > 0;
}
} // namespace meshrenderingdata_detail

bool Mesh::PrepareVertexStreams(MeshDrawStreams& out, uint32_t shaderChannels, Mesh* additionalStreams)
{
    if ((m_IsReadable || m_KeepVertices) && (m_MeshFlags & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0)
        UpdateGpuBuffers();
    const MeshBuffers* additional = additionalStreams != nullptr ? &additionalStreams->GetMeshBuffers() : nullptr;
    return meshrenderingdata_detail::PrepareStreams(*m_SharedData, *m_Buffers, additional, nullptr, nullptr, nullptr,
                                                    shaderChannels, out);
}

void MeshRenderingData::Init(Mesh& mesh, Mesh* additionalStreams, int32_t id, SkinnedVertexBuffer* current,
                             SkinnedVertexBuffer* previous)
{
    sharedData = mesh.AcquireSharedMeshData();
    buffers = &mesh.GetMeshBuffers();
    buffers->AddRef();
    additionalSharedData = nullptr;
    additionalBuffers = nullptr;
    if (additionalStreams != nullptr)
    {
        additionalSharedData = additionalStreams->AcquireSharedMeshData();
        additionalBuffers = &additionalStreams->GetMeshBuffers();
        additionalBuffers->AddRef();
    }
    instanceID = id;
    skinnedBuffer = current;
    if (current != nullptr)
        current->AddRef();
    previousSkinnedBuffer = previous;
    if (previous != nullptr)
        previous->AddRef();
}

void MeshRenderingData::Release()
{
    if (sharedData != nullptr)
        sharedData->Release();
    if (additionalSharedData != nullptr)
        additionalSharedData->Release();
    if (buffers != nullptr)
        buffers->Release();
    if (additionalBuffers != nullptr)
        additionalBuffers->Release();
    if (skinnedBuffer != nullptr)
        skinnedBuffer->Release();
    if (previousSkinnedBuffer != nullptr)
        previousSkinnedBuffer->Release();
    sharedData = additionalSharedData = nullptr;
    buffers = additionalBuffers = nullptr;
    skinnedBuffer = previousSkinnedBuffer = nullptr;
}

bool MeshRenderingData::PrepareVertexStreams(uint32_t& shaderChannels, MeshDrawStreams& out,
                                             bool withPreviousFrameStream) const
{
    return meshrenderingdata_detail::PrepareStreams(*sharedData, *buffers, additionalBuffers, additionalSharedData,
                                                    skinnedBuffer, withPreviousFrameStream ? previousSkinnedBuffer : nullptr,
                                                    shaderChannels, out);
}

bool MeshRenderingData::PrepareDraw(uint32_t shaderChannels, int subMesh, MeshDrawStreams& out,
                                    DrawBuffersRange& range) const
{
    if (!PrepareVertexStreams(shaderChannels, out, false))
        return false;
    if (sharedData->subMeshes.empty())
        return false;
    if (subMesh < 0)
        subMesh = 0;
    if (size_t(subMesh) >= sharedData->subMeshes.size())
        subMesh = int(sharedData->subMeshes.size() - 1);
    range = ::GetSubMeshDrawRange(*sharedData, subMesh, MeshStripsConverted());
    return true;
}
