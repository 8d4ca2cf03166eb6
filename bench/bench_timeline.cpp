// The per-frame scheduling of a timeline of 1000 clips on 20 tracks: the interval-tree query with
// the enable and weight of every covering clip, against a hand-written linear scan of the same
// intervals that enables and weights the same clips.
#include "bench/BenchPrograms.h"
#include <vector>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "platform/managed/Runtime.h"

namespace
{
using namespace QuarnEngine::Timeline;
namespace ops = QuarnEngine::Playables::PlayableOps;

const int kTracks = 20;
const int kClipsPerTrack = 50;
const double kClipLength = 0.5;
const double kTimelineLength = kClipsPerTrack * kClipLength;
const int kFramesPerPass = 600;

void EnsureStarted()
{
    static const bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        RegisterPlayableScriptingCalls();
        QuarnEngine::Playables::RegisterPlayableScriptingClasses();
        RegisterTimelineAssembly();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.Timeline.dll")->image);
        BuildCoreScriptingClasses();
        CreateDirectorManager();
        return true;
    }();
    (void)started;
}

// One compiled timeline: a root, one mixer per track, one scheduled clip per clip. Clips on a
// track follow each other with a small shift per track, so 20 clips cover every time.
struct Timeline
{
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableHandle root = PlayableHandle::Null();
    managed::Ref<SequencePlayable> behaviour;
    std::vector<managed::Ref<SequenceClip>> clips;
    std::vector<managed::Ref<ScheduledClip>> items;

    Timeline()
    {
        EnsureStarted();
        PlayableGraph::Create(GetDirectorManager(), graph);
        behaviour = managed::New<SequencePlayable>();
        root = ops::CreateScript(graph, behaviour.Get(), kTracks);
        for (int t = 0; t < kTracks; ++t)
        {
            const PlayableHandle mixer = ops::Create(graph, kClipsPerTrack);
            ops::Connect(graph, mixer, 0, root, t);
            for (int c = 0; c < kClipsPerTrack; ++c)
            {
                managed::Ref<SequenceClip> clip = managed::New<SequenceClip>();
                clip->SetStart(c * kClipLength + t * 0.01);
                clip->SetDuration(kClipLength);
                const PlayableHandle playable = ops::Create(graph, 0);
                managed::Ref<ScheduledClip> item = managed::New<ScheduledClip>(clip.Get(), playable, mixer);
                ops::Connect(graph, playable, 0, mixer, c);
                behaviour->m_IntervalTree.Add(item.Get());
                clips.push_back(clip);
                items.push_back(item);
            }
        }
    }
    ~Timeline() { PlayableGraph::Destroy(graph); }
};

double FrameTime(int frame)
{
    return kTimelineLength * double(frame % kFramesPerPass) / double(kFramesPerPass);
}

void BM_TimelineScheduleTree(benchmark::State& state)
{
    Timeline timeline;
    const ScriptFrameInfo info{};
    int frame = 0;
    for (auto _ : state)
    {
        ops::SetTime(timeline.root, FrameTime(frame++));
        timeline.behaviour->Evaluate(timeline.root, info);
    }
    state.counters["active"] = double(timeline.behaviour->m_ActiveItems.size());
}
BENCHMARK(BM_TimelineScheduleTree);

// The same frames by hand: every interval tested, the dropped ones disabled, the covering ones
// enabled and weighted. The intervals are read once, as the tree reads them at its rebuild.
void BM_TimelineLinearScan(benchmark::State& state)
{
    Timeline timeline;
    struct Interval
    {
        int64_t start;
        int64_t end;
        ScheduledClip* item;
        bool active;
    };
    std::vector<Interval> intervals;
    for (const managed::Ref<ScheduledClip>& item : timeline.items)
        intervals.push_back(Interval{item->GetStartTicks().m_Ticks, item->GetEndTicks().m_Ticks, item.Get(), false});
    const ScriptFrameInfo info{};
    int frame = 0;
    size_t active = 0;
    for (auto _ : state)
    {
        const double t = FrameTime(frame++);
        ops::SetTime(timeline.root, t);
        const double now = ops::GetTime(timeline.root);
        const int64_t ticks = TimeTicks::FromSeconds(now).m_Ticks;
        active = 0;
        for (Interval& i : intervals)
        {
            const bool inside = i.start <= ticks && ticks < i.end;
            if (inside)
            {
                i.item->EvaluateAt(now, info);
                ++active;
            }
            else if (i.active)
                i.item->SetEnable(false);
            i.active = inside;
        }
    }
    state.counters["active"] = double(active);
}
BENCHMARK(BM_TimelineLinearScan);

// A scan over the scheduled items that asks each item for its interval every frame.
void BM_TimelineLinearScanOfItems(benchmark::State& state)
{
    Timeline timeline;
    std::vector<uint8_t> wasActive(timeline.items.size(), 0);
    const ScriptFrameInfo info{};
    int frame = 0;
    size_t active = 0;
    for (auto _ : state)
    {
        const double t = FrameTime(frame++);
        ops::SetTime(timeline.root, t);
        const double now = ops::GetTime(timeline.root);
        const TimeTicks ticks = TimeTicks::FromSeconds(now);
        active = 0;
        for (size_t i = 0; i < timeline.items.size(); ++i)
        {
            ScheduledClip* item = timeline.items[i].Get();
            const bool inside = item->GetStartTicks() <= ticks && ticks < item->GetEndTicks();
            if (inside)
            {
                item->EvaluateAt(now, info);
                ++active;
            }
            else if (wasActive[i])
                item->SetEnable(false);
            wasActive[i] = inside;
        }
    }
    state.counters["active"] = double(active);
}
BENCHMARK(BM_TimelineLinearScanOfItems);
} // namespace

BENCHMARK_MAIN();
