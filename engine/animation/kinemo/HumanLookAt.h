#pragma once
// The IK pass that runs on a humanoid skeleton pose after retargeting: the look-at target
// limited by the clamp weight, the spine, chest, neck, head and eyes turned towards it, then the
// four limb goals (position with stretch, solve and hint roll; end rotation with the end bone's
// twist moved into the middle bone). Also the default goal hints and the goal axes frames.
#include <cstdint>
#include "engine/animation/kinemo/KinemoMath.h"

namespace kinemo
{
struct HumanPose;
namespace skeleton
{
struct SkeletonPose;
} // namespace skeleton

namespace human
{
struct Human;

// End, top and middle human bone of limb goal 0-3 (left foot, right foot, left hand, right hand).
struct GoalLimb
{
    int32_t end;
    int32_t top;
    int32_t middle;
};
GoalLimb GetGoalLimb(int32_t goal);

// `global` must hold the global pose of `local` on entry; `scratch` is a third pose of the same
// skeleton for rotation-only work. The result is in `local`; `global` ends partially updated.
// A human that fails IsCompleteHuman is left alone.
void SolveHumanLookAtAndGoals(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local,
                              skeleton::SkeletonPose& global, skeleton::SkeletonPose& scratch);

// World-space rotation delta that turns the look direction -(frame (x) direction) seen from
// `source` towards `target`, about `pivot`, scaled by `weight`.
math::float4 LookAtStep(const math::float3& pivot, const math::float3& source, const math::float4& frame,
                        const math::float3& direction, const math::float3& target, float weight);

// Sets the goal's end bone so its global rotation becomes `target`, then moves its twist into the
// middle bone.
void SetGoalEndRotation(const Human& human, const math::float4& target, int32_t goal, skeleton::SkeletonPose& local,
                        skeleton::SkeletonPose& global, skeleton::SkeletonPose& scratch);

// Moves the twist of `endSlot` into `middleSlot` when it is at least `minimumAngle` degrees;
// the end bone keeps its rotation relative to the middle bone's parent.
void TransferEndTwistToMid(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& scratch,
                           int32_t middleSlot, int32_t endSlot, float minimumAngle);

// Default hint of a goal: the elbow for hands, the knee pushed forward for feet.
math::float3 ComputeGoalHint(const Human& human, const skeleton::SkeletonPose& global, int32_t goal);

// Fixed axes frame of goal 0-3; callers check the range.
math::float4 GetGoalAxesRotation(int32_t goal);

} // namespace human
} // namespace kinemo
