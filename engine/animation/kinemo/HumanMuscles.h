#pragma once
// Muscle space of a humanoid bone: three values, 0 at the bone's rest orientation and +-1 at
// its limits, mapped to and from the bone's local rotation through its axes; the fifteen finger
// bones of a hand driven from a hand pose; and the fast single-precision trigonometry they use.
#include <cstdint>
#include "engine/animation/kinemo/KinemoMath.h"

namespace kinemo
{
struct HandPose;
namespace skeleton
{
struct Skeleton;
struct SkeletonPose;
} // namespace skeleton

namespace human
{
struct Hand;

// Three muscle values of `node`'s local rotation in `pose` (the w lane is 0).
math::float3 MusclesFromBoneRotation(const skeleton::Skeleton& skeleton, const skeleton::SkeletonPose& pose,
                                     int32_t node);
// Sets `node`'s local rotation in `pose` from three muscle values; translation and scale stay.
void BoneRotationFromMuscles(const skeleton::Skeleton& skeleton, skeleton::SkeletonPose& pose,
                             const math::float3* muscles, int32_t node);
// Finger bones of `hand` from the hand pose's 20 values; bones with index -1 are skipped.
void HandPoseToSkeleton(const Hand& hand, const skeleton::Skeleton& skeleton, const HandPose& handPose,
                        skeleton::SkeletonPose& pose);

// Polynomial arc tangent (any argument), sine and cosine.
float PolynomialAtan(float x);
float FastSin(float angle);
float FastCos(float angle);
// Reciprocal and reciprocal square root by estimate and two Newton steps.
float RefinedRcp(float x);
float RefinedRsqrt(float x);

} // namespace human
} // namespace kinemo
