#pragma once
// The avatar steps after the graph: root motion onto the avatar transform with the feet pivot
// correction, retargeting the human pose, feet following remembered placements, goal IK, and
// writing the result onto the avatar skeleton; and the small motion and time operations the
// clip root motion and the animator share.
#include <cstdint>
#include "engine/animation/kinemo/KinemoMath.h"

namespace kinemo
{
struct AvatarConstant;
struct AvatarFrameInput;
struct AvatarMemory;
struct AvatarEvalOutput;
struct AvatarScratch;
struct ClipMotionOutput;

// velocity x deltaTime.
math::float3 MotionDisplacement(const ClipMotionOutput& motion);
// The rotation of angularVelocity x deltaTime; identity for a zero angle.
math::float4 MotionRotation(const ClipMotionOutput& motion);
math::xform DeltaXFromMotion(const ClipMotionOutput& motion);
void SetAngularVelocity(ClipMotionOutput& motion, const math::float4& rotation);
void SetVelocityFromDeltaX(ClipMotionOutput& motion, const math::xform& delta);
// `count` deltas chained from identity; identity for count <= 0.
math::xform RepeatDelta(const math::xform& delta, int32_t count);
// X preceded by |cycles| start-to-stop deltas (stop-to-start when the signs of cycles and
// speed differ).
math::xform AddLoopCycles(const math::xform& x, const math::xform& start, const math::xform& stop, int32_t cycles,
                          float speed);
void ApplyMotionDelta(math::xform& x, const math::float3& deltaT, const math::float4& deltaQ,
                      const math::xform& reference, int32_t keepRotation, bool keepHeight, bool keepHorizontal);
// Clip time of normalized time `t`; `normalizedOut` and `loopCountOut` receive the wrapped
// normalized time and the whole loops.
float ClipTimeFromNormalized(bool loop, float& normalizedOut, int32_t& loopCountOut, bool atEnd, float t,
                             float startTime, float stopTime, float cycleOffset, float speed);

// Per-axis angles of a rotation (2 atan of the vector part over w) and back.
math::float3 QuaternionToAxisAngles(const math::float4& q);
math::float4 AxisAnglesToQuaternion(const math::float3& angles);

// The feet pivot step of root motion: with `weight` above 0 the displacement `d` (rotation `r`)
// is corrected so that the pivot between the feet stays where it was (and the velocity follows);
// then the memory's pivot and pivot weight are set from this frame's feet.
void ApplyFeetPivot(float weight, AvatarMemory& memory, ClipMotionOutput& motion, math::float3& d,
                    const math::float4& r);
void ApplyRootMotion(const AvatarConstant& constant, const AvatarFrameInput& input, AvatarMemory& memory,
                     AvatarEvalOutput& output, AvatarScratch& scratch);
void IntegrateMotion(const AvatarConstant& constant, const AvatarScratch& scratch, math::xform& x);

// The steps below need a human with skeleton nodes and the records created for it; otherwise
// they do nothing. The avatar skeleton and maps are trusted: use constants that passed
// ValidateAvatarConstant (the avatar holder refuses others).
void RetargetHumanPose(const AvatarConstant& constant, const AvatarFrameInput& input, AvatarScratch& scratch,
                       AvatarMemory& memory, AvatarEvalOutput& output, bool copy);
// side 1 left, 0 right.
void FollowFootGoal(int32_t side, const AvatarConstant& constant, const AvatarFrameInput& input, AvatarMemory& memory,
                    AvatarEvalOutput& output, AvatarScratch& scratch);
void SolveGoals(const AvatarConstant& constant, AvatarScratch& scratch, AvatarMemory& memory, AvatarEvalOutput& output,
                bool computeHints);
void WriteAvatarSkeletonPose(const AvatarConstant& constant, AvatarScratch& scratch, AvatarMemory& memory,
                             AvatarEvalOutput& output);

} // namespace kinemo
