// UI effects: a row of 500 glyph-sized quads in the text corner order (the mesh of a 500-character
// text) with an OuterBevel and a UIGradient, rebuilt by the rebuild registry every frame, against
// the same graphic without effects, in the same run. "ratio" is with effects / without; the
// bevel multiplies the vertex count by six. Text layout itself is left out of both sides, so the
// ratio is a strict bound of what the effects add to a real text's rebuild.
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>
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
#include "engine/ui/core/VertexHelper.h"
#include "framework/ui/effects/CopyEffects.h"
#include "framework/ui/effects/UIEffectRegistration.h"
#include "framework/ui/effects/UIGradient.h"
#include "platform/managed/ClassBuilder.h"

namespace benchuieffects
{
const int kGlyphs = 500;

// The glyph quads of a one-line text: 10 x 16 each, corners top-left, top-right, bottom-right,
// bottom-left.
class GlyphRow : public UICore::Graphic
{
    MANAGED_OBJECT(GlyphRow)
public:
    using UICore::Graphic::OnPopulateMesh;
    void OnPopulateMesh(UICore::VertexHelper* vh) override
    {
        vh->Clear();
        const QuarnEngine::Color32 white(255, 255, 255, 255);
        for (int i = 0; i < kGlyphs; ++i)
        {
            const float x0 = float(i) * 10, x1 = x0 + 10;
            vh->AddVertex(QuarnEngine::Vector3(x0, 16, 0), white, QuarnEngine::Vector2(0, 1));
            vh->AddVertex(QuarnEngine::Vector3(x1, 16, 0), white, QuarnEngine::Vector2(1, 1));
            vh->AddVertex(QuarnEngine::Vector3(x1, 0, 0), white, QuarnEngine::Vector2(1, 0));
            vh->AddVertex(QuarnEngine::Vector3(x0, 0, 0), white, QuarnEngine::Vector2(0, 0));
            vh->AddTriangle(4 * i, 4 * i + 1, 4 * i + 2);
            vh->AddTriangle(4 * i + 2, 4 * i + 3, 4 * i);
        }
    }
};

void RegisterBenchClasses(managed::Image& image)
{
    managed::ClassBuilder<GlyphRow>(image, "Bench", "GlyphRow").Parent(UICore::Graphic::StaticClass());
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
        RegisterBenchClasses(*managed::GetOrCreateImage("UIEffectsBench.dll"));
        VelmoraRuntime::RegisterUIEffectClasses();
        for (managed::Class* klass : {GlyphRow::StaticClass(), VelmoraRuntime::UIGradient::StaticClass(),
                                      VelmoraRuntime::OuterBevel::StaticClass()})
            CreateManagedScriptForClass(klass);
        GetMessageHandler().ResolveCallbacks();
        if (!BehaviourManagersExist())
            CreateBehaviourManagers();
        return true;
    }();
    (void)started;
}

managed::Object* AddScript(GameObject* go, managed::Class* klass)
{
    ManagedBehaviour* b =
        static_cast<ManagedBehaviour*>(Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    go->AddComponentInternal(b);
    b->SetClass(klass, nullptr);
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(b));
}

struct TextRow
{
    GameObject* root = nullptr;
    GlyphRow* graphic = nullptr;
    explicit TextRow(bool withEffects)
    {
        root = CreateGameObjectWithComponents("Canvas", "RectTransform", nullptr);
        root->Deactivate();
        UI::Canvas* canvas =
            static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        root->AddComponentInternal(canvas);
        GameObject* go = CreateGameObjectWithComponents("Text", "RectTransform", "CanvasRenderer", nullptr);
        go->GetTransform().SetParent(&root->GetTransform(), WorldPositionStays);
        static_cast<UI::RectTransform&>(go->GetTransform()).SetSizeDelta(Vector2f(5000, 16));
        graphic = static_cast<GlyphRow*>(AddScript(go, GlyphRow::StaticClass()));
        if (withEffects)
        {
            AddScript(go, VelmoraRuntime::OuterBevel::StaticClass());
            AddScript(go, VelmoraRuntime::UIGradient::StaticClass());
        }
        root->Activate();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    }
    ~TextRow() { DestroyObjectImmediate(root, true); }
    double Rebuild()
    {
        graphic->MarkVerticesDirty();
        const auto start = std::chrono::steady_clock::now();
        UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_TextWithBevelAndGradientVsPlainText(benchmark::State& state)
{
    Start();
    TextRow plain(false), effected(true);
    double withEffects = 0, without = 0;
    for (auto _ : state)
    {
        without += plain.Rebuild();
        withEffects += effected.Rebuild();
    }
    state.counters["effects_us_per_rebuild"] = withEffects * 1e6 / double(state.iterations());
    state.counters["plain_us_per_rebuild"] = without * 1e6 / double(state.iterations());
    state.counters["ratio"] = withEffects / without;
}
BENCHMARK(BM_TextWithBevelAndGradientVsPlainText)->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace benchuieffects

BENCHMARK_MAIN();
