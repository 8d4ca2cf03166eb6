#include "engine/graphics/skinning/SkinningDispatch.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/SkinnedMeshRendererManager.h"
#include "engine/graphics/skinning/Skinning.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"

namespace skinningdispatch_detail
{
SkinnedClothHooks g_ClothHooks;
// Holders a renderer let go of while render nodes still held them.
dynamic_array<SkinnedVertexBuffer*>* g_Released = nullptr;

void DestroyHolder(SkinnedVertexBuffer* holder)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (holder->buffer != nullptr && device != nullptr)
        device->DeleteBuffer(holder->buffer);
    holder->buffer = nullptr;
    holder->Release();
}

void HandVerticesToCloth(SkinnedMeshRenderer& renderer, SkinMeshInfo& info, bool initial)
{
    if (g_ClothHooks.setVertices == nullptr || renderer.GetCloth() == nullptr || info.outVertices == nullptr)
        return;
    const uint8_t* out = static_cast<const uint8_t*>(info.outVertices);
    g_ClothHooks.setVertices(renderer.GetCloth(), out, info.hasNormals ? out + info.normalOffset : nullptr,
                             info.hasTangents ? out + info.tangentOffset : nullptr, info.outStride, info.vertexCount,
                             initial);
}

bool IsWanted(const SkinnedMeshRendererManager& manager, int32_t index, bool withoutCloth)
{
    SkinnedMeshRenderer* r = manager.GetRenderer(index);
    if (r == nullptr)
        return false;
    if (!manager.GetBit(SkinnedMeshRendererManager::kVisible, index) &&
        !manager.GetBit(SkinnedMeshRendererManager::kOffscreen, index))
        return false;
    return (r->GetCloth() == nullptr) == withoutCloth;
}
} // namespace skinningdispatch_detail

SkinnedClothHooks& GetSkinnedClothHooks()
{
    return skinningdispatch_detail::g_ClothHooks;
}

void ReleaseSkinnedVertexBufferHolder(SkinnedVertexBuffer*& holder)
{
    namespace d = skinningdispatch_detail;
    SkinnedVertexBuffer* h = holder;
    holder = nullptr;
    if (h == nullptr)
        return;
    if (h->refCount.load(std::memory_order_acquire) == 1 || d::g_Released == nullptr)
    {
        d::DestroyHolder(h);
        return;
    }
    d::g_Released->push_back(h);
}

void SweepReleasedSkinnedBuffers()
{
    namespace d = skinningdispatch_detail;
    if (d::g_Released == nullptr)
        return;
    dynamic_array<SkinnedVertexBuffer*>& list = *d::g_Released;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i]->refCount.load(std::memory_order_acquire) == 1)
            d::DestroyHolder(list[i]);
        else
            list[kept++] = list[i];
    }
    list.resize_uninitialized(kept);
}

void EndSkinWrite(SkinnedMeshRenderer& renderer)
{
    const uint32_t handle = renderer.GetWriteHandle();
    if (handle == 0)
        return;
    renderer.SetWriteHandle(0);
    if (IsGfxDevice())
        GetGfxDevice()->PutGeometryJobFence(handle);
}

void DispatchSkin(SkinnedMeshRenderer& renderer, SkinMeshInfo* info, bool lastGPUSkin, GfxDevice& device,
                  GeometryJobInstruction* records, int& recordCount)
{
    EndSkinWrite(renderer);
    Mesh* mesh = renderer.GetSharedMesh();
    SkinnedVertexBuffer* holder = renderer.GetSkinnedBuffer();
    if (info->skinOnGPU)
    {
        info->AddRef();
        if (!info->fence.IsNull())
            SyncFence(info->fence);
        device.UpdateSkinPoseBuffer(renderer.GetGPUPoseBuffer(), info->skinMatrices, info->boneCount);
        info->Release();
        MeshDrawStreams streams;
        streams.Clear();
        if (mesh != nullptr && holder != nullptr && holder->buffer != nullptr &&
            mesh->PrepareVertexStreams(streams, renderer.GetCachedChannelMask(), nullptr) && streams.streamCount > 0)
            device.SkinOnGPU(streams.streams[0], renderer.GetGPUPoseBuffer(), holder->buffer, info->vertexCount,
                             info->bonesPerVertex, renderer.GetCachedChannelMask(), lastGPUSkin);
        // The pass counts as a batch; the skinned meshes and their vertices in their counters.
        GfxDeviceStats& stats = device.GetFrameStats();
        stats.batches += 1;
        stats.furtherCounters[kStatsSkinnedMeshes] += 1;
        stats.furtherCounters[kStatsSkinnedMeshesGPU] += 1;
        for (int c = kStatsSkinnedVertices; c < kStatsSkinnedVertices + 3; ++c)
            stats.furtherCounters[c] += uint32_t(std::max(info->vertexCount, 0));
        info->Release();
        return;
    }
    if (mesh == nullptr || holder == nullptr || holder->buffer == nullptr)
    {
        info->Release();
        return;
    }
    info->meshData = mesh->AcquireSharedMeshData();
    const uint32_t handle = device.CreateGeometryJobFence();
    renderer.SetWriteHandle(handle);
    GeometryJobInstruction& r = records[recordCount++];
    r.fence = handle;
    r.output = reinterpret_cast<GeometryJobOutput*>(info);
    r.firstBuffer = holder->buffer;
    r.firstOffset = 0;
    r.firstSize = uint32_t(holder->buffer->GetDesc().size);
    r.secondBuffer = nullptr;
    r.secondOffset = 0;
    r.secondSize = 0;
}

bool SkinSingle(SkinnedMeshRenderer& renderer)
{
    if (!IsGfxDevice())
        return false;
    SkinMeshInfo* info = PrepareSkinWithGPUBuffers(renderer, kSkinPrepareAllowGPU, nullptr);
    if (info == nullptr)
        return false;
    GfxDevice& device = *GetGfxDevice();
    GeometryJobInstruction record;
    int count = 0;
    DispatchSkin(renderer, info, true, device, &record, count);
    if (count > 0)
        device.ScheduleGeometryJobs(&SkinJob, &record, count);
    return true;
}

void SkinBatch(bool withoutCloth, const dynamic_array<SkinnedMeshRenderer*>& renderers)
{
    namespace d = skinningdispatch_detail;
    const uint32_t flags = withoutCloth ? uint32_t(kSkinPrepareAllowGPU) : uint32_t(kSkinPrepareNoVertexBuffer | kSkinPrepareCPUCopy);
    dynamic_array<SkinMeshInfo*> infos(kMemTempAlloc);
    dynamic_array<SkinnedMeshRenderer*> prepared(kMemTempAlloc);
    infos.reserve(renderers.size());
    prepared.reserve(renderers.size());
    SkinMeshInfo* lastGPU = nullptr;
    {
        JobBatchDispatcher dispatcher(0u, -1);
        for (SkinnedMeshRenderer* r : renderers)
        {
            if ((r->GetCloth() == nullptr) != withoutCloth)
                continue;
            SkinMeshInfo* info = PrepareSkinWithGPUBuffers(*r, flags, &dispatcher);
            if (info == nullptr)
                continue;
            info->releaseAfterDeform = withoutCloth ? 1 : 0;
            if (info->skinOnGPU)
                lastGPU = info;
            infos.push_back(info);
            prepared.push_back(r);
        }
        dispatcher.KickJobs();
    }
    if (infos.empty())
        return;
    if (withoutCloth)
    {
        if (!IsGfxDevice())
        {
            for (SkinMeshInfo* info : infos)
                info->Release();
            return;
        }
        GfxDevice& device = *GetGfxDevice();
        GeometryJobInstruction stackRecords[41];
        GeometryJobInstruction* records = stackRecords;
        if (infos.size() > 41)
            records = static_cast<GeometryJobInstruction*>(
                QUARN_MALLOC_ALIGNED(kMemTempAlloc, infos.size() * sizeof(GeometryJobInstruction), 16));
        int count = 0;
        for (size_t i = 0; i < infos.size(); ++i)
            DispatchSkin(*prepared[i], infos[i], infos[i] == lastGPU, device, records, count);
        if (count > 0)
            device.ScheduleGeometryJobs(&SkinJob, records, count);
        if (records != stackRecords)
            QUARN_FREE(kMemTempAlloc, records);
        return;
    }
    dynamic_array<JobFence> fences(kMemTempAlloc);
    fences.resize_initialized(infos.size(), JobFence());
    {
        JobBatchDispatcher dispatcher(0u, -1);
        for (size_t i = 0; i < infos.size(); ++i)
            dispatcher.ScheduleJobDepends(fences[i], &SkinJob, infos[i], JobFence());
        dispatcher.KickJobs();
    }
    for (size_t i = 0; i < infos.size(); ++i)
    {
        SyncFence(fences[i]);
        d::HandVerticesToCloth(*prepared[i], *infos[i], false);
        if (void* prePass = prepared[i]->GetClothPrePass())
        {
            QUARN_FREE(kMemTempJobAlloc, prePass);
            prepared[i]->SetClothPrePass(nullptr);
        }
        infos[i]->Release();
    }
}

void SkinRenderers(SkinnedMeshRendererManager& manager, bool withoutCloth, dynamic_array<SkinnedMeshRenderer*>* outList)
{
    dynamic_array<SkinnedMeshRenderer*> list(kMemTempAlloc);
    for (uint32_t i = 0; i < manager.GetCapacity(); ++i)
        if (skinningdispatch_detail::IsWanted(manager, int32_t(i), withoutCloth))
            list.push_back(manager.GetRenderer(int32_t(i)));
    if (!list.empty())
        SkinBatch(withoutCloth, list);
    if (outList != nullptr)
        outList->assign(list.begin(), list.end());
}

void UpdateAllSkinnedMeshes()
{
    SweepReleasedSkinnedBuffers();
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    if (!IsPlayerRenderingEnabled() || !IsGfxDevice() || manager == nullptr)
        return;
    if (!GetGfxDevice()->IsValidState())
        return;
    SkinRenderers(*manager, true, nullptr);
}

// ---- cloth

void PrepareClothSkinning(dynamic_array<SkinnedMeshRenderer*>& outList)
{
    namespace d = skinningdispatch_detail;
    outList.clear_dealloc();
    SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get();
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < manager->GetCapacity(); ++i)
    {
        SkinnedMeshRenderer* r = manager->GetRenderer(int32_t(i));
        if (r == nullptr || r->GetCloth() == nullptr || !manager->GetBit(SkinnedMeshRendererManager::kVisible, int32_t(i)))
            continue;
        Mesh* mesh = r->GetSharedMesh();
        if (mesh != nullptr)
        {
            if (d::g_ClothHooks.skinningStarted != nullptr)
                d::g_ClothHooks.skinningStarted(r->GetCloth(), *r);
            SharedMeshData& shared = mesh->GetSharedData();
            const int bones = int(shared.bindPose.size());
            const dynamic_array<float>& weights = r->GetBlendShapeWeights();
            const int32_t blends =
                GetActiveBlendShapeCount(weights.data(), weights.size(), mesh->GetBlendShapeData().channels.size());
            const bool skinned = bones >= 1 && mesh->HasBoneWeights() && (!r->GetBones().empty() || r->HasAnimatorBinding());
            if (SkinMeshInfo* old = r->GetClothSkin())
                old->Release();
            SkinMeshInfo* info = SkinMeshInfo::Create(skinned ? bones : 0, blends, blends == 0);
            r->SetClothSkin(info);
            r->SetClothPrePassValid(false);
            const Transform& root = r->GetRootTransform();
            Matrix4x4f base;
            base.SetTRInverse(root.GetPosition(), root.GetRotation());
            bool valid = true;
            if (skinned)
                valid = CalculateSkinningMatrices(*r, base, shared.bindPose.data(), info->skinMatrices, bones);
            else if (info->skinMatrices != nullptr)
                RigidLocalMatrix(root, info->skinMatrices[0]);
            r->SetClothPrePassValid(valid);
            if (d::g_ClothHooks.prePassDone != nullptr)
                d::g_ClothHooks.prePassDone(r->GetCloth(), *r);
        }
        outList.push_back(r);
    }
}

void SkinnedMeshRendererManager::GatherClothRenderers(dynamic_array<SkinnedMeshRenderer*>& list)
{
    PrepareClothSkinning(list);
}

void SkinnedMeshRendererManager::UploadClothResults(const dynamic_array<SkinnedMeshRenderer*>& list)
{
    ApplyClothResults(list);
}

void SkinClothRenderers(dynamic_array<SkinnedMeshRenderer*>& outList)
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        SkinRenderers(*manager, false, &outList);
}

void ApplyClothResults(const dynamic_array<SkinnedMeshRenderer*>& list)
{
    namespace d = skinningdispatch_detail;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    for (SkinnedMeshRenderer* r : list)
    {
        if (r->GetSharedMesh() == nullptr || r->GetClothBuffer().empty())
            continue;
        EnsureSkinnedVertexBuffer(*r, false);
        SkinnedVertexBuffer* holder = r->GetSkinnedBuffer();
        if (holder != nullptr && device != nullptr && holder->refCount.load(std::memory_order_acquire) != 1)
        {
            // Queued render nodes still read this buffer: the copy goes to a fresh one.
            GfxBufferDesc desc = holder->buffer->GetDesc();
            SkinnedVertexBuffer* old = holder;
            ReleaseSkinnedVertexBufferHolder(old);
            holder = SkinnedVertexBuffer::Create(kMemGeometry, device->CreateBuffer(desc, nullptr, 0));
            r->SetSkinnedBuffer(holder);
        }
        if (holder != nullptr && holder->buffer != nullptr && device != nullptr)
        {
            const size_t size = r->GetClothBuffer().size();
            if (void* mapped = device->BeginBufferWrite(holder->buffer, 0, size))
            {
                std::memcpy(mapped, r->GetClothBuffer().data(), size);
                device->EndBufferWrite(holder->buffer, size);
            }
        }
        float mn[3], mx[3];
        if (d::g_ClothHooks.worldBounds != nullptr && d::g_ClothHooks.worldBounds(r->GetCloth(), mn, mx))
        {
            const AABB world(Vector3f((mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f),
                             Vector3f((mx[0] - mn[0]) * 0.5f, (mx[1] - mn[1]) * 0.5f, (mx[2] - mn[2]) * 0.5f));
            const Matrix4x4f toLocal = r->GetRootTransform().GetWorldToLocalMatrix();
            const Vector3f c = toLocal.MultiplyPoint3(world.center);
            Vector3f e;
            for (int k = 0; k < 3; ++k)
                e[k] = std::fabs(toLocal.Get(k, 0)) * world.extent.x + std::fabs(toLocal.Get(k, 1)) * world.extent.y +
                       std::fabs(toLocal.Get(k, 2)) * world.extent.z;
            r->SetLocalBounds(AABB(c, e));
        }
    }
}

void UpdateClothFromSkin(SkinnedMeshRenderer& renderer)
{
    namespace d = skinningdispatch_detail;
    SkinMeshInfo* info = PrepareSkin(renderer, kSkinPrepareNoVertexBuffer | kSkinPrepareCPUCopy, nullptr);
    if (info == nullptr)
        return;
    if (d::g_ClothHooks.skinningStarted != nullptr && renderer.GetCloth() != nullptr)
        d::g_ClothHooks.skinningStarted(renderer.GetCloth(), renderer);
    DeformSkinnedMesh(*info);
    d::HandVerticesToCloth(renderer, *info, true);
    info->releaseAfterDeform = 0;
    info->Release();
}

void InitializeSkinningDispatch()
{
    namespace d = skinningdispatch_detail;
    if (d::g_Released == nullptr)
        d::g_Released = QUARN_NEW(dynamic_array<SkinnedVertexBuffer*>, kMemGeometry)(kMemGeometry);
    PlayerLoopCallbacks[kSkinnedMeshUpdate] = &UpdateAllSkinnedMeshes;
}

void CleanupSkinningDispatch()
{
    namespace d = skinningdispatch_detail;
    if (PlayerLoopCallbacks[kSkinnedMeshUpdate] == &UpdateAllSkinnedMeshes)
        PlayerLoopCallbacks[kSkinnedMeshUpdate] = nullptr;
    if (d::g_Released == nullptr)
        return;
    // Whatever nodes still hold goes with its last holder; the buffers are deleted here.
    for (SkinnedVertexBuffer* h : *d::g_Released)
        d::DestroyHolder(h);
    QUARN_DELETE(d::g_Released, kMemGeometry);
    d::g_Released = nullptr;
}
