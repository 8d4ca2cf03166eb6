// Camera::Cull over a scene of 10,000 renderers (a 100 x 100 grid around the camera, about a
// fifth in view) on the job system on 1 and 4 processors, against a hand loop doing the same
// per-renderer work on one thread: the layer mask test, the six-plane box test against the same
// planes and the visible index list, then the same by-type lists. Culling completion for
// 10,000 visible renderers: the will-render collection on the job system (jobs of at least 2,000
// indices, 1 and 4 processors) against a hand loop keeping the same nodes; and the forward loop's
// sort of 20,000 pass items against std::sort of the same keys packed into 64-bit integers. The
// two pairs also run at other sizes: the cull on 625 and 2,500 renderers, the collection on
// 40,000 and 160,000.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "BenchCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"

#include "engine/core/geometry/Intersection.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/TagManagerTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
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
    explicit Scene(int count = kRendererCount)
    {
        for (int i = 0; i < count; ++i)
        {
            renderers.emplace_back(new BenchRenderer(i % 3 == 0 ? kRendererMesh : kRendererSprite));
            RendererSceneNode node = {};
            node.renderer = renderers.back().get();
            node.flags = i % 16 == 0 ? kSceneNodeWillRenderBit : 0;
            nodes.push_back(node);
        }
    }
};

// The job system for the processors the calling thread is limited to.
void StartJobs()
{
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    SetProcessorCountOverride(0);
    CreateJobSystem();
    RegisterRendererWillRenderCallback(kRendererMesh, &WillRender, nullptr);
}

void StopJobs()
{
    UnregisterRendererWillRenderCallback(kRendererMesh, &WillRender, nullptr);
    DestroyJobSystem();
}
} // namespace benchculling

static void BM_WillRenderCollection(benchmark::State& state)
{
    namespace b = benchculling;
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    b::StartJobs();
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

// The collection (held to its processors) and the hand loop alternating in one run, checked
// first to find the same renderers: "ratio" is the collection's wall time over the hand loop's.
static void BM_WillRenderCollectionOverHandLoop(benchmark::State& state)
{
    namespace b = benchculling;
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    const int count = int(state.range(1));
    b::StartJobs();
    {
        b::Scene scene(count);
        std::vector<int32_t> visible(scene.nodes.size());
        for (int i = 0; i < count; ++i)
            visible[size_t(i)] = i;
        size_t engineMeshes = 0, handMeshes = 0;
        auto engine = [&] {
            CullResults results;
            results.parameters.lists[0].nodes = scene.nodes.data();
            results.parameters.lists[0].count = uint32_t(scene.nodes.size());
            results.visible[0].resize_uninitialized(scene.nodes.size());
            for (int i = 0; i < count; ++i)
                results.visible[0][size_t(i)] = i;
            ScheduleWillRenderCollection(results);
            SyncFence(results.willRenderFence);
            engineMeshes = results.visibleByType[kRendererMesh].size();
            benchmark::DoNotOptimize(results.visibleByType[kRendererMesh].data());
        };
        auto hand = [&] {
            std::vector<BaseRenderer*> willRender, meshes;
            for (int32_t index : visible)
            {
                const RendererSceneNode& node = scene.nodes[size_t(index)];
                if (node.flags & kSceneNodeWillRenderBit)
                    willRender.push_back(node.renderer);
                if (node.renderer->GetRendererType() == kRendererMesh)
                    meshes.push_back(node.renderer);
            }
            handMeshes = meshes.size();
            benchmark::DoNotOptimize(meshes.data());
            benchmark::DoNotOptimize(willRender.data());
        };
        engine();
        hand();
        if (engineMeshes == 0 || engineMeshes != handMeshes)
            state.SkipWithError("the collection and the hand loop find different renderers");
        else
            BenchPair(state, [] {}, engine, hand);
        BenchWorkSize(state, double(count));
    }
    b::StopJobs();
}
// Processors, renderers (10,000, 40,000 and 160,000: its jobs take at least 2,000 indices, so the
// sizes go up from there).
BENCHMARK(BM_WillRenderCollectionOverHandLoop)
    ->Args({1, benchculling::kRendererCount})
    ->Args({4, benchculling::kRendererCount})
    ->Args({1, benchculling::kRendererCount * 4})
    ->Args({4, benchculling::kRendererCount * 4})
    ->Args({1, benchculling::kRendererCount * 16})
    ->Args({4, benchculling::kRendererCount * 16})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();


// ---- Camera::Cull ----------------------------------------------------------------------------

namespace benchculling
{
const int kGridSide = 100;

class BenchScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 800; }
    int32_t GetHeight() override { return 600; }
};
ScreenManager* MakeScreen()
{
    return QUARN_NEW(BenchScreen, kMemDefault)();
}

void StartObjectModel()
{
    static const bool started = [] {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetBehaviourClassImplementation();
        SetTransformClassImplementations();
        TagManager::RegisterClassImplementation();
        RegisterCameraClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallBehaviourTransfers();
        InstallTagManagerTransfers();
        GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
        CreateScreenManager();
        InstallRendererSceneServices();
        return true;
    }();
    (void)started;
}

Camera* MakeCamera()
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName("Bench Camera");
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return camera;
}

// The scene's nodes: renderers on a grid in the y = 0 plane, 5 units apart, around the camera.
struct CullScene
{
    std::vector<std::unique_ptr<BenchRenderer>> renderers;
    int32_t first = 0;
    explicit CullScene(int side = kGridSide)
    {
        StartObjectModel();
        RendererScene& scene = GetRendererScene();
        scene.ApplyPendingChanges();
        first = scene.GetNodeCount();
        for (int i = 0; i < side * side; ++i)
        {
            renderers.emplace_back(new BenchRenderer(i % 3 == 0 ? kRendererMesh : kRendererSprite));
            const RendererSceneHandle handle = scene.AddNode(renderers.back().get(), 0);
            const float x = float(i % side - side / 2) * 5.0f;
            const float z = float(i / side - side / 2) * 5.0f;
            scene.GetBounds()[handle] = AABB(Vector3f(x, 0.0f, z), Vector3f(1.0f, 1.0f, 1.0f));
        }
    }
    ~CullScene()
    {
        RendererScene& scene = GetRendererScene();
        while (scene.GetNodeCount() > first)
            scene.RemoveRenderer(RendererSceneHandle(scene.GetNodeCount() - 1));
        scene.ApplyPendingChanges();
    }
};
// The careful hand loop the camera's culling is held against: the six-plane test of every box
// the mask keeps, then the visible list split into will-render and mesh renderers as the
// engine's results are. Answers how many boxes are visible.
size_t HandSixPlaneCull(const RendererSceneNode* nodes, const AABB* bounds, uint32_t count, const Plane* planes,
                        uint32_t cullingMask)
{
    std::vector<int32_t> visible;
    for (uint32_t i = 0; i < count; ++i)
    {
        if ((cullingMask & (1u << (nodes[i].layer & 31))) == 0)
            continue;
        const AABB& box = bounds[i];
        bool inside = true;
        for (int p = 0; p < 6 && inside; ++p)
        {
            const Vector3f& n = planes[p].normal;
            const float centre = n.x * box.center.x + n.y * box.center.y + n.z * box.center.z + planes[p].distance;
            const float reach =
                std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y + std::fabs(n.z) * box.extent.z;
            inside = centre + reach >= 0.0f;
        }
        if (inside)
            visible.push_back(int32_t(i));
    }
    std::vector<BaseRenderer*> willRender, meshes;
    for (int32_t index : visible)
    {
        const RendererSceneNode& node = nodes[size_t(index)];
        if (node.flags & kSceneNodeWillRenderBit)
            willRender.push_back(node.renderer);
        if (node.renderer->GetRendererType() == kRendererMesh)
            meshes.push_back(node.renderer);
    }
    benchmark::DoNotOptimize(meshes.data());
    benchmark::DoNotOptimize(willRender.data());
    return visible.size();
}
} // namespace benchculling

static void BM_CameraCull(benchmark::State& state)
{
    namespace b = benchculling;
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    b::StartJobs();
    {
        b::CullScene scene;
        Camera* camera = b::MakeCamera();
        GetCameraRenderingHooks().cullScene = &CullSceneForCamera;
        size_t visible = 0;
        for (auto _ : state)
        {
            CullResults results;
            camera->Cull(results);
            visible = results.visible[0].size();
            benchmark::DoNotOptimize(results.visibleByType[kRendererMesh].data());
        }
        GetCameraRenderingHooks().cullScene = nullptr;
        state.counters["visible"] = double(visible);
        if (visible == 0 || visible >= size_t(b::kGridSide * b::kGridSide))
            state.SkipWithError("the frustum should keep part of the grid");
        DestroyObjectImmediate(camera->GetGameObjectPtr(), true);
    }
    b::StopJobs();
}
BENCHMARK(BM_CameraCull)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_HandLoopSixPlaneCull(benchmark::State& state)
{
    namespace b = benchculling;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    b::CullScene scene;
    Camera* camera = b::MakeCamera();
    Plane planes[6];
    ExtractProjectionPlanes(camera->GetCullingMatrix(), planes);
    RendererScene& rendererScene = GetRendererScene();
    const RendererSceneNode* nodes = rendererScene.GetNodes();
    const AABB* bounds = rendererScene.GetBounds();
    const uint32_t count = uint32_t(rendererScene.GetNodeCount());
    const uint32_t cullingMask = 0xFFFFFFFFu;
    size_t visibleCount = 0;
    for (auto _ : state)
        visibleCount = b::HandSixPlaneCull(nodes, bounds, count, planes, cullingMask);
    state.counters["visible"] = double(visibleCount);
    DestroyObjectImmediate(camera->GetGameObjectPtr(), true);
}
BENCHMARK(BM_HandLoopSixPlaneCull)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Camera::Cull (held to its processors) and the six-plane hand loop alternating in one run, both
// checked to keep the same number of renderers: "ratio" is the cull's time over the hand loop's.
static void BM_CameraCullOverHandLoop(benchmark::State& state)
{
    namespace b = benchculling;
    BenchCoreLimit limit(int(state.range(0)));
    if (!limit.Ok())
    {
        BenchSkip(state, limit.Error());
        return;
    }
    const int side = int(std::lround(std::sqrt(double(state.range(1)))));
    b::StartJobs();
    {
        b::CullScene scene(side);
        Camera* camera = b::MakeCamera();
        GetCameraRenderingHooks().cullScene = &CullSceneForCamera;
        Plane planes[6];
        ExtractProjectionPlanes(camera->GetCullingMatrix(), planes);
        RendererScene& rendererScene = GetRendererScene();
        const RendererSceneNode* nodes = rendererScene.GetNodes();
        const AABB* bounds = rendererScene.GetBounds();
        const uint32_t count = uint32_t(rendererScene.GetNodeCount());
        size_t engineVisible = 0, handVisible = 0;
        auto engine = [&] {
            CullResults results;
            camera->Cull(results);
            engineVisible = results.visible[0].size();
            benchmark::DoNotOptimize(results.visibleByType[kRendererMesh].data());
        };
        auto hand = [&] { handVisible = b::HandSixPlaneCull(nodes, bounds, count, planes, 0xFFFFFFFFu); };
        engine();
        hand();
        if (engineVisible == 0 || engineVisible != handVisible || engineVisible >= size_t(side * side))
            state.SkipWithError("the cull and the hand loop keep different renderers");
        else
            BenchPair(state, [] {}, engine, hand);
        // The hand loop runs on one thread: only the one-processor cull has a target over it (on
        // 4 processors the cull is to be faster than on 1).
        if (state.range(0) == 1)
            BenchTarget(state, "ratio", 1.5);
        state.counters["visible"] = double(engineVisible);
        BenchWorkSize(state, double(side * side));
        GetCameraRenderingHooks().cullScene = nullptr;
        DestroyObjectImmediate(camera->GetGameObjectPtr(), true);
    }
    b::StopJobs();
}
// Processors, renderers (grids of 25, 50 and 100 a side around the camera).
BENCHMARK(BM_CameraCullOverHandLoop)
    ->Args({1, benchculling::kGridSide * benchculling::kGridSide})
    ->Args({4, benchculling::kGridSide * benchculling::kGridSide})
    ->Args({1, benchculling::kGridSide * benchculling::kGridSide / 16})
    ->Args({4, benchculling::kGridSide * benchculling::kGridSide / 16})
    ->Args({1, benchculling::kGridSide * benchculling::kGridSide / 4})
    ->Args({4, benchculling::kGridSide * benchculling::kGridSide / 4})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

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
