// "LoadFromMemory" of a 64 MiB bundle of stored blocks into a "mem:/" copy against memcpy of
// the same bytes, and the CRC check of a 64 MiB bundle of LZ4 blocks against liblz4
// decompression of the same blocks plus zlib's crc32, each pair in the same run; each also with
// bundles of 4 and 16 MiB (the argument: the resource bytes).
#include "bench/BenchPrograms.h"
#include <lz4.h>
#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include "BenchPair.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveWriter.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "engine/files/bundles/AssetBundleManager.h"
#include "engine/files/bundles/AssetBundleUnload.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"
#include "tools/content/SerializedFileWriter.h"

namespace bench_bundleload_detail
{
const uint64_t kPayload = 64ull << 20;
const uint32_t kBlock = 128u << 10;
typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Fixture
{
    dynamic_array<uint8_t> stored{kMemTempAlloc};
    dynamic_array<uint8_t> lz4{kMemTempAlloc};
    dynamic_array<uint8_t> raw{kMemTempAlloc};
    std::string folder, lz4Path;

    explicit Fixture(uint64_t payload = kPayload)
    {
        static const bool started = [] {
            Thread::mainThreadId = Thread::GetCurrentThreadID();
            InitializeObjectModelRuntime();
            RegisterAssetBundleClasses();
            RegisterAndNumberNativeClasses();
            RegisterBasicTypeConversions();
            InstallObjectModelTransfers();
            CreateFileSystem();
            CreateAsyncReadManager();
            CreatePersistentManager();
            CreateAssetBundleManager();
            return true;
        }();
        (void)started;
        SerializedFileWriter writer;
        AssetBundle* bundle = QUARN_NEW(AssetBundle, kMemBaseObject)(kMemBaseObject);
        writer.AddObject(1, *bundle);
        dynamic_array<uint8_t> serialized(kMemTempAlloc);
        if (!writer.Write(serialized))
            abort();
        QUARN_DELETE(bundle, kMemBaseObject);
        // Compressible but not trivial resource bytes.
        raw.resize_uninitialized(payload);
        uint32_t x = 12345;
        for (uint64_t i = 0; i < payload; ++i)
        {
            x = x * 1103515245u + 12345u;
            raw[i] = uint8_t((x >> 24) & 0x0F);
        }
        for (int kind = 0; kind < 2; ++kind)
        {
            ArchiveWriter archive(kind == 0 ? 0 : 2, kBlock, false);
            archive.AddNode("CAB-bench", serialized.data(), serialized.size());
            archive.AddNode("CAB-bench.sounddata", raw.data(), raw.size(), 0);
            if (!archive.Write(kind == 0 ? stored : lz4))
                abort();
        }
        char pattern[] = "/tmp/quarn_bench_bundleload_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        folder = pattern;
        lz4Path = folder + "/lz4.bundle";
        FILE* f = fopen(lz4Path.c_str(), "wb");
        if (f == nullptr || fwrite(lz4.data(), 1, lz4.size(), f) != lz4.size() || fclose(f) != 0)
            abort();
    }
    // The bundle file and its folder go with the process (each run left up to 84 MiB in /tmp).
    ~Fixture()
    {
        if (!lz4Path.empty())
            unlink(lz4Path.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

Fixture& GetFixture(uint64_t payload = kPayload)
{
    static std::map<uint64_t, Fixture> fixtures;
    return fixtures.try_emplace(payload, payload).first->second;
}

double LoadFromMemoryOnce(Fixture& f)
{
    AssetBundleLoadFromMemoryAsyncOperation* op =
        QUARN_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemFile)(kMemFile);
    const Clock::time_point a = Clock::now();
    op->LoadNow(f.stored.data(), f.stored.size());
    const Clock::time_point b = Clock::now();
    const int32_t id = op->GetBundleInstanceID();
    op->Release();
    if (id == 0)
        abort();
    UnloadAssetBundle(*static_cast<AssetBundle*>(PPtrDereference(id)), true);
    return Seconds(a, b);
}

double MemcpyOnce(Fixture& f, dynamic_array<uint8_t>& target)
{
    const Clock::time_point a = Clock::now();
    target.resize_uninitialized(f.stored.size());
    memcpy(target.data(), f.stored.data(), f.stored.size());
    benchmark::DoNotOptimize(target.data());
    const Clock::time_point b = Clock::now();
    target.clear_dealloc();
    return Seconds(a, b);
}

double CrcCheckOnce(Fixture& f, uint32_t crc)
{
    AssetBundleLoadFromFileAsyncOperation* op =
        QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, f.lz4Path.c_str(), 0);
    op->SetExpectedCRC(crc);
    const Clock::time_point a = Clock::now();
    const int opened = op->OpenArchive(f.lz4Path.c_str(), 0);
    const Clock::time_point b = Clock::now();
    if (opened != 0)
        abort();
    op->Release();
    op->Release();
    return Seconds(a, b);
}

// The same work done directly: decompress every block with liblz4 and run crc32 over it.
double ReferenceOnce(Fixture& f, uint32_t* crcOut)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    out.resize_uninitialized(kBlock);
    // Compress outside the timing, as the file already holds the blocks.
    dynamic_array<dynamic_array<uint8_t>> blocks(kMemTempAlloc);
    const uint64_t total = f.raw.size();
    for (uint64_t at = 0; at < total; at += kBlock)
    {
        const size_t n = size_t(std::min<uint64_t>(kBlock, total - at));
        blocks.emplace_back(kMemTempAlloc);
        CompressArchiveBlock(2, f.raw.data() + at, n, blocks.back());
    }
    const Clock::time_point a = Clock::now();
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(blocks[i].data()),
                                          reinterpret_cast<char*>(out.data()), int(blocks[i].size()), int(kBlock));
        if (n <= 0)
            abort();
        crc = crc32(crc, out.data(), uInt(n));
    }
    const Clock::time_point b = Clock::now();
    *crcOut = uint32_t(crc);
    return Seconds(a, b);
}

uint32_t PayloadCrc(Fixture& f)
{
    AssetBundleLoadFromFileAsyncOperation* probe =
        QUARN_NEW(AssetBundleLoadFromFileAsyncOperation, kMemFile)(kMemFile, f.lz4Path.c_str(), 0);
    probe->SetExpectedCRC(1);
    probe->OpenArchive(f.lz4Path.c_str(), 0);
    // "CRC Mismatch. Provided 1, calculated <hex> ..."
    const core::string message = probe->GetErrorMessage();
    probe->Release();
    probe->Release();
    const char* at = strstr(message.c_str(), "calculated ");
    return at != nullptr ? uint32_t(strtoul(at + 11, nullptr, 16)) : 0;
}

void BM_LoadFromMemoryStoredAgainstMemcpy(benchmark::State& state)
{
    Fixture& f = GetFixture(uint64_t(state.range(0)));
    dynamic_array<uint8_t> target(kMemTempAlloc);
    double load = 0, copy = 0;
    for (auto _ : state)
    {
        load += LoadFromMemoryOnce(f);
        copy += MemcpyOnce(f, target);
    }
    const double mb = double(f.stored.size()) / (1024.0 * 1024.0) * double(state.iterations());
    state.counters["load_MBps"] = mb / load;
    state.counters["memcpy_MBps"] = mb / copy;
    BenchRatioAtLeast(state, "ratio", copy / load, 0.5);
    BenchWorkSize(state, double(state.range(0)));
}
BENCHMARK(BM_LoadFromMemoryStoredAgainstMemcpy)
    ->Arg(int64_t(kPayload))
    ->Arg(int64_t(kPayload / 16))
    ->Arg(int64_t(kPayload / 4))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_CrcCheckLz4AgainstLz4PlusCrc32(benchmark::State& state)
{
    Fixture& f = GetFixture(uint64_t(state.range(0)));
    const uint32_t crc = PayloadCrc(f);
    double check = 0, direct = 0;
    for (auto _ : state)
    {
        check += CrcCheckOnce(f, crc);
        uint32_t ignored = 0;
        direct += ReferenceOnce(f, &ignored);
    }
    BenchRatioAtLeast(state, "ratio", direct / check, 0.8);
    BenchWorkSize(state, double(state.range(0)));
}
BENCHMARK(BM_CrcCheckLz4AgainstLz4PlusCrc32)
    ->Arg(int64_t(kPayload))
    ->Arg(int64_t(kPayload / 16))
    ->Arg(int64_t(kPayload / 4))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace bench_bundleload_detail

BENCHMARK_MAIN();
