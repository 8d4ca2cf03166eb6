// Compilation of a timeline into one graph (solo rule, groups, parents, outputs, nested graphs)
// and the per-frame scheduling through the interval tree, driven by real director frames.
#include <cmath>
#include <sstream>
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace SequencePlayableTests
{
using namespace timelinetest;
using namespace QuarnEngine::Timeline;
namespace ops = QuarnEngine::Playables::PlayableOps;

struct Compiled : TimelineFixture
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph* Graph() { return HandleTarget<PlayableGraph>(graph); }
    Compiled() { PlayableGraph::Create(*manager, graph); }
    ~Compiled() override { PlayableGraph::Destroy(graph); }
    managed::Ref<SequenceTrack> Track(const char* name, SequenceTrack* parent = nullptr, managed::Class* klass = nullptr)
    {
        return AddTrack(timeline.Get(), klass != nullptr ? klass : TestTrackClass(), name, parent);
    }
    SequencePlayable* Behaviour(PlayableHandle root)
    {
        return dynamic_cast<SequencePlayable*>(ops::GetBehaviour(root).Get());
    }
    std::string OutputNames()
    {
        std::string out;
        for (int32_t i = 0; i < Graph()->GetOutputCount(); ++i)
        {
            PlayableOutput* o = Graph()->GetOutput(i);
            out += std::to_string(o->nameHash == ComputePlayableOutputNameHash("a") ? 'a' : '?');
        }
        return out;
    }
    // The clip playable a scheduled clip drives, by the tag of the clip's asset.
    PlayableHandle ClipPlayable(SequencePlayable* behaviour, SequenceClip* clip)
    {
        (void)behaviour;
        for (auto& entry : behaviour->m_PlayableCache)
        {
            const PlayableHandle mixer = entry.second.playable;
            for (int32_t i = 0; i < ops::GetInputCount(mixer); ++i)
            {
                const PlayableHandle input = ops::GetInput(mixer, i);
                ClipBehaviour* b = dynamic_cast<ClipBehaviour*>(ops::GetBehaviour(input).Get());
                if (b != nullptr && b->tag == static_cast<TestClipAsset*>(clip->m_Asset.Get())->tag)
                    return input;
            }
        }
        return PlayableHandle::Null();
    }
};

TEST_F(Compiled, OnlySoloedTracksAreCompiledAndGetOutputs)
{
    const char* names[] = {"t0", "t1", "t2", "t3", "t4"};
    for (int i = 0; i < 5; ++i)
    {
        managed::Ref<SequenceTrack> t = Track(names[i]);
        AddClip(t.Get(), names[i], 0, 1);
        t->m_Solo = (i == 1 || i == 3);
    }
    const PlayableHandle root = timeline->CreatePlayable(graph, Owner());
    ASSERT_TRUE(IsPlayableHandleValid(root));
    EXPECT_EQ(ops::GetInputCount(root), 2);
    EXPECT_EQ(Graph()->GetOutputCount(), 2);
    EXPECT_EQ(Graph()->GetOutput(0)->nameHash, ComputePlayableOutputNameHash("t1"));
    EXPECT_EQ(Graph()->GetOutput(1)->nameHash, ComputePlayableOutputNameHash("t3"));
    EXPECT_EQ(Graph()->GetOutput(0)->GetSourcePlayable()->GetHandle(), root);
    EXPECT_EQ(Graph()->GetOutput(1)->GetSourceInputPort(), 1);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(root, 0), 1.0f);
    EXPECT_EQ(Behaviour(root)->m_IntervalTree.GetCount(), 2u);
}

TEST_F(Compiled, GroupChildrenAttachToTheRootAndChildTracksToTheirParents)
{
    managed::Ref<SequenceTrack> group = Track("g", nullptr, GroupTrackClass());
    managed::Ref<SequenceTrack> inGroup = Track("ga", group.Get());
    AddClip(inGroup.Get(), "x", 0, 1);
    managed::Ref<SequenceTrack> parent = Track("p", nullptr, OtherTrackClass());
    AddClip(parent.Get(), "y", 0, 1);
    managed::Ref<SequenceTrack> child = Track("pc", parent.Get());
    AddClip(child.Get(), "z", 0, 1);
    // A child whose parent is not compilable (muted) joins the parent's parent: the root.
    managed::Ref<SequenceTrack> muted = Track("m", nullptr, OtherTrackClass());
    AddClip(muted.Get(), "u", 0, 1);
    muted->m_Muted = true;
    managed::Ref<SequenceTrack> orphan = Track("mc", muted.Get());
    AddClip(orphan.Get(), "v", 0, 1);
    // A track with the reserved name is skipped.
    managed::Ref<SequenceTrack> reserved = Track(SequencePlayable::kReservedTrackName);
    AddClip(reserved.Get(), "w", 0, 1);

    const PlayableHandle root = timeline->CreatePlayable(graph, Owner());
    SequencePlayable* behaviour = Behaviour(root);
    ASSERT_NE(behaviour, nullptr);
    auto entry = [&](SequenceTrack* t) { return behaviour->m_PlayableCache.at(t); };
    EXPECT_EQ(entry(inGroup.Get()).parent, root);
    EXPECT_EQ(entry(parent.Get()).parent, root);
    EXPECT_EQ(entry(child.Get()).parent, entry(parent.Get()).playable);
    EXPECT_EQ(entry(orphan.Get()).parent, root);
    EXPECT_EQ(behaviour->m_PlayableCache.count(muted.Get()), 0u);
    EXPECT_EQ(behaviour->m_PlayableCache.count(reserved.Get()), 0u);
    EXPECT_EQ(behaviour->m_PlayableCache.count(group.Get()), 0u);
    EXPECT_EQ(ops::GetInputCount(root), 3); // ga, p, mc
    // Outputs: ga, p, mc and pc (a child of another type than its parent is no sub-track).
    EXPECT_EQ(Graph()->GetOutputCount(), 4);
}

TEST_F(Compiled, ANestedTimelineMakesNoOutputs)
{
    managed::Ref<SequenceTrack> t = Track("t");
    AddClip(t.Get(), "x", 0, 1);
    ops::Create(graph, 0); // the graph already has a playable
    const PlayableHandle root = timeline->CreatePlayable(graph, Owner());
    EXPECT_TRUE(IsPlayableHandleValid(root));
    EXPECT_EQ(Graph()->GetOutputCount(), 0);
    EXPECT_THROW(SequencePlayable::Create(graph, SequencePlayable::TrackArray(), nullptr, true),
                 managed::ManagedExceptionThrow);
}

TEST_F(Compiled, UnsupportedStreamTypesAreNotImplemented)
{
    managed::Ref<SequenceTrack> t = Track("t", nullptr, StreamTrackClass());
    AddClip(t.Get(), "x", 0, 1);
    try
    {
        timeline->CreatePlayable(graph, Owner());
        ADD_FAILURE();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        EXPECT_STREQ(e.exception->GetClass()->name, "NotImplementedException");
    }
}

class CountingCallback : public TimelineEvaluateCallback
{
    MANAGED_OBJECT(CountingCallback)
public:
    static inline int evaluations = 0;
    void Evaluate() override { ++evaluations; }
};

TEST_F(Compiled, AnimationAndAudioOutputsComeFromTheirModulesHooks)
{
    managed::Ref<SequenceTrack> t = Track("anim", nullptr, StreamTrackClass());
    AddClip(t.Get(), "x", 0, 1);
    // Without the modules' hooks no output is made for either stream.
    for (int32_t stream : {QuarnEngine::Playables::kDataStreamAnimation, QuarnEngine::Playables::kDataStreamAudio})
    {
        StreamTrack::streamType = stream;
        PlayableGraphHandle g = PlayableGraphHandle::Null();
        PlayableGraph::Create(*manager, g);
        timeline->CreatePlayable(g, Owner());
        EXPECT_EQ(HandleTarget<PlayableGraph>(g)->GetOutputCount(), 0) << stream;
        PlayableGraph::Destroy(g);
    }
    // With them: the output is bound to the track's playable and port, and an animation output
    // adds its weight normaliser to the callbacks run after each evaluation.
    StreamTrack::streamType = QuarnEngine::Playables::kDataStreamAnimation;
    TimelineOutputHooks& hooks = GetTimelineOutputHooks();
    hooks.createAnimationOutput = [](PlayableGraphHandle g, const char* name) { return ops::CreateScriptOutput(g, name); };
    hooks.createWeightNormaliser = [](PlayableOutputHandle) {
        return managed::Ref<TimelineEvaluateCallback>(managed::New<CountingCallback>());
    };
    const PlayableHandle root = timeline->CreatePlayable(graph, Owner());
    hooks = TimelineOutputHooks();
    ASSERT_EQ(Graph()->GetOutputCount(), 1);
    EXPECT_EQ(Graph()->GetOutput(0)->nameHash, ComputePlayableOutputNameHash("anim"));
    EXPECT_EQ(Graph()->GetOutput(0)->GetSourceInputPort(), 0);
    SequencePlayable* behaviour = Behaviour(root);
    ASSERT_EQ(behaviour->m_EvaluateCallbacks.size(), 1u);
    CountingCallback::evaluations = 0;
    behaviour->Evaluate(root, ScriptFrameInfo{});
    EXPECT_EQ(CountingCallback::evaluations, 1);
}

struct Scheduling : Compiled
{
    PlayableHandle root = PlayableHandle::Null();
    // Plays the timeline in game time on the director; its root lasts as long as the timeline.
    void Start()
    {
        root = timeline->CreatePlayable(graph, Owner());
        ops::SetDuration(root, timeline->GetDuration());
        Graph()->SetTimeUpdateMode(kDirectorUpdateModeGameTime);
        Graph()->Play();
        manager->ProcessCommands();
    }
    double RootTime() { return ops::GetTime(root); }
};

TEST_F(Scheduling, ClipBehavioursPlayAndPauseAtTheirFrames)
{
    managed::Ref<SequenceTrack> t = Track("t");
    managed::Ref<SequenceClip> a = AddClip(t.Get(), "a", 0.25, 0.25);
    managed::Ref<SequenceClip> b = AddClip(t.Get(), "b", 0.6, 0.3);
    managed::Ref<SequenceTrack> u = Track("u");
    managed::Ref<SequenceClip> c = AddClip(u.Get(), "c", 0.0, 1.0);
    Start();
    SequencePlayable* behaviour = Behaviour(root);
    const PlayableHandle mixer = behaviour->m_PlayableCache.at(t.Get()).playable;
    const PlayableHandle pa = ClipPlayable(behaviour, a.Get());
    const PlayableHandle pb = ClipPlayable(behaviour, b.Get());
    struct Step
    {
        double time;
        const char* calls;
        float weightA;
        float weightB;
    };
    // Each frame advances the root by 0.1 s; a clip plays while [start, end) holds the time.
    // The root stops one tick below the timeline's length of 1 s, still inside c's interval.
    const Step steps[] = {
        {0.1, "a:pause b:pause c:pause c:play", 0, 0},
        {0.2, "", 0, 0},
        {0.3, "a:play", 1, 0},
        {0.4, "", 1, 0},
        {0.5, "a:pause", 0, 0},
        {0.6, "b:play", 0, 1},
        {0.7, "", 0, 1},
        {0.8, "", 0, 1},
        {0.9, "b:pause", 0, 0},
        {1.0, "", 0, 0},
        {1.0, "", 0, 0},
    };
    for (const Step& step : steps)
    {
        Frame(0.1);
        EXPECT_NEAR(RootTime(), step.time, 1e-6);
        EXPECT_EQ(Take(), step.calls) << step.time;
        EXPECT_FLOAT_EQ(ops::GetInputWeight(mixer, 0), step.weightA) << step.time;
        EXPECT_FLOAT_EQ(ops::GetInputWeight(mixer, 1), step.weightB) << step.time;
        EXPECT_EQ(ops::GetPlayState(pa), step.weightA > 0 ? kPlayStatePlaying : kPlayStatePaused) << step.time;
        EXPECT_EQ(ops::GetPlayState(pb), step.weightB > 0 ? kPlayStatePlaying : kPlayStatePaused) << step.time;
    }
    EXPECT_LT(RootTime(), 1.0);
    EXPECT_EQ(ops::GetPlayState(ClipPlayable(behaviour, c.Get())), kPlayStatePlaying);
}

TEST_F(Scheduling, ClipTimesWeightsAndHeldEdges)
{
    managed::Ref<SequenceTrack> t = Track("t");
    managed::Ref<SequenceClip> held = AddClip(t.Get(), "h", 0.5, 1.0);
    held->SetPreEdgeMode(kEdgeHold);
    held->SetClipIn(1);
    held->SetTimeScale(2);
    held->SetEaseInDuration(0.4);
    Start();
    SequencePlayable* behaviour = Behaviour(root);
    const PlayableHandle mixer = behaviour->m_PlayableCache.at(t.Get()).playable;
    const PlayableHandle clip = ClipPlayable(behaviour, held.Get());
    EXPECT_DOUBLE_EQ(held->GetPreEdgeTime(), 0.5);
    EXPECT_DOUBLE_EQ(ops::GetSpeed(clip), 2.0);
    // 0.4 s before the start: active through the held edge, weighted with the mix-in at the
    // start (0) and showing the clip-in times the time scale.
    Frame(0.1);
    EXPECT_NEAR(RootTime(), 0.1, 1e-6);
    EXPECT_EQ(ops::GetPlayState(clip), kPlayStatePlaying);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(mixer, 0), 0.0f);
    EXPECT_DOUBLE_EQ(ops::GetTime(clip), 2.0);
    EXPECT_DOUBLE_EQ(ops::GetDuration(clip), 1.5);
    for (int i = 0; i < 6; ++i)
        Frame(0.1);
    // t = 0.7: half way through the ease-in; local time (0.2 + 1) * 2.
    EXPECT_NEAR(RootTime(), 0.7, 1e-6);
    EXPECT_NEAR(ops::GetInputWeight(mixer, 0), 0.5f, 1e-4);
    EXPECT_NEAR(ops::GetTime(clip), 2.4, 1e-6);
}

TEST_F(Scheduling, AManualEvaluationAtTheLengthFindsTheLastClip)
{
    managed::Ref<SequenceTrack> t = Track("t");
    managed::Ref<SequenceClip> last = AddClip(t.Get(), "l", 9, 1);
    Start();
    EXPECT_NEAR(timeline->GetDuration(), 10.0 - 1e-12, 1e-15);
    ops::SetTime(root, timeline->GetDuration());
    Frame(0.0);
    SequencePlayable* behaviour = Behaviour(root);
    ASSERT_EQ(behaviour->m_ActiveItems.size(), 1u);
    EXPECT_EQ(static_cast<ScheduledClip*>(behaviour->m_ActiveItems[0])->m_Clip.Get(), last.Get());
    ops::SetTime(root, 10.0);
    Frame(0.0);
    EXPECT_TRUE(behaviour->m_ActiveItems.empty());
}
} // namespace SequencePlayableTests

namespace SequencePlayableTests
{
struct Seek
{
    double localStart;
    double startDelay;
    double length;
};
std::vector<Seek>& Seeks()
{
    static std::vector<Seek> seeks;
    return seeks;
}

struct AudioScheduling : Compiled
{
    AudioScheduling()
    {
        GetTimelineAudioHooks().isAudioClipPlayable = [](PlayableHandle h) { return IsPlayableHandleValid(h); };
        GetTimelineAudioHooks().seek = [](PlayableHandle, double a, double b, double c) { Seeks().push_back({a, b, c}); };
        Seeks().clear();
    }
    ~AudioScheduling() override { GetTimelineAudioHooks() = TimelineAudioHooks(); }
};

TEST_F(AudioScheduling, StartsOnceInSteadyPlaybackAndAgainAfterASeek)
{
    managed::Ref<SequenceTrack> t = Track("t");
    managed::Ref<SequenceClip> clip = AddClip(t.Get(), "s", 2, 3);
    clip->SetTimeScale(2);
    const PlayableHandle playable = ops::Create(graph, 0);
    const PlayableHandle mixer = ops::Create(graph, 1);
    ops::Connect(graph, playable, 0, mixer, 0);
    managed::Ref<ScheduledAudioClip> item = managed::New<ScheduledAudioClip>(clip.Get(), playable, mixer, 0.5, 0.25);
    EXPECT_EQ(ops::GetPlayState(playable), kPlayStatePaused);
    EXPECT_DOUBLE_EQ(item->GetStart(), 1.5);
    EXPECT_DOUBLE_EQ(item->GetDuration(), 3.75);
    ScriptFrameInfo steady{};
    // In the lead-in: started with a delay until the clip's start, scaled.
    item->EvaluateAt(1.75, steady);
    ASSERT_EQ(Seeks().size(), 1u);
    EXPECT_DOUBLE_EQ(Seeks()[0].localStart, 0.0);
    EXPECT_DOUBLE_EQ(Seeks()[0].startDelay, 0.5);
    EXPECT_DOUBLE_EQ(Seeks()[0].length, 6.0);
    item->EvaluateAt(2.5, steady);
    EXPECT_EQ(Seeks().size(), 1u); // steady: started once
    // The time was set: restarted from the new local time without delay.
    ScriptFrameInfo seek{};
    seek.flags = kFrameInfoTimeWasSet;
    item->EvaluateAt(3.0, seek);
    ASSERT_EQ(Seeks().size(), 2u);
    EXPECT_DOUBLE_EQ(Seeks()[1].localStart, 2.0);
    EXPECT_DOUBLE_EQ(Seeks()[1].startDelay, 0.0);
    // In the tail, after the clip's own end: nothing for the frame.
    item->EvaluateAt(5.1, seek);
    EXPECT_EQ(Seeks().size(), 2u);
    // Held at the duration: disabled, and the next frame starts again.
    ScriptFrameInfo held{};
    held.flags = kFrameInfoReachedDurationHold;
    item->SetEnable(true);
    item->EvaluateAt(4.0, held);
    EXPECT_EQ(ops::GetPlayState(playable), kPlayStatePaused);
    EXPECT_FALSE(item->m_Started);
    item->EvaluateAt(4.0, steady);
    EXPECT_EQ(Seeks().size(), 3u);
    // A playable that is not an audio clip playable cannot be scheduled as one.
    GetTimelineAudioHooks().isAudioClipPlayable = nullptr;
    EXPECT_THROW(managed::New<ScheduledAudioClip>(clip.Get(), playable, mixer, 0.0, 0.0), managed::ManagedExceptionThrow);
}
} // namespace SequencePlayableTests
