#include "engine/graphics/renderer/ObjectLightLists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/player/jobs/JobQueue.h"

// Each job's record on cache lines of its own: the jobs running at once are neighbours in the
// array, and every entry a job appends writes its array's size here (sharing a line, two
// workers' appends took it from each other).
struct alignas(64) ObjectLightJob
{
    uint32_t firstNode;
    uint32_t nodeCount;
    dynamic_array<ObjectLightEntry> entries;
    dynamic_array<uint32_t> offsets; // one per node of the range, relative to the job's entries
    ObjectLightJob() : firstNode(0), nodeCount(0), entries(kMemTempJobAlloc), offsets(kMemTempJobAlloc) {}
};

// A light's fields the node loop reads, gathered once per schedule (a spot light's frustum
// planes are the same for every node).
struct ObjectLightPrepared
{
    AABB bounds;
    Vector3f position;
    float radiusSquared;
    uint32_t cullingMask;
    bool baked;
    // What an entry's importance is made of.
    bool directional;
    bool castsShadows;
    float importanceBase;
    float renderModeBonus;
    Plane spotPlanes[kPlaneFrustumCount];
};

struct ObjectLightJobData
{
    const RenderNode* nodes;
    uint32_t nodeCount;
    ObjectLightInput lights;
    int renderingPath;
    dynamic_array<uint8_t> needsLights; // one byte per node (a bit set's role)
    ObjectLightPrepared* prepared; // one per light
    ObjectLightJob* jobs;
    uint32_t jobCount;
    void* jobRoom; // every job's reserved entries and offset slice, each job's from a line of its own
    ObjectLightLists* out;
    ObjectLightJobData() : nodes(nullptr), nodeCount(0), renderingPath(0), needsLights(kMemTempJobAlloc), prepared(nullptr),
                           jobs(nullptr), jobCount(0), jobRoom(nullptr), out(nullptr) {}
};

namespace objectlightlists_detail
{
ObjectLightListHooks g_Hooks;

float Attenuation(float d2)
{
    if (g_Hooks.attenuation != nullptr)
        return g_Hooks.attenuation(d2);
    return d2 <= 1.0f ? 1.0f / (1.0f + 25.0f * d2) : 0.0f;
}

bool IsLightmapped(const RenderNode& node)
{
    return node.rendererData.lightmapIndex < 0xFFFE;
}

bool PassesBakeAndMask(const ObjectLightSource& light, uint32_t layerBit, bool lightmapped)
{
    return !(lightmapped && light.baked) && (light.cullingMask & layerBit) != 0;
}

bool PassesBakeAndMask(const ObjectLightPrepared& light, uint32_t layerBit, bool lightmapped)
{
    return !(lightmapped && light.baked) && (light.cullingMask & layerBit) != 0;
}

inline float OutsideSquared(float d, float e)
{
    const float below = d < 0.0f - e ? d + e : 0.0f;
    const float above = d > e ? d - e : 0.0f;
    const float v = below + above;
    return v * v;
}

// A node's bounds as plain values the node loop keeps in registers (the AABB itself goes by
// address to the spot test).
struct NodeBox
{
    float cx, cy, cz, ex, ey, ez;
};

// The box-box and box-sphere tests of the geometry layer, inlined for the node loop with the
// same operations in the same order (so the same pairs pass, NaN included).
inline bool BoundsTouch(const AABB& a, const NodeBox& b)
{
    return std::fabs(b.cx - a.center.x) < a.extent.x + b.ex && std::fabs(b.cy - a.center.y) < a.extent.y + b.ey &&
           std::fabs(b.cz - a.center.z) < a.extent.z + b.ez;
}

inline bool SphereTouchesBox(const ObjectLightPrepared& light, const NodeBox& box)
{
    const float dx = light.position.x - box.cx;
    const float dy = light.position.y - box.cy;
    const float dz = light.position.z - box.cz;
    if (dx != dx || dy != dy || dz != dz)
        return false;
    const float sum = OutsideSquared(dx, box.ex) + OutsideSquared(dy, box.ey) + OutsideSquared(dz, box.ez);
    return sum < light.radiusSquared;
}

void SpotFrustumPlanes(const ObjectLightSource& light, Plane planes[kPlaneFrustumCount])
{
    // view = scale (1, 1, -1) x world-to-local, perspective from the cotangent.
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Matrix4x4f view;
    MultiplyMatrices4x4(flip, light.worldToLocal, view);
    const float nearPlane = std::max(light.range * 0.00001f, 0.0001f);
    const float farPlane = std::max(nearPlane + 0.0001f, light.range);
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.spotProjectionScale, nearPlane, farPlane);
    Matrix4x4f viewProjection;
    MultiplyMatrices4x4(projection, view, viewProjection);
    ExtractProjectionPlanes(viewProjection, planes);
}

bool ImportanceGreater(const ObjectLightEntry& a, const ObjectLightEntry& b)
{
    // A NaN importance (a script's NaN colour, or an infinite intensity on a black light) ranks
    // last: compared as it is it breaks the sort's ordering, which is undefined (in practice a
    // read and write before the range once a node has more than 16 lights).
    const bool aNaN = std::isnan(a.importance), bNaN = std::isnan(b.importance);
    if (aNaN || bNaN)
        return bNaN && !aNaN;
    return a.importance > b.importance;
}
} // namespace objectlightlists_detail

ObjectLightLists::ObjectLightLists() : offsets(kMemRenderer), entries(kMemRenderer)
{
}

ObjectLightListHooks& GetObjectLightListHooks()
{
    return objectlightlists_detail::g_Hooks;
}

bool ObjectNeedsLights(const RenderNode& node, int renderingPath, const ObjectLightInput& lights)
{
    if (renderingPath < 2)
        return true;
    const bool lightmapped = objectlightlists_detail::IsLightmapped(node);
    if (lightmapped && (GetGraphicsCaps().maxMRTs <= 4 || lights.firstLightMarkedDirectional))
        return true;
    // Path 2 is the legacy deferred path with its own base pass.
    const int32_t deferredMode = renderingPath == 2 ? kPassLightModePrepassBase : kPassLightModeDeferred;
    for (int32_t m = 0; m < node.materialCount && node.materials != nullptr; ++m)
    {
        const RenderNodeMaterial& entry = node.materials[m];
        const Shader* shader = entry.sharedMaterialData != nullptr ? entry.sharedMaterialData->shader : nullptr;
        const ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        const ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
        if (sub == nullptr)
            return true;
        const int32_t queue =
            entry.customRenderQueue >= 0 ? entry.customRenderQueue : runtime->GetSubShaderQueue(runtime->m_ActiveSubShader);
        if (queue > 2500)
            return true;
        bool deferred = false;
        for (int p = 0; p < sub->GetPassCount() && !deferred; ++p)
            deferred = sub->GetPass(p) != nullptr && sub->GetPass(p)->m_State.m_LightMode == deferredMode;
        if (!deferred)
            return true;
    }
    return false;
}

namespace objectlightlists_detail
{
// A light's importance for a node at `center` (range2: the light's range squared).
__attribute__((always_inline)) inline float LightImportance(float base, bool directional, bool castsShadows,
                                                            const Vector3f& position, float range2, float bonus,
                                                            const Vector3f& center)
{
    float importance = base;
    if (directional)
    {
        if (castsShadows)
            importance *= 16.0f;
    }
    else
    {
        const Vector3f d = center - position;
        const float d2 = range2 > 0.0f ? Dot(d, d) / range2 : 1.0f;
        importance *= Attenuation(d2);
    }
    return importance + bonus;
}

// The entry of one light for one node.
inline void AppendLight(const ObjectLightInput& lights, const Vector3f& center, int32_t index,
                        dynamic_array<ObjectLightEntry>& entries)
{
    const ObjectLightSource& light = lights.lights[index];
    entries.push_back(ObjectLightEntry{index, LightImportance(light.importanceBase, light.type == 1, light.castsShadows,
                                                              light.position, light.range * light.range,
                                                              light.renderModeBonus, center)});
}

// The same from the light's gathered fields; the node loop's, inlined there.
__attribute__((always_inline)) inline void AppendPreparedLight(const ObjectLightPrepared& light, const Vector3f& center,
                                                               int32_t index, dynamic_array<ObjectLightEntry>& entries)
{
    entries.push_back(ObjectLightEntry{index, LightImportance(light.importanceBase, light.directional,
                                                              light.castsShadows, light.position, light.radiusSquared,
                                                              light.renderModeBonus, center)});
}
} // namespace objectlightlists_detail

void AddLightToNode(const ObjectLightInput& lights, const Vector3f& center, int32_t index,
                    dynamic_array<ObjectLightEntry>& entries)
{
    objectlightlists_detail::AppendLight(lights, center, index, entries);
}

bool IsLightCulledForNode(const ObjectLightSource& light, const AABB& box, uint32_t layerBit, bool lightmapped)
{
    if (!objectlightlists_detail::PassesBakeAndMask(light, layerBit, lightmapped))
        return true;
    if (!IntersectAABBAABB(light.bounds, box))
        return true;
    Plane planes[kPlaneFrustumCount];
    objectlightlists_detail::SpotFrustumPlanes(light, planes);
    return !IntersectAABBPlanes(box, planes);
}

namespace objectlightlists_detail
{
// The lists of nodes [firstNode, firstNode + nodeCount): their entries appended to `entries`,
// offsets[k] the start of node firstNode + k's relative to the entries' size on entry.
void CullNodeRange(const ObjectLightJobData& data, uint32_t firstNode, uint32_t nodeCount,
                   dynamic_array<ObjectLightEntry>& entries, uint32_t* offsets)
{
    const ObjectLightInput& in = data.lights;
    const ObjectLightPrepared* prepared = data.prepared;
    const uint32_t runStart[5] = {0, in.runEnd[0], in.runEnd[1], in.runEnd[2], in.runEnd[3]};
    const uint32_t base = uint32_t(entries.size());
    for (uint32_t k = 0; k < nodeCount; ++k)
    {
        const uint32_t n = firstNode + k;
        const uint32_t start = uint32_t(entries.size());
        offsets[k] = start - base;
        if (!data.needsLights[n])
            continue;
        const RenderNode& node = data.nodes[n];
        const uint32_t layerBit = 1u << (node.layer & 31u);
        const bool lightmapped = IsLightmapped(node);
        // Copies: the entry writes below could alias the node's bounds for all the compiler knows.
        const AABB box = node.worldAABB;
        const Vector3f center = box.center;
        const NodeBox values{box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
        // 1. Directional lights.
        for (uint32_t i = runStart[0]; i < in.runEnd[0]; ++i)
            if (PassesBakeAndMask(prepared[i], layerBit, lightmapped))
                AppendPreparedLight(prepared[i], center, int32_t(i), entries);
        uint32_t lateStart = 0;
        for (int run = 1; run < 5; ++run)
        {
            if (run == 3)
                lateStart = uint32_t(entries.size());
            const bool spot = run == 1 || run == 3;
            const uint32_t runEnd = in.runEnd[run];
            for (uint32_t i = runStart[run]; i < runEnd; ++i)
            {
                const ObjectLightPrepared& light = prepared[i];
                if (!PassesBakeAndMask(light, layerBit, lightmapped) || !BoundsTouch(light.bounds, values))
                    continue;
                const bool touches = spot ? IntersectAABBPlanes(box, light.spotPlanes) : SphereTouchesBox(light, values);
                if (touches)
                    AppendPreparedLight(prepared[i], center, int32_t(i), entries);
            }
        }
        const uint32_t end = uint32_t(entries.size());
        if (end != start)
        {
            std::sort(entries.begin() + start, entries.end(),
                      [](const ObjectLightEntry& x, const ObjectLightEntry& y) { return ImportanceGreater(x, y); });
            if (end != lateStart)
                offsets[k] |= kObjectLightLateRunsBit;
        }
    }
}

void FreeJobData(ObjectLightJobData* data)
{
    for (uint32_t j = 0; j < data->jobCount; ++j)
        data->jobs[j].~ObjectLightJob();
    QUARN_FREE(kMemTempJobAlloc, data->jobs);
    if (data->jobRoom != nullptr)
        QUARN_FREE(kMemTempJobAlloc, data->jobRoom);
    QUARN_FREE(kMemTempJobAlloc, data->prepared);
    data->~ObjectLightJobData();
    QUARN_FREE(kMemTempJobAlloc, data);
}
} // namespace objectlightlists_detail

void CullLightsForNodes(void* userData, uint32_t jobIndex)
{
    ObjectLightJobData& data = *static_cast<ObjectLightJobData*>(userData);
    ObjectLightJob& job = data.jobs[jobIndex];
    objectlightlists_detail::CullNodeRange(data, job.firstNode, job.nodeCount, job.entries, job.offsets.data());
}

void CombineObjectLightLists(void* userData)
{
    ObjectLightJobData* data = static_cast<ObjectLightJobData*>(userData);
    ObjectLightLists& out = *data->out;
    size_t total = 0;
    for (uint32_t j = 0; j < data->jobCount; ++j)
        total += data->jobs[j].entries.size();
    out.entries.clear();
    out.entries.reserve(total);
    out.offsets.resize_uninitialized(size_t(data->nodeCount) + 1);
    uint32_t base = 0;
    for (uint32_t j = 0; j < data->jobCount; ++j)
    {
        ObjectLightJob& job = data->jobs[j];
        for (uint32_t k = 0; k < job.nodeCount; ++k)
        {
            const uint32_t o = job.offsets[k];
            out.offsets[job.firstNode + k] = ((o & ~kObjectLightLateRunsBit) + base) | (o & kObjectLightLateRunsBit);
        }
        out.entries.insert(out.entries.end(), job.entries.begin(), job.entries.end());
        base += uint32_t(job.entries.size());
    }
    out.offsets[data->nodeCount] = base;
    objectlightlists_detail::FreeJobData(data);
}

bool ScheduleObjectLightLists(int renderingPath, const RenderNode* nodes, uint32_t nodeCount,
                              const ObjectLightInput& lights, ObjectLightLists& out, JobFence& fence)
{
    namespace d = objectlightlists_detail;
    out.offsets.clear();
    out.entries.clear();
    const uint32_t lightCount = lights.Count();
    if (nodes == nullptr || nodeCount == 0 || lights.lights == nullptr || lightCount == 0)
        return false;
    void* memory = QUARN_MALLOC(kMemTempJobAlloc, sizeof(ObjectLightJobData));
    ObjectLightJobData* data = new (memory) ObjectLightJobData();
    data->nodes = nodes;
    data->nodeCount = nodeCount;
    data->lights = lights;
    data->renderingPath = renderingPath;
    data->out = &out;
    data->prepared = static_cast<ObjectLightPrepared*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(ObjectLightPrepared) * lightCount));
    for (uint32_t i = 0; i < lightCount; ++i)
    {
        const ObjectLightSource& light = lights.lights[i];
        ObjectLightPrepared* p = new (&data->prepared[i]) ObjectLightPrepared();
        p->bounds = light.bounds;
        p->position = light.position;
        p->radiusSquared = light.range * light.range;
        p->cullingMask = light.cullingMask;
        p->baked = light.baked;
        p->directional = light.type == 1;
        p->castsShadows = light.castsShadows;
        p->importanceBase = light.importanceBase;
        p->renderModeBonus = light.renderModeBonus;
        const bool spot = (i >= lights.runEnd[0] && i < lights.runEnd[1]) || (i >= lights.runEnd[2] && i < lights.runEnd[3]);
        if (spot)
            d::SpotFrustumPlanes(light, p->spotPlanes);
    }
    data->needsLights.resize_uninitialized(nodeCount);
    for (uint32_t n = 0; n < nodeCount; ++n)
        data->needsLights[n] = renderingPath < 2 || (d::g_Hooks.nodeNeedsLights != nullptr
                                                         ? d::g_Hooks.nodeNeedsLights(nodes[n], renderingPath)
                                                         : ObjectNeedsLights(nodes[n], renderingPath, lights))
                                   ? 1
                                   : 0;
    // Where the queue may use one processor only, its worker could run the jobs only in turns
    // with this thread (a hand-off and a wake-up each way): every node's list is made here,
    // straight into `out`, as one job's range that the combine step would copy unchanged.
    if (GetJobQueueParallelWorkerCount() == 0)
    {
        SyncFence(fence);
        out.offsets.resize_uninitialized(size_t(nodeCount) + 1);
        // The lists are made anew each camera render: room for as many lights a node as a job
        // reserves (at most the lights there are), not growth from nothing.
        out.entries.reserve(size_t(nodeCount) * std::min<uint32_t>(lightCount, 5));
        d::CullNodeRange(*data, 0, nodeCount, out.entries, out.offsets.data());
        out.offsets[nodeCount] = uint32_t(out.entries.size());
        d::FreeJobData(data);
        return true;
    }
    const uint64_t pairs = uint64_t(nodeCount) * lightCount;
    const uint64_t batches = (pairs + kObjectLightPairsPerJob - 1) / kObjectLightPairsPerJob;
    const uint32_t perJob = std::max<uint32_t>(1, uint32_t(nodeCount / std::max<uint64_t>(batches, 1)));
    const uint32_t jobCount = (nodeCount + perJob - 1) / perJob;
    data->jobCount = jobCount;
    data->jobs = static_cast<ObjectLightJob*>(
        QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ObjectLightJob) * jobCount, alignof(ObjectLightJob)));
    // Every job's room (entries reserved at five a node, its slice of the offsets) is cut from
    // one block taken here: taken a job at a time, some 130 allocations contended for the
    // allocator's counters with the workers freeing the last lists. An array that outgrows its
    // room moves to memory of its own, as a reserved one grows.
    auto lineUp = [](size_t bytes) { return (bytes + 63) & ~size_t(63); };
    size_t roomBytes = 0;
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        const size_t nodesOfJob = std::min(perJob, nodeCount - j * perJob);
        roomBytes += lineUp(nodesOfJob * 5 * sizeof(ObjectLightEntry)) + lineUp(nodesOfJob * sizeof(uint32_t));
    }
    data->jobRoom = QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, roomBytes, 64);
    unsigned char* room = static_cast<unsigned char*>(data->jobRoom);
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        ObjectLightJob* job = new (&data->jobs[j]) ObjectLightJob();
        job->firstNode = j * perJob;
        job->nodeCount = std::min(perJob, nodeCount - job->firstNode);
        const size_t reserved = size_t(job->nodeCount) * 5;
        job->entries.assign_external(reinterpret_cast<ObjectLightEntry*>(room), reserved);
        job->entries.clear();
        room += lineUp(reserved * sizeof(ObjectLightEntry));
        job->offsets.assign_external(reinterpret_cast<uint32_t*>(room), job->nodeCount);
        room += lineUp(size_t(job->nodeCount) * sizeof(uint32_t));
    }
    ScheduleJobForEach(fence, CullLightsForNodes, data, jobCount, CombineObjectLightLists);
    return true;
}
