#pragma once
// The sample's burst effect, a prefab in the asset bundle "sampleeffects" (asset "SampleBurst",
// path "assets/effects/sampleburst.template"): an effect root (the framework's effect control)
// with a particle system and an Animator whose controller "SampleTimedEffectController" (the
// sample controller's states and clips) carries on its "Idle" state a timeline that raises
// "Burst" at half of each loop. The sample script spawns it from the pool and plays it through
// the effect control; the sample actor's effect trigger spawns it on "Hit". Without the
// framework's classes the bundle holds no prefab.
#include <string>
#include <utility>
#include <vector>
#include "tools/sample/SampleContent.h"

class AnimatorController;
class ManagedBehaviour;
class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr const char* kSampleEffectsBundle = "sampleeffects";
constexpr const char* kSampleBurstEffectAsset = "SampleBurst";
// The container path (the prefab pool asks for the asset name + ".template", lower case).
constexpr const char* kSampleBurstEffectAssetPath = "assets/effects/sampleburst.template";
constexpr const char* kSampleTimedEffectEventName = "Burst";
constexpr float kSampleTimedEffectEventTime = 0.5f;
// Effect time the script's play lasts, and its fade-out.
constexpr float kSampleBurstDuration = 2.0f;
constexpr float kSampleBurstFadeOut = 0.3f;

// Compiles the sample controller's states into `controller` under `name` and gives the state at
// `statePath` the timeline `holder` (a behaviour of the timeline script) raising each named event
// at its normalized time with `parameter`.
bool FillTimelineController(AnimatorController& controller, ManagedBehaviour& holder, const char* name,
                            const char* statePath, const std::vector<std::pair<const char*, float>>& events,
                            const char* parameter, ManagedScript& timelineScript);
// Lists the framework's timeline state behaviour and the effect control among the run-time
// scripts.
void AddTimedEffectScripts(ProjectSettings& settings);
// Writes the effects bundle (its AssetBundle object, the scripts it uses, the controller and
// the prefab) as an archive at `path`.
bool WriteSampleEffectsBundle(const std::string& path, const std::string& bundleName);
// Adds the effects bundle to the sample's bundle set (MakeSampleBundles) once.
void AddSampleEffectsBundle();
// Set by the game's sample settings; called last in the first scene (the late actor content).
extern bool (*addGameTimedEffect)(MadeObjects& level, SerializedFileWriter& writer,
                                  const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
