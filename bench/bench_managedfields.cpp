// Managed field serialization against a native class with the same fields: binary write plus
// read of 100k objects (4 ints, 2 floats, a string, a Vector3, a 64-float array, a nested
// struct) through TransferManagedObject and through the templated Transfer; reading a
// 1M-float array field against memcpy of the same bytes.
#include "bench/BenchPrograms.h"
#include "BenchPair.h"
#include <chrono>
#include <cstring>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "platform/managed/ClassBuilder.h"
#include "game/GameNames.h"

namespace benchmanagedfields
{
struct Inner
{
    int32_t a;
    float b;
    static const char* GetTypeString() { return "Inner"; }
    template <class TF>
    void Transfer(TF& transfer)
    {
        TRANSFER(a);
        TRANSFER(b);
    }
};

class ScriptObject : public managed::Object
{
    MANAGED_OBJECT(ScriptObject)
public:
    int32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    float f0 = 0, f1 = 0;
    managed::Ref<managed::String> name;
    QuarnEngine::Vector3 position{};
    managed::Ref<managed::Array> samples;
    Inner inner{};
};

class BigArray : public managed::Object
{
    MANAGED_OBJECT(BigArray)
public:
    managed::Ref<managed::Array> values;
};

struct NativeObject
{
    int32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    float f0 = 0, f1 = 0;
    core::string name;
    Vector3f position;
    dynamic_array<float> samples;
    Inner inner{};
    static const char* GetTypeString() { return "NativeObject"; }
    template <class TF>
    void Transfer(TF& transfer)
    {
        TRANSFER(i0);
        TRANSFER(i1);
        TRANSFER(i2);
        TRANSFER(i3);
        TRANSFER(f0);
        TRANSFER(f1);
        TRANSFER(name);
        TRANSFER(position);
        TRANSFER(samples);
        TRANSFER(inner);
    }
};

void RegisterBenchAssembly(managed::Image& image)
{
    using namespace managed;
    const CorlibClasses& c = Corlib();
    Class* inner = ClassBuilder<Inner>(image, "Bench", "Inner")
                       .Flags(kClassSerializable)
                       .Field("a", &Inner::a, c.int32, kFieldPublic)
                       .Field("b", &Inner::b, c.single, kFieldPublic)
                       .Get();
    ClassBuilder<ScriptObject>(image, "Bench", "ScriptObject")
        .Parent(c.object)
        .Field("i0", &ScriptObject::i0, c.int32, kFieldPublic)
        .Field("i1", &ScriptObject::i1, c.int32, kFieldPublic)
        .Field("i2", &ScriptObject::i2, c.int32, kFieldPublic)
        .Field("i3", &ScriptObject::i3, c.int32, kFieldPublic)
        .Field("f0", &ScriptObject::f0, c.single, kFieldPublic)
        .Field("f1", &ScriptObject::f1, c.single, kFieldPublic)
        .Field("name", &ScriptObject::name, c.string, kFieldPublic)
        .Field("position", &ScriptObject::position)
        .Field("samples", &ScriptObject::samples, c.single->GetArrayClass(1), kFieldPublic)
        .Field("inner", &ScriptObject::inner, inner, kFieldPublic);
    ClassBuilder<BigArray>(image, "Bench", "BigArray")
        .Parent(c.object)
        .Field("values", &BigArray::values, c.single->GetArrayClass(1), kFieldPublic);
}

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterScriptingNativeClasses();
        RegisterAndNumberNativeClasses();
        managed::Initialize("Bench");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        managed::AddAssemblyRegistration(gamenames::kGameAssembly, &RegisterBenchAssembly);
        BuildCoreScriptingClasses();
        ManagedRuntimeManager* manager = static_cast<ManagedRuntimeManager*>(
            Object::Produce(&TypeStorage::ManagedRuntimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        manager->GetAssemblyNamesForWrite() = {core::string("QuarnEngine.dll"), core::string(gamenames::kGameAssembly)};
        manager->PostLoad(0);
        return true;
    }();
    (void)started;
}

const int kObjectCount = 100000;

struct ManagedSet
{
    explicit ManagedSet(int count = kObjectCount)
    {
        entry.klass = ScriptObject::StaticClass();
        for (int n = 0; n < count; ++n)
        {
            managed::Ref<ScriptObject> o = managed::New<ScriptObject>();
            o->i0 = n;
            o->f0 = float(n);
            o->name = managed::String::NewUTF8("script object");
            o->samples = managed::Array::New(managed::Corlib().single, 64);
            objects.push_back(o);
        }
    }
    ~ManagedSet() { ReleaseManagedTransferCommands(&entry); }
    void Pass()
    {
        buffer.clear();
        {
            MemoryCacheWriter cacher(buffer);
            BinaryWriteTransfer transfer;
            transfer.GetCachedWriter().InitWrite(cacher);
            for (const managed::Ref<ScriptObject>& o : objects)
                TransferManagedObject(kManagedTransferBinaryWrite, &transfer, o.Get(), ScriptObject::StaticClass(), &entry);
            transfer.GetCachedWriter().CompleteWriting();
        }
        {
            MemoryCacheReader cacher(buffer);
            BinaryReadTransfer transfer;
            transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
            for (const managed::Ref<ScriptObject>& o : objects)
                TransferManagedObject(kManagedTransferBinaryRead, &transfer, o.Get(), ScriptObject::StaticClass(), &entry);
            transfer.GetCachedReader().End();
        }
        managed::DrainLocalObjects();
        benchmark::DoNotOptimize(buffer.data());
    }
    ManagedScriptCache entry;
    std::vector<managed::Ref<ScriptObject>> objects;
    dynamic_array<uint8_t> buffer;
};

struct NativeSet
{
    explicit NativeSet(int count = kObjectCount) : objects(size_t(count))
    {
        for (int n = 0; n < count; ++n)
        {
            objects[size_t(n)].i0 = n;
            objects[size_t(n)].f0 = float(n);
            objects[size_t(n)].name = "script object";
            objects[size_t(n)].samples.resize(64);
        }
    }
    void Pass()
    {
        buffer.clear();
        {
            MemoryCacheWriter cacher(buffer);
            BinaryWriteTransfer transfer;
            transfer.GetCachedWriter().InitWrite(cacher);
            for (NativeObject& o : objects)
                o.Transfer(transfer);
            transfer.GetCachedWriter().CompleteWriting();
        }
        {
            MemoryCacheReader cacher(buffer);
            BinaryReadTransfer transfer;
            transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
            for (NativeObject& o : objects)
                o.Transfer(transfer);
            transfer.GetCachedReader().End();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    std::vector<NativeObject> objects;
    dynamic_array<uint8_t> buffer;
};

void BM_ManagedWriteRead100k(benchmark::State& state)
{
    Start();
    ManagedSet set;
    for (auto _ : state)
        set.Pass();
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(BM_ManagedWriteRead100k)->Unit(benchmark::kMillisecond);

void BM_NativeWriteRead100k(benchmark::State& state)
{
    Start();
    NativeSet set;
    for (auto _ : state)
        set.Pass();
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(BM_NativeWriteRead100k)->Unit(benchmark::kMillisecond);

// Both passes in each iteration, so that they share the machine's conditions; the counter
// "ratio" is the managed time over the native time, at 25,000, 100,000 and 400,000 objects.
void BM_ManagedOverNative(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    ManagedSet managedSet(count);
    NativeSet nativeSet(count);
    double managedSeconds = 0, nativeSeconds = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        managedSet.Pass();
        auto t1 = std::chrono::steady_clock::now();
        nativeSet.Pass();
        auto t2 = std::chrono::steady_clock::now();
        managedSeconds += std::chrono::duration<double>(t1 - t0).count();
        nativeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    BenchRatio(state, "ratio", nativeSeconds > 0 ? managedSeconds / nativeSeconds : 0, 2.0);
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_ManagedOverNative)->Arg(100000)->Arg(25000)->Arg(400000)->Unit(benchmark::kMillisecond);

const int kFloatCount = 1000000;

// The array object written to `buffer` and read back from it, through TransferManagedObject.
void WriteBigArray(BigArray& object, ManagedScriptCache& entry, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer;
    transfer.GetCachedWriter().InitWrite(cacher);
    TransferManagedObject(kManagedTransferBinaryWrite, &transfer, &object, BigArray::StaticClass(), &entry);
    transfer.GetCachedWriter().CompleteWriting();
}

void ReadBigArray(BigArray& object, ManagedScriptCache& entry, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    TransferManagedObject(kManagedTransferBinaryRead, &transfer, &object, BigArray::StaticClass(), &entry);
    transfer.GetCachedReader().End();
    benchmark::DoNotOptimize(object.values.Get());
}

void BM_ReadFloatArray1M(benchmark::State& state)
{
    Start();
    ManagedScriptCache entry;
    entry.klass = BigArray::StaticClass();
    managed::Ref<BigArray> object = managed::New<BigArray>();
    object->values = managed::Array::New(managed::Corlib().single, kFloatCount);
    dynamic_array<uint8_t> buffer;
    WriteBigArray(*object, entry, buffer);
    for (auto _ : state)
        ReadBigArray(*object, entry, buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFloatCount * int64_t(sizeof(float)));
    ReleaseManagedTransferCommands(&entry);
}
BENCHMARK(BM_ReadFloatArray1M)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFloatArray1M(benchmark::State& state)
{
    std::vector<float> source(kFloatCount, 1.0f), destination(kFloatCount);
    for (auto _ : state)
    {
        memcpy(destination.data(), source.data(), kFloatCount * sizeof(float));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFloatCount * int64_t(sizeof(float)));
}
BENCHMARK(BM_MemcpyFloatArray1M)->Unit(benchmark::kMicrosecond);

// The array read and the memcpy alternating in one run: "ratio" is the read's time over the
// memcpy's. The argument is the floats (1,000,000, 4,000,000, 16,000,000); after timing, one
// untimed read into a cleared array is checked to give the copied floats.
void BM_ReadFloatArrayOverMemcpy(benchmark::State& state)
{
    Start();
    const int count = int(state.range(0));
    ManagedScriptCache entry;
    entry.klass = BigArray::StaticClass();
    managed::Ref<BigArray> object = managed::New<BigArray>();
    object->values = managed::Array::New(managed::Corlib().single, count);
    std::vector<float> source(static_cast<size_t>(count)), destination(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        source[size_t(i)] = float(i % 4093) * 0.25f - 7.0f;
    std::memcpy(object->values->Data<float>(), source.data(), size_t(count) * sizeof(float));
    dynamic_array<uint8_t> buffer;
    WriteBigArray(*object, entry, buffer);
    auto read = [&] { ReadBigArray(*object, entry, buffer); };
    // The target is at least 70 % of memcpy's speed: at most 1 / 0.7 of its time.
    BenchPair(state, 1.0 / 0.7, [] {}, read, [&] {
        memcpy(destination.data(), source.data(), size_t(count) * sizeof(float));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    });
    std::memset(object->values->Data<float>(), 0, size_t(count) * sizeof(float));
    read();
    const bool same = object->values.Get() != nullptr && object->values->GetLength() == uint64_t(count) &&
                      std::memcmp(object->values->Data<float>(), destination.data(), size_t(count) * sizeof(float)) == 0;
    ReleaseManagedTransferCommands(&entry);
    if (!same)
    {
        state.SkipWithError("the array read and the memcpy give different floats");
        return;
    }
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_ReadFloatArrayOverMemcpy)
    ->Arg(kFloatCount)
    ->Arg(kFloatCount * 4)
    ->Arg(kFloatCount * 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace benchmanagedfields

BENCHMARK_MAIN();
