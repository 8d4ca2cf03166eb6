#include "engine/animation/kinemo/HumanLookAt.h"
#include <cmath>
#include <cstring>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanLimbIK.h"
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/Skeleton.h"

namespace kinemo
{
namespace human
{
namespace lookatik
{
using math::float3;
using math::float4;
using math::Load;
using math::Store;

const GoalLimb kGoalLimbs[kHumanGoalCount] = {
    {kLeftFoot, kLeftUpperLeg, kLeftLowerLeg},
    {kRightFoot, kRightUpperLeg, kRightLowerLeg},
    {kLeftHand, kLeftUpperArm, kLeftLowerArm},
    {kRightHand, kRightUpperArm, kRightLowerArm},
};

float4 Mul(const float4& a, const float4& b)
{
    float4 r;
    Store(math::QuatMul(Load(a), Load(b)), r);
    return r;
}

float4 Conj(const float4& q)
{
    return float4{-q.x, -q.y, -q.z, q.w};
}

float4 Normalize(const float4& q)
{
    float4 r;
    Store(math::QuatNormalize(Load(q)), r);
    return r;
}

float3 Rotate(const float4& q, const float3& v)
{
    float3 r;
    Store(math::QuatRotate(Load(q), Load(v)), r);
    return r;
}

float3 Sub(const float3& a, const float3& b)
{
    return float3{a.x - b.x, a.y - b.y, a.z - b.z, 0};
}

float3 Add(const float3& a, const float3& b)
{
    return float3{a.x + b.x, a.y + b.y, a.z + b.z, 0};
}

float3 Scale(const float3& a, float k)
{
    return float3{a.x * k, a.y * k, a.z * k, 0};
}

float Dot(const float3& a, const float3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float3 CrossOf(const float3& a, const float3& b)
{
    return float3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

float Length(const float3& a)
{
    const float d = Dot(a, a);
    return d > 0.0f ? std::sqrt(d) : 0.0f;
}

// Shortest rotation turning direction b onto direction a; identity when it is undefined (a zero
// vector or opposite directions), where the plain formula would normalise a zero quaternion.
float4 ArcBetween(const float3& b, const float3& a)
{
    const float3 c = CrossOf(b, a);
    const float4 q{c.x, c.y, c.z, Dot(a, b) + Length(a) * Length(b)};
    if (!(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-24f))
        return float4{0, 0, 0, 1};
    return Normalize(q);
}

float Clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

int32_t Parent(const skeleton::Skeleton& skel, int32_t node)
{
    return skel.m_Node[uint32_t(node)].m_ParentId;
}

const skeleton::Axes& AxesOfNode(const skeleton::Skeleton& skel, int32_t node)
{
    return skel.m_AxesArray[uint32_t(skel.m_Node[uint32_t(node)].m_AxesId)];
}

float4 AxesRotation(const skeleton::Skeleton& skel, const skeleton::SkeletonPose& global, int32_t node)
{
    return Normalize(Mul(global.m_X[uint32_t(node)].q, AxesOfNode(skel, node).m_PostQ));
}

float3 BonePosition(const skeleton::SkeletonPose& global, int32_t node)
{
    const float3& t = global.m_X[uint32_t(node)].t;
    return float3{t.x, t.y, t.z, 0};
}

float4 RestOf(const skeleton::Skeleton& skel, int32_t node)
{
    const skeleton::Axes& axes = AxesOfNode(skel, node);
    return Normalize(Mul(axes.m_PreQ, Conj(axes.m_PostQ)));
}

// The head's position plus, with both eyes mapped, the midpoint of the eyes' default offsets.
float3 HeadSource(const Human& human, const skeleton::SkeletonPose& global)
{
    const int32_t head = human.m_HumanBoneIndex[kHead];
    float3 source = BonePosition(global, head);
    const int32_t leftEye = human.m_HumanBoneIndex[kLeftEye];
    const int32_t rightEye = human.m_HumanBoneIndex[kRightEye];
    if (leftEye >= 0 && rightEye >= 0)
    {
        const skeleton::SkeletonPose& rest = *human.m_SkeletonPose;
        const float3 mid = Scale(Add(rest.m_X[uint32_t(leftEye)].t, rest.m_X[uint32_t(rightEye)].t), 0.5f);
        const math::xform& h = global.m_X[uint32_t(head)];
        const float3 scaled{h.s.x * mid.x, h.s.y * mid.y, h.s.z * mid.z, 0};
        source = Add(source, Rotate(h.q, scaled));
    }
    return source;
}

// Turns `node` about its own position by the look-at delta and derives its local rotation.
void TurnBone(const skeleton::Skeleton& skel, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global,
              int32_t node, const float3& source, const float4& frame, const float3& direction, const float3& target,
              float weight)
{
    const float4 delta = LookAtStep(BonePosition(global, node), source, frame, direction, target, weight);
    global.m_X[uint32_t(node)].q = Normalize(Mul(delta, global.m_X[uint32_t(node)].q));
    skeleton::SkeletonPoseComputeLocalRotationChain(skel, global, local, node, node);
}

// The look-at target after the clamp weight limits its angle from the head's look direction.
float3 ClampedTarget(const Human& human, const skeleton::SkeletonPose& global, const float3& target, float clamp)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const float3 origin = HeadSource(human, global);
    const float3 D = Sub(target, origin);
    const float d = Length(D);
    if (!(d > 0.0f))
        return target; // no direction to limit
    const float3 r = Rotate(AxesRotation(skel, global, human.m_HumanBoneIndex[kHead]), float3{0, -d, 0, 0});
    float4 q = ArcBetween(r, D);
    if (q.w < 0.0f)
        q = float4{-q.x, -q.y, -q.z, -q.w};
    const float c = FastCos((1.0f - clamp) * 180.0f * 0.017453292f * 0.5f);
    if (c > q.w)
    {
        const float t = (c - q.w) / c;
        q = float4{q.x * (1.0f - t), q.y * (1.0f - t), q.z * (1.0f - t), c + (1.0f - c) * t};
    }
    const float3 u{q.x, q.y, q.z, 0};
    const float3 uxr = CrossOf(u, r);
    const float3 turned = Add(Add(r, Scale(uxr, 2.0f * q.w)), Scale(CrossOf(u, uxr), 2.0f));
    return Add(origin, turned);
}

void BodyStep(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, const float3& target,
              float weight)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const int32_t head = human.m_HumanBoneIndex[kHead];
    const int32_t spine = human.m_HumanBoneIndex[kSpine];
    const int32_t chest = human.m_HumanBoneIndex[kChest];
    const int32_t upperChest = human.m_HumanBoneIndex[kUpperChest];
    const float3 up{0, 1, 0, 0};
    TurnBone(skel, local, global, spine, BonePosition(global, head), AxesRotation(skel, global, head), up, target,
             chest >= 0 ? weight * 0.5f : weight);
    if (chest < 0)
        return;
    skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, head, spine);
    TurnBone(skel, local, global, chest, BonePosition(global, head), AxesRotation(skel, global, head), up, target,
             upperChest >= 0 ? weight * 0.5f : weight);
    if (upperChest < 0)
        return;
    skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, head, chest);
    TurnBone(skel, local, global, upperChest, BonePosition(global, head), AxesRotation(skel, global, head), up, target,
             weight);
}

void HeadStep(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, const float3& target,
              float weight)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const int32_t head = human.m_HumanBoneIndex[kHead];
    const int32_t neck = human.m_HumanBoneIndex[kNeck];
    const float3 up{0, 1, 0, 0};
    skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, head, human.m_HumanBoneIndex[kSpine]);
    if (neck >= 0)
        TurnBone(skel, local, global, neck, HeadSource(human, global), AxesRotation(skel, global, head), up, target,
                 weight * 0.5f);
    for (int i = 0; i < 3; ++i)
    {
        TurnBone(skel, local, global, head, HeadSource(human, global), AxesRotation(skel, global, head), up, target,
                 weight);
        skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, head, head);
    }
}

void EyesStep(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global, const float3& target,
              float weight)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    for (int32_t slot : {int32_t(kLeftEye), int32_t(kRightEye)})
    {
        const int32_t eye = human.m_HumanBoneIndex[slot];
        if (eye < 0)
            continue;
        skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, eye, human.m_HumanBoneIndex[kSpine]);
        TurnBone(skel, local, global, eye, BonePosition(global, eye), AxesRotation(skel, global, eye),
                 float3{-1, 0, 0, 0}, target, weight);
    }
}

void GoalPositionStep(const Human& human, const HumanGoal& goal, int32_t g, skeleton::SkeletonPose& local,
                      skeleton::SkeletonPose& global)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const int32_t end = human.m_HumanBoneIndex[kGoalLimbs[g].end];
    const int32_t top = human.m_HumanBoneIndex[kGoalLimbs[g].top];
    const int32_t middle = human.m_HumanBoneIndex[kGoalLimbs[g].middle];
    if (goal.m_WeightT > 0.0f)
    {
        const float w = goal.m_WeightT < 1.0f ? goal.m_WeightT : 1.0f;
        skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, end, human.m_HumanBoneIndex[kHips]);
        const float3 endPosition = BonePosition(global, end);
        const float3 blended = Add(endPosition, Scale(Sub(goal.m_X.t, endPosition), w));
        const float stretch = g < 2 ? human.m_LegStretch : human.m_ArmStretch;
        StretchLimb(skel, top, middle, end, float4{blended.x, blended.y, blended.z, 0}, w * stretch, local, global);
        skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, end, top);
        const float4 goalPosition{goal.m_X.t.x, goal.m_X.t.y, goal.m_X.t.z, 0};
        SolveLimb(skel, top, middle, end, goalPosition, local, global, w);
    }
    if (goal.m_HintWeightT > 0.0f)
    {
        const float hw = goal.m_HintWeightT < 1.0f ? goal.m_HintWeightT : 1.0f;
        skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, end, top);
        const float4 hint{goal.m_HintT.x, goal.m_HintT.y, goal.m_HintT.z, 0};
        RollLimbToHint(skel, top, middle, end, hint, local, global, hw, 0.05f);
    }
}

void GoalRotationStep(const Human& human, const HumanGoal& goal, int32_t g, skeleton::SkeletonPose& local,
                      skeleton::SkeletonPose& global, skeleton::SkeletonPose& scratch)
{
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const int32_t end = human.m_HumanBoneIndex[kGoalLimbs[g].end];
    const float w = goal.m_WeightR < 1.0f ? goal.m_WeightR : 1.0f;
    skeleton::SkeletonPoseComputeGlobalChain(skel, local, global, end, human.m_HumanBoneIndex[kHips]);
    const float4 cur = AxesRotation(skel, global, end);
    float4 gq = goal.m_X.q;
    if (gq.x * cur.x + gq.y * cur.y + gq.z * cur.z + gq.w * cur.w < 0.0f)
        gq = float4{-gq.x, -gq.y, -gq.z, -gq.w};
    const float4 t = Normalize(float4{cur.x + w * (gq.x - cur.x), cur.y + w * (gq.y - cur.y),
                                      cur.z + w * (gq.z - cur.z), cur.w + w * (gq.w - cur.w)});
    SetGoalEndRotation(human, Normalize(Mul(t, Conj(AxesOfNode(skel, end).m_PostQ))), g, local, global, scratch);
}

} // namespace lookatik

GoalLimb GetGoalLimb(int32_t goal)
{
    return lookatik::kGoalLimbs[goal];
}

math::float4 LookAtStep(const math::float3& pivot, const math::float3& source, const math::float4& frame,
                        const math::float3& direction, const math::float3& target, float weight)
{
    using namespace lookatik;
    const float d = Length(Sub(target, source));
    const float3 C = Sub(source, Rotate(frame, Scale(direction, d)));
    const float3 a = Sub(target, pivot);
    const float3 b = Sub(C, pivot);
    const float4 q = ArcBetween(b, a);
    return Normalize(float4{weight * q.x, weight * q.y, weight * q.z, q.w});
}

void SolveHumanLookAtAndGoals(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local,
                              skeleton::SkeletonPose& global, skeleton::SkeletonPose& scratch)
{
    using namespace lookatik;
    if (!IsCompleteHuman(human))
        return;
    const float clamp = Clamp01(pose.m_LookAtWeight.x);
    const float body = Clamp01(pose.m_LookAtWeight.y);
    const float headWeight = Clamp01(pose.m_LookAtWeight.z);
    const float eyes = Clamp01(pose.m_LookAtWeight.w);
    float3 target{pose.m_LookAtPosition.x, pose.m_LookAtPosition.y, pose.m_LookAtPosition.z, 0};
    if (clamp > 0.0f)
        target = ClampedTarget(human, global, target, clamp);
    if (body > 0.0f)
        BodyStep(human, local, global, target, body);
    if (headWeight > 0.0f)
        HeadStep(human, local, global, target, headWeight);
    if (eyes > 0.0f)
        EyesStep(human, local, global, target, eyes);
    for (int32_t g = 0; g < kHumanGoalCount; ++g)
        GoalPositionStep(human, pose.m_GoalArray[g], g, local, global);
    for (int32_t g = 0; g < kHumanGoalCount; ++g)
        if (pose.m_GoalArray[g].m_WeightR > 0.0f)
            GoalRotationStep(human, pose.m_GoalArray[g], g, local, global, scratch);
}

void SetGoalEndRotation(const Human& human, const math::float4& target, int32_t goal, skeleton::SkeletonPose& local,
                        skeleton::SkeletonPose& global, skeleton::SkeletonPose& scratch)
{
    using namespace lookatik;
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const GoalLimb& limb = kGoalLimbs[goal];
    const int32_t end = human.m_HumanBoneIndex[limb.end];
    const int32_t parent = Parent(skel, end);
    local.m_X[uint32_t(end)].q = Normalize(Mul(Conj(global.m_X[uint32_t(parent)].q), target));
    TransferEndTwistToMid(human, local, scratch, limb.middle, limb.end, 0.05f);
}

void TransferEndTwistToMid(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& scratch,
                           int32_t middleSlot, int32_t endSlot, float minimumAngle)
{
    using namespace lookatik;
    const skeleton::Skeleton& skel = *human.m_Skeleton;
    const int32_t M = human.m_HumanBoneIndex[middleSlot];
    const int32_t E = human.m_HumanBoneIndex[endSlot];
    const int32_t parentOfM = Parent(skel, M);
    if (parentOfM >= 0)
        scratch.m_X[uint32_t(parentOfM)].q = float4{0, 0, 0, 1};
    skeleton::SkeletonPoseComputeGlobalRotationChain(skel, local, scratch, E, M);
    const float4 old = local.m_X[uint32_t(M)].q;
    const float4 h = scratch.m_X[uint32_t(E)].q;

    const skeleton::Axes& endAxes = AxesOfNode(skel, E);
    const float4 R = Normalize(Mul(Mul(Conj(endAxes.m_PreQ), local.m_X[uint32_t(E)].q), endAxes.m_PostQ));
    const float x = std::fabs(R.w) < 0.000001f ? R.x / 0.000001f : R.x / R.w;
    const float angle = std::fabs(2.0f * PolynomialAtan(x) * 57.29578f);
    if (angle < minimumAngle)
        return;

    local.m_X[uint32_t(M)].q = RestOf(skel, M);
    local.m_X[uint32_t(E)].q = RestOf(skel, E);
    skeleton::SkeletonPoseComputeGlobalRotationChain(skel, local, scratch, E, M);
    const float4 V = scratch.m_X[uint32_t(E)].q;
    local.m_X[uint32_t(M)].q = Normalize(Mul(Mul(h, Conj(V)), local.m_X[uint32_t(M)].q));
    RestoreBoneAxis(skel, old, local.m_X[uint32_t(M)].q, M);
    skeleton::SkeletonPoseComputeGlobalRotationChain(skel, local, scratch, E, M);
    scratch.m_X[uint32_t(E)].q = h;
    skeleton::SkeletonPoseComputeLocalRotationChain(skel, scratch, local, E, E);
}

math::float3 ComputeGoalHint(const Human& human, const skeleton::SkeletonPose& global, int32_t goal)
{
    using namespace lookatik;
    const GoalLimb& limb = kGoalLimbs[goal];
    const float3 middle = BonePosition(global, human.m_HumanBoneIndex[limb.middle]);
    if (goal >= 2)
        return middle;
    const float4 q = AxesRotation(*human.m_Skeleton, global, human.m_HumanBoneIndex[limb.end]);
    const float3 Y{2.0f * (q.x * q.y - q.z * q.w), 2.0f * (q.y * q.y + q.w * q.w) - 1.0f,
                   2.0f * (q.y * q.z + q.x * q.w), 0};
    return Sub(middle, Scale(Y, 0.25f * human.m_Scale));
}

math::float4 GetGoalAxesRotation(int32_t goal)
{
    // A little above the square root of one half, as the goal frames were always stored.
    uint32_t bits = 0x3F3504F7u;
    float h = 0.0f;
    std::memcpy(&h, &bits, sizeof(h));
    switch (goal)
    {
    case 0:
    case 1:
        return math::float4{0.5f, -0.5f, 0.5f, 0.5f};
    case 2:
        return math::float4{h, 0, h, 0};
    default:
        return math::float4{0, h, 0, h};
    }
}

} // namespace human
} // namespace kinemo
