// The operations scripts and other subsystems build and edit meshes with: per-channel vertex
// setters, indices per sub-mesh, sub-mesh count, clearing, bounds, normals, bone weights, bind
// poses and transformed copies. Each validates first and leaves the mesh as it was on failure.
#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/StripConversion.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/Messages.h"

namespace meshoperations_detail
{
const uint32_t kMaxVertices = 65535;
const char* const kOutOfBounds =
    "Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";

bool IsLineOrPoint(int32_t topology)
{
    return topology == kMeshTopologyLines || topology == kMeshTopologyLineStrip || topology == kMeshTopologyPoints;
}

Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f(0, 0, 0);
}
} // namespace meshoperations_detail

// --- Vertex channels ---------------------------------------------------------------------------

void Mesh::SetVertices(const Vector3f* positions, size_t count)
{
    namespace d = meshoperations_detail;
    if (count > d::kMaxVertices)
    {
        WriteLogEntry("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.", 0, __FILE__,
                      __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    const uint32_t current = GetVertexCount();
    if (count < current)
    {
        const uint16_t* indices = m_SharedData->GetIndices();
        for (size_t i = 0; i < m_SharedData->GetIndexCount(); ++i)
        {
            if (indices[i] >= count)
            {
                WriteLogEntry("Mesh.vertices is too small. The supplied vertex array has less vertices than are "
                              "referenced by the triangles array.",
                              0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
                return;
            }
        }
    }
    UnshareMeshData();
    const uint32_t positionBit = 1u << kShaderChannelVertex;
    if (count != current)
    {
        uint32_t layout[4];
        GetStreamsLayout(layout);
        ResizeVertices(uint32_t(count), GetAvailableChannels() | positionBit, 0, kDefaultChannelFormats, layout);
        const uint32_t others = GetAvailableChannels() & ~positionBit;
        if (current != 0 && count > current && others != 0)
            m_SharedData->vertexData.InitChannelDefaults(current, uint32_t(count) - current, others);
    }
    AddChannel(kShaderChannelVertex);
    StrideIterator it = GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (!it.IsNull() && it.stride == sizeof(Vector3f) && count != 0)
        std::memcpy(it.pointer, positions, count * sizeof(Vector3f)); // positions alone in their stream
    else
        for (size_t v = 0; v < count && !it.IsNull(); ++v)
            std::memcpy(it.pointer + size_t(it.stride) * v, &positions[v], sizeof(Vector3f));
    m_MeshFlags |= kMeshVertexDataChanged;
    MarkCollisionChanged();
    m_CachedBonesBounds.clear_dealloc();
    NotifyUsers(Messages::kOnDidModifyMesh);
    if (count != current)
        RecalculateBoundsFrom(it.IsNull() ? nullptr : positions, count);
}

void Mesh::SetNormals(const Vector3f* normals, size_t count)
{
    UnshareMeshData();
    if (normals != nullptr && count != 0)
    {
        if (count != GetVertexCount())
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, meshoperations_detail::kOutOfBounds, "normals");
            return;
        }
        AddChannel(kShaderChannelNormal);
        StrideIterator it = GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
        for (size_t v = 0; v < count && !it.IsNull(); ++v)
            std::memcpy(it.pointer + size_t(it.stride) * v, &normals[v], sizeof(Vector3f));
    }
    else
        RemoveChannel(kShaderChannelNormal);
    m_MeshFlags |= kMeshVertexDataChanged;
    NotifyUsers(Messages::kOnDidModifyMesh);
}

void Mesh::SetTangents(const Vector4f* tangents, size_t count)
{
    UnshareMeshData();
    if (tangents != nullptr && count != 0)
    {
        if (count != GetVertexCount())
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, meshoperations_detail::kOutOfBounds,
                                "tangents");
            return;
        }
        AddChannel(kShaderChannelTangent);
        StrideIterator it = GetChannelBegin(kShaderChannelTangent, kChannelFormatFloat, 4);
        for (size_t v = 0; v < count && !it.IsNull(); ++v)
            std::memcpy(it.pointer + size_t(it.stride) * v, &tangents[v], sizeof(Vector4f));
    }
    else
        RemoveChannel(kShaderChannelTangent);
    m_MeshFlags |= kMeshVertexDataChanged;
    NotifyUsers(Messages::kOnDidModifyMesh);
}

void Mesh::SetUVs(int set, const float* values, int dimension, size_t count)
{
    if (set < 0 || set > 3 || dimension < 1 || dimension > 4)
        return;
    static const char* const kNames[4] = {"uv", "uv2", "uv3", "uv4"};
    UnshareMeshData();
    const int channel = kShaderChannelTexCoord0 + set;
    if (values != nullptr && count != 0)
    {
        if (count != GetVertexCount())
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, meshoperations_detail::kOutOfBounds,
                                kNames[set]);
            return;
        }
        SetChannelFormat(channel, kChannelFormatFloat, dimension);
        StrideIterator it = GetChannelBegin(channel, kChannelFormatFloat, dimension);
        if (!it.IsNull())
        {
            // A fixed-size copy per vertex for the common two-float sets (a UI mesh writes four a rebuild).
            if (dimension == 2)
                for (size_t v = 0; v < count; ++v)
                    std::memcpy(it.pointer + size_t(it.stride) * v, values + v * 2, sizeof(float) * 2);
            else
                for (size_t v = 0; v < count; ++v)
                    std::memcpy(it.pointer + size_t(it.stride) * v, values + v * size_t(dimension),
                                sizeof(float) * dimension);
        }
    }
    else
        RemoveChannel(channel);
    SetChannelsDirty(1u << channel, false);
}

void Mesh::SetColors32(const ColorRGBA32* colors, size_t count)
{
    UnshareMeshData();
    if (colors == nullptr || count == 0)
    {
        RemoveChannel(kShaderChannelColor);
        m_MeshFlags |= kMeshVertexDataChanged;
        NotifyUsers(Messages::kOnDidModifyMesh);
        m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
        return;
    }
    if (count != GetVertexCount())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, meshoperations_detail::kOutOfBounds, "colors");
        return;
    }
    AddChannel(kShaderChannelColor);
    if (GetGraphicsCaps().has8BitColorsInDeviceOrder)
        m_MeshFlags |= kMeshColorsInDeviceOrder;
    else
        m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
    StrideIterator it = GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
    for (size_t v = 0; v < count && !it.IsNull(); ++v)
        std::memcpy(it.pointer + size_t(it.stride) * v, &colors[v], 4);
    m_MeshFlags |= kMeshVertexDataChanged;
    NotifyUsers(Messages::kOnDidModifyMesh);
}

void Mesh::SetColors(const ColorRGBAf* colors, size_t count)
{
    UnshareMeshData();
    if (colors == nullptr || count == 0)
    {
        SetColors32(nullptr, 0);
        return;
    }
    if (count != GetVertexCount())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, meshoperations_detail::kOutOfBounds, "colors");
        return;
    }
    SetChannelFormat(kShaderChannelColor, kChannelFormatFloat, 4);
    m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
    StrideIterator it = GetChannelBegin(kShaderChannelColor, kChannelFormatFloat, 4);
    for (size_t v = 0; v < count && !it.IsNull(); ++v)
        std::memcpy(it.pointer + size_t(it.stride) * v, &colors[v], 16);
    m_MeshFlags |= kMeshVertexDataChanged;
    NotifyUsers(Messages::kOnDidModifyMesh);
}

void Mesh::ExtractVertexArray(Vector3f* out) const
{
    const VertexData& vd = m_SharedData->vertexData;
    if (!vd.HasChannel(kShaderChannelVertex) || vd.GetDataPtr() == nullptr)
        return;
    VertexData view;
    view.InitWithSingleChannel(out, vd.GetVertexCount(), kShaderChannelVertex, ChannelFormatAndDimension{kChannelFormatFloat, 3});
    ConvertVertexData(vd.GetVertexCount(), 1u << kShaderChannelVertex, vd, view);
}

void Mesh::ExtractColorArray(ColorRGBA32* out) const
{
    const VertexData& vd = m_SharedData->vertexData;
    if (!vd.HasChannel(kShaderChannelColor) || vd.GetDataPtr() == nullptr)
        return;
    const uint32_t count = vd.GetVertexCount();
    StrideIterator it = GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
    if (!it.IsNull())
    {
        // Copied in stored order, whatever the colour-order flag says.
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(&out[v], it.pointer + size_t(it.stride) * v, 4);
        return;
    }
    VertexData view;
    view.InitWithSingleChannel(out, count, kShaderChannelColor, ChannelFormatAndDimension{kChannelFormatColor, 4});
    ConvertVertexData(count, 1u << kShaderChannelColor, vd, view);
}

void Mesh::ExtractColorArrayFloat(ColorRGBAf* out) const
{
    const VertexData& vd = m_SharedData->vertexData;
    if (!vd.HasChannel(kShaderChannelColor) || vd.GetDataPtr() == nullptr)
        return;
    const uint32_t count = vd.GetVertexCount();
    StrideIterator it = GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
    if (!it.IsNull())
    {
        for (uint32_t v = 0; v < count; ++v)
        {
            const uint8_t* c = it.pointer + size_t(it.stride) * v;
            out[v] = ColorRGBAf(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
        }
        return;
    }
    VertexData view;
    view.InitWithSingleChannel(out, count, kShaderChannelColor, ChannelFormatAndDimension{kChannelFormatFloat, 4});
    ConvertVertexData(count, 1u << kShaderChannelColor, vd, view);
}

// --- Indices -------------------------------------------------------------------------------------

void Mesh::AppendSubMeshTriangles(const SubMesh& sm, dynamic_array<int32_t>& out) const
{
    const SharedMeshData& d = *m_SharedData;
    if (uint64_t(sm.firstByte) + 2ull * sm.indexCount > d.indexBuffer.size() || (sm.firstByte & 1u) != 0)
        return;
    const uint16_t* p = reinterpret_cast<const uint16_t*>(d.indexBuffer.data() + sm.firstByte);
    if (sm.topology == kMeshTopologyTriangles)
    {
        for (uint32_t i = 0; i < sm.indexCount; ++i)
            out.push_back(p[i]);
    }
    else if (sm.topology == kMeshTopologyQuads)
    {
        for (uint32_t q = 0; q + 4 <= sm.indexCount; q += 4)
        {
            const int32_t tri[6] = {p[q], p[q + 1], p[q + 2], p[q], p[q + 2], p[q + 3]};
            out.insert(out.end(), tri, tri + 6);
        }
    }
    else if (sm.topology == kMeshTopologyTriangleStrip)
        ConvertStripToTriangleList32(p, int(sm.indexCount), out);
}

void Mesh::GetTriangles(dynamic_array<int32_t>& out) const
{
    out.clear();
    for (const SubMesh& sm : m_SharedData->subMeshes)
    {
        if (meshoperations_detail::IsLineOrPoint(sm.topology))
        {
            WriteLogEntry("Failed getting triangles. Submesh topology is lines or points.", 0, __FILE__, __LINE__,
                          kLogModeError, GetInstanceID());
            continue;
        }
        AppendSubMeshTriangles(sm, out);
    }
}

void Mesh::GetTriangles(dynamic_array<int32_t>& out, int subMesh) const
{
    out.clear();
    if (subMesh < 0 || size_t(subMesh) >= m_SharedData->subMeshes.size())
    {
        WriteLogEntry("Failed getting triangles. Submesh index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return;
    }
    const SubMesh& sm = m_SharedData->subMeshes[subMesh];
    if (meshoperations_detail::IsLineOrPoint(sm.topology))
    {
        WriteLogEntry("Failed getting triangles. Submesh topology is lines or points.", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        return;
    }
    AppendSubMeshTriangles(sm, out);
}

void Mesh::GetIndices(dynamic_array<int32_t>& out, int subMesh) const
{
    out.clear();
    const SharedMeshData& d = *m_SharedData;
    if (subMesh < 0 || size_t(subMesh) >= d.subMeshes.size())
    {
        WriteLogEntry("Failed getting indices. Submesh index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return;
    }
    const SubMesh& sm = d.subMeshes[subMesh];
    if (uint64_t(sm.firstByte) + 2ull * sm.indexCount > d.indexBuffer.size() || (sm.firstByte & 1u) != 0)
        return;
    const uint16_t* p = reinterpret_cast<const uint16_t*>(d.indexBuffer.data() + sm.firstByte);
    out.resize_uninitialized(sm.indexCount);
    for (uint32_t i = 0; i < sm.indexCount; ++i)
        out[i] = p[i];
}

bool Mesh::GetTriangle(int64_t n, uint32_t outIndices[3]) const
{
    dynamic_array<int32_t> list(kMemTempAlloc);
    GetTriangles(list);
    // A script's n is checked in 64 bits: negative or huge numbers are no triangle.
    if (n < 0 || uint64_t(n) * 3u + 3u > list.size())
        return false;
    for (int k = 0; k < 3; ++k)
        outIndices[k] = uint32_t(list[size_t(n) * 3 + k]);
    return true;
}

int Mesh::GetPrimitiveCount() const
{
    int total = 0;
    for (const SubMesh& sm : m_SharedData->subMeshes)
    {
        const int n = int(sm.indexCount);
        switch (sm.topology)
        {
        case kMeshTopologyTriangles: total += n / 3; break;
        case kMeshTopologyTriangleStrip: total += n < 2 ? 0 : n - 2; break;
        case kMeshTopologyQuads: total += (n / 4) * 2; break;
        case kMeshTopologyLines: total += n / 2; break;
        case kMeshTopologyLineStrip: total += n < 1 ? 0 : n - 1; break;
        case kMeshTopologyPoints: total += n; break;
        default: break;
        }
    }
    return total;
}

bool Mesh::SetIndices(const void* indices, uint32_t count, int subMesh, int topology, uint32_t flags,
                      const SubMeshIndexFacts* known)
{
    const bool resizeOnly = (flags & kMeshIndicesResizeOnly) != 0;
    if (indices == nullptr && count != 0 && !resizeOnly)
    {
        WriteLogEntry("failed setting triangles. triangles is NULL", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return false;
    }
    if (subMesh < 0 || size_t(subMesh) >= m_SharedData->subMeshes.size())
    {
        WriteLogEntry("Failed setting triangles. Submesh index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return false;
    }
    if (topology == kMeshTopologyTriangles && count % 3 != 0)
    {
        WriteLogEntry("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", 0,
                      __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    if (known != nullptr && !resizeOnly)
    {
        // The caller's range stands for the per-index check.
        if (count != 0 && uint64_t(known->firstVertex) + known->vertexCount > GetVertexCount())
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Failed setting triangles. Some indices are referencing out of bounds vertices. "
                                "IndexCount: %d, VertexCount: %d",
                                int(count), int(GetVertexCount()));
            return false;
        }
    }
    else if (!resizeOnly)
    {
        const uint32_t vertexCount = GetVertexCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t index = (flags & kMeshIndices16Bit) != 0 ? static_cast<const uint16_t*>(indices)[i]
                                                                     : uint32_t(static_cast<const int32_t*>(indices)[i]);
            if (index >= vertexCount)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                    "Failed setting triangles. Some indices are referencing out of bounds vertices. "
                                    "IndexCount: %d, VertexCount: %d",
                                    int(count), int(vertexCount));
                return false;
            }
        }
    }
    UnshareMeshData();
    SetIndexData(subMesh, indices, count, topology, flags);
    SharedMeshData& d = *m_SharedData;
    if ((flags & kMeshIndicesWholeMesh) != 0)
    {
        SubMesh& first = d.subMeshes[0];
        first.firstVertex = 0;
        first.vertexCount = GetVertexCount();
        first.localAABB = m_LocalAABB;
    }
    else if (known != nullptr && !resizeOnly)
    {
        SubMesh& sm = d.subMeshes[subMesh];
        sm.firstVertex = count != 0 ? known->firstVertex : 0;
        sm.vertexCount = count != 0 ? known->vertexCount : 0;
        if ((flags & kMeshIndicesNoSubMeshBounds) == 0)
        {
            if (known->bounds != nullptr)
            {
                sm.localAABB = *known->bounds;
                NotifyBoundsChanged();
            }
            else
            {
                ComputeSubMeshBounds(subMesh, known);
                NotifyBoundsChanged();
            }
        }
    }
    else
    {
        ComputeSubMeshVertexRange(subMesh);
        if ((flags & kMeshIndicesNoSubMeshBounds) == 0)
            RecalculateSubMeshBounds(subMesh);
    }
    MarkCollisionChanged();
    m_MeshFlags |= kMeshIndexDataChanged;
    m_CachedBonesBounds.clear_dealloc();
    NotifyUsers(Messages::kOnDidModifyMesh);
    return true;
}

void Mesh::SetIndexData(int subMesh, const void* indices, uint32_t count, int topology, uint32_t flags)
{
    SharedMeshData& d = *m_SharedData;
    SubMesh& sm = d.subMeshes[subMesh];
    // A stored range that reaches past the buffer is taken as ending at the buffer's end.
    const size_t start = sm.firstByte < d.indexBuffer.size() ? sm.firstByte : d.indexBuffer.size();
    size_t oldBytes = size_t(sm.indexCount) * 2;
    if (start + oldBytes > d.indexBuffer.size())
        oldBytes = d.indexBuffer.size() - start;
    const size_t newBytes = size_t(count) * 2;
    if (newBytes < oldBytes)
        d.indexBuffer.erase(d.indexBuffer.begin() + start, d.indexBuffer.begin() + start + (oldBytes - newBytes));
    else if (newBytes > oldBytes)
        d.indexBuffer.insert(d.indexBuffer.begin() + start + oldBytes, newBytes - oldBytes, uint8_t(0));
    sm.firstByte = uint32_t(start);
    sm.indexCount = count;
    sm.topology = topology;
    for (size_t i = size_t(subMesh) + 1; i < d.subMeshes.size(); ++i)
        d.subMeshes[i].firstByte = d.subMeshes[i - 1].firstByte + 2 * d.subMeshes[i - 1].indexCount;
    if ((flags & kMeshIndicesResizeOnly) != 0 || count == 0)
        return;
    uint16_t* out = reinterpret_cast<uint16_t*>(d.indexBuffer.data() + start);
    if ((flags & kMeshIndices16Bit) != 0)
        std::memcpy(out, indices, newBytes);
    else
        for (uint32_t i = 0; i < count; ++i)
            out[i] = uint16_t(static_cast<const int32_t*>(indices)[i]);
}

bool Mesh::SetIndicesFrom32(const int32_t* indices, uint32_t count, int subMesh, int topology, bool calculateBounds)
{
    return SetIndices(indices, count, subMesh, topology, calculateBounds ? 0x04u : 0x24u);
}

bool Mesh::SetIndicesFrom16(const uint16_t* indices, uint32_t count, int subMesh, int topology, bool calculateBounds)
{
    return SetIndices(indices, count, subMesh, topology, calculateBounds ? 0x05u : 0x25u);
}

void Mesh::SetSubMeshCount(int count, bool recalculateBounds)
{
    if (count < 0)
        return;
    UnshareMeshData();
    SharedMeshData& d = *m_SharedData;
    if (count == 0)
    {
        d.indexBuffer.clear();
        d.subMeshes.clear();
        return;
    }
    if (size_t(count) < d.subMeshes.size())
    {
        const size_t cut = d.subMeshes[count].firstByte;
        if (cut < d.indexBuffer.size())
            d.indexBuffer.resize_uninitialized(cut);
        d.subMeshes.resize_uninitialized(size_t(count));
        return;
    }
    if (size_t(count) > d.subMeshes.size())
    {
        while (d.subMeshes.size() < size_t(count))
        {
            SubMesh sm;
            sm.firstByte = uint32_t(d.indexBuffer.size());
            d.subMeshes.push_back(sm);
        }
        if (recalculateBounds)
            RecalculateBounds();
    }
}

int Mesh::GetSubMeshCount() const
{
    return int(m_SharedData->subMeshes.size());
}

const uint16_t* Mesh::GetIndexPointer(int subMesh) const
{
    const SharedMeshData& d = *m_SharedData;
    if (subMesh < 0 || size_t(subMesh) >= d.subMeshes.size() || d.indexBuffer.empty() ||
        d.subMeshes[subMesh].firstByte >= d.indexBuffer.size())
        return nullptr;
    return reinterpret_cast<const uint16_t*>(d.indexBuffer.data() + d.subMeshes[subMesh].firstByte);
}

void Mesh::SwapIndexBytes()
{
    UnshareMeshData();
    uint8_t* bytes = m_SharedData->indexBuffer.data();
    for (size_t i = 0; i + 1 < m_SharedData->indexBuffer.size(); i += 2)
    {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = t;
    }
}

// --- Whole-mesh edits ----------------------------------------------------------------------------

void Mesh::ResetSkinState()
{
    m_SharedData->skin2.clear_dealloc();
    m_SharedData->skin1.clear_dealloc();
    m_CachedBonesBounds.clear_dealloc();
    m_HighestBoneIndex = -1;
    ReleaseSkinBuffers();
}

void Mesh::Clear(bool keepVertexLayout)
{
    if (m_SharedData->refCount.load(std::memory_order_acquire) != 1)
    {
        // Another holder (a renderer given this mesh) keeps the current data: rather than copying
        // the vertices and indices only to drop them, start from fresh data holding what a clear
        // keeps (the bind poses, the derived skin caches and the vertex layout).
        const uint32_t previousChannels = GetAvailableChannels();
        const bool hadVertices = GetVertexCount() != 0;
        ChannelFormatAndDimension formats[8];
        uint32_t layout[4];
        if (hadVertices && keepVertexLayout)
        {
            m_SharedData->vertexData.GetChannelFormats(formats);
            GetStreamsLayout(layout);
        }
        SharedMeshData* fresh = m_SpareData;
        m_SpareData = nullptr;
        // A spare block (one this mesh's renderer gave back) is emptied with its storage kept.
        const bool refill = fresh != nullptr;
        if (refill)
        {
            fresh->indexBuffer.clear();
            fresh->subMeshes.clear();
            fresh->skin.clear();
            if (!(hadVertices && keepVertexLayout) || !fresh->vertexData.OwnsBlock())
            {
                VertexData empty;
                empty.SetOwnerLabel(kMemVertexData);
                fresh->vertexData.Swap(empty);
            }
        }
        else
        {
            const MemLabelId label = GetMemoryLabel();
            fresh = new (label, alignof(SharedMeshData), __FILE__, __LINE__) SharedMeshData(label);
        }
        fresh->bindPose = m_SharedData->bindPose;
        fresh->skin2 = m_SharedData->skin2;
        fresh->skin1 = m_SharedData->skin1;
        fresh->subMeshes.push_back(SubMesh());
        m_SharedData->Release();
        m_SharedData = fresh;
        m_SharedData->shapes.Clear();
        if (hadVertices)
        {
            if (keepVertexLayout && refill && fresh->vertexData.OwnsBlock())
            {
                // The layout a fresh block gets below, with no vertices; the vertex block stays
                // for the refill (it is zeroed again when the vertices are set).
                VertexData& vd = fresh->vertexData;
                vd.UpdateStreams(0, previousChannels, vd.GetChannelMask() & ~previousChannels, layout, formats);
                m_MeshFlags |= kMeshVertexDataChanged;
            }
            else if (keepVertexLayout)
                ResizeVertices(0, previousChannels, 0, formats, layout);
            else
                m_MeshFlags |= kMeshVertexDataChanged;
        }
        m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
        ResetSkinState();
        SetChannelsDirty(previousChannels, true);
        return;
    }
    SharedMeshData& d = *m_SharedData;
    d.subMeshes.clear();
    d.subMeshes.push_back(SubMesh());
    m_SharedData->shapes.Clear();
    d.indexBuffer.clear();
    const uint32_t previousChannels = GetAvailableChannels();
    if (GetVertexCount() != 0)
    {
        if (keepVertexLayout)
        {
            ChannelFormatAndDimension formats[8];
            d.vertexData.GetChannelFormats(formats);
            uint32_t layout[4];
            GetStreamsLayout(layout);
            ResizeVertices(0, previousChannels, 0, formats, layout);
        }
        else
        {
            VertexData fresh;
            fresh.SetOwnerLabel(kMemVertexData);
            d.vertexData.Swap(fresh);
            m_MeshFlags |= kMeshVertexDataChanged;
        }
    }
    d.skin.clear_dealloc();
    m_MeshFlags &= uint8_t(~kMeshColorsInDeviceOrder);
    ResetSkinState();
    SetChannelsDirty(previousChannels, true);
}

void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    NotifyBoundsChanged();
}

void Mesh::RecalculateNormals()
{
    UnshareMeshData();
    const uint32_t vertexCount = GetVertexCount();
    if (vertexCount != 0)
    {
        ChannelFormatAndDimension formats[8];
        m_SharedData->vertexData.GetChannelFormats(formats);
        const uint32_t both = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal);
        formats[kShaderChannelVertex] = kDefaultChannelFormats[kShaderChannelVertex];
        formats[kShaderChannelNormal] = kDefaultChannelFormats[kShaderChannelNormal];
        uint32_t layout[4];
        GetStreamsLayout(layout);
        ResizeVertices(vertexCount, GetAvailableChannels() | both, both, formats, layout);

        dynamic_array<int32_t> triangles(kMemTempAlloc);
        GetTriangles(triangles);
        StrideIterator pos = GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
        StrideIterator nrm = GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
        if (!pos.IsNull() && !nrm.IsNull())
        {
            for (uint32_t v = 0; v < vertexCount; ++v)
                nrm.StoreVector3(v, Vector3f(0, 0, 0));
            for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            {
                const uint32_t i0 = uint32_t(triangles[t]), i1 = uint32_t(triangles[t + 1]), i2 = uint32_t(triangles[t + 2]);
                if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
                    continue;
                const Vector3f p0 = pos.LoadVector3(i0);
                const Vector3f n = Cross(pos.LoadVector3(i1) - p0, pos.LoadVector3(i2) - p0);
                nrm.StoreVector3(i0, nrm.LoadVector3(i0) + n);
                nrm.StoreVector3(i1, nrm.LoadVector3(i1) + n);
                nrm.StoreVector3(i2, nrm.LoadVector3(i2) + n);
            }
            for (uint32_t v = 0; v < vertexCount; ++v)
            {
                const Vector3f sum = nrm.LoadVector3(v);
                const float length = Magnitude(sum);
                nrm.StoreVector3(v, length > 0.0f ? sum / length : Vector3f(0, 0, 0));
            }
        }
    }
    m_MeshFlags |= kMeshVertexDataChanged;
    NotifyUsers(Messages::kOnDidModifyMesh);
}

void Mesh::ApplyStreamsLayout()
{
    uint32_t wanted[4], current[4];
    GetStreamsLayout(wanted);
    m_SharedData->vertexData.GetStreamMasks(current);
    const uint32_t present = GetAvailableChannels();
    bool same = true;
    for (int s = 0; s < 4; ++s)
        same = same && (wanted[s] & present) == (current[s] & present);
    if (same)
        return;
    UnshareMeshData();
    ChannelFormatAndDimension formats[8];
    m_SharedData->vertexData.GetChannelFormats(formats);
    m_SharedData->vertexData.Resize(GetVertexCount(), 0, 0, wanted, formats);
    m_MeshFlags |= kMeshVertexDataChanged;
}

bool Mesh::SetBoneWeights(const BoneWeights4* weights, size_t count)
{
    UnshareMeshData();
    ResetSkinState();
    if (count == 0)
    {
        // The renderers' records hold the per-bone boxes of the weights removed.
        const bool had = !m_SharedData->skin.empty();
        m_SharedData->skin.clear_dealloc();
        if (had)
            NotifyUsers(Messages::kOnDidModifyMesh);
    }
    else if (count != GetVertexCount())
    {
        WriteLogEntry("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the "
                      "Mesh.vertices array.",
                      0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    else
    {
        m_SharedData->skin.assign(weights, weights + count);
        NotifyUsers(Messages::kOnDidModifyMesh);
    }
    FormatVertices();
    ApplyStreamsLayout();
    return true;
}

void Mesh::SetBindposes(const Matrix4x4f* poses, size_t count)
{
    UnshareMeshData();
    if (poses == nullptr || count == 0)
        m_SharedData->bindPose.clear();
    else
        m_SharedData->bindPose.assign(poses, poses + count);
    // The per-bone boxes are in bind-pose space: new poses of the same count would otherwise
    // keep the old boxes, and the renderers' records copies of them.
    m_CachedBonesBounds.clear_dealloc();
    NotifyUsers(Messages::kOnDidModifyMesh);
}

void Mesh::MarkDynamic()
{
    if ((m_MeshFlags & kMeshDynamicBuffers) != 0)
        return;
    m_MeshFlags |= kMeshDynamicBuffers;
    SetChannelsDirty(GetAvailableChannels(), true);
}

void Mesh::CopyTransformedFrom(const Mesh& source, const Matrix4x4f& matrix)
{
    namespace d = meshoperations_detail;
    if (&source == this)
        return;
    UnshareMeshData();
    const SharedMeshData& src = *source.m_SharedData;
    SharedMeshData& dst = *m_SharedData;
    const uint32_t channels = src.vertexData.GetChannelMask();
    dst.vertexData.CopyWithChannels(src.vertexData, channels, kMemVertexData);
    const uint32_t count = dst.vertexData.GetVertexCount();

    StrideIterator pos = GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
    for (uint32_t v = 0; v < count && !pos.IsNull(); ++v)
    {
        pos.StoreVector3(v, matrix.MultiplyPoint3(pos.LoadVector3(v)));
    }
    Matrix4x4f inverse;
    if (!matrix.Invert3x3(inverse))
        inverse = Matrix4x4f();
    StrideIterator nrm = GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
    for (uint32_t v = 0; v < count && !nrm.IsNull(); ++v)
    {
        const Vector3f n = nrm.LoadVector3(v);
        // The inverse transpose: row r of the result is column r of the inverse.
        Vector3f t;
        for (int r = 0; r < 3; ++r)
            t[r] = inverse.Get(0, r) * n.x + inverse.Get(1, r) * n.y + inverse.Get(2, r) * n.z;
        nrm.StoreVector3(v, d::NormalizeOrZero(t));
    }
    StrideIterator tan = GetChannelBegin(kShaderChannelTangent, kChannelFormatFloat, 4);
    for (uint32_t v = 0; v < count && !tan.IsNull(); ++v)
    {
        tan.StoreVector3(v, d::NormalizeOrZero(matrix.MultiplyVector3(tan.LoadVector3(v))));
    }
    dst.indexBuffer = src.indexBuffer;
    dst.subMeshes = src.subMeshes;
    dst.skin = src.skin;
    m_MeshFlags = uint8_t((m_MeshFlags & ~kMeshColorsInDeviceOrder) | (source.m_MeshFlags & kMeshColorsInDeviceOrder));
    m_LocalAABB = source.m_LocalAABB;
    MarkCollisionChanged();
    SetChannelsDirty(channels, true);
    ResetSkinState();
}
