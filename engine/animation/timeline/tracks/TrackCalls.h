#pragma once
// What the track kinds ask of the engine's managed API beyond the timeline core: game object
// activity, the application's play state, the fixed step, a playable's graph and the graph's
// roots, output sources and weights, transforms and immediate destruction. Every call goes
// through the registered internal calls.
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"

namespace managed
{
class Object;
}

namespace QuarnEngine
{
namespace Timeline
{
namespace TrackCalls
{
void SetActive(managed::Object* gameObject, bool value);
bool IsActiveSelf(managed::Object* gameObject);
bool IsActiveInHierarchy(managed::Object* gameObject);
bool IsApplicationPlaying();
float FixedDeltaTime();

PlayableGraphHandle GetGraph(PlayableHandle playable);
bool IsGraphValid(PlayableGraphHandle graph);
bool IsGraphPlaying(PlayableGraphHandle graph);
int32_t GetRootPlayableCount(PlayableGraphHandle graph);
PlayableHandle GetRootPlayable(PlayableGraphHandle graph, int32_t index);

PlayableHandle GetSourcePlayable(PlayableOutputHandle output);
int32_t GetSourceInputPort(PlayableOutputHandle output);
float GetOutputWeight(PlayableOutputHandle output);
void SetOutputWeight(PlayableOutputHandle output, float weight);

// The game object of a component (null for anything else, or a destroyed component).
managed::Object* GameObjectOf(managed::Object* component);
bool IsGameObject(const managed::Object* object);
managed::Object* TransformOf(managed::Object* gameObject);
void DestroyImmediate(managed::Object* object);
} // namespace TrackCalls
} // namespace Timeline
} // namespace QuarnEngine
