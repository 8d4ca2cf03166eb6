// The job queue's scheduling rule, in one run (1 and 4 workers):
// - a frame's set of 100 small items (about half a microsecond each) through RunJobForEach,
//   through the one-job-per-item schedule-and-wait pattern, and a plain loop on the caller;
// - a set of 1,000 items of about two microseconds (worth the workers) the same three ways;
// - an idle client: one small set per 4 ms frame, the rest of the frame asleep; the process's
//   CPU time per frame (all threads) against the work's own time, so that spinning workers show.
#include <benchmark/benchmark.h>
#include <time.h>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "engine/player/jobs/JobQueue.h"

namespace benchjobqueue
{
std::vector<float> g_Out(1000);
uint32_t g_Rounds = 0;

// About `g_Rounds` dependent multiply-adds: a fixed amount of work per item.
void Item(void*, uint32_t index)
{
    float x = float(index) * 0.001f;
    for (uint32_t i = 0; i < g_Rounds; ++i)
        x = x * 0.999f + 0.5f;
    g_Out[index] = x;
}

void Start(int workers)
{
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    SetProcessorCountOverride(workers + 1);
    CreateJobSystem();
}

void Stop()
{
    DestroyJobSystem();
    SetProcessorCountOverride(0);
}

double ProcessCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Arg 0: workers; arg 1: items; the item size follows the item count (see the header).
void SetWork(benchmark::State& state)
{
    g_Rounds = state.range(1) >= 1000 ? 800 : 200;
}
} // namespace benchjobqueue

static void BM_RunJobForEach(benchmark::State& state)
{
    namespace b = benchjobqueue;
    b::Start(int(state.range(0)));
    b::SetWork(state);
    const uint32_t items = uint32_t(state.range(1));
    for (auto _ : state)
        RunJobForEach(&b::Item, nullptr, items, 16);
    b::Stop();
}
BENCHMARK(BM_RunJobForEach)->Args({1, 100})->Args({4, 100})->Args({1, 1000})->Args({4, 1000})->UseRealTime();

static void BM_JobPerItemScheduleAndWait(benchmark::State& state)
{
    namespace b = benchjobqueue;
    b::Start(int(state.range(0)));
    b::SetWork(state);
    const uint32_t items = uint32_t(state.range(1));
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &b::Item, nullptr, items, nullptr);
        SyncFence(fence);
    }
    b::Stop();
}
BENCHMARK(BM_JobPerItemScheduleAndWait)->Args({1, 100})->Args({4, 100})->Args({1, 1000})->Args({4, 1000})->UseRealTime();

static void BM_HandLoopOnCaller(benchmark::State& state)
{
    namespace b = benchjobqueue;
    b::SetWork(state);
    const uint32_t items = uint32_t(state.range(1));
    for (auto _ : state)
        for (uint32_t i = 0; i < items; ++i)
            b::Item(nullptr, i);
}
BENCHMARK(BM_HandLoopOnCaller)->Args({0, 100})->Args({0, 1000})->UseRealTime();

// Counters: cpu_us (the process's CPU time per frame, every thread) and work_us (the same set
// on the caller alone, measured before).
static void BM_IdleClientFrame(benchmark::State& state)
{
    namespace b = benchjobqueue;
    b::Start(int(state.range(0)));
    b::g_Rounds = 800;
    const uint32_t items = 200;
    const double workStart = b::ProcessCpuSeconds();
    for (int i = 0; i < 50; ++i)
        for (uint32_t k = 0; k < items; ++k)
            b::Item(nullptr, k);
    const double work = (b::ProcessCpuSeconds() - workStart) / 50.0;
    const double cpuStart = b::ProcessCpuSeconds();
    int64_t frames = 0;
    for (auto _ : state)
    {
        RunJobForEach(&b::Item, nullptr, items, 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        ++frames;
    }
    const double cpu = (b::ProcessCpuSeconds() - cpuStart) / double(frames);
    state.counters["cpu_us"] = cpu * 1e6;
    state.counters["work_us"] = work * 1e6;
    b::Stop();
}
BENCHMARK(BM_IdleClientFrame)->Arg(1)->Arg(4)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
