// UI layout: a vertical group of 500 children with layout elements, one child's preferred height
// changed per frame and the whole group rebuilt through the layout rebuild task in one registry
// update, against a hand loop applying the same min, preferred and flexible arithmetic to a flat
// array of sizes and writing each child's anchors, size and position through the rect transform
// API, as the rebuild must; and a grid of 1,000 cells against the same kind of hand loop. Both
// sides are timed in the same run; "ratio" is rebuild / hand.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include "BenchPair.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/threads/Thread.h"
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
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "platform/managed/Class.h"

namespace benchuilayout
{
void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        UI::RegisterUIClasses();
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
        UI::BuildUIScriptingClasses();
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        UICore::RegisterUICoreScripting();
        managed::OpenAssembly("QuarnEngine.dll");
        managed::OpenAssembly(UICore::kUIAssemblyName);
        for (managed::Class* klass : {UICore::VerticalLayoutGroup::StaticClass(), UICore::GridLayoutGroup::StaticClass(),
                                      UICore::LayoutElement::StaticClass()})
            CreateManagedScriptForClass(klass);
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        return true;
    }();
    (void)started;
}

template <typename T>
T* AddBehaviour(GameObject* go)
{
    ManagedBehaviour* b =
        static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go->AddComponentInternal(b);
    b->SetClass(T::StaticClass(), nullptr);
    return static_cast<T*>(static_cast<managed::Object*>(GetScriptingWrapperForObject(b)));
}

// A root rect with a group of the given kind and `count` children (with elements when asked).
template <typename G>
struct Population
{
    GameObject* root = nullptr;
    G* group = nullptr;
    std::vector<UICore::LayoutElement*> elements;
    std::vector<UI::RectTransform*> rects;
    Population(int count, bool withElements, float width, float height)
    {
        root = CreateGameObjectWithComponents("Group", "RectTransform", nullptr);
        root->Deactivate();
        static_cast<UI::RectTransform&>(root->GetTransform()).SetSizeDelta(Vector2f(width, height));
        group = AddBehaviour<G>(root);
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("Child", "RectTransform", nullptr);
            go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
            rects.push_back(&static_cast<UI::RectTransform&>(go->GetTransform()));
            if (!withElements)
                continue;
            UICore::LayoutElement* e = AddBehaviour<UICore::LayoutElement>(go);
            e->m_MinHeight = 10;
            e->m_PreferredHeight = 20 + float(i % 7);
            e->m_FlexibleHeight = float(i % 3);
            e->m_PreferredWidth = 100;
            elements.push_back(e);
        }
        root->Activate();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    }
    ~Population() { DestroyObjectImmediate(root, true); }
};

// The hand loop's own rects: a root of the same size with `count` children and no layout
// component, so nothing but the hand loop writes them.
struct HandRects
{
    GameObject* root = nullptr;
    std::vector<UI::RectTransform*> rects;
    HandRects(int count, float width, float height)
    {
        root = CreateGameObjectWithComponents("Hand", "RectTransform", nullptr);
        static_cast<UI::RectTransform&>(root->GetTransform()).SetSizeDelta(Vector2f(width, height));
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("Child", "RectTransform", nullptr);
            go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
            rects.push_back(&static_cast<UI::RectTransform&>(go->GetTransform()));
        }
    }
    ~HandRects() { DestroyObjectImmediate(root, true); }
};

struct Sizes
{
    float min, preferred, flexible;
};

// The writes a layout makes: the child pinned to the parent's top-left corner, then its size and
// its pivot's offset from that corner (x from the left edge, y down from the top edge).
void PlaceFromTopLeft(UI::RectTransform* rect, const Vector2f& position, const Vector2f& size)
{
    const Vector2f pivot = rect->GetPivot();
    rect->SetAnchorMin(Vector2f(0, 1));
    rect->SetAnchorMax(Vector2f(0, 1));
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(
        Vector2f(position.x + pivot.x * size.x, -position.y - (1.0f - pivot.y) * size.y));
}

void BM_VerticalGroupRebuildVsHandLoop(benchmark::State& state)
{
    Start();
    const int kCount = int(state.range(0));
    // 40 units a child (20,000 for 500): the preferred heights fit at every count, so that a
    // changed child moves the ones after it on both sides.
    const float groupWidth = 300, groupHeight = 40.0f * float(kCount);
    Population<UICore::VerticalLayoutGroup> population(kCount, true, groupWidth, groupHeight);
    population.group->SetExpandChildHeight(false);
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    UICore::CanvasRebuildRegistry* registry = UICore::CanvasRebuildRegistry::GetInstance();
    // The hand loop's own rects (no group drives them), parented like the group's children.
    HandRects hand(kCount, groupWidth, groupHeight);
    const std::vector<UI::RectTransform*>& handRects = hand.rects;
    std::vector<Sizes> widths(kCount), heights(kCount);
    std::vector<Vector2f> positions(kCount), sizes(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        widths[size_t(i)] = {0, 100, 1};
        heights[size_t(i)] = {10, 20 + float(i % 7), float(i % 3)};
    }
    double viaRebuild = 0, viaHand = 0;
    int frame = 0;
    for (auto _ : state)
    {
        const int changed = frame++ % kCount;
        const float newHeight = 20 + float(frame % 11);
        auto start = std::chrono::steady_clock::now();
        population.elements[size_t(changed)]->SetPreferredHeight(newHeight);
        registry->RunUpdate();
        viaRebuild += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        heights[size_t(changed)].preferred = newHeight;
        // Widths: the cross axis.
        for (int i = 0; i < kCount; ++i)
        {
            const Sizes& s = widths[size_t(i)];
            const float space = std::max(s.min, std::min(groupWidth, s.flexible > 0 ? groupWidth : s.preferred));
            sizes[size_t(i)].x = space;
            positions[size_t(i)].x = 0;
        }
        // Heights: totals, then shares.
        float totalMin = 0, totalPreferred = 0, totalFlexible = 0;
        for (const Sizes& s : heights)
        {
            totalMin += s.min;
            totalPreferred += s.preferred;
            totalFlexible += s.flexible;
        }
        const float t = totalPreferred != totalMin
                            ? std::clamp((groupHeight - totalMin) / (totalPreferred - totalMin), 0.0f, 1.0f)
                            : 0.0f;
        const float k = groupHeight > totalPreferred && totalFlexible > 0
                            ? (groupHeight - totalPreferred) / totalFlexible
                            : 0.0f;
        float pos = 0;
        for (int i = 0; i < kCount; ++i)
        {
            const Sizes& s = heights[size_t(i)];
            const float size = s.min + (s.preferred - s.min) * t + s.flexible * k;
            positions[size_t(i)].y = pos;
            sizes[size_t(i)].y = size;
            pos += size;
        }
        for (int i = 0; i < kCount; ++i)
            PlaceFromTopLeft(handRects[size_t(i)], positions[size_t(i)], sizes[size_t(i)]);
        viaHand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(sizes.data());
    }
    state.counters["rebuild_us_per_frame"] = viaRebuild * 1e6 / double(state.iterations());
    state.counters["hand_us_per_frame"] = viaHand * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", viaRebuild / viaHand, 5.0);
    BenchWorkSize(state, double(kCount));
}
// 500 children, and a quarter and 4x of them for the pair's growth.
BENCHMARK(BM_VerticalGroupRebuildVsHandLoop)
    ->Arg(500)
    ->Arg(125)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

void BM_GridRebuildVsHandLoop(benchmark::State& state)
{
    Start();
    const int kCount = int(state.range(0));
    Population<UICore::GridLayoutGroup> population(kCount, false, 1100, 1100);
    population.group->SetCellSize(QuarnEngine::Vector2(30, 30));
    population.group->SetCellSpacing(QuarnEngine::Vector2(2, 2));
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    QuarnEngine::RectTransform* rect = dynamic_cast<QuarnEngine::RectTransform*>(
        static_cast<managed::Object*>(GetScriptingWrapperForObject(&population.root->GetTransform())));
    HandRects hand(kCount, 1100, 1100);
    const std::vector<UI::RectTransform*>& handRects = hand.rects;
    std::vector<Vector2f> positions(kCount), sizes(kCount);
    double viaRebuild = 0, viaHand = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        UICore::LayoutRebuildTask::RebuildNow(rect);
        viaRebuild += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        const float width = 1100, cell = 30, spacing = 2;
        const int columns = std::max(1, int(std::floor((width + spacing + 0.001f) / (cell + spacing))));
        const int rows = int(std::ceil(double(kCount) / columns));
        benchmark::DoNotOptimize(rows);
        for (int i = 0; i < kCount; ++i)
        {
            sizes[size_t(i)] = Vector2f(cell, cell);
            positions[size_t(i)] = Vector2f(float(i % columns) * (cell + spacing), float(i / columns) * (cell + spacing));
            PlaceFromTopLeft(handRects[size_t(i)], positions[size_t(i)], sizes[size_t(i)]);
        }
        viaHand += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(sizes.data());
    }
    state.counters["rebuild_us_per_frame"] = viaRebuild * 1e6 / double(state.iterations());
    state.counters["hand_us_per_frame"] = viaHand * 1e6 / double(state.iterations());
    BenchRatio(state, "ratio", viaRebuild / viaHand, 4.0);
    BenchWorkSize(state, double(kCount));
}
// 1,000 cells, and a quarter and 4x of them for the pair's growth.
BENCHMARK(BM_GridRebuildVsHandLoop)->Arg(1000)->Arg(250)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(50);
} // namespace benchuilayout

BENCHMARK_MAIN();
