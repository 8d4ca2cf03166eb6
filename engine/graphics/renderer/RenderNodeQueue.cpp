#include "engine/graphics/renderer/RenderNodeQueue.h"

#include "engine/graphics/lod/LODCulling.h"

#include <algorithm>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/player/jobs/JobQueue.h"

namespace rendernodequeue_detail
{
RenderNodeProjectorHooks g_ProjectorHooks;
RenderNodeLODHooks g_LODHooks;
const int kMainThreadSlot = kMaxRenderNodeJobs;
} // namespace rendernodequeue_detail

RenderNodeProbeHooks& GetRenderNodeProbeHooks()
{
    static RenderNodeProbeHooks hooks;
    return hooks;
}

void FillNodeReflectionProbes(const void* probeData, const RenderNode& node, const uint8_t* defaultRecord,
                              uint8_t* out)
{
    const uint32_t usage = (node.rendererData.flags & kRendererReflectionProbeMask) >> kRendererReflectionProbeShift;
    const RenderNodeProbeHooks& hooks = GetRenderNodeProbeHooks();
    if (usage == 0 || hooks.computeRendererProbes == nullptr)
    {
        std::memcpy(out, defaultRecord, kRendererProbeRecordSize);
        return;
    }
    hooks.computeRendererProbes(probeData, node.worldAABB, node.forcedReflectionProbes[0], node.forcedReflectionProbes[1],
                                usage, out);
}

RenderNodeProjectorHooks& GetRenderNodeProjectorHooks()
{
    return rendernodequeue_detail::g_ProjectorHooks;
}

RenderNodeLODHooks& GetRenderNodeLODHooks()
{
    return rendernodequeue_detail::g_LODHooks;
}

// One preparation: lives in temporary job memory from Begin to End.
struct RenderNodePreparation
{
    struct alignas(64) Job
    {
        uint32_t first;     // index into the concatenated visible lists
        uint32_t count;
        uint32_t nodeStart; // where this job writes
        uint32_t written;
        RendererCullContext context; // hand-back entries are the job's deferred renderers
    };

    RenderNodeQueue* queue;
    RenderNodeCullResults results;
    uint32_t flags;
    uint32_t listStart[kRenderNodeCullListCount + 1];
    uint32_t jobCount;
    uint32_t previousWritten;
    const LightingContext* lighting;
    void* typeData[kRendererTypeCallbackSlots];
    RendererTypeCallbacks callbacks[kRendererTypeCallbackSlots];
    bool jobForm[kRendererTypeCallbackSlots];
    uint32_t oldNodeCount;
    JobFence fence;
    Job jobs[kMaxRenderNodeJobs];

    // The visible item at a concatenated index.
    void Locate(uint32_t index, uint32_t& list, uint32_t& item) const
    {
        list = 0;
        while (list + 1 < uint32_t(kRenderNodeCullListCount) && index >= listStart[list + 1])
            ++list;
        item = index - listStart[list];
    }
    RendererSceneNode* NodesOf(uint32_t list) const
    {
        return results.listNodes[list] != nullptr ? results.listNodes[list] : results.sceneNodes;
    }
    // Null for a node whose removal a script queued after culling: its renderer may be gone.
    BaseRenderer* RendererAt(uint32_t list, uint32_t item) const
    {
        RendererSceneNode* nodes = NodesOf(list);
        if (nodes == nullptr)
            return nullptr;
        const RendererSceneNode& node = nodes[results.lists[list][item]];
        return (node.flags & kSceneNodePendingRemovalBit) == 0 ? node.renderer : nullptr;
    }

    // The preparation with its job ranges laid out, not yet run (null: nothing to prepare).
    static RenderNodePreparation* SetUp(const RenderNodeCullResults& results, uint32_t flags, RenderNodeQueue& queue);
    static void RunJob(void* userData, uint32_t index);
    static void Combine(void* userData);
};

namespace rendernodequeue_detail
{
// The node's own cleanup first, then the references it holds (a written node's sheet is its
// preparation's: only the pointer goes).
inline void ReleaseQueueNode(RenderNode& node, bool sheetHeldByPreparation)
{
    if (node.cleanupCustomData != nullptr)
    {
        RenderNodeCleanupFunction cleanup = node.cleanupCustomData;
        node.cleanupCustomData = nullptr;
        cleanup(node);
    }
    if (sheetHeldByPreparation)
        node.rendererData.customProperties = nullptr;
    BaseRenderer::ReleaseRenderNode(node);
}

void ReleaseSheetHolds(RenderNodeSheetHolds (&holds)[kMaxRenderNodeJobs + 1])
{
    for (RenderNodeSheetHolds& h : holds)
        h.ReleaseAll();
}

inline bool UsesJobForm(const RendererTypeCallbacks& callbacks)
{
    return callbacks.mainThreadFlatten != nullptr && callbacks.jobFlatten != nullptr;
}

// An old node's release inside a job: the same steps as ReleaseQueueNode for a written node,
// with the job's reference batch at hand (null: references go back one by one).
inline void ReleaseJobNode(RenderNode& node, MaterialReferenceBatch* batch)
{
    if (node.cleanupCustomData != nullptr)
    {
        RenderNodeCleanupFunction cleanup = node.cleanupCustomData;
        node.cleanupCustomData = nullptr;
        cleanup(node);
    }
    node.rendererData.customProperties = nullptr; // the previous preparation holds it
    if (node.materials != nullptr)
    {
        for (int i = 0; i < node.materialCount; ++i)
            if (SharedMaterialData* data = node.materials[i].sharedMaterialData)
            {
                if (batch != nullptr)
                    batch->Release(data);
                else if (GetRendererMaterialHooks().releaseSharedMaterialData != nullptr)
                    GetRendererMaterialHooks().releaseSharedMaterialData(data);
            }
    }
    node.materials = nullptr;
    node.materialCount = 0;
    if (node.cleanupCustomData != nullptr) // a cleanup that installed another (as ReleaseRenderNode does)
        node.cleanupCustomData(node);
}

// Renderers are separate heap objects: the one a few places ahead is brought into the cache
// while the current one is flattened, else every node stalls on its first touch (its object
// from the start to the end of the block flattening copies). Always inlined: a function of
// prefetches alone counts as free of effects and its calls are removed.
__attribute__((always_inline)) inline void PrefetchQueueRenderer(const BaseRenderer* renderer)
{
    const char* at = reinterpret_cast<const char*>(renderer);
    const char* end = reinterpret_cast<const char*>(&renderer->GetRendererData() + 1);
    const size_t span = size_t(end - at); // the same for every renderer: the loop unrolls
#pragma GCC unroll 8
    for (size_t offset = 0; offset < span; offset += 64)
        __builtin_prefetch(at + offset);
    __builtin_prefetch(end - 1);
}

// The old node a few places ahead, for writing: its release reads it and the flatten then
// overwrites it, so its lines are wanted in the cache before either touches them.
__attribute__((always_inline)) inline void PrefetchQueueNodeForWrite(const RenderNode* node)
{
    const char* bytes = reinterpret_cast<const char*>(node);
    static_assert(sizeof(RenderNode) <= 7 * 64, "a node spans at most eight lines");
    __builtin_prefetch(bytes, 1);
    __builtin_prefetch(bytes + 64, 1);
    __builtin_prefetch(bytes + 128, 1);
    __builtin_prefetch(bytes + 192, 1);
    __builtin_prefetch(bytes + 256, 1);
    __builtin_prefetch(bytes + 320, 1);
    __builtin_prefetch(bytes + 384, 1);
    __builtin_prefetch(bytes + sizeof(RenderNode) - 1, 1);
}

// Scene nodes are fetched twice as far ahead as the renderers they lead to, so that finding a
// renderer to prefetch does not itself wait on memory.
const uint32_t kQueueRendererPrefetchDistance = 8;
const uint32_t kQueueSceneNodePrefetchDistance = 16;
const uint32_t kQueueNodePrefetchDistance = 4;
const size_t kQueueNodePrefetchMinBytes = 1u << 20;
} // namespace rendernodequeue_detail

void DefaultJobFlatten(RendererCullContext& context, void*)
{
    const RendererSceneNode& node = context.sceneNodes[context.visibleIndices[0]];
    if ((node.flags & kSceneNodeNoDeferredFlattenBit) == 0)
        context.AddVisible();
}

void RenderNodePreparation::RunJob(void* userData, uint32_t index)
{
    namespace d = rendernodequeue_detail;
    RenderNodePreparation& p = *static_cast<RenderNodePreparation*>(userData);
    Job& job = p.jobs[index];
    // The previous preparation's nodes in this job's range give their references back here, so
    // that the release is spread over the jobs like the writing: old node k of the range goes
    // just before the k-th renderer is flattened (writes never run ahead of that index).
    RenderNode* nodes = p.queue->m_Nodes.data();
    const uint32_t nodeCount = uint32_t(p.queue->m_Nodes.size());
    uint32_t release = job.nodeStart;
    const uint32_t releaseEnd = std::min(job.nodeStart + job.count, p.oldNodeCount);

    // A local copy: the job records sit side by side, and writing them per renderer from
    // several workers would share cache lines.
    RendererCullContext context = job.context;
    context.nodeIndex = job.nodeStart;
    // The sheets of the nodes written here are held by this job's slot; the old nodes' sheets
    // (all in the array's range) stay with the previous preparation's holds.
    RenderNodeSheetHoldScope sheetHolds(nodes, nodes + nodeCount,
                                        p.queue->m_SheetHolds[p.queue->m_AllocatorSet][index]);
    // Most neighbouring nodes share a material: one counter step per run, not one per node from
    // every worker.
    MaterialReferenceBatch references;
    context.references = MaterialReferenceBatch::Current();
    uint32_t list, item;
    p.Locate(job.first, list, item);
    uint32_t remaining = job.count;
    // Old nodes are fetched ahead only where the node array outgrows the caches; a smaller one is
    // still there from the last preparation and the prefetches would only cost.
    const bool prefetchNodes = size_t(nodeCount) * sizeof(RenderNode) > d::kQueueNodePrefetchMinBytes;
    // Scene nodes and renderers likewise, by the nodes and renderers together: where both stay
    // cached between preparations (a thousand renderers), the fetches ahead cost about a tenth
    // of the node's time and save nothing.
    const bool prefetchRenderers =
        size_t(nodeCount) * (sizeof(RenderNode) + sizeof(BaseRenderer)) > d::kQueueNodePrefetchMinBytes;
    uint32_t flattenType = ~0u;
    RendererFlattenFunction flatten = nullptr;
    void* flattenData = nullptr;
    while (remaining != 0)
    {
        while (item >= p.results.counts[list])
        {
            ++list;
            item = 0;
        }
        // The stretch of this list inside the job: reading scene nodes ahead to find their
        // renderers must stay inside what this job owns.
        RendererSceneNode* sceneNodes = p.NodesOf(list);
        const int32_t* visible = p.results.lists[list];
        const uint32_t stretchEnd = item + std::min(remaining, p.results.counts[list] - item);
        remaining -= stretchEnd - item;
        context.sceneNodes = sceneNodes;
        context.listIndex = list;
        for (; item < stretchEnd; ++item)
        {
            if (prefetchNodes && release + d::kQueueNodePrefetchDistance < releaseEnd)
                d::PrefetchQueueNodeForWrite(nodes + release + d::kQueueNodePrefetchDistance);
            if (release < releaseEnd)
                d::ReleaseJobNode(nodes[release], context.references);
            ++release;
            if (sceneNodes == nullptr)
                continue;
            if (prefetchRenderers && item + d::kQueueSceneNodePrefetchDistance < stretchEnd)
                __builtin_prefetch(&sceneNodes[visible[item + d::kQueueSceneNodePrefetchDistance]]);
            if (prefetchRenderers && item + d::kQueueRendererPrefetchDistance < stretchEnd)
            {
                const RendererSceneNode& ahead = sceneNodes[visible[item + d::kQueueRendererPrefetchDistance]];
                if ((ahead.flags & kSceneNodePendingRemovalBit) == 0 && ahead.renderer != nullptr)
                    d::PrefetchQueueRenderer(ahead.renderer);
            }
            // A node whose removal a script queued after culling: its renderer may be gone.
            const RendererSceneNode& sceneNode = sceneNodes[visible[item]];
            if ((sceneNode.flags & kSceneNodePendingRemovalBit) != 0 || sceneNode.renderer == nullptr)
                continue;
            const uint32_t type = sceneNode.renderer->GetRendererType(); // the flag word's low 6 bits
            context.itemIndex = item;
            context.visibleIndices = &visible[item];
            context.visibleCount = 1;
            const uint32_t before = context.nodeIndex;
            if (type != flattenType)
            {
                // Neighbouring renderers are mostly of one kind: its flatten is looked up once a run.
                flattenType = type;
                const bool jobForm = type < uint32_t(kRendererTypeCallbackSlots) && p.jobForm[type];
                flatten = jobForm ? p.callbacks[type].jobFlatten : &DefaultJobFlatten;
                flattenData = jobForm ? p.typeData[type] : nullptr;
            }
            flatten(context, flattenData);
            // One renderer writes at most one node: the job's range must never spill into the next.
            if (context.nodeIndex > before + 1)
                context.nodeIndex = before + 1;
        }
    }
    context.references = nullptr;
    job.written = context.nodeIndex - job.nodeStart;
    job.context = context; // the hand-back list goes back to the job record
}

void RenderNodePreparation::Combine(void* userData)
{
    RenderNodePreparation& p = *static_cast<RenderNodePreparation*>(userData);
    RenderNode* nodes = p.queue->m_Nodes.data();
    uint32_t out = 0;
    for (uint32_t j = 0; j < p.jobCount; ++j)
    {
        const Job& job = p.jobs[j];
        if (job.written != 0 && job.nodeStart != out)
            std::memmove(static_cast<void*>(nodes + out), nodes + job.nodeStart, sizeof(RenderNode) * job.written);
        out += job.written;
    }
    p.queue->m_WrittenCount = out;
}

RenderNodeQueue::RenderNodeQueue(MemLabelId label) : m_Label(label), m_Nodes(label), m_Allocators{} {}

RenderNodeQueue::~RenderNodeQueue()
{
    Clear();
    for (auto& set : m_Allocators)
        for (LinearPageAllocator*& a : set)
            if (a != nullptr)
            {
                QUARN_DELETE(a, m_Label);
                a = nullptr;
            }
}

LinearPageAllocator& RenderNodeQueue::GetAllocator(int slot)
{
    LinearPageAllocator*& a = m_Allocators[m_AllocatorSet][slot];
    if (a == nullptr)
        a = QUARN_NEW(LinearPageAllocator, m_Label)(m_Label);
    return *a;
}

void RenderNodeQueue::ReleaseNodes()
{
    // Kinds whose nodes share references release them per run first, a block at a time, and
    // then the block's nodes one by one while the block is still in the first-level cache.
    const uint32_t count = GetNodeCount();
    for (uint32_t first = 0; first < count; first += kRenderNodeReleaseBlock)
    {
        const uint32_t end = std::min(count, first + kRenderNodeReleaseBlock);
        ReleaseRenderNodeRuns(m_Nodes.data() + first, end - first);
        for (uint32_t i = first; i < end; ++i)
            rendernodequeue_detail::ReleaseQueueNode(m_Nodes[i], i < m_WrittenCount);
    }
    for (auto& set : m_SheetHolds)
        rendernodequeue_detail::ReleaseSheetHolds(set);
    for (auto& set : m_Allocators)
        for (LinearPageAllocator* a : set)
            if (a != nullptr)
                a->Rewind();
}

uint32_t RenderNodeQueue::AddNodes(uint32_t count)
{
    const uint32_t first = GetNodeCount();
    m_Nodes.resize_uninitialized(size_t(first) + count);
    if (count > 0)
        std::memset(static_cast<void*>(m_Nodes.data() + first), 0, sizeof(RenderNode) * count);
    return first;
}

LinearPageAllocator& RenderNodeQueue::GetMainThreadAllocator()
{
    return GetAllocator(rendernodequeue_detail::kMainThreadSlot);
}

void RenderNodeQueue::Clear()
{
    ReleaseNodes();
    m_Nodes.clear();
    // Nodes appended from here on are nobody's preparation's.
    m_WrittenCount = 0;
    m_ProjectorNodeCount = 0;
}

uint32_t RenderNodeQueue::GetHeldSheetCount() const
{
    uint32_t count = 0;
    for (const auto& set : m_SheetHolds)
        for (const RenderNodeSheetHolds& h : set)
            count += h.GetCount();
    return count;
}

RenderNodePreparation* RenderNodePreparation::SetUp(const RenderNodeCullResults& results, uint32_t flags,
                                                   RenderNodeQueue& queue)
{
    uint32_t total = 0;
    for (int l = 0; l < kRenderNodeCullListCount; ++l)
        total += results.lists[l] != nullptr ? results.counts[l] : 0;
    bool anyNodes = results.sceneNodes != nullptr;
    for (int l = 0; l < kRenderNodeCullListCount; ++l)
        anyNodes = anyNodes || results.listNodes[l] != nullptr;
    if (total == 0 || !anyNodes)
        return nullptr;

    // Every field is set below (the job records' contexts start from their own defaults).
    RenderNodePreparation* p = QUARN_NEW(RenderNodePreparation, kMemTempJobAlloc);
    p->queue = &queue;
    p->results = results;
    p->flags = flags;
    p->previousWritten = queue.m_WrittenCount;
    uint32_t start = 0;
    for (int l = 0; l < kRenderNodeCullListCount; ++l)
    {
        if (results.lists[l] == nullptr)
            p->results.counts[l] = 0;
        p->listStart[l] = start;
        start += p->results.counts[l];
    }
    p->listStart[kRenderNodeCullListCount] = start;
    for (int t = 0; t < kRendererTypeCallbackSlots; ++t)
    {
        const RendererTypeCallbacks& callbacks = GetRendererTypeCallbacks(uint32_t(t));
        p->callbacks[t] = callbacks;
        p->jobForm[t] = rendernodequeue_detail::UsesJobForm(callbacks);
        p->typeData[t] = callbacks.create != nullptr ? callbacks.create() : nullptr;
    }

    uint32_t nodeCount = total;
    const RenderNodeProjectorHooks& projectors = rendernodequeue_detail::g_ProjectorHooks;
    if ((flags & kPrepareRenderNodesIncludeProjectors) != 0 && projectors.projectorCount != nullptr)
        nodeCount += projectors.projectorCount();
    // The previous preparation's nodes give their references back (those inside the new job
    // ranges in the jobs themselves); the array keeps its elements so that only growth
    // constructs new ones (a node is large).
    p->oldNodeCount = std::min(queue.GetNodeCount(), total);
    // Custom nodes (projectors, after the written ones) clean up on the main thread; a released
    // node holds nothing more, so the jobs' release of it again is a no-op.
    for (uint32_t i = std::min(queue.m_WrittenCount, queue.GetNodeCount()); i < queue.GetNodeCount(); ++i)
        rendernodequeue_detail::ReleaseQueueNode(queue.m_Nodes[i], false);
    for (uint32_t i = total; i < queue.GetNodeCount(); ++i)
        rendernodequeue_detail::ReleaseQueueNode(queue.m_Nodes[i], i < queue.m_WrittenCount);
    // The other allocator set: the nodes that used it were released by the preparation before.
    queue.m_AllocatorSet ^= 1;
    for (LinearPageAllocator* a : queue.m_Allocators[queue.m_AllocatorSet])
        if (a != nullptr)
            a->Rewind();
    queue.m_Nodes.resize_uninitialized(nodeCount);

    JobRange ranges[kMaxRenderNodeJobs];
    JobRange split[kMaxRenderNodeJobs * 2];
    uint32_t jobs = SplitIntoJobRanges(split, total, kMinRenderersPerNodeJob);
    if (jobs > uint32_t(kMaxRenderNodeJobs))
        jobs = kMaxRenderNodeJobs;
    for (uint32_t j = 0; j < jobs; ++j)
        ranges[j] = split[j];
    // The split's last job takes whatever the first jobs leave.
    uint32_t covered = 0;
    const RendererMaterialHooks& hooks = GetRendererMaterialHooks();
    p->lighting = hooks.currentLightingContext != nullptr ? hooks.currentLightingContext() : nullptr;
    for (uint32_t j = 0; j < jobs; ++j)
    {
        RenderNodePreparation::Job& job = p->jobs[j];
        job.first = covered;
        job.count = j + 1 == jobs ? total - covered : uint32_t(ranges[j].indexCount);
        covered += job.count;
        job.nodeStart = job.first;
        job.written = 0;
        job.context.nodes = queue.m_Nodes.data();
        job.context.allocator = &queue.GetAllocator(int(j));
        job.context.sceneNodes = results.sceneNodes;
        job.context.lodData = results.lodData;
        job.context.lighting = p->lighting;
        job.context.flattenLighting = p->lighting != nullptr;
    }
    p->jobCount = jobs;
    return p;
}

RenderNodePreparation* PrepareRenderNodesBegin(const RenderNodeCullResults& results, uint32_t flags,
                                               RenderNodeQueue& queue, const JobFence* dependsOn)
{
    RenderNodePreparation* p = RenderNodePreparation::SetUp(results, flags, queue);
    if (p == nullptr)
        return nullptr;
    const uint32_t jobs = p->jobCount;
    if (dependsOn != nullptr)
        ScheduleJobForEachDepends(p->fence, &RenderNodePreparation::RunJob, p, jobs, *dependsOn,
                                  &RenderNodePreparation::Combine);
    else
        ScheduleJobForEach(p->fence, &RenderNodePreparation::RunJob, p, jobs, &RenderNodePreparation::Combine);
    return p;
}

bool PrepareRenderNodesEnd(RenderNodePreparation* p)
{
    if (p == nullptr)
        return false;
    SyncFence(p->fence);
    RenderNodeQueue& queue = *p->queue;
    RenderNode* nodes = queue.m_Nodes.data();
    uint32_t count = queue.m_WrittenCount;
    LinearPageAllocator& mainAllocator = queue.GetAllocator(rendernodequeue_detail::kMainThreadSlot);
    // The handed-back renderers' sheets are held by the main thread's slot (the range follows
    // the array as it grows); projector nodes, after the scope, hold their own.
    RenderNodeSheetHoldScope sheetHolds(nodes, nodes + queue.m_Nodes.size(),
                                        queue.m_SheetHolds[queue.m_AllocatorSet][rendernodequeue_detail::kMainThreadSlot]);
    for (uint32_t j = 0; j < p->jobCount; ++j)
    {
        RendererCullContext& deferred = p->jobs[j].context;
        for (uint32_t k = 0; k < deferred.handBackCount; ++k)
        {
            const uint32_t list = deferred.handBack[k].listIndex;
            const uint32_t item = deferred.handBack[k].itemIndex;
            BaseRenderer* renderer = p->RendererAt(list, item);
            if (renderer == nullptr)
                continue;
            const uint32_t type = renderer->GetRendererType();
            const RendererTypeCallbacks& callbacks = GetRendererTypeCallbacks(type);
            // Room for the most nodes one renderer writes (a sprite mask writes two), whichever
            // path writes it: a renderer that wrote two leaves the array one short of the
            // renderers still to come.
            if (queue.m_Nodes.size() < size_t(count) + kMaxRenderNodesPerRenderer)
            {
                queue.m_Nodes.resize_uninitialized(size_t(count) + kMaxRenderNodesPerRenderer);
                nodes = queue.m_Nodes.data();
                sheetHolds.SetRange(nodes, nodes + queue.m_Nodes.size());
            }
            if (callbacks.mainThreadFlatten != nullptr)
            {
                RendererCullContext context;
                context.nodes = nodes;
                context.nodeIndex = count;
                context.listIndex = list;
                context.itemIndex = item;
                context.visibleIndices = &p->results.lists[list][item];
                context.visibleCount = 1;
                context.allocator = &mainAllocator;
                context.sceneNodes = p->NodesOf(list);
                context.lodData = p->results.lodData;
                context.lighting = p->lighting;
                context.flattenLighting = p->lighting != nullptr;
                callbacks.mainThreadFlatten(context, type < uint32_t(kRendererTypeCallbackSlots) ? p->typeData[type] : nullptr);
                if (context.nodeIndex > count)
                    count = std::min(context.nodeIndex, count + kMaxRenderNodesPerRenderer);
                context.FreeHandBack();
            }
            else
            {
                const RenderNodeLODHooks& lod = rendernodequeue_detail::g_LODHooks;
                // Outside any LOD group a renderer does not fade (0, as the jobs' nodes get it):
                // a fade would select the cross-fade keyword and keep its nodes out of batches.
                float fade = 0.0f;
                if (p->results.lodData != nullptr)
                    fade = GetSceneNodeLODFade(p->NodesOf(list)[p->results.lists[list][item]], p->results.lodData);
                else if (lod.lodFade != nullptr)
                    fade = lod.lodFade(*renderer);
                RenderNodeSource source{renderer, fade, count, &mainAllocator};
                if (renderer->AddAsRenderNode(nodes, source) >= 0)
                    ++count;
            }
        }
        deferred.FreeHandBack();
    }
    sheetHolds.SetRange(nullptr, nullptr);
    queue.m_WrittenCount = count;
    // Every old node is released now: the previous preparation's holds go.
    rendernodequeue_detail::ReleaseSheetHolds(queue.m_SheetHolds[queue.m_AllocatorSet ^ 1]);

    uint32_t extra = 0;
    const RenderNodeProjectorHooks& projectors = rendernodequeue_detail::g_ProjectorHooks;
    if ((p->flags & kPrepareRenderNodesIncludeProjectors) != 0 && projectors.addProjectorNodes != nullptr &&
        projectors.projectorCount != nullptr && projectors.projectorCount() != 0)
    {
        // One node per projector; the main thread's renderers may have taken the room reserved
        // for them. A projector list that grows while its nodes are written gets no more.
        const uint32_t wanted = projectors.projectorCount();
        if (queue.m_Nodes.size() < size_t(count) + wanted)
            queue.m_Nodes.resize_uninitialized(size_t(count) + wanted);
        const uint32_t room = uint32_t(queue.m_Nodes.size()) - count;
        extra = projectors.addProjectorNodes(queue, count);
        if (extra > room)
            extra = room;
    }
    queue.m_ProjectorNodeCount = extra;
    queue.m_Nodes.resize_uninitialized(count + extra);

    for (int t = 0; t < kRendererTypeCallbackSlots; ++t)
        if (p->typeData[t] != nullptr)
        {
            const RendererTypeCallbacks& callbacks = GetRendererTypeCallbacks(uint32_t(t));
            if (callbacks.destroy != nullptr)
                callbacks.destroy(p->typeData[t]);
        }
    const bool changed = queue.GetNodeCount() != p->previousWritten;
    QUARN_DELETE(p, kMemTempJobAlloc);
    return changed;
}

bool PrepareRenderNodes(const RenderNodeCullResults& results, uint32_t flags, RenderNodeQueue& queue)
{
    // Waited for at once: the shared for-each (inline for one job's worth, the caller taking
    // part at once) rather than a job group and a fence.
    RenderNodePreparation* p = RenderNodePreparation::SetUp(results, flags, queue);
    if (p == nullptr)
        return false;
    RunJobForEach(&RenderNodePreparation::RunJob, p, p->jobCount, 1);
    RenderNodePreparation::Combine(p);
    return PrepareRenderNodesEnd(p);
}

bool NodeUsesProbeLighting(const RenderNode& node, int forwardFlag, bool secondFlag)
{
    if (node.rendererData.lightmapIndex < 0xFFFE || node.rendererData.dynamicLightmapIndex < 0xFFFE)
        return false;
    const uint32_t flags = node.rendererData.flags;
    return ((flags & kRendererLightProbeMask) != 0 && forwardFlag == 1) ||
           ((flags & kNodeProbeLightingModeBit) != 0 && secondFlag);
}
