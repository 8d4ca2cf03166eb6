// The stored form of tracks, clips and timelines through the managed field serializers: what is
// written reads back into fresh objects, and loaded tracks learn their parents from the lists.
#include "engine/scripting/ManagedScript.h"
#include "tests/engine/animation/timeline/TimelineTestSupport.h"

namespace TimelineStoredFormTests
{
using namespace timelinetest;
using namespace QuarnEngine::Timeline;

struct StoredForm : TimelineFixture
{
};

TEST_F(StoredForm, TracksClipsAndTimelinesReadBackWhatWasWritten)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<SequenceTrack> track = AddTrack(timeline.Get(), TestTrackClass(), "t");
    managed::Ref<SequenceTrack> child = AddTrack(timeline.Get(), TestTrackClass(), "c", track.Get());
    managed::Ref<SequenceClip> a = AddClip(track.Get(), "a", 1, 2);
    a->SetClipIn(0.5);
    a->SetTimeScale(2);
    a->SetPreEdgeMode(kEdgeLoop);
    a->SetEaseInDuration(0.25);
    AddClip(track.Get(), "b", 4, 1);
    track->m_Solo = true;
    timeline->SetDurationMode(kLengthFixed);
    timeline->SetFixedDuration(7);

    ManagedScriptCache trackEntry;
    trackEntry.klass = TestTrackClass();
    dynamic_array<uint8_t> bytes = WriteStored(track.Get(), trackEntry);
    managed::Ref<SequenceTrack> loaded = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    DestroyLater(loaded.Get());
    ReadStored(bytes, loaded.Get(), trackEntry);
    EXPECT_TRUE(loaded->m_Solo);
    ASSERT_EQ(loaded->GetClips().size(), 2u);
    SequenceClip* c = loaded->GetClips()[0].Get();
    EXPECT_DOUBLE_EQ(c->GetStart(), 1.0);
    EXPECT_DOUBLE_EQ(c->GetDuration(), 2.0);
    EXPECT_DOUBLE_EQ(c->GetClipIn(), 0.5);
    EXPECT_DOUBLE_EQ(c->GetTimeScale(), 2.0);
    EXPECT_EQ(c->GetPreEdgeMode(), kEdgeLoop);
    EXPECT_DOUBLE_EQ(c->GetEaseInDuration(), 0.25);
    EXPECT_EQ(c->m_Asset.Get(), a->m_Asset.Get());
    EXPECT_EQ(c->GetDisplayName(), "a");
    EXPECT_DOUBLE_EQ(loaded->GetEnd(), 5.0);
    ASSERT_EQ(loaded->GetChildTracks().size(), 1u);
    EXPECT_EQ(loaded->GetChildTracks()[0].Get(), child.Get());

    ManagedScriptCache assetEntry;
    assetEntry.klass = SequenceAssetClass();
    dynamic_array<uint8_t> assetBytes = WriteStored(timeline.Get(), assetEntry);
    managed::Ref<SequenceAsset> copy = NewTimeline();
    ReadStored(assetBytes, copy.Get(), assetEntry);
    EXPECT_EQ(copy->GetDurationMode(), kLengthFixed);
    EXPECT_DOUBLE_EQ(copy->GetDuration(), 7.0);
    ASSERT_EQ(copy->GetRootTrackCount(), 1);
    EXPECT_EQ(copy->GetRootTrack(0).Get(), track.Get());
    EXPECT_FLOAT_EQ(copy->m_EditorSettings->m_Framerate, 60.0f);
}

TEST_F(StoredForm, LoadedTracksLearnTheirParentsFromTheirLists)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<SequenceTrack> root = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    managed::Ref<SequenceTrack> child = managed::DynamicCast<SequenceTrack>(CreateScriptableObject(TestTrackClass()));
    DestroyLater(root.Get());
    DestroyLater(child.Get());
    // As a reader leaves them: listed, without parent links.
    timeline->m_Tracks->Add(managed::Ref<QuarnEngine::ScriptableObject>(root.Get()));
    root->m_Children = managed::New<SequenceTrack::ChildList>();
    root->m_Children->Add(managed::Ref<QuarnEngine::ScriptableObject>(child.Get()));
    EXPECT_FALSE(child->GetOwningAsset());
    EXPECT_EQ(timeline->GetFlattenedTracks().size(), 2u);
    EXPECT_EQ(child->GetParentTrack().Get(), root.Get());
    EXPECT_EQ(child->GetOwningAsset().Get(), timeline.Get());
}
} // namespace TimelineStoredFormTests
