#pragma once
// Root motion of one graph node's frame (`ClipMotionOutput`) with its copies, weighted sums and
// interpolation, and the node result record (values, mask, motion, human poses). Groups of the
// motion are chosen by hasRootMotion, isHuman and the human pose mask: the root group when
// hasRootMotion or mask bit 0 is set (and some selector is set), each foot group by its goal bit
// and the horizontal correction weight only for humans.
#include <cstdint>
#include "engine/animation/kinemo/HumanPoseMask.h"
#include "engine/animation/kinemo/KinemoMath.h"

namespace kinemo
{
struct HumanPose;
struct ValueArray;
struct ValueArrayMask;
struct ValueArrayConstant;
namespace memory
{
class Allocator;
}

struct alignas(16) ClipMotionOutput
{
    float deltaTime = 0.0f;
    math::float4 velocity = {0, 0, 0, 0};
    math::float4 angularVelocity = {0, 0, 0, 0};
    math::xform rootX = math::IdentityXform();
    math::xform motionX = math::IdentityXform();
    math::xform motionStartX = math::IdentityXform();
    math::xform motionStopX = math::IdentityXform();
    math::xform leftFootX = math::IdentityXform();
    math::xform rightFootX = math::IdentityXform();
    math::xform leftFootDeltaX = math::IdentityXform();
    math::xform rightFootDeltaX = math::IdentityXform();
    float leftFootSpeedT = 0.0f;
    float leftFootSpeedQ = 0.0f;
    float rightFootSpeedT = 0.0f;
    float rightFootSpeedQ = 0.0f;
    float gravityWeight = 0.0f;
    float motionXZWeight = 0.0f;
    math::xform deltaX = math::IdentityXform();
};

struct AnimationNodeResult
{
    ValueArray* values = nullptr;
    ValueArrayMask* valuesMask = nullptr;
    ClipMotionOutput* motion = nullptr;
    uint8_t motionFlag = 0;
    HumanPose* humanPose = nullptr;
    HumanPose* extraHumanPose = nullptr;
    uint8_t humanPoseFlag = 0;
};

void ResetMotionOutput(ClipMotionOutput& output);
// As ResetMotionOutput, but rootX, motionX, gravityWeight and motionXZWeight keep their values.
void ResetMotionOutputKeepRoot(ClipMotionOutput& output);
// Start of a weighted sum: every t and q 0, every s 1, velocities, speeds and weights 0.
void ClearMotionOutputForAccumulate(ClipMotionOutput& output);
void CopyMotionOutput(ClipMotionOutput& destination, const ClipMotionOutput& source, int32_t hasRootMotion,
                      bool isHuman, const HumanPoseMask& mask);
void AccumulateMotionOutput(ClipMotionOutput& destination, const ClipMotionOutput& source, int32_t hasRootMotion,
                            bool isHuman, const HumanPoseMask& mask, float weight);
void FinishMotionOutput(ClipMotionOutput& output, int32_t hasRootMotion, bool isHuman, const HumanPoseMask& mask,
                        const float* weightSum);
void LerpMotionOutput(ClipMotionOutput& destination, const ClipMotionOutput& source, int32_t hasRootMotion,
                      bool isHuman, const HumanPoseMask& mask, float t);

// Bit 0 of `options` set: no extra human pose. Null when the record cannot be allocated.
AnimationNodeResult* CreateNodeResult(const ValueArrayConstant* constant, bool hasRootMotion, bool isHuman,
                                      uint32_t options, memory::Allocator& allocator);
void DestroyNodeResult(AnimationNodeResult* result, memory::Allocator& allocator);
void CopyNodeResult(const AnimationNodeResult& source, AnimationNodeResult& destination, int32_t hasRootMotion,
                    bool isHuman, const HumanPoseMask& mask);
void CopyNodeMotion(const AnimationNodeResult& source, AnimationNodeResult& destination, int32_t hasRootMotion,
                    bool isHuman, const HumanPoseMask& mask);
void CopyNodeHumanPoses(const AnimationNodeResult& source, AnimationNodeResult& destination,
                        const HumanPoseMask& mask);
void ResetNodeMotion(AnimationNodeResult& result);
void ResetNodeHumanPoses(AnimationNodeResult& result);

} // namespace kinemo
