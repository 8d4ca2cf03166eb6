#include "engine/lighting/ShadowCasterCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/culling/IUmbra.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/player/jobs/JobQueue.h"

namespace shadowcasterculling_detail
{
// Signed distance of the box's nearest point beyond the layer-distance plane: positive when
// the whole box lies further than `distance` along the camera's forward axis.
bool BoxWhollyBeyond(const AABB& box, const Vector3f& position, const Vector3f& forward, float distance)
{
    const float z = Dot(forward, box.center - position);
    const float r = std::fabs(forward.x) * box.extent.x + std::fabs(forward.y) * box.extent.y +
                    std::fabs(forward.z) * box.extent.z;
    return z - r > distance;
}

bool BoxIntersectsSphere(const AABB& box, const Vector3f& center, float radius)
{
    Sphere s;
    s.center = center;
    s.radius = radius;
    return IntersectAABBSphere(box, s);
}

struct CasterListJob
{
    const ShadowSceneCulling* scene = nullptr;
    const LightShadowCulling* light = nullptr;
    ShadowCasterCullingOutput* output = nullptr;
    int32_t list = 0;
    // The occluded variant tests against the occlusion module's buffer instead of the planes.
    const void* occlusionBuffer = nullptr;
    JobRange ranges[kMaxShadowCasterRanges];
    uint32_t rangeCount = 0;
    uint32_t rangeKept[kMaxShadowCasterRanges] = {};
    MinMaxAABB rangeBounds[kMaxShadowCasterRanges];
};

uint32_t CullOccludedRange(const CasterListJob& job, uint32_t first, uint32_t count, int32_t* out)
{
    const ShadowSceneCulling& scene = *job.scene;
    const CullingRendererList& list = scene.lists[job.list];
    for (uint32_t i = 0; i < count; ++i)
        out[i] = int32_t(first + i);
    uint32_t n = FilterByOcclusion(list.bounds, job.occlusionBuffer, out, count);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const int32_t index = out[i];
        const RendererSceneNode& node = list.nodes[index];
        const AABB& box = list.bounds[index];
        if (IsNodeVisible(node, scene) && PassesLayerCullDistance(node, box, scene) &&
            IsShadowCasterCandidate(*job.light, node, box, scene))
            out[kept++] = index;
    }
    if (scene.listFilter != nullptr)
        kept = std::min(kept, scene.listFilter(job.list, out, kept, scene.listFilterUserData));
    return kept;
}

void CasterRangeJob(void* userData, uint32_t index)
{
    CasterListJob& job = *static_cast<CasterListJob*>(userData);
    const JobRange& range = job.ranges[index];
    int32_t* out = job.output->visible[job.list].data() + range.startIndex;
    MinMaxAABB& bounds = job.rangeBounds[index];
    bounds.Init();
    if (job.occlusionBuffer != nullptr)
    {
        const uint32_t kept = CullOccludedRange(job, uint32_t(range.startIndex), uint32_t(range.indexCount), out);
        UnionBounds(job.scene->lists[job.list].bounds, out, kept, bounds);
        job.rangeKept[index] = kept;
        return;
    }
    job.rangeKept[index] = CullShadowCasterRange(*job.scene, *job.light, job.list, uint32_t(range.startIndex),
                                                 uint32_t(range.indexCount), out, &bounds);
}

// After every range of one list: merge the bounds and pack the slices behind range 0's.
void CasterCombineJob(void* userData)
{
    CasterListJob& job = *static_cast<CasterListJob*>(userData);
    int32_t* visible = job.output->visible[job.list].data();
    uint32_t total = 0;
    for (uint32_t r = 0; r < job.rangeCount; ++r)
    {
        const uint32_t start = uint32_t(job.ranges[r].startIndex);
        if (start != total && job.rangeKept[r] != 0)
            std::memmove(visible + total, visible + start, job.rangeKept[r] * sizeof(int32_t));
        total += job.rangeKept[r];
    }
    job.output->visibleCount[job.list] = total;
}

void MergeBoundsInto(const CasterListJob& job, MinMaxAABB& bounds)
{
    for (uint32_t r = 0; r < job.rangeCount; ++r)
    {
        const MinMaxAABB& b = job.rangeBounds[r];
        if (b.min.x <= b.max.x)
        {
            bounds.Encapsulate(b.min);
            bounds.Encapsulate(b.max);
        }
    }
}

void FreeJobs(ShadowCasterCullingOutput& output)
{
    for (void*& data : output.jobData)
    {
        if (data != nullptr)
        {
            CasterListJob* job = static_cast<CasterListJob*>(data);
            QUARN_DELETE(job, kMemTempJobAlloc);
        }
        data = nullptr;
    }
}

void ComputeLightPlanes(const CameraCullingParameters& camera, ShadowCasterCullingOutput& output)
{
    const SharedLightData& light = *output.light.light;
    const bool skip[6] = {false, false, false, false, false, false};
    const bool directional = light.m_Type == kLightDirectional;
    const Vector3f lightVector = directional ? light.localToWorld.GetAxisZ() : light.localToWorld.GetPosition();
    ComputeShadowCasterPlanes(camera.orthographic, camera.shadowCullingPlanes, camera.inverseCullingMatrix,
                              camera.position, light.m_Type, lightVector, skip, 1.0f, camera.shadowDistanceRatio,
                              output.light.planes);
    output.light.cullingMask = light.m_CullingMask & output.scene.cullingMask;
}

void ScheduleLists(ShadowCasterCullingOutput& output, const void* occlusionBuffer, const JobFence& dependency)
{
    int32_t nonEmpty = 0;
    for (int32_t i = 0; i < kShadowCullingListCount; ++i)
        nonEmpty += output.scene.lists[i].count != 0 ? 1 : 0;
    if (nonEmpty == 0)
        return;
    CreateJobFenceList(output.fence, nonEmpty);
    for (int32_t i = 0; i < kShadowCullingListCount; ++i)
    {
        const CullingRendererList& list = output.scene.lists[i];
        output.visibleCount[i] = 0;
        if (list.count == 0)
            continue;
        output.visible[i].resize_uninitialized(list.count);
        CasterListJob* job = QUARN_NEW(CasterListJob, kMemTempJobAlloc)();
        job->scene = &output.scene;
        job->light = &output.light;
        job->output = &output;
        job->list = i;
        job->occlusionBuffer = occlusionBuffer;
        job->rangeCount = SplitIntoJobRanges(job->ranges, list.count, kMinShadowCastersPerJob);
        output.jobData[i] = job;
        ScheduleJobForEachIntoList(output.fence, &CasterRangeJob, job, job->rangeCount, dependency,
                                   &CasterCombineJob);
    }
    ScheduleSyncFenceList(output.fence);
}
} // namespace shadowcasterculling_detail

ShadowCasterCullingOutput::ShadowCasterCullingOutput()
{
    for (dynamic_array<int32_t>& v : visible)
        v.set_memory_label(kMemTempJobAlloc);
}

void FillShadowSceneCulling(const CameraCullingParameters& camera, const CullingRendererList lists[5],
                            int32_t layerCullMode, ShadowSceneCulling& out)
{
    const int32_t planeCount = std::clamp(camera.cullingPlaneCount, 0, 6);
    for (int32_t i = 0; i < planeCount; ++i)
        out.cullingPlanes[i] = camera.cullingPlanes[i];
    out.cullingPlaneCount = planeCount;
    std::memcpy(out.layerCullDistances, camera.layerCullDistances, sizeof(out.layerCullDistances));
    std::memcpy(out.layerShadowCullDistances, camera.layerCullDistances, sizeof(out.layerShadowCullDistances));
    out.layerCullMode = layerCullMode;
    out.cameraPosition = camera.position;
    out.cameraForward = camera.forward;
    out.nearOffset = camera.nearClip;
    out.cullingMask = camera.cullingMask;
    out.sceneMask = camera.sceneCulling != nullptr ? camera.sceneCulling->sceneMask : ~uint64_t(0);
    for (int32_t i = 0; i < kShadowCullingListCount; ++i)
        out.lists[i] = lists != nullptr ? lists[i] : CullingRendererList();
}

bool LightExcludesLightmappedCasters(const SharedLightData& light, bool sceneUsesShadowmask)
{
    if (sceneUsesShadowmask && light.m_BakingOutput.occlusionMaskChannel != -1)
        return true;
    // Bake types 1 (baked) and 2 (mixed) are not purely real-time.
    const int32_t bakeType = light.GetBakingState();
    return bakeType == 1 || bakeType == 2;
}

bool IsNodeVisible(const RendererSceneNode& node, const ShadowSceneCulling& scene)
{
    if ((scene.cullingMask & (1u << (node.layer & 31))) == 0)
        return false;
    if ((node.cullScene & scene.sceneMask) == 0)
        return false;
    if (node.renderer == nullptr || (node.flags & kShadowNodeHiddenBit) != 0)
        return false;
    const uint32_t slot = node.lodIndexAndFlags & kShadowNodeLODSlotMask;
    if (slot == 0 || scene.lodMasks == nullptr)
        return true;
    // A slot outside the LOD data is not culled by LOD (no mask to read).
    if (slot >= scene.lodMaskCount)
        return true;
    return (scene.lodMasks[slot] & node.lodMask) != 0;
}

bool PassesLayerCullDistance(const RendererSceneNode& node, const AABB& bounds, const ShadowSceneCulling& scene)
{
    const float d = scene.layerCullDistances[node.layer & 31];
    // 0 or less is no limit in either mode, as the camera's renderer culling reads it.
    if (scene.layerCullMode == kLayerCullSpherical)
    {
        if (d <= 0.0f)
            return true;
        return SqrMagnitude(bounds.center - scene.cameraPosition) <= d * d;
    }
    if (scene.layerCullMode == kLayerCullPlanar)
    {
        // Distance 0 is "no limit" in either mode.
        if (d <= 0.0f)
            return true;
        return !shadowcasterculling_detail::BoxWhollyBeyond(bounds, scene.cameraPosition, scene.cameraForward, d);
    }
    return true;
}

bool IsShadowCasterCandidate(const LightShadowCulling& light, const RendererSceneNode& node, const AABB& bounds,
                             const ShadowSceneCulling& scene)
{
    if (node.flags < kShadowCastingOnFlags)
        return false;
    if (light.light != nullptr && LightExcludesLightmappedCasters(*light.light, scene.useShadowmask) &&
        node.renderer != nullptr && node.renderer->GetLightmapIndex(0) != -1)
        return false;
    if ((light.cullingMask & (1u << (node.layer & 31))) == 0)
        return false;
    const float d = scene.layerShadowCullDistances[node.layer & 31];
    if (d <= 0.0f)
        return true;
    if (scene.layerCullMode == kLayerCullSpherical)
        return SqrMagnitude(bounds.center - scene.cameraPosition) <= d * d;
    return !shadowcasterculling_detail::BoxWhollyBeyond(bounds, scene.cameraPosition, scene.cameraForward,
                                                          d + scene.nearOffset);
}

void UnionBounds(const AABB* boxes, const int32_t* indices, uint32_t count, MinMaxAABB& inOut)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const AABB& b = boxes[indices[i]];
        inOut.Encapsulate(b.center - b.extent);
        inOut.Encapsulate(b.center + b.extent);
    }
}

bool IsWithinShadowDistance(const CameraCullingParameters& shadowCull, const AABB& box)
{
    if (!shadowCull.useShadowCullingSphere)
    {
        // The far plane of the shadow culling planes is the shadow-distance plane.
        const Plane& p = shadowCull.shadowCullingPlanes[kPlaneFrustumFar];
        const float r = std::fabs(p.normal.x) * box.extent.x + std::fabs(p.normal.y) * box.extent.y +
                        std::fabs(p.normal.z) * box.extent.z;
        return p.GetDistanceToPoint(box.center) + r >= 0.0f;
    }
    const float d2 = SqrMagnitude(box.center - shadowCull.shadowCullingSphereCenter);
    if (d2 <= shadowCull.shadowCullingSphereRadiusSquared)
        return true;
    return shadowcasterculling_detail::BoxIntersectsSphere(box, shadowCull.shadowCullingSphereCenter,
                                                           shadowCull.shadowCullingSphereRadius);
}

uint32_t FilterByPlanes(const AABB* boxes, const Plane* planes, int32_t planeCount, int32_t* indices, uint32_t count)
{
    PlaneBlock blocks[3];
    const int32_t n = std::clamp(planeCount, 0, 12);
    TransposePlanesSoA(planes, n, blocks);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (IntersectAABBPlanesSoA(boxes[indices[i]], blocks, n))
            indices[kept++] = indices[i];
    return kept;
}

uint32_t FilterVisible(const ShadowSceneCulling& scene, int32_t list, int32_t* indices, uint32_t count)
{
    const CullingRendererList& l = scene.lists[list];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RendererSceneNode& node = l.nodes[indices[i]];
        if (IsNodeVisible(node, scene) && PassesLayerCullDistance(node, l.bounds[indices[i]], scene) &&
            node.flags < kShadowCastingShadowsOnlyFlags)
            indices[kept++] = indices[i];
    }
    return kept;
}

uint32_t FilterVisibleRange(const ShadowSceneCulling& scene, int32_t list, uint32_t first, uint32_t count,
                            int32_t* out)
{
    const CullingRendererList& l = scene.lists[list];
    uint32_t kept = 0;
    for (uint32_t i = first; i < first + count; ++i)
    {
        const RendererSceneNode& node = l.nodes[i];
        if (IsNodeVisible(node, scene) && PassesLayerCullDistance(node, l.bounds[i], scene) &&
            node.flags < kShadowCastingShadowsOnlyFlags)
            out[kept++] = int32_t(i);
    }
    return kept;
}

uint32_t FilterByLayerDistance(const ShadowSceneCulling& scene, int32_t list, int32_t* indices, uint32_t count)
{
    const CullingRendererList& l = scene.lists[list];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (PassesLayerCullDistance(l.nodes[indices[i]], l.bounds[indices[i]], scene))
            indices[kept++] = indices[i];
    return kept;
}

uint32_t FilterByOcclusion(const AABB* boxes, const void* occlusionBuffer, int32_t* indices, uint32_t count)
{
    IUmbra* umbra = GetIUmbra();
    if (umbra == nullptr || occlusionBuffer == nullptr)
        return count;
    OcclusionIndexList list;
    list.indices = indices;
    list.capacity = count;
    list.count = count;
    umbra->CullShadowCasters(boxes, occlusionBuffer, list);
    return list.GetCount();
}

uint32_t CullShadowCasterRange(const ShadowSceneCulling& scene, const LightShadowCulling& light, int32_t list,
                               uint32_t first, uint32_t count, int32_t* out, MinMaxAABB* bounds)
{
    namespace d = shadowcasterculling_detail;
    const CullingRendererList& l = scene.lists[list];
    const SharedLightData* data = light.light;
    if (data == nullptr)
        return 0;
    // Step 1: the light's caster planes, prepared once for the range.
    PlaneBlock casterBlocks[3];
    const int32_t casterPlaneCount = std::clamp(light.planes.count, 0, int32_t(ShadowCasterPlanes::kMaxPlanes));
    TransposePlanesSoA(light.planes.planes, casterPlaneCount, casterBlocks);
    // Step 2's per-type data.
    const int32_t type = data->m_Type;
    PlaneBlock cameraBlocks[3];
    PlaneBlock spotBlocks[2];
    const int32_t cameraPlaneCount = std::clamp(scene.cullingPlaneCount, 0, 10);
    if (type == kLightSpot)
    {
        TransposePlanesSoA(scene.cullingPlanes, cameraPlaneCount, cameraBlocks);
        Matrix4x4f flip, view, projection, viewProjection;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        MultiplyMatrices4x4(flip, data->worldToLocal, view);
        projection.SetPerspectiveCotan(data->cotHalfSpotAngle, 0.0001f, data->m_Range);
        MultiplyMatrices4x4(projection, view, viewProjection);
        Plane spotPlanes[6];
        ExtractProjectionPlanesSafeFar(viewProjection, spotPlanes);
        TransposePlanesSoA(spotPlanes, 6, spotBlocks);
    }
    const Vector3f lightPosition = data->localToWorld.GetPosition();
    uint32_t kept = 0;
    for (uint32_t i = first; i < first + count; ++i)
    {
        const AABB& box = l.bounds[i];
        if (!IntersectAABBPlanesSoA(box, casterBlocks, casterPlaneCount))
            continue;
        const RendererSceneNode& node = l.nodes[i];
        if (!IsNodeVisible(node, scene) || !PassesLayerCullDistance(node, box, scene))
            continue;
        if (!IsShadowCasterCandidate(light, node, box, scene))
            continue;
        if (type == kLightSpot)
        {
            if (!IntersectAABBPlanesSoA(box, cameraBlocks, cameraPlaneCount) || !IntersectAABBPlanesSoA(box, spotBlocks, 6))
                continue;
        }
        else if (type == kLightPoint)
        {
            if (!d::BoxIntersectsSphere(box, lightPosition, data->m_Range))
                continue;
        }
        out[kept++] = int32_t(i);
    }
    // Step 3: the scene's extra per-list filter.
    if (scene.listFilter != nullptr)
        kept = std::min(kept, scene.listFilter(list, out, kept, scene.listFilterUserData));
    if (bounds != nullptr)
        UnionBounds(l.bounds, out, kept, *bounds);
    return kept;
}

void ScheduleShadowCasterCullingJobs(ShadowCasterCullingOutput* outputs, int32_t lightCount,
                                     const CameraCullingParameters& camera, const ShadowSceneCulling& scene)
{
    namespace d = shadowcasterculling_detail;
    for (int32_t r = 0; r < lightCount; ++r)
    {
        ShadowCasterCullingOutput& output = outputs[r];
        d::FreeJobs(output);
        output.scene = scene;
        output.casterBounds.Init();
        output.light.planes.count = 0;
        if (output.light.light == nullptr)
            continue;
        d::ComputeLightPlanes(camera, output);
        d::ScheduleLists(output, nullptr, JobFence());
    }
}

namespace shadowcasterculling_detail
{
struct ReceiverGather
{
    const ShadowSceneCulling* scene = nullptr;
    dynamic_array<Vector3f> corners = dynamic_array<Vector3f>(kMemTempJobAlloc);
};

// The visible receivers of lists 1 to 4 as (minimum, maximum) corner pairs.
void GatherReceiversJob(void* userData)
{
    ReceiverGather& gather = *static_cast<ReceiverGather*>(userData);
    for (int32_t l = 1; l < kShadowCullingListCount; ++l)
    {
        const CullingRendererList& list = gather.scene->lists[l];
        for (uint32_t i = 0; i < list.count; ++i)
        {
            if (!IsNodeVisible(list.nodes[i], *gather.scene))
                continue;
            gather.corners.push_back(list.bounds[i].center - list.bounds[i].extent);
            gather.corners.push_back(list.bounds[i].center + list.bounds[i].extent);
        }
    }
}
} // namespace shadowcasterculling_detail

void ScheduleShadowCasterCullingOccluded(ShadowCasterCullingOutput* outputs, int32_t lightCount,
                                         const CameraCullingParameters& camera, const ShadowSceneCulling& scene,
                                         const occl::Visibility* cameraVisibility)
{
    namespace d = shadowcasterculling_detail;
    IUmbra* umbra = GetIUmbra();
    if (umbra == nullptr)
    {
        ScheduleShadowCasterCullingJobs(outputs, lightCount, camera, scene);
        return;
    }
    // The receivers are gathered once; each light's caster region comes from the module.
    d::ReceiverGather gather;
    gather.scene = &scene;
    JobFence gatherFence;
    ScheduleJob(gatherFence, &d::GatherReceiversJob, &gather);
    SyncFence(gatherFence);
    UmbraCullingInput input;
    input.planes = camera.cullingPlanes;
    input.planeCount = camera.cullingPlaneCount;
    input.worldToClip = &camera.cullingMatrix;
    input.cameraPosition = &camera.position;
    for (int32_t r = 0; r < lightCount; ++r)
    {
        ShadowCasterCullingOutput& output = outputs[r];
        d::FreeJobs(output);
        output.scene = scene;
        output.casterBounds.Init();
        output.light.planes.count = 0;
        if (output.light.light == nullptr)
            continue;
        d::ComputeLightPlanes(camera, output);
        if (output.occlusionContext == nullptr)
            output.occlusionContext = umbra->CreateShadowCullingContext();
        occl::ShadowCullingContext* context = static_cast<occl::ShadowCullingContext*>(output.occlusionContext);
        umbra->ComputeShadowCasterCulling(context, cameraVisibility, input, output.light.light->localToWorld.GetAxisZ(),
                                          gather.corners.data(), int32_t(gather.corners.size() / 2));
        d::ScheduleLists(output, context, JobFence());
    }
}

void SyncShadowCasterCulling(ShadowCasterCullingOutput& output)
{
    SyncFence(output.fence);
    output.casterBounds.Init();
    for (void* data : output.jobData)
        if (data != nullptr)
            shadowcasterculling_detail::MergeBoundsInto(*static_cast<shadowcasterculling_detail::CasterListJob*>(data),
                                                        output.casterBounds);
}

void ReleaseShadowCasterCullingOutput(ShadowCasterCullingOutput& output)
{
    SyncFence(output.fence);
    shadowcasterculling_detail::FreeJobs(output);
    if (output.occlusionContext != nullptr && GetIUmbra() != nullptr)
        GetIUmbra()->DestroyShadowCullingContext(static_cast<occl::ShadowCullingContext*>(output.occlusionContext));
    output.occlusionContext = nullptr;
    for (dynamic_array<int32_t>& v : output.visible)
        v.clear_dealloc();
    for (uint32_t& c : output.visibleCount)
        c = 0;
}
