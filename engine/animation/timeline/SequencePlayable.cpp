#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/timeline/CombinedAssetBehaviour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/animation/director/Playable.h"
#include "engine/animation/timeline/SequenceAsset.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace ops = Playables::PlayableOps;

TimelineOutputHooks& GetTimelineOutputHooks()
{
    static TimelineOutputHooks hooks;
    return hooks;
}

namespace sequenceplayable_detail
{
// Playing for true, paused for false; nothing when the playable already is.
void SetPlayableEnabled(PlayableHandle playable, bool value)
{
    const int32_t wanted = value ? kPlayStatePlaying : kPlayStatePaused;
    if (ops::GetPlayState(playable) != wanted)
        ops::SetPlayState(playable, wanted);
}
} // namespace sequenceplayable_detail

// ---- ScheduledClip ------------------------------------------------------------------------

ScheduledClip::ScheduledClip(SequenceClip* clip, PlayableHandle playable, PlayableHandle mixer)
    : m_Clip(clip), m_Playable(playable), m_ParentMixer(mixer)
{
    ops::SetPlayState(m_Playable, kPlayStatePaused);
}

void ScheduledClip::SetEnable(bool value)
{
    sequenceplayable_detail::SetPlayableEnabled(m_Playable, value);
    if (!value)
        SetMixerWeight(0.0f);
}

void ScheduledClip::SetMixerWeight(float weight)
{
    if (!IsPlayableHandleValid(m_ParentMixer))
        return;
    // The port found last time, while the mixer still has this playable there; otherwise the
    // search by playable (connections may change under the timeline).
    // (An index out of range answers the null handle.)
    if (m_MixerPort >= 0 && ops::GetInput(m_ParentMixer, m_MixerPort) == m_Playable)
    {
        ops::SetInputWeight(m_ParentMixer, m_MixerPort, weight);
        return;
    }
    m_MixerPort = -1;
    const int32_t count = ops::GetInputCount(m_ParentMixer);
    for (int32_t i = 0; i < count; ++i)
        if (ops::GetInput(m_ParentMixer, i) == m_Playable)
        {
            m_MixerPort = i;
            ops::SetInputWeight(m_ParentMixer, i, weight);
            return;
        }
}

void ScheduledClip::EvaluateAt(double t, const ScriptFrameInfo&)
{
    SetEnable(true);
    SequenceClip& clip = *m_Clip;
    const SequenceClip::FeatureScope features(clip);
    const int32_t edge = clip.IsPreExtrapolatedTime(t) ? 1 : (clip.IsPostExtrapolatedTime(t) ? 2 : 0);
    float weight;
    if (edge == 1)
        weight = clip.EvaluateMixIn(double(float(clip.GetStart())));
    else if (edge == 2)
        weight = clip.EvaluateMixOut(double(float(clip.GetEnd())));
    else
        weight = clip.EvaluateMixIn(t) * clip.EvaluateMixOut(t);
    SetMixerWeight(weight);
    const double local = clip.ToLocalTime(t, edge);
    if (local >= 0) // NaN fails too
        ops::SetTime(m_Playable, local);
    ops::SetDuration(m_Playable, clip.GetExtrapolatedDuration());
}

// ---- ScheduledAudioClip -------------------------------------------------------------------

TimelineAudioHooks& GetTimelineAudioHooks()
{
    static TimelineAudioHooks hooks;
    return hooks;
}

ScheduledAudioClip::ScheduledAudioClip(SequenceClip* clip, PlayableHandle playable, PlayableHandle mixer,
                                       double leadIn, double tail)
    : m_Clip(clip), m_Playable(playable), m_ParentMixer(mixer), m_LeadIn(leadIn), m_Tail(tail)
{
    const TimelineAudioHooks& hooks = GetTimelineAudioHooks();
    if (hooks.isAudioClipPlayable == nullptr || !hooks.isAudioClipPlayable(playable))
        RaiseManagedException("System", "InvalidCastException",
                              "The playable of an audio clip's schedule is not an audio clip playable");
    m_AudioPlayable = playable;
    ops::SetPlayState(m_Playable, kPlayStatePaused);
}

double ScheduledAudioClip::GetStart()
{
    return std::max(0.0, m_Clip->GetStart() - m_LeadIn);
}

double ScheduledAudioClip::GetDuration()
{
    return m_Clip->GetStart() + m_Clip->GetDuration() + m_Tail - GetStart();
}

void ScheduledAudioClip::SetEnable(bool value)
{
    sequenceplayable_detail::SetPlayableEnabled(m_Playable, value);
    if (!value)
    {
        if (IsPlayableHandleValid(m_ParentMixer))
            ops::SetInputWeightOf(m_ParentMixer, m_Playable, 0.0f);
        m_Started = false;
    }
}

void ScheduledAudioClip::EvaluateAt(double t, const ScriptFrameInfo& info)
{
    if ((info.flags & kFrameInfoReachedDurationHold) != 0)
    {
        SetEnable(false);
        return;
    }
    const bool steady = (info.flags & (kFrameInfoTimeWasSet | kFrameInfoLooped | kFrameInfoManualEvaluation)) == 0;
    SequenceClip& clip = *m_Clip;
    const SequenceClip::FeatureScope features(clip);
    if (t > clip.GetStart() + clip.GetDuration())
        return;
    if (IsPlayableHandleValid(m_ParentMixer))
        ops::SetInputWeightOf(m_ParentMixer, m_Playable, clip.EvaluateMixIn(t) * clip.EvaluateMixOut(t));
    if (steady && m_Started)
        return;
    const double localStart = clip.ToLocalTime(std::max(t, clip.GetStart()));
    const double startDelay = std::max(clip.GetStart() - t, 0.0) * clip.GetTimeScale();
    const double length = clip.GetDuration() * clip.GetTimeScale();
    if (GetTimelineAudioHooks().seek != nullptr)
        GetTimelineAudioHooks().seek(m_AudioPlayable, localStart, startDelay, length);
    m_Started = true;
}

// ---- SequencePlayable ---------------------------------------------------------------------

const char* const SequencePlayable::kReservedTrackName = "__TimelineMarkers__";

PlayableHandle SequencePlayable::Create(PlayableGraphHandle graph, const TrackArray& tracks, managed::Object* owner,
                                        bool createOutputs)
{
    if (owner == nullptr)
        RaiseArgumentNullException("owner");
    managed::Ref<SequencePlayable> behaviour = managed::New<SequencePlayable>();
    const PlayableHandle root = ops::CreateScript(graph, behaviour.Get(), 0);
    behaviour->Compile(graph, root, tracks, owner, createOutputs);
    return root;
}

void SequencePlayable::Compile(PlayableGraphHandle graph, PlayableHandle root, const TrackArray& tracks,
                               managed::Object* owner, bool createOutputs)
{
    if (owner == nullptr)
        RaiseArgumentNullException("owner");
    const TrackArray list = tracks;
    m_ActiveItems.reserve(list.size() * 3);
    m_CurrentItems.reserve(list.size() * 3);
    m_EvaluateCallbacks.clear();
    m_PlayableCache.clear();
    m_CompiledTracks.clear();
    TrackArray soloed;
    for (const managed::Ref<SequenceTrack>& t : list)
        if (IsAlive(t.Get()) && t->m_Solo)
            soloed.push_back(t);
    const TrackArray& compiled = soloed.empty() ? list : soloed;
    for (const managed::Ref<SequenceTrack>& track : compiled)
    {
        if (!IsAlive(track.Get()) || !track->IsCompilable() || m_PlayableCache.count(track.Get()) != 0)
            continue;
        track->SortClips();
        CreateTrackPlayable(graph, root, track.Get(), owner, createOutputs);
    }
}

PlayableHandle SequencePlayable::CreateTrackPlayable(PlayableGraphHandle graph, PlayableHandle parent,
                                                     SequenceTrack* track, managed::Object* owner, bool createOutputs)
{
    if (!track->IsCompilable())
        return parent; // a group lets its children attach to the parent's playable
    auto cached = m_PlayableCache.find(track);
    if (cached != m_PlayableCache.end())
        return cached->second.playable;
    if (GetObjectName(track) == kReservedTrackName)
        return parent;
    // A track whose parent chain comes back to it is compiled once, under what is built so far.
    if (std::find(m_Building.begin(), m_Building.end(), track) != m_Building.end())
    {
        LogError("The timeline track '" + GetObjectName(track) + "' is its own ancestor; the cycle is not followed");
        return parent;
    }
    m_Building.push_back(track);
    struct Pop
    {
        std::vector<const SequenceTrack*>& list;
        ~Pop() { list.pop_back(); }
    } pop{m_Building};

    managed::Ref<SequenceTrack> parentTrack = track->GetParentTrack();
    if (parentTrack)
        parent = CreateTrackPlayable(graph, parent, parentTrack.Get(), owner, createOutputs);
    track->UpdateDuration();
    const PlayableHandle playable = track->Compile(graph, owner, &m_IntervalTree);
    if (!IsPlayableHandleValid(playable))
        RaiseInvalidOperationException("The track %s of type %s made no valid playable", GetObjectName(track).c_str(),
                                       track->GetClass()->name);
    int32_t port = -1;
    if (IsPlayableHandleValid(parent))
    {
        const int32_t index = ops::GetInputCount(parent);
        ops::SetInputCount(parent, index + 1);
        const bool connected = ops::Connect(graph, playable, 0, parent, index);
        ops::SetInputWeight(parent, index, 1.0f);
        if (connected)
        {
            port = index;
            if (createOutputs)
                CreateTrackOutputs(graph, track, parent, index);
        }
    }
    m_PlayableCache[track] = TrackEntry{playable, port, parent};
    m_CompiledTracks.push_back(managed::Ref<SequenceTrack>(track));
    return playable;
}

void SequencePlayable::CreateTrackOutputs(PlayableGraphHandle graph, SequenceTrack* track, PlayableHandle source,
                                          int32_t port)
{
    if (track->IsSubTrack())
        return;
    const TimelineOutputHooks& hooks = GetTimelineOutputHooks();
    for (const Playables::PlayableBinding& binding : track->GetOutputs())
    {
        const std::string name =
            binding.streamName ? managed::Utf8Of(managed::ViewOf(binding.streamName.Get())) : std::string();
        PlayableOutputHandle output = PlayableOutputHandle::Null();
        switch (binding.streamType)
        {
            case Playables::kDataStreamAnimation:
                if (hooks.createAnimationOutput != nullptr)
                    output = hooks.createAnimationOutput(graph, name.c_str());
                break;
            case Playables::kDataStreamAudio:
                if (hooks.createAudioOutput != nullptr)
                    output = hooks.createAudioOutput(graph, name.c_str());
                break;
            case Playables::kDataStreamNone:
                output = ops::CreateScriptOutput(graph, name.c_str());
                break;
            default:
                RaiseManagedException("System", "NotImplementedException",
                                      "Outputs of stream type %d are not supported by timelines", binding.streamType);
        }
        if (!IsPlayableOutputHandleValid(output))
            continue;
        ops::SetReferenceObject(output, binding.sourceObject.Get());
        ops::SetSourcePlayable(output, source);
        ops::SetSourceInputPort(output, port);
        if (binding.streamType == Playables::kDataStreamAnimation && hooks.createWeightNormaliser != nullptr)
        {
            managed::Ref<TimelineEvaluateCallback> normaliser = hooks.createWeightNormaliser(output);
            if (normaliser)
                m_EvaluateCallbacks.push_back(normaliser);
        }
    }
}

void SequencePlayable::PrepareFrame(PlayableHandle playable, ScriptFrameInfo info)
{
    Evaluate(playable, info);
}

void SequencePlayable::Evaluate(PlayableHandle playable, const ScriptFrameInfo& info)
{
    // The tree always exists here; an empty one finds nothing and the callbacks still run.
    const double t = ops::GetTime(playable);
    m_Stamp = !m_Stamp;
    const int32_t stamp = m_Stamp ? 1 : 0;
    m_CurrentItems.clear();
    // A time the ticks cannot hold (NaN, infinite, set by a script) is inside no clip: the
    // active clips are disabled rather than the frame raising.
    if (TimeTicks::FitsSeconds(t))
        m_IntervalTree.IntersectsWith(TimeTicks::FromSeconds(t, "time"), stamp, m_CurrentItems);
    for (ScheduledItem* item : m_ActiveItems)
        if (item->m_Stamp != stamp)
            item->SetEnable(false);
    for (ScheduledItem* item : m_CurrentItems)
        item->EvaluateAt(t, info);
    m_ActiveItems.assign(m_CurrentItems.begin(), m_CurrentItems.end());
    for (const managed::Ref<TimelineEvaluateCallback>& callback : m_EvaluateCallbacks)
        callback->Evaluate();
}

// ---- registration -------------------------------------------------------------------------

namespace sequenceplayable_detail
{
const char kAssembly[] = "QuarnEngine.Timeline.dll";
const char kNamespace[] = "QuarnEngine.Timeline";

void RegisterClasses(managed::Image& image)
{
    using managed::ClassBuilder;
    Playables::RegisterPlayableAssetClass();
    managed::Class* behaviour = Playables::RegisterPlayableScriptingClasses();
    // The stored fields, in their stored order (all serialized, so marked public).
    const managed::CorlibClasses& c = managed::Corlib();
    const uint32_t kStored = managed::kFieldPublic;
    managed::Class* engineObject = QuarnEngine::RegisterObjectClass();
    managed::Class* curve = QuarnEngine::AnimationCurve::StaticClass();
    managed::Class* settings = ClassBuilder<SequenceSettings>(image, kNamespace, "SequenceSettings")
                                   .Flags(managed::kClassSerializable)
                                   .Field("m_Framerate", &SequenceSettings::m_Framerate, c.single, kStored)
                                   .Get();
    managed::Class* clip =
        ClassBuilder<SequenceClip>(image, kNamespace, "SequenceClip")
            .Flags(managed::kClassSerializable)
            .Field("m_Start", &SequenceClip::m_Start, c.doubleType, kStored)
            .Field("m_ClipIn", &SequenceClip::m_ClipIn, c.doubleType, kStored)
            .Field("m_Asset", &SequenceClip::m_Asset, engineObject, kStored)
            .Field("m_UnderlyingAsset", &SequenceClip::m_UnderlyingAsset, engineObject, kStored)
            .Field("m_Duration", &SequenceClip::m_Duration, c.doubleType, kStored)
            .Field("m_TimeScale", &SequenceClip::m_TimeScale, c.doubleType, kStored)
            .Field("m_EaseInDuration", &SequenceClip::m_EaseInDuration, c.doubleType, kStored)
            .Field("m_EaseOutDuration", &SequenceClip::m_EaseOutDuration, c.doubleType, kStored)
            .Field("m_BlendInDuration", &SequenceClip::m_BlendInDuration, c.doubleType, kStored)
            .Field("m_BlendOutDuration", &SequenceClip::m_BlendOutDuration, c.doubleType, kStored)
            .Field("m_MixInCurve", &SequenceClip::m_MixInCurve, curve, kStored)
            .Field("m_MixOutCurve", &SequenceClip::m_MixOutCurve, curve, kStored)
            .Field("m_AnimationCurves", &SequenceClip::m_AnimatedProperties, engineObject, kStored)
            .Field("m_Recordable", &SequenceClip::m_Recordable, c.boolean, kStored)
            .Field("m_PostExtrapolationMode", &SequenceClip::m_PostEdgeMode, c.int32, kStored)
            .Field("m_PreExtrapolationMode", &SequenceClip::m_PreEdgeMode, c.int32, kStored)
            .Field("m_PostExtrapolationTime", &SequenceClip::m_PostEdgeTime, c.doubleType, kStored)
            .Field("m_PreExtrapolationTime", &SequenceClip::m_PreEdgeTime, c.doubleType, kStored)
            .Field("m_DisplayName", &SequenceClip::m_DisplayName, c.string, kStored)
            .Get();
    (void)clip;
    RegisterCombinedAssetBehaviourClass(image);
    ClassBuilder<ScheduledItem>(image, kNamespace, "ScheduledItem").Field("m_Stamp", &ScheduledItem::m_Stamp);
    ClassBuilder<ScheduledClip>(image, kNamespace, "ScheduledClip").Parent(ScheduledItem::StaticClass());
    ClassBuilder<ScheduledAudioClip>(image, kNamespace, "ScheduledAudioClip").Parent(ScheduledItem::StaticClass());
    ClassBuilder<TimelineEvaluateCallback>(image, kNamespace, "ITimelineEvaluateCallback");
    ClassBuilder<SequenceTrack>(image, kNamespace, "SequenceTrack")
        .Parent(Playables::PlayableAsset::StaticClass())
        .Flags(managed::kClassAbstract)
        .Field("m_Muted", &SequenceTrack::m_Muted, c.boolean, kStored)
        .Field("m_Solo", &SequenceTrack::m_Solo, c.boolean, kStored)
        .Field("m_AnimClip", &SequenceTrack::m_AnimClip, engineObject, kStored)
        .Field("m_Children", &SequenceTrack::m_Children, SequenceTrack::ChildList::StaticClass(), kStored)
        .Field("m_MediaKind", &SequenceTrack::m_MediaKind, c.int32, kStored)
        .Field("m_Clips", &SequenceTrack::m_Clips, SequenceTrack::ClipList::StaticClass(), kStored);
    ClassBuilder<GroupTrack>(image, kNamespace, "GroupTrack").Parent(SequenceTrack::StaticClass());
    ClassBuilder<PlayableTrack>(image, kNamespace, "PlayableTrack").Parent(SequenceTrack::StaticClass());
    ClassBuilder<SequenceAsset>(image, kNamespace, "SequenceAsset")
        .Parent(Playables::PlayableAsset::StaticClass())
        .Field("m_Version", &SequenceAsset::m_Version, c.int32, kStored)
        .Field("m_Tracks", &SequenceAsset::m_Tracks, SequenceAsset::TrackList::StaticClass(), kStored)
        .Field("m_FixedDuration", &SequenceAsset::m_FixedDuration, c.doubleType, kStored)
        .Field("m_EditorSettings", &SequenceAsset::m_EditorSettings, settings, kStored)
        .Field("m_DurationMode", &SequenceAsset::m_DurationMode, c.int32, kStored);
    ClassBuilder<SequencePlayable>(image, kNamespace, "SequencePlayable")
        .Parent(behaviour)
        .Method("PrepareFrame", &SequencePlayable::PrepareFrame);

    TrackAttributes group;
    group.hasMediaKind = true;
    group.mediaKind = kMediaGroup;
    group.hasChildTracks = true;
    SetTrackAttributes(GroupTrack::StaticClass(), group);
    TrackAttributes playable;
    playable.hasMediaKind = true;
    playable.mediaKind = kMediaScript;
    playable.clipTypes.push_back(Playables::PlayableAsset::StaticClass());
    SetTrackAttributes(PlayableTrack::StaticClass(), playable);
}
} // namespace sequenceplayable_detail

void RegisterTimelineAssembly()
{
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration(sequenceplayable_detail::kAssembly, &sequenceplayable_detail::RegisterClasses);
}

const char* const kTimelineAssemblyName = sequenceplayable_detail::kAssembly;

managed::Class* TimelineClass(const char* name)
{
    managed::Assembly* assembly = managed::OpenAssembly(sequenceplayable_detail::kAssembly);
    return assembly != nullptr ? assembly->image.FindClass(sequenceplayable_detail::kNamespace, name) : nullptr;
}
} // namespace Timeline
} // namespace QuarnEngine
