#include "engine/graphics/camera/CullResults.h"

#include <algorithm>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/object/Component.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/Object.h"
#include "engine/player/jobs/JobQueue.h"

namespace cullresults_detail
{
CameraRenderingHooks g_Hooks;
ForwardRenderHooks g_ForwardHooks;

void ReleaseLight(void* shared)
{
    if (shared != nullptr && g_Hooks.releaseSharedLight != nullptr)
        g_Hooks.releaseSharedLight(shared);
}

// One collection job: a range of one list's visible indices. It writes the renderers that want
// "OnWillRenderObject" and, apart, those whose type has will-render callbacks with their types,
// each into its own stretch of the block's arrays (as long as its range), so that the combine
// step copies whole runs without going back to the nodes and renderers.
struct WillRenderJob
{
    uint32_t list;
    uint32_t start;
    uint32_t count;
    uint32_t base; // the job's first slot in the block's arrays
    uint32_t willRenderCount = 0;
    uint32_t typedCount = 0;
    uint32_t typeCounts[kRendererTypeCount] = {};
};

// Type codes are six bits: every code indexes the flags, those from kRendererTypeCount up are off.
const uint32_t kWillRenderTypeCodes = kRendererTypeMask + 1;

struct WillRenderBlock
{
    CullResults* results;
    RendererSceneNode* nodes[kCullingRendererListCount];
    bool typeFlags[kWillRenderTypeCodes];
    bool anyType; // some type has callbacks: every node's renderer type is read
    dynamic_array<WillRenderJob> jobs = dynamic_array<WillRenderJob>(kMemTempJobAlloc);
    dynamic_array<BaseRenderer*> willRender = dynamic_array<BaseRenderer*>(kMemTempJobAlloc);
    dynamic_array<BaseRenderer*> typed = dynamic_array<BaseRenderer*>(kMemTempJobAlloc);
    dynamic_array<uint8_t> typeCodes = dynamic_array<uint8_t>(kMemTempJobAlloc);
};

void CollectJob(void* userData, uint32_t index)
{
    WillRenderBlock& block = *static_cast<WillRenderBlock*>(userData);
    WillRenderJob& job = block.jobs[index];
    const int32_t* visible = block.results->visible[job.list].data();
    const RendererSceneNode* nodes = block.nodes[job.list];
    // Written to the job record once at the end: the records sit side by side.
    uint32_t typeCounts[kWillRenderTypeCodes] = {};
    BaseRenderer** willRender = block.willRender.data() + job.base;
    BaseRenderer** typed = block.typed.data() + job.base;
    uint8_t* codes = block.typeCodes.data() + job.base;
    const bool* typeFlags = block.typeFlags;
    uint32_t willRenderCount = 0;
    uint32_t typedCount = 0;
    const uint32_t end = job.start + job.count;
    if (block.anyType)
    {
        for (uint32_t i = job.start; i < end; ++i)
        {
            const RendererSceneNode& node = nodes[visible[i]];
            BaseRenderer* renderer = node.renderer;
            if (renderer == nullptr)
                continue;
            willRender[willRenderCount] = renderer;
            willRenderCount += (node.flags & kSceneNodeWillRenderBit) != 0 ? 1u : 0u;
            // A branch: the type is read from the renderer, and a branch lets the next
            // renderers' reads start before this one arrives.
            const uint32_t type = renderer->GetRendererType();
            if (!typeFlags[type])
                continue;
            typed[typedCount] = renderer;
            codes[typedCount++] = uint8_t(type);
            ++typeCounts[type];
        }
    }
    else
    {
        for (uint32_t i = job.start; i < end; ++i)
        {
            const RendererSceneNode& node = nodes[visible[i]];
            willRender[willRenderCount] = node.renderer;
            willRenderCount += node.renderer != nullptr && (node.flags & kSceneNodeWillRenderBit) != 0 ? 1u : 0u;
        }
    }
    job.willRenderCount = willRenderCount;
    job.typedCount = typedCount;
    std::copy(typeCounts, typeCounts + kRendererTypeCount, job.typeCounts);
}

// Runs after every job: the lists are written in list and job order, then the block is freed.
void CombineJobs(void* userData)
{
    WillRenderBlock* block = static_cast<WillRenderBlock*>(userData);
    CullResults& results = *block->results;
    // Sized once from the jobs' counts, then filled in order.
    size_t willRenderAt = results.willRenderObjects.size();
    size_t typeAt[kRendererTypeCount];
    {
        size_t willRenderTotal = willRenderAt;
        size_t typeTotal[kRendererTypeCount];
        for (uint32_t t = 0; t < uint32_t(kRendererTypeCount); ++t)
            typeTotal[t] = typeAt[t] = results.visibleByType[t].size();
        for (const WillRenderJob& job : block->jobs)
        {
            willRenderTotal += job.willRenderCount;
            for (uint32_t t = 0; t < uint32_t(kRendererTypeCount); ++t)
                typeTotal[t] += job.typeCounts[t];
        }
        results.willRenderObjects.resize_uninitialized(willRenderTotal);
        for (uint32_t t = 0; t < uint32_t(kRendererTypeCount); ++t)
            results.visibleByType[t].resize_uninitialized(typeTotal[t]);
    }
    BaseRenderer** willRender = results.willRenderObjects.data();
    for (const WillRenderJob& job : block->jobs)
    {
        std::copy(block->willRender.data() + job.base, block->willRender.data() + job.base + job.willRenderCount,
                  willRender + willRenderAt);
        willRenderAt += job.willRenderCount;
        if (job.typedCount == 0)
            continue;
        BaseRenderer* const* typed = block->typed.data() + job.base;
        // A job whose kept renderers are all of one type (one kind with callbacks, the usual
        // case) copies them as one run.
        uint32_t single = uint32_t(kRendererTypeCount);
        for (uint32_t t = 0; t < uint32_t(kRendererTypeCount); ++t)
            if (job.typeCounts[t] == job.typedCount)
                single = t;
        if (single < uint32_t(kRendererTypeCount))
        {
            std::copy(typed, typed + job.typedCount, results.visibleByType[single].data() + typeAt[single]);
            typeAt[single] += job.typedCount;
            continue;
        }
        const uint8_t* codes = block->typeCodes.data() + job.base;
        for (uint32_t k = 0; k < job.typedCount; ++k)
            results.visibleByType[codes[k]][typeAt[codes[k]]++] = typed[k];
    }
    QUARN_DELETE(block, kMemTempJobAlloc);
}
} // namespace cullresults_detail

CameraRenderingHooks& GetCameraRenderingHooks()
{
    return cullresults_detail::g_Hooks;
}

ForwardRenderHooks& GetForwardRenderHooks()
{
    return cullresults_detail::g_ForwardHooks;
}

void SharedRendererScene::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    for (VisibleLightRecord& light : lights)
        cullresults_detail::ReleaseLight(light.sharedLight);
    const MemLabelId own = label;
    SharedRendererScene* self = this;
    QUARN_DELETE(self, own);
}

CullResults::CullResults()
    : willRenderObjects(kMemTempJobAlloc), lights(kMemTempJobAlloc), shadowCulling(kMemTempJobAlloc),
      lightIndices(kMemTempJobAlloc)
{
    for (dynamic_array<int32_t>& v : visible)
        v.set_memory_label(kMemTempJobAlloc);
    for (dynamic_array<BaseRenderer*>& v : visibleByType)
        v.set_memory_label(kMemTempJobAlloc);
}

CullResults::~CullResults()
{
    SyncAllFences();
    ReleaseRendererScene();
    if (sharedScene != nullptr)
        sharedScene->Release();
    sharedScene = nullptr;
    for (VisibleLightRecord& light : lights)
        cullresults_detail::ReleaseLight(light.sharedLight);
    if (lightingData != nullptr && cullresults_detail::g_Hooks.releaseLightingData != nullptr)
        cullresults_detail::g_Hooks.releaseLightingData(lightingData);
    lightingData = nullptr;
    if (nodeQueue != nullptr)
        QUARN_DELETE(nodeQueue, kMemRenderer);
}

void CullResults::HoldRendererScene()
{
    if (m_HeldScene != nullptr)
        return;
    m_HeldScene = GetRendererScenePtr();
    if (m_HeldScene != nullptr)
        m_HeldScene->Lock(true);
}

void CullResults::ReleaseRendererScene()
{
    RendererScene* held = m_HeldScene;
    m_HeldScene = nullptr;
    // A scene gone meanwhile (shut down with the results still alive) holds no lock any more.
    if (held == nullptr || held != GetRendererScenePtr())
        return;
    // The queued changes go in at the scene's next apply point (the next camera's culling, the
    // end of the frame): a second render of these results (the other eye) still finds the
    // arrays its lists index.
    held->Lock(false);
}

void CullResults::SyncAllFences()
{
    SyncFence(sceneCullingFence);
    SyncFence(willRenderFence);
    SyncFence(lightCullingFence);
}

void CullResults::AssignShadowCullingSlots(size_t first, size_t end)
{
    for (size_t i = first; i < end && i < lights.size(); ++i)
    {
        VisibleLightRecord& light = lights[i];
        if (light.active && light.castsShadows && light.shadowType != 0)
        {
            light.shadowCullingIndex = int32_t(shadowCulling.size());
            ShadowCullingRecord record;
            record.lightIndex = int32_t(i);
            shadowCulling.push_back(record);
        }
        else
        {
            light.shadowCullingIndex = -1;
        }
    }
}

SharedRendererScene& CullResults::GetOrCreateSharedScene()
{
    if (sharedScene == nullptr)
    {
        SyncFence(lightCullingFence);
        sharedScene = QUARN_NEW(SharedRendererScene, kMemTempJobAlloc)(kMemTempJobAlloc);
        sharedScene->lights = lights;
        const CameraRenderingHooks& hooks = cullresults_detail::g_Hooks;
        // The copies hold a reference of their own; without a counting module nothing is held.
        const bool counted = hooks.releaseSharedLight != nullptr && hooks.retainSharedLight != nullptr;
        for (VisibleLightRecord& light : sharedScene->lights)
        {
            if (!counted)
                light.sharedLight = nullptr;
            else if (light.sharedLight != nullptr)
                hooks.retainSharedLight(light.sharedLight);
        }
        if (GetSortingGroupDataHooks().getRecords != nullptr)
            GetSortingGroupDataHooks().getRecords(sharedScene->sortingGroups);
    }
    return *sharedScene;
}

void ScheduleWillRenderCollection(CullResults& results)
{
    namespace d = cullresults_detail;
    // The lists' lengths are known once scene culling is done.
    SyncFence(results.sceneCullingFence);
    d::WillRenderBlock* block = QUARN_NEW(d::WillRenderBlock, kMemTempJobAlloc)();
    block->results = &results;
    block->anyType = false;
    for (uint32_t type = 0; type < d::kWillRenderTypeCodes; ++type)
    {
        block->typeFlags[type] = type < uint32_t(kRendererTypeCount) && GetRendererWillRenderCallbackCount(type) > 0;
        block->anyType = block->anyType || block->typeFlags[type];
    }
    // One job per thread the list is worth (the scheduling thread helps while it waits), each
    // at least kMinWillRenderIndicesPerJob indices long.
    const uint32_t threads = GetJobQueueThreadCount() + 1;
    uint32_t total = 0;
    for (int list = 0; list < kCullingRendererListCount; ++list)
    {
        block->nodes[list] = results.parameters.lists[list].nodes;
        const uint32_t count = uint32_t(results.visible[list].size());
        if (count == 0 || block->nodes[list] == nullptr)
            continue;
        const uint32_t worth = (count + kMinWillRenderIndicesPerJob - 1) / kMinWillRenderIndicesPerJob;
        const uint32_t jobs = std::min(std::min(worth, threads), 64u);
        const uint32_t perJob = (count + jobs - 1) / jobs;
        for (uint32_t start = 0; start < count; start += perJob)
        {
            d::WillRenderJob job;
            job.list = uint32_t(list);
            job.start = start;
            job.count = std::min(perJob, count - start);
            job.base = total;
            total += job.count;
            block->jobs.push_back(job);
        }
    }
    // Workers never grow arrays: room for every index of every range.
    block->willRender.resize_uninitialized(total);
    if (block->anyType)
    {
        block->typed.resize_uninitialized(total);
        block->typeCodes.resize_uninitialized(total);
    }
    if (block->jobs.empty())
    {
        QUARN_DELETE(block, kMemTempJobAlloc);
        return;
    }
    // One job's worth runs here at once: waking a worker would cost more than the work, and the
    // caller waits for the lists soon after.
    if (block->jobs.size() == 1)
    {
        d::CollectJob(block, 0);
        d::CombineJobs(block);
        return;
    }
    ScheduleJobForEach(results.willRenderFence, &d::CollectJob, block, uint32_t(block->jobs.size()), &d::CombineJobs);
}

void SendOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers)
{
    RendererScene* scene = GetRendererScenePtr();
    if (scene != nullptr)
        scene->Lock(true);
    for (BaseRenderer* renderer : renderers)
    {
        // Removed (maybe destroyed) by a script since it was collected.
        if (scene != nullptr && scene->IsRemovalPending(renderer))
            continue;
        Object* o = FindObjectInInstanceIDMap(renderer->GetRendererInstanceID());
        if (o == nullptr || !o->Is<Component>())
            continue;
        MessageData data;
        static_cast<Component*>(o)->SendMessage(Messages::kOnWillRenderObject, data);
    }
    if (scene != nullptr)
        scene->Lock(false);
}

CallbackArray& GetCullingCallbacks()
{
    static CallbackArray callbacks;
    return callbacks;
}

CallbackArray& GetLightCullingCallbacks()
{
    static CallbackArray callbacks;
    return callbacks;
}

void InvokeCullingCallbacks(CullingParameters* parameters, CullResults* results)
{
    GetCullingCallbacks().Invoke<CullingParameters*, CullResults*>(parameters, results);
}

void PrepareLightCulling(CullingParameters& parameters, CullResults& results)
{
    const CameraRenderingHooks& hooks = cullresults_detail::g_Hooks;
    const int32_t n = hooks.lightCount != nullptr ? hooks.lightCount() : 0;
    // With no light the lighting module still runs: the objects' ambient and probe light come
    // with its per-camera data, and without it they would be drawn black.
    if (n == 0 && GetLightCullingCallbacks().GetCount() == 0 && hooks.collectAndCullLights == nullptr)
        return;
    const size_t first = results.lights.size();
    results.lights.reserve(first + size_t(n));
    results.shadowCulling.reserve(results.shadowCulling.size() + size_t(n));
    if (hooks.collectAndCullLights != nullptr)
        hooks.collectAndCullLights(parameters, results, first);
    results.lightIndices.resize_uninitialized(results.lights.size());
    for (size_t i = 0; i < results.lights.size(); ++i)
        results.lightIndices[i] = int32_t(i);
    results.AssignShadowCullingSlots(first, results.lights.size());
}
