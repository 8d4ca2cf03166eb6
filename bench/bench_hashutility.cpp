// HashUtility::FileHash32 of a 64 MiB file against nettle's MD5 over the same file read with
// read() into a 64 KiB buffer, in the same run (the file stays in the page cache). The target
// is at least 0.9x the reference's throughput.
#include "bench/BenchPrograms.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <nettle/md5.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include "game/HashUtility.h"
#include "platform/managed/Runtime.h"

namespace benchhashutility
{
const size_t kFileSize = size_t(64) << 20;

const std::string& ThePath()
{
    static std::string path;
    if (path.empty())
    {
        managed::Initialize("BenchDomain");
        char pattern[] = "/tmp/bench_hashutility_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        std::vector<uint8_t> chunk(1 << 20);
        std::mt19937 rng(99);
        for (size_t written = 0; written < kFileSize; written += chunk.size())
        {
            for (uint8_t& b : chunk)
                b = uint8_t(rng());
            if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size()))
                std::abort();
        }
        close(fd);
        path = pattern;
        std::atexit([] { unlink(ThePath().c_str()); });
    }
    return path;
}

int32_t ReferenceHash32(const char* path)
{
    const int fd = open(path, O_RDONLY);
    md5_ctx ctx;
    md5_init(&ctx);
    static uint8_t buffer[64 * 1024];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        md5_update(&ctx, size_t(n), buffer);
    close(fd);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    return int32_t(uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
                   uint32_t(digest[3]) << 24);
}
} // namespace benchhashutility

static void BM_HashUtilityFileHash32(benchmark::State& state)
{
    const std::string& path = benchhashutility::ThePath();
    if (VelmoraGame::HashUtility::FileHash32(path.c_str()) != benchhashutility::ReferenceHash32(path.c_str()))
    {
        state.SkipWithError("the hashes differ");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(VelmoraGame::HashUtility::FileHash32(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchhashutility::kFileSize));
}
BENCHMARK(BM_HashUtilityFileHash32)->Unit(benchmark::kMillisecond);

static void BM_ReferenceNettleMd5Read(benchmark::State& state)
{
    const std::string& path = benchhashutility::ThePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(benchhashutility::ReferenceHash32(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchhashutility::kFileSize));
}
BENCHMARK(BM_ReferenceNettleMd5Read)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
