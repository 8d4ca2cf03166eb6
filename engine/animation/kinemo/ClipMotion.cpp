#include "engine/animation/kinemo/ClipMotion.h"
#include <algorithm>
#include <cmath>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/AvatarMotion.h"
#include "engine/animation/kinemo/HumanPoseOps.h"
#include "engine/animation/kinemo/MotionOutput.h"

namespace kinemo
{
namespace clipmotion
{
using math::float3;
using math::float4;
using math::xform;

xform Mul(const xform& a, const xform& b)
{
    xform r;
    math::XformMul(a, b, r);
    return r;
}

// a^-1 . b
xform InvMul(const xform& a, const xform& b)
{
    xform r;
    math::XformInvMul(a, b, r);
    return r;
}

xform Inverse(const xform& a)
{
    return InvMul(a, math::IdentityXform());
}

float4 Normalize(const float4& q)
{
    float4 r;
    math::Store(math::QuatNormalize(math::Load(q)), r);
    return r;
}

float4 QMul(const float4& a, const float4& b)
{
    float4 r;
    math::Store(math::QuatMul(math::Load(a), math::Load(b)), r);
    return r;
}

float4 Yaw(const float4& q)
{
    return Normalize(float4{0, q.y, 0, q.w});
}

xform Weighted(const xform& e, float w)
{
    return xform{float3{w * e.t.x, w * e.t.y, w * e.t.z, 0}, Normalize(float4{w * e.q.x, w * e.q.y, w * e.q.z, e.q.w}),
                 float3{1, 1, 1, 1}};
}

xform Mirrored(const xform& x)
{
    xform r = x;
    r.t.x = -x.t.x;
    r.q = float4{x.q.x, -x.q.y, -x.q.z, x.q.w};
    return r;
}

// The mirrored foot of the other side, turned half a turn about the vertical axis.
xform MirroredFoot(const xform& other)
{
    xform r = Mirrored(other);
    r.q = QMul(r.q, float4{0, 1, 0, 0});
    return r;
}

float3 HalfTangent(const float4& q)
{
    const float w = std::fabs(q.w) < 1e-6f ? 1e-6f : q.w;
    return float3{q.x / w, q.y / w, q.z / w, 0};
}

float Length(const float3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Normalised time of one of the two samples; `cycle` receives the whole loops (toward zero).
float NormalizedTime(const ClipMuscleConstant& constant, float time, bool addOne, float offset, float& cycle)
{
    if (constant.m_LoopTime)
    {
        float whole = 0.0f;
        float t = std::modf(offset + time, &whole);
        cycle = whole;
        if (addOne)
            t += 1.0f;
        return t;
    }
    cycle = 0.0f;
    return time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
}

// X moved by n whole loops (start-to-stop displacement; stop-to-start for negative counts).
xform Cycles(const xform& x, int32_t n, float speed, const xform& startX, const xform& stopX)
{
    if (n == 0)
        return x;
    const int64_t k = speed < 0.0f ? -int64_t(n) : int64_t(n);
    const xform step = k > 0 ? Mul(stopX, Inverse(startX)) : Mul(startX, Inverse(stopX));
    // The step's power by squaring: a count of loops since playback began grows without end, so
    // the cost grows with its logarithm rather than with the count.
    uint64_t left = uint64_t(k < 0 ? -k : k);
    xform power = math::IdentityXform();
    xform base = step;
    while (left != 0)
    {
        if ((left & 1u) != 0)
            power = Mul(base, power);
        base = Mul(base, base);
        left >>= 1;
    }
    return Mul(power, x);
}

// A cycle number as a loop count: times come from scripts and clips, so counts that are not
// finite count as none and the rest stay within the int range.
int32_t CycleCount(float cycles)
{
    if (!std::isfinite(cycles))
        return 0;
    return int32_t(std::clamp(cycles, -2.0e9f, 2.0e9f));
}

// Rotation about the vertical axis by `degrees`, from the wrapped and clamped half angle.
float4 OrientationOffset(float degrees)
{
    const float pi = 3.14159265358979f;
    const float a = degrees * 0.017453292f;
    float wrapped = std::fmod(std::fabs(a) + pi, 2.0f * pi) - pi;
    if (a < 0.0f)
        wrapped = -wrapped;
    float half = wrapped * 0.5f;
    half = half < -1.5707954f ? -1.5707954f : (half > 1.5707954f ? 1.5707954f : half);
    return Normalize(float4{0, std::tan(half), 0, 1});
}

float MinFootHeight(float y, const xform& left, const xform& right)
{
    y = left.t.y < y ? left.t.y : y;
    return right.t.y < y ? right.t.y : y;
}

} // namespace clipmotion

void ComputeClipMotion(const ClipMuscleConstant& constant, const ClipMotionInput& input, const float* previousValues,
                       const float* currentValues, ClipMotionOutput& output, bool humanoid)
{
    using namespace clipmotion;
    ResetMotionOutput(output);
    const bool hasMotion = AnyMotionCurve(constant);
    const bool hasRoot = AnyRootCurve(constant) || humanoid;
    if (!hasMotion && !hasRoot)
        return;

    // Normalised times.
    const float offset = constant.m_CycleOffset + input.cycleOffset;
    const bool beforeStart = input.time < 0.0f;
    float curCycle = 0.0f, prevCycle = 0.0f;
    float curT = NormalizedTime(constant, input.time, beforeStart, offset, curCycle);
    float prevT = NormalizedTime(constant, input.previousTime, beforeStart, offset, prevCycle);
    if (std::signbit(input.speed))
    {
        curT = 1.0f - curT;
        prevT = 1.0f - prevT;
    }

    // Sources.
    const xform prevRootX = human::SlotXFromValues(constant, previousValues, human::kRootXSlot);
    const xform curRootX = human::SlotXFromValues(constant, currentValues, human::kRootXSlot);
    xform curLeftGoal = math::IdentityXform(), curRightGoal = math::IdentityXform();
    xform prevLeftGoal = math::IdentityXform(), prevRightGoal = math::IdentityXform();
    if (humanoid)
    {
        curLeftGoal = human::SlotXFromValues(constant, currentValues, human::kFirstGoalSlot);
        curRightGoal = human::SlotXFromValues(constant, currentValues, human::kFirstGoalSlot + 7);
        prevLeftGoal = human::SlotXFromValues(constant, previousValues, human::kFirstGoalSlot);
        prevRightGoal = human::SlotXFromValues(constant, previousValues, human::kFirstGoalSlot + 7);
    }
    xform startX, stopX, curMotion, prevMotion;
    if (hasMotion)
    {
        startX = human::SlotXFromStart(constant, human::kMotionXSlot);
        stopX = human::SlotXFromStop(constant, human::kMotionXSlot);
        curMotion = human::SlotXFromValues(constant, currentValues, human::kMotionXSlot);
        prevMotion = human::SlotXFromValues(constant, previousValues, human::kMotionXSlot);
    }
    else
    {
        startX = human::SlotXFromStart(constant, human::kRootXSlot);
        stopX = human::SlotXFromStop(constant, human::kRootXSlot);
        curMotion = curRootX;
        prevMotion = prevRootX;
        for (xform* x : {&startX, &stopX, &curMotion, &prevMotion})
            x->q = Yaw(x->q);
        if (humanoid && constant.m_HeightFromFeet)
        {
            const xform& g0 = constant.m_DeltaPose.m_GoalArray[0].m_X;
            const xform& g1 = constant.m_DeltaPose.m_GoalArray[1].m_X;
            startX.t.y = MinFootHeight(startX.t.y, Mul(constant.m_StartX, constant.m_LeftFootStartX),
                                       Mul(constant.m_StartX, constant.m_RightFootStartX));
            stopX.t.y = MinFootHeight(stopX.t.y, Mul(Mul(constant.m_StopX, constant.m_LeftFootStartX), Inverse(g0)),
                                      Mul(Mul(constant.m_StopX, constant.m_RightFootStartX), Inverse(g1)));
            curMotion.t.y = MinFootHeight(curMotion.t.y, Mul(curRootX, curLeftGoal), Mul(curRootX, curRightGoal));
            prevMotion.t.y =
                MinFootHeight(prevMotion.t.y, Mul(prevRootX, prevLeftGoal), Mul(prevRootX, prevRightGoal));
        }
        xform O = math::IdentityXform();
        O.t = float3{0, constant.m_Level, 0, 0};
        O.q = OrientationOffset(constant.m_OrientationOffsetY);
        if (constant.m_KeepOriginalPositionY)
            O.t.y = constant.m_Level - startX.t.y;
        if (constant.m_KeepOriginalPositionXZ)
        {
            O.t.x = -startX.t.x;
            O.t.z = -startX.t.z;
        }
        if (constant.m_KeepOriginalOrientation)
            O.q = Normalize(QMul(O.q, float4{-startX.q.x, -startX.q.y, -startX.q.z, startX.q.w}));
        ApplyMotionDelta(startX, O.t, O.q, startX, 0, false, constant.m_LoopBlendPositionXZ);
        const int32_t keepRotation = constant.m_LoopBlendOrientation ? 1 : 0;
        for (xform* x : {&stopX, &curMotion, &prevMotion})
            ApplyMotionDelta(*x, O.t, O.q, startX, keepRotation, constant.m_LoopBlendPositionY,
                             constant.m_LoopBlendPositionXZ);
        output.motionXZWeight = constant.m_LoopBlendPositionXZ ? 0.0f : 1.0f;
    }

    // Root relative to the motion, with the loop pose.
    xform rootLocalCur = InvMul(curMotion, curRootX);
    xform rootLocalPrev = InvMul(prevMotion, prevRootX);
    if (constant.m_LoopTime && constant.m_LoopBlend)
    {
        const xform E = InvMul(InvMul(stopX, constant.m_StopX), InvMul(startX, constant.m_StartX));
        rootLocalCur = Mul(rootLocalCur, Weighted(E, curT));
        rootLocalPrev = Mul(rootLocalPrev, Weighted(E, prevT));
        if (humanoid)
        {
            const xform& g0 = constant.m_DeltaPose.m_GoalArray[0].m_X;
            const xform& g1 = constant.m_DeltaPose.m_GoalArray[1].m_X;
            curLeftGoal = Mul(curLeftGoal, Weighted(g0, curT));
            curRightGoal = Mul(curRightGoal, Weighted(g1, curT));
            prevLeftGoal = Mul(prevLeftGoal, Weighted(g0, prevT));
            prevRightGoal = Mul(prevRightGoal, Weighted(g1, prevT));
        }
    }
    xform leftInMotion = Mul(rootLocalCur, curLeftGoal);
    xform rightInMotion = Mul(rootLocalCur, curRightGoal);
    xform prevLeftInMotion = Mul(rootLocalPrev, prevLeftGoal);
    xform prevRightInMotion = Mul(rootLocalPrev, prevRightGoal);

    // Delta between the two times.
    xform delta = math::IdentityXform();
    if (constant.m_LoopTime)
        delta = InvMul(prevMotion, Cycles(curMotion, CycleCount(curCycle - prevCycle), input.speed, startX, stopX));
    else if (input.previousTime != input.time)
        delta = InvMul(prevMotion, curMotion);
    float3 h = HalfTangent(delta.q);
    if (!hasMotion)
    {
        h.x = 0.0f;
        h.z = 0.0f;
        if (constant.m_LoopBlendOrientation)
            h.y = 0.0f;
        if (constant.m_LoopBlendPositionY)
            delta.t.y = 0.0f;
        if (constant.m_LoopBlendPositionXZ)
        {
            delta.t.x = 0.0f;
            delta.t.z = 0.0f;
        }
    }
    delta.q = Normalize(float4{h.x, h.y, h.z, 1.0f});

    if (constant.m_LoopTime && input.accumulateCycles != 0)
        curMotion = Cycles(curMotion, CycleCount(curCycle), 1.0f, startX, stopX);

    if (humanoid && (constant.m_Mirror != (input.mirror != 0)))
    {
        for (xform* x : {&curMotion, &startX, &stopX, &rootLocalCur, &delta})
            *x = Mirrored(*x);
        const xform left = leftInMotion, prevLeft = prevLeftInMotion;
        leftInMotion = MirroredFoot(rightInMotion);
        rightInMotion = MirroredFoot(left);
        prevLeftInMotion = MirroredFoot(prevRightInMotion);
        prevRightInMotion = MirroredFoot(prevLeft);
    }

    // Outputs.
    const float dt = input.speed != 0.0f ? (input.time - input.previousTime) * (constant.m_StopTime - constant.m_StartTime) /
                                               std::fabs(input.speed)
                                         : 0.0f;
    output.deltaTime = dt;
    output.velocity = dt != 0.0f ? float4{delta.t.x / dt, delta.t.y / dt, delta.t.z / dt, 0} : float4{0, 0, 0, 0};
    SetAngularVelocity(output, delta.q);
    output.rootX = rootLocalCur;
    if (input.removeStartOffset != 0)
    {
        output.motionX = InvMul(startX, curMotion);
        output.motionStartX = InvMul(startX, startX);
        output.motionStopX = InvMul(startX, stopX);
    }
    else
    {
        output.motionX = curMotion;
        output.motionStartX = startX;
        output.motionStopX = stopX;
    }
    output.leftFootX = leftInMotion;
    output.rightFootX = rightInMotion;
    if (dt == 0.0f || !humanoid)
        return;
    output.leftFootDeltaX = InvMul(prevLeftInMotion, Mul(delta, leftInMotion));
    output.rightFootDeltaX = InvMul(prevRightInMotion, Mul(delta, rightInMotion));
    // Speeds are magnitudes: a clip playing backwards has a negative delta time.
    const float span = std::fabs(dt);
    auto angularSpeed = [span](const xform& d)
    {
        const float3 ht = HalfTangent(d.q);
        const float3 angles{2.0f * std::atan(ht.x), 2.0f * std::atan(ht.y), 2.0f * std::atan(ht.z), 0};
        return Length(angles) / span;
    };
    output.leftFootSpeedT = Length(output.leftFootDeltaX.t) / span;
    output.leftFootSpeedQ = angularSpeed(output.leftFootDeltaX);
    output.rightFootSpeedT = Length(output.rightFootDeltaX.t) / span;
    output.rightFootSpeedQ = angularSpeed(output.rightFootDeltaX);
}

void ComputeClipHumanPose(const ClipMuscleConstant& constant, const ClipMotionInput& input,
                          const float* currentValues, const ClipMotionOutput& motion, HumanPose& pose)
{
    using namespace clipmotion;
    float cycle = 0.0f;
    float t = NormalizedTime(constant, input.time, input.time < 0.0f, constant.m_CycleOffset + input.cycleOffset,
                             cycle);
    if (std::signbit(input.speed))
        t = 1.0f - t;
    human::HumanPoseFromValues(constant, currentValues, pose);
    if (constant.m_LoopTime && constant.m_LoopBlend)
    {
        HumanPose loop;
        human::ScaleHumanPose(loop, constant.m_DeltaPose, t);
        human::ComposeHumanPose(pose, pose, loop);
    }
    if (constant.m_Mirror != (input.mirror != 0))
        human::MirrorHumanPose(pose);
    pose.m_RootX = motion.rootX;
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_X = Mul(pose.m_RootX, goal.m_X);
}

} // namespace kinemo
