#pragma once
// The scripting side's audio wrapper classes (named and derived as their native classes, no
// fields of their own) and the registration of the audio internal calls.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/QuarnEngineObject.h"

namespace managed
{
class Array;
class Delegate;
class Image;
class String;
}

namespace QuarnEngine
{
enum class AudioRolloffMode : int32_t
{
    Logarithmic = 0,
    Linear = 1,
    Custom = 2,
};

enum class AudioVelocityUpdateMode : int32_t
{
    Auto = 0,
    Fixed = 1,
    Dynamic = 2,
};

namespace Audio
{
// 0: transitions follow the scaled game time, 1: the unscaled time.
enum class AudioMixerUpdateMode : int32_t
{
    Normal = 0,
    UnscaledTime = 1,
};

class AudioMixer : public Object
{
    MANAGED_OBJECT(AudioMixer)
};

class AudioMixerGroup : public Object
{
    MANAGED_OBJECT(AudioMixerGroup)
};

class AudioMixerSnapshot : public Object
{
    MANAGED_OBJECT(AudioMixerSnapshot)
};
} // namespace Audio

class AudioBehaviour : public Behaviour
{
    MANAGED_OBJECT(AudioBehaviour)
};

class AudioSource : public AudioBehaviour
{
    MANAGED_OBJECT(AudioSource)
};

class AudioListener : public AudioBehaviour
{
    MANAGED_OBJECT(AudioListener)
};

// A clip's managed side keeps the two delegates a script-made clip reads its samples through;
// the native clip calls the two Invoke methods from the kit's PCM callbacks.
class AudioClip : public Object
{
    MANAGED_OBJECT(AudioClip)
public:
    AudioClip();
    ~AudioClip() override;
    managed::Ref<managed::Delegate> m_PCMReaderCallback;
    managed::Ref<managed::Delegate> m_PCMSetPositionCallback;
    // Combine into or remove from the field, retried until no other thread changed it meanwhile.
    void AddPCMReaderCallback(const managed::Ref<managed::Delegate>& callback);
    void RemovePCMReaderCallback(const managed::Ref<managed::Delegate>& callback);
    void AddPCMSetPositionCallback(const managed::Ref<managed::Delegate>& callback);
    void RemovePCMSetPositionCallback(const managed::Ref<managed::Delegate>& callback);
    void InvokePCMReaderCallback_Internal(managed::Array* data);
    void InvokePCMSetPositionCallback_Internal(int32_t position);

    // The nested delegate classes "AudioClip+PCMReaderCallback" (float[] data) and
    // "AudioClip+PCMSetPositionCallback" (int position).
    static managed::Class* PCMReaderCallbackClass();
    static managed::Class* PCMSetPositionCallbackClass();

    // AudioClip.Create: a new clip, the callbacks (either may be null), then its user sound.
    static AudioClip* Create(managed::String* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                             bool stream, const managed::Ref<managed::Delegate>& pcmReader,
                             const managed::Ref<managed::Delegate>& pcmSetPosition);
};

// The classes in the engine assembly (once; later calls answer the same records).
void RegisterAudioScriptingClasses(managed::Image& image);

// The audio playable values: a handle each, as the playables' own values.
struct AudioClipPlayableValue
{
    PlayableHandle m_Handle;
};
struct AudioMixerPlayableValue
{
    PlayableHandle m_Handle;
};
struct AudioPlayableOutputValue
{
    PlayableOutputHandle m_Handle;
};
// "QuarnEngine.Audio.AudioClipPlayable", "AudioMixerPlayable" and "AudioPlayableOutput" in the
// engine assembly (once).
void RegisterAudioPlayableScriptingClasses(managed::Image& image);
} // namespace QuarnEngine

// The 17 internal calls of the audio playables and the audio output (registering again
// replaces them), and their value classes when the engine assembly opens.
void RegisterAudioPlayableScriptingCalls();

// The 15 internal calls of "QuarnEngine.AudioClip" (registering again replaces them).
void RegisterAudioClipScriptingCalls();

// The 10 internal calls of "QuarnEngine.Audio.AudioMixer" (registering again replaces them).
void RegisterAudioMixerScriptingCalls();
// For the Lua list: AudioMixerSnapshot.TransitionTo, a transition of the snapshot's mixer to
// it alone with weight 1, through the mixer's checked internal call.
void TransitionMixerSnapshot(QuarnEngine::Audio::AudioMixerSnapshot* snapshot, float timeToReach);
// For the Lua list: the mixer a group belongs to (null for none).
QuarnEngine::Audio::AudioMixer* GetMixerOfGroup(QuarnEngine::Audio::AudioMixerGroup* group);
// For the Lua list: AudioMixer.GetFloat with its out value (unchanged when false).
bool GetMixerFloat(QuarnEngine::Audio::AudioMixer* mixer, managed::String* name, float& value);

// The 71 internal calls of "QuarnEngine.AudioSource" (registering again replaces them), and the
// wrapper classes when the engine assembly opens.
void RegisterAudioScriptingCalls();
