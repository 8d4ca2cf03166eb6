#pragma once
// A muscle clip's root motion for one evaluation step, from the clip sampled at the previous and
// the current time (motion from the motion curves or derived from the root, height from the
// feet, orientation and level offsets, loop pose and whole loops, mirroring, velocities, feet),
// and the clip's human pose placed in its motion space. Pure functions of their arguments.
#include <cstdint>

namespace kinemo
{
struct ClipMuscleConstant;
struct ClipMotionOutput;
struct HumanPose;

struct ClipMotionInput
{
    float time = 0.0f;         // current normalised clip time (may leave [0, 1])
    float previousTime = 0.0f; // normalised time of the previous step
    float speed = 1.0f;        // only its sign and magnitude for the delta time count
    uint8_t mirror = 0;
    float cycleOffset = 0.0f; // added to the clip's own
    uint8_t accumulateCycles = 0;
    uint8_t removeStartOffset = 0;
};

void ComputeClipMotion(const ClipMuscleConstant& constant, const ClipMotionInput& input, const float* previousValues,
                       const float* currentValues, ClipMotionOutput& output, bool humanoid);
void ComputeClipHumanPose(const ClipMuscleConstant& constant, const ClipMotionInput& input,
                          const float* currentValues, const ClipMotionOutput& motion, HumanPose& pose);

} // namespace kinemo
