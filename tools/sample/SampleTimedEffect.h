#pragma once
// The sample's timed effect (first scene local ids 15550 to 15649, written after every lower id):
// "Sample Timed Effect", an effect root (the framework's effect control) with a particle system
// and an Animator whose controller "SampleTimedEffectController" (the sample controller's states
// and clips) carries on its "Idle" state a timeline that raises "Burst" at half of each loop. The
// sample script plays it through the effect control and logs the event and the finish. Without
// the framework's classes nothing is added.
#include <utility>
#include <vector>
#include "tools/sample/SampleContent.h"

class AnimatorController;
class ManagedBehaviour;
class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kSampleTimedEffectObjectLocalID = 15550; // object, transform, particle system, renderer
constexpr long long kSampleTimedEffectAnimatorLocalID = 15554;
constexpr long long kSampleTimedEffectControlLocalID = 15555;
constexpr long long kSampleTimedEffectControllerLocalID = 15556;
constexpr long long kSampleTimedEffectTimelineLocalID = 15557;
constexpr const char* kSampleTimedEffectObjectName = "Sample Timed Effect";
constexpr const char* kSampleTimedEffectEventName = "Burst";
constexpr float kSampleTimedEffectEventTime = 0.5f;

// Compiles the sample controller's states into `controller` under `name` and gives the state at
// `statePath` the timeline `holder` (a behaviour of the timeline script) raising each named event
// at its normalized time with `parameter`.
bool FillTimelineController(AnimatorController& controller, ManagedBehaviour& holder, const char* name,
                            const char* statePath, const std::vector<std::pair<const char*, float>>& events,
                            const char* parameter, ManagedScript& timelineScript);
// Lists the framework's timeline state behaviour among the run-time scripts.
void AddTimedEffectScripts(ProjectSettings& settings);
bool AddSampleTimedEffect(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// Set by the game's sample settings; called last in the first scene.
extern bool (*addGameTimedEffect)(MadeObjects& level, SerializedFileWriter& writer,
                                  const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
