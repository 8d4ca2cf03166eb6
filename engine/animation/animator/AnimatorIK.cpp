// What scripts steer a humanoid with during its IK pass (goals, hints, look-at, single bone
// rotations, feet settings, the avatar target, the speed), the per-frame target-matching step,
// and the human passes that follow the IK messages: the human pose retargeted onto the human
// skeleton, the look-at and limb goals solved, and the skeleton written to its transforms.
#include "engine/animation/animator/Animator.h"

#include <cmath>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanLookAt.h"
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/animation/kinemo/Skeleton.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"

namespace animatorik_detail
{
// Scripting order to internal order, built once.
struct BoneIndexMap
{
    int32_t internal[55];
    BoneIndexMap()
    {
        for (int32_t k = 0; k < 55; ++k)
            internal[k] = k <= 8 ? k : (k <= 53 ? k + 1 : 9);
    }
};
const BoneIndexMap& Map()
{
    static const BoneIndexMap map;
    return map;
}

Quaternionf Normalised(const Quaternionf& q)
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(n > 1e-30f))
        return Quaternionf(0, 0, 0, 1);
    const float k = 1.0f / std::sqrt(n);
    return Quaternionf(q.x * k, q.y * k, q.z * k, q.w * k);
}

Quaternionf AxisOf(int32_t goal)
{
    const kinemo::math::float4 a = kinemo::human::GetGoalAxesRotation(goal);
    return Quaternionf(a.x, a.y, a.z, a.w);
}

Vector3f ToVector(const kinemo::math::float3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
kinemo::math::float3 FromVector(const Vector3f& v)
{
    return kinemo::math::MakeFloat3(v.x, v.y, v.z);
}
Quaternionf ToQuat(const kinemo::math::float4& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}
kinemo::math::float4 FromQuat(const Quaternionf& q)
{
    return kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w);
}

bool ValidGoal(int32_t goal)
{
    return goal >= 0 && goal <= 3;
}

// A world point in the avatar's own space (its root pose undone, scale included).
kinemo::math::float3 ToAvatarSpace(const kinemo::math::xform& root, const kinemo::math::float3& p)
{
    const Quaternionf inverse = Conjugate(Normalised(ToQuat(root.q)));
    const Vector3f d = RotateVectorByQuat(inverse, Vector3f(p.x - root.t.x, p.y - root.t.y, p.z - root.t.z));
    auto safe = [](float s) { return s != 0.0f ? s : 1.0f; };
    return kinemo::math::MakeFloat3(d.x / safe(root.s.x), d.y / safe(root.s.y), d.z / safe(root.s.z));
}
} // namespace animatorik_detail

int32_t HumanBoneIndexFromScripting(int32_t scriptingIndex)
{
    if (scriptingIndex < 0 || scriptingIndex > 54)
        return -1;
    return animatorik_detail::Map().internal[scriptingIndex];
}

// ---- goals and hints ---------------------------------------------------------------------------

namespace animatorik_detail
{
kinemo::HumanPose* PoseOf(const Animator& a)
{
    if (!a.IsHumanReady() || a.evaluationSet.output == nullptr)
        return nullptr;
    return a.evaluationSet.output->humanPose;
}
} // namespace animatorik_detail

Vector3f Animator::GetIKPosition(int32_t goal) const
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    return pose != nullptr && d::ValidGoal(goal) ? d::ToVector(pose->m_GoalArray[goal].m_X.t) : Vector3f(0, 0, 0);
}

void Animator::SetIKPosition(int32_t goal, const Vector3f& position)
{
    namespace d = animatorik_detail;
    if (kinemo::HumanPose* pose = d::PoseOf(*this); pose != nullptr && d::ValidGoal(goal))
        pose->m_GoalArray[goal].m_X.t = d::FromVector(position);
}

Quaternionf Animator::GetIKRotation(int32_t goal) const
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    if (pose == nullptr || !d::ValidGoal(goal))
        return Quaternionf(0, 0, 0, 1);
    return d::Normalised(d::ToQuat(pose->m_GoalArray[goal].m_X.q) * d::AxisOf(goal));
}

void Animator::SetIKRotation(int32_t goal, const Quaternionf& rotation)
{
    namespace d = animatorik_detail;
    if (kinemo::HumanPose* pose = d::PoseOf(*this); pose != nullptr && d::ValidGoal(goal))
        pose->m_GoalArray[goal].m_X.q = d::FromQuat(d::Normalised(rotation * Conjugate(d::AxisOf(goal))));
}

float Animator::GetIKPositionWeight(int32_t goal) const
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    return pose != nullptr && d::ValidGoal(goal) ? pose->m_GoalArray[goal].m_WeightT : 0.0f;
}

void Animator::SetIKPositionWeight(int32_t goal, float weight)
{
    namespace d = animatorik_detail;
    if (kinemo::HumanPose* pose = d::PoseOf(*this); pose != nullptr && d::ValidGoal(goal))
        pose->m_GoalArray[goal].m_WeightT = weight;
}

float Animator::GetIKRotationWeight(int32_t goal) const
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    return pose != nullptr && d::ValidGoal(goal) ? pose->m_GoalArray[goal].m_WeightR : 0.0f;
}

void Animator::SetIKRotationWeight(int32_t goal, float weight)
{
    namespace d = animatorik_detail;
    if (kinemo::HumanPose* pose = d::PoseOf(*this); pose != nullptr && d::ValidGoal(goal))
        pose->m_GoalArray[goal].m_WeightR = weight;
}

Vector3f Animator::GetIKHintPosition(int32_t hint) const
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    return pose != nullptr && d::ValidGoal(hint) ? d::ToVector(pose->m_GoalArray[hint].m_HintT) : Vector3f(0, 0, 0);
}

void Animator::SetIKHintPosition(int32_t hint, const Vector3f& position)
{
    namespace d = animatorik_detail;
    if (kinemo::HumanPose* pose = d::PoseOf(*this); pose != nullptr && d::ValidGoal(hint))
        pose->m_GoalArray[hint].m_HintT = d::FromVector(position);
}

float Animator::GetIKHintPositionWeight(int32_t hint) const
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    return pose != nullptr && d::ValidGoal(hint) ? pose->m_GoalArray[hint].m_HintWeightT : 0.0f;
}

void Animator::SetIKHintPositionWeight(int32_t hint, float weight)
{
    namespace d = animatorik_detail;
    if (kinemo::HumanPose* pose = d::PoseOf(*this); pose != nullptr && d::ValidGoal(hint))
        pose->m_GoalArray[hint].m_HintWeightT = weight;
}

void Animator::SetLookAtPosition(const Vector3f& position)
{
    if (kinemo::HumanPose* pose = animatorik_detail::PoseOf(*this))
        pose->m_LookAtPosition = animatorik_detail::FromVector(position);
}

void Animator::SetLookAtWeight(float weight, float body, float head, float eyes, float clamp)
{
    kinemo::HumanPose* pose = animatorik_detail::PoseOf(*this);
    if (pose == nullptr)
        return;
    // Stored as (clamp, body, head, eyes); the overall weight only scales the three parts.
    pose->m_LookAtWeight.y = weight * body;
    pose->m_LookAtWeight.z = weight * head;
    pose->m_LookAtWeight.w = weight * eyes;
    pose->m_LookAtWeight.x = clamp;
}

kinemo::math::float4 Animator::GetLookAtWeights() const
{
    kinemo::HumanPose* pose = animatorik_detail::PoseOf(*this);
    return pose != nullptr ? pose->m_LookAtWeight : kinemo::math::MakeFloat4(0, 0, 0, 0);
}

// ---- single bones ------------------------------------------------------------------------------

void Animator::SetBoneLocalRotation(int32_t scriptingBoneIndex, const Quaternionf& rotation)
{
    // An index outside the map's 55 entries addresses no bone.
    const int32_t id = HumanBoneIndexFromScripting(scriptingBoneIndex);
    if (id < 0 || !IsInitialised())
        return;
    const kinemo::AvatarConstant* constant = GetAvatar() != nullptr ? GetAvatar()->GetAsset() : nullptr;
    if (constant == nullptr || constant->m_Human.IsNull() || constant->m_Human->m_Skeleton.IsNull() ||
        constant->m_Human->m_Skeleton->m_Count == 0)
        return;
    const kinemo::human::Human& human = *constant->m_Human;
    int32_t node = -1;
    if (id < kinemo::human::kHumanBoneCount)
        node = human.m_HumanBoneIndex[id];
    else if (id < 40 && !human.m_LeftHand.IsNull())
        node = human.m_LeftHand->m_HandBoneIndex[id - 25];
    else if (id >= 40 && !human.m_RightHand.IsNull())
        node = human.m_RightHand->m_HandBoneIndex[id - 40];
    if (node < 0 || uint32_t(node) >= human.m_Skeleton->m_Count)
        return;
    for (BoneRotationOverride& entry : boneOverrides)
        if (entry.node == node)
        {
            entry.rotation = rotation;
            return;
        }
    boneOverrides.push_back(BoneRotationOverride{node, rotation});
}

Transform* Animator::GetBoneTransformByScriptingIndex(int32_t scriptingBoneIndex) const
{
    const int32_t id = HumanBoneIndexFromScripting(scriptingBoneIndex);
    return id < 0 ? nullptr : GetBoneTransform(id);
}

// ---- feet, target, speed -----------------------------------------------------------------------

float Animator::GetPivotWeight() const
{
    return IsInitialised() ? evaluationSet.pivotWeight : 0.0f;
}

float Animator::GetFeetPivotActive() const
{
    return IsInitialised() ? evaluationSet.target.feetPivotActive : 0.0f;
}

void Animator::SetFeetPivotActive(float value)
{
    if (IsInitialised())
        evaluationSet.target.feetPivotActive = value;
}

bool Animator::GetStabilizeFeet() const
{
    return IsInitialised() && evaluationSet.target.stabilizeFeet;
}

void Animator::SetStabilizeFeet(bool value)
{
    if (IsInitialised())
        evaluationSet.target.stabilizeFeet = value;
}

namespace animatorik_detail
{
float FootHeight(const Animator& a, int left)
{
    const kinemo::AvatarConstant* constant = a.GetAvatar() != nullptr ? a.GetAvatar()->GetAsset() : nullptr;
    if (constant == nullptr || constant->m_Human.IsNull() || constant->m_Human->m_Skeleton.IsNull() ||
        constant->m_Human->m_Skeleton->m_Count == 0)
        return 0.0f;
    return kinemo::human::GetFootBottomHeight(*constant->m_Human, left);
}
} // namespace animatorik_detail

float Animator::GetLeftFeetBottomHeight() const
{
    return animatorik_detail::FootHeight(*this, 1);
}

float Animator::GetRightFeetBottomHeight() const
{
    return animatorik_detail::FootHeight(*this, 0);
}

void Animator::SetTarget(int32_t avatarTarget, float targetNormalizedTime)
{
    if (avatarTarget < 0 || avatarTarget > 5 || !IsInitialised() || evaluationSet.output == nullptr ||
        evaluationSet.output->humanPose == nullptr)
        return;
    evaluationSet.target.avatarTarget = uint32_t(avatarTarget);
    evaluationSet.target.targetNormalizedTime = targetNormalizedTime;
}

void Animator::SetSpeed(float value)
{
    // A speed that is not finite would make every state time NaN: the animator keeps its speed.
    if (!std::isfinite(value))
        return;
    speed = recorderMode == 0 && !(value > 0.0f) ? 0.0f : value;
    if (!IsInitialised() || controllerPlayable == nullptr || !controllerPlayable->IsValid() ||
        controllerPlayable->GetEvaluation().input == nullptr)
        return;
    controllerPlayable->GetEvaluation().input->stepFactor = speed;
    controllerPlayable->playingBackwards = recorderMode == 2 && speed < 0.0f;
}

// ---- target matching ---------------------------------------------------------------------------

void Animator::TargetMatchingStep(float deltaTime)
{
    namespace d = animatorik_detail;
    if (match.startTime < 0.0f)
        return;
    if (controllerPlayable == nullptr || controllerPlayable->IsInTransition(0) || !IsStillInMatchState())
        match.interrupted = true;
    if (!IsHumanReady())
        return;
    AnimatorStateInfo info;
    float t = 0.0f;
    float length = 1.0f;
    if (controllerPlayable != nullptr && controllerPlayable->GetAnimatorStateInfo(0, 0, info))
    {
        t = info.normalizedTime;
        length = info.length;
    }
    if (t < match.startTime && !match.interrupted && !match.completeMatch)
        return;
    kinemo::math::xform& root = evaluationSet.RootPose();
    const Quaternionf rootQ = d::Normalised(d::ToQuat(root.q));
    const Vector3f rootT = d::ToVector(root.t);
    // The target's current world pose.
    Vector3f targetT = rootT;
    Quaternionf targetQ = rootQ;
    const kinemo::HumanPose* pose = evaluationSet.output != nullptr ? evaluationSet.output->humanPose : nullptr;
    const uint32_t kind = evaluationSet.target.avatarTarget;
    if (pose != nullptr && kind >= 1 && kind <= 5)
    {
        const kinemo::math::xform& x = kind == 1 ? pose->m_RootX : pose->m_GoalArray[kind - 2].m_X;
        targetT = rootT + RotateVectorByQuat(rootQ, d::ToVector(x.t));
        targetQ = d::Normalised(rootQ * d::ToQuat(x.q));
        if (kind >= 2)
            targetQ = d::Normalised(targetQ * d::AxisOf(int32_t(kind - 2)));
    }
    float factor = 1.0f;
    if (!match.interrupted && !match.completeMatch)
    {
        const float step = length != 0.0f ? deltaTime / length : 0.0f;
        const float denominator = std::max(evaluationSet.target.targetNormalizedTime - (t - step), 0.0f);
        factor = denominator != 0.0f ? step / denominator : 1.0f;
        factor = std::min(std::max(factor, 0.0f), 1.0f);
    }
    // Position: the share of the remaining correction on each axis by its weight.
    const Vector3f missing = match.position - targetT;
    const Vector3f move(missing.x * factor * match.positionWeight.x, missing.y * factor * match.positionWeight.y,
                        missing.z * factor * match.positionWeight.z);
    // Rotation: the remaining turn from the target's rotation to the match rotation, by share.
    const Quaternionf turn = d::Normalised(match.rotation * Conjugate(targetQ));
    const Quaternionf partial =
        d::Normalised(QuaternionSlerp(Quaternionf(0, 0, 0, 1), turn, factor * match.rotationWeight));
    const Quaternionf newRootQ = d::Normalised(partial * rootQ);
    // The root turns about the target, then moves.
    const Vector3f arm = rootT - targetT;
    const Vector3f newRootT = targetT + RotateVectorByQuat(partial, arm) + move;
    root.t = d::FromVector(newRootT);
    root.q = d::FromQuat(newRootQ);
    targetPosition = newRootT;
    targetRotation = newRootQ;
    // The correction joins this frame's root motion, so applying root motion carries it to the
    // transform.
    const Vector3f shift = newRootT - rootT;
    deltaPosition = deltaPosition + shift;
    deltaRotation = d::Normalised(deltaRotation * partial);
    if (deltaTime > 0.0f)
        velocity = Vector3f(deltaPosition.x / deltaTime, deltaPosition.y / deltaTime, deltaPosition.z / deltaTime);
    if (factor >= 1.0f)
    {
        match.startTime = -1.0f;
        match.stateHash = -1;
        match.interrupted = false;
        match.completeMatch = false;
    }
}

// ---- human passes ------------------------------------------------------------------------------

void Animator::SolveHumanPose()
{
    namespace d = animatorik_detail;
    kinemo::HumanPose* pose = d::PoseOf(*this);
    const kinemo::AvatarConstant* constant = evaluationSet.avatarConstant;
    if (pose == nullptr || constant == nullptr || !kinemo::AvatarConstantIsHuman(*constant) ||
        !m_HasTransformHierarchy || constant->m_HumanSkeletonIndexCount == 0)
    {
        boneOverrides.clear();
        return;
    }
    const kinemo::human::Human& human = *constant->m_Human;
    const kinemo::skeleton::Skeleton& skeleton = *human.m_Skeleton;
    kinemo::memory::KinemoAllocator temp(kMemTempAlloc);
    kinemo::skeleton::SkeletonPose* local = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
    kinemo::skeleton::SkeletonPose* global = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
    kinemo::skeleton::SkeletonPose* scratch = kinemo::skeleton::CreateSkeletonPose(skeleton, temp);
    if (local != nullptr && global != nullptr && scratch != nullptr)
    {
        if (!human.m_SkeletonPose.IsNull() && human.m_SkeletonPose->m_Count == skeleton.m_Count)
            kinemo::skeleton::CopySkeletonPose(*human.m_SkeletonPose, *local);
        // The goals and the look-at target come from scripts in world space: the solve works in
        // the avatar's own space.
        const kinemo::math::xform root = evaluationSet.RootPose();
        kinemo::HumanPose solve = *pose;
        for (kinemo::HumanGoal& goal : solve.m_GoalArray)
        {
            goal.m_X.t = d::ToAvatarSpace(root, goal.m_X.t);
            goal.m_HintT = d::ToAvatarSpace(root, goal.m_HintT);
            const Quaternionf inverse = Conjugate(d::Normalised(d::ToQuat(root.q)));
            goal.m_X.q = d::FromQuat(d::Normalised(inverse * d::ToQuat(goal.m_X.q)));
        }
        solve.m_LookAtPosition = d::ToAvatarSpace(root, solve.m_LookAtPosition);
        kinemo::HumanPose work;
        kinemo::human::ApplyHumanPoseToSkeleton(human, *pose, nullptr, kinemo::math::IdentityXform(), work, *local,
                                                *global);
        for (const BoneRotationOverride& entry : boneOverrides)
            local->m_X[entry.node].q = d::FromQuat(d::Normalised(entry.rotation));
        kinemo::skeleton::SkeletonPoseComputeGlobal(skeleton, *local, *global);
        kinemo::human::SolveHumanLookAtAndGoals(human, solve, *local, *global, *scratch);
        kinemo::skeleton::SkeletonPoseComputeGlobal(skeleton, *local, *global);
        WriteHumanSkeleton(*global, root);
    }
    kinemo::skeleton::DestroySkeletonPose(local, temp);
    kinemo::skeleton::DestroySkeletonPose(global, temp);
    kinemo::skeleton::DestroySkeletonPose(scratch, temp);
    boneOverrides.clear();
}

void Animator::WriteHumanSkeleton(const kinemo::skeleton::SkeletonPose& global, const kinemo::math::xform& root)
{
    namespace d = animatorik_detail;
    const kinemo::AvatarConstant* constant = evaluationSet.avatarConstant;
    if (constant == nullptr || constant->m_Human.IsNull() || constant->m_Human->m_Skeleton.IsNull())
        return;
    const kinemo::skeleton::Skeleton& skeleton = *constant->m_Human->m_Skeleton;
    // Parents come before children: each bound bone takes its world pose in turn.
    const Quaternionf rootQ = d::Normalised(d::ToQuat(root.q));
    const Vector3f rootT = d::ToVector(root.t);
    const Vector3f rootS = d::ToVector(root.s);
    for (uint32_t i = 1; i < skeleton.m_Count && i < global.m_Count && i < constant->m_HumanSkeletonIndexCount; ++i)
    {
        const int32_t node = constant->m_HumanSkeletonIndexArray[i];
        if (node <= 0 || uint32_t(node) >= evaluationSet.skeleton.transforms.size())
            continue;
        Transform* transform = evaluationSet.skeleton.LiveNode(uint32_t(node));
        if (transform == nullptr)
            continue;
        const kinemo::math::xform& x = global.m_X[i];
        const Vector3f p =
            rootT + RotateVectorByQuat(rootQ, Vector3f(x.t.x * rootS.x, x.t.y * rootS.y, x.t.z * rootS.z));
        transform->SetPositionAndRotationWithoutNotification(p, d::Normalised(rootQ * d::ToQuat(x.q)));
    }
}
