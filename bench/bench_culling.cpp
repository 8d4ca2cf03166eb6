// Culling completion for 10,000 visible renderers: the will-render collection on the job system
// (jobs of at least 500 indices, 1 and 4 workers) against a hand loop keeping the same nodes;
// and the forward loop's sort of 20,000 pass items against std::sort of the same keys packed
// into 64-bit integers.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/player/jobs/JobQueue.h"

namespace benchculling
{
const int kRendererCount = 10000;
const int kPassItemCount = 20000;

class BenchRenderer : public BaseRenderer
{
public:
    explicit BenchRenderer(uint32_t type) : BaseRenderer(type) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};

void WillRender(void*, BaseRenderer**, int, Camera*, const Matrix4x4f&) {}

struct Scene
{
    std::vector<std::unique_ptr<BenchRenderer>> renderers;
    std::vector<RendererSceneNode> nodes;
    Scene()
    {
        for (int i = 0; i < kRendererCount; ++i)
        {
            renderers.emplace_back(new BenchRenderer(i % 3 == 0 ? kRendererMesh : kRendererSprite));
            RendererSceneNode node = {};
            node.renderer = renderers.back().get();
            node.flags = i % 16 == 0 ? kSceneNodeWillRenderBit : 0;
            nodes.push_back(node);
        }
    }
};

void StartJobs(int workers)
{
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    SetProcessorCountOverride(workers + 1);
    CreateJobSystem();
    RegisterRendererWillRenderCallback(kRendererMesh, &WillRender, nullptr);
}

void StopJobs()
{
    UnregisterRendererWillRenderCallback(kRendererMesh, &WillRender, nullptr);
    DestroyJobSystem();
    SetProcessorCountOverride(0);
}
} // namespace benchculling

static void BM_WillRenderCollection(benchmark::State& state)
{
    namespace b = benchculling;
    b::StartJobs(int(state.range(0)));
    b::Scene scene;
    for (auto _ : state)
    {
        CullResults results;
        results.parameters.lists[0].nodes = scene.nodes.data();
        results.parameters.lists[0].count = uint32_t(scene.nodes.size());
        results.visible[0].resize_uninitialized(scene.nodes.size());
        for (int i = 0; i < b::kRendererCount; ++i)
            results.visible[0][size_t(i)] = i;
        ScheduleWillRenderCollection(results);
        SyncFence(results.willRenderFence);
        benchmark::DoNotOptimize(results.visibleByType[kRendererMesh].data());
    }
    b::StopJobs();
}
BENCHMARK(BM_WillRenderCollection)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_HandLoopWillRender(benchmark::State& state)
{
    namespace b = benchculling;
    b::Scene scene;
    std::vector<int32_t> visible(scene.nodes.size());
    for (int i = 0; i < b::kRendererCount; ++i)
        visible[size_t(i)] = i;
    for (auto _ : state)
    {
        std::vector<BaseRenderer*> willRender, meshes;
        for (int32_t index : visible)
        {
            const RendererSceneNode& node = scene.nodes[size_t(index)];
            if (node.flags & kSceneNodeWillRenderBit)
                willRender.push_back(node.renderer);
            if (node.renderer->GetRendererType() == kRendererMesh)
                meshes.push_back(node.renderer);
        }
        benchmark::DoNotOptimize(meshes.data());
        benchmark::DoNotOptimize(willRender.data());
    }
}
BENCHMARK(BM_HandLoopWillRender)->Unit(benchmark::kMicrosecond)->UseRealTime();

namespace benchculling
{
struct SortInput
{
    std::vector<RenderObject> objects;
    std::vector<RenderPassItem> items;
    std::vector<uint64_t> keys;
    SortInput()
    {
        std::mt19937 random(7);
        objects.resize(kPassItemCount);
        for (int i = 0; i < kPassItemCount; ++i)
        {
            RenderObject& o = objects[size_t(i)];
            o.renderQueue = int16_t(2000 + random() % 4);
            o.shaderID = int32_t(random() % 16);
            o.materialKey = uint32_t(random() % 64);
            o.sortDistance = -float(random() % 10000);
            items.push_back(RenderPassItem{nullptr, uint32_t(i), kPassItemFirstPass});
            keys.push_back((uint64_t(uint16_t(o.renderQueue)) << 48) | (uint64_t(o.shaderID) << 32) |
                           (uint64_t(o.materialKey) << 24) | uint64_t(i));
        }
    }
};
} // namespace benchculling

static void BM_ForwardOpaqueSort(benchmark::State& state)
{
    benchculling::SortInput input;
    std::vector<RenderPassItem> items;
    for (auto _ : state)
    {
        items = input.items;
        SortForwardPassItems(items.data(), items.size(), input.objects.data(), true, false);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_ForwardOpaqueSort)->Unit(benchmark::kMicrosecond);

static void BM_StdSortSameKeys(benchmark::State& state)
{
    benchculling::SortInput input;
    std::vector<uint64_t> keys;
    for (auto _ : state)
    {
        keys = input.keys;
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
