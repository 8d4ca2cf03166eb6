#pragma once
// The two concrete audio nodes. A clip playable plays one clip on a sound channel following the
// playable's time, speed and play state on the DSP clock, with an optional delay before it starts
// and one after which it pauses itself. A mixer playable mixes its inputs through a kit mixer unit
// whose output level carries its attenuation.
#include "engine/audio/SoundChannel.h"
#include "engine/audio/playables/AudioPlayable.h"

class AudioClip;
namespace FMOD
{
class DSP;
class DSPConnection;
} // namespace FMOD

class AudioClipPlayable : public AudioPlayable
{
public:
    AudioClipPlayable();
    ~AudioClipPlayable() override;

    void PrepareFrame(const EvaluationFrame& frame) override;
    void SetTime(double time) override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void OnPlayerPauseChanged(bool paused) override;
    void OnPlayStateChanged(int32_t state) override;
    void Cleanup() override;
    void ProcessTime(double delta) override;
    bool ConnectInput(Playable* source, int32_t index) override;
    void ConnectToChannelGroup(FMOD::System* fmodSystem) override;
    void Schedule(FMOD::System* fmodSystem, AudioSource* targetSource, bool playing, uint64_t dspClock,
                  int32_t sampleRate) override;
    void DisconnectFromChannelGroup(FMOD::System* fmodSystem) override;
    void SetAttenuation(float attenuation) override;

    AudioClip* GetClip() const;
    void SetClip(AudioClip* clip);
    bool GetLooped() const { return m_Looped; }
    void SetLooped(bool looped);
    bool IsChannelPlaying() const;
    double GetStartDelay() const { return m_StartDelay; }
    void SetStartDelay(double delay);
    double GetPauseDelay() const { return m_PauseDelay; }
    void SetPauseDelay(double delay);
    const SoundChannel& GetChannel() const { return m_Channel; }
    bool NeedsReschedule() const { return m_NeedsReschedule; }
    float GetSpeed() const { return m_Speed; }

    // The sample a time starts at: frequency x time, saturated to 32 bits (negative and NaN: 0).
    static uint32_t TimeToSamplePosition(double frequency, double seconds);

private:
    void StopChannel();
    void StartChannel(uint64_t dspClock, int32_t sampleRate);

    int32_t m_Clip = 0;
    bool m_Looped = false;
    bool m_WasPlaying = false;
    double m_StartDelay = 0.0;
    double m_PauseDelay = 0.0;
    bool m_TimeChanged = false;
    bool m_NeedsReschedule = false;
    float m_Speed = 1.0f;
    SoundChannel m_Channel;
};

class AudioMixerPlayable : public AudioPlayable
{
public:
    AudioMixerPlayable() = default;
    ~AudioMixerPlayable() override;

    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void Cleanup() override;
    void ConnectToChannelGroup(FMOD::System* fmodSystem) override;
    void PrepareMixConnection(FMOD::System* fmodSystem) override;
    void ClearMixConnection(FMOD::System* fmodSystem) override;
    void DisconnectFromChannelGroup(FMOD::System* fmodSystem) override;
    void SetAttenuation(float attenuation) override;

    bool GetAutoNormalize() const { return m_AutoNormalize; }
    void SetAutoNormalize(bool value) { m_AutoNormalize = value; }
    FMOD::DSP* GetDSP() const { return m_DSP; }
    FMOD::DSPConnection* GetDSPConnection() const { return m_DSPConnection; }

private:
    FMOD::DSP* m_DSP = nullptr;
    FMOD::DSPConnection* m_DSPConnection = nullptr;
    bool m_AutoNormalize = true;
};

// Both allocated with the director's label and added to the graph; null without a graph.
AudioClipPlayable* CreateAudioClipPlayable(PlayableGraph* graph);
AudioMixerPlayable* CreateAudioMixerPlayable(PlayableGraph* graph);
