#pragma once
// The building blocks of humanoid limb IK on three-bone chains (top, mid, end) of a local and
// global skeleton pose pair: restoring a bone's main axis, stretching towards a far goal, the
// two-bone solve, and rolling the limb towards a hint.
#include <cstdint>
#include "engine/animation/kinemo/KinemoMath.h"

namespace kinemo
{
namespace skeleton
{
struct Skeleton;
struct SkeletonPose;
} // namespace skeleton

namespace human
{

// Turns `newRotation` so the node's x axis points where `oldRotation` had it; the roll about
// that axis stays. A node without axes is left alone.
void RestoreBoneAxis(const skeleton::Skeleton& skeleton, const math::float4& oldRotation, math::float4& newRotation,
                     int32_t node);
// Lengthens mid and end (their local translations) when the goal is beyond the reach less
// `stretch`.
void StretchLimb(const skeleton::Skeleton& skeleton, int32_t top, int32_t mid, int32_t end, const math::float4& goal,
                 float stretch, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global);
// Bends mid and aims top so end reaches `goal`, by weight.
void SolveLimb(const skeleton::Skeleton& skeleton, int32_t top, int32_t mid, int32_t end, const math::float4& goal,
               skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, float weight);
// Rolls top about the limb axis so mid turns towards `hint`; straight limbs are not rolled.
void RollLimbToHint(const skeleton::Skeleton& skeleton, int32_t top, int32_t mid, int32_t end, const math::float4& hint,
                    skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, float weight, float threshold);

// (1 - w)^4 by the fast base-2 logarithm and power.
float FastFourthPowerOfComplement(float w);

} // namespace human
} // namespace kinemo
