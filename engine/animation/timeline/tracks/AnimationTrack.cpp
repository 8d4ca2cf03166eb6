#include "engine/animation/timeline/tracks/AnimationTrack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/legacy/scripting/AnimationAssetBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/timeline/ScheduleTree.h"
#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/animation/timeline/tracks/TrackCalls.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Mathf.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace ops = Playables::PlayableOps;
namespace anim = QuarnEngine::Animations;

// ---- clip queries --------------------------------------------------------------------------

namespace AnimationClipQueries
{
namespace
{
template <typename R>
R Query(managed::Object* clip, managed::InternalCall<R (*)(managed::Object*)>& call)
{
    return IsAlive(clip) ? call(clip) : R();
}
} // namespace

float Length(managed::Object* clip)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.AnimationClip::get_length");
    return Query(clip, call);
}

float FrameRate(managed::Object* clip)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.AnimationClip::get_frameRate");
    return Query(clip, call);
}

bool IsLooping(managed::Object* clip)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Motion::get_isLooping");
    return Query(clip, call);
}

bool HasRootMotion(managed::Object* clip)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.AnimationClip::get_hasRootMotion");
    return Query(clip, call);
}

bool IsLegacy(managed::Object* clip)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.AnimationClip::get_legacy");
    return Query(clip, call);
}

bool IsEmpty(managed::Object* clip)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.AnimationClip::get_empty");
    return Query(clip, call);
}

bool IsAnimationClip(const managed::Object* object)
{
    return object != nullptr && object->GetClass() == QuarnEngine::AnimationClip::StaticClass();
}

double WholeFrameLength(managed::Object* clip)
{
    const float length = Length(clip);
    const float rate = FrameRate(clip);
    if (!(rate > 0.0f))
        return double(length);
    // Single precision product, nearest whole number with halves to the even neighbour.
    const float frames = std::nearbyint(length * rate);
    return double(frames) / double(rate);
}
} // namespace AnimationClipQueries

// ---- AnimationClipAsset --------------------------------------------------------------------

const char* const AnimationClipAsset::kNamePrefix = "Clip of ";
const char* const AnimationClipAsset::kStreamName = "Animation";

void AnimationClipAsset::SetClip(managed::Object* clip)
{
    m_Clip = clip;
    if (clip != nullptr)
        SetObjectName(this, std::string(kNamePrefix) + GetObjectName(clip));
}

void AnimationClipAsset::ResetOffsets()
{
    m_Position = Vector3{0, 0, 0};
    m_Rotation = Quaternion{0, 0, 0, 1};
}

double AnimationClipAsset::GetDuration()
{
    if (IsNull(m_Clip.Get()))
        return DBL_MAX;
    return AnimationClipQueries::WholeFrameLength(m_Clip.Get());
}

int32_t AnimationClipAsset::GetClipFeatures()
{
    if (IsNull(m_Clip.Get()) || !AnimationClipQueries::IsLooping(m_Clip.Get()))
        return ~int32_t(kClipFeatureLooping);
    return kClipFeatureAll;
}

Playables::PlayableBindingList AnimationClipAsset::GetOutputs()
{
    Playables::PlayableBinding binding;
    binding.streamName = managed::String::NewUTF8(kStreamName, std::strlen(kStreamName));
    binding.streamType = Playables::kDataStreamAnimation;
    return Playables::PlayableBindingList{binding};
}

PlayableHandle AnimationClipAsset::CreatePlayable(PlayableGraphHandle graph, managed::Object*)
{
    managed::Object* clip = IsNull(m_Clip.Get()) ? nullptr : m_Clip.Get();
    anim::AnimationClipPlayable clipPlayable = anim::AnimationClipPlayable::Create(graph, clip);
    m_ClipPlayable = clipPlayable.GetHandle();
    if (IsPlayableHandleValid(m_ClipPlayable))
        clipPlayable.SetRemoveStartOffset(m_RemoveStartOffset);
    const Vector3 zero{0, 0, 0};
    const Quaternion identity{0, 0, 0, 1};
    bool offset = Vector3::NotEqual(m_Position, zero) || Quaternion::NotEqual(m_Rotation, identity);
    if (!offset)
        offset = clip != nullptr && AnimationClipQueries::HasRootMotion(clip);
    if (!offset)
        return m_ClipPlayable;
    anim::AnimationOffsetPlayable offsetPlayable = anim::AnimationOffsetPlayable::Create(graph, m_Position, m_Rotation, 1);
    ops::Connect(graph, m_ClipPlayable, 0, offsetPlayable.GetHandle(), 0);
    return offsetPlayable.GetHandle();
}

void AnimationClipAsset::GatherProperties(managed::Object*, PropertyCollector* collector)
{
    if (collector != nullptr && IsAlive(m_Clip.Get()))
        collector->AddFromClip(m_Clip.Get());
}

// ---- AnimationSequenceTrack ----------------------------------------------------------------

const char* const AnimationSequenceTrack::kProxyClipName = "Infinite Clip";

void AnimationSequenceTrack::ResetOffsets()
{
    m_Position = Vector3{0, 0, 0};
    m_Rotation = Quaternion{0, 0, 0, 1};
}

bool AnimationSequenceTrack::InClipMode()
{
    return !GetClips().empty();
}

bool AnimationSequenceTrack::CanCompileClips()
{
    if (m_Muted)
        return false;
    if (!GetClips().empty())
        return true;
    return IsAlive(m_AnimClip.Get()) && !AnimationClipQueries::IsEmpty(m_AnimClip.Get());
}

bool AnimationSequenceTrack::IsCompilable()
{
    if (CanCompileClips())
        return true;
    for (const managed::Ref<SequenceTrack>& child : GetChildTracks())
        if (IsAlive(child.Get()) && child.Get() != this && child->IsCompilable())
            return true;
    return false;
}

void AnimationSequenceTrack::GetSequenceTime(double& start, double& duration)
{
    if (InClipMode())
    {
        SequenceTrack::GetSequenceTime(start, duration);
        return;
    }
    start = 0;
    duration = kMaxTimeValue;
}

void AnimationSequenceTrack::GetEvaluationRange(double& start, double& duration)
{
    if (InClipMode())
    {
        GetSequenceTime(start, duration);
        return;
    }
    start = 0;
    duration = IsAlive(m_AnimClip.Get()) ? double(AnimationClipQueries::Length(m_AnimClip.Get())) : 0.0;
}

Playables::PlayableBindingList AnimationSequenceTrack::GetOutputs()
{
    Playables::PlayableBindingList list = SequenceTrack::GetOutputs();
    list[0].streamType = Playables::kDataStreamAnimation;
    return list;
}

managed::Ref<SequenceClip> AnimationSequenceTrack::CreateClip(managed::Object* animationClip)
{
    if (IsNull(animationClip))
        return nullptr;
    if (AnimationClipQueries::IsLegacy(animationClip))
        RaiseInvalidOperationException("Legacy animation clips cannot be used on animation tracks");
    managed::Ref<SequenceClip> clip = CreateDefaultClip();
    AssignAnimationClip(clip.Get(), animationClip);
    return clip;
}

void AnimationSequenceTrack::CreateClipFromObject(managed::Object* object, SequenceClip* clip)
{
    if (!AnimationClipQueries::IsAnimationClip(object) || clip == nullptr)
        return;
    if (AnimationClipQueries::IsLegacy(object))
        RaiseInvalidOperationException("Legacy animation clips cannot be used on animation tracks");
    managed::Ref<AnimationClipAsset> asset =
        managed::DynamicCast<AnimationClipAsset>(CreateScriptableObject(AnimationClipAsset::StaticClass()));
    if (!asset)
        return;
    ApplyHideFlagsFromOwner(asset.Get(), this);
    asset->SetClip(object);
    clip->m_Asset = asset;
    AssignAnimationClip(clip, object);
}

void AnimationSequenceTrack::AssignAnimationClip(SequenceClip* clip, managed::Object* animationClip)
{
    if (clip == nullptr || IsNull(animationClip))
        return;
    if (AnimationClipQueries::IsLegacy(animationClip))
        RaiseInvalidOperationException("Legacy animation clips cannot be used on animation tracks");
    clip->SetDuration(AnimationClipQueries::WholeFrameLength(animationClip));
    if (AnimationClipAsset* asset = dynamic_cast<AnimationClipAsset*>(clip->m_Asset.Get()))
        asset->SetClip(animationClip);
    clip->m_UnderlyingAsset = animationClip;
    const int32_t edge = IsSubTrack() ? kEdgeNone : kEdgeHold;
    clip->m_PreEdgeMode = edge;
    clip->m_PostEdgeMode = edge;
}

PlayableHandle AnimationSequenceTrack::ApplyTrackOffset(PlayableGraphHandle graph, PlayableHandle playable)
{
    if (!m_ApplyOffsets)
        return playable;
    const PlayableHandle offset = anim::AnimationOffsetPlayable::Create(graph, m_Position, m_Rotation, 1).GetHandle();
    ops::Connect(graph, playable, 0, offset, 0);
    ops::SetInputWeight(offset, 0, 1.0f);
    return offset;
}

PlayableHandle AnimationSequenceTrack::CompileClipMixer(PlayableGraphHandle graph, managed::Object* owner,
                                                        ScheduleTree* tree, AnimationSequenceTrack* track)
{
    const ClipArray clips = track->GetClips(); // a copy: playable creation may edit the track
    const PlayableHandle mixer = anim::AnimationMixerPlayable::Create(graph, int32_t(clips.size()), false).GetHandle();
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SequenceClip* clip = clips[i].Get();
        Playables::PlayableAssetOperations* asset = dynamic_cast<Playables::PlayableAssetOperations*>(clip->m_Asset.Get());
        if (asset == nullptr || IsNull(clip->m_Asset.Get()))
            continue;
        if (clip->m_Recordable)
            if (AnimationClipAsset* clipAsset = dynamic_cast<AnimationClipAsset*>(asset))
                clipAsset->m_RemoveStartOffset = false;
        const PlayableHandle playable = asset->CreatePlayable(graph, owner);
        managed::Ref<ScheduledClip> item = managed::New<ScheduledClip>(clip, playable, mixer);
        tree->Add(item.Get());
        ops::Connect(graph, playable, 0, mixer, int32_t(i));
        ops::SetInputWeight(mixer, int32_t(i), 0.0f);
    }
    return ApplyTrackOffset(graph, mixer);
}

PlayableHandle AnimationSequenceTrack::CompileInfinite(PlayableGraphHandle graph, managed::Object* owner,
                                                       ScheduleTree* tree)
{
    if (IsNull(m_AnimClip.Get()))
        return PlayableHandle::Null();
    if (!m_FakeClip || !m_FakeAsset)
    {
        m_FakeAsset = managed::DynamicCast<AnimationClipAsset>(CreateScriptableObject(AnimationClipAsset::StaticClass()));
        if (!m_FakeAsset)
            return PlayableHandle::Null();
        m_FakeClip = managed::New<SequenceClip>();
        m_FakeClip->m_Asset = m_FakeAsset;
        m_FakeClip->SetDisplayName(kProxyClipName);
        m_FakeClip->m_TimeScale = 1.0;
        m_FakeClip->m_Start = 0;
        m_FakeClip->m_PreEdgeMode = kEdgeHold;
        m_FakeClip->m_PostEdgeMode = kEdgeHold;
        m_FakeClip->m_PostEdgeTime = kMaxTimeValue;
    }
    m_FakeAsset->SetClip(m_AnimClip.Get());
    m_FakeAsset->m_Position = m_OpenClipOffsetPosition;
    m_FakeAsset->m_Rotation = m_OpenClipOffsetRotation;
    m_FakeAsset->m_RemoveStartOffset = false;
    m_FakeClip->m_Start = 0;
    m_FakeClip->m_PreEdgeTime = 0;
    m_FakeClip->m_Duration = double(AnimationClipQueries::Length(m_AnimClip.Get()));
    const PlayableHandle mixer = anim::AnimationMixerPlayable::Create(graph, 1, false).GetHandle();
    const PlayableHandle playable = m_FakeAsset->CreatePlayable(graph, owner);
    managed::Ref<ScheduledClip> item = managed::New<ScheduledClip>(m_FakeClip.Get(), playable, mixer);
    tree->Add(item.Get());
    ops::Connect(graph, playable, 0, mixer, 0);
    ops::SetInputWeight(mixer, 0, 1.0f);
    return ApplyTrackOffset(graph, mixer);
}

PlayableHandle AnimationSequenceTrack::Compile(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree)
{
    if (IsSubTrack())
        RaiseInvalidOperationException("An override track is compiled only through its parent track");
    if (tree == nullptr)
        RaiseArgumentException("The interval tree of a track's compilation is missing");
    std::vector<managed::Ref<AnimationSequenceTrack>> tracks;
    if (CanCompileClips())
        tracks.push_back(managed::Ref<AnimationSequenceTrack>(this));
    for (const managed::Ref<SequenceTrack>& child : GetChildTracks())
    {
        managed::Ref<AnimationSequenceTrack> animation = managed::DynamicCast<AnimationSequenceTrack>(child);
        if (animation && IsAlive(animation.Get()) && animation.Get() != this && animation->IsCompilable())
            tracks.push_back(animation);
    }
    const PlayableHandle root = anim::AnimationPlayableGraphExtensions::CreateAnimationMotionXToDeltaPlayable(graph);
    const PlayableHandle layer = anim::AnimationLayerMixerPlayable::Create(graph, int32_t(tracks.size())).GetHandle();
    ops::Connect(graph, layer, 0, root, 0);
    ops::SetInputWeight(root, 0, 1.0f);
    for (size_t j = 0; j < tracks.size(); ++j)
    {
        AnimationSequenceTrack* track = tracks[j].Get();
        const bool clipMode = track->InClipMode();
        const PlayableHandle source =
            clipMode ? CompileClipMixer(graph, owner, tree, track) : track->CompileInfinite(graph, owner, tree);
        ops::Connect(graph, source, 0, layer, int32_t(j));
        ops::SetInputWeight(layer, int32_t(j), clipMode ? 0.0f : 1.0f);
    }
    return root;
}

void AnimationSequenceTrack::GatherProperties(managed::Object* director, PropertyCollector* collector)
{
    SequenceTrack::GatherProperties(director, collector);
}

// ---- the weight normaliser -----------------------------------------------------------------

float NormalizeMixerWeights(PlayableHandle mixer)
{
    if (!ops::IsValid(mixer))
        return 0.0f;
    const int32_t count = ops::GetInputCount(mixer);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += ops::GetInputWeight(mixer, i);
    if (sum < 1.0f && sum > Mathf::GetEpsilon() && count > 0)
        for (int32_t i = 0; i < count; ++i)
            ops::SetInputWeight(mixer, i, ops::GetInputWeight(mixer, i) / sum);
    return std::min(std::max(sum, 0.0f), 1.0f);
}

AnimationWeightNormalizer::AnimationWeightNormalizer(PlayableOutputHandle output) : m_Output(output)
{
    FindMixers();
}

void AnimationWeightNormalizer::FindMixers()
{
    m_Entries.clear();
    m_LayerMixer = PlayableHandle::Null();
    const PlayableHandle source = TrackCalls::GetSourcePlayable(m_Output);
    const int32_t port = TrackCalls::GetSourceInputPort(m_Output);
    if (!ops::IsValid(source) || port < 0 || port >= ops::GetInputCount(source))
        return;
    const PlayableHandle input = ops::GetInput(source, port);
    if (!ops::IsValid(input) || ops::GetInputCount(input) < 1)
        return;
    const PlayableHandle node = ops::GetInput(input, 0);
    if (!ops::IsValid(node) ||
        !Playables::ManagedHandles::IsPlayableOfType(node, anim::AnimationLayerMixerPlayable::Class()))
        return;
    m_LayerMixer = node;
    const int32_t count = ops::GetInputCount(node);
    for (int32_t i = 0; i < count; ++i)
        Visit(node, i, ops::GetInput(node, i));
}

void AnimationWeightNormalizer::Visit(PlayableHandle parent, int32_t port, PlayableHandle node)
{
    if (!ops::IsValid(node))
        return;
    // Connections are data a script may loop: a node already on the path is not entered again.
    static thread_local std::vector<PlayableHandle> path;
    if (std::find(path.begin(), path.end(), node) != path.end())
        return;
    path.push_back(node);
    struct Pop
    {
        ~Pop() { path.pop_back(); }
    } pop;
    const bool layer = Playables::ManagedHandles::IsPlayableOfType(node, anim::AnimationLayerMixerPlayable::Class());
    const bool mixer = layer || Playables::ManagedHandles::IsPlayableOfType(node, anim::AnimationMixerPlayable::Class());
    const int32_t count = ops::GetInputCount(node);
    if (mixer)
    {
        for (int32_t j = 0; j < count; ++j)
            Visit(node, j, ops::GetInput(node, j));
        m_Entries.push_back(NestedMixerEntry{node, parent, port, layer});
        return;
    }
    for (int32_t j = 0; j < count; ++j)
        Visit(parent, port, ops::GetInput(node, j));
}

void AnimationWeightNormalizer::Evaluate()
{
    for (const NestedMixerEntry& e : m_Entries)
    {
        if (!ops::IsValid(e.parentMixer))
            continue;
        const float w = e.modulate ? ops::GetInputWeight(e.parentMixer, e.port) : 1.0f;
        ops::SetInputWeight(e.parentMixer, e.port, w * NormalizeMixerWeights(e.mixer));
    }
    if (Playables::ManagedHandles::IsValid(m_Output))
        TrackCalls::SetOutputWeight(m_Output, NormalizeMixerWeights(m_LayerMixer));
}

// ---- registration --------------------------------------------------------------------------

namespace animationtrack_detail
{
PlayableOutputHandle CreateAnimationOutput(PlayableGraphHandle graph, const char* name)
{
    return anim::AnimationPlayableOutput::Create(graph, name, nullptr).GetHandle();
}

managed::Ref<TimelineEvaluateCallback> CreateNormaliser(PlayableOutputHandle output)
{
    // The output's source is the timeline's root, a script playable: the Animator reaches the
    // track's sub-graph only when its walk looks through the root at the output's port.
    anim::AnimationPlayableExtensions::SetPassThrough(TrackCalls::GetSourcePlayable(output), true);
    return managed::Ref<TimelineEvaluateCallback>(managed::New<AnimationWeightNormalizer>(output));
}
} // namespace animationtrack_detail

void InstallAnimationOutputHooks()
{
    TimelineOutputHooks& hooks = GetTimelineOutputHooks();
    hooks.createAnimationOutput = &animationtrack_detail::CreateAnimationOutput;
    hooks.createWeightNormaliser = &animationtrack_detail::CreateNormaliser;
    GetTimelineAnimationHooks().clipLength = &AnimationClipQueries::Length;
}

void RegisterAnimationTrackClasses(managed::Image& image)
{
    using managed::ClassBuilder;
    const managed::CorlibClasses& c = managed::Corlib();
    const uint32_t kStored = managed::kFieldPublic;
    managed::Class* vector3 = managed::ClassOf<Vector3>();
    managed::Class* quaternion = managed::ClassOf<Quaternion>();
    managed::Class* engineObject = QuarnEngine::RegisterObjectClass();
    ClassBuilder<AnimationClipAsset>(image, "QuarnEngine.Timeline", "AnimationClipAsset")
        .Parent(Playables::PlayableAsset::StaticClass())
        .Field("m_Clip", &AnimationClipAsset::m_Clip, engineObject, kStored)
        .Field("m_Position", &AnimationClipAsset::m_Position, vector3, kStored)
        .Field("m_Rotation", &AnimationClipAsset::m_Rotation, quaternion, kStored)
        .Field("m_UseTrackMatchFields", &AnimationClipAsset::m_UseTrackMatchFields, c.boolean, kStored)
        .Field("m_MatchTargetFields", &AnimationClipAsset::m_MatchTargetFields, c.int32, kStored)
        .Field("m_RemoveStartOffset", &AnimationClipAsset::m_RemoveStartOffset, c.boolean, kStored);
    ClassBuilder<AnimationSequenceTrack>(image, "QuarnEngine.Timeline", "AnimationSequenceTrack")
        .Parent(SequenceTrack::StaticClass())
        .Field("m_OpenClipPreExtrapolation", &AnimationSequenceTrack::m_OpenClipPreExtrapolation, c.int32, kStored)
        .Field("m_OpenClipPostExtrapolation", &AnimationSequenceTrack::m_OpenClipPostExtrapolation, c.int32, kStored)
        .Field("m_OpenClipOffsetPosition", &AnimationSequenceTrack::m_OpenClipOffsetPosition, vector3, kStored)
        .Field("m_OpenClipOffsetRotation", &AnimationSequenceTrack::m_OpenClipOffsetRotation, quaternion, kStored)
        .Field("m_OpenClipTimeOffset", &AnimationSequenceTrack::m_OpenClipTimeOffset, c.doubleType, kStored)
        .Field("m_MatchTargetFields", &AnimationSequenceTrack::m_MatchTargetFields, c.int32, kStored)
        .Field("m_Position", &AnimationSequenceTrack::m_Position, vector3, kStored)
        .Field("m_Rotation", &AnimationSequenceTrack::m_Rotation, quaternion, kStored)
        .Field("m_ApplyOffsets", &AnimationSequenceTrack::m_ApplyOffsets, c.boolean, kStored);
    ClassBuilder<AnimationWeightNormalizer>(image, "QuarnEngine.Timeline", "AnimationOutputWeightProcessor")
        .Parent(TimelineEvaluateCallback::StaticClass());
    TrackAttributes attributes;
    attributes.clipTypes.push_back(AnimationClipAsset::StaticClass());
    attributes.hasBindingType = true;
    QuarnEngine::RegisterAnimatorScriptingClasses();
    attributes.bindingType = QuarnEngine::Animator::StaticClass();
    attributes.hasMediaKind = true;
    attributes.mediaKind = kMediaAnimation;
    attributes.hasChildTracks = true;
    attributes.childTrackType = AnimationSequenceTrack::StaticClass();
    SetTrackAttributes(AnimationSequenceTrack::StaticClass(), attributes);
}
} // namespace Timeline
} // namespace QuarnEngine
