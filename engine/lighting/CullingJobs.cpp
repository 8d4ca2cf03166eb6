#include "engine/lighting/CullingJobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>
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
    if (camera.layerCullSpherical)
        return SqrMagnitude(bounds.center - camera.position) <= limit * limit;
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
// worth: about ten microseconds of tests.
const uint32_t kRenderersPerChunk = 256;
const uint32_t kChunksPerJob = 8;

struct ImmediateChunk
{
    uint32_t list;
    uint32_t start;
    uint32_t count;
    uint32_t kept;
};

// The camera's values the immediate tests read for every node, taken once: each plane's
// components and absolute components broadcast over four lanes (four boxes tested at once),
// the masks and the distances.
struct ImmediateCameraTests
{
    struct alignas(16) WidePlane
    {
        __m128 nx, ny, nz, d, ax, ay, az;
    };
    WidePlane planes[6];
    int planeCount = 0;
    uint32_t cullingMask = 0;
    uint64_t sceneMask = ~uint64_t(0);
    __m128 position[3];
    __m128 forward[3];
    const float* layerCullDistances = nullptr;
    bool spherical = false;
};

struct ImmediateCulling
{
    const CullingRendererList* lists;
    const CameraCullingParameters* camera;
    CustomRendererCullingFunction custom;
    void* customUserData;
    ImmediateCameraTests tests;
    int32_t* out[kCullingListCount];
    dynamic_array<ImmediateChunk> chunks{kMemTempJobAlloc};
};

void MakeImmediateCameraTests(const CameraCullingParameters& camera, ImmediateCameraTests& tests)
{
    tests.planeCount = std::clamp(camera.cullingPlaneCount, 0, 6);
    for (int p = 0; p < tests.planeCount; ++p)
    {
        const Plane& plane = camera.cullingPlanes[p];
        ImmediateCameraTests::WidePlane& w = tests.planes[p];
        w.nx = _mm_set1_ps(plane.normal.x);
        w.ny = _mm_set1_ps(plane.normal.y);
        w.nz = _mm_set1_ps(plane.normal.z);
        w.d = _mm_set1_ps(plane.distance);
        w.ax = _mm_set1_ps(std::fabs(plane.normal.x));
        w.ay = _mm_set1_ps(std::fabs(plane.normal.y));
        w.az = _mm_set1_ps(std::fabs(plane.normal.z));
    }
    tests.cullingMask = camera.cullingMask;
    tests.sceneMask = camera.sceneCulling != nullptr ? camera.sceneCulling->sceneMask : ~uint64_t(0);
    for (int k = 0; k < 3; ++k)
    {
        tests.position[k] = _mm_set1_ps(camera.position[k]);
        tests.forward[k] = _mm_set1_ps(camera.forward[k]);
    }
    tests.layerCullDistances = camera.layerCullDistances;
    tests.spherical = camera.layerCullSpherical;
}

// The plane and distance tests of IsVisibleToCamera for the four boxes from `boxes`, one per
// lane, without a branch: the same sums in the same order as the one-box test (the same answers
// to the last bit, NaN included). Bit k of the result: box k passes.
__attribute__((always_inline)) inline int MeetsImmediatePlanesAndDistance4(const AABB* boxes, const uint32_t layers[4],
                                            const ImmediateCameraTests& tests)
{
    // Box k's floats 0-3 (centre, extent x) and 2-5 (centre z, extent), turned into lanes.
    const float* f = reinterpret_cast<const float*>(boxes);
    static_assert(sizeof(AABB) == 6 * sizeof(float), "boxes are six floats");
    __m128 cx = _mm_loadu_ps(f), cy = _mm_loadu_ps(f + 6), cz = _mm_loadu_ps(f + 12), ex = _mm_loadu_ps(f + 18);
    _MM_TRANSPOSE4_PS(cx, cy, cz, ex);
    __m128 t0 = _mm_loadu_ps(f + 2), t1 = _mm_loadu_ps(f + 8), ey = _mm_loadu_ps(f + 14), ez = _mm_loadu_ps(f + 20);
    _MM_TRANSPOSE4_PS(t0, t1, ey, ez);
    __m128 behind = _mm_setzero_ps();
    const __m128 zero = _mm_setzero_ps();
    for (int p = 0; p < tests.planeCount; ++p)
    {
        const ImmediateCameraTests::WidePlane& w = tests.planes[p];
        __m128 dist = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w.nx, cx), _mm_mul_ps(w.ny, cy)), _mm_mul_ps(w.nz, cz));
        dist = _mm_add_ps(dist, w.d);
        const __m128 support =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(w.ax, ex), _mm_mul_ps(w.ay, ey)), _mm_mul_ps(w.az, ez));
        behind = _mm_or_ps(behind, _mm_cmplt_ps(_mm_add_ps(dist, support), zero));
        // Four boxes behind the side planes already (most of a scene around the camera) skip
        // the rest; scenes cull in runs, so the branch is mostly guessed right.
        if ((p & 1) == 1 && _mm_movemask_ps(behind) == 0xF)
            return 0;
    }
    const __m128 dx = _mm_sub_ps(cx, tests.position[0]);
    const __m128 dy = _mm_sub_ps(cy, tests.position[1]);
    const __m128 dz = _mm_sub_ps(cz, tests.position[2]);
    const float* limits = tests.layerCullDistances;
    const __m128 limit = _mm_setr_ps(limits[layers[0] & 31], limits[layers[1] & 31], limits[layers[2] & 31],
                                     limits[layers[3] & 31]);
    __m128 within;
    if (tests.spherical)
        within = _mm_cmple_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)),
                              _mm_mul_ps(limit, limit));
    else
        within = _mm_cmple_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(tests.forward[0], dx), _mm_mul_ps(tests.forward[1], dy)),
                                         _mm_mul_ps(tests.forward[2], dz)),
                              limit);
    const __m128 near = _mm_or_ps(_mm_cmple_ps(limit, zero), within);
    return _mm_movemask_ps(_mm_andnot_ps(behind, near));
}

// Writes the chunk's passing indices from its own start in the list's output, four nodes at a
// time. Without a custom test an index is stored every time and kept by the answer: no branch
// on the frustum.
template <bool kCustom>
void CullImmediateChunkT(ImmediateCulling& c, ImmediateChunk& chunk)
{
    const CullingRendererList& list = c.lists[chunk.list];
    const ImmediateCameraTests& tests = c.tests;
    const CameraCullingParameters& camera = *c.camera;
    const RendererSceneNode* nodes = list.nodes;
    const AABB* bounds = list.bounds;
    int32_t* out = c.out[chunk.list] + chunk.start;
    uint32_t kept = 0;
    const uint32_t end = chunk.start + chunk.count;
    const CullingLODData* lod = list.lod;
    const bool allScenes = tests.sceneMask == ~uint64_t(0);
    uint32_t i = chunk.start;
    for (; i + 4 <= end; i += 4)
    {
        uint32_t layers[4];
        int passes = 0;
        for (int k = 0; k < 4; ++k)
        {
            const RendererSceneNode& node = nodes[i + uint32_t(k)];
            layers[k] = node.layer;
            // PassesImmediateMask as one expression (the answers are bits; none has a cost).
            const uint32_t mask = ((node.flags & kSceneNodePendingRemovalBit) == 0 ? 1u : 0u) &
                                  ((tests.cullingMask >> (node.layer & 31)) & 1u) &
                                  ((node.cullScene & tests.sceneMask) != 0 || allScenes ? 1u : 0u);
            passes |= int(mask & (lod == nullptr || PassesLODMask(node, lod) ? 1u : 0u)) << k;
        }
        if (passes == 0)
            continue;
        passes &= MeetsImmediatePlanesAndDistance4(bounds + i, layers, tests);
        for (int k = 0; k < 4; ++k)
        {
            const bool visible = ((passes >> k) & 1) != 0;
            const uint32_t index = i + uint32_t(k);
            if (kCustom)
            {
                if (visible && c.custom(nodes[index], bounds[index], c.customUserData))
                    out[kept++] = int32_t(index);
            }
            else
            {
                out[kept] = int32_t(index);
                kept += visible ? 1u : 0u;
            }
        }
    }
    // The list's last nodes one by one.
    for (; i < end; ++i)
        if (IsVisibleToCamera(nodes[i], bounds[i], list, camera, camera.cullingPlanes, tests.planeCount, c.custom,
                              c.customUserData))
            out[kept++] = int32_t(i);
    chunk.kept = kept;
}

void CullImmediateChunk(void* userData, uint32_t index)
{
    ImmediateCulling& c = *static_cast<ImmediateCulling*>(userData);
    if (c.custom != nullptr)
        CullImmediateChunkT<true>(c, c.chunks[index]);
    else
        CullImmediateChunkT<false>(c, c.chunks[index]);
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
    d::MakeImmediateCameraTests(parameters, c.tests);
    size_t chunkCount = 0;
    for (int i = 0; i < kCullingListCount; ++i)
        chunkCount += (lists[i].count + d::kRenderersPerChunk - 1) / d::kRenderersPerChunk;
    c.chunks.reserve(chunkCount);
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
