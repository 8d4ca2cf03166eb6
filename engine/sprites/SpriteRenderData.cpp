#include "engine/sprites/SpriteRenderData.h"

#include <cstring>
#include <type_traits>
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/DefaultVertexStreams.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/sprites/SpriteRenderSupport.h"
#include "engine/sprites/SpriteTransferTypes.h"

namespace spriterenderdata_detail
{
GfxDevice* Device()
{
    return IsGfxDevice() ? GetGfxDevice() : nullptr;
}

// A vertex of the legacy layout: position, and texture coordinates when its version is 1.
struct SpriteVertex
{
    Vector3f pos;
    StoredVector2f uv;
    static const char* GetTypeString() { return "SpriteVertex"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(pos, "pos");
        if (transfer.IsVersion(1))
            transfer.Transfer(uv, "uv");
    }
};

void SwapIndexPairs(dynamic_array<uint8_t>& bytes)
{
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = t;
    }
}

template <typename T>
constexpr bool IsLegacyCapable()
{
    return std::is_same_v<T, TypeTreeReadTransfer>;
}
} // namespace spriterenderdata_detail

// ---- device mesh

SpriteDeviceMesh* SpriteDeviceMesh::Create(MemLabelId label)
{
    SpriteDeviceMesh* m = new (label, alignof(SpriteDeviceMesh), __FILE__, __LINE__) SpriteDeviceMesh;
    m->label = label;
    m->refCount.store(1, std::memory_order_relaxed);
    m->indexBuffer = nullptr;
    for (Stream& s : m->vertexBuffers)
        s = Stream{nullptr, 0};
    m->vertexFormat = nullptr;
    return m;
}

void SpriteDeviceMesh::ReleaseBuffers()
{
    GfxDevice* device = spriterenderdata_detail::Device();
    if (indexBuffer != nullptr && device != nullptr)
        device->DeleteBuffer(indexBuffer);
    indexBuffer = nullptr;
    for (Stream& s : vertexBuffers)
    {
        if (s.buffer != nullptr && device != nullptr)
            device->DeleteBuffer(s.buffer);
        s = Stream{nullptr, 0};
    }
}

bool SpriteDeviceMesh::HasBuffers() const
{
    return indexBuffer != nullptr || vertexBuffers[0].buffer != nullptr;
}

void SpriteDeviceMesh::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ReleaseBuffers();
    const MemLabelId own = label;
    SpriteDeviceMesh* self = this;
    QuarnDeleteObject(self, own);
}

// ---- render data

SpriteRenderData::SpriteRenderData()
    : textureRect(), textureRectOffset(0, 0), atlasRectOffset(-1, -1), uvTransform(1, 0, 1, 0),
      downscaleMultiplier(1.0f), settingsRaw(0), m_MeshData(SharedMeshData::Create(kMemSprites)),
      m_DeviceMesh(SpriteDeviceMesh::Create(kMemSprites)), m_GeometryStale(true), m_DeviceMeshStale(true)
{
}

SpriteRenderData::SpriteRenderData(const SpriteRenderData& o)
    : texture(o.texture), alphaTexture(o.alphaTexture), textureRect(o.textureRect),
      textureRectOffset(o.textureRectOffset), atlasRectOffset(o.atlasRectOffset), uvTransform(o.uvTransform),
      downscaleMultiplier(o.downscaleMultiplier), settingsRaw(o.settingsRaw), m_MeshData(o.m_MeshData),
      m_DeviceMesh(o.m_DeviceMesh), m_GeometryStale(o.m_GeometryStale), m_DeviceMeshStale(o.m_DeviceMeshStale)
{
    if (m_MeshData != nullptr)
        m_MeshData->AddRef();
    if (m_DeviceMesh != nullptr)
        m_DeviceMesh->AddRef();
}

SpriteRenderData& SpriteRenderData::operator=(const SpriteRenderData& o)
{
    if (this == &o)
        return *this;
    if (o.m_MeshData != nullptr)
        o.m_MeshData->AddRef();
    if (o.m_DeviceMesh != nullptr)
        o.m_DeviceMesh->AddRef();
    if (m_MeshData != nullptr)
        m_MeshData->Release();
    if (m_DeviceMesh != nullptr)
        m_DeviceMesh->Release();
    texture = o.texture;
    alphaTexture = o.alphaTexture;
    textureRect = o.textureRect;
    textureRectOffset = o.textureRectOffset;
    atlasRectOffset = o.atlasRectOffset;
    uvTransform = o.uvTransform;
    downscaleMultiplier = o.downscaleMultiplier;
    settingsRaw = o.settingsRaw;
    m_MeshData = o.m_MeshData;
    m_DeviceMesh = o.m_DeviceMesh;
    m_GeometryStale = o.m_GeometryStale;
    m_DeviceMeshStale = o.m_DeviceMeshStale;
    return *this;
}

SpriteRenderData::~SpriteRenderData()
{
    Release();
}

void SpriteRenderData::Release()
{
    if (m_DeviceMesh != nullptr)
    {
        // Copies and render nodes may still draw with the shared buffers: the last reference
        // frees them.
        m_DeviceMesh->Release();
        m_DeviceMesh = nullptr;
    }
    if (m_MeshData != nullptr)
    {
        m_MeshData->Release();
        m_MeshData = nullptr;
    }
}

SharedMeshData* SpriteRenderData::AcquireMeshData() const
{
    if (m_MeshData != nullptr)
        m_MeshData->AddRef();
    return m_MeshData;
}

SharedMeshData* SpriteRenderData::AcquireWritableMeshData()
{
    MakeMeshDataUnique();
    return AcquireMeshData();
}

void SpriteRenderData::MakeMeshDataUnique()
{
    if (m_MeshData == nullptr)
    {
        m_MeshData = SharedMeshData::Create(kMemSprites);
        return;
    }
    if (m_MeshData->refCount.load(std::memory_order_acquire) == 1)
        return;
    SharedMeshData* copy = new (kMemSprites, alignof(SharedMeshData), __FILE__, __LINE__) SharedMeshData(*m_MeshData, kMemSprites);
    copy->label = kMemSprites;
    m_MeshData->Release();
    m_MeshData = copy;
}

void SpriteRenderData::MakeDeviceMeshUnique()
{
    if (m_DeviceMesh != nullptr && m_DeviceMesh->refCount.load(std::memory_order_acquire) == 1)
        return;
    if (m_DeviceMesh != nullptr)
        m_DeviceMesh->Release();
    m_DeviceMesh = SpriteDeviceMesh::Create(kMemVertexData);
}

void SpriteRenderData::MarkMeshChanged()
{
    MakeDeviceMeshUnique();
    m_DeviceMesh->ReleaseBuffers();
    SetBothFlags();
}

void SpriteRenderData::ReleaseGPUBuffers()
{
    MakeDeviceMeshUnique();
    m_DeviceMesh->ReleaseBuffers();
    m_GeometryStale = false;
    m_DeviceMeshStale = true;
}

void RefreshSpriteTextureCoordinates(uint8_t* uv, uint32_t uvStride, const uint8_t* positions, uint32_t positionStride,
                                     uint32_t vertexCount, float textureWidth, float textureHeight,
                                     const Vector4f& t, const Rectf& rect, float multiplier, uint32_t rotation)
{
    if (rotation >= 4 || uv == nullptr || positions == nullptr || textureWidth <= 0.0f || textureHeight <= 0.0f)
        return;
    const float u0 = rect.x / textureWidth, u1 = (rect.x + rect.width) / textureWidth;
    const float v0 = rect.y / textureHeight, v1 = (rect.y + rect.height) / textureHeight;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        float p[2];
        std::memcpy(p, positions + size_t(i) * positionStride, sizeof(p));
        float u = (p[0] * t.x + t.y) / textureWidth;
        float v = (p[1] * t.z + t.w) / textureHeight;
        if (rotation == 1 || rotation == 3)
            u = u0 + u1 - u;
        if (rotation == 2 || rotation == 3)
            v = v0 + v1 - v;
        const float out[2] = {u * multiplier, v * multiplier};
        std::memcpy(uv + size_t(i) * uvStride, out, sizeof(out));
    }
}

void SpriteRenderData::RefreshGeometry(bool force, const Vector2f& pivot, const Rectf& rect)
{
    if (!m_GeometryStale && !force)
        return;
    Texture2D* tex = texture.Dereference();
    if (tex == nullptr)
        return;
    SharedMeshData* data = AcquireWritableMeshData();
    VertexData& vd = data->vertexData;
    const uint32_t count = vd.GetVertexCount();
    if (count != 0 && vd.HasChannel(kShaderChannelTexCoord0) && vd.HasChannel(kShaderChannelVertex) &&
        vd.GetChannel(kShaderChannelTexCoord0).format == kChannelFormatFloat &&
        vd.GetChannel(kShaderChannelTexCoord0).dimension >= 2 &&
        vd.GetChannel(kShaderChannelVertex).format == kChannelFormatFloat &&
        vd.GetChannel(kShaderChannelVertex).dimension >= 2)
    {
        const VertexChannelPointer uv = vd.GetChannelPointer(kShaderChannelTexCoord0, 0);
        const VertexChannelPointer pos = vd.GetChannelPointer(kShaderChannelVertex, 0);
        GenerateSpriteUVs(uv.data, uv.stride, pos.data, pos.stride, count, *tex, pivot, rect, uvTransform, textureRect,
                          downscaleMultiplier, textureRectOffset, GetPackingRotation());
    }
    data->Release();
    m_GeometryStale = false;
    m_DeviceMeshStale = true;
}

void SpriteRenderData::UploadDeviceMesh()
{
    if (!m_DeviceMeshStale)
        return;
    MakeDeviceMeshUnique();
    m_DeviceMesh->ReleaseBuffers();
    GfxDevice* device = spriterenderdata_detail::Device();
    SharedMeshData* data = AcquireMeshData();
    if (data == nullptr)
        return;
    const VertexData& vd = data->vertexData;
    const uint32_t count = vd.GetVertexCount();
    for (int s = 0; s < kMaxVertexStreams && device != nullptr; ++s)
    {
        const StreamInfo& stream = vd.GetStream(s);
        if (count == 0 || stream.channelMask == 0 || vd.GetDataPtr() == nullptr)
            continue;
        const uint64_t bytes = uint64_t(count) * stream.stride;
        if (uint64_t(stream.offset) + bytes > vd.GetDataSize())
            continue;
        GfxBufferDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.size = bytes;
        desc.target = kGfxBufferTargetVertex;
        desc.usage = 1;
        GfxBuffer* buffer = device->CreateBuffer(desc, vd.GetDataPtr() + stream.offset, 0);
        if (buffer != nullptr)
            device->SetBufferName(buffer, "Sprite-Mesh-VB");
        m_DeviceMesh->vertexBuffers[s] = SpriteDeviceMesh::Stream{buffer, stream.stride};
    }
    m_DeviceMesh->vertexFormat = GetMeshVertexFormatManager().GetVertexFormat(vd.GetChannelLayout());
    if (data->indexBuffer.size() >= 2 && device != nullptr)
    {
        GfxBufferDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.size = (data->indexBuffer.size() / 2) * 2;
        desc.target = kGfxBufferTargetIndex;
        GfxBuffer* buffer = device->CreateBuffer(desc, data->indexBuffer.data(), 0);
        if (buffer != nullptr)
            device->SetBufferName(buffer, "Sprite-Mesh-IB");
        m_DeviceMesh->indexBuffer = buffer;
    }
    data->Release();
    m_DeviceMeshStale = false;
}

bool SpriteRenderData::GetDrawBuffers(const SharedMeshData* meshData, const SpriteDeviceMesh* deviceMesh,
                                      uint32_t channelMask, SpriteDrawBuffers& out, DrawBuffersRange& range,
                                      int declarationVariant)
{
    if (meshData == nullptr || deviceMesh == nullptr || deviceMesh->vertexFormat == nullptr ||
        meshData->GetVertexCount() == 0 || deviceMesh->indexBuffer == nullptr || meshData->subMeshes.empty() ||
        out.streams == nullptr)
        return false;
    GfxDevice* device = spriterenderdata_detail::Device();
    if (device == nullptr)
        return false;
    out.indexBuffer = deviceMesh->indexBuffer;
    out.streamCount = 0;
    for (int s = 0; s < 4; ++s)
    {
        if (deviceMesh->vertexBuffers[s].buffer == nullptr)
            break;
        out.streams[out.streamCount++] = VertexStreamSource{deviceMesh->vertexBuffers[s].buffer, deviceMesh->vertexBuffers[s].stride};
    }
    const uint32_t vertexCount = meshData->GetVertexCount();
    AddDefaultVertexStreams(*device, out.streams, out.streamCount, vertexCount, channelMask & 0xFFu,
                            deviceMesh->vertexFormat->GetChannelMask());
    if (out.streamCount == 0)
        return false;
    out.vertexDeclaration = deviceMesh->vertexFormat->GetVertexDeclaration(channelMask, nullptr, declarationVariant);
    const SubMesh& sm = meshData->subMeshes[0];
    std::memset(&range, 0, sizeof(range));
    range.topology = uint32_t(sm.topology);
    range.firstIndexByte = sm.firstByte;
    range.indexCount = sm.indexCount;
    range.baseVertex = 0;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    return true;
}

// ---- serialized form

template <typename TransferFunction>
void SpriteRenderData::Transfer(TransferFunction& transfer)
{
    namespace d = spriterenderdata_detail;
    transfer.SetVersion(2);
    transfer.Transfer(texture, "texture");
    transfer.Transfer(alphaTexture, "alphaTexture");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        if (transfer.IsReading() || transfer.IsWriting())
            MakeMeshDataUnique();
        SharedMeshData& s = *m_MeshData;
        bool legacy = false;
        if constexpr (d::IsLegacyCapable<TransferFunction>())
            legacy = transfer.IsVersionAtMost(1);
        transfer.Transfer(s.subMeshes, "m_SubMeshes");
        transfer.Align();
        if (legacy)
        {
            dynamic_array<d::SpriteVertex> vertices(kMemTempAlloc);
            dynamic_array<uint16_t> indices(kMemTempAlloc);
            transfer.Transfer(vertices, "vertices");
            transfer.Align();
            transfer.Transfer(indices, "indices");
            transfer.Align();
            if (!vertices.empty() && !indices.empty())
            {
                s.indexBuffer.resize_uninitialized(indices.size() * 2);
                std::memcpy(s.indexBuffer.data(), indices.data(), indices.size() * 2);
                VertexData fresh;
                fresh.SetOwnerLabel(kMemVertexData);
                s.vertexData.Swap(fresh);
                const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
                s.vertexData.Resize(uint32_t(vertices.size()), mask, 0, kDefaultStreamMasks, kDefaultChannelFormats);
                const VertexChannelPointer pos = s.vertexData.GetChannelPointer(kShaderChannelVertex, 0);
                const VertexChannelPointer uv = s.vertexData.GetChannelPointer(kShaderChannelTexCoord0, 0);
                for (size_t i = 0; i < vertices.size(); ++i)
                {
                    if (pos.data != nullptr)
                        std::memcpy(pos.data + i * pos.stride, &vertices[i].pos, 12);
                    if (uv.data != nullptr)
                        std::memcpy(uv.data + i * uv.stride, &vertices[i].uv, 8);
                }
                s.subMeshes.clear();
                SubMesh sm;
                sm.firstByte = 0;
                sm.indexCount = uint32_t(indices.size());
                sm.topology = kMeshTopologyTriangles;
                sm.firstVertex = 0;
                sm.vertexCount = uint32_t(vertices.size());
                sm.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
                s.subMeshes.push_back(sm);
            }
        }
        else
        {
            transfer.Transfer(s.indexBuffer, "m_IndexBuffer");
            transfer.Align();
            const bool swapped = transfer.IsReading() && transfer.ConvertEndianess();
            if (swapped)
                d::SwapIndexPairs(s.indexBuffer);
            transfer.Transfer(s.vertexData, "m_VertexData");
            if (swapped)
                s.vertexData.SwapByteOrder();
            transfer.Align();
        }
        StoredRectf rect(textureRect);
        transfer.Transfer(rect, "textureRect");
        StoredVector2f offset(textureRectOffset), atlasOffset(atlasRectOffset);
        transfer.Transfer(offset, "textureRectOffset");
        transfer.Transfer(atlasOffset, "atlasRectOffset");
        transfer.Transfer(settingsRaw, "settingsRaw");
        StoredVector4f uvT(uvTransform);
        transfer.Transfer(uvT, "uvTransform");
        transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
        if (transfer.IsReading())
        {
            textureRect = rect.Get();
            textureRectOffset = offset.Get();
            atlasRectOffset = atlasOffset.Get();
            uvTransform = uvT.Get();
            // The mesh changed under any device buffers this copy shared.
            MakeDeviceMeshUnique();
        }
    }
}

INSTANTIATE_TEMPLATE_TRANSFER(SpriteRenderData)
