#include "engine/animation/managed/AudioPlayableValues.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/bindings/ManagedPlayableHandles.h"
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DelegateBinding.h"
#include "platform/managed/Runtime.h"

#define QUARN_AUDIO_ICALL(CLASS, NAME) "QuarnEngine.Audio." CLASS "::INTERNAL_CALL_" NAME

namespace audioplayablevalues_detail
{
managed::Class* FindAudioClass(const char* name)
{
    managed::Assembly* assembly = managed::OpenAssembly("QuarnEngine.dll");
    return assembly != nullptr ? assembly->image.FindClass("QuarnEngine.Audio", name) : nullptr;
}

bool ClipIsAlive(managed::Object* clip)
{
    QuarnEngine::Object* object = dynamic_cast<QuarnEngine::Object*>(clip);
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

managed::EventField& ConfigurationChanged()
{
    static managed::EventField field;
    return field;
}

managed::Class* g_HandlerClass = nullptr;
} // namespace audioplayablevalues_detail

namespace QuarnEngine
{
namespace Audio
{
namespace d = audioplayablevalues_detail;
namespace ops = Playables::PlayableOps;
using Playables::ManagedHandles;

// ---- clip playable ----------------------------------------------------------------------

managed::Class* AudioClipPlayable::Class() { return d::FindAudioClass("AudioClipPlayable"); }

AudioClipPlayable::AudioClipPlayable(PlayableHandle handle)
{
    m_Handle = ManagedHandles::CheckWrapperType(handle, Class());
}

AudioClipPlayable AudioClipPlayable::Create(PlayableGraphHandle graph, managed::Object* clip, bool looping)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, managed::Object*, bool, PlayableHandle&)> call(
        QUARN_AUDIO_ICALL("AudioClipPlayable", "InternalCreateAudioClipPlayable"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, clip, looping, handle))
        handle = PlayableHandle::Null();
    AudioClipPlayable playable(handle);
    if (d::ClipIsAlive(clip))
    {
        static managed::InternalCall<float (*)(managed::Object*)> length("QuarnEngine.AudioClip::get_length");
        ops::SetDuration(playable.m_Handle, double(length(clip)));
    }
    return playable;
}

double AudioClipPlayable::GetStartDelay() const
{
    static managed::InternalCall<double (*)(PlayableHandle&)> call(QUARN_AUDIO_ICALL("AudioClipPlayable", "GetStartDelayInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}

void AudioClipPlayable::SetStartDelay(double delay) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, double)> call(
        QUARN_AUDIO_ICALL("AudioClipPlayable", "SetStartDelayInternal"));
    PlayableHandle h = m_Handle;
    call(h, delay);
}

double AudioClipPlayable::GetPauseDelay() const
{
    static managed::InternalCall<double (*)(PlayableHandle&)> call(QUARN_AUDIO_ICALL("AudioClipPlayable", "GetPauseDelayInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}

void AudioClipPlayable::SetPauseDelay(double delay) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, double)> call(
        QUARN_AUDIO_ICALL("AudioClipPlayable", "SetPauseDelayInternal"));
    PlayableHandle h = m_Handle;
    call(h, delay);
}

bool AudioClipPlayable::IsChannelPlaying() const
{
    static managed::InternalCall<bool (*)(PlayableHandle&)> call(QUARN_AUDIO_ICALL("AudioClipPlayable", "GetIsPlayingInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}

void AudioClipPlayable::Seek(double localStart, double startDelay, double duration) const
{
    // A start moved while the sound plays may come too late for the mixer to buffer.
    if (ops::GetPlayState(m_Handle) == kPlayStatePlaying)
    {
        const double current = GetStartDelay();
        if (startDelay < 0.05 || (current >= 1e-5 && current < 0.05))
        {
            char text[200];
            std::snprintf(text, sizeof(text),
                          "A short start delay (%.3f) on a playing audio clip may not play the clip at the intended "
                          "time; the current delay is %.3f",
                          startDelay, current);
            Debug::LogWarning(managed::String::NewUTF8(text, std::strlen(text)).Get());
        }
    }
    SetStartDelay(startDelay);
    if (duration > 0)
    {
        ops::SetDuration(m_Handle, localStart + duration);
        SetPauseDelay(startDelay + duration);
    }
    else
    {
        ops::SetDuration(m_Handle, DBL_MAX);
        SetPauseDelay(0);
    }
    ops::SetTime(m_Handle, localStart);
    ops::SetPlayState(m_Handle, kPlayStatePlaying);
}

// ---- mixer playable ---------------------------------------------------------------------

managed::Class* AudioMixerPlayable::Class() { return d::FindAudioClass("AudioMixerPlayable"); }

AudioMixerPlayable::AudioMixerPlayable(PlayableHandle handle)
{
    m_Handle = ManagedHandles::CheckWrapperType(handle, Class());
}

AudioMixerPlayable AudioMixerPlayable::Create(PlayableGraphHandle graph, int32_t inputCount, bool normalizeInputVolumes)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, int32_t, bool, PlayableHandle&)> call(
        QUARN_AUDIO_ICALL("AudioMixerPlayable", "CreateAudioMixerPlayableInternal"));
    PlayableHandle handle = PlayableHandle::Null();
    if (!call(graph, inputCount, normalizeInputVolumes, handle))
        return AudioMixerPlayable(PlayableHandle::Null());
    return AudioMixerPlayable(handle);
}

bool AudioMixerPlayable::GetAutoNormalizeVolumes() const
{
    static managed::InternalCall<bool (*)(PlayableHandle&)> call(
        QUARN_AUDIO_ICALL("AudioMixerPlayable", "GetAutoNormalizeInternal"));
    PlayableHandle h = m_Handle;
    return call(h);
}

void AudioMixerPlayable::SetAutoNormalizeVolumes(bool value) const
{
    static managed::InternalCall<void (*)(PlayableHandle&, bool)> call(
        QUARN_AUDIO_ICALL("AudioMixerPlayable", "SetAutoNormalizeInternal"));
    PlayableHandle h = m_Handle;
    call(h, value);
}

// ---- output -----------------------------------------------------------------------------

managed::Class* AudioPlayableOutput::Class() { return d::FindAudioClass("AudioPlayableOutput"); }

AudioPlayableOutput::AudioPlayableOutput(PlayableOutputHandle handle)
{
    m_Handle = ManagedHandles::CheckOutputWrapperType(handle, Class());
}

AudioPlayableOutput AudioPlayableOutput::Null()
{
    return AudioPlayableOutput(ManagedHandles::NullOutput());
}

AudioPlayableOutput AudioPlayableOutput::Create(PlayableGraphHandle graph, const char* name, managed::Object* target)
{
    static managed::InternalCall<bool (*)(PlayableGraphHandle&, managed::String*, PlayableOutputHandle&)> call(
        "QuarnEngine.Playables.AudioPlayableGraphExtensions::INTERNAL_CALL_InternalCreateAudioOutput");
    managed::Ref<managed::String> text = managed::String::NewUTF8(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
    PlayableOutputHandle handle = ManagedHandles::NullOutput();
    if (!call(graph, text.Get(), handle))
        return Null();
    AudioPlayableOutput output(handle);
    output.SetTarget(target);
    return output;
}

managed::Object* AudioPlayableOutput::GetTarget() const
{
    static managed::InternalCall<managed::Object* (*)(PlayableOutputHandle&)> call(
        QUARN_AUDIO_ICALL("AudioPlayableOutput", "InternalGetTarget"));
    PlayableOutputHandle h = m_Handle;
    return call(h);
}

void AudioPlayableOutput::SetTarget(managed::Object* source) const
{
    static managed::InternalCall<void (*)(PlayableOutputHandle&, managed::Object*)> call(
        QUARN_AUDIO_ICALL("AudioPlayableOutput", "InternalSetTarget"));
    PlayableOutputHandle h = m_Handle;
    call(h, source);
}
} // namespace Audio

// ---- AudioSettings ----------------------------------------------------------------------

void AudioSettings::AddOnAudioConfigurationChanged(const managed::Ref<managed::Delegate>& handler)
{
    audioplayablevalues_detail::ConfigurationChanged().Add(handler);
}

void AudioSettings::RemoveOnAudioConfigurationChanged(const managed::Ref<managed::Delegate>& handler)
{
    audioplayablevalues_detail::ConfigurationChanged().Remove(handler);
}

void AudioSettings::InvokeOnAudioConfigurationChanged(bool deviceWasChanged)
{
    managed::Ref<managed::Delegate> handler = audioplayablevalues_detail::ConfigurationChanged().Get();
    if (!handler)
        return;
    void* args[1] = {&deviceWasChanged};
    handler->Call(args);
}

managed::Class* AudioSettings::HandlerClass()
{
    RegisterAudioSettingsClass();
    managed::OpenAssembly("QuarnEngine.dll");
    return ::audioplayablevalues_detail::g_HandlerClass;
}

namespace audiosettings_detail
{
struct AudioSettingsRecord : managed::Object
{
    MANAGED_OBJECT(AudioSettingsRecord)
};

void RegisterSettings(managed::Image& image)
{
    if (image.FindClass("QuarnEngine", "AudioSettings") != nullptr)
        return;
    managed::Class* settings = managed::ClassBuilder<AudioSettingsRecord>(image, "QuarnEngine", "AudioSettings")
                                   .Method("InvokeOnAudioConfigurationChanged",
                                           &AudioSettings::InvokeOnAudioConfigurationChanged, managed::kMethodPrivate)
                                   .Get();
    managed::Class* parameters[1] = {managed::Corlib().boolean};
    managed::Class* handler =
        managed::DefineDelegateType(&image, "QuarnEngine", "AudioConfigurationChangeHandler", nullptr, parameters, 1);
    handler->declaringClass = settings;
    settings->nested.push_back(handler);
    ::audioplayablevalues_detail::g_HandlerClass = handler;
}
} // namespace audiosettings_detail

void RegisterAudioSettingsClass()
{
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    managed::AddAssemblyRegistration("QuarnEngine.dll", &audiosettings_detail::RegisterSettings);
}
} // namespace QuarnEngine

#undef QUARN_AUDIO_ICALL
