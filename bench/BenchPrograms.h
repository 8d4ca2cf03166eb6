// Several benchmark sources share one program, so that the build links the engine a few times
// rather than once per source. Each source keeps its program name (bench/<name> is a link to the
// shared program) and, run under that name, registers and runs its own benchmarks only: the
// registrations are held back here and made in main (BenchPrograms.cpp) for the invoked name.
// Every benchmark source includes it in place of <benchmark/benchmark.h> (bench/CMakeLists.txt checks).
#pragma once
#include <benchmark/benchmark.h>

namespace benchmark::internal
{
// Holds a benchmark registered by the source `file` until main knows which source is run.
Benchmark* QuarnBenchHold(const char* file, Benchmark* bench);
// A source's own entry point (in place of the default one), run when its name is invoked.
bool QuarnBenchOwnMain(const char* file, int (*entry)(int, char**));
} // namespace benchmark::internal

// Every registration macro of the library ends in this call: the source's file name comes along.
#undef RegisterBenchmarkInternal
#define RegisterBenchmarkInternal(bench) QuarnBenchHold(__FILE__, (bench))
// The shared program has the one main.
#undef BENCHMARK_MAIN
#define BENCHMARK_MAIN() static_assert(true, "")
// A source that needs its own main writes QUARN_BENCH_MAIN(argc, argv) { ... } in place of
// int main(int argc, char** argv) { ... }.
#define QUARN_BENCH_MAIN(argc, argv)                                                                \
    static int QuarnBenchEntry(int, char**);                                                        \
    [[maybe_unused]] static const bool s_QuarnBenchEntry =                                          \
        ::benchmark::internal::QuarnBenchOwnMain(__FILE__, &QuarnBenchEntry);                       \
    static int QuarnBenchEntry(int argc, char** argv)
