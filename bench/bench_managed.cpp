// The managed layer's hot paths: a cached method invoked against a plain virtual call, the
// wrapper of an already wrapped object, a reference copy, a short string conversion.
#include "bench/BenchPrograms.h"
#include <string>
#include "engine/core/threads/Thread.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"

namespace
{
class Ticker : public managed::Object
{
    MANAGED_OBJECT(Ticker)
public:
    // Out of line for both callers, so the baseline is a real indirect call.
    [[gnu::noinline]] virtual void Tick() { ++ticks; }
    int64_t ticks = 0;
};

class BenchCamera : public Behaviour
{
public:
    explicit BenchCamera(MemLabelId label) : Behaviour(label) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Camera; }
    static const Type* GetTypeStatic() { return &TypeStorage::Camera; }
};

class CameraWrapper : public QuarnEngine::Object
{
    MANAGED_OBJECT(CameraWrapper)
};

Object* ProduceCamera(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BenchCamera(label);
}

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        ClassImplementation impl;
        impl.factory = ProduceCamera;
        impl.size = int32_t(sizeof(BenchCamera));
        SetClassImplementation(TypeStorage::Camera, impl);
        RegisterAndNumberNativeClasses();
        managed::Initialize("Bench");
        managed::Image* image = managed::GetOrCreateImage("Bench.dll");
        managed::ClassBuilder<Ticker>(*image, "Bench", "Ticker").Method("Tick", &Ticker::Tick);
        managed::ClassBuilder<CameraWrapper>(*image, "Bench", "Camera").Parent(QuarnEngine::RegisterObjectClass());
        SetScriptingClassForRuntimeType(TypeStorage::Camera.GetRuntimeTypeIndex(), CameraWrapper::StaticClass());
        return true;
    }();
    (void)started;
}

void BM_VirtualCall(benchmark::State& state)
{
    Start();
    managed::Ref<Ticker> t = managed::New<Ticker>();
    Ticker* volatile target = t.Get();
    for (auto _ : state)
        target->Tick();
    benchmark::DoNotOptimize(t->ticks);
}
BENCHMARK(BM_VirtualCall);

void BM_CachedMethodInvoke(benchmark::State& state)
{
    Start();
    managed::Ref<Ticker> t = managed::New<Ticker>();
    managed::Method* tick = managed::FindMethod(Ticker::StaticClass(), "Tick", 0);
    managed::Ref<managed::Exception> exception;
    for (auto _ : state)
        benchmark::DoNotOptimize(tick->Invoke(t.Get(), nullptr, exception));
    benchmark::DoNotOptimize(t->ticks);
}
BENCHMARK(BM_CachedMethodInvoke);

void BM_GetScriptingWrapperForWrappedObject(benchmark::State& state)
{
    Start();
    Object* camera = Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault);
    benchmark::DoNotOptimize(GetScriptingWrapperForObject(camera));
    for (auto _ : state)
        benchmark::DoNotOptimize(GetScriptingWrapperForObject(camera));
    DeleteObject(camera);
    ScriptingGarbageCollect();
}
BENCHMARK(BM_GetScriptingWrapperForWrappedObject);

void BM_RefCopy(benchmark::State& state)
{
    Start();
    managed::Ref<Ticker> t = managed::New<Ticker>();
    for (auto _ : state)
    {
        managed::Ref<Ticker> copy = t;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_RefCopy);

void BM_StringToCoreString32(benchmark::State& state)
{
    Start();
    managed::LocalScope scope;
    ScriptingStringPtr s = ScriptingStringNew(std::string(32, 'a').c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptingStringToCoreString(s));
}
BENCHMARK(BM_StringToCoreString32);
} // namespace

BENCHMARK_MAIN();
