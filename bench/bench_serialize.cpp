// Binary and type-tree reads of many small objects through the transfer functions, against a
// hand-written memcpy reader of the same layout, in the same run; and loading a whole
// serialized file through the persistent manager against reading its bytes with read().
#include "bench/BenchPrograms.h"
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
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

// A stored asset of about 500 bytes: a few scalars, a name and a block of bytes.
class BenchAsset : public EditorExtension
{
public:
    explicit BenchAsset(MemLabelId label) : EditorExtension(label), m_Data(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::TextAsset; }

    QUARN_TRANSFER_OVERRIDES_TO_IMPL()

    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(m_Value);
        TRANSFER(m_Scale);
        TRANSFER(m_Data);
        transfer.Align();
    }

    core::string m_Name;
    int32_t m_Value = 0;
    float m_Scale = 1.0f;
    dynamic_array<uint8_t> m_Data;
};

Object* ProduceBenchAsset(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) BenchAsset(label);
}

void InitializeRuntimeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The client sets the allocators up before anything loads; measure that configuration.
    GetMemoryManager().InitializeMainThread();
    InitializeObjectModelRuntime();
    ClassImplementation impl;
    impl.factory = ProduceBenchAsset;
    impl.size = int32_t(sizeof(BenchAsset));
    SetClassImplementation(TypeStorage::TextAsset, impl);
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
}

struct Fixture
{
    dynamic_array<uint8_t> data;
    TypeTree oldTree;
    Fixture()
    {
        InitializeRuntimeOnce();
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
const int kFileObjectCount = 100000;
const size_t kAssetDataBytes = 476;

// One 50 MB file of 100k assets in a temporary folder, written once per run.
struct FileFixture
{
    std::string dir;
    std::string path;
    size_t bytes = 0;
    dynamic_array<uint8_t> buffer;
    double rawReadSeconds = 0.0;

    FileFixture()
    {
        InitializeRuntimeOnce();
        char pattern[] = "/tmp/quarn_bench_serialize_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        dir = pattern;
        path = dir + "/bench.assets";
        GetPersistentManager().AddSearchRoot(dir.c_str());
        SerializedFileWriter writer;
        dynamic_array<BenchAsset*> assets;
        for (int i = 0; i < kFileObjectCount; ++i)
        {
            BenchAsset* a = QUARN_NEW(BenchAsset, kMemBaseObject)(kMemBaseObject);
            a->m_Name = "asset number " + std::to_string(i);
            a->m_Value = i;
            a->m_Data.resize_initialized(kAssetDataBytes, uint8_t(i));
            assets.push_back(a);
            writer.AddObject(i + 1, *a);
        }
        if (!writer.WriteToFile(path.c_str()))
            abort();
        for (BenchAsset* a : assets)
            QUARN_DELETE(a, kMemBaseObject);
        buffer.resize_uninitialized(64 << 20);
        // Warm the page cache, then keep the best of a few plain reads as the baseline.
        for (int round = 0; round < 6; ++round)
        {
            auto start = std::chrono::steady_clock::now();
            bytes = ReadWithRead();
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (round > 0 && (rawReadSeconds == 0.0 || s < rawReadSeconds))
                rawReadSeconds = s;
        }
    }
    ~FileFixture()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    size_t ReadWithRead()
    {
        int fd = open(path.c_str(), O_RDONLY);
        size_t total = 0;
        for (;;)
        {
            ssize_t n = read(fd, buffer.data() + total, buffer.size() - total);
            if (n <= 0)
                break;
            total += size_t(n);
        }
        close(fd);
        return total;
    }
};

FileFixture& GetFileFixture()
{
    static FileFixture fixture;
    return fixture;
}

void BM_ReadFileBytesWithRead(benchmark::State& state)
{
    FileFixture& f = GetFileFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ReadWithRead());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
    state.counters["objects/s"] =
        benchmark::Counter(double(kFileObjectCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadFileBytesWithRead)->Unit(benchmark::kMillisecond);

// Loads every object of the file and integrates them (registered, PostLoad with mode 3);
// untimed: destroying them and closing the stream so the next round reads the file again.
void LoadFile(benchmark::State& state, bool rangeMode, size_t blockSize = 7168)
{
    FileFixture& f = GetFileFixture();
    PersistentManager& pm = GetPersistentManager();
    pm.SetCacheBlockSize(blockSize);
    dynamic_array<int32_t> ids;
    ids.resize_initialized(kFileObjectCount, 0);
    double loadSeconds = 0.0;
    double integrateSeconds = 0.0;
    double readSeconds = 0.0;
    // The quickest of each: a burst of load on the host slows single rounds, and the two
    // quickest rounds are the two measured at their undisturbed speed.
    double fastestLoad = 0.0;
    double fastestRead = 0.0;
    for (auto _ : state)
    {
        // The baseline is taken next to each load, untimed: this machine's memory speed drifts
        // from one second to the next, and a ratio of figures taken apart drifts with it.
        state.PauseTiming();
        auto readStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.ReadWithRead());
        const double read = std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
        readSeconds += read;
        fastestRead = fastestRead == 0.0 ? read : std::min(fastestRead, read);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (pm.LoadFileCompletely("bench.assets", nullptr, ids.data(), -1, rangeMode) != 0)
            state.SkipWithError("file did not load");
        auto loaded = std::chrono::steady_clock::now();
        pm.IntegrateAllThreadedObjects();
        auto end = std::chrono::steady_clock::now();
        const double load = std::chrono::duration<double>(end - start).count();
        loadSeconds += load;
        fastestLoad = fastestLoad == 0.0 ? load : std::min(fastestLoad, load);
        integrateSeconds += std::chrono::duration<double>(end - loaded).count();
        state.PauseTiming();
        BenchAsset* last = static_cast<BenchAsset*>(FindObjectInInstanceIDMap(ids[kFileObjectCount - 1]));
        if (last == nullptr || last->m_Value != kFileObjectCount - 1 || last->m_Data.size() != kAssetDataBytes)
            state.SkipWithError("objects not loaded");
        for (int32_t id : ids)
            DestroyObjectFromInstanceID(id);
        pm.UnloadStream("bench.assets");
        pm.ForgetStreamInstanceIDs("bench.assets");
        state.ResumeTiming();
    }
    pm.SetCacheBlockSize(7168);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
    state.counters["objects/s"] =
        benchmark::Counter(double(kFileObjectCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_read()"] = loadSeconds / double(state.iterations()) / f.rawReadSeconds;
    state.counters["x_read()_paired"] = loadSeconds / readSeconds;
    state.counters["x_read()_fastest"] = fastestLoad / fastestRead;
    state.counters["integrate_share"] = integrateSeconds / loadSeconds;
}

void BM_LoadFileRangeModeAndIntegrate(benchmark::State& state)
{
    LoadFile(state, true);
}
BENCHMARK(BM_LoadFileRangeModeAndIntegrate)->Unit(benchmark::kMillisecond);

void BM_LoadFileAndIntegrate(benchmark::State& state)
{
    LoadFile(state, false);
}
BENCHMARK(BM_LoadFileAndIntegrate)->Unit(benchmark::kMillisecond);

// The same with 256 KiB cache blocks instead of 7168 bytes.
void BM_LoadFileRangeModeAndIntegrateLargeBlocks(benchmark::State& state)
{
    LoadFile(state, true, 256 * 1024);
}
BENCHMARK(BM_LoadFileRangeModeAndIntegrateLargeBlocks)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
