#include "engine/audio/playables/AudioClipPlayable.h"

#include <cmath>
#include <cstring>
#include "engine/animation/director/PlayableGraph.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Object.h"
#include "platform/audiokit/fmod.h"
#include "platform/managed/Runtime.h"

namespace audioclipplayable_detail
{
const char* const kClipPlayableFile = "Runtime/Audio/AudioClipPlayable";

void CheckClip(int result, int line, const char* call)
{
    if (result != FMOD_OK)
        ReportFMODError(result, kClipPlayableFile, line, call);
}

ScriptingClassPtr FindClipClass(const char* qualifiedName)
{
    return managed::FindClassByQualifiedName(qualifiedName, std::strlen(qualifiedName));
}

// The minimum lead of a new channel, in output samples.
const double kMinimumLeadSamples = 2048.0;

uint64_t SecondsToDSPSamples(double sampleRate, double seconds)
{
    const double v = sampleRate * seconds + 0.5;
    if (!(v > 0.0))
        return 0;
    if (v >= 18446744073709551615.0)
        return ~uint64_t(0);
    return uint64_t(v);
}
} // namespace audioclipplayable_detail

// ---- clip playable

AudioClipPlayable::AudioClipPlayable() = default;

AudioClipPlayable::~AudioClipPlayable()
{
    m_Channel.Release();
}

uint32_t AudioClipPlayable::TimeToSamplePosition(double frequency, double seconds)
{
    const double v = frequency * seconds;
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

void AudioClipPlayable::PrepareFrame(const EvaluationFrame& frame)
{
    if (std::fabs(frame.effectiveSpeed - m_Speed) > 1e-6f)
    {
        m_Speed = frame.effectiveSpeed;
        m_NeedsReschedule = true;
    }
    AudioPlayable::PrepareFrame(frame);
}

void AudioClipPlayable::SetTime(double t)
{
    m_TimeChanged = true;
    AudioPlayable::SetTime(t);
}

ScriptingClassPtr AudioClipPlayable::GetScriptingClass()
{
    return audioclipplayable_detail::FindClipClass("QuarnEngine.Audio.AudioClipPlayable");
}

bool AudioClipPlayable::IsOfType(ScriptingClassPtr klass)
{
    ScriptingClassPtr own = GetScriptingClass();
    if (klass != nullptr && klass == own)
        return true;
    return AudioPlayable::IsOfType(klass);
}

void AudioClipPlayable::StopChannel()
{
    if (SoundChannelInstance* instance = m_Channel.GetInstance())
    {
        m_Channel.Detach();
        instance->Stop();
    }
    m_Channel.Release();
}

void AudioClipPlayable::OnPlayerPauseChanged(bool paused)
{
    if (!paused)
        return;
    StopChannel();
    m_WasPlaying = false;
}

void AudioClipPlayable::OnPlayStateChanged(int32_t state)
{
    // Only the evaluation that stops or destroys the graph (which no longer plays then) stops
    // the channel here; a playable paused in a playing graph ends on the DSP clock instead.
    const bool graphStopping = graph == nullptr || !graph->IsPlaying();
    if (state == 0 && m_WasPlaying && graphStopping)
    {
        StopChannel();
        m_WasPlaying = false;
    }
}

void AudioClipPlayable::Cleanup()
{
    StopChannel();
    AudioPlayable::Cleanup();
}

void AudioClipPlayable::ProcessTime(double dt)
{
    if ((flags & kPlayableTimeWasSet) != 0)
    {
        flags &= ~uint32_t(kPlayableTimeWasSet);
        return;
    }
    bool pauseElapsed = false;
    if (m_PauseDelay > 0.0)
    {
        if (m_PauseDelay - dt <= 0.0)
        {
            dt = m_PauseDelay;
            m_PauseDelay = 0.0;
            pauseElapsed = true;
        }
        else
            m_PauseDelay -= dt;
    }
    // Only a pending start delay holds the time back (with none left, the step goes through).
    if (m_StartDelay > 0.0)
    {
        if (m_StartDelay - dt < 0.0)
        {
            dt -= m_StartDelay;
            m_StartDelay = 0.0;
        }
        else
        {
            m_StartDelay -= dt;
            dt = 0.0;
        }
    }
    StepTime(dt);
    if (pauseElapsed)
        SetPlayState(kPlayStatePaused);
    flags &= ~uint32_t(kPlayableTimeWasSet);
}

bool AudioClipPlayable::ConnectInput(Playable*, int32_t)
{
    return false;
}

void AudioClipPlayable::ConnectToChannelGroup(FMOD::System*)
{
    SoundChannelInstance* instance = m_Channel.GetInstance();
    if (instance == nullptr)
        return;
    instance->setChannelGroup(m_ChannelGroup);
    instance->SetPaused(playState == kPlayStatePaused);
}

void AudioClipPlayable::DisconnectFromChannelGroup(FMOD::System* fmodSystem)
{
    SoundChannelInstance* instance = m_Channel.GetInstance();
    if (instance == nullptr)
        return;
    instance->SetPaused(true);
    FMOD::ChannelGroup* masterGroup = nullptr;
    if (fmodSystem != nullptr)
        audioclipplayable_detail::CheckClip(fmodSystem->getMasterChannelGroup(&masterGroup), __LINE__,
                                            "fmodSystem->getMasterChannelGroup(&masterGroup)");
    instance->setChannelGroup(masterGroup);
}

void AudioClipPlayable::SetAttenuation(float attenuation)
{
    if (SoundChannelInstance* instance = m_Channel.GetInstance())
        instance->SetVolume(attenuation);
}

AudioClip* AudioClipPlayable::GetClip() const
{
    if (m_Clip == 0)
        return nullptr;
    Object* object = FindObjectInInstanceIDMap(m_Clip);
    return object != nullptr && object->Is<AudioClip>() ? static_cast<AudioClip*>(object) : nullptr;
}

void AudioClipPlayable::SetClip(AudioClip* clip)
{
    StopChannel();
    m_Clip = clip != nullptr ? clip->GetInstanceID() : 0;
}

void AudioClipPlayable::SetLooped(bool looped)
{
    m_Looped = looped;
    if (SoundChannelInstance* instance = m_Channel.GetInstance())
        instance->SetLoop(looped);
}

bool AudioClipPlayable::IsChannelPlaying() const
{
    SoundChannelInstance* instance = m_Channel.GetInstance();
    if (instance == nullptr)
        return false;
    bool playing = false;
    instance->isPlaying(&playing);
    return playing;
}

void AudioClipPlayable::SetStartDelay(double delay)
{
    if (delay != m_StartDelay)
        m_NeedsReschedule = true;
    m_StartDelay = delay;
}

void AudioClipPlayable::SetPauseDelay(double delay)
{
    if (delay != m_PauseDelay)
        m_NeedsReschedule = true;
    m_PauseDelay = delay;
}

void AudioClipPlayable::StartChannel(uint64_t dspClock, int32_t sampleRate)
{
    using audioclipplayable_detail::CheckClip;
    AudioClip* clip = GetClip();
    if (clip == nullptr)
        return;
    double startDelay = m_StartDelay;
    double pauseDelay = m_PauseDelay;
    if (m_Speed > 1e-5f && std::fabs(m_Speed - 1.0f) > 1e-6f)
    {
        startDelay /= double(m_Speed);
        pauseDelay /= double(m_Speed);
    }
    if (!m_Channel.IsValid())
    {
        const double rate = sampleRate > 0 ? double(sampleRate) : 1.0;
        const double minimumLead = audioclipplayable_detail::kMinimumLeadSamples / rate;
        const double frequency = double(clip->GetFrequency());
        uint32_t position = TimeToSamplePosition(frequency, time);
        if (startDelay < minimumLead)
        {
            const uint32_t extra = TimeToSamplePosition(frequency, minimumLead - startDelay);
            position = extra > 0xFFFFFFFFu - position ? 0xFFFFFFFFu : position + extra;
            startDelay = minimumLead;
        }
        const uint32_t length = clip->GetSampleCount();
        if (position > length)
        {
            if (length == 0 || !m_Looped)
                return;
            position %= length;
        }
        m_Channel = SoundChannel(clip->CreateChannel(true));
        SoundChannelInstance* instance = m_Channel.GetInstance();
        if (instance == nullptr)
            return;
        instance->SetPitch(m_Speed);
        CheckClip(instance->SetPositionPCM(position), __LINE__, "m_Channel.SetPositionPCM(totalSeekPCM)");
        CheckClip(instance->setChannelGroup(m_ChannelGroup), __LINE__, "m_Channel.setChannelGroup(m_ChannelGroup)");
        CheckClip(instance->SetLoop(m_Looped), __LINE__, "m_Channel.SetLoop(m_Looped)");
    }
    SoundChannelInstance* instance = m_Channel.GetInstance();
    if (instance == nullptr)
        return;
    if (startDelay > 0.0)
    {
        const uint64_t startSampleAbsolute =
            dspClock + audioclipplayable_detail::SecondsToDSPSamples(double(sampleRate), startDelay);
        CheckClip(instance->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(startSampleAbsolute >> 32),
                                     unsigned(startSampleAbsolute & 0xFFFFFFFFu)),
                  __LINE__,
                  "m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, Quarn_HiWord(startSampleAbsolute), "
                  "Quarn_LoWord(startSampleAbsolute))");
    }
    if (pauseDelay > 0.0)
    {
        const uint64_t pauseSampleAbsolute =
            dspClock + audioclipplayable_detail::SecondsToDSPSamples(double(sampleRate), pauseDelay);
        CheckClip(instance->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, unsigned(pauseSampleAbsolute >> 32),
                                     unsigned(pauseSampleAbsolute & 0xFFFFFFFFu)),
                  __LINE__,
                  "m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, Quarn_HiWord(pauseSampleAbsolute), "
                  "Quarn_LoWord(pauseSampleAbsolute))");
    }
    instance->SetPaused(false);
}

void AudioClipPlayable::Schedule(FMOD::System*, AudioSource* targetSource, bool playing, uint64_t dspClock,
                                 int32_t sampleRate)
{
    using audioclipplayable_detail::CheckClip;
    if (!playing)
    {
        if (m_WasPlaying)
            if (SoundChannelInstance* instance = m_Channel.GetInstance())
                CheckClip(instance->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, unsigned(dspClock >> 32),
                                             unsigned(dspClock & 0xFFFFFFFFu)),
                          __LINE__,
                          "m_Channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, Quarn_HiWord(dspClock), "
                          "Quarn_LoWord(dspClock))");
    }
    else if (!m_WasPlaying || m_NeedsReschedule || m_TimeChanged)
    {
        if (m_TimeChanged)
            StopChannel();
        StartChannel(dspClock, sampleRate);
    }
    m_WasPlaying = playing;
    m_TimeChanged = false;
    m_NeedsReschedule = false;
    SoundChannelInstance* instance = m_Channel.GetInstance();
    if (instance == nullptr)
        return;
    if (targetSource != nullptr)
    {
        targetSource->AddChannelForUpdate(m_Channel);
        return;
    }
    CheckClip(instance->set3DPanLevel(0.0f), __LINE__, "m_Channel->set3DPanLevel(0.0f)");
    CheckClip(instance->setPan(0.0f), __LINE__, "m_Channel->setPan(0.0f)");
    FMOD_REVERB_CHANNELPROPERTIES props = {0, 0, 0, nullptr};
    CheckClip(instance->getReverbProperties(&props), __LINE__, "m_Channel->getReverbProperties(&props)");
    props.Room = -10000;
    CheckClip(instance->setReverbProperties(&props), __LINE__, "m_Channel->setReverbProperties(&props)");
}

// ---- mixer playable

AudioMixerPlayable::~AudioMixerPlayable() = default;

ScriptingClassPtr AudioMixerPlayable::GetScriptingClass()
{
    return audioclipplayable_detail::FindClipClass("QuarnEngine.Audio.AudioMixerPlayable");
}

bool AudioMixerPlayable::IsOfType(ScriptingClassPtr klass)
{
    ScriptingClassPtr own = GetScriptingClass();
    if (klass != nullptr && klass == own)
        return true;
    return AudioPlayable::IsOfType(klass);
}

void AudioMixerPlayable::Cleanup()
{
    using audioclipplayable_detail::CheckClip;
    if (m_DSP != nullptr && GetAudioManagerPtr() != nullptr)
    {
        CheckClip(m_DSP->remove(), __LINE__, "m_DSP->remove()");
        CheckClip(m_DSP->release(), __LINE__, "m_DSP->release()");
        m_DSP = nullptr;
        m_DSPConnection = nullptr;
    }
    AudioPlayable::Cleanup();
}

void AudioMixerPlayable::ConnectToChannelGroup(FMOD::System* fmodSystem)
{
    using audioclipplayable_detail::CheckClip;
    if (m_DSP == nullptr && fmodSystem != nullptr)
        CheckClip(fmodSystem->createDSPByType(FMOD_DSP_TYPE_MIXER, &m_DSP), __LINE__,
                  "fmodSystem->createDSPByType(FMOD_DSP_TYPE_MIXER, &m_DSP)");
    if (m_DSP == nullptr || m_ChannelGroup == nullptr)
        return;
    CheckClip(m_DSP->remove(), __LINE__, "m_DSP->remove()");
    CheckClip(m_ChannelGroup->addDSP(m_DSP, nullptr), __LINE__, "m_ChannelGroup->addDSP(m_DSP, NULL)");
}

void AudioMixerPlayable::PrepareMixConnection(FMOD::System*)
{
    m_DSPConnection = nullptr;
    if (m_DSP != nullptr)
        audioclipplayable_detail::CheckClip(m_DSP->getOutput(0, nullptr, &m_DSPConnection), __LINE__,
                                            "m_DSP->getOutput(0, NULL, &m_DSPConnection)");
}

void AudioMixerPlayable::ClearMixConnection(FMOD::System*)
{
    m_DSPConnection = nullptr;
}

void AudioMixerPlayable::DisconnectFromChannelGroup(FMOD::System*)
{
    if (m_DSP != nullptr)
        audioclipplayable_detail::CheckClip(m_DSP->remove(), __LINE__, "m_DSP->remove()");
    m_DSPConnection = nullptr;
}

void AudioMixerPlayable::SetAttenuation(float attenuation)
{
    if (m_DSPConnection != nullptr)
        audioclipplayable_detail::CheckClip(m_DSPConnection->setMix(attenuation), __LINE__,
                                            "m_DSPConnection->setMix(attenuation)");
}

AudioClipPlayable* CreateAudioClipPlayable(PlayableGraph* graph)
{
    if (graph == nullptr)
        return nullptr;
    AudioClipPlayable* playable = QUARN_NEW_ALIGNED(AudioClipPlayable, kMemDirector, 16)();
    graph->AddPlayable(playable);
    return playable;
}

AudioMixerPlayable* CreateAudioMixerPlayable(PlayableGraph* graph)
{
    if (graph == nullptr)
        return nullptr;
    AudioMixerPlayable* playable = QUARN_NEW_ALIGNED(AudioMixerPlayable, kMemDirector, 16)();
    graph->AddPlayable(playable);
    return playable;
}
