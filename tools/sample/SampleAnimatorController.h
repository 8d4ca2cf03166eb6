#pragma once
// The sample's animator controller "SampleController" (local identifier 3 of
// Data/sampleanimation.assets): one layer; state "Idle" plays "SampleIdle", state "Spin" is a 1D
// blend tree of "SampleIdle" and "SampleSpin" on the float parameter "Speed"; the trigger
// "Toggle" leads from Idle to Spin, and Spin goes back to Idle at its exit time. The authoring
// step compiles that description into the controller constant with its name table.
#include <cstdint>

class AnimatorController;

namespace samplecontent
{
constexpr long long kSampleControllerLocalID = 3;
extern const char kSampleControllerName[];
extern const char kSampleSpeedParameter[];
extern const char kSampleToggleTrigger[];

// Compiles the sample controller into `controller` (constant, names, clip list of the two clip
// references given, "Speed" starting at `defaultSpeed`). False when the compiled constant fails
// validation.
bool BuildSampleController(AnimatorController& controller, int32_t idleClipID, int32_t spinClipID,
                           float defaultSpeed = 0.0f);
} // namespace samplecontent
