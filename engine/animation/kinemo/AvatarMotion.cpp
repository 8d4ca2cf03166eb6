#include "engine/animation/kinemo/AvatarMotion.h"
#include <cmath>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarConstant.h"
#include "engine/animation/kinemo/AvatarRuntime.h"
#include "engine/animation/kinemo/Human.h"
#include "engine/animation/kinemo/HumanLimbTwist.h"
#include "engine/animation/kinemo/HumanLookAt.h"
#include "engine/animation/kinemo/HumanMuscles.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/HumanRetarget.h"
#include "engine/animation/kinemo/MotionOutput.h"
#include "engine/animation/kinemo/Skeleton.h"

namespace kinemo
{
namespace avatarmotion
{
using math::float3;
using math::float4;
using math::xform;

float3 V3(const float4& v)
{
    return float3{v.x, v.y, v.z, 0};
}

float3 Add(const float3& a, const float3& b)
{
    return float3{a.x + b.x, a.y + b.y, a.z + b.z, 0};
}

float3 Sub(const float3& a, const float3& b)
{
    return float3{a.x - b.x, a.y - b.y, a.z - b.z, 0};
}

float3 Scale(const float3& a, float k)
{
    return float3{a.x * k, a.y * k, a.z * k, 0};
}

float3 MulEach(const float3& a, const float3& b)
{
    return float3{a.x * b.x, a.y * b.y, a.z * b.z, 0};
}

float Length(const float3& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

float3 Rotate(const float4& q, const float3& v)
{
    float3 r;
    math::Store(math::QuatRotate(math::Load(q), math::Load(v)), r);
    return r;
}

float4 Mul(const float4& a, const float4& b)
{
    float4 r;
    math::Store(math::QuatMul(math::Load(a), math::Load(b)), r);
    return r;
}

float4 Conj(const float4& q)
{
    return float4{-q.x, -q.y, -q.z, q.w};
}

float4 Normalize(const float4& q)
{
    float4 r;
    math::Store(math::QuatNormalize(math::Load(q)), r);
    return r;
}

xform Compose(const xform& a, const xform& b)
{
    xform r;
    math::XformMul(a, b, r);
    return r;
}

// Inverse transform; scale components below 1e-9 in magnitude invert to 0.
xform Inverse(const xform& x)
{
    xform r;
    math::XformInvMul(x, math::IdentityXform(), r);
    return r;
}

float3 Lerp3(const float3& a, const float3& b, float t)
{
    return float3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), 0};
}

const human::Human* UsableHuman(const AvatarConstant& constant)
{
    const human::Human* h = constant.m_Human.Get();
    if (h == nullptr || h->m_Skeleton.IsNull() || h->m_Skeleton->m_Count == 0)
        return nullptr;
    return h;
}

// The human steps write every node of the human skeleton into these poses: each must exist
// with that many transforms (records sized for another constant, or whose allocation failed,
// are not written).
bool HasHumanRecords(const AvatarEvalOutput& output, const AvatarScratch& scratch, const human::Human& human)
{
    const uint32_t nodes = human.m_Skeleton.IsNull() ? 0 : human.m_Skeleton->m_Count;
    const auto sized = [nodes](const skeleton::SkeletonPose* pose) {
        return pose != nullptr && pose->m_Count == nodes && (nodes == 0 || !pose->m_X.IsNull());
    };
    return nodes != 0 && sized(output.localPose) && sized(output.workPose) && sized(output.scratchPose) &&
           scratch.humanPose != nullptr;
}

void ClearGoalWeights(HumanPose& pose)
{
    for (HumanGoal& goal : pose.m_GoalArray)
    {
        goal.m_WeightT = 0.0f;
        goal.m_WeightR = 0.0f;
        goal.m_HintWeightT = 0.0f;
    }
    pose.m_LookAtWeight = float4{0, 0, 0, 0};
}

} // namespace avatarmotion

math::float3 MotionDisplacement(const ClipMotionOutput& motion)
{
    return avatarmotion::Scale(avatarmotion::V3(motion.velocity), motion.deltaTime);
}

math::float4 MotionRotation(const ClipMotionOutput& motion)
{
    const math::float3 v = avatarmotion::Scale(avatarmotion::V3(motion.angularVelocity), motion.deltaTime);
    const float a = avatarmotion::Length(v);
    if (!(a > 0.0f))
        return math::float4{0, 0, 0, 1};
    const float s = std::sin(a * 0.5f) / a;
    return math::float4{v.x * s, v.y * s, v.z * s, std::cos(a * 0.5f)};
}

math::xform DeltaXFromMotion(const ClipMotionOutput& motion)
{
    return math::xform{MotionDisplacement(motion), MotionRotation(motion), math::float3{1, 1, 1, 1}};
}

void SetAngularVelocity(ClipMotionOutput& motion, const math::float4& rotation)
{
    math::float4 q = avatarmotion::Normalize(rotation);
    // The short way round: a negative real part would turn the axis the wrong way.
    if (q.w < 0.0f)
        q = math::float4{-q.x, -q.y, -q.z, -q.w};
    const float r = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(r > 0.0f) || motion.deltaTime == 0.0f)
    {
        motion.angularVelocity = math::float4{0, 0, 0, 0};
        return;
    }
    const float rest = 1.0f - r * r;
    const float angle = rest > 0.0f ? 2.0f * human::PolynomialAtan(r / std::sqrt(rest)) : 3.14159265f;
    const float k = angle / (r * motion.deltaTime);
    motion.angularVelocity = math::float4{q.x * k, q.y * k, q.z * k, 0};
}

void SetVelocityFromDeltaX(ClipMotionOutput& motion, const math::xform& delta)
{
    if (motion.deltaTime != 0.0f)
    {
        const float k = 1.0f / motion.deltaTime;
        motion.velocity = math::float4{delta.t.x * k, delta.t.y * k, delta.t.z * k, 0};
    }
    else
        motion.velocity = math::float4{0, 0, 0, 0};
    SetAngularVelocity(motion, delta.q);
}

math::xform RepeatDelta(const math::xform& delta, int32_t count)
{
    // `count` compositions of the delta, by squaring (counts of loops grow without end).
    const auto compose = [](const math::xform& a, const math::xform& b) {
        math::xform c = math::IdentityXform();
        c.t = avatarmotion::Add(a.t, avatarmotion::Rotate(a.q, b.t));
        c.q = avatarmotion::Mul(a.q, b.q);
        return c;
    };
    math::xform r = math::IdentityXform();
    math::xform base = delta;
    for (uint32_t left = count > 0 ? uint32_t(count) : 0u; left != 0; left >>= 1)
    {
        if ((left & 1u) != 0)
            r = compose(r, base);
        base = compose(base, base);
    }
    r.s = math::float3{1, 1, 1, 1};
    return r;
}

math::xform AddLoopCycles(const math::xform& x, const math::xform& start, const math::xform& stop, int32_t cycles,
                          float speed)
{
    if (cycles == 0)
        return x;
    const bool swap = (cycles < 0) != std::signbit(speed);
    const math::xform& a = swap ? stop : start;
    const math::xform& b = swap ? start : stop;
    const int32_t n = cycles < 0 ? -cycles : cycles;
    const math::xform loop = RepeatDelta(avatarmotion::Compose(avatarmotion::Inverse(a), b), n);
    return avatarmotion::Compose(loop, x);
}

void ApplyMotionDelta(math::xform& x, const math::float3& deltaT, const math::float4& deltaQ,
                      const math::xform& reference, int32_t keepRotation, bool keepHeight, bool keepHorizontal)
{
    x.t = avatarmotion::Add(x.t, deltaT);
    x.q = keepRotation > 0 ? reference.q : avatarmotion::Normalize(avatarmotion::Mul(deltaQ, x.q));
    if (keepHeight)
        x.t.y = reference.t.y;
    if (keepHorizontal)
    {
        x.t.x = reference.t.x;
        x.t.z = reference.t.z;
    }
}

float ClipTimeFromNormalized(bool loop, float& normalizedOut, int32_t& loopCountOut, bool atEnd, float t,
                             float startTime, float stopTime, float cycleOffset, float speed)
{
    float n;
    if (loop)
    {
        const float x = t + cycleOffset;
        const float whole = std::floor(x);
        n = x - whole;
        loopCountOut = int32_t(whole);
        if (atEnd)
            n += 1.0f;
    }
    else
    {
        n = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        loopCountOut = 0;
    }
    if (std::signbit(speed))
        n = 1.0f - n;
    normalizedOut = n;
    return startTime + (stopTime - startTime) * n;
}

math::float3 QuaternionToAxisAngles(const math::float4& q)
{
    const float w = std::fabs(q.w) < 1e-6f ? 1e-6f : q.w;
    return math::float3{2.0f * human::PolynomialAtan(q.x / w), 2.0f * human::PolynomialAtan(q.y / w),
                        2.0f * human::PolynomialAtan(q.z / w), 0};
}

math::float4 AxisAnglesToQuaternion(const math::float3& angles)
{
    const float pi = 3.14159265358979f;
    auto half = [pi](float a)
    {
        float h = a * 0.5f;
        h = std::remainder(h, 2.0f * pi); // into [-pi, pi]
        return h < -pi * 0.5f ? -pi * 0.5f : (h > pi * 0.5f ? pi * 0.5f : h);
    };
    return avatarmotion::Normalize(
        math::float4{std::tan(half(angles.x)), std::tan(half(angles.y)), std::tan(half(angles.z)), 1.0f});
}

void ApplyFeetPivot(float weight, AvatarMemory& memory, ClipMotionOutput& motion, math::float3& d,
                    const math::float4& r)
{
    using namespace avatarmotion;
    const float dt = motion.deltaTime;
    const float sL = dt != 0.0f ? Length(motion.leftFootDeltaX.t) / dt : 0.0f;
    const float sR = dt != 0.0f ? Length(motion.rightFootDeltaX.t) / dt : 0.0f;
    if (!memory.m_FirstEval)
    {
        auto previous = [&](const xform& foot, const xform& footDelta)
        {
            const float3 back = Rotate(Conj(footDelta.q), Scale(footDelta.t, -1.0f));
            return Add(d, Rotate(r, Add(foot.t, Rotate(foot.q, back))));
        };
        const float3 previousLeft = previous(motion.leftFootX, motion.leftFootDeltaX);
        const float3 previousRight = previous(motion.rightFootX, motion.rightFootDeltaX);
        const float3 p0 = Lerp3(previousLeft, previousRight, memory.m_PivotWeight);
        const float k = weight * motion.motionXZWeight;
        const float3 c{(memory.m_Pivot.x - p0.x) * k, 0.0f, (memory.m_Pivot.z - p0.z) * k, 0};
        d = Add(d, Rotate(r, c));
        motion.velocity = dt != 0.0f ? math::float4{d.x / dt, d.y / dt, d.z / dt, 0} : math::float4{0, 0, 0, 0};
    }
    float w = 0.5f;
    if (sL + sR > 0.0f)
    {
        float share = sL / (sL + sR);
        share = share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
        w = (share - 0.5f) * motion.motionXZWeight + 0.5f;
    }
    memory.m_PivotWeight = w;
    memory.m_Pivot = Lerp3(motion.leftFootX.t, motion.rightFootX.t, w);
}

void ApplyRootMotion(const AvatarConstant& constant, const AvatarFrameInput& input, AvatarMemory& memory,
                     AvatarEvalOutput& output, AvatarScratch& scratch)
{
    using namespace avatarmotion;
    if (scratch.motion == nullptr)
        return;
    ClipMotionOutput& motion = *scratch.motion;
    float3 d = MotionDisplacement(motion);
    const float4 r = MotionRotation(motion);
    ApplyFeetPivot(input.pivotCorrectionWeight, memory, motion, d, r);
    const human::Human* h = UsableHuman(constant);
    const float scale = h != nullptr ? h->m_Scale : 1.0f;
    const xform& avatarX = memory.m_AvatarX;
    output.rootX.t = Add(avatarX.t, Rotate(avatarX.q, MulEach(Scale(d, scale), avatarX.s)));
    output.rootX.q = Mul(avatarX.q, r);
    output.rootX.s = avatarX.s;
}

void IntegrateMotion(const AvatarConstant& constant, const AvatarScratch& scratch, math::xform& x)
{
    using namespace avatarmotion;
    if (scratch.motion == nullptr)
        return;
    float3 c = MotionDisplacement(*scratch.motion);
    if (const human::Human* h = UsableHuman(constant))
        c = Scale(c, h->m_Scale);
    c = MulEach(c, x.s);
    x.t = Add(x.t, Rotate(x.q, c));
    x.q = Mul(x.q, MotionRotation(*scratch.motion));
}

void RetargetHumanPose(const AvatarConstant& constant, const AvatarFrameInput& input, AvatarScratch& scratch,
                       AvatarMemory& memory, AvatarEvalOutput& output, bool copy)
{
    using namespace avatarmotion;
    const human::Human* h = UsableHuman(constant);
    if (h == nullptr || !HasHumanRecords(output, scratch, *h) || scratch.retargetPose == nullptr)
        return;
    const xform working = memory.m_AvatarX;
    if (copy)
    {
        human::CopyHumanPose(*scratch.retargetPose, *scratch.humanPose);
        human::ApplyHumanPoseToSkeleton(*h, *scratch.retargetPose, nullptr, working, *scratch.humanPose,
                                        *output.localPose, *output.workPose);
    }
    else
    {
        HumanPose extra;
        human::CopyHumanPose(extra, *scratch.humanPose);
        human::ApplyHumanPoseToSkeleton(*h, *scratch.retargetPose, &extra, working, *scratch.humanPose,
                                        *output.localPose, *output.workPose);
    }
    ClearGoalWeights(*scratch.humanPose);
    if (input.feetGoals != 0)
    {
        FollowFootGoal(1, constant, input, memory, output, scratch);
        FollowFootGoal(0, constant, input, memory, output, scratch);
    }
}

void FollowFootGoal(int32_t side, const AvatarConstant& constant, const AvatarFrameInput& input, AvatarMemory& memory,
                    AvatarEvalOutput& output, AvatarScratch& scratch)
{
    using namespace avatarmotion;
    const human::Human* h = UsableHuman(constant);
    if (h == nullptr || scratch.humanPose == nullptr)
        return;
    const bool left = side == 1;
    HumanGoal& goal = scratch.humanPose->m_GoalArray[left ? 0 : 1];
    xform& foot = left ? memory.m_LeftFootX : memory.m_RightFootX;
    goal.m_WeightT = 1.0f;
    goal.m_WeightR = 1.0f;
    const float dt = input.deltaTime;
    if (input.stabilizeFeet != 0 && !memory.m_FirstEval && dt > 0.0f)
    {
        const float footSpeedT =
            scratch.motion != nullptr ? (left ? scratch.motion->leftFootSpeedT : scratch.motion->rightFootSpeedT) : 0.0f;
        const float footSpeedQ =
            scratch.motion != nullptr ? (left ? scratch.motion->leftFootSpeedQ : scratch.motion->rightFootSpeedQ) : 0.0f;
        const xform& avatarX = memory.m_AvatarX;
        float3 D = Rotate(Conj(foot.q), Sub(goal.m_X.t, foot.t));
        const float H = Length(D);
        if (H > 0.0f)
        {
            float v = Length(Rotate(Conj(avatarX.q), Sub(output.rootX.t, avatarX.t))) / dt + footSpeedT;
            if (v <= 0.1f)
                v = 0.0f;
            else if (v > 1.0f)
                v *= 2.0f;
            const float needed = H / dt;
            D = Scale(D, (v < needed ? v : needed) / needed);
        }
        const float4 turn = Mul(Conj(foot.q), goal.m_X.q);
        const float3 J = QuaternionToAxisAngles(turn);
        const float O = Length(J);
        float4 step = turn;
        if (O > 0.0f)
        {
            float a = Length(QuaternionToAxisAngles(Mul(Conj(avatarX.q), output.rootX.q))) / dt + footSpeedQ;
            if (a <= 0.17453292f)
                a = 0.0f;
            else if (a > 1.7453293f)
                a *= 2.0f;
            const float needed = O / dt;
            step = AxisAnglesToQuaternion(Scale(J, (a < needed ? a : needed) / needed));
        }
        foot.t = Add(foot.t, Rotate(foot.q, MulEach(D, foot.s)));
        foot.q = Mul(foot.q, step);
        goal.m_X = foot;
    }
    const float u = (left ? -1.0f : 1.0f) * h->m_Scale * h->m_FeetSpacing;
    const float3 side3 = Rotate(goal.m_X.q, float3{0, 0, u, 0});
    goal.m_X.t = Add(goal.m_X.t, MulEach(memory.m_AvatarX.s, float3{side3.x, 0.0f, side3.z, 0}));
}

void SolveGoals(const AvatarConstant& constant, AvatarScratch& scratch, AvatarMemory& memory, AvatarEvalOutput& output,
                bool computeHints)
{
    using namespace avatarmotion;
    const human::Human* h = UsableHuman(constant);
    if (h == nullptr || !HasHumanRecords(output, scratch, *h))
        return;
    HumanPose& pose = *scratch.humanPose;
    bool ik = pose.m_LookAtWeight.x > 0.0f || pose.m_LookAtWeight.y > 0.0f || pose.m_LookAtWeight.z > 0.0f ||
              pose.m_LookAtWeight.w > 0.0f;
    for (int g = 0; !ik && g < kHumanGoalCount; ++g)
        ik = pose.m_GoalArray[g].m_WeightT > 0.0f || pose.m_GoalArray[g].m_WeightR > 0.0f ||
             pose.m_GoalArray[g].m_HintWeightT > 0.0f;
    output.localPose->m_X[0] = pose.m_RootX;
    if (ik || computeHints)
    {
        skeleton::SkeletonPoseComputeGlobal(*h->m_Skeleton, *output.localPose, *output.workPose);
        if (computeHints && human::IsCompleteHuman(*h))
            for (int g = 0; g < kHumanGoalCount; ++g)
                pose.m_GoalArray[g].m_HintT = human::ComputeGoalHint(*h, *output.workPose, g);
        if (ik)
            human::SolveHumanLookAtAndGoals(*h, pose, *output.localPose, *output.workPose, *output.scratchPose);
    }
    memory.m_LeftFootX = pose.m_GoalArray[0].m_X;
    memory.m_RightFootX = pose.m_GoalArray[1].m_X;
    ClearGoalWeights(pose);
}

void WriteAvatarSkeletonPose(const AvatarConstant& constant, AvatarScratch& scratch, AvatarMemory& memory,
                             AvatarEvalOutput& output)
{
    using namespace avatarmotion;
    const human::Human* h = UsableHuman(constant);
    if (h == nullptr || !HasHumanRecords(output, scratch, *h) || scratch.skeletonPose == nullptr ||
        !human::IsCompleteHuman(*h) || constant.m_AvatarSkeleton.IsNull() || constant.m_AvatarSkeletonPose.IsNull() ||
        constant.m_HumanSkeletonIndexCount == 0)
        return;
    const skeleton::Skeleton& humanSkeleton = *h->m_Skeleton;
    const skeleton::Skeleton& avatarSkeleton = *constant.m_AvatarSkeleton;
    const int32_t* map = constant.m_HumanSkeletonIndexArray.Get();
    const int32_t root = map[0];
    if (root < 0 || uint32_t(root) >= avatarSkeleton.m_Count || humanSkeleton.m_Count < 2 ||
        scratch.skeletonPose->m_Count != avatarSkeleton.m_Count)
        return;
    skeleton::SkeletonPose& work = *output.workPose;
    skeleton::SkeletonPose& avatarPose = *scratch.skeletonPose;

    skeleton::CopySkeletonPose(*output.localPose, work);
    human::ApplyLimbTwists(*h, work, *output.scratchPose);
    skeleton::CopySkeletonPose(*constant.m_AvatarSkeletonPose, avatarPose);
    avatarPose.m_X[0] = memory.m_AvatarX;

    skeleton::SkeletonPoseComputeGlobalChain(humanSkeleton, work, work, 1, 0);
    skeleton::SkeletonPoseComputeGlobalChain(avatarSkeleton, avatarPose, avatarPose, root, 0);
    work.m_X[0] = avatarPose.m_X[uint32_t(root)];
    skeleton::SkeletonPoseComputeLocalChain(avatarSkeleton, avatarPose, avatarPose, root, 0);
    skeleton::SkeletonPoseComputeLocalChain(humanSkeleton, work, work, 1, 1);
    work.m_X[0] = avatarPose.m_X[uint32_t(root)];

    const uint32_t count = constant.m_HumanSkeletonIndexCount < work.m_Count ? constant.m_HumanSkeletonIndexCount
                                                                              : work.m_Count;
    for (uint32_t i = 0; i < count; ++i)
        if (map[i] >= 0 && uint32_t(map[i]) < avatarPose.m_Count)
            avatarPose.m_X[uint32_t(map[i])] = work.m_X[i];
}

} // namespace kinemo
