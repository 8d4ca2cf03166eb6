// Preparing a skin record from a skinned mesh renderer, and the renderer's skinned vertex buffer.
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/graphics/skinning/SkinningDispatch.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/PlayerSettings.h"

namespace skinpreparation_detail
{
bool WeightsMatchBones(Mesh& mesh, int boneCount)
{
    if (!mesh.HasBoneWeights())
        return true;
    const int highest = mesh.GetHighestBoneIndex();
    return highest >= 0 && highest < boneCount;
}

bool GPUSkinningAllowed(SkinnedMeshRenderer& renderer)
{
    if (renderer.GetCloth() != nullptr || renderer.GetGPUPoseBuffer() == nullptr)
        return false;
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->gpuSkinning && GetGraphicsCaps().hasGPUSkinning;
}

// The root's world rotation and scale without translation (the cloth's single matrix).
} // namespace skinpreparation_detail

void RigidLocalMatrix(const Transform& root, Matrix4x4f& out)
{
    Matrix4x4f inverseRigid;
    inverseRigid.SetTRInverse(root.GetPosition(), root.GetRotation());
    MultiplyMatrices4x4(inverseRigid, root.GetLocalToWorldMatrix(), out);
    out.m_Data[12] = out.m_Data[13] = out.m_Data[14] = 0.0f;
}

SkinMeshInfo* PrepareSkin(SkinnedMeshRenderer& renderer, uint32_t flags, JobBatchDispatcher* dispatcher)
{
    namespace d = skinpreparation_detail;
    (void)dispatcher; // animator skin jobs run through the animation module's hook at once
    renderer.SetMustSkinBeforeDraw(false);
    Mesh* mesh = renderer.GetSharedMesh();
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
        return nullptr;
    SharedMeshData& shared = mesh->GetSharedData();
    const VertexData& vertexData = shared.vertexData;
    if (vertexData.GetDataPtr() == nullptr || vertexData.GetVertexCount() == 0)
        return nullptr;
    int boneCount = int(shared.bindPose.size());
    const dynamic_array<float>& weights = renderer.GetBlendShapeWeights();
    const int32_t activeBlends =
        GetActiveBlendShapeCount(weights.data(), weights.size(), mesh->GetBlendShapeData().channels.size());
    if (boneCount >= 1 && !d::WeightsMatchBones(*mesh, boneCount))
    {
        WriteLogEntry("Bone weights do not match bones.", 0, __FILE__, __LINE__, kLogModeError,
                      renderer.GetInstanceID());
        return nullptr;
    }
    bool skinned = boneCount >= 1 && mesh->HasBoneWeights() &&
                   (!renderer.GetBones().empty() || renderer.HasAnimatorBinding() || renderer.CreateCachedAnimatorBinding());
    bool onGPU = false;
    if (!skinned)
        boneCount = 0;
    else if ((flags & kSkinPrepareAllowGPU) != 0 && activeBlends == 0)
        onGPU = d::GPUSkinningAllowed(renderer);

    renderer.SetCachedChannelMask(vertexData.GetChannelMask());
    const bool cloth = renderer.GetCloth() != nullptr;
    SkinMeshInfo* info = nullptr;
    const bool reuseCloth = renderer.IsClothPrePassValid() && renderer.GetClothSkin() != nullptr;
    if (reuseCloth)
    {
        info = renderer.GetClothSkin();
        renderer.SetClothSkin(nullptr);
        renderer.SetClothPrePassValid(false);
    }
    else
        info = SkinMeshInfo::Create(boneCount, activeBlends, activeBlends == 0 || cloth);
    info->boneCount = boneCount;
    info->blendShapeCount = activeBlends;
    info->vertexCount = int32_t(vertexData.GetVertexCount());
    info->skinOnGPU = onGPU ? 1 : 0;

    if (skinned)
    {
        info->bonesPerVertex = renderer.GetBonesPerVertex();
        info->boneWeights = mesh->GetSkinWeights(info->bonesPerVertex);
        if (!reuseCloth)
        {
            bool ok;
            if (renderer.GetBones().empty() && renderer.HasAnimatorBinding())
            {
                SkinnedMeshModuleHooks& hooks = GetSkinnedMeshModuleHooks();
                ok = hooks.computeSkinMatrices != nullptr &&
                     hooks.computeSkinMatrices(*renderer.GetBoundAnimator(), renderer.GetSkeletonIndices().data(),
                                               renderer.GetSkeletonRootIndex(), boneCount, shared.bindPose.data(), false,
                                               info->skinMatrices);
            }
            else
            {
                Matrix4x4f base;
                const Transform& root = renderer.GetRootTransform();
                base.SetTRInverse(root.GetPosition(), root.GetRotation());
                ok = CalculateSkinningMatrices(renderer, base, shared.bindPose.data(), info->skinMatrices, boneCount);
            }
            if (!ok)
            {
                info->releaseAfterDeform = 0;
                info->Release();
                return nullptr;
            }
        }
    }
    else if (cloth)
    {
        if (!reuseCloth && info->skinMatrices != nullptr)
            RigidLocalMatrix(renderer.GetRootTransform(), info->skinMatrices[0]);
    }
    else
    {
        info->skinMatrices = nullptr;
        info->boneWeights = nullptr;
    }

    if (activeBlends > 0)
    {
        std::memcpy(info->blendShapeWeights, weights.data(), size_t(activeBlends) * sizeof(float));
        info->blendShapes = &mesh->GetBlendShapeData();
    }
    info->inVertices = vertexData.GetDataPtr() + vertexData.GetStreamOffset(0);
    info->inStride = info->outStride = int32_t(vertexData.GetStreamStride(0));

    if ((flags & kSkinPrepareNoVertexBuffer) == 0)
        EnsureSkinnedVertexBuffer(renderer, onGPU);
    if (onGPU)
        return info;
    const ChannelInfo& normal = vertexData.GetChannel(kShaderChannelNormal);
    const ChannelInfo& tangent = vertexData.GetChannel(kShaderChannelTangent);
    info->hasNormals = normal.dimension != 0 && normal.stream == 0 ? 1 : 0;
    info->normalOffset = normal.offset;
    info->hasTangents = tangent.dimension != 0 && tangent.stream == 0 ? 1 : 0;
    info->tangentOffset = tangent.offset;
    if ((flags & kSkinPrepareCPUCopy) != 0)
    {
        dynamic_array<uint8_t>& copy = renderer.GetClothBuffer();
        copy.resize_uninitialized(size_t(info->vertexCount) * size_t(info->outStride));
        info->outVertices = copy.data();
    }
    return info;
}

SkinMeshInfo* PrepareSkinWithGPUBuffers(SkinnedMeshRenderer& renderer, uint32_t flags, JobBatchDispatcher* dispatcher)
{
    SkinMeshInfo* info = PrepareSkin(renderer, flags, dispatcher);
    if (info != nullptr && info->skinOnGPU)
        info->gpuBoneWeights = renderer.GetSharedMesh()->GetSkinBuffer(info->bonesPerVertex);
    return info;
}

SkinMeshInfo* PrepareSkinForSampling(SkinnedMeshRenderer& renderer, const Matrix4x4f& base)
{
    Mesh* mesh = renderer.GetSharedMesh();
    if (mesh == nullptr)
        return nullptr;
    SharedMeshData& shared = mesh->GetSharedData();
    const int boneCount = int(shared.bindPose.size());
    const dynamic_array<float>& weights = renderer.GetBlendShapeWeights();
    const int32_t activeBlends =
        GetActiveBlendShapeCount(weights.data(), weights.size(), mesh->GetBlendShapeData().channels.size());
    SkinMeshInfo* info = SkinMeshInfo::Create(boneCount, activeBlends, false);
    info->boneCount = boneCount;
    info->blendShapeCount = activeBlends;
    info->vertexCount = int32_t(shared.GetVertexCount());
    if (activeBlends > 0)
    {
        std::memcpy(info->blendShapeWeights, weights.data(), size_t(activeBlends) * sizeof(float));
        info->blendShapes = &mesh->GetBlendShapeData();
    }
    const bool skinned = boneCount >= 1 && mesh->HasBoneWeights() &&
                         (!renderer.GetBones().empty() || renderer.HasAnimatorBinding());
    if (skinned)
    {
        info->bonesPerVertex = renderer.GetBonesPerVertex();
        info->boneWeights = mesh->GetSkinWeights(info->bonesPerVertex);
        if (!CalculateSkinningMatrices(renderer, base, shared.bindPose.data(), info->skinMatrices, boneCount))
            info->boneWeights = nullptr;
    }
    else
        info->boneCount = 0;
    return info;
}

void EnsureSkinnedVertexBuffer(SkinnedMeshRenderer& renderer, bool forGPU)
{
    Mesh* mesh = renderer.GetSharedMesh();
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (mesh == nullptr || device == nullptr)
        return;
    const VertexData& vertexData = mesh->GetSharedData().vertexData;
    GfxBufferDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.size = uint64_t(vertexData.GetStreamStride(0)) * uint64_t(vertexData.GetVertexCount());
    desc.target = kGfxBufferTargetVertex;
    if (forGPU)
        desc.usage = kGfxBufferModeGPUWritten;
    else
    {
        const int32_t kind = device->GetRenderer();
        desc.usage = (kind == 8 || kind == 11 || kind == 17) && GetGraphicsCaps().usesPackedDynamicBuffers
                         ? kGfxBufferModeStream
                         : kGfxBufferModeDynamic;
    }
    SkinnedVertexBuffer* holder = renderer.GetSkinnedBuffer();
    if (holder != nullptr && holder->refCount.load(std::memory_order_acquire) == 1 && holder->buffer != nullptr &&
        std::memcmp(&holder->buffer->GetDesc(), &desc, sizeof(desc)) == 0)
        return;
    // The old holder may still be read by queued render nodes: it stays alive until they drop it.
    EndSkinWrite(renderer);
    SkinnedVertexBuffer* old = holder;
    ReleaseSkinnedVertexBufferHolder(old);
    GfxBuffer* buffer = device->CreateBuffer(desc, nullptr, 0);
    renderer.SetSkinnedBuffer(SkinnedVertexBuffer::Create(kMemGeometry, buffer));
}
