// The serialized form of meshes, with the older layouts the type-tree reader still accepts.
// Every read ends with the mesh's load-time check.
#include <cstring>
#include <type_traits>

#include "engine/core/math/Vector3f.h"
#include "engine/graphics/mesh/CompressedMesh.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace meshtransfer_detail
{
const uint32_t kRawMeshDataOption = 0x4000;

struct StoredAABB
{
    Vector3f m_Center;
    Vector3f m_Extent;
    static const char* GetTypeString() { return "AABB"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Center);
        TRANSFER(m_Extent);
    }
};

// Sixteen floats named by row and column; memory holds the matrix by columns.
struct StoredMatrix
{
    float m[16];
    static const char* GetTypeString() { return "Matrix4x4f"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transfer.Transfer(m[r + 4 * c], kNames[r * 4 + c]);
    }
};

struct StoredVector2
{
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(x);
        TRANSFER(y);
    }
};

struct StoredVector4
{
    float x = 0, y = 0, z = 0, w = 0;
    static const char* GetTypeString() { return "Vector4f"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(x);
        TRANSFER(y);
        TRANSFER(z);
        TRANSFER(w);
    }
};

struct StoredColor32
{
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(rgba); }
};

template <typename TransferFunction> void TransferAABB(TransferFunction& transfer, AABB& box, const char* name)
{
    StoredAABB stored{box.center, box.extent};
    transfer.Transfer(stored, name);
    if (transfer.IsReading())
        box = AABB(stored.m_Center, stored.m_Extent);
}

template <typename TransferFunction> constexpr bool IsSwappedReader()
{
    return std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;
}
} // namespace meshtransfer_detail

// --- Records ---------------------------------------------------------------------------------

template <typename TransferFunction> void SubMesh::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(firstByte);
    TRANSFER(indexCount);
    TRANSFER(topology);
    TRANSFER(firstVertex);
    TRANSFER(vertexCount);
    meshtransfer_detail::TransferAABB(transfer, localAABB, "localAABB");
    if (transfer.IsVersionAtMost(1))
    {
        uint32_t isTriStrip = 0;
        TRANSFER(isTriStrip);
        topology = isTriStrip != 0 ? kMeshTopologyTriangleStrip : kMeshTopologyTriangles;
    }
}

template <typename TransferFunction> void BoneWeights4::Transfer(TransferFunction& transfer)
{
    static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
    static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
    for (int k = 0; k < 4; ++k)
        transfer.Transfer(weight[k], kWeights[k]);
    for (int k = 0; k < 4; ++k)
        transfer.Transfer(boneIndex[k], kBones[k]);
}

template <typename TransferFunction> void BlendShapeVertex::Transfer(TransferFunction& transfer)
{
    TRANSFER(vertex);
    TRANSFER(normal);
    TRANSFER(tangent);
    TRANSFER(index);
}

template <typename TransferFunction> void MeshBlendShape::Transfer(TransferFunction& transfer)
{
    TRANSFER(firstVertex);
    TRANSFER(vertexCount);
    TRANSFER(hasNormals);
    TRANSFER(hasTangents);
    transfer.Align();
}

template <typename TransferFunction> void MeshBlendShapeChannel::Transfer(TransferFunction& transfer)
{
    TRANSFER(name);
    TRANSFER(nameHash);
    TRANSFER(frameIndex);
    TRANSFER(frameCount);
}

template <typename TransferFunction> void BlendShapeData::Transfer(TransferFunction& transfer)
{
    TRANSFER(vertices);
    transfer.Align();
    TRANSFER(shapes);
    transfer.Align();
    TRANSFER(channels);
    transfer.Align();
    TRANSFER(fullWeights);
    transfer.Align();
}

INSTANTIATE_TEMPLATE_TRANSFER(SubMesh)
INSTANTIATE_TEMPLATE_TRANSFER(BoneWeights4)
INSTANTIATE_TEMPLATE_TRANSFER(BlendShapeVertex)
INSTANTIATE_TEMPLATE_TRANSFER(MeshBlendShape)
INSTANTIATE_TEMPLATE_TRANSFER(MeshBlendShapeChannel)
INSTANTIATE_TEMPLATE_TRANSFER(BlendShapeData)

// --- Mesh --------------------------------------------------------------------------------------

template <typename TransferFunction> void Mesh::TransferImpl(TransferFunction& transfer)
{
    namespace d = meshtransfer_detail;
    transfer.SetVersion(8);
    UnshareMeshData();
    const bool deviceOrder = (m_MeshFlags & kMeshColorsInDeviceOrder) != 0;
    RestoreColorOrder(true);
    NamedObject::Transfer(transfer);

    SharedMeshData& s = *m_SharedData;
    transfer.Transfer(s.subMeshes, "m_SubMeshes");
    transfer.Align();
    transfer.Transfer(s.shapes, "m_Shapes");
    {
        dynamic_array<d::StoredMatrix> poses(kMemTempAlloc);
        poses.resize_uninitialized(s.bindPose.size());
        for (size_t i = 0; i < s.bindPose.size(); ++i)
            std::memcpy(poses[i].m, s.bindPose[i].m_Data, sizeof(poses[i].m));
        transfer.Transfer(poses, "m_BindPose");
        transfer.Align();
        if (transfer.IsReading())
        {
            s.bindPose.resize_uninitialized(poses.size());
            for (size_t i = 0; i < poses.size(); ++i)
                std::memcpy(s.bindPose[i].m_Data, poses[i].m, sizeof(poses[i].m));
        }
    }
    transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes");
    transfer.Align();
    transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash");
    transfer.Transfer(m_MeshCompression, "m_MeshCompression");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_KeepVertices, "m_KeepVertices");
    transfer.Transfer(m_KeepIndices, "m_KeepIndices");
    transfer.Align();

    const bool raw = m_MeshCompression == 0 || (transfer.GetFlags() & d::kRawMeshDataOption) != 0;
    const bool swapped = transfer.IsReading() && (transfer.ConvertEndianess() || d::IsSwappedReader<TransferFunction>());
    if (raw)
    {
        transfer.Transfer(s.indexBuffer, "m_IndexBuffer");
        transfer.Align();
        if (swapped)
            SwapIndexBytes();
        transfer.Transfer(s.skin, "m_Skin");
        transfer.Align();
        if (transfer.IsReading() && transfer.IsVersionAtMost(5))
        {
            dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
            dynamic_array<d::StoredVector2> uv(kMemTempAlloc), uv1(kMemTempAlloc);
            dynamic_array<d::StoredVector4> tangents(kMemTempAlloc);
            dynamic_array<d::StoredColor32> colors(kMemTempAlloc);
            transfer.Transfer(positions, "m_Vertices");
            transfer.Align();
            transfer.Transfer(uv, "m_UV");
            transfer.Align();
            transfer.Transfer(uv1, "m_UV1");
            transfer.Align();
            transfer.Transfer(tangents, "m_Tangents");
            transfer.Align();
            transfer.Transfer(normals, "m_Normals");
            transfer.Align();
            transfer.Transfer(colors, "m_Colors");
            transfer.Align();
            uint32_t mask = 0;
            mask |= positions.empty() ? 0u : 1u << kShaderChannelVertex;
            mask |= normals.empty() ? 0u : 1u << kShaderChannelNormal;
            mask |= tangents.empty() ? 0u : 1u << kShaderChannelTangent;
            mask |= colors.empty() ? 0u : 1u << kShaderChannelColor;
            mask |= uv.empty() ? 0u : 1u << kShaderChannelTexCoord0;
            mask |= uv1.empty() ? 0u : 1u << kShaderChannelTexCoord1;
            const uint32_t count = positions.size() > 0xFFFFFFu ? 0u : uint32_t(positions.size());
            if (count != GetVertexCount() || mask != GetAvailableChannels())
            {
                uint32_t layout[4];
                GetStreamsLayout(layout);
                ResizeVertices(count, mask, mask, kDefaultChannelFormats, layout);
            }
            auto copy = [&](int channel, int format, int dimension, const void* data, size_t length, size_t elementSize)
            {
                StrideIterator it = GetChannelBegin(channel, format, dimension);
                const size_t n = length < count ? length : count;
                for (size_t v = 0; v < n && !it.IsNull(); ++v)
                    std::memcpy(it.pointer + size_t(it.stride) * v, static_cast<const uint8_t*>(data) + v * elementSize,
                                elementSize);
            };
            copy(kShaderChannelVertex, kChannelFormatFloat, 3, positions.data(), positions.size(), 12);
            copy(kShaderChannelNormal, kChannelFormatFloat, 3, normals.data(), normals.size(), 12);
            copy(kShaderChannelTexCoord0, kChannelFormatFloat, 2, uv.data(), uv.size(), 8);
            copy(kShaderChannelTexCoord1, kChannelFormatFloat, 2, uv1.data(), uv1.size(), 8);
            copy(kShaderChannelTangent, kChannelFormatFloat, 4, tangents.data(), tangents.size(), 16);
            copy(kShaderChannelColor, kChannelFormatColor, 4, colors.data(), colors.size(), 4);
        }
        else
        {
            transfer.Transfer(s.vertexData, "m_VertexData");
            if (swapped)
                s.vertexData.SwapByteOrder();
        }
        transfer.Align();
    }
    else
    {
        dynamic_array<uint8_t> indexBuffer(kMemTempAlloc);
        dynamic_array<BoneWeights4> skin(kMemTempAlloc);
        VertexData vertexData;
        transfer.Transfer(indexBuffer, "m_IndexBuffer");
        transfer.Align();
        transfer.Transfer(skin, "m_Skin");
        transfer.Align();
        transfer.Transfer(vertexData, "m_VertexData");
        transfer.Align();
    }

    CompressedMesh compressed;
    if (transfer.IsWriting() && !raw)
        compressed.Compress(*this, GetMeshCompressionSettings(m_MeshCompression));
    transfer.Transfer(compressed, "m_CompressedMesh");
    if (transfer.IsReading() && !raw && transfer.DidReadLastProperty())
        compressed.Decompress(*this);

    if (deviceOrder)
        m_MeshFlags |= kMeshColorsInDeviceOrder;
    d::TransferAABB(transfer, m_LocalAABB, "m_LocalAABB");
    transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags");

    dynamic_array<uint8_t> convex(kMemTempAlloc), triangles(kMemTempAlloc);
    transfer.Transfer(convex, "m_BakedConvexCollisionMesh");
    transfer.Align();
    transfer.Transfer(triangles, "m_BakedTriangleCollisionMesh");
    transfer.Align();
    if (transfer.IsReading())
    {
        const MeshPhysicsHooks& hooks = GetMeshPhysicsHooks();
        if (hooks.createMeshFromCookedData != nullptr)
        {
            if (!convex.empty())
                m_CollisionData.AdoptCookedMesh(hooks.createMeshFromCookedData(convex.data(), convex.size(), true),
                                                true);
            if (!triangles.empty())
                m_CollisionData.AdoptCookedMesh(
                    hooks.createMeshFromCookedData(triangles.data(), triangles.size(), false), false);
        }
        m_HighestBoneIndex = -1;
        m_CachedBonesBounds.clear_dealloc();
        ClearSkinCaches();
        m_MeshFlags |= kMeshVertexDataChanged | kMeshIndexDataChanged;
        ValidateLoadedData();
    }
}

void Mesh::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void Mesh::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Mesh::Transfer(PPtrRemapTransfer& transfer)
{
    // A mesh holds no object reference.
    NamedObject::Transfer(transfer);
}
void Mesh::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void Mesh::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Mesh::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}
