// First-launch extraction of one 64 MiB zip package of 2,000 files (32 KiB each, text-like
// bytes, deflated) against a minimal libzip loop over the same archive in the same run.
//
// - BM_ExtractPackage: ResourceExtractor::ExtractPackage into an emptied folder (its checks of
//   every entry name, 2 KiB reads, 8 KiB buffered output, the garbage collections).
// - BM_MinimalLoop: the baseline: zip_fopen_index, zip_fread into 64 KiB, write() per entry.
// Counter "MiB/s" is the payload rate. Files live in $QUARN_BENCH_DIR (default /tmp).
#include "bench/BenchPrograms.h"
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "game/ResourceExtractor.h"
#include "platform/managed/Runtime.h"

namespace bench_extraction_detail
{
const int kFiles = 2000;
const size_t kFileSize = (64u << 20) / kFiles;

std::string Folder()
{
    const char* dir = std::getenv("QUARN_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/bench_extraction_" + std::to_string(::getpid());
}

// Words from a small vocabulary with numbers: deflate keeps about a third.
std::string FileBytes(uint32_t seed)
{
    static const char* const words[] = {"level", "item", "name", "value", "sprite", "sound", "= ", "\n", "{", "}"};
    std::string out;
    out.reserve(kFileSize);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < kFileSize)
    {
        x = x * 1664525u + 1013904223u;
        out += words[(x >> 24) % 10];
        out += std::to_string((x >> 8) & 0xfff);
        out += ' ';
    }
    out.resize(kFileSize);
    return out;
}

const std::string& Package()
{
    static const std::string path = [] {
        const std::string folder = Folder();
        std::filesystem::create_directories(folder);
        const std::string zipPath = folder + "/package.zip";
        int code = 0;
        zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        std::vector<std::string> contents(kFiles);
        for (int i = 0; i < kFiles && z != nullptr; ++i)
        {
            contents[i] = FileBytes(uint32_t(i));
            const std::string name = "package/f" + std::to_string(i) + ".txt";
            zip_source_t* s = zip_source_buffer(z, contents[i].data(), contents[i].size(), 0);
            zip_file_add(z, name.c_str(), s, 0);
        }
        if (z != nullptr)
            zip_close(z);
        return zipPath;
    }();
    return path;
}

std::string FreshDestination()
{
    const std::string dest = Folder() + "/out";
    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    return dest;
}

void ReportRate(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles) * int64_t(kFileSize));
}
} // namespace bench_extraction_detail

static void BM_ExtractPackage(benchmark::State& state)
{
    namespace d = bench_extraction_detail;
    const std::string& zipPath = d::Package();
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string dest = d::FreshDestination();
        state.ResumeTiming();
        bool success = false;
        VelmoraGame::ResourceExtractor::ExtractPackage(zipPath, dest, "", success);
        if (!success)
            state.SkipWithError("extraction failed");
    }
    d::ReportRate(state);
}
BENCHMARK(BM_ExtractPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MinimalLoop(benchmark::State& state)
{
    namespace d = bench_extraction_detail;
    const std::string& zipPath = d::Package();
    std::vector<char> block(64 << 10);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string dest = d::FreshDestination();
        state.ResumeTiming();
        int code = 0;
        zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
        const zip_int64_t count = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < count; ++i)
        {
            const std::string out = dest + "/" + (zip_get_name(z, zip_uint64_t(i), 0) + 8);
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            for (zip_int64_t n; (n = zip_fread(f, block.data(), block.size())) > 0;)
                if (::write(fd, block.data(), size_t(n)) != n)
                    break;
            ::close(fd);
            zip_fclose(f);
        }
        zip_discard(z);
    }
    d::ReportRate(state);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

QUARN_BENCH_MAIN(argc, argv)
{
    managed::Initialize("Extraction Benchmark");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(bench_extraction_detail::Folder());
    return 0;
}
