// Preparing the render node queue for 10000 visible mesh renderers on the job system, against a
// hand loop that copies the same matrices, bounds and material pointers into an array.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
const int kRendererCount = 10000;

class BenchRenderer : public BaseRenderer
{
public:
    explicit BenchRenderer(float x) : BaseRenderer(kRendererMesh)
    {
        m_TransformInfo.worldMatrix.SetTranslate(Vector3f(x, 0, 0));
        m_TransformInfo.prevWorldMatrix = m_TransformInfo.worldMatrix;
        m_TransformInfo.worldAABB = AABB(Vector3f(x, 0, 0), Vector3f(1, 1, 1));
        m_TransformInfo.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    }
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};

SharedMaterialData* const kMaterial = reinterpret_cast<SharedMaterialData*>(uintptr_t(0x4000));
SharedMaterialData* AcquireMaterial()
{
    return kMaterial;
}
void ReleaseMaterial(SharedMaterialData*) {}

// The mesh kind's job form: transform block, then the loaded materials.
void MeshJobFlatten(RendererCullContext& c, void*)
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
void MeshMainFlatten(RendererCullContext& c, void*)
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
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        CreateJobSystem();
        RendererMaterialHooks& hooks = GetRendererMaterialHooks();
        hooks.acquireDefaultMaterialData = AcquireMaterial;
        hooks.releaseSharedMaterialData = ReleaseMaterial;
        RegisterRendererTypeCallbacks(kRendererMesh, MeshMainFlatten, MeshJobFlatten, nullptr, nullptr);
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

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_PrepareRenderNodeQueue(benchmark::State& state)
{
    Scene& scene = GetScene();
    RenderNodeQueue queue(kMemRenderer);
    for (auto _ : state)
    {
        PrepareRenderNodes(scene.results, 0, queue);
        benchmark::DoNotOptimize(queue.GetNodes());
    }
    state.SetItemsProcessed(state.iterations() * kRendererCount);
}
BENCHMARK(BM_PrepareRenderNodeQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The minimum a flattening must do: the same copies in one loop on one thread.
struct HandNode
{
    Matrix4x4f worldMatrix;
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    SharedMaterialData* material;
};

void BM_HandLoopCopy(benchmark::State& state)
{
    Scene& scene = GetScene();
    std::vector<HandNode> out(kRendererCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kRendererCount; ++i)
        {
            const BaseRenderer& r = *scene.nodes[size_t(scene.visible[size_t(i)])].renderer;
            const TransformInfo& t = r.GetTransformInfo();
            HandNode& n = out[size_t(i)];
            n.worldMatrix = t.worldMatrix;
            n.prevWorldMatrix = t.prevWorldMatrix;
            n.worldAABB = t.worldAABB;
            n.localAABB = t.localAABB;
            n.material = kMaterial;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRendererCount);
}
BENCHMARK(BM_HandLoopCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
