#pragma once
// The four runtime records an animator keeps while it binds an avatar: the per-frame input, the
// memory carried from frame to frame, the evaluation output (human skeleton poses and the new
// avatar transform) and the scratch (values, poses, root motion). All made and freed through one
// allocator; every destroy accepts null.
#include <cstdint>
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/RuntimeMemory.h"

namespace kinemo
{
struct AvatarConstant;
struct ClipMotionOutput;
struct HumanPose;
struct ValueArray;
struct ValueArrayMask;
struct ValueArrayConstant;
namespace skeleton
{
struct SkeletonPose;
struct SkeletonMatrixPose;
} // namespace skeleton

struct AvatarFrameInput
{
    float deltaTime = 0.0f;
    int32_t animatorIndex = -1; // kept for the animator
    float animatorScale = 1.0f; // kept for the animator
    float pivotCorrectionWeight = 1.0f; // weight of the horizontal pivot correction
    uint8_t stabilizeFeet = 0;
    uint8_t animatorFlags[2] = {0, 0};
    uint8_t feetGoals = 0;
};
static_assert(sizeof(AvatarFrameInput) == 20 && alignof(AvatarFrameInput) == 4, "avatar frame input");

struct alignas(16) AvatarEvalOutput
{
    skeleton::SkeletonPose* localPose = nullptr;
    skeleton::SkeletonPose* workPose = nullptr;
    skeleton::SkeletonPose* scratchPose = nullptr;
    math::xform rootX = math::IdentityXform();
    uint16_t animatorWord = 0;
    uint8_t animatorByte = 0;
};
static_assert(sizeof(AvatarEvalOutput) == 96, "avatar eval output");

struct AvatarScratch
{
    ValueArray* values = nullptr;
    ValueArrayMask* valuesMask = nullptr;
    skeleton::SkeletonPose* skeletonPose = nullptr;
    skeleton::SkeletonMatrixPose* skeletonMatrixPose = nullptr;
    ClipMotionOutput* motion = nullptr;
    HumanPose* retargetPose = nullptr;
    HumanPose* humanPose = nullptr;
    uint8_t flag = 0;
};
static_assert(sizeof(AvatarScratch) == 64, "avatar scratch");

AvatarFrameInput* CreateAvatarFrameInput(const AvatarConstant* constant, memory::Allocator& allocator);
void DestroyAvatarFrameInput(AvatarFrameInput* input, memory::Allocator& allocator);
// Transforms identity, pivot weight 0.5, first evaluation set.
AvatarMemory* CreateAvatarMemory(const AvatarConstant* constant, memory::Allocator& allocator);
void DestroyAvatarMemory(AvatarMemory* memory, memory::Allocator& allocator);
// The first evaluation lasts while frames have a delta time of exactly 0.
void UpdateFirstEvaluation(AvatarMemory& memory, float deltaTime);

// Poses for the human skeleton when the constant has an avatar skeleton and a human with nodes.
AvatarEvalOutput* CreateAvatarEvalOutput(const AvatarConstant* constant, memory::Allocator& allocator);
void DestroyAvatarEvalOutput(AvatarEvalOutput* output, memory::Allocator& allocator);

AvatarScratch* CreateAvatarScratch(const AvatarConstant* constant, bool humanoid, memory::Allocator& allocator);
void CreateAvatarScratchValues(AvatarScratch& scratch, bool withMotion, const ValueArrayConstant* constant,
                               memory::Allocator& allocator);
void DestroyAvatarScratchValues(AvatarScratch& scratch, memory::Allocator& allocator);
void DestroyAvatarScratch(AvatarScratch* scratch, memory::Allocator& allocator);

} // namespace kinemo
