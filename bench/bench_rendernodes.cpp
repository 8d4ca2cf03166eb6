// Preparing the render node queue for 10,000 visible mesh renderers on the job system (each node
// takes the renderer's matrices, bounds, flags and a counted reference on its material's shared
// data), against a hand loop copying the same matrices, bounds and material pointers into an
// array and keeping the same counted references (dropping the previous preparation's first, as
// the queue does). Every renderer uses the default material: one shared record, as in a scene
// of one material. Reported per preparation; the ratio is node queue time over hand loop time.
#include <benchmark/benchmark.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/player/jobs/JobQueue.h"

namespace benchrendernodes
{
const int kRendererCount = 10000;

class BenchRenderer : public BaseRenderer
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
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() { refCount.fetch_sub(1, std::memory_order_acq_rel); }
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

void JobFlatten(RendererCullContext& c, void*)
{
    BaseRenderer& r = *c.sceneNodes[c.visibleIndices[0]].renderer;
    RenderNode& node = c.nodes[c.nodeIndex];
    BaseRenderer::FlattenTransformInfo(r, node, 1.0f);
    node.customData = nullptr;
    node.cleanupCustomData = nullptr;
    if (!BaseRenderer::FlattenLoadedMaterials(r, *c.allocator, node))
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
    Scene()
    {
        for (int i = 0; i < kRendererCount; ++i)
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

void Start(int workers)
{
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    SetProcessorCountOverride(workers + 1);
    CreateJobSystem();
    RendererMaterialHooks& hooks = GetRendererMaterialHooks();
    hooks.acquireDefaultMaterialData = &Acquire;
    hooks.releaseSharedMaterialData = &Release;
    RegisterRendererTypeCallbacks(kRendererMesh, &MainFlatten, &JobFlatten, nullptr, nullptr);
}

void Stop()
{
    RegisterRendererTypeCallbacks(kRendererMesh, nullptr, nullptr, nullptr, nullptr);
    GetRendererMaterialHooks() = RendererMaterialHooks();
    DestroyJobSystem();
    SetProcessorCountOverride(0);
}
} // namespace benchrendernodes

static void BM_PrepareRenderNodes(benchmark::State& state)
{
    namespace b = benchrendernodes;
    b::Start(int(state.range(0)));
    {
        b::Scene scene;
        RenderNodeQueue queue(kMemRenderer);
        for (auto _ : state)
        {
            PrepareRenderNodes(scene.results, 0, queue);
            benchmark::DoNotOptimize(&queue.GetNode(0));
        }
        state.counters["nodes"] = double(queue.GetNodeCount());
    }
    b::Stop();
}
BENCHMARK(BM_PrepareRenderNodes)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_HandLoopCopy(benchmark::State& state)
{
    namespace b = benchrendernodes;
    b::Scene scene;
    std::vector<b::HandNode> out(scene.nodes.size());
    for (b::HandNode& n : out)
        n.material = nullptr;
    for (auto _ : state)
    {
        for (b::HandNode& n : out)
            b::Release(n.material);
        for (size_t i = 0; i < scene.visible.size(); ++i)
        {
            const BaseRenderer& r = *scene.nodes[size_t(scene.visible[i])].renderer;
            b::HandNode& n = out[i];
            n.world = r.GetTransformInfo().worldMatrix;
            n.bounds = r.GetTransformInfo().worldAABB;
            n.material = b::Acquire();
            n.layer = r.GetLayer();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (b::HandNode& n : out)
        b::Release(n.material);
}
BENCHMARK(BM_HandLoopCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
