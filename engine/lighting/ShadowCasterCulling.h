#pragma once
// Shadow caster culling: per shadowed light, worker jobs walk the scene's five renderer lists
// and keep the renderers that can throw a shadow into the camera's view, with the union of
// their bounds; beside them the small culling tests those jobs share with the camera's own
// renderer culling (mask and LOD visibility, per-layer cull distances, caster eligibility).
// Jobs write only their range's slice of the output; a combine step per list packs the slices.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/CullingRendererList.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/player/jobs/JobTypes.h"

struct RendererSceneNode;
struct SharedLightData;
namespace occl
{
class Visibility;
}

enum ShadowLayerCullMode : int32_t
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

enum
{
    kShadowCullingListCount = 5,
    kMinShadowCastersPerJob = 4096,
    kMaxShadowCasterRanges = 16,
};

// Scene node flag bits the tests read.
const uint32_t kShadowNodeLODSlotMask = 0x0FFFFFFFu;
const uint32_t kShadowNodeHiddenBit = 1u << 29;
const uint32_t kShadowCastingOnFlags = 0x40000000u;
const uint32_t kShadowCastingShadowsOnlyFlags = 0xC0000000u;

// A per-list extra filter: compacts `indices` in place and answers the new count.
typedef uint32_t (*ShadowCasterListFilter)(int32_t list, int32_t* indices, uint32_t count, void* userData);

// The camera's scene culling values as the caster jobs read them (each light keeps a copy).
struct ShadowSceneCulling
{
    Plane cullingPlanes[10];
    int32_t cullingPlaneCount = 0;
    float layerCullDistances[32] = {};
    // Per-layer shadow cull distances (0: no limit).
    float layerShadowCullDistances[32] = {};
    int32_t layerCullMode = kLayerCullPlanar;
    Vector3f cameraPosition;
    // The camera's forward axis: the layer-distance plane faces along it through the camera.
    Vector3f cameraForward{0.0f, 0.0f, 1.0f};
    float nearOffset = 0.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
    uint64_t sceneMask = ~uint64_t(0);
    // The scene's shadow-mask flag: lights with a shadow-mask channel leave lightmapped casters out.
    bool useShadowmask = false;
    // The LOD data's current mask bytes, one per LOD slot (null: every LOD slot visible).
    const uint8_t* lodMasks = nullptr;
    uint32_t lodMaskCount = 0;
    CullingRendererList lists[kShadowCullingListCount];
    ShadowCasterListFilter listFilter = nullptr;
    void* listFilterUserData = nullptr;
};

// Copies the camera's planes, position, forward axis, masks and layer distances.
void FillShadowSceneCulling(const CameraCullingParameters& camera, const CullingRendererList lists[5],
                            int32_t layerCullMode, ShadowSceneCulling& out);

// What the caster jobs read of one light.
struct LightShadowCulling
{
    const SharedLightData* light = nullptr;
    ShadowCasterPlanes planes;
    // Light mask AND camera mask.
    uint32_t cullingMask = 0xFFFFFFFFu;
};

// A light with a shadow-mask channel under the scene's shadow-mask flag, or a baked or mixed
// light, leaves lightmapped casters out.
bool LightExcludesLightmappedCasters(const SharedLightData& light, bool sceneUsesShadowmask);

// ---- tests (true = keep)
bool IsNodeVisible(const RendererSceneNode& node, const ShadowSceneCulling& scene);
bool PassesLayerCullDistance(const RendererSceneNode& node, const AABB& bounds, const ShadowSceneCulling& scene);
bool IsShadowCasterCandidate(const LightShadowCulling& light, const RendererSceneNode& node, const AABB& bounds,
                             const ShadowSceneCulling& scene);
// Unions the boxes of the listed indices into `inOut` (an empty list leaves it as it was).
void UnionBounds(const AABB* boxes, const int32_t* indices, uint32_t count, MinMaxAABB& inOut);
// Whether a receiver box can be shadowed at all (shadow-distance plane or sphere).
bool IsWithinShadowDistance(const CameraCullingParameters& shadowCull, const AABB& box);

// ---- camera-side filters: each compacts `indices` in place, keeping the order; answers the count.
uint32_t FilterByPlanes(const AABB* boxes, const Plane* planes, int32_t planeCount, int32_t* indices, uint32_t count);
uint32_t FilterVisible(const ShadowSceneCulling& scene, int32_t list, int32_t* indices, uint32_t count);
// The same over the index range [first, first + count): writes the kept indices to `out`.
uint32_t FilterVisibleRange(const ShadowSceneCulling& scene, int32_t list, uint32_t first, uint32_t count,
                            int32_t* out);
uint32_t FilterByLayerDistance(const ShadowSceneCulling& scene, int32_t list, int32_t* indices, uint32_t count);
// Hands the list to the occlusion module (absent: everything stays).
uint32_t FilterByOcclusion(const AABB* boxes, const void* occlusionBuffer, int32_t* indices, uint32_t count);

// One light's caster culling output.
struct ShadowCasterCullingOutput
{
    ShadowSceneCulling scene;
    LightShadowCulling light;
    // Per list: one entry per list entry (job slices), the first `visibleCount` packed.
    dynamic_array<int32_t> visible[kShadowCullingListCount];
    uint32_t visibleCount[kShadowCullingListCount] = {};
    MinMaxAABB casterBounds;
    JobFence fence;
    // The occlusion module's shadow-culling context (null without occlusion culling).
    void* occlusionContext = nullptr;
    void* jobData[kShadowCullingListCount] = {};
    ShadowCasterCullingOutput();
};

// One job range of one list: writes the kept indices at `out` and answers their number; with
// `bounds` the union of their boxes is merged into it.
uint32_t CullShadowCasterRange(const ShadowSceneCulling& scene, const LightShadowCulling& light, int32_t list,
                               uint32_t first, uint32_t count, int32_t* out, MinMaxAABB* bounds);

// Computes each light's caster planes and schedules its per-list jobs (ranges of at least 4096
// entries, a combine step per list); each output's fence collects them. The light pointers
// must be set; `camera` and the lists must stay valid until the fences are done.
void ScheduleShadowCasterCullingJobs(ShadowCasterCullingOutput* outputs, int32_t lightCount,
                                     const CameraCullingParameters& camera, const ShadowSceneCulling& scene);
// The same with the occlusion module: one receiver-gathering job, per light the module's caster
// query into a shadow-culling context (kept in the output), then the per-list jobs that test
// that context instead of the per-type tests. Without the module it schedules the jobs above.
void ScheduleShadowCasterCullingOccluded(ShadowCasterCullingOutput* outputs, int32_t lightCount,
                                         const CameraCullingParameters& camera, const ShadowSceneCulling& scene,
                                         const occl::Visibility* cameraVisibility);
// Waits for the light's jobs.
void SyncShadowCasterCulling(ShadowCasterCullingOutput& output);
// Frees the job data and the occlusion context (after the fence).
void ReleaseShadowCasterCullingOutput(ShadowCasterCullingOutput& output);
