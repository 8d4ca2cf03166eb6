// UI graphic rebuild: 1,000 dirty default-quad graphics under one canvas rebuilt in one update of
// the rebuild registry (mesh through the shared builder and work mesh, material and texture into
// each canvas renderer) against a hand loop writing the same 4 vertices and 6 indices per graphic
// into plain arrays and one mesh per graphic, as the engine must (each graphic's renderer keeps a
// mesh of its own). Both sides are timed in the same run; "ratio" is registry / hand.
#include "bench/BenchPrograms.h"
#include <chrono>
#include <vector>
#include "BenchPair.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SetupCoroutine.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/CanvasScriptingCache.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/Graphic.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace benchuigraphicrebuild
{
class QuadGraphic : public UICore::Graphic
{
    MANAGED_OBJECT(QuadGraphic)
};

void RegisterBenchClasses(managed::Image& image)
{
    managed::ClassBuilder<QuadGraphic>(image, "Bench", "QuadGraphic").Parent(UICore::Graphic::StaticClass());
}

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        UI::RegisterUIClasses();
        RegisterMeshClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterCoroutine();
        QuarnEngine::RegisterSetupCoroutine();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        InstallObjectModelTransfers();
        InstallManagedTransferCommandProvidersHook();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll")};
        manager->PostLoad(0);
        QuarnEngine::RegisterCanvasScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<Transform>()->GetRuntimeTypeIndex(), QuarnEngine::Transform::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::RectTransform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::RectTransform::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::CanvasRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::CanvasRenderer::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::Canvas>()->GetRuntimeTypeIndex(), QuarnEngine::Canvas::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
        UI::BuildUIScriptingClasses();
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        RegisterMeshScriptingCalls();
        UICore::RegisterUICoreScripting();
        managed::OpenAssembly("QuarnEngine.dll");
        managed::OpenAssembly(UICore::kUIAssemblyName);
        RegisterBenchClasses(*managed::GetOrCreateImage("UIBench.dll"));
        CreateManagedScriptForClass(QuadGraphic::StaticClass());
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        return true;
    }();
    (void)started;
}

struct Population
{
    std::vector<QuadGraphic*> graphics;
    GameObject* root = nullptr;
    explicit Population(int count)
    {
        root = CreateGameObjectWithComponents("Canvas", "RectTransform", nullptr);
        root->Deactivate();
        UI::Canvas* canvas =
            static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        root->AddComponentInternal(canvas);
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("Quad", "RectTransform", "CanvasRenderer", nullptr);
            go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
            ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
                Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
            go->AddComponentInternal(b);
            b->SetClass(QuadGraphic::StaticClass(), nullptr);
            graphics.push_back(static_cast<QuadGraphic*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(b))));
            static_cast<UI::RectTransform&>(go->GetTransform()).SetSizeDelta(Vector2f(10, 10));
        }
        root->Activate();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    }
    ~Population() { DestroyObjectImmediate(root, true); }
};

void BM_RebuildDirtyQuadsVsHandLoop(benchmark::State& state)
{
    Start();
    const int kCount = int(state.range(0));
    Population population(kCount);
    UICore::CanvasRebuildRegistry* registry = UICore::CanvasRebuildRegistry::GetInstance();
    std::vector<Vector3f> positions(4 * kCount);
    std::vector<ColorRGBA32> colours(4 * kCount);
    std::vector<Vector2f> uvs(4 * kCount);
    std::vector<int32_t> indices(6 * kCount);
    std::vector<Mesh*> handMeshes(kCount);
    for (Mesh*& mesh : handMeshes)
    {
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
    }
    double viaRegistry = 0, viaHand = 0;
    for (auto _ : state)
    {
        for (QuadGraphic* g : population.graphics)
        {
            g->MarkVerticesDirty();
            g->MarkMaterialDirty();
        }
        auto start = std::chrono::steady_clock::now();
        registry->RunUpdate();
        viaRegistry += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; ++i)
        {
            const float x0 = float(i), y0 = 0, x1 = x0 + 10, y1 = 10;
            Vector3f* p = &positions[size_t(i) * 4];
            p[0] = Vector3f(x0, y0, 0);
            p[1] = Vector3f(x0, y1, 0);
            p[2] = Vector3f(x1, y1, 0);
            p[3] = Vector3f(x1, y0, 0);
            ColorRGBA32* c = &colours[size_t(i) * 4];
            c[0] = c[1] = c[2] = c[3] = ColorRGBA32(255, 255, 255, 255);
            Vector2f* t = &uvs[size_t(i) * 4];
            t[0] = Vector2f(0, 0);
            t[1] = Vector2f(0, 1);
            t[2] = Vector2f(1, 1);
            t[3] = Vector2f(1, 0);
            int32_t* x = &indices[size_t(i) * 6];
            x[0] = 0;
            x[1] = 1;
            x[2] = 2;
            x[3] = 2;
            x[4] = 3;
            x[5] = 0;
            Mesh* mesh = handMeshes[size_t(i)];
            mesh->Clear(true);
            mesh->SetVertices(p, 4);
            mesh->SetColors32(c, 4);
            mesh->SetUVs(0, &t[0].x, 2, 4);
            mesh->SetSubMeshCount(1, false);
            mesh->SetIndicesFrom32(x, 6, 0, kMeshTopologyTriangles, true);
        }
        viaHand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(handMeshes.data());
    }
    for (Mesh* mesh : handMeshes)
        DestroyObjectImmediate(mesh, true);
    state.counters["registry_us_per_update"] = viaRegistry * 1e6 / double(state.iterations());
    state.counters["hand_us_per_update"] = viaHand * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", viaRegistry / viaHand, 4.0);
    BenchWorkSize(state, double(kCount));
}
// 1,000, and a quarter and 4x of it for the pair's growth.
BENCHMARK(BM_RebuildDirtyQuadsVsHandLoop)
    ->Arg(1000)
    ->Arg(250)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
} // namespace benchuigraphicrebuild

BENCHMARK_MAIN();
