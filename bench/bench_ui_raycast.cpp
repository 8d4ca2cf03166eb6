// UI raycast: a pointer over an overlay canvas of 1,000 graphics (30 x 30 on a 10-pixel grid, so
// nine overlap under the pointer), EventSystem.CollectHits through the graphic raycaster (the
// rejections, hit tests, depth sort and the hit order) against a hand loop of the same
// RectangleContainsScreenPoint tests over the same rects. Both sides are timed in the same run;
// "ratio" is CollectHits / hand loop.
#include "bench/BenchPrograms.h"
#include <chrono>
#include <string>
#include <vector>
#include "BenchPair.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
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
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/events/Raycasters.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace benchuiraycast
{
const int kWidth = 400;
const int kHeight = 250;

class QuadGraphic : public UICore::Graphic
{
    MANAGED_OBJECT(QuadGraphic)
};

class BenchScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kWidth; }
    int32_t GetHeight() override { return kHeight; }
};
ScreenManager* MakeScreen()
{
    return QUARN_NEW(BenchScreen, kMemDefault)();
}
int32_t ScreenWidth()
{
    return kWidth;
}
int32_t ScreenHeight()
{
    return kHeight;
}
int32_t NoRelativeMouse(int32_t, int32_t, int32_t* rx, int32_t* ry)
{
    *rx = *ry = 0;
    return 0;
}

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
        TagManager::RegisterClassImplementation();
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
        for (managed::Class* klass : {UIEvents::EventSystem::StaticClass(), UIEvents::GraphicRaycaster::StaticClass(),
                                      UIEvents::StandaloneInputModule::StaticClass()})
            CreateManagedScriptForClass(klass);
        // The platform's screen calls: one display of the bench's screen size.
        if (managed::FindInternalCall("QuarnEngine.Screen::get_width") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.Screen::get_width", &ScreenWidth);
        if (managed::FindInternalCall("QuarnEngine.Screen::get_height") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.Screen::get_height", &ScreenHeight);
        if (managed::FindInternalCall("QuarnEngine.Display::RelativeMouseAtImpl") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.Display::RelativeMouseAtImpl", &NoRelativeMouse);
        GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
        CreateScreenManager();
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        return true;
    }();
    (void)started;
}

template <typename T>
T* AddScript(GameObject* go)
{
    ManagedBehaviour* b =
        static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go->AddComponentInternal(b);
    b->SetClass(T::StaticClass(), nullptr);
    return static_cast<T*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(b)));
}

struct Population
{
    std::vector<QuarnEngine::RectTransform*> rects;
    GameObject* root = nullptr;
    GameObject* systemObject = nullptr;
    UIEvents::EventSystem* system = nullptr;
    explicit Population(int count)
    {
        root = CreateGameObjectWithComponents("Canvas", "RectTransform", nullptr);
        root->Deactivate();
        UI::Canvas* canvas =
            static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        root->AddComponentInternal(canvas);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        AddScript<UIEvents::GraphicRaycaster>(root);
        const int columns = kWidth / 10;
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("Quad", "RectTransform", "CanvasRenderer", nullptr);
            go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
            AddScript<QuadGraphic>(go);
            UI::RectTransform& rect = static_cast<UI::RectTransform&>(go->GetTransform());
            rect.SetLocalPosition(Vector3f(0, 0, 0));
            rect.SetSizeDelta(Vector2f(30, 30));
            rect.SetAnchoredPosition(Vector2f(float(i % columns) * 10 + 5 - kWidth * 0.5f,
                                              float(i / columns) * 10 + 5 - kHeight * 0.5f));
            rects.push_back(static_cast<QuarnEngine::RectTransform*>(
                static_cast<managed::Object*>(GetScriptingWrapperForObject(&rect))));
        }
        root->Activate();
        systemObject = CreateGameObjectWithComponents("EventSystem", "Transform", nullptr);
        system = AddScript<UIEvents::EventSystem>(systemObject);
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
        // Fitting and depths, as a frame does.
        CallPlayerLoopSlot(kCanvasEarlyUpdate);
        CallPlayerLoopSlot(kCanvasWillRenderCanvases);
        CallPlayerLoopSlot(kCanvasBatchUpdate);
    }
    ~Population()
    {
        DestroyObjectImmediate(systemObject, true);
        DestroyObjectImmediate(root, true);
    }
};

void BM_CollectHitsVsHandLoop(benchmark::State& state)
{
    Start();
    UI::InstallCanvasPlayerLoopSlots();
    const int kCount = int(state.range(0));
    Population population(kCount);
    managed::Ref<UIEvents::PointerEventInfo> pointer = managed::New<UIEvents::PointerEventInfo>(population.system);
    // Over the second to fourth rows, which every size has: nine graphics under it.
    pointer->position = QuarnEngine::Vector2(123, 27);
    UIEvents::RaycastResultList hits;
    double viaSystem = 0, viaHand = 0;
    size_t systemHits = 0, handHits = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        population.system->CollectHits(pointer.Get(), hits);
        viaSystem += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        systemHits = hits.size();

        start = std::chrono::steady_clock::now();
        handHits = 0;
        for (QuarnEngine::RectTransform* rect : population.rects)
            handHits += QuarnEngine::RectTransformUtility::RectangleContainsScreenPoint(rect, pointer->position, nullptr)
                            ? 1
                            : 0;
        viaHand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(handHits);
    }
    // Both sides must find the same graphics under the pointer, some of them.
    if (systemHits != handHits || systemHits == 0)
    {
        UI::RemoveCanvasPlayerLoopSlots();
        state.SkipWithError(("the system hit " + std::to_string(systemHits) + " graphics, the hand loop " +
                             std::to_string(handHits))
                                .c_str());
        return;
    }
    state.counters["hits"] = double(systemHits);
    state.counters["hand_hits"] = double(handHits);
    state.counters["system_us"] = viaSystem * 1e6 / double(state.iterations());
    state.counters["hand_us"] = viaHand * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", viaSystem / viaHand, 3.0);
    UI::RemoveCanvasPlayerLoopSlots();
    BenchWorkSize(state, double(kCount));
}
// 1,000, and a quarter and 4x of it for the pair's growth.
BENCHMARK(BM_CollectHitsVsHandLoop)->Arg(1000)->Arg(250)->Arg(4000)->Unit(benchmark::kMicrosecond)->Iterations(500);
} // namespace benchuiraycast

BENCHMARK_MAIN();
