// Labelled allocation against the C library heap: small allocate/free pairs under label
// Default, and TempAlloc pairs on the main thread's stack allocator; the fallback heap's own pool
// pairs; and frees of the fallback heap's large blocks while many of its pools and large blocks
// are alive.
#include "engine/core/memory/DynamicHeapAllocator.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "bench/BenchPair.h"
#include "bench/BenchPrograms.h"
#include <cstdlib>
#include <vector>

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

// The fallback heap's pool pair itself (the heap as the memory manager makes it): the cost
// its free's check that the pointer starts a live block adds where nothing else is measured.
void BM_FallbackHeap_PoolAllocateFree(benchmark::State& state)
{
    DynamicHeapAllocator heap(1024 * 1024, 0, true, "BENCH_HEAP");
    void* keep = heap.Allocate(64, 16); // holds the pool between the pairs
    size_t i = 0;
    for (auto _ : state)
    {
        void* p = heap.Allocate(SizeAt(i++), 16);
        benchmark::DoNotOptimize(p);
        heap.Deallocate(p);
    }
    heap.Deallocate(keep);
}
BENCHMARK(BM_FallbackHeap_PoolAllocateFree);

// 4096 live blocks over several pools, one freed and taken again at a random place each turn:
// the free's check reads a line of its own in memory that is not hot.
void BM_FallbackHeap_PoolChurn(benchmark::State& state)
{
    DynamicHeapAllocator heap(1024 * 1024, 0, true, "BENCH_HEAP");
    std::vector<void*> live(4096);
    for (size_t k = 0; k < live.size(); ++k)
        live[k] = heap.Allocate(SizeAt(k) * 4, 16);
    uint32_t seed = 12345;
    size_t i = 0;
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        void*& slot = live[(seed >> 8) & 4095];
        heap.Deallocate(slot);
        slot = heap.Allocate(SizeAt(i++) * 4, 16);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : live)
        heap.Deallocate(p);
}
BENCHMARK(BM_FallbackHeap_PoolChurn);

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

// Frees among many live blocks: the fallback heap holds N pools and N large blocks
// for the whole run; each side's turn frees 64 large blocks taken just before (untimed), half
// under their own label and half under Default, whose allocator does not hold them (the
// manager then finds the owner by address). The hand side frees blocks of the same sizes
// taken from the C heap. An ownership look-up that walks the live pools and blocks makes the
// engine's turn grow with N; the C heap's free does not. The target holds the growth and the
// by-address half's fixed cost: asking the label's allocator and each registered allocator
// before the fallback heap, each under its own lock, where the C heap's free of a block it
// knows is a few stores.
void BM_FreeAmongManyPools(benchmark::State& state)
{
    SetUpManager();
    MemoryManager& manager = GetMemoryManager();
    DynamicHeapAllocator& heap = *manager.GetFallbackAllocator();
    const int pools = int(state.range(0));
    const size_t kPoolFiller = 250000; // below a quarter of the pool: four share a pool
    const size_t kLarge = 300000;      // a quarter of the pool or more: a block of its own
    const int kTurn = 64;

    std::vector<void*> background;
    const int poolsBefore = heap.GetPoolCount();
    while (heap.GetPoolCount() < poolsBefore + pools)
        background.push_back(AllocateMemory(kPoolFiller, 16, kMemBootstrap, 0, "", __LINE__));
    for (int i = 0; i < pools; ++i)
        background.push_back(AllocateMemory(kLarge, 16, kMemBootstrap, 0, "", __LINE__));

    std::vector<void*> engineBlocks;
    std::vector<void*> handBlocks;
    int64_t engineFreed = 0;
    int64_t handFreed = 0;
    // Taken in turns, so that neither side's blocks lie at the top of the C heap (whose free
    // would give memory back to the system) more than the other's.
    auto prepare = [&] {
        const bool engineEmpty = engineBlocks.empty();
        const bool handEmpty = handBlocks.empty();
        for (int i = 0; i < kTurn; ++i)
        {
            if (engineEmpty)
                engineBlocks.push_back(AllocateMemory(kLarge, 16, kMemBootstrap, 0, "", __LINE__));
            if (handEmpty)
                handBlocks.push_back(std::malloc(kLarge));
        }
    };
    BenchPair(
        state, 12.0, prepare,
        [&] {
            const int before = heap.GetNumberOfAllocations();
            for (size_t i = 0; i < engineBlocks.size(); ++i)
                FreeMemory(engineBlocks[i], (i & 1) != 0 ? kMemDefault : kMemBootstrap);
            engineFreed += before - heap.GetNumberOfAllocations();
            engineBlocks.clear();
        },
        [&] {
            for (void* p : handBlocks)
                std::free(p);
            handFreed += int64_t(handBlocks.size());
            handBlocks.clear();
        });
    for (void* p : engineBlocks)
        FreeMemory(p, kMemBootstrap);
    for (void* p : handBlocks)
        std::free(p);
    for (void* p : background)
        FreeMemory(p, kMemBootstrap);
    // Both sides freed every block they were given, the engine's through its own heap.
    if (engineFreed != handFreed || heap.GetPoolCount() != poolsBefore)
        state.SkipWithError("the sides freed different numbers of blocks");
    BenchWorkSize(state, pools);
}
BENCHMARK(BM_FreeAmongManyPools)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
