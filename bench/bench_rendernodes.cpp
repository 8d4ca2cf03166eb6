// Preparing the render node queue for 10,000 (and 1,000; on one processor also 4,000 and 16,000,
// the pair's growth) visible mesh renderers on the job system (each node takes the renderer's
// matrices, bounds, flags and a counted reference on its material's shared data), against a hand
// loop copying the same matrices, bounds and material pointers into an array and keeping the same
// counted references (dropping the previous preparation's first, as the queue does). Every renderer
// uses the default material: one shared record, as in a scene of one material. Both sides count
// references the way the engine's materials allow: one step per run of nodes sharing a material
// (the engine per job run, the hand loop per pass). Reported per preparation; the ratio is node
// queue time over hand loop time, and the engine's time on 1 processor over its time on 4 for the
// scaling.
#include "bench/BenchPrograms.h"
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RenderNodeFlatten.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/player/jobs/JobQueue.h"

#include "BenchCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"

namespace benchrendernodes
{

class BenchRenderer final : public BaseRenderer
{
public:
    explicit BenchRenderer(float x) : BaseRenderer(kRendererMesh)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.worldMatrix.Get(0, 3) = x;
        m_TransformInfo.worldAABB = AABB(Vector3f(x, 0, 0), Vector3f(1, 1, 1));
    }
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};

// The material's shared data with its reference count, as the engine's materials keep it: a
// relaxed increment to take a reference, an acquire-release decrement to drop one.
struct BenchMaterialData
{
    alignas(64) std::atomic<int32_t> refCount{1};
    void AddRef(int32_t n = 1) { refCount.fetch_add(n, std::memory_order_relaxed); }
    void Release(int32_t n = 1) { refCount.fetch_sub(n, std::memory_order_acq_rel); }
};
BenchMaterialData g_Material;
SharedMaterialData* Acquire()
{
    g_Material.AddRef();
    return reinterpret_cast<SharedMaterialData*>(&g_Material);
}
void Release(SharedMaterialData* data)
{
    if (data != nullptr)
        reinterpret_cast<BenchMaterialData*>(data)->Release();
}

void AddReferences(SharedMaterialData* data, int32_t count)
{
    reinterpret_cast<BenchMaterialData*>(data)->AddRef(count);
}
void ReleaseReferences(SharedMaterialData* data, int32_t count)
{
    reinterpret_cast<BenchMaterialData*>(data)->Release(count);
}

// The kind's job form, as a kind writes it: its own class's flatten steps.
void JobFlatten(RendererCullContext& c, void*)
{
    const BenchRenderer& r = static_cast<const BenchRenderer&>(*c.sceneNodes[c.visibleIndices[0]].renderer);
    RenderNode& node = c.nodes[c.nodeIndex];
    FlattenKindNode(r, node, 1.0f);
    node.customData = nullptr;
    node.cleanupCustomData = nullptr;
    if (!FlattenKindLoadedMaterials(r, c, node))
    {
        c.AddVisible();
        return;
    }
    ++c.nodeIndex;
}
void MainFlatten(RendererCullContext& c, void*)
{
    BaseRenderer& r = *c.sceneNodes[c.visibleIndices[0]].renderer;
    RenderNodeSource source{&r, 1.0f, c.nodeIndex, c.allocator};
    r.AddAsRenderNode(c.nodes, source);
    ++c.nodeIndex;
}

struct Scene
{
    std::vector<std::unique_ptr<BenchRenderer>> renderers;
    std::vector<RendererSceneNode> nodes;
    std::vector<int32_t> visible;
    RenderNodeCullResults results;
    explicit Scene(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            renderers.emplace_back(new BenchRenderer(float(i)));
            RendererSceneNode node{};
            node.renderer = renderers.back().get();
            nodes.push_back(node);
            visible.push_back(i);
        }
        results.sceneNodes = nodes.data();
        results.lists[0] = visible.data();
        results.counts[0] = uint32_t(visible.size());
    }
};

// What the hand loop keeps per renderer.
struct HandNode
{
    Matrix4x4f world;
    AABB bounds;
    SharedMaterialData* material;
    uint32_t layer;
};

// The job system for the processors the calling thread is limited to.
void Start()
{
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    SetProcessorCountOverride(0);
    CreateJobSystem();
    RendererMaterialHooks& hooks = GetRendererMaterialHooks();
    hooks.acquireDefaultMaterialData = &Acquire;
    hooks.releaseSharedMaterialData = &Release;
    hooks.addSharedMaterialReferences = &AddReferences;
    hooks.releaseSharedMaterialReferences = &ReleaseReferences;
    RegisterRendererTypeCallbacks(kRendererMesh, &MainFlatten, &JobFlatten, nullptr, nullptr);
}

void Stop()
{
    RegisterRendererTypeCallbacks(kRendererMesh, nullptr, nullptr, nullptr, nullptr);
    GetRendererMaterialHooks() = RendererMaterialHooks();
    DestroyJobSystem();
}
} // namespace benchrendernodes

// Args: processors the case runs on (see BenchCores.h), renderers.
static void BM_PrepareRenderNodes(benchmark::State& state)
{
    namespace b = benchrendernodes;
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    b::Start();
    {
        b::Scene scene(int(state.range(1)));
        RenderNodeQueue queue(kMemRenderer);
        for (auto _ : state)
        {
            PrepareRenderNodes(scene.results, 0, queue);
            benchmark::DoNotOptimize(&queue.GetNode(0));
        }
        state.counters["nodes"] = double(queue.GetNodeCount());
        queue.Clear();
        if (b::g_Material.refCount.load() != 1)
            state.SkipWithError("the queue kept a material reference after clearing");
    }
    b::Stop();
}
BENCHMARK(BM_PrepareRenderNodes)
    ->Args({1, 10000})
    ->Args({4, 10000})
    ->Args({1, 1000})
    ->Args({4, 1000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same nodes by hand: the previous pass's references go back and the new ones are taken in
// runs of one material (one counter step per run, as the engine's jobs do).
struct HandLoopCopy
{
    const benchrendernodes::Scene& scene;
    std::vector<benchrendernodes::HandNode> out;
    explicit HandLoopCopy(const benchrendernodes::Scene& s) : scene(s), out(s.nodes.size())
    {
        for (benchrendernodes::HandNode& n : out)
            n.material = nullptr;
    }
    void ReleaseAll()
    {
        namespace b = benchrendernodes;
        SharedMaterialData* run = nullptr;
        int32_t runCount = 0;
        for (b::HandNode& n : out)
        {
            if (n.material != run)
            {
                if (runCount != 0)
                    b::ReleaseReferences(run, runCount);
                run = n.material;
                runCount = 0;
            }
            runCount += n.material != nullptr ? 1 : 0;
            n.material = nullptr;
        }
        if (runCount != 0)
            b::ReleaseReferences(run, runCount);
    }
    void Run()
    {
        namespace b = benchrendernodes;
        ReleaseAll();
        int32_t previousMaterial = -1;
        SharedMaterialData* taken = nullptr;
        int32_t extra = 0;
        for (size_t i = 0; i < scene.visible.size(); ++i)
        {
            const BaseRenderer& r = *scene.nodes[size_t(scene.visible[i])].renderer;
            b::HandNode& n = out[i];
            n.world = r.GetTransformInfo().worldMatrix;
            n.bounds = r.GetTransformInfo().worldAABB;
            const int32_t material = r.GetMaterial(0);
            if (taken != nullptr && material == previousMaterial)
                ++extra;
            else
            {
                if (extra != 0)
                    b::AddReferences(taken, extra);
                extra = 0;
                taken = b::Acquire();
                previousMaterial = material;
            }
            n.material = taken;
            n.layer = r.GetLayer();
        }
        if (extra != 0)
            b::AddReferences(taken, extra);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
};

static void BM_HandLoopCopy(benchmark::State& state)
{
    namespace b = benchrendernodes;
    b::Scene scene(int(state.range(0)));
    HandLoopCopy hand(scene);
    for (auto _ : state)
        hand.Run();
    hand.ReleaseAll();
    if (b::g_Material.refCount.load() != 1)
        state.SkipWithError("the hand loop kept a material reference");
}
BENCHMARK(BM_HandLoopCopy)->Arg(10000)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The queue (held to its processors) and the hand loop alternating in one run: "ratio" is the
// queue's wall time over the hand loop's; both sides' output is compared afterwards. Args as above.
static void BM_PrepareRenderNodesOverHandLoop(benchmark::State& state)
{
    namespace b = benchrendernodes;
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    b::Start();
    {
        b::Scene scene(int(state.range(1)));
        RenderNodeQueue queue(kMemRenderer);
        HandLoopCopy hand(scene);
        BenchPair(
            state, 3.0, [] {},
            [&] {
                PrepareRenderNodes(scene.results, 0, queue);
                benchmark::DoNotOptimize(&queue.GetNode(0));
            },
            [&hand] { hand.Run(); });
        state.counters["nodes"] = double(queue.GetNodeCount());
        BenchWorkSize(state, double(state.range(1)));
        // Both sides' output: the same matrices, bounds, material data and layer per renderer.
        bool same = queue.GetNodeCount() == hand.out.size();
        for (uint32_t i = 0; same && i < queue.GetNodeCount(); ++i)
        {
            const RenderNode& node = queue.GetNode(i);
            const b::HandNode& h = hand.out[i];
            same = std::memcmp(&node.worldMatrix, &h.world, sizeof(Matrix4x4f)) == 0 &&
                   std::memcmp(&node.worldAABB, &h.bounds, sizeof(AABB)) == 0 && node.materialCount == 1 &&
                   node.materials[0].sharedMaterialData == h.material && node.layer == h.layer;
        }
        queue.Clear();
        hand.ReleaseAll();
        if (!same)
            state.SkipWithError("the queue's nodes differ from the hand loop's");
        else if (b::g_Material.refCount.load() != 1)
            state.SkipWithError("a material reference was kept");
    }
    b::Stop();
}
BENCHMARK(BM_PrepareRenderNodesOverHandLoop)
    ->Args({1, 10000})
    ->Args({4, 10000})
    ->Args({1, 1000})
    ->Args({4, 1000})
    ->Args({1, 4000})
    ->Args({1, 16000})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

BENCHMARK_MAIN();
