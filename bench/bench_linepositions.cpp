// LineRenderer.SetPositions of 1,000 points through its registered internal call (wrapper to
// native renderer, the managed array's storage checked and read, the positions block made the
// renderer's own, the copy, the transform marked dirty) against memcpy of the same 12,000 bytes
// into a buffer of the same size. Both in the same benchmark; target at most 1.5x. Also at 4,000
// and 16,000 points (fewer calls an iteration, the same points written); at each size both sides
// are checked to leave the source's points where they write.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "BenchPair.h"
#include "bench/BenchMeshScripting.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/bindings/LineBindings.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/scripting/api/Vector3.h"

namespace benchlinepositions
{
void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterRendererClasses();
        RegisterLineRendererClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        CreateTransformDispatches();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        QuarnEngine::RegisterLineScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<::LineRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::LineRenderer::StaticClass());
        RegisterObjectBindings();
        RegisterLineScriptingCalls();
        return true;
    }();
    (void)started;
}

void BM_SetPositionsManagedVsMemcpy(benchmark::State& state)
{
    Start();
    const int points = int(state.range(0));
    const int calls = std::max(1, 200 * 1000 / points);
    GameObject* go = CreateGameObjectWithComponents("line", "Transform", nullptr);
    LineRenderer* line =
        static_cast<LineRenderer*>(Object::Produce(LineRenderer::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
    line->Reset();
    go->AddComponentInternal(line);
    go->Activate();
    line->SetPositionsCount(points);
    managed::Object* self = static_cast<managed::Object*>(GetScriptingWrapperForObject(line));
    managed::Ref<managed::Array> array = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), points);
    std::vector<Vector3f> source(points), target(points);
    for (int i = 0; i < points; ++i)
    {
        array->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3(float(i), float(i % 7), 0.0f);
        source[size_t(i)] = Vector3f(float(i), float(i % 7), 0.0f);
    }
    managed::InternalCall<void (*)(managed::Object*, managed::Array*)> setPositions(
        "QuarnEngine.LineRenderer::SetPositions");
    // Both sides write the source's points: the renderer's own and the buffer.
    setPositions(self, array.Get());
    std::memcpy(target.data(), source.data(), sizeof(Vector3f) * points);
    if (line->GetPositionCount() != points ||
        std::memcmp(line->GetPositionData(), source.data(), sizeof(Vector3f) * points) != 0 || target != source)
    {
        state.SkipWithError("a side did not write the points");
        DestroyObjectImmediate(go, true);
        return;
    }
    double managedSeconds = 0, copySeconds = 0;
    for (auto _ : state)
    {
        managedSeconds += benchmeshscripting::Seconds([&] {
            for (int c = 0; c < calls; ++c)
            {
                setPositions(self, array.Get());
                benchmark::ClobberMemory();
            }
        });
        copySeconds += benchmeshscripting::Seconds([&] {
            for (int c = 0; c < calls; ++c)
            {
                std::memcpy(target.data(), source.data(), sizeof(Vector3f) * points);
                benchmark::ClobberMemory();
            }
        });
    }
    const double n = double(calls) * double(state.iterations());
    state.counters["managed_ns"] = managedSeconds * 1e9 / n;
    state.counters["memcpy_ns"] = copySeconds * 1e9 / n;
    BenchRatio(state, "ratio", managedSeconds / copySeconds, 1.5);
    BenchWorkSize(state, double(points));
    DestroyObjectImmediate(go, true);
}
BENCHMARK(BM_SetPositionsManagedVsMemcpy)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(50)->Unit(benchmark::kMillisecond);
} // namespace benchlinepositions

BENCHMARK_MAIN();
