// Input: one selector byte (bit 0: byte-swapped reader, bit 1: type-tree reader, bit 2: the
// raw-mesh-data option), then a serialized Mesh. Whatever is read, the mesh's load-time check
// leaves data that every operation below can walk without reading past its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/CompressedMesh.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzmeshdata
{
struct MeshHolder
{
    Mesh* mesh;
    static const char* GetTypeString() { return "Mesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer) { mesh->Transfer(transfer); }
};

template <typename Reader> void Read(dynamic_array<uint8_t>& bytes, Mesh& mesh, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    MeshHolder holder{&mesh};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedReader().End();
}

void ReadTypeTree(dynamic_array<uint8_t>& bytes, Mesh& mesh, uint32_t options)
{
    Mesh* layout = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    TypeTree tree;
    {
        MeshHolder layoutHolder{layout};
        TypeTreeBuildTransfer build(options, tree, layout, int32_t(sizeof(Mesh)));
        build.Transfer(layoutHolder, "Base");
    }
    QUARN_DELETE(layout, kMemGeometry);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    MeshHolder holder{&mesh};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedReader().End();
}

void Exercise(Mesh& mesh)
{
    dynamic_array<int32_t> triangles;
    mesh.GetTriangles(triangles);
    for (int s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        mesh.GetIndices(triangles, s);
        (void)mesh.GetSubMeshDrawRange(s, true);
    }
    mesh.RecalculateBounds();
    dynamic_array<uint16_t> copies;
    copies.assign(mesh.GetSharedData().GetIndices(), mesh.GetSharedData().GetIndices() + mesh.GetSharedData().GetIndexCount());
    mesh.AppendTriangleLists(copies);
    (void)mesh.GetCachedBonesBounds();
    (void)mesh.GetSkinWeights(2);
    const BlendShapeData& shapes = mesh.GetBlendShapeData();
    if (shapes.channels.size() < 64)
    {
        float weights[64];
        for (float& w : weights)
            w = 75.0f;
        const uint32_t vertices[4] = {0, 1, 2, 3};
        float positions[12] = {}, normals[12] = {};
        shapes.EvaluateFourVertices(vertices, weights, positions, normals);
    }
    // Every mesh the load accepts, as a caller may compress or recalculate any of them.
    CompressedMesh compressed;
    compressed.Compress(mesh, GetMeshCompressionSettings(2));
    Mesh* copy = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    compressed.Decompress(*copy);
    QUARN_DELETE(copy, kMemGeometry);
    mesh.RecalculateNormals();
}
} // namespace fuzzmeshdata

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static bool installed = false;
    if (!installed)
    {
        InstallNamedObjectTransfers();
        installed = true;
    }
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    const uint32_t options = (data[0] & 4) != 0 ? 0x4000u : 0u;
    Mesh* mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
    if (data[0] & 2)
        fuzzmeshdata::ReadTypeTree(bytes, *mesh, options);
    else if (data[0] & 1)
        fuzzmeshdata::Read<SwappedBinaryReadTransfer>(bytes, *mesh, options | kSwapEndianess);
    else
        fuzzmeshdata::Read<BinaryReadTransfer>(bytes, *mesh, options);
    fuzzmeshdata::Exercise(*mesh);
    QUARN_DELETE(mesh, kMemGeometry);
    return 0;
}
