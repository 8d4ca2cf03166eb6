#pragma once
// The sample's animation clips, written into Data/sampleanimation.assets: "SampleIdle" (local
// identifier 1: the child transform "Body/Spinner" bobs for two seconds, its rotation held) and
// "SampleSpin" (2: the child turns once about y in a second while rising and falling, with one
// event at half a second); after the controller (3) and the legacy bob (4), the sample actor's
// "SampleActorAttack" (5, SampleActorBody.h). Each carries its keyed curves and the muscle clip
// made from them by the authoring step below. Needs the engine's classes numbered (the file records the class).
#include <string>
#include <vector>

class AnimationClip;

namespace samplecontent
{
extern const char kSampleAnimationFile[];
extern const char kSampleAnimatedPath[];
extern const char kSampleSpinEventName[];

struct SampleAnimationClip
{
    const char* name;
    long long localID;
};
// The sample's clips, in file order.
const std::vector<SampleAnimationClip>& SampleAnimationClips();

// Fills a new clip with the keyed curves (and event) of the sample clip `localID`.
void FillSampleClipCurves(AnimationClip& clip, long long localID);

// The authoring step: from the clip's rotation and position curves, one binding a curve
// triple or quadruple (path and attribute hashed, class Transform); bindings whose values never
// change become constants, other rotations streamed cubic segments (one per key interval,
// exact Hermite coefficients), other positions dense frames at the clip's frame rate. The
// binding's value constants, the start and stop deltas and the time range complete the muscle
// clip, placed in the clip's own allocator. False when the clip has no such curve.
bool BuildSampleMuscleClip(AnimationClip& clip);

// Writes <dataFolder>/sampleanimation.assets. False when the file cannot be written.
bool WriteSampleAnimation(const std::string& dataFolder);
} // namespace samplecontent
