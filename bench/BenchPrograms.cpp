// The entry point of a program that holds several benchmark sources (BenchPrograms.h): run as
// bench_<area> (the link bench/bench_<area>, or `<program> bench_<area> ...`), it registers the
// benchmarks of bench_<area>.cpp alone and runs them as that source's own program did.
#include "bench/BenchPrograms.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The library's own registration, not the holding one.
#undef RegisterBenchmarkInternal

namespace
{
struct BenchSource
{
    std::vector<benchmark::internal::Benchmark*> held;
    int (*entry)(int, char**) = nullptr;
};

std::map<std::string, BenchSource>& Sources()
{
    static std::map<std::string, BenchSource> sources;
    return sources;
}

// "…/bench/bench_culling.cpp" -> "bench_culling"
std::string SourceName(const char* file)
{
    std::string name = file;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int DefaultEntry(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace

namespace benchmark::internal
{
Benchmark* QuarnBenchHold(const char* file, Benchmark* bench)
{
    Sources()[SourceName(file)].held.push_back(bench);
    return bench;
}

bool QuarnBenchOwnMain(const char* file, int (*entry)(int, char**))
{
    Sources()[SourceName(file)].entry = entry;
    return true;
}
} // namespace benchmark::internal

int main(int argc, char** argv)
{
    std::map<std::string, BenchSource>& sources = Sources();
    std::string name = BaseName(argc > 0 ? argv[0] : "");
    if (sources.find(name) == sources.end() && argc > 1 && sources.find(argv[1]) != sources.end())
    {
        // `<program> bench_<area> args...`: run as bench_<area> with the rest.
        name = argv[1];
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    auto found = sources.find(name);
    if (found == sources.end())
    {
        std::fprintf(stderr, "%s: run it as one of its benchmark programs (a link of that name, or as the first "
                             "argument):\n", name.c_str());
        for (const auto& [each, source] : sources)
            std::fprintf(stderr, "  %s\n", each.c_str());
        return 2;
    }
    for (auto& [each, source] : sources)
    {
        for (benchmark::internal::Benchmark* bench : source.held)
        {
            if (each == name)
                benchmark::internal::RegisterBenchmarkInternal(bench);
            else
                delete bench;
        }
        source.held.clear();
    }
    return found->second.entry ? found->second.entry(argc, argv) : DefaultEntry(argc, argv);
}
