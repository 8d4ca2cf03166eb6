// Interval tree: 10,000 clips of random placement and length over 1,000 seconds, 100,000 FindAt
// queries at random times, against a scan of the same intervals kept sorted by start (stopping
// at the first start past the value). Both in the same run; "ratio" is scan / tree per query.
// Both give the same output: the tree stamps every item it finds with the query's mark, so the
// scan does too, and before timing the two are checked to find the same items for every query
// ("same_items"); "ratio_unstamped_scan" is the figure against a scan that leaves the stamps out.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>
#include "BenchPair.h"
#include "engine/animation/timeline/ScheduleTree.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/Runtime.h"

namespace benchintervaltree
{
using namespace QuarnEngine::Timeline;

const int kClips = 10000;
const int kQueries = 100000;
const double kLength = 1000.0;

class Clip : public ScheduledItem
{
    MANAGED_OBJECT(Clip)
public:
    Clip(double s, double d) : start(s), duration(d) {}
    double GetStart() override { return start; }
    double GetDuration() override { return duration; }
    void SetEnable(bool) override {}
    void EvaluateAt(double, const ScriptFrameInfo&) override {}
    double start;
    double duration;
};

void EnsureStarted()
{
    static const bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        return true;
    }();
    (void)started;
}

struct Span
{
    int64_t start;
    int64_t end;
    ScheduledItem* item;
};

// At 2,500, 10,000 and 40,000 clips on a timeline as much longer (the same clips at any time),
// with as many fewer queries (the same scanning a round). The scan's cost per query grows with
// the clips, the tree's with their logarithm: the speed-up grows with the size.
void BM_IntervalTreeAgainstSortedScan(benchmark::State& state)
{
    EnsureStarted();
    const int clipCount = int(state.range(0));
    const double length = kLength * double(clipCount) / double(kClips);
    const int queryCount = int(int64_t(kQueries) * kClips / clipCount);
    std::mt19937 random(20261219);
    std::uniform_real_distribution<double> startOf(0.0, length);
    std::uniform_real_distribution<double> lengthOf(0.1, 5.0);
    std::vector<managed::Ref<Clip>> clips;
    IntervalTree tree;
    std::vector<Span> sorted;
    for (int i = 0; i < clipCount; ++i)
    {
        clips.push_back(managed::New<Clip>(startOf(random), lengthOf(random)));
        tree.Add(clips.back().Get());
        sorted.push_back({clips.back()->GetStartTicks().m_Ticks, clips.back()->GetEndTicks().m_Ticks, clips.back().Get()});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<int64_t> queries;
    std::uniform_real_distribution<double> at(0.0, length + 5.0);
    for (int i = 0; i < queryCount; ++i)
        queries.push_back(QuarnEngine::Timeline::TimeTicks::FromSeconds(at(random)).m_Ticks);
    std::vector<ScheduledItem*> found;
    found.reserve(64);
    // The scan's hits, marked as the tree marks them.
    auto scan = [&sorted](int64_t v, int32_t mark, std::vector<ScheduledItem*>& out) {
        for (const Span& s : sorted)
        {
            if (s.start > v)
                break;
            if (v < s.end)
            {
                s.item->m_Stamp = mark;
                out.push_back(s.item);
            }
        }
    };
    bool sameItems = true;
    {
        std::vector<ScheduledItem*> fromScan;
        for (int i = 0; i < queryCount && sameItems; ++i)
        {
            found.clear();
            fromScan.clear();
            tree.FindAt(queries[size_t(i)], i, found);
            scan(queries[size_t(i)], i, fromScan);
            std::sort(found.begin(), found.end());
            std::sort(fromScan.begin(), fromScan.end());
            sameItems = found == fromScan;
        }
    }
    double unstampedSeconds = 0;
    double treeSeconds = 0;
    double scanSeconds = 0;
    int64_t hitsTree = 0;
    int64_t hitsScan = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < queryCount; ++i)
        {
            found.clear();
            tree.FindAt(queries[size_t(i)], i, found);
            hitsTree += int64_t(found.size());
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < queryCount; ++i)
        {
            found.clear();
            scan(queries[size_t(i)], i, found);
            hitsScan += int64_t(found.size());
        }
        auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < queryCount; ++i)
        {
            found.clear();
            const int64_t v = queries[size_t(i)];
            for (const Span& s : sorted)
            {
                if (s.start > v)
                    break;
                if (v < s.end)
                    found.push_back(s.item);
            }
            benchmark::DoNotOptimize(found.data());
        }
        auto t3 = std::chrono::steady_clock::now();
        treeSeconds += std::chrono::duration<double>(t1 - t0).count();
        scanSeconds += std::chrono::duration<double>(t2 - t1).count();
        unstampedSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    benchmark::DoNotOptimize(found.data());
    state.counters["tree_ns_per_query"] = treeSeconds / double(state.iterations()) / queryCount * 1e9;
    state.counters["scan_ns_per_query"] = scanSeconds / double(state.iterations()) / queryCount * 1e9;
    BenchRatioAtLeast(state, "ratio", scanSeconds / treeSeconds, 20.0);
    state.counters["same_hits"] = hitsTree == hitsScan ? 1 : 0;
    state.counters["same_items"] = sameItems ? 1 : 0;
    state.counters["ratio_unstamped_scan"] = unstampedSeconds / treeSeconds;
    BenchWorkSize(state, double(clipCount));
}
BENCHMARK(BM_IntervalTreeAgainstSortedScan)
    ->Arg(kClips)
    ->Arg(kClips / 4)
    ->Arg(kClips * 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
} // namespace benchintervaltree

BENCHMARK_MAIN();
