// Job system and player loop costs: an empty job scheduled and waited for, a parallel-for
// over 1M floats on every worker against the same loop on one thread, and one empty frame.
#include "bench/BenchPrograms.h"

#include <cmath>
#include <vector>
#include "engine/core/threads/JobQueueAccess.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"

namespace
{
const uint32_t kFloatCount = 1u << 20;

void EnsureJobQueue()
{
    if (!JobQueueExists())
        CreateJobQueue("Quarn Job System", "Worker Thread", -1);
}

void EmptyJob(void*) {}

void BM_ScheduleAndCompleteEmptyJob(benchmark::State& state)
{
    EnsureJobQueue();
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJob(fence, EmptyJob, nullptr);
        SyncFence(fence);
    }
    state.counters["workers"] = double(GetJobQueueThreadCount());
}
BENCHMARK(BM_ScheduleAndCompleteEmptyJob);

// Enough arithmetic per element that the loop is bound by computation, not memory.
inline void Transform(float* data, uint32_t begin, uint32_t end)
{
    for (uint32_t i = begin; i < end; ++i)
    {
        float x = data[i];
        for (int k = 0; k < 8; ++k)
            x = std::sqrt(x * x + 1.0f) * 0.5f + std::sin(x) * 0.25f;
        data[i] = x;
    }
}

struct ParallelData
{
    float* values;
    JobRange ranges[16];
};

void TransformRange(void* userData, uint32_t index)
{
    ParallelData* d = static_cast<ParallelData*>(userData);
    const JobRange& r = d->ranges[index];
    Transform(d->values, uint32_t(r.startIndex), uint32_t(r.startIndex + r.indexCount));
}

void BM_ParallelForOneThread(benchmark::State& state)
{
    std::vector<float> values(kFloatCount, 0.5f);
    for (auto _ : state)
    {
        Transform(values.data(), 0, kFloatCount);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFloatCount);
}
BENCHMARK(BM_ParallelForOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelForAllWorkers(benchmark::State& state)
{
    EnsureJobQueue();
    std::vector<float> values(kFloatCount, 0.5f);
    ParallelData data;
    data.values = values.data();
    // As many jobs as the job-count rule allows (at most 16), so that a busy core holds up less.
    uint32_t jobs = SplitIntoJobRanges(data.ranges, kFloatCount, kFloatCount / 16);
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobForEach(fence, TransformRange, &data, jobs, nullptr);
        SyncFence(fence);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFloatCount);
    state.counters["workers"] = double(GetJobQueueThreadCount());
    state.counters["jobs"] = double(jobs);
}
BENCHMARK(BM_ParallelForAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyPlayerLoopFrame(benchmark::State& state)
{
    for (auto& slot : PlayerLoopCallbacks.slots)
        slot = nullptr;
    for (auto _ : state)
        PlayerLoop();
}
BENCHMARK(BM_EmptyPlayerLoopFrame);
} // namespace

BENCHMARK_MAIN();
