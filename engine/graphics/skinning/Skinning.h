#pragma once
// CPU skinning: the per-skin record a job deforms from, blend shapes and the linear blend
// skinning loops over the skinned stream (position, then normal and tangent when present).
// Records are made on the main thread and deformed on job threads; the reference count is
// atomic so that the job, the GPU upload and the cloth hand-off may each drop the last one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/player/jobs/JobTypes.h"

class GfxBuffer;
class Matrix4x4f;
struct BlendShapeData;
struct SharedMeshData;

// Blend weights at or below this are inactive.
const float kBlendShapeWeightEpsilon = 1e-4f;

struct SkinMeshInfo
{
    // The first four fields have the layout of GeometryJobOutput: the device writes the mapped
    // destination of a CPU skin here before the job runs.
    void* mappedOutput;
    void* mappedOutput2;
    uint32_t mappedSize;
    uint32_t mappedSize2;
    int32_t bonesPerVertex;
    const void* boneWeights;
    int32_t boneCount;
    const void* inVertices;
    void* outVertices;
    int32_t inStride;
    int32_t outStride;
    int32_t normalOffset;
    int32_t tangentOffset;
    uint8_t hasNormals;
    uint8_t hasTangents;
    int32_t vertexCount;
    Matrix4x4f* skinMatrices;
    float* blendShapeWeights;
    int32_t blendShapeCount;
    const BlendShapeData* blendShapes;
    JobFence fence;
    uint8_t releaseAfterDeform;
    uint8_t skinOnGPU;
    GfxBuffer* gpuBoneWeights;
    SharedMeshData* meshData;
    std::atomic<int32_t> refCount;

    // One 64-byte aligned block ("TempJobAlloc"): header, matrices, weights. With no bones
    // and `needsOneMatrix` one matrix is reserved.
    static SkinMeshInfo* Create(int boneCount, int blendShapeCount, bool needsOneMatrix);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last holder syncs the fence, releases the mesh data and frees the block.
    void Release();
};

// Bones per vertex for a stored quality: 0 stays automatic, below 0 becomes 0, 3 becomes 2
// and above 4 becomes 4, so that a skin always has a weight format.
int32_t ClampSkinQuality(int32_t quality);

// The number of active blend-shape channels: trailing channels weighted at or below 1e-4
// (and any beyond either count) are dropped.
int32_t GetActiveBlendShapeCount(const float* weights, size_t weightCount, size_t channelCount);

// Adds the active blend shapes of `info` to a copy of its input written to `dst`
// (vertexCount x inStride bytes).
void ApplyBlendShapes(const SkinMeshInfo& info, void* dst);

// The packed loops (12, 24 or 40 bytes per vertex). False, writing nothing, for a stream with
// tangents but no normals or a bone count without a weight format.
bool SkinVerticesPacked(const SkinMeshInfo& info, const void* input, void* output);
// Positions only, at the record's strides; the rest of each output vertex is left as it is.
void SkinVerticesGeneric(const SkinMeshInfo& info, const void* input, void* output);

// Blend shapes, then skinning (or a copy), into `outVertices`.
void DeformSkinnedMesh(SkinMeshInfo& info);
// The job body: the mapped destination when set, the deform, then the release when asked.
void SkinJob(void* info);
