#pragma once
// The sample actor's animator events (first scene local ids 15560 to 15569, written last): an
// Animator on "Sample Actor" whose controller "SampleActorController" (the sample
// controller's states) carries on its "Spin" state, the attack, a timeline raising "Hit" and
// "Step", and the actor's own event times (`AnimatorEventTimes`) that move both for this model.
// The sample script starts the attack with the controller's trigger. Without the actor, the
// framework's timeline or the game's classes nothing is added.
#include <vector>
#include "tools/sample/SampleContent.h"

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
constexpr long long kSampleActorAnimatorLocalID = 15560;
constexpr long long kSampleActorEventTimesLocalID = 15561;
constexpr long long kSampleActorControllerLocalID = 15562;
constexpr long long kSampleActorTimelineLocalID = 15563;
// The controller's times and the model's own ones.
constexpr float kSampleActorHitTime = 0.4f;
constexpr float kSampleActorStepTime = 0.7f;
constexpr float kSampleActorModelHitTime = 0.2f;
constexpr float kSampleActorModelStepTime = 0.35f;

// Lists the game's per-model event times among the run-time scripts.
void AddActorEventScripts(ProjectSettings& settings);
bool AddSampleActorEvents(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// The burst effect trigger on "Hit" in the actor's trigger set (found by its local id; the
// effect is the effects bundle's "SampleBurst"; the set's object was added earlier and is
// written with the scene, so nothing is written here).
bool AddSampleActorEffectTrigger(MadeObjects& level);
// The effect trigger, then the actor's events.
bool AddSampleLateActorContent(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
