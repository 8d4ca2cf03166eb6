#pragma once
// The sample actor (local ids 15350 to 15399), written after every lower id of the first scene:
// a skinned body (SampleActorBody.h) with the actor presentation behaviours (a trigger set with a footstep on "Step" and a
// small camera shake on "Hit", a hit flash, a view), a foot node and the footstep dust template
// (a cube with an effect control, parked below the scene, that the pool copies at the foot). The sample script
// makes it attack. Without the game's or the framework's classes nothing is added.
#include <vector>
#include "tools/sample/SampleActorBody.h"
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kSampleActorObjectLocalID = 15350; // object, transform
// 15352 was the cube's mesh filter: unused.
constexpr long long kSampleActorBodyRendererLocalID = 15353; // the skinned mesh renderer
constexpr long long kSampleActorTriggerSetLocalID = 15354;
constexpr long long kSampleActorHitFlashLocalID = 15355;
constexpr long long kSampleActorViewLocalID = 15356;
constexpr long long kSampleActorFootLocalID = 15357; // object, transform
constexpr long long kSampleStepDustLocalID = 15360;  // object, transform, filter, renderer
constexpr long long kSampleStepDustEffectLocalID = 15364;
constexpr long long kSampleActorFrameworkRendererLocalID = 15365;
constexpr long long kSampleActorHipsLocalID = 15366;  // object, transform
constexpr long long kSampleActorSpineLocalID = 15368; // object, transform
constexpr const char* kSampleActorObjectName = "Sample Actor";
constexpr const char* kSampleStepDustName = "Sample Step Dust";
// The footstep sound: the sample's audio item bundle.
constexpr const char* kSampleStepSoundBundle = "sampleaudioitems";
constexpr const char* kSampleStepSoundAsset = "SampleBells";
constexpr const char* kActorScriptClassNames[] = {"ActorTriggerSet", "HitFlash", "ActorView"};

// Lists the actor behaviours' classes and the framework's effect control among the run-time
// scripts.
void AddActorScripts(ProjectSettings& settings);
bool AddSampleActor(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// Set by the game's sample settings; called after the late game widgets.
extern bool (*addGameActors)(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
