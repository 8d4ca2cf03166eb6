// Activation tracks and behaviours: the switch and mixer callbacks by tables of after-playback
// states, the pause rule, the track's compilability and live refresh, bindings to components,
// and a director playing a timeline whose track shows its object only inside the clips.
#include <cmath>
#include "engine/animation/director/Playable.h"
#include "engine/animation/timeline/tracks/ActivationTrack.h"
#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"

namespace activationtracktests
{
using namespace QuarnEngine::Timeline;
namespace ops = QuarnEngine::Playables::PlayableOps;

class Activation : public tracktest::TrackFixture
{
protected:
    Activation() { PlayableGraph::Create(*manager, graph); }
    ~Activation() override
    {
        if (IsPlayableGraphHandleValid(graph))
            PlayableGraph::Destroy(graph);
    }
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    GameObject* target = NewObject("target");
    managed::Object* Target() { return Wrapper(target); }
    static ScriptFrameInfo FrameFlags(int32_t flags)
    {
        ScriptFrameInfo info{};
        info.flags = flags;
        return info;
    }
};

TEST_F(Activation, SwitchCreateNeedsATargetAndDestroyBeforeStartChangesNothing)
{
    EXPECT_FALSE(IsPlayableHandleValid(ActivationSwitchBehaviour::Create(graph, nullptr, 0).GetHandle()));
    auto playable = ActivationSwitchBehaviour::Create(graph, Target(), kAfterPlaybackActive);
    ASSERT_TRUE(IsPlayableHandleValid(playable.GetHandle()));
    EXPECT_EQ(ops::GetInputCount(playable.GetHandle()), 0);
    managed::Ref<ActivationSwitchBehaviour> behaviour = playable.GetBehaviour();
    ASSERT_TRUE(behaviour);
    EXPECT_EQ(behaviour->m_Target.Get(), Target());
    EXPECT_EQ(behaviour->m_AfterPlaybackState, kAfterPlaybackActive);
    target->SetActive(false);
    behaviour->OnPlayableDestroy(playable.GetHandle());
    EXPECT_FALSE(target->IsSelfActive()); // the graph never started: the state stays unknown
}

TEST_F(Activation, SwitchAfterPlaybackStates)
{
    struct Case
    {
        int32_t state;
        bool wasActive;
        bool expected;
    } cases[] = {
        {kAfterPlaybackActive, false, true},    {kAfterPlaybackInactive, true, false},
        {kAfterPlaybackRevert, false, false},   {kAfterPlaybackRevert, true, true},
        {kAfterPlaybackLeaveAsIs, false, true}, {7, false, true}, // played: left active
    };
    for (const Case& c : cases)
    {
        managed::Ref<ActivationSwitchBehaviour> b = managed::New<ActivationSwitchBehaviour>();
        b->m_Target = Target();
        b->m_AfterPlaybackState = c.state;
        target->SetActive(c.wasActive);
        b->OnGraphStart(PlayableHandle::Null());
        EXPECT_EQ(b->m_InitialState, c.wasActive ? 1 : 2);
        b->OnBehaviourPlay(PlayableHandle::Null(), FrameFlags(0));
        EXPECT_TRUE(target->IsSelfActive());
        b->OnPlayableDestroy(PlayableHandle::Null());
        EXPECT_EQ(target->IsSelfActive(), c.expected) << c.state << " " << c.wasActive;
    }
}

TEST_F(Activation, SwitchPauseKeepsTheObjectOnlyWhenTheGraphStoppedInPlayback)
{
    auto playable = ActivationSwitchBehaviour::Create(graph, Target(), kAfterPlaybackRevert);
    managed::Ref<ActivationSwitchBehaviour> b = playable.GetBehaviour();
    // The graph is not playing: a playback frame leaves the object, an evaluation frame does not.
    target->SetActive(true);
    b->OnBehaviourPause(playable.GetHandle(), FrameFlags(0));
    EXPECT_TRUE(target->IsSelfActive());
    b->OnBehaviourPause(playable.GetHandle(), FrameFlags(kFrameInfoManualEvaluation));
    EXPECT_FALSE(target->IsSelfActive());
    HandleTarget<PlayableGraph>(graph)->Play();
    target->SetActive(true);
    b->OnBehaviourPause(playable.GetHandle(), FrameFlags(0));
    EXPECT_FALSE(target->IsSelfActive());
    b->ProcessFrame(playable.GetHandle(), FrameFlags(0), nullptr);
    EXPECT_TRUE(target->IsSelfActive());
}

TEST_F(Activation, MixerFollowsTheFirstWeightedInputAndRestoresAtTheEnd)
{
    auto mixer = ActivationMixerBehaviour::Create(graph, 3);
    const PlayableHandle m = mixer.GetHandle();
    for (int32_t i = 0; i < 3; ++i)
        ops::Connect(graph, ops::Create(graph, 0), 0, m, i);
    managed::Ref<ActivationMixerBehaviour> b = mixer.GetBehaviour();
    // Unbound: nothing is switched.
    target->SetActive(false);
    ops::SetInputWeight(m, 2, 1.0f);
    b->ProcessFrame(m, FrameFlags(0), nullptr);
    EXPECT_FALSE(target->IsSelfActive());
    b->Bind(Target());
    EXPECT_FALSE(b->m_BoundWasActive);
    struct Weights
    {
        float w[3];
        bool active;
    } frames[] = {{{0, 0, 0}, false}, {{0, 0.25f, 0}, true}, {{0, 0, 1}, true}, {{0.5f, 0.5f, 0}, true}};
    for (const Weights& f : frames)
    {
        for (int32_t i = 0; i < 3; ++i)
            ops::SetInputWeight(m, i, f.w[i]);
        b->ProcessFrame(m, FrameFlags(0), nullptr);
        EXPECT_EQ(target->IsSelfActive(), f.active);
    }
    // A mixer without inputs deactivates on every frame.
    auto empty = ActivationMixerBehaviour::Create(graph, 0);
    empty.GetBehaviour()->Bind(Target());
    empty.GetBehaviour()->ProcessFrame(empty.GetHandle(), FrameFlags(0), nullptr);
    EXPECT_FALSE(target->IsSelfActive());
    b->Bind(nullptr);
    EXPECT_EQ(b->GetBoundObject(), nullptr);
    EXPECT_FALSE(b->m_BoundWasActive);

    // The end of playback: bound while inactive, left active by the last frame.
    struct End
    {
        int32_t state;
        bool expected;
    } ends[] = {{kAfterPlaybackActive, true},
                {kAfterPlaybackInactive, false},
                {kAfterPlaybackRevert, false},
                {kAfterPlaybackLeaveAsIs, true}};
    for (const End& e : ends)
    {
        target->SetActive(false);
        b->Bind(Target());
        b->SetAfterPlaybackState(e.state);
        target->SetActive(true);
        b->OnPlayableDestroy(m);
        EXPECT_EQ(target->IsSelfActive(), e.expected) << e.state;
    }
}

TEST_F(Activation, TrackCompilabilityLiveStateAndComponentBindings)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<ActivationSequenceTrack> track = managed::DynamicCast<ActivationSequenceTrack>(
        NewTrack(timeline.Get(), ActivationSequenceTrack::StaticClass(), "act"));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->GetAfterPlaybackState(), kAfterPlaybackActive);
    track->m_Muted = true;
    EXPECT_TRUE(track->IsCompilable()); // no clips: always
    managed::Ref<SequenceClip> clip = NewClip(track.Get(), 0.5, 0.5);
    ASSERT_TRUE(clip);
    EXPECT_NE(dynamic_cast<ActivationClipAsset*>(clip->m_Asset.Get()), nullptr);
    EXPECT_FALSE(track->IsCompilable());
    track->m_Muted = false;
    EXPECT_TRUE(track->IsCompilable());

    // The mixer binds the director's game-object binding when it is built, and the track's state
    // reaches it then and afterwards.
    PlayableDirector* director = NewDirector(timeline.Get(), 2, false);
    director->SetGenericBinding(Native(track.Get()), target);
    target->SetActive(false);
    track->SetAfterPlaybackState(kAfterPlaybackRevert);
    const PlayableHandle mixer =
        track->CreateTrackMixer(graph, Wrapper(director->GetGameObjectPtr()), 1);
    ASSERT_TRUE(track->m_MixerBehaviour);
    EXPECT_EQ(ops::GetBehaviour(mixer).Get(), track->m_MixerBehaviour.Get());
    EXPECT_EQ(track->m_MixerBehaviour->GetBoundObject(), Target());
    EXPECT_FALSE(track->m_MixerBehaviour->m_BoundWasActive);
    EXPECT_EQ(track->m_MixerBehaviour->GetAfterPlaybackState(), kAfterPlaybackRevert);
    track->SetAfterPlaybackState(kAfterPlaybackInactive);
    EXPECT_EQ(track->m_MixerBehaviour->GetAfterPlaybackState(), kAfterPlaybackInactive);

    // Bound to a component: the mixer stays unbound, property gathering finds its game object.
    director->SetGenericBinding(Native(track.Get()), target->QueryComponent<Transform>());
    track->CreateTrackMixer(graph, Wrapper(director->GetGameObjectPtr()), 1);
    EXPECT_EQ(track->m_MixerBehaviour->GetBoundObject(), nullptr);
    struct Collector : PropertyCollector
    {
        std::vector<std::string> names;
        void PushActiveGameObject(managed::Object*) override {}
        void PopActiveGameObject() override {}
        void AddFromClip(managed::Object*) override {}
        void AddFromName(const std::string& name) override { names.push_back(name); }
        void AddFromComponent(managed::Object*, managed::Object*) override {}
        void AddObjectProperties(managed::Object*, managed::Object*) override {}
    } collector;
    track->GatherProperties(Wrapper(director), &collector);
    ASSERT_EQ(collector.names.size(), 1u);
    EXPECT_EQ(collector.names[0], ActivationSequenceTrack::kActivePropertyName);
}

// A director playing the timeline: the object is active exactly while a clip covers the time,
// and the track's after-playback state applies when the graph ends.
TEST_F(Activation, DirectorShowsTheObjectInsideItsClipsOnly)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<ActivationSequenceTrack> track = managed::DynamicCast<ActivationSequenceTrack>(
        NewTrack(timeline.Get(), ActivationSequenceTrack::StaticClass(), "act"));
    NewClip(track.Get(), 0.3, 0.3);
    NewClip(track.Get(), 0.5, 0.3); // overlaps the first: active through [0.3, 0.8)
    managed::Ref<SequenceTrack> muted = NewTrack(timeline.Get(), ActivationSequenceTrack::StaticClass(), "muted");
    NewClip(muted.Get(), 0.0, 0.1);
    muted->m_Muted = true;
    GameObject* untouched = NewObject("untouched");
    untouched->SetActive(false);
    track->SetAfterPlaybackState(kAfterPlaybackRevert);
    PlayableDirector* director = NewDirector(timeline.Get(), 2, false);
    director->SetGenericBinding(Native(track.Get()), target);
    director->SetGenericBinding(Native(muted.Get()), untouched);
    target->SetActive(false);
    director->SetEnabled(true);
    director->Play();
    int inside = 0, outside = 0;
    for (int i = 0; i < 9; ++i)
    {
        Frame(0.1);
        if (!IsPlayableGraphHandleValid(director->graph))
            break;
        const double t = director->GetTime();
        if (std::fabs(t - 0.3) < 1e-6 || std::fabs(t - 0.8) < 1e-6)
            continue;
        const bool expected = t > 0.3 && t < 0.8;
        EXPECT_EQ(target->IsSelfActive(), expected) << t;
        (expected ? inside : outside) += 1;
    }
    EXPECT_GE(inside, 3);
    EXPECT_GE(outside, 2);
    EXPECT_FALSE(untouched->IsSelfActive());
    // Past the end (wrap none) the graph goes and the object reverts to inactive.
    for (int i = 0; i < 4 && IsPlayableGraphHandleValid(director->graph); ++i)
        Frame(0.1);
    EXPECT_FALSE(IsPlayableGraphHandleValid(director->graph));
    EXPECT_FALSE(target->IsSelfActive());
}
} // namespace activationtracktests
