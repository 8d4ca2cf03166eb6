// The track base: span through the clip hash, compilability, child tracks, the owning-asset
// walk and its cycle guard, clip creation and its errors, hide flags and outputs.
#include <cmath>
#include "engine/animation/timeline/ScheduleTree.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "platform/managed/Format.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace SequenceTrackTests
{
using namespace timelinetest;
using namespace QuarnEngine::Timeline;

struct Tracks : TimelineFixture
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<SequenceTrack> Track(const char* name, SequenceTrack* parent = nullptr)
    {
        return AddTrack(timeline.Get(), TestTrackClass(), name, parent);
    }
};

float FixedClipLength(managed::Object*) { return 2.5f; }

TEST_F(Tracks, SpanFollowsClipsOrTheTracksOwnAnimationClip)
{
    managed::Ref<SequenceTrack> track = Track("t");
    EXPECT_DOUBLE_EQ(track->GetStart(), 0.0);
    EXPECT_DOUBLE_EQ(track->GetEnd(), 0.0);
    // No clips but an animation clip: its length is the end.
    GetTimelineAnimationHooks().clipLength = &FixedClipLength;
    track->m_AnimClip = NewClipAsset("curves"); // any live engine object stands for the clip here
    EXPECT_DOUBLE_EQ(track->GetStart(), 0.0);
    EXPECT_DOUBLE_EQ(track->GetEnd(), 2.5);
    GetTimelineAnimationHooks().clipLength = nullptr;
    track->m_AnimClip = nullptr;
    managed::Ref<SequenceClip> a = AddClip(track.Get(), "a", 1, 2);
    managed::Ref<SequenceClip> b = AddClip(track.Get(), "b", 5, 1);
    EXPECT_DOUBLE_EQ(track->GetStart(), 1.0);
    EXPECT_DOUBLE_EQ(track->GetEnd(), 6.0);
    EXPECT_DOUBLE_EQ(track->GetDuration(), 5.0);
    EXPECT_DOUBLE_EQ(a->GetPostEdgeTime(), 2.0);
    // Editing a clip changes the hash: the next read recomputes span and edge times.
    const int32_t hash = track->m_ClipHash;
    b->SetStart(7);
    EXPECT_DOUBLE_EQ(track->GetEnd(), 8.0);
    EXPECT_NE(track->m_ClipHash, hash);
    EXPECT_DOUBLE_EQ(a->GetPostEdgeTime(), 4.0);
}

TEST_F(Tracks, CompilableOnlyWithClipsAndNotMuted)
{
    managed::Ref<SequenceTrack> track = Track("t");
    EXPECT_FALSE(track->IsCompilable());
    AddClip(track.Get(), "a", 0, 1);
    EXPECT_TRUE(track->IsCompilable());
    track->m_Muted = true;
    EXPECT_FALSE(track->IsCompilable());
    managed::Ref<SequenceTrack> group = AddTrack(timeline.Get(), GroupTrackClass(), "g");
    EXPECT_FALSE(group->IsCompilable());
    EXPECT_EQ(group->GetMediaKind(), kMediaGroup);
    EXPECT_TRUE(group->GetOutputs().empty());
    EXPECT_EQ(track->GetMediaKind(), kMediaScript);
    EXPECT_EQ(AddTrack(timeline.Get(), OtherTrackClass(), "o")->GetMediaKind(), kMediaAnimation);
}

TEST_F(Tracks, ChildInsertionAndRemoval)
{
    managed::Ref<SequenceTrack> parent = Track("p");
    managed::Ref<SequenceTrack> a = Track("a", parent.Get());
    managed::Ref<SequenceTrack> b = Track("b", parent.Get());
    managed::Ref<SequenceTrack> stranger = Track("s");
    auto names = [&] {
        std::string out;
        for (const managed::Ref<SequenceTrack>& c : parent->GetChildTracks())
            out += GetObjectName(c.Get());
        return out;
    };
    managed::Ref<SequenceTrack> x = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    DestroyLater(x.Get());
    SetObjectName(x.Get(), "x");
    EXPECT_TRUE(parent->InsertChild(x.Get(), a.Get())); // after a, not the last: inserted
    EXPECT_EQ(names(), "axb");
    managed::Ref<SequenceTrack> y = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    DestroyLater(y.Get());
    SetObjectName(y.Get(), "y");
    EXPECT_TRUE(parent->InsertChild(y.Get(), b.Get())); // after the last child: appended
    managed::Ref<SequenceTrack> z = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    DestroyLater(z.Get());
    SetObjectName(z.Get(), "z");
    EXPECT_TRUE(parent->InsertChild(z.Get(), stranger.Get())); // a non-child sibling: appended
    EXPECT_EQ(names(), "axbyz");
    EXPECT_FALSE(parent->InsertChild(nullptr, a.Get()));
    EXPECT_EQ(x->GetParentTrack().Get(), parent.Get());
    EXPECT_EQ(x->GetOwningAsset().Get(), timeline.Get());
    EXPECT_TRUE(parent->RemoveChild(x.Get()));
    EXPECT_FALSE(parent->RemoveChild(x.Get()));
    EXPECT_FALSE(x->GetParent());
    EXPECT_EQ(names(), "abyz");
    // A sub-track has its parent's exact type; a group's children are not sub-tracks.
    EXPECT_TRUE(a->IsSubTrack());
    EXPECT_FALSE(parent->IsSubTrack());
}

TEST_F(Tracks, OwningAssetWalkEndsAtAParentCycle)
{
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> b = Track("b", a.Get());
    EXPECT_EQ(b->GetOwningAsset().Get(), timeline.Get());
    // A parent chain that comes back (as stored data may): no owner, and the cycle is logged.
    a->SetParent(b.Get());
    EXPECT_FALSE(b->GetOwningAsset());
    EXPECT_TRUE(LogContains("parent chain comes back"));
    a->SetParent(timeline.Get());
    // A destroyed parent counts as missing.
    managed::Ref<SequenceTrack> orphan = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    managed::Ref<SequenceAsset> gone = NewTimeline();
    orphan->SetParent(gone.Get());
    DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(gone.Get())));
    EXPECT_FALSE(orphan->GetOwningAsset());
    DestroyLater(orphan.Get());
}

TEST_F(Tracks, ClipCreationFromTypesAndAssets)
{
    managed::Ref<SequenceTrack> track = Track("t");
    // From a type: the asset is created, named after the type, and hidden like its owner.
    managed::Ref<SequenceClip> made = track->CreateClipOfType(TestClipAssetClass());
    ASSERT_TRUE(made);
    DestroyLater(made->m_Asset.Get());
    EXPECT_EQ(GetObjectName(made->m_Asset.Get()), "TestClipAsset");
    EXPECT_EQ(made->GetDisplayName(), "TestClipAsset");
    EXPECT_EQ(GetHideFlags(made->m_Asset.Get()) & 0x1, 0x1);
    EXPECT_EQ(track->GetClips().size(), 1u);
    EXPECT_EQ(made->GetParentTrack().Get(), track.Get());
    // The default clip uses the track's first clip type.
    managed::Ref<SequenceClip> byDefault = track->CreateDefaultClip();
    ASSERT_TRUE(byDefault);
    DestroyLater(byDefault->m_Asset.Get());
    EXPECT_DOUBLE_EQ(byDefault->GetStart(), 5.0); // after the first clip's default 5 s
    // A type that is no playable asset, and an asset the track does not accept.
    EXPECT_THROW(track->CreateClipOfType(TestTrackClass()->parent->parent->parent), managed::ManagedExceptionThrow);
    managed::Ref<managed::Object> plain = CreateScriptableObject(PlainClipAssetClass());
    DestroyLater(plain.Get());
    try
    {
        track->CreateClipFromAsset(plain.Get());
        ADD_FAILURE();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        const std::string message = managed::Utf8Of(managed::ViewOf(e.exception->m_Message.Get()));
        EXPECT_NE(message.find("PlainClipAsset"), std::string::npos) << message;
        EXPECT_NE(message.find("TestTrack"), std::string::npos) << message;
    }
    EXPECT_FALSE(track->CreateClipFromAsset(nullptr));
    // A track with no clip type warns and makes nothing.
    managed::Ref<SequenceTrack> group = AddTrack(timeline.Get(), GroupTrackClass(), "g");
    EXPECT_FALSE(group->CreateDefaultClip());
    EXPECT_TRUE(LogContains("No default clip type"));
    // A failing creation hook logs its message and leaves no clip behind.
    TestTrack::throwOnCreateClip = true;
    const size_t before = track->GetClips().size();
    EXPECT_FALSE(track->CreateClipFromAsset(NewClipAsset("h").Get()));
    EXPECT_TRUE(LogContains("the clip hook failed"));
    EXPECT_EQ(track->GetClips().size(), before);
    TestTrack::throwOnCreateClip = false;
    // From a playable asset: it must offer the stream the track's media kind needs.
    managed::Ref<TestClipAsset> noOutputs = NewClipAsset("n");
    EXPECT_THROW(track->CreateClipFromPlayableAsset(noOutputs.Get()), managed::ManagedExceptionThrow);
}

TEST_F(Tracks, AssigningAnAssetTakesItsNameAndFiniteDuration)
{
    managed::Ref<SequenceTrack> track = Track("t");
    managed::Ref<SequenceClip> clip = track->CreateNewClipContainerInternal();
    managed::Ref<TestClipAsset> asset = NewClipAsset("named");
    asset->duration = 3.5;
    clip->AssignAsset(asset.Get());
    EXPECT_EQ(clip->GetDisplayName(), "named");
    EXPECT_DOUBLE_EQ(clip->GetDuration(), 3.5);
    EXPECT_EQ(clip->m_UnderlyingAsset.Get(), asset.Get());
    asset->duration = std::numeric_limits<double>::infinity();
    clip->SetDuration(2);
    clip->AssignAsset(asset.Get(), true);
    EXPECT_DOUBLE_EQ(clip->GetDuration(), 2.0);
    EXPECT_EQ(clip->GetDisplayName(), "TestClipAsset");
}

TEST_F(Tracks, HideFlagsFromTheOwner)
{
    managed::Ref<SequenceTrack> track = Track("t");
    managed::Ref<TestClipAsset> a = NewClipAsset("a");
    SetHideFlags(track.Get(), 0x4);
    SequenceTrack::ApplyHideFlagsFromOwner(a.Get(), track.Get());
    EXPECT_EQ(GetHideFlags(a.Get()), 0x34);
    managed::Ref<TestClipAsset> b = NewClipAsset("b");
    SetHideFlags(track.Get(), 0x8);
    SequenceTrack::ApplyHideFlagsFromOwner(b.Get(), track.Get());
    EXPECT_EQ(GetHideFlags(b.Get()), 0x1);
}

TEST_F(Tracks, OutputsAndTheStreamOfEachMediaKind)
{
    managed::Ref<SequenceTrack> track = Track("Lights");
    QuarnEngine::Playables::PlayableBindingList outputs = track->GetOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(managed::Utf8Of(managed::ViewOf(outputs[0].streamName.Get())), "Lights");
    EXPECT_EQ(outputs[0].streamType, QuarnEngine::Playables::kDataStreamNone);
    EXPECT_EQ(outputs[0].sourceObject.Get(), track.Get());
    EXPECT_FALSE(outputs[0].sourceBindingType);
    const int32_t expected[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {9, 3}};
    for (const auto& e : expected)
        EXPECT_EQ(SequenceTrack::StreamTypeForMediaKind(e[0]), e[1]) << e[0];
}

TEST_F(Tracks, BaseCompileMakesOneMixerInputPerClip)
{
    managed::Ref<SequenceTrack> track = Track("t");
    AddClip(track.Get(), "a", 0, 1);
    AddClip(track.Get(), "b", 2, 1);
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    ScheduleTree tree;
    EXPECT_THROW(track->Compile(graph, Owner(), nullptr), managed::ManagedExceptionThrow);
    EXPECT_THROW(track->Compile(graph, nullptr, &tree), managed::ManagedExceptionThrow);
    const PlayableHandle mixer = track->Compile(graph, Owner(), &tree);
    ASSERT_TRUE(IsPlayableHandleValid(mixer));
    EXPECT_EQ(QuarnEngine::Playables::PlayableOps::GetInputCount(mixer), 2);
    EXPECT_EQ(tree.GetCount(), 2u);
    for (int32_t i = 0; i < 2; ++i)
    {
        const PlayableHandle input = QuarnEngine::Playables::PlayableOps::GetInput(mixer, i);
        EXPECT_TRUE(IsPlayableHandleValid(input));
        EXPECT_FLOAT_EQ(QuarnEngine::Playables::PlayableOps::GetInputWeight(mixer, i), 0.0f);
        EXPECT_EQ(QuarnEngine::Playables::PlayableOps::GetPlayState(input), kPlayStatePaused);
        EXPECT_DOUBLE_EQ(QuarnEngine::Playables::PlayableOps::GetDuration(input), 1.0);
    }
    PlayableGraph::Destroy(graph);
}
} // namespace SequenceTrackTests

namespace SequenceTrackTests
{
struct Collector : PropertyCollector
{
    std::vector<std::string> calls;
    void PushActiveGameObject(managed::Object*) override { calls.push_back("push"); }
    void PopActiveGameObject() override { calls.push_back("pop"); }
    void AddFromClip(managed::Object*) override { calls.push_back("clip"); }
    void AddFromName(const std::string& name) override { calls.push_back("name:" + name); }
    void AddFromComponent(managed::Object*, managed::Object*) override { calls.push_back("component"); }
    void AddObjectProperties(managed::Object* object, managed::Object*) override
    {
        calls.push_back("object:" + GetObjectName(object));
    }
};

managed::Object* g_Bound = nullptr;

TEST_F(Tracks, GatheringPropertiesWalksClipsAndChildrenUnderTheBinding)
{
    managed::Ref<SequenceTrack> track = Track("t");
    managed::Ref<SequenceTrack> child = Track("c", track.Get());
    managed::Ref<SequenceClip> a = AddClip(track.Get(), "a", 0, 1);
    AddClip(track.Get(), "b", 1, 1); // no animated properties: not reported
    a->m_AnimatedProperties = NewClipAsset("curves");
    AddClip(child.Get(), "x", 0, 1)->m_AnimatedProperties = NewClipAsset("more");
    track->m_AnimClip = NewClipAsset("own");
    Collector collector;
    // Without a director nothing is pushed.
    track->GatherProperties(nullptr, &collector);
    EXPECT_EQ(collector.calls, (std::vector<std::string>{"clip", "object:a", "object:x"}));
    // With a director whose binding for the track is a game object: pushed and popped around.
    g_Bound = Owner();
    GetTimelineDirectorHooks().getGenericBinding = [](managed::Object*, managed::Object*) { return g_Bound; };
    GetTimelineDirectorHooks().isGameObject = [](managed::Object*) { return true; };
    collector.calls.clear();
    track->GatherProperties(timeline.Get(), &collector);
    GetTimelineDirectorHooks() = TimelineDirectorHooks();
    EXPECT_EQ(collector.calls, (std::vector<std::string>{"push", "clip", "object:a", "push", "object:x", "pop", "pop"}));
    EXPECT_EQ(track->GetGameObjectBinding(nullptr), nullptr);
}
} // namespace SequenceTrackTests
