#include "engine/lighting/CullingJobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/culling/IUmbra.h"
#include "engine/graphics/lod/LODCulling.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/jobs/JobQueue.h"

namespace cullingjobs_detail
{
const uint32_t kMaxRanges = 16;

struct ListJob
{
    const CullingRendererList* list = nullptr;
    const CameraCullingParameters* camera = nullptr;
    const Plane* planes = nullptr;
    int planeCount = 0;
    CustomRendererCullingFunction custom = nullptr;
    void* customUserData = nullptr;
    bool casters = false;
    JobRange ranges[kMaxRanges];
    uint32_t rangeCount = 0;
    dynamic_array<int32_t> rangeVisible[kMaxRanges];
    MinMaxAABB rangeBounds[kMaxRanges];
    CullingListResult* result = nullptr;
    MinMaxAABB* boundsOut = nullptr;
};

// The camera's mask and flag test.
inline bool PassesMask(const RendererSceneNode& node, const CameraCullingParameters& camera)
{
    if ((node.flags & kSceneNodePendingRemovalBit) != 0)
        return false;
    if ((camera.cullingMask & (1u << (node.layer & 31))) == 0)
        return false;
    const uint64_t sceneMask = camera.sceneCulling != nullptr ? camera.sceneCulling->sceneMask : ~uint64_t(0);
    return (node.cullScene & sceneMask) != 0 || sceneMask == ~uint64_t(0);
}

// Within the layer's cull distance along the view axis (0: no limit).
inline bool PassesDistance(const RendererSceneNode& node, const AABB& bounds, const CameraCullingParameters& camera)
{
    const float limit = camera.layerCullDistances[node.layer & 31];
    if (limit <= 0.0f)
        return true;
    const float distance = Dot(camera.forward, bounds.center - camera.position);
    return distance <= limit;
}

// The camera's tests of one node, in order of cost.
inline bool IsVisibleToCamera(const RendererSceneNode& node, const AABB& box, const CullingRendererList& list,
                              const CameraCullingParameters& camera, const Plane* planes, int planeCount,
                              CustomRendererCullingFunction custom, void* customUserData)
{
    if (!PassesMask(node, camera) || !PassesLODMask(node, list.lod))
        return false;
    if (!IntersectAABBPlanesCountInline(box, planes, planeCount))
        return false;
    if (!PassesDistance(node, box, camera))
        return false;
    return custom == nullptr || custom(node, box, customUserData);
}

void CullListRange(void* userData, uint32_t index)
{
    ListJob& job = *static_cast<ListJob*>(userData);
    const JobRange& range = job.ranges[index];
    dynamic_array<int32_t>& out = job.rangeVisible[index];
    MinMaxAABB& bounds = job.rangeBounds[index];
    const CameraCullingParameters& camera = *job.camera;
    for (uint64_t i = range.startIndex; i < range.startIndex + range.indexCount; ++i)
    {
        const RendererSceneNode& node = job.list->nodes[i];
        const AABB& box = job.list->bounds[i];
        if (job.casters)
        {
            if ((node.flags & kSceneNodePendingRemovalBit) != 0 || (node.flags >> kSceneNodeShadowShift) == 0)
                continue;
            if (!PassesLODMask(node, job.list->lod))
                continue;
            if (!IntersectAABBPlanesCount(box, job.planes, job.planeCount))
                continue;
            bounds.Encapsulate(box.center - box.extent);
            bounds.Encapsulate(box.center + box.extent);
        }
        else if (!IsVisibleToCamera(node, box, *job.list, camera, job.planes, job.planeCount, job.custom,
                                    job.customUserData))
            continue;
        out.push_back(int32_t(i));
    }
}

void CombineList(void* userData)
{
    ListJob& job = *static_cast<ListJob*>(userData);
    dynamic_array<int32_t>& visible = job.result->visible;
    visible.clear();
    for (uint32_t r = 0; r < job.rangeCount; ++r)
    {
        visible.insert(visible.end(), job.rangeVisible[r].begin(), job.rangeVisible[r].end());
        if (job.boundsOut != nullptr && job.rangeBounds[r].min.x <= job.rangeBounds[r].max.x)
        {
            job.boundsOut->Encapsulate(job.rangeBounds[r].min);
            job.boundsOut->Encapsulate(job.rangeBounds[r].max);
        }
    }
}

ListJob* MakeListJob(const CullingRendererList& list, const CameraCullingParameters& camera, const Plane* planes,
                     int planeCount, uint32_t minimumPerJob)
{
    ListJob* job = QUARN_NEW(ListJob, kMemTempJobAlloc)();
    job->list = &list;
    job->camera = &camera;
    job->planes = planes;
    job->planeCount = planeCount;
    for (dynamic_array<int32_t>& v : job->rangeVisible)
        v.set_memory_label(kMemTempJobAlloc);
    job->rangeCount = SplitIntoJobRanges(job->ranges, list.count, minimumPerJob);
    if (job->rangeCount > kMaxRanges)
        job->rangeCount = kMaxRanges;
    // Workers never grow their arrays (growing takes the allocator's lock, which the ranges
    // would queue on): room for every index of the range.
    for (uint32_t r = 0; r < job->rangeCount; ++r)
        job->rangeVisible[r].reserve(size_t(job->ranges[r].indexCount));
    return job;
}

void FreeListJobs(void** jobs)
{
    for (int i = 0; i < kCullingListCount; ++i)
    {
        ListJob* job = static_cast<ListJob*>(jobs[i]);
        if (job != nullptr)
            QUARN_DELETE(job, kMemTempJobAlloc);
        jobs[i] = nullptr;
    }
}
} // namespace cullingjobs_detail

void ScheduleRendererCulling(JobFence& fence, const JobFence& dependency, const CullingRendererList lists[5],
                             const CameraCullingParameters& parameters, RendererCullingResults& results)
{
    namespace d = cullingjobs_detail;
    int nonEmpty = 0;
    for (int i = 0; i < kCullingListCount; ++i)
        nonEmpty += lists[i].count != 0 ? 1 : 0;
    d::FreeListJobs(results.jobData);
    for (CullingListResult& r : results.lists)
        r.visible.clear();
    if (nonEmpty == 0)
        return;
    CreateJobFenceList(fence, nonEmpty);
    for (int i = 0; i < kCullingListCount; ++i)
    {
        if (lists[i].count == 0)
            continue;
        d::ListJob* job = d::MakeListJob(lists[i], parameters, parameters.cullingPlanes, parameters.cullingPlaneCount,
                                         kMinRenderersPerCullingJob);
        job->custom = results.customCulling;
        job->customUserData = results.customCullingUserData;
        job->result = &results.lists[i];
        results.jobData[i] = job;
        ScheduleJobForEachIntoList(fence, d::CullListRange, job, job->rangeCount, dependency, d::CombineList);
    }
    ScheduleSyncFenceList(fence);
}

namespace cullingjobs_detail
{
// Renderers a chunk of the immediate culling tests (the claiming unit), and chunks a thread is
// worth: about 20 microseconds of tests.
const uint32_t kRenderersPerChunk = 256;
const uint32_t kChunksPerJob = 16;

struct ImmediateChunk
{
    uint32_t list;
    uint32_t start;
    uint32_t count;
    uint32_t kept;
};

struct ImmediateCulling
{
    const CullingRendererList* lists;
    const CameraCullingParameters* camera;
    CustomRendererCullingFunction custom;
    void* customUserData;
    int32_t* out[kCullingListCount];
    dynamic_array<ImmediateChunk> chunks{kMemTempJobAlloc};
};

// Writes the chunk's passing indices from its own start in the list's output.
void CullImmediateChunk(void* userData, uint32_t index)
{
    ImmediateCulling& c = *static_cast<ImmediateCulling*>(userData);
    ImmediateChunk& chunk = c.chunks[index];
    const CullingRendererList& list = c.lists[chunk.list];
    const CameraCullingParameters& camera = *c.camera;
    int32_t* out = c.out[chunk.list] + chunk.start;
    uint32_t kept = 0;
    for (uint32_t i = chunk.start; i < chunk.start + chunk.count; ++i)
        if (IsVisibleToCamera(list.nodes[i], list.bounds[i], list, camera, camera.cullingPlanes,
                              camera.cullingPlaneCount, c.custom, c.customUserData))
            out[kept++] = int32_t(i);
    chunk.kept = kept;
}
} // namespace cullingjobs_detail

void RunRendererCulling(const CullingRendererList lists[5], const CameraCullingParameters& parameters,
                        dynamic_array<int32_t>* visible, CustomRendererCullingFunction custom, void* customUserData)
{
    namespace d = cullingjobs_detail;
    d::ImmediateCulling c;
    c.lists = lists;
    c.camera = &parameters;
    c.custom = custom;
    c.customUserData = customUserData;
    for (int i = 0; i < kCullingListCount; ++i)
    {
        visible[i].resize_uninitialized(lists[i].count);
        c.out[i] = visible[i].data();
        for (uint32_t start = 0; start < lists[i].count; start += d::kRenderersPerChunk)
        {
            const uint32_t count = std::min(d::kRenderersPerChunk, lists[i].count - start);
            c.chunks.push_back(d::ImmediateChunk{uint32_t(i), start, count, 0});
        }
    }
    RunJobForEach(&d::CullImmediateChunk, &c, uint32_t(c.chunks.size()), d::kChunksPerJob);
    // Each list packed in chunk order: the kept indices of a chunk move down behind the last.
    uint32_t written[kCullingListCount] = {};
    for (const d::ImmediateChunk& chunk : c.chunks)
    {
        int32_t* out = c.out[chunk.list];
        if (written[chunk.list] != chunk.start && chunk.kept != 0)
            std::memmove(out + written[chunk.list], out + chunk.start, sizeof(int32_t) * chunk.kept);
        written[chunk.list] += chunk.kept;
    }
    for (int i = 0; i < kCullingListCount; ++i)
        visible[i].resize_uninitialized(written[i]);
}

void ReleaseRendererCullingResults(RendererCullingResults& results)
{
    cullingjobs_detail::FreeListJobs(results.jobData);
    for (CullingListResult& r : results.lists)
        r.visible.clear_dealloc();
}

void ScheduleShadowCasterCulling(JobFence& fence, ShadowCasterCullingRecord* records, int recordCount,
                                 const CullingRendererList lists[5], const CameraCullingParameters& parameters)
{
    namespace d = cullingjobs_detail;
    int nonEmpty = 0;
    for (int i = 0; i < kCullingListCount; ++i)
        nonEmpty += lists[i].count != 0 ? 1 : 0;
    if (recordCount > 0 && nonEmpty > 0)
        CreateJobFenceList(fence, nonEmpty * recordCount);
    for (int r = 0; r < recordCount; ++r)
    {
        ShadowCasterCullingRecord& record = records[r];
        d::FreeListJobs(record.jobData);
        record.culling = parameters;
        for (MinMaxAABB& b : record.listCasterBounds)
            b.Init();
        const bool skip[6] = {false, false, false, false, false, false};
        const SharedLightData* light = record.light;
        record.casterPlanes.count = 0;
        if (light == nullptr)
            continue;
        const bool directional = light->m_Type == kLightDirectional;
        const Vector3f lightVector =
            directional ? light->localToWorld.GetAxisZ() : light->localToWorld.GetPosition();
        ComputeShadowCasterPlanes(parameters.orthographic, parameters.shadowCullingPlanes,
                                  parameters.inverseCullingMatrix, parameters.position, light->m_Type, lightVector,
                                  skip, 1.0f, parameters.shadowDistanceRatio, record.casterPlanes);
        for (int i = 0; i < kCullingListCount; ++i)
        {
            record.casters[i].visible.clear();
            if (lists[i].count == 0)
                continue;
            d::ListJob* job = d::MakeListJob(lists[i], record.culling, record.casterPlanes.planes,
                                             record.casterPlanes.count, kMinCastersPerCullingJob);
            job->casters = true;
            job->result = &record.casters[i];
            job->boundsOut = &record.listCasterBounds[i];
            record.jobData[i] = job;
            ScheduleJobForEachIntoList(fence, d::CullListRange, job, job->rangeCount, JobFence(), d::CombineList);
        }
    }
    if (recordCount > 0 && nonEmpty > 0)
        ScheduleSyncFenceList(fence);
}

MinMaxAABB GetShadowCasterBounds(const ShadowCasterCullingRecord& record)
{
    MinMaxAABB bounds;
    for (const MinMaxAABB& b : record.listCasterBounds)
        if (b.min.x <= b.max.x)
        {
            bounds.Encapsulate(b.min);
            bounds.Encapsulate(b.max);
        }
    return bounds;
}

void ReleaseShadowCasterCulling(ShadowCasterCullingRecord* records, int recordCount)
{
    for (int r = 0; r < recordCount; ++r)
    {
        cullingjobs_detail::FreeListJobs(records[r].jobData);
        for (CullingListResult& c : records[r].casters)
            c.visible.clear_dealloc();
    }
}

namespace cullingjobs_detail
{
void OcclusionQueryJob(void* userData, uint32_t index)
{
    OcclusionQueryRequest& request = *static_cast<OcclusionQueryRequest*>(userData);
    IUmbra* umbra = GetIUmbra();
    // The module answers true when the kit says occlusion must be dropped for this frame.
    request.jobSucceeded[index] =
        umbra != nullptr && request.visibilities[index] != nullptr &&
        !umbra->QueryPortalVisibility(request.visibilities[index], *request.input, request.input->queryFlags,
                                     int32_t(index), request.jobCount);
}

void ReleaseExtraVisibilities(OcclusionQueryRequest& request, IUmbra& umbra)
{
    for (int i = 1; i < request.jobCount; ++i)
    {
        if (request.visibilities[i] != nullptr)
            umbra.DestroyVisibility(request.visibilities[i], true, kMemTempJobAlloc);
        request.visibilities[i] = nullptr;
    }
}

void CombineOcclusionQuery(void* userData)
{
    OcclusionQueryRequest& request = *static_cast<OcclusionQueryRequest*>(userData);
    IUmbra* umbra = GetIUmbra();
    if (umbra == nullptr)
    {
        request.occlusionCullingOff = true;
        return;
    }
    bool failed = false;
    for (int i = 0; i < request.jobCount; ++i)
        failed = failed || !request.jobSucceeded[i];
    request.occlusionCullingOff = failed;
    if (!failed)
        umbra->CombineVisibilities(*request.block, request.input->data, request.visibilities, request.jobCount);
    ReleaseExtraVisibilities(request, *umbra);
}
} // namespace cullingjobs_detail

bool ScheduleOcclusionQuery(JobFence& fence, OcclusionQueryRequest& request)
{
    namespace d = cullingjobs_detail;
    IUmbra* umbra = GetIUmbra();
    request.occlusionCullingOff = true;
    request.jobCount = 0;
    if (umbra == nullptr || request.input == nullptr || request.block == nullptr || request.block->visibility == nullptr)
        return false;
    request.occlusionCullingOff = false;
    request.jobCount = request.singleJob || GetJobQueueThreadCount() < 3 ? 1 : OcclusionQueryRequest::kMaxJobs;
    request.visibilities[0] = request.block->visibility;
    for (int i = 0; i < OcclusionQueryRequest::kMaxJobs; ++i)
        request.jobSucceeded[i] = false;
    // A job whose visibility cannot be made reports a failure, which turns occlusion off.
    for (int i = 1; i < request.jobCount; ++i)
        request.visibilities[i] = umbra->CreateVisibility(request.input->data, nullptr, kMemTempJobAlloc);
    ScheduleJobForEach(fence, d::OcclusionQueryJob, &request, uint32_t(request.jobCount), d::CombineOcclusionQuery);
    return true;
}
