#pragma once
// Arithmetic on human poses (muscle space): reset, copies, masks, composition, difference,
// weighting, weighted sums, layer blends and the left/right mirror; and reading a pose or a
// transform out of a humanoid clip's curve values. Nothing here allocates or fails.
#include <cstdint>
#include "engine/animation/kinemo/HumanPoseMask.h"
#include "engine/animation/kinemo/KinemoMath.h"

namespace kinemo
{
struct HumanPose;
struct ClipMuscleConstant;
struct ValueDelta;

namespace human
{

void InitHumanPose(HumanPose& pose);
// Root and goal transforms identity; body, hand and translation values 0.
void ResetHumanPose(HumanPose& pose);
// Start of a weighted sum: root and goal t 0, q (0, 0, 0, 0), s 1; values 0.
void ZeroHumanPose(HumanPose& pose);
// Bit 0 of `flags` clear: root and goal transforms too; always the muscle, hand and translation
// values.
HumanPose& CopyHumanPose(HumanPose& dst, const HumanPose& src, uint32_t flags = 0);
void CopyHumanPoseMasked(HumanPose& dst, const HumanPose& src, const HumanPoseMask& mask);
HumanPose& ClearHumanPoseOutsideMask(HumanPose& pose, const HumanPoseMask& mask);
// dst may be a.
HumanPose& ComposeHumanPose(HumanPose& dst, const HumanPose& a, const HumanPose& b);
HumanPose& RelativeHumanPose(HumanPose& dst, const HumanPose& a, const HumanPose& b);
HumanPose& ScaleHumanPose(HumanPose& dst, const HumanPose& src, float w);
HumanPose& AccumulateHumanPose(HumanPose& sum, const HumanPose& src, float w);
void FinishHumanPoseSum(HumanPose& sum, const float* weightSum);
void BlendHumanPoseMasked(HumanPose& dst, const HumanPose& src, const HumanPoseMask& mask, float w);
void AddHumanPoseMasked(HumanPose& dst, const HumanPose& src, const HumanPoseMask& mask, float w);
void MirrorHumanPose(HumanPose& pose);

// Curve slot groups of humanoid clips.
const int32_t kMotionXSlot = 0;
const int32_t kRootXSlot = 7;
const int32_t kFirstGoalSlot = 14; // goal g at 14 + 7g
const int32_t kFirstMuscleSlot = 42;
const int32_t kLeftHandSlot = 97;
const int32_t kRightHandSlot = 117;
const int32_t kFirstTDoFSlot = 137;

// A transform from seven slots starting at `slot` (t, then q normalised; s 1). A slot without
// a curve reads 0, a missing quaternion w reads 1.
math::xform SlotXFromStart(const ClipMuscleConstant& constant, int32_t slot);
math::xform SlotXFromStop(const ClipMuscleConstant& constant, int32_t slot);
math::xform SlotXFromValues(const ClipMuscleConstant& constant, const float* values, int32_t slot);
// Fills root, goal transforms, muscles, finger values and translation values from curve values.
void HumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, HumanPose& pose);
// The same from `pairCount` start/stop pairs, reading the start of each; a curve index past
// the pairs reads the slot's default.
void HumanPoseFromStartValues(const ClipMuscleConstant& constant, const ValueDelta* pairs, uint32_t pairCount,
                              HumanPose& pose);

} // namespace human
} // namespace kinemo
