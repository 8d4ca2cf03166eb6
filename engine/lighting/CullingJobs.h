#pragma once
// The parallel culling of a camera's renderers and of each shadow-casting light's casters. The
// scene's renderers come as five lists (scene nodes with their world bounds); each non-empty
// list is split into ranges that worker jobs test, and a combine job per list packs the ranges'
// visible indices into one array. This platform has no occlusion queries (the occlusion kit
// answers "no data"), so renderers are culled by the frustum, the per-layer distances and an
// optional custom callback. All results live until the caller frees or refills them.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/camera/CullingRendererList.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/player/jobs/JobTypes.h"

struct RendererSceneNode;
struct SharedLightData;
struct UmbraCullingInput;
struct UmbraCameraOcclusion;
namespace occl
{
class OcclusionData;
class Visibility;
} // namespace occl

enum
{
    kCullingListCount = 5,
    kMinRenderersPerCullingJob = 256,
    kMinCastersPerCullingJob = 4096,
    // Bounds accumulators each caster range starts with (the shadow code's splits).
    kShadowCasterBoundsCount = 16,
};


// Extra per-renderer test after the built-in ones; false culls the renderer.
typedef bool (*CustomRendererCullingFunction)(const RendererSceneNode& node, const AABB& bounds, void* userData);

// One list's ranges and, after the combine job, the packed indices into the list.
struct CullingListResult
{
    dynamic_array<int32_t> visible = dynamic_array<int32_t>(kMemTempJobAlloc);
};

struct RendererCullingResults
{
    CullingListResult lists[kCullingListCount];
    CustomRendererCullingFunction customCulling = nullptr;
    void* customCullingUserData = nullptr;
    // Job data kept until the results are released.
    void* jobData[kCullingListCount] = {};
};

// Schedules the culling of every non-empty list after `dependency`; `fence` collects the
// combine jobs (wait with SyncFence before reading `results`). `parameters` and `lists` must
// stay valid until then. A node passes when its layer is in the camera's mask, its scene
// shares a bit with the scene mask, it is not being removed, its bounds meet the culling
// planes and it lies within its layer's cull distance (0 = no limit).
void ScheduleRendererCulling(JobFence& fence, const JobFence& dependency, const CullingRendererList lists[5],
                             const CameraCullingParameters& parameters, RendererCullingResults& results);
// Frees the job data of a finished culling (the fence must have been waited for).
void ReleaseRendererCullingResults(RendererCullingResults& results);
// The same tests, run at once on the calling thread with helpers as the work is worth them
// (RunJobForEach); `visible[i]` receives list i's passing indices in list order.
void RunRendererCulling(const CullingRendererList lists[5], const CameraCullingParameters& parameters,
                        dynamic_array<int32_t>* visible, CustomRendererCullingFunction custom = nullptr,
                        void* customUserData = nullptr);

// One shadow-casting light's caster culling: its copy of the camera's values, its caster
// planes, and per list the casters (shadow-casting nodes whose bounds meet the planes) with
// the bounds around them (each list's combine job writes its own; merge them with
// GetShadowCasterBounds once the fence is done).
struct ShadowCasterCullingRecord
{
    const SharedLightData* light = nullptr;
    CameraCullingParameters culling;
    ShadowCasterPlanes casterPlanes;
    CullingListResult casters[kCullingListCount];
    MinMaxAABB listCasterBounds[kCullingListCount];
    void* jobData[kCullingListCount] = {};
};
MinMaxAABB GetShadowCasterBounds(const ShadowCasterCullingRecord& record);

// For each record (light set by the caller): copies the camera's values, computes the caster
// planes (the light's forward axis for directional lights, else its position; no skipped
// faces; near scale 1, far scale the shadow-distance ratio) and schedules the caster jobs.
void ScheduleShadowCasterCulling(JobFence& fence, ShadowCasterCullingRecord* records, int recordCount,
                                 const CullingRendererList lists[5], const CameraCullingParameters& parameters);
void ReleaseShadowCasterCulling(ShadowCasterCullingRecord* records, int recordCount);

// A camera's occlusion query over the occlusion module's data, split into 1 job (fewer than 3
// workers, or `singleJob`) or 6. Job 0 writes `block.visibility`; the others get visibilities of
// their own from the module. The combine step sets `occlusionCullingOff` when any job failed
// (the frame is then culled by the frustum only), else merges the jobs' results into `block`,
// and releases the extra visibilities. `input`, `block` and the request stay valid until the
// fence is waited for.
struct OcclusionQueryRequest
{
    static const int kMaxJobs = 6;
    const UmbraCullingInput* input = nullptr;
    UmbraCameraOcclusion* block = nullptr;
    bool singleJob = false;
    // Filled by the jobs and the combine step.
    int32_t jobCount = 0;
    occl::Visibility* visibilities[kMaxJobs] = {};
    bool jobSucceeded[kMaxJobs] = {};
    bool occlusionCullingOff = false;
};
// False (nothing scheduled, occlusion off) when the module is absent or the block has no
// visibility.
bool ScheduleOcclusionQuery(JobFence& fence, OcclusionQueryRequest& request);
