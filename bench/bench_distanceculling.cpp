// DistanceCulling's object pass against its baseline, in one run: 10,000 objects with near, mid
// and far renderers spread over 200 x 200 units, the camera stepping between two places so that
// every pass runs and part of the objects change band; the baseline is a hand loop of the same
// horizontal distance tests, once switching the native renderers directly and once through the
// same renderer binding the component calls (goal: at least 0.7x).
#include "bench/BenchPrograms.h"
#include <cmath>
#include <vector>
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/DistanceCulling.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace benchdistanceculling
{
constexpr int kObjects = 10000;
const Vector3f kEyes[2] = {Vector3f(-20, 30, -15), Vector3f(25, 30, 20)};

struct Scene
{
    worldtestsupport::WorldFixture* world = nullptr;
    GameObject* eye = nullptr;
    VelmoraGame::DistanceCulling* culling = nullptr;
    std::vector<::MeshRenderer*> renderers; // near, mid, far per object
    std::vector<managed::Ref<QuarnEngine::Component>> wrappers; // the same, as scripts hold them
    std::vector<Vector3f> positions;
};

template <typename T> managed::Ref<T> WrapAs(Object* o)
{
    return managed::Ref<T>(static_cast<T*>(GetScriptingWrapperForObject(o)));
}

Scene& Get()
{
    static Scene scene = [] {
        Scene s;
        s.world = new worldtestsupport::WorldFixture(); // kept for the process
        s.eye = s.world->Make("eye", kEyes[0]);
        s.world->AddCamera(s.eye, true);
        GameObject* manager = s.world->Make("culling");
        manager->Deactivate();
        s.culling = s.world->Add<VelmoraGame::DistanceCulling>(manager);
        s.culling->mode = 1;
        s.culling->cameraTransform = VelmoraGame::WorldCalls::GameObjectTransform(
            static_cast<QuarnEngine::Object*>(GetScriptingWrapperForObject(s.eye)));
        managed::Ref<managed::Array> points = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), kObjects);
        managed::Ref<managed::Array> items =
            managed::Array::New(VelmoraGame::DistanceRendererSwitch::StaticClass(), kObjects);
        for (int i = 0; i < kObjects; ++i)
        {
            const float x = float(i % 100) * 2.0f - 100.0f, z = float(i / 100) * 2.0f - 100.0f;
            s.positions.push_back(Vector3f(x, 0, z));
            points->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3{x, 0, z};
            GameObject* go = s.world->Make("detailed");
            ::MeshRenderer* n = s.world->AddRenderer(s.world->Make("near", Vector3f(), go));
            ::MeshRenderer* m = s.world->AddRenderer(s.world->Make("mid", Vector3f(), go));
            ::MeshRenderer* f = s.world->AddRenderer(s.world->Make("far", Vector3f(), go));
            s.renderers.insert(s.renderers.end(), {n, m, f});
            for (::MeshRenderer* r : {n, m, f})
                s.wrappers.push_back(WrapAs<QuarnEngine::Component>(r));
            auto* item = s.world->Add<VelmoraGame::DistanceRendererSwitch>(go);
            item->nearRenderer = WrapAs<QuarnEngine::Component>(n);
            item->midRenderer = WrapAs<QuarnEngine::Component>(m);
            item->farRenderer = WrapAs<QuarnEngine::Component>(f);
            items->SetRef(uint64_t(i), item);
        }
        s.culling->objectPositions = points;
        s.culling->objectItems = items;
        s.culling->objectStates = managed::Array::New(managed::ClassOf<int32_t>(), kObjects);
        return s;
    }();
    return scene;
}

void DistanceCullingObjectPass(benchmark::State& state)
{
    Scene& s = Get();
    int step = 0;
    for (auto _ : state)
    {
        s.eye->GetTransform().SetPosition(kEyes[++step & 1]);
        s.culling->UpdateObjectsFixed();
    }
    benchmark::DoNotOptimize(s.culling->objectStates->Data<int32_t>()[kObjects / 2]);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(DistanceCullingObjectPass)->Unit(benchmark::kMillisecond);

// The baseline: the same bands (near below 20, mid below 40, far up to 60, hidden beyond) kept
// in a plain state array, the native renderers switched only on a change of band.
void HandLoopObjectPass(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<int32_t> states(kObjects, 0);
    const float maxD = s.culling->maxDistance, nearD = s.culling->nearDistance, midD = s.culling->midDistance;
    int step = 0;
    for (auto _ : state)
    {
        s.eye->GetTransform().SetPosition(kEyes[++step & 1]);
        const Vector3f camera = s.eye->GetTransform().GetPosition();
        for (int i = 0; i < kObjects; ++i)
        {
            const float x = s.positions[i].x - camera.x, z = s.positions[i].z - camera.z;
            const float d = std::sqrt(x * x + z * z);
            const int32_t band = d > maxD ? 0 : d < nearD ? 1 : d < midD ? 2 : 3;
            if (band == states[size_t(i)])
                continue;
            states[size_t(i)] = band;
            for (int r = 0; r < 3; ++r)
                s.renderers[size_t(3 * i + r)]->SetEnabled(band == r + 1);
        }
    }
    benchmark::DoNotOptimize(states[kObjects / 2]);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(HandLoopObjectPass)->Unit(benchmark::kMillisecond);

// The same hand loop switching the renderers through the script binding, as the component does.
void HandLoopThroughBindingObjectPass(benchmark::State& state)
{
    Scene& s = Get();
    std::vector<int32_t> states(kObjects, 0);
    const float maxD = s.culling->maxDistance, nearD = s.culling->nearDistance, midD = s.culling->midDistance;
    int step = 0;
    for (auto _ : state)
    {
        s.eye->GetTransform().SetPosition(kEyes[++step & 1]);
        const Vector3f camera = s.eye->GetTransform().GetPosition();
        for (int i = 0; i < kObjects; ++i)
        {
            const float x = s.positions[i].x - camera.x, z = s.positions[i].z - camera.z;
            const float d = std::sqrt(x * x + z * z);
            const int32_t band = d > maxD ? 0 : d < nearD ? 1 : d < midD ? 2 : 3;
            if (band == states[size_t(i)])
                continue;
            states[size_t(i)] = band;
            for (int r = 0; r < 3; ++r)
                VelmoraGame::WorldCalls::SetRendererEnabled(s.wrappers[size_t(3 * i + r)].Get(), band == r + 1);
        }
    }
    benchmark::DoNotOptimize(states[kObjects / 2]);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(HandLoopThroughBindingObjectPass)->Unit(benchmark::kMillisecond);
} // namespace benchdistanceculling

BENCHMARK_MAIN();
