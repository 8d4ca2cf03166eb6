#pragma once
// The reference-counted block holding a mesh's vertices, indices, sub-meshes, bind poses, bone
// weights and blend shapes. Draw records and the render thread keep references; the mesh copies the block
// before changing it while any other holder exists.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/VertexData.h"

struct SharedMeshData
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    VertexData vertexData;
    dynamic_array<uint8_t> indexBuffer; // 16-bit indices
    dynamic_array<SubMesh> subMeshes;
    dynamic_array<Matrix4x4f> bindPose;
    dynamic_array<BoneWeights4> skin; // empty or one per vertex
    dynamic_array<BoneWeights2> skin2; // derived caches, built on demand
    dynamic_array<int32_t> skin1;
    // The blend shapes live here too: a skin job reading them holds the block, so a mesh
    // cleared, reloaded or destroyed meanwhile leaves them to the job.
    BlendShapeData shapes;

    explicit SharedMeshData(MemLabelId ownerLabel);
    // Copies everything from `other` (count 1).
    SharedMeshData(const SharedMeshData& other, MemLabelId ownerLabel);
    SharedMeshData& operator=(const SharedMeshData&) = delete;

    static SharedMeshData* Create(MemLabelId label);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The holder that drops the last reference frees the block.
    void Release();

    uint32_t GetVertexCount() const { return vertexData.GetVertexCount(); }
    const uint16_t* GetIndices() const { return reinterpret_cast<const uint16_t*>(indexBuffer.data()); }
    uint16_t* GetIndices() { return reinterpret_cast<uint16_t*>(indexBuffer.data()); }
    size_t GetIndexCount() const { return indexBuffer.size() / 2; }
};
