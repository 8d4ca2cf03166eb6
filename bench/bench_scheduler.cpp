// The main-thread scheduler against the plain forms it replaces: posting from four threads
// into the drain against a mutex-guarded vector of std::function, and an empty drain with 100
// frame listeners against a loop over 100 std::function objects.
#include "bench/BenchPrograms.h"
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Runtime.h"

namespace benchscheduler_detail
{
const int kThreads = 4;
const int kPerThread = 25000;

void Start()
{
    static bool started = [] {
        managed::Initialize("Bench Domain");
        VelmoraRuntime::Scheduler::ClearAll();
        return true;
    }();
    (void)started;
}

// Four posting threads and this thread draining until every action ran.
template <typename Post, typename Drain>
void PostAndDrain(benchmark::State& state, Post post, Drain drain)
{
    std::atomic<int64_t> ran{0};
    for (auto _ : state)
    {
        ran = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i)
                    post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
        while (ran.load(std::memory_order_relaxed) < int64_t(kThreads) * kPerThread)
            drain();
        for (std::thread& t : threads)
            t.join();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
} // namespace benchscheduler_detail

static void BM_PostToMainThread_Scheduler(benchmark::State& state)
{
    benchscheduler_detail::Start();
    benchscheduler_detail::PostAndDrain(
        state, [](auto f) { VelmoraRuntime::Scheduler::PostToMainThread(f); },
        [] { VelmoraRuntime::Scheduler::Drain(); });
}
BENCHMARK(BM_PostToMainThread_Scheduler)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PostToMainThread_MutexVector(benchmark::State& state)
{
    std::mutex lock;
    std::vector<std::function<void()>> posted, working;
    benchscheduler_detail::PostAndDrain(
        state,
        [&](auto f) {
            std::lock_guard<std::mutex> hold(lock);
            posted.push_back(f);
        },
        [&] {
            {
                std::lock_guard<std::mutex> hold(lock);
                for (auto& a : posted)
                    working.push_back(std::move(a));
                posted.clear();
            }
            for (auto& a : working)
                a();
            working.clear();
        });
}
BENCHMARK(BM_PostToMainThread_MutexVector)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EmptyDrain100Listeners_Scheduler(benchmark::State& state)
{
    benchscheduler_detail::Start();
    VelmoraRuntime::Scheduler::ClearAll();
    int64_t ticks = 0;
    for (int i = 0; i < 100; ++i)
        VelmoraRuntime::Scheduler::AddFrameListener([&ticks] { ++ticks; });
    for (auto _ : state)
        VelmoraRuntime::Scheduler::Drain();
    benchmark::DoNotOptimize(ticks);
    VelmoraRuntime::Scheduler::ClearAll();
}
BENCHMARK(BM_EmptyDrain100Listeners_Scheduler);

static void BM_EmptyDrain100Listeners_StdFunctionLoop(benchmark::State& state)
{
    int64_t ticks = 0;
    std::vector<std::function<void()>> listeners;
    for (int i = 0; i < 100; ++i)
        listeners.push_back([&ticks] { ++ticks; });
    for (auto _ : state)
        for (auto& f : listeners)
            f();
    benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_EmptyDrain100Listeners_StdFunctionLoop);

BENCHMARK_MAIN();
