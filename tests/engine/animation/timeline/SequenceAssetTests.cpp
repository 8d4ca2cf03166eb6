// The timeline asset: its length in both modes, the track caches and output tracks, unique
// names, placement, deletion across assets, clip features of a nested timeline and change
// notification.
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace SequenceAssetTests
{
using namespace timelinetest;
using namespace QuarnEngine::Timeline;

struct Assets : TimelineFixture
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<SequenceTrack> Track(const char* name, SequenceTrack* parent = nullptr,
                                      managed::Class* klass = nullptr)
    {
        return AddTrack(timeline.Get(), klass != nullptr ? klass : TestTrackClass(), name, parent);
    }
    std::string RootNames()
    {
        std::string out;
        for (int32_t i = 0; i < timeline->GetRootTrackCount(); ++i)
            out += (out.empty() ? "" : ",") + GetObjectName(timeline->GetRootTrack(i).Get());
        return out;
    }
};

TEST_F(Assets, LengthFromTracksIsOneTickBelowTheLastEnd)
{
    EXPECT_DOUBLE_EQ(timeline->GetDuration(), 0.0);
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> b = Track("b");
    AddClip(a.Get(), "x", 0, 0); // ends at 0 (at the smallest duration)
    EXPECT_DOUBLE_EQ(timeline->GetDuration(), 0.0);
    AddClip(a.Get(), "y", 2, 8);
    AddClip(b.Get(), "z", 1, 3);
    EXPECT_EQ(timeline->GetDuration(), TimeTicks::FromSeconds(10.0).OneTickBefore().ToSeconds());
    EXPECT_LT(timeline->GetDuration(), 10.0);
    EXPECT_NEAR(timeline->GetDuration(), 10.0 - 1e-12, 1e-15);
    // A child track's clips count too.
    managed::Ref<SequenceTrack> child = Track("c", a.Get());
    AddClip(child.Get(), "w", 11, 1);
    EXPECT_NEAR(timeline->GetDuration(), 12.0 - 1e-12, 1e-15);
}

TEST_F(Assets, FixedLengthMode)
{
    timeline->SetDurationMode(kLengthFixed);
    timeline->SetFixedDuration(5);
    EXPECT_DOUBLE_EQ(timeline->GetDuration(), 5.0);
    EXPECT_EQ(timeline->GetFixedDuration(), TimeTicks::FromSeconds(5.0).OneTickBefore().ToSeconds());
    timeline->SetFixedDuration(-3);
    EXPECT_DOUBLE_EQ(timeline->m_FixedDuration, 0.0);
    EXPECT_DOUBLE_EQ(timeline->GetFixedDuration(), 0.0);
}

TEST_F(Assets, UniqueNamesAmongRootTracks)
{
    Track("N");
    Track("N");
    Track("N");
    EXPECT_EQ(RootNames(), "N,N1,N2");
    Track("");
    EXPECT_EQ(RootNames(), "N,N1,N2,TestTrack");
    // A child's name is made unique among the root tracks too.
    managed::Ref<SequenceTrack> child = Track("N", timeline->GetRootTrack(1).Get());
    EXPECT_EQ(GetObjectName(child.Get()), "N3");
}

TEST_F(Assets, FlattenedAndOutputTracks)
{
    managed::Ref<SequenceTrack> group = Track("g", nullptr, GroupTrackClass());
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> inGroup = Track("ga", group.Get());
    managed::Ref<SequenceTrack> sub = Track("as", a.Get());     // same type: a sub-track
    managed::Ref<SequenceTrack> other = Track("go", group.Get(), OtherTrackClass());
    managed::Ref<SequenceTrack> grandChild = Track("gas", inGroup.Get());
    std::string flat;
    for (const managed::Ref<SequenceTrack>& t : timeline->GetFlattenedTracks())
        flat += GetObjectName(t.Get()) + " ";
    EXPECT_EQ(flat, "g a ga go gas as ");
    std::string outputs;
    for (const managed::Ref<SequenceTrack>& t : timeline->GetOutputTracks())
        outputs += GetObjectName(t.Get()) + " ";
    EXPECT_EQ(outputs, "a ga go ");
    EXPECT_EQ(timeline->GetOutputTrackCount(), 3);
    EXPECT_THROW(timeline->GetOutputTrack(3), managed::ManagedExceptionThrow);
    EXPECT_EQ(timeline->GetOutputs().size(), 3u);
    // The caches are rebuilt after edits.
    timeline->RemoveTrack(other.Get());
    EXPECT_EQ(timeline->GetOutputTrackCount(), 2);
}

TEST_F(Assets, AChildCycleIsFlattenedOnce)
{
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> b = Track("b", a.Get());
    // Stored data where b also lists a as its child.
    b->m_Children = managed::New<SequenceTrack::ChildList>();
    b->m_Children->Add(managed::Ref<QuarnEngine::ScriptableObject>(a.Get()));
    timeline->Invalidate();
    EXPECT_EQ(timeline->GetFlattenedTracks().size(), 2u);
    EXPECT_TRUE(LogContains("more than once"));
    // Gathering and deleting follow the cycle once.
    struct Counter : PropertyCollector
    {
        int objects = 0;
        void PushActiveGameObject(managed::Object*) override {}
        void PopActiveGameObject() override {}
        void AddFromClip(managed::Object*) override {}
        void AddFromName(const std::string&) override {}
        void AddFromComponent(managed::Object*, managed::Object*) override {}
        void AddObjectProperties(managed::Object*, managed::Object*) override { ++objects; }
    } counter;
    AddClip(a.Get(), "x", 0, 1)->m_AnimatedProperties = NewClipAsset("curves");
    a->GatherProperties(nullptr, &counter);
    EXPECT_EQ(counter.objects, 1);
    EXPECT_TRUE(LogContains("listed below itself"));
    EXPECT_TRUE(timeline->DeleteTrack(a.Get()));
    EXPECT_EQ(timeline->GetRootTrackCount(), 0);
}

TEST_F(Assets, AParentCycleIsCompiledOnce)
{
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> b = Track("b", a.Get());
    AddClip(a.Get(), "x", 0, 1);
    AddClip(b.Get(), "y", 0, 1);
    a->SetParent(b.Get()); // stored data whose parents go round
    PlayableGraphHandle graph = PlayableGraphHandle::Null();
    PlayableGraph::Create(*manager, graph);
    const SequencePlayable::TrackArray tracks{a, b};
    const PlayableHandle root = SequencePlayable::Create(graph, tracks, Owner(), true);
    SequencePlayable* behaviour = dynamic_cast<SequencePlayable*>(QuarnEngine::Playables::PlayableOps::GetBehaviour(root).Get());
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->m_PlayableCache.size(), 2u);
    EXPECT_EQ(behaviour->m_IntervalTree.GetCount(), 2u);
    EXPECT_TRUE(LogContains("its own ancestor"));
    PlayableGraph::Destroy(graph);
}

TEST_F(Assets, PlacementRelativeToAnAnchor)
{
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> b = Track("b");
    managed::Ref<SequenceTrack> c = Track("c");
    auto fresh = [&](const char* name) {
        managed::Ref<SequenceTrack> t = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
        SetObjectName(t.Get(), name);
        DestroyLater(t.Get());
        return t;
    };
    timeline->AddTrackPlaced(fresh("x").Get(), a.Get(), true); // anchor at 0: index 0
    EXPECT_EQ(RootNames(), "x,a,b,c");
    timeline->AddTrackPlaced(fresh("y").Get(), b.Get(), true); // anchor b at 2: index 1
    EXPECT_EQ(RootNames(), "x,y,a,b,c");
    timeline->AddTrackPlaced(fresh("z").Get(), c.Get(), false); // after the last one
    EXPECT_EQ(RootNames(), "x,y,a,b,c,z");
    EXPECT_EQ(timeline->GetRootTrack(5)->GetOwningAsset().Get(), timeline.Get());
}

TEST_F(Assets, TrackCreationRules)
{
    managed::Ref<SequenceTrack> a = Track("a");
    // Test tracks accept only test tracks as children, up to two sub-track levels.
    EXPECT_THROW(Track("o", a.Get(), OtherTrackClass()), managed::ManagedExceptionThrow);
    managed::Ref<SequenceTrack> level1 = Track("l1", a.Get());
    managed::Ref<SequenceTrack> level2 = Track("l2", level1.Get());
    EXPECT_THROW(Track("l3", level2.Get()), managed::ManagedExceptionThrow);
    // A parent of another timeline, and a type that is not a track.
    managed::Ref<SequenceAsset> second = NewTimeline();
    managed::Ref<SequenceTrack> foreign = AddTrack(second.Get(), TestTrackClass(), "f");
    EXPECT_THROW(Track("x", foreign.Get()), managed::ManagedExceptionThrow);
    EXPECT_THROW(timeline->CreateTrack(TestClipAssetClass(), nullptr, "bad"), managed::ManagedExceptionThrow);
    EXPECT_EQ(timeline->GetRootTrackCount(), 1);
}

TEST_F(Assets, DeletingClipsAndTracks)
{
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> child = Track("c", a.Get());
    managed::Ref<SequenceClip> first = AddClip(a.Get(), "x", 0, 2);
    managed::Ref<SequenceClip> second = AddClip(a.Get(), "y", 5, 1);
    managed::Ref<SequenceClip> childClip = AddClip(child.Get(), "z", 0, 1);
    a->GetEnd();
    EXPECT_DOUBLE_EQ(second->GetPreEdgeTime(), 3.0);
    managed::Ref<managed::Object> asset = first->m_Asset;
    EXPECT_TRUE(timeline->DeleteClip(first.Get()));
    EXPECT_EQ(a->GetClips().size(), 1u);
    EXPECT_DOUBLE_EQ(second->GetPreEdgeTime(), 5.0); // edge times recomputed
    EXPECT_FALSE(timeline->DeleteClip(nullptr));
    EXPECT_FALSE(timeline->DeleteClip(managed::New<SequenceClip>().Get()));
    // Across timelines: an error, nothing changes.
    managed::Ref<SequenceAsset> second2 = NewTimeline();
    EXPECT_FALSE(second2->DeleteClip(second.Get()));
    EXPECT_TRUE(LogContains("another timeline"));
    EXPECT_FALSE(second2->DeleteTrack(a.Get()));
    EXPECT_EQ(a->GetClips().size(), 1u);
    EXPECT_THROW(timeline->DeleteTrack(nullptr), managed::ManagedExceptionThrow);
    // Deleting a track deletes its children and clips first and removes it from the root.
    EXPECT_TRUE(timeline->DeleteTrack(a.Get()));
    EXPECT_EQ(timeline->GetRootTrackCount(), 0);
    EXPECT_TRUE(child->GetClips().empty());
    EXPECT_TRUE(a->GetClips().empty());
    // The clip assets and the tracks go with the engine's deferred destroy.
    EXPECT_TRUE(IsAlive(a.Get()));
    Frame(0.1);
    for (managed::Object* gone : {asset.Get(), childClip->m_Asset.Get(), static_cast<managed::Object*>(a.Get()),
                                  static_cast<managed::Object*>(child.Get())})
        EXPECT_TRUE(IsNull(gone));
}

TEST_F(Assets, ClipFeaturesOfANestedTimelineAndChangeNotification)
{
    EXPECT_EQ(timeline->GetClipFeatures(), kClipFeatureAll);
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceClip> c1 = AddClip(a.Get(), "x", 0, 1);
    managed::Ref<SequenceClip> c2 = AddClip(a.Get(), "y", 1, 1);
    static_cast<TestClipAsset*>(c1->m_Asset.Get())->features = kClipFeatureBlending | kClipFeatureLooping;
    static_cast<TestClipAsset*>(c2->m_Asset.Get())->features = kClipFeatureBlending | kClipFeatureClipIn;
    EXPECT_EQ(timeline->GetClipFeatures(), kClipFeatureBlending);
    const int32_t id = ScriptingObjectGetInstanceID(timeline.Get());
    EXPECT_EQ(timeline->NotifyChanged(), HashMix::Hash(id, 1));
    EXPECT_EQ(timeline->NotifyChanged(), HashMix::Hash(id, 2));
    EXPECT_EQ(timeline->m_Version, 2);
}

TEST_F(Assets, RemoveNullTracksCreatesTheListAndDropsDestroyedTracks)
{
    managed::Ref<SequenceTrack> a = Track("a");
    managed::Ref<SequenceTrack> b = Track("b");
    DestroyObjectImmediate(static_cast<Object*>(ScriptingObjectGetCachedPtr(a.Get())));
    EXPECT_EQ(timeline->RemoveNullTracks(), 1);
    EXPECT_EQ(RootNames(), "b");
    timeline->m_Tracks = nullptr;
    EXPECT_EQ(timeline->RemoveNullTracks(), 0);
    EXPECT_EQ(timeline->GetRootTrackCount(), 0);
}
} // namespace SequenceAssetTests
