// The job queue's scheduling rule, in one run (on 1 and 4 processors):
// - a frame's set of 100 small items (about half a microsecond each) through RunJobForEach,
//   through the one-job-per-item schedule-and-wait pattern, and a plain loop on the caller;
// - a set of 1,000 items of about two microseconds (worth the workers) the same three ways (the
//   pair over the caller's loop also 4,000 and 16,000 of them);
// - an idle client: one small set per 4 ms frame, the rest of the frame asleep; the process's
//   CPU time per frame (all threads) against the work's own time, so that spinning workers show;
// - a small batch: 3 jobs of about 10 us each on 1 and 4 processors, back to back as a frame
//   loop issues them and after about 1 ms of caller work (the workers asleep), through
//   RunJobForEach and ScheduleJobForEach + SyncFence, against the same jobs on the caller and
//   against hand-rolled std::threads waiting on an atomic epoch (spinning for ever, and spinning
//   the same bounded while before sleeping on the epoch).
#include "bench/BenchPrograms.h"
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>
#include "engine/core/threads/Thread.h"
#include "BenchCores.h"
#include "BenchJobCores.h"
#include "BenchPair.h"
#include "BenchSkip.h"
#include "engine/player/jobs/JobQueue.h"

namespace benchjobqueue
{
std::vector<float> g_Out(16000);
uint32_t g_Rounds = 0;

// About `g_Rounds` dependent multiply-adds: a fixed amount of work per item.
void Item(void*, uint32_t index)
{
    float x = float(index) * 0.001f;
    for (uint32_t i = 0; i < g_Rounds; ++i)
        x = x * 0.999f + 0.5f;
    g_Out[index] = x;
}


double ProcessCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Arg 0: the processors the case runs on (its job system made for them, see BenchJobCores.h);
// arg 1: items; the item size follows the item count (see the header).
void SetWork(benchmark::State& state)
{
    g_Rounds = state.range(1) >= 1000 ? 800 : 200;
}
} // namespace benchjobqueue

static void BM_RunJobForEach(benchmark::State& state)
{
    namespace b = benchjobqueue;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), false);
    if (!jobs.Ok())
        return;
    b::SetWork(state);
    const uint32_t items = uint32_t(state.range(1));
    for (auto _ : state)
        RunJobForEach(&b::Item, nullptr, items, 16);
}
BENCHMARK(BM_RunJobForEach)->Args({1, 100})->Args({4, 100})->Args({1, 1000})->Args({4, 1000})->UseRealTime();

static void BM_JobPerItemScheduleAndWait(benchmark::State& state)
{
    namespace b = benchjobqueue;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), false);
    if (!jobs.Ok())
        return;
    b::SetWork(state);
    const uint32_t items = uint32_t(state.range(1));
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &b::Item, nullptr, items, nullptr);
        SyncFence(fence);
    }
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

// RunJobForEach (held to its processors) and the plain loop on the caller alternating in one
// run: "ratio" is RunJobForEach's wall time over the loop's. Args as above.
static void BM_RunJobForEachOverCallerLoop(benchmark::State& state)
{
    namespace b = benchjobqueue;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), false);
    if (!jobs.Ok())
        return;
    b::SetWork(state);
    const uint32_t items = uint32_t(state.range(1));
    BenchPair(
        state, [] {}, [items] { RunJobForEach(&b::Item, nullptr, items, 16); },
        [items] {
            for (uint32_t i = 0; i < items; ++i)
                b::Item(nullptr, i);
        });
    // The sets of the larger items (their size is the same from 1,000 on) are one pair at three
    // sizes; the small set's items are of another size.
    if (items >= 1000)
        BenchWorkSize(state, double(items));
}
BENCHMARK(BM_RunJobForEachOverCallerLoop)
    ->Args({1, 100})
    ->Args({4, 100})
    ->Args({1, 1000})
    ->Args({4, 1000})
    ->Args({1, 4000})
    ->Args({4, 4000})
    ->Args({1, 16000})
    ->Args({4, 16000})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// Counters: cpu_us (the process's CPU time per frame, every thread) and work_us (the same set
// on the caller alone, measured before).
static void BM_IdleClientFrame(benchmark::State& state)
{
    namespace b = benchjobqueue;
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    BenchJobSystemOnCores jobs(state, int(state.range(0)), false);
    if (!jobs.Ok())
        return;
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
}
BENCHMARK(BM_IdleClientFrame)->Arg(1)->Arg(4)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// A small batch: 3 jobs of about 10 us.

namespace benchbatch
{
const uint32_t kJobs = 3;
const int64_t kSpinNanoseconds = 25000; // the hand pool's bounded look, as long as the queue's

struct alignas(64) Slot
{
    double value;
    int64_t started; // when the job began, and on which thread: where a batch's time goes
    const void* thread;
};
Slot g_Slots[8];
uint64_t g_JobRounds = 0;
double g_JobMicroseconds = 0.0;

inline int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A dependent chain of multiply-adds: real arithmetic of a fixed length, its result stored.
double Chain(uint64_t rounds, double seed)
{
    double x = seed;
    for (uint64_t i = 0; i < rounds; ++i)
        x = x * 0.9999999 + 0.25;
    return x;
}

thread_local char t_ThreadMarker;

void Job(uint32_t index)
{
    g_Slots[index].started = Now();
    g_Slots[index].thread = &t_ThreadMarker;
    g_Slots[index].value = Chain(g_JobRounds, double(index));
}

void JobForEach(void*, uint32_t index)
{
    Job(index);
}

// Sizes a job to about 10 us on this machine (the fastest of several tries) once.
void Calibrate()
{
    if (g_JobRounds != 0)
        return;
    const uint64_t probe = 20000;
    int64_t best = INT64_MAX;
    for (int i = 0; i < 50; ++i)
    {
        const int64_t start = Now();
        g_Slots[7].value = Chain(probe, double(i));
        best = std::min(best, Now() - start);
    }
    g_JobRounds = uint64_t(double(probe) * 10000.0 / double(best < 1 ? 1 : best));
    best = INT64_MAX;
    for (int i = 0; i < 50; ++i)
    {
        const int64_t start = Now();
        Job(0);
        best = std::min(best, Now() - start);
    }
    g_JobMicroseconds = double(best) * 1e-3;
}

// About 1 ms of caller work between batches: the workers' bounded look ends and they sleep.
void Gap()
{
    g_Slots[6].value = Chain(g_JobRounds * 100, g_Slots[6].value);
}

bool CheckSlots()
{
    for (uint32_t i = 0; i < kJobs; ++i)
        if (g_Slots[i].value != Chain(g_JobRounds, double(i)))
            return false;
    return true;
}

void ClearSlots()
{
    for (uint32_t i = 0; i < kJobs; ++i)
        g_Slots[i].value = 0.0;
}

// Times each batch alone (the gap is not timed) and reports the mean cost above the work (one
// job's time on 3 or more processors, all three on one), when the last job began after the
// batch did (last_start_us) and on how many threads the jobs ran.
template <typename Batch>
void TimeBatches(benchmark::State& state, int cores, bool gap, Batch&& batch)
{
    ClearSlots();
    double total = 0.0;
    double lastStart = 0.0;
    double threads = 0.0;
    double callerJobs = 0.0;
    for (auto _ : state)
    {
        if (gap)
            Gap();
        const int64_t start = Now();
        batch();
        const double seconds = double(Now() - start) * 1e-9;
        state.SetIterationTime(seconds);
        total += seconds;
        int64_t last = start;
        int distinct = 0;
        for (uint32_t i = 0; i < kJobs; ++i)
        {
            last = std::max(last, g_Slots[i].started);
            bool seen = false;
            for (uint32_t k = 0; k < i; ++k)
                seen = seen || g_Slots[k].thread == g_Slots[i].thread;
            distinct += seen ? 0 : 1;
        }
        lastStart += double(last - start) * 1e-3;
        int onCaller = 0;
        for (uint32_t i = 0; i < kJobs; ++i)
            onCaller += g_Slots[i].thread == &t_ThreadMarker ? 1 : 0;
        callerJobs += double(onCaller);
        threads += double(distinct);
    }
    if (!CheckSlots())
        state.SkipWithError("the batch did not compute every job");
    const double mean = total / double(state.iterations()) * 1e6;
    const double ideal = g_JobMicroseconds * double(kJobs) / double(std::min<int>(cores, int(kJobs)));
    state.counters["job_us"] = g_JobMicroseconds;
    state.counters["over_us"] = mean - ideal;
    state.counters["last_start_us"] = lastStart / double(state.iterations());
    state.counters["threads"] = threads / double(state.iterations());
    state.counters["caller_jobs"] = callerJobs / double(state.iterations());
}

// Hand-rolled pool: `helpers` std::threads wait for an epoch to change, then claim job indices
// from one counter with the caller. Spinning for ever is the lower bound of a wake-up; the
// bounded form looks as long as the job queue's workers do and then sleeps on the epoch (a
// futex), as a careful programmer keeping idle cost near zero would.
class HandPool
{
public:
    HandPool(int helpers, bool sleeps) : m_Sleeps(sleeps)
    {
        for (int i = 0; i < helpers; ++i)
            m_Threads.emplace_back([this] { Loop(); });
    }
    ~HandPool()
    {
        m_Quit.store(true, std::memory_order_release);
        m_Epoch.fetch_add(1, std::memory_order_seq_cst);
        Wake();
        for (std::thread& t : m_Threads)
            t.join();
    }

    void Run()
    {
        if (m_Threads.empty())
        {
            for (uint32_t i = 0; i < kJobs; ++i)
                Job(i);
            return;
        }
        m_Done.store(0, std::memory_order_relaxed);
        m_Next.store(0, std::memory_order_relaxed);
        m_Epoch.fetch_add(1, std::memory_order_seq_cst);
        if (m_Sleeps && m_Sleepers.load(std::memory_order_seq_cst) > 0)
            Wake();
        Claim();
        while (m_Done.load(std::memory_order_acquire) < kJobs)
            Thread::YieldProcessor();
    }

private:
    void Wake()
    {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Epoch), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    }
    void Claim()
    {
        for (uint32_t i; (i = m_Next.fetch_add(1, std::memory_order_relaxed)) < kJobs;)
        {
            Job(i);
            m_Done.fetch_add(1, std::memory_order_release);
        }
    }
    void Loop()
    {
        // The epoch the pool began with: a thread that starts after the first batch then joins
        // it rather than sleeping through the epoch it missed.
        uint32_t seen = 0;
        for (;;)
        {
            const int64_t until = Now() + kSpinNanoseconds;
            uint32_t epoch;
            for (int round = 0; (epoch = m_Epoch.load(std::memory_order_acquire)) == seen; ++round)
            {
                if (m_Sleeps && (round & 15) == 15 && Now() >= until)
                {
                    m_Sleepers.fetch_add(1, std::memory_order_seq_cst);
                    if (m_Epoch.load(std::memory_order_seq_cst) == seen)
                        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Epoch), FUTEX_WAIT_PRIVATE, seen, nullptr,
                                nullptr, 0);
                    m_Sleepers.fetch_sub(1, std::memory_order_seq_cst);
                }
                else
                    Thread::YieldProcessor();
            }
            seen = epoch;
            if (m_Quit.load(std::memory_order_acquire))
                return;
            Claim();
        }
    }

    bool m_Sleeps;
    std::vector<std::thread> m_Threads;
    alignas(64) std::atomic<uint32_t> m_Epoch{0};
    alignas(64) std::atomic<uint32_t> m_Next{0};
    alignas(64) std::atomic<uint32_t> m_Done{0};
    std::atomic<int32_t> m_Sleepers{0};
    std::atomic<bool> m_Quit{false};
};

// Arg 0: processors; arg 1: 1 = about 1 ms of caller work before each batch.
template <typename Body>
void OnCores(benchmark::State& state, Body&& body)
{
    Calibrate();
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    DestroyJobSystem();
    {
        BenchCoreLimit limit(int(state.range(0)));
        if (!limit.Ok())
            BenchSkip(state, limit.Error());
        CreateJobSystem();
        body(int(state.range(0)), state.range(1) != 0);
        state.counters["workers"] = double(GetJobQueueThreadCount());
        DestroyJobSystem();
    }
}
} // namespace benchbatch

static void BM_Batch3RunJobForEach(benchmark::State& state)
{
    namespace b = benchbatch;
    b::OnCores(state, [&](int cores, bool gap) {
        b::TimeBatches(state, cores, gap, [] { RunJobForEach(&b::JobForEach, nullptr, b::kJobs, 1); });
    });
}

static void BM_Batch3ScheduleAndSync(benchmark::State& state)
{
    namespace b = benchbatch;
    b::OnCores(state, [&](int cores, bool gap) {
        b::TimeBatches(state, cores, gap, [] {
            JobFence fence;
            ScheduleJobForEach(fence, &b::JobForEach, nullptr, b::kJobs, nullptr);
            SyncFence(fence);
        });
    });
}

static void BM_Batch3Serial(benchmark::State& state)
{
    namespace b = benchbatch;
    b::Calibrate();
    b::TimeBatches(state, 1, state.range(1) != 0, [] {
        for (uint32_t i = 0; i < b::kJobs; ++i)
            b::Job(i);
    });
}

static void BM_Batch3HandSpin(benchmark::State& state)
{
    namespace b = benchbatch;
    b::OnCores(state, [&](int cores, bool gap) {
        b::HandPool pool(std::min(cores, int(b::kJobs)) - 1, false);
        b::TimeBatches(state, cores, gap, [&] { pool.Run(); });
    });
}

static void BM_Batch3HandSpinThenSleep(benchmark::State& state)
{
    namespace b = benchbatch;
    b::OnCores(state, [&](int cores, bool gap) {
        b::HandPool pool(std::min(cores, int(b::kJobs)) - 1, true);
        b::TimeBatches(state, cores, gap, [&] { pool.Run(); });
    });
}

// Back to back (as a frame loop issues them) and after about 1 ms of caller work; the gap cases
// run a fixed number of batches, since the untimed gap would otherwise dominate the run.
#define BATCH3_ARGS(name)                                                                                 \
    BENCHMARK(name)->Args({1, 0})->Args({4, 0})->UseManualTime()->Unit(benchmark::kMicrosecond);      \
    BENCHMARK(name)->Args({1, 1})->Args({4, 1})->Iterations(1500)->UseManualTime()->Unit(benchmark::kMicrosecond)
BATCH3_ARGS(BM_Batch3RunJobForEach);
BATCH3_ARGS(BM_Batch3ScheduleAndSync);
BENCHMARK(BM_Batch3Serial)->Args({1, 0})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batch3Serial)->Args({1, 1})->Iterations(1500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BATCH3_ARGS(BM_Batch3HandSpin);
BATCH3_ARGS(BM_Batch3HandSpinThenSleep);

BENCHMARK_MAIN();
