#pragma once
// What a camera draws: a flat array of render nodes, one per visible renderer plus custom nodes
// (projectors), each a self-contained copy of what drawing needs; the property sheets written
// nodes point at are held by their preparation until the nodes are released. Preparation fills
// it from the culling results on up to 16 worker jobs of at least 128 renderers; kinds without a
// job form are handed back and flattened on the main thread after the jobs. Per-node extra data
// comes from the queue's own 32 KiB pages. The queue releases what its nodes hold when destroyed.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/player/jobs/JobTypes.h"

class LinearPageAllocator;
struct RenderNodePreparation;

const int kRenderNodeCullListCount = 5;
const int kMaxRenderNodeJobs = 16;
// About ten microseconds of flattening per job: a smaller job costs more in wake-ups and in node
// memory moving between cores than it gains.
const uint32_t kMinRenderersPerNodeJob = 400;
// The most nodes one renderer writes on the main-thread path (a sprite mask: its raise and lower).
const uint32_t kMaxRenderNodesPerRenderer = 2;

// Preparation flags.
enum RenderNodePrepareFlags : uint32_t
{
    kPrepareRenderNodesIncludeProjectors = 1,
};

// What culling hands to the preparation: five lists of visible scene-node indices.
struct RenderNodeCullResults
{
    RendererSceneNode* sceneNodes = nullptr;
    const int32_t* lists[kRenderNodeCullListCount] = {};
    uint32_t counts[kRenderNodeCullListCount] = {};
    // The node array of each list when it is not `sceneNodes` (the intermediate renderers').
    RendererSceneNode* listNodes[kRenderNodeCullListCount] = {};
    // The camera's LOD selection: the nodes' fade values (null: no LOD groups).
    const struct CullingLODData* lodData = nullptr;
};

class RenderNodeQueue
{
public:
    explicit RenderNodeQueue(MemLabelId label);
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    uint32_t GetNodeCount() const { return uint32_t(m_Nodes.size()); }
    RenderNode* GetNodes() { return m_Nodes.data(); }
    RenderNode& GetNode(uint32_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(uint32_t index) const { return m_Nodes[index]; }
    // Nodes written by the preparation jobs and the main-thread hand-back (projectors not counted).
    uint32_t GetWrittenNodeCount() const { return m_WrittenCount; }
    uint32_t GetProjectorNodeCount() const { return m_ProjectorNodeCount; }
    // Page allocators of the current preparation: one per job slot and one for the main thread
    // (slot 16). Preparations alternate between two sets, so the previous nodes' data stays
    // intact while the new jobs release those nodes.
    LinearPageAllocator& GetAllocator(int slot);
    // Releases every node's references and forgets the nodes (the pages are kept for reuse).
    void Clear();
    // Releases every node's references, keeping the nodes' storage (rewritten next).
    void ReleaseNodes();
    // The property sheets the written nodes refer to are held by the preparation that wrote them
    // (per job slot, see RenderNodeSheetHolds), not by each node: the references held now.
    uint32_t GetHeldSheetCount() const;
    // Appends `count` cleared nodes after the written ones (drawn outside culling, released on
    // the main thread by the next preparation or Clear) and answers the first one's index. The
    // node array may move: callers hold indices, not node pointers, across the call.
    uint32_t AddNodes(uint32_t count);
    // The page allocator for node data written on the main thread.
    LinearPageAllocator& GetMainThreadAllocator();

private:
    friend struct RenderNodePreparation;
    friend RenderNodePreparation* PrepareRenderNodesBegin(const RenderNodeCullResults&, uint32_t, RenderNodeQueue&,
                                                          const JobFence*);
    friend bool PrepareRenderNodesEnd(RenderNodePreparation*);

    MemLabelId m_Label;
    dynamic_array<RenderNode> m_Nodes;
    LinearPageAllocator* m_Allocators[2][kMaxRenderNodeJobs + 1];
    // Beside the allocator sets: a preparation's holds go when the next one has released its nodes.
    RenderNodeSheetHolds m_SheetHolds[2][kMaxRenderNodeJobs + 1];
    int m_AllocatorSet = 0;
    uint32_t m_WrittenCount = 0;
    uint32_t m_ProjectorNodeCount = 0;
};

// Schedules and finishes at once; true when the node count changed.
bool PrepareRenderNodes(const RenderNodeCullResults& results, uint32_t flags, RenderNodeQueue& queue);
// The two halves (null from Begin when nothing is visible; End accepts null and answers false).
RenderNodePreparation* PrepareRenderNodesBegin(const RenderNodeCullResults& results, uint32_t flags,
                                               RenderNodeQueue& queue, const JobFence* dependsOn = nullptr);
bool PrepareRenderNodesEnd(RenderNodePreparation* preparation);

// The projectors' part of a preparation (filled by the projector class; null: none).
struct RenderNodeProjectorHooks
{
    uint32_t (*projectorCount)() = nullptr;
    // Adds the custom nodes from `firstFree` on; answers how many were added.
    uint32_t (*addProjectorNodes)(RenderNodeQueue& queue, uint32_t firstFree) = nullptr;
};
RenderNodeProjectorHooks& GetRenderNodeProjectorHooks();

// The LOD fade of a renderer's LOD group for the main-thread default flatten (filled by the LOD
// group module; null: no LOD groups, every renderer draws unfaded, with fade 0).
struct RenderNodeLODHooks
{
    float (*lodFade)(const BaseRenderer& renderer) = nullptr;
};
RenderNodeLODHooks& GetRenderNodeLODHooks();

// The flatten step every kind without a job form uses: hands back the renderers whose scene
// node does not carry kSceneNodeNoDeferredFlattenBit.
void DefaultJobFlatten(RendererCullContext& context, void* userData);

// True when both lightmap indices are "none" and the node samples light probes in a forward
// pass (light probe usage bits with forward flag 1), or bit 13 is set with the second flag.
bool NodeUsesProbeLighting(const RenderNode& node, int forwardFlag, bool secondFlag);
const uint32_t kNodeProbeLightingModeBit = 1u << 13;

// A renderer's reflection probe record as the lighting code hands it to the shaders (124 bytes).
const size_t kRendererProbeRecordSize = 124;
// The reflection probes' per-renderer computation (the reflection probe module lands later; null:
// the default record is used for every node).
class Transform;
struct RenderNodeProbeHooks
{
    void (*computeRendererProbes)(const void* probeData, const AABB& bounds, int16_t forcedProbe,
                                  int16_t importance, uint32_t usage, uint8_t* out) = nullptr;
    // A renderer's probe anchor: the bounds to choose probes with, and a forced probe index with
    // its importance (-1 when none). Null: a point at the anchor, nothing forced.
    bool (*resolveAnchor)(Transform& anchor, const AABB& rendererBounds, AABB& bounds, int16_t& forcedProbe,
                          int16_t& importance) = nullptr;
};
RenderNodeProbeHooks& GetRenderNodeProbeHooks();
// Usage 0 (probes off) copies the default record; otherwise the probes of the node's bounds with
// its forced probe index, importance and usage.
void FillNodeReflectionProbes(const void* probeData, const RenderNode& node, const uint8_t* defaultRecord,
                              uint8_t* out);
