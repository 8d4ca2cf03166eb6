#include "engine/graphics/skinning/Skinning.h"

#include <cmath>
#include <cstring>
#include <new>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/VertexKernels.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/player/jobs/JobQueue.h"

static_assert(offsetof(SkinMeshInfo, mappedOutput) == offsetof(GeometryJobOutput, mapped),
              "the device writes its mapping into the record's first fields");
static_assert(offsetof(SkinMeshInfo, mappedSize) == offsetof(GeometryJobOutput, mappedSize),
              "the device writes its mapped sizes after the two pointers");

namespace skinning_detail
{
const size_t kHeaderSize = (sizeof(SkinMeshInfo) + 63) & ~size_t(63);

inline void AddScaled(uint8_t* p, const Vector3f& v, float w)
{
    float f[3];
    std::memcpy(f, p, 12);
    f[0] += w * v.x;
    f[1] += w * v.y;
    f[2] += w * v.z;
    std::memcpy(p, f, 12);
}

// Adds one frame at weight x (clamped to 1; nothing at or below the epsilon).
void AddFrame(const SkinMeshInfo& info, const BlendShapeData& shapes, int32_t frame, float x, uint8_t* dst)
{
    if (!(x > kBlendShapeWeightEpsilon))
        return;
    if (x > 1.0f)
        x = 1.0f;
    if (frame < 0 || size_t(frame) >= shapes.shapes.size())
        return;
    const MeshBlendShape& shape = shapes.shapes[size_t(frame)];
    const size_t first = shape.firstVertex;
    const size_t count = shape.vertexCount;
    if (first > shapes.vertices.size() || count > shapes.vertices.size() - first)
        return;
    const bool normals = shape.hasNormals && info.hasNormals;
    const bool tangents = shape.hasNormals && shape.hasTangents && info.hasNormals && info.hasTangents;
    const size_t stride = size_t(info.inStride);
    for (size_t i = first; i < first + count; ++i)
    {
        const BlendShapeVertex& v = shapes.vertices[i];
        if (v.index >= uint32_t(info.vertexCount))
            continue;
        uint8_t* vertex = dst + size_t(v.index) * stride;
        AddScaled(vertex, v.vertex, x);
        if (normals)
            AddScaled(vertex + info.normalOffset, v.normal, x);
        if (tangents)
            AddScaled(vertex + info.tangentOffset, v.tangent, x);
    }
}

// The blended matrix of one vertex, as the packed loops form it.
void BlendMatrix(const SkinMeshInfo& info, int32_t vertex, float* out)
{
    const Matrix4x4f* bones = info.skinMatrices;
    if (info.bonesPerVertex == 1)
    {
        const int32_t index = static_cast<const int32_t*>(info.boneWeights)[vertex];
        std::memcpy(out, bones[index].m_Data, 64);
        return;
    }
    const int n = info.bonesPerVertex;
    const uint8_t* record = static_cast<const uint8_t*>(info.boneWeights) + size_t(vertex) * size_t(n) * 8;
    float weights[4];
    int32_t indices[4];
    std::memcpy(weights, record, size_t(n) * 4);
    std::memcpy(indices, record + size_t(n) * 4, size_t(n) * 4);
    const float* b0 = bones[indices[0]].m_Data;
    for (int i = 0; i < 16; ++i)
        out[i] = weights[0] * b0[i];
    for (int k = 1; k < n; ++k)
    {
        const float* bk = bones[indices[k]].m_Data;
        for (int i = 0; i < 16; ++i)
            out[i] = std::fma(weights[k], bk[i], out[i]);
    }
}

void CopyVertices(const SkinMeshInfo& info, const void* input, void* output)
{
    if (input == output)
        return;
    if (info.inStride == info.outStride)
    {
        std::memcpy(output, input, size_t(info.vertexCount) * size_t(info.inStride));
        return;
    }
    const size_t bytes = size_t(info.inStride < info.outStride ? info.inStride : info.outStride);
    for (int32_t v = 0; v < info.vertexCount; ++v)
        std::memcpy(static_cast<uint8_t*>(output) + size_t(v) * size_t(info.outStride),
                    static_cast<const uint8_t*>(input) + size_t(v) * size_t(info.inStride), bytes);
}

bool HasBones(const SkinMeshInfo& info)
{
    return info.boneCount > 0 && info.skinMatrices != nullptr && info.boneWeights != nullptr;
}
} // namespace skinning_detail

SkinMeshInfo* SkinMeshInfo::Create(int boneCount, int blendShapeCount, bool needsOneMatrix)
{
    namespace d = skinning_detail;
    if (boneCount < 0)
        boneCount = 0;
    if (blendShapeCount < 0)
        blendShapeCount = 0;
    const size_t matrices = size_t(boneCount == 0 && needsOneMatrix ? 1 : boneCount);
    const size_t size = d::kHeaderSize + matrices * 64 + size_t(blendShapeCount) * 4;
    uint8_t* block = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, size, 64));
    std::memset(block, 0, d::kHeaderSize);
    SkinMeshInfo* info = new (block) SkinMeshInfo;
    std::memset(static_cast<void*>(info), 0, sizeof(SkinMeshInfo));
    new (&info->fence) JobFence();
    new (&info->refCount) std::atomic<int32_t>(1);
    info->releaseAfterDeform = 1;
    if (matrices != 0)
        info->skinMatrices = reinterpret_cast<Matrix4x4f*>(block + d::kHeaderSize);
    if (blendShapeCount != 0)
        info->blendShapeWeights = reinterpret_cast<float*>(block + d::kHeaderSize + matrices * 64);
    return info;
}

void SkinMeshInfo::Release()
{
    // Acquire and release in one step: the last holder sees every other holder's writes.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (!fence.IsNull())
        SyncFence(fence);
    if (meshData != nullptr)
        meshData->Release();
    SkinMeshInfo* self = this;
    self->~SkinMeshInfo();
    QUARN_FREE(kMemTempJobAlloc, self);
}

int32_t ClampSkinQuality(int32_t quality)
{
    if (quality < 1)
        return 0;
    if (quality == 3)
        return 2;
    return quality > 4 ? 4 : quality;
}

int32_t GetActiveBlendShapeCount(const float* weights, size_t weightCount, size_t channelCount)
{
    const size_t n = weightCount < channelCount ? weightCount : channelCount;
    for (size_t i = n; i > 0; --i)
        if (weights[i - 1] > kBlendShapeWeightEpsilon)
            return int32_t(i);
    return 0;
}

void ApplyBlendShapes(const SkinMeshInfo& info, void* dst)
{
    namespace d = skinning_detail;
    std::memcpy(dst, info.inVertices, size_t(info.vertexCount) * size_t(info.inStride));
    if (info.blendShapes == nullptr || info.blendShapeWeights == nullptr)
        return;
    const BlendShapeData& shapes = *info.blendShapes;
    uint8_t* out = static_cast<uint8_t*>(dst);
    const size_t channelCount = shapes.channels.size();
    for (int32_t c = 0; c < info.blendShapeCount && size_t(c) < channelCount; ++c)
    {
        const float w = info.blendShapeWeights[c];
        if (!(w > kBlendShapeWeightEpsilon))
            continue;
        const MeshBlendShapeChannel& channel = shapes.channels[size_t(c)];
        const int32_t first = channel.frameIndex;
        const int32_t count = channel.frameCount;
        if (count <= 0 || first < 0 || size_t(first) + size_t(count) > shapes.fullWeights.size())
            continue;
        const float* fw = shapes.fullWeights.data() + first;
        if (w < fw[0] || count == 1)
        {
            d::AddFrame(info, shapes, first, w / fw[0], out);
            continue;
        }
        // The first segment whose upper full weight reaches w; past the last one the last
        // segment extrapolates and its upper frame clamps to weight 1.
        int32_t j = count - 2;
        for (int32_t k = 0; k <= count - 2; ++k)
            if (fw[k + 1] >= w)
            {
                j = k;
                break;
            }
        const float t = (w - fw[j]) / (fw[j + 1] - fw[j]);
        d::AddFrame(info, shapes, first + j, 1.0f - t, out);
        d::AddFrame(info, shapes, first + j + 1, t, out);
    }
}

bool SkinVerticesPacked(const SkinMeshInfo& info, const void* input, void* output)
{
    SkinVerticesFunc func = GetSkinVerticesFunc(info.bonesPerVertex, info.hasNormals != 0, info.hasTangents != 0);
    if (func == nullptr)
        return false;
    if (info.vertexCount <= 0)
        return true;
    const int vertexSize = info.hasTangents ? 40 : (info.hasNormals ? 24 : 12);
    // The packed stream holds exactly these channels; a wider stride would skin the wrong bytes.
    if (info.inStride != vertexSize || info.outStride != vertexSize)
        return false;
    const uint8_t* begin = static_cast<const uint8_t*>(input);
    func(info.skinMatrices, begin, begin + size_t(info.vertexCount) * size_t(info.inStride), info.boneWeights,
         output);
    return true;
}

void SkinVerticesGeneric(const SkinMeshInfo& info, const void* input, void* output)
{
    namespace d = skinning_detail;
    if (info.bonesPerVertex != 1 && info.bonesPerVertex != 2 && info.bonesPerVertex != 4)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    float m[16];
    for (int32_t v = 0; v < info.vertexCount; ++v)
    {
        d::BlendMatrix(info, v, m);
        float p[3];
        std::memcpy(p, in + size_t(v) * size_t(info.inStride), 12);
        float r[3];
        for (int i = 0; i < 3; ++i)
            r[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
        std::memcpy(out + size_t(v) * size_t(info.outStride), r, 12);
    }
}

void DeformSkinnedMesh(SkinMeshInfo& info)
{
    namespace d = skinning_detail;
    if (!info.fence.IsNull())
        SyncFence(info.fence);
    if (info.outVertices == nullptr || info.inVertices == nullptr || info.vertexCount <= 0)
        return;
    const bool bones = d::HasBones(info);
    const bool shapes = info.blendShapeCount > 0 && info.blendShapes != nullptr;
    if (!bones && !shapes)
    {
        d::CopyVertices(info, info.inVertices, info.outVertices);
        // The cloth's single matrix: positions turned by its 3x3 part, no translation.
        if (info.skinMatrices != nullptr)
        {
            const Matrix4x4f& m = info.skinMatrices[0];
            uint8_t* out = static_cast<uint8_t*>(info.outVertices);
            for (int32_t v = 0; v < info.vertexCount; ++v)
            {
                uint8_t* p = out + size_t(v) * size_t(info.outStride);
                float f[3];
                std::memcpy(f, p, 12);
                const Vector3f r = m.MultiplyVector3(Vector3f(f[0], f[1], f[2]));
                std::memcpy(p, &r, 12);
            }
        }
        return;
    }
    const void* input = info.inVertices;
    void* scratch = nullptr;
    const size_t bytes = size_t(info.vertexCount) * size_t(info.inStride);
    if (shapes)
    {
        scratch = QUARN_MALLOC_ALIGNED(kMemTempAlloc, bytes, 1);
        ApplyBlendShapes(info, scratch);
        input = scratch;
    }
    if (!bones)
        d::CopyVertices(info, input, info.outVertices);
    else if (!SkinVerticesPacked(info, input, info.outVertices))
    {
        // Whatever the strided loop does not write (tangents without normals, any other
        // channel of a wider stride) comes over as read, so the output is defined.
        d::CopyVertices(info, input, info.outVertices);
        SkinVerticesGeneric(info, input, info.outVertices);
    }
    if (scratch != nullptr)
        QUARN_FREE(kMemTempAlloc, scratch);
}

void SkinJob(void* data)
{
    SkinMeshInfo& info = *static_cast<SkinMeshInfo*>(data);
    if (info.mappedOutput != nullptr)
        info.outVertices = info.mappedOutput;
    DeformSkinnedMesh(info);
    if (info.releaseAfterDeform)
        info.Release();
}
