#pragma once
// What Lua scripts call on curves, animation events and the animation playables: the value
// types scripts keep (handles in boxes) in, the managed operations behind.
#include <cstdint>
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "platform/managed/Object.h"

namespace AnimationScript
{
managed::Ref<managed::Object> Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
managed::Ref<managed::Object> FlatEnds(float timeStart, float valueStart, float timeEnd, float valueEnd);
float Evaluate(managed::Object* curve, float time);
int32_t KeyCount(managed::Object* curve);
managed::Ref<managed::Object> NewAnimationEvent();

managed::Class* ClipPlayableClass();
managed::Class* MixerPlayableClass();
managed::Class* OutputClass();
QuarnEngine::Animations::AnimationClipPlayable CreateClipPlayable(const PlayableGraphHandle& graph, managed::Object* clip);
QuarnEngine::Animations::AnimationMixerPlayable CreateMixerPlayable(const PlayableGraphHandle& graph, int32_t inputCount);
// Connects the clip playable to the mixer's input and sets the input's weight.
bool ConnectInput(const QuarnEngine::Animations::AnimationMixerPlayable& mixer, int32_t inputIndex,
                  const QuarnEngine::Animations::AnimationClipPlayable& clip, float weight);
void SetInputWeight(const QuarnEngine::Animations::AnimationMixerPlayable& mixer, int32_t inputIndex, float weight);
managed::Ref<managed::Object> GetClip(const QuarnEngine::Animations::AnimationClipPlayable& playable);
QuarnEngine::Animations::AnimationPlayableOutput CreateOutput(const PlayableGraphHandle& graph, managed::String* name,
                                                               managed::Object* target);
managed::Ref<managed::Object> GetTarget(const QuarnEngine::Animations::AnimationPlayableOutput& output);
void SetSourcePlayable(const QuarnEngine::Animations::AnimationPlayableOutput& output,
                       const QuarnEngine::Animations::AnimationMixerPlayable& mixer);
} // namespace AnimationScript
