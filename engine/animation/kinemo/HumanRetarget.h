#pragma once
// A human pose (muscle space) retargeted onto the human's skeleton: muscles of absent bones
// folded into their neighbours, bone rotations from muscles, the hips placed so the body's
// centre of mass and rotation match the pose's root, the root written into node 0, and the
// optional translation values. Every entry expects a human that passed IsCompleteHuman;
// ApplyHumanPoseToSkeleton checks it and does nothing for one that fails.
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

void ApplyHumanPoseToSkeleton(const Human& human, const HumanPose& pose, const HumanPose* goalPose,
                              const math::xform& avatarX, HumanPose& work, skeleton::SkeletonPose& local,
                              skeleton::SkeletonPose& global);
void FoldMissingBoneMuscles(const Human& human, HumanPose& pose);
void SetBoneRotationFromMuscles(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local, int32_t slot);
void SetBodyRotationsFromMuscles(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local);
math::xform ComputeBodyX(const Human& human, const skeleton::SkeletonPose& global);
math::float3 BodyPartCenter(const Human& human, const skeleton::SkeletonPose& global, int32_t slot);
math::float4 ComputeBodyRotation(const Human& human, const skeleton::SkeletonPose& global);
void ApplyTranslationValues(const Human& human, const HumanPose& work, skeleton::SkeletonPose& local,
                            skeleton::SkeletonPose& global);

// Muscle value indices (x twist, y, z) of a human bone's three axes; -1 for a constant 0.
void BoneMuscleIndices(int32_t slot, int32_t (&indices)[3]);

} // namespace human
} // namespace kinemo
