// Framework render helpers, each against its hand-written baseline in the same program:
// - CullingManager.Cull (and the ShowAll after the render) over 2,000 items of two boxes, a
//   quarter of them outside the frustum, against a hand loop over the same items calling the
//   engine's planes-box test and switching the same renderers off and on (target: at most 1.3x);
// - VelmoraRenderer.Refresh of 1,000 renderers with one keyword against assigning each renderer
//   its cached variant array by hand (target: at most 2x).
// "ratio" is helper / baseline. Each also at 4x and 16x its items or renderers.
#include "bench/BenchPrograms.h"
#include <chrono>
#include <vector>
#include "BenchPair.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/renderer/bindings/RendererBindings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/GeometryUtility.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Plane.h"
#include "framework/render/CullingManager.h"
#include "framework/render/FrustumPlanes.h"
#include "framework/render/KeywordSet.h"
#include "framework/render/MaterialVariantCache.h"
#include "framework/render/VelmoraRenderer.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace benchfwrender
{
typedef managed::Object MObj;
using QuarnEngine::Bounds;
using QuarnEngine::Vector3;

void Start()
{
    static bool started = [] {
        RegisterShaderClasses();
        RegisterMeshClass();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterCameraClass();
        bindingstest::EnsureBindings();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
        SetScriptingClassForRuntimeType(TypeOf<::Shader>()->GetRuntimeTypeIndex(), QuarnEngine::Shader::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Material>()->GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::MeshRenderer::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
        if (GetCameraManagerPtr() == nullptr)
            CameraManager::Create();
        RegisterShaderScriptingCalls();
        RegisterRendererScriptingCalls();
        RegisterMeshRendererScriptingCalls();
        RegisterGraphicsScriptingCalls();
        VelmoraRuntime::RegisterVelmoraRendererClass();
        VelmoraRuntime::KeywordSet::SetKeywordName(3, "BENCH_KEYWORD");
        return true;
    }();
    (void)started;
}

::MeshRenderer* AddRenderer(GameObject* go)
{
    auto* r = static_cast<::MeshRenderer*>(
        Object::Produce(::MeshRenderer::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    r->Reset();
    r->ResetToContext();
    go->AddComponentInternal(r);
    return r;
}

QuarnEngine::Renderer* Managed(::MeshRenderer* r)
{
    return static_cast<QuarnEngine::Renderer*>(static_cast<MObj*>(GetScriptingWrapperForObject(r)));
}

struct Item : VelmoraRuntime::CullingItem
{
    std::vector<Bounds> boxes;
    QuarnEngine::Renderer* renderer = nullptr;
    const std::vector<Bounds>* CullBounds() const override { return &boxes; }
    QuarnEngine::Renderer* CullRenderer() const override { return renderer; }
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_CullingManagerCull(benchmark::State& state)
{
    Start();
    behaviourtest::World world;
    const int kItems = int(state.range(0));
    std::vector<Item> items(static_cast<size_t>(kItems));
    VelmoraRuntime::CullingManager manager;
    for (int i = 0; i < kItems; ++i)
    {
        GameObject* go = world.MakeGameObject("item", true);
        items[i].renderer = Managed(AddRenderer(go));
        go->Activate();
        // Every fourth item lies wholly outside the identity frustum (-1..1); the others are
        // seen by their second box, so both boxes are tested for every item.
        const bool outside = i % 4 == 0;
        items[i].boxes = {Bounds(Vector3(5, 0, 0), Vector3(0.2f, 0.2f, 0.2f)),
                          Bounds(outside ? Vector3(0, 6, 0) : Vector3(0, 0, 0), Vector3(0.2f, 0.2f, 0.2f))};
        manager.Register(&items[i]);
    }
    managed::Ref<managed::Array> planes = managed::Array::New(managed::ClassOf<QuarnEngine::Plane>(), 6);
    VelmoraRuntime::FrustumPlanes::FromMatrix(QuarnEngine::Matrix4x4::IdentityMatrix(), planes.Get());
    VelmoraRuntime::CullingManager::RendererCalls& calls = VelmoraRuntime::CullingManager::Calls();
    std::vector<QuarnEngine::Renderer*> hidden;
    hidden.reserve(size_t(kItems));
    // Both sides switch off the same renderers: every fourth, and no other.
    auto switchedOff = [&] {
        std::vector<int> off;
        for (int i = 0; i < kItems; ++i)
            if (!calls.getEnabled(items[size_t(i)].renderer))
                off.push_back(i);
        return off;
    };
    std::vector<int> expected;
    for (int i = 0; i < kItems; i += 4)
        expected.push_back(i);
    manager.Cull(planes.Get());
    const bool managerRight = switchedOff() == expected;
    manager.ShowAll();
    for (const Item& item : items)
    {
        bool seen = false;
        for (const Bounds& box : item.boxes)
            seen = seen || QuarnEngine::GeometryUtility::TestPlanesAABB(planes.Get(), box);
        if (!seen && calls.isAlive(item.renderer) && calls.getEnabled(item.renderer))
            calls.setEnabled(item.renderer, false);
    }
    const bool handRight = switchedOff() == expected;
    for (const Item& item : items)
        calls.setEnabled(item.renderer, true);
    if (!managerRight || !handRight || !switchedOff().empty())
    {
        state.SkipWithError("the manager and the hand loop switch off different renderers");
        return;
    }
    double managerTotal = 0, handTotal = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < 10; ++r)
        {
            manager.Cull(planes.Get());
            manager.ShowAll();
        }
        managerTotal += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < 10; ++r)
        {
            for (const Item& item : items)
            {
                bool seen = false;
                for (const Bounds& box : item.boxes)
                    if (QuarnEngine::GeometryUtility::TestPlanesAABB(planes.Get(), box))
                    {
                        seen = true;
                        break;
                    }
                if (!seen && calls.isAlive(item.renderer) && calls.getEnabled(item.renderer))
                {
                    calls.setEnabled(item.renderer, false);
                    hidden.push_back(item.renderer);
                }
            }
            for (QuarnEngine::Renderer* h : hidden)
                if (calls.isAlive(h))
                    calls.setEnabled(h, true);
            hidden.clear();
        }
        handTotal += Seconds(t0);
    }
    state.counters["manager_us"] = managerTotal / double(state.iterations()) / 10 * 1e6;
    state.counters["hand_us"] = handTotal / double(state.iterations()) / 10 * 1e6;
    BenchRatio(state, "ratio", managerTotal / handTotal, 1.3);
    state.counters["hidden_per_cull"] = double(expected.size());
    BenchWorkSize(state, double(kItems));
}
BENCHMARK(BM_CullingManagerCull)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_VelmoraRendererRefresh(benchmark::State& state)
{
    Start();
    behaviourtest::World world;
    ::Shader* shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    SerializedShader& form = *shader->GetParsedForm();
    form.m_Name = "Bench/Variant";
    SerializedPass pass;
    pass.m_ProgramMask = 6;
    pass.m_Programs[1].m_SubPrograms.resize(1);
    pass.m_Programs[2].m_SubPrograms.resize(1);
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
    shader->PostLoad(0);
    ::Material* material = Material::CreateMaterial(shader, 0);
    managed::Ref<MObj> origin(static_cast<MObj*>(GetScriptingWrapperForObject(material)));
    managed::Ref<managed::Array> origins = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
    origins->SetRef(0, origin.Get());

    const int kRenderers = int(state.range(0));
    std::vector<VelmoraRuntime::VelmoraRenderer*> renderers;
    std::vector<managed::Ref<QuarnEngine::Renderer>> engines;
    for (int i = 0; i < kRenderers; ++i)
    {
        GameObject* go = world.MakeGameObject("renderer", true);
        AddRenderer(go);
        ManagedBehaviour* b = world.AddScript(*go, VelmoraRuntime::RegisterVelmoraRendererClass());
        go->Activate();
        auto* v = dynamic_cast<VelmoraRuntime::VelmoraRenderer*>(static_cast<MObj*>(GetScriptingWrapperForObject(b)));
        v->SetOriginMaterials(origins.Get());
        v->EnableKeyword(3);
        v->Refresh();
        renderers.push_back(v);
        engines.push_back(v->GetRenderer());
    }
    // The baseline: the variant made once, kept in an array of its own, given to each renderer.
    managed::Ref<QuarnEngine::Material> variant = VelmoraRuntime::MaterialVariantCache::Instance().GetMaterial(
        static_cast<QuarnEngine::Material*>(origin.Get()), -1, VelmoraRuntime::KeywordSet(1u << 3));
    managed::Ref<managed::Array> cached = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
    cached->SetRef(0, variant.Get());
    static managed::InternalCall<void (*)(MObj*, managed::Array*)> setShared("QuarnEngine.Renderer::set_sharedMaterials");
    double refreshTotal = 0, handTotal = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        for (VelmoraRuntime::VelmoraRenderer* v : renderers)
            v->Refresh();
        refreshTotal += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        for (const managed::Ref<QuarnEngine::Renderer>& r : engines)
            setShared(r.Get(), cached.Get());
        handTotal += Seconds(t0);
    }
    state.counters["refresh_us"] = refreshTotal / double(state.iterations()) * 1e6;
    state.counters["hand_us"] = handTotal / double(state.iterations()) * 1e6;
    BenchRatio(state, "ratio", refreshTotal / handTotal, 2.0);
    BenchWorkSize(state, double(kRenderers));
}
BENCHMARK(BM_VelmoraRendererRefresh)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace benchfwrender

BENCHMARK_MAIN();
