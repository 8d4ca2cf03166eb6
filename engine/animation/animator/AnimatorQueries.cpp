// The Animator's answers for scripts: root motion results, root and body pose, avatar and
// controller queries, the requests forwarded to the controller playables of its bound trees,
// target-matching requests, the bone lookup and the behaviour lookups.
#include "engine/animation/animator/Animator.h"

#include <cmath>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/HumanLookAt.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace animatorqueries_detail
{
// A rotation normalised; the identity when its squared length is not above 1e-30.
Quaternionf NormalisedOrIdentity(const Quaternionf& q)
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(n > 1e-30f))
        return Quaternionf(0, 0, 0, 1);
    const float k = 1.0f / std::sqrt(n);
    return Quaternionf(q.x * k, q.y * k, q.z * k, q.w * k);
}

bool HasHumanSkeleton(const kinemo::AvatarConstant* constant)
{
    if (constant == nullptr || constant->m_Human.IsNull())
        return false;
    const kinemo::human::Human& human = *constant->m_Human;
    return !human.m_Skeleton.IsNull() && human.m_Skeleton->m_Count > 0;
}

const kinemo::AvatarConstant* ConstantOf(const Animator& animator)
{
    Avatar* avatar = animator.GetAvatar();
    return avatar != nullptr ? avatar->GetAsset() : nullptr;
}
} // namespace animatorqueries_detail

// ---- results and poses -------------------------------------------------------------------------

bool Animator::IsHumanReady() const
{
    return IsInitialised() && animatorqueries_detail::HasHumanSkeleton(evaluationSet.avatarConstant);
}

Quaternionf Animator::GetTargetRotation() const
{
    const uint32_t kind = evaluationSet.target.avatarTarget;
    if (!IsReady() || kind < 2 || kind > 5)
        return targetRotation;
    const kinemo::math::float4 axis = kinemo::human::GetGoalAxesRotation(int32_t(kind - 2));
    return animatorqueries_detail::NormalisedOrIdentity(targetRotation * Quaternionf(axis.x, axis.y, axis.z, axis.w));
}

Vector3f Animator::GetRootPosition() const
{
    if (!IsReady())
        return Vector3f(0, 0, 0);
    const kinemo::math::float3& t = evaluationSet.RootPose().t;
    return Vector3f(t.x, t.y, t.z);
}

void Animator::SetRootPosition(const Vector3f& p)
{
    if (IsReady())
        evaluationSet.RootPose().t = kinemo::math::MakeFloat3(p.x, p.y, p.z);
}

Quaternionf Animator::GetRootRotation() const
{
    if (!IsReady())
        return Quaternionf(0, 0, 0, 1);
    const kinemo::math::float4& q = evaluationSet.RootPose().q;
    return animatorqueries_detail::NormalisedOrIdentity(Quaternionf(q.x, q.y, q.z, q.w));
}

void Animator::SetRootRotation(const Quaternionf& q)
{
    if (IsReady())
        evaluationSet.RootPose().q = kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w);
}

Vector3f Animator::GetBodyPosition() const
{
    if (!IsHumanReady() || evaluationSet.output == nullptr || evaluationSet.output->humanPose == nullptr)
        return Vector3f(0, 0, 0);
    const kinemo::math::float3& t = evaluationSet.output->humanPose->m_RootX.t;
    return Vector3f(t.x, t.y, t.z);
}

void Animator::SetBodyPosition(const Vector3f& p)
{
    if (IsHumanReady() && evaluationSet.output != nullptr && evaluationSet.output->humanPose != nullptr)
        evaluationSet.output->humanPose->m_RootX.t = kinemo::math::MakeFloat3(p.x, p.y, p.z);
}

Quaternionf Animator::GetBodyRotation() const
{
    if (!IsHumanReady() || evaluationSet.output == nullptr || evaluationSet.output->humanPose == nullptr)
        return Quaternionf(0, 0, 0, 1);
    const kinemo::math::float4& q = evaluationSet.output->humanPose->m_RootX.q;
    return animatorqueries_detail::NormalisedOrIdentity(Quaternionf(q.x, q.y, q.z, q.w));
}

void Animator::SetBodyRotation(const Quaternionf& q)
{
    if (IsHumanReady() && evaluationSet.output != nullptr && evaluationSet.output->humanPose != nullptr)
        evaluationSet.output->humanPose->m_RootX.q = kinemo::math::MakeFloat4(q.x, q.y, q.z, q.w);
}

float Animator::GetGravityWeight() const
{
    const AnimationNodeOutput* out = evaluationSet.output;
    if (!IsReady() || out == nullptr || out->humanPose == nullptr || out->motion == nullptr)
        return 0.0f;
    return out->motion->gravityWeight;
}

bool Animator::GetLayersAffectMassCenter() const
{
    return IsReady() && evaluationSet.target.layersAffectMassCenter;
}

void Animator::SetLayersAffectMassCenter(bool value)
{
    if (IsReady())
        evaluationSet.target.layersAffectMassCenter = value;
}

// ---- avatar and controller ---------------------------------------------------------------------

bool Animator::IsOptimizable() const
{
    return animatorqueries_detail::ConstantOf(*this) != nullptr;
}

bool Animator::IsHuman() const
{
    return animatorqueries_detail::HasHumanSkeleton(animatorqueries_detail::ConstantOf(*this));
}

bool Animator::HasRootMotion() const
{
    const kinemo::AvatarConstant* constant = animatorqueries_detail::ConstantOf(*this);
    return constant != nullptr && constant->m_RootMotionBoneIndex != -1;
}

float Animator::GetHumanScale() const
{
    const kinemo::AvatarConstant* constant = animatorqueries_detail::ConstantOf(*this);
    if (!animatorqueries_detail::HasHumanSkeleton(constant))
        return 1.0f;
    return constant->m_Human->m_Scale;
}

void Animator::SetApplyRootMotion(bool value)
{
    if (m_ApplyRootMotion != value)
        m_ApplyRootMotion = value;
}

void Animator::SetLinearVelocityBlending(bool value)
{
    if (m_LinearVelocityBlending != value)
        m_LinearVelocityBlending = value;
}

// ---- forwarding to the controller playables ----------------------------------------------------

namespace animatorqueries_detail
{
AnimatorControllerPlayable* First(const Animator& a)
{
    if (a.boundOutputs.empty() || a.controllerPlayables.empty())
        return nullptr;
    return a.controllerPlayables[0];
}
} // namespace animatorqueries_detail

int32_t Animator::GetLayerCount() const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr ? p->GetLayerCount() : 0;
}

core::string Animator::GetLayerName(int32_t layer) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr ? p->GetLayerName(layer) : core::string();
}

int32_t Animator::GetLayerIndex(const char* name) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr ? p->GetLayerIndex(name != nullptr ? name : "") : -1;
}

float Animator::GetLayerWeight(int32_t layer) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr ? p->GetLayerWeight(layer) : -1.0f;
}

void Animator::SetLayerWeight(int32_t layer, float weight)
{
    dynamic_array<AnimatorControllerPlayable*> copy(controllerPlayables);
    for (AnimatorControllerPlayable* p : copy)
        p->SetLayerWeight(layer, weight);
}

dynamic_array<AnimatorControllerParameter> Animator::GetParametersArray() const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr ? p->GetParametersArray() : dynamic_array<AnimatorControllerParameter>();
}

bool Animator::IsInTransition(int32_t layer) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr && p->IsInTransition(layer);
}

int32_t Animator::GetAnimatorClipInfoCount(int32_t layer, bool current) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr ? p->GetAnimatorClipInfoCount(layer, current) : 0;
}

void Animator::GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& list) const
{
    if (AnimatorControllerPlayable* p = animatorqueries_detail::First(*this))
        p->GetAnimatorClipInfo(layer, current, list);
}

bool Animator::GetAnimatorStateInfo(int32_t layer, int32_t slot, AnimatorStateInfo& info) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr && p->GetAnimatorStateInfo(layer, slot, info);
}

bool Animator::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr && p->GetAnimatorTransitionInfo(layer, info);
}

bool Animator::HasState(int32_t layer, uint32_t stateID) const
{
    AnimatorControllerPlayable* p = animatorqueries_detail::First(*this);
    return p != nullptr && p->HasState(layer, stateID);
}

void Animator::Play(uint32_t stateID, int32_t layer, float normalizedTime)
{
    CrossFade(stateID, 0.0f, layer, normalizedTime, 0.0f);
}

void Animator::PlayInFixedTime(uint32_t stateID, int32_t layer, float fixedTime)
{
    CrossFadeInFixedTime(stateID, 0.0f, layer, fixedTime, 0.0f);
}

void Animator::CrossFade(uint32_t stateID, float duration, int32_t layer, float normalizedTime, float transitionTime)
{
    if (m_Controller.GetInstanceID() == 0 || controllerPlayable == nullptr)
        return;
    // The transition time is where the cross-fade starts in the transition; the controller
    // playable's request starts at its beginning, as every scripted request here does.
    (void)transitionTime;
    dynamic_array<AnimatorControllerPlayable*> copy(controllerPlayables);
    for (AnimatorControllerPlayable* p : copy)
        p->CrossFade(stateID, duration, layer, normalizedTime);
}

void Animator::CrossFadeInFixedTime(uint32_t stateID, float duration, int32_t layer, float fixedTime,
                                    float transitionTime)
{
    if (m_Controller.GetInstanceID() == 0 || controllerPlayable == nullptr)
        return;
    (void)transitionTime;
    dynamic_array<AnimatorControllerPlayable*> copy(controllerPlayables);
    for (AnimatorControllerPlayable* p : copy)
        p->CrossFadeInFixedTime(stateID, duration, layer, fixedTime);
}

// ---- target matching ---------------------------------------------------------------------------

bool MatchTargetTimes(float normalizedTime, float startNormalizedTime, float targetNormalizedTime, bool loops,
                      float& start, float& target)
{
    const float w = std::floor(normalizedTime);
    const float f = normalizedTime - w;
    start = w + startNormalizedTime;
    target = w + targetNormalizedTime;
    if (startNormalizedTime < f)
    {
        if (f < targetNormalizedTime)
            start = normalizedTime; // the match starts now
        else
        {
            start += 1.0f; // both one loop on
            target += 1.0f;
        }
    }
    return loops || !(targetNormalizedTime < start);
}

void Animator::MatchTarget(const Vector3f& position, const Quaternionf& rotation, int32_t targetKind,
                           const Vector3f& positionWeight, float rotationWeight, float startNormalizedTime,
                           float targetNormalizedTime)
{
    if (targetKind < 0 || targetKind > 5 || IsMatchingTarget() || evaluationSet.genericBindings == nullptr ||
        !IsInitialised())
        return;
    AnimatorControllerPlayable* p = controllerPlayable;
    if (p == nullptr || !p->IsValid() || p->IsInTransition(0))
        return;
    if (evaluationSet.output == nullptr || evaluationSet.output->humanPose == nullptr)
        return;
    AnimatorStateInfo info;
    const bool haveInfo = GetAnimatorStateInfo(0, 0, info);
    float start = 0.0f;
    float target = 0.0f;
    if (!MatchTargetTimes(haveInfo ? info.normalizedTime : 0.0f, startNormalizedTime, targetNormalizedTime,
                          haveInfo && info.loop != 0, start, target))
        return;
    match.positionWeight = positionWeight;
    match.rotationWeight = rotationWeight;
    match.startTime = start;
    match.stateHash = haveInfo ? int32_t(info.nameID) : 0;
    match.position = position;
    const float len = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
    match.rotation = len > 0.0f ? rotation : Quaternionf(0, 0, 0, 1);
    match.interrupted = false;
    match.completeMatch = false;
    evaluationSet.target.avatarTarget = uint32_t(targetKind);
    evaluationSet.target.targetNormalizedTime = target < start ? target + 1.0f : target;
}

void Animator::InterruptMatchTarget(bool completeMatch)
{
    if (completeMatch)
    {
        match.completeMatch = true;
        return;
    }
    match.startTime = -1.0f;
    match.stateHash = -1;
}

bool Animator::IsStillInMatchState() const
{
    if (!IsInitialised() || m_Controller.GetInstanceID() == 0 || controllerPlayable == nullptr ||
        !controllerPlayable->CheckLayerIndex(0))
        return false;
    AnimatorStateInfo info;
    if (!controllerPlayable->GetAnimatorStateInfo(0, 0, info))
        return false;
    const uint32_t hash = uint32_t(match.stateHash);
    return info.fullPathID == hash || info.pathID == hash || info.nameID == hash;
}

// ---- bone lookup -------------------------------------------------------------------------------

int32_t Animator::HumanBoneToAvatarNode(int32_t id) const
{
    const kinemo::AvatarConstant* constant = animatorqueries_detail::ConstantOf(*this);
    if (!IsReady() || !animatorqueries_detail::HasHumanSkeleton(constant))
        return -1;
    const kinemo::human::Human& human = *constant->m_Human;
    int32_t humanIndex = -1;
    if (id >= 0 && id < kinemo::human::kHumanBoneCount)
        humanIndex = human.m_HumanBoneIndex[id];
    else if (id >= 25 && id < 40 && !human.m_LeftHand.IsNull())
        humanIndex = human.m_LeftHand->m_HandBoneIndex[id - 25];
    else if (id >= 40 && id < 55 && !human.m_RightHand.IsNull())
        humanIndex = human.m_RightHand->m_HandBoneIndex[id - 40];
    if (humanIndex < 0 || uint32_t(humanIndex) >= constant->m_HumanSkeletonIndexCount)
        return -1;
    return constant->m_HumanSkeletonIndexArray[humanIndex];
}

Transform* Animator::GetBoneTransform(int32_t id) const
{
    const int32_t node = HumanBoneToAvatarNode(id);
    if (node < 0)
        return nullptr;
    const SkeletonBindings& skeleton = evaluationSet.skeleton;
    if (m_HasTransformHierarchy)
        return skeleton.LiveNode(uint32_t(node));
    for (const SkeletonBindings::Exposed& exposed : skeleton.exposed)
        if (exposed.node == node)
            return LiveBoundTransform(exposed.transform, exposed.transformID);
    return nullptr;
}

// ---- behaviour lookups -------------------------------------------------------------------------

dynamic_array<int32_t> Animator::GetBehaviours(ScriptingClassPtr klass)
{
    dynamic_array<int32_t> ids(kMemAnimation);
    dynamic_array<AnimatorControllerPlayable*> playables(kMemTempAlloc);
    for (const BoundOutput& bound : boundOutputs)
        if (AnimationPlayable* source = ResolveSource(bound))
            source->CollectControllerPlayables(playables);
    for (AnimatorControllerPlayable* p : playables)
    {
        const dynamic_array<int32_t> found = p->GetBehaviours(klass);
        ids.insert(ids.end(), found.begin(), found.end());
    }
    return ids;
}

dynamic_array<int32_t> Animator::GetBehavioursByKey(uint32_t fullPathHash, int32_t layer) const
{
    dynamic_array<int32_t> ids(kMemAnimation);
    if (!hasStateMachineBehaviours)
        return ids;
    for (AnimatorControllerPlayable* p : controllerPlayables)
    {
        if (!p->HasBehaviours() || !p->IsValid() || p->GetController() == nullptr)
            continue;
        const kinemo::StateMachineBehaviourVectorDescription* description =
            static_cast<const kinemo::StateMachineBehaviourVectorDescription*>(p->GetController()->GetBehaviourRanges());
        if (description == nullptr)
            continue;
        kinemo::StateKey key;
        key.m_StateID = fullPathHash;
        key.m_LayerIndex = layer;
        const dynamic_array<int32_t>& instances = p->GetBehaviourInstances();
        dynamic_array<uint32_t> positions(kMemTempAlloc);
        kinemo::CollectStateMachineBehaviours(*description, key, uint32_t(instances.size()), positions);
        for (uint32_t index : positions)
        {
            if (instances[index] == 0)
                continue;
            Object* behaviour = PPtr<Object>(instances[index]).Dereference();
            if (behaviour != nullptr && GetScriptingWrapperForObject(behaviour) != nullptr)
                ids.push_back(instances[index]);
        }
    }
    return ids;
}
