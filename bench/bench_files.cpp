// File reads through the engine's file layers against plain pread on the same file, in the
// same run: sequential 64 KiB reads through a file accessor and 4 KiB random reads through
// the asynchronous read manager. The 256 MiB file lives in $QUARN_BENCH_DIR (default /tmp).
#include "bench/BenchPrograms.h"
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"

namespace
{
const uint64_t kFileSize = 256ull << 20;
const uint64_t kSequentialBlock = 64 << 10;
const uint64_t kRandomBlock = 4 << 10;

const std::string& BenchFile()
{
    static std::string path;
    if (path.empty())
    {
        const char* dir = getenv("QUARN_BENCH_DIR");
        path = std::string(dir && dir[0] ? dir : "/tmp") + "/quarn_bench_files.bin";
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131);
        for (uint64_t done = 0; done < kFileSize; done += chunk.size())
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                abort();
        close(fd);
        CreateFileSystem();
        CreateAsyncReadManager();
        atexit([] {
            DestroyAsyncReadManager();
            DestroyFileSystem();
            unlink(path.c_str());
        });
    }
    return path;
}

uint64_t RandomOffset(uint64_t& seed)
{
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return ((seed >> 20) % (kFileSize / kRandomBlock)) * kRandomBlock;
}

void BM_SequentialReadAccessor(benchmark::State& state)
{
    const std::string& path = BenchFile();
    std::vector<char> buffer(kSequentialBlock);
    FileAccessor accessor;
    if (!accessor.Open(path.c_str(), kFileOpenRead))
        abort();
    for (auto _ : state)
    {
        uint64_t got = 0;
        if (!accessor.Read(kSequentialBlock, buffer.data(), &got))
        {
            accessor.Seek(0, kFileSeekBegin);
            accessor.Read(kSequentialBlock, buffer.data(), &got);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kSequentialBlock);
}
BENCHMARK(BM_SequentialReadAccessor)->UseRealTime();

void BM_SequentialReadPread(benchmark::State& state)
{
    const std::string& path = BenchFile();
    std::vector<char> buffer(kSequentialBlock);
    int fd = open(path.c_str(), O_RDONLY);
    uint64_t offset = 0;
    for (auto _ : state)
    {
        if (offset >= kFileSize)
            offset = 0;
        benchmark::DoNotOptimize(pread(fd, buffer.data(), kSequentialBlock, static_cast<off_t>(offset)));
        offset += kSequentialBlock;
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * kSequentialBlock);
}
BENCHMARK(BM_SequentialReadPread)->UseRealTime();

void BM_RandomReadAsyncManager(benchmark::State& state)
{
    const std::string& path = BenchFile();
    std::vector<char> buffer(kRandomBlock);
    AsyncReadManager* manager = GetAsyncReadManager();
    AsyncReadCommand command;
    command.path = path.c_str();
    command.size = kRandomBlock;
    command.buffer = buffer.data();
    uint64_t seed = 1;
    for (auto _ : state)
    {
        command.offset = RandomOffset(seed);
        manager->Request(command);
        manager->WaitDone(command);
        if (command.status.load() != kAsyncReadDone)
            abort();
    }
    state.SetBytesProcessed(state.iterations() * kRandomBlock);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomReadAsyncManager)->UseRealTime();

// 64 commands in flight, as a loader queues a batch and waits for all of it.
void BM_RandomReadAsyncManagerBatch64(benchmark::State& state)
{
    const std::string& path = BenchFile();
    const int kBatch = 64;
    std::vector<char> buffer(kRandomBlock * kBatch);
    AsyncReadManager* manager = GetAsyncReadManager();
    std::vector<AsyncReadCommand> commands(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        commands[i].path = path.c_str();
        commands[i].size = kRandomBlock;
        commands[i].buffer = buffer.data() + i * kRandomBlock;
    }
    uint64_t seed = 1;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            commands[i].offset = RandomOffset(seed);
            manager->Request(commands[i]);
        }
        for (int i = 0; i < kBatch; ++i)
        {
            manager->WaitDone(commands[i]);
            if (commands[i].status.load() != kAsyncReadDone)
                abort();
        }
    }
    state.SetBytesProcessed(state.iterations() * kRandomBlock * kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RandomReadAsyncManagerBatch64)->UseRealTime();

void BM_RandomReadPread(benchmark::State& state)
{
    const std::string& path = BenchFile();
    std::vector<char> buffer(kRandomBlock);
    int fd = open(path.c_str(), O_RDONLY);
    uint64_t seed = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(pread(fd, buffer.data(), kRandomBlock, static_cast<off_t>(RandomOffset(seed))));
    close(fd);
    state.SetBytesProcessed(state.iterations() * kRandomBlock);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomReadPread)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
