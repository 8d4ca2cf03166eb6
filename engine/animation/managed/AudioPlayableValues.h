#pragma once
// The managed side of the audio playables (namespace QuarnEngine.Audio) and of AudioSettings:
// typed wrappers over a handle with their type checks, creation through the audio module's
// entries (a failed creation gives the null value), conversions and equality, the clip
// playable's seek, and the configuration-changed event the audio module raises by name. The
// class records are the audio module's ("QuarnEngine.Audio.AudioClipPlayable", ...); these
// types add the managed members over the same one-handle layout.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "platform/managed/Delegate.h"

namespace managed
{
class Class;
class Object;
class String;
} // namespace managed

namespace QuarnEngine
{
namespace Audio
{
class AudioClipPlayable
{
public:
    PlayableHandle m_Handle = PlayableHandle::Null();

    AudioClipPlayable() = default;
    // A valid handle of another playable type raises InvalidCastException.
    explicit AudioClipPlayable(PlayableHandle handle);
    // The playable's duration is the clip's length when the clip is alive.
    static AudioClipPlayable Create(PlayableGraphHandle graph, managed::Object* clip, bool looping);
    static AudioClipPlayable FromPlayable(const Playables::PlayableValue& playable) { return AudioClipPlayable(playable.m_Handle); }
    Playables::PlayableValue ToPlayable() const { return Playables::PlayableValue{m_Handle}; }
    PlayableHandle GetHandle() const { return m_Handle; }
    bool Equals(const AudioClipPlayable& other) const { return m_Handle == other.m_Handle; }
    double GetStartDelay() const;
    void SetStartDelay(double delay) const;
    double GetPauseDelay() const;
    void SetPauseDelay(double delay) const;
    bool IsChannelPlaying() const;
    // Plays from `localStart` after `startDelay` for `duration` seconds (0 or less: to the end).
    void Seek(double localStart, double startDelay, double duration) const;
    static managed::Class* Class();
};

class AudioMixerPlayable
{
public:
    PlayableHandle m_Handle = PlayableHandle::Null();

    AudioMixerPlayable() = default;
    explicit AudioMixerPlayable(PlayableHandle handle);
    static AudioMixerPlayable Create(PlayableGraphHandle graph, int32_t inputCount = 0, bool normalizeInputVolumes = false);
    static AudioMixerPlayable FromPlayable(const Playables::PlayableValue& playable) { return AudioMixerPlayable(playable.m_Handle); }
    Playables::PlayableValue ToPlayable() const { return Playables::PlayableValue{m_Handle}; }
    PlayableHandle GetHandle() const { return m_Handle; }
    bool Equals(const AudioMixerPlayable& other) const { return m_Handle == other.m_Handle; }
    bool GetAutoNormalizeVolumes() const;
    void SetAutoNormalizeVolumes(bool value) const;
    static managed::Class* Class();
};

class AudioPlayableOutput
{
public:
    PlayableOutputHandle m_Handle = PlayableOutputHandle::Null();

    AudioPlayableOutput() = default;
    // A valid handle of another output type raises InvalidCastException.
    explicit AudioPlayableOutput(PlayableOutputHandle handle);
    // The null output when the graph makes none; otherwise its target is the source.
    static AudioPlayableOutput Create(PlayableGraphHandle graph, const char* name, managed::Object* target);
    static AudioPlayableOutput Null();
    static AudioPlayableOutput FromPlayableOutput(const Playables::PlayableOutputValue& output)
    {
        return AudioPlayableOutput(output.m_Handle);
    }
    Playables::PlayableOutputValue ToPlayableOutput() const { return Playables::PlayableOutputValue{m_Handle}; }
    PlayableOutputHandle GetHandle() const { return m_Handle; }
    managed::Object* GetTarget() const;
    void SetTarget(managed::Object* source) const;
    static managed::Class* Class();
};
} // namespace Audio

// QuarnEngine.AudioSettings: the configuration-changed event (a bool: the output device changed).
class AudioSettings
{
public:
    static void AddOnAudioConfigurationChanged(const managed::Ref<managed::Delegate>& handler);
    static void RemoveOnAudioConfigurationChanged(const managed::Ref<managed::Delegate>& handler);
    // Called by the audio module by name; invokes the handler when one is set.
    static void InvokeOnAudioConfigurationChanged(bool deviceWasChanged);
    // The event's delegate class "AudioSettings+AudioConfigurationChangeHandler".
    static managed::Class* HandlerClass();
};

// Registers AudioSettings in "QuarnEngine.dll" when it opens (once).
void RegisterAudioSettingsClass();
} // namespace QuarnEngine
