#pragma once
// Sharing each limb segment's twist between the bone and its child by the human's four twist
// settings, at the end of an avatar evaluation.
#include <cstdint>

namespace kinemo
{
namespace skeleton
{
struct SkeletonPose;
} // namespace skeleton

namespace human
{
struct Human;

// The eight steps (forearms, upper arms, lower legs, upper legs; left before right, outer
// segment first). A human that fails IsCompleteHuman is left alone.
void ApplyLimbTwists(const Human& human, skeleton::SkeletonPose& pose, skeleton::SkeletonPose& scratch);
// Scales the parent's twist muscle by `*setting`; the child keeps its rotation relative to the
// parent's parent, so it takes the twist the parent gave up.
void DistributeLimbTwist(const Human& human, skeleton::SkeletonPose& pose, skeleton::SkeletonPose& scratch,
                         int32_t parentSlot, int32_t childSlot, const float* setting);

} // namespace human
} // namespace kinemo
