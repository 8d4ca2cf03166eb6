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

// Bits of a human pose mask: bit 0 the root, 1-55 the body muscles, 56-59 the goals, 60 and 61
// the hands, 62-69 the translation values; bit n lies in word n / 32 at bit n % 32.
const uint32_t kHumanMaskRootBit = 0;
const uint32_t kHumanMaskFirstDoFBit = 1;
const uint32_t kHumanMaskFirstGoalBit = 56;
const uint32_t kHumanMaskLeftHandBit = 60;
const uint32_t kHumanMaskRightHandBit = 61;
const uint32_t kHumanMaskFirstTDoFBit = 62;

inline bool HumanPoseMaskTest(const HumanPoseMask& mask, uint32_t bit)
{
    const uint32_t word = bit >> 5;
    const uint32_t value = word == 0 ? mask.word0 : (word == 1 ? mask.word1 : mask.word2);
    return ((value >> (bit & 31u)) & 1u) != 0;
}

inline void HumanPoseMaskSet(HumanPoseMask& mask, uint32_t bit, bool on = true)
{
    const uint32_t word = bit >> 5;
    uint32_t& value = word == 0 ? mask.word0 : (word == 1 ? mask.word1 : mask.word2);
    const uint32_t flag = 1u << (bit & 31u);
    value = on ? (value | flag) : (value & ~flag);
}

// Every part selected: words 0 and 1 full, word 2 = 63.
HumanPoseMask HumanPoseMaskFull();
bool HumanPoseMaskHasLeftFootGoal(const HumanPoseMask& mask);
bool HumanPoseMaskHasRightFootGoal(const HumanPoseMask& mask);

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
