// Reads through the archive file system against the same bytes read uncompressed from a local
// file, and against decompressing the archive's own compressed blocks straight from memory with
// liblz4 and the LZMA SDK, all in the same run.
//
// - BM_ReadAll/<form>/<read size>: opens the node and reads every byte of the 64 MiB payload
//   sequentially, in reads of one block (128 KiB) or half a block.
// - BM_DirectDecompress/<form>: the baseline; the same compressed blocks (copied out of the
//   archive file beforehand) decompressed one by one into a block-sized buffer.
// - BM_RandomRead/<form>: random 4 KiB reads.
// The counter "size_over_payload" is archive size / payload size (a size, not a pair's ratio).
// Files live in $QUARN_BENCH_DIR (default /tmp); each archive is written the first time a
// benchmark needs it.
#include "bench/BenchPrograms.h"
#include <lz4.h>
#include <lzma/LzmaDec.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/Compression.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/files/archive/ArchiveFileSystem.h"
#include "engine/files/archive/ArchiveStorageReader.h"
#include "engine/files/archive/ArchiveWriter.h"

namespace
{
const uint64_t kPayloadSize = 64ull << 20;
const uint32_t kBlockSize = 128 << 10;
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

// Asset-like bytes in runs of 1-16 KiB: text (words and punctuation), structured records
// (quantised float vertices, ascending 16-bit indices, small ints) and some noise
// (already-compressed texture data). LZ4 keeps about two thirds, LZMA about a third.
std::vector<char> MakePayload()
{
    static const char* const kWords[] = {"m_Name", "m_GameObject", "transform", "position", "rotation", "material",
                                         "shader", "texture", "the", "a", "of", "enabled", "value", "0.5", "1",
                                         "true", "false", "Sprite", "Mesh", "Animator", "layer", "tag"};
    const int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));
    std::vector<char> bytes(kPayloadSize);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    size_t i = 0;
    while (i < bytes.size())
    {
        const size_t run = std::min<size_t>(bytes.size() - i, 1024 + (next() % 15) * 1024);
        const size_t end = i + run;
        switch (next() % 8)
        {
        case 0: // noise
            while (i < end)
                bytes[i++] = char(next());
            break;
        case 1:
        case 2:
        case 3: // text
            while (i < end)
            {
                const char* w = kWords[next() % kWordCount];
                while (*w && i < end)
                    bytes[i++] = *w++;
                if (i < end)
                    bytes[i++] = (next() & 7) == 0 ? '\n' : ' ';
            }
            break;
        case 4:
        case 5: // vertices: three floats near a shape, quantised
        {
            float base = float(next() % 100);
            while (i + 4 <= end)
            {
                const float v = base + float(int(next() % 64)) / 64.0f;
                memcpy(&bytes[i], &v, 4);
                i += 4;
                base += 0.015625f;
            }
            while (i < end)
                bytes[i++] = 0;
            break;
        }
        case 6: // indices
        {
            uint16_t index = uint16_t(next());
            while (i + 2 <= end)
            {
                index = uint16_t(index + (next() % 3));
                memcpy(&bytes[i], &index, 2);
                i += 2;
            }
            while (i < end)
                bytes[i++] = 0;
            break;
        }
        default: // small ints and flags
            while (i < end)
                bytes[i++] = char((next() & 0x3) == 0 ? next() & 0xFF : 0);
            break;
        }
    }
    return bytes;
}

// One form's compressed blocks, copied out of its archive file.
struct Blocks
{
    std::vector<uint8_t> stored;
    std::vector<uint32_t> compressed;
    std::vector<uint32_t> uncompressed;
};

struct Fixture
{
    std::string folder;
    std::string paths[kFormCount];
    double ratio[kFormCount] = {};
    ArchiveFileSystem* fs[kFormCount] = {};
    Blocks blocks[kFormCount];
    std::vector<char> payload;

    Fixture()
    {
        const char* dir = getenv("QUARN_BENCH_DIR");
        folder = std::string(dir && dir[0] ? dir : "/tmp") + "/quarn_bench_archive";
        CreateFileSystem();
        CreateDirectoryRecursive(core::string(folder.c_str()));
        payload = MakePayload();
        for (int f = 0; f < kFormCount; ++f)
            paths[f] = folder + "/" + kNames[f];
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

    void Prepare(int f)
    {
        if (ratio[f] != 0.0)
            return;
        if (f == kLocal)
        {
            if (!WriteBytesToFile(payload.data(), payload.size(), core::string(paths[f].c_str())))
                abort();
            ratio[f] = 1.0;
            return;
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

        // The stored blocks, exactly as the archive file holds them.
        ArchiveStorageReader* reader = QUARN_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        if (reader->Open(paths[f].c_str(), 0) != 0)
            abort();
        const uint64_t dataOffset = GetDataOffset(reader->GetHeader());
        Blocks& b = blocks[f];
        uint64_t total = 0;
        for (size_t i = 0; i < reader->GetBlocks().size(); ++i)
        {
            b.compressed.push_back(reader->GetBlocks()[i].compressedSize);
            b.uncompressed.push_back(reader->GetBlocks()[i].uncompressedSize);
            total += reader->GetBlocks()[i].compressedSize;
        }
        reader->ReleaseFile();
        reader->Release();
        b.stored.resize(total);
        FILE* file = fopen(paths[f].c_str(), "rb");
        if (file == nullptr || fseek(file, long(dataOffset), SEEK_SET) != 0 ||
            fread(b.stored.data(), 1, total, file) != total)
            abort();
        fclose(file);
    }

    // Opens the payload: the local file, or the archive's node through its file system.
    bool Open(int form, FileEntryData& entry)
    {
        Prepare(form);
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

void BM_ReadAll(benchmark::State& state)
{
    const int form = int(state.range(0));
    const uint64_t readSize = uint64_t(state.range(1));
    Fixture& fx = Get();
    fx.Prepare(form); // not timed
    std::vector<char> buffer(readSize);
    // The first pass checks the bytes.
    bool checked = false;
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
            if (!checked && memcmp(buffer.data(), fx.payload.data() + total, got) != 0)
                abort();
            total += got;
            benchmark::DoNotOptimize(buffer.data());
        }
        checked = true;
        entry.GetAccessingHandler()->Close(entry);
        if (total != kPayloadSize)
            abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
    state.counters["size_over_payload"] = fx.ratio[form];
    state.SetLabel(kNames[form]);
}

void* SdkAlloc(void*, size_t size)
{
    return malloc(size);
}
void SdkFree(void*, void* address)
{
    free(address);
}
ISzAlloc g_SdkAllocator = {SdkAlloc, SdkFree};

// The baseline: every block of the archive decompressed with the library itself.
void BM_DirectDecompress(benchmark::State& state)
{
    const int form = int(state.range(0));
    Fixture& fx = Get();
    fx.Prepare(form);
    const Blocks& b = fx.blocks[form];
    std::vector<uint8_t> buffer(kBlockSize);
    for (auto _ : state)
    {
        const uint8_t* in = b.stored.data();
        uint64_t total = 0;
        for (size_t i = 0; i < b.compressed.size(); ++i)
        {
            if (form == kLz4)
            {
                const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(buffer.data()),
                                                  int(b.compressed[i]), int(buffer.size()));
                if (n != int(b.uncompressed[i]))
                    abort();
            }
            else
            {
                SizeT outLen = b.uncompressed[i];
                SizeT inLen = b.compressed[i] - LZMA_PROPS_SIZE;
                ELzmaStatus status;
                if (LzmaDecode(buffer.data(), &outLen, in + LZMA_PROPS_SIZE, &inLen, in, LZMA_PROPS_SIZE, LZMA_FINISH_ANY,
                               &status, &g_SdkAllocator) != SZ_OK ||
                    outLen != b.uncompressed[i])
                    abort();
            }
            benchmark::DoNotOptimize(buffer.data());
            in += b.compressed[i];
            total += b.uncompressed[i];
        }
        if (total != kPayloadSize)
            abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
    state.counters["size_over_payload"] = fx.ratio[form];
    state.SetLabel(form == kLz4 ? "liblz4" : "lzma-sdk");
}

void BM_RandomRead(benchmark::State& state)
{
    const int form = int(state.range(0));
    Fixture& fx = Get();
    std::vector<char> buffer(kRandomBlock);
    fx.Prepare(form);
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
    state.counters["size_over_payload"] = fx.ratio[form];
    state.SetLabel(kNames[form]);
}
} // namespace

// Baseline and archive reads of the same form sit next to each other so that repetitions
// interleave them.
BENCHMARK(BM_DirectDecompress)->Arg(kLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll)->Args({kLz4, kBlockSize})->Args({kLz4, kBlockSize / 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDecompress)->Arg(kLzma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll)->Args({kLzma, kBlockSize})->Args({kLzma, kBlockSize / 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll)
    ->Args({kLocal, kBlockSize / 2})
    ->Args({kStored, kBlockSize / 2})
    ->Args({kLzmaStreamed, kBlockSize / 2})
    ->Unit(benchmark::kMillisecond);
// A streamed block is read forward only: random reads restart it and are left out.
BENCHMARK(BM_RandomRead)->DenseRange(kLocal, kLzma)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
