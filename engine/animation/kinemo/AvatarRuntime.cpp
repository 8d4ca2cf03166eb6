#include "engine/animation/kinemo/AvatarRuntime.h"
#include <new>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/KinemoBlob.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ValueArray.h"

namespace kinemo
{
namespace avatarruntime
{

const skeleton::Skeleton* HumanSkeletonOf(const AvatarConstant* constant)
{
    if (constant == nullptr || constant->m_Human.IsNull())
        return nullptr;
    const skeleton::Skeleton* skel = constant->m_Human->m_Skeleton.Get();
    return skel != nullptr && skel->m_Count != 0 ? skel : nullptr;
}

} // namespace avatarruntime

AvatarFrameInput* CreateAvatarFrameInput(const AvatarConstant* /*constant*/, memory::Allocator& allocator)
{
    return NewKinemoRecord<AvatarFrameInput>(allocator);
}

void DestroyAvatarFrameInput(AvatarFrameInput* input, memory::Allocator& allocator)
{
    if (input != nullptr)
        allocator.Deallocate(input);
}

AvatarMemory* CreateAvatarMemory(const AvatarConstant* /*constant*/, memory::Allocator& allocator)
{
    AvatarMemory* memory = NewKinemoRecord<AvatarMemory>(allocator);
    if (memory != nullptr)
    {
        memory->m_PivotWeight = 0.5f;
        memory->m_FirstEval = true;
        memory->m_SkeletonPoseOutputReady = false;
    }
    return memory;
}

void DestroyAvatarMemory(AvatarMemory* memory, memory::Allocator& allocator)
{
    if (memory != nullptr)
        allocator.Deallocate(memory);
}

void UpdateFirstEvaluation(AvatarMemory& memory, float deltaTime)
{
    memory.m_FirstEval = memory.m_FirstEval && deltaTime == 0.0f;
}

AvatarEvalOutput* CreateAvatarEvalOutput(const AvatarConstant* constant, memory::Allocator& allocator)
{
    AvatarEvalOutput* output = NewKinemoRecord<AvatarEvalOutput>(allocator);
    if (output == nullptr)
        return nullptr;
    const skeleton::Skeleton* humanSkeleton = avatarruntime::HumanSkeletonOf(constant);
    if (humanSkeleton != nullptr && !constant->m_AvatarSkeleton.IsNull())
    {
        output->localPose = skeleton::CreateSkeletonPose(*humanSkeleton, allocator);
        output->workPose = skeleton::CreateSkeletonPose(*humanSkeleton, allocator);
        output->scratchPose = skeleton::CreateSkeletonPose(*humanSkeleton, allocator);
    }
    return output;
}

void DestroyAvatarEvalOutput(AvatarEvalOutput* output, memory::Allocator& allocator)
{
    if (output == nullptr)
        return;
    skeleton::DestroySkeletonPose(output->scratchPose, allocator);
    skeleton::DestroySkeletonPose(output->workPose, allocator);
    skeleton::DestroySkeletonPose(output->localPose, allocator);
    allocator.Deallocate(output);
}

AvatarScratch* CreateAvatarScratch(const AvatarConstant* constant, bool humanoid, memory::Allocator& allocator)
{
    AvatarScratch* scratch = NewKinemoRecord<AvatarScratch>(allocator);
    if (scratch == nullptr || constant == nullptr)
        return scratch;
    const skeleton::Skeleton* avatar = constant->m_AvatarSkeleton.Get();
    const bool hasHuman = !constant->m_Human.IsNull();
    const bool avatarNodes = avatar != nullptr && avatar->m_Count != 0;
    if (humanoid)
    {
        if (hasHuman && avatarNodes)
            scratch->skeletonPose = skeleton::CreateSkeletonPose(*avatar, allocator);
    }
    else if (avatarNodes)
    {
        scratch->skeletonPose = skeleton::CreateSkeletonPose(*avatar, allocator);
        scratch->skeletonMatrixPose = skeleton::CreateSkeletonMatrixPose(*avatar, allocator);
    }
    if (hasHuman)
    {
        scratch->retargetPose = NewKinemoRecord<HumanPose>(allocator);
        scratch->humanPose = NewKinemoRecord<HumanPose>(allocator);
    }
    return scratch;
}

void CreateAvatarScratchValues(AvatarScratch& scratch, bool withMotion, const ValueArrayConstant* constant,
                               memory::Allocator& allocator)
{
    if (withMotion)
    {
        scratch.motion = NewKinemoRecord<ClipMotionOutput>(allocator);
        if (scratch.motion != nullptr)
            ResetMotionOutput(*scratch.motion);
    }
    scratch.values = CreateValueArray(constant, allocator);
    scratch.valuesMask = CreateValueArrayMask(constant, allocator);
}

void DestroyAvatarScratchValues(AvatarScratch& scratch, memory::Allocator& allocator)
{
    allocator.Deallocate(scratch.motion);
    DestroyValueArray(scratch.values, allocator);
    DestroyValueArrayMask(scratch.valuesMask, allocator);
    scratch.motion = nullptr;
    scratch.values = nullptr;
    scratch.valuesMask = nullptr;
}

void DestroyAvatarScratch(AvatarScratch* scratch, memory::Allocator& allocator)
{
    if (scratch == nullptr)
        return;
    DestroyValueArray(scratch->values, allocator);
    DestroyValueArrayMask(scratch->valuesMask, allocator);
    skeleton::DestroySkeletonPose(scratch->skeletonPose, allocator);
    skeleton::DestroySkeletonMatrixPose(scratch->skeletonMatrixPose, allocator);
    allocator.Deallocate(scratch->motion);
    allocator.Deallocate(scratch->humanPose);
    allocator.Deallocate(scratch->retargetPose);
    allocator.Deallocate(scratch);
}

} // namespace kinemo
