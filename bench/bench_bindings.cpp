// Core script bindings: Transform.position read through the managed wrapper's member (cached
// internal call, receiver check, value copy) against Transform::GetPosition called directly;
// GameObject.GetComponentFastPath against GameObject::QueryComponentByType. Both sides run in
// the same benchmark and the ratio is reported (targets: at most 1.5x and 2x).
#include "bench/BenchPrograms.h"
#include <chrono>
#include "BenchPair.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace benchbindings
{
void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<::Transform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Transform::StaticClass());
        RegisterObjectBindings();
        RegisterTransformBindings();
        return true;
    }();
    (void)started;
}

template <typename F> double Seconds(F&& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransformPosition(benchmark::State& state)
{
    Start();
    GameObject* go = CreateGameObjectWithComponents("bench", "Transform", nullptr);
    Transform& native = go->GetTransform();
    native.SetPosition(Vector3f(1, 2, 3));
    auto* wrapper = static_cast<QuarnEngine::Transform*>(GetScriptingWrapperForObject(&native));
    const int n = 1000000;
    double managedSeconds = 0, directSeconds = 0;
    for (auto _ : state)
    {
        float sum = 0;
        managedSeconds += Seconds([&] {
            for (int i = 0; i < n; ++i)
                sum += wrapper->get_position().x;
        });
        directSeconds += Seconds([&] {
            for (int i = 0; i < n; ++i)
                sum += native.GetPosition().x;
        });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["managed_ns"] = managedSeconds * 1e9 / (double(n) * double(state.iterations()));
    state.counters["direct_ns"] = directSeconds * 1e9 / (double(n) * double(state.iterations()));
    BenchRatio(state, "ratio", managedSeconds / directSeconds, 1.5);
    DestroyObjectImmediate(go);
}
BENCHMARK(BM_TransformPosition)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GetComponentFastPath(benchmark::State& state)
{
    Start();
    GameObject* go = CreateGameObjectWithComponents("bench", "Transform", nullptr);
    managed::Object* wrapper = static_cast<managed::Object*>(GetScriptingWrapperForObject(go));
    auto* type = static_cast<managed::TypeObject*>(ScriptingClassGetTypeObject(QuarnEngine::Transform::StaticClass()));
    static managed::InternalCall<void (*)(managed::Object*, managed::TypeObject*, void*)> fastPath(
        "QuarnEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
    const Type* transformType = TypeOf<::Transform>();
    const int n = 200000;
    double managedSeconds = 0, directSeconds = 0;
    for (auto _ : state)
    {
        managed::Object* slot = nullptr;
        Component* found = nullptr;
        managedSeconds += Seconds([&] {
            for (int i = 0; i < n; ++i)
            {
                fastPath(wrapper, type, &slot + 1);
                benchmark::DoNotOptimize(slot);
            }
        });
        directSeconds += Seconds([&] {
            for (int i = 0; i < n; ++i)
            {
                found = go->QueryComponentByType(transformType);
                benchmark::DoNotOptimize(found);
            }
        });
    }
    state.counters["managed_ns"] = managedSeconds * 1e9 / (double(n) * double(state.iterations()));
    state.counters["direct_ns"] = directSeconds * 1e9 / (double(n) * double(state.iterations()));
    BenchRatio(state, "ratio", managedSeconds / directSeconds, 2.0);
    DestroyObjectImmediate(go);
}
BENCHMARK(BM_GetComponentFastPath)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace benchbindings

BENCHMARK_MAIN();
