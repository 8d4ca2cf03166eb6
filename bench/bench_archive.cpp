// Reads through the archive file system against the same bytes read uncompressed from a local
// file, in the same run: sequential 64 KiB reads over the whole node and random 4 KiB reads,
// with the node stored, in LZ4 blocks and in LZMA blocks (128 KiB each), plus a streamed LZMA
// block. The counter "ratio" is archive size / payload size. Files live in $QUARN_BENCH_DIR
// (default /tmp).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveFileSystem.h"
#include "engine/files/archive/ArchiveWriter.h"

namespace
{
const uint64_t kPayloadSize = 32ull << 20;
const uint32_t kBlockSize = 128 << 10;
const uint64_t kSequentialBlock = 64 << 10;
const uint64_t kRandomBlock = 4 << 10;
const int kRandomReadsPerIteration = 64;

enum Form
{
    kLocal,
    kStored,
    kLz4,
    kLzma,
    kLzmaStreamed,
    kFormCount
};
const char* const kNames[kFormCount] = {"local.bin", "stored.archive", "lz4.archive", "lzma.archive",
                                        "lzma-streamed.archive"};

// Asset-like bytes: runs of small structured values, text and noise, about 2-3x compressible.
std::vector<char> MakePayload()
{
    std::vector<char> bytes(kPayloadSize);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        switch ((i >> 12) % 4)
        {
        case 0: bytes[i] = char(x); break;                         // noise
        case 1: bytes[i] = char('a' + (x & 15)); break;            // text-like
        case 2: bytes[i] = char((i & 3) == 3 ? 0x3F : (x & 3)); break; // float-ish
        default: bytes[i] = char((i / 16) & 0xFF); break;          // ramps
        }
    }
    return bytes;
}

struct Fixture
{
    std::string folder;
    std::string paths[kFormCount];
    double ratio[kFormCount];
    ArchiveFileSystem* fs[kFormCount];

    Fixture()
    {
        const char* dir = getenv("QUARN_BENCH_DIR");
        folder = std::string(dir && dir[0] ? dir : "/tmp") + "/quarn_bench_archive";
        CreateFileSystem();
        CreateDirectoryRecursive(core::string(folder.c_str()));
        const std::vector<char> payload = MakePayload();
        for (int f = 0; f < kFormCount; ++f)
        {
            paths[f] = folder + "/" + kNames[f];
            fs[f] = nullptr;
            if (f == kLocal)
            {
                if (!WriteBytesToFile(payload.data(), payload.size(), core::string(paths[f].c_str())))
                    abort();
                ratio[f] = 1.0;
                continue;
            }
            const uint32_t compression = f == kStored ? kCompressionNone : f == kLz4 ? kCompressionLZ4 : kCompressionLZMA;
            ArchiveWriter writer(compression, f == kLzmaStreamed ? 0xFFFFFFFFu : kBlockSize, f == kLzmaStreamed);
            writer.AddNode("node", payload.data(), payload.size());
            if (!writer.WriteFile(paths[f].c_str()))
                abort();
            ratio[f] = double(FileLength(core::string(paths[f].c_str()))) / double(kPayloadSize);
            fs[f] = QUARN_NEW(ArchiveFileSystem, kMemFile)((folder + "/" + kNames[f] + ".mount").c_str());
            if (!fs[f]->MountArchive(paths[f].c_str(), nullptr))
                abort();
        }
    }
    ~Fixture()
    {
        for (int f = 0; f < kFormCount; ++f)
        {
            if (fs[f] != nullptr)
                QUARN_DELETE(fs[f], kMemFile);
            unlink(paths[f].c_str());
        }
        rmdir(folder.c_str());
        DestroyFileSystem();
    }

    // Opens the payload: the local file, or the archive's node through its file system.
    bool Open(int form, FileEntryData& entry)
    {
        if (form == kLocal)
        {
            entry.SetPath(paths[form].c_str());
            return entry.GetAccessingHandler()->Open(entry, kFileOpenRead, 0);
        }
        entry.SetPath((folder + "/" + kNames[form] + ".mount/node").c_str());
        fs[form]->AttachEntry(entry);
        return fs[form]->Open(entry, kFileOpenRead, 0);
    }
};

Fixture& Get()
{
    static Fixture* fixture = new Fixture();
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        atexit([] { delete fixture; });
    }
    return *fixture;
}

void BM_SequentialRead(benchmark::State& state)
{
    const int form = int(state.range(0));
    Fixture& fx = Get();
    std::vector<char> buffer(kSequentialBlock);
    for (auto _ : state)
    {
        FileEntryData entry;
        if (!fx.Open(form, entry))
            abort();
        uint64_t total = 0, got = 0;
        while (total < kPayloadSize)
        {
            if (!entry.GetAccessingHandler()->Read(entry, buffer.size(), buffer.data(), &got) || got == 0)
                abort();
            total += got;
        }
        entry.GetAccessingHandler()->Close(entry);
        if (total != kPayloadSize)
            abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
    state.counters["ratio"] = fx.ratio[form];
    state.SetLabel(kNames[form]);
}

void BM_RandomRead(benchmark::State& state)
{
    const int form = int(state.range(0));
    Fixture& fx = Get();
    std::vector<char> buffer(kRandomBlock);
    FileEntryData entry;
    if (!fx.Open(form, entry))
        abort();
    uint64_t seed = 12345;
    for (auto _ : state)
    {
        for (int i = 0; i < kRandomReadsPerIteration; ++i)
        {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t at = ((seed >> 20) % (kPayloadSize / kRandomBlock)) * kRandomBlock;
            uint64_t got = 0;
            if (!entry.GetAccessingHandler()->ReadAt(entry, at, kRandomBlock, buffer.data(), &got) ||
                got != kRandomBlock)
                abort();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    entry.GetAccessingHandler()->Close(entry);
    state.SetBytesProcessed(int64_t(state.iterations()) * kRandomReadsPerIteration * int64_t(kRandomBlock));
    state.counters["ratio"] = fx.ratio[form];
    state.SetLabel(kNames[form]);
}
} // namespace

BENCHMARK(BM_SequentialRead)->DenseRange(kLocal, kLzmaStreamed)->Unit(benchmark::kMillisecond);
// A streamed block is read forward only: random reads restart it and are left out.
BENCHMARK(BM_RandomRead)->DenseRange(kLocal, kLzma)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
