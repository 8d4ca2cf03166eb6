#include "engine/animation/timeline/tracks/AudioTrack.h"

#include <cstring>
#include <limits>
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/managed/AudioPlayableValues.h"
#include "engine/animation/timeline/ScheduleTree.h"
#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace ops = Playables::PlayableOps;

namespace AudioClipQueries
{
int32_t Samples(managed::Object* clip)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.AudioClip::get_samples");
    return IsAlive(clip) ? call(clip) : 0;
}

int32_t Frequency(managed::Object* clip)
{
    static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.AudioClip::get_frequency");
    return IsAlive(clip) ? call(clip) : 0;
}

float Length(managed::Object* clip)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.AudioClip::get_length");
    return IsAlive(clip) ? call(clip) : 0.0f;
}

bool IsAudioClip(const managed::Object* object)
{
    return object != nullptr && object->GetClass() == QuarnEngine::AudioClip::StaticClass();
}
} // namespace AudioClipQueries

// ---- AudioClipAsset ------------------------------------------------------------------------

const char* const AudioClipAsset::kStreamName = "Audio";

double AudioClipAsset::GetDuration()
{
    if (IsNull(m_Clip.Get()))
        return Playables::PlayableBinding::DefaultDuration;
    const int32_t frequency = AudioClipQueries::Frequency(m_Clip.Get());
    // A clip without a sample rate has no length to give (the division would not be a time).
    if (frequency <= 0)
        return Playables::PlayableBinding::DefaultDuration;
    return double(AudioClipQueries::Samples(m_Clip.Get())) / double(frequency);
}

int32_t AudioClipAsset::GetClipFeatures()
{
    return (m_Loop ? kClipFeatureLooping : 0) | kClipFeatureClipIn | kClipFeatureSpeedMultiplier | kClipFeatureBlending;
}

Playables::PlayableBindingList AudioClipAsset::GetOutputs()
{
    Playables::PlayableBinding binding;
    binding.streamName = managed::String::NewUTF8(kStreamName, std::strlen(kStreamName));
    binding.streamType = Playables::kDataStreamAudio;
    return Playables::PlayableBindingList{binding};
}

PlayableHandle AudioClipAsset::CreatePlayable(PlayableGraphHandle graph, managed::Object*)
{
    if (IsNull(m_Clip.Get()))
        return PlayableHandle::Null();
    return Audio::AudioClipPlayable::Create(graph, m_Clip.Get(), m_Loop).GetHandle();
}

// ---- AudioSequenceTrack --------------------------------------------------------------------

Playables::PlayableBindingList AudioSequenceTrack::GetOutputs()
{
    Playables::PlayableBindingList list = SequenceTrack::GetOutputs();
    list[0].streamType = Playables::kDataStreamAudio;
    return list;
}

managed::Ref<SequenceClip> AudioSequenceTrack::CreateClip(managed::Object* audioClip)
{
    if (IsNull(audioClip))
        return nullptr;
    managed::Ref<SequenceClip> clip = CreateDefaultClip();
    if (!clip)
        return clip;
    if (AudioClipAsset* asset = dynamic_cast<AudioClipAsset*>(clip->m_Asset.Get()))
        asset->m_Clip = audioClip;
    clip->m_UnderlyingAsset = audioClip;
    clip->SetDuration(double(AudioClipQueries::Length(audioClip)));
    clip->SetDisplayName(GetObjectName(audioClip));
    return clip;
}

void AudioSequenceTrack::CreateClipFromObject(managed::Object* object, SequenceClip* clip)
{
    if (clip == nullptr || !AudioClipQueries::IsAudioClip(object) || IsNull(object))
        return;
    managed::Ref<AudioClipAsset> asset =
        managed::DynamicCast<AudioClipAsset>(CreateScriptableObject(AudioClipAsset::StaticClass()));
    if (!asset)
        return;
    asset->m_Clip = object;
    clip->m_Asset = asset;
    clip->m_UnderlyingAsset = object;
    clip->SetDuration(asset->GetDuration());
    clip->SetDisplayName(GetObjectName(object));
}

PlayableHandle AudioSequenceTrack::Compile(PlayableGraphHandle graph, managed::Object* owner, ScheduleTree* tree)
{
    if (tree == nullptr)
        RaiseArgumentException("The interval tree of a track's compilation is missing");
    const ClipArray clips = GetClips();
    const PlayableHandle mixer = Audio::AudioMixerPlayable::Create(graph, int32_t(clips.size()), false).GetHandle();
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SequenceClip* clip = clips[i].Get();
        Playables::PlayableAssetOperations* asset = dynamic_cast<Playables::PlayableAssetOperations*>(clip->m_Asset.Get());
        if (asset == nullptr || IsNull(clip->m_Asset.Get()))
            continue;
        AudioClipAsset* audioAsset = dynamic_cast<AudioClipAsset*>(asset);
        const double leadIn = audioAsset != nullptr ? double(audioAsset->m_BufferingTime) : kDefaultLeadIn;
        const PlayableHandle playable = asset->CreatePlayable(graph, owner);
        // A clip asset without a sound makes no playable: there is nothing to schedule.
        if (!IsPlayableHandleValid(playable))
            continue;
        managed::Ref<ScheduledAudioClip> item = managed::New<ScheduledAudioClip>(clip, playable, mixer, leadIn, kTail);
        tree->Add(item.Get());
        ops::Connect(graph, playable, 0, mixer, int32_t(i));
        ops::SetSpeed(playable, clip->GetTimeScale());
        ops::SetDuration(playable, clip->GetExtrapolatedDuration());
        ops::SetInputWeight(mixer, int32_t(i), 1.0f);
    }
    return mixer;
}

// ---- registration --------------------------------------------------------------------------

namespace audiotrack_detail
{
PlayableOutputHandle CreateAudioOutput(PlayableGraphHandle graph, const char* name)
{
    return Audio::AudioPlayableOutput::Create(graph, name, nullptr).GetHandle();
}

bool IsAudioClipPlayable(PlayableHandle playable)
{
    return Playables::ManagedHandles::IsValid(playable) &&
           Playables::ManagedHandles::IsPlayableOfType(playable, Audio::AudioClipPlayable::Class());
}

void Seek(PlayableHandle playable, double localStart, double startDelay, double length)
{
    Audio::AudioClipPlayable(playable).Seek(localStart, startDelay, length);
}
} // namespace audiotrack_detail

void InstallAudioOutputHooks()
{
    GetTimelineOutputHooks().createAudioOutput = &audiotrack_detail::CreateAudioOutput;
    TimelineAudioHooks& audio = GetTimelineAudioHooks();
    audio.isAudioClipPlayable = &audiotrack_detail::IsAudioClipPlayable;
    audio.seek = &audiotrack_detail::Seek;
}

void RegisterAudioTrackClasses(managed::Image& image)
{
    using managed::ClassBuilder;
    const managed::CorlibClasses& c = managed::Corlib();
    const uint32_t kStored = managed::kFieldPublic;
    ClassBuilder<AudioClipAsset>(image, "QuarnEngine.Timeline", "AudioClipAsset")
        .Parent(Playables::PlayableAsset::StaticClass())
        .Field("m_Clip", &AudioClipAsset::m_Clip, QuarnEngine::RegisterObjectClass(), kStored)
        .Field("m_Loop", &AudioClipAsset::m_Loop, c.boolean, kStored)
        .Field("m_bufferingTime", &AudioClipAsset::m_BufferingTime, c.single, kStored);
    ClassBuilder<AudioSequenceTrack>(image, "QuarnEngine.Timeline", "AudioSequenceTrack")
        .Parent(SequenceTrack::StaticClass());
    QuarnEngine::RegisterAudioScriptingClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
    TrackAttributes attributes;
    attributes.clipTypes.push_back(AudioClipAsset::StaticClass());
    attributes.hasBindingType = true;
    attributes.bindingType = QuarnEngine::AudioSource::StaticClass();
    attributes.hasMediaKind = true;
    attributes.mediaKind = kMediaAudio;
    SetTrackAttributes(AudioSequenceTrack::StaticClass(), attributes);
}
} // namespace Timeline
} // namespace QuarnEngine
