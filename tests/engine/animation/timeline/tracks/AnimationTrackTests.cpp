// Animation clip assets, animation tracks and the output weight normaliser: durations from whole
// frames, features, the playables a clip asset makes, the track's modes, compilability, its
// sub-graph and refusals, and the normaliser's mixer search and per-frame weights.
#include <cfloat>
#include "engine/animation/AnimationClip.h"
#include "engine/object/ClassTypes.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/timeline/tracks/AnimationTrack.h"
#include "tests/engine/animation/timeline/tracks/TrackTestSupport.h"

namespace animationtracktests
{
using namespace QuarnEngine::Timeline;
namespace ops = QuarnEngine::Playables::PlayableOps;
namespace anim = QuarnEngine::Animations;
using QuarnEngine::Playables::ManagedHandles;

class AnimationTracks : public tracktest::TrackFixture
{
protected:
    AnimationTracks() { PlayableGraph::Create(*manager, graph); }
    ~AnimationTracks() override { PlayableGraph::Destroy(graph); }
    PlayableGraphHandle graph = PlayableGraphHandle::Null();

    managed::Ref<AnimationClipAsset> NewAsset()
    {
        return managed::DynamicCast<AnimationClipAsset>(NewScriptable(AnimationClipAsset::StaticClass()));
    }
    managed::Ref<AnimationSequenceTrack> NewAnimationTrack(SequenceAsset* timeline, const char* name,
                                                           SequenceTrack* parent = nullptr)
    {
        return managed::DynamicCast<AnimationSequenceTrack>(
            NewTrack(timeline, AnimationSequenceTrack::StaticClass(), name, parent));
    }
    static bool Is(PlayableHandle h, managed::Class* klass) { return ManagedHandles::IsPlayableOfType(h, klass); }
};

TEST_F(AnimationTracks, ClipAssetDurationFeaturesAndName)
{
    managed::Ref<AnimationClipAsset> asset = NewAsset();
    EXPECT_EQ(asset->GetDuration(), DBL_MAX);
    EXPECT_EQ(asset->GetClipFeatures(), -2);
    struct Case
    {
        float length, rate;
        double duration;
    } cases[] = {
        {1.01f, 30.0f, 1.0},         {1.0167f, 30.0f, 31.0 / 30.0}, {2.5f, 1.0f, 2.0},
        {3.5f, 1.0f, 4.0},           {0.75f, 0.0f, double(0.75f)},  {0.75f, -5.0f, double(0.75f)},
    };
    for (const Case& c : cases)
    {
        ::AnimationClip* clip = NewAnimationClip("walk", c.length, c.rate, false);
        asset->SetClip(ClipWrapper(clip));
        EXPECT_DOUBLE_EQ(asset->GetDuration(), c.duration) << c.length << " at " << c.rate;
        EXPECT_EQ(asset->GetClipFeatures(), -2);
    }
    EXPECT_EQ(GetObjectName(asset.Get()), std::string(AnimationClipAsset::kNamePrefix) + "walk");
    asset->SetClip(ClipWrapper(NewAnimationClip("run", 1.0f, 30.0f, true)));
    EXPECT_EQ(asset->GetClipFeatures(), -1);
    asset->SetClip(nullptr);
    EXPECT_EQ(GetObjectName(asset.Get()), std::string(AnimationClipAsset::kNamePrefix) + "run");
    QuarnEngine::Playables::PlayableBindingList outputs = asset->GetOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].streamType, QuarnEngine::Playables::kDataStreamAnimation);
    EXPECT_FALSE(outputs[0].sourceObject);
    asset->m_Position = QuarnEngine::Vector3{1, 2, 3};
    asset->m_Rotation = QuarnEngine::Quaternion{0, 1, 0, 0};
    asset->ResetOffsets();
    EXPECT_EQ(asset->m_Position.x, 0.0f);
    EXPECT_EQ(asset->m_Rotation.w, 1.0f);
}

TEST_F(AnimationTracks, ClipAssetMakesAnOffsetOnlyForOffsetsOrRootMotion)
{
    struct Case
    {
        bool clip, rootMotion;
        float x;
        bool offset;
    } cases[] = {{false, false, 0, false}, {true, false, 0, false}, {true, true, 0, true}, {false, false, 1, true}};
    for (const Case& c : cases)
    {
        managed::Ref<AnimationClipAsset> asset = NewAsset();
        if (c.clip)
            asset->SetClip(ClipWrapper(NewAnimationClip("c", 1.0f, 30.0f, true, 1, 1.0f, c.rootMotion)));
        asset->m_Position.x = c.x;
        asset->m_RemoveStartOffset = false;
        const PlayableHandle made = asset->CreatePlayable(graph, Owner());
        ASSERT_TRUE(IsPlayableHandleValid(asset->m_ClipPlayable));
        EXPECT_TRUE(Is(asset->m_ClipPlayable, anim::AnimationClipPlayable::Class()));
        EXPECT_FALSE(anim::AnimationClipPlayable(asset->m_ClipPlayable).GetRemoveStartOffset());
        if (c.offset)
        {
            EXPECT_TRUE(Is(made, anim::AnimationOffsetPlayable::Class()));
            EXPECT_EQ(ops::GetInput(made, 0), asset->m_ClipPlayable);
            EXPECT_EQ(anim::AnimationOffsetPlayable(made).GetPosition().x, c.x);
        }
        else
            EXPECT_EQ(made, asset->m_ClipPlayable);
    }
}

TEST_F(AnimationTracks, TrackModesCompilabilityAndClipCreation)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<AnimationSequenceTrack> track = NewAnimationTrack(timeline.Get(), "anim");
    ASSERT_TRUE(track);
    track->SetMatchTargetFields(0x1FF);
    EXPECT_EQ(track->m_MatchTargetFields, 0x3F);
    // Neither clips nor an own clip: not compilable, unless a child is.
    EXPECT_FALSE(track->IsCompilable());
    double start = -1, duration = -1;
    track->GetSequenceTime(start, duration);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(duration, kMaxTimeValue);
    track->GetEvaluationRange(start, duration);
    EXPECT_EQ(duration, 0.0);
    // An own clip that is empty does not count; a playable one does.
    ::AnimationClip* empty = static_cast<::AnimationClip*>(
        Object::Produce(&TypeStorage::AnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    DestroyLater(Wrapper(empty));
    track->m_AnimClip = ClipWrapper(empty);
    EXPECT_FALSE(track->IsCompilable());
    track->m_AnimClip = ClipWrapper(NewAnimationClip("own", 2.0f));
    EXPECT_TRUE(track->IsCompilable());
    track->GetEvaluationRange(start, duration);
    EXPECT_FLOAT_EQ(float(duration), 2.0f);
    track->m_Muted = true;
    EXPECT_FALSE(track->IsCompilable());
    managed::Ref<AnimationSequenceTrack> child = NewAnimationTrack(timeline.Get(), "override", track.Get());
    ASSERT_TRUE(child && child->IsSubTrack());
    child->m_AnimClip = ClipWrapper(NewAnimationClip("childclip", 1.0f));
    EXPECT_TRUE(track->IsCompilable()); // through its child

    // Clips: whole-frame durations, hold edges on the parent, none on the override.
    ::AnimationClip* walk = NewAnimationClip("walk", 1.01f, 30.0f);
    EXPECT_FALSE(track->CreateClip(nullptr));
    managed::Ref<SequenceClip> clip = track->CreateClip(ClipWrapper(walk));
    ASSERT_TRUE(clip);
    DestroyLater(clip->m_Asset.Get());
    EXPECT_DOUBLE_EQ(clip->m_Duration, 1.0);
    EXPECT_EQ(clip->m_PreEdgeMode, kEdgeHold);
    EXPECT_EQ(clip->m_PostEdgeMode, kEdgeHold);
    EXPECT_EQ(clip->m_UnderlyingAsset.Get(), ClipWrapper(walk));
    AnimationClipAsset* asset = dynamic_cast<AnimationClipAsset*>(clip->m_Asset.Get());
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetClip(), ClipWrapper(walk));
    EXPECT_TRUE(track->InClipMode());
    managed::Ref<SequenceClip> childClip = child->CreateClip(ClipWrapper(walk));
    DestroyLater(childClip->m_Asset.Get());
    EXPECT_EQ(childClip->m_PostEdgeMode, kEdgeNone);

    // Legacy clips are refused and change nothing.
    ::AnimationClip* legacy = NewAnimationClip("legacy", 1.0f);
    legacy->SetLegacy(true);
    const size_t before = track->GetClips().size();
    EXPECT_EQ(tracktest::Raised([&] { track->CreateClip(ClipWrapper(legacy)); }).rfind("InvalidOperationException:", 0), 0u);
    EXPECT_EQ(tracktest::Raised([&] { track->AssignAnimationClip(clip.Get(), ClipWrapper(legacy)); })
                  .rfind("InvalidOperationException:", 0),
              0u);
    EXPECT_EQ(track->GetClips().size(), before);
    EXPECT_EQ(asset->GetClip(), ClipWrapper(walk));
    // From an object: only an AnimationClip makes a new asset.
    managed::Ref<SequenceClip> other = managed::New<SequenceClip>();
    track->CreateClipFromObject(Owner(), other.Get());
    EXPECT_FALSE(other->m_Asset);
    track->CreateClipFromObject(ClipWrapper(walk), other.Get());
    ASSERT_NE(dynamic_cast<AnimationClipAsset*>(other->m_Asset.Get()), nullptr);
    DestroyLater(other->m_Asset.Get());
    EXPECT_NE(GetHideFlags(other->m_Asset.Get()) & 1, 0);
    EXPECT_EQ(tracktest::Raised([&] { child->Compile(graph, Owner(), nullptr); }).rfind("InvalidOperationException:", 0), 0u);
}

TEST_F(AnimationTracks, CompiledSubGraphLayersTheTrackAndItsOverrides)
{
    managed::Ref<SequenceAsset> timeline = NewTimeline();
    managed::Ref<AnimationSequenceTrack> track = NewAnimationTrack(timeline.Get(), "anim");
    managed::Ref<SequenceClip> a = track->CreateClip(ClipWrapper(NewAnimationClip("a", 1.0f)));
    managed::Ref<SequenceClip> b = track->CreateClip(ClipWrapper(NewAnimationClip("b", 1.0f)));
    DestroyLater(a->m_Asset.Get());
    DestroyLater(b->m_Asset.Get());
    b->m_Recordable = true;
    track->m_ApplyOffsets = true;
    track->m_Position = QuarnEngine::Vector3{0, 5, 0};
    managed::Ref<AnimationSequenceTrack> child = NewAnimationTrack(timeline.Get(), "override", track.Get());
    child->m_AnimClip = ClipWrapper(NewAnimationClip("open", 3.0f));
    child->m_OpenClipOffsetPosition = QuarnEngine::Vector3{7, 0, 0};
    ScheduleTree tree;
    const PlayableHandle root = track->Compile(graph, Owner(), &tree);
    ASSERT_TRUE(Is(root, managed::OpenAssembly("QuarnEngine.dll")->image.FindClass("QuarnEngine.Animations",
                                                                                   "AnimationMotionXToDeltaPlayable")));
    EXPECT_FLOAT_EQ(ops::GetInputWeight(root, 0), 1.0f);
    const PlayableHandle layer = ops::GetInput(root, 0);
    ASSERT_TRUE(Is(layer, anim::AnimationLayerMixerPlayable::Class()));
    ASSERT_EQ(ops::GetInputCount(layer), 2);
    EXPECT_EQ(ops::GetInputWeight(layer, 0), 0.0f); // clip mode: the schedule and the normaliser
    EXPECT_EQ(ops::GetInputWeight(layer, 1), 1.0f); // infinite mode
    // The parent's offset on its clip mixer; the recordable clip keeps its start offset.
    const PlayableHandle offset = ops::GetInput(layer, 0);
    ASSERT_TRUE(Is(offset, anim::AnimationOffsetPlayable::Class()));
    EXPECT_EQ(anim::AnimationOffsetPlayable(offset).GetPosition().y, 5.0f);
    const PlayableHandle mixer = ops::GetInput(offset, 0);
    ASSERT_TRUE(Is(mixer, anim::AnimationMixerPlayable::Class()));
    EXPECT_EQ(ops::GetInputCount(mixer), 2);
    EXPECT_FALSE(dynamic_cast<AnimationClipAsset*>(b->m_Asset.Get())->m_RemoveStartOffset);
    EXPECT_TRUE(dynamic_cast<AnimationClipAsset*>(a->m_Asset.Get())->m_RemoveStartOffset);
    // The override in infinite mode: its own offset (none), the proxy asset with the open-clip offset.
    const PlayableHandle open = ops::GetInput(layer, 1);
    ASSERT_TRUE(Is(open, anim::AnimationMixerPlayable::Class()));
    EXPECT_EQ(ops::GetInputWeight(open, 0), 1.0f);
    ASSERT_TRUE(child->m_FakeAsset && child->m_FakeClip);
    EXPECT_EQ(child->m_FakeAsset->m_Position.x, 7.0f);
    EXPECT_FALSE(child->m_FakeAsset->m_RemoveStartOffset);
    EXPECT_FLOAT_EQ(float(child->m_FakeClip->m_Duration), 3.0f);
    EXPECT_EQ(child->m_FakeClip->m_PostEdgeTime, kMaxTimeValue);
    EXPECT_EQ(tree.GetCount(), 3u);
    AnimationClipAsset* proxy = child->m_FakeAsset.Get();
    track->Compile(graph, Owner(), &tree);
    EXPECT_EQ(child->m_FakeAsset.Get(), proxy); // reused
    // A muted parent with a compilable child: one layer input, the child's.
    track->m_Muted = true;
    const PlayableHandle again = track->Compile(graph, Owner(), &tree);
    EXPECT_EQ(ops::GetInputCount(ops::GetInput(again, 0)), 1);
}

// A graph shaped like a timeline's: source (the timeline playable) ← motion-to-delta ← layer
// mixer ← (clip mixer; offset ← nested layer mixer ← mixer).
TEST_F(AnimationTracks, WeightNormaliserSearchAndPerFrameWeights)
{
    auto plain = [&](int32_t inputs) { return ops::Create(graph, inputs); };
    const PlayableHandle timelineRoot = plain(1);
    const PlayableHandle delta = anim::AnimationPlayableGraphExtensions::CreateAnimationMotionXToDeltaPlayable(graph);
    const PlayableHandle layer = anim::AnimationLayerMixerPlayable::Create(graph, 2).GetHandle();
    const PlayableHandle clipMixer = anim::AnimationMixerPlayable::Create(graph, 2).GetHandle();
    const PlayableHandle offset =
        anim::AnimationOffsetPlayable::Create(graph, QuarnEngine::Vector3{0, 0, 0}, QuarnEngine::Quaternion{0, 0, 0, 1}, 1)
            .GetHandle();
    const PlayableHandle nestedLayer = anim::AnimationLayerMixerPlayable::Create(graph, 1).GetHandle();
    const PlayableHandle innerMixer = anim::AnimationMixerPlayable::Create(graph, 1).GetHandle();
    ops::Connect(graph, delta, 0, timelineRoot, 0);
    ops::Connect(graph, layer, 0, delta, 0);
    ops::Connect(graph, clipMixer, 0, layer, 0);
    ops::Connect(graph, offset, 0, layer, 1);
    ops::Connect(graph, nestedLayer, 0, offset, 0);
    ops::Connect(graph, innerMixer, 0, nestedLayer, 0);
    for (int32_t i = 0; i < 2; ++i)
        ops::Connect(graph, plain(0), 0, clipMixer, i);
    ops::Connect(graph, plain(0), 0, innerMixer, 0);
    anim::AnimationPlayableOutput output = anim::AnimationPlayableOutput::Create(graph, "out", nullptr);
    ops::SetSourcePlayable(output.GetHandle(), timelineRoot);
    ops::SetSourceInputPort(output.GetHandle(), 0);

    managed::Ref<AnimationWeightNormalizer> normaliser = managed::New<AnimationWeightNormalizer>(output.GetHandle());
    EXPECT_EQ(normaliser->m_LayerMixer, layer);
    ASSERT_EQ(normaliser->m_Entries.size(), 3u);
    // Post-order: the clip mixer, then the inner mixer before the nested layer mixer holding it.
    EXPECT_EQ(normaliser->m_Entries[0].mixer, clipMixer);
    EXPECT_EQ(normaliser->m_Entries[0].parentMixer, layer);
    EXPECT_FALSE(normaliser->m_Entries[0].modulate);
    EXPECT_EQ(normaliser->m_Entries[1].mixer, innerMixer);
    EXPECT_EQ(normaliser->m_Entries[1].parentMixer, nestedLayer);
    EXPECT_EQ(normaliser->m_Entries[2].mixer, nestedLayer);
    EXPECT_EQ(normaliser->m_Entries[2].parentMixer, layer);
    EXPECT_EQ(normaliser->m_Entries[2].port, 1); // looked through the offset
    EXPECT_TRUE(normaliser->m_Entries[2].modulate);

    // (0.25, 0.25) becomes (0.5, 0.5) and gives the layer 0.5; the inner mixer's total (0.5)
    // becomes the nested layer's input, which then scales to 1 and multiplies the nested layer's
    // own weight (0.5 × 0.5); the layer mixer itself is normalised last (0.5 and 0.25 of 0.75)
    // and the output gets its total.
    ops::SetInputWeight(clipMixer, 0, 0.25f);
    ops::SetInputWeight(clipMixer, 1, 0.25f);
    ops::SetInputWeight(innerMixer, 0, 0.5f);
    ops::SetInputWeight(nestedLayer, 0, 0.0f);
    ops::SetInputWeight(layer, 1, 0.5f);
    normaliser->Evaluate();
    EXPECT_FLOAT_EQ(ops::GetInputWeight(clipMixer, 0), 0.5f);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(clipMixer, 1), 0.5f);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(innerMixer, 0), 1.0f);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(nestedLayer, 0), 1.0f);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(layer, 0), 0.5f / 0.75f);
    EXPECT_FLOAT_EQ(ops::GetInputWeight(layer, 1), 0.25f / 0.75f);
    EXPECT_FLOAT_EQ(HandleTarget<PlayableOutput>(output.GetHandle())->GetWeight(), 0.75f);

    // Sums of 1, above 1 and 0 are left alone; they report 1, 1 and 0.
    struct Case
    {
        float a, b, reported;
    } cases[] = {{0.5f, 0.5f, 1.0f}, {1.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        ops::SetInputWeight(clipMixer, 0, c.a);
        ops::SetInputWeight(clipMixer, 1, c.b);
        EXPECT_FLOAT_EQ(NormalizeMixerWeights(clipMixer), c.reported);
        EXPECT_FLOAT_EQ(ops::GetInputWeight(clipMixer, 0), c.a);
        EXPECT_FLOAT_EQ(ops::GetInputWeight(clipMixer, 1), c.b);
    }
    EXPECT_EQ(NormalizeMixerWeights(PlayableHandle::Null()), 0.0f);

    // A source port out of range, or no layer mixer under the source: no entries, weight 0.
    ops::SetSourceInputPort(output.GetHandle(), 3);
    managed::Ref<AnimationWeightNormalizer> outOfRange = managed::New<AnimationWeightNormalizer>(output.GetHandle());
    EXPECT_TRUE(outOfRange->m_Entries.empty());
    EXPECT_FALSE(IsPlayableHandleValid(outOfRange->m_LayerMixer));
    ops::SetSourcePlayable(output.GetHandle(), layer);
    ops::SetSourceInputPort(output.GetHandle(), 0);
    managed::Ref<AnimationWeightNormalizer> noLayer = managed::New<AnimationWeightNormalizer>(output.GetHandle());
    EXPECT_TRUE(noLayer->m_Entries.empty());
    HandleTarget<PlayableOutput>(output.GetHandle())->SetWeight(1.0f);
    noLayer->Evaluate();
    EXPECT_EQ(HandleTarget<PlayableOutput>(output.GetHandle())->GetWeight(), 0.0f);
}
} // namespace animationtracktests
