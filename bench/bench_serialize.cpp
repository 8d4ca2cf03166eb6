// Binary and type-tree reads of many small objects through the transfer functions, against a
// hand-written memcpy reader of the same layout, in the same run.
#include <benchmark/benchmark.h>
#include <cstring>
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace
{
const int kObjectCount = 100000;

struct Small
{
    int32_t m_A = 0;
    int32_t m_B = 0;
    int32_t m_C = 0;
    dynamic_array<float> m_Values;
    core::string m_Name;

    static const char* GetTypeString() { return "Small"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_A);
        TRANSFER(m_B);
        TRANSFER(m_C);
        TRANSFER(m_Values);
        TRANSFER(m_Name);
    }
};

// The same layout as stored by an older build: "m_B" was called "m_Second".
struct SmallOld
{
    int32_t m_A = 0;
    int32_t m_Second = 0;
    int32_t m_C = 0;
    dynamic_array<float> m_Values;
    core::string m_Name;

    static const char* GetTypeString() { return "Small"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_A);
        TRANSFER(m_Second);
        TRANSFER(m_C);
        TRANSFER(m_Values);
        TRANSFER(m_Name);
    }
};

struct Fixture
{
    dynamic_array<uint8_t> data;
    TypeTree oldTree;
    Fixture()
    {
        InitializeObjectModelRuntime();
        dynamic_array<SmallOld> objects;
        objects.resize(kObjectCount);
        for (int i = 0; i < kObjectCount; ++i)
        {
            objects[i].m_A = i;
            objects[i].m_Second = i * 2;
            objects[i].m_C = -i;
            for (int k = 0; k < 8; ++k)
                objects[i].m_Values.push_back(float(k + i));
            objects[i].m_Name = "object name";
        }
        MemoryCacheWriter cacher(data);
        BinaryWriteTransfer writer;
        writer.GetCachedWriter().InitWrite(cacher);
        writer.Transfer(objects, "Base");
        writer.GetCachedWriter().CompleteWriting();
        TypeTreeBuildTransfer build(0, oldTree, nullptr, 0);
        build.Transfer(objects, "Base");
        RegisterFieldRename("Small", "m_Second", "m_B");
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_BinaryReadTransfer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    dynamic_array<Small> objects;
    for (auto _ : state)
    {
        MemoryCacheReader cacher(f.data);
        BinaryReadTransfer reader;
        reader.GetCachedReader().InitRead(cacher, 0, f.data.size());
        reader.Transfer(objects, "Base");
        reader.GetCachedReader().End();
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK(BM_BinaryReadTransfer)->Unit(benchmark::kMillisecond);

void BM_HandWrittenMemcpyReader(benchmark::State& state)
{
    Fixture& f = GetFixture();
    dynamic_array<Small> objects;
    for (auto _ : state)
    {
        const uint8_t* p = f.data.data();
        int32_t count;
        memcpy(&count, p, 4);
        p += 4;
        objects.resize(size_t(count));
        for (Small& s : objects)
        {
            memcpy(&s.m_A, p, 4);
            memcpy(&s.m_B, p + 4, 4);
            memcpy(&s.m_C, p + 8, 4);
            int32_t n;
            memcpy(&n, p + 12, 4);
            p += 16;
            s.m_Values.resize_uninitialized(size_t(n));
            memcpy(s.m_Values.data(), p, size_t(n) * 4);
            p += size_t(n) * 4;
            int32_t length;
            memcpy(&length, p, 4);
            p += 4;
            s.m_Name.resize(size_t(length));
            memcpy(s.m_Name.data(), p, size_t(length));
            p += (size_t(length) + 3) & ~size_t(3);
        }
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK(BM_HandWrittenMemcpyReader)->Unit(benchmark::kMillisecond);

void BM_TypeTreeReadTransferOneRenamedField(benchmark::State& state)
{
    Fixture& f = GetFixture();
    dynamic_array<Small> objects;
    for (auto _ : state)
    {
        MemoryCacheReader cacher(f.data);
        TypeTreeReadTransfer reader;
        reader.InitRead(f.oldTree.Root(), 0, f.data.size(), 0);
        reader.GetCachedReader().InitRead(cacher, 0, f.data.size());
        reader.Transfer(objects, "Base");
        reader.GetCachedReader().End();
        benchmark::DoNotOptimize(objects.data());
        if (objects.size() != size_t(kObjectCount) || objects[5].m_B != 10)
            state.SkipWithError("type-tree read gave wrong data");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}
BENCHMARK(BM_TypeTreeReadTransferOneRenamedField)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
