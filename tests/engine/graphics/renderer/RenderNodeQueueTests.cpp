#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <memory>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"

namespace rendernodequeuetests
{
class NodeTestRenderer : public BaseRenderer
{
public:
    NodeTestRenderer(uint32_t type, float id) : BaseRenderer(type)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.worldMatrix.Get(0, 3) = id;
        m_TransformInfo.worldAABB = AABB(Vector3f(id, 0, 0), Vector3f(1, 1, 1));
    }
    uint32_t GetLayer() const override { return 2; }
    int GetMaterialCount() const override { return 2; }
    int32_t GetMaterial(int) const override { return 0; }
};

// Every material slot takes a reference on the default material's data; jobs take them at once.
std::atomic<int> g_Refs{0};
SharedMaterialData* const kDefault = reinterpret_cast<SharedMaterialData*>(uintptr_t(0x2000));
SharedMaterialData* Acquire()
{
    g_Refs.fetch_add(1);
    return kDefault;
}
void Release(SharedMaterialData* data)
{
    if (data == kDefault)
        g_Refs.fetch_sub(1);
}

// The job form of the test kind: transform, then materials already loaded, else handed back.
void MeshJobFlatten(RendererCullContext& c, void*)
{
    BaseRenderer& r = *c.sceneNodes[c.visibleIndices[0]].renderer;
    RenderNode& node = c.nodes[c.nodeIndex];
    BaseRenderer::FlattenTransformInfo(r, node, 0.0f);
    node.customData = nullptr;
    node.cleanupCustomData = nullptr;
    if (!BaseRenderer::FlattenLoadedMaterials(r, *c.allocator, node))
    {
        c.AddVisible();
        return;
    }
    ++c.nodeIndex;
}
void MeshMainFlatten(RendererCullContext& c, void*)
{
    BaseRenderer& r = *c.sceneNodes[c.visibleIndices[0]].renderer;
    RenderNodeSource source{&r, 0.0f, c.nodeIndex, c.allocator};
    r.AddAsRenderNode(c.nodes, source);
    ++c.nodeIndex;
}
int g_Creates = 0;
int g_Destroys = 0;
int g_TypeData = 5;
void* CreateTypeData()
{
    ++g_Creates;
    return &g_TypeData;
}
void DestroyTypeData(void* data)
{
    EXPECT_EQ(data, &g_TypeData);
    ++g_Destroys;
}

uint32_t g_Projectors = 0;
uint32_t g_ProjectorFirstFree = 0;
uint32_t ProjectorCount()
{
    return g_Projectors;
}
uint32_t AddProjectorNodes(RenderNodeQueue& queue, uint32_t firstFree)
{
    g_ProjectorFirstFree = firstFree;
    for (uint32_t i = 0; i < g_Projectors; ++i)
    {
        RenderNode& node = queue.GetNode(firstFree + i);
        node = RenderNode{};
        node.materials = nullptr;
        node.materialCount = 0;
        node.rendererData.customProperties = nullptr;
    }
    return g_Projectors;
}

class RenderNodeQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateJobSystem();
        RendererMaterialHooks& hooks = GetRendererMaterialHooks();
        hooks.acquireDefaultMaterialData = Acquire;
        hooks.releaseSharedMaterialData = Release;
        RegisterRendererTypeCallbacks(kRendererMesh, MeshMainFlatten, MeshJobFlatten, CreateTypeData, DestroyTypeData);
        g_Refs = 0;
        g_Creates = g_Destroys = 0;
        g_Projectors = 0;
        GetRenderNodeProjectorHooks().projectorCount = ProjectorCount;
        GetRenderNodeProjectorHooks().addProjectorNodes = AddProjectorNodes;
    }
    void TearDown() override
    {
        RegisterRendererTypeCallbacks(kRendererMesh, nullptr, nullptr, nullptr, nullptr);
        GetRendererMaterialHooks() = RendererMaterialHooks();
        GetRenderNodeProjectorHooks() = RenderNodeProjectorHooks();
        DestroyJobSystem();
        EXPECT_EQ(g_Refs.load(), 0);
    }
    // Renderers spread over the five lists; every seventh is of a kind without flatten functions
    // (flattened on the main thread) and every 49th of those also carries the no-hand-back flag.
    void MakeScene(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t type = i % 7 == 3 ? uint32_t(kRendererLine) : uint32_t(kRendererMesh);
            m_Renderers.emplace_back(new NodeTestRenderer(type, float(i)));
            RendererSceneNode node{};
            node.renderer = m_Renderers.back().get();
            node.flags = type == kRendererLine && i % 49 == 3 ? kSceneNodeNoDeferredFlattenBit : 0u;
            m_Nodes.push_back(node);
        }
        for (uint32_t i = 0; i < count; ++i)
            m_Lists[i % 5].push_back(int32_t(i));
        m_Results.sceneNodes = m_Nodes.data();
        for (int l = 0; l < 5; ++l)
        {
            m_Results.lists[l] = m_Lists[l].data();
            m_Results.counts[l] = uint32_t(m_Lists[l].size());
        }
    }
    // The order the preparation promises: job-flattened renderers in list order, then the
    // handed-back ones in list order.
    std::vector<float> ExpectedOrder() const
    {
        std::vector<float> jobs, deferred;
        for (int l = 0; l < 5; ++l)
            for (int32_t index : m_Lists[l])
            {
                const RendererSceneNode& node = m_Nodes[size_t(index)];
                const float id = node.renderer->GetTransformInfo().worldMatrix.Get(0, 3);
                if (node.renderer->GetRendererType() == kRendererMesh)
                    jobs.push_back(id);
                else if ((node.flags & kSceneNodeNoDeferredFlattenBit) == 0)
                    deferred.push_back(id);
            }
        jobs.insert(jobs.end(), deferred.begin(), deferred.end());
        return jobs;
    }
    std::vector<std::unique_ptr<NodeTestRenderer>> m_Renderers;
    std::vector<RendererSceneNode> m_Nodes;
    std::vector<int32_t> m_Lists[5];
    RenderNodeCullResults m_Results;
};
} // namespace rendernodequeuetests

using rendernodequeuetests::RenderNodeQueueTest;

TEST_F(RenderNodeQueueTest, TenThousandRenderersOnWorkersMatchTheSequentialOrder)
{
    MakeScene(10000);
    const std::vector<float> expected = ExpectedOrder();
    {
        RenderNodeQueue queue(kMemRenderer);
        EXPECT_TRUE(PrepareRenderNodes(m_Results, 0, queue));
        ASSERT_EQ(queue.GetNodeCount(), uint32_t(expected.size()));
        EXPECT_EQ(queue.GetWrittenNodeCount(), queue.GetNodeCount());
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        {
            const RenderNode& node = queue.GetNode(i);
            ASSERT_EQ(node.worldMatrix.Get(0, 3), expected[i]) << i;
            EXPECT_EQ(node.worldAABB.center.x, expected[i]);
            EXPECT_EQ(node.layer, 2u);
            ASSERT_EQ(node.materialCount, 2);
            EXPECT_EQ(node.materials[1].sharedMaterialData, rendernodequeuetests::kDefault);
        }
        EXPECT_EQ(rendernodequeuetests::g_Refs.load(), int(2 * expected.size()));
        EXPECT_EQ(rendernodequeuetests::g_Creates, 1);
        EXPECT_EQ(rendernodequeuetests::g_Destroys, 1);

        // The same results again: the count is unchanged, the old references went back first.
        EXPECT_FALSE(PrepareRenderNodes(m_Results, 0, queue));
        EXPECT_EQ(rendernodequeuetests::g_Refs.load(), int(2 * expected.size()));
    }
    // The queue's destruction releases every node's references.
    EXPECT_EQ(rendernodequeuetests::g_Refs.load(), 0);
}

TEST_F(RenderNodeQueueTest, NothingVisibleLeavesTheQueueAlone)
{
    MakeScene(3);
    RenderNodeQueue queue(kMemRenderer);
    ASSERT_TRUE(PrepareRenderNodes(m_Results, 0, queue));
    const uint32_t count = queue.GetNodeCount();
    RenderNodeCullResults none;
    none.sceneNodes = m_Nodes.data();
    EXPECT_FALSE(PrepareRenderNodes(none, kPrepareRenderNodesIncludeProjectors, queue));
    EXPECT_EQ(queue.GetNodeCount(), count);
    EXPECT_EQ(PrepareRenderNodesBegin(none, 0, queue), nullptr);
    EXPECT_FALSE(PrepareRenderNodesEnd(nullptr));
}

TEST_F(RenderNodeQueueTest, ProjectorNodesOnlyWhenAsked)
{
    MakeScene(10); // renderer 3 carries the no-hand-back flag: nine nodes
    rendernodequeuetests::g_Projectors = 2;
    RenderNodeQueue queue(kMemRenderer);
    PrepareRenderNodes(m_Results, 0, queue);
    EXPECT_EQ(queue.GetNodeCount(), 9u);
    EXPECT_EQ(queue.GetProjectorNodeCount(), 0u);
    EXPECT_TRUE(PrepareRenderNodes(m_Results, kPrepareRenderNodesIncludeProjectors, queue));
    EXPECT_EQ(queue.GetWrittenNodeCount(), 9u);
    EXPECT_EQ(queue.GetProjectorNodeCount(), 2u);
    EXPECT_EQ(queue.GetNodeCount(), 11u);
    EXPECT_EQ(rendernodequeuetests::g_ProjectorFirstFree, 9u);

    // The two halves with a dependency that is already done.
    JobFence none;
    RenderNodePreparation* p = PrepareRenderNodesBegin(m_Results, 0, queue, &none);
    ASSERT_NE(p, nullptr);
    // Compared with the written count held before (projector nodes are not part of it).
    EXPECT_FALSE(PrepareRenderNodesEnd(p));
    EXPECT_EQ(queue.GetNodeCount(), 9u);
}

TEST_F(RenderNodeQueueTest, ProbeLightingQuery)
{
    struct Case
    {
        uint16_t lightmap, dynamicLightmap;
        uint32_t flags;
        int forward;
        bool second;
        bool expected;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFF, 1u << kRendererLightProbeShift, 1, false, true},
        {0xFFFE, 0xFFFF, 1u << kRendererLightProbeShift, 1, false, true},
        {0xFFFF, 0xFFFF, 1u << kRendererLightProbeShift, 0, false, false},
        {3, 0xFFFF, 1u << kRendererLightProbeShift, 1, false, false},
        {0xFFFF, 2, 1u << kRendererLightProbeShift, 1, false, false},
        {0xFFFF, 0xFFFF, 0, 1, true, false},
        {0xFFFF, 0xFFFF, kNodeProbeLightingModeBit, 0, true, true},
        {0xFFFF, 0xFFFF, kNodeProbeLightingModeBit, 0, false, false},
    };
    for (const Case& c : cases)
    {
        RenderNode node{};
        node.rendererData.lightmapIndex = c.lightmap;
        node.rendererData.dynamicLightmapIndex = c.dynamicLightmap;
        node.rendererData.flags = c.flags;
        EXPECT_EQ(NodeUsesProbeLighting(node, c.forward, c.second), c.expected)
            << c.lightmap << " " << c.dynamicLightmap << " " << c.flags;
    }
}

namespace rendernodequeuetests
{
int g_ProbeCalls = 0;
void ComputeProbes(const void* data, const AABB& bounds, int16_t forced, int16_t importance, uint32_t usage, uint8_t* out)
{
    ++g_ProbeCalls;
    EXPECT_EQ(data, &g_ProbeCalls);
    out[0] = uint8_t(bounds.center.x);
    out[1] = uint8_t(forced);
    out[2] = uint8_t(importance);
    out[3] = uint8_t(usage);
}
} // namespace rendernodequeuetests

TEST_F(RenderNodeQueueTest, ReflectionProbesOfANode)
{
    rendernodequeuetests::g_ProbeCalls = 0;
    uint8_t defaults[kRendererProbeRecordSize];
    for (size_t i = 0; i < kRendererProbeRecordSize; ++i)
        defaults[i] = uint8_t(i);
    RenderNode node{};
    node.worldAABB = AABB(Vector3f(9, 0, 0), Vector3f(1, 1, 1));
    node.forcedReflectionProbes[0] = 3;
    node.forcedReflectionProbes[1] = 7;
    uint8_t out[kRendererProbeRecordSize] = {};
    // Probes off: the default record, without asking the probe code.
    GetRenderNodeProbeHooks().computeRendererProbes = rendernodequeuetests::ComputeProbes;
    FillNodeReflectionProbes(&rendernodequeuetests::g_ProbeCalls, node, defaults, out);
    EXPECT_EQ(std::memcmp(out, defaults, sizeof(out)), 0);
    EXPECT_EQ(rendernodequeuetests::g_ProbeCalls, 0);
    node.rendererData.flags = 2u << kRendererReflectionProbeShift;
    FillNodeReflectionProbes(&rendernodequeuetests::g_ProbeCalls, node, defaults, out);
    EXPECT_EQ(rendernodequeuetests::g_ProbeCalls, 1);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 2);
    GetRenderNodeProbeHooks() = RenderNodeProbeHooks();
}

namespace rendernodequeuetests
{
// Renderer 10's LOD group fades it out at a quarter; every other renderer is not in a group.
float LODFadeOfTen(const BaseRenderer& renderer)
{
    return renderer.GetTransformInfo().worldMatrix.Get(0, 3) == 10.0f ? -0.25f : 0.0f;
}
} // namespace rendernodequeuetests

TEST_F(RenderNodeQueueTest, MainThreadNodesCarryTheirLODGroupsFade)
{
    MakeScene(20); // line renderers 10 and 17 are flattened on the main thread
    {
        RenderNodeQueue queue(kMemRenderer);
        PrepareRenderNodes(m_Results, 0, queue);
        // Without LOD groups every node draws unfaded (fade 0: no LOD-fade keyword).
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            EXPECT_EQ(queue.GetNode(i).lodFade, 0.0f) << i;
        GetRenderNodeLODHooks().lodFade = rendernodequeuetests::LODFadeOfTen;
        PrepareRenderNodes(m_Results, 0, queue);
        int faded = 0;
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        {
            const RenderNode& node = queue.GetNode(i);
            const bool isTen = node.worldMatrix.Get(0, 3) == 10.0f;
            EXPECT_EQ(node.lodFade, isTen ? -0.25f : 0.0f) << i;
            faded += isTen ? 1 : 0;
        }
        EXPECT_EQ(faded, 1);
        GetRenderNodeLODHooks() = RenderNodeLODHooks();
    }
}

namespace rendernodequeuetests
{
// A kind flattened on the main thread into two nodes (as a sprite mask is), each a copy of the
// renderer's own node with its materials.
void TwoNodeMainFlatten(RendererCullContext& c, void*)
{
    BaseRenderer& r = *c.sceneNodes[c.visibleIndices[0]].renderer;
    for (int k = 0; k < 2; ++k)
    {
        RenderNodeSource source{&r, 0.0f, c.nodeIndex, c.allocator};
        if (r.AddAsRenderNode(c.nodes, source) >= 0)
            ++c.nodeIndex;
    }
}
} // namespace rendernodequeuetests

// Two-node kinds handed back before plain renderers: every node past the array's first size
// must land in grown room (never past the array's end, over the page holding the first nodes'
// materials), and projector nodes after them still get their own room.
TEST_F(RenderNodeQueueTest, MainThreadRenderersWritingTwoNodesLeaveRoomForTheRest)
{
    RegisterRendererTypeCallbacks(kRendererSpriteMask, rendernodequeuetests::TwoNodeMainFlatten, nullptr, nullptr,
                                  nullptr);
    // Lines and masks only: all of them are handed back to the main thread, the masks first.
    const uint32_t kinds[] = {kRendererSpriteMask, kRendererSpriteMask, kRendererLine, kRendererLine, kRendererLine};
    for (uint32_t i = 0; i < 5; ++i)
    {
        m_Renderers.emplace_back(new rendernodequeuetests::NodeTestRenderer(kinds[i], float(i + 1)));
        RendererSceneNode node{};
        node.renderer = m_Renderers.back().get();
        m_Nodes.push_back(node);
        m_Lists[0].push_back(int32_t(i));
    }
    m_Results.sceneNodes = m_Nodes.data();
    m_Results.lists[0] = m_Lists[0].data();
    m_Results.counts[0] = 5;
    rendernodequeuetests::g_Projectors = 3;
    {
        RenderNodeQueue queue(kMemRenderer);
        PrepareRenderNodes(m_Results, kPrepareRenderNodesIncludeProjectors, queue);
        const float expected[] = {1, 1, 2, 2, 3, 4, 5};
        ASSERT_EQ(queue.GetWrittenNodeCount(), 7u);
        EXPECT_EQ(queue.GetProjectorNodeCount(), 3u);
        EXPECT_EQ(rendernodequeuetests::g_ProjectorFirstFree, 7u);
        ASSERT_EQ(queue.GetNodeCount(), 10u);
        for (uint32_t i = 0; i < 7; ++i)
        {
            const RenderNode& node = queue.GetNode(i);
            EXPECT_EQ(node.worldMatrix.Get(0, 3), expected[i]) << i;
            ASSERT_EQ(node.materialCount, 2) << i;
            EXPECT_EQ(node.materials[0].sharedMaterialData, rendernodequeuetests::kDefault) << i;
            EXPECT_EQ(node.materials[1].sharedMaterialData, rendernodequeuetests::kDefault) << i;
        }
        EXPECT_EQ(rendernodequeuetests::g_Refs.load(), 14);
    }
    RegisterRendererTypeCallbacks(kRendererSpriteMask, nullptr, nullptr, nullptr, nullptr);
}

namespace rendernodequeuetests
{
// Counted records for the batched references: the count hooks step them by n at once; the
// record "dies" (is marked) when its count reaches zero, as shared material data is deleted.
struct CountedData
{
    std::atomic<int> refs{0};
    std::atomic<int> deaths{0};
};
CountedData g_Counted[2];
std::atomic<int> g_HookSteps{0};
CountedData& Of(SharedMaterialData* data)
{
    return *reinterpret_cast<CountedData*>(data);
}
SharedMaterialData* AsData(CountedData& c)
{
    return reinterpret_cast<SharedMaterialData*>(&c);
}
SharedMaterialData* AcquireCounted()
{
    g_HookSteps.fetch_add(1);
    g_Counted[0].refs.fetch_add(1);
    return AsData(g_Counted[0]);
}
void ReleaseCounted(SharedMaterialData* data)
{
    g_HookSteps.fetch_add(1);
    if (Of(data).refs.fetch_sub(1) == 1)
        Of(data).deaths.fetch_add(1);
}
void AddCountedReferences(SharedMaterialData* data, int32_t count)
{
    g_HookSteps.fetch_add(1);
    EXPECT_GT(Of(data).refs.load(), 0) << "references added to data nobody held";
    Of(data).refs.fetch_add(count);
}
void ReleaseCountedReferences(SharedMaterialData* data, int32_t count)
{
    g_HookSteps.fetch_add(1);
    const int before = Of(data).refs.fetch_sub(count);
    EXPECT_GE(before, count) << "more references given back than held";
    if (before == count)
        Of(data).deaths.fetch_add(1);
}
SharedMaterialData* TakeSecond(void*, int32_t& queue)
{
    queue = 2450;
    g_Counted[1].refs.fetch_add(1);
    return AsData(g_Counted[1]);
}

class MaterialReferenceBatchTest : public RenderNodeQueueTest
{
protected:
    void SetUp() override
    {
        RenderNodeQueueTest::SetUp();
        RendererMaterialHooks& hooks = GetRendererMaterialHooks();
        hooks.acquireDefaultMaterialData = AcquireCounted;
        hooks.releaseSharedMaterialData = ReleaseCounted;
        hooks.addSharedMaterialReferences = AddCountedReferences;
        hooks.releaseSharedMaterialReferences = ReleaseCountedReferences;
        for (CountedData& c : g_Counted)
        {
            c.refs = 0;
            c.deaths = 0;
        }
        g_HookSteps = 0;
    }
};
} // namespace rendernodequeuetests

using rendernodequeuetests::MaterialReferenceBatchTest;

// The preparation's jobs count references in runs: the nodes hold exactly one each, in far
// fewer counter steps than nodes, and the queue's destruction gives every one back.
TEST_F(MaterialReferenceBatchTest, PreparationHoldsOneReferencePerSlotInFewSteps)
{
    namespace t = rendernodequeuetests;
    MakeScene(10000);
    const std::vector<float> expected = ExpectedOrder();
    // The handed-back renderers are flattened on the main thread, one step per reference; the
    // jobs' nodes (six of seven) take a few steps per job.
    int mainThreadSteps = 0;
    for (const RendererSceneNode& node : m_Nodes)
        if (node.renderer->GetRendererType() != kRendererMesh && (node.flags & kSceneNodeNoDeferredFlattenBit) == 0)
            mainThreadSteps += 2;
    const int jobStepLimit = 4 * kMaxRenderNodeJobs;
    {
        RenderNodeQueue queue(kMemRenderer);
        PrepareRenderNodes(m_Results, 0, queue);
        ASSERT_EQ(queue.GetNodeCount(), uint32_t(expected.size()));
        EXPECT_EQ(t::g_Counted[0].refs.load(), int(2 * expected.size()));
        EXPECT_LE(t::g_HookSteps.load() - mainThreadSteps, jobStepLimit);
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            ASSERT_EQ(queue.GetNode(i).materials[0].sharedMaterialData, t::AsData(t::g_Counted[0])) << i;

        // Again over the same nodes: the old references go back inside the jobs, in runs too.
        t::g_HookSteps = 0;
        PrepareRenderNodes(m_Results, 0, queue);
        EXPECT_EQ(t::g_Counted[0].refs.load(), int(2 * expected.size()));
        EXPECT_LE(t::g_HookSteps.load() - mainThreadSteps, 2 * jobStepLimit);
        EXPECT_EQ(t::g_Counted[0].deaths.load(), 0);
    }
    EXPECT_EQ(t::g_Counted[0].refs.load(), 0);
    EXPECT_EQ(t::g_Counted[0].deaths.load(), 1);
}

// Runs of one material share one take; a change of material or the batch's end applies the
// counts; releases are applied after the takes, so data handed out never reaches zero early,
// and data whose last holders were given back is taken afresh.
TEST_F(MaterialReferenceBatchTest, RunsTakeAndGiveInOrder)
{
    namespace t = rendernodequeuetests;
    static const char kFirst = 0, kSecond = 0;
    auto takeDefault = [](void*, int32_t& queue) -> SharedMaterialData* {
        queue = -1;
        return t::AcquireCounted();
    };
    int32_t queue = 0;
    {
        MaterialReferenceBatch batch;
        ASSERT_EQ(MaterialReferenceBatch::Current(), &batch);
        {
            MaterialReferenceBatch nested; // adds to the outer batch
            EXPECT_EQ(MaterialReferenceBatch::Current(), &batch);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(batch.Acquire(&kFirst, queue, takeDefault, nullptr), t::AsData(t::g_Counted[0]));
        EXPECT_EQ(queue, -1);
        EXPECT_EQ(t::g_Counted[0].refs.load(), 1); // one taken, two owed
        EXPECT_EQ(batch.Acquire(&kSecond, queue, t::TakeSecond, nullptr), t::AsData(t::g_Counted[1]));
        EXPECT_EQ(batch.Acquire(&kSecond, queue, t::TakeSecond, nullptr), t::AsData(t::g_Counted[1]));
        EXPECT_EQ(queue, 2450); // the run's queue for every reference of it
        EXPECT_EQ(t::g_Counted[0].refs.load(), 3); // the first run applied when the material changed
        EXPECT_EQ(t::g_Counted[1].refs.load(), 1);

        // Both references of the second run given back: the owed one is applied first, so the
        // count reaches zero only with the last release, once.
        batch.Release(t::AsData(t::g_Counted[1]));
        batch.Release(t::AsData(t::g_Counted[1]));
        batch.Release(t::AsData(t::g_Counted[0])); // applies the second run's releases
        EXPECT_EQ(t::g_Counted[1].refs.load(), 0);
        EXPECT_EQ(t::g_Counted[1].deaths.load(), 1);
        // The batch hands out no more of the data whose holders all went: a fresh take.
        EXPECT_EQ(batch.Acquire(&kSecond, queue, t::TakeSecond, nullptr), t::AsData(t::g_Counted[1]));
        EXPECT_EQ(t::g_Counted[1].refs.load(), 1);
    }
    EXPECT_EQ(MaterialReferenceBatch::Current(), nullptr);
    EXPECT_EQ(t::g_Counted[0].refs.load(), 2);
    EXPECT_EQ(t::g_Counted[1].refs.load(), 1);
    // Without the count hooks there is no batch: every reference is its own step.
    GetRendererMaterialHooks().addSharedMaterialReferences = nullptr;
    MaterialReferenceBatch batch;
    EXPECT_EQ(MaterialReferenceBatch::Current(), nullptr);
    t::g_Counted[0].refs = 0;
    t::g_Counted[1].refs = 0;
}

// Every field a job writes equals what the flattening functions give one renderer on their own
// (no reference batch, no job): the batched references and the job loop change no output, on a
// first preparation and on one that rewrites and releases the previous nodes.
TEST_F(MaterialReferenceBatchTest, JobNodesEqualTheRenderersFlattenedOneByOne)
{
    namespace t = rendernodequeuetests;
    MakeScene(3000);
    for (size_t i = 0; i < m_Renderers.size(); ++i)
    {
        BaseRenderer& r = *m_Renderers[i];
        const float f = float(i);
        TransformInfo& info = r.GetTransformInfo();
        for (int k = 0; k < 16; ++k)
        {
            info.worldMatrix.m_Data[k] = f + float(k);
            info.prevWorldMatrix.m_Data[k] = f - float(k);
        }
        info.worldAABB = AABB(Vector3f(f, 1, 2), Vector3f(3, f, 4));
        info.localAABB = AABB(Vector3f(5, f, 6), Vector3f(f, 7, 8));
        info.transformType = uint32_t(i % 5);
        BaseRendererData& data = r.GetRendererData();
        data.staticBatchFirstSubMesh = uint16_t(i);
        data.staticBatchSubMeshCount = uint16_t(i % 3);
        data.sortingKey = uint32_t(i * 7);
        data.sortingGroup = uint32_t(i % 11);
        data.lightmapST = Vector4f(f, 0.5f, 0.25f, -f);
        data.dynamicLightmapST = Vector4f(-f, 2, 3, f);
        data.lightmapIndex = uint16_t(i % 4);
        data.dynamicLightmapIndex = uint16_t(i % 6);
        data.lightProbeTetrahedronCache = int32_t(i) - 9;
        data.flags = (data.flags & kRendererTypeMask) | (uint32_t(i) << 6 & 0xFFFFC0u);
    }
    RenderNodeQueue queue(kMemRenderer);
    LinearPageAllocator allocator(kMemTempAlloc);
    for (int round = 0; round < 2; ++round)
    {
        PrepareRenderNodes(m_Results, 0, queue);
        const std::vector<float> expected = ExpectedOrder();
        ASSERT_EQ(queue.GetNodeCount(), uint32_t(expected.size()));
        uint32_t jobNodes = 0;
        for (int l = 0; l < 5; ++l)
            for (int32_t index : m_Lists[l])
            {
                BaseRenderer& r = *m_Nodes[size_t(index)].renderer;
                if (r.GetRendererType() != kRendererMesh)
                    continue;
                RenderNode want;
                BaseRenderer::FlattenTransformInfo(r, want, 0.0f);
                ASSERT_TRUE(BaseRenderer::FlattenLoadedMaterials(r, allocator, want));
                const RenderNode& got = queue.GetNode(jobNodes++);
                ASSERT_EQ(std::memcmp(&got.worldMatrix, &want.worldMatrix, sizeof(Matrix4x4f)), 0) << index;
                EXPECT_EQ(std::memcmp(&got.prevWorldMatrix, &want.prevWorldMatrix, sizeof(Matrix4x4f)), 0);
                EXPECT_EQ(std::memcmp(&got.worldAABB, &want.worldAABB, sizeof(AABB)), 0);
                EXPECT_EQ(std::memcmp(&got.localAABB, &want.localAABB, sizeof(AABB)), 0);
                EXPECT_EQ(got.transformType, want.transformType);
                const BaseRendererData& a = got.rendererData;
                const BaseRendererData& b = want.rendererData;
                EXPECT_EQ(a.staticBatchFirstSubMesh, b.staticBatchFirstSubMesh);
                EXPECT_EQ(a.staticBatchSubMeshCount, b.staticBatchSubMeshCount);
                EXPECT_EQ(a.sortingKey, b.sortingKey);
                EXPECT_EQ(a.sortingGroup, b.sortingGroup);
                EXPECT_EQ(a.customProperties, b.customProperties);
                EXPECT_EQ(std::memcmp(&a.lightmapST, &b.lightmapST, sizeof(Vector4f)), 0);
                EXPECT_EQ(std::memcmp(&a.dynamicLightmapST, &b.dynamicLightmapST, sizeof(Vector4f)), 0);
                EXPECT_EQ(a.lightmapIndex, b.lightmapIndex);
                EXPECT_EQ(a.dynamicLightmapIndex, b.dynamicLightmapIndex);
                EXPECT_EQ(a.lightProbeTetrahedronCache, b.lightProbeTetrahedronCache);
                EXPECT_EQ(a.flags, b.flags);
                EXPECT_EQ(got.cleared17, want.cleared17);
                EXPECT_EQ(got.layer, want.layer);
                EXPECT_EQ(got.meshID, want.meshID);
                EXPECT_EQ(got.lodFade, want.lodFade);
                EXPECT_EQ(got.sortDistanceBias, want.sortDistanceBias);
                EXPECT_EQ(got.propertySheetHash[0], want.propertySheetHash[0]);
                EXPECT_EQ(got.propertySheetHash[1], want.propertySheetHash[1]);
                EXPECT_EQ(got.lightProbeProxyVolumeIndex, want.lightProbeProxyVolumeIndex);
                EXPECT_EQ(got.drawOrder, want.drawOrder);
                EXPECT_EQ(got.forcedReflectionProbes[0], want.forcedReflectionProbes[0]);
                EXPECT_EQ(got.batchMode, want.batchMode);
                EXPECT_EQ(got.batchKey, want.batchKey);
                EXPECT_EQ(got.rendererInstanceID, want.rendererInstanceID);
                EXPECT_EQ(got.renderer, want.renderer);
                EXPECT_EQ(got.customData, nullptr);
                EXPECT_EQ(got.cleanupCustomData, nullptr);
                ASSERT_EQ(got.materialCount, want.materialCount);
                for (int m = 0; m < want.materialCount; ++m)
                {
                    EXPECT_EQ(got.materials[m].sharedMaterialData, want.materials[m].sharedMaterialData);
                    EXPECT_EQ(got.materials[m].customRenderQueue, want.materials[m].customRenderQueue);
                }
                want.cleanupCustomData = nullptr;
                BaseRenderer::ReleaseRenderNode(want);
            }
        allocator.Rewind();
        // Only the queue's nodes hold references: two per node.
        EXPECT_EQ(t::g_Counted[0].refs.load(), int(2 * expected.size()));
    }
}

// The node data pages: 16-byte steps (an empty request takes one), a page of at least 32 KiB,
// a larger request on a page of its own size, and a rewind that keeps the first page.
TEST(LinearPageAllocatorTest, AlignsFillsPagesAndRewinds)
{
    LinearPageAllocator allocator(kMemTempAlloc);
    uint8_t* first = static_cast<uint8_t*>(allocator.Allocate(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    struct Case
    {
        size_t size;
        ptrdiff_t offset; // of the next request from the one before
    };
    const Case cases[] = {{1, 16}, {16, 16}, {17, 16}, {24, 32}, {8, 32}};
    uint8_t* previous = first;
    for (const Case& c : cases)
    {
        uint8_t* next = static_cast<uint8_t*>(allocator.Allocate(c.size));
        EXPECT_EQ(next - previous, c.offset) << c.size;
        previous = next;
    }
    EXPECT_EQ(allocator.GetPageCount(), 1u);
    // The first page is full after 32768 bytes; the next request starts a second page.
    size_t used = 16 + 16 + 16 + 32 + 32 + 16;
    while (used + 4096 <= LinearPageAllocator::kMinPageSize)
    {
        allocator.Allocate(4096);
        used += 4096;
    }
    EXPECT_EQ(allocator.GetPageCount(), 1u);
    allocator.Allocate(LinearPageAllocator::kMinPageSize - used + 16);
    EXPECT_EQ(allocator.GetPageCount(), 2u);
    uint8_t* big = static_cast<uint8_t*>(allocator.Allocate(100000));
    EXPECT_EQ(allocator.GetPageCount(), 3u);
    std::memset(big, 0xAB, 100000); // the whole request is usable
    allocator.Rewind();
    EXPECT_EQ(allocator.GetPageCount(), 1u);
    EXPECT_EQ(allocator.Allocate(1), first);
}

namespace rendernodequeuetests
{
// A sheet that counts its destruction (the last release deletes it).
std::atomic<int> g_SheetsDestroyed{0};
class CountedSheet : public ShaderPropertySheet
{
public:
    CountedSheet() : ShaderPropertySheet(kMemRenderer) {}
    ~CountedSheet() override { g_SheetsDestroyed.fetch_add(1); }
};
const int32_t kSheetValueName = 7;
float SheetValue(const ShaderPropertySheet& sheet)
{
    const int32_t offset = sheet.FindFloat(kSheetValueName);
    return offset < 0 ? -1.0f : *sheet.GetFloatAt(offset);
}
} // namespace rendernodequeuetests

// The written nodes' property sheets are held by the preparation (a few references per job
// slot, not one per node), and a sheet a node points at stays alive and unchanged for as long as
// the node lives, whatever its renderer does with its own sheet meanwhile; the next preparation
// lets it go once nothing else holds it.
TEST_F(RenderNodeQueueTest, NodesSheetsLiveWithThePreparationWhateverTheRendererDoes)
{
    namespace t = rendernodequeuetests;
    struct Case
    {
        const char* name;
        void (*change)(BaseRenderer& renderer, ShaderPropertySheet& other);
    };
    const Case cases[] = {
        {"writes a value (a private copy)",
         [](BaseRenderer& r, ShaderPropertySheet&) { r.GetWritablePropertySheet().SetFloat(t::kSheetValueName, 2.0f); }},
        {"clears its block", [](BaseRenderer& r, ShaderPropertySheet&) { r.ClearPropertyBlock(); }},
        {"shares another sheet", [](BaseRenderer& r, ShaderPropertySheet& other) { r.SharePropertySheet(&other); }},
        {"takes another block", [](BaseRenderer& r, ShaderPropertySheet& other) { r.SetPropertyBlock(other); }},
    };
    MakeScene(3000); // job-flattened and handed-back renderers, in all five lists
    const uint32_t renderers = uint32_t(m_Renderers.size());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        t::g_SheetsDestroyed = 0;
        t::CountedSheet* shared = QUARN_NEW(t::CountedSheet, kMemRenderer)();
        shared->SetFloat(t::kSheetValueName, 1.0f);
        shared->ComputeHash();
        t::CountedSheet* other = QUARN_NEW(t::CountedSheet, kMemRenderer)();
        other->SetFloat(t::kSheetValueName, 3.0f);
        other->ComputeHash();
        for (auto& r : m_Renderers)
            r->SharePropertySheet(shared);
        {
            RenderNodeQueue queue(kMemRenderer);
            PrepareRenderNodes(m_Results, 0, queue);
            const uint32_t count = queue.GetNodeCount();
            ASSERT_GT(count, 0u);
            // One reference per slot that wrote nodes: at most the 16 jobs and the main thread.
            EXPECT_GE(queue.GetHeldSheetCount(), 1u);
            EXPECT_LE(queue.GetHeldSheetCount(), uint32_t(kMaxRenderNodeJobs + 1));
            EXPECT_EQ(shared->GetRefCount(), int32_t(1 + renderers + queue.GetHeldSheetCount()));
            shared->Release(); // from here only the renderers and the queue hold it

            for (auto& r : m_Renderers)
                c.change(*r, *other);
            for (uint32_t i = 0; i < count; ++i)
            {
                const RenderNode& node = queue.GetNode(i);
                ASSERT_EQ(node.rendererData.customProperties, shared) << i;
                ASSERT_EQ(node.propertySheetHash[0], shared->GetHash());
            }
            EXPECT_EQ(t::SheetValue(*shared), 1.0f);
            EXPECT_EQ(t::g_SheetsDestroyed.load(), 0);

            // The next preparation points the nodes at the renderers' sheets now; the old one
            // goes with the last holder.
            PrepareRenderNodes(m_Results, 0, queue);
            EXPECT_EQ(t::g_SheetsDestroyed.load(), 1);
            const ShaderPropertySheet* now = m_Renderers[0]->GetCustomProperties();
            for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
                ASSERT_EQ(queue.GetNode(i).rendererData.customProperties == nullptr, now == nullptr) << i;
            if (now != nullptr)
            {
                EXPECT_NE(t::SheetValue(*now), 1.0f);
            }

            // A node added outside a preparation holds its own reference, and Clear gives back
            // both kinds.
            if (now != nullptr)
            {
                queue.Clear();
                EXPECT_EQ(queue.GetHeldSheetCount(), 0u);
                const int32_t renderersOnly = now->GetRefCount();
                const uint32_t added = queue.AddNodes(1);
                BaseRenderer::FlattenTransformInfo(*m_Renderers[0], queue.GetNode(added), 0.0f);
                EXPECT_EQ(now->GetRefCount(), renderersOnly + 1);
                queue.Clear();
                EXPECT_EQ(now->GetRefCount(), renderersOnly);
            }
        }
        for (auto& r : m_Renderers)
            r->ClearPropertyBlock();
        other->Release();
        EXPECT_EQ(t::g_SheetsDestroyed.load(), 2) << "every sheet went with its last holder";
    }
}

namespace rendernodequeuetests
{
// A kind whose nodes share one count: its run form takes the whole stretch, each node once, and
// empties the nodes so that their own cleanup finds nothing.
std::vector<uint32_t> g_RunSizes;
int g_RunNodes = 0, g_SingleNodes = 0, g_OtherNodes = 0;
int g_Held = 0;
void SharedCleanup(RenderNode& node)
{
    if (node.customData != nullptr)
    {
        --g_Held;
        ++g_SingleNodes;
    }
    node.customData = nullptr;
}
void SharedRunCleanup(RenderNode* nodes, uint32_t count)
{
    g_RunSizes.push_back(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(nodes[i].cleanupCustomData, &SharedCleanup);
        if (nodes[i].customData != nullptr)
        {
            --g_Held;
            ++g_RunNodes;
        }
        nodes[i].customData = nullptr;
    }
}
void OtherCleanup(RenderNode& node)
{
    ++g_OtherNodes;
    node.customData = nullptr;
}
} // namespace rendernodequeuetests

// The queue's release hands every stretch of a kind with a run form to it, once per node; nodes
// of other kinds and the stretches between are released one by one, and a removed run form
// leaves every node to its own cleanup.
TEST_F(RenderNodeQueueTest, ReleaseHandsStretchesOfAKindToItsRunCleanup)
{
    namespace t = rendernodequeuetests;
    MakeScene(40);
    // Node i's kind: S (shared count, with a run form), O (another cleanup) or none.
    const char pattern[] = "SSSOSS.SOOSSSS.S";
    const uint32_t expectedRuns[] = {3, 2, 1, 4, 1};
    for (bool registered : {true, false})
    {
        SCOPED_TRACE(registered);
        RegisterRenderNodeRunCleanup(&t::SharedCleanup, registered ? &t::SharedRunCleanup : nullptr);
        t::g_RunSizes.clear();
        t::g_RunNodes = t::g_SingleNodes = t::g_OtherNodes = t::g_Held = 0;
        {
            RenderNodeQueue queue(kMemRenderer);
            ASSERT_TRUE(PrepareRenderNodes(m_Results, 0, queue));
            const uint32_t count = sizeof(pattern) - 1;
            ASSERT_GE(queue.GetNodeCount(), count);
            int shared = 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                RenderNode& node = queue.GetNode(i);
                node.customData = pattern[i] == '.' ? nullptr : &node;
                node.cleanupCustomData = pattern[i] == 'S' ? &t::SharedCleanup
                                         : pattern[i] == 'O' ? &t::OtherCleanup
                                                             : nullptr;
                shared += pattern[i] == 'S' ? 1 : 0;
            }
            t::g_Held = shared;
            queue.ReleaseNodes();
            EXPECT_EQ(t::g_Held, 0);
            EXPECT_EQ(t::g_OtherNodes, 3);
            EXPECT_EQ(t::g_RunNodes, registered ? shared : 0);
            EXPECT_EQ(t::g_SingleNodes, registered ? 0 : shared);
            if (registered)
                EXPECT_EQ(t::g_RunSizes, std::vector<uint32_t>(std::begin(expectedRuns), std::end(expectedRuns)));
            else
                EXPECT_TRUE(t::g_RunSizes.empty());
        }
    }
}

// Stretches longer than the queue's release block (a frame's sprites) are handed in the block's
// pieces, each node once and none left to its own cleanup, so that a block's nodes are released
// while they are in the cache: a stretch of 150 over nodes 5 .. 155, one of 64 starting on a
// block's first node, and one cut by a node of another kind at a block's last place.
TEST_F(RenderNodeQueueTest, ReleaseCutsLongStretchesAtTheReleaseBlock)
{
    namespace t = rendernodequeuetests;
    static_assert(kRenderNodeReleaseBlock == 64, "the rows' runs are cut at 64");
    struct Row
    {
        const char* name;
        uint32_t first, count, other; // the stretch, and a node of another kind inside it (or none)
        std::vector<uint32_t> runs;
    };
    const Row rows[] = {
        {"across two boundaries", 5, 150, ~0u, {59, 64, 27}},
        {"one whole block", 64, 64, ~0u, {64}},
        {"another kind on a block's last place", 40, 60, 63, {23, 36}},
    };
    MakeScene(240);
    RegisterRenderNodeRunCleanup(&t::SharedCleanup, &t::SharedRunCleanup);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        t::g_RunSizes.clear();
        t::g_RunNodes = t::g_SingleNodes = t::g_OtherNodes = t::g_Held = 0;
        RenderNodeQueue queue(kMemRenderer);
        ASSERT_TRUE(PrepareRenderNodes(m_Results, 0, queue));
        ASSERT_GE(queue.GetNodeCount(), row.first + row.count);
        int shared = 0;
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        {
            RenderNode& node = queue.GetNode(i);
            const bool inStretch = i >= row.first && i < row.first + row.count;
            node.customData = inStretch ? &node : nullptr;
            node.cleanupCustomData = !inStretch ? nullptr : i == row.other ? &t::OtherCleanup : &t::SharedCleanup;
            shared += inStretch && i != row.other ? 1 : 0;
        }
        t::g_Held = shared;
        queue.ReleaseNodes();
        EXPECT_EQ(t::g_Held, 0);
        EXPECT_EQ(t::g_RunNodes, shared);
        EXPECT_EQ(t::g_SingleNodes, 0);
        EXPECT_EQ(t::g_OtherNodes, row.other != ~0u ? 1 : 0);
        EXPECT_EQ(t::g_RunSizes, row.runs);
    }
    RegisterRenderNodeRunCleanup(&t::SharedCleanup, nullptr);
}
