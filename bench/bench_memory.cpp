// Labelled allocation against the C library heap: small allocate/free pairs under label
// Default, and TempAlloc pairs on the main thread's stack allocator.
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "bench/BenchPrograms.h"
#include <cstdlib>

namespace
{
// Sizes 16..256 in steps of 16, cycled so no single size class is measured alone.
inline size_t SizeAt(size_t i)
{
    return 16 + (i & 15) * 16;
}

void SetUpManager()
{
    GetMemoryManager().InitializeMainThread();
}

void BM_Malloc_Free(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state)
    {
        void* p = std::malloc(SizeAt(i++));
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_Malloc_Free);

void BM_LabelDefault_AllocateFree(benchmark::State& state)
{
    SetUpManager();
    size_t i = 0;
    for (auto _ : state)
    {
        void* p = AllocateMemory(SizeAt(i++), 16, kMemDefault, 0, "", __LINE__);
        benchmark::DoNotOptimize(p);
        FreeMemory(p, kMemDefault);
    }
}
BENCHMARK(BM_LabelDefault_AllocateFree);

void BM_TempAlloc_AllocateFree(benchmark::State& state)
{
    SetUpManager();
    size_t i = 0;
    for (auto _ : state)
    {
        void* p = AllocateMemory(SizeAt(i++), 16, kMemTempAlloc, 0, "", __LINE__);
        benchmark::DoNotOptimize(p);
        FreeMemory(p, kMemTempAlloc);
    }
}
BENCHMARK(BM_TempAlloc_AllocateFree);

// Several live blocks at once, freed in reverse order: closer to real temporary use.
void BM_Malloc_Free_Batch8(benchmark::State& state)
{
    void* blocks[8];
    size_t i = 0;
    for (auto _ : state)
    {
        for (void*& p : blocks)
            p = std::malloc(SizeAt(i++));
        benchmark::DoNotOptimize(blocks);
        for (int k = 7; k >= 0; --k)
            std::free(blocks[k]);
    }
}
BENCHMARK(BM_Malloc_Free_Batch8);

void BM_LabelDefault_Batch8(benchmark::State& state)
{
    SetUpManager();
    void* blocks[8];
    size_t i = 0;
    for (auto _ : state)
    {
        for (void*& p : blocks)
            p = AllocateMemory(SizeAt(i++), 16, kMemDefault, 0, "", __LINE__);
        benchmark::DoNotOptimize(blocks);
        for (int k = 7; k >= 0; --k)
            FreeMemory(blocks[k], kMemDefault);
    }
}
BENCHMARK(BM_LabelDefault_Batch8);

void BM_TempAlloc_Batch8(benchmark::State& state)
{
    SetUpManager();
    void* blocks[8];
    size_t i = 0;
    for (auto _ : state)
    {
        for (void*& p : blocks)
            p = AllocateMemory(SizeAt(i++), 16, kMemTempAlloc, 0, "", __LINE__);
        benchmark::DoNotOptimize(blocks);
        for (int k = 7; k >= 0; --k)
            FreeMemory(blocks[k], kMemTempAlloc);
    }
}
BENCHMARK(BM_TempAlloc_Batch8);
} // namespace

BENCHMARK_MAIN();
