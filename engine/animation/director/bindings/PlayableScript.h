#pragma once
// What Lua scripts call on playables, outputs and graphs beyond the audio list's few graph calls:
// the values scripts keep (handles in boxes) in, the internal calls' checks and operations behind.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"

namespace managed
{
class Class;
class Object;
} // namespace managed

namespace PlayableScript
{
managed::Class* PlayableClass();
managed::Class* OutputClass();

QuarnEngine::Playables::PlayableValue NullPlayable();
QuarnEngine::Playables::PlayableValue CreatePlayable(const PlayableGraphHandle& graph, int32_t inputCount);
bool IsValid(const QuarnEngine::Playables::PlayableValue& playable);
double GetTime(const QuarnEngine::Playables::PlayableValue& playable);
void SetTime(const QuarnEngine::Playables::PlayableValue& playable, double time);
double GetDuration(const QuarnEngine::Playables::PlayableValue& playable);
void SetDuration(const QuarnEngine::Playables::PlayableValue& playable, double duration);
double GetSpeed(const QuarnEngine::Playables::PlayableValue& playable);
void SetSpeed(const QuarnEngine::Playables::PlayableValue& playable, double speed);
int32_t GetPlayState(const QuarnEngine::Playables::PlayableValue& playable);
void SetPlayState(const QuarnEngine::Playables::PlayableValue& playable, int32_t state);
int32_t GetInputCount(const QuarnEngine::Playables::PlayableValue& playable);
void SetInputCount(const QuarnEngine::Playables::PlayableValue& playable, int32_t count);
// The index is checked first (IndexOutOfRangeException outside the inputs).
float GetInputWeight(const QuarnEngine::Playables::PlayableValue& playable, int32_t index);
void SetInputWeight(const QuarnEngine::Playables::PlayableValue& playable, int32_t index, float weight);
bool Connect(const PlayableGraphHandle& graph, const QuarnEngine::Playables::PlayableValue& source,
             int32_t sourceOutputPort, const QuarnEngine::Playables::PlayableValue& destination,
             int32_t destinationInputPort);

QuarnEngine::Playables::PlayableOutputValue NullOutput();
QuarnEngine::Playables::PlayableOutputValue CreateScriptOutput(const PlayableGraphHandle& graph, managed::String* name);
bool IsOutputValid(const QuarnEngine::Playables::PlayableOutputValue& output);
void SetSourcePlayable(const QuarnEngine::Playables::PlayableOutputValue& output,
                       const QuarnEngine::Playables::PlayableValue& source);
void SetSourceInputPort(const QuarnEngine::Playables::PlayableOutputValue& output, int32_t port);
void SetReferenceObject(const QuarnEngine::Playables::PlayableOutputValue& output, managed::Object* object);

// The graph value: made, checked, played, stopped, destroyed and evaluated through the graph's
// internal calls (without a director the made graph is not valid).
managed::Class* GraphClass();
PlayableGraphHandle CreateGraph();
bool IsGraphValid(const PlayableGraphHandle& graph);
void PlayGraph(const PlayableGraphHandle& graph);
void StopGraph(const PlayableGraphHandle& graph);
void DestroyGraph(const PlayableGraphHandle& graph);
void EvaluateGraph(const PlayableGraphHandle& graph, float deltaTime);
int32_t GetPlayableCount(const PlayableGraphHandle& graph);
int32_t GetOutputCount(const PlayableGraphHandle& graph);
int32_t GetRootPlayableCount(const PlayableGraphHandle& graph);
QuarnEngine::Playables::PlayableValue GetRootPlayable(const PlayableGraphHandle& graph, int32_t index);
bool IsPlaying(const PlayableGraphHandle& graph);
bool IsDone(const PlayableGraphHandle& graph);
} // namespace PlayableScript
