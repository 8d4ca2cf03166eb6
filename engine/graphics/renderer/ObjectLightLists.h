#pragma once
// Per-object light lists: after culling, every render node of a camera's queue that renders
// with per-object lighting receives the active lights touching it, most important first. Worker
// jobs of about 500 node-light tests fill per-job arrays; a combine step joins them into one
// offset table and one entry array. The lights come in as neutral records the lighting module
// fills (this layer does not see its classes).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/player/jobs/JobTypes.h"

struct RenderNode;

// One active light as the lists need it.
struct ObjectLightSource
{
    int32_t type = 2;            // 0 spot, 1 directional, 2 point, 3 area
    float importanceBase = 1.0f;
    float renderModeBonus = 0.0f;
    bool baked = false;
    bool castsShadows = false;
    uint32_t cullingMask = 0xFFFFFFFFu;
    AABB bounds;                 // world bounds of the light's reach
    Vector3f position;           // sphere centre
    float range = 10.0f;         // sphere radius (the area range for area lights)
    Matrix4x4f worldToLocal;     // spot lights: the light's rigid world-to-local matrix
    float spotProjectionScale = 1.0f; // cotangent of half the spot angle
};

// The active lights in five consecutive runs: directional, spot (frustum-tested), point, a
// second spot run and a second point run. runEnd[k] is one past the last light of run k.
struct ObjectLightInput
{
    const ObjectLightSource* lights = nullptr;
    uint32_t runEnd[5] = {0, 0, 0, 0, 0};
    // The first active light is a directional light of the kind the scene's lightmap settings
    // mark (lightmapped nodes then keep their lights on the deferred paths).
    bool firstLightMarkedDirectional = false;
    uint32_t Count() const { return runEnd[4]; }
};

struct ObjectLightEntry
{
    int32_t lightIndex;
    float importance;
};

const uint32_t kObjectLightLateRunsBit = 0x80000000u;

// The result per camera: nodeCount + 1 offsets (bit 31 on a node that received lights from the
// last two runs; the last offset is the total) and the entries.
struct ObjectLightLists
{
    dynamic_array<uint32_t> offsets;
    dynamic_array<ObjectLightEntry> entries;
    ObjectLightLists();
    uint32_t Begin(uint32_t node) const { return offsets[node] & ~kObjectLightLateRunsBit; }
    uint32_t End(uint32_t node) const { return offsets[node + 1] & ~kObjectLightLateRunsBit; }
};

// Whether a node gets a light list: on rendering paths below 2 every node; on the deferred paths
// a node the deferred shading does not light (lightmapped with at most 4 render targets or under
// the marked directional light, a material queue above 2500, or a material without the path's
// deferred pass).
bool ObjectNeedsLights(const RenderNode& node, int renderingPath, const ObjectLightInput& lights);

// What the lists ask of the lighting and material modules. Null entries: ObjectNeedsLights,
// attenuation 1 / (1 + 25 d2) inside the range.
struct ObjectLightListHooks
{
    bool (*nodeNeedsLights)(const RenderNode& node, int renderingPath) = nullptr;
    float (*attenuation)(float normalizedDistanceSquared) = nullptr;
};
ObjectLightListHooks& GetObjectLightListHooks();

struct ObjectLightJobData;

// Schedules the jobs and the combine step into `fence`; false (nothing scheduled, `out` left
// empty) when there are no nodes or no lights. The nodes, lights and `out` must outlive the fence.
// Where the job queue may use one processor only, the lists are made before it returns (on the
// calling thread, the same lists) and `fence` is left done.
bool ScheduleObjectLightLists(int renderingPath, const RenderNode* nodes, uint32_t nodeCount,
                              const ObjectLightInput& lights, ObjectLightLists& out, JobFence& fence);
void CullLightsForNodes(void* jobData, uint32_t jobIndex);
void CombineObjectLightLists(void* jobData);

void AddLightToNode(const ObjectLightInput& lights, const Vector3f& nodeCenter, int32_t lightIndex,
                    dynamic_array<ObjectLightEntry>& entries);
bool IsLightCulledForNode(const ObjectLightSource& light, const AABB& nodeBounds, uint32_t layerBit, bool lightmapped);

// Node-light pairs per job.
const uint32_t kObjectLightPairsPerJob = 500;
