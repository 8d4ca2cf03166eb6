#include "engine/animation/kinemo/HumanLimbTwist.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanLimbIK.h"
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/Skeleton.h"

namespace kinemo
{
namespace human
{

void DistributeLimbTwist(const Human& human, skeleton::SkeletonPose& pose, skeleton::SkeletonPose& scratch,
                         int32_t parentSlot, int32_t childSlot, const float* setting)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const int32_t P = human.m_HumanBoneIndex[parentSlot];
    const int32_t C = human.m_HumanBoneIndex[childSlot];
    const int32_t grandParent = skel.m_Node[uint32_t(P)].m_ParentId;
    if (grandParent >= 0)
        scratch.m_X[uint32_t(grandParent)].q = math::float4{0, 0, 0, 1};
    skeleton::SkeletonPoseComputeGlobalRotationChain(skel, pose, scratch, C, P);
    const math::float4 K = scratch.m_X[uint32_t(C)].q;
    const math::float4 old = pose.m_X[uint32_t(P)].q;
    math::float3 muscles = MusclesFromBoneRotation(skel, pose, P);
    muscles.x *= *setting;
    BoneRotationFromMuscles(skel, pose, &muscles, P);
    RestoreBoneAxis(skel, old, pose.m_X[uint32_t(P)].q, P);
    skeleton::SkeletonPoseComputeGlobalRotationChain(skel, pose, scratch, C, P);
    scratch.m_X[uint32_t(C)].q = K;
    skeleton::SkeletonPoseComputeLocalRotationChain(skel, scratch, pose, C, C);
}

void ApplyLimbTwists(const Human& human, skeleton::SkeletonPose& pose, skeleton::SkeletonPose& scratch)
{
    if (!IsCompleteHuman(human))
        return;
    struct Step
    {
        int32_t parent;
        int32_t child;
        const float* setting;
    };
    const Step steps[8] = {
        {kLeftLowerArm, kLeftHand, &human.m_ForeArmTwist},   {kLeftUpperArm, kLeftLowerArm, &human.m_ArmTwist},
        {kRightLowerArm, kRightHand, &human.m_ForeArmTwist}, {kRightUpperArm, kRightLowerArm, &human.m_ArmTwist},
        {kLeftLowerLeg, kLeftFoot, &human.m_LegTwist},       {kLeftUpperLeg, kLeftLowerLeg, &human.m_UpperLegTwist},
        {kRightLowerLeg, kRightFoot, &human.m_LegTwist},     {kRightUpperLeg, kRightLowerLeg, &human.m_UpperLegTwist},
    };
    for (const Step& step : steps)
        DistributeLimbTwist(human, pose, scratch, step.parent, step.child, step.setting);
}

} // namespace human
} // namespace kinemo
