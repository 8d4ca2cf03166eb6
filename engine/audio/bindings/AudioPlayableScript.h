#pragma once
// What Lua scripts call on the audio playables and their output: the values scripts keep
// (handles in boxes) in, the internal calls' checks and operations behind. The graph itself is
// the playables' (PlayableScript).
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/audio/bindings/AudioScriptingClasses.h"

namespace managed
{
class Object;
class String;
} // namespace managed

namespace AudioPlayableScript
{
managed::Class* ClipPlayableClass();
managed::Class* MixerPlayableClass();
managed::Class* OutputClass();

QuarnEngine::AudioClipPlayableValue CreateClipPlayable(const PlayableGraphHandle& graph, managed::Object* clip,
                                                       bool looping);
managed::Object* GetClip(const QuarnEngine::AudioClipPlayableValue& playable);
void SetClip(const QuarnEngine::AudioClipPlayableValue& playable, managed::Object* clip);
bool GetLooped(const QuarnEngine::AudioClipPlayableValue& playable);
void SetLooped(const QuarnEngine::AudioClipPlayableValue& playable, bool looped);
bool IsPlaying(const QuarnEngine::AudioClipPlayableValue& playable);
double GetStartDelay(const QuarnEngine::AudioClipPlayableValue& playable);
void SetStartDelay(const QuarnEngine::AudioClipPlayableValue& playable, double delay);
double GetPauseDelay(const QuarnEngine::AudioClipPlayableValue& playable);
void SetPauseDelay(const QuarnEngine::AudioClipPlayableValue& playable, double delay);
bool IsClipPlayableValid(const QuarnEngine::AudioClipPlayableValue& playable);

QuarnEngine::AudioMixerPlayableValue CreateMixerPlayable(const PlayableGraphHandle& graph, int32_t inputCount,
                                                         bool normalizeInputs);
bool GetAutoNormalize(const QuarnEngine::AudioMixerPlayableValue& mixer);
void SetAutoNormalize(const QuarnEngine::AudioMixerPlayableValue& mixer, bool value);
// Connects the clip playable to the mixer's input and sets the input's weight.
bool ConnectInput(const QuarnEngine::AudioMixerPlayableValue& mixer, int32_t inputIndex,
                  const QuarnEngine::AudioClipPlayableValue& clip, float weight);

// A new output in the graph playing into `target` (null: straight into the unfiltered mix).
QuarnEngine::AudioPlayableOutputValue CreateOutput(const PlayableGraphHandle& graph, managed::String* name,
                                                   managed::Object* target);
managed::Object* GetTarget(const QuarnEngine::AudioPlayableOutputValue& output);
void SetTarget(const QuarnEngine::AudioPlayableOutputValue& output, managed::Object* target);
void SetSourcePlayable(const QuarnEngine::AudioPlayableOutputValue& output,
                       const QuarnEngine::AudioClipPlayableValue& playable);
void SetSourceMixer(const QuarnEngine::AudioPlayableOutputValue& output,
                    const QuarnEngine::AudioMixerPlayableValue& mixer);
} // namespace AudioPlayableScript
